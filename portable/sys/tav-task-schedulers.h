// tav-task-schedulers.h: the two schedulers of the task framework.
//
// `TavTaskSchedulerOnThreadMsgQueue` runs tasks one at a time on the
// thread that made it (in programs with a user interface, the main
// thread). Linux has no main run loop of its own: the layer that owns the
// main thread's event loop installs `TavSetMsgQueueTimer`, a hook that is
// told when a scheduler's queue goes from empty to busy (start a repeating
// 1 ms timer that calls `ExecuteNextTask` on that thread) and back (stop
// it). Without a hook, queued tasks run when the owning thread calls
// `RunTasks`, `WaitAll` or `StopAll`, or waits for a task with `Wait`.
//
// `TavTaskSchedulerOnThreadPool` runs tasks on worker threads that it
// starts on demand, up to `max_threads` (0 or less: no limit), keeps up to
// `keep_threads` idle ones alive, and ends the others as soon as they find
// the queue empty. A worker that finishes a task takes the next queued one
// itself, preferring the tasks it queued (the follow-ups of the task it
// just ran).
//
// Stopping: `StopAll` cancels every queued and running task and ends and
// joins every worker; every task it cancels completes as canceled (its
// action does not run), so `Wait` and `Stop` on it return. A task given to
// a pool while it stops completes as canceled at once. The pool is usable
// again after `StopAll`.
//
// Lock order (see tav-tasks.h): a scheduler's lock is taken after a task's,
// never before; schedulers read task states without the task's lock and
// cancel or complete tasks only after letting go of their own lock.
//
// Thread-safety: `ScheduleTask`, `WaitAll` and `StopAll` from any thread;
// `ExecuteNextTask` of the message-queue scheduler only on its thread (a
// fatal assertion otherwise). Assertions name tav-lib/portable/tav-tasks.
#pragma once

#include <atomic>
#include <cstdint>

#include "portable/core/tav-array.h"
#include "portable/core/tav-list.h"
#include "portable/core/tav-map.h"
#include "portable/sys/tav-tasks.h"
#include "portable/sys/tav-thread.h"

class TavTaskSchedulerOnThreadMsgQueue;

// The main loop's timer hook: `bStart` true when the scheduler's queue
// became busy, false when a run left it empty. Null (the default): no
// timer. Install it at start-up, before schedulers exist.
using PfnTavMsgQueueTimer = void (*)(TavTaskSchedulerOnThreadMsgQueue* pScheduler, bool bStart);
void TavSetMsgQueueTimer(PfnTavMsgQueueTimer pfnTimer);

// A counted task pointer as a container element.
struct CTavTaskRef {
  using tav_relocatable = std::true_type;
  CRefCountingPtr<ITavTask> m_task;
};

class TavTaskSchedulerOnThreadMsgQueue
    : public CIUnknownSimpleImpl<TavTaskSchedulerOnThreadMsgQueue, ITavTaskScheduler, &IID_Null> {
 public:
  TavTaskSchedulerOnThreadMsgQueue();
  // Forgets queued and running tasks and stops the timer; neither cancels
  // nor waits.
  ~TavTaskSchedulerOnThreadMsgQueue() override;

  void ScheduleTask(const CRefCountingPtr<ITavTask>& task) override;
  // On its own thread: runs queued tasks until none is left (true), or
  // until the time ran out after a task (false). Elsewhere: waits until the
  // queue is empty.
  bool WaitAll(uint32_t nMilliSec) override;
  // Cancels queued and running tasks, then WaitAll without limit. On
  // another thread with no timer installed the canceled tasks are completed
  // there, so the stop cannot hang.
  void StopAll() override;
  // On its own thread `ExecuteNextTask`; elsewhere false.
  bool RunTasks() override;

  // Runs the next task that has not completed yet; false when none.
  bool ExecuteNextTask();
  TavThreadId GetThreadId() const { return m_tid; }

 private:
  CRefCountingPtr<ITavTask> PopNextTask();  // under m_cs
  void ForgetQueued(TavThreadId tid);       // under m_cs

  const TavThreadId m_tid;
  QzAutoCriticalSection m_cs{"TavTaskSchedulerOnThreadMsgQueue"};
  TAV::CTavList<CTavTaskRef> m_queue{10};
  TAV::CTavArray<CTavTaskRef> m_running;
  TavEvent m_all_done;
  bool m_timer = false;  // the timer hook was told to start
};

