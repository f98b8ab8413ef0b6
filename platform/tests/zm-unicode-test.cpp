// zm-unicode-test.cpp: canonical composition of UTF-16 text.
#include "platform/zm-unicode.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using W = TAV::CStringT<char16_t>;
std::u16string U(const W& s) { return std::u16string(s.GetRawString(), s.GetLength()); }
W Make(const std::u16string& s) { return W(s.data(), static_cast<int>(s.size())); }

TEST(ComposeUnicode, ComposesBaseLettersMarksAndHangul) {
  struct {
    std::u16string in, out;
    const char* label;
  } rows[] = {
      {u"cafe\u0301", u"caf\u00E9", "e + acute"},
      {u"caf\u00E9", u"caf\u00E9", "already composed"},
      {u"A\u030A", u"\u00C5", "A + ring"},
      {u"a\u0323\u0302", u"\u1EAD", "two marks in canonical order"},
      {u"\u1100\u1161\u11A8", u"\uAC01", "Hangul L V T"},
      {u"x\u0301", u"x\u0301", "no composite exists"},
      {u"", u"", "empty"},
  };
  for (const auto& r : rows) EXPECT_EQ(U(ComposeUnicode(Make(r.in))), r.out) << r.label;
}

}  // namespace
