// tav-socket-proxy-env.cpp: the proxy settings the socket start-up loads.
//
// On this system the proxies come from the environment (https_proxy,
// http_proxy, all_proxy, no_proxy, auto_proxy, each also in upper case
// except HTTP_PROXY), read at each start-up by the default loader and by
// the system proxy query (tav-system-proxy.cpp); the HTTP layer installs a
// loader of its own settings file instead. Proxy texts may carry a password, so
// the log form is built from the split fields only, with the password
// replaced by "...": a text that does not split is never echoed.
#include <cstdlib>
#include <cstring>

#include "portable/core/tav-string-util.h"
#include "portable/net/tav-socket-base.h"
#include "portable/sys/tav-lock.h"

using CStr = TAV::CStringT<char>;

namespace {

// Made on first use: a higher layer installs its loader from a static
// initialiser, which may run before this file's.
QzAutoCriticalSection& ProxySettingsCs() {
  static QzAutoCriticalSection cs("TavSocketProxySettings");
  return cs;
}
TavSocketProxySettings& ProxySettings() {  // guarded by ProxySettingsCs()
  static TavSocketProxySettings settings;
  return settings;
}

// A decimal port from 1 to 65535, digits only.
bool ParsePort(const CStr& sText, int& nPort) {
  if (sText.IsEmpty() || sText.GetLength() > 5) return false;
  int nValue = 0;
  for (int i = 0; i < sText.GetLength(); ++i) {
    char ch = sText[i];
    if (ch < '0' || ch > '9') return false;
    nValue = nValue * 10 + (ch - '0');
  }
  if (nValue < 1 || nValue > 65535) return false;
  nPort = nValue;
  return true;
}

// A host has no blanks or control bytes; anything else is left to the
// resolver.
bool IsHostText(const CStr& sHost) {
  if (sHost.IsEmpty()) return false;
  for (int i = 0; i < sHost.GetLength(); ++i) {
    unsigned char ch = static_cast<unsigned char>(sHost[i]);
    if (ch <= ' ' || ch == 0x7F) return false;
  }
  return true;
}

// "host", "host:port", "[v6]" or "[v6]:port".
bool ParseHostPort(const CStr& sText, CStr& sHost, int& nPort) {
  CStr sPort;
  if (!sText.IsEmpty() && sText[0] == '[') {
    int nClose = sText.Find(']');
    if (nClose < 0) return false;
    sHost = sText.Mid(1, nClose - 1);
    CStr sRest = sText.Mid(nClose + 1);
    if (!sRest.IsEmpty()) {
      if (sRest[0] != ':') return false;
      sPort = sRest.Mid(1);
      if (!ParsePort(sPort, nPort)) return false;
    }
    return IsHostText(sHost);
  }
  int nColon = sText.Find(':');
  if (nColon >= 0) {
    if (sText.Find(':', nColon + 1) >= 0) return false;
    if (!ParsePort(sText.Mid(nColon + 1), nPort)) return false;
    sHost = sText.Left(nColon);
  } else {
    sHost = sText;
  }
  return IsHostText(sHost);
}

CStr ProxyLogForm(const TavEnvProxy& proxy) {
  if (proxy.sHost.IsEmpty()) return CStr();
  CStr s;
  if (!proxy.sScheme.IsEmpty()) s += proxy.sScheme + "://";
  if (!proxy.sUser.IsEmpty() || !proxy.sPassword.IsEmpty()) {
    s += proxy.sUser;
    if (!proxy.sPassword.IsEmpty()) s += ":...";
    s += "@";
  }
  if (proxy.sHost.Find(':') >= 0) {
    s += "[" + proxy.sHost + "]";
  } else {
    s += proxy.sHost;
  }
  if (proxy.nPort != 0) s.AppendFormat(":%d", proxy.nPort);
  return s;
}

CStr GetEnvText(const char* pszName) {
  CStr sText;
  CStr sNameRead;
  TavGetEnvProxyText(pszName, sText, sNameRead);
  return sText;
}

// Reading the environment cannot fail, so the error outputs stay untouched.
bool LoadEnvProxySettings(TavSocketProxyReport& report, TavTermErr&, CStr&) {
  TavSocketProxySettings settings;
  TavReadEnvProxySettings(settings);
  report.sSource = "environment";
  report.sLogForm = settings.StrA();
  report.bHasHost = settings.HasHost();
  QzCritSecLock lock(ProxySettingsCs(), "LoadEnvProxySettings");
  ProxySettings() = settings;
  return true;
}

}  // namespace

