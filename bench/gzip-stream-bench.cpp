// gzip-stream-bench.cpp: the gzip file stream over a file stream against
// the gzip program, on 256 MiB of mixed text (words, numbers, line feeds).
//
//  - "gzip stream write 256 MiB": `TavZipFileStream` (level 5) over a
//    `TavFileStream`, fed 64 KiB at a time through `PutStr`, against
//    `gzip -5 -c` into a file;
//  - "gzip stream read 256 MiB": gzip's own output read back through a
//    `TavZipFileStream` over a `TavFileStream` in `GetStr` pieces of 64 KiB,
//    against `gzip -dc` into /dev/null.
// Both sides read their input from the page cache (it was just written)
// and neither syncs its output. The time is real time: the yardstick runs
// in a child process.
#include <benchmark/benchmark.h>

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "portable/files/tav-file-stream.h"
#include "portable/streams/tav-zip-stream.h"

namespace {

using CStr = TAV::CStringT<char>;

constexpr size_t kTextSize = size_t{256} << 20;

// The temporary folder with the text and gzip's compressed copy of it.
class CGzipBenchFiles {
 public:
  CGzipBenchFiles() {
    const char* pszTmp = getenv("TMPDIR");
    std::string sTemplate = std::string(pszTmp && *pszTmp ? pszTmp : "/tmp") + "/gzip-bench-XXXXXX";
    std::vector<char> name(sTemplate.begin(), sTemplate.end());
    name.push_back('\0');
    if (mkdtemp(name.data()) == nullptr) return;
    m_sFolder = name.data();
    m_sText = m_sFolder + "/text";
    m_sGzip = m_sFolder + "/text.gz";
    m_sOurs = m_sFolder + "/ours.gz";
    m_sTheirs = m_sFolder + "/theirs.gz";
    FILE* fp = fopen(m_sText.c_str(), "wb");
    if (fp == nullptr) return;
    std::mt19937 rng(7);
    static const char* const kWords[] = {"stream", "the", "folder", "cache", "block", "of",
                                         "remote", "a",   "file",   "zemo",  "server"};
    std::string sChunk;
    for (size_t nDone = 0; nDone < kTextSize;) {
      sChunk.clear();
      while (sChunk.size() < 65536) {
        sChunk += kWords[rng() % 11];
        if (rng() % 4 == 0) sChunk += " " + std::to_string(rng() % 1000000);
        sChunk += rng() % 12 == 0 ? '\n' : ' ';
      }
      size_t n = std::min(sChunk.size(), kTextSize - nDone);
      fwrite(sChunk.data(), 1, n, fp);
      nDone += n;
    }
    fclose(fp);
    m_bReady = Shell("gzip -5 -c '" + m_sText + "' > '" + m_sGzip + "'");
  }
  ~CGzipBenchFiles() {
    for (const std::string* p : {&m_sText, &m_sGzip, &m_sOurs, &m_sTheirs}) unlink(p->c_str());
    rmdir(m_sFolder.c_str());
  }
  static bool Shell(const std::string& sCommand) { return std::system(sCommand.c_str()) == 0; }

  bool m_bReady = false;
  std::string m_sFolder, m_sText, m_sGzip, m_sOurs, m_sTheirs;
};

const CGzipBenchFiles& Files() {
  static CGzipBenchFiles files;
  return files;
}

bool OpenFile(const std::string& sPath, bool bRead, TAV::CTavAutoPtr<TavStream>& pZip,
              benchmark::State& state) {
  TAV::CTavAutoPtr<TavStream> pFile(new TavFileStream(CStr(sPath.c_str())));
  TavTermErr err;
  CStr sErr;
  bool bOk =
      pFile->Open(bRead, err, sErr) && (bRead ? TavOpenZipStreamRead(pFile, pZip, err, sErr)
                                              : TavOpenZipStreamWrite(pFile, pZip, err, sErr));
  if (!bOk) state.SkipWithError(sErr.GetRawString());
  return bOk;
}

void BM_GzipWrite_tav(benchmark::State& state) {
  if (!Files().m_bReady) return state.SkipWithError("no test data (gzip missing?)");
  for (auto _ : state) {
    FILE* fp = fopen(Files().m_sText.c_str(), "rb");
    TAV::CTavAutoPtr<TavStream> pZip;
    if (fp == nullptr || !OpenFile(Files().m_sOurs, false, pZip, state)) {
      if (fp) fclose(fp);
      return;
    }
    TavTermErr err;
    CStr sErr;
    std::vector<char> buf(65536);
    for (size_t n; (n = fread(buf.data(), 1, buf.size(), fp)) > 0;) {
      pZip->PutStr(CStr(buf.data(), static_cast<int>(n)), err, sErr);
    }
    fclose(fp);
    if (!pZip->Close(err, sErr)) return state.SkipWithError(sErr.GetRawString());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kTextSize));
}

void BM_GzipWrite_std(benchmark::State& state) {
  if (!Files().m_bReady) return state.SkipWithError("no test data (gzip missing?)");
  for (auto _ : state) {
    if (!CGzipBenchFiles::Shell("gzip -5 -c '" + Files().m_sText + "' > '" + Files().m_sTheirs +
                                "'")) {
      return state.SkipWithError("gzip failed");
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kTextSize));
}

void BM_GzipRead_tav(benchmark::State& state) {
  if (!Files().m_bReady) return state.SkipWithError("no test data (gzip missing?)");
  for (auto _ : state) {
    TAV::CTavAutoPtr<TavStream> pZip;
    if (!OpenFile(Files().m_sGzip, true, pZip, state)) return;
    TavTermErr err;
    CStr sErr;
    CStr sPiece;
    size_t nBytes = 0;
    while (pZip->GetStr(sPiece, 65536, err, sErr))
      nBytes += static_cast<size_t>(sPiece.GetLength());
    nBytes += static_cast<size_t>(sPiece.GetLength());  // the last piece, short
    benchmark::DoNotOptimize(sPiece.GetRawString());
    if (nBytes != kTextSize) return state.SkipWithError(sErr.GetRawString());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kTextSize));
}

void BM_GzipRead_std(benchmark::State& state) {
  if (!Files().m_bReady) return state.SkipWithError("no test data (gzip missing?)");
  for (auto _ : state) {
    if (!CGzipBenchFiles::Shell("gzip -dc '" + Files().m_sGzip + "' > /dev/null")) {
      return state.SkipWithError("gzip failed");
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kTextSize));
}

BENCHMARK(BM_GzipWrite_tav)
    ->Name("gzip stream write 256 MiB/tav")
    ->UseRealTime()
    ->Iterations(2)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GzipWrite_std)
    ->Name("gzip stream write 256 MiB/std")
    ->UseRealTime()
    ->Iterations(2)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GzipRead_tav)
    ->Name("gzip stream read 256 MiB/tav")
    ->UseRealTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GzipRead_std)
    ->Name("gzip stream read 256 MiB/std")
    ->UseRealTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

}  // namespace
