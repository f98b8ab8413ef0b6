// zemo-account-manager-accounts.cpp: the store as the file-system layer's
// `IAccountManager`: the built-in accounts, lookups and resolution by key,
// the accounts of a file-system kind, SMB accounts added and changed
// through the interface, the refused bookmark writers, and the save after
// a change.
#include <strings.h>

#include "filesys/qz-account-info.h"
#include "filesys/qz-file-sys-lib.h"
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

bool ReadOnly(TavTermErr& err, CStr& sErr) { return Fail("Zemo Accounts are read-only", err, sErr); }

// Whole texts equal, ASCII letter case ignored.
bool SameNoCase(const CStr& a, const char* psz) {
  return a.GetLength() == static_cast<int>(strlen(psz)) && strcasecmp(a, psz) == 0;
}

}  // namespace

bool ZemoAccountManager::LookupAny(const CStr& sKey, QzServerAccount& acct, TavTermErr& err,
                                   CStr& sErr) {
  acct = QzServerAccount();
  if (sKey.IsEmpty()) return Fail("empty Account Key", err, sErr);
  if (SameNoCase(sKey, "file://@")) {
    acct.m_sKey = sKey;
    acct.m_sName = "Local";
    acct.m_Conn.m_sUrlA = "file://";
    return true;
  }
  const CStr sProduct = "qztps://" + g_QzAcct_conn.UserId;
  if (!g_QzAcct_conn.UserId.IsEmpty() && SameNoCase(sKey, sProduct)) {
    acct.m_sKey = sKey;
    acct.m_Conn = QzAccountToConnectInfo(g_QzAcct_conn);
    return true;
  }
  if (SameNoCase(sKey, "smbd://")) {
    acct.m_sKey = "smbd://";
    acct.m_sName = "Local Network (SMB)";
    acct.m_Conn.m_sUrlA = "smbd://";
    return true;
  }
  QzCritSecLock hold(g_ZemoAccounts_CritSec, "LookupAny");
  const auto* p = m_servers.Lookup(sKey);
  if (p == nullptr) return Fail("Server Account not found at Key " + sKey, err, sErr);
  StaticAccountToQzServerAccount(p->m_value, acct);
  return true;
}

bool ZemoAccountManager::ResolveConnAM(QzFolderCoords& coords, TavTermErr& err, CStr& sErr) {
  QzServerAccount acct;
  if (!LookupAny(coords.sAcctKeyA, acct, err, sErr)) return false;
  const QzConnectInfo::QzFsNonPersistent nonper = coords.conn.m_nonper;
  coords.conn = acct.m_Conn;
  coords.conn.m_nonper = nonper;
  QzComposeUrlOfServerAcctPlusBmkKey(acct.m_Conn.m_sUrlA, coords.sServerDirA, coords.conn.m_sUrlA);
  coords.sAcctNameA = acct.m_sName;
  return true;
}

void ZemoAccountManager::ListAccountsForFs(const CStr& sFsName, TAV::CTavList<CStr>& keys) {
  keys.RemoveAll();
  QzFileSys* pKind = FileSysLib::GetFsInfoByName(sFsName);
  if (pKind == nullptr) return;
  const CStr sScheme = pKind->GetStr(QzFsProp_Scheme);
  const CStr sScheme2 = pKind->GetStr(QzFsProp_Scheme2);
  if (SameNoCase(sScheme, "file://")) {
    keys.AddTail(CStr("file://@"));
    return;
  }
  if (SameNoCase(sScheme, "qztp://") || SameNoCase(sScheme, "qztps://")) {
    keys.AddTail("qztps://" + g_QzAcct_conn.UserId);
    return;
  }
  if (SameNoCase(sScheme, "smbd://")) keys.AddTail(CStr("smbd://"));
  QzCritSecLock hold(g_ZemoAccounts_CritSec, "ListAccountsForFs");
  for (__POSITION* pos = m_servers.GetStartPosition(); pos != nullptr;) {
    const ZemoStaticServer& server = m_servers.GetNext(pos)->m_value;
    const CStr sPrefix = QzGetPrefixOfUrlA(server.Conn.m_sUrlA);
    if (sPrefix == sScheme || (!sScheme2.IsEmpty() && sPrefix == sScheme2)) {
      keys.AddTail(server.Key);
    }
  }
}

bool ZemoAccountManager::GetServerAccountByKey(const CStr& sKey, QzServerAccount& acct,
                                               TavTermErr& err, CStr& sErr) {
  return LookupAny(sKey, acct, err, sErr);
}

bool ZemoAccountManager::GetAccountConnByKey(const CStr& sKey, QzConnectInfo& conn) {
  conn = QzConnectInfo();
  QzServerAccount acct;
  TavTermErr err;
  CStr sErr;
  if (!LookupAny(sKey, acct, err, sErr)) return false;
  conn = acct.m_Conn;
  return true;
}

