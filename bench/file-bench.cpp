// file-bench.cpp: the buffered file reader and writer (`CTavFileBufIO`)
// against stdio's fread/fwrite, getc and fgets over 64 MiB files.
//
// The files live in a temporary folder made on first use and removed at
// exit. Reads come from the page cache on both sides, so the figures
// compare the buffering layers, not the disk.
#include <benchmark/benchmark.h>

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "portable/files/tav-file-info.h"
#include "portable/files/tav-file-io.h"

namespace {

using CStr = TAV::CStringT<char>;

// A multiple of 4096 and of 64, so each loop that counts up to it moves exactly 64 MiB: 16,384
// pieces of 4 KiB, or 1,048,576 pieces or lines of 64 bytes. A piece size that does not divide it
// would write more than the reported byte count.
constexpr size_t kFileSize = size_t{64} << 20;
constexpr size_t kLineLen = 64;  // 63 bytes and a line feed

// The temporary folder and its two files: one that the write cases
// overwrite, one of 64-byte lines that the read cases read.
class CBenchFiles {
 public:
  // When the folder cannot be made, all three paths stay empty. The file for the read cases is
  // filled here; the one for the write cases only gets its name, and the cases create it.
  CBenchFiles() {
    const char* pszTmp = getenv("TMPDIR");
    std::string sTemplate = std::string(pszTmp && *pszTmp ? pszTmp : "/tmp") + "/file-bench-XXXXXX";
    // mkdtemp replaces the X's in place, so it needs a writable buffer. The copied range leaves
    // out the string's terminator, hence the extra '\0'.
    std::vector<char> name(sTemplate.begin(), sTemplate.end());
    name.push_back('\0');
    if (mkdtemp(name.data()) == nullptr) return;
    m_sFolder = name.data();
    m_sWrite = m_sFolder + "/write";
    m_sRead = m_sFolder + "/read";
    std::string sLine(kLineLen - 1, 'x');
    sLine += '\n';
    FILE* fp = fopen(m_sRead.c_str(), "wb");
    if (fp == nullptr) return;
    for (size_t n = 0; n < kFileSize; n += kLineLen) fwrite(sLine.data(), 1, kLineLen, fp);
    fclose(fp);
  }
  // rmdir removes only an empty folder, so both files go first; another file placed there would
  // need its own unlink.
  ~CBenchFiles() {
    unlink(m_sWrite.c_str());
    unlink(m_sRead.c_str());
    rmdir(m_sFolder.c_str());
  }

  std::string m_sFolder, m_sWrite, m_sRead;
};

// The static is built on the first call and destroyed at normal exit, so all cases share one
// folder and one filled read file.
const CBenchFiles& Files() {
  static CBenchFiles files;
  return files;
}

void WriteTav(benchmark::State& state, size_t nPiece) {
  const std::string sPiece(nPiece, 'w');
  // Asking for the path before the loop keeps a first-use setup, with its 64 MiB of writes, out of
  // the timing.
  CStr sPath(Files().m_sWrite.c_str());
  for (auto _ : state) {
    CTavFileBufIO f;
    TavTermErr err;
    CStr sErr;
    if (!QzOpenLocalFileForWrite(sPath, false, QzAttr_UnixBits | 0644, f, err, sErr)) {
      // SkipWithError only marks the case as failed; the return is what leaves the loop.
      state.SkipWithError(sErr.GetRawString());
      return;
    }
    for (size_t n = 0; n < kFileSize; n += nPiece) {
      QzWriteMemToLocalFile(f, sPiece.data(), static_cast<uint32_t>(nPiece), err, sErr);
    }
    QzCloseLocalFile(f, err, sErr);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kFileSize));
}

void WriteStd(benchmark::State& state, size_t nPiece) {
  const std::string sPiece(nPiece, 'w');
  for (auto _ : state) {
    // "wb" truncates, so each iteration writes the file anew from length zero instead of growing
    // it.
    FILE* fp = fopen(Files().m_sWrite.c_str(), "wb");
    if (fp == nullptr) {
      state.SkipWithError("fopen failed");
      return;
    }
    for (size_t n = 0; n < kFileSize; n += nPiece) fwrite(sPiece.data(), 1, nPiece, fp);
    // fclose writes out what stdio still buffers, so it belongs inside the timed loop.
    fclose(fp);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kFileSize));
}

