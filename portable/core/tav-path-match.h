// tav-path-match.h: the wildcard test of file names (`QzPathMatchPattern`).
//
// Thread-safety: a plain function.
#pragma once

#include "portable/core/tav-string.h"

// True when `sName` matches `sPattern` as a whole: "*" matches any run of
// characters (a "/" and a leading "." included), "?" any one character,
// "[...]" one character of the set ("[!...]" or "[^...]" one not in it,
// ranges with "-"); a backslash takes the next character literally. ASCII
// letters match whatever their case.
bool QzPathMatchPattern(const TAV::CStringT<char>& sName, const TAV::CStringT<char>& sPattern);
