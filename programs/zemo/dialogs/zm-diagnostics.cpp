// zm-diagnostics.cpp: the diagnostics console.
#include "programs/zemo/dialogs/zm-diagnostics.h"

#include "mounter/zm-mounted-servers.h"
#include "platform/zm-open-file.h"
#include "portable/sys/tav-log.h"
#include "selftest/fsoptests.h"
#include "ui/core/tav-ui-event.h"
#include "ui/qt/tav-ui-native.h"

#include <QApplication>

using CStr = TAV::CStringT<char>;

namespace {

const char kMarkup[] =
    "<html><head><title>Zemo Diagnostics</title><style>"
    ".diagnostics_body { width: 100%; height: 100%; min-width: 640px; min-height: 480px; "
    "background-color: #fafafa; color: #1a1a1a; gaps: 6px; padding: 6px; }"
    "</style></head><body id='body' class='diagnostics_body'><table width='100%' height='100%'>"
    "<tr><td height='100%' cellwidth='flexy'><textarea id='output' readonly='readonly' "
    "style='width: 100%; "
    "height: 100%; min-height: 420px; min-width: 0px; preferred-width: none'></textarea></td></tr>"
    "<tr><td cellwidth='flexy'><input id='command' onkeyboardevent='OnInputKey' style='width: "
    "100%'></td></tr>"
    "</table></body></html>";

const char kNotSelected[] =
    "Mount point not selected. Type select <mount-point-url> to select mount point with given "
    "URL";

CStr Trimmed(const CStr& s) {
  CStr t = s;
  t.Trim();
  return t;
}

bool SameUrl(const CStr& a, const CStr& b) {
  return a.GetLength() == b.GetLength() && a.CompareNoCase(b.GetRawString()) == 0;
}

// The command begins with `pszWord` (any case); the rest, trimmed.
bool Begins(const CStr& sCommand, const char* pszWord, CStr& sRest) {
  const int n = static_cast<int>(strlen(pszWord));
  if (sCommand.GetLength() < n || sCommand.Left(n).CompareNoCase(pszWord) != 0) return false;
  sRest = Trimmed(sCommand.Mid(n));
  return true;
}

const char* StatusWord(int32_t n, CStr& sOther) {
  switch (n) {
    case 0:
      return "Offline";
    case 1:
      return "Online";
    case 2:
      return "Mounting";
    case 3:
      return "UnMounting";
    case 4:
      return "Mounted";
    default:
      sOther.Format("Unknown %d", n);
      return sOther.GetRawString();
  }
}

// The listed mount point of `sUrl` (any case), or null.
ZemoMountPoint* FindMountPoint(const CStr& sUrl) {
  ZemoMountPoint* pMp = nullptr;
  ZemoMountedServer* pServer = nullptr;
  if (sUrl.IsEmpty() || !ZemoFindMountPointOrServerNoCase(sUrl, &pMp, &pServer)) return nullptr;
  return pMp;
}

}  // namespace

CZemoDiagnosticsBase::CZemoDiagnosticsBase() {
  NoStandardButton(kTavWindowMiniaturizeButton);
  TavTermErr err;
  CStr sErr;
  m_bLoaded = LoadFromHtml(kMarkup, err, sErr);
  TAV_SOFTASSERT(m_bLoaded);
  if (!m_bLoaded) g_lf.WriteDateLogFmtA("CZemoDiagnosticsBase: markup: %s\n", sErr.GetRawString());
  SetMinSize(TavSize(640, 480));
}

bool CZemoDiagnosticsBase::CommandHasFocus() {
  auto* p = dynamic_cast<CTavUIElementNativeBase*>(GetWidget("command"));
  QWidget* pView = p != nullptr ? p->GetView() : nullptr;
  QWidget* pFocus = QApplication::focusWidget();
  return pView != nullptr && pFocus != nullptr && (pFocus == pView || pView->isAncestorOf(pFocus));
}

bool CZemoDiagnosticsBase::OnClose() {
  ShowMessage(true, "Diagnostics Inactive");
  ShowWindow(0);
  return false;  // hidden, not destroyed
}

void CZemoDiagnosticsBase::ShowMessage(bool bFramed, const CStr& sText) {
  if (!m_bLoaded) return;
  AppendText("output", bFramed ? CStr("\n***") + sText + "***\n" : sText);
}

