// qz-back-worker.cpp: the back worker's copy, callbacks and figures, and
// the table of workers.
#include "fileserver/qz-back-worker.h"

#include "portable/sys/tav-time.h"

namespace {

using CStr = TAV::CStringT<char>;

}  // namespace

QzBackWorkerMap g_BackWorkers(17);
QzAutoCriticalSection g_BackWorkers_lock("BackWorkersLock");

CRefCountingPtr<QzBackWorker> QzBackWorker::Create() {
  QzBackWorker* p = new QzBackWorker();
  CRefCountingPtr<QzBackWorker> sp(p);  // count 2
  p->Release();                         // the creator's reference is the pointer's
  return sp;
}

QzBackWorker::QzBackWorker() {
  m_evEnded.CreateEvent("QzBackWorker", true, true);
}

QzBackWorker::~QzBackWorker() {
  m_LogFile.CloseLog(false);
  delete m_pSrcFs;
  delete m_pDstFs;
  m_FileOp.m_pSrcFs = nullptr;
  m_FileOp.m_pDstFs = nullptr;
}

int32_t QzBackWorker::AddRef() { return m_nRefs.fetch_add(1, std::memory_order_relaxed) + 1; }

int32_t QzBackWorker::Release() {
  const int32_t n = m_nRefs.fetch_sub(1, std::memory_order_acq_rel) - 1;
  if (n == 0) delete this;
  return n;
}

bool QzBackWorker::Prepare(const CStr& sKey, const QzFolderCoords& src, const QzFolderCoords& dst,
                           QzFileSys* pSrcFs, QzFileSys* pDstFs) {
  QzCritSecLock hold(m_csTexts, "QzBackWorker::Prepare");
  if (IsRunning()) return false;
  m_sKey = sKey;
  m_SrcCoords = src;
  m_DstCoords = dst;
  if (m_pSrcFs != pSrcFs) delete m_pSrcFs;
  if (m_pDstFs != pDstFs) delete m_pDstFs;
  m_pSrcFs = pSrcFs;
  m_pDstFs = pDstFs;
  return true;
}

bool QzBackWorker::Start(TavTermErr& err, CStr& sErr) {
  {
    QzCritSecLock hold(m_csTexts, "QzBackWorker::Start");
    // A thread that has ended its copy may still be on its way out.
    if (IsRunning() || m_bThreadAlive.load(std::memory_order_acquire)) {
      err = TavTErr_Failure;
      sErr = "QzBackWorker: a copy runs already: " + m_sKey;
      return false;
    }
    m_bRunning.store(true, std::memory_order_release);
    m_bEnded.store(false, std::memory_order_release);
    m_bThreadAlive.store(true, std::memory_order_release);
    m_evEnded.ResetEvent(err, sErr);
  }
  AddRef();  // the thread's
  m_bSelfClose = true;
  // `ThreadProc` runs the copy; the thread's reference is released after
  // the object's last touch there.
  if (CreateThread(&QzBackWorker::WorkerProc, this, m_priority, sErr)) return true;
  err = TavTErr_Failure;
  {
    QzCritSecLock hold(m_csTexts, "QzBackWorker::Start-Failed");
    m_bRunning.store(false, std::memory_order_release);
    m_bThreadAlive.store(false, std::memory_order_release);
    TavTermErr e;
    CStr s;
    m_evEnded.SetEvent(e, s);
  }
  Release();
  return false;
}

unsigned QzBackWorker::WorkerProc(void* pArg) {
  auto* pThis = static_cast<QzBackWorker*>(pArg);
  const unsigned nExit = TavThread::ThreadProc(static_cast<TavThread*>(pThis));
  pThis->m_bThreadAlive.store(false, std::memory_order_release);
  pThis->Release();
  return nExit;
}

bool QzBackWorker::WaitForEnd() {
  TavTermErr err;
  CStr sErr;
  return m_evEnded.WaitForEvent(TavEvent::kInfinite, err, sErr);
}

void QzBackWorker::RequestStop(const CStr& sReason) {
  cbSetStop(true, sReason);
  QzCritSecLock hold(m_csTexts, "QzBackWorker::RequestStop");
  m_FileOp.ForceStop(true, sReason);
}

void QzBackWorker::Publish(std::atomic<int64_t>& bytes, std::atomic<int64_t>& items,
                           int64_t nBytes, int64_t nCount) {
  bytes.store(nBytes, std::memory_order_relaxed);
  items.store(nCount, std::memory_order_relaxed);
}

