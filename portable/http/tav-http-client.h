// tav-http-client.h: the transaction entry points of the HTTP client and
// the send-and-receive loop that every request passes through.
//
// A caller fills a target (`TavHttpConnectoid`, with its URL) and a
// transaction (`TavHttpTxn`) and calls one entry point:
//  - `DoTavHttpTxnAndClose` and its variants: a one-shot transaction on a
//    new connection, closed and destroyed afterwards;
//  - `DoTavHttpConnTxnAndClose`: the same on the caller's connection;
//  - `DoTavHttpNoClose`: the transaction on the caller's connection, which
//    stays open for further requests;
//  - `TavHttpOpenConn` and `TavHttpOpenConnFromPool`: the connection alone,
//    opened (or taken from a pool) for a request the caller streams with
//    the senders of tav-http-send.h and the response reader.
//
//   TavHttpConnectoid target;
//   target.m_sUrlA = "https://example.org/status";
//   TavHttpTxn txn;
//   txn.m_sMethodA = "GET";
//   if (!DoTavHttpTxnAndClose(txn, target, pCallbacks, err, sErr)) return false;
//   // txn.m_nStatus, txn.m_respHeaders, txn.m_sRecvBodyStrA hold the answer
//
// The attempt loop (`TavHttpSendReceiveBase`) sends the request and reads
// the response up to `kTavHttpMaxAttempts` times: the response reader
// answers error kind 12 ("must retry") after it advanced an
// authentication exchange, followed a redirect or switched to TLS, and the
// loop then sends again; a network error (kind 4) closes the connection and
// is retried once when the transaction allows it. Before a request goes
// out, the unread rest of the previous response on the connection is
// consumed (`TavHttpClientSkipBody`) so that it is never taken for the
// next response.
//
// Local files: the one-shot functions read a "file://" URL only when the
// caller passes `TavHttp_AllowLocalFile`; by default such a URL is refused.
// A URL that came from a peer (a redirect's Location) never reaches a
// local file: redirects are followed by the response reader on the
// connection, never through these entry points.
//
// Thread-safety: everything runs on the caller's thread; a connection and
// a transaction are used by one thread at a time. Pools serialise
// themselves. Every call may block on name resolution, connects, sends and
// receives (the socket's time-outs apply); the callbacks' stop request
// ends a call with error kind 13.
#pragma once

#include <cstdint>

#include "portable/core/tav-auto-ptr.h"
#include "portable/core/tav-base.h"
#include "portable/core/tav-copy-callbacks.h"
#include "portable/core/tav-string.h"
#include "portable/http/tav-http-conn.h"
#include "portable/http/tav-http-pool.h"
#include "portable/http/tav-http-txn.h"
#include "portable/net/tav-socket.h"

// Attempts of one send-and-receive loop, retries included.
inline constexpr int kTavHttpMaxAttempts = 5;
// Bodies of this many bytes or more are skipped in pieces of this size.
inline constexpr int64_t kTavHttpSkipPiece = 0x80000;
// Most bytes `DoTavHttpConnTxnAndClose` reads of a local file.
inline constexpr uint32_t kTavHttpMaxLocalFile = 0x40000;
// Largest chunked body `vHttpReceiveBody` holds in memory (exclusive).
inline constexpr int64_t kTavHttpMaxChunkedBody = 1073741824;
// The address that ends the texts of impossible authentication states.
inline constexpr const char kTavHttpSupportEmail[] = "support@zemo.app";

// Whether a one-shot entry point may read a "file://" URL from the local
// disk. Only callers that build the URL themselves pass the allow value.
enum TavHttpLocalFile : int32_t {
  TavHttp_NoLocalFile = 0,     // "file://" URLs are refused (kind 6)
  TavHttp_AllowLocalFile = 1,  // "file://" URLs are read from the local disk
};

