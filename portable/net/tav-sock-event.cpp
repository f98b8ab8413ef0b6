// tav-sock-event.cpp: the event set, the poll over it and the socket-pair
// wake-up event.
//
// The wake-up event keeps at most one byte in its pair: `Signal` writes
// only when the event is not yet signalled and `Reset` reads that byte,
// both under the event's lock. A pair that collected one byte per signal
// would fill its send buffer after a few hundred signals without a reset;
// the next `Signal` would then block inside the lock and the owner's
// `Reset`, waiting for that lock, could never drain it.
#include "portable/net/tav-sock-event.h"

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>

#include "portable/net/tav-socket-base.h"

using CStr = TAV::CStringT<char>;

// ---------------------------------------------------------------------------
// TavSockEventSet

void TavSockEventSet::Clear() {
  m_nFirstSd = -1;
  m_entries.RemoveAll();
}

pollfd* TavSockEventSet::Find(int sd) {
  return const_cast<pollfd*>(static_cast<const TavSockEventSet*>(this)->Find(sd));
}

const pollfd* TavSockEventSet::Find(int sd) const {
  const pollfd* pEntries = m_entries.GetData();
  for (size_t i = 0; i < m_entries.GetCount(); i++) {
    if (pEntries[i].fd == sd) return &pEntries[i];
  }
  return nullptr;
}

pollfd* TavSockEventSet::FindOrCreate(int sd) {
  pollfd* pEntry = Find(sd);
  if (pEntry != nullptr) return pEntry;
  pollfd entry = {};
  entry.fd = sd;
  return &m_entries[m_entries.Add(entry)];
}

void TavSockEventSet::SetWant(int sd, short nEvents) {
  UpdateFirstSd(sd);
  FindOrCreate(sd)->events |= nEvents;
}

bool TavSockEventSet::HasReturned(int sd, short nEvents) const {
  const pollfd* pEntry = Find(sd);
  return pEntry != nullptr && (pEntry->revents & nEvents) != 0;
}

// ---------------------------------------------------------------------------
// TavSockSelect

namespace {

void ClearReturned(TavSockEventSet& set) {
  pollfd* pEntries = set.GetEntries();
  for (size_t i = 0; i < set.GetCount(); i++) pEntries[i].revents = 0;
}

// Polls until something is ready, the time runs out or the poll fails;
// returns poll's result. An interrupted poll goes on with what is left of
// the time-out: starting again with the whole time-out would let a stream
// of signals stretch the wait without end.
int PollUninterrupted(TavSockEventSet& set, int timeoutMs) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point tEnd = Clock::now() + std::chrono::milliseconds(std::max(timeoutMs, 0));
  int nWait = timeoutMs;
  for (;;) {
    ClearReturned(set);
    int rc = poll(set.GetEntries(), static_cast<nfds_t>(set.GetCount()), nWait);
    if (rc >= 0 || (errno != EINTR && errno != EAGAIN)) return rc;
    if (timeoutMs > 0) {
      auto left = std::chrono::ceil<std::chrono::milliseconds>(tEnd - Clock::now()).count();
      nWait = static_cast<int>(std::max<decltype(left)>(left, 0));
    }
  }
}

// Turns a hang-up into the first readiness the entry wanted, so that a
// reader goes on to read the end of the stream.
void MapHangUp(pollfd& entry) {
  if ((entry.revents & POLLHUP) == 0) return;
  if ((entry.events & POLLIN) != 0) {
    entry.revents |= POLLIN;
  } else if ((entry.events & POLLOUT) != 0) {
    entry.revents |= POLLOUT;
  } else if ((entry.events & POLLERR) != 0) {
    entry.revents |= POLLERR;
  }
}

}  // namespace

