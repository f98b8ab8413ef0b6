// zemo-account-manager-ops.cpp: the store's operations on its static
// servers and tunnel sets, as the dashboard calls them.
#include "filesys/qz-fs-url.h"
#include "portable/formats/tav-url.h"
#include "portable/sys/tav-log.h"
#include "qztp/zemo-account-manager.h"

using CStr = TAV::CStringT<char>;

namespace {

bool Fail(const CStr& sText, TavTermErr& err, CStr& sErr) {
  err = TavTErr_Failure;
  sErr = sText;
  return false;
}

}  // namespace

// --- Static servers ---------------------------------------------------------

bool ZemoAccountManager::AddNewStaticServer(const CStr& sKey, const QzConnectInfo& conn,
                                            const CStr& sHomePath, TavTermErr& err, CStr& sErr) {
  if (conn.m_sUrlA.IsEmpty()) return Fail("AddNewAccount: Empty URL", err, sErr);
  g_lf.WriteDateLogFmtA("ZemoAccountManager::AddNewAccount: Conn=%s HomePath=%s\n",
                        conn.StrA(false, false).GetRawString(), sHomePath.GetRawString());
  QzCritSecLock hold(g_ZemoAccounts_CritSec, "AddNewAccount");
  if (m_servers.Lookup(sKey) != nullptr) {
    return Fail("Static Server already present at " + sKey, err, sErr);
  }
  ZemoStaticServer server;
  server.Key = sKey;
  server.Conn = conn;
  server.HomePath = sHomePath;
  m_servers.SetAt(sKey, server);
  g_lf.WriteDateLogFmtA("AddNewStaticServer: Added: ServerKey=%s acct=%s\n", sKey.GetRawString(),
                        conn.StrA(false, false).GetRawString());
  return true;
}

bool ZemoAccountManager::DeleteStaticServerByKey(const CStr& sKey, TavTermErr& err, CStr& sErr) {
  QzCritSecLock hold(g_ZemoAccounts_CritSec, "DeleteServerByKey");
  if (!m_servers.RemoveKey(sKey)) {
    Fail("DeleteStaticServerByKey: Server Not Found: " + sKey, err, sErr);
    g_lf.WriteDateLogFmtA("%s\n", sErr.GetRawString());
    return true;
  }
  g_lf.WriteDateLogFmtA("DeleteStaticServerByKey: Deleted Server at %s\n", sKey.GetRawString());
  return true;
}

bool ZemoAccountManager::RenameStaticServer(const CStr& sKey, const CStr& sNewName,
                                            TavTermErr& err, CStr& sErr) {
  QzCritSecLock hold(g_ZemoAccounts_CritSec, "RenameStaticServer");
  if (sKey.IsEmpty()) return Fail("RenameStaticServer: empty sServerKey", err, sErr);
  auto* pServer = m_servers.Lookup(sKey);
  if (pServer == nullptr) return Fail("RenameStaticServer: non-existent server at " + sKey, err, sErr);
  g_lf.WriteDateLogFmtA("RenameStaticServer: done renaming %s to %s\n",
                        pServer->m_value.Name.GetRawString(), sNewName.GetRawString());
  if (!sNewName.IsEmpty()) {
    for (__POSITION* pos = m_servers.GetStartPosition(); pos != nullptr;) {
      if (m_servers.GetNext(pos)->m_value.Name == sNewName) {
        return Fail("Cannot rename to existing account: " + sNewName, err, sErr);
      }
    }
  }
  pServer->m_value.Name = sNewName;
  return true;
}

bool ZemoAccountManager::UpdateStaticServer(const CStr& sKey, const QzConnectInfo& conn,
                                            const CStr& sHomePath, TavTermErr& err, CStr& sErr) {
  QzCritSecLock hold(g_ZemoAccounts_CritSec, "UpdateStaticServer");
  if (sKey.IsEmpty()) return Fail("UpdateAccount: Empty sServerKey", err, sErr);
  auto* pServer = m_servers.Lookup(sKey);
  if (pServer == nullptr) return Fail("Static Server does not exist at " + sKey, err, sErr);
  ZemoStaticServer& server = pServer->m_value;
  if (server.HomePath == sHomePath && QzCompareConns(server.Conn, conn, false)) return true;
  CStr sChanged;
  if (server.HomePath != sHomePath) {
    sChanged.Format("HomePath %s -> %s; ", server.HomePath.GetRawString(),
                    sHomePath.GetRawString());
  }
  sChanged += QzConnWhatDiffers(server.Conn, conn);
  server.Conn = conn;
  server.Conn.m_sUrlA = QzGetPrefixServerOfUrl(conn.m_sUrlA);
  server.HomePath = sHomePath;
  g_lf.WriteDateLogFmtA("ZemoAccountManager::UpdateStaticServer: ServerKey=%s changed=%s\n",
                        sKey.GetRawString(), sChanged.GetRawString());
  return true;
}

bool ZemoAccountManager::UpdateStaticServerTunnelSet(const CStr& sKey, const CStr& sTunnelSetKey,
                                                     TavTermErr& err, CStr& sErr) {
  QzCritSecLock hold(g_ZemoAccounts_CritSec, "UpdateStaticServerTunnelSet");
  if (sKey.IsEmpty()) return Fail("UpdateAccount: Empty sServerKey", err, sErr);
  auto* pServer = m_servers.Lookup(sKey);
  if (pServer == nullptr) return Fail("Server Account does not exist at " + sKey, err, sErr);
  ZemoStaticServer& server = pServer->m_value;
  if (server.TunnelSetKey == sTunnelSetKey) return true;
  CStr sChanged;
  sChanged.Format("TunnnelSetKey %s -> %s; ", server.TunnelSetKey.GetRawString(),
                  sTunnelSetKey.GetRawString());
  server.TunnelSetKey = sTunnelSetKey;
  g_lf.WriteDateLogFmtA("UpdateStaticServerTunnelSet: sServerKey=%s changed=%s\n",
                        sKey.GetRawString(), sChanged.GetRawString());
  return true;
}

