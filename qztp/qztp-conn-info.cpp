// qztp-conn-info.cpp: the connection parameters' password forms, log text
// and HTTP target.
#include "qztp/qztp-conn-info.h"

#include "portable/crypto/tav-digest.h"
#include "portable/crypto/tav-password.h"

using CStr = TAV::CStringT<char>;

int QzCapToConnTimeout(const QztpConnInfo& ci, int nSeconds) {
  return ci.m_nTimeoutSec > 0 && ci.m_nTimeoutSec < nSeconds ? ci.m_nTimeoutSec : nSeconds;
}

bool QztpConnInfo::GetPassword(CStr& sPassword, TavTermErr& err, CStr& sErr) const {
  return QzDecryptStringA(m_sPasswordEncA, QzGetMasterPassword(), sPassword, err, sErr);
}

CStr QztpConnInfo::GetPwd() const {
  CStr sClear, sErr;
  TavTermErr err;
  const bool bDec = GetPassword(sClear, err, sErr);
  TAV_ASSERT_EX(bDec, 0, "bDec", 0);
  return bDec ? sClear : CStr();
}

bool QztpConnInfo::SetPwd(const CStr& sPassword) {
  CStr sEnc, sErr;
  const bool rc = QzEncryptStringA(sPassword, QzGetMasterPassword(), sEnc, sErr);
  TAV_ASSERT_EX(rc, 0, "rc", 0);
  if (!rc || sEnc.IsEqual(m_sPasswordEncA)) return false;
  m_sPasswordEncA = sEnc;
  return true;
}

CStr QztpConnInfo::StrA() const {
  CStr s;
  s.Format("url=%s userid=%s", static_cast<const char*>(m_sUrlA),
           static_cast<const char*>(m_sUserIdA));
  if (!m_sPasswordEncA.IsEmpty()) s += " pass=...";
  if (!m_sPrivateKeyA.IsEmpty()) s += " hash(PrivateKey)=" + QzMd5HashAsHexStr(m_sPrivateKeyA);
  return s;
}

void QzQztpConnToHttpConn(const QztpConnInfo& ci, TavHttpConnectoid& target) {
  target.m_sUrlA = ci.m_sUrlA;
  target.m_sUserIdA = ci.m_sUserIdA;
  target.m_sPasswordA = ci.GetPwd();
  target.m_bSSL = ci.m_bSSL;
  target.m_bSkipCertCheck = ci.m_bIgnoreBadCerts;
  target.m_bUseProxy = ci.m_bUseProxy;
  if (!ci.m_sHostA.IsEmpty()) {
    target.m_sHostA = ci.m_sHostA;
    target.m_nPort = ci.m_nPort;
  }
}
