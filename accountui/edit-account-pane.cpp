// edit-account-pane.cpp: the connection edit dialog's details pane: the
// header, user information, server address, home folder, OAuth block,
// credentials, secure connection, Test button and server list, account
// details, the protected fields and the temporary values.
#include "accountui/account-tree-utils.h"
#include "accountui/edit-account-dialog.h"
#include "filesys/qz-fs-url.h"
#include "portable/core/tav-string-util.h"
#include "portable/formats/tav-policy.h"
#include "portable/formats/tav-url.h"
#include "ui/qt/tav-gui-util.h"
#include "ui/qt/tav-ui-layout-builder.h"

using CStr = TAV::CStringT<char>;
using CStrW = TAV::CStringT<char16_t>;

namespace {

CStr A(const char* pszId, const char* pszEnglish) { return AccountUiText(pszId, pszEnglish); }

CStrW W(const char* pszId, const char* pszEnglish) {
  return GfUtf8ToUnicode(AccountUiText(pszId, pszEnglish));
}

bool Prop(QzFileSys* pFs, int n) { return pFs != nullptr && pFs->GetBool(QzFileSys::eFsProps(n)); }

// "%1" (and "%2") of a text replaced.
CStrW Fmt(CStrW s, const CStrW& s1, const CStrW& s2 = CStrW()) {
  s.Replace(u"%1", s1.GetRawString());
  s.Replace(u"%2", s2.GetRawString());
  return s;
}

CTavUIStatic* Text(const CStrW& s, int nSize) {
  auto* p = new CTavUIStatic(s.GetRawString());
  AccountUiSetFont(p, nSize);
  return p;
}

bool NoShowingPassword() {
  const CQzOption& o = GetPolicy("NoShowingPassword");
  return o.m_bFlag;
}

}  // namespace

CTavUIEdit* CEditAccountDialog::CreateProtectedEdit(bool bProtect, bool bReadOnly,
                                                    bool bEndEllipsis) {
  auto* p = new CTavUIEdit;
  p->SetProperty(EnTavUIStyleId::Border, CTavUIVariant(!bReadOnly));
  p->SetProperty(EnTavUIStyleId::Protected, CTavUIVariant(bProtect));
  p->SetProperty(EnTavUIStyleId::ReadOnly, CTavUIVariant(bReadOnly));
  p->SetProperty(EnTavUIStyleId::EndEllipsis, CTavUIVariant(bEndEllipsis));
  return p;
}

void CEditAccountDialog::SwitchProtectedField(bool bProtect, CTavUITablePane* pPane,
                                              CRefCountingPtr<CTavUIEdit>& spEdit,
                                              CTavUIPicture* pEye) {
  TAV_SOFTASSERT(pPane != nullptr && spEdit && pEye != nullptr);
  if (pPane == nullptr || !spEdit || pEye == nullptr) return;
  TavSetIcon(bProtect ? "eye" : "eye_not", 19, pEye);
  if (pPane->GetCount() <= 1) {
    TAV_SOFTASSERT(false);
    return;
  }
  const CStrW sText = spEdit->GetText();
  const CTavUIVariant* pRo = spEdit->GetStyleProp(EnTavUIStyleId::ReadOnly);
  const CTavUIVariant* pEe = spEdit->GetStyleProp(EnTavUIStyleId::EndEllipsis);
  const bool bReadOnly = pRo != nullptr && pRo->GetBool();
  const bool bEndEllipsis = pEe != nullptr && pEe->GetBool();
  pPane->RemoveElement(spEdit);
  spEdit = CreateProtectedEdit(bProtect, bReadOnly, bEndEllipsis);
  spEdit->SetText(sText);
  pPane->Layout()
      .InsertBefore(pPane->GetItem(0))
      ->Add(spEdit)
      ->FlexyWidth()
      ->CenterVert()
      ->EndLayout();
  AdjustWindowPos(0);
}

void CEditAccountDialog::SetTempStringValue(const CStr& sValue, size_t nIndex) {
  while (m_tempValues.size() < nIndex + 1) m_tempValues.push_back(std::make_unique<CStr>());
  *m_tempValues[nIndex] = sValue;
}

bool CEditAccountDialog::GetTempStringValue(size_t nIndex, CStr& sValue) const {
  sValue.Empty();
  if (nIndex >= m_tempValues.size()) return false;
  TAV_SOFTASSERT(m_tempValues[nIndex] != nullptr);
  if (m_tempValues[nIndex] == nullptr) return false;
  sValue = *m_tempValues[nIndex];
  return true;
}

