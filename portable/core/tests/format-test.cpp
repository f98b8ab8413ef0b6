// format-test.cpp: the printf-style engine and its UTF-16 scanf and
// strftime.
//
// Every conversion row is run the way the string class uses the engine:
// measure, write into the measured length plus one, and also into exactly
// the text's length plus one (must fit) and the text's length (must be
// cut, with the result equal to the size). Destinations are heap blocks of
// exactly the given size, so AddressSanitizer catches any write past them.
#include "portable/core/tav-format.h"

#include <gtest/gtest.h>
#include <locale.h>

#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

// The outcome of one formatting into a destination.
template <typename TChar>
struct CWritten {
  // As the rows below use it: -1 for a refused format or size, the destination size for a cut,
  // otherwise the number of units written before the terminator.
  int nResult = 0;
  std::basic_string<TChar> text;  // the units before the terminator
  long nStop = -1;                // stop position as an index into the format, -1 for null
};

// Turns a raw destination into a CWritten that rows can compare. For a result from 0 to nSize - 1
// the text length is the result; for a cut (result equal to nSize) or an error (-1) it comes from
// scanning for the terminator. With "a%cb" and 0 in four bytes the result 3 gives "a\0b", where
// the scan alone would stop at "a". A size of zero or less leaves the text empty.
template <typename TChar>
CWritten<TChar> Collect(const TChar* pBuf, int nSize, int nResult, const TChar* pszFormat,
                        const TChar* pStop) {
  CWritten<TChar> w;
  w.nResult = nResult;
  // The stop pointer becomes an index into the format so that rows can state it as a number; -1
  // stands for null, which the engine reports when it reached the end of the format.
  w.nStop = pStop ? long(pStop - pszFormat) : -1;
  if (pBuf && nSize > 0) {
    int n = 0;
    while (n < nSize && pBuf[n]) ++n;
    // A NUL written by "%c" ends the scan early; the result tells the length.
    if (nResult >= 0 && nResult < nSize) n = nResult;
    // If no NUL was found within nSize units, n equals nSize and this fails. The test is repeated
    // as a condition below because reading pBuf[n] would then run past the block.
    EXPECT_LT(n, nSize) << "destination not terminated";
    if (n < nSize) {
      EXPECT_EQ(pBuf[n], TChar(0)) << "no terminator after the text";
    }
    w.text.assign(pBuf, size_t(n));
  }
  return w;
}

// Formats into a fresh heap block of nSize bytes. A size of zero or less still allocates one byte,
// so the pointer is never null and the engine takes its writing path, not its measuring one; the
// original nSize is passed on unchanged.
CWritten<char> WriteA(int nSize, const char* pszFormat, ...) {
  std::unique_ptr<char[]> pBuf(new char[size_t(nSize > 0 ? nSize : 1)]);
  // The filler is not zero, so a terminator the engine fails to write shows up as a missing one
  // instead of being supplied by chance by the block's contents.
  memset(pBuf.get(), 0x7F, size_t(nSize > 0 ? nSize : 1));
  const char* pStop = pszFormat;  // must be overwritten
  va_list ap;
  va_start(ap, pszFormat);
  const int n = TavFormatStringAV(pBuf.get(), nSize, pszFormat, ap, &pStop);
  va_end(ap);
  return Collect(pBuf.get(), nSize, n, pszFormat, pStop);
}

// The UTF-16 twin of WriteA. Sizes count char16_t units here, not bytes, both for the allocation
// and for the engine.
CWritten<char16_t> WriteW(int nSize, const char16_t* pszFormat, ...) {
  std::unique_ptr<char16_t[]> pBuf(new char16_t[size_t(nSize > 0 ? nSize : 1)]);
  // Filled unit by unit so that each char16_t holds 0x7F; memset works on bytes and would store
  // 0x7F7F.
  for (int i = 0; i < (nSize > 0 ? nSize : 1); ++i) pBuf[i] = 0x7F;
  // Starts at the format, not at null: if the engine left it untouched, Collect would report stop
  // 0, and a row expecting -1 would fail.
  const char16_t* pStop = pszFormat;
  va_list ap;
  va_start(ap, pszFormat);
  const int n = TavFormatStringWV(pBuf.get(), nSize, pszFormat, ap, &pStop);
  va_end(ap);
  return Collect(pBuf.get(), nSize, n, pszFormat, pStop);
}

// Runs the engine's measuring walk alone. It starts its own argument list, as WriteA does, because
// a va_list that has been walked cannot be walked again; a row therefore passes its arguments
// afresh to each call.
int MeasureA(const char* pszFormat, ...) {
  va_list ap;
  va_start(ap, pszFormat);
  const int n = TavGetFormattedLengthAV(pszFormat, ap);
  va_end(ap);
  return n;
}

// Measures a UTF-16 format; the result counts char16_t units without the terminator, so a
// destination needs one unit more.
int MeasureW(const char16_t* pszFormat, ...) {
  va_list ap;
  va_start(ap, pszFormat);
  const int n = TavGetFormattedLengthWV(pszFormat, ap);
  va_end(ap);
  return n;
}

// Measuring is exact for text, characters and strings, an upper bound for
// numbers.
enum EnMeasure { kExact, kBound };

// One row of a conversion table. The format and its arguments live inside the two closures,
// because C varargs cannot be stored and replayed; CheckConversion can then format the same row
// into destinations of several sizes.
template <typename TChar>
struct CConvCase {
  const char* pszLabel;
  EnMeasure eMeasure;
  std::basic_string<TChar> expected;
  std::function<int()> measure;
  // Takes the destination size in units, terminator included, and formats the row into a new block
  // on each call.
  std::function<CWritten<TChar>(int)> write;
};

// The units of a literal, embedded NULs included.
template <typename TChar, size_t N>
std::basic_string<TChar> Literal(const TChar (&a)[N]) {
  return std::basic_string<TChar>(a, N - 1);
}

// Builds a row by moving the text and the closures into place. Naming TChar at the call, as the
// ROW macros do, lets their lambdas convert to std::function, which template deduction would not
// do.
template <typename TChar>
CConvCase<TChar> MakeCase(const char* pszLabel, EnMeasure eMeasure,
                          std::basic_string<TChar> expected, std::function<int()> measure,
                          std::function<CWritten<TChar>(int)> write) {
  return {pszLabel, eMeasure, std::move(expected), std::move(measure), std::move(write)};
}

