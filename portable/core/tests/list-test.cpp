// list-test.cpp: the doubly linked list: linking operations, searches,
// the reuse and release of node blocks, and the life cycle of elements.
#include "portable/core/tav-list.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <functional>
#include <type_traits>
#include <vector>

#include "portable/core/tav-string-traits.h"
#include "testsupport/live-probe.h"

namespace {

using TAV::CTavList;
using IntList = CTavList<int>;

// The elements from head to tail. Walks both ways, so a broken back link or
// a count that disagrees with the links fails the calling test.
template <typename E>
std::vector<E> Walk(const CTavList<E>& list) {
  std::vector<E> forward;
  // GetNext hands back the element at pos and moves pos to the next node, so the loop has no step
  // of its own and ends once pos turns null.
  for (__POSITION* pos = list.GetHeadPosition(); pos != nullptr;)
    forward.push_back(list.GetNext(pos));
  std::vector<E> backward;
  for (__POSITION* pos = list.GetTailPosition(); pos != nullptr;) {
    // Inserting at the front undoes the reversed order of this walk, so both vectors can be
    // compared element by element.
    backward.insert(backward.begin(), list.GetPrev(pos));
  }
  // The checks here are EXPECT, not ASSERT, because a fatal googletest assertion can only be used
  // in a function returning void.
  EXPECT_EQ(forward, backward) << "forward and backward links disagree";
  EXPECT_EQ(forward.size(), list.GetCount());
  EXPECT_EQ(list.IsEmpty(), forward.empty());
  return forward;
}

// Builds 1, 2, 3 and returns the three positions.
std::vector<__POSITION*> Build123(IntList& list) {
  // A braced list is evaluated from left to right, so the elements are added in this order and
  // index 0 of the result is the node of 1, index 2 the node of 3.
  return {list.AddTail(1), list.AddTail(2), list.AddTail(3)};
}

TEST(ListTest, LinkingOperations) {
  // Each operation starts from 1, 2, 3 with p[0], p[1] and p[2] as the nodes of those values.
  // Results of the calls are checked inside the lambda, the final order by the loop below.
  struct Case {
    const char* label;
    std::function<void(IntList&, const std::vector<__POSITION*>&)> op;
    std::vector<int> expected;
  };
  // Head, middle and tail have separate cases because the end nodes also involve the list's own
  // head and tail positions. For a move, the first position is the node moved and the second the
  // node it lands in front of: MoveBefore(p[0], p[2]) takes out 1 and links it before 3, giving 2,
  // 1, 3. Moves that change nothing, such as a node before itself or before its successor, must
  // leave all links intact.
  const Case cases[] = {
      {"AddHead", [](IntList& l, auto&) { EXPECT_EQ(l.GetAt(l.AddHead(9)), 9); }, {9, 1, 2, 3}},
      {"InsertBefore null is AddHead",
       [](IntList& l, auto&) { EXPECT_EQ(l.GetHeadPosition(), l.InsertBefore(nullptr, 9)); },
       {9, 1, 2, 3}},
      {"InsertAfter null is AddTail",
       [](IntList& l, auto&) { EXPECT_EQ(l.GetTailPosition(), l.InsertAfter(nullptr, 9)); },
       {1, 2, 3, 9}},
      {"InsertBefore the head", [](IntList& l, auto& p) { l.InsertBefore(p[0], 9); }, {9, 1, 2, 3}},
      {"InsertBefore the middle",
       [](IntList& l, auto& p) { EXPECT_EQ(l.GetAt(l.InsertBefore(p[1], 9)), 9); },
       {1, 9, 2, 3}},
      {"InsertAfter the head", [](IntList& l, auto& p) { l.InsertAfter(p[0], 9); }, {1, 9, 2, 3}},
      {"InsertAfter the tail", [](IntList& l, auto& p) { l.InsertAfter(p[2], 9); }, {1, 2, 3, 9}},
      {"RemoveAt the head", [](IntList& l, auto& p) { l.RemoveAt(p[0]); }, {2, 3}},
      {"RemoveAt the middle", [](IntList& l, auto& p) { l.RemoveAt(p[1]); }, {1, 3}},
      {"RemoveAt the tail", [](IntList& l, auto& p) { l.RemoveAt(p[2]); }, {1, 2}},
      {"RemoveHead", [](IntList& l, auto&) { EXPECT_EQ(l.RemoveHead(), 1); }, {2, 3}},
      {"RemoveTail", [](IntList& l, auto&) { EXPECT_EQ(l.RemoveTail(), 3); }, {1, 2}},
      {"RemoveHeadNoReturn", [](IntList& l, auto&) { l.RemoveHeadNoReturn(); }, {2, 3}},
      {"RemoveTailNoReturn", [](IntList& l, auto&) { l.RemoveTailNoReturn(); }, {1, 2}},
      {"MoveToHead of the tail", [](IntList& l, auto& p) { l.MoveToHead(p[2]); }, {3, 1, 2}},
      {"MoveToHead of the middle", [](IntList& l, auto& p) { l.MoveToHead(p[1]); }, {2, 1, 3}},
      {"MoveToHead of the head", [](IntList& l, auto& p) { l.MoveToHead(p[0]); }, {1, 2, 3}},
      {"MoveToTail of the head", [](IntList& l, auto& p) { l.MoveToTail(p[0]); }, {2, 3, 1}},
      {"MoveToTail of the tail", [](IntList& l, auto& p) { l.MoveToTail(p[2]); }, {1, 2, 3}},
      {"MoveBefore forward", [](IntList& l, auto& p) { l.MoveBefore(p[0], p[2]); }, {2, 1, 3}},
      {"MoveBefore the head", [](IntList& l, auto& p) { l.MoveBefore(p[2], p[0]); }, {3, 1, 2}},
      {"MoveBefore its predecessor",
       [](IntList& l, auto& p) { l.MoveBefore(p[1], p[0]); },
       {2, 1, 3}},
      {"MoveBefore itself", [](IntList& l, auto& p) { l.MoveBefore(p[1], p[1]); }, {1, 2, 3}},
      {"MoveBefore its successor",
       [](IntList& l, auto& p) { l.MoveBefore(p[0], p[1]); },
       {1, 2, 3}},
      {"MoveBefore null moves to the tail",
       [](IntList& l, auto& p) { l.MoveBefore(p[0], nullptr); },
       {2, 3, 1}},
      {"MoveBefore null of the tail",
       [](IntList& l, auto& p) { l.MoveBefore(p[2], nullptr); },
       {1, 2, 3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // A fresh list per case keeps the positions valid, since an earlier operation may have
    // released a node.
    IntList list;
    std::vector<__POSITION*> pos = Build123(list);
    c.op(list, pos);
    EXPECT_EQ(Walk(list), c.expected);
  }
}

TEST(ListTest, ListOperations) {
  struct Case {
    const char* label;
    // The second list is 4, 5 and const; the cases that add a list to itself ignore it and pass l
    // as both source and target.
    std::function<void(IntList&, const IntList&)> op;
    std::vector<int> expected;
  };
  // AddHeadList must put the block 4, 5 in front as a whole; pushing each element to the head in
  // walking order would give 5, 4. With the list as its own source, the walk must stop at the
  // original three elements, or it would keep meeting the ones just added; the result is six
  // elements.
  const Case cases[] = {
      {"AddHeadList keeps the other's order",
       [](IntList& l, const IntList& o) { l.AddHeadList(&o); },
       {4, 5, 1, 2, 3}},
      {"AddTailList", [](IntList& l, const IntList& o) { l.AddTailList(&o); }, {1, 2, 3, 4, 5}},
      {"Copy replaces contents", [](IntList& l, const IntList& o) { l.Copy(o); }, {4, 5}},
      {"AddHeadList of itself",
       [](IntList& l, const IntList&) { l.AddHeadList(&l); },
       {1, 2, 3, 1, 2, 3}},
      {"AddTailList of itself",
       [](IntList& l, const IntList&) { l.AddTailList(&l); },
       {1, 2, 3, 1, 2, 3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    IntList list;
    Build123(list);
    IntList other;
    // The call operator appends one element and can be chained, so this builds 4, 5.
    other(4)(5);
    c.op(list, other);
    EXPECT_EQ(Walk(list), c.expected);
    // The source keeps its elements in every case, so the operations copy elements and do not take
    // over nodes.
    EXPECT_EQ(Walk(other), (std::vector<int>{4, 5}));
  }

  // An empty source adds nothing at either end, while copying from it still clears the target,
  // which leaves a null head.
  IntList empty;
  IntList target;
  target(7);
  target.AddTailList(&empty);
  target.AddHeadList(&empty);
  EXPECT_EQ(Walk(target), (std::vector<int>{7}));
  target.Copy(empty);
  EXPECT_EQ(target.GetHeadPosition(), nullptr);
}

TEST(ListTest, WalksEndInNull) {
  IntList list;
  std::vector<__POSITION*> p = Build123(list);
  // Reading at the last node in either direction still returns that node's element, and only then
  // sets the position to null. Here the tail gives 3 forwards, and below the head gives 1
  // backwards.
  __POSITION* pos = p[2];
  EXPECT_EQ(list.GetNext(pos), 3);
  EXPECT_EQ(pos, nullptr);
  pos = p[0];
  EXPECT_EQ(list.GetPrev(pos), 1);
  EXPECT_EQ(pos, nullptr);
  pos = p[1];
  list.GetNext(pos) = 20;  // accessors give the stored element
  // The position has moved from the middle to the tail although the call was used as the target of
  // an assignment.
  EXPECT_EQ(pos, p[2]);
  list.GetHead() = 10;
  list.GetTail() = 30;
  EXPECT_EQ(Walk(list), (std::vector<int>{10, 20, 30}));
}

TEST(ListTest, FindAndFindIndex) {
  IntList list;
  std::vector<__POSITION*> p;
  // The value 1 sits at indexes 0, 2 and 4, which lets the cases tell a search that starts at a
  // node from one that starts after it.
  for (int n : {1, 2, 1, 3, 1}) p.push_back(list.AddTail(n));
  struct Case {
    const char* label;
    __POSITION* found;
    __POSITION* expected;
  };
  // A search with a start position begins at the node after it: Find(1, p[0]) gives p[2], and from
  // the tail nothing is left to search. Valid indexes run from 0 to the count minus one, so 4 is
  // the tail and 5 gives null. The calls run while the table is built, and the results from the
  // temporary empty lists are only compared with null.
  const Case cases[] = {
      {"Find from the head", list.Find(1), p[0]},
      {"Find skips the start", list.Find(1, p[0]), p[2]},
      {"Find ignores a match before the start", list.Find(2, p[2]), nullptr},
      {"Find ignores a match at the start", list.Find(3, p[3]), nullptr},
      {"Find from the last match", list.Find(1, p[2]), p[4]},
      {"Find after the tail", list.Find(1, p[4]), nullptr},
      {"Find absent", list.Find(9), nullptr},
      {"FindIndex 0 is the head", list.FindIndex(0), p[0]},
      {"FindIndex of the tail", list.FindIndex(4), p[4]},
      {"FindIndex of the count", list.FindIndex(5), nullptr},
      {"FindIndex huge", list.FindIndex(SIZE_MAX), nullptr},
      {"FindIndex on an empty list", IntList().FindIndex(0), nullptr},
      {"Find on an empty list", IntList().Find(0), nullptr},
  };
  for (const Case& c : cases) EXPECT_EQ(c.found, c.expected) << c.label;
}

TEST(ListTest, FreedNodesAreReusedMostRecentFirst) {
  IntList list;
  std::vector<__POSITION*> p = Build123(list);
  // The element 3 stays in the list throughout, because removing the last element would release
  // the block and with it the nodes this test expects to get back.
  list.RemoveAt(p[0]);
  list.RemoveAt(p[1]);
  // The node of 2 was freed last and is handed out first; the node of 1 follows. Which end of the
  // list the new element goes to makes no difference to the node chosen.
  EXPECT_EQ(list.AddTail(4), p[1]);
  EXPECT_EQ(list.AddHead(5), p[0]);
  EXPECT_EQ(Walk(list), (std::vector<int>{5, 3, 4}));
}

TEST(ListTest, BlocksHandOutNodesInAddressOrder) {
  IntList list(10);
  // Addresses are kept as integers because the eleventh node lies in another allocation, and
  // ordering pointers from separate allocations with < has no specified result.
  std::vector<uintptr_t> addr;
  for (int i = 0; i < 11; i++) addr.push_back(reinterpret_cast<uintptr_t>(list.AddTail(i)));
  // The distance between the first two nodes serves as the node size, so the test need not know
  // the layout. The assertion that follows rules out a wrapped unsigned difference.
  const uintptr_t stride = addr[1] - addr[0];
  ASSERT_GT(addr[1], addr[0]);
  for (size_t i = 0; i < 10; i++) EXPECT_EQ(addr[i], addr[0] + i * stride) << i;
  // The eleventh node comes from a second block.
  EXPECT_TRUE(addr[10] < addr[0] || addr[10] >= addr[0] + 10 * stride);

  IntList ones(1);  // one node per block still links a whole list
  for (int i = 0; i < 5; i++) ones.AddTail(i);
  EXPECT_EQ(Walk(ones), (std::vector<int>{0, 1, 2, 3, 4}));
  IntList zero(0);  // taken as one node per block
  zero(1)(2);
  EXPECT_EQ(Walk(zero), (std::vector<int>{1, 2}));
}

TEST(ListTest, EmptyingTheListFreesItsBlocks) {
  // Each case empties a list of four whose nodes it frees in ascending
  // address order. Were the blocks kept, the next two adds would reuse the
  // last freed nodes, in descending order; a fresh block hands them out in
  // ascending order.
  struct Case {
    const char* label;
    bool bBuildAtHead;  // head at the highest address instead of the lowest
    std::function<void(IntList&)> empty;
  };
  const Case cases[] = {
      {"RemoveAt", false,
       [](IntList& l) {
         while (!l.IsEmpty()) l.RemoveAt(l.GetHeadPosition());
       }},
      {"RemoveHead", false,
       [](IntList& l) {
         while (!l.IsEmpty()) l.RemoveHead();
       }},
      {"RemoveHeadNoReturn", false,
       [](IntList& l) {
         while (!l.IsEmpty()) l.RemoveHeadNoReturn();
       }},
      {"RemoveTail", true,
       [](IntList& l) {
         while (!l.IsEmpty()) l.RemoveTail();
       }},
      {"RemoveTailNoReturn", true,
       [](IntList& l) {
         while (!l.IsEmpty()) l.RemoveTailNoReturn();
       }},
      {"RemoveAll", false, [](IntList& l) { l.RemoveAll(); }},
  };
  for (const Case& c : cases) {
    IntList list;
    // Nodes of a fresh block come in ascending addresses. Adding at the tail therefore puts the
    // lowest address at the head, and adding at the head puts it at the tail, so each case removes
    // from the end where the lowest address lies.
    for (int i = 0; i < 4; i++) c.bBuildAtHead ? list.AddHead(i) : list.AddTail(i);
    c.empty(list);
    // Both ends must be null before the next adds, or the new nodes would be linked to released
    // ones.
    EXPECT_EQ(list.GetHeadPosition(), nullptr) << c.label;
    EXPECT_EQ(list.GetTailPosition(), nullptr) << c.label;
    uintptr_t first = reinterpret_cast<uintptr_t>(list.AddTail(7));
    uintptr_t second = reinterpret_cast<uintptr_t>(list.AddTail(8));
    EXPECT_GT(second, first) << c.label;
    EXPECT_EQ(Walk(list), (std::vector<int>{7, 8})) << c.label;
  }
}

TEST(ListTest, FailedBlockAllocationLeavesTheListUnchanged) {
  // A block of UINT_MAX nodes of 8 GiB each cannot be sized.
  struct Huge {
    // The cast comes before the shift because 1 << 33 does not fit a 32-bit int.
    char a[size_t(1) << 33];
  };
  // Nearly 2^32 nodes of at least 2^33 bytes come to about 2^65 bytes, more than a 64-bit size can
  // express.
  CTavList<Huge> list(UINT_MAX);
  // AddTail without an argument is used so that no 8 GiB element has to be built by the test
  // itself.
  EXPECT_THROW(list.AddTail(), TAV::CTavMemoryException);
  EXPECT_TRUE(list.IsEmpty());
  EXPECT_EQ(list.GetHeadPosition(), nullptr);
  EXPECT_EQ(list.GetTailPosition(), nullptr);
}

using Probe = zemo::test::CLiveProbe;

TEST(ListTest, ElementsAreConstructedAndDestroyedOnce) {
  // The live count is static and so shared by all users of the probe; the test compares
  // differences from this value instead of absolute counts.
  const int nBaseline = Probe::s_nLive;
  {
    CTavList<Probe> list;
    // The temporary Probe(i) is gone at the end of each statement, so only the stored element adds
    // to the count.
    for (int i = 1; i <= 12; i++) list.AddTail(Probe(i));
    // The element added without a value is default-constructed with n equal to 0 and becomes the
    // thirteenth.
    EXPECT_EQ(list.GetAt(list.AddTail()).n, 0);
    EXPECT_EQ(Probe::s_nLive - nBaseline, 13);
    EXPECT_EQ(list.RemoveHead().n, 1);
    list.RemoveAt(list.Find(Probe(5)));
    // RemoveHead and RemoveAt each take away one of the 13 elements. The returned element and the
    // search key were temporaries and no longer count.
    EXPECT_EQ(Probe::s_nLive - nBaseline, 11);

    CTavList<Probe> copy;
    copy.Copy(list);
    copy.AddHeadList(&list);
    // The source holds 11 elements; Copy and then AddHeadList give the second list 22 of its own,
    // 33 together.
    EXPECT_EQ(Probe::s_nLive - nBaseline, 33);
    list.RemoveAll();
    // Clearing the source destroys its 11 and leaves the 22 copies alone.
    EXPECT_EQ(Probe::s_nLive - nBaseline, 22);
  }
  // The second list still held elements at the end of the block, so its destructor has to account
  // for all 22.
  EXPECT_EQ(Probe::s_nLive, nBaseline);
}

TEST(ListTest, StringsFindByContent) {
  using TAV::CStringT;
  CTavList<CStringT<char>> list;
  list("alpha")("beta")("Beta");
  // The key is a separate string object, so the match depends on content; "beta" in the middle
  // must be passed over because the default comparison respects case.
  EXPECT_EQ(list.Find(CStringT<char>("Beta")), list.GetTailPosition());
  EXPECT_EQ(list.Find(CStringT<char>("gamma")), nullptr);

  // With the case-insensitive traits as second template argument, "beta" matches the stored
  // "BETA".
  CTavList<CStringT<char>, TAV::CStringElementTraitsI<CStringT<char>>> ilist;
  ilist("alpha")("BETA");
  EXPECT_EQ(ilist.Find(CStringT<char>("beta")), ilist.GetTailPosition());
}

TEST(ListTest, ElementPassing) {
  // These checks run at compile time. Small built-in types are passed by value and a class such as
  // Probe by const reference; the list itself cannot be copy-constructed, so contents are
  // duplicated with Copy.
  static_assert(std::is_same_v<IntList::INARGTYPE, int>);
  static_assert(std::is_same_v<CTavList<char>::INARGTYPE, char>);
  static_assert(std::is_same_v<CTavList<Probe>::INARGTYPE, const Probe&>);
  static_assert(!std::is_copy_constructible_v<IntList>);
}

}  // namespace
