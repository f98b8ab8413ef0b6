// tav-oauth-jwt.cpp: RS256 id token signatures and client assertions
// (tav-oauth.h), over OpenSSL 3's key and signature interfaces.
#include <openssl/bio.h>
#include <openssl/core_names.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <memory>

#include "portable/core/tav-string-util.h"
#include "portable/crypto/tav-encode.h"
#include "portable/crypto/tav-random.h"
#include "portable/formats/tav-json-read.h"
#include "portable/formats/tav-json-record.h"
#include "portable/formats/tav-json-write.h"
#include "portable/services/tav-oauth.h"

using CStr = TAV::CStringT<char>;
using CBytes = TAV::CTavArray<unsigned char>;

namespace {

// Given to the object writer and to each string value alike, so member names and values in one
// text follow the same escaping.
constexpr unsigned kJsonFlags = enJsonPutRawUtf8 | enJsonPutNoSlashEscape;
// The "exp" claim is the "nbf" claim plus this: a clock of 1000 gives nbf 1000 and exp 1600.
constexpr int kAssertionLifetimeSec = 600;

// Frees an OpenSSL object when it goes out of scope.
template <typename T, void (*Free)(T*)>
struct AutoFreeData {
  // Owned by this object. Assigning a second pointer does not free the first, so each holder is
  // filled once, and a copy of the holder would free the same object twice.
  T* p = nullptr;
  ~AutoFreeData() {
    if (p) Free(p);
    p = nullptr;
  }
};

// Sets kind and text and returns false, so a caller can report and leave in one `return
// Fail(...)`.
bool Fail(TavTermErr& err, CStr& sErr, const CStr& sText) {
  err = TavTErr_Failure;
  sErr = sText;
  return false;
}

// Takes the oldest entry off the calling thread's OpenSSL error queue. An entry left behind by an
// earlier call would be reported here instead of the current one.
CStr SslText() {
  char buf[256] = {0};
  ERR_error_string_n(ERR_get_error(), buf, sizeof buf);
  return CStr(buf);
}

// The cast to int holds because the inputs are small: a 20 byte hash, 32 random bytes and one RSA
// signature.
CStr B64(const void* p, size_t n) { return TavBase64EncodeBinary(p, static_cast<int>(n), true); }

// An RSA public key from the Base64 of its exponent and modulus.
EVP_PKEY* MakeRsaFromExponentAndModule(const CStr& sExponent, const CStr& sModulus) {
  // Both values are unsigned big-endian byte strings, the order BN_bin2bn reads. The common
  // exponent "AQAB" decodes to 01 00 01, which is 65537.
  CBytes e, n;
  if (!TavOAuth2DecodeBase64(sExponent, e) || !TavOAuth2DecodeBase64(sModulus, n) ||
      e.IsEmpty() || n.IsEmpty())
    return nullptr;
  AutoFreeData<BIGNUM, BN_free> bnE, bnN;
  bnE.p = BN_bin2bn(e.GetData(), static_cast<int>(e.GetCount()), nullptr);
  bnN.p = BN_bin2bn(n.GetData(), static_cast<int>(n.GetCount()), nullptr);
  if (!bnE.p || !bnN.p) return nullptr;
  AutoFreeData<OSSL_PARAM_BLD, OSSL_PARAM_BLD_free> bld;
  bld.p = OSSL_PARAM_BLD_new();
  // The builder keeps references to the two numbers until OSSL_PARAM_BLD_to_param runs, so bnE and
  // bnN have to stay alive up to that call.
  if (!bld.p || !OSSL_PARAM_BLD_push_BN(bld.p, OSSL_PKEY_PARAM_RSA_N, bnN.p) ||
      !OSSL_PARAM_BLD_push_BN(bld.p, OSSL_PKEY_PARAM_RSA_E, bnE.p))
    return nullptr;
  AutoFreeData<OSSL_PARAM, OSSL_PARAM_free> params;
  params.p = OSSL_PARAM_BLD_to_param(bld.p);
  AutoFreeData<EVP_PKEY_CTX, EVP_PKEY_CTX_free> ctx;
  ctx.p = EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr);
  EVP_PKEY* pKey = nullptr;
  // These calls report failure as zero or a negative number, hence the tests against <= 0.
  // EVP_PKEY_PUBLIC_KEY selects just the modulus and exponent, so the key can verify but not sign.
  if (!params.p || !ctx.p || EVP_PKEY_fromdata_init(ctx.p) <= 0 ||
      EVP_PKEY_fromdata(ctx.p, &pKey, EVP_PKEY_PUBLIC_KEY, params.p) <= 0)
    return nullptr;
  // The caller owns the key and frees it with EVP_PKEY_free.
  return pKey;
}

