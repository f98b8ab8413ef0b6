// fault-proxy.cpp: the fault proxy's poll loop.
//
// One thread owns the listener and every connection. Each pass of the
// loop first takes over the settings the test changed (applying a cut or a
// listener change there and then, and acknowledging the generation), then
// polls the wake descriptor, the listener and every socket that has
// something to do, and serves what is ready.
//
// A connection has two ways (client to server, server to client). Data
// read on a way becomes a chunk stamped with its release time (read time
// plus the way's delay) in the way's queue; the queue's head is written
// once its release time has come and, under a bandwidth limit, once the
// way's pacing clock allows: every write of n bytes moves that clock n /
// rate seconds on, and writes are cut into slices of 1/50 s worth. A read
// end of file is passed on as a half-close once the queue has drained; a
// connection whose two ways have both been half-closed is closed. A read
// or write error on either side resets both sides.
#include "testsupport/fault-proxy.h"

#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <deque>
#include <vector>

namespace zemo::test {

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kClient = 0;  // the side index of the accepted socket
constexpr int kServer = 1;  // the side index of the socket to the target
constexpr size_t kReadSize = 256 * 1024;
constexpr int kSlicesPerSec = 50;
// Bound on how long a setter waits for the thread, which never blocks but
// in poll; reached only if the thread is gone.
constexpr auto kApplyLimit = std::chrono::seconds(10);

// The proxy passes on each write at once: the peers' own coalescing holds.
void SetNoDelay(int fd) {
  const int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
}

void CloseFd(int& fd, bool bReset) {
  if (fd < 0) return;
  if (bReset) {
    linger lin{1, 0};  // an RST instead of a FIN
    setsockopt(fd, SOL_SOCKET, SO_LINGER, &lin, sizeof(lin));
  }
  close(fd);
  fd = -1;
}

sockaddr_in LoopbackAddr(int nPort) {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<uint16_t>(nPort));
  return addr;
}

// A non-blocking socket bound to 127.0.0.1:`nPort` (0: kernel's choice,
// read back into `nPort`), listening unless `bListen` is false. The port
// is shared (SO_REUSEPORT) only with the proxy's own sockets, so that it
// can stay reserved while the proxy does not listen. -1 on failure.
int BindPort(int& nPort, bool bListen) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  const int one = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
  setsockopt(fd, SOL_SOCKET, SO_REUSEPORT, &one, sizeof(one));
  sockaddr_in addr = LoopbackAddr(nPort);
  socklen_t nLen = sizeof(addr);
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 ||
      (bListen && listen(fd, 128) != 0) ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &nLen) != 0) {
    close(fd);
    return -1;
  }
  nPort = ntohs(addr.sin_port);
  return fd;
}

struct CChunk {
  std::string sData;
  size_t nSent = 0;
  Clock::time_point tRelease;
};

// One way of a connection: way d is read from side d and written to side
// 1 - d (EFaultDir::kToServer reads the client).
struct CWay {
  std::deque<CChunk> queue;
  size_t nQueued = 0;           // bytes in queue not yet sent
  bool bEof = false;            // the source has ended
  bool bShut = false;           // the end was passed on (SHUT_WR)
  Clock::time_point tNextSend;  // pacing clock under a bandwidth limit
};

struct CConn {
  int fd[2] = {-1, -1};
  bool bConnecting = false;  // the connect to the target is under way
  bool bNoServer = false;    // accepted into the black hole
  bool bDead = false;
  CWay way[2];
};

int MsUntil(Clock::time_point t, Clock::time_point now) {
  const auto ms = std::chrono::ceil<std::chrono::milliseconds>(t - now).count();
  return static_cast<int>(std::clamp<int64_t>(ms, 1, 60000));
}

}  // namespace

class CFaultProxy::CLoop {
 public:
  CLoop(CFaultProxy& owner, const sockaddr_storage& target, socklen_t nTargetLen)
      : m_owner(owner), m_target(target), m_nTargetLen(nTargetLen) {}
  ~CLoop() {
    CloseAll(false);
    CloseFd(m_fdListen, false);
    CloseFd(m_fdReserve, false);
    if (m_fdWake >= 0) close(m_fdWake);
  }

