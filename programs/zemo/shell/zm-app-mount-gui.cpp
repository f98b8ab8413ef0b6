// zm-app-mount-gui.cpp: what the windows show of the mount points, refreshed
// once a tick from the mounter's state (see zm-app.h).
#include <string>

#include "mounter/zm-mounted-servers.h"
#include "mounter/zm-mounter-state.h"
#include "portable/sys/tav-log.h"
#include "programs/zemo/shell/zm-app.h"
#include "programs/zemo/shell/zm-force-unmount.h"
#include "programs/zemo/shell/zm-mini-status.h"
#include "programs/zemo/shell/zm-windows.h"
#include "ui/qt/tav-gui-util.h"

using CStr = TAV::CStringT<char>;

namespace {

// The newest I/O error as a mark that changes with every new error (the
// list keeps the latest ones only, so its length alone does not).
CStr IoErrorMark(const ZemoMountPointState& st) {
  // An empty list gives an empty mark, so a list that gets cleared also counts as a change, one
  // with no error behind it to show.
  if (st.m_ioErrors.empty()) return CStr();
  const ZemoMountIOError& e = st.m_ioErrors.back();
  CStr s;
  // Time, error code and list length come first, then the text: time 1000, code 5 and 3 kept
  // errors give "1000|5|3|" plus the text. Once the length stops growing, the other parts have to
  // tell errors apart.
  s.Format("%lld|%d|%zu|", static_cast<long long>(e.m_time), static_cast<int>(e.m_err),
           st.m_ioErrors.size());
  return s + e.m_sText;
}

CZemoApp::MountPointGuiInfo InfoNow(const ZemoMountPointState& st,
                                    const CZemoApp::MountPointGuiInfo& before) {
  // The state is fresh, but the pending open requests and the countdown come from the previous
  // entry; without that they would be lost at the next tick.
  CZemoApp::MountPointGuiInfo now(st, before.m_bOpenWhenMounted, before.m_bOpenFolder,
                                  before.m_sFolderToOpen, before.m_nOpenCountdown);
  now.m_sNewestIoError = IoErrorMark(st);
  return now;
}

}  // namespace

CStr ZmMountStatusToIconName(int32_t nStatus) {
  // This name stays while the mounter is not initialized and for every status without a case
  // below, such as eZmMsOffline or eZmMsUnMounting.
  const char* psz = "pc_off";
  if (g_bMounterInitialized) {
    switch (nStatus) {
      case eZmMsOnlineUnMounted:
        psz = "unmounted";
        break;
      case eZmMsMounting:
        psz = "mounting";
        break;
      case eZmMsMounted:
        psz = "mounted";
        break;
      default:
        break;
    }
  }
  return CStr(psz) + (TavIsDarkTheme() ? "_dark.svg" : ".svg");
}

bool CZemoApp::HaveSomeMounted() const {
  for (const auto& kv : m_mpGui) {
    // The comparison relies on the numeric order of the status values, so renumbering them changes
    // the result. It reads the entries stored by the last tick, not the mounter itself.
    if (kv.second.m_mpState.m_mount_status >= eZmMsMounting) return true;
  }
  return false;
}

