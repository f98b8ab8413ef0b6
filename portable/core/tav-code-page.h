// tav-code-page.h: text in a numbered code page to UTF-16 and back.
//
// Code page 0 (the "ANSI" code page of this system) and 65001 are UTF-8.
// Other numbers are converted from with glibc's iconv under the name
// "CP<number>" (CP1252, CP437, ...); converting into them is not
// supported.
//
// Thread-safety: plain functions.
#pragma once

#include "portable/core/tav-string.h"

// Decodes `nLength` bytes at `p`. Failures (false): the UTF-8 decoder's
// message; "Unknown or unsupported ANSI code page: %d"; the system's text
// when iconv fails (with `bAcceptPartial` the part converted stays and the
// call succeeds). An empty input gives the empty text.
bool GfCodePageToUnicode(const char* p, int nLength, unsigned int nCodePage, bool bAcceptPartial,
                         TAV::CStringT<char16_t>& sOut, TAV::CStringT<char>& sErr);
// UTF-8 for code pages 0 and 65001. Any other number is a programming error
// (fatal assertion) and falls back to each character cut to 8 bits.
TAV::CStringT<char> GfUnicodeToCodePage(const TAV::CStringT<char16_t>& s, unsigned int nCodePage);
