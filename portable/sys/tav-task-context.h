// tav-task-context.h: the execution context through which components start
// their background work.
//
// A `TavTaskExecContext` pairs a main-thread scheduler, bound to the
// thread that made the context, with a worker pool of its own. Owners hold
// it (usually in an auto pointer) and delete it when they close: deleting
// it, or `StopAll`, cancels everything it started and ends its workers;
// the context stays usable after `StopAll`.
//
//   TavTaskExecContext ctx(1, 1);          // one worker, kept alive
//   auto spTask = ctx.Start(new CTestConnectionAction(...));
//   spTask->NextOnMain(new CShowResultAction(...));
//
// Only a context made on the main thread may be given main-thread work.
//
// Thread-safety: any thread; the schedulers and tasks lock as described in
// tav-task-schedulers.h and tav-tasks.h. `GlobalThreadPool` is made once.
#pragma once

#include "portable/core/tav-array.h"
#include "portable/sys/tav-task-schedulers.h"

class TavTaskExecContext {
 public:
  using TaskPtr = CRefCountingPtr<ITavTask>;
  using ActionPtr = CRefCountingPtr<ITavAction>;
  using SchedulerPtr = CRefCountingPtr<ITavTaskScheduler>;

  // At most 30 workers, none kept alive.
  TavTaskExecContext() { Init(30, 0); }
  TavTaskExecContext(int nMaxThreads, int nKeepThreads) { Init(nMaxThreads, nKeepThreads); }
  // `StopAll`, then lets go of both schedulers.
  virtual ~TavTaskExecContext();
  TavTaskExecContext(const TavTaskExecContext&) = delete;
  TavTaskExecContext& operator=(const TavTaskExecContext&) = delete;

  // New schedulers: a pool with these limits and a main-thread scheduler of
  // the calling thread. The old ones are released, not stopped.
  void Init(int nMaxThreads, int nKeepThreads);

  static SchedulerPtr NewLocalThreadPool(int nMaxThreads, int nKeepThreads);
  // A new main-thread scheduler owned by the calling thread.
  static SchedulerPtr CurrentCtx();
  // The process-wide pool (at most 50 workers, none kept), made on first
  // use and never stopped by a context.
  static SchedulerPtr GlobalThreadPool();

  const SchedulerPtr& GetMainScheduler() const { return m_main_scheduler; }
  const SchedulerPtr& GetWorkerScheduler() const { return m_worker_scheduler; }

  // A task for the action with both schedulers set, not started.
  TaskPtr CreateTask(const ActionPtr& action);
  // `CreateTask`, then `Start` (worker pool) or `StartOnMain`.
  TaskPtr Start(const ActionPtr& action);
  TaskPtr StartOnMain(const ActionPtr& action);
  // Starts the action and waits without limit for its task to complete.
  void RunAndWait(const ActionPtr& action);
  // Waits without limit for the main scheduler, then for the pool.
  void WaitAll();
  // True when every task (WaitAll) or at least one (WaitAny) completed
  // within `nMilliSec` (0xFFFFFFFF: no limit; 0 looks once). An empty set
  // gives true at once.
  static bool WaitAll(const TAV::CTavArray<TaskPtr>& tasks, uint32_t nMilliSec);
  static bool WaitAny(const TAV::CTavArray<TaskPtr>& tasks, uint32_t nMilliSec);
  // `StopAll` of the main scheduler, then of the pool.
  void StopAll();

 private:
  SchedulerPtr m_main_scheduler;
  SchedulerPtr m_worker_scheduler;
};
