// tav-ui-html-async.cpp: the asynchronous proxy, its request and completion
// actions, and the main loop's timer that runs the GUI thread's task queues.
#include "ui/markup/tav-ui-html-async.h"

#include <mutex>
#include <set>

#include <QCoreApplication>
#include <QTimer>

#include "portable/sys/tav-task-schedulers.h"

using CStr = TAV::CStringT<char>;
using Req = TavUIHtmlGuiRequest;

namespace {

void SoftFail() { TAV_ASSERT_EX(false, 0, "FALSE", 0); }

// The schedulers whose queues are busy, run from one repeating timer of
// the GUI thread. A scheduler is in the set exactly while its timer is on;
// both the timer's runs and the schedulers' destruction happen on the GUI
// thread, so a scheduler seen in the set is alive.
std::mutex g_busyLock;
std::set<TavTaskSchedulerOnThreadMsgQueue*> g_busy;
QTimer* g_pTimer = nullptr;

void RunBusyQueues() {
  std::vector<TavTaskSchedulerOnThreadMsgQueue*> busy;
  {
    std::lock_guard<std::mutex> lock(g_busyLock);
    busy.assign(g_busy.begin(), g_busy.end());
  }
  for (TavTaskSchedulerOnThreadMsgQueue* p : busy) {
    {
      std::lock_guard<std::mutex> lock(g_busyLock);
      if (g_busy.count(p) == 0) continue;
    }
    if (p->GetThreadId() == TavGetCurrThreadId()) p->ExecuteNextTask();
  }
  std::lock_guard<std::mutex> lock(g_busyLock);
  if (g_busy.empty() && g_pTimer != nullptr) g_pTimer->stop();
}

void OnQueueTimer(TavTaskSchedulerOnThreadMsgQueue* pScheduler, bool bStart) {
  std::lock_guard<std::mutex> lock(g_busyLock);
  if (!bStart) {
    g_busy.erase(pScheduler);
    return;
  }
  g_busy.insert(pScheduler);
  if (QCoreApplication* pApp = QCoreApplication::instance()) {
    QMetaObject::invokeMethod(
        pApp,
        [] {
          if (g_pTimer == nullptr) {
            g_pTimer = new QTimer(QCoreApplication::instance());
            g_pTimer->setInterval(1);
            QObject::connect(g_pTimer, &QTimer::timeout, g_pTimer, &RunBusyQueues);
          }
          if (!g_pTimer->isActive()) g_pTimer->start();
        },
        Qt::QueuedConnection);
  }
}

}  // namespace

void TavUIInstallMainQueueTimer() {
  static std::once_flag s_once;
  std::call_once(s_once, [] { TavSetMsgQueueTimer(&OnQueueTimer); });
}

// ---------------------------------------------------------------------------
// Requests

void TavUIHtmlGuiRequest::Init() {
  m_eCommand = cmdNone;
  m_sId.Empty();
  m_sName.Empty();
  m_bFlag = false;
  m_sText.Empty();
  m_nValue = 0;
}

bool TavUIHtmlGuiRequest::NeedsResponse() const {
  return m_eCommand == cmdGetText || m_eCommand == cmdGetCheckBoxCheck ||
         m_eCommand == cmdGetItemCount || m_eCommand == cmdGetIndexOfSelectedItem ||
         m_eCommand == cmdGetNumericValue;
}

CTavUIHtmlGuiUpdateAction::CTavUIHtmlGuiUpdateAction(Req::EnCommand eCommand,
                                                     ITavUIAsyncUpdateTarget* pTarget)
    : CTavActionBase("html-gui-update"), m_pTarget(pTarget) {
  m_request.m_eCommand = eCommand;
}

