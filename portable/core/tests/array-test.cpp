// array-test.cpp: the growable array: its growth rule, bounds checks,
// failure paths and the life cycle of the elements it holds.
#include "portable/core/tav-array.h"
#include "portable/core/tav-sort-array.h"
#include "portable/core/tav-string-traits.h"
#include "portable/core/tav-string.h"
#include "testsupport/live-probe.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <type_traits>
#include <vector>

namespace {

using TAV::CTavArray;
using TAV::CTavInvalidArgException;
using TAV::CTavMemoryException;

using Probe = zemo::test::CLiveProbe;

// Works for element types that cast to int, such as the unsigned char array whose 0xFF must read
// back as 255. Reads go through the checked operator[], so a wrong count would show as an
// exception.
template <typename E>
std::vector<int> Values(const CTavArray<E>& a) {
  std::vector<int> v;
  for (size_t i = 0; i < a.GetCount(); i++) v.push_back(static_cast<int>(a[i]));
  return v;
}

// Being a non-template, this overload wins over the template for probe arrays and reads n instead
// of casting. It takes the default traits only, so an array with CCountingTraits has to be checked
// element by element.
std::vector<int> Values(const CTavArray<Probe>& a) {
  std::vector<int> v;
  for (size_t i = 0; i < a.GetCount(); i++) v.push_back(a[i].n);
  return v;
}

// Appends to whatever the array already holds. Adding one at a time also fixes the capacity: three
// values in a default array pass through capacity 1 and end at 5.
void Fill(CTavArray<int>& a, std::vector<int> values) {
  for (int n : values) a.Add(n);
}

// The capacities an array passes through while `nAdds` elements are added
// one at a time: the count at which a non-first growth happens is the
// capacity outgrown.
template <typename E, class ETraits>
std::vector<size_t> CapacitiesWhileAdding(CTavArray<E, ETraits>& a, size_t nAdds) {
  std::vector<size_t> caps;
  for (size_t i = 0; i < nAdds; i++) {
    size_t nBefore = a.GetCapacity();
    size_t nCount = a.GetCount();
    a.Add(E(static_cast<int>(i)));
    // The count before the add equals the outgrown capacity, because Add grows only a full buffer.
    // A growth at count 0 is the first allocation, or leaves a buffer of no elements, and is left
    // out.
    if (a.GetCapacity() != nBefore && nCount > 0) caps.push_back(nCount);
  }
  return caps;
}

// In the automatic lists the step is an eighth of the count, rounded down, but at least 4: 37 / 8
// gives 4 and leads to 41, 41 / 8 gives 5 and leads to 46, and 128 / 8 gives 16 and leads to 144.
TEST(ArrayTest, GrowthFollowsTheStepRule) {
  struct Case {
    const char* label;
    std::function<void(CTavArray<int>&)> prepare;  // on a default-constructed array
    std::vector<size_t> expected;                  // capacities outgrown, in order
  };
  std::vector<Case> cases = {
      {"default array, automatic step",
       [](CTavArray<int>&) {},
       {1, 5, 9, 13, 17, 21, 25, 29, 33, 37, 41, 46, 51, 57, 64, 72, 81, 91, 102, 114, 128, 144}},
      {"automatic step after SetCount(0)",
       [](CTavArray<int>& a) {
         // Had the buffer of 50 survived SetCount(0), the ten adds of this case would never
         // outgrow it and the list would stay empty. Starting again at 1 shows that the buffer was
         // dropped.
         a.SetCount(50);
         a.SetCount(0);
       },
       {1, 5, 9}},
      {"grow step 3 set by SetCount", [](CTavArray<int>& a) { a.SetCount(0, 3); }, {3, 6, 9, 12}},
  };
  for (const Case& c : cases) {
    CTavArray<int> a;
    c.prepare(a);
    // A capacity is recorded only by the add that exceeds it, so reaching the last expected value
    // takes one add more than that value, for example 145 adds for 144.
    std::vector<size_t> caps = CapacitiesWhileAdding(a, c.expected.back() + 1);
    EXPECT_EQ(caps, c.expected) << c.label;
  }
}

TEST(ArrayTest, SizedConstructorSetsCountCapacityAndStep) {
  // Count 0 with step -1 already has a buffer of no elements: growth starts
  // from it by the automatic step rather than allocating exactly one slot.
  CTavArray<int> empty(0, -1);
  EXPECT_NE(empty.GetData(), nullptr);
  EXPECT_EQ(empty.GetCount(), 0u);
  // The first add grows the capacity from 0 to 4 at count 0 and is not recorded. The 71st add
  // finds 70 elements in 70 slots and records the last entry.
  EXPECT_EQ(CapacitiesWhileAdding(empty, 71),
            (std::vector<size_t>{4, 8, 12, 16, 20, 24, 28, 32, 36, 40, 45, 50, 56, 63, 70}));

  CTavArray<int> stepped(3, 8);
  EXPECT_EQ(stepped.GetCount(), 3u);
  EXPECT_EQ(Values(stepped), (std::vector<int>{0, 0, 0}));
  // The three elements already there count too: 22 adds run from count 3 to count 24, and the last
  // of them outgrows 24.
  EXPECT_EQ(CapacitiesWhileAdding(stepped, 22), (std::vector<size_t>{8, 16, 24}));

  const unsigned char bytes[] = {1, 2, 0xFF};
  CTavArray<unsigned char> copied(bytes, 3, -1);
  EXPECT_EQ(Values(copied), (std::vector<int>{1, 2, 255}));
}

TEST(ArrayTest, LongArraysGrowBy1024) {
  CTavArray<int> a;
  std::vector<size_t> caps = CapacitiesWhileAdding(a, 12000);
  size_t nChecked = 0;
  for (size_t i = 1; i < caps.size(); i++) {
    // Below 8192 an eighth of the count is still less than 1024, so the step has not yet reached
    // its upper limit.
    if (caps[i - 1] < 8192) continue;
    EXPECT_EQ(caps[i] - caps[i - 1], 1024u) << "after capacity " << caps[i - 1];
    nChecked++;
  }
  // Guards against a loop that checked nothing. The first capacity from 8192 up is at most 9215,
  // so two further steps of 1024 still fit within 12000 adds.
  EXPECT_GE(nChecked, 2u);
  for (size_t i = 0; i < a.GetCount(); i++) ASSERT_EQ(a[i], static_cast<int>(i));
}

TEST(ArrayTest, AutomaticStepComesFromTheCount) {
  // Growing from a small count inside a large buffer: the step is an eighth
  // of the count (raised to 4), not of the capacity.
  CTavArray<int> a;
  ASSERT_TRUE(a.SetCount(800));
  ASSERT_TRUE(a.SetCount(8));
  // Count 8 gives the minimum step of 4, so the capacity goes from 800 to 804. A step taken from
  // the capacity would be 100, and the four adds below would then outgrow nothing.
  ASSERT_TRUE(a.SetCount(801));
  EXPECT_EQ(CapacitiesWhileAdding(a, 4), (std::vector<size_t>{804}));
}

TEST(ArrayTest, PrimitiveSlotsAreNeitherClearedNorWritten) {
  CTavArray<int> a(0, 16);
  a.SetCount(5);
  for (int i = 0; i < 5; i++) a[i] = i + 1;
  a.SetCount(2);
  a.SetCount(7);
  // Slots 2 to 4 were given up and taken back within the capacity of 16, so they still hold 3, 4
  // and 5. Slots 5 and 6 were never written and show the zeros of the fresh buffer.
  EXPECT_EQ(Values(a), (std::vector<int>{1, 2, 3, 4, 5, 0, 0}));
  a.SetCount(12, -1);
  EXPECT_EQ(a[11], 0);
}

TEST(ArrayTest, SetCountZeroFreesTheBuffer) {
  CTavArray<int> a;
  Fill(a, {1, 2, 3});
  a.RemoveAt(0, 3);
  EXPECT_NE(a.GetData(), nullptr) << "removal never shrinks the buffer";
  EXPECT_TRUE(a.SetCount(0));
  EXPECT_EQ(a.GetData(), nullptr);
  EXPECT_TRUE(a.IsEmpty());
  Fill(a, {4});
  a.RemoveAll();
  EXPECT_EQ(a.GetData(), nullptr);
}

TEST(ArrayTest, IndexedAccessIsBoundsChecked) {
  CTavArray<int> a(3, 8);  // capacity 8 beyond the count of 3
  const CTavArray<int>& ca = a;
  // Index 3 lies inside the allocated 8 slots, so only a check against the count, not the
  // capacity, refuses it.
  EXPECT_THROW(a.GetAt(3), CTavInvalidArgException);
  EXPECT_THROW(ca.GetAt(3), CTavInvalidArgException);
  EXPECT_THROW(a[3], CTavInvalidArgException);
  EXPECT_THROW(ca[SIZE_MAX], CTavInvalidArgException);
  EXPECT_THROW(a.SetAt(3, 1), CTavInvalidArgException);
  a.SetAt(2, 9);
  EXPECT_EQ(ca[2], 9);

  CTavArray<int> none;
  EXPECT_THROW(none.GetAt(0), CTavInvalidArgException);
  try {
    none.GetAt(0);
  } catch (const CTavInvalidArgException& e) {
    EXPECT_STREQ(e.GetName(), "NSInvalidArgumentException");
    EXPECT_STREQ(e.GetReason(), "ThrowInvalidArgException()");
  }
}

TEST(ArrayTest, RemoveAtRanges) {
  struct Case {
    const char* label;
    size_t nIndex, nCount;
    bool bThrows;
    std::vector<int> expected;
  };
  // The end of a range may equal the count but not pass it, and the start is checked even when
  // nothing is to be removed. In the last case 1 + SIZE_MAX wraps to 0, which a plain test of the
  // sum against the count would let through.
  const Case cases[] = {
      {"empty range at the end", 3, 0, false, {10, 11, 12}},
      {"middle one", 1, 1, false, {10, 12}},
      {"tail two", 1, 2, false, {10}},
      {"all", 0, 3, false, {}},
      {"one past the end", 2, 2, true, {10, 11, 12}},
      {"start past the end", 4, 0, true, {10, 11, 12}},
      {"count overflows the index", 1, SIZE_MAX, true, {10, 11, 12}},
  };
  for (const Case& c : cases) {
    CTavArray<int> a;
    Fill(a, {10, 11, 12});
    if (c.bThrows) {
      EXPECT_THROW(a.RemoveAt(c.nIndex, c.nCount), CTavInvalidArgException) << c.label;
    } else {
      a.RemoveAt(c.nIndex, c.nCount);
    }
    // Also runs after a throw, so a refused range must leave all three elements in place.
    EXPECT_EQ(Values(a), c.expected) << c.label;
  }
}

TEST(ArrayTest, InsertAtAndSetAtGrow) {
  struct Case {
    const char* label;
    std::function<void(CTavArray<int>&)> op;
    std::vector<int> expected;
  };
  // An index past the end raises the count to index plus inserted elements: inserting at 5 into
  // three elements zero-fills slots 3 and 4 and gives a count of 6.
  const Case cases[] = {
      {"insert past the end pads with zeros",
       [](CTavArray<int>& a) { a.InsertAt(5, 7); },
       {10, 11, 12, 0, 0, 7}},
      {"insert at the end appends", [](CTavArray<int>& a) { a.InsertAt(3, 7); }, {10, 11, 12, 7}},
      {"insert two in the middle",
       [](CTavArray<int>& a) { a.InsertAt(1, 7, 2); },
       {10, 7, 7, 11, 12}},
      {"insert at the front", [](CTavArray<int>& a) { a.InsertAt(0, 7); }, {7, 10, 11, 12}},
      {"insert none in the middle", [](CTavArray<int>& a) { a.InsertAt(1, 7, 0); }, {10, 11, 12}},
      {"set at grow past the end",
       [](CTavArray<int>& a) { a.SetAtGrow(4, 7); },
       {10, 11, 12, 0, 7}},
      {"set at grow inside", [](CTavArray<int>& a) { a.SetAtGrow(0, 7); }, {7, 11, 12}},
  };
  for (const Case& c : cases) {
    CTavArray<int> a;
    Fill(a, {10, 11, 12});
    c.op(a);
    EXPECT_EQ(Values(a), c.expected) << c.label;
  }
}

TEST(ArrayTest, WrappingIndexesAreRefused) {
  CTavArray<int> a;
  Fill(a, {10, 11, 12});
  // Each of these needs a new count that wraps: SIZE_MAX + 2 is 1, 1 + SIZE_MAX is 0, and setting
  // slot SIZE_MAX needs SIZE_MAX + 1 slots, again 0. Unchecked, such small sums would look as if
  // they fit the buffer.
  EXPECT_THROW(a.InsertAt(SIZE_MAX, 7, 2), CTavInvalidArgException);
  EXPECT_THROW(a.InsertAt(1, 7, SIZE_MAX), CTavInvalidArgException);
  EXPECT_THROW(a.SetAtGrow(SIZE_MAX, 7), CTavInvalidArgException);
  EXPECT_EQ(Values(a), (std::vector<int>{10, 11, 12}));
}

TEST(ArrayTest, FailedAllocationLeavesTheArrayUnchanged) {
  // The smallest count whose size in bytes no longer fits size_t. With a 4-byte int and a 64-bit
  // size_t it is 2^62, and 2^62 * 4 wraps to 0, so an unchecked product would ask the heap for
  // nothing.
  const size_t nTooMany = SIZE_MAX / sizeof(int) + 1;
  struct Case {
    const char* label;
    std::function<void(CTavArray<int>&)> op;
  };
  const Case throwing[] = {
      {"InsertAt far past the end", [&](CTavArray<int>& a) { a.InsertAt(nTooMany - 1, 7); }},
      {"SetAtGrow far past the end", [&](CTavArray<int>& a) { a.SetAtGrow(nTooMany, 7); }},
  };
  for (const Case& c : throwing) {
    CTavArray<int> a;
    Fill(a, {10, 11, 12});
    const int* pData = a.GetData();
    EXPECT_THROW(c.op(a), CTavMemoryException) << c.label;
    // The same pointer shows that the old buffer was neither freed nor replaced before the failure
    // was known.
    EXPECT_EQ(a.GetData(), pData) << c.label;
    EXPECT_EQ(Values(a), (std::vector<int>{10, 11, 12})) << c.label;
  }

  CTavArray<int> a;
  Fill(a, {10, 11, 12});
  const int* pData = a.GetData();
  EXPECT_FALSE(a.SetCount(nTooMany, 5));
  // A step of -1 keeps the 5 set one line above. The array has capacity 5 here, so the next
  // capacity is 10; the automatic step of 4 would have given 9.
  EXPECT_FALSE(a.SetSize(nTooMany, -1));
  EXPECT_EQ(a.GetData(), pData);
  EXPECT_EQ(Values(a), (std::vector<int>{10, 11, 12}));
  // The step set by the failed call stays in force.
  EXPECT_EQ(CapacitiesWhileAdding(a, 8), (std::vector<size_t>{5, 10}));

  CTavArray<int> empty;
  EXPECT_FALSE(empty.SetCount(nTooMany));
  EXPECT_EQ(empty.GetData(), nullptr);
  // A constructor has no result to report failure with, so it throws where SetCount returns false.
  EXPECT_THROW((CTavArray<int>(nTooMany, -1)), CTavMemoryException);
}

TEST(ArrayTest, ElementsAreConstructedAndDestroyedOnce) {
  // The live count is shared by all probes of the process, so the checks use differences from this
  // starting value.
  const int nBaseline = Probe::s_nLive;
  {
    CTavArray<Probe> a;
    for (int i = 1; i <= 20; i++) a.Add(Probe(i));  // grows and relocates several times
    EXPECT_EQ(Probe::s_nLive - nBaseline, 20);
    // The array becomes 1, -1, -1, 2, 3, 4, 5, 6 and so on, 22 elements. Removing three from index
    // 4 takes out 3, 4 and 5, which leaves 19 with 6 at index 4.
    a.InsertAt(1, Probe(-1), 2);
    a.RemoveAt(4, 3);
    EXPECT_EQ(Probe::s_nLive - nBaseline, 19);
    EXPECT_EQ(a[0].n, 1);
    EXPECT_EQ(a[1].n, -1);
    EXPECT_EQ(a[3].n, 2);
    EXPECT_EQ(a[4].n, 6);

    a.SetCount(5);
    EXPECT_EQ(Probe::s_nLive - nBaseline, 5);
    EXPECT_EQ(a.Add(), 5u);
    EXPECT_EQ(a[5].n, 0);
    a.InsertAt(8, Probe(8));
    EXPECT_EQ(Values(a), (std::vector<int>{1, -1, -1, 2, 6, 0, 0, 0, 8}));

    CTavArray<Probe> b;
    b.Add(Probe(42));
    // Append returns the index of the first element it added, here 1, after the single 42.
    EXPECT_EQ(b.Append(a), 1u);
    EXPECT_EQ(b.GetCount(), 10u);
    EXPECT_EQ(b[9].n, 8);
    a.Copy(b);
    EXPECT_EQ(Values(a), Values(b));
    // Copying an empty array must destroy the ten elements of b, so only the ten in a stay alive.
    // Removing both -1 probes then leaves 8.
    b.Copy(CTavArray<Probe>());
    EXPECT_TRUE(b.IsEmpty());
    EXPECT_EQ(Probe::s_nLive - nBaseline, 10);
    EXPECT_TRUE(a.FindRemove(Probe(-1), 5));
    EXPECT_EQ(Probe::s_nLive - nBaseline, 8);
  }
  EXPECT_EQ(Probe::s_nLive, nBaseline);
}

TEST(ArrayTest, IndexOfAndFindRemove) {
  struct Case {
    const char* label;
    std::vector<int> initial;
    int nFind;
    size_t nMost;
    bool bRemoved;
    std::vector<int> expected;
  };
  // Adjacent matches are the delicate case: once the first 5 is removed the next slides into its
  // index, so a search that moved on regardless would skip it.
  const Case cases[] = {
      {"first two of three", {5, 5, 5}, 5, 2, true, {5}},
      {"nothing when most is 0", {5, 5, 5}, 5, 0, false, {5, 5, 5}},
      {"all, adjacent and apart", {5, 5, 1, 5}, 5, 10, true, {1}},
      {"absent", {1, 2}, 5, 1, false, {1, 2}},
      {"one stops at the first", {1, 5, 2, 5}, 5, 1, true, {1, 2, 5}},
  };
  for (const Case& c : cases) {
    CTavArray<int> a;
    Fill(a, c.initial);
    EXPECT_EQ(a.FindRemove(c.nFind, c.nMost), c.bRemoved) << c.label;
    EXPECT_EQ(Values(a), c.expected) << c.label;
  }

  CTavArray<int> a;
  Fill(a, {3, 7, 9, 7});
  EXPECT_EQ(a.IndexOf(7), 1);
  EXPECT_EQ(a.IndexOf(3), 0);
  EXPECT_EQ(a.IndexOf(4), -1);
  EXPECT_EQ(CTavArray<int>().IndexOf(0), -1);
}

// Traits with a relocation of their own: growth must go through it rather
// than letting the heap move the bytes.
struct CCountingTraits : TAV::CElementTraits<Probe> {
  // Shared by every array using these traits, so a test resets it before counting. It counts
  // calls, not elements moved.
  static inline int s_nRelocations = 0;
  static void RelocateElements(Probe* pDest, Probe* pSrc, size_t nElements) {
    ++s_nRelocations;
    TAV::CElementTraits<Probe>::RelocateElements(pDest, pSrc, nElements);
  }
};
// Checked at compile time: the inherited relocation allows a plain byte move, while a traits class
// that declares its own RelocateElements, even one that only forwards, turns it off.
static_assert(TAV::TavRelocatesByByteMove_v<int, TAV::CElementTraits<int>>);
static_assert(TAV::TavRelocatesByByteMove_v<Probe, TAV::CElementTraits<Probe>>);
static_assert(!TAV::TavRelocatesByByteMove_v<Probe, CCountingTraits>);

TEST(ArrayTest, GrowthKeepsElementsWhicheverWayTheyMove) {
  using StrA = TAV::CStringT<char>;
  // Strings are moved, never copied: each element still shares its block
  // with the string it was copied from.
  std::vector<StrA> originals;
  for (int i = 0; i < 3000; i++) originals.push_back(StrA("element ") + StrA(std::to_string(i).c_str()));
  {
    CTavArray<StrA> strings;
    for (const StrA& s : originals) strings.Add(s);
    ASSERT_EQ(strings.GetCount(), originals.size());
    for (size_t i = 0; i < originals.size(); i++) {
      // Equal text pointers after many growths show that the element still refers to the
      // original's block and that no growth made a fresh copy of the text.
      ASSERT_EQ(strings[i].GetRawString(), originals[i].GetRawString()) << i;
      ASSERT_TRUE(strings[i].GetData()->IsShared()) << i;
    }
  }
  // With the array gone, each block must be back to one owner. A reference lost or counted twice
  // during a move would show here.
  for (const StrA& s : originals) EXPECT_FALSE(s.GetData()->IsShared());

  // Own relocation: the same capacities, every growth of a filled buffer
  // through the traits, each element alive exactly once.
  const int nBaseline = Probe::s_nLive;
  {
    CTavArray<Probe, CCountingTraits> probes;
    CTavArray<Probe> plain;
    CCountingTraits::s_nRelocations = 0;
    std::vector<size_t> caps = CapacitiesWhileAdding(probes, 300);
    EXPECT_EQ(caps, CapacitiesWhileAdding(plain, 300));
    // The first allocation has no elements to move and is also missing from caps, so the two
    // numbers agree exactly.
    EXPECT_EQ(CCountingTraits::s_nRelocations, static_cast<int>(caps.size()));
    for (size_t i = 0; i < probes.GetCount(); i++) ASSERT_EQ(probes[i].n, static_cast<int>(i));
    // Both arrays are alive here, 300 probes each.
    EXPECT_EQ(Probe::s_nLive - nBaseline, 600);
  }
  EXPECT_EQ(Probe::s_nLive, nBaseline);
}

TEST(ArrayTest, SlotsPastTheCountReadZeroAfterGrowth) {
  // Growing past the capacity from a smaller count: the slots the count
  // gave up come back as zero, not with their old values.
  CTavArray<int> a(0, 16);
  for (int i = 1; i <= 16; i++) a.Add(i);
  ASSERT_TRUE(a.SetCount(2));
  // Slots 2 to 15 still hold 3 to 16 when this call outgrows the capacity of 16. Within the
  // capacity such old values would come back, but a growth must not carry them over.
  ASSERT_TRUE(a.SetCount(40));
  std::vector<int> expected(40, 0);
  expected[0] = 1;
  expected[1] = 2;
  EXPECT_EQ(Values(a), expected);
}

TEST(ArrayTest, ElementPassing) {
  // Numbers and pointers are passed by value, class types by const reference.
  static_assert(std::is_same_v<CTavArray<int>::INARGTYPE, int>);
  static_assert(std::is_same_v<CTavArray<void*>::INARGTYPE, void*>);
  static_assert(std::is_same_v<CTavArray<Probe>::INARGTYPE, const Probe&>);
  static_assert(!std::is_copy_constructible_v<CTavArray<int>>);
  // A short libstdc++ string keeps its characters inside the object and points at them, so after a
  // byte move the pointer would still lead to the old slot.
  static_assert(!TAV::TavIsRelocatable_v<std::string>,
                "CTavArray<std::string> must not compile: libstdc++ strings point into "
                "themselves");
}

TEST(ArrayTest, SortArray) {
  CTavArray<int> a;
  // Both int limits are included because a comparison by subtraction would overflow on them and
  // give the wrong sign. The lowest value is written as a difference, as 2147483648 does not fit
  // an int.
  for (int n : {5, -3, 9, 0, -3, 2147483647, -2147483647 - 1}) a.Add(n);
  TavSortArray(a);
  EXPECT_EQ(Values(a), (std::vector<int>{-2147483647 - 1, -3, -3, 0, 5, 9, 2147483647}));
  TavSortArray(a, [](const void* x, const void* y) {
    return TavSortArrayCompareCallback<int>(y, x);  // descending
  });
  EXPECT_EQ(a[0], 2147483647);
  CTavArray<int> empty;
  // Sorting must accept an array that never allocated a buffer, where there is no first element to
  // take the address of.
  TavSortArray(empty);
  EXPECT_EQ(empty.GetCount(), 0u);
  EXPECT_EQ(TavSortArrayCompareCallback<int>(&a[0], &a[0]), 0);
}

}  // namespace
