// tav-http-recv-body-reader.cpp: the incremental reader of a client
// response body (`TavHttpTxn::RecvBodyBuf` and its string form) and the
// end of a response on its connection.
//
// The reader asks the socket for as many bytes as the caller's buffer and
// the body (or the current chunk) still allow: buffered bytes are copied
// out in bulk, and once the socket's buffer is used up a body framed by
// length or by the close is received straight into the caller's buffer
// whatever the size asked (chunk data only from 32 KiB on: small chunks
// come faster through the buffer, which brings the next size line along). The bound keeps every
// byte after the body in the socket for the next response. A call fills the caller's buffer exactly
// as a byte-by-byte loop would (blocking until the buffer is full or the body or chunk ends),
// without a call per byte.
//
// A connection whose body reading failed, or whose body was left unread,
// still holds bytes of that response in its stream. It is closed rather
// than reused: the next response would otherwise be read from the middle
// of the old one.
#include <algorithm>

#include "portable/http/tav-http-conn.h"
#include "portable/http/tav-http-recv-body.h"

using CStr = TAV::CStringT<char>;

namespace {

constexpr char kChunkEof[] = "socket closed while receiving chunked body";

bool PrefixFail(const char* pszPrefix, CStr& sErr) {
  sErr = CStr(pszPrefix) + sErr;
  return false;
}

bool FailChunkEof(TavTermErr& err, CStr& sErr) {
  err = TavTErr_Network;
  sErr = kChunkEof;
  return false;
}

void Count(TavHttpTxn& txn, uint32_t n) {
  txn.m_nRespBodyRecv += n;
  txn.m_nBytesRecv += n;
}

// Reads the next chunk-size line into the connection's remaining count;
// for the last chunk also its trailer, and the body is done.
bool StartChunk(TavHttpTxn& txn, TavHttpConnection& conn, TavTermErr& err, CStr& sErr) {
  CStr sLine;
  bool bEnd = false;
  if (!conn.m_sock.RecvLine(sLine, kTavSocketMaxLine, bEnd, err, sErr)) return false;
  if (bEnd) return FailChunkEof(err, sErr);
  int64_t nLength = 0;
  if (!QzGetChunkLength(sLine, nLength, err, sErr)) return false;
  if (nLength == 0) {
    if (!QzRecvChunkTrailer(conn.m_sock, kChunkEof, err, sErr)) return false;
    txn.m_bRespBodyComplete = true;
  }
  conn.m_nChunkRemaining = nLength;
  return true;
}

bool ReadChunked(TavHttpTxn& txn, TavHttpConnection& conn, unsigned char* p, uint32_t nSize,
                 uint32_t& nPlaced, TavTermErr& err, CStr& sErr) {
  for (;;) {
    if (nPlaced >= nSize) return true;
    if (conn.m_nChunkRemaining == 0) {
      if (!StartChunk(txn, conn, err, sErr)) return false;
      if (txn.m_bRespBodyComplete) return true;
    }
    const uint32_t nWant =
        static_cast<uint32_t>(std::min<int64_t>(nSize - nPlaced, conn.m_nChunkRemaining));
    uint32_t nGot = 0;
    bool bEnd = false;
    if (!conn.m_sock.RecvSome(p + nPlaced, nWant, nGot, bEnd, err, sErr))
      return PrefixFail("Downloading file: ", sErr);
    if (bEnd) return FailChunkEof(err, sErr);
    Count(txn, nGot);
    nPlaced += nGot;
    conn.m_nChunkRemaining -= nGot;
    // One chunk per call: the caller sees chunk boundaries.
    if (conn.m_nChunkRemaining == 0) return QzRecvChunkClosing(conn.m_sock, kChunkEof, err, sErr);
  }
}

bool ReadFramedByLength(TavHttpTxn& txn, vSocket& sock, unsigned char* p, uint32_t nSize,
                        uint32_t& nPlaced, TavTermErr& err, CStr& sErr) {
  const int64_t nLength = txn.m_nRespBodyLen;
  for (;;) {
    if (nLength >= 0 && txn.m_nRespBodyRecv >= nLength) {
      txn.m_bRespBodyComplete = true;
      return true;
    }
    if (nPlaced >= nSize) return true;
    uint32_t nWant = nSize - nPlaced;
    if (nLength >= 0)
      nWant = static_cast<uint32_t>(std::min<int64_t>(nWant, nLength - txn.m_nRespBodyRecv));
    uint32_t nGot = 0;
    bool bEnd = false;
    if (!sock.RecvSomeDirect(p + nPlaced, nWant, nGot, bEnd, err, sErr))
      return PrefixFail("RecvBobyBuf: ", sErr);
    if (bEnd) {
      if (nLength < 0) {
        txn.m_bRespBodyComplete = true;
        return true;
      }
      err = TavTErr_Network;
      sErr.Format("RecvBobyBuf: socket closed after %lld of %lld body bytes",
                  static_cast<long long>(txn.m_nRespBodyRecv), static_cast<long long>(nLength));
      return false;
    }
    Count(txn, nGot);
    nPlaced += nGot;
  }
}

// Whether bytes of the response's body may still wait in the stream.
bool BodyLeftUnread(const TavHttpTxn& txn) {
  if (txn.m_bRespBodyComplete) return false;
  return txn.m_nRespBodyLen < 0 || txn.m_nRespBodyRecv < txn.m_nRespBodyLen;
}

}  // namespace

