// tav-string-util-match.h: the orders that lists of files and names use
// (file2 before file10) and the wildcard matching of file names and paths
// for filters, exclusion lists and path rules.
//
// `TavStrCompareNaturalW` is the system's own natural order; `StrCmpLogicalW`
// is the platform's numeric, case-blind order (ICU's root collation with
// numeric ordering, case ignored, accents kept). `tav_fnmatch` follows
// POSIX fnmatch with the BSD flag extensions; the path-pattern functions
// build folder semantics on it. Included by tav-string-util.h; built in
// tav-string-util-match.cpp.
//
// Thread-safety: no shared state (the collator is one per thread).
#pragma once

#include "portable/core/tav-string.h"

// Natural order of two NUL-terminated texts: white space skipped, digit
// runs compared as numbers (runs with a leading zero digit by digit, like
// fractions), "_" and "~" before every character from "0" up, letters
// without case but the upper-case form first: -1, 0 or 1.
int TavStrCompareNaturalW(const char16_t* psz1, const char16_t* psz2);
// The digit runs at `p1` and `p2`: by digit (Left, for a leading zero) or
// as whole numbers (Right): -1, 0 or 1.
int TavStrCompareNaturalLeftW(const char16_t* p1, const char16_t* p2);
int TavStrCompareNaturalRightW(const char16_t* p1, const char16_t* p2);
// Letters without case, digit runs by numeric value: below 0, 0 or above 0.
int StrCmpLogicalW(const TAV::CStringT<char16_t>& str1, const TAV::CStringT<char16_t>& str2);

// `tav_fnmatch` flags.
enum : int {
  TAV_FNM_NOESCAPE = 1,      // a backslash is an ordinary character
  TAV_FNM_PATHNAME = 2,      // "*", "?" and "[...]" never match "/"
  TAV_FNM_PERIOD = 4,        // a leading "." only matches a literal "."
  TAV_FNM_LEADING_DIR = 8,   // a match of a leading part followed by "/"
  TAV_FNM_CASEFOLD = 16,     // ASCII letters without case
  TAV_FNM_PREFIX_DIRS = 32,  // the text may end where the pattern is at "/"
};

// 0 when `pszText` matches `pszPattern` under `nFlags`, else 1.
int tav_fnmatch(const char* pszPattern, const char* pszText, int nFlags);
// The bracket expression after "[" at `pszPattern` against the byte `ch`:
// the position after its "]" when it accepts the byte, else null.
const char* rangematch(const char* pszPattern, char ch, int nFlags);
// `tav_fnmatch` with TAV_FNM_CASEFOLD.
bool QzPathMatchPattern(const TAV::CStringT<char>& sPath, const TAV::CStringT<char>& sPattern);
bool QzPathMatchPatt(const char* pszPath, const char* pszPattern);
// A pattern without "*", "?", "[" or "]" names a folder: the folder itself
// and everything inside it match (ASCII case ignored; the empty pattern
// matches every path). A pattern with wildcards (a trailing "/*" or "/"
// removed) matches what `QzPathMatchPattern` accepts, and everything below
// a matching folder. "*" matches "/" too.
bool QzMatchPathToPattern(const TAV::CStringT<char>& sPath, TAV::CStringT<char> sPattern);
