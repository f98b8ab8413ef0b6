// tav-cert-util.cpp: the certificate utilities of tav-cert-check.h:
// descriptions, fingerprints, protocol names, ASN.1 time text and the
// certificate and key file loaders.
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include <new>

#include "portable/crypto/tav-crypto-lib.h"
#include "portable/files/tav-file-io.h"
#include "portable/net/tav-cert-check.h"

namespace {

// Describes certificates and sessions as text and loads certificates and keys from files. The
// loaders share one path: `MakeBioFromFile` reads the file into memory, `CFileBio` holds the BIO
// and its buffer during parsing, and the parsed object goes to the caller. The `Use` functions
// build on the loaders and hand the result to a session. Parse and session failures go through
// `Fail6Cert`, while errors of the file layer pass through unchanged. The descriptions and
// fingerprints share one digest helper and one hex formatter.
constexpr int kNameBuf = 8192;

bool Fail6Cert(const char* pszText, TavTermErr& err, TAV::CStringT<char>& sMsg) {
  // OpenSSL's error queue belongs to the thread, and entries left in it could make a later
  // `SSL_get_error` misreport an unrelated connection.
  ERR_clear_error();
  err = TavTErr_Failure;
  sMsg = pszText;
  return false;
}

TAV::CStringT<char> Hex(const unsigned char* p, unsigned n, bool bUpper) {
  TAV::CStringT<char> s;
  // Two digits per byte keep the leading zero: 0x0A becomes "0A" or "0a", and a 20-byte SHA-1
  // digest becomes 40 characters.
  for (unsigned i = 0; i < n; ++i) s.AppendFormat(bUpper ? "%02X" : "%02x", p[i]);
  return s;
}

// `pOut` must have room for `EVP_MAX_MD_SIZE` bytes, as the digest's length depends on `pMd`.
bool DigestCert(X509* pCert, const EVP_MD* pMd, unsigned char* pOut, unsigned& nOut) {
  nOut = 0;
  return pCert != nullptr && X509_digest(pCert, pMd, pOut, &nOut) == 1;
}

}  // namespace

TAV::CStringT<char> OpenSSL_GetCertDescription(X509* pCert) {
  char szBuf[kNameBuf];
  TAV::CStringT<char> sSubject("[NO SUBJECT]");
  if (const X509_NAME* pSubject = X509_get_subject_name(pCert)) {
    // Returns -1 when the subject has no common name, so such a certificate shows the error text;
    // "[NO SUBJECT]" remains only when there is no name object. The issuer below is printed as its
    // whole distinguished name, not just the common name.
    int nLen = X509_NAME_get_text_by_NID(pSubject, NID_commonName, szBuf, sizeof(szBuf));
    sSubject = nLen > 0 ? TAV::CStringT<char>(szBuf) : TAV::CStringT<char>("ERROR GETTING SUBJECT");
  }
  TAV::CStringT<char> sIssuer("[NO ISSUER]");
  if (const X509_NAME* pIssuer = X509_get_issuer_name(pCert)) {
    if (X509_NAME_oneline(pIssuer, szBuf, sizeof(szBuf)) != nullptr) sIssuer = szBuf;
  }
  unsigned char abSha1[EVP_MAX_MD_SIZE];
  unsigned nSha1 = 0;
  TAV::CStringT<char> sThumb("ERROR COMPUTING SHA-1 THUMBPRINT");
  if (DigestCert(pCert, EVP_sha1(), abSha1, nSha1)) sThumb = "SHA-1=" + Hex(abSha1, nSha1, true);
  TAV::CStringT<char> s;
  s.Format(" [SUBJECT] '%s' [ISSUER] '%s' [THUMBPRINT] %s", static_cast<const char*>(sSubject),
           static_cast<const char*>(sIssuer), static_cast<const char*>(sThumb));
  return s;
}

TAV::CStringT<char> OpenSSL_GetPeerCertDescription(SSL* pSsl) {
  if (pSsl == nullptr) return TAV::CStringT<char>("NULL SSL !!!");
  // A `get0` call lends the pointer without adding a reference, so it must not be freed here.
  X509* pCert = SSL_get0_peer_certificate(pSsl);
  if (pCert == nullptr) return TAV::CStringT<char>("[NO PEER CERTIFICATE]");
  return OpenSSL_GetCertDescription(pCert);
}

