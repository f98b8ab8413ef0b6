// tav-http-server-recv-body.cpp: the request body of a server transaction:
// the interim response, reading it whole or in pieces, skipping it, its
// checksum and coding check, the server-wide bound on body memory and the
// numeric header accessors.
//
// Memory follows the bytes that came, never a size the client announced:
// bodies read into memory get room for what the next read needs (at most
// 1 MiB), then at least twice as much each time it fills (each growth
// claimed from the server-wide bound first); streamed chunks come in
// pieces of at most 262144 bytes; skipped bodies of 524288 bytes or more
// pass through the socket's own buffer and are dropped there. Chunked
// bodies are read under the request rules of the chunk readers.

#include <algorithm>
#include <cstdint>

#include "portable/core/tav-string-util.h"
#include "portable/crypto/tav-digest.h"
#include "portable/http/tav-http-client.h"
#include "portable/http/tav-http-recv-body.h"
#include "portable/http/tav-http-server-txn.h"

using CStr = TAV::CStringT<char>;

namespace {

constexpr char k100[] = "HTTP/1.1 100 Continue\r\n\r\n";
constexpr int64_t k100Len = sizeof(k100) - 1;
constexpr char kChunkEof[] = "socket closed while receiving chunked content";
// The first room made for a body in memory; it doubles from there.
constexpr int64_t kFirstRoom = 1 << 20;
constexpr TavErrType kErrProtocol = static_cast<TavErrType>(9);
constexpr TavErrType kErrMemory = static_cast<TavErrType>(11);

std::atomic<int64_t> g_nBodyMemoryLimit{kTavSrvBodyMemoryDefault};
std::atomic<int64_t> g_nBodyMemoryInUse{0};

}  // namespace

void TavHttpSetServerBodyMemoryLimit(int64_t nBytes) {
  g_nBodyMemoryLimit.store(nBytes < 0 ? 0 : nBytes);
}

int64_t TavHttpServerBodyMemoryInUse() { return g_nBodyMemoryInUse.load(); }

struct TavSrvBodyClaim::CShare {
  std::atomic<int64_t> nBytes{0};
  ~CShare() { g_nBodyMemoryInUse.fetch_sub(nBytes.load()); }
};

bool TavSrvBodyClaim::Grow(int64_t nBytes) {
  if (nBytes <= 0) return true;
  if (!m_pShare) m_pShare = std::make_shared<CShare>();
  int64_t nInUse = g_nBodyMemoryInUse.load();
  do {
    if (nInUse + nBytes > g_nBodyMemoryLimit.load()) return false;
  } while (!g_nBodyMemoryInUse.compare_exchange_weak(nInUse, nInUse + nBytes));
  m_pShare->nBytes += nBytes;
  return true;
}

int64_t TavSrvBodyClaim::Bytes() const { return m_pShare ? m_pShare->nBytes.load() : 0; }

bool TavHttpServerTxn::Send100Continue(vSocket& sock, TavTermErr& err, CStr& sErr) {
  // At most once per request: a second interim response would reach the
  // client as the answer to its request.
  if (!m_bExpect100Continue || m_b100ContinueSent) return true;
  if (!sock.SendBuf(k100, k100Len, err, sErr) || !sock.Flush(err, sErr)) return false;
  m_b100ContinueSent = true;
  CountSent(k100Len);
  return true;
}

bool TavHttpServerTxn::ResponseBegun() const {
  return m_nSentBytes > (m_b100ContinueSent ? k100Len : 0);
}

// A body read failed: the stream position is lost, so the connection
// ends. Broken framing (kind 9) is answered 400, a memory refusal (kind
// 11) 503, as long as no response has begun.
bool TavHttpServerTxn::FailBody(vSocket& sock, TavTermErr& err, CStr& sErr) {
  (void)sErr;
  if (!ResponseBegun() && (err == kErrProtocol || err == kErrMemory))
    SendRefusal(sock, err == kErrMemory ? 503 : 400);
  if (sock.IsSockConnected()) sock.DisconnectSilent();
  return false;
}

