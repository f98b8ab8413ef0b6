// tav-x509.cpp: the certificate object: loading, names, dates, usages,
// description, the TLS pair test and chain verification.
#include "portable/crypto/tav-x509.h"

#include <openssl/asn1.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

#include <ctime>

#include "portable/crypto/tav-crypto-internal.h"
#include "portable/crypto/tav-crypto-lib.h"
#include "portable/crypto/tav-encode.h"

namespace {

// Holds one reference to an OpenSSL certificate and answers questions about it. The load functions
// parse PEM into `m_pCert`, which the other methods read and refuse to work without. `GetInfo`
// runs the single getters and gathers their results. `ComposeChain` and `VerifyWithChainAt` are
// two settings of `ProcessChain`, which verifies in a context made for that call over the common
// trust store and then either stops or hands the built chain to `WriteChain`.
constexpr const char* kNoCert = "invalid/NULL certificate";

}  // namespace

// Without the self test, assigning an object to itself would release what may be the last
// reference and then read the cleared pointer.
void TavX509Certificate::CopyFrom(const TavX509Certificate& other) {
  if (this == &other) return;
  Free();
  // If the count cannot be raised, the object stays empty and no error is reported, so `Free`
  // never gives back a reference that was not taken. A caller that must know tests `IsValid`.
  if (other.m_pCert != nullptr && X509_up_ref(other.m_pCert) == 1) m_pCert = other.m_pCert;
}

// `X509_free` ignores null, so this may run on an empty object or twice in a row. Clearing the
// pointer keeps the destructor from releasing the same reference again.
void TavX509Certificate::Free() {
  X509_free(m_pCert);
  m_pCert = nullptr;
}

// The old reference goes first, so `pCert` must carry a reference of its own even when it is the
// certificate already held. Null just empties the object.
void TavX509Certificate::Attach(X509* pCert) {
  Free();
  m_pCert = pCert;
}

bool TavX509Certificate::LoadFromFile(const TAV::CStringT<char>& sPath, TavTermErr& err,
                                      TAV::CStringT<char>& sErr) {
  Free();
  if (sPath.IsEmpty()) return TavCryptoFail("empty certificate path", err, sErr);
  TAV::CTavArray<unsigned char> arr;
  if (!TavReadCryptoFile(sPath, arr, err, sErr)) return false;
  // An empty file is passed on as "" with length 0, so it is reported as "certificate is empty"
  // whatever pointer an empty array returns, and not as a NULL buffer.
  const char* pData = arr.GetCount() > 0 ? reinterpret_cast<const char*>(arr.GetData()) : "";
  return LoadFromBuffer(pData, static_cast<int>(arr.GetCount()), err, sErr);
}

// The object is emptied before any argument is tested, so even a refused call drops the former
// certificate.
bool TavX509Certificate::LoadFromBuffer(const char* pData, int nLength, TavTermErr& err,
                                        TAV::CStringT<char>& sErr) {
  Free();
  if (pData == nullptr) return TavCryptoFail("NULL certificate buffer", err, sErr);
  if (nLength <= 0) return TavCryptoFail("certificate is empty", err, sErr);
  if (nLength > kTavMaxKeyFileSize) {
    err = TavTErr_Failure;
    sErr.Format("certificate too large (%d)", nLength);
    return false;
  }
  // The BIO reads straight from the caller's bytes without copying them, so `pData` has to stay
  // valid until the parsing below is done.
  TavAutoBio bio(BIO_new_mem_buf(pData, nLength));
  if (!bio) return TavCryptoFail("reading key: BIO_new_mem_buf() failed", err, sErr);
  // An exhausted buffer then reads as end of file (0) and not as "try again" (-1).
  BIO_set_mem_eof_return(bio, 0);
  // OpenSSL's error queue belongs to the thread and may hold older entries. They would otherwise
  // turn up in the failure text below.
  ERR_clear_error();
  // Stops after the first certificate block, so further certificates in the same text are ignored.
  // Passing a callback replaces OpenSSL's default one, which would ask for a pass phrase on the
  // terminal.
  m_pCert = PEM_read_bio_X509(bio, nullptr, &TavPemPassphraseCb, nullptr);
  if (m_pCert == nullptr) {
    err = TavTErr_Failure;
    sErr = "reading key: " + OpenSSL_GetAllErrorsStr(false);
    return false;
  }
  return true;
}

