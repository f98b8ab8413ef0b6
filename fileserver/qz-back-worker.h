// qz-back-worker.h: the back workers of a storage server, one thread per
// background folder copy (`QzBackWorker`), and their table `g_BackWorkers`.
//
// A worker copies the whole tree of its source file system into its
// destination file system on a thread of its own: it measures the source
// (the totals), copies it item by item (the current figures), records the
// outcome, releases both file systems and clears its running flag. It is
// also the log and stop callbacks of the copy; its log lines go to its own
// log file. The storage operations prepare it (coordinates, connected file
// systems, log file), start it, and read its figures for progress requests
// while it runs and after it has ended.
//
// Lifetime: workers are counted (`AddRef`/`Release`, `CRefCountingPtr`).
// The table holds one reference per key; a request that uses a worker
// after the table's lock is released holds its own, and a started thread
// holds one until it has last touched the worker, so that removing a key
// (a deletion, a failed start, the table emptied at exit) never frees a
// worker that a request or its thread still uses, and the table may grow
// or shrink while workers run.
//
// Threads: the worker's thread writes the figures (atomics) and the texts
// (under the worker's lock `m_csTexts`, "QzBackWorker"); any thread reads
// them through the accessors. The current item's path is the file
// operation's, under that operation's lock. The table is changed and
// walked only under `g_BackWorkers_lock` ("BackWorkersLock"), which nests
// no other lock while held here; the worker's lock nests nothing but the
// file operation's and its file systems' stop state.
//
// Reporting: the copy engine's own lines (each folder made, file and link
// copied, every retry) go to the object given with `ReportTo`, the
// server's progress object, so they reach the server's log with the
// storage operations' lines; the worker's own log file gets the copy's
// start, totals and end. The engine's stop state stays the worker's: the
// server's stop or restart does not break a copy, and stopping a copy
// never stops the server.
//
// Stopping: a copy is not stopped through its worker by the storage
// operations. `RequestStop` (used when the table is emptied at exit, so
// that no copy outlives the program) asks the copy and both file systems
// to stop hard; the copy then ends at its next checkpoint with the stop's
// reason as its error.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "filesys/qz-file-sys.h"
#include "filesys/qz-folder-coords.h"
#include "filesys/qz-fs-file-op.h"
#include "portable/core/tav-copy-callbacks.h"
#include "portable/core/tav-map.h"
#include "portable/core/tav-ref-ptr.h"
#include "portable/core/tav-string.h"
#include "portable/sys/tav-event.h"
#include "portable/sys/tav-lock.h"
#include "portable/sys/tav-log.h"
#include "portable/sys/tav-thread.h"

class QzBackWorker : public ICopyCallbacks, public TavThread {
 public:
  using CStr = TAV::CStringT<char>;

  // The empty worker: numbers 0, texts empty, no file systems, not
  // running; one reference, the creator's (`CRefCountingPtr` adds its own,
  // so create through `Create`).
  static CRefCountingPtr<QzBackWorker> Create();
  int32_t AddRef();
  // At zero the worker is deleted. REQUIRES for the last release: the
  // thread is not running (it holds a reference while it is).
  int32_t Release();

  // Takes the two connected file systems (owned from now on; either may
  // be null) and the coordinates, with the key. False, taking nothing,
  // while the worker runs.
  bool Prepare(const CStr& sKey, const QzFolderCoords& src, const QzFolderCoords& dst,
               QzFileSys* pSrcFs, QzFileSys* pDstFs);
  // Sends the copy engine's log lines to `pProgress` (null: dropped); set
  // it before `Start`. REQUIRES: `pProgress` outlives the copies started
  // after this call.
  void ReportTo(ICopyCallbacks* pProgress) { m_engineCallbacks.m_pTo.store(pProgress); }
  // Starts the copy on the worker's thread, which holds a reference until
  // it ends. False with the thread's error (and the file systems left as
  // they were) when it cannot start or already runs.
  bool Start(TavTermErr& err, CStr& sErr);
  // Blocks until the copy started last has ended (figures, result and
  // error final, file systems released). True at once when none runs. Any
  // number of threads may wait.
  bool WaitForEnd();
  // Asks a running copy to stop hard with `sReason`. Any thread.
  void RequestStop(const CStr& sReason);

  // The thread body: the copy (always true).
  bool ThreadFuncBase(TavTermErr& err, CStr& sErr) override;
  // At `g_nLogLevel` >= nLevel, the text and a line break as a dated line
  // of the worker's log file.
  void cbLog(eLogLevel nLevel, const CStr& sText, void* pContext) override;
  bool cbShouldLog(eLogLevel nLevel) override;

  // --- Figures and texts, for any thread -------------------------------------

