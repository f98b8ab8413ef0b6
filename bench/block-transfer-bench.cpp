// block-transfer-bench.cpp: the file operation engine's block transfers and
// its fresh copy, through our transfer-protocol client to our whole file
// server over TLS (a helper process, bench-isolated.h), beside rsync over
// ssh to a loopback sshd.
//
// The file is 1 GiB of random bytes; its new version differs in 1% of its
// 32 KiB pieces (every hundredth one). Cases, each at 0 ms and at 20 ms
// added round trip (10 ms each way through a fault proxy in front of our
// server, and one in front of sshd):
//  - "block upload 1 GiB 1% changed": `QzFsFileOp::UploadFileBlock` of the
//    new version onto the server's old one, pipelined to the conveyor
//    depth, beside `rsync` sending it to the old one over ssh (its delta
//    transfer, the default towards a remote);
//  - "block download 1 GiB 1% changed": `DownloadFileBlock` of the server's
//    new version onto a local old one, beside `rsync` pulling it;
//  - "fresh copy 1 GiB": `CopyFileGeneric` of the new version to a path the
//    server does not have, beside `rsync --whole-file`.
// Before each run the old copies are restored (outside the timing). Times
// are real times; the runner prints std/tav, our speed over rsync's. The
// aim is 1.2 for each. Cases skip when rsync, ssh or sshd is missing, or
// when not run as root (the sshd logs root in with a key).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "backends/local/local-fs-registry.h"
#include "backends/local/unix-file-sys.h"
#include "backends/qzsp/qzsp-file-sys.h"
#include "bench/bench-isolated.h"
#include "bench/bench-peers.h"
#include "filesys/qz-account-info.h"
#include "filesys/qz-fs-file-op.h"
#include "testsupport/fault-proxy.h"
#include "testsupport/mediator-standin.h"
#include "testsupport/peer-process.h"

namespace {

using CStr = TAV::CStringT<char>;
using zemo::test::CFaultProxy;
using zemo::test::CPeerProcess;
using zemo::test::EFaultDir;
using zemo::test::RunToEnd;

constexpr const char* kServerFlag = "--block-transfer-bench-file-server";
constexpr int64_t kSize = int64_t{1} << 30;
constexpr int kPiece = 32768;

const bool g_bServerRegistered =
    (zemo::bench::RegisterHelper(kServerFlag, &zemo::bench::FileServerHelperMain), true);

CStr C(const std::string& s) { return CStr(s.c_str(), static_cast<int>(s.size())); }

// Writes the old version to `sOld` and the new one (every hundredth piece
// different) to `sNew`.
bool MakeVersions(const std::string& sOld, const std::string& sNew) {
  FILE* pOld = fopen(sOld.c_str(), "wb");
  FILE* pNew = fopen(sNew.c_str(), "wb");
  bool bOk = pOld != nullptr && pNew != nullptr;
  std::vector<uint32_t> piece(kPiece / 4);
  uint32_t x = 2463534242u;
  for (int64_t i = 0; bOk && i < kSize / kPiece; i++) {
    for (uint32_t& w : piece) {
      x ^= x << 13;
      x ^= x >> 17;
      x ^= x << 5;
      w = x;
    }
    bOk = fwrite(piece.data(), kPiece, 1, pOld) == 1;
    if (i % 100 == 50) piece[i % piece.size()] ^= 0xA5A5A5A5u;
    bOk = bOk && fwrite(piece.data(), kPiece, 1, pNew) == 1;
  }
  if (pOld != nullptr) bOk = fclose(pOld) == 0 && bOk;
  if (pNew != nullptr) bOk = fclose(pNew) == 0 && bOk;
  return bOk;
}

bool Copy(const std::string& sFrom, const std::string& sTo) {
  return RunToEnd({"/bin/cp", sFrom, sTo});
}

// Our file server, sshd, the two proxies and the files, for the whole run.
class CBlockPeers {
 public:
  static CBlockPeers& Get() {
    static CBlockPeers s_peers;
    return s_peers;
  }
  ~CBlockPeers() {
    m_zemoProxy.Stop();
    m_sshProxy.Stop();
    m_sshd.Stop();
    m_server.Stop();
  }
  const std::string& Problem() const { return m_sProblem; }
  std::string F(const std::string& s) const { return m_sDir + "/" + s; }
  // The ports to use at `nDelayMs` of added round trip.
  int ZemoPort(int nDelayMs) {
    SetDelay(nDelayMs);
    return nDelayMs == 0 ? m_nServerPort : m_zemoProxy.Port();
  }
  int SshPort(int nDelayMs) {
    SetDelay(nDelayMs);
    return nDelayMs == 0 ? m_nSshPort : m_sshProxy.Port();
  }
  std::string SshCommand(int nPort) const {
    return "/usr/bin/ssh -p " + std::to_string(nPort) + " -i " + F("client") +
           " -o StrictHostKeyChecking=no -o UserKnownHostsFile=/dev/null -o LogLevel=ERROR";
  }
  const std::string& Cert() const { return m_certs.m_sCert; }

