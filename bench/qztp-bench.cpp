// qztp-bench.cpp: the QZTP client transport over TLS on loopback.
//
// The transport talks to the QZTP responder of the test support
// (testsupport/qztp-responder.h, our HTTP server with TLS), which runs in a
// child process of the benchmark program, so that the memory measured in
// this process is the client's alone. Three cases:
//  - 1,000 sequential small transactions ("Echo" of 64 bytes) on a new
//    transport, against one curl process sending the same 1,000 POSTs
//    (with the session and sequence-number headers) to the same responder
//    over one kept-alive connection;
//  - 1 GiB read as 262,144-byte "ReadBufPosn" transactions, pipelined to
//    the conveyor depth (`g_nConveyorDepth`), each body received into
//    the reader's buffer as the protocol file system's reads do, against curl downloading a
//    1 GiB file from nginx over TLS; the transport's side reports its peak
//    RSS growth during one read ("peak_rss_delta_MiB");
//  - 100 small transactions through the fault proxy with 10 ms added each
//    way (20 ms per round trip), pipelined to the conveyor depth ("tav")
//    against one at a time ("std"), on one connected transport.
// Times are real (wall-clock) times. Cases skip when nginx, curl or openssl
// is missing.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench-isolated.h"
#include "bench/bench-peers.h"
#include "filesys/qz-account-info.h"
#include "portable/net/tav-socket-base.h"
#include "qztp/qztp-transport.h"
#include "testsupport/fault-proxy.h"
#include "testsupport/peer-process.h"
#include "testsupport/qztp-responder.h"

namespace {

using CStr = TAV::CStringT<char>;
using zemo::test::CNginxConfig;
using zemo::test::CNginxPeer;
using zemo::test::CPeerProcess;
using zemo::test::CStandinCerts;
using zemo::test::RunToEnd;

constexpr const char* kResponderFlag = "--zemo-qztp-responder";
constexpr int kSmallTxns = 1000;
constexpr int kDelayedTxns = 100;
constexpr int kDelayEachWayMs = 10;
constexpr int64_t kBigSize = int64_t{1} << 30;
constexpr int kReadSize = 262144;  // the protocol's largest transaction
const std::string kSmallBody(64, 's');

// ---------------------------------------------------------------------------
// The responder's process

// argv: certificate, key. Prints "port=<n>" and serves until killed.
int ResponderMain(int argc, char** argv) {
  if (argc != 2) return 2;
  CStandinCerts certs;
  certs.m_sCert = argv[0];
  certs.m_sKey = argv[1];
  zemo::test::CQztpResponder responder;
  responder.m_bKeepLog = false;
  // Enough answers for every resend of a conveyor, not every answer ever.
  responder.m_nKeepAnswers = 64 + 4 * g_nConveyorDepth.load();
  if (!responder.Start(&certs)) return 1;
  std::printf("port=%d\n", responder.Port());
  std::fflush(stdout);
  for (;;) pause();  // SIGTERM from the benchmark ends the process
}

const bool g_bResponderRegistered =
    (zemo::bench::RegisterHelper(kResponderFlag, &ResponderMain), true);

// ---------------------------------------------------------------------------
// The peers, one set for the whole run: certificates trusted by our TLS
// client, the responder's process, and an nginx with TLS serving a sparse
// 1 GiB file.

class CQztpPeers {
 public:
  static CQztpPeers& Get() {
    static CQztpPeers s_peers;
    return s_peers;
  }
  ~CQztpPeers() {
    m_responder.Stop();
    m_pNginx.reset();  // before the folder goes
  }
  // Empty when everything runs; else why not.
  const std::string& Problem() const { return m_sProblem; }
  const std::string& NginxProblem() const { return m_sNginxProblem; }
  int ResponderPort() const { return m_nResponderPort; }
  const std::string& Cert() const { return m_certs.m_sCert; }
  std::string NginxUrl(const char* pszPath) const {
    return "https://127.0.0.1:" + std::to_string(m_pNginx->Port()) + pszPath;
  }

 private:
  CQztpPeers() {
    g_QzAcct_conn.CompId = "bench-laptop";
    if (!m_certs.Make() || !m_certs.TrustForClients()) {
      m_sProblem = "cannot make a certificate (openssl)";
      return;
    }
    if (!StartResponder()) return;
    StartNginx();
  }

