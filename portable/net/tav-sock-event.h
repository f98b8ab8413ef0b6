// tav-sock-event.h: waits on several descriptors at once, and the wake-up
// event that lets another thread interrupt such a wait.
//
// A waiting thread collects descriptors with the readiness it wants on each
// in a `TavSockEventSet`, then makes one poll over the set with
// `TavSockSelect` and asks the set what each descriptor is ready for:
//
//   TavSockEventSet set;
//   set.SetWantRead(hSock);
//   set.SetWantRead(event.WaitSocket());
//   if (!TavSockSelect(set, 2000, err, sErr)) return false;  // kind 15: time-out
//   if (set.CanRead(event.WaitSocket())) event.Reset(err, sErr);
//   if (set.CanRead(hSock)) ...
//
// The poll is the system's `poll`, so descriptors of any number can be
// waited on (no 1024 limit). A peer that hung up shows as ready for the
// first readiness wanted (read, then write, then error), so a reader sees
// the end of the stream by reading rather than as an error.
//
// `CSocketEvent` is a connected socket pair: `Signal` makes the wait end
// readable, `Reset` makes it unreadable again. Its owner puts
// `WaitSocket()` into its event sets; any thread may signal it.
//
// Errors follow the system's convention: false, with the error kind and
// text in the trailing pair. Socket failures read "[<action> ]: <system
// text>" with the kind chosen from the errno (tav-socket-base.h).
//
// Thread-safety: an event set belongs to the one thread that waits on it
// and is not locked. `CSocketEvent::Signal`, `Reset`, `Create` and `Close`
// take the event's lock ("socketevent"), so they may be called from any
// thread; `Signal` after `Close` fails cleanly instead of writing to a
// descriptor number the process may have reused.
#pragma once

#include <poll.h>

#include "portable/core/tav-array.h"
#include "portable/core/tav-base.h"
#include "portable/core/tav-string.h"
#include "portable/sys/tav-lock.h"

// The descriptors of one wait, each with the readiness wanted on it and,
// after `TavSockSelect`, the readiness found. At most one entry per
// descriptor, kept in the order the descriptors were first added; lookups
// are linear (a set holds a handful of descriptors).
class TavSockEventSet {
 public:
  // An empty set; the first descriptor is -1.
  TavSockEventSet() = default;
  TavSockEventSet(const TavSockEventSet&) = delete;
  TavSockEventSet& operator=(const TavSockEventSet&) = delete;

  // Back to the state of a new set: no entries (the buffer is freed) and
  // the first descriptor -1.
  void Clear();

  // Whether the set has an entry for `sd`.
  bool HasSocket(int sd) const { return Find(sd) != nullptr; }
  // The entry of `sd`, or null. The pointer stays valid until the next
  // entry is added or the set is cleared.
  pollfd* Find(int sd);
  const pollfd* Find(int sd) const;
  // The entry of `sd`, appended zero-filled (no events wanted) when there
  // is none. Raises `TAV::CTavMemoryException` when the set cannot grow.
  pollfd* FindOrCreate(int sd);
  // Makes `sd` the first descriptor when none has been added yet.
  void UpdateFirstSd(int sd) {
    if (m_nFirstSd == -1) m_nFirstSd = sd;
  }
  // The descriptor of the first want since construction or `Clear`, -1
  // when none; named in the error when the poll itself fails.
  int GetFirstSd() const { return m_nFirstSd; }

  // Adds readiness wanted on `sd` (POLLIN, POLLOUT, POLLERR); wants
  // accumulate on the descriptor's one entry. Raise
  // `TAV::CTavMemoryException` when the set cannot grow.
  void SetWantRead(int sd) { SetWant(sd, POLLIN); }
  void SetWantWrite(int sd) { SetWant(sd, POLLOUT); }
  void SetWantError(int sd) { SetWant(sd, POLLERR); }

  // Whether the latest `TavSockSelect` found `sd` readable, writable or in
  // error; false for a descriptor without an entry, and for every
  // descriptor after a select that failed.
  bool CanRead(int sd) const { return HasReturned(sd, POLLIN); }
  bool CanWrite(int sd) const { return HasReturned(sd, POLLOUT); }
  bool HaveError(int sd) const { return HasReturned(sd, POLLERR); }

