// Tests of the UTF-8 case-insensitive equality and the single-character
// UTF-8 decoders and encoder beneath it: labelled tables of equal and
// unequal pairs, texts cut inside a character, counts that end inside a
// character or run past a terminator, and a sweep over the whole 16-bit
// range against the case tables.
//
// Texts are copied into heap buffers of exactly their size (terminator
// included), so a read past a terminator is caught by AddressSanitizer.
#include "portable/core/tav-utf8-nocase.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "portable/core/tav-ctype.h"

namespace {

// A heap copy of `s` with its terminator and nothing beyond.
std::vector<char> Exact(const std::string& s) {
  std::vector<char> v(s.begin(), s.end());
  v.push_back('\0');
  return v;
}

bool Eq(const std::string& a, const std::string& b) {
  const std::vector<char> va = Exact(a);
  const std::vector<char> vb = Exact(b);
  return tav_str_eq_nocase_utf8(va.data(), vb.data());
}

bool EqN(const std::string& a, const std::string& b, int n) {
  const std::vector<char> va = Exact(a);
  const std::vector<char> vb = Exact(b);
  return tav_strn_eq_nocase_utf8(va.data(), vb.data(), n);
}

// The encoder returns the index after the last byte written; writing starts at 0 here, so that
// index is the length.
std::string Utf8(int c) {
  char buf[8] = {};
  const int n = TavGetUtf8BytesFromWChar32(c, buf, sizeof buf, 0);
  return std::string(buf, size_t(n));
}

struct EqCase {
  const char* label;
  std::string a;
  std::string b;
  bool bEqual;
};

TEST(Utf8NoCaseEq, Pairs) {
  // Literals are split where an escape is followed by a letter that is also a hex digit, since
  // \x80B would be read as one escape. A text cut inside a character yields U+FFFD there, so a
  // lone C3 equals a lone C4 but not the complete C3 A9. The Deseret pair differs because case is
  // not folded above U+FFFF.
  const EqCase cases[] = {
      {"identical ascii", "abc", "abc", true},
      {"ascii case", "Hello World", "hELLO wORLD", true},
      {"empty", "", "", true},
      {"A grave B vs a grave b",
       "\xC3\x80"
       "B",
       "\xC3\xA0"
       "b",
       true},
      {"A grave b vs a grave B",
       "\xC3\x80"
       "b",
       "\xC3\xA0"
       "B",
       true},
      {"A grave vs A acute", "\xC3\x80", "\xC3\x81", false},
      {"Cyrillic ZHE upper vs lower", "\xD0\x96", "\xD0\xB6", true},
      {"Greek sigma upper vs lower, ascii tail differs in case", "\xCE\xA3x", "\xCF\x83X", true},
      {"three-byte case pair (circled A)", "\xE2\x92\xB6", "\xE2\x93\x90", true},
      {"difference after a common non-ascii char", "\xC3\xA9t\xC3\xA9", "\xC3\xA9t\xC3\xA8", false},
      {"shorter first", "ab", "abc", false},
      {"longer first", "abc", "ab", false},
      {"shorter first, longer goes on non-ascii", "ab", "ab\xC3\xA9", false},
      {"longer first ends non-ascii", "ab\xC3\xA9", "ab", false},
      {"four-byte identical", "x\xF0\x9F\x98\x80", "x\xF0\x9F\x98\x80", true},
      {"four-byte differ", "\xF0\x9F\x98\x80", "\xF0\x9F\x98\x81", false},
      {"Deseret capital vs small (above U+FFFF)", "\xF0\x90\x90\x80", "\xF0\x90\x90\xA8", false},
      {"cut after lead byte, different leads", "a\xC3", "a\xC4", true},
      {"cut inside three-byte char", "a\xE2\x82", "a\xE2\x83", true},
      {"cut against full char", "a\xC3", "a\xC3\xA9", false},
      {"lead vs ascii", "\xC3\xA9", "e", false},
      {"sharp s vs ss", "\xC3\x9F", "ss", false},
      {"cut against ascii", "a\xC3", "aA", false},
  };
  for (const EqCase& c : cases) {
    EXPECT_EQ(Eq(c.a, c.b), c.bEqual) << c.label;
  }
}

// n counts bytes, not characters: C3 80 x y z with n = 3 covers the two bytes of one letter and
// the x.
struct EqNCase {
  const char* label;
  std::string a;
  std::string b;
  int n;
  bool bEqual;
};

TEST(Utf8NoCaseEq, Bounded) {
  // With n = 3, ab C3 A9 and ab C4 80 each end in a lone lead byte, so both give U+FFFD and are
  // equal. In the last row the first text is cut and gives U+FFFD, while E2 83 82 decodes to
  // U+20C2.
  const EqNCase cases[] = {
      {"count 0", "a", "b", 0, true},
      {"negative count", "a", "b", -3, true},
      {"prefix equal, rest differs", "abcX", "ABCy", 3, true},
      {"difference inside count", "abX", "aBy", 3, false},
      {"non-ascii within count", "\xC3\x80xyz", "\xC3\xA0XQ", 3, true},
      {"count ends inside char, lead bytes differ", "ab\xC3\xA9", "ab\xC4\x80", 3, true},
      {"count covers differing char", "ab\xC3\xA9", "ab\xC3\xA8", 4, false},
      {"count beyond both ends, equal", "ab", "AB", 100, true},
      {"count beyond, second shorter", "abc", "ab", 100, false},
      {"count beyond, texts cut in a char", "a\xC3", "a\xC4", 100, true},
      {"count beyond, cut vs full char", "a\xC3", "a\xC3\xA9", 100, false},
      {"count beyond, first cut, three-byte", "a\xE2\x82", "a\xE2\x83\x82", 100, false},
  };
  for (const EqNCase& c : cases) {
    EXPECT_EQ(EqN(c.a, c.b, c.n), c.bEqual) << c.label;
  }
}

// Every unit of the 16-bit range outside the surrogates, embedded between
// ASCII letters: it equals its own case partner and its own upper-case
// form, and differs from the next code point unless the tables pair them.
TEST(Utf8NoCaseEq, SweepAgainstCaseTables) {
  // The failure count ends the sweep early, so a broken table does not flood the log; ADD_FAILURE
  // by itself would let the loop go on.
  int nFailures = 0;
  for (int c = 0x80; c <= 0xFFFF && nFailures < 10; ++c) {
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    const char16_t w = char16_t(c);
    const int nLower = WCharToLower(w);
    const int nUpper = WCharToUpper(w);
    // sLower also switches the ASCII letters around the character, so folding is checked on both
    // sides of a multi-byte sequence; sUpper changes the middle alone.
    const std::string s = "k" + Utf8(c) + "z";
    const std::string sLower = "K" + Utf8(nLower) + "Z";
    const std::string sUpper = "k" + Utf8(nUpper) + "z";
    if (!Eq(s, sLower) || !Eq(s, sUpper) || !Eq(sLower, s)) {
      ADD_FAILURE() << "U+" << std::hex << c << " does not equal its case partner";
      ++nFailures;
    }
    // After 0xD7FF comes a surrogate, which is skipped; after 0xFFFF comes 0x10000, which takes
    // four bytes.
    const int nNext = c + 1;
    if (nNext >= 0xD800 && nNext <= 0xDFFF) continue;
    // Neighbours may be a case pair: where the tables join U+0100 and U+0101, equality is expected
    // at c = 0x100, but a difference from U+0102 at c = 0x101.
    const bool bPaired = nLower == nNext || nUpper == nNext;
    if (Eq(s, "k" + Utf8(nNext) + "z") != bPaired) {
      ADD_FAILURE() << "U+" << std::hex << c << " against the next code point";
      ++nFailures;
    }
  }
}

TEST(Utf8NoCaseEq, StringForms) {
  using S = TAV::CStringT<char>;
  EXPECT_TRUE(StrEqNoCaseUtf8(S("\xC3\x89"
                                "cole"),
                              S("\xC3\xA9"
                                "COLE")));
  // Case is folded but accents are not, so a plain e differs from C3 A9.
  EXPECT_FALSE(StrEqNoCaseUtf8(S("ecole"), S("\xC3\xA9"
                                             "cole")));
  // Bytes after a NUL inside a string are not compared.
  EXPECT_TRUE(StrEqNoCaseUtf8(S("ab\0x", 4), S("AB\0y", 4)));

  struct {
    const char* label;
    S text;
    S prefix;
    bool bResult;
  } const cases[] = {
      {"empty prefix", S("abc"), S(""), true},
      {"ascii prefix", S("Folder/File"), S("folder/"), true},
      {"non-ascii prefix", S("\xC3\x84pfel/x"), S("\xC3\xA4PFEL"), true},
      {"text shorter than prefix", S("ab"), S("abc"), false},
      {"prefix differs", S("abd"), S("abc"), false},
      {"prefix ends inside the text's char", S("ab\xC3\xA9"), S("ab\xC3"), true},
  };
  // The text is the first argument and the prefix the second. The last prefix ends in a lone C3,
  // which matches the first byte of the text's C3 A9 although that character is not complete in
  // the prefix.
  for (const auto& c : cases) {
    EXPECT_EQ(StrLeftEqNoCaseUtf8(c.text, c.prefix), c.bResult) << c.label;
  }
}

TEST(Utf8Decode, ZeroTerminated) {
  // nEnd is the index of the first byte not consumed. E2 82 followed by the terminator gives
  // U+FFFD and 2, so the terminator stays unread for the caller; a byte that cannot lead consumes
  // only itself.
  struct {
    const char* label;
    std::string bytes;  // the lead byte is bytes[0]
    int nCodePoint;
    int nEnd;
  } const cases[] = {
      {"ascii", "A", 'A', 1},
      {"two bytes", "\xC3\xA9", 0xE9, 2},
      {"three bytes", "\xE2\x82\xAC", 0x20AC, 3},
      {"four bytes", "\xF0\x9F\x98\x80", 0x1F600, 4},
      {"continuation as lead", "\x80", 0xFFFD, 1},
      {"C1 is no lead", "\xC1\x81", 0xFFFD, 1},
      {"F5 is no lead", "\xF5\x80\x80\x80", 0xFFFD, 1},
      {"cut by terminator", "\xE2\x82", 0xFFFD, 2},
      {"cut right after lead", "\xF0", 0xFFFD, 1},
  };
  for (const auto& c : cases) {
    const std::vector<char> v = Exact(c.bytes);
    int nEnd = -1;
    // The lead byte is passed by value and reading goes on at index 1. Without the cast, a signed
    // char would turn C3 into a negative number.
    EXPECT_EQ(TavGetWChar32FromUtf8StrZ(v.data(), (unsigned char)v[0], 1, &nEnd), c.nCodePoint)
        << c.label;
    EXPECT_EQ(nEnd, c.nEnd) << c.label;
  }
}

TEST(Utf8Decode, Bounded) {
  // The length is the only end here, so a zero byte counts as a continuation byte: C3 00 gives (3
  // << 6) | 0 = 0xC0. That row needs the explicit string length of 2 to keep its zero.
  struct {
    const char* label;
    std::string bytes;
    int nLen;
    int nCodePoint;
    int nEnd;
  } const cases[] = {
      {"fits", "\xE2\x82\xAC", 3, 0x20AC, 3},
      {"reaches the length", "\xE2\x82\xAC", 2, 0xFFFD, 2},
      {"zero is an ordinary byte", std::string("\xC3\x00", 2), 2, 0xC0, 2},
      {"ascii", "q", 1, 'q', 1},
  };
  for (const auto& c : cases) {
    int nEnd = -1;
    EXPECT_EQ(TavGetWChar32FromUtf8Str(c.bytes.data(), c.nLen, (unsigned char)c.bytes[0], 1, &nEnd),
              c.nCodePoint)
        << c.label;
    EXPECT_EQ(nEnd, c.nEnd) << c.label;
  }
}

TEST(Utf8Encode, Lengths) {
  // The rows sit on the length limits: 0x7FF is the last value with two bytes and 0x800 the first
  // with three. A surrogate is encoded as it stands, while values above 0x10FFFF or below 0 become
  // U+FFFD.
  struct {
    int nChar;
    std::string bytes;
  } const cases[] = {
      {0x41, "A"},
      {0x7FF, "\xDF\xBF"},
      {0x800, "\xE0\xA0\x80"},
      {0xD800, "\xED\xA0\x80"},
      {0x10FFFF, "\xF4\x8F\xBF\xBF"},
      {0x110000, "\xEF\xBF\xBD"},
      {-1, "\xEF\xBF\xBD"},
  };
  for (const auto& c : cases) {
    // Starting at index 2 of 6 leaves exactly the 4 bytes the encoder asks for, whatever the
    // character's length. Below, index 1 of 4 leaves only 3, so even a one-byte letter is refused
    // and the index comes back unchanged.
    char buf[6] = {};
    EXPECT_EQ(TavGetUtf8BytesFromWChar32(c.nChar, buf, sizeof buf, 2), 2 + int(c.bytes.size()))
        << c.nChar;
    EXPECT_EQ(std::string(buf + 2, c.bytes.size()), c.bytes) << c.nChar;
  }
  char small[4] = {};
  EXPECT_EQ(TavGetUtf8BytesFromWChar32('A', small, sizeof small, 1), 1) << "no room for 4";
}

}  // namespace
