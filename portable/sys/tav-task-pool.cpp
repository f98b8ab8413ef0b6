// tav-task-pool.cpp: the scheduler that runs tasks on a pool of worker
// threads.
//
// Bookkeeping is under m_cs. A worker's reservation count (`m_locked`) is
// 0 exactly when the worker is idle and may be taken: `GetThread` and
// `AssignTask` each add one, `ScheduleTask` gives one back after assigning,
// the worker gives one back before it sleeps, and `SignalStop` adds one for
// good.
//
// Lock order: tasks call `ScheduleTask` while they hold their own lock, so
// this pool never calls into a task's lock while it holds m_cs. The task
// state it reads under m_cs (`IsCompleted`) is an atomic read; the tasks it
// cancels or completes while stopping are collected under m_cs and dealt
// with after it is released.
#include "portable/sys/tav-task-schedulers.h"

using CStr = TAV::CStringT<char>;
using TaskPtr = CRefCountingPtr<ITavTask>;

namespace {

void SetEventOrAssert(TavEvent& ev, bool bSet) {
  TavTermErr err;
  CStr sErr;
  if (!(bSet ? ev.SetEvent(err, sErr) : ev.ResetEvent(err, sErr)))
    TAV_ASSERT_EX(false, 0, "FALSE", 0);
}

}  // namespace

TavTaskSchedulerOnThreadPool::TavTaskSchedulerOnThreadPool(int nMaxThreads, int nKeepThreads)
    : m_max_threads(nMaxThreads), m_keep_threads(nKeepThreads) {}

TavTaskSchedulerOnThreadPool::~TavTaskSchedulerOnThreadPool() {
  TAV_ASSERT_EX(m_running_tasks == 0, 0, "m_running_tasks==0", 1);
  for (__POSITION* pos = m_threads.GetHeadPosition(); pos != nullptr;)
    delete m_threads.GetNext(pos);
}

void TavTaskSchedulerOnThreadPool::Init() {
  QzCritSecLock lock(m_cs, "TavTaskSchedulerOnThreadPool::Init");
  if (m_initialized) return;
  m_initialized = true;
  if (!m_no_tasks.CreateEvent("TavTaskSchedulerOnThreadPool::no-tasks", true, true))
    TAV_ASSERT_EX(false, 0, "FALSE", 0);
}

// A canceled task that will not reach a worker passes through `Run`, which
// skips its action and completes it as canceled, so its waiters return.
void TavTaskSchedulerOnThreadPool::CompleteAsCanceled(const TaskPtr& task) {
  task->Cancel(true);
  if (!task->IsCompleted()) task->Run();
}

void TavTaskSchedulerOnThreadPool::ScheduleTask(const TaskPtr& task) {
  QzCritSecLock lock(m_cs, "TavTaskSchedulerOnThreadPool::ScheduleTask");
  Init();
  if (m_stopping_all_threads) {
    lock.Unlock("TavTaskSchedulerOnThreadPool::ScheduleTask");
    CompleteAsCanceled(task);
    return;
  }
  const TavThreadId tidCaller = TavGetCurrThreadId();
  m_queue.AddTail(TaskInfo{tidCaller, task});
  m_queued_by_tid[tidCaller]++;
  if (m_running_tasks++ == 0) SetEventOrAssert(m_no_tasks, false);
  TaskThread* pCaller = nullptr;
  if (m_thread_by_id.Lookup(tidCaller, pCaller) && pCaller->m_task &&
      pCaller->m_task->IsCompleted()) {
    return;  // that worker is finishing a task and takes this one itself
  }
  TaskThread* pThread = GetThread();
  if (pThread == nullptr) return;
  TAV_ASSERT_EX(pThread->m_locked != 0, 0, "thread->m_locked!=0", 1);
  TAV_ASSERT_EX(!pThread->m_task, 0, "thread->m_task==NULL", 1);
  TaskPtr next = PopNextTask();
  if (next) {
    pThread->AssignTask(next);
    m_thread_by_id.SetAt(pThread->m_thread_id, pThread);
  } else {
    m_nIdle++;  // handed back unused: it may be taken again
  }
  pThread->Unlock();
}

