// sharing-dlg-base.h: `CSharingDlgBase`, the markup dialog that the share
// dialogs and the client's create-public-link dialog derive from. It knows
// the item shared as a computer and a path, takes a product URL or a
// locally chosen path apart into that pair, shows the computer row, hands
// out the path given or typed, colours the edit fields and asks the
// mediator in the background for a share name to propose
// (`CGetShareNameProposalAction`, on a worker of the dialog's own task
// context; its answer comes back on the UI thread).
//
//   class CMyShareDlg : public CSharingDlgBase {
//     CStr GetHtml() override { return "<html>...</html>"; }
//   };
//   CMyShareDlg dlg(delegate);
//   if (dlg.Init(sUrl, err, sErr) && dlg.DoModal(hParent) == 1) ... dlg.GetPath() ...
//
// Element ids the base addresses in a derived dialog's markup:
// "computer_group", "computer_caption", "computer_text", "path_input",
// "empty_path_error_text", "invalid_path_error_text",
// "shared_folder_name_input", "shared_folder_name_hint_text",
// "shared_folder_name_error_text".
//
// Main (GUI) thread only, but for the proposal action's worker.
#pragma once

#include <memory>

#include "accountui/setup/sharing-flow.h"
#include "filesys/qz-account-info.h"
#include "portable/core/tav-map.h"
#include "portable/sys/tav-task-context.h"
#include "qztp/qm-user-folder-grant.h"
#include "qztp/qztp-product.h"
#include "ui/markup/ttables-html-dialog.h"

class CGetShareNameProposalAction : public CTavActionBase {
 public:
  using CStr = TAV::CStringT<char>;
  CGetShareNameProposalAction(const QztpProduct& product, const QzAccountInfo& acct,
                              const QmUserFolderGrant& grant);
  using CTavActionBase::Execute;
  // Asks the mediator; always succeeds, so that the follow-up runs.
  bool Execute(const CRefCountingPtr<ITavActionCallback>& callback, TavTermErr& err,
               CStr& sErr) override;

  QztpProduct m_product;
  QzAccountInfo m_acct;
  QmUserFolderGrant m_grant;
  CStr m_sProposal;
  bool m_bReceived = false;
};

class CSharingDlgBase : public CTavUINewHtmlDialog {
 public:
  explicit CSharingDlgBase(CSharingUIDelegate& delegate);
  ~CSharingDlgBase() override;

  // The delegate's `OnCreate`, then the URL taken apart (see the .cpp);
  // then the markup of `GetHtml` is loaded.
  bool Init(const CStr& sUrl, TavTermErr& err, CStr& sErr);

  // --- virtual operations this class introduces
  virtual void OnShareNameProposalReceived(const CRefCountingPtr<CTavActionBase>& spAction);
  virtual bool SetItemPath(const CStr& sPath, EnSharingItemType eType, TavTermErr& err, CStr& sErr);
  virtual CStr GetDeviceTextStyleAttr();
  virtual CStr GetHtml();

  void SetDeviceNameAndPath(const CStr& sDevice, const CStr& sPath) {
    m_sDeviceName = sDevice;
    m_sPath = sPath;
  }
  void SetZemoRootPath(const CStr& sRoot) { m_sRootPath = sRoot; }
  void SetDeviceHost(const CStr& sHost);
  bool IsLocalPath(const CStr& sPath, EnSharingItemType eType);
  // The device name, or this computer's id in the signed-in account.
  CStr GetDeviceName() const;
  CStr GetDeviceUrl() const { return m_sDeviceUrl; }
  // The given path, else the typed one; "/" put in front when missing.
  CStr GetPath();
  void SetDefaultEditColor(const CStr& sId);
  void SetErrorEditColor(const CStr& sId);
  void AdjustWindowHeight();
  static CStr GetIcons();
  // True when a request was started (once per distinct path).
  bool FillSharedFolderNameProposal();
  // The initialisation event (kind 10) loads the markup; true when that
  // failed.
  bool OnEvent(CTavUIEvent* pEvent);
  bool IsLoaded() const { return m_bLoaded; }
  CSharingUIDelegate& Delegate() { return m_delegate; }

 protected:
  bool LoadMarkup();
  // What a share dialog checks before it ends with 1, and what it keeps of
  // its fields then (its controls are gone after the modal run).
  virtual bool ValidateInput() { return true; }
  virtual void KeepFields() {}
  // The events every share dialog ends with: "OnShare" (checked, kept,
  // then 1), "OnCancel" (2), and the dialog's own command 1 (Return),
  // which passes only when the fields hold. True when `sId` was one.
  bool HandleEndingEvent(const CStr& sId, CTavUIEvent* pEvent, bool& bPassOn);

  bool m_bEnding = false;  // the dialog ends itself: its own command passes

  CSharingUIDelegate& m_delegate;
  CStr m_sDeviceName;
  CStr m_sDeviceUrl;
  CStr m_sPath;
  CStr m_sRootPath;
  std::unique_ptr<TavTaskExecContext> m_pTaskContext;
  TAV::CTavMap<CStr, int> m_askedPaths{17, 0.75f, 0.25f, 2.25f, 10};
  bool m_bLoaded = false;

 private:
  bool ProposalArrived(CRefCountingPtr<CTavActionBase> spAction);
};
