// tav-ui-html-async.h: the asynchronous proxy through which a worker
// thread drives a markup dialog or document by element id.
//
// `CTavUIHtmlAsyncProxy` implements the id-based API; each call becomes a
// request (`CTavUIHtmlGuiUpdateAction`) run on the GUI thread against the
// real target while the worker waits without a time limit, so requests run
// in the order of the calls. Destroying the target's task context cancels
// the requests not yet started, which releases a waiting worker (a setter
// then had no effect, a getter answers "", false or 0).
//
// `CTavUIHtmlAsyncT<Dialog>` gives a dialog `StartAsync`: a worker function
// runs on the context's worker pool with a proxy, then the completion
// function runs on the GUI thread with the worker's outcome. The completion
// action owns the proxy and frees it whether it ran or was cancelled.
//
// Thread-safety: the proxy belongs to the one worker that runs the chain;
// the update and completion actions run on the GUI thread.
#pragma once

#include <functional>
#include <memory>

#include "portable/core/tav-list.h"
#include "portable/sys/tav-tasks.h"
#include "ui/markup/tav-ui-html-container.h"

// One call of the API as data; `m_eCommand` is the operation's position in
// `ITavUIHtmlContainer` (0 `SetFocusById` .. 19 `SetHtmlProperty`), 20 none.
struct TavUIHtmlGuiRequest {
  enum EnCommand : int32_t {
    cmdSetFocusById = 0, cmdSetVisible, cmdSetEnabled, cmdGetText, cmdSetText, cmdAppendText,
    cmdAppendLine, cmdGetCheckBoxCheck, cmdSetCheckBoxCheck, cmdGetItemCount,
    cmdGetIndexOfSelectedItem, cmdSetSelectedItem, cmdAddItem, cmdRemoveItem, cmdGetNumericValue,
    cmdSetNumericValue, cmdSetProgressRange, cmdSetProgressValue, cmdSetImageName,
    cmdSetHtmlProperty, cmdNone = 20,
  };
  TavUIHtmlGuiRequest() { Init(); }
  void Init();
  bool NeedsResponse() const;

  EnCommand m_eCommand;
  TAV::CStringT<char> m_sId, m_sName;
  bool m_bFlag;
  TAV::CStringT<char> m_sText;
  int32_t m_nValue;
};

struct TavUIHtmlGuiResponse {
  TavUIHtmlGuiResponse() { Init(); }
  void Init() {
    m_sText.Empty();
    m_bFlag = false;
    m_nValue = 0;
  }
  TAV::CStringT<char> m_sText;
  bool m_bFlag;
  int32_t m_nValue;
};

// One request run on the GUI thread; fills its response (shared with the
// proxy, so a request cancelled or run late never writes freed memory).
class CTavUIHtmlGuiUpdateAction : public CTavActionBase {
 public:
  CTavUIHtmlGuiUpdateAction(TavUIHtmlGuiRequest::EnCommand eCommand,
                            ITavUIAsyncUpdateTarget* pTarget);
  void SetResponse(const std::shared_ptr<TavUIHtmlGuiResponse>& spResponse) {
    m_spResponse = spResponse;
  }
  TavUIHtmlGuiRequest& Request() { return m_request; }
  bool Execute(const CRefCountingPtr<ITavActionCallback>& callback, TavTermErr& err,
               TAV::CStringT<char>& msg) override;

 private:
  ITavUIAsyncUpdateTarget* m_pTarget;
  std::shared_ptr<TavUIHtmlGuiResponse> m_spResponse;
  TavUIHtmlGuiRequest m_request;
};

class CTavUIHtmlAsyncProxy : public ITavUIHtmlContainer {
 public:
  explicit CTavUIHtmlAsyncProxy(ITavUIAsyncUpdateTarget* pTarget) : m_pTarget(pTarget) {}
  ~CTavUIHtmlAsyncProxy() override;

  ITavUIAsyncUpdateTarget* GetTarget() const { return m_pTarget; }
  TavUIHtmlGuiRequest& NewRequest(TavUIHtmlGuiRequest::EnCommand eCommand);
  void DispatchRequests();
  bool FetchResponse(std::shared_ptr<TavUIHtmlGuiResponse>& spOut);

  void SetFocusById(const TAV::CStringT<char>& sId) override;
  void SetVisible(const TAV::CStringT<char>& sId, bool bVisible) override;
  void SetEnabled(const TAV::CStringT<char>& sId, bool bEnabled) override;
  TAV::CStringT<char> GetText(const TAV::CStringT<char>& sId) override;
  void SetText(const TAV::CStringT<char>& sId, const TAV::CStringT<char>& sText) override;
  void AppendText(const TAV::CStringT<char>& sId, const TAV::CStringT<char>& sText) override;
  void AppendLine(const TAV::CStringT<char>& sId, const TAV::CStringT<char>& sText) override;
  bool GetCheckBoxCheck(const TAV::CStringT<char>& sId) override;
  void SetCheckBoxCheck(const TAV::CStringT<char>& sId, bool bCheck) override;
  int32_t GetItemCount(const TAV::CStringT<char>& sId) override;
  int32_t GetIndexOfSelectedItem(const TAV::CStringT<char>& sId) override;
  void SetSelectedItem(const TAV::CStringT<char>& sId, int32_t nIndex) override;
  void AddItem(const TAV::CStringT<char>& sId, const TAV::CStringT<char>& sText) override;
  void RemoveItem(const TAV::CStringT<char>& sId, int32_t nIndex) override;
  int32_t GetNumericValue(const TAV::CStringT<char>& sId) override;
  void SetNumericValue(const TAV::CStringT<char>& sId, int32_t nValue) override;
  void SetProgressRange(const TAV::CStringT<char>& sId, int32_t nMax) override;
  void SetProgressValue(const TAV::CStringT<char>& sId, int32_t nPos) override;
  void SetImageName(const TAV::CStringT<char>& sId, const TAV::CStringT<char>& sName) override;
  void SetHtmlProperty(const TAV::CStringT<char>& sId, const TAV::CStringT<char>& sName,
                       const TAV::CStringT<char>& sValue) override;

