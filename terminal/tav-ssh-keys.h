// tav-ssh-keys.h: the keys of the terminal window as bytes for the host.
//
// Modifier code: Shift adds 1, Command (Meta) adds 2, Control adds 4. Key
// codes are the terminal's virtual key codes (the window maps its toolkit's
// keys onto them): Return 36, Tab 48, Space 49, Delete 51, Escape 53, the
// arrows left 123, right 124, down 125, up 126, Home 115, End 119, Help 114,
// forward delete 117, Page Up 116, Page Down 121, F1-F20 and the keypad
// (see `KeyToBytes`). The translations follow the terminal's keyboard modes
// (cursor-key and keypad application modes, VT52 mode, new-line mode).
//
// Thread-safety: pure functions.
#pragma once

#include <cstdint>

#include "portable/core/tav-string.h"

class TavSSHTerminal;

enum : int {
  TavKey_Return = 36,
  TavKey_Tab = 48,
  TavKey_Space = 49,
  TavKey_Delete = 51,
  TavKey_Escape = 53,
  TavKey_Left = 123,
  TavKey_Right = 124,
  TavKey_Down = 125,
  TavKey_Up = 126,
  TavKey_Home = 115,
  TavKey_End = 119,
  TavKey_Help = 114,
  TavKey_ForwardDelete = 117,
  TavKey_PageUp = 116,
  TavKey_PageDown = 121,
  TavKey_F1 = 122,
  TavKey_F2 = 120,
  TavKey_F3 = 99,
  TavKey_F4 = 118,
  TavKey_F5 = 96,
  TavKey_F6 = 97,
  TavKey_F7 = 98,
  TavKey_F8 = 100,
  TavKey_F9 = 101,
  TavKey_F10 = 109,
  TavKey_F11 = 103,
  TavKey_F12 = 111,
  TavKey_KeypadClear = 71,
  TavKey_KeypadEnter = 76,
};

enum : int { TavMod_Shift = 1, TavMod_Command = 2, TavMod_Control = 4 };

// The keyboard modes the translations read.
struct TavSSHKeyModes {
  bool bCursorKeyApp = false;
  bool bKeypadApp = false;
  bool bVT52 = false;
  bool bNewLineMode = false;
};
TavSSHKeyModes TavSSHKeyModesOf(const TavSSHTerminal& term);

// The UTF-8 bytes of a code point; false for one beyond 0x10FFFF or a lone
// surrogate.
bool CharToUtf8(uint32_t nCode, TAV::CStringT<char>& sOut);
// A typed character with its modifiers; false when it cannot be converted.
bool CharToBytes(const TavSSHKeyModes& modes, uint32_t nChar, int nMods, TAV::CStringT<char>& sOut);
// A special key; empty for a key it does not handle.
TAV::CStringT<char> KeyToBytes(const TavSSHKeyModes& modes, int nKey, int nMods);
// True for the keys handled as keys (not by their characters).
bool TavSSHIsSpecialKey(int nKey);
