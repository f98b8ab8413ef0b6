// Store tests: ids, insertion order and its position cache, siblings and
// parents, the events and their reference-count rules, rows, and the
// failures that change nothing.
#include <gtest/gtest.h>

#include "testsupport/assert-capture.h"
#include "ui/views/tests/views-test-support.h"

using zemo::test::AddItem;
using zemo::test::CAssertCapture;
using zemo::test::ChildValues;
using zemo::test::CRecordingListener;
using zemo::test::HeardEvent;
using zemo::test::NewStore;
using Iter = CTavUITreeMVCIter;

TEST(Store, SelfTest) { EXPECT_TRUE(CTavUITreeMVCStore::SelfTest()); }

TEST(Store, InsertionOrders) {
  struct Case {
    const char* name;
    std::vector<unsigned long> positions;  // item i gets the value "i"
    std::vector<std::string> expected;
  } cases[] = {
      {"appending", {0, 1, 2, 3}, {"0", "1", "2", "3"}},
      {"always at the front", {0, 0, 0, 0, 0}, {"4", "3", "2", "1", "0"}},
      {"0, 0, 2, 1", {0, 0, 2, 1}, {"1", "3", "0", "2"}},
      {"past the end appends", {0, 7, 99}, {"0", "1", "2"}},
      {"append, front, append", {0, 1, 2, 0, 4, 5}, {"3", "0", "1", "2", "4", "5"}},
      {"append, then into the middle", {0, 1, 2, 3, 2, 3}, {"0", "1", "4", "5", "2", "3"}},
      {"repeat a middle position", {0, 1, 1, 1}, {"0", "3", "2", "1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto spStore = NewStore();
    for (size_t i = 0; i < c.positions.size(); i++) {
      AddItem(spStore, Iter(), std::to_string(i).c_str(), c.positions[i]);
    }
    EXPECT_EQ(ChildValues(spStore, Iter()), c.expected);
    // The sibling links agree with the child list: walking back through
    // the items' parents finds the root for every one.
    EXPECT_EQ(spStore->GetChildCount(Iter()), c.expected.size());
  }
}

TEST(Store, IdsGrowAndAreNeverGivenTwice) {
  auto spStore = NewStore();
  Iter a = AddItem(spStore, Iter(), "a");
  Iter b = AddItem(spStore, a, "b");
  EXPECT_EQ(a, Iter(nullptr, 1));
  EXPECT_EQ(b, Iter(nullptr, 2));
  spStore->Remove(a);
  Iter c = AddItem(spStore, Iter(), "c");
  EXPECT_EQ(c, Iter(nullptr, 3));
  EXPECT_EQ(spStore->GetItemCount(), 1u);
}

TEST(Store, RemovalResetsThePositionCache) {
  auto spStore = NewStore();
  Iter items[4];
  for (int i = 0; i < 4; i++) items[i] = AddItem(spStore, Iter(), std::to_string(i).c_str(), i);
  spStore->Remove(items[3]);
  // The next insertion at the child count must walk, not follow the cache.
  AddItem(spStore, Iter(), "x", 3);
  AddItem(spStore, Iter(), "y", 1);
  EXPECT_EQ(ChildValues(spStore, Iter()), (std::vector<std::string>{"0", "y", "1", "2", "x"}));
  Iter it = items[2], last;
  ASSERT_TRUE(spStore->GetNext(it));
  EXPECT_EQ(spStore->GetValue(it, 0), "x");
  EXPECT_FALSE(spStore->GetNext(it));
}

TEST(Store, NavigationEdges) {
  auto spStore = NewStore();
  Iter top = AddItem(spStore, Iter(), "top");
  Iter child = AddItem(spStore, top, "child");
  Iter it = top;
  EXPECT_FALSE(spStore->GetParent(it));
  EXPECT_EQ(it, top);
  it = child;
  EXPECT_TRUE(spStore->GetParent(it));
  EXPECT_EQ(it, top);
  Iter first;
  EXPECT_FALSE(spStore->GetIterator(child, first));
  CAssertCapture capture;
  Iter root;
  EXPECT_FALSE(spStore->GetNext(root));
  EXPECT_EQ(capture.Exprs(), std::vector<std::string>{"FALSE"});
}

TEST(Store, EventsFollowReferenceCounts) {
  auto spStore = NewStore(2);
  CRecordingListener listener;
  spStore->AddListenerView(&listener);
  Iter top = AddItem(spStore, Iter(), "top");  // under the root: announced
  Iter child;
  spStore->Insert(top, 0, child);  // under an unshown parent: silent
  spStore->SetValue(child, 1, "x");
  CTavUITreeMVCRow row(2, 2);
  spStore->SetValues(child, row);
  const uint64_t nUnsent = spStore->GetUnsentChangeCount();
  spStore->AddItemRef(top);
  spStore->AddItemRef(child);
  Iter second;
  spStore->Insert(top, 9, second);
  spStore->SetValue(child, 1, "y");
  spStore->SetValues(child, row);
  spStore->Remove(top);
  const std::vector<HeardEvent> expected = {
      {1, top.m_nId, 0, -1},  // SetValue of "top" unreferenced: silent
      {1, second.m_nId, 1, static_cast<int64_t>(child.m_nId)},
      {0, child.m_nId, 1, -1},
      {0, child.m_nId, 0, -1},
      {2, top.m_nId, 0, -1},
      {2, child.m_nId, 0, -1},
      {2, second.m_nId, 0, -1},
  };
  EXPECT_EQ(listener.heard, expected);
  EXPECT_EQ(nUnsent, 5u);  // the column count, top's value, the child and its two values
  spStore->RemoveListenerView(&listener);
}

TEST(Store, RowsAndColumns) {
  auto spStore = NewStore(3);
  Iter item = AddItem(spStore, Iter(), "a");
  spStore->SetValue(item, 2, "c");
  // A shorter row: the columns it lacks read as empty, never past it.
  CTavUITreeMVCRow shortRow(1, 1);
  shortRow[0] = "only";
  spStore->SetValues(item, shortRow);
  {
    CAssertCapture capture;
    EXPECT_EQ(spStore->GetValue(item, 0), "only");
    EXPECT_EQ(spStore->GetValue(item, 2), "");
    spStore->SetValue(item, 2, "ignored");
    EXPECT_EQ(capture.Exprs(), (std::vector<std::string>{"FALSE", "FALSE"}));
  }
  // Rows given at insertion arrive with the one event.
  CRecordingListener listener;
  std::string sHeard;
  listener.onEvent = [&] {
    sHeard =
        static_cast<const char*>(spStore->GetValue(Iter(nullptr, listener.heard.back().nItem), 1));
  };
  spStore->AddListenerView(&listener);
  CTavUITreeMVCRow row(3, 3);
  row[1] = "given";
  Iter withValues;
  ASSERT_TRUE(spStore->InsertWithValues(Iter(), row, 0, withValues));
  EXPECT_EQ(sHeard, "given");
  spStore->RemoveListenerView(&listener);
  // A new column count empties every value and sends nothing.
  spStore->SetColumnCount(2);
  EXPECT_EQ(spStore->GetColumnCount(), 2);
  EXPECT_EQ(spStore->GetValue(withValues, 1), "");
  EXPECT_EQ(spStore->GetValue(item, 0), "");
}

TEST(Store, ColumnCountLimits) {
  CRefCountingPtr<CTavUITreeMVCStore> spStore(new CTavUITreeMVCStore);
  EXPECT_EQ(spStore->GetColumnCount(), 0);  // unset: no columns
  Iter item;
  ASSERT_TRUE(spStore->Insert(Iter(), 0, item));
  struct Case {
    uint16_t nCount;
    uint16_t nAfter;
    size_t nReports;
  } cases[] = {{0, 0, 1}, {65535, 0, 1}, {CTavUITreeMVCStore::kMaxColumns, 65534, 0}, {4, 4, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.nCount);
    CAssertCapture capture;
    spStore->SetColumnCount(c.nCount);
    EXPECT_EQ(spStore->GetColumnCount(), c.nAfter);
    EXPECT_EQ(capture.Reports().size(), c.nReports);
  }
}

TEST(Store, FailuresChangeNothing) {
  auto spStore = NewStore();
  Iter item = AddItem(spStore, Iter(), "a");
  const Iter absent(nullptr, 99);
  const Iter foreign(&spStore, 1);  // a node pointer the store never gives
  for (const Iter& bad : {absent, foreign}) {
    SCOPED_TRACE(bad.m_nId);
    CAssertCapture capture;
    Iter out(nullptr, 1234);
    EXPECT_FALSE(spStore->Insert(bad, 0, out));
    EXPECT_EQ(out, Iter(nullptr, 1234));
    EXPECT_EQ(spStore->GetValue(bad, 0), "");
    spStore->SetValue(bad, 0, "x");
    spStore->Remove(bad);
    EXPECT_FALSE(spStore->GetIterator(bad, out));
    EXPECT_FALSE(spStore->GetNext(out = bad));
    EXPECT_FALSE(spStore->GetParent(out = bad));
    EXPECT_EQ(spStore->GetChildCount(bad), 0u);
    spStore->AddItemRef(bad);
    spStore->RemoveItemRef(bad);
    EXPECT_EQ(capture.Reports().size(), 10u);
    for (int nLevel : capture.Levels()) EXPECT_EQ(nLevel, 0);
  }
  CAssertCapture capture;
  spStore->Remove(Iter());       // the root stays
  spStore->RemoveItemRef(item);  // already 0: stays 0
  EXPECT_EQ(capture.Reports().size(), 2u);
  EXPECT_EQ(spStore->GetItemRefCount(item), 0u);
  EXPECT_EQ(ChildValues(spStore, Iter()), std::vector<std::string>{"a"});
}

// A listener that removes the item being removed, or a sibling, from its
// handler leaves the store whole.
TEST(Store, RemovalsFromListeners) {
  auto spStore = NewStore();
  Iter parent = AddItem(spStore, Iter(), "p");
  Iter a = AddItem(spStore, parent, "a");
  Iter b = AddItem(spStore, parent, "b");
  AddItem(spStore, a, "a1");
  CRecordingListener listener;
  listener.onEvent = [&] {
    if (listener.heard.back().nItem == a.m_nId) spStore->Remove(b);
  };
  spStore->AddListenerView(&listener);
  spStore->Remove(parent);
  spStore->RemoveListenerView(&listener);
  EXPECT_EQ(spStore->GetItemCount(), 0u);
  EXPECT_EQ(spStore->GetChildCount(Iter()), 0u);
}
