// Tests of the string data blocks and the string manager: the size rule,
// the block states and their counters, the nil block and the wipe.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "portable/core/tav-string.h"
#include "testsupport/assert-capture.h"

namespace {

using TAV::CStringData;
using TAV::CTavStringMgr;

using AssertCapture = zemo::test::CAssertCapture;

using Exprs = std::vector<std::string>;

// The expected capacities fit a block of 12 header bytes plus n + 1 characters, rounded up to a
// multiple of 8 bytes. For 4 characters of size 1 that is 12 + 5 = 17, rounded to 24, which leaves
// 12 bytes: 11 characters and the NUL. For 1 character of size 4 it is 12 + 8 = 20, rounded to 24,
// which leaves room for 2 and the NUL.
TEST(StringDataTest, SizeRuleGivesTheDocumentedCapacities) {
  struct Case {
    int nChars;
    int nCharSize;
    int nCapacity;
  };
  const Case aCases[] = {
      {0, 1, 3}, {1, 1, 3}, {3, 1, 3}, {4, 1, 11},        {11, 1, 11},       {12, 1, 19},
      {0, 2, 1}, {1, 2, 1}, {2, 2, 5}, {5, 2, 5},         {6, 2, 9},         {0, 4, 0},
      {1, 4, 2}, {2, 4, 2}, {3, 4, 4}, {20003, 1, 20003}, {30004, 1, 30011}, {32758, 1, 32763},
  };
  for (const Case& c : aCases) {
    SCOPED_TRACE("chars " + std::to_string(c.nChars) + " of size " + std::to_string(c.nCharSize));
    EXPECT_EQ(CTavStringMgr::GetRequiredAllocLength(c.nChars, c.nCharSize), c.nCapacity);
    CStringData* pData = CTavStringMgr::Allocate(c.nChars, c.nCharSize);
    ASSERT_NE(pData, nullptr);
    EXPECT_EQ(pData->m_nAllocLength, c.nCapacity);
    EXPECT_EQ(pData->m_nDataLength, 0);
    // A new block starts with one reference, which belongs to the caller, and with length 0
    // whatever size was asked for.
    EXPECT_EQ(pData->m_nRefs, 1);
    // The whole capacity and its NUL are writable (ASan checks the bytes).
    std::memset(pData->data(), 'x', static_cast<size_t>(c.nCapacity + 1) * c.nCharSize);
    CTavStringMgr::Free(pData);
  }
}

// A value that is already a multiple stays as it is (8 gives 8); others go up, so 13 gives 16.
TEST(StringDataTest, AlignUpRoundsToTheNextMultiple) {
  EXPECT_EQ(tav_align_up(0, 8), 0u);
  EXPECT_EQ(tav_align_up(1, 8), 8u);
  EXPECT_EQ(tav_align_up(8, 8), 8u);
  EXPECT_EQ(tav_align_up(13, 8), 16u);
  EXPECT_EQ(tav_align_up(17, 4), 20u);
}

// Room for INT_MAX characters and a NUL cannot be expressed as an int capacity. Allocate then
// returns null, and GetRequiredAllocLength hands back the requested count instead of a rounded
// one.
TEST(StringDataTest, CapacitiesBeyondThirtyTwoBitsAreRefused) {
  for (int nCharSize : {1, 2, 4}) {
    SCOPED_TRACE(nCharSize);
    EXPECT_EQ(CTavStringMgr::Allocate(INT_MAX, nCharSize), nullptr);
    EXPECT_EQ(CTavStringMgr::GetRequiredAllocLength(INT_MAX, nCharSize), INT_MAX);
  }
  CStringData* pData = CTavStringMgr::Allocate(5, 1);
  ASSERT_NE(pData, nullptr);
  // Six bytes are copied so that the NUL goes along; SetDataLength then counts the five characters
  // without it.
  std::memcpy(pData->data(), "abcde", 6);
  pData->SetDataLength(5);
  // On failure the caller still owns the old block and has to free it, so the result must not
  // overwrite the only pointer to that block.
  EXPECT_EQ(CTavStringMgr::Reallocate(pData, INT_MAX, 1), nullptr);
  // The old block stays valid and unchanged.
  EXPECT_EQ(pData->m_nAllocLength, 11);
  EXPECT_EQ(pData->m_nDataLength, 5);
  EXPECT_STREQ(static_cast<const char*>(pData->data()), "abcde");
  CTavStringMgr::Free(pData);
}

TEST(StringDataTest, ReallocateKeepsLengthCountAndCharacters) {
  CStringData* pData = CTavStringMgr::Allocate(3, 2);
  ASSERT_NE(pData, nullptr);
  std::memcpy(pData->data(), u"xyz", 8);
  pData->SetDataLength(3);
  // Locking first gives the block the count -1, so the test can tell whether the count is carried
  // over or reset to 1.
  pData->Lock();
  // After a successful call only the returned pointer may be used; the old one may refer to memory
  // that has moved.
  CStringData* pNew = CTavStringMgr::Reallocate(pData, 100, 2);
  ASSERT_NE(pNew, nullptr);
  // 101 characters of size 2 with the NUL included take 202 bytes; 12 + 202 = 214 is rounded to
  // 216, which leaves room for 101 and the NUL.
  EXPECT_EQ(pNew->m_nAllocLength, 101);
  EXPECT_EQ(pNew->m_nDataLength, 3);
  EXPECT_EQ(pNew->m_nRefs, -1);
  EXPECT_EQ(std::u16string(static_cast<const char16_t*>(pNew->data())), u"xyz");
  pNew->Release();  // a locked block goes with its first release
}

TEST(StringDataTest, ManagerPreconditionsAreFatalAndRefused) {
  // The capture records the text of each failed assertion and lets the test run on, so both the
  // refusal and its reason can be checked. The recorded texts keep the order of the calls.
  AssertCapture capture;
  EXPECT_EQ(CTavStringMgr::Allocate(-1, 1), nullptr);
  CStringData* pData = CTavStringMgr::Allocate(4, 1);
  ASSERT_NE(pData, nullptr);
  // A second reference makes the block shared. Moving it would leave the other holder with a stale
  // address, so Reallocate refuses.
  pData->AddRef();
  EXPECT_EQ(CTavStringMgr::Reallocate(pData, 100, 1), nullptr);
  EXPECT_EQ(pData->m_nAllocLength, 11);
  // Back to one reference, so that the next call fails on its size of 0 and not on sharing again.
  pData->Release();
  EXPECT_EQ(CTavStringMgr::Reallocate(pData, 0, 1), nullptr);
  EXPECT_EQ(capture.Exprs(), (Exprs{"nChars >= 0", "!pData->IsShared()", "nChars > 0"}));
  pData->Release();
}

// The sign of the count carries the state: 1 is a single owner, 2 and above is shared, and below
// zero is locked, with each further Lock going one lower. Releasing a locked block frees it from
// -2 as well, without stepping through -1.
TEST(StringDataTest, StatesFollowTheCounters) {
  CStringData* pData = CTavStringMgr::Allocate(1, 1);
  ASSERT_NE(pData, nullptr);
  EXPECT_FALSE(pData->IsShared());
  EXPECT_FALSE(pData->IsLocked());
  EXPECT_FALSE(pData->IsStatic());
  EXPECT_FALSE(pData->IsNil());
  pData->AddRef();
  EXPECT_EQ(pData->m_nRefs, 2);
  EXPECT_TRUE(pData->IsShared());
  pData->Release();
  EXPECT_EQ(pData->m_nRefs, 1);
  pData->Lock();
  EXPECT_EQ(pData->m_nRefs, -1);
  EXPECT_TRUE(pData->IsLocked());
  EXPECT_FALSE(pData->IsShared());
  pData->Lock();
  EXPECT_EQ(pData->m_nRefs, -2);
  pData->Release();  // freed at once; LeakSanitizer would report it otherwise
}

TEST(StringDataTest, LockingASharedBlockIsFatalAndRefused) {
  AssertCapture capture;
  CStringData* pData = CTavStringMgr::Allocate(1, 1);
  ASSERT_NE(pData, nullptr);
  pData->AddRef();
  pData->Lock();
  EXPECT_EQ(capture.Exprs(), Exprs{"m_nRefs == 1 || m_nRefs < 0"});
  EXPECT_EQ(pData->m_nRefs, 2);
  // The refused Lock left the count at 2, so two releases are needed to free the block.
  pData->Release();
  pData->Release();
}

TEST(StringDataTest, SetDataLengthRefusesBadLengthsAndStaticBlocks) {
  AssertCapture capture;
  CStringData* pData = CTavStringMgr::Allocate(1, 1);
  ASSERT_NE(pData, nullptr);
  // One character of size 1 gets capacity 3, so 3 is the largest length accepted. -1 fails the
  // first check and 4 the second.
  pData->SetDataLength(3);
  EXPECT_EQ(pData->m_nDataLength, 3);
  pData->SetDataLength(-1);
  pData->SetDataLength(4);
  EXPECT_EQ(pData->m_nDataLength, 3);
  CStringData* pNil = CTavStringMgr::GetNilData();
  // Even length 0 is refused here, because the nil block has the capacity -1 and fails the
  // capacity check.
  pNil->SetDataLength(0);
  EXPECT_EQ(pNil->m_nDataLength, 0);
  EXPECT_EQ(capture.Exprs(),
            (Exprs{"nLength >= 0", "m_nAllocLength >= 0 && nLength <= m_nAllocLength",
                   "m_nAllocLength >= 0 && nLength <= m_nAllocLength"}));
  pData->Release();
}

// The capacity of -1 marks a static block. It is what separates this block from a locked one,
// whose count can also be -1. AddRef and Release leave the count alone, so even an unequal number
// of calls does no harm.
TEST(StringDataTest, NilBlockIsStaticAndUncounted) {
  CStringData* pNil = CTavStringMgr::GetNilData();
  EXPECT_EQ(CTavStringMgr::GetNilString(), pNil);
  EXPECT_EQ(pNil->m_nDataLength, 0);
  EXPECT_EQ(pNil->m_nAllocLength, -1);
  EXPECT_EQ(pNil->m_nRefs, -1);
  const unsigned char* pb = static_cast<const unsigned char*>(pNil->data());
  // Zero bytes at the start make the block read as an empty text for characters of 1, 2 or 4
  // bytes.
  for (int i = 0; i < 8; ++i) EXPECT_EQ(pb[i], 0) << i;
  EXPECT_TRUE(pNil->IsNil());
  EXPECT_TRUE(pNil->IsStatic());
  EXPECT_FALSE(pNil->IsLocked());  // count -1, but static
  EXPECT_FALSE(pNil->IsShared());
  pNil->AddRef();
  pNil->Release();
  pNil->Release();
  EXPECT_EQ(pNil->m_nRefs, -1);
  CTavStringMgr::WipeoutData(pNil, 1);
  EXPECT_EQ(pNil->m_nAllocLength, -1);
}

TEST(StringDataTest, NilBlockIsOneBlockForEveryThread) {
  // The vector has its full size before the first thread starts, and each thread writes only its
  // own slot, so no lock is needed. The slots are read after the joins.
  std::vector<CStringData*> aSeen(8, nullptr);
  std::vector<std::thread> aThreads;
  for (size_t i = 0; i < aSeen.size(); ++i) {
    aThreads.emplace_back([&aSeen, i] { aSeen[i] = CTavStringMgr::GetNilData(); });
  }
  for (std::thread& t : aThreads) t.join();
  for (CStringData* p : aSeen) EXPECT_EQ(p, CTavStringMgr::GetNilData());
}

TEST(StringDataTest, WipeoutZeroesOnlyUnsharedBlocks) {
  CStringData* pData = CTavStringMgr::Allocate(5, 2);
  ASSERT_NE(pData, nullptr);
  std::memcpy(pData->data(), u"hello", 12);
  pData->SetDataLength(5);
  pData->AddRef();
  // The block has two holders here, so the wipe must leave the text that the other one still uses.
  CTavStringMgr::WipeoutData(pData, 2);
  EXPECT_EQ(std::u16string(static_cast<const char16_t*>(pData->data())), u"hello");
  pData->Release();
  // With one holder left the wipe goes through. It clears the whole capacity, not just the length,
  // since older text may lie behind the current end.
  CTavStringMgr::WipeoutData(pData, 2);
  const char16_t* pch = static_cast<const char16_t*>(pData->data());
  for (int i = 0; i < pData->m_nAllocLength; ++i) EXPECT_EQ(pch[i], 0) << i;
  pData->Release();
}

TEST(StringDataTest, SmallStringNilTextIsOneEmptyText) {
  // The function returns the address of a text pointer, so two dereferences reach the first
  // character.
  const char* const* ppA = TAV::CSmallStringT<char>::GetNilString();
  const char16_t* const* ppW = TAV::CSmallStringT<char16_t>::GetNilString();
  ASSERT_NE(ppA, nullptr);
  ASSERT_NE(ppW, nullptr);
  EXPECT_EQ(**ppA, 0);
  EXPECT_EQ(**ppW, 0);
  EXPECT_EQ(TAV::CSmallStringT<char>::GetNilString(), ppA);
}

}  // namespace
