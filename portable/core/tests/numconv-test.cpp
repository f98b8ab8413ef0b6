// Tests of the integer conversions: integer to text in both widths, the
// strtol-style parsers (white space, sign, radix detection, end position,
// overflow and errno), and integers in big- and little-endian byte fields.
#include "portable/core/tav-numconv.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

// ---------------------------------------------------------------------------
// Integer to text

TEST(TavNumConvTest, IntegerToText) {
  // The longest text here is LLONG_MIN in binary: a sign, 64 digits and the terminator, 66
  // characters in all.
  char buf[80];
  // Each row converts into `buf` and keeps a copy of the text at once.
  auto text = [](const char* p) { return std::string(p); };
  // Radix 0 means decimal. A negative number gets a minus sign and its magnitude in every radix,
  // so -5 in binary is "-101" and not a two's complement pattern. The minimum values matter
  // because their magnitude is one more than the signed maximum and cannot be had by negating in
  // the same type. In radix 36, 35 * 36 + 10 gives the digits 35 and 10, "za".
  const struct {
    const char* label;
    std::string got;
    std::string want;
  } rows[] = {
      {"int zero", text(tav_itoa(0, buf, 80, 10)), "0"},
      {"int min", text(tav_itoa(INT_MIN, buf, 80, 10)), "-2147483648"},
      {"int max, radix 0", text(tav_itoa(INT_MAX, buf, 80, 0)), "2147483647"},
      {"unsigned zero", text(tav_utoa(0, buf, 80, 10)), "0"},
      {"unsigned max", text(tav_utoa(UINT_MAX, buf, 80, 10)), "4294967295"},
      {"unsigned max hex", text(tav_utoa(UINT_MAX, buf, 80, 16)), "ffffffff"},
      {"long min", text(tav_ltoa(LONG_MIN, buf, 80, 10)), "-9223372036854775808"},
      {"long long min hex", text(tav_i64toa(LLONG_MIN, buf, 80, 16)), "-8000000000000000"},
      {"long long max", text(tav_i64toa(LLONG_MAX, buf, 80, 10)), "9223372036854775807"},
      {"negative binary", text(tav_itoa(-5, buf, 80, 2)), "-101"},
      {"radix 36", text(tav_itoa(35 * 36 + 10, buf, 80, 36)), "za"},
      {"negative octal", text(tav_ltoa(-8, buf, 80, 8)), "-10"},
      {"long long min binary", text(tav_i64toa(LLONG_MIN, buf, 80, 2)),
       "-1" + std::string(63, '0')},
      {"unsigned long long max",
       text(tav_inttostr<char, unsigned long long>(ULLONG_MAX, buf, 80, 10)),
       "18446744073709551615"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.label);
    EXPECT_EQ(r.got, r.want);
  }
}

TEST(TavNumConvTest, IntegerToUtf16Text) {
  char16_t buf[31];
  EXPECT_EQ(std::u16string(tav_itow(-42, buf, 31, 10)), u"-42");
  EXPECT_EQ(std::u16string(tav_ltow(LONG_MIN, buf, 31, 10)), u"-9223372036854775808");
  EXPECT_EQ(std::u16string(tav_i64tow(255, buf, 31, 16)), u"ff");
  // The return value is the destination itself, which lets the other checks use the call directly
  // as a string.
  EXPECT_EQ(tav_i64tow(1, buf, 31, 10), buf);
}

