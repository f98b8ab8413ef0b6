// mount-bench.cpp: the remote-computer mounter through a real FUSE mount,
// over TLS on loopback (zemo-server on a temporary profile with a "nomed:"
// user, mounted as root by zemo-test-mount), beside sshfs to a loopback
// sshd and `rclone mount` over SFTP with --vfs-cache-mode full. The sshd
// runs on a kernel-chosen port with its own host key, client key and
// configuration in the run's temporary folder (mount-peers.h). All three
// mounts serve the same folder.
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "bench/mount-peers.h"

namespace {

using zemo::bench::CMountServers;
using zemo::bench::CMountSet;

constexpr int64_t kSize = int64_t{512} << 20;  // 1 GiB fills the disk too fast here
constexpr int kRandomReads = 2000;
constexpr int kDataNames = 16;  // enough names for every case's runs

// The servers and the three mounts, one set for the whole run.
class CMountPeers {
 public:
  static CMountPeers& Get() {
    static CMountPeers s_peers;
    return s_peers;
  }
  const std::string& Problem() const { return m_sProblem; }
  std::string ZemoFile(const std::string& s) const { return m_mounts.ZemoFile(s); }
  std::string SshFile(const std::string& s) const { return m_mounts.SshFile(s); }
  std::string RcloneFile(const std::string& s) const { return m_mounts.RcloneFile(s); }
  // A name in the share that no mount has read yet, for the random data
  // (hard links made before the mounts: the server has their pages in its
  // page cache); empty when all are used.
  std::string NewDataName() {
    return m_nData < kDataNames ? "data-" + std::to_string(++m_nData) + ".bin" : "";
  }
  std::string NewName() { return "new-" + std::to_string(++m_nNames) + ".bin"; }
  std::string Share() const { return m_servers.Share(); }
  std::string Source() const { return m_servers.Source(); }

 private:
  CMountPeers() {
    m_sProblem = zemo::bench::MountProblem();
    if (m_sProblem.empty() && m_servers.Start("zemo-mount-bench", kSize, kDataNames, m_sProblem))
      m_mounts.Mount(m_servers, "direct", m_servers.ZemoPort(), m_servers.SshPort(), m_sProblem);
  }

  CMountServers m_servers;  // declared first: it outlives the mounts
  CMountSet m_mounts;
  std::string m_sProblem;
  int m_nNames = 0;
  int m_nData = 0;
};

using PathOf = std::string (CMountPeers::*)(const std::string&) const;

// A whole read of a file that no mount has seen.
void ColdRead(benchmark::State& state, PathOf file) {
  CMountPeers& peers = CMountPeers::Get();
  if (!peers.Problem().empty()) return state.SkipWithError(peers.Problem().c_str());
  for (auto _ : state) {
    state.PauseTiming();
    std::string sName = peers.NewDataName();
    state.ResumeTiming();
    if (sName.empty() || !zemo::bench::ReadWhole((peers.*file)(sName), kSize))
      return state.SkipWithError("cold read failed");
  }
  state.SetBytesProcessed(state.iterations() * kSize);
}

// A whole read of a file the same mount read once before the clock ran.
void WarmRead(benchmark::State& state, PathOf file) {
  CMountPeers& peers = CMountPeers::Get();
  if (!peers.Problem().empty()) return state.SkipWithError(peers.Problem().c_str());
  std::string sName = peers.NewDataName();
  if (sName.empty() || !zemo::bench::ReadWhole((peers.*file)(sName), kSize))
    return state.SkipWithError("first read failed");
  for (auto _ : state)
    if (!zemo::bench::ReadWhole((peers.*file)(sName), kSize))
      return state.SkipWithError("warm read failed");
  state.SetBytesProcessed(state.iterations() * kSize);
}

// dd of the random data onto a new file, fsync before dd ends.
void WriteFsync(benchmark::State& state, PathOf file) {
  CMountPeers& peers = CMountPeers::Get();
  if (!peers.Problem().empty()) return state.SkipWithError(peers.Problem().c_str());
  for (auto _ : state) {
    std::string sName = peers.NewName();
    if (!zemo::bench::WriteFsync(peers.Source(), (peers.*file)(sName)))
      return state.SkipWithError("dd failed");
    state.PauseTiming();
    unlink((peers.Share() + "/" + sName).c_str());
    state.ResumeTiming();
  }
  state.SetBytesProcessed(state.iterations() * kSize);
}

// 4 KiB random reads of one descriptor from `nDepth` threads at once.
void RandomRead(benchmark::State& state, PathOf file, int nDepth) {
  CMountPeers& peers = CMountPeers::Get();
  if (!peers.Problem().empty()) return state.SkipWithError(peers.Problem().c_str());
  for (auto _ : state) {
    state.PauseTiming();
    std::string sName = peers.NewDataName();
    state.ResumeTiming();
    if (sName.empty() ||
        !zemo::bench::ReadRandom((peers.*file)(sName), kSize, kRandomReads, nDepth))
      return state.SkipWithError("random reads failed");
  }
  state.SetItemsProcessed(state.iterations() * kRandomReads);
}

const bool g_bMountRegistered = [] {
  auto reg = [](const char* psz, void (*fn)(benchmark::State&, PathOf), PathOf file) {
    benchmark::RegisterBenchmark(psz, fn, file)
        ->UseRealTime()
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond);
  };
  reg("mount read 512 MiB cold TLS/tav", &ColdRead, &CMountPeers::ZemoFile);
  reg("mount read 512 MiB cold TLS/std", &ColdRead, &CMountPeers::SshFile);
  reg("mount read 512 MiB warm TLS/tav", &WarmRead, &CMountPeers::ZemoFile);
  reg("mount read 512 MiB warm TLS/std", &WarmRead, &CMountPeers::RcloneFile);
  reg("mount write 512 MiB fsync TLS/tav", &WriteFsync, &CMountPeers::ZemoFile);
  reg("mount write 512 MiB fsync TLS/std", &WriteFsync, &CMountPeers::SshFile);
  auto regRandom = [](const char* psz, int nDepth, PathOf file) {
    benchmark::RegisterBenchmark(psz, &RandomRead, file, nDepth)
        ->UseRealTime()
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond);
  };
  regRandom("mount 4 KiB random reads QD1 TLS/tav", 1, &CMountPeers::ZemoFile);
  regRandom("mount 4 KiB random reads QD1 TLS/std", 1, &CMountPeers::SshFile);
  regRandom("mount 4 KiB random reads QD16 TLS/tav", 16, &CMountPeers::ZemoFile);
  regRandom("mount 4 KiB random reads QD16 TLS/std", 16, &CMountPeers::SshFile);
  return true;
}();

}  // namespace
