// tav-http-server-recv-body.cpp: the request body of a server transaction:
// the interim response, reading it whole or in pieces, skipping it, its
// checksum and coding check, the server-wide bound on body memory, the
// body's progress deadline and the numeric header accessors.
//
// Memory follows the bytes that came, never a size the client announced:
// a body read into memory gets room only once bytes of it wait in the
// socket, as much as they need and at most twice what it holds already
// (so what it claims stays within twice what it received), each growth
// claimed from the server-wide bound first, and from the share of
// unauthenticated bodies unless the caller said the request is
// authenticated. Streamed chunks come in pieces of at most 262144 bytes;
// skipped bodies of 524288 bytes or more pass through the socket's own
// buffer and are dropped there. Chunked bodies are read under the request
// rules of the chunk readers.
//
// Decoding. A body is decoded (gzip) only by `ReadBodyToMemory`, that is
// when a handler asks for it (after its login check), never while the
// head's checksum check reads it; the decoded text is bounded by the
// handler's `m_nRecvBodyDecodedMax` and claims the server-wide body
// memory as it grows.
//
// Skipping. A response drains what its handler left of the body only up
// to `kTavSrvMaxDrainBody`, and a body nobody authenticated only for
// `TavHttpSetServerDrainsPerAddr` connections of one address at once;
// otherwise the response goes out at once and ends the connection. A
// drain tells the guard that nothing needs the body, so at a connection
// limit it may be closed to make room however fast it flows.
//
// Deadline. Every reader that waits for body bytes does so between
// `BodyWaitBegin` and `BodyWaitEnd`, and reports each block of bytes it
// takes (`BodyBytesIn`): the connection server then counts as waiting on
// its client, and its accept server's guard closes it when the body brings
// too little in a window (tav-accept-server.h). Between two reads (a
// handler writing a piece to disk) the connection works and no deadline
// runs. When the guard closed it, the read's error becomes the deadline's.

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "portable/core/tav-string-util.h"
#include "portable/crypto/tav-digest.h"
#include "portable/http/tav-http-client.h"
#include "portable/http/tav-http-recv-body.h"
#include "portable/http/tav-http-server-txn.h"
#include "portable/net/tav-accept-server.h"

using CStr = TAV::CStringT<char>;

namespace {

constexpr char k100[] = "HTTP/1.1 100 Continue\r\n\r\n";
constexpr int64_t k100Len = sizeof(k100) - 1;
constexpr char kChunkEof[] = "socket closed while receiving chunked content";
constexpr TavErrType kErrProtocol = static_cast<TavErrType>(9);
constexpr TavErrType kErrMemory = static_cast<TavErrType>(11);

std::atomic<int64_t> g_nBodyMemoryLimit{kTavSrvBodyMemoryDefault};
std::atomic<int64_t> g_nBodyMemoryInUse{0};
// The part of the above that bodies not known to be authenticated hold.
std::atomic<int64_t> g_nUnauthBodyMemoryInUse{0};
std::atomic<int64_t> g_nServerBodyBytesDecoded{0};
std::atomic<int> g_nDrainsPerAddr{kTavSrvDrainsPerAddrDefault};

// Unauthenticated bodies being drained, per client address; an entry goes
// with its last drain.
std::mutex& DrainsLock() {
  static std::mutex m;
  return m;
}
std::map<std::string, int>& Drains() {
  static auto* p = new std::map<std::string, int>();
  return *p;
}
std::string AddrKey(const CStr& s) { return std::string(s.GetRawString(), s.GetLength()); }

// One drain of `sAddr` while it lives, when `Held()`.
class CDrainSlot {
 public:
  explicit CDrainSlot(const CStr& sAddr) : m_sKey(AddrKey(sAddr)) {
    std::lock_guard<std::mutex> hold(DrainsLock());
    int& n = Drains()[m_sKey];
    m_bHeld = n < g_nDrainsPerAddr.load();
    if (m_bHeld) {
      n++;
    } else if (n == 0) {
      Drains().erase(m_sKey);
    }
  }
  ~CDrainSlot() {
    if (!m_bHeld) return;
    std::lock_guard<std::mutex> hold(DrainsLock());
    auto it = Drains().find(m_sKey);
    if (it != Drains().end() && --it->second <= 0) Drains().erase(it);
  }
  CDrainSlot(const CDrainSlot&) = delete;
  CDrainSlot& operator=(const CDrainSlot&) = delete;
  bool Held() const { return m_bHeld; }

