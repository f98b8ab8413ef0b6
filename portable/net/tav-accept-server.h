// tav-accept-server.h: the accept server and the connection server, the
// two server-tree nodes every TCP service of the system is made of.
//
// `TavAcceptServer` binds a listening socket (`BindToPort`, called by the
// root's `BindAll`), runs the accept loop on its own thread and, for every
// accepted connection, makes a connection server through its virtual
// `AcceptFork`. `TavConnectServer` serves one accepted connection on its
// own thread: it registers the thread in the statistics table
// (tav-server-stats.h), decides whether the connection speaks TLS
// (configured, or sensed from the first byte), runs the subclass's
// `ThreadFunc` and closes the connection.
//
//   class CEchoConn : public TavConnectServer { ... ThreadFunc: echo on m_socket ... };
//   class CEchoServer : public TavAcceptServer {
//     bool ThreadFunc(TavTermErr& err, CStr& sErr) override { return AcceptLoop(err, sErr); }
//     bool AcceptFork(vSocket& s, TavTermErr& err, CStr& sErr) override {
//       return StartConnectServer(new CEchoConn(GetName()), s, err, sErr);
//     }
//   };
//
// Stopping. Both `StopAll`s set a hard stop on the tree's shared callbacks
// and then abort their socket from the stopping thread, which wakes the
// accept or connection thread out of a blocked wait; the woken thread sees
// the stop at once. Because the callbacks are shared, stopping one server
// stops the whole tree.
//
// Guarding the connection limit. A client that opens connections and then
// sends nothing, or a request head or body a byte at a time, must not be
// able to hold the server at its limit. Four rules keep room for
// well-formed clients:
//   - a deadline for the TLS set-up and each request head
//     (`m_nRequestHeadSec`), which the accept thread enforces: every second
//     or so it closes the connections whose head is overdue;
//   - a progress deadline for a request body while it arrives: at least
//     `m_nRequestBodyMinBytes` in every `m_nRequestBodySec` (the window
//     starts again each time that many have come), enforced the same way,
//     so a body that flows at a normal rate is never cut however long it
//     takes, and a trickle is;
//   - a limit per client address (`m_nMaxConnectionsPerAddr`, by default
//     three quarters of `m_nMaxConnections`), so one address never takes
//     every place;
//   - at either limit the accept loop goes on accepting: it closes the
//     connection that has waited longest on its client (idle between
//     requests, in the middle of a head, in a body that a response only
//     drains, or in a body that has brought less than its minimum for
//     `kTavGuardBodyStallMs`) to make room, from
//     the same address when that address is at its limit; only when every
//     connection is working (or its body flows) is the new one refused
//     ("TooManyConnections").
// A connection is never closed while it works: its thread says what it
// waits for (`SetClientWait`, `BeginBodyWait`), and the guard claims a
// waiting connection with one atomic exchange that its thread's next
// change of state sees, so a request that has been received whole is never
// cut off by the guard. A connection counts as working only while its
// request is served, not while its head or body still arrives. Services
// whose threads do not report their waits (`m_bReportsClientWaits` false)
// count as working once their TLS set-up is done.
//
// Linux notes: the listen backlog (8192) is capped by the kernel at
// net.core.somaxconn; a bind logs the cap when it is lower. The accept
// loop waits with poll, in slices, so it also notices a stop that no abort
// announced.
//
// Thread-safety: configure a server before `BindAll`; afterwards only
// `StopAll` may be called from other threads.
#pragma once

#include <atomic>
#include <cstdint>

#include "portable/core/tav-map.h"
#include "portable/core/tav-string-traits.h"
#include "portable/core/tav-string.h"
#include "portable/net/tav-listen-socket.h"
#include "portable/net/tav-server-tree.h"
#include "portable/net/tav-socket.h"
#include "portable/net/tav-tls-server-params.h"
#include "portable/sys/tav-time.h"

class TavConnectServer;

