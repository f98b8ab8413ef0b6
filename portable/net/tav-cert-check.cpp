// tav-cert-check.cpp: the client's check of a server certificate and the
// certificate utilities of the TLS layer.
#include "portable/net/tav-cert-check.h"

#include <arpa/inet.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include "portable/core/tav-string-util.h"
#include "portable/core/tav-utf8-nocase.h"
#include "portable/crypto/tav-crypto-lib.h"
#include "portable/crypto/tav-digest.h"
#include "portable/crypto/tav-x509.h"

// Decides whether a client accepts the certificate a server presented. `OpenSSL_CheckCert` reads
// the chain result first, then fetches the peer certificate and passes it to the names half and
// the validity half, stopping at the first failure. The names half gathers the common name and the
// DNS alternative names and compares them with the host label by label, or hands an IP host to
// OpenSSL. The global below is shared state: while it holds a pattern, the names half compares
// prefixes instead and ignores the host.
TAV::CStringT<char> g_ssl_custom_subject_template;

namespace {

// Splits at "." after dropping one trailing dot; false when a label is empty.
bool SplitLabels(TAV::CStringT<char> s, TAV::CTavArray<TAV::CStringT<char>>& arr) {
  if (!s.IsEmpty() && s[s.GetLength() - 1] == '.') s.Delete(s.GetLength() - 1, 1);
  if (s.IsEmpty()) return false;
  int nStart = 0;
  for (;;) {
    int nDot = s.Find('.', nStart);
    TAV::CStringT<char> sLabel = nDot < 0 ? s.Mid(nStart) : s.Mid(nStart, nDot - nStart);
    // "a..b" adds "a", then finds the next dot at 2 with `nStart` also 2, so the label is empty.
    // `arr` keeps the labels added before the failure.
    if (sLabel.IsEmpty()) return false;
    arr.Add(sLabel);
    if (nDot < 0) return true;
    nStart = nDot + 1;
  }
}

// An IP literal, with or without the brackets of an IPv6 URL host.
bool IsIpAddress(TAV::CStringT<char> sHost) {
  if (sHost.GetLength() > 2 && sHost[0] == '[' && sHost[sHost.GetLength() - 1] == ']') {
    sHost = sHost.Mid(1, sHost.GetLength() - 2);
  }
  unsigned char ab[16];
  return inet_pton(AF_INET, sHost, ab) == 1 || inet_pton(AF_INET6, sHost, ab) == 1;
}

// Relies on `IsIpAddress` having accepted the host: a literal that opens with "[" passes there
// only with its closing bracket, so the last character can go unchecked. "[::1]" has length 5 and
// gives `Mid(1, 3)`, "::1".
TAV::CStringT<char> StripBrackets(const TAV::CStringT<char>& sHost) {
  if (sHost.GetLength() > 2 && sHost[0] == '[') return sHost.Mid(1, sHost.GetLength() - 2);
  return sHost;
}

TAV::CStringT<char> CommonName(X509* pCert) {
  TAV::CStringT<char> sCN;
  TavTermErr err;
  TAV::CStringT<char> sErr;
  X509GetNameText(X509_get_subject_name(pCert), NID_commonName, sCN, err, sErr);
  if (sCN.GetLength() > 255) sCN = sCN.Left(255);
  return sCN;
}

}  // namespace

bool TavCertNameMatchesHost(const TAV::CStringT<char>& sName, const TAV::CStringT<char>& sHost) {
  TAV::CTavArray<TAV::CStringT<char>> arrName, arrHost;
  if (!SplitLabels(sName, arrName) || !SplitLabels(sHost, arrHost)) return false;
  // Equal counts hold a leading "*" to a single host label, and `SplitLabels` has already ruled
  // out an empty one.
  if (arrName.GetCount() != arrHost.GetCount()) return false;
  for (size_t i = 0; i < arrName.GetCount(); ++i) {
    const TAV::CStringT<char>& sLabel = arrName[i];
    if (i == 0 && sLabel == "*") {
      if (arrName.GetCount() < 3) return false;
      continue;
    }
    // Refuses partial wildcards such as "w*.example.com" and a "*" in a later label.
    if (sLabel.Find('*') >= 0 || arrHost[i].Find('*') >= 0) return false;
    if (!StrEqNoCaseUtf8(sLabel, arrHost[i])) return false;
  }
  return true;
}

