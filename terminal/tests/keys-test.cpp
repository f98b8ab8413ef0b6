// The keyboard translation table.
#include <gtest/gtest.h>

#include "terminal/tav-ssh-keys.h"

namespace {

const std::string E = "\x1b";

TEST(TermKeys, CharacterTable) {
  struct {
    uint32_t c;
    int m;
    bool bNewLine;
    std::string out;
  } cases[] = {
      {'c', 4, false, "\x03"},       {' ', 4, false, std::string(1, '\0')},
      {'?', 4, false, "\x7f"},       {8, 0, false, "\x7f"},
      {8, 4, false, "\x08"},         {9, 1, false, E + "[Z"},
      {9, 4, false, E + "[27;5;9~"}, {9, 0, false, "\t"},
      {13, 0, false, "\r"},          {13, 0, true, "\r\n"},
      {13, 1, true, "\r"},           {'x', 2, false, E + "x"},
      {'1', 4, false, E + "[1;51"},  {'y', 6, false, E + "[1;7y"},
      {0xE9, 0, false, "\xC3\xA9"},  {0x1F600, 0, false, "\xF0\x9F\x98\x80"},
      {'[', 4, false, "\x1b"},       {'A', 5, false, "\x01"},
  };
  for (const auto& c : cases) {
    TavSSHKeyModes modes;
    modes.bNewLineMode = c.bNewLine;
    TAV::CStringT<char> s;
    ASSERT_TRUE(CharToBytes(modes, c.c, c.m, s)) << c.c;
    EXPECT_EQ(std::string(s.GetRawString(), s.GetLength()), c.out) << c.c << " mods " << c.m;
  }
  TAV::CStringT<char> s;
  EXPECT_FALSE(CharToBytes(TavSSHKeyModes(), 0xD800, 0, s));
}

TEST(TermKeys, KeyTable) {
  TavSSHKeyModes plain, app, keypad, vt52, vt52pad;
  app.bCursorKeyApp = true;
  keypad.bKeypadApp = true;
  vt52.bVT52 = true;
  vt52pad.bVT52 = true;
  vt52pad.bKeypadApp = true;
  struct {
    TavSSHKeyModes modes;
    int k, m;
    std::string out;
  } cases[] = {
      {plain, TavKey_Up, 0, E + "[A"},    {app, TavKey_Up, 0, E + "OA"},
      {plain, TavKey_Up, 1, E + "[1;2A"}, {vt52, TavKey_Left, 0, E + "D"},
      {plain, TavKey_F5, 0, E + "[15~"},  {plain, TavKey_F5, 1, E + "[15;2~"},
      {plain, TavKey_F1, 0, E + "[11~"},  {plain, TavKey_PageDown, 4, E + "[6;5~"},
      {plain, TavKey_Home, 0, E + "[1~"}, {plain, 87, 0, "5"},
      {keypad, 87, 0, E + "Ou"},          {plain, TavKey_KeypadEnter, 0, E + "OM"},
      {keypad, 69, 0, E + "Ol"},          {vt52pad, 67, 0, E + "R"},
      {vt52pad, 82, 0, E + "?p"},         {vt52, 67, 0, "*"},
      {plain, TavKey_KeypadClear, 0, ""}, {plain, 255, 0, E + "[G"},
      {plain, 90, 0, E + "[34~"},
  };
  for (const auto& c : cases) {
    TAV::CStringT<char> s = KeyToBytes(c.modes, c.k, c.m);
    EXPECT_EQ(std::string(s.GetRawString(), s.GetLength()), c.out) << c.k << " mods " << c.m;
  }
  EXPECT_TRUE(TavSSHIsSpecialKey(TavKey_Return));
  EXPECT_FALSE(TavSSHIsSpecialKey(0));
}

}  // namespace
