// zm-mount-point-base.h: `ZemoMountPointBase`, the half of a mount point
// that does not depend on how a volume is mounted.
//
// A mount point is one remote computer or shared folder that the client
// shows as a local volume. The base owns:
//  - the mount point's thread: it mounts through the derived class
//    (`DoMountDrive`) and then watches the mount point once a second until
//    it is asked to stop or the mount process fails;
//  - the state record the dashboard shows (status, error, I/O errors,
//    sleeping and hanging flags, diagnostics);
//  - the pool of eight worker connections and the reference connection
//    (zm-mount-point-pool.cpp): the reference is the only connection that
//    logs in, every worker is a clone of it on a cloned session;
//  - the open file handles (zm-file-handles.h) and the running commands
//    (zm-in-command.h) that sleep and hang detection watch;
//  - three background tasks (unmount, remount, connection check);
//  - the escaping of remote root names (zm-mount-names.cpp).
//
// One pass of the watch loop: user activity; sleep when nothing ran for
// `m_sleepSeconds` (or after `ForceSleep`): open files are closed on their
// workers, every worker and the reference connection dropped, and the next
// pick reconnects; the hang scan (a command over `m_softHangSeconds` is a
// soft hang, over `m_hangSeconds` a hang; while the reference reconnects
// `m_softHangSeconds` already hangs); then the derived class's
// `noActivity` and `CheckVolume`.
//
// Waits are bounded: a request waiting for a busy worker, and an unmount
// waiting for a worker to finish (`Linger`), wait at most `m_hangSeconds`
// and then fail with a time-out (ETIMEDOUT) so the unmount goes on.
//
// Status: Online (1) -> Mounting (2) in `MountDrive`; -> Mounted (4) when
// `DoMountDrive` succeeds, back to Online (with the mount's reason) when
// it fails; Mounted -> UnMounting (3) -> Online by an unmount; a mounted
// volume whose watch failed for any reason but a user stop is unmounted
// and ends in Offline (0).
//
// Lock order: `m_mount_point_cs`, then `m_mp_state_cs` or the handle
// set's lock, then a worker's `m_worker_cs`; `m_mount_point_cs` before
// `m_mp_workers_cs` (the sleep check, `Linger`); `m_mount_point_cs` before
// the reference lock; the reference lock before the in-command lock.
// `m_mp_workers_cs` is never held while a worker connects, and a pick
// never takes `m_mount_point_cs` (the activity time is atomic).
//
// Thread-safety: every public operation may be called from any thread.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "backends/cache/cache-connect.h"
#include "backends/cache/cache-diagnose.h"
#include "backends/cache/cache-file-sys-data.h"
#include "backends/qzsp/qzsp-file-sys.h"
#include "filesys/qz-connect-info.h"
#include "mounter/zm-file-handles.h"
#include "mounter/zm-in-command.h"
#include "mounter/zm-mount-point-state.h"
#include "mounter/zm-mount-worker.h"
#include "portable/core/tav-copy-callbacks.h"
#include "portable/files/tav-file-info.h"
#include "portable/sys/tav-task-context.h"
#include "portable/sys/tav-tasks.h"
#include "portable/sys/tav-thread.h"
#include "qztp/qztp-product.h"
#include "qztp/qztp-transport.h"

inline constexpr int ZEMO_NO_WORKER_FS = 8;

// The reference connection of a mount point.
struct ReferenceFileSystem {
  QzAutoCriticalSection m_qzsp_ref_cs{"ReferenceFileSystem::m_qzsp_ref_cs"};
  std::unique_ptr<QzspFileSys> m_p;
};

class ZemoMountPointBase : public CCacheFileSysConnect, public CRefSession, public TavThread {
 public:
  using CStr = TAV::CStringT<char>;

  enum EnMountPointBackgroundTaskType {
    enMountPointBackgroundTask_Unmount = 0,
    enMountPointBackgroundTask_Mount = 1,
    enMountPointBackgroundTask_CheckConnection = 2,
  };

