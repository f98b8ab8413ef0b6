// zm-options-connection.cpp: the Connection tab: how the client's HTTP
// connections reach remote computers and the mediator (no proxy, the
// system's proxy, or a manual one), and whether TLS trusts the system's
// root certification authorities. A saved change is in effect at once,
// goes to the local server through its management interface, and the
// mounted computers are unmounted so that new connections take it.
#include <unistd.h>

#include "platform/zm-os-users.h"
#include "portable/http/tav-http-client.h"
#include "portable/http/tav-http-conn.h"
#include "portable/http/tav-http-proxy.h"
#include "programs/zemo/options/zm-options-tabs.h"
#include "programs/zemo/shell/zm-alerts.h"
#include "programs/zemo/shell/zm-install.h"
#include "ui/markup/tav-html.h"

using CStr = TAV::CStringT<char>;

namespace {

// Plain range tests, so the answer doesn't depend on the locale. Bytes of a UTF-8 accented letter
// fall outside both ranges, which is why the host and user checks refuse them.
bool IsAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsAsciiDigit(char c) { return c >= '0' && c <= '9'; }

// Holds the replaceable request of the proxy test. The function-local static is built on first
// use, so `SetProxyTestRequest` can be called at any time. While it is empty, `TestProxy` uses
// `DefaultTestRequest`.
CZemoConnectionTab::ProxyTestFn& TestRequest() {
  static CZemoConnectionTab::ProxyTestFn fn;
  return fn;
}

// Pictures that go into the head of the dialog's markup through `GetIcons`. `BuildMarkup` asks for
// a tab's picture by icon name plus ".svg", and the Test button's row in `kConnectionPage` asks
// for test.svg, so a const renamed here must be renamed there too.
const char kConnectionIcons[] =
    "<const name='tab-icon-connection.svg'><svg xmlns='http://www.w3.org/2000/svg' width='24' "
    "height='24' viewBox='0 0 24 24'><circle cx='6' cy='12' r='3' fill='none' stroke='#686a6a' "
    "stroke-width='2'/><circle cx='18' cy='6' r='3' fill='none' stroke='#686a6a' "
    "stroke-width='2'/><circle cx='18' cy='18' r='3' fill='none' stroke='#686a6a' "
    "stroke-width='2'/><path d='M9 11 L15 7 M9 13 L15 17' stroke='#686a6a' stroke-width='2'/>"
    "</svg></const>"
    "<const name='tab-icon-connection-dark.svg'><svg xmlns='http://www.w3.org/2000/svg' "
    "width='24' height='24' viewBox='0 0 24 24'><circle cx='6' cy='12' r='3' fill='none' "
    "stroke='#c1c1c1' stroke-width='2'/><circle cx='18' cy='6' r='3' fill='none' "
    "stroke='#c1c1c1' stroke-width='2'/><circle cx='18' cy='18' r='3' fill='none' "
    "stroke='#c1c1c1' stroke-width='2'/><path d='M9 11 L15 7 M9 13 L15 17' stroke='#c1c1c1' "
    "stroke-width='2'/></svg></const>"
    "<const name='test.svg'><svg xmlns='http://www.w3.org/2000/svg' width='24' height='24' "
    "viewBox='0 0 24 24'><path d='M5 12 L10 17 L19 7' fill='none' stroke='#57919a' "
    "stroke-width='2.5'/></svg></const>";

// The ids are the keys by which the load, save and enable methods below reach the controls, and
// the onclick names are the ids that `HandleHtmlEvent` compares, so both must change together. The
// two comment markers are placeholders that `GetContent` fills in. The three radio buttons share
// one name, which makes them one choice.
const char kConnectionPage[] =
    "<table width='100%'>"
    "<tr><td><input type='radio' name='proxy' id='proxy-not-use' onclick='OnClickProxyNotUse'>"
    "<label for='proxy-not-use'>Do not use Proxy server</label></td></tr>"
    "<tr><td><input type='radio' name='proxy' id='proxy-auto' onclick='OnClickProxyAuto' "
    "tooltiptext=\"<!-- _proxy_auto_tooltip_ -->\"><label for='proxy-auto'><!-- "
    "_proxy_auto_label_ --></label></td></tr>"
    "<tr><td><input type='radio' name='proxy' id='proxy-manual' onclick='OnClickProxyManual' "
    "tooltiptext='Use this Proxy server for all remote connections'><label "
    "for='proxy-manual'>Use this Proxy server for remote connections</label></td></tr>"
    "</table>"
    "<fieldset id='connect-proxy-group'><legend>Proxy</legend><table width='100%' "
    "class='page-group'><tr><td>"
    "<table>"
    "<tr tooltiptext='Enter Proxy host name here.\nUse SOCKS5:// prefix for SOCKS5 proxies.'>"
    "<td>Proxy Server</td><td><input id='proxy-host' style='min-width: 220px'></td></tr>"
    "<tr tooltiptext='Enter Proxy port number'><td>Port</td><td><input type='number' "
    "id='proxy-port' min='0' max='65535'></td></tr>"
    "<tr tooltiptext='Enter proxy UserID and Password for proxies that require "
    "authentication'><td>Proxy UserID</td><td><input id='proxy-userid'></td></tr>"
    "<tr tooltiptext='Enter proxy UserID and Password for proxies that require "
    "authentication'><td>Proxy Password</td><td><input type='password' id='proxy-passwd'>"
    "</td></tr></table></td><td align='right' valign='top'><img src='const://?name=test.svg' "
    "width='24' height='24'><button id='test_proxy_button' onclick='OnClickProxyTest' "
    "tooltiptext='Test these Proxy settings by connecting to test HTTPS server.'>Test</button>"
    "</td></tr></table></fieldset>"
    "<fieldset><legend>Secure Connection (TLS)</legend><table width='100%' class='page-group'>"
    "<tr><td><input type='checkbox' id='ssl-use-system-cas' onclick='OnClickSslUseSystemCas'>"
    "<label for='ssl-use-system-cas'>Trust System Root Certification Authorities (requires "
    "restart)</label></td></tr>"
    "<tr><td id='ssl-warn' style='font-size: 11px' cellwidth='flexy'>Warning: programs of this "
    "computer that add their certificate to the system's storage (such as anti-virus programs) "
    "can then listen in on the TLS communications of ZEMO.</td></tr>"
    "</table></fieldset>";

// Decides in `SaveOwnValues` whether there is anything to apply. It also compares the FTP proxy
// fields, which have no control on the page. A setting left out here could change without being
// noticed, and the save would then return early.
bool Same(const CTavProxyInfo& a, const CTavProxyInfo& b) {
  return a.m_bUseProxy_Auto == b.m_bUseProxy_Auto && a.m_bUseProxy_Manual == b.m_bUseProxy_Manual &&
         a.m_sHost == b.m_sHost && a.m_nPort == b.m_nPort && a.m_sUserId == b.m_sUserId &&
         a.m_sPasswd == b.m_sPasswd && a.m_sFtpProxyHost == b.m_sFtpProxyHost &&
         a.m_nFTPProxyPort == b.m_nFTPProxyPort && a.m_bTrustSystemCAs == b.m_bTrustSystemCAs;
}

// The process-wide settings, read under their lock.
CTavProxyInfo CurrentProxy() {
  // The return value is copied while the lock is still held, because the guard is destroyed only
  // after the copy is made. Callers therefore get a consistent snapshot and need no lock of their
  // own.
  QzCritSecLock hold(g_proxy_lock, "CZemoConnectionTab");
  return g_proxy_info;
}

// Puts settings back as the process-wide ones without asking the system
// again (the state before a test, exactly).
void RestoreProxy(const CTavProxyInfo& info) {
  QzCritSecLock hold(g_proxy_lock, "CZemoConnectionTab::Restore");
  g_proxy_info = info;
}

// The HTTPS GET of the proxy test through a fresh connection that is
// closed afterwards.
bool DefaultTestRequest(const CStr& sHost, int nPort, const CStr& sUri, TavTermErr& err,
                        CStr& sErr) {
  TavHttpConnectoid target;
  target.m_sHostA = sHost;
  target.m_nPort = nPort;
  target.m_bSSL = true;
  // Marks the target as one to be reached through the proxy, which is how the trial settings that
  // `TestProxy` has just made effective come into play.
  target.m_bUseProxy = true;
  TavHttpConnection conn;
  if (!conn.ConnectHttp(target, nullptr, err, sErr)) return false;
  TavHttpTxn txn;
  txn.m_sMethodA = "GET";
  txn.m_sUriA = sUri;
  // The result is kept before the connection is closed, so a failed request still reaches
  // `Disconnect`. When connecting itself fails, the function has already returned with the reason
  // in `err` and `sErr`.
  const bool bOk = TavHttpSendReceiveTxn(txn, conn, err, sErr);
  conn.Disconnect(true);
  return bOk;
}

}  // namespace

