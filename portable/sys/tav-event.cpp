// tav-event.cpp: the condition-variable event and the wait for several of
// them.
//
// Closing. `Close` never destroys the condition variable under a waiter:
// it marks the event as aborting, wakes every waiter and waits on the same
// condition variable until the last one has left (the last leaver wakes
// it). Waiters leave as soon as they see the mark, so the drain is short,
// and a thread that starts a wait meanwhile leaves at once.
//
// Waiting for several events. All events are watched at once under one
// deadline through a process-wide hub: a generation counter with its own
// mutex and condition variable. A multiple wait notes the generation,
// looks at every event in array order and, when none is set, sleeps until
// the generation moves or the deadline passes. `SetEvent` and `Close` move
// the generation, but only while some multiple wait is running, so single
// waits pay one atomic read for it. Lock order: an event's mutex, then the
// hub's; a multiple wait never holds the hub while it takes an event. No
// wake-up is lost: `SetEvent` reads the count of multiple waits under the
// event's mutex, and a multiple wait is counted before it first looks at
// the event under that mutex. The cost of the shared hub is a rescan by
// every multiple wait on every change of a watched or unwatched event,
// acceptable for the rare multiple waits of the system.
#include "portable/sys/tav-event.h"

#include <errno.h>
#include <sys/time.h>

#include <atomic>

#include "portable/core/tav-string-util.h"

namespace {

using CStr = TAV::CStringT<char>;

constexpr int kMaxMultiWaitEvents = 64;

// The monotonic time `nMilliSec` from now.
struct timespec DeadlineAfter(uint64_t nMilliSec) {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  ts.tv_sec += static_cast<time_t>(nMilliSec / 1000);
  ts.tv_nsec += static_cast<long>(nMilliSec % 1000) * 1000000L;
  if (ts.tv_nsec >= 1000000000L) {
    ts.tv_sec += 1;
    ts.tv_nsec -= 1000000000L;
  }
  return ts;
}

// A condition variable whose timed waits run on the monotonic clock.
int InitMonotonicCond(pthread_cond_t* pCond) {
  pthread_condattr_t attr;
  int res = pthread_condattr_init(&attr);
  if (res != 0) return res;
  res = pthread_condattr_setclock(&attr, CLOCK_MONOTONIC);
  if (res == 0) res = pthread_cond_init(pCond, &attr);
  pthread_condattr_destroy(&attr);
  return res;
}

// Multiple waits now running; read by SetEvent and Close under the event's
// mutex.
std::atomic<int> g_nMultiWaits{0};

class CMultiWaitHub {
 public:
  CMultiWaitHub() {
    pthread_mutex_init(&m_mutex, nullptr);
    InitMonotonicCond(&m_cond);
  }
  uint64_t Generation() {
    pthread_mutex_lock(&m_mutex);
    const uint64_t nGen = m_nGen;
    pthread_mutex_unlock(&m_mutex);
    return nGen;
  }
  void Bump() {
    pthread_mutex_lock(&m_mutex);
    ++m_nGen;
    pthread_cond_broadcast(&m_cond);
    pthread_mutex_unlock(&m_mutex);
  }
  // Sleeps while the generation is `nGen`, until the deadline when there is
  // one; true when it moved.
  bool WaitForChange(uint64_t nGen, const struct timespec* pDeadline) {
    pthread_mutex_lock(&m_mutex);
    while (m_nGen == nGen) {
      int rc = pDeadline ? pthread_cond_timedwait(&m_cond, &m_mutex, pDeadline)
                         : pthread_cond_wait(&m_cond, &m_mutex);
      if (rc != 0) break;
    }
    const bool bMoved = m_nGen != nGen;
    pthread_mutex_unlock(&m_mutex);
    return bMoved;
  }

 private:
  pthread_mutex_t m_mutex;
  pthread_cond_t m_cond;
  uint64_t m_nGen = 0;
};

// Made on first use and never destroyed, so that events closed during
// static destruction still reach it.
CMultiWaitHub& Hub() {
  static CMultiWaitHub* s_pHub = new CMultiWaitHub;
  return *s_pHub;
}

void NotifyMultiWaits() {
  if (g_nMultiWaits.load() > 0) Hub().Bump();
}

}  // namespace

// ---------------------------------------------------------------------------
// TavEvent

TavEvent::~TavEvent() { Close(); }

bool TavEvent::LockOrFail(QzEventMutexAutoLock& lock, TavTermErr& err, CStr& sErr) {
  if (lock.IsLocked()) return true;
  // Only after the mutex's fatal assertion, when a hook lets the program go
  // on: the event's fields are not ours to touch.
  err = TavTErr_Failure;
  sErr = "cannot lock event mutex";
  return false;
}