bool TavX509Certificate::StoreToString(TAV::CStringT<char>& sOut, TavTermErr& err,
                                       TAV::CStringT<char>& sErr) const {
  sOut.Empty();
  if (m_pCert == nullptr) return TavCryptoFail("no key", err, sErr);
  TavAutoBioV bio(BIO_new(BIO_s_mem()));
  if (!bio) return TavCryptoFail("failed to allocate memory BIO", err, sErr);
  if (PEM_write_bio_X509(bio, m_pCert) != 1)
    return TavCryptoFail("PEM_write_bio_X509() failed", err, sErr);
  // `EndBioWriteString` sets only the text, so the failure kind has to be added here.
  if (EndBioWriteString(bio, sOut, sErr)) return true;
  err = TavTErr_Failure;
  return false;
}

bool TavX509Certificate::GetBody(TAV::CStringT<char>& sOut, TavTermErr& err,
                                 TAV::CStringT<char>& sErr) const {
  sOut.Empty();
  if (m_pCert == nullptr) return TavCryptoFail(kNoCert, err, sErr);
  unsigned char* pDer = nullptr;
  // Because `pDer` starts as null, OpenSSL allocates the buffer itself and returns its length. The
  // buffer is ours and must go back through `OPENSSL_free`.
  int nDer = i2d_X509(m_pCert, &pDer);
  if (nDer < 0 || pDer == nullptr) return TavCryptoFail("failed to extract DER form", err, sErr);
  sOut = TavBase64EncodeBinary(pDer, nDer, false);
  OPENSSL_free(pDer);
  return true;
}

bool TavX509Certificate::GetSha256Fingerprint(TAV::CStringT<char>& sOut, TavTermErr& err,
                                              TAV::CStringT<char>& sErr) const {
  sOut.Empty();
  if (m_pCert == nullptr) return TavCryptoFail(kNoCert, err, sErr);
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int nMd = 0;
  if (X509_digest(m_pCert, EVP_sha256(), md, &nMd) != 1 || nMd == 0)
    return TavCryptoFail("X509_digest() failed", err, sErr);
  static const char kHex[] = "0123456789ABCDEF";
  // Each byte gives its high and then its low four bits: 0x0A becomes "0A". The 32 bytes of
  // SHA-256 make 64 digits and 31 colons, 95 characters.
  for (unsigned int i = 0; i < nMd; i++) {
    if (i > 0) sOut += ':';
    sOut += kHex[md[i] >> 4];
    sOut += kHex[md[i] & 15];
  }
  return true;
}

bool X509GetNameText(const X509_NAME* pName, int nNid, TAV::CStringT<char>& sOut, TavTermErr& err,
                     TAV::CStringT<char>& sErr) {
  sOut.Empty();
  if (pName == nullptr) return TavCryptoFail("NULL X509_NAME", err, sErr);
  // Starting at -1 makes the search include entry 0. A negative result means there is no such
  // entry, which counts as success with an empty text, so callers must test the text and not only
  // the result.
  int nIndex = X509_NAME_get_index_by_NID(pName, nNid, -1);
  if (nIndex < 0) return true;
  const X509_NAME_ENTRY* pEntry = X509_NAME_get_entry(pName, nIndex);
  if (pEntry == nullptr) return TavCryptoFail("X509_NAME_get_entry() returned NULL", err, sErr);
  const ASN1_STRING* pData = X509_NAME_ENTRY_get_data(pEntry);
  if (pData == nullptr) return TavCryptoFail("X509_NAME_ENTRY_get_data() returned NULL", err, sErr);
  unsigned char* pUtf8 = nullptr;
  // Converts from whichever ASN.1 string type the entry uses into a newly allocated UTF-8 buffer,
  // freed below once it has been copied.
  int nLen = ASN1_STRING_to_UTF8(&pUtf8, pData);
  if (nLen < 0) return TavCryptoFail("ASN1_STRING_to_UTF8() failed", err, sErr);
  if (pUtf8 == nullptr)
    return TavCryptoFail("ASN1_STRING_to_UTF8() returned NULL string", err, sErr);
  sOut.SetString(reinterpret_cast<const char*>(pUtf8), nLen);
  OPENSSL_free(pUtf8);
  return true;
}

