// explorer-shell.cpp: the explorer's program shell.
#include "programs/zemo-explorer/explorer-shell.h"

#include <cstdlib>

#include "accountui/account-tree-utils.h"
#include "backends/local/local-fs-registry.h"
#include "backends/pcloud/pcloud-registry.h"
#include "backends/sftp/sftp-registry.h"
#include "backends/smbshare/smbshare-registry.h"
#include "backends/webdav/dav-registry.h"
#include "backends/zip/zip-fs-registry.h"
#include "filesys/qz-fs-url.h"
#include "platform/zm-client-actions.h"
#include "portable/core/tav-string-util.h"
#include "portable/files/tav-file-query.h"
#include "portable/sys/tav-log.h"
#include "portable/streams/tav-stream.h"
#include "portable/sys/tav-secret-handover.h"
#include "programs/zemo-explorer/explorer-menu-commands.h"
#include "programs/zemo-explorer/explorer-tables-main-frame.h"
#include "qztp/zemo-account-manager.h"
#include "ui/core/tav-ui-menu-template.h"
#include "ui/qt/tav-gui-util.h"

using CStr = TAV::CStringT<char>;

// The settings menu's items read their hooks from this one object, and the main frame's destructor
// takes its own pointer out of it.
CZmDataForExplorer g_zmDataForExplorer;

// `location` is written only when an argument proves usable, so a caller's default survives
// otherwise. Stored coordinates are tried first on the text as given; the trimmed path is the
// fallback.
bool ZmExplorerParseConnArgs(int argc, char** argv, QzFolderConnOptsFileList& location) {
  bool bSet = false;
  for (int i = 0; i < argc; i++) {
    CStr sRest;
    if (!StrLeftEqNoCaseRem(CStr(argv[i]), CStr("/conn="), sRest)) continue;
    QzFolderConnOptsFileList parsed;
    if (parsed.FromStr(sRest)) {
      location = parsed;
      bSet = true;
      continue;
    }
    CStr sPath = sRest;
    sPath.TrimLeft("\r\n\t \"");
    sPath.TrimRight("\r\n\t \"");
    CStr sLocal = sPath;
    if (strncmp(sLocal.GetRawString(), "file://", 7) == 0) sLocal = sLocal.Mid(7);
    if (!sPath.IsEmpty() && TavDoesItemExist(sLocal)) {
      location = QzFolderConnOptsFileList();
      location.m_fc.conn.m_sUrlA = QzConvertDisplayUrlToOfficalA(sPath);
      bSet = true;
      continue;
    }
    g_lf.WriteDateLogFmtA("Bad Connectoid: %s\n", argv[i]);
  }
  return bSet;
}

// Run this after ZmExplorerParseConnArgs: the account key and folder in `location` decide where
// the connection goes, and a later parse would replace the connection stored here.
bool ZmExplorerReadHandedLocation(int argc, char** argv, QzFolderConnOptsFileList& location,
                                  bool& bHad, TavTermErr& err, CStr& sErr) {
  bHad = false;
  int fd = -1;
  CStr sPath;
  for (int i = 1; i < argc; i++) {
    CStr sRest;
    if (StrLeftEqNoCaseRem(CStr(argv[i]), CStr("/secret-fd="), sRest)) {
      char* pEnd = nullptr;
      const long n = strtol(sRest.GetRawString(), &pEnd, 10);
      // Refuses text without digits, trailing characters as in "5x", the standard streams 0 to 2
      // and numbers above 1024; "7" gives descriptor 7.
      if (pEnd == sRest.GetRawString() || *pEnd != 0 || n <= 2 || n > 1024) {
        err = static_cast<TavErrType>(6);
        sErr = "bad secret descriptor: " + sRest;
        return false;
      }
      fd = static_cast<int>(n);
    } else if (StrLeftEqNoCaseRem(CStr(argv[i]), CStr("/secret-file="), sRest)) {
      sPath = sRest;
    }
  }
  CStr sData;
  if (!TavReadHandedSecrets(fd, sPath, sData, bHad, err, sErr)) return false;
  // No handed record still counts as success and leaves the location as parsed; callers tell the
  // two cases apart by `bHad`.
  if (!bHad) return true;
  QzConnectInfo conn;
  {
    TavStrStream stream(sData);
    if (!stream.Open(true, err, sErr) || !conn.GetTic(stream, err, sErr)) {
      sErr = "the handed connection does not read: " + sErr;
      return false;
    }
  }
  // Cleared before the two ways part, so the connection has this flag off whether it ends up in
  // the location or in the account manager.
  conn.m_nonper.m_bExportPlainTokens = false;
  if (location.m_fc.sAcctKeyA.IsEmpty()) {
    location.m_fc.conn = conn;
    return true;
  }
  // The location keeps its key and does not get the connection itself, so it must still be
  // resolved through the account manager before it is opened.
  ZemoStaticServer server;
  server.Key = location.m_fc.sAcctKeyA;
  server.Conn = conn;
  server.HomePath = location.m_fc.sServerDirA;
  ZmGetAccountManager()->SetStaticServer(server);
  return true;
}

