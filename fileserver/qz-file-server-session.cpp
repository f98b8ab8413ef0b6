// qz-file-server-session.cpp: the session's life cycle, its read, write and
// scope checks, the home-target normaliser and the helpers every verb uses
// to read headers and set its reply.
#include <strings.h>

#include "fileserver/qz-file-server-session.h"
#include "fileserver/qz-fs-verbs-internal.h"
#include "filesys/qz-fs-protect.h"
#include "portable/core/tav-string-util.h"
#include "portable/formats/tav-url.h"
#include "portable/streams/tav-stream.h"

namespace {

using CStr = TAV::CStringT<char>;

bool HasScopeAccount(const QzServAccount* pAccount) {
  return pAccount->UserID == "storage" || pAccount->UserID == "forwarders";
}

bool HaveFsAndAccount(const QzFileServerSession& s, TavTermErr& err, CStr& sErr) {
  if (s.m_pFS == nullptr) {
    err = kQzFsErrNotConnected;
    sErr = "File System is Not connected";
    return false;
  }
  if (s.m_pAccount == nullptr) {
    err = kQzFsErrNotConnected;
    sErr = "User Account is Not connected";
    return false;
  }
  return true;
}

bool ScopeCheck(const CStr& sPath, QzFileSys* pFS, TavTermErr& err, CStr& sErr) {
  if (QzCheckPathInsideFS(sPath, pFS, err, sErr)) return true;
  sErr = "ServCheckReadOper: " + sErr;
  return false;
}

}  // namespace

// ---------------------------------------------------------------------------
// Life cycle and checks

QzFileServerSession::~QzFileServerSession() { Empty(); }

void QzFileServerSession::FreeFS() {
  if (m_pFS == nullptr) return;
  m_pFS->InitFS(false);
  delete m_pFS;
  m_pFS = nullptr;
  m_bNoRoot = false;
  m_sNoRootScope.Empty();
  ReleaseAllOpenFiles();
}

void QzFileServerSession::Empty() {
  FreeFS();
  m_coords = QzFolderCoords();
  m_pAccount = nullptr;
  m_nWorking = 0;
  m_bSnapshotVerb = false;
  m_list_state.Empty();
}

void QzFileServerSession::StopAll(const CStr& sReason) {
  if (m_pFS != nullptr) m_pFS->ForceStop(sReason);
}

bool QzFileServerSession::ServCheckReadOper(const CStr& sPath, TavTermErr& err, CStr& sErr) {
  if (!HaveFsAndAccount(*this, err, sErr)) return false;
  if (!HasScopeAccount(m_pAccount)) return true;
  return ScopeCheck(sPath, m_pFS, err, sErr);
}

// The new root is examined from the top of the file system (root ""),
// where its path names it. A refused root is not undone by setting the
// old one again: that would resolve the old root's path anew, and a path
// that has meanwhile become a link (or one that a failed connect took
// unchecked) would re-root the file system wherever it points.
bool QzFileServerSession::ServSetCheckedRoot(const CStr& sRoot, TavTermErr& err, CStr& sErr) {
  if (!HaveFsAndAccount(*this, err, sErr)) return false;
  QzFileSys* pFS = m_pFS;
  const bool bScope = HasScopeAccount(m_pAccount) && pFS->GetBool(static_cast<QzFsPropId>(59));
  CStr sScope;
  if (bScope && m_bNoRoot) {
    sScope = m_sNoRootScope;
    if (sScope.IsEmpty()) {
      err = TavTErr_Failure;
      sErr = "ServCheckReadOper: Cannot get real path of Root Folder: no root folder";
      return false;
    }
  } else if (bScope && !pFS->GetRealPath(CStr(), sScope, err, sErr)) {
    err = TavTErr_Failure;
    sErr = "ServCheckReadOper: Cannot get real path of Root Folder: " + sErr;
    return false;
  }
  bool bScopeFailed = false;
  if (QzSetCheckedRoot(pFS, sRoot, bScope ? &sScope : nullptr, bScopeFailed, err, sErr)) {
    m_bNoRoot = false;
    m_sNoRootScope.Empty();
    return true;
  }
  if (!bScopeFailed) sErr = "cannot set root folder: " + sErr;
  m_bNoRoot = true;
  m_sNoRootScope = sScope;
  return false;
}

