// tav-time-convert.h: date parsing and conversions between time bases.
//
// Texts into `CTime` values and back: the dates of the system's own files
// (compact and dashed dates, SQL-style date-times, the log stamp), Internet
// dates (RFC 1123 as in HTTP headers, ISO 8601 as in JSON and XML replies)
// read into and written from unsigned 32-bit Unix seconds, time filters
// (relative to now or a date) and ranges of two of them, Windows FILETIME
// values with the daylight-saving adjustment of FAT volumes, and calendar
// arithmetic (day and month starts, days in a month, calendar days
// between two times).
//
// Unsigned 32-bit Unix seconds are the time of the file records and of
// several protocols; 0 stands for no time there. "Local midnight" below is
// a `CTime` built from local calendar fields at 00:00:00 with the
// daylight-saving flag -1; out-of-range fields are normalised by that
// construction (2024-02-30 is 2024-03-01), and fields it cannot convert at
// all raise `TAV::CTavInvalidArgException` out of the parser.
//
// Thread-safety: every function is re-entrant (localtime_r, gmtime_r,
// timegm and mktime on caller-owned structures).
#pragma once

#include <cstdint>

#include "portable/core/tav-base.h"
#include "portable/core/tav-string.h"
#include "portable/sys/tav-time.h"

// The error kind of an Internet date that does not parse or convert.
constexpr TavErrType kTavTErr_BadInetTime = static_cast<TavErrType>(9);

// --- Dates of the system's own files ---------------------------------------
// Each parser first sets `tOut` to the null time. Numbers of more than nine
// digits are not read.

// 8 or 9 characters: the compact form, four digits of year, two of month,
// two of day ("20240115"); 10 or more: "Y-M-D", failing that "Y/M/D". All
// three numbers must be read. Local midnight of the date. False for a
// shorter text, the empty text included.
bool TavParseDateYYYYMMDD(const TAV::CStringT<char>& sText, CTime& tOut);
// "Y-M-D" or "Y/M/D" optionally followed, after the first blank or "T", by
// "H:M:S" (numbers not read stay 0); otherwise the compact form of fourteen
// digits "YYYYMMDDhhmmss", of which at least the date must be read. Local
// time. True with the null time for the empty text; false for texts of
// fewer than 8 characters and for the SQL zero date (all six numbers 0).
bool TavParseSQLDateTimeStr(const TAV::CStringT<char>& sText, CTime& tOut);
// The log stamp "yymmdd-hhmmss", exactly 13 characters, the year 2000 plus
// the two digits; local time. True with the null time for the empty text.
bool TavParseLogDateTimeStr(const TAV::CStringT<char>& sText, CTime& tOut);

// --- Windows FILETIME ---------------------------------------------------------
// 100-nanosecond intervals since 1601-01-01 00:00:00 UTC, low half first;
// 0 means no time.
struct FILETIME {
  uint32_t dwLowDateTime;
  uint32_t dwHighDateTime;
};

// Intervals from 1601 to 1970, and per second.
constexpr uint64_t kFileTimeEpochOffset = 116444736000000000ULL;
constexpr uint64_t kFileTimeUnitsPerSecond = 10000000ULL;

// Only the low 32 bits of `nUnixTime` are used, as unsigned seconds; 0
// gives 0.
FILETIME UnixTimeToFileTime(int64_t nUnixTime);
// 0 gives 0; with `bFatAdj` the seconds first go through
// UnixTimeForWriteFatAdj.
FILETIME UnixTimeToFileTimeAdj(uint32_t nUnixTime, bool bFatAdj);
// 0 for a zero FILETIME, one before 1970 and seconds of 4294967295 or more.
uint32_t FileTimeToUnixTime(const FILETIME& ft);
// False with 0 for a zero FILETIME, one before 1970 and seconds above
// 4294967295; otherwise true.
bool FileTimeToUnixTime(const FILETIME& ft, uint32_t& nOut);
// As the two-argument form (0 on failure); with `bFatAdj` the result goes
// through UnixTimeForReadFatAdj.
uint32_t FileTimeToUnixTimeAdj(const FILETIME& ft, bool bFatAdj);
// FAT volumes keep local wall-clock times: these shift `t` by an hour
// according to whether daylight-saving time is in force now and at `t`.
// Writing: -3600 when now is summer time, then +3600 when the result is.
// Reading: the signs exchanged. A time that does not break down is a soft
// assertion and returned as it stands.
uint32_t UnixTimeForWriteFatAdj(uint32_t t);
uint32_t UnixTimeForReadFatAdj(uint32_t t);

