// tav-http-recv-resp.h: reading the response to a client request and
// deciding what its status means.
//
// `TavHttpRecvHeaderSmallBody` is the reading half of one attempt of the
// send-and-receive loop (tav-http-client.h): it flushes the request, reads
// the status line and header (`vHttpRecvResponseHeader`), reads the body
// into memory where the transaction wants it there, checks and decodes it
// (`TavHttpBodyUnzipAndCheck`), keeps the cookies and writes one log line.
// Then the status decides:
//  - the answer: true (a 2xx or 304 status, or any status when the
//    transaction's check-status flag is clear);
//  - must retry: false with error kind 12 after this unit changed the
//    connection: a further step of a server or proxy authentication
//    exchange (Basic, Digest, signed requests, NTLM, passport), a redirect
//    (the transaction's URI and the connection's current host, port and
//    TLS), or a switch to TLS after a 426. The loop sends again, within its
//    five attempts, so every exchange and every redirect chain ends;
//  - a failure with its error kind and text.
//
// The authentication states and their transitions are those of the
// connection's `TavHttpClienAuthtState` (tav-http-auth.h); the header the
// next attempt carries for each state is written by the sender
// (tav-http-send.h). A Digest server that keeps calling its nonce stale is
// answered at most four times in the state's life; a signed-request server
// that keeps reporting a time skew at most twice.
//
// Safety rules beyond the bare protocol:
//  - a redirect is followed only to "http" and "https" URLs; any other
//    scheme ("file:", "ftp:", ...) fails with kind 6;
//  - a redirect to another host (any case) or from TLS to plain HTTP drops
//    the whole authentication state, the caller's "Authorization" header
//    and the connection's user id and password: the credentials meant for
//    one server never reach another, nor cross the network in the clear;
//  - cookies a response sets for a domain other than the answering host's
//    are dropped (`TavAdoptResponseCookies`, tav-cookies.h);
//  - no log line carries a credential, a cookie or a token: header values
//    are redacted (`TavFormatInHttpHeadersForLogging`), a body is logged
//    only when it holds none of the words that mark secrets, and the
//    query of a redirect target is not logged;
//  - at most `kTavHttpMaxInterimResponses` interim (100) responses are
//    read before one request's final answer.
//
// Thread-safety: a connection and its transaction are used by one thread
// at a time; the callbacks are called on that thread. Every call blocks on
// the socket's receives (its time-outs and stop callbacks apply).
#pragma once

#include <cstdint>

#include "portable/core/tav-base.h"
#include "portable/core/tav-string.h"
#include "portable/http/tav-http-conn.h"
#include "portable/http/tav-http-txn.h"
#include "portable/net/tav-socket.h"

// A body of this many bytes or more is never read into memory.
inline constexpr int64_t kTavHttpMaxMemoryBody = 1073741824;
// Interim responses accepted before one final response.
inline constexpr int kTavHttpMaxInterimResponses = 32;

// Reads one status line and header from `sock`. On entry the outputs are
// reset: body length 0, status 0, reason and `headers` empty. On success
// `nBodyLen` is -1 (no length), -2 (chunked) or the Content-Length, `bClose`
// tells whether the peer announced it closes after this response, and
// `nHeaderBytes` counts the bytes of the head.
// The status line must be "HTTP/1." + a digit + a blank, then the status
// digits (none gives 0; more than six digits are read as a status above
// 999999) followed by the end of the line or a blank and the reason.
// Failures: the header reader's (tav-http-recv-headers.h); kind 4
// "Unexpected EOF when reading reply" when the stream ends before the
// first byte; kind 9 "Bad HTTP Resp Line Prefix: '%s'" and "Bad HTTP Line
// Spaces: '%s'" with the printable line. After a failure the outputs hold
// what was read so far and are not to be used.
// `pMemo`: the connection's memo of its last head (`CTavHttpHeadMemo`), or null.
bool vHttpRecvResponseHeader(vSocket& sock, int64_t& nBodyLen, CTavHttpHeaders& headers,
                             int32_t& nStatus, TAV::CStringT<char>& sReason, bool& bClose,
                             int64_t& nHeaderBytes, TavTermErr& err, TAV::CStringT<char>& sErr,
                             CTavHttpHeadMemo* pMemo = nullptr);