// ---------------------------------------------------------------------------
// Entry points. Each returns true on success; on failure false with the
// error kind in `err` and a text in `sErr`; the transaction then holds the
// status and headers of the last response that came (none: status 0).
// `pCallbacks` may be null; it is not owned.

// Runs `txn` on a new connection for `target` (its URL is parsed), which is
// closed and destroyed before the call returns. As `DoTavHttpConnTxnAndClose`.
bool DoTavHttpTxnAndClose(TavHttpTxn& txn, TavHttpConnectoid& target, ICopyCallbacks* pCallbacks,
                          TavTermErr& err, TAV::CStringT<char>& sErr,
                          TavHttpLocalFile eLocal = TavHttp_NoLocalFile);

// Clears the target's use-WinInet flag, runs `DoTavHttpTxnAndClose` and logs
// the outcome at level 2 ("DoTavHttpTxnAndCloseTryBoth: Native transaction
// OK" or "... failed: %s"). No other transport is tried.
bool DoTavHttpTxnAndCloseTryBoth(TavHttpTxn& txn, TavHttpConnectoid& target,
                                 ICopyCallbacks* pCallbacks, TavTermErr& err,
                                 TAV::CStringT<char>& sErr);

// Sets the target's socket-open attempts to `nRetries` and its connect
// time-out to `nConnectTimeoutSec`, then `DoTavHttpTxnAndClose`.
bool DoTavHttpTxnAndCloseWithRetry(TavHttpTxn& txn, TavHttpConnectoid& target, int nRetries,
                                   int nConnectTimeoutSec, ICopyCallbacks* pCallbacks,
                                   TavTermErr& err, TAV::CStringT<char>& sErr);

// Runs `txn` on `conn` (which is `Init`-ed and connected for `target`) and
// closes its socket afterwards. The target's host, port and TLS flag are
// set from its URL; the transaction's URI becomes the URL's path and query
// ("/" when empty). Response headers and cookies are emptied first.
// "file://" URLs with `TavHttp_AllowLocalFile`: the first
// `kTavHttpMaxLocalFile` bytes of the file (path taken undecoded) become
// `m_sRecvBodyStrA`; no status or header is set.
// Failures (kind 6 unless noted): "Cannot parse URL " + URL + ": " + text;
// "DoTavHttpTxnAndClose bad URL: " + URL (other schemes); "Bad File URL: "
// + URL; "Local file URL refused: " + URL (no allow value); "Reading
// file://: " + text (the read's kind); the connect's or the exchange's
// error.
bool DoTavHttpConnTxnAndClose(TavHttpTxn& txn, TavHttpConnectoid& target, TavHttpConnection& conn,
                              ICopyCallbacks* pCallbacks, TavTermErr& err,
                              TAV::CStringT<char>& sErr,
                              TavHttpLocalFile eLocal = TavHttp_NoLocalFile);

// Connects `conn` for `target` (prepared as above), runs `txn` and leaves
// the connection open. Failures: "Cannot parse URL " + URL + ": " + text,
// "Bad URL " + URL (not http or https; kind 6); the connect's and the
// exchange's errors (each logged at level 2).
bool DoTavHttpNoClose(TavHttpConnectoid& target, TavHttpConnection& conn, TavHttpTxn& txn,
                      ICopyCallbacks* pCallbacks, TavTermErr& err, TAV::CStringT<char>& sErr);

// Prepares `txn`'s URI from the target's URL and connects `conn`; sends
// nothing. Failure: "Cannot crack URL " + URL (kind 6), or the connect's.
bool TavHttpOpenConn(TavHttpConnectoid& target, TavHttpConnection& conn, TavHttpTxn& txn,
                     ICopyCallbacks* pCallbacks, TavTermErr& err, TAV::CStringT<char>& sErr);

