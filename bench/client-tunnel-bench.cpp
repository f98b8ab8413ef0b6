// client-tunnel-bench.cpp: "client tunnel curl 1 GiB": curl downloads a
// sparse 1 GiB file from nginx through a client tunnel (`QzTunnelConnect`
// in this process, TLS to zemo-server on loopback, which connects on to
// nginx), against the same download through an `ssh -L` forward to the
// benchmark's own sshd (default cipher, key login). Both servers are the
// ones the mount benchmarks start (`CMountServers`); nginx serves plain
// HTTP behind each tunnel. Real time, one curl process per iteration; the
// counter "direct_MB_per_s" is the same download straight from nginx, the
// ceiling of both.
#include <benchmark/benchmark.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <future>
#include <memory>
#include <string>
#include <thread>

#include "bench/bench-peers.h"
#include "bench/mount-peers.h"
#include "filesys/qz-account-info.h"
#include "qztp/qz-client-tunnels.h"
#include "testsupport/peer-process.h"
#include "testsupport/tls-trust.h"

namespace {

using CStr = TAV::CStringT<char>;
using zemo::test::CNginxConfig;
using zemo::test::CNginxPeer;
using zemo::test::CPeerProcess;
using zemo::test::HaveProgram;
using zemo::test::RunToEnd;

// Measures how much throughput two kinds of port forwarding keep, by moving the same file through
// each with an outside curl process. The first benchmark to run builds one shared set of peers,
// which starts nginx, opens both forwards and times one direct download. Every timed pass then
// fetches the file through one forward and checks the byte count. A setup step that fails leaves a
// message in the shared object, and callers must read that message before they ask for a URL,
// because the objects behind the URLs may not exist.
constexpr int64_t kBigSize = int64_t{1} << 30;

// Downloads `sUrl` with curl into /dev/null; the byte count curl reports,
// or -1 when curl fails.
int64_t CurlDownload(const std::string& sUrl, const std::string& sCountFile) {
  // The -f option makes an HTTP error status a failing exit, so an error page is not counted as a
  // download. The -w text goes to curl's standard output, which is collected in the count file
  // because the body itself goes to /dev/null.
  if (!RunToEnd({"/usr/bin/curl", "-s", "-f", "--max-time", "300", "-o", "/dev/null", "-w",
                 "%{size_download}", sUrl},
                sCountFile))
    return -1;
  std::ifstream f(sCountFile);
  // An empty or unreadable count file leaves -1 here, and text that is not a number gives 0.
  // Neither can equal the expected size, so the callers need just one comparison.
  int64_t n = -1;
  f >> n;
  return n;
}

// The servers, nginx and both tunnels, one set for the whole run.
class CClientTunnelPeers {
 public:
  static CClientTunnelPeers& Get() {
    // Built on the first call, so a run that filters these cases out starts no servers. The
    // constructor runs once, and a failed setup is reported to both cases without another try.
    static CClientTunnelPeers s_peers;
    return s_peers;
  }
  ~CClientTunnelPeers() {
    m_ssh.Stop();
    // The constructor can return before a tunnel exists, hence the test. Both forwards go down
    // before nginx, their target.
    if (m_pTunnel) CloseClientSideTunnel(m_pTunnel->m_sUrl, 0);
    m_pTunnel.reset();
    m_pNginx.reset();
  }
  const std::string& Problem() const { return m_sProblem; }
  // The port is atomic because the tunnel is opened on another thread while OpenTunnel polls it.
  std::string TunnelUrl() const { return Url(m_pTunnel->m_nLocalPort.load()); }
  std::string SshUrl() const { return Url(m_nSshLocalPort); }
  std::string DirectUrl() const { return Url(m_pNginx->Port()); }
  std::string CountFile() const { return m_servers.Dir() + "/curl-count"; }
  double DirectMBps() const { return m_dDirectMBps; }

