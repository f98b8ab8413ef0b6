// cache-bench.cpp: the cache file system over the transfer protocol to the
// file server over TLS on loopback, against curl and nginx over TLS.
//
// Our side: a mounted computer as the mounter builds it (the shared cache
// state, a `QzspFileSys` for the front and connected clones for the
// read-ahead and write-behind workers, a `CCacheFileSys` front on a cache
// folder with the default quota), the whole file server in a helper
// process with a server user "bench".
//  - "cache read 1 GiB cold TLS": a new mount on an empty cache folder
//    reads a 1 GiB file front to back in 1 MiB reads (the read-ahead
//    fetches ahead, the blocks go to the disk cache), against curl
//    downloading the same file from nginx over TLS (aim: std/tav >= 0.9);
//  - "cache read 1 GiB warm TLS": a new mount on the cache folder a cold
//    read filled reads it again (aim: std/tav >= 3);
//  - "cache write 256 MiB TLS": a new file written in 256 KiB writes and
//    closed (the close returns once the server confirmed every block),
//    against curl -T uploading the same bytes to nginx (aim: std/tav >=
//    0.8);
//  - "cache read 4 MiB cold at 20 ms RTT": through the fault proxy with
//    10 ms added each way, a new mount on an empty cache folder reads an
//    4 MiB file front to back in 1 MiB reads, against one connected
//    `QzspFileSys` reading it one 32 KiB block at a time (aim: std/tav
//    >= 5). Both connect before the clock runs;
//  - "cache read 4 KiB random cold TLS": a new mount on an empty cache
//    folder makes 2000 reads of 4 KiB at random places of the 1 GiB file
//    (every one a miss: what a miss costs through the cache), against one
//    connected `QzspFileSys` reading the same places with the raw read
//    verb (no aim; std/tav near 1 means a miss costs little more than its
//    round trip). Both connect before the clock runs.
// Cases skip when nginx, curl or openssl is missing.
#include <benchmark/benchmark.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench/bench-isolated.h"
#include "bench/bench-peers.h"
#include "fileserver/qz-main-server.h"
#include "fileserver/qz-serv-account.h"
#include "fileserver/qz-server-settings-and-users.h"
#include "backends/cache/cache-file-sys.h"
#include "backends/local/local-fs-registry.h"
#include "filesys/qz-account-info.h"
#include "backends/qzsp/qzsp-file-sys.h"
#include "portable/files/tav-file-ops.h"
#include "portable/net/tav-tls-server-params.h"
#include "testsupport/fault-proxy.h"
#include "testsupport/mediator-standin.h"
#include "testsupport/peer-process.h"

namespace {

using CStr = TAV::CStringT<char>;
using zemo::bench::CTempDir;
using zemo::bench::DropLog;
using zemo::test::CNginxConfig;
using zemo::test::CNginxPeer;
using zemo::test::CPeerProcess;
using zemo::test::CStandinCerts;
using zemo::test::RunToEnd;

constexpr const char* kServerFlag = "--zemo-cache-file-server";
constexpr const char* kUser = zemo::bench::kBenchUser;
constexpr const char* kPwd = zemo::bench::kBenchPwd;
constexpr int64_t kReadSize = int64_t{1} << 30;
constexpr int64_t kWriteSize = int64_t{256} << 20;
constexpr uint32_t kReadChunk = 1 << 20;
constexpr uint32_t kWriteChunk = 256 << 10;
constexpr int64_t kDelayedSize = int64_t{4} << 20;
constexpr uint32_t kDelayEachWayMs = 10;
constexpr uint32_t kOneBlock = 32768;
constexpr int kRandomReads = 2000;
constexpr uint32_t kRandomSize = 4096;

// The places of the random reads, the same for both sides.
std::vector<uint64_t> RandomPlaces() {
  std::mt19937_64 rng(42);
  std::uniform_int_distribution<uint64_t> pick(0, kReadSize / kRandomSize - 1);
  std::vector<uint64_t> places(kRandomReads);
  for (uint64_t& n : places) n = pick(rng) * kRandomSize;
  return places;
}

CStr C(const std::string& s) { return CStr(s.c_str(), static_cast<int>(s.size())); }

const bool g_bRegistered =
    (zemo::bench::RegisterHelper(kServerFlag, &zemo::bench::FileServerHelperMain), true);

// Certificates, files, our file server's process and nginx over the same
// home folder (PUT allowed for the upload), one set for the whole run.
class CCachePeers {
 public:
  static CCachePeers& Get() {
    static CCachePeers s_peers;
    return s_peers;
  }
  ~CCachePeers() {
    m_server.Stop();
    m_pNginx.reset();
  }
  const std::string& Problem() const { return m_sProblem; }
  int ServerPort() const { return m_nServerPort; }
  std::string NginxUrl(const char* pszPath) const {
    return "https://127.0.0.1:" + std::to_string(m_pNginx->Port()) + pszPath;
  }
  const std::string& Cert() const { return m_certs.m_sCert; }
  const std::string& Dir() const { return m_sDir; }

