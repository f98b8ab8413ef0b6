// request-cost-bench.cpp: what one small request costs through the mount,
// the mounter ("/tav") beside sshfs ("/std"), with the server's and the
// mount's own share of it.
//
// Each case runs its operation many times, one at a time, on names the
// mount has never seen, so that every one is a request to the server:
// - "request cost 4 KiB read miss": a 4 KiB pread at a random aligned
//   place of a 1 GiB file no mount has read;
// - "request cost stat": stat of a name no mount has looked up;
// - "request cost list 200": the listing of a folder of 200 files;
// - "request cost create write close set-times": a new file made, 4 KiB
//   written, closed and its times set.
// "request floor 4 KiB read miss" sets the mount's 4 KiB read miss
// ("/tav", on a name of its own) beside the floor ("/std"): the same
// exchange's raw cost, one request of the size the mount sends for such a
// read and a reply of 32 KiB, over one TLS connection on loopback to an
// echo server made for it (a child process that answers each request with
// the reply), one exchange at a time. So std/tav is the share of the floor
// in a miss (the aim: at least 1/3).
// Times are for the whole run of a case (1,000 reads, 2,000 stats, 20
// listings, 500 creates); the counters are per operation: for our road the CPU time
// (user and system, all threads) of zemo-server ("server_cpu_us") and of the
// mount process ("mount_cpu_us"), the same from the threads' own
// nanosecond counts ("*_run_us", /proc/<pid>/task/*/schedstat: threads
// that ended during the case are missing), their context switches ("*_ctxsw"),
// their read and write system calls ("*_rw_syscalls", /proc/<pid>/io) and
// the bytes those calls moved between the process and the kernel
// ("*_io_KiB": rchar and wchar of /proc/<pid>/io, sockets, the FUSE device
// and the cache's files). With ZEMO_BENCH_PERF set (and perf(1) able to
// attach), `perf stat` on each process during the case adds every system
// call ("*_syscalls",
// raw_syscalls:sys_enter) and, when a uprobe on the C library's malloc
// was set up beforehand (`perf probe -x <libc.so.6> malloc`, the event
// probe_libc:malloc), the allocations ("*_mallocs"); such a run is slower
// (each traced call stops in the kernel), so its times are not those of
// a run without it. For the mount the
// figures include its workers' watch for their next request
// (`awaitArrival`), which spins for a few tens of microseconds.
#include <dirent.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <climits>
#include <cstdint>
#include <thread>
#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "bench/mount-peers.h"

