// Tests of the JSON token and value readers and the skipper.

#include "portable/formats/tav-json-read.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <functional>
#include <string>

#include "testsupport/assert-capture.h"

namespace {

using TAV::CStringT;
using zemo::test::CAssertCapture;
using namespace std::string_literals;

std::string Std(const CStringT<char>& s) { return std::string(s, s.GetLength()); }

using FRead = std::function<bool(TavStream&, TavTermErr&, CStringT<char>&)>;

struct CRun {
  bool bOk;
  TavErrType eErr;
  std::string sMsg;
  std::string sRest;  // the bytes left after the read
};

// Runs one read over the text and collects what is left.
CRun RunRead(const std::string& sText, const FRead& read) {
  CStringT<char> sData(sText.data(), static_cast<int>(sText.size()));
  TavStrStream stream(sData);
  TavTermErr err;
  CStringT<char> sMsg;
  stream.Open(true, err, sMsg);
  bool bOk = read(stream, err, sMsg);
  CRun r{bOk, err.m_eErr, bOk ? "" : Std(sMsg), ""};
  unsigned char ch;
  CStringT<char> sIgnored;
  while (stream.GetChar(ch, err, sIgnored)) r.sRest += static_cast<char>(ch);
  return r;
}

TEST(JsonNumbers, ReadAsIntegersOrFloats) {
  const std::string sZeros400(400, '0');
  struct {
    std::string sText;
    int64_t nInt;
    bool bFloat;
    double dValue;  // compared exactly: the value is correctly rounded
  } cases[] = {
      {"-0,", 0, false, 0},
      {"5.,", 5, true, 5.0},
      {".5,", 0, true, 0.5},
      {"5e,", 5, false, 0},
      {"1e-2,", 1, true, 0.01},
      {"+7,", 7, false, 0},
      {"-3.5e2,", -3, true, -350.0},
      {"0.1,", 0, true, 0.1},
      {"0.30000000000000004,", 0, true, 0.30000000000000004},
      {"1e23,", 1, true, 1e23},
      {"1.7976931348623157e308,", 1, true, DBL_MAX},
      {"2.2250738585072014e-308,", 2, true, DBL_MIN},
      {"4.9406564584124654e-324,", 4, true, 4.9406564584124654e-324},
      {"9223372036854775807,", INT64_MAX, false, 0},
      {"-9223372036854775808,", INT64_MIN, false, 0},
      // An integer part beyond 64 bits is a float; nothing overflows.
      {"9223372036854775808,", INT64_MAX, true, 9223372036854775808.0},
      {"123456789012345678901234567890,", INT64_MAX, true, 1.2345678901234568e29},
      {"-123456789012345678901234567890,", INT64_MIN, true, -1.2345678901234568e29},
      {"0.000000000000000000000000000001,", 0, true, 1e-30},
      // Digits beyond the significand's precision still scale the value.
      {"1" + sZeros400 + "e-400,", INT64_MAX, true, 1.0},
      {"0." + sZeros400 + "1e401,", 0, true, 1.0},
      {"1" + sZeros400 + ",", INT64_MAX, true, HUGE_VAL},
      {"0." + sZeros400 + "1,", 0, true, 0.0},
      {"1e99999999999999999999999,", 1, true, HUGE_VAL},
      {"-1e99999999999999999999999,", -1, true, -HUGE_VAL},
      {"1e-99999999999999999999999,", 1, true, 0.0},
      {"1e309,", 1, true, HUGE_VAL},
      {"1e-400,", 1, true, 0.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sText.substr(0, 40));
    int64_t nInt = -1;
    double d = -1;
    bool bFloat = false;
    CRun r = RunRead(c.sText, [&](TavStream& s, TavTermErr& e, CStringT<char>& m) {
      return GetJsonNumericValue(s, false, nInt, d, bFloat, e, m);
    });
    ASSERT_TRUE(r.bOk) << r.sMsg;
    EXPECT_EQ(r.sRest, ",");
    EXPECT_EQ(nInt, c.nInt);
    EXPECT_EQ(bFloat, c.bFloat);
    EXPECT_EQ(d, c.dValue);
  }
}

TEST(JsonNumbers, CheckOnlyReadsTheSameTextAndKeepsZero) {
  int64_t nInt = -1;
  double d = -1;
  bool bFloat = false;
  CRun r = RunRead("-12.5e3,", [&](TavStream& s, TavTermErr& e, CStringT<char>& m) {
    return GetJsonNumericValue(s, true, nInt, d, bFloat, e, m);
  });
  ASSERT_TRUE(r.bOk) << r.sMsg;
  EXPECT_EQ(r.sRest, ",");
  EXPECT_EQ(nInt, 0);
  EXPECT_EQ(d, 0.0);
  EXPECT_TRUE(bFloat);
}

// Check only reads and checks the same text as the normal mode: every
// number reader accepts and refuses the same numbers, leaves the same bytes
// in the stream, and gives zero.
TEST(JsonNumbers, CheckOnlyMatchesTheNormalModeForEveryReader) {
  enum EnReader { kInt32, kUInt32, kInt64, kFloat };
  struct {
    const char* pszLabel;
    EnReader eReader;
    const char* pszText;
    bool bOk;
  } cases[] = {
      {"int32 in range", kInt32, "-2147483648,", true},
      {"int32 with fraction", kInt32, "12.75e1,", true},
      {"int32 too large", kInt32, "2147483648,", false},
      {"uint32 top", kUInt32, "4294967295,", true},
      {"uint32 negative", kUInt32, "-1,", false},
      {"uint32 too large", kUInt32, "4294967296,", false},
      {"int64 top", kInt64, "9223372036854775807,", true},
      {"int64 too large", kInt64, "9223372036854775808,", false},
      {"float", kFloat, "-3.5e2,", true},
      {"float integer", kFloat, "42,", true},
      {"no digit", kInt32, "-,", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pszLabel);
    CRun runs[2];
    double dGot[2] = {-1, -1};
    for (int nCheck = 0; nCheck < 2; nCheck++) {
      runs[nCheck] = RunRead(c.pszText, [&](TavStream& s, TavTermErr& e, CStringT<char>& m) {
        bool bCheck = nCheck == 1;
        bool b = false;
        switch (c.eReader) {
          case kInt32: {
            int32_t n = -5;
            b = GetJsonInt32Value(s, bCheck, n, e, m);
            dGot[nCheck] = n;
            break;
          }
          case kUInt32: {
            uint32_t n = 5;
            b = GetJsonUInt32Value(s, bCheck, n, e, m);
            dGot[nCheck] = n;
            break;
          }
          case kInt64: {
            int64_t n = -5;
            b = GetJsonInt64Value(s, bCheck, n, e, m);
            dGot[nCheck] = static_cast<double>(n);
            break;
          }
          case kFloat: {
            double d = -5;
            b = GetJsonFloatValue(s, bCheck, d, e, m);
            dGot[nCheck] = d;
            break;
          }
        }
        return b;
      });
    }
    EXPECT_EQ(runs[0].bOk, c.bOk) << runs[0].sMsg;
    EXPECT_EQ(runs[1].bOk, c.bOk) << runs[1].sMsg;
    EXPECT_EQ(runs[1].sMsg, runs[0].sMsg);
    EXPECT_EQ(runs[1].sRest, runs[0].sRest);
    if (c.bOk) {
      EXPECT_EQ(dGot[1], 0.0);
    }
  }
}

TEST(JsonNumbers, SixtyFourBitAndFloatReaders) {
  struct {
    const char* pszText;
    bool bOk;
    int64_t nInt;   // GetJsonInt64Value
    double dValue;  // GetJsonFloatValue
  } cases[] = {
      {"9223372036854775807 ", true, INT64_MAX, 9223372036854775807.0},
      {"-9223372036854775808 ", true, INT64_MIN, -9223372036854775808.0},
      {"1.9 ", true, 1, 1.9},
      {"1e3 ", true, 1, 1000.0},
      {"-0 ", true, 0, 0.0},
      {"9223372036854775808 ", false, 0, 9223372036854775808.0},
      {"-9223372036854775809 ", false, 0, -9223372036854775809.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pszText);
    int64_t n = -7;
    CRun r = RunRead(c.pszText, [&](TavStream& s, TavTermErr& e, CStringT<char>& m) {
      return GetJsonInt64Value(s, false, n, e, m);
    });
    EXPECT_EQ(r.bOk, c.bOk);
    if (c.bOk) {
      EXPECT_EQ(n, c.nInt);
    } else {
      EXPECT_EQ(r.sMsg, "JSON read error: Integer value out of range, at position " +
                            std::to_string(std::string(c.pszText).size() - 1) + ", line 0");
      EXPECT_EQ(n, -7) << "nothing stored on failure";
    }
    double d = -7;
    r = RunRead(c.pszText, [&](TavStream& s, TavTermErr& e, CStringT<char>& m) {
      return GetJsonFloatValue(s, false, d, e, m);
    });
    ASSERT_TRUE(r.bOk) << r.sMsg;
    EXPECT_EQ(d, c.dValue);
    EXPECT_FALSE(std::signbit(d) && d == 0) << "-0 is the integer 0";
  }
}

TEST(JsonNumbers, TextAsWritten) {
  struct {
    const char* pszText;
    bool bOk;
    const char* pszValue;  // or the message
  } cases[] = {
      {"-12.5e+3,", true, "-12.5e+3"},
      {"+.5]", true, "+.5"},
      {"5e}", true, "5e"},
      {"007E-0 ", true, "007E-0"},
      {"-,", false,
       "JSON read error: Wrong format: expected decimal number, at position 1, line 0"},
      {".e,", false,
       "JSON read error: Wrong format: expected decimal number, at position 2, line 0"},
      {"1.+2", false, "JSON syntax error: unexpected char '+'(2b) at position 2, line 0"},
      {"1e--2", false, "JSON syntax error: unexpected char '-'(2d) at position 3, line 0"},
      {"12", false, "GetChar: end of string"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pszText);
    CStringT<char> sText("old");
    CRun r = RunRead(c.pszText, [&](TavStream& s, TavTermErr& e, CStringT<char>& m) {
      return GetJsonNumericStr(s, false, sText, e, m);
    });
    EXPECT_EQ(r.bOk, c.bOk);
    EXPECT_EQ(c.bOk ? Std(sText) : r.sMsg, c.pszValue);
    CStringT<char> sChecked("untouched");
    EXPECT_EQ(RunRead(c.pszText,
                      [&](TavStream& s, TavTermErr& e, CStringT<char>& m) {
                        return GetJsonNumericStr(s, true, sChecked, e, m);
                      })
                  .bOk,
              c.bOk);
    EXPECT_STREQ(sChecked, "untouched");
  }
}

TEST(JsonNumbers, ThirtyTwoBitRanges) {
  struct {
    const char* pszText;
    bool bSigned;
    bool bOk;
    int64_t nValue;
  } cases[] = {
      {"2147483647 ", true, true, 2147483647},
      {"-2147483648 ", true, true, -2147483648LL},
      {"2147483648 ", true, false, 0},
      {"1.9 ", true, true, 1},
      {"1e3 ", true, true, 1},
      {"4294967295 ", false, true, 4294967295LL},
      {"-0 ", false, true, 0},
      {"-1 ", false, false, 0},
      {"4294967296 ", false, false, 0},
      {"99999999999999999999999 ", false, false, 0},
      {"-99999999999999999999999 ", true, false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pszText);
    int64_t nValue = -7;
    CRun r = RunRead(c.pszText, [&](TavStream& s, TavTermErr& e, CStringT<char>& m) {
      if (c.bSigned) {
        int32_t n;
        bool b = GetJsonInt32Value(s, false, n, e, m);
        nValue = n;
        return b;
      }
      uint32_t n;
      bool b = GetJsonUInt32Value(s, false, n, e, m);
      nValue = n;
      return b;
    });
    EXPECT_EQ(r.bOk, c.bOk);
    if (c.bOk) {
      EXPECT_EQ(nValue, c.nValue);
    } else {
      EXPECT_EQ(r.eErr, TavTErr_Failure);
      // Reported after the number, which ends at the blank.
      EXPECT_EQ(r.sMsg, "JSON read error: Integer value out of range, at position " +
                            std::to_string(std::string(c.pszText).size() - 1) + ", line 0");
    }
  }
}

TEST(JsonNumbers, MalformedNumbersFail) {
  struct {
    const char* pszText;
    const char* pszMsg;
  } cases[] = {
      {"-,", "JSON read error: Wrong format: expected decimal number, at position 1, line 0"},
      {"--1", "JSON syntax error: unexpected char '-'(2d) at position 1, line 0"},
      {"1.-5", "JSON syntax error: unexpected char '-'(2d) at position 2, line 0"},
      {"12", "GetChar: end of string"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pszText);
    int32_t n;
    CRun r = RunRead(c.pszText, [&](TavStream& s, TavTermErr& e, CStringT<char>& m) {
      return GetJsonInt32Value(s, false, n, e, m);
    });
    EXPECT_FALSE(r.bOk);
    EXPECT_EQ(r.sMsg, c.pszMsg);
  }
}

TEST(JsonStrings, EscapesAndQuotes) {
  struct {
    const char* pszLabel;
    std::string sText;
    bool bOk;
    std::string sValue;  // or the message
  } cases[] = {
      {"e acute", R"("\u00e9")", true, "\xC3\xA9"},
      {"surrogate pair", R"("\ud83d\ude00")", true, "\xF0\x9F\x98\x80"},
      {"lone low surrogate", R"("\udc00")", true, "\xEF\xBF\xBD"},
      {"short escape", R"("\u41")", true, "A"},
      {"upper U", R"("\U0041")", true, "A"},
      {"nul escape", R"("a\u0000b")", true, "a\0b"s},
      {"table escapes", R"("\"\/\\\b\f\n\r\t")", true, "\"/\\\b\f\n\r\t"},
      {"other quote inside", R"('say "hi"')", true, "say \"hi\""},
      {"raw line feed", "\"a\nb\"", true, "a\nb"},
      {"raw UTF-8", "\"\xC3\xA9\"", true, "\xC3\xA9"},
      {"escaped apostrophe", R"('it\'s')", false,
       "JSON syntax error: unexpected char '''(27) at position 4, line 0"},
      {"high surrogate then quote", R"("\ud83d")", false,
       "JSON syntax error: unexpected char '\"'(22) at position 7, line 0"},
      {"high surrogate then other escape", R"("\ud83d\n")", false,
       "JSON read error: wrong format: expecting second part of UTF16 surrogate pair, at "
       "position 9, line 0"},
      {"no hex digit", R"("\uxy")", false,
       "JSON syntax error: unexpected char 'x'(78) at position 3, line 0"},
      {"no quote", "abc", false,
       "JSON syntax error: unexpected char 'a'(61) at position 0, line 0"},
      {"unterminated", "\"abc", false, "GetChar: end of string"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pszLabel);
    CStringT<char> sValue;
    CRun r = RunRead(c.sText, [&](TavStream& s, TavTermErr& e, CStringT<char>& m) {
      return GetJsonQuotedStringValue(s, false, sValue, e, m);
    });
    EXPECT_EQ(r.bOk, c.bOk);
    EXPECT_EQ(c.bOk ? Std(sValue) : r.sMsg, c.sValue);
    if (c.bOk) {
      CStringT<char> sChecked("untouched");
      EXPECT_TRUE(RunRead(c.sText, [&](TavStream& s, TavTermErr& e, CStringT<char>& m) {
                    return GetJsonQuotedStringValue(s, true, sChecked, e, m);
                  }).bOk);
      EXPECT_STREQ(sChecked, "untouched") << "check only stores nothing";
    }
  }
}

