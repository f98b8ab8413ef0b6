// fileserver-bench.cpp: the file server's read verb against nginx.
//
// "fileserver read 256 KiB blocks": the file-server session alone, behind a
// plain HTTP server of this benchmark, reading a 64 MiB file in blocks of
// 262,144 bytes (the protocol's largest block): the file opened for
// download under descriptor 0, one "ReadBufPosn" per block ("dix",
// "position", "length" headers). nginx's side: the same blocks as Range
// requests of the file. In both cases one curl process sends the 256
// requests one after the other over one keep-alive connection (`--next`)
// and writes the bodies to /dev/null.
//
// The whole file server (router, transaction entry with its Digest login,
// sequence check, stored replies and reply checksum, home view), over TLS,
// in a helper child process (bench-isolated.h) so that what this process
// measures is the client's alone, with a server user "bench" whose home
// holds the files:
//  - "fileserver qztp read 1 GiB TLS": 4,096 "ReadBufPosn" of 262,144
//    bytes of a 1 GiB file through our `QztpTransport`, pipelined to the
//    conveyor depth, against curl downloading the same file from nginx
//    over TLS; the counter "server_cpu_s_per_GiB" is the CPU time (user
//    and system, all its threads) the server's process spent per GiB;
//  - "fileserver qztp 4 KiB reads c16 TLS": 16 transports on 16 threads,
//    each reading the 4 KiB at position 0 of its open file one
//    transaction after the other for 3 seconds, against wrk with 16
//    connections fetching the 4 KiB file from nginx over TLS; the time is
//    the manual time per transaction (1 / rate), the counter "txn_per_s"
//    or "req_per_s" the rate. nginx runs a worker per processor (our
//    server runs a thread per connection).
// Times are real times, so the runner's std/tav ratio is our speed over
// nginx's. Cases skip when nginx, curl, wrk or openssl is missing.
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench-isolated.h"
#include "bench/bench-peers.h"
#include "fileserver/qz-file-server-session.h"
#include "fileserver/qz-main-server.h"
#include "fileserver/qz-serv-account.h"
#include "fileserver/qz-server-settings-and-users.h"
#include "backends/local/local-fs-registry.h"
#include "backends/local/unix-file-sys.h"
#include "filesys/qz-account-info.h"
#include "portable/http/tav-http-connect-server.h"
#include "portable/net/tav-socket-base.h"
#include "portable/net/tav-tls-server-params.h"
#include "qztp/qztp-transport.h"
#include "testsupport/mediator-standin.h"
#include "testsupport/peer-process.h"

namespace {

using CStr = TAV::CStringT<char>;
using zemo::bench::CServerTree;
using zemo::bench::CTempDir;
using zemo::bench::DropLog;
using zemo::test::CNginxConfig;
using zemo::test::CNginxPeer;
using zemo::test::CPeerProcess;
using zemo::test::CStandinCerts;
using zemo::test::RunToEnd;

constexpr int64_t kFileSize = 64 << 20;
constexpr int64_t kBlock = 262144;

class CFile {
 public:
  static CFile& Get() {
    static CFile s_file;
    return s_file;
  }
  const std::string& Problem() const { return m_sProblem; }
  const std::string& Dir() const { return m_dir.Path(); }