 private:
  CBlockPeers() {
    g_QzAcct_conn.CompId = "bench-laptop";
    for (const char* psz : {"https_proxy", "http_proxy", "all_proxy", "HTTPS_PROXY", "HTTP_PROXY",
                            "ALL_PROXY"})
      unsetenv(psz);
    if (geteuid() != 0) {
      m_sProblem = "sshd's key login as root needs root";
      return;
    }
    if (!zemo::test::HaveProgram("/usr/bin/rsync") || !zemo::test::HaveProgram("/usr/sbin/sshd") ||
        !zemo::test::HaveProgram("/usr/bin/ssh-keygen")) {
      m_sProblem = "rsync or openssh is not installed";
      return;
    }
    if (!m_certs.Make() || !m_certs.TrustForClients()) {
      m_sProblem = "cannot make a certificate (openssl)";
      return;
    }
    if (MakeFiles() && StartServer() && StartSshd()) StartProxies();
  }

  bool MakeFiles() {
    if (!m_dir.Make("zemo-block-transfer-bench")) return Fail("no temporary folder");
    m_sDir = m_dir.Path();
    chmod(m_sDir.c_str(), 0755);
    for (const char* psz : {"home", "local", "ssh", "client-profile"}) mkdir(F(psz).c_str(), 0755);
    if (!MakeVersions(F("old.bin"), F("local/new.bin"))) return Fail("cannot write the files");
    TavTermErr err;
    CStr sErr;
    if (!QzLocalFileSysInit(C(F("client-profile")), nullptr, err, sErr)) return Fail(sErr.GetRawString());
    return Copy(F("local/new.bin"), F("home/new.bin")) && Copy(F("local/new.bin"), F("ssh/new.bin"))
               ? true
               : Fail("cannot copy the files");
  }

  bool StartServer() {
    // The helper serves <folder>/home: the server's folder is ours.
    return zemo::bench::StartFileServerHelper(m_server, kServerFlag, m_sDir, Cert(),
                                              m_certs.m_sKey, m_nServerPort, m_sProblem);
  }

  bool StartSshd() {
    if (!RunToEnd({"/usr/bin/ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-f", F("host")}) ||
        !RunToEnd({"/usr/bin/ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-f", F("client")}) ||
        !Copy(F("client.pub"), F("authorized_keys")))
      return Fail("cannot make the ssh keys");
    mkdir("/run/sshd", 0755);
    m_nSshPort = zemo::test::FreeLoopbackPort();
    FILE* p = fopen(F("sshd_config").c_str(), "w");
    if (p == nullptr) return Fail("cannot write sshd_config");
    fprintf(p,
            "Port %d\nListenAddress 127.0.0.1\nHostKey %s\nPidFile none\nAuthorizedKeysFile %s\n"
            "PermitRootLogin prohibit-password\nPasswordAuthentication no\n"
            "KbdInteractiveAuthentication no\nUsePAM no\nStrictModes no\n",
            m_nSshPort, F("host").c_str(), F("authorized_keys").c_str());
    fclose(p);
    if (!m_sshd.Start({"/usr/sbin/sshd", "-D", "-f", F("sshd_config")}, m_nSshPort))
      return Fail("cannot start sshd");
    return true;
  }

  void StartProxies() {
    for (CFaultProxy* p : {&m_zemoProxy, &m_sshProxy}) p->SetQueueLimit(int64_t{64} << 20);
    if (!m_zemoProxy.Start(m_nServerPort) || !m_sshProxy.Start(m_nSshPort))
      Fail("cannot start the proxies");
  }

  void SetDelay(int nDelayMs) {
    if (nDelayMs == m_nDelayMs) return;
    m_nDelayMs = nDelayMs;
    for (CFaultProxy* p : {&m_zemoProxy, &m_sshProxy}) {
      p->SetDelay(EFaultDir::kToServer, nDelayMs / 2);
      p->SetDelay(EFaultDir::kToClient, nDelayMs / 2);
    }
  }

  bool Fail(const std::string& s) {
    m_sProblem = s;
    return false;
  }