  bool Open(int& nPort) {
    m_fdWake = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    m_fdListen = BindPort(nPort, true);
    m_nPort = nPort;
    return m_fdWake >= 0 && m_fdListen >= 0;
  }
  void Wake() {
    const uint64_t one = 1;
    [[maybe_unused]] ssize_t n = write(m_fdWake, &one, sizeof(one));
  }
  void Run() {
    while (TakeSettings()) {
      PollOnce();
      std::erase_if(m_conns, [](const std::unique_ptr<CConn>& p) { return p->bDead; });
      Count([&](CFaultProxyCounts& c) { c.nOpen = static_cast<int>(m_conns.size()); });
    }
    CloseAll(false);
    Count([&](CFaultProxyCounts& c) {
      c.nOpen = 0;
      c.nQueued[0] = c.nQueued[1] = 0;
      c.nHolding[0] = c.nHolding[1] = 0;
    });
  }

 private:
  bool Forwarding() const { return !m_cfg.bBlackHole; }

  void Count(const std::function<void(CFaultProxyCounts&)>& edit) {
    std::lock_guard<std::mutex> guard(m_owner.m_mutex);
    edit(m_owner.m_counts);
    m_owner.m_cv.notify_all();
  }

  // Copies the settings; applies a cut and the listener state when they
  // changed. False when the proxy is to stop.
  bool TakeSettings() {
    std::lock_guard<std::mutex> guard(m_owner.m_mutex);
    if (m_owner.m_bStop) return false;
    m_cfg = m_owner.m_settings;
    if (m_owner.m_nAppliedGen == m_owner.m_nGen) return true;
    if (m_owner.m_nCutGen > m_nCutDone) {
      m_owner.m_counts.nCut += static_cast<int>(m_conns.size());
      CloseAll(m_owner.m_cut == EFaultCut::kReset);
      m_owner.m_counts.nOpen = 0;
      m_owner.m_counts.nQueued[0] = m_owner.m_counts.nQueued[1] = 0;
      m_owner.m_counts.nHolding[0] = m_owner.m_counts.nHolding[1] = 0;
      m_nCutDone = m_owner.m_nCutGen;
    }
    m_owner.m_bListenOk = ApplyListening();
    m_owner.m_nAppliedGen = m_owner.m_nGen;
    m_owner.m_cv.notify_all();
    return true;
  }

  // Listens or stops listening as the settings say. While not listening
  // a bound socket without listen keeps the port, so connects get an RST
  // and no other program can take it meanwhile.
  bool ApplyListening() {
    const bool bListen = !(m_cfg.bRefuse && m_cfg.refuse == EFaultRefuse::kStopListening);
    if (bListen && m_fdListen < 0) {
      int nPort = m_nPort;
      m_fdListen = BindPort(nPort, true);
      if (m_fdListen < 0) return false;
      CloseFd(m_fdReserve, false);
    } else if (!bListen && m_fdListen >= 0) {
      int nPort = m_nPort;
      if (m_fdReserve < 0) m_fdReserve = BindPort(nPort, false);
      CloseFd(m_fdListen, false);  // the backlog is reset with it
    }
    return true;
  }

  void CloseAll(bool bReset) {
    for (auto& p : m_conns) {
      CloseFd(p->fd[kClient], bReset);
      CloseFd(p->fd[kServer], bReset);
    }
    m_conns.clear();
  }

  // Ends a connection: with an RST on both sides after an error. What it
  // still held is lost.
  void Drop(CConn& c, bool bReset) {
    CloseFd(c.fd[kClient], bReset);
    CloseFd(c.fd[kServer], bReset);
    c.bDead = true;
    const int64_t nLost[2] = {static_cast<int64_t>(c.way[0].nQueued),
                              static_cast<int64_t>(c.way[1].nQueued)};
    c.way[0].nQueued = c.way[1].nQueued = 0;
    Count([&](CFaultProxyCounts& k) {
      for (int d = 0; d < 2; ++d) {
        k.nQueued[d] -= nLost[d];
        if (nLost[d] > 0) --k.nHolding[d];
      }
    });
  }

  // When the head of way d may be written; time_point::max() for never.
  Clock::time_point ReadyAt(const CConn& c, int d) const {
    const CWay& w = c.way[d];
    if (w.queue.empty() || !Forwarding() || c.bNoServer || c.bConnecting) {
      return Clock::time_point::max();
    }
    Clock::time_point t = w.queue.front().tRelease;
    if (m_cfg.nBytesPerSec[d] > 0) t = std::max(t, w.tNextSend);
    return t;
  }

  bool WantsRead(const CConn& c, int s) const {
    const CWay& w = c.way[s];
    if (c.fd[s] < 0 || w.bEof || (s == kServer && c.bConnecting)) return false;
    return !Forwarding() || c.bNoServer || static_cast<int64_t>(w.nQueued) < m_cfg.nQueueLimit;
  }

