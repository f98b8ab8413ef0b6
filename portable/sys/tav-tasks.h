// tav-tasks.h: actions, tasks and the scheduler interface.
//
// An action (`ITavAction`) is one unit of work. A task (`TavTask`) wraps
// one action with a state machine: not started (0), started (1: queued or
// running), done (2), canceled (3), failed (4); 2 to 4 count as completed.
// A task is started on a scheduler (`ITavTaskScheduler`): the worker
// scheduler (`Start`) or the main-thread scheduler (`StartOnMain`). Tasks
// chain: follow-ups start when a task succeeds, error handlers start with
// its error when it fails, and cancellation or failure cancels the chain
// (unless `SetCancelNextTasks(false)`).
//
//   TavTaskExecContext ctx;                      // tav-task-context.h
//   CRefCountingPtr<ITavTask> spTask = ctx.Start(new CListAction(...));
//   spTask->NextOnMain(new CShowAction(...));
//   spTask->OnErrorOnMain(new CShowErrorAction(...));
//
// An action returns true for success; on false it fills err and msg. An
// error handler's action receives the failed task's error in them. A
// long-running action polls `callback->IsCanceled()` and returns early.
//
// Lock order: a task holds its own lock while it starts, cancels or hands
// errors to the tasks of its chain and while it gives itself to a
// scheduler; locks are therefore taken parent task, then child task, then
// scheduler, never the other way round. Schedulers read a task's state
// without its lock (`IsCompleted` reads an atomic) and cancel tasks only
// after letting go of their own lock.
//
// Thread-safety: every operation of a task may be called from any thread;
// every state change happens under the task's recursive lock; counting is
// atomic. The action runs without the lock. Assertions name the unit
// tav-lib/portable/tav-tasks.
#pragma once

#include <atomic>
#include <cstdint>

#include "portable/core/tav-array.h"
#include "portable/core/tav-base.h"
#include "portable/core/tav-ref-ptr.h"
#include "portable/core/tav-string.h"
#include "portable/sys/tav-event.h"
#include "portable/sys/tav-lock.h"
#include "portable/sys/tav-unknown-impl.h"

// Handed by a task to its running action.
class ITavActionCallback : public IUnknown {
 public:
  virtual bool IsCanceled() const = 0;
  virtual void Cancel() = 0;
};

// One unit of work. `Run` is the entry point a task calls; true means
// success, false a failure described in err and msg (both in-out).
class ITavAction : public IUnknown {
 public:
  virtual bool Execute(const CRefCountingPtr<ITavActionCallback>& callback, TavTermErr& err,
                       TAV::CStringT<char>& msg) = 0;
  virtual bool Run(const CRefCountingPtr<ITavActionCallback>& callback, TavTermErr& err,
                   TAV::CStringT<char>& msg) = 0;
};

class ITavTask;

// Where tasks run.
class ITavTaskScheduler : public IUnknown {
 public:
  // Queues the task; the scheduler calls its `Run` later on one of its
  // threads and holds a counted reference until then.
  virtual void ScheduleTask(const CRefCountingPtr<ITavTask>& task) = 0;
  // Waits until nothing is queued or running; false when `nMilliSec` ran
  // out (0xFFFFFFFF: no limit).
  virtual bool WaitAll(uint32_t nMilliSec) = 0;
  // Cancels every queued and running task and waits until they ended.
  virtual void StopAll() = 0;
  // Runs queued work on the calling thread where this scheduler can; true
  // when a task was run.
  virtual bool RunTasks() = 0;
};

enum EnTavTaskState : int32_t {
  TavTaskState_NotStarted = 0,
  TavTaskState_Started = 1,
  TavTaskState_Done = 2,
  TavTaskState_Canceled = 3,
  TavTaskState_Failed = 4,
};

class ITavTask : public IUnknown {
 public:
  using Ptr = CRefCountingPtr<ITavTask>;
  using ActionPtr = CRefCountingPtr<ITavAction>;
  using SchedulerPtr = CRefCountingPtr<ITavTaskScheduler>;