// A row: the expected text, then the format and its arguments, which also
// label the row.
#define ROW_A(measure_kind, expected, ...)                                                 \
  MakeCase<char>(                                                                          \
      #__VA_ARGS__, measure_kind, Literal(expected), [] { return MeasureA(__VA_ARGS__); }, \
      [](int n) { return WriteA(n, __VA_ARGS__); })
// The lambdas capture nothing, so a row's arguments must be literals or constant expressions and
// cannot name local variables of the test. The expected text goes through Literal and must be a
// string literal, not a pointer.
#define ROW_W(measure_kind, expected, ...)                                                 \
  MakeCase<char16_t>(                                                                      \
      #__VA_ARGS__, measure_kind, Literal(expected), [] { return MeasureW(__VA_ARGS__); }, \
      [](int n) { return WriteW(n, __VA_ARGS__); })

// Also holds for an empty prefix, and is false when the prefix is longer than s, since compare
// then sees a shorter piece of s.
template <typename TChar>
bool StartsWith(const std::basic_string<TChar>& s, const std::basic_string<TChar>& prefix) {
  return s.compare(0, prefix.size(), prefix) == 0;
}

// Checks one row at three destination sizes. For "%d" of 42 the measured length is 65 and the text
// has 2 units, so the sizes are 66, 3 and 2; the last one leaves room for "4" and the terminator
// and must still report 2.
template <typename TChar>
void CheckConversion(const CConvCase<TChar>& row) {
  SCOPED_TRACE(row.pszLabel);
  const int nLen = int(row.expected.size());
  const int nMeasured = row.measure();
  if (row.eMeasure == kExact) {
    EXPECT_EQ(nMeasured, nLen);
  } else {
    // An estimate may be larger than the text but not smaller, since the string class sizes its
    // buffer from it.
    EXPECT_GE(nMeasured, nLen);
  }
  // Fatal, unlike the checks above: after a failed measurement of -1 the next write would get size
  // 0 and its failures would only hide the real one.
  ASSERT_GE(nMeasured, 0);

  // The string class's way: measured length plus the terminator.
  CWritten<TChar> w = row.write(nMeasured + 1);
  EXPECT_EQ(w.nResult, nLen);
  EXPECT_TRUE(w.text == row.expected);
  EXPECT_EQ(w.nStop, -1);

  // Exactly enough room.
  w = row.write(nLen + 1);
  EXPECT_EQ(w.nResult, nLen);
  EXPECT_TRUE(w.text == row.expected);
  EXPECT_EQ(w.nStop, -1);

  // One unit short: cut, reported by a result equal to the size.
  if (nLen > 0) {
    // The result alone cannot tell this cut from the full write above, as both return nLen; it is
    // the comparison with the size passed in that tells them apart. Here the size is nLen, so the
    // result says "cut".
    w = row.write(nLen);
    EXPECT_EQ(w.nResult, nLen);
    // Strictly shorter, but not always by one unit: a multi-byte character that does not fit is
    // left out whole, and in the "a\0b" row the scan in Collect ends at the embedded NUL and
    // yields "a".
    EXPECT_LT(int(w.text.size()), nLen);
    EXPECT_TRUE(StartsWith(row.expected, w.text));
    EXPECT_GE(w.nStop, 0);
  }
}

// ---------------------------------------------------------------------------
// 8-bit formats

