// tav-socket-recv.cpp: the receive side of vSocket: the physical read,
// plain or through TLS, and the buffered readers built on it (bytes, exact
// blocks, lines, everything to the end, bodies of known length, files).
//
// The receive buffer holds `m_recv_buf_ix` .. `m_recv_buf_len` unconsumed
// bytes; `m_recv_ready` mirrors their count for other threads. Readers take
// from the buffer first and refill it with one blocking read of its whole
// capacity. Large reads (RecvBuf and RecvSome of 32 KiB or more, bodies by
// length, RecvSomeDirect of any size) read straight into the destination
// once the buffer is used up, so bulk data is copied once. Readers that
// scan for a delimiter look at the buffered bytes in place (RecvView).
//
// A blocking read retries would-block (the descriptor's SO_RCVTIMEO ends
// each wait) and interruptions until the receive time-out less one second
// has passed, asking the stop query between tries.
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "portable/core/tav-string-util.h"
#include "portable/files/tav-file-info.h"
#include "portable/files/tav-file-io.h"
#include "portable/net/tav-sock-event.h"
#include "portable/net/tav-socket-base.h"
#include "portable/net/tav-socket-internal.h"
#include "portable/net/tav-socket.h"

using CStr = TAV::CStringT<char>;

namespace {

// First capacity of a body read by length; it doubles from there.
constexpr uint32_t kGrowFirst = 1u << 20;

bool FailNoMemory(TavTermErr& err, CStr& sErr) {
  err = static_cast<TavErrType>(11);
  sErr = "vSocket::GetChunkByLength: out of memory";
  return false;
}

}  // namespace

void vSocket::CountReceived(const void* pData, uint32_t nCount) {
  const bool bFirst = m_bytes_recv == 0;
  g_nTotalBytesRecd.fetch_add(nCount, std::memory_order_relaxed);
  m_bytes_recv += nCount;
  if (bFirst && m_recv_timeout_after_data != 0) SetRecvTimeout(m_recv_timeout_after_data);
  RecordBytes(true, pData, nCount);
}

bool vSocket::PhysRecvBuf(void* pBuf, uint32_t nSize, uint32_t& nReceived, bool& bEnd,
                          bool bBlocking, bool& bWantRead, bool& bWantWrite, TavTermErr& err,
                          CStr& sErr) {
  nReceived = 0;
  bEnd = false;
  if (!bBlocking) bWantRead = bWantWrite = false;
  if (AskStop(err, sErr)) return false;
  if (m_replaying) return ReplayRecv(pBuf, nSize, nReceived, bEnd, err, sErr);
  if (!m_connected) {
    err = TavTErr_Failure;
    sErr = "Cannot Receive on disconnected socket";
    return false;
  }
  if (m_aborted.load(std::memory_order_acquire)) return AbortedFail("receiving data", err, sErr);
  if (m_bSSL)
    return PhysRecvTls(pBuf, nSize, nReceived, bEnd, bBlocking, bWantRead, bWantWrite, err, sErr);
  return PhysRecvPlain(pBuf, nSize, nReceived, bEnd, bBlocking, bWantRead, err, sErr);
}

bool vSocket::PhysRecvPlain(void* pBuf, uint32_t nSize, uint32_t& nReceived, bool& bEnd,
                            bool bBlocking, bool& bWantRead, TavTermErr& err, CStr& sErr) {
  const int64_t nEnd = TavSockWindowEnd(TavSockNowMs(), m_recv_timeout);
  for (;;) {
    ssize_t n = recv(m_sock, pBuf, nSize, bBlocking ? 0 : MSG_DONTWAIT);
    if (n > 0) {
      nReceived = static_cast<uint32_t>(n);
      CountReceived(pBuf, nReceived);
      return true;
    }
    const int nErrno = errno;
    // After an abort the shutdown looks like the peer's end: report it as
    // the abort it is, so no caller takes a cut-off reply for a whole one.
    if (m_aborted.load(std::memory_order_acquire)) return AbortedFail("receiving data", err, sErr);
    if (n == 0) {
      bEnd = true;
      return true;
    }
    const bool bWouldBlock = nErrno == EAGAIN || nErrno == EWOULDBLOCK;
    if (bWouldBlock && !bBlocking) {
      bWantRead = true;
      return true;
    }
    TavSockSetError(nErrno, m_sock, "receiving data", GetDescr(), err, sErr);
    if (!bWouldBlock && nErrno != EINTR) {
      DisconnectSilent();
      return false;
    }
    if (AskStop(err, sErr)) return false;
    if (TavSockNowMs() >= nEnd) {
      DisconnectSilent();
      return false;
    }
    if (!bBlocking) {
      bWantRead = true;
      return true;
    }
  }
}