 private:
  CFile() {
    if (!zemo::bench::HaveNginxAndCurl(false)) {
      m_sProblem = "nginx or curl is not installed";
      return;
    }
    if (!m_dir.Make("zemo-fileserver-bench")) {
      m_sProblem = "no temporary folder";
      return;
    }
    mkdir((Dir() + "/www").c_str(), 0755);
    std::string sData(kFileSize, '\0');
    for (int64_t i = 0; i < kFileSize; i++)
      sData[i] = static_cast<char>((i * 131 + i / 4093) & 255);
    std::ofstream(Dir() + "/www/data.bin", std::ios::binary) << sData;
  }
  CTempDir m_dir;
  std::string m_sProblem;
};

class CSessionConn : public TavHttpConnectServer {
 public:
  CSessionConn(const CStr& sName, QzFileServerSession* pSession, std::mutex* pMutex)
      : TavHttpConnectServer(sName), m_pSession(pSession), m_pMutex(pMutex) {}
  bool ProcessRequest(TavHttpServerTxn& txn, vSocket& sock, QzServAuthSession&, TavTermErr& err,
                      CStr& sErr) override {
    QzGetNormalizeUrlVerb(txn);
    if (!txn.ReadBodyToMemory(sock, err, sErr)) return false;
    TavTermErr e;
    CStr s;
    {
      std::lock_guard<std::mutex> lock(*m_pMutex);
      m_pSession->ServeQZTPrequest(txn, nullptr, nullptr, e, s);
    }
    return txn.SendStoredResponse(sock, err, sErr);
  }

 private:
  QzFileServerSession* m_pSession;
  std::mutex* m_pMutex;
};

class CSessionAccept : public TavHttpAcceptServer {
 public:
  CSessionAccept(QzFileServerSession* pSession, std::mutex* pMutex)
      : TavHttpAcceptServer("FsBench"), m_pSession(pSession), m_pMutex(pMutex) {
    m_bLocalOnly = true;
    m_bSysAssignedPort = true;
  }
  bool AcceptFork(vSocket& accepted, TavTermErr& err, CStr& sErr) override {
    return AcceptFork_AddServer(new CSessionConn(GetName(), m_pSession, m_pMutex), accepted, err,
                                sErr);
  }

 private:
  QzFileServerSession* m_pSession;
  std::mutex* m_pMutex;
};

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
    m_sProblem = CFile::Get().Problem();
    if (!m_sProblem.empty()) return;
    g_bIsServer = true;
    auto* pFS = new UnixFileSys;
    QzFolderCoords coords;
    coords.conn.m_sUrlA = ("file://" + CFile::Get().Dir() + "/www").c_str();
    TavTermErr err;
    CStr sErr;
    CFileInfo info;
    m_session.m_pFS = pFS;
    m_account.UserID = "bench";
    m_session.m_pAccount = &m_account;
    if (!pFS->ConnectFS(coords, nullptr, err, sErr) ||
        !pFS->OpenDownload("/data.bin", info, err, sErr)) {
      m_sProblem = std::string("cannot open the file: ") + sErr.GetRawString();
      return;
    }
    m_tree.Start(new CSessionAccept(&m_session, &m_mutex), "FsBench", m_sProblem);
  }

  QzFileServerSession m_session;
  QzServAccount m_account;
  std::mutex m_mutex;
  std::string m_sProblem;
  // Last, so that the tree stops before the session it serves goes.
  CServerTree m_tree;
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
  CNginx() : m_nginx(CFile::Get().Dir()) {
    m_sProblem = CFile::Get().Problem();
    if (!m_sProblem.empty()) return;
    CNginxConfig config;
    config.sHttp = "keepalive_requests 1000000; sendfile on;";
    config.sServer = "root " + CFile::Get().Dir() + "/www;";
    if (!m_nginx.Start(config)) m_sProblem = "cannot start nginx";
  }
  std::string m_sProblem;
  CNginxPeer m_nginx;
};

// One curl run that fetches every block over one connection; `fnBlock`
// adds the options of the block at `nOffset`.
template <typename TBlock>
std::vector<std::string> CurlArgs(TBlock fnBlock) {
  std::vector<std::string> args = {"/usr/bin/curl"};
  for (int64_t nOff = 0; nOff < kFileSize; nOff += kBlock) {
    if (nOff != 0) args.push_back("--next");
    args.insert(args.end(), {"-sf", "-o", "/dev/null"});
    fnBlock(nOff, args);
  }
  return args;
}

void Run(benchmark::State& state, const std::string& sProblem,
         const std::vector<std::string>& args) {
  if (!sProblem.empty()) return state.SkipWithError(sProblem.c_str());
  for (auto _ : state) {
    if (!RunToEnd(args)) return state.SkipWithError("curl failed");
  }
  state.SetBytesProcessed(state.iterations() * kFileSize);
}

