// desk-viewer-dialogs.cpp: the viewer's markup dialogs.
#include "programs/desk-viewer/desk-viewer-dialogs.h"

#include <QMetaObject>
#include <QPointer>
#include <QWidget>
#include <chrono>

#include "programs/desk-viewer/desk-viewer-core.h"
#include "ui/core/tav-ui-event.h"

using CStr = TAV::CStringT<char>;

CStr TavVncHtmlEscape(const CStr& s) {
  CStr out;
  for (int i = 0; i < s.GetLength(); ++i) {
    const char c = s[i];
    if (c == '<')
      out += "&lt;";
    else if (c == '>')
      out += "&gt;";
    else if (c == '&')
      out += "&amp;";
    else if (c == '\'')
      out += "&#39;";
    else if (c == '"')
      out += "&quot;";
    else
      out += c;
  }
  return out;
}

namespace {

CStr T(unsigned nId) { return TavVncHtmlEscape(TavVncText(nId)); }

// Markup text with "\n" as line breaks.
CStr Lines(const CStr& s) {
  CStr out;
  for (int i = 0; i < s.GetLength(); ++i) {
    if (s[i] == '\n')
      out += "<br>";
    else
      out += s[i];
  }
  return out;
}

const char* const kStyle =
    "body { padding: 12px; background-color: white; }"
    "button { min-width: 80px; min-height: 24px; }"
    "input { min-height: 24px; }"
    ".label { font-size: 15px; padding-right: 9px; }"
    ".error_message { padding: 9px; color: rgb(255,0,0); }"
    ".message { padding: 9px; }"
    ".dialog_buttons { padding-top: 18px; text-align: right; }";

// The viewer's own icon, 24 x 24: a monitor showing a remote desktop.
const char* const kViewerIconSvg =
    "<svg xmlns='http://www.w3.org/2000/svg' width='24' height='24' viewBox='0 0 24 24'>"
    "<rect x='2' y='3' width='20' height='14' rx='1.5' fill='#2f6fb3'/>"
    "<rect x='4' y='5' width='16' height='10' fill='#dbe9f7'/>"
    "<path d='M6 13l4-4 3 3 2-2 3 3z' fill='#2f6fb3'/>"
    "<rect x='10' y='17' width='4' height='2.5' fill='#5a5a5a'/>"
    "<rect x='7' y='19.5' width='10' height='1.5' rx='0.75' fill='#5a5a5a'/></svg>";

}  // namespace

// --- connection dialog

CVNCConnectionDialog::CVNCConnectionDialog(TavVncClientCore* core, const CStr& sHost,
                                           uint32_t nPort, int nMaxAttempts)
    : m_pCore(core), m_sHost(sHost), m_nPort(nPort), m_nMaxAttempts(nMaxAttempts) {}

CVNCConnectionDialog::~CVNCConnectionDialog() {
  cbSetStop(true, "User Cancel");
  if (m_worker.joinable()) m_worker.join();
}

bool CVNCConnectionDialog::Load(TavTermErr& err, CStr& sErr) {
  CStr s = CStr("<html><head><title>") + T(15002) + "</title><style>" + kStyle +
           "</style><const name='image.svg'><!-- _icon_ --></const></head><body>"
           "<table><tr><td valign='top'><img id='pIcon' src='const://?name=image.svg' "
           "width='48' height='48'></td><td class='label'><span id='pCaption'>*</span><br>"
           "<span id='pUrl'>*</span></td></tr></table>"
           "<div id='pMessage' class='message'>*</div>"
           "<div id='pErrorMessage' class='error_message'>*</div>"
           "<div class='dialog_buttons'>"
           "<button id='pCancelButton' onclick='OnCancel'>" +
           T(15066) + "</button><button id='pCloseButton' onclick='OnClose'>" + T(15067) +
           "</button></div></body></html>";
  s.Replace("<!-- _icon_ -->", kViewerIconSvg);
  const bool bOk = LoadFromHtml(s, err, sErr);
  TAV_SOFTASSERT(bOk);
  return bOk;
}

void CVNCConnectionDialog::PostText(const CStr& sText) {
  QPointer<QWidget> w = GetWindow();
  if (!w) return;
  QMetaObject::invokeMethod(
      w,
      [this, sText] {
        bool b = true;
        HandleHtmlEvent(sText, nullptr, b);
      },
      Qt::QueuedConnection);
}

