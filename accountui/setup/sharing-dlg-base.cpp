// sharing-dlg-base.cpp: the sharing dialog base and the share-name
// proposal (see sharing-dlg-base.h).
#include "accountui/setup/sharing-dlg-base.h"

#include "accountui/account-tree-actions.h"
#include "accountui/account-tree-utils.h"
#include "accountui/setup/qz-setup-texts.h"
#include "filesys/qz-fs-url.h"
#include "portable/core/tav-string-util.h"
#include "portable/files/tav-file-query.h"
#include "portable/files/tav-path.h"
#include "portable/files/tav-temp-path.h"
#include "portable/formats/tav-url.h"
#include "portable/sys/tav-log.h"
#include "qztp/qz-mediator-shares.h"
#include "ui/qt/tav-ui-main-queue.h"

using CStr = TAV::CStringT<char>;

namespace {

// The recipient of a proposal request: the mediator proposes a name for
// the folder, not for a person.
const char kProposalRecipient[] = "proposal@example.invalid";

CStr Text(int nId, const char* pszKey, const char* pszEnglish) {
  (void)nId;
  return QzSetupStr(pszKey, pszEnglish);
}

CStr ComputerCaption() { return Text(8981, "AddShareDlg_Computer", "From Computer"); }
CStr NameHint() {
  return Text(8985, "AddShareDlg_SharedFolderNameHint",
              "This is the name the recipient will see in \"Shared With Me\" Dashboard tab.");
}
CStr GettingName() {
  return Text(8986, "AddShareDlg_GettingSharedFolderName",
              "Getting proposed Share Name from server...");
}

bool EndsNoCase(const CStr& s, const char* pszEnd) {
  const int n = static_cast<int>(strlen(pszEnd));
  return s.GetLength() >= n && s.Right(n).CompareNoCase(pszEnd) == 0;
}

}  // namespace

// --- the proposal action

CGetShareNameProposalAction::CGetShareNameProposalAction(const QztpProduct& product,
                                                         const QzAccountInfo& acct,
                                                         const QmUserFolderGrant& grant)
    : CTavActionBase("GetShareNameProposal"), m_product(product), m_acct(acct), m_grant(grant) {}

bool CGetShareNameProposalAction::Execute(const CRefCountingPtr<ITavActionCallback>&, TavTermErr&,
                                          CStr&) {
  TavTermErr e = TavTErr_None;
  CStr s;
  if (TavQzAccountGetShareNameProposal(m_product, m_acct, m_grant, e, s)) {
    m_bReceived = true;
    m_sProposal = m_grant.m_sToServerA;
    m_sProposal.Trim();
    if (m_sProposal.IsEmpty())
      g_lf.WriteDateLogFmtA(
          "CGetShareNameProposalAction: Mediator did not return shared folder name\n");
  } else {
    g_lf.WriteDateLogFmtA("CGetShareNameProposalAction: failed to get proposal: %s\n",
                          s.GetRawString());
  }
  return true;
}

// --- the dialog base

CSharingDlgBase::CSharingDlgBase(CSharingUIDelegate& delegate) : m_delegate(delegate) {
  NoResize();
}

CSharingDlgBase::~CSharingDlgBase() {
  m_askedPaths.RemoveAll();
  m_pTaskContext.reset();  // stops a request still running and its follow-up
}

CStr CSharingDlgBase::GetDeviceTextStyleAttr() { return CStr(); }
CStr CSharingDlgBase::GetHtml() { return CStr(); }

bool CSharingDlgBase::LoadMarkup() {
  if (m_bLoaded) return true;
  const CStr sHtml = GetHtml();
  if (sHtml.IsEmpty()) return true;  // the base has no markup of its own
  TavTermErr err;
  CStr sErr;
  m_bLoaded = LoadFromHtml(sHtml, err, sErr);
  if (!m_bLoaded) {
    TAV_ASSERT_EX(false, 0, "LoadFromHtml", 0);
    QzFsMsgBox(GetHandle(), sErr, QzMsgBox_Stop);
  }
  return m_bLoaded;
}

bool CSharingDlgBase::OnEvent(CTavUIEvent* pEvent) {
  if (pEvent == nullptr || pEvent->m_nEventCode != 10) return false;
  return !LoadMarkup();
}

