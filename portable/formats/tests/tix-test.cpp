// Tests of the Tix tokenizer, value writers and readers, the object prefix
// check and the skipper.

#include "portable/formats/tav-tix.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "portable/core/tav-string-util.h"
#include "portable/formats/tests/tix-fake-stream.h"
#include "testsupport/assert-capture.h"

namespace {

using TAV::CStringT;
using tixtest::CFakeStream;
using tixtest::Std;
using tixtest::Tav;
using namespace std::string_literals;
// ---------------------------------------------------------------------------
// Tokenizer

struct CToken {
  std::string sText;
  bool bQuoted;
  // Both fields take part in the comparison, so a quoted "5" and a bare 5 count as different
  // tokens.
  bool operator==(const CToken&) const = default;
};

// Googletest prints tokens through this when an expectation fails. The Q or B in front keeps a
// quoted text apart from the same text written bare.
std::ostream& operator<<(std::ostream& os, const CToken& t) {
  return os << (t.bQuoted ? "Q[" : "B[") << t.sText << "]";
}

// What came of reading a stream until a token read failed. A fully valid text ends in a failure
// too, TavTErr_EndOfData, so tests tell valid from invalid by the kind in eErr and not by whether
// there is one.
struct CTokenRun {
  std::vector<CToken> tokens;  // the tokens read before the first failure
  TavErrType eErr;             // that failure
  std::string sMsg;
  std::string sLastToken;  // the token string after the failure
  uint32_t nPos;           // the stream position after it
};

// Reads until QzGetTixToken returns false. Nothing else ends the loop, so the stream must fail at
// some point. It is taken by reference so that a test can set how it ends before the first read.
CTokenRun ReadAllTokens(CFakeStream& stream) {
  CTokenRun run;
  TavTermErr err;
  CStringT<char> sMsg, sToken;
  bool bQuoted;
  while (QzGetTixToken(stream, sToken, bQuoted, err, sMsg)) {
    run.tokens.push_back({Std(sToken), bQuoted});
  }
  // Taken after the loop, so the kind, the text and the position all belong to the call that
  // failed.
  run.eErr = err.m_eErr;
  run.sMsg = Std(sMsg);
  run.sLastToken = Std(sToken);
  run.nPos = stream.m_nPos;
  return run;
}

// For texts that need no special stream settings. The stream lives only during this call; the
// result holds its own copies of the strings.
CTokenRun ReadAllTokens(const std::string& sText) {
  CFakeStream stream(sText);
  return ReadAllTokens(stream);
}

// Short forms for the expected tokens in the tables: B makes a bare token, Q a quoted one.
CToken B(const std::string& s) { return {s, false}; }
CToken Q(const std::string& s) { return {s, true}; }

// Blanks and LF end a bare token. A tab is skipped before a token but kept inside it, so "name\t=
// 5" starts with the single token "name\t=". A CR inside a bare token vanishes, and '#' opens a
// comment only where a token could start. In quoted text a decimal escape gives one byte, taken
// modulo 256: \65; is 'A', and \300; is 300 - 256 = 44, the comma.
TEST(TixTokens, ValidTextsGiveTheirTokens) {
  struct {
    const char* pszLabel;
    std::string sText;
    std::vector<CToken> tokens;
  } cases[] = {
      {"blanks around =", "name = 5\n", {B("name"), B("="), B("5")}},
      {"no blanks: one token", "name=5\n", {B("name=5")}},
      {"tab joins", "name\t= 5", {B("name\t="), B("5")}},
      {"leading tabs skipped", "\t\tname = 5", {B("name"), B("="), B("5")}},
      {"CR LF lines", "a = 1\r\nb = 2\r\n", {B("a"), B("="), B("1"), B("b"), B("="), B("2")}},
      {"CR inside a bare token dropped", "a\rb ", {B("ab")}},
      {"comment lines and tail comments",
       "# head\nname = 5 # tail\n  # more\nx ",
       {B("name"), B("="), B("5"), B("x")}},
      {"# and quote inside a bare token", "a#b c\"d ", {B("a#b"), B("c\"d")}},
      {"final token at the end of data", "a = last", {B("a"), B("="), B("last")}},
      {"empty quoted", "\"\"", {Q("")}},
      {"escaped quote: three bytes", R"("a\"b")", {Q("a\"b")}},
      {"simple escapes", R"("\n\\")", {Q("\n\\")}},
      {"backslash before LF", "\"a\\\nb\"", {Q("a\nb")}},
      {"decimal escape", R"("\65;")", {Q("A")}},
      {"decimal escape modulo 256", R"("\300;")", {Q(",")}},
      {"escaped NUL", R"("a\0;b")", {Q("a\0b"s)}},
      {"CR, tab and high bytes stand for themselves", "\"a\r\tb\xC3\xA9\"", {Q("a\r\tb\xC3\xA9")}},
      {"quoted then bare without blank", "\"a\"b ", {Q("a"), B("b")}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pszLabel);
    CTokenRun run = ReadAllTokens(c.sText);
    EXPECT_EQ(run.tokens, c.tokens);
    // The run goes on past the last token, so a valid text has to end with this kind. Any other
    // kind means the tokenizer stopped early, even if the tokens match.
    EXPECT_EQ(run.eErr, TavTErr_EndOfData) << run.sMsg;
  }
}