// Writes the name through `w` and the value straight to `s`, so `w` must have been built on that
// same stream.
bool PutMember(CTavJsonObjectWriter& w, TavStream& s, const char* pszName, const CStr& sValue,
               TavTermErr& err, CStr& sErr) {
  return w.Member(pszName) && PutJsonQuotedStringValue(s, sValue.GetRawString(), sValue.GetLength(),
                                                       '"', kJsonFlags, err, sErr);
}

}  // namespace

bool params_t::ParseJSON(const CStr& sHeader, TavTermErr& err, CStr& sErr) {
  // The stream reads from this copy. It is declared before the stream and so is destroyed after
  // it.
  CStr sCopy = sHeader;
  TAV::CTavAutoPtr<TavStream> pStream;
  TavOpenStrRead(sCopy, pStream);
  TavStream& s = *pStream;
  return TavJsonReadObjectMembers(
      s, 0, false,
      [&](const CStr& sName, unsigned char chFirst, bool& bRead) {
        // A member of another name, or one whose value is not a string, leaves bRead false and its
        // field untouched. A numeric "alg" thus ends as an unsupported algorithm in the caller.
        if ((sName == "alg" || sName == "kid") && TavJsonStartsString(chFirst)) {
          bRead = true;
          return GetJsonQuotedStringValue(s, false, sName == "alg" ? m_sAlgA : m_sKidA, err, sErr);
        }
        return true;
      },
      err, sErr);
}