 private:
  // One request: arguments set by `fill`, then dispatched; a getter's
  // response (initialised when none came back).
  TavUIHtmlGuiResponse Call(TavUIHtmlGuiRequest::EnCommand eCommand,
                            const std::function<void(TavUIHtmlGuiRequest&)>& fill);

  ITavUIAsyncUpdateTarget* m_pTarget;
  std::vector<CRefCountingPtr<CTavUIHtmlGuiUpdateAction>> m_pending;
  std::vector<std::shared_ptr<TavUIHtmlGuiResponse>> m_responses;
};

using TavUIHtmlAsyncWorkerFn =
    std::function<bool(ITavUIHtmlContainer* pProxy, void* pData, TavTermErr& err,
                       TAV::CStringT<char>& sMsg)>;
using TavUIHtmlAsyncCompletionFn =
    std::function<void(ITavUIAsyncUpdateTarget* pTarget, bool bSuccess, TavTermErr err,
                       TAV::CStringT<char> sMsg)>;

// The completion on the GUI thread; it owns the proxy, which goes with the
// action whether the completion ran or its task was cancelled.
class CTavUIHtmlAsyncCompletionAction : public CTavActionBase {
 public:
  CTavUIHtmlAsyncCompletionAction(TavUIHtmlAsyncCompletionFn fnCompletion,
                                  std::unique_ptr<CTavUIHtmlAsyncProxy> pProxy, bool bSuccess,
                                  TavTermErr err, const TAV::CStringT<char>& sMsg);
  bool Execute(const CRefCountingPtr<ITavActionCallback>& callback, TavTermErr& err,
               TAV::CStringT<char>& msg) override;

 private:
  TavUIHtmlAsyncCompletionFn m_fnCompletion;
  std::unique_ptr<CTavUIHtmlAsyncProxy> m_pProxy;
  bool m_bSuccess;
  TavTermErr m_err;
  TAV::CStringT<char> m_sMsg;
};

// The worker: runs the worker function with the proxy, then hands the
// proxy to the completion action on the GUI thread.
class CTavUIHtmlAsyncAction : public CTavActionBase {
 public:
  CTavUIHtmlAsyncAction(TavUIHtmlAsyncWorkerFn fnWorker, TavUIHtmlAsyncCompletionFn fnCompletion,
                        std::unique_ptr<CTavUIHtmlAsyncProxy> pProxy, void* pData);
  bool Execute(const CRefCountingPtr<ITavActionCallback>& callback, TavTermErr& err,
               TAV::CStringT<char>& msg) override;

 private:
  TavUIHtmlAsyncWorkerFn m_fnWorker;
  TavUIHtmlAsyncCompletionFn m_fnCompletion;
  std::unique_ptr<CTavUIHtmlAsyncProxy> m_pProxy;
  void* m_pData;
};

// Raises a markup event on the target from the GUI thread.
class CTavUIHandleHtmlEventAction : public CTavActionBase {
 public:
  CTavUIHandleHtmlEventAction(ITavUIAsyncUpdateTarget* pTarget, const TAV::CStringT<char>& sId)
      : m_pTarget(pTarget), m_sEventId(sId) {}
  bool Execute(const CRefCountingPtr<ITavActionCallback>&, TavTermErr&,
               TAV::CStringT<char>&) override {
    bool bPassOn = true;
    m_pTarget->PassHtmlEvent(m_sEventId, nullptr, bPassOn);
    return true;
  }

 private:
  ITavUIAsyncUpdateTarget* m_pTarget;
  TAV::CStringT<char> m_sEventId;
};

// The asynchronous face of a dialog (or document) class that is an
// `ITavUIAsyncUpdateTarget`.
template <class T>
class CTavUIHtmlAsyncT : public T {
 public:
  using T::T;

  // GUI thread: the worker function runs on the worker pool with a proxy
  // for this target, then the completion on the GUI thread.
  void StartAsync(TavUIHtmlAsyncWorkerFn fnWorker, TavUIHtmlAsyncCompletionFn fnCompletion,
                  void* pData) {
    ITavUIAsyncUpdateTarget* pTarget = this;
    TavTaskExecContext* pContext = pTarget->GetAsyncTaskContext();
    CRefCountingPtr<ITavAction> spAction(new CTavUIHtmlAsyncAction(
        std::move(fnWorker), std::move(fnCompletion),
        std::make_unique<CTavUIHtmlAsyncProxy>(pTarget), pData));
    pContext->Start(spAction);
  }
  // Waits at most 200 ms for the worker pool to run dry; true while a
  // worker still runs.
  bool IsAsyncWorkerRunning() {
    ITavUIAsyncUpdateTarget* pTarget = this;
    return !pTarget->GetAsyncTaskContext()->GetWorkerScheduler()->WaitAll(200);
  }
  // Any thread: raises the event on the GUI thread (not waited for).
  void PostHtmlEvent(const TAV::CStringT<char>& sEventId) {
    ITavUIAsyncUpdateTarget* pTarget = this;
    CRefCountingPtr<ITavAction> spAction(new CTavUIHandleHtmlEventAction(pTarget, sEventId));
    pTarget->GetAsyncTaskContext()->StartOnMain(spAction);
  }
};
