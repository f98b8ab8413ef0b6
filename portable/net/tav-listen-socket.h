// tav-listen-socket.h: `vListenSocket`, the listening end of every TCP
// server of the system.
//
// A server embeds one by value, binds it on its accept thread, calls
// `AcceptSock` in a loop there and hands each accepted connection, as a
// `vSocket`, to a connection thread. Another thread stops the server with
// `DisconnectAbort`, which wakes the accept thread out of its blocked
// `accept` or its wait:
//
//   vListenSocket listen;
//   sockaddr_in addr = {};   // 127.0.0.1, port 0: the system picks a port
//   addr.sin_family = AF_INET;
//   addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
//   if (!listen.BindToPort(reinterpret_cast<sockaddr*>(&addr), sizeof(addr), pCallbacks, err,
//                          sErr))
//     return false;
//   for (;;) {
//     vSocket conn;
//     if (!listen.AcceptSock(conn, 0, 90, 90, err, sErr)) break;  // aborted, stopped...
//     ... hand `conn` to a connection thread (vSocket::DetachTo) ...
//   }
//   listen.Disconnect();
//
// Addresses may be IPv4 (`sockaddr_in`) or IPv6 (`sockaddr_in6`); the
// socket is made in the family of the address given to `BindToPort`.
//
// Conventions. Fallible operations return true on success; on failure false
// with the error kind in `err` and a text in `sErr`. Socket failures read
// "[<action> at <address>:<port>]: <text>" (TavSockSetError,
// tav-socket-base.h), the kind chosen from the errno. A stop request of the
// callbacks (`cbShouldStop`) ends an operation with the callback's own kind
// (`TavTErr_UserStop`) and text.
//
// Thread-safety. The owner thread (the one that called `BindToPort`) binds,
// accepts and disconnects. Any other thread may call only
// `DisconnectAbort`, `IsConnected` and `IsAccepting`. The descriptor is an
// atomic field; closing, aborting and storing the address take the
// socket's own lock ("vListenSocket") for a few system calls, never while
// waiting or accepting. An abort from another thread shuts the descriptor
// down but leaves closing it to the owner's `Disconnect` (or the
// destructor), so the owner never uses a descriptor number the process has
// already handed out again.
#pragma once

#include <sys/socket.h>

#include <atomic>
#include <cstdint>

#include "portable/core/tav-base.h"
#include "portable/core/tav-copy-callbacks.h"
#include "portable/core/tav-string.h"
#include "portable/net/tav-socket.h"
#include "portable/sys/tav-lock.h"
#include "portable/sys/tav-thread.h"

// The length of one wait of a bounded `AcceptSock` between two stop checks.
inline constexpr int kTavAcceptSliceMs = 5000;
// The listen backlog: connections the system queues before `accept`.
inline constexpr int kTavListenBacklog = 8192;

class vListenSocket {
 public:
  // A closed socket (the values `Init` sets).
  vListenSocket() { Init(); }
  // `Close`.
  ~vListenSocket() { Close(); }
  vListenSocket(const vListenSocket&) = delete;
  vListenSocket& operator=(const vListenSocket&) = delete;

  // Every field back to the closed state (no descriptor, address and length
  // zero, no callbacks, no owner, not accepting) without closing anything.
  // The wait slice and a descriptor an abort left for closing are kept.
  void Init();
  // `Disconnect`.
  void Close() { Disconnect(); }
  // Shuts the descriptor down both ways and closes it (also a descriptor an
  // abort from another thread left shut down), then `Init`. Owner thread.
  void Disconnect();
  // Closes the socket from any thread, logging `sReason` in the process
  // log. From the owner thread, or when there is no owner: logs
  // "ListenSocket %s disconnected from Inside. owner=%lld reason=%s" and
  // `Disconnect`s. From another thread, while a descriptor is open: marks
  // the socket closed and shuts the descriptor down, which wakes the owner
  // out of `accept` or its wait ("not accepting on closed listen socket"),
  // then logs "ListenSocket %s disconnected from OUTside. owner=%lld
  // reason=%s"; the address, callbacks and owner stay until the owner's
  // `Disconnect`. Otherwise does nothing.
  void DisconnectAbort(const TAV::CStringT<char>& sReason);