  // Runs one background task of its mount point.
  class CBackgroundAction : public CTavActionBase {
   public:
    CBackgroundAction(ZemoMountPointBase* pMp, EnMountPointBackgroundTaskType eType)
        : CTavActionBase("ZemoMountPointBase::CBackgroundAction"), m_pMp(pMp), m_eType(eType) {}
    using CTavActionBase::Execute;
    bool Execute(const CRefCountingPtr<ITavActionCallback>& callback, TavTermErr& err,
                 CStr& msg) override;

    ZemoMountPointBase* m_pMp;
    EnMountPointBackgroundTaskType m_eType;
  };

  explicit ZemoMountPointBase(ICopyCallbacks* pCallbacks);
  ~ZemoMountPointBase() override;

  // --- mount and unmount (zm-mount-point-base.cpp) --------------------------

  // Starts the mount point's thread, which mounts through `DoMountDrive`.
  // Refused (kind 6) while the client shuts down, unless the status is
  // Online or Mounting, and while an earlier thread still runs.
  virtual bool MountDrive(bool bThisComputer, TavTermErr& err, CStr& sErr);
  // The derived class mounts the volume; false with the reason.
  virtual bool DoMountDrive(TavTermErr& err, CStr& sErr) = 0;
  bool ThreadFuncBase(TavTermErr& err, CStr& sErr) override;
  // Unmounts a mounted point. Without `bForce` it refuses (false, empty
  // message) while a command started within the last minute.
  virtual bool StartUnmountDrive(bool bForce, TavTermErr& err, CStr& sErr);
  // The same checks; the unmount then runs as a background task.
  bool StartUnmountDriveAsync(bool bForce, TavTermErr& err, CStr& sErr);
  virtual bool DoUnmountDrive(TavTermErr& err, CStr& sErr);
  // Joins the thread, lets every worker finish (`Linger`) and resets the
  // pool, so that the mount point can be mounted again.
  virtual bool WaitUnmountDrive(TavTermErr& err, CStr& sErr);
  virtual bool DeleteLink(TavTermErr& err, CStr& sErr);
  static bool DeleteMountFolder(const CStr& sPath, TavTermErr& err, CStr& sErr);
  void UnmountAndStopAll(ZemoMountPointStatus eDuring, ZemoMountPointStatus eAfter);
  // Drops every worker's connection and the reference connection (their
  // goodbyes use the callbacks: a derived class that owns them calls this
  // before they go).
  void ReleaseConnections();
  // After the running unmount task: a mount.
  void ScheduleRemount();
  // Starts the connection check when the last error was one of a network.
  void RefreshErrorState();
  void RunBackgroundTask(EnMountPointBackgroundTaskType eType);
  bool RunBackgroundTaskAfter(EnMountPointBackgroundTaskType ePrevious,
                              EnMountPointBackgroundTaskType eType, bool bOnMain, TavTermErr& err,
                              CStr& sErr);
  // Waits (at most `nMilliSec`) until the task of `eType` completed; true
  // when there is none or it did.
  bool WaitBackgroundTask(EnMountPointBackgroundTaskType eType, uint32_t nMilliSec);
  void RefreshNoConnectionStatus();

  // --- state ------------------------------------------------------------------

