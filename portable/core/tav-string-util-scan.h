// tav-string-util-scan.h: small text scanners and transforms: decimal and
// hex numbers and identifiers read out of text, UTF-16 text measured and
// cut by its UTF-8 size, capitals, shortened display names, line breaks,
// C-style unescaping, character counts, a sorted table search and a list
// joined for messages.
//
// "Digit" means the ASCII digits; "hex digit" 0 to 9, a to f and A to F.
// The number scanners do not detect overflow: values wrap modulo 2^32.
// Included by tav-string-util.h; built in tav-string-util-scan.cpp.
//
// Thread-safety: no shared state.
#pragma once

#include "portable/core/tav-list.h"
#include "portable/core/tav-string.h"

// Reads digits from `psz`, at most `nCount` of them (negative: no limit),
// into `nValue` (starting from 0); `*ppEnd` (when given) receives the
// position after the last digit. True when at least one digit was read.
bool GetDecNumber(const char16_t* psz, int nCount, unsigned int& nValue, const char16_t** ppEnd);
bool GetDecNumberA(const char* psz, int nCount, unsigned int& nValue, const char** ppEnd);
// The same with hex digits.
bool GetHexNumber(const char* psz, int nCount, unsigned int& nValue, const char** ppEnd);
// The same from index `iStart` of `str` (its terminator ends the scan);
// `*piEnd` (when given) receives the index after the last digit.
bool GetHexNumber(const TAV::CStringT<char>& str, int iStart, int nCount, unsigned int& nValue,
                  int* piEnd);
// True when the first `n` bytes are hex digits (n of 0 or less: true).
bool IsHexNumber(const char* psz, int n);
// True for 36 characters: hex groups of 8, 4, 4, 4 and 12 joined by "-".
bool StrIsUUID(const TAV::CStringT<char>& str);
// True for a to z, A to Z, 0 to 9, "-" and ".".
bool IsCharForDomain(char16_t ch);
// True when every byte passes `IsCharForDomain` (the empty string too).
bool IsGoodServerName(const TAV::CStringT<char>& str);
// How many bytes equal `ch`; how many are ASCII letters.
int TavCountChars(const TAV::CStringT<char>& str, char ch);
int TavCountAlphaChars(const TAV::CStringT<char>& str);

// The number of leading units of `str` whose UTF-8 form fits in
// `nMaxBytes` bytes; a surrogate pair is never cut, and an unpaired
// surrogate ends the count.
int StrGetLengthForUtf8(const TAV::CStringT<char16_t>& str, unsigned int nMaxBytes);
// Cuts `str` to `StrGetLengthForUtf8` units; true when it was cut.
bool StrTruncateByUtf8Length(TAV::CStringT<char16_t>& str, unsigned int nMaxBytes);
// Removes UTF-8 byte-order marks (EF BB BF) from the start, as many as
// there are; true when at least one was removed.
bool StrTrimLeftBOMUtf8(TAV::CStringT<char>& str);
// Upper-cases the first unit; false for an empty string or when the unit
// has no other case.
bool StrCapitalizeFirstChar(TAV::CStringT<char16_t>& str);
// Upper-cases the first character of UTF-8 text (the byte length may
// change); characters above U+FFFF and bytes that start no sequence stay.
void StrCapitalizeFirstCharUtf8(TAV::CStringT<char>& str);

// A name longer than `nMax` (below 3 counts as 5) becomes its first
// `nMax - 2` units and "..."; then, when `bDoubleAmpersand`, every "&"
// becomes "&&" (so that a menu or button title shows it).
TAV::CStringT<char16_t> GfShorterDisplayName(const TAV::CStringT<char16_t>& sName,
                                             signed char bDoubleAmpersand, int nMax);
// Undoes C-style escapes in place: \b \n \r \t give their control
// characters, a backslash before any other byte gives that byte. A lone
// trailing backslash stays when nothing else was escaped, and is dropped
// otherwise.
void TavUnescapeCppStyle(TAV::CStringT<char>& str);
// Every LF not preceded by CR becomes CR LF.
void TavConvertLineBreaksToWin(TAV::CStringT<char16_t>& str);
void TavConvertLineBreaksToWinA(TAV::CStringT<char>& str);
// Every CR LF becomes LF; lone CRs stay.
void TavConvertLineBreaksToUnix(TAV::CStringT<char16_t>& str);
void TavConvertLineBreaksToUnixA(TAV::CStringT<char>& str);

// Bisection search of `sKey` in `apsz`, `nCount` texts sorted ascending:
// the index of the text equal to it, else -1 (`bNotFoundAsMinusOne`) or
// the index where it would be inserted.
int FindInSortedArray(const char* const* apsz, unsigned long nCount, TAV::CStringT<char> sKey,
                      bool bNotFoundAsMinusOne);
// The elements from the head, each followed by `sSep`; after the
// (`nMax` + 1)-th element `sEllipsis` is appended and the walk stops.
TAV::CStringT<char> TavStringListToString(const TAV::CTavList<TAV::CStringT<char>>& list,
                                          const TAV::CStringT<char>& sSep, unsigned long nMax,
                                          const TAV::CStringT<char>& sEllipsis);
