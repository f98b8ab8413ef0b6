// tav-cert-authority.cpp: the certificate authority: set-up, serial
// numbers, reuse and collision rules, and the issued certificate's profile.
#include "portable/crypto/tav-cert-authority.h"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509v3.h>

#include "portable/core/tav-string-util.h"
#include "portable/crypto/tav-crypto-internal.h"
#include "portable/crypto/tav-crypto-lib.h"
#include "portable/crypto/tav-crypto-objects.h"
#include "portable/crypto/tav-digest.h"
#include "portable/crypto/tav-x509-make.h"

namespace {

using CStr = TAV::CStringT<char>;

// OpenSSL refuses a common name above 64 characters, hence the cut in BuildCertificate. The two
// draw counts bound the loops in ReserveSerial and Init.
constexpr int kMaxNames = 20, kMaxCommonName = 64, kSerialAttempts = 16, kInitDraws = 16;

// Returns false in all cases, so that callers can set the error and leave in one return statement.
bool FailWith(const CStr& sPrefix, const CStr& sSsl, TavErrType eKind, TavTermErr& err,
              CStr& sErr) {
  err = eKind;
  sErr = sPrefix + sSsl;
  return false;
}

// The text is fetched before the queue is cleared; the other way round the message would lose its
// OpenSSL part.
bool FailSsl(const char* pszPrefix, TavTermErr& err, CStr& sErr) {
  CStr sSsl = OpenSSL_GetLastErrorStr(false);
  OpenSSL_ClearErrors();
  return FailWith(pszPrefix, sSsl, TavTErr_Failure, err, sErr);
}

bool FailAll(const char* pszPrefix, TavTermErr& err, CStr& sErr) {
  return FailWith(pszPrefix, OpenSSL_GetAllErrorsStr(false), TavTErr_Failure, err, sErr);
}

// The modulus and the public exponent of an RSA key; false for another.
bool RsaNumbers(const EVP_PKEY* pKey, TavAutoBignum& n, TavAutoBignum& e) {
  // EVP_PKEY_get_bn_param allocates a number when given a null pointer, and the caller owns it. If
  // the exponent fails after the modulus was read, both are freed here, BN_free ignoring null; on
  // success n and e take them over.
  BIGNUM* pN = nullptr;
  BIGNUM* pE = nullptr;
  if (pKey == nullptr || EVP_PKEY_is_a(pKey, "RSA") != 1 ||
      EVP_PKEY_get_bn_param(pKey, OSSL_PKEY_PARAM_RSA_N, &pN) != 1 ||
      EVP_PKEY_get_bn_param(pKey, OSSL_PKEY_PARAM_RSA_E, &pE) != 1) {
    BN_free(pN);
    BN_free(pE);
    OpenSSL_ClearErrors();
    return false;
  }
  n.Reset(pN);
  e.Reset(pE);
  return true;
}

// The bytes run from the most significant, without leading zeros: 65537 gives 01 00 01, and zero
// gives an empty string.
CStr BnBytes(const BIGNUM* p) {
  CStr s;
  const int nLen = BN_num_bytes(p);
  auto* pBuf = reinterpret_cast<unsigned char*>(s.GetBuffer(nLen));
  if (pBuf == nullptr) return s;
  BN_bn2bin(p, pBuf);
  // The length is set explicitly because the bytes may contain zeros, as 01 00 01 does, where a
  // search for a terminator would stop too soon.
  s.ReleaseBufferSetLength(nLen);
  return s;
}

// The serial text the certificate carries: the value's bytes from the
// least significant, as upper-case hex.
CStr SerialText(unsigned long long nSerial) {
  unsigned char ab[8];
  // All eight bytes are written, so leading zeros of the value stay: 0x0102030405060708 becomes
  // 0807060504030201, and 1 becomes 01 followed by seven zero bytes.
  for (int i = 0; i < 8; ++i) ab[i] = static_cast<unsigned char>(nSerial >> (8 * i));
  return TavByteArrayToHexStrA(ab, 8, false);
}

bool HasName(const TavCertificateAuthority::CNameList& names, const CStr& sName) {
  for (__POSITION* pos = names.GetHeadPosition(); pos != nullptr;) {
    if (names.GetNext(pos) == sName) return true;
  }
  return false;
}

}  // namespace

TavCertificateAuthority::TavCertificateAuthority() = default;