CAccountTreeHelpButton* CEditAccountDialog::NewHelpButton(const CStr& sHelp,
                                                          CTavUIStatic** ppText) {
  auto* pText = Text(GfUtf8ToUnicode(sHelp), 12);
  m_helpButtons.push_back(
      std::make_unique<CAccountTreeHelpButton>(m_spDetails, pText, GfUtf8ToUnicode(sHelp)));
  *ppText = pText;
  return m_helpButtons.back().get();
}

void CEditAccountDialog::GetStandardFieldCaptions(QzFileSys* pFs, QzAdvOpt& server, QzAdvOpt& path,
                                                  QzAdvOpt& user, QzAdvOpt& password,
                                                  QzAdvOpt& email, QzAdvOpt& displayName,
                                                  QzAdvOpt& privateKey, QzAdvOpt& clientCert) {
  server = QzAdvOpt();
  server.m_type = QzAdvOpt_ServerAddress;
  server.m_sCaption = A("Str_ServerAddress", "Server Address");
  server.m_sHelp = A("Browse_Account_Tip_ServerAddress",
                     "Server address, such as server.example.com; add a port after a colon: "
                     "server.example.com:2222");
  path = QzAdvOpt();
  path.m_type = QzAdvOpt_InitialPath;
  path.m_sCaption = A("Browse_Account_InitialPath", "Initial path (ex /folder)");
  path.m_sHelp = A("Browse_Account_InitialPathTip",
                   "Initial path on server for this account, such as /folder-name");
  user = QzAdvOpt();
  user.m_type = QzAdvOpt_UserId;
  password = QzAdvOpt();
  password.m_type = QzAdvOpt_Password;
  displayName = QzAdvOpt();
  displayName.m_type = QzAdvOpt_DisplayName;
  displayName.m_sCaption = A("Str_DisplayName", "Display Name");
  email = QzAdvOpt();
  email.m_type = QzAdvOpt_EMail;
  email.m_sCaption = A("Str_EMail", "E-Mail");
  privateKey = QzAdvOpt();
  privateKey.m_type = QzAdvOpt_PrivateKey;
  clientCert = QzAdvOpt();
  clientCert.m_type = QzAdvOpt_ClientCert;
  clientCert.m_sCaption = A("Browse_Str_SSHClientCert", "Client certificate");
  clientCert.m_sHelp = A("Browse_Tip_SSHClientCert",
                         "An OpenSSH certificate of your key (ssh-ed25519-cert-v01, "
                         "ssh-rsa-cert-v01 or ecdsa-sha2-nistp256-cert-v01 format)");
  TAV_SOFTASSERT(pFs != nullptr);
  if (pFs == nullptr) return;
  QzAdvOpt* pSlots[] = {&server,      &path,  &user,       &password,
                        &displayName, &email, &privateKey, &clientCert};
  for (int i = 0; i < m_advOpts.GetSize(); ++i) {
    const QzAdvOpt& o = m_advOpts[i];
    if (o.m_sScheme != m_sOptionKey) continue;
    if (o.m_type < QzAdvOpt_ServerAddress || o.m_type > QzAdvOpt_ClientCert) continue;
    *pSlots[o.m_type - QzAdvOpt_ServerAddress] = o;
  }
}

void CEditAccountDialog::FillServerAddrForSingleServer(QzFileSys* pFs) {
  TAV_SOFTASSERT(pFs != nullptr);
  if (pFs == nullptr || !Prop(pFs, 135) || !m_spServerAddr) return;
  QzFolderCoords coords;
  TAV::CTavList<QzConnectInfo> servers{10};
  TavTermErr err;
  CStr sErr;
  if (!pFs->ListServers(coords, servers, nullptr, err, sErr)) return;
  if (servers.IsEmpty()) {
    TAV_SOFTASSERT(false);
    return;
  }
  m_spServerAddr->SetText(GfUtf8ToUnicode(QzGetServerOfUrl(servers.GetHead().m_sUrlA)));
}