void BM_ReadBufPosn_tav(benchmark::State& state) {
  COurServer& server = COurServer::Get();
  const std::string sUrl = "http://127.0.0.1:" + std::to_string(server.Port()) + "/ReadBufPosn";
  Run(state, server.Problem(), CurlArgs([&](int64_t nOff, std::vector<std::string>& args) {
        args.insert(args.end(), {"-X", "POST", "-H", "uri: /data.bin", "-H", "dix: 0", "-H",
                                 "position: " + std::to_string(nOff), "-H",
                                 "length: " + std::to_string(kBlock), sUrl});
      }));
}

void BM_ReadBufPosn_std(benchmark::State& state) {
  CNginx& nginx = CNginx::Get();
  const std::string sUrl = "http://127.0.0.1:" + std::to_string(nginx.Port()) + "/data.bin";
  Run(state, nginx.Problem(), CurlArgs([&](int64_t nOff, std::vector<std::string>& args) {
        args.insert(args.end(),
                    {"-r", std::to_string(nOff) + "-" + std::to_string(nOff + kBlock - 1), sUrl});
      }));
}

const bool g_bRegistered = [] {
  benchmark::RegisterBenchmark("fileserver read 256 KiB blocks/tav", &BM_ReadBufPosn_tav)
      ->UseRealTime()
      ->Iterations(5)
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("fileserver read 256 KiB blocks/std", &BM_ReadBufPosn_std)
      ->UseRealTime()
      ->Iterations(5)
      ->Unit(benchmark::kMillisecond);
  return true;
}();

// ---------------------------------------------------------------------------
// The whole file server in a helper process

constexpr const char* kServerFlag = "--zemo-file-server";
using zemo::bench::kBenchPwd;
using zemo::bench::kBenchUser;
constexpr int64_t kBigSize = int64_t{1} << 30;
constexpr int kSmallSize = 4096;
constexpr int kClients = 16;
constexpr int kSmallSeconds = 3;

CStr C(const std::string& s) { return CStr(s.c_str(), static_cast<int>(s.size())); }

const bool g_bServerRegistered =
    (zemo::bench::RegisterHelper(kServerFlag, &zemo::bench::FileServerHelperMain), true);

// The peers, one set for the whole run: certificates trusted by our TLS
// client, the files, our file server's process and nginx with TLS over the
// same home folder.
class CQztpPeers {
 public:
  static CQztpPeers& Get() {
    static CQztpPeers s_peers;
    return s_peers;
  }
  ~CQztpPeers() {
    m_server.Stop();
    m_pNginx.reset();  // before the folder goes
  }
  // Empty when everything runs; else why not.
  const std::string& Problem() const { return m_sProblem; }
  int ServerPort() const { return m_nServerPort; }
  std::string NginxUrl(const char* pszPath) const {
    return "https://127.0.0.1:" + std::to_string(m_pNginx->Port()) + pszPath;
  }
  const std::string& Cert() const { return m_certs.m_sCert; }

 private:
  CQztpPeers() {
    g_QzAcct_conn.CompId = "bench-laptop";
    if (!zemo::bench::HaveNginxAndCurl(true)) {
      m_sProblem = "nginx, curl or wrk is not installed";
      return;
    }
    if (!m_certs.Make() || !m_certs.TrustForClients()) {
      m_sProblem = "cannot make a certificate (openssl)";
      return;
    }
    if (MakeFiles() && StartServer()) StartNginx();
  }

  bool MakeFiles() {
    if (!m_dir.Make("zemo-fileserver-qztp-bench")) {
      m_sProblem = "no temporary folder";
      return false;
    }
    m_sDir = m_dir.Path();
    chmod(m_sDir.c_str(), 0755);
    mkdir((m_sDir + "/home").c_str(), 0755);
    const bool bSparse = zemo::bench::MakeSparseFile(m_sDir + "/home/big.bin", kBigSize);
    std::ofstream(m_sDir + "/home/small.bin", std::ios::binary) << std::string(kSmallSize, 's');
    if (!bSparse) {
      m_sProblem = "cannot make the 1 GiB file";
      return false;
    }
    // Fill the page cache before either side's first read.
    zemo::bench::FillPageCache(m_sDir + "/home/big.bin");
    return true;
  }