// True for 0 and any time up to 2037-12-31 00:00:00 UTC; otherwise false
// with `sMsg` "time is out of range [1980-2037]: " and the local stamp.
bool QzIsTime32InRange(uint32_t nTime, TAV::CStringT<char>& sMsg);

// --- Internet dates -------------------------------------------------------------
// Reads "Sun, 06 Nov 1994 08:49:37 GMT" (zone "GMT", "UTC" or a numeric
// offset "+hhmm"; another zone is a soft assertion and taken as UTC) or
// "1994-11-06T08:49:37[.fff][Z|+hh:mm]" into Unix seconds. Fields out of
// their calendar ranges (day 1-31, hour 0-23, minute 0-59, second 0-60) and
// times outside the unsigned 32-bit range are refused, never wrapped. On
// failure: false, `err` kTavTErr_BadInetTime and `sMsg` "bad month in date:
// ", "cannot parse inet time: " or "cannot convert inet time: " followed by
// the text (`nOut` 0 for the last).
bool QzInetTimeToUnixTime(const TAV::CStringT<char>& sText, uint32_t& nOut, TavTermErr& err,
                          TAV::CStringT<char>& sMsg);
// "Sun, 06 Nov 1994 08:49:37 GMT"; false with "time out of range" when the
// time does not break down in UTC.
bool QzUnixTimeToInetTime(uint32_t nTime, TAV::CStringT<char>& sOut, TAV::CStringT<char>& sMsg);
// "1994-11-06T08:49:37.000Z"; false with "time out of range" as above.
bool QzUnixTimeToInetTime2(uint32_t nTime, TAV::CStringT<char>& sOut, TAV::CStringT<char>& sMsg);

// --- Time filters -------------------------------------------------------------
// "+Nd", "-Nh", "+Nm": now moved by N days, hours or minutes (on a bad
// number or unit: false, `tOut` now); "Y/M/D" with the year 1970-3000,
// month 1-12, day 1-31: local midnight. Texts of 2 characters or fewer and
// other texts: false, `tOut` unchanged.
bool QzFilterTimeFromString(const TAV::CStringT<char>& sText, CTime& tOut);
// "first,second", each a filter above; false with "no comma in time range:
// ", "more than one comma in time range: ", "first time bad in range: " or
// "second time bad in range: " and the text (or the failing part). The
// order of the two is not tested; blanks are not removed.
bool QzFilterTimeRangeFromString(const TAV::CStringT<char>& sText, CTime& tFrom, CTime& tTo,
                                 TAV::CStringT<char>& sMsg);

// --- Calendar -------------------------------------------------------------------
// Local midnight of the time's local day, or of the first of its month; the
// null time when the time does not break down.
CTime TavGetLocalDayStartTime(CTime t);
CTime TavGetLocalMonthStartTime(CTime t);
// 28 to 31 by the Gregorian calendar; another month is a soft assertion
// and gives 0.
int TavGetDaysInMonth(int nYear, int nMonth);
// Calendar days from the second time's local date to the first's, counted
// in standard time so that a daylight-saving change does not move it.
int32_t TavGetTimeIntervalInCalendarDays(CTime tFirst, CTime tSecond);
// The current time minus the current local calendar fields rebuilt as
// local time: 0, or 3600 either way in the repeated hour at the end of
// summer time. False when now does not break down.
bool QzGetUtcMinusLocalDiff(int& nDiff);
