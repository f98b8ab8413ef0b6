// account-tree-actions.h: the actions that bring a background result back
// to a member function of a dialog (or any owner) on the UI thread.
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

#include "portable/sys/tav-tasks.h"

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