TEST(FormatEngine, EightBitConversions) {
  // Several rows pin rules that differ from the C library or are easy to break. A precision below
  // the width caps the whole field, so "%5.2s" of "abcdef" is "ab" without padding. A negative "*"
  // width pads on the right. A character that a precision would split is dropped: "%.2ls" of
  // U+20AC after "a" gives "a", because the euro sign needs three bytes. An unpaired surrogate
  // becomes U+FFFD.
  const std::vector<CConvCase<char>> rows = {
      // literal text
      ROW_A(kExact, "abc", "abc"),
      ROW_A(kExact, "%", "%%"),
      ROW_A(kExact, "100", "100%"),
      ROW_A(kExact, "a%b", "a%%b"),
      // strings
      ROW_A(kExact, "<abc>", "<%s>", "abc"),
      ROW_A(kExact, "(null)", "%s", static_cast<const char*>(nullptr)),
      ROW_A(kExact, "", "%s", ""),
      ROW_A(kExact, "ab", "%5.2s", "abcdef"),
      ROW_A(kExact, "ab   |", "%-5s|", "ab"),
      ROW_A(kExact, "000ab", "%05s", "ab"),
      ROW_A(kExact, "ab   ", "%-05s", "ab"),
      ROW_A(kExact, "  ab|", "%*s|", 4, "ab"),
      ROW_A(kExact, "ab  |", "%*s|", -4, "ab"),
      ROW_A(kExact, "abc|", "%.*s|", 3, "abcdef"),
      ROW_A(kExact, "|", "%.0s|", "abc"),
      ROW_A(kExact, "ab", "%4.2s", "abcdef"),
      ROW_A(kExact, " a", "%5.2s", "a"),
      ROW_A(kExact, "abc", "%#+ s", "abc"),
      ROW_A(kExact, "abc", "%hs", "abc"),
      // UTF-16 strings in 8-bit output become UTF-8
      ROW_A(kExact, "h\xC3\xA9\xE2\x82\xAC", "%ls", u"h\u00e9\u20ac"),
      ROW_A(kExact, "h\xC3\xA9\xE2\x82\xAC", "%S", u"h\u00e9\u20ac"),
      ROW_A(kExact, "\xF0\x9F\x98\x80", "%ws", u"\U0001F600"),
      ROW_A(kExact, "(null)", "%ls", static_cast<const char16_t*>(nullptr)),
      ROW_A(kExact, "\xEF\xBF\xBD", "%ls", u"\xD800"),
      ROW_A(kExact, "abc", "%hS", "abc"),
      // widths and precisions count output bytes
      ROW_A(kExact, "    \xC3\xA9|", "%6ls|", u"\u00e9"),
      ROW_A(kExact, "a\xC3\xA9", "%.3ls", u"a\u00e9\u20ac"),
      ROW_A(kExact, "a", "%.2ls", u"a\u20ac"),
      // characters
      ROW_A(kExact, "A", "%c", 'A'),
      ROW_A(kExact, "A", "%c", 0x141),
      ROW_A(kExact, "  x|", "%3c|", 'x'),
      ROW_A(kExact, "x  |", "%-3c|", 'x'),
      ROW_A(kExact, "00x", "%03c", 'x'),
      ROW_A(kExact, "a\0b", "a%cb", 0),
      ROW_A(kExact, "z", "%hc", 'z'),
      ROW_A(kExact, "\xC3\xA9", "%lc", 0xE9),
      ROW_A(kExact, "\xE2\x82\xAC", "%C", 0x20AC),
      ROW_A(kExact, "Q", "%C", 'Q'),
      ROW_A(kExact, " \xC3\xA9", "%3C", 0xE9),
      // integers
      ROW_A(kBound, "42", "%d", 42),
      ROW_A(kBound, "-7", "%i", -7),
      ROW_A(kBound, "  -42|", "%5d|", -42),
      ROW_A(kBound, "-42  |", "%-5d|", -42),
      ROW_A(kBound, "00042", "%05d", 42),
      ROW_A(kBound, "+5", "%+d", 5),
      ROW_A(kBound, " 5", "% d", 5),
      ROW_A(kBound, "007", "%.3d", 7),
      ROW_A(kBound, "ff", "%x", 255),
      ROW_A(kBound, "0XFF", "%#X", 255),
      ROW_A(kBound, "010", "%#o", 8),
      ROW_A(kBound, "4294967295", "%u", 4294967295u),
      ROW_A(kBound, "1", "%hd", 65537),
      ROW_A(kBound, "-9223372036854775808", "%ld", LONG_MIN),
      ROW_A(kBound, "9223372036854775807", "%lld", LLONG_MAX),
      // prefixes glibc does not know are rewritten
      ROW_A(kBound, "1099511627776", "%I64d", 1LL << 40),
      ROW_A(kBound, "ffffffffffffffff", "%I64x", -1LL),
      ROW_A(kBound, "7", "%I32d", 7),
      ROW_A(kBound, "123456789012", "%wd", 123456789012L),
      ROW_A(kBound, "3", "%Fd", 3),
      ROW_A(kBound, "ff", "%Nx", 255),
      ROW_A(kBound, "  12", "%4I32u", 12u),
      ROW_A(kBound, "1", "%lhd", 65537),
      // floating point and pointers
      ROW_A(kBound, "3.14", "%.2f", 3.14159),
      ROW_A(kBound, "    -1.500|", "%10.3f|", -1.5),
      ROW_A(kBound, "1.234568e+04", "%e", 12345.678),
      ROW_A(kBound, "+0.000E+00", "%+.3E", 0.0),
      ROW_A(kBound, "0.0001", "%g", 0.0001),
      ROW_A(kBound, "1E-10", "%G", 1e-10),
      ROW_A(kBound, "1.500000", "%Lf", 1.5),
      ROW_A(kBound, "0.500000", "%lf", 0.5),
      ROW_A(kBound, "0x1234", "%p", reinterpret_cast<void*>(0x1234)),
      ROW_A(kBound, "(nil)", "%p", static_cast<void*>(nullptr)),
      // mixed
      ROW_A(kBound, "id=7 name=\xC3\xA9t\xC3\xA9 ratio=0.50%", "id=%d name=%ls ratio=%.2f%%", 7,
            u"\u00e9t\u00e9", 0.5),
  };
  for (const auto& row : rows) CheckConversion(row);
}

// Fields wider than any fixed estimate must still be measured as upper
// bounds, or the string class would format into too small a buffer.
// Integers with flags, widths and lengths must come out as the C library
// writes them, whichever way the engine renders them; each row is checked
// in 8-bit and UTF-16 form and when cut short.
TEST(FormatEngine, IntegersMatchTheCLibrary) {
  // Plain "%d" and "%x" stand beside specifications with flags, width, precision or a length, so
  // that both simple and elaborate fields are compared for each value.
  const char* const kSpecs[] = {"%d",  "%5d",  "%-5d|", "%05d", "%-05d|", "%+d", "% d", "%.3d",
                                "%x",  "%X",   "%08x",  "%#x",  "%u",     "%i",  "%hd", "%3.1d"};
  // Each value fits an int, so the cast below loses nothing. 65535 and 65536 are there for "%hd",
  // which keeps the low 16 bits and prints -1 and 0.
  const long long kValues[] = {0, 1, -1, 42, -42, 123456, INT_MAX, INT_MIN, 65535, 65536};
  for (const char* pszSpec : kSpecs) {
    for (long long v : kValues) {
      char szWant[64];
      char szGot[64];
      const int n = static_cast<int>(v);
      const int nWant = snprintf(szWant, sizeof szWant, pszSpec, n);
      const int nGot = tav_sprintf(szGot, sizeof szGot, pszSpec, n);
      EXPECT_STREQ(szGot, szWant) << pszSpec << " of " << v;
      EXPECT_EQ(nGot, nWant) << pszSpec << " of " << v;
      // Room for three characters and the terminator. INT_MIN with "%d" must leave "-21"; a text
      // of three characters or fewer, such as "0", must come out whole, which substr covers
      // because it stops at the end of the text.
      char szCut[4];
      tav_sprintf(szCut, sizeof szCut, pszSpec, n);
      EXPECT_EQ(std::string(szCut), std::string(szWant).substr(0, 3))
          << pszSpec << " of " << v << " cut to 3";
      // The specifications are plain ASCII, so widening them byte by byte yields the same format
      // in UTF-16.
      std::u16string sSpec(pszSpec, pszSpec + strlen(pszSpec));
      char16_t szWide[64];
      // The size is a count of units. Passing sizeof szWide would claim 128 units for an array of
      // 64.
      tav_swprintf(szWide, 64, sSpec.c_str(), n);
      EXPECT_EQ(std::u16string(szWide), std::u16string(szWant, szWant + strlen(szWant)))
          << "UTF-16 " << pszSpec << " of " << v;
    }
  }
  // The extremes fill the 64-bit range. LLONG_MIN takes 20 characters, so the fields of width 22
  // still pad it: two spaces before the "|" in one, two zeros after the sign in the other.
  for (long long v : {0LL, -1LL, LLONG_MIN, LLONG_MAX, 1234567890123LL}) {
    for (const char* pszSpec : {"%lld", "%I64d", "%-22lld|", "%022lld", "%llx", "%llu"}) {
      char szWant[64];
      char szGot[64];
      std::string sGlibc = pszSpec;
      // glibc does not know the "I64" prefix, so the reference text is made with its equivalent
      // "ll": "%I64d" becomes "%lld". The engine still receives the original specification.
      if (sGlibc.find("I64") != std::string::npos) sGlibc.replace(sGlibc.find("I64"), 3, "ll");
      snprintf(szWant, sizeof szWant, sGlibc.c_str(), v);
      tav_sprintf(szGot, sizeof szGot, pszSpec, v);
      EXPECT_STREQ(szGot, szWant) << pszSpec << " of " << v;
    }
  }
}

