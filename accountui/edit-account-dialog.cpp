// edit-account-dialog.cpp: the connection edit dialog's frame, kind,
// saving, cancel and close, field handlers and browse buttons, and the
// account tree's opener of it.
#include "accountui/edit-account-dialog.h"

#include "accountui/account-tree-utils.h"
#include "accountui/account-tree.h"
#include "filesys/qz-account-manager.h"
#include "filesys/qz-file-sys-lib.h"
#include "filesys/qz-fs-url.h"
#include "portable/core/tav-numconv.h"
#include "portable/core/tav-string-util.h"
#include "portable/files/tav-file-io.h"
#include "portable/sys/tav-log.h"
#include "ui/qt/tav-gui-util.h"
#include "ui/qt/tav-ui-layout-builder.h"
#include "ui/qt/tav-ui-select.h"

using CStr = TAV::CStringT<char>;
using CStrW = TAV::CStringT<char16_t>;

namespace {

CStrW W(const char* pszId, const char* pszEnglish) {
  return GfUtf8ToUnicode(AccountUiText(pszId, pszEnglish));
}

bool Prop(QzFileSys* pFs, int n) { return pFs != nullptr && pFs->GetBool(QzFileSys::eFsProps(n)); }

CStrW PaletteColor(const ACCOUNT_TREE_PALETTE::Paint& p) { return CStrW(p) + u"_color"; }

CTavUIButton* NewButton(const CStrW& sText) {
  auto* p = new CTavUIButton(sText.GetRawString());
  p->SetProperty(EnTavUIStyleId::MinWidth, CTavUIVariant(80));
  p->Enlarge(5);
  return p;
}

}  // namespace

void GetCredentialsProgress::cbLog(eLogLevel, const CStr& sText, void*) {
  g_lf.WriteDateLogFmtA("FsLog: %s\n", sText.GetRawString());
}

