// zm-dashboard-async.h: `CHtmlListAsyncActions`, the runner of a tab's
// mediator requests off the GUI thread.
//
// `Run` hands the work (a function that makes the request and fills the
// error) to a worker thread of the dashboard's task context and, once it
// returned, runs the completion on the GUI thread with its outcome. A row
// action (`StartActionForSelectedRow`) is marked running for its row and
// action id until its completion ran; the tab asks `IsActionRunning...`
// to show the row busy and refuse a second one. The error handler
// (`OnError`) gets the failures of row actions whose completion does not
// take them.
//
//   m_async.Run([acct](TavTermErr& err, CStr& sErr) { return Fetch(acct, err, sErr); },
//               [this](bool bOk, TavTermErr err, const CStr& sErr) { Show(bOk, sErr); });
//
// The work runs with copies only: it must not touch the tab. A runner
// destroyed (its tab gone) while a request is still out lets the request
// finish on its worker and drops its completion; the window never waits
// for the mediator, not even when it closes.
//
// Thread-safety: every member on the GUI thread; the work on a worker.
#pragma once

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <utility>

#include "portable/core/tav-base.h"
#include "portable/core/tav-string.h"

class CHtmlListAsyncActions {
 public:
  using CStr = TAV::CStringT<char>;
  using Work = std::function<bool(TavTermErr& err, CStr& sErr)>;
  using Done = std::function<void(bool bOk, TavTermErr err, const CStr& sErr)>;
  // (item id, action id, error, error text)
  using ErrorHandler =
      std::function<void(int nItemId, const CStr& sActionId, TavTermErr err, const CStr& sErr)>;

  CHtmlListAsyncActions();
  ~CHtmlListAsyncActions();
  CHtmlListAsyncActions(const CHtmlListAsyncActions&) = delete;
  CHtmlListAsyncActions& operator=(const CHtmlListAsyncActions&) = delete;

  // A request that belongs to no row (a list fetch).
  void Run(Work work, Done done);
  // A row action: marked running for (item id, action id) until its
  // completion ran; a failure goes to `done` and then to the error handler.
  void StartActionForRow(int nItemId, const CStr& sActionId, Work work, Done done);
  bool IsActionRunning(int nItemId, const CStr& sActionId) const;
  // Whether the row has any action running.
  bool IsRowBusy(int nItemId) const;
  // Forgets every mark (a redraw gave the rows new ids); the completions
  // still run.
  void ClearRunningActions() { m_running.clear(); }
  // Requests still out (fetches and row actions).
  int Outstanding() const { return m_nOutstanding; }
  void OnError(ErrorHandler handler) { m_onError = std::move(handler); }

 private:
  struct Alive {
    CHtmlListAsyncActions* pOwner;
  };
  void Start(Work work, std::function<void(bool, TavTermErr, const CStr&)> complete);

  std::shared_ptr<Alive> m_spAlive;
  std::set<std::pair<int, std::string>> m_running;
  int m_nOutstanding = 0;
  ErrorHandler m_onError;
};
