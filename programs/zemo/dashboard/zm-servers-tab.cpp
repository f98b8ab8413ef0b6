// zm-servers-tab.cpp: the servers tab base, its rows and cells, and the my
// computers tab (see zm-servers-tab.h).
#include "programs/zemo/dashboard/zm-servers-tab.h"

#include "programs/zemo/dashboard/zm-dashboard-async.h"
#include "programs/zemo/dashboard/zm-dashboard-list.h"
#include "programs/zemo/dashboard/zm-device-prop-dlg.h"
#include "programs/zemo/dashboard/zm-request-storage-dlg.h"
#include "programs/zemo/dashboard/zm-shared-by-me-tab.h"
#include "programs/zemo/dashboard/zm-static-servers-tab.h"

#include <QDesktopServices>
#include <QUrl>
#include <ctime>
#include <set>

#include <strings.h>
#include "filesys/qz-account-info.h"
#include "filesys/qz-connect-info.h"
#include "filesys/qz-file-sys-lib.h"
#include "filesys/qz-folder-coords.h"
#include "mounter/zm-mount-point.h"
#include "mounter/zm-mounted-servers.h"
#include "mounter/zm-mounter-state.h"
#include "portable/core/tav-ctype.h"
#include "portable/streams/tav-localize.h"
#include "portable/sys/tav-log.h"
#include "programs/zemo/shell/zm-alerts.h"
#include "programs/zemo/shell/zm-app.h"
#include "programs/zemo/zm-client-options.h"
#include "qztp/qz-mediator-shares.h"
#include "qztp/qztp-product.h"
#include "ui/markup/ttables-html-menu.h"

using CStr = TAV::CStringT<char>;

bool g_bZmDashMounterReady = true;

namespace {

std::function<int64_t()>& Clock() {
  static std::function<int64_t()> fn;
  return fn;
}
int64_t Now() { return Clock() ? Clock()() : static_cast<int64_t>(time(nullptr)); }

CDashboardServersTab::MountHook& MountHookRef() {
  static CDashboardServersTab::MountHook fn;
  return fn;
}

CDashboardServersTab::UnmountHook& UnmountHookRef() {
  static CDashboardServersTab::UnmountHook fn;
  return fn;
}

std::function<void(CDevicePropDialog&)>& PropertiesHook() {
  static std::function<void(CDevicePropDialog&)> s_fn;
  return s_fn;
}

bool DefaultMount(const CStr& sUrl, bool bOpen, CStr& sErr) {
  ZemoMountPoint* pMp = nullptr;
  ZemoMountedServer* pServer = nullptr;
  if (!ZemoFindMountPointOrServer(sUrl, &pMp, &pServer) || pMp == nullptr) {
    sErr.Format("Mount: cannot find mount point for %s", sUrl.GetRawString());
    return false;
  }
  pMp->SetToMount(false);
  if (bOpen && pMp->WaitMounted(0))
    QDesktopServices::openUrl(
        QUrl::fromLocalFile(QString::fromUtf8(pMp->MountFolder().GetRawString())));
  return true;
}

CStr Img(const char* pszName) {
  return CStr("<img src=\"const://?name=") + pszName + "\" width=\"16px\" height=\"16px\"/>";
}

constexpr int64_t kListedOfflineSeconds = 864000;
constexpr const char* kThisComputerText =
    "That's the computer you are currently on. Using ZEMO, you can access its drives from your "
    "other devices.";

}  // namespace

CStr ZmDashMenuText(const char* pszKey, const char* pszEnglish) {
  CStr sText;
  if (!CLocalizedString::StringIdToLocalized(pszKey, sText) || sText.IsEmpty()) sText = pszEnglish;
  return ZmDashEscape(sText);
}

CStr ZmDashEscape(const CStr& s) {
  CStr r;
  for (int i = 0; i < s.GetLength(); i++) {
    switch (s[i]) {
      case '&':
        r += "&amp;";
        break;
      case '<':
        r += "&lt;";
        break;
      case '>':
        r += "&gt;";
        break;
      case '"':
        r += "&quot;";
        break;
      default:
        r += s[i];
    }
  }
  return r;
}

CStr MakeOfflineStatusText(int64_t t, TavTermErr err, int64_t tNow) {
  if (t == 0 || t >= tNow || err != TavTErr_None) return "Offline";
  const int64_t d = tNow - t;
  CStr sAge;
  if (d >= 86400) {
    sAge.Format("%lld %s", static_cast<long long>(d / 86400), d < 172800 ? "day" : "days");
  } else if (d / 3600 >= 1) {
    sAge.Format("%lld %s", static_cast<long long>(d / 3600), d / 3600 == 1 ? "hour" : "hours");
  } else if (d / 60 >= 1) {
    sAge.Format("%lld %s", static_cast<long long>(d / 60), d / 60 == 1 ? "minute" : "minutes");
  }
  return "Seen " + sAge + " ago";
}

CStr QzServiceTypeStr(int32_t n) {
  switch (n) {
    case 1:
      return "RDC";
    case 2:
      return "VNC";
    case 3:
      return "WEB";
    case 4:
      return "QZTP";
    default: {
      CStr s;
      s.Format("Unkonwn Service Type %d", n);
      return s;
    }
  }
}

// --- the base --------------------------------------------------------------------

CDashboardServersTab::CDashboardServersTab(CZemoDashboardDlg* pDashboard, const char* pszTabId,
                                           const char* pszName, const char* pszHeader,
                                           const char* pszDescription, int nProduct)
    : CDashboardRowsTab(pDashboard, pszTabId, pszName, pszHeader, pszDescription, nProduct) {}

CDashboardServersTab::~CDashboardServersTab() = default;

void CDashboardServersTab::SetClockForTest(std::function<int64_t()> fn) { Clock() = std::move(fn); }
void CDashboardServersTab::SetMountHook(MountHook fn) { MountHookRef() = std::move(fn); }
void CDashboardServersTab::SetUnmountHook(UnmountHook fn) { UnmountHookRef() = std::move(fn); }

bool CDashboardServersTab::MountUrl(const CStr& sUrl, bool bOpen, CStr& sErr) {
  return MountHookRef() ? MountHookRef()(sUrl, bOpen, sErr) : DefaultMount(sUrl, bOpen, sErr);
}

void CDashboardServersTab::UnmountUrl(const CStr& sUrl, ZemoMountPoint* pMp) {
  if (UnmountHookRef())
    UnmountHookRef()(sUrl);
  else if (pMp != nullptr)
    pMp->SetToUnmount();
}

const ZmGuiMountListEntry* CDashboardServersTab::EntryOf(const CStr& sKey) const {
  auto it = m_entries.find(sKey.GetRawString());
  return it == m_entries.end() ? nullptr : &it->second;
}

int CDashboardServersTab::FindRow(const CStr& sKey) const {
  for (size_t i = 0; i < m_rows.size(); i++)
    if (m_rows[i].sKey == sKey) return static_cast<int>(i);
  return -1;
}

bool CDashboardServersTab::GetSelectedItemUrl(CStr& sUrl) const {
  for (const Row& r : m_rows) {
    if (r.nItemId == m_nSelectedItem) {
      sUrl = r.sKey;
      return !sUrl.IsEmpty();
    }
  }
  return false;
}

