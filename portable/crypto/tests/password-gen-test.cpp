// password-gen-test.cpp: generated passwords hold their classes and
// lengths, passphrases their shape, and the strength figures match counts
// worked out by hand.
#include "portable/crypto/tav-password-gen.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>

#include "testsupport/assert-capture.h"

namespace {

using CStr = TAV::CStringT<char>;

const std::string kUpper = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
const std::string kLower = "abcdefghijklmnopqrstuvwxyz";
const std::string kDigits = "0123456789";

int CountOf(const std::string& s, const std::string& set) {
  int n = 0;
  for (char ch : s) n += set.find(ch) != std::string::npos;
  return n;
}

TavPasswordGeneratorOptions Options(bool bUpper, bool bLower, bool bDigits, int nMinDigits,
                                    const char* pszSpecial, bool bAvoid = false,
                                    bool bHex = false) {
  TavPasswordGeneratorOptions o;
  o.useUpper = bUpper;
  o.useLower = bLower;
  o.useDigits = bDigits;
  o.minDigits = nMinDigits;
  o.specialChars = pszSpecial;
  o.avoidLookAlikes = bAvoid;
  o.useHex = bHex;
  return o;
}

// Each row: the options, the length, the characters allowed and the least
// count of each class the password must hold. 1000 passwords per row, and
// every allowed character must turn up in one of them.
TEST(PasswordGen, ClassesAndLengths) {
  const struct {
    const char* pszLabel;
    TavPasswordGeneratorOptions opts;
    int nLength;
    std::string allowed;
    int nUpper, nLower, nDigits, nSpecial;
  } cases[] = {
      {"all classes, two digits", Options(true, true, true, 2, "!#"), 8,
       kUpper + kLower + kDigits + "!#", 1, 1, 2, 1},
      {"minDigits 0 still one digit", Options(false, true, true, 0, ""), 6, kLower + kDigits, 0, 1,
       1, 0},
      {"minDigits above the length", Options(false, false, true, 20, ""), 6, kDigits, 0, 0, 6, 0},
      {"look-alikes left out beside letters", Options(true, true, true, 1, "", true), 12,
       "ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz23456789", 1, 1, 1, 0},
      {"digits alone keep 0 and 1", Options(false, false, true, 1, "", true), 10, kDigits, 0, 0, 10,
       0},
      {"hexadecimal", Options(true, true, true, 3, "!", false, true), 12, "0123456789ABCDEF", 0, 0,
       0, 0},
      {"hexadecimal, look-alikes kept", Options(false, false, false, 0, "", true, true), 12,
       "0123456789ABCDEF", 0, 0, 0, 0},
      {"one special character", Options(false, true, false, 0, "-"), 5, kLower + "-", 0, 1, 0, 1},
      {"length 1", Options(true, false, false, 0, ""), 1, kUpper, 1, 0, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pszLabel);
    std::set<char> seen;
    for (int n = 0; n < 1000; ++n) {
      CStr s;
      TavGeneratePassword(c.opts, c.nLength, s);
      const std::string pw(s, s.GetLength());
      ASSERT_EQ(c.nLength, static_cast<int>(pw.size())) << pw;
      ASSERT_EQ(c.nLength, CountOf(pw, c.allowed)) << pw;
      ASSERT_GE(CountOf(pw, kUpper), c.nUpper) << pw;
      ASSERT_GE(CountOf(pw, kLower), c.nLower) << pw;
      ASSERT_GE(CountOf(pw, kDigits), c.nDigits) << pw;
      ASSERT_GE(CountOf(pw, c.opts.specialChars.GetRawString()), c.nSpecial) << pw;
      seen.insert(pw.begin(), pw.end());
    }
    EXPECT_EQ(std::set<char>(c.allowed.begin(), c.allowed.end()), seen);
  }
}

// Four required classes and room for two: two of the required characters,
// of two different classes, and nothing drawn from the whole alphabet.
TEST(PasswordGen, MoreRequiredClassesThanLength) {
  const TavPasswordGeneratorOptions o = Options(true, true, true, 1, "!");
  std::set<std::string> pairs;
  for (int n = 0; n < 300; ++n) {
    CStr s;
    TavGeneratePassword(o, 2, s);
    const std::string pw(s, s.GetLength());
    ASSERT_EQ(2u, pw.size());
    std::string classes;
    for (char ch : pw)
      classes += kUpper.find(ch) != std::string::npos    ? 'U'
                 : kLower.find(ch) != std::string::npos  ? 'L'
                 : kDigits.find(ch) != std::string::npos ? 'D'
                                                         : 'S';
    ASSERT_NE(classes[0], classes[1]) << pw;
    pairs.insert(classes);
  }
  EXPECT_EQ(12u, pairs.size()) << "every ordered pair of two classes";
}

TEST(PasswordGen, NoClassGivesNothing) {
  zemo::test::CAssertCapture capture;
  CStr s = "old";
  TavGeneratePassword(Options(false, false, false, 5, "", true), 8, s);
  EXPECT_TRUE(s.IsEmpty());
  ASSERT_EQ(1u, capture.Reports().size());
  EXPECT_EQ(0, capture.Reports()[0].nLevel);
}

// A word list for the passphrase generator (CTavArray is not copied).
struct Words {
  Words(std::initializer_list<const char*> list) {
    for (const char* psz : list) arr.Add(psz);
  }
  TAV::CTavArray<CStr> arr;
};

// Splits at `sep`.
std::vector<std::string> Split(const std::string& s, const std::string& sep) {
  std::vector<std::string> parts;
  size_t nFrom = 0;
  for (size_t nAt; (nAt = s.find(sep, nFrom)) != std::string::npos; nFrom = nAt + sep.size())
    parts.push_back(s.substr(nFrom, nAt - nFrom));
  parts.push_back(s.substr(nFrom));
  return parts;
}

TEST(PasswordGen, PassphraseShape) {
  const Words words{"apple", "river", "stone"};
  for (int n = 0; n < 50; ++n) {
    const CStr s = TavGeneratePassphrase(4, Options(false, false, false, 0, "-"), words.arr);
    const auto parts = Split(std::string(s, s.GetLength()), "-");
    ASSERT_EQ(3u, parts.size()) << s.GetRawString();
    EXPECT_EQ(std::set<std::string>(parts.begin(), parts.end()),
              (std::set<std::string>{"apple", "river", "stone"}));
  }
  const CStr sOne = TavGeneratePassphrase(1, Options(false, false, false, 0, "--"), words.arr);
  EXPECT_EQ(std::string::npos, std::string(sOne, sOne.GetLength()).find('-'));
  const CStr sNoSep =
      TavGeneratePassphrase(2, TavPasswordGeneratorOptions(), Words{"ab", "cd"}.arr);
  EXPECT_TRUE(sNoSep == "abcd" || sNoSep == "cdab") << sNoSep.GetRawString();
  EXPECT_TRUE(TavGeneratePassphrase(0, TavPasswordGeneratorOptions(), words.arr).IsEmpty());
  EXPECT_TRUE(TavGeneratePassphrase(-1, TavPasswordGeneratorOptions(), words.arr).IsEmpty());
  EXPECT_TRUE(
      TavGeneratePassphrase(3, TavPasswordGeneratorOptions(), TAV::CTavArray<CStr>()).IsEmpty());
}

// Capitalised words each followed by one digit; every digit 0 to 9 turns
// up (the digit was once drawn below 9, so 9 never came).
TEST(PasswordGen, PassphraseCapitalsAndDigits) {
  const Words words{"apple", "river", "stone", "\xc3\xa9t\xc3\xa9"};
  std::set<char> digits;
  for (int n = 0; n < 200; ++n) {
    const CStr s = TavGeneratePassphrase(4, Options(true, false, true, 0, " "), words.arr);
    for (const std::string& w : Split(std::string(s, s.GetLength()), " ")) {
      ASSERT_GE(w.size(), 2u) << s.GetRawString();
      const char chDigit = w.back();
      ASSERT_TRUE(chDigit >= '0' && chDigit <= '9') << s.GetRawString();
      digits.insert(chDigit);
      const std::string stem = w.substr(0, w.size() - 1);
      EXPECT_TRUE(stem == "Apple" || stem == "River" || stem == "Stone" ||
                  stem == "\xc3\x89t\xc3\xa9")
          << stem;
    }
  }
  EXPECT_EQ(10u, digits.size());
}

TEST(PasswordGen, BitStrength) {
  const struct {
    const char* pszLabel;
    TavPasswordGeneratorOptions opts;
    int nLength;
    unsigned nBits;
  } cases[] = {
      {"digits, 10: 10 log2 10 = 33.2", Options(false, false, true, 0, ""), 10, 33},
      {"digits without look-alikes count 8", Options(false, false, true, 0, "", true), 10, 30},
      {"hex, 8", Options(false, false, false, 0, "", false, true), 8, 32},
      {"hex without look-alikes counts 14: 30.46", Options(false, false, false, 0, "", true, true),
       8, 30},
      {"upper, lower, digits, 1: log2 62 = 5.95", Options(true, true, true, 0, ""), 1, 6},
      // 62^8 - 36^8 - 36^8 - 52^8 + 10^8 + 26^8 + 26^8
      {"upper, lower, digits, 8: 47.1", Options(true, true, true, 0, ""), 8, 47},
      // 2! x (10*26 + 10*26 + 10*2 + 26*26 + 26*2 + 26*2) = 2640: 11.37
      {"four classes, 2", Options(true, true, true, 0, "!#"), 2, 11},
      // 3! x (10*26*26 + 10*26*2 + 10*26*2 + 26*26*2) = 54912: 15.74
      {"four classes, 3", Options(true, true, true, 0, "!#"), 3, 16},
      // 28^2 - 26^2 - 2^2 = 104: 6.70
      {"lower and two specials, 2", Options(false, true, false, 0, "!#"), 2, 7},
      // 200 log2 62 = 1190.8; the subtracted terms vanish beside 62^200
      {"long: no overflow", Options(true, true, true, 0, ""), 200, 1191},
      {"no class", Options(false, false, false, 0, ""), 8, 0},
  };
  for (const auto& c : cases)
    EXPECT_EQ(c.nBits, TavGetPasswordBitStrength(c.opts, c.nLength)) << c.pszLabel;
  zemo::test::CAssertCapture capture;
  EXPECT_EQ(0u, TavGetPasswordBitStrength(Options(true, false, false, 0, ""), 0));
  EXPECT_EQ(1u, capture.Reports().size());
}

TEST(PasswordGen, RandomNumbersBelowTheBound) {
  std::set<unsigned> seen;
  for (int n = 0; n < 500; ++n) {
    const unsigned v = TavGenerateRandomNumber(7);
    ASSERT_LT(v, 7u);
    seen.insert(v);
    ASSERT_EQ(0u, TavGenerateRandomNumber(1));
    ASSERT_LT(TavGenerateRandomNumber64(5000000000ull), 5000000000ull);
  }
  EXPECT_EQ(7u, seen.size());
}

}  // namespace
