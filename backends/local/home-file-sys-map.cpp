// home-file-sys-map.cpp: the mapping of home paths onto target file
// systems (`GetTargetPath`), the selection and connection of targets, and
// the operations that are part of the mapping (root folder, resolved URL,
// real path).
//
// A mapping runs in named steps: build the full path (root folder and
// path), refuse ".." anywhere in it, rewrite it into the URL form of the
// chosen target (server top: the local disk or the SMB share; plain mode:
// the target whose "/FolderName" begins the path; direct translation: the
// one target), select that target's file system (created and connected on
// first use), and cut the target's root prefix off the rewritten path. The
// cut is made only at a component boundary, and "." and empty components
// are dropped, so the path handed to the target never leaves its root
// lexically; links are the target's to contain.
#include <strings.h>

#include "backends/local/home-file-sys.h"
#include "filesys/qz-file-sys-lib.h"
#include "portable/core/tav-utf8-nocase.h"
#include "portable/formats/tav-url.h"

using CStr = TAV::CStringT<char>;

namespace {

bool Fail(TavTermErr& err, CStr& sErr, const CStr& sText) {
  err = TavTErr_Failure;
  sErr = sText;
  return false;
}

bool StartsWithNoCase(const CStr& s, const CStr& sPrefix) {
  return s.GetLength() >= sPrefix.GetLength() &&
         strncasecmp(s.GetRawString(), sPrefix.GetRawString(), sPrefix.GetLength()) == 0;
}

// True when a component of the "/"-separated text is "..".
bool HasDotDot(const CStr& s) {
  const int nLen = s.GetLength();
  int nStart = 0;
  for (int i = 0; i <= nLen; i++) {
    if (i < nLen && s[i] != '/') continue;
    if (i - nStart == 2 && s[nStart] == '.' && s[nStart + 1] == '.') return true;
    nStart = i + 1;
  }
  return false;
}

// "/" + the components that are neither empty nor "."; "" when none is left.
CStr DropEmptyAndDotComponents(const CStr& s) {
  CStr sOut;
  const int nLen = s.GetLength();
  int nStart = 0;
  for (int i = 0; i <= nLen; i++) {
    if (i < nLen && s[i] != '/') continue;
    const int nComp = i - nStart;
    if (nComp > 0 && !(nComp == 1 && s[nStart] == '.')) {
      sOut += '/';
      sOut += s.Mid(nStart, nComp);
    }
    nStart = i + 1;
  }
  return sOut;
}

// How the caller names the root of the target that `sTargetPath` lies in:
// the caller's path (the full home path `sFull` without the home root
// `sHomeRoot`) without the target path at its end, and no trailing "/".
// "" when the two do not fit together.
CStr CallerRootName(const CStr& sHomeRoot, const CStr& sFull, const CStr& sTargetPath) {
  CStr s = sFull;
  const int nRoot = sHomeRoot.GetLength();
  if (nRoot > 0 && s.Left(nRoot) == sHomeRoot && (s.GetLength() == nRoot || s[nRoot] == '/'))
    s = s.Mid(nRoot);
  while (s.GetLength() > 1 && s[s.GetLength() - 1] == '/') s.Truncate(s.GetLength() - 1);
  const int nTarget = sTargetPath.GetLength();
  if (s.GetLength() < nTarget || s.Right(nTarget) != sTargetPath) return CStr();
  s.Truncate(s.GetLength() - nTarget);
  if (s == "/") s.Empty();
  return s;
}

bool FailEscape(TavTermErr& err, CStr& sErr, const CStr& sPath) {
  err = TavTErr_AccessDenied;
  sErr = "HomeFileSys: path leaves its home folder: " + sPath;
  return false;
}

}  // namespace

bool HomeFileSys::CheckWriteOper(TavTermErr& err, CStr& sErr) {
  if (CurTarget.ReadOnly != 1) return true;
  err = TavTErr_AccessDenied;
  sErr = "Read-only mode: write operations are not allowed";
  return false;
}

