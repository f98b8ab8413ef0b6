// tav-http-server-txn.h: one server-side HTTP transaction, the request as
// received and the response being built.
//
// `TavHttpServerTxn` is what every server of the system hands its request
// handlers. Its receiving half (tav-http-server-recv*.cpp) reads the request
// line, the headers and the body (whole in memory, piece by piece, or
// skipped) from a connected `vSocket`, sends the interim "100 Continue",
// applies the reverse-proxy rules and checks the protocol's checksum
// headers. Its sending half (tav-http-server-send*.cpp) adds the common
// response headers, reports the outcome to the server tree's status
// callbacks and writes the status line, headers and body.
//
// Typical handler:
//   if (!txn.ReadBodyToMemory(sock, err, sErr)) return false;
//   txn.m_sSendBodyStrA = sAnswer;                 // body first,
//   txn.m_outHeaders.SetOutHeader("Content-Type", "text/plain");
//   return txn.SendResponseA(200, "OK", sock, err, sErr);  // then status
//
// Safety rules kept here:
//  - "x-forwarded-for" / "x-forwarded-ssl" are honoured only when the peer
//    is one of the trusted reverse proxies (`TavHttpSetTrustedRevProxies`,
//    empty by default); a private or local peer is NOT trusted merely for
//    being private.
//  - A malformed request head is answered with a short 400, 413, 431 or
//    501 refusal ("Connection: close") before `ReceiveRequest` fails; the
//    caller then ends the connection. A method that is not an HTTP token
//    and a target holding a control byte, a blank or a byte from 0x80 on
//    are malformed. Request framing follows RFC 9112 section 6 strictly
//    (`vHttpRecvRequestHeader`, the request rules of the chunk readers):
//    a Transfer-Encoding that does not end in "chunked" is 400, another
//    coding before it 501, a Transfer-Encoding on an HTTP/1.0 request 400,
//    a bare LF in the head or in a chunk line 400. A chunked body whose
//    framing breaks while a body reader or `SkipBody` reads it is
//    answered 400 the same way, unless a response has begun.
//  - Memory for request bodies is bounded: a skipped body is discarded
//    without being held (only one below 524288 bytes is kept); a streamed
//    chunk comes in pieces as it arrives, never allocated at its announced
//    size; the bodies that all transactions hold in memory together stay
//    within `TavHttpSetServerBodyMemoryLimit` (503 when passed). A body
//    claims that memory as its bytes arrive, never for a size announced
//    (a client that sends nothing claims nothing), and a body not known to
//    be authenticated (`m_bBodyAuthenticated` false, as every body read
//    with the head is) only within an eighth of the limit.
//  - A body that arrives while the connection server's guard watches
//    (`m_pConnServer`) has a progress deadline: it must bring the accept
//    server's `m_nRequestBodyMinBytes` in every `m_nRequestBodySec`, or
//    the guard closes the connection and the read fails with kind 15
//    "request body too slow: fewer than %d bytes in %d seconds"; a body
//    that stalled and was closed to make room at the connection limit
//    fails with kind 4 "request body stalled: connection closed to make
//    room for another". While a reader waits for body bytes the
//    connection counts as waiting on its client, not as working; a body
//    that `SkipBody` only drains counts as waiting on its client at a
//    limit however fast it flows, so the guard may close it to make room.
//  - An HTTP/1.0 request, and a request with "Connection: close", has its
//    response say "Connection: close" and the connection closed after it
//    (`m_bCloseAfterResponse`); HTTP/1.1 connections persist otherwise.
//  - With "Expect: 100-continue" the interim response goes out at most once
//    per request; a response sent while such a body is still unread carries
//    "Connection: close" and the connection is closed after it, so that the
//    unread body is never taken for the next request.
//  - Error pages escape the message they show; a stored body of 1 GiB or
//    more is refused before any byte of its response is written.
//
// Thread-safety: one transaction is used by the one connection thread that
// received it; it holds no lock. The shared state it touches (the request
// counter, the thread statistics, the trusted-proxy list, the server tree's
// status callbacks) is safe for concurrent use. Every socket operation
// blocks on the socket's time-outs.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "portable/core/tav-base.h"
#include "portable/core/tav-coll.h"
#include "portable/core/tav-string.h"
#include "portable/http/tav-cookies.h"
#include "portable/http/tav-http-recv-headers.h"
#include "portable/http/tav-http-txn.h"
#include "portable/net/tav-socket.h"
#include "portable/sys/tav-time.h"

class TavConnectServer;
class TavServerTreeRoot;
struct TavIpAccessData;