  ZemoMountPointState GetState(bool bRefreshDiagnostics);
  int32_t GetStatus();
  char GetDiskLetter();
  void SetDiskLetter(char c);
  void SetSleepingState(bool b);
  void SetHangingState(bool b);
  void SetSoftHangingState(const CStr& sText, uint32_t nSeconds);
  void ForceSleep();
  bool isSleeping();
  // Appends to the I/O error list, which keeps the latest
  // `ZemoMountPointState::kMaxIOErrors`.
  void AddIOError(TavTermErr err, const CStr& sText);
  // Takes the cache's recorded errors into the I/O error list.
  void Review();
  void DisableDiskCache(bool b);
  void DisableCache(bool b);
  void CleanupCache(uint64_t nFlags);
  void DisableReadAhead(bool b);
  void DisableWriteBehind(bool b);
  void ReadAheadRestart();
  // Whether the path is one of `m_readOnlyPrefixes` or below one.
  bool IsReadOnly(const CStr& sPath);
  // Whether a server text is not ours, or ours at version 0.5.5.0 or later.
  static bool minServerVer(const CStr& sServer);
  CStr GetShareInfo();

  // --- worker pool and reference connection (zm-mount-point-pool.cpp) --------

  // A busy, connected worker: its index, the active file system in
  // `pFS`. With `pHandle` the handle is bound to it (a new descriptor) and
  // `pHolder` marks the handle busy. Fails with kind 13 while shutting
  // down or lingering, with a time-out after `m_hangSeconds` of waiting,
  // or with the connection's error; the index is then -1.
  bool GetWorker(int& nIndex, bool bForHandle, ZemoFileHandle* pHandle,
                 CActiveFileHandleFromStack* pHolder, QzFileSys*& pFS, TavTermErr& err,
                 CStr& sErr);
  // The worker the handle is bound to, busy and connected.
  bool GetWorkerWithIndex(ZemoFileHandle& handle, CActiveFileHandleFromStack* pHolder,
                          QzFileSys*& pFS, TavTermErr& err, CStr& sErr);
  bool GetWorkerWithIndex(uint64_t nHandleId, ZemoFileHandle& handle,
                          CActiveFileHandleFromSet* pHolder, QzFileSys*& pFS, TavTermErr& err,
                          CStr& sErr);
  void ReleaseWorker(int nIndex);
  void ReleaseDescr(int nIndex, uint64_t nDescr);
  bool ConnectWorker(ZemoMountWorker& worker, int nIndex, QzCritSecLock& lock, TavTermErr& err,
                     CStr& sErr);
  void DisconnectWorker(int nIndex);
  bool ConnectRemoteFileSystem(std::unique_ptr<QzspFileSys>& holder, ICopyCallbacks* pCallbacks,
                               TavTermErr& err, CStr& sErr);
  bool ConnectReferenceFileSystem(TavTermErr& err, CStr& sErr);
  bool RefreshReferenceFileSystem(TavTermErr& err, CStr& sErr);
  bool MountReport(TavTermErr& err, CStr& sErr);
  // A connected clone of the reference connection (owned by the caller),
  // or null with the reason.
  QzFileSys* fileSystemClone(TavTermErr& err, CStr& sErr) override;
  bool NewCloneSession(QztpTransport* pTransport, QmArrangeConnectComputer& arrange,
                       TavTermErr& err, CStr& sErr) override;
  void AnnounceReconnect(QztpTransport* pTransport, bool bStarting) override;
  bool isReference(QztpTransport* pTransport) override;

  // --- hooks of the derived class ----------------------------------------------

  virtual void noActivity() {}
  virtual CNotifyChanges* GetNotifyChanges() = 0;
  // Once per pass: false (with the reason) when the volume went away by
  // itself, which ends the mount process.
  virtual bool CheckVolume(TavTermErr& err, CStr& sErr);
  // At a forced sleep of the mount point (`ForceSleep`), after the
  // workers were dropped: the volume drops its connections too.
  virtual void SleepVolume() {}

  // --- names (zm-mount-names.cpp) ----------------------------------------------

  // The local name of one remote item; `pInfo` the item's record or null.
  CStr ZmEscapeName(const CStr& sParent, const CStr& sName, const CFileInfo* pInfo);
  // A remote path as a local one in backslash form (only its first element
  // escaped).
  CStr ZmEscapePath(const CStr& sPath);
  // A remote path as a local one in slash form.
  CStr ConvertToMountedLocalPath(const CStr& sPath);

