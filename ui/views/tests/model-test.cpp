// Model tests: the item handle and its traits, the listener list while
// notifications run, and the operations every model gets from the base
// (inserting beside an item, removing children).
#include <gtest/gtest.h>

#include "portable/core/tav-map.h"
#include "portable/core/tav-rbmap.h"
#include "testsupport/assert-capture.h"
#include "ui/views/tests/views-test-support.h"

using zemo::test::AddItem;
using zemo::test::CAssertCapture;
using zemo::test::ChildValues;
using zemo::test::CRecordingListener;
using zemo::test::HeardEvent;
using zemo::test::NewStore;
using Iter = CTavUITreeMVCIter;
using Traits = TAV::CElementTraits<Iter>;

// Every pair goes through ==, != and both trait comparisons, and the ordered comparison runs again
// with the operands swapped, where the sign must flip. The table therefore needs only one
// direction of each pair.
TEST(TreeIter, DefaultIsRootAndTraitsOrderPointersThenIds) {
  EXPECT_EQ(Iter(), Iter(nullptr, 0));
  EXPECT_TRUE(Iter().IsRoot());
  int a = 0, b = 0;
  // Which of the two locals has the lower address is not fixed, so they are sorted first. The
  // expected signs in the table then hold on any stack layout.
  void* pLow = &a < &b ? static_cast<void*>(&a) : static_cast<void*>(&b);
  void* pHigh = &a < &b ? static_cast<void*>(&b) : static_cast<void*>(&a);
  struct Case {
    const char* name;
    Iter x, y;
    bool bEqual;
    int nOrder;
  } cases[] = {
      {"same", Iter(nullptr, 5), Iter(nullptr, 5), true, 0},
      {"ids", Iter(nullptr, 4), Iter(nullptr, 5), false, -1},
      {"same id, other pointers", Iter(pLow, 5), Iter(nullptr, 5), false, 1},
      {"pointer before id", Iter(pLow, 9), Iter(pHigh, 1), false, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.x == c.y, c.bEqual);
    EXPECT_EQ(c.x != c.y, !c.bEqual);
    EXPECT_EQ(Traits::CompareElements(c.x, c.y), c.bEqual);
    EXPECT_EQ(Traits::CompareElementsOrdered(c.x, c.y), c.nOrder);
    EXPECT_EQ(Traits::CompareElementsOrdered(c.y, c.x), -c.nOrder);
  }
  // 0x100000007 is 2^32 + 7, and the hash must be its low 32 bits, 7. Folding the high half in
  // with xor would give 6 instead.
  EXPECT_EQ(Traits::Hash(Iter(nullptr, 0x100000007ull)), 7u);
  // Same id, other pointer: distinct keys.
  TAV::CTavMap<Iter, int> map;
  map[Iter(nullptr, 5)] = 1;
  map[Iter(pLow, 5)] = 2;
  EXPECT_EQ(map.GetCount(), 2u);
  TAV::CRBMap<Iter, int> ordered;
  // All three handles have a null pointer, so the id alone decides the order: inserted as 9, 3, 7,
  // they must come back as 3, 7, 9.
  for (uint64_t n : {9, 3, 7}) ordered[Iter(nullptr, n)] = 0;
  std::vector<uint64_t> order;
  // GetNextKey returns the key at pos and also advances pos, so the loop has no step of its own
  // and ends when pos becomes null.
  for (__POSITION* pos = ordered.GetHeadPosition(); pos != nullptr;) {
    order.push_back(ordered.GetNextKey(pos).m_nId);
  }
  EXPECT_EQ(order, (std::vector<uint64_t>{3, 7, 9}));
}

