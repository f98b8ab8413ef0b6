// zm-mount-point.cpp: mounting and unmounting one volume through the
// remote-computer mounter (see zm-mount-point.h).
#include "mounter/zm-mount-point.h"

#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

#include "mounter/mounter-driver.h"
#include "mounter/zm-mount-names.h"
#include "mounter/zm-mounted-servers.h"
#include "mounter/zm-mounter-hooks.h"

using CStr = TAV::CStringT<char>;

namespace {

constexpr int kMountAnswerSeconds = 120;  // how long the kernel's answer to a mount is waited for

}  // namespace

// Bases are constructed before members, so `m_progress` doesn't exist yet here: the base
// constructor may keep its address but must not call through it.
ZemoMountPoint::ZemoMountPoint() : ZemoMountPointBase(&m_progress) {}

// The order matters: first the volume is unmounted, then the mount loop and the tasks are waited
// for without limit, since they may use members, and last the connections go. The results are
// ignored; a refusal just means that there was nothing to unmount.
ZemoMountPoint::~ZemoMountPoint() {
  TavTermErr err;
  CStr sErr;
  StartUnmountDrive(true, err, sErr);
  WaitUnmountDrive(err, sErr);
  for (auto& t : m_tasks)
    if (t) t->Wait(TavEvent::kInfinite);
  // The connections say goodbye through `m_progress`, which goes before
  // the base.
  ReleaseConnections();
}

// Starts a mount from Online only, so a second request during a mount is logged and dropped. The
// argument isn't used: `m_bThisComputer` decides.
void ZemoMountPoint::SetToMount(bool) {
  if (GetStatus() != eZmMsOnlineUnMounted) {
    ZmMountLog("SetToMount: server not eZmMsOnlineUnMounted: %s", m_sName.GetRawString());
    return;
  }
  TavTermErr err;
  CStr sErr;
  if (!MountDrive(m_bThisComputer, err, sErr))
    ZmMountLog("SetToMount: %s", GetState(false).m_sErr.GetRawString());
}

// Does nothing unless the volume is mounted, so a request that comes while it is still mounting
// has no effect.
void ZemoMountPoint::SetToUnmount() {
  if (GetStatus() != eZmMsMounted) return;
  TavTermErr err;
  CStr sErr;
  if (!StartUnmountDrive(true, err, sErr))
    ZmMountLog("SetToUnmount: UnmountDrive ERR: %s", sErr.GetRawString());
}

bool ZemoMountPoint::MountDrive(bool bThisComputer, TavTermErr& err, CStr& sErr) {
  return ZemoMountPointBase::MountDrive(bThisComputer, err, sErr);
}

// Accepts a single path component: "lab-2" passes, while "", ".", ".." and "a/b" would lead to the
// mount root itself or to another folder.
bool ZemoMountPoint::ValidMountFolderName(const CStr& sName) {
  return !sName.IsEmpty() && sName != "." && sName != ".." && sName.Find('/') < 0;
}

