// tav-event.h: events that threads set and wait for.
//
// An event is either set or not set; a thread waits until it is set, with
// or without a time limit. An automatic-reset event lets one waiter through
// and resets itself; a manual-reset event lets every waiter through until
// it is reset. Both kinds start closed: `CreateEvent` opens them, `Close`
// closes them, and they may be created again afterwards.
//
//   TavEvent ev;
//   ev.CreateEvent("work-ready", false, false);
//   ...                                   // producer
//   ev.SetEvent(err, sErr);
//   ...                                   // consumer
//   if (!ev.WaitForEvent(1000, err, sErr) && err == TavTErr_Timeout) ...
//
// `TavEvent` is a mutex and a condition variable. `TavSPEvent` keeps its
// state as one marker byte in a socket pair, so that one `poll` can wait
// for several of them. `QzWaitForMultipleEvents` waits until any one of
// several events of one kind is set.
//
// Time limits are measured on the monotonic clock: setting the wall clock
// neither cuts nor stretches a wait.
//
// Errors: kind 6 (`TavTErr_Failure`) for general failures, 9
// (`TavTErr_Closing`) for a wait on a closed event, 15 (`TavTErr_Timeout`)
// for a time-out; texts below.
//
// Thread-safety: every operation may be called from any thread while the
// event exists. `Close` wakes the threads that wait and returns once they
// have left, so after `Close` the event may be destroyed; destroying an
// event that is not closed while threads wait for it is a programming
// error of its owner. Assertions name the unit tav-lib/portable/tav-lock.
#pragma once

#include <pthread.h>
#include <time.h>

#include <cstdint>

#include "portable/core/tav-base.h"
#include "portable/core/tav-string.h"
#include "portable/core/tav-tight-array.h"
#include "portable/sys/tav-lock.h"

class TavEvent;

// Waits until one of `events` is set, for at most `nSeconds` whole seconds
// (negative: without limit; 0: looks once). All events are watched at once
// under one deadline. On success `nIndex` is the lowest position of an
// event found set (an automatic-reset event is taken, i.e. reset) and the
// result is true. When none was set in time: true, `nIndex` -1, kind 15 and
// "WaitForEvent: Timeout" in the outputs. An empty array: true and -1,
// outputs untouched. Failures return false with `nIndex` -1 and kind 6:
// more than 64 events ("too many handles to wait for"); otherwise
// "multi wait error: " followed by "event #%d is NULL", "cannot wait for
// closed event" or "WaitForEvent aborted" (an event was closed meanwhile).
bool QzWaitForMultipleEvents(const CTightArray<TavEvent*>& events, int nSeconds, int& nIndex,
                             TavTermErr& err, TAV::CStringT<char>& sErr);

class TavEvent {
 public:
  // `WaitForEvent` without limit.
  static constexpr uint32_t kInfinite = 0xFFFFFFFF;

  TavEvent() = default;
  // Closes the event (see `Close`), then destroys the mutex.
  ~TavEvent();
  TavEvent(const TavEvent&) = delete;
  TavEvent& operator=(const TavEvent&) = delete;

  // Opens the event: set when `bInitialState`, resetting by itself unless
  // `bManualReset`. Takes the name (for diagnostics) also when it fails.
  // False when already open, and after the fatal assertion "!res" when the
  // condition variable cannot be made.
  bool CreateEvent(const TAV::CStringT<char>& sName, bool bManualReset, bool bInitialState);
  // Sets the event and wakes one waiter (automatic reset) or all (manual
  // reset); an event already set stays set and wakes nobody. Closed: false,
  // kind 6, "cannot set closed event". A failing wake-up: false, the event
  // set, "SetEvent: " and the system text "%s (error %d)" with the kind
  // that text has.
  bool SetEvent(TavTermErr& err, TAV::CStringT<char>& sErr);
  // Makes the event not set. Closed: fatal assertion "FALSE", then false,
  // kind 6, "cannot reset closed event".
  bool ResetEvent(TavTermErr& err, TAV::CStringT<char>& sErr);
  // Blocks until the event is set, for at most `nMilliSec` (`kInfinite`:
  // without limit; 0: does not wait). True when this waiter found the event
  // set (and, with automatic reset, took it). Failures: closed, false with
  // kind 9 and "cannot wait for closed event" (or kind 6 and "cannot wait
  // closed event" when it was closed just before the wait began); time-out,
  // kind 15 and "WaitForEvent: Timeout" (the result is still true when the
  // event was set at that moment); `Close` during the wait, false with kind
  // 6 and "WaitForEvent aborted"; a failing condition wait, kind 6 and
  // "WaitForEvent failed: rc=%d".
  bool WaitForEvent(uint32_t nMilliSec, TavTermErr& err, TAV::CStringT<char>& sErr);
  // Closes the event. Threads that wait (here or in
  // `QzWaitForMultipleEvents`) are woken, fail with "WaitForEvent aborted"
  // and have left the event when `Close` returns. Nothing to do when
  // closed. REQUIRES: not called from two threads at once.
  void Close();
  bool IsOpen();
  // Threads now waiting for the event, in `WaitForEvent` or a multiple
  // wait; for diagnostics.
  int GetWaiterCount();

