// tav-data-uri.cpp: the "data:" URL and "otpauth://" URI readers.
#include "portable/crypto/tav-data-uri.h"

#include <cstdlib>
#include <cstring>

#include "portable/crypto/tav-crypto-internal.h"
#include "portable/crypto/tav-encode.h"
#include "portable/formats/tav-url.h"

namespace {

using CStr = TAV::CStringT<char>;

bool IsBase64Char(char ch) {
  return (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9') ||
         ch == '+' || ch == '/';
}

// Standard Base64: whole groups of four, '=' only as the last one or two.
bool IsStrictBase64(const CStr& s) {
  const int n = s.GetLength();
  if (n % 4 != 0) return false;
  int nPad = 0;
  while (nPad < 2 && nPad < n && s[n - 1 - nPad] == '=') nPad++;
  for (int i = 0; i < n - nPad; i++) {
    if (!IsBase64Char(s[i])) return false;
  }
  return true;
}

// An unsigned decimal number; text that is not one reads as 0.
uint32_t ReadUnsigned(const CStr& s) {
  // strtoul alone would accept leading blanks, a sign, or digits followed by other text; this
  // check makes "-1" and "30s" read as 0.
  for (int i = 0; i < s.GetLength(); i++) {
    if (s[i] < '0' || s[i] > '9') return 0;
  }
  return static_cast<uint32_t>(strtoul(s.GetRawString(), nullptr, 10));
}

// Callers test the result for emptiness, so an absent parameter and one given without a value are
// treated alike.
CStr Param(const TavFormDataMap& map, const char* pszName) {
  CStr sValue;
  map.Lookup(CStr(pszName), sValue);
  return sValue;
}

// An empty name succeeds and leaves the default algorithm in `info`.
bool ReadAlgorithm(const CStr& sAlg, OTPAuthInfo& info) {
  if (sAlg.IsEmpty()) return true;
  // The index is cast to OTPAuthHashAlgorithm, so the order here must match the values of that
  // enumeration.
  const char* const kNames[] = {"SHA1", "SHA256", "SHA512", "MD5"};
  for (int i = 0; i < 4; i++) {
    if (sAlg.IsEqualNoCase(CStr(kNames[i]))) {
      info.m_eAlg = static_cast<OTPAuthHashAlgorithm>(i);
      return true;
    }
  }
  return false;
}

}  // namespace

bool TavParseDataUrl(const CStr& sUrl, CStr& sMediaType, TavDataUrlParams* pParams, CStr& sData,
                     TavTermErr& err, CStr& sErr) {
  if (sUrl.Left(5) != "data:") return TavCryptoFail("Not a 'data:' URL", err, sErr);
  int iEnd = 5;
  while (iEnd < sUrl.GetLength() && sUrl[iEnd] != ';' && sUrl[iEnd] != ',') iEnd++;
  if (iEnd == sUrl.GetLength()) return TavCryptoFail("Bad 'data:' URL", err, sErr);
  sMediaType = sUrl.Mid(5, iEnd - 5);
  const int iComma = sUrl.Find(',', iEnd);
  if (iComma < 0) return TavCryptoFail("Bad 'data:' URL", err, sErr);
  bool bBase64 = false;
  // At the top of each pass `i` stands on the ';' before a parameter, or on the comma, which ends
  // the loop. For "data:text/plain;charset=utf-8;base64,QUJD" it goes 15, 29, 36.
  for (int i = iEnd; i < iComma;) {
    int iNext = sUrl.Find(';', i + 1);
    // A ';' beyond the comma belongs to the content, so the last parameter is cut at the comma.
    if (iNext < 0 || iNext > iComma) iNext = iComma;
    const CStr sParam = sUrl.Mid(i + 1, iNext - i - 1);
    i = iNext;
    if (sParam == "base64") {
      bBase64 = true;
    } else if (pParams != nullptr) {
      const int iEq = sParam.Find('=');
      (*pParams)[iEq < 0 ? sParam : sParam.Left(iEq)] = iEq < 0 ? CStr() : sParam.Mid(iEq + 1);
    }
  }
  sData = sUrl.Mid(iComma + 1);
  if (!bBase64) return true;
  // The alphabet is the standard one, so '-', '_', line breaks and percent-escaped padding are
  // refused before decoding.
  if (!IsStrictBase64(sData)) return TavCryptoFail("Bad base64 encoding in 'data:' URL", err, sErr);
  return TavBase64Decode8(sData, sData);
}

bool TavParseOTPAuthUri(const CStr& sUri, OTPAuthInfo& info, TavTermErr& err, CStr& sErr) {
  // Parameters missing from the URI keep these defaults, and nothing survives from an earlier use
  // of `info`.
  info = OTPAuthInfo::DefaultOTPAuthInfo();
  if (sUri.Left(10) != "otpauth://") return TavCryptoFail("Not an 'otpauth:' URI", err, sErr);
  UrlParts parts;
  if (!TavParseUrl(sUri, parts, err, sErr)) return false;
  CStr sQuery = parts.m_sExtra;
  sQuery.TrimLeft('?');
  TavFormDataMap params;
  CStr sFormErr;
  if (!ParseFormData(sQuery, params, err, sFormErr)) {
    return TavCryptoFail("Bad 'otpauth:' URI: " + sFormErr, err, sErr);
  }
  if (parts.m_sServer == "totp") {
    info.m_nKind = 0;
  } else if (parts.m_sServer == "hotp") {
    info.m_nKind = 1;
  } else {
    return TavCryptoFail("Bad 'otpauth:' URL", err, sErr);
  }
  // Unescaping comes before the search for the colon, so an escaped colon separates issuer and
  // account too. Mid(1) drops the leading slash: "/Acme:bob" gives "Acme" and "bob".
  const CStr sLabel = GfUrlUnEscape8(parts.m_sPath).Mid(1);
  const int iColon = sLabel.Find(':');
  if (iColon >= 0) info.m_sIssuer = sLabel.Left(iColon);
  const CStr sAccount = iColon >= 0 ? sLabel.Mid(iColon + 1) : sLabel;
  if (!sAccount.IsEmpty()) info.m_sAccount = sAccount;
  info.m_sSecret = Param(params, "secret");
  if (info.m_sSecret.IsEmpty()) return TavCryptoFail("Bad 'otpauth:' URL", err, sErr);
  const CStr sIssuer = Param(params, "issuer");
  // Runs after the label was read, so the parameter wins over the issuer prefix there.
  if (!sIssuer.IsEmpty()) info.m_sIssuer = sIssuer;
  if (!ReadAlgorithm(Param(params, "algorithm"), info)) {
    return TavCryptoFail("Bad 'otpauth:' URL: unsupported hash algorithm", err, sErr);
  }
  const CStr sDigits = Param(params, "digits");
  if (!sDigits.IsEmpty()) info.m_nDigits = ReadUnsigned(sDigits);
  // Counter-based URIs finish here, so a period in them is ignored, even a bad one.
  if (info.m_nKind == 1) {
    const CStr sCounter = Param(params, "counter");
    if (sCounter.IsEmpty()) return TavCryptoFail("Bad 'otpauth:' URL", err, sErr);
    info.m_nCounter = ReadUnsigned(sCounter);
    return true;
  }
  const CStr sPeriod = Param(params, "period");
  if (!sPeriod.IsEmpty()) {
    info.m_nPeriod = ReadUnsigned(sPeriod);
    if (info.m_nPeriod == 0)
      return TavCryptoFail("Bad 'otpauth:' URL: bad period value", err, sErr);
  }
  return true;
}