 private:
  CCachePeers() {
    g_QzAcct_conn.CompId = "bench-laptop";
    if (!zemo::bench::HaveNginxAndCurl(false)) {
      m_sProblem = "nginx or curl is not installed";
      return;
    }
    if (!m_certs.Make() || !m_certs.TrustForClients()) {
      m_sProblem = "cannot make a certificate (openssl)";
      return;
    }
    if (!m_dir.Make("zemo-cache-bench")) {
      m_sProblem = "no temporary folder";
      return;
    }
    m_sDir = m_dir.Path();
    chmod(m_sDir.c_str(), 0777);
    mkdir((m_sDir + "/home").c_str(), 0777);
    chmod((m_sDir + "/home").c_str(), 0777);
    if (!zemo::bench::MakeSparseFile(m_sDir + "/home/big.bin", kReadSize) ||
        !zemo::bench::MakeSparseFile(m_sDir + "/home/delayed.bin", kDelayedSize) ||
        !zemo::bench::MakeSparseFile(m_sDir + "/upload.bin", kWriteSize)) {
      m_sProblem = "cannot make the files";
      return;
    }
    zemo::bench::FillPageCache(m_sDir + "/home/big.bin");
    if (!zemo::bench::StartFileServerHelper(m_server, kServerFlag, m_sDir, Cert(), m_certs.m_sKey,
                                            m_nServerPort, m_sProblem))
      return;
    m_pNginx = std::make_unique<CNginxPeer>(m_sDir);
    CNginxConfig config;
    config.bMasterProcess = true;
    config.sHttp = "keepalive_requests 1000000; sendfile on; client_max_body_size 0;";
    config.sListenOptions = "ssl";
    config.sServer = "root " + m_sDir + "/home; ssl_certificate " + Cert() +
                     "; ssl_certificate_key " + m_certs.m_sKey + "; dav_methods PUT;";
    if (!m_pNginx->Start(config)) m_sProblem = "cannot start nginx";
  }

