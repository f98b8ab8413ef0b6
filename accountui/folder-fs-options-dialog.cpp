// folder-fs-options-dialog.cpp: the folder's file-system options, their
// encryption test, emptying the folder, and the hidden data clean-up.
#include "accountui/folder-fs-options-dialog.h"

#include <unistd.h>

#include <cstdio>

#include "accountui/account-tree-dialogs.h"
#include "accountui/account-tree-utils.h"
#include "filesys/qz-file-sys-lib.h"
#include "filesys/qz-fs-file-op.h"
#include "filesys/qz-fs-url.h"
#include "filesys/qz-fs-utils.h"
#include "portable/core/tav-string-util.h"
#include "portable/files/tav-file-ops.h"
#include "portable/sys/tav-log.h"

using CStr = TAV::CStringT<char>;
using CStrW = TAV::CStringT<char16_t>;

namespace {

CStr T(const char* pszId, const char* pszEnglish) {
  return AccountUiEscape(AccountUiText(pszId, pszEnglish));
}

CStr Text(const char* pszId, const char* pszEnglish) { return AccountUiText(pszId, pszEnglish); }

constexpr const char kStateFile[] = "/_qzdata_/_file_state_v4._qz";
constexpr const char kRecycleDb[] = "/_qzdata_/_recycled_db._qz";
constexpr int64_t kMaxCandidateSize = 4194303;

const char* const kModeHelp[] = {"Files are used without any transformations",
                                 "Encrypt File Bodies and Names using AES with 256-bit key and "
                                 "random salt, file size will increase by 32 bytes",
                                 "Compress (with optional encryption) to reduce file size and take "
                                 "up less storage space"};

CStr Join(const CStr& sFolder, const CStr& sName) {
  if (sFolder.IsEmpty() || sFolder == CStr("/")) return "/" + sName;
  return sFolder + "/" + sName;
}

time_t Now() { return time(nullptr); }

}  // namespace

// --- QzDataCleanupProgress

QzDataCleanupProgress::QzDataCleanupProgress(ITavUIHtmlContainer* pContainer)
    : m_pContainer(pContainer), m_tStamp(time(nullptr)) {}

void QzDataCleanupProgress::StartScan(const CStr& sPath) {
  CFileOpProgress::StartScan(sPath);
  if (m_pContainer != nullptr)
    m_pContainer->SetText("qzdata_cleanup_message", Text("Browse_Status_Listing", "Listing..."));
}

void QzDataCleanupProgress::StartItem(enQzFileOp op, const CStr& sPath, const CFileInfo& info) {
  CFileOpProgress::StartItem(op, sPath, info);
  const time_t tNow = m_pfnNow != nullptr ? m_pfnNow() : Now();
  if (tNow <= m_tStamp) return;
  m_tStamp = tNow + 1;
  const int64_t nDone = m_folders_done + m_files_done;
  const int nPercent = nDone > 0 && m_items_total > 0 ? int(nDone * 100 / m_items_total) : 0;
  if (m_pContainer == nullptr) return;
  m_pContainer->SetText("qzdata_cleanup_message", Text("Str_Deleting", "Deleting") + " " + sPath);
  m_pContainer->SetProgressValue("qzdata_cleanup_progress", nPercent);
}

int QzDataCleanupProgress::foItemAskContinue(const CStr&, const CStr&) { return 5; }

bool QzDataCleanupProgress::foShouldStop(TavTermErr& err, CStr& sErr) {
  return CFileOpProgress::foShouldStop(err, sErr);
}

// --- CFolderFSOptionsDialog

CFolderFSOptionsDialog::CFolderFSOptionsDialog(IAccountManager& accountManager)
    : m_accountManager(accountManager) {
  NoStandardButtons();
}

CFolderFSOptionsDialog::~CFolderFSOptionsDialog() = default;