// The text must fit with its terminator; otherwise the destination gets the
// empty text, never a cut number and never a byte past its size.
TEST(TavNumConvTest, IntegerToTextBoundsAndRadix) {
  struct Row {
    const char* label;
    int nValue;
    int nSize;
    int nRadix;
    std::string want;
  };
  // "-123" needs four characters and a terminator, so size 5 fits and size 4 gives the empty text.
  // Size 1 has room for the terminator only. A radix outside 2..36 also gives the empty text, even
  // though the buffer is large enough.
  const Row rows[] = {
      {"exact fit", -123, 5, 10, "-123"}, {"one unit short", -123, 4, 10, ""},
      {"size 1", 7, 1, 10, ""},           {"radix 1", 7, 8, 1, ""},
      {"radix 37", 7, 8, 37, ""},         {"negative radix", 7, 8, -10, ""},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.label);
    std::vector<char> buf(size_t(r.nSize), 'x');  // exactly the size: overruns are caught
    EXPECT_EQ(tav_itoa(r.nValue, buf.data(), r.nSize, r.nRadix), buf.data());
    // Reading the buffer as a C string relies on a terminator being written even when the
    // conversion is refused. That needs at least one character of room, so size 0 is tested
    // separately below.
    EXPECT_EQ(std::string(buf.data()), r.want);
  }
  // With size 0 not even a terminator may be written, so the character must survive and the
  // pointer still comes back.
  char untouched = 'x';
  EXPECT_EQ(tav_itoa(5, &untouched, 0, 10), &untouched);
  EXPECT_EQ(untouched, 'x');
  EXPECT_EQ(tav_itoa(5, nullptr, 10, 10), nullptr);
}

// ---------------------------------------------------------------------------
// Text to integer

struct ParseCase {
  const char* label;
  std::string text;
  int nRadix;
  // Wide enough for the signed types and for unsigned int. Unsigned 64-bit values pass through as
  // their bit pattern and are cast back to the parser's type when compared.
  long long want;
  // Counted from the start of the text, so skipped blanks, the sign and any radix prefix are
  // included.
  int nEnd;    // offset of the end position; -1: left alone
  int nErrno;  // 0: unchanged
};

// Runs `parse` on each row with errno cleared and a sentinel end pointer.
template <typename TInt>
void CheckParse(const std::vector<ParseCase>& rows, TInt (*parse)(const char*, char**, int)) {
  for (const ParseCase& c : rows) {
    SCOPED_TRACE(c.label);
    // Its address lies outside the text, so an end pointer that the parser never set can be told
    // from one set to offset 0.
    char sentinel = 0;
    char* pEnd = &sentinel;
    errno = 0;
    const TInt got = parse(c.text.c_str(), &pEnd, c.nRadix);
    // Saved at once, because the checks that follow may call library functions that change errno.
    const int nErr = errno;
    EXPECT_EQ(got, static_cast<TInt>(c.want));
    EXPECT_EQ(nErr, c.nErrno);
    if (c.nEnd < 0) {
      EXPECT_EQ(pEnd, &sentinel);
    } else {
      EXPECT_EQ(pEnd - c.text.c_str(), c.nEnd);
    }
  }
}

// The end position tells how much was used: "  -123abc" ends at 6, after two blanks, the sign and
// three digits. If no digit is found the end goes back to offset 0, not to the place after the
// blanks or sign. The same holds for a bare "0x", where the standard strtol would accept the "0"
// and end at 1.
TEST(TavNumConvTest, ParseInt) {
  // Radix 0 takes the radix from the prefix, so "018" is octal and stops at the 8 with value 1. On
  // overflow the result is clamped and errno is ERANGE, but the remaining digits are still
  // consumed: "0x1234567890;" ends at 12, on the semicolon. A bad radix is the one case that
  // leaves the end pointer alone.
  CheckParse<int>(
      {
          {"blanks, sign, stops at a letter", "  -123abc", 10, -123, 6, 0},
          {"plus sign", "+42", 10, 42, 3, 0},
          {"hex prefix, radix 0", "0x1A", 0, 26, 4, 0},
          {"hex prefix, radix 16", "0X1a", 16, 26, 4, 0},
          {"hex prefix in radix 10", "0x1A", 10, 0, 1, 0},
          {"leading 0 is octal", "010", 0, 8, 3, 0},
          {"octal stops at 8", "018", 0, 1, 2, 0},
          {"prefix without digit", "0x", 0, 0, 0, 0},
          {"prefix then no hex digit", " 0xg", 16, 0, 0, 0},
          {"no digits", "  -x", 10, 0, 0, 0},
          {"empty", "", 10, 0, 0, 0},
          {"radix 36 letters", "Zz", 36, 35 * 36 + 35, 2, 0},
          {"digit not below radix", "12", 2, 1, 1, 0},
          {"max", "2147483647", 10, INT_MAX, 10, 0},
          {"min", "-2147483648", 10, INT_MIN, 11, 0},
          {"above max", "2147483648", 10, INT_MAX, 10, ERANGE},
          {"below min", "-2147483649", 10, INT_MIN, 11, ERANGE},
          {"hex overflow consumes all digits", "0x1234567890;", 0, INT_MAX, 12, ERANGE},
          {"radix 1", "11", 1, 0, -1, EINVAL},
          {"radix 37", "11", 37, 0, -1, EINVAL},
          {"negative radix", "11", -2, 0, -1, EINVAL},
          {"8-bit NBSP is no white space", "\xA0\x35", 10, 0, 0, 0},
          {"ASCII white space", "\t\n\v\f\r 7", 10, 7, 7, 0},
      },
      tav_atoi);
}

