// mount-bench.cpp: the remote-computer mounter through a real FUSE mount,
// over TLS on loopback (zemo-server on a temporary profile with a "nomed:"
// user, mounted as root by zemo-test-mount), beside sshfs to a loopback
// sshd and `rclone mount` over SFTP with --vfs-cache-mode full. The sshd
// runs on a kernel-chosen port with its own host key, client key and
// configuration in the run's temporary folder (key login for root); it is
// never the system's service. All three mounts serve the same folder.
// Every mount is lazily unmounted when the run ends, whatever happened.
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "bench/bench-peers.h"
#include "testsupport/peer-process.h"

namespace {

using zemo::test::CPeerProcess;
using zemo::test::HaveProgram;
using zemo::test::RunToEnd;

constexpr int64_t kSize = int64_t{512} << 20;  // 1 GiB fills the disk too fast here
constexpr size_t kChunk = 1 << 20;
constexpr int kRandomReads = 2000;
constexpr size_t kRandomBlock = 4096;
constexpr int kDataNames = 16;  // enough names for every case's runs
constexpr const char* kEnv = "/usr/bin/env";

void WriteText(const std::string& sPath, const std::string& s) {
  std::ofstream f(sPath, std::ios::binary);
  f << s;
}

bool IsMounted(const std::string& sPath) {
  std::ifstream f("/proc/self/mountinfo");
  std::string sLine;
  while (std::getline(f, sLine))
    if (sLine.find(" " + sPath + " ") != std::string::npos) return true;
  return false;
}

// The three mounts and their servers, one set for the whole run.
class CMountPeers {
 public:
  static CMountPeers& Get() {
    static CMountPeers s_peers;
    return s_peers;
  }
  ~CMountPeers() {
    m_mount.Stop();
    RunToEnd({"/usr/bin/fusermount3", "-uz", Ssh()});
    RunToEnd({"/usr/bin/fusermount3", "-uz", Rclone()});
    for (const std::string& s : {Zemo(), Ssh(), Rclone()})
      if (!s.empty()) umount2(s.c_str(), MNT_DETACH);
    m_sshd.Stop();
    m_server.Stop();
  }
  const std::string& Problem() const { return m_sProblem; }
  // The mount points; the server's folder "share" is the first level of
  // the mounted computer, the root of the other two.
  std::string Zemo() const { return m_sDir.empty() ? "" : m_sDir + "/mnt-zemo"; }
  std::string Ssh() const { return m_sDir.empty() ? "" : m_sDir + "/mnt-sshfs"; }
  std::string Rclone() const { return m_sDir.empty() ? "" : m_sDir + "/mnt-rclone"; }
  std::string ZemoFile(const std::string& s) const { return Zemo() + "/share/" + s; }
  std::string SshFile(const std::string& s) const { return Ssh() + "/" + s; }
  std::string RcloneFile(const std::string& s) const { return Rclone() + "/" + s; }
  // A name in the share that no mount has read yet, for the random data
  // (hard links made before the mounts: the server has their pages in its
  // page cache); empty when all are used.
  std::string NewDataName() {
    return m_nData < kDataNames ? "data-" + std::to_string(++m_nData) + ".bin" : "";
  }
  std::string NewName() { return "new-" + std::to_string(++m_nNames) + ".bin"; }
  std::string Share() const { return m_sDir + "/share"; }
  std::string Source() const { return m_sDir + "/source.bin"; }

 private:
  CMountPeers() {
    if (access("/dev/fuse", R_OK | W_OK) != 0) {
      m_sProblem = "/dev/fuse is missing: no FUSE mounts here";
    } else if (geteuid() != 0) {
      m_sProblem = "mount(2) and the sshd's root login need root";
    } else if (!HaveProgram("/usr/sbin/sshd") || !HaveProgram("/usr/bin/ssh-keygen")) {
      m_sProblem = "sshd is not installed (openssh-server)";
    } else if (!HaveProgram("/usr/bin/sshfs")) {
      m_sProblem = "sshfs is not installed";
    } else if (!HaveProgram("/usr/bin/rclone")) {
      m_sProblem = "rclone is not installed";
    } else if (!m_dir.Make("zemo-mount-bench")) {
      m_sProblem = "no temporary folder";
    } else {
      m_sDir = m_dir.Path();
      if (MakeFiles() && StartZemo() && StartSshd() && MountSshfs()) MountRclone();
    }
  }

  bool Fail(const std::string& s) {
    m_sProblem = s;
    return false;
  }

  bool MakeFiles() {
    for (const char* p : {"profile", "share", "res", "config", "home", "mnt-zemo", "mnt-sshfs",
                          "mnt-rclone", "rclone-cache", "zemo-cache"})
      mkdir((m_sDir + "/" + p).c_str(), 0700);
    if (!RunToEnd({"/usr/bin/head", "-c", std::to_string(kSize), "/dev/urandom"}, Source()) ||
        !RunToEnd({"/bin/cp", Source(), Share() + "/data.bin"}))
      return Fail("cannot make the random data file");
    for (int i = 1; i <= kDataNames; i++)
      if (link((Share() + "/data.bin").c_str(),
               (Share() + "/data-" + std::to_string(i) + ".bin").c_str()) != 0)
        return Fail("cannot link the data file");
    zemo::bench::FillPageCache(Share() + "/data.bin");
    zemo::bench::FillPageCache(Source());
    return true;
  }

