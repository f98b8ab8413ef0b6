// tav-system-proxy.cpp: the system proxy for a URL, from the proxy
// environment variables.
//
// The variables are read and split by the socket layer's one reader
// (tav-socket-proxy-env.cpp); this file picks the variable for the URL's
// scheme, applies no_proxy and turns the split value into the host and
// port form the HTTP connection takes.
#include "portable/net/tav-system-proxy.h"

#include "portable/formats/tav-host-names.h"
#include "portable/formats/tav-url.h"
#include "portable/net/tav-socket-base.h"
#include "portable/sys/tav-log.h"

using CStr = TAV::CStringT<char>;

namespace {

const char kPacNotSupported[] = "proxy auto-configuration is not supported on this system";

bool Fail(const CStr& sText, TavTermErr& err, CStr& sErr) {
  err = TavTErr_Failure;
  sErr = sText;
  return false;
}

// The entry without brackets, a leading "*." or "." and a final ".".
CStr NoProxyEntryName(CStr sEntry) {
  if (sEntry.GetLength() >= 2 && sEntry[0] == '[' && sEntry[sEntry.GetLength() - 1] == ']') {
    return sEntry.Mid(1, sEntry.GetLength() - 2);
  }
  if (sEntry.GetLength() >= 2 && sEntry[0] == '*' && sEntry[1] == '.') sEntry = sEntry.Mid(2);
  if (!sEntry.IsEmpty() && sEntry[0] == '.') sEntry = sEntry.Mid(1);
  if (!sEntry.IsEmpty() && sEntry[sEntry.GetLength() - 1] == '.')
    sEntry = sEntry.Left(sEntry.GetLength() - 1);
  return sEntry;
}

bool EntryMatches(const CStr& sHost, const CStr& sEntry) {
  if (sEntry == "*") return true;
  CStr sName = NoProxyEntryName(sEntry);
  if (sName.IsEmpty()) return false;
  if (IsIPAddress(sName) || IsIPAddress(sHost)) return sHost.IsEqualNoCase(sName);
  if (sHost.IsEqualNoCase(sName)) return true;
  int nStart = sHost.GetLength() - sName.GetLength();
  return nStart > 0 && sHost[nStart - 1] == '.' && sHost.Mid(nStart).IsEqualNoCase(sName);
}

// The variable that applies to the URL's scheme: its own, else all_proxy.
// False when neither is set.
bool ReadProxyVariable(const CStr& sScheme, CStr& sText, CStr& sName) {
  if (sScheme == "https" && TavGetEnvProxyText("https_proxy", sText, sName)) return true;
  if (sScheme == "http" && TavGetEnvProxyText("http_proxy", sText, sName)) return true;
  return TavGetEnvProxyText("all_proxy", sText, sName);
}

// Splits the value into the host and port the HTTP connection takes.
bool SplitProxyValue(const CStr& sText, const CStr& sName, TavEnvProxy& proxy, TavTermErr& err,
                     CStr& sErr) {
  if (!TavParseEnvProxy(sText, proxy)) {
    return Fail(
        "bad proxy setting in " + sName + ": expected [scheme://][user[:password]@]host[:port]",
        err, sErr);
  }
  CStr sScheme = proxy.sScheme.ToLower();
  if (sScheme == "socks5" || sScheme == "socks5h") {
    proxy.sHost = "socks5://" + proxy.sHost;
    if (proxy.nPort == 0) proxy.nPort = 1080;
  } else if (sScheme.IsEmpty() || sScheme == "http") {
    if (proxy.nPort == 0) proxy.nPort = 80;
  } else {
    // An https:// proxy would get the CONNECT line and the proxy
    // credentials in the clear from us: refuse rather than downgrade.
    return Fail("unsupported proxy scheme in " + sName + ": use http:// or socks5://", err, sErr);
  }
  return true;
}

void LogPacNotSupported(ICopyCallbacks* pCallbacks) {
  if (pCallbacks != nullptr) {
    pCallbacks->cbLog(1, kPacNotSupported, nullptr);
  } else {
    g_lf.WriteDateLogFmtA("%s\n", kPacNotSupported);
  }
}

}  // namespace

bool TavHostMatchesNoProxy(const CStr& sHost, const CStr& sNoProxy) {
  CStr sName = sHost;
  if (!sName.IsEmpty() && sName[sName.GetLength() - 1] == '.') {
    sName = sName.Left(sName.GetLength() - 1);
  }
  if (sName.IsEmpty()) return false;
  int iStart = 0;
  while (iStart >= 0) {
    CStr sEntry = sNoProxy.Tokenize(",", iStart);
    sEntry.Trim();
    if (!sEntry.IsEmpty() && EntryMatches(sName, sEntry)) return true;
  }
  return false;
}

bool TavGetSystemProxySettings(const CStr& /*sHost*/, int /*nPort*/, const CStr& sUrl,
                               CStr& sProxyHost, int& nProxyPort, CStr& sUser, CStr& sPasswd,
                               ICopyCallbacks* pCallbacks, TavTermErr& err, CStr& sErr) {
  UrlParts parts;
  CStr sUrlErr;
  if (!TavParseUrl(sUrl, parts, err, sUrlErr)) {
    return Fail("Bad URL for proxy: " + sUrlErr, err, sErr);
  }
  CStr sText, sName;
  if (!ReadProxyVariable(parts.m_sScheme, sText, sName) || sText.IsEmpty()) {
    CStr sPac, sPacName;
    if (TavGetEnvProxyText("auto_proxy", sPac, sPacName) && !sPac.IsEmpty()) {
      LogPacNotSupported(pCallbacks);
    }
    return true;
  }
  CStr sNoProxy, sNoProxyName;
  TavGetEnvProxyText("no_proxy", sNoProxy, sNoProxyName);
  if (TavHostMatchesNoProxy(parts.m_sServer, sNoProxy)) return true;
  TavEnvProxy proxy;
  if (!SplitProxyValue(sText, sName, proxy, err, sErr)) return false;
  sProxyHost = proxy.sHost;
  nProxyPort = proxy.nPort;
  sUser = proxy.sUser;
  sPasswd = proxy.sPassword;
  return true;
}