  // Chaining: attach a follow-up (runs when this task succeeds) or an error
  // handler (runs with this task's error when it fails), on the main or the
  // worker scheduler. The attached task takes this task's schedulers; when
  // this task has completed already, the attached one is acted on at once.
  virtual void NextOnMain(const Ptr& next) = 0;
  virtual void NextTask(const Ptr& next) = 0;
  virtual void OnErrorOnMain(const Ptr& handler) = 0;
  virtual void OnErrorTask(const Ptr& handler) = 0;
  // Whether cancellation and failure cancel the follow-ups; true at start.
  virtual void SetCancelNextTasks(bool bCancel) = 0;
  // The same for a new task made for `action`; return that task.
  virtual Ptr NextOnMain(const ActionPtr& action) = 0;
  virtual Ptr Next(const ActionPtr& action) = 0;
  virtual Ptr OnErrorOnMain(const ActionPtr& action) = 0;
  virtual Ptr OnError(const ActionPtr& action) = 0;
  // Queue on the worker or the main scheduler; nothing when started before.
  virtual void Start() = 0;
  virtual void StartOnMain() = 0;
  // Waits for completion; true when completed, false when `nMilliSec` ran
  // out (0xFFFFFFFF: no limit; 0 checks once). On the main scheduler's
  // thread it runs that scheduler's queued tasks meanwhile.
  virtual bool Wait(uint32_t nMilliSec) = 0;
  // Cancels: a task not started completes as canceled at once; a started
  // one is told through its callback (it completes when its scheduler runs
  // it). With `bCancelNext` the whole chain below is canceled too.
  virtual void Cancel(bool bCancelNext) = 0;
  virtual bool IsStarted() = 0;
  virtual bool IsRunning() = 0;
  virtual bool IsCanceled() = 0;
  virtual bool IsCompleted() = 0;
  // In the failed state: copies the error out and returns true; otherwise
  // false with both left alone.
  virtual bool GetError(TavTermErr& err, TAV::CStringT<char>& msg) = 0;
  virtual int32_t GetState() = 0;
  // Cancels, waits for completion and returns the task to state 0 with no
  // error, so it can be started again; with `bStopNext` down the chain.
  virtual void Stop(bool bStopNext) = 0;
  // Called by a scheduler on its thread: runs the action (unless canceled)
  // and completes the task, then starts or cancels its chain.
  virtual void Run() = 0;
  // Stores the error, then starts the task on the main or worker scheduler.
  virtual void HandleError(const TavTermErr err, const TAV::CStringT<char> msg, bool bOnMain) = 0;
  virtual void SetMainScheduler(const SchedulerPtr& scheduler) = 0;
  virtual SchedulerPtr GetMainScheduler() = 0;
  virtual void SetWorkerScheduler(const SchedulerPtr& scheduler) = 0;
  virtual SchedulerPtr GetWorkerScheduler() = 0;
};

// The base of concrete actions. Override the three-argument `Execute`
// (actions that can fail) or the one without arguments (actions that
// cannot); the base of the latter is a fatal assertion.
class CTavActionBase : public CIUnknownSimpleImpl<CTavActionBase, ITavAction, &IID_Null> {
 public:
  explicit CTavActionBase(const char* pszName = "") : m_name(pszName ? pszName : "") {}
  bool Execute(const CRefCountingPtr<ITavActionCallback>& callback, TavTermErr& err,
               TAV::CStringT<char>& msg) override;
  // Names the thread (`SetupThreadName`), then the three-argument Execute.
  bool Run(const CRefCountingPtr<ITavActionCallback>& callback, TavTermErr& err,
           TAV::CStringT<char>& msg) override;
  virtual void Execute();
  // Names the calling thread `m_name`, or the action's type name when empty.
  void SetupThreadName();

  TAV::CStringT<char> m_name;
};

// Sleeps its delay (milliseconds) and succeeds.
class TavActionDelay : public CTavActionBase {
 public:
  explicit TavActionDelay(int32_t nDelayMs) : m_delay_ms(nDelayMs) {}
  using CTavActionBase::Execute;
  void Execute() override;

  int32_t m_delay_ms;
};

// The countdown of every wait of the framework, in millisecond ticks
// (tav-tick.h). 0xFFFFFFFF never runs out.
class WaitTimeInterval {
 public:
  static constexpr uint32_t kInfinite = 0xFFFFFFFF;
  explicit WaitTimeInterval(uint32_t nTimeout);
  // False once the time is used up (the remainder becomes 0); otherwise
  // takes the time elapsed since the last call off the remainder.
  bool TimeToWait();
  // The time left as of the last `TimeToWait`.
  operator uint32_t() const { return m_remaining; }

 private:
  uint32_t m_start;
  uint32_t m_remaining;
};

