// tav-server-client-stats.cpp: the traffic accounting of an official
// server; see tav-server-client-stats.h.
#include "portable/services/tav-server-client-stats.h"

#include "portable/core/tav-string-util-display.h"
#include "portable/http/tav-http-server-txn.h"
#include "portable/ipinfo/tav-ip-tree.h"
#include "portable/net/tav-server-stats.h"
#include "portable/sys/tav-thread.h"

using CStr = TAV::CStringT<char>;

// Keeps the traffic figures of a server: client and system kinds per new address, and bytes,
// weight and outcome per finished transaction. TavProcessUserAgentEtc fills the kind tables;
// TavProcessTxnOutgoing adds a transaction to the overall counts, the address tree and that
// address's access list. TavGetClientStats copies the counts out for a reader. The kind tables are
// under g_global_stats_cs, while the overall counts and the tree nodes have locks of their own.
TavClientStatsTable g_SSLmodeStats;
int64_t g_nSSLmodes_total = 0;
bool g_bDoSSLmodeStats = false;
TavClientStatsTable g_BrowserVer_stats;
int64_t g_nBrowserVer_total = 0;
TavClientStatsTable g_BrowsersType_stats;
int64_t g_nBrowsersType_total = 0;
TavClientStatsTable g_OSVer_detailed;
int64_t g_nOSVer_detailed_total = 0;
TavClientStatsTable g_OSVer_summary;
int64_t g_nOSVer_summary_total = 0;
QzAutoCriticalSection g_global_stats_cs("g_global_stats_cs");

namespace {

struct Served {
  QzAutoCriticalSection lock{"TavCountServedTxn"};
  int64_t nTxns = 0, nBytesIn = 0, nBytesOut = 0;
};
// Made on first use and never deleted, so it can still be counted into while other statics are
// being destroyed at exit.
Served& TheServed() {
  static Served* p = new Served;
  return *p;
}

// A key holding one of the listed characters is counted under the fixed text instead, so such
// clients share one row: the browser name 'Fire<fox' lands in '-corrupted-client-'. The total
// rises either way. The caller holds g_global_stats_cs.
void Count(TavClientStatsTable& table, int64_t& nTotal, const CStr& sKey, const char* pszCorrupt) {
  const CStr sUse = sKey.FindOneOf("|<>\\\"'") >= 0 ? CStr(pszCorrupt) : sKey;
  table[sUse]++;
  nTotal++;
}

std::map<std::string, int64_t> Copy(const TavClientStatsTable& table) {
  std::map<std::string, int64_t> out;
  for (__POSITION* pos = table.GetHeadPosition(); pos != nullptr;) {
    const auto* p = table.GetNext(pos);
    out[p->m_key.GetRawString()] = p->m_value;
  }
  return out;
}

bool StartsNoCase(const CStr& s, const char* pszPrefix) {
  const int n = static_cast<int>(strlen(pszPrefix));
  return s.GetLength() >= n && s.Left(n).CompareNoCase(pszPrefix) == 0;
}

}  // namespace

void TavProcessUserAgentEtc(const TavHttpServerTxn& txn, bool bIsNewAddr) {
  // Counts new addresses rather than requests. The lock ends with this block, before the thread
  // table's lock is taken.
  if (bIsNewAddr) {
    QzCritSecLock hold(g_global_stats_cs, "g_BrowserVer_stats.Lookup");
    if (g_bDoSSLmodeStats && txn.m_bSSL) {
      g_SSLmodeStats[txn.m_sSSLModeA]++;
      g_nSSLmodes_total++;
    }
    Count(g_BrowserVer_stats, g_nBrowserVer_total, txn.m_sBrowserA + "^" + txn.m_sBrowserVerA,
          "-corrupted-clientver-");
    Count(g_BrowsersType_stats, g_nBrowsersType_total, txn.m_sBrowserA, "-corrupted-client-");
    Count(g_OSVer_detailed, g_nOSVer_detailed_total,
          txn.m_sOsA + "^" + txn.m_sOsVerA + "^" + txn.m_sOsDetailA, "-corrupted-osver-detail-");
    Count(g_OSVer_summary, g_nOSVer_summary_total, txn.m_sOsA, "-corrupted-osver-summary-");
  }
  QzCritSecLock hold(g_server_thread_stats_lock, "TavProcessUserAgent");
  TavServerThreadStats& st = g_server_thread_stats[TavGetCurrThreadId()];
  st.m_sClientType = txn.m_sBrowserA;
  st.m_sClientOs = txn.m_sOsDetailA;
  if (StartsNoCase(txn.m_sBrowserA, "qztp")) {
    // Clients whose name starts with 'qztp' get a version built from the four parsed numbers; the
    // rest show the version text of the transaction.
    const uint8_t* v = txn.m_uaVersion.m_parts;
    st.m_sClientVersion = CStr().Format("%d.%d.%d.%d", v[0], v[1], v[2], v[3]).Left(36);
  } else {
    st.m_sClientVersion = txn.m_sBrowserVerA;
  }
}

