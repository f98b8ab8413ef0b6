// zm-unicode-internal.h: the generated tables of zm-unicode-tables.cpp.
// Not for callers outside the platform folder: include zm-unicode.h.
#pragma once

#include <cstdint>

// One canonical composition: `first` followed by `second` gives
// `composite`. Sorted by (first, second).
struct ZmComposePair {
  uint16_t first, second, composite;
};
// The canonical combining class of one character (those above 0 only),
// sorted by character.
struct ZmCombiningClass {
  uint16_t ch;
  uint8_t ccc;
};

extern const ZmComposePair g_aZmComposePairs[];
extern const int g_nZmComposePairs;
extern const ZmCombiningClass g_aZmCombiningClasses[];
extern const int g_nZmCombiningClasses;