// Both free functions accept null, so an object whose Init never succeeded can be destroyed too.
TavCertificateAuthority::~TavCertificateAuthority() {
  X509_free(m_pCaCert);
  EVP_PKEY_free(m_pCaKey);
}

// Eight random bytes are shifted in, the first ending up as the most significant. Zero is a
// possible result and is left for ReserveSerial to refuse.
bool TavCertificateAuthority::GetNewSerial(unsigned long long& nSerial) {
  nSerial = 0;
  if (RAND_status() != 1) RAND_poll();
  unsigned char ab[8];
  if (RAND_bytes(ab, sizeof ab) < 1) return false;
  for (unsigned char b : ab) nSerial = (nSerial << 8) | b;
  return true;
}

// The digest covers the modulus bytes followed directly by the exponent bytes. It is the key under
// which certificates are looked up and committed, so a change of its input or order would hide
// stored certificates from FindExisting. A key that is not RSA gives an empty string.
CStr TavCertificateAuthority::RSAPubkeyHash(const EVP_PKEY* pKey) {
  TavAutoBignum n, e;
  if (!RsaNumbers(pKey, n, e)) return CStr();
  const CStr sBytes = BnBytes(n) + BnBytes(e);
  unsigned char abHash[32];
  QzSha256HashAsBin(sBytes.GetRawString(), static_cast<unsigned>(sBytes.GetLength()), abHash);
  return TavByteArrayToHexStrA(abHash, 32, true);
}

// Both validity times must match to the second. Each requested name is searched among the stored
// ones, so order does not matter: a, b matches b, a.
bool TavCertificateAuthority::FieldsEqual(const CNameList& stored, const CTime& tStoredFrom,
                                          const CTime& tStoredTo, const CNameList& requested,
                                          const CTime& tFrom, const CTime& tTo) {
  if (tStoredFrom.GetTime() != tFrom.GetTime() || tStoredTo.GetTime() != tTo.GetTime())
    return false;
  if (stored.GetCount() != requested.GetCount()) return false;
  if (stored.GetCount() == 1) return stored.GetHead() == requested.GetHead();
  for (__POSITION* pos = requested.GetHeadPosition(); pos != nullptr;) {
    if (!HasName(stored, requested.GetNext(pos))) return false;
  }
  return true;
}

// Must finish before another thread issues certificates, since it refills the serial set without
// m_csSerials and replaces the authority's certificate and key. It also empties m_lstChainPems, so
// chain entries have to be added after it.
bool TavCertificateAuthority::Init(const CStr& sCaCertPem, const CStr& sCaKeyPem, TavTermErr& err,
                                   CStr& sErr) {
  err = TavTErr_None;
  m_lstChainPems.RemoveAll();
  m_sCaCertPem.Empty();
  if (!TavCryptoInit(err, sErr)) {
    TAV_ASSERT_EX(false, 0, "FALSE", 0);
    // sErr is both the detail text and the output, so a copy is passed for the detail.
    return FailWith("OpenSSL init: ", CStr(sErr), TavTErr_Failure, err, sErr);
  }
  // A repeat among 16 draws of 64 bits has a chance of about 120 / 2^64, so one is taken as proof
  // of a broken generator. These draws are thrown away, not reserved.
  CSerialSet drawn;
  for (int i = 0; i < kInitDraws; ++i) {
    unsigned long long n = 0;
    if (!GetNewSerial(n))
      return FailSsl("CSPRNG fails, serial number generation impossible: ", err, sErr);
    if (drawn.Find(n)) {
      return TavCryptoFail("CSPRNG insecure (repeats), serial number generation impossible", err,
                           sErr);
    }
    drawn.AddItem(n);
  }
  // Loading the serials already issued keeps ReserveSerial from handing one out again after a
  // restart.
  m_setIssuedSerials.RemoveAll();
  if (!GetAllSerialNumbers(m_setIssuedSerials, err, sErr)) {
    sErr.Insert(0, "GetAllSerialNumbers(): ");
    return false;
  }
  OpenSSL_ClearErrors();
  // The BIO reads the string's memory in place without copying, so the string has to outlive it.
  TavAutoBio certBio(BIO_new_mem_buf(sCaCertPem.GetRawString(), sCaCertPem.GetLength()));
  if (!certBio) return FailSsl("CA certificate: BIO_new_mem_buf(): ", err, sErr);
  TavAutoX509 cert(PEM_read_bio_X509(certBio, nullptr, nullptr, nullptr));
  if (!cert) return FailSsl("parsing CA certificate: ", err, sErr);
  TavAutoBio keyBio(BIO_new_mem_buf(sCaKeyPem.GetRawString(), sCaKeyPem.GetLength()));
  if (!keyBio) return FailSsl("CA key: BIO_new_mem_buf(): ", err, sErr);
  // Passing a callback keeps OpenSSL from its default of asking for a passphrase on the terminal
  // when the key is encrypted.
  TavAutoPkey key(PEM_read_bio_PrivateKey(keyBio, nullptr, TavPemPassphraseCb, nullptr));
  if (!key) return FailSsl("parsing CA private key: ", err, sErr);
  TavAutoPkey certKey(X509_get_pubkey(cert));
  if (!certKey) return FailSsl("CA certificate: X509_get_pubkey(): ", err, sErr);
  TavAutoBignum nCert, eCert, nKey, eKey;
  if (!RsaNumbers(certKey, nCert, eCert) || !RsaNumbers(key, nKey, eKey)) {
    return TavCryptoFail("CA certificate: public key not RSA", err, sErr);
  }
  // Modulus and exponent must both agree; otherwise signatures made with this key would not verify
  // against the authority's certificate.
  if (BN_cmp(nCert, nKey) != 0)
    return TavCryptoFail("CA certificate/key mismatch: RSA modulus", err, sErr);
  if (BN_cmp(eCert, eKey) != 0) {
    return TavCryptoFail("CA certificate/key mismatch: RSA public exponent", err, sErr);
  }
  // The old pair is freed only now, after the new one has passed the checks above. Release hands
  // ownership to the members, so the local holders do not free the objects on return.
  X509_free(m_pCaCert);
  EVP_PKEY_free(m_pCaKey);
  m_pCaCert = cert.Release();
  m_pCaKey = key.Release();
  m_sCaCertPem = sCaCertPem;
  return true;
}

