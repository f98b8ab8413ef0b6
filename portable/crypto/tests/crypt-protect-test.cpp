// Covers the computer- and user-bound secret protection and the password
// generator.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "portable/core/tav-string-util.h"
#include "portable/crypto/tav-crypt-protect.h"
#include "portable/crypto/tav-password-gen.h"
#include "testsupport/temp-dir.h"

using CStr = TAV::CStringT<char>;

namespace {

// Points both scopes at key files in a temporary directory, so the tests neither use nor create
// the real keys of the computer and the user.
class CryptProtect : public ::testing::Test {
 protected:
  void SetUp() override {
    // The fixture does not make the "computer" directory, so the code under test has to create it
    // along with the key.
    TavSetCryptProtectKeyFile(true, (m_dir.Path() + "/computer/computer.key").c_str());
    TavSetCryptProtectKeyFile(false, (m_dir.Path() + "/user.key").c_str());
  }
  void TearDown() override {
    // The paths are kept by the library and not by the fixture, so they are taken back here while
    // m_dir still exists.
    TavSetCryptProtectKeyFile(true, "");
    TavSetCryptProtectKeyFile(false, "");
  }
  zemo::test::CTempDir m_dir;
};

TEST_F(CryptProtect, BothScopesRoundTripWithTheirPrefix) {
  for (bool bPerComputer : {true, false}) {
    CStr sProt, sBack, sErr;
    TavTermErr err;
    ASSERT_TRUE(TavCryptProtectStrA("pa$$ word", bPerComputer, sProt, err, sErr))
        << sErr.GetRawString();
    EXPECT_TRUE(
        StrLeftEq(sProt, bPerComputer ? kTavProtectPerComputerPrefix : kTavProtectPerUserPrefix));
    EXPECT_EQ(-1, sProt.Find("pa$$"));
    // No scope is passed here; the prefix of the protected text has to tell which key applies.
    ASSERT_TRUE(TavCryptUnProtectStrA(sProt, sBack, err, sErr)) << sErr.GetRawString();
    EXPECT_STREQ("pa$$ word", sBack);
  }
  struct stat st = {};
  ASSERT_EQ(0, stat((m_dir.Path() + "/user.key").c_str(), &st));
  // The key file was created by the calls above and must be open to its owner alone. The mask
  // removes the file type bits from the mode.
  EXPECT_EQ(0600u, st.st_mode & 0777);
}

TEST_F(CryptProtect, WideAndLocalForms) {
  CStr sLocal, sBack, sErr;
  TavTermErr err;
  ASSERT_TRUE(TavLocalEncryptStrA("secret", false, sLocal, err, sErr)) << sErr.GetRawString();
  EXPECT_TRUE(StrLeftEq(sLocal, "encrd:encrypted_per_usr-"));
  // Mid(6) cuts off "encrd:", so only the case of that prefix changes, and it must still be
  // recognised.
  CStr sUpper = "ENCRD:" + sLocal.Mid(6);
  ASSERT_TRUE(TavLocalDecryptStrA(sUpper, sBack, err, sErr));
  EXPECT_STREQ("secret", sBack);
  // Text without the prefix counts as not encrypted and comes back unchanged.
  ASSERT_TRUE(TavLocalDecryptStrA("plain", sBack, err, sErr));
  EXPECT_STREQ("plain", sBack);
  ASSERT_TRUE(TavLocalEncryptStrA("", true, sLocal, err, sErr));
  EXPECT_TRUE(sLocal.IsEmpty());
  // The prefixes are right but the body was never sealed. sBack still holds "plain" from the call
  // before, so the check below shows that a failure empties it.
  EXPECT_FALSE(TavLocalDecryptStrA("encrd:encrypted_per_usr-AAAA", sBack, err, sErr));
  EXPECT_STREQ("Cannot decrypt Local-Saved Password", sErr);
  EXPECT_TRUE(sBack.IsEmpty());

  CStr sProt;
  TAV::CStringT<char16_t> sWide;
  ASSERT_TRUE(TavCryptProtectStr(TAV::CStringT<char16_t>(u"p\u00e4ss"), true, sProt, err, sErr));
  ASSERT_TRUE(TavCryptUnProtectStr(sProt, sWide, err, sErr));
  EXPECT_TRUE(sWide == TAV::CStringT<char16_t>(u"p\u00e4ss"));
  const unsigned char ab[] = {0x0A, 0xFF};
  EXPECT_STREQ("0a.ff.", QzBlockStrA(ab, 2));
}

TEST_F(CryptProtect, PlainTextPassesAndForeignKeyFails) {
  CStr sBack, sErr, sProt;
  TavTermErr err;
  ASSERT_TRUE(TavCryptUnProtectStrA("typed by hand", sBack, err, sErr));
  EXPECT_STREQ("typed by hand", sBack);
  ASSERT_TRUE(TavCryptProtectStrA("secret", false, sProt, err, sErr));
  // Another user's key: a fresh key file in its place.
  TavSetCryptProtectKeyFile(false, (m_dir.Path() + "/other.key").c_str());
  EXPECT_FALSE(TavCryptUnProtectStrA(sProt, sBack, err, sErr));
  EXPECT_TRUE(sBack.IsEmpty());
  // The error text must not give away the secret.
  EXPECT_EQ(-1, sErr.Find("secret"));
}

TEST_F(CryptProtect, OpenKeyFileIsRefused) {
  CStr sProt, sErr;
  TavTermErr err;
  // This first call creates the key file, which chmod then needs.
  ASSERT_TRUE(TavCryptProtectStrA("x", false, sProt, err, sErr));
  ASSERT_EQ(0, chmod((m_dir.Path() + "/user.key").c_str(), 0644));
  EXPECT_FALSE(TavCryptProtectStrA("x", false, sProt, err, sErr));
  // A key that others can read is refused with an error of its own; it is neither used nor
  // replaced.
  EXPECT_EQ(TavTErr_AccessDenied, err);
}

TEST(PasswordGen, ClassesAndLength) {
  TavPasswordGeneratorOptions o;
  o.useUpper = o.useLower = o.useDigits = true;
  // A purely random draw of 16 from these 62 characters lacks a digit about 6% of the time, so 50
  // rounds would almost surely expose a generator that does not make sure of each class.
  for (int i = 0; i < 50; ++i) {
    CStr s;
    TavGeneratePassword(o, 16, s);
    ASSERT_EQ(16, s.GetLength());
    bool bUp = false, bLow = false, bDig = false;
    for (int j = 0; j < s.GetLength(); ++j) {
      char ch = s[j];
      bUp |= ch >= 'A' && ch <= 'Z';
      bLow |= ch >= 'a' && ch <= 'z';
      bDig |= ch >= '0' && ch <= '9';
      ASSERT_TRUE((ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9'))
          << s.GetRawString();
    }
    EXPECT_TRUE(bUp && bLow && bDig) << s.GetRawString();
  }
}

}  // namespace
