// tunnel-bench.cpp: "relay 1GiB each way": the tunnel relay
// (`QzRunSocketTunnel`) between two loopback TCP connections against socat
// relaying the same way. A client and a server in this process each send
// 1 GiB to the other at the same time, in pieces of 64 KiB, and shut their
// sending side down when done; an iteration ends when both have received
// every byte and the end of the stream. One run: the cost of one socat
// start is small beside two gibibytes.
#include <benchmark/benchmark.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "portable/net/tav-socket-tunnel.h"
#include "portable/net/tav-socket.h"
#include "testsupport/peer-process.h"

namespace {

constexpr size_t kTotal = size_t{1} << 30;
constexpr size_t kPiece = size_t{64} << 10;

// Sends kTotal bytes, then ends the sending side.
void SendAll(int fd) {
  std::vector<char> piece(kPiece, 'r');
  for (size_t n = 0; n < kTotal;) {
    const ssize_t r = send(fd, piece.data(), std::min(kPiece, kTotal - n), MSG_NOSIGNAL);
    if (r <= 0) return;
    n += static_cast<size_t>(r);
  }
  shutdown(fd, SHUT_WR);
}

// Bytes received up to the end of the stream.
size_t RecvAll(int fd) {
  std::vector<char> in(kPiece);
  size_t nGot = 0;
  ssize_t r;
  while ((r = recv(fd, in.data(), in.size(), 0)) > 0) nGot += static_cast<size_t>(r);
  return nGot;
}

// Both directions at once between `fdClient` and `fdServer`; true when
// each side received kTotal bytes.
bool BothWays(int fdClient, int fdServer) {
  std::atomic<size_t> nAtServer{0}, nAtClient{0};
  std::thread a([&] { SendAll(fdClient); });
  std::thread b([&] { SendAll(fdServer); });
  std::thread c([&] { nAtServer = RecvAll(fdServer); });
  nAtClient = RecvAll(fdClient);
  a.join();
  b.join();
  c.join();
  return nAtServer == kTotal && nAtClient == kTotal;
}

void BM_Relay_tav(benchmark::State& state) {
  int nServerPort = 0;
  const int fdServerListen = zemo::test::ListenLoopback(4, nServerPort);
  for (auto _ : state) {
    int nRelayPort = 0;
    const int fdRelayListen = zemo::test::ListenLoopback(1, nRelayPort);
    bool bRelayOk = false;
    std::string sRelayErr;
    std::thread relay([&] {
      vSocket client, server;
      client.AttachToSocket(accept(fdRelayListen, nullptr, nullptr), nullptr, 90, 90);
      TavTermErr err;
      TAV::CStringT<char> sErr;
      if (server.ConnectSockToIpAddr("127.0.0.1", static_cast<uint32_t>(nServerPort), "", 10,
                                     nullptr, err, sErr)) {
        CTime tNow;
        bRelayOk = QzRunSocketTunnel(client, server, nullptr, "B", tNow, nullptr, nullptr, nullptr,
                                     err, sErr);
      }
      sRelayErr = sErr.GetRawString();
    });
    const int fdClient = zemo::test::ConnectLoopback(nRelayPort);
    const int fdServer = accept(fdServerListen, nullptr, nullptr);
    const bool bOk = BothWays(fdClient, fdServer);
    close(fdClient);
    close(fdServer);
    relay.join();
    close(fdRelayListen);
    if (!bOk || !bRelayOk) {
      state.SkipWithError(("relay: " + sRelayErr).c_str());
      break;
    }
  }
  close(fdServerListen);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * 2 * kTotal));
}

void BM_Relay_std(benchmark::State& state) {
  if (!zemo::test::HaveProgram("/usr/bin/socat")) {
    state.SkipWithError("socat is not installed");
    return;
  }
  int nServerPort = 0;
  const int fdServerListen = zemo::test::ListenLoopback(4, nServerPort);
  for (auto _ : state) {
    state.PauseTiming();
    const int nRelayPort = zemo::test::FreeLoopbackPort();
    zemo::test::CPeerProcess socat;
    // One connection (no fork); "-d -d" says when it listens.
    const bool bStarted =
        socat.StartPiped({"socat", "-d", "-d", "-b", "262144",
                          "TCP-LISTEN:" + std::to_string(nRelayPort) + ",bind=127.0.0.1,reuseaddr",
                          "TCP:127.0.0.1:" + std::to_string(nServerPort)}) &&
        socat.WaitFor("listening on");
    state.ResumeTiming();
    if (!bStarted) {
      state.SkipWithError("socat did not start");
      break;
    }
    const int fdClient = zemo::test::ConnectLoopback(nRelayPort);
    const int fdServer = accept(fdServerListen, nullptr, nullptr);
    const bool bOk = BothWays(fdClient, fdServer);
    close(fdClient);
    close(fdServer);
    if (!bOk) {
      state.SkipWithError("socat did not carry every byte");
      break;
    }
  }
  close(fdServerListen);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * 2 * kTotal));
}

BENCHMARK(BM_Relay_tav)
    ->Name("relay 1GiB each way/tav")
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Relay_std)
    ->Name("relay 1GiB each way/std")
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace
