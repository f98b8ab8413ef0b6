// Display set tests: the built-in self-check, lazy expansion of a large
// store (only the rows shown are asked about), collapse, removal and
// insertion with the focus, anchor and hover rows, and the item
// references the rows hold.
#include <gtest/gtest.h>

#include <set>

#include "testsupport/assert-capture.h"
#include "ui/views/tav-tree-mvc-base.h"
#include "ui/views/tests/views-test-support.h"

using zemo::test::AddItem;
using zemo::test::CAssertCapture;
using zemo::test::NewStore;
using Iter = CTavUITreeMVCIter;
using DisplaySet = CTavUITreeMVCBase::DisplaySet;
using DisplaySetItem = CTavUITreeMVCBase::DisplaySetItem;
constexpr unsigned long kNil = CTavUITreeMVCBase::kNil;

namespace {

// A store that notes every item it is asked about.
class CAskedStore : public CTavUITreeMVCStore {
 public:
  unsigned long GetChildCount(const Iter& item) const override {
    asked.insert(item.m_nId);
    return CTavUITreeMVCStore::GetChildCount(item);
  }
  TAV::CStringT<char> GetValue(const Iter& item, uint16_t nColumn) const override {
    asked.insert(item.m_nId);
    return CTavUITreeMVCStore::GetValue(item, nColumn);
  }
  bool GetIterator(const Iter& parent, Iter& child) override {
    asked.insert(parent.m_nId);
    return CTavUITreeMVCStore::GetIterator(parent, child);
  }
  mutable std::set<uint64_t> asked;
};

// The view base with the event handling the later layers add left out.
class CTestView : public zemo::test::CHostView {
 public:
  void HandleModelEvent(CTavUITreeMVCModel::ModelEvent, const Iter&, unsigned long,
                        const Iter*) override {}
};

// `n` rows of height 10 for the items, in order, at the top level.
void AddRows(DisplaySet& set, CTavUITreeMVCModel* pModel, unsigned long nAt,
             const std::vector<Iter>& items) {
  CTavUITreeMVCBase::DisplaySetItems block;
  int nTop = set.items[nAt].top;
  for (const Iter& item : items) {
    DisplaySetItem row;
    row.top = nTop;
    nTop += 10;
    row.iter = item;
    block.Add(row);
  }
  set.Insert(pModel, nAt, static_cast<int>(items.size()) * 10, block);
}

std::vector<uint64_t> RowIds(const DisplaySet& set) {
  std::vector<uint64_t> ids;
  for (unsigned long i = 0; i < set.GetRowCount(); i++) ids.push_back(set.items[i].iter.m_nId);
  return ids;
}

}  // namespace

TEST(DisplaySet, SelfTest) { EXPECT_TRUE(DisplaySet::SelfTest()); }

