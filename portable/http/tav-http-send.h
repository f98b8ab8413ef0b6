// tav-http-send.h: writing a client request onto its connection.
//
// `TavHttpSendHeaderSmallBody` writes the request line, the Host line and
// the headers of a transaction, adding the client's own ones: the
// authentication header of the connection's server (and, inside a CONNECT
// exchange, proxy) authentication state, the cookies of the jar for the
// current host, "Date", the body framing ("Content-Length", or
// "Transfer-Encoding: chunked" for a body length of -2), "Connection:
// Keep-Alive" and "User-Agent". In body modes 0 and 1 it sends the body as
// well and flushes; in mode 2 (`TavBody_CallSeq`) the caller streams the
// body with the body senders below and ends it with `TavHttpSendFlush` or
// by calling the response reader (which flushes), not both: in chunked
// mode each flush writes a last chunk.
//
//   txn.m_nReqBodyMode = TavBody_CallSeq;
//   txn.m_nSendBodyLen = -2;                                  // chunked
//   if (!TavHttpSendHeaderSmallBody(conn, txn, err, sErr)) return false;
//   if (!TavHttpSendBodyFile(conn, txn, sPath, err, sErr)) return false;
//   // then the response reader, which ends the body and flushes
//
// Wire form: "METHOD URI HTTP/1.1", the Host line right after it, then the
// headers in the collection's order (by name, any case), an empty line.
// The Host value is the caller's "Host" header when set, else the current
// host (an IPv6 literal in brackets) with ":" and the port unless it is
// 443 with TLS or 80 without.
//
// Safety rules of this unit:
//  - Request smuggling and header injection: a method, URI, header name or
//    header value holding CR, LF or another control character (tab allowed
//    in values), a method or URI with a blank, or a header name with a
//    colon or blank, is refused with kind 6 before anything is sent.
//  - Basic credentials go to a server only over TLS, unless the process
//    allows plain HTTP (`TavHttpSetAllowBasicOverPlainHttp`, off by
//    default); otherwise the request fails with kind 2. Proxy Basic
//    credentials are the proxy's own and go to it as configured.
//  - The level-4 request log line redacts credential, cookie and token
//    headers and the values of secret-looking query parameters.
//
// Thread-safety: a connection and its transaction are used by one thread
// at a time. `g_sHttpUserAgentA` and the plain-HTTP Basic setting are
// written once at start-up, before other threads run, and only read here.
// Every send blocks on the socket (its send time-out applies).
#pragma once

#include <cstdint>

#include "portable/core/tav-base.h"
#include "portable/core/tav-string.h"
#include "portable/http/tav-http-conn.h"
#include "portable/http/tav-http-txn.h"
#include "portable/net/tav-socket.h"

// The product token of the User-Agent; empty: "TavSocket/12.11.12.2". The
// client program sets its own at start-up.
extern TAV::CStringT<char> g_sHttpUserAgentA;

// Allows Basic server credentials over plain HTTP (default: refused). Call
// before other threads run.
void TavHttpSetAllowBasicOverPlainHttp(bool bAllow);
bool TavHttpGetAllowBasicOverPlainHttp();

// The User-Agent a request carries when the caller set none:
// "TavSocket/12.11.12.2 (<os>)" or `g_sHttpUserAgentA` + " (<os>)", with the
// operating system's name and release ("Linux 6.1.0-18-amd64").
TAV::CStringT<char> TavHttpDefaultUserAgent();

// The HTTP date of `t`: "%s, %02d %s %04d %02d:%02d:%02d GMT" with English
// day and month names, in UTC. False when `t` does not break down.
bool TavHttpFormatDate(int64_t t, TAV::CStringT<char>& sDate);

// Writes the request header of `txn` (and in modes 0 and 1 its body, then
// flushes). Resets the response fields of `txn` first (status 0, reason,
// response headers and cookies, body length -1, body complete cleared,
// `m_sRecvBodyStrA`); reopens a closed socket (`ConnectSocket`); sets
// `m_nReqHeaderLen` to the header's size (the body senders add theirs).
// Failures: the callbacks' stop (kind 13); "bad type of body upload"
// (kind 6); "WinInet not present on UNIX" (9); the reconnect's error;
// "Server requests authentication %d, but you have not provided even
// UserID" (2); "Basic authentication over plain HTTP refused for %s" (2);
// "TavSig1 Signature: " + text (6); "bad auth state %d, report to ..." (2);
// "Proxy requests authentication %d, but you have not provided even
// UserID" (1); "bad Proxy Auth state %d, report to ..." (2); "bad send
// body length" (6, after a soft assertion); "Refused request: ..." (6, the
// injection checks); the socket's error. Headers added before a failure
// stay in the request headers; nothing is sent after a refusal.
bool TavHttpSendHeaderSmallBody(TavHttpConnection& conn, TavHttpTxn& txn, TavTermErr& err,
                                TAV::CStringT<char>& sErr);

// One piece of the body: a chunk when the body length is -2, else the raw
// bytes; adds `nCount` to `m_nReqHeaderLen`. A zero count in chunked mode
// is the last chunk. With use-WinInet: nothing, true. Failure: the socket's.
bool TavHttpSendBodyBuf(TavHttpConnection& conn, TavHttpTxn& txn, const void* pData,
                        uint32_t nCount, TavTermErr& err, TAV::CStringT<char>& sErr);
// `TavHttpSendBodyBuf` with the string's bytes.
bool TavHttpSendBodyStr(TavHttpConnection& conn, TavHttpTxn& txn, const TAV::CStringT<char>& sBody,
                        TavTermErr& err, TAV::CStringT<char>& sErr);
// The whole file as body pieces of at most 32768 bytes. Failures: "cannot
// open file to read: ", "cannot read file: ", "cannot write file: " + text.
// The file is closed on every path.
bool TavHttpSendBodyFile(TavHttpConnection& conn, TavHttpTxn& txn, const TAV::CStringT<char>& sPath,
                         TavTermErr& err, TAV::CStringT<char>& sErr);
// Ends the body (the last chunk when the body length is -2) and flushes.
// With use-WinInet: nothing, true. Failures: "Cannot write chunk: ",
// "Cannot flush chunk: " + the socket's text.
bool TavHttpSendFlush(TavHttpConnection& conn, TavHttpTxn& txn, TavTermErr& err,
                      TAV::CStringT<char>& sErr);

// One chunk on `sock`: "%x\r\n", the bytes, "\r\n"; a zero count writes the
// last chunk "0\r\n\r\n" (no trailer). Not flushed. Failure: the socket's.
bool vHttpPutChunk(vSocket& sock, const void* pData, uint32_t nCount, TavTermErr& err,
                   TAV::CStringT<char>& sErr);