// In each text the first token is the one that fails. The message carries the part decoded so far,
// and the position shows how far the tokenizer read: for "ab\x" it takes the quote, a, b, the
// backslash and x, which makes 5. For the long bare token the 129th byte is read and refused, and
// the message keeps the 128 that fitted.
TEST(TixTokens, InvalidTextsFailWithTheirTexts) {
  struct {
    const char* pszLabel;
    std::string sText;
    TavErrType eErr;
    std::string sMsg;
    uint32_t nPos;  // bytes consumed, the failing one included
  } cases[] = {
      {"raw LF in a quoted token", "\"ab\ncd\"", TavTErr_Failure,
       "string terminated by newline: ab", 4},
      {"unknown escape", R"("ab\x")", TavTErr_Failure, "bad seq after backslash: ab", 5},
      {"decimal escape without ;", R"("ab\65x")", TavTErr_Failure,
       "bad num seq after backslash: ab", 7},
      {"backslash then semicolon", R"("\;")", TavTErr_Failure, "bad seq after backslash: ", 3},
      {"unterminated quoted token", "\"abc", TavTErr_EndOfData, "GetChar: end of string", 4},
      {"end of data inside a comment", "# only", TavTErr_EndOfData, "GetChar: end of string", 6},
      {"bare token of 129 bytes", std::string(129, 'x'), TavTErr_Failure,
       "token too long: " + std::string(128, 'x'), 129},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pszLabel);
    CTokenRun run = ReadAllTokens(c.sText);
    // The token that failed must not be handed out, not even the part of it that was read.
    EXPECT_TRUE(run.tokens.empty());
    EXPECT_EQ(run.eErr, c.eErr);
    EXPECT_EQ(run.sMsg, c.sMsg);
    EXPECT_EQ(run.nPos, c.nPos);
  }
}

// Checks both limits at their edges: a token of exactly the greatest length reads, and one byte
// more fails.
TEST(TixTokens, LengthLimits) {
  CTokenRun run = ReadAllTokens("\"" + std::string(kTixMaxQuotedToken, 'q') + "\"");
  ASSERT_EQ(run.tokens.size(), 1u);
  // The number is written out so that a change of kTixMaxQuotedToken shows up here. The other
  // checks build their texts from the constant and would move along with it.
  EXPECT_EQ(run.tokens[0].sText.size(), 65498u);

  run = ReadAllTokens("\"" + std::string(kTixMaxQuotedToken + 1, 'q') + "\"");
  EXPECT_TRUE(run.tokens.empty());
  EXPECT_EQ(run.eErr, TavTErr_Failure);
  // The length in the message is the limit plus one, the count at the first byte that is too many.
  EXPECT_EQ(run.sMsg, "string too long: 65499");

  // Escapes count as the one byte they decode to.
  std::string sEscaped;
  // Each escape takes five characters of source for one byte 0xFF, so the text is five times as
  // long as the limit. A tokenizer that counted source characters would refuse it.
  for (int i = 0; i < kTixMaxQuotedToken; i++) sEscaped += "\\255;";
  run = ReadAllTokens("\"" + sEscaped + "\"");
  ASSERT_EQ(run.tokens.size(), 1u);
  EXPECT_EQ(run.tokens[0].sText, std::string(kTixMaxQuotedToken, '\xFF'));

  // The CR comes after 128 kept bytes and is dropped, so it must not count as the 129th. The blank
  // then ends the token.
  run = ReadAllTokens(std::string(kTixMaxBareToken, 'b') + "\r ");
  ASSERT_EQ(run.tokens.size(), 1u);
  EXPECT_EQ(run.tokens[0].sText, std::string(128, 'b'));
}