bool CDashboardServersTab::UpdateServerList() {
  const int64_t tNow = Now();
  std::map<std::string, ZmGuiMountListEntry> work;
  if (!g_ListedServersCS.TryLock("CDashboardServersTab::UpdateServerList - TryLock")) {
    g_lf.WriteDateLogA(
        "UpdateServerList: TryLock failed for g_ListedServersCS, there is a blocking process: "
        "review, cleaning, etc.\n");
    return false;
  }
  const bool bShowDead = ZmClientOptions().m_shell.m_bShowDeadDevices;
  for (auto& kv : g_ListedServers) {
    if (g_bZmShuttingDown) {
      g_ListedServersCS.Unlock();
      return false;
    }
    ZemoMountedServer& s = *kv.second;
    QzCritSecLock lock(s.m_server_cs, "Dashboard::UpdateServerList");
    const bool bOffline = s.m_eState == eZmMsOffline;
    const int64_t tSeen = s.m_tOfflineSince.GetTime();
    if (!s.m_bListed || (!bShowDead && bOffline) || !IsServerOurType(s) ||
        (bOffline && (tSeen == 0 || tNow - tSeen > kListedOfflineSeconds)))
      continue;
    ZmGuiMountListEntry& e = work[s.m_sUrl.GetRawString()];
    e.Init();
    e.SetServerData(s);
    for (auto& mkv : s.m_mountPoints) {
      ZemoMountPoint& mp = *mkv.second;
      QzCritSecLock mlock(mp.m_mp_state_cs, "Dashboard::UpdateServerList");
      ZmGuiMountListEntry& me = work[mkv.first];
      me.Init();
      me.SetServerData(s);
      me.SetMountData(mp);
      if (bOffline) me.m_status = eZmMsOffline;
    }
  }
  g_ListedServersCS.Unlock();

  m_nLastChanges = 0;
  CStr sLostSelection;
  for (size_t i = 0; i < m_rows.size();) {
    if (work.count(m_rows[i].sKey.GetRawString()) == 0) {
      if (m_rows[i].nItemId == m_nSelectedItem) {
        sLostSelection = ZemoGetServerNameOfUrl(m_rows[i].sKey);
        m_nSelectedItem = -1;
      }
      m_rows.erase(m_rows.begin() + static_cast<long>(i));
      m_nLastChanges++;
    } else {
      i++;
    }
  }
  int nReselect = -1;
  // The entry of each row, in display order (the map's nodes stay put).
  std::vector<const ZmGuiMountListEntry*> rowEntries(m_rows.size());
  std::set<std::string> shown;
  for (size_t i = 0; i < m_rows.size(); i++) {
    Row& r = m_rows[i];
    const auto it = work.find(r.sKey.GetRawString());
    rowEntries[i] = &it->second;
    shown.insert(it->first);
    std::vector<CStr> cells;
    ComputeItemValues(it->second, cells);
    r.cells.resize(cells.size());
    for (size_t c = 0; c < cells.size(); c++) {
      if (r.cells[c] != cells[c]) {
        r.cells[c] = std::move(cells[c]);
        m_nLastChanges++;
      }
    }
  }
  m_bRowsInOrder = true;
  if (CmpFunc cmp = GetListEntryCmpFunc()) {
    for (size_t i = 1; i < rowEntries.size() && m_bRowsInOrder; i++)
      m_bRowsInOrder = cmp(*rowEntries[i - 1], *rowEntries[i]) <= 0;
  }
  for (const auto& kv : work) {
    if (shown.count(kv.first) != 0) continue;
    std::vector<CStr> cells;
    ComputeItemValues(kv.second, cells);
    InsertItem(rowEntries, kv.second, CStr(kv.first.c_str()), std::move(cells));
    m_nLastChanges++;
    if (!kv.second.m_sPreviousName.IsEmpty() && kv.second.m_sPreviousName == sLostSelection)
      nReselect = m_nNextItemId - 1;
  }
  m_entries.swap(work);
  if (nReselect >= 0) m_nSelectedItem = nReselect;
  if (m_pListView) m_pListView->Sync();
  return true;
}

void CDashboardServersTab::InsertItem(std::vector<const ZmGuiMountListEntry*>& rowEntries,
                                      const ZmGuiMountListEntry& e, const CStr& sKey,
                                      std::vector<CStr> cells) {
  size_t pos = m_rows.size();
  if (CmpFunc cmp = GetListEntryCmpFunc()) {
    static const ZmGuiMountListEntry kEmpty;
    auto at = [&](size_t i) -> const ZmGuiMountListEntry& {
      return rowEntries[i] != nullptr ? *rowEntries[i] : kEmpty;
    };
    // Rows in order (the usual case): the first row after the entry is
    // found by halving; otherwise row by row.
    if (m_bRowsInOrder) {
      size_t lo = 0, hi = rowEntries.size();
      while (lo < hi) {
        const size_t mid = (lo + hi) / 2;
        if (cmp(e, at(mid)) < 0)
          hi = mid;
        else
          lo = mid + 1;
      }
      pos = lo;
    } else {
      for (size_t i = 0; i < rowEntries.size(); i++) {
        if (cmp(e, at(i)) < 0) {
          pos = i;
          break;
        }
      }
    }
  }
  m_rows.insert(m_rows.begin() + static_cast<long>(pos),
                Row{m_nNextItemId++, sKey, std::move(cells)});
  rowEntries.insert(rowEntries.begin() + static_cast<long>(pos), &e);
}

// --- cells -------------------------------------------------------------------------

CStr CDashboardServersTab::DecorateText(const CStr& sText, const ZmGuiMountListEntry& e) {
  const bool bDim = e.m_status == eZmMsOffline || e.IsBeingRemoved() || e.IsBeingRenamed();
  return CStr("<span style=\"width:flexy;word-wrap:break-word\"") +
         (bDim ? " class=\"offline_device\"" : "") + ">" + ZmDashEscape(sText) + "</span>";
}

CStr CDashboardServersTab::MakeStatusIconHTML(int32_t n) {
  const char* psz = !g_bZmDashMounterReady      ? "pc_off.svg"
                    : n == eZmMsMounted         ? "mounted.svg"
                    : n == eZmMsMounting        ? "mounting.svg"
                    : n == eZmMsOnlineUnMounted ? "unmounted.svg"
                                                : "pc_off.svg";
  return Img(psz);
}

CStr CDashboardServersTab::MakeMountButtonHTML(const ZmGuiMountListEntry& e) const {
  CStr sLabel, sEvent;
  if (g_bZmDashMounterReady) {
    switch (e.m_status) {
      case eZmMsOnlineUnMounted:
        sLabel = "Mount";
        sEvent = m_sMountEvent;
        break;
      case eZmMsMounting:
        sLabel = "Mounting";
        break;
      case eZmMsUnMounting:
        sLabel = "UnMounting";
        break;
      case eZmMsMounted:
        sLabel = "Mounted";
        sEvent = m_sMountEvent;
        break;
      default:
        break;
    }
  }
  const CStr sContent =
      MakeStatusIconHTML(e.m_status) + (sLabel.IsEmpty() ? CStr() : DecorateText(sLabel, e));
  if (g_bZmDashMounterReady && !sEvent.IsEmpty() && e.m_sNewName.IsEmpty())
    return "<span class=\"mount_button\" tooltiptext=\"" + sLabel + "\" onclick=\"" + sEvent +
           "\" style=\"cursor:pointer\">" + sContent + "</span>";
  return "<span class=\"mount_button_disabled\">" + sContent + "</span>";
}

