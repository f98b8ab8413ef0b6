// Covers the address-statistics tree: which texts are addresses, the
// parents an address gets, and that a transaction counts on every level.
#include <gtest/gtest.h>

#include <string>

#include "portable/ipinfo/tav-ip-tree.h"

namespace {

TEST(IpTree, AddressesGetNodesAndOthersNone) {
  const struct {
    const char* pszText;
    bool bNode;
    const char* pszName;
    const char* pszParent;
  } rows[] = {
      {"10.1.2.3", true, "10.1.2.3", "10.1.2.*"},
      {"::ffff:10.1.2.4", true, "10.1.2.4", "10.1.2.*"},
      {"::1", true, "::1", "IPv6"},
      {"[2001:db8::1]", true, "2001:db8::1", "IPv6"},
      {"example.org", false, "", ""},
      {"10.1.2", false, "", ""},
      {"", false, "", ""},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.pszText);
    bool bNew = false;
    TavIpAddrNode* p = TavLookupCreateIpAddrInTree(r.pszText, true, bNew, nullptr, nullptr);
    ASSERT_EQ(r.bNode, p != nullptr);
    if (!p) continue;
    EXPECT_TRUE(bNew);
    EXPECT_STREQ(r.pszName, p->sName);
    ASSERT_NE(nullptr, p->pParent);
    EXPECT_STREQ(r.pszParent, p->pParent->sName);
    TavIpAddrNode* pAgain = TavLookupCreateIpAddrInTree(r.pszText, true, bNew, nullptr, nullptr);
    EXPECT_EQ(p, pAgain);
    EXPECT_FALSE(bNew);
  }
  bool bNew = true;
  EXPECT_EQ(nullptr, TavLookupCreateIpAddrInTree("10.9.9.9", false, bNew, nullptr, nullptr));
}

TEST(IpTree, ATransactionCountsOnEveryLevel) {
  bool bNew = false;
  TavIpAddrNode* a = TavLookupCreateIpAddrInTree("172.16.5.1", true, bNew, nullptr, nullptr);
  TavIpAddrNode* b = TavLookupCreateIpAddrInTree("172.16.6.1", true, bNew, nullptr, nullptr);
  TavIpTreeAddTxn(a, 100, 1000);
  TavIpTreeAddTxn(b, 10, 20);
  int64_t nNet16 = -1, nNet24 = -1;
  for (const TavIpAddrFigures& f : TavIpTreeSnapshot()) {
    if (f.sName == "172.16.*") nNet16 = f.nBytesOut;
    if (f.sName == "172.16.5.*") nNet24 = f.nBytesOut;
    if (f.sName == "172.16.5.1") {
      EXPECT_EQ(1, f.nTxns);
      EXPECT_EQ(100, f.nBytesIn);
      EXPECT_EQ(4, f.nDepth);
    }
  }
  EXPECT_EQ(1020, nNet16);
  EXPECT_EQ(1000, nNet24);
}

}  // namespace
