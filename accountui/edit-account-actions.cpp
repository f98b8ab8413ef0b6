// edit-account-actions.cpp: the connection edit dialog's background
// actions (connection test, server list, OAuth2 sign-in, revoking access),
// their result handlers and messages, and the user prompt of a backend
// that connects on the dialog's worker.
#include <QEventLoop>
#include <QInputDialog>
#include <QPointer>
#include <QTimer>

#include <atomic>
#include <set>
#include <thread>

#include "accountui/account-tree-dialogs.h"
#include "accountui/account-tree-utils.h"
#include "accountui/edit-account-dialog.h"
#include "filesys/qz-file-sys-lib.h"
#include "filesys/qz-fs-url.h"
#include "portable/core/tav-string-util.h"
#include "portable/files/tav-path.h"
#include "portable/formats/tav-url.h"
#include "ui/qt/tav-ui-layout-builder.h"

using CStr = TAV::CStringT<char>;
using CStrW = TAV::CStringT<char16_t>;

namespace {

CStrW W(const char* pszId, const char* pszEnglish) {
  return GfUtf8ToUnicode(AccountUiText(pszId, pszEnglish));
}

bool Prop(QzFileSys* pFs, int n) { return pFs != nullptr && pFs->GetBool(QzFileSys::eFsProps(n)); }

CStrW Fmt(CStrW s, const CStrW& s1, const CStrW& s2 = CStrW()) {
  s.Replace(u"%1", s1.GetRawString());
  s.Replace(u"%2", s2.GetRawString());
  return s;
}

CStr KindName(QzFileSys* pFs) {
  return pFs != nullptr ? pFs->GetStr(QzFileSys::eFsProps(QzFsProp_DisplayName)) : CStr();
}

// The question of a backend, asked on the UI thread.
class CUserPromptAction : public CTavActionBase {
 public:
  CUserPromptAction(const CStr& sCaption, const CStr& sQuestion, bool bSecret, CStr* pAnswer,
                    bool* pOk)
      : m_sCaption(sCaption),
        m_sQuestion(sQuestion),
        m_bSecret(bSecret),
        m_pAnswer(pAnswer),
        m_pOk(pOk) {}
  using CTavActionBase::Execute;
  bool Execute(const CRefCountingPtr<ITavActionCallback>&, TavTermErr&, CStr&) override {
    bool bOk = false;
    const QString s =
        QInputDialog::getText(nullptr, QString::fromUtf8(m_sCaption.GetRawString()),
                              QString::fromUtf8(m_sQuestion.GetRawString()),
                              m_bSecret ? QLineEdit::Password : QLineEdit::Normal, QString(), &bOk);
    *m_pOk = bOk;
    if (bOk) *m_pAnswer = CStr(s.toUtf8().constData());
    return true;
  }

 private:
  CStr m_sCaption, m_sQuestion;
  bool m_bSecret;
  CStr* m_pAnswer;
  bool* m_pOk;
};

}  // namespace

bool AccountTreeUserPrompt(TavTaskExecContext* pContext, const QzConnectInfo& conn, long,
                           const CStr& sQuestion, bool bSecret, CStr& sAnswer) {
  sAnswer.Empty();
  TAV_SOFTASSERT(pContext != nullptr);
  if (pContext == nullptr) return false;
  CStr sServer = QzGetServerOfUrl(conn.m_sUrlA);
  const int nSep = conn.m_sUrlA.Find("://");
  const CStr sPrefix = nSep >= 0 ? conn.m_sUrlA.Left(nSep + 3) : CStr();
  bool bOk = false;
  CStr sText;
  CRefCountingPtr<ITavTask> spTask = pContext->StartOnMain(
      new CUserPromptAction("Further authentication required for " + sPrefix + sServer, sQuestion,
                            bSecret, &sText, &bOk));
  spTask->Wait(0xFFFFFFFF);
  if (!bOk) return false;
  sAnswer = sText;
  return true;
}

