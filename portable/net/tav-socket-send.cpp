// tav-socket-send.cpp: the send side of vSocket: the send buffer in its
// two modes and the physical write, plain or through TLS.
//
// Blocking mode (the default) collects small writes in the 256 KiB buffer
// and writes whole buffers; a write of 32 KiB or more that finds the buffer
// empty goes to the kernel straight from the caller's bytes, so bulk data
// is not copied. Non-blocking mode (a multiplexing transport)
// writes what the kernel takes now and keeps the rest: the unsent bytes are
// `m_send_buf_start` .. `m_send_buf_ix`; the front is compacted only after
// more than 256 KiB were sent, and reset for free whenever the buffer runs
// empty, so most writes move no memory.
//
// A blocking write retries would-block (the descriptor's SO_SNDTIMEO ends
// each wait) until the send time-out less one second has passed; when it
// then fails for good, the text tells both what happened first and last.
//
// A TLS connection whose records collect in a writer of its own (every
// server connection, and a client connection that asked for one,
// tav-socket-send-behind.h) hands them on before every TLS send returns
// (`FlushTlsWrites`): a send of many records costs one system call, made
// on the writer's thread for a large send, and no byte the caller handed
// over waits for a later send when it then waits for input. A
// non-blocking send hands over only what the writer has room for; with
// none it reports would-block. A large piece that finds the send buffer
// empty (once what it held went) and room for the whole piece in the
// writer is encrypted straight from the caller's bytes, not copied first.
// Only a server connection, when the next request is already here
// (buffered or in the kernel), may let a short send stay with the writer
// until the next one (`TavSendBehind::Hold`); its read BIO flushes it
// before the connection would wait for its peer.
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <sys/socket.h>

#include <cerrno>
#include <climits>
#include <cstring>

#include "portable/net/tav-socket-base.h"
#include "portable/net/tav-socket-internal.h"
#include "portable/net/tav-socket-send-behind.h"
#include "portable/net/tav-socket.h"

using CStr = TAV::CStringT<char>;

namespace {

// The error of a write that failed for good, after an earlier would-block
// in the same call (`errFirst`/`sFirst`, kind None when there was none).
void CombineWithEarlier(TavTermErr errFirst, const CStr& sFirst, TavTermErr& err, CStr& sErr) {
  if (errFirst == TavTErr_None) return;
  err = errFirst;
  sErr = sFirst + ", then " + sErr;
}

}  // namespace

bool vSocket::AskStop(TavTermErr& err, CStr& sErr) {
  return m_callbacks && m_callbacks->cbShouldStop(err, sErr);
}

bool vSocket::AbortedFail(const char* pszAction, TavTermErr& err, CStr& sErr) {
  TavSockSetError(ECONNABORTED, m_sock, pszAction, GetDescr(), err, sErr);
  DisconnectSilent();
  return false;
}

bool vSocket::PhysSendBuf(const void* pData, uint32_t nCount, bool bBlocking, bool& bWantRead,
                          bool& bWantWrite, uint32_t& nWritten, TavTermErr& err, CStr& sErr) {
  nWritten = 0;
  bWantRead = bWantWrite = false;
  TAV_ASSERT_EX(nCount > 0, 0, "len>0", 1);
  if (nCount == 0) return true;
  if (AskStop(err, sErr)) return false;
  if (m_replaying) {
    if (!ReplaySend(pData, nCount, err, sErr)) return false;
    nWritten = nCount;
    return true;
  }
  if (!m_connected) {
    err = TavTErr_Failure;
    sErr = "Cannot Send on disconnected socket";
    return false;
  }
  if (m_aborted.load(std::memory_order_acquire)) return AbortedFail("sending data", err, sErr);
  const unsigned char* p = static_cast<const unsigned char*>(pData);
  if (m_bSSL) return PhysSendTls(p, nCount, bBlocking, bWantRead, bWantWrite, nWritten, err, sErr);
  return PhysSendPlain(p, nCount, bBlocking, bWantWrite, nWritten, err, sErr);
}

