// zm-public-links-tab.cpp: the public links tab (see zm-public-links-tab.h).
#include "programs/zemo/dashboard/zm-public-links-tab.h"

#include <strings.h>
#include <QString>
#include <QWidget>
#include <algorithm>

#include "backends/http/qz-oauth2-consent.h"
#include "filesys/qz-account-info.h"
#include "mounter/zm-mounted-servers.h"
#include "portable/files/tav-path.h"
#include "portable/formats/tav-url.h"
#include "portable/sys/tav-log.h"
#include "portable/sys/tav-time.h"
#include "programs/zemo/dashboard/zm-dashboard-list.h"
#include "programs/zemo/dashboard/zm-gui-mount-list-entry.h"
#include "programs/zemo/dashboard/zm-public-link-dlg.h"
#include "programs/zemo/dashboard/zm-servers-tab.h"
#include "programs/zemo/shell/zm-alerts.h"
#include "qztp/qz-mediator-shares.h"
#include "qztp/qztp-product.h"
#include "ui/markup/ttables-html-menu.h"
#include "ui/qt/tav-ui-clipboard.h"

using CStr = TAV::CStringT<char>;

bool g_bUpdatePublicLinksToFiles = false;

namespace {

std::function<bool(const CStr&)>& ConfirmHook() {
  static std::function<bool(const CStr&)> s_fn;
  return s_fn;
}
std::function<void(const CStr&)>& OpenUrlHook() {
  static std::function<void(const CStr&)> s_fn;
  return s_fn;
}
std::function<bool()>& AddHook() {
  static std::function<bool()> s_fn;
  return s_fn;
}

CStr Img(const char* pszName) {
  return CStr("<img src=\"const://?name=") + pszName + "\" width=\"16px\" height=\"16px\"/>";
}

CStr Decorate(const CStr& sText, int32_t nStatus) {
  return CStr("<span style=\"width:flexy;word-wrap:break-word\"") +
         (nStatus == eZmMsOffline ? " class=\"offline_device\"" : "") + ">" + ZmDashEscape(sText) +
         "</span>";
}

int32_t StatusOf(const QmPublicLinkGrant& link) {
  ZmGuiMountListEntry e;
  ZmGetServerGuiInfo(GetPublicLinkServerUrlFromGrant(link), e);
  return e.m_status;
}

}  // namespace

CStr GetPublicLinkServerUrlFromGrant(const QmPublicLinkGrant& link) {
  return "qztps://" + link.m_sFrCompIdA + "." + g_QzAcct_conn.UserId + ".zemo";
}

CStr ZmMakePublicLinkURL(const CStr& sLinkId, bool bFolder) {
  return QzMakePublicLinkUrl(sLinkId, bFolder);
}

CStr ZmFormatPublicLinkURLForDisplay(const CStr& sUrl) {
  UrlParts parts;
  TavTermErr err;
  CStr sErr;
  if (!TavParseUrl(sUrl, parts, err, sErr)) {
    g_lf.WriteDateLogFmtA("ZmFormatPublicLinkURLForDisplay: cannot parse URL, err = %s\n",
                          sErr.GetRawString());
    return sUrl;
  }
  CStr sHost = parts.m_sServer;
  if (sHost.GetLength() >= 4 && strncasecmp(sHost.GetRawString(), "www.", 4) == 0)
    sHost = CStr(sHost.GetRawString() + 4);
  CStr sId;
  const int nAt = sUrl.Find("linkid=");
  if (nAt >= 0) {
    const char* p = sUrl.GetRawString() + nAt + 7;
    const char* pEnd = strchr(p, '&');
    sId = pEnd ? CStr(p, static_cast<int>(pEnd - p)) : CStr(p);
    if (sId.GetLength() >= 9)
      sId = CStr(sId.GetRawString(), 2) + "..." + CStr(sId.GetRawString() + sId.GetLength() - 4);
  }
  CStr sPath = parts.m_sPath;
  if (sPath.GetLength() >= 17) {
    const char* pLast = strrchr(sPath.GetRawString(), '/');
    sPath = "/..." + CStr(pLast != nullptr ? pLast : sPath.GetRawString());
  }
  CStr s = sHost + sPath;
  if (!sId.IsEmpty()) s += "?linkid=" + sId;
  return s;
}

