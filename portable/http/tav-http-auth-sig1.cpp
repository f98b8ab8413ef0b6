// tav-http-auth-sig1.cpp: signing an outgoing request with the "tav-sig1"
// scheme, and reading the scheme's challenge.
//
// A signature covers a canonical form of the request, so that signer and
// verifier agree byte for byte whatever a proxy or server framework does
// to spelling: the method upper-cased; the target lower-cased and split at
// the first "?"; the query items form-decoded, lower-cased, ordered by
// name (a later equal name wins) and escaped again canonically; the signed
// headers as "name:value" lines; and the signed names. The string to sign
// adds the signing time and the credential scope (date, realm, "FAST",
// salt), and the key comes from tav-http-auth-sig1-key.cpp.
//
// The query items are decoded by portable/formats' form decoding, taking
// only whole "%" escapes as the signer does; the canonical escapes and the
// two time texts are kept here as private helpers.

#include "portable/http/tav-http-auth.h"

#include <openssl/crypto.h>

#include <cstring>
#include <ctime>

#include "portable/core/tav-string-util.h"
#include "portable/crypto/tav-digest.h"
#include "portable/crypto/tav-encode.h"
#include "portable/crypto/tav-kdf.h"
#include "portable/crypto/tav-random.h"
#include "portable/formats/tav-url.h"