  zemo::test::CStandinCerts m_certs;
  zemo::bench::CTempDir m_dir;
  std::string m_sDir, m_sProblem;
  CPeerProcess m_server, m_sshd;
  int m_nServerPort = 0, m_nSshPort = 0, m_nDelayMs = -1;
  CFaultProxy m_zemoProxy, m_sshProxy;
};

// Our two file systems for one run: the local disk and a pipelining
// connection to the server as the bench user.
struct CEnds {
  UnixFileSys local;
  QzspFileSys remote;
  bool Connect(int nPort, std::string& sWhy) {
    TavTermErr err;
    CStr sErr;
    QzFolderCoords lc;
    lc.conn.m_sUrlA = "file://";
    QzFolderCoords rc;
    rc.conn.m_sUrlA = C("qztps://127.0.0.1:" + std::to_string(nPort) + "/");
    rc.conn.m_sUserIdA = zemo::bench::kBenchUser;
    rc.conn.SetPwd(zemo::bench::kBenchPwd);
    const bool bOk = local.ConnectFS(lc, nullptr, err, sErr) &&
                     remote.ConnectFS(rc, nullptr, err, sErr) &&
                     static_cast<QztpTransport&>(remote).StartMultiplexing(false, err, sErr);
    if (!bOk) sWhy = sErr.GetRawString();
    return bOk;
  }
};

enum class ECase { kUpload, kDownload, kFresh };

// Restores what the run starts from (not timed).
bool Prepare(CBlockPeers& p, ECase c, bool bRsync) {
  const std::string sSide = bRsync ? "ssh/" : "home/";
  switch (c) {
    case ECase::kUpload:
      return Copy(p.F("old.bin"), p.F(sSide + "up.bin"));
    case ECase::kDownload:
      return Copy(p.F("old.bin"), p.F(bRsync ? "local/rsync-down.bin" : "local/down.bin"));
    case ECase::kFresh:
      unlink(p.F(sSide + "fresh.bin").c_str());
      return true;
  }
  return false;
}

bool RunOurs(CBlockPeers& p, ECase c, int nDelayMs, std::string& sWhy) {
  CEnds ends;
  if (!ends.Connect(p.ZemoPort(nDelayMs), sWhy)) return false;
  QzFsFileOp op(nullptr);
  CFileInfo info;
  TavTermErr err;
  CStr sErr;
  bool bOk = false;
  const CStr sNew = C(p.F("local/new.bin"));
  switch (c) {
    case ECase::kUpload:
      bOk = op.UploadFileBlock(&ends.local, sNew, &ends.remote, "/home/up.bin", "/home/up.bin",
                               info, err, sErr);
      break;
    case ECase::kDownload: {
      const CStr sDown = C(p.F("local/down.bin"));
      bOk = op.DownloadFileBlock(&ends.remote, "/home/new.bin", &ends.local, sDown, sDown, kSize,
                                 info, err, sErr);
      break;
    }
    case ECase::kFresh:
      bOk = op.CopyFileGeneric(&ends.local, sNew, &ends.remote, "/home/fresh.bin",
                               "/home/fresh.bin", info, err, sErr);
      break;
  }
  if (!bOk) sWhy = sErr.GetRawString();
  return bOk;
}

bool RunRsync(CBlockPeers& p, ECase c, int nDelayMs) {
  const std::string sRemote = "root@127.0.0.1:" + p.F("ssh/");
  std::vector<std::string> args = {"/usr/bin/rsync", "-e", p.SshCommand(p.SshPort(nDelayMs))};
  switch (c) {
    case ECase::kUpload:
      args.insert(args.end(), {p.F("local/new.bin"), sRemote + "up.bin"});
      break;
    case ECase::kDownload:
      args.insert(args.end(), {sRemote + "new.bin", p.F("local/rsync-down.bin")});
      break;
    case ECase::kFresh:
      args.insert(args.end(), {"--whole-file", p.F("local/new.bin"), sRemote + "fresh.bin"});
      break;
  }
  return RunToEnd(args);
}

void BM_Block(benchmark::State& state, ECase c, int nDelayMs, bool bRsync) {
  CBlockPeers& p = CBlockPeers::Get();
  if (!p.Problem().empty()) return state.SkipWithError(p.Problem().c_str());
  for (auto _ : state) {
    state.PauseTiming();
    const bool bReady = Prepare(p, c, bRsync);
    state.ResumeTiming();
    if (!bReady) return state.SkipWithError("cannot restore the old copy");
    std::string sWhy;
    if (bRsync ? !RunRsync(p, c, nDelayMs) : !RunOurs(p, c, nDelayMs, sWhy))
      return state.SkipWithError(bRsync ? "rsync failed" : sWhy.c_str());
  }
  state.SetBytesProcessed(state.iterations() * kSize);
}

const bool g_bRegistered = [] {
  struct Case {
    const char* pszName;
    ECase c;
  } cases[] = {{"block upload 1 GiB 1% changed", ECase::kUpload},
               {"block download 1 GiB 1% changed", ECase::kDownload},
               {"fresh copy 1 GiB", ECase::kFresh}};
  for (int nDelay : {0, 20}) {
    for (const Case& k : cases) {
      for (bool bRsync : {false, true}) {
        const std::string sName = std::string(k.pszName) + " " + std::to_string(nDelay) + "ms/" +
                                  (bRsync ? "std" : "tav");
        benchmark::RegisterBenchmark(sName.c_str(), [=](benchmark::State& s) {
          BM_Block(s, k.c, nDelay, bRsync);
        })
            ->UseRealTime()
            ->Iterations(2)
            ->Unit(benchmark::kMillisecond);
      }
    }
  }
  return true;
}();

}  // namespace
