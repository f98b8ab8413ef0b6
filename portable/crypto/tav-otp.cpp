// tav-otp.cpp: HOTP and TOTP codes, the typed-code check and key texts.
#include "portable/crypto/tav-otp.h"

#include <openssl/crypto.h>

#include "portable/core/tav-ctype.h"
#include "portable/crypto/tav-encode.h"
#include "portable/crypto/tav-kdf.h"
#include "portable/crypto/tav-random.h"
#include "portable/formats/tav-url.h"

namespace {

bool Fail(const char* pszText, TavTermErr& err, TAV::CStringT<char>& sErr) {
  err = TavTErr_Failure;
  sErr = pszText;
  return false;
}

constexpr int kCheckPeriod = 30;
constexpr int kWindowBefore = 5;
constexpr int kWindowAfter = 4;

}  // namespace

bool TavGenerateHOTP(const TAV::CStringT<char>& sKey, long long nCounter, uint32_t nDigits,
                     OTPAuthHashAlgorithm eAlg, int& nCode, TavTermErr& err,
                     TAV::CStringT<char>& sErr) {
  static const uint32_t s_anPowers[] = {1,      10,      100,      1000,      10000,
                                        100000, 1000000, 10000000, 100000000, 1000000000};
  nCode = 0;
  if (nDigits < 6 || nDigits > 9)
    return Fail("Cannot generate OTP: wrong number of digits requested", err, sErr);
  if (sKey.IsEmpty()) return Fail("Cannot generate OTP: secret key is not specified", err, sErr);
  unsigned char abCounter[8];
  for (int i = 0; i < 8; ++i)
    abCounter[7 - i] =
        static_cast<unsigned char>(static_cast<unsigned long long>(nCounter) >> (8 * i));
  unsigned char abMac[64];
  uint32_t nMac = 0;
  const char* pKey = sKey;
  uint32_t nKey = static_cast<uint32_t>(sKey.GetLength());
  switch (eAlg) {
    case OTPAuthHash_SHA1:
      nMac = TavSha1Hmac(pKey, nKey, abCounter, 8, abMac);
      break;
    case OTPAuthHash_SHA256:
      nMac = TavSha256Hmac(pKey, nKey, abCounter, 8, abMac);
      break;
    case OTPAuthHash_SHA512:
      nMac = TavSha512Hmac(pKey, nKey, abCounter, 8, abMac);
      break;
    default:
      return Fail("Cannot generate OTP: unsupported hash algorithm", err, sErr);
  }
  if (nMac < 20) return Fail("Cannot generate OTP: HMAC failed", err, sErr);
  unsigned nOffset = abMac[nMac - 1] & 0x0F;
  uint32_t nBin = (static_cast<uint32_t>(abMac[nOffset] & 0x7F) << 24) |
                  (static_cast<uint32_t>(abMac[nOffset + 1]) << 16) |
                  (static_cast<uint32_t>(abMac[nOffset + 2]) << 8) | abMac[nOffset + 3];
  nCode = static_cast<int>(nBin % s_anPowers[nDigits]);
  return true;
}

bool TavGenerateTOTP(const TAV::CStringT<char>& sKey, const CTime& t, uint32_t nDigits,
                     uint32_t nPeriod, OTPAuthHashAlgorithm eAlg, int& nCode, TavTermErr& err,
                     TAV::CStringT<char>& sErr) {
  nCode = 0;
  if (nPeriod == 0) return Fail("Cannot generate OTP: zero period", err, sErr);
  return TavGenerateHOTP(sKey, t.GetTime() / static_cast<int64_t>(nPeriod), nDigits, eAlg, nCode,
                         err, sErr);
}

bool TavIsValidTOTP(int nCode, const TAV::CStringT<char>& sKey,
                    const TAV::CStringT<char>& sIdentity, bool& bAlreadyUsed, TavTermErr& err,
                    TAV::CStringT<char>& sErr) {
  bAlreadyUsed = false;
  long long nNow = CTime::GetCurrentTime().GetTime() / kCheckPeriod;
  UsedCounters& table = UsedCounters::Get();
  table.ClearOldCounters(nNow - kWindowBefore);
  for (long long n = nNow - kWindowBefore; n <= nNow + kWindowAfter; ++n) {
    int nExpected = 0;
    if (!TavGenerateHOTP(sKey, n, 6, OTPAuthHash_SHA1, nExpected, err, sErr)) return false;
    if (nExpected != nCode) continue;
    QzCritSecLock lock(table.GetLock(), "TavIsValidTOTP");
    bAlreadyUsed = table.IsUsed(n, sIdentity);
    if (bAlreadyUsed) return Fail("OTP already used", err, sErr);
    table.MarkAsUsed(n, sIdentity);
    return true;
  }
  return Fail("Wrong OTP", err, sErr);
}

TAV::CStringT<char> TavGenerateSharedKeyForTOTP() { return TavGenerateRandomBytes(20); }