// A last token with no blank after it must read from any stream, also one
// that only reports the end through its error kind.
TEST(TixTokens, EndOfDataEndsTheLastBareTokenOnEveryStream) {
  CFakeStream stream("a = last");
  // With this off, a tokenizer that asks the stream whether it is at its end gets no help. It has
  // to conclude from TavTErr_EndOfData that "last" is complete.
  stream.bReportsEof = false;
  CTokenRun run = ReadAllTokens(stream);
  EXPECT_EQ(run.tokens, (std::vector<CToken>{B("a"), B("="), B("last")}));
  EXPECT_EQ(run.eErr, TavTErr_EndOfData);
}

// Counterpart of the test above: only the end of data may complete a bare token. After another
// failure the bytes read so far could be the start of a longer value, so "last" is dropped
// although its four letters were read.
TEST(TixTokens, AStreamFailureInsideABareTokenPassesThrough) {
  CFakeStream stream("a = last");
  stream.bReportsEof = false;
  // The kind and the text below are set here and expected unchanged at the end, which shows that
  // the tokenizer passes on the stream's own error instead of making one up.
  stream.eEndErr = static_cast<TavErrType>(7);
  stream.sEndMsg = "read refused";
  CTokenRun run = ReadAllTokens(stream);
  EXPECT_EQ(run.tokens, (std::vector<CToken>{B("a"), B("=")}));
  EXPECT_EQ(run.eErr, 7);
  EXPECT_EQ(run.sMsg, "read refused");
}

// ---------------------------------------------------------------------------
// Value readers

enum class EKind { Int32, Int64, UInt32, Octal, Bool, StringA, String16 };

// One result type for every value reader, with the value turned into text, so that a single table
// can hold cases of different types.
struct CValueRead {
  bool bOk;
  std::string sValue;  // decimal, "1"/"0", or the string's (UTF-8) bytes
  TavErrType eErr;
  std::string sMsg;
};

// Runs the reader chosen by eKind on a new stream that holds sText. The text starts where a
// field's name has already been read, which is why most cases begin with '='.
CValueRead ReadValue(EKind eKind, const std::string& sText) {
  CFakeStream stream(sText);
  TavTermErr err;
  CStringT<char> sMsg;
  CValueRead r{false, "", TavTErr_None, ""};
  switch (eKind) {
    case EKind::Int32: {
      int32_t n;
      r.bOk = GetTixInt32No(stream, n, err, sMsg);
      r.sValue = std::to_string(n);
      break;
    }
    case EKind::Int64: {
      int64_t n;
      r.bOk = GetTixInt64No(stream, n, err, sMsg);
      r.sValue = std::to_string(n);
      break;
    }
    case EKind::UInt32:
    case EKind::Octal: {
      uint32_t n;
      // Both readers fill a uint32_t and differ only in the base they read, so they share this
      // branch.
      r.bOk = eKind == EKind::UInt32 ? GetTixUInt32No(stream, n, err, sMsg)
                                     : GetTixUInt32No_Octal(stream, n, err, sMsg);
      r.sValue = std::to_string(n);
      break;
    }
    case EKind::Bool: {
      bool b = false;
      // The name does not come from the stream. GetTixBool puts it in its message, as in "Name
      // flag = Bool: bad value yes".
      r.bOk = GetTixBool(stream, "flag", b, err, sMsg);
      r.sValue = b ? "1" : "0";
      break;
    }
    case EKind::StringA: {
      CStringT<char> s;
      r.bOk = GetTixCStringA(stream, s, err, sMsg);
      r.sValue = Std(s);
      break;
    }
    case EKind::String16: {
      CStringT<char16_t> s;
      r.bOk = GetTixCString(stream, s, err, sMsg);
      // Converted back to UTF-8 so that the table can state the expected text as plain bytes.
      r.sValue = Std(GfUnicodeToUtf8(s));
      break;
    }
  }
  r.eErr = err.m_eErr;
  r.sMsg = Std(sMsg);
  return r;
}

