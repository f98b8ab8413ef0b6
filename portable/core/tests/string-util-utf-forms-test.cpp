// Tests of the trivial string conversions (widening, narrowing, UTF-16 byte
// orders, UTF-32, byte-order marks, command-line arguments) and of the two
// further UTF-8 front ends, the array form without encoded surrogates and
// the strict form that falls back to widening.
#include <gtest/gtest.h>

#include <string>

#include "portable/core/tav-string-util.h"

namespace {

using S = TAV::CStringT<char>;
using W = TAV::CStringT<char16_t>;
using namespace std::string_literals;

std::string Std(const S& s) { return std::string(s.GetRawString(), size_t(s.GetLength())); }
std::u16string Std(const W& s) { return std::u16string(s.GetRawString(), size_t(s.GetLength())); }
S Bytes(const std::string& s) { return S(s.data(), int(s.size())); }

TEST(StringUtilUtfForms, Utf8FrontEnds) {
  const std::string sPair = "\xED\xA0\x80\xED\xB0\x80";
  EXPECT_EQ(Std(GfUtf8ToUnicode(Bytes(sPair))), u"\xD800\xDC00"s);
  W w(u"former");
  QzUtf8ArrayToUnicode(sPair.data(), int(sPair.size()), w);
  EXPECT_EQ(Std(w), u"\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD"s);
  // The array form ends at a NUL inside the count, and at the count.
  QzUtf8ArrayToUnicode("ab\0cd", 5, w);
  EXPECT_EQ(Std(w), u"ab"s);
  QzUtf8ArrayToUnicode("abcd", 3, w);
  EXPECT_EQ(Std(w), u"abc"s);
  QzUtf8ArrayToUnicode(nullptr, 3, w);
  EXPECT_EQ(Std(w), u""s);

  struct {
    const char* label;
    std::string bytes;
    std::u16string expected;
  } const cases[] = {
      {"Latin-1 is widened", "caf\xE9"s, u"caf\u00e9"s},
      {"UTF-8 is decoded", "caf\xC3\xA9"s, u"caf\u00e9"s},
      {"encoded surrogates are refused, so widened", sPair,
       u"\u00ed\u00a0\u0080\u00ed\u00b0\u0080"s},
      {"empty", ""s, u""s},
  };
  for (const auto& c : cases)
    EXPECT_EQ(Std(QzUtf8ToUnicode(Bytes(c.bytes))), c.expected) << c.label;
}

TEST(StringUtilUtfForms, WideningAndNarrowing) {
  EXPECT_EQ(Std(GfExpandCharToUnicode(Bytes("A\0B"s))), u"A\0B"s);
  EXPECT_EQ(Std(GfExpandCharToUnicode("\xFFz", 2)), u"\u00ffz"s);
  EXPECT_EQ(Std(GfExpandCharToUnicode("ab", -1)), u"ab"s);
  EXPECT_EQ(Std(GfTruncateUnicodeToChar(W(u"\u0141\0x"s.data(), 3))), "\x41\0x"s);
  EXPECT_EQ(Std(GfTruncateUnicodeToChar(u"\u20acA", 2)), "\xAC\x41"s);

  W w(u"k");
  StrAppendAsciiToUnicode(w, "\xE9\0", 2);
  EXPECT_EQ(Std(w), u"k\u00e9\0"s);
  S s("k");
  StrAppendUnicodeTruncatedToAscii(s, u"\u0100\u00ff", 2);
  EXPECT_EQ(Std(s), "k\0\xFF"s);
  StrAppendUnicodeTruncatedToAscii(s, nullptr, 3);
  EXPECT_EQ(s.GetLength(), 3);
}

TEST(StringUtilUtfForms, Utf16AndUtf32) {
  struct {
    const char* label;
    W got;
    std::u16string expected;
  } const cases[] = {
      {"copy ends at a NUL before the count", TavUtf16ToUnicode(u"ab\0", 10), u"ab"s},
      {"copy ends at the count", TavUtf16ToUnicode(u"abc", 2), u"ab"s},
      {"copy keeps a lone surrogate", TavUtf16LEToUnicode(u"\xDC00x", -1), u"\xDC00x"s},
      {"LE from units is the copy", TavUnicodeToUtf16LE(u"xyz", 2), u"xy"s},
      {"BE is swapped", TavUtf16BEToUnicode(u"\x6100\xAC20", 2), u"a\u20ac"s},
      {"BE pair", TavUtf16BEToUnicode(u"\x3DD8\x00DE", 2), u"\U0001F600"s},
      {"BE lone high half", TavUtf16BEToUnicode(u"\x00D8\x6100", 2), u"\uFFFDa"s},
      {"BE keeps a NUL inside the count", TavUtf16BEToUnicode(u"\x6100\0\x6200"s.data(), 3),
       u"a\0b"s},
      {"UTF-32", TavUtfWcharToUnicode(L"a\U0001F600", -1), u"a\U0001F600"s},
      {"UTF-32 out of range", TavUtfWcharToUnicode(L"\x110000z", 2), u"\uFFFDz"s},
      {"UTF-32 surrogate", TavUtfWcharToUnicode(L"\xD800", 1), u"\uFFFD"s},
  };
  for (const auto& c : cases) EXPECT_EQ(Std(c.got), c.expected) << c.label;

  const W w(u"abc");
  EXPECT_EQ(TavUnicodeToUtf16(w).GetRawString(), w.GetRawString()) << "shares the data";
  char16_t buf[8];
  EXPECT_EQ(TavUnicodeToUtf16LE(W(u"a\0\xD800"s.data(), 3), buf, 8), 3);
  EXPECT_EQ(std::u16string(buf, 4), u"a\0\uFFFD\0"s);
  EXPECT_EQ(TavUnicodeToUtf16LE(W(u"abcdef"), buf, 4), 3);
  EXPECT_EQ(std::u16string(buf, 4), u"abc\0"s);
}

TEST(StringUtilUtfForms, ByteOrderMarks) {
  struct {
    const char* label;
    std::string bytes;
    std::string expected;
  } const cases[] = {
      {"UTF-8 mark", "\xEF\xBB\xBF\x61\x62"s, "ab"s},
      {"little-endian", "\xFF\xFE\x61\x00\x62\x00"s, "ab"s},
      {"big-endian", "\xFE\xFF\x00\x61"s, "a"s},
      {"odd byte pairs with the terminator", "\xFF\xFE\x61\x00\x62"s, "ab"s},
      {"little-endian non-ASCII", "\xFF\xFE\xAC\x20"s, "\xE2\x82\xAC"s},
      {"big-endian lone surrogate", "\xFE\xFF\xD8\x00\x00\x61"s, "\xEF\xBF\xBD\x61"s},
      {"NUL unit ends the text", "\xFF\xFE\x61\x00\x00\x00\x62\x00"s, "a"s},
      {"no mark", "ab"s, "ab"s},
      {"mark alone", "\xFF\xFE"s, ""s},
      {"empty", ""s, ""s},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Std(TavConvertByteArrayWithBOMtoUtf8(Bytes(c.bytes))), c.expected) << c.label;
  }
}

TEST(StringUtilUtfForms, CommandLineArguments) {
  EXPECT_EQ(Std(TavCmdLineArgToUnicode(u"-x\u00e9")), u"-x\u00e9"s);
  EXPECT_EQ(Std(TavCmdLineArgToUnicode("-x\xC3\xA9")), u"-x\u00e9"s);
  EXPECT_EQ(Std(TavCmdLineArgToUtf8(u"-x\u00e9")), "-x\xC3\xA9"s);
  EXPECT_EQ(Std(TavCmdLineArgToUtf8("-x\xC3\xA9")), "-x\xC3\xA9"s);
}

}  // namespace