// The return value says whether the check could be carried out, and bValid says whether the
// signature matched, so a caller has to test both. Claims such as expiry and audience are not
// looked at here.
bool TavVerifyOIDCTokenSignature(const CStr& sToken, const TAV::CTavArray<Jwk>& keys, bool& bValid,
                                 TavTermErr& err, CStr& sErr) {
  bValid = false;
  // Every "." splits, so a token ending in one has four pieces.
  TAV::CTavArray<CStr> parts;
  // For "a.b.c" the dots are found at 1 and 3, giving "a", "b" and, from position 4 on, "c". Two
  // dots in a row give an empty piece, which still counts.
  for (int nFrom = 0;;) {
    const int nDot = sToken.Find('.', nFrom);
    parts.Add(nDot < 0 ? sToken.Mid(nFrom) : sToken.Mid(nFrom, nDot - nFrom));
    if (nDot < 0) break;
    nFrom = nDot + 1;
  }
  if (parts.GetCount() != 3) return Fail(err, sErr, "Incorrect JWT token format");
  // The signature covers the encoded header and payload with the dot between them, so the text is
  // rebuilt from the undecoded pieces.
  const CStr sSigned = parts[0] + "." + parts[1];
  CBytes header, signature;
  if (!TavOAuth2DecodeBase64(parts[0], header))
    return Fail(err, sErr, "Incorrect JWT token: bad base64 encoding");
  params_t head;
  const CStr sHeader(reinterpret_cast<const char*>(header.GetData()),
                     static_cast<int>(header.GetCount()));
  // Kept apart from sErr so that the reader's text can be appended to the message that Fail
  // stores.
  CStr sJsonErr;
  if (!head.ParseJSON(sHeader, err, sJsonErr))
    return Fail(err, sErr, "Incorrect JWT token: cannot parse JSON: " + sJsonErr);
  if (!TavOAuth2DecodeBase64(parts[2], signature))
    return Fail(err, sErr, "Incorrect JWT token: bad base64 encoding");
  // The digest used below is fixed to SHA-256 with an RSA key, so a token naming any other
  // algorithm is refused before a key is chosen. The comparison ignores case, so "rs256" passes.
  if (head.m_sAlgA.CompareNoCase("RS256") != 0)
    return Fail(err, sErr,
                "Cannot verify JWT token: sign algorithm \"" + head.m_sAlgA + "\" is not supported");
  const Jwk* pKey = nullptr;
  // The first key with an equal id wins, and later duplicates are not tried.
  for (size_t i = 0; i < keys.GetCount() && !pKey; ++i)
    if (keys[i].m_sKidA == head.m_sKidA) pKey = &keys[i];
  // An unknown key id is not an error: the call succeeds with bValid false and leaves err and sErr
  // as they were.
  if (!pKey) return true;
  AutoFreeData<EVP_PKEY, EVP_PKEY_free> key;
  key.p = MakeRsaFromExponentAndModule(pKey->m_sExponentA, pKey->m_sModulusA);
  if (!key.p) return Fail(err, sErr, "Cannot verify JWT token: bad RSA key");
  AutoFreeData<EVP_MD_CTX, EVP_MD_CTX_free> md;
  md.p = EVP_MD_CTX_new();
  if (!md.p || EVP_DigestVerifyInit(md.p, nullptr, EVP_sha256(), nullptr, key.p) <= 0)
    return Fail(err, sErr, "Cannot verify JWT token: cannot calculate SHA256");
  // Only 1 means a match. OpenSSL returns 0 for a wrong signature and may return a negative number
  // for other failures, and both must end as false.
  bValid = EVP_DigestVerify(md.p, signature.GetData(), signature.GetCount(),
                            reinterpret_cast<const unsigned char*>(sSigned.GetRawString()),
                            static_cast<size_t>(sSigned.GetLength())) == 1;
  // A mismatch can leave entries in the thread's error queue, which a later SslText would
  // otherwise report as its own.
  ERR_clear_error();
  return true;
}

