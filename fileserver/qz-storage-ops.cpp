// qz-storage-ops.cpp: the mediator's storage routes; see qz-storage-ops.h.
#include "fileserver/qz-storage-ops.h"

#include <limits.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "backends/local/server-quota.h"
#include "fileserver/qz-back-worker.h"
#include "fileserver/qz-file-server-session.h"
#include "fileserver/qz-server-sessions.h"
#include "fileserver/qz-server-settings-and-users.h"
#include "filesys/qz-file-sys.h"
#include "filesys/qz-fs-utils.h"
#include "portable/core/tav-string-util-display.h"
#include "portable/core/tav-string-util.h"
#include "portable/files/tav-file-ops.h"
#include "portable/files/tav-path.h"
#include "portable/formats/tav-url.h"
#include "portable/http/tav-http-server-txn.h"
#include "portable/net/tav-server-progress.h"
#include "portable/net/tav-socket.h"
#include "portable/sys/tav-time.h"

using CStr = TAV::CStringT<char>;

namespace {

const char kStorageUser[] = "storage";

struct Request {
  TavHttpServerTxn& txn;
  vSocket& sock;
  QzServerProgress* pProgress;
  TavTermErr& err;
  CStr& sErr;

  void Log(const CStr& s, int nLevel = 2) const {
    if (pProgress) pProgress->cbLog(eLogLevel(nLevel), s, nullptr);
  }
  // Status 500, kind 9, the message as reason; also left in the error text.
  bool Fail(const CStr& sMsg) {
    txn.SetRespError(500, TavTErr_Closing, sMsg);
    txn.m_sSendBodyStrA.Empty();
    const bool bSent = txn.SendStoredResponse(sock, err, sErr);
    if (bSent) sErr = sMsg;
    return bSent;
  }
  // A storage in use: the kind held now, the message with CR and LF as "_".
  bool Refuse(const CStr& sMsg) { return txn.SendRespError(500, sMsg, sock, err, sErr); }
  bool Reply(int nStatus, const char* pszReason, const CStr& sBody) {
    return txn.SendRespHeaderBody(nStatus, pszReason, CTavHttpHeaders(), sBody, sock, err, sErr);
  }
  CStr Header(const char* pszName) const { return txn.GetInHeader(pszName); }
};

bool StartsWith(const CStr& s, const char* pszPrefix) {
  return std::string(s.GetRawString()).rfind(pszPrefix, 0) == 0;
}

bool TextIsStorage(const CStr& sPath, int nMinSlashes) {
  return StartsWith(sPath, "/mnt/") && QzCountFoldersInPath(sPath) >= nMinSlashes &&
         TavIsPathNormalized(sPath, '/', false);
}

// The real path of `sPath`, or of its deepest existing parent followed by
// the rest; `bWhole` tells whether the whole path exists.
std::string RealPathOf(const std::string& sPath, bool& bWhole) {
  std::filesystem::path p(sPath), rest;
  bWhole = true;
  for (;;) {
    char szReal[PATH_MAX];
    if (realpath(p.c_str(), szReal) != nullptr) {
      std::filesystem::path real(szReal);
      if (!rest.empty()) real /= rest;
      return real.string();
    }
    bWhole = false;
    if (!p.has_parent_path() || p.parent_path() == p) return std::string();
    rest = rest.empty() ? p.filename() : p.filename() / rest;
    p = p.parent_path();
  }
}

// The storage user's record; `g_file_server_users_lock` only for the lookup.
CRefCountingPtr<QmDirectOrReceiverUser> StorageUser(QzServerProgress* pProgress) {
  return QzFindOrCreateServerUser(kStorageUser, pProgress);
}

// The id of a storage user's connected session whose root is `sPath` or
// lies below it; empty when none. The sessions are taken under the user's
// `UserLock`, and each is looked at under its own `SessionLock` alone (the
// registry's lock order), so a file system freed meanwhile is never used.
CStr SessionUsing(QmDirectOrReceiverUser& user, const CStr& sPath, const char* pszTag) {
  std::vector<std::pair<CStr, CRefCountingPtr<QmDirectOrReceiverSession>>> sessions;
  {
    QzCritSecLock hold(user.UserLock, pszTag);
    for (__POSITION* pos = user.Sessions.GetStartPosition(); pos != nullptr;) {
      CStr sId;
      CRefCountingPtr<QmDirectOrReceiverSession> sp;
      user.Sessions.GetNextAssoc(pos, sId, sp);
      if (sp) sessions.emplace_back(sId, sp);
    }
  }
  for (auto& [sId, sp] : sessions) {
    QzCritSecLock hold(sp->SessionLock, pszTag);
    if (sp->FileSession() == nullptr) continue;
    QzFileSys* pFs = sp->FileSession()->m_pFS;
    if (pFs == nullptr || !pFs->IsConnected()) continue;
    const CStr sRoot = QzLocalRootOfFs(*pFs);
    if (!sRoot.IsEmpty() && TavIsSubPathA(sPath, sRoot)) return sId;
  }
  return CStr();
}

// Forgets the storage user's cached grants of `sToUser`, so the next
// transaction fetches them again. The entries stay in their map (a
// transaction may hold one under its lock): each is marked stale under
// its own lock, taken after `UserLock` is released.
void ForgetGrants(Request& r, QmDirectOrReceiverUser& user, const CStr& sToUser,
                  const char* pszWhat) {
  const CStr sPrefix = "storage|" + g_server.GetCompIdListStr() + "|" + sToUser + "|";
  r.Log(CStr(pszWhat) + ": Deleting Folder Grants Cache that Starts With: " + sPrefix);
  std::vector<QmServerFolderGrants*> stale;
  std::vector<CStr> keys;
  {
    QzCritSecLock hold(user.UserLock, pszWhat);
    for (__POSITION* pos = user.FolderGrants.GetStartPosition(); pos != nullptr;) {
      auto* pPair = user.FolderGrants.GetNext(pos);
      if (StrLeftEqNoCase(pPair->m_key, sPrefix)) {
        stale.push_back(&pPair->m_value);
        keys.push_back(pPair->m_key);
      }
    }
  }
  for (size_t i = 0; i < stale.size(); i++) {
    QzCritSecLock hold(stale[i]->Lock, pszWhat);
    stale[i]->GrantsTime = 0;
    stale[i]->GrantsValid = false;
    stale[i]->HomeStuffed = false;
    r.Log(CStr(pszWhat) + ": Deleted Folder Grant Cache At: " + keys[i]);
  }
}

// Every text reads as form fields (a piece without "=" is an empty one).
void ParseQuery(const CStr& sQuery, TavFormDataMap& form) {
  TavTermErr e;
  CStr s;
  ParseFormData(sQuery, form, e, s);
}

CStr Field(const TavFormDataMap& form, const char* pszName) {
  CStr s;
  form.Lookup(pszName, s);
  return s;
}

bool DiskUsage(Request& r, const CStr& sQuery) {
  TavFormDataMap form;
  ParseQuery(sQuery, form);
  const CStr sUser = Field(form, "touser"), sFrPath = Field(form, "frpath");
  if (sUser.IsEmpty()) return r.Fail("MedDiskUsage: ToUser is empty");
  if (sFrPath.IsEmpty()) return r.Fail("MedDiskUsage: FrPath is empty");
  const CStr sKey = sUser + "/" + Field(form, "tocomp") + "/" + Field(form, "tofolder");
  QzServerQuotaUsageEntry* pEntry = nullptr;
  TavTermErr e;
  CStr s;
  if (!g_Server_QuotaUsage_DB.LoadQuotaEntryFromCache(sKey, sFrPath, true, pEntry, r.pProgress, e,
                                                      s)) {
    return r.Fail("MedDiskUsage ERR: " + s);
  }
  CStr sBody;
  {
    QzCritSecLock hold(pEntry->Lock, "ProcessStorageFileOps");
    TavFormDataMap out;
    out["key"] = sKey;
    out["size"] = TavInt64ToStringA(pEntry->UsedBytes);
    out["txns"] = TavInt64ToStringA(pEntry->TxnCount);
    out["xfer"] = TavInt64ToStringA(pEntry->XferBytes);
    out["used"] = TavInt64ToStringA(pEntry->LastUsed.GetTime());
    sBody = MakeFormData(out);
    r.Log(CStr().Format("MedDiskUsage: cache file read: used=%lld CacheFilePath=%s out=%s",
                        static_cast<long long>(pEntry->UsedBytes),
                        pEntry->m_sCacheFilePath.GetRawString(), sBody.GetRawString()));
  }
  return r.Reply(200, "OK", sBody);
}

void ResetQuotaFigures(Request& r, const CStr& sKey) {
  QzServerQuotaUsageEntry& entry = g_Server_QuotaUsage_DB.Entry(sKey, "MedDeleteFolder");
  {
    QzCritSecLock hold(entry.Lock, "MedDeleteFolder");
    entry.UsedBytes = entry.TxnCount = entry.XferBytes = 0;
    entry.LastUsed = CTime(0);
    entry.LastRefreshed = CTime(0);
    entry.CacheRead = false;
    entry.Folder.Empty();
    entry.m_sCacheFilePath.Empty();
  }
  r.Log("MedDeleteFolder Deleted Mem Cache at: " + sKey);
}

void DeleteStatsFile(Request& r, const CStr& sPath) {
  CStr sBase;
  if (sPath.GetLength() < 7 || sPath.Right(7).CompareNoCase("/_store") != 0) {
    r.sErr = "Bad cache file path: " + sPath;
    r.Log(r.sErr, 1);
    return;
  }
  const CStr sCache = sPath.Left(sPath.GetLength() - 7) + "/.stats.tic";
  r.Log(CStr().Format("MedDeleteFolder: nullifying cache at: %s", sCache.GetRawString()));
  TavTermErr e;
  CStr s;
  if (QzDeleteFile(sCache, e, s)) {
    r.Log("MedDeleteFolder Deleted Cache File: " + sCache);
  } else {
    r.Log("MedDeleteFolder QzDeleteFile ERR: " + s);
  }
}

bool DeleteFolder(Request& r, const CStr& sQuery) {
  TavFormDataMap form;
  ParseQuery(sQuery, form);
  const CStr sPath = Field(form, "path");
  if (!QzIsStoragePath(sPath, 4)) return r.Fail("MedDeleteFolder: Wrong Path ERR: " + sPath);
  CRefCountingPtr<QzBackWorker> spWorker = QzFindOrAddBackWorker(sPath, "MedDeleteFolder");
  if (spWorker->IsRunning()) return r.Fail("MedDeleteFolder: Already RUNNING copy to " + sPath);
  // The sessions first: a refused deletion deletes nothing.
  CRefCountingPtr<QmDirectOrReceiverUser> spUser = StorageUser(r.pProgress);
  const CStr sSession = SessionUsing(*spUser, sPath, "MedDeleteFolder");
  if (!sSession.IsEmpty())
    return r.Refuse("The storage " + sPath + "is used by User Session " + sSession);
  if (std::filesystem::exists(sPath.GetRawString())) {
    TAV::CTavList<CStr> failed;
    TavTermErr e;
    CStr s;
    if (!QzDeleteFolderContent(sPath, 100, false, false, failed, r.pProgress, e, s))
      return r.Fail("MedDeleteFolder ERR: " + s);
    if (!failed.IsEmpty()) {
      CStr sMsg = "MedDeleteFolder Incomplete: ";
      for (__POSITION* pos = failed.GetHeadPosition(); pos != nullptr;)
        sMsg += failed.GetNext(pos) + "; ";
      return r.Fail(sMsg);
    }
  }
  QzRemoveBackWorker(sPath, "MedDeleteFolder");
  const CStr sToUser = r.Header("touserid"), sToComp = r.Header("tocompid");
  if (!sToUser.IsEmpty() && !sToComp.IsEmpty()) {
    ForgetGrants(r, *spUser, sToUser, "MedDeleteFolder");
    ResetQuotaFigures(r, sToUser + "/" + sToComp + "/" + r.Header("tofolder"));
  }
  DeleteStatsFile(r, sPath);
  return r.Reply(200, "OK", CStr());
}

bool CopyProgressAll(Request& r) {
  CStr sBody;
  for (auto& sp : QzListBackWorkers(true, "MedCopyProgress")) {
    sBody += CStr().Format("<p> @%s = %s", sp->GetKey().GetRawString(),
                           sp->GetStatusLine().GetRawString());
  }
  return r.Reply(200, "OK", sBody);
}

bool CopyProgressOne(Request& r) {
  const CStr sKey = r.Header("key");
  if (sKey.IsEmpty()) return r.Fail("Key cannot be empty in Progress request");
  CRefCountingPtr<QzBackWorker> sp = QzFindOrAddBackWorker(sKey, "MedCopyFolder");
  const int32_t nElapsed =
      static_cast<int32_t>(CTime::GetCurrentTime().GetTime() - sp->GetStartTime());
  const int64_t nCopied = sp->ItemBytesInFlight() + sp->CurrBytes();
  const int32_t nSpeed = nElapsed != 0 ? static_cast<int32_t>(nCopied / nElapsed) : 0;
  const int64_t nTotal = sp->TotalBytes();
  // Nothing measured yet (or an empty source): no share of it is done.
  const int64_t nPercent = nTotal > 0 ? nCopied * 100 / nTotal : 0;
  if (sp->HasNoFileSystems()) {
    if (!sp->GetResult()) return r.Fail("MedCopyFolder Final ERR: " + sp->GetErrorText());
    return r.Reply(200, "OK", CStr());
  }
  CStr sLine;
  sLine.Format("<p>%%=%02d Sec=%s Speed=%s BytesCopied=%s ItemsCopied=%s CurrentItem=%s\n",
               static_cast<int>(nPercent), Count64ToStringThou3A(nElapsed).GetRawString(),
               Count64ToStringThou3A(nSpeed).GetRawString(),
               Count64ToStringThou3A(nCopied).GetRawString(),
               Count64ToStringThou3A(sp->CurrItems()).GetRawString(),
               sp->GetCurItem().GetRawString());
  sp->SetStatusLine(sLine);
  r.Log(CStr().Format("Progress of File Op at Key %s: %s", sKey.GetRawString(),
                      sLine.GetRawString()));
  return r.Reply(206, "OK", sLine);
}

// Connects the two file systems of a copy into `src` and `dst`.
bool ConnectCopy(Request& r, QzBackWorker& worker, const CStr& sSrcUrl, const CStr& sDest,
                 TAV::CTavAutoPtr<QzFileSys>& pSrc, TAV::CTavAutoPtr<QzFileSys>& pDst,
                 QzFolderCoords& src, QzFolderCoords& dst, CStr& sMsg) {
  QzServAccount acct;
  TavTermErr e;
  CStr s;
  if (!g_server.GetMainUser(acct, e, s)) {
    sMsg = "MedCopyFolder ServAcct ERR: " + s;
    return false;
  }
  src.conn.m_sUrlA = sSrcUrl;
  src.conn.m_sUserIdA = acct.UserID;
  src.conn.SetPwd(acct.GetPwd());
  r.Log(CStr().Format("  Src Connect to %s", src.conn.StrA(false, false).GetRawString()));
  if (!QzConnectAnyFS(src, &worker, pSrc, e, s)) {
    sMsg = "MedCopyFolder Src Connect ERR: " + s;
    return false;
  }
  std::error_code ec;
  std::filesystem::create_directories(sDest.GetRawString(), ec);
  dst.conn.m_sUrlA = "file://" + sDest;
  r.Log(CStr().Format("  Dst Connect to %s", dst.conn.StrA(false, false).GetRawString()));
  if (!QzConnectAnyFS(dst, &worker, pDst, e, s)) {
    sMsg = "MedCopyFolder Dest Connect ERR: " + s;
    return false;
  }
  return true;
}

CStr WorkerLogFolder() {
  QzCritSecLock hold(g_server.Lock(), "MedCopyFolder");
  if (!g_server.Settings.m_sGeneralLogFolder.IsEmpty()) return g_server.Settings.m_sGeneralLogFolder;
  return g_server.ProfileFolder;
}

bool CopyStart(Request& r, const CStr& sQuery) {
  TavFormDataMap form;
  ParseQuery(sQuery, form);
  CRefCountingPtr<QmDirectOrReceiverUser> spUser = StorageUser(r.pProgress);
  if (r.Header("touserid").IsEmpty()) return r.Fail("MedCopyFolder: touserid not defined");
  const CStr sDest = r.Header("tofolder");
  if (!QzIsStoragePath(sDest, 0))
    return r.Fail("ERR: MedCopyFolder Wrong ToFolderPath: " + sDest);
  const CStr sSrcUrl = Field(form, "path");
  if (!(StrLeftEqNoCase(sSrcUrl, "qztps://") || StrLeftEqNoCase(sSrcUrl, "file://")) ||
      sSrcUrl.Find("/mnt/") < 0) {
    return r.Fail("ERR: MedCopyFolder Wrong FrFolderPath: " + sSrcUrl);
  }
  const CStr sSession = SessionUsing(*spUser, sDest, "MedCopyFolder");
  if (!sSession.IsEmpty())
    return r.Refuse("The storage " + sDest + "is used by User Session " + sSession);
  ForgetGrants(r, *spUser, r.Header("touserid"), "MedCopyFolder");
  CRefCountingPtr<QzBackWorker> sp = QzFindOrAddBackWorker(sDest, "MedCopyFolder");
  if (sp->IsRunning()) return r.Fail("MedCopyFolder: Already RUNNING copy to " + sDest);
  r.Log(CStr().Format("Copying Folder '%s' to Local '%s'", sSrcUrl.GetRawString(),
                      sDest.GetRawString()));
  TAV::CTavAutoPtr<QzFileSys> pSrc, pDst;
  QzFolderCoords src, dst;
  CStr sMsg;
  bool bOk = ConnectCopy(r, *sp, sSrcUrl, sDest, pSrc, pDst, src, dst, sMsg);
  if (bOk && !sp->Prepare(sDest, src, dst, pSrc.Detach(), pDst.Detach())) {
    bOk = false;
    sMsg = "MedCopyFolder: Already RUNNING copy to " + sDest;
  }
  if (bOk) {
    // The copy's own lines go where the storage operations' lines go.
    sp->ReportTo(r.pProgress);
    sp->m_LogFile.SetLogPrefix("worker");
    sp->m_LogFile.SetLogFolder(WorkerLogFolder(), true);
    TavTermErr e;
    CStr s;
    if (!sp->Start(e, s)) {
      bOk = false;
      sMsg = "MedCopyFolder StartThread ERR: " + s;
    }
  }
  if (!bOk) {
    QzRemoveBackWorker(sDest, "MedCopyFolder");
    return r.Fail(sMsg);
  }
  r.Log(CStr().Format("  Started File Op at Key %s", sDest.GetRawString()));
  if (!r.Reply(201, "Started Op", sDest)) return false;
  // The connection stays with this request until the copy has ended; the
  // mediator asks for progress on other connections.
  sp->WaitForEnd();
  return true;
}

}  // namespace