// The number stays in the set even if building or committing fails later, so a failed request
// leaves a gap and not a reuse.
bool TavCertificateAuthority::ReserveSerial(unsigned long long& nSerial, TavTermErr& err,
                                            CStr& sErr) {
  for (int i = 0; i < kSerialAttempts; ++i) {
    if (!GetNewSerial(nSerial)) return FailSsl("cannot generate serial number", err, sErr);
    // The search and the insertion share one lock, so two threads cannot both find the same number
    // free. Zero is refused because X.509 serial numbers have to be positive.
    QzCritSecLock lock(m_csSerials, "MakeEndCertificate");
    if (nSerial != 0 && !m_setIssuedSerials.Find(nSerial)) {
      m_setIssuedSerials.AddItem(nSerial);
      return true;
    }
  }
  return TavCryptoFail("serial number generator failure (too many collisions)", err, sErr);
}

// Has three outcomes: true with bFound set returns a stored certificate, true without it lets a
// new one be issued, and false means a lookup error or a live certificate with other fields for
// the same key.
bool TavCertificateAuthority::FindExisting(const CStr& sHash, const CNameList& names,
                                           const CTime& tFrom, const CTime& tTo, CStr& sCertPem,
                                           bool& bFound, TavTermErr& err, CStr& sErr) {
  bFound = false;
  CSerialList serials;
  // The lookup has its own error variables, so that an unknown key, which is the normal case for a
  // new one, does not leave an error in err.
  TavTermErr errLookup;
  CStr sLookupErr;
  if (!GetSerialsByPubkeyHash(sHash, serials, errLookup, sLookupErr)) {
    if (errLookup == TavTerr_NotFound) return true;
    return FailWith("pubkey lookup: ", sLookupErr, TavTErr_Failure, err, sErr);
  }
  size_t nRevoked = 0;
  for (__POSITION* pos = serials.GetHeadPosition(); pos != nullptr;) {
    const unsigned long long nSerial = serials.GetNext(pos);
    CNameList stored;
    CTime tStoredFrom, tStoredTo;
    CStr sPem;
    bool bRevoked = false;
    // A certificate that cannot be read ends the request, because skipping it could hide a live
    // one for this key.
    if (!GetCertificateBySerial(nSerial, stored, tStoredFrom, tStoredTo, sPem, bRevoked, errLookup,
                                sLookupErr)) {
      return FailWith("same-pubkey lookup: ", sLookupErr, TavTErr_Failure, err, sErr);
    }
    if (bRevoked) {
      nRevoked++;
    } else if (FieldsEqual(stored, tStoredFrom, tStoredTo, names, tFrom, tTo)) {
      sCertPem = sPem;
      bFound = true;
      return true;
    }
  }
  // Reached only when no live certificate matched. With three serials and one revoked, 1 < 3
  // refuses the key; with all three revoked, or an empty list, a new certificate may be issued.
  if (nRevoked < serials.GetCount()) {
    return FailWith(
        "public key collision (existing end-certificate); generate new key pair or "
        "revoke your old certificates",
        CStr(), TavTErr_AlreadyExists, err, sErr);
  }
  return true;
}