bool TavHttpTxn::RecvBodyBuf(TavHttpConnection& conn, void* pBuf, uint32_t nBufSize,
                             uint32_t& nPlaced, TavTermErr& err, CStr& sErr) {
  nPlaced = 0;
  if (conn.m_bUseWinInet) {
    err = TavTErr_Failure;
    sErr = "TavHttpRecvBodyBuf: not reached";
    return false;
  }
  if (m_bRespBodyComplete) return true;
  unsigned char* p = static_cast<unsigned char*>(pBuf);
  const bool bOk = m_nRespBodyLen == -2
                       ? ReadChunked(*this, conn, p, nBufSize, nPlaced, err, sErr)
                       : ReadFramedByLength(*this, conn.m_sock, p, nBufSize, nPlaced, err, sErr);
  if (!bOk) {
    // The stream stands somewhere inside this body: never reuse it.
    conn.m_bCloseAfterResponse = true;
    if (conn.m_sock.IsSockConnected()) conn.m_sock.DisconnectSilent();
  }
  return bOk;
}

bool TavHttpTxn::RecvBodyStr(TavHttpConnection& conn, CStr& sBody, TavTermErr& err, CStr& sErr) {
  char* pBuf = sBody.GetBuffer(static_cast<int>(kTavHttpRecvBodyStrMax));
  if (!pBuf) {
    err = static_cast<TavErrType>(11);
    sErr = "RecvBodyStr: out of memory";
    return false;
  }
  uint32_t nPlaced = 0;
  const bool bOk = RecvBodyBuf(conn, pBuf, kTavHttpRecvBodyStrMax, nPlaced, err, sErr);
  sBody.ReleaseBufferSetLength(static_cast<int>(nPlaced));
  return bOk;
}

bool TavHttpRecvBodyClose(TavHttpConnection& conn, TavHttpTxn& txn) {
  if (conn.m_bCloseAfterResponse || BodyLeftUnread(txn)) conn.m_sock.DisconnectSilent();
  conn.InitRequest();
  return true;
}

bool TavHttpRecvBodyLine(TavHttpConnection& conn, TavHttpTxn&, CStr& sLine, bool& bEnd,
                         TavTermErr& err, CStr& sErr) {
  return conn.m_sock.RecvLine(sLine, kTavSocketMaxLine, bEnd, err, sErr);
}
