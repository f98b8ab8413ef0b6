// The core's records and collections: selector records, the undo tag's
// element reference, size keys, and rule slots that never got a property.
#include <gtest/gtest.h>

#include "ui/core/tav-ui-style-sheet-fluent.h"
#include "ui/core/tests/test-elements.h"

namespace {

using zemo::test::CTestElement;

// The universal flag depends on the whole string with its control characters: the bare word
// "__ALL__" does not set it. The second argument becomes m_bChild, and a copy keeps both flags.
TEST(StyleSheetRecordsTest, ParentFlags) {
  const CTavUIStyleSheetBase::CParent any(TAV::CStringT<char>("\4h\3__ALL__"), true);
  EXPECT_TRUE(any.m_bUniversal);
  EXPECT_TRUE(any.m_bChild);
  const CTavUIStyleSheetBase::CParent plain(TAV::CStringT<char>("__ALL__"), false);
  EXPECT_FALSE(plain.m_bUniversal);
  const CTavUIStyleSheetBase::CParent copy(any);
  EXPECT_TRUE(copy.m_bUniversal);
  EXPECT_TRUE(copy.m_bChild);
}

TEST(StyleSheetRecordsTest, ChildStyleAssignmentGivesIndependentLists) {
  CTavUIStyleSheetBase::CChildStyle a;
  a.m_parents.AddTail(CTavUIStyleSheetBase::CParent(TAV::CStringT<char>("p"), false));
  a.m_rules.AddTail(3);
  a.m_bHasPseudoClass = true;
  a.m_cPseudoClass = 'h';
  CTavUIStyleSheetBase::CChildStyle b;
  b.m_rules.AddTail(9);
  // Assignment replaces b's own 9 instead of adding to it, and copies the list: the 4 added to a
  // afterwards does not reach b, whose count stays 1.
  b = a;
  a.m_rules.AddTail(4);
  EXPECT_EQ(b.m_rules.GetCount(), 1u);
  EXPECT_EQ(b.m_rules.GetHead(), 3);
  EXPECT_EQ(b.m_parents.GetCount(), 1u);
  EXPECT_EQ(b.m_cPseudoClass, 'h');
}

TEST(UndoTagTest, CopiesHoldTheElementAndCompareByKind) {
  CTestElement* pElement = new CTestElement();
  CRefCountingPtr<CTestElement> spElement(pElement);
  {
    CTavUIUndoTag tag(static_cast<ITavUIElement*>(pElement));
    CTavUIUndoTag copy(tag);
    // AddRef returns the new count, which makes it a probe. Each probe is followed by a Release so
    // that the count is left as it was.
    EXPECT_EQ(pElement->AddRef(), 4);  // ours, two tags, this call
    pElement->Release();
    EXPECT_TRUE(copy == tag);
    spElement->SetUndoTag(copy);
  }
  EXPECT_EQ(pElement->AddRef(), 3);  // ours and the element's own tag (a self-reference)
  pElement->Release();
  // Without this the element's tag would keep the element alive after spElement has let go.
  spElement->SetUndoTag(CTavUIUndoTag());  // drops it
  EXPECT_EQ(pElement->AddRef(), 2);
  pElement->Release();
  EXPECT_TRUE(CTavUIUndoTag(5) == CTavUIUndoTag(5));
  // The integer 5 and the string "5" differ in kind, so they are unequal. Below, two empty tags
  // are unequal as well.
  EXPECT_FALSE(CTavUIUndoTag(5) == CTavUIUndoTag(TAV::CStringT<char16_t>(u"5")));
  EXPECT_TRUE(CTavUIUndoTag(TAV::CStringT<char16_t>(u"k")) == CTavUIUndoTag(TAV::CStringT<char16_t>(u"k")));
  EXPECT_FALSE(CTavUIUndoTag() == CTavUIUndoTag());
}

TEST(SizeKeyTest, HashAndIdentity) {
  using Traits = TAV::CElementTraits<TavSize>;
  // The hash is the exclusive or of the whole-number sides: 3 ^ 5 is 6 in either order, and equal
  // sides give 0. Fractions are cut towards zero, so -1.5 counts as -1, and -1 ^ 0 sets all bits.
  EXPECT_EQ(Traits::Hash(TavSize(3, 5)), 6u);
  EXPECT_EQ(Traits::Hash(TavSize(5, 3)), 6u);
  EXPECT_EQ(Traits::Hash(TavSize(7, 7)), 0u);
  EXPECT_EQ(Traits::Hash(TavSize::FromDoubles(-1.5, 0)), 0xFFFFFFFFu);
  TAV::CTavMap<TavSize, int> map(17, 0.75f, 0.25f, 2.25f, 10);
  map.SetAt(TavSize(3, 5), 1);
  map.SetAt(TavSize(5, 3), 2);
  map.SetAt(TavSize::FromDoubles(10.2, 4), 3);
  map.SetAt(TavSize::FromDoubles(10.7, 4), 4);
  map.SetAt(TavSize(10, 4), 5);
  map.SetAt(TavSize(10, 4), 6);
  // Six writes leave five entries. (3, 5) and (5, 3) share a hash but are separate keys, and so
  // are widths 10, 10.2 and 10.7; only the second (10, 4) overwrites.
  EXPECT_EQ(map.GetCount(), 5u);
  EXPECT_EQ(map.Lookup(TavSize::FromDoubles(10.7, 4))->m_value, 4);
}

TEST(RuleArrayTest, SlotsWithoutPropertiesAreSkippedAndCopied) {
  CTavUIStyleSheet sheet;
  sheet.Class("a")->Prop(Border, 1);
  sheet.Class("b")->Class("c");  // registered, never given a property
  CTavUIStyleSheet copy(sheet);
  CTavUIStyleSheetBase::CSelector path;
  path.AddTail(TAV::CStringT<char>("b"));
  CTavUIStylePropertySet out;
  copy.GetStaticStyle(path, &out);
  EXPECT_TRUE(out.IsEmpty());
  path.AddTail(TAV::CStringT<char>("a"));
  // The path now ends in "a", whose rule has Border. The rule without properties stays in the copy
  // and still counts, hence two rules.
  copy.GetStaticStyle(path, &out);
  EXPECT_EQ(out.GetProperty(Border)->GetInt(), 1);
  EXPECT_EQ(copy.GetRuleCount(), 2);
}

}  // namespace
