// zm-dashboard-async.cpp: the tabs' requests on worker threads (see
// zm-dashboard-async.h).
#include "programs/zemo/dashboard/zm-dashboard-async.h"

#include "portable/sys/tav-task-context.h"
#include "portable/sys/tav-tasks.h"
#include "ui/qt/tav-ui-main-queue.h"

using CStr = TAV::CStringT<char>;

namespace {

// The dashboard's context: made once on the GUI thread and never
// destroyed, so that no window waits for its workers to end.
TavTaskExecContext& Context() {
  static TavTaskExecContext* s_p = [] {
    TavUIInstallMainQueueTimer();
    return new TavTaskExecContext(8, 1);
  }();
  return *s_p;
}

struct COutcome {
  bool bOk = false;
  TavTermErr err;
  CStr sErr;
};

class CWorkAction : public CTavActionBase {
 public:
  CWorkAction(CHtmlListAsyncActions::Work work, std::shared_ptr<COutcome> sp)
      : CTavActionBase("DashboardRequest"), m_work(std::move(work)), m_sp(std::move(sp)) {}
  bool Execute(const CRefCountingPtr<ITavActionCallback>&, TavTermErr&, CStr&) override {
    m_sp->bOk = m_work(m_sp->err, m_sp->sErr);
    return true;  // the outcome travels in `m_sp`, the completion always runs
  }

 private:
  CHtmlListAsyncActions::Work m_work;
  std::shared_ptr<COutcome> m_sp;
};

class CCompleteAction : public CTavActionBase {
 public:
  using Fn = std::function<void(bool, TavTermErr, const CStr&)>;
  CCompleteAction(Fn fn, std::shared_ptr<COutcome> sp)
      : CTavActionBase("DashboardRequestDone"), m_fn(std::move(fn)), m_sp(std::move(sp)) {}
  void Execute() override { m_fn(m_sp->bOk, m_sp->err, m_sp->sErr); }

 private:
  Fn m_fn;
  std::shared_ptr<COutcome> m_sp;
};

}  // namespace

CHtmlListAsyncActions::CHtmlListAsyncActions() : m_spAlive(std::make_shared<Alive>(Alive{this})) {}

CHtmlListAsyncActions::~CHtmlListAsyncActions() { m_spAlive->pOwner = nullptr; }

void CHtmlListAsyncActions::Start(Work work,
                                  std::function<void(bool, TavTermErr, const CStr&)> complete) {
  auto sp = std::make_shared<COutcome>();
  m_nOutstanding++;
  std::shared_ptr<Alive> spAlive = m_spAlive;
  auto fnDone = [spAlive, complete = std::move(complete)](bool bOk, TavTermErr err,
                                                          const CStr& sErr) {
    if (spAlive->pOwner == nullptr) return;  // the tab went meanwhile
    spAlive->pOwner->m_nOutstanding--;
    complete(bOk, err, sErr);
  };
  TavTaskExecContext& ctx = Context();
  CRefCountingPtr<ITavTask> task = ctx.CreateTask(new CWorkAction(std::move(work), sp));
  task->NextOnMain(CRefCountingPtr<ITavAction>(new CCompleteAction(std::move(fnDone), sp)));
  task->Start();
}

void CHtmlListAsyncActions::Run(Work work, Done done) {
  Start(std::move(work), [done = std::move(done)](bool bOk, TavTermErr err, const CStr& sErr) {
    if (done) done(bOk, err, sErr);
  });
}

void CHtmlListAsyncActions::StartActionForRow(int nItemId, const CStr& sActionId, Work work,
                                              Done done) {
  const std::pair<int, std::string> key(nItemId, sActionId.GetRawString());
  m_running.insert(key);
  Start(std::move(work), [this, key, nItemId, sActionId, done = std::move(done)](
                             bool bOk, TavTermErr err, const CStr& sErr) {
    m_running.erase(key);
    if (done) done(bOk, err, sErr);
    if (!bOk && m_onError) m_onError(nItemId, sActionId, err, sErr);
  });
}

bool CHtmlListAsyncActions::IsActionRunning(int nItemId, const CStr& sActionId) const {
  return m_running.count({nItemId, sActionId.GetRawString()}) != 0;
}

bool CHtmlListAsyncActions::IsRowBusy(int nItemId) const {
  auto it = m_running.lower_bound({nItemId, std::string()});
  return it != m_running.end() && it->first == nItemId;
}