bool vSocket::PhysRecvTls(void* pBuf, uint32_t nSize, uint32_t& nReceived, bool& bEnd,
                          bool bBlocking, bool& bWantRead, bool& bWantWrite, TavTermErr& err,
                          CStr& sErr) {
  const int64_t nEnd = TavSockWindowEnd(TavSockNowMs(), m_recv_timeout);
  const int nLen = static_cast<int>(std::min<uint32_t>(nSize, 1u << 30));
  for (;;) {
    ERR_clear_error();
    if (!m_pSSL_instance || m_sock == -1) {
      DisconnectSilent();
      err = TavTErr_Failure;
      sErr = "SSL not initialized";
      return false;
    }
    int r = SSL_read(m_pSSL_instance, pBuf, nLen);
    const int nReadErrno = errno;
    if (AskStop(err, sErr)) return false;
    if (r > 0) {
      m_tls_read_starved = false;
      nReceived = static_cast<uint32_t>(r);
      CountReceived(pBuf, nReceived);
      return true;
    }
    const int nCode = SSL_get_error(m_pSSL_instance, r);
    m_tls_read_starved = nCode == SSL_ERROR_WANT_READ;
    if (m_aborted.load(std::memory_order_acquire)) return AbortedFail("receiving data", err, sErr);
    if (nCode == SSL_ERROR_ZERO_RETURN) {
      bEnd = true;
      return true;
    }
    if (nCode == SSL_ERROR_SYSCALL) {
      // A system-call failure under TLS (a reset, say) is a failure, not a
      // clean end: taking it for one would pass a cut-off body as whole.
      TavSockSetError(nReadErrno != 0 ? nReadErrno : ECONNRESET, m_sock, "SSL receiving",
                      GetDescr(), err, sErr);
      DisconnectSilent();
      return false;
    }
    if (nCode == SSL_ERROR_WANT_X509_LOOKUP) {
      err = static_cast<TavErrType>(9);
      sErr = "Client certificate is required for this connection";
      DisconnectSilent();
      return false;
    }
    if (nCode == SSL_ERROR_WANT_READ || nCode == SSL_ERROR_WANT_WRITE) {
      if (!bBlocking) {
        (nCode == SSL_ERROR_WANT_READ ? bWantRead : bWantWrite) = true;
        return true;
      }
      if (AskStop(err, sErr)) return false;
      if (TavSockNowMs() < nEnd) continue;
      err = TavTErr_Network;
      sErr = "SSL timeout on WANT_READ";
    } else {
      err = TavTErr_Network;
      sErr.Format("SSL read error: bc=%d err=%d t=%s", r, nCode,
                  TavSockTlsErrorText().GetRawString());
    }
    DisconnectSilent();
    return false;
  }
}

// ---------------------------------------------------------------------------
// Buffered readers

bool vSocket::EnsureRecvBuf(const char* pszWho, TavTermErr& err, CStr& sErr) {
  if (!m_recv_buf) AllocateRecvBuffer(kTavSocketBufSize);
  if (m_recv_buf) return true;
  err = static_cast<TavErrType>(11);
  sErr.Format("%s: recv buffer not allocated, out of memory?", pszWho);
  return false;
}

bool vSocket::RefillRecvBuf(bool& bEnd, TavTermErr& err, CStr& sErr) {
  m_recv_buf_ix = m_recv_buf_len = 0;
  m_recv_ready.store(0, std::memory_order_relaxed);
  bool bWantRead = false, bWantWrite = false;
  uint32_t nGot = 0;
  do {
    if (!PhysRecvBuf(m_recv_buf, static_cast<uint32_t>(m_recv_buf_size), nGot, bEnd, true,
                     bWantRead, bWantWrite, err, sErr))
      return false;
  } while (nGot == 0 && !bEnd);
  m_recv_buf_len = nGot;
  m_recv_ready.store(static_cast<int32_t>(nGot), std::memory_order_relaxed);
  return true;
}

uint32_t vSocket::TakeBuffered(void* pDest, uint32_t nMax) {
  const uint32_t n = std::min(nMax, m_recv_buf_len - m_recv_buf_ix);
  if (n == 0) return 0;
  std::memcpy(pDest, m_recv_buf + m_recv_buf_ix, n);
  m_recv_buf_ix += n;
  m_recv_ready.store(static_cast<int32_t>(m_recv_buf_len - m_recv_buf_ix),
                     std::memory_order_relaxed);
  return n;
}

