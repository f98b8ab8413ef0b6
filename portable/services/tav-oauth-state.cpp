// tav-oauth-state.cpp: signed OAuth2 states, the shared keys they are
// signed with, and the signature of an answer's parameters (tav-oauth.h).
//
// The master secret is never held in the clear between calls: it is kept
// XORed with a random mask of its own length, and unmasked into a buffer
// on the stack only for the derivation, which is wiped afterwards.
#include <openssl/crypto.h>

#include <atomic>
#include <ctime>
#include <mutex>

#include "portable/core/tav-string-util.h"
#include "portable/crypto/tav-encode.h"
#include "portable/crypto/tav-kdf.h"
#include "portable/crypto/tav-random.h"
#include "portable/formats/tav-json-read.h"
#include "portable/formats/tav-json-record.h"
#include "portable/formats/tav-json-write.h"
#include "portable/services/tav-oauth.h"

using CStr = TAV::CStringT<char>;
using CBytes = TAV::CTavArray<unsigned char>;

namespace {

// Size of both nonces in a new state, and the least the parser accepts for either of them.
constexpr int kNonceBytes = 16;
constexpr int kStateLifetimeSec = 600;
// Changing this or kKeyBytes changes the derived keys, so states already handed out would stop
// verifying.
constexpr int kKeyIterations = 24;
constexpr int kKeyBytes = 64;
// Bounds the two static buffers and the stack buffer of the derivation. Bytes of a longer secret
// beyond this are ignored.
constexpr int kMaxSecret = 256;

// Null means the system clock.
std::atomic<TavOAuth2ClockFunc> g_pfnClock{nullptr};

// Guards the masked secret, its mask and its length, which make sense only when read and written
// together.
std::mutex g_secretLock;
unsigned char g_secretMasked[kMaxSecret];
unsigned char g_secretMask[kMaxSecret];
// Zero means that no secret is set.
int g_nSecret = 0;

bool Fail(TavTermErr& err, CStr& sErr, const CStr& sText) {
  err = TavTErr_Failure;
  sErr = sText;
  return false;
}

CStr B64(const CBytes& bytes) {
  return TavBase64EncodeBinary(bytes.GetData(), static_cast<int>(bytes.GetCount()), true);
}

// Splits at the first "." of `sText`.
bool SplitAtDot(const CStr& sText, CStr& sLeft, CStr& sRight) {
  const int nDot = sText.Find('.');
  if (nDot < 0) return false;
  sLeft = sText.Left(nDot);
  sRight = sText.Mid(nDot + 1);
  return true;
}

// The buffer is sized to the 32 bytes of a SHA-256 MAC before the call writes into it, and any
// other returned length counts as failure.
bool Hmac(const CBytes& key, const CStr& sText, CBytes& mac) {
  mac.SetCount(32);
  return TavSha256Hmac(key.GetData(), static_cast<uint32_t>(key.GetCount()), sText.GetRawString(),
                       static_cast<uint32_t>(sText.GetLength()), mac.GetData()) == 32;
}

// CRYPTO_memcmp takes the same time wherever the first difference lies, so timing does not tell
// how much of a guessed signature was right. It needs equal lengths, so these are compared first.
bool SameBytes(const CBytes& a, const CBytes& b) {
  return a.GetCount() == b.GetCount() &&
         CRYPTO_memcmp(a.GetData(), b.GetData(), a.GetCount()) == 0;
}

// The client state object: "e" when a number, "u" and "r" when quoted.
bool ReadClientState(const CStr& sJson, int64_t& nExpiry, CStr& sUser, CStr& sNonce,
                     TavTermErr& err, CStr& sErr) {
  CStr sCopy = sJson;
  TAV::CTavAutoPtr<TavStream> pStream;
  TavOpenStrRead(sCopy, pStream);
  TavStream& s = *pStream;
  return TavJsonReadObjectMembers(
      s, 0, false,
      [&](const CStr& sName, unsigned char chFirst, bool& bRead) {
        // An "e" of another shape is passed over, leaving nExpiry at the caller's initial 0, which
        // then counts as expired.
        if (sName == "e" && TavJsonStartsNumber(chFirst)) {
          bRead = true;
          return GetJsonInt64Value(s, false, nExpiry, err, sErr);
        }
        if ((sName == "u" || sName == "r") && TavJsonStartsString(chFirst)) {
          bRead = true;
          return GetJsonQuotedStringValue(s, false, sName == "u" ? sUser : sNonce, err, sErr);
        }
        return true;
      },
      err, sErr);
}

}  // namespace

