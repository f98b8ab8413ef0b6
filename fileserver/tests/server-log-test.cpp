// Covers the server log: which levels are written (with " [ERR]" at the
// error level) and echoed to standard error by the two thresholds, the
// alert sender filled in at the alert level only when a mail server is
// configured, and the maintenance thread's one alert about a missing
// holder application; alert mails queued by the log and sent by the
// maintenance cycle to a real SMTP receiver (aiosmtpd), a failed send
// written to the log.
#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <regex>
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

namespace {

// Points the process-wide log at a file in a temporary directory and saves the global thresholds
// and mail settings around each test. The log, the levels and the mail server are globals shared
// by the tests in this process, so a test that changes another global must restore it itself.
class ServerLogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_nLogLevel = g_nLogLevel;
    m_nConsole = g_nServerConsoleLevel;
    g_lf.m_pLogFile->SetLogFolder(m_dir.Path().c_str(), false);
    g_lf.m_pLogFile->SetLogName("server.log");
    m_smtp = g_AlertSmtpServer;
  }
  void TearDown() override {
    // Runs while m_dir still exists: the fixture's members are destroyed only after TearDown, so
    // the log has let go of the name before its folder goes.
    g_lf.m_pLogFile->SetLogName("");
    g_nLogLevel = m_nLogLevel;
    g_nServerConsoleLevel = m_nConsole;
    g_AlertSmtpServer = m_smtp;
  }
  std::string Log() { return m_dir.Read("server.log"); }

  zemo::test::CTempDir m_dir;
  int m_nLogLevel = 0;
  int m_nConsole = 0;
  CTavSmtpServer m_smtp;
};

// Lower numbers are more severe. A message is written when its level is at most the log level: 2
// passes a log level of 2, 3 does not. The echo needs both thresholds: level 3 is within a console
// level of 5, yet stays silent because the log level of 2 already dropped it.
TEST_F(ServerLogTest, LevelsAreWrittenAndEchoedByTheirThresholds) {
  const struct {
    const char* pszLabel;
    int nLogLevel, nConsoleLevel, nLevel;
    bool bWritten, bErrMark, bEchoed;
  } cases[] = {
      {"error below both thresholds", 2, 0, 1, true, true, false},
      {"alert below both thresholds", 2, 0, 0, true, false, true},
      {"error with the console at 1", 2, 1, 1, true, true, true},
      {"notice level 2", 2, 5, 2, true, false, true},
      {"error past a log level of 0", 0, 5, 1, false, false, false},
      {"detail past the log level", 2, 5, 3, false, false, false},
  };
  int nCase = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pszLabel);
    g_nLogLevel = c.nLogLevel;
    g_nServerConsoleLevel = c.nConsoleLevel;
    const std::string sText = "message " + std::to_string(++nCase);
    // The cases append to one file, so the size beforehand marks where this case's output starts.
    const size_t nBefore = Log().size();
    ::testing::internal::CaptureStderr();
    QzServerAppendToLog(c.nLevel, 0, sText.c_str(), nullptr);
    const std::string sErrOut = ::testing::internal::GetCapturedStderr();
    const std::string sAdded = Log().substr(nBefore);
    if (!c.bWritten) {
      EXPECT_EQ("", sAdded);
    } else {
      const std::string sMark = c.bErrMark ? " \\[ERR\\]" : "";
      // regex_match has to consume the whole addition, so a second line or stray text fails the
      // case as well as a wrong prefix.
      EXPECT_TRUE(std::regex_match(sAdded, std::regex("\\d{6}-\\d{6} #\\d+" + sMark + " " +
                                                      sText + "\n")))
          << sAdded;
    }
    EXPECT_EQ(c.bEchoed, sErrOut.find(sText) != std::string::npos) << sErrOut;
    // The echo is the text alone, without the log's time and thread.
    if (c.bEchoed) {
      EXPECT_EQ(std::string::npos, sErrOut.find(" #"));
    }
  }
}