  short EventsFor(const CConn& c, int s, Clock::time_point now, int& nTimeoutMs) const {
    short events = WantsRead(c, s) ? POLLIN : 0;
    if (s == kServer && c.bConnecting) events |= POLLOUT;
    const Clock::time_point tReady = ReadyAt(c, 1 - s);  // the way that writes side s
    if (tReady <= now) {
      events |= POLLOUT;
    } else if (tReady != Clock::time_point::max()) {
      nTimeoutMs = std::min(nTimeoutMs, MsUntil(tReady, now));
    }
    return events;
  }

  void PollOnce() {
    std::vector<pollfd> fds(2 + 2 * m_conns.size());
    fds[0] = {m_fdWake, POLLIN, 0};
    fds[1] = {m_fdListen, POLLIN, 0};  // -1 while not listening: skipped
    int nTimeoutMs = INT_MAX;          // lowered to the nearest release time
    const Clock::time_point now = Clock::now();
    for (size_t i = 0; i < m_conns.size(); ++i) {
      for (int s = 0; s < 2; ++s) {
        const short events = EventsFor(*m_conns[i], s, now, nTimeoutMs);
        fds[2 + 2 * i + s] = {events ? m_conns[i]->fd[s] : -1, events, 0};
      }
    }
    if (nTimeoutMs == INT_MAX) nTimeoutMs = -1;
    if (poll(fds.data(), fds.size(), nTimeoutMs) < 0) return;  // EINTR: next pass
    if (fds[0].revents) {
      uint64_t n;
      [[maybe_unused]] ssize_t r = read(m_fdWake, &n, sizeof(n));
    }
    const size_t nOld = m_conns.size();  // Accept appends
    if (fds[1].revents) Accept();
    for (size_t i = 0; i < nOld; ++i) {
      Serve(*m_conns[i], fds[2 + 2 * i].revents, fds[3 + 2 * i].revents);
    }
  }

