// tav-task.cpp: the task state machine, its chain, and the action base.
//
// `Run` reads the cancel flag and the stored error under the lock, runs
// the action without it, and then, in one critical section, sets the final
// state, signals completion and acts on every element of the chain, so a
// task attached concurrently with completion is handled exactly once:
// either by `Run` or by the attaching call, which also acts on the state
// it finds.
#include "portable/sys/tav-tasks.h"

#include <algorithm>
#include <typeinfo>

#include "portable/sys/tav-thread.h"
#include "portable/sys/tav-tick.h"
#include "portable/sys/tav-time.h"

using CStr = TAV::CStringT<char>;

// ---------------------------------------------------------------------------
// Actions

bool CTavActionBase::Execute(const CRefCountingPtr<ITavActionCallback>&, TavTermErr&, CStr&) {
  // Bridges to the plain `Execute()`, which has no way to report an error, so the result is
  // success. An action that can fail overrides this overload instead.
  Execute();
  return true;
}

bool CTavActionBase::Run(const CRefCountingPtr<ITavActionCallback>& callback, TavTermErr& err,
                         CStr& msg) {
  SetupThreadName();
  return Execute(callback, err, msg);
}

// Reached when a derived action overrides neither form of `Execute`.
void CTavActionBase::Execute() { TAV_ASSERT_EX(false, 0, "FALSE", 1); }

void CTavActionBase::SetupThreadName() {
  // An unnamed action is shown under its dynamic type, since typeid on a polymorphic object looks
  // at the derived class.
  TavSetCurrThreadName(!m_name.IsEmpty() ? m_name.GetRawString() : typeid(*this).name());
}

void TavActionDelay::Execute() { QzSleepMilliSec(m_delay_ms); }

// ---------------------------------------------------------------------------
// WaitTimeInterval

WaitTimeInterval::WaitTimeInterval(uint32_t nTimeout)
    : m_start(getTickCountInMilliSec()), m_remaining(nTimeout) {}

// Charges the time since the previous call and moves m_start on, so no span is counted twice. With
// 250 ms, a call after 100 ms leaves 150 and returns true; another 200 ms later sets 0 and returns
// false.
bool WaitTimeInterval::TimeToWait() {
  if (m_remaining == kInfinite) return true;
  const uint32_t nNow = getTickCountInMilliSec();
  const uint32_t nElapsed = TavTickDiff(m_start, nNow);
  m_start = nNow;
  if (nElapsed >= m_remaining) {
    m_remaining = 0;
    return false;
  }
  m_remaining -= nElapsed;
  return true;
}

// ---------------------------------------------------------------------------
// TavTask

TavTask::TavTask(const ActionPtr& action) : m_action(action) {
  if (!m_completed.CreateEvent("TavTask::completed", true, false)) {
    TAV_ASSERT_EX(false, 0, "FALSE", 0);
  }
}

TavTask::~TavTask() = default;

ITavTask::Ptr TavTask::NextOnMain(const ActionPtr& action) {
  Ptr task(new TavTask(action));
  NextOnMain(task);
  return task;
}

ITavTask::Ptr TavTask::Next(const ActionPtr& action) {
  Ptr task(new TavTask(action));
  NextTask(task);
  return task;
}

ITavTask::Ptr TavTask::OnErrorOnMain(const ActionPtr& action) {
  Ptr task(new TavTask(action));
  OnErrorOnMain(task);
  return task;
}

ITavTask::Ptr TavTask::OnError(const ActionPtr& action) {
  Ptr task(new TavTask(action));
  OnErrorTask(task);
  return task;
}

void TavTask::Attach(const Ptr& next, bool bOnError, bool bOnMain, const char* pszTag) {
  QzCritSecLock lock(m_cs, pszTag);
  CNextTask item;
  item.m_task = next;
  item.m_on_error = bOnError;
  item.m_on_main = bOnMain;
  m_next_tasks.Add(item);
  // The successor inherits both schedulers before it can be started below, because `StartOn`
  // schedules on them.
  next->SetMainScheduler(m_main_scheduler);
  next->SetWorkerScheduler(m_worker_scheduler);
  const int32_t nState = GetState();
  // The task has already finished, so its walk over the chain will not see this item; act on it
  // now with the stored outcome.
  if (nState >= TavTaskState_Done) ActOnNext(item, nState, m_err, m_err_msg);
}