bool HomeFileSys::MapServerTop() {
  QzFileSys* pLocal = nullptr;
  TargetFsByName.Lookup(CStr(), pLocal);
  static const CStr kSmbTop("/smb:");
  static const CStr kSmbPrefix("/smb:/");
  static const CStr kFilePrefix("/file://");
  if (FullPath.IsEmpty()) {
    FullPath = "file://";
    CurTargetFs = pLocal;
  } else if (FullPath == kSmbTop) {
    FullPath = SmbScheme;
    CurTargetFs = SmbFs;
    return true;
  } else if (StartsWithNoCase(FullPath, kSmbPrefix)) {
    CStr sRest = FullPath.Mid(kSmbPrefix.GetLength());
    if (!sRest.IsEmpty() && sRest[0] == '/') sRest = sRest.Mid(1);
    FullPath = SmbScheme + sRest;
    CurTargetFs = SmbFs;
    return true;
  } else if (StartsWithNoCase(FullPath, kFilePrefix)) {
    FullPath = "file://" + FullPath.Mid(kFilePrefix.GetLength());
    CurTargetFs = pLocal;
  } else {
    FullPath = "file://" + FullPath;
    CurTargetFs = pLocal;
  }
  return false;
}

bool HomeFileSys::ConnectSmbServer(TavTermErr& err, CStr& sErr) {
  const CStr sServerUrl = SmbScheme + QzGetServerOfUrl(FullPath);
  if (SmbFs->GetServer() == sServerUrl) return true;
  // The account manager of the client (stored SMB accounts) is not part of
  // this build, so the owner's impersonation credentials are the only ones.
  if (m_pCallbacks != nullptr) {
    m_pCallbacks->cbLog(
        2, "No Acct Manager or Ver 10, use Impersonated for User=" + ImpersonateUser, nullptr);
  }
  QzFolderCoords coords;
  coords.conn.m_sUrlA = sServerUrl;
  coords.conn.m_sUserIdA = ImpersonateUser;
  coords.conn.SetPwd(ImpersonatePassword);
  if (!SmbFs->ConnectFS(coords, m_pCallbacks, err, sErr)) {
    sErr = "Cannot Connect SMB: " + sErr;
    return false;
  }
  return true;
}

CStr HomeFileSys::ShownTargetName(const QzHomeConnTarget& target) const {
  return DirectTranslation == 1 ? CStr("/") : "/" + target.FolderName;
}

bool HomeFileSys::SelectTarget(const QzHomeConnTarget& target, TavTermErr& err, CStr& sErr) {
  if (CurTargetFs == nullptr || CurTarget.FolderName != target.FolderName) {
    CurTarget = target;
    CurTargetFs = nullptr;
    QzFileSys*& pSlot = TargetFsByName[target.FolderName];
    if (pSlot == nullptr) {
      QzFileSys* pNew = FileSysLib::CreateByUrl(target.TargetUrl);
      if (pNew == nullptr)
        return Fail(err, sErr, "Do not have file system for " + ShownTargetName(target));
      pSlot = pNew;
      CurTargetFs = pNew;
      pNew->SetSystemUserId(m_sSystemUserIdA);
      pNew->SetPropStr(static_cast<eFsProps>(144), target.TargetProp144);
      pNew->SetPropStr(static_cast<eFsProps>(145), target.TargetProp145);
      QzFolderCoords coords;
      coords.conn.m_sUrlA = target.TargetUrl;
      coords.conn.m_nonper.m_bCopyLockedFiles = true;
      coords.opts.nFilePerms = target.FilePerms;
      coords.opts.nFolderPerms = target.FolderPerms;
      if (!pNew->ConnectFS(coords, m_pCallbacks, err, sErr)) {
        QzHomeShowPathsBelow(sErr, target.TargetUrl, ShownTargetName(target));
        sErr = "HomeFileSys::GetTargetPath: Cannot Connect Local FS: " + sErr;
        return false;
      }
      if (target.CaseInsensitive == 1) pNew->SetPropBool(QzFsProp_CaseSensitive, false);
      return true;
    }
    CurTargetFs = pSlot;
  }
  // A target whose connection failed stays stored (no second attempt), but
  // is never used: an unconnected file system has no root folder, and its
  // paths would address the whole disk.
  if (!CurTargetFs->IsConnected()) {
    return Fail(err, sErr,
                "HomeFileSys::GetTargetPath: target not connected: " + ShownTargetName(target));
  }
  return true;
}

