// lock-bench.cpp: the named critical section against std::recursive_mutex,
// and the event against a condition variable.
//
// "critical section uncontended" locks and unlocks on one thread; "critical
// section 8 threads" has eight threads each lock and unlock one shared
// section 100,000 times per iteration (threads started inside the
// iteration for both, as the pairing allows no thread modifiers).
// "event ping-pong" is one round trip per iteration between the benchmark
// thread and a partner: two automatic-reset events against a mutex with
// two condition variables and a turn flag.
#include <benchmark/benchmark.h>

#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "portable/sys/tav-event.h"
#include "portable/sys/tav-lock.h"

namespace {

constexpr int kThreads = 8;
constexpr int kLocksPerThread = 100000;

template <typename FWork>
void RunThreads(FWork work) {
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) threads.emplace_back(work);
  for (std::thread& th : threads) th.join();
}

void BM_LockUncontended_tav(benchmark::State& state) {
  QzAutoCriticalSection cs("BenchSection");
  for (auto _ : state) {
    cs.Lock("BM_LockUncontended_tav");
    cs.Unlock();
  }
}
void BM_LockUncontended_std(benchmark::State& state) {
  std::recursive_mutex mutex;
  for (auto _ : state) {
    mutex.lock();
    mutex.unlock();
  }
}
BENCHMARK(BM_LockUncontended_tav)->Name("critical section uncontended/tav");
BENCHMARK(BM_LockUncontended_std)->Name("critical section uncontended/std");

void BM_Lock8Threads_tav(benchmark::State& state) {
  QzAutoCriticalSection cs("BenchSection");
  int64_t nCounter = 0;
  for (auto _ : state) {
    RunThreads([&] {
      for (int i = 0; i < kLocksPerThread; ++i) {
        QzCritSecLock lock(cs, "BM_Lock8Threads_tav");
        ++nCounter;
      }
    });
  }
  benchmark::DoNotOptimize(nCounter);
  state.SetItemsProcessed(state.iterations() * kThreads * kLocksPerThread);
}
void BM_Lock8Threads_std(benchmark::State& state) {
  std::recursive_mutex mutex;
  int64_t nCounter = 0;
  for (auto _ : state) {
    RunThreads([&] {
      for (int i = 0; i < kLocksPerThread; ++i) {
        std::lock_guard<std::recursive_mutex> lock(mutex);
        ++nCounter;
      }
    });
  }
  benchmark::DoNotOptimize(nCounter);
  state.SetItemsProcessed(state.iterations() * kThreads * kLocksPerThread);
}
BENCHMARK(BM_Lock8Threads_tav)
    ->Name("critical section 8 threads/tav")
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Lock8Threads_std)
    ->Name("critical section 8 threads/std")
    ->Unit(benchmark::kMillisecond);

void BM_EventPingPong_tav(benchmark::State& state) {
  TavEvent ping, pong;
  ping.CreateEvent("ping", false, false);
  pong.CreateEvent("pong", false, false);
  bool bStop = false;  // written before the last ping, read after it
  std::thread partner([&] {
    TavTermErr err;
    TAV::CStringT<char> sErr;
    while (ping.WaitForEvent(TavEvent::kInfinite, err, sErr) && !bStop) pong.SetEvent(err, sErr);
  });
  TavTermErr err;
  TAV::CStringT<char> sErr;
  for (auto _ : state) {
    ping.SetEvent(err, sErr);
    pong.WaitForEvent(TavEvent::kInfinite, err, sErr);
  }
  bStop = true;
  ping.SetEvent(err, sErr);
  partner.join();
}
void BM_EventPingPong_std(benchmark::State& state) {
  std::mutex mutex;
  std::condition_variable cvPing, cvPong;
  bool bPing = false, bPong = false, bStop = false;
  std::thread partner([&] {
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
      cvPing.wait(lock, [&] { return bPing; });
      bPing = false;
      if (bStop) return;
      bPong = true;
      cvPong.notify_one();
    }
  });
  for (auto _ : state) {
    std::unique_lock<std::mutex> lock(mutex);
    bPing = true;
    cvPing.notify_one();
    cvPong.wait(lock, [&] { return bPong; });
    bPong = false;
  }
  {
    std::lock_guard<std::mutex> lock(mutex);
    bStop = bPing = true;
  }
  cvPing.notify_one();
  partner.join();
}
BENCHMARK(BM_EventPingPong_tav)->Name("event ping-pong/tav");
BENCHMARK(BM_EventPingPong_std)->Name("event ping-pong/std");

}  // namespace
