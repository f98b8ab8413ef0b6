// crypt-aes-test.cpp: the deterministic AES string encryption and its
// 8-bit check.
//
// The sealed texts below were made without this code: a Python script
// computed the check and the salt, derived key and IV (EVP_BytesToKey with
// SHA-1 and 1024 rounds, written out over hashlib) and encrypted with
// `openssl enc -aes-256-cbc -K <key> -iv <iv>`, then appended the check.
#include "portable/crypto/tav-crypt-aes.h"

#include <gtest/gtest.h>

#include <string>

#include "portable/core/tav-string-util.h"

namespace {

using CStr = TAV::CStringT<char>;

CStr FromHex(const std::string& sHex) {
  CStr s;
  for (size_t i = 0; i + 1 < sHex.size(); i += 2) {
    s.AppendChar(static_cast<char>(std::stoi(sHex.substr(i, 2), nullptr, 16)));
  }
  return s;
}

unsigned char Check(const char* psz) {
  unsigned char c = 0;
  TavCrc8StrA(psz, c);
  return c;
}

TEST(CryptAesTest, EightBitCheck) {
  EXPECT_EQ(Check("abc"), 0x6C);
  EXPECT_EQ(Check("123456789"), 0xC0);
  EXPECT_EQ(Check(""), 0);
  unsigned char c = 0;
  TavCrc8StrA("ab", c);
  TavCrc8StrA("c", c);
  EXPECT_EQ(c, 0x6C) << "a check continues over pieces";
}

TEST(CryptAesTest, MatchesTheIndependentlyMadeForm) {
  struct Case {
    const char* pszLabel;
    std::string sPlain;
    std::string sSealedHex;
  };
  const Case cases[] = {
      {"abc", "abc", "85ba1f838771d926bb686fc913c13fcf6c"},
      {"empty", "", "1720d3ab89b9bcfc3e5b5680bd53e6ef00"},
      {"two blocks", "the shared secret 0123456789",
       "ae35407b9e85f573053feb0b9294099e8e76ee2d234f337a7437c0c235a97a60c9"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pszLabel);
    TavTermErr err = TavTErr_None;
    CStr sSealed, sOpen, sErr;
    const CStr sPlain(c.sPlain.data(), static_cast<int>(c.sPlain.size()));
    ASSERT_TRUE(TavEncryptAesRepeatable(sPlain, "pw", sSealed, err, sErr)) << sErr.GetRawString();
    EXPECT_TRUE(sSealed == FromHex(c.sSealedHex));
    ASSERT_TRUE(TavDecryptAesRepeatable(FromHex(c.sSealedHex), "pw", sOpen, err, sErr))
        << sErr.GetRawString();
    EXPECT_TRUE(sOpen == sPlain);
  }
}

TEST(CryptAesTest, RefusesWhatItCannotOpen) {
  struct Case {
    const char* pszLabel;
    CStr sSealed;
    const char* pszPassword;
    const char* pszText;
  };
  CStr sChanged = FromHex("85ba1f838771d926bb686fc913c13fcf6c");
  sChanged.SetAt(3, static_cast<char>(sChanged[3] ^ 0x40));
  const Case cases[] = {
      {"nine bytes", FromHex("010203040506070809"), "pw",
       "TavDecryptAes: string to decrypt too short, likely caused by wrong encryption password or "
       "options"},
      {"wrong password", FromHex("85ba1f838771d926bb686fc913c13fcf6c"), "px",
       "TavDecryptAes: bad decryption password or options"},
      {"changed byte", sChanged, "pw", "TavDecryptAes: bad decryption password or options"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pszLabel);
    TavTermErr err = TavTErr_None;
    CStr sOpen, sErr;
    EXPECT_FALSE(TavDecryptAesRepeatable(c.sSealed, c.pszPassword, sOpen, err, sErr));
    EXPECT_EQ(err, TavTErr_Failure);
    EXPECT_STREQ(sErr.GetRawString(), c.pszText);
  }
}

}  // namespace