void TavTaskSchedulerOnThreadPool::ReapExited() {
  if (m_exited_threads.IsEmpty()) return;
  for (__POSITION* pos = m_threads.GetHeadPosition(); pos != nullptr;) {
    __POSITION* posThis = pos;
    TaskThread* pThread = m_threads.GetNext(pos);
    for (size_t i = 0; i < m_exited_threads.GetCount(); i++) {
      if (m_exited_threads[i] != pThread) continue;
      pThread->WaitAndRelease();
      m_threads.RemoveAt(posThis);
      delete pThread;
      break;
    }
  }
  m_exited_threads.RemoveAll();
}

TavTaskSchedulerOnThreadPool::TaskThread* TavTaskSchedulerOnThreadPool::GetThread() {
  TAV_ASSERT_EX(!m_stopping_all_threads, 0, "!m_stopping_all_threads", 1);
  ReapExited();
  for (__POSITION* pos = m_nIdle > 0 ? m_threads.GetHeadPosition() : nullptr; pos != nullptr;) {
    TaskThread* pThread = m_threads.GetNext(pos);
    // A plain read first: a busy worker's count is not touched.
    if (pThread->m_locked.load(std::memory_order_relaxed) != 0) continue;
    if (pThread->Lock() == 1) {
      m_nIdle--;
      return pThread;
    }
    pThread->Unlock();
  }
  if (m_max_threads > 0 && m_threads.GetCount() >= static_cast<size_t>(m_max_threads))
    return nullptr;
  TaskThread* pThread = new TaskThread;
  m_threads.AddTail(pThread);
  pThread->Init(this);
  pThread->Lock();
  return pThread;
}

// An entry that drops to 0 stays (the next task of that thread would make
// it again) unless many threads have left entries behind.
void TavTaskSchedulerOnThreadPool::ForgetQueued(TavThreadId tid) {
  auto* pCount = m_queued_by_tid.Lookup(tid);
  if (pCount == nullptr || --pCount->m_value > 0) return;
  if (m_queued_by_tid.GetCount() > 32) m_queued_by_tid.RemoveKey(tid);
}

TaskPtr TavTaskSchedulerOnThreadPool::PopNextTask() {
  if (m_queue.IsEmpty()) return TaskPtr();
  const TavThreadId tid = TavGetCurrThreadId();
  const auto* pOwn = m_queued_by_tid.Lookup(tid);
  if (pOwn != nullptr && pOwn->m_value > 0) {
    for (__POSITION* pos = m_queue.GetHeadPosition(); pos != nullptr;) {
      __POSITION* posThis = pos;
      if (m_queue.GetNext(pos).m_tid == tid) {
        TaskPtr task = m_queue.GetAt(posThis).m_task;
        m_queue.RemoveAt(posThis);
        ForgetQueued(tid);
        return task;
      }
    }
  }
  TaskInfo head = m_queue.RemoveHead();
  ForgetQueued(head.m_tid);
  return head.m_task;
}

TaskPtr TavTaskSchedulerOnThreadPool::PopRunnable() {
  for (;;) {
    TaskPtr next = PopNextTask();
    if (!next) break;
    if (!next->IsCompleted()) return next;
    m_running_tasks--;  // completed while queued: dropped unrun
  }
  if (m_running_tasks == 0) SetEventOrAssert(m_no_tasks, true);
  return TaskPtr();
}