void CEditAccountDialog::FillDetailsPane(QzFileSys* pFs) {
  // 1-7: empty the pane and renew the protected fields.
  m_rowGroups.RemoveAll();
  m_eyeGroups.RemoveAll();
  m_spDetails->RemoveAll();
  m_pLastOptionRow = nullptr;
  m_pFirstFocus = nullptr;
  m_spUserId->SetText(GfUtf8ToUnicode(m_conn.m_sUserIdA));
  m_spPassword = CreateProtectedEdit(true, false, false);
  m_spPassword->SetText(GfUtf8ToUnicode(m_conn.GetPwd()));
  TavSetIcon("eye", 19, m_spPasswordEye);
  m_spPrivateKey = CreateProtectedEdit(true, false, false);
  m_spPrivateKey->SetProperty(EnTavUIStyleId::Multiline, CTavUIVariant(true));
  m_spPrivateKey->Height(40);
  m_spPrivateKey->SetText(GfUtf8ToUnicode(m_conn.m_sPrivateKeyA));
  m_spClientCert = CreateProtectedEdit(false, false, true);
  m_spClientCert->SetText(GfUtf8ToUnicode(m_conn.m_sClientCertA));
  m_spClientCert->SetSelection(0, 0, false);
  m_spKeyFileText = new CTavUIStatic(u"");
  if (!m_conn.m_sPrivateKeyPath.IsEmpty())
    m_spKeyFileText->SetText(
        Fmt(W("Browse_Str_PrivKeyFile", "On file: %1"), GfUtf8ToUnicode(m_conn.m_sPrivateKeyPath))
            .GetRawString());
  m_pSecureCheck = nullptr;
  m_optionChecks.clear();
  m_pRefreshTokenPane = nullptr;
  m_pPasswordPane = nullptr;
  m_helpButtons.clear();
  m_spClientCertPath = nullptr;
  if (pFs == nullptr) return;

  // 9-13: the secure flag, the option table, the captions, the title.
  // The connection is secure when its URL has the kind's secure scheme
  // (its prefix while the kind's own connection is secure); a plain URL
  // stays plain, so that saving does not turn it into the secure scheme.
  const CStr sSecure = pFs->GetStr(QzFileSys::eFsProps(QzFsProp_Scheme2));
  m_conn.m_bSSL =
      !sSecure.IsEmpty() && sSecure.GetLength() <= m_conn.m_sUrlA.GetLength() &&
      m_conn.m_sUrlA.Left(sSecure.GetLength()).CompareNoCase(sSecure.GetRawString()) == 0;
  pFs->m_Coords.conn.m_bSSL = m_conn.m_bSSL;
  m_sOptionKey = pFs->GetPrefix();
  PopulateServerAcctOpts(m_advOpts, m_conn);
  QzAdvOpt server, path, user, password, email, displayName, privateKey, clientCert;
  GetStandardFieldCaptions(pFs, server, path, user, password, email, displayName, privateKey,
                           clientCert);
  const CStr sKindName = pFs->GetStr(QzFileSys::eFsProps(QzFsProp_DisplayName));
  const FsUinfo& info = FsUinfo::GetFsUinfo(sKindName);
  if (Prop(pFs, 27))
    SetTempStringValue(
        !m_sAcctKey.IsEmpty() && !m_conn.m_sUrlA.IsEmpty() && !QzIsUrlForListServers(m_conn.m_sUrlA)
            ? m_conn.m_sUrlA
            : CStr(),
        0);
  m_spDetails->SetProperty(EnTavUIStyleId::RowGap, CTavUIVariant(6));
  CTavUITableLayoutBuilder& L = m_spDetails->Layout();

  // 15: the header.
  CRefCountingPtr<CTavUITablePane> spHeader(new CTavUITablePane);
  CRefCountingPtr<CTavUIStatic> spDesc(Text(W(info.m_pszDescriptionId, info.m_pszDescription), 12));
  spDesc->WordWrap();
  spHeader->Layout()
      .Add(Text(W(info.m_pszTitleId, info.m_pszTitle), 18))
      ->FlexyWidth()
      ->EndRow()
      ->Add(spDesc)
      ->FlexyWidth()
      ->EndRow()
      ->EndLayout();
  L.Add(spHeader)->Padding(0, 12, 0, 12)->FlexyWidth()->EndRow();

  // 16-17: display name and e-mail.
  const bool bUserInfo =
      m_sAcctKey.IsEmpty() || Prop(pFs, 105) ? !m_sAcctKey.IsEmpty() : Prop(pFs, 27);
  m_spDisplayName->SetText(GfUtf8ToUnicode(m_conn.m_sDisplayNameA));
  m_spEMail->SetText(GfUtf8ToUnicode(m_conn.m_sUserEmailA));
  m_spDisplayName->SetVisible(bUserInfo);
  m_spEMail->SetVisible(bUserInfo);
  CRefCountingPtr<CTavUITablePane> spInfo(new CTavUITablePane);
  spInfo->SetProperty(EnTavUIStyleId::ColumnGap, CTavUIVariant(24));
  CRefCountingPtr<CTavUIStatic> spDnCap(Text(GfUtf8ToUnicode(displayName.m_sCaption), 12));
  CRefCountingPtr<CTavUIStatic> spMailCap(Text(GfUtf8ToUnicode(email.m_sCaption), 12));
  spDnCap->SetVisible(bUserInfo);
  spMailCap->SetVisible(bUserInfo);
  spInfo->Layout()
      .Add(spDnCap)
      ->CenterVert()
      ->Add(m_spDisplayName)
      ->FlexyWidth()
      ->EndRow()
      ->Add(spMailCap)
      ->CenterVert()
      ->Add(m_spEMail)
      ->FlexyWidth()
      ->EndRow()
      ->EndLayout();
  L.Add(spInfo)->FlexyWidth()->EndRow();

  // 18-20: server address and home folder.
  const bool bHome = FsCanHaveHomeFolder(pFs);
  if (bHome) m_spHomeFolder->SetText(m_sHomeFolder);
  if (AllowServerAddressChange(pFs)) {
    CStrW sShown;
    if (!m_conn.m_sUrlA.IsEmpty()) {
      UrlParts parts;
      TavTermErr err;
      CStr sErr;
      if (!TavParseUrl(m_conn.m_sUrlA, parts, err, sErr)) TAV_SOFTASSERT(false);
      CStr sHost = parts.m_sServer;
      const int nOpen = m_conn.m_sUrlA.Find('[');
      if (nOpen > 0) {
        const int nClose = m_conn.m_sUrlA.Find(']', nOpen);
        // An IPv6 host keeps its brackets, so that a port after it still reads.
        if (nClose > nOpen) sHost = m_conn.m_sUrlA.Mid(nOpen, nClose - nOpen + 1);
      }
      if (parts.m_nPort > 0) sHost += ":" + CStr(std::to_string(parts.m_nPort).c_str());
      // The URL's folder (an SMB share, a WebDAV root) stays in the address:
      // saving builds the URL from it, so what is not shown would be lost.
      if (!parts.m_sPath.IsEmpty() && parts.m_sPath != CStr("/")) sHost += parts.m_sPath;
      sShown = GfUtf8ToUnicode(sHost);
    }
    m_spServerAddr->SetText(sShown);
    CTavUIStatic* pHelp = nullptr;
    CAccountTreeHelpButton* pBtn = NewHelpButton(server.m_sHelp, &pHelp);
    m_spServerAddr->SetTooltipText(GfUtf8ToUnicode(server.m_sHelp));
    CRefCountingPtr<CTavUITablePane> spRow(new CTavUITablePane);
    spRow->Layout()
        .Add(m_spServerAddr)
        ->FlexyWidth()
        ->CenterVert()
        ->Add(pBtn->GetElement())
        ->LeftPadding(6)
        ->CenterVert()
        ->EndLayout();
    L.Add(Text(GfUtf8ToUnicode(server.m_sCaption), 17))->BottomPadding(6)->FlexyWidth()->EndRow();
    L.Add(spRow)->FlexyWidth()->EndRow();
    L.Add(pHelp)->Padding(6, 6, 6, 0)->FlexyWidth()->EndRow();
    m_pFirstFocus = m_spServerAddr;
  }
  if (bHome) {
    CTavUIStatic* pHelp = nullptr;
    CAccountTreeHelpButton* pBtn = NewHelpButton(path.m_sHelp, &pHelp);
    CRefCountingPtr<CTavUITablePane> spBlock(new CTavUITablePane);
    CRefCountingPtr<CTavUITablePane> spRow(new CTavUITablePane);
    spRow->Layout()
        .Add(m_spHomeFolder)
        ->FlexyWidth()
        ->CenterVert()
        ->Add(pBtn->GetElement())
        ->LeftPadding(6)
        ->CenterVert()
        ->EndLayout();
    spBlock->Layout()
        .Add(Text(GfUtf8ToUnicode(path.m_sCaption), 17))
        ->BottomPadding(6)
        ->FlexyWidth()
        ->EndRow()
        ->Add(spRow)
        ->FlexyWidth()
        ->EndRow()
        ->Add(pHelp)
        ->Padding(6, 6, 6, 0)
        ->FlexyWidth()
        ->EndRow()
        ->EndLayout();
    L.Add(spBlock)->FlexyWidth()->BottomPadding(6)->EndRow();
  }

  // 21-22: OAuth and credentials.
  const bool b105 = Prop(pFs, 105), b133 = Prop(pFs, 133);
  if (b105 && (!b133 || m_conn.m_sPrivateKeyA.IsEmpty())) InsertOAuthBlock(pFs);
  if (b133 && (!b105 || m_conn.m_sRefreshTokenA.IsEmpty())) {
    m_spTest->SetEnabled(true);
    m_pServerList->GetElement()->SetVisible(false);
    InsertCredentailsBlock(pFs, user, password, privateKey, clientCert);
    InsertSSLBlock(pFs);
    m_spSave->SetEnabled(!m_spUserId->GetText().IsEmpty());
    if (m_pFirstFocus == nullptr) m_pFirstFocus = m_spUserId;
  }

  // 23-24: a new connection.
  if (m_sAcctKey.IsEmpty() && !m_bClone) {
    m_spPassword->SetText(u"");
    if (Prop(pFs, 128)) {
      SetUserIdInServerAdddress(pFs, u"myaccount");
      m_spUserId->SetText(u"myaccount");
    } else {
      m_spUserId->SetText(u"");
      m_spServerAddr->SetText(u"");
      m_spHomeFolder->SetText(u"");
      FillServerAddrForSingleServer(pFs);
    }
  }
  if (Prop(pFs, 27) && m_sAcctKey.IsEmpty()) m_conn.m_bSSL = true;

  // 25: the advanced options.
  L.Add(m_spAdvHeader)->FlexyWidth()->EndRow();
  m_pLastOptionRow = nullptr;
  int nTemp = 0;
  bool bAny = false;
  for (int i = 0; i < m_advOpts.GetSize(); ++i)
    bAny = InsertOptionElements(pFs, m_advOpts[i], nTemp) || bAny;
  m_spAdvHeader->SetVisible(bAny);
  m_bAdvExpanded = m_bClone;
  TavSetIcon(m_bAdvExpanded ? "arrow_dropup" : "arrow_dropdown", 20, m_spAdvArrow);
  m_rowGroups.ShowGroup(0, m_bAdvExpanded);

  // 26-27: the policy and the account details.
  const bool bNoShow = NoShowingPassword();
  if (bNoShow) m_eyeGroups.ShowGroup(1, false);
  if (!m_sAcctKey.IsEmpty()) {
    InsertAccountDetailsSection(!bNoShow && b105, bUserInfo);
    m_bAcctDetailsExpanded = false;
    TavSetIcon("arrow_dropdown", 20, m_spAcctDetailsArrow);
    m_rowGroups.ShowGroup(1, false);
  }
  if (bNoShow) m_eyeGroups.ShowGroup(1, false);
  L.EndLayout();

  // 28-29.
  EnableDisableTestButton(pFs);
  ITavUIElement* pFocus =
      m_pFirstFocus != nullptr ? m_pFirstFocus : static_cast<ITavUIElement*>(m_spCancel);
  pFocus->SetProperty(EnTavUIStyleId::DefaultFocus, CTavUIVariant(true));
}