void CPublicFileLinksTab::SetConfirmHook(std::function<bool(const CStr&)> fn) {
  ConfirmHook() = std::move(fn);
}
void CPublicFileLinksTab::SetOpenUrlHook(std::function<void(const CStr&)> fn) {
  OpenUrlHook() = std::move(fn);
}
void CPublicFileLinksTab::SetAddHook(std::function<bool()> fn) { AddHook() = std::move(fn); }

CPublicFileLinksTab::CPublicFileLinksTab(CZemoDashboardDlg* pDashboard)
    : CDashboardRowsTab(pDashboard, "public_file_links", "Public Links", "Public Links",
                        "Links to files and folders that remain publicly accessible to anyone "
                        "with them until expiration:",
                        1) {
  m_columns = {{"from_device", "From Device", 150, 20},
               {"from_file", "From File/Folder", 250, 20},
               {"expires", "Expires", 150, 100},
               {"public_link", "Link", 64, 40}};
}

CStr CPublicFileLinksTab::GetContent() {
  CStr s = CZemoDashboardTab::GetContent();
  const CStr sBar =
      "<tr><td><table gaps=\"6\"><tr>"
      "<td><button id=\"" +
      Id("add_publink_button") +
      "\" onclick=\"OnAddPublicLinkToFile\" tooltiptext=\"Click to select a file to share "
      "publicly.\">Add</button></td>"
      "<td><button id=\"" +
      Id("remove_publink_button") +
      "\" onclick=\"OnRemovePublicLinkToFile\" tooltiptext=\"Click to stop sharing the selected "
      "file publicly.\">Remove</button></td>"
      "<td><input type=\"checkbox\" id=\"" +
      Id("show_offline") + "\" onclick=\"OnShowOfflineDevices(" + m_sTabId +
      ")\">Show offline devices</td>"
      "<td id=\"" +
      Id("progress") +
      "\" class=\"tab_progress\" style=\"width:flexy\">Loading public links...</td>"
      "</tr></table></td></tr>\n";
  const int nAt = s.Find(CStr("<tr><td id=\"") + Id("error") + "\"");
  return nAt < 0 ? s + sBar : CStr(s.GetRawString(), nAt) + sBar + CStr(s.GetRawString() + nAt);
}

void CPublicFileLinksTab::ShowProgress(const char* pszText) {
  if (m_pDashboard == nullptr || m_pDashboard->GetElementById(Id("progress")) == nullptr) return;
  if (pszText != nullptr) m_pDashboard->SetText(Id("progress"), pszText);
  m_pDashboard->SetVisible(Id("progress"), pszText != nullptr);
}

void CPublicFileLinksTab::ReloadListFromServer() {
  if (m_bFetching) {
    m_bRefetch = true;  // once more when this one answered
    return;
  }
  if (g_QzAcct_conn.UserId.IsEmpty()) return;  // signed out: nothing to ask for
  m_bFetching = true;
  m_fetchErr = TavTErr_None;
  m_sFetchErr.Empty();
  ShowProgress("Loading public links...");
  const QzAccountInfo acct = g_QzAcct_conn;
  auto spLinks = std::make_shared<std::vector<QmPublicLinkGrant>>();
  m_async.Run(
      [acct, spLinks](TavTermErr& err, CStr& sErr) {
        QztpProduct product;
        QzSetupDefaultProduct(product);
        TAV::CTavList<QmPublicLinkGrant> list;
        if (!TavQzAccountGetPubLinks(product, acct, list, err, sErr)) return false;
        for (__POSITION* pos = list.GetHeadPosition(); pos != nullptr;)
          spLinks->push_back(list.GetNext(pos));
        return true;
      },
      [this, spLinks](bool bOk, TavTermErr err, const CStr& sErr) {
        OnFetched(bOk, err, sErr, *spLinks);
      });
}

