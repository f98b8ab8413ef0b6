// tav-string-util-display.h: the texts in which numbers are shown to people
// and written to logs, web pages and JSON: counts grouped by three digits
// with the locale's separators, byte counts with 1024-based or 1000-based
// units, counts shortened with "K" and "M", the reverse parse of "K"/"M"
// size texts and ranges, and the plain decimal conversions.
//
// Separators: `g_sThouSep` and `g_sDecSep` start empty and are filled once,
// at start-up, by `QzGetDecimalDigitsLen` from the locale of the
// environment (LC_ALL, LC_NUMERIC, LANG); until then grouping uses "," and
// the decimal mark stays ".". Nothing else keeps state. Included by
// tav-string-util.h; built in tav-string-util-display.cpp.
//
// Thread-safety: the separators are written once during start-up and only
// read afterwards (no lock); everything else works on its arguments.
#pragma once

#include "portable/core/tav-string.h"

extern TAV::CStringT<char16_t> g_sThouSep;
extern TAV::CStringT<char16_t> g_sDecSep;

// Reads the grouping separator and the decimal mark of the environment's
// locale into `g_sThouSep` and `g_sDecSep` (through a locale object of its
// own; the process's locale is not changed). A locale that cannot be made
// leaves both as they are.
void QzGetDecimalDigitsLen();

// Groups a number text ("-"?, digits, optionally "." and fraction digits):
// the separator before every group of three integer digits counted from the
// point (never after the minus sign), and the point replaced by `g_sDecSep`
// when that is set and not ".". Other texts are grouped by the same rule.
TAV::CStringT<char16_t> CountStringToThou3W(TAV::CStringT<char16_t> sNumber);
TAV::CStringT<char> CountStringToThou3A(TAV::CStringT<char> sNumber);
TAV::CStringT<char16_t> Count64ToStringThou3(long long nValue);
TAV::CStringT<char16_t> Count32ToStringThou3(unsigned int nValue);
TAV::CStringT<char> Count32ToStringThou3A(unsigned int nValue);
// "%.2f" grouped.
TAV::CStringT<char16_t> CountFloatToStringThou3(float fValue);
TAV::CStringT<char> CountFloatToStringThou3A(float fValue);
// The decimal text of `nValue` with "," before every group of three digits
// counted from the right, never after the minus sign ("-123,456"). The same
// in every locale.
TAV::CStringT<char> Count64ToStringThou3A(long long nValue);

// Byte counts: "%.2f" grouped, then " KB", " MB" or " GB" (none below the
// first unit). KMG2 divides by 1024, 1024^2, 1024^3 (negative values get no
// unit); KMG10 by 1000, 10^6, 10^9 chosen by the magnitude, "-" in front of
// negative values. `QzFormatByteSize` is `Count64ToStringKMG10`.
TAV::CStringT<char16_t> Count64ToStringKMG2(long long nBytes);
TAV::CStringT<char16_t> Count64ToStringKMG10(long long nBytes);
TAV::CStringT<char> Count64ToStringKMG10A(long long nBytes);
TAV::CStringT<char16_t> QzFormatByteSize(long long nBytes);
// Short forms: below 10,000 the grouped number; below 10,000,000 the
// thousands and "K"; else the millions and "M" (integer division).
TAV::CStringT<char16_t> Count64ToStringKM(long long nCount);
TAV::CStringT<char16_t> Count32ToStringKM(unsigned int nCount);

// The failure mark of `StringKMtoCount64`.
inline constexpr long long kTavKMFailure = 9223372036854775807LL;
// Parses digits with an optional last "K"/"k" (times 1024) or "M"/"m"
// (times 1048576); the empty text gives 0. Any other character, a unit
// before the last position, or a value beyond the signed 64-bit range
// gives `kTavKMFailure`.
long long StringKMtoCount64(const TAV::CStringT<char>& sText);
// Parses "first,second" with `StringKMtoCount64` (no trimming): true, or
// false with "no comma in size range: <text>", "more than one comma in
// size range: <text>", "first size bad in range: <first>" or "second size
// bad in range: <second>".
bool StringToCountRange64(const TAV::CStringT<char>& sText, long long& nFirst, long long& nSecond,
                          TAV::CStringT<char>& sErr);

// Plain decimal text: no grouping, no padding, "-" before negative values.
TAV::CStringT<char16_t> TavIntToString(int nValue);
TAV::CStringT<char16_t> TavLongToString(long nValue);
TAV::CStringT<char> TavLongToStringA(long nValue);
TAV::CStringT<char16_t> TavInt64ToString(long long nValue);
TAV::CStringT<char> TavInt64ToStringA(long long nValue);
TAV::CStringT<char16_t> TavULongToString(unsigned int nValue);
TAV::CStringT<char> TavULongToStringA(unsigned int nValue);
TAV::CStringT<char16_t> TavUInt64ToString(unsigned long long nValue);
TAV::CStringT<char> TavUInt64ToStringA(unsigned long long nValue);
// "0x" and lower-case hex digits without leading zeros ("0x0" for 0).
TAV::CStringT<char> TavUInt64ToHexA(unsigned long long nValue);
// `dValue` as "%#.16g" with at most `nMaxFraction` fraction digits kept,
// trailing zeros removed and at least one fraction digit ("1.0",
// "1.0e+20", "0.66" for 2/3 with 2).
TAV::CStringT<char16_t> TavFloatToString(double dValue, unsigned int nMaxFraction);