// Passing null brings back the system clock.
void TavOAuth2SetClock(TavOAuth2ClockFunc pfn) { g_pfnClock = pfn; }

int64_t TavOAuth2Now() {
  // The pointer is loaded once, so the function tested is the function called even if another
  // thread swaps the clock in between.
  if (TavOAuth2ClockFunc pfn = g_pfnClock.load()) return pfn();
  return static_cast<int64_t>(time(nullptr));
}

// Stricter than a plain decode: padding may be absent, but if present it must be complete. "QQ"
// and "QQ==" pass, while "QQ=" fails because 2 characters plus 1 pad is not a multiple of 4.
bool TavOAuth2DecodeBase64(const CStr& sText, CBytes& out) {
  int nLen = sText.GetLength();
  const char* p = sText.GetRawString();
  int nPad = 0;
  while (nLen > 0 && p[nLen - 1] == '=' && nPad < 2) {
    --nLen;
    ++nPad;
  }
  // Four characters carry three bytes, so a single one left over holds just 6 bits and cannot form
  // a byte.
  if (nLen % 4 == 1) return false;
  if (nPad > 0 && (nLen + nPad) % 4 != 0) return false;
  // Characters outside the alphabet are refused here. An "=" in the middle or a third one at the
  // end is still in the range and is tested too.
  for (int i = 0; i < nLen; ++i)
    if (DecodeBase64Char(static_cast<unsigned char>(p[i])) < 0) return false;
  return TavBase64DecodeBinary(sText.Left(nLen), out);
}

// Replaces any earlier secret under a fresh mask. A length of zero or less leaves no secret set,
// and pSecret is then not read.
void QzSetOAuth2MasterSecret(const void* pSecret, int nLength) {
  std::lock_guard<std::mutex> lock(g_secretLock);
  if (nLength < 0) nLength = 0;
  if (nLength > kMaxSecret) nLength = kMaxSecret;
  TavGenerateRandomBytes(g_secretMask, nLength);
  const auto* pIn = static_cast<const unsigned char*>(pSecret);
  // XOR with the same mask undoes itself: 0x5A with mask 0x33 is stored as 0x69, and 0x69 with
  // 0x33 gives 0x5A again.
  for (int i = 0; i < nLength; ++i) g_secretMasked[i] = pIn[i] ^ g_secretMask[i];
  g_nSecret = nLength;
}

void QzClearOAuth2MasterSecret() {
  std::lock_guard<std::mutex> lock(g_secretLock);
  // Both buffers are wiped in full, whatever the current length. OPENSSL_cleanse is used because a
  // compiler may drop a plain memset of data that is not read again.
  OPENSSL_cleanse(g_secretMasked, sizeof g_secretMasked);
  OPENSSL_cleanse(g_secretMask, sizeof g_secretMask);
  g_nSecret = 0;
}

// Derives the key from the master secret with the nonce as salt. The same secret and nonce give
// the same key, so a verifier can rebuild it without any stored state.
bool QzGetOAuth2SharedKey(const CBytes& nonce, CBytes& key, CStr& sErr) {
  unsigned char secret[kMaxSecret];
  int nSecret = 0;
  {
    // The lock covers just the unmasking, so the slower derivation does not hold up other threads.
    std::lock_guard<std::mutex> lock(g_secretLock);
    nSecret = g_nSecret;
    for (int i = 0; i < nSecret; ++i) secret[i] = g_secretMasked[i] ^ g_secretMask[i];
  }
  if (nSecret == 0) {
    sErr = "no OAuth2 master secret is set";
    return false;
  }
  key.SetCount(kKeyBytes);
  // The error kind stays local: callers receive the text alone and choose their own kind.
  TavTermErr err;
  const bool bOk = TavPBKDF2(reinterpret_cast<const char*>(secret), nSecret, CStr("sha256"), nonce,
                             kKeyIterations, key, err, sErr);
  // Runs before bOk is returned, so the clear secret is wiped whether or not the derivation
  // worked.
  OPENSSL_cleanse(secret, sizeof secret);
  return bOk;
}