// The order of the tests decides. Status goes first, so a 'create' answered with 404 weighs 5, and
// one answered with 200 weighs 10. 401 must precede the 400 to 404 range or it would weigh 5
// instead of 2. Past the status tests, the URI 'translate' weighs 20 whatever the verb.
int TavComputeTxnWeight(const TavHttpServerTxn& txn, const TavIPaddrStats*) {
  const int n = txn.m_nRespStatus;
  if (n >= 301 && n <= 304) return 1;
  if (n == 401) return 2;
  if (n >= 400 && n <= 404) return 5;
  if (txn.m_sUriA.CompareNoCase("translate") == 0) return 20;
  for (const char* psz :
       {"create", "update", "delete", "getshared", "updateshared", "deletshared", "newcert"})
    if (txn.m_sVerbA.CompareNoCase(psz) == 0) return 10;
  return 1;
}

void TavProcessTxnOutgoing(TavHttpServerTxn& txn, bool bResult, const CStr& sSite,
                           ICopyCallbacks* pCallbacks) {
  // Counted before the tree lookup, so the overall figures include the transaction even if no node
  // is found for its address.
  TavCountServedTxn(txn);
  bool bNew = false;
  TavIPaddrAggrNode* pNode =
      TavLookupCreateIpAddrInTree(txn.m_sClientIpA, true, false, false, bNew, pCallbacks, nullptr);
  if (pNode == nullptr) {
    TAV_SOFTASSERT(false);
    return;
  }
  if (pCallbacks)
    pCallbacks->cbLog(
        eLogLevel(3),
        CStr().Format("TxnLength: ipaddr=%s recd=%lld sent=%lld", txn.m_sClientIpA.GetRawString(),
                      static_cast<long long>(txn.m_nRecvBytes),
                      static_cast<long long>(txn.m_nSentBytes)),
        nullptr);
  // Adds the bytes to the address's own node and to each node above it, so a parent's totals
  // include this traffic.
  for (TavIPaddrAggrNode* p = pNode; p != nullptr; p = p->m_pParent) {
    p->m_nTotalRecd += txn.m_nRecvBytes;
    p->m_nTotalSent += txn.m_nSentBytes;
  }
  QzCritSecLock hold(pNode->m_cs, "TavAddSrvTxnToTree");
  TavIPaddrStats* st = pNode->m_pStats;
  if (st == nullptr) {
    TAV_SOFTASSERT(false);
    return;
  }
  CStr sUri = txn.m_sUriA;
  if (!txn.m_sQueryA.IsEmpty()) sUri += "?" + txn.m_sQueryA;
  // 'a' with query 'x=1' becomes 'a?x=1'; '/' stands in only when both are empty.
  if (sUri.IsEmpty()) sUri = "/";
  st->m_sUserAgent = txn.GetInHeader("user-agent");
  TavIpAccessData* pAcc = TavAddNewIpAccessToAccessList(pNode, true, txn.m_tRecvStart, pCallbacks);
  if (pAcc == nullptr) {
    TAV_SOFTASSERT(false);
    return;
  }
  const int nWeight = TavComputeTxnWeight(txn, st);
  TavCommitIpAccessToAccessList(pNode, pAcc, nWeight, txn.m_nRecvBytes + txn.m_nSentBytes,
                                pCallbacks);
  txn.m_pIpAccess = pAcc;
  pAcc->m_sVerb = txn.m_sVerbA;
  pAcc->m_sUri = sUri;
  pAcc->m_sUserAgent = txn.m_sUserAgentA;
  pAcc->m_nCode = txn.m_nRespStatus;
  pAcc->m_sReason = txn.m_sRespReasonA;
  pAcc->m_bBlocked = st->m_bBlocked;
  if (!sSite.IsEmpty()) pAcc->m_sSite = sSite;
  if (pCallbacks)
    pCallbacks->cbLog(
        eLogLevel(3),
        CStr().Format("TXNweight: acc: ipaddr=%s PerSEC=%lld PerMIN=%lld PerHOUR=%lld",
                      txn.m_sClientIpA.GetRawString(), static_cast<long long>(st->m_nWtLast_SEC),
                      static_cast<long long>(st->m_nWtLast_MIN),
                      static_cast<long long>(st->m_nWtLast_HOUR)),
        nullptr);
  pAcc->m_sOutBody = Count64ToStringThou3A(txn.m_nSendContentLength);
  TAV_SOFTASSERT(!pAcc->m_bNetErr);
  // Follows the caller's bResult and not the response status: a 404 with bResult true counts in
  // m_nOK_HR.
  pAcc->m_bNetErr = !bResult;
  if (pAcc->m_bNetErr)
    st->m_nErr_HR++;
  else
    st->m_nOK_HR++;
  if (pCallbacks)
    pCallbacks->cbLog(
        eLogLevel(5),
        CStr().Format("TxnWt++ ip_stat=%p m_nXferBytes=%lld m_bNetErr=%d m_nOK_HR=%d m_nErr_HR=%d "
                      "m_sOutBody=%s",
                      static_cast<void*>(st), static_cast<long long>(pAcc->m_nXferBytes),
                      pAcc->m_bNetErr ? 1 : 0, st->m_nOK_HR, st->m_nErr_HR,
                      pAcc->m_sOutBody.GetRawString()),
        nullptr);
}

