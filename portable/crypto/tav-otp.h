// tav-otp.h: one-time passwords: HOTP (RFC 4226) and TOTP (RFC 6238) with
// SHA-1, SHA-256 or SHA-512, the check of a typed time-based code that
// refuses a code an identity has used already, new shared keys, and the
// reading of a key as users type it (Base32 with blanks, any case).
//
// The check window accepts the codes of the five 30-second periods before
// the current one, the current one and the four after it. An accepted code
// is recorded for its identity in the process-wide used-counter table, so
// the same identity cannot use it twice while it is in the table; another
// identity still can.
//
// Thread-safety: code computation keeps no state. The used-counter table
// takes its critical section "m_cs" for each operation, and the check holds
// it across the used test and the marking of a matching code, so two
// concurrent checks of one code and identity cannot both pass.
#pragma once

#include <cstdint>

#include "portable/core/tav-base.h"
#include "portable/core/tav-rbtree.h"
#include "portable/core/tav-string.h"
#include "portable/crypto/tav-crypto-objects.h"
#include "portable/sys/tav-lock.h"
#include "portable/sys/tav-time.h"

// The MAC of a code: 0 SHA-1, 1 SHA-256, 2 SHA-512; 3 (MD5), which stored
// settings can hold, is refused.
enum OTPAuthHashAlgorithm : int32_t {
  OTPAuthHash_SHA1 = 0,
  OTPAuthHash_SHA256 = 1,
  OTPAuthHash_SHA512 = 2,
  OTPAuthHash_MD5 = 3,
};

// The HOTP code of the counter under the raw key, a number below
// 10^nDigits (callers print the leading zeros). Failure (kind 6): "Cannot
// generate OTP: wrong number of digits requested" (outside 6 to 9), "Cannot
// generate OTP: secret key is not specified", "Cannot generate OTP:
// unsupported hash algorithm"; `nCode` is then 0.
bool TavGenerateHOTP(const TAV::CStringT<char>& sKey, long long nCounter, uint32_t nDigits,
                     OTPAuthHashAlgorithm eAlg, int& nCode, TavTermErr& err,
                     TAV::CStringT<char>& sErr);
// The TOTP code of the period that holds `t`: HOTP of t / nPeriod. A
// period of 0 fails with kind 6 and "Cannot generate OTP: zero period".
bool TavGenerateTOTP(const TAV::CStringT<char>& sKey, const CTime& t, uint32_t nDigits,
                     uint32_t nPeriod, OTPAuthHashAlgorithm eAlg, int& nCode, TavTermErr& err,
                     TAV::CStringT<char>& sErr);
// True when `nCode` is the 6-digit SHA-1 code of a 30-second period in the
// window around now and `sIdentity` has not used it; it is then recorded.
// Failure (kind 6): "OTP already used" with `bAlreadyUsed` set, "Wrong
// OTP", or the code generator's error.
bool TavIsValidTOTP(int nCode, const TAV::CStringT<char>& sKey,
                    const TAV::CStringT<char>& sIdentity, bool& bAlreadyUsed, TavTermErr& err,
                    TAV::CStringT<char>& sErr);
// A new key: 20 strong random bytes.
TAV::CStringT<char> TavGenerateSharedKeyForTOTP();
// The raw key of a key text as typed: white space dropped, letters
// upper-cased, "=" padding added, Base32-decoded. Failure (kind 6, `sKey`
// empty): "the string is not a readable TOTP key".
bool TavGetSharedKeyForOTPFromReadableString(const TAV::CStringT<char>& sText,
                                             TAV::CStringT<char>& sKey, TavTermErr& err,
                                             TAV::CStringT<char>& sErr);

// The settings of one one-time password, as an "otpauth://" URI carries
// them (tav-data-uri.h reads it).
struct OTPAuthInfo {
  int32_t m_nKind = 0;             // 0 time-based, 1 counter-based
  TAV::CStringT<char> m_sAccount;  // the account name of the label
  TAV::CStringT<char> m_sSecret;   // the key text (Base32 as typed)
  TAV::CStringT<char> m_sIssuer;   // the issuer
  OTPAuthHashAlgorithm m_eAlg = OTPAuthHash_SHA1;
  uint32_t m_nDigits = 6;
  uint32_t m_nCounter = 0;  // counter-based only
  uint32_t m_nPeriod = 30;  // time-based only, seconds

