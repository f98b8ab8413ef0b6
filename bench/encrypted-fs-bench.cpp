// encrypted-fs-bench.cpp: the encrypting overlay over the local file system
// against openssl's own command on the same bytes:
//  - "encrypted fs write 1 GiB": a 1 GiB file read from the page cache in
//    256 KiB pieces and written through the overlay (`UploadBuf`), against
//    `openssl enc -aes-256-cbc -K <key> -iv <iv>` from the same file to a
//    file beside it;
//  - "encrypted fs read 1 GiB": the stored body read back through the
//    overlay (`DownloadBuf`, 256 KiB pieces) and dropped, against
//    `openssl enc -d` of the same cipher text into /dev/null.
// Both sides do AES-256-CBC with OpenSSL's EVP code; the figures compare
// what the overlay's stored form, buffering and file-system layer cost.
// Beside a gocryptfs mount (FUSE, as root) of a vault made with
// `gocryptfs -init`, password from a file:
//  - "encrypted fs vs gocryptfs write 1 GiB fsync": the overlay's write as
//    above, then every stored file fsync'ed, against
//    `dd bs=256K conv=fsync` of the plain file onto the mount;
//  - "encrypted fs vs gocryptfs read 1 GiB": the overlay's read as above,
//    against `dd bs=256K` from the mount into /dev/null. The mount is
//    unmounted and mounted again before each read (off the clock), so the
//    kernel holds no page of the mounted file; on both sides the stored
//    (encrypted) bytes are in the page cache: a warm store, a cold mount,
//    no page cache dropped.
// Every timed write starts after a sync(2) off the clock, so that no
// earlier case's dirty pages are written back during it. The files live
// in a temporary folder removed at exit; gocryptfs is unmounted at exit.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <dirent.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "backends/encrypted/encrypted-file-sys.h"
#include "backends/local/local-fs-registry.h"
#include "bench/bench-peers.h"
#include "testsupport/peer-process.h"

extern char** environ;

