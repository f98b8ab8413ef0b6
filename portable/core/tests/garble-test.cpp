// Tests of the simple garble: a self-inverse bit permutation per unit.
#include "portable/core/tav-garble.h"

#include <gtest/gtest.h>

#include <bit>
#include <set>

namespace {

TEST(Garble, EveryByteIsAPermutationOfItsBitsAndItsOwnInverse) {
  std::set<int> seen;
  for (int b = 0; b < 256; ++b) {
    unsigned char u = static_cast<unsigned char>(b);
    GfSimpleGarble(&u, 1);
    EXPECT_EQ(std::popcount(static_cast<unsigned>(u)), std::popcount(static_cast<unsigned>(b)));
    seen.insert(u);
    GfSimpleGarble(&u, 1);
    EXPECT_EQ(u, b);
  }
  EXPECT_EQ(seen.size(), 256u);
  unsigned char one = 0x01;
  GfSimpleGarble(&one, 1);
  EXPECT_EQ(one, 0x80);  // the stored forms depend on this exact permutation
}

TEST(Garble, StringsKeepLengthAndUnshare) {
  TAV::CStringT<char> s("p\xC3\xA4ss");
  TAV::CStringT<char> copy = s;
  GfSimpleGarbleA(s);
  EXPECT_EQ(s.GetLength(), 5);
  EXPECT_STREQ(copy, "p\xC3\xA4ss");
  EXPECT_FALSE(s == copy);
  GfSimpleGarbleA(s);
  EXPECT_TRUE(s == copy);

  TAV::CStringT<char16_t> w(u"\u00E4x\u4E2D");
  TAV::CStringT<char16_t> wcopy = w;
  GfSimpleGarbleW(w);
  EXPECT_EQ(w.GetAt(1), char16_t(0x1E00));  // 'x' = 0x0078 reversed in 16 bits
  GfSimpleGarbleW(w);
  EXPECT_TRUE(w == wcopy);
}

}  // namespace