void TavTaskSchedulerOnThreadPool::OnTaskFinished(TaskThread& thread) {
  // The finished task is let go after m_cs is left: its last release
  // frees the task and its action, which other workers need not wait for.
  TaskPtr finished;
  QzCritSecLock lock(m_cs, "TavTaskSchedulerOnThreadPool::OnTaskFinished");
  TAV_ASSERT_EX(thread.m_task, 0, "thread.m_task!=NULL", 1);
  TAV_ASSERT_EX(m_running_tasks > 0, 0, "m_running_tasks>0", 1);
  TAV_ASSERT_EX(m_running_tasks >= static_cast<int>(m_queue.GetCount()), 0,
                "m_running_tasks>=(int)m_queue.GetCount()", 1);
  finished = thread.m_task;
  thread.m_task.Release();
  m_running_tasks--;
  // The worker is still reserved: it takes the next task without a new
  // reservation and without a wake-up.
  thread.m_task = PopRunnable();
}

// The worker's decision after a task, in one hold of m_cs: a task queued
// while it finished is taken (a scheduler that saw the worker still
// reserved queued it for it), else the worker ends or gives its
// reservation back and sleeps. Doing this under the lock means no task is
// queued for a worker that is about to sleep or end.
TavTaskSchedulerOnThreadPool::ENextStep TavTaskSchedulerOnThreadPool::NextStep(TaskThread& thread) {
  QzCritSecLock lock(m_cs, "TavTaskSchedulerOnThreadPool::NextStep");
  if (!m_stopping_all_threads && !thread.m_stop) {
    thread.m_task = PopRunnable();
    if (thread.m_task) return ENextStep::kRun;
  }
  if (thread.m_stop || ShouldStopThreads()) {
    OnThreadExit(thread);
    return ENextStep::kExit;
  }
  m_nIdle++;
  thread.Unlock();
  return ENextStep::kSleep;
}

void TavTaskSchedulerOnThreadPool::OnThreadExit(TaskThread& thread) {
  TAV_ASSERT_EX(!thread.m_task, 0, "thread.m_task==NULL", 1);
  thread.Unlock();
  m_exited_threads.Add(&thread);
  m_thread_by_id.RemoveKey(thread.m_thread_id);
}

bool TavTaskSchedulerOnThreadPool::ShouldStopThreads() {
  return m_stopping_all_threads || m_keep_threads < 0 ||
         static_cast<size_t>(m_keep_threads) < m_threads.GetCount();
}

bool TavTaskSchedulerOnThreadPool::WaitAll(uint32_t nMilliSec) {
  {
    QzCritSecLock lock(m_cs, "TavTaskSchedulerOnThreadPool::WaitAll");
    if (!m_initialized) return true;
  }
  TavTermErr err;
  CStr sErr;
  if (!m_no_tasks.WaitForEvent(nMilliSec, err, sErr)) return false;
  QzCritSecLock lock(m_cs, "TavTaskSchedulerOnThreadPool::WaitAll-2");
  TAV_ASSERT_EX(m_running_tasks == 0, 0, "m_running_tasks==0", 0);
  return true;
}

void TavTaskSchedulerOnThreadPool::StopAll() {
  TAV::CTavArray<CTavTaskRef> cancel;
  {
    QzCritSecLock lock(m_cs, "TavTaskSchedulerOnThreadPool::StopAll");
    if (!m_initialized) return;
    m_stopping_all_threads = true;
    for (__POSITION* pos = m_threads.GetHeadPosition(); pos != nullptr;) {
      TaskThread* pThread = m_threads.GetNext(pos);
      if (pThread->m_task) cancel.Add(CTavTaskRef{pThread->m_task});
    }
    for (__POSITION* pos = m_queue.GetHeadPosition(); pos != nullptr;)
      cancel.Add(CTavTaskRef{m_queue.GetNext(pos).m_task});
    for (__POSITION* pos = m_threads.GetHeadPosition(); pos != nullptr;)
      m_threads.GetNext(pos)->SignalStop();
  }
  for (size_t i = 0; i < cancel.GetCount(); i++) cancel[i].m_task->Cancel(true);
  StopJoinAndReset();
}

int TavTaskSchedulerOnThreadPool::GetThreadCount() {
  QzCritSecLock lock(m_cs, "TavTaskSchedulerOnThreadPool::GetThreadCount");
  return static_cast<int>(m_threads.GetCount());
}
