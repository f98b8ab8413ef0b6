// Tests of the UTF-8 case mapping and the comparison callbacks: the
// examples of their rules, buffer sharing, byte lengths that never change,
// and the whole Basic Multilingual Plane mapped at once and checked against
// Python's str.lower() and str.upper() (every change we make must be the
// one Python makes; the case tables cover the common one-to-one pairs).
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>

#include "portable/core/tav-ctype.h"
#include "portable/core/tav-string-util.h"
#include "testsupport/peer-process.h"
#include "testsupport/temp-dir.h"

namespace {

using S = TAV::CStringT<char>;
using W = TAV::CStringT<char16_t>;

std::string Utf8(int c) {
  char buf[8] = {};
  return std::string(buf, size_t(TavGetUtf8BytesFromWChar32(c, buf, sizeof buf, 0)));
}

TEST(Utf8Case, Examples) {
  struct {
    const char* label;
    const char* in;
    bool bUpper;
    const char* out;
  } const cases[] = {
      {"latin lower", "\xC3\x80\xC3\x89\xC3\x8E ABC", false, "\xC3\xA0\xC3\xA9\xC3\xAE abc"},
      {"latin upper", "\xC3\xA0\xC3\xA9\xC3\xAE abc", true, "\xC3\x80\xC3\x89\xC3\x8E ABC"},
      {"cyrillic with yat first", "\xD1\xA2\xD0\x9F\xD0\xA0\xD0\x98\xD0\x92\xD0\x95\xD0\xA2", false,
       "\xD1\xA3\xD0\xBF\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82"},
      {"dotted I stays", "\xC4\xB0", false, "\xC4\xB0"},
      {"capital sharp s stays", "\xE1\xBA\x9E", false, "\xE1\xBA\x9E"},
      {"kelvin stays", "\xE2\x84\xAA", false, "\xE2\x84\xAA"},
      {"dotless i stays", "\xC4\xB1", true, "\xC4\xB1"},
      {"sharp s stays", "\xC3\x9F", true, "\xC3\x9F"},
      {"above U+FFFF, stray bytes",
       "\xF0\x90\x90\x80\x80\xFF"
       "A",
       false,
       "\xF0\x90\x90\x80\x80\xFF"
       "a"},
      {"cut sequence at the end", "A\xC3", false, "a\xC3"},
  };
  for (const auto& c : cases) {
    const S s(c.in);
    const S r = c.bUpper ? StrToUpperUtf8(s) : StrToLowerUtf8(s);
    EXPECT_STREQ(r.GetRawString(), c.out) << c.label;
    EXPECT_EQ(r.GetLength(), s.GetLength()) << c.label;
  }
}

TEST(Utf8Case, NothingToChangeKeepsSharing) {
  const S s("already lower \xC3\xA9 1234");
  S copy = s;
  StrMakeLowerUtf8(copy);
  EXPECT_EQ(copy.GetRawString(), s.GetRawString());
  StrMakeUpperUtf8(copy);
  EXPECT_NE(copy.GetRawString(), s.GetRawString());
  EXPECT_STREQ(s.GetRawString(), "already lower \xC3\xA9 1234");
}

// Python's single-character lower and upper forms of every BMP character
// that has one different from itself: "<hex> <lower hex> <upper hex>".
std::map<int, std::pair<int, int>> PythonCaseMap() {
  std::map<int, std::pair<int, int>> m;
  zemo::test::CTempDir dir;
  dir.Write("case.py",
            "import sys\n"
            "for c in range(0x10000):\n"
            "    if 0xD800 <= c <= 0xDFFF: continue\n"
            "    ch = chr(c); lo = ch.lower(); up = ch.upper()\n"
            "    l = ord(lo) if len(lo) == 1 else c\n"
            "    u = ord(up) if len(up) == 1 else c\n"
            "    if l != c or u != c: print('%x %x %x' % (c, l, u))\n");
  if (!zemo::test::RunToEnd({"python3", dir.File("case.py")}, dir.File("out.txt"))) return m;
  std::istringstream in(dir.Read("out.txt"));
  int c = 0, l = 0, u = 0;
  while (in >> std::hex >> c >> l >> u) m[c] = {l, u};
  return m;
}

TEST(Utf8Case, WholePlaneAgainstPython) {
  const auto py = PythonCaseMap();
  if (py.empty()) GTEST_SKIP() << "python3 not available";
  std::string text;
  for (int c = 1; c <= 0xFFFF; ++c) {
    if (c < 0xD800 || c > 0xDFFF) text += Utf8(c);
  }
  for (const bool bUpper : {false, true}) {
    const S s(text.c_str());
    const S r = bUpper ? StrToUpperUtf8(s) : StrToLowerUtf8(s);
    ASSERT_EQ(r.GetLength(), s.GetLength());
    const W w = GfUtf8ToUnicode(r);
    int i = 0, nChanged = 0, nWrong = 0;
    for (int c = 1; c <= 0xFFFF; ++c) {
      if (c >= 0xD800 && c <= 0xDFFF) continue;
      const int got = w[i++];
      const char16_t table = bUpper ? WCharToUpper(char16_t(c)) : WCharToLower(char16_t(c));
      EXPECT_EQ(got, int(table)) << std::hex << c;
      if (got == c) continue;
      ++nChanged;
      // The system's tables pair Georgian Asomtavruli (U+10A0 to U+10C5)
      // with Mkhedruli (U+10D0 to U+10F5), as the tables of its first
      // platform did; Unicode pairs them with Nuskhuri and Mtavruli.
      if ((c >= 0x10A0 && c <= 0x10C5) || (c >= 0x10D0 && c <= 0x10F5)) continue;
      const auto it = py.find(c);
      const int want = it == py.end() ? c : (bUpper ? it->second.second : it->second.first);
      if (got != want && ++nWrong < 10) ADD_FAILURE() << std::hex << c << " -> " << got;
    }
    EXPECT_EQ(nWrong, 0);
    EXPECT_GT(nChanged, 600);
  }
}

TEST(CompareFuncs, SignsAgree) {
  const W words[] = {W(u"a"), W(u"B"), W(u"b"), W(u"abc"), W(u""), W(u"\u00E9"), W(u"\u00C9")};
  auto sign = [](int n) { return (n > 0) - (n < 0); };
  for (const W& a : words) {
    for (const W& b : words) {
      EXPECT_EQ(sign(GfCompareFunc_Collate(&a, &b)), sign(GfCompareFunc_Strings(&a, &b)));
      EXPECT_EQ(sign(GfCompareFunc_CollateNoCase(&a, &b)),
                sign(GfCompareFunc_StringsNoCase(&a, &b)));
      EXPECT_EQ(sign(GfCompareFunc_WordCompare(&a, &b)), sign(GfCompareFunc_Strings(&a, &b)));
      EXPECT_EQ(sign(GfCompareFunc_WordCompareNoCase(&a, &b)),
                sign(GfCompareFunc_StringsNoCase(&a, &b)));
    }
  }
  EXPECT_EQ(GfCompareFunc_StringsNoCase(&words[5], &words[6]), 0);
  EXPECT_LT(GfCompareFunc_Strings(&words[1], &words[2]), 0);
}

}  // namespace
