// qz-setup-proxy-dlg.cpp: the connection proxy options dialog (see
// qz-setup-proxy-dlg.h).
#include "accountui/setup/qz-setup-proxy-dlg.h"

#include <cstdlib>

#include "accountui/account-tree-utils.h"
#include "accountui/setup/qz-setup-texts.h"
#include "portable/http/tav-http-client.h"
#include "portable/http/tav-http-txn.h"
#include "portable/sys/tav-lock.h"
#include "portable/sys/tav-log.h"
#include "qztp/qztp-product.h"

using CStr = TAV::CStringT<char>;

namespace {

CStr T(const char* pszKey, const char* pszEnglish) {
  return QzSetupMarkupEscape(QzSetupStr(pszKey, pszEnglish));
}

CStr Markup() {
  return "<html><head><title>" + T("Str_Proxy", "Proxy") +
         "</title></head><body><table gaps=\"8\" cellpadding=\"20\">\n"
         "<tr><td><input type=\"radio\" name=\"proxy\" id=\"pNoProxyMode\" "
         "onclick=\"OnNoProxyMode\">" +
         T("Str_UseProxy_No", "Do not use Proxy server") +
         "</td></tr>\n"
         "<tr><td><input type=\"radio\" name=\"proxy\" id=\"pSystemMode\" onclick=\"OnSystemMode\" "
         "tooltiptext=\"" +
         T("Help_UseProxy_Auto", "Take the proxy from the system's settings") + "\">" +
         T("Str_UseProxy_Auto", "Use Proxy server used by System for remote connections") +
         "</td></tr>\n"
         "<tr><td><input type=\"radio\" name=\"proxy\" id=\"pManualMode\" onclick=\"OnManualMode\" "
         "tooltiptext=\"" +
         T("Help_UseProxy_Manual", "Use the proxy server given below") + "\">" +
         T("Str_UseProxy_Manual", "Use this Proxy server for remote connections") +
         "</td></tr>\n"
         "<tr><td><table columngap=\"8\" gaps=\"6\">"
         "<tr><td>" +
         T("Str_ProxyHost", "Proxy Server") +
         "</td><td><input type=\"text\" id=\"pHostName\" size=\"26\" tooltiptext=\"" +
         T("Help_ProxyHost",
           "Enter Proxy host name here.\nUse SOCKS5:// prefix for SOCKS5 proxies.") +
         "\"></td></tr>"
         "<tr><td>" +
         T("Str_ProxyPort", "Port") +
         "</td><td><input type=\"text\" id=\"pHostPort\"></td></tr>"
         "<tr><td>" +
         T("Str_ProxyUserID", "Proxy UserID") +
         "</td><td><input type=\"text\" id=\"pAuthLogin\" size=\"26\"></td></tr>"
         "<tr><td>" +
         T("Str_ProxyPasswd", "Proxy Password") +
         "</td><td><input type=\"password\" id=\"pAuthPassword\" size=\"26\"></td></tr>"
         "</table></td></tr>\n"
         "<tr><td align=\"right\"><table columngap=\"8\"><tr>"
         "<td><button id=\"pTestBtn\" default=\"true\" onclick=\"OnCheckConnection\" "
         "tooltiptext=\"" +
         T("Help_ProxyTest", "Test the connection through these settings") + "\">" +
         T("Cmd_Test", "Test") +
         "</button></td>"
         "<td><button id=\"pCancelBtn\" onclick=\"OnClose\">" +
         T("Btn_Cancel", "Cancel") + "</button></td></tr></table></td></tr>\n" +
         "</table></body></html>";
}

CStr ProfileFolder(const CStr& sFolder) {
  if (!sFolder.IsEmpty()) return sFolder;
  const char* pszCfg = getenv("XDG_CONFIG_HOME");
  const char* pszHome = getenv("HOME");
  std::string s = pszCfg != nullptr && *pszCfg == '/'
                      ? std::string(pszCfg)
                      : std::string(pszHome != nullptr ? pszHome : "") + "/.config";
  return CStr((s + "/Zemo").c_str());
}

CTavProxyInfo CurrentSettings() {
  QzCritSecLock hold(g_proxy_lock, "CSetupProxyOptionsDialog");
  return g_proxy_info;
}

}  // namespace

CSetupProxyOptionsDialog::CSetupProxyOptionsDialog() {
  NoStandardButton(kTavWindowMiniaturizeButton);
  NoStandardButton(kTavWindowZoomButton);
  SetInitialSizeMin(400, 0);
  TavTermErr err;
  CStr sErr;
  m_bLoaded = LoadFromHtml(Markup(), err, sErr);
  if (!m_bLoaded) m_sLoadErr = sErr;
  TAV_ASSERT_EX(m_bLoaded, 0, "rc", 0);
}

CSetupProxyOptionsDialog::~CSetupProxyOptionsDialog() = default;

void CSetupProxyOptionsDialog::EnableFields(bool bHost, bool bAuth) {
  SetEnabled("pHostName", bHost);
  SetEnabled("pHostPort", bHost);
  SetEnabled("pAuthLogin", bAuth);
  SetEnabled("pAuthPassword", bAuth);
}

