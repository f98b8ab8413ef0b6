// Covers the per-thread slots.
#include "portable/sys/tav-tls.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

TEST(ThreadSlots, PerThreadAndFreshAfterDetach) {
  int nValue = 0;
  SetThreadLocalVariable(1, &nValue);
  EXPECT_EQ(&nValue, GetThreadLocalVariable(1));
  const void* pSeen = &nValue;
  std::thread t([&] {
    pSeen = GetThreadLocalVariable(1);  // a new thread: all slots null
    DetachThreadLocalVariable();
  });
  t.join();
  EXPECT_EQ(nullptr, pSeen);
  DetachThreadLocalVariable();
  EXPECT_EQ(nullptr, GetThreadLocalVariable(1));
  CTavTls own(2);
  own.SetValue(0, &nValue);
  EXPECT_EQ(&nValue, own.GetValue(0));
}

}  // namespace
