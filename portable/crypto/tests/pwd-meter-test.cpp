// pwd-meter-test.cpp: the password strength meter: the bits and levels of
// labelled passwords, the pieces that explain them, user words, the
// 100-unit cut, and the dictionary built from the ranked lists.
#include "portable/crypto/tav-pwd-meter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <set>
#include <string>

#include "portable/core/tav-string-util.h"
#include "portable/crypto/tav-pwd-meter-lists.h"

namespace {

using CStr = TAV::CStringT<char>;
using CWStr = TAV::CStringT<char16_t>;

// The result is a quotient of natural logs and may differ from the meter's own value in the last
// digits, so the tests compare bits with a tolerance of 1e-9.
double Log2(double x) { return std::log(x) / std::log(2.0); }

// "[start-end kind rank token]" for each piece, for failure messages.
std::string Dump(const TAV::CTavArray<CPatternMatch>& pieces) {
  std::string s;
  for (size_t i = 0; i < pieces.GetCount(); ++i) {
    // The kind is printed as its enum number, 0 to 3 in the order of "DRSB" used below.
    const CPatternMatch& m = pieces[i];
    s += "[" + std::to_string(m.start) + "-" + std::to_string(m.end) + " " +
         std::to_string(m.pattern) + " r" + std::to_string(m.rank) + " " +
         GfUnicodeToUtf8(m.token).GetRawString() + "]";
  }
  return s;
}

// The pieces cover units 0 to n - 1 in order, without gaps or overlaps,
// each with its own text, and their scores add up to `bits`.
void ExpectCover(const CWStr& sPassword, const TAV::CTavArray<CPatternMatch>& pieces, double bits) {
  // The meter reads at most 100 units, so for a longer password the pieces must end at unit 99.
  // For an empty password n is 0, no piece is expected and the bits must be 0.
  const int n = sPassword.GetLength() < 100 ? sPassword.GetLength() : 100;
  int nNext = 0;
  double sum = 0;
  for (size_t i = 0; i < pieces.GetCount(); ++i) {
    const CPatternMatch& m = pieces[i];
    // nNext is the first unit not yet covered, so this one comparison catches a gap as well as an
    // overlap.
    EXPECT_EQ(nNext, m.start) << Dump(pieces);
    EXPECT_GE(m.end, m.start) << Dump(pieces);
    // The end is inclusive, hence the + 1: "mary" in "mary6543" runs from 0 to 3 and is 4 units
    // long.
    EXPECT_EQ(sPassword.Mid(m.start, m.end - m.start + 1), m.token) << Dump(pieces);
    // A piece must carry all that its score depends on: computing it again from the piece alone
    // gives the stored value.
    EXPECT_DOUBLE_EQ(CalcMatchScore(m), m.score) << Dump(pieces);
    nNext = m.end + 1;
    sum += m.score;
  }
  EXPECT_EQ(n, nNext) << Dump(pieces);
  EXPECT_NEAR(bits, sum, 1e-9);
}

TEST(PwdMeter, StrengthOfLabelledPasswords) {
  const struct {
    const char* pszLabel;
    const char* pszPassword;  // UTF-8
    // A dictionary piece costs log2 of its rank, so rank 1 is free and "michael" at rank 4 costs
    // 2. A repeat or sequence costs log2 of alphabet size times length: "zzzz" gives log2(26 * 4)
    // = log2(104). A brute-force piece costs its length times log2 of the alphabet size, which
    // grows with the classes used: 26 for one case, 52 for both, 95 for all four.
    double bits;
    // The level is taken from the bits rounded to the nearest whole number: 4 * log2(65408) is
    // 63.99, becomes 64 and lies in level 3, which runs from 52 to 78.
    int nLevel;
    const char* pszPieces;  // the kinds of the pieces: D, R, S, B
  } cases[] = {
      {"empty", "", 0, 0, ""},
      {"one lower-case letter: log2 26", "q", Log2(26), 0, "B"},
      {"four classes: 4 log2 95", "Ab1!", 4 * Log2(95), 1, "B"},
      {"non-ASCII letters: 4 log2 65408", "\xc3\xa9\xc3\xa8\xc3\xaa\xc3\xab", 4 * Log2(65408), 3,
       "B"},
      {"repeat of four letters: log2 104", "zzzz", Log2(104), 0, "R"},
      {"letter sequence: log2 104", "mnop", Log2(104), 0, "S"},
      {"falling digit sequence: log2 40", "8765", Log2(40), 0, "S"},
      {"symbol repeat: log2 99", "!!!", Log2(99), 0, "R"},
      {"tilde is no symbol: log2 65408", "~", Log2(65408), 0, "B"},
      {"common password, rank 3", "password", Log2(3), 0, "D"},
      {"word in any case", "PassWord", Log2(3), 0, "D"},
      {"first English word", "the", 0, 0, "D"},
      {"first surname", "smith", 0, 0, "D"},
      {"first female name", "mary", 0, 0, "D"},
      {"male name, rank 4", "michael", 2, 0, "D"},
      {"one-letter word at the start is not used", "aq", 2 * Log2(26), 0, "B"},
      {"one-letter word later is", "qa", Log2(26) + Log2(5), 0, "BD"},
      {"word, digit sequence", "mary6543", Log2(40), 0, "DS"},
      {"common password beats the sequence", "mary1234", Log2(11), 0, "DD"},
      {"brute force between words", "smithXqzJvmary", 5 * Log2(52), 1, "DBD"},
      {"six digits: 19.93 rounds to 20, level 1", "938271", 6 * Log2(10), 1, "B"},
      {"12 mixed: 78.84 rounds to 79, level 4", "Tq7#Lw2!Rz9%", 12 * Log2(95), 4, "B"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pszLabel);
    const CWStr sPassword = GfUtf8ToUnicode(c.pszPassword);
    TAV::CTavArray<CPatternMatch> pieces;
    const double bits = CalcPasswordStrength(sPassword, nullptr, pieces);
    // The row "aq" pins a rule rather than the cheapest split: with "a" as a word it would cost
    // log2(5) + log2(26) = 7.02 instead of 9.40.
    EXPECT_NEAR(c.bits, bits, 1e-9) << Dump(pieces);
    EXPECT_EQ(c.nLevel, TavGetPasswordStrengthLevel(sPassword, nullptr));
    std::string kinds;
    // The enum value indexes the literal, so dictionary, repeat, sequence and brute force must
    // stay 0, 1, 2 and 3; a kind inserted between them would shift the letters.
    for (size_t i = 0; i < pieces.GetCount(); ++i) kinds += "DRSB"[pieces[i].pattern];
    EXPECT_EQ(c.pszPieces, kinds) << Dump(pieces);
    ExpectCover(sPassword, pieces, bits);
  }
}

// Despite the function's name the argument is a number of bits. The rows take both sides of each
// limit (20, 40, 52 and 79), a negative value, which counts as level 0, and one far above the last
// limit.
TEST(PwdMeter, LevelsByRoundedBits) {
  const struct {
    int nBits, nLevel;
  } cases[] = {{-5, 0}, {0, 0},  {19, 0}, {20, 1}, {39, 1}, {40, 2},
               {51, 2}, {52, 3}, {78, 3}, {79, 4}, {500, 4}};
  for (const auto& c : cases)
    EXPECT_EQ(c.nLevel, TavGetPasswordStrengthLevelByPercentage(c.nBits)) << c.nBits;
}

TEST(PwdMeter, UserWordsCostNothing) {
  TAV::CTavArray<CStr> words;
  // The capitals are deliberately not those of the tested passwords: case must be ignored both in
  // the user's word and in the password, for non-ASCII letters too.
  words.Add("zORBLAX");
  words.Add("\xc3\x89mile");  // capital E acute
  const struct {
    const char* pszLabel;
    const char* pszPassword;
    double bits;
  } cases[] = {
      {"ASCII word, other case", "Zorblax", 0},
      {"non-ASCII word, other case", "\xc3\xa9MILE", 0},
      {"user word and a repeat", "zorblax99", Log2(20)},
  };
  for (const auto& c : cases) {
    TAV::CTavArray<CPatternMatch> pieces;
    const CWStr sPassword = GfUtf8ToUnicode(c.pszPassword);
    EXPECT_NEAR(c.bits, CalcPasswordStrength(sPassword, &words, pieces), 1e-9)
        << c.pszLabel << " " << Dump(pieces);
    // Stops here when there are no pieces, since the lines below read pieces[0].
    ASSERT_GE(pieces.GetCount(), 1u) << c.pszLabel;
    EXPECT_EQ(CPatternMatch::enDictionary, pieces[0].pattern) << c.pszLabel;
    // A user word counts as rank 1, and log2(1) is 0 bits.
    EXPECT_EQ(1, pieces[0].rank) << c.pszLabel;
  }
  TAV::CTavArray<CPatternMatch> pieces;
  // The same word without the list costs bits again, so the zero above came from the list and the
  // earlier calls left nothing behind in the shared dictionary.
  EXPECT_GT(CalcPasswordStrength(u"Zorblax", nullptr, pieces), 20) << "not without the word";
}

TEST(PwdMeter, OnlyTheFirst100UnitsCount) {
  std::string s;
  // Each block of six starts one character later than the block before: units 0 to 5 are "Qz8#kW",
  // units 6 to 11 "z8#kWQ". Neighbouring blocks therefore differ.
  for (int i = 0; i < 150; ++i) s += "Qz8#kW"[(i * 7 + i / 6) % 6];
  const CWStr sLong = GfUtf8ToUnicode(s.c_str());
  TAV::CTavArray<CPatternMatch> pieces, first;
  const double bits = CalcPasswordStrength(sLong, nullptr, pieces);
  // Cutting the text beforehand must lead to the same computation, so the two values are compared
  // without the wider tolerance.
  EXPECT_DOUBLE_EQ(CalcPasswordStrength(sLong.Left(100), nullptr, first), bits);
  ExpectCover(sLong, pieces, bits);
  EXPECT_EQ(99, pieces[pieces.GetCount() - 1].end);
}

TEST(PwdMeter, CharacterClasses) {
  using namespace TavPwdMeter;
  // Space counts as a symbol and the tilde does not, which leaves 32 of the 33 printable ASCII
  // characters that are neither letters nor digits.
  const std::u16string symbols = u" `!@$%^&*()_+-={}[]:\";',.<>/?\\|#";
  ASSERT_EQ(32u, symbols.size());
  // Going up to 0xFF also shows that accented Latin-1 letters belong to none of these classes.
  for (char16_t ch = 0; ch < 0x100; ++ch) {
    EXPECT_EQ(ch >= u'0' && ch <= u'9', IsDigit(ch)) << int(ch);
    EXPECT_EQ(ch >= u'a' && ch <= u'z', IsLower(ch)) << int(ch);
    EXPECT_EQ(ch >= u'A' && ch <= u'Z', IsHigher(ch)) << int(ch);
    EXPECT_EQ(IsLower(ch) || IsHigher(ch), IsLetter(ch)) << int(ch);
    EXPECT_EQ(symbols.find(ch) != std::u16string::npos, IsSymbol(ch)) << int(ch);
  }
  EXPECT_FALSE(IsSymbol(u'~'));
  EXPECT_TRUE(IsAny(u"ab1", IsDigit));
  EXPECT_FALSE(IsAny(u"abc", IsDigit));
  EXPECT_TRUE(IsAll(u"abc", IsLower));
  EXPECT_FALSE(IsAll(u"abC", IsLower));
  // IsAll holds for an empty text; code that needs at least one unit has to check the length
  // itself.
  EXPECT_TRUE(IsAll(u"", IsLower));
}

// Every word of the five lists is in the dictionary with the smallest rank
// it has in any of them; the lists are lower-case ASCII, each word once,
// and begin with their documented first entries.
TEST(PwdMeter, DictionaryTakesTheBestRank) {
  const struct {
    const char* pszName;
    const char* const* ppszWords;
    int nSize;
    std::vector<std::string> first;
  } lists[] = {
      {"surnames",
       tav_password_meter_dictionary_surnames_ranked,
       tav_password_meter_dictionary_surnames_ranked_size,
       {"smith", "johnson", "williams", "jones"}},
      {"male names",
       tav_password_meter_dictionary_male_names_ranked,
       tav_password_meter_dictionary_male_names_ranked_size,
       {"james", "john", "robert", "michael"}},
      {"female names",
       tav_password_meter_dictionary_female_names_ranked,
       tav_password_meter_dictionary_female_names_ranked_size,
       {"mary", "patricia", "linda", "barbara"}},
      {"English words",
       tav_password_meter_dictionary_english_words_ranked,
       tav_password_meter_dictionary_english_words_ranked_size,
       {"the", "be", "and", "of", "a"}},
      {"passwords",
       tav_password_meter_dictionary_passwords_ranked,
       tav_password_meter_dictionary_passwords_ranked_size,
       {"123456", "12345", "password"}},
  };
  std::map<std::string, int> best;
  int nInSeveral = 0;
  for (const auto& list : lists) {
    SCOPED_TRACE(list.pszName);
    // Guards the loop below, which would read past the end of a list shorter than its expected
    // beginning.
    ASSERT_GE(list.nSize, static_cast<int>(list.first.size()));
    for (size_t i = 0; i < list.first.size(); ++i) EXPECT_EQ(list.first[i], list.ppszWords[i]);
    std::set<std::string> seen;
    for (int j = 0; j < list.nSize; ++j) {
      const std::string w = list.ppszWords[j];
      EXPECT_TRUE(seen.insert(w).second) << w;
      for (char ch : w) EXPECT_TRUE(ch >= ' ' && ch <= '~' && !(ch >= 'A' && ch <= 'Z')) << w;
      auto it = best.find(w);
      if (it == best.end()) {
        // The rank is the index plus one, so the first word of a list has rank 1 and costs
        // nothing.
        best[w] = j + 1;
      } else {
        ++nInSeveral;
        // Keeps the smaller rank: a word at index 7 in one list and index 2 in a later one ends
        // with rank 3.
        if (j + 1 < it->second) it->second = j + 1;
      }
    }
  }
  // Without a word shared by two lists the best-rank rule would not be exercised, and the test
  // would pass without testing it.
  EXPECT_GT(nInSeveral, 0);
  const auto& dict = TavGetPasswordMeterDictionary();
  // Equal counts, together with the lookup of each word below, leave no room for extra entries in
  // the dictionary.
  EXPECT_EQ(best.size(), dict.GetCount());
  for (const auto& [w, nRank] : best) {
    int nGot = 0;
    ASSERT_TRUE(dict.Lookup(CStr(w.c_str()), nGot)) << w;
    ASSERT_EQ(nRank, nGot) << w;
  }
  EXPECT_EQ(&dict, &TavGetPasswordMeterDictionary()) << "built once";
}

}  // namespace