TEST(TavNumConvTest, ParseWiderTypes) {
  // Both limits are tried exactly and one beyond. The minimum must parse without ERANGE although
  // its digits alone exceed LLONG_MAX.
  CheckParse<long long>(
      {
          {"twenty nines", std::string(20, '9') + "x", 10, LLONG_MAX, 20, ERANGE},
          {"min", "-9223372036854775808", 10, LLONG_MIN, 20, 0},
          {"below min", "-9223372036854775809", 10, LLONG_MIN, 20, ERANGE},
          {"hex max", "0x7fffffffffffffff", 0, LLONG_MAX, 18, 0},
      },
      tav_atoi64);
  // The expected value assumes a 64-bit long, as do the other long cases in these tests.
  CheckParse<long>({{"long min", "-9223372036854775808", 10, LONG_MIN, 20, 0}}, tav_atol);
}

TEST(TavNumConvTest, ParseUnsigned) {
  // A minus sign is accepted and the result wraps, but the range check applies to the magnitude
  // before negation. "-4294967295" fits and becomes 2^32 - 4294967295 = 1 without an error, while
  // "-4294967296" is already too large and gives UINT_MAX with ERANGE.
  CheckParse<unsigned int>(
      {
          {"max", "4294967295", 10, UINT_MAX, 10, 0},
          {"minus one wraps", "-1", 10, UINT_MAX, 2, 0},
          {"minus max wraps to one", "-4294967295", 10, 1, 11, 0},
          {"above max", "4294967296", 10, UINT_MAX, 10, ERANGE},
          {"minus above max", "-4294967296", 10, UINT_MAX, 11, ERANGE},
          {"minus without digits", "-", 10, 0, 0, 0},
          {"hex", "0xFFFFFFFF", 0, UINT_MAX, 10, 0},
          {"bad radix", "1", 37, 0, -1, EINVAL},
      },
      tav_atou);
  // ULLONG_MAX is stored in the signed `want` field as -1; the cast in `CheckParse` turns it back
  // into the maximum.
  CheckParse<unsigned long long>(
      {
          {"max", "18446744073709551615", 10, (long long)ULLONG_MAX, 20, 0},
          {"above max", "18446744073709551616", 10, (long long)ULLONG_MAX, 20, ERANGE},
      },
      tav_atou64);
  // The leading 0 selects octal: 7 * 64 + 7 * 8 + 7 = 511.
  CheckParse<unsigned long>({{"octal", "0777", 0, 511, 4, 0}}, tav_atoul);
}