bool CTavUIHtmlGuiUpdateAction::Execute(const CRefCountingPtr<ITavActionCallback>&, TavTermErr&,
                                        CStr& msg) {
  if (m_pTarget == nullptr) {
    SoftFail();
    msg = "NULL container";
    return false;
  }
  if (m_request.NeedsResponse() && !m_spResponse) {
    SoftFail();
    msg = "NULL response";
    return false;
  }
  const Req& r = m_request;
  if (m_pTarget->GetElementToUpdateById(r.m_sId) == nullptr) {
    SoftFail();
    msg.Format("No element with ID %s", r.m_sId.GetRawString());
    return false;
  }
  ITavUIAsyncUpdateTarget& t = *m_pTarget;
  switch (r.m_eCommand) {
    case Req::cmdSetFocusById: t.SetFocusById(r.m_sId); break;
    case Req::cmdSetVisible: t.SetVisible(r.m_sId, r.m_bFlag); break;
    case Req::cmdSetEnabled: t.SetEnabled(r.m_sId, r.m_bFlag); break;
    case Req::cmdGetText: m_spResponse->m_sText = t.GetText(r.m_sId); break;
    case Req::cmdSetText: t.SetText(r.m_sId, r.m_sText); break;
    case Req::cmdAppendText: t.AppendText(r.m_sId, r.m_sText); break;
    case Req::cmdAppendLine: t.AppendLine(r.m_sId, r.m_sText); break;
    case Req::cmdGetCheckBoxCheck: m_spResponse->m_bFlag = t.GetCheckBoxCheck(r.m_sId); break;
    case Req::cmdSetCheckBoxCheck: t.SetCheckBoxCheck(r.m_sId, r.m_bFlag); break;
    case Req::cmdGetItemCount: m_spResponse->m_nValue = t.GetItemCount(r.m_sId); break;
    case Req::cmdGetIndexOfSelectedItem:
      m_spResponse->m_nValue = t.GetIndexOfSelectedItem(r.m_sId);
      break;
    case Req::cmdSetSelectedItem: t.SetSelectedItem(r.m_sId, r.m_nValue); break;
    case Req::cmdAddItem: t.AddItem(r.m_sId, r.m_sText); break;
    case Req::cmdRemoveItem: t.RemoveItem(r.m_sId, r.m_nValue); break;
    case Req::cmdGetNumericValue: m_spResponse->m_nValue = t.GetNumericValue(r.m_sId); break;
    case Req::cmdSetNumericValue: t.SetNumericValue(r.m_sId, r.m_nValue); break;
    case Req::cmdSetProgressRange: t.SetProgressRange(r.m_sId, r.m_nValue); break;
    case Req::cmdSetProgressValue: t.SetProgressValue(r.m_sId, r.m_nValue); break;
    case Req::cmdSetImageName: t.SetImageName(r.m_sId, r.m_sText); break;
    case Req::cmdSetHtmlProperty: t.SetHtmlProperty(r.m_sId, r.m_sName, r.m_sText); break;
    default:
      SoftFail();
      msg.Format("bad GUI update command %d", static_cast<int>(r.m_eCommand));
      return false;
  }
  return true;
}

// ---------------------------------------------------------------------------
// The proxy

CTavUIHtmlAsyncProxy::~CTavUIHtmlAsyncProxy() = default;

Req& CTavUIHtmlAsyncProxy::NewRequest(Req::EnCommand eCommand) {
  CRefCountingPtr<CTavUIHtmlGuiUpdateAction> sp(new CTavUIHtmlGuiUpdateAction(eCommand, m_pTarget));
  if (sp->Request().NeedsResponse()) {
    m_responses.push_back(std::make_shared<TavUIHtmlGuiResponse>());
    sp->SetResponse(m_responses.back());
  }
  m_pending.push_back(sp);
  return sp->Request();
}

void CTavUIHtmlAsyncProxy::DispatchRequests() {
  TavTaskExecContext* pContext = m_pTarget != nullptr ? m_pTarget->GetAsyncTaskContext() : nullptr;
  if (pContext == nullptr) {
    SoftFail();
    m_pending.clear();
    return;
  }
  while (!m_pending.empty()) {
    CRefCountingPtr<ITavAction> spAction(static_cast<CTavUIHtmlGuiUpdateAction*>(m_pending.front()));
    m_pending.erase(m_pending.begin());
    TavTaskExecContext::TaskPtr task = pContext->StartOnMain(spAction);
    spAction = nullptr;
    if (task) task->Wait(0xFFFFFFFFu);
  }
}