bool HomeFileSys::ChooseTarget(TavTermErr& err, CStr& sErr) {
  if (DirectTranslation == 1) {
    if (Targets.IsEmpty())
      return Fail(err, sErr, "HomeFileSys: Direct Trans: no Targets for " + FullPath);
    FullPath = Targets[0].TargetUrl + FullPath;
    return SelectTarget(Targets[0], err, sErr);
  }
  CStr sTried;
  for (size_t i = 0; i < Targets.GetCount(); i++) {
    const QzHomeConnTarget& target = Targets[i];
    const CStr sName = "/" + target.FolderName;
    if (FullPath == sName) {
      FullPath = target.TargetUrl;
    } else if (FullPath.GetLength() > sName.GetLength() && FullPath[sName.GetLength()] == '/' &&
               StrLeftEqNoCaseUtf8(FullPath, sName)) {
      FullPath = target.TargetUrl + "/" + FullPath.Mid(sName.GetLength() + 1);
    } else {
      sTried += sName + " ";
      continue;
    }
    return SelectTarget(target, err, sErr);
  }
  return Fail(err, sErr,
              "HomeFileSys: Incoming URL: " + FullPath + " not found in targets: " + sTried);
}

bool HomeFileSys::GetTargetPath(const CStr& sPath, bool bAbsolute, CStr& sTargetPath,
                                TavTermErr& err, CStr& sErr) {
  // Before `ConnectFS` (or after a reset) the modes and root folder are
  // not what the owner set up; nothing is mapped then.
  if (!m_bConnected) return Fail(err, sErr, "HomeFileSys: not connected");
  FullPath = bAbsolute ? sPath : m_sRootDirA + sPath;
  if (HasDotDot(FullPath)) return FailEscape(err, sErr, sPath);
  if (ServerTopMode == 1) {
    if (MapServerTop()) {
      // Nothing in this build creates an SMB file system; the owner may
      // install one in `SmbFs`.
      if (SmbFs == nullptr) return Fail(err, sErr, "Do not have SMB file system for " + FullPath);
      if (!ConnectSmbServer(err, sErr)) return false;
    }
  } else {
    if (FullPath.IsEmpty() && DirectTranslation != 1) {
      sTargetPath.Empty();
      CurTargetFs = nullptr;
      return true;
    }
    if (!ChooseTarget(err, sErr)) return false;
  }
  // FullPath is now the target's URL of the item: the failures name the
  // caller's path instead.
  if (CurTargetFs == nullptr) return Fail(err, sErr, "Bad HomeFS URL: " + sPath);
  CStr sRoot = CurTargetFs->GetServer();
  if (!bAbsolute) sRoot += CurTargetFs->m_sRootDirA;
  if (!StartsWithNoCase(FullPath, sRoot))
    return Fail(err, sErr, "Bad Home Server Root FS URL: " + sPath);
  const CStr sRest = FullPath.Mid(sRoot.GetLength());
  // The rest must begin a new component: a root "/srv/u" must not give
  // "/srv/u2/x" the target path "2/x".
  if ((!sRest.IsEmpty() && sRest[0] != '/') || HasDotDot(sRest))
    return FailEscape(err, sErr, sPath);
  sTargetPath = DropEmptyAndDotComponents(sRest);
  ShownRoot = CallerRootName(m_sRootDirA, bAbsolute ? sPath : m_sRootDirA + sPath, sTargetPath);
  if (m_pCallbacks != nullptr && m_pCallbacks->cbShouldLog(5)) {
    CStr sLog;
    sLog.Format("HomeFileSys: %s -> %s tc_ix=%d full-path=%s root=%s", sPath.GetRawString(),
                sTargetPath.GetRawString(), -1, FullPath.GetRawString(), sRoot.GetRawString());
    LogLevel5(sLog);
  }
  return true;
}

