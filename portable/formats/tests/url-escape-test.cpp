// Tests of the decoding of percent and "\u" escapes.

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "portable/core/tav-rbtree.h"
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
    // The explicit length keeps a decoded NUL and what follows it in the comparison, which "a%00b"
    // needs.
    EXPECT_EQ(std::string(s, s.GetLength()), c.sOut);
  }
}

// Slash, dot and tilde stay, while '%', '!', ':', brackets and '*' are escaped. CR and LF become
// %0D and %0A, so a text with line breaks stays on one header line and cannot start a second one.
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
    // Built from a C string, which would end at a NUL; none of these texts has one.
    TAV::CStringT<char> s = QzEscapeUrlPC(TAV::CStringT<char>(c.first.c_str()));
    EXPECT_EQ(std::string(s, s.GetLength()), c.second);
    // Unescaping gives the text back.
    TAV::CStringT<char> sBack = QzUnescapeUrl8(s);
    EXPECT_EQ(std::string(sBack, sBack.GetLength()), c.first);
  }
  // Without kQzUrlEscapePercent a '%' is left alone, so the %20 already there is not escaped
  // twice. The other blank becomes '+' because of the flag given.
  TAV::CStringT<char> sKept = QzEscapeUrl(TAV::CStringT<char>("a%20b c"), kQzUrlSpacesAsPlus);
  EXPECT_EQ(std::string(sKept, sKept.GetLength()), "a%20b+c");
}

}  // namespace