// Brings the volume up: resets the workers, chooses the folder, hands the settings to the mounter
// and waits for its answer. The workers come first, because the volume may ask for files as soon
// as it is mounted.
bool ZemoMountPoint::DoMountDrive(TavTermErr& err, CStr& sErr) {
  if (g_bZmShuttingDown) {
    err = TavTErr_Failure;
    sErr = "Cannot mount drive while shutting down";
    return false;
  }
  const ZemoProgramOptions opts = ZmProgramOptions();
  for (auto& w : m_workers) {
    w.SetCachingEnabled(!opts.m_bDisableCache);
    w.Init();
    // `GetWorker` refuses a worker in linger state, so a flag left from an earlier unmount would
    // make the requests of the new mount fail.
    w.m_bLinger = false;
  }
  // Without a folder name the mounter chooses one from the computer's
  // mounted name.
  CStr sFolder = m_sFixedFolder;
  // A fixed folder wins and is used as it stands, without the name check or the search for a free
  // folder.
  if (sFolder.IsEmpty() && !m_sMountFolderName.IsEmpty()) {
    // The name comes from the mediator's listing: it must name one folder
    // of the mount root, never a path.
    if (!ValidMountFolderName(m_sMountFolderName)) {
      err = TavTErr_Failure;
      sErr = "the server's name gives no mount folder name: \"" + m_sMountFolderName + "\"";
      return false;
    }
    CStr sRoot;
    if (!ZmGetMountFolderRoot(sRoot, err, sErr)) return false;
    // Tries "name", then "name-1" up to "name-9". If all ten are taken, `sFolder` stays empty and
    // the choice is left to the mounter.
    for (int i = 0; i < 10 && sFolder.IsEmpty(); i++) {
      CStr s = sRoot + "/" + m_sMountFolderName;
      if (i > 0) s += CStr("-") + std::to_string(i).c_str();
      if (CQzspMounterFileSystem::mountFolderFree(s)) sFolder = s;
    }
  }
  // The mount point's own cache path and quota win over the program's options; an empty path or a
  // quota of 0 means that none was set.
  const CStr sCache = m_sCachePath.IsEmpty() ? opts.m_sCachePath : m_sCachePath;
  const uint64_t nQuota = m_nCacheQuotaMiB != 0 ? m_nCacheQuotaMiB : opts.m_nCacheSize;
  // The quota is in MiB and the mounter gets bytes: 512 << 20 is 536870912.
  m_cbfs.init(m_conn, m_sComment, sCache, static_cast<int64_t>(nQuota << 20), opts.m_llCacheSpeed,
              "", m_sNamePostfix, m_bReadOnly, opts.m_bMountSMBletters);
  if (!sFolder.IsEmpty()) m_cbfs.setMountFolder(sFolder);
  ZmMountLog("Mount share %s", m_conn.m_sUrlA.GetRawString());
  CStr sWhy;
  // `mount` only starts the work; `waitMounted` waits for the outcome. Whichever fails leaves its
  // reason in `sWhy`.
  if (!m_cbfs.mount(sWhy) || !m_cbfs.waitMounted(kMountAnswerSeconds, sWhy)) {
    // The mount's own reason, not a success: the mount point goes back to
    // Online with it.
    ZmMountLog("Mount share %s error: %s", m_conn.m_sUrlA.GetRawString(), sWhy.GetRawString());
    // Takes down what a half-finished mount left behind, such as one that gave no answer in time,
    // before the failure is reported.
    m_cbfs.unmountAndWait(true, "mount failed");
    err = TavTErr_Failure;
    sErr = sWhy;
    return false;
  }
  TavTermErr e2;
  CStr s2;
  DeleteLink(e2, s2);
  QzCritSecLock lock(m_mount_point_cs, "DoMountDrive");
  m_lastActivity = ZmNowSeconds();
  return true;
}

// Tells whether the volume went away by itself: its mount thread has ended although nobody asked
// for a stop. If the mounter kept no error, a general text stands in.
bool ZemoMountPoint::CheckVolume(TavTermErr& err, CStr& sErr) {
  // An unmount asked for is no failure of the volume.
  if (!m_cbfs.mountThreadDone() || m_bStopRequested) return true;
  err = TavTErr_Failure;
  sErr = m_cbfs.lastError().IsEmpty() ? CStr("the volume was unmounted") : m_cbfs.lastError();
  return false;
}

void ZemoMountPoint::SleepVolume() { m_cbfs.forceSleepMountPoint(); }

// Moves the last activity to the present while the volume works. The value 1 is kept as it is and
// not overwritten.
void ZemoMountPoint::noActivity() {
  if (!m_cbfs.isWorking()) return;
  QzCritSecLock lock(m_mount_point_cs, "noActivity");
  if (m_lastActivity != 1) m_lastActivity = ZmNowSeconds();
}

// Takes the volume down before it returns, holding the mount point's lock all the while, so other
// work under that lock waits for it. The first argument isn't used.
bool ZemoMountPoint::StartUnmountDrive(bool, TavTermErr& err, CStr& sErr) {
  QzCritSecLock lock(m_mount_point_cs, "ZemoMountPoint::StartUnmountDrive");
  // Always synchronous and forced: only a volume that is not mounted is
  // refused.
  if (UnmountRefused("StartUnmountDrive", true, false, err, sErr)) return false;
  if (IsRunning()) {
    // Set before the loop is woken and before the unmount: the woken loop has to see it, and
    // without it `CheckVolume` would report the ending mount thread as a failure.
    m_bStopRequested = true;
    WakeLoop();
  }
  m_cbfs.unmountAndWait(true, "ZemoMountPoint::UnmountDrive");
  m_cbfs.cleanupDrive();
  SetStatus(eZmMsOnlineUnMounted);
  return true;
}