// The body mode of a request or response held whole in one string.
inline constexpr TavBodyMode TavBody_OneStr = TavBody_Str;

// Bodies below this many bytes are read together with the request head.
inline constexpr int64_t kTavSrvSmallBody = 524288;
// Piece size of `RecvBodyOneStr`.
inline constexpr int64_t kTavSrvRecvPiece = 262144;
// Pieces in which `SkipBody` discards a large body.
inline constexpr int64_t kTavSrvSkipPiece = 524288;
// The longest rest of a body that `SkipBody` reads and drops to keep the
// connection for the next request; a longer one (or a chunked one that
// grows past it) is not waited for: the response carries "Connection:
// close" and the connection ends after it, so that a client announcing a
// huge body it never sends gets its answer at once.
inline constexpr int64_t kTavSrvMaxDrainBody = 4 * 1024 * 1024;
// Bodies of this many bytes or more are never held in memory or sent in
// one piece.
inline constexpr int64_t kTavSrvMaxMemBody = 1073741824;
// `ZipStoredResponse` leaves bodies shorter than this plain.
inline constexpr int64_t kTavSrvMinZipBody = 256;

// A four-part version "a.b.c.d" of unsigned 8-bit parts (default 0.0.0.0).
// `Parse` (and the text constructor) reads the text up to its first blank
// as four decimal numbers joined by single dots, the way sscanf's
// "%d.%d.%d.%d" does (leading white space and a sign before each number,
// anything after the fourth ignored), and keeps each number's low 8 bits;
// when fewer than four are read all four parts are 0. "2.6.4.4beta" and
// "2.6.4.4 (Linux)" give 2.6.4.4, "300.1.1.1" gives 44.1.1.1.
struct TavVerVector {
  TavVerVector() = default;
  // Each part keeps the low 8 bits of its argument (256 gives 0, -1 255).
  TavVerVector(int n0, int n1, int n2, int n3)
      : m_parts{static_cast<uint8_t>(n0), static_cast<uint8_t>(n1), static_cast<uint8_t>(n2),
                static_cast<uint8_t>(n3)} {}
  explicit TavVerVector(const TAV::CStringT<char>& sText) { Parse(sText); }

  uint8_t m_parts[4] = {0, 0, 0, 0};
  void Parse(const TAV::CStringT<char>& sText);
  // The version as "%d.%d.%d.%d" (both give the same text).
  TAV::CStringT<char> StrA() const;
  TAV::CStringT<char> StrVerA() const { return StrA(); }
  // The version as "%02d.%02d.%02d.%02d" (02.06.04.04).
  TAV::CStringT<char> StrVerXXA() const;
  bool IsZero() const { return (m_parts[0] | m_parts[1] | m_parts[2] | m_parts[3]) == 0; }
};

// Lexicographic, most significant part first; parts compare as numbers.
bool operator>=(const TavVerVector& a, const TavVerVector& b);
inline bool operator<(const TavVerVector& a, const TavVerVector& b) { return !(a >= b); }

// The error kind of an HTTP status: 200..399 give 0, 401 gives 2, 404 and
// 410 give 17, 507 gives 10, every other status 9.
TavErrType QzErrCodeFromHttpStatus(int nStatus);

// The reverse-proxy memory of one connection, kept by its connection
// server (`TavHttpConnectServer` derives from it) across its requests.
// `ReceiveRequest` reads `m_bFirstRequest` and fills the rest.
struct TavHttpConnProxyMemory {
  bool m_bFirstRequest = false;         // set by the loop before the first request
  bool m_bBehindProxy = false;          // the first request came through a trusted proxy
  bool m_bForwardedSSL = false;         // that proxy's "x-forwarded-ssl" was "1"
  TAV::CStringT<char> m_sForwardedIpA;  // that proxy's "x-forwarded-for"
  // The connection's TLS protocol and cipher, asked of the socket once per
  // connection (and again should its TLS state change), not per request.
  bool m_bSSLModeKnown = false;
  bool m_bSSLModeOfSSL = false;  // the socket's TLS flag when it was asked
  TAV::CStringT<char> m_sSSLModeA;
  // The last request head's lines, whose strings the next head reuses.
  CTavHttpHeadMemo m_headMemo;
};

// The trusted reverse proxies: peer address texts (as the socket reports
// them, compared exactly) whose "x-forwarded-for" and "x-forwarded-ssl"
// are believed. Empty at start-up. Replaces the whole list; any thread.
void TavHttpSetTrustedRevProxies(const TAV::CTavArray<TAV::CStringT<char>>& addrs);
// Whether `sPeer` is in the trusted list. Any thread.
bool TavHttpIsTrustedRevProxy(const TAV::CStringT<char>& sPeer);

