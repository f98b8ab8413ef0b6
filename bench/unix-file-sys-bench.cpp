// unix-file-sys-bench.cpp: reading and writing a 1 GiB file in 256 KiB
// pieces through the local file system (`UnixFileSys`, positioned reads and
// writes by descriptor) against plain pread and pwrite.
//
// The file is made once per run in $TMPDIR (or /tmp) and removed at exit;
// both sides work on the same file, from the page cache, so the figures
// compare the file system's layer over the system calls.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "backends/local/unix-file-sys.h"

namespace {

using CStr = TAV::CStringT<char>;

constexpr uint64_t kFileSize = uint64_t{1} << 30;
constexpr uint32_t kPiece = 256 * 1024;

// The temporary folder with the one 1 GiB file.
class CBenchFile {
 public:
  CBenchFile() {
    const char* pszTmp = getenv("TMPDIR");
    std::string sTemplate =
        std::string(pszTmp && *pszTmp ? pszTmp : "/tmp") + "/unix-file-sys-bench-XXXXXX";
    std::vector<char> name(sTemplate.begin(), sTemplate.end());
    name.push_back('\0');
    if (mkdtemp(name.data()) == nullptr) return;
    m_sFolder = name.data();
    m_sFile = m_sFolder + "/data";
    int fd = open(m_sFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return;
    std::vector<char> piece(kPiece, 'z');
    for (uint64_t n = 0; n < kFileSize; n += kPiece) {
      if (pwrite(fd, piece.data(), kPiece, static_cast<off_t>(n)) != kPiece) break;
    }
    close(fd);
  }
  ~CBenchFile() {
    unlink(m_sFile.c_str());
    rmdir(m_sFolder.c_str());
  }

  std::string m_sFolder, m_sFile;
};

const CBenchFile& File() {
  static CBenchFile file;
  return file;
}

// A file system connected to the folder with the file open under
// descriptor 1 in `nMode`.
bool OpenThroughFs(UnixFileSys& fs, int nMode) {
  QzFolderCoords coords;
  coords.conn.m_sUrlA = ("file://" + File().m_sFolder).c_str();
  TavTermErr err;
  CStr sErr;
  CFileInfo info;
  g_bIsServer = true;
  return fs.ConnectFS(coords, nullptr, err, sErr) &&
         fs.OpenFile(1, "/data", nMode, info, err, sErr);
}

void BM_Read_Tav(benchmark::State& state) {
  UnixFileSys fs;
  if (!OpenThroughFs(fs, 0)) return state.SkipWithError("cannot open the file");
  std::vector<uint8_t> buf(kPiece);
  TavTermErr err;
  CStr sErr;
  for (auto _ : state) {
    for (uint64_t n = 0; n < kFileSize; n += kPiece) {
      uint32_t nRead = 0;
      if (!fs.ReadBufPosn(1, n, buf.data(), kPiece, nRead, err, sErr) || nRead != kPiece) {
        return state.SkipWithError("read failed");
      }
    }
    benchmark::DoNotOptimize(buf.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kFileSize));
}

void BM_Read_Std(benchmark::State& state) {
  int fd = open(File().m_sFile.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return state.SkipWithError("cannot open the file");
  std::vector<uint8_t> buf(kPiece);
  for (auto _ : state) {
    for (uint64_t n = 0; n < kFileSize; n += kPiece) {
      if (pread(fd, buf.data(), kPiece, static_cast<off_t>(n)) != kPiece) {
        close(fd);
        return state.SkipWithError("read failed");
      }
    }
    benchmark::DoNotOptimize(buf.data());
  }
  close(fd);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kFileSize));
}

void BM_Write_Tav(benchmark::State& state) {
  UnixFileSys fs;
  if (!OpenThroughFs(fs, 8 | 2)) return state.SkipWithError("cannot open the file");
  std::vector<uint8_t> buf(kPiece, 'w');
  TavTermErr err;
  CStr sErr;
  for (auto _ : state) {
    for (uint64_t n = 0; n < kFileSize; n += kPiece) {
      if (!fs.WriteBufPosn(1, n, buf.data(), kPiece, err, sErr)) {
        return state.SkipWithError("write failed");
      }
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kFileSize));
}

void BM_Write_Std(benchmark::State& state) {
  int fd = open(File().m_sFile.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return state.SkipWithError("cannot open the file");
  std::vector<uint8_t> buf(kPiece, 'w');
  for (auto _ : state) {
    for (uint64_t n = 0; n < kFileSize; n += kPiece) {
      if (pwrite(fd, buf.data(), kPiece, static_cast<off_t>(n)) != kPiece) {
        close(fd);
        return state.SkipWithError("write failed");
      }
    }
  }
  close(fd);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kFileSize));
}

}  // namespace

BENCHMARK(BM_Read_Tav)->Name("unixfs_read_1GiB_256KiB/tav")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Read_Std)->Name("unixfs_read_1GiB_256KiB/std")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Write_Tav)->Name("unixfs_write_1GiB_256KiB/tav")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Write_Std)->Name("unixfs_write_1GiB_256KiB/std")->Unit(benchmark::kMillisecond);
