// Tests of signed session ids: issued and checked, and refused when
// tampered with or malformed (a table of tamperings).

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "portable/crypto/tav-encode.h"
#include "portable/crypto/tav-kdf.h"
#include "qztp/qz-signed-session.h"
#include "qztp/tests/qztp-test-util.h"

namespace {

using namespace qztp_test;

const char kSecret[] = "shared-secret-of-the-mediator";
constexpr int64_t kExpiry = 1900000000;  // 2030

struct CVerified {
  bool bOk;
  std::string sMsg;
  std::string sIp;
  int64_t nExpiry;
};

CVerified Verify(const std::string& sToken, const char* pszSecret = kSecret) {
  TAV::CStringT<char> sIp("stale"), sMsg;
  CTime tExpiry(5);
  TavTermErr err;
  bool bOk = QzVerifySignedSessionId(Tav(sToken), pszSecret, sIp, tExpiry, err, sMsg);
  if (!bOk) {
    EXPECT_EQ(err, TavTErr_Failure) << sToken;
  }
  return {bOk, Std(sMsg), Std(sIp), tExpiry.GetTime()};
}

std::string Issue(const char* pszIp, int64_t nExpiry = kExpiry) {
  TAV::CStringT<char> sToken, sMsg;
  TavTermErr err;
  EXPECT_TRUE(QzGenerateSignedSessionId(pszIp, CTime(nExpiry), kSecret, sToken, err, sMsg))
      << Std(sMsg);
  return Std(sToken);
}

int Dots(const std::string& s) { return static_cast<int>(std::count(s.begin(), s.end(), '.')); }

// A token whose content is `sContent` ("<ip field>.<expiry>" or
// "<expiry>"), signed correctly: for inputs the generator cannot make.
std::string SignedByHand(const std::string& sContent) {
  unsigned char nonce[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  std::string sSigned = Std(TavBase64EncodeBinary(nonce, 8, true)) + "." + sContent;
  TAV::CTavArray<unsigned char> arrSalt, arrKey;
  arrSalt.SetCount(8);
  for (int i = 0; i < 8; i++) arrSalt[i] = nonce[i];
  TavTermErr err;
  TAV::CStringT<char> sMsg;
  EXPECT_TRUE(QzGetSessionIdKey(kSecret, arrSalt, arrKey, err, sMsg));
  unsigned char sig[32];
  TavSha256Hmac(arrKey.GetData(), 64, sSigned.data(), static_cast<uint32_t>(sSigned.size()), sig);
  return sSigned + "." + Std(TavBase64EncodeBinary(sig, 32, true));
}

TEST(SignedSession, IssuedTokensVerify) {
  std::string sPlain = Issue("");
  EXPECT_EQ(Dots(sPlain), 2) << "no address: three fields";
  CVerified v = Verify(sPlain);
  ASSERT_TRUE(v.bOk) << v.sMsg;
  EXPECT_EQ(v.sIp, "");
  EXPECT_EQ(v.nExpiry, kExpiry);

  std::string sBound = Issue("2001:db8::7");
  EXPECT_EQ(Dots(sBound), 3);
  EXPECT_EQ(sBound.find_first_of("+/="), std::string::npos) << "base64url without padding";
  v = Verify(sBound);
  ASSERT_TRUE(v.bOk) << v.sMsg;
  EXPECT_EQ(v.sIp, "2001:db8::7");
  EXPECT_EQ(v.nExpiry, kExpiry);

  EXPECT_NE(Issue("10.0.0.1"), Issue("10.0.0.1")) << "every token has its own nonce";
  // The verifier also takes the signature in the standard alphabet (the
  // other fields are signed as written).
  std::string sStd = sBound;
  for (size_t i = sStd.rfind('.'); i < sStd.size(); i++) {
    sStd[i] = sStd[i] == '-' ? '+' : sStd[i] == '_' ? '/' : sStd[i];
  }
  EXPECT_TRUE(Verify(sStd + "=").bOk);
}

TEST(SignedSession, TamperedTokensAreRefused) {
  std::string sToken = Issue("10.0.0.7");
  size_t iIp = sToken.find('.') + 1;
  size_t iExpiry = sToken.find('.', iIp) + 1;
  size_t iSig = sToken.rfind('.') + 1;
  auto Changed = [&](size_t i) {
    std::string s = sToken;
    s[i] = s[i] == 'A' ? 'B' : 'A';
    return s;
  };
  std::string sOtherIp = Std(TavBase64Encode(TAV::CStringT<char>("10.0.0.8"), true));
  std::string sOtherSig(43, 'A');
  struct {
    const char* pszLabel;
    std::string sToken;
    const char* pszSecret;
    const char* pszMsg;
  } cases[] = {
      {"another secret", sToken, "another-secret", "bad signature (no match)"},
      {"nonce changed", Changed(0), kSecret, "bad signature (no match)"},
      {"address changed", Changed(iIp), kSecret, "bad signature (no match)"},
      {"address replaced", sToken.substr(0, iIp) + sOtherIp + sToken.substr(iExpiry - 1), kSecret,
       "bad signature (no match)"},
      {"address removed", sToken.substr(0, iIp) + sToken.substr(iExpiry), kSecret,
       "bad signature (no match)"},
      {"expiry changed", sToken.substr(0, iExpiry) + "2" + sToken.substr(iExpiry + 1), kSecret,
       "bad signature (no match)"},
      {"signature changed", Changed(iSig + 3), kSecret, "bad signature (no match)"},
      {"signature replaced", sToken.substr(0, iSig) + sOtherSig, kSecret,
       "bad signature (no match)"},
      {"signature cut to 31 bytes", sToken.substr(0, iSig) + std::string(42, 'A'), kSecret,
       "bad signature size"},
      {"signature with a stray character",
       sToken.substr(0, iSig + 5) + "*" + sToken.substr(iSig + 6), kSecret, "bad signature base64"},
      {"nonce with a stray character", "*" + sToken.substr(1), kSecret, "bad nonce base64"},
      {"no dots", "abcdef", kSecret, "no dots"},
      {"ends in a dot", sToken.substr(0, iSig), kSecret, "empty signature"},
      {"signature only", "." + sToken.substr(iSig), kSecret, "no dots in nonce and content"},
      {"empty nonce", sToken.substr(iIp - 1), kSecret, "empty nonce"},
      {"empty secret", sToken, "", "computing session key: empty shared secret"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pszLabel);
    CVerified v = Verify(c.sToken, c.pszSecret);
    EXPECT_FALSE(v.bOk);
    EXPECT_EQ(v.sMsg, c.pszMsg);
    EXPECT_EQ(v.sIp, "") << "nothing of a refused token is handed out";
    EXPECT_EQ(v.nExpiry, 0);
  }
}

TEST(SignedSession, SignedButMalformedContentIsRefused) {
  struct {
    const char* pszLabel;
    std::string sContent;
    const char* pszMsg;
  } cases[] = {
      {"negative expiry", "-1", "negative expiration time"},
      {"expiry in 2076", "3376684800", "bad expiration time"},
      {"empty expiry", "MTAuMC4wLjc.", "empty expiration time"},
      {"address of no base64", "**.1900000000", "bad IP address base64"},
      {"expiry no number", "19x", "bad Int64(A) number in expiration time: 19x char=x"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pszLabel);
    CVerified v = Verify(SignedByHand(c.sContent));
    EXPECT_FALSE(v.bOk);
    EXPECT_EQ(v.sMsg, c.pszMsg);
  }
  CVerified v = Verify(SignedByHand("MTAuMC4wLjc.1900000000"));
  ASSERT_TRUE(v.bOk) << v.sMsg;
  EXPECT_EQ(v.sIp, "10.0.0.7");
  // The generator writes the low 32 bits of the expiry.
  v = Verify(Issue("", 0x100000000LL + 1700000000));
  ASSERT_TRUE(v.bOk) << v.sMsg;
  EXPECT_EQ(v.nExpiry, 1700000000);
}

TEST(SignedSession, SessionKeyIs64BytesOfPbkdf2) {
  TAV::CTavArray<unsigned char> arrSalt, arrKey, arrKey2;
  arrSalt.SetCount(8);
  TavTermErr err;
  TAV::CStringT<char> sMsg;
  ASSERT_TRUE(QzGetSessionIdKey("s", arrSalt, arrKey, err, sMsg));
  EXPECT_EQ(arrKey.GetCount(), 64u);
  ASSERT_TRUE(TavPBKDF2("s", 1, "sha256", arrSalt, 16, arrKey2, err, sMsg));
  EXPECT_EQ(arrKey2.GetCount(), 64u);
  EXPECT_EQ(memcmp(arrKey.GetData(), arrKey2.GetData(), 64), 0);
  EXPECT_FALSE(QzGetSessionIdKey("", arrSalt, arrKey, err, sMsg));
  EXPECT_EQ(Std(sMsg), "empty shared secret");
  EXPECT_EQ(arrKey.GetCount(), 64u);
}

}  // namespace