// The connection's root is examined where it stands: put at the top of
// the view first, a root that cannot be mapped there would leave the file
// system at its top. A root that is not there (or not in the view) keeps
// the connection's answer as before: every path below it is then mapped
// inside the user's folders, where the local disk opens it beneath the
// folder's own root; one that leads out of them is refused.
bool QzFileServerSession::CheckConnectedRoot(TavTermErr& err, CStr& sErr) {
  // A folder named by a URL ("file://", "smb://") is one a server-top user
  // chose on the whole server; the home view's roots are checked.
  if (m_pFS == nullptr || m_pFS->m_sRootDirA.IsEmpty() || m_coords.conn.m_sUrlA.Find("://") >= 0)
    return true;
  const CStr sRoot = m_pFS->m_sRootDirA;
  CFileInfo info;
  TavTermErr errInfo;
  CStr sInfoErr;
  bool bOk = m_pFS->GetInfo(CStr(), info, errInfo, sInfoErr);
  // A missing root passes; one refused as leading out (kind 7) does not.
  if (!bOk && errInfo != TavTErr_AccessDenied) return true;
  if (!bOk) {
    err = errInfo;
    sErr = sInfoErr;
  } else if (!info.IsFolderNotLink()) {
    bOk = false;
    err = TavTErr_AccessDenied;
    sErr = "not a folder of this file system: " + sRoot;
  } else {
    bOk = m_pFS->SetRootDir(sRoot, err, sErr);
  }
  if (bOk) return true;
  sErr = "cannot set root folder: " + sErr;
  m_bNoRoot = true;
  m_sNoRootScope.Empty();
  return false;
}

bool QzSetCheckedRoot(QzFileSys* pFS, const CStr& sRoot, const CStr* pScope, bool& bScopeFailed,
                      TavTermErr& err, CStr& sErr) {
  bScopeFailed = false;
  if (!pFS->SetRootDir(CStr(), err, sErr)) return false;
  if (!sRoot.IsEmpty()) {
    CFileInfo info;
    if (!pFS->GetInfo(sRoot, info, err, sErr)) return false;
    if (!info.IsFolderNotLink()) {
      err = TavTErr_AccessDenied;
      sErr = "not a folder of this file system: " + sRoot;
      return false;
    }
  }
  if (pScope != nullptr) {
    CStr sReal;
    if (!pFS->GetRealPath(sRoot, sReal, err, sErr)) {
      err = TavTErr_Failure;
      sErr = "ServCheckReadOper: Cannot get real path of " + sRoot + ": " + sErr;
      bScopeFailed = true;
      return false;
    }
    if (!QzRealPathInside(sReal, *pScope)) {
      err = TavTErr_Failure;
      sErr = "ServCheckReadOper: Source path " + sReal + " is out of scope of this file system " +
             *pScope;
      bScopeFailed = true;
      return false;
    }
  }
  return pFS->SetRootDir(sRoot, err, sErr);
}

bool QzFileServerSession::ServCheckWriteOper(const CStr& sPath, TavHttpServerTxn& /*txn*/,
                                             TavTermErr& err, CStr& sErr, bool bName) {
  if (!HaveFsAndAccount(*this, err, sErr)) return false;
  if (m_pAccount->ReadOnly) {
    err = TavTErr_Closing;
    sErr = "Read-only mode: copying files is not allowed";
    return false;
  }
  if (HasScopeAccount(m_pAccount) && !ScopeCheck(sPath, m_pFS, err, sErr)) return false;
  return bName ? DoesNotDamageSystemName(sPath, m_pAccount->ProtectSystem, m_pFS, err, sErr)
               : DoesNotDamageSystem(sPath, m_pAccount->ProtectSystem, m_pFS, err, sErr);
}

bool QzFileServerSession::RequestBodyAllowed(const TavHttpServerTxn& txn, TavTermErr& err,
                                             CStr& sErr) {
  if (txn.m_nRecvContentLength <= kQzFsMaxRequestBody) return true;
  err = TavTErr_Closing;
  sErr.Format("request body too large: %lld bytes",
              static_cast<long long>(txn.m_nRecvContentLength));
  return false;
}

bool QzRealPathInside(const CStr& sReal, const CStr& sRoot) {
  const int n = sRoot.GetLength();
  if (sReal.CompareNoCase(sRoot) == 0) return true;
  return sReal.GetLength() > n && strncasecmp(sReal, sRoot, n) == 0 &&
         (sReal[n] == '/' || (n > 0 && sRoot[n - 1] == '/'));
}

bool QzCheckPathInsideFS(const CStr& sPath, QzFileSys* pFS, TavTermErr& err, CStr& sErr) {
  if (!pFS->GetBool(static_cast<QzFsPropId>(59))) return true;
  CStr sReal, sRoot, sFsErr;
  if (!pFS->GetRealPath(sPath, sReal, err, sFsErr)) {
    err = TavTErr_Failure;
    sErr = "Cannot get real path of " + sPath + ": " + sFsErr;
    return false;
  }
  // The root's real path is asked each time: a cached one would outlive a
  // new root folder.
  if (!pFS->GetRealPath(CStr(), sRoot, err, sFsErr)) {
    err = TavTErr_Failure;
    sErr = "Cannot get real path of Root Folder: " + sFsErr;
    return false;
  }
  if (QzRealPathInside(sReal, sRoot)) return true;
  err = TavTErr_Failure;
  sErr = "Source path " + sReal + " is out of scope of this file system " + sRoot;
  return false;
}

