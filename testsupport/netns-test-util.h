// netns-test-util.h: runs one test of this executable again inside a
// network and mount namespace of its own, where it may bring up loopback,
// add addresses, start a name server on port 53 and bind-mount files over
// /etc, without touching the machine.
//
// The outer test calls RunThisTestInNamespace() and is done; the inner run
// (the same test, started under `unshare`) sees InNamespace() true and does
// the work. Root uses `unshare -nm`; another user `unshare -rnm` (a user
// namespace in which it is root). When the system refuses namespaces the
// outer test is skipped with a message.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace zemo::test {

inline bool InNamespace() { return getenv("ZEMO_TEST_IN_NETNS") != nullptr; }

inline int RunShell(const std::string& sCmd) {
  int nStatus = system(sCmd.c_str());
  return WIFEXITED(nStatus) ? WEXITSTATUS(nStatus) : -1;
}

// Runs the current test in a fresh namespace; a failure inside fails it.
inline void RunThisTestInNamespace() {
  const char* pszFlags = geteuid() == 0 ? "-nm" : "-rnm";
  std::string sUnshare = std::string("/usr/bin/unshare ") + pszFlags;
  if (RunShell(sUnshare + " true 2>/dev/null") != 0)
    GTEST_SKIP() << "network namespaces are refused here (" << sUnshare << ")";
  const testing::TestInfo* pInfo = testing::UnitTest::GetInstance()->current_test_info();
  std::string sFilter = std::string(pInfo->test_suite_name()) + "." + pInfo->name();
  char achExe[4096] = {};
  ssize_t n = readlink("/proc/self/exe", achExe, sizeof(achExe) - 1);
  ASSERT_GT(n, 0);
  std::string sCmd = "ZEMO_TEST_IN_NETNS=1 " + sUnshare + " '" + achExe +
                     "' --gtest_filter='" + sFilter + "' > /tmp/zemo-netns-$$.log 2>&1; rc=$?; " +
                     "[ $rc -ne 0 ] && cat /tmp/zemo-netns-$$.log; rm -f /tmp/zemo-netns-$$.log; " +
                     "exit $rc";
  EXPECT_EQ(0, RunShell(sCmd)) << "the test failed inside its namespace";
}

// Inside: loopback up (with multicast), so 127.0.0.1 and ::1 answer.
inline void BringUpLoopback() {
  ASSERT_EQ(0, RunShell("ip link set lo up && ip link set lo multicast on"));
}

}  // namespace zemo::test