 private:
  CClientTunnelPeers() {
    if (!HaveProgram("/usr/sbin/sshd") || !HaveProgram("/usr/bin/ssh") ||
        !zemo::bench::HaveNginxAndCurl(false)) {
      m_sProblem = "needs sshd and ssh (openssh-server), nginx and curl";
      return;
    }
    if (geteuid() != 0) {
      m_sProblem = "the benchmark's sshd logs root in: run as root";
      return;
    }
    g_QzAcct_conn.CompId = "bench-laptop";
    if (!m_servers.Start("zemo-client-tunnel-bench", int64_t{1} << 20, 0, m_sProblem)) return;
    std::string sWhy;
    // Must come before OpenTunnel, whose TLS connection checks the certificate of this server.
    if (!zemo::test::TrustCertificateFile(m_servers.Cert().c_str(), sWhy)) {
      m_sProblem = "cannot trust the server's certificate: " + sWhy;
      return;
    }
    // The order matters: both forwards need the port nginx got. Each step sets the problem text
    // itself, and the first failure skips the rest.
    if (!StartNginx() || !OpenTunnel() || !OpenSsh()) return;
    const auto t0 = std::chrono::steady_clock::now();
    if (CurlDownload(DirectUrl(), CountFile()) != kBigSize) {
      m_sProblem = "curl from nginx failed";
      return;
    }
    const std::chrono::duration<double> d = std::chrono::steady_clock::now() - t0;
    // Megabytes here are 10^6 bytes, so the file counts as about 1073.7 MB, and a download of 0.5
    // s gives about 2147 MB/s. The time includes starting curl, as it does in the timed passes.
    m_dDirectMBps = static_cast<double>(kBigSize) / 1e6 / d.count();
  }

  static std::string Url(int nPort) {
    return "http://127.0.0.1:" + std::to_string(nPort) + "/big.bin";
  }

  bool StartNginx() {
    const std::string sDir = m_servers.Dir() + "/nginx";
    // The results of both mkdir calls are not checked; a folder that is really absent shows up as
    // a failure to make the file below.
    mkdir(sDir.c_str(), 0700);
    mkdir((sDir + "/www").c_str(), 0755);
    if (!zemo::bench::MakeSparseFile(sDir + "/www/big.bin", kBigSize)) {
      m_sProblem = "cannot make the 1 GiB file";
      return false;
    }
    zemo::bench::FillPageCache(sDir + "/www/big.bin");
    m_pNginx = std::make_unique<CNginxPeer>(sDir);
    CNginxConfig config;
    config.sHttp = "sendfile on;";
    config.sServer = "root " + sDir + "/www;";
    if (!m_pNginx->Start(config)) {
      m_sProblem = "cannot start nginx";
      return false;
    }
    return true;
  }

  // Opens the client tunnel to nginx through zemo-server; its opening
  // ends with the first connection, which a short download makes.
  bool OpenTunnel() {
    QztpConnInfo ci;
    ci.m_sUrlA = CStr(("qztps://127.0.0.1:" + std::to_string(m_servers.ZemoPort()) + "/").c_str());
    ci.m_sUserIdA = "alice";
    ci.SetPwd("alice-pw");
    ci.m_bSSL = true;
    ci.m_bUseProxy = false;
    m_product.m_sProductWordA = "zemo";
    const CStr sTarget(("127.0.0.1:" + std::to_string(m_pNginx->Port())).c_str());
    // This and the other locals the task captures by reference are declared before the future. The
    // future from std::async waits for its task when destroyed, so they outlive the task on every
    // return path.
    TavClientTunnelPtr pOpened;
    // The connect call needs its own thread, since it returns only after a first connection that
    // this thread has to make. An empty string stands for success.
    auto opening = std::async(std::launch::async, [&] {
      TavTermErr err;
      CStr sErr;
      const bool bOk =
          QzTunnelConnect(m_product, ci, sTarget, 0, "", "", "", nullptr, pOpened, err, sErr);
      return bOk ? std::string() : std::string(sErr.GetRawString());
    });
    const auto tEnd = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // The tunnel is looked up by the URL and number given to the connect call. It can be found
    // before its local port is set, so the loop goes on until the port is nonzero, the 30 seconds
    // are over or the task has ended early with an error.
    while (!(m_pTunnel = GetClientSideTunnel(ci.m_sUrlA, 0)) ||
           m_pTunnel->m_nLocalPort.load() == 0) {
      if (std::chrono::steady_clock::now() > tEnd ||
          opening.wait_for(std::chrono::milliseconds(0)) == std::future_status::ready)
        break;
      std::this_thread::yield();
    }
    // Asks for the first 100 bytes only, enough to make the connection. Curl's result is ignored
    // because the task's own result decides below.
    if (m_pTunnel && m_pTunnel->m_nLocalPort.load() != 0)
      RunToEnd({"/usr/bin/curl", "-s", "-f", "--max-time", "30", "-o", "/dev/null", "-r", "0-99",
                TunnelUrl()});
    if (opening.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
      m_sProblem = "the client tunnel did not open within a minute";
      return false;
    }
    const std::string sErr = opening.get();
    if (!sErr.empty() || !m_pTunnel) {
      m_sProblem = "cannot open the client tunnel: " + sErr;
      return false;
    }
    return true;
  }