TEST(JsonNames, QuotedAndBare) {
  struct {
    const char* pszText;
    bool bOk;
    const char* pszValue;  // or the message
  } cases[] = {
      {"\"a\":", true, "a"},
      {"'a':", true, "a"},
      {"a:", true, "a"},
      {"a_1:", true, "a_1"},
      {"1a:", false, "JSON syntax error: unexpected char '1'(31) at position 0, line 0"},
      {"-b:", false, "JSON syntax error: unexpected char '-'(2d) at position 0, line 0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pszText);
    CStringT<char> sName;
    CRun r = RunRead(c.pszText, [&](TavStream& s, TavTermErr& e, CStringT<char>& m) {
      return GetJsonObjPropName(s, false, sName, e, m);
    });
    EXPECT_EQ(r.bOk, c.bOk);
    EXPECT_EQ(c.bOk ? Std(sName) : r.sMsg, c.pszValue);
    if (c.bOk) {
      EXPECT_EQ(r.sRest, ":");
    }
  }
}

TEST(JsonBooleans, OnlyTheExactWords) {
  struct {
    const char* pszText;
    bool bOk;
    bool bValue;
    const char* pszMsg;
  } cases[] = {
      {"true,", true, true, ""},
      {"false}", true, false, ""},
      {"True ", false, false,
       "JSON read error: Expecting 'true' or 'false', got 'True', at position 4, line 0"},
      {"1,", false, false, "JSON syntax error: unexpected char '1'(31) at position 0, line 0"},
  };
  for (bool bCheckOnly : {false, true}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(c.pszText);
      bool b = !c.bValue;
      CRun r = RunRead(c.pszText, [&](TavStream& s, TavTermErr& e, CStringT<char>& m) {
        return GetJsonBoolValue(s, bCheckOnly, b, e, m);
      });
      EXPECT_EQ(r.bOk, c.bOk);
      EXPECT_EQ(r.sMsg, c.pszMsg);
      if (c.bOk && !bCheckOnly) {
        EXPECT_EQ(b, c.bValue);
      }
    }
  }
}

