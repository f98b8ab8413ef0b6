// home-file-sys.cpp: the life cycle, properties and connection of
// `HomeFileSys`.
//
// Connecting a home file system connects no target in plain mode or direct
// translation (targets connect when a path first leads to them); in server
// top mode it creates and connects the local disk, which is the namespace.
#include "backends/local/home-file-sys.h"

#include <strings.h>

#include <memory>

#include "filesys/qz-file-sys-lib.h"
#include "portable/core/tav-auto-ptr.h"
#include "portable/formats/tav-url.h"

using CStr = TAV::CStringT<char>;

HomeFileSys::HomeFileSys() { InitFS(true); }

HomeFileSys::~HomeFileSys() { InitFS(false); }

bool HomeFileSys::AddTarget(const QzHomeConnTarget& target) {
  if (Targets.GetSize() >= kMaxTargets) return false;
  Targets.Add(target);
  return true;
}

void HomeFileSys::DeleteTargetFileSystems() {
  for (__POSITION* pos = TargetFsByName.GetStartPosition(); pos != nullptr;) {
    QzFileSys* pFs = TargetFsByName.GetNextValue(pos);
    if (pFs == nullptr) continue;
    pFs->InitFS(false);
    delete pFs;
  }
  TargetFsByName.RemoveAll();
  if (SmbFs != nullptr) {
    SmbFs->InitFS(false);
    delete SmbFs;
    SmbFs = nullptr;
  }
}

void HomeFileSys::InitFS(bool bFromConstructor) {
  ServerTopMode = 0;
  DirectTranslation = 0;
  // From the constructor there are no file systems yet (and the members
  // are fresh); afterwards every cached target is reset and deleted.
  if (!bFromConstructor) DeleteTargetFileSystems();
  CurTargetFs = nullptr;
  m_pMonitorFs = nullptr;
  CurTarget = QzHomeConnTarget();
  ImpersonateUser.Empty();
  ImpersonatePassword.Empty();
  FullPath.Empty();
  PagedListPath.Empty();
  QzFileSys::InitFS(bFromConstructor);
}

QzFileSys* HomeFileSys::Clone() {
  HomeFileSys* pNew = new HomeFileSys();
  pNew->Targets.Copy(Targets);
  return pNew;
}

CStr HomeFileSys::GetStr(eFsProps nProp) {
  if (nProp == QzFsProp_DisplayName) return CStr("Home Folders");
  if (nProp == QzFsProp_Scheme) return CStr("home://");
  return CurTargetFs != nullptr ? CurTargetFs->GetStr(nProp) : CStr();
}

bool HomeFileSys::GetBool(eFsProps nProp) {
  if (nProp == 100 || nProp == 104) return true;
  // The direct local-to-local copy would bypass the mapping of both paths.
  if (nProp == 120) return false;
  if (CurTargetFs == nullptr && nProp == QzFsProp_CaseSensitive) return TopIsCaseSensitive();
  if (CurTargetFs == nullptr && nProp == QzFsProp_UnixPerms) return TopKeepsUnixPermissions();
  return CurTargetFs != nullptr && CurTargetFs->GetBool(nProp);
}

// The top lists the targets; a client keys the whole view by this answer,
// so it must not fold case while a volume below tells "A" from "a". Only
// a view whose targets all fold case (as far as their connected file
// systems tell) folds case; Linux volumes do not.
bool HomeFileSys::TopIsCaseSensitive() {
  if (Targets.IsEmpty()) return true;
  for (size_t i = 0; i < Targets.GetCount(); i++) {
    QzFileSys* pFs = nullptr;
    if (!TargetFsByName.Lookup(Targets[i].FolderName, pFs) || pFs == nullptr ||
        !pFs->IsConnected() || pFs->GetBool(QzFsProp_CaseSensitive))
      return true;
  }
  return false;
}

// The top lists the targets; a client decides once, by this answer,
// whether modes it sets anywhere in the view are kept. They are when every
// target's kind of file system keeps them (asked of the connected file
// system, or of an unconnected one of the target's kind).
bool HomeFileSys::TopKeepsUnixPermissions() {
  if (Targets.IsEmpty()) return false;
  for (size_t i = 0; i < Targets.GetCount(); i++) {
    QzFileSys* pFs = nullptr;
    if (TargetFsByName.Lookup(Targets[i].FolderName, pFs) && pFs != nullptr) {
      if (!pFs->GetBool(QzFsProp_UnixPerms)) return false;
      continue;
    }
    std::unique_ptr<QzFileSys> pKind(FileSysLib::CreateByUrl(Targets[i].TargetUrl));
    if (pKind == nullptr || !pKind->GetBool(QzFsProp_UnixPerms)) return false;
  }
  return true;
}

int HomeFileSys::GetInt(eFsProps nProp) {
  switch (nProp) {
    case QzFsProp_CheckSumKind:
      return CurTargetFs != nullptr ? CurTargetFs->GetInt(nProp) : 0;
    case QzFsProp_BlockSize:
      return CurTargetFs != nullptr ? CurTargetFs->GetInt(nProp) : 32768;
    case QzFsProp_FsCount:
      return CurTargetFs != nullptr ? CurTargetFs->GetInt(nProp) : 20;
    default:
      // Pipelining (107) and name limits (119) of a target are not offered:
      // the home file system forwards no split-phase operation.
      return 0;
  }
}

void HomeFileSys::SetPropInt(eFsProps, int) { TAV_SOFTASSERT(false); }

bool HomeFileSys::ListServers(const QzFolderCoords& coords, TAV::CTavList<QzConnectInfo>& servers,
                              ICopyCallbacks* pCallbacks, TavTermErr&, CStr&) {
  m_Coords = coords;
  m_pCallbacks = pCallbacks;
  servers.RemoveAll();
  QzConnectInfo conn;
  conn.m_sUrlA = GetStr(QzFsProp_Scheme);
  conn.m_sDisplayNameA = "Home Server";
  servers.AddTail(conn);
  return true;
}