void TavTask::ActOnNext(const CNextTask& next, int32_t nState, const TavTermErr& err,
                        const CStr& msg) {
  const bool bCancelNext = m_cancel_next_tasks.load(std::memory_order_relaxed);
  switch (nState) {
    case TavTaskState_Done:
      // An on-error successor of a task that is done is neither started nor canceled; it stays not
      // started.
      if (!next.m_on_error) {
        if (next.m_on_main)
          next.m_task->StartOnMain();
        else
          next.m_task->Start();
      }
      break;
    case TavTaskState_Canceled:
      if (bCancelNext) next.m_task->Cancel(true);
      break;
    case TavTaskState_Failed:
      // On failure, on-error successors receive the error and start, while the ordinary ones are
      // canceled if the flag asks for it.
      if (next.m_on_error)
        next.m_task->HandleError(err, msg, next.m_on_main);
      else if (bCancelNext)
        next.m_task->Cancel(true);
      break;
    default:
      TAV_ASSERT_EX(false, 0, "FALSE", 1);
  }
}

void TavTask::StartOn(bool bOnMain, const char* pszTag) {
  QzCritSecLock lock(m_cs, pszTag);
  // A second start does nothing, and neither does starting a canceled task, until `Stop` puts the
  // state back.
  if (GetState() != TavTaskState_NotStarted) return;
  // Set before scheduling: a pool that is stopping completes the task inside `ScheduleTask`, and a
  // later write would overwrite that final state. That path also enters m_cs again on this thread.
  SetState(TavTaskState_Started);
  Ptr self(this);
  (bOnMain ? m_main_scheduler : m_worker_scheduler)->ScheduleTask(self);
}

bool TavTask::Wait(uint32_t nMilliSec) {
  WaitTimeInterval wait(nMilliSec);
  SchedulerPtr spMain = GetMainScheduler();
  for (;;) {
    if (IsCompleted()) return true;
    // If the caller is on the main scheduler's thread, the awaited task may be in that queue, so
    // one queued task is run here per round; otherwise the wait could block the very thread it
    // depends on.
    const bool bRan = spMain ? spMain->RunTasks() : false;
    // After running a task, wait just 1 ms so the queue drains quickly; else look again each
    // second. `Wait(2500)` with nothing to run waits about 1000, 1000 and 500 ms.
    if (WaitForCompletion(std::min<uint32_t>(wait, bRan ? 1 : 1000))) return true;
    if (!wait.TimeToWait()) return false;
  }
}

void TavTask::Cancel(bool bCancelNext) {
  QzCritSecLock lock(m_cs, "TavTask::Cancel");
  if (GetState() == TavTaskState_Canceled) return;
  // For a started task this mark is all that happens to its own state; `Run` turns it into the
  // final state later.
  m_callback.Cancel();
  // A task that was never started has no `Run` to complete it, so its waiters are released here.
  if (GetState() == TavTaskState_NotStarted) {
    SetState(TavTaskState_Canceled);
    SignalCompleted();
  }
  if (bCancelNext) {
    for (size_t i = 0; i < m_next_tasks.GetCount(); i++) m_next_tasks[i].m_task->Cancel(true);
  }
}

bool TavTask::GetError(TavTermErr& err, CStr& msg) {
  QzCritSecLock lock(m_cs, "TavTask::GetError");
  // The stored error may also be one handed in by `HandleError`, so it is reported only if this
  // task itself failed.
  if (GetState() != TavTaskState_Failed) return false;
  err = m_err;
  msg = m_err_msg;
  return true;
}

