// Covers the client counters of an official server: kinds counted per
// transaction, and the bytes of a transaction on its address's node.
#include <gtest/gtest.h>

#include "portable/http/tav-http-server-txn.h"
#include "portable/ipinfo/tav-ip-tree.h"
#include "portable/services/tav-server-client-stats.h"

namespace {

TEST(ClientStats, KindsAndBytesAreCounted) {
  const TavClientStats before = TavGetClientStats();
  TavHttpServerTxn txn;
  txn.m_sClientIpA = "192.0.2.7";
  txn.m_bSSL = true;
  txn.m_sSSLModeA = "TLSv1.3";
  txn.m_sBrowserA = "curl";
  txn.m_sBrowserVerA = "7.88";
  txn.m_sOsA = "Linux";
  txn.m_nRecvBytes = 300;
  txn.m_nSentBytes = 4000;
  TavProcessUserAgentEtc(txn, true);
  TavProcessTxnOutgoing(txn, true, "", nullptr);
  txn.m_bSSL = false;
  TavProcessUserAgentEtc(txn, false);
  const TavClientStats after = TavGetClientStats();
  EXPECT_EQ(before.nAddresses + 1, after.nAddresses);
  EXPECT_EQ(1, after.tlsModes.at("TLSv1.3") - (before.tlsModes.count("TLSv1.3") ? before.tlsModes.at("TLSv1.3") : 0));
  EXPECT_EQ(1, after.tlsModes.at("plain") - (before.tlsModes.count("plain") ? before.tlsModes.at("plain") : 0));
  EXPECT_EQ(2, after.clients.at("curl 7.88") - (before.clients.count("curl 7.88") ? before.clients.at("curl 7.88") : 0));
  EXPECT_EQ(before.nBytesOut + 4000, after.nBytesOut);
  bool bNew = true;
  TavIpAddrNode* p = TavLookupCreateIpAddrInTree("192.0.2.7", false, bNew, nullptr, nullptr);
  ASSERT_NE(nullptr, p);
  EXPECT_EQ(4000, p->nBytesOut);
  EXPECT_EQ(300, p->nBytesIn);
}

}  // namespace
