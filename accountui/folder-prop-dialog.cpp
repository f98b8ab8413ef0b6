// folder-prop-dialog.cpp: the new folder's name and storage.
#include "accountui/folder-prop-dialog.h"

#include "accountui/account-tree-utils.h"
#include "filesys/qz-fs-url.h"
#include "filesys/qz-fs-utils.h"
#include "portable/core/tav-string-util.h"

using CStr = TAV::CStringT<char>;
using CStrW = TAV::CStringT<char16_t>;

namespace {

CStr T(const char* pszId, const char* pszEnglish) {
  return AccountUiEscape(AccountUiText(pszId, pszEnglish));
}

}  // namespace

CFolderPropDialog::CFolderPropDialog() { NoStandardButtons(); }

CFolderPropDialog::~CFolderPropDialog() = default;

bool CFolderPropDialog::Load(TavTermErr& err, CStr& sErr) {
  if (m_bLoaded) return true;
  const CStr sPwd = T("QzConnSetup_EncPassword", "Encryption Password");
  const CStr sPwd2 = T("QzConnSetup_EncPassword2", "Encryption Password (repeat)");
  const CStr s =
      CStr("<html><head><title>") + AccountUiEscape(m_sTitle) +
      "</title><style>"
      "button { min-width: 80px; min-height: 24px; }"
      "input { min-width: 220px; }"
      ".label { padding-right: 9px; }"
      "</style></head><body cellpadding='18px' rowgap='9'>"
      "<table id='pFolderNameGroup'><tr><td id='pFolderLabel' class='label'>*</td></tr>"
      "<tr><td><input id='pFolderName' type='text'></td></tr></table>"
      "<table id='pFolderTypeGroup'><tr><td class='label'>" +
      T("Explorer_CompressionAndEncryption", "Compression and Encryption") +
      "</td><td><select id='pFolderType' onchange='OnFolderTypeChanged'><option>" +
      T("Explorer_FolderType_None", "Do not use") + "</option><option>" +
      T("Explorer_FolderType_Encrypt", "Encrypt File Bodies and Names") + "</option><option>" +
      T("Explorer_FolderType_Zip", "Compress and Encrypt files") +
      "</option></select></td></tr></table>"
      "<table id='pEncFSGroup' tooltiptext='Encryption password -- key to encrypted file names and "
      "bodies'><tr><td class='label'>" +
      sPwd +
      "</td><td><input id='pEncPassword' type='password'></td></tr>"
      "<tr id='pEncFSPwd2GroupRow'><td id='pEncFSPwd2Group' class='label'>" +
      sPwd2 +
      "</td><td><input id='pEncPassword2' type='password'></td></tr></table>"
      "<table id='pZipFSGroup'><tr><td class='label'>" +
      T("Explorer_EncryptionMethod", "Encryption method") +
      "</td><td><select id='pZipFSEncryptionType' onchange='OnEncryptCipherChanged'><option>" +
      T("Explorer_Cipher_None", "No encryption") + "</option><option>ZipCrypto</option><option>" +
      "AES-256</option></select></td></tr>"
      "<tr><td id='pZipFSPasswdGroup' class='label'>" +
      sPwd +
      "</td><td><input id='pZipFSPassword' type='password'></td></tr>"
      "<tr><td id='pZipFSPwd2Group' class='label'>" +
      sPwd2 +
      "</td><td><input id='pZipFSPassword2' type='password'></td></tr>"
      "<tr><td id='pZipFSPathGroup' colspan='2'><input id='pZipFSEncryptPath' type='checkbox' "
      "tooltiptext='If checked then Encrypt file/folder names inside sync folder, using AES with "
      "256-bit key'><label for='pZipFSEncryptPath'>" +
      T("Explorer_EncryptFileNames", "Encrypt File Names") +
      "</label> <button id='pZipFSTestBtn' onclick='OnZipFSTest'>" +
      T("Explorer_TestEncryption", "Test Encryption") +
      "</button></td></tr></table>"
      "<div align='right' cellwidth='flexy'><button id='pOK' default onclick='OnOK'>" +
      T("Btn_Ok", "OK") + "</button> <button id='pCancel' onclick='OnCancel'>" +
      T("Btn_Cancel", "Cancel") + "</button></div></body></html>";
  m_bLoaded = LoadFromHtml(s, err, sErr);
  if (!m_bLoaded) return false;
  SetInitialSizeMin(420, -1);
  if (m_bShowName) {
    SetText("pFolderLabel", m_sFolderLabel);
    SetText("pFolderName", m_sFolderName);
  }
  if (m_bShowType) SetSelectedItem("pFolderType", AdapterKind());
  SetVisible("pFolderNameGroup", m_bShowName);
  SetVisible("pFolderTypeGroup", m_bShowType);
  UpdateFolderProps();
  return true;
}