  bool StartResponder() {
    if (!m_responder.StartPiped({"/proc/self/exe", kResponderFlag, Cert(), m_certs.m_sKey}) ||
        !m_responder.WaitFor("port=")) {
      m_sProblem = "cannot start the responder: " + m_responder.Output();
      return false;
    }
    const size_t i = m_responder.Output().find("port=");
    m_nResponderPort = std::atoi(m_responder.Output().c_str() + i + 5);
    return true;
  }

  void StartNginx() {
    if (!zemo::bench::HaveNginxAndCurl(false)) {
      m_sNginxProblem = "nginx or curl is not installed";
      return;
    }
    if (!m_dir.Make("zemo-qztp-bench")) {
      m_sNginxProblem = "no temporary folder";
      return;
    }
    const std::string& sDir = m_dir.Path();
    mkdir((sDir + "/www").c_str(), 0755);
    const bool bSparse = zemo::bench::MakeSparseFile(sDir + "/www/big.bin", kBigSize);
    // Fill the page cache before either side's first download.
    if (bSparse) zemo::bench::FillPageCache(sDir + "/www/big.bin");
    m_pNginx = std::make_unique<CNginxPeer>(sDir);
    CNginxConfig config;
    config.sHttp = "keepalive_requests 1000000; sendfile on;";
    config.sListenOptions = "ssl";
    config.sServer = "root " + sDir + "/www; ssl_certificate " + Cert() + "; ssl_certificate_key " +
                     m_certs.m_sKey + ";";
    if (!bSparse || !m_pNginx->Start(config)) m_sNginxProblem = "cannot start nginx";
  }