// 100,000 items in 1,000 branches of 99 children: loading the top level
// and one branch asks the store about the shown rows alone, and each shown
// row holds one reference.
TEST(DisplaySet, LazyExpansionOfALargeStore) {
  CRefCountingPtr<CAskedStore> spStore(new CAskedStore);
  spStore->SetColumnCount(1);
  std::vector<Iter> branches;
  for (int b = 0; b < 1000; b++) {
    Iter branch;
    ASSERT_TRUE(spStore->Insert(Iter(), b, branch));
    branches.push_back(branch);
    for (int c = 0; c < 99; c++) {
      Iter child;
      spStore->Insert(branch, c, child);
    }
  }
  ASSERT_EQ(spStore->GetItemCount(), 100000u);
  spStore->asked.clear();
  CTestView view;
  view.SetModel(spStore);
  const int nTop = view.DisplaySetExpand(kNil);
  DisplaySet* pSet = view.GetDisplaySet();
  EXPECT_EQ(pSet->GetRowCount(), 1000u);
  EXPECT_EQ(nTop, 1000 * 16);  // rows as high as the expander
  EXPECT_EQ(pSet->GetTotalHeight(), nTop);
  std::set<uint64_t> expected = {0};
  for (const Iter& b : branches) expected.insert(b.m_nId);
  EXPECT_EQ(spStore->asked, expected);

  spStore->asked.clear();
  const unsigned long nRow = pSet->FindByIter(branches[500]);
  ASSERT_EQ(nRow, 500u);
  EXPECT_EQ(view.DisplaySetExpand(nRow), 99 * 16);
  EXPECT_EQ(pSet->GetRowCount(), 1099u);
  EXPECT_TRUE(pSet->items[500].IsExpanded());
  EXPECT_EQ(pSet->items[501].indent, 2 * view.GetLevelStep());
  std::set<uint64_t> branchAndChildren = {branches[500].m_nId};
  for (unsigned long i = 501; i < 600; i++) branchAndChildren.insert(pSet->items[i].iter.m_nId);
  EXPECT_EQ(spStore->asked, branchAndChildren);
  EXPECT_EQ(pSet->FindByIter(branches[501]), 600u);
  EXPECT_EQ(pSet->items[600].top, 600 * 16);
  for (unsigned long i : {0ul, 500ul, 501ul, 1098ul}) {
    EXPECT_EQ(spStore->GetItemRefCount(pSet->items[i].iter), 1u) << i;
  }
  // Expanding again, or a row without children, adds nothing.
  EXPECT_EQ(view.DisplaySetExpand(nRow), 0);
  EXPECT_EQ(view.DisplaySetExpand(501), 0);
  EXPECT_FALSE(pSet->items[501].IsExpanded());
  // Detaching drops every reference.
  view.SetModel(nullptr);
  EXPECT_EQ(spStore->GetItemRefCount(branches[500]), 0u);
  EXPECT_EQ(spStore->GetListenerCount(), 0u);
}

TEST(DisplaySet, CollapseMovesOrDropsIndexes) {
  struct Case {
    const char* name;
    unsigned long nFocus;  // rows: 0 a, 1 a1, 2 a2, 3 b
    unsigned long nFocusAfter;
  } cases[] = {{"focus above", 0, 0},
               {"focus inside", 2, kNil},
               {"focus below", 3, 1},
               {"none", kNil, kNil}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto spStore = NewStore();
    Iter a = AddItem(spStore, Iter(), "a");
    AddItem(spStore, a, "a1");
    AddItem(spStore, a, "a2");
    AddItem(spStore, Iter(), "b");
    CTestView view;
    view.SetModel(spStore);
    view.DisplaySetExpand(kNil);
    view.DisplaySetExpand(0);
    DisplaySet* pSet = view.GetDisplaySet();
    ASSERT_EQ(pSet->GetRowCount(), 4u);
    pSet->focusIndex = c.nFocus;
    pSet->trackIndex = c.nFocus;
    pSet->selection.SetAt(pSet->items[1].iter, true);
    EXPECT_EQ(pSet->Collapse(spStore, 0), 0);
    EXPECT_EQ(pSet->GetRowCount(), 2u);
    EXPECT_EQ(pSet->focusIndex, c.nFocusAfter);
    EXPECT_EQ(pSet->trackIndex, c.nFocusAfter);
    EXPECT_FALSE(pSet->items[0].IsExpanded());
    EXPECT_EQ(pSet->items[1].top, 16);
    EXPECT_EQ(pSet->FindByIter(pSet->items[1].iter), 1u);
    EXPECT_EQ(pSet->selection.GetCount(), 1u);  // selected rows that went stay selected
    Iter a1;
    spStore->GetIterator(a, a1);
    EXPECT_EQ(spStore->GetItemRefCount(a1), 0u);
    CAssertCapture capture;
    EXPECT_EQ(pSet->Collapse(spStore, 0), 0);  // not expanded
    EXPECT_EQ(pSet->Collapse(spStore, 7), 0);  // no row
    EXPECT_EQ(capture.Reports().size(), 2u);
  }
}

