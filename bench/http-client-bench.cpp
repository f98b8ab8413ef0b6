// http-client-bench.cpp: the HTTP client against curl, both talking to one
// nginx on loopback: a 1 GiB download (a sparse file), read through the
// incremental body reader into a discarded buffer, and 20,000 sequential
// keep-alive GETs of a small file over one pooled connection (curl: one
// process fetching the URL 20,000 times on one connection). Times are real
// (wall-clock) times; the "std" side runs curl as a child process.
// Both skip when nginx or curl is missing.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench-peers.h"
#include "portable/http/tav-http-client.h"
#include "portable/http/tav-http-pool.h"
#include "portable/http/tav-http-recv-body.h"
#include "testsupport/peer-process.h"

namespace {

using CStr = TAV::CStringT<char>;
using zemo::test::CNginxConfig;
using zemo::test::CNginxPeer;
using zemo::test::RunToEnd;

constexpr int64_t kBigSize = 1073741824;
constexpr int kGets = 20000;
constexpr uint32_t kDiscardSize = 1 << 20;

// One nginx for the whole run, with a sparse 1 GiB file and a small one.
class CNginx {
 public:
  static CNginx& Get() {
    static CNginx s_nginx;
    return s_nginx;
  }
  ~CNginx() { m_pNginx.reset(); }  // before the folder goes
  // Empty when it runs; else why not.
  const std::string& Problem() const { return m_sProblem; }
  std::string Url(const char* pszPath) const { return m_pNginx->Url(pszPath); }

 private:
  CNginx() {
    if (!zemo::bench::HaveNginxAndCurl(false)) {
      m_sProblem = "nginx or curl is not installed";
      return;
    }
    if (!m_dir.Make("zemo-http-bench")) {
      m_sProblem = "no temporary folder";
      return;
    }
    const std::string& sDir = m_dir.Path();
    mkdir((sDir + "/www").c_str(), 0755);
    const bool bSparse = zemo::bench::MakeSparseFile(sDir + "/www/big.bin", kBigSize);
    std::ofstream(sDir + "/www/small.txt") << "a small body of some forty bytes.......\n";
    // The first read of the sparse file fills the page cache with zeros,
    // which costs nginx more than the transfer: done here, so that neither
    // side's first download pays it.
    if (bSparse) zemo::bench::FillPageCache(sDir + "/www/big.bin");
    m_pNginx = std::make_unique<CNginxPeer>(sDir);
    CNginxConfig config;
    config.sHttp = "keepalive_requests 1000000; sendfile on;";
    config.sServer = "root " + sDir + "/www;";
    if (!bSparse || !m_pNginx->Start(config)) m_sProblem = "cannot start nginx";
  }

