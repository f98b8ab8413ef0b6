// auto-counter-test.cpp: tests of the scoped counter `CAutoCounter`, alone
// and holding a hash map still while a walk removes entries.
#include "portable/files/tav-auto-counter.h"

#include <gtest/gtest.h>

#include <set>

#include "portable/core/tav-map.h"

namespace {

TEST(AutoCounterTest, RaisesForItsLifetimeAndDetachesOnce) {
  int32_t nCounter = 5;
  {
    CAutoCounter outer(nCounter);
    EXPECT_EQ(nCounter, 6);
    {
      CAutoCounter inner(nCounter);
      EXPECT_EQ(nCounter, 7);
    }
    EXPECT_EQ(nCounter, 6);
    outer.Detach();
    EXPECT_EQ(nCounter, 5);
    outer.Detach();
    EXPECT_EQ(nCounter, 5) << "a second Detach does nothing";
  }
  EXPECT_EQ(nCounter, 5) << "the destructor after Detach does nothing";
}

// A map whose bin count the test can see.
class CCountedMap : public TAV::CTavMap<int, int> {
 public:
  uint32_t Bins() const { return m_nBins; }
};

TEST(AutoCounterTest, HoldsMapStillDuringRemovingWalk) {
  CCountedMap map;
  for (int k = 0; k < 120; k++) map.SetAt(k, k);
  ASSERT_EQ(map.Bins(), 163u);
  std::multiset<int> seen;
  {
    CAutoCounter hold(map.GetLockCounter());
    EXPECT_TRUE(map.IsLocked());
    // Without the hold the table would shrink to 53 bins when the count
    // falls to 39, relinking the chains under the walk.
    for (__POSITION* pos = map.GetStartPosition(); pos != nullptr;) {
      __POSITION* cur = pos;
      const int key = map.GetNext(pos)->m_key;
      seen.insert(key);
      if (key % 4 != 0) map.RemoveAtPos(cur);
    }
    EXPECT_EQ(map.Bins(), 163u);
  }
  EXPECT_FALSE(map.IsLocked());
  EXPECT_EQ(seen.size(), 120u);
  EXPECT_EQ(std::set<int>(seen.begin(), seen.end()).size(), 120u) << "every entry once";
  EXPECT_EQ(map.GetCount(), 30u);
  for (int k = 0; k < 120; k += 4) EXPECT_NE(map.Lookup(k), nullptr) << k;
  map.RemoveKey(0);
  EXPECT_EQ(map.Bins(), 41u) << "released, the next removal shrinks 29 entries to 41 bins";
}

}  // namespace
