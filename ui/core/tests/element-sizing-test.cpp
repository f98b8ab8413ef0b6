// Sizing: minimum, preferred and adjusted sizes with insets and limits,
// the bounded adjust cache, and ResetCache climbing only when needed.
#include <gtest/gtest.h>

#include "testsupport/assert-capture.h"
#include "ui/core/tests/test-elements.h"

namespace {

using zemo::test::CAssertCapture;
using zemo::test::CTestElement;
using zemo::test::CTestPane;

// One property assignment for the tables below. Values are integers, so a switch such as
// NoPreferredWidth is given as 1.
struct CProp {
  int nId;
  int nValue;
};

// Builds an element with fixed measurements, applies the properties and initialises it last, so
// that AdjustSize can be called without tripping its IsInitialized() assertion. A null pPreferred
// means the element measures no preferred size of its own.
CRefCountingPtr<CTestElement> MakeElement(TavSize minMeasure, const TavSize* pPreferred,
                                          std::initializer_list<CProp> props) {
  CRefCountingPtr<CTestElement> sp(new CTestElement());
  sp->m_minMeasure = minMeasure;
  if (pPreferred != nullptr) {
    sp->m_bHasPreferred = true;
    sp->m_preferredMeasure = *pPreferred;
  }
  for (const CProp& p : props) sp->SetProperty(p.nId, CTavUIVariant(p.nValue));
  sp->Initialize();
  return sp;
}

// The wanted sizes can be worked out by hand. With EnlargeWidthBy 5 and InsetLeft 1, the minimum
// width is 10 + 1 + 5 + 5 = 21 and the preferred width 150 + 1 + 5 + 5 = 161. With only MinWidth
// set, the height is 30 + 2 + 3 = 35. A scale of 384 multiplies by 384 / 256, so 100 x 10 becomes
// 150 x 15.
TEST(ElementSizingTest, MinAndPreferredSizes) {
  const TavSize pref150(150, 40);
  struct {
    const char* pszLabel;
    TavSize minMeasure;
    // Null, or the address of pref150, which is declared before the table and outlives it.
    const TavSize* pPreferred;
    std::vector<CProp> props;
    TavSize wantMin;
    bool bHasPref;
    TavSize wantPref;
  } const aCases[] = {
      {"both min limits beat the measurement", TavSize(80, 30), nullptr,
       {{MinWidth, 50}, {MinHeight, 20}}, TavSize(50, 20), true, TavSize(50, 20)},
      {"only MinWidth: height from measure and insets", TavSize(80, 30), nullptr,
       {{MinWidth, 50}, {InsetTop, 2}, {PaddingBottom, 3}}, TavSize(50, 35), true,
       TavSize(50, 0)},
      {"PreferredWidth caps preferred and min", TavSize(120, 10), &pref150,
       {{PreferredWidth, 100}}, TavSize(100, 10), true, TavSize(100, 40)},
      {"EnlargeWidthBy counts twice", TavSize(10, 10), &pref150,
       {{EnlargeWidthBy, 5}, {InsetLeft, 1}}, TavSize(21, 10), true, TavSize(161, 40)},
      {"no measured preferred, no style sizes: raised to min limits", TavSize(0, 0), nullptr,
       {{MinWidth, 7}}, TavSize(7, 0), true, TavSize(7, 0)},
      {"NoPreferredWidth takes the min width", TavSize(30, 10), &pref150,
       {{NoPreferredWidth, 1}}, TavSize(30, 10), true, TavSize(30, 40)},
      {"both NoPreferred: no preferred size", TavSize(30, 10), &pref150,
       {{NoPreferredWidth, 1}, {NoPreferredHeight, 1}}, TavSize(30, 10), false, TavSize()},
      {"scale 384 turns MinWidth 100 into 150", TavSize(0, 0), nullptr,
       {{MinWidth, 100}, {MinHeight, 10}, {ScaleFactor, 384}}, TavSize(150, 15), true,
       TavSize(150, 15)},
  };
  for (const auto& c : aCases) {
    // The property list is left empty because the table holds vectors, which do not convert to an
    // initializer_list. The loop below sets the properties on the already initialised element
    // instead.
    auto sp = MakeElement(c.minMeasure, c.pPreferred, {});
    for (const CProp& p : c.props) sp->SetProperty(p.nId, CTavUIVariant(p.nValue));
    EXPECT_TRUE(sp->GetMinSize() == c.wantMin)
        << c.pszLabel << ": " << sp->GetMinSize().Width() << "x" << sp->GetMinSize().Height();
    TavSize pref;
    EXPECT_EQ(sp->GetPreferredSize(pref), c.bHasPref) << c.pszLabel;
    // When no preferred size is expected, only the false result counts and the contents of pref
    // are not compared.
    if (c.bHasPref) {
      EXPECT_TRUE(pref == c.wantPref)
          << c.pszLabel << ": " << pref.Width() << "x" << pref.Height();
    }
  }
}

TEST(ElementSizingTest, AdjustSizeCachesOnlyChanges) {
  // This gives a range from the measured minimum 20x10 up to the preferred 100x50.
  auto sp = MakeElement(TavSize(20, 10), nullptr, {{PreferredWidth, 100}, {PreferredHeight, 50}});
  TavSize inside(40, 20);
  // 40x20 lies within the range, so it is left alone and the result is false.
  EXPECT_FALSE(sp->AdjustSize(inside));
  EXPECT_TRUE(inside == TavSize(40, 20));
  // 5x5 is under the minimum in both directions and is raised to 20x10. Being a change, this
  // answer is cached.
  TavSize below(5, 5);
  EXPECT_TRUE(sp->AdjustSize(below));
  EXPECT_TRUE(below == TavSize(20, 10));
  // Answered from the cache now: a measurement change is not seen until
  // the caches are reset.
  sp->m_minMeasure = TavSize(30, 10);
  TavSize again(5, 5);
  EXPECT_TRUE(sp->AdjustSize(again));
  EXPECT_TRUE(again == TavSize(20, 10));
  // The adjusted size finds itself: true, unchanged.
  TavSize adjusted(20, 10);
  EXPECT_TRUE(sp->AdjustSize(adjusted));
  EXPECT_TRUE(adjusted == TavSize(20, 10));
  // 2 is the size part of the reset. It drops the cached answer, so the next call sees the new
  // minimum width of 30.
  sp->ResetCache(2);
  TavSize fresh(5, 5);
  EXPECT_TRUE(sp->AdjustSize(fresh));
  EXPECT_TRUE(fresh == TavSize(30, 10));
}

// Counts the adjustments it computes.
class CCountingElement : public CTestElement {
 public:
  // The tests compare this before and after a call to tell a computed answer from a cached one.
  int m_nComputed = 0;