void CPublicFileLinksTab::OnFetched(bool bOk, TavTermErr err, const CStr& sErr,
                                    const std::vector<QmPublicLinkGrant>& links) {
  m_bFetching = false;
  if (bOk) {
    m_links = links;
    std::sort(
        m_links.begin(), m_links.end(), [](const QmPublicLinkGrant& a, const QmPublicLinkGrant& b) {
          const int n = strcasecmp(a.m_sFrCompIdA.GetRawString(), b.m_sFrCompIdA.GetRawString());
          if (n != 0) return n < 0;
          return strcasecmp(a.m_sItemPathA.GetRawString(), b.m_sItemPathA.GetRawString()) < 0;
        });
  } else {
    m_links.clear();
    m_fetchErr = err;
    m_sFetchErr = sErr;
    g_lf.WriteDateLogFmtA("Dashboard -> %s: TavQzAccountGetPubLinks: %s\n", m_sTabId.GetRawString(),
                          sErr.GetRawString());
  }
  ShowProgress(m_nRemoving > 0 ? "Removing public link..." : nullptr);
  RefreshVisibleList();
  if (m_bRefetch) {
    m_bRefetch = false;
    ReloadListFromServer();
  }
}

CStr CPublicFileLinksTab::MakeGrantKey(const QmPublicLinkGrant& link) {
  CStr s;
  s.Format("%s\n%d", link.m_sLinkIdA.GetRawString(), link.m_bIsFolder ? 1 : 0);
  return s;
}

bool CPublicFileLinksTab::CanOpenPublicLink(const QmPublicLinkGrant& link) {
  return StatusOf(link) != eZmMsOffline;
}

bool CPublicFileLinksTab::GetSelectedGrant(QmPublicLinkGrant& link) const {
  auto it = m_rowLinks.find(m_nSelectedItem);
  if (it == m_rowLinks.end()) return false;
  link = it->second;
  return true;
}

CStr CPublicFileLinksTab::MakeActionsHTML(int32_t nStatus) const {
  CStr s = "<span class=\"public_link_actions\">";
  s += "<span class=\"public_link_action_button\" tooltiptext=\"Copy Link to Clipboard\" "
       "onclick=\"OnPublicLinkCopy\" style=\"cursor:pointer\">" +
       Img("public_link_copy.svg") + "Copy</span> ";
  if (nStatus != eZmMsOffline) {
    s += "<span class=\"public_link_action_button\" tooltiptext=\"Open\" "
         "onclick=\"OnPublicLinkOpen\" style=\"cursor:pointer\">" +
         Img("public_link_open.svg") + "Open</span>";
  } else {
    s += "<span class=\"public_link_action_button_disabled\" tooltiptext=\"Open\">" +
         Img("public_link_open.svg") + "Open</span>";
  }
  return s + "</span>";
}

void CPublicFileLinksTab::UpdateLayout() {
  if (m_fetchErr != TavTErr_None) {
    ShowError(m_sFetchErr.IsEmpty() ? CStr("The public links could not be fetched") : m_sFetchErr);
  } else {
    HideError();
  }
  if (m_pListView != nullptr) m_pListView->Relayout();
}

void CPublicFileLinksTab::RefreshVisibleList() {
  CStr sKeep;
  QmPublicLinkGrant kept;
  const bool bKeep = GetSelectedGrant(kept);
  if (bKeep) sKeep = MakeGrantKey(kept);
  m_rows.clear();
  m_rowLinks.clear();
  m_async.ClearRunningActions();
  m_nSelectedItem = -1;
  const bool bShowDead = ZmClientOptions().m_shell.m_bShowDeadDevices;
  int nReselect = -1;
  for (const QmPublicLinkGrant& link : m_links) {
    const CStr sUrl = GetPublicLinkServerUrlFromGrant(link);
    ZmGuiMountListEntry e;
    ZmGetServerGuiInfo(sUrl, e);
    m_statuses[sUrl.GetRawString()] = e.m_status;
    if (e.m_status == eZmMsOffline && !bShowDead) continue;
    Row r;
    r.nItemId = m_nNextItemId++;
    r.sKey = MakeGrantKey(link);
    r.cells.push_back(Decorate(link.m_sFrCompIdA, e.m_status));
    r.cells.push_back(Decorate(TavConvertOfficialPathToDisplay(link.m_sItemPathA), e.m_status));
    r.cells.push_back(
        Decorate(CTimeToStrGeneralA(CTime(link.m_tExpires), "%Y-%m-%d %H:%M", true), e.m_status));
    r.cells.push_back(MakeActionsHTML(e.m_status));
    m_rowLinks[r.nItemId] = link;
    if (bKeep && r.sKey == sKeep) nReselect = r.nItemId;
    m_rows.push_back(std::move(r));
  }
  if (bKeep) {
    if (nReselect >= 0) {
      m_nSelectedItem = nReselect;
    } else {
      g_lf.WriteDateLogFmtA(
          "CPublicFileLinksTab::RefreshVisibleList: selected public link disappeared: "
          "link-id='%s', from-user='%s', from-comp='%s', from-item='%s'\n",
          kept.m_sLinkIdA.GetRawString(), kept.m_sFrUserIdA.GetRawString(),
          kept.m_sFrCompIdA.GetRawString(), kept.m_sItemPathA.GetRawString());
    }
  }
  UpdateLayout();
  SyncList();
}

