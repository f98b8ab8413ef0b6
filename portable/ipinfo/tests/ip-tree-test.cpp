// Covers the IPv4 statistics tree: which texts get which node, request
// counts on every level, and the access list's windows and freeing.
#include <gtest/gtest.h>

#include <string>

#include "portable/ipinfo/tav-ip-tree.h"

namespace {

TEST(IpTree, TextsGetTheNodeOfTheirLevel) {
  const struct {
    const char* pszText;
    bool bNode;
    const char* pszPrefix;
    const char* pszParent;  // null: the root
    bool bStats;
  } rows[] = {
      {"10.1.2.3", true, "10.1.2.3", "10.1.2", true},
      {"::ffff:10.1.2.4", true, "10.1.2.4", "10.1.2", true},
      {"10.1.2", true, "10.1.2", "10.1", false},
      {"10", true, "10", nullptr, false},
      {"::1", true, "::1", "IPv6", true},
      {"[2001:db8::1]", true, "2001:db8::1", "IPv6", true},
      {"example.org", false, "", "", false},
      {"10.256.1.1", false, "", "", false},
      {"1.2.3.4.5", false, "", "", false},
      {"1..2", false, "", "", false},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.pszText);
    bool bNew = false;
    TavIPaddrAggrNode* p =
        TavLookupCreateIpAddrInTree(r.pszText, true, false, false, bNew, nullptr, nullptr);
    ASSERT_EQ(r.bNode, p != nullptr);
    if (!p) continue;
    EXPECT_EQ(r.bStats, bNew);
    EXPECT_EQ(r.bStats, p->m_pStats != nullptr);
    EXPECT_STREQ(r.pszPrefix, p->m_sIpPrefix);
    ASSERT_NE(nullptr, p->m_pParent);
    if (r.pszParent == nullptr)
      EXPECT_EQ(&g_IPaddr_tree_root, p->m_pParent);
    else
      EXPECT_STREQ(r.pszParent, p->m_pParent->m_sIpPrefix);
    // A second lookup must return the same node and report nothing new, even for an address.
    TavIPaddrAggrNode* pAgain =
        TavLookupCreateIpAddrInTree(r.pszText, true, false, false, bNew, nullptr, nullptr);
    EXPECT_EQ(p, pAgain);
    EXPECT_FALSE(bNew);
  }
  bool bNew = true;
  // Without bCreate an unseen address gives null, while the empty text still finds the root.
  EXPECT_EQ(nullptr,
            TavLookupCreateIpAddrInTree("10.9.9.9", false, false, false, bNew, nullptr, nullptr));
  EXPECT_EQ(&g_IPaddr_tree_root,
            TavLookupCreateIpAddrInTree("", false, false, false, bNew, nullptr, nullptr));
}

TEST(IpTree, EveryLevelCountsTheAddressRequests) {
  bool bNew = false;
  for (int i = 0; i < 3; i++)
    TavLookupCreateIpAddrInTree("172.16.5.1", true, true, false, bNew, nullptr, nullptr);
  TavLookupCreateIpAddrInTree("172.16.6.1", true, true, false, bNew, nullptr, nullptr);
  const struct {
    const char* pszPrefix;
    int64_t nRequests;
  } rows[] = {{"172.16.5.1", 3}, {"172.16.5", 3}, {"172.16", 4}, {"172", 4}, {"172.16.6.1", 1}};
  // These lookups pass false for counting, so reading the figures does not change them.
  for (const auto& r : rows) {
    SCOPED_TRACE(r.pszPrefix);
    TavIPaddrAggrNode* p =
        TavLookupCreateIpAddrInTree(r.pszPrefix, false, false, false, bNew, nullptr, nullptr);
    ASSERT_NE(nullptr, p);
    EXPECT_EQ(r.nRequests, p->m_nRequests.load());
  }
}

// Commits accesses of one address at the given times: the windows' sums
// follow them and accesses that left the hour are freed.
TEST(IpTree, WindowsMoveOnAndOldAccessesAreFreed) {
  bool bNew = false;
  TavIPaddrAggrNode* p =
      TavLookupCreateIpAddrInTree("198.51.100.20", true, false, false, bNew, nullptr, nullptr);
  ASSERT_NE(nullptr, p);
  TavIPaddrStats* st = p->m_pStats;
  // Runs one access through its whole life, from append to commit, and checks that the working
  // thread is set in between and cleared at the end.
  auto Commit = [&](int64_t t, int32_t nWeight, int64_t nBytes) {
    TavIpAccessData* a = TavAddNewIpAccessToAccessList(p, true, CTime(t), nullptr);
    EXPECT_TRUE(a->m_tidWorking.IsNotNull());
    TavCommitIpAccessToAccessList(p, a, nWeight, nBytes, nullptr);
    EXPECT_TRUE(a->m_tidWorking.IsNull());
    return a;
  };
  // Weights 5 and 2 at the same second add up to 7 in every window.
  TavIpAccessData* pFirst = Commit(1000, 5, 100);
  Commit(1000, 2, 10);
  EXPECT_EQ(7, st->m_nWtLast_SEC);
  Commit(1030, 1, 1);  // both older than a second, within the minute
  EXPECT_EQ(1, st->m_nWtLast_SEC);
  EXPECT_EQ(8, st->m_nWtLast_MIN);
  EXPECT_EQ(111, st->m_nBytes_Last_HOUR);
  EXPECT_EQ(pFirst, st->m_pAccessHead);
  // One in progress at the head keeps everything after it.
  TavIPaddrAggrNode* q =
      TavLookupCreateIpAddrInTree("198.51.100.21", true, false, false, bNew, nullptr, nullptr);
  // The commit at 9000 puts the hour limit at 5400, so the access of 1000 is out of the window,
  // yet it must not be freed while a thread works on it.
  TavIpAccessData* pWorking = TavAddNewIpAccessToAccessList(q, true, CTime(1000), nullptr);
  TavIpAccessData* pLate = TavAddNewIpAccessToAccessList(q, true, CTime(9000), nullptr);
  TavCommitIpAccessToAccessList(q, pLate, 1, 1, nullptr);
  EXPECT_EQ(pWorking, q->m_pStats->m_pAccessHead);

  // The hour limit is now 4631 - 3600 = 1031, so the accesses of 1000, 1000 and 1030 go and only
  // weight 3 and 1000 bytes remain.
  TavIpAccessData* pLast = Commit(4631, 3, 1000);  // the hour leaves all three
  EXPECT_EQ(3, st->m_nWtLast_HOUR);
  EXPECT_EQ(3, st->m_nWtLast_MIN);
  EXPECT_EQ(1000, st->m_nBytes_Last_HOUR);
  EXPECT_EQ(pLast, st->m_pAccessHead);
  EXPECT_EQ(nullptr, pLast->m_pNext);
  // Appending after the frees would go wrong if the tail or a cursor still pointed into a freed
  // access; weights 3 and 1 give 4.
  Commit(4631, 1, 1);  // the list and its cursors still hold together
  EXPECT_EQ(4, st->m_nWtLast_SEC);
  EXPECT_EQ(pLast, st->m_pAccessHead);
}

}  // namespace