// Length prefixes reach the C library as written, so the value is narrowed
// or widened exactly as glibc does for the same text ("%hhd" of 255 is
// "-1", not "255"). Each row runs in 8-bit and UTF-16 form, and measuring
// must stay an upper bound.
struct CLengthCase {
  // Read by glibc as well as by the engine, so it may only use prefixes that both understand.
  const char* pszSpec;
  long long nValue;  // passed as the type the prefix names
};

// Formats the same arguments with snprintf and with the engine in both widths, and requires equal
// text and equal results. The arguments pass through unchanged, so each caller must give the type
// that the prefix names. The format must be ASCII, and the text must fit in 127 characters, or the
// two results would differ: snprintf returns the full length, the engine the size.
template <typename... TArgs>
void CheckAgainstLibc(const char* pszSpec, TArgs... args) {
  SCOPED_TRACE(pszSpec);
  char szWant[128];
  char szGot[128];
  const int nWant = snprintf(szWant, sizeof szWant, pszSpec, args...);
  const int nGot = tav_sprintf(szGot, sizeof szGot, pszSpec, args...);
  EXPECT_STREQ(szGot, szWant);
  EXPECT_EQ(nGot, nWant);
  // The measured length is held against the real length, not the buffer size: too low a value
  // would make the string class allocate too little.
  EXPECT_GE(MeasureA(pszSpec, args...), nWant);
  const std::u16string sSpec(pszSpec, pszSpec + strlen(pszSpec));
  char16_t szWide[128];
  const int nWide = tav_swprintf(szWide, 128, sSpec.c_str(), args...);
  EXPECT_EQ(std::u16string(szWide), std::u16string(szWant, szWant + strlen(szWant)));
  EXPECT_EQ(nWide, nWant);
  EXPECT_GE(MeasureW(sSpec.c_str(), args...), nWant);
}

TEST(FormatEngine, LengthPrefixesMatchTheCLibrary) {
  const CLengthCase kChar[] = {{"%hhd", 255}, {"%hhd", 127},  {"%hhd", 128},   {"%hhu", 256},
                               {"%hhx", -1},  {"%hhi", -129}, {"%4hhd|", 200}, {"%-4hhu|", 511},
                               {"%.3hhd", 5}, {"%+hhd", 1},   {"%#hho", 9},    {"%hhX", 0x1AB}};
  // A char is promoted to int when passed through "...", so the rows pass int and the conversion
  // does the narrowing: 255 with "%hhd" gives -1, and 511 with "%-4hhu|" gives "255 |".
  for (const CLengthCase& row : kChar) CheckAgainstLibc(row.pszSpec, int(row.nValue));
  const CLengthCase kShort[] = {{"%hd", 65535},  {"%hd", 32768}, {"%hu", -1},      {"%hx", 0x12345},
                                {"%hi", -32769}, {"%06hd", -1},  {"%-7hu|", 70000}};
  // As with char, a short travels as an int. 32768 with "%hd" gives -32768, and 0x12345 with "%hx"
  // gives "2345".
  for (const CLengthCase& row : kShort) CheckAgainstLibc(row.pszSpec, int(row.nValue));
  const CLengthCase kLong[] = {{"%ld", LONG_MIN}, {"%lu", -1}, {"%lx", 1LL << 40}, {"%+ld", 9}};
  // The cast matters because the prefix decides how the argument is fetched from the list; an int
  // passed for "%ld" would be undefined behaviour.
  for (const CLengthCase& row : kLong) CheckAgainstLibc(row.pszSpec, long(row.nValue));
  const CLengthCase kLongLong[] = {{"%lld", LLONG_MIN}, {"%llu", -1}, {"%#llx", 1LL << 50}};
  for (const CLengthCase& row : kLongLong) CheckAgainstLibc(row.pszSpec, row.nValue);
  const CLengthCase kMax[] = {{"%jd", LLONG_MIN}, {"%ju", -1}, {"%20jx|", 1LL << 60}};
  for (const CLengthCase& row : kMax) CheckAgainstLibc(row.pszSpec, intmax_t(row.nValue));
  const CLengthCase kSize[] = {{"%zu", -1}, {"%zd", -5}, {"%zx", 1LL << 33}, {"%-12zu|", 42}};
  // Negative values wrap to large size_t values, and "%zd" reads the same bits as signed, so -5
  // prints as -5 while "%zu" of -1 prints the largest size_t.
  for (const CLengthCase& row : kSize) CheckAgainstLibc(row.pszSpec, size_t(row.nValue));
  const CLengthCase kDiff[] = {{"%td", -(1LL << 40)}, {"%tu", -1}, {"%05td", -3}};
  // With the zero flag the sign comes first and counts towards the width, so "%05td" of -3 gives
  // "-0003".
  for (const CLengthCase& row : kDiff) CheckAgainstLibc(row.pszSpec, ptrdiff_t(row.nValue));
}

// Arguments after a length-prefixed conversion still line up, whatever
// size the prefix gave the one before.
TEST(FormatEngine, LengthPrefixesKeepLaterArgumentsInLine) {
  // The expected text is "-1 1099511627776 x -2 7 0". If a prefix made the engine fetch the wrong
  // size, the conversions after it would read the wrong argument, which the distinct values make
  // visible.
  CheckAgainstLibc("%hhd %zu %c %jd %td %hd", 255, size_t(1) << 40, int('x'), intmax_t(-2),
                   ptrdiff_t(7), 65536);
}