TEST(JsonSpace, CommentsAndWhiteSpace) {
  struct {
    std::string sText;
    bool bOk;
    char chNext;
    const char* pszMsg;
  } cases[] = {
      {" \t\r\n x", true, 'x', ""},
      {"// a comment\n  x", true, 'x', ""},
      {"// one\r// two\nx", true, 'x', ""},
      {"/* block */", false, 0, "JSON syntax error: unexpected char '*'(2a) at position 1, line 0"},
      {"// to the end", false, 0, "GetChar: end of string"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sText);
    unsigned char ch = 0;
    CRun r = RunRead(c.sText, [&](TavStream& s, TavTermErr& e, CStringT<char>& m) {
      return GetJsonNextNonSpaceChar(s, ch, true, e, m);
    });
    EXPECT_EQ(r.bOk, c.bOk);
    EXPECT_EQ(r.sMsg, c.pszMsg);
    if (c.bOk) {
      EXPECT_EQ(ch, c.chNext);
      EXPECT_EQ(r.sRest, "x") << "pushed back";
    }
  }
}

TEST(JsonSkip, WholeValues) {
  struct {
    const char* pszText;
    const char* pszRest;
  } cases[] = {
      {"[1, {\"a\": [true, 'x']}, -3.5e2]z", "z"},
      {"{}z", "z"},
      {"[ ]z", "z"},
      {"{ }z", "z"},
      {"[1,]z", "z"},
      {"[,]z", "z"},
      {"[,,1]z", "z"},
      {"[1,,]z", "z"},
      {"{a:1,}z", "z"},
      {"{'a' : { b : [ ] } , c : null }z", "z"},
      {"-12.5e+3,", ","},
      {"anyword}", "}"},
      // The lenient dialect at once: a comment, bare and single-quoted
      // names, "+" and "." in numbers, any word, "\U" and short "\u"
      // escapes, trailing commas.
      {"{ // note\n a: ['s', +.5, .5e1, anyword,], 'b': \"\\U0041\\u41\", c_2: {}, }z", "z"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pszText);
    CRun r = RunRead(c.pszText, [&](TavStream& s, TavTermErr& e, CStringT<char>& m) {
      return GetJsonSkipValue(s, 0, e, m);
    });
    EXPECT_TRUE(r.bOk) << r.sMsg;
    EXPECT_EQ(r.sRest, c.pszRest);
  }
}