// Read by the start-up without a lock: installed before other threads run.
TavSocketProxyLoaderFunc g_pfnTavSocketProxyLoader = LoadEnvProxySettings;

bool TavGetEnvProxyText(const char* pszName, CStr& sText, CStr& sNameRead) {
  sNameRead = pszName;
  const char* psz = getenv(pszName);
  // A CGI program gets the request header "Proxy" as HTTP_PROXY, so an
  // outside client could choose our proxy: the upper-case form of
  // http_proxy alone is never read.
  if (psz == nullptr && strcmp(pszName, "http_proxy") != 0) {
    sNameRead.MakeUpper();
    psz = getenv(sNameRead.GetRawString());
  }
  if (psz == nullptr) {
    sNameRead = pszName;
    sText.Empty();
    return false;
  }
  sText = psz;
  sText.Trim();
  return true;
}

bool TavParseEnvProxy(const CStr& sText, TavEnvProxy& proxy) {
  proxy = TavEnvProxy();
  CStr sRest = sText;
  sRest.Trim();
  int nScheme = sRest.Find("://");
  if (nScheme >= 0) {
    proxy.sScheme = sRest.Left(nScheme);
    sRest = sRest.Mid(nScheme + 3);
  }
  // The last '@' ends the user part: an unescaped '/' or '@' may stand in
  // a password, and nothing of it may end up in the host or port.
  int nAt = sRest.ReverseFind('@');
  if (nAt >= 0) {
    CStr sUserInfo = sRest.Left(nAt);
    sRest = sRest.Mid(nAt + 1);
    int nColon = sUserInfo.Find(':');
    proxy.sUser = nColon >= 0 ? sUserInfo.Left(nColon) : sUserInfo;
    if (nColon >= 0) proxy.sPassword = sUserInfo.Mid(nColon + 1);
  }
  int nSlash = sRest.Find('/');
  if (nSlash >= 0) sRest = sRest.Left(nSlash);
  if (!ParseHostPort(sRest, proxy.sHost, proxy.nPort)) {
    proxy = TavEnvProxy();
    return false;
  }
  return true;
}

void TavReadEnvProxySettings(TavSocketProxySettings& settings) {
  settings = TavSocketProxySettings();
  TavParseEnvProxy(GetEnvText("https_proxy"), settings.https);
  TavParseEnvProxy(GetEnvText("http_proxy"), settings.http);
  TavParseEnvProxy(GetEnvText("all_proxy"), settings.all);
  settings.sNoProxy = GetEnvText("no_proxy");
}

bool TavSocketProxySettings::HasHost() const {
  return !https.sHost.IsEmpty() || !http.sHost.IsEmpty() || !all.sHost.IsEmpty();
}

CStr TavSocketProxySettings::StrA() const {
  CStr s;
  s.Format("https=%s http=%s all=%s no_proxy=%s", ProxyLogForm(https).GetRawString(),
           ProxyLogForm(http).GetRawString(), ProxyLogForm(all).GetRawString(),
           sNoProxy.GetRawString());
  // Environment texts may hold control bytes; logs get their printable form.
  return GfPrintableA(s);
}

void TavSocketSetProxyLoader(TavSocketProxyLoaderFunc pfn) {
  g_pfnTavSocketProxyLoader = pfn != nullptr ? pfn : LoadEnvProxySettings;
  if (pfn != nullptr) {
    QzCritSecLock lock(ProxySettingsCs(), "TavSocketSetProxyLoader");
    ProxySettings() = TavSocketProxySettings();
  }
}

void TavGetSocketProxySettings(TavSocketProxySettings& settings) {
  QzCritSecLock lock(ProxySettingsCs(), "TavGetSocketProxySettings");
  settings = ProxySettings();
}