void CVNCConnectionDialog::ShowAttempt(int n) {
  if (m_nMaxAttempts == 0) {
    SetText("pCaption", Lines(T(15003)));
    SetText("pMessage", T(15004));
  } else {
    CStr sMsg = TavVncText(15006);
    CStr a, b;
    a.Format("%d", n);
    b.Format("%d", m_nMaxAttempts);
    sMsg.Replace("%1", a);
    sMsg.Replace("%2", b);
    SetText("pCaption", Lines(T(15005)));
    SetText("pMessage", TavVncHtmlEscape(sMsg));
  }
}

void CVNCConnectionDialog::OnWorkDone(bool bOk, TavTermErr err, const CStr& sErr) {
  if (m_worker.joinable()) m_worker.join();
  m_pCore->SetConnectCallbacks(nullptr);
  m_nErr = err;
  m_sErr = sErr;
  if (bOk) {
    EndDialog(1);
  } else if (err == TavTErr_UserStop) {
    m_sErr = "Canceled by User";
    EndDialog(2);
  } else {
    SetVisible("pCloseButton", true);
    SetVisible("pCancelButton", false);
    SetText("pErrorMessage", TavVncHtmlEscape(sErr));
    SetVisible("pErrorMessage", true);
    SetVisible("pMessage", false);
    AdjustWindowPos(0);
  }
}