// A number ends at any white space byte, so pretty-printed text skips.
TEST(JsonSkip, NumbersEndAtAnyWhiteSpace) {
  struct {
    const char* pszLabel;
    const char* pszText;
    const char* pszRest;
  } cases[] = {
      {"line feed", "12\nz", "\nz"},
      {"carriage return", "-1.5\r\nz", "\r\nz"},
      {"tab", "7e3\tz", "\tz"},
      {"pretty array", "[\n    1,\n    2\n]z", "z"},
      {"pretty object", "{\n\t\"a\": 1\n}z", "z"},
      {"pretty nested", "{\r\n \"a\": [1\r\n], \"b\": 2\r\n}z", "z"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pszLabel);
    CRun r = RunRead(c.pszText, [&](TavStream& s, TavTermErr& e, CStringT<char>& m) {
      return GetJsonSkipValue(s, 0, e, m);
    });
    EXPECT_TRUE(r.bOk) << r.sMsg;
    EXPECT_EQ(r.sRest, c.pszRest);
  }
}

TEST(JsonSkip, RefusesMalformedValues) {
  struct {
    const char* pszLabel;
    std::string sText;
    const char* pszMsg;
  } cases[] = {
      {"comma first", "[,1]", "JSON syntax error: unexpected char '1'(31) at position 2, line 0"},
      {"double comma", "[1,,2]",
       "JSON syntax error: unexpected char '2'(32) at position 4, line 0"},
      {"object comma", "{,}", "JSON syntax error: unexpected char ','(2c) at position 1, line 0"},
      {"object ends after comma", "{a:1,", "GetChar: end of string"},
      {"missing colon", "{a 1}",
       "JSON syntax error: unexpected char '1'(31) at position 3, line 0"},
      {"no value", "}", "JSON syntax error: unexpected char '}'(7d) at position 0, line 0"},
      {"second line", "[1,\n;]",
       "JSON syntax error: unexpected char ';'(3b) at position 4, line 1"},
      {"nesting beyond the bound", std::string(300, '['),
       "JSON read error: nesting too deep, at position 257, line 0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pszLabel);
    CRun r = RunRead(c.sText, [&](TavStream& s, TavTermErr& e, CStringT<char>& m) {
      return GetJsonSkipValue(s, 0, e, m);
    });
    EXPECT_FALSE(r.bOk);
    EXPECT_EQ(r.sMsg, c.pszMsg);
  }
}

TEST(JsonControlChars, ExpectedCharPeeksTheNextOne) {
  unsigned char ch = 0;
  CRun r = RunRead(" { \"a\"", [&](TavStream& s, TavTermErr& e, CStringT<char>& m) {
    return GetJsonNextExpectedControlChar(s, '{', ch, e, m);
  });
  EXPECT_TRUE(r.bOk);
  EXPECT_EQ(ch, '"');
  EXPECT_EQ(r.sRest, "\"a\"");
  r = RunRead(" [", [&](TavStream& s, TavTermErr& e, CStringT<char>& m) {
    return GetJsonNextExpectedControlChar(s, '{', ch, e, m);
  });
  EXPECT_FALSE(r.bOk);
  EXPECT_EQ(r.sMsg, "JSON syntax error: unexpected char '['(5b) at position 1, line 0");
  EXPECT_EQ(r.sRest, "[") << "the unexpected byte stays in the stream";
}

TEST(JsonStrings, SixteenBitForm) {
  struct {
    const char* pszLabel;
    std::string sText;
    bool bOk;
    std::u16string sValue;
    const char* pszMsg;
    bool bSoftAssert;  // the UTF-8 failure is also logged
  } cases[] = {
      {"ascii and escapes", R"("a\tb\u41")", true, u"a\tbA", "", false},
      {"two-byte sequence", "'\xC3\xA9'", true, u"\u00E9", "", false},
      {"three-byte sequence", "\"\xE2\x82\xAC\"", true, u"\u20AC", "", false},
      {"four-byte sequence", "\"\xF0\x9F\x98\x80\"", true, u"\U0001F600", "", false},
      {"surrogate pair escape", R"("\ud83d\ude00")", true, u"\U0001F600", "", false},
      {"lone low surrogate kept", R"("\udc00")", true, std::u16string(1, char16_t{0xDC00}), "",
       false},
      {"continuation byte first", "\"\x80\"", false, u"",
       "JSON syntax error: unexpected char '\x80'(80) at position 1, line 0", false},
      {"overlong lead", "\"\xC1\xBF\"", false, u"",
       "JSON syntax error: unexpected char '\xC1'(c1) at position 1, line 0", false},
      {"lead above F4", "\"\xF5\x80\x80\x80\"", false, u"",
       "JSON syntax error: unexpected char '\xF5'(f5) at position 1, line 0", false},
      {"quote inside a sequence", "\"\xC3\"", false, u"", "Bad UTF8 encoding in input value", true},
      {"overlong three bytes", "\"\xE0\x80\x80\"", false, u"", "Bad UTF8 encoding in input value",
       true},
      {"encoded surrogate", "\"\xED\xA0\x80\"", false, u"", "Bad UTF8 encoding in input value",
       true},
      {"NUL continuation", "\"\xC3\0\""s, false, u"", "Bad UTF8 encoding in input value", true},
      {"data ends in a sequence", "\"\xE2\x82", false, u"", "GetChar: end of string", false},
      {"high surrogate then letter", R"("\ud83dx")", false, u"",
       "JSON syntax error: unexpected char 'x'(78) at position 7, line 0", false},
  };
  for (bool bCheckOnly : {false, true}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(c.pszLabel);
      CAssertCapture capture;
      CStringT<char16_t> sValue(u"untouched");
      CRun r = RunRead(c.sText, [&](TavStream& s, TavTermErr& e, CStringT<char>& m) {
        return GetJsonQuotedStringValue(s, bCheckOnly, sValue, e, m);
      });
      EXPECT_EQ(r.bOk, c.bOk);
      EXPECT_EQ(r.sMsg, c.pszMsg);
      if (!c.bOk) {
        EXPECT_EQ(r.eErr, r.sMsg == "GetChar: end of string" ? TavTErr_EndOfData : TavTErr_Failure);
      }
      EXPECT_EQ(capture.Levels(), c.bSoftAssert ? std::vector<int>{0} : std::vector<int>{});
      std::u16string sGot(sValue, sValue.GetLength());
      if (bCheckOnly) {
        EXPECT_EQ(sGot, u"untouched");
      } else if (c.bOk) {
        EXPECT_EQ(sGot, c.sValue);
      }
    }
  }
}

