// tav-tick.h: millisecond ticks, processor time, time since boot, and the
// wake-up timer.
//
// Ticks measure intervals and time-outs: every wait of the task framework,
// copy progress speeds, hang checks. `getTickCountInMilliSec` counts the
// milliseconds of the system's monotonic clock truncated to 32 bits, so it
// wraps to 0 every 2^32 ms (about 49.7 days) but never jumps when the wall
// clock is set. Intervals are the unsigned 32-bit difference of two
// readings (`TavTickDiff`), which stays right across one wrap.
//
// Tests replace the tick with `TavSetTickSource`, so that time-outs expire
// on the test's word rather than after a real wait.
//
// Thread-safety: every function may be called from any thread; none keeps
// state of its own apart from the installed tick source.
#pragma once

#include <cstdint>

#include "portable/core/tav-base.h"
#include "portable/core/tav-string.h"
#include "portable/sys/tav-time.h"

// Milliseconds of the monotonic clock (or of the installed source),
// truncated to 32 bits.
uint32_t getTickCountInMilliSec();
// Milliseconds from `nStart` to `nEnd`, modulo 2^32.
inline uint32_t TavTickDiff(uint32_t nStart, uint32_t nEnd) { return nEnd - nStart; }
// Milliseconds of processor time the calling thread has used, rounded;
// 4294967295 when the clock cannot be read.
uint32_t getTickCountProcessor();
// Whole seconds since the computer started (the boot-time clock, which
// also counts time spent suspended); 120 when it cannot be read or is 0.
uint32_t TavTimeFromBootSec();

// Installs `pfnTick` as the source of getTickCountInMilliSec; null
// restores the monotonic clock. For tests: install before the threads
// that read it start, and restore after they end.
void TavSetTickSource(uint32_t (*pfnTick)());

// A timer that would wake the computer at a given time. Linux has no
// matching facility for an ordinary process, so `Create` and `Set` fail
// with kind 6 and "TavWakeupTimer::Create not implemented"; `Reset` does
// nothing.
class TavWakeupTimer {
 public:
  bool Create(TavTermErr& err, TAV::CStringT<char>& sErr);
  bool Set(CTime tWake, TavTermErr& err, TAV::CStringT<char>& sErr);
  void Reset() {}
};
