// rfb-keysyms.h: `KeySymTables`, the two lookups that turn a key into the
// X11 keysym RFB key events carry: by virtual key code for the keys without
// a character (modifiers, arrows, function keys, the numeric keypad), else
// by the key's character. No state; any thread.
#pragma once

#include <cstddef>
#include <cstdint>

class KeySymTables {
 public:
  // True with the keysym when the key code's low 8 bits are in the table.
  static bool KeySymFromKeyCode(uint32_t keyCode, uint32_t& keySym);
  // Always true: Latin-1 characters are their own keysyms, then the X11
  // table (the smallest keysym of a character wins), else 0x01000000 + c.
  static bool KeySymFromUnicode(char16_t c, uint32_t& keySym);
  static size_t UnicodeTableSize();
};