CEditAccountDialog::CEditAccountDialog(const CStr& sPurpose, LogDelegate* pLog)
    : CTavUIDialog(nullptr, 0x82C80000), m_pLog(pLog), m_sPurpose(sPurpose) {
  SetInitialSizeMin(680, 780);
  SetInitialSizeMax(680, 780);
  CTavUITablePane* pRoot = content();
  pRoot->OnEvent(this, &CEditAccountDialog::HandleEvent);
  pRoot->SetProperty(EnTavUIStyleId::BackgroundColor,
                     CTavUIVariant(PaletteColor(account_tree_palette.background)));
  pRoot->SetProperty(EnTavUIStyleId::ForegroundColor,
                     CTavUIVariant(PaletteColor(account_tree_palette.item_foreground)));
  pRoot->Padding(20);

  CRefCountingPtr<CTavUIStatic> spMark(new CTavUIStatic(u"_Zemo_Dialog_220373_"));
  spMark->SetVisible(false);
  m_spDetails = new CTavUITablePaneWnd;
  m_spDetails->VScroll();
  m_spDetails->SetProperty(EnTavUIStyleId::MinHeight, CTavUIVariant(0));
  m_spSave = NewButton(W("Btn_Save", "Save"));
  m_spSave->Default();
  m_spSave->OnClick(this, &CEditAccountDialog::OnSave);
  m_spCancel = NewButton(W("Btn_Cancel", "Cancel"));
  m_spCancel->OnClick(this, &CEditAccountDialog::OnCancel);
  CRefCountingPtr<CTavUITablePane> spButtons(new CTavUITablePane);
  spButtons->SetProperty(EnTavUIStyleId::ColumnGap, CTavUIVariant(12));
  spButtons->Layout().AddFlexySpace()->Add(m_spSave)->Add(m_spCancel)->EndLayout();
  pRoot->Layout()
      .Add(spMark)
      ->Height(0)
      ->FlexyWidth()
      ->EndRow()
      ->Add(m_spDetails)
      ->Flexy()
      ->RightPadding(20)
      ->BottomPadding(20)
      ->EndRow()
      ->Add(spButtons)
      ->FlexyWidth()
      ->EndRow()
      ->EndLayout();

  m_spServerAddr = new CTavUIEdit;
  m_spServerAddr->Border();
  m_spServerAddr->OnChange(this, &CEditAccountDialog::OnServerAddressChange);
  m_spHomeFolder = new CTavUIEdit;
  m_spHomeFolder->Border();
  m_spHomeFolder->OnChange(this, &CEditAccountDialog::OnHomePathChange);
  m_spUserId = new CTavUIEdit;
  m_spUserId->Border();
  m_spUserId->OnChange(this, &CEditAccountDialog::OnUserIDChange);
  m_spUserId->SetTooltipText(W("Browse_Account_Tip_UserID",
                               "Unique identifier of your Online Account you are connecting to "
                               "here."));
  m_spPassword = CreateProtectedEdit(true, false, false);
  m_spPasswordEye = new CTavUIPicture;
  m_spPasswordEye->OnClick(this, &CEditAccountDialog::OnShowHidePassword);
  m_spRefreshToken = CreateProtectedEdit(true, true, true);
  m_spRefreshTokenEye = new CTavUIPicture;
  m_spRefreshTokenEye->OnClick(this, &CEditAccountDialog::OnShowHideRefreshToken);
  m_spPrivateKey = CreateProtectedEdit(true, false, false);
  for (CRefCountingPtr<CTavUIEdit>* pp : {&m_spDisplayName, &m_spEMail, &m_spAdditionalInfo}) {
    *pp = new CTavUIEdit;
    AccountUiSetFont(*pp, 12);
    (*pp)->SetProperty(EnTavUIStyleId::ReadOnly, CTavUIVariant(true));
    (*pp)->SetProperty(EnTavUIStyleId::Border, CTavUIVariant(false));
  }
  m_spOAuthMessage = new CTavUIStatic(u"");
  AccountUiSetFont(m_spOAuthMessage, 12);
  m_spOAuthMessage->SetProperty(EnTavUIStyleId::Focusable, CTavUIVariant(false));
  m_spOAuthMessage->SetProperty(EnTavUIStyleId::Multiline, CTavUIVariant(true));
  m_spOAuthMessage->WordWrap();

  m_spTest = NewButton(W("Cmd_Test", "Test"));
  m_spTest->OnClick(this, &CEditAccountDialog::OnConnectionTest);

  m_pServerList = std::make_unique<CTavUIListViewNew>();
  m_pServerList->Columns()
      ->Add((new CTavUIListViewColumn(1))
                ->Title(W("Cmd_Test", "Test"))
                ->Fields()
                .AddText(1)
                ->FlexyWidth()
                ->EndFields())
      ->EndColumns();
  m_pServerList->SetLastColumnFlexy();
  m_pServerList->GetElement()->SetVisible(false);

  m_spAdvArrow = new CTavUIPicture;
  CRefCountingPtr<CTavUIStatic> spAdvText(
      new CTavUIStatic(W("Str_AdvancedOptions", "Advanced Options").GetRawString()));
  AccountUiSetFont(spAdvText, 17);
  m_spAdvHeader = new CTavUITablePane;
  m_spAdvHeader->OnClick(this, &CEditAccountDialog::OnClickAdvancedOpt);
  m_spAdvHeader->Layout()
      .Add(m_spAdvArrow)
      ->CenterVert()
      ->Add(spAdvText)
      ->CenterVert()
      ->FlexyWidth()
      ->EndLayout();
  m_spAcctDetailsArrow = new CTavUIPicture;
  CRefCountingPtr<CTavUIStatic> spDetText(
      new CTavUIStatic(W("Browse_Str_AccountDetails", "Account Details").GetRawString()));
  AccountUiSetFont(spDetText, 17);
  m_spAcctDetailsHeader = new CTavUITablePane;
  m_spAcctDetailsHeader->OnClick(this, &CEditAccountDialog::OnClickAccountDetails);
  m_spAcctDetailsHeader->Layout()
      .Add(m_spAcctDetailsArrow)
      ->CenterVert()
      ->Add(spDetText)
      ->CenterVert()
      ->FlexyWidth()
      ->EndLayout();
}

