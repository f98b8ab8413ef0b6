// qzsp-mounter-fs.cpp: the remote-computer mounter's set-up, its mount
// thread (connect, probe the root through the cache, choose the mount
// folder, serve), and its unmount operations.
#include "mounter/qzsp-mounter-fs.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "backends/cache/cache-defs.h"
#include "mounter/mounter-driver.h"
#include "mounter/mounter-names.h"
#include "mounter/mounter-services.h"
#include "portable/files/tav-folder-make.h"
#include "portable/sys/tav-tick.h"

using CStr = CMounterFileSystem::CStr;

namespace {

CStr HomeFolder() {
  const char* p = getenv("HOME");
  return CStr(p != nullptr && *p != '\0' ? p : "/root");
}

bool PathFree(const CStr& sPath) {
  struct stat st;
  return lstat(sPath.GetRawString(), &st) != 0 && errno == ENOENT;
}

}  // namespace

CQzspMounterFileSystem::CQzspMounterFileSystem() = default;

CQzspMounterFileSystem::~CQzspMounterFileSystem() {
  cleanupDrive();
  dropThreadStacks();
  for (auto& kv : m_fileHandles) delete kv.second;
  m_fileHandles.clear();
}

void CQzspMounterFileSystem::init(const QzConnectInfo& conn, const CStr& sComment,
                                  const CStr& sCachePath, int64_t nCacheQuota, int64_t nCacheSpeed,
                                  const CStr& sVolumeIconPath, const CStr& sNamePostfix,
                                  bool bReadOnly, bool) {
  m_connInfo = conn;
  m_computerName = serverNameWithUrl(conn.m_sUrlA);
  m_comment = sComment;
  m_cachePath = sCachePath.IsEmpty() ? defaultCachePath() : sCachePath;
  m_cacheQuota = static_cast<uint64_t>(nCacheQuota);
  m_cacheSpeed = static_cast<uint64_t>(nCacheSpeed);
  m_volumeIconPath = sVolumeIconPath;
  m_namePostfix = sNamePostfix;
  m_bReadOnly = bReadOnly;
}

CStr CQzspMounterFileSystem::cachePath() const {
  return m_cachePath + "/" + cacheEscapePath(m_computerName, true);
}

CStr CQzspMounterFileSystem::defaultCachePath() {
  const char* p = getenv("XDG_CACHE_HOME");
  if (p != nullptr && *p == '/') return CStr(p) + "/Zemo/Cache";
  return HomeFolder() + "/.cache/Zemo/Cache";
}

bool CQzspMounterFileSystem::mountFolderFree(const CStr& sPath) { return PathFree(sPath); }

bool CQzspMounterFileSystem::isComputer(const CStr& sUrl) const {
  return serverNameWithUrl(sUrl) == m_computerName;
}

int CQzspMounterFileSystem::priorityWithPid(uint32_t pid) {
  QzCritSecLock lock(m_cs, "priorityWithPid");
  return m_lowPriorityPids.Lookup(pid) != nullptr ? -1 : 0;
}

bool CQzspMounterFileSystem::mount(CStr& sErr) {
  if (m_mountThread.joinable()) {
    sErr = "a mount is already running";
    return false;
  }
  m_progress.cbResetStop("mount");
  m_readyToRemove = m_bSoftUnmountStarted = m_bUnmountStarted = false;
  m_bMountThreadDone = m_bInitSeen = false;
  m_bStop = false;
  if (m_warmThread.joinable()) m_warmThread.join();  // ended with the last mount
  m_bWarmStopped = false;
  m_working = true;
  m_sLastError.Empty();
  try {
    m_mountThread = std::thread([this] {
      mountThread();
      std::lock_guard<std::mutex> g(m_waitLock);
      m_working = false;
      m_bMountThreadDone = true;
      m_waitCv.notify_all();
    });
  } catch (const std::exception& e) {
    m_working = false;
    sErr = CStr("cannot start the mount thread: ") + e.what();
    return false;
  }
  return true;
}

bool CQzspMounterFileSystem::waitMounted(int nSeconds, CStr& sErr) {
  std::unique_lock<std::mutex> g(m_waitLock);
  m_waitCv.wait_for(g, std::chrono::seconds(nSeconds),
                    [this] { return m_bInitSeen || m_bMountThreadDone; });
  if (m_bInitSeen && !m_bMountThreadDone) return true;
  sErr = m_bMountThreadDone ? m_sLastError : CStr("the volume was not mounted in time");
  if (sErr.IsEmpty()) sErr = "the mount ended";
  return false;
}

