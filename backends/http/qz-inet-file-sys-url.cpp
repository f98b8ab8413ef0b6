// qz-inet-file-sys-url.cpp: the HTTP file-system base's URL parsers
// (qz-inet-file-sys.h): a connection URL turned into the HTTP target.
#include "backends/http/qz-inet-file-sys.h"

#include "portable/core/tav-string-util.h"
#include "portable/files/tav-path.h"
#include "portable/formats/tav-url.h"

namespace {

// Whether `sScheme` (without "://") names the URL's scheme: same length,
// letters compared without case; an empty scheme never matches.
bool SchemeIs(const TAV::CStringT<char>& sScheme, const UrlParts& url) {
  return !sScheme.IsEmpty() && StrEqNoCase(sScheme, url.m_sScheme);
}

// Removes one trailing slash from the target URL text and appends `sPath`.
void AppendPath(TAV::CStringT<char>& sUrl, const TAV::CStringT<char>& sPath) {
  if (sPath.IsEmpty()) return;
  if (!sUrl.IsEmpty() && sUrl[sUrl.GetLength() - 1] == '/') sUrl = sUrl.Left(sUrl.GetLength() - 1);
  sUrl += sPath;
}

// The host as a URL carries it: an IPv6 literal in brackets.
TAV::CStringT<char> HostForUrl(const TAV::CStringT<char>& sHost) {
  // A colon can occur only in an IPv6 literal here, so "::1" becomes "[::1]". The host must come
  // without brackets and without a port.
  return sHost.Find(':') >= 0 ? "[" + sHost + "]" : sHost;
}

}  // namespace

// Lets a connection setting through only if the file system has the matching property. Otherwise a
// fixed value goes into both m_target and m_Coords.conn, so the stored coordinates agree with what
// is used. The fixed value is true for the proxy and false for the other two.
void QzInetFileSys::ApplyCapabilityGate(const QzConnectInfo& conn) {
  if (GetBool(QzFsPropId(124))) {
    m_target.m_bSkipCertCheck = conn.m_bIgnoreBadCerts;
  } else {
    m_Coords.conn.m_bIgnoreBadCerts = false;
    m_target.m_bSkipCertCheck = false;
  }
  if (GetBool(QzFsPropId(126))) {
    m_target.m_bUseProxy = conn.m_bUseProxy;
  } else {
    m_Coords.conn.m_bUseProxy = true;
    m_target.m_bUseProxy = true;
  }
  if (GetBool(QzFsPropId(127))) {
    m_target.m_bUseWinInet = conn.m_bWinInet;
  } else {
    m_Coords.conn.m_bWinInet = false;
    m_target.m_bUseWinInet = false;
  }
}

bool QzInetFileSys::ParseUrlSimple(QzConnectInfo& conn, const CStr& sScheme, CStr& sPath,
                                   CStr& sErr) {
  UrlParts url;
  TavTermErr errParse;
  CStr sParse;
  if (!TavParseUrl(conn.m_sUrlA, url, errParse, sParse)) {
    sErr = "Cannot parse URL " + conn.m_sUrlA + ": " + sParse;
    return false;
  }
  // The extra part of the URL is kept as part of the path here, whereas ParseUrlEtc takes the path
  // alone. The output is filled before the scheme check, so it can be set even when the call
  // fails.
  sPath = url.m_sPath + url.m_sExtra;
  QzRemoveTailSlash(sPath);
  ApplyCapabilityGate(conn);
  if (!SchemeIs(sScheme, url)) {
    sErr.Format("URL must have %s:// prefix", static_cast<const char*>(sScheme));
    return false;
  }
  // This form always means HTTPS on port 443; a port written in the URL is not read.
  m_target.m_bSSL = true;
  m_target.m_nPort = 443;
  conn.m_bSSL = true;
  m_target.m_sHostA = url.m_sServer;
  if (m_target.m_sHostA.IsEmpty()) {
    sErr = "Empty Host Name: " + conn.m_sUrlA;
    return false;
  }
  m_target.m_sUrlA = "https://" + HostForUrl(m_target.m_sHostA);
  AppendPath(m_target.m_sUrlA, sPath);
  return true;
}

bool QzInetFileSys::ParseUrlEtc(QzConnectInfo& conn, const CStr& sPlainScheme, int nPlainPort,
                                const CStr& sSecureScheme, int nSecurePort, bool bOfficialSep,
                                CStr& sPath, TavTermErr& err, CStr& sErr) {
  UrlParts url;
  CStr sParse;
  if (!TavParseUrl(conn.m_sUrlA, url, err, sParse)) {
    // Replaces the parser's own code with the general failure; the parser's text survives inside
    // the message.
    err = TavTErr_Failure;
    sErr = "Cannot parse URL " + conn.m_sUrlA + ": " + sParse;
    return false;
  }
  sPath = url.m_sPath;
  if (bOfficialSep) {
    QzRemoveTailOfficalUrlSep(sPath);
  } else {
    QzRemoveTailSlash(sPath);
  }
  m_target.m_sUserIdA = conn.m_sUserIdA;
  // The password is fetched before the scheme and the host are checked, so a failure here hides
  // any later complaint about the URL.
  if (!conn.GetPassword(m_target.m_sPasswordA, err, sErr)) return false;
  ApplyCapabilityGate(conn);
  int nDefaultPort;
  if (SchemeIs(sPlainScheme, url)) {
    m_target.m_bSSL = false;
    nDefaultPort = nPlainPort;
  } else if (SchemeIs(sSecureScheme, url)) {
    m_target.m_bSSL = true;
    nDefaultPort = nSecurePort;
  } else {
    sErr.Format("URL must have %s:// or %s:// prefix", static_cast<const char*>(sPlainScheme),
                static_cast<const char*>(sSecureScheme));
    return false;
  }
  // The caller's conn may be a different object from m_Coords.conn, so both get the result of the
  // scheme check.
  conn.m_bSSL = m_target.m_bSSL;
  m_Coords.conn.m_bSSL = m_target.m_bSSL;
  // Port 0 means that the URL named none, and the default of the matched scheme is used.
  m_target.m_nPort = url.m_nPort != 0 ? url.m_nPort : nDefaultPort;
  m_target.m_sHostA = url.m_sServer;
  if (m_target.m_sHostA.IsEmpty()) {
    sErr = "Host Name cannot be empty";
    return false;
  }
  // The HTTP layer speaks "http" and "https" whatever the file system's
  // own schemes are called.
  m_target.m_sUrlA = (m_target.m_bSSL ? "https://" : "http://") + HostForUrl(m_target.m_sHostA);
  if (m_target.m_nPort != nPlainPort && m_target.m_nPort != nSecurePort) {
    m_target.m_sUrlA.AppendFormat(":%d", m_target.m_nPort);
  }
  // Appends the path as parsed, not the trimmed sPath. For "/dav/" with bOfficialSep false the
  // caller gets "/dav", while the target URL still ends in "/dav/".
  AppendPath(m_target.m_sUrlA, url.m_sPath);
  return true;
}
