// ssh-tunnel-server.h: `TavSSHTunnelAcceptServer`, a local port
// forwarding: it listens on the tunnel's local port (127.0.0.1) and
// carries each accepted connection through a direct-tcpip channel of an
// `SSHMultiConnection` to the tunnel's remote host and port, as the SSH
// server reaches them. It is a node of a server tree
// (portable/net/tav-server-tree.h); its tag (name) is the remote host, a
// colon and the remote port.
//
//   auto* p = new TavSSHTunnelAcceptServer(&conn, tunnel, 65536, 65536);
//   if (!p->BindToPort(err, sErr)) ...   // then root.AddServer(p), StartAll
//
// Each connection is relayed by its own thread until either side ends;
// an end on one side is passed on as EOF, and the connection closes when
// both ended. A channel that cannot be opened closes the accepted
// connection (logged at level 1). Like OpenSSH's own local forwardings,
// the port serves whoever on this computer connects to it.
#pragma once

#include <cstdint>

#include "portable/net/tav-accept-server.h"
#include "portable/net/tav-socket-tunnel-info.h"
#include "ssh/ssh-multi-connection.h"

class TavSSHTunnelAcceptServer : public TavAcceptServer {
 public:
  // The window and packet sizes are libssh's own (see `OpenChannel`).
  TavSSHTunnelAcceptServer(SSHMultiConnection* pConn, const TavSocketClientTunnelInfo& tunnel,
                           uint32_t nWindow, uint32_t nMaxPacket);

  bool ThreadFunc(TavTermErr& err, TAV::CStringT<char>& sErr) override;
  // Always on 127.0.0.1; a local port of 0 takes one the kernel chooses.
  bool BindToPort(TavTermErr& err, TAV::CStringT<char>& sErr) override;
  bool AcceptFork(vSocket& accepted, TavTermErr& err, TAV::CStringT<char>& sErr) override;

  const TavSocketClientTunnelInfo& Tunnel() const { return m_tunnel; }

 private:
  SSHMultiConnection* m_pConn;  // not owned; outlives the server
  TavSocketClientTunnelInfo m_tunnel;
  uint32_t m_nConnections = 0;  // accept thread only
};
