// Tests of the attributed localized texts and the password string: formats
// kept around arguments, argument order, vanishing percent signs, reported
// digits, and a password never readable from its description.
#include <QFont>

#include "portable/streams/tav-localize.h"
#include "testsupport/assert-capture.h"
#include "ui/qt/tav-qt-string-util.h"
#include "ui/qt/tests/qt-test-support.h"

namespace {

// Name and text alternate. The leading pair sets the first id and each later pair takes the next
// one. The tests use the numbers directly, so a pair put in the middle would shift the ids after
// it; add new ones at the end.
const char* const kTexts[] = {
    "",         "700",                   // ids from 700
    "Str_Attr", "Plain %1 words",        // 700
    "Str_Pct",  "a % b %1",              // 701
    "Str_End",  "end %",                 // 702
    "Str_Two",  "%2 before %1",          // 703
    "Str_Odd",  "x %3 y",                // 704
};

class QtStringUtil : public ::testing::Test {
 protected:
  void SetUp() override {
    zemo::test::TestApp();
    // The count is of single strings, not pairs: 6 pairs make 12.
    CLocalizedString::InitLocalization(kTexts, sizeof kTexts / sizeof kTexts[0]);
  }
};

TavAttributedString Bold(const QString& s) {
  QTextCharFormat format;
  format.setFontWeight(QFont::Bold);
  return TavAttributedString(s, format);
}

}  // namespace

TEST_F(QtStringUtil, OneArgumentKeepsItsFormat) {
  const TavAttributedString result = GetLocalizedAttributedString(700, Bold(QStringLiteral("bold")));
  EXPECT_EQ(result.text, QStringLiteral("Plain bold words"));
  // In "Plain bold words" the argument covers the indexes 6 to 9. Both of its ends and the
  // character right after it are checked, so a format that spreads by one at the end is noticed.
  EXPECT_NE(result.formatAt(0).fontWeight(), QFont::Bold);
  EXPECT_EQ(result.formatAt(6).fontWeight(), QFont::Bold);
  EXPECT_EQ(result.formatAt(9).fontWeight(), QFont::Bold);
  EXPECT_NE(result.formatAt(10).fontWeight(), QFont::Bold);
}

TEST_F(QtStringUtil, PercentSignsWithoutDigitsVanish) {
  // The lone percent sign goes but the spaces on both sides of it stay, hence the two spaces in a
  // row. Text 702 covers a percent sign as the very last character.
  EXPECT_EQ(GetLocalizedAttributedString(701, TavAttributedString(QStringLiteral("X"))).text,
            QStringLiteral("a  b X"));
  EXPECT_EQ(GetLocalizedAttributedString(702, TavAttributedString(QStringLiteral("X"))).text,
            QStringLiteral("end "));
}

TEST_F(QtStringUtil, TwoArgumentsInTheTextsOrder) {
  const TavAttributedString result = GetLocalizedAttributedString(
      703, TavAttributedString(QStringLiteral("one")), Bold(QStringLiteral("two")));
  EXPECT_EQ(result.text, QStringLiteral("two before one"));
  EXPECT_EQ(result.formatAt(0).fontWeight(), QFont::Bold);
  // "one" starts at index 11, after "two before ", and must not take the bold of the other
  // argument.
  EXPECT_NE(result.formatAt(11).fontWeight(), QFont::Bold);
}

TEST_F(QtStringUtil, UnknownDigitsAreReported) {
  // Has to stand before the calls, since both of them raise an assertion that is checked at the
  // end.
  zemo::test::CAssertCapture capture;
  const TavAttributedString two = GetLocalizedAttributedString(
      704, TavAttributedString(QStringLiteral("A")), TavAttributedString(QStringLiteral("B")));
  EXPECT_EQ(two.text, QStringLiteral("x  y"));  // the digit is dropped, nothing put in
  const TavAttributedString one = GetLocalizedAttributedString(704, TavAttributedString(QStringLiteral("A")));
  EXPECT_EQ(one.text, QStringLiteral("x A y"));  // one argument: any digit takes it
  // The order follows the calls: first the one with two arguments, then the one with a single
  // argument, which reports the digit 3 although it still fills the place.
  EXPECT_EQ(capture.Exprs(), (std::vector<std::string>{"paramIdx < 2", "paramIdx < 1"}));
}

TEST_F(QtStringUtil, PasswordStringHidesItsText) {
  const TavPasswordString pw = toPasswordString(TAV::CStringT<char>("abc"));
  EXPECT_EQ(pw.length(), 3);
  EXPECT_EQ(pw.characterAtIndex(1), u'b');
  // The index equal to the length answers 0.
  EXPECT_EQ(pw.characterAtIndex(3), 0);
  EXPECT_TRUE(pw.isEqualToString(QStringLiteral("abc")));
  EXPECT_TRUE(pw.description().startsWith(QStringLiteral("<TavPasswordString: 0x")));
  EXPECT_FALSE(pw.description().contains(QStringLiteral("abc")));
  EXPECT_EQ(pw.debugDescription(), pw.description());
  // Compares addresses, as an equal copy would hold the password in memory a second time.
  EXPECT_TRUE(&toPasswordString(pw) == &pw);  // the very same object
  EXPECT_TRUE(toPasswordString(TAV::CStringT<char16_t>(u"\u00e9t\u00e9")).isEqualToString(
      QString::fromUtf16(u"\u00e9t\u00e9")));
  EXPECT_TRUE(toPasswordString(QStringLiteral("q")).isEqualToString(QStringLiteral("q")));
  EXPECT_TRUE(TavPasswordString().isEmpty());
  // The length given, 3, decides where the text ends, not the terminating zero.
  const char16_t units[] = u"secret";
  EXPECT_TRUE(TavPasswordString(units, 3).isEqualToString(QStringLiteral("sec")));
}