bool QzBackWorker::ThreadFuncBase(TavTermErr& err, CStr& sErr) {
  QzFileSys *pSrc, *pDst;
  {
    QzCritSecLock hold(m_csTexts, "QzBackWorker::ThreadFuncBase-Start");
    pSrc = m_pSrcFs;
    pDst = m_pDstFs;
    m_LogFile.WriteDateLogFmtA("QzFsCopyFolder: START: %s -> %s\n",
                               m_SrcCoords.conn.m_sUrlA.GetRawString(),
                               m_DstCoords.conn.m_sUrlA.GetRawString());
  }
  m_tStart.store(CTime::GetCurrentTime().GetTime(), std::memory_order_relaxed);
  m_TotalBytes.store(0, std::memory_order_relaxed);
  m_TotalItems.store(0, std::memory_order_relaxed);
  m_CurrBytes.store(0, std::memory_order_relaxed);
  m_CurrItems.store(0, std::memory_order_relaxed);

  bool bOk = false;
  TavTermErr e;
  CStr s;
  if (pSrc == nullptr || pDst == nullptr) {
    e = TavTErr_Failure;
    s = "QzBackWorker: no source or destination file system";
  } else {
    // Measure the source; a failure is logged and the copy goes on.
    int64_t nBytes = 0, nCount = 0;
    m_FileOp.m_fnFolderItem = [this](int64_t b, int64_t n) {
      Publish(m_TotalBytes, m_TotalItems, b, n);
    };
    if (!m_FileOp.MeasureFolder(pSrc, CStr(), nBytes, nCount, e, s))
      m_LogFile.WriteDateLogFmtA("QzFsMeasureFolder: ERR: %s\n", s.GetRawString());
    Publish(m_TotalBytes, m_TotalItems, nBytes, nCount);
    {
      QzCritSecLock hold(m_csTexts, "QzBackWorker::ThreadFuncBase-Measured");
      m_err = e;
      m_sErr = s;
    }
    m_LogFile.WriteDateLogFmtA("m_TotalBytes=%lld m_TotalItems=%lld\n",
                               static_cast<long long>(nBytes), static_cast<long long>(nCount));

    // Copy, with the file systems lent to the engine so that a stop
    // reaches them.
    {
      QzCritSecLock hold(m_csTexts, "QzBackWorker::ThreadFuncBase-Lend");
      m_FileOp.m_pSrcFs = pSrc;
      m_FileOp.m_pDstFs = pDst;
    }
    int64_t nCurrBytes = 0, nCurrItems = 0;
    m_FileOp.m_fnFolderItem = [this](int64_t b, int64_t n) {
      Publish(m_CurrBytes, m_CurrItems, b, n);
    };
    e = TavTermErr();
    s.Empty();
    bOk = m_FileOp.CopyFolderGeneric(pSrc, CStr(), pDst, CStr(), nCurrBytes, nCurrItems, e, s);
    m_FileOp.m_fnFolderItem = nullptr;
    Publish(m_CurrBytes, m_CurrItems, nCurrBytes, nCurrItems);
    if (bOk) {
      m_LogFile.WriteDateLogFmtA("QzFsCopyFolder: FINISHED OK\n");
    } else {
      m_LogFile.WriteDateLogFmtA("QzFsCopyFolder: ERR: %s\n", s.GetRawString());
    }
    m_LogFile.WriteDateLogFmtA("m_CurrBytes=%lld m_CurrItems=%lld\n",
                               static_cast<long long>(nCurrBytes),
                               static_cast<long long>(nCurrItems));
  }
  m_LogFile.CloseLog(true);

  // Release both file systems: a progress request then sees the end.
  {
    QzCritSecLock hold(m_csTexts, "QzBackWorker::ThreadFuncBase-End");
    m_FileOp.m_pSrcFs = nullptr;
    m_FileOp.m_pDstFs = nullptr;
    delete m_pSrcFs;
    delete m_pDstFs;
    m_pSrcFs = m_pDstFs = nullptr;
    m_err = e;
    m_sErr = s;
    m_bResult.store(bOk, std::memory_order_release);
    m_bEnded.store(true, std::memory_order_release);
    m_bRunning.store(false, std::memory_order_release);
    m_evEnded.SetEvent(err, sErr);
  }
  return true;
}

