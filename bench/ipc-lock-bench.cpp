// ipc-lock-bench.cpp: the inter-process mutex against a bare flock.
//
// "inter-process mutex uncontended": one thread locks and unlocks a
// `CTavMutex` whose lock file lies in a temporary folder; the yardstick
// locks and unlocks flock(2) on an open descriptor of a file in the same
// folder.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "portable/sys/tav-ipc-lock.h"

namespace {

// A temporary folder of the run, removed with its lock files at exit.
std::string g_sLockDir;

void RemoveLockDir() {
  unlink((g_sLockDir + "/tav-lock-bench").c_str());
  unlink((g_sLockDir + "/flock-bench").c_str());
  rmdir(g_sLockDir.c_str());
}

std::string BenchLockDir() {
  if (g_sLockDir.empty()) {
    const char* pszTmp = getenv("TMPDIR");
    std::string sTemplate = std::string(pszTmp && *pszTmp ? pszTmp : "/tmp") + "/zemo-bench-XXXXXX";
    if (mkdtemp(sTemplate.data()) != nullptr) {
      g_sLockDir = sTemplate;
      atexit(RemoveLockDir);
    }
  }
  return g_sLockDir;
}

void BM_IpcMutex_tav(benchmark::State& state) {
  TAV::CStringT<char> sMsg;
  if (!TavInterProcessMutexStartUp(BenchLockDir().c_str(), sMsg)) {
    state.SkipWithError(sMsg.GetRawString());
    return;
  }
  CTavMutex m("bench");
  for (auto _ : state) {
    m.Lock(0xFFFFFFFF);
    m.Unlock();
  }
}
void BM_IpcMutex_std(benchmark::State& state) {
  std::string sPath = BenchLockDir() + "/flock-bench";
  int fd = open(sPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  for (auto _ : state) {
    flock(fd, LOCK_EX);
    flock(fd, LOCK_UN);
  }
  close(fd);
  unlink(sPath.c_str());
}
BENCHMARK(BM_IpcMutex_tav)->Name("inter-process mutex uncontended/tav");
BENCHMARK(BM_IpcMutex_std)->Name("inter-process mutex uncontended/std");

}  // namespace
