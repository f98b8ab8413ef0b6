// zm-server-hooks.cpp: sign-out, the static servers of a server user and
// the remote-file-access home targets.
#include "programs/zemo-server/zm-server-hooks.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "fileserver/qz-file-server-session.h"
#include "fileserver/qz-avail-services.h"
#include "fileserver/qz-home-fs-server.h"
#include "fileserver/qz-main-server-maintainer.h"
#include "fileserver/qz-registration.h"
#include "fileserver/qz-server-log.h"
#include "fileserver/qz-server-settings-and-users.h"
#include "fileserver/qz-relay-receiver.h"
#include "fileserver/qz-tunnels.h"
#include "fileserver/qz-txn-entry.h"
#include "backends/local/unix-file-sys.h"
#include "filesys/qz-account-info.h"
#include "platform/zm-host-users.h"
#include "platform/zm-os-users.h"
#include "platform/zm-volumes.h"
#include "portable/core/tav-string-util.h"
#include "portable/services/tav-server-status.h"
#include "portable/files/tav-file-info.h"
#include "portable/files/tav-file-query.h"
#include "portable/files/tav-mount.h"
#include "portable/files/tav-path.h"
#include "portable/streams/tav-stream.h"
#include "portable/sys/tav-log.h"
#include "qztp/zemo-account-manager.h"

using CStr = TAV::CStringT<char>;

namespace {

const char* Z(const CStr& s) { return s.GetRawString(); }

bool Fail(TavTermErr& err, CStr& sErr, const char* pszText) {
  err = TavTErr_Failure;
  sErr = pszText;
  return false;
}

// An absolute path named without "." or ".." components.
bool IsPlainPath(const CStr& sFolder) {
  if (sFolder.IsEmpty() || sFolder[0] != '/') return false;
  CStr s = sFolder + "/";
  return s.Find("/./") < 0 && s.Find("/../") < 0;
}

// Deletes one account file in the folder opened as `fd` (the name is
// removed, a link never followed).
void DeleteAccountFile(int fd, const CStr& sFolder, const char* pszName, const char* pszLine) {
  if (unlinkat(fd, pszName + 1, 0) == 0 || errno == ENOENT) return;
  TavTermErr err;
  CStr sErr = sFolder + pszName + ": " + GetSysErr(errno, err);
  g_lf.WriteDateLogFmtA(pszLine, Z(sErr));
}

// The client's three account files in the folder opened as `fd` (closed
// here); none without a folder.
void DeleteAccountFiles(int fd, const CStr& sFolder) {
  if (fd < 0) {
    g_lf.WriteDateLogA("QzAccountSignOut: no client profile folder given; no files deleted\n");
    return;
  }
  DeleteAccountFile(fd, sFolder, "/ZemoAcct.tic", "=== Cannot delete Acct Bookmark: %s ===\n");
  DeleteAccountFile(fd, sFolder, "/LocalAcct.tic", "=== Cannot delete Local Acct: %s ===\n");
  DeleteAccountFile(fd, sFolder, "/Zemo.tix", "=== Cannot delete Prog Opts: %s ===\n");
  close(fd);
}

// The cached information of the things file last loaded (empty at start).
CFileInfo g_thingsInfo;  // guarded by g_ZemoAccounts_CritSec

}  // namespace

bool QzAccountSignOut(const CStr& sUserId, const CStr& sProfileFolderIn, TavTermErr& err,
                      CStr& sErr) {
  CStr sProfile = sProfileFolderIn;
  QzRemoveTailSlash(sProfile);
  int fd = -1;
  if (!sProfile.IsEmpty() &&
      (!IsPlainPath(sProfile) ||
       (fd = open(Z(sProfile), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)) < 0)) {
    err = TavTErr_Failure;
    sErr = "QzAccountSignOut: bad profile folder: " + GfPrintableA(sProfileFolderIn);
    return false;
  }
  g_lf.WriteDateLogA("QzAccountSignOut: qz sign out\n");
  for (const CStr& sId : {CStr(kQzLocalAcctLegacyId), sUserId}) {
    CStr sWhy;
    if (!g_server.DeleteUser(sId, sWhy))
      g_lf.WriteDateLogFmtA("QzAccountSignOut: Cannot delete QzUser %s: %s\n", Z(sId), Z(sWhy));
  }
  {
    QzCritSecLock hold(g_server.Lock(), "QzAccountSignOut");
    g_server.Settings.SetServerMode(false, true, true);
  }
  if (!g_server.SaveSettingsAndUsers(true, "QzAccountSignOut::SaveSettings", false, QzAccountInfo(),
                                     err, sErr)) {
    if (fd >= 0) close(fd);
    sErr = "QzAccountSignOut: " + sErr;
    return false;
  }
  DeleteAccountFiles(fd, sProfile);
  g_QzAcct_conn.SetPwd(CStr());
  g_QzAcct_conn = QzAccountInfo();
  g_lf.WriteDateLogA("QzAccountSignOut: OK\n");
  return true;
}