// Unmounts and then removes the mount folder. The result is true even if the folder can't be
// removed, since the volume itself is gone by then.
bool ZemoMountPoint::DoUnmountDrive(TavTermErr&, CStr&) {
  // Read before the unmount, so that the removal doesn't depend on what the mounter still knows
  // afterwards.
  const CStr sFolder = m_cbfs.mountFolder();
  m_cbfs.unmountAndWait(true, "ZemoMountPoint::DoUnmountDrive");
  if (sFolder.IsEmpty()) return true;
  // Only an empty folder goes: never what a volume still mounted there
  // shows.
  TavTermErr e2;
  CStr s2;
  // Code 17 is passed over without a log line; other failures are logged and otherwise ignored.
  if (!removeMountPoint(sFolder, e2, s2) && e2 != 17)
    ZmMountLog("Cannot delete zemo mount folder: %s", s2.GetRawString());
  return true;
}

bool ZemoMountPoint::DeleteLink(TavTermErr&, CStr&) { return true; }

// Waits only while the status is Mounting. Called before a mount has begun, it returns false at
// once. The status is read before the deadline, so 0 seconds still gives one look.
bool ZemoMountPoint::WaitMounted(int nSeconds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(nSeconds);
  for (;;) {
    const int32_t n = GetStatus();
    if (n != eZmMsMounting) return n == eZmMsMounted;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::unique_lock<std::mutex> lk(m_loopLock);
    // Wakes early when the loop's condition is signalled, and otherwise looks again after 20 ms,
    // so a status change without a signal is still noticed.
    m_loopCv.wait_for(lk, std::chrono::milliseconds(20));
  }
}

// Connects the reference and reads what the mount needs from the server: the root listing, the
// read-only folders and the disk space. The reference lock is held throughout these questions, and
// a stop request is honoured between them, as each may take long.
bool ZemoMountPoint::ConnectMountPoint(TavTermErr& err, CStr& sErr) {
  QzCritSecLock ref(m_refFS.m_qzsp_ref_cs, "ConnectMountPoint");
  if (!ConnectReferenceFileSystem(err, sErr)) return false;
  if (m_progress.cbShouldStop(err, sErr) || m_progress.cbShouldStop(err, sErr)) return false;
  CFileInfo root;
  // `root` isn't used further: the call shows that the server answers for its root before the
  // listing is asked for.
  if (!m_refFS.m_p->GetInfo("", root, err, sErr)) {
    sErr = "Cannot GetInfo server: " + sErr;
    return false;
  }
  if (m_progress.cbShouldStop(err, sErr)) return false;
  TAV::CTavList<CFileInfo> items;
  if (!m_refFS.m_p->ListDir("", false, items, err, sErr)) {
    sErr = "Cannot ListDir server: " + sErr;
    return false;
  }
  if (m_progress.cbShouldStop(err, sErr)) return false;
  {
    // The listing goes first into the local `items`, so the state lock covers just this copy and
    // not the network call.
    QzCritSecLock st(m_mp_state_cs, "ConnectMountPoint");
    m_rootItems.RemoveAll();
    for (__POSITION* pos = items.GetHeadPosition(); pos != nullptr;)
      m_rootItems.AddTail(items.GetNext(pos));
  }
  std::vector<CStr> prefixes;
  for (__POSITION* pos = items.GetHeadPosition(); pos != nullptr;) {
    const CFileInfo& item = items.GetNext(pos);
    // An entry with bit 0x800 becomes a read-only prefix: "docs" gives "/docs". The list stays
    // local until the mount point's lock can be taken below.
    if ((item.dwAbilities & 0x800) != 0) prefixes.push_back("/" + item.sNameA);
  }
  m_volumeInfoTime = ZmNowSeconds();
  if (m_progress.cbShouldStop(err, sErr)) return false;
  int64_t nFree = -1, nTotal = -1, nAvail = -1;
  // No disk space is no reason to fail: the earlier figures stay and the mount goes on.
  if (m_refFS.m_p->GetFreeDiskSpace("", nFree, nTotal, nAvail, err, sErr)) {
    m_nVolumeFree = nFree;
    m_nVolumeTotal = nTotal;
    m_nVolumeAvail = nAvail;
  }
  m_volumeInfoExpires = ZmNowSeconds() + 30;
  // The mount point's lock comes before the reference lock: it is taken
  // once the server has been asked.
  ref.Unlock("ConnectMountPoint");
  QzCritSecLock lock(m_mount_point_cs, "ConnectMountPoint");
  m_readOnlyPrefixes = prefixes;
  m_lastActivity = ZmNowSeconds();
  return true;
}

