// Tests of the buffer-level UTF conversions: valid and invalid inputs for
// each direction in strict and lenient mode, the room rule, the byte
// orders, the plain UTF-16 copy, the byte-per-unit forms, the UTF-8
// navigation helpers, and exhaustive checks of the UTF-8 codec against a
// reference encoder.
//
// Every conversion writes into a heap buffer of exactly the capacity, so an
// overrun (including a misplaced terminator) is caught by AddressSanitizer.
#include "portable/core/tav-utf.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using U16 = std::vector<char16_t>;
using U32 = std::vector<int>;
using Bytes = std::vector<unsigned char>;

// The signature shared by the conversions, which lets one helper and the tables below drive them.
// The counts are in units of the source and target types, not in bytes, and the capacity includes
// the terminating NUL.
template <typename TSrc, typename TDst>
using ConvFn = int (*)(const TSrc*, int, TDst*, int, EnTavUtfConversionResult*, int*, int);

// The mode is no argument of the conversions. Passing a place for the error position asks for
// strict behaviour, and passing null asks for lenient replacement.
enum Mode { kStrict, kLenient };

// The initial values are ones no test expects, so a conversion that forgets to report its result
// or position fails the comparison instead of passing by luck.
template <typename TDst>
struct Outcome {
  int nReturned = 0;
  EnTavUtfConversionResult eResult = EnTavUtfConversionResult(99);
  int nErrPos = 777;  // stays 777 in lenient mode
  // The units before the terminator; stays empty in measure mode, where only the count and the
  // result can be compared.
  std::vector<TDst> out;
};

// Converts into a buffer of exactly `nCap` units (none in measure mode) and
// checks that the output is terminated right after the units reported.
template <typename TSrc, typename TDst>
Outcome<TDst> Convert(ConvFn<TSrc, TDst> fn, const TSrc* pSrc, int nSrcCount, int nCap, Mode mode,
                      int nFlags = 0) {
  // The filler is not zero, so the terminator found later must have been written by the
  // conversion.
  std::vector<TDst> buf(nCap > 0 ? size_t(nCap) : 0, TDst(0x55));
  Outcome<TDst> o;
  o.nReturned = fn(pSrc, nSrcCount, nCap > 0 ? buf.data() : nullptr, nCap, &o.eResult,
                   mode == kStrict ? &o.nErrPos : nullptr, nFlags);
  // The count excludes the NUL, so it must stay below the capacity. The expectations do not end
  // the function, hence the second range check before the count is used as an index.
  if (nCap > 0) {
    EXPECT_GE(o.nReturned, 0);
    EXPECT_LT(o.nReturned, nCap);
    if (o.nReturned >= 0 && o.nReturned < nCap) {
      EXPECT_EQ(buf[size_t(o.nReturned)], TDst(0)) << "output not terminated";
      o.out.assign(buf.begin(), buf.begin() + o.nReturned);
    }
  }
  return o;
}

// Unsigned bytes make the comparison independent of the signedness of char, and building from
// iterators keeps embedded zeros.
Bytes ToBytes(const std::string& s) { return Bytes(s.begin(), s.end()); }
Bytes ToBytes(const std::vector<char>& v) { return Bytes(v.begin(), v.end()); }

// Reads a byte image into units of the platform's layout, for the byte-order
// sides of the conversions.
template <typename T>
std::vector<T> FromRaw(const Bytes& raw) {
  // Bytes that do not fill a whole unit are dropped. Copying rather than casting the pointer
  // avoids alignment and aliasing trouble. On a little-endian platform the bytes 00 41 become the
  // unit 0x4100, which a big-endian conversion has to read as U+0041.
  std::vector<T> v(raw.size() / sizeof(T));
  memcpy(v.data(), raw.data(), v.size() * sizeof(T));
  return v;
}
template <typename T>
Bytes ToRaw(const std::vector<T>& v) {
  Bytes raw(v.size() * sizeof(T));
  memcpy(raw.data(), v.data(), raw.size());
  return raw;
}