namespace {

bool CheckRequest(const TavCertificateAuthority::CNameList& names, const CTime& tFrom,
                  const CTime& tTo, TavTermErr& err, CStr& sErr) {
  if (names.IsEmpty()) return TavCryptoFail("empty subject name list", err, sErr);
  if (names.GetCount() > kMaxNames) {
    err = TavTErr_Failure;
    sErr.Format("subject name list too long (%d)", static_cast<int>(names.GetCount()));
    return false;
  }
  // Names are numbered from 0 in the messages; GetNext moves pos on, so the loop header advances
  // only i.
  int i = 0;
  for (__POSITION* pos = names.GetHeadPosition(); pos != nullptr; ++i) {
    const CStr& sName = names.GetNext(pos);
    const bool bEmpty = sName.IsEmpty();
    if (bEmpty || !IsPrintable(reinterpret_cast<const unsigned char*>(sName.GetRawString()),
                               sName.GetLength())) {
      err = TavTErr_Failure;
      if (bEmpty) {
        sErr.Format("empty subject #%d", i);
      } else {
        sErr.Format("subject #%d contains invalid characters (not printable)", i);
      }
      return false;
    }
  }
  if (tFrom.IsNull()) return TavCryptoFail("nil valid-from", err, sErr);
  if (tTo.IsNull()) return TavCryptoFail("nil valid-to", err, sErr);
  // Equal times pass; only an end before the start is refused.
  if (tTo.GetTime() < tFrom.GetTime())
    return TavCryptoFail("valid-to less than valid-from", err, sErr);
  return true;
}

bool AddBasicConstraints(X509* pCert, TavTermErr& err, CStr& sErr) {
  X509_EXTENSION* pExt =
      X509V3_EXT_conf_nid(nullptr, nullptr, NID_basic_constraints, "critical,CA:FALSE");
  if (pExt == nullptr)
    return FailAll("X509V3_EXT_conf_nid(NID_basic_constraints) failed: ", err, sErr);
  // X509_add_ext stores a copy, so the extension is freed here whether or not adding it worked.
  const bool bOk = X509_add_ext(pCert, pExt, -1) == 1;
  X509_EXTENSION_free(pExt);
  return bOk || FailAll("X509_add_ext(basic_constraints) failed: ", err, sErr);
}

}  // namespace

bool TavCertificateAuthority::BuildCertificate(EVP_PKEY* pKey, const CNameList& names,
                                               unsigned long long nSerial, const CTime& tFrom,
                                               const CTime& tTo, CStr& sCertPem, TavTermErr& err,
                                               CStr& sErr) {
  TavAutoX509 cert(X509_new());
  if (!cert) return FailAll("X509_new failed: ", err, sErr);
  if (X509_set_pubkey(cert, pKey) != 1) return FailAll("X509_set_pubkey failed: ", err, sErr);
  TavAutoX509Name name(X509_NAME_new());
  if (!name) return FailAll("X509_NAME_new(subject) failed: ", err, sErr);
  // The first name alone becomes the common name, cut if necessary; the whole list goes uncut to
  // the subject alternative names below.
  const CStr sCN = names.GetHead().Left(kMaxCommonName);
  if (X509_NAME_add_entry_by_NID(name, NID_commonName, MBSTRING_UTF8,
                                 reinterpret_cast<const unsigned char*>(sCN.GetRawString()),
                                 sCN.GetLength(), -1, 0) != 1) {
    return FailAll("X509_NAME_add_entry_by_NID(NID_commonName,subject) failed: ", err, sErr);
  }
  if (X509_set_subject_name(cert, name) != 1)
    return FailAll("X509_set_subject_name failed: ", err, sErr);
  if (!X509SetCommonFields(3, SerialText(nSerial), tFrom, tTo, cert, err, sErr) ||
      !X509AddSubjectAlternativeNames(names, cert, err, sErr)) {
    return false;
  }
  // Verifiers find the issuer by comparing names, so this has to be the authority's subject
  // exactly.
  if (X509_set_issuer_name(cert, X509_get_subject_name(m_pCaCert)) != 1) {
    return FailAll("X509_set_issuer_name failed: ", err, sErr);
  }
  if (!AddBasicConstraints(cert, err, sErr) ||
      !X509SetKeyIdentifiers(CStr(), "keyid:always", m_pCaCert, cert, err, sErr) ||
      !X509SetKeyUsage("critical,digitalSignature,keyEncipherment,keyAgreement",
                       "clientAuth,serverAuth", cert, err, sErr)) {
    return false;
  }
  // Signing comes last because the signature covers all the fields set above. X509_sign returns
  // the signature's size, and 0 on failure.
  if (X509_sign(cert, m_pCaKey, EVP_sha256()) <= 0) return FailAll("X509_sign failed: ", err, sErr);
  return X509ToString(cert, sCertPem, err, sErr);
}

