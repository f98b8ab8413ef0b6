// Tests of the hexadecimal text of bytes and the ASCII character tests,
// from the examples of their rules.
#include <gtest/gtest.h>

#include "portable/core/tav-string-util.h"

namespace {

using S = TAV::CStringT<char>;
using W = TAV::CStringT<char16_t>;

TEST(HexText, EncodeDecode) {
  const unsigned char bytes[] = {0x01, 0xAB, 0xFF};
  EXPECT_STREQ(TavByteArrayToHexStrA(bytes, 3, true).GetRawString(), "01abff");
  EXPECT_STREQ(TavByteArrayToHexStrA(bytes, 3, false).GetRawString(), "01ABFF");
  EXPECT_STREQ(TavByteArrayToHexStrUpperA(bytes, 3).GetRawString(), "01ABFF");
  EXPECT_EQ(TavByteArrayToHexStr(bytes, 3, true), W(u"01abff"));
  EXPECT_TRUE(TavByteArrayToHexStrA(bytes, 0, true).IsEmpty());

  TAV::CTavArray<unsigned char> arr;
  ASSERT_TRUE(GfHexToByteArray(W(u"01aBfF"), arr));
  ASSERT_EQ(arr.GetCount(), 3u);
  EXPECT_EQ(arr[0], 0x01);
  EXPECT_EQ(arr[1], 0xAB);
  EXPECT_EQ(arr[2], 0xFF);
  EXPECT_FALSE(GfHexToByteArray(W(u"0g"), arr));
  ASSERT_TRUE(GfHexToByteArray(W(u"abc"), arr));
  ASSERT_EQ(arr.GetCount(), 1u);
  EXPECT_EQ(arr[0], 0xAB);

  EXPECT_STREQ(StrHexToBytes(S("4142")).GetRawString(), "AB");
  EXPECT_STREQ(StrHexToBytes(S("41424Z")).GetRawString(), "AB");
  EXPECT_STREQ(StrHexToBytes(S("414Z")).GetRawString(), "A");
  EXPECT_TRUE(StrHexToBytes(S("Z1")).IsEmpty());
  EXPECT_EQ(StrHexToBytes(S("00ff")).GetLength(), 2);

  EXPECT_FALSE(IsHexStr(S("")));
  EXPECT_FALSE(IsHexStr(S("abc")));
  EXPECT_FALSE(IsHexStr(S("0x12")));
  EXPECT_TRUE(IsHexStr(S("0aF9")));
}

TEST(CharTests, Classes) {
  EXPECT_FALSE(IsLatinAlpha("abc", 0));
  EXPECT_TRUE(IsLatinAlpha("abC", 3));
  EXPECT_FALSE(IsLatinAlpha(u"ab\u00E9", 3));
  EXPECT_TRUE(IsDecNumber("0123", 4));
  EXPECT_FALSE(IsDecNumber(u"12a", 3));
  EXPECT_TRUE(IsDecNumberList("1, 2,3", 6));
  EXPECT_FALSE(IsDecNumberList("1;2", 3));
  EXPECT_TRUE(IsAlphaNumeric(S("")));
  EXPECT_FALSE(IsAlphaNumeric(S("\xC3\xA9")));
  EXPECT_TRUE(IsAlphaNumeric(S("a1Z")));
  EXPECT_TRUE(IsAlphaNumericDash(S("a-b_c")));
  EXPECT_FALSE(IsAlphaNumericDash(S("a.b")));
  EXPECT_TRUE(IsGoodHtmlFieldName(S("user[0].name-x_y")));
  EXPECT_FALSE(IsGoodHtmlFieldName(S("a b")));
  EXPECT_TRUE(StrOfCharA(S("---"), '-'));
  EXPECT_FALSE(StrOfCharA(S(""), '-'));
  EXPECT_FALSE(StrOfCharA(S("-+-"), '-'));
  EXPECT_TRUE(StrOfChar(W(u"\u00E9\u00E9"), u'\u00E9'));
  EXPECT_TRUE(StrEndsWith(S("file.TXT"), S(".txt"), false));
  EXPECT_FALSE(StrEndsWith(S("file.TXT"), S(".txt"), true));
  EXPECT_FALSE(StrContainsUpperCaseAsciiChars(S("\xC3\x84rger")));
  EXPECT_TRUE(StrContainsUpperCaseAsciiChars(S("aB")));
  EXPECT_FALSE(StrContainsLowerCaseAsciiChars(S("AB1")));
  EXPECT_TRUE(StrContainsLowerCaseAsciiChars(S("ABc")));
}

TEST(CharTests, GoodName) {
  S s("O'Brien");
  EXPECT_TRUE(IsGoodName(s));
  EXPECT_STREQ(s.GetRawString(),
               "O\xC2\xB4"
               "Brien");
  const char* bad[] = {"a<b", "a>b", "50%", "say \"hi\"", "tab\there"};
  for (const char* psz : bad) {
    S t(psz);
    EXPECT_FALSE(IsGoodName(t)) << psz;
    EXPECT_STREQ(t.GetRawString(), psz);
  }
  S u("caf\xC3\xA9");
  EXPECT_TRUE(IsGoodName(u));
}

}  // namespace