bool CFolderFSOptionsDialog::Load(TavTermErr& err, CStr& sErr) {
  if (m_bLoaded) return true;
  CStr s =
      "<html><head><title>*</title><style>"
      "<!-- CSS -->"
      "button { min-width: 80px; min-height: 24px; }"
      ".help { font-size: 11px; }"
      "</style></head><body cellpadding='18px' rowgap='9'>"
      "<fieldset id='fs-specific-opts'><legend>" +
      T("Str_FileSystem", "File System") +
      "</legend>"
      "<input id='fatlike' type='checkbox' tooltiptext='" +
      T("Browse_Tip_FatLike",
        "Use FAT file system rules, even though file system says that it is not FAT. Some NAS "
        "devices mis-report their file system.") +
      "'><label for='fatlike'>" +
      T("Browse_Str_FatLike", "FAT file system that does not reveal itself") +
      "</label></fieldset>"
      "<fieldset><legend>" +
      T("Str_Side_Encryption", "Client Side Encryption") +
      "</legend><table cellwidth='flexy'><tr><td>" +
      T("Str_Side_Settings_Title", "Compression and Encryption") +
      "</td><td><select id='encr-opt-mode' onchange='OnProcessEncryptDependencies'><option>" +
      T("Str_Side_Settings_Mode_NotUse", "Do not use") + "</option><option>" +
      T("Str_Encrypt_FileAll", "Encrypt File Bodies and Names") + "</option><option>" +
      T("Str_Side_Settings_Mode_CompEncr", "Compress and Encrypt files") +
      "</option></select></td></tr>"
      "<tr><td colspan='2' id='encr-mode-help' class='help'>-</td></tr></table>"
      "<table id='encr-opt-details' cellwidth='flexy'>"
      "<tr><td colspan='2'><table id='encr-opt-cipher-group'><tr><td>" +
      T("Str_Side_Cipher_Title", "Encryption method") +
      "</td><td><select id='encr-opt-cipher' onchange='OnEncryptCipherChanged'><option>" +
      T("Str_Side_Cipher_NotUse", "No encryption") + "</option><option>" +
      T("Str_Side_Cipher_ZipCrypto", "ZipCrypto") + "</option><option>" +
      T("Str_Side_Cipher_AES256", "AES-256") +
      "</option></select> <span id='cipher-help' class='help'>-</span></td></tr></table>"
      "</td></tr>"
      "<tr><td colspan='2'><table id='encr-opt-password-group' tooltiptext='" +
      T("Tip_Encrypt_Password", "Encryption password -- key to encrypted file names and bodies") +
      "'><tr><td>" + T("Chk_Encrypt_Password", "Encryption Password") +
      "</td><td><input id='encr-opt-password' type='password'></td></tr><tr><td>" +
      T("Chk_Encrypt_Password2", "Encryption Password (repeat)") +
      "</td><td><input id='encr-opt-password2' type='password'></td></tr></table></td></tr>"
      "<tr><td colspan='2'><input id='encr-opt-encrypt-names' type='checkbox' tooltiptext='" +
      T("Tip_Encrypt_FilePaths", "Encrypt file and folder names inside the folder") +
      "'><label for='encr-opt-encrypt-names'>" + T("Chk_Encrypt_FilePaths", "Encrypt File Names") +
      "</label></td></tr>"
      "<tr><td colspan='2'><button id='btn-test-encryption' onclick='OnTestEncryption'>" +
      T("Btn_Encrypt_Test", "Test Encryption") +
      "</button> <button id='btn-empty-folder' onclick='OnEmptyFolder'>" +
      T("Btn_Encrypt_EmptyFolder", "Empty Folder") +
      "</button></td></tr></table></fieldset>"
      "<div><input id='noqzdata' type='checkbox' tooltiptext='" +
      T("Help_NoQzData_Side",
        "Keep the folder free of the hidden data folder _qzdata_, where the state of "
        "synchronisation and deleted files are kept otherwise.") +
      "'><label for='noqzdata'>" +
      T("Chk_NoQzData_Side", "Do not keep hidden data (_qzdata_) in this folder") +
      "</label></div>"
      "<table id='qzdata_cleanup' cellwidth='flexy'><tr><td>" +
      T("Browse_Hint_Wait", "Please wait...") +
      "</td></tr><tr><td id='qzdata_cleanup_message' cellwidth='flexy'>-</td></tr>"
      "<tr><td cellwidth='flexy'><progress id='qzdata_cleanup_progress' max='100'></progress>"
      "</td></tr></table>"
      "<div align='right' cellwidth='flexy'><button id='dialog_btn_save' default "
      "onclick='OnSave'>" +
      T("Btn_Save", "Save") + "</button> <button id='dialog_btn_cancel' onclick='OnCancel'>" +
      T("Btn_Cancel", "Cancel") + "</button></div></body></html>";
  s.Replace("<!-- CSS -->", m_sStyle.GetRawString());
  m_bLoaded = LoadFromHtml(s, err, sErr);
  if (!m_bLoaded) return false;
  SetInitialSizeMin(640, 460);
  SetWindowTitle(m_sTitle.GetRawString());
  // What "OnLoad" does once the markup is there.
  m_coordsAtOpening = m_coords;
  const QzFolderOptionsFS& o = m_coords.opts;
  SetSelectedItem("encr-opt-mode", QzGetAdapterFSType(o));
  SetCheckBoxCheck("encr-opt-encrypt-names", o.bEncryptPaths);
  SetSelectedItem("encr-opt-cipher", o.nCipherType);
  const CStr sPwd = o.GetPwd();
  SetText("encr-opt-password", sPwd);
  SetText("encr-opt-password2", sPwd);
  ProcessEncryptionDependencies();
  SetCheckBoxCheck("noqzdata", o.bNoQzData);
  SetCheckBoxCheck("fatlike", o.bFatLike);
  const CStr& sUrl = m_coords.conn.m_sUrlA;
  SetVisible("fs-specific-opts", StrLeftEqNoCase(sUrl, CStr("file://")) ||
                                     StrLeftEqNoCase(sUrl, CStr("smb://")) ||
                                     StrLeftEqNoCase(sUrl, CStr("qztp")));
  SetEnabled("encr-opt-mode", !m_coords.sServerDirA.IsEmpty());
  SetVisible("qzdata_cleanup", false);
  AdjustWindowPos(40);
  return true;
}

