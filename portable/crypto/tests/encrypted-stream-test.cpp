// Tests of the "qzencst1" container (authenticated methods) and of the RSA
// key form conversions.

#include "portable/crypto/tav-encrypted-stream.h"

#include <gtest/gtest.h>

#include <string>

#include "portable/crypto/tav-key-pair.h"
#include "portable/crypto/tav-rsa.h"

namespace {

using TAV::CStringT;

std::string Std(const CStringT<char>& s) { return std::string(s, s.GetLength()); }
CStringT<char> Tav(const std::string& s) { return CStringT<char>(s.data(), (int)s.size()); }

std::string Seal(const std::string& sPayload, const char* pszPassword,
                 EnTavStreamEncryptionAlgorithm eMethod, uint32_t nIter = 1000) {
  CStringT<char> sOut;
  TAV::CTavAutoPtr<TavStream> pInner(new TavStrStream(sOut)), pEnc;
  TavTermErr err;
  CStringT<char> sErr;
  EXPECT_TRUE(pInner->Open(false, err, sErr));
  EXPECT_TRUE(
      TavOpenEncryptedStreamWrite(pInner, pszPassword, eMethod, nIter, true, pEnc, err, sErr))
      << Std(sErr);
  if (pEnc == nullptr) return "";
  EXPECT_TRUE(pEnc->PutStr(Tav(sPayload), err, sErr));
  EXPECT_TRUE(pEnc->Close(err, sErr)) << Std(sErr);
  return Std(sOut);
}

struct COpened {
  bool bOk;  // the payload read to the authenticated end
  std::string sPayload;
  TavErrType eErr;
  std::string sMsg;
};

COpened Unseal(const std::string& sSealed, const char* pszPassword) {
  CStringT<char> sIn = Tav(sSealed);
  TAV::CTavAutoPtr<TavStream> pInner(new TavStrStream(sIn)), pDec;
  TavTermErr err;
  CStringT<char> sErr;
  pInner->Open(true, err, sErr);
  EnTavStreamEncryptionAlgorithm eMethod;
  uint32_t nIter = 0;
  COpened r{false, "", TavTErr_None, ""};
  if (!TavOpenEncryptedStreamRead(pInner, pszPassword, pDec, eMethod, nIter, err, sErr)) {
    EXPECT_TRUE(pDec == nullptr);
    return {false, "", err.m_eErr, Std(sErr)};
  }
  unsigned char ch;
  while (pDec->GetChar(ch, err, sErr)) r.sPayload += static_cast<char>(ch);
  r.bOk = err == TavTErr_EndOfData;
  r.eErr = err.m_eErr;
  r.sMsg = Std(sErr);
  return r;
}

TEST(EncryptedStream, AuthenticatedMethodsRoundTrip) {
  for (auto eMethod : {TavStreamEnc_AesGcmSha512, TavStreamEnc_ChaChaPolySha512}) {
    SCOPED_TRACE(eMethod);
    std::string sPayload("key bytes \0 and more", 20);
    std::string sSealed = Seal(sPayload, "pw", eMethod);
    COpened r = Unseal(sSealed, "pw");
    EXPECT_TRUE(r.bOk) << r.sMsg;
    EXPECT_EQ(r.sPayload, sPayload);
    EXPECT_EQ(r.sMsg, "End of encrypted stream");
    EXPECT_NE(Seal(sPayload, "pw", eMethod), sSealed) << "salt and prefix differ each time";
    EXPECT_TRUE(Unseal(Seal("", "pw", eMethod), "pw").bOk) << "an empty payload";
  }
}

TEST(EncryptedStream, HeaderOfTheAccountKeyForm) {
  std::string s = Seal("x", "pw", TavStreamEnc_AesGcmSha512, 40000);
  ASSERT_GT(s.size(), 48u);
  EXPECT_EQ(s.substr(0, 8), "qzencst1");
  EXPECT_EQ(s.substr(8, 6), std::string("\x01\x04\x40\x9C\x00\x00", 6));
  EXPECT_EQ(s[14], '\x20');
  EXPECT_EQ(s[15 + 32], '\x01');
}

TEST(EncryptedStream, DamageAndWrongPasswordsAreRefused) {
  std::string s = Seal("secret payload", "pw", TavStreamEnc_AesGcmSha512);
  const size_t nHeader = 15 + 32 + 1;
  struct {
    const char* pszLabel;
    std::string sData;
    const char* pszPassword;
    TavErrType eErr;
    const char* pszMsg;
  } cases[] = {
      {"wrong password", s, "other", TavTErr_Refused, "Wrong password"},
      {"last payload byte changed",
       s.substr(0, s.size() - 17) + char(s[s.size() - 17] ^ 1) + s.substr(s.size() - 16), "pw",
       TavTErr_Refused, "Wrong password"},
      {"tag changed", s.substr(0, s.size() - 1) + char(s.back() ^ 1), "pw", TavTErr_Refused,
       "Wrong password"},
      {"cut inside the first 16 ciphertext bytes", s.substr(0, nHeader + 10), "pw", TavTErr_Failure,
       "Truncated data"},
      {"cut inside the prefix", s.substr(0, nHeader + 20), "pw", TavTErr_Refused, "Wrong password"},
      {"no magic", "qzencst2" + s.substr(8), "pw", TavTErr_Failure, "Wrong file format"},
      {"method 6", s.substr(0, 9) + '\x06' + s.substr(10), "pw", TavTErr_Failure,
       "Unknown ecryption method"},
      {"iterations 0", s.substr(0, 10) + std::string(4, '\0') + s.substr(14), "pw", TavTErr_Failure,
       "Wrong encryption parameters, please try to update Glimfora application"},
      {"iterations 67108865", s.substr(0, 10) + std::string("\x01\x00\x00\x04", 4) + s.substr(14),
       "pw", TavTErr_Failure,
       "Wrong encryption parameters, please try to update Glimfora application"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pszLabel);
    COpened r = Unseal(c.sData, c.pszPassword);
    EXPECT_FALSE(r.bOk);
    EXPECT_EQ(r.eErr, c.eErr);
    EXPECT_EQ(r.sMsg, c.pszMsg);
  }
}

TEST(RsaForms, PemDerAndPublicKeys) {
  TavCryptoKeyPair kp;
  TavTermErr err;
  CStringT<char> sErr, sPem, sDer, sBack, sPub, sPub2;
  ASSERT_TRUE(kp.GenerateRSA(0, 2048, err, sErr)) << Std(sErr);
  ASSERT_TRUE(kp.StorePrivateToString(sPem, err, sErr));
  ASSERT_TRUE(TavRSAConvertPrivateKeyBetweenPEMandDER(sPem, false, sDer, err, sErr)) << Std(sErr);
  EXPECT_EQ(static_cast<unsigned char>(sDer[0]), 0x30) << "a DER sequence";
  ASSERT_TRUE(TavRSAConvertPrivateKeyBetweenPEMandDER(sDer, true, sBack, err, sErr)) << Std(sErr);
  EXPECT_EQ(Std(sBack).rfind("-----BEGIN RSA PRIVATE KEY-----", 0), 0u);
  ASSERT_TRUE(TavRSAGetPublicKeyFromPrivateKey(sPem, sPub, err, sErr)) << Std(sErr);
  ASSERT_TRUE(TavRSAGetPublicKeyFromPrivateKey(sBack, sPub2, err, sErr)) << Std(sErr);
  EXPECT_EQ(Std(sPub).rfind("-----BEGIN RSA PUBLIC KEY-----", 0), 0u);
  EXPECT_EQ(Std(sPub), Std(sPub2)) << "the same key through both forms";

  TavCryptoKeyPair ec;
  CStringT<char> sEcPem;
  ASSERT_TRUE(ec.GenerateP256(err, sErr));
  ASSERT_TRUE(ec.StorePrivateToString(sEcPem, err, sErr));
  EXPECT_FALSE(TavRSAConvertPrivateKeyBetweenPEMandDER(sEcPem, false, sDer, err, sErr));
  EXPECT_EQ(Std(sErr), "not an RSA key");
  EXPECT_TRUE(sDer.IsEmpty());
  EXPECT_FALSE(TavRSAConvertPrivateKeyBetweenPEMandDER("junk", true, sBack, err, sErr));
  EXPECT_EQ(err, TavTErr_Failure);
  EXPECT_FALSE(sErr.IsEmpty());
}

}  // namespace