  bool OpenSsh() {
    m_nSshLocalPort = zemo::test::FreeLoopbackPort();
    const std::string sForward =
        std::to_string(m_nSshLocalPort) + ":127.0.0.1:" + std::to_string(m_pNginx->Port());
    // BatchMode turns a would-be password prompt into a failure instead of a hang, and
    // ExitOnForwardFailure ends ssh when it cannot listen on the local port. The null known-hosts
    // file keeps the benchmark's host key out of the user's own list.
    if (!m_ssh.Start(
            {"/usr/bin/ssh", "-N", "-L", sForward, "-p", std::to_string(m_servers.SshPort()), "-i",
             m_servers.ClientKey(), "-o", "StrictHostKeyChecking=no", "-o",
             "UserKnownHostsFile=/dev/null", "-o", "BatchMode=yes", "-o",
             "ExitOnForwardFailure=yes", "-o", "LogLevel=ERROR", "root@127.0.0.1"},
            m_nSshLocalPort)) {
      m_sProblem = "cannot start the ssh -L forward";
      return false;
    }
    return true;
  }

  // Declared first and so destroyed last, after everything that connects to these servers or keeps
  // files in their folder.
  zemo::bench::CMountServers m_servers;
  std::unique_ptr<CNginxPeer> m_pNginx;
  QztpProduct m_product;
  TavClientTunnelPtr m_pTunnel;
  CPeerProcess m_ssh;
  int m_nSshLocalPort = 0;
  double m_dDirectMBps = 0;
  std::string m_sProblem;
};

void Download(benchmark::State& state, bool bOurs) {
  // Called ahead of the timed loop, so the cost of the setup stays out of the results.
  CClientTunnelPeers& peers = CClientTunnelPeers::Get();
  if (!peers.Problem().empty()) return state.SkipWithError(peers.Problem().c_str());
  const std::string sUrl = bOurs ? peers.TunnelUrl() : peers.SshUrl();
  for (auto _ : state) {
    // Requires the exact size, which catches both a failed curl (-1) and a download that ended
    // early.
    if (CurlDownload(sUrl, peers.CountFile()) != kBigSize)
      return state.SkipWithError("curl through the tunnel failed or fell short");
  }
  state.SetBytesProcessed(state.iterations() * kBigSize);
  state.counters["direct_MB_per_s"] = peers.DirectMBps();
}

void BM_ClientTunnel_Tav(benchmark::State& state) { Download(state, true); }
void BM_ClientTunnel_Std(benchmark::State& state) { Download(state, false); }

}  // namespace

// Wall time is needed because the work is done largely in curl and the server processes, whose CPU
// time this process would not show.
BENCHMARK(BM_ClientTunnel_Tav)
    ->Name("client tunnel curl 1 GiB/tav")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseRealTime();
BENCHMARK(BM_ClientTunnel_Std)
    ->Name("client tunnel curl 1 GiB/std")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseRealTime();
