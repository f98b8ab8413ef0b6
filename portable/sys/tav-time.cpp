// tav-time.cpp: time values, their breakdown and formatting, and sleeps.
//
// Every breakdown goes through one gate (QzIsTime64InRange) before the
// platform conversion, so a time past 2106-02-07 00:00:00 UTC has no
// calendar parts anywhere in the system, whatever the C library could do
// with it. The 8-bit and UTF-16 formatters share one template; only the
// strftime call and the placeholder literals differ.
#include "portable/sys/tav-time.h"

#include <cerrno>
#include <climits>

#include "portable/core/tav-base.h"
#include "portable/core/tav-format.h"
#include "portable/core/tav-string-util.h"

namespace {

// Formatting buffers: 128 units, so at most 127 characters of result.
constexpr int kFormatUnits = 128;

template <typename T>
struct CTimeTexts;
template <>
struct CTimeTexts<char> {
  static constexpr const char* kNull = "(null-time)";
  static constexpr const char* kBad1 = "(bad-time-1)";
  static constexpr const char* kBad2 = "(bad-time-2)";
  static constexpr const char* kLocalStamp = "%Y-%m-%d %H:%M:%S";
};
template <>
struct CTimeTexts<char16_t> {
  static constexpr const char16_t* kNull = u"(null-time)";
  static constexpr const char16_t* kBad1 = u"(bad-time-1)";
  static constexpr const char16_t* kBad2 = u"(bad-time-2)";
  static constexpr const char16_t* kLocalStamp = u"%Y-%m-%d %H:%M:%S";
};

struct tm* BreakDown(int64_t nTime, bool bLocal, struct tm* ptm) {
  if (!ptm) return nullptr;
  TAV::CStringT<char> sMsg;
  if (!QzIsTime64InRange(nTime, sMsg)) return nullptr;
  const time_t t = static_cast<time_t>(nTime);
  return bLocal ? localtime_r(&t, ptm) : gmtime_r(&t, ptm);
}

// False when the pattern yields nothing or more than the buffer takes.
bool FormatTm(const struct tm& tmv, const char* pszFormat, TAV::CStringT<char>& sOut) {
  char szBuf[kFormatUnits];
  const size_t n = strftime(szBuf, sizeof szBuf, pszFormat, &tmv);
  if (n == 0) return false;
  sOut = TAV::CStringT<char>(szBuf, static_cast<int>(n));
  return true;
}

bool FormatTm(const struct tm& tmv, const char16_t* pszFormat, TAV::CStringT<char16_t>& sOut) {
  char16_t szBuf[kFormatUnits];
  const unsigned long n = tav_wcsftime(szBuf, kFormatUnits, pszFormat, &tmv);
  if (n == 0) return false;
  sOut = TAV::CStringT<char16_t>(szBuf, static_cast<int>(n));
  return true;
}

template <typename T>
TAV::CStringT<T> FormatTime(int64_t nTime, const T* pszFormat, bool bLocal) {
  TAV::CStringT<T> sOut;
  struct tm tmv;
  if (pszFormat && BreakDown(nTime, bLocal, &tmv)) FormatTm(tmv, pszFormat, sOut);
  return sOut;
}

template <typename T>
TAV::CStringT<T> TimeToStrGeneral(CTime t, const T* pszFormat, bool bLocal) {
  using Texts = CTimeTexts<T>;
  if (t.IsNull()) return TAV::CStringT<T>(Texts::kNull);
  struct tm tmv;
  if (!BreakDown(t.GetTime(), bLocal, &tmv)) return TAV::CStringT<T>(Texts::kBad1);
  TAV::CStringT<T> sOut;
  if (!pszFormat || !FormatTm(tmv, pszFormat, sOut)) return TAV::CStringT<T>(Texts::kBad2);
  return sOut;
}

// One local calendar field, or `nBad` when the time does not break down.
int LocalField(int64_t nTime, int tm::*pField, int nAdd, int nBad) {
  struct tm tmv;
  if (!BreakDown(nTime, true, &tmv)) return nBad;
  return tmv.*pField + nAdd;
}

}  // namespace

CTime::CTime(bool bUtc, int nYear, int nMonth, int nDay, int nHour, int nMinute, int nSecond,
             int nDST) {
  // The year and month offsets must not overflow `int` on their way in.
  if (nYear < INT_MIN + 1900 || nMonth == INT_MIN) TAV::ThrowInvalidArgException();
  struct tm tmv = {};
  tmv.tm_sec = nSecond;
  tmv.tm_min = nMinute;
  tmv.tm_hour = nHour;
  tmv.tm_mday = nDay;
  tmv.tm_mon = nMonth - 1;
  tmv.tm_year = nYear - 1900;
  tmv.tm_isdst = nDST;
  // -1 is both the failure result and 1969-12-31 23:59:59 UTC; both raise.
  const time_t t = bUtc ? timegm(&tmv) : mktime(&tmv);
  if (t == static_cast<time_t>(-1)) TAV::ThrowInvalidArgException();
  m_time = static_cast<int64_t>(t);
}