CStr CDashboardServersTab::MakeExploreButtonHTML(const ZmGuiMountListEntry& e) const {
  if (e.m_status != eZmMsOffline)
    return "<span class=\"explore_button\" onclick=\"" + m_sExploreEvent +
           "\" style=\"cursor:pointer\">" + Img("explore-zemo.svg") + DecorateText("Explore", e) +
           "</span>";
  return "<span class=\"explore_button_disabled\">" + Img("explore-zemo-disabled.svg") + "</span>";
}

CStr CDashboardServersTab::MakeServiceButtonHTML(const ZmGuiMountListEntry& e, int nType) const {
  static const char* const kPrefix[] = {"rdc", "vnc", "web_proxy"};
  static const char* const kLabel[] = {"RDP", "VNC", "Web"};
  const int i = nType - 1;
  const int nPort = nType == 1 ? e.m_nRdpPort : nType == 2 ? e.m_nVncPort : e.m_nWebPort;
  const bool bConn = nType == 1   ? e.m_bRdpConnected
                     : nType == 2 ? e.m_bVncConnected
                                  : e.m_bWebConnected;
  const CStr& sEvent = nType == 1 ? m_sRdpEvent : nType == 2 ? m_sVncEvent : m_sWebEvent;
  CStr sIcon = kPrefix[i], sLabel;
  bool bEnabled = false;
  if (e.m_status == eZmMsOffline) {
    sIcon += nType == 3 ? "_unavailable.svg" : "_offline.svg";
  } else if (nPort < 1) {
    sIcon += "_unavailable.svg";
  } else if (bConn) {
    sIcon += "_connected.svg";
    sLabel = CStr(kLabel[i]) + " Connected";
    bEnabled = true;
  } else {
    sIcon += "_disconnected.svg";
    sLabel = kLabel[i];
    bEnabled = true;
  }
  CStr sContent = Img(sIcon.GetRawString());
  if (!sLabel.IsEmpty()) sContent += DecorateText(sLabel, e);
  if (nType == 2 && e.m_status != eZmMsOffline && nPort < 1 && e.m_sComment.Find("MacOS") >= 0)
    sContent +=
        "<span class=\"welcome_page_link_image\" "
        "onclick=\"OnHowToEnableVncServerMacosPageLink\" style=\"cursor:pointer\">" +
        Img("question_mark.svg") + "</span>";
  if (bEnabled && !sEvent.IsEmpty())
    return "<span class=\"action_button\" onclick=\"" + sEvent + "\" style=\"cursor:pointer\">" +
           sContent + "</span>";
  return "<span class=\"action_button_disabled\">" + sContent + "</span>";
}

CStr CDashboardServersTab::MakeStatusText(const ZmGuiMountListEntry& e) {
  CStr s;
  if (e.m_status != eZmMsOffline)
    s = e.m_bThisComputer ? "Online (This Computer)" : "Online";
  else
    s = MakeOfflineStatusText(e.m_tLastSeen, e.m_err, Now());
  return DecorateText(s, e);
}

CStr CDashboardServersTab::MakeCommentText(const ZmGuiMountListEntry& e) {
  CStr s;
  if (e.m_status == eZmMsOffline && e.m_err != TavTErr_None)
    s = e.m_sErr;
  else if (e.m_status == eZmMsMounting)
    s = "Mounting";
  else if (e.m_status == eZmMsUnMounting)
    s = "UnMounting";
  else if (e.m_status == eZmMsMounted && e.m_cDriveLetter != 0)
    s.Format("(%c:)", e.m_cDriveLetter);
  return s.IsEmpty() ? s : DecorateText(s, e);
}

// --- the context menu ----------------------------------------------------------------

bool CDashboardServersTab::GetSelectedServerInfo(CSelectedServerInfo& info) const {
  info = CSelectedServerInfo();
  if (!GetSelectedItemUrl(info.sUrl)) return false;
  info.bBusy = IsItemBeingRenamed(info.sUrl) || IsItemBeingRemoved(info.sUrl);
  if (!info.bBusy) {
    ZemoMountPoint* pMp = nullptr;
    ZemoMountedServer* pServer = nullptr;
    if (ZemoFindMountPointOrServer(info.sUrl, &pMp, &pServer) && pMp != nullptr) {
      info.bFound = true;
      info.status = pMp->GetState(false).m_mount_status;
      info.bMounted = info.status == eZmMsMounted;
    }
  }
  ZemoMountOptions opts;
  opts.m_sUrl = info.sUrl;
  ZemoGetMountOptions(opts);
  info.bAlwaysMounted = opts.m_bAlwaysMounted;
  return true;
}

CStr CDashboardServersTab::BuildContextMenuMarkup(const CSelectedServerInfo& info) const {
  auto item = [](const char* pszEvent, bool bEnabled, const char* pszExtra, const CStr& sText) {
    return CStr("<p onclick=\"") + pszEvent + "\" enabled=\"" + (bEnabled ? "1" : "0") + "\"" +
           pszExtra + ">" + sText + "</p>";
  };
  const bool bOnline = info.status != eZmMsOffline;
  CStr s = item("OnMountOpen", !info.bBusy && info.bFound && g_bZmDashMounterReady && bOnline, "",
                ZmDashMenuText("Cmd_Open", "Open"));
  s += item(
      "OnAlwaysMountToggle", bOnline && g_bZmDashMounterReady && !info.bBusy,
      info.bAlwaysMounted ? " id=\"always_mount\" value=\"1\"" : " id=\"always_mount\" value=\"0\"",
      ZmDashMenuText("Cmd_KeepAlwaysMounted", "Keep Always Mounted"));
  if (info.bMounted)
    s += item("OnUnmount", info.bFound, "", ZmDashMenuText("Btn_Unmount", "Unmount"));
  s += item("OnProperties", !info.bBusy, "", ZmDashMenuText("Cmd_Properties", "Properties"));
  AppendThisTabMenuItems(info, s);
  return s;
}

void CDashboardServersTab::ShowContextMenu(const TavPoint& pt) {
  CSelectedServerInfo info;
  if (!GetSelectedServerInfo(info) || m_pDashboard == nullptr) return;
  g_lf.WriteDateLogFmtA("Dashboard -> %s: context menu shown: \"%s\"\n", m_sTabId.GetRawString(),
                        info.sUrl.GetRawString());
  const CStr sMarkup =
      "<html><head></head><body iconsize=16>" + BuildContextMenuMarkup(info) + "</body></html>";
  CTavUIHtmlMenu menu;
  TavTermErr err;
  CStr sErr;
  if (!menu.LoadFromHtml(sMarkup, err, sErr)) {
    ZmMsgBoxSimple(m_pDashboard->GetWindow(), ("parsing menu: " + sErr).GetRawString(), 16);
    return;
  }
  if (QWidget* pWnd = m_pDashboard->GetWindow()) {
    const QPoint at = pWnd->mapToGlobal(QPoint(static_cast<int>(pt.X()), static_cast<int>(pt.Y())));
    menu.ShowAt(TavPoint(at.x(), at.y()), 0, nullptr);
  }
  const CStr sEvent = menu.GetResultEventId();
  if (sEvent.IsEmpty()) return;
  bool bPass = true;
  HandleHtmlEvent(sEvent, nullptr, bPass);
}