bool vSocket::PhysSendPlain(const unsigned char* p, uint32_t nCount, bool bBlocking,
                            bool& bWantWrite, uint32_t& nWritten, TavTermErr& err, CStr& sErr) {
  const int64_t nEnd = TavSockWindowEnd(TavSockNowMs(), m_send_timeout);
  TavTermErr errFirst;
  CStr sFirst;
  uint32_t nDone = 0;
  while (nDone < nCount) {
    ssize_t n =
        send(m_sock, p + nDone, nCount - nDone, MSG_NOSIGNAL | (bBlocking ? 0 : MSG_DONTWAIT));
    if (n > 0) {
      g_nTotalBytesSent.fetch_add(n, std::memory_order_relaxed);
      m_bytes_sent += n;
      RecordBytes(false, p + nDone, static_cast<uint32_t>(n));
      nDone += static_cast<uint32_t>(n);
      if (bBlocking) continue;
      nWritten = nDone;
      bWantWrite = nDone < nCount;
      return true;
    }
    const int nErrno = errno;
    if (m_aborted.load(std::memory_order_acquire)) return AbortedFail("sending data", err, sErr);
    if (nErrno == EINTR) continue;
    TavSockSetError(nErrno, m_sock, "sending data", GetDescr(), err, sErr);
    sErr.AppendFormat(": send-len=%d", static_cast<int>(nCount));
    if (nErrno == EAGAIN || nErrno == EWOULDBLOCK) {
      if (!bBlocking) {
        bWantWrite = true;
        return true;
      }
      if (AskStop(err, sErr)) return false;
      if (TavSockNowMs() < nEnd) {
        errFirst = err;
        sFirst = sErr;
        continue;
      }
    }
    CombineWithEarlier(errFirst, sFirst, err, sErr);
    DisconnectSilent();
    return false;
  }
  nWritten = nDone;
  return true;
}

bool vSocket::PhysSendTls(const unsigned char* p, uint32_t nCount, bool bBlocking, bool& bWantRead,
                          bool& bWantWrite, uint32_t& nWritten, TavTermErr& err, CStr& sErr) {
  ERR_clear_error();
  if (!m_pSSL_instance || m_sock == -1) {
    DisconnectSilent();
    err = TavTErr_Failure;
    sErr = "SSL not initialized";
    return false;
  }
  // A non-blocking send through the connection's own writer takes what
  // the writer has room for, so the writer never makes it wait.
  if (!bBlocking) {
    if (TavSendBehind* pWriter = TavSendBehindOf(SSL_get_wbio(m_pSSL_instance))) {
      const size_t nRoom = pWriter->Room();
      if (nRoom == 0) {
        bWantWrite = true;
        return true;
      }
      if (nCount > nRoom) nCount = static_cast<uint32_t>(nRoom);
    }
  }
  const int64_t nEnd = TavSockWindowEnd(TavSockNowMs(), m_send_timeout);
  TavTermErr errFirst;
  CStr sFirst;
  uint32_t nDone = 0;
  for (;;) {
    const int nLen = static_cast<int>(nCount - nDone > INT_MAX ? INT_MAX : nCount - nDone);
    int r = SSL_write(m_pSSL_instance, p + nDone, nLen);
    if (AskStop(err, sErr)) return false;
    if (r > 0) {
      g_nTotalBytesSent.fetch_add(r, std::memory_order_relaxed);
      m_bytes_sent += r;
      RecordBytes(false, p + nDone, static_cast<uint32_t>(r));
      nDone += static_cast<uint32_t>(r);
      nWritten = nDone;
      // Partial writes are allowed in non-blocking TLS mode.
      if (nDone == nCount || !bBlocking) return FlushTlsWrites(err, sErr);
      if (r == nLen) continue;  // the rest of a write beyond INT_MAX bytes
      err = static_cast<TavErrType>(9);
      sErr.Format("SSL written not enough chars to socket: %d < %d", r, nLen);
      DisconnectSilent();
      return false;
    }
    const int nCode = SSL_get_error(m_pSSL_instance, r);
    const int nErrno = errno;
    if (m_aborted.load(std::memory_order_acquire)) return AbortedFail("SSL sending", err, sErr);
    if (nCode == SSL_ERROR_WANT_READ || nCode == SSL_ERROR_WANT_WRITE) {
      if (!bBlocking) {
        (nCode == SSL_ERROR_WANT_READ ? bWantRead : bWantWrite) = true;
        return true;
      }
      err = TavTErr_Network;
      sErr = "Timeout on SSL_ERROR_WANT_WRITE";
      if (TavSockNowMs() < nEnd) {
        errFirst = err;
        sFirst = sErr;
        continue;
      }
    } else if (nCode == SSL_ERROR_SYSCALL) {
      CStr sAction;
      sAction.Format("SSL sending [%d]", r);
      TavSockSetError(nErrno, m_sock, sAction, GetDescr(), err, sErr);
      err = TavTErr_Network;
    } else if (nCode == SSL_ERROR_ZERO_RETURN) {
      err = TavTErr_Network;
      sErr = "SSL connection closed while writing";
    } else {
      err = TavTErr_Network;
      sErr.Format("SSL write error: c=%d err=%d t=%s", r, nCode,
                  TavSockTlsErrorText().GetRawString());
    }
    CombineWithEarlier(errFirst, sFirst, err, sErr);
    DisconnectSilent();
    return false;
  }
}

