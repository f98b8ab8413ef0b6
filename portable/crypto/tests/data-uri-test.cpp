// data-uri-test.cpp: "data:" URLs, "otpauth://" URIs, the codes of their
// settings (oathtool as the judge) and the enrolment URI.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "portable/crypto/tav-data-uri.h"
#include "portable/formats/tav-url.h"
#include "testsupport/peer-process.h"
#include "testsupport/temp-dir.h"

namespace {

using CStr = TAV::CStringT<char>;

// Copies by length, as decoded data may contain zero bytes.
std::string Std(const CStr& s) { return std::string(s, s.GetLength()); }

TEST(DataUrl, PartsAndFailures) {
  // The rows fix some less obvious rules. Data without base64 keeps its percent escapes. Scheme
  // and marker are case-sensitive, so \"BASE64\" becomes a parameter with an empty value and the
  // data stays undecoded. Of two parameters with the same name, the later value wins.
  const struct {
    const char* pszUrl;
    const char* pszErr;  // null: success
    const char* pszType;
    const char* pszData;
    const char* pszParam;  // "name=value" expected in the map, or null
  } cases[] = {
      {"data:,Hello%2C%20World", nullptr, "", "Hello%2C%20World", nullptr},
      {"data:text/plain;charset=utf-8;base64,SGk=", nullptr, "text/plain", "Hi", "charset=utf-8"},
      {"data:;BASE64,SGk=", nullptr, "", "SGk=", "BASE64="},
      {"data:text/plain;a=1;a=2,x", nullptr, "text/plain", "x", "a=2"},
      {"data:text/plain", "Bad 'data:' URL", nullptr, nullptr, nullptr},
      {"data:text/plain;x", "Bad 'data:' URL", nullptr, nullptr, nullptr},
      {"DATA:,x", "Not a 'data:' URL", nullptr, nullptr, nullptr},
      {"data:image/png;base64,!!!", "Bad base64 encoding in 'data:' URL", nullptr, nullptr,
       nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pszUrl);
    TavDataUrlParams params;
    CStr sType, sData, sErr;
    // Has no starting value, so it is read only in the failure branch.
    TavTermErr err;
    const bool rc = TavParseDataUrl(CStr(c.pszUrl), sType, &params, sData, err, sErr);
    if (c.pszErr != nullptr) {
      EXPECT_FALSE(rc);
      EXPECT_EQ(Std(sErr), c.pszErr);
      EXPECT_EQ(err, TavTErr_Failure);
      continue;
    }
    ASSERT_TRUE(rc) << sErr.GetRawString();
    EXPECT_EQ(Std(sType), c.pszType);
    EXPECT_EQ(Std(sData), c.pszData);
    if (c.pszParam != nullptr) {
      // Split at the first \"=\". For \"BASE64=\" the expected value is empty, yet Lookup must
      // still find the name.
      const std::string s = c.pszParam;
      CStr sValue;
      ASSERT_TRUE(params.Lookup(CStr(s.substr(0, s.find('=')).c_str()), sValue));
      EXPECT_EQ(Std(sValue), s.substr(s.find('=') + 1));
    } else {
      // A row without pszParam expects no parameters at all, not merely none of interest.
      EXPECT_TRUE(params.IsEmpty());
    }
  }
  CStr sType, sData, sErr;
  TavTermErr err;
  // A caller that does not want the parameters may pass null, even when the URL has some. AAE=
  // decodes to the bytes 00 01, so this also shows that a zero byte does not end the data.
  EXPECT_TRUE(TavParseDataUrl(CStr("data:a;x=1;base64,AAE="), sType, nullptr, sData, err, sErr));
  EXPECT_EQ(Std(sData), std::string("\0\1", 2));
}

TEST(OtpAuthUri, SettingsAndFailures) {
  const std::string kOk = "otpauth://totp/Acme:bob?secret=JBFHX9CSUMMI2IFV";
  // A null pszErr marks a row that must parse. Issuer, algorithm and digits are compared for those
  // rows alone; in the failing rows they are fillers.
  const struct {
    std::string sUri;
    const char* pszErr;
    const char* pszIssuer;
    OTPAuthHashAlgorithm eAlg;
    uint32_t nDigits;
  } cases[] = {
      {kOk, nullptr, "Acme", OTPAuthHash_SHA1, 6},
      {"otpauth://totp/Acme%3Abob?secret=JBFHX9CSUMMI2IFV", nullptr, "Acme", OTPAuthHash_SHA1, 6},
      {kOk + "&issuer=Other", nullptr, "Other", OTPAuthHash_SHA1, 6},
      {kOk + "&algorithm=sha256", nullptr, "Acme", OTPAuthHash_SHA256, 6},
      {kOk + "&digits=abc", nullptr, "Acme", OTPAuthHash_SHA1, 0},
      {kOk + "&algorithm=SHA3", "Bad 'otpauth:' URL: unsupported hash algorithm", nullptr,
       OTPAuthHash_SHA1, 0},
      {kOk + "&period=0", "Bad 'otpauth:' URL: bad period value", nullptr, OTPAuthHash_SHA1, 0},
      {kOk + "&period=abc", "Bad 'otpauth:' URL: bad period value", nullptr, OTPAuthHash_SHA1, 0},
      {"otpauth://hotp/x?secret=JBSWY3DP", "Bad 'otpauth:' URL", nullptr, OTPAuthHash_SHA1, 0},
      {"otpauth://TOTP/x?secret=JBSWY3DP", "Bad 'otpauth:' URL", nullptr, OTPAuthHash_SHA1, 0},
      {"otpauth://totp/x?issuer=a", "Bad 'otpauth:' URL", nullptr, OTPAuthHash_SHA1, 0},
      {"OTPAUTH://totp/x?secret=JBSWY3DP", "Not an 'otpauth:' URI", nullptr, OTPAuthHash_SHA1, 0},
      {"otpauth://totp/x", "Bad 'otpauth:' URI", nullptr, OTPAuthHash_SHA1, 0},
      // A bare word is a field without a value: the secret is still missing.
      {"otpauth://totp/x?abc", "Bad 'otpauth:' URL", nullptr, OTPAuthHash_SHA1, 0},
  };
  // The rows show that an escaped colon separates issuer and account like a plain one, that an
  // issuer field overrides the label, and that algorithm names ignore case while scheme and type
  // do not. Digits that are no number parse as 0, but such a period is an error.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sUri);
    OTPAuthInfo info;
    TavTermErr err;
    CStr sErr;
    const bool rc = TavParseOTPAuthUri(CStr(c.sUri.c_str()), info, err, sErr);
    if (c.pszErr != nullptr) {
      EXPECT_FALSE(rc);
      EXPECT_EQ(Std(sErr), c.pszErr);
      continue;
    }
    ASSERT_TRUE(rc) << sErr.GetRawString();
    // Kind 0 is totp; the hotp case at the end expects 1.
    EXPECT_EQ(info.m_nKind, 0);
    EXPECT_EQ(Std(info.m_sAccount), "bob");
    EXPECT_EQ(Std(info.m_sIssuer), c.pszIssuer);
    EXPECT_EQ(Std(info.m_sSecret), "JBFHX9CSUMMI2IFV");
    EXPECT_EQ(info.m_eAlg, c.eAlg);
    EXPECT_EQ(info.m_nDigits, c.nDigits);
    // None of the accepted rows has a period field, so this is the default of 30 seconds.
    EXPECT_EQ(info.m_nPeriod, 30u);
  }
  OTPAuthInfo info;
  TavTermErr err;
  CStr sErr;
  // The same URI without its counter is among the failures above: hotp needs one, whereas totp
  // works from the time.
  ASSERT_TRUE(
      TavParseOTPAuthUri(CStr("otpauth://hotp/x?secret=JBSWY3DP&counter=5"), info, err, sErr));
  EXPECT_EQ(info.m_nKind, 1);
  EXPECT_EQ(info.m_nCounter, 5u);
}