void CDashboardServersTab::OnAlwaysMountToggle() {
  CSelectedServerInfo info;
  if (!GetSelectedServerInfo(info)) return;
  const bool bNew = !info.bAlwaysMounted;
  ZemoMountPoint* pMp = nullptr;
  ZemoMountedServer* pServer = nullptr;
  const bool bFound = ZemoFindMountPointOrServer(info.sUrl, &pMp, &pServer) && pMp != nullptr;
  QWidget* pParent = m_pDashboard != nullptr ? m_pDashboard->GetWindow() : nullptr;
  if (bNew && bFound && pMp->m_bThisComputer &&
      ZmClientOptions().m_shell.m_bDoNotMountThisComputer) {
    ZmMsgBoxSimple(pParent, kThisComputerText, 16);
    return;
  }
  if (!bFound) {
    CStr sErr;
    sErr.Format("NULL mount point for: %s", info.sUrl.GetRawString());
    g_lf.WriteDateLogFmtA("OnAlwaysMountToggle: %s\n", sErr.GetRawString());
    ZmMsgBoxSimple(pParent, sErr.GetRawString(), 16);
  } else {
    ZemoMountOptions opts;
    opts.m_sUrl = info.sUrl;
    ZemoGetMountOptions(opts);
    if (opts.m_bAlwaysMounted != bNew) {
      opts.m_bAlwaysMounted = bNew;
      ZemoPutMountOptions(opts);
      if (bNew) g_bAccelerateServerReview = true;
    }
  }
  TavTermErr err;
  CStr sErr;
  if (!ZmSaveClientOptions(ZmClientOptions(), "AlwaysMountToggle", err, sErr)) {
    ZmMsgBoxSimple(pParent, "Cannot save mount settings", 16);
    return;
  }
  if (bNew && bFound && pMp->GetState(false).m_mount_status != eZmMsMounted) {
    CStr sMountErr;
    const bool bOk = MountHookRef() ? MountHookRef()(info.sUrl, false, sMountErr)
                                    : DefaultMount(info.sUrl, false, sMountErr);
    if (!bOk) ZmMsgBoxSimple(pParent, sMountErr.GetRawString(), 16);
  }
}

void CDashboardServersTab::ShowProperties() {
  CStr sUrl;
  if (!GetSelectedItemUrl(sUrl)) return;
  ZemoMountPoint* pMp = nullptr;
  ZemoMountedServer* pServer = nullptr;
  CStr sPath = sUrl, sName, sComment;
  bool bKnown = false;
  if (ZemoFindMountPointOrServer(sUrl, &pMp, &pServer)) {
    if (pMp != nullptr && !pMp->MountFolder().IsEmpty()) sPath = pMp->MountFolder();
    if (pServer != nullptr) {
      QzCritSecLock lock(pServer->m_server_cs, "ShowProperties");
      sName = pServer->m_sName;
      sComment = pServer->m_sDescription;
      bKnown = true;
    }
  }
  CDevicePropDialog dlg(sPath);
  if (bKnown) dlg.ShowServerInfo(sName, sComment);
  if (PropertiesHook()) {
    PropertiesHook()(dlg);
    return;
  }
  dlg.DoModal(0);
}

void CDashboardServersTab::SetPropertiesHook(std::function<void(CDevicePropDialog&)> fn) {
  PropertiesHook() = std::move(fn);
}

void CDashboardServersTab::OnUnmount() {
  CStr sUrl;
  if (!GetSelectedItemUrl(sUrl)) return;
  g_lf.WriteDateLogFmtA("OnUnmount: Url %s\n", sUrl.GetRawString());
  ZemoMountPoint* pMp = nullptr;
  ZemoMountedServer* pServer = nullptr;
  if (!ZemoFindMountPointOrServer(sUrl, &pMp, &pServer) || pMp == nullptr) {
    CStr sErr;
    sErr.Format("Cannot get mount point for: %s", sUrl.GetRawString());
    g_lf.WriteDateLogFmtA("OnUnmount: %s\n", sErr.GetRawString());
    ZmMsgBoxSimple(m_pDashboard != nullptr ? m_pDashboard->GetWindow() : nullptr,
                   sErr.GetRawString(), 16);
    return;
  }
  const int32_t st = pMp->GetState(false).m_mount_status;
  if (st != eZmMsMounted) {
    g_lf.WriteDateLogFmtA("OnUnmount: Not Ready to Unmount: status %d\n", st);
    return;
  }
  if (UnmountHookRef())
    UnmountHookRef()(sUrl);
  else
    pMp->SetToUnmount();
}

// --- actions -----------------------------------------------------------------------

bool CDashboardServersTab::DoMountOpen(TavTermErr& err, CStr& sErr) {
  CStr sUrl;
  if (!GetSelectedItemUrl(sUrl)) {
    err = TavTErr_Failure;
    sErr = "Selected Item not found";
    return false;
  }
  g_lf.WriteDateLogFmtA("DoMountOpen: Url %s\n", sUrl.GetRawString());
  ZemoMountPoint* pMp = nullptr;
  ZemoMountedServer* pServer = nullptr;
  if (!ZemoFindMountPointOrServer(sUrl, &pMp, &pServer) || pMp == nullptr) {
    err = TavTErr_Failure;
    sErr.Format("Cannot get mount point for: %s", sUrl.GetRawString());
    return false;
  }
  const ZemoMountPointState st = pMp->GetState(false);
  if (pMp->m_bThisComputer) {
    err = TavTErr_Failure;
    sErr = kThisComputerText;
    return false;
  }
  switch (st.m_mount_status) {
    case eZmMsMounted:
      QDesktopServices::openUrl(
          QUrl::fromLocalFile(QString::fromUtf8(pMp->MountFolder().GetRawString())));
      g_lf.WriteDateLogA("DoMountOpen: Ret OK\n");
      return true;
    case eZmMsMounting:
      g_lf.WriteDateLogA("DoMountOpen: Already in the process of mounting. Ret OK\n");
      return true;
    case eZmMsOnlineUnMounted: {
      const bool bOk =
          MountHookRef() ? MountHookRef()(sUrl, true, sErr) : DefaultMount(sUrl, true, sErr);
      if (!bOk) {
        err = TavTErr_Failure;
        return false;
      }
      g_lf.WriteDateLogA("DoMountOpen: Ret OK\n");
      return true;
    }
    default:
      err = TavTErr_Failure;
      sErr.Format("DoMountOpen: Not Ready to Mount: status %d\n", st.m_mount_status);
      return false;
  }
}

bool CDashboardServersTab::DoOpenInZemoExplorer(TavTermErr& err, CStr& sErr) {
  CStr sUrl;
  if (!GetSelectedItemUrl(sUrl)) {
    err = TavTErr_Failure;
    sErr = "Selected Item not found";
    return false;
  }
  g_lf.WriteDateLogFmtA("DoOpenInZemoExplorer: Url %s\n", sUrl.GetRawString());
  QzFolderConnOptsFileList location;
  location.m_fc.sAcctKeyA = "qztps://" + g_QzAcct_conn.UserId;
  location.m_fc.sServerDirA = ZemoGetServerNameOfUrl(sUrl);
  pid_t pid = 0;
  if (!ZmDashLaunchExplorer(location, pid, err, sErr)) {
    g_lf.WriteDateLogFmtA("LaunchZemoExplorerWithParam(sExplorerParam, ...) failed, sErr='%s'\n",
                          sErr.GetRawString());
    ZmMsgBoxSimple(m_pDashboard != nullptr ? m_pDashboard->GetWindow() : nullptr,
                   sErr.GetRawString(), 16);
  }
  return true;
}

