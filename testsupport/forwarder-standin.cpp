// forwarder-standin.cpp: the relay stand-in's arrangement, clone sessions
// and the byte pipe between a client and the target server.
#include "testsupport/forwarder-standin.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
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

// Copies bytes both ways between two connections, through their own TLS
// layers, until either side ends or `stop` is set.
void SpliceSockets(vSocket& client, vSocket& server, const std::function<bool()>& stop) {
  const bool want[4] = {true, false, true, false};
  std::vector<char> buf(65536);
  TavTermErr err;
  CStr sErr;
  while (!stop()) {
    bool ready[4] = {false, false, false, false};
    if (!vSocket::Select2ReadWrite(client, server, want, 1, ready, nullptr, err, sErr)) return;
    vSocket* sides[2] = {&client, &server};
    for (int i = 0; i < 2; i++) {
      if (!ready[2 * i]) continue;
      uint32_t nGot = 0;
      bool bEnd = false;
      if (!sides[i]->RecvSome(buf.data(), static_cast<uint32_t>(buf.size()), nGot, bEnd, err,
                              sErr) ||
          bEnd)
        return;
      vSocket& to = *sides[1 - i];
      if (!to.SendBuf(buf.data(), nGot, err, sErr) || !to.Flush(err, sErr)) return;
    }
  }
}

}  // namespace

CForwarderStandin::CForwarderStandin() : CStandinServer("Forwarder") {
  SetRoute("/arrange-connect-forw", [this](CStandinRequest& r) { return Arrange(r); });
  SetRoute("/PipeClientStart", [this](CStandinRequest& r) { return Pipe(r); });
  SetRoute("/PipeServerStart", [this](CStandinRequest& r) { return ServerStart(r); });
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

void CForwarderStandin::PairWithServer(CPickup pickup, int nWaitSec) {
  std::lock_guard<std::mutex> guard(m_lock);
  m_pickup = std::move(pickup);
  m_nPairWaitSec = nWaitSec;
}

bool CForwarderStandin::ServerStart(CStandinRequest& r) {
  m_nServerStarts++;
  const std::string sSession = r.Header("x-tav-session");
  if (sSession.empty()) return r.Refuse(400, "no session", 6);
  if (!r.Reply(200, "OK", "")) return false;
  CServerLeg leg;
  leg.pSock = &r.sock;
  std::unique_lock<std::mutex> hold(m_lock);
  if (m_legs.count(sSession) != 0) {
    hold.unlock();
    r.sock.DisconnectOnly(true);
    return false;
  }
  m_legs[sSession] = &leg;
  m_legsChanged.notify_all();
  // Unclaimed legs are dropped after the wait; a claimed one stays until
  // the client's side has finished with it.
  const auto tEnd = std::chrono::steady_clock::now() + std::chrono::seconds(m_nPairWaitSec);
  while (!leg.bDone && m_root.m_eServerState == 1 &&
         (leg.bClaimed || std::chrono::steady_clock::now() < tEnd))
    m_legsChanged.wait_for(hold, std::chrono::milliseconds(kPipePollMs));
  if (!leg.bClaimed) m_legs.erase(sSession);
  // A claimed leg is still spliced while the client's side runs: the stop
  // ends that splice, which then marks the leg done.
  while (leg.bClaimed && !leg.bDone) m_legsChanged.wait(hold);
  hold.unlock();
  r.sock.DisconnectOnly(true);
  return false;
}

bool CForwarderStandin::PairedPipe(CStandinRequest& r, const std::string& sSession) {
  CPickup pickup;
  int nWaitSec;
  {
    std::lock_guard<std::mutex> guard(m_lock);
    pickup = m_pickup;
    nWaitSec = m_nPairWaitSec;
  }
  if (sSession.empty()) return r.Refuse(400, "no session", 6);
  if (!pickup(sSession)) return r.Refuse(502, "target seems to be unreachable", 4);
  CServerLeg* pLeg = nullptr;
  {
    std::unique_lock<std::mutex> hold(m_lock);
    const auto tEnd = std::chrono::steady_clock::now() + std::chrono::seconds(nWaitSec);
    while (m_root.m_eServerState == 1 && std::chrono::steady_clock::now() < tEnd) {
      auto it = m_legs.find(sSession);
      if (it != m_legs.end()) {
        pLeg = it->second;
        pLeg->bClaimed = true;
        m_legs.erase(it);
        break;
      }
      m_legsChanged.wait_for(hold, std::chrono::milliseconds(kPipePollMs));
    }
  }
  if (pLeg == nullptr) return r.Refuse(502, "target seems to be unreachable", 4);
  const bool bReplied = r.Reply(200, "OK", "");
  if (bReplied) {
    m_nPipes++;
    m_nPaired++;
    SpliceSockets(r.sock, *pLeg->pSock, [this] { return m_root.m_eServerState != 1; });
  }
  {
    std::lock_guard<std::mutex> guard(m_lock);
    pLeg->bDone = true;
    m_legsChanged.notify_all();
  }
  r.sock.DisconnectOnly(true);
  return bReplied;
}

bool CForwarderStandin::Pipe(CStandinRequest& r) {
  int nPort;
  bool bPaired;
  {
    std::lock_guard<std::mutex> guard(m_lock);
    nPort = m_nTargetPort;
    bPaired = static_cast<bool>(m_pickup);
  }
  if (bPaired) return PairedPipe(r, r.Header("x-tav-session"));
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
