// keychain-test.cpp: stored passwords in the owner-only keychain file, and
// the serial number.
#include "platform/zm-keychain.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/zm-computer-ids.h"
#include "portable/core/tav-string-util.h"
#include "portable/crypto/tav-crypt-protect.h"
#include "portable/formats/tav-tic.h"
#include "portable/streams/tav-stream.h"
#include "testsupport/child-process.h"
#include "testsupport/temp-dir.h"

namespace {

using WStr = TAV::CStringT<char16_t>;
WStr W(const char* s) { return GfUtf8ToUnicode(s); }
std::string A(const std::optional<WStr>& s) {
  return s ? std::string(GfUnicodeToUtf8(*s).GetRawString()) : "<none>";
}

class KeychainTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_sFile = m_dir.Path() + "/keychain.tic";
    TavKeychain::SetFilePath(m_sFile.c_str());
    TavSetCryptProtectKeyFile(false, (m_dir.Path() + "/user.key").c_str());
  }
  void TearDown() override {
    TavKeychain::SetFilePath("");
    TavSetCryptProtectKeyFile(false, "");
  }
  std::string FileText() const {
    std::ifstream f(m_sFile);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
  }

  zemo::test::CTempDir m_dir;
  std::string m_sFile;
};

TEST_F(KeychainTest, ItemsRoundTripProtectedInAPrivateFile) {
  EXPECT_FALSE(TavKeychain::addKeychainItem(W("Zemo"), W("pw"), W("ann"), W("")));
  struct stat st {};
  EXPECT_NE(stat(m_sFile.c_str(), &st), 0) << "an empty password creates nothing";

  const WStr sLabel = W("Zemo \xC3\xA9t\xC3\xA9"), sPw = W("s3cr\xC3\xABt-pass");
  ASSERT_TRUE(TavKeychain::addKeychainItem(sLabel, W("pw"), W("ann"), sPw));
  EXPECT_TRUE(TavKeychain::checkForExistanceOfKeychainItem(sLabel, W("pw"), W("ann")));
  EXPECT_FALSE(TavKeychain::checkForExistanceOfKeychainItem(sLabel, W("pw"), W("bob")));
  EXPECT_FALSE(TavKeychain::checkForExistanceOfKeychainItem(W("Zemo"), W("pw"), W("ann")));
  EXPECT_EQ(A(TavKeychain::getPasswordFromKeychainItem(sLabel, W("pw"), W("ann"))),
            "s3cr\xC3\xABt-pass");

  ASSERT_EQ(stat(m_sFile.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  const std::string sText = FileText();
  EXPECT_EQ(sText.find("s3cr"), std::string::npos) << sText;
  EXPECT_NE(sText.find(kTavProtectPerUserPrefix), std::string::npos) << sText;

  EXPECT_TRUE(TavKeychain::modifyKeychainItem(sLabel, W("pw"), W("ann"), W("new")));
  EXPECT_EQ(A(TavKeychain::getPasswordFromKeychainItem(sLabel, W("pw"), W("ann"))), "new");
  EXPECT_FALSE(TavKeychain::modifyKeychainItem(sLabel, W("pw"), W("bob"), W("x")));
  EXPECT_TRUE(TavKeychain::deleteKeychainItem(sLabel, W("pw"), W("bob")));
  EXPECT_TRUE(TavKeychain::checkForExistanceOfKeychainItem(sLabel, W("pw"), W("ann")));
  EXPECT_TRUE(TavKeychain::deleteKeychainItem(sLabel, W("pw"), W("ann")));
  EXPECT_FALSE(TavKeychain::checkForExistanceOfKeychainItem(sLabel, W("pw"), W("ann")));
  EXPECT_EQ(A(TavKeychain::getPasswordFromKeychainItem(sLabel, W("pw"), W("ann"))), "<none>");
  WStr sAcct = W("a"), sPass = W("p");
  EXPECT_FALSE(TavKeychain::getMobileMeAccountFromKeychain(sAcct, sPass));
  EXPECT_EQ(sAcct, W("a"));
}

TEST_F(KeychainTest, TwoMatchesReadTheFirstAndDeleteOneOnly) {
  ASSERT_TRUE(TavKeychain::addKeychainItem(W("L"), W("k"), W("u"), W("first")));
  ASSERT_TRUE(TavKeychain::addKeychainItem(W("L"), W("k"), W("u"), W("second")));
  EXPECT_EQ(A(TavKeychain::getPasswordFromKeychainItem(W("L"), W("k"), W("u"))), "first");
  EXPECT_TRUE(TavKeychain::deleteKeychainItem(W("L"), W("k"), W("u")));
  EXPECT_EQ(A(TavKeychain::getPasswordFromKeychainItem(W("L"), W("k"), W("u"))), "first");
  EXPECT_TRUE(TavKeychain::deleteKeychainItem(W("L"), W("k"), W("u")));
  EXPECT_FALSE(TavKeychain::checkForExistanceOfKeychainItem(W("L"), W("k"), W("u")));
}

TEST_F(KeychainTest, ConcurrentAddsKeepEveryItem) {
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; t++) {
    threads.emplace_back([t] {
      for (int i = 0; i < 10; i++) {
        std::string s = "item-" + std::to_string(t) + "-" + std::to_string(i);
        TavKeychain::addKeychainItem(W(s.c_str()), W("k"), W("u"), W("pw"));
      }
    });
  }
  for (auto& th : threads) th.join();
  for (int t = 0; t < 4; t++) {
    for (int i = 0; i < 10; i++) {
      std::string s = "item-" + std::to_string(t) + "-" + std::to_string(i);
      EXPECT_TRUE(TavKeychain::checkForExistanceOfKeychainItem(W(s.c_str()), W("k"), W("u"))) << s;
    }
  }
}

TEST_F(KeychainTest, AFileOthersCanReadIsRefusedAndNeverOverwritten) {
  ASSERT_TRUE(TavKeychain::addKeychainItem(W("L"), W("k"), W("u"), W("pw")));
  ASSERT_EQ(chmod(m_sFile.c_str(), 0644), 0);
  const std::string sBefore = FileText();
  EXPECT_FALSE(TavKeychain::checkForExistanceOfKeychainItem(W("L"), W("k"), W("u")));
  EXPECT_FALSE(TavKeychain::addKeychainItem(W("M"), W("k"), W("u"), W("pw")));
  EXPECT_EQ(FileText(), sBefore);
}

TEST_F(KeychainTest, AnotherUserCannotReadTheFile) {
  if (getuid() != 0) GTEST_SKIP() << "needs root to run a second user";
  ASSERT_TRUE(TavKeychain::addKeychainItem(W("L"), W("k"), W("u"), W("pw")));
  ASSERT_EQ(chmod(m_dir.Path().c_str(), 0755), 0);
  zemo::test::CChild cat;
  ASSERT_TRUE(cat.Start({"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups",
                         "/bin/cat", m_sFile}));
  EXPECT_NE(cat.Wait(30), 0) << cat.Out();
}

// One internet-password record, fields by tag, the password protected.
std::string InetRecord(const std::vector<std::pair<char, std::string>>& fields,
                       const char* pszPassword) {
  using CStr = TAV::CStringT<char>;
  CStr sOut, sErr;
  TavStrStream out(sOut);
  TavTermErr err;
  EXPECT_TRUE(out.Open(false, err, sErr));
  out.PutChar('[', err, sErr);
  for (const auto& f : fields) {
    out.PutChar(static_cast<unsigned char>(f.first), err, sErr);
    PutTicCStringA(out, CStr(f.second.c_str()), err, sErr);
  }
  CStr sProtected;
  EXPECT_TRUE(TavCryptProtectStr(W(pszPassword), false, sProtected, err, sErr));
  out.PutChar('p', err, sErr);
  PutTicCStringA(out, sProtected, err, sErr);
  out.PutChar(']', err, sErr);
  return std::string(sOut.GetRawString(), sOut.GetLength());
}

TEST_F(KeychainTest, InternetPasswordsByTheirAttributes) {
  using CStr = TAV::CStringT<char>;
  const std::string sInet = m_dir.Path() + "/internet-passwords.tic";
  EXPECT_EQ(std::string(TavInternetPasswordsFile().GetRawString()), sInet);
  std::ofstream(sInet) << InetRecord({{'l', "site"}, {'s', "files.example"}, {'a', "ann"}}, "one")
                       << InetRecord({{'c', "1"},
                                      {'l', "full"},
                                      {'s', "files.example"},
                                      {'m', "realm"},
                                      {'a', "bob"},
                                      {'h', "/dav"},
                                      {'o', "443"},
                                      {'r', "7"},
                                      {'u', "2"}},
                                     "two")
                       << InetRecord({{'s', "gr\xC3\xBCn.example"}, {'a', "ann"}}, "three");
  ASSERT_EQ(chmod(sInet.c_str(), 0600), 0);
  const CStr sServer = "files.example", sAccountBob = "bob", sRealm = "realm", sPath = "/dav",
             sWrongLabel = "other", sUtf8 = "gr\xC3\xBCn.example", sNone = "none.example";
  TavInternetPasswordQuery byServer;
  byServer.psServer = &sServer;
  TavInternetPasswordQuery full = byServer;
  full.psSecurityDomain = &sRealm;
  full.psAccount = &sAccountBob;
  full.psPath = &sPath;
  full.nPort = 443;
  full.nProtocol = 7;
  full.nAuthType = 2;
  full.psLabel = &sWrongLabel;  // left out: the search is fully specified
  full.nCreator = 99;
  TavInternetPasswordQuery partial = full;
  partial.nAuthType = 0;  // no longer fully specified: the label counts
  TavInternetPasswordQuery byUtf8;
  byUtf8.psServer = &sUtf8;
  TavInternetPasswordQuery missing;
  missing.psServer = &sNone;
  struct {
    const char* label;
    const TavInternetPasswordQuery* q;
    const char* password;
  } rows[] = {
      {"the first match", &byServer, "one"}, {"fully specified", &full, "two"},
      {"label counts", &partial, "<none>"},  {"UTF-8 by its bytes", &byUtf8, "three"},
      {"no match", &missing, "<none>"},
  };
  for (const auto& r : rows) {
    auto item = find_first_internet_password(nullptr, *r.q);
    EXPECT_EQ(A(item ? std::optional<WStr>(item->sPassword) : std::nullopt), r.password) << r.label;
  }
  auto item = find_first_internet_password(nullptr, full);
  ASSERT_TRUE(item);
  EXPECT_EQ(item->nPort, 443);
  EXPECT_EQ(item->nCreator, 1u);
  EXPECT_STREQ(item->sLabel.GetRawString(), "full");

  // Another file named by the caller; a file others may read is not read.
  const std::vector<CStr> others = {CStr((m_dir.Path() + "/none.tic").c_str()),
                                    CStr(sInet.c_str())};
  EXPECT_TRUE(find_first_internet_password(&others, byServer));
  ASSERT_EQ(chmod(sInet.c_str(), 0644), 0);
  EXPECT_FALSE(find_first_internet_password(nullptr, byServer));
}

TEST(SerialNumber, TheDmiSerialOrTheFallback) {
  const TAV::CStringT<char> sDmi = ZmReadFirstLine("/sys/class/dmi/id/product_serial");
  const WStr s = macSerialNumber();
  EXPECT_FALSE(s.IsEmpty());
  EXPECT_EQ(s, macSerialNumber());
  if (!sDmi.IsEmpty()) {
    EXPECT_EQ(s, GfUtf8ToUnicode(sDmi));
  }
}

}  // namespace
