// tav-unicode-clean.h: making user-supplied text plain before it is
// compared or used as a name: typographic quotes, dashes and exotic spaces
// become their ASCII counterparts and control characters become "-".
//
// Thread-safety: plain functions on the caller's strings.
#pragma once

#include "portable/core/tav-string.h"

// Trims white space at both ends, then maps each unit in place (the length
// after trimming does not change):
//  - units below U+0020 become "-";
//  - U+00AB, U+00BB, U+201C, U+201D, U+201E become the ASCII double quote;
//  - U+2018, U+2019, U+201A, U+2039, U+203A become the ASCII apostrophe;
//  - U+00AD, U+00B4, U+058A, U+05BE, U+1400, U+1806, U+2010 to U+2015,
//    U+207B, U+208B, U+2212, U+2E17, U+2E3A, U+2E3B, U+FE58, U+FE63 and
//    U+FF0D (hyphens, dashes, minus signs) become "-";
//  - U+00A0, U+2000 to U+200A and U+3000 become a space.
// Every other unit stays.
void QzNormalizeString(TAV::CStringT<char16_t>& str);
// The same on UTF-8 text: to UTF-16, `QzNormalizeString`, back to UTF-8.
void QzNormalizeStringA(TAV::CStringT<char>& str);
