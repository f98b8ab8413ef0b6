// tav-string-util-case.h: lower- and upper-casing of UTF-8 strings by the
// Unicode case tables, and comparison callbacks over pointers to UTF-16
// strings for sorting code.
//
// Case mapping of UTF-8 text never changes its byte length (every pair of
// the case tables has the same UTF-8 length on both sides), so strings are
// rewritten in place in one pass without decoding into UTF-16; a string
// with nothing to change is not touched (a shared buffer stays shared).
// Characters above U+FFFF, bytes that start no sequence and characters the
// tables do not list stay unchanged. Included by tav-string-util.h; built
// in tav-string-util-case.cpp.
//
// Thread-safety: no shared state.
#pragma once

#include "portable/core/tav-string.h"

void StrMakeLowerUtf8(TAV::CStringT<char>& str);
void StrMakeUpperUtf8(TAV::CStringT<char>& str);
TAV::CStringT<char> StrToLowerUtf8(const TAV::CStringT<char>& str);
TAV::CStringT<char> StrToUpperUtf8(const TAV::CStringT<char>& str);

// The string class's `WordCompare` and `WordCompareNoCase`.
int StrWordCompare(const TAV::CStringT<char16_t>& str1, const TAV::CStringT<char16_t>& str2);
int StrWordCompareNoCase(const TAV::CStringT<char16_t>& str1, const TAV::CStringT<char16_t>& str2);

// Comparison callbacks: below 0, 0 or above 0 as the first string sorts
// before, equal to or after the second. Null pointers are fatal assertions
// ("pstr1", "pstr2"). On this platform the collating and word orders are
// the ordinal order and their no-case forms the no-case order.
int GfCompareFunc_Strings(const TAV::CStringT<char16_t>* pstr1,
                          const TAV::CStringT<char16_t>* pstr2);
int GfCompareFunc_StringsNoCase(const TAV::CStringT<char16_t>* pstr1,
                                const TAV::CStringT<char16_t>* pstr2);
int GfCompareFunc_Collate(const TAV::CStringT<char16_t>* pstr1,
                          const TAV::CStringT<char16_t>* pstr2);
int GfCompareFunc_CollateNoCase(const TAV::CStringT<char16_t>* pstr1,
                                const TAV::CStringT<char16_t>* pstr2);
int GfCompareFunc_WordCompare(const TAV::CStringT<char16_t>* pstr1,
                              const TAV::CStringT<char16_t>* pstr2);
int GfCompareFunc_WordCompareNoCase(const TAV::CStringT<char16_t>* pstr1,
                                    const TAV::CStringT<char16_t>* pstr2);