TEST(DisplaySet, RemoveItemMovesFocusAnchorAndHover) {
  struct Case {
    const char* name;
    unsigned long nRemove;
    bool bMoveFocus;
    unsigned long nFocus, nAnchor, nTrack;
    unsigned long nFocusAfter, nAnchorAfter, nTrackAfter;
    size_t nSelectedAfter;  // row 3 (the last) starts selected
  } cases[] = {
      {"focused, moving", 2, true, 2, 2, 2, 1, 1, kNil, 2},
      {"focused, not moving", 2, false, 2, 1, kNil, kNil, 1, kNil, 1},
      {"first focused, moving", 0, true, 0, 3, 0, 0, 2, kNil, 1},
      {"before the indexes", 0, true, 3, 3, 3, 2, 2, 2, 1},
      {"after the indexes", 3, true, 1, 1, 1, 1, 1, 1, 0},
      {"anchor removed, no focus", 1, true, kNil, 1, kNil, kNil, kNil, kNil, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto spStore = NewStore();
    std::vector<Iter> items;
    for (const char* psz : {"a", "b", "c", "d"}) items.push_back(AddItem(spStore, Iter(), psz));
    DisplaySet set;
    AddRows(set, spStore, 0, items);
    set.selection.SetAt(items[3], true);
    set.focusIndex = c.nFocus;
    set.anchorIndex = c.nAnchor;
    set.trackIndex = c.nTrack;
    set.pressedIndex = 0;
    set.RemoveItem(c.nRemove, c.bMoveFocus, spStore);
    EXPECT_EQ(set.GetRowCount(), 3u);
    EXPECT_EQ(set.GetTotalHeight(), 30);
    EXPECT_EQ(set.focusIndex, c.nFocusAfter);
    EXPECT_EQ(set.anchorIndex, c.nAnchorAfter);
    EXPECT_EQ(set.trackIndex, c.nTrackAfter);
    EXPECT_EQ(set.pressedIndex, kNil);
    EXPECT_EQ(set.selection.GetCount(), c.nSelectedAfter);
    EXPECT_EQ(spStore->GetItemRefCount(items[c.nRemove]), 0u);
    for (unsigned long i = 0; i < 3; i++) {
      EXPECT_EQ(set.FindByIter(set.items[i].iter), i);
      EXPECT_EQ(set.items[i].top, static_cast<int>(i) * 10);
    }
    set.UnrefModel(spStore);
  }
}

TEST(DisplaySet, InsertShiftsIndexesAtOrAfterTheBlock) {
  struct Case {
    unsigned long nAt;
    unsigned long nFocusAfter;  // the focus starts at row 1
  } cases[] = {{0, 3}, {1, 3}, {2, 1}, {3, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.nAt);
    auto spStore = NewStore();
    std::vector<Iter> first, more;
    for (int i = 0; i < 3; i++) first.push_back(AddItem(spStore, Iter(), "x"));
    for (int i = 0; i < 2; i++) more.push_back(AddItem(spStore, Iter(), "y"));
    DisplaySet set;
    AddRows(set, spStore, 0, first);
    set.focusIndex = set.anchorIndex = set.trackIndex = 1;
    AddRows(set, spStore, c.nAt, more);
    EXPECT_EQ(set.focusIndex, c.nFocusAfter);
    EXPECT_EQ(set.anchorIndex, c.nFocusAfter);
    EXPECT_EQ(set.trackIndex, c.nFocusAfter);
    EXPECT_EQ(set.GetTotalHeight(), 50);
    EXPECT_EQ(set.FindByIter(first[1]), c.nFocusAfter);
    for (unsigned long i = 0; i < 5; i++) EXPECT_EQ(set.items[i].top, static_cast<int>(i) * 10);
    set.UnrefModel(spStore);
  }
  CAssertCapture capture;
  DisplaySet set;
  set.Insert(nullptr, 0, 10, CTavUITreeMVCBase::DisplaySetItems());
  AddRows(set, nullptr, 0, {Iter(nullptr, 1)});
  CTavUITreeMVCBase::DisplaySetItems block;
  block.Add(DisplaySetItem());
  set.Insert(nullptr, 5, 10, block);  // past the end
  EXPECT_EQ(capture.Reports().size(), 2u);
  EXPECT_EQ(set.GetRowCount(), 1u);
}

// A stale child count never walks past the rows.
TEST(DisplaySet, EnumItemsStopsAtTheRows) {
  DisplaySet set;
  AddRows(set, nullptr, 0, {Iter(nullptr, 1), Iter(nullptr, 2)});
  set.items[0].flags = DisplaySetItem::kExpanded | DisplaySetItem::kHasChildren;
  set.items[0].childCount = 50;
  unsigned long nIndex = 0;
  set.EnumItems(nIndex);
  EXPECT_EQ(nIndex, 2u);
  set.items[1].flags = DisplaySetItem::kExpanded;
  set.items[1].childCount = 3;
  nIndex = 0;
  set.EnumItems(nIndex);
  EXPECT_EQ(nIndex, 2u);
}

// Removing a row of an expanded item leaves its descendants' rows, shifted,
// until their own removals arrive; a copy holds references of its own.
TEST(DisplaySet, RemoveKeepsDescendantsAndCopyRefs) {
  auto spStore = NewStore();
  Iter a = AddItem(spStore, Iter(), "a");
  Iter a1 = AddItem(spStore, a, "a1");
  Iter b = AddItem(spStore, Iter(), "b");
  CTestView view;
  view.SetModel(spStore);
  view.DisplaySetExpand(kNil);
  view.DisplaySetExpand(0);
  DisplaySet* pSet = view.GetDisplaySet();
  ASSERT_EQ(RowIds(*pSet), (std::vector<uint64_t>{a.m_nId, a1.m_nId, b.m_nId}));
  EXPECT_EQ(pSet->items[0].flags, DisplaySetItem::kHasChildren | DisplaySetItem::kExpanded);
  DisplaySet copy;
  copy.Copy(*pSet, spStore);
  EXPECT_EQ(spStore->GetItemRefCount(a1), 2u);
  EXPECT_FALSE(copy.rootExpanded);
  EXPECT_EQ(copy.FindByIter(b), 2u);
  pSet->RemoveItem(0, true, spStore);
  EXPECT_EQ(RowIds(*pSet), (std::vector<uint64_t>{a1.m_nId, b.m_nId}));
  EXPECT_EQ(pSet->FindByIter(b), 1u);
  copy.UnrefModel(spStore);
  EXPECT_EQ(spStore->GetItemRefCount(a1), 1u);
}

// A model that reports more children than it then yields: the rows it did
// yield are shown, and the row's subtree is what was loaded.
TEST(DisplaySet, ModelYieldingFewerChildrenThanItReports) {
  class COverCountingStore : public CTavUITreeMVCStore {
   public:
    unsigned long GetChildCount(const Iter& item) const override {
      const unsigned long n = CTavUITreeMVCStore::GetChildCount(item);
      return n > 0 ? n + 2 : 0;
    }
  };
  CRefCountingPtr<COverCountingStore> spStore(new COverCountingStore);
  spStore->SetColumnCount(1);
  Iter a = AddItem(spStore, Iter(), "a");
  AddItem(spStore, a, "a1");
  Iter b = AddItem(spStore, Iter(), "b");
  CTestView view;
  view.SetModel(spStore);
  CAssertCapture capture;
  view.DisplaySetExpand(kNil);
  view.DisplaySetExpand(0);
  EXPECT_EQ(capture.Reports().size(), 2u);
  DisplaySet* pSet = view.GetDisplaySet();
  ASSERT_EQ(pSet->GetRowCount(), 3u);
  EXPECT_EQ(pSet->FindByIter(b), 2u);
  unsigned long nIndex = 0;
  pSet->EnumItems(nIndex);
  EXPECT_EQ(nIndex, 2u);  // past a's one loaded child, to b
  EXPECT_EQ(pSet->Collapse(spStore, 0), 0);
  EXPECT_EQ(pSet->GetRowCount(), 2u);
  EXPECT_EQ(pSet->FindByIter(b), 1u);
}
