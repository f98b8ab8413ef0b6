// zm-mounted-servers.h: the client's list of everything it can mount and
// the review that keeps it in step with what the mediator lists.
//
// Each computer of the user's account (and of the sibling product's
// account), the online storage and each folder shared with the user is
// one `ZemoMountedServer` in `g_ListedServers`, keyed by its URL (keys
// compare ignoring case). The client's review thread lists the servers
// (`ZemoListAllServers`) and calls `ZemoReviewAllServers`, which adds new
// servers, follows each from Offline to Online and back, creates the one
// mount point of a server that comes online (mounting it at once when its
// options say "AlwaysMounted"), unmounts the mount points of servers that
// go offline or disappear, and drops shared folders that were renamed or
// removed.
//
// Also here: the record's share stages (folders shared with the user: a
// rename under way, a removal started or finished) and the lookups over
// the list (find by URL, by mount folder name, by local path; the state
// snapshot; forced unmounts).
//
// Lock order: `g_ListedServersCS`, a server's `m_server_cs`, its mount
// point's locks. The review thread is the only one that adds or removes
// servers.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "filesys/qz-account-info.h"
#include "filesys/qz-connect-info.h"
#include "mounter/zm-mount-point.h"
#include "mounter/zm-mount-progress.h"
#include "mounter/zm-mounter-state.h"
#include "qztp/qztp-conn-info.h"
#include "qztp/qztp-product.h"

// Orders keys ignoring ASCII case.
struct ZmLessNoCase {
  bool operator()(const std::string& a, const std::string& b) const;
};

class ZemoMountedServer {
 public:
  using CStr = TAV::CStringT<char>;
  enum RemovalStage { eNoRemoval = 0, eRemovalStarted = 1, eRemovalFinished = 2 };

  ZemoMountedServer() = default;
  // Unmounts the mount point and waits for it.
  ~ZemoMountedServer();
  ZemoMountedServer(const ZemoMountedServer&) = delete;
  ZemoMountedServer& operator=(const ZemoMountedServer&) = delete;

  // Creates or refreshes the mount point and names it (REQUIRES:
  // `m_server_cs` held); mounts it when its options say always mounted
  // (never this computer). The result of `SetMountPointName`.
  bool CreateMountPoint(TavTermErr& err, CStr& sErr);
  // REQUIRES: `m_server_cs` held. Always true; failures are logged.
  bool StartUnmountServer(bool bForce, TavTermErr& err, CStr& sErr);
  bool WaitUnmountServer(TavTermErr& err, CStr& sErr);
  // The mount point, or null.
  ZemoMountPoint* MountPoint();
  CStr GetShareInfo();

  // Folders shared with the user (kind 2 only; other kinds are refused).
  bool Rename(const CStr& sNewName, TavTermErr& err, CStr& sErr);
  bool IsBeingRenamed() const { return m_eKind == 2 && !m_sNewName.IsEmpty(); }
  bool SetRemovalStage(RemovalStage e, TavTermErr& err, CStr& sErr);
  bool StartDeleting(TavTermErr& err, CStr& sErr) { return SetRemovalStage(eRemovalStarted, err, sErr); }
  bool FinishDeleting(TavTermErr& err, CStr& sErr) { return SetRemovalStage(eRemovalFinished, err, sErr); }
  bool SetDeletingNotNeeded(TavTermErr& err, CStr& sErr) { return SetRemovalStage(eNoRemoval, err, sErr); }
  bool IsRemovalStarted() const { return m_eKind == 2 && m_eRemovalStage != eNoRemoval; }
  bool IsRemovalFinished() const { return m_eKind == 2 && m_eRemovalStage == eRemovalFinished; }

  CStr m_sName;
  bool m_bListed = false;
  int32_t m_eState = eZmMsOffline;  // Offline or Online only
  QztpProduct m_product;
  CStr m_sNamePostfix;
  int32_t m_eKind = 0;  // 0 computer, 1 storage, 2 folder shared with the user, 3 sibling's computer
  std::map<std::string, std::unique_ptr<ZemoMountPoint>> m_mountPoints;  // at most one, by URL
  CStr m_sUrl;
  CStr m_sDescription;
  CTime m_tOfflineSince;
  bool m_bThisComputer = false;
  bool m_bReadOnly = false;
  int32_t m_servicePorts[3] = {0, 0, 0};
  CStr m_sSharedBy, m_sSharedByName;
  ZemoUserActivity* m_pUserActivity = nullptr;
  ZemoMountProgress m_progress;
  QzAutoCriticalSection m_server_cs{"ZemoMountedServer"};
  CStr m_sNewName, m_sOldName;
  RemovalStage m_eRemovalStage = eNoRemoval;
};