void QzBackWorker::cbLog(eLogLevel nLevel, const CStr& sText, void*) {
  if (g_nLogLevel >= nLevel) m_LogFile.WriteDateLogFmtA("%s\n", sText.GetRawString());
}

bool QzBackWorker::cbShouldLog(eLogLevel nLevel) { return g_nLogLevel >= nLevel; }

bool QzBackWorker::HasNoFileSystems() {
  QzCritSecLock hold(m_csTexts, "QzBackWorker::HasNoFileSystems");
  return m_pSrcFs == nullptr && m_pDstFs == nullptr;
}

int64_t QzBackWorker::ItemBytesInFlight() {
  int64_t n = 0;
  m_FileOp.CollectProgress(n);
  return n;
}

CStr QzBackWorker::GetKey() {
  QzCritSecLock hold(m_csTexts, "QzBackWorker::GetKey");
  return m_sKey;
}

CStr QzBackWorker::GetStatusLine() {
  QzCritSecLock hold(m_csTexts, "QzBackWorker::GetStatusLine");
  return m_sStatusLine;
}

void QzBackWorker::SetStatusLine(const CStr& sLine) {
  QzCritSecLock hold(m_csTexts, "QzBackWorker::SetStatusLine");
  m_sStatusLine = sLine;
}

CStr QzBackWorker::GetErrorText() {
  QzCritSecLock hold(m_csTexts, "QzBackWorker::GetErrorText");
  return m_sErr;
}

TavTermErr QzBackWorker::GetError() {
  QzCritSecLock hold(m_csTexts, "QzBackWorker::GetError");
  return m_err;
}

CStr QzBackWorker::GetSrcUrl() {
  QzCritSecLock hold(m_csTexts, "QzBackWorker::GetSrcUrl");
  return m_SrcCoords.conn.m_sUrlA;
}

CStr QzBackWorker::GetDstUrl() {
  QzCritSecLock hold(m_csTexts, "QzBackWorker::GetDstUrl");
  return m_DstCoords.conn.m_sUrlA;
}

// --- The table -------------------------------------------------------------------

CRefCountingPtr<QzBackWorker> QzFindOrAddBackWorker(const CStr& sKey, const char* pszTag) {
  QzCritSecLock hold(g_BackWorkers_lock, pszTag);
  CRefCountingPtr<QzBackWorker>& sp = g_BackWorkers[sKey];
  if (!sp) sp = QzBackWorker::Create();
  return sp;
}

CRefCountingPtr<QzBackWorker> QzFindBackWorker(const CStr& sKey, const char* pszTag) {
  QzCritSecLock hold(g_BackWorkers_lock, pszTag);
  CRefCountingPtr<QzBackWorker> sp;
  g_BackWorkers.Lookup(sKey, sp);
  return sp;
}

bool QzRemoveBackWorker(const CStr& sKey, const char* pszTag) {
  CRefCountingPtr<QzBackWorker> sp;  // released after the lock
  QzCritSecLock hold(g_BackWorkers_lock, pszTag);
  if (!g_BackWorkers.Lookup(sKey, sp)) return false;
  return g_BackWorkers.RemoveKey(sKey);
}

std::vector<CRefCountingPtr<QzBackWorker>> QzListBackWorkers(bool bRunningOnly, const char* pszTag) {
  std::vector<CRefCountingPtr<QzBackWorker>> list;
  QzCritSecLock hold(g_BackWorkers_lock, pszTag);
  for (__POSITION* pos = g_BackWorkers.GetStartPosition(); pos != nullptr;) {
    CStr sKey;
    CRefCountingPtr<QzBackWorker> sp;
    g_BackWorkers.GetNextAssoc(pos, sKey, sp);
    if (sp && (!bRunningOnly || sp->IsRunning())) list.push_back(sp);
  }
  return list;
}

void QzStopAllBackWorkers(const CStr& sReason) {
  std::vector<CRefCountingPtr<QzBackWorker>> list = QzListBackWorkers(false, "QzStopAllBackWorkers");
  {
    QzCritSecLock hold(g_BackWorkers_lock, "QzStopAllBackWorkers");
    g_BackWorkers.RemoveAll();
  }
  for (auto& sp : list) {
    if (sp->IsRunning()) sp->RequestStop(sReason);
  }
  for (auto& sp : list) sp->WaitForEnd();
}