void CDashboardServersTab::HandleHtmlEvent(const CStr& sEvent, CTavUIEvent* pEvent, bool& bPassOn) {
  if (sEvent == "OnActivate") {
    CZemoDashboardTab::HandleHtmlEvent(sEvent, pEvent, bPassOn);
    bPassOn = false;
    UpdateServerList();
    m_bUpdates = true;
    UpdateTabLayout();
    return;
  }
  if (sEvent == "OnDeactivate") {
    CZemoDashboardTab::HandleHtmlEvent(sEvent, pEvent, bPassOn);
    bPassOn = false;
    m_bUpdates = false;
    if (m_pListView) m_pListView->Relayout();
    return;
  }
  if ((!m_sMountEvent.IsEmpty() && sEvent == m_sMountEvent) || sEvent == "OnMountOpen") {
    bPassOn = false;
    TavTermErr err;
    CStr sErr;
    if (!DoMountOpen(err, sErr)) {
      g_lf.WriteDateLogFmtA("DoMountOpen: ERR %s\n", sErr.GetRawString());
      ZmMsgBoxSimple(m_pDashboard->GetWindow(), sErr.GetRawString(), 16);
    }
    return;
  }
  if (!m_sExploreEvent.IsEmpty() && sEvent == m_sExploreEvent) {
    bPassOn = false;
    TavTermErr err;
    CStr sErr;
    if (!DoOpenInZemoExplorer(err, sErr)) {
      g_lf.WriteDateLogFmtA("DoOpenInZemoExplorer: ERR %s\n", sErr.GetRawString());
      ZmMsgBoxSimple(m_pDashboard != nullptr ? m_pDashboard->GetWindow() : nullptr,
                     sErr.GetRawString(), 16);
    }
    return;
  }
  if (sEvent == "OnAlwaysMountToggle") {
    bPassOn = false;
    OnAlwaysMountToggle();
    return;
  }
  if (sEvent == "OnUnmount") {
    bPassOn = false;
    OnUnmount();
    return;
  }
  if (m_bActive && sEvent.CompareNoCase("OnProperties") == 0) {
    bPassOn = false;
    ShowProperties();
    return;
  }
  // The fix button hides the panel and asks for a review; the next tick
  // lays the tab out again from what the review found.
  if (sEvent == Id("OnFix")) m_nLayoutState = 0;
  CZemoDashboardTab::HandleHtmlEvent(sEvent, pEvent, bPassOn);
}

void CDashboardServersTab::UpdateGUI() {
  if ((IsTabSignedIn() ? 1 : 2) != m_nLayoutState) UpdateTabLayout();
  UpdateServerList();
}

bool CDashboardServersTab::IsTabSignedIn() const {
  return IsProductSignedIn(m_pDashboard, m_nProduct);
}

void CDashboardServersTab::FillErrorData(int nCode, bool bHasUserId, const CStr& sReviewError,
                                         CStr& sSummary, CStr& sDetails, CStr& sButton) {
  sButton = "Sign In";
  sDetails = "Click the button below to sign in.";
  switch (nCode) {
    case 3:
      sSummary = "Enter One-Time Password";
      sDetails = "Click the button below to enter your One-Time Password (OTP) and continue.";
      sButton = "Enter OTP";
      break;
    case 4:
      sSummary = "Failed to connect to server";
      sDetails = sReviewError;
      break;
    case 2:
      sDetails = "Click the button below to setup account.";
      if (bHasUserId) {
        sSummary = "Credentials are invalid";
        sButton = "Setup Account";
      } else {
        sSummary = "Signed Out";
      }
      break;
    default:
      sSummary = "Not signed in";
  }
}

void CDashboardServersTab::UpdateTabLayout() {
  const bool bSigned = IsTabSignedIn();
  m_nLayoutState = bSigned ? 1 : 2;
  if (m_pDashboard == nullptr) return;
  ShowSignInLayout(*this, bSigned);
  if (m_pListView) m_pListView->Relayout();
}

void CDashboardServersTab::ShowSignInLayout(CZemoDashboardTab& tab, bool bSigned) {
  CZemoDashboardDlg* pDash = tab.Dashboard();
  if (pDash == nullptr) return;
  if (bSigned) {
    tab.HideError();
  } else {
    int nCode = 0;
    CStr sReviewError;
    {
      QzCritSecLock lock(g_ZemoServersReviewResultCS, "CDashboardServersTab::UpdateTabLayout");
      nCode = static_cast<int>(g_ZemoServersReviewResult.m_nCode);
      sReviewError = g_ZemoServersReviewResult.m_sMessage;
    }
    CStr sSummary, sDetails, sButton;
    FillErrorData(nCode, !g_QzAcct_conn.UserId.IsEmpty(), sReviewError, sSummary, sDetails,
                  sButton);
    tab.ShowError(sDetails.IsEmpty() ? sSummary : sSummary + "\n" + sDetails);
    pDash->SetText(tab.Id("error_fix"), sButton);
  }
  pDash->SetVisible(tab.Id("list"), bSigned);
}

bool CDashboardServersTab::IsProductSignedIn(CZemoDashboardDlg* pDash, int nProduct) {
  if (nProduct == 0) return !g_qzAccount.UserId.IsEmpty();  // the sibling product's account
  if (pDash != nullptr && pDash->App() != nullptr) return pDash->App()->IsSignedIn();
  return !g_QzAcct_conn.UserId.IsEmpty();
}

// --- my computers ------------------------------------------------------------------

CMyComputersTab::CMyComputersTab(CZemoDashboardDlg* pDashboard)
    : CDashboardServersTab(pDashboard, "devices", "My Computers", "My Computers",
                           "These are your ZEMO Devices where Sharing is turned On:", 1) {
  m_columns = {{"device", "Device", 150, 20},
               {"remote_disk", "Remote Disk", 220, 20},
               {"remote_desktop", "Remote Desktop", 160, 20},
               {"tunnels", "Tunnels", 80, 20},
               {"status", "Status", 320, 20}};
  m_sMountEvent = "OnMyComputers_Mount";
  m_sExploreEvent = "OnMyComputers_Explore";
  m_sRdpEvent = "OnMyComputers_RDP";
  m_sVncEvent = "OnMyComputers_VNC";
  m_sWebEvent = "OnMyComputers_WebProxy";
}

int CMyComputersTab::CmpListEntries(const ZmGuiMountListEntry& a, const ZmGuiMountListEntry& b) {
  return tav_stricmp(a.m_sName.GetRawString(), b.m_sName.GetRawString());
}

bool CMyComputersTab::IsServerOurType(const ZemoMountedServer& s) const { return s.m_eKind == 0; }

void CMyComputersTab::ComputeItemValues(const ZmGuiMountListEntry& e,
                                        std::vector<CStr>& cells) const {
  cells = {DecorateText(e.m_sName, e), MakeRemoteDiskCellHTML(e),
           MakeServiceButtonHTML(e, 1) + MakeServiceButtonHTML(e, 2), MakeServiceButtonHTML(e, 3),
           MakeStatusText(e) + MakeCommentText(e)};
}

// --- shared with me ----------------------------------------------------------------