bool vSocket::FlushTlsWrites(TavTermErr& err, CStr& sErr) {
  TavSendBehind* pWriter = TavSendBehindOf(SSL_get_wbio(m_pSSL_instance));
  if (!pWriter) return true;
  // The next request already here: a short reply may go with the next one
  // (the read BIO flushes it before any wait for the peer).
  if (pWriter->Hold(GetReadyToReadBytes() > 0)) return true;
  if (pWriter->Flush()) return true;
  if (m_aborted.load(std::memory_order_acquire)) return AbortedFail("SSL sending", err, sErr);
  TavSockSetError(pWriter->ErrorNo(), m_sock, "SSL sending", GetDescr(), err, sErr);
  err = TavTErr_Network;
  DisconnectSilent();
  return false;
}

bool vSocket::DrainTlsWrites() {
  if (!m_bSSL || !m_pSSL_instance) return true;
  TavSendBehind* pWriter = TavSendBehindOf(SSL_get_wbio(m_pSSL_instance));
  return !pWriter || pWriter->Drain();
}

// ---------------------------------------------------------------------------
// The send buffer

bool vSocket::EnsureSendBuf(const char* pszWho, TavTermErr& err, CStr& sErr) {
  if (!m_send_buf) AllocateSendBuffer(kTavSocketBufSize);
  if (m_send_buf) return true;
  err = static_cast<TavErrType>(11);
  sErr.Format("%s: send buffer not allocated, out of memory?", pszWho);
  return false;
}

void vSocket::AccountNonBlockingWrite(uint32_t nWritten) {
  m_send_buf_start += nWritten;
  if (m_send_buf_start == m_send_buf_ix) {
    m_send_buf_start = m_send_buf_ix = 0;
  } else if (m_send_buf_start > static_cast<uint32_t>(kTavSocketBufSize)) {
    std::memmove(m_send_buf, m_send_buf + m_send_buf_start, m_send_buf_ix - m_send_buf_start);
    m_send_buf_ix -= m_send_buf_start;
    m_send_buf_start = 0;
  }
}

bool vSocket::WriteUnsentNonBlocking(TavTermErr& err, CStr& sErr) {
  bool bWantRead = false, bWantWrite = false;
  uint32_t nWritten = 0;
  if (!PhysSendBuf(m_send_buf + m_send_buf_start, m_send_buf_ix - m_send_buf_start, false,
                   bWantRead, bWantWrite, nWritten, err, sErr))
    return false;
  AccountNonBlockingWrite(nWritten);
  return true;
}

bool vSocket::SendDirectToWriter(const unsigned char* p, uint32_t nCount, bool& bDone,
                                 TavTermErr& err, CStr& sErr) {
  bDone = false;
  TavSendBehind* pWriter = TlsWriter();
  if (!pWriter || m_replaying || m_recording) return true;
  // What is buffered goes first; only when it all went and the writer has
  // room for the whole piece is the piece encrypted straight from the
  // caller's bytes.
  if (m_send_buf_ix > m_send_buf_start && !WriteUnsentNonBlocking(err, sErr)) return false;
  if (m_send_buf_ix > m_send_buf_start || pWriter->Room() < nCount) return true;
  bool bWantRead = false, bWantWrite = false;
  uint32_t nWritten = 0;
  if (!PhysSendBuf(p, nCount, false, bWantRead, bWantWrite, nWritten, err, sErr)) return false;
  if (nWritten == nCount) {
    bDone = true;
    return true;
  }
  // Not expected (the room was there): the rest is buffered as usual.
  bDone = true;
  return SendBuf(p + nWritten, nCount - nWritten, err, sErr);
}

