// tav-time.h: time values, spans and sleeps.
//
// `CTime` is the system's one type for a point in time: a whole number of
// seconds since 1970-01-01 00:00:00 UTC, with no time zone of its own; 0 is
// the null time (no time set). Local time appears only when a value is
// broken down or formatted. `CTimeSpan` is its companion for durations.
//
// Thread-safety: plain values; the functions may be called from any thread.
#pragma once

#include <cstdint>
#include <ctime>

#include "portable/core/tav-string.h"

class CTimeSpan {
 public:
  CTimeSpan() = default;
  CTimeSpan(int64_t nSeconds) : m_timeSpan(nSeconds) {}
  // days x 86400 + hours x 3600 + minutes x 60 + seconds; the parts are not
  // limited to their usual ranges.
  CTimeSpan(int64_t nDays, int nHours, int nMinutes, int nSeconds)
      : m_timeSpan(nDays * 86400 + nHours * 3600LL + nMinutes * 60LL + nSeconds) {}
  int64_t GetTimeSpan() const { return m_timeSpan; }
  int64_t GetTotalSeconds() const { return m_timeSpan; }

 private:
  int64_t m_timeSpan = 0;
};

class CTime {
 public:
  CTime() = default;
  CTime(int64_t nTime) : m_time(nTime) {}

  // The current time from the system clock, whole seconds.
  static CTime GetCurrentTime();

  int64_t GetTime() const { return m_time; }
  bool IsNull() const { return m_time == 0; }

  CTime operator+(CTimeSpan span) const { return CTime(m_time + span.GetTimeSpan()); }
  CTime operator-(CTimeSpan span) const { return CTime(m_time - span.GetTimeSpan()); }
  CTime& operator+=(CTimeSpan span) {
    m_time += span.GetTimeSpan();
    return *this;
  }
  CTime& operator-=(CTimeSpan span) {
    m_time -= span.GetTimeSpan();
    return *this;
  }
  CTimeSpan operator-(CTime other) const { return CTimeSpan(m_time - other.m_time); }
  auto operator<=>(const CTime&) const = default;

  // Fills `ptm` with the local broken-down time and returns it; null when
  // `ptm` is null, the time is out of range or does not convert.
  struct tm* GetLocalTm(struct tm* ptm) const;
  // The time in local time formatted with a strftime pattern; at most 127
  // units; empty when the pattern is null or the time does not convert.
  TAV::CStringT<char16_t> FormatLocal(const char16_t* pszFormat) const;
  TAV::CStringT<char> FormatLocalA(const char* pszFormat) const;

 private:
  int64_t m_time = 0;
};

// True for the null time and any time not later than 2106-02-07 00:00:00
// UTC; otherwise false with `sMsg` set to "time is out of range
// [1980-2106]: %llx".
bool QzIsTime64InRange(const int64_t& nTime, TAV::CStringT<char>& sMsg);

// Sleeps `nSec` seconds. A negative count sleeps 1 second and a count above
// 4 without `bAllowLong` sleeps 5 seconds, each with a soft assertion.
void QzSleepSec(int nSec, bool bAllowLong);
// Sleeps `nMilliSec` milliseconds; negative sleeps 100, 0 returns at once.
void QzSleepMilliSec(int nMilliSec);
