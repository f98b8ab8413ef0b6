// tav-time-convert.cpp: FILETIME values, FAT adjustment, the 32-bit range
// check and calendar arithmetic.
//
// FILETIME conversions work in unsigned 64-bit intervals and never fail
// loudly: what does not fit gives 0. The calendar functions go through the
// CTime breakdown, so they share its range gate.
#include "portable/sys/tav-time-convert.h"

using CStr = TAV::CStringT<char>;

namespace {

FILETIME SplitFileTime(uint64_t nUnits) {
  return FILETIME{static_cast<uint32_t>(nUnits), static_cast<uint32_t>(nUnits >> 32)};
}

uint64_t JoinFileTime(const FILETIME& ft) {
  return (static_cast<uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
}

// Daylight-saving flag of `t` in local time: 1 in force, 0 not, -1 when
// `t` does not break down.
int LocalDst(int64_t t) {
  struct tm tmv;
  if (!CTime(t).GetLocalTm(&tmv)) return -1;
  return tmv.tm_isdst > 0 ? 1 : 0;
}

// Moves `t` by `nNowShift` when now is summer time, then by `nThenShift`
// when the moved time is.
uint32_t FatAdjust(uint32_t t, int32_t nNowShift, int32_t nThenShift) {
  const int nNow = LocalDst(CTime::GetCurrentTime().GetTime());
  if (nNow < 0) {
    TavAssertFailedLine(__FILE__, __LINE__, 0, "localtime_r(now)", 0);
    return t;
  }
  if (nNow) t += static_cast<uint32_t>(nNowShift);
  const int nThen = LocalDst(t);
  if (nThen < 0) {
    TavAssertFailedLine(__FILE__, __LINE__, 0, "localtime_r(t)", 0);
    return t;
  }
  if (nThen) t += static_cast<uint32_t>(nThenShift);
  return t;
}

}  // namespace

FILETIME UnixTimeToFileTime(int64_t nUnixTime) {
  const uint32_t nSeconds = static_cast<uint32_t>(nUnixTime);
  if (nSeconds == 0) return FILETIME{0, 0};
  return SplitFileTime(kFileTimeEpochOffset + nSeconds * kFileTimeUnitsPerSecond);
}

FILETIME UnixTimeToFileTimeAdj(uint32_t nUnixTime, bool bFatAdj) {
  if (nUnixTime == 0) return FILETIME{0, 0};
  return UnixTimeToFileTime(bFatAdj ? UnixTimeForWriteFatAdj(nUnixTime) : nUnixTime);
}

bool FileTimeToUnixTime(const FILETIME& ft, uint32_t& nOut) {
  nOut = 0;
  const uint64_t nUnits = JoinFileTime(ft);
  if (nUnits == 0 || nUnits < kFileTimeEpochOffset) return false;
  const uint64_t nSeconds = (nUnits - kFileTimeEpochOffset) / kFileTimeUnitsPerSecond;
  if (nSeconds > 0xFFFFFFFFULL) return false;
  nOut = static_cast<uint32_t>(nSeconds);
  return true;
}

uint32_t FileTimeToUnixTime(const FILETIME& ft) {
  uint32_t nOut = 0;
  if (!FileTimeToUnixTime(ft, nOut) || nOut == 0xFFFFFFFFU) return 0;
  return nOut;
}

uint32_t FileTimeToUnixTimeAdj(const FILETIME& ft, bool bFatAdj) {
  uint32_t nOut = 0;
  if (!FileTimeToUnixTime(ft, nOut)) return 0;
  return bFatAdj ? UnixTimeForReadFatAdj(nOut) : nOut;
}

uint32_t UnixTimeForWriteFatAdj(uint32_t t) { return FatAdjust(t, -3600, 3600); }
uint32_t UnixTimeForReadFatAdj(uint32_t t) { return FatAdjust(t, 3600, -3600); }

bool QzIsTime32InRange(uint32_t nTime, CStr& sMsg) {
  // 2037-12-31 00:00:00 UTC.
  static const int64_t nLast = CTime(true, 2037, 12, 31, 0, 0, 0, 0).GetTime();
  if (nTime == 0 || static_cast<int64_t>(nTime) <= nLast) return true;
  sMsg = CStr("time is out of range [1980-2037]: ") +
         CTimeToStrLocalA(CTime(static_cast<int64_t>(nTime)));
  return false;
}

CTime TavGetLocalDayStartTime(CTime t) {
  struct tm tmv;
  if (!t.GetLocalTm(&tmv)) return CTime();
  return CTime(false, tmv.tm_year + 1900, tmv.tm_mon + 1, tmv.tm_mday, 0, 0, 0, -1);
}

CTime TavGetLocalMonthStartTime(CTime t) {
  struct tm tmv;
  if (!t.GetLocalTm(&tmv)) return CTime();
  return CTime(false, tmv.tm_year + 1900, tmv.tm_mon + 1, 1, 0, 0, 0, -1);
}

int TavGetDaysInMonth(int nYear, int nMonth) {
  static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (nMonth < 1 || nMonth > 12) {
    TavAssertFailedLine(__FILE__, __LINE__, 0, "FALSE", 0);
    return 0;
  }
  if (nMonth != 2) return kDays[nMonth - 1];
  const bool bLeap = (nYear % 4 == 0 && nYear % 100 != 0) || nYear % 400 == 0;
  return bLeap ? 29 : 28;
}

int32_t TavGetTimeIntervalInCalendarDays(CTime tFirst, CTime tSecond) {
  // Both midnights in standard time, so every day between is 86400 s.
  const CTime tA(false, tFirst.GetLocalYear(), tFirst.GetLocalMonth(), tFirst.GetLocalDay(), 0, 0,
                 0, 0);
  const CTime tB(false, tSecond.GetLocalYear(), tSecond.GetLocalMonth(), tSecond.GetLocalDay(), 0,
                 0, 0, 0);
  if (tA > tB) return static_cast<int32_t>((tA - tB).GetDays());
  if (tA < tB) return -static_cast<int32_t>((tB - tA).GetDays());
  return 0;
}

bool QzGetUtcMinusLocalDiff(int& nDiff) {
  const CTime tNow = CTime::GetCurrentTime();
  struct tm tmv;
  if (!tNow.GetLocalTm(&tmv)) return false;
  const CTime tRebuilt(false, tmv.tm_year + 1900, tmv.tm_mon + 1, tmv.tm_mday, tmv.tm_hour,
                       tmv.tm_min, tmv.tm_sec, -1);
  nDiff = static_cast<int>((tNow - tRebuilt).GetTotalSeconds());
  return true;
}