template <class T>
bool CListServersAction<T>::Execute(const CRefCountingPtr<ITavActionCallback>&, TavTermErr& err,
                                    CStr& msg) {
  if (m_pDialog == nullptr) {
    err = TavTErr_Failure;
    msg = "null handler";
    return false;
  }
  std::unique_ptr<QzFileSys> pFs(FileSysLib::CreateByUrl(m_conn.m_sUrlA));
  if (!pFs) {
    err = TavTErr_Failure;
    msg = "no filesystem for '" + m_conn.m_sUrlA + "'";
    return false;
  }
  QzFolderCoords coords;
  coords.conn = m_conn;
  TAV::CTavList<QzConnectInfo> servers{10};
  if (!pFs->ListServers(coords, servers, nullptr, err, msg)) return false;
  m_pDialog->ListServersCB(servers, pFs->m_Coords.conn);
  return true;
}

template class CListServersAction<CEditAccountDialog>;

bool CRevokeCredentialsAction::Execute(const CRefCountingPtr<ITavActionCallback>&, TavTermErr& err,
                                       CStr& msg) {
  if (m_pFs == nullptr) {
    err = TavTErr_Failure;
    msg = "NULL FS";
    return false;
  }
  return m_pFs->RevokeCredentials(m_coords, nullptr, err, msg);
}

template <class A>
void CEditAccountDialog::StartAction(A* pAction,
                                     bool (CEditAccountDialog::*pfnError)(const TavTermErr&,
                                                                          const CStr&, int),
                                     bool (CEditAccountDialog::*pfnDone)(int)) {
  if (!m_pContext) m_pContext = std::make_unique<TavTaskExecContext>(1, 1);
  CRefCountingPtr<ITavTask> spTask = m_pContext->Start(pAction);
  spTask->OnErrorOnMain(new CErrorGUICallbackAction<CEditAccountDialog, int>(this, pfnError, 0));
  spTask->NextOnMain(new CGenericGUICallbackAction<CEditAccountDialog, int>(this, pfnDone, 0));
}

void CEditAccountDialog::ListServersCB(const TAV::CTavList<QzConnectInfo>& servers,
                                       const QzConnectInfo& conn) {
  m_serverResults.Copy(servers);
  m_conn = conn;
  if (Prop(m_pCurFs, 27) && QzIsUrlPrefixOnly(m_conn.m_sUrlA))
    m_conn.m_sUrlA = m_pCurFs->GetPrefix() + m_conn.m_sUserIdA + ".zemo";
}

void CEditAccountDialog::DirListCB(const TAV::CTavList<CFileInfo>& entries) {
  m_rootListing.Copy(entries);
}

void CEditAccountDialog::HomeFolderCB(const CStrW& sHome) { m_sHomeFolder = sHome; }

bool CEditAccountDialog::UserPrompt(void*, const QzConnectInfo& conn, const CStr& sQuestion,
                                    bool bFlag, CStr& sAnswer) {
  sAnswer.Empty();
  TAV_SOFTASSERT(m_pContext != nullptr);
  if (!m_pContext) return false;
  return AccountTreeUserPrompt(m_pContext.get(), conn, GetWnd(), sQuestion, bFlag, sAnswer);
}

bool CEditAccountDialog::GuiPrompt(void* pContext, QzConnectInfo& conn, TavTermErr& err,
                                   CStr& sErr) {
  auto* pDlg = static_cast<CEditAccountDialog*>(pContext);
  CStr sAnswer;
  if (pDlg == nullptr ||
      !pDlg->UserPrompt(pContext, conn, "Password of " + conn.m_sUserIdA, true, sAnswer)) {
    err = TavTErr_UserStop;
    sErr = "Canceled by User";
    return false;
  }
  conn.SetPwd(sAnswer);
  return true;
}

void CEditAccountDialog::FillServerList(const std::vector<CStr>& names) {
  std::set<CStr, CExplorerSortTraits> sorted(names.begin(), names.end());
  m_serverListNames.assign(sorted.begin(), sorted.end());
  m_pServerList->ClearAll();
  for (const CStr& s : m_serverListNames) {
    const CTavUITreeMVCIter it = m_pServerList->AddItem();
    m_pServerList->SetItemData(it, 1, 1, CTavUIVariant(GfUtf8ToUnicode(s)));
  }
  m_pServerList->GetElement()->SetVisible(true);
  AdjustWindowPos(0);
}

