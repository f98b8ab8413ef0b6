// forwarder-standin.cpp: the relay stand-in's arrangement, clone sessions
// and the byte pipe between a client and the target server.
#include "testsupport/forwarder-standin.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <vector>

#include "testsupport/peer-process.h"

namespace zemo::test {

namespace {

using CStr = TAV::CStringT<char>;

// How long one poll of the pipe waits before it looks at the stop again.
constexpr int kPipePollMs = 200;

// Writes all of `n` bytes; false when the peer is gone.
bool WriteAll(int fd, const char* p, size_t n) {
  while (n > 0) {
    const ssize_t k = send(fd, p, n, MSG_NOSIGNAL);
    if (k <= 0) return false;
    p += k;
    n -= static_cast<size_t>(k);
  }
  return true;
}

// Copies bytes both ways until either side ends or `stop` is set.
void PumpBoth(int fdClient, int fdServer, const std::function<bool()>& stop) {
  pollfd fds[2] = {{fdClient, POLLIN, 0}, {fdServer, POLLIN, 0}};
  std::vector<char> buf(65536);
  while (!stop()) {
    const int n = poll(fds, 2, kPipePollMs);
    if (n < 0) return;
    for (int i = 0; i < 2; i++) {
      if (fds[i].revents == 0) continue;
      const ssize_t k = recv(fds[i].fd, buf.data(), buf.size(), 0);
      if (k <= 0 || !WriteAll(fds[1 - i].fd, buf.data(), static_cast<size_t>(k))) return;
    }
  }
}

}  // namespace

CForwarderStandin::CForwarderStandin() : CStandinServer("Forwarder") {
  SetRoute("/arrange-connect-forw", [this](CStandinRequest& r) { return Arrange(r); });
  SetRoute("/PipeClientStart", [this](CStandinRequest& r) { return Pipe(r); });
  SetRoute("/CreateSession", [this](CStandinRequest& r) {
    m_nCreateSessions++;
    return r.Reply(200, "OK", "");
  });
}

void CForwarderStandin::SetTarget(int nPort, const std::string& sHost) {
  std::lock_guard<std::mutex> guard(m_lock);
  m_nTargetPort = nPort;
  m_sTargetHost = sHost;
}

QmArrangeConnectComputer CForwarderStandin::LastArranged() const {
  std::lock_guard<std::mutex> guard(m_lock);
  return m_lastArranged;
}

bool CForwarderStandin::Arrange(CStandinRequest& r) {
  if (m_nArrangeFailCount > 0) {
    m_nArrangeFailCount--;
    return r.Refuse(m_nArrangeFailStatus, "arrangement refused", 9);
  }
  QmArrangeConnectComputer rec;
  TavTermErr err;
  CStr sErr;
  if (!rec.FromTic(r.txn.m_sRecvBodyStrA, err, sErr)) return r.Refuse(400, "bad record", 6);
  {
    std::lock_guard<std::mutex> guard(m_lock);
    m_lastArranged = rec;
  }
  return r.Reply(200, "OK", "");
}

bool CForwarderStandin::Pipe(CStandinRequest& r) {
  int nPort;
  {
    std::lock_guard<std::mutex> guard(m_lock);
    nPort = m_nTargetPort;
  }
  const int fdServer = ConnectLoopback(nPort);
  if (fdServer < 0) return r.Refuse(502, "target seems to be unreachable", 4);
  if (!r.Reply(200, "OK", "")) {
    close(fdServer);
    return false;
  }
  m_nPipes++;
  // Bytes the client sent right behind the pipe start are already buffered.
  const int nBuffered = r.sock.GetReadyToReadBytes();
  if (nBuffered > 0) {
    std::vector<char> pending(static_cast<size_t>(nBuffered));
    if (r.sock.RecvBuf(pending.data(), static_cast<uint32_t>(nBuffered), r.err, r.sErr))
      WriteAll(fdServer, pending.data(), pending.size());
  }
  PumpBoth(r.sock.GetSocketDescriptor(), fdServer, [this] { return m_root.m_eServerState != 1; });
  close(fdServer);
  r.sock.DisconnectOnly(true);
  return true;
}

}  // namespace zemo::test
