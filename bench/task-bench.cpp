// task-bench.cpp: the worker pool against a plain std::thread pool.
//
// "task pool 1e6 small tasks 8 threads": each iteration starts 1,000,000
// tasks whose action adds one to a counter, on a context with eight
// workers kept alive, and waits until all have run. The yardstick is eight
// std::threads taking std::function jobs from one std::mutex-guarded deque
// with a condition variable, waiting for the same count.
#include <benchmark/benchmark.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "portable/sys/tav-task-context.h"

namespace {

constexpr int kThreads = 8;
constexpr int kTasks = 1000000;

class CCountAction : public CTavActionBase {
 public:
  explicit CCountAction(std::atomic<int64_t>* pCount) : CTavActionBase("bench"), m_pCount(pCount) {}
  using CTavActionBase::Execute;
  bool Execute(const CRefCountingPtr<ITavActionCallback>&, TavTermErr&,
               TAV::CStringT<char>&) override {
    m_pCount->fetch_add(1, std::memory_order_relaxed);
    return true;
  }

 private:
  std::atomic<int64_t>* m_pCount;
};

void BM_TaskPool_tav(benchmark::State& state) {
  TavTaskExecContext ctx(kThreads, kThreads);
  std::atomic<int64_t> nCount{0};
  for (auto _ : state) {
    for (int i = 0; i < kTasks; i++) ctx.Start(new CCountAction(&nCount));
    ctx.GetWorkerScheduler()->WaitAll(WaitTimeInterval::kInfinite);
  }
  benchmark::DoNotOptimize(nCount.load());
}

class CStdPool {
 public:
  CStdPool() {
    for (int i = 0; i < kThreads; i++) m_threads.emplace_back([this] { Work(); });
  }
  ~CStdPool() {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_bStop = true;
    }
    m_cv.notify_all();
    for (std::thread& t : m_threads) t.join();
  }
  void Submit(std::function<void()> job) {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_jobs.push_back(std::move(job));
      m_nPending++;
    }
    m_cv.notify_one();
  }
  void WaitAll() {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_cvDone.wait(lock, [this] { return m_nPending == 0; });
  }

 private:
  void Work() {
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
      m_cv.wait(lock, [this] { return m_bStop || !m_jobs.empty(); });
      if (m_jobs.empty()) return;
      std::function<void()> job = std::move(m_jobs.front());
      m_jobs.pop_front();
      lock.unlock();
      job();
      lock.lock();
      if (--m_nPending == 0) m_cvDone.notify_all();
    }
  }

  std::mutex m_mutex;
  std::condition_variable m_cv, m_cvDone;
  std::deque<std::function<void()>> m_jobs;
  int64_t m_nPending = 0;
  bool m_bStop = false;
  std::vector<std::thread> m_threads;
};

void BM_TaskPool_std(benchmark::State& state) {
  CStdPool pool;
  std::atomic<int64_t> nCount{0};
  for (auto _ : state) {
    for (int i = 0; i < kTasks; i++)
      pool.Submit([&nCount] { nCount.fetch_add(1, std::memory_order_relaxed); });
    pool.WaitAll();
  }
  benchmark::DoNotOptimize(nCount.load());
}

BENCHMARK(BM_TaskPool_tav)
    ->Name("task pool 1e6 small tasks 8 threads/tav")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_TaskPool_std)
    ->Name("task pool 1e6 small tasks 8 threads/std")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