// Root passes without a group lookup. For others, a failed lookup counts as not being an
// administrator, and `LoadOwnValues` then disables the tab's controls.
bool IZemoOptionsHost::IsUserAdmin() {
  if (getuid() == 0) return true;
  bool bAdmin = false;
  CStr sErr;
  return TavMacIsCurrentUserInAdminGroup(bAdmin, sErr) && bAdmin;
}

CZemoConnectionTab::CZemoConnectionTab(IZemoOptionsHost& host)
    : CZemoOptionsTab(host, "Connection", "program-connection-tab") {
  m_connLog.SetLocation("Zemo Program Options dialog", "Connection");
}

// Passing an empty function brings `DefaultTestRequest` back.
void CZemoConnectionTab::SetProxyTestRequest(ProxyTestFn fn) { TestRequest() = std::move(fn); }

CStr CZemoConnectionTab::GetIcons() { return kConnectionIcons; }

// Fills the two placeholders of `kConnectionPage` with escaped text. The tooltip text contains
// apostrophes, and its placeholder sits in a double-quoted attribute, unlike the page's other
// attributes.
CStr CZemoConnectionTab::GetContent() {
  CStr s = kConnectionPage;
  s.Replace("<!-- _proxy_auto_label_ -->",
            SimpleDOM::HtmlEscapeForOutput("Use Proxy server used by System for remote connections"));
  s.Replace("<!-- _proxy_auto_tooltip_ -->",
            SimpleDOM::HtmlEscapeForOutput("Use Proxy server defined by Operating System for remote connections. "
                       "'Connect via Proxy' option must be checked in every Job that wants to use "
                       "it, under Browse button on the side of the job that needs proxy to "
                       "connect"));
  return s;
}

