// zm-mounted-servers.cpp: the mounted servers, the listing and the review
// (see zm-mounted-servers.h).
#include "mounter/zm-mounted-servers.h"

#include <strings.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "backends/qzsp/qzsp-file-sys.h"
#include "mounter/zm-mounter-hooks.h"
#include "portable/files/tav-path-normalize.h"
#include "portable/formats/tav-url.h"
#include "qztp/qz-account-bookmark.h"

using CStr = TAV::CStringT<char>;

// Keeps the table of known servers in step with the latest listing. ZemoListAllServers fetches the
// entries, and ZemoReviewAllServers works through them in passes: it clears the listed marks,
// records each entry, drops renamed or removed shared folders and lets the mount points follow
// their server's state. A server that comes online gets its mount point prepared, and one that
// goes offline or is no longer listed is unmounted. Locks are taken in the order
// g_ListedServersCS, m_server_cs, then the mount point's own. The table is keyed by URL without
// regard to case.
bool ZmLessNoCase::operator()(const std::string& a, const std::string& b) const {
  return strcasecmp(a.c_str(), b.c_str()) < 0;
}

// Owns the records. Erasing an entry runs the record's destructor, which unmounts and waits, so it
// can take a while.
std::map<std::string, std::unique_ptr<ZemoMountedServer>, ZmLessNoCase> g_ListedServers;
QzAutoCriticalSection g_ListedServersCS{"g_ListedServersCS"};
QztpProduct g_zemoProduct, g_qzProduct;
QzAccountInfo g_qzAccount;
std::atomic<bool> g_bAccelerateServerReview{false};

namespace {

std::string Key(const CStr& s) { return std::string(s.GetRawString(), s.GetLength()); }

bool EndsWithNoCase(const CStr& s, const char* pszEnd) {
  const int n = static_cast<int>(strlen(pszEnd));
  return s.GetLength() >= n && strcasecmp(s.GetRawString() + s.GetLength() - n, pszEnd) == 0;
}

bool IsSibling(const CStr& sUrl) {
  CStr s = sUrl;
  s.TrimRight('/');
  return EndsWithNoCase(s, ".quorvane");
}

}  // namespace

// --- the record -------------------------------------------------------------------

ZemoMountedServer::~ZemoMountedServer() {
  // StartUnmountServer and WaitUnmountServer both expect this lock to be held. Their results are
  // not needed, as both log failures and return true.
  QzCritSecLock lock(m_server_cs, "~ZemoMountedServer");
  TavTermErr err;
  CStr sErr;
  StartUnmountServer(true, err, sErr);
  WaitUnmountServer(err, sErr);
}

ZemoMountPoint* ZemoMountedServer::MountPoint() {
  return m_mountPoints.empty() ? nullptr : m_mountPoints.begin()->second.get();
}

bool ZemoMountedServer::CreateMountPoint(TavTermErr& err, CStr& sErr) {
  // The slot is keyed by the server's URL, so a server that comes back online reuses its mount
  // point and has its fields set afresh.
  auto& slot = m_mountPoints[Key(m_sUrl)];
  if (!slot) slot = std::make_unique<ZemoMountPoint>();
  ZemoMountPoint& mp = *slot;
  {
    QzCritSecLock lock(mp.m_mount_point_cs, "CreateMountPoint-2");
    mp.m_mp_state.m_mount_status = eZmMsOnlineUnMounted;
    mp.m_eServerKind = m_eKind;
    mp.m_product = m_product;
    mp.m_sNamePostfix = m_sNamePostfix;
    mp.m_bDecoratedFolderName = false;
    // The account supplies the credentials; its URL is then replaced by the server's own.
    const QzConnectInfo conn =
        QzAccountToConnectInfo(IsSibling(m_sUrl) ? g_qzAccount : g_QzAcct_conn);
    mp.m_conn = conn;
    mp.m_conn.m_sUrlA = m_sUrl;
    mp.m_sName = m_sName;
    mp.m_pServer = this;
    mp.m_pUserActivity = m_pUserActivity;
    mp.m_sVolumeName = m_sName;
    TavMakeValidFileName(mp.m_sVolumeName, 0);
    // Copied after TavMakeValidFileName because the worker uses the cache name as a folder below
    // the cache root. m_sName keeps the listed spelling.
    mp.m_sCacheName = mp.m_sVolumeName;
    mp.m_sComment.Empty();
    mp.m_bThisComputer = m_bThisComputer;
    mp.m_bReadOnly = m_bReadOnly;
  }
  ZemoMountOptions opts;
  opts.m_sUrl = m_sUrl;
  ZemoGetMountOptions(opts);
  opts.m_sMntShr = mp.m_sVolumeName;
  // This computer is not mounted automatically. The options are written back next, so the cleared
  // flag is stored too.
  if (opts.m_bAlwaysMounted && m_bThisComputer) opts.m_bAlwaysMounted = false;
  ZemoPutMountOptions(opts);
  const bool bOk = mp.SetMountPointName(err, sErr);
  // A name that names no folder is never mounted.
  if (bOk && opts.m_bAlwaysMounted) mp.SetToMount(true);
  return bOk;
}