void CEditAccountDialog::InsertOAuthBlock(QzFileSys* pFs) {
  const bool bNotAuthorized = m_sAcctKey.IsEmpty() || m_conn.m_sRefreshTokenA.IsEmpty();
  const bool bRevoke = !m_sAcctKey.IsEmpty() && Prop(pFs, 146);
  CStr sKind, sIcon, sType;
  TavGetFileSysInfo(pFs, sKind, sIcon, sType);
  const CStrW sName = GfUtf8ToUnicode(sKind);
  m_pOAuthBlock = std::make_unique<COAuthButtonBlock>();
  struct {
    const char* pszId;
    const char* pszText;
    bool (CEditAccountDialog::*pfn)();
    bool bVisible;
  } const buttons[] = {
      {"Browse_Account_OAuthConnectApp", "Connect to %1", &CEditAccountDialog::OnStartOAuth,
       bNotAuthorized},
      {"Browse_Account_OAuthRepeatAuth", "Re-authorize to %1", &CEditAccountDialog::OnStartOAuth,
       !m_conn.m_sRefreshTokenA.IsEmpty()},
      {"Btn_Stop", "Stop", &CEditAccountDialog::OnStopOAuth, false},
      {"Browse_Account_OAuthDisconnectApp", "Disconnect from %1",
       &CEditAccountDialog::OnRevokeAccess, bRevoke},
  };
  for (int i = 0; i < 4; ++i) {
    m_pOAuthBlock->SetButtonFont(i, kAccountUiFont, 20);
    m_pOAuthBlock->SetButtonText(
        i, GfUnicodeToUtf8(Fmt(W(buttons[i].pszId, buttons[i].pszText), sName)));
    m_pOAuthBlock->SetButtonIcon(i, i == 2 ? CStr("stop") : sIcon);
    m_pOAuthBlock->OnClick(i, this, buttons[i].pfn);
    m_pOAuthBlock->SetButtonVisible(i, buttons[i].bVisible);
  }
  m_pPrivateBrowserCheck = std::make_unique<CATOptionCheckbox>(
      W("Browse_Account_PrivateBrowserMode", "Private browser mode"), CStrW());
  m_pPrivateBrowserCheck->SetCheck(m_bPrivateBrowserMode);
  m_spSave->SetEnabled(!m_sAcctKey.IsEmpty());
  if (bNotAuthorized) {
    m_spOAuthMessage->SetText(Fmt(W("Browse_Account_OAuthNeeded2",
                                    "%1 uses secure delegated access (OAuth2). \nYou will have "
                                    "to enter your account credentials in your default web "
                                    "browser. \nClick Connect button below to proceed."),
                                  sName)
                                  .GetRawString());
  } else {
    m_spOAuthMessage->SetText(Fmt(W("Browse_Account_OAuthConnected", "Connected to %1 as %2."),
                                  sName, GfUtf8ToUnicode(m_conn.m_sDisplayNameA))
                                  .GetRawString());
  }
  m_spDetails->SetProperty(EnTavUIStyleId::RowGap, CTavUIVariant(12));
  CTavUITableLayoutBuilder& L = m_spDetails->Layout();
  L.Add(Text(W("Browse_Account_Authorization", "Authorization"), 17))->FlexyWidth()->EndRow();
  L.Add(m_spOAuthMessage)->FlexyWidth()->EndRow();
  L.Add(m_pOAuthBlock->GetElement())->FlexyWidth()->EndRow();
  L.Add(m_pPrivateBrowserCheck->GetElement())->FlexyWidth()->EndRow();
}

