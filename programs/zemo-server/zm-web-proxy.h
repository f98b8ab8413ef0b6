// zm-web-proxy.h: the daemon's web proxy, a SOCKS5 server on the loopback
// address that relays each local client's connection to the host and port
// it asks for.
//
// `TavSOCKSProxyAcceptServer` ("WebProxy") always listens on 127.0.0.1,
// whatever the settings say, on the port it is given (0: one the kernel
// chooses, the only form the service loop uses); after binding, the port is
// in `g_nWebProxyIpPort`, which the server's list of available services
// reports. Each accepted connection gets a `TavProxyConnectServer` named
// "WebProxy:<n>" (n counts the connections of one run of the tree, from 1):
// SOCKS5 greeting ("no authentication" only), CONNECT, an outgoing
// connection (90-second time-outs), then the relay of both directions
// until one side closes or the tree stops.
//
// Who may use it: only connections of this process (the file server's
// tunnels, which take remote clients to the proxy); another local
// process's connection is logged ("WebProxy: refused a connection of
// another process", a bounded number of lines per interval,
// portable/sys/tav-log-rate.h) and closed on accept, with no thread
// started. A
// CONNECT to one of this process's listening ports is refused (the
// connection ends after the SOCKS reply), and every relayed connection is
// registered so that the daemon's administrator and system-user checks
// refuse it (fileserver/qz-peer-cred.h).
//
// Bounds: the greeting and CONNECT request must come within
// `m_nRequestHeadSec` (`kZmWebProxyGreetingSec`; tests set it); at most
// `m_nMaxConnections` (`kZmWebProxyMaxConnections`) connections are served,
// and at that limit the one that has waited longest in its greeting is
// closed to make room (the accept server's guard, tav-accept-server.h).
//
// Stopping: a stop of the tree aborts both sockets of every proxied
// connection, so a relay blocked on either side ends at once.
//
// Thread-safety: the accept server's counter is changed by its accept
// thread only; each connection runs on its own thread; `StopAll` may come
// from any thread.
#pragma once

#include <atomic>
#include <cstdint>

#include "fileserver/qz-avail-services.h"  // g_nWebProxyIpPort, the bound port
#include "portable/net/tav-accept-server.h"

// The time a client has for its greeting and CONNECT request (seconds).
inline constexpr int kZmWebProxyGreetingSec = 20;
// The most connections the proxy serves at once.
inline constexpr int kZmWebProxyMaxConnections = 256;

class TavSOCKSProxyAcceptServer : public TavAcceptServer {
 public:
  // Named "WebProxy", loopback only; `nPort` 0 asks for a port the kernel
  // chooses.
  explicit TavSOCKSProxyAcceptServer(uint16_t nPort);

  // The accept loop; a loop that ends on a failure logs "WebProxy:AcceptLoop:
  // " + the message at level 0 and returns false.
  bool ThreadFunc(TavTermErr& err, TAV::CStringT<char>& sErr) override;
  // Binds on 127.0.0.1 as the base does; stores the bound port in
  // `g_nWebProxyIpPort`.
  bool BindToPort(TavTermErr& err, TAV::CStringT<char>& sErr) override;
  // Starts a `TavProxyConnectServer` "WebProxy:<n>" for `accepted`; false
  // (and the connection closed by the loop) when its thread cannot start.
  // A connection of another process is closed, true returned, and not
  // counted.
  bool AcceptFork(vSocket& accepted, TavTermErr& err, TAV::CStringT<char>& sErr) override;

  uint32_t ConnectionCount() const { return m_nConnections; }

 private:
  uint32_t m_nConnections = 0;  // accepted connections of this run; accept thread only
};

class TavProxyConnectServer : public TavConnectServer {
 public:
  explicit TavProxyConnectServer(const TAV::CStringT<char>& sName);

  // One SOCKS5 client: greeting, CONNECT, outgoing connection, relay. A
  // failure of the first three logs "<name>: <message>" at level 1 and
  // returns false, as does a target that is a listening port of this
  // process ("refused: <host>:<port> is a port of this server"); a relay
  // that fails without a stop logs the message at level 1 and returns
  // false.
  bool ThreadFunc(TavTermErr& err, TAV::CStringT<char>& sErr) override;
  // As the connection server's stop, and aborts the outgoing socket too.
  void StopAll(const TAV::CStringT<char>& sReason) override;

 private:
  bool Fail(const TAV::CStringT<char>& sErr);

  vSocket m_target;  // the outgoing connection; owned
};
