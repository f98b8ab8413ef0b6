// tav-ui-color-text.h: `COLORREF`, the toolkit's 32-bit colour value, and
// its colour-text form.
//
// A `COLORREF` holds red in bits 0-7, green 8-15, blue 16-23 and alpha
// 24-31 (255 opaque). Two values are reserved: 0 is the clear colour and
// 0xFFFFFF (white with alpha 0) means "no colour". Style properties carry
// colours as texts: "#" and eight upper-case hexadecimal digits of the
// value, most significant first (alpha, blue, green, red), or a colour name
// that the native layer resolves (ui/qt).
//
// Pure functions; any thread.
#pragma once

#include <cstdint>

#include "portable/core/tav-string.h"

using COLORREF = uint32_t;

// The "no colour" value: white with alpha 0.
inline constexpr COLORREF kTavNoColor = 0xFFFFFF;

// Writes `clr` as "#AABBGGRR" into `sText`; for `kTavNoColor` leaves
// `sText` as it was.
void StringFromCOLORREF(COLORREF clr, TAV::CStringT<char16_t>& sText);

// True when `sText` is nine characters, "#" and hexadecimal: the leading
// hexadecimal digits after "#" (at least one) are the value, so
// "#12ZZZZZZ" reads as 0x12. False (and `clr` untouched) otherwise.
bool StringToCOLORREF(const TAV::CStringT<char16_t>& sText, COLORREF& clr);
