// map-test.cpp: tests of the hash map `TAV::CTavMap`.
//
// They pin the sizing rules (prime bin counts, the grow and shrink
// thresholds, what the lock counter holds back), the order of a walk, node
// and block handling, and a fixed-seed random run against
// std::unordered_map with `CheckMap` verifying the chains after each step.
#include "portable/core/tav-map.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

#include "portable/core/tav-string-traits.h"
#include "portable/core/tav-string.h"
#include "testsupport/assert-capture.h"

namespace {

using TAV::CTavMap;

// A map with its internals open to the checks.
template <typename K, typename V, class KTraits = TAV::CElementTraits<K>>
class CTestMap : public CTavMap<K, V, KTraits> {
 public:
  using Base = CTavMap<K, V, KTraits>;
  using CNode = typename Base::CNode;
  using Base::Base;

  // The base class depends on the template parameters, so its members are found only through
  // this-> here and in the methods below.
  uint32_t Bins() const { return this->m_nBins; }
  bool HasBinArray() const { return this->m_ppBins != nullptr; }
  CNode** BinArray() const { return this->m_ppBins; }
  bool HasBlocks() const { return this->m_pBlocks != nullptr; }
  uint64_t HiThreshold() const { return this->m_nHiRehashThreshold; }
  uint64_t LoThreshold() const { return this->m_nLoRehashThreshold; }
  int CountBlocks() const {
    int n = 0;
    // Blocks form a singly linked chain through m_pNextBlock, and the count is the length of that
    // chain.
    for (TAV::CTavPlex* p = this->m_pBlocks; p != nullptr; p = p->m_pNextBlock) n++;
    return n;
  }