void CPublicFileLinksTab::UpdateGUI() {
  const int nState = g_QzAcct_conn.UserId.IsEmpty() ? 2 : 1;
  if (nState != m_nLayoutState) {
    m_nLayoutState = nState;
    UpdateLayout();
  }
  if (ZemoHaveMountStatusesChanged("CPublicFileLinksTab::HaveMountStatusesChanged", m_statuses) ||
      g_bUpdatePublicLinksToFiles) {
    g_bUpdatePublicLinksToFiles = false;
    ReloadListFromServer();
  }
}

void CPublicFileLinksTab::OnCopyLink() {
  g_lf.WriteDateLogA(
      "Dashboard -> Public Links: context menu item selected: Copy Link to "
      "Cipboard\n");
  QmPublicLinkGrant link;
  if (!GetSelectedGrant(link)) return;
  const QString s =
      QString::fromUtf8(ZmMakePublicLinkURL(link.m_sLinkIdA, link.m_bIsFolder).GetRawString());
  GfCopyTextToClipboard(0, TAV::CStringT<char16_t>(reinterpret_cast<const char16_t*>(s.utf16())), 1,
                        0);
}

void CPublicFileLinksTab::OnOpen() {
  g_lf.WriteDateLogA("Dashboard -> Public Links: context menu item selected: Open\n");
  QmPublicLinkGrant link;
  if (!GetSelectedGrant(link) || !CanOpenPublicLink(link)) return;
  const CStr sUrl = ZmMakePublicLinkURL(link.m_sLinkIdA, link.m_bIsFolder);
  if (OpenUrlHook()) {
    OpenUrlHook()(sUrl);
    return;
  }
  TavTermErr err;
  CStr sErr;
  if (!QzShowUrlInDefaultBrowser(sUrl, err, sErr))
    g_lf.WriteDateLogFmtA("Dashboard -> Public Links: open: %s\n", sErr.GetRawString());
}

bool CPublicFileLinksTab::RemoveSelectedPublicLink() {
  QmPublicLinkGrant link;
  if (!GetSelectedGrant(link)) return false;
  const CStr sText = "Disable public access to this file?\n\nFrom device: " + link.m_sFrCompIdA +
                     "\nFrom file: " + link.m_sItemPathA;
  const bool bYes = ConfirmHook()
                        ? ConfirmHook()(sText)
                        : ZmMsgBoxSimple(m_pDashboard ? m_pDashboard->GetWindow() : nullptr,
                                         sText.GetRawString(), 4 | 0x20) == 6;
  if (!bYes) return false;
  m_nRemoving++;
  ShowProgress("Removing public link...");
  const QzAccountInfo acct = g_QzAcct_conn;
  const CStr sLinkId = link.m_sLinkIdA;
  m_async.Run(
      [acct, sLinkId](TavTermErr& err, CStr& sErr) {
        QztpProduct product;
        QzSetupDefaultProduct(product);
        return TavQzAccountDeletePubLink(product, acct, sLinkId, err, sErr);
      },
      [this](bool bOk, TavTermErr, const CStr& sErr) {
        m_nRemoving--;
        ShowProgress(m_bFetching ? "Loading public links..." : nullptr);
        if (!bOk) {
          ZmMsgBoxSimple(m_pDashboard ? m_pDashboard->GetWindow() : nullptr,
                         ("Remove public link to file\n\n" + sErr).GetRawString(), 16);
          return;
        }
        g_bUpdatePublicLinksToFiles = true;
        ReloadListFromServer();
      });
  return true;
}

