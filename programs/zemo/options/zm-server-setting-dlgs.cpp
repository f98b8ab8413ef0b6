// zm-server-setting-dlgs.cpp: the web proxy and VNC server setting
// dialogs.
#include "programs/zemo/options/zm-server-setting-dlgs.h"

#include <cerrno>
#include <cstdlib>

#include <QApplication>

#include <chrono>
#include <thread>

#include "fileserver/qz-manage-client.h"
#include "fileserver/qz-server-settings-and-users.h"
#include "programs/zemo/shell/zm-alerts.h"
#include "ui/core/tav-ui-event.h"

using CStr = TAV::CStringT<char>;

namespace {

const char kPortRangeText[] = "The range of port numbers from 1 to 49151 can be used";

const char kWebProxyMarkup[] =
    "<html><head><title>Web Proxy server</title><style>"
    "body { padding: 18px; gaps: 9px; background-color: white; }"
    "button { min-width: 80px; min-height: 24px; }"
    "</style></head><body><table gaps='9'>"
    "<tr><td><input type='checkbox' id='pWebProxy' onclick='OnWebProxy' tooltiptext='If checked, "
    "ZEMO will be allowed to browse the internet through this computer from your other devices "
    "where ZEMO is installed'><label for='pWebProxy'>Turn on browsing the internet through this "
    "computer</label></td></tr>"
    "<tr><td id='pCaption' style='min-width: 320px'>Web Proxy routes your web traffic through an "
    "secure connection, enabling you to browse the internet as if you are on the remote "
    "server's network. This method is useful for accessing geo-restricted content or "
    "bypassing local network filters</td></tr>"
    "<tr><td align='right'><button id='pCancel' onclick='OnCancel'>Cancel</button>"
    "<button id='pOk' onclick='OnOK' default='true'>OK</button></td></tr>"
    "</table></body></html>";

const char kVNCMarkup[] =
    "<html><head><style>"
    "body { padding: 18px; background-color: white; }"
    "button { min-width: 80px; min-height: 24px; }"
    "</style></head><body><table gaps='9' style='min-width: 360px'>"
    "<tr><td><input type='checkbox' id='pVNCServer' onclick='OnVNCServer'><label "
    "for='pVNCServer'>Turn on Screen Sharing via VNC of this computer</label></td></tr>"
    "<tr id='vnc_port_group'><td><input type='checkbox' id='pDynamicPort' "
    "onclick='OnDynamicPortChanged'><label for='pDynamicPort'>Use dynamic port numbers</label>"
    "<input id='pStaticPort' tooltiptext='The range of port numbers from 1 to 49151 can be "
    "used'></td></tr>"
    "<tr id='vnc_auth_passwd_group'><td><input type='checkbox' id='pUsePassword' "
    "onclick='OnUsePasswordChanged'><label for='pUsePassword'>User must enter this "
    "password:</label><input type='password' id='pPassword'></td></tr>"
    "<tr id='vnc_lock_session_group'><td><input type='checkbox' id='pVNCLockSession' "
    "onclick='OnVNCLockSessionChanged'><label for='pVNCLockSession'>Lock server screen when the "
    "last client connection closes in minutes:</label><input id='pVNCLockSessionTimeOut'></td></tr>"
    "<tr><td align='right'><button id='pOk' onclick='OnOK' default='true'>OK</button>"
    "<button id='pCancel' onclick='OnCancel'>Cancel</button></td></tr>"
    "</table></body></html>";

// A decimal number of the whole text (blanks around allowed); false for
// anything else, and for numbers beyond 32 bits.
bool ParseInt(const CStr& sText, int32_t& n) {
  CStr s = sText;
  s.Trim();
  if (s.IsEmpty()) return false;
  char* pEnd = nullptr;
  errno = 0;
  const long long v = strtoll(s.GetRawString(), &pEnd, 10);
  if (pEnd == nullptr || *pEnd != 0 || errno == ERANGE || v < INT32_MIN || v > INT32_MAX)
    return false;
  n = static_cast<int32_t>(v);
  return true;
}

}  // namespace

CWebProxyServerSettingDialog::CWebProxyServerSettingDialog() {
  NoStandardButton(kTavWindowMiniaturizeButton);
  NoStandardButton(kTavWindowZoomButton);
  SetResize(false);
  TavTermErr err;
  CStr sErr;
  m_bLoaded = LoadFromHtml(kWebProxyMarkup, err, sErr);
  TAV_SOFTASSERT(m_bLoaded);
  SetMinSize(TavSize(360, 240));
}

void CWebProxyServerSettingDialog::OnCreate() {
  CTavUINewHtmlDialog::OnCreate();
  if (m_bLoaded) SetCheckBoxCheck("pWebProxy", m_bWebProxy);
}