// Listeners that add and remove listeners while a notification runs.
TEST(TreeModelListeners, ChangesDuringNotification) {
  auto spStore = NewStore();
  CRecordingListener first, second, third, late;
  // The counts cover the two AddItem calls in the loop. A listener that `first` removes hears 0
  // events, because `first` is called before it and the removal counts at once, even for the event
  // in progress. `late` joins during event one and hears only event two, hence 1, with four
  // listeners at the end.
  struct Case {
    const char* name;
    std::function<void()> action;   // run inside `first`'s first call
    size_t nSecond, nThird, nLate;  // events heard by each over two events
    size_t nListenersAfter;
  } cases[] = {
      {"nothing", [] {}, 2, 2, 0, 3},
      {"first removes itself", [&] { spStore->RemoveListenerView(&first); }, 2, 2, 0, 2},
      {"first removes the next", [&] { spStore->RemoveListenerView(&second); }, 0, 2, 0, 2},
      {"first removes the last", [&] { spStore->RemoveListenerView(&third); }, 2, 0, 0, 2},
      {"first removes all others",
       [&] {
         spStore->RemoveListenerView(&second);
         spStore->RemoveListenerView(&third);
       },
       0, 0, 0, 1},
      {"first adds one", [&] { spStore->AddListenerView(&late); }, 2, 2, 1, 4},
      {"first adds one and removes it",
       [&] {
         spStore->AddListenerView(&late);
         spStore->RemoveListenerView(&late);
       },
       2, 2, 0, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (CRecordingListener* p : {&first, &second, &third, &late}) p->heard.clear();
    // Limits the action to the first event. Without it the "first adds one" case would register
    // `late` again during the second event and end with 5 listeners instead of 4.
    bool bDone = false;
    first.onEvent = [&] {
      if (!bDone) c.action();
      bDone = true;
    };
    // Listeners are called in the order they were added. The cases rely on `first` being called
    // before the other two.
    spStore->AddListenerView(&first);
    spStore->AddListenerView(&second);
    spStore->AddListenerView(&third);
    AddItem(spStore, Iter(), "a");
    AddItem(spStore, Iter(), "b");
    EXPECT_EQ(second.heard.size(), c.nSecond);
    EXPECT_EQ(third.heard.size(), c.nThird);
    EXPECT_EQ(late.heard.size(), c.nLate);
    EXPECT_EQ(spStore->GetListenerCount(), c.nListenersAfter);
    // The handler refers to `c` and `bDone` of this iteration while `first` outlives them, so it
    // is dropped before the iteration ends.
    first.onEvent = nullptr;
    // The store is shared by all cases, and each case leaves a different set registered. Every
    // listener is therefore removed until the store reports an assertion, which shows that it is
    // not in the list, or until the list is empty.
    for (CRecordingListener* p : {&first, &second, &third, &late}) {
      while (spStore->GetListenerCount() > 0) {
        // A new capture for each attempt, so that a report can only come from the removal just
        // below.
        CAssertCapture capture;
        spStore->RemoveListenerView(p);
        if (!capture.Reports().empty()) break;
      }
    }
    EXPECT_EQ(spStore->GetListenerCount(), 0u);
  }
}

TEST(TreeModelListeners, DuplicatesAndUnknownListeners) {
  auto spStore = NewStore();
  CRecordingListener twice;
  spStore->AddListenerView(&twice);
  // Adding a listener twice makes two entries: one event is heard twice, and one removal takes
  // away a single entry, which leaves one call for "b".
  spStore->AddListenerView(&twice);
  AddItem(spStore, Iter(), "a");
  EXPECT_EQ(twice.heard.size(), 2u);
  spStore->RemoveListenerView(&twice);
  twice.heard.clear();
  AddItem(spStore, Iter(), "b");
  EXPECT_EQ(twice.heard.size(), 1u);
  spStore->RemoveListenerView(&twice);

  // Starts after the valid removals, so the one expected report belongs to the stranger.
  CAssertCapture capture;
  CRecordingListener stranger;
  spStore->RemoveListenerView(&stranger);
  EXPECT_EQ(capture.Exprs(), std::vector<std::string>{"FALSE"});
  EXPECT_EQ(capture.Levels(), std::vector<int>{0});
}

// A listener that changes the model from its handler: the nested event
// reaches everyone, and no one hears an event twice.
TEST(TreeModelListeners, NestedChanges) {
  auto spStore = NewStore();
  CRecordingListener first, second;
  bool bOnce = false;
  first.onEvent = [&] {
    if (bOnce) return;
    // Set before the model is changed, because the nested AddItem calls this same handler again.
    // Setting it afterwards would recurse without end.
    bOnce = true;
    spStore->RemoveListenerView(&second);
    AddItem(spStore, Iter(), "nested");
    spStore->AddListenerView(&second);
  };
  spStore->AddListenerView(&first);
  spStore->AddListenerView(&second);
  AddItem(spStore, Iter(), "outer");
  EXPECT_EQ(first.heard.size(), 2u);
  // `second` was removed during the outer event and added again: it hears
  // neither the nested event nor the rest of the outer one.
  EXPECT_TRUE(second.heard.empty());
  EXPECT_EQ(spStore->GetListenerCount(), 2u);
  // `bOnce` is still set, so the handler changes nothing this time, and `second` hears its first
  // event since it was added again.
  AddItem(spStore, Iter(), "after");
  EXPECT_EQ(second.heard.size(), 1u);
  // The listeners are locals declared after the store and so are destroyed before it. They leave
  // the list while they still exist.
  spStore->RemoveListenerView(&first);
  spStore->RemoveListenerView(&second);
}

TEST(TreeModel, InsertBesideItems) {
  struct Case {
    const char* name;
    int nTarget;  // index of the child the insertion is relative to
    bool bAfter;
    std::vector<std::string> expected;
  } cases[] = {
      {"before the first", 0, false, {"new", "a", "b", "c"}},
      {"after the first", 0, true, {"a", "new", "b", "c"}},
      {"before the last", 2, false, {"a", "b", "new", "c"}},
      {"after the last", 2, true, {"a", "b", "c", "new"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto spStore = NewStore();
    Iter items[3];
    const char* values[] = {"a", "b", "c"};
    for (int i = 0; i < 3; i++) items[i] = AddItem(spStore, Iter(), values[i]);
    Iter added;
    // The insertion hands back the new item through `added`. It gets its text only afterwards,
    // which lets ChildValues show where it landed.
    ASSERT_TRUE(c.bAfter ? spStore->InsertAfter(items[c.nTarget], added)
                         : spStore->InsertBefore(items[c.nTarget], added));
    spStore->SetValue(added, 0, "new");
    EXPECT_EQ(ChildValues(spStore, Iter()), c.expected);
  }
  // Under a parent other than the root, too.
  auto spStore = NewStore();
  Iter parent = AddItem(spStore, Iter(), "p");
  Iter child = AddItem(spStore, parent, "x");
  Iter added;
  ASSERT_TRUE(spStore->InsertBefore(child, added));
  spStore->SetValue(added, 0, "new");
  EXPECT_EQ(ChildValues(spStore, parent), (std::vector<std::string>{"new", "x"}));
  // An item that is gone: the insertion appends after a soft assertion.
  spStore->Remove(child);
  // `child` still holds the handle of the removed item. The capture begins after Remove, so the
  // report comes from the insertion, which nevertheless returns true.
  CAssertCapture capture;
  EXPECT_TRUE(spStore->InsertAfter(child, added));
  EXPECT_FALSE(capture.Reports().empty());
}

TEST(TreeModel, RemoveChildrenEventOrder) {
  auto spStore = NewStore();
  Iter parent = AddItem(spStore, Iter(), "p");
  spStore->AddItemRef(parent);  // shown, so its children are announced
  Iter a = AddItem(spStore, parent, "a");
  spStore->AddItemRef(a);
  Iter a1 = AddItem(spStore, a, "a1");
  Iter b = AddItem(spStore, parent, "b");
  Iter leaf = AddItem(spStore, Iter(), "leaf");
  // Registered after the tree is built, so only the removal is heard.
  CRecordingListener listener;
  spStore->AddListenerView(&listener);
  spStore->RemoveChildren(parent);
  // One event 3 naming the parent comes first, then an event 2 for each item removed. An item
  // precedes its own children and its later siblings: a, a1, b.
  const std::vector<HeardEvent> expected = {
      {3, parent.m_nId, 0, -1}, {2, a.m_nId, 0, -1}, {2, a1.m_nId, 0, -1}, {2, b.m_nId, 0, -1}};
  EXPECT_EQ(listener.heard, expected);
  EXPECT_EQ(spStore->GetChildCount(parent), 0u);
  listener.heard.clear();
  // An item without children still gets its event 3, with no event 2 after it.
  spStore->RemoveChildren(leaf);
  EXPECT_EQ(listener.heard, (std::vector<HeardEvent>{{3, leaf.m_nId, 0, -1}}));
  spStore->RemoveListenerView(&listener);
}