// The int32 reader also takes what an unsigned writer produces: 4294967295 is 2^32 - 1, and the
// same 32 bits read as signed are -1. A '-' with no digits reads as 0. Octal works with or without
// the leading 0: 755 is 7*64 + 5*8 + 5 = 493. Strings may leave out the '=', numbers and bools may
// not. The escapes \195;\169; are the bytes C3 A9, one character in the 16-bit string.
TEST(TixValues, ValidValuesRead) {
  struct {
    const char* pszLabel;
    EKind eKind;
    std::string sText;
    std::string sValue;
  } cases[] = {
      {"int32", EKind::Int32, "= 5", "5"},
      {"int32 negative", EKind::Int32, "=\n-2147483648", "-2147483648"},
      {"int32 largest", EKind::Int32, "= 2147483647", "2147483647"},
      {"int32 from an unsigned writer keeps its bits", EKind::Int32, "= 4294967295", "-1"},
      {"int32 - alone", EKind::Int32, "= -", "0"},
      {"int32 -0", EKind::Int32, "= -0", "0"},
      {"int64 smallest", EKind::Int64, "= -9223372036854775808", "-9223372036854775808"},
      {"int64 largest", EKind::Int64, "= 9223372036854775807", "9223372036854775807"},
      {"int64 - alone", EKind::Int64, "= - ", "0"},
      {"uint32 largest", EKind::UInt32, "= 4294967295", "4294967295"},
      {"uint32 leading zeros", EKind::UInt32, "= 0007", "7"},
      {"octal with 0", EKind::Octal, "= 0755", "493"},
      {"octal without 0", EKind::Octal, "= 755", "493"},
      {"octal 00", EKind::Octal, "= 00", "0"},
      {"octal largest", EKind::Octal, "= 037777777777", "4294967295"},
      {"bool Yes", EKind::Bool, "= Yes", "1"},
      {"bool T", EKind::Bool, "= T", "1"},
      {"bool No", EKind::Bool, "= No", "0"},
      {"bool F", EKind::Bool, "= F", "0"},
      {"string with =", EKind::StringA, "= \"abc\"", "abc"},
      {"string without =", EKind::StringA, "\"abc\"", "abc"},
      {"string after a comment", EKind::StringA, "= # why\n \"x\"", "x"},
      {"string with NUL and high bytes", EKind::StringA, R"(= "a\0;\200;")", "a\0\xC8"s},
      {"16-bit string from UTF-8 escapes", EKind::String16, R"(= "caf\195;\169;")", "caf\xC3\xA9"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pszLabel);
    CValueRead r = ReadValue(c.eKind, c.sText);
    // On failure the reader's own message is printed, which tells more than the value comparison
    // below.
    EXPECT_TRUE(r.bOk) << r.sMsg;
    EXPECT_EQ(r.sValue, c.sValue);
  }
}

