// zm-select-account-dlg.h: `CRemoteDesktopSelectUserAccountDialog`, which
// asks a remote computer for its operating-system accounts
// ("GetOsUserAccounts" over the transfer protocol, retried with back-off
// for at most 120 seconds) and lets the user pick the one in whose name
// the viewer logs in.
//
// A stored account is confirmed without showing the list (all-accounts
// flag clear) when the computer still has it; otherwise the accounts are
// listed as radio buttons ("pUserID<n>"), the preselected one (or the
// first) checked and chosen. A failed query ends the dialog with 1, no
// account and the error kept for the caller; Close or Escape ends it with
// 2 (a running query is stopped first).
//
//   CRemoteDesktopSelectUserAccountDialog dlg(ci, "ann", false, kUserFormatAccount);
//   if (dlg.DoModal(nParent) == 1 && !dlg.ChosenUserId().IsEmpty()) Login(dlg.ChosenUserId());
//
// Thread-safety: GUI thread; the query runs on the dialog's worker and
// writes only the account list.
#pragma once

#include "platform/zm-os-users.h"
#include "portable/core/tav-copy-callbacks.h"
#include "portable/core/tav-list.h"
#include "qztp/qztp-conn-info.h"
#include "ui/markup/tav-ui-html-async.h"
#include "ui/markup/ttables-html-dialog.h"

// How an account record becomes the user id: 0 its account text, 1 its
// user name, 2 domain "\" user name (the user name alone without a
// domain). On this system both texts are the account's short name.
enum enUserFormatType : int32_t {
  kUserFormatAccount = 0,
  kUserFormatUserName = 1,
  kUserFormatDomainUser = 2,
};

class CRemoteDesktopSelectUserAccountDialog : public CTavUIHtmlAsyncT<CTavUINewHtmlDialog> {
 public:
  CRemoteDesktopSelectUserAccountDialog(const QztpConnInfo& ci, const CStr& sPreselected,
                                        bool bAllAccounts, enUserFormatType eFormat);
  ~CRemoteDesktopSelectUserAccountDialog() override;

  void HandleHtmlEvent(const CStr& sId, CTavUIEvent* pEvent, bool& bPassOn) override;

  // The user id of an account record by the dialog's format.
  CStr CreateUserId(const TavOsUserProps& user) const;
  static CStr CreateHtmlUserId(int n);
  void CloseDialog();

  const CStr& ChosenUserId() const { return m_sChosen; }
  TavTermErr ErrorKind() const { return m_err; }
  const CStr& ErrorText() const { return m_sErr; }
  const CStr& ComputerName() const { return m_sComputer; }
  bool IsStopped() const { return m_bStopped; }
  int AccountCount() const { return m_accounts.GetCount(); }

 private:
  static bool GetUserAccounsFunc(ITavUIHtmlContainer* pProxy, void* pData, TavTermErr& err,
                                 CStr& sErr);
  void GetUserAccounsFuncDoneFunc(bool bOk, TavTermErr err, const CStr& sErr);
  const TavOsUserProps* AccountAt(int n) const;

  ICopyCallbacks m_callbacks;
  QztpConnInfo m_ci;
  CStr m_sPreselected;
  bool m_bAllAccounts;
  enUserFormatType m_eFormat;
  TAV::CTavList<TavOsUserProps> m_accounts{10};
  CStr m_sComputer;
  bool m_bStopped = false;
  bool m_bLoaded = false;
  bool m_bStarted = false;
  TavTermErr m_err = TavTErr_None;
  CStr m_sErr;
  CStr m_sChosen;
};
