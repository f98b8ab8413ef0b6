// tav-ctype.h: the system's own character classes and case mapping.
//
// 8-bit characters are classified and case-mapped as ASCII only: every byte
// from 0x80 up is left alone and belongs to no class, so UTF-8 sequences
// pass through untouched. 16-bit (UTF-16) units are classified and mapped
// by the constant tables below, never by the platform's locale, so the
// results are the same on every machine and in every process.
//
// The case tables pair upper-case and lower-case units one to one: a unit
// whose mapping would not come back to it (titlecase letters, U+00B5,
// U+0131, U+017F, U+2126, U+212A, U+212B) maps to itself, there are no
// one-to-many mappings (U+00DF stays as it is), and both units of a pair
// have the same UTF-8 length. Surrogates and units outside the tables are
// returned unchanged.
//
// Thread-safety: every function is reentrant; the tables are constant.
#pragma once

#include <cstddef>
#include <cstdint>

// ---------------------------------------------------------------------------
// 8-bit, ASCII only

// 'A' to 'Z' become 'a' to 'z'; every other byte is returned unchanged.
constexpr char CharToLower(char ch) { return (ch >= 'A' && ch <= 'Z') ? char(ch + 32) : ch; }
// 'a' to 'z' become 'A' to 'Z'; every other byte is returned unchanged.
constexpr char CharToUpper(char ch) { return (ch >= 'a' && ch <= 'z') ? char(ch - 32) : ch; }
// True for tab, line feed, vertical tab, form feed, carriage return (0x09 to
// 0x0D) and blank (0x20).
constexpr bool IsCharSpace(char ch) { return (ch >= 0x09 && ch <= 0x0D) || ch == 0x20; }
// True for the digits '0' to '9'.
constexpr bool _isdigit(char ch) { return ch >= '0' && ch <= '9'; }
// The value of one hexadecimal digit of either case (any width of unit),
// or -1 for any other unit.
constexpr int TavHexDigitValue(unsigned int ch) {
  if (ch >= '0' && ch <= '9') return static_cast<int>(ch - '0');
  if (ch >= 'a' && ch <= 'f') return static_cast<int>(ch - 'a') + 10;
  if (ch >= 'A' && ch <= 'F') return static_cast<int>(ch - 'A') + 10;
  return -1;
}

// Lower-cases 'A' to 'Z' of `psz` in place, up to its terminator. Returns
// `psz`.
char* _strlwr(char* psz);

// Compares two 8-bit strings byte by byte after `CharToLower`: at the first
// pair that differs, returns the difference of the two lower-cased bytes as
// unsigned values (0 to 255); 0 when both end together.
int tav_stricmp(const char* psz1, const char* psz2);
// As `tav_stricmp` over at most `nCount` bytes, stopping after equal
// terminators; 0 when `nCount` is 0.
int tav_strnicmp(const char* psz1, const char* psz2, unsigned long nCount);

// ---------------------------------------------------------------------------
// 16-bit

// The lower-case partner of an upper-case unit; every other unit unchanged.
char16_t WCharToLower(char16_t ch);
// The upper-case partner of a lower-case unit; every other unit unchanged.
char16_t WCharToUpper(char16_t ch);

// Membership in the white-space, numeric, letter, and letter-or-digit tables.
bool IsWCharSpace(char16_t ch);
bool IsWCharNumeric(char16_t ch);
bool IsWCharAlpha(char16_t ch);
bool IsWCharAlphaNumeric(char16_t ch);
// `IsWCharNumeric` under another name.
bool _iswdigit(char16_t ch);

// Full-width forms to their plain forms: U+FF01 to U+FF5E become U+0021 to
// U+007E; U+FE5F becomes '#', U+FE60 '&', U+FE6B '@', and U+2564 becomes
// U+3012. Every other unit is returned unchanged.
char16_t WCharToNormalWidth(char16_t ch);

// Compares `WCharToLower` of each pair of units with `tav_cmpchr` and returns
// the first non-zero result; 0 when both end together.
int tav_wcsicmp(const char16_t* psz1, const char16_t* psz2);
// As `tav_wcsicmp` over at most `nCount` units, stopping after equal
// terminators; 0 when `nCount` is 0.
int tav_wcsnicmp(const char16_t* psz1, const char16_t* psz2, unsigned long nCount);
// `tav_wcsicmp` under other names: no collation and no word rules.
int tav_wcsicoll(const char16_t* psz1, const char16_t* psz2);
int tav_wcsiwordcmp(const char16_t* psz1, const char16_t* psz2);

// Equality ignoring case. Two units match when they are equal, or when the
// second is not 0 and equals the first's lower-case form (if `WCharToLower`
// changes the first) or else its upper-case form. True when both strings
// end together with every pair matching.
bool tav_wcsi_eq(const char16_t* psz1, const char16_t* psz2);
// As `tav_wcsi_eq` over at most `nCount` units: true when the count runs out
// or after equal terminators.
bool tav_wcsni_eq(const char16_t* psz1, const char16_t* psz2, unsigned long nCount);

// ---------------------------------------------------------------------------
// The tables behind the 16-bit functions, exposed read-only so that their
// invariants can be checked. Each is sorted by its first column with no
// overlaps, and every range is inclusive.

// One row of a case table: every unit from `wFirst` to `wLast` maps to
// itself plus `nDelta`.
struct TavCaseInterval {
  int16_t nDelta;
  uint16_t wFirst;
  uint16_t wLast;
};

// One row of a class table: the units from `wFirst` to `wLast`.
struct TavCharInterval {
  uint16_t wFirst;
  uint16_t wLast;
};

// The upper-case units with the delta to their lower-case partners, and the
// exact inverse: the lower-case units with the delta back. Where the pairs
// of a run alternate (upper, lower, upper, ...) every unit is a row of its
// own.
inline constexpr size_t kTavCaseIntervalRows = 360;
extern const TavCaseInterval s_aUnicodeUpperCharsIntervals[kTavCaseIntervalRows];
extern const TavCaseInterval s_aUnicodeLowerCharsIntervals[kTavCaseIntervalRows];

extern const TavCharInterval s_aWCharSpaceIntervals[6];
extern const TavCharInterval s_aIsWCharNumericIntervals[28];
extern const TavCharInterval s_aIsWCharAlphas[185];
// The union of the letter and numeric tables, touching or overlapping ranges
// merged into one row.
extern const TavCharInterval s_aIsWCharAlphaNumerics[206];