// Here width or precision, not the value, sets the length. "%.100d" of -5 needs 101 units, one for
// the sign beyond the 100 digits, and "%#.100x" of 1 needs 102 with its "0x", so an estimate that
// used the precision alone would be too small.
TEST(FormatEngine, WideNumericFieldsMeasureAsUpperBounds) {
  struct {
    const char* pszLabel;
    std::function<int()> measure;
    std::function<CWritten<char>(int)> write;
    std::string expected;
  } rows[] = {
      {"%.100d of -5", [] { return MeasureA("%.100d", -5); },
       [](int n) { return WriteA(n, "%.100d", -5); }, "-" + std::string(99, '0') + "5"},
      {"%#.100x of 1", [] { return MeasureA("%#.100x", 1); },
       [](int n) { return WriteA(n, "%#.100x", 1); }, "0x" + std::string(99, '0') + "1"},
      {"%200ld", [] { return MeasureA("%200ld", 5L); },
       [](int n) { return WriteA(n, "%200ld", 5L); }, std::string(199, ' ') + "5"},
      {"%400f", [] { return MeasureA("%400f", 1.0); },
       [](int n) { return WriteA(n, "%400f", 1.0); }, std::string(392, ' ') + "1.000000"},
      {"%-50p", [] { return MeasureA("%-50p", reinterpret_cast<void*>(0x10)); },
       [](int n) { return WriteA(n, "%-50p", reinterpret_cast<void*>(0x10)); },
       "0x10" + std::string(46, ' ')},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.pszLabel);
    const int nMeasured = row.measure();
    EXPECT_GE(nMeasured, int(row.expected.size()));
    // The measured length plus one is used as the size, as the string class does; a result equal
    // to the text length shows that nothing was cut.
    const CWritten<char> w = row.write(nMeasured + 1);
    EXPECT_EQ(w.nResult, int(row.expected.size()));
    EXPECT_EQ(w.text, row.expected);
  }
}

TEST(FormatEngine, MeasuredEstimates) {
  struct {
    const char* pszLabel;
    int nMeasured;
    int nExpected;
  } rows[] = {
      {"%d", MeasureA("%d", 1), 65},
      {"%10.5d", MeasureA("%10.5d", 1), 65},
      {"%80d", MeasureA("%80d", 1), 80},
      {"%lld", MeasureA("%lld", 1LL), 129},
      {"%I64d", MeasureA("%I64d", 1LL), 129},
      {"%ld", MeasureA("%ld", 1L), 129},
      {"%.2f", MeasureA("%.2f", 1.0), 320},
      {"%f", MeasureA("%f", 1.0), 318},
      {"%p", MeasureA("%p", static_cast<void*>(nullptr)), 32},
      {"x%sy", MeasureA("x%sy", "abc"), 5},
      {"%ls of U+00E9 U+20AC", MeasureA("%ls", u"\u00e9\u20ac"), 5},
      {"W %d", MeasureW(u"%d", 1), 65},
      {"W %S of caf\\u00e9", MeasureW(u"%S", "caf\xC3\xA9"), 4},
      {"W %2000d", MeasureW(u"%2000d", 1), 2000},
  };
  for (const auto& row : rows) EXPECT_EQ(row.nMeasured, row.nExpected) << row.pszLabel;
}

// A bad format gives -1 when measuring and when writing; the output made
// so far stays terminated and the stop position names the culprit.
TEST(FormatEngine, BadFormats) {
  // The engine calls run while this table is being built, so a failure raised inside Collect
  // appears before the loop and without a row label.
  struct {
    const char* pszLabel;
    int nMeasured;
    CWritten<char> written;
    std::string text;  // written before the error
    long nStop;
  } rows[] = {
      {"unknown letter", MeasureA("ab%y", 1), WriteA(32, "ab%y", 1), "ab", 3},
      {"%n is refused", MeasureA("%n", nullptr), WriteA(32, "%n", nullptr), "", 1},
      {"%a is refused", MeasureA("%a", 1.0), WriteA(32, "%a", 1.0), "", 1},
      {"I without 64 or 32", MeasureA("%Id", 1), WriteA(32, "%Id", 1), "", 1},
      {"* width with a number", MeasureA("%*d", 5, 1), WriteA(32, "%*d", 5, 1), "", 2},
      {"* precision with a number", MeasureA("x%.*f", 2, 1.0), WriteA(32, "x%.*f", 2, 1.0), "x", 4},
      {"negative precision", MeasureA("%.*s", -1, "abc"), WriteA(32, "%.*s", -1, "abc"), "", 2},
      {"width after *", MeasureA("%*5s", 1, "a"), WriteA(32, "%*5s", 1, "a"), "", 2},
      {"cut after width", MeasureA("ab%5"), WriteA(32, "ab%5"), "ab", 4},
      {"cut after flag", MeasureA("%-"), WriteA(32, "%-"), "", 2},
      {"cut after dot", MeasureA("%."), WriteA(32, "%."), "", 2},
      {"cut after prefix", MeasureA("%I64"), WriteA(32, "%I64"), "", 4},
      {"%5% is no literal", MeasureA("%5%"), WriteA(32, "%5%"), "", 2},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.pszLabel);
    EXPECT_EQ(row.nMeasured, -1);
    EXPECT_EQ(row.written.nResult, -1);
    // Output made before the bad conversion must survive, terminated: "x%.*f" leaves "x" in the
    // destination.
    EXPECT_EQ(row.written.text, row.text);
    // The index names the unit at which parsing gave up. "x%.*f" stops at 4, the "f", as "*" is
    // refused for numbers, whereas a negative "*" precision stops at the "*" itself. A format that
    // ends too early stops at its terminator, so "%I64" gives 4.
    EXPECT_EQ(row.written.nStop, row.nStop);
  }
}

// A measured length beyond INT_MAX cannot be returned: it is refused rather
// than wrapped. Writing the same field is only cut at the buffer.
TEST(FormatEngine, HugeFieldsDoNotOverflowTheCount) {
  // The largest length that an int can return is still accepted.
  EXPECT_EQ(MeasureA("%2147483647s", ""), INT_MAX);
  // The two fields add up to 4294967294, which does not fit an int.
  EXPECT_EQ(MeasureA("%2147483647s%2147483647s", "", ""), -1);
  EXPECT_EQ(MeasureA("%99999999999s", ""), INT_MAX);  // the width saturates
  EXPECT_EQ(MeasureA("%*s", INT_MIN, ""), -1);        // |INT_MIN| exceeds INT_MAX
  // The field asks for far more than 8 units, but writing returns the size for a cut and needs no
  // total count, so seven spaces and the terminator are written and 8 comes back.
  const CWritten<char> w = WriteA(8, "%2147483647sx", "");
  EXPECT_EQ(w.nResult, 8);
  EXPECT_EQ(w.text, std::string(7, ' '));
}