// The certificate supplies just the key identifiers in the header, while the private key makes the
// signature. sAssertion is filled at the very end, so it stays empty on failure.
bool TavGetOAuth2ClientAssertionJwtRS256(const CStr& sClientId, const CStr& sCertPem,
                                         const CStr& sKeyPem, const CStr& sAudience,
                                         CStr& sAssertion, TavTermErr& err, CStr& sErr) {
  sAssertion.Empty();
  AutoFreeData<X509, X509_free> cert;
  AutoFreeData<EVP_PKEY, EVP_PKEY_free> key;
  {
    AutoFreeData<BIO, BIO_free_all> bio;
    // The BIO reads the caller's string in place without copying it, and the block frees the BIO
    // as soon as the certificate has been parsed.
    bio.p = BIO_new_mem_buf(sCertPem.GetRawString(), sCertPem.GetLength());
    if (!bio.p) return Fail(err, sErr, "Cannot create BIO: " + SslText());
    cert.p = PEM_read_bio_X509(bio.p, nullptr, nullptr, nullptr);
    if (!cert.p) return Fail(err, sErr, "Cannot read X509 certificate: " + SslText());
  }
  {
    AutoFreeData<BIO, BIO_free_all> bio;
    bio.p = BIO_new_mem_buf(sKeyPem.GetRawString(), sKeyPem.GetLength());
    if (!bio.p) return Fail(err, sErr, "Cannot create BIO: " + SslText());
    key.p = PEM_read_bio_PrivateKey(bio.p, nullptr, nullptr, nullptr);
    // The header written below states RS256, so a key of another type is refused here.
    if (!key.p || EVP_PKEY_get_base_id(key.p) != EVP_PKEY_RSA)
      return Fail(err, sErr, "Cannot read RSA private key: " + SslText());
  }
  unsigned char thumb[20];
  unsigned int nThumb = 0;
  // A SHA-1 digest is 20 bytes, the size of the buffer. nThumb also bounds the loop that follows.
  if (X509_digest(cert.p, EVP_sha1(), thumb, &nThumb) != 1 || nThumb != 20)
    return Fail(err, sErr, "Cannot compute certificate hash: " + SslText());
  CStr sKid;
  for (unsigned i = 0; i < nThumb; ++i) {
    CStr sHex;
    // Two digits per byte keep leading zeros, so byte 0x0A gives "0A" and the whole id has 40
    // characters.
    sHex.Format("%02X", thumb[i]);
    sKid += sHex;
  }

  CStr sHeader, sClaims;
  {
    TAV::CTavAutoPtr<TavStream> pStream;
    TavOpenStrWrite(sHeader, pStream);
    TavStream& s = *pStream;
    CTavJsonObjectWriter w(s, 0, kJsonFlags, err, sErr);
    // "kid" and "x5t" carry the same certificate hash, once as hex and once as Base64 of the raw
    // bytes.
    if (!(w.Begin() && PutMember(w, s, "typ", "JWT", err, sErr) &&
          PutMember(w, s, "alg", "RS256", err, sErr) && PutMember(w, s, "kid", sKid, err, sErr) &&
          PutMember(w, s, "x5t", B64(thumb, nThumb), err, sErr) && w.End()))
      return false;
    s.Close(err, sErr);
  }
  {
    // Read once, so "nbf" and "exp" come from the same moment and lie exactly the lifetime apart.
    const int64_t nNow = TavOAuth2Now();
    CBytes jti;
    CStr sRandErr;
    // The random "jti" makes two assertions differ even when they are created in the same second
    // for the same client.
    if (!TavGetRandomness(32, jti, err, sRandErr)) return Fail(err, sErr, sRandErr);
    TAV::CTavAutoPtr<TavStream> pStream;
    TavOpenStrWrite(sClaims, pStream);
    TavStream& s = *pStream;
    CTavJsonObjectWriter w(s, 0, kJsonFlags, err, sErr);
    // An empty value leaves its claim out and counts as success, so the chain below carries on.
    auto opt = [&](const char* pszName, const CStr& sValue) {
      return sValue.IsEmpty() || PutMember(w, s, pszName, sValue, err, sErr);
    };
    // The client is both issuer and subject, so "iss" and "sub" hold the same id.
    if (!(w.Begin() && opt("aud", sAudience) && w.Member("exp") &&
          PutJsonInt64Value(s, nNow + kAssertionLifetimeSec, err, sErr) && opt("iss", sClientId) &&
          opt("jti", B64(jti.GetData(), jti.GetCount())) && w.Member("nbf") &&
          PutJsonInt64Value(s, nNow, err, sErr) && opt("sub", sClientId) && w.End()))
      return false;
    s.Close(err, sErr);
  }
  const CStr sSigned = TavBase64Encode(sHeader, true) + "." + TavBase64Encode(sClaims, true);
  AutoFreeData<EVP_MD_CTX, EVP_MD_CTX_free> md;
  md.p = EVP_MD_CTX_new();
  size_t nSig = 0;
  const auto* pData = reinterpret_cast<const unsigned char*>(sSigned.GetRawString());
  const size_t nData = static_cast<size_t>(sSigned.GetLength());
  // With no output buffer, EVP_DigestSign only reports the largest size the signature can need.
  if (!md.p || EVP_DigestSignInit(md.p, nullptr, EVP_sha256(), nullptr, key.p) <= 0 ||
      EVP_DigestSign(md.p, nullptr, &nSig, pData, nData) <= 0)
    return Fail(err, sErr, "Cannot sign client assertion JWT token: " + SslText());
  CBytes sig;
  sig.SetCount(nSig);
  // The second call signs and sets nSig to the real length, which is why the encoding below uses
  // nSig and not the buffer's count.
  if (EVP_DigestSign(md.p, sig.GetData(), &nSig, pData, nData) <= 0)
    return Fail(err, sErr, "Cannot sign client assertion JWT token: " + SslText());
  sAssertion = sSigned + "." + B64(sig.GetData(), nSig);
  return true;
}