// Errors go to locals and the log, so one mount point that fails does not keep the others from
// being unmounted. The caller's err and sErr are left untouched.
bool ZemoMountedServer::StartUnmountServer(bool bForce, TavTermErr&, CStr&) {
  ZmMountLog("StartUnmountServer: %s: bForceUnmount=%d", m_sName.GetRawString(), bForce ? 1 : 0);
  TAV_SOFTASSERT(m_server_cs.IsLocked());
  for (auto& kv : m_mountPoints) {
    m_progress.cbSetStop(true, "ZemoMountedServer::StartUnmountServer");
    TavTermErr e;
    CStr s;
    if (kv.second->GetStatus() == eZmMsMounted && !kv.second->StartUnmountDrive(bForce, e, s))
      ZmMountLog("StartUnmountServer: err=%s", s.GetRawString());
  }
  return true;
}

bool ZemoMountedServer::WaitUnmountServer(TavTermErr&, CStr&) {
  ZmMountLog("WaitUnmountServer: %s", m_sName.GetRawString());
  TAV_SOFTASSERT(m_server_cs.IsLocked());
  for (auto& kv : m_mountPoints) {
    TavTermErr e;
    CStr s;
    if (!kv.second->WaitUnmountDrive(e, s)) ZmMountLog("WaitUnmountDrive: err=%s", s.GetRawString());
  }
  // Lifts the stop request that StartUnmountServer raised.
  m_progress.cbResetStop("ZemoMountedServer::WaitUnmountServer");
  return true;
}

CStr ZemoMountedServer::GetShareInfo() {
  ZemoMountPoint* mp = MountPoint();
  return mp != nullptr ? mp->GetShareInfo() : CStr("no mount points within computer");
}

bool ZemoMountedServer::Rename(const CStr& sNewName, TavTermErr& err, CStr& sErr) {
  if (m_eKind != 2) {
    err = TavTErr_Failure;
    sErr.Format("The server cannot be renamed because it is not a shared folder. URL: %s",
                m_sUrl.GetRawString());
    return false;
  }
  // Only the wish is stored: the record keeps its URL, its name and its key in the table.
  m_sNewName = sNewName;
  return true;
}

bool ZemoMountedServer::SetRemovalStage(RemovalStage e, TavTermErr& err, CStr& sErr) {
  if (m_eKind != 2) {
    err = TavTErr_Failure;
    sErr.Format("The server cannot be removed because it is not a shared folder. URL: %s",
                m_sUrl.GetRawString());
    return false;
  }
  // The record stays in the table until a review finds the stage at eRemovalFinished and erases
  // it.
  m_eRemovalStage = e;
  return true;
}

// --- listing ------------------------------------------------------------------------

CStr ThisComputerUrl(const QztpProduct& product, const QzAccountInfo& acct) {
  if (acct.UserId.IsEmpty()) return CStr();
  CStr s;
  s.Format("qztps://%s.%s.%s", acct.CompId.GetRawString(), acct.UserId.GetRawString(),
           product.m_sProductWordA.GetRawString());
  return s;
}

CStr ZmSiblingProfileFolder() {
  // Only an absolute XDG_CONFIG_HOME is used: "/home/ann/cfg" gives "/home/ann/cfg/Quorvane". An
  // unset, empty or relative value falls back to ".config/Quorvane" under HOME.
  const char* p = getenv("XDG_CONFIG_HOME");
  if (p != nullptr && *p == '/') return CStr(p) + "/Quorvane";
  const char* pszHome = getenv("HOME");
  return CStr(pszHome != nullptr ? pszHome : "") + "/.config/Quorvane";
}