bool TavX509Certificate::GetSubjectCN(TAV::CStringT<char>& sOut, TavTermErr& err,
                                      TAV::CStringT<char>& sErr) const {
  sOut.Empty();
  if (m_pCert == nullptr) return TavCryptoFail(kNoCert, err, sErr);
  const X509_NAME* pName = X509_get_subject_name(m_pCert);
  return pName == nullptr || X509GetNameText(pName, NID_commonName, sOut, err, sErr);
}

bool TavX509Certificate::GetIssuerCN(TAV::CStringT<char>& sOut, TavTermErr& err,
                                     TAV::CStringT<char>& sErr) const {
  sOut.Empty();
  if (m_pCert == nullptr) return TavCryptoFail(kNoCert, err, sErr);
  const X509_NAME* pName = X509_get_issuer_name(m_pCert);
  return pName == nullptr || X509GetNameText(pName, NID_commonName, sOut, err, sErr);
}

// `t` is reset before anything can fail, so no failure leaves an older time in it.
bool TavX509Certificate::GetTime(bool bStart, CTime& t, TavTermErr& err,
                                 TAV::CStringT<char>& sErr) const {
  t = CTime();
  if (m_pCert == nullptr) return TavCryptoFail(kNoCert, err, sErr);
  const ASN1_TIME* pTime = bStart ? X509_get0_notBefore(m_pCert) : X509_get0_notAfter(m_pCert);
  if (pTime == nullptr)
    return TavCryptoFail(bStart ? "NULL notBefore time" : "NULL notAfter time", err, sErr);
  struct tm tmTime = {};
  if (ASN1_TIME_to_tm(pTime, &tmTime) != 1) {
    return TavCryptoFail(bStart ? "cannot convert notBefore time" : "cannot convert notAfter time",
                         err, sErr);
  }
  // `timegm` reads the fields as UTC, which is what `ASN1_TIME_to_tm` delivers. `mktime` would
  // shift the result by the local time zone.
  time_t nSeconds = timegm(&tmTime);
  // One test covers two cases: `timegm` reports failure as -1, and dates before 1970 are negative
  // as well.
  if (nSeconds < 0) return TavCryptoFail("invalid time", err, sErr);
  t = CTime(static_cast<int64_t>(nSeconds));
  return true;
}

bool TavX509Certificate::GetNotBefore(CTime& t, TavTermErr& err, TAV::CStringT<char>& sErr) const {
  return GetTime(true, t, err, sErr);
}

bool TavX509Certificate::GetNotAfter(CTime& t, TavTermErr& err, TAV::CStringT<char>& sErr) const {
  return GetTime(false, t, err, sErr);
}

bool TavX509Certificate::GetKeyUsage(TavStringSet& set, TavTermErr& err,
                                     TAV::CStringT<char>& sErr) const {
  // Maps OpenSSL's usage bits to their object identifiers. A usage without a row here is dropped,
  // so a certificate with only such usages gives an empty set, just like one without the
  // extension.
  static const struct {
    uint32_t nBit;
    const char* pszOid;
  } s_aUsages[] = {
      {XKU_SSL_SERVER, "1.3.6.1.5.5.7.3.1"}, {XKU_SSL_CLIENT, "1.3.6.1.5.5.7.3.2"},
      {XKU_SMIME, "1.3.6.1.5.5.7.3.4"},      {XKU_CODE_SIGN, "1.3.6.1.5.5.7.3.3"},
      {XKU_OCSP_SIGN, "1.3.6.1.5.5.7.3.9"},  {XKU_TIMESTAMP, "1.3.6.1.5.5.7.3.8"},
  };
  set.RemoveAll();
  if (m_pCert == nullptr) return TavCryptoFail(kNoCert, err, sErr);
  // This test must come first: without the extension OpenSSL returns a value with all bits set,
  // and every identifier in the table would be added.
  if ((X509_get_extension_flags(m_pCert) & EXFLAG_XKUSAGE) == 0) return true;
  uint32_t nBits = X509_get_extended_key_usage(m_pCert);
  for (const auto& usage : s_aUsages) {
    if ((nBits & usage.nBit) != 0) set.Add(usage.pszOid);
  }
  return true;
}

