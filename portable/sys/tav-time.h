// tav-time.h: time values, spans, their texts, and sleeps.
//
// `CTime` is the system's one type for a point in time: a whole number of
// seconds since 1970-01-01 00:00:00 UTC, with no time zone of its own; 0 is
// the null time (no time set). Local time (the process's TZ, as
// `localtime_r` and `mktime` see it) and UTC appear only when a value is
// broken down or formatted, and only for times up to 2106-02-07 00:00:00
// UTC (`QzIsTime64InRange`). `CTimeSpan` is its companion for durations.
//
// Around them stand the texts users and logs see: the local stamp
// "%Y-%m-%d %H:%M:%S", the placeholders "(null-time)" (no time),
// "(bad-time-1)" (does not break down) and "(bad-time-2)" (formats to
// nothing or too much), the short duration texts ("4 days", "01:01:01",
// "01:01", "59 sec") and the transfer-speed texts of copy progress.
//
// Thread-safety: plain values; every function may be called from any
// thread. `TavSetCurrentTimeSource` is for tests, see there. The coarse
// monotonic seconds of `TavGetCoarseSeconds` serve cheap duration checks.
#pragma once

#include <atomic>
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
  // Whole minutes, hours and days, truncated toward zero.
  int64_t GetTotalMinutes() const { return m_timeSpan / 60; }
  int64_t GetTotalHours() const { return m_timeSpan / 3600; }
  int64_t GetDays() const { return m_timeSpan / 86400; }
  // The parts below the next unit; for a negative span each is zero or
  // negative (-90 seconds: minutes -1, seconds -30).
  int GetHours() const { return static_cast<int>(GetTotalHours() - GetDays() * 24); }
  int GetMinutes() const { return static_cast<int>(GetTotalMinutes() - GetTotalHours() * 60); }
  int GetSeconds() const { return static_cast<int>(GetTotalSeconds() - GetTotalMinutes() * 60); }

  bool operator>=(const CTimeSpan& other) const { return m_timeSpan >= other.m_timeSpan; }

  // Builds a text from `pszFormat`: %D days ("%lld"); %H, %M, %S hours,
  // minutes, seconds with at least two digits; %#H, %#M, %#S without a
  // leading zero; %% (or %#%) a percent sign. Any other directive, and a
  // percent sign at the end, add nothing. A null pattern raises
  // `TAV::CTavInvalidArgException`.
  TAV::CStringT<char16_t> Format(const char16_t* pszFormat) const;

 private:
  int64_t m_timeSpan = 0;
};

class CTime {
 public:
  CTime() = default;
  CTime(int64_t nTime) : m_time(nTime) {}
  // From calendar fields: UTC when `bUtc`, else local time. `nYear` is the
  // full year, `nMonth` 1-12, `nDay` 1-31; fields out of range are
  // normalised (2023-02-29 is 2023-03-01). `nDST` matters in local time
  // only: -1 lets the system decide, 0 standard time, above 0 daylight
  // time. Raises `TAV::CTavInvalidArgException` when the fields do not give
  // a time, 1969-12-31 23:59:59 UTC included.
  CTime(bool bUtc, int nYear, int nMonth, int nDay, int nHour, int nMinute, int nSecond, int nDST);

  // The current time, whole seconds: from the source installed with
  // TavSetCurrentTimeSource when there is one, else the system clock.
  static CTime GetCurrentTime();

  int64_t GetTime() const { return m_time; }
  bool IsNull() const { return m_time == 0; }
  CTime& operator=(int64_t nTime) {
    m_time = nTime;
    return *this;
  }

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
  // This minus `other`: negative when this is earlier.
  CTimeSpan operator-(CTime other) const { return CTimeSpan(m_time - other.m_time); }
  auto operator<=>(const CTime&) const = default;

  // Fill `ptm` with the local or UTC broken-down time and return it; null
  // when `ptm` is null, the time is out of range or does not convert (`ptm`
  // is then unspecified).
  struct tm* GetLocalTm(struct tm* ptm) const;
  struct tm* GetGmtTm(struct tm* ptm) const;

  // Local calendar parts. Year (e.g. 2024), month 1-12 and day 1-31 are 0,
  // the others -1, when the time does not convert. Day of week 0 is Sunday.
  int GetLocalYear() const;
  int GetLocalMonth() const;
  int GetLocalDay() const;
  int GetLocalDayOfWeek() const;
  int GetLocalHour() const;
  int GetLocalMinute() const;
  int GetLocalSecond() const;

  // The time formatted with a strftime pattern in local time or UTC. The
  // UTF-16 forms cut after 127 units and give an empty string when the
  // formatting yields nothing or more than 512 bytes of UTF-8; the 8-bit
  // forms give an empty string for a result of nothing or more than 127
  // bytes. Empty too when the pattern is null or the time does not convert.
  TAV::CStringT<char16_t> FormatLocal(const char16_t* pszFormat) const;
  TAV::CStringT<char16_t> FormatGmt(const char16_t* pszFormat) const;
  TAV::CStringT<char> FormatLocalA(const char* pszFormat) const;
  TAV::CStringT<char> FormatGmtA(const char* pszFormat) const;

 private:
  int64_t m_time = 0;
};