void CZemoDiagnosticsBase::UpdateInfo(const CStr& sUrl, const CStr& sInfo) {
  if (!m_sSelectedUrl.IsEmpty() && !SameUrl(m_sSelectedUrl, sUrl)) return;
  CStr s;
  s.Format("\n*** %s ***\n", sUrl.GetRawString());
  ShowMessage(false, s + sInfo);
}

void CZemoDiagnosticsBase::HandleHtmlEvent(const CStr& sId, CTavUIEvent* pEvent, bool& bPassOn) {
  if (sId == CStr("OnInputKey")) {
    OnInputKey(pEvent);
    return;
  }
  // Escape reaches the window as its close command: in the input it only
  // empties the input.
  if (sId == CStr("OnCmd") && pEvent != nullptr && pEvent->m_nCommandId == 2 && CommandHasFocus()) {
    SetText("command", "");
    bPassOn = false;
    return;
  }
  CTavUINewHtmlDialog::HandleHtmlEvent(sId, pEvent, bPassOn);
}

void CZemoDiagnosticsBase::OnInputKey(CTavUIEvent* pEvent) {
  if (pEvent == nullptr) return;
  // The text field reports Escape as it is let go; the other keys count
  // as they go down.
  if (pEvent->m_nKeyCode == 27) {
    SetText("command", "");
    return;
  }
  if (!pEvent->m_bDown) return;
  switch (pEvent->m_nKeyCode) {
    case 13: {
      const CStr sCommand = Trimmed(GetText("command"));
      SetText("command", "");
      if (sCommand.IsEmpty()) return;
      m_sLastCommand = sCommand;
      CStr sErr;
      if (!ExecuteCommand(sCommand, sErr)) ShowMessage(true, sErr);
      return;
    }
    case 27:
      SetText("command", "");
      return;
    case 38:
      SetText("command", m_sLastCommand);
      return;
    case 40:
      SetText("command", "");
      return;
    default:
      return;
  }
}

bool CZemoDiagnosticsBase::ExecuteCommand(const CStr& sCommand, CStr& sErr) {
  CStr sArg;
  if (sCommand.CompareNoCase("help") == 0) {
    ShowMessage(true, "List of basic commands");
    ShowMessage(false,
                "\nclear -- clear output window\n\n"
                "list -- list mount points\n\n"
                "select -- show currently selected mount point\n\n"
                "select <mount-point-url> -- select mount point with given URL\n\n"
                "select clear -- clear selection\n\n"
                "test-hang [<mount-point-url>] -- simulate unresponsive mount point\n\n"
                "test-recover [<mount-point-url>] -- simulate recovery of unresponsive mount "
                "point\n\n");
    return true;
  }
  if (sCommand.CompareNoCase("clear") == 0) {
    SetText("output", "");
    return true;
  }
  if (sCommand.CompareNoCase("list") == 0) {
    ShowMessage(true, "Listing mount points");
    CStr sBlock;
    {
      QzCritSecLock all(g_ListedServersCS, "CZemoDiagnosticBase::list");
      for (auto& [sKey, pServer] : g_ListedServers) {
        QzCritSecLock hold(pServer->m_server_cs, "CZemoDiagnosticBase::list");
        for (auto& [sMpUrl, pMp] : pServer->m_mountPoints) {
          if (!pMp) continue;
          QzCritSecLock mp(pMp->m_mount_point_cs, "Dashboard::list");
          CStr sOther, sLine;
          sLine.Format("%s \t: %s\n", pMp->m_conn.m_sUrlA.GetRawString(),
                       StatusWord(pMp->m_mp_state.m_mount_status, sOther));
          sBlock += sLine;
        }
      }
    }
    ShowMessage(false, sBlock);
    return true;
  }
  if (Begins(sCommand, "select", sArg)) {
    CStr s;
    if (sArg.IsEmpty()) {
      if (m_sSelectedUrl.IsEmpty()) {
        ShowMessage(true, kNotSelected);
      } else {
        s.Format("Selected mount point URL is '%s'", m_sSelectedUrl.GetRawString());
        ShowMessage(true, s);
      }
      return true;
    }
    if (sArg.CompareNoCase("clear") == 0) {
      m_sSelectedUrl.Empty();
      ShowMessage(true,
                  "Mount point no longer selected. Displaying diagnostic info for any mount point");
      return true;
    }
    ZemoMountPoint* pMp = FindMountPoint(sArg);
    if (pMp == nullptr) {
      sErr.Format("No mount point with URL '%s'. Use 'list' command to list existing mount points",
                  sArg.GetRawString());
      return false;
    }
    m_sSelectedUrl = pMp->m_conn.m_sUrlA;
    s.Format("Selected '%s'", m_sSelectedUrl.GetRawString());
    ShowMessage(true, s);
    return true;
  }
  const bool bHang = Begins(sCommand, "test-hang", sArg);
  if (bHang || Begins(sCommand, "test-recover", sArg)) {
    const CStr sUrl = sArg.IsEmpty() ? m_sSelectedUrl : sArg;
    ZemoMountPoint* pMp = FindMountPoint(sUrl);
    if (pMp == nullptr) {
      sErr.Format("No mount point with URL '%s'. Use 'list' command to list existing mount points",
                  sUrl.GetRawString());
      return false;
    }
    pMp->SetHangingState(bHang);
    CStr s;
    s.Format("Mount point '%s' updated (hang=%d)", sUrl.GetRawString(), bHang ? 1 : 0);
    ShowMessage(true, s);
    return true;
  }
  if (m_sSelectedUrl.IsEmpty()) {
    sErr = kNotSelected;
    return false;
  }
  ExecuteLegacyCommand(sCommand);
  return true;
}