  // The callbacks asked for stop requests (null: never stopped); not owned.
  void SetCallbacks(ICopyCallbacks* pCallbacks) {
    m_pCallbacks.store(pCallbacks, std::memory_order_release);
  }
  // Whether a descriptor is open (false once an abort marked it closed).
  bool IsConnected() const { return m_hSock.load(std::memory_order_acquire) != -1; }
  // Whether the owner thread is inside the system call `accept` now.
  bool IsAccepting() const { return m_bAccepting.load(std::memory_order_acquire); }
  // The descriptor, -1 when closed.
  int GetSocketDescriptor() const { return m_hSock.load(std::memory_order_acquire); }

  // "at <address>:<port>" of the bound address ("at [<v6>]:<port>" for
  // IPv6; "at :0" before the first bind): the description in errors.
  TAV::CStringT<char> GetDescr() const;

  // The local address of the descriptor into `addr` (cleared first): after
  // a bind to port 0 it holds the port the system chose. Failure: kind 6,
  // "cannot get sockname", and the socket is `Disconnect`ed. Owner thread.
  bool GetSockName(QzSockAddr& addr, TavTermErr& err, TAV::CStringT<char>& sErr);

  // Starts the socket layer, makes the calling thread the owner, stores the
  // callbacks (not owned), then creates a stream socket of the address's
  // family, sets SO_REUSEADDR, binds it to `pAddr` (`nAddrLen` bytes; port 0
  // asks the system for a free port) and listens with a backlog of
  // `kTavListenBacklog`. A descriptor this object still held is closed
  // first. Failures: the start-up's error; kind 6 "bad listen address" for
  // a null address or a length that does not fit its family (AF_INET or
  // AF_INET6); the socket errors "creating socket", "setting bind option",
  // "binding socket" (an address in use: EADDRINUSE, kind 4; never
  // retried), "calling listen". After a failure the socket is closed.
  bool BindToPort(const sockaddr* pAddr, int nAddrLen, ICopyCallbacks* pCallbacks, TavTermErr& err,
                  TAV::CStringT<char>& sErr);

  // Accepts one connection into `sock`, which is `Init`-ed first, whatever
  // it held; the connection gets `nSendTimeout` and `nRecvTimeout` (seconds;
  // vSocket::AttachToSocket). `nWaitSec` 0 blocks in `accept`
  // until a connection comes or another thread aborts the socket. A
  // positive `nWaitSec` waits in slices of `kTavAcceptSliceMs`, asking the
  // callbacks for a stop after each slice, for whole slices up to
  // `nWaitSec` seconds (1 to 5 seconds wait one slice); no connection by
  // then, or a negative `nWaitSec`, fails with kind 6 "accept is waiting too
  // long". Other failures: a stop request (before the wait, between slices,
  // after the accept: the callback's error); kind 6 "not accepting on
  // closed listen socket" when the socket is closed or was aborted; the
  // socket errors "accepting conn" (the wait) and "accepting connection"
  // (the accept). A connection accepted when a stop or an abort came
  // meanwhile is closed, not attached. Owner thread; blocks as described.
  bool AcceptSock(vSocket& sock, int nWaitSec, int nSendTimeout, int nRecvTimeout, TavTermErr& err,
                  TAV::CStringT<char>& sErr);

  // The length of one wait slice of a bounded `AcceptSock`, in milliseconds
  // (`kTavAcceptSliceMs` unless set; values below 1 count as 1). Lets a
  // server, or a test, notice stop requests sooner. Owner thread.
  void SetAcceptSliceMs(int nSliceMs) { m_nSliceMs = nSliceMs < 1 ? 1 : nSliceMs; }

 private:
  bool WaitForConnection(int nWaitSec, TavTermErr& err, TAV::CStringT<char>& sErr);
  bool AskStop(TavTermErr& err, TAV::CStringT<char>& sErr);
  bool ClosedFail(TavTermErr& err, TAV::CStringT<char>& sErr);
  void CloseDescriptors();

  std::atomic<int> m_hSock{-1};                 // the descriptor; -1: closed or aborted
  std::atomic<int> m_hAbortedSock{-1};          // shut down by an abort, closed by the owner
  QzSockAddr m_addr{};                          // the address given to BindToPort
  int m_nAddrLen = 0;                           // its length
  // Stop requests; not owned. Atomic: Close from a stopping thread clears
  // it while the accept thread may be asking it.
  std::atomic<ICopyCallbacks*> m_pCallbacks{nullptr};
  std::atomic<int64_t> m_owner{0};              // thread id of the binder; 0: none
  std::atomic<bool> m_bAccepting{false};        // the owner is inside accept
  int m_nSliceMs = kTavAcceptSliceMs;           // one wait of a bounded accept
  QzAutoCriticalSection m_cs{"vListenSocket"};  // descriptor hand-over, address
};