void CEditAccountDialog::InsertCredentailsBlock(QzFileSys* pFs, const QzAdvOpt& user,
                                                const QzAdvOpt& password,
                                                const QzAdvOpt& privateKey,
                                                const QzAdvOpt& clientCert) {
  CTavUIStatic* pHelp[4] = {};
  CAccountTreeHelpButton* pBtn[4] = {
      NewHelpButton(user.m_sHelp, &pHelp[0]), NewHelpButton(password.m_sHelp, &pHelp[1]),
      NewHelpButton(privateKey.m_sHelp, &pHelp[2]), NewHelpButton(clientCert.m_sHelp, &pHelp[3])};
  CTavUITableLayoutBuilder& L = m_spDetails->Layout();
  CRefCountingPtr<CTavUIStatic> spCaption(Text(W("Str_Credentials", "Credentials"), 17));
  spCaption->SetVisible(!(Prop(pFs, 133) && Prop(pFs, 105)));
  L.Add(spCaption)->BottomPadding(6)->FlexyWidth()->EndRow();

  auto addRow = [&](const QzAdvOpt& rec, ITavUIElement* pField, int n, bool bVisible) {
    CRefCountingPtr<CTavUIStatic> spCap(Text(GfUtf8ToUnicode(rec.m_sCaption), 12));
    spCap->SetVisible(bVisible);
    CRefCountingPtr<CTavUITablePane> spRow(new CTavUITablePane);
    spRow->Layout()
        .Add(pField)
        ->FlexyWidth()
        ->CenterVert()
        ->Add(pBtn[n]->GetElement())
        ->LeftPadding(6)
        ->CenterVert()
        ->EndLayout();
    spRow->SetVisible(bVisible);
    L.Add(spCap)->FlexyWidth()->EndRow();
    L.Add(spRow)->FlexyWidth()->EndRow();
    L.Add(pHelp[n])->Padding(6, 6, 6, 0)->FlexyWidth()->EndRow();
  };
  m_spUserId->SetTooltipText(GfUtf8ToUnicode(user.m_sHelp));
  addRow(user, m_spUserId, 0, !user.m_sCaption.IsEmpty());

  CRefCountingPtr<CTavUITablePane> spPwPane(new CTavUITablePane);
  spPwPane->Layout()
      .Add(m_spPassword)
      ->FlexyWidth()
      ->CenterVert()
      ->Add(m_spPasswordEye)
      ->LeftPadding(6)
      ->CenterVert()
      ->EndLayout();
  m_eyeGroups.AddElement(1, m_spPasswordEye);
  m_pPasswordPane = spPwPane;
  addRow(password, spPwPane, 1, !password.m_sCaption.IsEmpty());

  const bool bKey = Prop(pFs, 134);
  CRefCountingPtr<CTavUIButton> spLoadKey(
      new CTavUIButton(W("Browse_Str_PrivKeyLoad", "Load from file").GetRawString()));
  spLoadKey->SetProperty(EnTavUIStyleId::MinWidth, CTavUIVariant(80));
  spLoadKey->Enlarge(3);
  spLoadKey->SetProperty(EnTavUIStyleId::Focusable, CTavUIVariant(false));
  spLoadKey->OnClick(this, &CEditAccountDialog::OnPrivateKeyBrowse);
  CRefCountingPtr<CTavUITablePane> spKeyPane(new CTavUITablePane);
  spKeyPane->Layout()
      .Add(m_spPrivateKey)
      ->FlexyWidth()
      ->ColumnSpan(2)
      ->BottomPadding(6)
      ->EndRow()
      ->Add(m_spKeyFileText)
      ->FlexyWidth()
      ->CenterVert()
      ->Add(spLoadKey)
      ->EndRow()
      ->EndLayout();
  addRow(privateKey, spKeyPane, 2, bKey);

  const bool bCert = bKey && Prop(pFs, 125);
  CRefCountingPtr<CTavUIButton> spLoadCert(
      new CTavUIButton(W("Browse_Str_PrivKeyLoad", "Load from file").GetRawString()));
  spLoadCert->SetProperty(EnTavUIStyleId::MinWidth, CTavUIVariant(80));
  spLoadCert->Enlarge(3);
  spLoadCert->SetProperty(EnTavUIStyleId::Focusable, CTavUIVariant(false));
  spLoadCert->OnClick(this, &CEditAccountDialog::OnSSHClientCertBrowse);
  CRefCountingPtr<CTavUITablePane> spCertPane(new CTavUITablePane);
  spCertPane->Layout()
      .Add(m_spClientCert)
      ->FlexyWidth()
      ->BottomPadding(6)
      ->EndRow()
      ->Add(spLoadCert)
      ->AlignRight()
      ->EndRow()
      ->EndLayout();
  addRow(clientCert, spCertPane, 3, bCert);
}