void BM_Write4KiB_tav(benchmark::State& state) { WriteTav(state, 4096); }
void BM_Write4KiB_std(benchmark::State& state) { WriteStd(state, 4096); }
void BM_Write64B_tav(benchmark::State& state) { WriteTav(state, 64); }
void BM_Write64B_std(benchmark::State& state) { WriteStd(state, 64); }
BENCHMARK(BM_Write4KiB_tav)
    ->Name("file write 64 MiB in 4 KiB pieces/tav")
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Write4KiB_std)
    ->Name("file write 64 MiB in 4 KiB pieces/std")
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Write64B_tav)
    ->Name("file write 64 MiB in 64-byte pieces/tav")
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Write64B_std)
    ->Name("file write 64 MiB in 64-byte pieces/std")
    ->Unit(benchmark::kMillisecond);

void BM_ReadBytes_tav(benchmark::State& state) {
  CStr sPath(Files().m_sRead.c_str());
  for (auto _ : state) {
    CTavFileBufIO f;
    TavTermErr err;
    CStr sErr;
    if (!QzOpenLocalFileForRead(sPath, f, err, sErr)) {
      state.SkipWithError(sErr.GetRawString());
      return;
    }
    unsigned char ch = 0;
    bool bEOF = false;
    // The sum gives each byte a use. It may wrap, which is well defined for unsigned: a line adds
    // 63 * 120 + 10 = 7570, and all lines together 7,937,720,320, more than 32 bits hold.
    unsigned nSum = 0;
    while (QzReadCharFromLocalFile(f, ch, bEOF, err, sErr) && !bEOF) nSum += ch;
    benchmark::DoNotOptimize(nSum);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kFileSize));
}

void BM_ReadBytes_std(benchmark::State& state) {
  for (auto _ : state) {
    FILE* fp = fopen(Files().m_sRead.c_str(), "rb");
    if (fp == nullptr) {
      state.SkipWithError("fopen failed");
      return;
    }
    unsigned nSum = 0;
    // ch is an int so that EOF stays distinct from a byte of value 0xFF.
    for (int ch; (ch = getc(fp)) != EOF;) nSum += static_cast<unsigned>(ch);
    benchmark::DoNotOptimize(nSum);
    fclose(fp);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kFileSize));
}
BENCHMARK(BM_ReadBytes_tav)
    ->Name("file read 64 MiB byte by byte/tav")
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadBytes_std)
    ->Name("file read 64 MiB byte by byte/std")
    ->Unit(benchmark::kMillisecond);

void BM_ReadLines_tav(benchmark::State& state) {
  CStr sPath(Files().m_sRead.c_str());
  for (auto _ : state) {
    CTavFileBufIO f;
    TavTermErr err;
    CStr sErr;
    if (!QzOpenLocalFileForRead(sPath, f, err, sErr)) {
      state.SkipWithError(sErr.GetRawString());
      return;
    }
    CStr sLine;
    bool bEOF = false;
    size_t nTotal = 0;
    while (QzReadLineFromLocalFile(f, sLine, 128, bEOF, err, sErr) && !bEOF) {
      nTotal += static_cast<size_t>(sLine.GetLength());
    }
    // Without this the compiler could treat the total as unused and drop the work behind it.
    benchmark::DoNotOptimize(nTotal);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kFileSize));
}

void BM_ReadLines_std(benchmark::State& state) {
  for (auto _ : state) {
    FILE* fp = fopen(Files().m_sRead.c_str(), "rb");
    if (fp == nullptr) {
      state.SkipWithError("fopen failed");
      return;
    }
    // Each line becomes a string, as on the other side.
    char line[128];
    std::string sLine;
    size_t nTotal = 0;
    // fgets takes at most 127 characters here, so a 64-byte line arrives in one call; a line
    // longer than that would be counted in parts.
    while (fgets(line, sizeof line, fp) != nullptr) {
      size_t n = strlen(line);
      // Drops the line feed, 64 to 63 characters, for a total of 66,060,288. The n > 0 test keeps
      // the index valid when strlen gives 0.
      if (n > 0 && line[n - 1] == '\n') --n;
      sLine.assign(line, n);
      nTotal += sLine.size();
    }
    benchmark::DoNotOptimize(nTotal);
    fclose(fp);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kFileSize));
}
// The names in a pair differ only after the slash, which marks the side measured.
BENCHMARK(BM_ReadLines_tav)
    ->Name("file read 64 MiB in 64-byte lines/tav")
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadLines_std)
    ->Name("file read 64 MiB in 64-byte lines/std")
    ->Unit(benchmark::kMillisecond);

}  // namespace