// As `TavHttpOpenConn`, but the connection comes from `pool.GetConnection`:
// a connected one (from the pool, `bFromPool` set, or the one `pConn`
// already held for the same target) gets the callbacks and is used as it
// is; otherwise the one in `pConn` is connected. `pConn` always holds a
// connection afterwards (owned by the caller, who gives it back with
// `PutConnection` or destroys it).
bool TavHttpOpenConnFromPool(TavHttpConnectoid& target, TAV::CTavAutoPtr<TavHttpConnection>& pConn,
                             TavHttpConnectionPool& pool, bool& bFromPool, TavHttpTxn& txn,
                             ICopyCallbacks* pCallbacks, TavTermErr& err,
                             TAV::CStringT<char>& sErr);

// ---------------------------------------------------------------------------
// The send-and-receive loop

// Status 0, error none, then `TavHttpSendReceive`. (The transaction's own
// `SendReceiveTxn`.)
bool TavHttpSendReceiveTxn(TavHttpTxn& txn, TavHttpConnection& conn, TavTermErr& err,
                           TAV::CStringT<char>& sErr);

// `TavHttpSendReceiveBase`, then, when the connection has callbacks, their
// stop query whatever the result: a stop turns the result into false with
// kind 13 and the stop reason. Also the loop the CONNECT exchanges of
// tav-http-conn.h run (installed by every entry point).
bool TavHttpSendReceive(TavHttpConnection& conn, TavHttpTxn& txn, TavTermErr& err,
                        TAV::CStringT<char>& sErr);

// The attempt loop: skips the previous response's unread body, runs
// `InitRequest` (not in request body mode 2), then up to
// `kTavHttpMaxAttempts` times sends the request and (not in mode 2) reads
// the response. Kind 12 retries; kind 4 closes the connection and retries
// once when `m_bRetryAfterNetErr`; any other failure returns at once. When
// the attempts are used up, "; TavHttpSendReceive: Too many attempts" is
// appended (kind 12 or 4 stays).
bool TavHttpSendReceiveBase(TavHttpConnection& conn, TavHttpTxn& txn, TavTermErr& err,
                            TAV::CStringT<char>& sErr);

// Consumes the unread rest of `txn`'s previous response body on `conn`, so
// that the connection can carry the next request; sets the body-complete
// flag. By `m_nRespBodyLen`: -1 closes the connection (the body runs to
// the close); -2 reads the chunks into `m_sRecvBodyStrA` (appended); 1 to
// 0x7FFFF bytes replace `m_sRecvBodyStrA`; larger bodies are read and
// dropped in pieces of `kTavHttpSkipPiece`. Failures: the receive's (the
// socket is then closed); any other negative length closes the connection
// and fails with kind 6 "bad incoming body length %lld".
bool TavHttpClientSkipBody(TavHttpConnection& conn, TavHttpTxn& txn, TavTermErr& err,
                           TAV::CStringT<char>& sErr);

// Reads one body from `sock` into `sBody`. `nLength` -2: chunks appended
// until the last one, `nLength` then their total; a total that reaches
// `kTavHttpMaxChunkedBody` fails with kind 9 "chunked body too long: %lld".
// -1: nothing without `bUntilClose`; with it everything to the peer's close
// replaces `sBody` and sets `nLength`. Otherwise exactly `nLength` bytes
// replace `sBody`. Any failure closes the socket silently.
bool vHttpReceiveBody(vSocket& sock, bool bUntilClose, int64_t& nLength, TAV::CStringT<char>& sBody,
                      TavTermErr& err, TAV::CStringT<char>& sErr);

// For callers after a failed transaction: clears `m_bCheckSeqNo`; unless
// `err` is 3, 4, 5, 11 or 13, a non-empty response "reason" becomes
// `txn.m_sReasonA`, `sErr` = "server: " + reason and `txn.m_sErrTextA` =
// that text; a non-empty "x-tav-err" becomes the error kind (1, 4, 6 and
// 13 become 9, a value that is not a number 9), also kept in
// `txn.m_errServer`.
void QzAddTavErrCodeReason(TavHttpTxn& txn, TavTermErr& err, TAV::CStringT<char>& sErr);
