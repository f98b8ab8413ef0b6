// tav-thread.cpp: thread ids.
#include "portable/sys/tav-thread.h"

#include <atomic>

namespace {
std::atomic<int64_t> g_nTavThreadCountTotal{0};
thread_local int64_t l_nThreadId = 0;
}  // namespace

int64_t GenerateNewThreadId() { return ++g_nTavThreadCountTotal + 1; }

TavThreadId TavGetCurrThreadId() {
  if (l_nThreadId == 0) l_nThreadId = GenerateNewThreadId();
  return TavThreadId(l_nThreadId);
}