// The codes of parsed settings equal oathtool's for the same key, time or
// counter, digest and length.
TEST(OtpAuthUri, CodesAgreeWithOathtool) {
  // Running the program once shows whether it can be used; without it the test is skipped, not
  // failed.
  if (!zemo::test::RunToEnd({"oathtool", "--version"})) GTEST_SKIP() << "no oathtool";
  // Each row pairs a URI with the oathtool arguments that mean the same. Where the URI leaves out
  // digits or period, oathtool's own 6 and 30 apply. The second secret is in lower case with \"+\"
  // between its groups, yet must give the same key as the plain form.
  const struct {
    const char* pszUri;
    std::vector<std::string> oathArgs;
  } cases[] = {
      {"otpauth://totp/a?secret=JBFHX9CSUMMI2IFV",
       {"--totp", "-b", "--now", "@1600000000", "JBFHX9CSUMMI2IFV"}},
      {"otpauth://totp/a?secret=jbsw+y3dp+ehpk+3pxp&algorithm=SHA256&digits=8&period=45",
       {"--totp=sha256", "-b", "-d", "8", "-s", "45", "--now", "@1600000000", "JBFHX9CSUMMI2IFV"}},
      {"otpauth://totp/a?secret=GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ&algorithm=SHA512&digits=7",
       {"--totp=sha512", "-b", "-d", "7", "--now", "@1600000000",
        "GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ"}},
      {"otpauth://hotp/a?secret=JBFHX9CSUMMI2IFV&counter=5",
       {"--hotp", "-b", "-c", "5", "JBFHX9CSUMMI2IFV"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pszUri);
    OTPAuthInfo info;
    TavTermErr err;
    CStr sErr, sCode;
    ASSERT_TRUE(TavParseOTPAuthUri(CStr(c.pszUri), info, err, sErr)) << sErr.GetRawString();
    // The same moment as --now @1600000000. With a period of 45 seconds it lies in step 35555555,
    // with 30 in step 53333333, so a wrong period changes the code.
    ASSERT_TRUE(TavGenerateOTPForAuthInfo(info, CTime(1600000000), sCode, err, sErr))
        << sErr.GetRawString();
    zemo::test::CTempDir dir;
    std::vector<std::string> args = {"oathtool"};
    args.insert(args.end(), c.oathArgs.begin(), c.oathArgs.end());
    ASSERT_TRUE(zemo::test::RunToEnd(args, dir.File("out.txt")));
    // oathtool ends its output with a line end, which has to go before the comparison. The codes
    // are compared as text, so leading zeros count.
    std::string sTheirs = dir.Read("out.txt");
    while (!sTheirs.empty() && sTheirs.back() == '\n') sTheirs.pop_back();
    EXPECT_EQ(Std(sCode), sTheirs);
  }
}

TEST(OtpAuthUri, EnrolmentUriEncodesItsFields) {
  // Issuer and account are escaped separately, so the one plain colon in the label is the
  // separator. Left plain, the \"&\" would end the issuer field and the \"?\" would start the
  // fields too early.
  const CStr sUri = TavMakeOTPAuthUri("Acme & Co", "bob:x?y", "JBFHX9CSUMMI2IFV");
  EXPECT_EQ(
      Std(sUri),
      "otpauth://totp/Acme%20%26%20Co:bob%3Ax%3Fy?secret=JBFHX9CSUMMI2IFV&issuer=Acme%20%26%20Co");
  OTPAuthInfo info;
  TavTermErr err;
  CStr sErr;
  // Reading the URI back shows that writer and parser agree: the label is split at its first
  // colon, and the escaped one in \"bob:x?y\" stays part of the account.
  ASSERT_TRUE(TavParseOTPAuthUri(sUri, info, err, sErr)) << sErr.GetRawString();
  EXPECT_EQ(Std(info.m_sIssuer), "Acme & Co");
  EXPECT_EQ(Std(info.m_sAccount), "bob:x?y");
  EXPECT_EQ(Std(info.m_sSecret), "JBFHX9CSUMMI2IFV");
}

}  // namespace