int CFolderPropDialog::DoModal(long nParent) {
  TavTermErr err;
  CStr sErr;
  if (!Load(err, sErr)) {
    TAV_SOFTASSERT(false);
    CAccountTreeUtils::ShowErrorMessage(nParent, "Error", sErr);
    return 2;
  }
  return CTavUIDialog::DoModal(nParent);
}

int CFolderPropDialog::AdapterKind() const { return QzGetAdapterFSType(m_options); }

void CFolderPropDialog::HandleHtmlEvent(const CStr& sId, CTavUIEvent* pEvent, bool& bPassOn) {
  if (sId == CStr("OnFolderTypeChanged")) {
    const int n = GetIndexOfSelectedItem("pFolderType");
    m_options.nCompressType = n == 2 ? 1 : 0;
    m_options.bEncryptBodies = n == 1;
    m_options.bEncryptPaths = n == 1;
    m_options.SetPwd(CStr());
    UpdateFolderProps();
    AdjustWindowPos(42);
  } else if (sId == CStr("OnEncryptCipherChanged")) {
    m_options.nCipherType = GetIndexOfSelectedItem("pZipFSEncryptionType");
    UpdateZipFSProps();
    AdjustWindowPos(42);
  } else if (sId == CStr("OnOK") ||
             (sId == CStr("OnCmd") && pEvent != nullptr && pEvent->m_nCommandId == 1)) {
    bPassOn = false;
    if (VerifyInput()) EndDialog(1);
  } else if (sId == CStr("OnCancel")) {
    bPassOn = false;
    EndDialog(2);
  } else if (sId == CStr("OnZipFSTest")) {
    if (VerifyInput()) {
      SetEnabled("pZipFSTestBtn", false);
      OnTest();
      SetEnabled("pZipFSTestBtn", true);
    }
  }
}

void CFolderPropDialog::UpdateFolderProps() {
  switch (AdapterKind()) {
    case 2:
      SetVisible("pEncFSGroup", false);
      SetVisible("pZipFSGroup", true);
      UpdateZipFSProps();
      break;
    case 1: {
      SetVisible("pEncFSGroup", true);
      SetVisible("pZipFSGroup", false);
      const CStr sPwd = m_options.GetPwd();
      SetText("pEncPassword", sPwd);
      SetText("pEncPassword2", sPwd);
      SetVisible("pEncFSPwd2Group", m_bRepeatPassword);
      SetVisible("pEncPassword2", m_bRepeatPassword);
      break;
    }
    default:
      SetVisible("pEncFSGroup", false);
      SetVisible("pZipFSGroup", false);
  }
}

void CFolderPropDialog::UpdateZipFSProps() {
  SetSelectedItem("pZipFSEncryptionType", m_options.nCipherType);
  const bool bCipher = m_options.nCipherType != 0;
  for (const char* pszId : {"pZipFSPasswdGroup", "pZipFSPassword", "pZipFSPathGroup"})
    SetVisible(pszId, bCipher);
  if (!bCipher) {
    SetVisible("pZipFSPwd2Group", false);
    SetVisible("pZipFSPassword2", false);
    return;
  }
  const CStr sPwd = m_options.GetPwd();
  SetText("pZipFSPassword", sPwd);
  SetText("pZipFSPassword2", sPwd);
  SetCheckBoxCheck("pZipFSEncryptPath", m_options.bEncryptPaths);
  SetEnabled("pZipFSEncryptionType", m_bCipherEditable);
  SetEnabled("pZipFSEncryptPath", m_bEncryptNamesEditable);
  SetVisible("pZipFSPwd2Group", m_bRepeatPassword);
  SetVisible("pZipFSPassword2", m_bRepeatPassword);
  SetVisible("pZipFSTestBtn", m_bShowTest);
}

void CFolderPropDialog::Refuse(const char* pszId, const CStr& sCaption, const CStr& sText) {
  CAccountTreeUtils::ShowErrorMessage(GetHandle(), sCaption, sText);
  SetFocusById(pszId);
}

