// qz-fs-url-target.cpp: a folder URL read into an HTTP target
// (qz-fs-url-target.h).
#include "filesys/qz-fs-url-target.h"

#include "portable/files/tav-path.h"
#include "portable/formats/tav-url.h"

namespace {

using CStr = TAV::CStringT<char>;

bool Fail(const CStr& sText, TavTermErr& err, CStr& sErr) {
  err = TavTErr_Failure;
  sErr = sText;
  return false;
}

bool SchemeIs(const CStr& sScheme, const CStr& sWanted) {
  return !sWanted.IsEmpty() && sScheme.CompareNoCase(sWanted.GetRawString()) == 0;
}

}  // namespace

bool QzParseUrlEtc(const QzConnectInfo& conn, const CStr& sPlainScheme, int nPlainPort,
                   const CStr& sTlsScheme, int nTlsPort, bool bKeepUrlSeparator, CStr& sPath,
                   TavHttpConnectoid& target, TavTermErr& err, CStr& sErr) {
  UrlParts parts;
  CStr sParse;
  if (!TavParseUrl(conn.m_sUrlA, parts, err, sParse))
    return Fail("Cannot parse URL " + TavQuoteUrlForText(conn.m_sUrlA) + ": " + sParse, err, sErr);
  sPath = parts.GetPathAndExtra();
  if (bKeepUrlSeparator) {
    QzRemoveTailOfficalUrlSep(sPath);
  } else {
    QzRemoveTailSlash(sPath);
  }
  target.m_sUserIdA = conn.m_sUserIdA;
  if (!conn.GetPassword(target.m_sPasswordA, err, sErr)) return false;
  const TavHttpConnectoid fresh;
  target.m_nSslFlags = fresh.m_nSslFlags;
  target.m_bSkipCertCheck = fresh.m_bSkipCertCheck;
  int nDefaultPort = 0;
  if (SchemeIs(parts.m_sScheme, sPlainScheme)) {
    target.m_bSSL = false;
    nDefaultPort = nPlainPort;
  } else if (SchemeIs(parts.m_sScheme, sTlsScheme)) {
    target.m_bSSL = true;
    nDefaultPort = nTlsPort;
  } else {
    CStr sText;
    sText.Format("URL must have %s:// or %s:// prefix", sPlainScheme.GetRawString(),
                 sTlsScheme.GetRawString());
    return Fail(sText, err, sErr);
  }
  target.m_nPort = parts.m_nPort != 0 ? parts.m_nPort : nDefaultPort;
  target.m_sHostA = parts.m_sServer;
  if (target.m_sHostA.IsEmpty()) return Fail("Host Name cannot be empty", err, sErr);
  const CStr sPathAndExtra = parts.GetPathAndExtra();
  if (!sPathAndExtra.IsEmpty()) {
    QzRemoveTailSlash(target.m_sUrlA);
    target.m_sUrlA += sPathAndExtra;
  }
  return true;
}
