// rbmap-test.cpp: the ordered maps `TAV::CRBMap` and `TAV::CRBMultiMap`,
// and the tree instances over strings and numbers that the system uses.
#include "portable/core/tav-rbmap.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "portable/core/tav-string-traits.h"
#include "portable/core/tav-string.h"

namespace {

using StrA = TAV::CStringT<char>;
using TraitsAI = TAV::CStringElementTraitsI<StrA>;
using TAV::CRBMap;
using TAV::CRBMultiMap;

// The entries in key order as "key=value" texts.
template <class TMap>
std::vector<std::string> Entries(const TMap& map) {
  std::vector<std::string> out;
  // `GetNext` returns the entry at `pos` and moves `pos` on, setting it to nullptr after the last
  // entry. That is why the loop has no step of its own.
  for (__POSITION* pos = map.GetHeadPosition(); pos != nullptr;) {
    const auto* pPair = map.GetNext(pos);
    out.push_back(std::string(pPair->m_key.GetRawString()) + "=" + std::to_string(pPair->m_value));
  }
  return out;
}

TEST(OrderedMap, SetAtLookupAndRemove) {
  CRBMap<StrA, int> map(10);
  // The returned entry pointer is kept so that its address can be compared after the key has been
  // set again.
  const auto* pFirst = map.SetAt("b", 1);
  map.SetAt("a", 2);
  const auto* pAgain = map.SetAt("b", 3);
  EXPECT_EQ(pFirst, pAgain) << "the second SetAt keeps the entry and its position";
  EXPECT_EQ(map.GetCount(), 2u);
  EXPECT_EQ(Entries(map), (std::vector<std::string>{"a=2", "b=3"}));

  // A value that no entry has, so a failed lookup that wrote to the output would be seen.
  int n = -1;
  EXPECT_FALSE(map.Lookup("zz", n));
  EXPECT_EQ(n, -1) << "a missing key leaves the output untouched";
  EXPECT_TRUE(map.Lookup("a", n));
  EXPECT_EQ(n, 2);
  EXPECT_EQ(map.Lookup("zz"), nullptr);

  EXPECT_FALSE(map.RemoveKey("zz"));
  EXPECT_EQ(map.GetCount(), 2u);
  EXPECT_TRUE(map.RemoveKey("a"));
  EXPECT_EQ(Entries(map), (std::vector<std::string>{"b=3"}));
}

TEST(OrderedMap, IndexInsertsADefaultValueOnce) {
  CRBMap<unsigned short, unsigned int> map(10);
  // Merely reading through the index operator inserts the key, with a zero value for a number. The
  // later uses find that same entry, so the count stays 1.
  EXPECT_EQ(map[7], 0u);
  map[7] = 9;
  EXPECT_EQ(map[7], 9u);
  EXPECT_EQ(map.GetCount(), 1u);
  CRBMap<int, StrA> texts(1);
  EXPECT_TRUE(texts[1].IsEmpty());
  EXPECT_EQ(texts.GetCount(), 1u);
}

// With the case-insensitive traits "Accept" equals "ACCEPT". The second `SetAt` therefore replaces
// the value only and leaves the stored key as first written.
TEST(OrderedMap, CaseInsensitiveKeysKeepTheirFirstSpelling) {
  CRBMap<StrA, int, TraitsAI> map(10);
  map.SetAt("ACCEPT", 1);
  map.SetAt("Accept", 2);
  ASSERT_EQ(map.GetCount(), 1u);
  const auto* pPair = map.Lookup("accept");
  ASSERT_NE(pPair, nullptr);
  EXPECT_STREQ(pPair->m_key.GetRawString(), "ACCEPT");
  EXPECT_EQ(pPair->m_value, 2);

  // With the default traits case matters, so the same two calls make two entries.
  CRBMap<StrA, int> ordinal(10);
  ordinal.SetAt("ACCEPT", 1);
  ordinal.SetAt("Accept", 2);
  EXPECT_EQ(ordinal.GetCount(), 2u);
}

TEST(OrderedMap, CopyLeavesExactlyTheSourceEntries) {
  CRBMap<StrA, int> src(10), dst(10);
  src.SetAt("x", 1);
  src.SetAt("y", 2);
  // The target starts with one key that the source lacks and one that it shares with another
  // value. Copying must drop "old" and turn "x" from 5 into 1, so a merge would fail.
  dst.SetAt("old", 9);
  dst.SetAt("x", 5);
  dst.Copy(src);
  EXPECT_EQ(Entries(dst), Entries(src));
}

// Entries of key `k` as the usual walk yields them.
std::vector<int> ValuesOf(const CRBMultiMap<StrA, int>& map, const StrA& k) {
  std::vector<int> out;
  // `GetNextWithKey` returns the current entry and moves `pos` to the next one only while the key
  // stays equal, otherwise to nullptr. The key must therefore be passed at every step.
  for (__POSITION* pos = map.FindFirstWithKey(k); pos != nullptr;) {
    out.push_back(map.GetNextWithKey(pos, k)->m_value);
  }
  return out;
}

TEST(OrderedMultiMap, EqualKeysNewestFirst) {
  CRBMultiMap<StrA, int> map(10);
  map.Insert("a", 0);
  // Each insertion goes in front of the entries with an equal key, so inserting 1, 2, 3 is read
  // back as 3, 2, 1. The neighbours "a" and "z" show that the walk keeps to its own key.
  for (int v : {1, 2, 3}) map.Insert("k", v);
  map.Insert("z", 4);
  EXPECT_EQ(ValuesOf(map, "k"), (std::vector<int>{3, 2, 1}))
      << "the walk stops before the greater key z";
  EXPECT_EQ(map.Lookup("k")->m_value, 3) << "map operations act on the newest entry";
  // `SetAt` does not add an entry when the key exists: it overwrites the newest value, 3, and
  // leaves the older 2 and 1.
  map.SetAt("k", 30);
  EXPECT_EQ(ValuesOf(map, "k"), (std::vector<int>{30, 2, 1}));
  EXPECT_TRUE(ValuesOf(map, "m").empty());

  // Removing by key takes out all equal entries and returns their number, so a second call returns
  // 0.
  EXPECT_EQ(map.RemoveKey("k"), 3u);
  EXPECT_EQ(map.RemoveKey("k"), 0u);
  EXPECT_EQ(Entries(map), (std::vector<std::string>{"a=0", "z=4"}));
}

TEST(OrderedMultiMap, CopyKeepsTheOrderOfEqualKeys) {
  CRBMultiMap<StrA, int> src(10), dst(10);
  for (int v : {1, 2, 3}) src.Insert("k", v);
  src.Insert("b", 7);
  dst.Insert("gone", 1);
  // Inserting the source entries one by one from the head would reverse equal keys, because every
  // insertion goes to the front of its group. The copy must still read 3, 2, 1.
  dst.Copy(src);
  EXPECT_EQ(dst.GetCount(), src.GetCount());
  EXPECT_EQ(Entries(dst), Entries(src));
  EXPECT_EQ(ValuesOf(dst, "k"), (std::vector<int>{3, 2, 1}));
}

// The instance the cyclic walk uses: after the last key served, start over
// at the head.
TEST(OrderedMapInstances, CyclicWalkByFindFirstKeyAfter) {
  CRBMap<unsigned int, unsigned long> map(10);
  for (unsigned k : {30u, 10u, 20u}) map.SetAt(k, k * 2ul);
  std::vector<unsigned> served;
  // The search is for a key strictly greater than this, so starting at 0 finds 10 first. It then
  // gives 20 and 30, and after 30 nothing is found.
  unsigned nLast = 0;
  for (int i = 0; i < 5; i++) {
    __POSITION* pos = map.FindFirstKeyAfter(nLast);
    // Wrapping to the head needs a map with at least one entry, because `GetKeyAt` is given the
    // position without another check.
    if (pos == nullptr) pos = map.GetHeadPosition();
    nLast = map.GetKeyAt(pos);
    served.push_back(nLast);
  }
  EXPECT_EQ(served, (std::vector<unsigned>{10, 20, 30, 10, 20}));
}

TEST(OrderedMapInstances, ByteKeysIterateInNumericOrder) {
  CRBMap<unsigned char, StrA> map(10);
  // Inserts 255, 204, 153, 102, 51 and 0, the reverse of the expected order. Keys above 127 would
  // come first if bytes were compared as signed.
  for (int k = 255; k >= 0; k -= 51) map[static_cast<unsigned char>(k)] = "v";
  std::vector<int> keys;
  for (__POSITION* pos = map.GetHeadPosition(); pos != nullptr;) {
    unsigned char k = 0;
    StrA v;
    map.GetNextAssoc(pos, k, v);
    keys.push_back(k);
  }
  EXPECT_EQ(keys, (std::vector<int>{0, 51, 102, 153, 204, 255}));
}

TEST(OrderedMapInstances, OtherKeyAndValueTypes) {
  CRBMap<StrA, StrA> strings(10);
  strings["k"] = "v";
  EXPECT_STREQ(strings.Lookup("k")->m_value.GetRawString(), "v");
  CRBMap<StrA, StrA, TraitsAI> folded(10);
  folded["Name"] = "1";
  EXPECT_NE(folded.Find("NAME"), nullptr);
  CRBMap<StrA, long long> counters(10);
  EXPECT_TRUE(counters.IsEmpty());
  // Larger than 32 bits can hold, so a value cut on its way in or out would be noticed.
  counters.SetAt("n", 1LL << 40);
  long long n = 0;
  EXPECT_TRUE(counters.Lookup("n", n));
  EXPECT_EQ(n, 1LL << 40);
  CRBMap<StrA, bool, TraitsAI> flagsI(10);
  flagsI.SetAt("On", true);
  flagsI.SetAt("ON", false);
  EXPECT_EQ(flagsI.GetCount(), 1u);
  CRBMap<StrA, bool> flags(10);
  flags.SetAt("a", true);
  EXPECT_TRUE(flags.RemoveKey("a"));
  CRBMap<int, bool> ints(10);
  ints.SetAt(-1, true);
  bool b = false;
  // `b` starts as false, so the test passes only if the lookup succeeds and also writes the stored
  // true.
  EXPECT_TRUE(ints.Lookup(-1, b) && b);
  CRBMap<unsigned int, StrA> names(10);
  names[2] = "two";
  EXPECT_EQ(names.GetCount(), 1u);
}

}  // namespace