bool CEditAccountDialog::OnConnectionTest() {
  QzFileSys* pFs = m_pCurFs;
  TAV_SOFTASSERT(pFs != nullptr);
  if (pFs == nullptr) return true;
  if (Prop(pFs, 105) && !Prop(pFs, 133)) {
    TAV_SOFTASSERT(false);
    return true;
  }
  StopTasks();
  const CStr sOldServer = QzGetServerOfUrl(m_conn.m_sUrlA);
  const CStrW sOldHome = m_sHomeFolder;
  Commit();
  QzFolderCoords coords;
  coords.conn = m_conn;
  m_spTest->SetEnabled(false);
  m_spSave->SetEnabled(false);
  if (Prop(pFs, 100) && QzIsUrlForListServers(m_conn.m_sUrlA)) {
    StartAction(new CListServersAction<CEditAccountDialog>(m_conn, this),
                &CEditAccountDialog::OnServerListError, &CEditAccountDialog::OnServerListDone);
    return true;
  }
  if (FsCanHaveHomeFolder(pFs)) {
    if (QzGetServerOfUrl(m_conn.m_sUrlA).CompareNoCase(sOldServer.GetRawString()) != 0 &&
        m_sHomeFolder.CompareNoCase(sOldHome.GetRawString()) == 0) {
      m_spHomeFolder->SetText(u"");
      m_sHomeFolder.Empty();
    }
    if (!m_sHomeFolder.IsEmpty()) {
      CStr sHome = GfUnicodeToUtf8(m_sHomeFolder);
      if (sHome[0] == '/') sHome = sHome.Mid(1);
      QzAddTailSlash(coords.conn.m_sUrlA);
      coords.conn.m_sUrlA += sHome;
    }
  }
  coords.conn.m_nonper.m_pGuiPromptContext = this;
  coords.conn.m_nonper.m_pGuiPromptFunc = &CEditAccountDialog::GuiPrompt;
  StartAction(new CConnectionTestAction<CEditAccountDialog>(coords, this, m_pLog, m_pContext.get()),
              &CEditAccountDialog::OnConnectError, &CEditAccountDialog::OnConnectDone);
  return true;
}

bool CEditAccountDialog::OnServerListDone(int) {
  m_spTest->SetEnabled(true);
  m_spSave->SetEnabled(true);
  if (m_bSaveRequested) {
    EndDialog(1);
    return true;
  }
  std::vector<CStr> names;
  for (__POSITION* pos = m_serverResults.GetHeadPosition(); pos != nullptr;) {
    const QzConnectInfo& c = m_serverResults.GetNext(pos);
    names.push_back(c.m_sDisplayNameA.IsEmpty() ? c.m_sUrlA : c.m_sDisplayNameA);
  }
  FillServerList(names);
  return true;
}

bool CEditAccountDialog::GetCredentials(QzFileSys* pFs, TavTermErr& err, CStr& sErr) {
  if (!Prop(m_pCurFs, 105))
    return pFs->GetCredentialsFromUser(m_conn, GetWnd(), &m_credCallbacks, err, sErr);
  // The browser consent waits for the provider's redirect: it runs on a
  // thread of its own while this thread goes on handling the window's
  // events, so Stop, Cancel and the close button reach it through the
  // credential callbacks at once.
  QzConnectInfo conn = m_conn;
  std::atomic<bool> bDone{false};
  bool bOk = false;
  TavTermErr e = TavTErr_None;
  CStr s;
  QEventLoop loop;
  std::thread worker([&] {
    bOk = pFs->GetCredentialsFromUser(conn, GetWnd(), &m_credCallbacks, e, s);
    bDone = true;
    QMetaObject::invokeMethod(&loop, "quit", Qt::QueuedConnection);
  });
  while (!bDone) loop.exec();
  worker.join();
  err = e;
  sErr = s;
  if (bOk) m_conn = conn;
  return bOk;
}