// The UTF-8 form of a scalar value, written independently of the code
// under test.
std::string RefUtf8(uint32_t cp) {
  std::string s;
  // Accepts surrogate values too and encodes them like any other three-byte value, so callers must
  // exclude them or count them. As an example, U+20AC takes the third branch: 0x20AC >> 12 is 2
  // and gives E2, the middle six bits are 2 and give 82, the last six are 0x2C and give AC.
  if (cp < 0x80) {
    s += char(cp);
  } else if (cp < 0x800) {
    s += char(0xC0 | (cp >> 6));
    s += char(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    s += char(0xE0 | (cp >> 12));
    s += char(0x80 | ((cp >> 6) & 0x3F));
    s += char(0x80 | (cp & 0x3F));
  } else {
    s += char(0xF0 | (cp >> 18));
    s += char(0x80 | ((cp >> 12) & 0x3F));
    s += char(0x80 | ((cp >> 6) & 0x3F));
    s += char(0x80 | (cp & 0x3F));
  }
  return s;
}

constexpr EnTavUtfConversionResult kOk = TavUtfConv_Ok;
constexpr EnTavUtfConversionResult kInvalid = TavUtfConv_Invalid;
constexpr EnTavUtfConversionResult kIncomplete = TavUtfConv_Incomplete;
constexpr EnTavUtfConversionResult kFull = TavUtfConv_OutputFull;

// ---------------------------------------------------------------------------
// UTF-16 and UTF-32 to UTF-8

struct ToUtf8Case {
  const char* label;
  U16 src;
  Mode mode;
  std::string want;
  EnTavUtfConversionResult eResult;
  int nErrPos;  // checked in strict mode
};

TEST(TavUtfTest, Utf16ToUtf8) {
  // Strict mode stops at the first bad unit, keeps the output before it and reports the index of
  // that unit. A high surrogate as the last unit is Incomplete, because its partner could still
  // follow; before any other unit, even a NUL, it is Invalid. A NUL between characters ends the
  // text without an error. Lenient mode writes EF BF BD, the UTF-8 form of U+FFFD, and goes on
  // with the next unit, so a good pair after a stray high surrogate survives.
  const ToUtf8Case cases[] = {
      {"one to four bytes",
       {u'A', 0xE9, 0x20AC, 0xD83D, 0xDE00},
       kStrict,
       "A\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80",
       kOk,
       -1},
      {"empty", {}, kStrict, "", kOk, -1},
      {"NUL first", {0, u'A'}, kStrict, "", kOk, -1},
      {"NUL ends the count early", {u'A', 0, u'B'}, kStrict, "A", kOk, -1},
      {"high surrogate last, strict", {u'A', 0xD83D}, kStrict, "A", kIncomplete, 1},
      {"high surrogate last, lenient", {u'A', 0xD83D}, kLenient, "A\xEF\xBF\xBD", kOk, 0},
      {"high then A, strict", {0xD83D, u'A'}, kStrict, "", kInvalid, 0},
      {"high then A, lenient", {0xD83D, u'A'}, kLenient, "\xEF\xBF\xBD\x41", kOk, 0},
      {"high then NUL inside the count", {0xD83D, 0}, kStrict, "", kInvalid, 0},
      {"lone low, strict", {u'x', 0xDE00, u'y'}, kStrict, "x", kInvalid, 1},
      {"lone low, lenient", {u'x', 0xDE00, u'y'}, kLenient, "x\xEF\xBF\xBDy", kOk, 0},
      {"high, high, low: only the first replaced",
       {0xD83D, 0xD83D, 0xDE00},
       kLenient,
       "\xEF\xBF\xBD\xF0\x9F\x98\x80",
       kOk,
       0},
      {"highest pair", {0xDBFF, 0xDFFF}, kStrict, "\xF4\x8F\xBF\xBF", kOk, -1},
  };
  for (const ToUtf8Case& c : cases) {
    SCOPED_TRACE(c.label);
    auto o = Convert<char16_t, char>(TavWCharToUtf8, c.src.data(), int(c.src.size()), 64, c.mode);
    EXPECT_EQ(ToBytes(o.out), ToBytes(c.want));
    EXPECT_EQ(o.nReturned, int(c.want.size()));
    EXPECT_EQ(o.eResult, c.eResult);
    // In lenient mode no position was passed, so there is nothing to compare.
    if (c.mode == kStrict) {
      EXPECT_EQ(o.nErrPos, c.nErrPos);
    }
    // Measuring gives the same count and result.
    auto m = Convert<char16_t, char>(TavUtf16ToUtf8, c.src.data(), int(c.src.size()), 0, c.mode);
    // The measuring run goes through TavUtf16ToUtf8 instead of TavWCharToUtf8, so both functions
    // answer to the same table.
    EXPECT_EQ(m.nReturned, int(c.want.size()));
    EXPECT_EQ(m.eResult, c.eResult);
  }
}

// One source with the output for two targets. The result and the error position are shared, since
// the position counts source units and does not depend on the target.
struct Utf32Case {
  const char* label;
  U32 src;
  Mode mode;
  std::string wantUtf8;
  U16 wantUtf16;
  EnTavUtfConversionResult eResult;
  int nErrPos;
};

TEST(TavUtfTest, Utf32ToUtf8AndUtf16) {
  // Surrogate values are refused one by one and not joined: 0xD800 followed by 0xDC00 fails at the
  // first of them. The source type is a signed int, so a negative value must be refused just like
  // one above 0x10FFFF, without being taken for an end mark.
  const Utf32Case cases[] = {
      {"valid",
       {0x41, 0xE9, 0xFFFF, 0x10000, 0x10FFFF},
       kStrict,
       "A\xC3\xA9\xEF\xBF\xBF\xF0\x90\x80\x80\xF4\x8F\xBF\xBF",
       {0x41, 0xE9, 0xFFFF, 0xD800, 0xDC00, 0xDBFF, 0xDFFF},
       kOk,
       -1},
      {"-1 is no huge code point", {0x41, -1}, kStrict, "A", {0x41}, kInvalid, 1},
      {"above U+10FFFF", {0x110000}, kStrict, "", {}, kInvalid, 0},
      {"high surrogate value", {0x41, 0xD800, 0xDC00}, kStrict, "A", {0x41}, kInvalid, 1},
      {"low surrogate value", {0xDFFF}, kStrict, "", {}, kInvalid, 0},
      {"lenient replaces each bad value",
       {0xD800, 0x42, 0x7FFFFFFF},
       kLenient,
       "\xEF\xBF\xBD\x42\xEF\xBF\xBD",
       {0xFFFD, 0x42, 0xFFFD},
       kOk,
       0},
  };
  for (const Utf32Case& c : cases) {
    SCOPED_TRACE(c.label);
    const int n = int(c.src.size());
    auto o8 = Convert<int, char>(TavUtf32ToUtf8, c.src.data(), n, 64, c.mode);
    EXPECT_EQ(ToBytes(o8.out), ToBytes(c.wantUtf8));
    EXPECT_EQ(o8.eResult, c.eResult);
    auto o16 = Convert<int, char16_t>(TavUtf32ToWChar, c.src.data(), n, 64, c.mode);
    EXPECT_EQ(o16.out, c.wantUtf16);
    EXPECT_EQ(o16.eResult, c.eResult);
    if (c.mode == kStrict) {
      EXPECT_EQ(o8.nErrPos, c.nErrPos);
      EXPECT_EQ(o16.nErrPos, c.nErrPos);
    }
  }
}

TEST(TavUtfTest, NulTerminatedSourceWithNegativeCount) {
  // With a count of -1 the conversion runs up to the NUL, and the position stays -1 because
  // nothing failed.
  const char16_t src16[] = u"h\u00E9";
  auto o = Convert<char16_t, char>(TavWCharToUtf8, src16, -1, 16, kStrict);
  EXPECT_EQ(ToBytes(o.out), ToBytes(std::string("h\xC3\xA9")));
  EXPECT_EQ(o.nErrPos, -1);

  // The zero has to be spelled out in the array, as it is what ends the source. 0x1F600 less
  // 0x10000 is 0xF600; its upper bits give 0x3D and its lower ten 0x200, hence the pair D83D DE00.
  const int src32[] = {0x1F600, 0};
  auto o32 = Convert<int, char16_t>(TavUtf32ToUtf16, src32, -1, 16, kStrict);
  EXPECT_EQ(o32.out, (U16{0xD83D, 0xDE00}));

  // A null source is an empty text, whatever the count.
  for (int nCount : {-1, 5}) {
    // With a count of 5 the null pointer must win, or five units would be read through it. The
    // plain copy is checked on its own because it behaves differently from the decoding
    // conversions in other respects.
    auto on = Convert<char, char16_t>(TavUtf8ToWChar, nullptr, nCount, 4, kStrict);
    EXPECT_EQ(on.nReturned, 0);
    EXPECT_EQ(on.eResult, kOk);
    auto oc = Convert<char16_t, char16_t>(TavUtf16ToWChar, nullptr, nCount, 4, kStrict);
    EXPECT_EQ(oc.nReturned, 0);
    EXPECT_EQ(oc.eResult, kOk);
  }
}

// ---------------------------------------------------------------------------
// The room rule

TEST(TavUtfTest, RoomRuleToUtf8) {
  // 'A', U+00E9, U+20AC, U+1F600: 1 + 2 + 3 + 4 bytes.
  const U16 src = {u'A', 0xE9, 0x20AC, 0xD83D, 0xDE00};
  const std::string all = "A\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80";
  struct Row {
    int nCap;
    int nWritten;
    EnTavUtfConversionResult eResult;
    int nErrPos;
  };
  // A capacity of n leaves room for n - 1 bytes, and a character is written whole or not at all.
  // With 6 there is room for 5: A and U+00E9 take 3, U+20AC would need 3 more, so the output stops
  // at 3 bytes with position 2. With 10, one byte short of the 11 needed, the four-byte character
  // is left out entirely.
  const Row rows[] = {
      {1, 0, kFull, 0}, {2, 1, kFull, 1}, {3, 1, kFull, 1},  {4, 3, kFull, 2},
      {6, 3, kFull, 2}, {7, 6, kFull, 3}, {10, 6, kFull, 3}, {11, 10, kOk, -1},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE("capacity " + std::to_string(r.nCap));
    auto o = Convert<char16_t, char>(TavWCharToUtf8, src.data(), int(src.size()), r.nCap, kStrict);
    EXPECT_EQ(o.nReturned, r.nWritten);
    EXPECT_EQ(ToBytes(o.out), ToBytes(all.substr(0, size_t(r.nWritten))));
    EXPECT_EQ(o.eResult, r.eResult);
    EXPECT_EQ(o.nErrPos, r.nErrPos);
    // Without a target the capacity still bounds the count.
    EnTavUtfConversionResult e = kOk;
    int nPos = 0;
    // A null target with a positive capacity counts only what would have fitted, NUL included, and
    // still reports OutputFull with its position.
    EXPECT_EQ(TavWCharToUtf8(src.data(), int(src.size()), nullptr, r.nCap, &e, &nPos, 0),
              r.nWritten);
    EXPECT_EQ(e, r.eResult);
    EXPECT_EQ(nPos, r.nErrPos);
  }
  // Zero and negative capacities lift the limit, so the full length of 10 is returned. A caller
  // can add one to that for the NUL and allocate.
  for (int nCap : {0, -1}) {
    auto m = Convert<char16_t, char>(TavWCharToUtf8, src.data(), int(src.size()), nCap, kStrict);
    EXPECT_EQ(m.nReturned, 10);
    EXPECT_EQ(m.eResult, kOk);
  }
}

TEST(TavUtfTest, RoomRuleCountsReplacementsAndPairs) {
  // A replacement is three UTF-8 bytes, so it needs a capacity of 4.
  const U16 lone = {0xD800};
  // Running out of room is reported in lenient mode as well; only malformed input is papered over
  // by replacement.
  auto r3 = Convert<char16_t, char>(TavWCharToUtf8, lone.data(), 1, 3, kLenient);
  EXPECT_EQ(r3.nReturned, 0);
  EXPECT_EQ(r3.eResult, kFull);
  auto r4 = Convert<char16_t, char>(TavWCharToUtf8, lone.data(), 1, 4, kLenient);
  EXPECT_EQ(r4.nReturned, 3);
  EXPECT_EQ(r4.eResult, kOk);

  // A surrogate pair needs two units plus the NUL.
  const std::string emoji = "\xF0\x9F\x98\x80";
  // A capacity of 2 leaves room for one unit, and half a pair must not be written. The position
  // names the lead byte of the character that did not fit.
  auto p2 = Convert<char, char16_t>(TavUtf8ToWChar, emoji.data(), 4, 2, kStrict);
  EXPECT_EQ(p2.nReturned, 0);
  EXPECT_EQ(p2.eResult, kFull);
  EXPECT_EQ(p2.nErrPos, 0);
  auto p3 = Convert<char, char16_t>(TavUtf8ToWChar, emoji.data(), 4, 3, kStrict);
  EXPECT_EQ(p3.out, (U16{0xD83D, 0xDE00}));
  EXPECT_EQ(p3.eResult, kOk);
  // The same character is a single UTF-32 unit, so here a capacity of 2 is enough.
  auto u2 = Convert<char, int>(TavUtf8ToUtf32, emoji.data(), 4, 2, kStrict);
  EXPECT_EQ(u2.out, (U32{0x1F600}));
}

// ---------------------------------------------------------------------------
// UTF-8 to UTF-16 and UTF-32

struct FromUtf8Case {
  const char* label;
  std::string src;
  int nFlags;
  U16 want;
  EnTavUtfConversionResult eResult;
  int nErrPos;
};

TEST(TavUtfTest, Utf8ToUtf16Strict) {
  // The position is that of the lead byte, even when a later byte is the wrong one. Whether enough
  // bytes remain is decided first: E3 41 is Incomplete although 41 could never continue it, while
  // E2 82 41 has its three bytes and is Invalid. Overlong forms are refused by their value range:
  // E0 9F BF would give 0x7FF, which fits in two bytes. Sources with an embedded NUL need an
  // explicit length, or the string would end there.
  const FromUtf8Case cases[] = {
      {"one to four bytes",
       "A\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80",
       0,
       {0x41, 0xE9, 0x20AC, 0xD83D, 0xDE00},
       kOk,
       -1},
      {"largest of each length",
       "\x7F\xDF\xBF\xEF\xBF\xBF\xF4\x8F\xBF\xBF",
       0,
       {0x7F, 0x7FF, 0xFFFF, 0xDBFF, 0xDFFF},
       kOk,
       -1},
      {"last before the surrogates", "\xED\x9F\xBF", 0, {0xD7FF}, kOk, -1},
      {"NUL ends the input", std::string("a\0\xC3", 3), 0, {0x61}, kOk, -1},
      {"overlong C0 80", "\xC0\x80", 0, {}, kInvalid, 0},
      {"overlong C1 BF", "\xC1\xBF", 0, {}, kInvalid, 0},
      {"overlong E0 80 80", "\xE0\x80\x80", 0, {}, kInvalid, 0},
      {"overlong E0 9F BF", "x\xE0\x9F\xBF", 0, {0x78}, kInvalid, 1},
      {"overlong F0 8F BF BF", "\xF0\x8F\xBF\xBF", 0, {}, kInvalid, 0},
      {"encoded surrogate", "ab\xED\xA0\x80", 0, {0x61, 0x62}, kInvalid, 2},
      {"above U+10FFFF", "\xF4\x90\x80\x80", 0, {}, kInvalid, 0},
      {"lead F5", "\xF5\x80\x80\x80", 0, {}, kInvalid, 0},
      {"lead FF", "\xFF", 0, {}, kInvalid, 0},
      {"lone continuation", "a\x80", 0, {0x61}, kInvalid, 1},
      {"bad second byte", "\xC3\x41", 0, {}, kInvalid, 0},
      {"bad third byte", "\xE2\x82\x41", 0, {}, kInvalid, 0},
      {"bad fourth byte", "ab\xF0\x9F\x98\x41", 0, {0x61, 0x62}, kInvalid, 2},
      {"NUL as a continuation byte", std::string("\xC3\0", 2), 0, {}, kInvalid, 0},
      {"truncated at the end", "\xE3\x81", 0, {}, kIncomplete, 0},
      {"truncated, second byte not a continuation", "\xE3\x41", 0, {}, kIncomplete, 0},
      {"truncated four-byte", "z\xF0\x9F\x98", 0, {0x7A}, kIncomplete, 1},
      {"encoded pair with flag", "\xED\xA0\x80\xED\xB0\x80", 1, {0xD800, 0xDC00}, kOk, -1},
      {"lone encoded half with flag", "\xED\xA0\x80", 1, {0xD800}, kOk, -1},
      {"flag does not open other ranges", "\xE0\x80\x80", 1, {}, kInvalid, 0},
  };
  for (const FromUtf8Case& c : cases) {
    SCOPED_TRACE(c.label);
    // With a UTF-16 target the flag passes each encoded half on as its own unit, so even a lone ED
    // A0 80 succeeds and gives 0xD800.
    auto o = Convert<char, char16_t>(TavUtf8ToWChar, c.src.data(), int(c.src.size()), 64, kStrict,
                                     c.nFlags);
    EXPECT_EQ(o.out, c.want);
    EXPECT_EQ(o.eResult, c.eResult);
    EXPECT_EQ(o.nErrPos, c.nErrPos);
  }
}

TEST(TavUtfTest, Utf8ToUtf16Lenient) {
  const char16_t R = 0xFFFD;
  // Decoding resumes at the byte that broke the sequence: in F0 9F 98 41 the first three bytes
  // share one U+FFFD and 41 is kept. In E0 80 80 the second byte is already out of range, so it
  // and the third count as stray continuations and three replacements result. A sequence cut off
  // by the end gives up only its lead byte, so E2 82 yields two.
  const FromUtf8Case cases[] = {
      {"bad second byte is decoded again", "\xC3\x41", 0, {R, 0x41}, kOk, 0},
      {"bad lead byte alone", "a\xF5\x62", 0, {0x61, R, 0x62}, kOk, 0},
      {"truncated: lead and continuation each", "\xE2\x82", 0, {R, R}, kOk, 0},
      {"overlong: one per byte", "\xE0\x80\x80", 0, {R, R, R}, kOk, 0},
      {"bad fourth byte is decoded again", "\xF0\x9F\x98\x41", 0, {R, 0x41}, kOk, 0},
      {"encoded surrogate without flag", "\xED\xA0\x80", 0, {R, R, R}, kOk, 0},
      {"continuations", "\x80\xBF", 0, {R, R}, kOk, 0},
  };
  for (const FromUtf8Case& c : cases) {
    SCOPED_TRACE(c.label);
    auto o = Convert<char, char16_t>(TavUtf8ToUtf16, c.src.data(), int(c.src.size()), 64, kLenient,
                                     c.nFlags);
    // Runs through TavUtf8ToUtf16, where the strict table used TavUtf8ToWChar. The position in the
    // rows is not compared, as lenient mode reports none.
    EXPECT_EQ(o.out, c.want);
    EXPECT_EQ(o.eResult, c.eResult);
  }
}

struct ToUtf32Case {
  const char* label;
  std::string src;
  int nFlags;
  Mode mode;
  U32 want;
  EnTavUtfConversionResult eResult;
  int nErrPos;
};

TEST(TavUtfTest, Utf8ToUtf32) {
  // A UTF-32 unit holds a whole code point, so with the flag an encoded high half must be followed
  // by an encoded low half: ED A0 80 and ED B0 80 are D800 and DC00 and join to 0x10000. With
  // fewer than three bytes after the high half the result is Incomplete, with three that are no
  // low half it is Invalid. A low half on its own is kept as it is, unlike a high one.
  const ToUtf32Case cases[] = {
      {"one code point per unit", "A\xF0\x9F\x98\x80", 0, kStrict, {0x41, 0x1F600}, kOk, -1},
      {"encoded pair joined", "\xED\xA0\x80\xED\xB0\x80", 1, kStrict, {0x10000}, kOk, -1},
      {"highest encoded pair", "\xED\xAF\xBF\xED\xBF\xBF", 1, kStrict, {0x10FFFF}, kOk, -1},
      {"encoded pair without flag", "\xED\xA0\x80\xED\xB0\x80", 0, kStrict, {}, kInvalid, 0},
      {"encoded high, too few bytes follow",
       "x\xED\xA0\x80\xED\xB0",
       1,
       kStrict,
       {0x78},
       kIncomplete,
       1},
      {"encoded high, no low follows", "\xED\xA0\x80\x41\x42\x43", 1, kStrict, {}, kInvalid, 0},
      {"encoded high twice", "\xED\xA0\x80\xED\xA0\x80", 1, kStrict, {}, kInvalid, 0},
      {"encoded high, lenient",
       "\xED\xA0\x80\x41\x42\x43",
       1,
       kLenient,
       {0xFFFD, 0x41, 0x42, 0x43},
       kOk,
       0},
      {"lone encoded low kept", "\xED\xB0\x80", 1, kStrict, {0xDC00}, kOk, -1},
  };
  for (const ToUtf32Case& c : cases) {
    SCOPED_TRACE(c.label);
    auto o =
        Convert<char, int>(TavUtf8ToUtf32, c.src.data(), int(c.src.size()), 64, c.mode, c.nFlags);
    EXPECT_EQ(o.out, c.want);
    EXPECT_EQ(o.eResult, c.eResult);
    if (c.mode == kStrict) {
      EXPECT_EQ(o.nErrPos, c.nErrPos);
    }
  }
}

// ---------------------------------------------------------------------------
// Byte orders

TEST(TavUtfTest, ByteOrderSources) {
  // The source is given as bytes in memory order, so a row reads the same on every platform and
  // the byte swapping itself is under test.
  struct Row {
    const char* label;
    ConvFn<char16_t, char16_t> fn16;  // one of the two is set
    ConvFn<int, char16_t> fn32;
    Bytes raw;
    U16 want;
    EnTavUtfConversionResult eResult;
  };
  // The bytes 00 DC appear in both orders: big-endian they are the letter U+00DC, little-endian
  // the unit 0xDC00, a low surrogate with no partner. This shows that validation looks at the unit
  // after swapping, not before.
  const Row rows[] = {
      {"UTF-16BE",
       TavUtf16BEToWChar,
       nullptr,
       {0x00, 0x41, 0xD8, 0x3D, 0xDE, 0x00},
       {0x41, 0xD83D, 0xDE00},
       kOk},
      {"UTF-16LE",
       TavUtf16LEToWChar,
       nullptr,
       {0x41, 0x00, 0x3D, 0xD8, 0x00, 0xDE},
       {0x41, 0xD83D, 0xDE00},
       kOk},
      {"UTF-16BE 00 DC is U+00DC", TavUtf16BEToWChar, nullptr, {0x00, 0xDC}, {0xDC}, kOk},
      {"UTF-16LE 00 DC is a lone surrogate",
       TavUtf16LEToWChar,
       nullptr,
       {0x00, 0xDC},
       {},
       kInvalid},
      {"UTF-32BE",
       nullptr,
       TavUtf32BEToWChar,
       {0x00, 0x01, 0xF6, 0x00, 0x00, 0x00, 0x00, 0x41},
       {0xD83D, 0xDE00, 0x41},
       kOk},
      {"UTF-32LE",
       nullptr,
       TavUtf32LEToWChar,
       {0x00, 0xF6, 0x01, 0x00, 0x41, 0x00, 0x00, 0x00},
       {0xD83D, 0xDE00, 0x41},
       kOk},
      {"UTF-32BE surrogate value",
       nullptr,
       TavUtf32BEToWChar,
       {0x00, 0x00, 0xD8, 0x00},
       {},
       kInvalid},
      {"UTF-32BE above U+10FFFF",
       nullptr,
       TavUtf32BEToWChar,
       {0x00, 0x11, 0x00, 0x00},
       {},
       kInvalid},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.label);
    Outcome<char16_t> o;
    // The count passed is that of units, so the six bytes of the first row are three units and the
    // eight bytes of a UTF-32 row are two.
    if (r.fn16 != nullptr) {
      const U16 src = FromRaw<char16_t>(r.raw);
      o = Convert<char16_t, char16_t>(r.fn16, src.data(), int(src.size()), 16, kStrict);
    } else {
      const U32 src = FromRaw<int>(r.raw);
      o = Convert<int, char16_t>(r.fn32, src.data(), int(src.size()), 16, kStrict);
    }
    EXPECT_EQ(o.out, r.want);
    EXPECT_EQ(o.eResult, r.eResult);
    // Every failing row consists of one bad unit, so its position is 0.
    EXPECT_EQ(o.nErrPos, r.eResult == kOk ? -1 : 0);
  }
}

