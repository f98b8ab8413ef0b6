// Tests of the Tic value writers, readers and the skipper.

#include "portable/formats/tav-tic.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using TAV::CStringT;
using namespace std::string_literals;

std::string Std(const CStringT<char>& s) { return std::string(s, s.GetLength()); }

enum class EKind { Int32, UInt32, UInt16, Int64, UInt64, Bool };

struct CReadResult {
  bool bOk;
  std::string sValue;  // the value in decimal (booleans as 0 or 1)
  TavErrType eErr;
  std::string sMsg;
  uint32_t nPosAfter;
};

// Reads one value of the kind from the text, with tag "x".
CReadResult ReadValue(EKind eKind, const std::string& sText) {
  CStringT<char> sData(sText.data(), static_cast<int>(sText.size()));
  TavStrStream stream(sData);
  TavTermErr err;
  CStringT<char> sMsg;
  stream.Open(true, err, sMsg);
  bool bOk = false;
  std::string sValue;
  switch (eKind) {
    case EKind::Int32: {
      int32_t n;
      bOk = GetTicInt32No(stream, 'x', '=', '|', n, err, sMsg);
      sValue = std::to_string(n);
      break;
    }
    case EKind::UInt32: {
      uint32_t n;
      bOk = GetTicUInt32No(stream, 'x', n, err, sMsg);
      sValue = std::to_string(n);
      break;
    }
    case EKind::UInt16: {
      uint16_t n;
      bOk = GetTicUInt16No(stream, 'x', n, err, sMsg);
      sValue = std::to_string(n);
      break;
    }
    case EKind::Int64: {
      int64_t n;
      bOk = GetTicInt64No(stream, 'x', n, err, sMsg);
      sValue = std::to_string(n);
      break;
    }
    case EKind::UInt64: {
      uint64_t n;
      bOk = GetTicUInt64No(stream, 'x', n, err, sMsg);
      sValue = std::to_string(n);
      break;
    }
    case EKind::Bool: {
      bool b = false;
      bOk = GetTicBool(stream, 'x', b, err, sMsg);
      sValue = b ? "1" : "0";
      break;
    }
  }
  return {bOk, sValue, err.m_eErr, Std(sMsg), stream.m_nPos};
}