bool CEditAccountDialog::OnServerListError(const TavTermErr& err, const CStr& sMsg, int) {
  QzFileSys* pFs = m_pCurFs;
  TAV_SOFTASSERT(pFs != nullptr);
  if (pFs == nullptr) return true;
  if (Prop(pFs, 105)) {
    TAV_SOFTASSERT(false);
    return true;
  }
  if (err != TavErrType(3)) {
    if (m_bSaveRequested) {
      if (ShowSaveConfirmDialog(sMsg) == 6) {
        EndDialog(1);
        return true;
      }
    } else {
      CAccountTreeUtils::ShowErrorMessage(GetWnd(), "Test error", sMsg);
    }
    m_bSaveRequested = false;
    m_spTest->SetEnabled(true);
    m_spSave->SetEnabled(true);
    return true;
  }
  std::unique_ptr<QzFileSys> pUrlFs(FileSysLib::CreateByUrl(m_conn.m_sUrlA));
  TAV_SOFTASSERT(pUrlFs != nullptr);
  if (!pUrlFs) return true;
  m_credCallbacks.cbResetStop("NeedCustomGUIauth");
  m_nPromptClose = m_nPromptEnd = 0;
  if (m_pPrivateBrowserCheck)
    m_conn.m_nonper.m_bUsePrivateBrowserMode = m_pPrivateBrowserCheck->GetCheck();
  TavTermErr e;
  CStr s;
  if (pUrlFs->GetCredentialsFromUser(m_conn, GetWnd(), &m_credCallbacks, e, s)) {
    m_nPromptClose = m_nPromptEnd = -1;
    StartAction(new CListServersAction<CEditAccountDialog>(m_conn, this),
                &CEditAccountDialog::OnServerListError, &CEditAccountDialog::OnServerListDone);
    return true;
  }
  CAccountTreeUtils::ShowMessage(GetWnd(), "Failed to obtain credentials (server list)", s);
  const int nEnd = m_nPromptEnd;
  m_nPromptClose = m_nPromptEnd = -1;
  if (nEnd > 0) EndDialog(nEnd);
  return true;
}

bool CEditAccountDialog::OnOAuthServerListDone(int) {
  if (m_serverResults.IsEmpty()) {
    TAV_SOFTASSERT(false);
    return true;
  }
  m_conn = m_serverResults.GetHead();
  Commit();
  OnConnectError(TavErrType(3), CStr(), 0);
  return true;
}

bool CEditAccountDialog::OnConnectDone(int) {
  const CStrW sEdit = m_spHomeFolder->GetText();
  if (!Prop(m_pCurFs, 130) || m_sHomeFolder.IsEmpty() || !sEdit.IsEmpty() || m_bHomeEdited) {
    CStrW sHome = sEdit;
    if (!sHome.IsEmpty() && sHome[0] != u'/') sHome = u"/" + sHome;
    m_sHomeFolder = sHome;
  } else {
    m_spHomeFolder->SetText(m_sHomeFolder);
  }
  if (m_bSaveRequested) {
    EndDialog(1);
    return true;
  }
  if (m_pCurFs == nullptr || !Prop(m_pCurFs, 133)) {
    TAV_SOFTASSERT(false);
    return true;
  }
  CAccountTreeUtils::ShowMessage(GetWnd(), "Success", "Connection test successful");
  std::vector<CStr> names;
  for (__POSITION* pos = m_rootListing.GetHeadPosition(); pos != nullptr;) {
    const CFileInfo& fi = m_rootListing.GetNext(pos);
    names.push_back(fi.sDisplayName.IsEmpty() ? fi.sNameA : fi.sDisplayName);
  }
  FillServerList(names);
  m_spTest->SetEnabled(true);
  m_spSave->SetEnabled(true);
  return true;
}

