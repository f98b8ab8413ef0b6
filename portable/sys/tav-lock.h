// tav-lock.h: named critical sections, scoped locks, the event mutex and
// the busy lock.
//
// Shared state is guarded by a `QzAutoCriticalSection`: a named, recursive
// mutex that remembers which thread holds it and with which tag, and that
// writes a line to the process log `g_lf` when a thread waited 20 seconds
// or more to enter it ("!!!LOCKTOOLONG!!!") or held it 20 seconds or more
// ("!!!UNLOCKTOOLONG!!!"). Times are whole seconds of the coarse monotonic
// clock `TavGetCoarseSeconds`. Callers put a `QzCritSecLock` on the stack with
// a tag naming the calling operation ("TavTask::Start"); it locks in its
// constructor and unlocks in its destructor:
//
//   QzCritSecLock lock(m_cs, "CLogFile::Init");
//
// Names and tags are kept by pointer, not copied: they must outlive the
// section and the hold (in practice string literals).
//
// A mutex that cannot be used is reported as an assertion and the section
// is not entered: `Lock` returns false and a scoped lock then holds
// nothing. Carrying on "as if the lock had been obtained" would let two
// threads into the guarded state at once and unbalance every later unlock.
//
// `QzEventMutex` is the plain (not recursive, not timed, unnamed) mutex the
// events pair with their condition variables. `TavBusyLock` is a lock
// whose `TryLock` waits for the current holder unless that holder has been
// in for too long.
//
// Thread-safety: sections, event mutexes and busy locks may be used from
// any thread. `QzCritSecLock`, `QzEventMutexAutoLock` and `TavAutoBusyLock`
// are stack objects of one thread. Assertions name the unit
// tav-lib/portable/tav-lock.
#pragma once

#include <pthread.h>

#include <atomic>
#include <cstdint>

#include "portable/sys/tav-thread.h"
#include "portable/sys/tav-time.h"

class QzAutoCriticalSection {
 public:
  // Makes the recursive mutex; a failure is the fatal assertion "ret == 0"
  // and leaves the section invalid (it never locks). `pszName` is the
  // section's name in log lines; null silences every log line except the
  // one of `TryLock` on an invalid section.
  explicit QzAutoCriticalSection(const char* pszName);
  // Leaves one hold if the section is held, then destroys the mutex (each
  // failure: soft assertion "ret == 0"). REQUIRES: no other thread waits
  // for the section.
  ~QzAutoCriticalSection();
  QzAutoCriticalSection(const QzAutoCriticalSection&) = delete;
  QzAutoCriticalSection& operator=(const QzAutoCriticalSection&) = delete;

  // Enters the section, blocking while another thread holds it; the same
  // thread may enter again (each entry needs its own `Unlock`). In a named
  // section never tried with `TryLock`, a wait of 20 seconds or more is
  // logged; an entry that needed no wait never is. Returns true when
  // entered. An invalid
  // section logs "!!!m_bValid!!!" (when named) and a failed system lock
  // logs "!!!FAILED!!!" (when named); both are the fatal assertions
  // "m_bValid" and "ret == 0" and return false without entering.
  bool Lock(const char* pszLockerTag);
  // Enters the section when that needs no wait; true when entered (the
  // holding thread always may). Switches off the long-lock reports of
  // this section for good. An invalid section logs "!!!m_bValid!!!" (named
  // or not), reports the fatal assertion "m_bValid" and returns false.
  bool TryLock(const char* pszLockerTag);
  // Leaves one hold. In a named section never tried, a hold of 20 seconds
  // or more (timed from the latest `Lock`, outer or inner) is logged. Clears the holder's tag and
  // thread, also when an outer hold of the same thread remains. Not valid or not held: soft
  // assertion "false". A refusal of the system (the caller does not own the mutex) is the soft
  // assertion "ret == 0" and leaves the count of holds as it was.
  void Unlock();
  // Held by any thread at the moment of the call (read without the mutex).
  bool IsLocked() const { return m_lock_count.load(std::memory_order_relaxed) > 0; }
  const char* GetName() const { return m_stag; }
  // Tag and thread of the latest hold; null after any unlock.
  const char* GetLockerTag() const { return m_locker_tag.load(std::memory_order_relaxed); }
  TavThreadId GetLockerThreadId() const {
    return TavThreadId(m_locker_thread_id.load(std::memory_order_relaxed));
  }

 private:
  void NoteHolder(const char* pszLockerTag, TavThreadId id);
  // The rare paths of `Lock` and `Unlock`, out of line.
  [[gnu::noinline, gnu::cold]] bool LockInvalid();
  [[gnu::noinline]] bool LockWaiting(const char* pszLockerTag, TavThreadId id, bool bMonitor);
  void ReportLongWait(const char* pszLockerTag, int64_t nWait);
  [[gnu::noinline, gnu::cold]] void UnlockRefused(const char* pszOldTag, int64_t nOldThread);
  [[gnu::noinline, gnu::cold]] void ReportLongHold(const char* pszTag, int64_t nThread,
                                                   int64_t nHold);
  // Only named sections report, so only they are timed.
  bool IsMonitored() const {
    return m_stag != nullptr && m_bMonitorLongLocks.load(std::memory_order_relaxed);
  }

