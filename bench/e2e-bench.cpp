// e2e-bench.cpp: the whole road of a request at a distance: an application
// on a mounted remote computer (FUSE, cache, QZTP over TLS, zemo-server,
// the other computer's disk) beside sshfs to a loopback sshd and `rclone
// mount` over SFTP with --vfs-cache-mode full (mount-peers.h), at 0, 20 and
// 50 ms added round trip.
//
// The 0 ms rows use mounts straight to the servers. Each other delay has
// a set of mounts of its own through two fault proxies of its own (one in
// front of zemo-server, one in front of sshd, which sshfs and rclone
// share), each direction delayed by half the round trip, so all three
// clients pay the same delay on every connection and none carries what it
// learnt at one distance into the cases of another. The proxies' queue limit is raised so
// that they are never what limits a connection; "e2e proxy ceiling"
// measures one TCP stream through such a proxy alone; the table gives the
// most the proxies carried during one case and warns when that is above a
// quarter of the ceiling.
//
// Operations: a cold sequential read of the data file in 1 MiB reads, dd
// of the data onto a new file with fsync, 4 KiB random reads at queue
// depth 1 and 16 (16 threads on one descriptor), creating empty files (open
// and close), and `ls -lR` of as many files made beforehand on the
// server's disk (in ten folders) that the mount has never listed; at 0 ms
// also `rsync -a` of /usr/include onto the mount and 1,000 single-row
// sqlite commits in WAL and in rollback-journal mode (rsync with
// --safe-links: the three links of /usr/include that lead out of it are
// left out; rclone's copy goes without links; no client sets the times of
// links, which sshfs cannot). Sizes
// default to what the disk and the run's time allow and are printed;
// ZEMO_E2E_BENCH_MIB takes a size or a list ("16,128,1024"): the reads and
// writes run at every size listed, the random reads on the largest file;
// ZEMO_E2E_BENCH_FILES=10000 gives the full count of files at every delay.
//
// Every cold read starts the same way for every client: the disks written
// back, the page cache dropped and the server's copy read into memory
// again; how each mount reads ahead is printed. A cold read also gives the
// time to its first MiB and to 90 % of its final rate.
//
// At the end of the run a table gives per operation, size and delay the
// three results and the ratios Zemo/sshfs and Zemo/rclone (for times the
// inverse, so that above 1 always means Zemo is faster), with the aims
// beside.
#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "bench/mount-peers.h"
#include "testsupport/fault-proxy.h"

