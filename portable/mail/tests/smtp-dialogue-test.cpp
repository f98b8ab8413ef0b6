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

#include "portable/mail/tav-smtp-send.h"
#include "portable/mail/tests/smtp-peer.h"

using CStr = TAV::CStringT<char>;
using namespace zemo::test;

namespace {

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
      {"multi-line greeting", {"--greeting", "220-peer.test\\n220 ready"}, true, true, 250, 0,
       false, ""},
      {"recipient unknown", {"--rcpt-reply", "550 5.1.1 <admin@example.com> User unknown"},
       false, false, 550, 511, false, "SMTP RCPT TO: 550 5.1.1"},
      {"recipient greylisted", {"--rcpt-reply", "451 4.7.1 greylisted, try again later"}, true,
       false, 451, 471, true, "greylisted"},
      {"mailbox full at the end", {"--data-reply", "452 4.2.2 Mailbox full"}, false, false, 452,
       422, false, "SMTP end of DATA: 452"},
      {"busy at the end", {"--data-reply", "451 4.3.0 local problem"}, true, false, 451, 430,
       true, "local problem"},
      {"spam at the end", {"--data-reply", "554 5.7.1 spam message rejected"}, false, false, 554,
       571, false, "spam"},
      {"dropped in the data", {"--drop-in-data"}, false, false, 0, 0, false, "socket closed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pszLabel);
    CSmtpPeer peer;
    ASSERT_TRUE(peer.Start(c.peerArgs));
    CTavSmtpServer server = ClearServer(peer.Port());
    TavConstructedEmailMessage msg;
    msg.m_sToA = "admin@example.com";
    msg.m_sSubjectA = "disk full";
    msg.m_sBodyA = "line one\n.\nlast";
    TavTermErr err;
    CStr sErr;
    EXPECT_EQ(c.bResult, TavSendConMailMsgViaSmtp(server, msg, true, nullptr, err, sErr))
        << sErr.GetRawString();
    EXPECT_EQ(c.nMain, msg.m_nRespCodeMain);
    EXPECT_EQ(c.nExt, msg.m_nRespCodeExt);
    EXPECT_EQ(c.bRetriable, msg.m_bRetriable);
    EXPECT_NE(-1, msg.m_sErrA.Find(c.pszErr)) << msg.m_sErrA.GetRawString();
    EXPECT_EQ(c.bDelivered, !peer.Mails().empty());
    if (c.bDelivered) {
      EXPECT_EQ(TavTErr_None, msg.m_err.m_eErr);
      // A body line of a single dot arrives whole, it does not end the data.
      EXPECT_NE(std::string::npos, peer.Mails().find("\n.\nlast")) << peer.Mails();
    } else {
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
  server.m_sSenderStrA = "\"Z\xc3\xa9mo Server, Halle\" <server@host.example>";
  TavConstructedEmailMessage msg;
  msg.m_sToA = "admin@example.com";
  msg.m_sToNameA = "J\xc3\xb6rg M\xc3\xbcller";
  msg.m_sSubjectA = "Gr\xc3\xb6\xc3\x9f" "e \xe2\x82\xac";
  msg.m_sBodyA = "b";
  TavTermErr err;
  CStr sErr;
  ASSERT_TRUE(TavSendConMailMsgViaSmtp(server, msg, false, nullptr, err, sErr))
      << sErr.GetRawString();
  const std::vector<std::string> files = peer.MailFiles();
  ASSERT_EQ(1u, files.size());
  const std::string sOut = peer.Dir() + "/decoded.txt";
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
  EXPECT_EQ(
      "Z\xc3\xa9mo Server, Halle|server@host.example\n"
      "J\xc3\xb6rg M\xc3\xbcller|admin@example.com\n"
      "Gr\xc3\xb6\xc3\x9f" "e \xe2\x82\xac\n",
      ss.str());
}

}  // namespace