void OpenSSL_ExtractAsnList(X509* pCert, TAV::CTavArray<TAV::CStringT<char>>& arrNames) {
  arrNames.RemoveAll();
  TAV_ASSERT_EX(pCert != nullptr, 0, "peer", 1);
  if (pCert == nullptr) return;
  auto* pNames =
      static_cast<GENERAL_NAMES*>(X509_get_ext_d2i(pCert, NID_subject_alt_name, nullptr, nullptr));
  // Null means the extension is absent or could not be decoded; the list then stays empty and the
  // caller has only the common name.
  if (pNames == nullptr) return;
  for (int i = 0; i < sk_GENERAL_NAME_num(pNames); ++i) {
    const GENERAL_NAME* pName = sk_GENERAL_NAME_value(pNames, i);
    if (pName == nullptr || pName->type != GEN_DNS) continue;
    unsigned char* pUtf8 = nullptr;
    int nLen = ASN1_STRING_to_UTF8(&pUtf8, pName->d.dNSName);
    if (nLen >= 0 && pUtf8 != nullptr)
      arrNames.Add(TAV::CStringT<char>(reinterpret_cast<char*>(pUtf8), nLen));
    // The converted text is a new buffer for each entry. After a failed conversion the pointer is
    // still null, which `OPENSSL_free` accepts.
    OPENSSL_free(pUtf8);
  }
  sk_GENERAL_NAME_pop_free(pNames, GENERAL_NAME_free);
}

bool OpenSSL_CheckCertHost(X509* pCert, const TAV::CStringT<char>& sHost,
                           TAV::CStringT<char>& sMsg) {
  TAV::CStringT<char> sCN = CommonName(pCert);
  TAV::CTavArray<TAV::CStringT<char>> arrAlt;
  OpenSSL_ExtractAsnList(pCert, arrAlt);
  // Built before any comparison because both failure texts quote it. It holds no IP entries, so a
  // failed IP host is reported with DNS names only.
  TAV::CStringT<char> sAll(sCN);
  for (size_t i = 0; i < arrAlt.GetCount(); ++i) sAll += "," + arrAlt[i];
  if (!g_ssl_custom_subject_template.IsEmpty()) {
    int nStar = g_ssl_custom_subject_template.Find('*');
    // "corp-*" gives the prefix "corp-". Without a "*" the whole pattern is still only a prefix,
    // so "corp" also accepts "corporate".
    TAV::CStringT<char> sPrefix =
        nStar < 0 ? g_ssl_custom_subject_template : g_ssl_custom_subject_template.Left(nStar);
    bool bOk = StrLeftEqNoCase(sCN, sPrefix);
    for (size_t i = 0; !bOk && i < arrAlt.GetCount(); ++i)
      bOk = StrLeftEqNoCase(arrAlt[i], sPrefix);
    if (bOk) return true;
    sMsg.Format("Name(s) in certificate '%s' didn't match custom pattern '%s'",
                static_cast<const char*>(sAll),
                static_cast<const char*>(g_ssl_custom_subject_template));
    sMsg += OpenSSL_GetCertDescription(pCert);
    return false;
  }
  if (IsIpAddress(sHost)) {
    // OpenSSL parses a bare address, hence the brackets come off. Errors are negative, so only 1
    // counts as a match.
    if (X509_check_ip_asc(pCert, StripBrackets(sHost), 0) == 1) return true;
  } else {
    bool bOk = TavCertNameMatchesHost(sCN, sHost);
    for (size_t i = 0; !bOk && i < arrAlt.GetCount(); ++i)
      bOk = TavCertNameMatchesHost(arrAlt[i], sHost);
    if (bOk) return true;
  }
  sMsg.Format("Name(s) in certificate '%s' didn't match server name '%s'",
              static_cast<const char*>(sAll), static_cast<const char*>(sHost));
  sMsg += OpenSSL_GetCertDescription(pCert);
  return false;
}

bool OpenSSL_CheckCertTimes(X509* pCert, const CTime& tNow, TAV::CStringT<char>& sMsg) {
  // Takes an extra reference for the wrapper, so the caller's own reference is not the one handed
  // over.
  if (pCert == nullptr || X509_up_ref(pCert) != 1) {
    sMsg = "invalid/NULL certificate";
    return false;
  }
  TavX509Certificate cert;
  cert.Attach(pCert);
  TavTermErr err;
  return cert.IsActiveAt(tNow, err, sMsg);
}

bool OpenSSL_CheckCert(SSL* pSsl, const TAV::CStringT<char>& sHost, TAV::CStringT<char>& sMsg) {
  long nResult = SSL_get_verify_result(pSsl);
  if (nResult != X509_V_OK) {
    sMsg.Format("No Certificate or it does not verify (error %ld): %s", nResult,
                X509_verify_cert_error_string(nResult));
    sMsg += OpenSSL_GetPeerCertDescription(pSsl);
    return false;
  }
  X509* pCert = SSL_get0_peer_certificate(pSsl);
  // OpenSSL also reports `X509_V_OK` when the peer sent no certificate, so the verify result alone
  // does not prove there is one.
  if (pCert == nullptr) {
    sMsg = "Cannot get server certificate";
    return false;
  }
  // The names half has already appended the certificate's description to `sMsg`; the validity half
  // does not, so it is added below for that case only.
  if (!OpenSSL_CheckCertHost(pCert, sHost, sMsg)) return false;
  if (OpenSSL_CheckCertTimes(pCert, CTime::GetCurrentTime(), sMsg)) return true;
  sMsg += OpenSSL_GetPeerCertDescription(pSsl);
  return false;
}