// Request body bytes that all server transactions together may hold in
// memory (bodies read with the head, by `ReadBodyToMemory`, and skipped
// ones kept): 2 GiB unless the program sets another bound. A read that
// would pass it fails with kind 11 "request bodies in memory would pass the
// server's limit of %lld bytes", answered 503 when no response has begun.
// Any thread, at any time; a lower bound applies to later reads.
inline constexpr int64_t kTavSrvBodyMemoryDefault = 2147483648LL;
void TavHttpSetServerBodyMemoryLimit(int64_t nBytes);
// Bodies not known to be authenticated hold at most the limit divided by
// this: a client that has not logged in cannot take the memory the
// uploads of those who have need. Past it, kind 11 "unauthenticated
// request bodies in memory would pass the server's share of %lld bytes for
// them", answered 503 as well.
inline constexpr int64_t kTavSrvUnauthBodyShareDiv = 8;
// The body bytes all transactions hold now (capacity claimed). Any thread.
int64_t TavHttpServerBodyMemoryInUse();
// Connections of one client address (`m_sClientIpA`) whose response may
// drain a body not known to be authenticated (`SkipBody` with
// `m_bBodyAuthenticated` false) at once. A client that has not logged in
// can thus hold only so many connections with bodies it sends slowly but
// steadily (which no progress deadline cuts); past it the response goes
// out at once without the body and closes its connection. Any thread; 0
// or less sets the default.
inline constexpr int kTavSrvDrainsPerAddrDefault = 16;
void TavHttpSetServerDrainsPerAddr(int nDrains);
// The unauthenticated drains of `sAddr` in progress now. Any thread.
int TavHttpServerDrainsForAddr(const TAV::CStringT<char>& sAddr);
// The bytes that decoding request bodies ("content-encoding" gzip) has
// produced in this process, refused ones included. Any thread.
int64_t TavHttpServerBodyBytesDecoded();

// A transaction's share of the server-wide body memory. Copies of a
// transaction share it, as their body strings share one buffer; the last
// copy gives it back.
class TavSrvBodyClaim {
 public:
  // Claims `nBytes` more; false (nothing claimed) when the limit, or for a
  // claim not `bAuthenticated` the unauthenticated share, would be passed.
  // A claim made unauthenticated leaves the share (its bytes still count
  // against the limit) with its first authenticated growth. `sErr` says
  // which bound it was.
  bool Grow(int64_t nBytes, bool bAuthenticated, TAV::CStringT<char>& sErr);
  int64_t Bytes() const;

 private:
  struct CShare;
  std::shared_ptr<CShare> m_pShare;
};

// Requests received by all servers of the process.
extern std::atomic<int64_t> g_nTavServerHttpRequestCountTotal;
// The "server" response header; empty (no header) unless the program sets
// it at start-up, before any server runs.
extern TAV::CStringT<char> g_sHttpRespClaimedServerA;

class TavHttpServerTxn {
 public:
  TavHttpServerTxn() : TavHttpServerTxn(Fresh{}) {}
  ~TavHttpServerTxn() = default;
  TavHttpServerTxn(const TavHttpServerTxn&) = default;
  TavHttpServerTxn& operator=(const TavHttpServerTxn&) = default;

  // Every field to its initial value, except `m_sLocalHostPortA`.
  void Empty();
  // Removes every request header named `sName` (any case).
  void RemoveHeader(const TAV::CStringT<char>& sName) { m_inHeaders.RemoveHeader(sName); }
  // The request header `sName` (any case), empty when absent.
  TAV::CStringT<char> GetInHeader(const TAV::CStringT<char>& sName) const {
    return m_inHeaders.GetInHeader(sName);
  }

  // ---- receiving (tav-http-server-recv*.cpp) ----

