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
#include "testsupport/child-process.h"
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

// Runs `ZmServerMain` with `args` in a fresh run of this test program (see
// `ServerStartChild`), the failing reader set when `bFailingReader`; the
// exit code and what it wrote. A fresh process, not a fork of this one:
// the start allocates, and a forked copy of a process with threads can
// find the allocator's lock held for ever.
CStartResult RunStart(bool bFailingReader, const std::vector<std::string>& args) {
  std::string sArgs;
  for (const std::string& s : args) sArgs += s + "\n";
  zemo::test::CChild child;
  CStartResult r;
  if (!zemo::test::StartTestInFreshProcess(
          child, "ServerStartChild.DISABLED_RunStart",
          {"ZM_START_ARGS=" + sArgs, std::string("ZM_START_READER=") + (bFailingReader ? "failing" : "")}))
    return r;
  const int nExit = child.Wait(120);
  r.nCode = nExit >= 0 && nExit <= 255 ? static_cast<int8_t>(nExit) : nExit;
  r.sOut = child.Out();
  return r;
}

// The child's side of `RunStart`: the arguments one per line in
// ZM_START_ARGS; ends the process with the start's own exit code.
TEST(ServerStartChild, DISABLED_RunStart) {
  const char* pszArgs = getenv("ZM_START_ARGS");
  const char* pszReader = getenv("ZM_START_READER");
  ASSERT_NE(pszArgs, nullptr);
  if (pszReader != nullptr && std::string(pszReader) == "failing") g_pZmGetOsInfo.store(&FailingOsInfo);
  std::vector<std::string> args{"zemo-server"};
  for (std::string s = pszArgs; !s.empty();) {
    const size_t n = s.find('\n');
    args.push_back(s.substr(0, n));
    s = n == std::string::npos ? "" : s.substr(n + 1);
  }
  std::vector<char*> argv;
  for (std::string& s : args) argv.push_back(s.data());
  argv.push_back(nullptr);
  const int nCode = ZmServerMain(static_cast<int>(args.size()), argv.data());
  if (g_pZmUpdateCheck.load() == &ZmCheckForUpdate) printf("update source installed\n");
  fflush(nullptr);
  _exit(nCode & 0xff);
}

TEST(ServerStart, TheOperatingSystemDescriptionDecidesWhetherTheStartGoesOn) {
  struct Case {
    const char* name;
    bool bFailingReader;  // else the system's own
    int nCode;
    const char* pszOut;  // what the output holds
    bool bProfileMade;   // the start reached the profile (and the update source)
  };
  const Case cases[] = {
      {"failing reader", true, -3,
       "QzGetOsInfo: cannot read /proc/self/exe: No such file or directory", false},
      {"system reader", false, 0, "Zemo Server ver 2.6.4.4\n", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CTempDir dir;
    const std::string sProfile = dir.File("profile");
    CStartResult r = RunStart(c.bFailingReader, {"/profile=" + sProfile, "-v"});
    EXPECT_EQ(r.nCode, c.nCode) << r.sOut;
    EXPECT_NE(r.sOut.find(c.pszOut), std::string::npos) << r.sOut;
    struct stat st {};
    EXPECT_EQ(stat(sProfile.c_str(), &st) == 0, c.bProfileMade) << r.sOut;
    EXPECT_EQ(r.sOut.find("update source installed") != std::string::npos, c.bProfileMade)
        << r.sOut;
  }
}

}  // namespace