  CStandinCerts m_certs;
  CPeerProcess m_server;
  int m_nServerPort = 0;
  CTempDir m_dir;
  std::string m_sDir, m_sProblem;
  std::unique_ptr<CNginxPeer> m_pNginx;
};

// A mounted computer: the shared state, the front's remote file system
// and the front; the workers' connections are clones made here.
class CMount : public CCacheFileSysConnect {
 public:
  ~CMount() override { front.InitFS(false); }
  bool Connect(int nPort, const std::string& sCache, CStr& sErr) {
    coords.conn.m_sUrlA = C("qztps://127.0.0.1:" + std::to_string(nPort) + "/");
    coords.conn.m_sUserIdA = kUser;
    coords.conn.SetPwd(kPwd);
    TavTermErr err;
    if (!remote.ConnectFS(coords, nullptr, err, sErr)) return false;
    front.InitCacheFileSys(data, &remote, this, nullptr, C(sCache), ~0ULL, ~0ULL, nullptr);
    return front.ConnectFS(coords, nullptr, err, sErr);
  }
  QzFileSys* fileSystemClone(TavTermErr& err, CStr& sErr) override {
    auto fs = std::make_unique<QzspFileSys>();
    if (!fs->ConnectFS(coords, nullptr, err, sErr)) return nullptr;
    return fs.release();
  }
  bool ReadAll(const char* pszPath, int64_t nSize, CStr& sErr) {
    TavTermErr err;
    CFileInfo info;
    if (!front.OpenFile(1, pszPath, 8, info, err, sErr)) return false;
    std::vector<uint8_t> buf(kReadChunk);
    for (int64_t nPos = 0; nPos < nSize; nPos += kReadChunk) {
      uint32_t nRead = 0;
      if (!front.ReadBufPosn(1, static_cast<uint64_t>(nPos), buf.data(), kReadChunk, nRead, err,
                             sErr)) {
        return false;
      }
      if (nRead != kReadChunk) {
        sErr.Format("short read at %lld: %u", static_cast<long long>(nPos), nRead);
        return false;
      }
    }
    return front.CloseFile(1, err, sErr);
  }
  bool ReadPlaces(const char* pszPath, const std::vector<uint64_t>& places, CStr& sErr) {
    TavTermErr err;
    CFileInfo info;
    if (!front.OpenFile(1, pszPath, 8, info, err, sErr)) return false;
    std::vector<uint8_t> buf(kRandomSize);
    for (uint64_t nPos : places) {
      uint32_t nRead = 0;
      if (!front.ReadBufPosn(1, nPos, buf.data(), kRandomSize, nRead, err, sErr)) return false;
      if (nRead != kRandomSize) {
        sErr.Format("short read at %llu: %u", static_cast<unsigned long long>(nPos), nRead);
        return false;
      }
    }
    return front.CloseFile(1, err, sErr);
  }
  bool WriteAll(const std::string& sPath, int64_t nSize, CStr& sErr) {
    TavTermErr err;
    CFileInfo info;
    if (!front.OpenFile(2, C(sPath), 16 | 2, info, err, sErr)) return false;
    std::vector<uint8_t> buf(kWriteChunk, 'w');
    for (int64_t nPos = 0; nPos < nSize; nPos += kWriteChunk) {
      if (!front.WriteBufPosn(2, static_cast<uint64_t>(nPos), buf.data(), kWriteChunk, err, sErr)) {
        return false;
      }
    }
    return front.CloseFile(2, err, sErr);
  }

