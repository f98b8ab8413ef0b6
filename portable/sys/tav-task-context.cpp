// tav-task-context.cpp: the execution context, the static waits over sets
// of tasks, and the process-wide pool.
#include "portable/sys/tav-task-context.h"

#include <algorithm>

namespace {

QzAutoCriticalSection g_task_scheduler_factory_cs("g_task_scheduler_factory_cs");
CRefCountingPtr<TavTaskSchedulerOnThreadPool> g_thread_pool;

constexpr uint32_t kWaitSliceMs = 100;

}  // namespace

TavTaskExecContext::~TavTaskExecContext() {
  StopAll();
  m_main_scheduler.Release();
  m_worker_scheduler.Release();
}

void TavTaskExecContext::Init(int nMaxThreads, int nKeepThreads) {
  m_worker_scheduler = NewLocalThreadPool(nMaxThreads, nKeepThreads);
  m_main_scheduler = CurrentCtx();
}

TavTaskExecContext::SchedulerPtr TavTaskExecContext::NewLocalThreadPool(int nMaxThreads,
                                                                        int nKeepThreads) {
  return SchedulerPtr(new TavTaskSchedulerOnThreadPool(nMaxThreads, nKeepThreads));
}

TavTaskExecContext::SchedulerPtr TavTaskExecContext::CurrentCtx() {
  return SchedulerPtr(new TavTaskSchedulerOnThreadMsgQueue());
}

TavTaskExecContext::SchedulerPtr TavTaskExecContext::GlobalThreadPool() {
  QzCritSecLock lock(g_task_scheduler_factory_cs, "TavTaskExecContext::GlobalThreadPool");
  if (!g_thread_pool) g_thread_pool = new TavTaskSchedulerOnThreadPool(50, 0);
  return SchedulerPtr(g_thread_pool);
}

TavTaskExecContext::TaskPtr TavTaskExecContext::CreateTask(const ActionPtr& action) {
  TaskPtr task(new TavTask(action));
  task->SetMainScheduler(m_main_scheduler);
  task->SetWorkerScheduler(m_worker_scheduler);
  return task;
}

TavTaskExecContext::TaskPtr TavTaskExecContext::Start(const ActionPtr& action) {
  TaskPtr task = CreateTask(action);
  task->Start();
  return task;
}

TavTaskExecContext::TaskPtr TavTaskExecContext::StartOnMain(const ActionPtr& action) {
  TaskPtr task = CreateTask(action);
  task->StartOnMain();
  return task;
}

void TavTaskExecContext::RunAndWait(const ActionPtr& action) {
  TaskPtr task = Start(action);
  if (!task->Wait(WaitTimeInterval::kInfinite)) TAV_ASSERT_EX(false, 0, "FALSE", 0);
}

void TavTaskExecContext::WaitAll() {
  if (m_main_scheduler) m_main_scheduler->WaitAll(WaitTimeInterval::kInfinite);
  if (m_worker_scheduler) m_worker_scheduler->WaitAll(WaitTimeInterval::kInfinite);
}

bool TavTaskExecContext::WaitAll(const TAV::CTavArray<TaskPtr>& tasks, uint32_t nMilliSec) {
  WaitTimeInterval wait(nMilliSec);
  TAV::CTavList<CTavTaskRef> left(10);
  for (size_t i = 0; i < tasks.GetCount(); i++) left.AddTail(CTavTaskRef{tasks[i]});
  while (wait != 0 && !left.IsEmpty()) {
    bool bExpired = false;
    for (__POSITION* pos = left.GetHeadPosition(); pos != nullptr;) {
      __POSITION* posThis = pos;
      const TaskPtr& task = left.GetNext(pos).m_task;
      if (!wait.TimeToWait()) {
        bExpired = true;
        break;
      }
      if (!task->Wait(std::min<uint32_t>(wait, kWaitSliceMs))) continue;
      if (left.GetCount() == 1) return true;
      left.RemoveAt(posThis);
    }
    if (bExpired) break;
  }
  for (__POSITION* pos = left.GetHeadPosition(); pos != nullptr;) {
    __POSITION* posThis = pos;
    if (left.GetNext(pos).m_task->Wait(0)) left.RemoveAt(posThis);
  }
  return left.IsEmpty();
}

bool TavTaskExecContext::WaitAny(const TAV::CTavArray<TaskPtr>& tasks, uint32_t nMilliSec) {
  if (tasks.IsEmpty()) return true;
  WaitTimeInterval wait(nMilliSec);
  while (wait != 0) {
    bool bExpired = false;
    for (size_t i = 0; i < tasks.GetCount(); i++) {
      if (!wait.TimeToWait()) {
        bExpired = true;
        break;
      }
      if (tasks[i]->Wait(std::min<uint32_t>(wait, kWaitSliceMs))) return true;
    }
    if (bExpired) break;
  }
  for (size_t i = 0; i < tasks.GetCount(); i++) {
    if (tasks[i]->Wait(0)) return true;
  }
  return false;
}

void TavTaskExecContext::StopAll() {
  if (m_main_scheduler) m_main_scheduler->StopAll();
  if (m_worker_scheduler) m_worker_scheduler->StopAll();
}