void ComputeCertFingerprint(X509* pCert, bool bSha256, TAV::CStringT<char>& sOut) {
  sOut.Empty();
  unsigned char ab[EVP_MAX_MD_SIZE];
  unsigned n = 0;
  // A failed digest leaves `sOut` empty, as a null certificate does. Success gives 64 characters
  // for SHA-256 and 40 for SHA-1.
  if (DigestCert(pCert, bSha256 ? EVP_sha256() : EVP_sha1(), ab, n)) sOut = Hex(ab, n, false);
}

void OpenSSL_GetProtocolName(const SSL* pSsl, TAV::CStringT<char>& sOut) {
  if (pSsl == nullptr) {
    sOut = "null-session";
    return;
  }
  switch (SSL_version(pSsl)) {
    case 2:
      sOut = "SSL2";
      break;
    case SSL3_VERSION:
      sOut = "SSL3";
      break;
    case TLS1_VERSION:
      sOut = "TLS1.0";
      break;
    case TLS1_1_VERSION:
      sOut = "TLS1.1";
      break;
    case TLS1_2_VERSION:
      sOut = "TLS1.2";
      break;
    case TLS1_3_VERSION:
      sOut = "TLS1.3";
      break;
    case DTLS1_VERSION:
      sOut = "DTLS1.0";
      break;
    // Versions without a case of their own, DTLS 1.2 among them, end here.
    default:
      sOut = "unknown";
      break;
  }
}

bool TavASN1TimeToString(const ASN1_TIME* pTime, TAV::CStringT<char>& sOut,
                         TAV::CStringT<char>& sMsg) {
  sOut.Empty();
  TavAutoBioV bio(BIO_new(BIO_s_mem()));
  if (!bio) {
    sMsg = "BIO_new() failed";
    return false;
  }
  if (pTime == nullptr || ASN1_TIME_print(bio, pTime) != 1) {
    sMsg = "ASN1_TIME_print() failed";
    return false;
  }
  char szBuf[kNameBuf];
  // One read is enough, since a printed time is far shorter than the buffer. `BIO_read` adds no
  // terminator, so the string is set with the count it returned.
  int nRead = BIO_read(bio, szBuf, sizeof(szBuf));
  if (nRead <= 0) {
    sMsg = "BIO_read() failed";
    return false;
  }
  sOut.SetString(szBuf, nRead);
  return true;
}

bool MakeBioFromFile(const TAV::CStringT<char>& sPath, BIO*& pBio, unsigned char*& pBuf,
                     TavTermErr& err, TAV::CStringT<char>& sMsg) {
  pBio = nullptr;
  pBuf = nullptr;
  CTavHandle h;
  int64_t nSize = 0;
  if (!QzOpenLocalFileForRead(sPath, h, err, sMsg) || !QzGetFileSizeByHandle(h, nSize, err, sMsg))
    return false;
  // `BIO_new_mem_buf` takes its length as an int, so a larger file could not be wrapped.
  if (nSize < 0 || nSize > INT32_MAX) {
    err = TavTErr_Failure;
    sMsg = "memory allocation failed";
    return false;
  }
  unsigned char* pData = new (std::nothrow) unsigned char[static_cast<size_t>(nSize) + 1];
  if (pData == nullptr) {
    err = TavTErr_Failure;
    sMsg = "memory allocation failed";
    return false;
  }
  uint32_t nRead = 0;
  if (!QzReadLocalFile(h, pData, static_cast<uint32_t>(nSize), nRead, err, sMsg)) {
    delete[] pData;
    return false;
  }
  // The BIO refers to `pData` without copying it, so the buffer must outlive the BIO. The length
  // is the count actually read, which leaves the spare byte out.
  pBio = BIO_new_mem_buf(pData, static_cast<int>(nRead));
  if (pBio == nullptr) {
    delete[] pData;
    err = TavTErr_Failure;
    sMsg = "memory allocation failed";
    return false;
  }
  BIO_set_mem_eof_return(pBio, 0);
  // Set only once nothing can fail any more; the earlier exits free `pData` themselves and leave
  // `pBuf` null, so the caller cannot free it twice.
  pBuf = pData;
  return true;
}

namespace {

// The file's bytes as a BIO, freed with its buffer at the end of the scope.
struct CFileBio {
  BIO* pBio = nullptr;
  unsigned char* pBuf = nullptr;
  ~CFileBio() {
    // The BIO goes first because it still points into the buffer. Both calls accept null, so a
    // failed `MakeBioFromFile` needs no special handling.
    BIO_free_all(pBio);
    delete[] pBuf;
  }
};

}  // namespace