// Builds "1.nonce.client.signature". The first nonce salts the signing key, and the second travels
// inside the client JSON as "r" and is handed back by QzParseAndVerifyOAuth2State.
bool QzGenerateOAuth2State(const CStr& sCallerText, CStr& sState, TavTermErr& err, CStr& sErr) {
  sState.Empty();
  CBytes nonce, redirector;
  CStr sRandErr;
  if (!TavGetRandomness(kNonceBytes, nonce, err, sRandErr))
    return Fail(err, sErr, "generating nonce: " + sRandErr);
  if (!TavGetRandomness(kNonceBytes, redirector, err, sRandErr))
    return Fail(err, sErr, "generating redirector nonce: " + sRandErr);

  CStr sClient;
  {
    TAV::CTavAutoPtr<TavStream> pStream;
    TavOpenStrWrite(sClient, pStream);
    TavStream& s = *pStream;
    constexpr unsigned kFlags = enJsonPutRawUtf8 | enJsonPutNoSlashEscape;
    CTavJsonObjectWriter w(s, 0, kFlags, err, sErr);
    const CStr sNonce = B64(redirector);
    // The expiry is absolute: with the clock at 1000, "e" is 1600.
    if (!(w.Begin() && w.Member("e") &&
          PutJsonInt64Value(s, TavOAuth2Now() + kStateLifetimeSec, err, sErr) && w.Member("u") &&
          PutJsonQuotedStringValue(s, sCallerText.GetRawString(), sCallerText.GetLength(), '"',
                                   kFlags, err, sErr) &&
          w.Member("r") &&
          PutJsonQuotedStringValue(s, sNonce.GetRawString(), sNonce.GetLength(), '"', kFlags, err,
                                   sErr) &&
          w.End()))
      return false;
    s.Close(err, sErr);
  }
  // The signature covers this whole text, so version, nonce and client part cannot be changed
  // separately.
  sState = "1." + B64(nonce) + "." + TavBase64Encode(sClient, true);

  CBytes key, mac;
  CStr sKeyErr;
  if (!QzGetOAuth2SharedKey(nonce, key, sKeyErr))
    return Fail(err, sErr, "failed to get shared key: " + sKeyErr);
  if (!Hmac(key, sState, mac)) return Fail(err, sErr, "failed to compute shared signature");
  sState += "." + B64(mac);
  return true;
}