// Sets the folder name that `DoMountDrive` uses. For this computer it stays as it is. A server no
// longer listed is refused, while without a server object that test is skipped. The member changes
// only once the new name has passed the check.
bool ZemoMountPoint::SetMountPointName(TavTermErr& err, CStr& sErr) {
  if (m_bThisComputer) return true;
  if (m_pServer != nullptr && !m_pServer->m_bListed) {
    err = TavTErr_Network;
    sErr =
        "Unable to set mount point name for Zemo server because it is no longer listed in "
        "Mediator.";
    return false;
  }
  CStr sName;
  ZmGetMountFolderNameForMountPoint(m_sName, false, "", m_sComment, m_sNamePostfix, sName);
  if (!ValidMountFolderName(sName)) {
    err = TavTErr_Failure;
    sErr = "the server's name gives no mount folder name: \"" + sName + "\"";
    return false;
  }
  m_sMountFolderName = sName;
  return true;
}

void ZemoMountPoint::changed(const CStr& sPath, int) { ZmEscapePath(sPath); }

// The volume's fronts share the mounter's cache data: that is what the
// questions are about.
bool ZemoMountPoint::isFileCachedCompletly(const CStr& sPath) {
  return m_cbfs.cacheData().isFileCachedCompletly(ZmTransPathA(sPath));
}

int64_t ZemoMountPoint::numberOfCachedBlocks(const CStr& sPath) {
  return m_cbfs.cacheData().numberOfCachedBlocks(ZmTransPathA(sPath));
}

bool ZemoMountPoint::isFileCachePresent(const CStr& sPath) {
  return m_cbfs.cacheData().isFileCachePresent(ZmTransPathA(sPath));
}

bool ZemoMountPoint::isFolderCachePresent(const CStr& sPath) {
  return m_cbfs.cacheData().isFolderCachePresent(ZmTransPathA(sPath));
}

bool ZemoMountPoint::isFolderTreeCacheValid(const CStr& sPath) {
  return m_cbfs.cacheData().isFolderTreeCacheValid(ZmTransPathA(sPath));
}

void ZemoMountPoint::resetFolderTreeCacheValid(const CStr& sPath) {
  m_cbfs.cacheData().resetFolderTreeCacheValid(ZmTransPathA(sPath));
}

void ZemoMountPoint::setDiskCacheMode(int32_t nMode) { m_cbfs.cacheData().m_cache_mode = nMode; }

