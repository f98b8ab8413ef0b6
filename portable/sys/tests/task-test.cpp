// Tests of actions, tasks, the two schedulers and the execution context:
// the state machine and its chains, the pool's ordering and stop, the
// main-thread queue, and the waits over sets of tasks.

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>
#include <vector>

#include "portable/sys/tav-task-context.h"
#include "portable/sys/tav-tick.h"

namespace {

using CStr = TAV::CStringT<char>;
using TaskPtr = CRefCountingPtr<ITavTask>;
using Fn = std::function<bool(const CRefCountingPtr<ITavActionCallback>&, TavTermErr&, CStr&)>;

// Lets a test pass a lambda where a task wants an action: Execute forwards to m_fn and hands back
// its result. The override alone would hide the base's other Execute overloads, so the
// using-declaration brings them back in. The lambda runs on whichever thread executes the task, so
// what it captures by reference must live until the task has completed.
class CFnAction : public CTavActionBase {
 public:
  explicit CFnAction(Fn fn) : CTavActionBase("test-action"), m_fn(std::move(fn)) {}
  using CTavActionBase::Execute;
  bool Execute(const CRefCountingPtr<ITavActionCallback>& cb, TavTermErr& err, CStr& msg) override {
    return m_fn(cb, err, msg);
  }

