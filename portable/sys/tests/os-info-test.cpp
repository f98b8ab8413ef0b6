// Covers the start-up information (version, executable paths,
// administrator flag), the memory figures and programs started with an
// argument vector.
#include "portable/sys/tav-os-info.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "portable/sys/tav-os-ids.h"
#include "portable/sys/tav-spawn.h"

namespace {

using CStr = TAV::CStringT<char>;

TEST(OsInfo, StartUpFillsVersionAndExecutable) {
  CStr sMsg;
  ASSERT_TRUE(QzGetOsInfo(sMsg)) << sMsg.GetRawString();
  EXPECT_EQ(0, g_sOSversionA.Find("Linux ")) << g_sOSversionA.GetRawString();
  EXPECT_GT(g_osver[0], 2);
  EXPECT_EQ(3, g_osver[3]);
  EXPECT_TRUE(g_bInteractiveDesktop);
  if (geteuid() == 0) {
    EXPECT_TRUE(g_bIsUserInAdminGroup);
  }
  EXPECT_EQ(CStr("tav_sys_tests"), g_sExeNameA);
  EXPECT_EQ(g_sExeDirA + "/tav_sys_tests", g_sExePathA);
  EXPECT_EQ(g_sExeDirA + "/", g_sModuleDirA);
  EXPECT_EQ(0, g_sExeDirBS.Find('\\'));
  EXPECT_EQ(g_sExeDirA, QzGetFolderOfExe());
  TavProcessMemoryInfo mem;
  TavGetProcessMemoryInfo(mem);
  EXPECT_GT(mem.nResident, 0u);
  EXPECT_GE(mem.nPeakResident, mem.nResident);
  EXPECT_GE(mem.nVirtual, mem.nResident);
}

TEST(OsInfo, VersionTextAndServerProfileFolder) {
  CStr sMsg;
  QzGetOsInfo(sMsg);
  EXPECT_EQ(g_sOSversionA, QzGetOsVersionText());
  const char* pszSaved = getenv("ZEMO_SERVER_PROFILE");
  const std::string sSaved = pszSaved != nullptr ? pszSaved : "";
  const struct {
    const char* pszLabel;
    const char* pszEnv;  // null: unset
    const char* pszFolder;
  } kCases[] = {
      {"unset", nullptr, "/var/lib/zemo/server"},
      {"empty", "", "/var/lib/zemo/server"},
      {"set", "/srv/profile", "/srv/profile"},
  };
  for (const auto& c : kCases) {
    if (c.pszEnv == nullptr) {
      unsetenv("ZEMO_SERVER_PROFILE");
    } else {
      setenv("ZEMO_SERVER_PROFILE", c.pszEnv, 1);
    }
    CStr sFolder, sErr;
    TavTermErr err;
    EXPECT_TRUE(QzGetOsServerProfileFolder(sFolder, err, sErr)) << c.pszLabel;
    EXPECT_EQ(CStr(c.pszFolder), sFolder) << c.pszLabel;
  }
  if (pszSaved != nullptr) {
    setenv("ZEMO_SERVER_PROFILE", sSaved.c_str(), 1);
  } else {
    unsetenv("ZEMO_SERVER_PROFILE");
  }
}

TEST(Spawn, ArgumentsStayWholeAndOutputIsRead) {
  TAV::CTavArray<CStr> args;
  args.Add("/bin/sh");
  args.Add("-c");
  args.Add("printf '%s|' \"$@\"; printf err >&2; exit 3");
  args.Add("sh");
  args.Add("a b");
  args.Add("$HOME;x");
  pid_t pid = 0;
  int fd = -1;
  TavTermErr err;
  CStr sErr, sOut;
  ASSERT_TRUE(TavSpawnProgram(args, TavSpawnOutput::kPipeWithError, pid, fd, err, sErr))
      << sErr.GetRawString();
  ASSERT_TRUE(TavReadPipeToEnd(fd, 1 << 20, sOut, sErr));
  int nStatus = 0;
  ASSERT_TRUE(TavWaitForProcess(pid, nStatus, sErr));
  EXPECT_EQ(CStr("a b|$HOME;x|err"), sOut);
  EXPECT_EQ(3, WEXITSTATUS(nStatus));
  args.RemoveAll();
  args.Add("/nonexistent/program");
  EXPECT_FALSE(TavSpawnProgram(args, TavSpawnOutput::kPipe, pid, fd, err, sErr));
  EXPECT_EQ(0, sErr.Find("cannot start /nonexistent/program: ")) << sErr.GetRawString();
}

TEST(Spawn, ChildStartsWithCleanSignals) {
  // Blocked and ignored here; neither reaches the child.
  sigset_t blocked, saved;
  sigemptyset(&blocked);
  sigaddset(&blocked, SIGUSR1);
  ASSERT_EQ(0, pthread_sigmask(SIG_BLOCK, &blocked, &saved));
  struct sigaction ignore {
  }, previous{};
  ignore.sa_handler = SIG_IGN;
  ASSERT_EQ(0, sigaction(SIGUSR2, &ignore, &previous));
  TAV::CTavArray<CStr> args;
  args.Add("/bin/grep");
  args.Add("-E");
  args.Add("^Sig(Blk|Ign)");
  args.Add("/proc/self/status");
  pid_t pid = 0;
  int fd = -1;
  TavTermErr err;
  CStr sErr, sOut;
  const bool bStarted = TavSpawnProgram(args, TavSpawnOutput::kPipe, pid, fd, err, sErr);
  pthread_sigmask(SIG_SETMASK, &saved, nullptr);
  sigaction(SIGUSR2, &previous, nullptr);
  ASSERT_TRUE(bStarted) << sErr.GetRawString();
  ASSERT_TRUE(TavReadPipeToEnd(fd, 1 << 20, sOut, sErr));
  int nStatus = 0;
  ASSERT_TRUE(TavWaitForProcess(pid, nStatus, sErr));
  // Hexadecimal masks, bit n - 1 for signal n (the C library's own
  // signals may stay ignored).
  unsigned long long nBlocked = ~0ull, nIgnored = ~0ull;
  ASSERT_EQ(2, sscanf(sOut.GetRawString(), "SigBlk:\t%llx\nSigIgn:\t%llx", &nBlocked, &nIgnored))
      << sOut.GetRawString();
  EXPECT_EQ(0ull, nBlocked);
  EXPECT_EQ(0ull, nIgnored & (1ull << (SIGUSR2 - 1))) << sOut.GetRawString();
}

}  // namespace
