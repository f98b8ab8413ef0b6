// tav-socket-peek.cpp: looking at incoming bytes without consuming them,
// and half-closing the sending direction.
//
// `PeekBuf` looks into the kernel's queue (a server sensing whether a new
// connection starts with a TLS hello). It waits for readability with poll
// in slices of at most one second, so it neither spins on a non-blocking
// descriptor nor misses a stop request, and returns as soon as any bytes
// are there, telling how many. `PeekByte` and `PeekBuffer` look into the
// socket's own receive buffer and read more only without blocking, for
// callers that multiplex.
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

#include "portable/net/tav-sock-event.h"
#include "portable/net/tav-socket-base.h"
#include "portable/net/tav-socket-internal.h"
#include "portable/net/tav-socket.h"

using CStr = TAV::CStringT<char>;

namespace {

constexpr int kPeekSliceMs = 1000;

}  // namespace

bool vSocket::PeekBuf(void* pBuf, uint32_t nSize, uint32_t& nPeeked, TavTermErr& err, CStr& sErr) {
  nPeeked = 0;
  if (nSize == 0) return true;
  const int64_t nEnd = TavSockWindowEnd(TavSockNowMs(), m_recv_timeout);
  for (;;) {
    ssize_t n = recv(m_sock, pBuf, nSize, MSG_PEEK | MSG_DONTWAIT);
    const int nErrno = errno;
    if (m_aborted.load(std::memory_order_acquire)) return AbortedFail("peeking data", err, sErr);
    if (n > 0) {
      nPeeked = static_cast<uint32_t>(n);
      if (nPeeked < nSize) static_cast<unsigned char*>(pBuf)[nPeeked] = 0;
      return true;
    }
    if (n == 0) {
      err = TavTErr_Network;
      sErr = "Connection closed";
      DisconnectSilent();
      return false;
    }
    if (nErrno != EAGAIN && nErrno != EWOULDBLOCK && nErrno != EINTR) {
      TavSockSetError(nErrno, m_sock, "peeking data", GetDescr(), err, sErr);
      DisconnectSilent();
      return false;
    }
    if (AskStop(err, sErr)) return false;
    const int64_t nLeft = nEnd - TavSockNowMs();
    if (nLeft <= 0) {
      TavSockSetError(ETIMEDOUT, m_sock, "peeking data", GetDescr(), err, sErr);
      DisconnectSilent();
      return false;
    }
    TavSockEventSet set;
    set.SetWantRead(m_sock);
    if (!TavSockSelect(set, static_cast<int>(std::min<int64_t>(nLeft, kPeekSliceMs)), err, sErr) &&
        err != TavTErr_Timeout) {
      DisconnectSilent();
      return false;
    }
  }
}

bool vSocket::PeekBuf(void* pBuf, uint32_t nSize, TavTermErr& err, CStr& sErr) {
  uint32_t nPeeked = 0;
  return PeekBuf(pBuf, nSize, nPeeked, err, sErr);
}

// Makes the first `nNeed` unconsumed bytes available in the buffer when
// they can be had without blocking; the unconsumed bytes move to the front
// first, so offsets count from index 0 afterwards.
bool vSocket::PeekIntoBuffer(uint32_t nNeed, bool& bEnd, bool& bReadable, bool& bWantRead,
                             bool& bWantWrite, TavTermErr& err, CStr& sErr) {
  if (m_recv_buf_ix > 0) {
    std::memmove(m_recv_buf, m_recv_buf + m_recv_buf_ix, m_recv_buf_len - m_recv_buf_ix);
    m_recv_buf_len -= m_recv_buf_ix;
    m_recv_buf_ix = 0;
  }
  if (nNeed <= m_recv_buf_len) return true;
  if (!bReadable) {
    bWantRead = true;
    return true;
  }
  if (m_recv_buf_len == static_cast<uint32_t>(m_recv_buf_size)) {
    const int64_t nGrow = std::max<int64_t>(2 * static_cast<int64_t>(m_recv_buf_size), nNeed);
    if (nGrow <= INT_MAX) AllocateRecvBuffer(static_cast<int>(nGrow));
    if (nGrow > INT_MAX || !m_recv_buf) {
      err = static_cast<TavErrType>(11);
      sErr = "vSocket::PeekByte: recv buffer not allocated, out of memory?";
      return false;
    }
  }
  uint32_t nGot = 0;
  if (!PhysRecvBuf(m_recv_buf + m_recv_buf_len, m_recv_buf_size - m_recv_buf_len, nGot, bEnd, false,
                   bWantRead, bWantWrite, err, sErr))
    return false;
  if (bEnd) return true;
  bReadable = nGot > 0;
  m_recv_buf_len += nGot;
  m_recv_ready.store(static_cast<int32_t>(m_recv_buf_len), std::memory_order_relaxed);
  if (nNeed > m_recv_buf_len) bWantRead = true;
  return true;
}

