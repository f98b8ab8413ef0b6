// tav-event-sp.cpp: the socket-pair event, whose state one `poll` can
// watch together with others.
//
// The marker is read and written only under the event's mutex, so among
// several waiters that `poll` wakes for one automatic-reset event only one
// takes the marker; the others find "no marker" and poll again. `poll`
// itself runs outside every mutex. `Close` marks the event closed under the
// mutex and closes the descriptors after leaving it; closing the write end
// wakes a thread that polls the read end (end of file), which then finds
// the event closed.
#include "portable/sys/tav-event.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <climits>

namespace {

using CStr = TAV::CStringT<char>;

int64_t MonotonicMilliSec() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

void CloseBoth(int fds[2]) {
  for (int i = 0; i < 2; i++) {
    if (fds[i] >= 0) close(fds[i]);
    fds[i] = -1;
  }
}

bool Fail(TavTermErr& err, CStr& sErr, TavErrType eKind, const char* pszText) {
  err = eKind;
  sErr = pszText;
  return false;
}

}  // namespace

TavSPEvent::~TavSPEvent() { Close(); }

bool TavSPEvent::CreateEvent(const CStr& sName, bool bManualReset, bool bInitialState) {
  QzEventMutexAutoLock lock(&m_mutex);
  if (!lock.IsLocked()) return false;
  if (m_bOpen) {
    TAV_ASSERT_EX(false, 0, "FALSE", 0);
    return false;
  }
  m_name = sName;
  m_bManualReset = bManualReset;
  // Close-on-exec: a program started meanwhile must not keep the pair open.
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, m_fds) != 0) {
    m_fds[0] = m_fds[1] = -1;
    return false;
  }
  int nFlags = fcntl(m_fds[1], F_GETFL, 0);
  if (nFlags < 0 || fcntl(m_fds[1], F_SETFL, nFlags | O_NONBLOCK) < 0) {
    CloseBoth(m_fds);
    return false;
  }
  CStr sErr;
  if (bInitialState && !WriteMarker(sErr)) {
    CloseBoth(m_fds);
    return false;
  }
  m_bOpen = true;
  return true;
}

bool TavSPEvent::SetEvent(TavTermErr& err, CStr& sErr) {
  QzEventMutexAutoLock lock(&m_mutex);
  if (!lock.IsLocked() || !m_bOpen) return Fail(err, sErr, TavTErr_Failure, "event is not open");
  // Take the marker that may be there first, so that one stays at most.
  bool bNoMarker = false;
  if ((!ReadMarker(bNoMarker, sErr) && !bNoMarker) || !WriteMarker(sErr)) {
    err = TavTErr_Failure;
    return false;
  }
  return true;
}

bool TavSPEvent::ResetEvent(TavTermErr& err, CStr& sErr) {
  QzEventMutexAutoLock lock(&m_mutex);
  if (!lock.IsLocked() || !m_bOpen) return Fail(err, sErr, TavTErr_Failure, "event is not open");
  bool bNoMarker = false;
  if (ReadMarker(bNoMarker, sErr) || bNoMarker) return true;
  err = TavTErr_Failure;
  return false;
}

bool TavSPEvent::WaitForEvent(uint32_t nMilliSec, TavTermErr& err, CStr& sErr) {
  CTightArray<TavSPEvent*> events(1, 1);
  events[0] = this;
  int nIndex = -1;
  return WaitForMultipleEvents(events, static_cast<int32_t>(nMilliSec), nIndex, err, sErr);
}

void TavSPEvent::Close() {
  int fds[2] = {-1, -1};
  {
    QzEventMutexAutoLock lock(&m_mutex);
    if (!lock.IsLocked() || !m_bOpen) return;
    m_bOpen = false;
    // Taken under the mutex so that a waiter never reads a half-reset pair.
    fds[0] = m_fds[0];
    fds[1] = m_fds[1];
    m_fds[0] = m_fds[1] = -1;
  }
  CloseBoth(fds);
}

bool TavSPEvent::IsOpen() {
  QzEventMutexAutoLock lock(&m_mutex);
  return lock.IsLocked() && m_bOpen;
}

bool TavSPEvent::WriteMarker(CStr& sErr) {
  const char cMarker = 1;
  for (;;) {
    ssize_t n = write(m_fds[0], &cMarker, 1);
    if (n == 1) return true;
    if (n <= 0 && (errno == EINTR || errno == EAGAIN)) continue;
    sErr.Format("write() err %d", errno);
    return false;
  }
}

