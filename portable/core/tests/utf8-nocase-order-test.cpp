// Tests of the UTF-8 case-insensitive ordering and hash: a labelled table of
// ordered pairs (prefixes, raw byte differences, characters above U+FFFF,
// texts cut inside a character), bounded counts, and a sweep over the
// 16-bit range in which every case pair orders 0 and hashes alike.
//
// Texts are copied into heap buffers of exactly their size (terminator
// included), so a read past a terminator is caught by AddressSanitizer.
#include <gtest/gtest.h>
#include <strings.h>
#include <sys/mman.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "portable/core/tav-ctype.h"
#include "portable/core/tav-utf8-nocase.h"

namespace {

std::vector<char> Exact(const std::string& s) {
  std::vector<char> v(s.begin(), s.end());
  v.push_back('\0');
  return v;
}

int Cmp(const std::string& a, const std::string& b) {
  const std::vector<char> va = Exact(a);
  const std::vector<char> vb = Exact(b);
  return tav_str_cmp_nocase_utf8(va.data(), vb.data());
}

int CmpN(const std::string& a, const std::string& b, int n) {
  const std::vector<char> va = Exact(a);
  const std::vector<char> vb = Exact(b);
  return tav_strn_cmp_nocase_utf8(va.data(), vb.data(), n);
}

unsigned int Hash(const std::string& s) {
  const std::vector<char> v = Exact(s);
  return tav_strn_hash_nocase_utf8(v.data(), int(s.size()));
}

std::string Utf8(int c) {
  char buf[8] = {};
  const int n = TavGetUtf8BytesFromWChar32(c, buf, sizeof buf, 0);
  return std::string(buf, size_t(n));
}

int Sign(int n) { return n < 0 ? -1 : (n > 0 ? 1 : 0); }

TEST(Utf8NoCaseCmp, Pairs) {
  struct {
    const char* label;
    std::string a;
    std::string b;
    int nExpected;  // exact value
  } const cases[] = {
      {"equal ascii", "abc", "ABC", 0},
      {"ascii order", "abc", "ABD", -1},
      {"ascii order reversed", "b", "A", 1},
      {"folding puts _ after letters", "a_", "aB", -1},
      {"shorter before ascii", "ab", "abc", -1},
      {"longer after shorter", "abc", "ab", 1},
      {"shorter before high byte", "ab", "ab\xC3\xA9", 0 - 0xC3},
      {"longer with high byte", "ab\xC3\xA9", "ab", 1},
      {"A grave b vs a grave B",
       "\xC3\x80"
       "b",
       "\xC3\xA0"
       "B",
       0},
      {"own upper case", "\xC3\xA9t\xC3\xA9", "\xC3\x89T\xC3\x89", 0},
      {"A grave before A acute", "\xC3\x80", "\xC3\x81", int(u'\u00E0') - int(u'\u00E1')},
      {"above U+FFFF by code point", "\xF0\x9F\x98\x80", "\xF0\x9F\x98\x81", -1},
      {"cut after different lead bytes", "x\xC3", "x\xC4", 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Cmp(c.a, c.b), c.nExpected) << c.label;
    EXPECT_EQ(Sign(Cmp(c.b, c.a)), -Sign(c.nExpected)) << c.label << " (swapped)";
  }
}

TEST(Utf8NoCaseCmp, Bounded) {
  EXPECT_EQ(CmpN("abcX", "ABCy", 3), 0);
  EXPECT_LT(CmpN("abcX", "ABCy", 4), 0);
  EXPECT_EQ(CmpN("a", "b", 0), 0);
  // The count ends inside characters whose bytes differ: U+FFFD on both.
  EXPECT_EQ(CmpN("\xC3\xA9", "\xC3\xA8", 1), 0);
  // A count beyond both texts stops at the terminators.
  EXPECT_EQ(CmpN("\xC3\xA9", "\xC3\x89", 100), 0);
  EXPECT_GT(CmpN("\xC3\xA9z", "\xC3\x89", 100), 0);
}

TEST(Utf8NoCaseHash, Values) {
  EXPECT_EQ(Hash("abc"), Hash("ABC"));
  EXPECT_EQ(Hash(""), 0u);
  EXPECT_EQ(tav_strn_hash_nocase_utf8("abc", 0), 0u);
  EXPECT_EQ(Hash("A"), unsigned('A'));
  EXPECT_EQ(Hash("ab"), unsigned('A') * 33 + 'B');
  EXPECT_NE(Hash("ab"), Hash("ba"));
  // Cut sequence at the count: its bytes contribute as they are.
  EXPECT_EQ(tav_strn_hash_nocase_utf8("\xC3\xA9", 1), 0xC3u);
}

// Every character of the 16-bit range (surrogates excluded) against its
// lower- and upper-case forms: where equality holds, ordering is 0 and the
// hashes agree.
TEST(Utf8NoCaseCmp, SweepBmp) {
  int nPairs = 0;
  for (int c = 0x41; c <= 0xFFFF; ++c) {
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    const char16_t w = static_cast<char16_t>(c);
    for (const char16_t o : {WCharToLower(w), WCharToUpper(w)}) {
      if (o == w) continue;
      const std::string a = "x" + Utf8(c) + "y";
      const std::string b = "X" + Utf8(o) + "Y";
      if (!tav_str_eq_nocase_utf8(a.c_str(), b.c_str())) continue;
      ++nPairs;
      ASSERT_EQ(Cmp(a, b), 0) << std::hex << c;
      ASSERT_EQ(Hash(a), Hash(b)) << std::hex << c;
    }
  }
  EXPECT_GT(nPairs, 1000);
}

// ASCII texts of every length up to 70 with one difference (of case, or of
// letter) at every position: the chunked skip over equal prefixes must
// give what strcasecmp gives, for equality, ordering and counts.
TEST(Utf8NoCaseCmp, AsciiAgainstStrcasecmp) {
  for (int nLen = 0; nLen <= 70; ++nLen) {
    std::string a;
    for (int k = 0; k < nLen; ++k) a += char('a' + (k * 7) % 26);
    for (int iDiff = 0; iDiff <= nLen; ++iDiff) {
      for (const char chNew : {'Q', 'q', '_', '\0'}) {
        std::string b = a;
        if (iDiff < nLen) b[iDiff] = chNew == '\0' ? 'A' + (b[iDiff] - 'a') : chNew;
        if (iDiff == nLen) b += "x";
        const int nWant = Sign(strcasecmp(a.c_str(), b.c_str()));
        ASSERT_EQ(Sign(Cmp(a, b)), nWant) << nLen << " " << iDiff << " " << b;
        ASSERT_EQ(Sign(Cmp(b, a)), -nWant) << nLen << " " << iDiff;
        const std::vector<char> va = Exact(a);
        const std::vector<char> vb = Exact(b);
        ASSERT_EQ(tav_str_eq_nocase_utf8(va.data(), vb.data()), nWant == 0) << nLen << " " << iDiff;
        ASSERT_EQ(Sign(tav_strn_cmp_nocase_utf8(va.data(), vb.data(), iDiff)), 0);
        ASSERT_TRUE(tav_strn_eq_nocase_utf8(va.data(), vb.data(), iDiff));
      }
    }
  }
}

// Texts that end just before an inaccessible page: no comparison may touch
// it, at any distance of the terminator from the page end.
TEST(Utf8NoCaseCmp, TextsAtThePageEnd) {
  const long nPage = sysconf(_SC_PAGESIZE);
  char* p = static_cast<char*>(
      mmap(nullptr, size_t(nPage) * 2, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
  ASSERT_NE(p, MAP_FAILED);
  ASSERT_EQ(mprotect(p + nPage, size_t(nPage), PROT_NONE), 0);
  for (int nLen = 0; nLen < 40; ++nLen) {
    char* psz = p + nPage - nLen - 1;
    for (int k = 0; k < nLen; ++k) psz[k] = char('A' + k % 26);
    psz[nLen] = 0;
    std::string low(psz);
    for (char& ch : low) ch = char(ch + 32);
    EXPECT_EQ(tav_str_cmp_nocase_utf8(psz, low.c_str()), 0) << nLen;
    EXPECT_EQ(tav_str_cmp_nocase_utf8(low.c_str(), psz), 0) << nLen;
    EXPECT_TRUE(tav_str_eq_nocase_utf8(psz, psz)) << nLen;
    EXPECT_TRUE(tav_strn_eq_nocase_utf8(low.c_str(), psz, 1000)) << nLen;
  }
  munmap(p, size_t(nPage) * 2);
}

// Two texts that run from near the end of one page into the next, the
// pages of the two at different distances: the byte pass goes byte by
// byte up to each page end and on in chunks after it, so a difference at
// any index around the boundary must still give what strcasecmp gives.
TEST(Utf8NoCaseCmp, TextsAcrossAPageBoundary) {
  const long nPage = sysconf(_SC_PAGESIZE);
  char* p = static_cast<char*>(
      mmap(nullptr, size_t(nPage) * 4, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
  ASSERT_NE(p, MAP_FAILED);
  const int nLen = 60;
  for (int nBefore1 = 0; nBefore1 <= 33; ++nBefore1) {
    for (const int nBefore2 : {1, 7, 16, 31, 40}) {
      char* psz1 = p + nPage - nBefore1;
      char* psz2 = p + 3 * nPage - nBefore2;
      for (int k = 0; k < nLen; ++k) {
        psz1[k] = char('a' + (k * 5) % 26);
        psz2[k] = k % 3 == 0 ? char(psz1[k] - 32) : psz1[k];
      }
      psz1[nLen] = 0;
      psz2[nLen] = 0;
      ASSERT_EQ(tav_str_cmp_nocase_utf8(psz1, psz2), 0) << nBefore1 << " " << nBefore2;
      for (int iDiff = 0; iDiff < nLen; ++iDiff) {
        const char chOld = psz2[iDiff];
        for (const char chNew : {'_', 'Z', '\0'}) {
          psz2[iDiff] = chNew;
          const int nWant = Sign(strcasecmp(psz1, psz2));
          ASSERT_EQ(Sign(tav_str_cmp_nocase_utf8(psz1, psz2)), nWant) << nBefore1 << " " << iDiff;
          ASSERT_EQ(Sign(tav_str_cmp_nocase_utf8(psz2, psz1)), -nWant) << nBefore1 << " " << iDiff;
          ASSERT_EQ(tav_str_eq_nocase_utf8(psz1, psz2), nWant == 0) << nBefore1 << " " << iDiff;
          ASSERT_EQ(Sign(tav_strn_cmp_nocase_utf8(psz1, psz2, iDiff + 1)), nWant) << iDiff;
          ASSERT_TRUE(tav_strn_eq_nocase_utf8(psz1, psz2, iDiff)) << nBefore1 << " " << iDiff;
        }
        psz2[iDiff] = chOld;
      }
    }
  }
  munmap(p, size_t(nPage) * 4);
}

// Equal multi-byte characters are passed over with the ASCII bytes; a
// difference inside a character, wherever it falls in a chunk (its lead
// byte in the chunk before included), must give what the short pair gives.
TEST(Utf8NoCaseCmp, CharacterDifferenceAtEveryOffset) {
  struct Case {
    const char* pszLabel;
    const char* psz1;
    const char* psz2;
  } const kCases[] = {
      {"case pair", "\xC3\x80", "\xC3\xA0"},            // À à
      {"other letter", "\xC3\x80", "\xC3\x81"},         // À Á
      {"three bytes", "\xE1\xBA\xA0", "\xE1\xBA\xA1"},  // Ạ ạ
      {"above U+FFFF", "\xF0\x9F\x98\x80", "\xF0\x9F\x98\x81"},
  };
  for (const Case& c : kCases) {
    const int nWant = Cmp(c.psz1, c.psz2);
    const bool bWantEq = tav_str_eq_nocase_utf8(c.psz1, c.psz2);
    for (int nPad = 0; nPad < 40; ++nPad) {
      std::string sPad;
      for (int k = 0; k < nPad; ++k) sPad += k % 4 == 0 ? "\xC3\xA9" : "x";  // é and x
      std::string sUpper = sPad;
      for (char& ch : sUpper)
        if (ch == 'x') ch = 'X';
      const std::string a = sPad + c.psz1 + "tail";
      const std::string b = sUpper + c.psz2 + "TAIL";
      ASSERT_EQ(Cmp(a, b), nWant) << c.pszLabel << " " << nPad;
      ASSERT_EQ(Cmp(b, a), Cmp(c.psz2, c.psz1)) << c.pszLabel << " " << nPad;
      ASSERT_EQ(tav_str_eq_nocase_utf8(Exact(a).data(), Exact(b).data()), bWantEq)
          << c.pszLabel << " " << nPad;
      ASSERT_EQ(CmpN(a, b, int(a.size())), nWant) << c.pszLabel << " " << nPad;
    }
  }
}

}  // namespace