// Everything is collected in locals and copied to `desc` only after the last getter has succeeded.
// The first getter that fails ends the chain of calls, and its error is the one returned.
bool TavX509Certificate::GetInfo(TavCertificateDesc& desc, TavTermErr& err,
                                 TAV::CStringT<char>& sErr) const {
  TAV::CStringT<char> sBody, sSubject, sIssuer;
  CTime tBefore, tAfter;
  TavStringSet setUsage;
  if (!GetBody(sBody, err, sErr) || !GetSubjectCN(sSubject, err, sErr) ||
      !GetIssuerCN(sIssuer, err, sErr) || !GetNotBefore(tBefore, err, sErr) ||
      !GetNotAfter(tAfter, err, sErr) || !GetKeyUsage(setUsage, err, sErr)) {
    return false;
  }
  // Subject "a.test" and issuer "Root" give "a.test (Root)". A missing subject name leaves "
  // (Root)".
  desc.m_sDisplayName.Format("%s (%s)", static_cast<const char*>(sSubject),
                             static_cast<const char*>(sIssuer));
  desc.m_sBody = sBody;
  desc.m_sSubjectCN = sSubject;
  desc.m_sIssuerCN = sIssuer;
  desc.m_tNotBefore = tBefore;
  desc.m_tNotAfter = tAfter;
  desc.m_setIntendedUsage = setUsage;
  return true;
}

bool TavX509Certificate::IsGoodForTLS(const TavCryptoKeyPair& key, TavTermErr& err,
                                      TAV::CStringT<char>& sErr) const {
  if (m_pCert == nullptr) return TavCryptoFail(kNoCert, err, sErr);
  if (!key.IsValid()) return TavCryptoFail("invalid/NULL private key", err, sErr);
  // The hook runs before the key comparison, so its text is the one returned when both tests would
  // fail.
  if (!TavCryptoGetLibHooks().pfnCheckServerPair(m_pCert, key.GetKey(), err, sErr)) return false;
  ERR_clear_error();
  if (X509_check_private_key(m_pCert, key.GetKey()) != 1) {
    // A mismatch leaves entries in OpenSSL's error queue; they are dropped so that a later,
    // unrelated failure does not report them.
    ERR_clear_error();
    return TavCryptoFail("private key does not match", err, sErr);
  }
  return true;
}

// With a validity from 100 to 200, the times 100 and 199 pass, 99 is "not yet active" and 200 is
// "expired". The end date is read only after the start has passed.
bool TavX509Certificate::IsActiveAt(const CTime& t, TavTermErr& err,
                                    TAV::CStringT<char>& sErr) const {
  if (m_pCert == nullptr) return TavCryptoFail(kNoCert, err, sErr);
  CTime tBefore, tAfter;
  if (!GetNotBefore(tBefore, err, sErr)) return false;
  if (t < tBefore) return TavCryptoFail("certificate is not yet active", err, sErr);
  if (!GetNotAfter(tAfter, err, sErr)) return false;
  if (t >= tAfter) return TavCryptoFail("certificate has expired", err, sErr);
  return true;
}

bool TavX509Certificate::ComposeChain(const bool& bIncludeAnchor, TAV::CStringT<char>& sOut,
                                      TavTermErr& err, TAV::CStringT<char>& sErr) const {
  return ProcessChain(bIncludeAnchor, nullptr, &sOut, err, sErr);
}

bool TavX509Certificate::VerifyWithChainAt(const CTime& t, TavTermErr& err,
                                           TAV::CStringT<char>& sErr) const {
  // With no output text `ProcessChain` returns right after verifying, so the `true` for the anchor
  // has no effect here.
  return ProcessChain(true, &t, nullptr, err, sErr);
}

