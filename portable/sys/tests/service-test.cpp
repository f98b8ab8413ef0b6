// Covers the systemd unit text (quoting of paths with blanks, "%" and
// "$", checked with systemd-analyze where it runs), the control operations
// against a recording stand-in for systemctl, and the service host.
#include "portable/sys/tav-service.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <sstream>

#include "portable/sys/tav-spawn.h"
#include "testsupport/temp-dir.h"

namespace {

using CStr = TAV::CStringT<char>;
using zemo::test::CTempDir;

TEST(ServiceUnit, QuotesAndEscapesEveryArgument) {
  TAV::CTavArray<CStr> args;
  TavServiceSplitCommandLine(u"\"/opt/My Apps/zemo-server\" \"/profile=/var/lib/50% $HOME\"", args);
  ASSERT_EQ(2u, args.GetCount());
  EXPECT_EQ(CStr("/opt/My Apps/zemo-server"), args[0]);
  EXPECT_EQ(CStr("/profile=/var/lib/50% $HOME"), args[1]);
  args.RemoveAll();
  TavServiceSplitCommandLine(u"\"/bin/one\"", args);
  EXPECT_EQ(1u, args.GetCount());
  args.RemoveAll();
  TavServiceSplitCommandLine(u"/bin/x a b", args);  // blanks outside quotes do not separate
  EXPECT_EQ(1u, args.GetCount());

  CStr sText, sErr;
  TavTermErr err;
  ASSERT_TRUE(TavServiceUnitText(u"Zemo Server", u"",
                                 u"\"/opt/My Apps/zemo-server\" \"/p=50% $X a\\b\"", u"", sText,
                                 err, sErr));
  EXPECT_GE(sText.Find("ExecStart=\"/opt/My Apps/zemo-server\" \"/p=50%% $$X a\\\\b\"\n"), 0)
      << sText.GetRawString();
  EXPECT_LT(sText.Find("User="), 0);  // no user given
  ASSERT_TRUE(TavServiceUnitText(u"Z", u"", u"\"/bin/true\"", u"zemo", sText, err, sErr));
  EXPECT_GE(sText.Find("User=\"zemo\"\n"), 0);
  EXPECT_FALSE(TavServiceUnitText(u"Z", u"", u"\"/bin/true\" \"a\nb\"", u"", sText, err, sErr));
}

TEST(ServiceUnit, SystemdAcceptsTheUnit) {
  if (access("/usr/bin/systemd-analyze", X_OK) != 0) GTEST_SKIP() << "no systemd-analyze";
  CTempDir dir;
  std::string sProg = dir.File("My 50% $dir");
  ASSERT_EQ(0, mkdir(sProg.c_str(), 0755));
  sProg += "/prog";
  dir.Write("My 50% $dir/prog", "#!/bin/sh\n");
  ASSERT_EQ(0, chmod(sProg.c_str(), 0755));
  CStr sText, sErr;
  TavTermErr err;
  std::u16string sCmd = u"\"" + std::u16string(sProg.begin(), sProg.end()) + u"\" \"--x=1%\"";
  ASSERT_TRUE(TavServiceUnitText(u"Zemo", u"", sCmd.c_str(), u"", sText, err, sErr));
  dir.Write("zemo-test.service", sText.GetRawString());
  TAV::CTavArray<CStr> args;
  args.Add("/usr/bin/systemd-analyze");
  args.Add("verify");
  args.Add("--man=no");
  args.Add(dir.File("zemo-test.service").c_str());
  pid_t pid = 0;
  int fd = -1;
  ASSERT_TRUE(TavSpawnProgram(args, TavSpawnOutput::kPipeWithError, pid, fd, err, sErr));
  CStr sOutput;
  TavReadPipeToEnd(fd, 1 << 16, sOutput, sErr);
  int rc = 0;
  ASSERT_TRUE(TavWaitForProcess(pid, rc, sErr));
  std::string sOut = sOutput.GetRawString();
  if (sOut.find("Failed to") != std::string::npos && sOut.find("zemo-test") == std::string::npos) {
    GTEST_SKIP() << "systemd-analyze cannot run here: " << sOut;
  }
  EXPECT_EQ(0, WEXITSTATUS(rc)) << sOut << sText.GetRawString();
}

class ServiceControlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_dir.Write("systemctl",
                "#!/bin/sh\necho \"$@\" >> \"$(dirname \"$0\")/calls\"\n"
                "[ \"$1\" = is-active ] && exit 3\nexit 0\n");
    ASSERT_EQ(0, chmod(m_dir.File("systemctl").c_str(), 0755));
    ASSERT_EQ(0, mkdir(m_dir.File("units").c_str(), 0755));
    TavServiceSetSystemctl(m_dir.File("systemctl").c_str());
    TavServiceSetUnitFolder(m_dir.File("units").c_str());
  }
  void TearDown() override {
    TavServiceSetSystemctl("");
    TavServiceSetUnitFolder("");
  }
  CTempDir m_dir;
};

TEST_F(ServiceControlTest, CreateStopUnknownAndPattern) {
  TavTermErr err;
  CStr sErr;
  ASSERT_TRUE(TavServiceCreate("zemo-server", u"Zemo", u"", u"\"/bin/true\"", u"", u"system", false,
                               err, sErr))
      << sErr.GetRawString();
  EXPECT_EQ("daemon-reload\nenable --now zemo-server.service\n", m_dir.Read("calls"));
  bool bInstalled = false, bRunning = true;
  ASSERT_TRUE(TavServiceIsRunning("zemo-server", bInstalled, bRunning, err, sErr));
  EXPECT_TRUE(bInstalled);
  EXPECT_FALSE(bRunning);
  EXPECT_FALSE(TavServiceStop("no-such", err, sErr));  // unknown, not "stopped"
  EXPECT_EQ(TavTerr_NotFound, err.m_eErr);
  EXPECT_EQ(CStr("no such service: no-such"), sErr);
  m_dir.Write("units/zemo-other.service", "");
  m_dir.Write("calls", "");
  EXPECT_TRUE(TavStopAndDeleteServicesPattern("zemo-", false));
  std::string sCalls = m_dir.Read("calls");
  EXPECT_NE(std::string::npos, sCalls.find("stop zemo-server.service\n"));
  EXPECT_NE(std::string::npos, sCalls.find("stop zemo-other.service\n"));
  EXPECT_EQ(std::string::npos, sCalls.find(".service.service"));
}

class CCountingService : public ISystemServiceHandler {
 public:
  bool Init(TavTermErr&, CStr&) override { return true; }
  bool Start(int nArgs, char**, TavTermErr&, CStr&) override {
    m_nArgs = nArgs;
    return true;
  }
  bool Run(bool& bRestart, TavTermErr&, CStr&) override {
    bRestart = ++m_nRuns < 2;  // one restart
    return true;
  }
  void Final() override { ++m_nFinal; }
  int m_nArgs = 0, m_nRuns = 0, m_nFinal = 0;
};

TEST(ServiceHost, RunsTwoServicesWithARestart) {
  CCountingService a, b;
  TavAddSystemService("a", false, false, &a);
  TavAddSystemService("b", false, false, &b);
  TavTermErr err;
  CStr sErr;
  ASSERT_TRUE(TavRunSystemServices(err, sErr));
  for (CCountingService* p : {&a, &b}) {
    EXPECT_EQ(2, p->m_nRuns);
    EXPECT_EQ(1, p->m_nFinal);
    EXPECT_EQ(1, p->m_nArgs);
  }
  EXPECT_EQ(0, TavServiceExitCode(0));
  EXPECT_EQ(0, TavServiceExitCode(1));
}

}  // namespace
