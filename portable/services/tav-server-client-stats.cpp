// tav-server-client-stats.cpp: the client counters of an official server;
// see tav-server-client-stats.h.
#include "portable/services/tav-server-client-stats.h"

#include "portable/http/tav-http-server-txn.h"
#include "portable/ipinfo/tav-ip-tree.h"
#include "portable/sys/tav-lock.h"

using CStr = TAV::CStringT<char>;

namespace {

QzAutoCriticalSection& Lock() {
  static QzAutoCriticalSection* p = new QzAutoCriticalSection("TavClientStats");
  return *p;
}
TavClientStats& Stats() {
  static TavClientStats* p = new TavClientStats;
  return *p;
}

std::string OrUnknown(const CStr& s) {
  return s.IsEmpty() ? std::string("unknown") : std::string(s.GetRawString());
}

}  // namespace

void TavProcessUserAgentEtc(const TavHttpServerTxn& txn, bool bIsNewAddr) {
  const std::string sTls = txn.m_bSSL ? OrUnknown(txn.m_sSSLModeA) : std::string("plain");
  std::string sClient = OrUnknown(txn.m_sBrowserA.IsEmpty() ? txn.m_sUAProductA : txn.m_sBrowserA);
  if (!txn.m_sBrowserVerA.IsEmpty()) sClient += std::string(" ") + txn.m_sBrowserVerA.GetRawString();
  std::string sOs = OrUnknown(txn.m_sOsA);
  if (!txn.m_sOsVerA.IsEmpty()) sOs += std::string(" ") + txn.m_sOsVerA.GetRawString();
  QzCritSecLock hold(Lock(), "TavProcessUserAgentEtc");
  TavClientStats& s = Stats();
  s.tlsModes[sTls]++;
  s.clients[sClient]++;
  s.systems[sOs]++;
  if (bIsNewAddr) s.nAddresses++;
}

void TavProcessTxnOutgoing(const TavHttpServerTxn& txn, bool bResult, const CStr& sText,
                           ICopyCallbacks* pCallbacks) {
  bool bNew = false;
  TavIpAddrNode* pNode = TavLookupCreateIpAddrInTree(txn.m_sClientIpA, true, bNew, nullptr, nullptr);
  if (pNode != nullptr) TavIpTreeAddTxn(pNode, txn.m_nRecvBytes, txn.m_nSentBytes);
  TavCountServedTxn(txn);
  if (pCallbacks && pCallbacks->cbShouldLog(eLogLevel(3))) {
    CStr sLine;
    sLine.Format("Txn %s %lld/%lld bytes %s", txn.m_sClientIpA.GetRawString(),
                 static_cast<long long>(txn.m_nRecvBytes), static_cast<long long>(txn.m_nSentBytes),
                 bResult ? "ok" : "failed");
    if (!bResult && !sText.IsEmpty()) sLine += ": " + sText;
    pCallbacks->cbLog(eLogLevel(3), sLine, nullptr);
  }
}

void TavCountServedTxn(const TavHttpServerTxn& txn) {
  QzCritSecLock hold(Lock(), "TavCountServedTxn");
  TavClientStats& s = Stats();
  s.nTxns++;
  s.nBytesIn += txn.m_nRecvBytes;
  s.nBytesOut += txn.m_nSentBytes;
}

TavClientStats TavGetClientStats() {
  QzCritSecLock hold(Lock(), "TavGetClientStats");
  return Stats();
}
