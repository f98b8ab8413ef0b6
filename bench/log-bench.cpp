// log-bench.cpp: the log file writer under contention against the plain C
// way of logging.
//
// Eight threads write 100,000 lines each into one file. "/tav" goes
// through a `CLogFile` (lock, time stamp, thread id, one write per line);
// "/std" formats the same stamp and text with strftime and snprintf and
// appends each line with one write(2) on an O_APPEND descriptor, which
// needs no lock of its own. Both write into a temporary folder that is
// removed afterwards; the file is deleted after each iteration.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

#include "portable/sys/tav-log.h"
#include "portable/sys/tav-thread.h"

namespace {

constexpr int kThreads = 8;
constexpr int kLinesPerThread = 100000;

// A folder of mode 0700 under $TMPDIR (or /tmp), removed with its file.
class CBenchFolder {
 public:
  CBenchFolder() {
    const char* pszTmp = getenv("TMPDIR");
    std::string sTemplate = std::string(pszTmp && *pszTmp ? pszTmp : "/tmp") + "/log-bench-XXXXXX";
    std::vector<char> buf(sTemplate.begin(), sTemplate.end());
    buf.push_back('\0');
    if (mkdtemp(buf.data())) m_sPath = buf.data();
  }
  ~CBenchFolder() {
    if (!m_sPath.empty()) rmdir(m_sPath.c_str());
  }
  const std::string& Path() const { return m_sPath; }

 private:
  std::string m_sPath;
};

// The benchmark's own thread is writer 0: the library sizes the iteration
// count by that thread's CPU time, which must therefore include a share of
// the work.
void RunThreads(void (*pfnWriter)(void*, int), void* pTarget) {
  std::vector<std::thread> threads;
  for (int t = 1; t < kThreads; ++t) threads.emplace_back(pfnWriter, pTarget, t);
  pfnWriter(pTarget, 0);
  for (std::thread& th : threads) th.join();
}

void WriteWithLogFile(void* pLog, int nThread) {
  CLogFile* pLogFile = static_cast<CLogFile*>(pLog);
  for (int i = 0; i < kLinesPerThread; ++i)
    pLogFile->WriteDateLogFmtA("line %d of thread %d: copying folder contents\n", i, nThread);
}

void WriteWithSnprintf(void* pFd, int nThread) {
  int fd = *static_cast<int*>(pFd);
  long long nId = static_cast<long long>(TavGetCurrThreadId());
  char szLine[256];
  for (int i = 0; i < kLinesPerThread; ++i) {
    time_t tNow = time(nullptr);
    struct tm tmNow;
    localtime_r(&tNow, &tmNow);
    size_t n = strftime(szLine, sizeof szLine, "%y%m%d-%H%M%S", &tmNow);
    n += static_cast<size_t>(snprintf(szLine + n, sizeof szLine - n,
                                      " #%lld line %d of thread %d: copying folder contents\n", nId,
                                      i, nThread));
    benchmark::DoNotOptimize(write(fd, szLine, n));
  }
}

void BM_LogThreads_tav(benchmark::State& state) {
  CBenchFolder folder;
  int nOldPct = g_nFreeDiskSpacePctMin;
  g_nFreeDiskSpacePctMin = 0;  // a nearly full temporary volume must not stop the log
  CLogFile log;
  log.SetLogFolder(folder.Path().c_str(), false);
  std::string sFile = folder.Path() + "/bench.log";
  for (auto _ : state) {
    log.SetLogName("bench.log");
    RunThreads(WriteWithLogFile, &log);
    log.CloseLog(false);
    state.PauseTiming();
    unlink(sFile.c_str());
    state.ResumeTiming();
  }
  g_nFreeDiskSpacePctMin = nOldPct;
  state.SetItemsProcessed(state.iterations() * kThreads * kLinesPerThread);
}

void BM_LogThreads_std(benchmark::State& state) {
  CBenchFolder folder;
  std::string sFile = folder.Path() + "/bench.log";
  for (auto _ : state) {
    int fd = open(sFile.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    RunThreads(WriteWithSnprintf, &fd);
    close(fd);
    state.PauseTiming();
    unlink(sFile.c_str());
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kThreads * kLinesPerThread);
}

// No iteration count or time-type modifiers: they would be appended to the
// names and break the "/tav", "/std" pairing of the report.
BENCHMARK(BM_LogThreads_tav)->Name("log 8 threads x 100k lines/tav")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LogThreads_std)->Name("log 8 threads x 100k lines/std")->Unit(benchmark::kMillisecond);

}  // namespace