// How long one accept waits before the loop looks at the stop request
// again (seconds).
inline constexpr int kTavAcceptWaitSec = 5;
// The pause after a failed accept or fork, so that a persistent failure
// (no descriptors left: EMFILE) does not spin (seconds, stop-aware).
inline constexpr int kTavAcceptRetrySec = 1;
// How often the accept thread looks for overdue request heads
// (milliseconds), and its accept wait while it guards (seconds).
inline constexpr int64_t kTavGuardSweepMs = 500;
inline constexpr int kTavGuardAcceptWaitSec = 1;
// The longest deadline a connection can carry (seconds).
inline constexpr int kTavMaxClientWaitSec = 65535;
// At a limit, a body that has brought less than its minimum for this long
// (milliseconds) counts as waiting on its client and may make room; one
// that keeps flowing faster never does.
inline constexpr int64_t kTavGuardBodyStallMs = 2000;

class TavAcceptServer : public TavServerTreeNode {
 public:
  explicit TavAcceptServer(const TAV::CStringT<char>& sName);
  // Closes the listening socket.
  ~TavAcceptServer() override;

  // The node's thread body with " thread-A" lines; after waiting for the
  // connection servers it closes the listening socket, then leaves the
  // tree.
  bool ThreadFuncBase(TavTermErr& err, TAV::CStringT<char>& sErr) override;
  // Logs ": Stop Received: ", sets a hard stop on the shared callbacks,
  // stops every connection server and aborts the listening socket. Any
  // thread.
  void StopAll(const TAV::CStringT<char>& sReason) override;
  // Binds and listens on `m_nPort` at the configured address. Failures:
  // kind 6 "cannot accept on null port at <address>" (port 0 without
  // `m_bSysAssignedPort`); "Cannot bind socket to port: " + the socket's
  // text (retried on a system-chosen port, at most 3 attempts, when
  // `m_bSysAssignedPort`); "Cannot get dynamic port: ...", "Bad protocol
  // family %d". With a system-chosen port the bound port is stored in
  // `m_nPort`.
  bool BindToPort(TavTermErr& err, TAV::CStringT<char>& sErr) override;
  int GetPort() override { return m_nPort; }
  TAV::CStringT<char> GetListenIpAddrA() const override { return m_sListenAddr; }

  // Makes the connection server for `accepted` and starts it. The base
  // fails with kind 6 "AcceptFork not implemented". A connection it does
  // not take over is closed by the loop.
  virtual bool AcceptFork(vSocket& accepted, TavTermErr& err, TAV::CStringT<char>& sErr);
  // Accepts connections until a stop. True when it ended on a stop; false
  // with kind 6 "Listen Socket disconnected" when the listening socket went
  // away otherwise. Accept and fork failures are logged ("!!!LOAD!!! ...
  // will retry") and retried after `kTavAcceptRetrySec`. At the connection
  // limit a new connection is aborted at once ("TooManyConnections") and
  // `g_bTooManyConnections` is set until an accept finds room again.
  // Runs on the server's thread; blocks.
  bool AcceptLoop(TavTermErr& err, TAV::CStringT<char>& sErr);

  // For `AcceptFork`: hands `pConn` (new, not started; ownership passes
  // here) the TLS parameters, the connection (moved out of `accepted`,
  // without owner: the connection thread claims it) with this server's
  // send and receive time-outs, and the owner context,
  // adds it as a child and starts its thread. When the thread cannot start,
  // takes it out of the tree again and deletes it (closing the connection);
  // false with the thread layer's error.
  bool StartConnectServer(TavConnectServer* pConn, vSocket& accepted, TavTermErr& err,
                          TAV::CStringT<char>& sErr);

  vListenSocket m_listen;                      // the listening socket; owned
  int m_nPort = 0;                             // port to listen on; the bound one after binding
  bool m_bSysAssignedPort = false;             // a failed bind retries on a system port
  bool m_bLocalOnly = false;                   // listen on 127.0.0.1 only
  TAV::CStringT<char> m_sListenAddr;           // dotted IPv4 to listen on; empty: any
  TavSSLserverParams* m_pSSLParams = nullptr;  // for every connection; not owned
  void* m_pOwnerContext = nullptr;             // handed to every connection unchanged
  int m_nSendTimeout = 30;                     // seconds, of every accepted socket
  int m_nRecvTimeout = 30;                     // seconds, of every accepted socket
  int m_nMaxConnections = 4096;                // largest number of connection servers
  int m_nMaxConnectionsPerAddr = 0;            // per client address; 0: 3/4 of the above
  int m_nRequestHeadSec = 0;                   // TLS set-up and each head; 0: no deadline
  int m_nRequestBodySec = 0;                   // a body's progress window; 0: no deadline
  int m_nRequestBodyMinBytes = 0;              // bytes a body must bring in each window

