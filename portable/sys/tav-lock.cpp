// tav-lock.cpp: named critical sections, scoped locks, the event mutex and
// the busy lock.
//
// The holder fields of a section (count, tag, thread, time of the latest
// lock) are written only by the thread that holds the mutex, right after
// obtaining it or right before releasing it; they are atomics only so that
// `IsLocked` and the accessors may read them from other threads. Plain
// relaxed loads and stores keep a lock and unlock close to the cost of the
// bare mutex.
//
// Long waits and holds are measured in whole seconds of the coarse
// monotonic clock (`TavGetCoarseSeconds`, one memory load rather than a
// clock call), so a change of the wall clock fakes no long lock and tests
// move a replaceable clock instead of waiting 20 seconds. Only named
// sections are timed (an unnamed one could never report). A lock that gets
// in at once reads the clock once, when in: it waited no time, so a clock
// stepped meanwhile cannot fake a long wait. A lock that has to wait reads
// it before waiting and once in. An unlock reads it after releasing the
// mutex and logs a long hold from the holder fields as they stood.
#include "portable/sys/tav-lock.h"

#include <errno.h>

#include "portable/core/tav-base.h"
#include "portable/sys/tav-log.h"

namespace {

// Waits and holds of this many seconds or more are logged.
constexpr int64_t kLongLockSeconds = 20;

void ReportFatal(const char* pszFile, int nLine, const char* pszExpr) {
  TavAssertFailedLine(pszFile, nLine, 0, pszExpr, 1);
}

}  // namespace

// ---------------------------------------------------------------------------
// QzAutoCriticalSection

QzAutoCriticalSection::QzAutoCriticalSection(const char* pszName) : m_stag(pszName) {
  int ret = pthread_mutexattr_init(&m_attrs);
  TAV_ASSERT(ret == 0);
  if (ret != 0) return;
  ret = pthread_mutexattr_settype(&m_attrs, PTHREAD_MUTEX_RECURSIVE);
  TAV_ASSERT(ret == 0);
  if (ret == 0) ret = pthread_mutex_init(&m_lock, &m_attrs);
  if (ret != 0) {
    pthread_mutexattr_destroy(&m_attrs);
    return;
  }
  m_bValid = 1;
}

QzAutoCriticalSection::~QzAutoCriticalSection() {
  if (IsLocked()) Unlock();
  if (!m_bValid) return;
  int ret = pthread_mutex_destroy(&m_lock);
  TAV_SOFTASSERT(ret == 0);
  ret = pthread_mutexattr_destroy(&m_attrs);
  TAV_SOFTASSERT(ret == 0);
  m_bValid = 0;
}