int CZemoConnectionTab::Box(const CStr& sText, unsigned nStyle) { return MsgBox(sText, nStyle); }

void CZemoConnectionTab::LoadOwnValues() {
  // `m_proxy` starts as a full copy of the effective settings, so values without a control on the
  // page keep their contents when `GetProxyInfoFromFields` later overwrites the others.
  m_proxy = CurrentProxy();
  SetFieldsFromProxyInfo(m_proxy);
  // This must follow `SetFieldsFromProxyInfo`, which ends by enabling the proxy group when a proxy
  // is in use. In the reverse order a user who is no administrator would get the group enabled
  // again.
  if (!m_app.IsUserAdmin()) {
    for (const char* psz : {"proxy-not-use", "proxy-auto", "proxy-manual", "connect-proxy-group",
                            "ssl-use-system-cas"})
      m_pDoc->SetEnabled(psz, false);
  }
}

// Turns the two flags into one choice out of three, with manual taking precedence. If both flags
// are set, only the manual button is ticked, and `GetProxyInfoFromFields` then reads back manual
// true and auto false.
void CZemoConnectionTab::SetFieldsFromProxyInfo(const CTavProxyInfo& info) {
  m_pDoc->SetCheckBoxCheck("proxy-not-use", !info.m_bUseProxy_Auto && !info.m_bUseProxy_Manual);
  m_pDoc->SetCheckBoxCheck("proxy-auto", info.m_bUseProxy_Auto && !info.m_bUseProxy_Manual);
  m_pDoc->SetCheckBoxCheck("proxy-manual", info.m_bUseProxy_Manual);
  m_pDoc->SetText("proxy-host", info.m_sHost);
  m_pDoc->SetNumericValue("proxy-port", info.m_nPort);
  m_pDoc->SetText("proxy-userid", info.m_sUserId);
  m_pDoc->SetText("proxy-passwd", info.m_sPasswd);
  m_pDoc->SetCheckBoxCheck("ssl-use-system-cas", info.m_bTrustSystemCAs);
  // Comes last because it reads the radio buttons set above to decide which fields can be edited.
  EnableOrDisableProxyFields();
}