TEST(FormatEngine, NumericSpecificationLengthLimit) {
  // "%", zero flags and "d": 1022 units are accepted, 1023 refused at the "%".
  const std::string ok = "%" + std::string(1020, '0') + "d";
  // The leading "x" is not part of the specification; it moves the "%" to index 1, so the stop
  // checked below cannot be mistaken for the start of the format.
  const std::string bad = "x%" + std::string(1021, '0') + "d";
  EXPECT_EQ(MeasureA(ok.c_str(), 5), 65);
  // Repeated zeros are flags and give no width, so the text is a single digit and fits in 8 bytes
  // despite the long specification.
  EXPECT_EQ(WriteA(8, ok.c_str(), 5).text, "5");
  EXPECT_EQ(MeasureA(bad.c_str(), 5), -1);
  const CWritten<char> wBad = WriteA(8, bad.c_str(), 5);
  EXPECT_EQ(wBad.nResult, -1);
  EXPECT_EQ(wBad.text, "x");
  EXPECT_EQ(wBad.nStop, 1);

  const std::u16string okW = u"%" + std::u16string(1020, u'0') + u"d";
  const std::u16string badW = u"%" + std::u16string(1021, u'0') + u"d";
  EXPECT_TRUE(WriteW(8, okW.c_str(), 5).text == u"5");
  const CWritten<char16_t> wBadW = WriteW(8, badW.c_str(), 5);
  EXPECT_EQ(wBadW.nResult, -1);
  // The UTF-16 format has no leading "x", so the refused "%" is at index 0.
  EXPECT_EQ(wBadW.nStop, 0);
}

// Output that does not fit is cut; the result equals the size and the stop
// position names the unit being written, so no cut passes for success.
TEST(FormatEngine, TruncationAtTheBufferSize) {
  // The stop index is the conversion letter for output that a conversion makes, padding included:
  // "%-5s|" into 4 bytes gives "ab " and stops at 3, the "s". A literal stops at its own first
  // unwritten unit: "%d|" of 12 into 3 bytes stops at 2, the "|".
  struct {
    const char* pszLabel;
    int nSize;
    CWritten<char> written;
    std::string text;
    long nStop;
  } rows[] = {
      {"literal", 4, WriteA(4, "abcdef"), "abc", 3},
      {"literal that fits exactly", 4, WriteA(4, "abc"), "abc", -1},
      {"size 1", 1, WriteA(1, "abc"), "", 0},
      {"empty format, size 1", 1, WriteA(1, ""), "", -1},
      {"%% at the edge", 3, WriteA(3, "ab%%"), "ab", 3},
      {"string", 4, WriteA(4, "%s", "abcdef"), "abc", 1},
      {"leading padding", 3, WriteA(3, "%5s", "ab"), "  ", 2},
      {"trailing padding", 4, WriteA(4, "%-5s|", "ab"), "ab ", 3},
      {"number cut", 3, WriteA(3, "%d", 12345), "12", 1},
      {"number then literal", 3, WriteA(3, "%d|", 12), "12", 2},
      {"UTF-8 of a UTF-16 string, no partial character", 3, WriteA(3, "%lsy", u"a\u20ac"), "a", 2},
      {"UTF-8 of a character", 2, WriteA(2, "%lc", 0xE9), "", 2},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.pszLabel);
    EXPECT_EQ(row.written.text, row.text);
    EXPECT_EQ(row.written.nStop, row.nStop);
    // A row with no stop ran to its end and must return the text length; any other was cut and
    // must return the size. In "UTF-8 of a character" the text is empty, yet the result is 2.
    EXPECT_EQ(row.written.nResult, row.nStop < 0 ? int(row.text.size()) : row.nSize);
  }
}

// Measures through the writing function by passing a null destination, with a size of the caller's
// choice and the stop pointer handed back. The format is the last named parameter, as va_start
// requires.
int MeasureWithSize(int nSize, const char** ppStop, const char* pszFormat, ...) {
  va_list ap;
  va_start(ap, pszFormat);
  const int n = TavFormatStringAV(nullptr, nSize, pszFormat, ap, ppStop);
  va_end(ap);
  return n;
}

TEST(FormatEngine, SizesWithoutRoomWriteNothing) {
  // Holds no terminator on purpose. The check below compares four bytes by count, so even a single
  // NUL written for size 0 or -5 would be found.
  char buf[4] = {'x', 'x', 'x', 'x'};
  EXPECT_EQ(tav_sprintf(buf, 0, "abc"), -1);
  EXPECT_EQ(tav_sprintf(buf, -5, "abc"), -1);
  EXPECT_EQ(std::string(buf, 4), "xxxx");
  // With no room the result is -1, the same as for a bad format, and not the size as for a cut.
  EXPECT_EQ(WriteA(-1, "abc").nResult, -1);
  EXPECT_EQ(WriteW(0, u"abc").nResult, -1);
  // A null destination measures, whatever the size.
  EXPECT_EQ(tav_sprintf(nullptr, 2, "abc%s", "de"), 5);
  EXPECT_EQ(tav_swprintf(nullptr, 0, u"abc"), 3);
  // TavFormatStringAV refuses a negative size even when only measuring.
  const char* pStop = buf;
  EXPECT_EQ(MeasureWithSize(-1, &pStop, "abc"), -1);
  // The pointer was set to buf beforehand, so null here proves that the engine cleared it on
  // refusal as well.
  EXPECT_EQ(pStop, nullptr);
  EXPECT_EQ(MeasureWithSize(0, &pStop, "abc"), 3);
  EXPECT_EQ(pStop, nullptr);
  const char* pszBad = "ab%q";
  EXPECT_EQ(MeasureWithSize(0, &pStop, pszBad), -1);
  // Measuring reports the bad unit as writing does: the "q" is at index 3.
  EXPECT_EQ(pStop, pszBad + 3);
}

