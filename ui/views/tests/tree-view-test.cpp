// Tree view base tests: binding to a model, the model's events arriving
// through its listeners (rows, flags, focus and selection as items come
// and go), sorted and unsorted placement of new rows, sorting by column
// kinds with stable ties, the search view over collapsed branches, and the
// focus, selection and scrolling rules.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "testsupport/assert-capture.h"
#include "ui/views/tav-tree-mvc-base.h"
#include "ui/qt/tests/qt-test-app.h"
#include "ui/views/tests/views-test-support.h"

using zemo::test::AddItem;
using zemo::test::CAssertCapture;
using zemo::test::CHostView;
using zemo::test::NewStore;
using Iter = CTavUITreeMVCIter;
using DisplaySet = CTavUITreeMVCBase::DisplaySet;
using DisplaySetItem = CTavUITreeMVCBase::DisplaySetItem;
constexpr unsigned long kNil = CTavUITreeMVCBase::kNil;

namespace {

// Column 0: a name; column 1: a decimal number; column 2: a size with a
// unit ("3 KB"). Ids 10, 11, 12.
int CompareItems(CTavUITreeMVCModel* pModel, int nColumnId, const Iter& a, const Iter& b) {
  const TAV::CStringT<char> va = pModel->GetValue(a, static_cast<uint16_t>(nColumnId - 10));
  const TAV::CStringT<char> vb = pModel->GetValue(b, static_cast<uint16_t>(nColumnId - 10));
  if (nColumnId == 10) return strcasecmp(va, vb);
  auto number = [nColumnId](const char* psz) {
    double d = strtod(psz, nullptr);
    if (nColumnId == 12 && strstr(psz, "KB") != nullptr) d *= 1024;
    if (nColumnId == 12 && strstr(psz, "MB") != nullptr) d *= 1024 * 1024;
    return d;
  };
  const double da = number(va), db = number(vb);
  return da < db ? -1 : (da > db ? 1 : 0);
}

Iter Add(CTavUITreeMVCStore* pStore, const Iter& parent, std::vector<const char*> values,
         unsigned long nIndex = ULONG_MAX) {
  CTavUITreeMVCRow row(values.size(), values.size());
  for (size_t i = 0; i < values.size(); i++) row[i] = values[i];
  Iter item;
  pStore->InsertWithValues(parent, row, nIndex, item);
  return item;
}

// The rows as "value/indent" in display order.
std::vector<std::string> Rows(CTavUITreeMVCBase& view, uint16_t nColumn = 0) {
  std::vector<std::string> rows;
  DisplaySet* pSet = view.GetDisplaySet();
  for (unsigned long i = 0; i < pSet->GetRowCount(); i++) {
    rows.push_back(std::string(
        static_cast<const char*>(view.GetModel()->GetValue(pSet->items[i].iter, nColumn))));
  }
  return rows;
}

// Rows keep their invariants: tops the running sum of 16-pixel rows, the
// index map exact, each row one reference.
void ExpectConsistent(CTavUITreeMVCBase& view) {
  DisplaySet* pSet = view.GetDisplaySet();
  for (unsigned long i = 0; i <= pSet->GetRowCount(); i++) {
    EXPECT_EQ(pSet->items[i].top, static_cast<int>(i) * 16) << "row " << i;
    if (i < pSet->GetRowCount()) {
      EXPECT_EQ(pSet->FindByIter(pSet->items[i].iter), i);
    }
  }
  EXPECT_EQ(pSet->indexByIter.GetCount(), pSet->GetRowCount());
}

class CView : public CHostView {
 public:
  CView() {
    zemo::test::TestApp();
    client = TavRect(0, 0, 200, 160);
    CRefCountingPtr<CTavUITreeMVCColumn> spName(new CTavUITreeMVCColumn);
    spName->ID(10)->ModelIndex(0);
    CRefCountingPtr<CTavUITreeMVCColumn> spNumber(new CTavUITreeMVCColumn);
    spNumber->ID(11)->ModelIndex(1);
    m_columns.Add(spName);
    m_columns.Add(spNumber);
  }
  TAV::CStringT<char16_t> BorderColor() const { return m_sBorderColor; }
  CTavUITreeMVCRenderer* NoResults() const { return m_spNoSearchResults; }
  const Iter& PendingFocus() const { return m_pendingFocusItem; }
};

}  // namespace

