// tav-http-auth-sig1-verify.cpp: the verifying half of the signed-request
// scheme "tav-sig1": splitting a received credential and checking a request
// against the user's secret.
//
// The verifier rebuilds what the signer signed from what it received: the
// canonical request over the method, the target and the headers the
// credential names, the string to sign with the "x-tav-sigtime" text
// exactly as it came, and the key from the credential's date, realm, type
// and salt. The checks run cheapest first (the time, the shape of the
// parameters) so that a stale or malformed request costs no PBKDF2. The
// final comparison takes the same time wherever the first differing byte
// lies, so that timing does not tell a forger how much of a signature is
// right.

#include <openssl/crypto.h>

#include <cstdlib>

#include "portable/core/tav-string-util.h"
#include "portable/crypto/tav-digest.h"
#include "portable/crypto/tav-encode.h"
#include "portable/crypto/tav-kdf.h"
#include "portable/formats/tav-url.h"
#include "portable/http/tav-http-auth.h"
#include "portable/sys/tav-time-convert.h"
#include "portable/sys/tav-time.h"

namespace {

using TAV::CStringT;

constexpr int64_t kMaxSkewSeconds = 900;
constexpr unsigned kSignatureBytes = 32;

bool Fail(TavTermErr& err, CStringT<char>& sErr, TavErrType kind, const CStringT<char>& sText) {
  err = kind;
  sErr = sText;
  return false;
}

// The SH text split at every ";" (an empty name too); a last name without
// ";" after it counts when it is not empty.
bool SplitSignedNames(const CStringT<char>& sText, TAV::CTavArray<CStringT<char>>& arrNames,
                      int& nCount) {
  arrNames.SetCount(kTavSig1MaxSignedHeaders);
  nCount = 0;
  CStringT<char> sName;
  for (int i = 0; i <= sText.GetLength(); i++) {
    const bool bEnd = i == sText.GetLength();
    if (!bEnd && sText[i] != ';') {
      sName.AppendChar(sText[i]);
      continue;
    }
    if (bEnd && sName.IsEmpty()) break;
    if (nCount == kTavSig1MaxSignedHeaders) return false;
    arrNames[static_cast<size_t>(nCount++)] = sName;
    sName.Empty();
  }
  return true;
}

int HexDigit(char ch) {
  if (ch >= '0' && ch <= '9') return ch - '0';
  if (ch >= 'a' && ch <= 'f') return ch - 'a' + 10;
  if (ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
  return -1;
}

bool HexToBytes(const CStringT<char>& sHex, TAV::CTavArray<unsigned char>& arr) {
  arr.RemoveAll();
  if (sHex.GetLength() % 2 != 0) return false;
  arr.SetCount(static_cast<size_t>(sHex.GetLength() / 2));
  for (int i = 0; i < sHex.GetLength(); i += 2) {
    const int nHigh = HexDigit(sHex[i]), nLow = HexDigit(sHex[i + 1]);
    if (nHigh < 0 || nLow < 0) return false;
    arr[static_cast<size_t>(i / 2)] = static_cast<unsigned char>(nHigh * 16 + nLow);
  }
  return true;
}

}  // namespace

CStringT<char> TavByteArrayToHexStrLowerA(const unsigned char* pBytes, int nCount) {
  return TavByteArrayToHexStrA(pBytes, nCount, true);
}

bool TavSig1Auth::ParseAuthorization(const QzAuthMethod& credential, TavTermErr& err,
                                     TAV::CStringT<char>& sErr) {
  Empty();
  const QzAuthMethod::CParams::CPair* pC = credential.m_params.Lookup("C");
  if (pC == nullptr) return Fail(err, sErr, TavTErr_Failure, "missing Credentials (C) field");
  const CStringT<char>& sC = pC->m_value;
  if (sC.IsEmpty()) return Fail(err, sErr, TavTErr_Failure, "bad Credentials syntax");
  CStringT<char> asParts[5];
  int nPart = 0;
  for (int i = 0; i < sC.GetLength() && nPart < 5; i++) {
    if (sC[i] == '/') {
      nPart++;
    } else {
      asParts[nPart].AppendChar(sC[i]);
    }
  }
  m_sUserIdA = asParts[0];
  m_sUserIdA.Replace("%2F", "/");
  m_sUserIdA.Replace("%2f", "/");
  if (asParts[1].GetLength() != 8) return Fail(err, sErr, TavTErr_Failure, "bad SigDate syntax");
  m_sSigDateA = asParts[1];
  m_sRealmA = QzUnencodeFormValue(asParts[2]);
  m_sKdfTypeA = asParts[3];
  m_sSaltHexA = asParts[4];
  return true;
}

bool TavSig1Auth::Verify(const QzAuthMethod& credential, const TAV::CStringT<char>& sMethod,
                         const TAV::CStringT<char>& sUri, const CTavHttpHeaders& headers,
                         const TAV::CStringT<char>& sSecret, bool& bTimeSkew, TavTermErr& err,
                         TAV::CStringT<char>& sErr) const {
  bTimeSkew = false;
  const int64_t nNow = CTime::GetCurrentTime().GetTime();
  const CStringT<char> sSigTime = headers.GetInHeader("x-tav-sigtime");
  if (sSigTime.IsEmpty()) return Fail(err, sErr, TavTErr_Refused, "missing x-tav-sigtime");
  uint32_t nSigned = 0;
  if (!QzInetTimeToUnixTime(sSigTime, nSigned, err, sErr)) {
    return Fail(err, sErr, TavTErr_Refused, "failed to parse signature timestamp: " + sErr);
  }
  const int64_t nSkew = std::llabs(nNow - static_cast<int64_t>(nSigned));
  if (nSkew > kMaxSkewSeconds) {
    bTimeSkew = true;
    CStringT<char> sText;
    sText.Format("time skew too large: off by %lld seconds", static_cast<long long>(nSkew));
    return Fail(err, sErr, TavTErr_Refused, sText);
  }

  const QzAuthMethod::CParams::CPair* pSI = credential.m_params.Lookup("SI");
  if (pSI == nullptr) return Fail(err, sErr, TavTErr_Refused, "missing Signature (SI)");
  TAV::CTavArray<unsigned char> arrGiven;
  if (!TavBase64DecodeBinary(pSI->m_value, arrGiven)) {
    return Fail(err, sErr, TavTErr_Refused, "bad Signature (SI) base64");
  }
  const QzAuthMethod::CParams::CPair* pSH = credential.m_params.Lookup("SH");
  if (pSH == nullptr) return Fail(err, sErr, TavTErr_Refused, "missing SignedHeaders (SH)");
  CStringT<char> sNames;
  if (!TavBase64Decode8(pSH->m_value, sNames)) {
    return Fail(err, sErr, TavTErr_Refused, "bad SignedHeaders (SH) base64");
  }
  TAV::CTavArray<CStringT<char>> arrNames;
  int nNames = 0;
  if (!SplitSignedNames(sNames, arrNames, nNames)) {
    return Fail(err, sErr, TavTErr_Refused, "too many signed headers");
  }

  TAV::CTavArray<unsigned char> arrDigest;
  bool bMissing = false;
  if (!ComputeCanonicalRequestDigest(sMethod, sUri, headers, arrNames, nNames, arrDigest, bMissing,
                                     err, sErr)) {
    return Fail(err, sErr, bMissing ? TavTErr_Refused : err.m_eErr,
                "canonical request digest: " + sErr);
  }
  TAV::CTavArray<unsigned char> arrSalt;
  if (!HexToBytes(m_sSaltHexA, arrSalt)) {
    return Fail(err, sErr, TavTErr_Refused, "bad salt hex");
  }
  CStringT<char> sScope, sStringToSign;
  MakeStrings(m_sSigDateA, sSigTime, m_sRealmA, arrSalt, arrDigest, sScope, sStringToSign);
  TAV::CTavArray<unsigned char> arrKey;
  if (!DeriveKey(m_sSigDateA, sSecret, m_sRealmA, m_sKdfTypeA, arrSalt, arrKey, err, sErr)) {
    return Fail(err, sErr, err.m_eErr, "failed to derive key: " + sErr);
  }
  unsigned char abSig[kSignatureBytes];
  const uint32_t nSig = TavSha256Hmac(arrKey.GetData(), static_cast<uint32_t>(arrKey.GetCount()),
                                      sStringToSign.GetRawString(),
                                      static_cast<uint32_t>(sStringToSign.GetLength()), abSig);
  OPENSSL_cleanse(arrKey.GetData(), arrKey.GetCount());
  if (nSig != kSignatureBytes) {
    return Fail(err, sErr, TavTErr_Failure, "failed to compute signature");
  }
  if (arrGiven.GetCount() != kSignatureBytes) {
    return Fail(err, sErr, TavTErr_Refused, "signature size mismatch");
  }
  if (CRYPTO_memcmp(arrGiven.GetData(), abSig, kSignatureBytes) != 0) {
    return Fail(err, sErr, TavTErr_Refused, "signature mismatch");
  }
  return true;
}