  // The connections now served for `sAddr` (closed ones not counted). Any
  // thread.
  int GetConnectionsForAddr(const TAV::CStringT<char>& sAddr);

 private:
  friend class TavConnectServer;

  bool BindOnce(sockaddr_in& addr, TavTermErr& err, TAV::CStringT<char>& sErr);
  bool ReadBoundPort(TavTermErr& err, TAV::CStringT<char>& sErr);
  bool MakeListenAddress(sockaddr_in& addr, TAV::CStringT<char>& sLabel, TavTermErr& err,
                         TAV::CStringT<char>& sErr);
  void HandleAccepted(vSocket& sock);
  void BackOff(const char* pszWhat, const TAV::CStringT<char>& sErr);

  // The guard (tav-accept-server-guard.cpp).
  int PerAddrLimit() const;
  // Connection servers less those the guard has closed and that have not
  // ended yet (read without the lock: a hint, as the limit has always been).
  int64_t ServedCount() const;
  // Makes room for a connection from `sAddr` when this server or the
  // address is at its limit; false when nothing could be closed.
  bool MakeRoomFor(const TAV::CStringT<char>& sAddr);
  // Closes the connections whose deadline has passed, at most every
  // `kTavGuardSweepMs`.
  void SweepOverdue(bool bNow);
  // Closes the connection that has waited longest on its client, of
  // `pszAddr` only when not null; false when none waits.
  bool CloseLongestWaiting(const TAV::CStringT<char>* pAddr);
  // Claims `pConn` for closing and aborts its socket; false when it is no
  // longer waiting as `nSeen` says. REQUIRES: m_cs held.
  bool CloseWaiting(TavConnectServer* pConn, uint64_t nSeen, const char* pszWhy);
  void AddrCountChange(const TAV::CStringT<char>& sAddr, int nDelta);

  QzAutoCriticalSection m_csAddrs{"TavAcceptServer::m_mapAddrCount"};  // guards the map
  TAV::CTavMap<TAV::CStringT<char>, int> m_mapAddrCount;  // address -> connections served
  std::atomic<int> m_nClosing{0};  // connections closed by the guard, not yet ended
  int64_t m_nLastSweepMs = 0;      // accept thread only
};

class TavConnectServer : public TavServerTreeNode {
 public:
  // What a connection waits for, as the accept server's guard sees it.
  enum class EClientWait : uint32_t {
    kWorking = 0,  // serving (or a service that does not report): never closed
    kIdle = 1,     // between two requests
    kHead = 2,     // in its TLS set-up or a request head
    kClosed = 3,   // closed by the guard; final
    kBody = 4,     // a request body arrives (`BeginBodyWait`)
    kDrain = 5,    // a body the server does not need arrives (`BeginBodyWait(false)`)
  };

  // An unconnected socket, no TLS parameters, no owner context.
  explicit TavConnectServer(const TAV::CStringT<char>& sName);
  ~TavConnectServer() override;

  // The connection thread: counts itself (`g_nTavServerThreadCountLive`,
  // `g_nTavServerThreadCountTotal`), keeps a statistics record while it
  // runs ("InitSock" or "NoSocket", then "ProcInit"), claims the socket,
  // switches to TLS as configured, runs `ThreadFunc` (not when the TLS set-up
  // failed or the tree is stopping), closes the connection abortively and
  // leaves the tree. When it has left, its record is gone and the live
  // count is down again.
  bool ThreadFuncBase(TavTermErr& err, TAV::CStringT<char>& sErr) override;
  // Logs ": Stop received: ", stops the children, sets a hard stop on the
  // shared callbacks and aborts the connection socket, which wakes a
  // receive blocked in the connection thread. Any thread.
  void StopAll(const TAV::CStringT<char>& sReason) override;