void TavTask::Stop(bool bStopNext) {
  bool bCanceled = false;
  {
    QzCritSecLock lock(m_cs, "TavTask::Stop");
    if (!IsCompleted()) {
      // `Cancel` takes m_cs again, so the lock must allow re-entry by its owner.
      Cancel(false);
      bCanceled = true;
    }
  }
  // Wait without the lock, since `Run` needs it to set the final state.
  if (bCanceled && !Wait(WaitTimeInterval::kInfinite)) TAV_ASSERT_EX(false, 0, "FALSE", 0);
  TAV::CTavArray<CNextTask> next;
  {
    QzCritSecLock lock(m_cs, "TavTask::Stop-2");
    // From here the task can be started again, with its cancel mark, event and error cleared.
    SetState(TavTaskState_NotStarted);
    m_callback.Reset();
    ResetCompleted();
    m_err = TavTErr_None;
    m_err_msg.Empty();
    // Copied so that stopping the successors, which may wait for them, happens without this task's
    // lock.
    if (bStopNext) next.Copy(m_next_tasks);
  }
  for (size_t i = 0; i < next.GetCount(); i++) next[i].m_task->Stop(true);
}

void TavTask::Run() {
  bool bCanceled;
  TavTermErr err;
  CStr msg;
  {
    QzCritSecLock lock(m_cs, "TavTask::Run");
    bCanceled = m_callback.IsCanceled();
    // For an on-error task this is the predecessor's error, passed to the action as input.
    err = m_err;
    msg = m_err_msg;
  }
  bool bOk = false;
  if (!bCanceled) {
    CRefCountingPtr<ITavActionCallback> spCallback(&m_callback);
    bOk = m_action->Run(spCallback, err, msg);
  }
  QzCritSecLock lock(m_cs, "TavTask::Run-2");
  int32_t nState;
  // A cancel seen before the action skips it. A cancel during the action turns success into
  // canceled, but an action that returns false still ends as failed.
  if (bCanceled)
    nState = TavTaskState_Canceled;
  else if (bOk)
    nState = m_callback.IsCanceled() ? TavTaskState_Canceled : TavTaskState_Done;
  else
    nState = TavTaskState_Failed;
  if (nState == TavTaskState_Failed) {
    m_err = err;
    m_err_msg = msg;
  }
  SetState(nState);
  // Waiters may return while the chain is still being walked; anything that needs m_cs, such as
  // the reset in `Stop`, comes after the walk.
  SignalCompleted();
  for (size_t i = 0; i < m_next_tasks.GetCount(); i++) ActOnNext(m_next_tasks[i], nState, err, msg);
}

void TavTask::HandleError(const TavTermErr err, const CStr msg, bool bOnMain) {
  QzCritSecLock lock(m_cs, "TavTask::HandleError");
  // Stored before starting, because `Run` reads the error from these fields and may begin on
  // another thread as soon as the task is scheduled.
  m_err = err;
  m_err_msg = msg;
  if (bOnMain)
    StartOnMain();
  else
    Start();
}

void TavTask::SetMainScheduler(const SchedulerPtr& scheduler) {
  QzCritSecLock lock(m_cs, "TavTask::SetMainScheduler");
  m_main_scheduler = scheduler;
}

ITavTask::SchedulerPtr TavTask::GetMainScheduler() {
  QzCritSecLock lock(m_cs, "TavTask::GetMainScheduler");
  return m_main_scheduler;
}

void TavTask::SetWorkerScheduler(const SchedulerPtr& scheduler) {
  QzCritSecLock lock(m_cs, "TavTask::SetWorkerScheduler");
  m_worker_scheduler = scheduler;
}

ITavTask::SchedulerPtr TavTask::GetWorkerScheduler() {
  QzCritSecLock lock(m_cs, "TavTask::GetWorkerScheduler");
  return m_worker_scheduler;
}

bool TavTask::WaitForCompletion(uint32_t nMilliSec) {
  TavTermErr err;
  CStr sErr;
  return m_completed.WaitForEvent(nMilliSec, err, sErr);
}

void TavTask::SignalCompleted() {
  TavTermErr err;
  CStr sErr;
  if (!m_completed.SetEvent(err, sErr)) TAV_ASSERT_EX(false, 0, "FALSE", 0);
}

// The completion event stays set once signaled, so without this a `Wait` after a restart could
// return before the new run ends.
void TavTask::ResetCompleted() {
  TavTermErr err;
  CStr sErr;
  if (!m_completed.ResetEvent(err, sErr)) TAV_ASSERT_EX(false, 0, "FALSE", 0);
}