bool LoadQuorvaneConnectAccount(QzAccountInfo& acct, TavTermErr& err, CStr& sErr) {
  const CStr sPath = ZmSiblingProfileFolder() + "/QzAcct.tic";
  // Loaded into a local first, so acct keeps its old value when the file cannot be read or lacks a
  // user id or password.
  QzAccountInfo loaded;
  if (!QzConnectAccountLoad(sPath, loaded, err, sErr)) return false;
  if (loaded.UserId.IsEmpty() || loaded.GetPwd().IsEmpty()) {
    err = TavTErr_Failure;
    sErr = sPath + ": the account has no user id or no password";
    return false;
  }
  acct = loaded;
  return true;
}

QztpConnInfo QzAccountToQztpConn(const CStr& sUrl) {
  const QzAccountInfo& acct = IsSibling(sUrl) ? g_qzAccount : g_QzAcct_conn;
  QztpConnInfo ci;
  ci.m_sUrlA = sUrl;
  ci.m_sUserIdA = acct.UserId;
  ci.SetPwd(acct.GetPwd());
  ci.m_bSSL = strncasecmp(sUrl.GetRawString(), "qztps://", 8) == 0;
  return ci;
}

// Appends to servers without clearing it, and only once a listing has succeeded, so a failure adds
// nothing.
bool ZemoListAllServers(const QztpProduct& product, const QzAccountInfo& acct,
                        std::vector<QzConnectInfo>& servers, TavTermErr& err, CStr& sErr) {
  for (int nAttempt = 0;; nAttempt++) {
    QzFolderCoords coords;
    coords.conn = QzAccountToConnectInfo(acct);
    coords.conn.m_nonper.m_bListAll = true;
    // The listed computers take the scheme of the account's URL.
    if (coords.conn.m_sUrlA.IsEmpty()) coords.conn.m_sUrlA = "qztps://";
    QzspFileSys fs;
    fs.m_product = product;
    TAV::CTavList<QzConnectInfo> list;
    if (fs.ListServers(coords, list, nullptr, err, sErr)) {
      const CStr sThis = ThisComputerUrl(product, acct);
      for (__POSITION* pos = list.GetHeadPosition(); pos != nullptr;) {
        QzConnectInfo c = list.GetNext(pos);
        if (!sThis.IsEmpty() && c.m_sUrlA == sThis) c.m_nonper.m_bThisComputer = true;
        servers.push_back(c);
      }
      return true;
    }
    ZmMountLog("List Servers error %s", sErr.GetRawString());
    // Only a network error on the first attempt is tried again, after two seconds. Any other
    // error, or a second failure, goes back to the caller with its reason.
    if (err != TavTErr_Network || nAttempt > 0) return false;
    std::this_thread::sleep_for(std::chrono::seconds(2));
  }
}

// Gives the part of the host before its first dot: "pc" for the host "pc.ann.zemo". A host without
// a dot is returned whole.
CStr ZemoGetServerNameOfUrl(const CStr& sUrl) {
  CStr h = QzGetServerOfUrl(sUrl);
  const int n = h.Find('.');
  return n >= 0 ? h.Left(n) : h;
}

// Leaves the user's own id out of the name but keeps another user's. For the host "pc.ann.zemo",
// user "Ann" gets "pc.zemo" and user "bob" gets "pc.ann.zemo". Hosts with another suffix come back
// unchanged.
CStr ZemoServerNameOfListing(const CStr& sUrl, const CStr& sUserId) {
  const CStr h = QzGetServerOfUrl(sUrl);
  const int nLast = h.ReverseFind('.');
  if (nLast < 0) return h;
  const CStr sSuffix = h.Mid(nLast);
  if (sSuffix != ".zemo" && sSuffix != ".quorvane") return h;
  const int nFirst = h.Find('.');
  // With a single dot, as in "studio.zemo", both positions are equal and there is no user part;
  // the name is then rebuilt as it was.
  const CStr u = nFirst < nLast ? h.Mid(nFirst + 1, nLast - nFirst - 1) : CStr();
  const bool bOwn = u.GetLength() == sUserId.GetLength() &&
                    strcasecmp(u.GetRawString(), sUserId.GetRawString()) == 0;
  return (bOwn ? h.Left(nFirst) : h.Left(nLast)) + sSuffix;
}