 private:
  Fn m_fn;
};

CRefCountingPtr<ITavAction> Act(Fn fn) { return CRefCountingPtr<ITavAction>(new CFnAction(fn)); }
// The action keeps the bare counter pointer, so the counter must outlive the task. With null the
// action succeeds and counts nothing.
CRefCountingPtr<ITavAction> Ok(std::atomic<int>* pRuns = nullptr) {
  return Act([pRuns](auto&, auto&, auto&) {
    if (pRuns) ++*pRuns;
    return true;
  });
}
// The pointer is captured, not the text, so pass a string literal or something else that outlives
// the task.
CRefCountingPtr<ITavAction> Fail(const char* pszMsg) {
  return Act([pszMsg](auto&, TavTermErr& err, CStr& msg) {
    err = TavTErr_AccessDenied;
    msg = pszMsg;
    return false;
  });
}

// A gate an action blocks on until the test opens it or the task is
// canceled (checked between short event waits).
class CGate {
 public:
  CGate() { m_ev.CreateEvent("test-gate", true, false); }
  void Open() {
    TavTermErr err;
    CStr s;
    m_ev.SetEvent(err, s);
  }
  // The event is tested before the cancel flag, so a gate that is already open gives true even for
  // a canceled task. The limit of 10 per wait bounds how long a cancel goes unnoticed; a single
  // endless wait would never see it.
  bool WaitOpenOrCanceled(const CRefCountingPtr<ITavActionCallback>& cb) {
    TavTermErr err;
    CStr s;
    while (!m_ev.WaitForEvent(10, err, s)) {
      if (cb->IsCanceled()) return false;
    }
    return true;
  }
  TavEvent m_ev;
};

constexpr uint32_t kForever = WaitTimeInterval::kInfinite;

TEST(TaskTest, OutcomesSetStateErrorAndChain) {
  const struct {
    const char* pszLabel;
    int nOutcome;  // 0 ok, 1 fail, 2 cancel itself then true, 3 cancel itself then false
    int32_t nState;
    bool bNextRuns;
    bool bHandlerRuns;
  } cases[] = {
      {"success starts the follow-up", 0, TavTaskState_Done, true, false},
      {"failure starts the error handler", 1, TavTaskState_Failed, false, true},
      {"true after cancel ends canceled", 2, TavTaskState_Canceled, false, false},
      {"false after cancel ends failed", 3, TavTaskState_Failed, false, true},
  };
  // A context per case keeps tasks left over from one case from touching the counts of the next.
  for (const auto& c : cases) {
    TavTaskExecContext ctx(4, 0);
    const int nOutcome = c.nOutcome;
    TaskPtr task = ctx.CreateTask(Act([nOutcome](const auto& cb, TavTermErr& err, CStr& msg) {
      // Outcomes 2 and 3 both cancel from inside the running action and differ in the return value
      // alone: true ends in Canceled, while false ends in Failed and still starts the error
      // handler.
      if (nOutcome >= 2) cb->Cancel();
      if (nOutcome == 0 || nOutcome == 2) return true;
      err = TavTErr_Refused;
      msg = "no";
      return false;
    }));
    std::atomic<int> nNext{0};
    TavTermErr errSeen;
    CStr sSeen;
    // Both successors are attached before Start. Attached later, they could meet a task that has
    // already completed, which is a different path with its own test below.
    TaskPtr next = task->Next(Ok(&nNext));
    TaskPtr handler = task->OnError(Act([&](auto&, TavTermErr& err, CStr& msg) {
      errSeen = err;
      sSeen = msg;
      return true;
    }));
    task->Start();
    // Wait reports completion, not success: it gives true for the failed and canceled cases as
    // well.
    ASSERT_TRUE(task->Wait(kForever)) << c.pszLabel;
    EXPECT_EQ(task->GetState(), c.nState) << c.pszLabel;
    if (c.bNextRuns) {
      EXPECT_TRUE(next->Wait(kForever)) << c.pszLabel;
    }
    // The handler gets the failed task's error and message as the starting values of its own err
    // and msg. Its Wait must come before errSeen and sSeen are read, because a worker writes them.
    if (c.bHandlerRuns) {
      ASSERT_TRUE(handler->Wait(kForever)) << c.pszLabel;
      EXPECT_EQ(errSeen, TavTErr_Refused) << c.pszLabel;
      EXPECT_STREQ(sSeen, "no") << c.pszLabel;
      TavTermErr err;
      CStr msg;
      EXPECT_TRUE(task->GetError(err, msg)) << c.pszLabel;
    }
    // Draining the pool first gives a follow-up that was started by mistake the time to run and
    // show up in nNext.
    ctx.WaitAll();
    EXPECT_EQ(nNext.load(), c.bNextRuns ? 1 : 0) << c.pszLabel;
    // When the task does not end in Done, its follow-up is canceled rather than left waiting. That
    // holds for outcome 1 too, where the error handler runs beside it.
    EXPECT_EQ(next->IsCanceled(), !c.bNextRuns) << c.pszLabel << " state " << next->GetState();
    EXPECT_EQ(!sSeen.IsEmpty(), c.bHandlerRuns) << c.pszLabel;
  }
}

TEST(TaskTest, AttachingToACompletedTaskActsAtOnce) {
  TavTaskExecContext ctx(2, 0);
  TaskPtr done = ctx.Start(Ok());
  TaskPtr failed = ctx.Start(Fail("broken"));
  ASSERT_TRUE(done->Wait(kForever));
  ASSERT_TRUE(failed->Wait(kForever));
  std::atomic<int> nRuns{0};
  EXPECT_TRUE(done->Next(Ok(&nRuns))->Wait(kForever));
  // A task that succeeded has no error to handle, so the handler stays in NotStarted and adds
  // nothing to nRuns.
  EXPECT_EQ(done->OnError(Ok(&nRuns))->GetState(), TavTaskState_NotStarted);
  CStr sSeen;
  TaskPtr handler = failed->OnError(Act([&](auto&, auto&, CStr& msg) {
    sSeen = msg;
    return true;
  }));
  EXPECT_TRUE(handler->Wait(kForever));
  EXPECT_STREQ(sSeen, "broken");
  // Follow-ups of a failed task come back already canceled. With SetCancelNextTasks(false) they
  // are left in NotStarted instead, and a wait on one can't succeed until somebody starts it,
  // hence the zero timeout.
  EXPECT_TRUE(failed->Next(Ok(&nRuns))->IsCanceled());
  failed->SetCancelNextTasks(false);
  TaskPtr left = failed->Next(Ok(&nRuns));
  EXPECT_EQ(left->GetState(), TavTaskState_NotStarted);
  EXPECT_FALSE(left->Wait(0));
  // Four successors share this counter, and just the follow-up of the successful task ran.
  EXPECT_EQ(nRuns.load(), 1);
  // Both outputs start with values of their own, which shows that GetError leaves them alone when
  // there is no error to report.
  TavTermErr err = TavTErr_Timeout;
  CStr msg("kept");
  EXPECT_FALSE(done->GetError(err, msg));
  EXPECT_EQ(err, TavTErr_Timeout);
  EXPECT_STREQ(msg, "kept");
}

TEST(TaskTest, CancelBeforeStartAndStopRestart) {
  TavTaskExecContext ctx(2, 0);
  std::atomic<int> nRuns{0};
  TaskPtr task = ctx.CreateTask(Ok(&nRuns));
  TaskPtr next = task->Next(Ok(&nRuns));
  // Canceling a task that was not started completes it on the spot, so a zero wait succeeds, and
  // the cancel reaches the follow-up as well.
  task->Cancel(true);
  EXPECT_TRUE(task->Wait(0));
  EXPECT_TRUE(task->IsCanceled());
  EXPECT_TRUE(next->IsCanceled());
  // Stop takes the canceled task and its follow-up back to NotStarted; the starts below rely on
  // that to run the same two objects.
  task->Stop(true);
  EXPECT_EQ(task->GetState(), TavTaskState_NotStarted);
  EXPECT_EQ(next->GetState(), TavTaskState_NotStarted);
  task->Start();
  task->Start();
  task->StartOnMain();  // already started: queued once
  ASSERT_TRUE(next->Wait(kForever));
  ctx.WaitAll();
  // One run of the task plus one of its follow-up. A repeated start that queued the task again
  // would push this past 2.
  EXPECT_EQ(nRuns.load(), 2);
}

TEST(TaskTest, WaitTimeIntervalCountsDownOnTheTick) {
  // Static, so that the lambda needs no capture and can convert to a plain function pointer.
  static uint32_t s_nTick;
  TavSetTickSource([] { return s_nTick; });
  // The tick must be set before the intervals are built, because they count from that moment. It
  // starts 16 below the wrap: adding 48 gives 0x20, and unsigned subtraction still yields 48
  // elapsed, leaving 100 - 48 = 52.
  s_nTick = 0xFFFFFFF0u;
  WaitTimeInterval zero(0), forever(WaitTimeInterval::kInfinite), wrap(100);
  s_nTick += 0x30;  // 48 ms, across the wrap
  EXPECT_FALSE(zero.TimeToWait());
  EXPECT_TRUE(forever.TimeToWait());
  EXPECT_TRUE(wrap.TimeToWait());
  EXPECT_EQ(static_cast<uint32_t>(wrap), 52u);
  // Uses up exactly what is left; an interval at zero no longer asks to wait.
  s_nTick += 52;
  EXPECT_FALSE(wrap.TimeToWait());
  EXPECT_EQ(static_cast<uint32_t>(wrap), 0u);
  // Puts the real tick back; otherwise later tests would read a clock that stands still.
  TavSetTickSource(nullptr);
}

TEST(TaskPoolTest, OneWorkerRunsInQueueOrder) {
  TavTaskExecContext ctx(1, 1);
  CGate gate;
  // The vector and the flag need no lock: the single worker writes them, and the test reads them
  // after WaitAll.
  std::vector<int> order;
  std::atomic<int64_t> nThread{0};
  bool bOneThread = true;
  // Holds the only worker, so that the five tasks pile up in the queue and their order of running
  // shows the order of queueing. It also records the worker's id for the comparison below.
  TaskPtr first = ctx.Start(Act([&](const auto& cb, auto&, auto&) {
    nThread = TavGetCurrThreadId();
    return gate.WaitOpenOrCanceled(cb);
  }));
  std::vector<TaskPtr> tasks;
  for (int i = 0; i < 5; i++) {
    tasks.push_back(ctx.Start(Act([&, i](auto&, auto&, auto&) {
      order.push_back(i);
      bOneThread = bOneThread && nThread == TavGetCurrThreadId();
      return true;
    })));
  }
  gate.Open();
  ctx.WaitAll();
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
  EXPECT_TRUE(bOneThread);
  // The second constructor argument is 1, and one worker is still there after the queue has run
  // empty.
  EXPECT_EQ(dynamic_cast<TavTaskSchedulerOnThreadPool*>(
                static_cast<ITavTaskScheduler*>(ctx.GetWorkerScheduler()))
                ->GetThreadCount(),
            1)
      << "kept alive";
}

TEST(TaskPoolTest, FollowUpRunsNextOnTheSameWorker) {
  TavTaskExecContext ctx(1, 1);
  CGate gate;
  std::vector<const char*> order;
  // The gate keeps this task running until "other" is in the queue. The follow-up becomes ready
  // after "other" was queued and must still run ahead of it.
  TaskPtr first = ctx.CreateTask(Act([&](const auto& cb, auto&, auto&) {
    order.push_back("first");
    return gate.WaitOpenOrCanceled(cb);
  }));
  // The returned task is dropped here; the chain keeps it alive until it runs.
  first->Next(Act([&](auto&, auto&, auto&) {
    order.push_back("follow-up");
    return true;
  }));
  first->Start();
  TaskPtr other = ctx.Start(Act([&](auto&, auto&, auto&) {
    order.push_back("other");
    return true;
  }));
  gate.Open();
  ctx.WaitAll();
  ASSERT_EQ(order.size(), 3u);
  EXPECT_STREQ(order[1], "follow-up");
  EXPECT_STREQ(order[2], "other");
}

// A pool that stops completes every task it cancels, so waiters return:
// the running one, the queued ones, and one started during the stop.
TEST(TaskPoolTest, TasksCanceledDuringStopEndCanceled) {
  // With one worker, the running task keeps the queued ones from starting before the stop.
  TavTaskExecContext ctx(1, 0);
  CGate gate, never;
  TaskPtr lateTask;
  std::atomic<int> nRuns{0};
  TaskPtr running = ctx.Start(Act([&](const auto& cb, auto&, auto&) {
    // This gate works in reverse: the action opens it to tell the test that it is running. The
    // other gate is never opened, so a cancel is the one thing that ends the next wait.
    gate.Open();
    never.WaitOpenOrCanceled(cb);
    lateTask = ctx.Start(Ok(&nRuns));  // the pool is stopping now
    return true;
  }));
  std::vector<TaskPtr> queued;
  for (int i = 0; i < 3; i++) queued.push_back(ctx.Start(Ok(&nRuns)));
  TaskPtr chained = queued[0]->Next(Ok(&nRuns));
  // The test thread has no action callback, so it passes a fresh one that nobody cancels. Without
  // this wait the stop could cancel the first task while still queued, and lateTask would stay
  // null.
  ASSERT_TRUE(gate.WaitOpenOrCanceled(CRefCountingPtr<ITavActionCallback>(new TavTask::Callback)));
  ctx.StopAll();
  EXPECT_TRUE(running->Wait(kForever));
  // The action returned true, yet the cancel decides the state, as in the outcome table above.
  EXPECT_TRUE(running->IsCanceled());
  for (auto& t : queued) {
    EXPECT_TRUE(t->Wait(kForever));
    EXPECT_TRUE(t->IsCanceled());
  }
  ASSERT_TRUE(lateTask);
  EXPECT_TRUE(lateTask->Wait(kForever));
  EXPECT_TRUE(lateTask->IsCanceled());
  EXPECT_TRUE(chained->IsCanceled());
  // Five tasks carry this counter: three queued, one chained and one late. None of them may have
  // run.
  EXPECT_EQ(nRuns.load(), 0);
  running->Stop(true);  // returns: the task completed
  // The pool works again after the stop.
  EXPECT_TRUE(ctx.Start(Ok(&nRuns))->Wait(kForever));
  EXPECT_EQ(nRuns.load(), 1);
}

// Tasks that hold their own lock while they start follow-ups, against
// stops that cancel them: both lock orders meet, and everything must end.
TEST(TaskPoolTest, StopsRacingChainsDoNotDeadlock) {
  // No outcome is checked, since a stop may hit a chain at any point; a deadlock would show as a
  // test that hangs.
  TavTaskExecContext ctx(4, 1);
  std::atomic<bool> bDone{false};
  std::thread starter([&] {
    for (int i = 0; i < 300; i++) {
      TaskPtr t = ctx.CreateTask(Ok());
      t->Next(Ok())->Next(Ok());
      t->Start();
      // This pair is canceled without being started, so its follow-up is canceled on the starter
      // thread while the main thread is stopping the pool.
      TaskPtr c = ctx.CreateTask(Ok());
      c->Next(Ok());
      c->Cancel(true);
    }
    bDone = true;
  });
  while (!bDone) ctx.StopAll();
  starter.join();
  // The last chains may have been started after the loop's final stop, so one more follows the
  // join.
  ctx.StopAll();
  SUCCEED();
}

TEST(TaskPoolTest, IdlePoolAndKeepZero) {
  CRefCountingPtr<ITavTaskScheduler> pool(new TavTaskSchedulerOnThreadPool(3, 0));
  EXPECT_TRUE(pool->WaitAll(0)) << "never had a task";
  pool->StopAll();
  EXPECT_FALSE(pool->RunTasks());
  TavTaskExecContext ctx(3, 0);
  std::atomic<int> nRuns{0};
  // No idle worker is kept, so workers may leave whenever the queue runs dry between two starts.
  // Later tasks must still find a worker.
  for (int i = 0; i < 20; i++) ctx.Start(Ok(&nRuns));
  ctx.WaitAll();
  EXPECT_EQ(nRuns.load(), 20);
}

TEST(TaskMsgQueueTest, RunsOnlyOnItsThread) {
  TavTaskExecContext ctx(1, 0);
  std::atomic<int> nRuns{0};
  std::atomic<int64_t> nRanOn{0};
  TaskPtr task = ctx.StartOnMain(Act([&](auto&, auto&, auto&) {
    nRanOn = TavGetCurrThreadId();
    return true;
  }));
  // Starts as true, so that false below can come from RunTasks alone: on a foreign thread it
  // refuses and leaves the task in the queue.
  bool bOther = true;
  std::thread([&] { bOther = ctx.GetMainScheduler()->RunTasks(); }).join();
  EXPECT_FALSE(bOther);
  EXPECT_FALSE(task->IsCompleted());
  TaskPtr canceled = ctx.StartOnMain(Ok(&nRuns));
  // Canceling completes the task but leaves its entry in the queue. That is why emptying the queue
  // below takes two calls, each handling one entry and giving false, before the third finds it
  // empty.
  canceled->Cancel(true);
  EXPECT_FALSE(ctx.GetMainScheduler()->WaitAll(0)) << "ran one task";
  EXPECT_FALSE(ctx.GetMainScheduler()->WaitAll(0)) << "ran the canceled one";
  EXPECT_TRUE(ctx.GetMainScheduler()->WaitAll(0)) << "empty";
  EXPECT_EQ(nRanOn.load(), static_cast<int64_t>(TavGetCurrThreadId()));
  EXPECT_TRUE(canceled->IsCanceled());
  EXPECT_EQ(nRuns.load(), 0);
}

// A worker that waits for main-thread work: the waiting main thread runs
// it from inside Wait.
TEST(TaskMsgQueueTest, WorkerContinuesOnMain) {
  TavTaskExecContext ctx(2, 0);
  std::atomic<int64_t> nMainRanOn{0};
  TaskPtr work = ctx.Start(Ok());
  TaskPtr onMain = work->NextOnMain(Act([&](auto&, auto&, auto&) {
    nMainRanOn = TavGetCurrThreadId();
    return true;
  }));
  ASSERT_TRUE(work->Wait(kForever));
  // Nothing here calls RunTasks: the wait itself must run the queued task, or it would block
  // forever.
  EXPECT_TRUE(onMain->Wait(kForever));
  EXPECT_EQ(nMainRanOn.load(), static_cast<int64_t>(TavGetCurrThreadId()));
}

TEST(TaskMsgQueueTest, StopFromAnotherThreadCompletesQueuedTasks) {
  // On the heap, so that another thread can destroy it. The task pointer outlives the context, and
  // deletion has to complete the queued task or its waiters would hang.
  auto* pCtx = new TavTaskExecContext(1, 0);
  TaskPtr task = pCtx->StartOnMain(Ok());
  std::thread([pCtx] { delete pCtx; }).join();
  EXPECT_TRUE(task->Wait(0));
  EXPECT_TRUE(task->IsCanceled());
}

TEST(TaskContextTest, WaitsOverSets) {
  TavTaskExecContext ctx(2, 0);
  TAV::CTavArray<TaskPtr> none, pending, mixed;
  // An empty set counts as complete for both waits, even with a zero timeout.
  EXPECT_TRUE(TavTaskExecContext::WaitAll(none, 0));
  EXPECT_TRUE(TavTaskExecContext::WaitAny(none, 0));
  // Created but not started, so it stays incomplete for the whole test and serves as the
  // unfinished half of the mixed set.
  pending.Add(ctx.CreateTask(Ok()));
  EXPECT_FALSE(TavTaskExecContext::WaitAll(pending, 0));
  EXPECT_FALSE(TavTaskExecContext::WaitAny(pending, 0));
  TaskPtr done = ctx.Start(Ok());
  ctx.RunAndWait(Ok());
  ASSERT_TRUE(done->Wait(kForever));
  mixed.Add(pending[0]);
  mixed.Add(done);
  EXPECT_TRUE(TavTaskExecContext::WaitAny(mixed, 0));
  EXPECT_FALSE(TavTaskExecContext::WaitAll(mixed, 0));
  TAV::CTavArray<TaskPtr> both;
  both.Add(done);
  both.Add(ctx.Start(Ok()));
  EXPECT_TRUE(TavTaskExecContext::WaitAll(both, kForever));
  // Both calls must give the same pool object.
  EXPECT_TRUE(TavTaskExecContext::GlobalThreadPool() == TavTaskExecContext::GlobalThreadPool());
}

}  // namespace
