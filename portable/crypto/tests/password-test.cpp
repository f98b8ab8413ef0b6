// password-test.cpp: the password string encryption, its settings, the
// garbling and RC4.
//
// The stored texts below were made without this code: a Python script
// derived key and IV (EVP_BytesToKey with SHA-1, 10 iterations, written out
// in Python over hashlib), appended the CRC-32 of zlib.crc32 as "%08x" and
// encrypted with `openssl enc -aes-256-cbc -K <key> -iv <iv> -a -A`. The
// RC4 outputs come from `openssl enc -rc4` and a Python RC4. Matching them
// proves the format, not only that it reads what it writes.
#include "portable/crypto/tav-password.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "portable/core/tav-string-util.h"
#include "testsupport/assert-capture.h"

namespace {

const char16_t kDefaultMaster[] = u"Rw5tKd8mPz";
const char kDefaultSalt[] = "Rw8mKo3Q";
const char16_t kOtherMaster[] = u"Xq7Lm2Np9R";
const char kOtherSalt[] = "Ab3dEf7h";

TAV::CStringT<char> Bytes(const std::string& s) {
  return TAV::CStringT<char>(s.data(), static_cast<int>(s.size()));
}

// A byte array made from hex text (the array class is not copied).
struct CHexBytes {
  explicit CHexBytes(const char* pszHex) {
    for (const char* p = pszHex; p[0] != 0 && p[1] != 0; p += 2) {
      arr.Add(static_cast<unsigned char>(std::stoi(std::string(p, 2), nullptr, 16)));
    }
  }
  TAV::CTavArray<unsigned char> arr;
};

std::string Hex(const TAV::CTavArray<unsigned char>& arr) {
  return TavByteArrayToHexStrA(arr.GetData(), arr.GetSize(), true).GetRawString();
}

// Every test starts and ends with the default settings.
class PasswordTest : public ::testing::Test {
 protected:
  void TearDown() override { SetSettings(kDefaultMaster, kDefaultSalt); }
  static void SetSettings(const char16_t* pszMaster, const char* pszSalt) {
    TavTermErr err;
    TAV::CStringT<char> sErr;
    ASSERT_TRUE(QzSetMasterPassword(pszMaster, err, sErr));
    ASSERT_TRUE(QzSetPasswordSalt(pszSalt, err, sErr));
  }
};

// ---------------------------------------------------------------------------
// The stored format against independently made texts

struct VectorCase {
  const char* pszLabel;
  std::string sPlain;
  const char16_t* pszPassword;
  const char* pszSalt;
  const char* pszStored;
};

const std::string kUtf8 = "p\xc3\xa4ssw\xc3\xb6rd\xe2\x82\xac";  // "pässwörd€"
const std::string kFox = "The quick brown fox jumps over the lazy dog";

// 1 to 7 bytes give one block (24 characters); 8 bytes make T 16 bytes
// long, so the padding adds a whole block (44 characters).
const VectorCase kVectors[] = {
    {"1 byte, master", "a", kDefaultMaster, kDefaultSalt, "3Nv2SXmkg9MywCxRUOfp+A=="},
    {"1 byte, other password", "a", u"secret", kDefaultSalt, "FYm0DyZiRgnkVZL8skxCkw=="},
    {"1 byte, empty password", "a", u"", kDefaultSalt, "e4GnIwxaKdJa55W/cpF0Cg=="},
    {"1 byte, other salt", "a", kOtherMaster, kOtherSalt, "CcPp0JYmnVVUJQ5/TN6gsQ=="},
    {"7 bytes", "1234567", kDefaultMaster, kDefaultSalt, "oFYvnb69DysuBPdWhxT0UQ=="},
    {"7 bytes, empty password", "1234567", u"", kDefaultSalt, "0x340AnZIb57OoO2SKqXAw=="},
    {"8 bytes", "12345678", kDefaultMaster, kDefaultSalt,
     "JrRUuyEf9ZlfNiT3mJJx0OvC8KrSAj21RevijGjKL0Q="},
    {"8 bytes, other salt", "12345678", kOtherMaster, kOtherSalt,
     "POQ5cLMyPsZZ7uv0CZcCzYPJtHNBdK66qv5o1bUfxRg="},
    {"UTF-8", kUtf8, kDefaultMaster, kDefaultSalt, "v4xGI5NEtIMPZ5bOJcFzmxg/Pm46Dh1DB55AtZvBOXk="},
    {"UTF-8, other password", kUtf8, u"secret", kDefaultSalt,
     "gzcf+6/1v/0NEy+Imyj0IC8KLP7QgQvol7McAeGatqc="},
    {"43 bytes", kFox, kDefaultMaster, kDefaultSalt,
     "YLdDEBbSfTjePS9zSkm4usS7s92mHpZTOePP4O2d7tn93ZyQsCAuMowd1n6Am+mXWztKTjV51aMF0WQIvW4n1A=="},
    {"43 bytes, other salt", kFox, kOtherMaster, kOtherSalt,
     "dQAZxb4YSRvlJC9MKCAODWEoqSmatPhC7N/ZsH2ZrE6DgzC7krwIpQ3oKtZWYo+SGcZ3vBGVoVyZ2QFaUqRkOw=="},
    // The whole text is encrypted, a NUL inside included, and the check
    // sum covers all of it.
    {"NUL inside", std::string("a\0b", 3), kDefaultMaster, kDefaultSalt,
     "fNMSM0g0mNcsDXxuknMl1Q=="},
};

TEST_F(PasswordTest, EncryptsToAndDecryptsFromIndependentVectors) {
  for (const VectorCase& c : kVectors) {
    SCOPED_TRACE(c.pszLabel);
    SetSettings(kDefaultMaster, c.pszSalt);
    TAV::CStringT<char> sStored, sPlain, sErr;
    TavTermErr err;
    ASSERT_TRUE(QzEncryptStringA(Bytes(c.sPlain), c.pszPassword, sStored, sErr))
        << sErr.GetRawString();
    EXPECT_STREQ(sStored, c.pszStored);
    ASSERT_TRUE(QzDecryptStringA(c.pszStored, c.pszPassword, sPlain, err, sErr))
        << sErr.GetRawString();
    EXPECT_EQ(std::string(sPlain.GetRawString(), sPlain.GetLength()), c.sPlain);
  }
}

TEST_F(PasswordTest, Utf16FormsConvertThroughUtf8) {
  TAV::CStringT<char16_t> sPlain16 = GfUtf8ToUnicode(Bytes(kUtf8));
  TAV::CStringT<char> sStored, sErr;
  ASSERT_TRUE(QzEncryptString(sPlain16, kDefaultMaster, sStored, sErr));
  EXPECT_STREQ(sStored, "v4xGI5NEtIMPZ5bOJcFzmxg/Pm46Dh1DB55AtZvBOXk=");
  TAV::CStringT<char16_t> sBack;
  TavTermErr err;
  ASSERT_TRUE(QzDecryptString(sStored, kDefaultMaster, sBack, err, sErr));
  EXPECT_TRUE(sBack == sPlain16);
  EXPECT_TRUE(QzPwdUngarble(sStored) == sPlain16);
}

struct KeyCase {
  const char16_t* pszPassword;
  const char* pszSalt;
  const char* pszKey;
  const char* pszIV;
};

const KeyCase kKeys[] = {
    {kDefaultMaster, kDefaultSalt,
     "8c3b233f04011cc6b997389c64e367c6cbf47bf5654bbc6a03b1fee6d26976ef",
     "8e19b1648fc179ce1a807fd3132e811d"},
    {u"", kDefaultSalt, "6a504149fde29d1230d063f3928f6294e8f72ded2866c4871c5064c06476fe9a",
     "263c2f33a93117670394131feb0640f3"},
    {kOtherMaster, kOtherSalt, "85c3750c99505d01f128847c2728682383dfc150ff7a2dbf6c7fd5a5c5011873",
     "f494678a61a4de98ffbb28c71fa4707b"},
};

TEST_F(PasswordTest, KeyDerivationAndKeyFormMatchTheVectors) {
  for (const KeyCase& c : kKeys) {
    SCOPED_TRACE(c.pszKey);
    SetSettings(kDefaultMaster, c.pszSalt);
    TAV::CTavArray<unsigned char> arrKey, arrIV;
    ASSERT_TRUE(CCryptContext::_InitKey(c.pszPassword, arrKey, arrIV));
    EXPECT_EQ(Hex(arrKey), c.pszKey);
    EXPECT_EQ(Hex(arrIV), c.pszIV);
  }
  TAV::CStringT<char> sStored, sPlain, sErr;
  TavTermErr err;
  CHexBytes key(kKeys[0].pszKey), iv(kKeys[0].pszIV);
  ASSERT_TRUE(QzEncryptStringKeyA("a", key.arr, iv.arr, sStored, sErr));
  EXPECT_STREQ(sStored, "3Nv2SXmkg9MywCxRUOfp+A==");
  ASSERT_TRUE(QzDecryptStringKeyA(sStored, key.arr, iv.arr, sPlain, err, sErr));
  EXPECT_STREQ(sPlain, "a");
}

// ---------------------------------------------------------------------------
// Readers' tolerance

struct TolerantCase {
  const char* pszLabel;
  const char* pszStored;
  const char* pszPlain;
};

const TolerantCase kTolerant[] = {
    {"as written", "JrRUuyEf9ZlfNiT3mJJx0OvC8KrSAj21RevijGjKL0Q=", "12345678"},
    {"line breaks and blanks", "JrRUuyEf9ZlfNiT3\r\n mJJx0OvC8KrSAj21\n\tRevijGjKL0Q=\r\n",
     "12345678"},
    {"URL-safe alphabet",
     "YLdDEBbSfTjePS9zSkm4usS7s92mHpZTOePP4O2d7tn93ZyQsCAuMowd1n6Am-"
     "mXWztKTjV51aMF0WQIvW4n1A",
     kFox.c_str()},
    {"upper-case check sum", "MPSkyq+V16bJK0EcsZ8L3Q==", "hunter2"},
};

TEST_F(PasswordTest, ReadsTextsInEveryFormWritersProduced) {
  for (const TolerantCase& c : kTolerant) {
    SCOPED_TRACE(c.pszLabel);
    TAV::CStringT<char> sPlain, sErr;
    TavTermErr err;
    ASSERT_TRUE(QzDecryptStringA(c.pszStored, kDefaultMaster, sPlain, err, sErr))
        << sErr.GetRawString();
    EXPECT_STREQ(sPlain, c.pszPlain);
  }
}

// ---------------------------------------------------------------------------
// Failures

TEST_F(PasswordTest, EmptyTextsNeedNoKeyAtAll) {
  CHexBytes bad("0102");
  const TAV::CTavArray<unsigned char>& arrBad = bad.arr;
  TAV::CStringT<char> sOut = "stale", sErr;
  TavTermErr err;
  EXPECT_TRUE(QzEncryptStringKeyA("", arrBad, arrBad, sOut, sErr));
  EXPECT_TRUE(sOut.IsEmpty());
  sOut = "stale";
  EXPECT_TRUE(QzDecryptStringKeyA("", arrBad, arrBad, sOut, err, sErr));
  EXPECT_TRUE(sOut.IsEmpty());
  EXPECT_TRUE(QzEncryptStringA("", u"any", sOut, sErr));
  EXPECT_TRUE(sOut.IsEmpty());
  EXPECT_TRUE(QzDecryptStringA("", u"any", sOut, err, sErr));
  EXPECT_EQ(err, TavTErr_None);
}

TEST_F(PasswordTest, KeyAndIVSizesAreChecked) {
  struct {
    int nKey, nIV;
    const char* pszErr;
  } const cases[] = {
      {31, 16, "bad Key size (31)"}, {33, 16, "bad Key size (33)"}, {0, 16, "bad Key size (0)"},
      {32, 15, "bad IV size (15)"},  {32, 17, "bad IV size (17)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pszErr);
    TAV::CTavArray<unsigned char> arrKey, arrIV;
    arrKey.SetCount(c.nKey);
    arrIV.SetCount(c.nIV);
    TAV::CStringT<char> sOut = "stale", sErr;
    TavTermErr err;
    EXPECT_FALSE(QzEncryptStringKeyA("secret", arrKey, arrIV, sOut, sErr));
    EXPECT_STREQ(sErr, c.pszErr);
    EXPECT_STREQ(sOut, "stale");
    sErr.Empty();
    EXPECT_FALSE(QzDecryptStringKeyA("3Nv2SXmkg9MywCxRUOfp+A==", arrKey, arrIV, sOut, err, sErr));
    EXPECT_STREQ(sErr, c.pszErr);
    EXPECT_EQ(err, TavTErr_Failure);
    EXPECT_TRUE(sOut.IsEmpty());

    CCryptContext ctx;
    EXPECT_FALSE(ctx.InitEnc(arrKey, arrIV));
    EXPECT_FALSE(ctx.InitDec(arrKey, arrIV));
  }
}

struct RejectCase {
  const char* pszLabel;
  const char* pszStored;
};

// Texts that decrypt to no valid value under the master password. The
// padding failures and the check sum failures must be indistinguishable:
// same result, same text, same error kind, nothing reported.
const RejectCase kRejects[] = {
    {"under another password", "FYm0DyZiRgnkVZL8skxCkw=="},
    {"last block damaged", "JrRUuyEf9ZlfNiT3mJJx0OvC8KrSAj21RevijGjKL0A="},
    {"not whole blocks", "JrRUuyEf9ZlfNiT3mJJx0OvC8Kr"},
    {"wrong check sum", "poJ3Btu1nEVLgjc6woxSNw=="},
    {"no hex digits for a check sum", "kB+JoXQFlFU8jHKjfenBSg=="},
    {"shorter than a check sum", "9MIbOIQn0u5dM6n6pfVL9Q=="},
    {"seven digits only", "g6A9wkPdZsOSuElRRCwO7w=="},
};

TEST_F(PasswordTest, EveryBadTextFailsTheSameWay) {
  for (const RejectCase& c : kRejects) {
    SCOPED_TRACE(c.pszLabel);
    zemo::test::CAssertCapture capture;
    TAV::CStringT<char> sPlain = "stale", sErr;
    TavTermErr err;
    EXPECT_FALSE(QzDecryptStringA(c.pszStored, kDefaultMaster, sPlain, err, sErr));
    EXPECT_STREQ(sErr, "QzDecryptString: Failed to complete decryption");
    EXPECT_EQ(err, TavTErr_Failure);
    EXPECT_TRUE(sPlain.IsEmpty());
    EXPECT_TRUE(capture.Reports().empty());

    TAV::CStringT<char16_t> sPlain16 = u"stale";
    EXPECT_FALSE(QzDecryptString(c.pszStored, kDefaultMaster, sPlain16, err, sErr));
    EXPECT_TRUE(sPlain16.IsEmpty());
  }
}

TEST_F(PasswordTest, TextsOfEightBytesOrLessAreTooShort) {
  struct {
    const char* pszLabel;
    const char* pszStored;
    std::vector<std::string> vecAsserts;
  } const cases[] = {
      {"3 bytes", "AAAA", {}},
      {"8 bytes", "AAAAAAAAAAA=", {}},
      {"no Base64 characters", "!!!! ==", {"cbDest != 0"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pszLabel);
    zemo::test::CAssertCapture capture;
    TAV::CStringT<char> sPlain, sErr;
    TavTermErr err;
    EXPECT_FALSE(QzDecryptStringA(c.pszStored, kDefaultMaster, sPlain, err, sErr));
    EXPECT_STREQ(sErr, "QzDecryptString: input too short");
    EXPECT_EQ(err, TavTErr_Failure);
    EXPECT_EQ(capture.Exprs(), c.vecAsserts);
  }
}

TEST_F(PasswordTest, UngarblingABadValueGivesNothing) {
  zemo::test::CAssertCapture capture;
  EXPECT_TRUE(QzPwdUngarble("FYm0DyZiRgnkVZL8skxCkw==").IsEmpty());
  EXPECT_EQ(capture.Exprs(), std::vector<std::string>{"bDec"});
  EXPECT_EQ(capture.Levels(), std::vector<int>{0});
}

// ---------------------------------------------------------------------------
// Settings

TEST_F(PasswordTest, SettingsDefaultToTheValuesStoredTextsWereWrittenUnder) {
  EXPECT_TRUE(QzGetMasterPassword() == kDefaultMaster);
  EXPECT_STREQ(QzGetPasswordSalt(), kDefaultSalt);
  EXPECT_TRUE(QzPwdUngarble("3Nv2SXmkg9MywCxRUOfp+A==") == u"a");
}

TEST_F(PasswordTest, ChangedSettingsApplyToEveryDerivation) {
  SetSettings(kOtherMaster, kOtherSalt);
  EXPECT_TRUE(QzGetMasterPassword() == kOtherMaster);
  TAV::CStringT<char> sStored, sErr;
  ASSERT_TRUE(QzEncryptStringA("12345678", QzGetMasterPassword(), sStored, sErr));
  EXPECT_STREQ(sStored, "POQ5cLMyPsZZ7uv0CZcCzYPJtHNBdK66qv5o1bUfxRg=");
  EXPECT_TRUE(QzPwdUngarble(sStored) == u"12345678");
}

TEST_F(PasswordTest, InvalidSettingsAreRefusedAndChangeNothing) {
  TavTermErr err;
  TAV::CStringT<char> sErr;
  EXPECT_FALSE(QzSetMasterPassword(u"", err, sErr));
  EXPECT_EQ(err, TavTErr_Failure);
  EXPECT_STREQ(sErr, "the master password must not be empty");
  for (const char* pszSalt : {"", "1234567", "123456789"}) {
    SCOPED_TRACE(pszSalt);
    err = TavTErr_None;
    EXPECT_FALSE(QzSetPasswordSalt(pszSalt, err, sErr));
    EXPECT_EQ(err, TavTErr_Failure);
    EXPECT_STREQ(sErr, "the password salt must be 8 bytes");
  }
  EXPECT_TRUE(QzGetMasterPassword() == kDefaultMaster);
  EXPECT_STREQ(QzGetPasswordSalt(), kDefaultSalt);
}

// ---------------------------------------------------------------------------
// Garbling

TEST(PasswordGarble, RoundTripsWithOneCharacterPerUtf8Byte) {
  const char16_t* const cases[] = {
      u"",
      u"hunter2",
      u"\u0080\u0081\u008D\u009F",
      u"p\u00e4ssw\u00f6rd\u20ac",
      u"\U0001F600 smile",
      u"\u00ff\u00fe\u0416",
  };
  for (const char16_t* psz : cases) {
    TAV::CStringT<char16_t> sPassword = psz;
    SCOPED_TRACE(GfUnicodeToUtf8(sPassword).GetRawString());
    TAV::CStringT<char16_t> sGarbled = QzGarblePwd(sPassword);
    EXPECT_EQ(sGarbled.GetLength(), GfUnicodeToUtf8(sPassword).GetLength());
    if (!sPassword.IsEmpty()) {
      EXPECT_FALSE(sGarbled == sPassword);
    }
    TAV::CStringT<char16_t> sBack;
    TavTermErr err;
    TAV::CStringT<char> sErr;
    ASSERT_TRUE(QzUnGarblePwd(sGarbled, sBack, err, sErr)) << sErr.GetRawString();
    EXPECT_TRUE(sBack == sPassword);
  }
}

// Every character of the basic plane goes through every scrambled byte
// value, 0x80 to 0x9F (the code page's table) included.
TEST(PasswordGarble, EveryBasicPlaneCharacterRoundTrips) {
  for (int ch = 1; ch <= 0xFFFF; ++ch) {
    if (ch >= 0xD800 && ch <= 0xDFFF) continue;
    char16_t sz[2] = {static_cast<char16_t>(ch), 0};
    TAV::CStringT<char16_t> sBack;
    TavTermErr err;
    TAV::CStringT<char> sErr;
    ASSERT_TRUE(QzUnGarblePwd(QzGarblePwd(sz), sBack, err, sErr)) << ch;
    ASSERT_TRUE(sBack == sz) << ch;
  }
}

TEST(PasswordGarble, MalformedResultFailsWithoutQuotingThePassword) {
  // "x" and the first byte only of the two of "é": a cut-off sequence.
  TAV::CStringT<char16_t> sGarbled = QzGarblePwd(u"x\u00e9").Left(2);
  TAV::CStringT<char16_t> sOut = u"kept";
  TavTermErr err;
  TAV::CStringT<char> sErr;
  EXPECT_FALSE(QzUnGarblePwd(sGarbled, sOut, err, sErr));
  EXPECT_EQ(err, TavTErr_Failure);
  EXPECT_STREQ(sErr, "cannot decrypt password: bad UTF-8 sequence at pos 1");
  EXPECT_TRUE(sOut == u"kept");
}

// ---------------------------------------------------------------------------
// RC4

const char kRc4Plain[] = "Attack at dawn, bring snacks.";

TEST(PasswordRc4, ArrayFormMatchesOutsideVectorsAndUndoesItself) {
  struct {
    const char* pszLabel;
    const char* pszKey;
    const char* pszCipher;
  } const cases[] = {
      {"16-byte key", "0102030405060708090a0b0c0d0e0f10",
       "dbb3b8fb03f63e96c6b34cf8ba8a37b7303aadfbf73461040fe9ef8233"},
      {"20-byte key", "a0a1a2a3a4a5a6a7a8a9aaabacadaeafb0b1b2b3",
       "b260b61d9697a7ff3604475fefc314aeba7e06ac58a5c8790a546fe07f"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pszLabel);
    TAV::CTavArray<unsigned char> arrData(reinterpret_cast<const unsigned char*>(kRc4Plain),
                                          strlen(kRc4Plain), 0);
    TAV::CStringT<char> sErr;
    CHexBytes key(c.pszKey);
    ASSERT_TRUE(QzEncryptDecryptRC4(key.arr, arrData, sErr));
    EXPECT_EQ(Hex(arrData), c.pszCipher);
    ASSERT_TRUE(QzEncryptDecryptRC4(key.arr, arrData, sErr));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(arrData.GetData()), arrData.GetCount()),
              kRc4Plain);
  }
}

TEST(PasswordRc4, ShortKeyIsRefusedAndChangesNothing) {
  CHexBytes data("00112233"), key("0102030405060708090a0b0c0d0e0f");
  TAV::CStringT<char> sErr;
  EXPECT_FALSE(QzEncryptDecryptRC4(key.arr, data.arr, sErr));
  EXPECT_STREQ(sErr, "key buffer too small: 15 < 16");
  EXPECT_EQ(Hex(data.arr), "00112233");
}

TEST(PasswordRc4, PasswordFormsKeyWithTheMd5OfThePasswordBytes) {
  struct {
    const char* pszLabel;
    const char* pszPassword;  // 8-bit form; null: use the 16-bit one
    const char16_t* pszPassword16;
    const char* pszCipher;
  } const cases[] = {
      {"8-bit", "secret", nullptr, "d7688cbed8148fe70935db9863112b5d67462a8ef128754f761a52be51"},
      {"UTF-16, low byte first", nullptr, u"s\u00e9cret\u20ac",
       "4e1a84d10a14dde97c35913d53212cb6531e861ffad04088641a6b1be9"},
      {"8-bit empty", "", nullptr, "2418a71ad7f2214579bf6b6eceabab7d79e5759971d1878d2dbedff99e"},
      {"UTF-16 empty", nullptr, u"", "2418a71ad7f2214579bf6b6eceabab7d79e5759971d1878d2dbedff99e"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pszLabel);
    std::string sData = kRc4Plain;
    unsigned int nCount = static_cast<unsigned int>(sData.size());
    TAV::CStringT<char> sErr;
    bool bOk = c.pszPassword != nullptr
                   ? QzEncryptDecryptRC4A(sData.data(), nCount, c.pszPassword, sErr)
                   : QzEncryptDecryptRC4(sData.data(), nCount, c.pszPassword16, sErr);
    ASSERT_TRUE(bOk) << sErr.GetRawString();
    EXPECT_EQ(nCount, sData.size());
    EXPECT_EQ(TavByteArrayToHexStrA(reinterpret_cast<const unsigned char*>(sData.data()),
                                    static_cast<int>(sData.size()), true)
                  .GetRawString(),
              std::string(c.pszCipher));
  }
}

}  // namespace