bool ZemoAccountManager::GetStaticServerByKey(const CStr& sKey, ZemoStaticServer& server,
                                              TavTermErr& err, CStr& sErr) {
  QzCritSecLock hold(g_ZemoAccounts_CritSec, "GetStaticServerByKey");
  const auto* p = m_servers.Lookup(sKey);
  if (p == nullptr) {
    return Fail("GetStaticServerByKey: Server does not exist at " + sKey, err, sErr);
  }
  server = p->m_value;
  return true;
}

bool ZemoAccountManager::ResolveStaticServer(QzFolderCoords& coords, TavTermErr& err,
                                             CStr& sErr) {
  QzCritSecLock hold(g_ZemoAccounts_CritSec, "ResolveStaticServer");
  if (coords.sAcctKeyA.IsEmpty()) return Fail("ResolveConnAM: Account Key is empty", err, sErr);
  const auto* p = m_servers.Lookup(coords.sAcctKeyA);
  if (p == nullptr) return Fail("Server Account not found at Key " + coords.sAcctKeyA, err, sErr);
  coords.conn = p->m_value.Conn;
  coords.sAcctNameA = p->m_value.Name;
  return true;
}

void ZemoAccountManager::StaticAccountToQzServerAccount(const ZemoStaticServer& server,
                                                        QzServerAccount& acct) {
  acct = QzServerAccount();
  acct.m_sKey = server.Key;
  acct.m_sName = server.Name;
  acct.m_sHomePath = server.HomePath;
  acct.m_Conn = server.Conn;
}

void ZemoAccountManager::SetStaticServer(const ZemoStaticServer& server) {
  QzCritSecLock hold(g_ZemoAccounts_CritSec, "SetStaticServer");
  m_servers.SetAt(server.Key, server);
}

int ZemoAccountManager::GetStaticServerCount() {
  QzCritSecLock hold(g_ZemoAccounts_CritSec, "GetStaticServerCount");
  return static_cast<int>(m_servers.GetCount());
}

// --- Tunnel sets ------------------------------------------------------------

bool ZemoAccountManager::AddNewTunnelSet(const CStr& sKey, TavSocketClientTunnelInfoSet& set,
                                         TavTermErr& err, CStr& sErr) {
  QzCritSecLock hold(g_ZemoAccounts_CritSec, "AddNewTunnel");
  if (sKey.IsEmpty()) return Fail("AddNewTunnel: Empty sTunnelSetKey", err, sErr);
  if (m_tunnelSets.Lookup(sKey) != nullptr) {
    return Fail("Tunnel Set already present at key " + sKey, err, sErr);
  }
  set.m_sName = sKey;
  m_tunnelSets.SetAt(sKey, set);
  g_lf.WriteDateLogFmtA("AddNewTunnelSet: TunnelSetKey=%s TunnelSetName=%s\n",
                        sKey.GetRawString(), set.m_sDescription.GetRawString());
  return true;
}

bool ZemoAccountManager::UpdateTunnelSetByKey(const CStr& sKey,
                                              const TavSocketClientTunnelInfoSet& set,
                                              TavTermErr& err, CStr& sErr) {
  QzCritSecLock hold(g_ZemoAccounts_CritSec, "UpdateTunnelByKey");
  if (sKey.IsEmpty()) return Fail("UpdateTunnelSetByKey: Empty sTunnelSetKey", err, sErr);
  auto* p = m_tunnelSets.Lookup(sKey);
  if (p == nullptr) {
    return Fail("UpdateTunnelSetByKey: Tunnel Account does not exist at " + sKey, err, sErr);
  }
  if (p->m_value == set) return true;
  p->m_value = set;
  g_lf.WriteDateLogFmtA("UpdateTunnelByKey: TunnelSetKey=%s TunnelSetName=%s\n",
                        sKey.GetRawString(), set.m_sDescription.GetRawString());
  return true;
}

bool ZemoAccountManager::DeleteTunnelSetByKey(const CStr& sKey, TavTermErr& err, CStr& sErr) {
  QzCritSecLock hold(g_ZemoAccounts_CritSec, "DeleteTunnelByKey");
  if (!m_tunnelSets.RemoveKey(sKey)) {
    return Fail("DeleteTunnelByKey: Tunnel Not Found at " + sKey, err, sErr);
  }
  g_lf.WriteDateLogFmtA("DeleteTunnelByKey: Deleted Tunnel at %s\n", sKey.GetRawString());
  return true;
}

bool ZemoAccountManager::GetTunnelSetByKey(const CStr& sKey, TavSocketClientTunnelInfoSet& set,
                                           TavTermErr& err, CStr& sErr) {
  QzCritSecLock hold(g_ZemoAccounts_CritSec, "GetTunnelSetByKey");
  if (sKey.IsEmpty()) return Fail("GetTunnelSetByKey: sTunnelSetKey is empty", err, sErr);
  const auto* p = m_tunnelSets.Lookup(sKey);
  if (p == nullptr) return Fail("GetTunnelSetByKey: Tunnel not found at  " + sKey, err, sErr);
  set = p->m_value;
  return true;
}

int ZemoAccountManager::GetTunnelSetCount() {
  QzCritSecLock hold(g_ZemoAccounts_CritSec, "GetTunnelSetCount");
  return static_cast<int>(m_tunnelSets.GetCount());
}
