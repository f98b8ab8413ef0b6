// crypto-otp-test.cpp: random numbers, MACs and PBKDF2 against published
// vectors, the slow-KDF cache, and one-time passwords (RFC 4226 and 6238
// vectors, the typed-code check window and replay refusal, key texts).
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <string>

#include "portable/crypto/tav-kdf.h"
#include "portable/crypto/tav-otp.h"
#include "portable/crypto/tav-random.h"
#include "portable/sys/tav-tick.h"
#include "testsupport/assert-capture.h"

namespace {

using Str = TAV::CStringT<char>;

std::string Hex(const unsigned char* p, size_t n) {
  static const char s_aDigits[] = "0123456789abcdef";
  std::string s;
  for (size_t i = 0; i < n; ++i) {
    s += s_aDigits[p[i] >> 4];
    s += s_aDigits[p[i] & 15];
  }
  return s;
}

std::string Unhex(const std::string& s) {
  std::string out;
  for (size_t i = 0; i + 1 < s.size(); i += 2)
    out += static_cast<char>(std::stoi(s.substr(i, 2), nullptr, 16));
  return out;
}

TEST(CryptoRandom, BytesAndBoundedNumbers) {
  EXPECT_TRUE(TavGenerateRandomBytes(0).IsEmpty());
  EXPECT_TRUE(TavGenerateRandomBytes(-5).IsEmpty());
  EXPECT_EQ(16, TavGenerateRandomBytes(16).GetLength());
  EXPECT_NE(TavGenerateRandomBytes(16), TavGenerateRandomBytes(16));
  for (uint32_t nBound : {1u, 2u, 255u, 256u, 65537u, 4294967295u}) {
    for (int i = 0; i < 200; ++i) ASSERT_LT(TavGenerateRandomUInt(nBound), nBound) << nBound;
  }
  for (int i = 0; i < 200; ++i)
    ASSERT_LT(TavGenerateRandomUInt64(1000000000000ull), 1000000000000ull);
  const unsigned char ab[] = {1, 2, 3};
  EXPECT_EQ(0x030201ull, tav_peek_num_LE<unsigned long long>(ab, 3));
}

// Below 192 from one byte: a plain modulo would give 0 to 63 twice as often
// as the rest (half of all draws instead of a third). 6000 draws put the
// share within a few hundredths of a third; 0.42 is far from both.
TEST(CryptoRandom, BoundedNumbersAreUniform) {
  int nLow = 0;
  const int nDraws = 6000;
  for (int i = 0; i < nDraws; ++i) {
    const uint32_t n = TavGenerateRandomUInt(192);
    ASSERT_LT(n, 192u);
    if (n < 64) ++nLow;
  }
  EXPECT_LT(static_cast<double>(nLow) / nDraws, 0.42);
  EXPECT_GT(static_cast<double>(nLow) / nDraws, 0.25);
  // The 64-bit form draws 8 bytes for a bound above 2^56 and stays below it.
  const uint64_t nBig = (1ull << 63) + 12345;
  for (int i = 0; i < 200; ++i) ASSERT_LT(TavGenerateRandomUInt64(nBig), nBig);
}

TEST(CryptoRandom, NoncesAndDeviceBytes) {
  Str a, b;
  TavGenerateNonce("x", a);
  TavGenerateNonce("x", b);
  EXPECT_NE(a, b);
  for (const Str& s : {a, b}) {
    ASSERT_EQ(32, s.GetLength());
    for (int i = 0; i < 32; ++i) EXPECT_TRUE(isxdigit(s[i]) && !isupper(s[i])) << s;
  }
  TAV::CTavArray<unsigned char> arr;
  TavTermErr err;
  Str sErr;
  const uint32_t nBefore = getTickCountInMilliSec();
  ASSERT_TRUE(TavGetRandomness(16, arr, err, sErr)) << sErr;
  const uint32_t nAfter = getTickCountInMilliSec();
  EXPECT_EQ(16u, arr.GetCount());
  // The last four bytes are the millisecond clock of the call.
  const uint32_t nStamp = tav_peek_num_LE<uint32_t>(arr.GetData() + 12, 4);
  EXPECT_LE(nStamp - nBefore, nAfter - nBefore);
  EXPECT_FALSE(TavGetRandomness(3, arr, err, sErr));
}

TEST(CryptoMac, PublishedVectors) {
  const std::string sData = "what do ya want for nothing?";
  unsigned char ab[64];
  EXPECT_EQ(16u, TavMd5Hmac("Jefe", 4, sData.data(), static_cast<uint32_t>(sData.size()), ab));
  EXPECT_EQ("750c783e6ab0b503eaa86e310a5db738", Hex(ab, 16));
  EXPECT_EQ(20u, TavSha1Hmac("Jefe", 4, sData.data(), static_cast<uint32_t>(sData.size()), ab));
  EXPECT_EQ("effcdf6ae5eb2fa2d27416d5f184df9c259a7c79", Hex(ab, 20));
  EXPECT_EQ(32u, TavSha256Hmac("Jefe", 4, sData.data(), static_cast<uint32_t>(sData.size()), ab));
  EXPECT_EQ("5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843", Hex(ab, 32));
  EXPECT_EQ(64u, TavSha512Hmac("Jefe", 4, sData.data(), static_cast<uint32_t>(sData.size()), ab));
  EXPECT_EQ(
      "164b7a7bfcf819e2e395fbe73b56e0a387bd64222e831fd610270cd7ea2505549758bf75c05a994a6d034f65f8f0"
      "e6fd"
      "caeab1a34d4a6b4b636e070a38bce737",
      Hex(ab, 64));
  const std::string sKey = Unhex("2b7e151628aed2a6abf7158809cf4f3c");
  EXPECT_EQ(16u, TavAes128Cmac(sKey.data(), 16, nullptr, 0, ab));
  EXPECT_EQ("bb1d6929e95937287fa37d129b756746", Hex(ab, 16));
  const std::string sMsg = Unhex("6bc1bee22e409f96e93d7e117393172a");
  EXPECT_EQ(16u, TavAes128Cmac(sKey.data(), 16, sMsg.data(), 16, ab));
  EXPECT_EQ("070a16b46b4d4144f79bdd9dd04a287c", Hex(ab, 16));
}

TEST(CryptoKdf, Pbkdf2DigestNames) {
  TAV::CTavArray<unsigned char> salt;
  for (char ch : std::string("salt")) salt.Add(static_cast<unsigned char>(ch));
  struct Case {
    const char* pszDigest;
    size_t nOut;
    const char* pszHexPrefix;  // null: refused
  } aCases[] = {
      {"sha1", 20, "0c60c80f961f0e71f3a9b524af6012062fe037a6"},  // RFC 6070, 1 iteration
      {"SHA256", 0, "120fb6cffcf8b32c43e7225256c4f837a86548c9"},
      {"sha256", 32, "120fb6cffcf8b32c43e7225256c4f837a86548c9"},
      {"SHA1", 20, nullptr},
      {"sha384", 20, nullptr},
  };
  for (const Case& c : aCases) {
    TAV::CTavArray<unsigned char> out;
    out.SetCount(c.nOut);
    TavTermErr err;
    Str sErr;
    bool bOk = TavPBKDF2("password", 8, c.pszDigest, salt, 1, out, err, sErr);
    ASSERT_EQ(c.pszHexPrefix != nullptr, bOk) << c.pszDigest << ": " << sErr;
    if (!bOk) {
      EXPECT_EQ("unknown digest " + std::string(c.pszDigest), std::string(sErr));
      continue;
    }
    EXPECT_EQ(c.nOut == 0 ? 64u : c.nOut, out.GetCount()) << c.pszDigest;
    EXPECT_EQ(0u, Hex(out.GetData(), out.GetCount()).find(c.pszHexPrefix)) << c.pszDigest;
  }
}

TEST(CryptoKdf, SlowCacheHitsOnlyTheSameDerivation) {
  TavSlowKDFCache_Clear();
  const unsigned char abKey[64] = {1, 2, 3};
  TavSlowKDFCache_PutKey("pw", 2, 49999, EVP_sha256(), "salt", 4, abKey, 64);
  TavSlowKDFCache_PutKey("pw", 2, 50000, EVP_sha256(), "salt", 4, abKey, 64);
  const unsigned char abOther[64] = {9};
  TavSlowKDFCache_PutKey("pw", 2, 50000, EVP_sha256(), "salt", 4, abOther,
                         64);  // the first key stays
  struct Case {
    const char* pszLabel;
    const char* pszPw;
    int nIter;
    const EVP_MD* pMd;
    const char* pszSalt;
    int nKey;
    bool bHit;
  } aCases[] = {
      {"same", "pw", 50000, EVP_sha256(), "salt", 64, true},
      {"below threshold", "pw", 49999, EVP_sha256(), "salt", 64, false},
      {"other password", "pW", 50000, EVP_sha256(), "salt", 64, false},
      {"other iterations", "pw", 50001, EVP_sha256(), "salt", 64, false},
      {"other digest", "pw", 50000, EVP_sha1(), "salt", 64, false},
      {"other salt", "pw", 50000, EVP_sha256(), "salT", 64, false},
      {"other length", "pw", 50000, EVP_sha256(), "salt", 32, false},
  };
  for (const Case& c : aCases) {
    unsigned char abOut[64] = {};
    EXPECT_EQ(c.bHit,
              TavSlowKDFCache_UseKey(c.pszPw, 2, c.nIter, c.pMd, c.pszSalt, 4, abOut, c.nKey))
        << c.pszLabel;
    if (c.bHit) {
      EXPECT_EQ(0, memcmp(abKey, abOut, 64)) << c.pszLabel;
    }
  }
  TavSlowKDFCache_Clear();
  unsigned char abOut[64];
  EXPECT_FALSE(TavSlowKDFCache_UseKey("pw", 2, 50000, EVP_sha256(), "salt", 4, abOut, 64));
}

TEST(CryptoOtp, Rfc4226AndRfc6238Vectors) {
  const Str sKey1("12345678901234567890");
  const int anHotp[] = {755224, 287082, 359152, 969429, 338314,
                        254676, 287922, 162583, 399871, 520489};
  TavTermErr err;
  Str sErr;
  for (int i = 0; i < 10; ++i) {
    int nCode = -1;
    ASSERT_TRUE(TavGenerateHOTP(sKey1, i, 6, OTPAuthHash_SHA1, nCode, err, sErr)) << sErr;
    EXPECT_EQ(anHotp[i], nCode) << i;
  }
  const Str sKey256("12345678901234567890123456789012");
  const Str sKey512("1234567890123456789012345678901234567890123456789012345678901234");
  struct Case {
    int64_t t;
    int anCode[3];
  } aCases[] = {
      {59, {94287082, 46119246, 90693936}},         {1111111109, {7081804, 68084774, 25091201}},
      {1111111111, {14050471, 67062674, 99943326}}, {1234567890, {89005924, 91819424, 93441116}},
      {2000000000, {69279037, 90698825, 38618901}}, {20000000000, {65353130, 77737706, 47863826}},
  };
  const Str* apKeys[] = {&sKey1, &sKey256, &sKey512};
  for (const Case& c : aCases) {
    for (int a = 0; a < 3; ++a) {
      int nCode = -1;
      ASSERT_TRUE(TavGenerateTOTP(*apKeys[a], CTime(c.t), 8, 30,
                                  static_cast<OTPAuthHashAlgorithm>(a), nCode, err, sErr));
      EXPECT_EQ(c.anCode[a], nCode) << c.t << " alg " << a;
    }
  }
}

TEST(CryptoOtp, RefusedArguments) {
  struct Case {
    const char* pszLabel;
    const char* pszKey;
    uint32_t nDigits;
    int nAlg;
    const char* pszErr;
  } aCases[] = {
      {"5 digits", "k", 5, 0, "Cannot generate OTP: wrong number of digits requested"},
      {"10 digits", "k", 10, 0, "Cannot generate OTP: wrong number of digits requested"},
      {"no key", "", 6, 0, "Cannot generate OTP: secret key is not specified"},
      {"md5", "k", 6, 3, "Cannot generate OTP: unsupported hash algorithm"},
  };
  for (const Case& c : aCases) {
    int nCode = 0;
    TavTermErr err;
    Str sErr;
    EXPECT_FALSE(TavGenerateHOTP(c.pszKey, 1, c.nDigits, static_cast<OTPAuthHashAlgorithm>(c.nAlg),
                                 nCode, err, sErr));
    EXPECT_STREQ(c.pszErr, sErr) << c.pszLabel;
    EXPECT_EQ(TavTErr_Failure, err) << c.pszLabel;
  }
  int nCode = 0;
  TavTermErr err;
  Str sErr;
  EXPECT_FALSE(TavGenerateTOTP("k", CTime(100), 6, 0, OTPAuthHash_SHA1, nCode, err, sErr));
  EXPECT_EQ(TavTErr_Failure, err);
}

// The settings record's generator, by kind and failure. The key is RFC
// 4226's "12345678901234567890" as Base32; its counter 7 truncates to
// 82162583, so nine digits need a leading zero. A kind other than 0 and 1
// was once run as HOTP; it is refused with a soft assertion.
TEST(CryptoOtp, CodesOfSettingsRecords) {
  const char* pszKey = "GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ";
  struct Case {
    const char* pszLabel;
    int32_t nKind;
    const char* pszSecret;
    int nAlg;
    uint32_t nDigits;
    uint32_t nCounter;
    uint32_t nPeriod;
    const char* pszCode;  // null when generation fails
    const char* pszErr;
    bool bAsserts;
  } aCases[] = {
      {"totp at 59", 0, pszKey, 0, 8, 0, 30, "94287082", "", false},
      {"hotp counter 1", 1, pszKey, 0, 6, 1, 30, "287082", "", false},
      {"hotp leading zero", 1, pszKey, 0, 9, 7, 30, "082162583", "", false},
      {"hotp key typed loosely", 1, "gezd gnbv gy3t qojq gezd gnbv gy3t qojq", 0, 6, 1, 30,
       "287082", "", false},
      {"kind 2", 2, pszKey, 0, 6, 1, 30, nullptr, "Cannot generate OTP: unsupported OTP type",
       true},
      {"kind -1", -1, pszKey, 0, 6, 1, 30, nullptr, "Cannot generate OTP: unsupported OTP type",
       true},
      {"totp unreadable key", 0, "0189", 0, 6, 0, 30, nullptr,
       "Cannot generate TOTP: the string is not a readable TOTP key", false},
      {"hotp unreadable key", 1, "0189", 0, 6, 0, 30, nullptr,
       "Cannot generate TOTP: the string is not a readable TOTP key", false},
      {"empty key", 0, "", 0, 6, 0, 30, nullptr,
       "Cannot generate OTP: secret key is not specified", false},
      {"md5", 0, pszKey, 3, 6, 0, 30, nullptr, "Cannot generate OTP: unsupported hash algorithm",
       false},
      {"zero period", 0, pszKey, 0, 6, 0, 0, nullptr, "Cannot generate OTP: zero period", false},
      {"five digits", 1, pszKey, 0, 5, 0, 30, nullptr,
       "Cannot generate OTP: wrong number of digits requested", false},
  };
  for (const Case& c : aCases) {
    SCOPED_TRACE(c.pszLabel);
    OTPAuthInfo info;
    info.m_nKind = c.nKind;
    info.m_sSecret = c.pszSecret;
    info.m_eAlg = static_cast<OTPAuthHashAlgorithm>(c.nAlg);
    info.m_nDigits = c.nDigits;
    info.m_nCounter = c.nCounter;
    info.m_nPeriod = c.nPeriod;
    zemo::test::CAssertCapture capture;
    TavTermErr err = TavTErr_None;
    Str sErr;
    Str sCode = "before";
    const bool bOk = TavGenerateOTPForAuthInfo(info, CTime(59), sCode, err, sErr);
    if (c.pszCode != nullptr) {
      EXPECT_TRUE(bOk) << sErr;
      EXPECT_STREQ(c.pszCode, sCode);
    } else {
      EXPECT_FALSE(bOk);
      EXPECT_STREQ(c.pszErr, sErr);
      EXPECT_EQ(TavTErr_Failure, err);
      EXPECT_STREQ("before", sCode);
    }
    if (c.bAsserts) {
      ASSERT_EQ(1u, capture.Reports().size());
      EXPECT_EQ("FALSE", capture.Reports()[0].sExpr);
      EXPECT_EQ(0, capture.Reports()[0].nLevel);
    } else {
      EXPECT_TRUE(capture.Reports().empty());
    }
  }
}

// The record's counter is unsigned: its largest value is counter
// 4294967295, not -1.
TEST(CryptoOtp, SettingsCounterIsUnsigned) {
  OTPAuthInfo info;
  info.m_nKind = 1;
  info.m_sSecret = "GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ";
  info.m_nCounter = 4294967295u;
  TavTermErr err;
  Str sErr, sCode;
  ASSERT_TRUE(TavGenerateOTPForAuthInfo(info, CTime(0), sCode, err, sErr)) << sErr;
  int nCode = 0;
  ASSERT_TRUE(TavGenerateHOTP("12345678901234567890", 4294967295ll, 6, OTPAuthHash_SHA1, nCode,
                              err, sErr));
  Str sExpected;
  sExpected.Format("%06d", nCode);
  EXPECT_STREQ(sExpected, sCode);
}

int64_t g_nNow = 0;
int64_t TestNow() { return g_nNow; }

class CryptoOtpCheck : public ::testing::Test {
 protected:
  void SetUp() override { TavSetCurrentTimeSource(&TestNow); }
  void TearDown() override { TavSetCurrentTimeSource(nullptr); }
  int CodeAt(int64_t t) {
    int nCode = 0;
    TavTermErr err;
    Str sErr;
    EXPECT_TRUE(TavGenerateTOTP(m_sKey, CTime(t), 6, 30, OTPAuthHash_SHA1, nCode, err, sErr));
    return nCode;
  }
  Str m_sKey = TavGenerateSharedKeyForTOTP();
};

TEST_F(CryptoOtpCheck, WindowAndReplay) {
  g_nNow = 1700000000;
  struct Case {
    const char* pszLabel;
    int64_t nOffset;  // of the code's time from now
    const char* pszIdentity;
    const char* pszErr;  // null: accepted
  } aCases[] = {
      {"current", 0, "alice", nullptr},
      {"current again", 0, "alice", "OTP already used"},
      {"current, other identity", 0, "bob", nullptr},
      {"five periods before", -150, "alice", nullptr},
      {"six periods before", -180, "alice", "Wrong OTP"},
      {"four periods after", 120, "alice", nullptr},
      {"five periods after", 150, "alice", "Wrong OTP"},
  };
  for (const Case& c : aCases) {
    bool bUsed = true;
    TavTermErr err;
    Str sErr;
    bool bOk = TavIsValidTOTP(CodeAt(g_nNow + c.nOffset), m_sKey, c.pszIdentity, bUsed, err, sErr);
    EXPECT_EQ(c.pszErr == nullptr, bOk) << c.pszLabel << ": " << sErr;
    EXPECT_EQ(c.pszErr != nullptr && std::string(c.pszErr) == "OTP already used", bUsed)
        << c.pszLabel;
    if (c.pszErr != nullptr) {
      EXPECT_STREQ(c.pszErr, sErr) << c.pszLabel;
    }
  }
}

TEST(CryptoOtp, ReadableKeyTexts) {
  TavTermErr err;
  Str sA, sB, sErr;
  ASSERT_TRUE(TavGetSharedKeyForOTPFromReadableString("jbsw y3dp ehpk 3pxp", sA, err, sErr))
      << sErr;
  ASSERT_TRUE(TavGetSharedKeyForOTPFromReadableString("JBSWY3DPEHPK3PXP", sB, err, sErr)) << sErr;
  EXPECT_EQ(sA, sB);
  EXPECT_STREQ("Hello!\xde\xad\xbe\xef", sA);
  for (const char* pszBad : {"JBSWY3DPEHPK3PX1", "JBSWY3DPEHPK3PX8"}) {
    EXPECT_FALSE(TavGetSharedKeyForOTPFromReadableString(pszBad, sA, err, sErr)) << pszBad;
    EXPECT_STREQ("the string is not a readable TOTP key", sErr);
    EXPECT_TRUE(sA.IsEmpty());
  }
  EXPECT_EQ(20, TavGenerateSharedKeyForTOTP().GetLength());
}

}  // namespace
