// daemon-test.cpp: systemd units of this system: unit texts (checked by
// systemd-analyze where it is installed), reading them back, installation
// into a unit folder, and the status answers. Starting and stopping need a
// running systemd; where none runs (these machines) systemctl is replaced by
// /bin/true for the installation sequence and the unit files are checked.
#include "platform/zm-daemon.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <string>

#include "testsupport/child-process.h"
#include "testsupport/peer-process.h"
#include "testsupport/temp-dir.h"

namespace {

TavDaemonJob Job() {
  TavDaemonJob job;
  job.sLabel = "zemo-test-job";
  job.programArguments = {"/bin/echo", "a b", "100%", "$HOME", "quote\"d", "back\\slash"};
  job.sUserName = "nobody";
  job.bRunAtLoad = true;
  job.bOnDemand = false;
  return job;
}

TEST(DaemonUnit, TextRoundTripsAndSystemdAcceptsIt) {
  std::string sText, sWhy;
  ASSERT_TRUE(TavDaemon::UnitText(Job(), true, sText, sWhy)) << sWhy;
  EXPECT_NE(sText.find("Restart=always\n"), std::string::npos) << sText;
  EXPECT_NE(sText.find("User=\"nobody\"\n"), std::string::npos) << sText;
  EXPECT_NE(sText.find("WantedBy=multi-user.target\n"), std::string::npos) << sText;
  TavDaemonJob back;
  ASSERT_TRUE(TavDaemon::JobFromUnitText(sText, "zemo-test-job", back));
  EXPECT_EQ(back.programArguments, Job().programArguments);
  EXPECT_EQ(back.sUserName, "nobody");
  EXPECT_TRUE(back.bRunAtLoad);
  EXPECT_FALSE(back.bOnDemand);

  TavDaemonJob disabled = Job();
  disabled.bDisable = true;
  disabled.bOnDemand = true;
  ASSERT_TRUE(TavDaemon::UnitText(disabled, false, sText, sWhy));
  EXPECT_EQ(sText.find("[Install]"), std::string::npos);
  EXPECT_EQ(sText.find("Restart="), std::string::npos);

  TavDaemonJob bad = Job();
  bad.programArguments.push_back("two\nlines");
  EXPECT_FALSE(TavDaemon::UnitText(bad, true, sText, sWhy));
  bad.programArguments = {"relative/prog"};
  EXPECT_FALSE(TavDaemon::UnitText(bad, true, sText, sWhy));

  if (!zemo::test::HaveProgram("/usr/bin/systemd-analyze")) return;
  zemo::test::CTempDir dir;
  ASSERT_TRUE(TavDaemon::UnitText(Job(), true, sText, sWhy));
  std::ofstream(dir.Path() + "/zemo-test-job.service") << sText;
  zemo::test::CChild verify;
  ASSERT_TRUE(verify.Start({"/usr/bin/systemd-analyze", "verify", "--man=no",
                            dir.Path() + "/zemo-test-job.service"}));
  EXPECT_EQ(verify.Wait(60), 0) << verify.Out();
}

class DaemonInstall : public ::testing::Test {
 protected:
  void SetUp() override {
    if (getuid() != 0) GTEST_SKIP() << "installs root-owned units";
    setenv("SUDO_USER", "nobody", 1);  // the permissions manager's served user
    m_sSystem = m_dir.Path() + "/system";
    m_sUser = m_dir.Path() + "/user";
    TavDaemon::SetFolders(m_sSystem, m_sUser);
    TavDaemon::SetSystemctl("/bin/true");
  }
  void TearDown() override {
    TavDaemon::SetFolders("", "");
    TavDaemon::SetSystemctl("");
  }
  zemo::test::CTempDir m_dir;
  std::string m_sSystem, m_sUser;
};

TEST_F(DaemonInstall, TheUnitIsPlacedByRenameAndTheTemporaryFileRemoved) {
  TavDaemonError err;
  ASSERT_TRUE(TavDaemon::installDaemonWithProperties(Job(), "zemo-test-job", "zemo-test-job", true,
                                                     "", nullptr, &err))
      << err.sDescription;
  const std::string sUnit = m_sSystem + "/zemo-test-job.service";
  struct stat st {};
  ASSERT_EQ(stat(sUnit.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 0u);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
  zemo::test::CChild ls;
  ASSERT_TRUE(ls.Start({"/bin/ls", "-a", m_sSystem}));
  ls.Wait(30);
  EXPECT_EQ(ls.Out(), ".\n..\nzemo-test-job.service\n");

  TavDaemon fromFile = TavDaemon::FromJobFile(sUnit, "zemo-test-job", "other-label", true, "");
  EXPECT_EQ(fromFile.label(), "zemo-test-job") << "the file's label wins";
  EXPECT_EQ(fromFile.properties().programArguments, Job().programArguments);

  bool bInstalled = false, bRunning = true;
  ASSERT_TRUE(TavDaemon::getStatusForDaemonWithID("zemo-test-job", 0, bInstalled, bRunning, err))
      << err.sDescription;
  EXPECT_TRUE(bInstalled);
  EXPECT_TRUE(TavDaemon::isDaemonInstalled("zemo-test-job", true, nullptr));

  ASSERT_TRUE(TavDaemon::uninstallWithIdentifier("zemo-test-job", "zemo-test-job", true, "",
                                                 nullptr, &err));
  EXPECT_NE(access(sUnit.c_str(), F_OK), 0);
}

TEST_F(DaemonInstall, AFileBlockThatSaysNoInstallsNothing) {
  TavDaemonError err;
  EXPECT_FALSE(TavDaemon::installDaemonWithProperties(Job(), "zemo-test-job", "zemo-test-job",
                                                      true, "", [] { return false; }, &err));
  EXPECT_NE(access((m_sSystem + "/zemo-test-job.service").c_str(), F_OK), 0);
}

// A unit to run at boot that systemctl refuses to enable is a failure,
// never a success that would leave the daemon off after the next boot.
TEST_F(DaemonInstall, AFailedEnableIsReported) {
  const std::string sTool = m_dir.Path() + "/systemctl";
  std::ofstream(sTool) << "#!/bin/sh\nfor a; do [ \"$a\" = enable ] && exit 1; done\nexit 0\n";
  ASSERT_EQ(chmod(sTool.c_str(), 0755), 0);
  TavDaemon::SetSystemctl(sTool);
  TavDaemonError err;
  EXPECT_FALSE(TavDaemon::installDaemonWithProperties(Job(), "zemo-test-job", "zemo-test-job",
                                                      true, "", nullptr, &err));
  EXPECT_EQ(err.sDomain, "systemd");
  EXPECT_EQ(err.nCode, 1);
  EXPECT_EQ(err.sDescription, "cannot enable zemo-test-job.service");
}

TEST_F(DaemonInstall, StatusAnswers) {
  ASSERT_EQ(mkdir(m_sSystem.c_str(), 0755), 0);
  std::ofstream(m_sSystem + "/no-program.service")
      << "[Service]\nExecStart=\"/no/such/program\"\n";
  std::ofstream(m_sSystem + "/no-exec.service") << "[Service]\nType=simple\n";
  struct {
    const char* id;
    int type;
    bool ok;
    std::string domain;
    int code;
    const char* text;
  } rows[] = {
      {"absent", 0, true, "", 0, ""},
      {"absent", 2, false, "posix", 22, "Unknown daemon type."},
      {"no-program", 0, false, "cocoa", 4, "Daemon executable does not exist."},
      {"no-exec", 0, false, "cocoa", 3840, "Daemon property list has invalid ProgramArguments."},
  };
  for (const auto& r : rows) {
    bool bInstalled = true, bRunning = true;
    TavDaemonError err;
    EXPECT_EQ(TavDaemon::getStatusForDaemonWithID(r.id, r.type, bInstalled, bRunning, err), r.ok)
        << r.id;
    EXPECT_FALSE(bInstalled) << r.id;
    EXPECT_FALSE(bRunning) << r.id;
    EXPECT_EQ(err.sDomain, r.domain) << r.id;
    EXPECT_EQ(err.nCode, r.code) << r.id;
    EXPECT_EQ(err.sDescription, r.text) << r.id;
  }
}

}  // namespace

namespace {

// A systemctl stand-in that fails on one verb and records, one line a
// call, the caller's user id and its arguments.
std::string FailingSystemctl(const std::string& sFolder, const std::string& sVerb,
                             const std::string& sLog) {
  const std::string sTool = sFolder + "/systemctl";
  std::ofstream(sTool) << "#!/bin/sh\necho \"$(id -u) $*\" >> " << sLog
                       << "\nfor a; do [ \"$a\" = \"" << sVerb << "\" ] && exit 1; done\nexit 0\n";
  chmod(sTool.c_str(), 0755);
  return sTool;
}

std::string ReadFile(const std::string& sPath) {
  std::ifstream f(sPath);
  return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// Each step systemd must take for the unit to run as installed is a
// failure of the installation when it fails.
TEST_F(DaemonInstall, AFailedSystemdStepIsReported) {
  struct {
    const char* verb;
    const char* text;
  } rows[] = {
      {"daemon-reload", "cannot reload systemd for zemo-test-job.service"},
      {"enable", "cannot enable zemo-test-job.service"},
  };
  for (const auto& r : rows) {
    TavDaemon::SetSystemctl(FailingSystemctl(m_dir.Path(), r.verb, m_dir.Path() + "/log"));
    TavDaemonError err;
    EXPECT_FALSE(TavDaemon::installDaemonWithProperties(Job(), "zemo-test-job", "zemo-test-job",
                                                        true, "", nullptr, &err))
        << r.verb;
    EXPECT_EQ(err.sDomain, "systemd") << r.verb;
    EXPECT_EQ(err.nCode, 1) << r.verb;
    EXPECT_EQ(err.sDescription, r.text) << r.verb;
  }
}

// As root, a user agent belongs to the served user: the unit file is the
// user's own and "systemctl --user" runs as that user, never as root.
TEST_F(DaemonInstall, AUserAgentIsTheServedUsersOwn) {
  ASSERT_EQ(chmod(m_dir.Path().c_str(), 0755), 0);
  const std::string sLogDir = m_dir.Path() + "/logs";
  ASSERT_EQ(mkdir(sLogDir.c_str(), 0777), 0);
  ASSERT_EQ(chmod(sLogDir.c_str(), 0777), 0);
  ASSERT_EQ(mkdir(m_sUser.c_str(), 0755), 0);
  ASSERT_EQ(chown(m_sUser.c_str(), 65534, 65534), 0);
  const std::string sLog = sLogDir + "/calls";
  TavDaemon::SetSystemctl(FailingSystemctl(m_dir.Path(), "none", sLog));
  TavDaemonJob job = Job();
  job.sUserName.clear();
  TavDaemonError err;
  ASSERT_TRUE(TavDaemon::installDaemonWithProperties(job, "zemo-test-job", "zemo-test-job", false,
                                                     "", nullptr, &err))
      << err.sDescription;
  struct stat st {};
  ASSERT_EQ(stat((m_sUser + "/zemo-test-job.service").c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 65534u);
  bool bInstalled = false, bRunning = false;
  ASSERT_TRUE(TavDaemon::getStatusForDaemonWithID("zemo-test-job", 1, bInstalled, bRunning, err))
      << err.sDescription;
  EXPECT_TRUE(bInstalled);
  EXPECT_TRUE(bRunning);
  const std::string sCalls = ReadFile(sLog);
  EXPECT_NE(sCalls.find("65534 --user daemon-reload\n"), std::string::npos) << sCalls;
  EXPECT_NE(sCalls.find("65534 --user enable zemo-test-job.service\n"), std::string::npos)
      << sCalls;
  EXPECT_NE(sCalls.find("65534 --user is-active --quiet zemo-test-job.service\n"),
            std::string::npos)
      << sCalls;
  EXPECT_EQ(sCalls.find("\n0 "), std::string::npos) << sCalls;
  EXPECT_NE(sCalls.substr(0, 2), "0 ") << sCalls;

  ASSERT_TRUE(TavDaemon::uninstallWithIdentifier("zemo-test-job", "zemo-test-job", false, "",
                                                 nullptr, &err));
  EXPECT_NE(access((m_sUser + "/zemo-test-job.service").c_str(), F_OK), 0);
}

// The controller copies, tests and removes unit files by name and folder;
// a stop removes the file also when systemctl refuses.
TEST_F(DaemonInstall, TheControllerHandlesUnitFilesByNameAndFolder) {
  const std::string sFrom = m_dir.Path() + "/from", sTo = m_dir.Path() + "/to/units";
  ASSERT_EQ(mkdir(sFrom.c_str(), 0755), 0);
  std::ofstream(sFrom + "/zemo-test-job.service") << "[Service]\nExecStart=/bin/true\n";
  const std::string sLog = m_dir.Path() + "/calls";
  TavDaemon::SetSystemctl(FailingSystemctl(m_dir.Path(), "stop", sLog));
  EXPECT_FALSE(TavDaemonsController::isDaemonInstalled("zemo-test-job.service", sTo));
  TavDaemonsController::installDaemon("zemo-test-job.service", sTo, sFrom);
  ASSERT_TRUE(TavDaemonsController::isDaemonInstalled("zemo-test-job.service", sTo));
  EXPECT_EQ(ReadFile(sTo + "/zemo-test-job.service"), "[Service]\nExecStart=/bin/true\n");
  TavDaemonsController::startDaemon("zemo-test-job.service", sTo, "System");
  TavDaemonsController::stopDaemon("zemo-test-job.service", sTo, "System");
  EXPECT_FALSE(TavDaemonsController::isDaemonInstalled("zemo-test-job.service", sTo));
  EXPECT_EQ(ReadFile(sLog),
            "0 daemon-reload\n0 start zemo-test-job.service\n0 stop zemo-test-job.service\n"
            "0 daemon-reload\n");
}

}  // namespace
