// Tests of the code-page conversions: the examples of the table and the
// Windows-1252 mapping, failures and the partial mode, and every code page
// of the table against the `iconv` command (the sample text encoded by the
// command must decode to the same text here).
#include "portable/core/tav-codepage.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "portable/core/tav-string-util.h"
#include "testsupport/assert-capture.h"
#include "testsupport/peer-process.h"
#include "testsupport/temp-dir.h"

namespace {

using S = TAV::CStringT<char>;
using W = TAV::CStringT<char16_t>;

S Bytes(const std::string& s) { return S(s.data(), int(s.size())); }

TEST(CodePage, SingleBytes) {
  W w;
  S sErr;
  ASSERT_TRUE(GfCodePageToUnicode("\xE9", 1, 1252, false, w, sErr)) << sErr.GetRawString();
  EXPECT_EQ(w, W(u"\u00E9"));
  ASSERT_TRUE(GfCodePageToUnicode("\xE9", 1, 1251, false, w, sErr));
  EXPECT_EQ(w, W(u"\u0439"));
  ASSERT_TRUE(GfCodePageWToUnicode(W(u"\u00E9"), 1251, false, w, sErr));
  EXPECT_EQ(w, W(u"\u0439"));
  ASSERT_TRUE(GfCodePageToUnicode("\xC3\xA9", 2, 65001, false, w, sErr));
  EXPECT_EQ(w, W(u"\u00E9"));
  w = u"keep";
  ASSERT_TRUE(GfCodePageToUnicode("", 0, 1252, false, w, sErr));
  EXPECT_TRUE(w.IsEmpty());
}

TEST(CodePage, Failures) {
  W w(u"before");
  S sErr;
  EXPECT_FALSE(GfCodePageToUnicode("a", 1, 1200, false, w, sErr));
  EXPECT_STREQ(sErr.GetRawString(), "Unknown or unsupported ANSI code page: 1200");
  EXPECT_EQ(w, W(u"before"));

  // 82 A0 is U+3042; the lone 83 starts a character that never ends.
  EXPECT_FALSE(GfCodePageToUnicode("\x82\xA0\x83", 3, 932, false, w, sErr));
  EXPECT_TRUE(w.IsEmpty());
  EXPECT_STREQ(sErr.GetRawString(), GetSystemErrorMessage(EINVAL).GetRawString());
  ASSERT_TRUE(GfCodePageToUnicode("\x82\xA0\x83", 3, 932, true, w, sErr));
  EXPECT_EQ(w, W(u"\u3042"));
  // Nothing before the bad sequence: even the partial mode fails.
  EXPECT_FALSE(GfCodePageToUnicode("\x83", 1, 932, true, w, sErr));
  // Strict UTF-8 for code page 0.
  EXPECT_FALSE(GfCodePageToUnicode("\xC3", 1, 0, false, w, sErr));

  S s8;
  EXPECT_FALSE(TavCodePageToUnicode(S("x"), S("no-such-charset"), false, s8, sErr));
  ASSERT_TRUE(TavCodePageToUnicode(S("\xE9t\xE9"), S("ISO-8859-1"), false, s8, sErr));
  EXPECT_STREQ(s8.GetRawString(), "\xC3\xA9t\xC3\xA9");
  ASSERT_TRUE(TavCodePageToUnicode(S(""), S("koi8-r"), false, s8, sErr));
  EXPECT_TRUE(s8.IsEmpty());
  ASSERT_TRUE(TavCodePageToUnicode(S("ab\xFF"), S("UTF-8"), true, s8, sErr));
  EXPECT_STREQ(s8.GetRawString(), "ab");
}

TEST(CodePage, Table) {
  EXPECT_EQ(TavGetCodePageNumByName("Windows-1252"), 1252);
  EXPECT_EQ(TavGetCodePageNumByName("KS_C_5601-1987"), 949);
  EXPECT_EQ(TavGetCodePageNumByName("utf-8"), 0);
  EXPECT_EQ(TavGetCodePageNumByName(""), 0);
  EXPECT_EQ(TavGetCodePageByNum(65001), nullptr);
  EXPECT_STREQ(TavGetCodePageByNum(0), "");
  EXPECT_STREQ(TavGetCodePageByNum(50220), "iso-2022-jp");
}

TEST(CodePage, ToCodePage) {
  EXPECT_STREQ(GfUnicodeToCodePage(W(u"\u00E9"), 65001).GetRawString(), "\xC3\xA9");
  EXPECT_EQ(GfUnicodeToCodePageW(W(u"\u00E9"), 0), W(u"\u00C3\u00A9"));
  zemo::test::CAssertCapture capture;
  EXPECT_STREQ(GfUnicodeToCodePage(W(u"ab"), 1252).GetRawString(), "ab");
  ASSERT_EQ(capture.Exprs().size(), 1u);
  EXPECT_EQ(capture.Exprs()[0], "FALSE");
}

TEST(CodePage, Windows1252) {
  const W w = CA2CT(Bytes("\x80\x81\xE9"), 0);
  EXPECT_EQ(w, W(u"\u20AC\u0081\u00E9"));
  EXPECT_EQ(CT2CA(w, 0), Bytes("\x80\x81\xE9"));
  const S s = CT2CA(W(u"\u0416"), 1252);
  EXPECT_EQ(s.GetLength(), 1);
  EXPECT_EQ(s.GetRawString()[0], 0);
  // The whole range 0x80 to 0x9F agrees with iconv where iconv assigns it.
  for (int b = 0x80; b <= 0x9F; ++b) {
    const char ch = char(b);
    W wIconv;
    S sErr;
    const W wOwn = CA2CT(S(&ch, 1), 0);
    if (GfCodePageToUnicode(&ch, 1, 1252, false, wIconv, sErr)) {
      EXPECT_EQ(wOwn, wIconv) << b;
    } else {
      EXPECT_EQ(int(wOwn[0]), b) << "unassigned bytes map to themselves";
    }
    EXPECT_EQ(CT2CA(wOwn, 0), S(&ch, 1)) << b;
  }
  // One character at a time: the string pair's table, but a unit that the
  // code page carries in another byte has no byte of its own.
  const struct {
    const char* pszLabel;
    char16_t ch;
    bool bMapped;
    unsigned char b;
  } kNarrow[] = {
      {"Latin-1", 0x00E9, true, 0xE9},         {"euro sign", 0x20AC, true, 0x80},
      {"unassigned byte", 0x0081, true, 0x81}, {"control moved by the table", 0x0080, false, 0},
      {"outside the page", 0x0416, false, 0},
  };
  for (const auto& c : kNarrow) {
    unsigned char b = 0x55;
    EXPECT_EQ(TavUnicodeToCp1252(c.ch, b), c.bMapped) << c.pszLabel;
    EXPECT_EQ(b, c.b) << c.pszLabel;
    if (c.bMapped) {
      EXPECT_EQ(TavCp1252ToUnicode(b), c.ch) << c.pszLabel;
    }
  }
}

// Each code page of the table: a text that it can hold, encoded by the
// `iconv` command, decodes to the same text.
TEST(CodePage, AgainstIconvCommand) {
  if (!zemo::test::HaveProgram("/usr/bin/iconv")) GTEST_SKIP() << "no iconv command";
  struct {
    int nCodePage;
    const char* pszIconvName;
    std::string utf8;
  } const cases[] = {
      {932, "SHIFT_JIS", "\xE3\x81\x82\xE6\x97\xA5\xE6\x9C\xAC abc"},
      {936, "GB2312", "\xE4\xB8\xAD\xE6\x96\x87 abc"},
      {949, "CP949", "\xED\x95\x9C\xEA\xB5\xAD\xEC\x96\xB4 abc"},
      {950, "BIG5", "\xE4\xB8\xAD\xE6\x96\x87 abc"},
      {1250, "WINDOWS-1250", "\xC5\x81\xC3\xB3\xC5\xBA \xC4\x8D\xE2\x82\xAC"},
      {1251, "WINDOWS-1251", "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82"},
      {1252, "WINDOWS-1252", "Gr\xC3\xBC\xC3\x9F\x65 \xE2\x82\xAC \xE2\x80\x9Cq\xE2\x80\x9D"},
      {1253, "WINDOWS-1253", "\xCE\x95\xCE\xBB\xCE\xBB\xCE\xAC\xCE\xB4\xCE\xB1"},
      {1254, "WINDOWS-1254", "\xC4\xB0stanbul \xC5\x9F"},
      {1255, "WINDOWS-1255", "\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D"},
      {1256, "WINDOWS-1256", "\xD8\xB3\xD9\x84\xD8\xA7\xD9\x85"},
      {1257, "WINDOWS-1257", "\xC4\x81\xC5\xA1\xC5\xBE \xC4\xB7"},
      {1258, "WINDOWS-1258", "Vi\xE1\xBB\x87t"},
      {20127, "US-ASCII", "plain ascii ~"},
      {20866, "KOI8-R", "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82"},
      {28599, "ISO-8859-9", "\xC4\xB0stanbul \xC4\x9F"},
      {50220, "ISO-2022-JP", "\xE3\x81\x82\xE6\x97\xA5\xE6\x9C\xAC abc"},
  };
  zemo::test::CTempDir dir;
  dir.Write("in.txt", "");
  for (const auto& c : cases) {
    dir.Write("in.txt", c.utf8);
    ASSERT_TRUE(zemo::test::RunToEnd(
        {"iconv", "-f", "UTF-8", "-t", c.pszIconvName, dir.File("in.txt")}, dir.File("out.bin")))
        << c.nCodePage;
    const std::string encoded = dir.Read("out.bin");
    W w;
    S sErr;
    ASSERT_TRUE(GfCodePageToUnicode(Bytes(encoded), c.nCodePage, false, w, sErr))
        << c.nCodePage << ": " << sErr.GetRawString();
    EXPECT_EQ(std::string(GfUnicodeToUtf8(w).GetRawString()), c.utf8) << c.nCodePage;
    S s8;
    ASSERT_TRUE(
        TavCodePageToUnicode(Bytes(encoded), S(TavGetCodePageByNum(c.nCodePage)), false, s8, sErr))
        << c.nCodePage;
  }
}

}  // namespace
