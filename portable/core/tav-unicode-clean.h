// tav-unicode-clean.h: making user-supplied text plain before it is
// compared or used as a name: typographic quotes, dashes and exotic spaces
// become their ASCII counterparts and control characters become "-";
// invisible format characters are made visible, Latin letters with
// diacritics fold to their base letters, and a test tells whether a text
// stays within the Latin, Greek and Cyrillic blocks.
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

// U+00A0, U+2000 to U+200A, U+202F, U+205F, U+3000 and U+FEFF.
bool IsUnicodeSpaceSymbol(char16_t ch);
// U+200B to U+200F, U+202A to U+202E and U+2060 to U+206F.
bool IsUnicodeFormatterSymbol(char16_t ch);
// Space symbols become a space, formatter symbols "-", and every U+1D17A
// (the pair D834 DD7A, an invisible musical symbol) one space.
void TavNormalizeUnicodeSpaceAndControlChars(TAV::CStringT<char16_t>& str);

// True when every unit is below U+0500 (the empty text too); the 8-bit
// form tests the text converted from UTF-8.
bool TavIsEuroCharReadableW(const TAV::CStringT<char16_t>& str);
bool TavIsEuroCharReadableA(const TAV::CStringT<char>& str);

// The folded form of one unit: U+00C0 to U+0185 fold to their base letter
// or letters ("AE", "ss", "IJ", "OE" and lower-case forms; U+00D7, U+00DE,
// U+00F7 and U+00FE stay); every other unit stays as it is.
TAV::CStringT<char16_t> TavNormalizeAccentedChar(const char16_t& ch);
// The folded forms of every unit, in order.
TAV::CStringT<char16_t> TavNormalizeAccentedChars(const TAV::CStringT<char16_t>& str);
// True for the units that fold to two letters: U+00C6, U+00DF, U+00E6,
// U+0132, U+0133, U+0152 and U+0153.
bool TavIsOneAccentedCharNormalizedToDouble(const char16_t& ch);

// Every run of two or more `chSymbol` in a row becomes one space; a single
// one stays.
void TavRemoveMultipleSymbols(TAV::CStringT<char16_t>& str, char16_t chSymbol);