bool CQzspMounterFileSystem::init(fuse_in_header* pReq, const char* pBody, TavTermErr& err,
                                  CStr& sErr) {
  bool bOk = CMounterFileSystem::init(pReq, pBody, err, sErr);
  std::lock_guard<std::mutex> g(m_waitLock);
  m_bInitSeen = true;
  m_waitCv.notify_all();
  return bOk;
}

void CQzspMounterFileSystem::mountThread() {
  {
    // Once per mount: the file managers and thumbnail makers running now
    // read at low priority (mounter-services.h says how they are found).
    QzCritSecLock lock(m_cs, "mountThread");
    low_priority_pids(m_lowPriorityPids);
  }
  m_cacheDataOnlyThreadId = TavGetCurrThreadId();
  CStr sMountPath, sName, sErr;
  TavTermErr err;
  bool bPrepared;
  {
    QzCritSecLock ref(m_refCs, "mountThread");
    bPrepared = prepare(sMountPath, sName, err, sErr);
  }
  if (bPrepared) {
    // The workers' connections, all at once, before they are needed.
    QzCritSecLock lock(m_cs, "mountThread");
    warmConnections();
  }
  if (!bPrepared) {
    m_sLastError = sErr;
    m_progress.cbLog(1, "Cannot mount " + m_connInfo.m_sUrlA + ", error: " + sErr, nullptr);
  } else if (!run(sMountPath, sName, err, sErr)) {
    m_sLastError = sErr;
    m_progress.cbLog(
        1, "Mount " + m_connInfo.m_sUrlA + " on " + sMountPath + " failed, error: " + sErr,
        nullptr);
  }
  stopWarming();
  QzCritSecLock lock(m_cs, "mountThread");
  dropThreadStacks();
  m_cacheData.keepTopWhileIdle(false);
  m_refFS.InitFS(false);
}

// Connects the reference file system, probes the root through a cache
// front and chooses the mount folder (steps of the mount before serving).
bool CQzspMounterFileSystem::prepare(CStr& sMountPath, CStr& sName, TavTermErr& err, CStr& sErr) {
  m_uid = getuid();
  m_gid = getgid();
  m_fileMode = 0644;
  m_folderMode = 0755;
  m_linkMode = 0644;
  m_connInfo.m_nonper.m_nTimeoutSeconds = 5;
  QzFolderCoords coords;
  coords.conn = m_connInfo;
  if (!connectReference(coords, err, sErr)) return false;
  TAV::CTavList<CFileInfo> list;
  if (!m_refFS.ListDir("", false, list, err, sErr)) return false;
  m_bComputerRoot = false;
  int nTopFolders = 0;  // the top's link count is 2 more
  for (__POSITION* pos = list.GetHeadPosition(); pos != nullptr;) {
    const CFileInfo& fi = list.GetNext(pos);
    if ((fi.dwAbilities & 0x404) == 0x4) m_bComputerRoot = true;
    if (fi.IsFolderNotLink() && (fi.dwAbilities & 0x404) != 0x404 && fi.sNameA != "." &&
        fi.sNameA != "..")
      ++nTopFolders;
  }
  m_mountTime = time(nullptr);
  if (!QzCreateFolderPath(cachePath(), 0x800001ff, err, sErr)) return false;
  // The volume's fronts come and go (this probe before any worker's, the
  // workers' after each idle spell); the top's record and listing found
  // here answer in between, while they are fresh.
  m_cacheData.keepTopWhileIdle(true);
  CCacheFileSys probe;
  probe.InitCacheFileSys(m_cacheData, &m_refFS, nullptr, nullptr, cachePath(), m_cacheQuota,
                         m_cacheSpeed, &m_diagnose);
  if (!probe.ConnectFS(coords, &m_progress, err, sErr)) return false;
  CFileInfo root;
  if (!probe.GetInfo("", root, err, sErr)) return false;
  m_bFirstLevelProtected = (root.dwAbilities & 0x3) != 0;
  m_bUnixPermissions = m_refFS.GetBool(QzFileSys::eFsProps(44));
  fillRootRecords(probe, root, nTopFolders);
  sName = mountedNameWithUrl(m_computerName, m_comment, m_namePostfix);
  if (!chooseMountFolder(sName, sMountPath, err, sErr)) return false;
  m_progress.setMountPath(sMountPath);
  m_lastActivityTick = getTickCountInMilliSec();
  // Leaves the shared state wired to this mounter for the fronts to come.
  probe.InitCacheFileSys(m_cacheData, nullptr, this, this, cachePath(), m_cacheQuota, m_cacheSpeed,
                         &m_diagnose);
  probe.InitFS(false);
  return true;
}