bool HomeFileSys::IsConnected() { return m_bConnected; }

void HomeFileSys::SetCallbacks(ICopyCallbacks* pCallbacks) {
  if (CurTargetFs != nullptr) CurTargetFs->SetCallbacks(pCallbacks);
  QzFileSys::SetCallbacks(pCallbacks);
}

void HomeFileSys::SetSystemUserId(const CStr& sUserId) {
  QzFileSys::SetSystemUserId(sUserId);
  if (CurTargetFs != nullptr) CurTargetFs->SetSystemUserId(sUserId);
}

QzFileSys* HomeFileSys::TargetFS() { return CurTargetFs != nullptr ? CurTargetFs : this; }

void HomeFileSys::LogLevel5(const CStr& sText) {
  if (m_pCallbacks != nullptr) m_pCallbacks->cbLog(5, sText, nullptr);
}

namespace {

void RemoveTrailingSlash(CStr& s) {
  if (!s.IsEmpty() && s[s.GetLength() - 1] == '/') s.Truncate(s.GetLength() - 1);
}

bool StartsWithNoCase(const CStr& s, const char* pszPrefix) {
  const size_t nLen = strlen(pszPrefix);
  return static_cast<size_t>(s.GetLength()) >= nLen &&
         strncasecmp(s.GetRawString(), pszPrefix, nLen) == 0;
}

bool Fail(TavTermErr& err, CStr& sErr, const CStr& sText) {
  err = TavTErr_Failure;
  sErr = sText;
  return false;
}

}  // namespace

bool HomeFileSys::ConnectServerTop(TavTermErr& err, CStr& sErr) {
  m_sServerA.Empty();
  m_sRootDirA = m_Coords.conn.m_sUrlA;
  CurTarget.TargetUrl = "file://";
  QzFileSys* pOld = nullptr;
  if (TargetFsByName.Lookup(CStr(), pOld) && pOld != nullptr) {
    pOld->InitFS(false);
    delete pOld;
  }
  TargetFsByName.RemoveKey(CStr());
  CurTargetFs = nullptr;
  QzFileSys* pLocal = FileSysLib::CreateByUrl(CStr("file://"));
  if (pLocal == nullptr) return Fail(err, sErr, "Do not have Local file system");
  TargetFsByName[CStr()] = pLocal;
  CurTargetFs = pLocal;
  pLocal->SetSystemUserId(m_sSystemUserIdA);
  QzFolderCoords coords;
  coords.conn.m_sUrlA = "file://";
  if (!pLocal->ConnectFS(coords, m_pCallbacks, err, sErr)) {
    sErr = "HomeFileSys::ConnectFS: Cannot Connect Local FS: " + sErr;
    return false;
  }
  if (CurTarget.CaseInsensitive == 1) pLocal->SetPropBool(QzFsProp_CaseSensitive, false);
  return true;
}

bool HomeFileSys::ConnectFS(const QzFolderCoords& coords, ICopyCallbacks* pCallbacks,
                            TavTermErr& err, CStr& sErr) {
  m_pCallbacks = pCallbacks;
  m_Coords = coords;
  const CStr sUrl = coords.conn.m_sUrlA;
  if (m_pCallbacks != nullptr && m_pCallbacks->cbShouldLog(5)) {
    CStr sLog;
    sLog.Format("HomeFileSys::ConnectFS: Url=%s ServerTopMode=%d m_sSystemUserIdA=%s",
                sUrl.GetRawString(), static_cast<int>(ServerTopMode),
                m_sSystemUserIdA.GetRawString());
    LogLevel5(sLog);
  }
  if (ServerTopMode == 1) {
    if (!ConnectServerTop(err, sErr)) return false;
  } else if (!sUrl.IsEmpty() && sUrl[0] != '/') {
    if (sUrl.Find("://") < 0) return Fail(err, sErr, "Home File System: Bad URL: " + sUrl);
    UrlParts parts;
    CStr sParse;
    if (!TavParseUrl(sUrl, parts, err, sParse)) {
      return Fail(err, sErr, "HomeFS: Cannot parse URL " + sUrl + ": " + sParse);
    }
    CStr sRoot = parts.GetPathAndExtra();
    RemoveTrailingSlash(sRoot);
    if (!coords.conn.m_sUserIdA.IsEmpty() || !coords.conn.GetPwd().IsEmpty()) {
      return Fail(err, sErr, "Home File System does not accept credentials");
    }
    if (!StartsWithNoCase(sUrl, "home://") && !StartsWithNoCase(sUrl, "qhome://")) {
      return Fail(err, sErr, "Home File System: Bad URL prefix: " + sUrl);
    }
    m_sRootDirA = sRoot;
    m_sServerA.Empty();
    CurTargetFs = nullptr;
    if (Targets.IsEmpty()) {
      CStr sText;
      sText.Format("empty HomeFileSys targets (URL='%s')", sUrl.GetRawString());
      return Fail(err, sErr, sText);
    }
    CurTarget = Targets[0];
  } else {
    m_sRootDirA = sUrl;
    RemoveTrailingSlash(m_sRootDirA);
    CurTargetFs = nullptr;
    if (Targets.IsEmpty()) {
      CStr sText;
      sText.Format("Empty HomeFileSys targets for URL='%s')", sUrl.GetRawString());
      return Fail(err, sErr, sText);
    }
    CurTarget = Targets[0];
    CurTarget.FolderName = "-no-such-thing";
  }
  m_bConnected = true;
  return true;
}
