// The property set: the dynamic layer over the static values, iteration,
// names and the text form.
#include <gtest/gtest.h>

#include "testsupport/assert-capture.h"
#include "ui/core/tav-ui-style-props.h"

namespace {

// Keeps one char of each unit, which is enough for the ASCII names and values compared here.
std::string Narrow(const TAV::CStringT<char16_t>& s) {
  std::string out;
  for (int i = 0; i < s.GetLength(); i++) out += static_cast<char>(s[i]);
  return out;
}

// FontSize has 10 as its static value and 12 in the dynamic layer. Look-up and iteration both give
// 12, while the text form shows the two together.
TEST(CTavUIStylePropertySetTest, DynamicLayerWinsAndIsReplacedAsAWhole) {
  CTavUIStylePropertySet set;
  set.SetProperty(FontSize, CTavUIVariant(10));
  CTavUIStylePropertySet dynamic;
  dynamic.SetProperty(FontSize, CTavUIVariant(12));
  set.SetAsDynamicStyle(dynamic);
  EXPECT_EQ(set.GetProperty(FontSize)->GetInt(), 12);
  __POSITION* pos = set.GetStartPosition();
  EXPECT_EQ(set.GetNext(pos)->m_value.GetInt(), 12);
  EXPECT_EQ(Narrow(set.ToString()), "FontSize(24)=int:12 (static - int:10)");
  // The new layer replaces the old one instead of merging with it, so an empty set takes the 12
  // away and the static 10 shows again.
  set.SetAsDynamicStyle(CTavUIStylePropertySet());
  EXPECT_EQ(set.GetProperty(FontSize)->GetInt(), 10);
}

TEST(CTavUIStylePropertySetTest, DynamicValueWithoutStaticValue) {
  CTavUIStylePropertySet set;
  CTavUIStylePropertySet dynamic;
  dynamic.SetProperty(Border, CTavUIVariant(true));
  set.SetAsDynamicStyle(dynamic);
  EXPECT_FALSE(set.IsEmpty());
  EXPECT_EQ(Narrow(set.ToString()), "Border(3)=bool:true (static - undefined)");
  // RemoveProperty keeps the dynamic value in force.
  set.RemoveProperty(Border);
  EXPECT_TRUE(set.GetProperty(Border)->GetBool());
  set.SetAsDynamicStyle(CTavUIStylePropertySet());
  EXPECT_TRUE(set.IsEmpty());
  EXPECT_EQ(set.GetProperty(Border), nullptr);
}

TEST(CTavUIStylePropertySetTest, AddOverwriteCopiesOnlyStaticValues) {
  CTavUIStylePropertySet other;
  other.SetProperty(FontSize, CTavUIVariant(9));
  CTavUIStylePropertySet dynamic;
  dynamic.SetProperty(Border, CTavUIVariant(1));
  dynamic.SetProperty(FontSize, CTavUIVariant(20));
  other.SetAsDynamicStyle(dynamic);  // Border gets a placeholder in other
  CTavUIStylePropertySet set;
  set.SetProperty(FontSize, CTavUIVariant(1));
  // FontSize becomes 9, the static value, not the 20 that other shows. Border exists in other only
  // as a dynamic value, so it is not copied at all.
  set.AddOverwrite(other);
  EXPECT_EQ(set.GetProperty(FontSize)->GetInt(), 9);
  EXPECT_EQ(set.GetProperty(Border), nullptr);
  CTavUIStylePropertySet out;
  out.SetProperty(Visible, CTavUIVariant(true));
  // Clears the target first: Visible is gone afterwards and only Border and FontSize are left. A
  // set that never had a dynamic layer gives an empty result.
  other.GetDynamicStyle(out);
  EXPECT_EQ(out.GetCount(), 2);
  EXPECT_EQ(out.GetProperty(Visible), nullptr);
  CTavUIStylePropertySet never;
  set.GetDynamicStyle(never);
  EXPECT_TRUE(never.IsEmpty());
  // A copy keeps its own dynamic layer.
  CTavUIStylePropertySet copy(other);
  other.SetAsDynamicStyle(CTavUIStylePropertySet());
  // The copy still answers 20 after the source has dropped its layer; if the two shared it, this
  // would fall back to 9.
  EXPECT_EQ(copy.GetProperty(FontSize)->GetInt(), 20);
}

// Every way a value comes into a set finds it again (the set answers
// look-ups of ids it never held without searching), also for ids past the
// named ones, and a reset forgets them.
TEST(CTavUIStylePropertySetTest, EveryWayInIsFoundAgain) {
  const int kIds[] = {Visible, CellRowSpan, 130, 191, 192, 500};
  for (int nId : kIds) {
    SCOPED_TRACE(nId);
    CTavUIStylePropertySet set;
    // Asked before the value exists, so a set that remembered the miss would fail the check after
    // SetProperty.
    EXPECT_EQ(set.GetProperty(nId), nullptr);
    set.SetProperty(nId, CTavUIVariant(7));
    // ASSERT stops the test on null, so the later checks do not read through a missing value.
    ASSERT_NE(set.GetProperty(nId), nullptr);
    CTavUIStylePropertySet copy(set);
    ASSERT_NE(copy.GetProperty(nId), nullptr);
    CTavUIStylePropertySet assigned;
    assigned = set;
    ASSERT_NE(assigned.GetProperty(nId), nullptr);
    CTavUIStylePropertySet overwritten;
    overwritten.AddOverwrite(set);
    ASSERT_NE(overwritten.GetProperty(nId), nullptr);
    CTavUIStylePropertySet layered;
    // Here the value arrives only through the dynamic layer, with no static value beneath it, and
    // must be found all the same.
    layered.SetAsDynamicStyle(set);
    ASSERT_NE(layered.GetProperty(nId), nullptr);
    EXPECT_EQ(layered.GetProperty(nId)->GetInt(), 7);
    CTavUIStylePropertySet out;
    layered.GetDynamicStyle(out);
    ASSERT_NE(out.GetProperty(nId), nullptr);
    // With no dynamic value behind it the id is really gone, unlike Border in the test above.
    // Setting it again must make it findable once more.
    set.RemoveProperty(nId);
    EXPECT_EQ(set.GetProperty(nId), nullptr);
    set.SetProperty(nId, CTavUIVariant(8));
    EXPECT_EQ(set.GetProperty(nId)->GetInt(), 8);
    set.Reset();
    EXPECT_EQ(set.GetProperty(nId), nullptr);
    // Assigning an empty set has to forget the old ids just as Reset() does.
    assigned = CTavUIStylePropertySet();
    EXPECT_EQ(assigned.GetProperty(nId), nullptr);
  }
}

TEST(CTavUIStylePropertySetTest, UndefinedStaticValueIsSoftAssertion) {
  zemo::test::CAssertCapture capture;
  CTavUIStylePropertySet set;
  // The assertion is only a report: the undefined value is stored all the same and can be read
  // back.
  set.SetProperty(Border, CTavUIVariant());
  EXPECT_TRUE(set.GetProperty(Border)->IsUndefined());
  EXPECT_EQ(capture.Exprs(), (std::vector<std::string>{"!prop_pair->m_value.IsUndefined()"}));
}

TEST(TavUITranslatePropIDToStringTest, NamesAndNumbers) {
  EXPECT_EQ(Narrow(TavUITranslatePropIDToString(1)), "Visible(1)");
  EXPECT_EQ(Narrow(TavUITranslatePropIDToString(130)), "HtmlItemAlignVertical(130)");
  for (int nId : {0, 6, 43, 131, 132, -1}) {
    // Ids without a name, below zero included, give an empty string. PropIdToString on a set falls
    // back to the bare number instead, so 43 becomes "43".
    EXPECT_TRUE(TavUITranslatePropIDToString(nId).IsEmpty()) << nId;
  }
  CTavUIStylePropertySet set;
  EXPECT_EQ(Narrow(set.PropIdToString(43)), "43");
  EXPECT_EQ(Narrow(set.PropIdToString(2)), "Enabled(2)");
  int nNamed = 0;
  for (int nId = 0; nId < 200; nId++) nNamed += TavUITranslatePropIDToString(nId).IsEmpty() ? 0 : 1;
  // Counts the named ids from 0 to 199. Adding or dropping a name in that range changes the total,
  // so this number must be changed along with it.
  EXPECT_EQ(nNamed, 118);
}

}  // namespace