  // Time-based, empty texts, SHA-1, 6 digits, counter 0, period 30.
  static OTPAuthInfo DefaultOTPAuthInfo() { return OTPAuthInfo(); }
};
// The code of the settings at `t` (time-based) or at their counter,
// printed with leading zeros to the settings' digits. Failure: a key text
// that does not decode gives its error after "Cannot generate TOTP: " (for
// either kind); a kind other than 0 and 1 is a soft assertion and kind 6
// with "Cannot generate OTP: unsupported OTP type"; the code generators'
// errors pass unchanged. `sCode` is left as it was on every failure.
bool TavGenerateOTPForAuthInfo(const OTPAuthInfo& info, const CTime& t, TAV::CStringT<char>& sCode,
                               TavTermErr& err, TAV::CStringT<char>& sErr);
// The same at the current time (`CTime::GetCurrentTime`, so a test's time
// source applies).
bool TavGenerateOTPForAuthInfo(const OTPAuthInfo& info, TAV::CStringT<char>& sCode, TavTermErr& err,
                               TAV::CStringT<char>& sErr);

// Where the current time step of a time-based code stands, for a display
// that counts down and refreshes the code.
struct TOTPStatus {
  bool newStep = false;        // the step began at least one period after the reference time
  int64_t stepStart = 0;       // start of the current step, seconds since 1970 (UTC)
  int32_t percentElapsed = 0;  // of the current step, whole percent (0 to 99 after 1970)
};
// The step of `nNow` for steps of `nPeriod` seconds (0 counts as 30), and
// whether it began at least one period after `nReference` (the start of the
// step the display shows). Arithmetic only: it reads no clock.
TOTPStatus TavGetTOTPStatus(int64_t nNow, int64_t nReference, uint32_t nPeriod);
// The enrolment URI of a time-based key for authenticator apps:
// "otpauth://totp/<issuer>:<account>?secret=<key>&issuer=<issuer>", every
// field percent-encoded, so that a ':', '&' or '?' in a name cannot change
// what the URI says.
TAV::CStringT<char> TavMakeOTPAuthUri(const TAV::CStringT<char>& sIssuer,
                                      const TAV::CStringT<char>& sAccount,
                                      const TAV::CStringT<char>& sKeyText);
// A new key for an authenticator app: `sKeyText` gets the Base32 text of 20
// fresh random bytes (32 characters, no padding) and `sImageUrl` the QR code
// of its enrolment URI (`TavMakeOTPAuthUri`) as an SVG data URL. The raw
// key is not returned: callers keep the key text. Both outputs are emptied
// first; when the URI does not fit a QR code: false with the encoder's
// "Data is too big to be encoded in QR-Code" (kind 6) and both left empty.
bool TavGenerateSharedKeyForGoogleAuthenticator(const TAV::CStringT<char>& sIssuer,
                                                const TAV::CStringT<char>& sAccount,
                                                TAV::CStringT<char>& sKeyText,
                                                TAV::CStringT<char>& sImageUrl, TavTermErr& err,
                                                TAV::CStringT<char>& sErr);

// The table of time-based counters whose codes have been accepted, with the
// identities that used each. One process-wide instance (`Get`).
class UsedCounters {
 public:
  // The identities that have used the code of one counter.
  class CounterInfo {
   public:
    CounterInfo() = default;
    CounterInfo(const CounterInfo& other) = default;
    CounterInfo& operator=(const CounterInfo& other) = default;

    TavStringSet m_setUsers;
  };

  static UsedCounters& Get();

  // Removes every entry whose counter is below `nKeepFrom`.
  void ClearOldCounters(long long nKeepFrom);
  bool IsUsed(long long nCounter, const TAV::CStringT<char>& sIdentity);
  void MarkAsUsed(long long nCounter, const TAV::CStringT<char>& sIdentity);
  // Replaces the record of a counter, or adds it.
  void SetAt(long long nCounter, const CounterInfo& info);
  uint64_t GetCount();

  // The section that `TavIsValidTOTP` holds across a test and a mark.
  QzAutoCriticalSection& GetLock() { return m_cs; }

 private:
  QzAutoCriticalSection m_cs{"m_cs"};
  TAV::CRBTree<long long, CounterInfo> m_map{10};  // ascending by counter, one entry per counter
};
