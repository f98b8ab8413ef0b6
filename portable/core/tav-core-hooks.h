// tav-core-hooks.h: the services the core asks of higher layers.
//
// The core strings and containers sit below every other folder and may not
// include them, yet the assertion handler writes to the program's log and
// trace, and the copy callbacks guard their stop reason with a named
// critical section and sleep while paused. These hooks are the narrow seam:
// the threads-and-logging layer (portable/sys) installs its log, trace,
// critical section and sleep at start-up; until then (and in programs that
// do not link it) safe defaults apply: the log entry goes to standard
// error, the trace is dropped, locks are plain recursive mutexes and sleeps
// are nanosleep.
//
// Thread-safety: install the hooks once at start-up, before other threads
// run; every hook itself must be callable from any thread.
#pragma once

namespace TAV {

// One lock made by the lock factory hook: a recursive critical section.
class ITavCoreLock {
 public:
  virtual ~ITavCoreLock() = default;
  virtual void Enter(const char* pszHolderTag) = 0;  // blocks until entered
  virtual void Leave() = 0;
};

struct CTavCoreHooks {
  // Writes one finished entry to the program's main log, behind the log's
  // date and thread prefix; drops it when logging is off. Never fails.
  void (*pfnWriteLog)(const char* pszEntry);
  // Writes finished text to the trace when tracing is enabled. Never fails.
  void (*pfnWriteTrace)(const char* pszText);
  // The process-wide log level (9 means logging is off).
  int (*pfnGetLogLevel)();
  // Sleeps that many milliseconds (negative: 100 ms; 0 returns at once).
  void (*pfnSleepMilliSec)(int nMilliSec);
  // Makes a named recursive critical section; never returns null.
  ITavCoreLock* (*pfnNewLock)(const char* pszName);
};

// Replaces the hooks; a null member keeps the default for that service.
void TavInstallCoreHooks(const CTavCoreHooks& hooks);
// The hooks in force.
const CTavCoreHooks& TavGetCoreHooks();

void TavCoreWriteLog(const char* pszEntry);
void TavCoreWriteTrace(const char* pszText);
int TavCoreGetLogLevel();
void TavCoreSleepMilliSec(int nMilliSec);

// A named recursive critical section made through the lock hook, owned by
// its holder. Not copyable.
class CTavCoreLock {
 public:
  explicit CTavCoreLock(const char* pszName);
  ~CTavCoreLock();
  CTavCoreLock(const CTavCoreLock&) = delete;
  CTavCoreLock& operator=(const CTavCoreLock&) = delete;
  void Enter(const char* pszHolderTag) { m_pLock->Enter(pszHolderTag); }
  void Leave() { m_pLock->Leave(); }

 private:
  ITavCoreLock* m_pLock;  // owned
};

// Holds a `CTavCoreLock` for one scope.
class CTavCoreLockGuard {
 public:
  CTavCoreLockGuard(CTavCoreLock& lock, const char* pszHolderTag) : m_lock(lock) {
    m_lock.Enter(pszHolderTag);
  }
  ~CTavCoreLockGuard() { m_lock.Leave(); }
  CTavCoreLockGuard(const CTavCoreLockGuard&) = delete;
  CTavCoreLockGuard& operator=(const CTavCoreLockGuard&) = delete;

 private:
  CTavCoreLock& m_lock;
};

}  // namespace TAV