int CFolderFSOptionsDialog::DoModal(long nParent) {
  TavTermErr err;
  CStr sErr;
  if (!Load(err, sErr)) {
    TAV_SOFTASSERT(false);
    CAccountTreeUtils::ShowErrorMessage(nParent, "Error", sErr);
    return 2;
  }
  return CTavUIDialog::DoModal(nParent);
}

int CFolderFSOptionsDialog::Mode() { return GetIndexOfSelectedItem("encr-opt-mode"); }
int CFolderFSOptionsDialog::Cipher() { return GetIndexOfSelectedItem("encr-opt-cipher"); }

void CFolderFSOptionsDialog::ComputeEncryptionParams(bool& bNamesAllowed, bool& bCipherShown,
                                                     bool& bPasswordNeeded, CStr& sHelp) {
  bNamesAllowed = bCipherShown = bPasswordNeeded = false;
  sHelp.Empty();
  switch (Mode()) {
    case 1:
      bPasswordNeeded = true;
      sHelp = Text("Tip_Encrypt_FileAll", kModeHelp[1]);
      break;
    case 2:
      bCipherShown = true;
      if (Cipher() != 0) bNamesAllowed = bPasswordNeeded = true;
      sHelp = Text("Tip_Side_Settings_Mode_CompEncr", kModeHelp[2]);
      break;
    default:
      sHelp = Text("Tip_Side_Settings_Mode_NotUse", kModeHelp[0]);
      break;
  }
}