 protected:
  // AdjustSize gets here only when its cache has no answer, so counting the calls counts the
  // misses. The result is still that of the base class.
  bool DoAdjustSize(TavSize& size) override {
    m_nComputed++;
    return CTestElement::DoAdjustSize(size);
  }
};

TEST(ElementSizingTest, AdjustCacheStaysBounded) {
  CRefCountingPtr<CCountingElement> sp(new CCountingElement());
  // Far above the proposals below, so each of them is changed by the adjustment and becomes a
  // candidate for the cache, which keeps changes only.
  sp->m_minMeasure = TavSize(1000, 1000);
  sp->SetProperty(NoPreferredWidth, CTavUIVariant(true));
  sp->SetProperty(NoPreferredHeight, CTavUIVariant(true));
  sp->Initialize();
  // The widths 0 to 49 give 50 different proposals, so none can be answered by an earlier one and
  // the count must reach exactly 50.
  for (int i = 0; i < 50; i++) {
    TavSize size(i, 0);
    EXPECT_TRUE(sp->AdjustSize(size));
    EXPECT_TRUE(size == TavSize(1000, 1000));
  }
  EXPECT_EQ(sp->m_nComputed, 50);
  // At most 11 entries survive: asking all 50 proposals again recomputes
  // at least 40 of them.
  const int nBefore = sp->m_nComputed;
  for (int i = 0; i < 50; i++) {
    TavSize size(i, 0);
    sp->AdjustSize(size);
  }
  EXPECT_GE(sp->m_nComputed - nBefore, 40);
  // The latest proposal is answered from the cache.
  TavSize latest(49, 0);
  const int nLatest = sp->m_nComputed;
  EXPECT_TRUE(sp->AdjustSize(latest));
  EXPECT_EQ(sp->m_nComputed, nLatest);
}

TEST(ElementSizingTest, AdjustOnUninitializedElementIsSoftAssertion) {
  CRefCountingPtr<CTestElement> sp(new CTestElement());
  // Gives the adjustment something to do. The width goes from 1 to 10, which shows that the call
  // still finishes its work after the assertion.
  sp->SetProperty(MinWidth, CTavUIVariant(10));
  CAssertCapture capture;
  TavSize size(1, 1);
  EXPECT_TRUE(sp->AdjustSize(size));
  EXPECT_EQ(capture.Exprs(), (std::vector<std::string>{"IsInitialized()"}));
  EXPECT_EQ(size.Width(), 10);
}

TEST(ElementSizingTest, RemoveInsetsFromRectangles) {
  // Only horizontal insets, 10 in total, so the tops, bottoms and heights below must stay as they
  // are.
  auto sp = MakeElement(TavSize(), nullptr, {{InsetLeft, 5}, {InsetRight, 5}});
  struct {
    const char* pszLabel;
    int nLeft, nRight, nWantLeft, nWantRight;
  } const aCases[] = {
      {"wide enough", 0, 20, 5, 15},
      {"collapses to the middle", 10, 14, 12, 12},
      {"negative middle truncates toward zero", -5, -1, -2, -2},
  };
  // In the first row 0..20 shrinks by 5 on both sides to 5..15. In the second, 10..14 is only 4
  // wide and cannot give up 10, so both edges meet at (10 + 14) / 2 = 12.
  for (const auto& c : aCases) {
    TavRect rc(c.nLeft, 0, c.nRight, 10);
    sp->RemoveInsets(rc);
    EXPECT_EQ(rc.Left(), c.nWantLeft) << c.pszLabel;
    EXPECT_EQ(rc.Right(), c.nWantRight) << c.pszLabel;
  }
  // Adding has no limit to watch: 10 - 5 = 5 on the left and 20 + 5 = 25 on the right.
  TavRect rc(10, 10, 20, 20);
  sp->AddInsets(rc);
  EXPECT_TRUE(rc == TavRect(5, 10, 25, 20));
  // 4 - 10 would be negative, so the width stops at 0.
  TavSize size(4, 4);
  sp->RemoveInsets(size);
  EXPECT_TRUE(size == TavSize(0, 4));
}

TEST(ElementSizingTest, InsetFromSizeDelta) {
  auto sp = MakeElement(TavSize(), nullptr, {});
  // The left and top insets get half the delta, truncated toward zero, and the opposite sides get
  // the rest, so each pair adds up to the delta: 7 is 3 + 4, and -3 is -1 + -2.
  sp->SetInsetFromSizeDelta(TavSize(7, -3));
  EXPECT_EQ(sp->GetStyleProp(InsetLeft)->GetInt(), 3);
  EXPECT_EQ(sp->GetStyleProp(InsetRight)->GetInt(), 4);
  EXPECT_EQ(sp->GetStyleProp(InsetTop)->GetInt(), -1);
  EXPECT_EQ(sp->GetStyleProp(InsetBottom)->GetInt(), -2);
}

// A three-level tree laid out once; OnLayoutChanged is counted at the root.
class ResetCacheTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_spRoot = new CTestPane();
    m_spPane = new CTestPane();
    m_spLeaf = new CTestElement();
    m_spRoot->AddElement(m_spPane);
    m_spPane->AddElement(m_spLeaf);
    m_spRoot->InitializeTree();
    LayOut();
    // The layout itself may have raised the counter. The tests count from zero.
    m_spRoot->m_nLayoutChanged = 0;
  }
  void TearDown() override {
    m_spPane->DisconnectChildren();
    m_spRoot->DisconnectChildren();
  }
  // Makes the minimum size, the preferred size and the position valid on each of the three
  // elements, parents first. The sizes are asked for only to fill the caches. Unlike SetUp, this
  // does not clear the root's counter, so the counts in a test add up across calls.
  void LayOut() {
    TavSize size;
    for (ITavUIElement* p : {static_cast<ITavUIElement*>(m_spRoot), static_cast<ITavUIElement*>(m_spPane),
                             static_cast<ITavUIElement*>(m_spLeaf)}) {
      p->GetMinSize();
      p->GetPreferredSize(size);
      p->UpdateLayout(TavRect(0, 0, 50, 50), true);
    }
  }
  CRefCountingPtr<CTestPane> m_spRoot;
  CRefCountingPtr<CTestPane> m_spPane;
  CRefCountingPtr<CTestElement> m_spLeaf;
};

