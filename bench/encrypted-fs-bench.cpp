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
// The files live in a temporary folder removed at exit.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "backends/encrypted/encrypted-file-sys.h"
#include "backends/local/local-fs-registry.h"
#include "bench/bench-peers.h"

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
