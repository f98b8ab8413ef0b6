// Tests of the plain-text mapping of user-supplied text.

#include "portable/core/tav-unicode-clean.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(UnicodeClean, NormalizeStringMapsTypographicUnitsKeepingTheLength) {
  struct {
    const char* pszLabel;
    std::u16string sIn;
    std::u16string sOut;
  } cases[] = {
      {"quote, en dash, no-break space, trimmed", u" \u201Cab\u2013c\u00A0d\u201D ", u"\"ab-c d\""},
      {"single quotes and guillemets", u"\u2018x\u2019\u00ABy\u00BB\u2039z\u203A", u"'x'\"y\"'z'"},
      {"control characters",
       u"a\x01"
       u"b\x1F"
       u"c",
       u"a-b-c"},
      {"dashes and minus signs", u"\u00AD\u2010\u2015\u2212\uFF0D\u2E3B", u"------"},
      {"exotic spaces", u"a\u2000b\u200Ac\u3000d", u"a b c d"},
      {"units the table leaves", u"a\u202Fb\uFEFFc\u00E9", u"a\u202Fb\uFEFFc\u00E9"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pszLabel);
    TAV::CStringT<char16_t> s(c.sIn.data(), static_cast<int>(c.sIn.size()));
    QzNormalizeString(s);
    EXPECT_EQ(std::u16string(s, s.GetLength()), c.sOut);
  }
  TAV::CStringT<char> sA("  \xE2\x80\x9Chi\xE2\x80\x94there\xE2\x80\x9D ");
  QzNormalizeStringA(sA);
  EXPECT_STREQ(sA, "\"hi-there\"");
}

}  // namespace
