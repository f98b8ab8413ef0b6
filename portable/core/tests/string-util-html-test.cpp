// string-util-html-test.cpp: memory dumps, the text test, the reverse of
// the printable form, the character-range tests, markup removal and the C
// literal escape.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "portable/core/tav-string-util.h"

namespace {

using S = TAV::CStringT<char>;
using W = TAV::CStringT<char16_t>;

std::string Std(const S& s) { return std::string(s.GetRawString(), size_t(s.GetLength())); }
std::u16string Std(const W& s) { return std::u16string(s.GetRawString(), size_t(s.GetLength())); }
S Bytes(const std::vector<unsigned char>& v) {
  return S(reinterpret_cast<const char*>(v.data()), int(v.size()));
}

TEST(StringUtilPrintable, LogLinesCannotBeForged) {
  // A reply that tries to add a line of its own to the log stays on one.
  const S sReply("x\n2026-01-01 00:00:00 #1 login ok\r\n");
  const S sShown = GfPrintableA(sReply);
  EXPECT_EQ(sShown.Find('\n', 0), -1);
  EXPECT_EQ(sShown.Find('\r', 0), -1);
  EXPECT_EQ(Std(sShown), "x\\n2026-01-01 00:00:00 #1 login ok\\r\\n");
  EXPECT_EQ(GfPrintable(W(u"a\nb")).Find(u'\n', 0), -1);
}

TEST(StringUtilPrintable, MemoryDumps) {
  const unsigned char ab[] = {0x41, 0x0A, 0x80, 0x7F};
  EXPECT_EQ(Std(QzPrintableMemA(ab, 2)), "@2:A(41)[0A]");
  EXPECT_EQ(Std(QzPrintableMemA(ab, 4)), "@4:A(41)[0A][80]\x7F(7F)");
  EXPECT_EQ(Std(QzPrintableMemA(nullptr, 0)), "@0:");
  const char16_t units[] = {u'z', 0x1F, 0x20AC};
  EXPECT_EQ(Std(QzPrintableMemW(units, 3)), u"@3:z(7A)[1F][20AC]");
  const std::vector<unsigned char> big(65540, 'x');
  const S sBig = QzPrintableMemA(big.data(), int(big.size()));
  EXPECT_EQ(Std(sBig).substr(size_t(sBig.GetLength() - 8)), "x(78)...");
  EXPECT_EQ(sBig.GetLength(), 7 + 65536 * 5 + 3);
}

TEST(StringUtilPrintable, LooksLikeText) {
  struct {
    const char* label;
    std::vector<unsigned char> bytes;
    bool bText;
  } cases[] = {
      {"one bad byte in 40", std::vector<unsigned char>(40, 'a'), true},
      {"two bad bytes in 40", std::vector<unsigned char>(40, 'a'), false},
      {"two-byte UTF-8 is fine", std::vector<unsigned char>(20, 'a'), true},
      {"three-byte UTF-8 counts three", std::vector<unsigned char>(59, 'a'), false},
      {"tab, line feed, return", {'a', '\t', '\n', '\r'}, true},
      {"empty", {}, true},
  };
  cases[0].bytes[5] = 0x01;
  cases[1].bytes[5] = cases[1].bytes[9] = 0x01;
  cases[2].bytes[0] = 0xC3;
  cases[2].bytes[1] = 0xA9;
  cases[3].bytes[0] = 0xE2;
  cases[3].bytes[1] = 0x82;
  cases[3].bytes[2] = 0xAC;
  for (const auto& c : cases) {
    EXPECT_EQ(IsPrintable(c.bytes.data(), int(c.bytes.size())), c.bText) << c.label;
  }
  // The walk ends at the end of a header block; the binary body after it is
  // not looked at, but the full length still counts.
  std::vector<unsigned char> msg = {'H', ':', 'v', '\r', '\n', '\r', '\n'};
  msg.insert(msg.end(), 30, 0x00);
  EXPECT_TRUE(IsPrintable(msg.data(), int(msg.size())));
}

TEST(StringUtilPrintable, ReferencesBackToUnits) {
  struct {
    const char16_t* in;
    const char16_t* want;
  } const cases[] = {
      {u"&#65;&#66;1", u"AB1"},
      {u"x&#y", u"x"},
      {u"&#233", u"\u00e9"},
      {u"a&#66b", u"aBb"},
      {u"&", u"&"},
      {u"&#1046;&#65601;", u"\u0416A"},  // 65601 keeps its low 16 bits: 65
      {u"", u""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Std(TavPrintableToStr(W(c.in))), std::u16string(c.want))
        << Std(GfUnicodeToUtf8(c.in));
  }
  // What the printable form escapes as a reference comes back.
  const W sOdd(u"\u0416\u00e9\x01");
  EXPECT_EQ(Std(TavPrintableToStr(GfPrintable(sOdd))), Std(sOdd));
}

TEST(StringUtilPrintable, CharacterRanges) {
  EXPECT_TRUE(TavIsByteStringW(W(u"\u00ff")));
  EXPECT_FALSE(TavIsByteStringW(W(u"\u0100")));
  EXPECT_TRUE(TavIsAsciiString(S("a\x7F")));
  EXPECT_FALSE(TavIsAsciiString(S("\xC3\xA9")));
  EXPECT_TRUE(TavIsAsciiAndPrintableString(S(" ~\x7F")));
  EXPECT_FALSE(TavIsAsciiAndPrintableString(S("a\tb")));
  EXPECT_TRUE(TavIsPrintableString(S("\xC3\xA9")));
  S sErr;
  EXPECT_FALSE(TavIsPrintableString(S("ab\x1b"), sErr));
  EXPECT_EQ(Std(sErr), "String contains unprintable character 0x1B");
  for (const S& s : {S(""), S("a")}) {
    EXPECT_TRUE(TavIsByteStringW(GfUtf8ToUnicode(s)));
    EXPECT_TRUE(TavIsAsciiString(s));
    EXPECT_TRUE(TavIsAsciiAndPrintableString(s));
    EXPECT_TRUE(TavIsPrintableString(s));
  }
}

TEST(StringUtilPrintable, FormStrings) {
  struct {
    const char* label;
    S text;
    bool bOk;
    const char* err;
  } const cases[] = {
      {"plain text", S("name=a b\r\n\t"), true, ""},
      {"bell", S("a\x07"), false, "String contains bad char 0x07"},
      {"zero byte", S("a\0b", 3), false, "String contains bad char 0x00"},
      {"escape", S("\x1b[0m"), false, "String contains bad char 0x1B"},
      {"bytes 1 to 5 and 25 pass", S("\x01\x05\x19"), true, ""},
      {"token form passes at once", S("S-abcdef_12345\x07"), true, ""},
      {"token form needs 14 bytes", S("S-abc_12\x07"), false, "String contains bad char 0x07"},
  };
  for (const auto& c : cases) {
    S sErr;
    EXPECT_EQ(TavIsFormString(c.text, sErr), c.bOk) << c.label;
    EXPECT_EQ(Std(sErr), c.err) << c.label;
  }
  EXPECT_TRUE(TavIsGoodCppIdentifier(S("_a1")));
  EXPECT_TRUE(TavIsGoodCppIdentifier(S("Zx")));
  EXPECT_FALSE(TavIsGoodCppIdentifier(S("1a")));
  EXPECT_FALSE(TavIsGoodCppIdentifier(S("")));
  EXPECT_FALSE(TavIsGoodCppIdentifier(S("a-b")));
}

TEST(StringUtilHtml, HtmlToText) {
  struct {
    const char* label;
    const char* html;
    bool bLineFeeds;
    const char* text;
    const char* rest;
  } const cases[] = {
      {"tags", "Hi <b>there</b> you", true, " Hi there", " you"},
      {"no markup", "plain", true, "", "plain"},
      {"tag first", "<p>x", true, "", "x"},
      {"unclosed tag", "a <b", true, " a", ""},
      {"line feeds kept", "a\nb<br>", false, " a\nb", ""},
      {"line feeds to blanks", "a\nb<br>", true, " a b", ""},
      {"script dropped", "x<script>alert(1)</script>y", true, " x", "y"},
      {"SCRIPT in capitals", "<SCRIPT>a<b</script>z", true, "", "z"},
      {"script with attributes is a plain tag", "<script src=a>t</script>", true, " t", ""},
      {"style dropped", "<style type=x>p{}</style>q", true, "", "q"},
      {"unclosed script drops the rest", "a<script>b", true, " a", ""},
      {"blank pieces skipped", "<a> </a>  <b>", true, "", ""},
  };
  for (const auto& c : cases) {
    S sText("[");
    S sRest("old");
    TavHtmlToText(S(c.html), sText, sRest, c.bLineFeeds);
    EXPECT_EQ(Std(sText), std::string("[") + c.text) << c.label << ": the text is appended to";
    EXPECT_EQ(Std(sRest), c.rest) << c.label;
  }
}

TEST(StringUtilHtml, SanitizeKeepsAllTheText) {
  struct {
    const char* html;
    const char* want;
  } const cases[] = {
      {"Hi <b>there</b> you", "Hi there you"},
      {"<p>x", "x"},
      {"a <b", "a"},
      {"no markup at all ", "no markup at all "},
      {"<h1>Error</h1>\n<p>Not\nfound</p>", "Error Not found"},
      {"before<script>x()</script>after", "beforeafter"},
      {"<<>>", ">"},
  };
  for (const auto& c : cases) {
    const S s = TavSanitizeHtml(S(c.html));
    EXPECT_EQ(Std(s), c.want) << c.html;
    EXPECT_EQ(s.Find('<', 0), -1) << c.html;
  }
}

TEST(StringUtilHtml, EscapeForC) {
  struct {
    const char* label;
    S in;
    const char* want;
  } const cases[] = {
      {"hex digit after an escape that is no hex digit", Bytes({0x01, 0x47, 0x31, 0x0A}),
       "\\x01G1\\n"},
      {"hex digits after an escape", Bytes({0x01, 0x41, 0x31}), "\\x01\\x41\\x31"},
      {"tab and return", S("a\tb\rz"), "a\\tb\\x0Dz"},
      {"high bytes", S("\xC3\xA9"), "\\xC3\\xA9"},
      {"quote", S("say \"hi\""), "say \\\"hi\\\""},
      {"backslash", S("C:\\dir"), "C:\\\\dir"},
      {"backslash after an escape", Bytes({0x01, '\\', 'a'}), "\\x01\\\\a"},
      {"quote does not extend an escape", Bytes({0x7F, '"', 'b'}), "\\x7F\\\"b"},
  };
  for (const auto& c : cases) EXPECT_EQ(Std(TavEscapeStrForC(c.in)), c.want) << c.label;
}

}  // namespace