CSharedWithMeTab::CSharedWithMeTab(CZemoDashboardDlg* pDashboard)
    : CDashboardServersTab(pDashboard, "shared_with_me", "Shared with Me", "Shared With Me",
                           "These folders have been shared with you by other ZEMO users:", 1) {
  m_columns = {{"share_name", "Share Name", 220, 20},
               {"from_user", "From User", 180, 20},
               {"read_only", "Read-Only", 94, 20},
               {"remote_disk", "Remote Disk", 220, 20},
               {"status", "Status", 250, 20}};
  m_sMountEvent = "OnSharedWithMe_Mount";
  m_sExploreEvent = "OnSharedWithMe_Explore";
}

namespace {
std::function<bool(const CStr&)>& SwmConfirmHook() {
  static std::function<bool(const CStr&)> s_fn;
  return s_fn;
}
std::function<void(const CStr&)>& SwmMessageHook() {
  static std::function<void(const CStr&)> s_fn;
  return s_fn;
}
const char kRenameActionId[] = "RENAME_ACTION";
const char kRemoveAccessActionId[] = "REMOVE_ACCESS_ACTION";
}  // namespace

CQuorvaneComputersTab::CQuorvaneComputersTab(CZemoDashboardDlg* pDashboard)
    : CDashboardServersTab(pDashboard, "qz_devices", "Quor-Vane-no-substitute Devices",
                           "Quor-Vane-no-substitute Devices",
                           "These are your Quor-Vane-no-substitute Devices where Sharing is turned "
                           "On:",
                           0) {
  m_columns = {{"device", "Device", 150, 20},
               {"remote_disk", "Remote Disk", 120, 60},
               {"status", "Status", 420, 20}};
  m_sMountEvent = "OnQZComputers_Mount";
}

bool CQuorvaneComputersTab::IsServerOurType(const ZemoMountedServer& s) const {
  return s.m_eKind == 3;
}

int CQuorvaneComputersTab::CmpListEntries(const ZmGuiMountListEntry& a,
                                          const ZmGuiMountListEntry& b) {
  return strcasecmp(a.m_sName.GetRawString(), b.m_sName.GetRawString());
}

void CQuorvaneComputersTab::ComputeItemValues(const ZmGuiMountListEntry& e,
                                              std::vector<CStr>& cells) const {
  cells = {DecorateText(e.m_sName, e), MakeMountButtonHTML(e),
           MakeStatusText(e) + MakeCommentText(e)};
}

CStr CQuorvaneComputersTab::MakeDescription(const CStr& sDisplayName, const CStr& sEmail) {
  const CStr sAccount = sDisplayName.IsEmpty() ? sEmail : sDisplayName + " (" + sEmail + ")";
  return "Quor-Vane-no-substitute Devices where Sharing is turned On for " + sAccount + ":";
}

void CQuorvaneComputersTab::UpdateListDescription() {
  if (m_pDashboard == nullptr || m_pDashboard->GetElementById(Id("description")) == nullptr) return;
  m_pDashboard->SetText(Id("description"),
                        MakeDescription(g_qzAccount.DisplayName, g_qzAccount.UserEmail));
}

void CQuorvaneComputersTab::HandleHtmlEvent(const CStr& sEvent, CTavUIEvent* pEvent,
                                            bool& bPassOn) {
  if (sEvent == "OnActivate") {
    CDashboardServersTab::HandleHtmlEvent(sEvent, pEvent, bPassOn);
    if (!g_qzAccount.UserId.IsEmpty()) UpdateListDescription();
    return;
  }
  if (m_bActive && sEvent == "OnQuorvaneListDoubleClick") {
    bPassOn = false;
    if (!g_bZmDashMounterReady) return;
    TavTermErr err;
    CStr sErr;
    if (!DoMountOpen(err, sErr)) {
      g_lf.WriteDateLogFmtA("DoMountOpen: ERR %s\n", sErr.GetRawString());
      ZmMsgBoxSimple(m_pDashboard ? m_pDashboard->GetWindow() : nullptr, sErr.GetRawString(), 16);
    }
    return;
  }
  CDashboardServersTab::HandleHtmlEvent(sEvent, pEvent, bPassOn);
}

CSharedWithMeTab::~CSharedWithMeTab() = default;

void CSharedWithMeTab::SetConfirmHook(std::function<bool(const CStr&)> fn) {
  SwmConfirmHook() = std::move(fn);
}
void CSharedWithMeTab::SetMessageHook(std::function<void(const CStr&)> fn) {
  SwmMessageHook() = std::move(fn);
}

bool CSharedWithMeTab::IsItemBeingRenamed(const CStr& sUrl) const {
  return ZemoIsSharedWithMeFolderBeingRenamed(sUrl);
}

bool CSharedWithMeTab::IsItemBeingRemoved(const CStr& sUrl) const {
  return ZemoIsSharedWithMeFolderBeingRemoved(sUrl);
}

int CSharedWithMeTab::Outstanding() const { return m_pAsync ? m_pAsync->Outstanding() : 0; }

void CSharedWithMeTab::Message(const CStr& sText) {
  if (SwmMessageHook()) {
    SwmMessageHook()(sText);
    return;
  }
  ZmMsgBoxSimple(m_pDashboard ? m_pDashboard->GetWindow() : nullptr, sText.GetRawString(), 16);
}

bool CSharedWithMeTab::IsMounted(const CStr& sUrl, const char* pszTag) {
  ZemoMountPoint* pMp = nullptr;
  ZemoMountedServer* pServer = nullptr;
  if (!ZemoFindMountPointOrServer(sUrl, &pMp, &pServer) || pMp == nullptr) return false;
  (void)pszTag;
  return pMp->GetState(false).m_mount_status > eZmMsOnlineUnMounted;
}

void CSharedWithMeTab::AppendThisTabMenuItems(const CSelectedServerInfo& info, CStr& s) const {
  const char* pszEnabled = info.bBusy ? "0" : "1";
  s += "<hr/>";
  s += CStr("<p onclick=\"OnRename\" enabled=\"") + pszEnabled + "\">" +
       ZmDashMenuText("RenameSharedWithMe", "Rename") + "</p>";
  s += CStr("<p onclick=\"OnRemoveAccessToSharedFolder\" enabled=\"") + pszEnabled + "\">" +
       ZmDashMenuText("Cmd_Remove", "Remove") + "</p>";
}

void CSharedWithMeTab::OnRename() {
  CSelectedServerInfo info;
  if (!GetSelectedServerInfo(info)) {
    TAV_ASSERT_EX(false, 0, "FALSE", 0);
    return;
  }
  if (info.bBusy) return;
  const ZmGuiMountListEntry* pEntry = EntryOf(info.sUrl);
  const CStr sName = pEntry != nullptr ? pEntry->m_sName : ZemoGetServerNameOfUrl(info.sUrl);
  if (IsMounted(info.sUrl, "OnRename")) {
    Message("Share \"" + sName + "\".\nPlease unmount it before rename.");
    return;
  }
  CStr sNew = sName;
  if (!PromptForNewDashboardShareName(m_pDashboard ? m_pDashboard->GetWindow() : nullptr, sNew))
    return;
  if (!m_pAsync) m_pAsync = std::make_unique<CHtmlListAsyncActions>();
  const CStr sUrl = info.sUrl;
  m_pAsync->StartActionForRow(
      m_nSelectedItem, kRenameActionId,
      [sUrl, sNew](TavTermErr& err, CStr& sErr) {
        if (ZemoRenameSharedWithMeFolder(sUrl, sNew, err, sErr)) return true;
        g_lf.WriteDateLogFmtA("Dashboard -> Shared With me: %s: ZemoRenameSharedWithMeFolder: %s\n",
                              sUrl.GetRawString(), sErr.GetRawString());
        return false;
      },
      [this, sUrl, sName](bool bOk, TavTermErr, const CStr& sErr) {
        if (bOk) return;  // the review brings the new name
        ZemoMountPoint* pMp = nullptr;
        ZemoMountedServer* pServer = nullptr;
        if (ZemoFindMountPointOrServer(sUrl, &pMp, &pServer) && pServer != nullptr) {
          TavTermErr e2;
          CStr s2;
          QzCritSecLock lock(pServer->m_server_cs, "OnRenameActionError");
          pServer->Rename(CStr(), e2, s2);
        }
        UpdateServerList();
        Message("Unable to rename Share \"" + sName + "\":\n" + sErr);
      });
  g_bAccelerateServerReview = true;
  UpdateServerList();
}