  bool StartServer() {
    return zemo::bench::StartFileServerHelper(m_server, kServerFlag, m_sDir, Cert(), m_certs.m_sKey,
                                              m_nServerPort, m_sProblem);
  }

  void StartNginx() {
    m_pNginx = std::make_unique<CNginxPeer>(m_sDir);
    CNginxConfig config;
    config.bMasterProcess = true;  // a worker per processor, as our server has a thread per client
    config.sHttp = "keepalive_requests 1000000; sendfile on;";
    config.sListenOptions = "ssl";
    config.sServer = "root " + m_sDir + "/home; ssl_certificate " + Cert() +
                     "; ssl_certificate_key " + m_certs.m_sKey + ";";
    if (!m_pNginx->Start(config)) m_sProblem = "cannot start nginx";
  }

  CStandinCerts m_certs;
  CPeerProcess m_server;
  int m_nServerPort = 0;
  CTempDir m_dir;
  std::string m_sDir, m_sProblem;  // m_sDir: m_dir's path
  std::unique_ptr<CNginxPeer> m_pNginx;
};

// One client session of the server user, connected, with the file `sPath`
// open for reading under descriptor `nDix`.
class CFsClient {
 public:
  bool Open(int nPort, const std::string& sPath, int nDix, CStr& sErr) {
    QztpConnInfo ci;
    ci.m_sUrlA = C("qztps://127.0.0.1:" + std::to_string(nPort) + "/");
    ci.m_sUserIdA = kBenchUser;
    ci.SetPwd(kBenchPwd);
    ci.m_bSSL = true;
    ci.m_bUseProxy = false;
    TavTermErr err;
    m_sPath = C(sPath);
    m_sDix = C(std::to_string(nDix));
    if (!m_t.PrepareTransport(ci, nullptr, err, sErr)) return false;
    TavHttpTxn connect, open;
    open.m_reqHeaders.SetOutHeader("dix", m_sDix);
    open.m_reqHeaders.SetOutHeader("rws-mode", "0");
    return m_t.QztpSendRecv(connect, "Connect", "/", err, sErr) &&
           m_t.QztpSendRecv(open, "OpenFile", m_sPath, err, sErr);
  }
  // One read of `nLength` bytes at `nPosition`, waiting for its answer.
  bool Read(int64_t nPosition, int nLength, CStr& sErr) {
    TavHttpTxn txn;
    TavTermErr err;
    SetReadHeaders(txn, nPosition, nLength);
    return m_t.QztpSendRecv(txn, "ReadBufPosn", m_sPath, err, sErr) &&
           CheckLength(txn, nLength, sErr);
  }
  // `nReads` reads of `nLength` bytes from the start on, up to the
  // conveyor depth in flight: every answer collected makes room for one
  // more request.
  bool Pipeline(int nReads, int nLength, CStr& sErr) {
    const int nDepth = std::max(1, static_cast<int>(g_nConveyorDepth.load()));
    TavTermErr err;
    int nSent = 0;
    for (int nDone = 0; nDone < nReads; nDone++) {
      for (; nSent < nReads && nSent - nDone < nDepth; nSent++) {
        TavHttpTxn txn;
        SetReadHeaders(txn, int64_t{nSent} * nLength, nLength);
        if (!m_t.QztpReqStoreSend(txn, "ReadBufPosn", m_sPath, err, sErr)) return false;
      }
      TavHttpTxn txn;
      if (!m_t.QztpRspRecvStore(txn, err, sErr) || !CheckLength(txn, nLength, sErr)) return false;
    }
    return true;
  }

