// Tests of the strict 32-bit and octal parsers, the IPv4 parser and the
// line scanners, from the examples of their rules.
#include <gtest/gtest.h>

#include <string>

#include "portable/core/tav-string-util.h"

namespace {

using S = TAV::CStringT<char>;

TEST(ParseNumbers, UInt32AndOctal) {
  struct {
    const char* text;
    bool bOk;
    unsigned int n;
    const char* err;
  } const cases[] = {
      {"", true, 0, ""},
      {"4294967295", true, 4294967295u, ""},
      {"12 34", true, 12, ""},
      {"12\nx", true, 12, ""},
      {"4294967296", false, 0, "uinteger overflow 32-bit: 4294967296"},
      {"10000000000", false, 0, "uinteger overflow 32-bit: 10000000000"},
      {"12a", false, 0, "bad UInt32(A) number in key: 12a: a"},
      {"-", false, 0, "bad UInt32(A) number in key: -: -"},
  };
  for (const auto& c : cases) {
    // Starting from 7 shows that an empty text really writes 0 and does not just leave the output
    // alone.
    unsigned int n = 7;
    TavTermErr err = TavTErr_None;
    S sErr;
    EXPECT_EQ(QzParseUInt32(S(c.text), S("key"), n, err, sErr), c.bOk) << c.text;
    // The number is compared just on success; on failure the table makes no promise about n.
    if (c.bOk) {
      EXPECT_EQ(n, c.n) << c.text;
    } else {
      EXPECT_EQ(err, TavTErr_Failure);
      EXPECT_STREQ(sErr.GetRawString(), c.err);
    }
  }
  unsigned int n = 0;
  TavTermErr err = TavTErr_None;
  S sErr;
  EXPECT_TRUE(QzParseOctalUInt32(S("755"), S("mode"), n, err, sErr));
  // 7 * 64 + 5 * 8 + 5 = 493.
  EXPECT_EQ(n, 493u);
  EXPECT_TRUE(QzParseOctalUInt32(S(""), S("mode"), n, err, sErr));
  EXPECT_EQ(n, 0u);
  // 8 is no octal digit, so the parser refuses it instead of stopping there with the value 0.
  EXPECT_FALSE(QzParseOctalUInt32(S("8"), S("mode"), n, err, sErr));
  EXPECT_STREQ(sErr.GetRawString(), "bad OctalUInt32(A) number in mode: 8");
  EXPECT_EQ(err, TavTErr_Failure);
}

TEST(ParseIPv4, Cases) {
  struct {
    const char* text;
    const char* why;  // null: valid
  } const cases[] = {
      {"192.168.1.10", nullptr},
      {"010.0.0.255", nullptr},
      {"1.2.3", "missing last octet(s)"},
      {"1.2.3.", "unexpected end of last octet"},
      {"", "unexpected end of last octet"},
      {"1..2.3", "unexpected end of octet"},
      {"1.2.3.4.5", "extra octet"},
      {"1.2.3.256", "octet out of range"},
      {"1.2.3.4 ", "expected digit or dot"},
  };
  for (const auto& c : cases) {
    // The start value 99 proves that a failed parse overwrites the address with 0.
    unsigned int nAddr = 99;
    TavTermErr err = TavTErr_None;
    S sErr;
    const bool bOk = TavParseIPv4(S(c.text), nAddr, err, sErr);
    EXPECT_EQ(bOk, c.why == nullptr) << c.text;
    if (c.why != nullptr) {
      EXPECT_EQ(nAddr, 0u);
      EXPECT_EQ(err, TavTErr_Failure);
      EXPECT_EQ(std::string(sErr.GetRawString()),
                std::string("bad IPv4 address '") + c.text + "': " + c.why);
    }
  }
  unsigned int nAddr = 0;
  TavTermErr err = TavTErr_None;
  S sErr;
  ASSERT_TRUE(TavParseIPv4(S("192.168.1.10"), nAddr, err, sErr));
  // The address is checked byte by byte in memory, the first octet at the lowest address. This is
  // network byte order and holds on hosts of either endianness, where a compare with one integer
  // would not.
  const unsigned char* p = reinterpret_cast<const unsigned char*>(&nAddr);
  EXPECT_EQ(p[0], 192);
  EXPECT_EQ(p[1], 168);
  EXPECT_EQ(p[2], 1);
  EXPECT_EQ(p[3], 10);
  ASSERT_TRUE(TavParseIPv4(S("010.0.0.255"), nAddr, err, sErr));
  // A leading zero does not switch to octal: 010 is 10, not 8. The pointer p still looks at nAddr,
  // which the second parse has refilled.
  EXPECT_EQ(p[0], 10);
}

TEST(ScanLine, Fields) {
  S sErr;
  S sField;
  int nPos = 0;
  // The scan skips two blanks, takes "ab" from 2 and 3, then also skips the blanks at 4 and 5, so
  // the next call can start right on a field.
  EXPECT_TRUE(TavScanLineStrBySpace(S("  ab  cd"), nPos, sField, 10, sErr));
  EXPECT_STREQ(sField.GetRawString(), "ab");
  EXPECT_EQ(nPos, 6) << "on the c";
  // The limit of 1 cuts the field to "c", yet the position moves past the whole word to 8. The d
  // is dropped and does not turn up as a field of its own.
  EXPECT_TRUE(TavScanLineStrBySpace(S("  ab  cd"), nPos, sField, 1, sErr));
  EXPECT_STREQ(sField.GetRawString(), "c");
  EXPECT_EQ(nPos, 8);

  nPos = 0;
  EXPECT_TRUE(TavScanLineStrByDelim(S(" [a b] x"), nPos, u'[', u']', sField, 10, sErr));
  EXPECT_STREQ(sField.GetRawString(), "a b");
  // The closing bracket is at 5 and the blank at 6. Both are passed, which leaves the position on
  // the x.
  EXPECT_EQ(nPos, 7);
  nPos = 0;
  EXPECT_FALSE(TavScanLineStrByDelim(S(" [a b"), nPos, u'[', u']', sField, 10, sErr));
  EXPECT_STREQ(sErr.GetRawString(), "no closing delimiter");
  nPos = 0;
  EXPECT_FALSE(TavScanLineStrByDelim(S("a]"), nPos, u'[', u']', sField, 10, sErr));
  EXPECT_STREQ(sErr.GetRawString(), "no opening delimiter");
  nPos = 0;
  // Zero for both delimiters means the rest of the line, with leading blanks skipped and inner
  // blanks kept.
  EXPECT_TRUE(TavScanLineStrByDelim(S("  rest of line"), nPos, 0, 0, sField, 100, sErr));
  EXPECT_STREQ(sField.GetRawString(), "rest of line");

  int n = 0;
  nPos = 0;
  EXPECT_FALSE(TavScanLineUInt32(S("12,3"), nPos, n, sErr));
  EXPECT_STREQ(sErr.GetRawString(), "bad number");
  // On failure the position stays on the offending character, the comma at index 2.
  EXPECT_EQ(nPos, 2);
  nPos = 0;
  EXPECT_TRUE(TavScanLineUInt32(S(" 12  34\n"), nPos, n, sErr));
  EXPECT_EQ(n, 12);
  EXPECT_TRUE(TavScanLineUInt32(S(" 12  34\n"), nPos, n, sErr));
  EXPECT_EQ(n, 34);
  // The digits 34 are at 5 and 6. The line feed at 7 is not skipped like a blank, so a scan cannot
  // slip into the next line.
  EXPECT_EQ(nPos, 7) << "stays on the line feed";
  long long n64 = 5;
  // Position 3 is the end of "ab ". Nothing is left to read, which counts as success with 0 and
  // replaces the old 5.
  nPos = 3;
  EXPECT_TRUE(TavScanLineUInt64(S("ab "), nPos, n64, sErr));
  EXPECT_EQ(n64, 0);
  nPos = 0;
  EXPECT_TRUE(TavScanLineUInt64(S("1099511627776"), nPos, n64, sErr));
  // This is 2 to the power of 40, which a 32-bit result could not hold.
  EXPECT_EQ(n64, 1099511627776LL);
}

}  // namespace
