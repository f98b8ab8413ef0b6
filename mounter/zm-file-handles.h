// zm-file-handles.h: the open files of one mount point.
//
// Each open file is one `ZemoFileHandle`, keyed by a 64-bit id, recording
// which worker connection holds it under which descriptor and how many
// requests use it now. Before the mount point sleeps its thread checks
// that no handle is busy (`FindFirstBusyHandle`); asleep, every open file
// is closed on its worker and flagged for reopening
// (`CloseAllFilesForSleep`), so that a second sleep leaves it alone.
// Holders mark a handle busy for the length of one request and lower the
// count again when they go.
//
// Ids grow by one per `Add` and restart at 1 only when the set is emptied.
//
// Thread-safety: every operation of the set but `AllocateID` runs under
// its lock. Lock order: the mount point's `m_mount_point_cs`, the set's
// lock, a worker's `m_worker_cs`.
#pragma once

#include <cstdint>
#include <map>

#include "portable/core/tav-string.h"
#include "portable/sys/tav-lock.h"

class ZemoMountWorker;
class CQztpDiagnose;

struct ZemoFileHandle {
  int32_t m_nKind = 0;  // 1: an open file, the only kind the sleep closes
  TAV::CStringT<char> m_sFilePath;
  int32_t m_wkrIndex = -1;   // the owning worker; -1 none
  uint64_t m_descr = ~0ULL;  // on that worker's file system; all ones none
  bool m_bFlag = false;
  bool m_bReopen = false;  // closed for sleep: reopen before further use
  int32_t m_nValue = 0;
  int64_t m_busyCount = 0;  // requests using the handle
  TAV::CStringT<char> m_sExtra;
  bool m_bFlag2 = true, m_bFlag3 = true;
  int32_t m_nValue2 = -1;
  uint64_t m_nValue3 = 0;
};

class CZemoFileHandleSet {
 public:
  uint64_t AllocateID() { return ++m_lastId; }
  uint64_t Add(const ZemoFileHandle& handle);
  // Whether it was there; emptying the set restarts the ids at 1.
  bool Remove(uint64_t nId);
  void RemoveAll();
  size_t GetCount();
  bool FindByID(uint64_t nId, ZemoFileHandle& out);
  bool ContainsID(uint64_t nId);
  bool AdjustFileBusyCountByID(uint64_t nId, int64_t nDelta);
  bool SetToReopenByID(uint64_t nId, bool bReopen);
  // The first handle (in id order) whose busy count is not 0.
  bool FindFirstBusyHandle(ZemoFileHandle& out);
  // Closes every open file of workers 0 to `nCount` - 1 for sleep: each
  // handle of kind 1 bound to that worker and not yet flagged is closed on
  // the worker's active file system (the result is ignored) and flagged
  // `m_bReopen`.
  void CloseAllFilesForSleep(ZemoMountWorker* pWorkers, int nCount, CQztpDiagnose* pDiagnose);
  void TraceOpenedFiles();

  QzAutoCriticalSection m_cs{"CZemoFileHandleSet"};

 private:
  // REQUIRES: `m_cs` held.
  void CloseAllWorkerFilesForSleepUnsafe(ZemoMountWorker& worker, int nIndex,
                                         CQztpDiagnose* pDiagnose);

  uint64_t m_lastId = 0;
  std::map<uint64_t, ZemoFileHandle> m_handles;
};

// Marks one handle busy for the length of a request; the count goes down
// again when the holder goes.
class CActiveFileHandleFromStack {
 public:
  CActiveFileHandleFromStack() = default;
  virtual ~CActiveFileHandleFromStack();
  CActiveFileHandleFromStack(const CActiveFileHandleFromStack&) = delete;
  CActiveFileHandleFromStack& operator=(const CActiveFileHandleFromStack&) = delete;
  // Binds the holder to `pHandle`, guarded by `pcs`, and raises its count.
  // A holder bound already is a soft assertion and stays as it was.
  void AssignInStack(ZemoFileHandle* pHandle, QzAutoCriticalSection* pcs);

  ZemoFileHandle* m_pfileHandle = nullptr;
  QzAutoCriticalSection* m_pcs = nullptr;
};

// The same for a handle kept in a set, by id.
class CActiveFileHandleFromSet : public CActiveFileHandleFromStack {
 public:
  ~CActiveFileHandleFromSet() override;
  // Whether the id was in the set.
  bool AssignInSet(CZemoFileHandleSet* pSet, uint64_t nId);

  CZemoFileHandleSet* m_pSet = nullptr;
  uint64_t m_nId = 0;
};
