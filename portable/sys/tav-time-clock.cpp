// tav-time-clock.cpp: the current time, the coarse monotonic seconds and
// the test hook in front of both.
//
// The coarse clock is a single atomic that a detached background thread
// ("tav-clock") sets to the whole seconds of CLOCK_MONOTONIC just after
// each second boundary, so readers pay one memory load instead of a clock
// call (even the vDSO's coarse clock costs more than a bare lock and
// unlock). The thread starts on the first read, blocks every signal, and
// touches nothing but that atomic, so it is harmless during start-up and
// exit. A forked child has no such thread: it starts its own on its first
// read. Where no thread can be made, every read asks the clock itself.
#include <errno.h>
#include <pthread.h>
#include <signal.h>

#include <ctime>

#include "portable/sys/tav-time.h"

namespace tav_time_internal {

// Relaxed atomics so that a test's install is a defined write even while a
// stray thread reads the clock.
std::atomic<int64_t (*)()> g_pfnTimeSource{nullptr};
std::atomic<int64_t> g_nCoarseSeconds{0};

}  // namespace tav_time_internal

namespace {

using tav_time_internal::g_nCoarseSeconds;

pthread_mutex_t s_startLock = PTHREAD_MUTEX_INITIALIZER;
bool s_bStarted = false;               // guarded by s_startLock
std::atomic<bool> s_bNoTicker{false};  // no thread could be made

// Seconds of the monotonic clock, moved by one so that no value is 0 (the
// mark of a clock that does not tick).
int64_t ReadMonotonic(timespec* pNow = nullptr) {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  if (pNow) *pNow = ts;
  return static_cast<int64_t>(ts.tv_sec) + 1;
}

void* Tick(void*) {
  for (;;) {
    timespec now;
    g_nCoarseSeconds.store(ReadMonotonic(&now), std::memory_order_relaxed);
    // Wake just past the next whole second, so the value changes when the
    // clock's seconds do.
    timespec wake = {now.tv_sec + 1, 1000000};
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &wake, nullptr) == EINTR) {
    }
  }
  return nullptr;
}

void OnForkChild() {
  pthread_mutex_init(&s_startLock, nullptr);
  s_bStarted = false;
  g_nCoarseSeconds.store(0, std::memory_order_relaxed);
}

bool StartTicker() {
  static const bool s_bAtFork = (pthread_atfork(nullptr, nullptr, OnForkChild), true);
  (void)s_bAtFork;
  pthread_attr_t attr;
  if (pthread_attr_init(&attr) != 0) return false;
  pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  pthread_attr_setstacksize(&attr, 64 * 1024);
  sigset_t all, old;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &old);
  pthread_t thread;
  const bool bMade = pthread_create(&thread, &attr, Tick, nullptr) == 0;
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  pthread_attr_destroy(&attr);
  if (bMade) pthread_setname_np(thread, "tav-clock");
  return bMade;
}

}  // namespace

int64_t tav_time_internal::CoarseSecondsSlow() {
  if (s_bNoTicker.load(std::memory_order_relaxed)) return ReadMonotonic();
  pthread_mutex_lock(&s_startLock);
  if (!s_bStarted) {
    s_bStarted = true;
    // A value before the thread runs, so readers never wait for it.
    g_nCoarseSeconds.store(ReadMonotonic(), std::memory_order_relaxed);
    if (!StartTicker()) {
      s_bNoTicker.store(true, std::memory_order_relaxed);
      g_nCoarseSeconds.store(0, std::memory_order_relaxed);
    }
  }
  pthread_mutex_unlock(&s_startLock);
  const int64_t nNow = g_nCoarseSeconds.load(std::memory_order_relaxed);
  return nNow > 0 ? nNow : ReadMonotonic();
}

void TavSetCurrentTimeSource(int64_t (*pfnNow)()) {
  tav_time_internal::g_pfnTimeSource.store(pfnNow, std::memory_order_relaxed);
}

CTime CTime::GetCurrentTime() {
  int64_t (*pfnNow)() = tav_time_internal::g_pfnTimeSource.load(std::memory_order_relaxed);
  return CTime(pfnNow ? pfnNow() : static_cast<int64_t>(time(nullptr)));
}
