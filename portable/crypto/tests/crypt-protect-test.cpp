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

class CryptProtect : public ::testing::Test {
 protected:
  void SetUp() override {
    TavSetCryptProtectKeyFile(true, (m_dir.Path() + "/computer/computer.key").c_str());
    TavSetCryptProtectKeyFile(false, (m_dir.Path() + "/user.key").c_str());
  }
  void TearDown() override {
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
    ASSERT_TRUE(TavCryptUnProtectStrA(sProt, sBack, err, sErr)) << sErr.GetRawString();
    EXPECT_STREQ("pa$$ word", sBack);
  }
  struct stat st = {};
  ASSERT_EQ(0, stat((m_dir.Path() + "/user.key").c_str(), &st));
  EXPECT_EQ(0600u, st.st_mode & 0777);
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
  EXPECT_EQ(-1, sErr.Find("secret"));
}

TEST_F(CryptProtect, OpenKeyFileIsRefused) {
  CStr sProt, sErr;
  TavTermErr err;
  ASSERT_TRUE(TavCryptProtectStrA("x", false, sProt, err, sErr));
  ASSERT_EQ(0, chmod((m_dir.Path() + "/user.key").c_str(), 0644));
  EXPECT_FALSE(TavCryptProtectStrA("x", false, sProt, err, sErr));
  EXPECT_EQ(TavTErr_AccessDenied, err);
}

TEST(PasswordGen, ClassesAndLength) {
  TavPasswordGeneratorOptions o;
  o.useUpper = o.useLower = o.useDigits = true;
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