namespace {

using zemo::bench::CMountServers;
using zemo::bench::CMountSet;
using zemo::test::CFaultProxy;
using zemo::test::EFaultDir;
using Clock = std::chrono::steady_clock;

constexpr int kDelays[] = {0, 20, 50};  // added round trip, ms
constexpr int64_t kMiB = int64_t{1} << 20;
constexpr int64_t kProxyQueueLimit = 64 * kMiB;  // per direction of a connection
constexpr int kFolders = 10;                     // the listed tree's folders

int64_t EnvNumber(const char* pszName, int64_t nDefault) {
  const char* psz = getenv(pszName);
  const int64_t n = psz ? std::atoll(psz) : 0;
  return n > 0 ? n : nDefault;
}

// The sizes ZEMO_E2E_BENCH_MIB lists (MiB, separated by commas), distinct
// and in the order given; 128 when it lists none.
std::vector<int64_t> EnvSizes() {
  std::vector<int64_t> sizes;
  const char* psz = getenv("ZEMO_E2E_BENCH_MIB");
  for (const char* p = psz; p != nullptr && *p != 0;) {
    char* pEnd = nullptr;
    const long long n = strtoll(p, &pEnd, 10);
    if (pEnd == p) break;
    if (n > 0 && std::find(sizes.begin(), sizes.end(), n * kMiB) == sizes.end())
      sizes.push_back(n * kMiB);
    if (*pEnd != ',') break;
    p = pEnd + 1;
  }
  if (sizes.empty()) sizes.push_back(128 * kMiB);
  return sizes;
}

// The sizes of this run.
struct CSizes {
  std::vector<int64_t> bytes;  // the data files: read cold and written
  int64_t nBytes;              // the largest: read at random
  int nFilesAtZero;            // created and listed at 0 ms
  int nFilesAtDistance;  // at 20 and 50 ms
  int Files(int nDelay) const { return nDelay == 0 ? nFilesAtZero : nFilesAtDistance; }
  static int Reads(int nDelay, int nDepth) {
    return nDelay == 0 ? 2000 * (nDepth == 1 ? 1 : 4) : 200 * (nDepth == 1 ? 1 : 4);
  }
};

const CSizes& Sizes() {
  static const CSizes s_sizes = [] {
    const int64_t nFiles = EnvNumber("ZEMO_E2E_BENCH_FILES", 0);
    const std::vector<int64_t> bytes = EnvSizes();
    return CSizes{bytes, *std::max_element(bytes.begin(), bytes.end()),
                  nFiles > 0 ? static_cast<int>(nFiles) : 10000,
                  nFiles > 0 ? static_cast<int>(nFiles) : 200};
  }();
  return s_sizes;
}

enum EClient { kZemo, kSshfs, kRclone, kClients };
constexpr const char* kWarmName = "warm-up.bin";  // read by each mount at its first use
const char* const kClientNames[kClients] = {"Zemo", "sshfs", "rclone"};
const char* const kClientSuffix[kClients] = {"tav", "std", "rclone"};

// Listing comes before creating: rclone uploads what it created after the
// fact, which is waited for before the next case.
// rsync and sqlite run at 0 ms only (sshfs needs minutes for the tree at a
// distance).
enum EOp {
  kColdRead,
  kWrite,
  kRandomQD1,
  kRandomQD16,
  kList,
  kCreate,
  kRsync,
  kSqliteWal,
  kSqliteRollback,
  kOps
};
bool AtZeroOnly(EOp op) { return op == kRsync || op == kSqliteWal || op == kSqliteRollback; }
// The operations that run at every size.
bool AtEverySize(EOp op) { return op == kColdRead || op == kWrite; }
constexpr int kCommits = 1000;                  // sqlite single-row commits per mode
constexpr const char* kRsyncSource = "/usr/include";
// How an operation's result reads: a rate (more is better) or a time.
struct COpInfo {
  const char* pszLabel;
  const char* pszUnit;
  bool bRate;
};
const COpInfo kOpInfo[kOps] = {
    {"seq read cold", "MB/s", true},
    {"seq write fsync", "MB/s", true},
    {"4K random QD1", "reads/s", true},
    {"4K random QD16", "reads/s", true},
    {"ls -lR", "s", false},
    {"create files", "s", false},
    {"rsync -a", "files/s", true},
    {"sqlite WAL", "commits/s", true},
    {"sqlite rollback", "commits/s", true},
};

std::string PathOn(const zemo::bench::CMountSet& mounts, EClient client, const std::string& sName);

int DelayIndex(int nDelay) {
  for (int i = 0; i < 3; i++)
    if (kDelays[i] == nDelay) return i;
  return 0;
}

// The servers, the direct mounts and, per added delay, mounts through
// proxies of their own (so that no client carries what it learnt about one
// distance into the cases of another), one set for the whole run, made at
// the first use.
class CE2EPeers {
 public:
  static CE2EPeers& Get() {
    static CE2EPeers s_peers;
    return s_peers;
  }
  const std::string& Problem() const { return m_sProblem; }
  // The mounts that pay `nDelay` ms per round trip.
  const CMountSet& At(int nDelay) {
    return nDelay == 0 ? m_direct : m_far[DelayIndex(nDelay) - 1];
  }
  // A name of the data file of `nSize` bytes that no mount has read for
  // `op` at `nDelay`.
  std::string DataName(EOp op, int nDelay, int64_t nSize) const {
    return m_servers.DataName(nSize, op * 3 + DelayIndex(nDelay) + 1);
  }
  std::string Source(int64_t nSize) const { return m_servers.Source(nSize); }
  std::string ServerData(int64_t nSize) const { return m_servers.ServerData(nSize); }
  // The tree made on the server's disk for listing at `nDelay`.
  static std::string TreeName(int nDelay) { return "tree-" + std::to_string(nDelay); }
  std::string Share() const { return m_servers.Share(); }
  std::string Dir() const { return m_servers.Dir(); }
  // The first use of a mount set at a delay, once per client: a read of a
  // 1 MiB file made for it, so that what a fresh mount sets up at its
  // first access (Zemo's worker connections, made as they are first
  // needed, as sshfs and rclone make theirs when they mount) stays out of
  // the cases. Milliseconds it took, or 0 when it ran before.
  double WarmUp(int nDelay, EClient client) {
    const int nSet = DelayIndex(nDelay);
    if (m_bWarm[nSet][client]) return 0;
    m_bWarm[nSet][client] = true;
    const auto t0 = Clock::now();
    if (!zemo::bench::ReadWhole(PathOn(At(nDelay), client, kWarmName), kMiB)) return 0;
    return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
  }
  // The bytes both proxies forwarded so far, both ways.
  int64_t ProxiedBytes() const {
    int64_t n = 0;
    for (int i = 0; i < kFarSets; i++)
      for (const CFaultProxy* p : {&m_zemoProxy[i], &m_sshProxy[i]}) {
        const zemo::test::CFaultProxyCounts c = p->Counts();
        n += c.nBytes[0] + c.nBytes[1];
      }
    return n;
  }

 private:
  CE2EPeers() {
    m_sProblem = zemo::bench::MountProblem();
    if (!m_sProblem.empty()) return;
    if (!m_servers.Start("zemo-e2e-bench", Sizes().bytes, 3 * kOps, m_sProblem) || !MakeTrees())
      return;
    if (!zemo::test::RunToEnd({"/usr/bin/head", "-c", std::to_string(kMiB), "/dev/urandom"},
                              Share() + "/" + kWarmName)) {
      m_sProblem = "cannot make the warm-up file";
      return;
    }
    for (int i = 0; i < kFarSets; i++) {
      const int nDelay = kDelays[i + 1];
      for (CFaultProxy* p : {&m_zemoProxy[i], &m_sshProxy[i]}) {
        p->SetQueueLimit(kProxyQueueLimit);
        p->SetDelay(EFaultDir::kToServer, nDelay / 2);
        p->SetDelay(EFaultDir::kToClient, nDelay - nDelay / 2);
      }
      if (!m_zemoProxy[i].Start(m_servers.ZemoPort()) ||
          !m_sshProxy[i].Start(m_servers.SshPort())) {
        m_sProblem = "cannot start the fault proxies";
        return;
      }
    }
    if (!m_direct.Mount(m_servers, "direct", m_servers.ZemoPort(), m_servers.SshPort(),
                        m_sProblem))
      return;
    for (int i = 0; i < kFarSets; i++)
      if (!m_far[i].Mount(m_servers, "proxy" + std::to_string(kDelays[i + 1]),
                          m_zemoProxy[i].Port(), m_sshProxy[i].Port(), m_sProblem))
        return;
    m_sReadAhead = "How the mounts read ahead (direct mounts):\n" + m_direct.ReadAheadSettings() +
                   "(through the proxies, the same at every delay):\n" +
                   m_far[0].ReadAheadSettings();
  }

