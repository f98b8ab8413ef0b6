// tav-tick.cpp: millisecond ticks, processor time, time since boot.
//
// The tick reads CLOCK_MONOTONIC rather than the wall clock, so that a
// time-out measured in ticks neither expires early nor lasts for ever when
// the system time is set.
#include "portable/sys/tav-tick.h"

#include <atomic>
#include <ctime>

namespace {

std::atomic<uint32_t (*)()> s_pfnTickSource{nullptr};

uint64_t RoundedMillis(const timespec& ts) {
  return (static_cast<uint64_t>(ts.tv_sec) * 1000000000ULL + static_cast<uint64_t>(ts.tv_nsec) +
          500000ULL) /
         1000000ULL;
}

}  // namespace

uint32_t getTickCountInMilliSec() {
  if (uint32_t(*pfn)() = s_pfnTickSource.load(std::memory_order_relaxed)) [[unlikely]]
    return pfn();
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint32_t>(RoundedMillis(ts));
}

void TavSetTickSource(uint32_t (*pfnTick)()) {
  s_pfnTickSource.store(pfnTick, std::memory_order_relaxed);
}

uint32_t getTickCountProcessor() {
  timespec ts;
  if (clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts) != 0) return 0xFFFFFFFFu;
  return static_cast<uint32_t>(RoundedMillis(ts));
}

uint32_t TavTimeFromBootSec() {
  timespec ts;
  if (clock_gettime(CLOCK_BOOTTIME, &ts) != 0 || ts.tv_sec <= 0) return 120;
  return static_cast<uint32_t>(ts.tv_sec);
}

bool TavWakeupTimer::Create(TavTermErr& err, TAV::CStringT<char>& sErr) {
  err = TavTErr_Failure;
  sErr = "TavWakeupTimer::Create not implemented";
  return false;
}

bool TavWakeupTimer::Set(CTime, TavTermErr& err, TAV::CStringT<char>& sErr) {
  err = TavTErr_Failure;
  sErr = "TavWakeupTimer::Create not implemented";
  return false;
}
