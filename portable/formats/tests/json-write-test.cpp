// Tests of the JSON token writers.

#include "portable/formats/tav-json-write.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

#include "testsupport/assert-capture.h"

namespace {

using TAV::CStringT;
using namespace std::string_literals;

// Outcome of one writer call. sMsg is filled only when bOk is false, while sText holds whatever
// reached the stream in either case, so tests can also check what a failed call left behind.
struct CWritten {
  bool bOk;
  std::string sText;
  std::string sMsg;
};

// Runs one token writer on a stream that collects into a string. The stream has to be opened
// before the writer uses it, and both share err and sMsg, so a message from the writer ends up in
// the result.
CWritten Write(const std::function<bool(TavStream&, TavTermErr&, CStringT<char>&)>& write) {
  CStringT<char> sOut;
  TavStrStream stream(sOut);
  TavTermErr err;
  CStringT<char> sMsg;
  stream.Open(false, err, sMsg);
  bool bOk = write(stream, err, sMsg);
  // The length is passed explicitly so that a zero byte in the output would not cut the text
  // short. sMsg is read as a terminated string.
  return {bOk, std::string(sOut, sOut.GetLength()), bOk ? "" : std::string(sMsg)};
}

// Covers the 8-bit overload. Without flags, non-ASCII text comes out as UTF-16 escapes: C3 A9
// decodes to U+00E9, and F0 9F 98 80 decodes to U+1F600, which needs a pair. Subtracting 0x10000
// leaves 0xF600, whose upper ten bits 0x3D give d83d and lower ten bits 0x200 give de00. A stray
// continuation byte is taken as its own value, but a lead byte cut off by the end becomes U+FFFD.
TEST(JsonWriteStrings, EscapesByFlags) {
  struct {
    const char* pszLabel;
    // A std::string, because one case holds a zero byte that a plain C string would end at.
    std::string sValue;
    unsigned int nFlags;
    const char* pszExpected;
  } cases[] = {
      {"angle brackets", "<a>", 0, R"("\u003ca\u003e")"},
      {"solidus", "/", 0, R"("\/")"},
      {"solidus raw", "/", enJsonPutNoSlashEscape, R"("/")"},
      {"table characters", "\"\\\b\f\n\r\t", 0, R"("\"\\\b\f\n\r\t")"},
      {"control byte", "\x01", 0, R"("\u0001")"},
      {"nul byte", "a\0b"s, 0, R"("a\u0000b")"},
      {"delete stays raw", "\x7F", 0, "\"\x7F\""},
      {"two-byte sequence", "\xC3\xA9", 0, R"("\u00e9")"},
      {"two-byte sequence raw", "\xC3\xA9", enJsonPutRawUtf8, "\"\xC3\xA9\""},
      {"four-byte sequence", "\xF0\x9F\x98\x80", 0, R"("\ud83d\ude00")"},
      {"lone continuation byte", "\x80", 0, R"("\u0080")"},
      {"cut sequence at the end", "\xC3", 0, R"("\ufffd")"},
      {"minimal escapes", "\n\x01<\xC3\xA9", enJsonPutMinimalEscapes, "\"\\n\x01<\xC3\xA9\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pszLabel);
    CWritten w = Write([&](TavStream& s, TavTermErr& e, CStringT<char>& m) {
      // Passing the size makes the zero byte part of the value. The raw strings in the table
      // include the surrounding quotes, which the writer adds itself from the quote argument.
      return PutJsonQuotedStringValue(s, c.sValue.data(), static_cast<int>(c.sValue.size()), '"',
                                      c.nFlags, e, m);
    });
    EXPECT_TRUE(w.bOk) << w.sMsg;
    EXPECT_EQ(w.sText, c.pszExpected);
  }
}

TEST(JsonWriteStrings, UndecodableSequenceFails) {
  // The capture must exist before the call, since the failure raises an assertion that the last
  // check expects to find exactly once, at level 0.
  zemo::test::CAssertCapture capture;
  // A three-byte lead before two ASCII bytes decodes to more units than
  // one sequence may give.
  CWritten w = Write([](TavStream& s, TavTermErr& e, CStringT<char>& m) {
    // A length of -1 stands for a zero-terminated value. The leading x shows how far the writer
    // gets before it meets the bad sequence.
    return PutJsonQuotedStringValue(s, "x\xE2\x41\x42", -1, '"', 0, e, m);
  });
  EXPECT_FALSE(w.bOk);
  EXPECT_EQ(w.sMsg, "Bad UTF8 encoding in input value");
  EXPECT_EQ(w.sText, "\"x") << "what came before stays written";
  EXPECT_EQ(capture.Levels(), std::vector<int>{0});
}

// A name goes out bare only if the flag asks for it and the name is a valid identifier; otherwise
// it is quoted, so this call succeeds even for an empty name. Reserved words stay bare until the
// second flag is added, and they match as whole words: class gains quotes, classy does not.
TEST(JsonWriteNames, QuotedUnlessBareAndValid) {
  struct {
    const char* pszName;
    unsigned int nFlags;
    const char* pszExpected;
  } cases[] = {
      {"a", 0, R"("a")"},
      {"a", enJsonPutBareNames, "a"},
      {"a_1", enJsonPutBareNames, "a_1"},
      {"class", enJsonPutBareNames, "class"},
      {"class", enJsonPutBareNames | enJsonPutQuoteReservedNames, R"("class")"},
      {"yield", enJsonPutBareNames | enJsonPutQuoteReservedNames, R"("yield")"},
      {"abstract", enJsonPutBareNames | enJsonPutQuoteReservedNames, R"("abstract")"},
      {"classy", enJsonPutBareNames | enJsonPutQuoteReservedNames, "classy"},
      {"2x", enJsonPutBareNames, R"("2x")"},
      {"a-b", enJsonPutBareNames, R"("a-b")"},
      {"", enJsonPutBareNames, R"("")"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pszName);
    CWritten w = Write([&](TavStream& s, TavTermErr& e, CStringT<char>& m) {
      return PutJsonObjPropName(s, c.pszName, c.nFlags, e, m);
    });
    EXPECT_TRUE(w.bOk);
    EXPECT_EQ(w.sText, c.pszExpected);
  }
}

// Unlike the property name writer, this one has no quoted form to fall back on and must fail.
// Characters are written as they are checked, so a-b leaves an a in the stream before the dash is
// refused; the message gives the character and its hex code.
TEST(JsonWriteNames, IdentifierRefusesWhatIsNoName) {
  struct {
    const char* pszName;
    const char* pszMsg;
    const char* pszWritten;
  } cases[] = {
      {"", "JSON property name or identifier can not be empty", ""},
      {"2x", "JSON property name or identifier can not start with a digit", ""},
      {"a-b", "JSON property name or identifier can not start with char '-' (2d)", "a"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pszName);
    // A fresh capture per case, so that the expected single level belongs to this call alone.
    zemo::test::CAssertCapture capture;
    CWritten w = Write([&](TavStream& s, TavTermErr& e, CStringT<char>& m) {
      return PutJsonIdentifier(s, c.pszName, e, m);
    });
    EXPECT_FALSE(w.bOk);
    EXPECT_EQ(w.sMsg, c.pszMsg);
    EXPECT_EQ(w.sText, c.pszWritten);
    EXPECT_EQ(capture.Levels(), std::vector<int>{0});
  }
}

TEST(JsonWriteValues, NumbersBooleansAndLayout) {
  CWritten w = Write([](TavStream& s, TavTermErr& e, CStringT<char>& m) {
    // The && chain stops at the first failing writer. Values carry no separator of their own,
    // hence the explicit commas and the joined truefalse. Indent level 2 gives a newline and eight
    // spaces, four per level; level 0 gives the newline alone.
    return PutJsonInt32Value(s, INT32_MIN, e, m) && s.PutChar(',', e, m) &&
           PutJsonUInt32Value(s, UINT32_MAX, e, m) && s.PutChar(',', e, m) &&
           PutJsonBoolValue(s, true, e, m) && PutJsonBoolValue(s, false, e, m) &&
           PutJsonNewLineWithIndent(s, 2, e, m) && PutJsonNewLineWithIndent(s, 0, e, m);
  });
  EXPECT_TRUE(w.bOk);
  EXPECT_EQ(w.sText, "-2147483648,4294967295,truefalse\n        \n");
}

// Doubles keep 14 significant digits, so a third ends after fourteen threes. A whole mantissa gets
// .0 added, as in 100.0 and 1.0e+20, which keeps the text recognizable as a float. NaN and
// infinity have no JSON number form and become null.
TEST(JsonWriteValues, FloatsAndInt64) {
  struct {
    double dValue;
    const char* pszExpected;
  } cases[] = {
      {1.5, "1.5"},           {100.0, "100.0"},      {1.0 / 3.0, "0.33333333333333"},
      {-2.5, "-2.5"},         {1e20, "1.0e+20"},     {0.0, "0.0"},
      {0.1, "0.1"},           {1.25e-7, "1.25e-07"}, {123456789012.75, "123456789012.75"},
      {std::nan(""), "null"}, {HUGE_VAL, "null"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pszExpected);
    CWritten w = Write([&](TavStream& s, TavTermErr& e, CStringT<char>& m) {
      return PutJsonFloatValue(s, c.dValue, e, m);
    });
    EXPECT_TRUE(w.bOk);
    EXPECT_EQ(w.sText, c.pszExpected);
  }
  CWritten w = Write([](TavStream& s, TavTermErr& e, CStringT<char>& m) {
    // The smallest value is the edge case here, because its magnitude does not fit a positive
    // 64-bit integer.
    return PutJsonInt64Value(s, INT64_MIN, e, m);
  });
  EXPECT_EQ(w.sText, "-9223372036854775808");
}

// A numeric string is checked as a whole before output, so 12a writes nothing, while a literal is
// written character by character and ab1 leaves ab. Null and empty numbers become 0, but an empty
// literal is an error.
TEST(JsonWriteValues, NumberTextsAndLiterals) {
  struct {
    const char* pszLabel;
    std::function<bool(TavStream&, TavTermErr&, CStringT<char>&)> write;
    bool bOk;
    const char* pszText;
    const char* pszMsg;
  } cases[] = {
      {"empty number", [](auto& s, auto& e, auto& m) { return PutJsonNumericStr(s, "", e, m); },
       true, "0", ""},
      {"null number", [](auto& s, auto& e, auto& m) { return PutJsonNumericStr(s, nullptr, e, m); },
       true, "0", ""},
      {"number", [](auto& s, auto& e, auto& m) { return PutJsonNumericStr(s, "-1.5E+3", e, m); },
       true, "-1.5E+3", ""},
      {"bad number", [](auto& s, auto& e, auto& m) { return PutJsonNumericStr(s, "12a", e, m); },
       false, "", "Invalid number string"},
      {"literal", [](auto& s, auto& e, auto& m) { return PutJsonLiteral(s, "NaN", e, m); }, true,
       "NaN", ""},
      {"empty literal", [](auto& s, auto& e, auto& m) { return PutJsonLiteral(s, "", e, m); },
       false, "", "JSON literal can not be empty"},
      {"literal digit", [](auto& s, auto& e, auto& m) { return PutJsonLiteral(s, "ab1", e, m); },
       false, "ab", "JSON literal can not start with char '1' (31)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pszLabel);
    zemo::test::CAssertCapture capture;
    CWritten w = Write(c.write);
    EXPECT_EQ(w.bOk, c.bOk);
    EXPECT_EQ(w.sText, c.pszText);
    EXPECT_EQ(w.sMsg, c.pszMsg);
  }
}

// Covers the char16_t overload. It differs from the 8-bit one in ignoring the minimal escapes
// flag: U+0001 is still escaped. With raw UTF-8 output a surrogate pair is joined into four bytes,
// and a lone surrogate turns into EF BF BD, the encoding of U+FFFD.
TEST(JsonWriteStrings, SixteenBitForm) {
  struct {
    const char* pszLabel;
    std::u16string sValue;
    unsigned int nFlags;
    const char* pszExpected;
  } cases[] = {
      {"ascii and table", u"a/\"\n", 0, R"("a\/\"\n")"},
      {"no slash escape", u"a/b", enJsonPutNoSlashEscape, R"("a/b")"},
      {"angle and control", u"<\x01", 0, R"("\u003c\u0001")"},
      {"escaped non-ascii", u"\u00e9\U0001F600", 0, R"("\u00e9\ud83d\ude00")"},
      {"raw non-ascii", u"\u00e9\U0001F600", enJsonPutRawUtf8, "\"\xC3\xA9\xF0\x9F\x98\x80\""},
      {"raw lone surrogate", std::u16string(1, u'\xDC00'), enJsonPutRawUtf8, "\"\xEF\xBF\xBD\""},
      {"minimal escapes ignored", u"\x01", enJsonPutMinimalEscapes, R"("\u0001")"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pszLabel);
    CWritten w = Write([&](TavStream& s, TavTermErr& e, CStringT<char>& m) {
      // The size counts 16-bit units, so U+1F600 counts as two.
      return PutJsonQuotedStringValue(s, c.sValue.data(), static_cast<int>(c.sValue.size()), '"',
                                      c.nFlags, e, m);
    });
    EXPECT_TRUE(w.bOk);
    EXPECT_EQ(w.sText, c.pszExpected);
  }
}

// The choice depends on how much of the value is awkward as text, not on whether such a byte
// occurs: one control byte stays a string, two in a row do not, and three high bytes out of four
// call for Base64.
TEST(JsonWriteValues, Base64ChoiceAndEncodedText) {
  struct {
    const char* pszLabel;
    std::string sBytes;
    bool bBase64;
  } cases[] = {
      {"one control byte", "\x01", false},      {"two control bytes", "\x01\x01", true},
      {"plain text", "hello world", false},     {"text with one quote", "say \"hi\" now", false},
      {"mostly binary", "a\x80\x81\x82", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pszLabel);
    EXPECT_EQ(
        JsonCheckBinaryValueNeedBase64Encoding(c.sBytes.data(), static_cast<int>(c.sBytes.size())),
        c.bBase64);
  }
  CWritten w = Write([](TavStream& s, TavTermErr& e, CStringT<char>& m) {
    // The argument is Base64 text already; the writer puts it between quotes and does not encode
    // it again.
    return PutJsonEncodedBase64Value(s, "aGk=", '"', e, m);
  });
  EXPECT_EQ(w.sText, "\"aGk=\"");
}

}  // namespace
