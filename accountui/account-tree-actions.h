// account-tree-actions.h: the actions that bring a background result back
// to a member function of a dialog (or any owner) on the UI thread, and
// the connection test that the credentials, encryption password and
// connection edit dialogs run before they accept what was typed.
//
// Attached to a task as its continuations (`ITavTask::NextOnMain`,
// `OnErrorOnMain`), `CGenericGUICallbackAction` calls a member with one
// argument when the task succeeded, `CErrorGUICallbackAction` a member with
// the failed task's error kind, message and the argument.
//
//   spTask->NextOnMain(new CGenericGUICallbackAction<CMyDlg, int>(this, &CMyDlg::OnDone, 0));
//   spTask->OnErrorOnMain(new CErrorGUICallbackAction<CMyDlg, int>(this, &CMyDlg::OnFail, 0));
//
// The owner is held by plain pointer: it must stop its tasks (and so their
// continuations) before it goes, which a dialog does by deleting its task
// context.
#pragma once

#include <memory>

#include "accountui/account-tree-progress.h"
#include "filesys/qz-fs-utils.h"
#include "portable/core/tav-string-util.h"
#include "portable/sys/tav-log.h"
#include "portable/sys/tav-task-context.h"
#include "portable/sys/tav-tasks.h"
#include "ui/core/tav-ui-delegates.h"

template <class T, class A>
class CGenericGUICallbackAction : public CTavActionBase {
 public:
  using Member = bool (T::*)(A);
  CGenericGUICallbackAction(T* pOwner, Member pMember, A arg)
      : m_pOwner(pOwner), m_arg(arg), m_pMember(pMember) {}
  using CTavActionBase::Execute;
  // Calls the member with the argument; its result is not used.
  bool Execute(const CRefCountingPtr<ITavActionCallback>&, TavTermErr&,
               TAV::CStringT<char>&) override {
    (m_pOwner->*m_pMember)(m_arg);
    return true;
  }

 private:
  T* m_pOwner;
  A m_arg;
  Member m_pMember;
};

template <class T, class A>
class CErrorGUICallbackAction : public CTavActionBase {
 public:
  using Member = bool (T::*)(const TavTermErr&, const TAV::CStringT<char>&, A);
  CErrorGUICallbackAction(T* pOwner, Member pMember, A arg)
      : m_pOwner(pOwner), m_arg(arg), m_pMember(pMember) {}
  using CTavActionBase::Execute;
  // Calls the member with the failed task's error (arriving in err and
  // msg) and the argument; its result is not used.
  bool Execute(const CRefCountingPtr<ITavActionCallback>&, TavTermErr& err,
               TAV::CStringT<char>& msg) override {
    (m_pOwner->*m_pMember)(err, msg, m_arg);
    return true;
  }

 private:
  T* m_pOwner;
  A m_arg;
  Member m_pMember;
};

// --- The background connection test of a dialog

// The copy callbacks of a connection test: the task's cancel state as the
// stop answer, and every log line to the dialog's log delegate (and, at
// level 5 or lower, to the process log).
class AccountTreeActionProgress : public CopyProgressToActionCallbackAdapter {
 public:
  using LogDelegate =
      ITavDelegate_Ret2T<ITavReference, bool, int const, TAV::CStringT<char> const&>;
  AccountTreeActionProgress(const CRefCountingPtr<ITavActionCallback>& spCallback,
                            LogDelegate* pLog)
      : CopyProgressToActionCallbackAdapter(spCallback), m_pLog(pLog) {}
  void cbLog(eLogLevel nLevel, const TAV::CStringT<char>& sText, void*) override {
    if (nLevel <= 5) g_lf.WriteDateLogFmtA("%s\n", sText.GetRawString());
    if (m_pLog != nullptr) m_pLog->Invoke(int(nLevel), sText);
  }

 private:
  LogDelegate* m_pLog;  // not owned; may be null
};

// Connects the file system of the coordinates (through the overlay that
// their folder options ask for) and lists its root, on the worker of the
// dialog's task context. The dialog type supplies `HomeFolderCB` (the
// file system's home folder, when it knows one) and `DirListCB` (the root's
// entries), both called on the worker. True when the root could be
// listed; otherwise the error of the connection, the listing or the stop
// check. Retries of the file system give up after 3 seconds.
template <class T>
class CConnectionTestAction : public CTavActionBase {
 public:
  using LogDelegate = AccountTreeActionProgress::LogDelegate;
  CConnectionTestAction(const QzFolderCoords& coords, T* pDialog, LogDelegate* pLog,
                        TavTaskExecContext* pContext)
      : m_coords(coords), m_pDialog(pDialog), m_pLog(pLog), m_pContext(pContext) {}
  using CTavActionBase::Execute;
  bool Execute(const CRefCountingPtr<ITavActionCallback>& spCallback, TavTermErr& err,
               TAV::CStringT<char>& msg) override {
    AccountTreeActionProgress progress(spCallback, m_pLog);
    m_coords.conn.m_nonper.m_nReconnectSeconds = 3;
    TAV::CTavAutoPtr<QzFileSys> pFs;
    if (!QzExpandConnectFS(pFs, m_coords, &progress, err, msg)) return false;
    if (pFs == nullptr) {
      TAV_SOFTASSERT(false);
      msg = "NULL filesys";
      return false;
    }
    if (progress.cbShouldStop(err, msg)) return false;
    if (pFs->GetBool(QzFileSys::eFsProps(130)))
      m_pDialog->HomeFolderCB(GfUtf8ToUnicode(pFs->m_sServerHomeA));
    TAV::CTavList<CFileInfo> entries{10};
    const bool bOk = pFs->ListDir(TAV::CStringT<char>(), false, entries, err, msg);
    if (bOk) {
      m_pDialog->DirListCB(entries);
      pFs->SetCallbacks(nullptr);
    }
    return bOk;
  }

 private:
  QzFolderCoords m_coords;
  T* m_pDialog;                    // not owned
  LogDelegate* m_pLog;             // not owned; may be null
  TavTaskExecContext* m_pContext;  // not owned: the context the action runs in
};

// Starts the connection test of a dialog on its context (made on first use
// with one worker) and attaches the dialog's two handlers as the task's
// continuations on the UI thread: `pfnError` on failure, `pfnOk` on
// success, both with the argument 0.
template <class T>
void StartConnectionTest(T* pDialog, const QzFolderCoords& coords,
                         typename CConnectionTestAction<T>::LogDelegate* pLog,
                         std::unique_ptr<TavTaskExecContext>& pContext,
                         bool (T::*pfnError)(const TavTermErr&, const TAV::CStringT<char>&, int),
                         bool (T::*pfnOk)(int)) {
  if (!pContext) pContext = std::make_unique<TavTaskExecContext>(1, 1);
  CRefCountingPtr<ITavTask> spTask =
      pContext->Start(new CConnectionTestAction<T>(coords, pDialog, pLog, pContext.get()));
  spTask->OnErrorOnMain(new CErrorGUICallbackAction<T, int>(pDialog, pfnError, 0));
  spTask->NextOnMain(new CGenericGUICallbackAction<T, int>(pDialog, pfnOk, 0));
}
