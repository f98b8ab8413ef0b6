// Tests of the authenticator enrolment key: the key text, and the QR code
// of its enrolment URI as zbarimg reads it from the picture rsvg-convert
// draws of the SVG.
#include <gtest/gtest.h>

#include <string>

#include "portable/core/tav-core-crypto.h"
#include "portable/crypto/tav-crypto-hooks.h"
#include "portable/crypto/tav-otp.h"
#include "testsupport/peer-process.h"
#include "testsupport/temp-dir.h"

namespace {

using S = TAV::CStringT<char>;

std::string Str(const S& s) { return std::string(static_cast<const char*>(s), s.GetLength()); }

class OtpEnrolTest : public ::testing::Test {
 protected:
  void SetUp() override { TavCryptoInstallHooks(); }

  // The text of the QR code in a "data:image/svg+xml;base64," URL.
  std::string ReadQr(const S& sUrl) {
    const std::string prefix = "data:image/svg+xml;base64,";
    const std::string url = Str(sUrl);
    if (url.rfind(prefix, 0) != 0) return "(not an SVG data URL)";
    S sSvg;
    if (!TavCoreBase64Decode(url.data() + prefix.size(),
                             static_cast<int>(url.size() - prefix.size()), sSvg))
      return "(bad Base64)";
    m_dir.Write("qr.svg", Str(sSvg));
    if (!zemo::test::RunToEnd({"rsvg-convert", "-w", "600", "-h", "600", "-o", m_dir.File("qr.png"),
                               m_dir.File("qr.svg")}))
      return "(rsvg-convert failed)";
    if (!zemo::test::RunToEnd({"zbarimg", "-q", "--raw", "-Sbinary", m_dir.File("qr.png")},
                              m_dir.File("out.txt")))
      return "(zbarimg found no code)";
    std::string out = m_dir.Read("out.txt");
    if (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
  }

  bool HaveTools() {
    return zemo::test::RunToEnd({"rsvg-convert", "--version"}) &&
           zemo::test::RunToEnd({"zbarimg", "--version"});
  }

  zemo::test::CTempDir m_dir;
};

TEST_F(OtpEnrolTest, KeyTextAndEnrolmentPicture) {
  if (!HaveTools()) GTEST_SKIP() << "no rsvg-convert or zbarimg";
  S sKey = "old", sUrl = "old", sErr;
  TavTermErr err = TavTErr_Failure;
  ASSERT_TRUE(TavGenerateSharedKeyForGoogleAuthenticator("Acme", "bob", sKey, sUrl, err, sErr))
      << Str(sErr);
  EXPECT_EQ(err, TavTErr_None);
  const std::string key = Str(sKey);
  ASSERT_EQ(key.size(), 32u);
  EXPECT_EQ(key.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ234567"), std::string::npos);
  EXPECT_EQ(ReadQr(sUrl), "otpauth://totp/Acme:bob?secret=" + key + "&issuer=Acme");
  // The key text reads back as 20 key bytes.
  S sRaw;
  ASSERT_TRUE(TavGetSharedKeyForOTPFromReadableString(sKey, sRaw, err, sErr));
  EXPECT_EQ(sRaw.GetLength(), 20);
  // Every call makes a new key.
  S sKey2, sUrl2;
  ASSERT_TRUE(TavGenerateSharedKeyForGoogleAuthenticator("Acme", "bob", sKey2, sUrl2, err, sErr));
  EXPECT_NE(Str(sKey2), key);
}

// Names with URI delimiters are escaped, so the app sees the same issuer,
// account and key rather than a URI they rewrote.
TEST_F(OtpEnrolTest, DelimitersInNamesAreEscaped) {
  if (!HaveTools()) GTEST_SKIP() << "no rsvg-convert or zbarimg";
  S sKey, sUrl, sErr;
  TavTermErr err = TavTErr_None;
  ASSERT_TRUE(
      TavGenerateSharedKeyForGoogleAuthenticator("A&B", "x?secret=AAAA", sKey, sUrl, err, sErr));
  const std::string uri = ReadQr(sUrl);
  EXPECT_EQ(uri, Str(TavMakeOTPAuthUri("A&B", "x?secret=AAAA", sKey)));
  EXPECT_EQ(uri.find('?'), uri.find("?secret=" + Str(sKey)));
  EXPECT_EQ(uri.find('&'), uri.rfind('&'));
}

TEST_F(OtpEnrolTest, TooLongForAQrCode) {
  S sKey = "old", sUrl = "old", sErr;
  TavTermErr err = TavTErr_None;
  EXPECT_FALSE(TavGenerateSharedKeyForGoogleAuthenticator(S(std::string(2400, 'i').c_str()), "bob",
                                                          sKey, sUrl, err, sErr));
  EXPECT_EQ(err, TavTErr_Failure);
  EXPECT_EQ(Str(sErr), "Data is too big to be encoded in QR-Code");
  EXPECT_TRUE(sKey.IsEmpty());
  EXPECT_TRUE(sUrl.IsEmpty());
}

}  // namespace