 public:
  const std::string& ReadAheadSettings() const { return m_sReadAhead; }

 private:

  // The trees to list: per delay, its count of empty files in ten folders.
  bool MakeTrees() {
    for (int nDelay : kDelays) {
      const std::string sTree = Share() + "/" + TreeName(nDelay);
      mkdir(sTree.c_str(), 0755);
      const int nFiles = Sizes().Files(nDelay);
      for (int i = 0; i < nFiles; i++) {
        const std::string sFolder = sTree + "/d" + std::to_string(i % kFolders);
        if (i < kFolders) mkdir(sFolder.c_str(), 0755);
        const int fd = open((sFolder + "/f" + std::to_string(i)).c_str(),
                            O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
        if (fd < 0) {
          m_sProblem = "cannot make the tree to list: " + std::string(strerror(errno));
          return false;
        }
        close(fd);
      }
    }
    return true;
  }

  CMountServers m_servers;  // declared first: it outlives the proxies and the mounts
  static constexpr int kFarSets = 2;  // 20 and 50 ms
  CFaultProxy m_zemoProxy[kFarSets], m_sshProxy[kFarSets];
  CMountSet m_direct, m_far[kFarSets];
  std::string m_sProblem;
  std::string m_sReadAhead;  // how the mounts read ahead, for the table
  bool m_bWarm[3][kClients] = {};  // per delay: warmed up per client
};

std::string PathOn(const CMountSet& mounts, EClient client, const std::string& sName) {
  switch (client) {
    case kZemo:
      return mounts.ZemoFile(sName);
    case kSshfs:
      return mounts.SshFile(sName);
    default:
      return mounts.RcloneFile(sName);
  }
}

// The results so far, printed as the table when the run ends.
class CResults {
 public:
  static CResults& Get() {
    static CResults s_results;
    return s_results;
  }
  ~CResults() { Print(); }
  void SetCeiling(int nDelay, double dMBps) { m_ceiling[nDelay] = dMBps; }
  // What the proxies carried during the case `sCase` at `nDelay`, in MB/s.
  void Carried(int nDelay, double dMBps, const std::string& sCase) {
    CCarried& c = m_carried[nDelay];
    if (dMBps > c.dMBps) c = CCarried{dMBps, sCase};
  }
  void Add(EOp op, int64_t nSize, int nDelay, EClient client, double dValue) {
    m_rows[{op, nSize, nDelay}].d[client] = dValue;
  }
  // A cold read's start: milliseconds to its first MiB and to 90 % of its
  // final rate.
  void AddStart(int64_t nSize, int nDelay, EClient client, double dFirstMs, double d90Ms) {
    CStart& start = m_starts[{nSize, nDelay}];
    start.dFirst[client] = dFirstMs;
    start.d90[client] = d90Ms;
  }
  void Note(const std::string& s) { m_notes.push_back(s); }
  void AddWarmUp(int nDelay, EClient client, double dMs) { m_warmUp[nDelay].d[client] = dMs; }
  void SetReadAhead(const std::string& s) { m_sReadAhead = s; }
  bool ReadAheadUnset() const { return m_sReadAhead.empty(); }

 private:
  struct CRow {
    double d[kClients] = {0, 0, 0};  // 0: not measured
  };
  struct CCarried {
    double dMBps = 0;
    std::string sCase;
  };
  struct CStart {
    double dFirst[kClients] = {0, 0, 0};  // 0: not measured
    double d90[kClients] = {0, 0, 0};
  };
  static std::string Ratio(const COpInfo& info, double dZemo, double dOther) {
    if (dZemo <= 0 || dOther <= 0) return "-";
    char sz[32];
    snprintf(sz, sizeof(sz), "%.2f", info.bRate ? dZemo / dOther : dOther / dZemo);
    return sz;
  }
  static std::string Aim(EOp op, int nDelay, const CRow& row);
  void Print() const;

