// tav-compat.h: small pieces that let code written against Windows-style
// interfaces run here (a wide string wrapper, a variant and its truth test,
// a local-time record), the local date helpers, a CRC-16 routine and a
// date-keyed string scrambler for short texts exchanged with a server.
// (`IUnknown` is in tav-ref-ptr.h, `GetSysErr` in tav-string-util.h.)
//
// Thread-safety: no shared state but the scrambler's secret word, set at
// start-up before other threads run.
#pragma once

#include <cstdint>
#include <ctime>

#include "portable/core/tav-string.h"

// A UTF-16 string; built from 8-bit text as UTF-8.
struct CComBSTR {
  CComBSTR() = default;
  explicit CComBSTR(const char* pszUtf8);
  TAV::CStringT<char16_t> m_str;
};

// A value, a text and the kind that tells which one is meaningful.
struct CComVariant {
  enum : int32_t { kEmpty = 0, kValue = 1, kText = 2 };
  int64_t m_nValue = 0;
  TAV::CStringT<char16_t> m_sText;
  int32_t m_nKind = kEmpty;
};

// False for null and kind 0; kind 1: the value is not 0; kind 2: the text
// is "true" or "t" ignoring case; other kinds false.
bool TavVariantIsTrue(const CComVariant* pVariant);

// The local-time record (the layout of the Windows structure).
struct SYSTEMTIME {
  uint16_t wYear;
  uint16_t wMonth;      // 1 to 12
  uint16_t wDayOfWeek;  // 0 = Sunday
  uint16_t wDay;
  uint16_t wHour;
  uint16_t wMinute;
  uint16_t wSecond;
  uint16_t wMilliseconds;
};

// Fills the record with the current local time (milliseconds included);
// a null pointer does nothing; the record stays zeroed when the time
// cannot be converted.
void GetLocalTime(SYSTEMTIME* pTime);

// The start of the given day (month 1 to 12) in the local time zone, on
// the Gregorian calendar; -1 when it cannot be represented.
time_t TavDateWithYearMonthDay(int nYear, int nMonth, int nDay);
// The local calendar fields of a time (year, month 0 to 11, day, hour,
// minute, second, day of the week and of the year, daylight saving); false
// when it cannot be converted.
bool TavDateComponents(time_t t, struct tm& tmOut);

// Continues a CRC-16/ARC (reflected polynomial 0xA001) over `nLength`
// bytes; the initial value and any final step are the caller's.
unsigned short crc16_update_block(const void* pData, int nLength, unsigned short nCrc);

// The scrambler: a tag of today's local date and a secret word, the MD5
// digest of the text and the text transformed under a key of the same
// date, in Base64. `dml_decode` accepts texts made from tomorrow back to
// five days ago and checks the digest. Errors: the digest's text (encode);
// "Decode: cannot decode received from server or string too short: ",
// "Decode: cannot find pattern", "Bad MD5 hash: ", "Bad MD5 hash2: ",
// "Bad compare CRC: " (decode). Both need the crypto hooks (MD5, Base64).
bool dml_encode(TAV::CStringT<char> sPlain, TAV::CStringT<char>& sEncoded,
                TAV::CStringT<char>& sErr);
bool dml_decode(const TAV::CStringT<char>& sEncoded, TAV::CStringT<char>& sPlain,
                TAV::CStringT<char>& sErr);
// The secret word of the scrambler, shared with the server that reads and
// writes these texts; the empty text restores the built-in default.
void TavSetDmlSecretWord(const TAV::CStringT<char>& sWord);