CEditAccountDialog::~CEditAccountDialog() {
  // The actions write the members from the worker: none may outlive them.
  StopTasks();
  m_pContext.reset();
  m_rowGroups.RemoveAll();
  m_eyeGroups.RemoveAll();
}

void CEditAccountDialog::StopTasks() {
  if (m_pContext) m_pContext->StopAll();
}

bool CEditAccountDialog::HandleEvent(CTavUIEvent* pEvent) {
  if (pEvent == nullptr || pEvent->m_nEventCode != ITavUIElement::enEvent_Initialized) return false;
  if (pEvent->m_bFromChild) return false;
  if (!m_pContext) m_pContext = std::make_unique<TavTaskExecContext>(1, 1);
  SwitchToFileSystem(FileSysLib::GetFsInfoByUrl(m_conn.m_sUrlA), false);
  return true;
}

void CEditAccountDialog::SwitchToFileSystem(QzFileSys* pFs, bool bResetConnection) {
  if (pFs == m_pCurFs && m_pCurFs != nullptr) return;
  StopTasks();
  m_credCallbacks.cbSetStop(true, "switch to another file system");
  if (bResetConnection) m_conn = QzConnectInfo();
  FillDetailsPane(pFs);
  m_pCurFs = pFs;
}

bool CEditAccountDialog::AllowServerAddressChange(QzFileSys* pFs) const {
  if (Prop(pFs, 105) || Prop(pFs, 135)) return false;
  return !Prop(pFs, 27);
}

bool CEditAccountDialog::FsCanHaveHomeFolder(QzFileSys* pFs) const {
  return Prop(pFs, 130) || Prop(pFs, 136) || (Prop(pFs, 21) && Prop(pFs, 114));
}

void CEditAccountDialog::EnableDisableTestButton(QzFileSys* pFs) {
  TAV_SOFTASSERT(pFs != nullptr);
  if (pFs == nullptr) return;
  m_spTest->SetEnabled(Prop(pFs, 27) || Prop(pFs, 135) || !m_spServerAddr->GetText().IsEmpty());
}

bool CEditAccountDialog::OnServerAddressChange() {
  if (!m_sAcctKey.IsEmpty() && Prop(m_pCurFs, 27))
    m_spSave->SetEnabled(!m_spServerAddr->GetText().IsEmpty());
  if (m_pCurFs != nullptr) EnableDisableTestButton(m_pCurFs);
  return true;
}

bool CEditAccountDialog::OnHomePathChange() {
  m_bHomeEdited = true;
  return true;
}

bool CEditAccountDialog::OnUserIDChange() {
  if (Prop(m_pCurFs, 128)) SetUserIdInServerAdddress(m_pCurFs, m_spUserId->GetText());
  m_spSave->SetEnabled(!m_spUserId->GetText().IsEmpty());
  return true;
}

bool CEditAccountDialog::SetUserIdInServerAdddress(QzFileSys* pFs, const CStrW& sUserId) {
  if (pFs == nullptr) return false;
  pFs->m_Coords.conn.m_bSSL = false;
  const CStr sPrefix = pFs->GetPrefix();
  QzFolderCoords coords;
  coords.conn.m_sUserIdA = GfUnicodeToUtf8(sUserId);
  TAV::CTavList<QzConnectInfo> servers{10};
  TavTermErr err;
  CStr sErr;
  if (!pFs->ListServers(coords, servers, nullptr, err, sErr)) {
    TAV_SOFTASSERT(false);
    return false;
  }
  if (servers.IsEmpty()) return true;
  CStr sUrl = servers.GetHead().m_sUrlA;
  for (int i = 0; i < 2; ++i) {
    CStr sRest;
    if (StrLeftEqNoCaseRem(sUrl, sPrefix, sRest)) sUrl = sRest;
  }
  m_spServerAddr->SetText(GfUtf8ToUnicode(sUrl));
  return true;
}

bool CEditAccountDialog::OnShowHidePassword() {
  const CTavUIVariant* p = m_spPassword->GetStyleProp(EnTavUIStyleId::Protected);
  SwitchProtectedField(!(p != nullptr && p->GetBool()), m_pPasswordPane, m_spPassword,
                       m_spPasswordEye);
  return true;
}

