// The daemon's start-up run in a child of the test process, with the
// operating-system description reader set by the test: a reader that fails
// ends the start with -3 and its message before the profile is touched; the
// system's own reader lets the start go on (and install the daemon's update
// source).
#include "programs/zemo-server/zm-server-start.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "programs/zemo-server/zm-auto-update.h"
#include "testsupport/temp-dir.h"

using CStr = TAV::CStringT<char>;
using zemo::test::CTempDir;

namespace {

bool FailingOsInfo(CStr& sMsg) {
  sMsg = "cannot read /proc/self/exe: No such file or directory";
  return false;
}

struct CStartResult {
  int nCode = -1000;
  std::string sOut;
};

// Runs `ZmServerMain` with `args` in a child whose output and error go to
// one pipe; the child's exit code and what it wrote.
CStartResult RunStart(ZmGetOsInfoFunc pReader, const std::vector<std::string>& args) {
  CStartResult r;
  int out[2];
  if (pipe(out) != 0) return r;
  fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(out[1], 1);
    dup2(out[1], 2);
    close(out[0]);
    close(out[1]);
    if (pReader != nullptr) g_pZmGetOsInfo.store(pReader);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>("zemo-server"));
    for (const std::string& s : args) argv.push_back(const_cast<char*>(s.c_str()));
    argv.push_back(nullptr);
    const int nCode = ZmServerMain(static_cast<int>(args.size()) + 1, argv.data());
    if (g_pZmUpdateCheck.load() == &ZmCheckForUpdate) printf("update source installed\n");
    fflush(nullptr);
    _exit(nCode & 0xff);
  }
  close(out[1]);
  char buf[4096];
  for (ssize_t n; (n = read(out[0], buf, sizeof buf)) > 0;)
    r.sOut.append(buf, static_cast<size_t>(n));
  close(out[0]);
  int status = 0;
  if (pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status))
    r.nCode = static_cast<int8_t>(WEXITSTATUS(status));
  return r;
}

TEST(ServerStart, TheOperatingSystemDescriptionDecidesWhetherTheStartGoesOn) {
  struct Case {
    const char* name;
    ZmGetOsInfoFunc pReader;  // null: the system's own
    int nCode;
    const char* pszOut;  // what the output holds
    bool bProfileMade;   // the start reached the profile (and the update source)
  };
  const Case cases[] = {
      {"failing reader", &FailingOsInfo, -3,
       "QzGetOsInfo: cannot read /proc/self/exe: No such file or directory", false},
      {"system reader", nullptr, 0, "Zemo Server ver 2.6.4.4\n", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CTempDir dir;
    const std::string sProfile = dir.File("profile");
    CStartResult r = RunStart(c.pReader, {"/profile=" + sProfile, "-v"});
    EXPECT_EQ(r.nCode, c.nCode) << r.sOut;
    EXPECT_NE(r.sOut.find(c.pszOut), std::string::npos) << r.sOut;
    struct stat st {};
    EXPECT_EQ(stat(sProfile.c_str(), &st) == 0, c.bProfileMade) << r.sOut;
    EXPECT_EQ(r.sOut.find("update source installed") != std::string::npos, c.bProfileMade)
        << r.sOut;
  }
}

}  // namespace