  // Every entry lies on the chain of its hash modulo the bin count, with
  // the hash of its key, and the chains hold exactly the count.
  void CheckMap() const {
    // Without a bin array there are no chains to walk, which is only consistent with a count of
    // zero.
    if (this->m_ppBins == nullptr) {
      EXPECT_EQ(this->m_nElements, 0u);
      return;
    }
    uint64_t nNodes = 0;
    for (uint32_t i = 0; i < this->m_nBins; i++) {
      for (const CNode* p = this->m_ppBins[i]; p != nullptr; p = p->m_pNext) {
        nNodes++;
        EXPECT_EQ(p->GetHash() % this->m_nBins, i) << "node on the wrong chain";
        // The hash stored in the node is compared with one computed afresh from its key, narrowed
        // to the 32 bits the node keeps. This catches a node stored with the hash of a different
        // key.
        EXPECT_EQ(p->GetHash(), static_cast<uint32_t>(KTraits::Hash(p->m_key)));
      }
    }
    // The total shows nodes dropped from their chain or still linked after removal, which the
    // check of each node cannot see.
    EXPECT_EQ(nNodes, this->m_nElements);
    if (this->m_nElements == 0) {
      EXPECT_FALSE(HasBlocks()) << "an emptied map keeps no blocks";
    }
  }
};

using IntMap = CTestMap<int, int>;

template <typename Map>
std::vector<int> KeysInOrder(const Map& map) {
  std::vector<int> keys;
  // GetNextKey returns the key at pos and advances pos, so the loop needs no step and ends at
  // null.
  for (__POSITION* pos = map.GetStartPosition(); pos != nullptr;)
    keys.push_back(map.GetNextKey(pos));
  return keys;
}

TEST(TavMapTest, NewMapAllocatesNothing) {
  IntMap map;
  EXPECT_EQ(map.Bins(), 17u);
  // The default loads give 17 * 2.25 = 38.25, cut to 38. The low side would be 17 * 0.25 = 4, but
  // a table this small has a threshold of 0 and so does not shrink.
  EXPECT_EQ(map.HiThreshold(), 38u);
  EXPECT_EQ(map.LoThreshold(), 0u);
  // Lookups and removals must cope with a bin array that does not exist yet, and must not create
  // it, as the checks at the end confirm.
  EXPECT_EQ(map.Lookup(3), nullptr);
  int value = 42;
  EXPECT_FALSE(map.Lookup(3, value));
  EXPECT_EQ(value, 42) << "absent key leaves the out-argument alone";
  EXPECT_FALSE(map.RemoveKey(3));
  EXPECT_EQ(map.GetStartPosition(), nullptr);
  EXPECT_FALSE(map.HasBinArray());
  EXPECT_FALSE(map.HasBlocks());
}

TEST(TavMapTest, PickSizeChoosesFromPrimeTable) {
  IntMap map;
  // The wanted size is the count divided by the optimal load 0.75, and the result is the first
  // table prime not below it. For 14 entries that is 18.67, which passes 17 and gives 23; for 13
  // it is 17.33, cut to 17, which still fits.
  const struct {
    const char* label;
    uint64_t count;
    uint32_t bins;
  } cases[] = {
      {"empty", 0, 17},
      {"12 wants 16", 12, 17},
      {"13 wants 17", 13, 17},
      {"14 wants 18", 14, 23},
      {"1000 wants 1333", 1000, 1627},
      {"largest prime reached", 9987066, 13316089},
      {"beyond the table: the quotient itself", 10000000, 13333333},
      {"beyond 32 bits: capped", uint64_t{1} << 40, 4294967295u},
  };
  for (const auto& c : cases) EXPECT_EQ(map.PickSize(c.count), c.bins) << c.label;
}

TEST(TavMapTest, ThresholdsFollowBinCount) {
  // Both thresholds are products of the bin count, cut to whole numbers: 163 * 2.25 = 366.75 gives
  // 366, and 163 * 0.25 = 40.75 gives 40. For 53 bins the low product would be 13, but the
  // threshold is still 0.
  const struct {
    uint32_t bins;
    uint64_t hi, lo;
  } cases[] = {{17, 38, 0}, {53, 119, 0}, {163, 366, 40}, {521, 1172, 130}};
  for (const auto& c : cases) {
    IntMap map(c.bins);
    EXPECT_EQ(map.HiThreshold(), c.hi) << c.bins << " bins";
    EXPECT_EQ(map.LoThreshold(), c.lo) << c.bins << " bins";
  }
}

TEST(TavMapTest, InsertionsGrowAtHighThreshold) {
  // count reached -> bins right after that insertion
  const std::vector<std::pair<int, uint32_t>> steps = {
      {38, 17},    {39, 53},     {119, 53},    {120, 163},   {366, 163},    {367, 521},
      {1172, 521}, {1173, 1627}, {3660, 1627}, {3661, 5167}, {11625, 5167}, {11626, 16411}};
  IntMap map;
  int n = 0;
  for (const auto& [count, bins] : steps) {
    // The counter n carries on from step to step, so a single map grows through all the sizes.
    for (; n < count; n++) map.SetAt(n, n);
    EXPECT_EQ(map.Bins(), bins) << "after " << count << " insertions";
  }
  map.CheckMap();
}

TEST(TavMapTest, RemovalsShrinkAtLowThresholdOnly) {
  IntMap map;
  // The 120th entry passes the threshold of 119 for 53 bins, which brings the map to 163.
  for (int k = 0; k < 120; k++) map.SetAt(k, k);
  ASSERT_EQ(map.Bins(), 163u);
  int k = 0;
  while (map.GetCount() > 40) map.RemoveKey(k++);
  EXPECT_EQ(map.Bins(), 163u) << "40 is not below the low threshold";
  // With 39 entries the count drops below 40, and 39 / 0.75 = 52 selects 53 bins.
  map.RemoveKey(k++);
  EXPECT_EQ(map.Bins(), 53u) << "39 entries shrink 163 bins";
  while (k < 120) map.RemoveKey(k++);
  EXPECT_TRUE(map.IsEmpty());
  EXPECT_EQ(map.Bins(), 53u) << "53 bins have no low threshold";
  // Emptying the map by single removals releases the node blocks but keeps the bin array, unlike
  // RemoveAll.
  EXPECT_TRUE(map.HasBinArray());
  EXPECT_FALSE(map.HasBlocks());
  map.CheckMap();
}

TEST(TavMapTest, RemoveAllKeepsBinCountForNextInsertion) {
  IntMap map;
  for (int k = 0; k < 120; k++) map.SetAt(k, k);
  map.RemoveAll();
  EXPECT_FALSE(map.HasBinArray());
  EXPECT_FALSE(map.HasBlocks());
  EXPECT_EQ(map.Bins(), 163u);
  // The array freed by RemoveAll is allocated again at the remembered 163 bins, not at the size a
  // single entry would need.
  map.SetAt(7, 7);
  EXPECT_EQ(map.Bins(), 163u);
  EXPECT_TRUE(map.HasBinArray());
  map.RemoveKey(7);
  EXPECT_EQ(map.Bins(), 17u) << "0 is below the low threshold 40";
  EXPECT_FALSE(map.HasBlocks());
}

TEST(TavMapTest, LockCounterHoldsSizeUntilExplicitRehash) {
  IntMap map;
  map.DisableAutoRehash();
  EXPECT_TRUE(map.IsLocked());
  // A thousand entries in 17 bins make chains of about 59 nodes; the lock holds back only the
  // resizing, while insertion goes on.
  for (int k = 0; k < 1000; k++) map.SetAt(k, k);
  EXPECT_EQ(map.Bins(), 17u);
  map.EnableAutoRehash();
  EXPECT_FALSE(map.IsLocked());
  EXPECT_EQ(map.Bins(), 17u) << "EnableAutoRehash rehashes nothing";
  // Zero asks the map to choose the size itself: 1000 / 0.75 = 1333 leads to the prime 1627.
  map.Rehash(0);
  EXPECT_EQ(map.Bins(), 1627u);
  map.CheckMap();
  for (int k = 0; k < 1000; k++) ASSERT_NE(map.Lookup(k), nullptr) << k;
}

TEST(TavMapTest, RehashEdgeCases) {
  IntMap map;
  map.Rehash(53);
  EXPECT_EQ(map.Bins(), 53u);
  EXPECT_FALSE(map.HasBinArray()) << "before the first insertion only the count changes";
  map.SetAt(1, 1);
  EXPECT_EQ(map.Bins(), 53u);
  // The address of the bin array shows whether a rehash took place, since the count alone would
  // look the same.
  auto** ppBins = map.BinArray();
  map.Rehash(53);
  EXPECT_EQ(map.BinArray(), ppBins) << "rehash to the current count does nothing";
  // Rehashing relinks the existing nodes into a new array, so a position taken before it stays
  // valid.
  __POSITION* pos = map.Lookup(1);
  map.Rehash(101);
  EXPECT_EQ(map.Bins(), 101u) << "an explicit count is taken as it is";
  EXPECT_EQ(static_cast<__POSITION*>(map.Lookup(1)), pos) << "rehash does not move nodes";
}

TEST(TavMapTest, SetOptimalLoadRehashesOnlyWhenAsked) {
  IntMap map;
  for (int k = 0; k < 30; k++) map.SetAt(k, k);
  // The new maximum load of 1.0 sets the high threshold to 17 at once. The map already holds 30
  // entries and stays overfull, because the last argument is false.
  map.SetOptimalLoad(0.5f, 0.25f, 1.0f, false);
  EXPECT_EQ(map.Bins(), 17u);
  EXPECT_EQ(map.HiThreshold(), 17u);
  map.DisableAutoRehash();
  // The lock suppresses automatic resizing only, so this explicit request still rehashes. The
  // wanted 60 is raised to the table prime 67.
  map.SetOptimalLoad(0.5f, 0.25f, 1.0f, true);
  EXPECT_EQ(map.Bins(), 67u) << "30 / 0.5 wants 60, whatever the lock";
  map.EnableAutoRehash();
  map.CheckMap();
}

TEST(TavMapTest, InitHashTableTakesCountAsPassed) {
  IntMap map;
  // The size 256 is neither prime nor rounded to one; the thresholds follow from it as 256 * 2.25
  // = 576 and 256 * 0.25 = 64.
  EXPECT_TRUE(map.InitHashTable(256, true));
  EXPECT_EQ(map.Bins(), 256u);
  EXPECT_TRUE(map.HasBinArray());
  EXPECT_EQ(map.HiThreshold(), 576u);
  EXPECT_EQ(map.LoThreshold(), 64u);
  // Initialising an empty map again replaces its table; with false the old array goes and none is
  // allocated until it is needed.
  EXPECT_TRUE(map.InitHashTable(100, false));
  EXPECT_FALSE(map.HasBinArray());
  EXPECT_EQ(map.Bins(), 100u);
}

TEST(TavMapTest, InitHashTableRefusesFilledMap) {
  IntMap map;
  for (int k = 0; k < 5; k++) map.SetAt(k, k);
  // The capture has to exist before the refused call, because the check after it reads the
  // assertion text it recorded.
  zemo::test::CAssertCapture capture;
  EXPECT_FALSE(map.InitHashTable(53, true));
  EXPECT_EQ(capture.Exprs(), std::vector<std::string>{"m_nElements == 0"});
  EXPECT_EQ(map.Bins(), 17u);
  EXPECT_EQ(map.GetCount(), 5u);
  map.CheckMap();
}

TEST(TavMapTest, WalkOrderIsBinByBinNewestFirst) {
  // New nodes go to the head of their chain. In 17 bins, 1 and 18 share bin 1, so 18 comes first.
  // For the last case, 1 and 86 share bin 1 both modulo 17 and modulo 5: the chain is 86, 1 before
  // the rehash, and moving the nodes one by one to the new head turns it into 1, 86.
  const struct {
    const char* label;
    std::vector<int> inserted;
    uint32_t rehashTo;  // 0: no rehash after the insertions
    std::vector<int> walked;
  } cases[] = {
      {"shared bin: newest first", {1, 18, 2}, 0, {18, 1, 2}},
      {"-1 hashes to 4294967295, a multiple of 17: bin 0", {1, -1}, 0, {-1, 1}},
      {"bins ascending", {16, 0, 5}, 0, {0, 5, 16}},
      {"a rehash pushes each chain onto the new heads", {1, 86}, 5, {1, 86}},
  };
  for (const auto& c : cases) {
    IntMap map;
    for (int k : c.inserted) map.SetAt(k, k);
    if (c.rehashTo != 0) map.Rehash(c.rehashTo);
    EXPECT_EQ(KeysInOrder(map), c.walked) << c.label;
  }
}

TEST(TavMapTest, InsertionAndLookupForms) {
  IntMap map;
  __POSITION* pos = map.SetAt(5, 50);
  EXPECT_EQ(map.SetAt(5), pos) << "SetAt of a present key returns its position";
  EXPECT_EQ(map.GetValueAt(pos), 50) << "SetAt without a value keeps the value";
  EXPECT_EQ(map.SetAt(5, 51), pos);
  EXPECT_EQ(map.GetValueAt(pos), 51);
  EXPECT_EQ(map[6], 0) << "operator[] value-initialises a new entry";
  map[6] += 4;
  EXPECT_EQ(map[6], 4);
  int value = 0;
  EXPECT_TRUE(map.Lookup(6, value));
  EXPECT_EQ(value, 4);
  // The const reference selects the const overload of Lookup, which also gives access to the node.
  const IntMap& cmap = map;
  ASSERT_NE(cmap.Lookup(5), nullptr);
  EXPECT_EQ(cmap.Lookup(5)->m_value, 51);
  EXPECT_EQ(map.GetKeyAt(pos), 5);
  EXPECT_EQ(map.GetAt(pos)->m_key, 5);
  // Only the keys 5 and 6 were added; the repeated SetAt and operator[] calls found the existing
  // entries and made no duplicates.
  EXPECT_EQ(map.GetCount(), 2u);
}

TEST(TavMapTest, WalkFormsEndWithNull) {
  IntMap map;
  // With a single entry, each walking form must return it and set the position to null in the same
  // call.
  map.SetAt(3, 30);
  __POSITION* pos = map.GetStartPosition();
  int key = 0, value = 0;
  map.GetNextAssoc(pos, key, value);
  EXPECT_EQ(key, 3);
  EXPECT_EQ(value, 30);
  EXPECT_EQ(pos, nullptr);
  pos = map.GetStartPosition();
  EXPECT_EQ(map.GetNextValue(pos), 30);
  EXPECT_EQ(pos, nullptr);
  pos = map.GetStartPosition();
  EXPECT_EQ(map.GetNext(pos)->m_key, 3);
  EXPECT_EQ(pos, nullptr);
}

TEST(TavMapTest, LockedWalkRemovingBehindItselfVisitsEveryEntryOnce) {
  IntMap map;
  for (int k = 0; k < 120; k++) map.SetAt(k, k);
  ASSERT_EQ(map.Bins(), 163u);
  // A multiset keeps repeats, so its size counts visits, and the set built from it later counts
  // distinct keys; both must be 120.
  std::multiset<int> seen;
  // Without the lock, the removal that leaves 39 entries would shrink the table in the middle of
  // the walk and relink the remaining nodes in a different order.
  map.DisableAutoRehash();
  for (__POSITION* pos = map.GetStartPosition(); pos != nullptr;) {
    // The position must move on before the removal, since the node behind cur is released and can
    // no longer lead to the next one.
    __POSITION* cur = pos;
    seen.insert(map.GetNext(pos)->m_key);
    map.RemoveAtPos(cur);
  }
  map.EnableAutoRehash();
  EXPECT_EQ(seen.size(), 120u);
  EXPECT_EQ(std::set<int>(seen.begin(), seen.end()).size(), 120u);
  EXPECT_TRUE(map.IsEmpty());
  EXPECT_EQ(map.Bins(), 163u) << "the locked removals did not shrink the table";
  map.CheckMap();
}

TEST(TavMapTest, RemoveAtPosFindsPredecessorInChain) {
  IntMap map;
  for (int k : {1, 18, 35, 2}) map.SetAt(k, k);  // 35, 18, 1 share bin 1
  // The chain is singly linked, so removal by position has to search from the head of the bin for
  // the node in front. The three removals take a middle node, then the head, then the last node of
  // the chain.
  map.RemoveAtPos(map.Lookup(18));
  EXPECT_EQ(KeysInOrder(map), (std::vector<int>{35, 1, 2}));
  map.RemoveAtPos(map.Lookup(35));
  EXPECT_EQ(KeysInOrder(map), (std::vector<int>{1, 2}));
  map.RemoveAtPos(map.Lookup(1));
  EXPECT_EQ(KeysInOrder(map), (std::vector<int>{2}));
  map.CheckMap();
}

TEST(TavMapTest, NodesComeFromBlocksAndAreReused) {
  // The last argument sets ten nodes per block, so the ten insertions below use up exactly one
  // block.
  CTestMap<int, int> map(17, 0.75f, 0.25f, 2.25f, 10);
  for (int k = 0; k < 10; k++) map.SetAt(k, k);
  EXPECT_EQ(map.CountBlocks(), 1);
  __POSITION* pA = map.Lookup(3);
  __POSITION* pB = map.Lookup(4);
  map.RemoveKey(3);
  map.RemoveKey(4);
  EXPECT_EQ(map.SetAt(100), pB) << "last freed node comes first";
  EXPECT_EQ(map.SetAt(101), pA);
  EXPECT_EQ(map.CountBlocks(), 1);
  // The two reused nodes bring the count back to ten with none free, and this eleventh entry needs
  // a new block.
  map.SetAt(102);
  EXPECT_EQ(map.CountBlocks(), 2);
}

TEST(TavMapTest, KeysWithEqualLowBitsStayApart) {
  CTestMap<uint64_t, int> map;
  // The keys differ by exactly 2^32, so their low 32 bits are equal. A comparison cut to 32 bits
  // would merge them; the map has to compare whole keys.
  const uint64_t k1 = 5, k2 = (uint64_t{1} << 32) + 5;
  map.SetAt(k1, 1);
  map.SetAt(k2, 2);
  EXPECT_EQ(map.GetCount(), 2u);
  EXPECT_EQ(map.Lookup(k1)->m_value, 1);
  EXPECT_EQ(map.Lookup(k2)->m_value, 2);
  EXPECT_TRUE(map.RemoveKey(k2));
  EXPECT_EQ(map.Lookup(k2), nullptr);
  EXPECT_NE(map.Lookup(k1), nullptr);
  map.CheckMap();
}

using CStringA = TAV::CStringT<char>;

TEST(TavMapTest, StringKeysOrdinalAndCaseInsensitive) {
  CTestMap<CStringA, int> ordinal;
  CTestMap<CStringA, int, TAV::CStringElementTraitsI<CStringA>> folded;
  for (const char* psz : {"Accept", "ACCEPT", "accept"}) {
    // operator[] starts a new entry at 0, so each value counts how often its key was met.
    ordinal[CStringA(psz)]++;
    folded[CStringA(psz)]++;
  }
  EXPECT_EQ(ordinal.GetCount(), 3u);
  ASSERT_EQ(folded.GetCount(), 1u);
  // A fourth spelling must reach the same entry; if it did not, operator[] would add a new one
  // with the value 0.
  EXPECT_EQ(folded[CStringA("aCCEPT")], 3);
  __POSITION* pos = folded.GetStartPosition();
  EXPECT_STREQ(static_cast<const char*>(folded.GetKeyAt(pos)), "Accept") << "the first key stays";
  ordinal.CheckMap();
  folded.CheckMap();
}

TEST(TavMapTest, RemovalReleasesStringsAtOnce) {
  CStringA strKey("key"), strValue("value");
  {
    CTavMap<CStringA, CStringA> map;
    map.SetAt(strKey, strValue);
    // Storing a string in the map shares its buffer, so IsShared on the local string tells whether
    // the map still holds a reference.
    EXPECT_TRUE(strKey.GetData()->IsShared());
    EXPECT_TRUE(strValue.GetData()->IsShared());
    // The key passed here is built separately, so it adds no reference to the buffer of strKey.
    EXPECT_TRUE(map.RemoveKey(CStringA("key")));
    EXPECT_FALSE(strKey.GetData()->IsShared());
    EXPECT_FALSE(strValue.GetData()->IsShared());
    // The pair is stored again so that the destructor has an entry to release at the end of the
    // block.
    map.SetAt(strKey, strValue);
  }
  EXPECT_FALSE(strKey.GetData()->IsShared()) << "the destructor releases the rest";
}

// Counts live objects; its copy raises while `s_bThrow` is set.
struct CTracked {
  static inline int s_nLive = 0;
  static inline bool s_bThrow = false;
  int n = 0;
  CTracked(int v = 0) : n(v) { s_nLive++; }
  CTracked(const CTracked& o) : n(o.n) {
    // The throw comes before the increment: an object whose constructor throws is never destroyed,
    // so counting it would leave the total one too high.
    if (s_bThrow) throw std::runtime_error("copy refused");
    s_nLive++;
  }
  // Assignment creates no object and leaves the live count as it is.
  CTracked& operator=(const CTracked&) = default;
  ~CTracked() { s_nLive--; }
  bool operator==(const CTracked& o) const { return n == o.n; }
  operator unsigned long long() const { return static_cast<unsigned long long>(n); }
};

TEST(TavMapTest, ThrowingKeyCopyLeavesMapUnchanged) {
  // The counter is static, so it is reset here before any tracked object is made.
  CTracked::s_nLive = 0;
  {
    CTestMap<CTracked, int> map;
    const CTracked one(1), two(2);
    __POSITION* pFirst = map.SetAt(one, 10);
    // The flag is raised for one call only, because every other copy of a key in this test has to
    // succeed.
    CTracked::s_bThrow = true;
    EXPECT_THROW(map.SetAt(two, 20), std::runtime_error);
    CTracked::s_bThrow = false;
    EXPECT_EQ(map.GetCount(), 1u);
    EXPECT_EQ(map.Lookup(two), nullptr);
    map.CheckMap();
    using CNode = CTestMap<CTracked, int>::CNode;
    // The second node lies directly after the first in the same block, so getting that address
    // shows that the failed insertion did not use it up.
    EXPECT_EQ(static_cast<CNode*>(map.SetAt(two, 20)), static_cast<CNode*>(pFirst) + 1)
        << "the node stayed first on the free list";
    // The four objects are the locals one and two and the two keys copied into the map.
    EXPECT_EQ(CTracked::s_nLive, 4);
  }
  EXPECT_EQ(CTracked::s_nLive, 0) << "every key destroyed exactly once";
}

TEST(TavMapTest, CopyAndCopyCopy) {
  IntMap source;
  for (int k = 0; k < 50; k++) source.SetAt(k, k * 2);
  IntMap target(53);
  // This entry is not in the source and must be gone after Copy, which replaces the contents and
  // does not merge them.
  target.SetAt(999, 1);
  target.Copy(source);
  EXPECT_EQ(target.GetCount(), 50u);
  EXPECT_EQ(target.Lookup(999), nullptr);
  for (int k = 0; k < 50; k++) EXPECT_EQ(target[k], k * 2);
  // Fifty entries stay below the threshold of 119 for 53 bins, so filling the target causes no
  // growth.
  EXPECT_EQ(target.Bins(), 53u) << "the target grows by its own rules";
  // Clearing the target first would destroy the source here, so copying a map onto itself must
  // leave it alone.
  target.Copy(target);
  EXPECT_EQ(target.GetCount(), 50u) << "copying onto itself keeps the contents";

  CTavMap<int, CTavMap<int, int>> nested, nestedCopy;
  nested[1].SetAt(10, 100);
  nested[2].SetAt(20, 200);
  nestedCopy[3].SetAt(30, 300);
  // The values are maps themselves, and CopyCopy carries over their contents as well; the old
  // entry 3 disappears.
  nestedCopy.CopyCopy(nested);
  // The count is checked before the values are read, since operator[] would add a missing key.
  EXPECT_EQ(nestedCopy.GetCount(), 2u);
  EXPECT_EQ(nestedCopy[1][10], 100);
  EXPECT_EQ(nestedCopy[2][20], 200);
  EXPECT_EQ(nestedCopy.Lookup(3), nullptr);
}

TEST(TavMapTest, RandomOperationsMatchUnorderedMap) {
  // The narrow range of 400 keys makes overwrites and successful removals frequent, while 5000
  // keys let the map grow further and make more removals miss.
  const struct {
    unsigned seed;
    int steps;
    int keyRange;
  } runs[] = {{1, 6000, 400}, {2, 6000, 5000}};
  for (const auto& r : runs) {
    SCOPED_TRACE("seed " + std::to_string(r.seed));
    // The output of mt19937 is fixed by the standard for a given seed, so a failing step can be
    // repeated.
    std::mt19937 rng(r.seed);
    IntMap map;
    std::unordered_map<int, int> oracle;
    for (int step = 0; step < r.steps; step++) {
      // Insert-heavy first half, removal-heavy second half: both growth
      // and shrinking happen.
      const unsigned nInsertShare = step < r.steps / 2 ? 70 : 30;
      // The cast to int precedes the subtraction so that keys can be negative: a range of 400
      // gives -200 to 199.
      const int key = static_cast<int>(rng() % r.keyRange) - r.keyRange / 2;
      if (rng() % 100 < nInsertShare) {
        map.SetAt(key, step);
        oracle[key] = step;
      } else {
        // erase returns the number of entries removed, 0 or 1 here, which must agree with the
        // success reported by RemoveKey.
        EXPECT_EQ(map.RemoveKey(key), oracle.erase(key) == 1) << "step " << step;
      }
      ASSERT_EQ(map.GetCount(), oracle.size()) << "step " << step;
      // CheckMap walks the whole table, so it runs on every 97th step and once more at the end.
      if (step % 97 == 0) map.CheckMap();
    }
    map.CheckMap();
    std::unordered_map<int, int> walked;
    for (__POSITION* pos = map.GetStartPosition(); pos != nullptr;) {
      int key = 0, value = 0;
      map.GetNextAssoc(pos, key, value);
      EXPECT_TRUE(walked.emplace(key, value).second) << "key walked twice: " << key;
    }
    // Comparing unordered maps ignores order, so only the keys and values of the walk have to
    // agree.
    EXPECT_EQ(walked, oracle);
  }
}

// Regression: node blocks gave every node the header's 16-byte alignment,
// so values holding a cache-line aligned lock sat misaligned (undefined
// behaviour that the sanitizer reports).
TEST(CTavMapTest, OverAlignedValuesAreAligned) {
  // An alignment of 64 also rounds the size of the struct up to 64 bytes, so each value needs a
  // node placed on such a boundary.
  struct alignas(64) Wide {
    int n = 0;
  };
  TAV::CTavMap<int, Wide> map;
  for (int i = 0; i < 40; i++) map[i].n = i;  // several blocks
  // The second pass starts when all entries are in place, after the 39th has caused a rehash, and
  // checks that the values are still intact and aligned.
  for (int i = 0; i < 40; i++) {
    Wide& w = map[i];
    EXPECT_EQ(reinterpret_cast<uintptr_t>(&w) % 64, 0u) << "key " << i;
    EXPECT_EQ(w.n, i);
  }
}

}  // namespace
