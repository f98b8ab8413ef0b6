// tav-http-server-recv-body.cpp: the request body of a server transaction:
// the interim response, reading it whole or in pieces, skipping it, its
// checksum and coding check, and the numeric header accessors.

#include <algorithm>
#include <cstdint>

#include "portable/core/tav-string-util.h"
#include "portable/crypto/tav-digest.h"
#include "portable/http/tav-http-client.h"
#include "portable/http/tav-http-recv-body.h"
#include "portable/http/tav-http-server-txn.h"

using CStr = TAV::CStringT<char>;

bool TavHttpServerTxn::Send100Continue(vSocket& sock, TavTermErr& err, CStr& sErr) {
  // At most once per request: a second interim response would reach the
  // client as the answer to its request.
  if (!m_bExpect100Continue || m_b100ContinueSent) return true;
  static const char k100[] = "HTTP/1.1 100 Continue\r\n\r\n";
  if (!sock.SendBuf(k100, sizeof(k100) - 1, err, sErr) || !sock.Flush(err, sErr)) return false;
  m_b100ContinueSent = true;
  CountSent(sizeof(k100) - 1);
  return true;
}

bool TavHttpServerTxn::ReadBodyToMemory(vSocket& sock, TavTermErr& err, CStr& sErr) {
  if (!Send100Continue(sock, err, sErr)) return false;
  if (m_bRecvBodyDone) return true;
  if (m_nRecvContentLength >= kTavSrvMaxMemBody) {
    err = TavTErr_Failure;
    sErr.Format("Body length of %lld is too large to read into memory",
                static_cast<long long>(m_nRecvContentLength));
    return false;
  }
  m_bRecvBodyDone = true;
  int64_t nLength = m_nRecvContentLength;
  if (m_nRecvBodyBytes > 0 && nLength >= 0) nLength -= m_nRecvBodyBytes;
  if (!vHttpReceiveBody(sock, true, nLength, m_sRecvBodyStrA, err, sErr)) return false;
  CountReceived(m_sRecvBodyStrA.GetLength());
  if (m_nRecvContentLength == -1) m_nRecvContentLength = nLength;
  if (!BodyUnzipAndCheck(err, sErr)) {
    sErr = "[BODY] " + sErr;
    if (sock.m_callbacks != nullptr) sock.m_callbacks->cbLog(1, sErr, nullptr);
    return false;
  }
  return true;
}

bool TavHttpServerTxn::BodyUnzipAndCheck(TavTermErr& err, CStr& sErr) {
  if (!TavHttpCheckBodyDigests(m_inHeaders, m_sRecvBodyStrA, "Client Received from Server", "MD5",
                               err, sErr))
    return false;
  if (!TavUnzipResponseBody(GetInHeader("content-encoding"), m_sRecvBodyStrA, err, sErr)) {
    err = TavTErr_Failure;
    sErr = "Cannot unzip response body: " + sErr;
    return false;
  }
  return true;
}

bool TavHttpServerTxn::RecvBodyOneStr(vSocket& sock, CStr& sPiece, TavTermErr& err, CStr& sErr) {
  sPiece.Empty();
  if (m_bRecvBodyDone) return true;
  if (!Send100Continue(sock, err, sErr)) return false;
  if (m_nRecvContentLength == -2) return RecvPieceChunked(sock, sPiece, err, sErr);
  if (m_nRecvContentLength < -1) {
    TAV_SOFTASSERT(m_nRecvContentLength >= -2);
    err = TavTErr_Failure;
    sErr = "bad incoming body length";
    return false;
  }
  return RecvPieceByLength(sock, sPiece, err, sErr);
}

bool TavHttpServerTxn::RecvPieceChunked(vSocket& sock, CStr& sPiece, TavTermErr& err, CStr& sErr) {
  if (!QzGetChunk(sock, sPiece, err, sErr)) return false;
  m_nRecvBodyBytes += sPiece.GetLength();
  CountReceived(sPiece.GetLength());
  if (sPiece.IsEmpty()) m_bRecvBodyDone = true;
  return true;
}

// Takes buffered bytes a buffer at a time and refills with one blocking
// byte read, so the statistics lock is taken once per piece, not per byte.
bool TavHttpServerTxn::RecvPieceByLength(vSocket& sock, CStr& sPiece, TavTermErr& err, CStr& sErr) {
  const bool bUntilClose = m_nRecvContentLength == -1;
  int64_t nWant = kTavSrvRecvPiece;
  if (!bUntilClose) nWant = std::min(nWant, m_nRecvContentLength - m_nRecvBodyBytes);
  char* pBuf = sPiece.GetBuffer(static_cast<int>(std::max<int64_t>(nWant, 1)));
  int64_t nGot = 0;
  bool bEnd = false;
  bool bOk = true;
  while (nGot < nWant && bOk && !bEnd) {
    uint32_t nReady = sock.BytesReadyToReceive();
    if (nReady == 0) {
      unsigned char ch = 0;
      bOk = sock.RecvByte(ch, bEnd, err, sErr);
      if (bOk && !bEnd) pBuf[nGot++] = static_cast<char>(ch);
      continue;
    }
    uint32_t nTake = static_cast<uint32_t>(std::min<int64_t>(nReady, nWant - nGot));
    bOk = sock.RecvBuf(pBuf + nGot, nTake, err, sErr);
    if (bOk) nGot += nTake;
  }
  sPiece.ReleaseBufferSetLength(static_cast<int>(nGot));
  m_nRecvBodyBytes += nGot;
  CountReceived(nGot);
  if (!bOk) {
    CStr sInner = sErr;
    sErr.Format("RecvBodyOneStr: getting tail: %lld vs %lld: %s",
                static_cast<long long>(m_nRecvBodyBytes),
                static_cast<long long>(m_nRecvContentLength), sInner.GetStringWithTrailingZero());
    return false;
  }
  if (bEnd) {
    if (!bUntilClose) {
      err = TavTErr_Closing;
      sErr.Format("Receiving Body is incomplete: %lld vs %lld",
                  static_cast<long long>(m_nRecvBodyBytes),
                  static_cast<long long>(m_nRecvContentLength));
      return false;
    }
    m_bRecvBodyDone = true;
    m_nRecvContentLength = m_nRecvBodyBytes;
  } else if (!bUntilClose && m_nRecvBodyBytes >= m_nRecvContentLength) {
    m_bRecvBodyDone = true;
  }
  return true;
}