void LoadZemoThingsIfChanged(QzServAccount& acct, bool& bChanged) {
  bChanged = false;
  if (acct.SysUserID.IsEmpty()) return;
  CStr sHome, sWhy;
  TavTermErr e;
  if (!TavGetOsProfilePathByUserId(acct.SysUserID, sHome, e, sWhy)) return;
  QzRemoveTailSlash(sHome);
  const CStr sPath = sHome + "/.zemo/" + "zemo-things.tic";
  QzCritSecLock hold(g_ZemoAccounts_CritSec, "LoadZemoThingsIfChanged");
  CFileInfo fi;
  if (!TavGetFileInfo(sPath, fi, e, sWhy)) return;
  // The daemon reads the file with its own rights: a link would let the
  // user make it read some other file.
  if (fi.IsLink() || fi == g_thingsInfo) return;
  bChanged = true;
  g_lf.WriteDateLogFmtA("LoadZemoThingsIfChanged: update from disk: new=%s\n", Z(fi.StrA()));
  g_QzAcct_conn.UserId = acct.UserID;
  g_QzAcct_conn.SetPwd(acct.GetPwd());
  g_QzAcct_conn.CompId = acct.ComputerId;
  g_thingsInfo = fi;
  g_lf.WriteDateLogFmtA("LoadZemoThingsIfChanged: Loading from %s\n", Z(sPath));
  if (g_zemo_acct_manager.LoadServerAccounts(sPath, e, sWhy))
    g_lf.WriteDateLogFmtA("LoadZemoThingsIfChanged: Loaded %d Static Servers\n",
                          g_zemo_acct_manager.GetStaticServerCount());
  else
    g_lf.WriteDateLogFmtA("LoadZemoThingsIfChanged: ERR=%s\n", Z(sWhy));
}

namespace {

bool SameNameNoCase(const CStr& a, const CStr& b) {
  return a.GetLength() == b.GetLength() && a.CompareNoCase(b) == 0;
}

// The candidate's folder name, made unique in `work` (step 5 of the
// home-target rules).
CStr UniqueFolderName(const QzHomeConnTargets& work, const CStr& sOwn) {
  CStr sName = sOwn;
  int nCounter = 2;
  for (size_t i = 0; i < work.GetCount();) {
    if (SameNameNoCase(work[i].FolderName, sName)) {
      sName.Format("%s (%d)", Z(sOwn), nCounter++);
      i = 0;
      continue;
    }
    ++i;
  }
  return sName;
}

bool CollectCandidates(const QzServAccount& acct, ZmTargetListFn pfnDrives,
                       ZmTargetListFn pfnShares, QzHomeConnTargets& cands, TavTermErr& err,
                       CStr& sErr) {
  if (acct.ShowNonSystemDrives && pfnDrives && !pfnDrives(acct, cands, err, sErr)) {
    sErr = "Cannot list non-system drives: " + sErr;
    return false;
  }
  if (acct.ShowNetworkShares && pfnShares) {
    QzHomeConnTargets shares;
    if (!pfnShares(acct, shares, err, sErr)) {
      sErr = "Cannot list network shares: " + sErr;
      return false;
    }
    for (size_t i = 0; i < shares.GetCount(); ++i)
      if (cands.Add(shares[i]) != cands.GetCount() - 1)
        return Fail(err, sErr, "Cannot add a network share to the server home folders");
  }
  for (size_t i = 0; i < cands.GetCount(); ++i) {
    QzHomeConnTarget& c = cands[i];
    if (c.FolderName.IsEmpty()) c.FolderName = c.DisplayName;
    QzNormalizeConnTargetUrl(c.TargetUrl);
    c.QuotaBytes = acct.DiskQuota;
  }
  return true;
}

bool CopyTargets(const QzHomeConnTargets& from, QzHomeConnTargets& to) {
  to.RemoveAll();
  for (size_t i = 0; i < from.GetCount(); ++i) to.Add(from[i]);
  return to.GetCount() == from.GetCount();
}

}  // namespace