// A signed reader takes off one '-' and then wants digits only, so "--5" is reported as -5 and
// "-1.5" as 1.5. The unsigned reader knows no sign and reports -1 whole. Range errors show the
// number as written. The limits are tried one step outside: 4294967296 and octal 040000000000 are
// both 2^32. The case with a NUL after '=' needs the token compared over its full length, since a
// comparison that stops at the NUL would accept it.
TEST(TixValues, InvalidValuesFailWithTheirTexts) {
  struct {
    const char* pszLabel;
    EKind eKind;
    std::string sText;
    TavErrType eErr;
    std::string sMsg;
  } cases[] = {
      {"number without =", EKind::Int32, "5 ", TavTErr_Failure, "expecting '=', getting: 5"},
      {"quoted = is no =", EKind::UInt32, "\"=\" 5", TavTErr_Failure, "expecting '=', getting: ="},
      {"= with a NUL is no =", EKind::Int32, "=\0 5"s, TavTErr_Failure,
       "expecting '=', getting: =\0"s},
      {"quoted number", EKind::Int64, "= \"5\"", TavTErr_Failure,
       "string where number expected: 5"},
      {"int32 double sign", EKind::Int32, "= --5", TavTErr_Failure, "bad Tix Int32 number: -5"},
      {"int32 letter", EKind::Int32, "= 12a", TavTErr_Failure, "bad Tix Int32 number: 12a"},
      {"int32 plus sign", EKind::Int32, "= +1", TavTErr_Failure, "bad Tix Int32 number: +1"},
      {"int32 beyond 32 bits", EKind::Int32, "= 4294967296", TavTErr_Failure,
       "Tix Int32 number out of range: 4294967296"},
      {"int32 below its range", EKind::Int32, "= -2147483649", TavTErr_Failure,
       "Tix Int32 number out of range: -2147483649"},
      {"int64 above its range", EKind::Int64, "= 9223372036854775808", TavTErr_Failure,
       "Tix Int64 number out of range: 9223372036854775808"},
      {"int64 fraction", EKind::Int64, "= -1.5", TavTErr_Failure, "bad Tix Int64 number: 1.5"},
      {"uint32 negative", EKind::UInt32, "= -1", TavTErr_Failure,
       "bad Tix UInt32 decimal number: -1"},
      {"uint32 beyond 32 bits", EKind::UInt32, "= 4294967296", TavTErr_Failure,
       "Tix UInt32 number out of range: 4294967296"},
      {"octal digit 8", EKind::Octal, "= 8", TavTErr_Failure, "bad Tix UInt32 octal number: 8"},
      {"octal beyond 32 bits", EKind::Octal, "= 040000000000", TavTErr_Failure,
       "Tix UInt32 number out of range: 040000000000"},
      {"bool lower case", EKind::Bool, "= yes", TavTErr_Failure, "Name flag = Bool: bad value yes"},
      {"bool 1", EKind::Bool, "= 1", TavTErr_Failure, "Name flag = Bool: bad value 1"},
      {"bool quoted", EKind::Bool, "= \"Yes\"", TavTErr_Failure, "string where bool expected: Yes"},
      {"bool without =", EKind::Bool, "Yes ", TavTErr_Failure, "expecting '=', getting: Yes"},
      {"string bare", EKind::StringA, "= abc", TavTErr_Failure,
       "got non-string token where string expected: abc"},
      {"string missing", EKind::StringA, "= ", TavTErr_EndOfData, "GetChar: end of string"},
      {"number missing", EKind::Int32, "=", TavTErr_EndOfData, "GetChar: end of string"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pszLabel);
    CValueRead r = ReadValue(c.eKind, c.sText);
    EXPECT_FALSE(r.bOk);
    EXPECT_EQ(r.eErr, c.eErr);
    EXPECT_EQ(r.sMsg, c.sMsg);
  }
}

// The escape \255; is valid Tix and gives the byte 0xFF, which cannot occur in UTF-8. The
// tokenizer therefore succeeds and the conversion to 16 bits fails, at position 1 because 'a' is
// at 0. GetTixCStringA does no such conversion and takes high bytes as they are.
TEST(TixValues, MalformedUtf8FailsTheWideString) {
  CValueRead r = ReadValue(EKind::String16, R"(= "a\255;")");
  EXPECT_FALSE(r.bOk);
  EXPECT_EQ(r.eErr, TavTErr_Failure);
  // rfind with start 0 finds the text only at the very beginning, so this is a prefix check. What
  // follows in the message is left open.
  EXPECT_EQ(r.sMsg.rfind("bad UTF-8 sequence at pos 1", 0), 0u) << r.sMsg;
}

// ---------------------------------------------------------------------------
// Writers

enum class EPut { Int32, UInt32, Octal, Int64, Bool, StringA, String16 };