// The tav_ functions must follow the engine's conventions: the length on success, the size on a
// cut.
TEST(FormatEngine, FrontEndsAgree) {
  char a[16];
  char16_t w[16];
  EXPECT_EQ(tav_sprintf(a, 16, "%s-%d", "ab", 12), 5);
  EXPECT_STREQ(a, "ab-12");
  EXPECT_EQ(tav_swprintf(w, 16, u"%s-%d", u"ab", 12), 5);
  EXPECT_EQ(std::u16string(w), u"ab-12");
  EXPECT_EQ(tav_sprintf(a, 4, "abcdef"), 4);
  EXPECT_STREQ(a, "abc");
  EXPECT_EQ(tav_sprintf(a, 16, nullptr), -1);
  // A null format is an error, but the destination still ends up as an empty string, replacing the
  // "abc" left by the call before.
  EXPECT_STREQ(a, "");
}

// ---------------------------------------------------------------------------
// UTF-16 formats

TEST(FormatEngine, Utf16Conversions) {
  // "%s" takes a string of the format's own width, so here it reads char16_t and "%S" reads UTF-8,
  // the reverse of the 8-bit table. Widths and precisions count UTF-16 units: "%5S|" pads U+00E9
  // with four spaces, and "%.2S" of "a" and U+1F600 gives "a" because the surrogate pair needs two
  // units. "%lc" keeps the low 16 bits, so 0x10141 becomes U+0141.
  const std::vector<CConvCase<char16_t>> rows = {
      ROW_W(kExact, u"abc", u"abc"),
      ROW_W(kExact, u"%", u"%%"),
      ROW_W(kExact, u"100", u"100%"),
      ROW_W(kExact, u"<h\u00e9\U0001F600>", u"<%s>", u"h\u00e9\U0001F600"),
      ROW_W(kExact, u"(null)", u"%s", static_cast<const char16_t*>(nullptr)),
      ROW_W(kExact, u"ab   |", u"%-5ls|", u"ab"),
      ROW_W(kExact, u"000ab", u"%05s", u"ab"),
      ROW_W(kExact, u"ab", u"%5.2s", u"abcdef"),
      // 8-bit strings are UTF-8 and are decoded, not widened byte by byte
      ROW_W(kExact, u"caf\u00e9", u"%S", "caf\xC3\xA9"),
      ROW_W(kExact, u"x\u20ac", u"%hs", "x\xE2\x82\xAC"),
      ROW_W(kExact, u"\U0001F600", u"%S", "\xF0\x9F\x98\x80"),
      ROW_W(kExact, u"\ufffdA", u"%S",
            "\xE9"
            "A"),
      ROW_W(kExact, u"(null)", u"%S", static_cast<const char*>(nullptr)),
      ROW_W(kExact, u"    \u00e9|", u"%5S|", "\xC3\xA9"),
      ROW_W(kExact, u"a", u"%.2S", "a\xF0\x9F\x98\x80"),
      ROW_W(kExact, u"a\U0001F600", u"%.3S", "a\xF0\x9F\x98\x80"),
      // characters
      ROW_W(kExact, u"\u20ac", u"%c", 0x20AC),
      ROW_W(kExact, u"\u00e9", u"%C", 0xE9),
      ROW_W(kExact, u"A", u"%hc", 0x141),
      ROW_W(kExact, u"\u0141", u"%lc", 0x10141),
      ROW_W(kExact, u"  x", u"%3c", u'x'),
      // numbers
      ROW_W(kBound, u"42", u"%d", 42),
      ROW_W(kBound, u"-1099511627776", u"%lld", -(1LL << 40)),
      ROW_W(kBound, u"18446744073709551615", u"%I64u", ~0ULL),
      ROW_W(kBound, u"  2.5|", u"%5.1f|", 2.5),
      ROW_W(kBound, u"0XABC", u"%#X", 0xABC),
      ROW_W(kBound, u"0x10", u"%p", reinterpret_cast<void*>(0x10)),
      ROW_W(kBound, u"\u00e9t\u00e9 7.", u"\u00e9t\u00e9 %wd.", 7L),
  };
  for (const auto& row : rows) CheckConversion(row);
}

TEST(FormatEngine, Utf16WideNumericFieldIsNotCut) {
  const int nMeasured = MeasureW(u"%2000d|", 7);
  // 2000 units for the field and one for the "|". The check is fatal because the write below takes
  // its size from this value.
  ASSERT_GE(nMeasured, 2001);
  const CWritten<char16_t> w = WriteW(nMeasured + 1, u"%2000d|", 7);
  EXPECT_EQ(w.nResult, 2001);
  EXPECT_EQ(w.text, std::u16string(1999, u' ') + u"7|");
}

TEST(FormatEngine, Utf16BadFormatsAndTruncation) {
  // In "a%S" into 3 units, one unit is free after "a" and the terminator; the surrogate pair needs
  // two, so it is left out whole and the stop is 2, the "S". The result is still the size, 3.
  struct {
    const char* pszLabel;
    CWritten<char16_t> written;
    int nResult;
    std::u16string text;
    long nStop;
  } rows[] = {
      {"unknown letter", WriteW(16, u"ab%y"), -1, u"ab", 3},
      {"* with a number", WriteW(16, u"%*d", 1, 2), -1, u"", 2},
      {"cut after width", WriteW(16, u"%12"), -1, u"", 3},
      {"literal cut", WriteW(4, u"abcdef"), 4, u"abc", 3},
      {"converted string cut", WriteW(4, u"%S!", "caf\xC3\xA9"), 4, u"caf", 1},
      {"no half surrogate pair", WriteW(3, u"a%S", "\xF0\x9F\x98\x80"), 3, u"a", 2},
      {"number cut", WriteW(3, u"%d", 12345), 3, u"12", 1},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.pszLabel);
    EXPECT_EQ(row.written.nResult, row.nResult);
    EXPECT_TRUE(row.written.text == row.text);
    EXPECT_EQ(row.written.nStop, row.nStop);
  }
  EXPECT_EQ(MeasureW(u"%y"), -1);
  EXPECT_EQ(MeasureW(u"%.*d", 1, 1), -1);
}

// Units outside ASCII never pass for conversion letters or prefixes.
TEST(FormatEngine, Utf16LettersAreNotNarrowed) {
  // If units were narrowed to char, U+0164 would turn into "d" and the format would be accepted.
  EXPECT_EQ(WriteW(16, u"%\u0164", 1).nResult, -1);     // 'd' + 0x100
  EXPECT_EQ(WriteW(16, u"%\u016cd", 1).nResult, -1);    // 'l' + 0x100
  EXPECT_EQ(WriteW(16, u"%\u0173", u"x").nResult, -1);  // 's' + 0x100
}