TEST(TavNumConvTest, ParseUtf16) {
  struct Row {
    const char* label;
    std::u16string text;
    long want;
    int nEnd;
  };
  const Row rows[] = {
      {"NBSP", u"\u00A0-12", -12, 4},
      {"ideographic space", u"\u3000 0x10", 16, 6},
      {"BOM as space", u"\uFEFF7", 7, 2},
      {"fullwidth digit is no digit", u"\uFF11", 0, 0},
      {"wide unit with the low byte of a digit", u"\u0131", 0, 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.label);
    char16_t* pEnd = nullptr;
    EXPECT_EQ(tav_wcstol(r.text.c_str(), &pEnd, 0), r.want);
    EXPECT_EQ(pEnd - r.text.c_str(), r.nEnd);
  }
  // The rows above do not reset errno, so it is cleared here before the check for ERANGE.
  errno = 0;
  char16_t* pEnd = nullptr;
  EXPECT_EQ(tav_wcstoul(u"99999999999999999999", &pEnd, 10), ULONG_MAX);
  EXPECT_EQ(errno, ERANGE);
  // The end pointer is optional. In octal, 77 is 7 * 8 + 7 = 63.
  EXPECT_EQ(tav_wcstoi64(u"-77", nullptr, 8), -63);
  // The value is one above INT_MAX and is clamped, not wrapped to a negative number.
  EXPECT_EQ(tav_wcstoi(u"2147483648", nullptr, 10), INT_MAX);
}

TEST(TavNumConvTest, ParseWithoutEnd) {
  EXPECT_EQ(tav_atoi(" 12x"), 12);
  EXPECT_EQ(tav_atoi("010"), 10);  // radix 10: no octal
  EXPECT_EQ(tav_atou("-1"), UINT_MAX);
  EXPECT_EQ(tav_atoi64("-5000000000"), -5000000000LL);
  EXPECT_EQ(tav_wtoi(u"  -17"), -17);
  // With the radix fixed at 10 the prefix has no meaning, so parsing stops at the "x" after the
  // zero.
  EXPECT_EQ(_wtoi(u"0x10"), 0);
  // The number does not fit in 32 bits, so this also relies on long being 64 bits wide.
  EXPECT_EQ(_wtol(u"123456789012"), 123456789012L);
  EXPECT_EQ(_wtoi64(u"-9"), -9);
  EXPECT_EQ(_wtou(u"4294967295"), UINT_MAX);
  EXPECT_EQ(_wtoul(u"18446744073709551615"), ULONG_MAX);
  EXPECT_EQ(_wtou64(u"18"), 18u);
}

TEST(TavNumConvTest, ParseNullText) {
  // Starts as a non-null value, so the check below proves that the parser stored nullptr itself.
  char* pEnd = reinterpret_cast<char*>(1);
  errno = 0;
  EXPECT_EQ(tav_atoi(nullptr, &pEnd, 10), 0);
  EXPECT_EQ(pEnd, nullptr);
  // A null text counts as "nothing parsed" and not as an error, so errno stays as it was.
  EXPECT_EQ(errno, 0);
  EXPECT_EQ(_wtou64(nullptr), 0u);
}

// ---------------------------------------------------------------------------
// Byte fields

TEST(TavNumConvTest, PokeFields) {
  // Four different bytes, so a swapped or dropped byte shows up in the result.
  const unsigned int v = 0x01020304;
  struct Row {
    const char* label;
    void (*poke)(unsigned int, void*, int);
    int nLen;
    Bytes want;
  };
  // Big-endian output is aligned to the end of the field and little-endian output to its start. A
  // longer field is padded with zeros on the far side, and a shorter one keeps the low-order
  // bytes: two big-endian bytes of 0x01020304 are 3, 4, and one little-endian byte is 4.
  const Row rows[] = {
      {"BE, longer field", tav_poke_num_BE<unsigned int>, 6, {0, 0, 1, 2, 3, 4}},
      {"BE, exact field", tav_poke_num_BE<unsigned int>, 4, {1, 2, 3, 4}},
      {"BE, shorter field", tav_poke_num_BE<unsigned int>, 2, {3, 4}},
      {"BE, empty field", tav_poke_num_BE<unsigned int>, 0, {}},
      {"LE, longer field", tav_poke_num_LE<unsigned int>, 6, {4, 3, 2, 1, 0, 0}},
      {"LE, exact field", tav_poke_num_LE<unsigned int>, 4, {4, 3, 2, 1}},
      {"LE, shorter field", tav_poke_num_LE<unsigned int>, 1, {4}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.label);
    // The fill value appears in no expected result, so a byte that was not written, such as
    // missing zero padding, is noticed.
    Bytes field(size_t(r.nLen), 0xEE);  // exactly the length: overruns are caught
    r.poke(v, field.data(), r.nLen);
    EXPECT_EQ(field, r.want);
  }

  // Not initialised, so each check below compares only the bytes that the call before it wrote.
  unsigned char fixed[8];
  // Without a length the field is as wide as the type, two bytes here.
  tav_poke_num_BE<unsigned short>(0x1234, fixed);
  EXPECT_EQ(Bytes(fixed, fixed + 2), (Bytes{0x12, 0x34}));
  tav_poke_num_BE<unsigned long long>(0x0102030405060708ULL, fixed);
  EXPECT_EQ(Bytes(fixed, fixed + 8), (Bytes{1, 2, 3, 4, 5, 6, 7, 8}));
  tav_poke_num_LE<unsigned short>(0x1234, fixed, 4);
  EXPECT_EQ(Bytes(fixed, fixed + 4), (Bytes{0x34, 0x12, 0, 0}));
  // All eight bytes are significant here, so a negative value comes out as its two's complement
  // pattern.
  tav_poke_num_BE<long long>(-2, fixed, 8);
  EXPECT_EQ(Bytes(fixed, fixed + 8), (Bytes{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE}));
}