bool ZmExplorerInitFileSystems(const CStr& sProfile, TavTermErr& err, CStr& sErr) {
  if (!QzLocalFileSysInit(sProfile, nullptr, kQzDavFileSysMakers, kQzDavFileSysMakerCount, err,
                          sErr)) {
    sErr = "Cannot Init File Systems: " + sErr;
    return false;
  }
  struct CKind {
    const char* pszName;
    bool (*pfn)(TavTermErr&, CStr&);
  };
  const CKind kinds[] = {{"Zip", &QzZipFileSysInit},
                         {"SFTP", &QzSftpFileSysInit},
                         {"pCloud", &QzPCloudFileSysInit},
                         {"SMB", &QzSmbShareFileSysInit}};
  for (const CKind& k : kinds) {
    // Separate error holders keep a failed kind from leaving its text in the caller's `sErr` while
    // the function returns true.
    TavTermErr errKind;
    CStr sKind;
    if (!k.pfn(errKind, sKind))
      g_lf.WriteDateLogFmtA("Cannot Init %s FS: %s\n", k.pszName, sKind.GetRawString());
  }
  return true;
}

bool CZmDataForExplorer::Init(ExplorerTablesMainFrame* pFrame, TavTermErr& err, CStr& sErr) {
  if (pFrame == nullptr) {
    err = TavTErr_Failure;
    sErr = "no main frame";
    return false;
  }
  // The frame's destructor sets this back to null, which is why the handlers below test it before
  // use.
  m_pMainFrame = pFrame;
  return true;
}

void CZmDataForExplorer::FillSettingsMenu(CMenu& menu, ExplorerTablesMainFrame* pFrame) {
  // A null frame keeps the one stored earlier.
  if (pFrame != nullptr) m_pMainFrame = pFrame;
  struct CItem {
    const char* pszImage;
    unsigned nTextId;
    void (CZmDataForExplorer::*pfn)();
    bool (CZmDataForExplorer::*pfnVisible)();
    bool bSectionAfter;
  };
  // Table order is menu order. A null pfnVisible installs no visibility test, and bSectionAfter
  // opens a new section behind the item, which gives groups of three, two and one.
  const CItem items[] = {
      {"settings", 372, &CZmDataForExplorer::OnProgramOptions,
       &CZmDataForExplorer::HasProgramOptions, false},
      {"zemo_menu_setup_account", 373, &CZmDataForExplorer::OnSetupAccount,
       &CZmDataForExplorer::HasSetupAccount, false},
      {"zemo_menu_manage_account", 376, &CZmDataForExplorer::OnManageAccount,
       &CZmDataForExplorer::HasManageAccount, true},
      {"zemo_menu_about", 377, &CZmDataForExplorer::OnAbout, nullptr, false},
      {"zemo_menu_contact_support", 378, &CZmDataForExplorer::OnContactSupport,
       &CZmDataForExplorer::HasContactSupport, true},
      {"zemo_menu_exit", 379, &CZmDataForExplorer::OnExit, nullptr, false},
  };
  CTavUIMenuStructureBuilder* pBuilder = menu.Structure()->Section();
  for (const CItem& item : items) {
    // The handlers carry a bare `this`, so this object has to outlive the menu built here.
    pBuilder = pBuilder->Command()
                   ->Text(ExplorerText(item.nTextId).GetRawString())
                   ->AssociatedString(item.pszImage)
                   ->Handler(new CTavSimpleEventHandlerNoRetT<CZmDataForExplorer>(this, item.pfn));
    if (item.pfnVisible != nullptr)
      pBuilder = pBuilder->VisibilityFunc(
          new CTavSimpleEventHandlerT<CZmDataForExplorer>(this, item.pfnVisible));
    if (item.bSectionAfter) pBuilder = pBuilder->Section();
  }
}

void CZmDataForExplorer::RunService(const std::function<bool(CStr&)>& fn, const char* pszWhat,
                                    bool bOwned) {
  // `fn` is tested before the call because calling an empty std::function throws. In that case
  // `sErr` is still empty and the message is the prefix alone.
  CStr sErr;
  if (fn && fn(sErr)) return;
  const long hOwner = bOwned && m_pMainFrame != nullptr ? m_pMainFrame->GetHandle() : 0;
  CAccountTreeUtils::ShowErrorMessage(hOwner, "Zemo Explorer", CStr(pszWhat) + sErr);
}

void CZmDataForExplorer::OnProgramOptions() {
  if (m_showProgramOptions) m_showProgramOptions();
}

void CZmDataForExplorer::OnSetupAccount() {
  RunService(m_setupAccount, "Cannot setup an account: ", false);
}

void CZmDataForExplorer::OnManageAccount() { RunService(m_manageAccount, "", true); }

void CZmDataForExplorer::OnAbout() {
  TAV_SOFTASSERT(m_pMainFrame != nullptr);
  if (m_pMainFrame == nullptr) return;
  MainWindowMenuCommands::sharedInstance();  // registers the About command
  if (CmdBase* pCmd = MenuCommands::sharedInstance().commandWithAction("showAboutModeless:"))
    pCmd->executeWithContext(CmdContext::contextWithWindow(m_pMainFrame));
}

void CZmDataForExplorer::OnContactSupport() { RunService(m_contactSupport, "", true); }

void CZmDataForExplorer::OnExit() {
  if (m_pMainFrame != nullptr) m_pMainFrame->Close();
}

void ZmExplorerInstallClientHooks(const CStr& sProfile, const std::string& sClientExe) {
  // The hook keeps its own copies because it stays in the global object after these parameters are
  // gone.
  const std::string sProfileFolder = sProfile.GetRawString();
  g_zmDataForExplorer.m_setupAccount = [sProfileFolder, sClientExe](CStr& sErr) {
    // Only the text in `sErr` reaches the user, through RunService; this error value is dropped.
    TavTermErr err;
    g_lf.WriteDateLogA("=== Zemo Explorer: asking the client to set up an account\n");
    return ZmCallClientToPerformAction("/setupaccount", {}, sProfileFolder, sClientExe, err, sErr);
  };
}