// Connects the reference file system, marked as reconnecting meanwhile.
bool CQzspMounterFileSystem::connectReference(const QzFolderCoords& coords, TavTermErr& err,
                                              CStr& sErr) {
  int nCmd = m_diagnose.commandEnter("connect fs", m_connInfo.m_sUrlA);
  {
    QzCritSecLock lock(m_inCommandCs, "mountThread");
    m_bReconnecting = true;
  }
  m_refFS.m_pRefSession = this;
  auto t0 = std::chrono::steady_clock::now();
  bool bOk = m_refFS.ConnectFS(coords, &m_progress, err, sErr);
  if (std::chrono::steady_clock::now() - t0 >= std::chrono::seconds(4))
    printf("Connect Mount Initial %s\n", m_connInfo.m_sUrlA.GetRawString());
  {
    QzCritSecLock lock(m_inCommandCs, "mountThread");
    m_bReconnecting = false;
  }
  m_diagnose.commandLeave(nCmd);
  return bOk;
}

// The volume figures and root attributes answered before the first real
// queries.
void CQzspMounterFileSystem::fillRootRecords(CCacheFileSys& probe, const CFileInfo& root,
                                             int nTopFolders) {
  TavTermErr err;
  CStr sWhy;
  int64_t nFree = 0, nTotal = 0, nAvail = 0;
  memset(&m_rootStatFs, 0, sizeof m_rootStatFs);
  const bool bFigures = m_bComputerRoot
                            ? computerRootVolumeInfo(&probe, nFree, nTotal, nAvail, err, sWhy) == 0
                            : probe.GetFreeDiskSpace("/", nFree, nTotal, nAvail, err, sWhy);
  if (bFigures && nTotal > 0) {
    m_rootStatFs.f_bsize = m_rootStatFs.f_frsize = 4096;
    m_rootStatFs.f_blocks = static_cast<fsblkcnt_t>(nTotal / 4096);
    m_rootStatFs.f_bfree = static_cast<fsblkcnt_t>(nFree / 4096);
    m_rootStatFs.f_bavail = static_cast<fsblkcnt_t>(nAvail / 4096);
  }
  m_rootStatFs.f_namemax = 255;
  memset(&m_rootStat, 0, sizeof m_rootStat);
  m_rootStat.st_mode = S_IFDIR | 0755;
  m_rootStat.st_nlink = 2 + nTopFolders;
  m_rootStat.st_uid = m_uid;
  m_rootStat.st_gid = m_gid;
  m_rootStat.st_mtim.tv_sec = root.tMod_s != 0 ? static_cast<time_t>(root.tMod_s) : m_mountTime;
  m_rootStat.st_atim = m_rootStat.st_ctim = m_rootStat.st_mtim;
}

// "~/Zemo/<name>", or the name with -1 to -9 when taken; a folder given
// with `setMountFolder` is used as it is.
bool CQzspMounterFileSystem::chooseMountFolder(const CStr& sName, CStr& sPath, TavTermErr& err,
                                               CStr& sErr) {
  if (!m_sMountFolder.IsEmpty()) {
    sPath = m_sMountFolder;
    return true;
  }
  CStr sRoot;
  if (!ZmGetMountFolderRoot(sRoot, err, sErr)) return false;
  for (int i = 0; i < 10; i++) {
    CStr s = sRoot + "/" + sName;
    if (i > 0) s += CStr("-") + std::to_string(i).c_str();
    if (PathFree(s)) {
      sPath = m_sMountFolder = s;
      return true;
    }
    if (m_progress.cbShouldStop(err, sErr)) return false;
    std::this_thread::sleep_for(std::chrono::seconds(1));
  }
  err = TavTErr_Failure;
  sErr = "no free mount folder for " + sName + " in " + sRoot;
  return false;
}

