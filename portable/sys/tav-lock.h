// tav-lock.h: named critical sections and scoped locks.
//
// Shared state is guarded by a `QzAutoCriticalSection`: a named, recursive
// mutex that remembers which thread holds it and with which tag. Callers
// put a `QzCritSecLock` on the stack with a tag naming the calling
// operation ("TavTask::Start"); it locks in its constructor and unlocks in
// its destructor.
//
// Thread-safety: a section may be used from any thread; a `QzCritSecLock`
// is a stack object of one thread.
#pragma once

#include <pthread.h>

#include <atomic>

#include "portable/sys/tav-thread.h"

class QzAutoCriticalSection {
 public:
  // `pszName` is kept by pointer: it must live as long as the section
  // (in practice a literal); null is allowed.
  explicit QzAutoCriticalSection(const char* pszName);
  ~QzAutoCriticalSection();
  QzAutoCriticalSection(const QzAutoCriticalSection&) = delete;
  QzAutoCriticalSection& operator=(const QzAutoCriticalSection&) = delete;

  // Enters the section, blocking while another thread holds it.
  void Lock(const char* pszLockerTag);
  // Enters the section when that needs no wait; true when entered.
  bool TryLock(const char* pszLockerTag);
  // Leaves one hold.
  void Unlock();
  // Held by any thread.
  bool IsLocked() const { return m_lock_count.load() > 0; }
  const char* GetName() const { return m_stag; }
  // Tag and thread of the latest hold; null after an unlock.
  const char* GetLockerTag() const { return m_locker_tag.load(); }
  TavThreadId GetLockerThreadId() const { return TavThreadId(m_locker_thread_id.load()); }

 private:
  void NoteHolder(const char* pszLockerTag);

  const char* m_stag;
  std::atomic<const char*> m_locker_tag{nullptr};
  std::atomic<int64_t> m_locker_thread_id{0};
  std::atomic<int> m_lock_count{0};
  int m_bValid = 0;
  pthread_mutex_t m_lock;
  pthread_mutexattr_t m_attrs;
};

// Holds one hold of a section for the scope of one thread.
class QzCritSecLock {
 public:
  QzCritSecLock(QzAutoCriticalSection& cs, const char* pszTag, bool bLock = true);
  ~QzCritSecLock();
  QzCritSecLock(const QzCritSecLock&) = delete;
  QzCritSecLock& operator=(const QzCritSecLock&) = delete;

  void Lock(const char* pszTag);
  bool TryLock(const char* pszTag);
  void Unlock(const char* pszUnlockerTag);
  bool IsLocked() const { return m_bIsLocked; }

 private:
  QzAutoCriticalSection* m_pCS;
  const char* m_tag = nullptr;
  bool m_bIsLocked = false;
};