 private:
  void SetReadHeaders(TavHttpTxn& txn, int64_t nPosition, int nLength) {
    txn.m_reqHeaders.SetOutHeader("dix", m_sDix);
    txn.m_reqHeaders.SetOutHeader("position", C(std::to_string(nPosition)));
    txn.m_reqHeaders.SetOutHeader("length", C(std::to_string(nLength)));
  }
  static bool CheckLength(const TavHttpTxn& txn, int nLength, CStr& sErr) {
    if (txn.m_nStatus == 200 && txn.m_sRecvBodyStrA.GetLength() == nLength) return true;
    sErr.Format("short read: status %d, %d bytes", txn.m_nStatus, txn.m_sRecvBodyStrA.GetLength());
    return false;
  }

  QztpTransport m_t;
  CStr m_sPath, m_sDix;
};

// The CPU seconds (user and system, of every thread, ended ones too) of
// this process's child whose command line holds `pszFlag`; -1 when there
// is none.
double ChildCpuSeconds(const char* pszFlag) {
  DIR* pDir = opendir("/proc");
  if (pDir == nullptr) return -1;
  double dSeconds = -1;
  while (dirent* pEntry = readdir(pDir)) {
    const std::string sPid = pEntry->d_name;
    if (sPid.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream statFile("/proc/" + sPid + "/stat");
    std::string sStat((std::istreambuf_iterator<char>(statFile)), std::istreambuf_iterator<char>());
    const size_t nParen = sStat.rfind(')');
    if (nParen == std::string::npos) continue;
    // After the name: state, ppid, then utime and stime as fields 12 and 13.
    std::istringstream fields(sStat.substr(nParen + 2));
    std::string sField;
    long long aValues[13] = {};
    for (int i = 0; i < 13 && fields >> sField; i++) aValues[i] = std::atoll(sField.c_str());
    if (aValues[1] != getpid()) continue;
    std::ifstream cmdFile("/proc/" + sPid + "/cmdline");
    std::string sCmd((std::istreambuf_iterator<char>(cmdFile)), std::istreambuf_iterator<char>());
    if (sCmd.find(pszFlag) == std::string::npos) continue;
    dSeconds = static_cast<double>(aValues[11] + aValues[12]) / sysconf(_SC_CLK_TCK);
    break;
  }
  closedir(pDir);
  return dSeconds;
}

void BM_Qztp1GiB_tav(benchmark::State& state) {
  CQztpPeers& peers = CQztpPeers::Get();
  if (!peers.Problem().empty()) return state.SkipWithError(peers.Problem().c_str());
  const double dCpuBefore = ChildCpuSeconds(kServerFlag);
  for (auto _ : state) {
    CFsClient client;
    CStr sErr;
    if (!client.Open(peers.ServerPort(), "/home/big.bin", 1, sErr) ||
        !client.Pipeline(static_cast<int>(kBigSize / kBlock), static_cast<int>(kBlock), sErr))
      return state.SkipWithError(sErr.GetRawString());
  }
  state.SetBytesProcessed(state.iterations() * kBigSize);
  state.counters["depth"] = static_cast<double>(g_nConveyorDepth.load());
  const double dCpuAfter = ChildCpuSeconds(kServerFlag);
  if (dCpuBefore >= 0 && dCpuAfter >= 0 && state.iterations() > 0)
    state.counters["server_cpu_s_per_GiB"] =
        (dCpuAfter - dCpuBefore) / static_cast<double>(state.iterations()) *
        static_cast<double>(int64_t{1} << 30) / static_cast<double>(kBigSize);
}

void BM_Qztp1GiB_std(benchmark::State& state) {
  CQztpPeers& peers = CQztpPeers::Get();
  if (!peers.Problem().empty()) return state.SkipWithError(peers.Problem().c_str());
  for (auto _ : state) {
    if (!RunToEnd({"/usr/bin/curl", "-s", "-f", "-o", "/dev/null", "--cacert", peers.Cert(),
                   peers.NginxUrl("/big.bin")}))
      return state.SkipWithError("curl failed");
  }
  state.SetBytesProcessed(state.iterations() * kBigSize);
}

// 16 clients, each on its own thread and transport, read 4 KiB one
// transaction after the other until the time is up; the rate is every
// client's reads over the time.
void BM_QztpSmall_tav(benchmark::State& state) {
  CQztpPeers& peers = CQztpPeers::Get();
  if (!peers.Problem().empty()) return state.SkipWithError(peers.Problem().c_str());
  double dRate = 0;
  for (auto _ : state) {
    std::vector<std::unique_ptr<CFsClient>> clients;
    CStr sErr;
    for (int i = 0; i < kClients; i++) {
      clients.push_back(std::make_unique<CFsClient>());
      if (!clients.back()->Open(peers.ServerPort(), "/home/small.bin", 1, sErr))
        return state.SkipWithError(sErr.GetRawString());
    }
    std::atomic<int64_t> nDone{0};
    std::atomic<bool> bFailed{false};
    const auto tStart = std::chrono::steady_clock::now();
    const auto tEnd = tStart + std::chrono::seconds(kSmallSeconds);
    std::vector<std::thread> threads;
    for (auto& pClient : clients) {
      threads.emplace_back([&, p = pClient.get()] {
        CStr sThreadErr;
        while (std::chrono::steady_clock::now() < tEnd) {
          if (!p->Read(0, kSmallSize, sThreadErr)) {
            bFailed = true;
            return;
          }
          nDone++;
        }
      });
    }
    for (std::thread& t : threads) t.join();
    const double dSec =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - tStart).count();
    if (bFailed) return state.SkipWithError("a read failed");
    dRate = static_cast<double>(nDone.load()) / dSec;
    state.SetIterationTime(1.0 / dRate);
  }
  state.counters["txn_per_s"] = dRate;
}