  CStandinCerts m_certs;
  CPeerProcess m_responder;
  int m_nResponderPort = 0;
  zemo::bench::CTempDir m_dir;
  std::string m_sProblem, m_sNginxProblem;
  std::unique_ptr<CNginxPeer> m_pNginx;
};

// ---------------------------------------------------------------------------
// The transport's side

bool Prepare(QztpTransport& t, int nPort, CStr& sErr) {
  QztpConnInfo ci;
  ci.m_sUrlA = CStr(("qztps://127.0.0.1:" + std::to_string(nPort) + "/").c_str());
  ci.m_sUserIdA = "bench";
  ci.SetPwd("bench-pw");
  ci.m_bSSL = true;
  ci.m_bUseProxy = false;
  TavTermErr err;
  return t.PrepareTransport(ci, nullptr, err, sErr);
}

bool Echo(QztpTransport& t, CStr& sErr) {
  TavHttpTxn txn;
  txn.m_sSendBodyStrA = CStr(kSmallBody.c_str());
  TavTermErr err;
  if (!t.QztpSendRecv(txn, "Echo", "", err, sErr)) return false;
  if (txn.m_sRecvBodyStrA.GetLength() == static_cast<int>(kSmallBody.size())) return true;
  sErr = "wrong echo";
  return false;
}

// Sends one request of the pipeline: "Echo" of the small body, or a read
// of `kReadSize` bytes at `nPosition`.
bool SendOne(QztpTransport& t, bool bRead, int64_t nPosition, CStr& sErr) {
  TavHttpTxn txn;
  if (bRead) {
    txn.m_reqHeaders.SetOutHeader("dix", "1");
    txn.m_reqHeaders.SetOutHeader("position", CStr(std::to_string(nPosition).c_str()));
    txn.m_reqHeaders.SetOutHeader("length", CStr(std::to_string(kReadSize).c_str()));
  } else {
    txn.m_sSendBodyStrA = CStr(kSmallBody.c_str());
  }
  TavTermErr err;
  return t.QztpReqStoreSend(txn, bRead ? "ReadBufPosn" : "Echo", "", err, sErr);
}

// Collects the oldest answer into `pBuf` (`nExpected` bytes of room) where
// given; its body must have `nExpected` bytes.
bool CollectOne(QztpTransport& t, int nExpected, uint8_t* pBuf, CStr& sErr) {
  TavHttpTxn txn;
  txn.m_pRecvBodyDest = pBuf;
  txn.m_nRecvBodyDestSize = pBuf != nullptr ? static_cast<uint32_t>(nExpected) : 0;
  TavTermErr err;
  if (!t.QztpRspRecvStore(txn, err, sErr)) return false;
  const int64_t nBody =
      txn.m_bRecvBodyInDest ? txn.m_nRespBodyLen : txn.m_sRecvBodyStrA.GetLength();
  if (nBody == nExpected) return true;
  sErr = "short answer";
  return false;
}

// `nTxns` transactions with up to the conveyor depth in flight: the depth
// is sent ahead, then every answer collected makes room for one request.
bool Pipeline(QztpTransport& t, int nTxns, bool bRead, CStr& sErr) {
  const int nDepth = std::max(1, static_cast<int>(g_nConveyorDepth.load()));
  const int nExpected = bRead ? kReadSize : static_cast<int>(kSmallBody.size());
  std::vector<uint8_t> buf(bRead ? kReadSize : 0);
  int nSent = 0;
  for (int nDone = 0; nDone < nTxns; nDone++) {
    while (nSent < nTxns && nSent - nDone < nDepth) {
      if (!SendOne(t, bRead, int64_t{nSent} * kReadSize, sErr)) return false;
      nSent++;
    }
    if (!CollectOne(t, nExpected, bRead ? buf.data() : nullptr, sErr)) return false;
  }
  return true;
}

// ---------------------------------------------------------------------------
// Memory: the peak resident size of this process, reset before a run.

long StatusKiB(const char* pszField) {
  return zemo::bench::ProcStatusKiB("/proc/self/status", pszField);
}

// Gives freed heap memory back, then sets the peak (VmHWM) to the current
// size; returns the current size. So the peak afterwards shows what a run
// needed, not what the heap kept from earlier ones.
long ResetPeakRss() {
  malloc_trim(0);
  std::ofstream("/proc/self/clear_refs") << "5";
  return StatusKiB("VmRSS");
}

// ---------------------------------------------------------------------------
// Case 1: 1,000 small transactions

void BM_SmallTxns_tav(benchmark::State& state) {
  CQztpPeers& peers = CQztpPeers::Get();
  if (!peers.Problem().empty()) return state.SkipWithError(peers.Problem().c_str());
  for (auto _ : state) {
    QztpTransport t;
    CStr sErr;
    if (!Prepare(t, peers.ResponderPort(), sErr)) return state.SkipWithError(sErr);
    for (int i = 0; i < kSmallTxns; i++)
      if (!Echo(t, sErr)) return state.SkipWithError(sErr);
  }
  state.SetItemsProcessed(state.iterations() * kSmallTxns);
}

// A curl configuration with `kSmallTxns` POSTs of the small body to the
// responder, one session per file.
bool WriteCurlConfig(const std::string& sPath, const std::string& sSession, int nPort,
                     const std::string& sCert) {
  std::ofstream config(sPath);
  const std::string sUrl = "https://127.0.0.1:" + std::to_string(nPort) + "/Echo";
  for (int i = 1; i <= kSmallTxns; i++) {
    config << "url = \"" << sUrl << "\"\ncacert = \"" << sCert << "\"\n"
           << "header = \"x-tav-session: " << sSession << "\"\n"
           << "header = \"x-tav-seqno: " << i << "\"\n"
           << "data-binary = \"" << kSmallBody << "\"\noutput = \"/dev/null\"\n";
    if (i < kSmallTxns) config << "next\n";
  }
  return static_cast<bool>(config);
}

void BM_SmallTxns_std(benchmark::State& state) {
  CQztpPeers& peers = CQztpPeers::Get();
  if (!peers.Problem().empty()) return state.SkipWithError(peers.Problem().c_str());
  if (!zemo::test::HaveProgram("/usr/bin/curl")) return state.SkipWithError("no curl");
  char szConfig[] = "/tmp/zemo-curl-qztp-XXXXXX";
  const int fd = mkstemp(szConfig);
  if (fd < 0) return state.SkipWithError("no config file");
  close(fd);
  int nRun = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const std::string sSession = "curl-" + std::to_string(getpid()) + "-" + std::to_string(++nRun);
    const bool bWritten = WriteCurlConfig(szConfig, sSession, peers.ResponderPort(), peers.Cert());
    state.ResumeTiming();
    if (!bWritten || !RunToEnd({"/usr/bin/curl", "-s", "-f", "-K", szConfig})) {
      unlink(szConfig);
      return state.SkipWithError("curl failed");
    }
  }
  unlink(szConfig);
  state.SetItemsProcessed(state.iterations() * kSmallTxns);
}
BENCHMARK(BM_SmallTxns_tav)->Name("qztp 1000 small txns TLS/tav")->UseRealTime()->Iterations(5);
BENCHMARK(BM_SmallTxns_std)->Name("qztp 1000 small txns TLS/std")->UseRealTime()->Iterations(5);