  void Accept() {
    for (;;) {
      const int fd = accept4(m_fdListen, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
      if (fd < 0) return;
      Count([](CFaultProxyCounts& c) { ++c.nAccepted; });
      if (m_cfg.bRefuse) {
        Count([](CFaultProxyCounts& c) { ++c.nRefused; });
        int fdClose = fd;
        CloseFd(fdClose, false);
        continue;
      }
      auto p = std::make_unique<CConn>();
      p->fd[kClient] = fd;
      SetNoDelay(fd);
      if (m_cfg.bBlackHole) {
        p->bNoServer = true;
      } else if (!ConnectTarget(*p)) {
        Count([](CFaultProxyCounts& c) { ++c.nUpstreamFailed; });
        CloseFd(p->fd[kClient], false);
        continue;
      }
      m_conns.push_back(std::move(p));
    }
  }

  bool ConnectTarget(CConn& c) {
    const int fd = socket(m_target.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    c.fd[kServer] = fd;
    SetNoDelay(fd);
    if (connect(fd, reinterpret_cast<const sockaddr*>(&m_target), m_nTargetLen) == 0) {
      Count([](CFaultProxyCounts& n) { ++n.nUpstream; });
      return true;
    }
    if (errno != EINPROGRESS) {
      CloseFd(c.fd[kServer], false);
      return false;
    }
    c.bConnecting = true;
    return true;
  }

  void FinishConnect(CConn& c) {
    int nErr = 0;
    socklen_t nLen = sizeof(nErr);
    if (getsockopt(c.fd[kServer], SOL_SOCKET, SO_ERROR, &nErr, &nLen) != 0 || nErr != 0) {
      Count([](CFaultProxyCounts& n) { ++n.nUpstreamFailed; });
      Drop(c, false);
      return;
    }
    c.bConnecting = false;
    Count([](CFaultProxyCounts& n) { ++n.nUpstream; });
  }

  void Serve(CConn& c, short revClient, short revServer) {
    if (c.bConnecting && revServer) {
      FinishConnect(c);
      if (c.bDead || c.bConnecting) return;
      revServer &= ~POLLOUT;  // the connect's writability, not a queue's
    }
    const short rev[2] = {revClient, revServer};
    for (int s = 0; s < 2 && !c.bDead; ++s) {
      if ((rev[s] & (POLLIN | POLLHUP | POLLERR)) && WantsRead(c, s)) ReadSide(c, s);
    }
    for (int d = 0; d < 2 && !c.bDead; ++d) {
      if (ReadyAt(c, d) <= Clock::now()) WriteWay(c, d);
    }
    if (!c.bDead && Forwarding() && !c.bNoServer && !c.bConnecting) PassOnEnds(c);
  }

  void ReadSide(CConn& c, int s) {
    char buf[kReadSize];
    const ssize_t n = recv(c.fd[s], buf, sizeof(buf), MSG_DONTWAIT);
    if (n < 0) {
      if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) Drop(c, true);
      return;
    }
    CWay& w = c.way[s];
    if (n == 0) {
      w.bEof = true;
      return;
    }
    if (!Forwarding() || c.bNoServer) {
      Count([n](CFaultProxyCounts& k) { k.nSwallowed += n; });
      return;
    }
    const auto tRelease = Clock::now() + std::chrono::milliseconds(m_cfg.nDelayMs[s]);
    w.queue.push_back(CChunk{std::string(buf, static_cast<size_t>(n)), 0, tRelease});
    const bool bFirst = w.nQueued == 0;
    w.nQueued += static_cast<size_t>(n);
    Count([s, n, bFirst](CFaultProxyCounts& k) {
      k.nQueued[s] += n;
      if (bFirst && ++k.nHolding[s] > k.nPeakHolding[s]) k.nPeakHolding[s] = k.nHolding[s];
    });
  }

  // A non-blocking send counted on way d under the lock, so that a test
  // that has received the bytes already sees them counted.
  ssize_t SendCounted(int fd, int d, const char* p, size_t n) {
    std::lock_guard<std::mutex> guard(m_owner.m_mutex);
    const ssize_t nSent = send(fd, p, n, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (nSent > 0) {
      m_owner.m_counts.nBytes[d] += nSent;
      m_owner.m_counts.nQueued[d] -= nSent;
      m_owner.m_cv.notify_all();
    }
    return nSent;
  }

  // Writes the released head of way d as far as the socket and the
  // bandwidth allow.
  void WriteWay(CConn& c, int d) {
    CWay& w = c.way[d];
    const int64_t nRate = m_cfg.nBytesPerSec[d];
    Clock::time_point now = Clock::now();
    while (!w.queue.empty() && ReadyAt(c, d) <= now) {
      CChunk& chunk = w.queue.front();
      size_t nWant = chunk.sData.size() - chunk.nSent;
      if (nRate > 0) nWant = std::min<size_t>(nWant, std::max<int64_t>(1, nRate / kSlicesPerSec));
      const ssize_t n = SendCounted(c.fd[1 - d], d, chunk.sData.data() + chunk.nSent, nWant);
      if (n < 0) {
        if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) Drop(c, true);
        return;
      }
      chunk.nSent += static_cast<size_t>(n);
      w.nQueued -= static_cast<size_t>(n);
      if (w.nQueued == 0) Count([d](CFaultProxyCounts& k) { --k.nHolding[d]; });
      if (chunk.nSent == chunk.sData.size()) w.queue.pop_front();
      if (nRate > 0) {
        w.tNextSend =
            std::max(w.tNextSend, now) + std::chrono::nanoseconds(n * 1000000000LL / nRate);
      }
      if (static_cast<size_t>(n) < nWant) return;  // the socket is full
      now = Clock::now();
    }
  }

  // Passes on each way's end once its data is out; closes the connection
  // when both ways have ended.
  void PassOnEnds(CConn& c) {
    for (int d = 0; d < 2; ++d) {
      CWay& w = c.way[d];
      if (w.bEof && !w.bShut && w.queue.empty()) {
        shutdown(c.fd[1 - d], SHUT_WR);
        w.bShut = true;
      }
    }
    if (c.way[0].bShut && c.way[1].bShut) Drop(c, false);
  }

  CFaultProxy& m_owner;
  const sockaddr_storage m_target;
  const socklen_t m_nTargetLen;
  int m_nPort = 0;
  int m_fdWake = -1;
  int m_fdListen = -1;
  int m_fdReserve = -1;  // holds the port while not listening
  uint64_t m_nCutDone = 0;
  CSettings m_cfg;  // the settings of this pass
  std::vector<std::unique_ptr<CConn>> m_conns;
};

CFaultProxy::CFaultProxy() = default;

CFaultProxy::~CFaultProxy() { Stop(); }

namespace {

bool ResolveTarget(const std::string& sHost, int nPort, sockaddr_storage& addr, socklen_t& nLen) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* pList = nullptr;
  const std::string sPort = std::to_string(nPort);
  if (getaddrinfo(sHost.c_str(), sPort.c_str(), &hints, &pList) != 0 || !pList) return false;
  std::memcpy(&addr, pList->ai_addr, pList->ai_addrlen);
  nLen = pList->ai_addrlen;
  freeaddrinfo(pList);
  return true;
}

}  // namespace