void CFolderFSOptionsDialog::ProcessEncryptionDependencies() {
  bool bNames = false, bCipher = false, bPassword = false;
  CStr sHelp;
  ComputeEncryptionParams(bNames, bCipher, bPassword, sHelp);
  SetText("encr-mode-help", sHelp);
  bool bDetails = bNames || bCipher || bPassword;
  if (bCipher && !bNames) {
    SetCheckBoxCheck("encr-opt-encrypt-names", false);
    bDetails = true;
  }
  SetVisible("encr-opt-details", bDetails);
  if (bDetails) {
    SetVisible("encr-opt-encrypt-names", bNames);
    SetVisible("encr-opt-cipher-group", bCipher);
    if (bCipher) {
      const int n = Cipher();
      SetText("cipher-help",
              n == 1   ? Text("Tip_Side_Cipher_ZipCrypto",
                              "ZipCrypto is weak but has fewer compatibility issues (it is "
                                "supported natively on Windows)")
              : n == 2 ? Text("Tip_Side_Cipher_AES256",
                              "AES-256 is much stronger but only works with newer systems or "
                              "with third-party software that have installed in the system")
                       : Text("Tip_Side_Cipher_NotUse", "No encryption"));
    }
    SetVisible("encr-opt-password-group", bPassword);
    SetEnabled("btn-test-encryption", bPassword);
  }
  AdjustWindowPos(40);
}

bool CFolderFSOptionsDialog::VerifyInput(CStr& sMsg) {
  bool bNames = false, bCipher = false, bPassword = false;
  CStr sHelp;
  ComputeEncryptionParams(bNames, bCipher, bPassword, sHelp);
  if (!bPassword) return true;
  const CStr sPwd = GetText("encr-opt-password");
  if (sPwd != GetText("encr-opt-password2")) {
    sMsg = Text("QzConnSetup_ErrPasswordMatch", "The passwords do not match");
    return false;
  }
  if (sPwd.GetLength() < 8) {
    sMsg = Text("QzConnSetup_PasswordMinLen", "8 or more characters");
    return false;
  }
  return true;
}

void CFolderFSOptionsDialog::CommitEncryptionOptions(QzFolderOptionsFS& o) {
  switch (Mode()) {
    case 1:
      o.bEncryptBodies = o.bEncryptPaths = true;
      o.nCompressType = o.nCipherType = 0;
      o.SetPwd(GetText("encr-opt-password"));
      break;
    case 2:
      o.nCompressType = 2;
      o.bEncryptBodies = false;
      o.bEncryptPaths = GetCheckBoxCheck("encr-opt-encrypt-names");
      o.nCipherType = Cipher();
      if (o.nCipherType != 0) o.SetPwd(GetText("encr-opt-password"));
      break;
    default:
      o.nCompressType = o.nCipherType = 0;
      o.bEncryptBodies = o.bEncryptPaths = false;
      break;
  }
}

void CFolderFSOptionsDialog::CommitOptions() {
  CommitEncryptionOptions(m_coords.opts);
  m_coords.opts.bNoQzData = GetCheckBoxCheck("noqzdata");
  m_coords.opts.bFatLike = GetCheckBoxCheck("fatlike");
}

void CFolderFSOptionsDialog::EnableButtons(bool bOn) {
  for (const char* pszId :
       {"dialog_btn_save", "dialog_btn_cancel", "btn-test-encryption", "btn-empty-folder"})
    SetEnabled(pszId, bOn);
}