// ---------------------------------------------------------------------------
// Case 2: 1 GiB in 262,144-byte reads

void BM_Read1GiB_tav(benchmark::State& state) {
  CQztpPeers& peers = CQztpPeers::Get();
  if (!peers.Problem().empty()) return state.SkipWithError(peers.Problem().c_str());
  long nPeakDeltaKiB = 0;
  for (auto _ : state) {
    const long nBaseKiB = ResetPeakRss();
    QztpTransport t;
    CStr sErr;
    if (!Prepare(t, peers.ResponderPort(), sErr) ||
        !Pipeline(t, static_cast<int>(kBigSize / kReadSize), true, sErr))
      return state.SkipWithError(sErr);
    nPeakDeltaKiB = std::max(nPeakDeltaKiB, StatusKiB("VmHWM") - nBaseKiB);
  }
  state.SetBytesProcessed(state.iterations() * kBigSize);
  state.counters["peak_rss_delta_MiB"] = static_cast<double>(nPeakDeltaKiB) / 1024.0;
  state.counters["depth"] = static_cast<double>(g_nConveyorDepth.load());
}

void BM_Read1GiB_std(benchmark::State& state) {
  CQztpPeers& peers = CQztpPeers::Get();
  if (!peers.Problem().empty()) return state.SkipWithError(peers.Problem().c_str());
  if (!peers.NginxProblem().empty()) return state.SkipWithError(peers.NginxProblem().c_str());
  for (auto _ : state) {
    if (!RunToEnd({"/usr/bin/curl", "-s", "-f", "-o", "/dev/null", "--cacert", peers.Cert(),
                   peers.NginxUrl("/big.bin")}))
      return state.SkipWithError("curl failed");
  }
  state.SetBytesProcessed(state.iterations() * kBigSize);
}
BENCHMARK(BM_Read1GiB_tav)
    ->Name("qztp read 1 GiB in 256 KiB txns TLS/tav")
    ->UseRealTime()
    ->Iterations(3);
BENCHMARK(BM_Read1GiB_std)
    ->Name("qztp read 1 GiB in 256 KiB txns TLS/std")
    ->UseRealTime()
    ->Iterations(3);

// ---------------------------------------------------------------------------
// Case 3: 20 ms round trips, pipelined ("tav") against one at a time ("std")

void DelayedTxns(benchmark::State& state, bool bPipelined) {
  CQztpPeers& peers = CQztpPeers::Get();
  if (!peers.Problem().empty()) return state.SkipWithError(peers.Problem().c_str());
  zemo::test::CFaultProxy proxy;
  if (!proxy.Start(peers.ResponderPort())) return state.SkipWithError("proxy start failed");
  proxy.SetDelay(zemo::test::EFaultDir::kToServer, kDelayEachWayMs);
  proxy.SetDelay(zemo::test::EFaultDir::kToClient, kDelayEachWayMs);
  QztpTransport t;
  CStr sErr;
  // Connected (TLS handshake done) before the clock runs.
  if (!Prepare(t, proxy.Port(), sErr) || !Echo(t, sErr)) return state.SkipWithError(sErr);
  for (auto _ : state) {
    bool bOk = true;
    if (bPipelined) bOk = Pipeline(t, kDelayedTxns, false, sErr);
    for (int i = 0; !bPipelined && bOk && i < kDelayedTxns; i++) bOk = Echo(t, sErr);
    if (!bOk) return state.SkipWithError(sErr);
  }
  state.SetItemsProcessed(state.iterations() * kDelayedTxns);
  state.counters["depth"] = bPipelined ? static_cast<double>(g_nConveyorDepth.load()) : 1.0;
}
void BM_Delayed_tav(benchmark::State& state) { DelayedTxns(state, true); }
void BM_Delayed_std(benchmark::State& state) { DelayedTxns(state, false); }
BENCHMARK(BM_Delayed_tav)->Name("qztp 100 txns at 20 ms RTT/tav")->UseRealTime()->Iterations(3);
BENCHMARK(BM_Delayed_std)->Name("qztp 100 txns at 20 ms RTT/std")->UseRealTime()->Iterations(3);

}  // namespace
