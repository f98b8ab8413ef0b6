// fault-proxy.h: `CFaultProxy`, a loopback TCP proxy that puts network
// faults between a client and a server under a test's control.
//
// The proxy listens on 127.0.0.1 at a kernel-chosen port and forwards each
// connection it accepts to a target address (connected at once, so that
// server-first protocols work). The test points its client at `Port()` and
// then, at any moment, makes the path slow, narrow, broken or silent:
//
//   zemo::test::CFaultProxy proxy;
//   ASSERT_TRUE(proxy.Start(nServerPort));            // forwards to 127.0.0.1
//   proxy.SetDelay(zemo::test::EFaultDir::kToServer, 20);     // ms, each chunk
//   proxy.SetBandwidth(zemo::test::EFaultDir::kToClient, 64 * 1024);  // bytes/s
//   ... run the client against proxy.Port() ...
//   proxy.CutAll(zemo::test::EFaultCut::kReset);      // RST both ends
//   proxy.Refuse(zemo::test::EFaultRefuse::kStopListening);  // connects fail
//   ... the client's reconnects fail ...
//   ASSERT_TRUE(proxy.Normal());                      // everything forwards again
//   ASSERT_TRUE(proxy.WaitForConnections(2, 10000));  // the client came back
//   ASSERT_TRUE(proxy.WaitFor([](const zemo::test::CFaultProxyCounts& c) {
//     return c.nOpen == 0; }, 10000));                // and has closed again
//
// Faults:
//  - delay: each chunk read from one side is written to the other no
//    sooner than the delay after it was read (per direction; a change
//    applies to chunks read after it). Half-closes wait behind the data.
//  - bandwidth: per direction, at most that many bytes per second after a
//    first burst of 1/50 of a second's worth: sending N bytes takes at
//    least (N / rate - 20 ms). 0 means unlimited.
//  - cut: closes every open connection at both ends, with an RST
//    (`kReset`) or an orderly close (`kClose`); data still queued is lost.
//  - refuse: new connections are accepted and closed at once
//    (`kAcceptAndClose`), or the port stops listening so that connects are
//    refused (`kStopListening`; the port stays reserved for the proxy, and
//    `Normal` listens on it again). Open connections go on.
//  - black hole: from `BlackHole` on, every connection, old and new, is
//    read and the data discarded; nothing is forwarded and nothing is
//    closed. New connections accepted meanwhile never get a server side
//    and stay silent until they are cut or the proxy stops; old ones
//    forward again after `Normal`, without the bytes swallowed.
// Each setter returns once the proxy's thread has applied it, so the next
// connect or byte already meets the new behaviour.
//
// Counts (`Counts`, `WaitFor`) let a test wait for what the proxy saw
// instead of sleeping: connections accepted, refused and opened to the
// target, bytes forwarded each way, bytes swallowed, open connections.
// A count changes before the peers can see what it counts (a refused
// client's close, forwarded bytes), so once a test has seen the event,
// `Counts` shows it. Waits are bounded by the caller's time-out. Timing is never exact: a
// delay or a bandwidth limit gives a lower bound only.
//
// One thread per proxy runs a poll loop over the listener and every
// connection (non-blocking sockets with TCP_NODELAY, so that the proxy adds
// no coalescing delay of its own; reads of up to 256 KiB). At most
// `kDefaultQueueLimit` bytes are queued per direction of a connection
// before the proxy stops reading that side (one read may pass it); under
// a delay that caps one connection near limit / delay bytes per second,
// so benchmarks that carry bulk data at a distance raise it with
// `SetQueueLimit`.
//
// Thread-safety: every member may be called from any thread but the
// proxy's own; `Start` and `Stop` from one thread at a time. The
// destructor stops the proxy. Nothing here uses GoogleTest, so that
// benchmarks may link it.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace zemo::test {

// The way data flows: from the client to the target, or back.
enum class EFaultDir { kToServer = 0, kToClient = 1 };
// How `CutAll` ends the connections.
enum class EFaultCut { kReset, kClose };
// How `Refuse` turns new connections away.
enum class EFaultRefuse { kAcceptAndClose, kStopListening };