bool TavEvent::CreateEvent(const CStr& sName, bool bManualReset, bool bInitialState) {
  QzEventMutexAutoLock lock(&m_mutex);
  if (!lock.IsLocked()) return false;
  m_name = sName;
  if (m_bOpen) return false;
  int res = InitMonotonicCond(&m_cond);
  if (res != 0) {
    TAV_ASSERT(!res);
    return false;
  }
  m_bSignalled = bInitialState;
  m_bAutoReset = !bManualReset;
  m_bOpen = true;
  m_nWaiters = 0;
  m_bAborting = false;
  return true;
}

bool TavEvent::SetEvent(TavTermErr& err, CStr& sErr) {
  QzEventMutexAutoLock lock(&m_mutex);
  if (!LockOrFail(lock, err, sErr)) return false;
  if (!m_bOpen) {
    err = TavTErr_Failure;
    sErr = "cannot set closed event";
    return false;
  }
  if (m_bSignalled) return true;
  m_bSignalled = true;
  int rc = m_bAutoReset ? pthread_cond_signal(&m_cond) : pthread_cond_broadcast(&m_cond);
  NotifyMultiWaits();
  if (rc != 0) {
    sErr = "SetEvent: " + GetSysErr(static_cast<unsigned>(rc), err);
    return false;
  }
  return true;
}

bool TavEvent::ResetEvent(TavTermErr& err, CStr& sErr) {
  QzEventMutexAutoLock lock(&m_mutex);
  if (!LockOrFail(lock, err, sErr)) return false;
  if (!m_bOpen) {
    TAV_ASSERT_EX(false, 0, "FALSE", 1);
    err = TavTErr_Failure;
    sErr = "cannot reset closed event";
    return false;
  }
  m_bSignalled = false;
  return true;
}

bool TavEvent::WaitForEvent(uint32_t nMilliSec, TavTermErr& err, CStr& sErr) {
  if (!IsOpen()) {
    err = TavTErr_Closing;
    sErr = "cannot wait for closed event";
    return false;
  }
  struct timespec tsDeadline;
  if (nMilliSec != kInfinite) tsDeadline = DeadlineAfter(nMilliSec);
  QzEventMutexAutoLock lock(&m_mutex);
  if (!LockOrFail(lock, err, sErr)) return false;
  if (!m_bOpen) {
    err = TavTErr_Failure;
    sErr = "cannot wait closed event";
    return false;
  }
  return WaitLocked(nMilliSec != kInfinite ? &tsDeadline : nullptr, err, sErr);
}

bool TavEvent::WaitLocked(const struct timespec* pDeadline, TavTermErr& err, CStr& sErr) {
  ++m_nWaiters;
  while (!m_bSignalled && !m_bAborting) {
    int rc = pDeadline ? pthread_cond_timedwait(&m_cond, m_mutex.GetNative(), pDeadline)
                       : pthread_cond_wait(&m_cond, m_mutex.GetNative());
    if (rc == 0) continue;
    err = rc == ETIMEDOUT && pDeadline ? TavTErr_Timeout : TavTErr_Failure;
    if (err == TavTErr_Timeout)
      sErr = "WaitForEvent: Timeout";
    else
      sErr.Format("WaitForEvent failed: rc=%d", rc);
    break;
  }
  // A time-out that met a SetEvent still takes the event.
  const bool bSet = m_bSignalled;
  if (bSet && m_bAutoReset) m_bSignalled = false;
  LeaveWaitLocked();
  if (m_bAborting) {
    err = TavTErr_Failure;
    sErr = "WaitForEvent aborted";
    return false;
  }
  return bSet;
}

void TavEvent::LeaveWaitLocked() {
  --m_nWaiters;
  // The last one out lets a draining Close go on.
  if (m_bAborting && m_nWaiters == 0) pthread_cond_broadcast(&m_cond);
}

void TavEvent::Close() {
  QzEventMutexAutoLock lock(&m_mutex);
  if (!lock.IsLocked() || !m_bOpen) return;
  if (m_nWaiters > 0) {
    m_bAborting = true;
    int rc = pthread_cond_broadcast(&m_cond);
    NotifyMultiWaits();
    if (rc != 0) {
      TAV_ASSERT_EX(false, 0, "FALSE", 0);
    } else {
      while (m_nWaiters > 0) pthread_cond_wait(&m_cond, m_mutex.GetNative());
    }
  }
  int destroy_result = pthread_cond_destroy(&m_cond);
  TAV_SOFTASSERT(destroy_result == 0);
  m_bOpen = false;
}

bool TavEvent::IsOpen() {
  QzEventMutexAutoLock lock(&m_mutex);
  return lock.IsLocked() && m_bOpen;
}

int TavEvent::GetWaiterCount() {
  QzEventMutexAutoLock lock(&m_mutex);
  return lock.IsLocked() ? m_nWaiters : 0;
}

void TavEvent::GetRealTime(struct timespec* ptsTime) {
  TAV_ASSERT(ptsTime);
  if (ptsTime == nullptr) return;
  struct timeval tv;
  gettimeofday(&tv, nullptr);
  ptsTime->tv_sec = tv.tv_sec;
  ptsTime->tv_nsec = static_cast<long>(tv.tv_usec) * 1000L;
}