bool TavHttpServerTxn::RecvPartialBufferedBody(vSocket& sock, CStr& sPiece, TavTermErr& err,
                                               CStr& sErr) {
  sPiece.Empty();
  if (m_bRecvBodyDone) return true;
  int nReady = sock.GetReadyToReadBytes();
  if (nReady <= 0) return true;
  char* pBuf = sPiece.GetBuffer(nReady);
  int nGot = 0;
  while (nGot < nReady) {
    unsigned char ch = 0;
    bool bEnd = false;
    if (!sock.RecvByte(ch, bEnd, err, sErr)) {
      sPiece.ReleaseBufferSetLength(nGot);
      sErr = "RecvPartialBufferedBody: RecvByte: " + sErr;
      return false;
    }
    if (bEnd) {
      sPiece.ReleaseBufferSetLength(nGot);
      err = TavTErr_Closing;
      sErr = "RecvPartialBufferedBody: Premature EOF";
      return false;
    }
    pBuf[nGot++] = static_cast<char>(ch);
  }
  sPiece.ReleaseBufferSetLength(nGot);
  return true;
}

bool TavHttpServerTxn::SkipBody(vSocket& sock, TavTermErr& err, CStr& sErr) {
  if (m_bRecvBodyDone) return true;
  if (m_bExpect100Continue || m_nRecvContentLength == -1) {
    // The client may or may not send this body, or it runs to the close:
    // either way its bytes cannot be told from the next request, so the
    // connection ends with this response instead.
    if (m_nRecvContentLength != 0) m_bCloseAfterResponse = true;
    return true;
  }
  m_bRecvBodyDone = true;
  if (m_nRecvContentLength == 0) return true;
  if (m_nRecvContentLength < -2) {
    sock.DisconnectSilent();
    err = TavTErr_Failure;
    sErr.Format("bad incoming body length %lld", static_cast<long long>(m_nRecvContentLength));
    return false;
  }
  int64_t nLeft = m_nRecvContentLength;
  if (nLeft > 0) nLeft -= m_nRecvBodyBytes;
  if (nLeft == -2 || (nLeft > 0 && nLeft < kTavSrvSmallBody)) {
    if (!vHttpReceiveBody(sock, false, nLeft, m_sRecvBodyStrA, err, sErr)) return false;
    CountReceived(m_sRecvBodyStrA.GetLength());
    return true;
  }
  return DiscardBody(sock, nLeft, err, sErr);
}

bool TavHttpServerTxn::DiscardBody(vSocket& sock, int64_t nLeft, TavTermErr& err, CStr& sErr) {
  CStr sPiece;
  while (nLeft > 0) {
    int64_t nPiece = std::min(nLeft, kTavSrvSkipPiece);
    if (!sock.GetChunkByLength(nPiece, sPiece, err, sErr)) return false;
    CountReceived(nPiece);
    nLeft -= nPiece;
  }
  return true;
}

bool TavHttpServerTxn::GetUInt64(const CStr& sName, uint64_t& nValue, TavTermErr& err,
                                 CStr& sErr) const {
  CStr sValue = GetInHeader(sName);
  if (sValue.IsEmpty()) {
    err = TavTErr_Failure;
    sErr = "no " + sName;
    return false;
  }
  unsigned long long n = 0;
  if (sValue[0] < '0' || sValue[0] > '9' || !QzParseUInt64(sValue, sName, n, err, sErr)) {
    if (err == TavTErr_None) err = TavTErr_Failure;
    sErr = "bad " + sName + ": " + GfPrintableA(sValue);
    return false;
  }
  nValue = n;
  return true;
}

bool TavHttpServerTxn::GetUInt32(const CStr& sName, uint32_t& nValue, TavTermErr& err,
                                 CStr& sErr) const {
  uint64_t n = 0;
  if (!GetUInt64(sName, n, err, sErr)) return false;
  if (n > UINT32_MAX) {
    err = TavTErr_Failure;
    sErr = "bad " + sName + ": " + GfPrintableA(GetInHeader(sName));
    return false;
  }
  nValue = static_cast<uint32_t>(n);
  return true;
}