  // --- fields ---------------------------------------------------------------

  QzAutoCriticalSection m_mp_state_cs{"ZemoMountPointBase::m_mp_state_cs"};
  QzAutoCriticalSection m_mount_point_cs{"ZemoMountPointBase::m_mount_point_cs"};
  QzAutoCriticalSection m_mp_workers_cs{"ZemoMountPointBase::m_mp_workers_cs"};
  CStr m_sName;
  QztpProduct m_product;
  ZemoMountPointState m_mp_state;
  ZemoUserActivity* m_pUserActivity = nullptr;
  ICopyCallbacks* m_pCallbacks;
  ReferenceFileSystem m_refFS;
  ZemoInCommandList m_inCommands;
  int64_t m_hangSeconds = 180;
  bool m_bLinkCreated = false;
  bool m_bThisComputer = false;
  bool m_bDecoratedFolderName = false;
  CStr m_sVolumeName;
  std::atomic<bool> m_bStopRequested{false};
  QzConnectInfo m_conn;
  CStr m_sLinkPath, m_sCacheName;
  CStr m_sComment;
  int64_t m_volumeInfoTime = 0;
  int64_t m_nVolumeTotal = -1, m_nVolumeFree = -1, m_nVolumeAvail = -1;
  int64_t m_volumeInfoExpires = 0;
  ZemoMountWorker m_workers[ZEMO_NO_WORKER_FS];
  std::atomic<int64_t> m_lastActivity{0};  // seconds; 0 never; 1 sleep forced
  CZemoFileHandleSet m_fileHandles;
  CCacheFileSysData m_cacheData;
  std::vector<CStr> m_readOnlyPrefixes;
  std::map<std::string, CFileInfo> m_escapedNames;  // under `m_mp_state_cs`
  CQztpDiagnose m_diagnose;
  int64_t m_softHangSeconds = 40;
  int64_t m_sleepSeconds = 180;  // without activity this long the mount point sleeps
  bool m_bReconnecting = false;  // under the in-command lock
  bool m_bRefMonitoring = false;
  int64_t m_lastRefPing = 0;
  bool m_bNoMonitorLoop = false;
  TAV::CTavList<CFileInfo> m_rootItems;
  std::unique_ptr<TavTaskExecContext> m_taskContext;
  CRefCountingPtr<ITavTask> m_tasks[3];

 protected:
  bool MountPointProcess(TavTermErr& err, CStr& sErr);
  // The parts of one pass of the watch loop.
  bool DueToSleep();
  void GoToSleep();
  void ScanHangs();
  // REQUIRES: `m_mount_point_cs` held (it is released while waiting).
  bool Linger(TavTermErr& err, CStr& sErr);
  void SetStatus(int32_t nStatus);
  // Stops every connection at once: workers, reference, background work.
  void ForceStopAll(const CStr& sReason);
  // Wakes the watch loop's one-second wait.
  void WakeLoop();
  // Waits for a busy worker (REQUIRES: `lock` holds `m_mp_workers_cs`);
  // false with a time-out after `m_hangSeconds`.
  bool WaitForWorker(ZemoMountWorker& wkr, int nIndex, QzCritSecLock& lock, const char* pszTag,
                     TavTermErr& err, CStr& sErr);
  void MakeActive();
  // The refusals of an unmount (REQUIRES: `m_mount_point_cs` held): not
  // mounted (kind 6, "NOT mounted, so skip UnMount: <name>"), or, with
  // `bCheckWork` and without `bForce`, a command started within the last
  // minute (an empty message). True when refused.
  bool UnmountRefused(const char* pszWho, bool bForce, bool bCheckWork, TavTermErr& err,
                      CStr& sErr);

  std::mutex m_loopLock;
  std::condition_variable m_loopCv;
  bool m_bProcessMounted = false;  // this mount process's volume was mounted
};