TEST(TavUtfTest, ByteOrderTargets) {
  const U16 src = {0x41, 0xD83D, 0xDE00};
  struct Row16 {
    const char* label;
    ConvFn<char16_t, char16_t> fn;
    Bytes want;
  };
  const Row16 rows16[] = {
      {"UTF-16BE", TavWCharToUtf16BE, {0x00, 0x41, 0xD8, 0x3D, 0xDE, 0x00}},
      {"UTF-16LE", TavWCharToUtf16LE, {0x41, 0x00, 0x3D, 0xD8, 0x00, 0xDE}},
  };
  for (const Row16& r : rows16) {
    SCOPED_TRACE(r.label);
    auto o = Convert<char16_t, char16_t>(r.fn, src.data(), int(src.size()), 8, kStrict);
    // The output is compared as bytes, because its units are in the target's order and need not
    // have readable values on this platform.
    EXPECT_EQ(ToRaw(o.out), r.want);
    // These validate, unlike the plain native copy.
    const U16 lone = {0x41, 0xDE00};
    auto bad = Convert<char16_t, char16_t>(r.fn, lone.data(), 2, 8, kStrict);
    // A lone low surrogate is Invalid even as the last unit, since nothing that follows could
    // complete it.
    EXPECT_EQ(bad.eResult, kInvalid);
    EXPECT_EQ(bad.nErrPos, 1);
  }
  struct Row32 {
    const char* label;
    ConvFn<char16_t, int> fn;
    Bytes want;
  };
  // The row without a byte order expects the same bytes as the little-endian one, so it holds on a
  // little-endian platform.
  const Row32 rows32[] = {
      {"UTF-32BE", TavWCharToUtf32BE, {0, 0, 0, 0x41, 0x00, 0x01, 0xF6, 0x00}},
      {"UTF-32LE", TavWCharToUtf32LE, {0x41, 0, 0, 0, 0x00, 0xF6, 0x01, 0x00}},
      {"UTF-32", TavWCharToUtf32, {0x41, 0, 0, 0, 0x00, 0xF6, 0x01, 0x00}},
  };
  for (const Row32& r : rows32) {
    SCOPED_TRACE(r.label);
    auto o = Convert<char16_t, int>(r.fn, src.data(), int(src.size()), 8, kStrict);
    EXPECT_EQ(ToRaw(o.out), r.want);
    EXPECT_EQ(o.eResult, kOk);
  }
  // A count of 2 cuts the pair in the middle: the A is kept and the high surrogate at index 1 is
  // reported as Incomplete.
  auto h = Convert<char16_t, int>(TavUtf16ToUtf32, src.data(), 2, 8, kStrict);
  EXPECT_EQ(h.out, (U32{0x41}));
  EXPECT_EQ(h.eResult, kIncomplete);
  EXPECT_EQ(h.nErrPos, 1);
}

