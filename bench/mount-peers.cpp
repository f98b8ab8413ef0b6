// mount-peers.cpp: the servers and mounts the mount benchmarks share
// (mount-peers.h): the data files, zemo-server with its certificate and
// user, the benchmark's own sshd, the three mounts, and the read and write
// workloads.
#include "bench/mount-peers.h"

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <thread>
#include <vector>

namespace zemo::bench {

namespace {

using zemo::test::CPeerProcess;
using zemo::test::HaveProgram;
using zemo::test::RunToEnd;

// ReadWhole asks for this many bytes per read: 1,048,576, so a 512 MiB file takes at least 512
// reads.
constexpr size_t kChunk = 1 << 20;
constexpr size_t kRandomBlock = 4096;
// env sets the NAME=value arguments that follow it for the child alone, so the benchmark's own
// environment stays unchanged.
constexpr const char* kEnv = "/usr/bin/env";

void WriteText(const std::string& sPath, const std::string& s) {
  std::ofstream f(sPath, std::ios::binary);
  f << s;
}

// The blanks around the path make it match a whole field, so "/d/mnt" does not match "/d/mnt-2".
// The path itself must hold no blank, since mountinfo writes one as an octal escape.
bool IsMounted(const std::string& sPath) {
  std::ifstream f("/proc/self/mountinfo");
  std::string sLine;
  while (std::getline(f, sLine))
    if (sLine.find(" " + sPath + " ") != std::string::npos) return true;
  return false;
}

// Returns false in every case, so a caller can store the reason and give up in one statement.
bool Fail(std::string& sProblem, const std::string& s) {
  sProblem = s;
  return false;
}

}  // namespace

// The checks stop at the first obstacle, so a machine without FUSE and without sshfs reports only
// the device.
std::string MountProblem() {
  if (access("/dev/fuse", R_OK | W_OK) != 0) return "/dev/fuse is missing: no FUSE mounts here";
  if (geteuid() != 0) return "mount(2) and the sshd's root login need root";
  if (!HaveProgram("/usr/sbin/sshd") || !HaveProgram("/usr/bin/ssh-keygen"))
    return "sshd is not installed (openssh-server)";
  if (!HaveProgram("/usr/bin/sshfs")) return "sshfs is not installed";
  if (!HaveProgram("/usr/bin/rclone")) return "rclone is not installed";
  return "";
}

// Both servers stop in the destructor's body, while the temporary folder member they work in still
// exists.
CMountServers::~CMountServers() {
  m_sshd.Stop();
  m_server.Stop();
}

bool CMountServers::Start(const char* pszPrefix, int64_t nSize, int nDataNames,
                          std::string& sProblem) {
  // The vector type must be spelled out: a bare {nSize} would match the int64_t overload and call
  // this method again without end. The one size is also the first, so its files carry no tag.
  return Start(pszPrefix, std::vector<int64_t>{nSize}, nDataNames, sProblem);
}

bool CMountServers::Start(const char* pszPrefix, const std::vector<int64_t>& sizes,
                          int nDataNames, std::string& sProblem) {
  if (!m_dir.Make(pszPrefix)) return Fail(sProblem, "no temporary folder");
  m_sDir = m_dir.Path();
  // Must be set before MakeFiles, because Tag compares each size with the first one to build the
  // file names.
  m_sizes = sizes;
  for (const char* p : {"profile", "share", "res", "config", "home"})
    mkdir((m_sDir + "/" + p).c_str(), 0700);
  for (int64_t nSize : sizes)
    if (!MakeFiles(nSize, nDataNames, sProblem)) return false;
  // sshd starts only after zemo-server is up; a failure of the first leaves its reason in
  // sProblem.
  return StartZemo(sProblem) && StartSshd(sProblem);
}

std::string CMountServers::Tag(int64_t nSize) const {
  // With sizes of 512 MiB and 1 GiB the first gives "" and the second "-1024M". The shift drops
  // fractions of a MiB, so sizes after the first must differ in whole MiB or their files would
  // share a name.
  if (m_sizes.empty() || nSize == m_sizes.front()) return "";
  std::string s = "-";
  s += std::to_string(nSize >> 20);
  s += 'M';
  return s;
}

bool CMountServers::MakeFiles(int64_t nSize, int nDataNames, std::string& sProblem) {
  const std::string sData = ServerData(nSize);
  // The second argument of RunToEnd is the file that receives head's output. The source stays
  // outside the share; the copy inside it is what the servers read.
  if (!RunToEnd({"/usr/bin/head", "-c", std::to_string(nSize), "/dev/urandom"}, Source(nSize)) ||
      !RunToEnd({"/bin/cp", Source(nSize), sData}))
    return Fail(sProblem, "cannot make the random data file");
  // All names lead to one inode, so one filling of the page cache serves them all, while a client
  // meets each name as a new file. With 16 names they run from data-1.bin to data-16.bin.
  for (int i = 1; i <= nDataNames; i++)
    if (link(sData.c_str(), (Share() + "/" + DataName(nSize, i)).c_str()) != 0)
      return Fail(sProblem, "cannot link the data file");
  // The new files go to disk before any case runs: their dirty pages would
  // otherwise count against the kernel's dirty limit of the first writes
  // measured (a 1 GiB write then runs into write-back throttling that the
  // clients measured after it no longer meet).
  if (!RunToEnd({"/bin/sync", Source(nSize), sData}))
    return Fail(sProblem, "cannot write the data files back (sync)");
  // The share's copy is cached for the servers' reads, the source for dd, so that write cases do
  // not time the disk reading their input.
  FillPageCache(sData);
  FillPageCache(Source(nSize));
  return true;
}

bool CMountServers::StartZemo(std::string& sProblem) {
  std::string sRes = m_sDir + "/res";
  if (!RunToEnd({"/usr/bin/openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout",
                 sRes + "/zemo-server.key", "-out", Cert(), "-days", "2", "-subj", "/CN=localhost",
                 "-addext", "subjectAltName=IP:127.0.0.1,DNS:localhost"}))
    return Fail(sProblem, "cannot make a certificate (openssl)");
  WriteText(m_sDir + "/profile/settings.tix",
            "<ServerSettings>\nQztpFilePort = 0\nQztpFilePortDynamic = Yes\n</ServerSettings>\n");
  // Both runs below use these arguments, so the user is added to the same profile that the server
  // then serves.
  std::vector<std::string> env = {kEnv,
                                  "XDG_CONFIG_HOME=" + m_sDir + "/config",
                                  "XDG_RUNTIME_DIR=" + m_sDir,
                                  "ZEMO_USER_HOME=" + Share(),
                                  ZEMO_SERVER_EXE,
                                  "/profile=" + m_sDir + "/profile",
                                  "/resources=" + sRes};
  // A separate run adds the user, reading the password from standard input. It is stopped before
  // the real server starts on that profile.
  CPeerProcess add;
  std::vector<std::string> addArgs = env;
  addArgs.push_back("/set-user=nomed:alice:-");
  if (!add.StartPiped(addArgs, true) || !add.WriteStdin("alice-pw\n"))
    return Fail(sProblem, "no user");
  add.CloseStdin();
  if (!add.WaitFor("Updated ")) return Fail(sProblem, "cannot add the user: " + add.Output());
  add.Stop();
  if (!m_server.StartPiped(env) || !m_server.WaitFor("(TLS and plain)"))
    return Fail(sProblem, "cannot start zemo-server: " + m_server.Output());
  size_t n = m_server.Output().find("File server at 127.0.0.1:");
  if (n == std::string::npos)
    return Fail(sProblem, "no port from zemo-server: " + m_server.Output());
  m_nZemoPort = std::atoi(m_server.Output().c_str() + n + 25);
  return true;
}

bool CMountServers::StartSshd(std::string& sProblem) {
  const std::string& d = m_sDir;
  // Neither key has a passphrase, since sshd and the clients run with nobody to type one. Only the
  // client's public key is authorized.
  if (!RunToEnd({"/usr/bin/ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-f", d + "/host"}) ||
      !RunToEnd({"/usr/bin/ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-f", ClientKey()}) ||
      !RunToEnd({"/bin/cp", ClientKey() + ".pub", d + "/authorized_keys"}))
    return Fail(sProblem, "cannot make the ssh keys (ssh-keygen)");
  mkdir("/run/sshd", 0755);  // sshd's privilege separation folder
  m_nSshPort = zemo::test::FreeLoopbackPort();
  // StrictModes is off because sshd would otherwise refuse an authorized_keys file below a
  // world-writable folder such as /tmp. Root may log in by key only, and internal-sftp needs no
  // separate server program.
  WriteText(d + "/sshd_config",
            "Port " + std::to_string(m_nSshPort) + "\nListenAddress 127.0.0.1\nHostKey " + d +
                "/host\nPidFile none\nAuthorizedKeysFile " + d +
                "/authorized_keys\nPermitRootLogin prohibit-password\n"
                "PasswordAuthentication no\nKbdInteractiveAuthentication no\nUsePAM no\n"
                "StrictModes no\nSubsystem sftp internal-sftp\nMaxStartups 100\n");
  // -D keeps sshd in the foreground, so the process started here is the one that Stop ends.
  if (!m_sshd.Start({"/usr/sbin/sshd", "-D", "-f", d + "/sshd_config"}, m_nSshPort))
    return Fail(sProblem, "cannot start sshd");
  return true;
}

// After each client's own way of unmounting, umount2 detaches whatever is left at the three paths.
// It fails harmlessly where nothing is mounted, and the paths are empty if Mount was never called.
CMountSet::~CMountSet() {
  m_mount.Stop();
  if (m_bSsh) RunToEnd({"/usr/bin/fusermount3", "-uz", m_sSsh});
  if (m_bRclone) RunToEnd({"/usr/bin/fusermount3", "-uz", m_sRclone});
  for (const std::string& s : {m_sZemo, m_sSsh, m_sRclone})
    if (!s.empty()) umount2(s.c_str(), MNT_DETACH);
}

bool CMountSet::Mount(const CMountServers& servers, const std::string& sTag, int nZemoPort,
                      int nSshPort, std::string& sProblem) {
  m_sTag = sTag;
  m_sZemo = servers.Dir() + "/mnt-zemo-" + sTag;
  m_sSsh = servers.Dir() + "/mnt-sshfs-" + sTag;
  m_sRclone = servers.Dir() + "/mnt-rclone-" + sTag;
  for (const std::string& s : {m_sZemo, m_sSsh, m_sRclone}) mkdir(s.c_str(), 0700);
  // Only these two clients are given a cache folder; sshfs is mounted without one.
  for (const char* p : {"zemo", "rclone"})
    mkdir((servers.Dir() + "/cache-" + p + "-" + sTag).c_str(), 0700);
  return MountZemo(servers, nZemoPort, sProblem) && MountSshfs(servers, nSshPort, sProblem) &&
         MountRclone(servers, nSshPort, sProblem);
}

bool CMountSet::MountZemo(const CMountServers& servers, int nPort, std::string& sProblem) {
  // This client stays running as m_mount, so readiness is read from its output instead of an exit
  // status.
  if (!m_mount.StartPiped({kEnv, "ZEMO_MOUNT_PASSWORD=alice-pw", "HOME=" + servers.Dir() + "/home",
                           ZEMO_TEST_MOUNT_EXE, "--cacert", servers.Cert(), "--cache",
                           servers.Dir() + "/cache-zemo-" + m_sTag,
                           "qztps://127.0.0.1:" + std::to_string(nPort) + "/", "alice", m_sZemo}) ||
      !m_mount.WaitFor("mounted " + m_sZemo))
    return Fail(sProblem, "cannot mount with zemo-test-mount: " + m_mount.Output());
  return true;
}

bool CMountSet::MountSshfs(const CMountServers& servers, int nPort, std::string& sProblem) {
  // The host key is new in each run, so it is accepted unseen and recorded nowhere. BatchMode
  // makes a failed key login end with an error instead of waiting at a prompt.
  std::string sOpts = "IdentityFile=" + servers.ClientKey() +
                      ",StrictHostKeyChecking=no,UserKnownHostsFile=/dev/null,"
                      "BatchMode=yes,LogLevel=ERROR";
  // sshfs goes into the background once mounted, so RunToEnd returns. The flag is set before the
  // mount table is checked, so the destructor unmounts even if that check fails.
  m_bSsh = RunToEnd({"/usr/bin/sshfs", "-p", std::to_string(nPort), "-o", sOpts,
                     "root@127.0.0.1:" + servers.Share(), m_sSsh});
  if (!m_bSsh || !IsMounted(m_sSsh)) return Fail(sProblem, "cannot mount with sshfs");
  return true;
}

// rclone's sftp remote "bench" comes from environment variables only.
bool CMountSet::MountRclone(const CMountServers& servers, int nPort, std::string& sProblem) {
  // rclone reads RCLONE_CONFIG_<remote>_<option>, so BENCH here must match the remote "bench:" in
  // the arguments.
  std::string sPre = "RCLONE_CONFIG_BENCH_";
  std::string sConf = servers.Dir() + "/rclone-" + m_sTag + ".conf";
  std::vector<std::string> args = {kEnv,
                                   "RCLONE_CONFIG=" + sConf,
                                   sPre + "TYPE=sftp",
                                   sPre + "HOST=127.0.0.1",
                                   sPre + "PORT=" + std::to_string(nPort),
                                   sPre + "USER=root",
                                   sPre + "KEY_FILE=" + servers.ClientKey(),
                                   sPre + "SHELL_TYPE=unix",
                                   sPre + "DISABLE_HASHCHECK=true",
                                   "/usr/bin/rclone",
                                   "mount",
                                   "bench:" + servers.Share(),
                                   m_sRclone,
                                   "--vfs-cache-mode",
                                   "full",
                                   "--cache-dir",
                                   servers.Dir() + "/cache-rclone-" + m_sTag,
                                   "--daemon"};
  // An empty file of its own keeps the user's rclone configuration out of the run.
  WriteText(sConf, "");
  // With --daemon the first process returns while a background one serves the mount, so the mount
  // table is checked as well.
  m_bRclone = RunToEnd(args);
  if (!m_bRclone || !IsMounted(m_sRclone)) return Fail(sProblem, "cannot mount with rclone");
  return true;
}

namespace {

// A file that cannot be opened gives an empty string, which KernelReadAhead shows as "?".
std::string FirstLine(const std::string& sPath) {
  std::ifstream f(sPath);
  std::string s;
  std::getline(f, s);
  return s;
}

// The kernel's read-ahead of the mount at `sPath` and its FUSE max_read.
std::string KernelReadAhead(const std::string& sPath) {
  struct stat st {};
  if (stat(sPath.c_str(), &st) != 0) return "not mounted";
  // sysfs names a backing device by the file system's device number, for example "0:52".
  const std::string sDev = std::to_string(major(st.st_dev)) + ":" + std::to_string(minor(st.st_dev));
  std::string sKb = FirstLine("/sys/class/bdi/" + sDev + "/read_ahead_kb");
  std::string sMaxRead = "default";
  std::ifstream f("/proc/self/mountinfo");
  std::string sLine;
  while (std::getline(f, sLine)) {
    if (sLine.find(" " + sPath + " ") == std::string::npos) continue;
    const size_t n = sLine.find("max_read=");
    // 9 is the length of "max_read=". With n at 100 and the next comma at 115 the value has 115 -
    // 100 - 9 = 6 characters. If nothing follows the value, the count becomes huge and substr
    // stops at the line's end.
    if (n != std::string::npos) sMaxRead = sLine.substr(n + 9, sLine.find_first_of(", ", n) - n - 9);
  }
  return "kernel read-ahead " + (sKb.empty() ? std::string("?") : sKb) + " KiB, max_read " +
         sMaxRead;
}

}  // namespace

std::string CMountSet::ReadAheadSettings() const {
  // Only the kernel figures are read live. The words on each client's own caching are fixed text
  // and must follow any change to the mount options above.
  return "  Zemo:   " + KernelReadAhead(m_sZemo) +
         "; its cache reads ahead in 10-block (320 KiB) requests (up to 1 MiB to a distant "
         "server), from four chunks doubling per read, paced by its rate limiter\n"
         "  sshfs:  " +
         KernelReadAhead(m_sSsh) +
         "; sshfs defaults (no cache options given)\n"
         "  rclone: " +
         KernelReadAhead(m_sRclone) +
         "; --vfs-cache-mode full, default --vfs-read-chunk-size 128M, --buffer-size 16M, "
         "--vfs-read-ahead 0\n";
}

bool StartCold(const std::string& sServerData) {
  // The kernel drops only clean pages, so dirty ones must be written back first.
  sync();
  std::ofstream drop("/proc/sys/vm/drop_caches");
  // "1" frees the page cache but not the cached directory entries and inodes.
  drop << "1\n";
  drop.close();
  // The stream is buffered, so a refused write may show only at close; the test has to come after
  // it.
  if (!drop) {
    fprintf(stderr, "cannot drop the page cache (/proc/sys/vm/drop_caches)\n");
    return false;
  }
  FillPageCache(sServerData);
  return true;
}

bool ReadWhole(const std::string& sPath, int64_t nSize,
               std::vector<std::chrono::steady_clock::time_point>* pMarks) {
  int fd = open(sPath.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    fprintf(stderr, "%s: %s\n", sPath.c_str(), strerror(errno));
    return false;
  }
  std::vector<char> buf(kChunk);
  int64_t nTotal = 0;
  ssize_t n;
  // Short reads are fine, as the bytes are added up. Each read that returns data leaves one mark;
  // the final one that finds the end leaves none.
  while ((n = read(fd, buf.data(), buf.size())) > 0) {
    nTotal += n;
    if (pMarks != nullptr) pMarks->push_back(std::chrono::steady_clock::now());
  }
  // Saved at once, because close may overwrite errno.
  int nErr = errno;
  close(fd);
  if (n != 0 || nTotal != nSize)
    fprintf(stderr, "%s: read %lld bytes: %s\n", sPath.c_str(), static_cast<long long>(nTotal),
            n < 0 ? strerror(nErr) : "end of file");
  // A file longer than nSize fails just as a shorter one does.
  return n == 0 && nTotal == nSize;
}

bool ReadRandom(const std::string& sPath, int64_t nSize, int nReads, int nThreads) {
  int fd = open(sPath.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    fprintf(stderr, "%s: %s\n", sPath.c_str(), strerror(errno));
    return false;
  }
  // One char per thread, not vector<bool>, whose packed bits would make threads write to the same
  // byte.
  std::vector<char> ok(static_cast<size_t>(nThreads), 1);
  auto reader = [&](int t) {
    std::mt19937_64 rng(42 + static_cast<uint64_t>(t));
    // Both bounds are included: 512 MiB holds 131,072 blocks, so the picks run from 0 to 131,071.
    // nSize must hold at least one block; a partial last block is never read.
    std::uniform_int_distribution<int64_t> pick(0, nSize / kRandomBlock - 1);
    char buf[kRandomBlock];
    // Threads take every nThreads-th read: 2000 reads on 16 threads are 125 each, thread 3 taking
    // 3, 19, 35 and so on. pread carries its own offset, so they can share the descriptor. A
    // failure stops only its own thread.
    for (int i = t; i < nReads && ok[t]; i += nThreads)
      ok[t] = pread(fd, buf, kRandomBlock, pick(rng) * kRandomBlock) ==
              static_cast<ssize_t>(kRandomBlock);
  };
  std::vector<std::thread> threads;
  for (int t = 1; t < nThreads; t++) threads.emplace_back(reader, t);
  // The calling thread is reader 0, so a depth of 1 starts no other thread.
  reader(0);
  for (std::thread& th : threads) th.join();
  close(fd);
  for (char c : ok)
    if (!c) fprintf(stderr, "%s: a random read failed or fell short\n", sPath.c_str());
  return std::all_of(ok.begin(), ok.end(), [](char c) { return c != 0; });
}

bool WriteFsync(const std::string& sSource, const std::string& sPath) {
  // conv=fsync makes dd flush the file once before it exits, so the time until RunToEnd returns
  // includes the flush.
  if (RunToEnd({"/bin/dd", "if=" + sSource, "of=" + sPath, "bs=1M", "conv=fsync"})) return true;
  fprintf(stderr, "%s: dd conv=fsync failed\n", sPath.c_str());
  return false;
}

}  // namespace zemo::bench
