// tav-counters-rates.h: event counters turned into per-second rates.
//
// `CountersRates` counts events under integer counter ids. Each counter
// has the count of the window that is open now and a moving average of
// events per second. A window lasts from one operation to the first
// operation at least one second later: that operation closes it, spreads
// its count over the seconds that passed, moves the average one thirtieth
// of the way towards that rate and starts the count again from 0. So a
// pause of several seconds closes one window whose rate covers the whole
// pause.
//
// Time is `CTime::GetCurrentTime` (whole seconds), which tests replace
// with `TavSetCurrentTimeSource`.
//
// Thread-safety: every operation may be called from any thread; all state
// is guarded by the object's own critical section.
#pragma once

#include <cstdint>

#include "portable/core/tav-map.h"
#include "portable/sys/tav-lock.h"
#include "portable/sys/tav-time.h"

class CountersRates {
 public:
  struct CounterInfo {
    int32_t m_nCount = 0;      // events counted in the current window
    float m_fAverage = 0.0f;   // moving average of events per second
  };

  CountersRates() { Init(); }

  // Starts a new window now and removes every counter.
  void Init();
  // Adds `nAmount` (a negative amount counts as 0) to the counter, creating
  // it when new, and returns its count in the current window.
  int32_t IncCounter(int32_t nId, int32_t nAmount);
  // The count of the current window; 0 for an id never counted (no entry
  // is made).
  int32_t GetCountPerSec(int32_t nId);
  // The moving average; 0 for an id never counted.
  float GetAverageCountPerSec(int32_t nId);
  // Closes the current window when it is due.
  void UpdateStats();

 private:
  // The window step. REQUIRES: the caller holds `m_lock`.
  void UpdateTimeWindow();

  QzAutoCriticalSection m_lock{"CountersRates"};
  TAV::CTavMap<int, CounterInfo> m_counters;
  CTime m_windowStart;
};
