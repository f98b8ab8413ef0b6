// mediator-standin-certs.cpp: the test certification authority of the
// mediator stand-in and its answers to certificate requests.
#include "testsupport/mediator-standin-certs.h"

#include <stdlib.h>
#include <unistd.h>

#include <fstream>

#include "portable/crypto/tav-cert-authority.h"
#include "portable/crypto/tav-key-pair.h"
#include "portable/crypto/tav-rsa.h"
#include "portable/crypto/tav-x509-make.h"
#include "portable/net/tav-cert-check.h"
#include "portable/net/tav-tls-lib.h"
#include "portable/sys/tav-time.h"

namespace zemo::test {

namespace {

using CStr = TAV::CStringT<char>;

std::string S(const CStr& s) { return std::string(s.GetRawString(), s.GetLength()); }
CStr C(const std::string& s) { return CStr(s.c_str(), static_cast<int>(s.size())); }

constexpr int64_t kDay = 86400;

}  // namespace

// An authority that keeps no record: every request is a new certificate.
struct CStandinCertIssuer::CAuthority : TavCertificateAuthority {
  bool GetAllSerialNumbers(CSerialSet&, TavTermErr&, CStr&) override { return true; }
  bool GetCertificateBySerial(unsigned long long, CNameList&, CTime&, CTime&, CStr&, bool&,
                              TavTermErr& err, CStr& sErr) override {
    err = TavTerr_NotFound;
    sErr = "not kept";
    return false;
  }
  bool GetSerialsByPubkeyHash(const CStr&, CSerialList&, TavTermErr& err, CStr& sErr) override {
    err = TavTerr_NotFound;
    sErr = "not kept";
    return false;
  }
  bool CommitCertificate(unsigned long long, const CStr&, const CNameList&, const CTime&,
                         const CTime&, const CStr&, const CStr&, TavTermErr&, CStr&) override {
    return true;
  }
};

CStandinCertIssuer::CStandinCertIssuer() = default;

CStandinCertIssuer::~CStandinCertIssuer() {
  if (m_sDir.empty()) return;
  unlink(m_sCaFile.c_str());
  rmdir(m_sDir.c_str());
}

bool CStandinCertIssuer::Make() {
  const char* pszBase = getenv("TMPDIR");
  std::string sTemplate = std::string(pszBase && *pszBase ? pszBase : "/tmp") + "/zemo-ca-XXXXXX";
  if (mkdtemp(sTemplate.data()) == nullptr) return false;
  m_sDir = sTemplate;
  m_sCaFile = m_sDir + "/test-ca.pem";
  TavTermErr err;
  CStr sErr, sKeyPem, sCertPem;
  TavCryptoKeyPair key;
  TAV::CTavList<CStr> names;
  names.AddTail(CStr("Zemo Test CA"));
  if (!key.GenerateRSA(0, 2048, err, sErr) || !key.StorePrivateToString(sKeyPem, err, sErr) ||
      !TavGenerateSelfSignedCertificate(key, true, "", "Zemo Tests", "", 1, 10, names, sCertPem,
                                        err, sErr))
    return false;
  m_pCa = std::make_unique<CAuthority>();
  if (!m_pCa->Init(sCertPem, sKeyPem, err, sErr)) return false;
  m_sCaPem = S(sCertPem);
  std::ofstream out(m_sCaFile);
  out << m_sCaPem;
  return static_cast<bool>(out.flush());
}

bool CStandinCertIssuer::TrustForClients() const {
  SSL_CTX* pCtx = nullptr;
  TavTermErr err;
  CStr sErr;
  if (!OpenSSL_Init_V23_global(pCtx, nullptr, err, sErr)) return false;
  X509* pCert = nullptr;
  if (!OpenSSL_Load_Certificate(C(m_sCaFile), TavCertFile_PEM, pCert, err, sErr)) return false;
  X509_STORE_add_cert(SSL_CTX_get_cert_store(pCtx), pCert);  // an existing one is fine
  X509_free(pCert);
  return true;
}

CStandinCertIssueFunc CStandinCertIssuer::Issuer() {
  return [this](const std::string& sUser, const std::string& sComp, const std::string& sKey,
                std::string& sBody, int& nStatus, std::string& sReason) {
    return Issue(sUser, sComp, sKey, sBody, nStatus, sReason);
  };
}

bool CStandinCertIssuer::Issue(const std::string& sUser, const std::string& sComp,
                               const std::string& sPublicKey, std::string& sBody, int& nStatus,
                               std::string& sReason) {
  const Mode eMode = m_eMode.load();
  if (eMode == Mode::kRefuse) {
    nStatus = 500;
    sReason = "certificate service unavailable";
    return false;
  }
  ++m_nIssued;
  if (eMode == Mode::kNoCertificate) {
    sBody = "no certificate today\n";
    return true;
  }
  TavTermErr err;
  CStr sErr, sKey = C(sPublicKey);
  if (eMode == Mode::kOtherKey) {
    CStr sOtherPrivate;
    if (!TavRSAGenerateKeyPair(2048, 0, sOtherPrivate, sKey, err, sErr)) {
      nStatus = 500;
      sReason = S(sErr);
      return false;
    }
  }
  const int64_t tNow = CTime::GetCurrentTime().GetTime();
  CTime tFrom(tNow - 3600), tTo(tNow + m_nDays * kDay);
  if (eMode == Mode::kExpired) {
    tFrom = CTime(tNow - 10 * kDay);
    tTo = CTime(tNow - kDay);
  }
  TavCertificateAuthority::CNameList names;
  names.AddTail(C(sComp + "." + sUser + m_sSuffix));
  CStr sCert, sChain;
  std::lock_guard<std::mutex> hold(m_lock);
  if (!m_pCa->MakeEndCertificate(sKey, names, tFrom, tTo, "", sCert, sChain, err, sErr)) {
    nStatus = 400;
    sReason = S(sErr);
    return false;
  }
  sBody = "certificate for " + sComp + "\n" + S(sChain);
  return true;
}

}  // namespace zemo::test