bool CFolderPropDialog::VerifyInput() {
  if (m_bShowName) {
    CStr sName = GetText("pFolderName");
    sName.Trim();
    m_sFolderName = sName;
    CStr sLower = sName;
    sLower.MakeLower();
    if (sName.IsEmpty()) {
      Refuse("pFolderName", "Error",
             AccountUiText("ExplorerDlg_NewFolderName_Tip", "Enter a name for new folder"));
      return false;
    }
    if (m_taken.Find(sLower)) {
      Refuse(
          "pFolderName", "Error",
          AccountUiText("ExplorerDlg_NewFolderNameExists", "Folder with such name already exists"));
      return false;
    }
    if (m_pFs != nullptr && m_pFs->GetBool(QzFileSys::eFsProps(129))) {
      CStr sCandidate = m_sParentUrl;
      if (sCandidate.IsEmpty() || sCandidate[sCandidate.GetLength() - 1] != '/') sCandidate += "/";
      sCandidate += sName;
      CStr sRoot = m_pFs->GetUrl(CStr());
      if (sRoot.IsEmpty() || sRoot[sRoot.GetLength() - 1] != '/') sRoot += "/";
      if (StrLeftEqNoCase(sCandidate, sRoot)) {
        const CStr sPath = sCandidate.Mid(sRoot.GetLength() - 1);
        TavTermErr err;
        CStr sErr;
        if (!m_pFs->CheckNewPath(sPath, true, err, sErr)) {
          Refuse("pFolderName", AccountUiText("ExplorerDlg_NewFolderBadName", "Invalid name"),
                 sErr);
          return false;
        }
      } else {
        TAV_SOFTASSERT(false);
      }
    }
  }
  switch (AdapterKind()) {
    case 1:
      return CheckPasswd("pEncPassword", "pEncPassword2");
    case 2: {
      bool bOk = true;
      if (m_options.nCipherType != 0) bOk = CheckPasswd("pZipFSPassword", "pZipFSPassword2");
      if (m_bEncryptNamesEditable) m_options.bEncryptPaths = GetCheckBoxCheck("pZipFSEncryptPath");
      return bOk;
    }
    default:
      return true;
  }
}

bool CFolderPropDialog::CheckPasswd(const char* pszPwdId, const char* pszRepeatId) {
  const CStr sPwd = GetText(pszPwdId);
  if (sPwd.IsEmpty()) {
    Refuse(pszPwdId, "Error", AccountUiText("QzConnSetup_Password_Tip", "Enter password"));
    return false;
  }
  if (m_bRepeatPassword && GetText(pszRepeatId) != sPwd) {
    Refuse(pszRepeatId, "Error",
           AccountUiText("QzConnSetup_ErrPasswordMatch", "The passwords do not match"));
    return false;
  }
  m_options.SetPwd(sPwd);
  return true;
}

void CFolderPropDialog::OnTest() {
  QzFolderCoords coords = m_coords;
  coords.opts = m_options;
  TAV::CTavAutoPtr<QzFileSys> pFs;
  TavTermErr err;
  CStr sErr;
  if (!QzExpandConnectFS(pFs, coords, nullptr, err, sErr)) {
    CAccountTreeUtils::ShowErrorMessage(GetHandle(), "Cannot connect", sErr);
    return;
  }
  TAV::CTavList<CFileInfo> entries{10};
  if (!pFs->ListDir(CStr(), false, entries, err, sErr)) {
    CAccountTreeUtils::ShowErrorMessage(GetHandle(), "Cannot list", sErr);
    return;
  }
  CStr sText;
  if (entries.GetCount() == 0) {
    sText = AccountUiText("Msg_Encr_Test_Empty", "The folder is empty.");
  } else {
    sText = AccountUiText("Msg_Encr_Test_List_Encrypted", "The folder holds:");
    int n = 0;
    for (__POSITION* pos = entries.GetHeadPosition(); pos != nullptr;) {
      const CFileInfo& e = entries.GetNext(pos);
      if (n == 5) {
        sText += "\n...";
        break;
      }
      sText += "\n" + e.sNameA;
      ++n;
    }
    // Exactly five names still end with "\n...".
    if (n == 5 && !StrRightEq(sText, CStr("\n..."))) sText += "\n...";
  }
  CAccountTreeUtils::ShowMessage(GetHandle(), QzConvertOfficalUrlToDisplayA(coords.conn.m_sUrlA),
                                 sText);
}
