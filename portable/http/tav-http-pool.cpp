// tav-http-pool.cpp: parking, taking and expiring idle client connections.
#include "portable/http/tav-http-pool.h"

using CStr = TAV::CStringT<char>;
using CConnPtr = TAV::CTavAutoPtr<TavHttpConnection>;

namespace {

// The length in front makes the field's end unambiguous whatever it holds
// (user ids and passwords may contain any separator).
void AppendField(CStr& sKey, char cTag, const CStr& sValue) {
  sKey.AppendFormat("%c%d:", cTag, sValue.GetLength());
  sKey += sValue;
}

CStr BuildKey(const CStr& sHost, int32_t nPort, bool bSSL, bool bSkipCertCheck,
              const CStr& sConnectAddr, const CStr& sClientCert, const CStr& sUserId,
              const CStr& sPassword) {
  CStr sKey;
  AppendField(sKey, 'h', sHost);
  sKey.AppendFormat("p%d:s%d:k%d:", nPort, bSSL ? 1 : 0, bSkipCertCheck ? 1 : 0);
  AppendField(sKey, 'a', sConnectAddr);
  AppendField(sKey, 'c', sClientCert);
  AppendField(sKey, 'u', sUserId);
  AppendField(sKey, 'w', sPassword);
  return sKey;
}

}  // namespace

TavHttpConnectionPool::TavHttpConnectionPool() : m_map(17, 0.75f, 0.25f, 2.25f, 10) {}

TavHttpConnectionPool::~TavHttpConnectionPool() { RemoveAll(); }

CStr TavHttpConnectionPool::MakeKey(const TavHttpConnectoid& target) {
  return BuildKey(target.m_sHostA, target.m_nPort, target.m_bSSL, target.m_bSkipCertCheck,
                  target.m_sConnectAddrA, target.m_sClientCertA, target.m_sUserIdA,
                  target.m_sPasswordA);
}

CStr TavHttpConnectionPool::MakeKey(const TavHttpConnection& conn) {
  return BuildKey(conn.m_sHostA, conn.m_nPort, conn.m_bSSL, conn.m_bSkipCertCheck,
                  conn.m_sConnectAddrA, conn.m_sClientCertA, conn.m_sUserIdA, conn.m_sPasswordA);
}

void TavHttpConnectionPool::PutConnection(const TavHttpConnectoid& target, CConnPtr& pConn) {
  if (!pConn) return;
  CStr sKey = MakeKey(target);
  // A connection opened for another server or user must never be handed
  // out under this target's key.
  if (!pConn->IsConnected() || MakeKey(*pConn) != sKey) {
    pConn.Free();
    return;
  }
  QzCritSecLock lock(m_lock, "TavHttpConnectionPool::PutConnection");
  if (m_nTotalCount >= m_nMaxConnections) {
    lock.Unlock("RetError-1");
    pConn->DisconnectSilent();
    pConn.Free();
    return;
  }
  ++m_nTotalCount;
  pConn->SetCallbacks(nullptr);
  CConnList*& pList = m_map[sKey];
  if (!pList) pList = new CConnList(10);
  TAV::CTavAutoPtr<ConnectionData> pData(new ConnectionData);
  pData->m_pConn = pConn;
  pData->m_tParked = CTime::GetCurrentTime();
  pList->AddTail(pData);
}

bool TavHttpConnectionPool::FindConnection(const TavHttpConnectoid& target, CConnPtr& pConn) {
  CStr sKey = MakeKey(target);
  QzCritSecLock lock(m_lock, "TavHttpConnectionPool::FindConnection");
  CConnList* pList = nullptr;
  if (!m_map.Lookup(sKey, pList) || !pList || pList->IsEmpty()) return false;
  --m_nTotalCount;
  TAV::CTavAutoPtr<ConnectionData> pData(pList->RemoveTail());
  pConn = pData->m_pConn;
  return true;
}

void TavHttpConnectionPool::GetConnection(const TavHttpConnectoid& target, CConnPtr& pConn,
                                          bool& bFromPool) {
  bFromPool = false;
  if (pConn && pConn->IsConnected()) {
    if (MakeKey(*pConn) == MakeKey(target)) return;
    // Parked under its own key: a target that describes it.
    TavHttpConnectoid own;
    own.m_sHostA = pConn->m_sHostA;
    own.m_nPort = pConn->m_nPort;
    own.m_bSSL = pConn->m_bSSL;
    own.m_bSkipCertCheck = pConn->m_bSkipCertCheck;
    own.m_sConnectAddrA = pConn->m_sConnectAddrA;
    own.m_sClientCertA = pConn->m_sClientCertA;
    own.m_sUserIdA = pConn->m_sUserIdA;
    own.m_sPasswordA = pConn->m_sPasswordA;
    PutConnection(own, pConn);
  }
  if (FindConnection(target, pConn)) {
    bFromPool = true;
    return;
  }
  if (!pConn) pConn.Attach(new TavHttpConnection);
}

void TavHttpConnectionPool::RemoveAll() {
  QzCritSecLock lock(m_lock, "TavHttpConnectionPool::RemoveAll");
  for (__POSITION* pos = m_map.GetStartPosition(); pos != nullptr;) delete m_map.GetNextValue(pos);
  m_map.RemoveAll();
  m_nTotalCount = 0;
}

void TavHttpConnectionPool::CleanupOld() {
  TAV::CAutoPtrList<TavHttpConnection> expired(10);
  QzCritSecLock lock(m_lock, "TavHttpConnectionPool::CleanupOld");
  CTime tLimit = CTime::GetCurrentTime() - CTimeSpan(kMaxIdleSec);
  for (__POSITION* posMap = m_map.GetStartPosition(); posMap != nullptr;) {
    CConnList* pList = m_map.GetNextValue(posMap);
    for (__POSITION* pos = pList->GetHeadPosition(); pos != nullptr;) {
      __POSITION* posThis = pos;
      ConnectionData* pData = pList->GetNext(pos);
      if (!pData->m_pConn->IsConnected()) {
        pList->RemoveAt(posThis);
      } else if (pData->m_tParked < tLimit) {
        expired.AddTail(pData->m_pConn);
        pList->RemoveAt(posThis);
      } else {
        continue;
      }
      --m_nTotalCount;
    }
  }
  lock.Unlock("RetOK-2");
  // `expired` closes its connections here, outside the lock.
}