  // The current wall-clock time from gettimeofday. A null pointer is the
  // fatal assertion "ptsTime" (nothing is written).
  static void GetRealTime(struct timespec* ptsTime);

 private:
  friend class CTavEventMultiWait;  // the wait of QzWaitForMultipleEvents
  enum class ETake { kTaken, kNotSet, kFailed };

  bool LockOrFail(QzEventMutexAutoLock& lock, TavTermErr& err, TAV::CStringT<char>& sErr);
  bool WaitLocked(const struct timespec* pDeadline, TavTermErr& err, TAV::CStringT<char>& sErr);
  void LeaveWaitLocked();
  // The multi-wait's side: counted as a waiter while registered, so that
  // `Close` waits for it to leave.
  bool EnterMultiWait(TAV::CStringT<char>& sErr);
  void LeaveMultiWait();
  ETake TakeForMultiWait(TavTermErr& err, TAV::CStringT<char>& sErr);

  TAV::CStringT<char> m_name;  // for diagnostics only
  QzEventMutex m_mutex;        // guards every field below
  pthread_cond_t m_cond;       // exists while open
  bool m_bOpen = false;
  bool m_bSignalled = false;
  bool m_bAutoReset = false;
  int32_t m_nWaiters = 0;    // threads waiting, single or multiple waits
  bool m_bAborting = false;  // Close is waking the waiters
};

// An event kept as one marker byte in a Unix-domain socket pair: set while
// the marker waits in the pair. Operations keep at most one marker there.
class TavSPEvent {
 public:
  TavSPEvent() = default;
  // Closes the event.
  ~TavSPEvent();
  TavSPEvent(const TavSPEvent&) = delete;
  TavSPEvent& operator=(const TavSPEvent&) = delete;

  // Opens the event: the socket pair, with the marker when
  // `bInitialState`. False when already open (soft assertion "FALSE") or
  // when the pair cannot be made or prepared (nothing stays open).
  bool CreateEvent(const TAV::CStringT<char>& sName, bool bManualReset, bool bInitialState);
  // Leaves exactly one marker. Closed: false, kind 6, "event is not open";
  // a failing read or write: false, kind 6 and its text. When there was no
  // marker before, "no marker" is left in `sErr` although the call succeeds.
  bool SetEvent(TavTermErr& err, TAV::CStringT<char>& sErr);
  // Takes the marker if there is one (true, with "no marker" in `sErr` when
  // there was none). Closed or a failing read: false, kind 6 and the text.
  bool ResetEvent(TavTermErr& err, TAV::CStringT<char>& sErr);
  // `WaitForMultipleEvents` on this event alone, the time-out taken as a
  // signed value (0xFFFFFFFF is -1: without limit).
  bool WaitForEvent(uint32_t nMilliSec, TavTermErr& err, TAV::CStringT<char>& sErr);
  // Waits until one of `events` is set, for at most `nMilliSec` (negative:
  // without limit; 0: polls once). True with `nIndex` the lowest position
  // found set, whose marker this waiter took (a manual-reset event gets it
  // back). Otherwise false and `nIndex` -1: kind 15 with "timeout (1)" or
  // "timeout (2)"; kind 6 with "empty event array", "event #%d is NULL",
  // "event #%d is closed", "error %d" (poll's errno), "event is not open"
  // or the text of a failing read or write.
  static bool WaitForMultipleEvents(const CTightArray<TavSPEvent*>& events, int32_t nMilliSec,
                                    int& nIndex, TavTermErr& err, TAV::CStringT<char>& sErr);
  // Closes the event: closed at once for every operation; the descriptors
  // are closed after the mutex is left.
  void Close();
  bool IsOpen();

  // Writes the marker byte (the write end blocks, but never holds more
  // than one byte). False with "write() err %d" and errno.
  bool WriteMarker(TAV::CStringT<char>& sErr);
  // Reads the marker byte: true when read. Otherwise false: "no marker"
  // with `bNoMarker` set, "read() EOF" or "read() err %d" with errno.
  bool ReadMarker(bool& bNoMarker, TAV::CStringT<char>& sErr);

 private:
  enum class ETake { kTaken, kNoMarker, kFailed };

  int PollFdOrClosed();
  ETake TakeMarker(TavTermErr& err, TAV::CStringT<char>& sErr);

  bool m_bOpen = false;
  TAV::CStringT<char> m_name;
  int m_fds[2] = {-1, -1};  // [0] written (blocking), [1] read and polled
  bool m_bManualReset = false;
  QzEventMutex m_mutex;  // guards m_bOpen, the descriptors and the marker
};

// Waits until one of `events` is set for at most `nSeconds` whole seconds
// (negative: without limit), through `TavSPEvent::WaitForMultipleEvents`.
// True with `nIndex` the position found set; true with `nIndex` -1 on a
// time-out (kind 15 and its text in the outputs); false on any other
// failure.
bool QzWaitForMultipleEvents(const CTightArray<TavSPEvent*>& events, int nSeconds, int& nIndex,
                             TavTermErr& err, TAV::CStringT<char>& sErr);