void CEditAccountDialog::InsertSSLBlock(QzFileSys* pFs) {
  const CStrW sTip = W("Browse_Tip_SecureMode",
                       "CHECKED: Encrypt exchange of UserID and Password, encrypt transmission of "
                       "data using TLS or similar scheme. More secure but a bit slower. "
                       "\nUNCHECKED: Do not encrypt UserID and Password, do not encrypt transfer "
                       "of data. Works faster but is less secure.");
  m_optionChecks.push_back(std::make_unique<CATOptionCheckbox>(
      W("Browse_Str_SecureMode", "Secure Connection (TLS)"), sTip));
  m_pSecureCheck = m_optionChecks.back().get();
  CTavUIStatic* pHelp = nullptr;
  CAccountTreeHelpButton* pBtn = NewHelpButton(GfUnicodeToUtf8(sTip), &pHelp);
  CRefCountingPtr<CTavUITablePane> spPane(new CTavUITablePane);
  spPane->Layout()
      .Add(m_pSecureCheck->GetElement())
      ->FlexyWidth()
      ->CenterVert()
      ->Add(pBtn->GetElement())
      ->CenterVert()
      ->EndRow()
      ->Add(pHelp)
      ->ColumnSpan(2)
      ->Padding(6, 6, 6, 0)
      ->FlexyWidth()
      ->EndRow()
      ->EndLayout();
  spPane->SetVisible(Prop(pFs, 123));
  CRefCountingPtr<CTavUITablePane> spTestRow(new CTavUITablePane);
  spTestRow->Layout().AddFlexySpace()->Add(m_spTest)->EndLayout();
  CTavUITableLayoutBuilder& L = m_spDetails->Layout();
  L.Add(spPane)->FlexyWidth()->EndRow();
  L.Add(spTestRow)->FlexyWidth()->TopPadding(12)->EndRow();
  L.Add(m_pServerList->GetElement())->FlexyWidth()->Height(120)->EndRow();
  m_pSecureCheck->SetCheck(m_conn.m_bSSL);
}