  bool StartZemo() {
    std::string sRes = m_sDir + "/res";
    if (!RunToEnd({"/usr/bin/openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout",
                   sRes + "/zemo-server.key", "-out", sRes + "/zemo-server.crt", "-days", "2",
                   "-subj", "/CN=localhost", "-addext",
                   "subjectAltName=IP:127.0.0.1,DNS:localhost"}))
      return Fail("cannot make a certificate (openssl)");
    WriteText(m_sDir + "/profile/settings.tix",
              "<ServerSettings>\nQztpFilePort = 0\nQztpFilePortDynamic = Yes\n</ServerSettings>\n");
    std::vector<std::string> env = {kEnv,
                                    "XDG_CONFIG_HOME=" + m_sDir + "/config",
                                    "XDG_RUNTIME_DIR=" + m_sDir,
                                    "ZEMO_USER_HOME=" + Share(),
                                    ZEMO_SERVER_EXE,
                                    "/profile=" + m_sDir + "/profile",
                                    "/resources=" + sRes};
    CPeerProcess add;
    std::vector<std::string> addArgs = env;
    addArgs.push_back("/set-user=nomed:alice:-");
    if (!add.StartPiped(addArgs, true) || !add.WriteStdin("alice-pw\n")) return Fail("no user");
    add.CloseStdin();
    if (!add.WaitFor("Updated ")) return Fail("cannot add the user: " + add.Output());
    add.Stop();
    if (!m_server.StartPiped(env) || !m_server.WaitFor("(TLS and plain)"))
      return Fail("cannot start zemo-server: " + m_server.Output());
    size_t n = m_server.Output().find("File server at 127.0.0.1:");
    if (n == std::string::npos) return Fail("no port from zemo-server: " + m_server.Output());
    int nPort = std::atoi(m_server.Output().c_str() + n + 25);
    if (!m_mount.StartPiped(
            {kEnv, "ZEMO_MOUNT_PASSWORD=alice-pw", "HOME=" + m_sDir + "/home", ZEMO_TEST_MOUNT_EXE,
             "--cacert", sRes + "/zemo-server.crt", "--cache", m_sDir + "/zemo-cache",
             "qztps://127.0.0.1:" + std::to_string(nPort) + "/", "alice", Zemo()}) ||
        !m_mount.WaitFor("mounted " + Zemo()))
      return Fail("cannot mount with zemo-test-mount: " + m_mount.Output());
    return true;
  }

  bool StartSshd() {
    std::string d = m_sDir;
    if (!RunToEnd({"/usr/bin/ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-f", d + "/host"}) ||
        !RunToEnd({"/usr/bin/ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-f", d + "/id"}) ||
        !RunToEnd({"/bin/cp", d + "/id.pub", d + "/authorized_keys"}))
      return Fail("cannot make the ssh keys (ssh-keygen)");
    mkdir("/run/sshd", 0755);  // sshd's privilege separation folder
    m_nSshPort = zemo::test::FreeLoopbackPort();
    WriteText(d + "/sshd_config",
              "Port " + std::to_string(m_nSshPort) + "\nListenAddress 127.0.0.1\nHostKey " + d +
                  "/host\nPidFile none\nAuthorizedKeysFile " + d +
                  "/authorized_keys\nPermitRootLogin prohibit-password\n"
                  "PasswordAuthentication no\nKbdInteractiveAuthentication no\nUsePAM no\n"
                  "StrictModes no\nSubsystem sftp internal-sftp\n");
    if (!m_sshd.Start({"/usr/sbin/sshd", "-D", "-f", d + "/sshd_config"}, m_nSshPort))
      return Fail("cannot start sshd");
    return true;
  }

  bool MountSshfs() {
    std::string sOpts = "IdentityFile=" + m_sDir +
                        "/id,StrictHostKeyChecking=no,UserKnownHostsFile=/dev/null,"
                        "BatchMode=yes,LogLevel=ERROR";
    if (!RunToEnd({"/usr/bin/sshfs", "-p", std::to_string(m_nSshPort), "-o", sOpts,
                   "root@127.0.0.1:" + Share(), Ssh()}) ||
        !IsMounted(Ssh()))
      return Fail("cannot mount with sshfs");
    return true;
  }

