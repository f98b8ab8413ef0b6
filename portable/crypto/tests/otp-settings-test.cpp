// otp-settings-test.cpp: the codes of one-time-password settings at an
// injected current time and counter, judged by oathtool, and where the
// current time step stands for a display.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "portable/crypto/tav-otp.h"
#include "portable/sys/tav-time.h"
#include "testsupport/peer-process.h"
#include "testsupport/temp-dir.h"

namespace {

using CStr = TAV::CStringT<char>;

int64_t g_nNow = 0;
int64_t TestNow() { return g_nNow; }

// The current time is the test's own for the fixture's lifetime.
class OtpSettings : public ::testing::Test {
 protected:
  void SetUp() override { TavSetCurrentTimeSource(&TestNow); }
  void TearDown() override { TavSetCurrentTimeSource(nullptr); }
};

// oathtool's code for `args` (its output without the line end), or "" when
// it fails.
std::string OathCode(const std::vector<std::string>& args) {
  zemo::test::CTempDir dir;
  std::vector<std::string> all = {"oathtool"};
  all.insert(all.end(), args.begin(), args.end());
  if (!zemo::test::RunToEnd(all, dir.File("out.txt"))) return "";
  std::string s = dir.Read("out.txt");
  while (!s.empty() && s.back() == '\n') s.pop_back();
  return s;
}

TEST_F(OtpSettings, CodesAgreeWithOathtool) {
  if (!zemo::test::RunToEnd({"oathtool", "--version"})) GTEST_SKIP() << "no oathtool";
  const char* pszHello = "JBSWY3DPEHPK3PXP";
  const char* pszRfc = "GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ";  // "12345678901234567890"
  const char* pszRfc256 = "GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQGEZA";
  const char* pszMixed = "mfrg gzdf mztw q2lk";  // as a user types it
  const char* pszMixedClean = "MFRGGZDFMZTWQ2LK";
  const struct {
    const char* pszLabel;
    int32_t nKind;
    const char* pszSecret;
    const char* pszOathSecret;
    OTPAuthHashAlgorithm eAlg;
    uint32_t nDigits;
    uint32_t nCounter;
    uint32_t nPeriod;
    int64_t nNow;
  } cases[] = {
      {"totp sha1", 0, pszHello, pszHello, OTPAuthHash_SHA1, 6, 0, 30, 1600000000},
      {"totp at 59, 8 digits", 0, pszRfc, pszRfc, OTPAuthHash_SHA1, 8, 0, 30, 59},
      {"totp first second of a step", 0, pszHello, pszHello, OTPAuthHash_SHA1, 6, 0, 30,
       1599999990},
      {"totp last second of that step", 0, pszHello, pszHello, OTPAuthHash_SHA1, 6, 0, 30,
       1600000019},
      {"totp next step", 0, pszHello, pszHello, OTPAuthHash_SHA1, 6, 0, 30, 1600000020},
      {"totp sha256, 60 s, 8 digits", 0, pszRfc256, pszRfc256, OTPAuthHash_SHA256, 8, 0, 60,
       1234567890},
      {"totp sha512, 45 s, 7 digits", 0, pszRfc, pszRfc, OTPAuthHash_SHA512, 7, 0, 45, 2000000000},
      {"totp key typed loosely", 0, pszMixed, pszMixedClean, OTPAuthHash_SHA1, 6, 0, 30,
       1700000000},
      {"totp after 2038", 0, pszHello, pszHello, OTPAuthHash_SHA1, 6, 0, 30, 20000000000},
      {"hotp counter 0", 1, pszHello, pszHello, OTPAuthHash_SHA1, 6, 0, 30, 0},
      {"hotp counter 7, 8 digits", 1, pszRfc, pszRfc, OTPAuthHash_SHA1, 8, 7, 30, 0},
      {"hotp counter 1000000", 1, pszMixed, pszMixedClean, OTPAuthHash_SHA1, 7, 1000000, 30, 0},
      {"hotp largest counter", 1, pszHello, pszHello, OTPAuthHash_SHA1, 6, 4294967295u, 30, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pszLabel);
    OTPAuthInfo info;
    info.m_nKind = c.nKind;
    info.m_sSecret = c.pszSecret;
    info.m_eAlg = c.eAlg;
    info.m_nDigits = c.nDigits;
    info.m_nCounter = c.nCounter;
    info.m_nPeriod = c.nPeriod;
    g_nNow = c.nNow;
    TavTermErr err;
    CStr sErr, sCode;
    ASSERT_TRUE(TavGenerateOTPForAuthInfo(info, sCode, err, sErr)) << sErr.GetRawString();
    EXPECT_EQ(static_cast<int>(c.nDigits), sCode.GetLength());
    std::vector<std::string> args = {"-b", "-d", std::to_string(c.nDigits)};
    if (c.nKind == 0) {
      static const char* const s_apszModes[] = {"sha1", "sha256", "sha512"};
      args.push_back(std::string("--totp=") + s_apszModes[c.eAlg]);
      args.insert(args.end(),
                  {"-s", std::to_string(c.nPeriod) + "s", "--now", "@" + std::to_string(c.nNow)});
    } else {
      args.insert(args.end(), {"--hotp", "-c", std::to_string(c.nCounter)});
    }
    args.push_back(c.pszOathSecret);
    EXPECT_EQ(OathCode(args), std::string(sCode, sCode.GetLength()));
  }
}

// One step gives one code; the clock moving into the next step gives
// another, read through the current-time form.
TEST_F(OtpSettings, CodeHoldsForOneStep) {
  OTPAuthInfo info;
  info.m_sSecret = "JBSWY3DPEHPK3PXP";
  TavTermErr err;
  CStr sErr, sFirst, sLast, sNext;
  g_nNow = 1599999990;
  ASSERT_TRUE(TavGenerateOTPForAuthInfo(info, sFirst, err, sErr));
  g_nNow = 1600000019;
  ASSERT_TRUE(TavGenerateOTPForAuthInfo(info, sLast, err, sErr));
  g_nNow = 1600000020;
  ASSERT_TRUE(TavGenerateOTPForAuthInfo(info, sNext, err, sErr));
  EXPECT_EQ(sFirst, sLast);
  EXPECT_NE(sFirst, sNext);
}

TEST(OtpStatus, StepStartPercentAndNewStep) {
  const struct {
    const char* pszLabel;
    int64_t nNow, nReference;
    uint32_t nPeriod;
    int64_t nStepStart;
    int32_t nPercent;
    bool bNewStep;
  } cases[] = {
      {"a period after the reference", 95, 60, 30, 90, 16, true},
      {"less than a period after", 95, 61, 30, 90, 16, false},
      {"period 0 counts as 30", 95, 60, 0, 90, 16, true},
      {"start of a step", 90, 60, 30, 90, 0, true},
      {"last second of a step", 119, 90, 30, 90, 96, false},
      {"reference in the same step", 1600000000, 1599999990, 30, 1599999990, 33, false},
      {"reference two steps back", 1600000000, 1599999930, 30, 1599999990, 33, true},
      {"period 60", 1234567890, 1234567800, 60, 1234567860, 50, true},
      {"at 1970", 0, 0, 30, 0, 0, false},
      {"after 2038", 20000000000, 0, 30, 19999999980, 66, true},
      {"largest period", 4294967294, 0, 4294967295u, 0, 99, false},
  };
  for (const auto& c : cases) {
    const TOTPStatus s = TavGetTOTPStatus(c.nNow, c.nReference, c.nPeriod);
    EXPECT_EQ(c.nStepStart, s.stepStart) << c.pszLabel;
    EXPECT_EQ(c.nPercent, s.percentElapsed) << c.pszLabel;
    EXPECT_EQ(c.bNewStep, s.newStep) << c.pszLabel;
  }
  const TOTPStatus zero;
  EXPECT_FALSE(zero.newStep);
  EXPECT_EQ(0, zero.stepStart);
  EXPECT_EQ(0, zero.percentElapsed);
}

}  // namespace