// Reads a file from its start through one worker and returns whole MiB per second. 0 stands for a
// failure, a speed below 1 MiB/s or a time under a millisecond. The worker is busy throughout, so
// the handles bound to it wait.
uint64_t ZemoMountPoint::SpeedMeasure(const CStr& sPath) {
  constexpr uint32_t kChunk = 10485760;
  int ix = -1;
  QzFileSys* pFS = nullptr;
  TavTermErr err;
  CStr sErr;
  // No handle is bound, so the file is opened under the fixed descriptor `kDescr` and closed
  // below, and the worker's own descriptors aren't used.
  if (!GetWorker(ix, false, nullptr, nullptr, pFS, err, sErr)) return 0;
  QzspFileSys* pQzsp = m_workers[ix].GetQzspFileSys();
  const CStr sServerPath = ZmTransPathA(sPath);
  constexpr uint64_t kDescr = static_cast<uint64_t>(-100);
  CFileInfo info;
  uint64_t nBytes = 0;
  int64_t nMs = 0;
  if (pQzsp->OpenFile(kDescr, sServerPath, 1544, info, err, sErr)) {
    std::vector<uint8_t> buf(kChunk, 0);
    // One read asks at most the server's largest read.
    const int nMax = pQzsp->GetInt(QzFileSys::eFsProps(106));
    const uint32_t nAsk = nMax > 0 && static_cast<uint32_t>(nMax) < kChunk ? nMax : kChunk;
    const auto t0 = std::chrono::steady_clock::now();
    // Up to 1000 MiB in all: 1000 reads if the server allows 1 MiB each, 100 if it allows 10 MiB
    // or more. The test for 60 seconds comes after a read, so a slow one can run past it.
    for (uint64_t i = 0; i < 100ull * kChunk / nAsk; i++) {
      uint32_t nRead = 0;
      // `nBytes` is also the offset, so after a short read the next one goes on exactly where the
      // data ended.
      if (!pQzsp->ReadBufPosn(kDescr, nBytes, buf.data(), nAsk, nRead, err, sErr) || nRead == 0)
        break;
      nBytes += nRead;
      nMs = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                  t0)
                .count();
      if (nMs > 60000) break;
    }
    // Logged before the close, which is given the same `err` and `sErr`.
    if (err != TavTErr_None) ZmMountLog("SpeedMeasure %s: %s", sPath.GetRawString(), sErr.GetRawString());
    pQzsp->CloseFile(kDescr, err, sErr);
  } else {
    ZmMountLog("SpeedMeasure %s: %s", sPath.GetRawString(), sErr.GetRawString());
  }
  ReleaseWorker(ix);
  // 524288000 bytes in 5000 ms give 104857600 bytes per second, hence 100. The test keeps a time
  // of 0 out of the division.
  return nMs > 0 ? nBytes * 1000 / static_cast<uint64_t>(nMs) / 1048576 : 0;
}

CStr ZemoMountPoint::GetSecurityDescriptor(const CStr& sPath) {
  return IsReadOnly(sPath) ? m_sSecDescReadOnly : m_sSecDescFull;
}

// Builds the folder name and always returns true; whether it is fit for a folder is for the caller
// to check. For instance "box.lab.net//disk/a" with the postfix "2" becomes "box", then
// "box-disk", then "box-disk (2)".
bool ZemoMountPoint::ZmGetMountFolderNameForMountPoint(const CStr& sName, bool bDecorate,
                                                       const CStr& sText, const CStr& sComment,
                                                       const CStr& sPostfix, CStr& sOut) {
  CStr n = sName;
  // Cuts at the last dot twice: "box.lab.net" gives "box.lab" and then "box". A name with one dot
  // loses one part, a name without dots none.
  for (int k = 0; k < 2; k++) {
    const int nDot = n.ReverseFind('.');
    if (nDot >= 0) n = n.Left(nDot);
  }
  // Searched in `sName` and not in `n`, which may have lost this part with the cut above.
  const int nSlashes = sName.Find("//");
  if (nSlashes >= 0) {
    CStr sHost = sName.Mid(nSlashes + 2);
    const int nEnd = sHost.Find('/');
    if (nEnd >= 0) sHost = sHost.Left(nEnd);
    if (!sHost.IsEmpty()) n += "-" + sHost;
  }
  // The text "Z:" and the comment "my lab/2" add "-Z-my-lab-2". Slashes in the comment become
  // dashes, as they would split the folder name.
  if (bDecorate) {
    CStr t = sText, c = sComment;
    t.Replace(":", "");
    c.Replace("\\", "");
    c.Replace(";", "");
    c.Replace('/', '-');
    c.Replace(' ', '-');
    n += "-" + t + "-" + c;
    // Done twice because one pass only halves a run: "----" becomes "--" and then "-".
    n.Replace("--", "-");
    n.Replace("--", "-");
  }
  if (!sPostfix.IsEmpty()) n += " (" + sPostfix + ")";
  sOut = n;
  return true;
}

// Joins the mount root and the built name. It tests neither whether the name is valid nor whether
// the folder is free, and `sOut` is left alone if there is no root.
bool ZemoMountPoint::ZmGetMountFolderForMountPoint(const CStr& sName, bool bDecorate,
                                                   const CStr& sText, const CStr& sComment,
                                                   const CStr& sPostfix, CStr& sOut,
                                                   TavTermErr& err, CStr& sErr) {
  CStr sRoot, sFolder;
  if (!ZmGetMountFolderRoot(sRoot, err, sErr)) return false;
  ZmGetMountFolderNameForMountPoint(sName, bDecorate, sText, sComment, sPostfix, sFolder);
  sOut = sRoot + "/" + sFolder;
  return true;
}