void CSharedWithMeTab::OnRemoveAccessToSharedFolder() {
  CSelectedServerInfo info;
  if (!GetSelectedServerInfo(info)) {
    TAV_ASSERT_EX(false, 0, "FALSE", 0);
    return;
  }
  if (info.bBusy) return;
  const ZmGuiMountListEntry* pEntry = EntryOf(info.sUrl);
  const CStr sName = pEntry != nullptr ? pEntry->m_sName : ZemoGetServerNameOfUrl(info.sUrl);
  if (IsMounted(info.sUrl, "OnRemove")) {
    Message("Share \"" + sName + "\". Please unmount before leaving it.");
    return;
  }
  const CStr sText = "Remove your access to this shared folder?\n\nShare Name: " + sName +
                     "\nFrom User: " + (pEntry ? pEntry->GetFromUser() : CStr()) +
                     "\nRead-Only: " + (pEntry && pEntry->m_bReadOnly ? "Yes" : "No");
  const bool bYes = SwmConfirmHook()
                        ? SwmConfirmHook()(sText)
                        : ZmMsgBoxSimple(m_pDashboard ? m_pDashboard->GetWindow() : nullptr,
                                         sText.GetRawString(), 4 | 0x20) == 6;
  if (!bYes) return;
  if (!m_pAsync) m_pAsync = std::make_unique<CHtmlListAsyncActions>();
  const CStr sUrl = info.sUrl;
  m_pAsync->StartActionForRow(
      m_nSelectedItem, kRemoveAccessActionId,
      [sUrl](TavTermErr& err, CStr& sErr) {
        if (ZemoRemoveSharedWithMeFolder(sUrl, err, sErr)) return true;
        g_lf.WriteDateLogFmtA("Dashboard -> Shared With me: %s: ZemoRemoveSharedWithMeFolder: %s\n",
                              sUrl.GetRawString(), sErr.GetRawString());
        return false;
      },
      [this, sUrl, sName](bool bOk, TavTermErr, const CStr& sErr) {
        if (bOk) return;
        ZemoMountPoint* pMp = nullptr;
        ZemoMountedServer* pServer = nullptr;
        if (ZemoFindMountPointOrServer(sUrl, &pMp, &pServer) && pServer != nullptr) {
          TavTermErr e2;
          CStr s2;
          QzCritSecLock lock(pServer->m_server_cs, "OnRemoveAccessToSharedFolderError");
          pServer->SetDeletingNotNeeded(e2, s2);
        }
        g_bAccelerateServerReview = true;
        UpdateServerList();
        Message("Remove access to folder" + (sName.IsEmpty() ? CStr() : " \"" + sName + "\"") +
                ":\n" + sErr);
      });
  g_bAccelerateServerReview = true;
  UpdateServerList();
}

void CSharedWithMeTab::HandleHtmlEvent(const CStr& sEvent, CTavUIEvent* pEvent, bool& bPassOn) {
  if (m_bActive && sEvent == "OnRename") {
    bPassOn = false;
    OnRename();
    return;
  }
  if (m_bActive && sEvent == "OnRemoveAccessToSharedFolder") {
    bPassOn = false;
    OnRemoveAccessToSharedFolder();
    return;
  }
  CDashboardServersTab::HandleHtmlEvent(sEvent, pEvent, bPassOn);
}

int CSharedWithMeTab::CmpListEntries(const ZmGuiMountListEntry& a, const ZmGuiMountListEntry& b) {
  const int n = tav_stricmp(a.GetFromUser().GetRawString(), b.GetFromUser().GetRawString());
  return n != 0 ? n : tav_stricmp(a.m_sName.GetRawString(), b.m_sName.GetRawString());
}

bool CSharedWithMeTab::IsServerOurType(const ZemoMountedServer& s) const { return s.m_eKind == 2; }

void CSharedWithMeTab::ComputeItemValues(const ZmGuiMountListEntry& e,
                                         std::vector<CStr>& cells) const {
  CStr sStatus;
  if (e.IsBeingRemoved())
    sStatus = DecorateText("Deleting...", e);
  else if (e.IsBeingRenamed())
    sStatus = DecorateText("Renaming...", e);
  else
    sStatus = MakeStatusText(e) + MakeCommentText(e);
  cells = {DecorateText(e.IsBeingRenamed() ? e.m_sNewName : e.m_sName, e),
           DecorateText(e.GetFromUser(), e), DecorateText(e.m_bReadOnly ? "Yes" : "No", e),
           MakeRemoteDiskCellHTML(e), sStatus};
}

// --- storage -----------------------------------------------------------------------

CStorageTab::CStorageTab(CZemoDashboardDlg* pDashboard)
    : CDashboardServersTab(pDashboard, "storage", "Online Storage", "Storage",
                           "Your personal Storage folders on ZEMO Storage servers:", 1) {
  m_columns = {{"device", "Device", 150, 20},
               {"storage_size", "Storage Size", 120, 20},
               {"free_size", "Free Size", 120, 20},
               {"remote_disk", "Remote Disk", 220, 20},
               {"status", "Status", 540, 20}};
  m_sMountEvent = "OnStorage_Mount";
  m_sExploreEvent = "OnStorage_Explore";
}

bool CStorageTab::IsServerOurType(const ZemoMountedServer& s) const { return s.m_eKind == 1; }

CStr CStorageTab::SizeText(int64_t n) {
  if (n < 0) return "--";
  static const char* const kUnits[] = {"B", "KB", "MB", "GB", "TB", "PB"};
  double d = static_cast<double>(n);
  size_t i = 0;
  while (d >= 1000.0 && i + 1 < sizeof(kUnits) / sizeof(kUnits[0])) {
    d /= 1000.0;
    i++;
  }
  CStr s;
  if (i == 0)
    s.Format("%lld B", static_cast<long long>(n));
  else
    s.Format("%.2f %s", d, kUnits[i]);
  return s;
}

int64_t CStorageTab::Lookup(const std::map<std::string, int64_t>& m, const CStr& sKey) {
  auto it = m.find(sKey.GetRawString());
  if (it != m.end()) return it->second;
  for (const auto& kv : m)
    if (strcasecmp(kv.first.c_str(), sKey.GetRawString()) == 0) return kv.second;
  return -1;
}

namespace {
std::function<bool(const CStr&, int64_t&)>& FreeSizeHook() {
  static std::function<bool(const CStr&, int64_t&)> s_fn;
  return s_fn;
}
}  // namespace

CStorageTab::~CStorageTab() = default;

void CStorageTab::SetFreeSizeHook(std::function<bool(const CStr&, int64_t&)> fn) {
  FreeSizeHook() = std::move(fn);
}