bool CFolderFSOptionsDialog::TestFileBodyEncryption(QzFileSys* pFs,
                                                    const TAV::CTavList<CFileInfo>& root,
                                                    TavTermErr& err, CStr& sMsg) {
  if (pFs == nullptr) {
    err = TavTErr_Failure;
    sMsg = "NULL FS";
    return false;
  }
  std::vector<std::pair<CStr, bool>> candidates;  // path, gzip-checked
  for (const char* pszPath : {kStateFile, kRecycleDb}) {
    CFileInfo info;
    TavTermErr e;
    CStr s;
    if (pFs->GetInfo(pszPath, info, e, s) && info.IsFileNotLink())
      candidates.emplace_back(CStr(pszPath), true);
  }
  auto isHidden = [](const CStr& sPath) {
    return sPath == CStr(kStateFile) || sPath == CStr(kRecycleDb);
  };
  auto consider = [&](const CStr& sFolder, const TAV::CTavList<CFileInfo>& list,
                      std::vector<CStr>* pQueue) {
    for (__POSITION* pos = list.GetHeadPosition(); pos != nullptr && candidates.size() <= 2;) {
      const CFileInfo& fi = list.GetNext(pos);
      if (StrLeftEq(fi.sNameA, CStr("#cannot-decrypt-name#"))) continue;
      const CStr sPath = Join(sFolder, fi.sNameA);
      if (pQueue != nullptr && fi.IsFolderNotLink()) pQueue->push_back(sPath);
      if (fi.IsFileNotLink() && fi.size <= kMaxCandidateSize && !isHidden(sPath))
        candidates.emplace_back(sPath, false);
    }
  };
  std::vector<CStr> queue;
  consider(CStr(), root, &queue);
  for (size_t i = 0; i < queue.size() && candidates.size() <= 2; ++i) {
    TAV::CTavList<CFileInfo> list{10};
    if (!pFs->ListDir(queue[i], false, list, err, sMsg)) {
      sMsg = "Failed to list " + queue[i] + ": " + sMsg;
      return false;
    }
    consider(queue[i], list, nullptr);
  }
  CStr sLines;
  for (const auto& [sPath, bGzip] : candidates) {
    char szTemp[4096];
    snprintf(szTemp, sizeof(szTemp), "%s/qz-encr-test-XXXXXX",
             g_QzFs_sProfileFolder.IsEmpty() ? "/tmp" : g_QzFs_sProfileFolder.GetRawString());
    const int fd = mkstemp(szTemp);
    if (fd >= 0) close(fd);
    const CStr sLocal(szTemp);
    CFileInfo info;
    TavTermErr e;
    CStr s;
    if (!QzDownloadFileToFile(pFs, sPath, sLocal, info, e, s)) {
      sLines += sPath + ": " + s + "\n";
    } else if (bGzip) {
      FILE* f = fopen(sLocal.GetRawString(), "rb");
      if (f == nullptr) {
        sLines += sPath + ": cannot open " + sLocal + "\n";
        sLines += sPath + ": checking gzip header (corrupted file?): cannot read\n";
      } else {
        unsigned char head[3] = {};
        const size_t n = fread(head, 1, 3, f);
        fclose(f);
        const unsigned char want[3] = {0x1F, 0x8B, 0x08};
        if (n < 3) {
          sLines += sPath + ": checking gzip header (corrupted file?): short file\n";
        } else if (head[0] != want[0] || head[1] != want[1] || head[2] != want[2]) {
          sLines += sPath + ": bad gzip header (bad password?)\n";
        }
      }
    }
    unlink(sLocal.GetRawString());
  }
  if (sLines.IsEmpty()) return true;
  err = TavTErr_Failure;
  sMsg = sLines;
  return false;
}