bool TavEvent::EnterMultiWait(CStr& sErr) {
  QzEventMutexAutoLock lock(&m_mutex);
  if (!lock.IsLocked()) {
    sErr = "cannot lock event mutex";
    return false;
  }
  if (!m_bOpen) {
    sErr = "cannot wait for closed event";
    return false;
  }
  if (m_bAborting) {
    sErr = "WaitForEvent aborted";
    return false;
  }
  ++m_nWaiters;
  return true;
}

void TavEvent::LeaveMultiWait() {
  QzEventMutexAutoLock lock(&m_mutex);
  if (lock.IsLocked()) LeaveWaitLocked();
}

TavEvent::ETake TavEvent::TakeForMultiWait(TavTermErr& err, CStr& sErr) {
  QzEventMutexAutoLock lock(&m_mutex);
  if (!LockOrFail(lock, err, sErr)) return ETake::kFailed;
  // Registered waiters keep the event open: Close waits for them to leave.
  if (m_bAborting) {
    sErr = "WaitForEvent aborted";
    return ETake::kFailed;
  }
  if (!m_bSignalled) return ETake::kNotSet;
  if (m_bAutoReset) m_bSignalled = false;
  return ETake::kTaken;
}

// ---------------------------------------------------------------------------
// QzWaitForMultipleEvents over TavEvent

// One multiple wait: counted in g_nMultiWaits and registered as a waiter
// of every event for its lifetime.
class CTavEventMultiWait {
 public:
  explicit CTavEventMultiWait(const CTightArray<TavEvent*>& events) : m_events(events) {
    g_nMultiWaits.fetch_add(1);
  }
  ~CTavEventMultiWait() {
    for (int i = 0; i < m_nEntered; i++) m_events[i]->LeaveMultiWait();
    g_nMultiWaits.fetch_sub(1);
  }
  CTavEventMultiWait(const CTavEventMultiWait&) = delete;
  CTavEventMultiWait& operator=(const CTavEventMultiWait&) = delete;

  // Registers with the events in order; false at the first that refuses.
  bool EnterAll(CStr& sErr) {
    for (; m_nEntered < m_events.GetSize(); m_nEntered++)
      if (!m_events[m_nEntered]->EnterMultiWait(sErr)) return false;
    return true;
  }

  // The index of the first event found set (taken), -1 when none is, -2
  // after a failure with `sErr` set.
  int TakeFirstSet(TavTermErr& err, CStr& sErr) {
    for (int i = 0; i < m_events.GetSize(); i++) {
      TavEvent::ETake take = m_events[i]->TakeForMultiWait(err, sErr);
      if (take == TavEvent::ETake::kFailed) return -2;
      if (take == TavEvent::ETake::kTaken) return i;
    }
    return -1;
  }

 private:
  const CTightArray<TavEvent*>& m_events;
  int m_nEntered = 0;  // events registered with, from the front
};

namespace {

bool MultiWaitFailed(int& nIndex, TavTermErr& err, CStr& sErr) {
  nIndex = -1;
  sErr.Insert(0, "multi wait error: ");
  err = TavTErr_Failure;
  return false;
}

}  // namespace

bool QzWaitForMultipleEvents(const CTightArray<TavEvent*>& events, int nSeconds, int& nIndex,
                             TavTermErr& err, CStr& sErr) {
  nIndex = -1;
  const int nCount = events.GetSize();
  if (nCount > kMaxMultiWaitEvents || nCount < 0) {
    err = TavTErr_Failure;
    sErr = "too many handles to wait for";
    return false;
  }
  for (int i = 0; i < nCount; i++) {
    if (events[i] == nullptr) {
      sErr.Format("event #%d is NULL", i);
      return MultiWaitFailed(nIndex, err, sErr);
    }
  }
  if (nCount == 0) return true;
  struct timespec tsDeadline;
  const bool bLimit = nSeconds >= 0;
  if (bLimit) tsDeadline = DeadlineAfter(static_cast<uint64_t>(nSeconds) * 1000);

  CTavEventMultiWait wait(events);
  if (!wait.EnterAll(sErr)) return MultiWaitFailed(nIndex, err, sErr);
  for (;;) {
    // The generation is read before the scan, so a SetEvent after the scan
    // has looked at its event moves it and the sleep below ends at once.
    const uint64_t nGen = Hub().Generation();
    const int nFound = wait.TakeFirstSet(err, sErr);
    if (nFound == -2) return MultiWaitFailed(nIndex, err, sErr);
    if (nFound >= 0) {
      nIndex = nFound;
      return true;
    }
    if (!Hub().WaitForChange(nGen, bLimit ? &tsDeadline : nullptr)) {
      err = TavTErr_Timeout;
      sErr = "WaitForEvent: Timeout";
      return true;
    }
  }
}