void CZemoDiagnosticsBase::ExecuteLegacyCommand(const CStr& sCommand) {
  ZemoMountPoint* pMp = FindMountPoint(m_sSelectedUrl);
  if (pMp == nullptr) return;
  CStr sRoot;
  if (const char c = pMp->GetDiskLetter(); c != 0) sRoot.Format("/%c:/", c);
  const int nBlank = sCommand.Find(' ');
  const CStr sVerb = nBlank < 0 ? sCommand : sCommand.Left(nBlank);
  const CStr sArg = nBlank < 0 ? CStr() : sCommand.Mid(nBlank + 1);
  auto OnOff = [&](void (ZemoMountPointBase::*pfn)(bool)) {
    if (sArg == CStr("on")) (pMp->*pfn)(false);
    if (sArg == CStr("off")) (pMp->*pfn)(true);
  };
  if (sVerb == CStr("clean")) {
    pMp->CleanupCache(strtoull(sArg.GetRawString(), nullptr, 10));
  } else if (sVerb == CStr("readahead")) {
    OnOff(&ZemoMountPointBase::DisableReadAhead);
  } else if (sVerb == CStr("cache")) {
    OnOff(&ZemoMountPointBase::DisableCache);
  } else if (sVerb == CStr("diskcache")) {
    OnOff(&ZemoMountPointBase::DisableDiskCache);
  } else if (sVerb == CStr("cachefolder")) {
    TavTermErr err;
    CStr sErr;
    const CStr sFolder = ZemoGetCacheFolderPath() + "/" + pMp->m_sCacheName;
    if (!ZmOpenUrl(CStr("file://") + sFolder, err, sErr))
      g_lf.WriteDateLogFmtA("Diagnostics: cachefolder: %s\n", sErr.GetRawString());
  } else if (sVerb == CStr("unmount")) {
    ZemoForcedUnmount({m_sSelectedUrl});
  } else if (sVerb == CStr("speed_test")) {
    const uint64_t nRate = ZemoSpeedMeasure(m_sSelectedUrl, sArg);
    CStr s;
    s.Format("file %s read with %.2lf MB/s", sArg.GetRawString(), static_cast<double>(nRate));
    ShowMessage(true, s);
  } else if (sVerb == CStr("readahead_restart")) {
    ReadAheadRestart(m_sSelectedUrl);
  } else if (sVerb == CStr("sleep")) {
    SleepMountPoint(m_sSelectedUrl);
  } else {
    // The self-test words ("test_fs_dir_mod_time" in any case); a word that
    // needs ";" and finds too few starts nothing.
    zemo_test_set set = zemo_test_eof;
    CStr paths[4];
    if (!zemo_test_command(sCommand, set, paths)) return;
    zemo_test_thread(pMp->m_conn, set, m_sSelectedUrl, sRoot, paths[0], paths[1], paths[2],
                     paths[3], &pMp->m_diagnose, nullptr);
  }
}