// Takes its state from the radio buttons and not from `m_proxy`, so it serves both the first load
// and each click before anything is saved. With the system's proxy chosen, the group, user id and
// password are enabled, while host, port and Test are disabled. With no proxy, all of them are
// disabled.
void CZemoConnectionTab::EnableOrDisableProxyFields() {
  const bool bManual = m_pDoc->GetCheckBoxCheck("proxy-manual");
  const bool bAuto = m_pDoc->GetCheckBoxCheck("proxy-auto");
  m_pDoc->SetEnabled("connect-proxy-group", bManual || bAuto);
  // The group holds the host and port, which only a manual proxy uses;
  // the credentials serve the system's proxy too.
  m_pDoc->SetEnabled("proxy-host", bManual);
  m_pDoc->SetEnabled("proxy-port", bManual);
  m_pDoc->SetEnabled("test_proxy_button", bManual);
  m_pDoc->SetEnabled("proxy-userid", bManual || bAuto);
  m_pDoc->SetEnabled("proxy-passwd", bManual || bAuto);
}

// Overwrites only the values that have a control, and leaves the rest of `info` as the caller
// passed it. `SaveOwnValues` passes the loaded `m_proxy`, while `TestProxy` starts from a
// default-constructed object.
void CZemoConnectionTab::GetProxyInfoFromFields(CTavProxyInfo& info) {
  info.m_bUseProxy_Auto = m_pDoc->GetCheckBoxCheck("proxy-auto");
  info.m_bUseProxy_Manual = m_pDoc->GetCheckBoxCheck("proxy-manual");
  info.m_sHost = m_pDoc->GetText("proxy-host");
  info.m_nPort = m_pDoc->GetNumericValue("proxy-port");
  // Keeps the port within 0 to 65535 whatever the number field returns: -1 becomes 0 and 70000
  // becomes 65535.
  if (info.m_nPort < 0) info.m_nPort = 0;
  if (info.m_nPort > 65535) info.m_nPort = 65535;
  info.m_sUserId = m_pDoc->GetText("proxy-userid");
  info.m_sPasswd = m_pDoc->GetText("proxy-passwd");
  info.m_bTrustSystemCAs = m_pDoc->GetCheckBoxCheck("ssl-use-system-cas");
}

// Checks the host in a single pass and stops at the first broken rule, with its text in `sErr`. On
// success `sErr` is left untouched. The characters allowed are ASCII letters, digits, hyphens and
// periods.
bool CZemoConnectionTab::IsHostnameValid(const CStr& sHost, CStr& sErr) {
  const int n = sHost.GetLength();
  // Must stay ahead of the period test below, which reads the first character and the one at `n -
  // 1`.
  if (n == 0) {
    sErr = "Hostname cannot be empty.";
    return false;
  }
  if (n >= 254) {
    sErr = "Hostname is too long. Maximum length is 253 characters.";
    return false;
  }
  if (sHost[0] == '.' || sHost[n - 1] == '.') {
    sErr = "Hostname cannot start or end with a period.";
    return false;
  }
  // Counts the characters since the last period. For "ab.-c" it reaches 2, falls back to 0 at the
  // period, and the hyphen is then refused because it would start a label.
  int nLabel = 0;
  for (int i = 0; i < n; ++i) {
    const char c = sHost[i];
    if (c == '.') {
      if (i > 0 && sHost[i - 1] == '.') {
        sErr = "Hostname cannot contain consecutive periods.";
        return false;
      }
      // A label is measured when the period after it is reached: 63 characters pass and 64 are
      // refused.
      if (nLabel >= 64) {
        sErr = "A label in the hostname is too long. Maximum label length is 63 characters.";
        return false;
      }
      nLabel = 0;
      continue;
    }
    if (!IsAsciiLetter(c) && !IsAsciiDigit(c) && c != '-') {
      sErr =
          "Hostname contains an invalid character. Only letters, numbers, hyphens, and periods "
          "are allowed.";
      return false;
    }
    if (c == '-' && nLabel == 0) {
      sErr = "A label in the hostname cannot start with a hyphen.";
      return false;
    }
    ++nLabel;
  }
  // No period follows the last label, so the test inside the loop never sees it and it is measured
  // here. A host without periods is checked only here.
  if (nLabel >= 64) {
    sErr = "The last label in the hostname is too long. Maximum label length is 63 characters.";
    return false;
  }
  if (sHost[n - 1] == '-') {
    sErr = "Hostname cannot end with a hyphen.";
    return false;
  }
  return true;
}