void QzAutoCriticalSection::NoteHolder(const char* pszLockerTag, TavThreadId id) {
  m_lock_count.store(m_lock_count.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
  m_locker_thread_id.store(id, std::memory_order_relaxed);
  m_locker_tag.store(pszLockerTag, std::memory_order_relaxed);
}

void QzAutoCriticalSection::ReportLongWait(const char* pszLockerTag, int64_t nWait) {
  // The holder fields are those in force now that the mutex is ours: null
  // when the previous holder has left.
  if (nWait < kLongLockSeconds) return;
  g_lf.WriteDateLogFmtA(
      "QzAutoCriticalSection: !!!LOCKTOOLONG!!!: CritSection=%s NewLocker=%s "
      "LockerHolderTag=%s LockerHolderThread=%lld p=%p tlock=%d\n",
      m_stag, pszLockerTag, GetLockerTag(), static_cast<long long>(GetLockerThreadId()),
      static_cast<void*>(this), static_cast<int>(nWait));
}

bool QzAutoCriticalSection::LockInvalid() {
  if (m_stag)
    g_lf.WriteDateLogFmtA("QzAutoCriticalSection: !!!m_bValid!!!: CritSection=%s Locker=%s p=%p\n",
                          m_stag, GetLockerTag(), static_cast<void*>(this));
  ReportFatal(__FILE__, __LINE__, "m_bValid");
  return false;
}

bool QzAutoCriticalSection::LockWaiting(const char* pszLockerTag, TavThreadId id, bool bMonitor) {
  const int64_t t0 = bMonitor ? TavGetCoarseSeconds() : 0;
  const int ret = pthread_mutex_lock(&m_lock);
  if (ret != 0) {
    if (m_stag)
      g_lf.WriteDateLogFmtA("QzAutoCriticalSection: !!!FAILED!!!: CritSection=%s Locker=%s p=%p\n",
                            m_stag, GetLockerTag(), static_cast<void*>(this));
    TAV_ASSERT(ret == 0);
    return false;
  }
  if (bMonitor) {
    m_nLastLocked = TavGetCoarseSeconds();
    ReportLongWait(pszLockerTag, m_nLastLocked - t0);
  }
  NoteHolder(pszLockerTag, id);
  return true;
}

// The path of a lock that gets in at once is kept free of everything else,
// so it costs little more than the bare mutex.
bool QzAutoCriticalSection::Lock(const char* pszLockerTag) {
  if (!m_bValid) [[unlikely]]
    return LockInvalid();
  const TavThreadId id = TavGetCurrThreadId();
  const bool bMonitor = IsMonitored();
  if (pthread_mutex_trylock(&m_lock) != 0) [[unlikely]]
    return LockWaiting(pszLockerTag, id, bMonitor);
  if (bMonitor) m_nLastLocked = TavGetCoarseSeconds();
  NoteHolder(pszLockerTag, id);
  return true;
}

bool QzAutoCriticalSection::TryLock(const char* pszLockerTag) {
  // A try does not note when it got in, so the unlock of its hold would be
  // timed from an older Lock: a section that is ever tried is never timed
  // again.
  m_bMonitorLongLocks.store(false, std::memory_order_relaxed);
  if (!m_bValid) {
    g_lf.WriteDateLogFmtA("QzAutoCriticalSection: !!!m_bValid!!!: CritSection=%s Locker=%s p=%p\n",
                          m_stag, GetLockerTag(), static_cast<void*>(this));
    ReportFatal(__FILE__, __LINE__, "m_bValid");
    return false;
  }
  int ret = pthread_mutex_trylock(&m_lock);
  if (ret == 0 || ret == EDEADLK) {
    NoteHolder(pszLockerTag, TavGetCurrThreadId());
    return true;
  }
  if (ret != EBUSY && ret != EAGAIN) TAV_ASSERT_EX(false, 0, "FALSE", 0);
  return false;
}

void QzAutoCriticalSection::Unlock() {
  const int nCount = m_lock_count.load(std::memory_order_relaxed);
  if (!m_bValid || nCount <= 0) {
    TAV_SOFTASSERT(false);
    return;
  }
  const bool bMonitor = IsMonitored();
  const int64_t tLocked = m_nLastLocked;
  const char* pszOldTag = GetLockerTag();
  const int64_t nOldThread = m_locker_thread_id.load(std::memory_order_relaxed);
  m_lock_count.store(nCount - 1, std::memory_order_relaxed);
  m_locker_tag.store(nullptr, std::memory_order_relaxed);
  m_locker_thread_id.store(0, std::memory_order_relaxed);
  if (pthread_mutex_unlock(&m_lock) != 0) [[unlikely]] {
    UnlockRefused(pszOldTag, nOldThread);
    return;
  }
  if (!bMonitor) return;
  const int64_t nHold = TavGetCoarseSeconds() - tLocked;
  if (nHold >= kLongLockSeconds) [[unlikely]]
    ReportLongHold(pszOldTag, nOldThread, nHold);
}

void QzAutoCriticalSection::UnlockRefused(const char* pszOldTag, int64_t nOldThread) {
  TAV_ASSERT_EX(false, 0, "ret == 0", 0);
  // The caller does not own the mutex, so its holder is still in: put the
  // record back, or the holder's own unlock would find no hold, leave the
  // mutex locked and stall every later locker.
  m_lock_count.fetch_add(1, std::memory_order_relaxed);
  m_locker_tag.store(pszOldTag, std::memory_order_relaxed);
  m_locker_thread_id.store(nOldThread, std::memory_order_relaxed);
}

void QzAutoCriticalSection::ReportLongHold(const char* pszTag, int64_t nThread, int64_t nHold) {
  g_lf.WriteDateLogFmtA(
      "QzAutoCriticalSection: !!!UNLOCKTOOLONG!!!: CritSection=%s LockerHolderTag=%s "
      "LockerHolderThread=%lld p=%p tlock=%d\n",
      m_stag, pszTag, static_cast<long long>(nThread), static_cast<void*>(this),
      static_cast<int>(nHold));
}

// ---------------------------------------------------------------------------
// QzCritSecLock

QzCritSecLock::QzCritSecLock(QzAutoCriticalSection& cs, const char* pszTag, bool bLock)
    : m_pCS(&cs) {
  if (bLock) Lock(pszTag);
}

QzCritSecLock::~QzCritSecLock() {
  if (m_bIsLocked) {
    m_pCS->Unlock();
    m_bIsLocked = false;
  }
}

void QzCritSecLock::Lock(const char* pszTag) {
  if (m_bIsLocked) {
    g_lf.WriteDateLogFmtA(
        "QzCritSecLock::Lock: !!!m_bIsLocked!!!: LockerOld=%s LockerNew=%s CS=%s p=%p\n", m_tag,
        pszTag, m_pCS->GetName(), static_cast<void*>(this));
    TAV_SOFTASSERT(false);
    return;
  }
  if (!m_pCS->Lock(pszTag)) return;
  m_tag = pszTag;
  m_bIsLocked = true;
}

bool QzCritSecLock::TryLock(const char* pszTag) {
  if (m_bIsLocked) {
    g_lf.WriteDateLogFmtA(
        "QzCritSecLock::TryLock: !!!m_bIsLocked!!!: LockerOld=%s LockerNew=%s CS=%s p=%p\n", m_tag,
        pszTag, m_pCS->GetName(), static_cast<void*>(this));
    TAV_SOFTASSERT(false);
    return m_bIsLocked;
  }
  if (m_pCS->TryLock(pszTag)) {
    m_tag = pszTag;
    m_bIsLocked = true;
  }
  return m_bIsLocked;
}

void QzCritSecLock::Unlock(const char* pszUnlockerTag) {
  if (m_bIsLocked) {
    m_pCS->Unlock();
    m_bIsLocked = false;
    return;
  }
  g_lf.WriteDateLogFmtA("QzCritSecLock::Unlock: !!!m_bIsLocked!!!: unlocker_tag=%s CS=%s p=%p\n",
                        pszUnlockerTag, m_pCS->GetName(), static_cast<void*>(this));
  TAV_SOFTASSERT(false);
}

// ---------------------------------------------------------------------------
// QzEventMutex and QzEventMutexAutoLock

QzEventMutex::QzEventMutex() {
  int ret = pthread_mutex_init(&m_mutex, nullptr);
  if (ret != 0) {
    TAV_ASSERT(ret == 0);
    ReportFatal(__FILE__, __LINE__, "FALSE");
    return;
  }
  m_bValid = 1;
}

QzEventMutex::~QzEventMutex() {
  if (!m_bValid) return;
  int ret = pthread_mutex_destroy(&m_mutex);
  if (ret != 0) {
    TAV_ASSERT(ret == 0);
    ReportFatal(__FILE__, __LINE__, "FALSE");
  }
  m_bValid = 0;
}

bool QzEventMutex::Lock() {
  if (!m_bValid) {
    ReportFatal(__FILE__, __LINE__, "FALSE");
    return false;
  }
  int ret = pthread_mutex_lock(&m_mutex);
  if (ret != 0) {
    ReportFatal(__FILE__, __LINE__, "ret==0");
    ReportFatal(__FILE__, __LINE__, "FALSE");
    return false;
  }
  return true;
}

void QzEventMutex::Unlock() {
  if (!m_bValid) {
    ReportFatal(__FILE__, __LINE__, "FALSE");
    return;
  }
  int ret = pthread_mutex_unlock(&m_mutex);
  if (ret != 0) {
    ReportFatal(__FILE__, __LINE__, "ret==0");
    ReportFatal(__FILE__, __LINE__, "FALSE");
  }
}

QzEventMutexAutoLock::QzEventMutexAutoLock(QzEventMutex* pMutex)
    : m_pMutex(pMutex->Lock() ? pMutex : nullptr) {}

void QzEventMutexAutoLock::Unlock() {
  if (m_pMutex == nullptr) return;
  m_pMutex->Unlock();
  m_pMutex = nullptr;
}

// ---------------------------------------------------------------------------
// TavBusyLock and TavAutoBusyLock

// Unnamed: a busy lock guards long operations, so long holds are expected
// and not worth a log line.
TavBusyLock::TavBusyLock() : m_cs(nullptr) {}

bool TavBusyLock::TryLock(uint32_t maxBusySeconds) {
  const int64_t tNow = CTime::GetCurrentTime().GetTime();
  const int nUsers = m_nUsers.fetch_add(1) + 1;
  const int64_t tSince = m_tBusySince.load();
  if (nUsers > 1 && tSince > 0 && tSince < tNow &&
      tNow - tSince >= static_cast<int64_t>(maxBusySeconds)) {
    m_nUsers.fetch_sub(1);
    return false;
  }
  if (!m_cs.Lock(nullptr)) {
    m_nUsers.fetch_sub(1);
    return false;
  }
  m_tBusySince.store(tNow);
  return true;
}

void TavBusyLock::Unlock() {
  m_tBusySince.store(0);
  m_cs.Unlock();
  m_nUsers.fetch_sub(1);
}

bool TavAutoBusyLock::TryLock(TavBusyLock& lock, uint32_t maxBusySeconds) {
  if (m_lock != nullptr) {
    ReportFatal(__FILE__, __LINE__, "m_lock==NULL");
    return false;
  }
  if (!lock.TryLock(maxBusySeconds)) return false;
  m_lock = &lock;
  return true;
}

void TavAutoBusyLock::Unlock() {
  if (m_lock == nullptr) return;
  m_lock->Unlock();
  m_lock = nullptr;
}