bool OpenSSL_Load_Certificate(const TAV::CStringT<char>& sFile, int nType, X509*& pCert,
                              TavTermErr& err, TAV::CStringT<char>& sMsg) {
  pCert = nullptr;
  // Checked before the file is opened, so a bad type is reported even when the path is wrong too.
  if (nType != TavCertFile_PEM && nType != TavCertFile_DER)
    return Fail6Cert("Bad certificate file type", err, sMsg);
  CFileBio file;
  if (!MakeBioFromFile(sFile, file.pBio, file.pBuf, err, sMsg)) return false;
  ERR_clear_error();
  if (nType == TavCertFile_PEM) {
    // Passing a callback replaces OpenSSL's default one, which would prompt on the terminal. The
    // last argument is what the callback receives as user data, here no pass phrase.
    pCert = PEM_read_bio_X509(file.pBio, nullptr, &TavPemPassphraseCb, nullptr);
    if (pCert == nullptr) return Fail6Cert("Failed to parse PEM certificate", err, sMsg);
  } else {
    pCert = d2i_X509_bio(file.pBio, nullptr);
    if (pCert == nullptr) return Fail6Cert("Failed to parse ASN1 certificate", err, sMsg);
  }
  return true;
}

bool OpenSSL_Use_Certificate(SSL* pSsl, const TAV::CStringT<char>& sFile, int nType,
                             TavTermErr& err, TAV::CStringT<char>& sMsg) {
  X509* pLoaded = nullptr;
  if (!OpenSSL_Load_Certificate(sFile, nType, pLoaded, err, sMsg)) return false;
  // `SSL_use_certificate` takes a reference of its own, so the one from the loader is released
  // here whether or not the call succeeds.
  TavAutoX509 cert(pLoaded);
  TAV_ASSERT(cert.Get() != nullptr);
  if (!cert) return Fail6Cert("NULL loaded certificate", err, sMsg);
  if (SSL_use_certificate(pSsl, cert) != 1)
    return Fail6Cert("SSL_use_certificate() failed", err, sMsg);
  return true;
}

bool OpenSSL_Load_RSAPrivateKey(const TAV::CStringT<char>& sFile, int nType, EVP_PKEY*& pKey,
                                TavTermErr& err, TAV::CStringT<char>& sMsg,
                                const char* pszPassphrase) {
  pKey = nullptr;
  if (nType != TavCertFile_PEM && nType != TavCertFile_DER)
    return Fail6Cert("Bad private key file type", err, sMsg);
  CFileBio file;
  if (!MakeBioFromFile(sFile, file.pBio, file.pBuf, err, sMsg)) return false;
  ERR_clear_error();
  if (nType == TavCertFile_PEM) {
    // The callback's user data is a plain `void*`, hence the cast that drops const.
    pKey = PEM_read_bio_PrivateKey(file.pBio, nullptr, &TavPemPassphraseCb,
                                   const_cast<char*>(pszPassphrase));
    if (pKey == nullptr) return Fail6Cert("Failed to parse RSA PEM key", err, sMsg);
  } else {
    // The DER branch makes no use of `pszPassphrase`.
    pKey = d2i_PrivateKey_bio(file.pBio, nullptr);
    if (pKey == nullptr) return Fail6Cert("Failed to parse RSA ASN1 key", err, sMsg);
  }
  return true;
}

bool OpenSSL_Use_RSAPrivateKey(SSL* pSsl, const TAV::CStringT<char>& sFile, int nType,
                               TavTermErr& err, TAV::CStringT<char>& sMsg) {
  EVP_PKEY* pLoaded = nullptr;
  // No pass phrase is passed on, so an encrypted PEM key fails here with the loader's parse text.
  if (!OpenSSL_Load_RSAPrivateKey(sFile, nType, pLoaded, err, sMsg)) return false;
  TavAutoPkey key(pLoaded);
  TAV_ASSERT(key.Get() != nullptr);
  if (!key) return Fail6Cert("NULL loaded private key", err, sMsg);
  // OpenSSL refuses a key that does not belong to a certificate already set on the session, so
  // with the certificate loaded first a mismatched pair fails at this call.
  if (SSL_use_PrivateKey(pSsl, key) != 1)
    return Fail6Cert("SSL_use_RSAPrivateKey() failed", err, sMsg);
  return true;
}
