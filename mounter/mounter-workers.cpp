// mounter-workers.cpp: the worker threads of the sixteen queues and the timer
// thread (see mounter-dispatch.cpp for the rules they keep).
#include <cerrno>
#include <chrono>

#include "mounter/mounter-fs.h"
#include "mounter/mounter-internal.h"

using CStr = TAV::CStringT<char>;

void CMounterFileSystem::startThreads() {
  if (m_bThreadsStarted) return;
  m_bThreadsStarted = true;
  m_bStopThreads = false;
  TavTermErr err;
  CStr sErr;
  for (int i = 0; i < PROCESS_THREAD_NUMBER; ++i) {
    m_events[i].CreateEvent(CStr(), false, false);
    QzCritSecLock lock(m_section, "startThreads");
    startThread(i);
  }
  TAV_ASSERT_EX(!m_threadTimerStarted, 0, "!m_threadTimerStarted", 0);
  m_threadTimerStarted = true;
  m_threadTimer->StartThread(err, sErr);
}

// Called with `m_section` held.
void CMounterFileSystem::startThread(int nIndex) {
  CProcess* p = m_threads[nIndex];
  if (m_bWorkerAlive[nIndex] || m_bStopThreads) return;
  TavTermErr err;
  CStr sErr;
  if (p->IsValid()) p->WaitAndRelease();  // it has decided to end and takes no lock
  p->m_bAskedToStop = false;
  m_bWorkerAlive[nIndex] = p->StartThread(err, sErr);
}

void CMounterFileSystem::stopThreads() {
  if (!m_bThreadsStarted) return;
  m_bThreadsStarted = false;
  m_bStopThreads = true;
  TavTermErr err;
  CStr sErr;
  for (int i = 0; i < PROCESS_THREAD_NUMBER; ++i) {
    m_threads[i]->m_bAskedToStop = true;
    bool res = m_events[i].SetEvent(err, sErr);
    TAV_ASSERT_EX(res, 0, "res", 0);
    m_threads[i]->WaitAndRelease();
    m_events[i].Close();
    QzCritSecLock lock(m_section, "stopThreads");
    m_bWorkerAlive[i] = false;
  }
  if (m_threadTimerStarted) {
    m_threadTimer->m_wake.SetEvent(err, sErr);
    m_threadTimer->WaitAndRelease();
    m_threadTimerStarted = false;
  }
  answerQueuedWithError();
}

// Requests no worker reached before the stop are answered EIO (the kernel
// would otherwise wait for them) and freed.
void CMounterFileSystem::answerQueuedWithError() {
  QzCritSecLock lock(m_section, "answerQueuedWithError");
  for (int i = 0; i < PROCESS_THREAD_NUMBER; ++i) {
    while (!m_requests[i].IsEmpty()) {
      CRequest* p = m_requests[i].RemoveHead();
      TavTermErr err;
      CStr sErr;
      if (ticketProcessed(p->m_request) != 1 && !m_channel.sendErr(p->m_request, EIO, err, sErr)) {
        setTicketProcessed(p->m_request, 1);  // the device is gone: nobody waits any more
      }
      delete p;
    }
  }
}

void CMounterFileSystem::process(int nIndex) {
  for (;;) {
    {
      QzCritSecLock lock(m_section, "process");
      m_threadIds[nIndex] = TavGetCurrThreadId();
      if (m_bStopThreads || m_threads[nIndex]->m_bAskedToStop) {
        m_bWorkerAlive[nIndex] = false;
        return;
      }
    }
    if (!process_request(nIndex)) return;
  }
}