 private:
  std::string m_sKey;
  bool m_bHeld = false;
};

// Adds `nBytes` to `nInUse` unless that would pass `nLimit`.
bool ClaimWithin(std::atomic<int64_t>& nInUse, int64_t nBytes, int64_t nLimit) {
  int64_t nNow = nInUse.load();
  do {
    if (nNow + nBytes > nLimit) return false;
  } while (!nInUse.compare_exchange_weak(nNow, nNow + nBytes));
  return true;
}

}  // namespace

void TavHttpSetServerBodyMemoryLimit(int64_t nBytes) {
  g_nBodyMemoryLimit.store(nBytes < 0 ? 0 : nBytes);
}

int64_t TavHttpServerBodyMemoryInUse() { return g_nBodyMemoryInUse.load(); }

int64_t TavHttpServerBodyBytesDecoded() { return g_nServerBodyBytesDecoded.load(); }

void TavHttpSetServerDrainsPerAddr(int nDrains) {
  g_nDrainsPerAddr.store(nDrains > 0 ? nDrains : kTavSrvDrainsPerAddrDefault);
}

int TavHttpServerDrainsForAddr(const CStr& sAddr) {
  std::lock_guard<std::mutex> hold(DrainsLock());
  auto it = Drains().find(AddrKey(sAddr));
  return it == Drains().end() ? 0 : it->second;
}

struct TavSrvBodyClaim::CShare {
  std::atomic<int64_t> nBytes{0};
  std::atomic<bool> bUnauth{false};  // the bytes count against the unauthenticated share too
  ~CShare() {
    g_nBodyMemoryInUse.fetch_sub(nBytes.load());
    if (bUnauth.load()) g_nUnauthBodyMemoryInUse.fetch_sub(nBytes.load());
  }
};