bool QzIsTime64InRange(const int64_t& nTime, TAV::CStringT<char>& sMsg) {
  // 2106-02-07 00:00:00 UTC: the last time that breaks down into fields.
  static const int64_t nLast = CTime(true, 2106, 2, 7, 0, 0, 0, 0).GetTime();
  if (nTime == 0 || nTime <= nLast) return true;
  sMsg.Format("time is out of range [1980-2106]: %llx", static_cast<unsigned long long>(nTime));
  return false;
}

struct tm* CTime::GetLocalTm(struct tm* ptm) const {
  return BreakDown(m_time, true, ptm);
}
struct tm* CTime::GetGmtTm(struct tm* ptm) const {
  return BreakDown(m_time, false, ptm);
}

int CTime::GetLocalYear() const { return LocalField(m_time, &tm::tm_year, 1900, 0); }
int CTime::GetLocalMonth() const { return LocalField(m_time, &tm::tm_mon, 1, 0); }
int CTime::GetLocalDay() const { return LocalField(m_time, &tm::tm_mday, 0, 0); }
int CTime::GetLocalDayOfWeek() const { return LocalField(m_time, &tm::tm_wday, 0, -1); }
int CTime::GetLocalHour() const { return LocalField(m_time, &tm::tm_hour, 0, -1); }
int CTime::GetLocalMinute() const { return LocalField(m_time, &tm::tm_min, 0, -1); }
int CTime::GetLocalSecond() const { return LocalField(m_time, &tm::tm_sec, 0, -1); }

TAV::CStringT<char16_t> CTime::FormatLocal(const char16_t* pszFormat) const {
  return FormatTime(m_time, pszFormat, true);
}
TAV::CStringT<char16_t> CTime::FormatGmt(const char16_t* pszFormat) const {
  return FormatTime(m_time, pszFormat, false);
}
TAV::CStringT<char> CTime::FormatLocalA(const char* pszFormat) const {
  return FormatTime(m_time, pszFormat, true);
}
TAV::CStringT<char> CTime::FormatGmtA(const char* pszFormat) const {
  return FormatTime(m_time, pszFormat, false);
}

TAV::CStringT<char16_t> CTimeToStrGeneral(CTime t, const char16_t* pszFormat, bool bLocal) {
  return TimeToStrGeneral(t, pszFormat, bLocal);
}
TAV::CStringT<char> CTimeToStrGeneralA(CTime t, const char* pszFormat, bool bLocal) {
  return TimeToStrGeneral(t, pszFormat, bLocal);
}
TAV::CStringT<char16_t> CTimeToStrLocal(CTime t) {
  return CTimeToStrGeneral(t, CTimeTexts<char16_t>::kLocalStamp, true);
}
TAV::CStringT<char> CTimeToStrLocalA(CTime t) {
  return CTimeToStrGeneralA(t, CTimeTexts<char>::kLocalStamp, true);
}
TAV::CStringT<char16_t> CTimeToStrLocalFmtd(CTime t) {
  return t.IsNull() ? TAV::CStringT<char16_t>() : CTimeToStrLocal(t);
}
TAV::CStringT<char> CTimeToStrLocalFmtdA(CTime t) {
  return GfUnicodeToUtf8(CTimeToStrLocalFmtd(t));
}

bool TavIsTimeBad(CTime t) {
  struct tm tmv;
  return !t.GetLocalTm(&tmv) || tmv.tm_year + 1900 >= 2076;
}

CTime CTimeNextMonth(CTime t) {
  struct tm tmv;
  if (!t.GetLocalTm(&tmv)) return CTime();
  if (++tmv.tm_mon == 12) {
    tmv.tm_mon = 0;
    tmv.tm_year++;
  }
  // The system decides daylight saving for the new date: keeping the flag
  // of the old one would put the result an hour off the wall-clock time
  // whenever a change lies between the two.
  tmv.tm_isdst = -1;
  const time_t tNext = mktime(&tmv);
  if (tNext == static_cast<time_t>(-1)) return CTime();
  return CTime(static_cast<int64_t>(tNext));
}

void QzSleepMilliSec(int nMilliSec) {
  if (nMilliSec == 0) return;
  if (nMilliSec < 0) nMilliSec = 100;
  timespec ts{nMilliSec / 1000, static_cast<long>(nMilliSec % 1000) * 1000000L};
  while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
  }
}

void QzSleepSec(int nSec, bool bAllowLong) {
  if (nSec < 0) {
    TAV_SOFTASSERT(nSec >= 0);
    nSec = 1;
  } else if (nSec > 4 && !bAllowLong) {
    TAV_SOFTASSERT(nSec <= 4 || bAllowLong);
    nSec = 5;
  }
  // One second at a time beyond what milliseconds in an int can hold.
  for (; nSec > INT_MAX / 1000; --nSec) QzSleepMilliSec(1000);
  QzSleepMilliSec(nSec * 1000);
}

void QzSleepSecAlertable(int nSec) {
  if (nSec < 0) nSec = 1;
  for (; nSec > INT_MAX / 1000; --nSec) QzSleepMilliSec(1000);
  QzSleepMilliSec(nSec * 1000);
}

void TavSleepMillisecWithUI(int nMilliSec) { QzSleepMilliSec(nMilliSec < 0 ? 100 : nMilliSec); }