void CFolderFSOptionsDialog::OnTestEncryption() {
  CStr sMsg;
  if (!VerifyInput(sMsg)) {
    CAccountTreeUtils::ShowErrorMessage(GetHandle(), "Bad encryption options", sMsg);
    return;
  }
  CommitOptions();
  EnableButtons(false);
  QzFolderCoords coords = m_coords;
  const CStr sCaption = QzConvertOfficalUrlToDisplayA(coords.conn.m_sUrlA);
  TAV::CTavAutoPtr<QzFileSys> pFs;
  TavTermErr err;
  CStr sErr;
  TAV::CTavList<CFileInfo> root{10};
  if (!QzExpandConnectFS(pFs, coords, nullptr, err, sErr)) {
    CAccountTreeUtils::ShowErrorMessage(GetHandle(), "Cannot connect", sErr);
  } else if (!pFs->ListDir(CStr(), false, root, err, sErr)) {
    CAccountTreeUtils::ShowErrorMessage(GetHandle(), "Cannot list", sErr);
  } else if (root.IsEmpty()) {
    CAccountTreeUtils::ShowMessage(
        GetHandle(), sCaption,
        Text("Msg_Encr_Test_Empty",
             "Encrypted Folder is now empty and it is ready to be filled with Encrypted files, "
             "when you Sync it from Un-Encrypted folder."));
  } else {
    const QzFolderOptionsFS& o = m_coords.opts;
    bool bOk = true;
    if (o.bEncryptBodies || o.nCipherType != 0) {
      CStr sReasons;
      if (!TestFileBodyEncryption(pFs, root, err, sReasons)) {
        bOk = false;
        CAccountTreeUtils::ShowErrorMessage(
            GetHandle(), Text("Msg_Encr_Test_BodyFail", "Failed to decrypt file bodies"), sReasons);
      }
    }
    if (bOk && o.bEncryptPaths) {
      CStr sText = Text(
          "Msg_Encr_Test_List_Encrypted",
          "Encrypted Folder shows these Files and Folders, if you try to decrypt it with the "
          "provided Encryption Password. \n\nIf these names look like gibberish then Encryption "
          "Password is wrong. \nIf you recognize the names then Encryption Password is "
          "correct.\nIf you forgot Encryption Password, click Empty Sync Folder button and then "
          "resync from Source folder.\n");
      int n = 0;
      for (__POSITION* pos = root.GetHeadPosition(); pos != nullptr;) {
        const CFileInfo& fi = root.GetNext(pos);
        if (n == 5) {
          sText += "\n...";
          break;
        }
        sText += "\n" + fi.sNameA;
        ++n;
      }
      CAccountTreeUtils::ShowMessage(GetHandle(), sCaption, sText);
    } else if (bOk) {
      CAccountTreeUtils::ShowMessage(GetHandle(), sCaption,
                                     Text("Msg_Encr_Test_Ok", "Test Passed"));
    }
  }
  EnableButtons(true);
}

void CFolderFSOptionsDialog::OnEmptyFolder() {
  const CStr sDisplay = QzConvertOfficalUrlToDisplayA(m_coords.conn.m_sUrlA);
  CStrW sText = GfUtf8ToUnicode(
      Text("Warn_Encrypt_EmptyFolder", "Do you really want to remove ALL contents of folder %1?"));
  sText.Replace(u"%1", GfUtf8ToUnicode(sDisplay).GetRawString());
  CConfirmDialog confirm(
      "question", GfUtf8ToUnicode(Text("Btn_Encrypt_EmptyFolder", "Empty Folder")), sText, CStr());
  confirm.SetDefaultNoButton();
  if (confirm.DoModal(GetHandle()) != 6) return;
  EnableButtons(false);
  QzFolderCoords coords = m_coords;
  TAV::CTavAutoPtr<QzFileSys> pFs;
  TavTermErr err;
  CStr sErr;
  if (!QzExpandConnectFS(pFs, coords, nullptr, err, sErr)) {
    CAccountTreeUtils::ShowErrorMessage(GetHandle(), "Cannot connect", sErr);
    EnableButtons(true);
    return;
  }
  // The root of the local disk is never emptied, in either form of its URL.
  CStr sRoot = pFs->GetResolvedUrl(CStr());
  if (StrLeftEqNoCase(sRoot, CStr("file://"))) sRoot = sRoot.Mid(7);
  while (sRoot.GetLength() > 1 && sRoot[sRoot.GetLength() - 1] == '/')
    sRoot = sRoot.Left(sRoot.GetLength() - 1);
  if (sRoot.IsEmpty() || sRoot == CStr("/")) {
    CAccountTreeUtils::ShowErrorMessage(GetHandle(), "Refusing to clear root of local file system",
                                        CStr());
    EnableButtons(true);
    return;
  }
  TAV::CTavList<CFileInfo> root{10};
  if (!pFs->ListDir(CStr(), false, root, err, sErr)) {
    CAccountTreeUtils::ShowErrorMessage(GetHandle(), "Cannot list", sErr);
    EnableButtons(true);
    return;
  }
  CFileOpProgress progress;
  QzFsFileOp op(&progress);
  for (__POSITION* pos = root.GetHeadPosition(); pos != nullptr;) {
    const CFileInfo& fi = root.GetNext(pos);
    if (!QzRecursiveFolderDeleteFS(pFs, "/" + fi.sNameA, op, err, sErr)) {
      CAccountTreeUtils::ShowErrorMessage(GetHandle(), "Cannot delete " + fi.sNameA, sErr);
      EnableButtons(true);
      return;
    }
  }
  CAccountTreeUtils::ShowMessage(
      GetHandle(), "Success",
      Text("Msg_Encr_Test_Empty",
           "Encrypted Folder is now empty and it is ready to be filled with Encrypted files, when "
           "you Sync it from Un-Encrypted folder."));
  EnableButtons(true);
}