extern std::map<std::string, std::unique_ptr<ZemoMountedServer>, ZmLessNoCase> g_ListedServers;
extern QzAutoCriticalSection g_ListedServersCS;
extern QztpProduct g_zemoProduct, g_qzProduct;
extern QzAccountInfo g_qzAccount;  // the sibling product's account
extern std::atomic<bool> g_bAccelerateServerReview;

// The account's computers at the mediator, appended to `servers` (one
// retry after 2 seconds for a network failure); this computer marked.
bool ZemoListAllServers(const QztpProduct& product, const QzAccountInfo& acct,
                        std::vector<QzConnectInfo>& servers, TavTermErr& err,
                        TAV::CStringT<char>& sErr);
// The sibling product's profile folder: "$XDG_CONFIG_HOME/Quorvane"
// (default "~/.config/Quorvane").
TAV::CStringT<char> ZmSiblingProfileFolder();
// Loads the sibling product's account from "QzAcct.tic" of its profile
// folder into `acct` (the review's `g_qzAccount`). True only when the file
// reads and holds a user id and a password; `acct` is then replaced, else
// left as it was (a missing file is kind 17).
bool LoadQuorvaneConnectAccount(QzAccountInfo& acct, TavTermErr& err, TAV::CStringT<char>& sErr);
// The transfer-protocol connection with which the client reaches the
// computer of `sUrl`: that URL, with the user id and password of the
// sibling product's account (`g_qzAccount`) for a URL that ends in
// ".quorvane" (any case), else of `g_QzAcct_conn`; TLS for "qztps://".
QztpConnInfo QzAccountToQztpConn(const TAV::CStringT<char>& sUrl);
// "qztps://<computer>.<user>.<product word>", empty without a user id.
TAV::CStringT<char> ThisComputerUrl(const QztpProduct& product, const QzAccountInfo& acct);
// Brings `g_ListedServers` in step with `servers`; always true.
bool ZemoReviewAllServers(const std::vector<QzConnectInfo>& servers);
// The URL's host up to its first ".".
TAV::CStringT<char> ZemoGetServerNameOfUrl(const TAV::CStringT<char>& sUrl);
// The display name of a listed URL: "studio.zemo" for the account's own
// "qztps://studio.4711.zemo/", "studio.4711.zemo" for another user's.
TAV::CStringT<char> ZemoServerNameOfListing(const TAV::CStringT<char>& sUrl,
                                            const TAV::CStringT<char>& sUserId);

// --- folders shared with the user ----------------------------------------------

// "qztps://<name>.<to-user>.<word>" followed by the path of "to-comp".
TAV::CStringT<char> ZemoComputeFolderGrantMountPointUrl(const TAV::CStringT<char>& sToUser,
                                                        const TAV::CStringT<char>& sToComp,
                                                        const TAV::CStringT<char>& sWord);
ZemoMountedServer* ZemoFindSharedWithMeFolderByNewName(const TAV::CStringT<char>& sName);
bool ZemoIsSharedWithMeFolderBeingRenamed(const TAV::CStringT<char>& sUrl);
bool ZemoIsSharedWithMeFolderBeingRemoved(const TAV::CStringT<char>& sUrl);
// Renames the shared folder of `sUrl`: the server record keeps the new
// name (`Rename`; refused for any other kind than 2), and the first grant
// made to the user whose target server name is exactly the URL's server
// name (`ZemoGetServerNameOfUrl`) is sent to the mediator, active, with the
// new name; a review is then asked for. Failures: "Unable to get server
// with URL: %s", `Rename`'s refusal, "Cannot get folder grant with URL: %s"
// (kind 6), or the mediator's error as it came; the new name stays noted
// (the caller clears it with `Rename` and an empty name).
bool ZemoRenameSharedWithMeFolder(const TAV::CStringT<char>& sUrl,
                                  const TAV::CStringT<char>& sNewName, TavTermErr& err,
                                  TAV::CStringT<char>& sErr);
// Gives up the shared folder of `sUrl`: its removal stage becomes 1, the
// grant whose mount URL (`ZemoComputeFolderGrantMountPointUrl`) equals
// `sUrl` ignoring case is deleted at the mediator, then the stage becomes
// 2 and a review is asked for (which drops the record). Failures: "Unable
// to get server with URL: %s", the kind-2 refusal of the stage setters,
// "Cannot get folder grant with URL: %s" (kind 6), the mediator's error;
// after a failure past the first step the stage stays 1.
bool ZemoRemoveSharedWithMeFolder(const TAV::CStringT<char>& sUrl, TavTermErr& err,
                                  TAV::CStringT<char>& sErr);