bool QzIsStoragePath(const CStr& sPath, int nMinSlashes) {
  if (!TextIsStorage(sPath, nMinSlashes)) return false;
  bool bWhole = false;
  const std::string sReal = RealPathOf(sPath.GetRawString(), bWhole);
  if (sReal.rfind("/mnt/", 0) != 0) return false;
  return !bWhole || QzCountFoldersInPath(sReal.c_str()) >= nMinSlashes;
}

CStr QzLocalRootOfFs(QzFileSys& fs) {
  for (const CStr& sUrl : {fs.GetResolvedUrl("/"), fs.GetUrl("")}) {
    CStr sRest;
    if (StrLeftEqNoCaseRem(sUrl, "file://", sRest) && !sRest.IsEmpty()) return sRest;
    if (!sUrl.IsEmpty() && sUrl[0] == '/') return sUrl;
  }
  return CStr();
}

bool QzProcessStorageFileOps(TavHttpServerTxn& txn, vSocket& sock, QzServerProgress* pProgress,
                             TavTermErr& err, CStr& sErr) {
  Request r{txn, sock, pProgress, err, sErr};
  CStr sQuery;
  if (StrLeftEqNoCaseRem(txn.m_sUriA, "/MedDiskUsage?", sQuery)) return DiskUsage(r, sQuery);
  if (StrLeftEqNoCaseRem(txn.m_sUriA, "/MedDeleteFolder?", sQuery)) return DeleteFolder(r, sQuery);
  if (StrLeftEqNoCaseRem(txn.m_sUriA, "/MedCopyProgress", sQuery)) return CopyProgressAll(r);
  if (StrLeftEqNoCaseRem(txn.m_sUriA, "/MedCopyFolder?", sQuery)) {
    if (txn.GetInHeader("attempt").IsEmpty()) return CopyStart(r, sQuery);
    return CopyProgressOne(r);
  }
  return r.Fail("Wrong Storage Op URI: " + txn.m_sUriA);
}
