// tav-copy-callbacks.h: the callback object of long operations.
//
// Every long operation (copying folders, transfers, mounting, socket and
// HTTP work, server tasks) takes an optional `ICopyCallbacks*`. Through it
// the operation logs, asks whether it may log at a level, and asks at its
// checkpoints whether it must stop or pause. The owner requests a stop with
// a reason (`cbSetStop`); the worker sees it at its next checkpoint and ends
// with `TavTErr_UserStop` and the reason as its error text. A null pointer
// means the operation is never stopped.
//
// Stop states: 0 none, 1 soft, 2 hard. Work that must finish even after a
// soft stop (closing files, draining a connection) raises the ignore
// counter for its duration; a hard stop still gets through. A stop state
// only rises until `cbResetStop`: a soft request after a hard one leaves
// the hard stop in force. The reason is stored before the state is
// published, so a checkpoint that sees a stop also sees its reason.
//
// Thread-safety: any thread may call any operation; typically the owner's
// thread requests and resets stops while a worker calls the checkpoints.
// The reason is guarded by a named critical section that is held only to
// copy or store it, never while sleeping or calling a virtual operation.
#pragma once

#include <atomic>
#include <cstdint>

#include "portable/core/tav-atomic.h"
#include "portable/core/tav-base.h"
#include "portable/core/tav-core-hooks.h"
#include "portable/core/tav-string.h"

// The level of a log message: 0 alerts, 1 errors, higher values more detail.
typedef int eLogLevel;

class ICopyCallbacks {
 public:
  ICopyCallbacks();
  virtual ~ICopyCallbacks();
  ICopyCallbacks(const ICopyCallbacks&) = delete;
  ICopyCallbacks& operator=(const ICopyCallbacks&) = delete;

  // Writes one log line; the base drops it.
  virtual void cbLog(eLogLevel nLevel, const TAV::CStringT<char>& sText, void* pContext);
  // True when `nLevel` is at most the process-wide log level.
  virtual bool cbShouldLog(eLogLevel nLevel);
  // True when a stop is to be reported now (a soft stop while the ignore
  // counter is 0, or a hard stop); then `err` is `TavTErr_UserStop` and
  // `sErr` the reason. Otherwise false and the outputs are untouched.
  virtual bool cbShouldStop(TavTermErr& err, TAV::CStringT<char>& sErr);
  // Clears every request (stop, pause, ignore counter) and the reason;
  // `sText` is the caller's reason for the reset, logged when a stop was set.
  virtual void cbResetStop(const TAV::CStringT<char>& sText);

  // Sets the stop state to 0, the ignore counter to 0, empties the reason,
  // and clears the pause request and the pending delay.
  void InitCallbacks();
  // Not `cbShouldStop`.
  bool cbMayContinue(TavTermErr& err, TAV::CStringT<char>& sErr);
  // True only for a hard stop, with `sErr` "hard-stopped by " + the reason.
  bool cbMustStop(TavTermErr& err, TAV::CStringT<char>& sErr);
  // The worker's checkpoint: false means stop now (outputs as for
  // `cbShouldStop`). Serves a pause (stopping softly after 20 minutes, with
  // "Auto-Stopped after 20 min on Pause") and a pending delay. Blocks while
  // paused or delayed; a stop request ends the wait.
  bool cbStopPause(TavTermErr& err, TAV::CStringT<char>& sErr);
  // Requests a soft (`bMustStop` false) or hard stop with a reason.
  void cbSetStop(bool bMustStop, const TAV::CStringT<char>& sReason);
  TAV::CStringT<char> GetStopReason();

  void cbIgnoreStop() { TAV::atomic_add(m_nIgnoreStop, 1); }
  void cbUnIgnoreStop() { TAV::atomic_add(m_nIgnoreStop, -1); }
  // True when a stop is set and the ignore counter is above 0.
  bool cbIsIgnoringStop();

  // A value above 0 asks the worker to pause at its next checkpoint.
  void cbSetPause(int nPause) { m_nShouldPause.store(nPause, std::memory_order_relaxed); }
  // A delay that the next checkpoint sleeps away.
  void cbSetDelay(uint32_t nDelayMs) { m_nDelayMs.store(nDelayMs, std::memory_order_relaxed); }

  int GetShouldStop_2() const { return m_nShouldStop.load(std::memory_order_acquire); }
  int GetShouldPause() const { return TAV::atomic_get(m_nShouldPause); }
  int GetIgnoreStop() const { return TAV::atomic_get(m_nIgnoreStop); }
  uint32_t GetDelayMs() const { return m_nDelayMs.load(std::memory_order_relaxed); }

 private:
  bool ServePause(TavTermErr& err, TAV::CStringT<char>& sErr);
  void ServeDelay(TavTermErr& err, TAV::CStringT<char>& sErr);

  std::atomic<int> m_nShouldStop{0};   // 0 none, 1 soft, 2 hard
  std::atomic<int> m_nShouldPause{0};  // above 0: pause requested
  TAV::CStringT<char> m_sReason;       // guarded by m_csReason
  std::atomic<int> m_nIgnoreStop{0};   // soft stops are hidden while not 0
  std::atomic<uint32_t> m_nDelayMs{0};  // pending delay of the next checkpoint
  TAV::CTavCoreLock m_csReason{"ICopyCallbacks::ICopyCallbacks"};
};
