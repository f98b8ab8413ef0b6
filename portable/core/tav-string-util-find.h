// tav-string-util-find.h: substring search from any start in either
// direction, with or without case, searches for characters in or not in a
// set, and replace-all built on the substring search.
//
// Indexes are character indexes (UTF-16 units or bytes); -1 means not
// found. Case folding: a UTF-16 unit folds with `WCharToLower`; 8-bit text
// folds the ASCII letters only, and every byte from 0x80 up compares exactly
// (in the pattern and the text alike). A character set is a NUL-terminated
// array; a null or empty set matches nothing. Included by
// tav-string-util.h; built in tav-string-util-find.cpp.
//
// Thread-safety: no shared state.
#pragma once

#include "portable/core/tav-string.h"

// The index of `pszPattern` in `str`, trying positions from `iStart` on
// (forward) or down from it (`bBackward`; a start beyond n - m, n and m the
// lengths of text and pattern, starts at n - m); -1 when a position leaves
// 0 to n - m first. Without `bCaseSensitive` both sides are folded. An
// empty pattern matches at the start when that lies in 0 to n. A null
// pattern counts as empty.
int GfFindSubString(const TAV::CStringT<char16_t>& str, const char16_t* pszPattern, int iStart,
                    signed char bCaseSensitive, signed char bBackward);
int GfFindSubStringA(const TAV::CStringT<char>& str, const char* pszPattern, int iStart,
                     bool bCaseSensitive, bool bBackward);

// The first position from `iStart` (forward, or backward with a start
// beyond n - 1 pulled back to n - 1) whose folded unit equals the folded
// `ch`; -1 when none.
int GfFindNoCase(const TAV::CStringT<char16_t>& str, char16_t ch, int iStart,
                 signed char bBackward);
// `GfFindSubString` without case.
int GfFindNoCase(const TAV::CStringT<char16_t>& str, const char16_t* pszPattern, int iStart,
                 signed char bBackward);
// `GfFindSubStringA` without case.
int GfFindNoCaseA(const TAV::CStringT<char>& str, const char* pszPattern, int iStart,
                  signed char bBackward);

// The first position from `iStart`, forward or backward, whose unit is one
// of (`GfFindOneOf`) or none of (`GfFindNotOneOf`) the units of `pszSet`,
// compared exactly; -1 when the walk ends first, for a null or empty set,
// and for a start outside the text (below 0, or at or beyond its length).
// `StrFindNotOneOf` (tav-string-util.h) is the 8-bit form of the second.
int GfFindOneOf(const TAV::CStringT<char16_t>& str, const char16_t* pszSet, int iStart,
                bool bBackward);
int GfFindNotOneOf(const TAV::CStringT<char16_t>& str, const char16_t* pszSet, int iStart,
                   bool bBackward);

// Replaces every `pszFrom` found by the substring search from `iStart`, in
// the given case and direction, by `pszTo` (null counts as empty). A
// forward replace goes on after the inserted text and never looks at it
// again; a backward one goes on at the found position - 1, so it may match
// text that overlaps the inserted text on its left. Returns 0 when nothing
// was replaced and a positive value otherwise. An empty or null `pszFrom`
// replaces nothing.
int GfReplaceStr(TAV::CStringT<char16_t>& str, const char16_t* pszFrom, const char16_t* pszTo,
                 int iStart, bool bCaseSensitive, bool bBackward);
int GfReplaceStrA(TAV::CStringT<char>& str, const char* pszFrom, const char* pszTo, int iStart,
                  bool bCaseSensitive, bool bBackward);
