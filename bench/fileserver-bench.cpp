// fileserver-bench.cpp: the file server's read verb against nginx, both on
// loopback in the same run, reading the same 64 MiB file in blocks of
// 262,144 bytes (the protocol's largest block).
//
// Our side: the file-server session over the local file system, the file
// opened for download under descriptor 0, one "ReadBufPosn" per block
// ("dix", "position", "length" headers), served by our HTTP server the way
// the transaction entry hands verbs to the session. nginx's side: the same
// blocks as Range requests of the file. In both cases one curl process
// sends the 256 requests one after the other over one keep-alive
// connection (`--next`) and writes the bodies to /dev/null; the time is
// real time, so the runner's std/tav ratio is our speed over nginx's.
// Both skip when nginx or curl is missing.
#include <benchmark/benchmark.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "fileserver/qz-file-server-session.h"
#include "fileserver/qz-serv-account.h"
#include "filesys/local/unix-file-sys.h"
#include "portable/http/tav-http-connect-server.h"
#include "testsupport/peer-process.h"

namespace {

using CStr = TAV::CStringT<char>;
using zemo::test::CNginxConfig;
using zemo::test::CNginxPeer;
using zemo::test::HaveProgram;
using zemo::test::RunToEnd;

constexpr int64_t kFileSize = 64 << 20;
constexpr int64_t kBlock = 262144;

class CFile {
 public:
  static CFile& Get() {
    static CFile s_file;
    return s_file;
  }
  ~CFile() {
    if (!m_sDir.empty()) RunToEnd({"/bin/rm", "-rf", m_sDir});
  }
  const std::string& Problem() const { return m_sProblem; }
  const std::string& Dir() const { return m_sDir; }

 private:
  CFile() {
    if (!CNginxPeer::Installed() || !HaveProgram("/usr/bin/curl")) {
      m_sProblem = "nginx or curl is not installed";
      return;
    }
    char szDir[] = "/tmp/zemo-fileserver-bench-XXXXXX";
    if (!mkdtemp(szDir)) {
      m_sProblem = "no temporary folder";
      return;
    }
    m_sDir = szDir;
    mkdir((m_sDir + "/www").c_str(), 0755);
    std::string sData(kFileSize, '\0');
    for (int64_t i = 0; i < kFileSize; i++)
      sData[i] = static_cast<char>((i * 131 + i / 4093) & 255);
    std::ofstream(m_sDir + "/www/data.bin", std::ios::binary) << sData;
  }
  std::string m_sDir, m_sProblem;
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

void DropLog(eLogLevel, int, const CStr&, void*) {}

class COurServer {
 public:
  static COurServer& Get() {
    static COurServer s_server;
    return s_server;
  }
  ~COurServer() {
    if (m_nPort != 0) m_root.StopWaitAll("benchmark end", 0);
  }
  const std::string& Problem() const { return m_sProblem; }
  int Port() const { return m_nPort; }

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
    m_root.m_progress.m_pfnLog = &DropLog;
    m_root.AddServer(new CSessionAccept(&m_session, &m_mutex));
    uint16_t nPort = 0;
    if (!m_root.BindAll(err, sErr) || !m_root.GetAssignedPort("FsBench", nPort, err, sErr) ||
        !m_root.StartAll(err, sErr)) {
      m_sProblem = std::string("cannot start our server: ") + sErr.GetRawString();
      return;
    }
    m_nPort = nPort;
  }

  TavServerTreeRoot m_root;
  QzFileServerSession m_session;
  QzServAccount m_account;
  std::mutex m_mutex;
  std::string m_sProblem;
  int m_nPort = 0;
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

}  // namespace