// Flushes the request (`TavHttpSendFlush`), reads the response into `txn`
// and handles its status as the file comment says.
// True: `txn` holds the answer (status, reason, headers, cookies; the body
// in `m_sRecvBodyStrA` unless the body mode is `TavBody_CallSeq` and the
// status 2xx, in which case the body waits on the socket).
// False with kind 12: the connection or the transaction was changed for
// another attempt; the text says why ("[Redirecting]", "[requesting Basic
// auth]: " ...). False with another kind: failure; a failed header or body
// read has closed the connection, and a failed body read has emptied the
// response headers and cookies.
// `m_bRespBodyComplete` is set when the body was read here or there is
// none (1xx, 204, 304, HEAD, a Content-Length of 0).
bool TavHttpRecvHeaderSmallBody(TavHttpConnection& conn, TavHttpTxn& txn, TavTermErr& err,
                                TAV::CStringT<char>& sErr);

// Checks the in-memory body `txn.m_sRecvBodyStrA` against the response's
// "x-tav-content-md5" (hex, any case) and "x-tav-content-crc32" (unsigned
// decimal) headers, both over the bytes as received, then removes a gzip
// "content-encoding" (`TavUnzipResponseBody`). The body counters keep the
// received size. Failures: kind 4 "Client Received from Server: MD5 of
// body does not match x-tav-content-md5 header" (or the CRC-32 text), the
// body unchanged; kind 6 "Cannot unzip response body: " + the text, the
// body as received.
bool TavHttpBodyUnzipAndCheck(TavHttpTxn& txn, TavTermErr& err, TAV::CStringT<char>& sErr);

// ---------------------------------------------------------------------------
// The steps of the status handling, one per file; `TavHttpRecvHeaderSmallBody`
// runs them. Each returns false with the kind and text of the table it
// follows (kind 12 when the request is to be sent again).

// 401 and 403: the next step of the server's authentication exchange.
bool TavHttpServerAuthExchange(TavHttpConnection& conn, TavHttpTxn& txn, TavTermErr& err,
                               TAV::CStringT<char>& sErr);
// Any status but 401 and 403 in the SCRAM exchange (state 11): a
// "x-tav-auth-finalmessage" header must carry the server's verified final
// message. Without the header: true, nothing proven (the request needed no
// authentication). Failure: "The server did not prove the password: " and
// the exchange's text (kind 9, or 2 for "Session expired"); the state is
// then 0 and the connection closed, and the response is not to be trusted.
bool TavHttpServerAuthFinal(TavHttpConnection& conn, const TavHttpTxn& txn, TavTermErr& err,
                            TAV::CStringT<char>& sErr);
// 407: the next step of the proxy's authentication exchange.
bool TavHttpProxyAuthExchange(TavHttpConnection& conn, TavHttpTxn& txn, TavTermErr& err,
                              TAV::CStringT<char>& sErr);
// 301, 302, 303, 305, 307, 308 with redirects followed: a passport login
// when the redirect carries a passport challenge, else the redirect.
bool TavHttpFollowRedirect(TavHttpConnection& conn, TavHttpTxn& txn, TavTermErr& err,
                           TAV::CStringT<char>& sErr);

// "Server says: %s (status code %d)" with the printable reason and the
// status of the response in `txn`.
TAV::CStringT<char> TavHttpServerSaysText(const TavHttpTxn& txn);

// `sUrl` as log lines show it: a query is replaced by "?..." (it may carry
// codes or tokens), any password in the user information by "***", the
// rest in printable form.
TAV::CStringT<char> TavHttpUrlForLog(const TAV::CStringT<char>& sUrl);

// True when `sText` holds a word that marks secrets ("token", "secret",
// "password", "passwd", "session", "cookie", "auth", "ticket", any case):
// such a body is not written into log lines.
bool TavHttpTextMayHoldSecret(const TAV::CStringT<char>& sText);

// The entry ("nexus") URL of the outside passport sign-in service that
// `TavMSPassportAuth::Authenticate` (tav-http-auth-passport.cpp) asks for
// its login address; "https://nexus.passport.com/rdr/pprdr.asp" unless set.
// Set at start-up, before other threads run.
void TavHttpSetPassportNexusUrl(const TAV::CStringT<char>& sUrl);