// ---------------------------------------------------------------------------
// The plain native UTF-16 copy

TEST(TavUtfTest, PlainUtf16CopyKeepsEveryUnit) {
  // An embedded NUL and a lone surrogate, which would end or fail a validating conversion, must
  // come through when the count is given.
  const U16 src = {u'a', 0, 0xD800, u'b'};
  for (auto fn : {TavUtf16ToWChar, TavWCharToUtf16}) {
    auto all = Convert<char16_t, char16_t>(fn, src.data(), 4, 5, kStrict);
    EXPECT_EQ(all.out, src);
    EXPECT_EQ(all.eResult, kOk);
    EXPECT_EQ(all.nErrPos, -1);

    // Room for 3 units holds two and the NUL. Unlike the converting functions, the copy leaves the
    // position at -1 when the target is full.
    auto cut = Convert<char16_t, char16_t>(fn, src.data(), 4, 3, kStrict);
    EXPECT_EQ(cut.out, (U16{u'a', 0}));
    EXPECT_EQ(cut.eResult, kFull);
    EXPECT_EQ(cut.nErrPos, -1);

    auto m = Convert<char16_t, char16_t>(fn, src.data(), 4, 0, kStrict);
    EXPECT_EQ(m.nReturned, 4);
    // Only with a negative count does a NUL end the copy.
    auto z = Convert<char16_t, char16_t>(fn, u"xyz", -1, 8, kStrict);
    EXPECT_EQ(z.out, (U16{u'x', u'y', u'z'}));
  }
}