// --- lookups, control, diagnostics -------------------------------------------------

// The URL up to the first "/" after its "//".
TAV::CStringT<char> ZemoTrimUrlToServerRoot(const TAV::CStringT<char>& sUrl);
// True when the mount point of `sUrl` was found; the server output is set
// when the server was. No lock taken.
bool ZemoFindMountPointOrServer(const TAV::CStringT<char>& sUrl, ZemoMountPoint** ppMp,
                                ZemoMountedServer** ppServer);
bool ZemoFindMountPointOrServerNoCase(const TAV::CStringT<char>& sUrl, ZemoMountPoint** ppMp,
                                      ZemoMountedServer** ppServer);
bool ZemoFindMountPointUrlWithName(const TAV::CStringT<char>& sName, TAV::CStringT<char>& sUrl);
// The mount point whose mount folder holds `sLocalPath`: its URL and the
// path on the server.
bool ZemoFindMountPointWithLocalPath(const TAV::CStringT<char>& sLocalPath,
                                     TAV::CStringT<char>& sUrl, TAV::CStringT<char>& sServerPath);
// The local path of a server path: under the mount point's mount folder.
bool ZmGetLocalPathForServerPath(const TAV::CStringT<char>& sUrl,
                                 const TAV::CStringT<char>& sServerPath,
                                 TAV::CStringT<char>& sLocal, TavTermErr& err,
                                 TAV::CStringT<char>& sErr);
// Only tries the servers' lock: false when it is busy.
bool ZemoHaveMountStatusesChanged(const char* pszTag, const std::map<std::string, int32_t>& saved);
void ZemoForcedUnmount(const std::vector<TAV::CStringT<char>>& urls);
void SleepMountPoint(const TAV::CStringT<char>& sUrl);
void ReadAheadRestart(const TAV::CStringT<char>& sUrl);
void ZemoForceWait(const TAV::CStringT<char>& sUrl, int nSeconds);
void ZemoTraceMounts();
// Whether a server other than this computer has a mount point that is not
// Offline.
bool ZemoIsRemoteMountPointListed(const QztpProduct& product, const QzAccountInfo& acct);
// Drops the cached listing of the folder holding `sLocalPath`.
void RefreshMountPointWithPath(const TAV::CStringT<char>& sLocalPath);
// The read speed of a file of the mount point of `sUrl`, MiB per second (0
// when the mount point is not found).
uint64_t ZemoSpeedMeasure(const TAV::CStringT<char>& sUrl, const TAV::CStringT<char>& sPath);
// The diagnostics texts of the mounted mount points, by URL.
bool ZemoListMountPointsDiagnose(std::map<std::string, TAV::CStringT<char>>& out);
bool ZemoMountPointDiagnose(const TAV::CStringT<char>& sUrl, TAV::CStringT<char>& sText);
bool ZemoGenClientState(CZemoMounterState& state, TavTermErr& err, TAV::CStringT<char>& sErr);
// Unmounts every mounted server, each volume's data sent first (the
// client's end).
void ZemoUnmountAllServers();

// --- set-up, cache and quota ---------------------------------------------------------

struct CleanupZemoCacheParam {
  bool m_bAll = false;      // a full cleanup (the user's) or the periodic one
  uint32_t m_nFiles = 0;    // out: files in the cache before a full cleanup
  uint64_t m_llBytes = 0;   // out: their bytes
};

// The cache folder: the option's, else the default ("~/.cache/Zemo/Cache").
TAV::CStringT<char> ZemoGetCacheFolderPath();
// Chooses the cache folder for `sPath` (may be empty: the best one): 0
// failure, 1 unchanged, 2 changed (the disk speed then unknown, a review
// asked for).
int ZemoChangeCache(const TAV::CStringT<char>& sPath, TavTermErr& err, TAV::CStringT<char>& sErr);
// The periodic cleanup (computers not mounted for 30 days) or the full
// one (everything, counted first).
bool ZemoCleanupCache(CleanupZemoCacheParam& param, TavTermErr& err, TAV::CStringT<char>& sErr);
// Gives every mount point's cache the new quota; always true.
bool ZemoChangeQuota(uint32_t nMiB, TavTermErr& err, TAV::CStringT<char>& sErr);

// Prepares the mount root: stale volumes of ours unmounted, then every
// entry but "UserData" removed when it is an empty folder or a link (a
// link is removed, never followed) or moved into "UserData"; an entry
// that is still a mount point is left alone. Always true; failures are
// logged.
bool ZemoInitMounter(ICopyCallbacks* pCallbacks, TavTermErr& err, TAV::CStringT<char>& sErr);
