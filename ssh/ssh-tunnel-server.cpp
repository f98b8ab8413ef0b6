// ssh-tunnel-server.cpp: local port forwarding over SSH
// (ssh-tunnel-server.h).
#include "ssh/ssh-tunnel-server.h"

#include <fcntl.h>
#include <linux/sockios.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "portable/core/tav-core-hooks.h"

namespace {

using CStr = TAV::CStringT<char>;

CStr Tag(const TavSocketClientTunnelInfo& t) {
  CStr s;
  s.Format("%s:%d", t.m_sRemoteHost.GetRawString(), static_cast<int>(t.m_nRemotePort));
  return s;
}

class CSSHTunnelConn : public TavConnectServer {
 public:
  CSSHTunnelConn(const CStr& sName, SSHMultiConnection* pConn, const TavSocketClientTunnelInfo& t)
      : TavConnectServer(sName), m_pConn(pConn), m_tunnel(t) {}

  bool ThreadFunc(TavTermErr& err, CStr& sErr) override {
    int fd = m_socket.GetSocketDescriptor();
    // The relay polls before it reads; its writes block, so that a slow
    // client holds the channel back instead of losing bytes.
    int nFlags = fcntl(fd, F_GETFL);
    if (nFlags >= 0) fcntl(fd, F_SETFL, nFlags & ~O_NONBLOCK);
    sockaddr_in peer = {};
    socklen_t nLen = sizeof peer;
    getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &nLen);
    int nCh = 0;
    if (!m_pConn->OpenDirectTcpip(m_tunnel.m_sRemoteHost, m_tunnel.m_nRemotePort, "127.0.0.1",
                                  ntohs(peer.sin_port), nCh, err, sErr)) {
      Log(1, GetName() + ": " + sErr);
      return false;
    }
    bool bOk = Relay(fd, nCh, err, sErr);
    m_pConn->CloseChannel(nCh);
    return bOk;
  }

 private:
  bool Relay(int fd, int nCh, TavTermErr& err, CStr& sErr) {
    std::vector<char> buf(65536);
    bool bLocalEnded = false, bRemoteEnded = false;
    int fdCh = m_pConn->ChannelEventFd(nCh);
    while (!(bLocalEnded && bRemoteEnded)) {
      TavTermErr e;
      CStr s;
      if (GetCallbacks() != nullptr && GetCallbacks()->cbShouldStop(e, s)) return true;
      pollfd pfd[2] = {{fd, static_cast<short>(bLocalEnded ? 0 : POLLIN), 0},
                       {fdCh, static_cast<short>(bRemoteEnded ? 0 : POLLIN), 0}};
      if (poll(pfd, 2, 1000) < 0 && errno != EINTR) break;
      if (!bLocalEnded && (pfd[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
        ssize_t n = recv(fd, buf.data(), buf.size(), MSG_DONTWAIT);
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
        if (n > 0) {
          if (!m_pConn->SendChannelData(nCh, buf.data(), static_cast<size_t>(n), err, sErr)) {
            return false;
          }
        } else {
          bLocalEnded = true;
          if (!m_pConn->SendEof(nCh, err, sErr)) return false;
        }
      }
      if (!bRemoteEnded && (pfd[1].revents & POLLIN) != 0) {
        size_t n = 0;
        if (!m_pConn->ReceiveChannelDataNow(nCh, buf.data(), buf.size(), n, err, sErr)) {
          if (err != kSSHErrChannelClosed) return false;
          bRemoteEnded = true;
          shutdown(fd, SHUT_WR);
          continue;
        }
        for (size_t nAt = 0; nAt < n;) {
          ssize_t w = send(fd, buf.data() + nAt, n - nAt, MSG_NOSIGNAL);
          if (w <= 0) {
            bLocalEnded = bRemoteEnded = true;
            break;
          }
          nAt += static_cast<size_t>(w);
        }
      }
    }
    m_pConn->FlushChannelData(nCh, err, sErr);
    // The connection is closed abortively once this returns, which would
    // drop what the client has not taken yet: wait (30 s at most) until it
    // has. The pause is a sleep, not a poll: once both directions are shut
    // down, poll reports POLLHUP at once and would end the wait in a few
    // milliseconds with the tail of the stream still queued.
    for (int i = 0; i < 3000; i++) {
      int nQueued = 0;
      if (ioctl(fd, SIOCOUTQ, &nQueued) != 0 || nQueued == 0) break;
      TavTermErr e;
      CStr s;
      if (GetCallbacks() != nullptr && GetCallbacks()->cbShouldStop(e, s)) break;
      pollfd pfd = {fd, 0, 0};
      if (poll(&pfd, 1, 0) > 0 && (pfd.revents & POLLERR) != 0)
        break;  // reset: nothing more arrives
      TAV::TavCoreSleepMilliSec(10);
    }
    return true;
  }

  SSHMultiConnection* m_pConn;
  TavSocketClientTunnelInfo m_tunnel;
};

}  // namespace

TavSSHTunnelAcceptServer::TavSSHTunnelAcceptServer(SSHMultiConnection* pConn,
                                                   const TavSocketClientTunnelInfo& tunnel,
                                                   uint32_t, uint32_t)
    : TavAcceptServer(Tag(tunnel)), m_pConn(pConn), m_tunnel(tunnel) {
  m_nPort = tunnel.m_nLocalPort;
  m_bSysAssignedPort = tunnel.m_nLocalPort == 0;
  m_bLocalOnly = true;
  m_sListenAddr = "127.0.0.1";
}

bool TavSSHTunnelAcceptServer::ThreadFunc(TavTermErr& err, CStr& sErr) {
  return AcceptLoop(err, sErr);
}

bool TavSSHTunnelAcceptServer::BindToPort(TavTermErr& err, CStr& sErr) {
  m_bLocalOnly = true;
  m_sListenAddr = "127.0.0.1";
  return TavAcceptServer::BindToPort(err, sErr);
}

bool TavSSHTunnelAcceptServer::AcceptFork(vSocket& accepted, TavTermErr& err, CStr& sErr) {
  CStr sName;
  sName.Format("%s:%u", GetName().GetRawString(), ++m_nConnections);
  return StartConnectServer(new CSSHTunnelConn(sName, m_pConn, m_tunnel), accepted, err, sErr);
}