void CSetupProxyOptionsDialog::HandleHtmlEvent(const CStr& sId, CTavUIEvent* pEvent,
                                               bool& bPassOn) {
  if (sId == "OnLoad") {
    bPassOn = false;
    const CTavProxyInfo info = CurrentSettings();
    if (info.m_bUseProxy_Manual) {
      SetCheckBoxCheck("pManualMode", true);
      EnableFields(true, true);
    } else if (info.m_bUseProxy_Auto) {
      SetCheckBoxCheck("pSystemMode", true);
      EnableFields(false, true);
    } else {
      SetCheckBoxCheck("pNoProxyMode", true);
      EnableFields(false, false);
    }
    SetText("pHostName", info.m_sHost);
    CStr sPort;
    sPort.Format("%d", info.m_nPort);
    SetText("pHostPort", sPort);
    SetText("pAuthLogin", info.m_sUserId);
    SetText("pAuthPassword", info.m_sPasswd);
  } else if (sId == "OnNoProxyMode") {
    bPassOn = false;
    EnableFields(false, false);
  } else if (sId == "OnSystemMode") {
    bPassOn = false;
    EnableFields(false, true);
  } else if (sId == "OnManualMode") {
    bPassOn = false;
    EnableFields(true, true);
  } else if (sId == "OnCmd" && m_bEnding) {
    // The end this dialog asked for: it passes.
  } else if (sId == "OnCheckConnection" ||
             (sId == "OnCmd" && pEvent != nullptr && pEvent->m_nCommandId == 1)) {
    bPassOn = false;
    CTavProxyInfo info = CurrentSettings();
    if (!CheckConnection(info)) return;
    const CStr sAsk = QzSetupStr("Msg_ProxyTestDone",
                                 "Connection is established with the specified Proxy settings. "
                                 "Do you want to use these settings?");
    if (QzFsMsgBox(GetHandle(), sAsk, 4) != 6) return;
    {
      QzCritSecLock hold(g_proxy_lock, "CSetupProxyOptionsDialog");
      g_proxy_info = info;
    }
    TavTermErr err;
    CStr sErr;
    if (!TavSaveProxyInfo(info, ProfileFolder(m_sProfileFolder), err, sErr))
      QzFsMsgBox(GetHandle(), sErr, 16);
    g_lf.WriteDateLogFmtA("=== CSetupProxyOptionsDialog: EndDialog(IDOK)\n");
    m_bEnding = true;
    EndDialog(1);
  } else if (sId == "OnClose" ||
             (sId == "OnCmd" && pEvent != nullptr && pEvent->m_nCommandId == 2)) {
    g_lf.WriteDateLogFmtA("=== CSetupProxyOptionsDialog: EndDialog(IDCANCEL)\n");
    if (sId == "OnClose") {
      bPassOn = false;
      m_bEnding = true;
      EndDialog(2);
    }
  }
}

bool CSetupProxyOptionsDialog::CheckConnection(CTavProxyInfo& info) {
  const CTavProxyInfo kept = CurrentSettings();
  if (GetCheckBoxCheck("pManualMode")) {
    info.m_bUseProxy_Manual = true;
    info.m_bUseProxy_Auto = false;
    info.m_sHost = GetText("pHostName");
    info.m_nPort = atoi(GetText("pHostPort").GetRawString());
    info.m_sUserId = GetText("pAuthLogin");
    info.m_sPasswd = GetText("pAuthPassword");
  } else {
    info.m_bUseProxy_Manual = false;
    info.m_sHost.Empty();
    info.m_nPort = 0;
    info.m_bUseProxy_Auto = GetCheckBoxCheck("pSystemMode");
    if (info.m_bUseProxy_Auto) {
      info.m_sUserId = GetText("pAuthLogin");
      info.m_sPasswd = GetText("pAuthPassword");
    } else {
      info.m_sUserId.Empty();
      info.m_sPasswd.Empty();
    }
  }
  TavTermErr err;
  CStr sErr;
  if (!TavSetEffectiveProxy(info, nullptr, err, sErr)) {
    TavTermErr e2;
    CStr s2;
    TavSetEffectiveProxy(kept, nullptr, e2, s2);
    QzFsMsgBox(GetHandle(), "Proxy: " + info.StrA() + ":\n" + sErr, 16);
    return false;
  }
  // One request to the mediator's host through the effective proxy.
  QztpProduct product;
  QzSetupDefaultProduct(product);
  TavHttpConnectoid target;
  product.GetClientMediatorConn(target, "Z_time_checker.php", "", "", true);
  TavHttpTxn txn;
  txn.m_sMethodA = "GET";
  // One attempt: the user waits for the answer.
  if (!DoTavHttpTxnAndCloseWithRetry(txn, target, 1, 15, nullptr, err, sErr)) {
    TavTermErr e2;
    CStr s2;
    TavSetEffectiveProxy(kept, nullptr, e2, s2);
    QzFsMsgBox(GetHandle(), "Error Connecting to: " + target.m_sHostA + ": " + sErr, 16);
    return false;
  }
  return true;
}