  bool IsRunning() const { return m_bRunning.load(std::memory_order_acquire); }
  // True when neither file system is held: idle or ended.
  bool HasNoFileSystems();
  // True once a started copy has ended (file systems released, result set).
  bool HasEnded() const { return m_bEnded.load(std::memory_order_acquire); }
  bool GetResult() const { return m_bResult.load(std::memory_order_acquire); }
  int64_t GetStartTime() const { return m_tStart.load(std::memory_order_relaxed); }
  int64_t TotalBytes() const { return m_TotalBytes.load(std::memory_order_relaxed); }
  int64_t TotalItems() const { return m_TotalItems.load(std::memory_order_relaxed); }
  int64_t CurrBytes() const { return m_CurrBytes.load(std::memory_order_relaxed); }
  int64_t CurrItems() const { return m_CurrItems.load(std::memory_order_relaxed); }
  // The bytes of the item in flight (the file operation's progress).
  int64_t ItemBytesInFlight();
  CStr GetKey();
  CStr GetCurItem() { return m_FileOp.GetCurItem(); }
  CStr GetStatusLine();
  void SetStatusLine(const CStr& sLine);
  // The copy's error text (the measurement's until the copy ends).
  CStr GetErrorText();
  TavTermErr GetError();
  CStr GetSrcUrl();
  CStr GetDstUrl();

  // The worker's own log, named and placed by its starter before `Start`.
  CLogFile m_LogFile;

 private:
  QzBackWorker();
  ~QzBackWorker() override;
  static unsigned WorkerProc(void* pArg);
  void Publish(std::atomic<int64_t>& bytes, std::atomic<int64_t>& items, int64_t nBytes,
               int64_t nCount);

  // The copy engine's callbacks: log lines forwarded (see the file
  // comment), stop state of their own.
  class CEngineCallbacks : public ICopyCallbacks {
   public:
    void cbLog(eLogLevel nLevel, const CStr& sText, void* pContext) override {
      if (ICopyCallbacks* p = m_pTo.load()) p->cbLog(nLevel, sText, pContext);
    }
    bool cbShouldLog(eLogLevel nLevel) override {
      ICopyCallbacks* p = m_pTo.load();
      return p != nullptr && p->cbShouldLog(nLevel);
    }
    std::atomic<ICopyCallbacks*> m_pTo{nullptr};
  };

  std::atomic<int32_t> m_nRefs{1};
  CEngineCallbacks m_engineCallbacks;               // outlives the engine below
  QzFsFileOp m_FileOp{&m_engineCallbacks};          // the copy engine
  QzAutoCriticalSection m_csTexts{"QzBackWorker"};  // guards the fields below it
  CStr m_sKey;
  QzFolderCoords m_SrcCoords;
  QzFolderCoords m_DstCoords;
  QzFileSys* m_pSrcFs = nullptr;  // owned
  QzFileSys* m_pDstFs = nullptr;  // owned
  CStr m_sStatusLine;
  TavTermErr m_err;
  CStr m_sErr;
  TavEvent m_evEnded;  // manual reset: set while no copy runs
  // The figures, written by the thread.
  std::atomic<int64_t> m_TotalBytes{0}, m_TotalItems{0};
  std::atomic<int64_t> m_CurrBytes{0}, m_nReserved{0}, m_CurrItems{0};
  std::atomic<int64_t> m_tStart{0};
  std::atomic<bool> m_bResult{false}, m_bRunning{false}, m_bEnded{false};
  // From `Start` until the thread has last touched the object.
  std::atomic<bool> m_bThreadAlive{false};
};

// --- The table ---------------------------------------------------------------

using QzBackWorkerMap = TAV::CTavMap<TAV::CStringT<char>, CRefCountingPtr<QzBackWorker>>;
// Keyed by the destination folder path; 17 bins at start.
extern QzBackWorkerMap g_BackWorkers;
extern QzAutoCriticalSection g_BackWorkers_lock;  // "BackWorkersLock"

// The worker of `sKey`, inserted empty when missing; `pszTag` tags the
// table's lock.
CRefCountingPtr<QzBackWorker> QzFindOrAddBackWorker(const TAV::CStringT<char>& sKey,
                                                    const char* pszTag);
// The worker of `sKey`, or null.
CRefCountingPtr<QzBackWorker> QzFindBackWorker(const TAV::CStringT<char>& sKey, const char* pszTag);
// Forgets `sKey`; a worker still in use lives on with its users. True when
// the key was there.
bool QzRemoveBackWorker(const TAV::CStringT<char>& sKey, const char* pszTag);
// The table's workers (running only, when `bRunningOnly`) in the table's
// order, each with a reference of its own.
std::vector<CRefCountingPtr<QzBackWorker>> QzListBackWorkers(bool bRunningOnly,
                                                             const char* pszTag);
// Empties the table, stops every running worker with `sReason` and waits
// for the copies that this call's references may wait for (those not
// waited for by another owner). At program exit.
void QzStopAllBackWorkers(const TAV::CStringT<char>& sReason);