  // Receives one request from `sock`. `pConn` is the connection's
  // reverse-proxy memory, null for callers without one (relay receiver).
  // `bEndOfStream` true with success: the peer closed cleanly before any
  // byte of a request; nothing else is filled. Bodies of 1..524287 bytes
  // are in `m_sRecvBodyStrA` on return (`m_bRecvBodyDone`); longer,
  // chunked and unannounced ones stay in the socket. Failure: the head's
  // (a malformed head has been answered with `m_nRecvRefuseStatus`), the
  // small body's (one past the server-wide body bound answered 503), the
  // interim response's, kind 4 for a checksum header that does not match.
  // After a failure the connection must be ended.
  // Sets `m_bCloseAfterResponse` for HTTP/1.0 and for "Connection: close".
  bool ReceiveRequest(vSocket& sock, TavHttpConnProxyMemory* pConn, bool& bEndOfStream,
                      TavTermErr& err, TAV::CStringT<char>& sErr);
  // The request line and head. The line must end in " HTTP/1.0" or
  // " HTTP/1.1" (any case) with a method and a target before it, else kind
  // 9 "Bad HTTP Req Line tail: '%s'" (the line in printable form); the
  // method must be a token (letters, digits, "!#$%&'*+-.^_`|~"), else
  // "Bad HTTP Req Line method: '%s'"; the target (trimmed) must be
  // visible ASCII without blanks, else "Bad HTTP Req Line target: '%s'".
  // Sets `m_nHttpMinor` from the version.
  // `nContentLength` -1 becomes 0 for HTTP/1.1 and for HTTP/1.0 methods
  // without a body (GET, HEAD, MOVE, MKCOL, COPY, OPTIONS, DELETE). The
  // bytes read are counted in `m_nRecvBytes` and the thread statistics.
  // On a malformed head `m_nRecvRefuseStatus` is set to 400, 413
  // (too-large body length), 431 (header lines too long or too many, a
  // joined value too long) or 501 (a transfer coding not implemented); a
  // Transfer-Encoding on an HTTP/1.0 request is kind 9 "Transfer-Encoding
  // in an HTTP/1.0 request", 400.
  // `pMemo`: the connection's memo of its last head, or null.
  bool RecvRequestHeader(vSocket& sock, TAV::CStringT<char>& sMethod, TAV::CStringT<char>& sUri,
                         int64_t& nContentLength, CTavHttpHeaders& headers, bool& bConnClose,
                         bool& bEndOfStream, TavTermErr& err, TAV::CStringT<char>& sErr,
                         CTavHttpHeadMemo* pMemo = nullptr);
  // Sends "HTTP/1.1 100 Continue\r\n\r\n" and flushes when the request
  // expects it and it has not been sent for this request; else nothing.
  bool Send100Continue(vSocket& sock, TavTermErr& err, TAV::CStringT<char>& sErr);
  // Makes sure the whole body is in `m_sRecvBodyStrA`, checked and
  // decompressed (a body that the head's checksum check read is decoded
  // only by this call, never before the handler asks for it). The decoded
  // body may have at most `m_nRecvBodyDecodedMax` bytes: a gzip body past
  // it, or past the ratio guard of the decoder, stops decoding there and
  // is refused with 413 and kind 9 "... gzip inflate refused: ...". The
  // decoded text claims the server-wide body memory as it grows (on top
  // of the body it came from); past the bound decoding stops, refused
  // with 503 ("... gzip inflate: no memory for the decoded body").
  // Kind 6 "Body length of %lld is too large to read into memory" at 1 GiB
  // or more; kind 9 "chunked body too long: %lld" when
  // the chunks reach 1 GiB; the server-wide memory bound (kind 11, 503;
  // within the unauthenticated share unless `m_bBodyAuthenticated` is
  // set first); the progress deadline (kind 15); the body receivers'
  // failures (broken chunked framing answered 400); the check's with
  // "[BODY] " before them. A failed read closes the connection.
  bool ReadBodyToMemory(vSocket& sock, TavTermErr& err, TAV::CStringT<char>& sErr);
  // Checks `m_sRecvBodyStrA` against "x-tav-content-md5" and
  // "x-tav-content-crc32" (kind 4 on mismatch) and decodes it in place by
  // "content-encoding" (kind 6 "Cannot unzip response body: " ...).
  bool BodyUnzipAndCheck(TavTermErr& err, TAV::CStringT<char>& sErr);
  // The next piece (at most 262144 bytes, and never more than the rest of
  // one chunk) of the body into `sPiece` (replaced); an empty piece with
  // success: the body is complete. Failures: kind 9 "Receiving Body is
  // incomplete: %lld vs %lld", the socket's kind with "RecvBodyOneStr:
  // getting tail: ...", the chunk readers' (kind 4 "socket closed while
  // receiving chunked content"; kind 9 for broken framing, answered 400),
  // kind 6 "bad incoming body length", the progress deadline (kind 15).
  bool RecvBodyOneStr(vSocket& sock, TAV::CStringT<char>& sPiece, TavTermErr& err,
                      TAV::CStringT<char>& sErr);
  // The body bytes already waiting in the socket's receive buffer, without
  // waiting and without framing (callers that stream take care of it).
  bool RecvPartialBufferedBody(vSocket& sock, TAV::CStringT<char>& sPiece, TavTermErr& err,
                               TAV::CStringT<char>& sErr);
  // Consumes the unread rest of the body so that the connection can carry
  // the next request. With an expected "100-continue", or a body that runs
  // to the close (-1), it reads nothing and marks the response to close
  // the connection instead (`m_bCloseAfterResponse`). A rest below 524288
  // bytes is kept in `m_sRecvBodyStrA` (within the server-wide bound); a
  // larger one is read and dropped through the socket's buffer, holding
  // nothing; a rest above `kTavSrvMaxDrainBody` is not read at all and
  // closes the connection after the response, like the two above. Bytes
  // taken by `RecvPartialBufferedBody` are not known here: a streaming
  // caller reads its body to the end itself. Kind 6 "bad incoming body
  // length %lld"; the chunk readers' failures (broken framing
  // answered 400); "socket closed while skipping %lld bytes" (kind 4); the
  // progress deadline (kind 15).
  bool SkipBody(vSocket& sock, TavTermErr& err, TAV::CStringT<char>& sErr);
  // The request header `sName` as an unsigned decimal number. Kind 6 "no "
  // + name when absent or empty; "bad " + name + ": " + value with the
  // parser's kind when malformed or out of range.
  bool GetUInt32(const TAV::CStringT<char>& sName, uint32_t& nValue, TavTermErr& err,
                 TAV::CStringT<char>& sErr) const;
  bool GetUInt64(const TAV::CStringT<char>& sName, uint64_t& nValue, TavTermErr& err,
                 TAV::CStringT<char>& sErr) const;