// Room for `nMore` more bytes after the body held so far, growing the
// capacity at least twofold, never past `nMost` bytes, and claiming each
// growth from the server-wide bound before it is made. `pBuf` is the
// string's buffer.
bool TavHttpServerTxn::RoomForBody(int64_t nMore, int64_t nMost, char*& pBuf, TavTermErr& err,
                                   CStr& sErr) {
  const int64_t nLength = m_sRecvBodyStrA.GetLength();
  int64_t nCap = m_sRecvBodyStrA.GetAllocLength();
  if (nLength + nMore > nCap) {
    nCap = std::min(nMost, std::max(nLength + nMore, nCap * 2));
    if (!m_bodyClaim.Grow(nCap - m_bodyClaim.Bytes())) {
      err = kErrMemory;
      sErr.Format("request bodies in memory would pass the server's limit of %lld bytes",
                  static_cast<long long>(g_nBodyMemoryLimit.load()));
      return false;
    }
  }
  pBuf = m_sRecvBodyStrA.GetBuffer(static_cast<int>(nCap));
  if (pBuf != nullptr) return true;
  err = kErrMemory;
  sErr = "receiving request body: out of memory";
  return false;
}

// Makes sure a chunk has bytes left to read: reads the next size line
// when the current chunk is used up; at the last chunk reads the trailer
// and marks the body done.
bool TavHttpServerTxn::ChunkAhead(vSocket& sock, TavTermErr& err, CStr& sErr) {
  if (m_nRecvChunkLeft > 0 || m_bChunksEnded) return true;
  int64_t nLength = 0;
  if (!QzRecvChunkSize(sock, TavHttpFraming::Request, kChunkEof, nLength, err, sErr)) return false;
  if (nLength > 0) {
    m_nRecvChunkLeft = nLength;
    return true;
  }
  if (!QzRecvChunkTrailer(sock, TavHttpFraming::Request, kChunkEof, err, sErr)) return false;
  m_bChunksEnded = true;
  return true;
}

// Exactly `nCount` bytes (at most what the current chunk has left) of
// chunk data into `p`, straight from the network once the socket's buffer
// is used up; the line after the chunk's data when it ends.
bool TavHttpServerTxn::RecvChunkData(vSocket& sock, char* p, int64_t nCount, TavTermErr& err,
                                     CStr& sErr) {
  int64_t nDone = 0;
  while (nDone < nCount) {
    uint32_t nGot = 0;
    bool bEnd = false;
    const uint32_t nWant = static_cast<uint32_t>(nCount - nDone);
    const bool bOk = sock.RecvSomeDirect(p + nDone, nWant, nGot, bEnd, err, sErr);
    nDone += nGot;
    CountReceived(nGot);
    if (!bOk) return false;
    if (bEnd) {
      err = TavTErr_Network;
      sErr = kChunkEof;
      return false;
    }
  }
  m_nRecvChunkLeft -= nCount;
  if (m_nRecvChunkLeft > 0) return true;
  return QzRecvChunkClosing(sock, TavHttpFraming::Request, kChunkEof, err, sErr);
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
  if (!ReadWholeBody(sock, err, sErr)) return false;
  if (!BodyUnzipAndCheck(err, sErr)) {
    sErr = "[BODY] " + sErr;
    if (sock.m_callbacks != nullptr) sock.m_callbacks->cbLog(1, sErr, nullptr);
    return false;
  }
  return true;
}

// The rest of the body into `m_sRecvBodyStrA` (replacing it), by its
// framing; bytes that piece readers took before are not in it. Sets
// `m_bRecvBodyDone`; a failure ends the connection.
bool TavHttpServerTxn::ReadWholeBody(vSocket& sock, TavTermErr& err, CStr& sErr) {
  m_bRecvBodyDone = true;
  m_sRecvBodyStrA.Empty();
  if (m_nRecvContentLength < 0) return ReadBodyPieces(sock, err, sErr) || FailBody(sock, err, sErr);
  const int64_t nTotal = m_nRecvContentLength - m_nRecvBodyBytes;
  while (m_sRecvBodyStrA.GetLength() < nTotal) {
    const int64_t nLength = m_sRecvBodyStrA.GetLength();
    char* pBuf = nullptr;
    if (!RoomForBody(std::min(nTotal - nLength, kFirstRoom), nTotal, pBuf, err, sErr))
      return FailBody(sock, err, sErr);
    const int64_t nRoom = std::min<int64_t>(m_sRecvBodyStrA.GetAllocLength(), nTotal) - nLength;
    uint32_t nGot = 0;
    bool bEnd = false;
    const bool bOk =
        sock.RecvSomeDirect(pBuf + nLength, static_cast<uint32_t>(nRoom), nGot, bEnd, err, sErr);
    m_sRecvBodyStrA.SetLength(static_cast<int>(nLength + nGot));
    CountReceived(nGot);
    if (!bOk) sErr = "receiving body: " + sErr;
    if (bOk && bEnd) {
      err = TavTErr_Network;
      sErr = "socket closed while receiving message body";
    }
    if (!bOk || bEnd) return FailBody(sock, err, sErr);
  }
  return true;
}

