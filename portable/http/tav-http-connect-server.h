// tav-http-connect-server.h: the HTTP connection server, which runs the
// keep-alive request loop of one accepted connection, and the HTTP accept
// server that hands every accepted socket to a new one.
//
// Every HTTP service of the system is a pair of subclasses: a
// `TavHttpConnectServer` whose `ProcessRequest` answers one request, and a
// `TavHttpAcceptServer` whose `AcceptFork` makes that connection server:
//
//   class CMyConn : public TavHttpConnectServer {
//     bool ProcessRequest(TavHttpServerTxn& txn, vSocket& sock, QzServAuthSession& session,
//                         TavTermErr& err, CStr& sErr) override {
//       txn.m_sSendBodyStrA = "hello\n";
//       return txn.SendResponseA(200, "OK", sock, err, sErr);
//     }
//   };
//   class CMyServer : public TavHttpAcceptServer {
//     bool AcceptFork(vSocket& s, TavTermErr& err, CStr& sErr) override {
//       return AcceptFork_AddServer(new CMyConn(GetName()), s, err, sErr);
//     }
//   };
//
// The loop reads one request at a time into a fresh `TavHttpServerTxn`,
// fixes the connection's client address on the first request, keeps the
// thread's statistics record current and calls `ProcessRequest` with the
// connection's one `QzServAuthSession`, so authentication state carries
// from request to request. It ends when the client closes between
// requests, a request said "Connection: close" (its response says so too
// and the connection is closed after it), a handler closes the socket or
// fails, a receive fails or times out (a malformed head has then been
// refused with 400, 413 or 431 by the receiver), or the tree is stopped.
//
// Forwarded addresses: "x-forwarded-for" is believed only from the trusted
// reverse proxies of `TavHttpSetTrustedRevProxies` (tav-http-server-txn.h);
// from any other peer, private ones included, the header is removed before
// the handler sees the request.
//
// Keep-alive wait: the socket's receive time-out (the accept server's) until
// a handler sets `m_nWaitForNextSec` of its transaction; that wait is then
// the time-out for the rest of the connection (until another handler sets
// one), cut to 1 second while the process is overloaded
// (`g_bTooManyConnections` or `kTavHttpOverloadThreads` live server threads).
// `TavHttpAcceptServer::m_nKeepAliveSec`, when set, caps it.
//
// Slow clients. The first byte of the next request must come within the
// keep-alive wait; from that byte on (for the first request, from the
// accept on) the whole head must come within the accept server's
// `m_nRequestHeadSec` (`kTavHttpRequestHeadSec` by default), or the accept
// server's guard closes the connection (tav-accept-server.h). A request
// body, whether read with the head or later by the handler, must bring
// `m_nRequestBodyMinBytes` in every `m_nRequestBodySec`
// (`kTavHttpRequestBodyMinBytes` in `kTavHttpRequestBodySec` by default)
// while a reader waits for it; a body at a normal rate is never cut,
// however large. The loop and the body readers tell the guard what they
// wait for: between requests the connection is idle, while a head or a
// body comes in it waits on its client, and only while a request is
// handled between reads does it work, never closed by the guard. At a
// connection limit the guard closes the connection waiting longest
// (a body counts once it has stalled), so slow clients cannot keep
// well-formed ones out.
//
// Thread-safety: a connection server, its socket, its transactions and its
// session belong to its own thread; only `StopAll` may be called from other
// threads. `ProcessRequest` runs on the connection thread and may block.
#pragma once

#include <cstdint>

#include "portable/core/tav-string.h"
#include "portable/http/tav-http-server-auth.h"
#include "portable/http/tav-http-server-txn.h"
#include "portable/net/tav-accept-server.h"
#include "portable/net/tav-socket.h"

// Live server threads from which the keep-alive wait a handler asks for is
// cut to `kTavHttpOverloadWaitSec`.
inline constexpr int32_t kTavHttpOverloadThreads = 1000;
inline constexpr int32_t kTavHttpOverloadWaitSec = 1;
// The default deadline of a request head (and of a connection's TLS
// set-up), in seconds.
inline constexpr int kTavHttpRequestHeadSec = 20;
// The default progress deadline of a request body: at least this many
// bytes in every window of that many seconds (about 400 bytes a second,
// far below any working link; a trickle of a byte every few seconds is
// cut within one window).
inline constexpr int kTavHttpRequestBodySec = 20;
inline constexpr int kTavHttpRequestBodyMinBytes = 8192;