// Accepts three or more characters, the first a letter: "ab" is too short, "1abc" starts wrongly,
// and "a-1" passes. As in `IsHostnameValid`, `sErr` is set only on refusal.
bool CZemoConnectionTab::IsUserIdValid(const CStr& sUser, CStr& sErr) {
  const int n = sUser.GetLength();
  if (n == 0) {
    sErr = "User ID cannot be empty.";
    return false;
  }
  if (n <= 2) {
    sErr = "User ID is too short. It must be at least 3 characters long.";
    return false;
  }
  if (!IsAsciiLetter(sUser[0])) {
    sErr = "User ID must start with a letter.";
    return false;
  }
  // Starts at 1 because the first character has already passed the stricter letter test.
  for (int i = 1; i < n; ++i) {
    const char c = sUser[i];
    if (!IsAsciiLetter(c) && !IsAsciiDigit(c) && c != '-' && c != '_') {
      sErr = "User ID can only contain letters, numbers, underscores, and hyphens.";
      return false;
    }
  }
  return true;
}

// Host and user id are checked only for a manual proxy. With the other two choices any text left
// in the fields is accepted unchecked.
bool CZemoConnectionTab::IsDataValid(CStr& sErr) {
  if (!m_pDoc->GetCheckBoxCheck("proxy-manual")) return true;
  CStr sWhy;
  if (!IsHostnameValid(m_pDoc->GetText("proxy-host"), sWhy) ||
      !IsUserIdValid(m_pDoc->GetText("proxy-userid"), sWhy)) {
    sErr = CStr("Invalid manual proxy. ") + sWhy;
    return false;
  }
  return true;
}

// Sends the settings to the local server first and unmounts only once that has succeeded. On
// failure the mounts stay as they are, and `sErr` gets a prefix in front of the server call's own
// reason.
bool CZemoConnectionTab::ApplyProxyInfo(const CTavProxyInfo& info, TavTermErr& err, CStr& sErr) {
  g_lf.WriteDateLogFmtA("=== ApplyProxyInfo ===\n");
  if (!QzNotifyZmServerOfProxyChanges(info, err, sErr)) {
    sErr = "Pushing connection option changes to server: " + sErr;
    return false;
  }
  g_lf.WriteDateLogFmtA("Unmount All due to proxy settings being applied\n");
  m_app.UnmountAll();
  return true;
}