  // Peeks at the first byte (waiting up to the socket's receive time-out,
  // so a silent client cannot hold the thread for ever) without consuming
  // it: 0x16, 0x17 or 0x80 switch the socket to server TLS with
  // `m_pSSLParams`, anything else leaves it plain. Failures: "PeekBuf: " or
  // "SwitchServerToSecure: " + the socket's text.
  bool SenseSSLandSwitch(TavTermErr& err, TAV::CStringT<char>& sErr);

  // Tells the guard what the connection waits for from now on, counted
  // from now; with `nDeadlineSec` > 0 the guard closes the connection once
  // the wait has lasted that long (at most `kTavMaxClientWaitSec`). False,
  // changing nothing, when the guard has already closed the connection:
  // its socket is being aborted and the work must end. Connection thread
  // only.
  bool SetClientWait(EClientWait eWait, int nDeadlineSec);
  // A request body's progress, for readers that wait for one on the
  // connection thread. `BeginBodyWait`: the body starts to arrive; from now
  // on the guard closes the connection when fewer than
  // `m_nRequestBodyMinBytes` come within `m_nRequestBodySec` (no deadline
  // when that is 0). `BodyProgress`: `nBytes` of it came; each time the
  // minimum has come the window starts again. `EndBodyWait`: the reader
  // stops waiting and the connection works again. Each false when the guard
  // has closed the connection (its socket is being aborted); all three do
  // nothing and succeed for a service that does not report its waits.
  // A body that is not `bNeeded` (one a response only drains, so that the
  // connection carries the next request) has the same deadline, but at a
  // limit it counts as waiting on its client however fast it flows: the
  // guard may close it to make room, as it closes an idle connection.
  // Connection thread only.
  bool BeginBodyWait(bool bNeeded = true);
  bool BodyProgress(int64_t nBytes);
  bool EndBodyWait();
  // Whether the guard has closed the connection. Any thread.
  bool IsClosedByGuard() const;
  // Whether the body's current window has lasted `m_nRequestBodySec` (the
  // guard closes such a body for its deadline, other bodies only to make
  // room). Connection thread only.
  bool IsBodyOverdue() const;
  // Milliseconds of the monotonic clock.
  static int64_t NowMs();

  vSocket m_socket;                            // the connection; owned
  TavSSLserverParams* m_pSSLParams = nullptr;  // copied from the accept server; null: plain
  void* m_pOwnerContext = nullptr;             // copied from the accept server
  CTime m_tStarted;                            // when the thread started
  int m_nRequestHeadSec = 0;                   // copied from the accept server
  int m_nRequestBodySec = 0;                   // copied from the accept server
  int m_nRequestBodyMinBytes = 0;              // copied from the accept server
  bool m_bReportsClientWaits = false;          // ThreadFunc calls SetClientWait (set by subclass)
  TAV::CStringT<char> m_sClientAddr;           // peer address at accept; fixed once started

 private:
  friend class TavAcceptServer;

  bool ClaimAndSecure(TavTermErr& err, TAV::CStringT<char>& sErr);
  void CloseConnection();
  void LeaveAcceptServer();

  // The wait as one word, so the guard can claim it with one exchange:
  // start (monotonic ms) << 20 | deadline (s) << 4 | `EClientWait`.
  static uint64_t PackWait(EClientWait eWait, int64_t nStartMs, int nDeadlineSec) {
    return (static_cast<uint64_t>(nStartMs) << 20) |
           (static_cast<uint64_t>(nDeadlineSec & 0xFFFF) << 4) | static_cast<uint64_t>(eWait);
  }
  static EClientWait WaitKind(uint64_t nWord) { return static_cast<EClientWait>(nWord & 0xF); }
  static int64_t WaitStartMs(uint64_t nWord) { return static_cast<int64_t>(nWord >> 20); }
  static int WaitDeadlineSec(uint64_t nWord) { return static_cast<int>((nWord >> 4) & 0xFFFF); }

  std::atomic<uint64_t> m_nWaitWord{0};
  TavAcceptServer* m_pAcceptServer = nullptr;  // set when its accept server starts it
  int64_t m_nBodyWindowBytes = 0;              // body bytes of the current window
  int64_t m_nBodyWindowStartMs = 0;            // when the current window began
  EClientWait m_eBodyWait = EClientWait::kBody;  // the kind of the body being waited for
};