TEST(TreeView, ConstructionAndBinding) {
  CView view;
  EXPECT_EQ(view.GetSortColumnID(), -1);
  EXPECT_EQ(view.GetDisplaySet()->GetRowCount(), 0u);
  EXPECT_TRUE(view.BorderColor() == TAV::CStringT<char16_t>(u"tree_mvc_delimiter_color"));
  ASSERT_NE(view.NoResults(), nullptr);
  EXPECT_EQ(view.GetDelimiterRenderer() != nullptr, true);

  auto spStore = NewStore(2);
  const Iter b = Add(spStore, Iter(), {"b", "2"});
  Add(spStore, Iter(), {"a", "1"});
  view.SetModel(spStore);  // a client rectangle: the top level loads at once
  EXPECT_EQ(Rows(view), (std::vector<std::string>{"b", "a"}));
  EXPECT_EQ(view.GetLevelStep(), 16);
  view.SetModel(nullptr);
  EXPECT_EQ(view.GetDisplaySet()->GetRowCount(), 0u);
  EXPECT_EQ(spStore->GetItemRefCount(b), 0u);
  Add(spStore, Iter(), {"c", "3"});  // no longer heard
  EXPECT_EQ(view.GetDisplaySet()->GetRowCount(), 0u);

  CView unshown;
  unshown.client = TavRect();
  unshown.SetModel(spStore);
  Add(spStore, Iter(), {"d", "4"});  // before the top level: rows untouched
  EXPECT_FALSE(unshown.GetDisplaySet()->rootExpanded);
  EXPECT_EQ(unshown.GetDisplaySet()->GetRowCount(), 0u);
  unshown.DisplaySetExpand(kNil);
  EXPECT_EQ(Rows(unshown), (std::vector<std::string>{"b", "a", "c", "d"}));
}