TEST(JsonStrings, LongValuesAndPreallocation) {
  // Longer than the reader's output buffer, with escapes across its edge.
  std::string sExpected;
  std::string sText = "\"";
  for (int i = 0; i < 1000; i++) {
    sText += (i % 97 == 0) ? "\\n" : std::string(1, static_cast<char>('a' + i % 26));
    sExpected += (i % 97 == 0) ? '\n' : static_cast<char>('a' + i % 26);
  }
  sText += "\"";
  for (int nPrealloc : {0, 16, 5000}) {
    SCOPED_TRACE(nPrealloc);
    CStringT<char> sValue("previous content");
    CRun r = RunRead(sText, [&](TavStream& s, TavTermErr& e, CStringT<char>& m) {
      return GetJsonQuotedStringValue(s, false, sValue, nPrealloc, e, m);
    });
    ASSERT_TRUE(r.bOk) << r.sMsg;
    EXPECT_EQ(Std(sValue), sExpected);
  }
  // After a failure the string holds what was read.
  CStringT<char> sValue;
  CRun r =
      RunRead("\"" + std::string(600, 'x'), [&](TavStream& s, TavTermErr& e, CStringT<char>& m) {
        return GetJsonQuotedStringValue(s, false, sValue, e, m);
      });
  EXPECT_FALSE(r.bOk);
  EXPECT_EQ(r.eErr, TavTErr_EndOfData);
  EXPECT_EQ(Std(sValue), std::string(600, 'x'));
}