void CWebProxyServerSettingDialog::HandleHtmlEvent(const CStr& sId, CTavUIEvent*, bool&) {
  if (sId == CStr("OnLoad")) {
    SetCheckBoxCheck("pWebProxy", m_bWebProxy);
  } else if (sId == CStr("OnWebProxy")) {
    m_bWebProxy = GetCheckBoxCheck("pWebProxy");
  } else if (sId == CStr("OnOK")) {
    EndDialog(1);
  } else if (sId == CStr("OnCancel")) {
    EndDialog(2);
  }
}

CVNCServerSettingDialog::CVNCServerSettingDialog() {
  NoStandardButton(kTavWindowMiniaturizeButton);
  NoStandardButton(kTavWindowZoomButton);
  TavTermErr err;
  CStr sErr;
  m_bLoaded = LoadFromHtml(kVNCMarkup, err, sErr);
  TAV_SOFTASSERT(m_bLoaded);
}

void CVNCServerSettingDialog::OnCreate() {
  CTavUINewHtmlDialog::OnCreate();
  SetWindowTitle(u"Screen Sharing via VNC");
  if (m_bLoaded) InitVNCControls();
}

void CVNCServerSettingDialog::InitVNCControls() {
  SetCheckBoxCheck("pVNCServer", m_bVNCServer);
  const char* const aOthers[] = {"pDynamicPort", "pStaticPort", "pUsePassword",
                                 "pPassword",    "pVNCLockSession", "pVNCLockSessionTimeOut"};
  if (!m_bVNCServer) {
    for (const char* psz : aOthers) SetVisible(psz, false);
    return;
  }
  SetVisible("pDynamicPort", true);
  CStr s;
  if (m_nStaticPort != 0) {
    SetCheckBoxCheck("pDynamicPort", false);
    s.Format("%d", m_nStaticPort);
    SetText("pStaticPort", s);
    SetVisible("pStaticPort", true);
  } else {
    SetCheckBoxCheck("pDynamicPort", true);
    SetText("pStaticPort", "5900");
    SetVisible("pStaticPort", false);
  }
  SetVisible("pUsePassword", true);
  SetCheckBoxCheck("pUsePassword", !m_sPassword.IsEmpty());
  SetText("pPassword", m_sPassword);
  SetVisible("pPassword", !m_sPassword.IsEmpty());
  SetVisible("pVNCLockSession", true);
  if (m_nLockTimeout == -1) {
    SetCheckBoxCheck("pVNCLockSession", false);
    SetText("pVNCLockSessionTimeOut", "5");
    SetVisible("pVNCLockSessionTimeOut", false);
  } else {
    SetCheckBoxCheck("pVNCLockSession", true);
    s.Format("%d", m_nLockTimeout);
    SetText("pVNCLockSessionTimeOut", s);
    SetVisible("pVNCLockSessionTimeOut", true);
  }
}

void CVNCServerSettingDialog::GetVNCSettings() {
  m_bVNCServer = GetCheckBoxCheck("pVNCServer");
  if (GetCheckBoxCheck("pDynamicPort")) {
    m_nStaticPort = 0;
  } else {
    int32_t n = -1;
    // A text that is no number is an invalid port (never taken for 0,
    // which would mean a dynamic port).
    m_nStaticPort = ParseInt(GetText("pStaticPort"), n) ? n : -1;
  }
  m_sPassword = GetCheckBoxCheck("pUsePassword") ? GetText("pPassword") : CStr();
  if (GetCheckBoxCheck("pVNCLockSession")) {
    int32_t n = 5;
    m_nLockTimeout = ParseInt(GetText("pVNCLockSessionTimeOut"), n) && n >= 0 ? n : 5;
  } else {
    m_nLockTimeout = -1;
  }
}

bool CVNCServerSettingDialog::CheckVNCControls(CStr& sErr) {
  GetVNCSettings();
  if (m_nStaticPort == 0 || (m_nStaticPort >= 1 && m_nStaticPort <= 49151)) return true;
  SetFocusById("pStaticPort");
  sErr = kPortRangeText;
  return false;
}

bool CVNCServerSettingDialog::Submit() {
  CStr sErr;
  if (CheckVNCControls(sErr)) return true;
  ZmMsgBoxSimple(GetWindow(), sErr.GetRawString(), 0x30);
  return false;
}

void CVNCServerSettingDialog::HandleHtmlEvent(const CStr& sId, CTavUIEvent* pEvent, bool&) {
  if (sId == CStr("OnLoad")) {
    InitVNCControls();
  } else if (sId == CStr("OnVNCServer")) {
    const bool bOn = GetCheckBoxCheck("pVNCServer");
    if (!bOn) GetVNCSettings();
    m_bVNCServer = bOn;
    InitVNCControls();
    AdjustWindowPos(42);
  } else if (sId == CStr("OnDynamicPortChanged")) {
    SetVisible("pStaticPort", !GetCheckBoxCheck("pDynamicPort"));
  } else if (sId == CStr("OnUsePasswordChanged")) {
    SetVisible("pPassword", GetCheckBoxCheck("pUsePassword"));
  } else if (sId == CStr("OnVNCLockSessionChanged")) {
    SetVisible("pVNCLockSessionTimeOut", GetCheckBoxCheck("pVNCLockSession"));
  } else if (sId == CStr("OnOK")) {
    // A refused port keeps the dialog open for a correction.
    if (Submit()) EndDialog(1);
  } else if (sId == CStr("OnCancel")) {
    EndDialog(2);
  } else if (sId == CStr("OnCmd") && pEvent != nullptr && pEvent->m_nCommandId == 1) {
    Submit();
  }
}