class TavTask : public CIUnknownSimpleImpl<TavTask, ITavTask, &IID_Null> {
 public:
  // The cancel flag the action sees. A task holds its own inside itself
  // (one allocation less per task): that one counts its references on the
  // task. One made on its own (`new Callback`) counts them itself.
  class Callback : public CIUnknownNullImpl<Callback, ITavActionCallback, &IID_Null> {
   public:
    Callback() = default;
    explicit Callback(IUnknown* pOwner) : m_pOwner(pOwner) {}
    int32_t AddRef() override {
      if (m_pOwner != nullptr) return m_pOwner->AddRef();
      return m_nRefCount.fetch_add(1, std::memory_order_relaxed) + 1;
    }
    int32_t Release() override {
      if (m_pOwner != nullptr) return m_pOwner->Release();
      const int32_t n = m_nRefCount.fetch_sub(1, std::memory_order_acq_rel) - 1;
      if (n == 0) delete this;
      return n;
    }
    bool IsCanceled() const override { return m_canceled.load(std::memory_order_acquire); }
    void Cancel() override { m_canceled.store(true, std::memory_order_release); }
    void Reset() { m_canceled.store(false, std::memory_order_release); }

   private:
    IUnknown* m_pOwner = nullptr;  // the task that holds this one, or null
    std::atomic<int32_t> m_nRefCount{0};
    std::atomic<bool> m_canceled{false};
  };

  struct CNextTask {
    using tav_relocatable = std::true_type;  // a pointer and two flags
    Ptr m_task;
    bool m_on_error = false;
    bool m_on_main = false;
  };

  explicit TavTask(const ActionPtr& action);
  ~TavTask() override;

  void NextOnMain(const Ptr& next) override { Attach(next, false, true, "TavTask::NextOnMain"); }
  void NextTask(const Ptr& next) override { Attach(next, false, false, "TavTask::NextTask"); }
  void OnErrorOnMain(const Ptr& h) override { Attach(h, true, true, "TavTask::OnErrorOnMain"); }
  void OnErrorTask(const Ptr& h) override { Attach(h, true, false, "TavTask::OnErrorTask"); }
  void SetCancelNextTasks(bool bCancel) override { m_cancel_next_tasks = bCancel; }
  Ptr NextOnMain(const ActionPtr& action) override;
  Ptr Next(const ActionPtr& action) override;
  Ptr OnErrorOnMain(const ActionPtr& action) override;
  Ptr OnError(const ActionPtr& action) override;
  void Start() override { StartOn(false, "TavTask::Start"); }
  void StartOnMain() override { StartOn(true, "TavTask::StartOnMain"); }
  bool Wait(uint32_t nMilliSec) override;
  void Cancel(bool bCancelNext) override;
  bool IsStarted() override { return GetState() != TavTaskState_NotStarted; }
  bool IsRunning() override { return GetState() == TavTaskState_Started; }
  bool IsCanceled() override { return GetState() == TavTaskState_Canceled; }
  // Reads the state without the lock: the state only changes under it, so
  // the value seen is one the task has committed to.
  bool IsCompleted() override { return GetState() >= TavTaskState_Done; }
  bool GetError(TavTermErr& err, TAV::CStringT<char>& msg) override;
  int32_t GetState() override { return m_state.load(std::memory_order_acquire); }
  void Stop(bool bStopNext) override;
  void Run() override;
  void HandleError(const TavTermErr err, const TAV::CStringT<char> msg, bool bOnMain) override;
  void SetMainScheduler(const SchedulerPtr& scheduler) override;
  SchedulerPtr GetMainScheduler() override;
  void SetWorkerScheduler(const SchedulerPtr& scheduler) override;
  SchedulerPtr GetWorkerScheduler() override;

  bool WaitForCompletion(uint32_t nMilliSec);
  void SignalCompleted();
  void ResetCompleted();

 private:
  void Attach(const Ptr& next, bool bOnError, bool bOnMain, const char* pszTag);
  void StartOn(bool bOnMain, const char* pszTag);
  // Under the lock, after completion or at attach time: act on one element
  // of the chain by the state `nState`.
  void ActOnNext(const CNextTask& next, int32_t nState, const TavTermErr& err,
                 const TAV::CStringT<char>& msg);
  void SetState(int32_t nState) { m_state.store(nState, std::memory_order_release); }

  ActionPtr m_action;
  SchedulerPtr m_main_scheduler;
  SchedulerPtr m_worker_scheduler;
  std::atomic<bool> m_cancel_next_tasks{true};
  Callback m_callback{this};  // counts its references on this task
  QzAutoCriticalSection m_cs{"TavTask"};
  std::atomic<int32_t> m_state{TavTaskState_NotStarted};
  TAV::CTavArray<CNextTask> m_next_tasks;
  TavEvent m_completed;
  TavTermErr m_err;
  TAV::CStringT<char> m_err_msg;
};