// A stand-in for the encodings layer's decoder: it reverses the text, so
// the test sees that the decoder got the string's text and gave the value.
bool ReversingDecoder(const CStringT<char>& sText, CStringT<char>& sBytes) {
  std::string s = Std(sText);
  sBytes = CStringT<char>(std::string(s.rbegin(), s.rend()).c_str());
  return true;
}

TEST(JsonStrings, Base64GoesThroughTheInstalledDecoder) {
  struct CRestore {
    ~CRestore() { TavJsonSetBase64Decoder(nullptr); }
  } restore;
  CStringT<char> sBytes("untouched");
  auto read = [&](bool bCheckOnly) {
    return RunRead("'abc\\/'", [&](TavStream& s, TavTermErr& e, CStringT<char>& m) {
      return GetJsonBase64Value(s, bCheckOnly, sBytes, e, m);
    });
  };
  CRun r = read(false);
  EXPECT_FALSE(r.bOk);
  EXPECT_EQ(r.sMsg, "JSON read error: no Base64 decoder installed, at position 7, line 0");
  EXPECT_TRUE(read(true).bOk) << "check only needs no decoder";
  EXPECT_STREQ(sBytes, "untouched");
  TavJsonSetBase64Decoder(&ReversingDecoder);
  r = read(false);
  EXPECT_TRUE(r.bOk) << r.sMsg;
  EXPECT_STREQ(sBytes, "/cba");
}

