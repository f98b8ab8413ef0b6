// Covers the folding mail queue and the SMTP sender against a real SMTP
// receiver (python3-aiosmtpd writing a Maildir).
#include <gtest/gtest.h>

#include <string>

#include "portable/mail/tav-email-queue.h"
#include "portable/mail/smtp/tav-smtp-send.h"
#include "testsupport/peer-process.h"
#include "testsupport/smtp-receiver.h"

using CStr = TAV::CStringT<char>;
using namespace zemo::test;

namespace {

// A push with the same kind and the same address, compared without regard to case, replaces the
// waiting subject and body and counts the repeat. Another kind for the same address stays a
// separate entry.
TEST(EmailQueue, FoldsRepeatsOfOneKindAndRecipient) {
  TavEmailMessageQueue q;
  q.Push(1, "a@example.com", "first", "body 1", false);
  q.Push(1, "A@example.com", "second", "body 2", false);
  q.Push(2, "a@example.com", "other kind", "body 3", false);
  EXPECT_EQ(2u, q.GetCount());
  CStr sTo, sSubj, sBody;
  // Pop takes the current time as an optional argument. Six minutes ahead is past the five-minute
  // wait asked for below, so the test need not sleep.
  const int64_t tLater = CTime::GetCurrentTime().GetTime() + 6 * 60;
  ASSERT_TRUE(q.Pop(5, sTo, sSubj, sBody, tLater));
  EXPECT_STREQ("second", sSubj);
  // The latest body is sent, and the count covers only the pushes folded into it: two pushes give
  // "1 similar messages".
  EXPECT_STREQ("body 2\n(1 similar messages)\n", sBody);
  ASSERT_TRUE(q.Pop(5, sTo, sSubj, sBody, tLater));
  EXPECT_STREQ("other kind", sSubj);
  EXPECT_STREQ("body 3", sBody);
  // Even with no waiting time, Pop returns false on an empty queue.
  EXPECT_FALSE(q.Pop(0, sTo, sSubj, sBody));
}

TEST(EmailQueue, WaitsTheMinutesUnlessUrgent) {
  TavEmailMessageQueue q;
  q.Push(1, "a@example.com", "young", "b", false);
  CStr sTo, sSubj, sBody;
  EXPECT_FALSE(q.Pop(5, sTo, sSubj, sBody));
  // A Pop that finds nothing due leaves the caller's texts untouched.
  EXPECT_TRUE(sSubj.IsEmpty());
  q.Push(3, "a@example.com", "urgent", "b", true);
  // The urgent mail was pushed last and is as young as the other, yet it comes out first and
  // without the wait.
  ASSERT_TRUE(q.Pop(5, sTo, sSubj, sBody));
  EXPECT_STREQ("urgent", sSubj);
  // The young mail was passed over and not lost: with a wait of 0 minutes it is due at once.
  EXPECT_TRUE(q.Pop(0, sTo, sSubj, sBody));
  EXPECT_STREQ("young", sSubj);
}

TEST(SmtpAddress, BareAddresses) {
  // An empty result means the address was refused. Line breaks, blanks inside the address and a
  // missing closing bracket all lead there, so the address cannot carry a second SMTP command.
  const struct {
    const char* in;
    const char* out;
  } rows[] = {
      {"a@b.c", "a@b.c"},
      {"Server <s@h.example>", "s@h.example"},
      {"  x@y.z ", "x@y.z"},
      {"a@b.c\r\nRCPT TO:<evil@x>", ""},
      {"<a b@c>", ""},
      {"Name <unterminated@x", ""},
      {"", ""},
  };
  for (const auto& r : rows) EXPECT_STREQ(r.out, TavSmtpBareAddress(r.in)) << r.in;
}

class SmtpReceiver : public ::testing::Test {
 protected:
  // A skip or a failed assertion in SetUp keeps the test body from running, so the tests can rely
  // on a started receiver and a valid port.
  void SetUp() override {
    if (!CSmtpReceiver::Available()) GTEST_SKIP() << "no python3-aiosmtpd";
    ASSERT_TRUE(m_receiver.Start());
    m_server.m_sHostA = "127.0.0.1";
    m_server.m_nPort = m_receiver.Port();
    m_server.m_bStartTls = false;  // this receiver speaks only in the clear
  }
  std::string Mbox() { return m_receiver.Mails(); }
  CSmtpReceiver m_receiver;
  CTavSmtpServer m_server;
};

TEST_F(SmtpReceiver, DeliversHeadersAndBody) {
  TavTermErr err;
  CStr sErr;
  // The recipient's display name is dropped, both in the To header and in the envelope. The body
  // line with a leading dot must arrive with exactly one dot.
  ASSERT_TRUE(TavSendEmailViaSmtp(m_server, "Admin <admin@example.com>", "server@host.example",
                                  "line one\n.starts with a dot\nlast", "Alert: disk full",
                                  nullptr, err, sErr))
      << sErr.GetRawString();
  const std::string s = Mbox();
  EXPECT_NE(std::string::npos, s.find("Subject: Alert: disk full")) << s;
  EXPECT_NE(std::string::npos, s.find("From: server@host.example")) << s;
  EXPECT_NE(std::string::npos, s.find("To: admin@example.com")) << s;
  EXPECT_NE(std::string::npos, s.find("\n.starts with a dot\n")) << s;
  // aiosmtpd adds the X-MailFrom and X-RcptTo headers from the envelope, so these two lines check
  // the SMTP commands and not the headers the sender wrote.
  EXPECT_NE(std::string::npos, s.find("X-MailFrom: server@host.example")) << s;
  EXPECT_NE(std::string::npos, s.find("X-RcptTo: admin@example.com")) << s;
}

TEST_F(SmtpReceiver, SubjectCannotAddHeadersAndNonAsciiIsEncoded) {
  TavTermErr err;
  CStr sErr;
  ASSERT_TRUE(TavSendEmailViaSmtp(m_server, "admin@example.com", "s@h.example", "b",
                                  "first\r\nBcc: victim@example.com\n", nullptr, err, sErr))
      << sErr.GetRawString();
  ASSERT_TRUE(TavSendEmailViaSmtp(m_server, "admin@example.com", "s@h.example", "b",
                                  "Fehler: Größe", nullptr, err, sErr))
      << sErr.GetRawString();
  // Both mails are read as one text, so the check for a Bcc line covers the two of them.
  const std::string s = Mbox();
  EXPECT_EQ(std::string::npos, s.find("\nBcc:")) << s;
  // CR and LF each become a blank, hence the two blanks after "first".
  EXPECT_NE(std::string::npos, s.find("Subject: first  Bcc: victim@example.com")) << s;
  EXPECT_NE(std::string::npos, s.find("Subject: =?UTF-8?B?")) << s;
}

TEST_F(SmtpReceiver, RefusesBadAddressesAndNeverShowsThePassword) {
  TavTermErr err;
  CStr sErr;
  EXPECT_FALSE(TavSendEmailViaSmtp(m_server, "a@b\r\nDATA", "s@h.example", "b", "s", nullptr, err,
                                   sErr));
  // Find must give 0 and not merely succeed, since the error has to begin with this text.
  EXPECT_EQ(0, sErr.Find("bad mail address: ")) << sErr.GetRawString();
  CTavSmtpServer remote = m_server;
  remote.m_sHostA = "localhost";
  remote.m_bStartTls = true;  // TLS asked for: the session ends before the login
  remote.m_sUserIdA = "u";
  remote.m_sPasswordClearA = "secret";
  EXPECT_FALSE(TavSendEmailViaSmtp(remote, "a@b.c", "s@h.example", "b", "s", nullptr, err, sErr));
  EXPECT_EQ(std::string::npos, std::string(sErr.GetRawString()).find("secret"));
  // Covers both attempts above: neither the refused address nor the failed TLS session left a mail
  // behind.
  EXPECT_TRUE(Mbox().empty());
}

TEST(SmtpSend, ConnectFailureNamesTheStep) {
  CTavSmtpServer server;
  server.m_sHostA = "127.0.0.1";
  // Nothing is expected to listen on this port, so the connection itself fails, and the error has
  // to begin with the name of that step.
  server.m_nPort = FreeLoopbackPort();
  TavTermErr err;
  CStr sErr;
  EXPECT_FALSE(TavSendEmailViaSmtp(server, "a@b.c", "s@h.example", "b", "s", nullptr, err, sErr));
  EXPECT_EQ(0, sErr.Find("SMTP connect: ")) << sErr.GetRawString();
}

}  // namespace
