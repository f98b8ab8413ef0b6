// tav-ipc-lock.h: `CTavMutex`, a mutex shared by every process of the
// system (whatever user runs it), and `CTavReadWriteLock`, a lock of one
// process that many threads may read under while one writes.
//
// The inter-process mutex is a lock file "tav-lock-<name>" in one lock
// folder, locked with flock(2). The kernel owns the lock: it is released
// when the holder unlocks, closes or dies, so a dead holder's lock is free
// at once and no process ever decides that a lock is stale. The file is
// never removed (removing it would let one process lock a new file while
// another still holds the old one, giving two holders). It holds, for
// diagnostics only, the process id (decimal) of the last process whose
// mutex object first took it (/proc/locks names the holder); its mode is
// 0666 so that processes of other users can open it.
//
// The lock folder is set once per process by `TavInterProcessMutexStartUp`
// (empty: the default, `TavDefaultInterProcessLockDir`). Until then, or
// when its lock file cannot be opened, `Lock` fails: it never reports a
// hold that excludes nobody.
//
// Threads: the mutex excludes processes. One object holds one descriptor,
// so a second thread of the holding process that locks the same object
// succeeds and becomes the recorded holder; callers that share an object
// among threads serialise them themselves (the registry emulation takes a
// critical section first). Separate objects of one name exclude each
// other even within one process.
#pragma once

#include <atomic>
#include <cstdint>

#include "portable/core/tav-map.h"
#include "portable/core/tav-string.h"
#include "portable/sys/tav-event.h"
#include "portable/sys/tav-lock.h"
#include "portable/sys/tav-thread.h"
#include "portable/sys/tav-time.h"

// "/var/lib/zemo/shared" for root; else $XDG_RUNTIME_DIR/zemo, or
// $TMPDIR/zemo-<uid> (default /tmp). Not created.
TAV::CStringT<char> TavDefaultInterProcessLockDir();
// Sets the lock folder (empty: the default). The folder must exist and be
// writable (`access` W_OK): otherwise "<folder> is not writeable", false,
// and no folder is set.
bool TavInterProcessMutexStartUp(const TAV::CStringT<char>& sFolder, TAV::CStringT<char>& sMsg);
// A copy of the lock folder (empty before a successful start-up).
TAV::CStringT<char> GetInterProcessMutexLockDir();

class CTavMutex {
 public:
  explicit CTavMutex(const char* pszName);
  // Closes the descriptor, which releases a hold still in force.
  ~CTavMutex();
  CTavMutex(const CTavMutex&) = delete;
  CTavMutex& operator=(const CTavMutex&) = delete;

  // Takes the mutex within `nMilliSec` (0xFFFFFFFF: without limit, 0: one
  // attempt). A thread that holds it already counts one more hold. False
  // on time-out and when there is no usable lock file (no lock folder, or
  // the file cannot be opened: logged). A wait of 20 seconds or more is
  // logged ("!!!LOCKTOOLONG!!!") unless a time-out of 0 was ever used.
  bool Lock(uint32_t nMilliSec);
  // Leaves one hold; the last one releases the lock. Only the holding
  // thread may call it (fatal assertion). Always true.
  bool Unlock();
  // The lock file's path (empty without a lock folder).
  TAV::CStringT<char> GetLockFilePath() const;

 private:
  bool OpenLockFile(TAV::CStringT<char>& sErr);
  bool TryOnce();

  TAV::CStringT<char> m_name;
  int32_t m_nLockCount = 0;
  TavThreadId m_locker_thread_id;
  int64_t m_nLockStart = 0;  // `TavGetCoarseSeconds` when the hold began
  bool m_bTimeChecks = true;
  int m_fd = -1;               // the lock file, open while this object is in use
  bool m_bPidWritten = false;  // our id went into the file at our first hold
};

class CTavReadWriteLock {
 public:
  CTavReadWriteLock();
  CTavReadWriteLock(const CTavReadWriteLock&) = delete;
  CTavReadWriteLock& operator=(const CTavReadWriteLock&) = delete;

  // Read holds nest; a thread may read inside its own write hold.
  void LockRead();
  // Fails at once while another thread holds or waits for the write lock;
  // `nHeldMs` is then how long the write lock has been held.
  bool TryLockRead(unsigned& nHeldMs);
  void UnlockRead();
  // Write holds nest; waits for the active readers (its own reads aside).
  void LockWrite();
  // A read hold turned into a write hold; after `UnlockWrite` the thread
  // still excludes others until its last `UnlockRead`.
  void UpgradeToWrite();
  // Fail only because of another writer; readers are waited for.
  bool TryLockWrite();
  bool TryUpgradeToWrite();
  void UnlockWrite();
  // 0 when no writer holds it; else how long, with `writer` the holder.
  unsigned GetWriteLockDuration(TavThreadId& writer);

  struct CThreadCounters {
    int32_t m_nRead = 0;
    int32_t m_nWrite = 0;
  };

 private:
  void DoLockWrite(bool bUpgrade);
  bool DoTryLockWrite(bool bUpgrade);
  CThreadCounters& Counters(TavThreadId id);
  void DropCounters(TavThreadId id);
  void SetNoReaders(bool bSet);

  std::atomic<int32_t> m_nPending{0};
  QzAutoCriticalSection m_cs{"CTavReadWriteLock"};
  int32_t m_active_readers = 0;
  TavEvent m_noReaders;
  int32_t m_nWaitingWriters = 0;
  bool m_bUpgraded = false;
  TavThreadId m_writer;
  uint32_t m_nWriteTick = 0;
  TAV::CTavMap<TavThreadId, CThreadCounters> m_threads{17};
};
