// tav-lock.cpp: named critical sections and scoped locks.
//
// A mutex that cannot be made or locked is reported as an assertion and the
// section is not entered: carrying on as if the lock had been obtained
// would let two threads into the guarded state at once.
#include "portable/sys/tav-lock.h"

#include "portable/core/tav-base.h"
#include "portable/sys/tav-log.h"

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

void QzAutoCriticalSection::NoteHolder(const char* pszLockerTag) {
  m_locker_tag = pszLockerTag;
  m_locker_thread_id = TavGetCurrThreadId();
  ++m_lock_count;
}

void QzAutoCriticalSection::Lock(const char* pszLockerTag) {
  TAV_ASSERT_EX(m_bValid, 0, "m_bValid", 1);
  if (!m_bValid) return;
  int ret = pthread_mutex_lock(&m_lock);
  TAV_ASSERT(ret == 0);
  if (ret != 0) return;
  NoteHolder(pszLockerTag);
}

bool QzAutoCriticalSection::TryLock(const char* pszLockerTag) {
  TAV_ASSERT_EX(m_bValid, 0, "m_bValid", 1);
  if (!m_bValid || pthread_mutex_trylock(&m_lock) != 0) return false;
  NoteHolder(pszLockerTag);
  return true;
}

void QzAutoCriticalSection::Unlock() {
  if (!m_bValid) return;
  m_locker_tag = nullptr;
  m_locker_thread_id = 0;
  --m_lock_count;
  int ret = pthread_mutex_unlock(&m_lock);
  TAV_SOFTASSERT(ret == 0);
}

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
    g_lf.WriteDateLogFmtA("QzCritSecLock::Lock: !!!m_bIsLocked!!!: LockerOld=%s LockerNew=%s CS=%s p=%p\n",
                          m_tag, pszTag, m_pCS->GetName(), static_cast<void*>(this));
    TAV_SOFTASSERT(false);
    return;
  }
  m_pCS->Lock(pszTag);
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