// --- the review ---------------------------------------------------------------------

namespace {

// Step 2 for one listed entry; REQUIRES: both locks held.
void ReviewOne(ZemoMountedServer& srv, const QzConnectInfo& c) {
  const bool bSibling = IsSibling(c.m_sUrlA);
  srv.m_product = bSibling ? g_qzProduct : g_zemoProduct;
  srv.m_sNamePostfix = bSibling ? "Quorvane" : "";
  srv.m_sUrl = c.m_sUrlA;
  srv.m_sSharedBy = c.m_nonper.m_sFrUserIdA;
  srv.m_sSharedByName = c.m_nonper.m_sFrEmailA;
  srv.m_bThisComputer = c.m_nonper.m_bThisComputer;
  srv.m_tOfflineSince = c.m_nonper.m_tLastSeen;
  srv.m_sDescription = c.m_sCommentA;
  srv.m_bListed = true;
  srv.m_pUserActivity = &g_userActivity;
  srv.m_sName = ZemoServerNameOfListing(c.m_sUrlA, c.m_sUserIdA);
  // The order matters: a sibling's URL is kind 3 whoever shares it, and "storage" must be tested
  // before the general case. A sharer "ann" gives 2, and an empty sharer gives 0.
  srv.m_eKind = bSibling                       ? 3
                : srv.m_sSharedBy == "storage" ? 1
                : !srv.m_sSharedBy.IsEmpty()   ? 2
                                               : 0;
  srv.m_bReadOnly = c.m_nonper.m_bReadOnly;
  srv.m_servicePorts[0] = c.m_nonper.m_nRdcPort;
  srv.m_servicePorts[1] = c.m_nonper.m_nVncPort;
  srv.m_servicePorts[2] = c.m_nonper.m_nWebPort;
  if (srv.m_eKind == 1) srv.m_servicePorts[0] = srv.m_servicePorts[1] = 0;
  const bool bOnline = c.m_nonper.m_bHasCheckedIn;
  TavTermErr err;
  CStr sErr;
  // Only a change of state acts here; otherwise just the fields above are refreshed. They are set
  // first because CreateMountPoint copies the URL, name, kind and product from them.
  if (srv.m_eState == eZmMsOnlineUnMounted && !bOnline) {
    ZmMountLog(">>>Computer went from Online to Offline: %s", srv.m_sName.GetRawString());
    srv.m_eState = eZmMsOffline;
    srv.StartUnmountServer(true, err, sErr);
  } else if (srv.m_eState == eZmMsOffline && bOnline) {
    ZmMountLog(">>>Computer went from Offline to OnlineUnMounted: %s", srv.m_sName.GetRawString());
    srv.m_eState = eZmMsOnlineUnMounted;
    if (!srv.CreateMountPoint(err, sErr))
      ZmMountLog("Cannot create mount point: %s", sErr.GetRawString());
  }
}

// Step 4 for one server; REQUIRES: its lock held.
void FollowState(ZemoMountedServer& srv) {
  TavTermErr err;
  CStr sErr;
  // The mark was cleared at the start of the review and ReviewOne did not set it again, so the
  // server is treated as if it had gone offline.
  if (srv.m_eState == eZmMsOnlineUnMounted && !srv.m_bListed) {
    ZmMountLog(">>>Computer Disappeared to Offline: %s", srv.m_sName.GetRawString());
    srv.m_eState = eZmMsOffline;
    srv.StartUnmountServer(true, err, sErr);
  }
  for (auto& kv : srv.m_mountPoints) {
    ZemoMountPoint& mp = *kv.second;
    // Read once, so one branch at most runs per review. A point unmounted by the first branch is
    // back to Online and is set to Offline by the next review.
    const int32_t nStatus = mp.GetStatus();
    if (srv.m_eState == eZmMsOffline && nStatus == eZmMsMounted) {
      ZmMountLog(">>>Unmount MP %s because Server %s went Offline", mp.m_sName.GetRawString(),
                 srv.m_sName.GetRawString());
      if (!mp.StartUnmountDrive(true, err, sErr)) ZmMountLog(">>>Unmount ERR: %s", sErr.GetRawString());
      mp.WaitUnmountDrive(err, sErr);
    } else if (srv.m_eState == eZmMsOffline && nStatus == eZmMsOnlineUnMounted) {
      ZmMountLog(">>>Offline MP %s because Server %s went Offline", mp.m_sName.GetRawString(),
                 srv.m_sName.GetRawString());
      QzCritSecLock lock(mp.m_mount_point_cs, "FollowState");
      QzCritSecLock st(mp.m_mp_state_cs, "FollowState");
      mp.m_mp_state.m_mount_status = eZmMsOffline;
      // An error from an earlier mount is dropped, so the offline point does not go on showing it.
      mp.m_mp_state.m_err = TavTErr_None;
      mp.m_mp_state.m_sErr.Empty();
    } else if (srv.m_eState == eZmMsOnlineUnMounted && nStatus == eZmMsOffline) {
      mp.RefreshErrorState();
    }
  }
}

}  // namespace