namespace {

// Takes the length from the string object, so that NULs inside the text are compared too.
std::string Std(const TAV::CStringT<char>& s) { return std::string(s, s.GetLength()); }

// The wrappers differ in the blank: the form encoder writes '+', the other two write %20. All
// three escape '%', which plain QzEscapeUrl does only with its flag.
TEST(UrlEscapeOut, WrappersFixTheirFlags) {
  const TAV::CStringT<char> sIn("a b/c%d!e~f");
  EXPECT_EQ(Std(QzEscapeUrlPC(sIn)), "a%20b/c%25d%21e~f");
  EXPECT_EQ(Std(QzEscapeUrlCanonic(sIn)), "a%20b/c%25d%21e~f");
  EXPECT_EQ(Std(QzEncodeFormValue(sIn)), "a+b/c%25d%21e~f");
  EXPECT_EQ(Std(QzEscapeUrl(TAV::CStringT<char>("100%"), 0)), "100%");
  EXPECT_EQ(Std(QzEscapeUrl(TAV::CStringT<char>("100%"), kQzUrlEscapePercent)), "100%25");
  // A NUL inside the text is escaped, not the end of it.
  EXPECT_EQ(Std(QzEscapeUrlPC(TAV::CStringT<char>("a\0b", 3))), "a%00b");
  TAV::CStringT<char> sOut("old");
  // An empty input counts as success and must replace the old content of sOut, not leave it there.
  EXPECT_TRUE(QzEscapeUrlOut(TAV::CStringT<char>(), sOut, 0));
  EXPECT_TRUE(sOut.IsEmpty());
}

TEST(UrlEscapeOut, BoundedBufferNeverHoldsAPartialEscape) {
  char buf[8];
  // Filled with a known byte so that the checks can tell which places were written.
  memset(buf, 'X', sizeof buf);
  unsigned long n = 0;
  EXPECT_FALSE(AtlEscapeUrl("a b", buf, &n, 4, kQzUrlEscapePercent));
  // "a%20b" has five characters. The count leaves out the NUL and is also set when the buffer is
  // too small, so a caller can learn the size to allocate: n + 1.
  EXPECT_EQ(n, 5u);
  EXPECT_EQ(buf[0], 'a');
  EXPECT_EQ(buf[1], 'X');  // no part of "%20"
  memset(buf, 'X', sizeof buf);
  // Six is the smallest size that works: five characters and the NUL.
  EXPECT_TRUE(AtlEscapeUrl("a b", buf, &n, 6, kQzUrlEscapePercent));
  EXPECT_STREQ(buf, "a%20b");
  EXPECT_FALSE(AtlEscapeUrl("abc", buf, nullptr, 3, 0));  // no room for the NUL
}

// Here '-', '_' and '.' are escaped as well; only letters and digits stay. The 16-bit form writes
// a single escape for a character, so U+20AC gives %AC, its low byte.
TEST(UrlEscapeOut, AlphanumericOnlyEncoder) {
  EXPECT_EQ(Std(GfStandardUrlEncodeA(TAV::CStringT<char>("a-b_c.d"))), "a%2Db%5Fc%2Ed");
  EXPECT_EQ(Std(GfStandardUrlEncodeA(TAV::CStringT<char>("\xC3\xBC"))), "%C3%BC");
  TAV::CStringT<char16_t> s = GfStandardUrlEncode(TAV::CStringT<char16_t>(u"x\u20AC "));
  EXPECT_TRUE(s == TAV::CStringT<char16_t>(u"x%AC%20"));
  EXPECT_TRUE(GfIsCharUrlSafe('z'));
  EXPECT_FALSE(GfIsCharUrlSafe('-'));
}

// GfUrlUnEscape16 turns each escape into one 16-bit character, so %C3%A9 gives two.
// QzUnescapeUrl16 reads the decoded bytes as UTF-8 and gives one, U+00E9; for %FF, which is not
// UTF-8, its result is empty. In form values '+' means a blank, but a '+' that comes from %2B must
// stay one.
TEST(UrlUnEscape, WideAndFormForms) {
  EXPECT_TRUE(GfUrlUnEscape16(TAV::CStringT<char16_t>(u"%C3%A9%%41%")) ==
              TAV::CStringT<char16_t>(u"\u00C3\u00A9%A"));
  EXPECT_TRUE(QzUnescapeUrl16(TAV::CStringT<char>("%C3%A9")) == TAV::CStringT<char16_t>(u"\u00E9"));
  EXPECT_TRUE(QzUnescapeUrl16(TAV::CStringT<char>("%FF")).IsEmpty());
  EXPECT_EQ(Std(QzUnencodeFormValue(TAV::CStringT<char>("a+b%2Bc"))), "a b+c");
  // Only whole escapes: a stray '%' and "\u" stay, where the default decodes them.
  const TAV::CStringT<char> sStray("50%+%4g%41%%\\u0041%4");
  EXPECT_EQ(Std(QzUnencodeFormValue(sStray, true)), "50% %4gA%%\\u0041%4");
  EXPECT_EQ(Std(QzUnencodeFormValue(sStray)), "50 \x04gA%A\x04");
  // A form value round-trips through encoding and decoding.
  const TAV::CStringT<char> sForm("x = 1+2 & 50% \xC3\xBC");
  // The text holds '+', '&', '=' and '%' themselves, which would change the meaning of the form if
  // they were not escaped.
  EXPECT_EQ(Std(QzUnencodeFormValue(QzEncodeFormValue(sForm))), Std(sForm));
}

// The first argument says whether the path stays UTF-8. With false it is converted to Windows-1252
// and back, where the euro sign is the byte 0x80 and U+00E9 is 0xE9.
TEST(UrlCp1252Path, ConvertsBothWaysAndRefusesUnmappable) {
  TavTermErr err;
  TAV::CStringT<char> sOut, sErr;
  ASSERT_TRUE(
      QzEncodeUtf8Path(false, TAV::CStringT<char>("\xE2\x82\xAC/\xC3\xA9"), sOut, err, sErr));
  EXPECT_EQ(Std(sOut), "\x80/\xE9");
  ASSERT_TRUE(QzDecodeUtf8Path(false, TAV::CStringT<char>("\x80/\xE9"), sOut, sErr));
  EXPECT_EQ(Std(sOut), "\xE2\x82\xAC/\xC3\xA9");
  ASSERT_TRUE(QzEncodeUtf8Path(true, TAV::CStringT<char>("\xE2\x82\xAC"), sOut, err, sErr));
  EXPECT_EQ(Std(sOut), "\xE2\x82\xAC");
  // U+263A has no Windows-1252 byte: the conversion fails instead of
  // sending a name with a 0 byte in it.
  EXPECT_FALSE(QzEncodeUtf8Path(false, TAV::CStringT<char>("a\xE2\x98\xBA"), sOut, err, sErr));
  EXPECT_EQ(err, TavTErr_Failure);
  // sOut still held the euro sign from the call before, so this shows that a failure clears it.
  EXPECT_TRUE(sOut.IsEmpty());
  EXPECT_NE(sErr.Find("U+263A"), -1) << sErr.GetRawString();
  // Every byte round-trips, the unassigned ones included.
  TAV::CStringT<char> sAll, sWide, sBack;
  // Starts at 1, so the NUL is left out. Windows-1252 leaves five byte values unassigned, among
  // them 0x81, and these have to survive as well.
  for (int b = 1; b < 256; b++) sAll.AppendChar(static_cast<char>(b));
  ASSERT_TRUE(QzDecodeUtf8Path(false, sAll, sWide, sErr));
  ASSERT_TRUE(QzEncodeUtf8Path(false, sWide, sBack, err, sErr));
  EXPECT_EQ(Std(sBack), Std(sAll));
}

}  // namespace