TEST_F(ResetCacheTest, FirstChangeAfterLayoutClimbsOnceThenStops) {
  // The whole tree is valid here, so the report climbs from the leaf through the pane to the root.
  m_spLeaf->ResetCache(2);
  EXPECT_EQ(m_spRoot->m_nLayoutChanged, 1);
  EXPECT_FALSE(m_spPane->IsUptodate());
  m_spLeaf->ResetCache(2);  // sizes change again: the parent is told, and stops there
  EXPECT_EQ(m_spRoot->m_nLayoutChanged, 1);
  m_spLeaf->ResetCache(1);  // position only, already invalid, not laid out since
  EXPECT_EQ(m_spRoot->m_nLayoutChanged, 1);
  LayOut();
  // The new layout made things valid again, so the same position reset that went nowhere before
  // now reaches the root.
  m_spLeaf->ResetCache(1);
  EXPECT_EQ(m_spRoot->m_nLayoutChanged, 2);
}

TEST_F(ResetCacheTest, FlagsForcingAndSuppressingTheReport) {
  // The size bit 2 combined with 0x100, which keeps the reset from the parent: the pane stays up
  // to date.
  m_spLeaf->ResetCache(0x102);  // local only
  EXPECT_EQ(m_spRoot->m_nLayoutChanged, 0);
  EXPECT_TRUE(m_spPane->IsUptodate());
  // The position bit 1 combined with 0x200, which forces the report. The total of 1 also confirms
  // that the reset before it never reached the root.
  m_spLeaf->ResetCache(0x201);  // told although nothing changed
  EXPECT_EQ(m_spRoot->m_nLayoutChanged, 1);
}