// Works from the outside in: syntax, then signature, then the client JSON and its expiry. The
// outputs are to be used only when it returns true, since sCallerText is filled before the last
// checks.
bool QzParseAndVerifyOAuth2State(const CStr& sState, CStr& sCallerText, CBytes& redirectorNonce,
                                 TavTermErr& err, CStr& sErr) {
  sCallerText.Empty();
  redirectorNonce.RemoveAll();
  err = TavTErr_Failure;
  CStr sVersion, sRest, sNonce, sRemainder, sClient, sSignature;
  if (!SplitAtDot(sState, sVersion, sRest)) return Fail(err, sErr, "bad state syntax (1)");
  if (sVersion != "1") return Fail(err, sErr, "bad state version");
  if (!SplitAtDot(sRest, sNonce, sRemainder)) return Fail(err, sErr, "bad state syntax (2)");
  CBytes nonce;
  if (sNonce.IsEmpty()) return Fail(err, sErr, "empty nonce");
  if (!TavOAuth2DecodeBase64(sNonce, nonce)) return Fail(err, sErr, "bad nonce (base64)");
  // Longer nonces are accepted, as the key derivation takes the nonce at the length it has.
  if (nonce.GetCount() < kNonceBytes) return Fail(err, sErr, "nonce too short");
  if (!SplitAtDot(sRemainder, sClient, sSignature)) return Fail(err, sErr, "bad state syntax (1)");
  CBytes signature;
  if (sSignature.IsEmpty()) return Fail(err, sErr, "empty signature");
  if (!TavOAuth2DecodeBase64(sSignature, signature)) return Fail(err, sErr, "bad signature (base64)");
  if (signature.GetCount() != 32) return Fail(err, sErr, "signature too short");

  CBytes key, mac;
  CStr sKeyErr;
  // The nonce in the state is enough to derive the signing key again, provided the same master
  // secret is still set.
  if (!QzGetOAuth2SharedKey(nonce, key, sKeyErr))
    return Fail(err, sErr, "failed to get shared key: " + sKeyErr);
  // Cuts the signature and the dot before it. For "1.AB.CD.EF" that is 10 - 2 - 1 = 7 characters,
  // "1.AB.CD", the text the generator signed.
  const CStr sSigned = sState.Left(sState.GetLength() - sSignature.GetLength() - 1);
  if (!Hmac(key, sSigned, mac)) return Fail(err, sErr, "failed to compute signature");
  // The client part is not decoded until this has passed, so its JSON is known to come from a
  // holder of the secret.
  if (!SameBytes(mac, signature)) return Fail(err, sErr, "bad signature");

  if (sClient.IsEmpty()) return Fail(err, sErr, "empty client state");
  CBytes clientBytes;
  if (!TavOAuth2DecodeBase64(sClient, clientBytes))
    return Fail(err, sErr, "failed to decode client state");
  const CStr sJson(reinterpret_cast<const char*>(clientBytes.GetData()),
                   static_cast<int>(clientBytes.GetCount()));
  // Stays 0 when the JSON has no numeric "e", so a state without an expiry is refused as expired.
  int64_t nExpiry = 0;
  CStr sRedirector;
  if (!ReadClientState(sJson, nExpiry, sCallerText, sRedirector, err, sErr)) return false;
  err = TavTErr_Failure;
  // The second named by "e" itself still passes: expiry 1600 is accepted at 1600 and refused at
  // 1601.
  if (nExpiry < TavOAuth2Now()) return Fail(err, sErr, "client state has expired");
  if (sRedirector.IsEmpty()) return Fail(err, sErr, "empty redirector nonce");
  if (!TavOAuth2DecodeBase64(sRedirector, redirectorNonce))
    return Fail(err, sErr, "bad redirector nonce (base64)");
  if (redirectorNonce.GetCount() < kNonceBytes) {
    redirectorNonce.RemoveAll();
    return Fail(err, sErr, "redirector nonce too short");
  }
  err = TavTErr_None;
  return true;
}

// Joins the values in a fixed order without their names, so both sides build the same text
// whatever the map's order. With code "abc", state "xyz" and the rest empty, the result is
// ":abc::::::xyz:".
CStr QzGetOAuth2ParamsToSign(TAV::CTavMap<CStr, CStr>& params) {
  static const char* const kNames[] = {"access_token", "code",       "error",
                                       "error_description", "error_uri", "expires_in",
                                       "scope",        "state",      "token_type"};
  CStr sText;
  for (size_t i = 0; i < sizeof kNames / sizeof kNames[0]; ++i) {
    // Empty values keep their separator, so a value cannot move to another parameter's place
    // unnoticed.
    if (i > 0) sText += ":";
    sText += params[CStr(kNames[i])];
  }
  return sText;
}

// Signs the joined values with the key derived from `nonce`. Whoever checks the signature needs
// the same nonce and master secret.
bool QzSignOAuth2Params(TAV::CTavMap<CStr, CStr>& params, const CBytes& nonce, CStr& sSignature,
                        TavTermErr& err, CStr& sErr) {
  sSignature.Empty();
  const CStr sText = QzGetOAuth2ParamsToSign(params);
  CBytes key, mac;
  CStr sKeyErr;
  if (!QzGetOAuth2SharedKey(nonce, key, sKeyErr))
    return Fail(err, sErr, "failed to get shared key: " + sKeyErr);
  if (!Hmac(key, sText, mac)) return Fail(err, sErr, "failed to compute signature");
  sSignature = B64(mac);
  return true;
}