bool TavSrvBodyClaim::Grow(int64_t nBytes, bool bAuthenticated, CStr& sErr) {
  if (!m_pShare) {
    if (nBytes <= 0) return true;
    m_pShare = std::make_shared<CShare>();
    m_pShare->bUnauth = !bAuthenticated;
  }
  if (bAuthenticated && m_pShare->bUnauth.exchange(false))
    g_nUnauthBodyMemoryInUse.fetch_sub(m_pShare->nBytes.load());
  if (nBytes <= 0) return true;
  const int64_t nLimit = g_nBodyMemoryLimit.load();
  const bool bUnauth = m_pShare->bUnauth.load();
  const int64_t nShare = nLimit / kTavSrvUnauthBodyShareDiv;
  if (bUnauth && !ClaimWithin(g_nUnauthBodyMemoryInUse, nBytes, nShare)) {
    sErr.Format(
        "unauthenticated request bodies in memory would pass the server's share of %lld bytes "
        "for them",
        static_cast<long long>(nShare));
    return false;
  }
  if (!ClaimWithin(g_nBodyMemoryInUse, nBytes, nLimit)) {
    if (bUnauth) g_nUnauthBodyMemoryInUse.fetch_sub(nBytes);
    sErr.Format("request bodies in memory would pass the server's limit of %lld bytes",
                static_cast<long long>(nLimit));
    return false;
  }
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

// Room in `m_sRecvBodyStrA` for the body's next bytes, made only for bytes
// that came: when the string is full, waits until the socket holds some,
// then grows it to hold them, at most to twice what it holds (never past
// `nMost`), claiming the growth first. `pBuf` is the string's buffer and
// `nRoom` its free room (more than 0); `bEnd` at the end of the stream.
// REQUIRES: the string holds fewer than `nMost` bytes.
bool TavHttpServerTxn::AppendChunkPiece(vSocket& sock, char* pBuf, int64_t nLength, int64_t nRoom,
                                        bool bEnd, TavTermErr& err, CStr& sErr) {
  if (bEnd) {
    err = TavTErr_Network;
    sErr = kChunkEof;
    return false;
  }
  const int64_t nWant = std::min(nRoom, m_nRecvChunkLeft);
  if (!RecvChunkData(sock, pBuf + nLength, nWant, err, sErr)) return false;
  m_sRecvBodyStrA.SetLength(static_cast<int>(nLength + nWant));
  return true;
}

bool TavHttpServerTxn::RoomForBody(vSocket& sock, int64_t nMost, char*& pBuf, int64_t& nRoom,
                                   bool& bEnd, TavTermErr& err, CStr& sErr) {
  bEnd = false;
  const int64_t nLength = m_sRecvBodyStrA.GetLength();
  int64_t nCap = std::min<int64_t>({m_sRecvBodyStrA.GetAllocLength(), m_bodyClaim.Bytes(), nMost});
  if (nCap <= nLength) {
    const unsigned char* pData = nullptr;
    uint32_t nAvail = 0;
    if (!sock.RecvView(pData, nAvail, bEnd, err, sErr)) {
      sErr = "receiving body: " + sErr;
      return false;
    }
    if (bEnd) return true;
    nCap = std::min(nMost, std::max(nLength + nAvail, nLength * 2));
    if (!m_bodyClaim.Grow(nCap - m_bodyClaim.Bytes(), m_bBodyAuthenticated, sErr)) {
      err = kErrMemory;
      return false;
    }
  }
  pBuf = m_sRecvBodyStrA.GetBuffer(static_cast<int>(nCap));
  if (pBuf == nullptr) {
    err = kErrMemory;
    sErr = "receiving request body: out of memory";
    return false;
  }
  nRoom = nCap - nLength;
  return true;
}

bool TavHttpServerTxn::BodyWaitBegin(TavTermErr& err, CStr& sErr, bool bNeeded) {
  return m_pConnServer == nullptr || m_pConnServer->BeginBodyWait(bNeeded) ||
         BodyWaitEnd(false, err, sErr);
}

// The end of a wait for body bytes: the connection works again, unless the
// guard closed it, which fails the read with the guard's reason: the
// deadline, or the room it made for another connection.
bool TavHttpServerTxn::BodyWaitEnd(bool bOk, TavTermErr& err, CStr& sErr) {
  if (m_pConnServer == nullptr) return bOk;
  if (m_pConnServer->EndBodyWait()) return bOk;
  if (m_pConnServer->IsBodyOverdue()) {
    err = TavTErr_Timeout;
    sErr.Format("request body too slow: fewer than %d bytes in %d seconds",
                m_pConnServer->m_nRequestBodyMinBytes, m_pConnServer->m_nRequestBodySec);
  } else {
    err = TavTErr_Network;
    sErr = "request body stalled: connection closed to make room for another";
  }
  return false;
}

// Body bytes taken off the connection: counted, and the progress that
// keeps the deadline away. When the guard has closed the connection the
// next read fails, and `BodyWaitEnd` tells why.
void TavHttpServerTxn::BodyBytesIn(int64_t nBytes) {
  CountReceived(nBytes);
  if (m_pConnServer != nullptr) m_pConnServer->BodyProgress(nBytes);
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
    BodyBytesIn(nGot);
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
  if (m_bRecvBodyDone && !m_bRecvBodyRaw) return true;
  if (!ReadRawBody(sock, err, sErr)) return false;
  // Decoded only now, by the handler's call (after its login check), and
  // within the handler's bound.
  m_bRecvBodyRaw = false;
  if (!BodyUnzipAndCheck(err, sErr)) {
    const bool bTooLarge = sErr.Find(kTavHttpUnzipRefusedText) >= 0;
    const bool bNoMemory = sErr.Find("no memory for the decoded body") >= 0;
    sErr = "[BODY] " + sErr;
    if (sock.m_callbacks != nullptr) sock.m_callbacks->cbLog(1, sErr, nullptr);
    if ((bTooLarge || bNoMemory) && !ResponseBegun()) SendRefusal(sock, bTooLarge ? 413 : 503);
    return false;
  }
  return true;
}

// The whole body as it travelled into `m_sRecvBodyStrA`, unless a reader
// took it before; not decoded (`m_bRecvBodyRaw` when it is read here or
// was read whole before).
bool TavHttpServerTxn::ReadRawBody(vSocket& sock, TavTermErr& err, CStr& sErr) {
  if (m_bRecvBodyDone) return true;
  if (m_nRecvContentLength >= kTavSrvMaxMemBody) {
    err = TavTErr_Failure;
    sErr.Format("Body length of %lld is too large to read into memory",
                static_cast<long long>(m_nRecvContentLength));
    return false;
  }
  return ReadWholeBody(sock, err, sErr);
}

// The rest of the body into `m_sRecvBodyStrA` (replacing it), by its
// framing; bytes that piece readers took before are not in it. Sets
// `m_bRecvBodyDone`; a failure ends the connection.
bool TavHttpServerTxn::ReadWholeBody(vSocket& sock, TavTermErr& err, CStr& sErr) {
  m_bRecvBodyDone = true;
  m_sRecvBodyStrA.Empty();
  bool bOk = BodyWaitBegin(err, sErr);
  if (bOk && m_nRecvContentLength < 0) {
    bOk = ReadBodyPieces(sock, err, sErr);
  } else if (bOk) {
    bOk = ReadBodyByLength(sock, m_nRecvContentLength - m_nRecvBodyBytes, err, sErr);
  }
  if (!BodyWaitEnd(bOk, err, sErr)) return FailBody(sock, err, sErr);
  m_bRecvBodyRaw = true;
  return true;
}

// Exactly `nTotal` bytes appended to `m_sRecvBodyStrA`, read straight into
// it as far as the socket's buffer allows.
bool TavHttpServerTxn::ReadBodyByLength(vSocket& sock, int64_t nTotal, TavTermErr& err,
                                        CStr& sErr) {
  while (m_sRecvBodyStrA.GetLength() < nTotal) {
    char* pBuf = nullptr;
    int64_t nRoom = 0;
    bool bEnd = false;
    if (!RoomForBody(sock, nTotal, pBuf, nRoom, bEnd, err, sErr)) return false;
    if (!bEnd) {
      const int64_t nLength = m_sRecvBodyStrA.GetLength();
      uint32_t nGot = 0;
      const bool bOk =
          sock.RecvSomeDirect(pBuf + nLength, static_cast<uint32_t>(nRoom), nGot, bEnd, err, sErr);
      m_sRecvBodyStrA.SetLength(static_cast<int>(nLength + nGot));
      BodyBytesIn(nGot);
      if (!bOk) {
        sErr = "receiving body: " + sErr;
        return false;
      }
    }
    if (bEnd) {
      err = TavTErr_Network;
      sErr = "socket closed while receiving message body";
      return false;
    }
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
    if (bChunked && nLength + m_nRecvChunkLeft >= kTavSrvMaxMemBody) {
      err = kErrProtocol;
      sErr.Format("chunked body too long: %lld", static_cast<long long>(nLength + m_nRecvChunkLeft));
      return false;
    }
    // A body to the close may fill the in-memory limit; one byte more (the
    // next read finding the limit reached) makes it too long.
    if (!bChunked && nLength >= kTavSrvMaxMemBody) {
      err = TavTErr_Failure;
      sErr.Format("TillTheEnd too long: %lld", static_cast<long long>(nLength));
      return false;
    }
    char* pBuf = nullptr;
    int64_t nRoom = 0;
    bool bEnd = false;
    const int64_t nMost = bChunked ? nLength + m_nRecvChunkLeft : kTavSrvMaxMemBody;
    if (!RoomForBody(sock, nMost, pBuf, nRoom, bEnd, err, sErr)) return false;
    if (bChunked) {
      if (!AppendChunkPiece(sock, pBuf, nLength, nRoom, bEnd, err, sErr)) return false;
      continue;
    }
    uint32_t nGot = 0;
    if (!bEnd) {
      if (!sock.RecvSomeDirect(pBuf + nLength, static_cast<uint32_t>(nRoom), nGot, bEnd, err,
                               sErr)) {
        sErr = "getting tail: " + sErr;
        return false;
      }
      m_sRecvBodyStrA.SetLength(static_cast<int>(nLength + nGot));
      BodyBytesIn(nGot);
    }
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
  // The decoded text claims its memory like the body it came from, on top
  // of it, as it grows.
  const int64_t nRaw = m_bodyClaim.Bytes();
  TavUnzipWatch watch;
  watch.pDecoded = &g_nServerBodyBytesDecoded;
  watch.fnRoom = [this, nRaw](int64_t nBytes) {
    CStr sWhy;
    return m_bodyClaim.Grow(nRaw + nBytes - m_bodyClaim.Bytes(), m_bBodyAuthenticated, sWhy);
  };
  const bool bOk = TavUnzipResponseBody(GetInHeader("content-encoding"), m_sRecvBodyStrA, err, sErr,
                                        std::min(m_nRecvBodyDecodedMax, kTavHttpMaxUnzipBody),
                                        &watch);
  if (!bOk) {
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
  if (m_nRecvContentLength < -2) {
    TAV_SOFTASSERT(m_nRecvContentLength >= -2);
    err = TavTErr_Failure;
    sErr = "bad incoming body length";
    return false;
  }
  bool bOk = BodyWaitBegin(err, sErr);
  if (bOk && m_nRecvContentLength == -2) {
    bOk = RecvPieceChunked(sock, sPiece, err, sErr);
  } else if (bOk) {
    bOk = RecvPieceByLength(sock, sPiece, err, sErr);
  }
  return BodyWaitEnd(bOk, err, sErr);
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
    BodyBytesIn(nPart);
  }
  sPiece.SetLength(static_cast<int>(nGot));
  m_nRecvBodyBytes += nGot;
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
  if (m_nRecvContentLength > 0 && m_nRecvContentLength <= m_nRecvBodyBytes) return true;
  // A body nobody authenticated is drained for only so many connections
  // of one address at once: the others are answered without it and end.
  std::unique_ptr<CDrainSlot> pSlot;
  if (!m_bBodyAuthenticated) {
    pSlot = std::make_unique<CDrainSlot>(m_sClientIpA);
    if (!pSlot->Held()) return LeaveBody();
  }
  // Nothing needs a drained body: at a connection limit the guard may
  // close its connection to make room for another.
  const bool bOk = BodyWaitBegin(err, sErr, false) && SkipRest(sock, err, sErr);
  return BodyWaitEnd(bOk, err, sErr) || FailBody(sock, err, sErr);
}

// The unread rest of the body: a rest of known length below 524288 bytes
// is kept in `m_sRecvBodyStrA` while the body memory allows, anything else
// up to `kTavSrvMaxDrainBody` is dropped; a chunked rest the same way
// (`SkipChunked`). A longer rest is not waited for: the connection ends
// with the response instead (`LeaveBody`).
bool TavHttpServerTxn::SkipRest(vSocket& sock, TavTermErr& err, CStr& sErr) {
  if (m_nRecvContentLength == -2) return SkipChunked(sock, err, sErr);
  int64_t nLeft = m_nRecvContentLength - m_nRecvBodyBytes;
  if (nLeft > kTavSrvMaxDrainBody) return LeaveBody();
  m_sRecvBodyStrA.Empty();
  if (nLeft < kTavSrvSmallBody) {
    if (ReadBodyByLength(sock, nLeft, err, sErr)) return true;
    if (err != kErrMemory) return false;
    err = TavTErr_None;
    sErr.Empty();
    nLeft -= m_sRecvBodyStrA.GetLength();
    m_sRecvBodyStrA.Empty();
  }
  return DropBodyBytes(sock, nLeft, err, sErr);
}

// A body too long to skip stays in the stream, where it could be taken
// for the next request: the response says "Connection: close" and the
// connection ends after it.
bool TavHttpServerTxn::LeaveBody() {
  m_sRecvBodyStrA.Empty();
  m_bCloseAfterResponse = true;
  return true;
}

// Reads and drops exactly `nCount` bytes of the body through the socket's
// buffer, reporting each block as progress.
bool TavHttpServerTxn::DropBodyBytes(vSocket& sock, int64_t nCount, TavTermErr& err, CStr& sErr) {
  int64_t nLeft = nCount;
  while (nLeft > 0) {
    const unsigned char* pData = nullptr;
    uint32_t nAvail = 0;
    bool bEnd = false;
    if (!sock.RecvView(pData, nAvail, bEnd, err, sErr)) {
      sErr = "skipping body: " + sErr;
      return false;
    }
    if (bEnd) {
      err = TavTErr_Network;
      sErr.Format("socket closed while skipping %lld bytes", static_cast<long long>(nCount));
      return false;
    }
    const uint32_t nTake = static_cast<uint32_t>(std::min<int64_t>(nAvail, nLeft));
    sock.ConsumeBuffered(nTake);
    BodyBytesIn(nTake);
    nLeft -= nTake;
  }
  return true;
}

// The rest of a chunked body: kept in `m_sRecvBodyStrA` while it stays
// below 524288 bytes (and within the server-wide bound), otherwise
// dropped chunk by chunk in the socket's buffer; a chunk that would take
// the skipped bytes past `kTavSrvMaxDrainBody` is not waited for.
bool TavHttpServerTxn::SkipChunked(vSocket& sock, TavTermErr& err, CStr& sErr) {
  m_sRecvBodyStrA.Empty();
  bool bKeep = true;
  int64_t nSkipped = 0;
  for (;;) {
    if (!ChunkAhead(sock, err, sErr)) return false;
    if (m_bChunksEnded) return true;
    if (nSkipped + m_nRecvChunkLeft > kTavSrvMaxDrainBody) return LeaveBody();
    nSkipped += m_nRecvChunkLeft;
    const int64_t nLength = m_sRecvBodyStrA.GetLength();
    if (bKeep && nLength + m_nRecvChunkLeft < kTavSrvSmallBody) {
      char* pBuf = nullptr;
      int64_t nRoom = 0;
      bool bEnd = false;
      if (RoomForBody(sock, nLength + m_nRecvChunkLeft, pBuf, nRoom, bEnd, err, sErr)) {
        if (!AppendChunkPiece(sock, pBuf, nLength, nRoom, bEnd, err, sErr)) return false;
        continue;
      }
      if (err != kErrMemory) return false;
      err = TavTErr_None;
      sErr.Empty();
    }
    if (bKeep) m_sRecvBodyStrA.Empty();
    bKeep = false;
    if (!DropBodyBytes(sock, m_nRecvChunkLeft, err, sErr)) return false;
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