bool vSocket::RecvByte(unsigned char& ch, bool& bEnd, TavTermErr& err, CStr& sErr) {
  bEnd = false;
  if (!EnsureRecvBuf("vSocket::RecvByte", err, sErr)) return false;
  if (m_recv_buf_ix >= m_recv_buf_len) {
    if (!RefillRecvBuf(bEnd, err, sErr)) return false;
    if (bEnd) return true;
  }
  TakeBuffered(&ch, 1);
  return true;
}

bool vSocket::RecvBuf(void* pBuf, uint32_t nCount, TavTermErr& err, CStr& sErr) {
  if (!EnsureRecvBuf("vSocket::RecvByte", err, sErr)) return false;
  unsigned char* p = static_cast<unsigned char*>(pBuf);
  uint32_t nDone = 0;
  while (nDone < nCount) {
    nDone += TakeBuffered(p + nDone, nCount - nDone);
    if (nDone == nCount) break;
    bool bEnd = false;
    bool bOk;
    if (nCount - nDone >= kTavSocketDirectMin) {
      bool bWantRead = false, bWantWrite = false;
      uint32_t nGot = 0;
      bOk = PhysRecvBuf(p + nDone, nCount - nDone, nGot, bEnd, true, bWantRead, bWantWrite, err,
                        sErr);
      nDone += nGot;
    } else {
      bOk = RefillRecvBuf(bEnd, err, sErr);
    }
    if (bOk && bEnd) {
      err = TavTErr_Network;
      sErr.Format("Premature EOF. Received %d bytes out of %d", static_cast<int>(nDone),
                  static_cast<int>(nCount));
      bOk = false;
    }
    if (!bOk) {
      if (nDone < nCount) p[nDone] = 0;
      return false;
    }
  }
  return true;
}

bool vSocket::RecvSome(void* pBuf, uint32_t nMax, uint32_t& nGot, bool& bEnd, TavTermErr& err,
                       CStr& sErr) {
  nGot = 0;
  bEnd = false;
  if (nMax == 0) return true;
  if (!EnsureRecvBuf("vSocket::RecvByte", err, sErr)) return false;
  nGot = TakeBuffered(pBuf, nMax);
  if (nGot > 0) return true;
  if (nMax < kTavSocketDirectMin) {
    if (!RefillRecvBuf(bEnd, err, sErr)) return false;
    nGot = TakeBuffered(pBuf, nMax);
    return true;
  }
  bool bWantRead = false, bWantWrite = false;
  do {
    if (!PhysRecvBuf(pBuf, nMax, nGot, bEnd, true, bWantRead, bWantWrite, err, sErr)) return false;
  } while (nGot == 0 && !bEnd);
  return true;
}

bool vSocket::RecvSomeDirect(void* pBuf, uint32_t nMax, uint32_t& nGot, bool& bEnd, TavTermErr& err,
                             CStr& sErr) {
  nGot = 0;
  bEnd = false;
  if (nMax == 0) return true;
  if (!EnsureRecvBuf("vSocket::RecvByte", err, sErr)) return false;
  nGot = TakeBuffered(pBuf, nMax);
  if (nGot > 0) return true;
  bool bWantRead = false, bWantWrite = false;
  do {
    if (!PhysRecvBuf(pBuf, nMax, nGot, bEnd, true, bWantRead, bWantWrite, err, sErr)) return false;
  } while (nGot == 0 && !bEnd);
  return true;
}

bool vSocket::RecvView(const unsigned char*& pData, uint32_t& nAvail, bool& bEnd, TavTermErr& err,
                       CStr& sErr) {
  pData = nullptr;
  nAvail = 0;
  bEnd = false;
  if (!EnsureRecvBuf("vSocket::RecvByte", err, sErr)) return false;
  if (m_recv_buf_ix >= m_recv_buf_len) {
    if (!RefillRecvBuf(bEnd, err, sErr)) return false;
    if (bEnd) return true;
  }
  pData = m_recv_buf + m_recv_buf_ix;
  nAvail = m_recv_buf_len - m_recv_buf_ix;
  return true;
}

void vSocket::ConsumeBuffered(uint32_t nCount) {
  m_recv_buf_ix += std::min(nCount, m_recv_buf_len - m_recv_buf_ix);
  m_recv_ready.store(static_cast<int32_t>(m_recv_buf_len - m_recv_buf_ix),
                     std::memory_order_relaxed);
}