void CVNCConnectionDialog::HandleHtmlEvent(const CStr& sId, CTavUIEvent* pEvent, bool& bPassOn) {
  if (sId == CStr("OnLoad")) {
    if (m_bStarted) return;
    m_bStarted = true;
    CStr sUrl;
    sUrl.Format("%s:%d", m_sHost.GetRawString(), static_cast<int>(m_nPort));
    SetText("pUrl", TavVncHtmlEscape(sUrl));
    ShowAttempt(1);
    SetVisible("pCloseButton", false);
    SetVisible("pErrorMessage", false);
    QPointer<QWidget> w = GetWindow();
    m_worker = std::thread([this, w] {
      TavTermErr err = TavTErr_None;
      CStr sErr;
      bool bOk = false;
      do {
        const int n = ++m_nAttempt;
        CStr s;
        s.Format("__rec_num:%d", n);
        PostText(s);
        const auto t0 = std::chrono::steady_clock::now();
        bOk = m_pCore->Connect(m_sHost, static_cast<uint16_t>(m_nPort), this, err, sErr);
        if (bOk || err == TavTErr_UserStop || !m_pCore->ReconnectAllowed()) break;
        // A refused attempt comes back at once: the next waits a second.
        const auto spent = std::chrono::steady_clock::now() - t0;
        if (spent < std::chrono::milliseconds(m_nMinAttemptMs)) {
          TavTermErr e;
          CStr se;
          const auto end = t0 + std::chrono::milliseconds(m_nMinAttemptMs);
          while (std::chrono::steady_clock::now() < end && cbMayContinue(e, se))
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
      } while (m_nAttempt < m_nMaxAttempts && cbMayContinue(err, sErr));
      if (w)
        QMetaObject::invokeMethod(
            w, [this, bOk, err, sErr] { OnWorkDone(bOk, err, sErr); }, Qt::QueuedConnection);
    });
  } else if (sId == CStr("OnCancel")) {
    cbSetStop(true, "User Cancel");
  } else if (sId == CStr("OnCmd") && pEvent && pEvent->m_nCommandId == 2) {
    if (m_pCore->m_nClosingReason == 0 && m_worker.joinable()) {
      cbSetStop(true, "User Cancel");
      bPassOn = false;
    } else {
      EndDialog(3);
    }
  } else if (sId == CStr("OnClose")) {
    EndDialog(3);
  } else if (sId.GetLength() > 10 && sId.Left(10) == CStr("__rec_num:")) {
    ShowAttempt(atoi(sId.Mid(10).GetRawString()));
  } else if (!sId.IsEmpty() && sId.Left(2) != CStr("On")) {
    SetText("pMessage", TavVncHtmlEscape(sId));
  }
}

// --- options dialog

bool CVNCOptionsDialog::Load(TavTermErr& err, CStr& sErr) {
  auto check = [](const char* id, unsigned nText) {
    return CStr("<tr><td colspan='2'><input id='") + id + "' type='checkbox'><label for='" + id +
           "'>" + T(nText) + "</label></td></tr>";
  };
  CStr s = CStr("<html><head><title>") + T(m_bSignIn ? 15008 : 15007) + "</title><style>" + kStyle +
           "</style></head><body>"
           "<fieldset id='div-message'><span id='message'>*</span></fieldset>"
           "<fieldset id='div-auth'><legend>" +
           T(15012) +
           "</legend>"
           "<div id='div-auth-method'><span class='label'>" +
           T(15041) +
           "</span><select id='auth-methods' onchange='OnAuthMethodChanged'></select></div>"
           "<div id='div-username'><span class='label'>" +
           T(15013) +
           "</span><input id='vnc-username'></div>"
           "<div id='div-password'><span class='label'>" +
           T(15015) +
           "</span><input id='vnc-password' type='password'></div>"
           "</fieldset>"
           "<fieldset id='div-display'><legend>" +
           T(15017) +
           "</legend><table>"
           "<tr><td class='label'>" +
           T(15019) +
           "</td><td><select id='quality'></select></td></tr>"
           "<tr><td class='label'>" +
           T(15022) + "</td><td><select id='scale'></select></td></tr>" +
           check("multiple-monitors", 15055) + check("show-bg-image", 15061) +
           check("show-local-cursor", 15063) +
           "</table></fieldset>"
           "<fieldset id='div-limit-session'><legend>" +
           T(15024) + "</legend><table>" + check("limit-system-sleep", 15025) +
           check("limit-system-lock", 15026) +
           "<tr><td><input id='limit-inactive' type='checkbox' "
           "onclick='OnLimitInactiveStateChanged'><label for='limit-inactive'>" +
           T(15027) +
           "</label></td><td><input id='limit-inactive-value' type='number' max='9999'></td></tr>"
           "</table></fieldset>"
           "<div class='dialog_buttons'>"
           "<a id='options' onclick='OnClickOptions'>" +
           T(15010) + "</a> <button id='btn_ok' onclick='OnOk'>" + T(15065) +
           "</button><button id='btn_cancel' onclick='OnCancel'>" + T(15066) +
           "</button></div></body></html>";
  const bool bOk = LoadFromHtml(s, err, sErr);
  TAV_SOFTASSERT(bOk);
  if (bOk) {
    AddItem("quality", TavVncText(15021));
    for (const char* q : {"Low (8-bit)", "High Color (16-bit)", "Highest Color (32-bit)"})
      AddItem("quality", q);
    for (const char* sc : {"50%", "75%", "100%", "125%", "150%", "auto"}) AddItem("scale", sc);
    FillControls();
  }
  return bOk;
}

void CVNCOptionsDialog::AddAuthMethod(uint32_t nType, bool bNeedsUser, const CStr& sName) {
  m_methods.push_back({nType, bNeedsUser, sName});
}

void CVNCOptionsDialog::ShowDisplayOptions(bool bShow) {
  m_bDisplayShown = bShow;
  SetVisible("div-display", bShow);
  SetVisible("div-limit-session", bShow);
  SetText("options", T(bShow ? 15010 : 15011));
  AdjustWindowPos(0);
}

void CVNCOptionsDialog::FillControls() {
  if (m_sMessage.IsEmpty())
    SetVisible("div-message", false);
  else
    SetText("message", TavVncHtmlEscape(m_sMessage));
  if (!m_bSignIn) {
    SetVisible("div-auth", false);
    SetVisible("options", false);
  } else {
    if (m_options.m_nAuthType == -1 || m_methods.empty()) {
      SetVisible("div-auth-method", false);
    } else {
      if (GetItemCount("auth-methods") == 0)
        for (const auto& m : m_methods) AddItem("auth-methods", m.name);
      for (size_t i = 0; i < m_methods.size(); ++i)
        if (static_cast<int32_t>(m_methods[i].type) == m_options.m_nAuthType) {
          SetSelectedItem("auth-methods", static_cast<int32_t>(i));
          m_bNeedsUserName = m_methods[i].needsUser;
        }
    }
    SetText("vnc-password", m_options.GetPwd());
    if (m_bNeedsUserName)
      SetText("vnc-username", m_options.m_sUserName);
    else
      SetVisible("div-username", false);
    ShowDisplayOptions(m_bDisplayShown);
  }
  SetSelectedItem("quality", m_options.m_nQuality);
  int nScale = m_options.m_nScale == -1 ? 5 : (m_options.m_nScale - 50) / 25;
  if (m_options.m_nScale != -1 && (m_options.m_nScale < 50 || nScale > 5)) nScale = 2;
  SetSelectedItem("scale", nScale);
  SetCheckBoxCheck("multiple-monitors", m_options.m_bAllMonitors);
  SetCheckBoxCheck("show-bg-image", m_options.m_bShowBackground);
  SetCheckBoxCheck("show-local-cursor", m_options.m_bLocalCursor);
  SetCheckBoxCheck("limit-system-sleep", m_options.m_bCloseOnSleep);
  SetCheckBoxCheck("limit-system-lock", m_options.m_bCloseOnLock);
  const int32_t nLimit = m_options.m_nCloseInactiveMinutes;
  SetCheckBoxCheck("limit-inactive", nLimit != 0);
  SetNumericValue("limit-inactive-value", nLimit != 0 ? nLimit : 120);
  SetEnabled("limit-inactive-value", nLimit != 0);
}

void CVNCOptionsDialog::SaveControls() {
  if (m_bSignIn) {
    const CStr sPwd = GetText("vnc-password");
    if (!(sPwd == m_options.GetPwd())) m_options.SetPwd(sPwd);
    if (m_bNeedsUserName) m_options.m_sUserName = GetText("vnc-username");
  }
  const int32_t q = GetIndexOfSelectedItem("quality");
  if (q >= 0 && q <= 3) m_options.m_nQuality = q;
  const int32_t sc = GetIndexOfSelectedItem("scale");
  if (sc >= 0 && sc <= 5) m_options.m_nScale = sc == 5 ? -1 : sc * 25 + 50;
  m_options.m_bAllMonitors = GetCheckBoxCheck("multiple-monitors");
  m_options.m_bShowBackground = GetCheckBoxCheck("show-bg-image");
  m_options.m_bLocalCursor = GetCheckBoxCheck("show-local-cursor");
  m_options.m_bCloseOnSleep = GetCheckBoxCheck("limit-system-sleep");
  m_options.m_bCloseOnLock = GetCheckBoxCheck("limit-system-lock");
  m_options.m_nCloseInactiveMinutes =
      GetCheckBoxCheck("limit-inactive") ? std::max(GetNumericValue("limit-inactive-value"), 0) : 0;
}

void CVNCOptionsDialog::HandleHtmlEvent(const CStr& sId, CTavUIEvent* pEvent, bool& bPassOn) {
  if (sId == CStr("OnLoad")) {
    FillControls();
  } else if (sId == CStr("OnClickOptions")) {
    ShowDisplayOptions(!m_bDisplayShown);
  } else if (sId == CStr("OnAuthMethodChanged")) {
    const int32_t n = GetIndexOfSelectedItem("auth-methods");
    if (n < 0 || n >= static_cast<int32_t>(m_methods.size())) return;
    const bool bOld = m_bNeedsUserName;
    m_options.m_nAuthType = static_cast<int32_t>(m_methods[size_t(n)].type);
    m_bNeedsUserName = m_methods[size_t(n)].needsUser;
    if (m_bNeedsUserName) SetText("vnc-username", m_options.m_sUserName);
    SetVisible("div-username", m_bNeedsUserName);
    if (bOld != m_bNeedsUserName) AdjustWindowPos(0);
  } else if (sId == CStr("OnLimitInactiveStateChanged")) {
    SetEnabled("limit-inactive-value", GetCheckBoxCheck("limit-inactive"));
  } else if (sId == CStr("OnOk")) {
    SaveControls();
    EndDialog(1);
  } else if (sId == CStr("OnCancel")) {
    EndDialog(2);
  } else if (sId == CStr("OnCmd") && pEvent && pEvent->m_nCommandId == 1) {
    SaveControls();
  }
  (void)bPassOn;
}

// --- session information

namespace {

CStr EncodingName(int32_t n, bool bOption) {
  if (bOption) {
    static const char* const kNames[] = {"Raw", "Hextile", "ZRLE", "Tight"};
    return n >= 0 && n <= 3 ? CStr(kNames[n]) : CStr("unknown encoding type");
  }
  switch (n) {
    case 0:
      return "Raw";
    case 1:
      return "CopyRect";
    case 2:
      return "RRE";
    case 5:
      return "Hextile";
    case 7:
      return "Tight";
    case 16:
      return "ZRLE";
    default: {
      CStr s;
      s.Format("unknown encoding type: %d", n);
      return s;
    }
  }
}

}  // namespace

CVNCSessionInfoDialog::CVNCSessionInfoDialog(TavVncClientCore* core) {
  RemoteViewerCore* v = core->Session();
  if (!v) return;
  const CClientVNCOptions& o = core->Options();
  const bool bTunnel = core->Host() == CStr("127.0.0.1") && !o.m_sServerName.IsEmpty();
  CStr s;
  if (bTunnel)
    s = o.m_sServerName;
  else
    s.Format("%s:%d", core->Host().GetRawString(), static_cast<int>(core->Port()));
  AddRow(TavVncText(15037), s);
  AddRow(TavVncText(15038), v->getRemoteDesktopName());
  AddRow(TavVncText(15039), bTunnel ? "Secure channel" : "no");
  AddRow(TavVncText(15040), TavVncClientCore::AuthTypeName(v->selectedSecurityType));
  AddRow(TavVncText(15018), EncodingName(o.m_nEncoding, true));
  AddRow(TavVncText(15043), EncodingName(v->lastEncoding.load(), false));
  s.Format("%d x %d", v->desktopSize.width, v->desktopSize.height);
  AddRow(TavVncText(15044), s);
  const TAV_VNC::Dimension fb = core->FBSize();
  if (v->m_bTavVncServerConnected && v->selectedMonitor != 0) {
    s.Format("%d x %d", fb.width, fb.height);
    AddRow(TavVncText(15045), s);
  }
  const TavVncViewScale vs = core->ViewScale();
  s.Format("%s%d%%", vs.Scale() > 0 ? "" : "auto: ", vs.ScaleLength(100));
  AddRow(TavVncText(15046), s);
  AddRow(TavVncText(15047), TavVncClientCore::DescribePixelFormat(v->serverPixelFormat));
  PixelFormat pf;
  {
    TAV_VNC::AutoLock l(&v->fbLock);
    pf = v->frameBuffer.getPixelFormat();
  }
  AddRow(TavVncText(15048), TavVncClientCore::DescribePixelFormat(pf));
  AddRow(TavVncText(15049), v->getProtocolString());
}

bool CVNCSessionInfoDialog::Load(TavTermErr& err, CStr& sErr) {
  CStr s = CStr("<html><head><title>") + T(15009) + "</title><style>" + kStyle +
           "</style></head><body><table>";
  for (const auto& r : m_rows)
    s += "<tr><td class='label'>" + TavVncHtmlEscape(r.first) + ":</td><td class='label'>" +
         TavVncHtmlEscape(r.second) + "</td></tr>";
  s += CStr("</table><div class='dialog_buttons'><button id='btn_ok' onclick='OnOk'>") + T(15065) +
       "</button></div></body></html>";
  const bool bOk = LoadFromHtml(s, err, sErr);
  TAV_SOFTASSERT(bOk);
  return bOk;
}

void CVNCSessionInfoDialog::HandleHtmlEvent(const CStr& sId, CTavUIEvent*, bool&) {
  if (sId == CStr("OnOk")) EndDialog(1);
}

// --- monitor selection

bool CVNCMonitorSelectionDialog::Load(TavTermErr& err, CStr& sErr) {
  CStr s = CStr("<html><head><title>") + T(15054) + "</title><style>" + kStyle +
           "</style></head><body><select id='monitors'></select>"
           "<div class='dialog_buttons'><button id='btn_ok' onclick='OnOk'>" +
           T(15065) + "</button><button id='btn_cancel' onclick='OnCancel'>" + T(15066) +
           "</button></div></body></html>";
  const bool bOk = LoadFromHtml(s, err, sErr);
  TAV_SOFTASSERT(bOk);
  if (!bOk) return false;
  TAV_VNC::Rect bounds;
  for (size_t i = 0; i < m_monitors.size(); ++i) {
    const TAV_VNC::Rect& r = m_monitors[i];
    if (i == 0) bounds = r;
    bounds = TAV_VNC::Rect(std::min(bounds.left, r.left), std::min(bounds.top, r.top),
                           std::max(bounds.right, r.right), std::max(bounds.bottom, r.bottom));
    CStr e;
    e.Format("Monitor %d, %s: %d x %d", static_cast<int>(i + 1), TavVncText(15057).GetRawString(),
             static_cast<int>(r.getWidth()), static_cast<int>(r.getHeight()));
    AddItem("monitors", e);
  }
  CStr e;
  e.Format("%s, %s: %d x %d", TavVncText(15058).GetRawString(), TavVncText(15057).GetRawString(),
           static_cast<int>(bounds.getWidth()), static_cast<int>(bounds.getHeight()));
  AddItem("monitors", e);
  const int32_t n = static_cast<int32_t>(m_monitors.size());
  SetSelectedItem("monitors", m_nSelected >= 1 && m_nSelected <= n ? m_nSelected - 1 : n);
  return true;
}

void CVNCMonitorSelectionDialog::HandleHtmlEvent(const CStr& sId, CTavUIEvent*, bool&) {
  if (sId == CStr("OnOk")) {
    const int32_t i = GetIndexOfSelectedItem("monitors");
    const int32_t n = static_cast<int32_t>(m_monitors.size());
    m_nSelected = i >= 0 && i < n ? i + 1 : 0;
    EndDialog(1);
  } else if (sId == CStr("OnCancel")) {
    EndDialog(2);
  }
}
