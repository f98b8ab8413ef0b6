// Tests of the shared string utilities: system error texts and kinds,
// printable forms and hex text, grouped and plain number text, the strict
// number parsers (valid and invalid inputs in separate tables, with their
// exact messages), the string-level UTF conversions, and the prefix,
// suffix and split helpers (including outputs that alias the source).
#include "portable/core/tav-string-util.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <string>

namespace {

using S = TAV::CStringT<char>;
using W = TAV::CStringT<char16_t>;

// The length is passed along so that text after an embedded NUL takes part in the compares; a
// conversion from the bare pointer would stop at the NUL.
std::string Std(const S& s) { return std::string(s.GetRawString(), size_t(s.GetLength())); }
std::u16string Std(const W& s) { return std::u16string(s.GetRawString(), size_t(s.GetLength())); }

// ---------------------------------------------------------------------------
// System error texts

TEST(StringUtilErrors, KindsAndTexts) {
  // Several codes share one kind: a read-only file system counts as access denied, and a path
  // component that is no directory counts as not found. Codes without a kind of their own, such as
  // EISDIR, become a general failure.
  struct {
    int nErrno;
    TavErrType eKind;
  } const cases[] = {
      {EPERM, TavTErr_AccessDenied}, {EACCES, TavTErr_AccessDenied},
      {EROFS, TavTErr_AccessDenied}, {ENOENT, TavTerr_NotFound},
      {ENOTDIR, TavTerr_NotFound},   {EEXIST, TavTErr_AlreadyExists},
      {ENOSPC, TavTErr_DiskFull},    {ENOTEMPTY, TavTErr_NotEmpty},
      {EINVAL, TavTErr_Failure},     {EIO, TavTErr_Failure},
      {EISDIR, TavTErr_Failure},
  };
  for (const auto& c : cases) {
    TavTermErr err;
    const S s = GetSysErr(unsigned(c.nErrno), err);
    EXPECT_EQ(err.m_eErr, c.eKind) << c.nErrno;
    // The expected text is built from strerror, so the test does not depend on the wording of the
    // C library at hand.
    const std::string sExpected =
        std::string(strerror(c.nErrno)) + " (error " + std::to_string(c.nErrno) + ")";
    EXPECT_EQ(Std(s), sExpected);
    EXPECT_EQ(Std(GetSystemErrorMessage(unsigned(c.nErrno))), sExpected);
  }
}

TEST(StringUtilErrors, LastErrorKeepsErrno) {
  errno = EACCES;
  const S s = GetLastErrorMessage();
  // Building the message must not disturb errno, because a caller may still look at it afterwards.
  // It is checked before the other calls below can change it.
  EXPECT_EQ(errno, EACCES);
  EXPECT_EQ(Std(s), Std(GetSystemErrorMessage(EACCES)));
}

// ---------------------------------------------------------------------------
// Printable forms and hex text

TEST(StringUtilPrintable, Escapes) {
  // The bytes cover each kind of treatment: short escapes for CR, LF and tab, decimal references
  // for other control bytes and for those from 0x80 up, and 0x7F passed through as it is.
  const unsigned char bytes[] = {0x61, 0x0D, 0x0A, 0x09, 0x00, 0xE9, 0x1F, 0x7F, 0x80, 0x20};
  // A line feed is escaped too: text from outside must not start a line of
  // its own in a log.
  EXPECT_EQ(Std(GfPrintableA(bytes, sizeof bytes)), "a\\r\\n\\t&#0;&#233;&#31;\x7F&#128; ");
  // The count is needed here, since the NUL at index 4 would otherwise end the string there.
  const S str(reinterpret_cast<const char*>(bytes), int(sizeof bytes));
  EXPECT_EQ(Std(GfPrintableA(str)), Std(GfPrintableA(bytes, sizeof bytes)));
  // The wide form of a byte string escapes byte by byte too: 0xE9 becomes &#233; and is not
  // decoded as part of a UTF-8 sequence.
  EXPECT_EQ(Std(GfPrintableW(str)), u"a\\r\\n\\t&#0;&#233;&#31;\x7F&#128; ");

  const char16_t units[] = {0x61, 0x0D, 0x0416, 0xD800, 0};
  // Units outside ASCII are written one by one in decimal: 0x0416 is 1046, and the lone surrogate
  // 0xD800 is 55296. Nothing is replaced, so the original unit can be read back from the text.
  EXPECT_EQ(Std(GfPrintable(W(units))), u"a\\r&#1046;&#55296;");

  // A null pointer or a negative count gives empty text; here -1 does not mean up to the NUL as it
  // does for the UTF conversions.
  EXPECT_TRUE(GfPrintableA(nullptr, 5).IsEmpty());
  EXPECT_TRUE(GfPrintableA(bytes, -1).IsEmpty());
}

TEST(StringUtilPrintable, LimitOf65536Bytes) {
  struct {
    int nInput;
    std::string sTail;
    // The limit counts input bytes, and the dots come on top: one byte too many gives 65536 + 3 =
    // 65539 characters, the same as for 70000 bytes.
    int nLength;
  } const cases[] = {
      {65536, "xxx", 65536},
      {65537, "...", 65539},
      {70000, "...", 65539},
  };
  for (const auto& c : cases) {
    // An x prints as one character, so input and output lengths can be compared directly. An
    // escaped byte would take several characters.
    const std::string sIn(size_t(c.nInput), 'x');
    const S s = GfPrintableA(sIn.data(), int(sIn.size()));
    // This check ends the test on failure, because the next line subtracts 3 from the length and
    // would go wrong for a very short result.
    ASSERT_EQ(s.GetLength(), c.nLength) << c.nInput;
    EXPECT_EQ(Std(s).substr(size_t(s.GetLength() - 3)), c.sTail) << c.nInput;
    EXPECT_EQ(GfPrintableW(S(sIn.c_str())).GetLength(), c.nLength) << c.nInput;
  }
  // The UTF-16 form of a UTF-16 string has no limit.
  EXPECT_EQ(GfPrintable(W(u'y', 70000)).GetLength(), 70000);
}

TEST(StringUtilPrintable, HexText) {
  // 0x01 shows that each byte keeps its leading zero, and 0x00 that the count and not a NUL ends
  // the input. Five bytes give ten digits.
  const unsigned char bytes[] = {0x01, 0xAB, 0xFF, 0x00, 0x9C};
  EXPECT_EQ(Std(TavByteArrayToHexStrA(bytes, 5, true)), "01abff009c");
  EXPECT_EQ(Std(TavByteArrayToHexStrA(bytes, 5, false)), "01ABFF009C");
  EXPECT_TRUE(TavByteArrayToHexStrA(bytes, 0, true).IsEmpty());
  // A negative count is treated like 0 and not as a request to find the end.
  EXPECT_TRUE(TavByteArrayToHexStrA(bytes, -4, true).IsEmpty());
  EXPECT_TRUE(TavByteArrayToHexStrA(nullptr, 3, true).IsEmpty());
}

// ---------------------------------------------------------------------------
// Number text

TEST(StringUtilNumbers, GroupedAndPlain) {
  struct {
    long long n;
    const char* grouped;
    const char* plain;
  } const cases[] = {
      {0, "0", "0"},
      {999, "999", "999"},
      {1000, "1,000", "1000"},
      {-999, "-999", "-999"},
      {-123456, "-123,456", "-123456"},
      {1234567, "1,234,567", "1234567"},
      {-1234567, "-1,234,567", "-1234567"},
      {LLONG_MAX, "9,223,372,036,854,775,807", "9223372036854775807"},
      {LLONG_MIN, "-9,223,372,036,854,775,808", "-9223372036854775808"},
  };
  // The sign takes no part in the grouping, so -999 gets no comma and -123456 gets one. LLONG_MIN
  // matters because its magnitude does not fit into a long long: negating it in the signed type
  // would overflow.
  for (const auto& c : cases) {
    EXPECT_EQ(Std(Count64ToStringThou3A(c.n)), c.grouped) << c.n;
    EXPECT_EQ(Std(TavInt64ToStringA(c.n)), c.plain) << c.n;
  }
}

// One parser under test, with a uniform signature for the tables.
enum class Parser { Int32, Int32W, Int64, UInt64 };

// Gathers what one parser call reports, so that a single table can cover parsers with different
// output types.
struct ParseOutcome {
  bool bOk;
  unsigned long long uValue;  // the output's bits
  TavTermErr err;
  std::string sErr;
};

// Runs the chosen parser on the text. Test texts are UTF-16, so that one table serves both the
// narrow and the wide parser; the narrow ones get the text converted to UTF-8.
ParseOutcome Parse(Parser p, const std::u16string& sText, const char* pszWhere) {
  ParseOutcome o{};
  S sErr;
  const S sNarrow = GfUnicodeToUtf8(W(sText.data(), int(sText.size())));
  switch (p) {
    case Parser::Int32: {
      // The odd start value 7 cannot be mistaken for a parsed 0, so an output that was never
      // written shows up in the table of valid inputs.
      int n = 7;
      o.bOk = QzParseInt32(sNarrow, S(pszWhere), n, o.err, sErr);
      // The cast extends the sign, so -42 is kept as 2^64 - 42. The table casts its expected
      // values the same way, and signed and unsigned results share one field.
      o.uValue = static_cast<unsigned long long>(n);
      break;
    }
    case Parser::Int32W: {
      int n = 7;
      o.bOk = QzParseInt32(W(sText.data(), int(sText.size())), S(pszWhere), n, o.err, sErr);
      o.uValue = static_cast<unsigned long long>(n);
      break;
    }
    case Parser::Int64: {
      long long n = 7;
      o.bOk = QzParseInt64(sNarrow, S(pszWhere), n, o.err, sErr);
      o.uValue = static_cast<unsigned long long>(n);
      break;
    }
    case Parser::UInt64: {
      // The unsigned parser needs no cast, and values above the signed maximum keep their full 64
      // bits.
      unsigned long long n = 7;
      o.bOk = QzParseUInt64(sNarrow, S(pszWhere), n, o.err, sErr);
      o.uValue = n;
      break;
    }
  }
  o.sErr = Std(sErr);
  // The outcome carries the message along even on success, so a failing check can print it.
  return o;
}

TEST(StringUtilNumbers, ParseValid) {
  struct {
    const char* label;
    Parser p;
    std::u16string text;
    // The lowest values tested are one above the type's minimum, because the minimum itself
    // belongs to the invalid inputs.
    unsigned long long value;  // as the output's bits
  } const cases[] = {
      {"empty", Parser::Int32, u"", 0},
      {"empty W", Parser::Int32W, u"", 0},
      {"empty 64", Parser::Int64, u"", 0},
      {"empty U64", Parser::UInt64, u"", 0},
      {"blank ends", Parser::Int32, u"12 34", 12},
      {"line feed ends", Parser::Int64, u"12\nx", 12},
      {"leading blank ends at once", Parser::Int32, u" 7", 0},
      {"minus alone", Parser::Int32, u"-", 0},
      {"minus alone 64", Parser::Int64, u"-", 0},
      {"negative", Parser::Int32, u"-42", static_cast<unsigned long long>(-42)},
      {"int32 max", Parser::Int32, u"2147483647", 2147483647},
      {"int32 max W", Parser::Int32W, u"2147483647", 2147483647},
      {"int32 min + 1", Parser::Int32, u"-2147483647",
       static_cast<unsigned long long>(-2147483647)},
      {"int64 max", Parser::Int64, u"9223372036854775807", 9223372036854775807ULL},
      {"int64 min + 1", Parser::Int64, u"-9223372036854775807",
       static_cast<unsigned long long>(-9223372036854775807LL)},
      {"uint64 max", Parser::UInt64, u"18446744073709551615", 18446744073709551615ULL},
      {"leading zeros", Parser::UInt64, u"000000000000000000000000042", 42},
  };
  // A blank or a line feed ends the number, and the text after it is not examined. This also holds
  // for the first character: " 7" gives 0, not 7. A lone minus is 0 for the signed parsers.
  for (const auto& c : cases) {
    const ParseOutcome o = Parse(c.p, c.text, "where");
    EXPECT_TRUE(o.bOk) << c.label << ": " << o.sErr;
    EXPECT_EQ(o.uValue, c.value) << c.label;
    EXPECT_EQ(o.err.m_eErr, TavTErr_None) << c.label;
  }
}

// These inputs must be refused with the exact text. The wording differs by parser: the 64-bit
// signed one puts "char=" before the bad character, the others a colon.
TEST(StringUtilNumbers, ParseInvalid) {
  struct {
    const char* label;
    Parser p;
    std::u16string text;
    const char* message;
  } const cases[] = {
      {"bad char 32", Parser::Int32, u"12a", "bad Int32(A) number in ctx: 12a: a"},
      {"plus sign", Parser::Int32, u"+1", "bad Int32(A) number in ctx: +1: +"},
      {"tab is no terminator", Parser::Int32, u"1\t", "bad Int32(A) number in ctx: 1\t: \t"},
      {"overflow 32", Parser::Int32, u"2147483648", "integer overflow 32-bit: 2147483648"},
      {"most negative 32", Parser::Int32, u"-2147483648", "integer overflow 32-bit: -2147483648"},
      {"far overflow 32", Parser::Int32, u"99999999999999999999999",
       "integer overflow 32-bit: 99999999999999999999999"},
      {"bad char W", Parser::Int32W, u"12\u00e9",
       "bad Int32(W) number in ctx: 12\xC3\xA9: \xC3\xA9"},
      {"overflow W", Parser::Int32W, u"-3000000000", "integer overflow 32-bit: -3000000000"},
      {"bad char 64", Parser::Int64, u"12x", "bad Int64(A) number in ctx: 12x char=x"},
      {"second minus 64", Parser::Int64, u"--1", "bad Int64(A) number in ctx: --1 char=-"},
      {"overflow 64", Parser::Int64, u"9223372036854775808",
       "integer overflow 64-bit: 9223372036854775808"},
      {"most negative 64", Parser::Int64, u"-9223372036854775808",
       "integer overflow 64-bit: -9223372036854775808"},
      {"minus unsigned", Parser::UInt64, u"-1", "bad UInt64(A) number in ctx: -1: -"},
      {"minus alone unsigned", Parser::UInt64, u"-", "bad UInt64(A) number in ctx: -: -"},
      {"overflow u64", Parser::UInt64, u"18446744073709551616",
       "uinteger overflow 64-bit: 18446744073709551616"},
  };
  // The magnitude is held to the positive maximum for both signs, so -2147483648 overflows
  // although an int could hold it. A tab does not end a number as a blank does, and a plus sign is
  // refused. The unsigned parser also refuses the lone minus that the signed ones accept.
  for (const auto& c : cases) {
    const ParseOutcome o = Parse(c.p, c.text, "ctx");
    EXPECT_FALSE(o.bOk) << c.label;
    EXPECT_EQ(o.err.m_eErr, TavTErr_Failure) << c.label;
    // The offending character appears in UTF-8 even when the wide parser found it, so a two-byte
    // letter must come out whole and not as half a character.
    EXPECT_EQ(o.sErr, c.message) << c.label;
  }
}

// ---------------------------------------------------------------------------
// UTF-8 and UTF-16 strings

TEST(StringUtilUtf, Lenient) {
  // A lone surrogate has no UTF-8 form, so the replacement character U+FFFD takes its place, three
  // bytes long.
  EXPECT_EQ(Std(GfUnicodeToUtf8(W(u"\xD800"))), "\xEF\xBF\xBD");
  EXPECT_EQ(Std(GfUnicodeToUtf8(u"h\u00e9\U0001F600", -1)), "h\xC3\xA9\xF0\x9F\x98\x80");
  // A count of 0 or more limits the input, while -1 in the line above reads up to the NUL.
  EXPECT_EQ(Std(GfUnicodeToUtf8(u"abcdef", 2)), "ab");
  EXPECT_TRUE(GfUnicodeToUtf8(nullptr, 4).IsEmpty());
  // A NUL in first place gives empty text in spite of the count of 4. NULs further on are carried
  // over, as the counted cases in the next test show.
  EXPECT_TRUE(GfUnicodeToUtf8(W(u"\0abc", 4)).IsEmpty());

  // The six bytes encode the surrogates 0xD800 and 0xDC00 separately. The lenient form joins them
  // into U+10000, while the strict one refuses such bytes.
  EXPECT_EQ(Std(GfUtf8ToUnicode(S("\xED\xA0\x80\xED\xB0\x80"))), u"\U00010000");
  // The lead byte 0xC3 lacks its continuation and is replaced alone. The bracket after it is not
  // swallowed.
  EXPECT_EQ(Std(GfUtf8ToUnicode("a\xC3(")), u"a\uFFFD(");
  // The cast gives the null a type, so that the overload for pointers is chosen.
  EXPECT_TRUE(GfUtf8ToUnicode(static_cast<const char*>(nullptr)).IsEmpty());
  // Composition stays as it is: e and a combining acute remain two units.
  EXPECT_EQ(Std(GfUtf8ToUnicode("e\xCC\x81")), u"e\u0301");
  EXPECT_EQ(Std(GfUnicodeToUtf8(W(u"\u00e9"))), "\xC3\xA9");
}

// A count converts that many units: NUL units inside come through as NULs
// and what follows them is converted too.
TEST(StringUtilUtf, CountedTextKeepsEmbeddedNuls) {
  using namespace std::string_literals;
  // The s suffix keeps the NULs within the literals as part of the string's length; a plain
  // literal turned into a std::string would end at the first one.
  struct {
    const char* label;
    std::u16string wide;
    std::string utf8;
  } const cases[] = {
      {"NUL inside", u"ab\0cd"s, "ab\0cd"s},
      {"NUL at the end", u"ab\0"s, "ab\0"s},
      {"NULs in a row", u"a\0\0b"s, "a\0\0b"s},
      {"non-ASCII around a NUL", u"\u00e9\0\U0001F600"s, "\xC3\xA9\0\xF0\x9F\x98\x80"s},
  };
  for (const auto& c : cases) {
    // Both strings are built with a count for the same reason: without it they would be cut at the
    // NUL and the test would prove nothing.
    const W w(c.wide.data(), int(c.wide.size()));
    const S s(c.utf8.data(), int(c.utf8.size()));
    EXPECT_EQ(Std(GfUnicodeToUtf8(w)), c.utf8) << c.label;
    EXPECT_EQ(Std(GfUnicodeToUtf8(c.wide.data(), int(c.wide.size()))), c.utf8) << c.label;
    EXPECT_EQ(Std(GfUtf8ToUnicode(s)), c.wide) << c.label;
    // The strict form must agree with the lenient one on valid input, NULs included.
    W wStrict;
    S sErr;
    EXPECT_TRUE(GfUtf8ToUnicode(s, wStrict, sErr)) << c.label << ": " << Std(sErr);
    EXPECT_EQ(Std(wStrict), c.wide) << c.label;
  }
  // Lenient replacement on either side of a NUL; a lone surrogate right
  // before a NUL is replaced alone.
  EXPECT_EQ(Std(GfUnicodeToUtf8(W(u"\xD800\0x"s.data(), 3))), "\xEF\xBF\xBD\0x"s);
  // Both lead bytes lack a continuation, one before the NUL and one before the bracket. Each is
  // replaced by itself, so four bytes give four units.
  EXPECT_EQ(Std(GfUtf8ToUnicode(S("\xC3\0\xC3("s.data(), 4))), u"\uFFFD\0\uFFFD("s);
  // A negative count still ends at the first NUL.
  EXPECT_EQ(Std(GfUnicodeToUtf8(u"ab\0cd", -1)), "ab");
  // The strict form reports the position in the whole input, past a NUL,
  // and a lead byte cut off by a NUL is bad.
  struct {
    const char* label;
    std::string bytes;
    // In the first case a, b, NUL and c take the positions 0 to 3, so the bad byte is at 4. Had
    // counting begun anew after the NUL, it would be 1.
    const char* message;
  } const bad[] = {
      {"bad byte after a NUL", "ab\0c\xFF"s, "bad UTF-8 sequence at pos 4 in string ab&#0;c&#255;"},
      {"lead byte before a NUL", "a\xC3\0"s, "bad UTF-8 sequence at pos 1 in string a&#195;&#0;"},
  };
  for (const auto& c : bad) {
    // The former text must survive a failure, so a caller never finds a half-converted result in
    // the output.
    W wOut(u"former");
    S sErr;
    EXPECT_FALSE(GfUtf8ToUnicode(c.bytes.data(), int(c.bytes.size()), wOut, sErr)) << c.label;
    EXPECT_EQ(Std(sErr), c.message) << c.label;
    EXPECT_EQ(Std(wOut), u"former") << c.label;
  }
}

TEST(StringUtilUtf, RoundTrip) {
  // The texts cover UTF-8 sequences of one to four bytes, the longest from a surrogate pair that
  // has to be split again on the way back.
  const char16_t* const texts[] = {u"plain", u"\u00c4pfel/\u00f6l", u"\u20ac\U0001F600x",
                                   u"\u65e5\u672c"};
  for (const char16_t* p : texts) {
    const W w(p);
    EXPECT_EQ(Std(GfUtf8ToUnicode(GfUnicodeToUtf8(w))), Std(w));
    W wStrict;
    S sErr;
    // Output of the lenient encoder must pass the strict decoder, which shows that it writes
    // well-formed UTF-8 for valid input.
    EXPECT_TRUE(GfUtf8ToUnicode(GfUnicodeToUtf8(w), wStrict, sErr)) << Std(sErr);
    EXPECT_EQ(Std(wStrict), Std(w));
  }
}

// The position names the first byte of the bad sequence, not the byte where the fault shows: in
// "ab" followed by two bytes of a three-byte character it is 2. The message prints bytes in
// escaped form, so broken input cannot spoil the message itself.
TEST(StringUtilUtf, StrictFailures) {
  struct {
    const char* label;
    std::string bytes;
    const char* message;
  } const cases[] = {
      {"bad continuation", "a\xC3(", "bad UTF-8 sequence at pos 1 in string a&#195;("},
      {"cut off", "ab\xE2\x82", "bad UTF-8 sequence at pos 2 in string ab&#226;&#130;"},
      {"encoded surrogate", "\xED\xA0\x80",
       "bad UTF-8 sequence at pos 0 in string &#237;&#160;&#128;"},
      {"overlong", "x\xC0\x80", "bad UTF-8 sequence at pos 1 in string x&#192;&#128;"},
  };
  for (const auto& c : cases) {
    W wOut(u"former");
    S sErr;
    EXPECT_FALSE(GfUtf8ToUnicode(c.bytes.data(), int(c.bytes.size()), wOut, sErr)) << c.label;
    EXPECT_EQ(Std(sErr), c.message) << c.label;
    EXPECT_EQ(Std(wOut), u"former") << c.label;
    S sErr2;
    // The overload for strings must report the same. None of these inputs holds a NUL, so building
    // the string without a count loses nothing.
    EXPECT_FALSE(GfUtf8ToUnicode(S(c.bytes.c_str()), wOut, sErr2)) << c.label;
    EXPECT_EQ(Std(sErr2), c.message) << c.label;
  }
}

TEST(StringUtilUtf, StrictSuccess) {
  W wOut(u"former");
  S sErr;
  // A count of 0 is valid input and empties the output, in contrast to a failure, which leaves it
  // alone.
  EXPECT_TRUE(GfUtf8ToUnicode("", 0, wOut, sErr));
  EXPECT_TRUE(wOut.IsEmpty());
  EXPECT_TRUE(GfUtf8ToUnicode("h\xC3\xA9!", -1, wOut, sErr));
  EXPECT_EQ(Std(wOut), u"h\u00e9!");
  // The output still holds the previous result here, so this also shows that success replaces the
  // text and does not append to it.
  EXPECT_TRUE(GfUtf8ToUnicode("abc", 2, wOut, sErr));
  EXPECT_EQ(Std(wOut), u"ab");
}

// ---------------------------------------------------------------------------
// Equality, prefixes, suffixes and splits

TEST(StringUtilPrefix, Equality) {
  EXPECT_TRUE(StrEq(S("abc"), S("abc")));
  EXPECT_FALSE(StrEq(S("abc"), S("abC")));
  // The texts agree up to the NUL but have lengths 3 and 1. A compare in the manner of strcmp
  // would call them equal.
  EXPECT_FALSE(StrEq(S("a\0b", 3), S("a"))) << "lengths count";
  EXPECT_TRUE(StrEq(W(u"\u00e9"), W(u"\u00e9")));
  EXPECT_FALSE(StrEq(W(u"\u00e9"), W(u"\u00c9")));
  EXPECT_TRUE(StrEqNoCase(S("HeLLo"), S("hello")));
  EXPECT_FALSE(StrEqNoCase(S("abc"), S("abcd")));
  // These are the UTF-8 bytes of a capital and a small accented letter. Byte strings fold just the
  // ASCII letters, so the two stay different.
  EXPECT_FALSE(StrEqNoCase(S("\xC3\x89"), S("\xC3\xA9"))) << "only ASCII folds";

  // The empty text counts as digits only, so callers that need a number must check for it. The
  // last entry splits its literal because "\02" would be read as one octal escape instead of a NUL
  // and a 2.
  struct {
    S text;
    bool bDigits;
  } const digits[] = {{S(""), true},
                      {S("0123456789"), true},
                      {S("12a"), false},
                      {S("-1"), false},
                      {S("1 "), false},
                      {S("1\0"
                         "2",
                         3),
                       false}};
  for (const auto& c : digits) EXPECT_EQ(StrContainsOnlyDigits(c.text), c.bDigits) << Std(c.text);
}

TEST(StringUtilPrefix, LeftEq) {
  struct {
    const char* label;
    S text;
    const char* prefix;
    bool bResult;
    std::string rest;  // when bResult
  } const cases[] = {
      {"empty prefix", S("abc"), "", true, "abc"},
      {"null prefix", S("abc"), nullptr, true, "abc"},
      {"prefix longer", S("ab"), "abc", false, ""},
      {"proper prefix", S("key=value"), "key=", true, "value"},
      {"whole text", S("abc"), "abc", true, ""},
      {"case differs", S("Key=1"), "key=", false, ""},
      {"NUL inside the text", S("a\0b", 3), "a", true, std::string("\0b", 2)},
  };
  // Each row runs through the plain check and the form that also returns the rest, so the two
  // cannot drift apart.
  for (const auto& c : cases) {
    EXPECT_EQ(StrLeftEq(c.text, c.prefix), c.bResult) << c.label;
    // The null prefix is left to the overload for pointers; no string is built from it.
    if (c.prefix != nullptr) {
      EXPECT_EQ(StrLeftEq(c.text, S(c.prefix)), c.bResult) << c.label;
    }
    // The marker shows that the rest is written just on a match. For an equal text and prefix it
    // is written as empty, which differs from leaving it alone.
    S sRest("untouched");
    EXPECT_EQ(StrLeftEqRem(c.text, c.prefix, sRest), c.bResult) << c.label;
    EXPECT_EQ(Std(sRest), c.bResult ? c.rest : "untouched") << c.label;
  }
  // The rest may be the source itself.
  S s("prefix:tail");
  // Source and output are the same object, so the function must not clear or overwrite the output
  // before it has taken the tail from the source.
  EXPECT_TRUE(StrLeftEqRem(s, S("prefix:"), s));
  EXPECT_EQ(Std(s), "tail");

  W w(u"\u00c4pfel");
  W wRest(u"untouched");
  EXPECT_TRUE(StrLeftEqRem(w, u"\u00c4p", wRest));
  EXPECT_EQ(Std(wRest), u"fel");
  // The exact compare does not fold the umlaut, and the rest keeps the "fel" of the call before.
  EXPECT_FALSE(StrLeftEqRem(w, u"\u00e4p", wRest));
  EXPECT_EQ(Std(wRest), u"fel");
}

TEST(StringUtilPrefix, LeftEqNoCase) {
  struct {
    const char* label;
    S text;
    S prefix;
    bool bResult;
  } const cases[] = {
      {"ascii case", S("HTTP/1.1"), S("http/"), true},
      {"shorter", S("ab"), S("ABC"), false},
      {"non-ascii not folded", S("\xC3\x89t\xC3\xA9"), S("\xC3\xA9"), false},
      {"differs", S("abd"), S("abc"), false},
      {"empty prefix", S("x"), S(""), true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(StrLeftEqNoCase(c.text, c.prefix), c.bResult) << c.label;
    S sRest("untouched");
    EXPECT_EQ(StrLeftEqNoCaseRem(c.text, c.prefix, sRest), c.bResult) << c.label;
    // The expected rest is cut from the original text by the length of the prefix and so keeps its
    // own letter case. This works because ASCII folding never changes a length.
    EXPECT_EQ(Std(sRest), c.bResult ? Std(c.text.Mid(c.prefix.GetLength())) : "untouched")
        << c.label;
  }
  EXPECT_TRUE(StrLeftEqNoCase(W(u"\u00c4BC"), W(u"\u00e4b"))) << "16-bit folds by the tables";
  // One unit against a prefix of two: the first letters agree without case, but the text is too
  // short, which must give false and not a read past its end.
  EXPECT_FALSE(StrLeftEqNoCase(W(u"\u00c4"), W(u"\u00e4b")));
  W wRest;
  // The 16-bit form folds Cyrillic and Latin letters alike, so two units match and "yz" remains.
  EXPECT_TRUE(StrLeftEqNoCaseRem(W(u"\u0416xyz"), W(u"\u0436X"), wRest));
  EXPECT_EQ(Std(wRest), u"yz");
}

TEST(StringUtilPrefix, RightEq) {
  struct {
    const char* label;
    S text;
    S suffix;
    bool bExact;
    bool bNoCase;
  } const cases[] = {
      {"ascii case", S("FILE.TXT"), S(".txt"), false, true},
      {"exact", S("file.txt"), S(".txt"), true, true},
      {"non-ascii case", S("caf\xC3\x89"), S("\xC3\xA9"), false, false},
      {"shorter", S("xt"), S(".txt"), false, false},
      {"empty suffix", S("abc"), S(""), true, true},
      {"whole text", S("abc"), S("ABC"), false, true},
  };
  // Each row gives one result for the exact compare and one for the compare without case. FILE.TXT
  // differs in the two, while the accented capital fails both because byte strings fold just
  // ASCII.
  for (const auto& c : cases) {
    EXPECT_EQ(StrRightEq(c.text, c.suffix), c.bExact) << c.label;
    EXPECT_EQ(StrRightEqNoCase(c.text, c.suffix), c.bNoCase) << c.label;
    S sRest("untouched");
    EXPECT_EQ(StrRightEqNoCaseRem(c.text, c.suffix, sRest), c.bNoCase) << c.label;
    // The rest is what stands before the suffix. An empty suffix leaves the whole text, and a
    // suffix as long as the text leaves nothing.
    EXPECT_EQ(Std(sRest),
              c.bNoCase ? Std(c.text.Left(c.text.GetLength() - c.suffix.GetLength())) : "untouched")
        << c.label;
  }
  EXPECT_TRUE(StrRightEq(W(u"a\u00e9"), W(u"\u00e9")));
  EXPECT_FALSE(StrRightEq(W(u"a\u00e9"), W(u"\u00c9")));
  // The suffix is longer than the text, so the compare must fail before it steps back beyond the
  // start.
  EXPECT_FALSE(StrRightEq(W(u"\u00e9"), W(u"a\u00e9")));
  S s("photo.JPG");
  // As with the prefix, the output may be the source; the suffix is removed in place and "photo"
  // is left.
  EXPECT_TRUE(StrRightEqNoCaseRem(s, S(".jpg"), s));
  EXPECT_EQ(Std(s), "photo");
}

TEST(StringUtilPrefix, SplitByChar) {
  struct {
    const char* label;
    S source;
    bool bSplit;
    const char* left;
    const char* right;
  } const cases[] = {
      {"first occurrence", S("a=b=c"), true, "a", "b=c"},
      {"absent", S("abc"), false, "abc", ""},
      {"at start", S("=x"), true, "", "x"},
      {"at end", S("x="), true, "x", ""},
      {"empty", S(""), false, "", ""},
  };
  for (const auto& c : cases) {
    // Both outputs start with old text to show that they are written in either case. Without the
    // separator the left part takes the whole source and the right part becomes empty, so nothing
    // old survives.
    S sLeft("old left");
    S sRight("old right");
    EXPECT_EQ(StrSplitByChar(c.source, sLeft, sRight, '='), c.bSplit) << c.label;
    EXPECT_EQ(Std(sLeft), c.left) << c.label;
    EXPECT_EQ(Std(sRight), c.right) << c.label;

    // Either output may be the source itself.
    S sSrc(c.source);
    S sOther;
    // The source is also the right output here. Writing the right part before the left one is
    // taken would destroy the text that the left one comes from.
    StrSplitByChar(sSrc, sOther, sSrc, '=');
    EXPECT_EQ(Std(sOther), c.left) << c.label << " (right aliases source)";
    EXPECT_EQ(Std(sSrc), c.right) << c.label << " (right aliases source)";
    // The previous call has overwritten its source, so the opposite case needs a new copy.
    S sSrc2(c.source);
    StrSplitByChar(sSrc2, sSrc2, sOther, '=');
    EXPECT_EQ(Std(sSrc2), c.left) << c.label << " (left aliases source)";
    EXPECT_EQ(Std(sOther), c.right) << c.label << " (left aliases source)";
  }
}

// Finds the nearest character outside the set, starting at the given index and including it. In
// "a. " a backward search from 2 passes the blank and the dot and stops at the a, index 0.
TEST(StringUtilPrefix, FindNotOneOf) {
  struct {
    const char* label;
    S text;
    const char* set;
    int iStart;
    bool bBackward;
    int nResult;
  } const cases[] = {
      {"trailing set chars forward", S("a. "), ". ", 2, false, -1},
      {"from 0", S("a. "), ". ", 0, false, 0},
      {"backward over trailing", S("a. "), ". ", 2, true, 0},
      {"backward only set chars", S(". ."), ". ", 2, true, -1},
      {"forward skips", S("  x"), " ", 0, false, 2},
      {"backward from 0", S("x"), " ", 0, true, 0},
      {"NUL is not in the set", S(" \0 ", 3), " ", 0, false, 1},
      {"null set", S("abc"), nullptr, 0, false, -1},
      {"empty set", S("abc"), "", 0, false, -1},
      {"start negative", S("abc"), " ", -1, false, -1},
      {"start at length", S("abc"), " ", 3, true, -1},
      {"empty text", S(""), " ", 0, false, -1},
  };
  // A null or empty set gives -1, although no character belongs to it. A start below 0 or at the
  // length also gives -1, backward searches included. The NUL at index 1 counts as outside the
  // set, so the terminator of the set string must not be taken for a member.
  for (const auto& c : cases) {
    EXPECT_EQ(StrFindNotOneOf(c.text, c.set, c.iStart, c.bBackward), c.nResult) << c.label;
  }
}

TEST(StringUtilPrefix, Unquote) {
  struct {
    const char* label;
    const char* in;
    const char* out;
  } const cases[] = {
      {"blanks around quotes", " \"abc\" ", "abc"},
      {"one quote", "\"", "\""},
      {"no quotes, blanks kept", " abc ", " abc "},
      {"inner quote stays", "\"a\"b\"", "a\"b"},
      {"empty quoted", "\"\"", ""},
      {"only opening", "\"abc", "\"abc"},
      {"backslash stays", "\"a\\\"", "a\\"},
      {"tab and newline trimmed", "\t\"x y\"\n", "x y"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Std(GfUnquote(S(c.in))), c.out) << c.label;
    // The wide form runs through the same table by conversion, so both forms must follow one set
    // of rules.
    EXPECT_EQ(Std(GfUnquote(GfUtf8ToUnicode(c.in))), Std(GfUtf8ToUnicode(c.out))) << c.label;
  }
  // U+3000 is the ideographic space. The wide form trims it like a blank, so its notion of white
  // space goes beyond ASCII.
  EXPECT_EQ(Std(GfUnquote(W(u"\u3000\"\u00e9\"\u3000"))), u"\u00e9") << "Unicode white space";
}

}  // namespace