  QzFolderCoords coords;
  CCacheFileSysData data;
  QzspFileSys remote;
  CCacheFileSys front;
};

void RemoveFolder(const std::string& sPath) {
  TavTermErr err;
  CStr sErr;
  QzRecursiveDeleteFolderX(C(sPath), true, -1, nullptr, err, sErr);
  QzDeleteFileNoRc(C(sPath + ".quota"));
}

void BM_CacheCold_tav(benchmark::State& state) {
  CCachePeers& peers = CCachePeers::Get();
  if (!peers.Problem().empty()) return state.SkipWithError(peers.Problem().c_str());
  const std::string sCache = peers.Dir() + "/cache/cold";
  for (auto _ : state) {
    state.PauseTiming();
    RemoveFolder(sCache + ".zemo.cache");
    state.ResumeTiming();
    CStr sErr;
    auto m = std::make_unique<CMount>();
    if (!m->Connect(peers.ServerPort(), sCache, sErr) ||
        !m->ReadAll("/home/big.bin", kReadSize, sErr)) {
      return state.SkipWithError(sErr.GetRawString());
    }
    m.reset();
  }
  state.SetBytesProcessed(state.iterations() * kReadSize);
}

void BM_CacheWarm_tav(benchmark::State& state) {
  CCachePeers& peers = CCachePeers::Get();
  if (!peers.Problem().empty()) return state.SkipWithError(peers.Problem().c_str());
  const std::string sCache = peers.Dir() + "/cache/warm";
  {
    RemoveFolder(sCache + ".zemo.cache");
    CStr sErr;
    CMount m;
    if (!m.Connect(peers.ServerPort(), sCache, sErr) ||
        !m.ReadAll("/home/big.bin", kReadSize, sErr)) {
      return state.SkipWithError(sErr.GetRawString());
    }
  }
  for (auto _ : state) {
    CStr sErr;
    CMount m;
    if (!m.Connect(peers.ServerPort(), sCache, sErr) ||
        !m.ReadAll("/home/big.bin", kReadSize, sErr)) {
      return state.SkipWithError(sErr.GetRawString());
    }
  }
  state.SetBytesProcessed(state.iterations() * kReadSize);
}

void BM_CacheRead_std(benchmark::State& state) {
  CCachePeers& peers = CCachePeers::Get();
  if (!peers.Problem().empty()) return state.SkipWithError(peers.Problem().c_str());
  for (auto _ : state) {
    if (!RunToEnd({"/usr/bin/curl", "-s", "-f", "-o", "/dev/null", "--cacert", peers.Cert(),
                   peers.NginxUrl("/big.bin")}))
      return state.SkipWithError("curl failed");
  }
  state.SetBytesProcessed(state.iterations() * kReadSize);
}

void BM_CacheWrite_tav(benchmark::State& state) {
  CCachePeers& peers = CCachePeers::Get();
  if (!peers.Problem().empty()) return state.SkipWithError(peers.Problem().c_str());
  const std::string sCache = peers.Dir() + "/cache/write";
  int n = 0;
  for (auto _ : state) {
    state.PauseTiming();
    RemoveFolder(sCache + ".zemo.cache");
    state.ResumeTiming();
    CStr sErr;
    CMount m;
    if (!m.Connect(peers.ServerPort(), sCache, sErr) ||
        !m.WriteAll("/home/w" + std::to_string(n++) + ".bin", kWriteSize, sErr)) {
      return state.SkipWithError(sErr.GetRawString());
    }
  }
  state.SetBytesProcessed(state.iterations() * kWriteSize);
}

void BM_CacheWrite_std(benchmark::State& state) {
  CCachePeers& peers = CCachePeers::Get();
  if (!peers.Problem().empty()) return state.SkipWithError(peers.Problem().c_str());
  int n = 0;
  for (auto _ : state) {
    const std::string sUrl = peers.NginxUrl(("/put" + std::to_string(n++) + ".bin").c_str());
    if (!RunToEnd({"/usr/bin/curl", "-s", "-f", "-o", "/dev/null", "--cacert", peers.Cert(), "-T",
                   peers.Dir() + "/upload.bin", sUrl}))
      return state.SkipWithError("curl -T failed");
  }
  state.SetBytesProcessed(state.iterations() * kWriteSize);
}

// A path with 20 ms round trips to our file server; null (and the case
// skipped) when the proxy cannot start.
std::unique_ptr<zemo::test::CFaultProxy> DelayedPath(benchmark::State& state) {
  CCachePeers& peers = CCachePeers::Get();
  if (!peers.Problem().empty()) {
    state.SkipWithError(peers.Problem().c_str());
    return nullptr;
  }
  auto proxy = std::make_unique<zemo::test::CFaultProxy>();
  if (!proxy->Start(peers.ServerPort())) {
    state.SkipWithError("proxy start failed");
    return nullptr;
  }
  proxy->SetDelay(zemo::test::EFaultDir::kToServer, kDelayEachWayMs);
  proxy->SetDelay(zemo::test::EFaultDir::kToClient, kDelayEachWayMs);
  return proxy;
}

void BM_CacheDelayed_tav(benchmark::State& state) {
  auto proxy = DelayedPath(state);
  if (proxy == nullptr) return;
  const std::string sCache = CCachePeers::Get().Dir() + "/cache/delayed";
  for (auto _ : state) {
    state.PauseTiming();
    RemoveFolder(sCache + ".zemo.cache");
    CStr sErr;
    auto m = std::make_unique<CMount>();
    const bool bConnected = m->Connect(proxy->Port(), sCache, sErr);
    state.ResumeTiming();
    if (!bConnected || !m->ReadAll("/home/delayed.bin", kDelayedSize, sErr)) {
      return state.SkipWithError(sErr.GetRawString());
    }
    state.PauseTiming();
    m.reset();
    state.ResumeTiming();
  }
  state.SetBytesProcessed(state.iterations() * kDelayedSize);
}

void BM_CacheDelayed_std(benchmark::State& state) {
  auto proxy = DelayedPath(state);
  if (proxy == nullptr) return;
  QzFolderCoords coords;
  coords.conn.m_sUrlA = C("qztps://127.0.0.1:" + std::to_string(proxy->Port()) + "/");
  coords.conn.m_sUserIdA = kUser;
  coords.conn.SetPwd(kPwd);
  QzspFileSys fs;
  TavTermErr err;
  CStr sErr;
  if (!fs.ConnectFS(coords, nullptr, err, sErr)) return state.SkipWithError(sErr.GetRawString());
  std::vector<uint8_t> buf(kOneBlock);
  for (auto _ : state) {
    CFileInfo info;
    if (!fs.OpenFile(1, "/home/delayed.bin", 8, info, err, sErr))
      return state.SkipWithError(sErr.GetRawString());
    for (int64_t nPos = 0; nPos < kDelayedSize; nPos += kOneBlock) {
      uint32_t nRead = 0;
      if (!fs.ReadBufPosn(1, static_cast<uint64_t>(nPos), buf.data(), kOneBlock, nRead, err,
                          sErr) ||
          nRead != kOneBlock) {
        return state.SkipWithError(sErr.IsEmpty() ? "short read" : sErr.GetRawString());
      }
    }
    if (!fs.CloseFile(1, err, sErr)) return state.SkipWithError(sErr.GetRawString());
  }
  state.SetBytesProcessed(state.iterations() * kDelayedSize);
}

void BM_CacheRandom_tav(benchmark::State& state) {
  CCachePeers& peers = CCachePeers::Get();
  if (!peers.Problem().empty()) return state.SkipWithError(peers.Problem().c_str());
  const std::string sCache = peers.Dir() + "/cache/random";
  const std::vector<uint64_t> places = RandomPlaces();
  for (auto _ : state) {
    state.PauseTiming();
    RemoveFolder(sCache + ".zemo.cache");
    CStr sErr;
    auto m = std::make_unique<CMount>();
    const bool bConnected = m->Connect(peers.ServerPort(), sCache, sErr);
    state.ResumeTiming();
    if (!bConnected || !m->ReadPlaces("/home/big.bin", places, sErr)) {
      return state.SkipWithError(sErr.GetRawString());
    }
    state.PauseTiming();
    m.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kRandomReads);
}

void BM_CacheRandom_std(benchmark::State& state) {
  CCachePeers& peers = CCachePeers::Get();
  if (!peers.Problem().empty()) return state.SkipWithError(peers.Problem().c_str());
  QzFolderCoords coords;
  coords.conn.m_sUrlA = C("qztps://127.0.0.1:" + std::to_string(peers.ServerPort()) + "/");
  coords.conn.m_sUserIdA = kUser;
  coords.conn.SetPwd(kPwd);
  QzspFileSys fs;
  TavTermErr err;
  CStr sErr;
  if (!fs.ConnectFS(coords, nullptr, err, sErr)) return state.SkipWithError(sErr.GetRawString());
  const std::vector<uint64_t> places = RandomPlaces();
  std::vector<uint8_t> buf(kRandomSize);
  for (auto _ : state) {
    CFileInfo info;
    if (!fs.OpenFile(1, "/home/big.bin", 8, info, err, sErr))
      return state.SkipWithError(sErr.GetRawString());
    for (uint64_t nPos : places) {
      uint32_t nRead = 0;
      if (!fs.ReadBufPosn(1, nPos, buf.data(), kRandomSize, nRead, err, sErr) ||
          nRead != kRandomSize) {
        return state.SkipWithError(sErr.IsEmpty() ? "short read" : sErr.GetRawString());
      }
    }
    if (!fs.CloseFile(1, err, sErr)) return state.SkipWithError(sErr.GetRawString());
  }
  state.SetItemsProcessed(state.iterations() * kRandomReads);
}

const bool g_bCacheRegistered = [] {
  auto reg = [](const char* psz, void (*fn)(benchmark::State&)) {
    benchmark::RegisterBenchmark(psz, fn)->UseRealTime()->Iterations(2)->Unit(
        benchmark::kMillisecond);
  };
  reg("cache read 1 GiB cold TLS/tav", &BM_CacheCold_tav);
  reg("cache read 1 GiB cold TLS/std", &BM_CacheRead_std);
  reg("cache read 1 GiB warm TLS/tav", &BM_CacheWarm_tav);
  reg("cache read 1 GiB warm TLS/std", &BM_CacheRead_std);
  reg("cache write 256 MiB TLS/tav", &BM_CacheWrite_tav);
  reg("cache write 256 MiB TLS/std", &BM_CacheWrite_std);
  reg("cache read 4 MiB cold at 20 ms RTT/tav", &BM_CacheDelayed_tav);
  benchmark::RegisterBenchmark("cache read 4 MiB cold at 20 ms RTT/std", &BM_CacheDelayed_std)
      ->UseRealTime()
      ->Iterations(1)
      ->Unit(benchmark::kMillisecond);
  reg("cache read 4 KiB random cold TLS/tav", &BM_CacheRandom_tav);
  reg("cache read 4 KiB random cold TLS/std", &BM_CacheRandom_std);
  return true;
}();

}  // namespace
