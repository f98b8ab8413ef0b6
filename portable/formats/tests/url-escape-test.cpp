// Tests of the decoding of percent and "\u" escapes.

#include <gtest/gtest.h>

#include <string>

#include "portable/formats/tav-url.h"

namespace {

TEST(UrlUnEscape, DecodesEscapesByteByByte) {
  struct {
    std::string sIn;
    std::string sOut;
  } cases[] = {
      {"%41%4a", "AJ"},
      {"%%41", "%A"},
      {"%%", "%"},
      {"%zz", "zz"},
      {"50%", "50"},
      {"\\u0041\\u263a", "A?"},
      {"\\x", "\\x"},
      {"%4g", "\x04g"},
      {"my%20mac", "my mac"},
      {"%C3%A9", "\xC3\xA9"},
      {"\\u00e9", "\xE9"},
      {"\\u", "?"},
      {"plain", "plain"},
      {"", ""},
      {"a%00b", std::string("a\0b", 3)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sIn);
    TAV::CStringT<char> s =
        GfUrlUnEscape8(TAV::CStringT<char>(c.sIn.data(), static_cast<int>(c.sIn.size())));
    EXPECT_EQ(std::string(s, s.GetLength()), c.sOut);
  }
}

}  // namespace