  // The entries, for the poll.
  pollfd* GetEntries() { return m_entries.GetData(); }
  size_t GetCount() const { return m_entries.GetCount(); }

 private:
  void SetWant(int sd, short nEvents);
  bool HasReturned(int sd, short nEvents) const;

  int m_nFirstSd = -1;               // descriptor of the first want, -1: none
  TAV::CTavArray<pollfd> m_entries;  // one per descriptor, in order added
};

// One poll over the whole set. `timeoutMs` is in milliseconds: negative
// waits without limit, 0 only looks. Signals that interrupt the poll are
// not reported: the poll goes on for the rest of the time-out. Blocks the
// calling thread; a `CSocketEvent` in the set lets another thread end the
// wait early.
// Returns true when at least one descriptor is ready; each entry's found
// readiness is then in the set (see CanRead...). Returns false with:
//  - `TavTErr_Timeout` and "timeout" when nothing became ready in time
//    (an empty set waits the whole time-out);
//  - `TavTErr_Failure` and "invalid socket descriptor #%d at poll() entry
//    #%d" (descriptor, zero-based index) for the first entry that is not an
//    open descriptor; no descriptor is touched;
//  - the socket error of the poll's errno (tav-socket-base.h) with the
//    action "select on socket" when the poll fails.
// After a failure no entry reports any readiness.
bool TavSockSelect(TavSockEventSet& set, int timeoutMs, TavTermErr& err, TAV::CStringT<char>& sErr);

// A wake-up event: a connected pair of local stream sockets. The signal end
// is only written, the wait end is polled by the owner and drained by
// `Reset`. At most one byte is ever pending in the pair, so signalling
// never blocks, however often it is done between two resets.
//
// Lifecycle: constructed (both ends -1) -> `Create` -> open, not signalled
// -> `Signal` -> signalled (the wait end is readable) -> `Reset` -> not
// signalled -> ... -> `Close` or destruction -> both ends -1.
class CSocketEvent {
 public:
  CSocketEvent() : m_cs("socketevent") {}
  // Closes the pair; a failed close is the fatal assertion "rc".
  ~CSocketEvent();
  CSocketEvent(const CSocketEvent&) = delete;
  CSocketEvent& operator=(const CSocketEvent&) = delete;

  // Makes the pair (close-on-exec), not signalled. An event that is already
  // open is closed first, so a second `Create` gives a fresh event. On
  // failure: the socket error with the action "event: socketpair", both
  // ends -1, false.
  bool Create(TavTermErr& err, TAV::CStringT<char>& sErr);

  // Makes the wait end readable. Does nothing more when the event is
  // already signalled. On failure (the event is not open, or the write
  // fails): the socket error with the action "event: sending data", the
  // event unchanged, false. Never raises SIGPIPE.
  bool Signal(TavTermErr& err, TAV::CStringT<char>& sErr);

  // Makes the wait end unreadable again; true at once, reading nothing,
  // when the event is not signalled. On failure: "event: receiving EOF"
  // when the signal end is gone, else the socket error of the read with
  // "event: receiving data"; the event stays signalled; false.
  bool Reset(TavTermErr& err, TAV::CStringT<char>& sErr);

  // Closes both ends and sets them to -1; a second call does nothing.
  // Always true; a failed close of an end ("event: close signal", "event:
  // close waiting") is only recorded in the error pair, the last one
  // winning.
  bool Close(TavTermErr& err, TAV::CStringT<char>& sErr);

  // The wait end, to put into an event set; -1 when not open. For the
  // owner thread (it is read without the lock).
  int WaitSocket() const { return m_hWait; }

 private:
  void CloseEnds(TavTermErr& err, TAV::CStringT<char>& sErr);

  int m_hSignal = -1;         // first descriptor of the pair, only written
  int m_hWait = -1;           // second descriptor, polled and drained
  bool m_bSignalled = false;  // a byte is pending in the pair
  QzAutoCriticalSection m_cs;
};