  // ---- sending (tav-http-server-send*.cpp) ----
  // Every sender first calls `SkipBody` and `SetCommonRespHeaders`; socket
  // failures carry the socket's kind and text (with the prefixes below)
  // and leave the connection unusable.

  // Status, `QzErrCodeFromHttpStatus(nStatus)` and reason; always true.
  bool SetResponseA(int nStatus, const TAV::CStringT<char>& sReason);
  // `SetResponseA`, and the response headers := a copy of `headers`.
  bool SetRespHeader(int nStatus, const TAV::CStringT<char>& sReason,
                     const CTavHttpHeaders& headers);
  // `SetResponseA` / `SetRespHeader`, then `SendStoredResponse`.
  bool SendResponseA(int nStatus, const TAV::CStringT<char>& sReason, vSocket& sock,
                     TavTermErr& err, TAV::CStringT<char>& sErr);
  bool SendRespHeader(int nStatus, const TAV::CStringT<char>& sReason,
                      const CTavHttpHeaders& headers, vSocket& sock, TavTermErr& err,
                      TAV::CStringT<char>& sErr);
  // Sends what the transaction holds. `TavBody_OneStr`: "Content-Length"
  // and the body (none for HEAD); a body of 1 GiB or more fails with kind 6
  // "response body too long for one piece: %lld" before anything is
  // written. `TavBody_CallSeq`: the head only, with "Transfer-Encoding:
  // chunked" when `m_nSendContentLength` is -2, else its "Content-Length";
  // the body follows through `SendBodyStrByStr` and `SendBodyClose`.
  // Kind 6 "SendStoredResponse: socket is not connected", "Bad response
  // body send mode %d". Reports the outcome to `g_server_tree_root`.
  bool SendStoredResponse(vSocket& sock, TavTermErr& err, TAV::CStringT<char>& sErr);
  // Writes "HTTP/1.1 %03d %s\r\n", the headers and the empty line into the
  // socket's send buffer (not flushed); control characters in the reason
  // and in `headers` are neutralised in place. `nLength` is not used.
  bool SendResponseHeader(vSocket& sock, int nStatus, TAV::CStringT<char>& sReason,
                          CTavHttpHeaders& headers, int64_t nLength, TavTermErr& err,
                          TAV::CStringT<char>& sErr);
  // Status, its error kind, reason, a copy of `headers`, `TavBody_OneStr`
  // with `sBody`; then `SendStoredResponse`.
  bool SendRespHeaderBody(int nStatus, const TAV::CStringT<char>& sReason,
                          const CTavHttpHeaders& headers, const TAV::CStringT<char>& sBody,
                          vSocket& sock, TavTermErr& err, TAV::CStringT<char>& sErr);
  // `SetRespError(nStatus, err, sReason)`, then `SendStoredResponse`;
  // `err` is both the kind to report and the send's result.
  bool SendRespError(int nStatus, const TAV::CStringT<char>& sReason, vSocket& sock,
                     TavTermErr& err, TAV::CStringT<char>& sErr);
  // Status, kind, reason with CR and LF replaced by "_".
  void SetRespError(int nStatus, TavErrType eErr, const TAV::CStringT<char>& sReason);
  // 200 with a "text/html" page: `sHtml` unchanged when it begins with
  // "<!doctype html>" (any case), else wrapped with `sTitle` (escaped) as
  // its title.
  bool SendRespHtml(const TAV::CStringT<char>& sTitle, const TAV::CStringT<char>& sHtml,
                    vSocket& sock, TavTermErr& err, TAV::CStringT<char>& sErr);
  // `nStatus` with a "text/html" error page showing `sMessage` HTML-escaped;
  // the reason is `sMessage`.
  bool SendRespErrorWithHtmlA(int nStatus, const TAV::CStringT<char>& sMessage, vSocket& sock,
                              TavTermErr& err, TAV::CStringT<char>& sErr);
  // A chunked response whose pieces pass through `m_sSendBodyStrA`: piece
  // 0 sends the head and the first chunk, 1 a further chunk, 2 the last
  // chunk. Kind 6 "SendRespChunk: not string", "SendRespChunk: no HEAD
  // allowed", "SendRespChunk: bad nSeq", "response body too long for one
  // piece: %lld"; "Cannot write chunk: " + the socket's text.
  bool SendRespChunk(vSocket& sock, int nSeq, TavTermErr& err, TAV::CStringT<char>& sErr);
  // One piece of a call-sequence body: a chunk when `m_nSendContentLength`
  // is -2, else the bytes as they are; counted and flushed. Failures
  // "Cannot write response: ", "Cannot write remote file: ", "Cannot
  // flush: " + the socket's text.
  bool SendBodyStrByStr(const void* pData, uint32_t nCount, vSocket& sock, TavTermErr& err,
                        TAV::CStringT<char>& sErr);
  // Ends a call-sequence body (the last chunk when chunked) and flushes;
  // closes the connection when `m_bCloseAfterResponse` is set.
  bool SendBodyClose(vSocket& sock, TavTermErr& err, TAV::CStringT<char>& sErr);
  // The common response headers ("server", "reason", "x-tav-err",
  // "server-id", "x-tav-session", "x-tav-seqno") and the standard reason
  // phrase; once per transaction.
  void SetCommonRespHeaders();
  // Compresses a stored body of 256 bytes or more in the gzip format when
  // "accept-encoding" offers "gzip" (or "x-gzip") with a non-zero q;
  // "content-encoding" := "gzip". Any other coding leaves it plain.
  bool ZipStoredResponse(TavTermErr& err, TAV::CStringT<char>& sErr);
  // "x-tav-content-md5" := hex MD5 / "x-tav-content-crc32" := decimal
  // CRC-32 of a non-empty stored body.
  void Md5ResponseBody();
  void Crc32ResponseBody();