  // In order: what every locker reads and nobody writes after
  // construction (but for the one switch of the monitor flag), the mutex,
  // and the record that only the holder writes. No member is over-aligned:
  // sections live inside records that containers allocate with the heap's
  // ordinary alignment.
  const char* m_stag;                           // name; null: silent
  int m_bValid = 0;                             // 1 while the mutex exists
  std::atomic<bool> m_bMonitorLongLocks{true};  // false after any TryLock
  pthread_mutexattr_t m_attrs;
  pthread_mutex_t m_lock;
  std::atomic<const char*> m_locker_tag{nullptr};  // tag of the latest hold
  std::atomic<int64_t> m_locker_thread_id{0};                  // thread of the latest hold
  std::atomic<int> m_lock_count{0};                            // holds now in force
  int64_t m_nLastLocked = 0;  // TavGetCoarseSeconds at the latest Lock
};

// Holds at most one hold of a section for the scope of one thread.
// Unbalanced use (locking twice, unlocking when not locked) is logged with
// a "!!!m_bIsLocked!!!" line and the soft assertion "false", and leaves the
// section alone.
class QzCritSecLock {
 public:
  // Stores the section; with `bLock` (the usual form) locks it with the tag.
  QzCritSecLock(QzAutoCriticalSection& cs, const char* pszTag, bool bLock = true);
  // Releases the hold if this object has one.
  ~QzCritSecLock();
  QzCritSecLock(const QzCritSecLock&) = delete;
  QzCritSecLock& operator=(const QzCritSecLock&) = delete;

  // Takes the section; this object holds it afterwards only when the
  // section's `Lock` entered it.
  void Lock(const char* pszTag);
  // Takes the section when that needs no wait; returns whether this object
  // holds it.
  bool TryLock(const char* pszTag);
  // Releases the hold; `pszUnlockerTag` names the caller in the log line of
  // an unlock without a hold.
  void Unlock(const char* pszUnlockerTag);
  bool IsLocked() const { return m_bIsLocked; }

 private:
  QzAutoCriticalSection* m_pCS;
  const char* m_tag = nullptr;  // tag of the hold this object took
  bool m_bIsLocked = false;
};

// A plain mutex with default attributes for the events' condition
// variables. Every failure is fatal: constructing reports "ret == 0" then
// "FALSE" and leaves it invalid; `Lock` and `Unlock` report "FALSE" when
// invalid and "ret==0" then "FALSE" when the system call fails.
class QzEventMutex {
 public:
  QzEventMutex();
  // Destroys the mutex (failure: "ret == 0" then "FALSE"). REQUIRES: not
  // held.
  ~QzEventMutex();
  QzEventMutex(const QzEventMutex&) = delete;
  QzEventMutex& operator=(const QzEventMutex&) = delete;

  // True when the mutex is now held by the caller; false after the
  // assertions above, without holding it.
  bool Lock();
  void Unlock();
  bool IsValid() const { return m_bValid != 0; }
  // The system mutex, for condition waits while it is held.
  pthread_mutex_t* GetNative() { return &m_mutex; }

 private:
  int m_bValid = 0;
  pthread_mutex_t m_mutex;
};

// Holds a `QzEventMutex` for one scope, or until `Unlock`.
class QzEventMutexAutoLock {
 public:
  // Locks the mutex; keeps it only when the lock succeeded.
  explicit QzEventMutexAutoLock(QzEventMutex* pMutex);
  ~QzEventMutexAutoLock() { Unlock(); }
  QzEventMutexAutoLock(const QzEventMutexAutoLock&) = delete;
  QzEventMutexAutoLock& operator=(const QzEventMutexAutoLock&) = delete;

  // Releases early if still held; afterwards holds nothing.
  void Unlock();
  bool IsLocked() const { return m_pMutex != nullptr; }

 private:
  QzEventMutex* m_pMutex;  // null once released or when the lock failed
};

// A lock for long operations: a caller waits behind a holder that has been
// in for less than its limit and gives up at once behind one that has been
// in longer. Holds are not reported as long locks.
class TavBusyLock {
 public:
  TavBusyLock();
  TavBusyLock(const TavBusyLock&) = delete;
  TavBusyLock& operator=(const TavBusyLock&) = delete;

  // True when the caller now holds the lock (after waiting as long as it
  // takes). False at once when another thread holds the lock or waits for
  // it and the holder asked for it `maxBusySeconds` or more ago (a holder
  // that asked this very second never makes a caller give up), and false
  // when the section cannot be entered (after its assertion).
  bool TryLock(uint32_t maxBusySeconds);
  // Releases the hold. REQUIRES: the caller holds the lock.
  void Unlock();

 private:
  QzAutoCriticalSection m_cs;
  std::atomic<int> m_nUsers{0};          // threads inside TryLock or holding
  std::atomic<int64_t> m_tBusySince{0};  // when the holder asked; 0: free
};

// Holds a `TavBusyLock` taken through it; releases it when destroyed.
class TavAutoBusyLock {
 public:
  TavAutoBusyLock() = default;
  ~TavAutoBusyLock() { Unlock(); }
  TavAutoBusyLock(const TavAutoBusyLock&) = delete;
  TavAutoBusyLock& operator=(const TavAutoBusyLock&) = delete;

  // The busy lock's `TryLock`; on success this object holds it. A holder
  // that already holds a lock reports the fatal assertion "m_lock==NULL"
  // and returns false without taking another.
  bool TryLock(TavBusyLock& lock, uint32_t maxBusySeconds);
  // Releases the lock it holds, if any.
  void Unlock();

 private:
  TavBusyLock* m_lock = nullptr;
};