bool CFolderFSOptionsDialog::CleanUpQzdata(ITavUIHtmlContainer* pContainer, void* pContext,
                                           TavTermErr& err, CStr& sMsg) {
  auto* pDlg = static_cast<CFolderFSOptionsDialog*>(pContext);
  if (pDlg == nullptr) {
    TAV_SOFTASSERT(false);
    err = TavTErr_Failure;
    sMsg = "NULL parent container";
    return false;
  }
  QzDataCleanupProgress progress(pContainer);
  if (!pDlg->m_sMirrorFolder.IsEmpty()) {
    g_lf.WriteDateLogFmtA("Deleting _qzdata_ mirror folder: %s\n",
                          pDlg->m_sMirrorFolder.GetRawString());
    if (pDlg->m_pMirrorLog != nullptr) pDlg->m_pMirrorLog->Init();
    if (!QzRecursiveDeleteFolderX(pDlg->m_sMirrorFolder, true, 0, &progress, err, sMsg)) {
      sMsg = "deleting mirror folder: " + sMsg;
      return false;
    }
  }
  if (!pDlg->m_sDataSubFolder.IsEmpty()) {
    const CStr sPath = "/" + pDlg->m_sDataSubFolder;
    g_lf.WriteDateLogFmtA("Deleting _qzdata_ folder %s%s\n",
                          pDlg->m_coords.conn.m_sUrlA.GetRawString(), sPath.GetRawString());
    TAV::CTavList<CStr> paths{10};
    paths.AddTail(sPath);
    CDeleteTask task(pDlg->m_coords, paths);
    task.m_pProgress = &progress;
    task.SetCallbacks(&progress);
    if (!task.ExecTask(err, sMsg)) {
      bool bAccepted = false;
      if (err == TavErrType(17)) {
        QzCritSecLock lock(task.m_csErrList, "CleanUpQzdata");
        if (!task.m_errList.IsEmpty()) {
          // The task names its items below the common parent of its
          // selection: the one path's last name.
          const CStr& sFirst = task.m_errList.GetHead().m_sPath;
          const CStr sTail = sPath.Mid(sPath.ReverseFind('/'));
          for (const CStr& s : {sPath, sTail})
            if (sFirst.GetLength() == s.GetLength() && sFirst.CompareNoCase(s.GetRawString()) == 0)
              bAccepted = true;
        }
      }
      if (!bAccepted) return false;
    }
  }
  g_lf.WriteDateLogFmtA("_qzdata_ cleanup complete\n");
  return true;
}

