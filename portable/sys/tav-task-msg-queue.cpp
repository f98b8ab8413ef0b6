// tav-task-msg-queue.cpp: the scheduler that runs tasks on the thread that
// made it, one task per call of `ExecuteNextTask`.
#include <atomic>

#include "portable/sys/tav-task-schedulers.h"
#include "portable/sys/tav-tick.h"
#include "portable/sys/tav-time.h"

using CStr = TAV::CStringT<char>;

namespace {

// Each use loads the hook once into a local, so the null test and the call see the same pointer
// even if another thread replaces it in between.
std::atomic<PfnTavMsgQueueTimer> s_pfnTimer{nullptr};

void SetEventOrAssert(TavEvent& ev, bool bSet) {
  TavTermErr err;
  CStr sErr;
  if (!(bSet ? ev.SetEvent(err, sErr) : ev.ResetEvent(err, sErr)))
    TAV_ASSERT_EX(false, 0, "FALSE", 0);
}

}  // namespace

void TavSetMsgQueueTimer(PfnTavMsgQueueTimer pfnTimer) { s_pfnTimer.store(pfnTimer); }

TavTaskSchedulerOnThreadMsgQueue::TavTaskSchedulerOnThreadMsgQueue() : m_tid(TavGetCurrThreadId()) {
  // The event starts out set because an empty queue counts as done: a `WaitAll` from another
  // thread before the first task returns at once.
  if (!m_all_done.CreateEvent("msg-queue-task-scheduler", true, true))
    TAV_ASSERT_EX(false, 0, "FALSE", 0);
}

TavTaskSchedulerOnThreadMsgQueue::~TavTaskSchedulerOnThreadMsgQueue() {
  QzCritSecLock lock(m_cs, "TavTaskSchedulerOnThreadMsgQueue::~TavTaskSchedulerOnThreadMsgQueue");
  m_queue.RemoveAll();
  m_running.RemoveAll();
  if (m_timer) {
    m_timer = false;
    if (PfnTavMsgQueueTimer pfn = s_pfnTimer.load()) pfn(this, false);
  }
}

void TavTaskSchedulerOnThreadMsgQueue::ScheduleTask(const CRefCountingPtr<ITavTask>& task) {
  QzCritSecLock lock(m_cs, "TavTaskSchedulerOnThreadMsgQueue::ScheduleTask");
  m_queue.AddTail(CTavTaskRef{task});
  // Only a step from 0 to 1 queued tasks resets the event and starts the timer; with one task
  // already waiting, a second leaves both as they are.
  if (m_queue.GetCount() != 1) return;
  SetEventOrAssert(m_all_done, false);
  if (PfnTavMsgQueueTimer pfn = s_pfnTimer.load()) {
    // The timer can still be on here: `ExecuteNextTask` takes the last task off the queue before
    // running it, so a follow-up scheduled by that task brings the count from 0 to 1 again.
    if (m_timer) pfn(this, false);
    m_timer = true;
    pfn(this, true);
  }
}

CRefCountingPtr<ITavTask> TavTaskSchedulerOnThreadMsgQueue::PopNextTask() {
  while (!m_queue.IsEmpty()) {
    CRefCountingPtr<ITavTask> task = m_queue.RemoveHead().m_task;
    if (!task->IsCompleted()) return task;
  }
  return CRefCountingPtr<ITavTask>();
}

bool TavTaskSchedulerOnThreadMsgQueue::ExecuteNextTask() {
  TAV_ASSERT_EX(TavGetCurrThreadId() == m_tid, 0, "TavGetCurrThreadId()==m_tid", 1);
  CRefCountingPtr<ITavTask> task;
  {
    QzCritSecLock lock(m_cs, "TavTaskSchedulerOnThreadMsgQueue::ExecuteNextTask");
    task = PopNextTask();
    if (!task) return false;
    // Once off the queue, a task can be found by `StopAll` only through this list.
    m_running.Add(CTavTaskRef{task});
  }
  // Run without m_cs: `Run` takes the task's lock, and the action may itself schedule tasks here.
  task->Run();
  QzCritSecLock lock(m_cs, "TavTaskSchedulerOnThreadMsgQueue::ExecuteNextTask-2");
  // Finding no entry is normal, since `StopAll` may have emptied the list during the run.
  for (size_t i = 0; i < m_running.GetCount(); i++) {
    if (m_running[i].m_task == task) {
      m_running.RemoveAt(i);
      break;
    }
  }
  // Tested after `Run`, so follow-ups that the task queued here keep the event reset and the timer
  // going.
  if (m_queue.IsEmpty()) {
    if (m_timer) {
      m_timer = false;
      if (PfnTavMsgQueueTimer pfn = s_pfnTimer.load()) pfn(this, false);
    }
    SetEventOrAssert(m_all_done, true);
  }
  return true;
}

bool TavTaskSchedulerOnThreadMsgQueue::RunTasks() {
  return TavGetCurrThreadId() == m_tid && ExecuteNextTask();
}

bool TavTaskSchedulerOnThreadMsgQueue::WaitAll(uint32_t nMilliSec) {
  if (TavGetCurrThreadId() != m_tid) {
    TavTermErr err;
    CStr sErr;
    return m_all_done.WaitForEvent(nMilliSec, err, sErr);
  }
  WaitTimeInterval wait(nMilliSec);
  for (;;) {
    if (!ExecuteNextTask()) return true;
    // The time is checked after a task, so `WaitAll(0)` with two tasks queued runs the first and
    // returns false.
    if (!wait.TimeToWait()) return false;
    // Without a timer nothing else feeds this thread: go on at once.
    if (s_pfnTimer.load() != nullptr)
      QzSleepMilliSec(static_cast<int>(std::min<uint32_t>(100, wait)));
  }
}

void TavTaskSchedulerOnThreadMsgQueue::StopAll() {
  TAV::CTavArray<CTavTaskRef> cancel;
  {
    QzCritSecLock lock(m_cs, "TavTaskSchedulerOnThreadMsgQueue::StopAll");
    cancel.Copy(m_running);
    m_running.RemoveAll();
    // Queued tasks are copied but stay queued: canceling a started task only marks it, and it must
    // still pass through `Run` to complete.
    for (__POSITION* pos = m_queue.GetHeadPosition(); pos != nullptr;)
      cancel.Add(m_queue.GetNext(pos));
  }
  // Canceling reaches the tasks' locks and their chains: never under ours.
  for (size_t i = 0; i < cancel.GetCount(); i++) cancel[i].m_task->Cancel(true);
  if (TavGetCurrThreadId() != m_tid && s_pfnTimer.load() == nullptr) {
    // Nothing drives the queue from its own thread: complete the canceled
    // tasks here (their actions do not run).
    for (;;) {
      CRefCountingPtr<ITavTask> task;
      {
        QzCritSecLock lock(m_cs, "TavTaskSchedulerOnThreadMsgQueue::StopAll-2");
        task = PopNextTask();
        if (!task) {
          SetEventOrAssert(m_all_done, true);
          break;
        }
      }
      // Also covers tasks that were queued after the list above was copied.
      task->Cancel(true);
      task->Run();
    }
    return;
  }
  if (!WaitAll(WaitTimeInterval::kInfinite)) TAV_ASSERT_EX(false, 0, "FALSE", 0);
}