// What the proxy has seen since `Start`.
struct CFaultProxyCounts {
  int nAccepted = 0;            // connects accepted, refused and black-holed ones included
  int nRefused = 0;             // accepted and closed at once (kAcceptAndClose)
  int nUpstream = 0;            // connections established to the target
  int nUpstreamFailed = 0;      // connects to the target that failed (the client is closed)
  int nOpen = 0;                // connections open now
  int nCut = 0;                 // connections closed by CutAll
  int64_t nBytes[2] = {0, 0};   // forwarded, by EFaultDir
  int64_t nSwallowed = 0;       // read and discarded by the black hole
  int64_t nQueued[2] = {0, 0};  // held now (read, not yet written), by EFaultDir
  int nHolding[2] = {0, 0};     // connections holding bytes now, by EFaultDir
  // The most connections that held bytes at once (since `Start` or
  // `ResetPeaks`), by EFaultDir: under a delay, how many connections had
  // requests on the way at the same moment.
  int nPeakHolding[2] = {0, 0};
};

// What a direction of a connection may hold unless `SetQueueLimit` says.
constexpr int64_t kDefaultQueueLimit = int64_t{1} << 20;

class CFaultProxy {
 public:
  CFaultProxy();
  ~CFaultProxy();
  CFaultProxy(const CFaultProxy&) = delete;
  CFaultProxy& operator=(const CFaultProxy&) = delete;

  // Listens on 127.0.0.1 at a kernel-chosen port and starts the thread;
  // connections go to `sTargetHost`:`nTargetPort` (a name or a numeric
  // IPv4 or IPv6 address). False when the target does not resolve, no
  // port can be bound, or the proxy already runs.
  bool Start(int nTargetPort, const std::string& sTargetHost = "127.0.0.1");
  // Closes every connection and the listener and ends the thread. Does
  // nothing when not running.
  void Stop();
  // The listening port; 0 before Start.
  int Port() const { return m_nPort; }

  // The faults described above. Each returns once applied; when the proxy
  // does not run they only change the settings for the next Start.
  void SetDelay(EFaultDir dir, int nMilliSec);
  void SetBandwidth(EFaultDir dir, int64_t nBytesPerSec);
  void CutAll(EFaultCut how);
  void Refuse(EFaultRefuse how);
  void BlackHole();
  // The most bytes one direction of a connection holds before the proxy
  // stops reading its source (at least one byte; `kDefaultQueueLimit`
  // until set). Not a fault: `Normal` keeps it.
  void SetQueueLimit(int64_t nBytes);
  // No delay, no bandwidth limit, no black hole, and new connections are
  // forwarded again. False when the port could not be listened on again
  // after kStopListening (another socket took it); the proxy then refuses.
  bool Normal();

  CFaultProxyCounts Counts() const;
  // The peaks start again from what is held now.
  void ResetPeaks();
  // Waits until `pred` holds for the counts (checked at every change);
  // false when `nTimeoutMs` passed first.
  bool WaitFor(const std::function<bool(const CFaultProxyCounts&)>& pred, int nTimeoutMs) const;
  // WaitFor: at least `n` connections accepted.
  bool WaitForConnections(int n, int nTimeoutMs) const;
  // WaitFor: at least `n` bytes forwarded in `dir`.
  bool WaitForBytes(EFaultDir dir, int64_t n, int nTimeoutMs) const;

 private:
  struct CSettings {
    int nDelayMs[2] = {0, 0};
    int64_t nBytesPerSec[2] = {0, 0};
    int64_t nQueueLimit = kDefaultQueueLimit;
    bool bBlackHole = false;
    bool bRefuse = false;
    EFaultRefuse refuse = EFaultRefuse::kAcceptAndClose;
  };
  class CLoop;  // the thread's state: listener, connections, poll

  // Changes the settings under the lock (and asks for a cut when `pCut`),
  // wakes the thread and waits until it applied them.
  void Change(const std::function<void(CSettings&)>& edit, const EFaultCut* pCut = nullptr);

  int m_nPort = 0;
  std::unique_ptr<CLoop> m_pLoop;
  std::thread m_thread;

  // Shared with the thread, guarded by m_mutex.
  mutable std::mutex m_mutex;
  mutable std::condition_variable m_cv;  // counts changed or settings applied
  CSettings m_settings;
  uint64_t m_nGen = 0;         // settings generation asked for
  uint64_t m_nAppliedGen = 0;  // settings generation the thread applied
  uint64_t m_nCutGen = 0;      // generation of the last cut request
  EFaultCut m_cut = EFaultCut::kReset;
  bool m_bStop = false;
  bool m_bListenOk = true;  // the last re-listen worked
  CFaultProxyCounts m_counts;

  friend class CLoop;
};

}  // namespace zemo::test