namespace {

using zemo::bench::CMountServers;
using zemo::bench::CMountSet;

constexpr int64_t kSize = int64_t{1} << 30;
constexpr int kReads = 1000;
constexpr int kStats = 2000;
constexpr int kListFolders = 20;
constexpr int kListFiles = 200;
constexpr int kCreates = 500;
constexpr int kBlock = 4096;
constexpr int kFloorExchanges = kReads;  // the same count: the times pair
// The bytes of a 4 KiB read request as the mount sends it (its TLS
// plaintext: request line and headers; 687 bytes on the wire), measured
// on this road with strace.
constexpr int kFloorRequest = 665;
constexpr int kFloorReply = 32768;

// A process's counters: CPU seconds, context switches, read and write calls.
struct CProcCounters {
  double dCpu = 0;
  double dRunNs = 0;  // the live threads' processor time (schedstat)
  int64_t nCtxSw = 0;
  int64_t nRwCalls = 0;
  int64_t nIoBytes = 0;  // rchar + wchar
};

// The newest process running `pszExe` (this run's; one an earlier run left
// behind would be older).
pid_t FindProcess(const char* pszExe) {
  DIR* pDir = opendir("/proc");
  if (!pDir) return -1;
  pid_t pid = -1;
  long long nNewest = -1;
  while (dirent* p = readdir(pDir)) {
    if (p->d_name[0] < '0' || p->d_name[0] > '9') continue;
    char szExe[PATH_MAX];
    const std::string sDir = std::string("/proc/") + p->d_name;
    const ssize_t n = readlink((sDir + "/exe").c_str(), szExe, sizeof szExe - 1);
    if (n <= 0) continue;
    szExe[n] = '\0';
    if (std::string(szExe) != pszExe) continue;
    std::ifstream stat(sDir + "/stat");
    std::string sStat((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const size_t iEnd = sStat.rfind(')');
    if (iEnd == std::string::npos) continue;
    std::istringstream fields(sStat.substr(iEnd + 2));
    std::string sField;
    long long nStart = 0;
    for (int i = 0; i < 20 && fields >> sField; i++) nStart = std::atoll(sField.c_str());
    if (nStart > nNewest) {
      nNewest = nStart;
      pid = static_cast<pid_t>(std::atoi(p->d_name));
    }
  }
  closedir(pDir);
  return pid;
}

CProcCounters ReadCounters(pid_t pid) {
  CProcCounters c;
  if (pid <= 0) return c;
  const std::string sDir = "/proc/" + std::to_string(pid);
  std::ifstream stat(sDir + "/stat");
  std::string sStat((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  const size_t iEnd = sStat.rfind(')');
  if (iEnd != std::string::npos) {
    std::istringstream fields(sStat.substr(iEnd + 2));
    std::string s;
    long long aValues[13] = {};
    for (int i = 0; i < 13 && fields >> s; i++) aValues[i] = std::atoll(s.c_str());
    c.dCpu = static_cast<double>(aValues[11] + aValues[12]) / sysconf(_SC_CLK_TCK);
  }
  if (DIR* pTasks = opendir((sDir + "/task").c_str())) {
    while (dirent* p = readdir(pTasks)) {
      if (p->d_name[0] == '.') continue;
      std::ifstream status(sDir + "/task/" + p->d_name + "/status");
      std::string sLine;
      while (std::getline(status, sLine)) {
        if (sLine.find("ctxt_switches:") != std::string::npos)
          c.nCtxSw += std::atoll(sLine.c_str() + sLine.find(':') + 1);
      }
      // The thread's time on a processor in nanoseconds: finer than the
      // clock ticks of /proc/<pid>/stat.
      std::ifstream sched(sDir + "/task/" + p->d_name + "/schedstat");
      long long nRunNs = 0;
      if (sched >> nRunNs) c.dRunNs += static_cast<double>(nRunNs);
    }
    closedir(pTasks);
  }
  std::ifstream io(sDir + "/io");
  std::string sLine;
  while (std::getline(io, sLine)) {
    if (sLine.rfind("syscr:", 0) == 0 || sLine.rfind("syscw:", 0) == 0)
      c.nRwCalls += std::atoll(sLine.c_str() + 6);
    if (sLine.rfind("rchar:", 0) == 0 || sLine.rfind("wchar:", 0) == 0)
      c.nIoBytes += std::atoll(sLine.c_str() + 6);
  }
  return c;
}

extern "C" char** environ;

// `perf stat` attached to one process for the length of a case: all its
// system calls, and its mallocs when the uprobe event exists.
class CPerfStat {
 public:
  CPerfStat(pid_t pid, const std::string& sOut) : m_sOut(sOut) {
    if (pid <= 0 || getenv("ZEMO_BENCH_PERF") == nullptr || access("/usr/bin/perf", X_OK) != 0)
      return;
    std::string sEvents = "raw_syscalls:sys_enter";
    if (access("/sys/kernel/tracing/events/probe_libc/malloc", F_OK) == 0)
      sEvents += ",probe_libc:malloc";
    const std::string sPid = std::to_string(pid);
    const char* argv[] = {"/usr/bin/perf", "stat", "-x,", "-o", m_sOut.c_str(), "-e",
                          sEvents.c_str(), "-p", sPid.c_str(), nullptr};
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    if (posix_spawn(&m_pid, argv[0], &fa, nullptr, const_cast<char**>(argv), environ) != 0)
      m_pid = -1;
    posix_spawn_file_actions_destroy(&fa);
  }
  // True when perf runs; waits long enough for it to have attached.
  bool Started() {
    if (m_pid <= 0) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    return true;
  }
  // Ends the count; the counts by event name (-1 where none came).
  void Stop(int64_t& nSyscalls, int64_t& nMallocs) {
    nSyscalls = nMallocs = -1;
    if (m_pid <= 0) return;
    kill(m_pid, SIGINT);
    int nStatus = 0;
    waitpid(m_pid, &nStatus, 0);
    m_pid = -1;
    std::ifstream in(m_sOut);
    std::string sLine;
    while (std::getline(in, sLine)) {
      const size_t i1 = sLine.find(',');
      const size_t i2 = i1 == std::string::npos ? i1 : sLine.find(',', i1 + 1);
      const size_t i3 = i2 == std::string::npos ? i2 : sLine.find(',', i2 + 1);
      if (i3 == std::string::npos || sLine[0] < '0' || sLine[0] > '9') continue;
      const std::string sEvent = sLine.substr(i2 + 1, i3 - i2 - 1);
      const int64_t n = std::atoll(sLine.c_str());
      if (sEvent == "raw_syscalls:sys_enter") nSyscalls = n;
      if (sEvent == "probe_libc:malloc") nMallocs = n;
    }
    unlink(m_sOut.c_str());
  }
  ~CPerfStat() {
    int64_t a, b;
    Stop(a, b);
  }

 private:
  std::string m_sOut;
  pid_t m_pid = -1;
};

class CCostPeers {
 public:
  static CCostPeers& Get() {
    static CCostPeers s_peers;
    return s_peers;
  }
  const std::string& Problem() const { return m_sProblem; }
  const CMountSet& Mounts() const { return m_mounts; }
  std::string Share() const { return m_servers.Share(); }

 private:
  CCostPeers() {
    m_sProblem = zemo::bench::MountProblem();
    if (!m_sProblem.empty() || !m_servers.Start("zemo-cost-bench", kSize, 3, m_sProblem)) return;
    if (!MakeTree()) return;
    m_mounts.Mount(m_servers, "direct", m_servers.ZemoPort(), m_servers.SshPort(), m_sProblem);
  }

  // Per client ("tav", "std"): the names to stat and the folders to list,
  // made on the server's disk before the mounts.
  bool MakeTree() {
    for (const char* pszClient : {"tav", "std"}) {
      const std::string sStat = Share() + "/stat-" + pszClient;
      bool bOk = mkdir(sStat.c_str(), 0755) == 0;
      for (int i = 0; bOk && i < kStats; i++)
        bOk = Touch(sStat + "/f-" + std::to_string(i));
      for (int k = 0; bOk && k < kListFolders; k++) {
        const std::string sList = Share() + "/list-" + pszClient + "-" + std::to_string(k);
        bOk = mkdir(sList.c_str(), 0755) == 0;
        for (int i = 0; bOk && i < kListFiles; i++)
          bOk = Touch(sList + "/file-with-a-name-" + std::to_string(i) + ".txt");
      }
      bOk = bOk && mkdir((Share() + "/create-" + pszClient).c_str(), 0777) == 0;
      if (!bOk) {
        m_sProblem = "cannot make the tree to look up";
        return false;
      }
    }
    return true;
  }
  static bool Touch(const std::string& sPath) {
    const int fd = open(sPath.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    return fd >= 0 && close(fd) == 0;
  }

  CMountServers m_servers;  // declared first: it outlives the mounts
  CMountSet m_mounts;
  std::string m_sProblem;
};

// The mount's path of `sName` in the share for the client.
std::string PathOf(bool bTav, const std::string& sName) {
  const CMountSet& m = CCostPeers::Get().Mounts();
  return bTav ? m.ZemoFile(sName) : m.SshFile(sName);
}

bool ReadMissesOf(const std::string& sName, bool bTav) {
  const std::string sPath = PathOf(bTav, sName);
  const int fd = open(sPath.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  std::mt19937_64 rng(7);
  std::uniform_int_distribution<int64_t> pick(0, kSize / kBlock - 1);
  char buf[kBlock];
  bool bOk = true;
  for (int i = 0; i < kReads && bOk; i++) bOk = pread(fd, buf, kBlock, pick(rng) * kBlock) == kBlock;
  close(fd);
  return bOk;
}

bool ReadMisses(bool bTav) { return ReadMissesOf(bTav ? "data-1.bin" : "data-2.bin", bTav); }

bool Stats(bool bTav) {
  const std::string sDir = PathOf(bTav, bTav ? "stat-tav" : "stat-std");
  struct stat st;
  for (int i = 0; i < kStats; i++)
    if (stat((sDir + "/f-" + std::to_string(i)).c_str(), &st) != 0) return false;
  return true;
}

bool Lists(bool bTav) {
  for (int k = 0; k < kListFolders; k++) {
    const std::string sDir =
        PathOf(bTav, std::string(bTav ? "list-tav-" : "list-std-") + std::to_string(k));
    DIR* pDir = opendir(sDir.c_str());
    if (!pDir) return false;
    int n = 0;
    while (dirent* p = readdir(pDir)) n += p->d_name[0] != '.';
    closedir(pDir);
    if (n != kListFiles) return false;
  }
  return true;
}

bool Creates(bool bTav) {
  const std::string sDir = PathOf(bTav, bTav ? "create-tav" : "create-std");
  char buf[kBlock] = {1};
  const struct timespec times[2] = {{1600000000, 0}, {1600000000, 0}};
  for (int i = 0; i < kCreates; i++) {
    const std::string sPath = sDir + "/n-" + std::to_string(i);
    const int fd = open(sPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    const bool bWrote = write(fd, buf, kBlock) == kBlock;
    if (close(fd) != 0 || !bWrote) return false;
    if (utimensat(AT_FDCWD, sPath.c_str(), times, 0) != 0) return false;
  }
  return true;
}


// The floor's echo server and client.

bool MakeServerIdentity(SSL_CTX* pCtx) {
  EVP_PKEY* pKey = EVP_EC_gen("P-256");
  X509* pCert = X509_new();
  if (!pKey || !pCert) return false;
  ASN1_INTEGER_set(X509_get_serialNumber(pCert), 1);
  X509_gmtime_adj(X509_getm_notBefore(pCert), 0);
  X509_gmtime_adj(X509_getm_notAfter(pCert), 86400);
  X509_set_pubkey(pCert, pKey);
  X509_NAME* pName = X509_get_subject_name(pCert);
  X509_NAME_add_entry_by_txt(pName, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>("localhost"), -1, -1, 0);
  X509_set_issuer_name(pCert, pName);
  const bool bOk = X509_sign(pCert, pKey, EVP_sha256()) > 0 &&
                   SSL_CTX_use_certificate(pCtx, pCert) == 1 &&
                   SSL_CTX_use_PrivateKey(pCtx, pKey) == 1;
  X509_free(pCert);
  EVP_PKEY_free(pKey);
  return bOk;
}

bool ReadAll(SSL* pSsl, char* p, int nSize) {
  while (nSize > 0) {
    const int n = SSL_read(pSsl, p, nSize);
    if (n <= 0) return false;
    p += n;
    nSize -= n;
  }
  return true;
}

// The child: one connection, each request of kFloorRequest bytes answered
// with kFloorReply bytes, until the client closes.
[[noreturn]] void EchoServer(int fdListen) {
  SSL_CTX* pCtx = SSL_CTX_new(TLS_server_method());
  if (!pCtx || !MakeServerIdentity(pCtx)) _exit(1);
  const int fd = accept(fdListen, nullptr, nullptr);
  if (fd < 0) _exit(1);
  const int nOne = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &nOne, sizeof nOne);
  SSL* pSsl = SSL_new(pCtx);
  SSL_set_fd(pSsl, fd);
  if (SSL_accept(pSsl) != 1) _exit(1);
  std::vector<char> request(kFloorRequest), reply(kFloorReply, 'r');
  while (ReadAll(pSsl, request.data(), kFloorRequest))
    if (SSL_write(pSsl, reply.data(), kFloorReply) != kFloorReply) break;
  _exit(0);
}

void Floor(benchmark::State& state) {
  const int fdListen = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t nLen = sizeof addr;
  if (fdListen < 0 || bind(fdListen, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      listen(fdListen, 1) != 0 ||
      getsockname(fdListen, reinterpret_cast<sockaddr*>(&addr), &nLen) != 0)
    return state.SkipWithError("no listening socket");
  const pid_t pid = fork();
  if (pid == 0) EchoServer(fdListen);
  close(fdListen);
  if (pid < 0) return state.SkipWithError("fork failed");
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const int nOne = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &nOne, sizeof nOne);
  SSL_CTX* pCtx = SSL_CTX_new(TLS_client_method());
  SSL* pSsl = SSL_new(pCtx);
  bool bOk = connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
             SSL_set_fd(pSsl, fd) == 1 && SSL_connect(pSsl) == 1;
  std::vector<char> request(kFloorRequest, 'q'), reply(kFloorReply);
  for (auto _ : state) {
    for (int i = 0; i < kFloorExchanges && bOk; i++)
      bOk = SSL_write(pSsl, request.data(), kFloorRequest) == kFloorRequest &&
            ReadAll(pSsl, reply.data(), kFloorReply);
  }
  SSL_shutdown(pSsl);
  SSL_free(pSsl);
  SSL_CTX_free(pCtx);
  close(fd);
  int nStatus = 0;
  waitpid(pid, &nStatus, 0);
  if (!bOk) return state.SkipWithError("an exchange failed");
  state.SetItemsProcessed(kFloorExchanges);
}

void FloorMiss(benchmark::State& state) {
  CCostPeers& peers = CCostPeers::Get();
  if (!peers.Problem().empty()) return state.SkipWithError(peers.Problem().c_str());
  for (auto _ : state) {
    if (!ReadMissesOf("data-3.bin", true)) return state.SkipWithError("a read failed");
  }
  state.SetItemsProcessed(kReads);
}

void RequestCost(benchmark::State& state, bool (*pfnOp)(bool), int nOps, bool bTav) {
  CCostPeers& peers = CCostPeers::Get();
  if (!peers.Problem().empty()) return state.SkipWithError(peers.Problem().c_str());
  const pid_t pidServer = bTav ? FindProcess(ZEMO_SERVER_EXE) : -1;
  const pid_t pidMount = bTav ? FindProcess(ZEMO_TEST_MOUNT_EXE) : -1;
  sync();
  const std::string sDir = CCostPeers::Get().Share() + "/..";
  CPerfStat perfServer(pidServer, sDir + "/perf-server.txt");
  CPerfStat perfMount(pidMount, sDir + "/perf-mount.txt");
  const bool bPerf = perfServer.Started() && perfMount.Started();
  const CProcCounters s0 = ReadCounters(pidServer), m0 = ReadCounters(pidMount);
  for (auto _ : state) {
    if (!pfnOp(bTav)) return state.SkipWithError("an operation failed");
  }
  const CProcCounters s1 = ReadCounters(pidServer), m1 = ReadCounters(pidMount);
  const double dOps = static_cast<double>(nOps);
  state.SetItemsProcessed(nOps);
  if (!bTav) return;
  int64_t nServerCalls = -1, nServerMallocs = -1, nMountCalls = -1, nMountMallocs = -1;
  perfServer.Stop(nServerCalls, nServerMallocs);
  perfMount.Stop(nMountCalls, nMountMallocs);
  if (bPerf && nServerCalls >= 0 && nMountCalls >= 0) {
    state.counters["server_syscalls"] = static_cast<double>(nServerCalls) / dOps;
    state.counters["mount_syscalls"] = static_cast<double>(nMountCalls) / dOps;
  }
  if (bPerf && nServerMallocs >= 0 && nMountMallocs >= 0) {
    state.counters["server_mallocs"] = static_cast<double>(nServerMallocs) / dOps;
    state.counters["mount_mallocs"] = static_cast<double>(nMountMallocs) / dOps;
  }
  state.counters["server_io_KiB"] = static_cast<double>(s1.nIoBytes - s0.nIoBytes) / 1024 / dOps;
  state.counters["mount_io_KiB"] = static_cast<double>(m1.nIoBytes - m0.nIoBytes) / 1024 / dOps;
  state.counters["server_cpu_us"] = (s1.dCpu - s0.dCpu) * 1e6 / dOps;
  state.counters["mount_cpu_us"] = (m1.dCpu - m0.dCpu) * 1e6 / dOps;
  state.counters["server_run_us"] = (s1.dRunNs - s0.dRunNs) * 1e-3 / dOps;
  state.counters["mount_run_us"] = (m1.dRunNs - m0.dRunNs) * 1e-3 / dOps;
  state.counters["server_ctxsw"] = static_cast<double>(s1.nCtxSw - s0.nCtxSw) / dOps;
  state.counters["mount_ctxsw"] = static_cast<double>(m1.nCtxSw - m0.nCtxSw) / dOps;
  state.counters["server_rw_syscalls"] = static_cast<double>(s1.nRwCalls - s0.nRwCalls) / dOps;
  state.counters["mount_rw_syscalls"] = static_cast<double>(m1.nRwCalls - m0.nRwCalls) / dOps;
}

const bool g_bRegistered = [] {
  struct {
    const char* pszName;
    bool (*pfn)(bool);
    int nOps;
  } const cases[] = {
      {"request cost 4 KiB read miss", ReadMisses, kReads},
      {"request cost stat", Stats, kStats},
      {"request cost list 200", Lists, kListFolders},
      {"request cost create write close set-times", Creates, kCreates},
  };
  for (const auto& c : cases) {
    for (bool bTav : {true, false}) {
      const std::string sName = std::string(c.pszName) + (bTav ? "/tav" : "/std");
      benchmark::RegisterBenchmark(sName.c_str(), &RequestCost, c.pfn, c.nOps, bTav)
          ->Iterations(1)
          ->UseRealTime()
          ->Unit(benchmark::kMillisecond);
    }
  }
  benchmark::RegisterBenchmark("request floor 4 KiB read miss/tav", &FloorMiss)
      ->Iterations(1)
      ->UseRealTime()
      ->Unit(benchmark::kMicrosecond);
  benchmark::RegisterBenchmark("request floor 4 KiB read miss/std", &Floor)
      ->Iterations(1)
      ->UseRealTime()
      ->Unit(benchmark::kMicrosecond);
  return true;
}();

}  // namespace