void CZemoApp::UpdateAllMountPointGUI() {
  // The lock is only tried, so a long review does not freeze the windows. On failure m_mpGui stays
  // as it was, and a later tick compares against the same old entries and still sees the changes.
  QzCritSecLock list(g_ListedServersCS, "CZemoApp::UpdateAllMountPointGUI - TryLock", false);
  if (!list.TryLock("CZemoApp::UpdateAllMountPointGUI - TryLock")) {
    g_lf.WriteDateLogA(
        "UpdateAllMountPointGUI: TryLock failed for g_ListedServersCS, there is a blocking "
        "process: review, cleaning, etc.\n");
    return;
  }
  const bool bDetails = m_pDiagnostics != nullptr && m_pDiagnostics->IsActive();
  for (auto it = m_mpGui.begin(); it != m_mpGui.end();) {
    ZemoMountPoint* pMp = nullptr;
    ZemoMountedServer* pServer = nullptr;
    if (!ZemoFindMountPointOrServer(it->first.c_str(), &pMp, &pServer) || pMp == nullptr) {
      // This must come before the erase, which destroys the key that it->first refers to.
      if (m_pForceUnmount != nullptr) m_pForceUnmount->RemoveMountPoint(it->first.c_str());
      it = m_mpGui.erase(it);
      continue;
    }
    MountPointGuiInfo now = InfoNow(pMp->GetState(bDetails), it->second);
    // The entry is replaced only when a change is reported, so UpdateMountPointGUI must return
    // true whenever it alters a field of now that has to last.
    if (UpdateMountPointGUI(it->first.c_str(), *pMp, it->second, now)) it->second = now;
    ++it;
  }
  for (auto& kv : g_ListedServers) {
    // The server's lock is taken while the list lock is held; other code that needs both should
    // keep this order to avoid a deadlock.
    QzCritSecLock lock(kv.second->m_server_cs, "CZemoApp::UpdateMountPointGUI");
    for (auto& mp : kv.second->m_mountPoints) {
      if (m_mpGui.count(mp.first) != 0) continue;
      const MountPointGuiInfo before;
      MountPointGuiInfo now = InfoNow(mp.second->GetState(bDetails), before);
      // A mount point seen for the first time carries no open request, so finding it already
      // mounted opens no folder.
      now.m_bOpenWhenMounted = now.m_bOpenFolder = false;
      now.m_sFolderToOpen.Empty();
      now.m_nOpenCountdown = 0;
      const bool bChanged = UpdateMountPointGUI(mp.first.c_str(), *mp.second, before, now);
      // The entry is added even when nothing changed, so that the first loop handles this mount
      // point from the next tick on.
      m_mpGui.emplace(mp.first, bChanged ? now : before);
    }
  }
}

bool CZemoApp::UpdateMountPointGUI(const CStr& sUrl, ZemoMountPoint& mp,
                                   const MountPointGuiInfo& before, MountPointGuiInfo& now) {
  bool bChanged = false;
  const int32_t nStatus = now.m_mpState.m_mount_status;
  // 1. The status.
  if (nStatus != before.m_mpState.m_mount_status) {
    bChanged = true;
    CStr sText = mp.m_sName + ": " + ZmMountStatusToStr(nStatus);
    if (nStatus == eZmMsOffline && now.m_mpState.m_err != 0) sText += ": " + now.m_mpState.m_sErr;
    // Other statuses, offline among them, still count as a change but post no notification here.
    if ((nStatus == eZmMsMounting || nStatus == eZmMsUnMounting || nStatus == eZmMsMounted) &&
        m_pMiniStatus != nullptr)
      m_pMiniStatus->PostMountStateNotification(nStatus, sText);
    if (nStatus == eZmMsMounted && now.m_bOpenWhenMounted) {
      // Step 3 runs in this same call and lowers 2 to 1; the next tick reaches 0 and opens the
      // folder. Clearing the flag makes the request good for one mount only.
      now.m_nOpenCountdown = 2;
      now.m_bOpenWhenMounted = false;
    }
  }
  // 2. A new I/O error.
  if (now.m_sNewestIoError != before.m_sNewestIoError) {
    bChanged = true;
    if (!now.m_mpState.m_ioErrors.empty() && m_pMiniStatus != nullptr)
      m_pMiniStatus->PostNotification(mp.m_sName + ": " + now.m_mpState.m_ioErrors.back().m_sText);
  }
  // 3. The folder of an on-demand mount opens on the tick after the mount.
  if (nStatus == eZmMsMounted && now.m_nOpenCountdown > 0) {
    // Reporting a change makes the caller store the lowered countdown; otherwise it would start
    // from the same value at each tick.
    bChanged = true;
    if (--now.m_nOpenCountdown == 0) {
      TavTermErr err;
      CStr sErr;
      if (now.m_bOpenFolder && !now.m_sFolderToOpen.IsEmpty()) {
        if (!ShowRemoteFolderInSystemFileBrowser(sUrl, now.m_sFolderToOpen, err, sErr) &&
            m_pMiniStatus != nullptr)
          m_pMiniStatus->PostNotification(sErr);
        // The request is dropped whether or not the folder opened, so a failure is reported once
        // and not retried.
        now.m_bOpenFolder = false;
        now.m_sFolderToOpen.Empty();
      } else {
        if (!ShowMountedDriveInSystemFileBrowser(mp, err, sErr))
          g_lf.WriteDateLogFmtA("ShowMountedDriveInSystemFileBrowser: %s\n", sErr.GetRawString());
        now.m_bOpenWhenMounted = false;
      }
    }
  }
  // 4. Answering or not.
  if (!before.m_mpState.m_bHanging && now.m_mpState.m_bHanging) {
    // Only the switch from answering to hanging gets here, so the seconds passed on are those of
    // that moment.
    bChanged = true;
    if (m_pForceUnmount != nullptr && nStatus != eZmMsUnMounting)
      m_pForceUnmount->AddOrUpdateMountPoint(sUrl, mp.m_sName,
                                             static_cast<int>(now.m_mpState.m_nSoftHangSeconds));
  } else if (before.m_mpState.m_bHanging && !now.m_mpState.m_bHanging) {
    bChanged = true;
    if (m_pForceUnmount != nullptr) m_pForceUnmount->RemoveMountPoint(sUrl);
  }
  // 5. The diagnostics' details.
  if (m_pDiagnostics != nullptr && m_pDiagnostics->IsActive() &&
      now.m_mpState.m_sDiagnostics != before.m_mpState.m_sDiagnostics) {
    bChanged = true;
    m_pDiagnostics->UpdateInfo(sUrl.GetRawString(), now.m_mpState.m_sDiagnostics.GetRawString());
  }
  return bChanged;
}

