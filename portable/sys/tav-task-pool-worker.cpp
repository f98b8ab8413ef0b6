// tav-task-pool-worker.cpp: the pool's worker threads and the end of a
// stop.
//
// A worker runs its task, asks the pool for the next one (`OnTaskFinished`
// hands it a queued task at once), and when there is none asks the pool
// what to do (`NextStep`): run a task queued meanwhile, end, or sleep on
// its run command until it is given a task. Once told to stop, a worker
// does not run the actions of the tasks it still holds: it completes them
// as canceled.
#include "portable/sys/tav-task-schedulers.h"

using CStr = TAV::CStringT<char>;

void TavTaskSchedulerOnThreadPool::TaskThread::Init(TavTaskSchedulerOnThreadPool* pPool) {
  m_pool = pPool;
  if (!m_run_command.CreateEvent("TavTaskSchedulerOnThreadPool::run-command", false, false))
    TAV_ASSERT_EX(false, 0, "FALSE", 0);
}

void TavTaskSchedulerOnThreadPool::TaskThread::AssignTask(const CRefCountingPtr<ITavTask>& task) {
  TAV_ASSERT_EX(!m_task, 0, "m_task==NULL", 1);
  Lock();
  m_task = task;
  m_bWoken.store(true, std::memory_order_release);
  TavTermErr err;
  CStr sErr;
  const bool bOk = IsValid() ? m_run_command.SetEvent(err, sErr) : StartThread(err, sErr);
  if (!bOk) TAV_ASSERT_EX(false, 0, "FALSE", 0);
}

void TavTaskSchedulerOnThreadPool::TaskThread::Unlock() {
  TAV_ASSERT_EX(m_locked.load() != 0, 0, "m_locked!=0", 1);
  m_locked.fetch_sub(1);
}

void TavTaskSchedulerOnThreadPool::TaskThread::SignalStop() {
  Lock();
  m_stop = true;
  m_bWoken.store(true, std::memory_order_release);
  TavTermErr err;
  CStr sErr;
  if (IsValid() && !m_run_command.SetEvent(err, sErr)) TAV_ASSERT_EX(false, 0, "FALSE", 0);
}

bool TavTaskSchedulerOnThreadPool::TaskThread::ThreadFuncBase(TavTermErr&, CStr&) {
  RunLoop();
  return true;
}

void TavTaskSchedulerOnThreadPool::TaskThread::RunLoop() {
  TAV_ASSERT_EX(m_locked.load() != 0, 0, "m_locked!=0", 1);
  for (;;) {
    while (m_task) {
      if (m_stop)
        CompleteAsCanceled(m_task);
      else
        m_task->Run();
      m_pool->OnTaskFinished(*this);
    }
    const ENextStep eStep = m_pool->NextStep(*this);
    if (eStep == ENextStep::kExit) return;
    if (eStep == ENextStep::kRun) continue;
    SpinBeforeSleep();
    TavTermErr err;
    CStr sErr;
    if (!m_run_command.WaitForEvent(TavEvent::kInfinite, err, sErr)) {
      TAV_ASSERT_EX(false, 0, "FALSE", 0);
      m_pool->OnWorkerLost(*this);
      return;
    }
    TAV_ASSERT_EX(m_locked.load() != 0, 0, "m_locked!=0", 1);
  }
}

// A burst of small tasks drains the queue again and again; a worker that
// waits a few microseconds before it sleeps is usually given the next task
// meanwhile, and the run command is then already set when it waits, so
// neither side enters the kernel.
void TavTaskSchedulerOnThreadPool::TaskThread::SpinBeforeSleep() {
  for (int i = 0; i < 2000; ++i) {
    if (m_bWoken.load(std::memory_order_acquire)) break;
    __builtin_ia32_pause();
  }
  m_bWoken.store(false, std::memory_order_relaxed);
}

void TavTaskSchedulerOnThreadPool::OnWorkerLost(TaskThread& thread) {
  QzCritSecLock lock(m_cs, "TavTaskSchedulerOnThreadPool::OnWorkerLost");
  thread.Lock();  // OnThreadExit gives the reservation back
  OnThreadExit(thread);
}

void TavTaskSchedulerOnThreadPool::StopJoinAndReset() {
  TAV::CTavArray<TaskThread*> threads;
  {
    QzCritSecLock lock(m_cs, "TavTaskSchedulerOnThreadPool::StopAll-1");
    for (__POSITION* pos = m_threads.GetHeadPosition(); pos != nullptr;)
      threads.Add(m_threads.GetNext(pos));
  }
  for (size_t i = 0; i < threads.GetCount(); i++) threads[i]->WaitAndRelease();
  TAV::CTavArray<CTavTaskRef> left;
  {
    QzCritSecLock lock(m_cs, "TavTaskSchedulerOnThreadPool::StopAll-2");
    TAV_ASSERT_EX(threads.GetCount() == m_threads.GetCount(), 0,
                  "thread_count==m_threads.GetCount()", 1);
    while (!m_queue.IsEmpty()) left.Add(CTavTaskRef{m_queue.RemoveHead().m_task});
    m_queued_by_tid.RemoveAll();
    if (m_running_tasks != 0) {
      TavTermErr err;
      CStr sErr;
      if (!m_no_tasks.SetEvent(err, sErr)) TAV_ASSERT_EX(false, 0, "FALSE", 0);
      m_running_tasks = 0;
    }
    for (__POSITION* pos = m_threads.GetHeadPosition(); pos != nullptr;)
      delete m_threads.GetNext(pos);
    m_threads.RemoveAll();
    m_nIdle = 0;
    m_thread_by_id.RemoveAll();
    m_exited_threads.RemoveAll();
  }
  // Tasks no worker reached complete as canceled; new tasks are still
  // refused until they have.
  for (size_t i = 0; i < left.GetCount(); i++) CompleteAsCanceled(left[i].m_task);
  QzCritSecLock lock(m_cs, "TavTaskSchedulerOnThreadPool::StopAll-3");
  m_stopping_all_threads = false;
}
