// resolve-bench.cpp: a host lookup answered by the system's DNS answer
// cache (TavResolveHostNameCached, a hit) against getaddrinfo answered by
// dnsmasq on loopback (from its own records, as from its cache), 1,000
// lookups an iteration; aim: 50 times faster.
//
// getaddrinfo reads /etc/resolv.conf, so both sides run in a helper
// process in a network and mount namespace of its own, where dnsmasq
// listens on 127.0.0.1:53 and a resolv.conf naming it is bind-mounted
// over /etc/resolv.conf. The benchmark writes "tav" or "std" to the
// helper's standard input; the helper runs the lookups and prints the
// nanoseconds they took, which become the iteration's manual time.
#include <benchmark/benchmark.h>

#include <netdb.h>
#include <sys/mount.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>

#include "bench/bench-isolated.h"
#include "portable/net/tav-resolve.h"
#include "testsupport/peer-process.h"

namespace {

constexpr const char kHelperFlag[] = "--resolve-bench-helper";
constexpr int kLookups = 1000;
constexpr const char kName[] = "www.bench.test";

int64_t TavLookups() {
  auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < kLookups; i++) {
    TavTextList list;
    TavTermErr err;
    TAV::CStringT<char> sErr;
    if (!TavResolveHostNameCached(kName, "127.0.0.1", false, list, nullptr, err, sErr) ||
        list.IsEmpty())
      return -1;
  }
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() -
                                                              start)
      .count();
}

int64_t StdLookups() {
  addrinfo hints = {};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < kLookups; i++) {
    addrinfo* pResult = nullptr;
    if (getaddrinfo(kName, "443", &hints, &pResult) != 0) return -1;
    freeaddrinfo(pResult);
  }
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() -
                                                              start)
      .count();
}

// In the namespace: loopback, dnsmasq, resolv.conf; then one line of
// nanoseconds (-1 on failure) per command line.
int ResolveHelperMain(int, char**) {
  if (system("ip link set lo up") != 0) return 1;
  char achDir[] = "/tmp/zemo-resolve-bench-XXXXXX";
  if (!mkdtemp(achDir)) return 1;
  std::string sDir = achDir;
  std::ofstream(sDir + "/dnsmasq.conf")
      << "port=53\nlisten-address=127.0.0.1\nbind-interfaces\nno-resolv\nno-hosts\nuser=root\n"
         "local=/test/\nhost-record=www.bench.test,10.0.0.5\n";
  std::ofstream(sDir + "/resolv.conf") << "nameserver 127.0.0.1\n";
  if (mount((sDir + "/resolv.conf").c_str(), "/etc/resolv.conf", nullptr, MS_BIND, nullptr) != 0)
    return 1;
  zemo::test::CPeerProcess dnsmasq;
  int nPort = 53;
  if (!dnsmasq.Start({"/usr/sbin/dnsmasq", "-k", "--conf-file=" + sDir + "/dnsmasq.conf",
                      "--pid-file="},
                     nPort))
    return 1;
  std::printf("ready\n");
  std::fflush(stdout);
  std::string sCommand;
  while (std::getline(std::cin, sCommand)) {
    int64_t n = sCommand == "tav" ? TavLookups() : StdLookups();
    std::printf("elapsed %lld\n", static_cast<long long>(n));
    std::fflush(stdout);
  }
  dnsmasq.Stop();
  umount("/etc/resolv.conf");
  system(("rm -rf '" + sDir + "'").c_str());
  return 0;
}

const bool g_bHelperRegistered =
    (zemo::bench::RegisterHelper(kHelperFlag, &ResolveHelperMain), true);

// The helper, started once for the run.
class CResolveHelper {
 public:
  static CResolveHelper& Get() {
    static CResolveHelper s_helper;
    return s_helper;
  }
  const std::string& Problem() const { return m_sProblem; }
  // Nanoseconds of one batch of `pszSide` lookups; -1 on failure.
  int64_t Run(const char* pszSide) {
    size_t nFrom = m_peer.Output().size();
    if (!m_peer.WriteStdin(std::string(pszSide) + "\n") || !m_peer.WaitFor("elapsed ")) return -1;
    std::string sOut = m_peer.Output().substr(nFrom);
    size_t n = sOut.rfind("elapsed ");
    return n == std::string::npos ? -1 : std::atoll(sOut.c_str() + n + 8);
  }

 private:
  CResolveHelper() {
    char achExe[4096] = {};
    if (readlink("/proc/self/exe", achExe, sizeof(achExe) - 1) <= 0) {
      m_sProblem = "cannot find the benchmark program";
      return;
    }
    if (!zemo::test::HaveProgram("/usr/sbin/dnsmasq")) {
      m_sProblem = "dnsmasq is not installed";
      return;
    }
    const char* pszFlags = geteuid() == 0 ? "-nm" : "-rnm";
    if (!m_peer.StartPiped({"/usr/bin/unshare", pszFlags, achExe, kHelperFlag}, true) ||
        !m_peer.WaitFor("ready")) {
      m_sProblem = "network namespaces are refused here, or dnsmasq did not start";
    }
  }
  zemo::test::CPeerProcess m_peer;
  std::string m_sProblem;
};

void Lookups(benchmark::State& state, const char* pszSide) {
  CResolveHelper& helper = CResolveHelper::Get();
  if (!helper.Problem().empty()) {
    state.SkipWithError(helper.Problem().c_str());
    return;
  }
  if (helper.Run(pszSide) < 0) {  // the first lookup fills the cache
    state.SkipWithError("a lookup failed");
    return;
  }
  for (auto _ : state) {
    int64_t n = helper.Run(pszSide);
    if (n < 0) {
      state.SkipWithError("a lookup failed");
      return;
    }
    state.SetIterationTime(static_cast<double>(n) / 1e9);
  }
  state.SetItemsProcessed(state.iterations() * kLookups);
}

void BM_CachedHostLookup_tav(benchmark::State& state) { Lookups(state, "tav"); }
void BM_CachedHostLookup_std(benchmark::State& state) { Lookups(state, "std"); }

}  // namespace

BENCHMARK(BM_CachedHostLookup_tav)->Name("host lookup x1000 cached/tav")->UseManualTime();
BENCHMARK(BM_CachedHostLookup_std)->Name("host lookup x1000 cached/std")->UseManualTime();
