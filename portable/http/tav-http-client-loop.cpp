// tav-http-client-loop.cpp: the send-and-receive loop with its attempt
// limit, the skipping of a previous response's unread body, the whole-body
// reader, and the server's error code and reason on a failed transaction.
//
// The loop's bound: every authentication step, redirect and switch to TLS
// costs one attempt, a network error costs one attempt and is retried at
// most once per call, and a call makes at most `kTavHttpMaxAttempts`. So a
// server that keeps asking for another round (or keeps dropping the
// connection) cannot hold the caller in the loop.
#include "portable/core/tav-string-util.h"
#include "portable/http/tav-http-client.h"
#include "portable/http/tav-http-recv-body.h"
#include "portable/http/tav-http-recv-resp.h"
#include "portable/http/tav-http-send.h"

using CStr = TAV::CStringT<char>;

namespace {

constexpr TavErrType kErrMustRetry = static_cast<TavErrType>(12);
constexpr TavErrType kErrServer = static_cast<TavErrType>(9);
// Bodies below this size are read into `m_sRecvBodyStrA` when skipped.
constexpr int64_t kSkipIntoBodyMax = 0x7FFFF;

// The loop's verdict on one failed attempt: go on or not.
bool RetryAfterFailure(TavHttpConnection& conn, TavHttpTxn& txn, bool& bRetriedNetErr,
                       const TavTermErr& err) {
  if (TavErrNetwork(err)) {
    conn.DisconnectSilent();
    if (!txn.m_bRetryAfterNetErr || bRetriedNetErr) return false;
    bRetriedNetErr = true;
    return true;
  }
  return err == kErrMustRetry;
}

bool ReadChunkedBody(vSocket& sock, int64_t& nLength, CStr& sBody, TavTermErr& err, CStr& sErr) {
  int64_t nTotal = 0;
  for (;;) {
    CStr sChunk;
    if (!QzGetChunk(sock, sChunk, err, sErr)) {
      sock.DisconnectSilent();
      return false;
    }
    if (sChunk.IsEmpty()) break;
    nTotal += sChunk.GetLength();
    if (nTotal >= kTavHttpMaxChunkedBody) {
      sock.DisconnectSilent();
      err = kErrServer;
      sErr.Format("chunked body too long: %lld", static_cast<long long>(nTotal));
      return false;
    }
    sBody += sChunk;
  }
  nLength = nTotal;
  return true;
}

// Reads and drops `nLength` bytes in pieces, so a large unread body is
// never held in memory whole.
bool DropBody(vSocket& sock, int64_t nLength, TavTermErr& err, CStr& sErr) {
  CStr sScratch;
  while (nLength > 0) {
    int64_t nPiece = nLength < kTavHttpSkipPiece ? nLength : kTavHttpSkipPiece;
    if (!vHttpReceiveBody(sock, false, nPiece, sScratch, err, sErr)) return false;
    nLength -= nPiece;
  }
  return true;
}

}  // namespace

bool TavHttpSendReceiveTxn(TavHttpTxn& txn, TavHttpConnection& conn, TavTermErr& err, CStr& sErr) {
  txn.m_nStatus = 0;
  err = TavTErr_None;
  return TavHttpSendReceive(conn, txn, err, sErr);
}

bool TavHttpSendReceive(TavHttpConnection& conn, TavHttpTxn& txn, TavTermErr& err, CStr& sErr) {
  bool bOk = TavHttpSendReceiveBase(conn, txn, err, sErr);
  if (conn.m_pCallbacks && conn.m_pCallbacks->cbShouldStop(err, sErr)) return false;
  return bOk;
}