namespace {

using CStr = TAV::CStringT<char>;

constexpr uint64_t kFileSize = uint64_t{1} << 30;
constexpr uint32_t kPiece = 256 * 1024;
// Any key and IV do for openssl's side: it encrypts the same amount.
constexpr const char* kKeyHex = "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f";
constexpr const char* kIvHex = "0f0e0d0c0b0a09080706050403020100";

// The folder with the plain file, the overlay's vault and openssl's files.
class CBenchFiles {
 public:
  CBenchFiles() {
    if (!m_dir.Make("encrypted-fs-bench")) return;
    const std::string sPlain = m_dir.Path() + "/plain";
    int fd = open(sPlain.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return;
    std::vector<char> piece(kPiece);
    bool bOk = true;
    for (uint64_t n = 0; bOk && n < kFileSize; n += kPiece) {
      for (uint32_t i = 0; i < kPiece; ++i)
        piece[i] = static_cast<char>((n + i) * 2654435761u >> 24);
      bOk = pwrite(fd, piece.data(), kPiece, static_cast<off_t>(n)) == kPiece;
    }
    close(fd);
    if (!bOk || mkdir((m_dir.Path() + "/vault").c_str(), 0700) != 0) return;
    TavTermErr err;
    CStr sErr;
    if (!QzLocalFileSysInit((m_dir.Path() + "/profile").c_str(), nullptr, err, sErr)) return;
    m_bReady = true;
  }
  std::string File(const char* pszName) const { return m_dir.Path() + "/" + pszName; }
  bool m_bReady = false;

 private:
  zemo::bench::CTempDir m_dir;
};

const CBenchFiles& Files() {
  static CBenchFiles files;
  return files;
}

bool ConnectOverlay(EncryptedFileSys& fs) {
  fs.SetPropInt(QzFileSys::eFsProps(139), 1);
  fs.SetPropInt(QzFileSys::eFsProps(140), 1);
  fs.SetPropStrA(QzFileSys::eFsProps(141), "bench password");
  QzFolderCoords coords;
  coords.conn.m_sUrlA = ("file://" + Files().File("vault")).c_str();
  TavTermErr err;
  CStr sErr;
  return fs.ConnectFS(coords, nullptr, err, sErr);
}

// Runs openssl with these arguments; true when it exits with 0.
bool RunOpenssl(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  std::string sProgram = "/usr/bin/openssl";
  argv.push_back(sProgram.data());
  std::vector<std::string> copy = args;
  for (std::string& s : copy) argv.push_back(s.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawn(&pid, sProgram.c_str(), nullptr, nullptr, argv.data(), environ) != 0)
    return false;
  int nStatus = 0;
  while (waitpid(pid, &nStatus, 0) < 0) {
  }
  return WIFEXITED(nStatus) && WEXITSTATUS(nStatus) == 0;
}

// Writes the plain file through the overlay as "/data"; false on failure.
bool WriteThroughOverlay(EncryptedFileSys& fs) {
  int fd = open(Files().File("plain").c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  std::vector<uint8_t> buf(kPiece);
  CFileInfo info;
  info.SetFile();
  info.size = static_cast<int64_t>(kFileSize);
  TavTermErr err;
  CStr sErr;
  bool bOk = fs.OpenUpload("/data", info, err, sErr);
  for (uint64_t n = 0; bOk && n < kFileSize; n += kPiece) {
    bOk = pread(fd, buf.data(), kPiece, static_cast<off_t>(n)) == kPiece &&
          fs.UploadBuf(buf.data(), kPiece, err, sErr);
  }
  close(fd);
  return fs.CloseUpload(bOk, err, sErr) && bOk;
}

void BM_Write_Tav(benchmark::State& state) {
  if (!Files().m_bReady) return state.SkipWithError("cannot make the files");
  EncryptedFileSys fs;
  if (!ConnectOverlay(fs)) return state.SkipWithError("cannot connect the overlay");
  zemo::bench::FillPageCache(Files().File("plain"));
  for (auto _ : state) {
    if (!WriteThroughOverlay(fs)) return state.SkipWithError("write failed");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kFileSize));
}

void BM_Write_Std(benchmark::State& state) {
  if (!Files().m_bReady) return state.SkipWithError("cannot make the files");
  zemo::bench::FillPageCache(Files().File("plain"));
  for (auto _ : state) {
    if (!RunOpenssl({"enc", "-aes-256-cbc", "-K", kKeyHex, "-iv", kIvHex, "-in",
                     Files().File("plain"), "-out", Files().File("openssl.enc")}))
      return state.SkipWithError("openssl enc failed");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kFileSize));
}

void BM_Read_Tav(benchmark::State& state) {
  if (!Files().m_bReady) return state.SkipWithError("cannot make the files");
  EncryptedFileSys fs;
  if (!ConnectOverlay(fs) || !WriteThroughOverlay(fs))
    return state.SkipWithError("cannot store the file");
  std::vector<uint8_t> buf(kPiece);
  TavTermErr err;
  CStr sErr;
  for (auto _ : state) {
    CFileInfo info;
    if (!fs.OpenDownload("/data", info, err, sErr)) return state.SkipWithError("open failed");
    uint64_t nTotal = 0;
    for (;;) {
      uint32_t nRead = 0;
      if (!fs.DownloadBuf(buf.data(), kPiece, nRead, err, sErr))
        return state.SkipWithError("read failed");
      if (nRead == 0) break;
      nTotal += nRead;
    }
    fs.CloseDownload(true, err, sErr);
    if (nTotal != kFileSize) return state.SkipWithError("short read");
    benchmark::DoNotOptimize(buf.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kFileSize));
}

void BM_Read_Std(benchmark::State& state) {
  if (!Files().m_bReady) return state.SkipWithError("cannot make the files");
  if (!RunOpenssl({"enc", "-aes-256-cbc", "-K", kKeyHex, "-iv", kIvHex, "-in",
                   Files().File("plain"), "-out", Files().File("openssl.enc")}))
    return state.SkipWithError("openssl enc failed");
  zemo::bench::FillPageCache(Files().File("openssl.enc"));
  for (auto _ : state) {
    if (!RunOpenssl({"enc", "-d", "-aes-256-cbc", "-K", kKeyHex, "-iv", kIvHex, "-in",
                     Files().File("openssl.enc"), "-out", "/dev/null"}))
      return state.SkipWithError("openssl enc -d failed");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kFileSize));
}

// fsync of every file the overlay stored in the vault; false when one
// fails.
bool SyncVault() {
  const std::string sVault = Files().File("vault");
  DIR* pDir = opendir(sVault.c_str());
  if (pDir == nullptr) return false;
  bool bOk = true;
  while (dirent* p = readdir(pDir)) {
    if (p->d_type != DT_REG) continue;
    const int fd = open((sVault + "/" + p->d_name).c_str(), O_RDONLY | O_CLOEXEC);
    bOk = fd >= 0 && fsync(fd) == 0 && bOk;
    if (fd >= 0) close(fd);
  }
  closedir(pDir);
  return bOk;
}

// A gocryptfs vault beside the overlay's, mounted on demand; unmounted
// when the run ends.
class CGocryptfs {
 public:
  static CGocryptfs& Get() {
    static CGocryptfs s_vault;
    return s_vault;
  }
  ~CGocryptfs() { Unmount(); }
  // Why gocryptfs cannot run here, or empty.
  const std::string& Problem() const { return m_sProblem; }
  std::string MountedFile() const { return Files().File("gocryptfs-mnt/data"); }
  bool Mount() {
    if (m_bMounted) return true;
    m_bMounted = zemo::test::RunToEnd({"/usr/bin/gocryptfs", "-q", "-passfile", m_sPassFile,
                                       m_sCipherDir, m_sMountDir});
    return m_bMounted;
  }
  void Unmount() {
    if (!m_bMounted) return;
    if (!zemo::test::RunToEnd({"/bin/fusermount3", "-u", m_sMountDir}))
      umount2(m_sMountDir.c_str(), MNT_DETACH);
    m_bMounted = false;
  }

