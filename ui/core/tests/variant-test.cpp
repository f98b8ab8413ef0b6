// The variant: readings across types, the ordering, identity and hash.
#include <gtest/gtest.h>

#include "ui/core/tav-ui-variant.h"

namespace {

// Keeps only the low byte of each unit, which is enough for the ASCII texts compared here.
std::string Utf8(const TAV::CStringT<char16_t>& s) {
  std::string out;
  for (int i = 0; i < s.GetLength(); i++) out += static_cast<char>(s[i]);
  return out;
}

TEST(CTavUIVariantTest, Readings) {
  // One value with its three expected readings. Text reads as the number it starts with, or 0
  // without one, and as true whenever it is not empty, even for "false" and "0". 0xFFFFFFFF reads
  // as -1, the same 32 bits taken as signed.
  struct {
    const char* pszLabel;
    CTavUIVariant v;
    int nInt;
    bool bBool;
    const char* pszString;
  } const aCases[] = {
      {"text with trailing letters", CTavUIVariant(u"12abc"), 12, true, "12abc"},
      {"letters only", CTavUIVariant(u"abc"), 0, true, "abc"},
      {"empty text", CTavUIVariant(u""), 0, false, ""},
      {"blank and minus", CTavUIVariant(u" -7"), -7, true, " -7"},
      {"text false", CTavUIVariant(u"false"), 0, true, "false"},
      {"text 0", CTavUIVariant(u"0"), 0, true, "0"},
      {"bool true", CTavUIVariant(true), 1, true, "true"},
      {"bool false", CTavUIVariant(false), 0, false, "false"},
      {"int -5", CTavUIVariant(-5), -5, true, "-5"},
      {"int 0", CTavUIVariant(0), 0, false, "0"},
      {"inherited", CTavUIVariant::varInherit, 0, false, ""},
      {"undefined", CTavUIVariant(), 0, false, ""},
      {"unsigned max", CTavUIVariant(0xFFFFFFFFu), -1, true, "-1"},
      {"utf-8 text", CTavUIVariant("5"), 5, true, "5"},
  };
  for (const auto& c : aCases) {
    EXPECT_EQ(c.v.GetInt(), c.nInt) << c.pszLabel;
    EXPECT_EQ(c.v.GetBool(), c.bBool) << c.pszLabel;
    EXPECT_EQ(Utf8(c.v.GetString()), c.pszString) << c.pszLabel;
  }
}

TEST(CTavUIVariantTest, CompareEqualAndIdentical) {
  EXPECT_LT(CTavUIVariant(u"10").Compare(CTavUIVariant(9)), 0);  // texts "10" and "9"
  // Compare gives more than a sign here: true reads as 1, and 3 - 1 is 2.
  EXPECT_EQ(CTavUIVariant(3).Compare(CTavUIVariant(true)), 2);
  EXPECT_EQ(CTavUIVariant().Compare(CTavUIVariant::varInherit), 0);
  // Equality goes by the readings, which are the same for undefined and inherited. IsIdentical
  // also looks at the type.
  EXPECT_TRUE(CTavUIVariant() == CTavUIVariant::varInherit);
  EXPECT_FALSE(CTavUIVariant().IsIdentical(CTavUIVariant::varInherit));
  EXPECT_TRUE(CTavUIVariant().IsIdentical(CTavUIVariant()));
  // An inherited value is not identical even to itself, unlike undefined on the line above.
  EXPECT_FALSE(CTavUIVariant::varInherit.IsIdentical(CTavUIVariant::varInherit));
  EXPECT_TRUE(CTavUIVariant(1) == CTavUIVariant(true));
  EXPECT_FALSE(CTavUIVariant(1).IsIdentical(CTavUIVariant(true)));
  EXPECT_TRUE(CTavUIVariant(5) == CTavUIVariant(u"5"));
  EXPECT_TRUE(CTavUIVariant(0) == CTavUIVariant());
  EXPECT_TRUE(CTavUIVariant(true) == true);
}

TEST(CTavUIVariantTest, HashAndToString) {
  EXPECT_EQ(CTavUIVariant(7).Hash(), 7u);
  EXPECT_EQ(CTavUIVariant(true).Hash(), 1u);
  EXPECT_EQ(CTavUIVariant().Hash(), 0u);
  // Undefined and inherited compare equal, so they must share a hash for lookups by equality to
  // work.
  EXPECT_EQ(CTavUIVariant::varInherit.Hash(), 0u);
  EXPECT_EQ(Utf8(CTavUIVariant(5).ToString()), "int:5");
  EXPECT_EQ(Utf8(CTavUIVariant(false).ToString()), "bool:false");
  EXPECT_EQ(Utf8(CTavUIVariant(u"abc").ToString()), "string:abc");
  EXPECT_EQ(Utf8(CTavUIVariant().ToString()), "undefined");
  EXPECT_EQ(Utf8(CTavUIVariant::varInherit.ToString()), "inherited");
}

TEST(CTavUIVariantTest, AssignmentTakesTheSourceReading) {
  CTavUIVariant v(u"abc");
  // The type changes along with the value: the old text must not survive in GetString, which now
  // gives "7".
  v = CTavUIVariant(7);
  EXPECT_TRUE(v.IsInt());
  EXPECT_EQ(Utf8(v.GetString()), "7");
  CTavUIVariant copy(v);
  EXPECT_TRUE(copy.IsIdentical(CTavUIVariant(7)));
}

}  // namespace