bool vSocket::PeekByte(uint32_t nOffset, unsigned char& ch, bool& bEnd, bool& bReadable,
                       bool& bWantRead, bool& bWantWrite, TavTermErr& err, CStr& sErr) {
  bEnd = bWantRead = bWantWrite = false;
  if (!EnsureRecvBuf("vSocket::PeekByte", err, sErr)) return false;
  TAV_ASSERT_EX(nOffset <= m_recv_buf_len - m_recv_buf_ix, 0, "ix <= m_recv_buf_len", 1);
  if (!PeekIntoBuffer(nOffset + 1, bEnd, bReadable, bWantRead, bWantWrite, err, sErr)) return false;
  if (nOffset < m_recv_buf_len) {
    ch = m_recv_buf[nOffset];
    bWantRead = false;
  }
  return true;
}

bool vSocket::PeekBuffer(uint32_t nOffset, uint32_t nCount, uint32_t& nAvailable, bool& bEnd,
                         bool& bReadable, bool& bWantRead, bool& bWantWrite, TavTermErr& err,
                         CStr& sErr) {
  nAvailable = 0;
  bEnd = bWantRead = bWantWrite = false;
  if (!EnsureRecvBuf("vSocket::PeekByte", err, sErr)) return false;
  TAV_ASSERT_EX(nOffset <= m_recv_buf_len - m_recv_buf_ix, 0, "ix <= m_recv_buf_len", 1);
  if (!PeekIntoBuffer(nOffset + nCount, bEnd, bReadable, bWantRead, bWantWrite, err, sErr))
    return false;
  if (m_recv_buf_len > nOffset) nAvailable = std::min(nCount, m_recv_buf_len - nOffset);
  return true;
}

// ---------------------------------------------------------------------------
// Half-closing

bool vSocket::ShutdownSend(int nTimeout, TavTermErr& err, CStr& sErr) {
  QzCritSecLock lock(m_sock_lock, "vSocket::ShutdownSend");
  if (nTimeout <= 0) {
    err = TavTErr_Failure;
    sErr.Format("bad timeout %d", nTimeout);
    return false;
  }
  if (m_sock == -1) {
    err = TavTErr_Failure;
    sErr = "bad socket descriptor";
    return false;
  }
  if (m_bSSL) return ShutdownSendTls(nTimeout, err, sErr);
  if (shutdown(m_sock, SHUT_WR) != 0)
    return TavSockSetError(errno, m_sock, "ShutdownSend", GetDescr(), err, sErr);
  return true;
}

bool vSocket::ShutdownSendTls(int nTimeout, TavTermErr& err, CStr& sErr) {
  if (!m_pSSL_instance) {
    err = TavTErr_Failure;
    sErr = "m_bSSL is true while m_pSSL_instance is false";
    return false;
  }
  if (SSL_get_shutdown(m_pSSL_instance) & SSL_SENT_SHUTDOWN) return true;
  const int64_t nEnd = TavSockNowMs() + static_cast<int64_t>(nTimeout) * 1000;
  for (;;) {
    if (AskStop(err, sErr)) return false;
    ERR_clear_error();
    int r = SSL_shutdown(m_pSSL_instance);
    if (r >= 0 || (SSL_get_shutdown(m_pSSL_instance) & SSL_SENT_SHUTDOWN)) return true;
    const int nCode = SSL_get_error(m_pSSL_instance, r);
    if (nCode != SSL_ERROR_WANT_READ && nCode != SSL_ERROR_WANT_WRITE) {
      err = TavTErr_Network;
      sErr.Format("SSL_shutdown() error: bc=%d err=%d t=%s", r, nCode,
                  TavSockTlsErrorText().GetRawString());
      return false;
    }
    TavSockEventSet set;
    if (nCode == SSL_ERROR_WANT_READ)
      set.SetWantRead(m_sock);
    else
      set.SetWantWrite(m_sock);
    if (!TavSockSelect(set, 1000, err, sErr) && err != TavTErr_Timeout) {
      sErr = "waiting for WANT_READ/WANT_WRITE: " + sErr;
      return false;
    }
    if (TavSockNowMs() >= nEnd) {
      err = TavTErr_Timeout;
      sErr = "TLS timeout expired";
      return false;
    }
  }
}