TEST_F(ServerLogTest, AnAlertFillsInTheSenderOnlyWithAMailServer) {
  g_nLogLevel = 2;
  g_nServerConsoleLevel = 0;
  const char* pszHost = std::getenv("HOSTNAME");
  // Copied because the setenv calls below may invalidate the pointer from getenv; afterwards
  // pszHost only tells whether the variable was set at all.
  const std::string sSavedHost = pszHost ? pszHost : "";
  char szHost[HOST_NAME_MAX + 1] = {};
  // Asserted before HOSTNAME is touched, since a failing ASSERT returns at once and would skip the
  // restore at the end.
  ASSERT_EQ(0, gethostname(szHost, sizeof(szHost) - 1));
  const struct {
    const char* pszLabel;
    const char* pszSmtpHost;
    const char* pszHostname;  // null: unset
    const char* pszSender;    // before
    int nLevel;
    std::string sExpected;
  } cases[] = {
      {"HOSTNAME set", "smtp.test", "box7", "", 0, "server@box7"},
      {"HOSTNAME unset", "smtp.test", nullptr, "", 0, std::string("server@") + szHost},
      {"a sender is kept", "smtp.test", "box7", "alerts@test", 0, "alerts@test"},
      {"no mail server host", "", "box7", "", 0, ""},
      {"an error is no alert", "smtp.test", "box7", "", 1, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pszLabel);
    if (c.pszHostname) {
      setenv("HOSTNAME", c.pszHostname, 1);
    } else {
      unsetenv("HOSTNAME");
    }
    // Both fields are set again for each case because the log stores the sender it makes up in
    // this global. Left alone, "server@box7" from the first case would count as a configured
    // sender in the second.
    g_AlertSmtpServer.m_sHostA = c.pszSmtpHost;
    g_AlertSmtpServer.m_sSenderStrA = c.pszSender;
    ::testing::internal::CaptureStderr();
    QzServerAppendToLog(c.nLevel, 7, "disk full", nullptr);
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(c.sExpected, g_AlertSmtpServer.m_sSenderStrA.GetRawString());
  }
  if (pszHost) {
    setenv("HOSTNAME", sSavedHost.c_str(), 1);
  } else {
    unsetenv("HOSTNAME");
  }
}

// One maintainer goes through the steps in order and carries its state along. The check at +30
// makes +59 too early (29 later) and +60 just late enough (30 later). At +90 a check is due again,
// but the alert was already given, so the result is false.
TEST_F(ServerLogTest, AMissingHolderApplicationIsAnAlertOnce) {
  g_nLogLevel = 2;
  // Below even the alert level 0, so nothing is echoed to standard error.
  g_nServerConsoleLevel = -1;
  m_dir.Write("holder", "x");
  const CStr sPresent = m_dir.File("holder").c_str();
  const CStr sMissing = m_dir.File("gone/holder").c_str();
  QzMainServerMaintainer maintainer;
  const int64_t nNow = 1000000;
  const struct {
    const char* pszLabel;
    int64_t nAt;
    CStr sPath;
    bool bLogged;
  } cases[] = {
      {"no holder set", nNow, "", false},
      {"holder present", nNow + 30, sPresent, false},
      {"holder gone, too soon after a check", nNow + 59, sMissing, false},
      {"holder gone", nNow + 60, sMissing, true},
      {"holder still gone", nNow + 90, sMissing, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pszLabel);
    EXPECT_EQ(c.bLogged, maintainer.CheckHolder(c.nAt, c.sPath));
  }
  const std::string sLog = Log();
  const std::string sLine = "Holder application not found: " + m_dir.File("gone/holder");
  EXPECT_NE(std::string::npos, sLog.find(sLine)) << sLog;
  // First and last position agree only if the line occurs once; they would also agree if it were
  // absent, which the check before rules out.
  EXPECT_EQ(sLog.find(sLine), sLog.rfind(sLine));
}