TEST(JsonControlChars, OneOfASet) {
  struct {
    const char* pszLabel;
    std::string sText;
    bool bOk;
    char chMatched;
    std::string sMsg;
    std::string sRest;
  } cases[] = {
      {"comma", " , // c\n x", true, ',', "", "x"},
      {"brace", "}]", true, '}', "", "]"},
      {"not in the set", " ]", false, 0,
       "JSON syntax error: unexpected char ']'(5d) at position 1, line 0", "]"},
      {"NUL is in no set", "\0x"s, false, 0,
       "JSON syntax error: unexpected char '\0'(00) at position 0, line 0"s, "\0x"s},
      {"data ends after the match", ",", false, 0, "GetChar: end of string", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pszLabel);
    unsigned char ch = 0;
    CRun r = RunRead(c.sText, [&](TavStream& s, TavTermErr& e, CStringT<char>& m) {
      return GetJsonNextExpectedControlCharOneOf(s, ",}", ch, e, m);
    });
    EXPECT_EQ(r.bOk, c.bOk);
    if (c.bOk) {
      EXPECT_EQ(ch, c.chMatched);
    }
    EXPECT_EQ(r.sMsg, c.sMsg);
    EXPECT_EQ(r.sRest, c.sRest);
  }
}

TEST(JsonControlChars, NullSetIsReportedAndFails) {
  CAssertCapture capture;
  unsigned char ch = 0;
  CRun r = RunRead(",", [&](TavStream& s, TavTermErr& e, CStringT<char>& m) {
    return GetJsonNextExpectedControlCharOneOf(s, nullptr, ch, e, m);
  });
  EXPECT_FALSE(r.bOk);
  EXPECT_EQ(r.eErr, TavTErr_Failure);
  EXPECT_EQ(capture.Levels(), std::vector<int>{0});
  EXPECT_EQ(r.sRest, ",") << "nothing read";
}

