// qz-connect-verb.cpp: choosing, building and connecting a session's file
// system, and the answer to "Connect" (rules: qz-connect-verb.h).
#include "fileserver/qz-connect-verb.h"

#include "fileserver/qz-file-server-session.h"
#include "fileserver/qz-seqno.h"
#include "fileserver/qz-server-settings-and-users.h"
#include "fileserver/qz-txn-entry-internal.h"
#include "fileserver/qz-txn-entry.h"
#include "backends/local/home-file-sys.h"
#include "filesys/qz-file-sys-lib.h"
#include "portable/core/tav-auto-ptr.h"
#include "portable/files/tav-path.h"
#include "portable/formats/tav-url.h"

using CStr = TAV::CStringT<char>;

namespace {

bool HasPrefixNoCase(const CStr& s, const char* pszPrefix) {
  const CStr sPrefix(pszPrefix);
  return s.GetLength() >= sPrefix.GetLength() &&
         s.Left(sPrefix.GetLength()).CompareNoCase(pszPrefix) == 0;
}

// The home file system of the view: its modes, targets and system user.
void SetUpHomeFs(HomeFileSys& fs, const QzTxnHomeView& view, const QzTxnCall& c) {
  fs.ServerTopMode = view.bServerTop ? 1 : 0;
  fs.DirectTranslation = view.bDirect ? 1 : 0;
  fs.Targets.RemoveAll();
  for (size_t i = 0; i < view.targets.GetCount(); i++) fs.AddTarget(view.targets[i]);
  fs.SmbScheme = c.bTavSmb ? "smbd://" : "smb://";
  fs.SetSystemUserId(c.account.SysUserID);
}

// Steps 4 and 5 of the choice: the file system of the session, not yet
// connected. False with the reply sent.
bool MakeFs(QzTxnCall& c, const QzTxnHomeView& view, TAV::CTavAutoPtr<QzFileSys>& pFs) {
  if (view.bServerTop &&
      (HasPrefixNoCase(c.sRoot, "file://") || HasPrefixNoCase(c.sRoot, "smb://"))) {
    pFs.Attach(FileSysLib::CreateByUrl(c.sRoot));
    if (pFs == nullptr) return c.ErrorReply(500, "No Local FS for " + c.sRoot, "SendRespError-12");
    pFs->SetSystemUserId(c.account.SysUserID);
    return true;
  }
  // Sessions run on the quota home file system, which enforces the
  // targets' quotas; without one in the registry no session is served (a
  // plain home file system would let every quota pass unchecked).
  QzFileSys* pMade = FileSysLib::CreateByUrl("qhome://");
  HomeFileSys* pHome = pMade != nullptr ? dynamic_cast<HomeFileSys*>(pMade) : nullptr;
  if (pHome == nullptr) {
    delete pMade;
    c.err = TavTErr_Failure;
    return c.ErrorReply(500, "Cannot allocate Home FS at qhome://", "SendRespError-12");
  }
  SetUpHomeFs(*pHome, view, c);
  pFs.Attach(pHome);
  return true;
}

// The 40 property lines of a file system connected with a root.
CStr PropertyLines(QzFileSys& fs) {
  const bool bStorage = g_server.OfficialStorage;
  CStr sBody;
  for (int n = 20; n <= 59; n++) {
    const bool b = (n == 40 && bStorage) ? false : fs.GetBool(static_cast<QzFsPropId>(n));
    sBody.AppendFormat("#%d=%d\n", n, b ? 1 : 0);
  }
  return sBody;
}

bool ConnectFs(QzTxnCall& c, QzFileServerSession& fsess) {
  fsess.m_coords = QzFolderCoords();
  if (!c.sRoot.IsEmpty()) {
    // A folder root is kept without trailing "/" ("/" itself is the top).
    CStr sUrl = c.sRoot;
    while (sUrl.Find("://") < 0 && !sUrl.IsEmpty() && sUrl[sUrl.GetLength() - 1] == '/')
      sUrl = sUrl.Left(sUrl.GetLength() - 1);
    fsess.m_coords.conn.m_sUrlA = sUrl;
    fsess.m_coords.conn.m_nonper.m_bCopyLockedFiles = c.txn.GetInHeader("copy-locked") == "1";
    fsess.m_coords.conn.m_nonper.m_bCopySnapshot = c.txn.GetInHeader("copy-snapshot") == "1";
  }
  CStr sLog;
  sLog.Format("Connecting to %s", fsess.m_coords.conn.StrA(false, false).GetRawString());
  c.Log(2, sLog);
  if (c.pCallbacks != nullptr) c.pCallbacks->cbResetStop("On Connect");
  if (!fsess.m_pFS->ConnectFS(fsess.m_coords, c.pCallbacks, c.err, c.sErr)) {
    const bool bRoot = !c.sRoot.IsEmpty();
    c.sErr = (bRoot ? "file_session.ConnectFS: " : "File_Session.ConnectFS: ") + c.sErr;
    return c.ErrorReply(500, c.sErr, bRoot ? "SendRespError-14" : "SendRespError-13");
  }
  // A root of the home view is resolved and checked as "SetRootDir" checks
  // one; a session whose root is refused keeps no file system, so every
  // later verb connects again and is refused the same way.
  if (!fsess.CheckConnectedRoot(c.err, c.sErr)) {
    fsess.FreeFS();
    return c.ErrorReply(500, "file_session.ConnectFS: " + c.sErr, "SendRespError-14");
  }
  if (!c.sRoot.IsEmpty()) {
    c.txn.m_sSendBodyStrA = PropertyLines(*fsess.m_pFS);
    c.bConnectedNow = true;
  }
  return true;
}

}  // namespace