// The table lock is taken anew for each pass and for each listed entry, so other threads can reach
// the table in between. Pass only the result of a successful listing: with an empty one, every
// online server counts as gone and is unmounted.
bool ZemoReviewAllServers(const std::vector<QzConnectInfo>& servers) {
  {
    QzCritSecLock list(g_ListedServersCS, "ZemoReviewAllServers");
    for (auto& kv : g_ListedServers) {
      QzCritSecLock lock(kv.second->m_server_cs, "ZemoReviewAllServers");
      kv.second->m_bListed = false;
    }
  }
  for (const QzConnectInfo& c : servers) {
    QzCritSecLock list(g_ListedServersCS, "ZemoReviewAllServers");
    // A new URL gets an empty slot, which is filled before the lock is released. URLs that differ
    // only in case share one record.
    auto& slot = g_ListedServers[Key(c.m_sUrlA)];
    if (!slot) slot = std::make_unique<ZemoMountedServer>();
    ZemoMountedServer& srv = *slot;
    // Carries the old record out of the block, so that it is erased after the new server's lock
    // has been released.
    ZemoMountedServer* pRenamedFrom = nullptr;
    {
      QzCritSecLock lock(srv.m_server_cs, "ZemoReviewAllServers-2");
      ReviewOne(srv, c);
      if (srv.m_eKind == 2) {
        ZemoMountedServer* pOld = ZemoFindSharedWithMeFolderByNewName(ZemoGetServerNameOfUrl(c.m_sUrlA));
        // The search may return the record under review; without the second test that record would
        // be erased.
        if (pOld != nullptr && pOld != &srv) {
          srv.m_sOldName = ZemoGetServerNameOfUrl(pOld->m_sUrl);
          ZmMountLog(">>>Shared folder was renamed. New name: %s, old name: %s",
                     srv.m_sName.GetRawString(), pOld->m_sName.GetRawString());
          pRenamedFrom = pOld;
        }
      }
    }
    // Removing the old entry unmounts it.
    if (pRenamedFrom != nullptr) g_ListedServers.erase(Key(pRenamedFrom->m_sUrl));
  }
  {
    QzCritSecLock list(g_ListedServersCS, "ZemoReviewAllServers-remove-deleted-shared-folders");
    // Keys are gathered first: erasing inside the loop would destroy a record whose lock is still
    // held and invalidate the iterator.
    std::vector<std::string> gone;
    for (auto& kv : g_ListedServers) {
      ZemoMountedServer& srv = *kv.second;
      QzCritSecLock lock(srv.m_server_cs, "ZemoReviewAllServers-remove-deleted-shared-folder");
      if (srv.m_eKind == 2 && srv.m_eRemovalStage == ZemoMountedServer::eRemovalFinished) {
        ZmMountLog(">>>Shared folder was removed. Name: %s, url: %s", srv.m_sName.GetRawString(),
                   srv.m_sUrl.GetRawString());
        gone.push_back(kv.first);
      }
    }
    for (const std::string& k : gone) g_ListedServers.erase(k);
  }
  QzCritSecLock list(g_ListedServersCS, "ZemoReviewAllServers-3");
  for (auto& kv : g_ListedServers) {
    // Checked before each server, since unmounting one can take long; the servers that remain are
    // left as they are.
    if (g_bZmShuttingDown) break;
    QzCritSecLock lock(kv.second->m_server_cs, "ZemoReviewAllServers-3");
    FollowState(*kv.second);
  }
  return true;
}