bool HomeFileSys::SetRootDir(const CStr& sDir, TavTermErr& err, CStr& sErr) {
  CStr sTargetRoot;
  if (!GetTargetPath(sDir, true, sTargetRoot, err, sErr)) return false;
  if (m_pCallbacks != nullptr && m_pCallbacks->cbShouldLog(5)) {
    CStr sLog;
    sLog.Format("HomeFileSys::SetRootDir: sRootPath=%s sNewTgtRootDir=%s", sDir.GetRawString(),
                sTargetRoot.GetRawString());
    LogLevel5(sLog);
  }
  PagedListPath.Empty();
  m_sRootDirA = sDir;
  if (!m_sRootDirA.IsEmpty() && m_sRootDirA[m_sRootDirA.GetLength() - 1] == '/') {
    m_sRootDirA.Truncate(m_sRootDirA.GetLength() - 1);
  }
  if (CurTargetFs == nullptr) return RestoreTargetRoots(err, sErr);
  return CurTargetFs->SetRootDir(sTargetRoot, err, sErr);
}

// At the top of the view every path names its target from the target's
// own root: a target that an earlier root led into gets that root back
// (the path of its URL), or its paths would no longer fit its root.
bool HomeFileSys::RestoreTargetRoots(TavTermErr& err, CStr& sErr) {
  for (size_t i = 0; i < Targets.GetCount(); i++) {
    QzFileSys* pFs = nullptr;
    if (!TargetFsByName.Lookup(Targets[i].FolderName, pFs) || pFs == nullptr ||
        !pFs->IsConnected())
      continue;
    const CStr& sUrl = Targets[i].TargetUrl;
    const CStr sServer = pFs->GetServer();
    if (!StartsWithNoCase(sUrl, sServer)) continue;
    CStr sOwnRoot = sUrl.Mid(sServer.GetLength());
    while (!sOwnRoot.IsEmpty() && sOwnRoot[sOwnRoot.GetLength() - 1] == '/')
      sOwnRoot.Truncate(sOwnRoot.GetLength() - 1);
    if (pFs->m_sRootDirA == sOwnRoot) continue;
    if (!pFs->SetRootDir(sOwnRoot, err, sErr)) return false;
  }
  return true;
}

// The path is a client's (the file server resolves every path it checks
// against the protected system folders): one that maps nowhere, or the
// top of the view, gets the marker texts, and is then refused by the
// operation itself; neither is a failed assertion.
CStr HomeFileSys::GetResolvedUrl(const CStr& sPath) {
  CStr sTargetPath;
  TavTermErr err;
  CStr sErr;
  if (!GetTargetPath(sPath, false, sTargetPath, err, sErr))
    return "--Cannot get target path: " + sErr;
  if (CurTargetFs == nullptr) {
    return CStr("--target file system not connected, report to support--");
  }
  return CurTargetFs->GetResolvedUrl(sTargetPath);
}

// The path is mapped like every other: handed on unmapped, it would be
// read below the target's own root, which is no longer the top of its
// disk once a root folder has been set.
bool HomeFileSys::GetRealPath(const CStr& sPath, CStr& sRealPath, TavTermErr& err, CStr& sErr) {
  CStr sTargetPath;
  if (!GetTargetPath(sPath, false, sTargetPath, err, sErr)) return false;
  if (CurTargetFs == nullptr) return Fail(err, sErr, "GetRealPath: Home FS is not connected");
  if (!ShowCallerPaths(CurTargetFs->GetRealPath(sTargetPath, sRealPath, err, sErr), sErr))
    return false;
  if (m_pCallbacks != nullptr && m_pCallbacks->cbShouldLog(5)) {
    CStr sLog;
    sLog.Format("HomeFileSys::GetRealPath: sFsPath=%s sFullPath=%s sAbsFilePath=%s",
                sPath.GetRawString(), sTargetPath.GetRawString(), sRealPath.GetRawString());
    LogLevel5(sLog);
  }
  return true;
}