bool CSharingDlgBase::Init(const CStr& sUrl, TavTermErr& err, CStr& sErr) {
  if (!m_delegate.OnCreate(this, err, sErr)) return false;
  if (!sUrl.IsEmpty()) {
    const CStr sPrefix = QzGetPrefixOfUrlA(sUrl);
    if (sPrefix.GetLength() == 7 && sPrefix.CompareNoCase("file://") == 0) {
      m_sPath = QzConvertOfficalUrlToDisplayA(sUrl);
      m_sDeviceName.Empty();
    } else {
      const CStr sServer = QzGetServerOfUrl(sUrl);
      const int nDot = sServer.Find('.');
      const CStr sFirst = nDot > 0 ? sServer.Left(nDot) : CStr();
      const CStr sRest = nDot > 0 ? sServer.Mid(nDot + 1) : CStr();
      if (sFirst.IsEmpty() || !(EndsNoCase(sRest, ".zemo") || EndsNoCase(sRest, ".quorvane"))) {
        err = TavTErr_Failure;
        sErr.Format("unsupported folder URL: '%s'", sUrl.GetRawString());
        return false;
      }
      m_sDeviceName = sFirst;
      m_sPath = QzGetDirOfUrl(sUrl);
    }
  }
  if (!LoadMarkup()) {
    err = TavTErr_Failure;
    sErr = "the dialog's markup does not load";
    return false;
  }
  return true;
}

void CSharingDlgBase::SetDeviceHost(const CStr& sHost) {
  if (!sHost.IsEmpty()) m_sDeviceUrl = "qztps://" + sHost;
  const int nDot = sHost.Find('.');
  m_sDeviceName = nDot >= 0 ? sHost.Left(nDot) : sHost;
  if (!m_bLoaded) return;
  const bool bShow = !sHost.IsEmpty();
  ReplaceContent("computer_group", "<span id=\"computer_caption\" class=\"caption\">" +
                                       QzSetupMarkupEscape(ComputerCaption()) +
                                       "</span> <span id=\"computer_text\" " +
                                       GetDeviceTextStyleAttr() + ">" +
                                       QzSetupMarkupEscape(m_sDeviceName) + "</span>");
  SetVisible("computer_group", bShow);
  SetVisible("computer_caption", bShow);
  SetVisible("computer_text", bShow);
}

bool CSharingDlgBase::IsLocalPath(const CStr& sPath, EnSharingItemType eType) {
  CStr sTemp, sErr;
  TavTermErr err;
  if (!QzGetTempFolderPath(CStr(), sTemp, err, sErr)) return false;
  if (sPath == sTemp) return false;
  if (!m_sRootPath.IsEmpty() && sPath.Left(m_sRootPath.GetLength()) == m_sRootPath) return false;
  return eType == kSharingItemFolder ? TavIsFolder(sPath) : TavIsFile(sPath);
}

bool CSharingDlgBase::SetItemPath(const CStr& sPath, EnSharingItemType eType, TavTermErr& err,
                                  CStr& sErr) {
  CStr sShown;
  if (IsLocalPath(sPath, eType)) {
    SetDeviceHost(CStr());
    sShown = sPath;
  } else {
    CStr sUrl;
    if (!m_delegate.LocalPathToRemoteUrl(sPath, sUrl, err, sErr)) return false;
    UrlParts parts;
    if (!TavParseUrl(sUrl, parts, err, sErr)) return false;
    SetDeviceHost(parts.m_sServer);
    sShown = TavConvertOfficialPathToDisplay(parts.m_sPath);
  }
  SetText("path_input", sShown);
  SetDefaultEditColor("path_input");
  SetFocusById("path_input");
  SetVisible("empty_path_error_text", false);
  SetVisible("invalid_path_error_text", false);
  AdjustWindowHeight();
  return true;
}

CStr CSharingDlgBase::GetDeviceName() const {
  return m_sDeviceName.IsEmpty() ? g_QzAcct_conn.CompId : m_sDeviceName;
}

CStr CSharingDlgBase::GetPath() {
  CStr s = !m_sPath.IsEmpty() ? m_sPath : (m_bLoaded ? GetText("path_input") : CStr());
  if (!s.IsEmpty() && s[0] != '/') s = "/" + s;
  return s;
}

void CSharingDlgBase::SetDefaultEditColor(const CStr& sId) {
  SetHtmlProperty(sId, "border-color", "rgb(0, 120, 215)");
}

void CSharingDlgBase::SetErrorEditColor(const CStr& sId) {
  SetHtmlProperty(sId, "border-color", "rgb(255, 0, 0)");
}

void CSharingDlgBase::AdjustWindowHeight() { AdjustWindowPos(42); }