bool TavSockSelect(TavSockEventSet& set, int timeoutMs, TavTermErr& err, CStr& sErr) {
  int rc = PollUninterrupted(set, timeoutMs);
  if (rc == 0) {
    err = TavTErr_Timeout;
    sErr = "timeout";
    return false;
  }
  if (rc < 0) {
    int nErrno = errno;
    ClearReturned(set);
    return TavSockSetError(nErrno, set.GetFirstSd(), "select on socket", "", err, sErr);
  }
  pollfd* pEntries = set.GetEntries();
  for (size_t i = 0; i < set.GetCount(); i++) {
    if ((pEntries[i].revents & POLLNVAL) != 0) {
      err = TavTErr_Failure;
      sErr.Format("invalid socket descriptor #%d at poll() entry #%d", pEntries[i].fd,
                  static_cast<int>(i));
      ClearReturned(set);
      return false;
    }
    MapHangUp(pEntries[i]);
  }
  return true;
}

// ---------------------------------------------------------------------------
// CSocketEvent

CSocketEvent::~CSocketEvent() {
  TavTermErr err;
  CStr sErr;
  bool rc = Close(err, sErr);
  TAV_ASSERT_EX(rc, 0, "rc", 1);
}

bool CSocketEvent::Create(TavTermErr& err, CStr& sErr) {
  QzCritSecLock lock(m_cs, "CSocketEvent::Create");
  if (m_hSignal != -1 || m_hWait != -1) {
    TavTermErr errClose;
    CStr sErrClose;
    CloseEnds(errClose, sErrClose);
  }
  int fds[2] = {-1, -1};
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) {
    return TavSockSetError(errno, -1, "event: socketpair", "", err, sErr);
  }
  m_hSignal = fds[0];
  m_hWait = fds[1];
  m_bSignalled = false;
  return true;
}

bool CSocketEvent::Signal(TavTermErr& err, CStr& sErr) {
  QzCritSecLock lock(m_cs, "CSocketEvent::Signal");
  if (m_bSignalled) return true;
  const unsigned char byte = 1;
  for (;;) {
    // MSG_NOSIGNAL: a wait end that is already closed must give EPIPE here,
    // not end the process.
    ssize_t n = send(m_hSignal, &byte, 1, MSG_NOSIGNAL);
    if (n == 1) {
      m_bSignalled = true;
      return true;
    }
    if (n == 0 || (n < 0 && errno == EINTR)) continue;
    return TavSockSetError(n < 0 ? errno : 0, m_hSignal, "event: sending data", "", err, sErr);
  }
}

bool CSocketEvent::Reset(TavTermErr& err, CStr& sErr) {
  QzCritSecLock lock(m_cs, "CSocketEvent::Reset");
  if (!m_bSignalled) return true;
  unsigned char buf[256];
  for (;;) {
    ssize_t n = read(m_hWait, buf, sizeof(buf));
    if (n > 0) {
      m_bSignalled = false;
      return true;
    }
    // errno means nothing after a read of 0 bytes, so none is named.
    if (n == 0) return TavSockSetError(0, m_hWait, "event: receiving EOF", "", err, sErr);
    if (errno != EINTR && errno != EAGAIN) {
      return TavSockSetError(errno, m_hWait, "event: receiving data", "", err, sErr);
    }
  }
}

bool CSocketEvent::Close(TavTermErr& err, CStr& sErr) {
  QzCritSecLock lock(m_cs, "CSocketEvent::Close");
  CloseEnds(err, sErr);
  return true;
}

void CSocketEvent::CloseEnds(TavTermErr& err, CStr& sErr) {
  if (m_hSignal != -1) {
    if (close(m_hSignal) != 0) {
      TavSockSetError(errno, m_hSignal, "event: close signal", "", err, sErr);
    }
    m_hSignal = -1;
  }
  if (m_hWait != -1) {
    if (close(m_hWait) != 0) {
      TavSockSetError(errno, m_hWait, "event: close waiting", "", err, sErr);
    }
    m_hWait = -1;
  }
  m_bSignalled = false;
}