namespace {

// Returns false in every case so that the caller can return its result directly. The name lookup
// gets its own error variables; otherwise its failure would overwrite the verification text.
bool VerifyFailure(X509_STORE_CTX* pCtx, TavTermErr& err, TAV::CStringT<char>& sErr) {
  err = TavTErr_Failure;
  sErr = X509_verify_cert_error_string(X509_STORE_CTX_get_error(pCtx));
  X509* pAt = X509_STORE_CTX_get_current_cert(pCtx);
  TAV::CStringT<char> sCN;
  TavTermErr errCN;
  TAV::CStringT<char> sErrCN;
  if (pAt != nullptr &&
      X509GetNameText(X509_get_subject_name(pAt), NID_commonName, sCN, errCN, sErrCN) &&
      !sCN.IsEmpty()) {
    sErr.AppendFormat(" (at '%s')", static_cast<const char*>(sCN));
  }
  return false;
}

bool WriteChain(X509_STORE_CTX* pCtx, bool bIncludeAnchor, TAV::CStringT<char>& sOut,
                TavTermErr& err, TAV::CStringT<char>& sErr) {
  // The chain still belongs to the context: it is not freed here and is valid only as long as
  // `pCtx` lives.
  STACK_OF(X509)* pChain = X509_STORE_CTX_get0_chain(pCtx);
  if (pChain == nullptr) return TavCryptoFail("NULL chain", err, sErr);
  int nCount = sk_X509_num(pChain);
  // The anchor is the last element. A chain of leaf, intermediate and root writes two certificates
  // without it; a chain of one writes nothing and still succeeds.
  int nWrite = bIncludeAnchor ? nCount : nCount - 1;
  for (int i = 0; i < nWrite; ++i) {
    X509* pCert = sk_X509_value(pChain, i);
    if (pCert == nullptr) {
      err = TavTErr_Failure;
      sErr.Format("NULL certificate #%d in chain", i);
      return false;
    }
    // The temporary object releases a reference when it goes out of scope. Without this extra one
    // it would release the chain's own.
    if (X509_up_ref(pCert) != 1) return TavCryptoFail("X509_up_ref() failed", err, sErr);
    TavX509Certificate cert;
    cert.Attach(pCert);
    TAV::CStringT<char> sPem;
    if (!cert.StoreToString(sPem, err, sErr)) {
      sErr.Insert(0, "writing certificate: ");
      return false;
    }
    sOut += sPem;
    sOut += "\n";
  }
  return true;
}

}  // namespace

bool TavX509Certificate::ProcessChain(bool bIncludeAnchor, const CTime* pTime,
                                      TAV::CStringT<char>* pOut, TavTermErr& err,
                                      TAV::CStringT<char>& sErr) const {
  if (pOut != nullptr) pOut->Empty();
  if (m_pCert == nullptr) return TavCryptoFail(kNoCert, err, sErr);
  X509_STORE* pStore = TavCryptoGetTrustStore(err, sErr);
  if (pStore == nullptr) {
    sErr.Insert(0, "failed to initialize context: ");
    err = TavTErr_Failure;
    return false;
  }
  TavAutoX509StoreCtx ctx(X509_STORE_CTX_new());
  if (!ctx) return TavCryptoFail("failed to allocate store context", err, sErr);
  // The null argument means that no untrusted intermediates are supplied. Any issuer needed for
  // the chain must therefore be found through the trust store.
  if (X509_STORE_CTX_init(ctx, pStore, m_pCert, nullptr) != 1) {
    err = TavTErr_Failure;
    sErr = OpenSSL_GetLastErrorStr(false);
    return false;
  }
  // These are the context's own parameters, so the changes below do not reach the shared store.
  X509_VERIFY_PARAM* pParam = X509_STORE_CTX_get0_param(ctx);
  if (pTime != nullptr) {
    // The flag may have been inherited from the store. Setting the time also turns on the use of
    // that time.
    X509_VERIFY_PARAM_clear_flags(pParam, X509_V_FLAG_NO_CHECK_TIME);
    X509_VERIFY_PARAM_set_time(pParam, static_cast<time_t>(pTime->GetTime()));
  } else {
    // A set check time takes precedence over the "no time check" flag in OpenSSL, so it has to be
    // cleared for the flag to work.
    X509_VERIFY_PARAM_clear_flags(pParam, X509_V_FLAG_USE_CHECK_TIME);
    X509_VERIFY_PARAM_set_flags(pParam, X509_V_FLAG_NO_CHECK_TIME);
  }
  // The result can be negative as well as 0, so anything but 1 counts as failure.
  if (X509_verify_cert(ctx) != 1) return VerifyFailure(ctx, err, sErr);
  if (pOut == nullptr) return true;
  return WriteChain(ctx, bIncludeAnchor, *pOut, err, sErr);
}