// ---------------------------------------------------------------------------
// UTF-8 in 16-bit units

TEST(TavUtfTest, Utf8InSixteenBitUnits) {
  // Each UTF-8 byte occupies one 16-bit unit, so the two characters become 2 + 3 = 5 units, and
  // the way back is given that count.
  const U16 src = {0xE9, 0x20AC};
  auto o = Convert<char16_t, char16_t>(TavWCharToUtf8W, src.data(), 2, 8, kStrict);
  EXPECT_EQ(o.out, (U16{0xC3, 0xA9, 0xE2, 0x82, 0xAC}));
  auto back = Convert<char16_t, char16_t>(TavUtf8WToWChar, o.out.data(), 5, 8, kStrict);
  EXPECT_EQ(back.out, src);

  // A unit above 0xFF is never a lead or continuation byte.
  const U16 wideLead = {0x1C3, 0xA9};
  auto bl = Convert<char16_t, char16_t>(TavUtf8WToWChar, wideLead.data(), 2, 8, kStrict);
  EXPECT_EQ(bl.eResult, kInvalid);
  EXPECT_EQ(bl.nErrPos, 0);
  // Here the continuation is too wide, its low byte being A9. The position is 1, the lead of the
  // broken sequence, not 2.
  const U16 wideCont = {0x41, 0xC3, 0x1A9};
  auto bc = Convert<char16_t, char16_t>(TavUtf8WToWChar, wideCont.data(), 3, 8, kStrict);
  EXPECT_EQ(bc.out, (U16{0x41}));
  EXPECT_EQ(bc.eResult, kInvalid);
  EXPECT_EQ(bc.nErrPos, 1);
}