  std::map<int, double> m_ceiling;
  std::map<int, CCarried> m_carried;
  std::map<std::tuple<int, int64_t, int>, CRow> m_rows;  // op, size, delay
  std::map<std::pair<int64_t, int>, CStart> m_starts;     // size, delay
  std::map<int, CRow> m_warmUp;                           // delay: ms of the first read
  std::vector<std::string> m_notes;
  std::string m_sReadAhead;
};

// The aims: at every size a cold read at least 2x sshfs and 1.5x rclone at
// 0 ms and 3x sshfs and 2x rclone at 20 and 50 ms, a write with fsync at
// least 2x sshfs at 0 ms and 1.2x at 20 ms; random reads at queue depth 16
// 1.5x sshfs at 20 ms; at 0 ms the mounter's own (random reads 1.5x sshfs
// at depth 1 and 2x at depth 16, rsync 2x sshfs, sqlite commits 1.5x
// sshfs).
std::string CResults::Aim(EOp op, int nDelay, const CRow& row) {
  auto check = [&](double dAim, EClient other) {
    const double z = row.d[kZemo], o = row.d[other];
    char sz[64];
    snprintf(sz, sizeof(sz), "%s>=%.1f %s", kClientNames[other], dAim,
             z <= 0 || o <= 0 ? "?"
             : z / o >= dAim  ? "met"
                              : "MISSED");
    return std::string(sz);
  };
  if (nDelay == 0 && op == kColdRead) return check(2, kSshfs) + ", " + check(1.5, kRclone);
  if (op == kColdRead) return check(3, kSshfs) + ", " + check(2, kRclone);
  if (nDelay == 0 && op == kWrite) return check(2, kSshfs);
  if (nDelay == 20 && op == kWrite) return check(1.2, kSshfs);
  if (nDelay == 20 && op == kRandomQD16) return check(1.5, kSshfs);
  if (nDelay == 0 && op == kRandomQD1) return check(1.5, kSshfs);
  if (nDelay == 0 && (op == kRandomQD16 || op == kRsync)) return check(2, kSshfs);
  if (nDelay == 0 && (op == kSqliteWal || op == kSqliteRollback)) return check(1.5, kSshfs);
  return "";
}

void CResults::Print() const {
  if (m_rows.empty() && m_ceiling.empty()) return;
  const CSizes& sz = Sizes();
  std::string sSizes;
  for (int64_t n : sz.bytes) sSizes += (sSizes.empty() ? "" : ", ") + std::to_string(n / kMiB);
  printf("\nEnd to end: %s MiB read and written, random reads in %lld MiB, %d files at 0 ms and "
         "%d at 20 and 50 ms\n",
         sSizes.c_str(), static_cast<long long>(sz.nBytes / kMiB), sz.nFilesAtZero,
         sz.nFilesAtDistance);
  printf("(ZEMO_E2E_BENCH_MIB=16,128,1024 and ZEMO_E2E_BENCH_FILES=10000 give the full sizes)\n");
  if (FILE* pLoad = fopen("/proc/loadavg", "re")) {
    char szLoad[128] = {};
    if (fgets(szLoad, sizeof(szLoad), pLoad)) printf("load average at the end: %s", szLoad);
    fclose(pLoad);
  }
  if (!m_sReadAhead.empty()) printf("%s", m_sReadAhead.c_str());
  double dCeiling = 0;
  for (const auto& [nDelay, d] : m_ceiling) {
    printf("proxy ceiling at %d ms: %.0f MB/s on one TCP stream\n", nDelay, d);
    dCeiling = dCeiling == 0 ? d : std::min(dCeiling, d);
  }
  printf("\n%-16s %5s %5s %8s %10s %10s %10s %11s %11s  %s\n", "operation", "MiB", "delay",
         "unit", "Zemo", "sshfs", "rclone", "Zemo/sshfs", "Zemo/rclone", "aim");
  for (const auto& [key, row] : m_rows) {
    const auto& [op, nSize, nDelay] = key;
    const COpInfo& info = kOpInfo[op];
    const std::string sSize = AtEverySize(EOp(op)) ? std::to_string(nSize / kMiB) : "";
    printf("%-16s %5s %3dms %8s ", info.pszLabel, sSize.c_str(), nDelay, info.pszUnit);
    for (double d : row.d) info.bRate ? printf("%10.1f ", d) : printf("%10.3f ", d);
    printf("%11s %11s  %s\n", Ratio(info, row.d[kZemo], row.d[kSshfs]).c_str(),
           Ratio(info, row.d[kZemo], row.d[kRclone]).c_str(), Aim(EOp(op), nDelay, row).c_str());
  }
  if (!m_starts.empty()) {
    printf("\ncold read start, ms to the first MiB / to 90 %% of the final rate (the rate over "
           "the second half):\n%5s %5s %19s %19s %19s\n",
           "MiB", "delay", "Zemo", "sshfs", "rclone");
    for (const auto& [key, start] : m_starts) {
      printf("%5lld %3dms ", static_cast<long long>(key.first / kMiB), key.second);
      for (int c = 0; c < kClients; c++) {
        char szCell[40];
        snprintf(szCell, sizeof(szCell), "%.0f / %.0f", start.dFirst[c], start.d90[c]);
        printf("%19s ", szCell);
      }
      printf("\n");
    }
  }
  printf(
      "(ratios above 1: Zemo faster; for times the inverse of Zemo/other; 0.00: not run or "
      "failed)\n");
  for (const auto& [nDelay, row] : m_warmUp)
    printf("first use of the mounts at %d ms (off the table), a 1 MiB file read: Zemo %.0f ms, "
           "sshfs %.0f ms, rclone %.0f ms\n",
           nDelay, row.d[kZemo], row.d[kSshfs], row.d[kRclone]);
  for (const auto& [nDelay, c] : m_carried) {
    const bool bNear = dCeiling > 0 && c.dMBps > dCeiling / 4;
    printf("the proxies carried at most %.1f MB/s in one case at %d ms (%s)%s\n", c.dMBps, nDelay,
           c.sCase.c_str(), bNear ? ": WARNING, above a quarter of their ceiling" : "");
  }
  for (const std::string& s : m_notes) printf("%s\n", s.c_str());
  fflush(stdout);  // before the mounts' clean-up at exit
}

// --- the proxy alone -------------------------------------------------------

// One TCP stream of `nBytes` through a fault proxy with `nDelay` ms added
// round trip: the receiver counts until everything came. MB/s, or 0.
double ProxyStream(int nDelay, int64_t nBytes) {
  int nPort = 0;
  const int fdListen = zemo::test::ListenLoopback(4, nPort);
  if (fdListen < 0) return 0;
  CFaultProxy proxy;
  proxy.SetQueueLimit(kProxyQueueLimit);
  proxy.SetDelay(EFaultDir::kToServer, nDelay / 2);
  proxy.SetDelay(EFaultDir::kToClient, nDelay - nDelay / 2);
  if (!proxy.Start(nPort)) return close(fdListen), 0;
  const int fdSend = zemo::test::ConnectLoopback(proxy.Port());
  const int fdRecv = fdSend < 0 ? -1 : accept4(fdListen, nullptr, nullptr, SOCK_CLOEXEC);
  close(fdListen);
  double dMBps = 0;
  if (fdRecv >= 0) {
    const timeval limit{30, 0};  // a stalled stream fails instead of hanging the run
    setsockopt(fdRecv, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof(limit));
    setsockopt(fdSend, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof(limit));
    const auto t0 = Clock::now();
    std::thread sender([&] {
      std::vector<char> buf(kMiB, 'p');
      for (int64_t n = 0; n < nBytes; n += kMiB)
        if (send(fdSend, buf.data(), buf.size(), MSG_NOSIGNAL) != kMiB) break;
    });
    std::vector<char> buf(kMiB);
    int64_t nGot = 0;
    ssize_t n;
    while (nGot < nBytes && (n = recv(fdRecv, buf.data(), buf.size(), 0)) > 0) nGot += n;
    const double dSec = std::chrono::duration<double>(Clock::now() - t0).count();
    sender.join();
    if (nGot == nBytes) dMBps = static_cast<double>(nBytes) / 1e6 / dSec;
  }
  if (fdSend >= 0) close(fdSend);
  if (fdRecv >= 0) close(fdRecv);
  return dMBps;
}

void ProxyCeiling(benchmark::State& state, int nDelay) {
  constexpr int64_t kBytes = 1024 * kMiB;
  double dMBps = 0;
  for (auto _ : state) dMBps = ProxyStream(nDelay, kBytes);
  if (dMBps <= 0) return state.SkipWithError("the stream through the proxy failed");
  state.SetBytesProcessed(state.iterations() * kBytes);
  state.counters["MB_per_s"] = dMBps;
  CResults::Get().SetCeiling(nDelay, dMBps);
}

// --- the operations --------------------------------------------------------

// Creates `nFiles` empty files in the new folder `sFolder` (open, close).
bool CreateFiles(const std::string& sFolder, int nFiles) {
  if (mkdir(sFolder.c_str(), 0755) != 0) {
    fprintf(stderr, "%s: %s\n", sFolder.c_str(), strerror(errno));
    return false;
  }
  for (int i = 0; i < nFiles; i++) {
    const std::string sPath = sFolder + "/f" + std::to_string(i);
    const int fd = open(sPath.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0644);
    if (fd < 0 || close(fd) != 0) {
      fprintf(stderr, "%s: %s\n", sPath.c_str(), strerror(errno));
      return false;
    }
  }
  return true;
}

// rclone with --vfs-cache-mode full uploads to the server after the last
// close, so its fsync and close return before the data is there. Polls
// (every 20 ms, for at most five minutes) until `landed` holds for the
// server's folder, so that an upload does not run into the next case;
// the seconds since `t0`, or -1 when it never landed.
double WaitLanded(const std::function<bool()>& landed, Clock::time_point t0) {
  const auto tEnd = Clock::now() + std::chrono::minutes(5);
  while (!landed()) {
    if (Clock::now() > tEnd) return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return std::chrono::duration<double>(Clock::now() - t0).count();
}

int CountEntries(const std::string& sFolder) {
  DIR* pDir = opendir(sFolder.c_str());
  if (!pDir) return 0;
  int n = 0;
  while (const dirent* p = readdir(pDir))
    if (strcmp(p->d_name, ".") != 0 && strcmp(p->d_name, "..") != 0) n++;
  closedir(pDir);
  return n;
}

// Which symbolic links an rsync copies: those that stay inside the tree
// (`--safe-links`: the file server keeps no link that leads out of its
// folders, and sshfs is given the same copy) or none (rclone's mount makes
// no links).
enum ELinks { kSafeLinks, kNoLinks };
ELinks LinksOf(EClient client) { return client == kRclone ? kNoLinks : kSafeLinks; }

// The entries below `sRoot` (itself not counted, links not followed);
// `kNoLinks` leaves symbolic links out.
int64_t CountTree(const std::string& sRoot, ELinks links) {
  static thread_local int64_t s_nCount;
  static thread_local ELinks s_links;
  s_nCount = 0;
  s_links = links;
  auto count = [](const char*, const struct stat*, int nType, FTW* pFtw) {
    if (pFtw->level > 0 && (s_links == kSafeLinks || nType != FTW_SL)) s_nCount++;
    return 0;
  };
  if (nftw(sRoot.c_str(), count, 32, FTW_PHYS) != 0) return -1;
  return s_nCount;
}

// rsync of /usr/include into `sTarget` with the links `links`; on failure
// its messages go to standard error.
bool Rsync(const std::string& sTarget, ELinks links, const std::string& sLog) {
  const std::string sLinks = links == kNoLinks ? "--no-links" : "--safe-links";
  // Without the times of links: sshfs cannot set them (it follows the
  // link), and no client is asked to.
  const std::string sCmd = "exec /usr/bin/rsync -a --omit-link-times " + sLinks + " " +
                           kRsyncSource + "/ '" + sTarget + "/' 2>&1";
  if (zemo::test::RunToEnd({"/bin/sh", "-c", sCmd}, sLog)) return true;
  fprintf(stderr, "rsync -a %s %s/ %s/ failed:\n", sLinks.c_str(), kRsyncSource, sTarget.c_str());
  if (FILE* pLog = fopen(sLog.c_str(), "re")) {
    char sz[512];
    for (int n = 0; n < 5 && fgets(sz, sizeof(sz), pLog); n++) fputs(sz, stderr);
    fclose(pLog);
  }
  return false;
}

// The entries an rsync of /usr/include with `links` makes: counted once
// in a local copy made off the clock.
int64_t RsyncEntries(ELinks links, const std::string& sScratch) {
  static int64_t s_n[2] = {-1, -1};
  if (s_n[links] < 0) {
    const std::string sCopy = sScratch + "/rsync-local-" + std::to_string(links);
    s_n[links] = Rsync(sCopy, links, sCopy + ".log") ? CountTree(sCopy, links) : 0;
    zemo::test::RunToEnd({"/bin/rm", "-rf", sCopy});
  }
  return s_n[links];
}

bool WriteFile(const std::string& sPath, const std::string& sText) {
  FILE* pFile = fopen(sPath.c_str(), "we");
  if (!pFile) return false;
  const bool bOk = fwrite(sText.data(), 1, sText.size(), pFile) == sText.size();
  return fclose(pFile) == 0 && bOk;
}

// The sqlite database `sDb` made off the clock in the journal mode `sMode`
// ("WAL" or "DELETE", both with the default synchronous=FULL, which syncs
// every commit) with one table; the SQL of the timed run in `sScript`.
bool SqliteSetUp(const std::string& sDb, const std::string& sMode, const std::string& sScript) {
  const std::string sSetUp = sScript + ".setup";
  if (!WriteFile(sSetUp, "PRAGMA journal_mode=" + sMode +
                             ";\nCREATE TABLE t(id INTEGER PRIMARY KEY, v TEXT);\n"))
    return false;
  std::string sSql;
  for (int i = 0; i < kCommits; i++)
    sSql += "INSERT INTO t(v) VALUES('row " + std::to_string(i) + " of the commit test');\n";
  if (!WriteFile(sScript, sSql)) return false;
  if (zemo::test::RunToEnd({"/usr/bin/sqlite3", sDb, ".read " + sSetUp})) return true;
  fprintf(stderr, "%s: sqlite3 set-up failed\n", sDb.c_str());
  return false;
}

// The timed part: `kCommits` inserts by one sqlite3 process, each its own
// transaction, then a check that all rows are there.
bool SqliteCommits(const std::string& sDb, const std::string& sScript) {
  if (!zemo::test::RunToEnd({"/usr/bin/sqlite3", sDb, ".read " + sScript})) {
    fprintf(stderr, "%s: sqlite3 commits failed\n", sDb.c_str());
    return false;
  }
  return true;
}

bool SqliteRowsAll(const std::string& sDb, const std::string& sOut) {
  if (!zemo::test::RunToEnd({"/usr/bin/sqlite3", sDb, "SELECT count(*) FROM t;"}, sOut))
    return false;
  FILE* pFile = fopen(sOut.c_str(), "re");
  long nRows = -1;
  if (pFile) {
    if (fscanf(pFile, "%ld", &nRows) != 1) nRows = -1;
    fclose(pFile);
  }
  if (nRows == kCommits) return true;
  fprintf(stderr, "%s: %ld rows after the commits\n", sDb.c_str(), nRows);
  return false;
}

// After rclone's write or create: waits for the upload and notes how long
// the whole took until the data was on the server.
void NoteLanded(EOp op, int64_t nSize, int nDelay, const std::string& sOnServer,
                Clock::time_point t0) {
  const CSizes& sz = Sizes();
  std::function<bool()> landed = [&] {
    struct stat st {};
    return stat(sOnServer.c_str(), &st) == 0 && st.st_size == nSize;
  };
  if (op == kCreate) landed = [&] { return CountEntries(sOnServer) >= sz.Files(nDelay); };
  if (op == kRsync)
    landed = [&] {
      return CountTree(sOnServer, kNoLinks) >= RsyncEntries(kNoLinks, CE2EPeers::Get().Dir());
    };
  const double dSec = WaitLanded(landed, t0);
  char szNote[200];
  if (dSec < 0)
    snprintf(szNote, sizeof(szNote), "rclone %s at %d ms: never reached the server",
             kOpInfo[op].pszLabel, nDelay);
  else if (op == kWrite)
    snprintf(szNote, sizeof(szNote),
             "rclone %s %lld MiB at %d ms: on the server after %.2f s (%.2f MB/s with the upload)",
             kOpInfo[op].pszLabel, static_cast<long long>(nSize / kMiB), nDelay, dSec,
             static_cast<double>(nSize) / 1e6 / dSec);
  else
    snprintf(szNote, sizeof(szNote), "rclone %s at %d ms: all on the server after %.2f s",
             kOpInfo[op].pszLabel, nDelay, dSec);
  CResults::Get().Note(szNote);
}

// The start of a cold read from the times its 1 MiB reads ended: the
// milliseconds from `t0` to the first MiB and to the end of the first
// stretch (a sixteenth of the file, at least 1 MiB) whose rate reached
// 90 % of the final rate, the rate over the file's second half.
void ReadStart(const std::vector<Clock::time_point>& marks, Clock::time_point t0,
               double& dFirstMs, double& d90Ms) {
  auto ms = [&](Clock::time_point t) {
    return std::chrono::duration<double, std::milli>(t - t0).count();
  };
  dFirstMs = d90Ms = 0;
  const size_t n = marks.size();
  if (n < 2) return;
  dFirstMs = ms(marks[0]);
  const size_t nHalf = n / 2;
  const double dFinal = static_cast<double>(n - 1 - nHalf) / (ms(marks[n - 1]) - ms(marks[nHalf]));
  const size_t nStretch = std::max<size_t>(1, n / 16);
  d90Ms = ms(marks[n - 1]);
  for (size_t k = nStretch; k < n; k++) {
    const double dSpan = ms(marks[k]) - ms(marks[k - nStretch]);
    if (dSpan > 0 && static_cast<double>(nStretch) / dSpan >= 0.9 * dFinal) {
      d90Ms = ms(marks[k]);
      break;
    }
  }
}

// Runs `op` once on `client` at `nDelay` with the data of `nSize` bytes:
// the seconds it took (rclone's uploads after the fact not counted), or -1
// when it failed; `nCarried` is what the proxies forwarded meanwhile.
double RunOp(EOp op, int64_t nSize, int nDelay, EClient client, int64_t& nCarried) {
  CE2EPeers& peers = CE2EPeers::Get();
  const CMountSet& mounts = peers.At(nDelay);
  const CSizes& sz = Sizes();
  const std::string sTag = std::string(kClientSuffix[client]) + "-" + std::to_string(nDelay) +
                           (AtEverySize(op) ? "-" + std::to_string(nSize / kMiB) : "");
  const std::string sData = PathOn(mounts, client, peers.DataName(op, nDelay, nSize));
  const double dWarmMs = peers.WarmUp(nDelay, client);
  if (dWarmMs > 0) CResults::Get().AddWarmUp(nDelay, client, dWarmMs);
  const std::string sDb = PathOn(mounts, client, "sqlite-" + sTag + "-" + std::to_string(op) + ".db");
  const std::string sScript = peers.Dir() + "/sqlite-" + sTag + "-" + std::to_string(op) + ".sql";
  if (op == kRsync) RsyncEntries(LinksOf(client), peers.Dir());  // off the clock
  if ((op == kSqliteWal || op == kSqliteRollback) &&
      !SqliteSetUp(sDb, op == kSqliteWal ? "WAL" : "DELETE", sScript))
    return -1;
  // Every case starts with the disks written back, off the clock: what an
  // earlier case left dirty (a cache's or rclone's copy of 1 GiB) would
  // otherwise be written back during this one. A cold read also starts
  // with the page cache dropped and the server's copy in memory.
  if (op == kColdRead) {
    if (!zemo::bench::StartCold(peers.ServerData(nSize))) return -1;
  } else {
    sync();
  }
  const int64_t nBefore = peers.ProxiedBytes();
  const auto t0 = Clock::now();
  auto seconds = [&] {
    nCarried = peers.ProxiedBytes() - nBefore;
    return std::chrono::duration<double>(Clock::now() - t0).count();
  };
  switch (op) {
    case kColdRead: {
      std::vector<Clock::time_point> marks;
      marks.reserve(static_cast<size_t>(nSize / kMiB) + 1);
      if (!zemo::bench::ReadWhole(sData, nSize, &marks)) return -1;
      const double dSec = seconds();
      double dFirstMs = 0, d90Ms = 0;
      ReadStart(marks, t0, dFirstMs, d90Ms);
      CResults::Get().AddStart(nSize, nDelay, client, dFirstMs, d90Ms);
      return dSec;
    }
    case kWrite: {
      const std::string sName = "written-" + sTag + ".bin";
      const bool bOk = zemo::bench::WriteFsync(peers.Source(nSize), PathOn(mounts, client, sName));
      const double dSec = seconds();
      if (bOk && client == kRclone)
        NoteLanded(op, nSize, nDelay, peers.Share() + "/" + sName, t0);
      unlink(PathOn(mounts, client, sName).c_str());
      return bOk ? dSec : -1;
    }
    case kRandomQD1:
    case kRandomQD16: {
      const int nDepth = op == kRandomQD1 ? 1 : 16;
      const bool bOk =
          zemo::bench::ReadRandom(sData, sz.nBytes, CSizes::Reads(nDelay, nDepth), nDepth);
      return bOk ? seconds() : -1;
    }
    case kRsync: {
      const std::string sName = "rsync-" + sTag;
      const std::string sTarget = PathOn(mounts, client, sName);
      if (!Rsync(sTarget, LinksOf(client), peers.Dir() + "/" + sName + ".log")) return -1;
      const double dSec = seconds();
      if (client == kRclone) NoteLanded(op, nSize, nDelay, peers.Share() + "/" + sName, t0);
      const int64_t nMade = CountTree(sTarget, LinksOf(client));
      if (nMade == RsyncEntries(LinksOf(client), peers.Dir())) return dSec;
      fprintf(stderr, "%s: %lld entries after rsync\n", sTarget.c_str(),
              static_cast<long long>(nMade));
      return -1;
    }
    case kSqliteWal:
    case kSqliteRollback: {
      if (!SqliteCommits(sDb, sScript)) return -1;
      const double dSec = seconds();
      return SqliteRowsAll(sDb, sScript + ".out") ? dSec : -1;
    }
    case kCreate: {
      if (!CreateFiles(PathOn(mounts, client, "created-" + sTag), sz.Files(nDelay))) return -1;
      const double dSec = seconds();
      if (client == kRclone)
        NoteLanded(op, nSize, nDelay, peers.Share() + "/created-" + sTag, t0);
      return dSec;
    }
    default:
      return zemo::test::RunToEnd(
                 {"/bin/ls", "-lR", PathOn(mounts, client, CE2EPeers::TreeName(nDelay))})
                 ? seconds()
                 : -1;
  }
}

// The result of `op` on `nSize` bytes at `nDelay` in its unit, from the
// seconds it took.
double ValueOf(EOp op, int64_t nSize, int nDelay, double dSec) {
  switch (op) {
    case kColdRead:
    case kWrite:
      return static_cast<double>(nSize) / 1e6 / dSec;
    case kRandomQD1:
      return CSizes::Reads(nDelay, 1) / dSec;
    case kRandomQD16:
      return CSizes::Reads(nDelay, 16) / dSec;
    case kRsync:
      return static_cast<double>(RsyncEntries(kSafeLinks, CE2EPeers::Get().Dir())) / dSec;
    case kSqliteWal:
    case kSqliteRollback:
      return kCommits / dSec;
    default:
      return dSec;
  }
}

struct CCase {
  EOp op;
  int64_t nSize;  // the data's size (the largest for the random reads)
  int nDelay;
  EClient client;
};

// The clock of a case is the operation's own (manual time): rclone's
// upload wait after it is left out.
void E2E(benchmark::State& state, CCase c) {
  CE2EPeers& peers = CE2EPeers::Get();
  if (!peers.Problem().empty()) return state.SkipWithError(peers.Problem().c_str());
  double dSec = -1;
  int64_t nCarried = 0;
  for (auto _ : state) {
    dSec = RunOp(c.op, c.nSize, c.nDelay, c.client, nCarried);
    state.SetIterationTime(std::max(dSec, 0.0));
  }
  if (dSec <= 0) {
    const std::string sWhy = std::string(kOpInfo[c.op].pszLabel) + " failed";
    CResults::Get().Note(std::string(kClientNames[c.client]) + " " + sWhy + " at " +
                         std::to_string(c.nDelay) + " ms");
    return state.SkipWithError(sWhy.c_str());
  }
  const double dValue = ValueOf(c.op, c.nSize, c.nDelay, dSec);
  state.counters[kOpInfo[c.op].pszUnit] = dValue;
  CResults::Get().Add(c.op, AtEverySize(c.op) ? c.nSize : 0, c.nDelay, c.client, dValue);
  if (CResults::Get().ReadAheadUnset()) CResults::Get().SetReadAhead(peers.ReadAheadSettings());
  if (c.nDelay > 0)
    CResults::Get().Carried(c.nDelay, static_cast<double>(nCarried) / 1e6 / dSec,
                            std::string(kClientNames[c.client]) + " " + kOpInfo[c.op].pszLabel);
  state.counters["proxied_MB"] = static_cast<double>(nCarried) / 1e6;
}

std::string CaseName(EOp op, int64_t nSize, int nDelay) {
  const CSizes& sz = Sizes();
  std::string s = "e2e ";
  switch (op) {
    case kColdRead:
      s += "read " + std::to_string(nSize / kMiB) + " MiB cold";
      break;
    case kWrite:
      s += "write " + std::to_string(nSize / kMiB) + " MiB fsync";
      break;
    case kRandomQD1:
    case kRandomQD16:
      s += std::to_string(CSizes::Reads(nDelay, op == kRandomQD1 ? 1 : 16)) +
           (op == kRandomQD1 ? " 4 KiB random reads QD1" : " 4 KiB random reads QD16");
      break;
    case kCreate:
      s += "create " + std::to_string(sz.Files(nDelay)) + " files";
      break;
    case kRsync:
      s += "rsync -a /usr/include";
      break;
    case kSqliteWal:
    case kSqliteRollback:
      s += std::to_string(kCommits) + " sqlite commits " + (op == kSqliteWal ? "WAL" : "rollback");
      break;
    default:
      s += "ls -lR " + std::to_string(sz.Files(nDelay)) + " files";
  }
  return s + " " + std::to_string(nDelay) + "ms";
}

const bool g_bE2ERegistered = [] {
  for (int nDelay : {0, 20}) {
    benchmark::RegisterBenchmark(("e2e proxy ceiling " + std::to_string(nDelay) + "ms").c_str(),
                                 &ProxyCeiling, nDelay)
        ->UseRealTime()
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond);
  }
  for (int nDelay : kDelays)
    for (int op = 0; op < kOps; op++) {
      if (nDelay != 0 && AtZeroOnly(EOp(op))) continue;
      const std::vector<int64_t> sizes =
          AtEverySize(EOp(op)) ? Sizes().bytes : std::vector<int64_t>{Sizes().nBytes};
      for (int64_t nSize : sizes)
        for (int client = 0; client < kClients; client++) {
          const std::string sName =
              CaseName(EOp(op), nSize, nDelay) + "/" + kClientSuffix[client];
          benchmark::RegisterBenchmark(sName.c_str(), &E2E,
                                       CCase{EOp(op), nSize, nDelay, EClient(client)})
              ->UseManualTime()
              ->Iterations(1)
              ->Unit(benchmark::kMillisecond);
        }
    }
  return true;
}();

}  // namespace