bool ZmAppendRemoteFileAccessHomeTargetsFrom(const QzServAccount& acct, QzHomeConnTargets& targets,
                                             ICopyCallbacks* pCallbacks, ZmTargetListFn pfnDrives,
                                             ZmTargetListFn pfnShares, TavTermErr& err,
                                             CStr& sErr) {
  if (!acct.ShowNonSystemDrives && !acct.ShowNetworkShares) return true;
  QzHomeConnTargets cands;
  if (!CollectCandidates(acct, pfnDrives, pfnShares, cands, err, sErr)) return false;
  QzHomeConnTargets work;
  if (!CopyTargets(targets, work))
    return Fail(err, sErr, "Cannot prepare the server home folder list");
  size_t nFirstAdded = work.GetCount();
  for (size_t i = 0; i < cands.GetCount(); ++i) {
    QzHomeConnTarget c = cands[i];
    bool bKnown = false;
    for (size_t j = 0; j < work.GetCount() && !bKnown; ++j)
      bKnown = work[j].TargetUrl == c.TargetUrl;
    if (bKnown) continue;
    c.FolderName = UniqueFolderName(work, c.FolderName);
    c.QuotaStorageKey = acct.UserID + "/" + acct.ComputerId + "/" + c.FolderName;
    size_t nBefore = work.GetCount();
    if (work.Add(c) != nBefore || work.GetCount() != nBefore + 1)
      return Fail(err, sErr, "Cannot add a dynamic target to the server home folders");
  }
  if (!CopyTargets(work, targets))
    return Fail(err, sErr, "Cannot update the server home folder list");
  for (size_t i = nFirstAdded; pCallbacks && i < targets.GetCount(); ++i)
    TavWriteFsLogFmtA(pCallbacks, 5,
                      "ZmAppendRemoteFileAccessHomeTargets: FolderName=%s TargetUrl=%s ReadOnly=%d",
                      Z(targets[i].FolderName), Z(targets[i].TargetUrl),
                      static_cast<int>(targets[i].ReadOnly));
  return true;
}

bool ZmAppendRemoteFileAccessHomeTargets(const QzServAccount& acct, QzHomeConnTargets& targets,
                                         ICopyCallbacks* pCallbacks, TavTermErr& err, CStr& sErr) {
  return ZmAppendRemoteFileAccessHomeTargetsFrom(acct, targets, pCallbacks, &ZmListNonSystemDrives,
                                                 &ZmListNetworkShares, err, sErr);
}