class TavTaskSchedulerOnThreadPool
    : public CIUnknownSimpleImpl<TavTaskSchedulerOnThreadPool, ITavTaskScheduler, &IID_Null> {
 public:
  TavTaskSchedulerOnThreadPool(int nMaxThreads, int nKeepThreads);
  ~TavTaskSchedulerOnThreadPool() override;

  void ScheduleTask(const CRefCountingPtr<ITavTask>& task) override;
  bool WaitAll(uint32_t nMilliSec) override;
  void StopAll() override;
  bool RunTasks() override { return false; }

  // Worker threads alive or not yet joined (for tests and statistics).
  int GetThreadCount();

 private:
  struct TaskInfo {
    using tav_relocatable = std::true_type;
    TavThreadId m_tid;
    CRefCountingPtr<ITavTask> m_task;
  };

  class TaskThread : public TavThread {
   public:
    void Init(TavTaskSchedulerOnThreadPool* pPool);
    void AssignTask(const CRefCountingPtr<ITavTask>& task);
    uint32_t Lock() { return m_locked.fetch_add(1) + 1; }
    void Unlock();
    void SignalStop();
    bool ThreadFuncBase(TavTermErr& err, TAV::CStringT<char>& sErr) override;

    CRefCountingPtr<TavTaskSchedulerOnThreadPool> m_pool;
    std::atomic<uint32_t> m_locked{0};
    TavEvent m_run_command;
    CRefCountingPtr<ITavTask> m_task;
    std::atomic<bool> m_stop{false};
    // Set by `AssignTask` and `SignalStop` before they set the run
    // command: a worker about to sleep spins on it briefly first, so that
    // a task given to it straight away costs no sleep and wake-up.
    std::atomic<bool> m_bWoken{false};

   private:
    void RunLoop();
    void SpinBeforeSleep();
  };
  friend class TaskThread;

  void Init();
  TaskThread* GetThread();                  // under m_cs
  CRefCountingPtr<ITavTask> PopNextTask();  // under m_cs
  void ForgetQueued(TavThreadId tid);       // under m_cs
  enum class ENextStep { kRun, kSleep, kExit };

  CRefCountingPtr<ITavTask> PopRunnable();  // under m_cs
  void OnTaskFinished(TaskThread& thread);
  ENextStep NextStep(TaskThread& thread);
  void OnThreadExit(TaskThread& thread);  // under m_cs
  bool ShouldStopThreads();               // under m_cs
  void ReapExited();                      // under m_cs
  void StopJoinAndReset();
  void OnWorkerLost(TaskThread& thread);
  static void CompleteAsCanceled(const CRefCountingPtr<ITavTask>& task);

  const int m_max_threads;
  const int m_keep_threads;
  bool m_initialized = false;
  QzAutoCriticalSection m_cs{"TavTaskSchedulerOnThreadPool"};
  TAV::CTavList<TaskInfo> m_queue{10};
  // Queued tasks per scheduling thread, so that a worker finds out at once
  // whether any task it scheduled itself waits (those come first) instead
  // of walking the whole queue for every task it takes.
  TAV::CTavMap<TavThreadId, int32_t> m_queued_by_tid;
  int32_t m_running_tasks = 0;
  // Started workers that gave their reservation back and wait for a task
  // (never fewer than there are; a stop may leave it higher, which only
  // costs a scan). While it is 0 a scheduler does not look at the
  // workers at all.
  int32_t m_nIdle = 0;
  TavEvent m_no_tasks;
  TAV::CTavList<TaskThread*> m_threads{10};  // owned
  TAV::CTavMap<TavThreadId, TaskThread*> m_thread_by_id;
  TAV::CTavArray<TaskThread*> m_exited_threads;
  bool m_stopping_all_threads = false;
};