bool TavSPEvent::ReadMarker(bool& bNoMarker, CStr& sErr) {
  bNoMarker = false;
  for (;;) {
    char c = 0;
    ssize_t n = read(m_fds[1], &c, 1);
    if (n == 1) return true;
    if (n == 0) {
      sErr = "read() EOF";
      return false;
    }
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      sErr = "no marker";
      bNoMarker = true;
      return false;
    }
    sErr.Format("read() err %d", errno);
    return false;
  }
}

int TavSPEvent::PollFdOrClosed() {
  QzEventMutexAutoLock lock(&m_mutex);
  return lock.IsLocked() && m_bOpen ? m_fds[1] : -1;
}

TavSPEvent::ETake TavSPEvent::TakeMarker(TavTermErr& err, CStr& sErr) {
  QzEventMutexAutoLock lock(&m_mutex);
  if (!lock.IsLocked() || !m_bOpen) {
    Fail(err, sErr, TavTErr_Failure, "event is not open");
    return ETake::kFailed;
  }
  bool bNoMarker = false;
  if (ReadMarker(bNoMarker, sErr)) {
    if (!m_bManualReset || WriteMarker(sErr)) return ETake::kTaken;
  } else if (bNoMarker) {
    return ETake::kNoMarker;  // another waiter took it first
  }
  err = TavTErr_Failure;
  return ETake::kFailed;
}

bool TavSPEvent::WaitForMultipleEvents(const CTightArray<TavSPEvent*>& events, int32_t nMilliSec,
                                       int& nIndex, TavTermErr& err, CStr& sErr) {
  nIndex = -1;
  const int nCount = events.GetSize();
  if (nCount == 0) return Fail(err, sErr, TavTErr_Failure, "empty event array");
  const int64_t nDeadline = nMilliSec > 0 ? MonotonicMilliSec() + nMilliSec : 0;
  CTightArray<struct pollfd> polls(static_cast<size_t>(nCount), static_cast<size_t>(nCount));
  for (;;) {
    int nPollTimeout = nMilliSec < 0 ? -1 : 0;
    if (nMilliSec > 0) {
      const int64_t nNow = MonotonicMilliSec();
      if (nNow >= nDeadline) return Fail(err, sErr, TavTErr_Timeout, "timeout (1)");
      nPollTimeout = static_cast<int>(std::min<int64_t>(nDeadline - nNow, INT_MAX));
    }
    for (int i = 0; i < nCount; i++) {
      TavSPEvent* pEvent = events[i];
      const int fd = pEvent ? pEvent->PollFdOrClosed() : -1;
      if (fd < 0) {
        err = TavTErr_Failure;
        sErr.Format(pEvent ? "event #%d is closed" : "event #%d is NULL", i);
        return false;
      }
      polls[i] = {fd, POLLIN, 0};
    }
    int rc = poll(&polls[0], static_cast<nfds_t>(nCount), nPollTimeout);
    if (rc < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      err = TavTErr_Failure;
      sErr.Format("error %d", errno);
      return false;
    }
    if (rc == 0) return Fail(err, sErr, TavTErr_Timeout, "timeout (2)");
    int nReady = -1;
    for (int i = 0; i < nCount && nReady < 0; i++)
      if (polls[i].revents & (POLLIN | POLLERR | POLLHUP | POLLNVAL)) nReady = i;
    if (nReady < 0) continue;
    ETake take = events[nReady]->TakeMarker(err, sErr);
    if (take == ETake::kFailed) return false;
    if (take == ETake::kTaken) {
      nIndex = nReady;
      return true;
    }
  }
}

bool QzWaitForMultipleEvents(const CTightArray<TavSPEvent*>& events, int nSeconds, int& nIndex,
                             TavTermErr& err, CStr& sErr) {
  // Seconds beyond what 32-bit milliseconds hold wait as long as they can.
  const int32_t nMilliSec =
      nSeconds < 0 ? -1
                   : static_cast<int32_t>(std::min<int64_t>(int64_t{nSeconds} * 1000, INT32_MAX));
  if (TavSPEvent::WaitForMultipleEvents(events, nMilliSec, nIndex, err, sErr)) return true;
  if (err != TavTErr_Timeout) return false;
  nIndex = -1;
  return true;
}