// An insertion by where its parent stands.
TEST(TreeView, InsertionByParentState) {
  struct Case {
    const char* name;
    bool bExpandParent;
    bool bParentShown;
    std::vector<std::string> rows;
    bool bParentHasChildren;
  };
  const Case cases[] = {
      {"collapsed shown parent: an expander, no row", false, true, {"p", "q"}, true},
      {"expanded parent: a row after its siblings", true, true, {"p", "p1", "new", "q"}, true},
      {"parent not shown: nothing", false, false, {"p", "q"}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto spStore = NewStore(2);
    const Iter p = Add(spStore, Iter(), {"p", "1"});
    Add(spStore, Iter(), {"q", "2"});
    CView view;
    view.SetModel(spStore);
    Iter parent = p;
    if (c.bExpandParent) {
      Add(spStore, p, {"p1", "0"});
      EXPECT_TRUE(view.ExpandItem(p));
    }
    if (!c.bParentShown) {
      parent = Add(spStore, p, {"hidden", "0"});  // not shown: p is collapsed
    }
    view.calls.clear();
    Add(spStore, parent, {"new", "5"});
    EXPECT_EQ(Rows(view), c.rows);
    ExpectConsistent(view);
    const unsigned long nParentRow = view.GetDisplaySet()->FindByIter(p);
    EXPECT_EQ(view.GetDisplaySet()->items[nParentRow].HasChildren(), c.bParentHasChildren);
  }
}

// The first child of a row without children redraws that row first.
TEST(TreeView, FirstChildRedrawsItsParentRow) {
  auto spStore = NewStore(2);
  Add(spStore, Iter(), {"p", "1"});
  const Iter q = Add(spStore, Iter(), {"q", "2"});
  CView view;
  view.SetModel(spStore);
  view.calls.clear();
  Add(spStore, q, {"q1", "0"});
  EXPECT_EQ(view.calls, (std::vector<std::string>{"redraw 16"}));
  EXPECT_TRUE(view.GetDisplaySet()->items[1].HasChildren());
}

// Sorted placement: ties go after their equals, descending reverses,
// a negative column id keeps the model position.
TEST(TreeView, SortedInsertionPlacement) {
  struct Case {
    int nColumn;
    CTavUITreeMVCBase::EnSortOrder order;
    const char* newName;
    const char* newNumber;
    std::vector<std::string> rows;
  };
  const Case cases[] = {
      {10, CTavUITreeMVCBase::kSortAscending, "b", "9", {"a", "b", "b", "c"}},
      {10, CTavUITreeMVCBase::kSortAscending, "0", "9", {"0", "a", "b", "c"}},
      {10, CTavUITreeMVCBase::kSortAscending, "z", "9", {"a", "b", "c", "z"}},
      {10, CTavUITreeMVCBase::kSortDescending, "bb", "9", {"c", "bb", "b", "a"}},
      {11, CTavUITreeMVCBase::kSortAscending, "new", "2", {"c", "b", "new", "a"}},
      {-1, CTavUITreeMVCBase::kSortAscending, "new", "0", {"b", "new", "c", "a"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.newName) + " by column " + std::to_string(c.nColumn));
    auto spStore = NewStore(2);
    Add(spStore, Iter(), {"b", "2"});
    Add(spStore, Iter(), {"c", "1"});
    Add(spStore, Iter(), {"a", "3"});
    CView view;
    view.SetItemCompareFunc(&CompareItems);
    view.SetSortOrder(c.order);
    view.SetSortColumnID(c.nColumn);
    view.SetModel(spStore);
    Add(spStore, Iter(), {c.newName, c.newNumber}, c.nColumn < 0 ? 1 : ULONG_MAX);
    EXPECT_EQ(Rows(view), c.rows);
    ExpectConsistent(view);
  }
}

// A new child among expanded siblings (not consecutive rows) goes after
// the subtree of the sibling before it.
TEST(TreeView, SortedInsertionAmongExpandedSiblings) {
  auto spStore = NewStore(2);
  const Iter p = Add(spStore, Iter(), {"p", "0"});
  const Iter a = Add(spStore, p, {"a", "0"});
  Add(spStore, a, {"a1", "0"});
  Add(spStore, p, {"c", "0"});
  CView view;
  view.SetItemCompareFunc(&CompareItems);
  view.SetSortColumnID(10);
  view.SetModel(spStore);
  view.ExpandItem(p);
  view.ExpandItem(a);
  Add(spStore, p, {"b", "0"});
  Add(spStore, p, {"d", "0"});
  EXPECT_EQ(Rows(view), (std::vector<std::string>{"p", "a", "a1", "b", "c", "d"}));
  ExpectConsistent(view);
}

// Removal: the last child clears its parent's flags; a selected item
// notifies once, after the redraw; a focused one moves the focus up.
TEST(TreeView, RemovalFlagsFocusAndSelection) {
  auto spStore = NewStore(2);
  const Iter p = Add(spStore, Iter(), {"p", "0"});
  const Iter c = Add(spStore, p, {"c", "0"});
  const Iter q = Add(spStore, Iter(), {"q", "0"});
  CView view;
  view.SetModel(spStore);
  view.ExpandItem(p);
  view.SetFocusedItem(c);
  view.calls.clear();
  spStore->Remove(c);
  EXPECT_EQ(Rows(view), (std::vector<std::string>{"p", "q"}));
  const DisplaySetItem& row = view.GetDisplaySet()->items[0];
  EXPECT_FALSE(row.HasChildren());
  EXPECT_EQ(row.flags & DisplaySetItem::kHasExpandedChild, 0);
  ASSERT_FALSE(view.calls.empty());
  EXPECT_EQ(view.calls.back(), "selection");
  EXPECT_EQ(std::count(view.calls.begin(), view.calls.end(), "selection"), 1);
  Iter focused;
  ASSERT_TRUE(view.GetFocusedItem(focused));
  EXPECT_EQ(focused, p);
  view.calls.clear();
  spStore->Remove(q);  // not selected: no notification
  EXPECT_EQ(std::count(view.calls.begin(), view.calls.end(), "selection"), 0);
  ExpectConsistent(view);
}

// Children removed from an expanded item: its rows go, it stays expanded,
// and children inserted later show at once.
TEST(TreeView, ChildrenRemovedKeepsTheItemExpanded) {
  auto spStore = NewStore(2);
  const Iter p = Add(spStore, Iter(), {"p", "0"});
  Add(spStore, p, {"c1", "0"});
  Add(spStore, p, {"c2", "0"});
  CView view;
  view.SetModel(spStore);
  view.ExpandItem(p);
  spStore->RemoveChildren(p);
  EXPECT_EQ(Rows(view), (std::vector<std::string>{"p"}));
  EXPECT_TRUE(view.GetDisplaySet()->items[0].IsExpanded());
  Add(spStore, p, {"c3", "0"});
  EXPECT_EQ(Rows(view), (std::vector<std::string>{"p", "c3"}));
  ExpectConsistent(view);
}

// Items made by a worker arrive on the GUI thread in batches and reach the
// view through the store's listeners; the focus and the selection follow
// their items, whatever comes and goes around them.
TEST(TreeView, FocusAndSelectionFollowItemsUnderInsertAndRemove) {
  auto spStore = NewStore(2);
  CView view;
  view.SetMultiSelect(true);
  view.SetModel(spStore);
  std::vector<std::string> names;
  std::thread worker([&names] {
    for (int i = 0; i < 40; i++) names.push_back("n" + std::to_string(i));
  });
  worker.join();
  std::vector<Iter> items;
  for (const std::string& s : names) items.push_back(Add(spStore, Iter(), {s.c_str(), "0"}));
  view.SetFocusedItem(items[20]);
  view.AddToSelection(items[25]);
  // Remove rows before, between and after; insert at the front and middle.
  for (int i : {0, 5, 22, 39}) spStore->Remove(items[i]);
  Add(spStore, Iter(), {"front", "0"}, 0);
  Add(spStore, Iter(), {"mid", "0"}, 20);
  Iter focused;
  ASSERT_TRUE(view.GetFocusedItem(focused));
  EXPECT_EQ(focused, items[20]);
  TAV::CTavList<Iter> selected;
  ASSERT_TRUE(view.GetSelectedItems(selected));
  ASSERT_EQ(selected.GetCount(), 2u);
  EXPECT_EQ(selected.GetHead(), items[20]);
  EXPECT_EQ(selected.GetTail(), items[25]);
  spStore->Remove(items[25]);
  EXPECT_EQ(view.GetSelectedItemCount(), 1u);
  ExpectConsistent(view);
}

// Sorting by each column kind, ties in model order in both directions,
// the focus kept on its item, collapsed children sorted when expanded.
TEST(TreeView, SortByColumnKindsWithStableTies) {
  struct Case {
    int nColumn;
    CTavUITreeMVCBase::EnSortOrder order;
    std::vector<std::string> rows;
  };
  // Model order: e#1, d, e#2, c, b; e#1 and e#2 tie by name ("e", "E")
  // and by size (1 KB, 1024).
  const Case cases[] = {
      {10, CTavUITreeMVCBase::kSortAscending, {"b", "c", "d", "e#1", "e#2"}},
      {10, CTavUITreeMVCBase::kSortDescending, {"e#1", "e#2", "d", "c", "b"}},
      {11, CTavUITreeMVCBase::kSortAscending, {"c", "e#1", "b", "d", "e#2"}},
      {11, CTavUITreeMVCBase::kSortDescending, {"e#2", "d", "b", "e#1", "c"}},
      {12, CTavUITreeMVCBase::kSortAscending, {"b", "e#1", "e#2", "d", "c"}},
      {12, CTavUITreeMVCBase::kSortDescending, {"c", "d", "e#1", "e#2", "b"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("column " + std::to_string(c.nColumn) + " order " + std::to_string(c.order));
    auto spStore = NewStore(4);
    // name, number, size, label
    Add(spStore, Iter(), {"e", "2", "1 KB", "e#1"});
    Add(spStore, Iter(), {"d", "10", "2 KB", "d"});
    const Iter e2 = Add(spStore, Iter(), {"E", "11", "1024", "e#2"});
    Add(spStore, Iter(), {"c", "1", "1 MB", "c"});
    Add(spStore, Iter(), {"b", "3", "12", "b"});
    CView view;
    view.SetModel(spStore);
    view.SetFocusedItem(e2);
    view.SetItemCompareFunc(&CompareItems);
    view.SetSortOrder(c.order);
    view.SetSortColumnID(c.nColumn);
    EXPECT_EQ(Rows(view, 3), c.rows);
    Iter focused;
    ASSERT_TRUE(view.GetFocusedItem(focused));
    EXPECT_EQ(focused, e2);
    EXPECT_EQ(view.GetDisplaySet()->anchorIndex, view.GetDisplaySet()->focusIndex);
    EXPECT_EQ(view.GetDisplaySet()->trackIndex, kNil);
    ExpectConsistent(view);
  }
}

TEST(TreeView, SortKeepsExpansionAndSortsCollapsedChildrenOnExpand) {
  auto spStore = NewStore(2);
  const Iter b = Add(spStore, Iter(), {"b", "0"});
  Add(spStore, b, {"b2", "0"});
  Add(spStore, b, {"b1", "0"});
  const Iter a = Add(spStore, Iter(), {"a", "0"});
  Add(spStore, a, {"a2", "0"});
  Add(spStore, a, {"a1", "0"});
  CView view;
  view.SetModel(spStore);
  view.ExpandItem(b);
  view.SetItemCompareFunc(&CompareItems);
  view.SetSortColumnID(10);
  EXPECT_EQ(Rows(view), (std::vector<std::string>{"a", "b", "b1", "b2"}));
  view.ExpandItem(a);
  EXPECT_EQ(Rows(view), (std::vector<std::string>{"a", "a1", "a2", "b", "b1", "b2"}));
  EXPECT_EQ(view.GetDisplaySet()->items[1].indent, 32);
  ExpectConsistent(view);
  // Sorting again with the same settings changes nothing but repaints.
  view.calls.clear();
  view.SetSortOrder(CTavUITreeMVCBase::kSortAscending);
  EXPECT_EQ(Rows(view), (std::vector<std::string>{"a", "a1", "a2", "b", "b1", "b2"}));
  EXPECT_FALSE(view.calls.empty());
}

// Type-ahead search finds items inside collapsed branches and lists them
// under their ancestors only; ending the search restores the tree.
TEST(TreeView, SearchAcrossCollapsedBranches) {
  auto spStore = NewStore(2);
  const Iter docs = Add(spStore, Iter(), {"Documents", "x"});
  const Iter work = Add(spStore, docs, {"Work", "x"});
  Add(spStore, work, {"Report draft", "Alpha"});
  Add(spStore, work, {"Budget", "x"});
  Add(spStore, docs, {"Reports old", "alpha"});
  Add(spStore, Iter(), {"Music", "x"});
  Add(spStore, Iter(), {"report card", "Alpha"});
  CView view;
  view.SetModel(spStore);
  view.SetFocusedItem(docs);

  struct Case {
    std::vector<CTavUITreeMVCTerm> terms;
    uint32_t combination;
    std::vector<std::string> rows;
    std::vector<int> indents;
  };
  const Case cases[] = {
      {{{0, 0, u"rep"}},
       1,
       {"Documents", "Work", "Report draft", "Reports old", "report card"},
       {16, 32, 48, 32, 16}},
      {{{0, 0, u"rep"}, {1, 0, u"Alpha"}},
       1,
       {"Documents", "Work", "Report draft", "report card"},
       {16, 32, 48, 16}},
      {{{0, 0, u"zzz"}}, 1, {}, {}},
      {{{0, 0, u"rep"}}, 2, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rows.size());
    CTavUITreeMVCClause clause;
    clause.combination = c.combination;
    for (const CTavUITreeMVCTerm& t : c.terms) clause.AddTail(t);
    view.calls.clear();
    view.DoSearch(clause);
    EXPECT_TRUE(view.IsInSearchView());
    EXPECT_EQ(Rows(view), c.rows);
    for (size_t i = 0; i < c.indents.size(); i++) {
      EXPECT_EQ(view.GetDisplaySet()->items[i].indent, c.indents[i]);
      EXPECT_FALSE(view.GetDisplaySet()->items[i].HasChildren());
    }
    EXPECT_EQ(view.calls.back(), "view switch");
    // Drawing loads the top level of the current set; a result view stays
    // as it is.
    view.DisplaySetExpand(kNil);
    EXPECT_EQ(Rows(view), c.rows);
    view.UndoSearch();
    EXPECT_FALSE(view.IsInSearchView());
    EXPECT_EQ(Rows(view), (std::vector<std::string>{"Documents", "Music", "report card"}));
    Iter focused;
    ASSERT_TRUE(view.GetFocusedItem(focused));
    EXPECT_EQ(focused, docs);
  }
  view.UndoSearch();  // in tree view: nothing
  EXPECT_EQ(view.GetDisplaySet()->GetRowCount(), 3u);
}

// A bad term: a soft assertion and an empty result view.
TEST(TreeView, InconsistentTermsGiveAnEmptyResultView) {
  auto spStore = NewStore(2);
  Add(spStore, Iter(), {"alpha", "beta"});
  CView view;
  view.SetModel(spStore);
  const std::vector<std::vector<CTavUITreeMVCTerm>> clauses = {
      {{5, 0, u"alpha"}}, {{0, 1, u"alpha"}}, {{0, 0, u"alpha"}, {7, 0, u"beta"}}};
  for (const auto& terms : clauses) {
    CTavUITreeMVCClause clause;
    for (const CTavUITreeMVCTerm& t : terms) clause.AddTail(t);
    CAssertCapture capture;
    view.DoSearch(clause);
    EXPECT_GE(capture.Reports().size(), 1u);
    EXPECT_EQ(view.GetDisplaySet()->GetRowCount(), 0u);
    view.UndoSearch();
  }
}

// While a result view shows, a removed item leaves every display set (no
// row keeps a reference to it), and an inserted one reaches the tree.
TEST(TreeView, ModelChangesDuringASearchReachTheTree) {
  auto spStore = NewStore(2);
  const Iter a = Add(spStore, Iter(), {"apple", "0"});
  Add(spStore, Iter(), {"banana", "0"});
  CView view;
  view.SetModel(spStore);
  CTavUITreeMVCClause clause;
  clause.AddTail(CTavUITreeMVCTerm{0, 0, u"app"});
  view.DoSearch(clause);
  ASSERT_EQ(Rows(view), (std::vector<std::string>{"apple"}));
  spStore->Remove(a);
  EXPECT_EQ(view.GetDisplaySet()->GetRowCount(), 0u);
  Add(spStore, Iter(), {"cherry", "0"});
  EXPECT_EQ(view.GetDisplaySet()->GetRowCount(), 0u);
  view.UndoSearch();
  EXPECT_EQ(Rows(view), (std::vector<std::string>{"banana", "cherry"}));
  ExpectConsistent(view);
}

// A focus asked for an item inside a collapsed branch lands when the
// branch is expanded.
TEST(TreeView, PendingFocusLandsOnExpansion) {
  auto spStore = NewStore(2);
  const Iter p = Add(spStore, Iter(), {"p", "0"});
  const Iter c = Add(spStore, p, {"c", "0"});
  CView view;
  view.SetModel(spStore);
  view.SetFocusedItem(c);
  Iter focused;
  EXPECT_FALSE(view.GetFocusedItem(focused));
  EXPECT_EQ(view.PendingFocus(), c);
  view.calls.clear();
  view.ExpandItem(p);
  ASSERT_TRUE(view.GetFocusedItem(focused));
  EXPECT_EQ(focused, c);
  EXPECT_EQ(view.GetSelectedItemCount(), 1u);
  EXPECT_NE(std::find(view.calls.begin(), view.calls.end(), "selection"), view.calls.end());
  // Collapsing the branch drops the focus; the item stays selected.
  view.CollapseItem(p);
  EXPECT_FALSE(view.GetFocusedItem(focused));
  EXPECT_EQ(view.GetSelectedItemCount(), 1u);
  TAV::CTavList<Iter> selected;
  EXPECT_FALSE(view.GetSelectedItems(selected));
}

// The shift-click rule, step by step from a focus at row 2.
TEST(TreeView, RangedSelectionSteps) {
  auto spStore = NewStore(2);
  for (int i = 0; i < 10; i++) Add(spStore, Iter(), {std::to_string(i).c_str(), "0"});
  CView view;
  view.SetModel(spStore);
  DisplaySet* pSet = view.GetDisplaySet();
  auto selectedRows = [pSet] {
    std::vector<unsigned long> rows;
    for (unsigned long i = 0; i < pSet->GetRowCount(); i++) {
      if (pSet->selection.Lookup(pSet->items[i].iter) != nullptr) rows.push_back(i);
    }
    return rows;
  };
  auto range = [](unsigned long a, unsigned long b) {
    std::vector<unsigned long> v;
    for (unsigned long i = a; i <= b; i++) v.push_back(i);
    return v;
  };
  view.SetFocusedItem(pSet->items[2].iter);
  unsigned long nAnchor = 2;
  const std::pair<unsigned long, std::vector<unsigned long>> steps[] = {
      {5, range(2, 5)}, {7, range(2, 7)}, {3, range(2, 3)},
      {0, range(0, 2)}, {1, range(1, 2)}, {4, range(2, 4)},
  };
  for (const auto& [target, want] : steps) {
    SCOPED_TRACE(target);
    pSet->UpdateRangedSelection(nAnchor, target);
    EXPECT_EQ(selectedRows(), want);
    nAnchor = target;
  }
  // A gap: rows 1 and 3; from anchor 5 to 6 gives rows 5 and 6.
  pSet->selection.RemoveAll();
  pSet->selection.SetAt(pSet->items[1].iter, true);
  pSet->selection.SetAt(pSet->items[3].iter, true);
  pSet->UpdateRangedSelection(5, 6);
  EXPECT_EQ(selectedRows(), range(5, 6));
  // A target past the rows selects to the last row, never beyond.
  pSet->selection.RemoveAll();
  pSet->UpdateRangedSelection(8, 50);
  EXPECT_EQ(selectedRows(), range(8, 9));
}

// Scrolling a row into view: only when needed, 2 pixels kept free at the
// bottom of the rows area.
TEST(TreeView, ScrollToItemPositions) {
  auto spStore = NewStore(2);
  std::vector<Iter> items;
  for (int i = 0; i < 30; i++) items.push_back(Add(spStore, Iter(), {"r", "0"}));
  struct Case {
    unsigned long nRow;
    CTavUITreeMVCBase::ItemPosition position;
    bool bOnlyIfNeeded;
    int nScroll;
  };
  // Client height 160: H = 158; rows are 16 high.
  const Case cases[] = {
      {3, CTavUITreeMVCBase::kPositionTop, true, 0},    // visible
      {9, CTavUITreeMVCBase::kPositionTop, true, 144},  // bottom at 160 >= 158
      {20, CTavUITreeMVCBase::kPositionTop, false, 320},
      {20, CTavUITreeMVCBase::kPositionBottom, false, 336 - 158},
      {20, CTavUITreeMVCBase::kPositionCenter, false, 320 + 8 - 79},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.nRow);
    CView view;
    view.SetModel(spStore);
    view.ScrollToItem(items[c.nRow], c.position, c.bOnlyIfNeeded);
    EXPECT_EQ(view.ScrollY(), c.nScroll);
  }
}

TEST(TreeView, ExpandBeforeTheTopLevelIsRemembered) {
  auto spStore = NewStore(2);
  const Iter p = Add(spStore, Iter(), {"p", "0"});
  Add(spStore, p, {"c", "0"});
  CView view;
  view.client = TavRect();
  view.SetModel(spStore);
  EXPECT_TRUE(view.ExpandItem(p));
  EXPECT_FALSE(view.IsExpanded(p));
  EXPECT_FALSE(view.CollapseItem(p));  // no row: taken off the pending list
  view.DisplaySetExpand(kNil);
  EXPECT_TRUE(view.ExpandItem(p));
  EXPECT_TRUE(view.IsExpanded(p));
  EXPECT_FALSE(view.ExpandItem(p));
  EXPECT_TRUE(view.CollapseItem(p));
  EXPECT_TRUE(view.CollapseItem(p));
}