// ---------------------------------------------------------------------------
// Exhaustive checks of the UTF-8 codec

// What goes wrong with the code point `cp` on its way UTF-32 -> UTF-8 ->
// UTF-32, and UTF-8 -> UTF-16 -> UTF-32 and back to UTF-8; null when nothing.
const char* RoundTripFault(int cp) {
  const std::string want = RefUtf8(uint32_t(cp));
  const int nWant = int(want.size());
  // Starts as OutputFull, so a first call that leaves the result unset is noticed.
  EnTavUtfConversionResult e = kFull;
  int nPos = 0;
  // The buffers hold the longest form plus the NUL: four bytes here, and a surrogate pair or one
  // code point below. Anything smaller would make the room rule cut off the largest values.
  char utf8[5];
  if (TavUtf32ToUtf8(&cp, 1, utf8, 5, &e, &nPos, 0) != nWant || e != kOk ||
      want.compare(0, want.size(), utf8, size_t(nWant)) != 0) {
    return "UTF-32 to UTF-8";
  }
  int back[2] = {0, 0};
  // Decodes the output of the step before. That is sound because those bytes were just compared
  // with the reference encoder.
  if (TavUtf8ToUtf32(utf8, nWant, back, 2, &e, &nPos, 0) != 1 || back[0] != cp) {
    return "UTF-8 to UTF-32";
  }
  char16_t utf16[3];
  const int n16 = TavUtf8ToWChar(utf8, nWant, utf16, 3, &e, &nPos, 0);
  if (n16 != (cp > 0xFFFF ? 2 : 1) || e != kOk) return "UTF-8 to UTF-16";
  // Cleared so that the value left by the UTF-8 step cannot make this step pass.
  back[0] = 0;
  if (TavWCharToUtf32(utf16, n16, back, 2, &e, &nPos, 0) != 1 || back[0] != cp) {
    return "UTF-16 to UTF-32";
  }
  char again[5];
  if (TavWCharToUtf8(utf16, n16, again, 5, &e, &nPos, 0) != nWant ||
      want.compare(0, want.size(), again, size_t(nWant)) != 0) {
    return "UTF-16 to UTF-8";
  }
  return nullptr;
}