class TavHttpConnectServer : public TavConnectServer, public TavHttpConnProxyMemory {
 public:
  // A connection server named `sName` (as a rule its accept server's name),
  // with the fields below empty or 0.
  explicit TavHttpConnectServer(const TAV::CStringT<char>& sName);
  ~TavHttpConnectServer() override;

  // The request loop; called by `ThreadFuncBase` once the socket is claimed
  // and TLS is set up. True when the connection ended normally (client
  // closed between requests, handler closed the socket, stop requested);
  // false with the receive's or the handler's error otherwise.
  bool ThreadFunc(TavTermErr& err, TAV::CStringT<char>& sErr) override;
  // The connection server's part of stopping the tree (`TavConnectServer`'s).
  void StopAll(const TAV::CStringT<char>& sReason) override;

  // Answers one request. Must send the response (tav-http-server-txn.h)
  // before returning true; false ends the connection (its message is
  // logged at level 3). May set `txn.m_nWaitForNextSec` to change the wait
  // for the next request. Connection thread; may block.
  virtual bool ProcessRequest(TavHttpServerTxn& txn, vSocket& sock, QzServAuthSession& session,
                              TavTermErr& err, TAV::CStringT<char>& sErr) = 0;
  // Called once when the loop ends, before the session is destroyed. The
  // base does nothing.
  virtual void OnExit(QzServAuthSession& session);

  TAV::CStringT<char> m_sConnClientIpA;  // client address fixed by the first request
  TAV::CStringT<char> m_sLocalHostA;     // our end's address, without port
  int32_t m_nLocalPort = 0;              // our end's port
  int32_t m_nReqCount = 0;               // requests received on the connection
  int m_nKeepAliveSec = 0;               // caps the wait for the next request; 0: no cap

 private:
  bool ServeOne(QzServAuthSession& session, bool& bGoOn, TavTermErr& err,
                TAV::CStringT<char>& sErr);
  bool AfterRequest(const TavHttpServerTxn& txn, bool bOk, bool& bGoOn);
  bool WaitForNextRequest(bool& bGoOn, TavTermErr& err, TAV::CStringT<char>& sErr);
  void SettleAddresses(TavHttpServerTxn& txn);
  int32_t WaitForNextSec(const TavHttpServerTxn& txn);
  bool StopRequested();

  TavThreadId m_self;  // the connection thread, set when the loop starts
};

class TavHttpAcceptServer : public TavAcceptServer {
 public:
  // An accept server named `sName` (tav-accept-server.h) whose request heads
  // must come within `kTavHttpRequestHeadSec` and whose request bodies
  // must bring `kTavHttpRequestBodyMinBytes` in every
  // `kTavHttpRequestBodySec` (`m_nRequestHeadSec`, `m_nRequestBodySec`,
  // `m_nRequestBodyMinBytes` change them before the server starts).
  explicit TavHttpAcceptServer(const TAV::CStringT<char>& sName);
  ~TavHttpAcceptServer() override;

  // The accept loop. When it fails, logs "AcceptLoop: " and its message at
  // level 0; returns its result.
  bool ThreadFunc(TavTermErr& err, TAV::CStringT<char>& sErr) override;

  // For `AcceptFork` overrides: hands `pConn` (new, not started; ownership
  // passes here, also on failure) the TLS parameters, the accepted
  // connection (moved out of `accepted`, which is left empty) with this
  // server's time-outs and deadlines and the owner context, adds it as a
  // child and starts
  // its thread. When the thread cannot start, the server is taken out of
  // the tree and deleted (closing the connection); false with the thread
  // layer's error.
  bool AcceptFork_AddServer(TavHttpConnectServer* pConn, vSocket& accepted, TavTermErr& err,
                            TAV::CStringT<char>& sErr);

  int m_nKeepAliveSec = 0;  // caps every connection's wait for its next request; 0: no cap
};