__POSITION* TavIpTreeFirstChild(TavIPaddrAggrNode* pNode) {
  QzCritSecLock hold(pNode->m_cs, "GetNextIpTreeUnderLock");
  return pNode->m_pChildren ? pNode->m_pChildren->GetHeadPosition() : nullptr;
}

// One step of a tree walk: takes the child at pos, moves pos to the next sibling (null after the
// last) and returns where that child's own children start, null if it has none. pos must be
// non-null, as m_pChildren is used without a test. The parent is locked before the child; the
// opposite order elsewhere could deadlock.
void GetNextIpTreeUnderLock(TavIPaddrAggrNode* pParent, uint32_t& nKey, TavIPaddrAggrNode*& pChild,
                            __POSITION*& pos, __POSITION*& posChildFirst) {
  QzCritSecLock hold(pParent->m_cs, "GetNextIpTreeUnderLock");
  const auto* pPair = pParent->m_pChildren->GetNext(pos);
  nKey = pPair->m_key;
  pChild = pPair->m_value;
  QzCritSecLock holdChild(pChild->m_cs, "GetNextIpTreeUnderLock");
  posChildFirst = pChild->m_pChildren ? pChild->m_pChildren->GetHeadPosition() : nullptr;
}

void TavCountServedTxn(const TavHttpServerTxn& txn) {
  Served& s = TheServed();
  QzCritSecLock hold(s.lock, "TavCountServedTxn");
  s.nTxns++;
  s.nBytesIn += txn.m_nRecvBytes;
  s.nBytesOut += txn.m_nSentBytes;
}

TavClientStats TavGetClientStats() {
  TavClientStats out;
  {
    Served& s = TheServed();
    // The two groups are read under different locks, one after the other, so counts can move on in
    // between and the result is not one single moment.
    QzCritSecLock hold(s.lock, "TavGetClientStats");
    out.nTxns = s.nTxns;
    out.nBytesIn = s.nBytesIn;
    out.nBytesOut = s.nBytesOut;
  }
  QzCritSecLock hold(g_global_stats_cs, "TavGetClientStats");
  out.tlsModes = Copy(g_SSLmodeStats);
  out.clients = Copy(g_BrowsersType_stats);
  out.clientVersions = Copy(g_BrowserVer_stats);
  out.systems = Copy(g_OSVer_summary);
  out.systemDetails = Copy(g_OSVer_detailed);
  out.nAddresses = TavIpTreeAddressCount();
  return out;
}
