// tav-time-parse.cpp: date texts into times and Internet dates both ways.
//
// The system's own date texts (dashed and compact dates, SQL date-times,
// log stamps) are trusted to be sane and normalised by the CTime
// construction. Internet dates come from outside: every field is read with
// a bounded width, checked against its calendar range, and the result must
// fit unsigned 32-bit seconds, so no text wraps into another time.
#include <cstdio>
#include <cstring>

#include "portable/core/tav-string-util.h"
#include "portable/sys/tav-time-convert.h"

using CStr = TAV::CStringT<char>;

namespace {

// Fixed English tables rather than strftime names, which follow the locale. Order matters: tm_wday
// (0 is Sunday) and tm_mon index them directly, and ReadRfc1123 turns a month's index plus 1 into
// its number.
const char* const kDayNames[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
const char* const kMonthNames[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// The flag -1 lets the C library decide on daylight saving. The constructor throws when mktime
// gives -1, so a caller can leave by exception instead of returning false.
CTime LocalTime(int nYear, int nMonth, int nDay, int nHour, int nMinute, int nSecond) {
  return CTime(false, nYear, nMonth, nDay, nHour, nMinute, nSecond, -1);
}

// Reads "Y-M-D", failing that "Y/M/D"; true when all three were read.
bool ScanDashedOrSlashed(const char* psz, int& nY, int& nM, int& nD) {
  // A failed first pattern may already have stored the year; the second overwrites it. The outputs
  // count only on true. Nine digits at most keep each number within an int.
  return std::sscanf(psz, "%9d-%9d-%9d", &nY, &nM, &nD) == 3 ||
         std::sscanf(psz, "%9d/%9d/%9d", &nY, &nM, &nD) == 3;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

bool TavParseDateYYYYMMDD(const CStr& sText, CTime& tOut) {
  tOut = CTime();
  const int nLen = sText.GetLength();
  int nY = 0, nM = 0, nD = 0;
  if (nLen < 8) return false;
  if (nLen <= 9) {
    // The widths split the run of digits: "20240115" gives 2024, 1 and 15. A ninth character is
    // not looked at.
    if (std::sscanf(sText.GetRawString(), "%4d%2d%2d", &nY, &nM, &nD) != 3) return false;
  } else if (!ScanDashedOrSlashed(sText.GetRawString(), nY, nM, nD)) {
    return false;
  }
  tOut = LocalTime(nY, nM, nD, 0, 0, 0);
  return true;
}

bool TavParseSQLDateTimeStr(const CStr& sText, CTime& tOut) {
  tOut = CTime();
  if (sText.IsEmpty()) return true;
  if (sText.GetLength() < 8) return false;
  const char* psz = sText.GetRawString();
  int n[6] = {0, 0, 0, 0, 0, 0};
  // On "20240115083000" this fails but leaves 202401150 in n[0]. The compact scan below must read
  // at least three numbers to succeed, so it replaces that leftover.
  if (ScanDashedOrSlashed(psz, n[0], n[1], n[2])) {
    const char* pTime = std::strpbrk(psz, " T");
    // Skips blanks and the "T" up to the first digit, stopping at the terminator. With no digit
    // left the scan stores nothing and the time stays 00:00:00.
    if (pTime) {
      while (*pTime && !IsDigit(*pTime)) pTime++;
      std::sscanf(pTime, "%9d:%9d:%9d", &n[3], &n[4], &n[5]);
    }
  } else if (std::sscanf(psz, "%4d%2d%2d%2d%2d%2d", &n[0], &n[1], &n[2], &n[3], &n[4], &n[5]) < 3) {
    return false;
  }
  // Tested before LocalTime, which would try to normalise year, month and day 0 instead of
  // refusing them. `tOut` is still the null time here.
  if (!(n[0] | n[1] | n[2] | n[3] | n[4] | n[5])) return false;  // the SQL zero date
  tOut = LocalTime(n[0], n[1], n[2], n[3], n[4], n[5]);
  return true;
}

bool TavParseLogDateTimeStr(const CStr& sText, CTime& tOut) {
  tOut = CTime();
  if (sText.IsEmpty()) return true;
  if (sText.GetLength() != 13) return false;
  int n[6] = {0, 0, 0, 0, 0, 0};
  // "240115-083000" gives 24, 1, 15, 8, 30, 0, hence 2024-01-15 08:30:00. Three numbers are
  // enough; time fields not read stay 0.
  if (std::sscanf(sText.GetRawString(), "%2d%2d%2d-%2d%2d%2d", &n[0], &n[1], &n[2], &n[3], &n[4],
                  &n[5]) < 3)
    return false;
  tOut = LocalTime(2000 + n[0], n[1], n[2], n[3], n[4], n[5]);
  return true;
}

namespace {

// The broken-down fields of an Internet date and its zone offset.
struct InetFields {
  int nYear = 0, nMonth = 0, nDay = 0, nHour = 0, nMinute = 0, nSecond = 0;
  int64_t nOffset = 0;  // seconds east of UTC
};

// The constant false lets a caller fail and return in one statement.
bool FailInet(const char* pszWhat, const CStr& sText, TavTermErr& err, CStr& sMsg) {
  err = kTavTErr_BadInetTime;
  sMsg = CStr(pszWhat) + sText;
  return false;
}

// "gmt", "utc", "+hhmm" or "-hhmm"; another zone is a soft assertion, UTC.
int64_t RfcZoneOffset(const char* pszZone) {
  if (!strcasecmp(pszZone, "gmt") || !strcasecmp(pszZone, "utc")) return 0;
  const bool bSign = pszZone[0] == '+' || pszZone[0] == '-';
  // The tests run left to right and stop at the terminator, so a short zone such as "+01" is not
  // read past its end. "-0530" gives 5 * 3600 + 30 * 60 = 19800, returned as -19800.
  if (bSign && IsDigit(pszZone[1]) && IsDigit(pszZone[2]) && IsDigit(pszZone[3]) &&
      IsDigit(pszZone[4]) && (pszZone[3] - '0') * 10 + (pszZone[4] - '0') < 60) {
    const int64_t nHours = (pszZone[1] - '0') * 10 + (pszZone[2] - '0');
    const int64_t nMinutes = (pszZone[3] - '0') * 10 + (pszZone[4] - '0');
    const int64_t nOffset = nHours * 3600 + nMinutes * 60;
    return pszZone[0] == '-' ? -nOffset : nOffset;
  }
  TavAssertFailedLine(__FILE__, __LINE__, 0, "FALSE", 0);
  return 0;
}

// 1 read, 0 not this form, -1 failed with the message set.
int ReadRfc1123(const CStr& sText, InetFields& f, TavTermErr& err, CStr& sMsg) {
  char szDay[4], szMonth[4], szZone[10];
  // Each text width is one less than its buffer, leaving room for the terminator. The day name is
  // read but not compared with the date.
  if (std::sscanf(sText.GetRawString(), "%3s, %2d %3s %4d %2d:%2d:%2d %9s", szDay, &f.nDay, szMonth,
                  &f.nYear, &f.nHour, &f.nMinute, &f.nSecond, szZone) != 8)
    return 0;
  for (int i = 0; i < 12; i++)
    if (!strcasecmp(szMonth, kMonthNames[i])) f.nMonth = i + 1;
  // Everything else matched, so this is an RFC date with a wrong month. Returning -1 keeps the
  // caller from trying ISO 8601 and replacing this more exact message.
  if (f.nMonth == 0) {
    FailInet("bad month in date: ", sText, err, sMsg);
    return -1;
  }
  f.nOffset = RfcZoneOffset(szZone);
  return 1;
}

// ".fff" skipped; then "+hh:mm" or "-hh:mm" is the offset, anything else 0.
bool ReadIsoRemainder(const char* pRest, InetFields& f) {
  if (*pRest == '.') {
    pRest++;
    while (IsDigit(*pRest)) pRest++;
  }
  if ((pRest[0] != '+' && pRest[0] != '-') || !IsDigit(pRest[1]) || !IsDigit(pRest[2]) ||
      pRest[3] != ':' || !IsDigit(pRest[4]) || !IsDigit(pRest[5]))
    return true;
  const int nHours = (pRest[1] - '0') * 10 + (pRest[2] - '0');
  const int nMinutes = (pRest[4] - '0') * 10 + (pRest[5] - '0');
  // Only a well-formed offset with impossible numbers, such as "+25:00", fails the whole text.
  if (nHours > 23 || nMinutes > 59) return false;
  f.nOffset = nHours * 3600 + nMinutes * 60;
  if (pRest[0] == '-') f.nOffset = -f.nOffset;
  return true;
}

bool ReadIso8601(const CStr& sText, InetFields& f) {
  // Starts empty because six conversions mean nothing followed the seconds; ReadIsoRemainder then
  // sees an empty text and leaves the offset 0.
  char szRest[16] = "";
  const int n = std::sscanf(sText.GetRawString(), "%4d-%2d-%2dT%2d:%2d:%2d%15s", &f.nYear,
                            &f.nMonth, &f.nDay, &f.nHour, &f.nMinute, &f.nSecond, szRest);
  if (n != 6 && n != 7) return false;
  return ReadIsoRemainder(szRest, f);
}

// The fields as UTC seconds, when each lies in its calendar range and the
// result fits unsigned 32 bits.
bool InetFieldsToSeconds(const InetFields& f, uint32_t& nOut) {
  // The month is checked first because TavGetDaysInMonth raises a soft assertion for a bad one.
  // 2023-02-29 is refused here; second 60 passes for leap seconds, and timegm carries it into the
  // next minute.
  if (f.nMonth < 1 || f.nMonth > 12 || f.nDay < 1 ||
      f.nDay > TavGetDaysInMonth(f.nYear, f.nMonth) || f.nHour < 0 || f.nHour > 23 ||
      f.nMinute < 0 || f.nMinute > 59 || f.nSecond < 0 || f.nSecond > 60)
    return false;
  struct tm tmv = {};
  tmv.tm_year = f.nYear - 1900;
  tmv.tm_mon = f.nMonth - 1;
  tmv.tm_mday = f.nDay;
  tmv.tm_hour = f.nHour;
  tmv.tm_min = f.nMinute;
  tmv.tm_sec = f.nSecond;
  // The fields are local to the zone, so an offset east of UTC is subtracted. The range is tested
  // afterwards, in 64 bits: 1969-12-31T23:30:00-01:00 is -1800 + 3600 = 1800 and passes, while
  // 1970-01-01T00:30:00+01:00 is -1800 and is refused.
  const int64_t nUtc = static_cast<int64_t>(timegm(&tmv)) - f.nOffset;
  if (nUtc < 0 || nUtc > 0xFFFFFFFFLL) return false;
  nOut = static_cast<uint32_t>(nUtc);
  return true;
}

}  // namespace

// Tries RFC 1123, then ISO 8601, on the same fields. An ISO text fails the first scan at the
// missing comma, before any number is stored, so the second starts from clean defaults. When
// neither form parses, `nOut` keeps its old value.
bool QzInetTimeToUnixTime(const CStr& sText, uint32_t& nOut, TavTermErr& err, CStr& sMsg) {
  InetFields f;
  const int nRfc = ReadRfc1123(sText, f, err, sMsg);
  if (nRfc < 0) return false;
  if (nRfc == 0 && !ReadIso8601(sText, f))
    return FailInet("cannot parse inet time: ", sText, err, sMsg);
  if (!InetFieldsToSeconds(f, nOut)) {
    nOut = 0;
    return FailInet("cannot convert inet time: ", sText, err, sMsg);
  }
  return true;
}

bool QzUnixTimeToInetTime(uint32_t nTime, CStr& sOut, CStr& sMsg) {
  struct tm tmv;
  // The CTime gate ends at 2106-02-07 00:00:00 UTC, which is 4294944000. Later 32-bit values fail
  // here although QzInetTimeToUnixTime can produce them.
  if (!CTime(static_cast<int64_t>(nTime)).GetGmtTm(&tmv)) {
    sMsg = "time out of range";
    return false;
  }
  if (tmv.tm_wday < 0 || tmv.tm_wday > 6) {
    sMsg = "DOW out of range";
    return false;
  }
  if (tmv.tm_mon < 0 || tmv.tm_mon > 11) {
    sMsg = "month out of range";
    return false;
  }
  char szBuf[36];
  std::snprintf(szBuf, sizeof szBuf, "%s, %02d %s %04d %02d:%02d:%02d GMT", kDayNames[tmv.tm_wday],
                tmv.tm_mday, kMonthNames[tmv.tm_mon], tmv.tm_year + 1900, tmv.tm_hour, tmv.tm_min,
                tmv.tm_sec);
  sOut = szBuf;
  return true;
}

bool QzUnixTimeToInetTime2(uint32_t nTime, CStr& sOut, CStr& sMsg) {
  struct tm tmv;
  if (!CTime(static_cast<int64_t>(nTime)).GetGmtTm(&tmv)) {
    sMsg = "time out of range";
    return false;
  }
  // The input has whole seconds, so the milliseconds are always zero. ReadIso8601 can read this
  // form back.
  sOut.Format("%04d-%02d-%02dT%02d:%02d:%02d.000Z", tmv.tm_year + 1900, tmv.tm_mon + 1, tmv.tm_mday,
              tmv.tm_hour, tmv.tm_min, tmv.tm_sec);
  return true;
}

bool QzFilterTimeFromString(const CStr& sText, CTime& tOut) {
  const int nLen = sText.GetLength();
  if (nLen <= 2) return false;
  const char cFirst = sText[0];
  if (cFirst == '+' || cFirst == '-') {
    // Set before the number is parsed, so a bad count or unit returns false with `tOut` already
    // changed. The date branch below writes it only on success.
    tOut = CTime::GetCurrentTime();
    int nCount = 0;
    TavTermErr err;
    CStr sErr;
    // Drops the sign and the unit: "-36h" leaves "36", and 36 * 3600 = 129600 seconds are then
    // subtracted.
    if (!QzParseInt32(sText.Mid(1, nLen - 2), "time filter", nCount, err, sErr)) return false;
    const char cUnit = sText[nLen - 1];
    const int64_t nUnit = cUnit == 'd' ? 86400 : cUnit == 'h' ? 3600 : cUnit == 'm' ? 60 : 0;
    if (nUnit == 0) return false;
    // `nUnit` is 64-bit, so "+30000d" gives 2592000000 without overflowing an int. A day is
    // exactly 86400 seconds, so the wall-clock hour can shift across a daylight-saving change.
    const CTimeSpan span(nUnit * nCount);
    tOut = cFirst == '+' ? tOut + span : tOut - span;
    return true;
  }
  int nY = 0, nM = 0, nD = 0;
  if (std::sscanf(sText.GetRawString(), "%9d/%9d/%9d", &nY, &nM, &nD) != 3) return false;
  // The day is not checked against its month: 2024/02/30 passes and LocalTime normalises it to
  // March 1.
  if (nY < 1970 || nY > 3000 || nM < 1 || nM > 12 || nD < 1 || nD > 31) return false;
  tOut = LocalTime(nY, nM, nD, 0, 0, 0);
  return true;
}

bool QzFilterTimeRangeFromString(const CStr& sText, CTime& tFrom, CTime& tTo, CStr& sMsg) {
  const int iComma = sText.Find(',');
  if (iComma < 0) {
    sMsg = CStr("no comma in time range: ") + sText;
    return false;
  }
  const CStr sFirst = sText.Left(iComma);
  const CStr sSecond = sText.Mid(iComma + 1);
  if (sSecond.Find(',') >= 0) {
    sMsg = CStr("more than one comma in time range: ") + sText;
    return false;
  }
  // Both comma tests come first, so those failures leave the outputs alone; a bad second half
  // returns false with `tFrom` already set. Each relative half reads the current time for itself,
  // so the two may differ slightly.
  if (!QzFilterTimeFromString(sFirst, tFrom)) {
    sMsg = CStr("first time bad in range: ") + sFirst;
    return false;
  }
  if (!QzFilterTimeFromString(sSecond, tTo)) {
    sMsg = CStr("second time bad in range: ") + sSecond;
    return false;
  }
  return true;
}