bool TavGetSharedKeyForOTPFromReadableString(const TAV::CStringT<char>& sText,
                                             TAV::CStringT<char>& sKey, TavTermErr& err,
                                             TAV::CStringT<char>& sErr) {
  sKey.Empty();
  TAV::CStringT<char> sClean;
  for (int i = 0; i < sText.GetLength(); ++i) {
    char ch = sText[i];
    if (ch == ' ' || (ch >= '\t' && ch <= '\r')) continue;
    sClean.AppendChar(ch >= 'a' && ch <= 'z' ? static_cast<char>(ch - 'a' + 'A') : ch);
  }
  while (sClean.GetLength() % 8 != 0) sClean.AppendChar('=');
  if (!TavBase32Decode8(sClean, sKey, false)) {
    sKey.Empty();
    return Fail("the string is not a readable TOTP key", err, sErr);
  }
  return true;
}

// ---------------------------------------------------------------------------
// UsedCounters

UsedCounters& UsedCounters::Get() {
  static UsedCounters s_table;
  return s_table;
}

void UsedCounters::ClearOldCounters(long long nKeepFrom) {
  QzCritSecLock lock(m_cs, "ClearOldCounters");
  for (__POSITION* pos = m_map.GetHeadPosition(); pos != nullptr;) {
    __POSITION* cur = pos;
    if (m_map.GetNext(pos)->m_key >= nKeepFrom) break;
    m_map.RemoveAt(cur);
  }
}

bool UsedCounters::IsUsed(long long nCounter, const TAV::CStringT<char>& sIdentity) {
  QzCritSecLock lock(m_cs, "IsUsed");
  auto* pNode = m_map.Find(nCounter);
  return pNode != nullptr && pNode->m_value.m_setUsers.Contains(sIdentity);
}

void UsedCounters::MarkAsUsed(long long nCounter, const TAV::CStringT<char>& sIdentity) {
  QzCritSecLock lock(m_cs, "MarkAsUsed");
  auto* pNode = m_map.Find(nCounter);
  if (pNode == nullptr) pNode = m_map.RBInsert(nCounter, CounterInfo());
  pNode->m_value.m_setUsers.Add(sIdentity);
}

void UsedCounters::SetAt(long long nCounter, const CounterInfo& info) {
  QzCritSecLock lock(m_cs, "SetAt");
  auto* pNode = m_map.Find(nCounter);
  if (pNode != nullptr) {
    pNode->m_value = info;
  } else {
    m_map.RBInsert(nCounter, info);
  }
}

uint64_t UsedCounters::GetCount() {
  QzCritSecLock lock(m_cs, "GetCount");
  return m_map.GetCount();
}

bool TavGenerateOTPForAuthInfo(const OTPAuthInfo& info, const CTime& t, TAV::CStringT<char>& sCode,
                               TavTermErr& err, TAV::CStringT<char>& sErr) {
  TAV::CStringT<char> sKey;
  if (!TavGetSharedKeyForOTPFromReadableString(info.m_sSecret, sKey, err, sErr)) {
    sErr.Insert(0, "Cannot generate TOTP: ");
    return false;
  }
  int nCode = 0;
  bool bOk = false;
  switch (info.m_nKind) {
    case 0:
      bOk = TavGenerateTOTP(sKey, t, info.m_nDigits, info.m_nPeriod, info.m_eAlg, nCode, err, sErr);
      break;
    case 1:
      bOk = TavGenerateHOTP(sKey, info.m_nCounter, info.m_nDigits, info.m_eAlg, nCode, err, sErr);
      break;
    default:
      TAV_ASSERT_EX(false, 0, "FALSE", 0);
      Fail("Cannot generate OTP: unsupported OTP type", err, sErr);
      break;
  }
  OPENSSL_cleanse(sKey.GetBuffer(), static_cast<size_t>(sKey.GetLength()));
  if (!bOk) return false;
  TAV::CStringT<char> sFormat;
  sFormat.Format("%%0%ud", info.m_nDigits);
  sCode.Format(sFormat, nCode);
  return true;
}

bool TavGenerateOTPForAuthInfo(const OTPAuthInfo& info, TAV::CStringT<char>& sCode, TavTermErr& err,
                               TAV::CStringT<char>& sErr) {
  return TavGenerateOTPForAuthInfo(info, CTime::GetCurrentTime(), sCode, err, sErr);
}

TOTPStatus TavGetTOTPStatus(int64_t nNow, int64_t nReference, uint32_t nPeriod) {
  const int64_t nStep = nPeriod == 0 ? 30 : static_cast<int64_t>(nPeriod);
  TOTPStatus status;
  status.stepStart = nStep * (nNow / nStep);
  status.percentElapsed = static_cast<int32_t>((nNow - status.stepStart) * 100 / nStep);
  status.newStep = status.stepStart - nReference >= nStep;
  return status;
}

TAV::CStringT<char> TavMakeOTPAuthUri(const TAV::CStringT<char>& sIssuer,
                                      const TAV::CStringT<char>& sAccount,
                                      const TAV::CStringT<char>& sKeyText) {
  TAV::CStringT<char> s;
  s.Format("otpauth://totp/%s:%s?secret=%s&issuer=%s", QzEscapeUrlPC(sIssuer).GetRawString(),
           QzEscapeUrlPC(sAccount).GetRawString(), QzEscapeUrlPC(sKeyText).GetRawString(),
           QzEscapeUrlPC(sIssuer).GetRawString());
  return s;
}