// Runs one writer on an empty stream and returns the bytes it wrote. nValue is 64 bits wide so
// that it can carry each number type, 4294967295 included, and for a bool anything but 0 is true.
// The string writers ignore it and use sValue, a std::string so that a NUL inside the text
// survives. nLevel is the nesting depth.
std::string Write(EPut ePut, const char* pszName, int nLevel, int64_t nValue,
                  const std::string& sValue = "") {
  CFakeStream stream;
  TavTermErr err;
  CStringT<char> sMsg;
  bool bOk = false;
  switch (ePut) {
    case EPut::Int32:
      bOk = PutTixInt32No(stream, pszName, nLevel, static_cast<int32_t>(nValue), err, sMsg);
      break;
    case EPut::UInt32:
      bOk = PutTixUInt32No(stream, pszName, nLevel, static_cast<uint32_t>(nValue), err, sMsg);
      break;
    case EPut::Octal:
      bOk = PutTixUInt32No_Octal(stream, pszName, nLevel, static_cast<uint32_t>(nValue), err, sMsg);
      break;
    case EPut::Int64:
      bOk = PutTixInt64No(stream, pszName, nLevel, nValue, err, sMsg);
      break;
    case EPut::Bool:
      bOk = PutTixBool(stream, pszName, nLevel, nValue != 0, err, sMsg);
      break;
    case EPut::StringA:
      bOk = PutTixCStringA(stream, pszName, nLevel, Tav(sValue), err, sMsg);
      break;
    case EPut::String16:
      // The caller gives UTF-8 and the writer wants 16-bit text, so the case passes through both
      // conversions: into 16 bits here and back to UTF-8 in the writer.
      bOk = PutTixCString(stream, pszName, nLevel, GfUtf8ToUnicode(Tav(sValue)), err, sMsg);
      break;
  }
  // The table in WriteTheirLines calls this while it is being built, before a label is set, so a
  // failure here is reported without the case's name.
  EXPECT_TRUE(bOk) << Std(sMsg);
  return stream.m_sWritten;
}

