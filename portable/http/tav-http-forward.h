// tav-http-forward.h: a received request replayed to another HTTP server,
// for servers that act as a reverse proxy.
//
// `TavHttpForward` takes the request a connection server has received and
// sends it upstream on a client connection to the URL of the caller's
// target, streaming a request body that is not yet in memory piece by
// piece (at most 262144 bytes a piece, a chunk at a time for a chunked
// body). It returns with the upstream answer in the client transaction:
// status, reason, headers and cookies always; the body as text when it is
// below 524288 bytes or chunked, left on the client connection when it is
// longer, for the caller to relay. The client is not answered here.
//
//   TavHttpConnection conn;
//   TavHttpConnectoid target;
//   target.m_sUrlA = "http://127.0.0.1:8081" + txn.m_sUriA;
//   TavHttpTxn up;
//   if (!TavHttpForward(sock, txn, conn, target, up, false, err, sErr)) ...
//   // relay up.m_nStatus, up.m_respHeaders and the body to the client
//
// What is and is not passed upstream:
//  - every request header, repeated ones repeated, except "expect" and the
//    hop-by-hop headers, which belong to the client's connection and not to
//    the request: Connection, Keep-Alive, Proxy-Authorization,
//    Proxy-Connection, TE, Upgrade, and every header that the request's
//    Connection or Proxy-Connection header names (Host excepted: the
//    request needs one);
//  - "X-Forwarded-For" is always the address the server recorded for the
//    client, never what the client sent;
//  - every upstream status comes back unchanged, redirects included (they
//    are not followed).
//
// A chunked upstream body is held in memory only up to `nMaxChunkedBody`
// bytes (the HTTP client's bound for chunked bodies by default); past it
// the forward fails with kind 9 "chunked body too long: %lld" and the
// client connection is closed.
//
// Thread-safety: runs on the connection thread that owns the server
// socket and transaction; the client connection and transaction are the
// caller's and used by this thread alone. Blocks on the connect (5
// seconds), the sends and receives (90 seconds; 300 once the answer has
// begun).
#pragma once

#include <cstdint>

#include "portable/core/tav-base.h"
#include "portable/core/tav-string.h"
#include "portable/http/tav-http-client.h"
#include "portable/http/tav-http-conn.h"
#include "portable/http/tav-http-server-txn.h"
#include "portable/http/tav-http-txn.h"
#include "portable/net/tav-socket.h"

// Replays `srvTxn` (received on `srvSock`) to `target.m_sUrlA` (scheme,
// host, port, path and query; the caller sets it) on `conn`, the answer
// into `cliTxn`. Marks `srvTxn` forwarded (`m_nForwarded`,
// `m_sForwardTargetA`) and sets the target's time-outs (connect 5, send
// and receive 90, after the first byte 300 seconds) and clears its
// keep-cookies flag. True: `cliTxn` holds the answer as the file comment
// says and `conn` stays open. False with the failing step's kind and its
// text after one of "Opening Connection: ", "Sending Headers: ",
// "Receiving Request Body Buf: ", "Sending Request Body Buf: ",
// "Receiving Headers: ", "Receiving Body String: ", "Cannot RecvBodyBuf: ";
// kind 9 "Cannot do QZ_HTTP_LENGTH_UNKNOWN" for an answer that neither
// announces a length nor is chunked, and "chunked body too long: %lld"
// (the connection then closed). With `bLogBodies` the bodies read are
// written to the process log.
bool TavHttpForward(vSocket& srvSock, TavHttpServerTxn& srvTxn, TavHttpConnection& conn,
                    TavHttpConnectoid& target, TavHttpTxn& cliTxn, bool bLogBodies, TavTermErr& err,
                    TAV::CStringT<char>& sErr, int64_t nMaxChunkedBody = kTavHttpMaxChunkedBody);

// Removes from `headers` the hop-by-hop headers listed in the file comment;
// `sConnection` is the request's Connection and Proxy-Connection values
// (comma-separated tokens), whose names go too.
void TavHttpDropHopByHopHeaders(CTavHttpHeaders& headers, const TAV::CStringT<char>& sConnection);
