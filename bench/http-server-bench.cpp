// http-server-bench.cpp: the HTTP server against nginx, both on loopback in
// the same run and serving the same files: a small body under wrk load
// (4 threads, 3 seconds, 16, 256 and 1024 connections) and a 1 GiB sparse
// file fetched by curl into /dev/null.
//
// The wrk cases report requests per second in the counter "req_per_s" and
// socket errors plus non-2xx answers in "errors"; their manual iteration
// time is 1 / (requests per second), so the runner's std/tav time ratio is
// our rate over nginx's (above 1: ours serves more). The download cases use
// real time, so their ratio is our speed over nginx's.
//
// nginx runs with `worker_processes auto` (one worker per processor, so a
// master process), matching our one thread per connection over every
// processor; `access_log off`, sendfile on. Both skip when nginx, wrk or
// curl is missing.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "bench/bench-peers.h"
#include "portable/http/tav-http-connect-server.h"
#include "testsupport/peer-process.h"

namespace {

using CStr = TAV::CStringT<char>;
using zemo::bench::CServerTree;
using zemo::bench::CTempDir;
using zemo::test::CNginxConfig;
using zemo::test::CNginxPeer;
using zemo::test::RunToEnd;

constexpr int64_t kBigSize = 1073741824;
constexpr uint32_t kPiece = 1 << 20;
constexpr const char kSmallBody[] = "a small body of some forty bytes.......\n";

std::string ReadFile(const std::string& sPath) {
  std::ifstream in(sPath);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The files both servers serve, in a temporary folder.
class CFiles {
 public:
  static CFiles& Get() {
    static CFiles s_files;
    return s_files;
  }
  const std::string& Problem() const { return m_sProblem; }
  const std::string& Dir() const { return m_dir.Path(); }
  std::string Big() const { return Dir() + "/www/big.bin"; }

 private:
  CFiles() {
    if (!zemo::bench::HaveNginxAndCurl(true)) {
      m_sProblem = "nginx, wrk or curl is not installed";
      return;
    }
    // 1024 connections need as many descriptors on each side, and wrk
    // inherits the limit.
    rlimit lim{};
    getrlimit(RLIMIT_NOFILE, &lim);
    lim.rlim_cur = lim.rlim_max;
    setrlimit(RLIMIT_NOFILE, &lim);
    if (!m_dir.Make("zemo-http-server-bench")) {
      m_sProblem = "no temporary folder";
      return;
    }
    mkdir((Dir() + "/www").c_str(), 0755);
    const bool bSparse = zemo::bench::MakeSparseFile(Big(), kBigSize);
    std::ofstream(Dir() + "/www/small.txt") << kSmallBody;
    if (!bSparse) m_sProblem = "cannot make the sparse file";
    WarmUp();
  }

  // Reads the big file once, so that its (zero-filled) pages are in the
  // page cache before the first download: whichever server came first
  // would otherwise pay for filling it.
  void WarmUp() const {
    const int fd = open(Big().c_str(), O_RDONLY);
    if (fd < 0) return;
    std::vector<char> buf(kPiece);
    for (int64_t nOff = 0; nOff < kBigSize; nOff += kPiece)
      if (pread(fd, buf.data(), kPiece, nOff) <= 0) break;
    close(fd);
  }

  CTempDir m_dir;
  std::string m_sProblem;
};

class CNginx {
 public:
  static CNginx& Get() {
    static CNginx s_nginx;
    return s_nginx;
  }
  const std::string& Problem() const { return m_sProblem; }
  int Port() const { return m_nginx.Port(); }

 private:
  CNginx() : m_nginx(CFiles::Get().Dir()) {
    const CFiles& files = CFiles::Get();
    m_sProblem = files.Problem();
    if (!m_sProblem.empty()) return;
    CNginxConfig config;
    config.bMasterProcess = true;
    config.sEvents = "worker_connections 4096;";
    config.sHttp = "keepalive_requests 1000000; sendfile on;";
    config.sListenOptions = "backlog=4096";
    config.sServer = "root " + files.Dir() + "/www;";
    if (!m_nginx.Start(config)) m_sProblem = "cannot start nginx";
  }

  std::string m_sProblem;
  CNginxPeer m_nginx;
};

// Serves "/small.txt" from memory and "/big.bin" from the sparse file in
// 1 MiB pieces; anything else is 404.
class CBenchConn : public TavHttpConnectServer {
 public:
  explicit CBenchConn(const CStr& sName) : TavHttpConnectServer(sName) {}
  bool ProcessRequest(TavHttpServerTxn& txn, vSocket& sock, QzServAuthSession&, TavTermErr& err,
                      CStr& sErr) override {
    if (txn.m_sUriA == "/small.txt") {
      txn.m_sSendBodyStrA = kSmallBody;
      txn.m_outHeaders.SetOutHeader("Content-Type", "text/plain");
      return txn.SendResponseA(200, "OK", sock, err, sErr);
    }
    if (txn.m_sUriA == "/big.bin") return SendBig(txn, sock, err, sErr);
    return txn.SendResponseA(404, "Not Found", sock, err, sErr);
  }

 private:
  // The file is mapped and sent from the mapping (a file server's way
  // without sendfile): reading holes with pread would zero-fill a buffer
  // for every piece, a cost nginx's sendfile does not have.
  static bool SendBig(TavHttpServerTxn& txn, vSocket& sock, TavTermErr& err, CStr& sErr) {
    const int fd = open(CFiles::Get().Big().c_str(), O_RDONLY);
    void* pMap = fd < 0 ? MAP_FAILED : mmap(nullptr, kBigSize, PROT_READ, MAP_SHARED, fd, 0);
    if (fd >= 0) close(fd);
    if (pMap == MAP_FAILED) return txn.SendResponseA(404, "Not Found", sock, err, sErr);
    txn.m_eSendBodyMode = TavBody_CallSeq;
    txn.m_nSendContentLength = kBigSize;
    txn.m_outHeaders.SetOutHeader("Content-Type", "application/octet-stream");
    bool bOk = txn.SendResponseA(200, "OK", sock, err, sErr);
    const char* p = static_cast<const char*>(pMap);
    for (int64_t nOff = 0; bOk && nOff < kBigSize; nOff += kPiece)
      bOk = txn.SendBodyStrByStr(p + nOff, kPiece, sock, err, sErr);
    munmap(pMap, kBigSize);
    return bOk && txn.SendBodyClose(sock, err, sErr);
  }
};

class CBenchAccept : public TavHttpAcceptServer {
 public:
  CBenchAccept() : TavHttpAcceptServer("Bench") {
    m_bLocalOnly = true;
    m_bSysAssignedPort = true;
  }
  bool AcceptFork(vSocket& accepted, TavTermErr& err, CStr& sErr) override {
    return AcceptFork_AddServer(new CBenchConn(GetName()), accepted, err, sErr);
  }
};

// Our server under its own tree for the whole run.
class COurServer {
 public:
  static COurServer& Get() {
    static COurServer s_server;
    return s_server;
  }
  const std::string& Problem() const { return m_sProblem; }
  int Port() const { return m_tree.Port(); }

 private:
  COurServer() {
    m_sProblem = CFiles::Get().Problem();
    if (!m_sProblem.empty()) return;
    m_tree.Start(new CBenchAccept, "Bench", m_sProblem);
  }

  CServerTree m_tree;
  std::string m_sProblem;
};

std::string Url(int nPort, const char* pszPath) {
  return "http://127.0.0.1:" + std::to_string(nPort) + pszPath;
}

struct CWrkResult {
  double dRate = 0;
  long long nErrors = 0;
};

// "Requests/sec:" and the error lines of wrk's report.
bool ParseWrk(const std::string& sOut, CWrkResult& res) {
  const size_t i = sOut.find("Requests/sec:");
  if (i == std::string::npos) return false;
  res.dRate = std::strtod(sOut.c_str() + i + 13, nullptr);
  long long c = 0, r = 0, w = 0, t = 0;
  if (const size_t j = sOut.find("Socket errors:"); j != std::string::npos)
    std::sscanf(sOut.c_str() + j,
                "Socket errors: connect %lld, read %lld, write %lld, timeout %lld", &c, &r, &w, &t);
  long long nNon2xx = 0;
  if (const size_t k = sOut.find("Non-2xx or 3xx responses:"); k != std::string::npos)
    nNon2xx = std::strtoll(sOut.c_str() + k + 25, nullptr, 10);
  res.nErrors = c + r + w + t + nNon2xx;
  return res.dRate > 0;
}

void RunWrk(benchmark::State& state, const std::string& sProblem, int nPort, int nConns) {
  if (!sProblem.empty()) return state.SkipWithError(sProblem.c_str());
  const std::string sOutFile = CFiles::Get().Dir() + "/wrk.out";
  const std::string sConns = "-c" + std::to_string(nConns);
  CWrkResult res;
  for (auto _ : state) {
    if (!RunToEnd({"/usr/bin/wrk", "-t4", sConns, "-d3s", Url(nPort, "/small.txt")}, sOutFile) ||
        !ParseWrk(ReadFile(sOutFile), res))
      return state.SkipWithError("wrk failed");
    state.SetIterationTime(1.0 / res.dRate);
  }
  state.counters["req_per_s"] = res.dRate;
  state.counters["errors"] = static_cast<double>(res.nErrors);
}

void BM_Wrk_tav(benchmark::State& state, int nConns) {
  COurServer& server = COurServer::Get();
  RunWrk(state, server.Problem(), server.Port(), nConns);
}
void BM_Wrk_std(benchmark::State& state, int nConns) {
  CNginx& nginx = CNginx::Get();
  RunWrk(state, nginx.Problem(), nginx.Port(), nConns);
}

void RegisterWrk(int nConns) {
  const std::string sCase = "http server wrk c" + std::to_string(nConns);
  for (auto [pszSide, pfn] : {std::pair{"/tav", &BM_Wrk_tav}, std::pair{"/std", &BM_Wrk_std}}) {
    benchmark::RegisterBenchmark((sCase + pszSide).c_str(), pfn, nConns)
        ->UseManualTime()
        ->Iterations(1)
        ->Unit(benchmark::kMicrosecond);
  }
}

void Download(benchmark::State& state, const std::string& sProblem, int nPort) {
  if (!sProblem.empty()) return state.SkipWithError(sProblem.c_str());
  for (auto _ : state) {
    if (!RunToEnd({"/usr/bin/curl", "-sf", "-o", "/dev/null", Url(nPort, "/big.bin")}))
      return state.SkipWithError("curl failed");
  }
  state.SetBytesProcessed(state.iterations() * kBigSize);
}
void BM_Download_tav(benchmark::State& state) {
  COurServer& server = COurServer::Get();
  Download(state, server.Problem(), server.Port());
}
void BM_Download_std(benchmark::State& state) {
  CNginx& nginx = CNginx::Get();
  Download(state, nginx.Problem(), nginx.Port());
}

const bool g_bRegistered = [] {
  for (int nConns : {16, 256, 1024}) RegisterWrk(nConns);
  benchmark::RegisterBenchmark("http server download 1 GiB/tav", &BM_Download_tav)
      ->UseRealTime()
      ->Iterations(3)
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("http server download 1 GiB/std", &BM_Download_std)
      ->UseRealTime()
      ->Iterations(3)
      ->Unit(benchmark::kMillisecond);
  return true;
}();

}  // namespace