TEST(JsonErrors, FailedPushBackKeepsTheStreamsError) {
  CAssertCapture capture;
  CRun r = RunRead("ab", [&](TavStream& s, TavTermErr& e, CStringT<char>& m) {
    unsigned char ch;
    // The look-ahead byte is taken, so the report cannot push back.
    return s.Peek(ch, e, m) && _RetUnexpectedCharReadErr(s, 'z', e, m);
  });
  EXPECT_FALSE(r.bOk);
  EXPECT_EQ(r.sMsg, "cannot unget char");
  EXPECT_EQ(capture.Levels(), std::vector<int>{0});
  EXPECT_EQ(r.sRest, "ab");
}

// Nested arrays and objects as deep as `nDepth`, with a value inside.
std::string Nested(int nDepth, bool bObjects) {
  std::string s;
  for (int i = 0; i < nDepth; i++) s += bObjects ? "{a:" : "[";
  s += "1 ";
  for (int i = 0; i < nDepth; i++) s += bObjects ? "}" : "]";
  return s + "z";
}

TEST(JsonSkip, NestingIsBounded) {
  // The outermost value is at level 0, so this many containers hold a
  // value at the deepest level accepted.
  const int nMost = kJsonMaxNestingLevel;
  static_assert(kJsonMaxNestingLevel >= 256);
  for (bool bObjects : {false, true}) {
    SCOPED_TRACE(bObjects ? "objects" : "arrays");
    CRun r = RunRead(Nested(nMost, bObjects), [&](TavStream& s, TavTermErr& e, CStringT<char>& m) {
      return GetJsonSkipValue(s, 0, e, m);
    });
    EXPECT_TRUE(r.bOk) << r.sMsg;
    EXPECT_EQ(r.sRest, "z");
    r = RunRead(Nested(nMost + 1, bObjects), [&](TavStream& s, TavTermErr& e, CStringT<char>& m) {
      return GetJsonSkipValue(s, 0, e, m);
    });
    EXPECT_FALSE(r.bOk);
    EXPECT_EQ(r.eErr, TavTErr_Failure);
    EXPECT_EQ(r.sMsg.rfind("JSON read error: nesting too deep, at position ", 0), 0u) << r.sMsg;
  }
  // A caller that is already nested passes its level on.
  CRun r = RunRead("[1]z", [&](TavStream& s, TavTermErr& e, CStringT<char>& m) {
    return GetJsonSkipValue(s, kJsonMaxNestingLevel, e, m);
  });
  EXPECT_FALSE(r.bOk);
  EXPECT_EQ(r.sMsg, "JSON read error: nesting too deep, at position 1, line 0");
}

}  // namespace
