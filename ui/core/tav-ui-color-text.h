// tav-ui-color-text.h: colour values as the toolkit's colour text.
//
// A colour value is 32 bits: red in bits 0-7, green 8-15, blue 16-23 and
// alpha 24-31. Style properties carry colours as UTF-16 text: "#" and the
// value in eight upper-case hexadecimal digits, alpha first (pure opaque
// red is "#FF0000FF"). 0xFFFFFF stands for "no colour".
#pragma once

#include <cstdint>

#include "portable/core/tav-string.h"

// Writes "#%08X" of the value into `sText`; the value 0xFFFFFF leaves the
// text unchanged.
void StringFromCOLORREF(uint32_t nColor, TAV::CStringT<char16_t>& sText);
// Reads "#" or "0x" followed by hexadecimal digits (as many as fit 32 bits,
// at least one). False, with `nColor` unchanged, for any other text.
bool StringToCOLORREF(const TAV::CStringT<char16_t>& sText, uint32_t& nColor);