// A chunked body (-2) or one that runs to the close (-1) into memory,
// piece by piece, up to 1 GiB.
bool TavHttpServerTxn::ReadBodyPieces(vSocket& sock, TavTermErr& err, CStr& sErr) {
  const bool bChunked = m_nRecvContentLength == -2;
  for (;;) {
    if (bChunked && !ChunkAhead(sock, err, sErr)) return false;
    if (bChunked && m_bChunksEnded) return true;
    const int64_t nLength = m_sRecvBodyStrA.GetLength();
    // One byte past the in-memory limit tells a body to the close that is
    // too long from one that ends there.
    const int64_t nWant = bChunked ? std::min(m_nRecvChunkLeft, kFirstRoom)
                                   : std::min(kTavSrvRecvPiece, kTavSrvMaxMemBody - nLength);
    if (bChunked && nLength + nWant >= kTavSrvMaxMemBody) {
      err = kErrProtocol;
      sErr.Format("chunked body too long: %lld", static_cast<long long>(nLength + nWant));
      return false;
    }
    if (!bChunked && nLength >= kTavSrvMaxMemBody) {
      err = TavTErr_Failure;
      sErr.Format("TillTheEnd too long: %lld", static_cast<long long>(nLength));
      return false;
    }
    char* pBuf = nullptr;
    if (!RoomForBody(nWant, kTavSrvMaxMemBody, pBuf, err, sErr)) return false;
    if (bChunked) {
      if (!RecvChunkData(sock, pBuf + nLength, nWant, err, sErr)) return false;
      m_sRecvBodyStrA.SetLength(static_cast<int>(nLength + nWant));
      continue;
    }
    uint32_t nGot = 0;
    bool bEnd = false;
    if (!sock.RecvSomeDirect(pBuf + nLength, static_cast<uint32_t>(nWant), nGot, bEnd, err, sErr)) {
      sErr = "getting tail: " + sErr;
      return false;
    }
    m_sRecvBodyStrA.SetLength(static_cast<int>(nLength + nGot));
    CountReceived(nGot);
    if (bEnd) {
      m_nRecvContentLength = m_sRecvBodyStrA.GetLength();
      return true;
    }
  }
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

namespace {

// Empties `sPiece` but keeps its buffer when it is its own, so that a
// caller that passes the same string for every piece reuses one buffer.
void EmptyKeepingRoom(CStr& sPiece) {
  if (sPiece.GetAllocLength() > 0 && sPiece.GetBuffer() != nullptr) {
    sPiece.SetLength(0);
    return;
  }
  sPiece.Empty();
}

}  // namespace

bool TavHttpServerTxn::RecvBodyOneStr(vSocket& sock, CStr& sPiece, TavTermErr& err, CStr& sErr) {
  EmptyKeepingRoom(sPiece);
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

// At most one piece of the current chunk: the piece is allocated for the
// bytes it takes, never for the size the chunk announced.
bool TavHttpServerTxn::RecvPieceChunked(vSocket& sock, CStr& sPiece, TavTermErr& err, CStr& sErr) {
  if (!ChunkAhead(sock, err, sErr)) return FailBody(sock, err, sErr);
  if (m_bChunksEnded) {
    m_bRecvBodyDone = true;
    return true;
  }
  const int64_t nWant = std::min(m_nRecvChunkLeft, kTavSrvRecvPiece);
  char* pBuf = sPiece.GetBuffer(static_cast<int>(nWant));
  if (pBuf == nullptr) {
    err = kErrMemory;
    sErr = "RecvBodyOneStr: out of memory";
    return FailBody(sock, err, sErr);
  }
  if (!RecvChunkData(sock, pBuf, nWant, err, sErr)) {
    sPiece.Empty();
    return FailBody(sock, err, sErr);
  }
  sPiece.SetLength(static_cast<int>(nWant));
  m_nRecvBodyBytes += nWant;
  return true;
}

// Fills the piece (or reaches the end of the body) with reads that go
// straight into it once the socket's buffer is used up.
bool TavHttpServerTxn::RecvPieceByLength(vSocket& sock, CStr& sPiece, TavTermErr& err, CStr& sErr) {
  const bool bUntilClose = m_nRecvContentLength == -1;
  int64_t nWant = kTavSrvRecvPiece;
  if (!bUntilClose) nWant = std::min(nWant, m_nRecvContentLength - m_nRecvBodyBytes);
  char* pBuf = sPiece.GetBuffer(static_cast<int>(std::max<int64_t>(nWant, 1)));
  int64_t nGot = 0;
  bool bEnd = false;
  bool bOk = true;
  while (nGot < nWant && bOk && !bEnd) {
    uint32_t nPart = 0;
    bOk = sock.RecvSomeDirect(pBuf + nGot, static_cast<uint32_t>(nWant - nGot), nPart, bEnd, err,
                              sErr);
    nGot += nPart;
  }
  sPiece.SetLength(static_cast<int>(nGot));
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
    uint32_t nPart = 0;
    bool bEnd = false;
    if (!sock.RecvSome(pBuf + nGot, static_cast<uint32_t>(nReady - nGot), nPart, bEnd, err, sErr)) {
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
    nGot += static_cast<int>(nPart);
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
  if (m_nRecvContentLength == -2) return SkipChunked(sock, err, sErr) || FailBody(sock, err, sErr);
  const int64_t nLeft = m_nRecvContentLength - m_nRecvBodyBytes;
  if (nLeft <= 0) return true;
  if (nLeft < kTavSrvSmallBody && m_bodyClaim.Grow(nLeft - m_bodyClaim.Bytes())) {
    if (!sock.GetChunkByLength(nLeft, m_sRecvBodyStrA, err, sErr)) return FailBody(sock, err, sErr);
    CountReceived(nLeft);
    return true;
  }
  if (!sock.SkipBytes(nLeft, err, sErr)) return FailBody(sock, err, sErr);
  CountReceived(nLeft);
  return true;
}

// The rest of a chunked body: kept in `m_sRecvBodyStrA` while it stays
// below 524288 bytes (and within the server-wide bound), otherwise
// dropped chunk by chunk in the socket's buffer.
bool TavHttpServerTxn::SkipChunked(vSocket& sock, TavTermErr& err, CStr& sErr) {
  m_sRecvBodyStrA.Empty();
  bool bKeep = true;
  for (;;) {
    if (!ChunkAhead(sock, err, sErr)) return false;
    if (m_bChunksEnded) return true;
    const int64_t nLength = m_sRecvBodyStrA.GetLength();
    const int64_t nChunk = m_nRecvChunkLeft;
    char* pBuf = nullptr;
    TavTermErr errRoom;
    CStr sErrRoom;
    if (bKeep && nLength + nChunk < kTavSrvSmallBody &&
        RoomForBody(nChunk, kTavSrvSmallBody, pBuf, errRoom, sErrRoom)) {
      if (!RecvChunkData(sock, pBuf + nLength, nChunk, err, sErr)) return false;
      m_sRecvBodyStrA.SetLength(static_cast<int>(nLength + nChunk));
      continue;
    }
    if (bKeep) m_sRecvBodyStrA.Empty();
    bKeep = false;
    if (!sock.SkipBytes(nChunk, err, sErr)) return false;
    CountReceived(nChunk);
    m_nRecvChunkLeft = 0;
    if (!QzRecvChunkClosing(sock, TavHttpFraming::Request, kChunkEof, err, sErr)) return false;
  }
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