bool CEditAccountDialog::OnConnectError(const TavTermErr& err, const CStr& sMsg, int) {
  if (err == TavErrType(3)) {
    m_bSaveRequested = false;
    std::unique_ptr<QzFileSys> pUrlFs(FileSysLib::CreateByUrl(m_conn.m_sUrlA));
    TAV_SOFTASSERT(pUrlFs != nullptr);
    if (!pUrlFs) return true;
    CommitOptions();
    m_credCallbacks.cbResetStop("NeedCustomGUIauth");
    m_nPromptClose = m_nPromptEnd = 0;
    if (m_pPrivateBrowserCheck)
      m_conn.m_nonper.m_bUsePrivateBrowserMode = m_pPrivateBrowserCheck->GetCheck();
    TavTermErr e;
    CStr s;
    QPointer<QWidget> pWindow = GetWindow();
    const bool bOk = GetCredentials(pUrlFs.get(), e, s);
    if (bOk) {
      m_nPromptClose = m_nPromptEnd = -1;
      if (Prop(m_pCurFs, 105)) {
        m_sAcctName = GfUtf8ToUnicode(m_conn.m_sUserEmailA.IsEmpty() ? m_conn.m_sUserIdA
                                                                     : m_conn.m_sUserEmailA);
        if (m_sAcctKey.IsEmpty()) {
          EndDialog(1);
          return true;
        }
        CAccountTreeUtils::ShowMessage(GetWnd(), "Success", "Authorization successful");
        m_spSave->SetEnabled(true);
        UpdateOAuthGUIState(false);
      } else {
        OnConnectionTest();
      }
      return true;
    }
    const int nEnd = m_nPromptEnd, nClose = m_nPromptClose;
    m_nPromptClose = m_nPromptEnd = -1;
    // Closed by its button during the wait: nothing more to show.
    if (nClose == 8 || pWindow.isNull() || !pWindow->isVisible()) return true;
    CAccountTreeUtils::ShowMessage(GetWnd(), "Failed to obtain credentials (connecting)", s);
    if (nEnd > 0) {
      EndDialog(nEnd);
      return true;
    }
    UpdateOAuthGUIState(false);
    return true;
  }
  CStr sText = sMsg;
  const CStr& sUrl = m_conn.m_sUrlA;
  if (err == TavErrType(2)) {
    sText += "; please check your credentials.";
  } else if (err == TavErrType(5)) {
    if (CAccountTreeUtils::IsWebDAV(sUrl) && m_conn.m_bSSL && !m_conn.m_bIgnoreBadCerts &&
        sMsg.Find("does not verify") >= 0)
      sText +=
          "; If your server uses self-signed certificate, you may need to check [Do not check "
          "SSL server certificates] in Advanced Options";
  } else if (err == TavErrType(9) || err == TavErrType(17)) {
    if (CAccountTreeUtils::IsWebDAV(sUrl))
      sText += " ; maybe you need to specify correct path to WebDAV root folder?";
  }
  if (m_bSaveRequested) {
    if (ShowSaveConfirmDialog(sText) == 6) {
      EndDialog(1);
      return true;
    }
  } else {
    CAccountTreeUtils::ShowErrorMessage(GetWnd(), "Connection test error", sText);
  }
  m_bSaveRequested = false;
  m_spTest->SetEnabled(true);
  m_spSave->SetEnabled(true);
  return true;
}

int CEditAccountDialog::ShowSaveConfirmDialog(const CStr& sMessage) {
  const CStrW sFail =
      Fmt(W("Browse_Account_TestFail", "Connection test failed: %1"), GfUtf8ToUnicode(sMessage));
  const CStrW sAnyway = W("Browse_Account_SaveAnyway", "Do you want to save your changes anyway?");
  const CStr sExtra = "<p style=\"word-wrap: break-word\">" +
                      AccountUiEscape(GfUnicodeToUtf8(sFail)) + "</p><p>" +
                      AccountUiEscape(GfUnicodeToUtf8(sAnyway)) + "</p>";
  CConfirmDialog dlg("error", u"Connection test failed", u"", sExtra);
  return dlg.DoModal(GetWnd());
}

bool CEditAccountDialog::OnStartOAuth() {
  TAV_SOFTASSERT(Prop(m_pCurFs, 105));
  if (!Prop(m_pCurFs, 105)) return true;
  StopTasks();
  m_spSave->SetEnabled(false);
  UpdateOAuthGUIState(true);
  QzConnectInfo conn;
  conn.m_sUrlA = m_pCurFs->GetPrefix();
  StartAction(new CListServersAction<CEditAccountDialog>(conn, this),
              &CEditAccountDialog::OnServerListError, &CEditAccountDialog::OnOAuthServerListDone);
  return true;
}