// The alert mail state of the log, fresh for each test: an empty queue and
// a mail server on 127.0.0.1.
class AlertMailTest : public ServerLogTest {
 protected:
  // The base class goes first so that it saves the mail server settings before they are replaced
  // here.
  void SetUp() override {
    ServerLogTest::SetUp();
    m_sTo = g_sAlertEmailA;
    // Alerts queued by earlier tests would otherwise upset the counts.
    Drain();
    g_nLogLevel = 2;
    g_nServerConsoleLevel = -1;
    g_sAlertEmailA = "admin@example.com";
    g_AlertSmtpServer = CTavSmtpServer();
    g_AlertSmtpServer.m_sHostA = "127.0.0.1";
    // Set in advance so that the log does not derive a sender from the host name, which would make
    // the From line depend on the machine.
    g_AlertSmtpServer.m_sSenderStrA = "server@box7.example";
  }
  void TearDown() override {
    Drain();
    g_sAlertEmailA = m_sTo;
    ServerLogTest::TearDown();
  }
  static void Drain() {
    CStr a, b, c;
    while (g_alert_email_queue.Pop(0, a, b, c)) {
    }
  }
  CStr m_sTo;
};

TEST_F(AlertMailTest, AnAlertReachesTheReceiverOnceDue) {
  if (!zemo::test::CSmtpReceiver::Available()) GTEST_SKIP() << "no python3-aiosmtpd";
  zemo::test::CSmtpReceiver receiver;
  ASSERT_TRUE(receiver.Start());
  g_AlertSmtpServer.m_nPort = receiver.Port();
  g_AlertSmtpServer.m_bStartTls = false;  // the receiver speaks only in the clear
  QzServerAppendToLog(eLogLevel(0), 3, "disk /srv almost full", nullptr);
  QzServerAppendToLog(eLogLevel(0), 3, "disk /srv full", nullptr);  // folded
  QzServerAppendToLog(eLogLevel(1), 3, "only an error", nullptr);   // no mail
  // Three messages leave one mail: the second alert was folded into the first, and the error
  // queued nothing.
  EXPECT_EQ(1u, g_alert_email_queue.GetCount());
  QzMainServerMaintainer maintainer;
  maintainer.RunCycle(1000);  // the mail is younger than 5 minutes
  EXPECT_EQ(1u, g_alert_email_queue.GetCount());
  EXPECT_EQ("", receiver.Mails());
  // Makes the mail already queued due by dropping the waiting time, so the test need not wait.
  maintainer.m_nAlertMailMinutes = 0;
  maintainer.RunCycle(1003);
  EXPECT_EQ(0u, g_alert_email_queue.GetCount());
  const std::string sMails = receiver.Mails();
  EXPECT_NE(std::string::npos, sMails.find("To: admin@example.com")) << sMails;
  EXPECT_NE(std::string::npos, sMails.find("From: server@box7.example")) << sMails;
  // The mail carries the text of the later alert; "disk /srv almost full" does not contain this
  // string. The count of 1 below is the alerts folded in beyond the first.
  EXPECT_NE(std::string::npos, sMails.find(" disk /srv full")) << sMails;
  EXPECT_NE(std::string::npos, sMails.find("(1 similar messages)")) << sMails;
  EXPECT_EQ(std::string::npos, sMails.find("only an error")) << sMails;
}

TEST_F(AlertMailTest, AFailedSendIsWrittenToTheLog) {
  g_AlertSmtpServer.m_nPort = zemo::test::FreeLoopbackPort();  // nothing listens
  QzServerAppendToLog(eLogLevel(0), 4, "the sky fell", nullptr);
  TavTermErr err;
  CStr sErr;
  EXPECT_FALSE(QzSendDueAlertMail(0, err, sErr));
  // Find gives 0 only when the text starts with this prefix, so the failure came from connecting
  // and not from a later SMTP step.
  EXPECT_EQ(0, sErr.Find("SMTP connect: ")) << sErr.GetRawString();
  const std::string sLog = m_dir.Read("server.log");
  EXPECT_NE(std::string::npos, sLog.find("!!!ERROR!!! Cannot send Alert Email: err=SMTP connect: "))
      << sLog;
  EXPECT_NE(std::string::npos, sLog.find("to=admin@example.com subj=")) << sLog;
  // A mail that fails is not put back for another try, and the log line about the failure queues
  // no alert of its own, so a dead mail server cannot keep the queue growing.
  EXPECT_EQ(0u, g_alert_email_queue.GetCount());
  // True means that nothing failed, not that a mail went out.
  EXPECT_TRUE(QzSendDueAlertMail(0, err, sErr));  // nothing due
}

}  // namespace