bool vSocket::SkipBytes(int64_t nCount, TavTermErr& err, CStr& sErr) {
  if (!EnsureRecvBuf("vSocket::RecvByte", err, sErr)) return false;
  int64_t nLeft = nCount;
  while (nLeft > 0) {
    if (m_recv_buf_ix >= m_recv_buf_len) {
      bool bEnd = false;
      if (!RefillRecvBuf(bEnd, err, sErr)) {
        sErr = "skipping body: " + sErr;
        return false;
      }
      if (bEnd) {
        err = TavTErr_Network;
        sErr.Format("socket closed while skipping %lld bytes", static_cast<long long>(nCount));
        return false;
      }
    }
    const uint32_t n =
        static_cast<uint32_t>(std::min<int64_t>(m_recv_buf_len - m_recv_buf_ix, nLeft));
    ConsumeBuffered(n);
    nLeft -= n;
  }
  return true;
}

bool vSocket::RecvLine(CStr& sLine, int nMaxLen, bool& bEnd, TavTermErr& err, CStr& sErr) {
  int nCRs = 0;
  return RecvLine(sLine, nMaxLen, bEnd, nCRs, err, sErr);
}

bool vSocket::RecvLine(CStr& sLine, int nMaxLen, bool& bEnd, int& nCRs, TavTermErr& err,
                       CStr& sErr) {
  nCRs = 0;
  const int nLimit = (nMaxLen <= 0 || nMaxLen > kTavSocketMaxLine) ? kTavSocketMaxLine : nMaxLen;
  sLine.Empty();
  bEnd = false;
  if (!EnsureRecvBuf("vSocket::RecvByte", err, sErr)) return false;
  for (;;) {
    if (m_recv_buf_ix >= m_recv_buf_len) {
      if (!RefillRecvBuf(bEnd, err, sErr)) {
        sErr = "receiving line: " + sErr;
        return false;
      }
      if (bEnd) return true;
    }
    const unsigned char* pStart = m_recv_buf + m_recv_buf_ix;
    const uint32_t nAvail = m_recv_buf_len - m_recv_buf_ix;
    const void* pLf = std::memchr(pStart, '\n', nAvail);
    const uint32_t nTake =
        pLf ? static_cast<uint32_t>(static_cast<const unsigned char*>(pLf) - pStart) : nAvail;
    sLine.Append(reinterpret_cast<const char*>(pStart), static_cast<int>(nTake));
    m_recv_buf_ix += nTake + (pLf ? 1 : 0);
    m_recv_ready.store(static_cast<int32_t>(m_recv_buf_len - m_recv_buf_ix),
                       std::memory_order_relaxed);
    if (pLf) {
      int nLen = sLine.GetLength();
      while (nLen > 0 && sLine[nLen - 1] == '\r') --nLen;
      nCRs = sLine.GetLength() - nLen;
      sLine.Truncate(nLen);
    }
    // One carriage return beyond the limit may still be the end of a CR LF.
    if (sLine.GetLength() > nLimit + (pLf ? 0 : 1)) {
      err = static_cast<TavErrType>(9);
      sErr =
          "line too long: " + GfPrintableA(sLine.GetRawString(), std::min(128, sLine.GetLength())) +
          "...";
      return false;
    }
    if (pLf) return true;
  }
}

bool vSocket::RecvBufTillTheEnd(CStr& str, TavTermErr& err, CStr& sErr) {
  if (!EnsureRecvBuf("vSocket::RecvByte", err, sErr)) return false;
  for (;;) {
    const uint32_t nAvail = m_recv_buf_len - m_recv_buf_ix;
    if (static_cast<int64_t>(str.GetLength()) + nAvail > kTavSocketMaxBody) {
      err = TavTErr_Failure;
      sErr.Format("TillTheEnd too long: %d", str.GetLength());
      return false;
    }
    str.Append(reinterpret_cast<const char*>(m_recv_buf + m_recv_buf_ix), static_cast<int>(nAvail));
    m_recv_buf_ix = m_recv_buf_len;
    m_recv_ready.store(0, std::memory_order_relaxed);
    bool bEnd = false;
    if (!RefillRecvBuf(bEnd, err, sErr)) {
      sErr = "getting tail: " + sErr;
      return false;
    }
    if (bEnd) return true;
  }
}

