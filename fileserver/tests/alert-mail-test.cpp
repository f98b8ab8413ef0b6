// Covers the alert mails of the server log: an alert queued by the log,
// sent by the maintenance cycle to a real SMTP receiver (aiosmtpd), and a
// send that fails written to the log.
#include <gtest/gtest.h>

#include <string>

#include "fileserver/qz-main-server-maintainer.h"
#include "fileserver/qz-server-log.h"
#include "portable/mail/tav-email-queue.h"
#include "portable/mail/tav-smtp-server.h"
#include "portable/sys/tav-log.h"
#include "testsupport/peer-process.h"
#include "testsupport/smtp-receiver.h"
#include "testsupport/temp-dir.h"

using CStr = TAV::CStringT<char>;
using namespace zemo::test;

namespace {

// Fixture around the global log, alert queue and mail settings. SetUp keeps the old values and
// gives each test an empty queue, a log file in its own temporary folder and mail settings without
// a port, which the test fills in; TearDown puts the settings back.
class AlertMailTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_nLogLevel = g_nLogLevel;
    m_nConsole = g_nServerConsoleLevel;
    g_lf.m_pLogFile->SetLogFolder(m_dir.Path().c_str(), false);
    g_lf.m_pLogFile->SetLogName("server.log");
    m_smtp = g_AlertSmtpServer;
    m_sTo = g_sAlertEmailA;
    // The queue is global, so an alert left by earlier code would upset the counts the tests
    // expect.
    Drain();
    g_nLogLevel = 2;
    g_nServerConsoleLevel = -1;
    g_sAlertEmailA = "admin@example.com";
    g_AlertSmtpServer = CTavSmtpServer();
    g_AlertSmtpServer.m_sHostA = "127.0.0.1";
    g_AlertSmtpServer.m_sSenderStrA = "server@box7.example";
  }
  void TearDown() override {
    Drain();
    g_lf.m_pLogFile->SetLogName("");
    g_nLogLevel = m_nLogLevel;
    g_nServerConsoleLevel = m_nConsole;
    g_AlertSmtpServer = m_smtp;
    g_sAlertEmailA = m_sTo;
  }
  static void Drain() {
    // Pops with 0 as the first argument, throwing the mails away, until Pop reports that it has
    // nothing more to give.
    CStr a, b, c;
    while (g_alert_email_queue.Pop(0, a, b, c)) {
    }
  }
  CTempDir m_dir;
  int m_nLogLevel = 0, m_nConsole = 0;
  CTavSmtpServer m_smtp;
  CStr m_sTo;
};

TEST_F(AlertMailTest, AnAlertReachesTheReceiverOnceDue) {
  if (!CSmtpReceiver::Available()) GTEST_SKIP() << "no python3-aiosmtpd";
  CSmtpReceiver receiver;
  ASSERT_TRUE(receiver.Start());
  // The port is known once the receiver has started, so it is set here and not in SetUp.
  g_AlertSmtpServer.m_nPort = receiver.Port();
  QzServerAppendToLog(eLogLevel(0), 3, "disk /srv almost full", nullptr);
  QzServerAppendToLog(eLogLevel(0), 3, "disk /srv full", nullptr);  // folded
  QzServerAppendToLog(eLogLevel(1), 3, "only an error", nullptr);   // no mail
  EXPECT_EQ(1u, g_alert_email_queue.GetCount());
  QzMainServerMaintainer maintainer;
  maintainer.RunCycle(1000);  // the mail is younger than 5 minutes
  EXPECT_EQ(1u, g_alert_email_queue.GetCount());
  EXPECT_EQ("", receiver.Mails());
  // With a wait of zero minutes the same mail is due at the next cycle.
  maintainer.m_nAlertMailMinutes = 0;
  maintainer.RunCycle(1003);
  EXPECT_EQ(0u, g_alert_email_queue.GetCount());
  const std::string sMails = receiver.Mails();
  EXPECT_NE(std::string::npos, sMails.find("To: admin@example.com")) << sMails;
  EXPECT_NE(std::string::npos, sMails.find("From: server@box7.example")) << sMails;
  // The first alert reads "disk /srv almost full", which does not contain this text, so a match
  // proves that the folded second alert is in the mail.
  EXPECT_NE(std::string::npos, sMails.find(" disk /srv full")) << sMails;
  EXPECT_NE(std::string::npos, sMails.find("(1 similar messages)")) << sMails;
  EXPECT_EQ(std::string::npos, sMails.find("only an error")) << sMails;
}

TEST_F(AlertMailTest, AFailedSendIsWrittenToTheLog) {
  g_AlertSmtpServer.m_nPort = FreeLoopbackPort();  // nothing listens
  QzServerAppendToLog(eLogLevel(0), 4, "the sky fell", nullptr);
  TavTermErr err;
  CStr sErr;
  EXPECT_FALSE(QzSendDueAlertMail(0, err, sErr));
  // Find returns 0 when the text starts with the prefix.
  EXPECT_EQ(0, sErr.Find("SMTP connect: ")) << sErr.GetRawString();
  const std::string sLog = m_dir.Read("server.log");
  EXPECT_NE(std::string::npos, sLog.find("!!!ERROR!!! Cannot send Alert Email: err=SMTP connect: "))
      << sLog;
  EXPECT_NE(std::string::npos, sLog.find("to=admin@example.com subj=")) << sLog;
  // The failed mail has left the queue and is not tried again, so the next call has nothing to
  // send and succeeds.
  EXPECT_EQ(0u, g_alert_email_queue.GetCount());
  EXPECT_TRUE(QzSendDueAlertMail(0, err, sErr));  // nothing due
}

}  // namespace