bool CMounterFileSystem::process_request(int nIndex) {
  workerTurn();
  QzCritSecLock lock(m_section, "process_request");
  if (m_threads[nIndex]->m_bAskedToStop) {
    m_bWorkerAlive[nIndex] = false;
    return false;
  }
  bool bTimedOut = false;
  if (m_requests[nIndex].IsEmpty()) {
    const uint32_t nArrived = m_nArrivals[nIndex].load(std::memory_order_relaxed);
    lock.Unlock(nullptr);
    // A worker whose requests come further apart than its watch (a queue
    // the dispatch reaches only when the lower ones are busy, a reader
    // that thinks between reads) sleeps at once: sixteen workers watching
    // in vain take the processor from the ones that have work.
    const auto tStart = std::chrono::steady_clock::now();
    if (!(m_bWatchPays[nIndex] && awaitArrival(nIndex, nArrived))) {
      TavTermErr err;
      CStr sErr;
      bTimedOut = !m_events[nIndex].WaitForEvent(5000, err, sErr);
      m_bWatchPays[nIndex] = !bTimedOut && std::chrono::steady_clock::now() - tStart <
                                               std::chrono::microseconds(kWorkerWatchPaysMicros);
    } else {
      m_bWatchPays[nIndex] = true;
    }
    lock.Lock("process_request");
    if (m_threads[nIndex]->m_bAskedToStop) {
      m_bWorkerAlive[nIndex] = false;
      return false;
    }
  }
  if (m_requests[nIndex].IsEmpty()) {
    int nOpen = numberOfOpenedFiles(TavGetCurrThreadId());
    lock.Unlock(nullptr);
    if (!bTimedOut) return true;
    threadNoActivity();
    if (nOpen != 0) return true;
    destroyThread();
    // Idle with no open file: the thread ends, unless work came meanwhile.
    // The decision is taken under the section, so a request queued after
    // it finds the worker ended and starts a new one.
    lock.Lock("process_request");
    if (!m_requests[nIndex].IsEmpty()) return true;
    m_bWorkerAlive[nIndex] = false;
    return false;
  }
  CRequest* pReq = m_requests[nIndex].GetHead();
  lock.Unlock(nullptr);
  TavTermErr err;
  CStr sErr;
  s_nRequestSeq = pReq->m_nSeq;
  if (pReq->m_bInterrupted) {
    if (!m_channel.sendErr(pReq->m_request, EINTR, err, sErr))
      formatAndReportCriticalError(err, sErr);
  } else if (!(this->*pReq->m_handler)(pReq->m_request, pReq->m_body, nIndex) &&
             ticketProcessed(pReq->m_request) != 1) {
    // Not done on its own worker, or its reply failed: this request alone
    // is answered EIO; the rest of the queue goes on.
    if (!m_channel.sendErr(pReq->m_request, EIO, err, sErr))
      formatAndReportCriticalError(err, sErr);
  }
  s_nRequestSeq = 0;
  if (ticketProcessed(pReq->m_request) != 1) setTicketProcessed(pReq->m_request, 1);
  lock.Lock("process_request");
  m_requests[nIndex].RemoveHeadNoReturn();
  lock.Unlock(nullptr);
  delete pReq;
  return true;
}

// A request often follows its predecessor within a few tens of
// microseconds (a reader that waits for each reply). Looking at the
// queue's arrival count for that long spares the sleep and the wake-up of
// the worker; then the worker sleeps on its event as before. True when a
// request came meanwhile.
bool CMounterFileSystem::awaitArrival(int nIndex, uint32_t nArrived) {
  const auto tEnd = std::chrono::steady_clock::now() + std::chrono::microseconds(kWorkerSpinMicros);
  m_bWatching[nIndex].store(true, std::memory_order_relaxed);
  struct SWatchEnd {
    std::atomic<bool>& flag;
    ~SWatchEnd() { flag.store(false, std::memory_order_relaxed); }
  } end{m_bWatching[nIndex]};
  // The clock is read once every few pauses, not on every turn.
  for (unsigned nTurn = 1; m_nArrivals[nIndex].load(std::memory_order_acquire) == nArrived;
       ++nTurn) {
    if (nTurn % kWorkerPausesPerClockRead == 0 &&
        (m_threads[nIndex]->m_bAskedToStop || std::chrono::steady_clock::now() >= tEnd))
      return false;
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();  // kinder to the other thread of the core
#endif
  }
  return true;
}

void CMounterFileSystem::timerLoop() {
  TavTermErr err;
  CStr sErr;
  while (!m_bStopThreads) {
    if (!timer(false)) {
      softUnmount(true, "command timeout");
      return;
    }
    m_threadTimer->m_wake.WaitForEvent(1000, err, sErr);
  }
  timer(true);
}

// An event set on a queue that is not empty, or after the event was
// closed by the stop, only costs its worker one more look at its queue.
void CMounterFileSystem::wakeWorkers() {
  TavTermErr err;
  CStr sErr;
  for (int i = 0; i < PROCESS_THREAD_NUMBER; ++i) m_events[i].SetEvent(err, sErr);
}

int CMounterFileSystem::threadIndex() {
  QzCritSecLock lock(m_section, "threadIndex");
  TavThreadId id = TavGetCurrThreadId();
  for (int i = 0; i < PROCESS_THREAD_NUMBER; ++i) {
    TavThreadId t;
    if (m_threadIds.Lookup(i, t) && t == id) return i;
  }
  TAV_ASSERT_EX(false, 0, "FALSE", 0);
  return -1;
}
