// socket-bench.cpp: a bulk transfer of 1 GiB over a loopback TCP
// connection through vSocket (SendBuf and Flush on one end, RecvBuf on the
// other) against plain send and recv loops, in pieces of 64 KiB on both
// sides. The sender runs on a second thread; an iteration ends when the
// receiver has every byte.
#include <benchmark/benchmark.h>

#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <thread>
#include <vector>

#include "portable/net/tav-socket.h"
#include "testsupport/peer-process.h"

namespace {

constexpr size_t kTotal = size_t{1} << 30;
constexpr size_t kPiece = size_t{64} << 10;

// A listening socket on a kernel-chosen loopback port.
struct CListener {
  int fd = -1;
  uint32_t nPort = 0;
  CListener() {
    int n = 0;
    fd = zemo::test::ListenLoopback(4, n);
    nPort = static_cast<uint32_t>(n);
  }
  ~CListener() { close(fd); }
};

void BM_Loopback_tav(benchmark::State& state) {
  CListener listener;
  std::vector<char> piece(kPiece, 'z');
  std::vector<char> in(kPiece);
  for (auto _ : state) {
    vSocket client;
    TavTermErr err;
    TAV::CStringT<char> sErr;
    if (!client.ConnectSock("127.0.0.1", "", listener.nPort, "", false, false, 0, 5, 0, 0, nullptr,
                            err, sErr)) {
      state.SkipWithError(sErr.GetRawString());
      return;
    }
    vSocket server;
    server.AttachToSocket(accept(listener.fd, nullptr, nullptr), nullptr, 90, 90);
    std::thread sender([&] {
      TavTermErr errSend;
      TAV::CStringT<char> sSendErr;
      for (size_t n = 0; n < kTotal; n += kPiece)
        if (!client.SendBuf(piece.data(), kPiece, errSend, sSendErr)) return;
      client.Flush(errSend, sSendErr);
    });
    for (size_t n = 0; n < kTotal; n += kPiece)
      if (!server.RecvBuf(in.data(), kPiece, err, sErr)) break;
    sender.join();
    benchmark::DoNotOptimize(in.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kTotal));
}

void BM_Loopback_std(benchmark::State& state) {
  CListener listener;
  std::vector<char> piece(kPiece, 'z');
  std::vector<char> in(kPiece);
  for (auto _ : state) {
    int hClient = zemo::test::ConnectLoopback(static_cast<int>(listener.nPort));
    int hServer = accept(listener.fd, nullptr, nullptr);
    std::thread sender([&] {
      for (size_t n = 0; n < kTotal; n += kPiece) {
        size_t nDone = 0;
        while (nDone < kPiece) {
          ssize_t r = send(hClient, piece.data() + nDone, kPiece - nDone, MSG_NOSIGNAL);
          if (r <= 0) return;
          nDone += static_cast<size_t>(r);
        }
      }
    });
    for (size_t n = 0; n < kTotal; n += kPiece) {
      size_t nDone = 0;
      while (nDone < kPiece) {
        ssize_t r = recv(hServer, in.data() + nDone, kPiece - nDone, 0);
        if (r <= 0) break;
        nDone += static_cast<size_t>(r);
      }
    }
    sender.join();
    benchmark::DoNotOptimize(in.data());
    close(hServer);
    close(hClient);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kTotal));
}

BENCHMARK(BM_Loopback_tav)->Name("loopback 1GiB/tav")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Loopback_std)->Name("loopback 1GiB/std")->Unit(benchmark::kMillisecond);

}  // namespace