bool vSocket::GetChunkByLength(int64_t nLength, CStr& str, TavTermErr& err, CStr& sErr) {
  if (!EnsureRecvBuf("vSocket::GetChunkByLength", err, sErr)) return false;
  if (nLength < 0 || nLength > kTavSocketMaxBody) {
    err = TavTErr_Failure;
    sErr.Format("chunk too long: %lld", static_cast<long long>(nLength));
    return false;
  }
  str.Empty();
  if (nLength == 0) return true;
  const uint32_t nTotal = static_cast<uint32_t>(nLength);
  uint32_t nCap = std::min<uint32_t>(nTotal, kGrowFirst);
  char* p = str.GetBuffer(static_cast<int>(nCap));
  if (p == nullptr) return FailNoMemory(err, sErr);
  uint32_t nDone = TakeBuffered(p, nCap);
  while (nDone < nTotal) {
    if (nDone == nCap) {
      // Room for what came so far again: the string doubles as bytes come.
      nCap = static_cast<uint32_t>(std::min<uint64_t>(nTotal, uint64_t{nCap} * 2));
      str.SetLength(static_cast<int>(nDone));
      p = str.GetBuffer(static_cast<int>(nCap));
      if (p == nullptr) return FailNoMemory(err, sErr);
      nDone += TakeBuffered(p + nDone, nCap - nDone);
      continue;
    }
    bool bEnd = false, bWantRead = false, bWantWrite = false;
    uint32_t nGot = 0;
    const uint32_t nAsk = std::min<uint32_t>(nCap - nDone, kTavSocketBufSize);
    if (!PhysRecvBuf(p + nDone, nAsk, nGot, bEnd, true, bWantRead, bWantWrite, err, sErr)) {
      str.ReleaseBufferSetLength(static_cast<int>(nDone));
      sErr = "receiving body: " + sErr;
      return false;
    }
    nDone += nGot;
    if (bEnd) {
      str.ReleaseBufferSetLength(static_cast<int>(nDone));
      err = TavTErr_Network;
      sErr = "socket closed while receiving message body";
      return false;
    }
  }
  str.ReleaseBufferSetLength(static_cast<int>(nTotal));
  return true;
}

bool vSocket::ReceiveFile(const CStr& sPath, int64_t nSize, int64_t& nReceived, TavTermErr& err,
                          CStr& sErr) {
  nReceived = 0;
  if (!EnsureRecvBuf("vSocket::RecvByte", err, sErr)) return false;
  CTavHandle h;
  if (!QzOpenLocalFileForWrite(sPath, false, QzAttr_UnixBits | 0644, h, err, sErr)) return false;
  while (nReceived < nSize) {
    if (m_recv_buf_ix >= m_recv_buf_len) {
      bool bEnd = false;
      if (!RefillRecvBuf(bEnd, err, sErr)) return false;
      if (bEnd) {
        h.Close();
        err = TavTErr_Network;
        sErr.Format("Downloaded %lld bytes which is less than expected %lld bytes",
                    static_cast<long long>(nReceived), static_cast<long long>(nSize));
        return false;
      }
    }
    const uint32_t n =
        static_cast<uint32_t>(std::min<int64_t>(m_recv_buf_len - m_recv_buf_ix, nSize - nReceived));
    if (!QzWriteLocalFile(h, m_recv_buf + m_recv_buf_ix, n, err, sErr)) return false;
    m_recv_buf_ix += n;
    m_recv_ready.store(static_cast<int32_t>(m_recv_buf_len - m_recv_buf_ix),
                       std::memory_order_relaxed);
    nReceived += n;
  }
  return h.Close(err, sErr);
}

void vSocket::DropRecvBuf() {
  m_recv_buf_ix = m_recv_buf_len;
  m_recv_ready.store(0, std::memory_order_relaxed);
}

uint32_t vSocket::BytesReadyToReceive() const {
  const int32_t n = m_recv_ready.load(std::memory_order_relaxed);
  return n > 0 ? static_cast<uint32_t>(n) : 0;
}

int vSocket::GetReadyToReadBytes() const {
  const int32_t n = m_recv_ready.load(std::memory_order_relaxed);
  if (n > 0) return n;
  if (!m_bSSL || !m_pSSL_instance) return n;
  const int nDecrypted = SSL_pending(m_pSSL_instance);
  if (nDecrypted > 0) return nDecrypted;
  return TlsHoldsBytes() ? 1 : 0;
}

bool vSocket::TlsHoldsBytes() const {
  if (!m_bSSL || !m_pSSL_instance) return false;
  if (SSL_pending(m_pSSL_instance) > 0) return true;
  // Records read ahead but not yet decrypted. After a read that wanted more
  // from the kernel they are only part of a record: then the kernel is
  // the one to wait for.
  return !m_tls_read_starved && SSL_has_pending(m_pSSL_instance) == 1;
}

bool vSocket::HasBytesToRead(TavTermErr& err, CStr& sErr) {
  if (GetReadyToReadBytes() > 0) return true;
  TavSockEventSet set;
  set.SetWantRead(m_sock);
  if (TavSockSelect(set, 0, err, sErr)) return true;
  if (err == TavTErr_Timeout) {
    err = TavTErr_Failure;
    sErr = "no bytes";
  }
  return false;
}