bool CTavUIHtmlAsyncProxy::FetchResponse(std::shared_ptr<TavUIHtmlGuiResponse>& spOut) {
  spOut.reset();
  if (m_responses.empty()) return false;
  spOut = m_responses.front();
  m_responses.erase(m_responses.begin());
  return true;
}

TavUIHtmlGuiResponse CTavUIHtmlAsyncProxy::Call(Req::EnCommand eCommand,
                                                const std::function<void(Req&)>& fill) {
  Req& r = NewRequest(eCommand);
  fill(r);
  const bool bNeeds = r.NeedsResponse();
  DispatchRequests();
  TavUIHtmlGuiResponse result;
  if (!bNeeds) return result;
  std::shared_ptr<TavUIHtmlGuiResponse> sp;
  if (!FetchResponse(sp)) {
    SoftFail();
    return result;
  }
  return *sp;
}

void CTavUIHtmlAsyncProxy::SetFocusById(const CStr& sId) {
  Call(Req::cmdSetFocusById, [&](Req& r) { r.m_sId = sId; });
}
void CTavUIHtmlAsyncProxy::SetVisible(const CStr& sId, bool b) {
  Call(Req::cmdSetVisible, [&](Req& r) { r.m_sId = sId, r.m_bFlag = b; });
}
void CTavUIHtmlAsyncProxy::SetEnabled(const CStr& sId, bool b) {
  Call(Req::cmdSetEnabled, [&](Req& r) { r.m_sId = sId, r.m_bFlag = b; });
}
CStr CTavUIHtmlAsyncProxy::GetText(const CStr& sId) {
  return Call(Req::cmdGetText, [&](Req& r) { r.m_sId = sId; }).m_sText;
}
void CTavUIHtmlAsyncProxy::SetText(const CStr& sId, const CStr& s) {
  Call(Req::cmdSetText, [&](Req& r) { r.m_sId = sId, r.m_sText = s; });
}
void CTavUIHtmlAsyncProxy::AppendText(const CStr& sId, const CStr& s) {
  Call(Req::cmdAppendText, [&](Req& r) { r.m_sId = sId, r.m_sText = s; });
}
void CTavUIHtmlAsyncProxy::AppendLine(const CStr& sId, const CStr& s) {
  Call(Req::cmdAppendLine, [&](Req& r) { r.m_sId = sId, r.m_sText = s; });
}
bool CTavUIHtmlAsyncProxy::GetCheckBoxCheck(const CStr& sId) {
  return Call(Req::cmdGetCheckBoxCheck, [&](Req& r) { r.m_sId = sId; }).m_bFlag;
}
void CTavUIHtmlAsyncProxy::SetCheckBoxCheck(const CStr& sId, bool b) {
  Call(Req::cmdSetCheckBoxCheck, [&](Req& r) { r.m_sId = sId, r.m_bFlag = b; });
}
int32_t CTavUIHtmlAsyncProxy::GetItemCount(const CStr& sId) {
  return Call(Req::cmdGetItemCount, [&](Req& r) { r.m_sId = sId; }).m_nValue;
}
int32_t CTavUIHtmlAsyncProxy::GetIndexOfSelectedItem(const CStr& sId) {
  return Call(Req::cmdGetIndexOfSelectedItem, [&](Req& r) { r.m_sId = sId; }).m_nValue;
}
void CTavUIHtmlAsyncProxy::SetSelectedItem(const CStr& sId, int32_t n) {
  Call(Req::cmdSetSelectedItem, [&](Req& r) { r.m_sId = sId, r.m_nValue = n; });
}
void CTavUIHtmlAsyncProxy::AddItem(const CStr& sId, const CStr& s) {
  Call(Req::cmdAddItem, [&](Req& r) { r.m_sId = sId, r.m_sText = s; });
}
void CTavUIHtmlAsyncProxy::RemoveItem(const CStr& sId, int32_t n) {
  Call(Req::cmdRemoveItem, [&](Req& r) { r.m_sId = sId, r.m_nValue = n; });
}
int32_t CTavUIHtmlAsyncProxy::GetNumericValue(const CStr& sId) {
  return Call(Req::cmdGetNumericValue, [&](Req& r) { r.m_sId = sId; }).m_nValue;
}
void CTavUIHtmlAsyncProxy::SetNumericValue(const CStr& sId, int32_t n) {
  Call(Req::cmdSetNumericValue, [&](Req& r) { r.m_sId = sId, r.m_nValue = n; });
}
void CTavUIHtmlAsyncProxy::SetProgressRange(const CStr& sId, int32_t n) {
  Call(Req::cmdSetProgressRange, [&](Req& r) { r.m_sId = sId, r.m_nValue = n; });
}
void CTavUIHtmlAsyncProxy::SetProgressValue(const CStr& sId, int32_t n) {
  Call(Req::cmdSetProgressValue, [&](Req& r) { r.m_sId = sId, r.m_nValue = n; });
}
void CTavUIHtmlAsyncProxy::SetImageName(const CStr& sId, const CStr& s) {
  Call(Req::cmdSetImageName, [&](Req& r) { r.m_sId = sId, r.m_sText = s; });
}
void CTavUIHtmlAsyncProxy::SetHtmlProperty(const CStr& sId, const CStr& sName, const CStr& s) {
  Call(Req::cmdSetHtmlProperty, [&](Req& r) { r.m_sId = sId, r.m_sName = sName, r.m_sText = s; });
}