 private:
  CGocryptfs() {
    if (!Files().m_bReady) {
      m_sProblem = "cannot make the files";
      return;
    }
    if (!zemo::test::HaveProgram("/usr/bin/gocryptfs") || access("/dev/fuse", R_OK | W_OK) != 0) {
      m_sProblem = "needs gocryptfs and /dev/fuse (root)";
      return;
    }
    m_sCipherDir = Files().File("gocryptfs-cipher");
    m_sMountDir = Files().File("gocryptfs-mnt");
    m_sPassFile = Files().File("gocryptfs-pass");
    const int fd = open(m_sPassFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const std::string sPwd = "bench password\n";
    const bool bPwd = fd >= 0 && write(fd, sPwd.data(), sPwd.size()) ==
                                     static_cast<ssize_t>(sPwd.size());
    if (fd >= 0) close(fd);
    if (!bPwd || mkdir(m_sCipherDir.c_str(), 0700) != 0 || mkdir(m_sMountDir.c_str(), 0700) != 0 ||
        !zemo::test::RunToEnd(
            {"/usr/bin/gocryptfs", "-init", "-q", "-passfile", m_sPassFile, m_sCipherDir})) {
      m_sProblem = "gocryptfs -init failed";
      return;
    }
    if (!Mount()) m_sProblem = "cannot mount the gocryptfs vault";
  }

  std::string m_sCipherDir, m_sMountDir, m_sPassFile, m_sProblem;
  bool m_bMounted = false;
};

bool DdToGocryptfs() {
  return zemo::test::RunToEnd({"/bin/dd", "if=" + Files().File("plain"),
                               "of=" + CGocryptfs::Get().MountedFile(), "bs=256K",
                               "conv=fsync"});
}

void BM_WriteFsync_Tav(benchmark::State& state) {
  if (!Files().m_bReady) return state.SkipWithError("cannot make the files");
  EncryptedFileSys fs;
  if (!ConnectOverlay(fs)) return state.SkipWithError("cannot connect the overlay");
  zemo::bench::FillPageCache(Files().File("plain"));
  for (auto _ : state) {
    state.PauseTiming();
    sync();
    state.ResumeTiming();
    if (!WriteThroughOverlay(fs) || !SyncVault()) return state.SkipWithError("write failed");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kFileSize));
}

void BM_WriteFsync_Gocryptfs(benchmark::State& state) {
  CGocryptfs& vault = CGocryptfs::Get();
  if (!vault.Problem().empty()) return state.SkipWithError(vault.Problem().c_str());
  zemo::bench::FillPageCache(Files().File("plain"));
  for (auto _ : state) {
    state.PauseTiming();
    sync();
    state.ResumeTiming();
    if (!DdToGocryptfs()) return state.SkipWithError("dd onto the gocryptfs mount failed");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kFileSize));
}

void BM_Read_Gocryptfs(benchmark::State& state) {
  CGocryptfs& vault = CGocryptfs::Get();
  if (!vault.Problem().empty()) return state.SkipWithError(vault.Problem().c_str());
  struct stat st {};
  if ((stat(vault.MountedFile().c_str(), &st) != 0 || st.st_size != static_cast<off_t>(kFileSize)) &&
      !DdToGocryptfs())
    return state.SkipWithError("cannot store the file on the gocryptfs mount");
  for (auto _ : state) {
    state.PauseTiming();
    vault.Unmount();
    const bool bMounted = vault.Mount();
    state.ResumeTiming();
    if (!bMounted) return state.SkipWithError("cannot mount the gocryptfs vault again");
    if (!zemo::test::RunToEnd(
            {"/bin/dd", "if=" + vault.MountedFile(), "of=/dev/null", "bs=256K"}))
      return state.SkipWithError("dd from the gocryptfs mount failed");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kFileSize));
}

}  // namespace

BENCHMARK(BM_Write_Tav)
    ->Name("encrypted fs write 1 GiB/tav")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2)
    ->UseRealTime();
BENCHMARK(BM_Write_Std)
    ->Name("encrypted fs write 1 GiB/std")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2)
    ->UseRealTime();
BENCHMARK(BM_Read_Tav)
    ->Name("encrypted fs read 1 GiB/tav")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2)
    ->UseRealTime();
BENCHMARK(BM_Read_Std)
    ->Name("encrypted fs read 1 GiB/std")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2)
    ->UseRealTime();
BENCHMARK(BM_WriteFsync_Tav)
    ->Name("encrypted fs vs gocryptfs write 1 GiB fsync/tav")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2)
    ->UseRealTime();
BENCHMARK(BM_WriteFsync_Gocryptfs)
    ->Name("encrypted fs vs gocryptfs write 1 GiB fsync/std")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2)
    ->UseRealTime();
BENCHMARK(BM_Read_Tav)
    ->Name("encrypted fs vs gocryptfs read 1 GiB/tav")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2)
    ->UseRealTime();
BENCHMARK(BM_Read_Gocryptfs)
    ->Name("encrypted fs vs gocryptfs read 1 GiB/std")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2)
    ->UseRealTime();