bool TavHttpSendReceiveBase(TavHttpConnection& conn, TavHttpTxn& txn, TavTermErr& err, CStr& sErr) {
  {
    // A failed skip has closed the connection; the sender reopens it.
    TavTermErr errSkip;
    CStr sSkip;
    TavHttpClientSkipBody(conn, txn, errSkip, sSkip);
  }
  const bool bCallSeq = txn.m_nReqBodyMode == TavBody_CallSeq;
  if (!bCallSeq) conn.InitRequest();
  bool bRetriedNetErr = false;
  for (int nAttempt = 1;; ++nAttempt) {
    txn.m_nReqHeaderLen = 0;
    bool bOk = TavHttpSendHeaderSmallBody(conn, txn, err, sErr);
    if (bOk && !bCallSeq) bOk = TavHttpRecvHeaderSmallBody(conn, txn, err, sErr);
    if (bOk) return true;
    if (!RetryAfterFailure(conn, txn, bRetriedNetErr, err)) return false;
    if (nAttempt >= kTavHttpMaxAttempts) {
      sErr += "; TavHttpSendReceive: Too many attempts";
      return false;
    }
  }
}

bool TavHttpClientSkipBody(TavHttpConnection& conn, TavHttpTxn& txn, TavTermErr& err, CStr& sErr) {
  if (txn.m_bRespBodyComplete) return true;
  txn.m_bRespBodyComplete = true;
  const int64_t nLength = txn.m_nRespBodyLen;
  // A caller that streamed part of the body (body mode 2) leaves less on
  // the socket than the length says; a chunked body cut inside a chunk
  // cannot be resynchronised at all, so that connection is closed.
  const int64_t nDone = txn.m_nRespBodyRecv > 0 ? txn.m_nRespBodyRecv : 0;
  if (nLength == -1 || (nLength == -2 && (nDone > 0 || conn.m_nChunkRemaining > 0))) {
    conn.DisconnectSilent();
    return true;
  }
  if (nLength == -2) {
    int64_t n = -2;
    return vHttpReceiveBody(conn.m_sock, true, n, txn.m_sRecvBodyStrA, err, sErr);
  }
  if (nLength < 0) {
    conn.DisconnectSilent();
    err = TavTErr_Failure;
    sErr.Format("bad incoming body length %lld", static_cast<long long>(nLength));
    return false;
  }
  int64_t nLeft = nLength > nDone ? nLength - nDone : 0;
  if (nLeft == 0) return true;
  if (nLeft <= kSkipIntoBodyMax)
    return vHttpReceiveBody(conn.m_sock, false, nLeft, txn.m_sRecvBodyStrA, err, sErr);
  return DropBody(conn.m_sock, nLeft, err, sErr);
}

bool vHttpReceiveBody(vSocket& sock, bool bUntilClose, int64_t& nLength, CStr& sBody,
                      TavTermErr& err, CStr& sErr) {
  if (nLength == -2) return ReadChunkedBody(sock, nLength, sBody, err, sErr);
  if (nLength == -1) {
    if (!bUntilClose) return true;
    sBody.Empty();
    if (!sock.RecvBufTillTheEnd(sBody, err, sErr)) {
      sock.DisconnectSilent();
      return false;
    }
    nLength = sBody.GetLength();
    return true;
  }
  if (!sock.GetChunkByLength(nLength, sBody, err, sErr)) {
    sock.DisconnectSilent();
    return false;
  }
  return true;
}

void QzAddTavErrCodeReason(TavHttpTxn& txn, TavTermErr& err, CStr& sErr) {
  txn.m_bCheckSeqNo = false;
  switch (static_cast<int>(err)) {
    case 3:
    case 4:
    case 5:
    case 11:
    case 13:
      return;
    default:
      break;
  }
  CStr sReason = txn.GetRecvHeader("reason");
  if (!sReason.IsEmpty()) {
    txn.m_sReasonA = sReason;
    sErr = "server: " + sReason;
    txn.m_sErrTextA = sErr;
  }
  CStr sCode = txn.GetRecvHeader("x-tav-err");
  if (sCode.IsEmpty()) return;
  int nCode = 0;
  TavTermErr errParse;
  CStr sParse;
  // 1, 4, 6 and 13 mean something on this side (proxy, retry, local,
  // user stop) that a server cannot ask for; a kind of 0 or below would
  // make the failure read as a success.
  if (!QzParseInt32(sCode, "x-tav-err", nCode, errParse, sParse) || nCode <= 0 || nCode == 1 ||
      nCode == 4 || nCode == 6 || nCode == 13)
    err = kErrServer;
  else
    err = static_cast<TavErrType>(nCode);
  txn.m_errServer = err;
}