bool CEditAccountDialog::OnStopOAuth() {
  StopTasks();
  m_credCallbacks.cbSetStop(true, "user stop");
  return true;
}

void CEditAccountDialog::UpdateOAuthGUIState(bool bInProgress) {
  if (!m_pOAuthBlock) return;
  m_pOAuthBlock->SetButtonVisible(COAuthButtonBlock::enConnect,
                                  !bInProgress && m_sAcctKey.IsEmpty());
  m_pOAuthBlock->SetButtonVisible(COAuthButtonBlock::enReauthorize,
                                  !bInProgress && !m_sAcctKey.IsEmpty());
  m_pOAuthBlock->SetButtonVisible(COAuthButtonBlock::enStop, bInProgress);
  if (m_pCurFs != nullptr) {
    const CStrW sName = GfUtf8ToUnicode(KindName(m_pCurFs));
    CStrW sText;
    if (bInProgress) {
      sText = Fmt(W("Browse_Account_OAuthInProgress",
                    "Interactive %1 browser authorization is in progress.\nClick stop to "
                    "terminate."),
                  sName);
    } else if (!m_conn.m_sRefreshTokenA.IsEmpty()) {
      sText = Fmt(W("Browse_Account_OAuthConnected", "Connected to %1 as %2."), sName,
                  GfUtf8ToUnicode(m_conn.m_sDisplayNameA));
      m_spDisplayName->SetText(GfUtf8ToUnicode(m_conn.m_sDisplayNameA));
      m_spEMail->SetText(GfUtf8ToUnicode(m_conn.m_sUserEmailA));
    } else {
      sText = Fmt(W("Browse_Account_OAuthNeeded2",
                    "%1 uses secure delegated access (OAuth2). \nYou will have to enter your "
                    "account credentials in your default web browser. \nClick Connect button "
                    "below to proceed."),
                  sName);
    }
    m_spOAuthMessage->SetText(sText.GetRawString());
  }
  AdjustWindowPos(0);
}

bool CEditAccountDialog::OnRevokeAccess() {
  TAV_SOFTASSERT(Prop(m_pCurFs, 146));
  if (!Prop(m_pCurFs, 146)) return true;
  CConfirmDialog dlg("error", u"",
                     Fmt(W("Browse_Account_RevokeConfirm", "Revoke %1 access to this %2 account?"),
                         u"Zemo", GfUtf8ToUnicode(KindName(m_pCurFs))),
                     CStr());
  if (dlg.DoModal(0) != 6) return true;
  m_bCredentialsRevoked = true;
  StopTasks();
  m_spSave->SetEnabled(false);
  if (m_pOAuthBlock) m_pOAuthBlock->SetButtonEnabled(COAuthButtonBlock::enDisconnect, false);
  QzFolderCoords coords;
  coords.sAcctKeyA = m_sAcctKey;
  coords.conn = m_conn;
  StartAction(new CRevokeCredentialsAction(m_pCurFs, coords),
              &CEditAccountDialog::OnRevokeAccessError, &CEditAccountDialog::OnRevokeAccessDone);
  return true;
}

bool CEditAccountDialog::OnRevokeAccessDone(int) {
  m_spSave->SetEnabled(true);
  if (m_pOAuthBlock) m_pOAuthBlock->SetButtonEnabled(COAuthButtonBlock::enDisconnect, true);
  TAV_SOFTASSERT(m_pCurFs != nullptr);
  CAccountTreeUtils::ShowMessage(
      GetWnd(), CStr(),
      GfUnicodeToUtf8(
          Fmt(W("Browse_Account_RevokeDone", "%1 access to this %2 account has been revoked."),
              u"Zemo", GfUtf8ToUnicode(KindName(m_pCurFs)))));
  return true;
}

bool CEditAccountDialog::OnRevokeAccessError(const TavTermErr&, const CStr& sMsg, int) {
  m_spSave->SetEnabled(true);
  if (m_pOAuthBlock) m_pOAuthBlock->SetButtonEnabled(COAuthButtonBlock::enDisconnect, true);
  CAccountTreeUtils::ShowErrorMessage(GetWnd(), "Failed to revoke access", sMsg);
  return true;
}