  zemo::bench::CTempDir m_dir;
  std::string m_sProblem;
  std::unique_ptr<CNginxPeer> m_pNginx;
};

TavHttpConnectoid Target(const std::string& sUrl) {
  TavHttpConnectoid target;
  target.m_sUrlA = sUrl.c_str();
  target.m_bUseProxy = false;
  target.SetTimeoutRetries(60, 1);
  return target;
}

// The download through the client: the header is read by the loop, the
// body through the incremental reader into a buffer that is thrown away.
bool DownloadBig(const std::string& sUrl, unsigned char* pBuf, CStr& sErr) {
  TavHttpConnectoid target = Target(sUrl);
  TavHttpConnection conn;
  TavHttpTxn txn;
  txn.m_sMethodA = "GET";
  txn.m_nRespBodyMode = TavBody_CallSeq;
  TavTermErr err;
  if (!DoTavHttpNoClose(target, conn, txn, nullptr, err, sErr)) return false;
  while (!txn.m_bRespBodyComplete) {
    uint32_t nPlaced = 0;
    if (!txn.RecvBodyBuf(conn, pBuf, kDiscardSize, nPlaced, err, sErr)) return false;
  }
  if (txn.m_nRespBodyRecv != kBigSize) {
    sErr = "short body";
    return false;
  }
  return true;
}

void BM_Download1GiB_tav(benchmark::State& state) {
  CNginx& nginx = CNginx::Get();
  if (!nginx.Problem().empty()) return state.SkipWithError(nginx.Problem().c_str());
  // Page-aligned, as I/O buffers usually are. A plain heap block of this
  // size starts 16 bytes into a page, so every copy from nginx's
  // page-aligned file pages would write 16 bytes ahead of its source modulo
  // 4 KiB: the store-to-load aliasing case that makes the kernel's copy
  // several times slower, whoever reads.
  std::unique_ptr<unsigned char, decltype(&std::free)> pBuf(
      static_cast<unsigned char*>(std::aligned_alloc(4096, kDiscardSize)), &std::free);
  if (!pBuf) return state.SkipWithError("out of memory");
  for (auto _ : state) {
    CStr sErr;
    if (!DownloadBig(nginx.Url("/big.bin"), pBuf.get(), sErr)) return state.SkipWithError(sErr);
  }
  state.SetBytesProcessed(state.iterations() * kBigSize);
}
void BM_Download1GiB_std(benchmark::State& state) {
  CNginx& nginx = CNginx::Get();
  if (!nginx.Problem().empty()) return state.SkipWithError(nginx.Problem().c_str());
  for (auto _ : state) {
    if (!RunToEnd({"/usr/bin/curl", "-s", "-o", "/dev/null", nginx.Url("/big.bin")}))
      return state.SkipWithError("curl failed");
  }
  state.SetBytesProcessed(state.iterations() * kBigSize);
}
BENCHMARK(BM_Download1GiB_tav)->Name("http download 1 GiB/tav")->UseRealTime()->Iterations(3);
BENCHMARK(BM_Download1GiB_std)->Name("http download 1 GiB/std")->UseRealTime()->Iterations(3);

void BM_KeepAliveGets_tav(benchmark::State& state) {
  CNginx& nginx = CNginx::Get();
  if (!nginx.Problem().empty()) return state.SkipWithError(nginx.Problem().c_str());
  const std::string sUrl = nginx.Url("/small.txt");
  for (auto _ : state) {
    TavHttpConnectionPool pool;
    for (int i = 0; i < kGets; ++i) {
      TavHttpConnectoid target = Target(sUrl);
      TAV::CTavAutoPtr<TavHttpConnection> pConn;
      TavHttpTxn txn;
      txn.m_sMethodA = "GET";
      bool bFromPool = false;
      TavTermErr err;
      CStr sErr;
      if (!TavHttpOpenConnFromPool(target, pConn, pool, bFromPool, txn, nullptr, err, sErr) ||
          !TavHttpSendReceiveTxn(txn, *pConn, err, sErr))
        return state.SkipWithError(sErr);
      if (i > 0 && !bFromPool) return state.SkipWithError("the pooled connection was not reused");
      pool.PutConnection(target, pConn);
    }
  }
  state.SetItemsProcessed(state.iterations() * kGets);
}
void BM_KeepAliveGets_std(benchmark::State& state) {
  CNginx& nginx = CNginx::Get();
  if (!nginx.Problem().empty()) return state.SkipWithError(nginx.Problem().c_str());
  char szConfig[] = "/tmp/zemo-curl-config-XXXXXX";
  const int fd = mkstemp(szConfig);
  if (fd < 0) return state.SkipWithError("no config file");
  close(fd);
  {
    std::ofstream config(szConfig);
    for (int i = 0; i < kGets; ++i)
      config << "url = \"" << nginx.Url("/small.txt") << "\"\noutput = \"/dev/null\"\n";
  }
  for (auto _ : state) {
    if (!RunToEnd({"/usr/bin/curl", "-s", "-K", szConfig})) {
      unlink(szConfig);
      return state.SkipWithError("curl failed");
    }
  }
  unlink(szConfig);
  state.SetItemsProcessed(state.iterations() * kGets);
}
BENCHMARK(BM_KeepAliveGets_tav)->Name("http 20k keep-alive GETs/tav")->UseRealTime()->Iterations(3);
BENCHMARK(BM_KeepAliveGets_std)->Name("http 20k keep-alive GETs/std")->UseRealTime()->Iterations(3);

}  // namespace
