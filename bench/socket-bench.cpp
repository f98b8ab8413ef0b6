// socket-bench.cpp: a bulk transfer of 1 GiB over a loopback TCP
// connection through vSocket (SendBuf and Flush on one end, RecvBuf on the
// other) against plain send and recv loops, in pieces of 64 KiB on both
// sides. The sender runs on a second thread; an iteration ends when the
// receiver has every byte.
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <thread>
#include <vector>

#include "portable/net/tav-socket.h"

namespace {

constexpr size_t kTotal = size_t{1} << 30;
constexpr size_t kPiece = size_t{64} << 10;

// A listening socket on a kernel-chosen loopback port.
struct CListener {
  int fd = -1;
  uint32_t nPort = 0;
  CListener() {
    fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr = {};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
    listen(fd, 4);
    socklen_t nLen = sizeof(addr);
    getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &nLen);
    nPort = ntohs(addr.sin_port);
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
    int hClient = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr = {};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(listener.nPort));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connect(hClient, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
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