TEST(TicNumbers, ValidValuesRead) {
  struct {
    EKind eKind;
    const char* pszText;
    const char* pszValue;
  } cases[] = {
      {EKind::Int32, "=|", "0"},
      {EKind::Int32, "=-|", "0"},
      {EKind::Int32, "=-2147483648|", "-2147483648"},
      {EKind::Int32, "=2147483647|", "2147483647"},
      {EKind::UInt32, "=|", "0"},
      {EKind::UInt32, "=-1|", "4294967295"},
      {EKind::UInt32, "=-2|", "4294967294"},
      {EKind::UInt32, "=-3|", "4294967293"},
      {EKind::UInt32, "=-0|", "0"},
      {EKind::UInt32, "=4294967295|", "4294967295"},
      {EKind::UInt16, "=|", "0"},
      {EKind::UInt16, "=-1|", "65535"},
      {EKind::UInt16, "=65535|", "65535"},
      {EKind::Int64, "=-|", "0"},
      {EKind::Int64, "=-9223372036854775808|", "-9223372036854775808"},
      {EKind::Int64, "=9223372036854775807|", "9223372036854775807"},
      {EKind::UInt64, "=|", "0"},
      {EKind::UInt64, "=18446744073709551615|", "18446744073709551615"},
      {EKind::Bool, "=1|", "1"},
      {EKind::Bool, "=0|", "0"},
      {EKind::Bool, "=2|", "0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pszText);
    CReadResult r = ReadValue(c.eKind, c.pszText);
    EXPECT_TRUE(r.bOk) << r.sMsg;
    EXPECT_EQ(r.sValue, c.pszValue);
    EXPECT_EQ(r.nPosAfter, strlen(c.pszText));
    EXPECT_EQ(r.sMsg, "") << "a reader that succeeds leaves no message";
  }
}

TEST(TicNumbers, InvalidValuesFailWithTheirTexts) {
  struct {
    EKind eKind;
    const char* pszText;
    const char* pszMsg;
  } cases[] = {
      {EKind::Int32, "x1|", "Posn 1: @x: Int prefix wrong 'x', expected '='"},
      {EKind::Int32, "=12a", "GetTicInt32No: posn 4: bad char 61 after Int number, '|' expected"},
      // Numbers that do not fit fail instead of wrapping.
      {EKind::Int32, "=4294967296|", "Posn 12: @x: number too large for Int32"},
      {EKind::Int32, "=2147483648|", "Posn 12: @x: number too large for Int32"},
      {EKind::UInt32, "=4294967296|", "Posn 12: @x: number too large for UInt32"},
      {EKind::UInt32, "=99999999999999999999999|", "Posn 25: @x: number too large for UInt32"},
      {EKind::UInt16, "=65536|", "Posn 7: @x: number too large for UInt16"},
      {EKind::Int64, "=9223372036854775808|", "Posn 21: @x: number too large for Int64"},
      {EKind::UInt64, "=18446744073709551616|", "Posn 22: @x: number too large for UInt64"},
      // An unsigned field never takes a negative number but for its markers.
      {EKind::UInt32, "=-7|", "Posn 4: @x: negative number 7 where unsigned expected"},
      {EKind::UInt32, "=-4|", "Posn 4: @x: negative number 4 where unsigned expected"},
      {EKind::UInt16, "=-7|", "Posn 4: @x: negative number 7 where unsigned expected."},
      {EKind::UInt16, "=-2|", "Posn 4: @x: negative number 2 where unsigned expected."},
      {EKind::UInt32, ":1|", "Posn 1: @x: UInt prefix wrong: :"},
      {EKind::UInt32, "=1,", "Posn 3: @x: bad char , after Int number. '|' expected."},
      {EKind::UInt16, "=1,", "Posn 3: @x: bad char , after Int number. '|' expected."},
      {EKind::UInt64, "=-5|", "Posn 2: @x: bad char 2D after UInt64 number. '|' expected"},
      {EKind::Int64, "=5;", "Posn 3: @x: bad char 3B after UInt64 number. '|' expected"},
      {EKind::Bool, "-1|", "Posn 1: @x: Bool prefix wrong: -"},
      {EKind::Bool, "=3|", "Posn 2: @x: bad char 3, '0/1' expected"},
      {EKind::Bool, "=1;", "Posn 3: @x: bad char ; after Int number, '|' expected"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pszText);
    CReadResult r = ReadValue(c.eKind, c.pszText);
    EXPECT_FALSE(r.bOk);
    EXPECT_EQ(r.eErr, TavTErr_Failure);
    EXPECT_EQ(r.sMsg, c.pszMsg);
  }
}

TEST(TicNumbers, EndOfDataPassesTheStreamErrorThrough) {
  for (EKind eKind :
       {EKind::Int32, EKind::UInt32, EKind::UInt16, EKind::Int64, EKind::UInt64, EKind::Bool}) {
    CReadResult r = ReadValue(eKind, "=1");
    EXPECT_FALSE(r.bOk);
    EXPECT_EQ(r.eErr, TavTErr_EndOfData);
    EXPECT_EQ(r.sMsg, "GetChar: end of string");
  }
}

// Writes with one writer and returns the text.
template <typename F>
std::string Written(F write) {
  CStringT<char> sOut;
  TavStrStream stream(sOut);
  TavTermErr err;
  CStringT<char> sMsg;
  stream.Open(false, err, sMsg);
  EXPECT_TRUE(write(stream, err, sMsg));
  return Std(sOut);
}

TEST(TicWriters, WriteTheValueForms) {
  using S = TavStream;
  using E = TavTermErr;
  using M = CStringT<char>;
  struct {
    const char* pszLabel;
    std::string sText;
    const char* pszExpected;
  } cases[] = {
      {"int32", Written([](S& s, E& e, M& m) { return PutTicInt32No(s, 'k', -12, e, m); }),
       "k=-12|"},
      {"int32 untagged", Written([](S& s, E& e, M& m) { return PutTicInt32No(s, 7, e, m); }),
       "=7|"},
      {"uint32 max",
       Written([](S& s, E& e, M& m) { return PutTicUInt32No(s, 'u', 0xFFFFFFFF, e, m); }), "u=-1|"},
      {"uint32 max-2",
       Written([](S& s, E& e, M& m) { return PutTicUInt32No(s, 'u', 0xFFFFFFFD, e, m); }), "u=-3|"},
      {"uint32 max-3",
       Written([](S& s, E& e, M& m) { return PutTicUInt32No(s, 'u', 4294967292u, e, m); }),
       "u=4294967292|"},
      {"uint16 max", Written([](S& s, E& e, M& m) { return PutTicUInt16No(s, 'y', 65535, e, m); }),
       "y=-1|"},
      {"uint16", Written([](S& s, E& e, M& m) { return PutTicUInt16No(s, 'y', 65534, e, m); }),
       "y=65534|"},
      {"int64 min",
       Written([](S& s, E& e, M& m) { return PutTicInt64No(s, 's', INT64_MIN, e, m); }),
       "s=-9223372036854775808|"},
      {"uint64 max",
       Written([](S& s, E& e, M& m) { return PutTicUInt64No(s, 'i', UINT64_MAX, e, m); }),
       "i=18446744073709551615|"},
      {"bool", Written([](S& s, E& e, M& m) {
         return PutTicBool(s, 'f', true, e, m) && PutTicBool(s, 'g', false, e, m);
       }),
       "f=1|g=0|"},
      {"uint text", Std(TavUIntToStringA(4000000000u)), "4000000000"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pszLabel);
    EXPECT_EQ(c.sText, c.pszExpected);
  }
}

TEST(TicStrings, RoundTripKeepsEveryByte) {
  for (const std::string& sValue : {""s, "a|b"s, "with\0nul:|"s, std::string(70000, 'q')}) {
    CStringT<char> sIn(sValue.data(), static_cast<int>(sValue.size()));
    std::string sText = Written([&](TavStream& s, TavTermErr& e, CStringT<char>& m) {
      return PutTicCStringA(s, sIn, e, m);
    });
    EXPECT_EQ(sText, ":" + std::to_string(sValue.size()) + ":" + sValue + "|");
    CStringT<char> sData(sText.data(), static_cast<int>(sText.size()));
    TavStrStream stream(sData);
    TavTermErr err;
    CStringT<char> sMsg, sOut;
    stream.Open(true, err, sMsg);
    ASSERT_TRUE(GetTicCStringA(stream, 'n', sOut, err, sMsg)) << Std(sMsg);
    EXPECT_EQ(Std(sOut), sValue);
  }
}

TEST(TicStrings, BadStringsFail) {
  struct {
    const char* pszLabel;
    std::string sText;
    TavErrType eErr;
    const char* pszMsg;
  } cases[] = {
      {"delimiter", ":1:ab", TavTErr_Failure, "Posn 5: @n: string delimiter wrong: b"},
      {"negative length", ":-1:|", TavTErr_Failure, "Posn 4: @n: bad string length -1"},
      {"length prefix", "=1:a|", TavTErr_Failure, "Posn 1: @n: Int prefix wrong '=', expected ':'"},
      {"length end", ":1|a|", TavTErr_Failure,
       "GetTicInt32No: posn 3: bad char 7C after Int number, '|' expected"},
      {"length beyond the data", ":2000000000:abc|", TavTErr_EndOfData, "GetStr: end of string"},
      {"length too large", ":9999999999:abc|", TavTErr_Failure,
       "Posn 12: @n: number too large for Int32"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pszLabel);
    CStringT<char> sData(c.sText.data(), static_cast<int>(c.sText.size()));
    TavStrStream stream(sData);
    TavTermErr err;
    CStringT<char> sMsg, sOut;
    stream.Open(true, err, sMsg);
    EXPECT_FALSE(GetTicCStringA(stream, 'n', sOut, err, sMsg));
    EXPECT_EQ(err, c.eErr);
    EXPECT_EQ(Std(sMsg), c.pszMsg);
    EXPECT_LT(sOut.GetAllocLength(), 1024) << "nothing reserved for a length the data lacks";
  }
}

TEST(TicPrefix, WrongTypeByte) {
  CStringT<char> sData("<x");
  TavStrStream stream(sData);
  TavTermErr err;
  CStringT<char> sMsg;
  stream.Open(true, err, sMsg);
  EXPECT_FALSE(GetTicObjPrefix(stream, '[', err, sMsg));
  EXPECT_STREQ(sMsg, "GetTicPrefix: Posn 1: bad type '<' (3C), '[' expected");
  EXPECT_TRUE(GetTicObjPrefix(stream, 'x', err, sMsg));
}

// Skips one value at level 0 with the name "Q"; gives the message and the
// rest of the data.
struct CSkipResult {
  bool bOk;
  std::string sMsg;
  std::string sRest;
};

CSkipResult Skip(const std::string& sText) {
  CStringT<char> sData(sText.data(), static_cast<int>(sText.size()));
  TavStrStream stream(sData);
  TavTermErr err;
  CStringT<char> sMsg;
  stream.Open(true, err, sMsg);
  bool bOk = GetTicSkip(stream, 'Q', 0, err, sMsg);
  std::string sRest;
  unsigned char ch;
  TavTermErr errRest;
  CStringT<char> sMsgRest;
  while (stream.GetChar(ch, errRest, sMsgRest)) sRest += static_cast<char>(ch);
  return {bOk, bOk ? "" : Std(sMsg), sRest};
}

std::string Nested(int nDepth, const std::string& sInner) {
  std::string s;
  for (int i = 0; i < nDepth; i++) s += "[a";
  s += sInner;
  for (int i = 0; i < nDepth; i++) s += "]";
  return s;
}

TEST(TicSkip, SkipsWholeValuesAndStopsAfterThem) {
  struct {
    const char* pszLabel;
    std::string sText;
  } cases[] = {
      {"number", "=-12|"},
      {"number beyond 32 bits", "=18446744073709551615|"},
      {"number beyond 64 bits", "=123456789012345678901234567890|"},
      {"string", ":3:a|b|"},
      {"record", "[a=1|b:1:x|c[d=2|]]"},
      {"angle list", "<:1:a|\n:1:b|>"},
      {"parenthesised list", "(\n[a=1|]\n[a=2|])"},
      {"counted array", "{=2|:1:x||=7||}"},
      {"empty counted array", "{=0|}"},
      {"49 levels inside", Nested(49, "=1|")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pszLabel);
    CSkipResult r = Skip(c.sText + "z");
    EXPECT_TRUE(r.bOk) << r.sMsg;
    EXPECT_EQ(r.sRest, "z");
  }
}

TEST(TicSkip, RefusesWhatIsNoValue) {
  struct {
    const char* pszLabel;
    std::string sText;
    const char* pszMsg;
  } cases[] = {
      {"no form", "?1|", "Cannot skip: Posn 0: type='3F' name='51'"},
      {"LF before the closer", "(\n[a=1|]\n)", "Cannot skip: Posn 9: type='29' name='29'"},
      {"50 levels inside", Nested(50, "=1|"), "GetTicSkip level too deep, corrupt file: line 0"},
      {"depth message counts lines", "(\n" + Nested(49, "=1|") + ")",
       "GetTicSkip level too deep, corrupt file: line 1"},
      {"array element end", "{=1|=1|;}", "bad char after array element: ;"},
      {"array end", "{=1|=1||]", "bad char after array: ]"},
      {"negative array count", "{=-7|}", "Posn 5: @{: negative number 7 where unsigned expected"},
      {"bad UTF-8 in a string", ":2:\xC3\x28|", "bad UTF-8 sequence at pos 0 in string &#195;("},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pszLabel);
    CSkipResult r = Skip(c.sText);
    EXPECT_FALSE(r.bOk);
    EXPECT_EQ(r.sMsg, c.pszMsg);
  }
}

TEST(TicSkip, ACountLargerThanTheDataEndsAtTheEnd) {
  CSkipResult r = Skip("{=-1|=1||");
  EXPECT_FALSE(r.bOk);
  EXPECT_EQ(r.sMsg, "GetChar: end of string");
}

// The examples of FORMAT.md: every line of a "tic" block is one value.
TEST(TicFormatDocument, EveryExampleIsOneWholeValue) {
  std::filesystem::path path =
      std::filesystem::path(__FILE__).parent_path().parent_path() / "FORMAT.md";
  std::ifstream in(path);
  ASSERT_TRUE(in) << path;
  std::vector<std::string> examples;
  bool bInBlock = false;
  for (std::string sLine; std::getline(in, sLine);) {
    if (sLine.rfind("```", 0) == 0) {
      bInBlock = !bInBlock && sLine == "```tic";
    } else if (bInBlock) {
      examples.push_back(sLine);
    }
  }
  ASSERT_GE(examples.size(), 10u);
  for (const std::string& s : examples) {
    SCOPED_TRACE(s);
    CSkipResult r = Skip(s + "z");
    EXPECT_TRUE(r.bOk) << r.sMsg;
    EXPECT_EQ(r.sRest, "z");
  }
}

}  // namespace