void CZemoConnectionTab::SaveOwnValues() {
  CStr sErr;
  // Nothing has been read into `m_proxy` yet, so a refused entry leaves both it and the effective
  // settings unchanged.
  if (!IsDataValid(sErr)) {
    Box(sErr, 0);
    return;
  }
  GetProxyInfoFromFields(m_proxy);
  const CTavProxyInfo current = CurrentProxy();
  // Unchanged settings end here, so saving the dialog for another tab's sake neither unmounts
  // anything nor contacts the server.
  if (Same(m_proxy, current)) return;
  // The question appears only when something is mounted. Answers other than 6 leave before the
  // effective proxy is touched.
  if (m_app.IsSomethingMounted() &&
      ZmMsgBoxSimple(nullptr,
                     "You have mounted drives for some devices. This operation requires them to "
                     "be unmounted. Are you sure you want to unmount them all?",
                     0x44) != 6)
    return;
  g_lf.WriteDateLogFmtA("=== Program Options dialog: Change Proxy to: %s\n",
                        m_proxy.StrA().GetRawString());
  TavTermErr err = TavTErr_None;
  // The settings take effect in this process before they go to the server. If this step fails, the
  // server is not told and the mounts are kept.
  if (!TavSetEffectiveProxy(m_proxy, nullptr, err, sErr)) {
    Box(CStr("failed to set effective proxy: ") + sErr, 0x10);
    return;
  }
  sErr.Empty();
  // A failure here is reported but does not undo the step above: this process keeps the new proxy.
  // The server review below is requested in either case.
  if (!ApplyProxyInfo(m_proxy, err, sErr))
    Box(CStr("failed to apply proxy settings: ") + sErr, 0x10);
  m_app.AccelerateServerReview();
}

// Tries the values in the fields without saving them. The request takes its proxy from the
// process-wide settings, so the trial values are made effective for its duration and the earlier
// ones are put back on both paths. `m_proxy` is not changed.
void CZemoConnectionTab::TestProxy() {
  m_connLog.WriteUserAction("button pushed", "Test");
  CStr sErr;
  if (!IsDataValid(sErr)) {
    Box(sErr, 0);
    return;
  }
  // The copy must be taken before `TavSetEffectiveProxy`, since it is what `RestoreProxy` later
  // puts back.
  const CTavProxyInfo kept = CurrentProxy();
  CTavProxyInfo trial;
  GetProxyInfoFromFields(trial);
  TavTermErr err = TavTErr_None;
  if (TavSetEffectiveProxy(trial, nullptr, err, sErr)) {
    CStr sHost, sUri;
    {
      // Host and path are copied in a small scope of their own, so the lock is released before the
      // request and isn't held while the network is waited for.
      QzCritSecLock hold(g_proxy_lock, "CZemoConnectionTab::Test");
      sHost = g_sProxyTestHostA;
      sUri = g_sProxyTestUriA;
    }
    if (sUri.IsEmpty()) sUri = "/Z_time_checker.php";
    sErr.Empty();
    const bool bOk = TestRequest() ? TestRequest()(sHost, 443, sUri, err, sErr)
                                   : DefaultTestRequest(sHost, 443, sUri, err, sErr);
    // Restores before the message box is shown, so the trial settings don't stay in effect while
    // the box waits for the user.
    RestoreProxy(kept);
    if (bOk)
      Box(CStr("Connected via Proxy OK to: ") + sHost, 0);
    else
      Box(CStr("Error Connecting to: ") + sHost + ": " + sErr, 0);
    return;
  }
  RestoreProxy(kept);
  Box(CStr("Error Setting Proxy: ") + m_proxy.StrA() + ": " + sErr, 0);
}

bool CZemoConnectionTab::HandleHtmlEvent(const CStr& sId, CTavUIEvent*) {
  if (sId == CStr("OnClickProxyTest")) {
    TestProxy();
    return true;
  }
  const char* pszChoice = nullptr;
  if (sId == CStr("OnClickProxyNotUse"))
    pszChoice = "Do not use Proxy server";
  else if (sId == CStr("OnClickProxyAuto"))
    pszChoice = "Use System Proxy settings";
  else if (sId == CStr("OnClickProxyManual"))
    pszChoice = "Use this Proxy server for remote connections";
  // Reports an unknown id as not handled, and the dialog then offers it to the next tab. The TLS
  // check box's id also ends here, as its state is read only when the fields are collected.
  if (pszChoice == nullptr) return false;
  m_connLog.WriteUserAction("radio button activated", pszChoice);
  // The page has already changed the radio buttons, and this brings the fields below into line.
  // The settings themselves change only in `SaveOwnValues`.
  EnableOrDisableProxyFields();
  return true;
}