void CEditAccountDialog::InsertAccountDetailsSection(bool bShowRefreshToken,
                                                     bool bShowDisplayName) {
  m_spRefreshToken = CreateProtectedEdit(true, true, true);
  m_spRefreshToken->SetText(GfUtf8ToUnicode(m_conn.m_sRefreshTokenA));
  TavSetIcon("eye", 19, m_spRefreshTokenEye);
  auto value = [](const CStrW& s) {
    auto* p = new CTavUIEdit;
    p->SetText(s);
    p->SetProperty(EnTavUIStyleId::ReadOnly, CTavUIVariant(true));
    AccountUiSetFont(p, 12);
    return p;
  };
  const CStrW sUrlTip = W("Browse_Tip_Account_Url",
                          "Account URL. Defined by Online Account, so you cannot change it.");
  CRefCountingPtr<CTavUIEdit> spName(
      value(m_sAcctName.IsEmpty() ? W("Str_Empty", "(empty)") : m_sAcctName));
  CRefCountingPtr<CTavUIEdit> spKey(value(GfUtf8ToUnicode(m_sAcctKey)));
  CRefCountingPtr<CTavUIEdit> spUrl(value(GfUtf8ToUnicode(m_conn.m_sUrlA)));
  for (CTavUIEdit* p :
       {spName.operator CTavUIEdit*(), spKey.operator CTavUIEdit*(), spUrl.operator CTavUIEdit*()})
    p->SetTooltipText(sUrlTip);
  CRefCountingPtr<CTavUIEdit> spTime(value(CTimeToStrLocalFmtd(m_tLastModified)));
  spTime->SetTooltipText(
      W("Browse_Tip_Account_ModTime", "When this Server Account was last modified"));
  CRefCountingPtr<CTavUITablePane> spTokenPane(new CTavUITablePane);
  spTokenPane->Layout()
      .Add(m_spRefreshToken)
      ->FlexyWidth()
      ->CenterVert()
      ->Add(m_spRefreshTokenEye)
      ->LeftPadding(6)
      ->CenterVert()
      ->EndLayout();
  m_eyeGroups.AddElement(1, m_spRefreshTokenEye);
  m_pRefreshTokenPane = spTokenPane;
  CRefCountingPtr<CTavUIStatic> spTokenCap(Text(W("Str_RefreshToken", "Refresh token"), 12));
  spTokenCap->SetVisible(bShowRefreshToken);
  spTokenPane->SetVisible(bShowRefreshToken);
  CRefCountingPtr<CTavUITablePane> spPane(new CTavUITablePane);
  spPane->Layout()
      .Add(Text(W("Browse_Str_Account_Name", "Account Name"), 12))
      ->Add(spName)
      ->FlexyWidth()
      ->EndRow()
      ->Add(Text(W("Browse_Account_Key", "Account Key"), 12))
      ->Add(spKey)
      ->FlexyWidth()
      ->EndRow()
      ->Add(Text(W("Browse_Account_URL", "Account URL"), 12))
      ->Add(spUrl)
      ->FlexyWidth()
      ->EndRow()
      ->Add(Text(W("Browse_Str_Account_ModTime", "Last Modified"), 12))
      ->RightPadding(20)
      ->Add(spTime)
      ->FlexyWidth()
      ->EndRow()
      ->Add(spTokenCap)
      ->Add(spTokenPane)
      ->FlexyWidth()
      ->EndRow()
      ->Add(Text(W("Str_AdditionalInfo", "Additional information"), 12))
      ->Add(m_spAdditionalInfo)
      ->FlexyWidth()
      ->EndRow()
      ->EndLayout();
  CTavUITableLayoutBuilder& L = m_spDetails->Layout();
  L.Add(m_spAcctDetailsHeader)->FlexyWidth()->EndRow();
  L.Add(spPane)->LeftPadding(20)->FlexyWidth()->EndRow();
  m_rowGroups.AddElement(1, spPane);
  m_spAdditionalInfo->SetText(GfUtf8ToUnicode(m_conn.m_sCommentA));
  if (bShowDisplayName) m_spDisplayName->SetText(GfUtf8ToUnicode(m_conn.m_sDisplayNameA));
  m_spDisplayName->SetVisible(bShowDisplayName);
  if (bShowRefreshToken) m_spRefreshToken->SetText(GfUtf8ToUnicode(m_conn.m_sRefreshTokenA));
}