bool CEditAccountDialog::OnShowHideRefreshToken() {
  const CTavUIVariant* p = m_spRefreshToken->GetStyleProp(EnTavUIStyleId::Protected);
  SwitchProtectedField(!(p != nullptr && p->GetBool()), m_pRefreshTokenPane, m_spRefreshToken,
                       m_spRefreshTokenEye);
  return true;
}

bool CEditAccountDialog::OnClickAdvancedOpt() {
  m_bAdvExpanded = !m_bAdvExpanded;
  m_rowGroups.ShowGroup(0, m_bAdvExpanded);
  TavSetIcon(m_bAdvExpanded ? "arrow_dropup" : "arrow_dropdown", 20, m_spAdvArrow);
  if (m_bAdvExpanded && m_pLastOptionRow != nullptr) m_spDetails->EnsureVisible(m_pLastOptionRow);
  AdjustWindowPos(0);
  return true;
}

bool CEditAccountDialog::OnClickAccountDetails() {
  m_bAcctDetailsExpanded = !m_bAcctDetailsExpanded;
  m_rowGroups.ShowGroup(1, m_bAcctDetailsExpanded);
  TavSetIcon(m_bAcctDetailsExpanded ? "arrow_dropup" : "arrow_dropdown", 20, m_spAcctDetailsArrow);
  AdjustWindowPos(0);
  return true;
}

bool CEditAccountDialog::OnSave() {
  StopTasks();
  TAV_SOFTASSERT(m_pCurFs != nullptr);
  if (m_pCurFs == nullptr) return true;
  if (m_sAcctKey.IsEmpty() && Prop(m_pCurFs, 114) && m_spUserId->GetText().IsEmpty()) {
    CAccountTreeUtils::ShowErrorMessage(
        GetWnd(), "Cannot create account",
        "This account type cannot be created with an empty username.");
    return true;
  }
  if (Prop(m_pCurFs, 130) || Prop(m_pCurFs, 27)) {
    m_bSaveRequested = true;
    OnConnectionTest();
    return true;
  }
  Commit();
  EndDialog(1);
  return true;
}

void CEditAccountDialog::Commit() {
  QzFileSys* pFs = m_pCurFs;
  TAV_SOFTASSERT(pFs != nullptr);
  if (pFs == nullptr) return;
  if (Prop(pFs, 133)) {
    m_conn.m_sUserIdA = GfUnicodeToUtf8(m_spUserId->GetText());
    m_conn.SetPwd(GfUnicodeToUtf8(m_spPassword->GetText()));
  }
  if (m_pSecureCheck != nullptr) m_conn.m_bSSL = m_pSecureCheck->GetCheck();
  if (Prop(pFs, 134)) {
    m_conn.m_sPrivateKeyA = GfUnicodeToUtf8(m_spPrivateKey->GetText());
    m_conn.m_sPrivateKeyPath.Empty();
    if (Prop(pFs, 125)) m_conn.m_sClientCertA = GfUnicodeToUtf8(m_spClientCert->GetText());
  }
  CommitOptions();
  pFs->m_Coords.conn.m_bSSL = m_conn.m_bSSL;
  if (Prop(pFs, 135)) {
    QzFolderCoords coords;
    coords.conn = m_conn;
    TAV::CTavList<QzConnectInfo> servers{10};
    TavTermErr err;
    CStr sErr;
    if (!pFs->ListServers(coords, servers, nullptr, err, sErr)) TAV_SOFTASSERT(false);
    if (servers.IsEmpty()) {
      TAV_SOFTASSERT(false);
      return;
    }
    m_conn.m_sUrlA = servers.GetHead().m_sUrlA;
  } else {
    CStr sAddress;
    if (Prop(pFs, 27)) {
      GetTempStringValue(0, sAddress);
    } else {
      sAddress = GfUnicodeToUtf8(m_spServerAddr->GetText());
    }
    sAddress.Trim();
    const int nSep = sAddress.Find("://");
    if (nSep >= 0) sAddress = sAddress.Mid(nSep + 3);
    const CStr sNewUrl = pFs->GetPrefix() + sAddress;
    const bool b27 = Prop(pFs, 27);
    if (m_bClone || (b27 && m_sAcctKey.IsEmpty()) || m_conn.m_sUrlA.IsEmpty() ||
        AllowServerAddressChange(pFs) ||
        (b27 && !QzIsUrlForListServers(sNewUrl) && !QzIsUrlForListServers(m_conn.m_sUrlA)))
      m_conn.m_sUrlA = sNewUrl;
  }
  if (FsCanHaveHomeFolder(pFs)) {
    CStrW sHome = m_spHomeFolder->GetText();
    if (!sHome.IsEmpty() && sHome[0] != u'/') sHome = u"/" + sHome;
    if (!sHome.IsEmpty() && sHome[sHome.GetLength() - 1] == u'/')
      sHome = sHome.Left(sHome.GetLength() - 1);
    m_sHomeFolder = sHome;
  }
}