TEST_F(ResetCacheTest, PositionOnlyResetWithValidSizesStopsAtTheLeaf) {
  m_spLeaf->ResetCache(1);
  EXPECT_EQ(m_spRoot->m_nLayoutChanged, 1);  // the leaf was laid out: it tells
  // The leaf's sizes are still valid and its position invalid: a second
  // position reset matches what is already invalid and goes nowhere.
  m_spLeaf->ResetCache(1);
  EXPECT_EQ(m_spRoot->m_nLayoutChanged, 1);
}

TEST_F(ResetCacheTest, UpdateAndPlacementSkipping) {
  const int nBefore = m_spLeaf->m_nDoUpdateLayout;
  m_spLeaf->UpdateLayout(TavRect(0, 0, 50, 50), true);  // same place: skipped
  EXPECT_EQ(m_spLeaf->m_nDoUpdateLayout, nBefore);
  m_spLeaf->SetProperty(FontSize, CTavUIVariant(13));  // a font change clears up-to-date
  m_spPane->UpdateLayout(TavRect(0, 0, 50, 50), true);
  // The rectangle has not changed, so the one extra layout comes from the cleared up-to-date state
  // alone.
  m_spLeaf->UpdateLayout(TavRect(0, 0, 50, 50), true);
  EXPECT_EQ(m_spLeaf->m_nDoUpdateLayout, nBefore + 1);
  // Update on a root whose layout is not valid lays it out where it is.
  m_spRoot->ResetCache(3);
  // Read after the reset, so that only the layout done by Update is counted.
  const int nRoot = m_spRoot->m_nDoUpdateLayout;
  m_spRoot->Update(false);
  EXPECT_EQ(m_spRoot->m_nDoUpdateLayout, nRoot + 1);
}

TEST(ElementLayoutDirectionTest, FirstSetResetsLaterSameDirectionDoesNot) {
  CRefCountingPtr<CTestElement> sp(new CTestElement());
  // The element has no parent, so its own counter is read. It must be laid out first, and again
  // before the next call, or a reset could go unnoticed.
  sp->UpdateLayout(TavRect(0, 0, 5, 5), true);
  sp->SetLayoutDirection(ITavUIElement::enLayoutLTR);
  EXPECT_EQ(sp->m_nLayoutChanged, 1);
  sp->UpdateLayout(TavRect(0, 0, 5, 5), true);
  sp->SetLayoutDirection(ITavUIElement::enLayoutDefault);  // still left to right
  EXPECT_EQ(sp->m_nLayoutChanged, 1);
  // The first real change of direction since the last layout, so the count rises to 2.
  sp->SetLayoutDirection(ITavUIElement::enLayoutRTL);
  EXPECT_EQ(sp->m_nLayoutChanged, 2);
  EXPECT_TRUE(sp->GetEffectiveLayoutIsRTL());
}

}  // namespace