void CFolderFSOptionsDialog::OnSave() {
  CStr sMsg;
  if (!VerifyInput(sMsg)) {
    CAccountTreeUtils::ShowErrorMessage(GetHandle(), "Bad encryption options", sMsg);
    return;
  }
  CommitOptions();
  SetEnabled("dialog_btn_save", false);
  SetEnabled("dialog_btn_cancel", false);
  bool bCleanUp = false;
  const CStr& sUrl = m_coords.conn.m_sUrlA;
  QzFileSys* pKind = sUrl.IsEmpty() ? nullptr : FileSysLib::GetFsInfoByUrl(sUrl);
  if (pKind != nullptr && pKind->GetBool(QzFileSys::eFsProps(24))) {
    m_coords.opts.bNoQzData = true;
    g_lf.WriteDateLogFmtA("FolderOptions: turned on NoQzData per FS: %s\n", sUrl.GetRawString());
  } else if (m_coords.opts.bNoQzData != m_coordsAtOpening.opts.bNoQzData) {
    const unsigned nId = m_coords.opts.bNoQzData ? m_nOptionOnTextId : m_nOptionOffTextId;
    const CStr sExtra = nId == 0 ? CStr()
                                 : "<div style='padding-bottom: 20px'>" +
                                       AccountUiEscape(AccountUiText(
                                           CStr(std::to_string(nId).c_str()).GetRawString(), "")) +
                                       "</div>";
    CConfirmDialog confirm("question", u"_qzdata_ option", u"", sExtra);
    if (confirm.DoModal(GetHandle()) == 6) {
      SetVisible("qzdata_cleanup", true);
      AdjustWindowPos(40);
      bCleanUp = true;
    } else {
      m_coords.opts.bNoQzData = m_coordsAtOpening.opts.bNoQzData;
    }
  }
  TavUIHtmlAsyncWorkerFn fnWorker;
  if (bCleanUp) fnWorker = &CFolderFSOptionsDialog::CleanUpQzdata;
  StartAsync(
      fnWorker,
      [this](ITavUIAsyncUpdateTarget*, bool bSuccess, TavTermErr err, CStr sErr) {
        SaveAndClose(bSuccess, err, sErr);
      },
      this);
}

void CFolderFSOptionsDialog::SaveAndClose(bool bSuccess, TavTermErr err, const CStr& sMsg) {
  if (bSuccess) {
    CStr sDiff;
    if (!QzCompare_FolderOptsFs(m_coordsAtOpening.opts, m_coords.opts, sDiff)) {
      TavTermErr e;
      CStr s;
      if (!m_accountManager.SetFolderOptions(m_coords, e, s) ||
          !m_accountManager.SaveAndSyncInWorker("Folder Options Dialog Save", e, s))
        CAccountTreeUtils::ShowErrorMessage(GetHandle(), "Cannot Save Bookmark", s);
    }
  } else {
    (void)err;
    CAccountTreeUtils::ShowErrorMessage(GetHandle(), "Failed to apply", sMsg);
  }
  EndDialog(1);
}

void CFolderFSOptionsDialog::HandleHtmlEvent(const CStr& sId, CTavUIEvent* pEvent, bool& bPassOn) {
  if (sId == CStr("OnProcessEncryptDependencies") || sId == CStr("OnEncryptCipherChanged")) {
    bPassOn = false;
    ProcessEncryptionDependencies();
  } else if (sId == CStr("OnTestEncryption")) {
    bPassOn = false;
    OnTestEncryption();
  } else if (sId == CStr("OnEmptyFolder")) {
    bPassOn = false;
    OnEmptyFolder();
  } else if (sId == CStr("OnSave")) {
    bPassOn = false;
    OnSave();
  } else if (sId == CStr("OnCancel")) {
    bPassOn = false;
    EndDialog(2);
  } else if (sId == CStr("OnCmd") && pEvent != nullptr) {
    if (IsAsyncWorkerRunning()) {
      bPassOn = false;
      return;
    }
    if (pEvent->m_nCommandId == 2) return;
    CStr sMsg;
    if (!VerifyInput(sMsg)) {
      CAccountTreeUtils::ShowErrorMessage(GetHandle(), "Bad encryption options", sMsg);
      bPassOn = false;
      return;
    }
    CommitOptions();
  }
}