void BM_QztpSmall_std(benchmark::State& state) {
  CQztpPeers& peers = CQztpPeers::Get();
  if (!peers.Problem().empty()) return state.SkipWithError(peers.Problem().c_str());
  char szOut[] = "/tmp/zemo-wrk-out-XXXXXX";
  const int fd = mkstemp(szOut);
  if (fd < 0) return state.SkipWithError("no output file");
  close(fd);
  double dRate = 0;
  for (auto _ : state) {
    const std::string sSecs = "-d" + std::to_string(kSmallSeconds) + "s";
    const std::string sConns = "-c" + std::to_string(kClients);
    std::string sOut;
    if (RunToEnd({"/usr/bin/wrk", "-t4", sConns, sSecs, peers.NginxUrl("/small.bin")}, szOut)) {
      std::ifstream in(szOut);
      sOut.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    const size_t i = sOut.find("Requests/sec:");
    if (i != std::string::npos) dRate = std::strtod(sOut.c_str() + i + 13, nullptr);
    if (dRate <= 0 || sOut.find("Non-2xx") != std::string::npos) {
      unlink(szOut);
      return state.SkipWithError("wrk failed");
    }
    state.SetIterationTime(1.0 / dRate);
  }
  unlink(szOut);
  state.counters["req_per_s"] = dRate;
}

const bool g_bQztpRegistered = [] {
  benchmark::RegisterBenchmark("fileserver qztp read 1 GiB TLS/tav", &BM_Qztp1GiB_tav)
      ->UseRealTime()
      ->Iterations(3)
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("fileserver qztp read 1 GiB TLS/std", &BM_Qztp1GiB_std)
      ->UseRealTime()
      ->Iterations(3)
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("fileserver qztp 4 KiB reads c16 TLS/tav", &BM_QztpSmall_tav)
      ->UseManualTime()
      ->Iterations(1)
      ->Unit(benchmark::kMicrosecond);
  benchmark::RegisterBenchmark("fileserver qztp 4 KiB reads c16 TLS/std", &BM_QztpSmall_std)
      ->UseManualTime()
      ->Iterations(1)
      ->Unit(benchmark::kMicrosecond);
  return true;
}();

}  // namespace