  // ---- fields (see the table of the record) ----
  TAV::CStringT<char> m_sClientIpA;       // peer address, or the trusted proxy's client
  TAV::CStringT<char> m_sLocalHostPortA;  // "host:port" of our end; kept by Empty
  bool m_bSSL;                            // the connection is TLS
  bool m_bClientSSL;                      // the client's hop to the trusted proxy was TLS
  bool m_abHandlerFlags[4];               // handler flags, not read here
  TAV::CStringT<char> m_sHandlerA;        // handler text slot
  uint32_t m_nHandlerValue;               // handler number slot
  int32_t m_nWaitForNextSec;              // when not 0: wait for the next request
  CTime m_tRecvStart;                     // when ReceiveRequest began
  uint32_t m_nStartTickMs[2];             // tick at creation (set by the loop), 0
  TAV::CStringT<char> m_sSSLModeA;        // TLS protocol and cipher
  TAV::CStringT<char> m_sUserIdA;         // the authenticated user
  TAV::CStringT<char> m_sVerbA;           // the method, or a handler's verb
  TAV::CStringT<char> m_sMethodA;         // the method as received
  TAV::CStringT<char> m_sUriA;            // the target as received, trimmed
  TAV::CStringT<char> m_sHandlerTextA;    // handler text for the IP statistics
  TAV::CStringT<char> m_sSessionA;        // "x-tav-session"
  int32_t m_nSeqNo;                       // "x-tav-seqno"
  uint32_t m_nReqOrdinal;                 // request number on the connection, from 1
  int32_t m_nHttpMinor;                   // 0 for an HTTP/1.0 request, 1 (default) for 1.1
  TAV::CStringT<char> m_sQueryA;          // query split off by a handler
  CTavHttpHeaders m_inHeaders;            // request headers
  CTavHttpCookies m_inCookies;            // request cookies
  TAV::CStringT<char> m_sUserAgentA;      // "user-agent"
  TAV::CStringT<char> m_sBrowserA, m_sBrowserVerA, m_sOsA, m_sOsVerA, m_sOsDetailA, m_sDeviceA;
  TAV::CStringT<char> m_sUAProductA;    // user agent up to its first "/"
  TavVerVector m_uaVersion;             // user agent version after the "/"
  int32_t m_eRecvBodyMode;              // always TavBody_OneStr
  int64_t m_nRecvContentLength;         // >= 0, -1 none (until close), -2 chunked
  int64_t m_nRecvBodyBytes;             // body bytes taken by the piece readers
  int64_t m_nRecvBytes;                 // all bytes received for this request
  TAV::CStringT<char> m_sRecvBodyStrA;  // the body in memory
  bool m_bRecvBodyDone;                 // the body is read (or there is none)
  bool m_bDefer100Continue;             // leave "100 Continue" to the first body read
  bool m_bExpect100Continue;            // "expect: 100-continue" was received
  bool m_b100ContinueSent;              // the interim response went out
  bool m_bConnClose;                    // "connection: close" was received
  TAV::CStringT<char> m_sConnectionA;   // Connection and Proxy-Connection values, ", "-joined
  bool m_bCloseAfterResponse;           // close the connection after the response
  int32_t m_nRecvRefuseStatus;          // 400/413/431/501/503 when refused, else 0
  int32_t m_nRespStatus;
  TavTermErr m_respErr;  // sent in "x-tav-err"
  TAV::CStringT<char> m_sRespReasonA;
  TAV::CStringT<char> m_sRespReasonOrigA;  // the handler's reason before the phrase
  CTavHttpHeaders m_outHeaders;
  int32_t m_eSendBodyMode;  // TavBody_OneStr or TavBody_CallSeq
  TAV::CStringT<char> m_sSendBodyStrA;
  int64_t m_nSendValue;                 // number slot of the file server
  int64_t m_nSendContentLength;         // CallSeq: a length, or -2 chunked
  int64_t m_nSentBytes;                 // all bytes sent for this response
  int64_t m_nRangeFirst, m_nRangeLast;  // partial response bounds, -1
  bool m_bCommonHeadersSet;
  bool m_bAddStatusHeaders;  // default true; forwarders clear it
  bool m_bRefuseWrites, m_bRefuseRequest;
  TAV::CStringT<char> m_sRefuseReasonA;
  TAV::CStringT<char> m_sForwardTargetA;
  uint32_t m_nForwarded;
  TavIpAccessData* m_pIpAccess;  // not owned
  // The connection server whose accept-server guard watches this request
  // (body progress deadlines); null: none (a receiver without one, such
  // as the relay receiver). Not owned; set by the connection loop before
  // `ReceiveRequest`, used on the connection thread only.
  TavConnectServer* m_pConnServer;
  // The caller has authenticated the request (from its head) and its body
  // may use the whole server-wide body memory, not only the share of
  // bodies not known to be authenticated. False after `Empty`: every body
  // read with the head (below 524288 bytes, before any login check) is
  // unauthenticated. Set it before `ReadBodyToMemory`, `RecvBodyOneStr` or
  // `SkipBody`; the memory the body already holds moves out of the share
  // with the next growth.
  bool m_bBodyAuthenticated;
  // The most bytes a decoded request body may have (the handler's own
  // bound on what it takes); set it before `ReadBodyToMemory`. The
  // default is the in-memory limit of the decoder.
  int64_t m_nRecvBodyDecodedMax = kTavSocketMaxBody;