TEST(TavUtfTest, EveryScalarValueRoundTrips) {
  // Starts at 1 because a zero ends the text and would convert to nothing. The jump at 0xD800
  // leaves out the 0x800 surrogates, which strict conversion refuses.
  for (int cp = 1; cp <= 0x10FFFF; ++cp) {
    if (cp == 0xD800) cp = 0xE000;
    const char* pszFault = RoundTripFault(cp);
    // Stops at the first fault, which avoids up to a million messages. The text after the
    // assertion is streamed only on failure, when the pointer is not null.
    ASSERT_EQ(pszFault, nullptr) << pszFault << " of U+" << std::hex << cp;
  }
}

// Every two-byte sequence with a non-ASCII first byte, and every three-byte
// sequence with a lead byte E0 to EF, decodes strictly to one code point
// exactly when it is that code point's shortest form; all others fail.
TEST(TavUtfTest, OnlyShortestFormsDecode) {
  // The expected number of valid sequences is needed beside the comparison with the reference, as
  // a decoder that refused too much would otherwise pass.
  struct Sweep {
    int nLen;
    int nFirstLead, nLastLead;
    int nWantValid;
  };
  // Two bytes reach the values 0x80 to 0x7FF, 1920 in number. Three bytes reach 0x800 to 0xFFFF,
  // and without the 2048 surrogates 61440 remain.
  const Sweep sweeps[] = {
      {2, 0x80, 0xFF, 0x800 - 0x80},
      {3, 0xE0, 0xEF, 0x10000 - 0x800 - 0x800},  // minus the surrogates
  };
  for (const Sweep& s : sweeps) {
    int nValid = 0;
    const int nTails = s.nLen == 2 ? 0x100 : 0x10000;
    for (int lead = s.nFirstLead; lead <= s.nLastLead; ++lead) {
      for (int tail = 0; tail < nTails; ++tail) {
        // For two-byte sequences the tail is the second byte, and the third element is filled but
        // lies beyond the length passed on. For three bytes the tail splits into its high and low
        // half, so 0x82AC after E2 gives E2 82 AC.
        char seq[3] = {char(lead), char(s.nLen == 2 ? tail : tail >> 8), char(tail & 0xFF)};
        int cp[2] = {0, 0};
        EnTavUtfConversionResult e = kOk;
        int nPos = 0;
        const int n = TavUtf8ToUtf32(seq, s.nLen, cp, 2, &e, &nPos, 0);
        // Refused sequences are simply not counted; the total after the loops tells whether too
        // many were.
        if (e != kOk) continue;
        ASSERT_EQ(n, 1) << std::hex << lead << " " << tail;
        // An overlong form would decode to a value whose reference encoding is shorter, and so
        // differ from the input.
        ASSERT_EQ(RefUtf8(uint32_t(cp[0])), std::string(seq, size_t(s.nLen)))
            << std::hex << lead << " " << tail;
        ++nValid;
      }
    }
    // Wrongly accepted surrogates show up only here, since the reference encoder reproduces their
    // three bytes without complaint.
    EXPECT_EQ(nValid, s.nWantValid) << s.nLen << "-byte sequences";
  }
}