  // rclone's sftp remote "bench" comes from environment variables only.
  bool MountRclone() {
    std::string sPre = "RCLONE_CONFIG_BENCH_";
    std::vector<std::string> args = {kEnv,
                                     "RCLONE_CONFIG=" + m_sDir + "/rclone.conf",
                                     sPre + "TYPE=sftp",
                                     sPre + "HOST=127.0.0.1",
                                     sPre + "PORT=" + std::to_string(m_nSshPort),
                                     sPre + "USER=root",
                                     sPre + "KEY_FILE=" + m_sDir + "/id",
                                     sPre + "SHELL_TYPE=unix",
                                     sPre + "DISABLE_HASHCHECK=true",
                                     "/usr/bin/rclone",
                                     "mount",
                                     "bench:" + Share(),
                                     Rclone(),
                                     "--vfs-cache-mode",
                                     "full",
                                     "--cache-dir",
                                     m_sDir + "/rclone-cache",
                                     "--daemon"};
    WriteText(m_sDir + "/rclone.conf", "");
    if (!RunToEnd(args) || !IsMounted(Rclone())) return Fail("cannot mount with rclone");
    return true;
  }

  zemo::bench::CTempDir m_dir;
  std::string m_sDir, m_sProblem;
  CPeerProcess m_server, m_mount, m_sshd;
  int m_nSshPort = 0;
  int m_nNames = 0;
  int m_nData = 0;
};

// Reads `sPath` to its end in 1 MiB reads; false when it is not `kSize`.
bool ReadWhole(const std::string& sPath) {
  int fd = open(sPath.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    fprintf(stderr, "%s: %s\n", sPath.c_str(), strerror(errno));
    return false;
  }
  std::vector<char> buf(kChunk);
  int64_t nTotal = 0;
  ssize_t n;
  while ((n = read(fd, buf.data(), buf.size())) > 0) nTotal += n;
  int nErr = errno;
  close(fd);
  if (n != 0 || nTotal != kSize)
    fprintf(stderr, "%s: read %lld bytes: %s\n", sPath.c_str(), static_cast<long long>(nTotal),
            n < 0 ? strerror(nErr) : "end of file");
  return n == 0 && nTotal == kSize;
}

// `kRandomReads` reads of 4 KiB at random aligned places, one at a time.
bool ReadRandom(const std::string& sPath) {
  int fd = open(sPath.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  std::mt19937_64 rng(42);
  std::uniform_int_distribution<int64_t> pick(0, kSize / kRandomBlock - 1);
  char buf[kRandomBlock];
  bool bOk = true;
  for (int i = 0; i < kRandomReads && bOk; i++)
    bOk = pread(fd, buf, kRandomBlock, pick(rng) * kRandomBlock) ==
          static_cast<ssize_t>(kRandomBlock);
  close(fd);
  return bOk;
}

using PathOf = std::string (CMountPeers::*)(const std::string&) const;

// A whole read of a file that no mount has seen.
void ColdRead(benchmark::State& state, PathOf file) {
  CMountPeers& peers = CMountPeers::Get();
  if (!peers.Problem().empty()) return state.SkipWithError(peers.Problem().c_str());
  for (auto _ : state) {
    state.PauseTiming();
    std::string sName = peers.NewDataName();
    state.ResumeTiming();
    if (sName.empty() || !ReadWhole((peers.*file)(sName)))
      return state.SkipWithError("cold read failed");
  }
  state.SetBytesProcessed(state.iterations() * kSize);
}

// A whole read of a file the same mount read once before the clock ran.
void WarmRead(benchmark::State& state, PathOf file) {
  CMountPeers& peers = CMountPeers::Get();
  if (!peers.Problem().empty()) return state.SkipWithError(peers.Problem().c_str());
  std::string sName = peers.NewDataName();
  if (sName.empty() || !ReadWhole((peers.*file)(sName)))
    return state.SkipWithError("first read failed");
  for (auto _ : state)
    if (!ReadWhole((peers.*file)(sName))) return state.SkipWithError("warm read failed");
  state.SetBytesProcessed(state.iterations() * kSize);
}

// dd of the random data onto a new file, fsync before dd ends.
void WriteFsync(benchmark::State& state, PathOf file) {
  CMountPeers& peers = CMountPeers::Get();
  if (!peers.Problem().empty()) return state.SkipWithError(peers.Problem().c_str());
  for (auto _ : state) {
    std::string sName = peers.NewName();
    if (!RunToEnd({"/bin/dd", "if=" + peers.Source(), "of=" + (peers.*file)(sName), "bs=1M",
                   "conv=fsync"}))
      return state.SkipWithError("dd failed");
    state.PauseTiming();
    unlink((peers.Share() + "/" + sName).c_str());
    state.ResumeTiming();
  }
  state.SetBytesProcessed(state.iterations() * kSize);
}

void RandomRead(benchmark::State& state, PathOf file) {
  CMountPeers& peers = CMountPeers::Get();
  if (!peers.Problem().empty()) return state.SkipWithError(peers.Problem().c_str());
  for (auto _ : state) {
    state.PauseTiming();
    std::string sName = peers.NewDataName();
    state.ResumeTiming();
    if (sName.empty() || !ReadRandom((peers.*file)(sName)))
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
  reg("mount 4 KiB random reads QD1 TLS/tav", &RandomRead, &CMountPeers::ZemoFile);
  reg("mount 4 KiB random reads QD1 TLS/std", &RandomRead, &CMountPeers::SshFile);
  return true;
}();

}  // namespace