 private:
  struct Fresh {};
  explicit TavHttpServerTxn(Fresh);
  bool RecvSmallBody(vSocket& sock, TavTermErr& err, TAV::CStringT<char>& sErr);
  void ApplyRevProxy(TavHttpConnProxyMemory* pConn);
  void ParseUserAgent();
  bool CheckBodyChecksums(vSocket& sock, TavTermErr& err, TAV::CStringT<char>& sErr);
  bool RecvPieceByLength(vSocket& sock, TAV::CStringT<char>& sPiece, TavTermErr& err,
                         TAV::CStringT<char>& sErr);
  bool RecvPieceChunked(vSocket& sock, TAV::CStringT<char>& sPiece, TavTermErr& err,
                        TAV::CStringT<char>& sErr);
  bool ChunkAhead(vSocket& sock, TavTermErr& err, TAV::CStringT<char>& sErr);
  bool RecvChunkData(vSocket& sock, char* p, int64_t nCount, TavTermErr& err,
                     TAV::CStringT<char>& sErr);
  // Appends what the current chunk has, up to `nRoom` bytes, to the body
  // held so far (`nLength` bytes at `pBuf`); the end of the stream there
  // is an error.
  bool AppendChunkPiece(vSocket& sock, char* pBuf, int64_t nLength, int64_t nRoom, bool bEnd,
                        TavTermErr& err, TAV::CStringT<char>& sErr);
  bool ReadWholeBody(vSocket& sock, TavTermErr& err, TAV::CStringT<char>& sErr);
  bool ReadRawBody(vSocket& sock, TavTermErr& err, TAV::CStringT<char>& sErr);
  bool ReadBodyByLength(vSocket& sock, int64_t nTotal, TavTermErr& err, TAV::CStringT<char>& sErr);
  bool ReadBodyPieces(vSocket& sock, TavTermErr& err, TAV::CStringT<char>& sErr);
  bool RoomForBody(vSocket& sock, int64_t nMost, char*& pBuf, int64_t& nRoom, bool& bEnd,
                   TavTermErr& err, TAV::CStringT<char>& sErr);
  bool SkipRest(vSocket& sock, TavTermErr& err, TAV::CStringT<char>& sErr);
  bool SkipChunked(vSocket& sock, TavTermErr& err, TAV::CStringT<char>& sErr);
  bool DropBodyBytes(vSocket& sock, int64_t nCount, TavTermErr& err, TAV::CStringT<char>& sErr);
  bool LeaveBody();
  bool BodyWaitBegin(TavTermErr& err, TAV::CStringT<char>& sErr, bool bNeeded = true);
  bool BodyWaitEnd(bool bOk, TavTermErr& err, TAV::CStringT<char>& sErr);
  void BodyBytesIn(int64_t nBytes);
  bool FailBody(vSocket& sock, TavTermErr& err, TAV::CStringT<char>& sErr);
  bool ResponseBegun() const;
  void SendRefusal(vSocket& sock, int nStatus);
  void CountReceived(int64_t nBytes);
  void CountSent(int64_t nBytes);
  void RefuseMalformedHead(vSocket& sock);
  bool PrepareSend(vSocket& sock, bool& bHead, TavTermErr& err, TAV::CStringT<char>& sErr);
  void LogResponse(vSocket& sock, bool bHead, bool bCallSeq);
  void ReportOutcome();
  bool FinishResponse(vSocket& sock, TavTermErr& err, TAV::CStringT<char>& sErr);