bool CFaultProxy::Start(int nTargetPort, const std::string& sTargetHost) {
  if (m_pLoop) return false;
  sockaddr_storage target{};
  socklen_t nLen = 0;
  if (!ResolveTarget(sTargetHost, nTargetPort, target, nLen)) return false;
  auto pLoop = std::make_unique<CLoop>(*this, target, nLen);
  int nPort = 0;
  if (!pLoop->Open(nPort)) return false;
  {
    std::lock_guard<std::mutex> guard(m_mutex);
    m_bStop = false;
    m_counts = CFaultProxyCounts();
    m_nCutGen = 0;
    m_nAppliedGen = 0;
    m_nGen = 1;  // the first pass applies the settings made before Start
  }
  m_nPort = nPort;
  m_pLoop = std::move(pLoop);
  m_thread = std::thread([this] { m_pLoop->Run(); });
  return true;
}

void CFaultProxy::Stop() {
  if (!m_pLoop) return;
  {
    std::lock_guard<std::mutex> guard(m_mutex);
    m_bStop = true;
  }
  m_pLoop->Wake();
  m_thread.join();
  m_pLoop.reset();
  m_nPort = 0;
}

void CFaultProxy::Change(const std::function<void(CSettings&)>& edit, const EFaultCut* pCut) {
  std::unique_lock<std::mutex> lock(m_mutex);
  edit(m_settings);
  if (!m_pLoop) return;
  const uint64_t nGen = ++m_nGen;
  if (pCut) {
    m_cut = *pCut;
    m_nCutGen = nGen;
  }
  m_pLoop->Wake();
  m_cv.wait_for(lock, kApplyLimit, [&] { return m_nAppliedGen >= nGen || m_bStop; });
}

void CFaultProxy::SetDelay(EFaultDir dir, int nMilliSec) {
  Change([&](CSettings& s) { s.nDelayMs[static_cast<int>(dir)] = std::max(0, nMilliSec); });
}

void CFaultProxy::SetBandwidth(EFaultDir dir, int64_t nBytesPerSec) {
  Change([&](CSettings& s) {
    s.nBytesPerSec[static_cast<int>(dir)] = std::max<int64_t>(0, nBytesPerSec);
  });
}

void CFaultProxy::CutAll(EFaultCut how) {
  Change([](CSettings&) {}, &how);
}

void CFaultProxy::Refuse(EFaultRefuse how) {
  Change([&](CSettings& s) {
    s.bRefuse = true;
    s.refuse = how;
  });
}

void CFaultProxy::BlackHole() {
  Change([](CSettings& s) { s.bBlackHole = true; });
}

void CFaultProxy::SetQueueLimit(int64_t nBytes) {
  Change([&](CSettings& s) { s.nQueueLimit = std::max<int64_t>(1, nBytes); });
}

bool CFaultProxy::Normal() {
  Change([](CSettings& s) {
    const int64_t nLimit = s.nQueueLimit;
    s = CSettings();
    s.nQueueLimit = nLimit;
  });
  std::lock_guard<std::mutex> guard(m_mutex);
  return m_bListenOk;
}

CFaultProxyCounts CFaultProxy::Counts() const {
  std::lock_guard<std::mutex> guard(m_mutex);
  return m_counts;
}

void CFaultProxy::ResetPeaks() {
  std::lock_guard<std::mutex> guard(m_mutex);
  for (int d = 0; d < 2; ++d) m_counts.nPeakHolding[d] = m_counts.nHolding[d];
}

bool CFaultProxy::WaitFor(const std::function<bool(const CFaultProxyCounts&)>& pred,
                          int nTimeoutMs) const {
  std::unique_lock<std::mutex> lock(m_mutex);
  return m_cv.wait_for(lock, std::chrono::milliseconds(nTimeoutMs), [&] { return pred(m_counts); });
}

bool CFaultProxy::WaitForConnections(int n, int nTimeoutMs) const {
  return WaitFor([n](const CFaultProxyCounts& c) { return c.nAccepted >= n; }, nTimeoutMs);
}

bool CFaultProxy::WaitForBytes(EFaultDir dir, int64_t n, int nTimeoutMs) const {
  const int d = static_cast<int>(dir);
  return WaitFor([d, n](const CFaultProxyCounts& c) { return c.nBytes[d] >= n; }, nTimeoutMs);
}

}  // namespace zemo::test