// ---------------------------------------------------------------------------
// Navigation

TEST(TavUtfTest, GetCharStart) {
  struct Row {
    const char* label;
    std::string text;
    int nLen;
    int want;
  };
  // The result is the index of the first byte that is not a continuation, found by walking
  // forward. If the walk meets none, the length itself comes back, so a result equal to the length
  // means that no character starts in the text.
  const Row rows[] = {
      {"continuations then ASCII", "\x80\x80\x41", 3, 2},
      {"lead byte first", "\xE2\x82\xAC", 3, 0},
      {"continuations then lead", "\xBF\xC3\xA9", 3, 1},
      {"only continuations", "\x80\xBF", 2, 2},
      {"empty", "", 0, 0},
      {"length limits the walk", "\x80\x80\x41", 1, 1},
      {"negative length: up to the NUL", "\x80\x80", -1, 2},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.label);
    EXPECT_EQ(TavUtf8GetCharStart(r.text.c_str(), r.nLen), r.want);
  }
}

TEST(TavUtfTest, FindCharStartBefore) {
  struct Row {
    const char* label;
    std::string text;
    int nPos;
    int nWant;  // -1: null
  };
  // The search starts at the given byte itself and looks at most three bytes further back, the
  // distance from the last byte of a four-byte character to its lead. Five bytes starting with F0
  // therefore give null from offset 4. An ASCII byte is no lead byte: it yields null, both when
  // started on and when met on the way.
  const Row rows[] = {
      {"third byte of a three-byte character", "\xE2\x82\xAC", 2, 0},
      {"on the lead byte", "a\xE2\x82\xAC", 1, 1},
      {"fourth byte of a four-byte character", "\xF0\x9F\x98\x80", 3, 0},
      {"ASCII byte", "ab", 1, -1},
      {"continuation after ASCII", "a\x80", 1, -1},
      {"lead more than three bytes back", "\xF0\x80\x80\x80\x80", 4, -1},
      {"C0 is no lead byte", "\xC0\x80", 1, -1},
      {"F5 is no lead byte", "\xF5\x80", 1, -1},
      {"never before the start", "\x80\x80", 1, -1},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.label);
    // A heap copy of exactly the text, so a read before its start is caught.
    const std::vector<char> text(r.text.begin(), r.text.end());
    const char* p = text.data();
    const char* pFound = TavUtf8FindCharStartBefore(p, p + r.nPos);
    // The pointer is compared, not the byte, so finding an equal byte at another place would fail.
    EXPECT_EQ(pFound, r.nWant < 0 ? nullptr : p + r.nWant);
  }
}

}  // namespace