  int64_t m_nRecvChunkLeft = 0;  // chunked: bytes of the current chunk not yet read
  bool m_bChunksEnded = false;   // chunked: the last chunk and its trailer are read
  bool m_bRecvBodyRaw = false;   // `m_sRecvBodyStrA` holds the whole body, not yet decoded
  TavSrvBodyClaim m_bodyClaim;   // the memory `m_sRecvBodyStrA` holds for the body
};

// Report one response to the status callbacks of `root`: OK (level 3,
// stage 60) for 2xx statuses, ERR (level 1, stage 35) otherwise; nothing
// is formatted when `root` has no status function.
void SetStatusRespOK(TavServerTreeRoot& root, const TavHttpServerTxn& txn);
void SetStatusRespERR(TavServerTreeRoot& root, const TavHttpServerTxn& txn);

// `sText` with <, >, &, " and ' as entities, so that text from a request
// never becomes markup in a page the server writes.
TAV::CStringT<char> TavHtmlEscapeA(const TAV::CStringT<char>& sText);

// Copy one part of a transaction into another, for `TavBody_OneStr`
// bodies only (a call-sequence body is a programming error, asserted).
// Response part: status, kind, reason, headers, mode, body, send value and
// length, user-agent version, session and sequence number.
void TavSrvTxnCopySendToSend(TavHttpServerTxn& dst, const TavHttpServerTxn& src);
// Request part: verb, target, client address, headers, mode, body, length,
// user-agent version, session and sequence number.
void TavSrvTxnCopyRecvToRecv(TavHttpServerTxn& dst, const TavHttpServerTxn& src);
// The source's request becomes the destination's response: body, mode,
// length and every request header but "expect" and "x-forwarded-for".
void TavSrvTxnCopyRecvToSend(TavHttpServerTxn& dst, const TavHttpServerTxn& src);

// Brings a transfer-protocol request into one shape: for a method equal to
// "POST" (any case) the verb field `m_sVerbA` takes the target without its
// leading "/" and the path field `m_sUriA` the URL-unescaped request header
// "uri" (empty without one). Any other method changes nothing.
void QzGetNormalizeUrlVerb(TavHttpServerTxn& txn);