CStr CSharingDlgBase::GetIcons() {
  return "<const name=\"logo.svg\"><!-- _product_logo_svg_ --></const>\n"
         "<const name=\"tip.svg\"><svg xmlns=\"http://www.w3.org/2000/svg\" width=\"14\" "
         "height=\"14\" viewBox=\"0 0 14 14\"><g opacity=\"0.54\" fill=\"none\" stroke=\"#000\">"
         "<circle cx=\"7\" cy=\"7\" r=\"6.2\"/><path d=\"M5 5.2 a2 2 0 1 1 2.6 1.9 c-0.5 0.2 "
         "-0.6 0.5 -0.6 1.2\"/></g><circle cx=\"7\" cy=\"10.4\" r=\"0.8\" fill=\"#000\" "
         "opacity=\"0.54\"/></svg></const>\n"
         "<const name=\"tip-dark.svg\"><svg xmlns=\"http://www.w3.org/2000/svg\" width=\"14\" "
         "height=\"14\" viewBox=\"0 0 14 14\"><g opacity=\"0.32\" fill=\"none\" stroke=\"#fff\">"
         "<circle cx=\"7\" cy=\"7\" r=\"6.2\"/><path d=\"M5 5.2 a2 2 0 1 1 2.6 1.9 c-0.5 0.2 "
         "-0.6 0.5 -0.6 1.2\"/></g><circle cx=\"7\" cy=\"10.4\" r=\"0.8\" fill=\"#fff\" "
         "opacity=\"0.32\"/></svg></const>\n";
}

bool CSharingDlgBase::FillSharedFolderNameProposal() {
  CStr sPath = GetPath();
  if (sPath.GetLength() > 1 && sPath[sPath.GetLength() - 1] == '/')
    sPath = sPath.Left(sPath.GetLength() - 1);
  int nSeen = 0;
  if (m_askedPaths.Lookup(sPath, nSeen)) return false;
  m_askedPaths.SetAt(sPath, 0);
  QmUserFolderGrant grant;
  grant.m_sFrUserIdA = g_QzAcct_conn.UserId;
  grant.m_sToEmailA = kProposalRecipient;
  grant.m_sFrCompIdA = m_sDeviceName.IsEmpty() ? g_QzAcct_conn.CompId : m_sDeviceName;
  grant.m_sFrFolderA = sPath;
  QztpProduct product;
  QzSetupDefaultProduct(product);
  if (!m_pTaskContext) {
    // The follow-up runs from the GUI thread's queue, which Qt's loop
    // drains.
    TavUIInstallMainQueueTimer();
    m_pTaskContext = std::make_unique<TavTaskExecContext>(1, 1);
  }
  if (m_bLoaded) SetText("shared_folder_name_hint_text", GettingName());
  CRefCountingPtr<CTavActionBase> spAction(
      new CGetShareNameProposalAction(product, g_QzAcct_conn, grant));
  auto spTask =
      m_pTaskContext->Start(CRefCountingPtr<ITavAction>(static_cast<CTavActionBase*>(spAction)));
  spTask->NextOnMain(CRefCountingPtr<ITavAction>(
      new CGenericGUICallbackAction<CSharingDlgBase, CRefCountingPtr<CTavActionBase>>(
          this, &CSharingDlgBase::ProposalArrived, spAction)));
  return true;
}

bool CSharingDlgBase::ProposalArrived(CRefCountingPtr<CTavActionBase> spAction) {
  OnShareNameProposalReceived(spAction);
  return true;
}

void CSharingDlgBase::OnShareNameProposalReceived(const CRefCountingPtr<CTavActionBase>& spAction) {
  if (!m_bLoaded) return;
  SetText("shared_folder_name_hint_text", NameHint());
  auto* pProposal =
      dynamic_cast<CGetShareNameProposalAction*>(static_cast<CTavActionBase*>(spAction));
  if (pProposal == nullptr || pProposal->m_sProposal.IsEmpty()) return;
  SetText("shared_folder_name_input", pProposal->m_sProposal);
  SetDefaultEditColor("shared_folder_name_input");
  SetVisible("shared_folder_name_error_text", false);
  AdjustWindowHeight();
}

bool CSharingDlgBase::HandleEndingEvent(const CStr& sId, CTavUIEvent* pEvent, bool& bPassOn) {
  if (sId == "OnShare") {
    bPassOn = false;
    if (ValidateInput()) {
      KeepFields();
      m_bEnding = true;
      EndDialog(1);
    }
    return true;
  }
  if (sId == "OnCancel") {
    bPassOn = false;
    m_bEnding = true;
    EndDialog(2);
    return true;
  }
  if (sId == "OnCmd" && !m_bEnding && pEvent != nullptr && pEvent->m_nCommandId == 1) {
    if (!ValidateInput())
      bPassOn = false;
    else
      KeepFields();
    return true;
  }
  return false;
}