namespace {

bool HasOption(const CStr& sOpts, const char* pszOpt) {
  CStr sAll = "," + sOpts + ",";
  return sAll.Find(CStr(",") + pszOpt + ",") >= 0;
}

// Appends the mounts that `pfnKeep` accepts, each folder once.
void TargetsFromMTab(const TAV::CTavList<CMTabEntry>& mtab, bool (*pfnKeep)(const CMTabEntry&),
                     QzHomeConnTargets& list) {
  QzHomeConnTargets found;
  for (__POSITION* pos = mtab.GetHeadPosition(); pos;) {
    const CMTabEntry& e = mtab.GetNext(pos);
    int nSlash = e.m_sDir.ReverseFind('/');
    CStr sName = nSlash >= 0 ? e.m_sDir.Mid(nSlash + 1) : CStr();
    if (sName.IsEmpty() || UnixFileSys::IsZemoMountPoint(e.m_sDir) || !pfnKeep(e)) continue;
    CStr sUrl = TavConvertFilePathToFileUrl(e.m_sDir);
    bool bKnown = false;
    for (size_t i = 0; i < found.GetCount() && !bKnown; ++i) bKnown = found[i].TargetUrl == sUrl;
    if (bKnown) continue;
    QzHomeConnTarget t;
    t.FolderName = sName;
    t.DisplayName = sName;
    t.TargetUrl = sUrl;
    t.ReadOnly = HasOption(e.m_sOpts, "ro");
    found.Add(t);
  }
  for (size_t i = 0; i < found.GetCount(); ++i) list.Add(found[i]);
}

bool IsDrive(const CMTabEntry& e) {
  return e.m_sFsName.Left(5) == "/dev/" && !ZmIsNetworkFsType(e.m_sType) && isRemovable(e.m_sDir) &&
         !isDiskImage(e.m_sDir);
}

bool IsShare(const CMTabEntry& e) { return ZmIsNetworkFsType(e.m_sType); }

bool ListFromMTab(void (*pfnChoose)(const TAV::CTavList<CMTabEntry>&, QzHomeConnTargets&),
                  QzHomeConnTargets& list, TavTermErr& err, CStr& sErr) {
  TAV::CTavList<CMTabEntry> mtab;
  CStr sWhy;
  if (!TavGetMTab(mtab, sWhy))
    return Fail(err, sErr, (CStr("Cannot list mounted file systems: ") + sWhy).GetRawString());
  pfnChoose(mtab, list);
  return true;
}

}  // namespace

void ZmNonSystemDrivesFromMTab(const TAV::CTavList<CMTabEntry>& mtab, QzHomeConnTargets& list) {
  TargetsFromMTab(mtab, &IsDrive, list);
}

void ZmNetworkSharesFromMTab(const TAV::CTavList<CMTabEntry>& mtab, QzHomeConnTargets& list) {
  TargetsFromMTab(mtab, &IsShare, list);
}

bool ZmListNonSystemDrives(const QzServAccount&, QzHomeConnTargets& list, TavTermErr& err,
                           CStr& sErr) {
  return ListFromMTab(&ZmNonSystemDrivesFromMTab, list, err, sErr);
}

bool ZmListNetworkShares(const QzServAccount&, QzHomeConnTargets& list, TavTermErr& err,
                         CStr& sErr) {
  return ListFromMTab(&ZmNetworkSharesFromMTab, list, err, sErr);
}

// The computer's accounts for the tunnel verb "GetOsUserAccounts".
bool ZmListOsUserAccountsTic(CStr& sBody, TavTermErr& err, CStr& sErr) {
  TAV::CTavList<TavOsUserProps> list;
  if (!TavGetLocalOsUserList(list, true, err, sErr)) return false;
  TavStrStream stream(sBody);
  if (!stream.Open(false, err, sErr)) return false;
  for (__POSITION* pos = list.GetHeadPosition(); pos != nullptr;)
    if (!list.GetNext(pos).PutTic(stream, err, sErr)) return false;
  return true;
}

// The remote-access ports the registration reports, from the cached probes.
void ZmAvailableServicePorts(uint32_t& nRdc, uint32_t& nVnc, uint32_t& nWeb) {
  int32_t r = 0, v = 0, w = 0;
  TavCheckAvailableServicesCached(r, v, w);
  nRdc = static_cast<uint32_t>(r);
  nVnc = static_cast<uint32_t>(v);
  nWeb = static_cast<uint32_t>(w);
}

bool ZmOfficialServerCheck(int nFreeSpacePct, ICopyCallbacks* pCallbacks, TavTermErr& err,
                           CStr& sErr) {
  return QzOfficialServerCheck(nFreeSpacePct, pCallbacks, err, sErr);
}

void ZmInstallServerHooks() {
  g_pLoadServerAccountsIfChanged = &LoadZemoThingsIfChanged;
  g_pQzAvailableServicePorts = &ZmAvailableServicePorts;
  g_pQzOfficialServerCheck = &ZmOfficialServerCheck;
  g_pAppendServerHomeTargets = &ZmAppendRemoteFileAccessHomeTargets;
  g_pQzListOsUserAccounts = &ZmListOsUserAccountsTic;
  // A relayed session keeps its file system when its relay ends.
  g_bDisconnectFileSystemOnConnectionLoss = false;
}