void QzNormalizeConnTargetUrl(CStr& sUrl) {
  const bool bNoScheme = QzGetPrefixOfUrlA(sUrl).IsEmpty();
  if (bNoScheme && (sUrl.IsEmpty() || sUrl[0] != '/')) {
    sUrl.Replace('\\', '/');
    sUrl = "/" + sUrl;
  }
  if (QzGetPrefixOfUrlA(sUrl).IsEmpty()) {
    sUrl = "file://" + sUrl;
  } else if (!sUrl.IsEmpty() && sUrl[0] == '/') {
    sUrl = sUrl.Mid(1);
  }
}

// ---------------------------------------------------------------------------
// Reply helpers and header readers

CStr QzFsCleanReason(const CStr& sReason) {
  CStr s = sReason;
  s.Replace('\r', '_');
  s.Replace('\n', '_');
  return s;
}

bool QzFsReplyOk(QzFsVerbCall& call, int nStatus, const CStr& sReason) {
  call.txn.m_nRespStatus = nStatus;
  call.txn.m_respErr = TavTErr_None;
  call.txn.m_sRespReasonA = QzFsCleanReason(sReason);
  return true;
}

bool QzFsReplyErr(QzFsVerbCall& call, int nStatus) {
  call.txn.SetRespError(nStatus, call.err, call.sErr);
  return true;
}

bool QzFsReplyFail(QzFsVerbCall& call, int nStatus, TavErrType eErr, const CStr& sText) {
  call.err = eErr;
  call.sErr = sText;
  return QzFsReplyErr(call, nStatus);
}

bool QzFsOptUInt64(QzFsVerbCall& call, const char* pszName, uint64_t& nValue) {
  nValue = 0;
  const CStr sValue = call.txn.GetInHeader(pszName);
  unsigned long long n = 0;
  if (sValue.IsEmpty()) return true;
  if (QzParseUInt64(sValue, pszName, n, call.err, call.sErr)) {
    nValue = n;
    return true;
  }
  QzFsReplyErr(call, 400);
  return false;
}

bool QzFsOptInt32(QzFsVerbCall& call, const char* pszName, int& nValue) {
  nValue = 0;
  const CStr sValue = call.txn.GetInHeader(pszName);
  if (sValue.IsEmpty() || QzParseInt32(sValue, pszName, nValue, call.err, call.sErr)) return true;
  QzFsReplyErr(call, 400);
  return false;
}

bool QzFsOptUInt32(QzFsVerbCall& call, const char* pszName, uint32_t& nValue) {
  uint64_t n = 0;
  nValue = 0;
  if (!QzFsOptUInt64(call, pszName, n)) return false;
  if (n > 0xFFFFFFFFu) {
    QzFsReplyFail(
        call, 400, TavTErr_Failure,
        CStr("bad UInt32(A) number in ") + pszName + ": " + call.txn.GetInHeader(pszName));
    return false;
  }
  nValue = static_cast<uint32_t>(n);
  return true;
}

bool QzFsReqUInt64(QzFsVerbCall& call, const char* pszName, uint64_t& nValue) {
  if (call.txn.GetUInt64(pszName, nValue, call.err, call.sErr)) return true;
  QzFsReplyErr(call, 400);
  return false;
}

bool QzFsReqUInt32(QzFsVerbCall& call, const char* pszName, uint32_t& nValue) {
  if (call.txn.GetUInt32(pszName, nValue, call.err, call.sErr)) return true;
  QzFsReplyErr(call, 400);
  return false;
}

bool QzFsInfoMode(QzFsVerbCall& call, uint32_t& nInfoMode) {
  TavTermErr e;
  CStr s;
  if (call.txn.GetUInt32("info-mode", nInfoMode, e, s)) return true;
  QzFsReplyFail(call, 400, TavTErr_Closing, "bad info mode");
  return false;
}

bool QzFsReadCheck(QzFsVerbCall& call, const CStr& sPath) {
  if (call.session.ServCheckReadOper(sPath, call.err, call.sErr)) return true;
  QzFsReplyErr(call, 500);
  return false;
}

bool QzFsWriteCheck(QzFsVerbCall& call, const CStr& sPath, bool bName) {
  if (call.session.ServCheckWriteOper(sPath, call.txn, call.err, call.sErr, bName)) return true;
  QzFsReplyErr(call, 500);
  return false;
}

bool QzFsHandleWriteCheck(QzFsVerbCall& call, uint64_t nDix) {
  CStr sOpened;
  return QzFsWriteCheck(call, call.session.OpenedPath(nDix, sOpened) ? sOpened : call.sPath);
}

void QzFsPutInfo(QzFsVerbCall& call, const CFileInfo& info) {
  TavStrStream stream(call.txn.m_sSendBodyStrA);
  TavTermErr e;
  CStr s;
  // A string stream takes every byte: these writes cannot fail.
  if (stream.Open(false, e, s)) info.PutTic(stream, e, s);
  stream.Close(e, s);
}

// Level 3: one line per verb would fill the log at the server's default
// level (2) with a line per request of every mounted volume.
void QzFsLog(QzFsVerbCall& call, const CStr& sLine) {
  if (call.pCallbacks != nullptr) call.pCallbacks->cbLog(static_cast<eLogLevel>(3), sLine, nullptr);
}