bool ZemoAccountManager::AddNewAccount(const QzConnectInfo& conn, const CStr& sHomePath, bool,
                                       CStr& sNewKey, TavTermErr& err, CStr& sErr) {
  sNewKey.Empty();
  const CStr sPrefix = QzGetPrefixOfUrlA(conn.m_sUrlA);
  if (!SameNoCase(sPrefix, "smbd://")) {
    return Fail(CStr().Format("New %s Accounts are not allowed", sPrefix.GetRawString()), err,
                sErr);
  }
  CStr sBase = sPrefix;
  if (!conn.m_sUserIdA.IsEmpty()) sBase += conn.m_sUserIdA + "@";
  sBase += QzGetServerOfUrl(conn.m_sUrlA);
  {
    QzCritSecLock hold(g_ZemoAccounts_CritSec, "AddNewAccount");
    CStr sKey = sBase;
    for (int n = 1; m_servers.Lookup(sKey) != nullptr; ++n) {
      sKey.Format("%s-n%d", sBase.GetRawString(), n);
    }
    sNewKey = sKey;
  }
  return AddNewStaticServer(sNewKey, conn, sHomePath, err, sErr);
}

bool ZemoAccountManager::CheckSmbAccount(const char* pszTag, const CStr& sKey,
                                         ZemoStaticServer& server, TavTermErr& err, CStr& sErr) {
  QzCritSecLock hold(g_ZemoAccounts_CritSec, pszTag);
  const auto* p = m_servers.Lookup(sKey);
  if (p == nullptr) return Fail("Account not found at key " + sKey, err, sErr);
  const CStr sPrefix = QzGetPrefixOfUrlA(p->m_value.Conn.m_sUrlA);
  if (!SameNoCase(sPrefix, "smbd://")) {
    return Fail(CStr().Format("Updating %s Accounts is not allowed", sPrefix.GetRawString()), err,
                sErr);
  }
  server = p->m_value;
  return true;
}

bool ZemoAccountManager::UpdateAccount(const CStr& sKey, const QzConnectInfo& conn,
                                       TavTermErr& err, CStr& sErr) {
  ZemoStaticServer server;
  if (!CheckSmbAccount("UpdateAccount", sKey, server, err, sErr)) return false;
  return UpdateStaticServer(sKey, conn, server.HomePath, err, sErr);
}

bool ZemoAccountManager::UpdateHomePath(const CStr& sKey, const CStr& sHomePath, TavTermErr& err,
                                        CStr& sErr) {
  ZemoStaticServer server;
  if (!CheckSmbAccount("UpdateHomePath", sKey, server, err, sErr)) return false;
  return UpdateStaticServer(sKey, server.Conn, sHomePath, err, sErr);
}

bool ZemoAccountManager::RenameAccount(const CStr&, const CStr&, TavTermErr& err, CStr& sErr) {
  return ReadOnly(err, sErr);
}

bool ZemoAccountManager::DeleteAccountByKey(const CStr& sKey, TavTermErr& err, CStr& sErr) {
  DeleteStaticServerByKey(sKey, err, sErr);
  return true;
}

bool ZemoAccountManager::SetFolderOptions(QzFolderCoords&, TavTermErr& err, CStr& sErr) {
  return ReadOnly(err, sErr);
}

bool ZemoAccountManager::DeleteFolderOptions(QzFolderCoords&, TavTermErr& err, CStr& sErr) {
  return ReadOnly(err, sErr);
}

void ZemoAccountManager::GetNamedBookmarks(CNamedBookmarkMap& map) { map.RemoveAll(); }

bool ZemoAccountManager::FindNamedBmk(const CStr&, QzFolderCoords& coords) {
  coords = QzFolderCoords();
  return false;
}

bool ZemoAccountManager::AddNamedBmk(const QzFolderCoords&, TavTermErr& err, CStr& sErr) {
  return ReadOnly(err, sErr);
}

bool ZemoAccountManager::SetNamedBmk(const QzFolderCoords&, TavTermErr& err, CStr& sErr) {
  return ReadOnly(err, sErr);
}

bool ZemoAccountManager::DeleteNamedBmk(const CStr&, TavTermErr& err, CStr& sErr) {
  return ReadOnly(err, sErr);
}

bool ZemoAccountManager::LoadIfChanged(QzFolderCoords&, TavTermErr&, CStr&) { return true; }

bool ZemoAccountManager::SaveAndSyncInWorker(const CStr& sReason, TavTermErr& err, CStr& sErr) {
  QzCritSecLock hold(g_ZemoAccounts_CritSec, "ZemoAccountManager::SaveAndSyncInWorker");
  CStr sWhy;
  // A store that did not load is not the user's lists: it neither counts
  // a generation nor takes part in a synchronisation.
  if (!IsSaveBlocked(sWhy)) {
    ++m_nGeneration;
    m_tThingsTime = CTime::GetCurrentTime();
  }
  if (!SaveServerAccounts(sReason, err, sErr)) {
    sErr = "SaveServerAccounts: " + sErr;
    g_lf.WriteDateLogFmtA("SaveAndSyncInWorker -> SaveServerAccounts: %s\n", sErr.GetRawString());
    return false;
  }
  if (g_bZemoAccountSync_ON.load() && !g_QzAcct_conn.UserId.IsEmpty()) {
    g_bRequest_ZemoAccountSync.store(true);
  }
  return true;
}

void ZemoAccountManager::RequestServerAccountSync() { g_bRequest_ZemoAccountSync.store(true); }