// Each level indents by two blanks. Without a name a number gets no indentation and ends in a
// blank instead of a LF, while a string keeps both its indentation and its LF. The bool writer
// adds no LF, so its caller has to. Octal is a 0 followed by the digits, which makes zero "00". In
// strings LF has a short escape, other control bytes and those from 128 up become decimal ones,
// such as \9; for a tab, and 0x7F stays as it is.
TEST(TixWriters, WriteTheirLines) {
  struct {
    const char* pszLabel;
    std::string sWritten;
    std::string sExpected;
  } cases[] = {
      {"int32", Write(EPut::Int32, "count", 0, -5), "count = -5\n"},
      {"int32 at level 2", Write(EPut::Int32, "count", 2, 7), "    count = 7\n"},
      {"int32 without name: no indentation", Write(EPut::Int32, nullptr, 3, -5), "-5 "},
      {"uint32", Write(EPut::UInt32, "n", 0, 4294967295), "n = 4294967295\n"},
      {"uint32 without name", Write(EPut::UInt32, nullptr, 0, 7), "7 "},
      {"octal", Write(EPut::Octal, "mode", 1, 0755), "  mode = 0755\n"},
      {"octal zero", Write(EPut::Octal, "mode", 0, 0), "mode = 00\n"},
      {"int64", Write(EPut::Int64, "big", 0, INT64_MIN), "big = -9223372036854775808\n"},
      {"bool true, no LF", Write(EPut::Bool, "on", 1, 1), "  on = Yes"},
      {"bool false", Write(EPut::Bool, "on", 0, 0), "on = No"},
      {"string escapes", Write(EPut::StringA, "s", 0, 0, "a\"b\\c\n\t\r\x7F~ "),
       "s = \"a\\\"b\\\\c\\n\\9;\\13;\x7F~ \"\n"},
      {"string NUL escaped, not cut", Write(EPut::StringA, "s", 0, 0, "a\0b"s), "s = \"a\\0;b\"\n"},
      {"string high bytes", Write(EPut::StringA, "s", 0, 0, "\xC3\xA9\xFF"),
       "s = \"\\195;\\169;\\255;\"\n"},
      {"string without name", Write(EPut::StringA, nullptr, 1, 0, "x"), "  \"x\"\n"},
      {"empty string", Write(EPut::StringA, "s", 0, 0, ""), "s = \"\"\n"},
      {"16-bit string as UTF-8", Write(EPut::String16, "t", 0, 0, "caf\xC3\xA9"),
       "t = \"caf\\195;\\169;\"\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pszLabel);
    EXPECT_EQ(c.sWritten, c.sExpected);
  }
}

TEST(TixWriters, ARequiredNameMissingIsAProgrammingError) {
  // Has to exist before the two calls below, as it collects the asserts they raise.
  zemo::test::CAssertCapture capture;
  CFakeStream stream;
  TavTermErr err;
  CStringT<char> sMsg;
  EXPECT_FALSE(PutTixInt64No(stream, nullptr, 0, 1, err, sMsg));
  EXPECT_EQ(err, TavTErr_Failure);
  EXPECT_FALSE(PutTixBool(stream, nullptr, 0, true, err, sMsg));
  // The missing name is noticed before any output, so not even the indentation or the value
  // reaches the stream.
  EXPECT_EQ(stream.m_sWritten, "");
  // One assert of level 1 for each of the two calls.
  EXPECT_EQ(capture.Levels(), (std::vector<int>{1, 1}));
}

TEST(TixWriters, StopAtTheFirstRefusedByte) {
  CFakeStream stream;
  // Room for exactly the four letters of "name"; the next byte is refused.
  stream.nWriteRoom = 4;
  TavTermErr err;
  CStringT<char> sMsg;
  EXPECT_FALSE(PutTixCStringA(stream, "name", 0, "value", err, sMsg));
  // Neither the kind nor the text is set in this test. They come from the fake stream, and the
  // writer must hand them on.
  EXPECT_EQ(err, 10);
  EXPECT_EQ(Std(sMsg), "disk full");
  // What was taken before the refusal stays in the stream. The writer does not undo it, so after a
  // failure the output ends in the middle of a line.
  EXPECT_EQ(stream.m_sWritten, "name");
}

// Every byte value, in both writers, reads back unchanged.
TEST(TixWriters, StringsRoundTripEveryByte) {
  std::string sAll;
  // The counter is an int because an 8-bit one would wrap to 0 after 255 and the loop would not
  // end.
  for (int i = 0; i < 256; i++) sAll.push_back(static_cast<char>(i));
  // Besides all the bytes in a row, these try a NUL as the whole text and at its start, the
  // characters with escapes of their own, and the empty text.
  for (const std::string& s : {sAll, "\0"s, "\0\0tail"s, "\\\"\n"s, ""s}) {
    CFakeStream out;
    TavTermErr err;
    CStringT<char> sMsg, sRead;
    ASSERT_TRUE(PutTixCStringA(out, "s", 0, Tav(s), err, sMsg));
    CFakeStream in(out.m_sWritten.substr(1));  // after the name
    ASSERT_TRUE(GetTixCStringA(in, sRead, err, sMsg)) << Std(sMsg);
    EXPECT_EQ(Std(sRead), s);
  }
  // Three bytes for U+20AC and four for U+1F600, which needs two 16-bit units, so the round trip
  // also covers surrogate pairs.
  const std::string sUtf8 = "\xE2\x82\xAC \xF0\x9F\x98\x80 \"\\\n\t";
  CFakeStream out;
  TavTermErr err;
  CStringT<char> sMsg;
  // Without a name the output starts at the quote, and the reader accepts a string with no '='
  // before it. Nothing has to be cut off here, unlike in the loop above.
  ASSERT_TRUE(PutTixCString(out, nullptr, 0, GfUtf8ToUnicode(Tav(sUtf8)), err, sMsg));
  CFakeStream in(out.m_sWritten);
  CStringT<char16_t> sWide;
  ASSERT_TRUE(GetTixCString(in, sWide, err, sMsg)) << Std(sMsg);
  EXPECT_EQ(Std(GfUnicodeToUtf8(sWide)), sUtf8);
}

// ---------------------------------------------------------------------------
// Object prefix and skipping

TEST(TixPrefix, AcceptsOnlyTheBareOpeningToken) {
  // GetTixObjPrefix gets the type without brackets and compares the next token with "<Rec>", after
  // an optional '='. The token must be bare, equal in letter case and equal over its full length:
  // in the last case the first five bytes match, but a NUL and another '>' follow. The message
  // does not show the quotes, so the quoted case names the same text twice.
  struct {
    const char* pszLabel;
    std::string sText;
    bool bOk;
    std::string sMsg;
  } cases[] = {
      {"opening token", "<Rec>\n", true, ""},
      {"after =", "= <Rec>", true, ""},
      {"after a comment", "# c\n<Rec>", true, ""},
      {"other type", "<Other>", false, "Bad object prefix '<Other>', '<Rec>' expected"},
      {"quoted", "\"<Rec>\"", false, "Bad object prefix '<Rec>', '<Rec>' expected"},
      {"letter case counts", "<rec>", false, "Bad object prefix '<rec>', '<Rec>' expected"},
      {"NUL inside the token", "<Rec>\0> "s, false,
       "Bad object prefix '<Rec>\0>', '<Rec>' expected"s},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pszLabel);
    CFakeStream stream(c.sText);
    TavTermErr err;
    CStringT<char> sMsg;
    EXPECT_EQ(GetTixObjPrefix(stream, "Rec", err, sMsg), c.bOk);
    // Also checked on success, where the message must stay empty.
    EXPECT_EQ(Std(sMsg), c.sMsg);
  }
}

