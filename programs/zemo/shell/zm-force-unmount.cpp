// zm-force-unmount.cpp: the unresponsive mount points model and window (see
// zm-force-unmount.h).
#include "programs/zemo/shell/zm-force-unmount.h"

#include <QWidget>

#include "mounter/zm-mounted-servers.h"
#include "portable/sys/tav-log.h"
#include "ui/core/tav-ui-event.h"

using CStr = TAV::CStringT<char>;

CZemoForceUnmountBase::CZemoForceUnmountBase()
    : m_fnForcedUnmount([](const std::vector<CStr>& urls) { ZemoForcedUnmount(urls); }) {}

CZemoForceUnmountBase::~CZemoForceUnmountBase() = default;

CStr CZemoForceUnmountBase::DocumentMarkup() {
  return "<html><head><title>Unresponsive Mount Points</title>\n"
         "<const name=\"error.svg\"><svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 512 "
         "512\"><path fill=\"#e96b5a\" stroke=\"#000000\" stroke-width=\"1\" d=\"M216 48h80l-12 "
         "296h-56zM256 384a40 40 0 1 1 0 80a40 40 0 1 1 0-80z\"/></svg></const>\n"
         "<style>\n"
         "button { min-width: 80px; height: 24px; }\n"
         ".force_unmount_body { width: flexy; height: flexy; min-height: 320px; gaps: 18px; "
         "padding: 18px; }\n"
         ".explanation { font-family: Segoe UI; font-size: 14px; width: flexy; vertical-align: "
         "middle; }\n"
         ".mount_point_list { width: flexy; height: flexy; font-family: Segoe UI; font-size: 14px; "
         "gaps: 6px; padding: 6px; background-color: #ffffff; }\n"
         ".button_pane { gaps: 18px; text-align: right; }\n"
         "</style></head>\n"
         "<body id=\"body\" class=\"force_unmount_body\">\n"
         "<table class=\"explanation\"><tr><td><img src=\"const://?name=error.svg\" width=32px "
         "height=32px></td><td style=\"width:flexy; min-width:400px\"><div id=\"explanation1\" "
         "style=\"width:flexy\">These mount points "
         "were not responding to commands for some time</div><div id=\"explanation2\" "
         "style=\"width:flexy\">Unmounting "
         "them and mounting again may solve the problem</div></td></tr></table>\n"
         "<div id=\"entries\" class=\"mount_point_list\"></div>\n"
         "<div class=\"button_pane\"><button id=\"unmount_all\" onclick=\"OnUnmountAll\">Unmount "
         "All</button><button id=\"wait\" onclick=\"OnWait\">Wait</button></div>\n"
         "</body></html>";
}

bool CZemoForceUnmountBase::InitHelper(CStr& sErr) {
  TavTermErr err;
  if (!LoadFromHtml(DocumentMarkup(), err, sErr)) {
    TAV_ASSERT_EX(false, 0, "FALSE", 0);
    g_lf.WriteDateLogFmtA("CZemoForceUnmountBase::InitHelper: %s\n", sErr.GetRawString());
    return false;
  }
  m_bLoaded = true;
  return true;
}

void CZemoForceUnmountBase::AddOrUpdateMountPoint(const CStr& sUrl, const CStr& sName,
                                                  int nSeconds) {
  MountPointEntry& e = m_entries[sUrl.GetRawString()];
  e.m_sName = sName;
  e.m_nSeconds = nSeconds;
}

bool CZemoForceUnmountBase::RemoveMountPoint(const CStr& sUrl) {
  return m_entries.erase(sUrl.GetRawString()) > 0;
}

void CZemoForceUnmountBase::UpdateGUI() {
  CStr sList;
  for (const auto& kv : m_entries) {
    CStr sLine;
    CStr sName = kv.second.m_sName, sUrl = kv.first.c_str();
    // The texts are the mediator's: kept out of the markup.
    sName.Replace("]", "{tav-html-csbk}");
    sUrl.Replace("]", "{tav-html-csbk}");
    sLine.Format(
        "<div style=\"width:flexy; word-wrap:break-word\"><![CDATA[%s (%s), no response for %d "
        "seconds]]></div>",
        sName.GetRawString(), sUrl.GetRawString(), kv.second.m_nSeconds);
    sList += sLine;
  }
  if (m_bLoaded) ReplaceContent("entries", sList);
  const bool bAny = !m_entries.empty();
  bool bShow = false;
  if (m_nWait > 1) {
    m_nWait--;
  } else if (m_nWait == 1) {
    m_nWait = 0;
    bShow = bAny;
  } else {
    bShow = bAny;
  }
  if (bShow && !m_bShown) {
    ShowOurWindow();
    m_bShown = true;
  } else if (!bShow && m_bShown) {
    HideOurWindow();
    m_bShown = false;
  }
}

void CZemoForceUnmountBase::DoWait() {
  m_bShown = false;
  HideOurWindow();
  m_nWait = kWaitTicks;
}

void CZemoForceUnmountBase::HandleHtmlEvent(const CStr& sId, CTavUIEvent* pEvent, bool& bPassOn) {
  if (sId == "OnWait") {
    bPassOn = false;
    DoWait();
    return;
  }
  if (sId == "OnUnmountAll") {
    bPassOn = false;
    std::vector<CStr> urls;
    for (const auto& kv : m_entries) urls.push_back(CStr(kv.first.c_str()));
    g_lf.WriteDateLogFmtA("CZemoForceUnmountBase: Unmount All (%d)\n",
                          static_cast<int>(urls.size()));
    if (m_fnForcedUnmount) m_fnForcedUnmount(urls);
    return;
  }
  // The window's close button counts as "Wait".
  if (sId == "OnCmd" && pEvent != nullptr && pEvent->m_nCommandId == 2) {
    bPassOn = false;
    DoWait();
    return;
  }
  CTavUINewHtmlDialog::HandleHtmlEvent(sId, pEvent, bPassOn);
}

// --- the window ----------------------------------------------------------------------

CZmForceUnmountWindow::CZmForceUnmountWindow() {
  CStr sErr;
  if (!InitHelper(sErr)) return;
  Create(0);
  if (QWidget* w = GetWindow()) {
    w->setObjectName("zemo-force-unmount");
    w->resize(520, 380);
    w->hide();
  }
}

CZmForceUnmountWindow::~CZmForceUnmountWindow() {
  if (IsWindow()) DestroyWindow();
}

void CZmForceUnmountWindow::ShowOurWindow() {
  if (QWidget* w = GetWindow()) {
    w->show();
    w->raise();
  }
}

void CZmForceUnmountWindow::HideOurWindow() {
  if (QWidget* w = GetWindow()) w->hide();
}