bool ZmVNCServerSetup(const CStr&, ICopyCallbacks*, TavTermErr& err, CStr& sErr) {
  err = TavTErr_Failure;
  sErr = "VNC server has not been implemented yet";
  return false;
}

namespace {

// The small window shown while the server restarts.
class CZmWaitServerDialog : public CTavUINewHtmlDialog {
 public:
  CZmWaitServerDialog() {
    NoStandardButton(kTavWindowMiniaturizeButton);
    NoStandardButton(kTavWindowZoomButton);
    TavTermErr err;
    CStr sErr;
    LoadFromHtml(
        "<html><head><title>ZEMO</title><style>body { padding: 18px; background-color: white; }"
        "</style></head><body><table><tr><td id='pMessage' style='min-width: 240px'>Wait server "
        "start</td></tr><tr><td><progress id='pProgress' max='30' value='0'></progress></td></tr>"
        "</table></body></html>",
        err, sErr);
  }
  void HandleHtmlEvent(const CStr&, CTavUIEvent*, bool& bPassOn) override { bPassOn = false; }
};

}  // namespace

bool ZmRestartLocalServer(int nSeconds, TavTermErr& err, CStr& sErr) {
  {
    TavFileServerManager m;
    if (!m.ConnectFSM(g_LocalAcct_conn.UserId, g_LocalAcct_conn.GetPwd(), err, sErr) ||
        !m.RestartServer(err, sErr))
      return false;
  }
  std::unique_ptr<CZmWaitServerDialog> pWait;
  if (ZmHaveWindows()) {
    pWait = std::make_unique<CZmWaitServerDialog>();
    pWait->Create(0);
    pWait->ShowWindow(1);
  }
  // The daemon stops its servers and starts them again on the same port:
  // it is back when it answers a status request.
  const auto tStart = std::chrono::steady_clock::now();
  const auto tEnd = tStart + std::chrono::seconds(nSeconds);
  TavTermErr e = TavTErr_None;
  CStr sWhy;
  bool bSeenDown = false;
  for (;;) {
    if (pWait) {
      const auto nDone = std::chrono::duration_cast<std::chrono::seconds>(
                             std::chrono::steady_clock::now() - tStart)
                             .count();
      pWait->SetProgressValue("pProgress", static_cast<int32_t>(nDone));
      QApplication::processEvents();
    }
    TavFileServerManager m;
    const bool bUp = m.ConnectFSM(g_LocalAcct_conn.UserId, g_LocalAcct_conn.GetPwd(), e, sWhy) &&
                     m.GetServerStatus(e, sWhy);
    // The daemon answers the restart before it stops: an answer counts
    // once it was seen gone, or when it was not seen gone for a while (a
    // restart quicker than the polls).
    if (!bUp) bSeenDown = true;
    if (bUp && (bSeenDown || std::chrono::steady_clock::now() - tStart > std::chrono::seconds(3)))
      break;
    if (std::chrono::steady_clock::now() >= tEnd) {
      err = e == TavTErr_None ? TavTErr_Failure : static_cast<TavErrType>(e);
      sErr = "the server did not start again: " + sWhy;
      if (pWait) pWait->DestroyWindow();
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  if (pWait) pWait->DestroyWindow();
  return true;
}

bool ZmWebProxySetup(const CStr&, ICopyCallbacks*, TavTermErr& err, CStr& sErr) {
  bool bWas = false;
  {
    QzCritSecLock hold(g_server.Lock(), "ZmWebProxySetup");
    bWas = g_server.Settings.m_bWebProxyServer;
  }
  CWebProxyServerSettingDialog dlg;
  dlg.m_bWebProxy = bWas;
  if (dlg.DoModal(0) != 1 || dlg.m_bWebProxy == bWas) return true;
  QzServSettings settings;
  {
    QzCritSecLock hold(g_server.Lock(), "ZmWebProxySetup");
    // The new value stays in memory even when the daemon refuses it.
    g_server.Settings.m_bWebProxyServer = dlg.m_bWebProxy;
    settings = g_server.Settings;
  }
  {
    TavFileServerManager m;
    if (!m.ConnectFSM(g_LocalAcct_conn.UserId, g_LocalAcct_conn.GetPwd(), err, sErr) ||
        !m.ChangeServerSettings(settings, err, sErr))
      return false;
  }
  if (!ZmRestartLocalServer(30, err, sErr)) {
    g_lf.WriteDateLogFmtA("ZmVNCServerSetup: RestartServer: err=%s\n", sErr.GetRawString());
    return false;
  }
  return true;
}