bool vSocket::SendBuf(const void* pData, uint32_t nCount, TavTermErr& err, CStr& sErr) {
  if (!EnsureSendBuf("vSocket::SendBuf", err, sErr)) return false;
  const unsigned char* p = static_cast<const unsigned char*>(pData);
  const uint32_t nSize = static_cast<uint32_t>(m_send_buf_size);
  bool bWantRead = false, bWantWrite = false;
  uint32_t nWritten = 0;
  if (!m_nonblocking_send) {
    if (m_send_buf_ix > 0 && nCount > nSize - m_send_buf_ix) {
      const uint32_t nPart = nSize - m_send_buf_ix;
      std::memcpy(m_send_buf + m_send_buf_ix, p, nPart);
      p += nPart;
      nCount -= nPart;
      if (!PhysSendBuf(m_send_buf, nSize, true, bWantRead, bWantWrite, nWritten, err, sErr))
        return false;
      m_send_buf_ix = 0;
    }
    if (m_send_buf_ix == 0 && nCount >= kTavSocketDirectMin)
      return PhysSendBuf(p, nCount, true, bWantRead, bWantWrite, nWritten, err, sErr);
  } else if (nCount >= kTavSocketDirectMin && TlsWriter() != nullptr) {
    bool bDone = false;
    if (!SendDirectToWriter(p, nCount, bDone, err, sErr)) return false;
    if (bDone) return true;
  }
  if (m_nonblocking_send && static_cast<uint64_t>(m_send_buf_ix) + nCount > nSize) {
    if (m_send_buf_ix > m_send_buf_start && !WriteUnsentNonBlocking(err, sErr)) return false;
    const uint64_t nNeed = static_cast<uint64_t>(m_send_buf_ix) + nCount;
    if (nNeed > static_cast<uint64_t>(m_send_buf_size)) {
      const uint64_t nGrow = 2 * static_cast<uint64_t>(m_send_buf_size) + nCount;
      if (nGrow <= INT_MAX) AllocateSendBuffer(static_cast<int>(nGrow));
      if (nGrow > INT_MAX || !m_send_buf) {
        err = static_cast<TavErrType>(11);
        sErr = "vSocket::SendBuf: send buffer not allocated, out of memory?";
        return false;
      }
    }
  }
  TAV_ASSERT_EX(m_send_buf_ix + nCount <= static_cast<uint32_t>(m_send_buf_size), 0,
                "m_send_buf_ix <= m_send_buf_size", 1);
  if (nCount != 0) std::memcpy(m_send_buf + m_send_buf_ix, p, nCount);
  m_send_buf_ix += nCount;
  return true;
}

bool vSocket::SendByte(unsigned char ch, TavTermErr& err, CStr& sErr) {
  return SendBuf(&ch, 1, err, sErr);
}

bool vSocket::SendString(const CStr& str, TavTermErr& err, CStr& sErr) {
  if (str.IsEmpty()) return true;
  return SendBuf(str.GetRawString(), static_cast<uint32_t>(str.GetLength()), err, sErr);
}

bool vSocket::SendLine(const CStr& str, TavTermErr& err, CStr& sErr) {
  if (!SendString(str, err, sErr) || !SendBuf("\r\n", 2, err, sErr)) return false;
  return Flush(err, sErr);
}

bool vSocket::Flush(TavTermErr& err, CStr& sErr) {
  if (m_nonblocking_send) {
    if (m_send_buf_ix > m_send_buf_start) return WriteUnsentNonBlocking(err, sErr);
    return true;
  }
  if (m_send_buf_ix == 0) return true;
  bool bWantRead = false, bWantWrite = false;
  uint32_t nWritten = 0;
  if (!PhysSendBuf(m_send_buf, m_send_buf_ix, true, bWantRead, bWantWrite, nWritten, err, sErr))
    return false;
  m_send_buf_ix = 0;
  return true;
}

bool vSocket::NonBlockFlush(bool& bWantRead, bool& bWantWrite, bool& bFlushed, TavTermErr& err,
                            CStr& sErr) {
  bWantRead = bWantWrite = bFlushed = false;
  if (!m_nonblocking_send) {
    err = TavTErr_Failure;
    sErr = "NonBlockFlush does not supported in blocking mode";
    return false;
  }
  if (m_send_buf_ix > m_send_buf_start) {
    uint32_t nWritten = 0;
    if (!PhysSendBuf(m_send_buf + m_send_buf_start, m_send_buf_ix - m_send_buf_start, false,
                     bWantRead, bWantWrite, nWritten, err, sErr))
      return false;
    AccountNonBlockingWrite(nWritten);
  }
  bFlushed = m_send_buf_ix == m_send_buf_start;
  return true;
}