void CZemoApp::UpdateMiniStatusStateForProduct(int eProduct) {
  CServersReviewResult r;
  {
    QzCritSecLock lock(g_ZemoServersReviewResultCS, "UpdateMiniStatusStateForProduct");
    // The result is copied under the lock, so the window calls below run without holding it.
    r = eProduct == 1 ? g_ZemoServersReviewResult : g_QuorvaneServersReviewResult;
  }
  CZemoMiniStatusBase::EnMiniStatusState eState = CZemoMiniStatusBase::enMsNone;
  CStr sMessage;
  if (r.m_nCode != 0) {
    CStr sRest = r.m_sMessage;
    static const char kPrefix[] = "server said: ";
    // The prefix is matched in any letter case and cut off: "Server said: no access" becomes "no
    // access". The sizeof includes the closing zero, hence the minus 1.
    if (strncasecmp(sRest.GetRawString(), kPrefix, sizeof(kPrefix) - 1) == 0)
      sRest = CStr(sRest.GetRawString() + sizeof(kPrefix) - 1);
    switch (r.m_nCode) {
      case 4:
        eState = CZemoMiniStatusBase::enMsConnectionProblem;
        sMessage = "Connection problem: " + sRest;
        break;
      case 3:
        eState = CZemoMiniStatusBase::enMsAdditionalAuth;
        sMessage = "Additional authorization needed: " + sRest;
        break;
      case 2:
        eState = CZemoMiniStatusBase::enMsInvalidCredentials;
        sMessage = "Invalid credentials: " + sRest;
        break;
      default:
        eState = CZemoMiniStatusBase::enMsOtherError;
        sMessage = "Unknown error: " + sRest;
        break;
    }
  }
  if (m_pMiniStatus != nullptr) {
    const QzAccountInfo& acct = eProduct == 1 ? g_QzAcct_conn : g_qzAccount;
    // In effect codes 0 and 3 reach SetState, while 2, 4 and the unknown ones leave the shown
    // state alone.
    if (eState != CZemoMiniStatusBase::enMsConnectionProblem &&
        ((!acct.UserEmail.IsEmpty() && r.m_nCode == 0) ||
         (eState != CZemoMiniStatusBase::enMsInvalidCredentials &&
          eState != CZemoMiniStatusBase::enMsOtherError)))
      m_pMiniStatus->SetState(eProduct, eState, sMessage);
    // Any nonzero code clears the notifications, even when SetState was not called.
    if (eState != CZemoMiniStatusBase::enMsNone) m_pMiniStatus->ClearNotifications();
  }
}

void CZemoApp::UpdateGUI() {
  // This runs before the mount points are updated, so its ClearNotifications cannot wipe what they
  // post in the same tick. The two windows refresh last, after both steps have fed them.
  UpdateMiniStatusStateForProduct(1);
  UpdateAllMountPointGUI();
  if (m_pMiniStatus != nullptr) m_pMiniStatus->UpdateGUI();
  if (m_pForceUnmount != nullptr) m_pForceUnmount->UpdateGUI();
}
