// zm-mount-worker.h: `ZemoMountWorker`, one of the eight worker
// connections of a mount point.
//
// A worker holds a protocol file system (`QzspFileSys`) on a session
// cloned from the mount point's reference connection and, unless caching
// is off, a cache front (`CCacheFileSys`) over it; the active file system
// is the front, or the protocol file system alone. The pool operations
// that pick, connect and release workers belong to the mount point
// (zm-mount-point-base.h).
//
// Thread-safety: `m_bBusy`, `m_stickyCounter` and `m_waiters` are guarded
// by the mount point's `m_mp_workers_cs`; the file systems by
// `m_worker_cs`, which is held while they connect or disconnect; the busy
// flag keeps other requests away meanwhile.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <memory>

#include "backends/cache/cache-defs.h"
#include "backends/cache/cache-file-sys.h"
#include "backends/qzsp/qzsp-file-sys.h"
#include "portable/sys/tav-event.h"
#include "portable/sys/tav-lock.h"

class ZemoMountPointBase;

class ZemoMountWorker {
 public:
  using CStr = TAV::CStringT<char>;

  ZemoMountWorker();
  ~ZemoMountWorker();
  ZemoMountWorker(const ZemoMountWorker&) = delete;
  ZemoMountWorker& operator=(const ZemoMountWorker&) = delete;

  // Makes the missing file system objects (not connected).
  void CreateFS();
  // Resets both to unconnected; `FreeFS` deletes them.
  void InitFS();
  void FreeFS();
  void Init() {
    CreateFS();
    InitFS();
  }
  void Disconnect() {
    InitFS();
    FreeFS();
  }
  // `CreateFS`, then the active file system / the protocol file system.
  QzFileSys* GetFS();
  QzspFileSys* GetQzspFileSys();
  // Switches the cache front on or off; a change drops both file systems.
  void SetCachingEnabled(bool bEnabled);
  bool IsConnected();
  void ForceStop(const CStr& sReason);
  // A listing / a read through the active file system; kind 6 "cannot list
  // dir, FS was not created" ("cannot read buf, ...") without one.
  bool ListDir(const CStr& sPath, bool bComplete, TAV::CTavList<CFileInfo>& list, bool& bCompleteOut,
               TavTermErr& err, CStr& sErr);
  bool ReadBufPosn(uint64_t nDescr, uint64_t nPos, uint8_t* pBuf, uint32_t nLen, uint32_t& nRead,
                   TavTermErr& err, CStr& sErr);
  // Gives back a descriptor taken for a handle (under `m_mp_workers_cs`).
  void ReleaseDescr(uint64_t nDescr);
  uint64_t GetNewDescr(const CStr& sPath);
  // Connects the worker through a clone of `mp`'s reference connection and
  // its cache front. REQUIRES: `m_worker_cs` held through `lock`, the
  // worker busy. The lock is released while the clone is made. False with
  // the reason; both file systems are then dropped.
  bool Connect(ZemoMountPointBase& mp, int nIndex, QzCritSecLock& lock, TavTermErr& err,
               CStr& sErr);

  bool m_bBusy = false;
  bool m_bLinger = false;   // an unmount is under way: no new requests
  int32_t m_stickyCounter = 0;  // file handles bound to this worker
  CFileDescrsMap m_descrs;
  std::map<uint64_t, CStr> m_descrPaths;
  std::deque<TavEvent*> m_waiters;  // requests waiting for the worker, in order
  QzAutoCriticalSection m_worker_cs{"ZemoMountWorker::m_worker_cs"};
  int32_t m_bCachingDisabled = 0;
  std::unique_ptr<CCacheFileSys> m_cacheFS;
  std::unique_ptr<QzspFileSys> m_qzspFS;
};
