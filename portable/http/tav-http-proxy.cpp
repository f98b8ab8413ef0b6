// tav-http-proxy.cpp: the proxy settings record: its log text and its Tix
// form, the object "ProxyServer" of "proxy.tix".
//
// The password is written in the password string encryption under the
// master password (portable/crypto/tav-password.h). A reader tells that
// form from a plain password written by hand by its shape (Base64 of at
// least one cipher block) and by a successful decryption; anything else is
// the plain password.
#include "portable/http/tav-http-proxy.h"

#include "portable/crypto/tav-password.h"
#include "portable/formats/tav-tix.h"

using CStr = TAV::CStringT<char>;

namespace {

const char kObjName[] = "ProxyServer";
const char kObjEnd[] = "</ProxyServer>";

// The encryption makes at least one 16-byte block, 24 Base64 characters.
bool LooksProtected(const CStr& s) {
  if (s.GetLength() < 24 || s.GetLength() % 4 != 0) return false;
  for (int i = 0; i < s.GetLength(); ++i) {
    char ch = s[i];
    bool bAlnum = (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9');
    if (!bAlnum && ch != '+' && ch != '/' && ch != '=') return false;
  }
  return true;
}

CStr UnprotectPassword(const CStr& sStored) {
  if (!LooksProtected(sStored)) return sStored;
  CStr sPlain, sErr;
  TavTermErr err;
  if (QzDecryptStringA(sStored, QzGetMasterPassword(), sPlain, err, sErr)) return sPlain;
  return sStored;
}

bool PutLine(TavStream& stream, const char* psz, TavTermErr& err, CStr& sErr) {
  return stream.PutStr(psz, err, sErr);
}

bool PutBoolLine(TavStream& stream, const char* pszName, int nLevel, bool bValue, TavTermErr& err,
                 CStr& sErr) {
  return PutTixBool(stream, pszName, nLevel, bValue, err, sErr) && PutLine(stream, "\n", err, sErr);
}

bool PutString(TavStream& stream, const char* pszName, int nLevel, const CStr& sValue,
               bool bWriteAll, TavTermErr& err, CStr& sErr) {
  if (!bWriteAll && sValue.IsEmpty()) return true;
  return PutTixCStringA(stream, pszName, nLevel, sValue, err, sErr);
}

bool PutInt(TavStream& stream, const char* pszName, int nLevel, int32_t nValue, int32_t nDefault,
            bool bWriteAll, TavTermErr& err, CStr& sErr) {
  if (!bWriteAll && nValue == nDefault) return true;
  return PutTixInt32No(stream, pszName, nLevel, nValue, err, sErr);
}

}  // namespace

CStr CTavProxyInfo::StrA() const {
  CStr s;
  s.Format(
      "m_bUseProxy_Auto=%d m_bUseProxy_Manual=%d m_sHost=%s m_nPort=%d m_sUserId=%s "
      "m_sPasswd=... m_sFtpProxyHost=%s m_nFTPProxyPort=%d TrustCA=%d",
      m_bUseProxy_Auto ? 1 : 0, m_bUseProxy_Manual ? 1 : 0, m_sHost.GetRawString(), m_nPort,
      m_sUserId.GetRawString(), m_sFtpProxyHost.GetRawString(), m_nFTPProxyPort,
      m_bTrustSystemCAs ? 1 : 0);
  return s;
}

bool CTavProxyInfo::PutTix(TavStream& stream, bool bWriteAll, int nLevel, TavTermErr& err,
                           CStr& sErr) const {
  CStr sStoredPasswd;
  if (!m_sPasswd.IsEmpty() &&
      !QzEncryptStringA(m_sPasswd, QzGetMasterPassword(), sStoredPasswd, sErr)) {
    err = TavTErr_Failure;
    return false;
  }
  if (!PutLine(stream, "<ProxyServer>\n", err, sErr)) return false;
  if ((bWriteAll || !m_bUseProxy_Auto) &&
      !PutBoolLine(stream, "UseWinInetProxy", nLevel, m_bUseProxy_Auto, err, sErr)) {
    return false;
  }
  if ((bWriteAll || m_bUseProxy_Manual) &&
      !PutBoolLine(stream, "UseProxyBelow", nLevel, m_bUseProxy_Manual, err, sErr)) {
    return false;
  }
  if (!PutString(stream, "Host", nLevel, m_sHost, bWriteAll, err, sErr) ||
      !PutInt(stream, "Port", nLevel, m_nPort, 0, bWriteAll, err, sErr) ||
      !PutString(stream, "UserID", nLevel, m_sUserId, bWriteAll, err, sErr) ||
      !PutString(stream, "Password", nLevel, sStoredPasswd, bWriteAll, err, sErr) ||
      !PutString(stream, "FTPProxyHost", nLevel, m_sFtpProxyHost, bWriteAll, err, sErr) ||
      !PutInt(stream, "FTPProxyPort", nLevel, m_nFTPProxyPort, 21, bWriteAll, err, sErr)) {
    return false;
  }
  if ((bWriteAll || !m_bTrustSystemCAs) && !PutBoolLine(stream, "UseSystemCertificateAuthorities",
                                                        nLevel, m_bTrustSystemCAs, err, sErr)) {
    return false;
  }
  return PutLine(stream, "</ProxyServer>\n", err, sErr);
}

bool CTavProxyInfo::GetTix(TavStream& stream, TavTermErr& err, CStr& sErr) {
  if (!GetTixObjPrefix(stream, kObjName, err, sErr)) return false;
  for (;;) {
    CStr sToken;
    if (!GetTixKey(stream, sToken, err, sErr)) return false;
    bool bOk = true;
    if (sToken == kObjEnd) {
      return true;
    } else if (sToken == "UseWinInetProxy") {
      bOk = GetTixBool(stream, "UseWinInetProxy", m_bUseProxy_Auto, err, sErr);
    } else if (sToken == "UseProxyBelow") {
      bOk = GetTixBool(stream, "UseProxyBelow", m_bUseProxy_Manual, err, sErr);
    } else if (sToken == "Host") {
      bOk = GetTixCStringA(stream, m_sHost, err, sErr);
    } else if (sToken == "Port") {
      bOk = GetTixInt32No(stream, m_nPort, err, sErr);
    } else if (sToken == "UserID") {
      bOk = GetTixCStringA(stream, m_sUserId, err, sErr);
    } else if (sToken == "Password") {
      CStr sStored;
      bOk = GetTixCStringA(stream, sStored, err, sErr);
      if (bOk) m_sPasswd = UnprotectPassword(sStored);
    } else if (sToken == "FTPProxyHost") {
      bOk = GetTixCStringA(stream, m_sFtpProxyHost, err, sErr);
    } else if (sToken == "FTPProxyPort") {
      bOk = GetTixInt32No(stream, m_nFTPProxyPort, err, sErr);
    } else if (sToken == "UseSystemCertificateAuthorities") {
      bOk = GetTixBool(stream, "UseSystemCertificateAuthorities", m_bTrustSystemCAs, err, sErr);
    } else {
      bOk = GetTixSkip(stream, sToken.GetRawString(), err, sErr);
    }
    if (!bOk) return false;
  }
}