CStr CPublicFileLinksTab::BuildContextMenuMarkup(const QmPublicLinkGrant& link) const {
  return CStr("<p onclick=\"OnPublicLinkOpen\" enabled=\"") +
         (CanOpenPublicLink(link) ? "1" : "0") + "\">" + ZmDashMenuText("Cmd_Open", "Open") +
         "</p><p onclick=\"OnRemovePublicLinkToFile\" enabled=\"1\">" +
         ZmDashMenuText("Cmd_Remove", "Remove") +
         "</p><p onclick=\"OnPublicLinkCopy\" enabled=\"1\">" +
         ZmDashMenuText("RemovePubLink_Cmd_CopyLink", "Copy Link to Clipboard") + "</p>";
}

void CPublicFileLinksTab::ShowContextMenu(const TavPoint& pt) {
  QmPublicLinkGrant link;
  if (!GetSelectedGrant(link) || m_pDashboard == nullptr) return;
  g_lf.WriteDateLogFmtA("Dashboard -> Public Links: context menu shown: \"%s\"\n",
                        link.m_sLinkIdA.GetRawString());
  CTavUIHtmlMenu menu;
  TavTermErr err;
  CStr sErr;
  if (!menu.LoadFromHtml(
          "<html><head></head><body iconsize=16>" + BuildContextMenuMarkup(link) + "</body></html>",
          err, sErr)) {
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

void CPublicFileLinksTab::HandleHtmlEvent(const CStr& sEvent, CTavUIEvent* pEvent, bool& bPassOn) {
  if (sEvent == "OnActivate") {
    CZemoDashboardTab::HandleHtmlEvent(sEvent, pEvent, bPassOn);
    m_bUpdates = true;
    ReloadListFromServer();
    RefreshVisibleList();
    if (m_pDashboard != nullptr)
      m_pDashboard->SetCheckBoxCheck(Id("show_offline"),
                                     ZmClientOptions().m_shell.m_bShowDeadDevices);
    return;
  }
  if (sEvent == "OnDeactivate") {
    CZemoDashboardTab::HandleHtmlEvent(sEvent, pEvent, bPassOn);
    m_bUpdates = false;
    return;
  }
  if (!m_bActive) return;  // the row and toolbar events are those of the tab shown
  if (sEvent == "OnPublicLinkCopy") {
    bPassOn = false;
    OnCopyLink();
  } else if (sEvent == "OnPublicLinkOpen") {
    bPassOn = false;
    OnOpen();
  } else if (sEvent == "OnAddPublicLinkToFile") {
    bPassOn = false;
    if (AddHook() ? AddHook()() : ZmCreatePublicLinkGUI(CStr(), 0)) ReloadListFromServer();
  } else if (sEvent == "OnRemovePublicLinkToFile") {
    bPassOn = false;
    RemoveSelectedPublicLink();
  } else if (sEvent == "OnPublicFileLinksContextMenu") {
    bPassOn = false;
  } else if (sEvent.Find("OnShowOfflineDevices") == 0) {
    g_lf.WriteDateLogA("Dashboard -> Public Links: click: Show offline devices checkbox\n");
    if (sEvent.Find("(" + m_sTabId + ")") < 0) return;
    bPassOn = false;
    ZemoClientOptions opts = ZmClientOptions();
    opts.m_shell.m_bShowDeadDevices =
        m_pDashboard != nullptr && m_pDashboard->GetCheckBoxCheck(Id("show_offline"));
    TavTermErr err;
    CStr sErr;
    if (!ZmSaveClientOptions(opts, "Show offline devices", err, sErr))
      g_lf.WriteDateLogFmtA("Dashboard -> Public Links: %s\n", sErr.GetRawString());
    RefreshVisibleList();
  } else if (sEvent == Id("OnFix")) {
    bPassOn = false;
    HideError();
    ReloadListFromServer();
  }
}