namespace {

TEST(UrlFormData, PairsDecodedLaterOnesWin) {
  TavFormDataMap map;
  // Put in before parsing to show that ParseFormData empties the map: the count of 3 below is a, b
  // and empty. The "&&" adds no field.
  map[TAV::CStringT<char>("stale")] = "x";
  TavTermErr err;
  TAV::CStringT<char> sErr, sValue;
  ASSERT_TRUE(ParseFormData(TAV::CStringT<char>("a=1&b=x+y%21&&a=2&empty="), map, err, sErr));
  EXPECT_EQ(map.GetCount(), 3u);
  ASSERT_TRUE(map.Lookup(TAV::CStringT<char>("a"), sValue));
  EXPECT_STREQ(sValue, "2");
  ASSERT_TRUE(map.Lookup(TAV::CStringT<char>("b"), sValue));
  EXPECT_STREQ(sValue, "x y!");
}

// A piece without '=' once joined the next piece's name ("a&b=1" gave the
// field "a&b"), so "?debug&id=5" lost "id"; now it is a field of its own
// with an empty value and the rest reads as it stands.
TEST(UrlFormData, PieceWithoutEqualsIsAnEmptyField) {
  struct Case {
    const char* label;
    const char* text;
    const char* fields;  // "name=value;" sorted by name
  } cases[] = {
      {"flag before a pair", "debug&id=5", "debug=;id=5;"},
      {"flag between pairs", "a=1&abc&b=2", "a=1;abc=;b=2;"},
      {"lone word", "word", "word=;"},
      {"decoded flag", "x+y%21&z=", "x y!=;z=;"},
      {"trailing ampersand", "a=1&", "a=1;"},
      {"empty text", "", ""},
  };
  for (const Case& c : cases) {
    TavFormDataMap map;
    TavTermErr err;
    TAV::CStringT<char> sErr;
    EXPECT_TRUE(ParseFormData(TAV::CStringT<char>(c.text), map, err, sErr)) << c.label;
    // The fields are moved into a tree ordered by name, so that the expected text does not depend
    // on the order in which the map gives them out.
    TAV::CRBTree<TAV::CStringT<char>, TAV::CStringT<char>> sorted;
    for (__POSITION* pos = map.GetStartPosition(); pos != nullptr;) {
      // GetNext returns the current pair and moves pos on, which is why the loop header has no
      // step.
      const TavFormDataMap::CPair* p = map.GetNext(pos);
      sorted.RBInsert(p->m_key, p->m_value);
    }
    std::string sFields;
    for (__POSITION* pos = sorted.GetHeadPosition(); pos != nullptr;) {
      const auto* p = sorted.GetNext(pos);
      sFields += std::string(p->m_key.GetRawString()) + "=" + p->m_value.GetRawString() + ";";
    }
    EXPECT_EQ(sFields, c.fields) << c.label;
  }
}

TEST(UrlFormData, MakeFormDataEncodesAndReadsBack) {
  TavFormDataMap map;
  map[TAV::CStringT<char>("q")] = "two words&more=1";
  map[TAV::CStringT<char>("a b")] = "~x/y.z_-";
  map[TAV::CStringT<char>("e")] = "";
  const TAV::CStringT<char> sText = MakeFormData(map);
  // Searched for rather than compared whole, because the order of the fields is not part of what
  // is tested.
  EXPECT_NE(std::string(sText.GetRawString()).find("q=two+words%26more%3D1"), std::string::npos)
      << sText.GetRawString();
  EXPECT_NE(std::string(sText.GetRawString()).find("a+b=~x/y.z_-"), std::string::npos);
  // The pieces have 22, 12 and 2 characters ("e=" for the empty value), and two '&' between them
  // make 38. A trailing '&' or a lost empty field would change the sum.
  EXPECT_EQ(sText.GetLength(), 38);
  TavFormDataMap back;
  TavTermErr err;
  TAV::CStringT<char> sErr, sValue;
  ASSERT_TRUE(ParseFormData(sText, back, err, sErr));
  EXPECT_EQ(back.GetCount(), 3u);
  ASSERT_TRUE(back.Lookup(TAV::CStringT<char>("q"), sValue));
  EXPECT_STREQ(sValue, "two words&more=1");
  ASSERT_TRUE(back.Lookup(TAV::CStringT<char>("a b"), sValue));
  EXPECT_STREQ(sValue, "~x/y.z_-");
  EXPECT_EQ(MakeFormData(TavFormDataMap()), "");
}

}  // namespace