int CStorageTab::Outstanding() const { return m_pAsync ? m_pAsync->Outstanding() : 0; }

void CStorageTab::FetchStorageSizes() {
  if (!IsTabSignedIn()) {
    m_quota.clear();
    return;
  }
  std::set<std::string> names;
  for (const Row& r : m_rows) {
    const CStr sName = ZemoGetServerNameOfUrl(r.sKey);
    if (sName.IsEmpty() || Lookup(m_quota, sName) != -1 || m_quota.count(sName.GetRawString()))
      continue;
    names.insert(sName.GetRawString());
  }
  if (names.empty()) return;
  if (!m_pAsync) m_pAsync = std::make_unique<CHtmlListAsyncActions>();
  for (const auto& n : names) m_quota[n] = -1;  // asked for
  const QzAccountInfo acct = g_QzAcct_conn;
  auto spResult = std::make_shared<std::map<std::string, int64_t>>();
  m_pAsync->Run(
      [acct, spResult](TavTermErr& err, CStr& sErr) {
        QztpProduct product;
        QzSetupDefaultProduct(product);
        TAV::CTavList<QmUserFolderGrant> grants;
        if (!TavQzAccountGetShared(product, acct, true, grants, err, sErr)) return false;
        for (__POSITION* pos = grants.GetHeadPosition(); pos != nullptr;) {
          const QmUserFolderGrant& g = grants.GetNext(pos);
          if (g.m_sFrUserIdA == "storage" && !g.m_sToServerA.IsEmpty())
            (*spResult)[g.m_sToServerA.GetRawString()] = g.m_nQuota;
        }
        return true;
      },
      [this, spResult](bool bOk, TavTermErr, const CStr& sErr) {
        if (!bOk) {
          g_lf.WriteDateLogFmtA("Dashboard -> storage: Storage size fetch: %s\n",
                                sErr.GetRawString());
          return;
        }
        for (const auto& kv : *spResult) m_quota[kv.first] = kv.second;
        UpdateServerList();
      });
}

void CStorageTab::RefreshFreeSizes(bool bForce) {
  if (m_bFreeRunning) return;
  if (!IsTabSignedIn() || m_rows.empty()) {
    m_free.clear();
    m_tLastFree = 0;
    return;
  }
  const int64_t tNow = Now();
  if (!bForce && m_tLastFree != 0 && tNow - m_tLastFree < 60) return;
  std::vector<CStr> urls;
  for (const Row& r : m_rows)
    if (!r.sKey.IsEmpty()) urls.push_back(r.sKey);
  if (urls.empty()) {
    m_free.clear();
    m_tLastFree = 0;
    return;
  }
  if (!m_pAsync) m_pAsync = std::make_unique<CHtmlListAsyncActions>();
  m_tLastFree = tNow;
  m_bFreeRunning = true;
  const QzConnectInfo conn = QzAccountToConnectInfo(g_QzAcct_conn);
  auto fnHook = FreeSizeHook();
  auto spResult = std::make_shared<std::map<std::string, int64_t>>();
  m_pAsync->Run(
      [urls, conn, fnHook, spResult](TavTermErr&, CStr&) {
        for (const CStr& sUrl : urls) {
          int64_t nFree = -1;
          if (fnHook) {
            if (fnHook(sUrl, nFree) && nFree >= 0) (*spResult)[sUrl.GetRawString()] = nFree;
            continue;
          }
          TAV::CTavAutoPtr<QzFileSys> pFs(FileSysLib::CreateByUrl(sUrl));
          if (!pFs) {
            g_lf.WriteDateLogFmtA("Storage free size: %s %s: err=%d %s\n", "CreateByUrl",
                                  sUrl.GetRawString(), 6, "Cannot create file system");
            continue;
          }
          QzFolderCoords coords;
          coords.conn = conn;
          coords.conn.m_sUrlA = sUrl;
          TavTermErr err;
          CStr sErr;
          if (!pFs->ConnectFS(coords, nullptr, err, sErr)) {
            g_lf.WriteDateLogFmtA("Storage free size: %s %s: err=%d %s\n", "ConnectFS",
                                  sUrl.GetRawString(), static_cast<int>(err), sErr.GetRawString());
            continue;
          }
          int64_t nTotal = 0, nAvail = 0;
          if (pFs->GetFreeDiskSpace(CStr(), nFree, nTotal, nAvail, err, sErr)) {
            if (nFree >= 0) (*spResult)[sUrl.GetRawString()] = nFree;
          } else {
            g_lf.WriteDateLogFmtA("Storage free size: %s %s: err=%d %s\n", "GetFreeDiskSpace",
                                  sUrl.GetRawString(), static_cast<int>(err), sErr.GetRawString());
          }
        }
        return true;
      },
      [this, spResult](bool, TavTermErr, const CStr&) {
        m_bFreeRunning = false;
        m_free = *spResult;
        UpdateServerList();
      });
}

CStr CStorageTab::GetContent() {
  CStr s = CZemoDashboardTab::GetContent();
  const CStr sBar = "<tr><td><table gaps=\"6\"><tr><td><button id=\"" + Id("add-storage") +
                    "\" onclick=\"OnAddStorage\" tooltiptext=\"Click to add new personal storage "
                    "space. You'll be able to select the size in the next step.\">Add</button>"
                    "</td></tr></table></td></tr>\n";
  const int nAt = s.Find(CStr("<tr><td id=\"") + Id("error") + "\"");
  return nAt < 0 ? s + sBar : CStr(s.GetRawString(), nAt) + sBar + CStr(s.GetRawString() + nAt);
}

void CStorageTab::HandleHtmlEvent(const CStr& sEvent, CTavUIEvent* pEvent, bool& bPassOn) {
  if (m_bActive && sEvent == "OnAddStorage") {
    bPassOn = false;
    g_lf.WriteDateLogA("Dashboard -> storage: button pushed: Add\n");
    QWidget* pParent = m_pDashboard ? m_pDashboard->GetWindow() : nullptr;
    if (!m_rows.empty()) {
      ZmMsgBoxSimple(pParent,
                     "More storage is not available until future versions. Contact support if "
                     "needed now.",
                     0x30);
      return;
    }
    CRequestStorageDlg dlg;
    dlg.DoModal(0);
    g_bAccelerateServerReview = true;
    UpdateServerList();
    FetchStorageSizes();
    RefreshFreeSizes(true);
    return;
  }
  if (sEvent == "OnActivate") {
    CDashboardServersTab::HandleHtmlEvent(sEvent, pEvent, bPassOn);
    FetchStorageSizes();
    RefreshFreeSizes(true);
    return;
  }
  CDashboardServersTab::HandleHtmlEvent(sEvent, pEvent, bPassOn);
}

void CStorageTab::UpdateGUI() {
  CDashboardServersTab::UpdateGUI();
  FetchStorageSizes();
  RefreshFreeSizes(false);
}

void CStorageTab::ComputeItemValues(const ZmGuiMountListEntry& e, std::vector<CStr>& cells) const {
  const int64_t nQuota = Lookup(m_quota, e.m_sName);
  const int64_t nFree = e.m_status != eZmMsOffline ? Lookup(m_free, e.m_sUrl) : -1;
  cells = {DecorateText(e.m_sName, e), DecorateText(SizeText(nQuota), e),
           DecorateText(SizeText(nFree), e), MakeRemoteDiskCellHTML(e),
           MakeStatusText(e) + MakeCommentText(e)};
}
