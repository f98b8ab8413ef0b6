// mount-peers.h: the set-up that the mount benchmarks share: our whole
// road (zemo-server on a temporary profile with a "nomed:" user, mounted as
// root by zemo-test-mount over TLS) beside sshfs to a loopback sshd and
// `rclone mount` over SFTP with --vfs-cache-mode full, and the workloads
// they run on a mount.
//
// `CMountServers` makes the run's temporary folder, the served folder
// "share" with hard links to one file of random data, and starts the two
// servers: zemo-server and an sshd on a kernel-chosen port with its own
// host key, client key and configuration in the folder (key login for
// root; never the system's service). `CMountSet` mounts all three clients
// against given ports (the servers' own, or a proxy's in front of them).
// Every mount is lazily unmounted when its set is destroyed, whatever
// happened; destroy the sets before their servers.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "bench/bench-peers.h"
#include "testsupport/peer-process.h"

namespace zemo::bench {

// Why mounts cannot run here ("/dev/fuse is missing...", root, sshd,
// sshfs, rclone), or empty when they can.
std::string MountProblem();

class CMountServers {
 public:
  CMountServers() = default;
  CMountServers(const CMountServers&) = delete;
  CMountServers& operator=(const CMountServers&) = delete;
  ~CMountServers();
  // Makes "/tmp/<prefix>-XXXXXX" with `nDataNames` names "data-<i>.bin"
  // (1-based) in "share", all hard links to one file of `nSize` random
  // bytes (also kept as `Source`, both in the page cache), and starts
  // zemo-server and sshd. False with the reason in `sProblem` at the first
  // failure. Call it at most once.
  bool Start(const char* pszPrefix, int64_t nSize, int nDataNames, std::string& sProblem);
  // The same with one random file per size of `sizes` (distinct sizes):
  // the names of the first size are as above, those of the others carry
  // the size: "source-<MiB>M.bin", "data-<MiB>M-<i>.bin" (`DataName`).
  bool Start(const char* pszPrefix, const std::vector<int64_t>& sizes, int nDataNames,
             std::string& sProblem);
  const std::string& Dir() const { return m_sDir; }
  std::string Share() const { return m_sDir + "/share"; }
  std::string Source() const { return m_sDir + "/source.bin"; }
  // The random file of `nSize` bytes and its `i`th name in the share (1-based).
  std::string Source(int64_t nSize) const { return m_sDir + "/source" + Tag(nSize) + ".bin"; }
  std::string DataName(int64_t nSize, int i) const {
    return "data" + Tag(nSize) + "-" + std::to_string(i) + ".bin";
  }
  // The server's own copy of the data of `nSize` bytes (read into the page
  // cache again by `WarmServerData`).
  std::string ServerData(int64_t nSize) const { return Share() + "/data" + Tag(nSize) + ".bin"; }
  std::string Cert() const { return m_sDir + "/res/zemo-server.crt"; }
  std::string ClientKey() const { return m_sDir + "/id"; }
  int ZemoPort() const { return m_nZemoPort; }
  int SshPort() const { return m_nSshPort; }

 private:
  bool MakeFiles(int64_t nSize, int nDataNames, std::string& sProblem);
  std::string Tag(int64_t nSize) const;
  bool StartZemo(std::string& sProblem);
  bool StartSshd(std::string& sProblem);

  CTempDir m_dir;
  std::string m_sDir;
  std::vector<int64_t> m_sizes;  // the data files' sizes, first without a tag
  zemo::test::CPeerProcess m_server, m_sshd;
  int m_nZemoPort = 0;
  int m_nSshPort = 0;
};

// The three mounts of the share, named by `sTag` (their mount points and
// caches are "<dir>/mnt-<client>-<tag>" and "<dir>/cache-<client>-<tag>").
class CMountSet {
 public:
  CMountSet() = default;
  CMountSet(const CMountSet&) = delete;
  CMountSet& operator=(const CMountSet&) = delete;
  ~CMountSet();
  // Mounts our client against 127.0.0.1:`nZemoPort` and sshfs and rclone
  // against 127.0.0.1:`nSshPort`. False with the reason in `sProblem` at
  // the first failure (what was mounted stays until the destructor).
  bool Mount(const CMountServers& servers, const std::string& sTag, int nZemoPort, int nSshPort,
             std::string& sProblem);
  // The mount points; the share is the first level of the mounted
  // computer, the root of the other two.
  const std::string& Zemo() const { return m_sZemo; }
  const std::string& Ssh() const { return m_sSsh; }
  const std::string& Rclone() const { return m_sRclone; }
  // `sName` (a path in the share) seen through each mount.
  std::string ZemoFile(const std::string& sName) const { return m_sZemo + "/share/" + sName; }
  std::string SshFile(const std::string& sName) const { return m_sSsh + "/" + sName; }
  std::string RcloneFile(const std::string& sName) const { return m_sRclone + "/" + sName; }
  // How each mount reads ahead, one line per mount: the kernel's
  // read-ahead of the mount's backing device (read_ahead_kb), the FUSE
  // request size it was mounted with (max_read) and the client's own
  // read-ahead and caching as this set mounts it.
  std::string ReadAheadSettings() const;

 private:
  bool MountZemo(const CMountServers& servers, int nPort, std::string& sProblem);
  bool MountSshfs(const CMountServers& servers, int nPort, std::string& sProblem);
  bool MountRclone(const CMountServers& servers, int nPort, std::string& sProblem);

  std::string m_sTag, m_sZemo, m_sSsh, m_sRclone;
  zemo::test::CPeerProcess m_mount;
  bool m_bSsh = false, m_bRclone = false;
};

// The workloads. Each returns false (with a line on standard error) when
// an operation fails or falls short.

// Reads `sPath` to its end in 1 MiB reads; false unless that is `nSize`.
// With `pMarks`, the time each read ended is appended to it.
bool ReadWhole(const std::string& sPath, int64_t nSize,
               std::vector<std::chrono::steady_clock::time_point>* pMarks = nullptr);

// Every client starts a cold read the same way: what earlier cases left
// dirty is written back, the whole page cache is dropped (no client keeps
// pages of earlier reads or writes) and the server's copy of the data is
// read into the page cache again, so that every server reads it from
// memory. False (with a line on standard error) when the cache cannot be
// dropped.
bool StartCold(const std::string& sServerData);
// `nReads` reads of 4 KiB at random aligned places below `nSize` (a fixed
// seed per thread), by `nThreads` threads on one open descriptor, each
// doing its share one at a time: the queue depth is `nThreads`.
bool ReadRandom(const std::string& sPath, int64_t nSize, int nReads, int nThreads);
// dd of `sSource` onto a new file `sPath` in 1 MiB blocks, fsync before dd
// ends.
bool WriteFsync(const std::string& sSource, const std::string& sPath);

}  // namespace zemo::bench