// Checks the request, refuses the authority's own key, looks for a certificate to reuse, and only
// then reserves a serial, builds, commits and assembles the chain. Init must have succeeded
// before.
bool TavCertificateAuthority::MakeEndCertificate(const CStr& sPublicPem, const CNameList& names,
                                                 const CTime& tFrom, const CTime& tTo,
                                                 const CStr& sExtra, CStr& sCertPem, CStr& sChain,
                                                 TavTermErr& err, CStr& sErr) {
  err = TavTErr_None;
  sCertPem.Empty();
  sChain.Empty();
  if (m_pCaCert == nullptr) return TavCryptoFail("authority certificate not loaded", err, sErr);
  if (m_pCaKey == nullptr) return TavCryptoFail("authority key not loaded", err, sErr);
  if (!CheckRequest(names, tFrom, tTo, err, sErr)) return false;
  OpenSSL_ClearErrors();
  TavAutoPkey key(TavReadRsaPublicKeyPkcs1(sPublicPem));
  if (!key) return FailSsl("bad private key: ", err, sErr);
  TavAutoPkey caKey(X509_get_pubkey(m_pCaCert));
  if (!caKey) return FailSsl("X509_get_pubkey(): ", err, sErr);
  TavAutoBignum nCa, eCa, n, e;
  if (!RsaNumbers(caKey, nCa, eCa)) return TavCryptoFail("CA key not RSA", err, sErr);
  if (!RsaNumbers(key, n, e)) return FailSsl("bad private key: ", err, sErr);
  if (BN_cmp(nCa, n) == 0 && BN_cmp(eCa, e) == 0) {
    return FailWith("public key collision (CA); generate new key pair", CStr(),
                    TavTErr_AlreadyExists, err, sErr);
  }
  const CStr sHash = RSAPubkeyHash(key);
  bool bFound = false;
  if (!FindExisting(sHash, names, tFrom, tTo, sCertPem, bFound, err, sErr)) return false;
  // A reused certificate needs no serial and no commit, and sChain stays empty on this path.
  if (bFound) return true;
  unsigned long long nSerial = 0;
  if (!ReserveSerial(nSerial, err, sErr) ||
      !BuildCertificate(key, names, nSerial, tFrom, tTo, sCertPem, err, sErr)) {
    sCertPem.Empty();
    return false;
  }
  TavTermErr errCommit;
  CStr sCommitErr;
  // The certificate is given out only once it is stored, since FindExisting could not otherwise
  // see it when the same key comes back.
  if (!CommitCertificate(nSerial, sHash, names, tFrom, tTo, sCertPem, sExtra, errCommit,
                         sCommitErr)) {
    sCertPem.Empty();
    return FailWith("certificate commit: ", sCommitErr, TavTErr_Failure, err, sErr);
  }
  // The new certificate comes first, then the authority's, then the further chain entries in list
  // order.
  sChain.Format("%s\n%s\n", sCertPem.GetRawString(), m_sCaCertPem.GetRawString());
  for (__POSITION* pos = m_lstChainPems.GetHeadPosition(); pos != nullptr;) {
    sChain.AppendFormat("%s\n", m_lstChainPems.GetNext(pos).GetRawString());
  }
  return true;
}