// Numbers are rendered in the "C" locale of the calling thread only for the
// call; the thread's own locale is back in force afterwards.
TEST(FormatEngine, NumbersLeaveTheThreadLocaleAlone) {
  const locale_t locUtf8 = newlocale(LC_ALL_MASK, "C.UTF-8", locale_t(0));
  // Fatal because uselocale with a zero handle only queries the current locale; the test would go
  // on without having changed anything.
  ASSERT_NE(locUtf8, locale_t(0));
  const locale_t locPrev = uselocale(locUtf8);
  EXPECT_EQ(WriteA(16, "%.1f", 2.5).text, "2.5");
  double d = 0;
  EXPECT_EQ(tav_swscanf(u"2.5", u"%lf", &d), 1);
  // A zero handle returns the thread's locale without changing it. It must be the very handle
  // installed above, after both a formatting and a scanning call.
  EXPECT_EQ(uselocale(locale_t(0)), locUtf8);
  // The old locale goes back first, because freeing a locale that the thread still uses is
  // undefined behaviour.
  uselocale(locPrev);
  freelocale(locUtf8);
}

// The decimal point is "." even on a thread whose locale writes ",". Runs
// where such a locale is installed.
TEST(FormatEngine, NumbersIgnoreADecimalCommaLocale) {
  // Tries the names in turn and tests with the first that can be opened, then returns, so the skip
  // after the loop is reached only when none is installed.
  for (const char* pszName : {"de_DE.UTF-8", "fr_FR.UTF-8", "de_DE", "fr_FR"}) {
    const locale_t locComma = newlocale(LC_ALL_MASK, pszName, locale_t(0));
    if (!locComma) continue;
    const locale_t locOld = uselocale(locComma);
    EXPECT_EQ(WriteA(16, "%.1f", 2.5).text, "2.5") << pszName;
    EXPECT_TRUE(WriteW(16, u"%.1f", 2.5).text == u"2.5") << pszName;
    double d = 0;
    EXPECT_EQ(tav_swscanf(u"2.5", u"%lf", &d), 1);
    // With a decimal comma in force the scan would stop at the "." and store 2, while still
    // returning 1, so the value has to be checked too.
    EXPECT_EQ(d, 2.5);
    uselocale(locOld);
    freelocale(locComma);
    return;
  }
  GTEST_SKIP() << "no locale with a decimal comma installed";
}

// ---------------------------------------------------------------------------
// scanf and strftime

TEST(FormatScan, ConvertsInputAndFormatToUtf8) {
  int n = 0;
  char szWord[16] = {};
  double d = 0;
  // "%15s" stores bytes of UTF-8, not UTF-16 units, so 15 plus the terminator is the most that
  // szWord can take. The word here needs 5 bytes, as its last letter takes two.
  EXPECT_EQ(tav_swscanf(u"42 caf\u00e9 3.5", u"%d %15s %lf", &n, szWord, &d), 3);
  EXPECT_EQ(n, 42);
  EXPECT_STREQ(szWord, "caf\xC3\xA9");
  EXPECT_EQ(d, 3.5);

  EXPECT_EQ(tav_swscanf(u"\u00e9=7", u"\u00e9=%d", &n), 1);
  EXPECT_EQ(n, 7);
  // The input does not match the conversion, so the count is 0; the empty input below ends before
  // any conversion and gives EOF instead.
  EXPECT_EQ(tav_swscanf(u"x", u"%d", &n), 0);
  EXPECT_EQ(tav_swscanf(u"", u"%d", &n), EOF);
}

TEST(FormatTime, WritesUtf16) {
  struct tm t = {};
  // tm_year counts from 1900 and tm_mon from 0, so 2 is March.
  t.tm_year = 2024 - 1900;
  t.tm_mon = 2;
  t.tm_mday = 5;
  t.tm_hour = 14;
  t.tm_min = 7;
  t.tm_sec = 9;
  // Set by hand because strftime takes the weekday from this field and does not work it out from
  // the date; 2 is Tuesday, as "%a" expects.
  t.tm_wday = 2;
  // Sizes and results count UTF-16 units, the terminator only in the size. The non-ASCII row gives
  // 3 + 1 + 4 + 1 + 2 = 11, since U+1F600 takes two. Text that does not fit is cut, unlike
  // strftime, which returns 0: "%Y-%m" into 5 units gives "2024" and 4.
  struct {
    const char* pszLabel;
    unsigned long nSize;
    const char16_t* pszFormat;
    unsigned long nResult;
    std::u16string text;
  } rows[] = {
      {"date and time", 32, u"%Y-%m-%d %H:%M:%S", 19, u"2024-03-05 14:07:09"},
      {"non-ASCII literal", 32, u"\u00e9t\u00e9 %Y \U0001F600", 11,
       u"\u00e9t\u00e9 2024 \U0001F600"},
      {"names in the C locale", 32, u"%a %b", 7, u"Tue Mar"},
      {"cut to the destination", 5, u"%Y-%m", 4, u"2024"},
      {"no partial surrogate pair", 3, u"a\U0001F600", 1, u"a"},
      {"empty result", 8, u"", 0, u""},
      {"only the terminator fits", 1, u"%Y", 0, u""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.pszLabel);
    std::unique_ptr<char16_t[]> pBuf(new char16_t[row.nSize]);
    // A filler that is not zero makes the string comparison below depend on the terminator that
    // the call writes.
    for (unsigned long i = 0; i < row.nSize; ++i) pBuf[i] = u'#';
    EXPECT_EQ(tav_wcsftime(pBuf.get(), row.nSize, row.pszFormat, &t), row.nResult);
    EXPECT_TRUE(std::u16string(pBuf.get()) == row.text);
  }
  char16_t c = u'#';
  EXPECT_EQ(tav_wcsftime(&c, 0, u"%Y", &t), 0u);
  // With size 0 there is no room even for a terminator, so the unit must keep its filler.
  EXPECT_EQ(c, u'#');
  // A null time gives an empty result, 0, and is not dereferenced.
  EXPECT_EQ(tav_wcsftime(&c, 1, u"%Y", nullptr), 0u);
}

}  // namespace