// ---------------------------------------------------------------------------
// The chain

CTavUIHtmlAsyncAction::CTavUIHtmlAsyncAction(TavUIHtmlAsyncWorkerFn fnWorker,
                                             TavUIHtmlAsyncCompletionFn fnCompletion,
                                             std::unique_ptr<CTavUIHtmlAsyncProxy> pProxy,
                                             void* pData)
    : CTavActionBase("html-async"),
      m_fnWorker(std::move(fnWorker)),
      m_fnCompletion(std::move(fnCompletion)),
      m_pProxy(std::move(pProxy)),
      m_pData(pData) {}

bool CTavUIHtmlAsyncAction::Execute(const CRefCountingPtr<ITavActionCallback>&, TavTermErr& err,
                                    CStr& msg) {
  if (!m_pProxy) {
    SoftFail();
    err = TavTErr_Failure;
    msg = "NULL async container proxy";
    return false;
  }
  ITavUIAsyncUpdateTarget* pTarget = m_pProxy->GetTarget();
  if (pTarget == nullptr) {
    SoftFail();
    err = TavTErr_Failure;
    msg = "NULL async container";
    return false;
  }
  bool bSuccess = true;
  if (m_fnWorker) bSuccess = m_fnWorker(m_pProxy.get(), m_pData, err, msg);
  CRefCountingPtr<ITavAction> spCompletion(new CTavUIHtmlAsyncCompletionAction(
      std::move(m_fnCompletion), std::move(m_pProxy), bSuccess, err, msg));
  pTarget->GetAsyncTaskContext()->StartOnMain(spCompletion);
  return true;
}

CTavUIHtmlAsyncCompletionAction::CTavUIHtmlAsyncCompletionAction(
    TavUIHtmlAsyncCompletionFn fnCompletion, std::unique_ptr<CTavUIHtmlAsyncProxy> pProxy,
    bool bSuccess, TavTermErr err, const CStr& sMsg)
    : CTavActionBase("html-async-completion"),
      m_fnCompletion(std::move(fnCompletion)),
      m_pProxy(std::move(pProxy)),
      m_bSuccess(bSuccess),
      m_err(err),
      m_sMsg(sMsg) {}

bool CTavUIHtmlAsyncCompletionAction::Execute(const CRefCountingPtr<ITavActionCallback>&,
                                              TavTermErr& err, CStr& msg) {
  if (!m_pProxy) {
    SoftFail();
    err = TavTErr_Failure;
    msg = "completion: NULL proxy";
    return false;
  }
  if (m_fnCompletion) m_fnCompletion(m_pProxy->GetTarget(), m_bSuccess, m_err, m_sMsg);
  m_pProxy.reset();
  return true;
}