void CEditAccountDialog::CommitOptions() {
  // The rows were built for the prefix of the kind at the time; their
  // records are read back under the same key, so a kind with two schemes
  // keeps what its rows show whichever scheme the connection has now.
  const CStr& sKey = m_sOptionKey;
  for (int i = 0; i < m_advOpts.GetSize(); ++i) {
    QzAdvOpt& o = m_advOpts[i];
    if (o.m_sScheme != sKey || o.m_type < QzAdvOpt_Checkbox || o.m_type > QzAdvOpt_Temp) continue;
    switch (o.m_type) {
      case QzAdvOpt_Checkbox:
        TAV_SOFTASSERT(o.m_pBool != nullptr && o.m_pCheckbox != nullptr);
        if (o.m_pBool != nullptr && o.m_pCheckbox != nullptr)
          *o.m_pBool = o.m_pCheckbox->GetCheck();
        break;
      case QzAdvOpt_Number:
        TAV_SOFTASSERT(o.m_pInt != nullptr && o.m_pEdit != nullptr);
        if (o.m_pInt != nullptr && o.m_pEdit != nullptr)
          *o.m_pInt = tav_atoi(GfUnicodeToUtf8(o.m_pEdit->GetText()).GetRawString());
        break;
      case QzAdvOpt_Select: {
        TAV_SOFTASSERT(o.m_pStr != nullptr && o.m_pSelect != nullptr);
        if (o.m_pStr == nullptr || o.m_pSelect == nullptr) break;
        std::vector<CStr> values;
        std::map<CStr, CStr> captions;
        CStr sErr;
        if (!o.ParseSelectOptionList(values, captions, sErr)) {
          TAV_SOFTASSERT(false);
          break;
        }
        const int n = o.m_pSelect->GetSelectedItem();
        if (n >= 0 && n < int(values.size())) *o.m_pStr = values[size_t(n)];
        break;
      }
      default:
        TAV_SOFTASSERT(o.m_pStr != nullptr && o.m_pEdit != nullptr);
        if (o.m_pStr != nullptr && o.m_pEdit != nullptr)
          *o.m_pStr = GfUnicodeToUtf8(o.m_pEdit->GetText());
        break;
    }
  }
}

bool CEditAccountDialog::OnPrivateKeyBrowse() {
  CStr sStart;
  CStrW sFile;
  if (!CAccountTreeUtils::ChooseLocalFile(GetWnd(), true, false, nullptr, sStart, sFile))
    return true;
  const CStr sPath = GfUnicodeToUtf8(sFile);
  TavTermErr err;
  CStr sErr;
  CTavHandle h;
  if (!QzOpenLocalFileForRead(sPath, h, err, sErr)) {
    CAccountTreeUtils::ShowErrorMessage(GetWnd(), "Error",
                                        "Failed to open private key file: " + sErr);
    return true;
  }
  TAV::CTavArray<CStr> lines;
  if (!QzReadFileIntoStringArray(sPath, 8192, lines, err, sErr)) {
    CAccountTreeUtils::ShowErrorMessage(GetWnd(), "Error",
                                        "Failed to read private key file: " + sErr);
    return true;
  }
  CStr sKey;
  for (int i = 0; i < lines.GetSize(); ++i) sKey += lines[i] + "\r\n";
  m_spPrivateKey->SetText(GfUtf8ToUnicode(sKey));
  m_spPrivateKey->SetSelection(0, 0, true);
  m_spKeyFileText->SetText(u"");
  return true;
}

