// Tests of the text scanners and small transforms, from the examples of
// their rules: number scanners, UUIDs, server names, UTF-8 sizes,
// capitals, display names, unescaping, line breaks, the sorted table search
// and the list joined for messages.
#include <gtest/gtest.h>

#include <string>

#include "portable/core/tav-string-util.h"

namespace {

using S = TAV::CStringT<char>;
using W = TAV::CStringT<char16_t>;

TEST(Scanners, Numbers) {
  // The start value 99 makes the later 0 meaningful: a scan that finds no digit clears the number
  // and leaves the end pointer at the start.
  unsigned int n = 99;
  const char* pEnd = nullptr;
  const char* psz = "12ab";
  EXPECT_TRUE(GetDecNumberA(psz, -1, n, &pEnd));
  EXPECT_EQ(n, 12u);
  EXPECT_EQ(pEnd, psz + 2);
  psz = "ab";
  EXPECT_FALSE(GetDecNumberA(psz, -1, n, &pEnd));
  EXPECT_EQ(n, 0u);
  EXPECT_EQ(pEnd, psz);
  // A count of 1 stops the scan before the 2, and a null end pointer is allowed.
  EXPECT_TRUE(GetDecNumberA("12", 1, n, nullptr));
  EXPECT_EQ(n, 1u);
  const char16_t* pwEnd = nullptr;
  const char16_t* pw = u"4294967297x";
  EXPECT_TRUE(GetDecNumber(pw, -1, n, &pwEnd));
  // 4294967297 is 2^32 + 1, so 1 remains. The scan reports no overflow, and the end pointer still
  // passes all ten digits.
  EXPECT_EQ(n, 1u) << "wraps modulo 2^32";
  EXPECT_EQ(pwEnd, pw + 10);
  EXPECT_TRUE(GetHexNumber("1aF", -1, n, nullptr));
  EXPECT_EQ(n, 0x1AFu);
  EXPECT_TRUE(GetHexNumber("123456789", -1, n, nullptr));
  // Nine hex digits need 36 bits. The leading 1 falls out at the top and the last eight digits
  // remain.
  EXPECT_EQ(n, 0x23456789u);
  int iEnd = -1;
  // The scan starts at index 2. The reported end counts from the start of the whole string, not
  // from there: the two digits at 2 and 3 give 4.
  EXPECT_TRUE(GetHexNumber(S("x=ff;"), 2, -1, n, &iEnd));
  EXPECT_EQ(n, 0xFFu);
  EXPECT_EQ(iEnd, 4);
  EXPECT_FALSE(GetHexNumber(S("x="), 2, -1, n, &iEnd));
  // Without a digit the end index equals the start index.
  EXPECT_EQ(iEnd, 2);
  // Just the first three characters count, so the z is not looked at until the length is 4. A
  // length of 0 passes.
  EXPECT_TRUE(IsHexNumber("0aFz", 3));
  EXPECT_FALSE(IsHexNumber("0aFz", 4));
  EXPECT_TRUE(IsHexNumber("", 0));
}

TEST(Scanners, Identifiers) {
  EXPECT_TRUE(StrIsUUID(S("123e4567-e89b-12d3-a456-426614174000")));
  EXPECT_TRUE(StrIsUUID(S("123E4567-E89B-12D3-A456-426614174000")));
  // Hyphens are required and braces are refused; the case of the hex digits does not matter.
  EXPECT_FALSE(StrIsUUID(S("{123e4567-e89b-12d3-a456-426614174000}")));
  EXPECT_FALSE(StrIsUUID(S("123e4567e89b12d3a456426614174000")));
  EXPECT_FALSE(StrIsUUID(S("123e4567-e89b-12d3-a456-42661417400g")));
  EXPECT_TRUE(IsGoodServerName(S("my-host.example.com")));
  // An empty name passes, so a caller that needs a name must check for emptiness itself.
  EXPECT_TRUE(IsGoodServerName(S("")));
  EXPECT_FALSE(IsGoodServerName(S("a_b")));
  EXPECT_FALSE(IsGoodServerName(S("m\xC3\xBC")));
  EXPECT_EQ(TavCountChars(S("a.b.c"), '.'), 2);
  // The letters a and B count. The digits and the two bytes of the accented letter do not.
  EXPECT_EQ(TavCountAlphaChars(S("a1B2\xC3\xA9")), 2);
}

TEST(Utf8Size, LengthsAndCuts) {
  const W w(u"\u00E9\u00E9\u00E9");  // three two-byte characters
  EXPECT_EQ(StrGetLengthForUtf8(w, 4), 2);
  // The result counts UTF-16 units, not bytes. Five bytes hold two characters of two bytes each,
  // and the odd byte stays unused.
  EXPECT_EQ(StrGetLengthForUtf8(w, 5), 2);
  EXPECT_EQ(StrGetLengthForUtf8(w, 6), 3);
  EXPECT_EQ(StrGetLengthForUtf8(w, 0), 0);
  const W wPair(u"a\U0001F600b");  // a surrogate pair of four bytes
  EXPECT_EQ(StrGetLengthForUtf8(wPair, 4), 1) << "a pair is never cut";
  // One byte for a and four for the pair make five, and the result 3 counts a and both surrogates.
  EXPECT_EQ(StrGetLengthForUtf8(wPair, 5), 3);
  const char16_t lone[] = {u'a', 0xD800, u'b', 0};
  // The count stops before a lone surrogate even though 100 bytes would leave plenty of room.
  EXPECT_EQ(StrGetLengthForUtf8(W(lone), 100), 1);
  W wCut = w;
  // Three bytes hold one two-byte character. True reports that the string was shortened, so the
  // second call, with nothing to cut, gives false.
  EXPECT_TRUE(StrTruncateByUtf8Length(wCut, 3));
  EXPECT_EQ(wCut, W(u"\u00E9"));
  EXPECT_FALSE(StrTruncateByUtf8Length(wCut, 3));
}

TEST(Transforms, BomAndCapitals) {
  // Two byte order marks stand in a row, and one call removes both.
  S s("\xEF\xBB\xBF\xEF\xBB\xBFtext");
  EXPECT_TRUE(StrTrimLeftBOMUtf8(s));
  EXPECT_STREQ(s.GetRawString(), "text");
  EXPECT_FALSE(StrTrimLeftBOMUtf8(s));

  W w(u"\u00E9t\u00E9");
  EXPECT_TRUE(StrCapitalizeFirstChar(w));
  EXPECT_EQ(w, W(u"\u00C9t\u00E9"));
  // The result tells whether the text changed: a first letter that is already a capital gives
  // false, as does an empty string.
  EXPECT_FALSE(StrCapitalizeFirstChar(w));
  W wEmpty;
  EXPECT_FALSE(StrCapitalizeFirstChar(wEmpty));

  struct {
    const char* in;
    const char* out;
  } const cases[] = {
      {"", ""},
      {"abc", "Abc"},
      {"\xC3\xA9t\xC3\xA9", "\xC3\x89t\xC3\xA9"},
      {"\xC3", "\xC3"},
      {"\xF0\x90\x90\xA8x", "\xF0\x90\x90\xA8x"},
      {"1a", "1a"},
  };
  // A lone lead byte, a digit and a four-byte letter come back unchanged, the last although
  // Unicode has a capital for it. The two-byte letter does change.
  for (const auto& c : cases) {
    S t(c.in);
    StrCapitalizeFirstCharUtf8(t);
    EXPECT_STREQ(t.GetRawString(), c.out) << c.in;
  }
}

TEST(Transforms, DisplayNamesAndEscapes) {
  // A limit of 6 keeps four characters and a limit of 1 still keeps three. With the dots the
  // results have 7 and 6 characters, so the limit is no upper bound for the length.
  EXPECT_EQ(GfShorterDisplayName(W(u"0123456789"), 0, 6), W(u"0123..."));
  EXPECT_EQ(GfShorterDisplayName(W(u"0123456789"), 0, 1), W(u"012..."));
  // With the second argument set, ampersands are doubled, as labels need where a single one marks
  // a shortcut key.
  EXPECT_EQ(GfShorterDisplayName(W(u"A&B"), 1, 10), W(u"A&&B"));
  EXPECT_EQ(GfShorterDisplayName(W(u"A&B"), 0, 10), W(u"A&B"));

  struct {
    std::string in;
    std::string out;
  } const cases[] = {
      {"a\\nb", "a\nb"},  {"ab\\", "ab\\"}, {"\\tx\\", "\tx"}, {"q\\\"\\\\\\b\\r", "q\"\\\b\r"},
      {"plain", "plain"},
  };
  for (const auto& c : cases) {
    S s(c.in.c_str());
    TavUnescapeCppStyle(s);
    EXPECT_EQ(std::string(s.GetRawString(), size_t(s.GetLength())), c.out) << c.in;
  }
}

TEST(Transforms, LineBreaks) {
  W w(u"a\nb\r\nc\rd\n");
  TavConvertLineBreaksToWin(w);
  // The existing pair after b is not doubled, and the lone carriage return after c is no line
  // break here, so both stay as they are in either direction.
  EXPECT_EQ(w, W(u"a\r\nb\r\nc\rd\r\n"));
  TavConvertLineBreaksToUnix(w);
  EXPECT_EQ(w, W(u"a\nb\nc\rd\n"));
  S s("\nx");
  TavConvertLineBreaksToWinA(s);
  EXPECT_STREQ(s.GetRawString(), "\r\nx");
  TavConvertLineBreaksToUnixA(s);
  EXPECT_STREQ(s.GetRawString(), "\nx");
}

TEST(Tables, SortedArrayAndLists) {
  const char* const two[] = {"a", "c"};
  // The last argument asks for an exact hit. Without it a miss gives the place to insert: b
  // belongs at 1, between a and c. With it a miss gives -1.
  EXPECT_EQ(FindInSortedArray(two, 2, S("b"), false), 1);
  EXPECT_EQ(FindInSortedArray(two, 2, S("b"), true), -1);
  EXPECT_EQ(FindInSortedArray(two, 2, S("c"), true), 1);
  EXPECT_EQ(FindInSortedArray(two, 2, S("0"), false), 0);
  EXPECT_EQ(FindInSortedArray(two, 2, S("z"), false), 2);
  EXPECT_EQ(FindInSortedArray(two, 0, S("a"), false), 0);
  const char* const many[] = {"b", "d", "f", "h", "j", "l", "n"};
  for (int i = 0; i < 7; ++i) EXPECT_EQ(FindInSortedArray(many, 7, S(many[i]), true), i);
  EXPECT_EQ(FindInSortedArray(many, 7, S("e"), false), 2);
  // m sorts between l at 5 and n at 6, so it would be inserted at 6.
  EXPECT_EQ(FindInSortedArray(many, 7, S("m"), false), 6);

  TAV::CTavList<S> list;
  EXPECT_STREQ(TavStringListToString(list, S(";"), 1, S("etc")).GetRawString(), "");
  list.AddTail(S("a"));
  list.AddTail(S("b"));
  list.AddTail(S("c"));
  // A limit of 1 lets two items through before the closing text takes the place of the rest. If
  // the limit is not reached, the last item keeps its separator.
  EXPECT_STREQ(TavStringListToString(list, S(";"), 1, S("etc")).GetRawString(), "a;b;etc");
  EXPECT_STREQ(TavStringListToString(list, S(";"), 5, S("etc")).GetRawString(), "a;b;c;");
}

}  // namespace