// In the mount root the volume goes only on a folder made here: a new one,
// or an earlier mount folder of ours; a name the user's own item took
// meanwhile is refused. A folder given elsewhere (`setMountFolder`) is the
// caller's choice and used as it is.
bool CQzspMounterFileSystem::makeMountPoint(const CStr& sPath, TavTermErr& err, CStr& sErr) {
  int nSlash = sPath.ReverseFind('/');
  if (nSlash > 0 && !QzCreateFolderPath(sPath.Left(nSlash), 0x800001ed, err, sErr)) return false;
  if (mkdir(sPath.GetRawString(), 0755) == 0) return true;
  const int nErr = errno;
  CStr sRoot;
  TavTermErr e2;
  CStr s2;
  const bool bInRoot =
      nSlash > 0 && ZmGetMountFolderRoot(sRoot, e2, s2) && sPath.Left(nSlash) == sRoot;
  if (nErr == EEXIST && (!bInRoot || ZmIsOwnMountFolder(sPath))) return true;
  err = TavTErr_Failure;
  sErr = nErr == EEXIST
             ? "cannot mount on " + sPath + ": the name is taken by an item Zemo did not make"
             : "cannot make the mount folder " + sPath + ": " + strerror(nErr);
  return false;
}

bool CQzspMounterFileSystem::run(const CStr& sMountPath, const CStr& sVolumeName, TavTermErr& err,
                                 CStr& sErr) {
  bool bOk = CMounterFileSystem::run(sMountPath, sVolumeName, err, sErr);
  if (bOk) m_progress.showNofification("", "Unmount computer " + m_computerName);
  return bOk;
}

void CQzspMounterFileSystem::mounted(const CStr& sMountPath, const CStr&, bool) {
  m_progress.showNofification("", "Mount computer " + m_computerName + " to " + sMountPath);
}

bool CQzspMounterFileSystem::formatAndReportCriticalError(TavTermErr&, CStr& sErr) {
  m_progress.cbLog(1, sErr, nullptr);
  return false;
}

void CQzspMounterFileSystem::softUnmount(bool, const CStr& sReason) {
  {
    QzCritSecLock lock(m_cs, "softUnmount");
    if (m_bSoftUnmountStarted) return;
    m_bSoftUnmountStarted = true;
  }
  int nCmd = m_diagnose.commandEnter("unmount fs", m_connInfo.m_sUrlA);
  if (!wasinited()) m_bStop = true;
  stop();
  m_progress.cbSetStop(true, sReason);
  {
    QzCritSecLock lock(m_cs, "softUnmount");
    const CStr sWhy = "CQzspMounterFileSystem::softUnmount";
    m_refFS.ForceStop(sWhy);
    m_cacheData.ForceStop(sWhy);
    for (auto& kv : m_qztpFileSys) kv.second->ForceStop(sWhy);
    for (auto& kv : m_cacheFileSys) kv.second->ForceStop(sWhy);
  }
  stopWarming();
  // Not joined here: the base's timer thread calls this, and the end of the
  // request loop waits for that thread. `unmountAndWait` joins.
  m_diagnose.commandLeave(nCmd);
}

void CQzspMounterFileSystem::unmountAndWait(bool bFlag, const CStr& sReason) {
  if (m_readyToRemove) return;
  {
    QzCritSecLock lock(m_cs, "unmountAndWait");
    if (m_bUnmountStarted) return;
    m_bUnmountStarted = true;
  }
  // The orderly end first: the request loop closes what is still open.
  stop();
  if (m_mountThread.joinable() && m_mountThread.get_id() != std::this_thread::get_id())
    m_mountThread.join();
  softUnmount(bFlag, sReason);
  m_readyToRemove = true;
}

void CQzspMounterFileSystem::cleanupDrive() {
  const CStr sWhy = "CQzspMounterFileSystem::cleanupDrive";
  m_progress.cbSetStop(true, sWhy);
  for (auto& kv : m_cacheFileSys) kv.second->ForceStop(sWhy);
  for (auto& kv : m_qztpFileSys)
    if (kv.second) kv.second->ForceStop(sWhy);
  m_refFS.ForceStop(sWhy);
  stopWarming();
  if (m_mountThread.joinable()) {
    stop();
    if (m_mountThread.get_id() != std::this_thread::get_id()) m_mountThread.join();
  }
  m_cacheData.ForceStop(sWhy);
}