// Installs `pfnNow` as the source of CTime::GetCurrentTime (seconds since
// 1970 UTC) and of TavGetCoarseSeconds; null restores the system clocks.
// For tests only: install it before other threads run and restore it
// before they end, since readers take it without a lock.
void TavSetCurrentTimeSource(int64_t (*pfnNow)());

namespace tav_time_internal {
// The source installed with TavSetCurrentTimeSource; null: the system's.
extern std::atomic<int64_t (*)()> g_pfnTimeSource;
// The coarse clock's latest tick; 0 while it does not tick.
extern std::atomic<int64_t> g_nCoarseSeconds;
// Starts the ticking on the first read (or reads the clock itself where it
// cannot tick) and returns the current value.
int64_t CoarseSecondsSlow();
}  // namespace tav_time_internal

// Whole seconds of the system's monotonic clock, counted from an arbitrary
// origin (never 0 or below): the cheap clock for durations measured in
// seconds, such as the long-lock reports. A change of the wall clock does
// not move it. A background thread, started by the first read, refreshes
// the value just after every whole second of the clock, so a read is one
// memory load; under heavy load the value can lag by the time that thread
// waits to be scheduled. While a source is installed with
// TavSetCurrentTimeSource, returns that source's value instead, so that
// tests move durations and calendar time with one fake clock.
inline int64_t TavGetCoarseSeconds() {
  if (int64_t(*pfnNow)() = tav_time_internal::g_pfnTimeSource.load(std::memory_order_relaxed))
      [[unlikely]]
    return pfnNow();
  const int64_t nNow = tav_time_internal::g_nCoarseSeconds.load(std::memory_order_relaxed);
  if (nNow > 0) [[likely]]
    return nNow;
  return tav_time_internal::CoarseSecondsSlow();
}

// True for the null time and any time not later than 2106-02-07 00:00:00
// UTC; otherwise false with `sMsg` set to "time is out of range
// [1980-2106]: %llx". Earlier times, negative ones too, pass.
bool QzIsTime64InRange(const int64_t& nTime, TAV::CStringT<char>& sMsg);

// `t` formatted with a strftime pattern in local time (`bLocal`) or UTC:
// "(null-time)" for the null time, "(bad-time-1)" when it does not break
// down, "(bad-time-2)" when the pattern is null or the result is empty or
// too long (more than 512 bytes of UTF-8; for the 8-bit form more than 127
// bytes). The UTF-16 result is cut after 127 units.
TAV::CStringT<char16_t> CTimeToStrGeneral(CTime t, const char16_t* pszFormat, bool bLocal);
TAV::CStringT<char> CTimeToStrGeneralA(CTime t, const char* pszFormat, bool bLocal);
// The local stamp "%Y-%m-%d %H:%M:%S", with the placeholders above.
TAV::CStringT<char16_t> CTimeToStrLocal(CTime t);
TAV::CStringT<char> CTimeToStrLocalA(CTime t);
// The local stamp, but empty for the null time (an empty cell in lists).
TAV::CStringT<char16_t> CTimeToStrLocalFmtd(CTime t);
TAV::CStringT<char> CTimeToStrLocalFmtdA(CTime t);

// True when `t` does not break down in local time or its local year is
// 2076 or later.
bool TavIsTimeBad(CTime t);
// The same local day and wall-clock time one calendar month later, on
// either side of a daylight-saving change; the day is not clamped (31
// January gives 3 March, 2 March in a leap year). The null time when `t`
// does not break down or the result does not convert.
CTime CTimeNextMonth(CTime t);

// The short duration text: "%lld days" from 4 days on, else "%02d:%02d:%02d"
// (total hours, so up to "95:59:59"), "%02d:%02d" (total minutes) or
// "%d sec".
TAV::CStringT<char16_t> TavFormatTimeSpan(CTimeSpan span);
TAV::CStringT<char> TavFormatTimeSpanA(CTimeSpan span);
// "%0.2f seconds" from two millisecond ticks; 0.00 when `nEnd` is not after
// `nStart` (a wrapped tick counter included).
TAV::CStringT<char> TavFormatTimeIntervalSec(uint32_t nStart, uint32_t nEnd);
// The rate of `nBytes` over two millisecond ticks: "%0.2f bytes/s" below
// 1 KiB/s, "%0.2f KiB/s" below 1 MiB/s, else "%0.2f MiB/s"; "many MiB/s"
// when no time passed (or `nEnd` is not after `nStart`).
TAV::CStringT<char> TavFormatIntervalSpeed(uint32_t nStart, uint32_t nEnd, int64_t nBytes);

// Sleeps `nSec` seconds. A negative count sleeps 1 second and a count above
// 4 without `bAllowLong` sleeps 5 seconds, each with a soft assertion.
void QzSleepSec(int nSec, bool bAllowLong);
// Sleeps `nSec` seconds, 1 for a negative count; no assertion, no cap.
void QzSleepSecAlertable(int nSec);
// Sleeps `nMilliSec` milliseconds; negative sleeps 100, 0 returns at once.
void QzSleepMilliSec(int nMilliSec);
// `QzSleepMilliSec`; there is no user interface loop to service here.
void TavSleepMillisecWithUI(int nMilliSec);
