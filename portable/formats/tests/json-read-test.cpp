// Tests of the JSON token and value readers and the skipper.

#include "portable/formats/tav-json-read.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

namespace {

using TAV::CStringT;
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
  struct {
    const char* pszText;
    int64_t nInt;
    bool bFloat;
    double dValue;
  } cases[] = {
      {"-0,", 0, false, 0},
      {"5.,", 5, true, 5.0},
      {".5,", 0, true, 0.5},
      {"5e,", 5, false, 0},
      {"1e-2,", 1, true, 0.01},
      {"+7,", 7, false, 0},
      {"-3.5e2,", -3, true, -350.0},
      {"9223372036854775807,", INT64_MAX, false, 0},
      {"-9223372036854775808,", INT64_MIN, false, 0},
      // Digit runs of any length neither overflow nor hang.
      {"123456789012345678901234567890,", INT64_MAX, false, 0},
      {"-123456789012345678901234567890,", INT64_MIN, false, 0},
      {"123456789012345678901234567890.0,", INT64_MAX, true, 1.2345678901234568e29},
      {"0.000000000000000000000000000001,", 0, true, 1e-30},
      {"1e99999999999999999999999,", 1, true, HUGE_VAL},
      {"1e-99999999999999999999999,", 1, true, 0.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pszText);
    int64_t nInt = -1;
    double d = -1;
    bool bFloat = false;
    CRun r = RunRead(c.pszText, [&](TavStream& s, TavTermErr& e, CStringT<char>& m) {
      return GetJsonNumericValue(s, false, nInt, d, bFloat, e, m);
    });
    ASSERT_TRUE(r.bOk) << r.sMsg;
    EXPECT_EQ(r.sRest, ",");
    EXPECT_EQ(nInt, c.nInt);
    EXPECT_EQ(bFloat, c.bFloat);
    if (c.bFloat && std::isfinite(c.dValue) && c.dValue != 0) {
      EXPECT_NEAR(d / c.dValue, 1.0, 1e-12) << d;
    } else if (c.bFloat) {
      EXPECT_EQ(d, c.dValue);
    }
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
      EXPECT_EQ(r.sMsg.rfind("JSON read error: Integer value out of range, at position ", 0), 0u)
          << r.sMsg;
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

}  // namespace