namespace {

using TAV::CStringT;

constexpr const char* kSignableHeaders[] = {
    "connection",
    "fr-comp",
    "host",
    "fr-user",
    "secure",
    "ticket",
    "ticket-new",
    "to-comp",
    "uri",
    "verb",
    "x-tav-content-crc32",
    "x-tav-seqno",
    "x-tav-session",
    "x-tav-sigtime",
};
constexpr int kSaltBytes = 16;

// Letters, digits, "-", ".", "/", "_" and "~" stay; a space becomes "+"
// (form) or "%20" (canonical); every other byte "%" and two upper-case hex
// digits.
CStringT<char> EscapeValue(const CStringT<char>& sText, bool bSpaceAsPlus) {
  static const char kHex[] = "0123456789ABCDEF";
  CStringT<char> sOut;
  for (int i = 0; i < sText.GetLength(); i++) {
    const unsigned char ch = static_cast<unsigned char>(sText[i]);
    if ((ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') ||
        ch == '-' || ch == '.' || ch == '/' || ch == '_' || ch == '~') {
      sOut.AppendChar(static_cast<char>(ch));
    } else if (ch == ' ' && bSpaceAsPlus) {
      sOut.AppendChar('+');
    } else {
      sOut.AppendChar('%');
      sOut.AppendChar(kHex[ch >> 4]);
      sOut.AppendChar(kHex[ch & 0x0F]);
    }
  }
  return sOut;
}

using CQueryTree = TAV::CRBTree<CStringT<char>, CStringT<char>>;

CStringT<char> CanonicalQuery(const CStringT<char>& sQuery) {
  CQueryTree tree;
  int nStart = 0;
  for (;;) {
    const int nAmp = sQuery.Find('&', nStart);
    const CStringT<char> sPiece = nAmp < 0 ? sQuery.Mid(nStart) : sQuery.Mid(nStart, nAmp - nStart);
    const int nEq = sPiece.Find('=');
    CStringT<char> sName = QzUnencodeFormValue(nEq < 0 ? sPiece : sPiece.Left(nEq), true);
    CStringT<char> sValue =
        nEq < 0 ? CStringT<char>() : QzUnencodeFormValue(sPiece.Mid(nEq + 1), true);
    sName.MakeLower();
    sValue.MakeLower();
    if (CQueryTree::CPair* pPair = tree.Find(sName)) {
      pPair->m_value = sValue;
    } else {
      tree.RBInsert(sName, sValue);
    }
    if (nAmp < 0) break;
    nStart = nAmp + 1;
  }
  CStringT<char> sOut;
  for (__POSITION* pos = tree.GetHeadPosition(); pos != nullptr;) {
    const CQueryTree::CPair* pPair = tree.GetNext(pos);
    if (!sOut.IsEmpty()) sOut.AppendChar('&');
    sOut += EscapeValue(pPair->m_key, false) + "=" + EscapeValue(pPair->m_value, false);
  }
  return sOut;
}

// The UTC broken-down time of tSign, for times a 32-bit unsigned count of
// seconds holds.
bool GmtOf(CTime tSign, struct tm& tmOut) {
  if (tSign.GetTime() < 0 || tSign.GetTime() > 0xFFFFFFFFLL) return false;
  return tSign.GetGmtTm(&tmOut) != nullptr;
}

// "MyTime" of a challenge: an HTTP date ("Sun, 06 Nov 1994 08:49:37 GMT")
// or ISO 8601 UTC ("1994-11-06T08:49:37Z", fractions allowed).
bool ParseServerTime(const CStringT<char>& sText, CTime& tOut) {
  static const char* const kForms[] = {"%a, %d %b %Y %H:%M:%S GMT", "%Y-%m-%dT%H:%M:%S"};
  for (const char* pszForm : kForms) {
    struct tm tmParts = {};
    const char* pEnd = strptime(sText.GetRawString(), pszForm, &tmParts);
    if (pEnd == nullptr) continue;
    if (pszForm == kForms[1]) {
      if (*pEnd == '.') {
        pEnd++;
        while (*pEnd >= '0' && *pEnd <= '9') pEnd++;
      }
      if (*pEnd != 'Z') continue;
      pEnd++;
    }
    if (*pEnd != '\0') continue;
    const time_t t = timegm(&tmParts);
    if (t <= 0) continue;
    tOut = CTime(static_cast<int64_t>(t));
    return true;
  }
  return false;
}

bool FailSig1(TavTermErr& err, CStringT<char>& sErr, const CStringT<char>& sText) {
  err = TavTErr_Failure;
  sErr = sText;
  return false;
}

// "TAV-SIG1 C=<user>/<scope>, SH=<names>, SI=<signature>": the user id
// with "/" as "%2F", the signed names joined by ";" and the 32-byte
// signature, both in URL-safe Base64.
CStringT<char> AuthorizationValue(const CStringT<char>& sUserId, const CStringT<char>& sScope,
                                  const TAV::CTavArray<CStringT<char>>& arrNames, int nNames,
                                  const unsigned char* pSignature) {
  CStringT<char> sUser = sUserId;
  sUser.Replace("/", "%2F");
  CStringT<char> sSigned;
  for (int i = 0; i < nNames; i++) {
    if (i > 0) sSigned.AppendChar(';');
    sSigned += arrNames[static_cast<size_t>(i)];
  }
  return "TAV-SIG1 C=" + sUser + "/" + sScope + ", SH=" + TavBase64Encode(sSigned, true) +
         ", SI=" + TavBase64EncodeBinary(pSignature, 32, true);
}

}  // namespace

void TavSig1Auth::Empty() {
  m_sUserIdA.Empty();
  m_sSigDateA.Empty();
  m_sKdfTypeA.Empty();
  m_sSaltHexA.Empty();
  m_sRealmA.Empty();
}

void TavSig1Auth::MakeHeadersToSign(const CTavHttpHeaders& headers,
                                    TAV::CTavArray<TAV::CStringT<char>>& arrNames, int& nCount) {
  arrNames.SetCount(kTavSig1MaxSignedHeaders);
  nCount = 0;
  for (const char* pszName : kSignableHeaders) {
    if (headers.Lookup(pszName) != nullptr) arrNames[static_cast<size_t>(nCount++)] = pszName;
  }
}

bool TavSig1Auth::ComputeCanonicalRequestDigest(
    const TAV::CStringT<char>& sMethod, const TAV::CStringT<char>& sUri,
    const CTavHttpHeaders& headers, const TAV::CTavArray<TAV::CStringT<char>>& arrNames, int nCount,
    TAV::CTavArray<unsigned char>& arrDigest, bool& bMissing, TavTermErr& err,
    TAV::CStringT<char>& sErr) {
  arrDigest.RemoveAll();
  bMissing = false;
  const CStringT<char> sTarget = sUri.ToLower();
  const int nQuery = sTarget.Find('?');
  CStringT<char> sPath = nQuery < 0 ? sTarget : sTarget.Left(nQuery);
  const CStringT<char> sQuery =
      nQuery < 0 ? CStringT<char>() : CanonicalQuery(sTarget.Mid(nQuery + 1));
  if (sPath.IsEmpty()) sPath = "/";
  if (nCount > static_cast<int>(arrNames.GetCount()))
    nCount = static_cast<int>(arrNames.GetCount());
  if (nCount <= 0) {
    err = TavTErr_Failure;
    sErr = "empty SignedHeaders";
    return false;
  }
  CStringT<char> sBlock, sSigned;
  for (int i = 0; i < nCount; i++) {
    const CStringT<char>& sName = arrNames[static_cast<size_t>(i)];
    const CTavHttpHeader* pHeader = headers.Lookup(sName);
    if (pHeader == nullptr) {
      bMissing = true;
      err = TavTErr_Failure;
      sErr.Format("missing header '%s' which is present in SignedHeaders", sName.GetRawString());
      return false;
    }
    if (i > 0) {
      sBlock.AppendChar('\n');
      sSigned.AppendChar(';');
    }
    sBlock += sName + ":" + pHeader->m_sValueA;
    sSigned += sName;
  }
  const CStringT<char> sCanonical =
      sMethod.ToUpper() + "\n" + sPath + "\n" + sQuery + "\n" + sBlock + "\n" + sSigned;
  TavMessageDigest md;
  if (!md.Initialize("sha256", err, sErr) ||
      !md.Update(sCanonical.GetRawString(), static_cast<uint64_t>(sCanonical.GetLength()), err,
                 sErr) ||
      !md.Final(arrDigest, err, sErr)) {
    arrDigest.RemoveAll();
    return false;
  }
  return true;
}

void TavSig1Auth::MakeStrings(const TAV::CStringT<char>& sDate, const TAV::CStringT<char>& sSigTime,
                              const TAV::CStringT<char>& sRealm,
                              const TAV::CTavArray<unsigned char>& arrSalt,
                              const TAV::CTavArray<unsigned char>& arrDigest,
                              TAV::CStringT<char>& sScope, TAV::CStringT<char>& sStringToSign) {
  sScope = sDate + "/" + EscapeValue(sRealm, true) + "/FAST/" +
           TavByteArrayToHexStrA(arrSalt.GetData(), arrSalt.GetSize(), true);
  sStringToSign = CStringT<char>("TAV-SIG1\n") + sSigTime + "\n" + sScope + "\n" +
                  TavByteArrayToHexStrA(arrDigest.GetData(), arrDigest.GetSize(), true);
}

bool TavSig1Auth::ComputeHeaders(CTime tSign, const TAV::CStringT<char>& sUserId,
                                 const TAV::CStringT<char>& sPassword, TavHttpTxn& txn,
                                 TavTermErr& err, TAV::CStringT<char>& sErr) const {
  struct tm tmSign = {};
  if (!GmtOf(tSign, tmSign)) return FailSig1(err, sErr, "failed to convert signature timestamp");
  CStringT<char> sSigTime, sDate;
  sSigTime.Format("%04d-%02d-%02dT%02d:%02d:%02d.000Z", tmSign.tm_year + 1900, tmSign.tm_mon + 1,
                  tmSign.tm_mday, tmSign.tm_hour, tmSign.tm_min, tmSign.tm_sec);
  sDate.Format("%04d%02d%02d", tmSign.tm_year + 1900, tmSign.tm_mon + 1, tmSign.tm_mday);
  txn.m_reqHeaders.SetOutHeader("x-tav-sigtime", sSigTime);

  TAV::CTavArray<CStringT<char>> arrNames;
  int nNames = 0;
  MakeHeadersToSign(txn.m_reqHeaders, arrNames, nNames);
  TAV::CTavArray<unsigned char> arrDigest;
  bool bMissing = false;
  if (!ComputeCanonicalRequestDigest(txn.m_sMethodA, txn.m_sUriA, txn.m_reqHeaders, arrNames,
                                     nNames, arrDigest, bMissing, err, sErr)) {
    return FailSig1(err, sErr, "canonical request digest: " + sErr);
  }
  TAV::CTavArray<unsigned char> arrSalt;
  arrSalt.SetCount(kSaltBytes);
  if (!TavGenerateRandomBytes(arrSalt.GetData(), kSaltBytes, err, sErr)) {
    return FailSig1(err, sErr, "failed to get random salt: " + sErr);
  }
  CStringT<char> sScope, sStringToSign, sSecret;
  MakeStrings(sDate, sSigTime, m_sRealmA, arrSalt, arrDigest, sScope, sStringToSign);
  ComputeSecret(sUserId, m_sRealmA, sPassword, sSecret);
  TAV::CTavArray<unsigned char> arrKey;
  const bool bKey = DeriveKey(sDate, sSecret, m_sRealmA, "FAST", arrSalt, arrKey, err, sErr);
  OPENSSL_cleanse(sSecret.GetBuffer(), static_cast<size_t>(sSecret.GetLength()));
  if (!bKey) return FailSig1(err, sErr, "failed to derive key: " + sErr);
  unsigned char abSig[32];
  const uint32_t nSig = TavSha256Hmac(arrKey.GetData(), static_cast<uint32_t>(arrKey.GetCount()),
                                      sStringToSign.GetRawString(),
                                      static_cast<uint32_t>(sStringToSign.GetLength()), abSig);
  OPENSSL_cleanse(arrKey.GetData(), arrKey.GetCount());
  if (nSig != sizeof(abSig)) return FailSig1(err, sErr, "failed to compute signature");

  txn.m_reqHeaders.SetOutHeader("Authorization",
                                AuthorizationValue(sUserId, sScope, arrNames, nNames, abSig));
  return true;
}

bool TavSig1Auth::ParseAuthenticate(const QzAuthMethodMap& methods, bool& bBadSignature,
                                    bool& bTimeSkew, CTime& tServer, TavTermErr& err,
                                    TAV::CStringT<char>& sErr) {
  bBadSignature = false;
  bTimeSkew = false;
  tServer = CTime();
  const QzAuthMethodMap::CPair* pPair = methods.Lookup("tav-sig1");
  if (pPair == nullptr) return FailSig1(err, sErr, "no TAV-SIG1 in WWW-Authenticate");
  const QzAuthMethod& rec = pPair->m_value;
  bBadSignature = rec.GetParam("BadSignature") == "1";
  if (rec.GetParam("TimeSkewTooLarge") == "1") {
    const QzAuthMethod::CParams::CPair* pTime = rec.m_params.Lookup("MyTime");
    if (pTime == nullptr) return FailSig1(err, sErr, "expected MyTime value from server");
    if (!ParseServerTime(pTime->m_value, tServer)) {
      return FailSig1(err, sErr, "bad MyTime value from server");
    }
    bTimeSkew = true;
  }
  return true;
}