TEST(TavNumConvTest, PeekFields) {
  struct Row {
    const char* label;
    unsigned int (*peek)(const void*, int);
    Bytes field;
    unsigned int want;
  };
  // Reading mirrors the alignment used for writing: a longer big-endian field gives its last bytes
  // and a longer little-endian field its first. Missing high-order bytes count as zero, so
  // big-endian {1, 2} is 1 * 256 + 2 = 258, and an empty field is 0.
  const Row rows[] = {
      {"BE, longer field: last bytes",
       tav_peek_num_BE<unsigned int>,
       {9, 9, 1, 2, 3, 4},
       0x01020304},
      {"BE, shorter field", tav_peek_num_BE<unsigned int>, {1, 2}, 258},
      {"BE, empty field", tav_peek_num_BE<unsigned int>, {}, 0},
      {"LE, shorter field", tav_peek_num_LE<unsigned int>, {4, 3}, 0x0304},
      {"LE, longer field: first bytes",
       tav_peek_num_LE<unsigned int>,
       {4, 3, 2, 1, 9, 9},
       0x01020304},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.label);
    EXPECT_EQ(r.peek(r.field.data(), int(r.field.size())), r.want);
  }

  const Bytes six = {1, 2, 3, 4, 5, 6};
  EXPECT_EQ(tav_peek_num_BE<unsigned short>(six.data(), 6), 0x0506);
  EXPECT_EQ(tav_peek_num_LE<unsigned short>(six.data(), 1), 0x0001);
  // Three bytes fill the low part of a wider type: 1 + 2 * 256 + 3 * 65536 = 0x030201.
  EXPECT_EQ(tav_peek_num_LE<unsigned long long>(six.data(), 3), 0x030201ULL);
  // The first half reads as -2 in a four-byte int and the second half as plain ascending bytes, so
  // one array serves signed, unsigned and full-width reads.
  const Bytes eight = {0xFF, 0xFF, 0xFF, 0xFE, 5, 6, 7, 8};
  EXPECT_EQ(tav_peek_num_BE<int>(eight.data()), -2);
  // Without a length the read starts at the given pointer and takes exactly the size of the type.
  // This gives bytes 5 and 6, although more bytes follow.
  EXPECT_EQ(tav_peek_num_BE<unsigned short>(eight.data() + 4), 0x0506);
  EXPECT_EQ(tav_peek_num_BE<unsigned int>(eight.data() + 4), 0x05060708u);
  EXPECT_EQ(tav_peek_num_BE<unsigned long long>(eight.data()), 0xFFFFFFFE05060708ULL);
  EXPECT_EQ(tav_peek_num_LE<unsigned char>(eight.data() + 7), 8);
  EXPECT_EQ(tav_peek_num_LE<unsigned int>(eight.data() + 4), 0x08070605u);
}

}  // namespace
