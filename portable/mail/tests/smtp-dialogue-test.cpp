// smtp-dialogue-test.cpp: whole SMTP dialogues of the message sender with
// the recording peer answering each step in turn (accepted, refused for
// good, refused for now, dropped in the data), the reply codes and the
// retry judgement stored in the message record, and a mail with non-ASCII
// names read back by Python's email package.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "portable/mail/smtp/tav-smtp-send.h"
#include "portable/mail/tests/smtp-peer.h"
#include "testsupport/temp-dir.h"

using CStr = TAV::CStringT<char>;
using namespace zemo::test;

namespace {

// Settings shared by the dialogues. The client host also becomes the right-hand side of the
// Message-ID, which the first test checks.
CTavSmtpServer ClearServer(int nPort) {
  CTavSmtpServer server;
  server.m_sHostA = "127.0.0.1";
  server.m_nPort = nPort;
  server.m_bStartTls = false;  // the peer speaks in the clear
  server.m_sClientHostA = "client.test";
  server.m_sSenderStrA = "server@host.example";
  return server;
}

TEST(SmtpDialogue, RepliesOfEachClassAreCodedAndJudged) {
  if (!HavePeer()) GTEST_SKIP() << "no python3-aiosmtpd or openssl";
  // nExt is the enhanced status code without its dots, so 5.1.1 is stored as 511, and 0 means none
  // was stored. bResult and bDelivered are separate because a greylisted mail returns true yet has
  // not arrived. Not every 4xx reply is retriable: 452 4.2.2 for a full mailbox counts as final,
  // while 451 4.3.0 may be tried again.
  const struct {
    const char* pszLabel;
    std::vector<std::string> peerArgs;
    bool bResult;  // what the sender returns (a temporary failure counts as done)
    bool bDelivered;
    int nMain, nExt;
    bool bRetriable;
    const char* pszErr;  // part of the error text ("" when none)
  } cases[] = {
      {"accepted", {}, true, true, 250, 0, false, ""},
      {"multi-line greeting",
       {"--greeting", "220-peer.test\\n220 ready"},
       true,
       true,
       250,
       0,
       false,
       ""},
      {"recipient unknown",
       {"--rcpt-reply", "550 5.1.1 <admin@example.com> User unknown"},
       false,
       false,
       550,
       511,
       false,
       "SMTP RCPT TO: 550 5.1.1"},
      {"recipient greylisted",
       {"--rcpt-reply", "451 4.7.1 greylisted, try again later"},
       true,
       false,
       451,
       471,
       true,
       "greylisted"},
      {"mailbox full at the end",
       {"--data-reply", "452 4.2.2 Mailbox full"},
       false,
       false,
       452,
       422,
       false,
       "SMTP end of DATA: 452"},
      {"busy at the end",
       {"--data-reply", "451 4.3.0 local problem"},
       true,
       false,
       451,
       430,
       true,
       "local problem"},
      {"spam at the end",
       {"--data-reply", "554 5.7.1 spam message rejected"},
       false,
       false,
       554,
       571,
       false,
       "spam"},
      {"dropped in the data", {"--drop-in-data"}, false, false, 0, 0, false, "socket closed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pszLabel);
    // Each case needs its own peer, since the replies are fixed by command-line options at its
    // start. A new peer also has an empty Maildir, which the delivery check depends on.
    CSmtpPeer peer;
    ASSERT_TRUE(peer.Start(c.peerArgs));
    CTavSmtpServer server = ClearServer(peer.Port());
    TavConstructedEmailMessage msg;
    msg.m_sToA = "admin@example.com";
    msg.m_sSubjectA = "disk full";
    // The middle line is a single dot, which would end the SMTP data early if the sender did not
    // double it.
    msg.m_sBodyA = "line one\n.\nlast";
    TavTermErr err;
    CStr sErr;
    EXPECT_EQ(c.bResult, TavSendConMailMsgViaSmtp(server, msg, true, nullptr, err, sErr))
        << sErr.GetRawString();
    EXPECT_EQ(c.nMain, msg.m_nRespCodeMain);
    EXPECT_EQ(c.nExt, msg.m_nRespCodeExt);
    EXPECT_EQ(c.bRetriable, msg.m_bRetriable);
    // In the accepted rows pszErr is empty, and the check then relies on Find giving an index and
    // not -1 for an empty text.
    EXPECT_NE(-1, msg.m_sErrA.Find(c.pszErr)) << msg.m_sErrA.GetRawString();
    // Delivery is judged by what the peer stored and not by the sender's return value.
    EXPECT_EQ(c.bDelivered, !peer.Mails().empty());
    if (c.bDelivered) {
      EXPECT_EQ(TavTErr_None, msg.m_err.m_eErr);
      EXPECT_EQ(44, msg.m_sMessageIdA.GetLength());  // yymmddHHMMSS and 32 hex digits
      EXPECT_NE(std::string::npos,
                peer.Mails().find("Message-ID: <" + std::string(msg.m_sMessageIdA.GetRawString()) +
                                  "@client.test>"))
          << peer.Mails();
      // A body line of a single dot arrives whole, it does not end the data.
      EXPECT_NE(std::string::npos, peer.Mails().find("\n.\nlast")) << peer.Mails();
    } else {
      // This holds for the temporary failures as well: the call returns true, but the record still
      // carries the error, so a caller has to look at the record to learn the outcome.
      EXPECT_NE(TavTErr_None, msg.m_err.m_eErr);
    }
  }
}

// Python's email package reads the names back as they were given.
TEST(SmtpDialogue, NonAsciiNamesReadBackByPythonEmail) {
  if (!HavePeer()) GTEST_SKIP() << "no python3-aiosmtpd or openssl";
  CSmtpPeer peer;
  ASSERT_TRUE(peer.Start({}));
  CTavSmtpServer server = ClearServer(peer.Port());
  // The display name contains a comma, which would separate two addresses if the name were not in
  // quotes.
  server.m_sSenderStrA = "\"Z\xc3\xa9mo Server, Halle\" <server@host.example>";
  TavConstructedEmailMessage msg;
  msg.m_sToA = "admin@example.com";
  msg.m_sToNameA = "J\xc3\xb6rg M\xc3\xbcller";
  // The literal is split because the e after \x9f is a hex digit and would be taken into the
  // escape.
  msg.m_sSubjectA =
      "Gr\xc3\xb6\xc3\x9f"
      "e \xe2\x82\xac";
  msg.m_sBodyA = "b";
  TavTermErr err;
  CStr sErr;
  ASSERT_TRUE(TavSendConMailMsgViaSmtp(server, msg, false, nullptr, err, sErr))
      << sErr.GetRawString();
  const std::vector<std::string> files = peer.MailFiles();
  ASSERT_EQ(1u, files.size());
  const std::string sOut = peer.Dir() + "/decoded.txt";
  // With policy.default the package decodes the encoded words and parses the address headers, so
  // the script prints the names as a mail reader would see them. One line is printed each for
  // From, To and Subject.
  ASSERT_TRUE(RunToEnd({"/usr/bin/python3", "-c",
                        "import email, sys\n"
                        "from email import policy\n"
                        "m = email.message_from_binary_file(open(sys.argv[1], 'rb'),"
                        " policy=policy.default)\n"
                        "for h in ('From', 'To'):\n"
                        "    a = m[h].addresses[0]\n"
                        "    print(a.display_name + '|' + a.addr_spec)\n"
                        "print(m['Subject'])\n",
                        files[0]},
                       sOut));
  std::ifstream f(sOut);
  std::stringstream ss;
  ss << f.rdbuf();
  // The quotes around the sender's name are gone, since they belong to the header's syntax and not
  // to the name, while the comma inside it is kept.
  EXPECT_EQ(
      "Z\xc3\xa9mo Server, Halle|server@host.example\n"
      "J\xc3\xb6rg M\xc3\xbcller|admin@example.com\n"
      "Gr\xc3\xb6\xc3\x9f"
      "e \xe2\x82\xac\n",
      ss.str());
}

// Attached files arrive byte for byte, with their names (non-ASCII ones
// included), their content types and their transfer encodings, as
// Python's email package reads them.
TEST(SmtpDialogue, AttachmentsReadBackByPythonEmail) {
  if (!HavePeer()) GTEST_SKIP() << "no python3-aiosmtpd or openssl";
  CSmtpPeer peer;
  ASSERT_TRUE(peer.Start({}));
  // Holds the attachments as well as the decoded results, so it has to outlive both the send and
  // the Python run.
  CTempDir files;
  std::string sBinary;
  // Every byte value occurs once, among them zero, CR and LF, which a text conversion would
  // change.
  for (int i = 0; i < 256; i++) sBinary += static_cast<char>(i);
  // The upper-case .TXT must still give text/plain. Its content tests the quoted-printable rules
  // with leading dots, a literal "=3D" and a last line of one dot. The second name holds a
  // non-ASCII letter and quotes, which need care in a header. The sizes 512 and 61 are not
  // multiples of three, so the base64 ends with one and with two padding characters.
  const struct {
    const char* pszName;
    std::string sData;
    const char* pszType;
    const char* pszEncoding;
  } parts[] = {
      {"notes.TXT", "line\n.starts with a dot\n=3D literal\n\xc3\xa9t\xc3\xa9\n.\n", "text/plain",
       "quoted-printable"},
      {"Bericht \xc3\xbc \"x\".bin", sBinary + sBinary, "application/octet-stream", "base64"},
      {"pic.png", std::string(61, 'P'), "image/png", "base64"},
  };
  TavConstructedEmailMessage msg;
  msg.m_sToA = "admin@example.com";
  msg.m_sSubjectA = "files";
  msg.m_sBodyA = "see the files\n.\n";
  for (const auto& p : parts) {
    files.Write(p.pszName, p.sData);
    // Attachments are handed over as paths, so the file is written first. The order of adding is
    // the order of the parts in the mail.
    msg.m_asAttachments.Add(files.File(p.pszName).c_str());
  }
  CTavSmtpServer server = ClearServer(peer.Port());
  TavTermErr err;
  CStr sErr;
  ASSERT_TRUE(TavSendConMailMsgViaSmtp(server, msg, false, nullptr, err, sErr))
      << sErr.GetRawString();
  const std::vector<std::string> mails = peer.MailFiles();
  ASSERT_EQ(1u, mails.size());
  const std::string sOut = files.File("parts.txt");
  // Prints the type of the whole mail and one line for each part, and writes the decoded bytes of
  // part i to the file "part" plus i.
  ASSERT_TRUE(RunToEnd({"/usr/bin/python3", "-c",
                        "import email, sys\n"
                        "from email import policy\n"
                        "m = email.message_from_binary_file(open(sys.argv[1], 'rb'),"
                        " policy=policy.default)\n"
                        "print(m.get_content_type())\n"
                        "for i, p in enumerate(m.iter_parts()):\n"
                        "    print('%s|%s|%s' % (p.get_filename(), p.get_content_type(),"
                        " p['Content-Transfer-Encoding']))\n"
                        "    open(sys.argv[2] + '/part%d' % i, 'wb').write("
                        "p.get_payload(decode=True))\n",
                        mails[0], files.Path()},
                       sOut));
  // The body comes first as a part of its own. It has neither a file name nor a
  // Content-Transfer-Encoding header, and Python prints None for both.
  std::string sExpect = "multipart/mixed\nNone|text/plain|None\n";
  for (const auto& p : parts)
    sExpect += std::string(p.pszName) + "|" + p.pszType + "|" + p.pszEncoding + "\n";
  EXPECT_EQ(sExpect, files.Read("parts.txt"));
  EXPECT_EQ("see the files\n.\n", files.Read("part0"));
  // The files are numbered from the body as part0, so attachment i is in part i + 1. The bound is
  // the number of rows in parts and has to change with them.
  for (size_t i = 0; i < 3; i++) {
    EXPECT_EQ(parts[i].sData, files.Read("part" + std::to_string(i + 1))) << parts[i].pszName;
  }
}

}  // namespace
