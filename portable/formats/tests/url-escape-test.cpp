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

TEST(UrlEscapeOut, PercentEscapingOfHeaderTexts) {
  const std::pair<std::string, std::string> cases[] = {
      {"a b/c%d!e~f", "a%20b/c%25d%21e~f"},
      {"\xC3\xBC", "%C3%BC"},
      {"\t:()*", "%09%3A%28%29%2A"},
      {"line\r\nInjected: 1", "line%0D%0AInjected%3A%201"},
      {"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.first);
    TAV::CStringT<char> s = QzEscapeUrlPC(TAV::CStringT<char>(c.first.c_str()));
    EXPECT_EQ(std::string(s, s.GetLength()), c.second);
    // Unescaping gives the text back.
    TAV::CStringT<char> sBack = QzUnescapeUrl8(s);
    EXPECT_EQ(std::string(sBack, sBack.GetLength()), c.first);
  }
  TAV::CStringT<char> sKept = QzEscapeUrl(TAV::CStringT<char>("a%20b c"), kQzUrlSpacesAsPlus);
  EXPECT_EQ(std::string(sKept, sKept.GetLength()), "a%20b+c");
}

}  // namespace