struct CSkip {
  bool bOk;
  TavErrType eErr;
  std::string sMsg;
  std::string sNext;  // the token after the skipped value
};

// Skips one value and then reads the next token, which shows whether the skip stopped in the right
// place. Too short a skip leaves part of the value as the next token, too long a one swallows the
// token.
CSkip Skip(const std::string& sText) {
  CFakeStream stream(sText);
  TavTermErr err;
  CStringT<char> sMsg, sNext;
  CSkip r{GetTixSkip(stream, "unknown", err, sMsg), TavTErr_None, "", ""};
  // Copied before the next read, because QzGetTixToken is given the same err and sMsg and could
  // overwrite them.
  r.eErr = err.m_eErr;
  r.sMsg = Std(sMsg);
  bool bQuoted;
  // sNext stays empty if the skip failed or no token follows, so it cannot be mistaken for "NEXT".
  if (r.bOk && QzGetTixToken(stream, sNext, bQuoted, err, sMsg)) r.sNext = Std(sNext);
  return r;
}

// The skipper has to follow the nesting, since the first closing token need not belong to the
// value: with a Node inside a Node, the first </Node> closes the inner one, and "z = 2 </Node>" is
// still part of the value. Quoted tokens do not open or close anything, so "</A>" and ")" in
// strings are passed over. A quoted '=' is accepted here, although the number readers refuse it.
TEST(TixSkip, PassesOverWholeValues) {
  struct {
    const char* pszLabel;
    std::string sText;
  } cases[] = {
      {"number", "= 5 NEXT"},
      {"quoted =", "\"=\" 5 NEXT"},
      {"string", "= \"a b\" NEXT"},
      {"nested record", "= <Child>\n  x = 1\n</Child>\nNEXT"},
      {"record holding other types", "= <A> b = <B> c = <C> </C> </B> </A> NEXT"},
      // A record of its own type inside must not end the skip early.
      {"record holding its own type", "= <Node> k = <Node> y = 1 </Node> z = 2 </Node> NEXT"},
      // A string is never a record, whatever its first byte.
      {"string that begins with <", "= \"<b>\" NEXT"},
      {"closing text inside a string", "= <A> s = \"</A>\" </A> NEXT"},
      {"integer list", "= ( 1 2 3 ) NEXT"},
      {"string list", "= (\n  \"a\"\n  \")\"\n) NEXT"},
      {"empty list", "= ( ) NEXT"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pszLabel);
    CSkip r = Skip(c.sText);
    EXPECT_TRUE(r.bOk) << r.sMsg;
    EXPECT_EQ(r.sNext, "NEXT");
  }
}

// Where the text ends before the value is complete, the stream's end error comes through
// unchanged, so a cut-off record or list does not pass as a skipped one.
TEST(TixSkip, FailsOnWhatIsNoField) {
  struct {
    const char* pszLabel;
    std::string sText;
    TavErrType eErr;
    std::string sMsg;
  } cases[] = {
      {"no =", "5 NEXT", TavTErr_Failure, "expected '=' when skipping, got 5"},
      {"unclosed record", "= <A> x = 1", TavTErr_EndOfData, "GetChar: end of string"},
      {"unclosed list", "= ( 1 2", TavTErr_EndOfData, "GetChar: end of string"},
      {"value missing", "= ", TavTErr_EndOfData, "GetChar: end of string"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pszLabel);
    CSkip r = Skip(c.sText);
    EXPECT_FALSE(r.bOk);
    EXPECT_EQ(r.eErr, c.eErr);
    EXPECT_EQ(r.sMsg, c.sMsg);
  }
}

}  // namespace
