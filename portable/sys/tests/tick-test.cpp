// Tests of the millisecond tick, processor time, time since boot and the
// wake-up timer.

#include <gtest/gtest.h>

#include "portable/sys/tav-tick.h"

namespace {

uint32_t s_nFakeTick = 0;
uint32_t FakeTick() { return s_nFakeTick; }

TEST(TickTest, InstalledSourceAndDifferenceAcrossWrap) {
  TavSetTickSource(FakeTick);
  // 256 ms before the wrap; the second reading is 256 ms after it. Unsigned subtraction gives
  // 0x100 - 0xFFFFFF00 = 0x200, or 512 ms.
  s_nFakeTick = 0xFFFFFF00u;
  const uint32_t nStart = getTickCountInMilliSec();
  s_nFakeTick = 0x100u;
  const uint32_t nEnd = getTickCountInMilliSec();
  TavSetTickSource(nullptr);
  EXPECT_EQ(nStart, 0xFFFFFF00u);
  EXPECT_EQ(TavTickDiff(nStart, nEnd), 0x200u) << "one wrap of the 32-bit tick";
}

TEST(TickTest, ClocksMoveForwardOnly) {
  const uint32_t nTick1 = getTickCountInMilliSec();
  const uint32_t nCpu1 = getTickCountProcessor();
  // Volatile keeps the compiler from dropping the loop, so some processor time really passes.
  volatile uint64_t nSum = 0;
  for (int i = 0; i < 2000000; i++) nSum = nSum + static_cast<uint64_t>(i);
  // The hour is a loose bound that also catches a step back: a tick lower by 1 would give a
  // difference of 4294967295.
  EXPECT_LT(TavTickDiff(nTick1, getTickCountInMilliSec()), 60u * 60 * 1000) << "no jump";
  EXPECT_NE(nCpu1, 0xFFFFFFFFu);
  EXPECT_GE(getTickCountProcessor(), nCpu1);
  // The computer has been up at least as long as this process.
  EXPECT_GT(TavTimeFromBootSec(), 0u);
}

TEST(TickTest, WakeupTimerIsNotAvailable) {
  TavWakeupTimer timer;
  TavTermErr err;
  TAV::CStringT<char> sErr;
  EXPECT_FALSE(timer.Create(err, sErr));
  EXPECT_EQ(err, TavTErr_Failure);
  EXPECT_STREQ(sErr, "TavWakeupTimer::Create not implemented");
  // Both outputs are cleared so that the next checks see what Set writes and not what Create left
  // behind.
  err = TavTErr_None;
  sErr.Empty();
  EXPECT_FALSE(timer.Set(CTime(1000), err, sErr));
  EXPECT_EQ(err, TavTErr_Failure);
  EXPECT_STREQ(sErr, "TavWakeupTimer::Create not implemented");
  timer.Reset();
}

}  // namespace
