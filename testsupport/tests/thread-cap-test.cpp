// thread-cap-test.cpp: a capped process cannot start a thread, and can
// again once the cap is lifted; the cgroup made for it is gone then.
#include "testsupport/thread-cap.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace zemo::test {
namespace {

void* Nothing(void*) { return nullptr; }

// pthread_create's result for a thread that does nothing (joined).
int StartOne() {
  pthread_t t;
  const int n = pthread_create(&t, nullptr, &Nothing, nullptr);
  if (n == 0) pthread_join(t, nullptr);
  return n;
}

bool Exists(const std::string& sPath) {
  struct stat st;
  return stat(sPath.c_str(), &st) == 0;
}

TEST(ThreadCap, NoThreadStartsWhileCapped) {
  const std::string sName = "/zemo-threadcap-" + std::to_string(getpid());
  {
    CThreadCap cap;
    if (!cap.Cap(getpid())) GTEST_SKIP() << "no pids cgroup here";
    EXPECT_EQ(StartOne(), EAGAIN);
    cap.Lift();
    EXPECT_EQ(StartOne(), 0);
    EXPECT_TRUE(cap.Cap(getpid())) << "capped again after a lift";
  }  // the destructor lifts
  EXPECT_EQ(StartOne(), 0);
  EXPECT_FALSE(Exists("/sys/fs/cgroup/pids" + sName));
  EXPECT_FALSE(Exists("/sys/fs/cgroup" + sName));
}

}  // namespace
}  // namespace zemo::test