CStr QzNormalizeSessionRoot(const CStr& sRoot) {
  if (sRoot.IsEmpty()) return sRoot;
  const bool bSlash = sRoot[0] == '/';
  const bool bUrl = sRoot.Find("://") >= 0;
  if (bSlash && bUrl) return sRoot.Mid(1);
  if (!bSlash && !bUrl) return "/" + sRoot;
  return sRoot;
}

bool QzRootLeavesItsFolder(const CStr& sRoot) {
  CStr s = QzUnescapeUrl8(sRoot);
  s.Replace("\\", "/");
  const CStr sWrapped = "/" + s + "/";
  return sWrapped.Find("/../") >= 0;
}

bool QzConnectSessionFs(QzTxnCall& c) {
  QzFileServerSession& fsess = *c.spSession->FileSession();
  if (fsess.m_pFS != nullptr) return true;
  QzTxnHomeView view;
  if (!QzTxnGetHomeView(c, view)) return false;
  CStr sLog;
  sLog.Format(
      "QzProcessOneQztpTxn: sConnectUriA=%s CallFromMediator=%d ServerTopMode=%d "
      "m_sSysUserIdA=%s",
      c.sRoot.GetRawString(), c.bFromMediator ? 1 : 0, view.bServerTop ? 1 : 0,
      c.account.SysUserID.GetRawString());
  c.Log(2, sLog);
  if (g_pLoadServerAccountsIfChanged != nullptr) {
    bool bChanged = false;
    g_pLoadServerAccountsIfChanged(c.account, bChanged);
  }
  if (QzRootLeavesItsFolder(c.sRoot)) {
    c.err = TavTErr_AccessDenied;
    return c.ErrorReply(400, "Root folder leaves its home folder: " + c.sRoot, "SendRespError-12");
  }
  if (!c.sRoot.IsEmpty()) c.sRoot = QzNormalizeSessionRoot(c.sRoot);
  TAV::CTavAutoPtr<QzFileSys> pFs;
  if (!MakeFs(c, view, pFs)) return false;
  fsess.m_pFS = pFs.Detach();
  return ConnectFs(c, fsess);
}

bool QzAnswerConnect(QzTxnCall& c) {
  QzFileServerSession& fsess = *c.spSession->FileSession();
  CTavHttpHeaders headers;
  if (!c.sRoot.IsEmpty() && fsess.m_pFS != nullptr) {
    QzFileSys& fs = *fsess.m_pFS;
    headers.SetOutHeader("g-root-folder", QzEscapeUrlPC(fs.m_sRootDirA));
    headers.SetOutHeader("g-home-folder", QzEscapeUrlPC(c.account.HomeFolder));
    headers.SetOutHeader("g-server", QzEscapeUrlPC(fs.GetServer()));
    headers.SetOutHeader("g-server-info", QzEscapeUrlPC(QzGetComputerName() + " " +
                                                        fs.GetStr(QzFsProp_DisplayName)));
  } else {
    headers.SetOutHeader("g-server-info", "(root)");
  }
  QzSeqTakeUpUnstored(*c.spSession, c.txn.m_nSeqNo);
  if (c.pSessionLock != nullptr) c.pSessionLock->Unlock("SendRespError-15");
  if (!c.bConnectedNow) c.txn.m_sSendBodyStrA.Empty();
  c.txn.m_eSendBodyMode = TavBody_OneStr;
  c.bResult = c.txn.SendRespHeader(200, "OK", headers, c.sock, c.err, c.sErr);
  return false;
}