bool CEditAccountDialog::OnSSHClientCertBrowse() {
  CStr sStart;
  CStrW sFile;
  if (!CAccountTreeUtils::ChooseLocalFile(GetWnd(), true, false, nullptr, sStart, sFile))
    return true;
  TavTermErr err;
  CStr sErr, sText;
  if (!QzReadFileIntoString(GfUnicodeToUtf8(sFile), 65536, sText, err, sErr)) {
    CAccountTreeUtils::ShowErrorMessage(GetWnd(), "Error",
                                        "Failed to read SSH client certificate: " + sErr);
    return true;
  }
  m_spClientCert->SetText(GfUtf8ToUnicode(sText));
  m_spClientCert->SetSelection(0, 0, true);
  return true;
}

bool CEditAccountDialog::OnClientCertBrowse() {
  CStr sStart;
  CStrW sFile;
  if (!CAccountTreeUtils::ChooseLocalFile(GetWnd(), true, false, nullptr, sStart, sFile))
    return true;
  TAV_SOFTASSERT(m_spClientCertPath);
  if (m_spClientCertPath) m_spClientCertPath->SetText(sFile);
  return true;
}

bool CEditAccountDialog::OnCancel() {
  StopTasks();
  m_credCallbacks.cbSetStop(true, "cancel");
  if (m_nPromptEnd < 0) {
    EndDialog(2);
  } else {
    m_nPromptEnd = 2;
  }
  return true;
}

bool CEditAccountDialog::OnClose() {
  StopTasks();
  m_credCallbacks.cbSetStop(true, "close");
  if (m_nPromptClose >= 0) m_nPromptClose = 8;
  return CTavUIDialog::OnClose();
}

// --- The account tree's opener

bool CAccountTree::EditAccount(QzConnectInfo& conn, const CStr& sAcctKey, const CStrW& sHomeFolder,
                               const CStr& sAcctName, bool bClone, CTime tLastModified,
                               bool bPrivateBrowser) {
  CEditAccountDialog dlg("account", m_pModel != nullptr ? m_pModel->GetLogDelegate() : nullptr);
  dlg.m_conn = conn;
  dlg.m_sAcctKey = sAcctKey;
  dlg.m_sHomeFolder = sHomeFolder;
  dlg.m_sAcctName = GfUtf8ToUnicode(sAcctName);
  dlg.m_bClone = bClone;
  dlg.m_tLastModified = tLastModified;
  dlg.m_bPrivateBrowserMode = bPrivateBrowser;
  dlg.SetWindowTitle(W("Browse_Title_EditAccount", "Edit Connection").GetRawString());
  if (dlg.DoModal(0) != 1) return false;
  conn = dlg.m_conn;
  bool bStored = false;
  IAccountManager* pMgr = m_pModel != nullptr ? m_pModel->GetAccountManager() : nullptr;
  if (pMgr != nullptr) {
    TavTermErr err;
    CStr sErr;
    const CStr sHome = GfUnicodeToUtf8(dlg.m_sHomeFolder);
    if (sAcctKey.IsEmpty() || bClone) {
      CStr sNewKey;
      bStored = pMgr->AddNewAccount(dlg.m_conn, sHome, false, sNewKey, err, sErr);
    } else {
      bStored = pMgr->UpdateAccount(sAcctKey, dlg.m_conn, err, sErr) &&
                pMgr->UpdateHomePath(sAcctKey, sHome, err, sErr);
    }
    if (!bStored) CAccountTreeUtils::ShowErrorMessage(0, "Cannot Save Account", sErr);
  }
  // Revoked access: the connected instance of the account is not used
  // again (tasks that hold it keep it); the next navigation connects anew.
  if (dlg.m_bCredentialsRevoked && m_pFs != nullptr &&
      m_pFs->m_Coords.conn.m_sUrlA.CompareNoCase(dlg.m_conn.m_sUrlA) == 0)
    m_pFs = nullptr;
  return bStored;
}
