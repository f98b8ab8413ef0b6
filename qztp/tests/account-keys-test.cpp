// account-keys-test.cpp: the master encryption parameters sealed and opened
// (our own "r" form, and an "o" payload made by `openssl pkeyutl` with
// OAEP and SHA-256), the opening's refusals in a table, and against the
// mediator stand-in over HTTPS: the key pair check making, storing and
// taking back a pair, and one account sharing its parameters with another.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "portable/crypto/tav-data-blob.h"
#include "portable/crypto/tav-encode.h"
#include "portable/crypto/tav-rsa.h"
#include "qztp/qz-master-params.h"
#include "qztp/qztp-product.h"
#include "testsupport/child-process.h"
#include "testsupport/mediator-standin-accounts.h"
#include "testsupport/mediator-standin-keys.h"
#include "testsupport/mediator-standin.h"
#include "testsupport/temp-dir.h"

namespace zemo::test {
namespace {

using CStr = TAV::CStringT<char>;

std::string S(const CStr& s) { return std::string(s.GetRawString(), s.GetLength()); }
CStr C(const std::string& s) { return CStr(s.data(), static_cast<int>(s.size())); }

void Fill(QzByteArray& a, int nCount, int nFirst) {
  a.SetCount(static_cast<size_t>(nCount));
  for (int i = 0; i < nCount; i++) a[i] = static_cast<unsigned char>(nFirst + 7 * i);
}
std::string Hex(const QzByteArray& a) {
  std::string s;
  char sz[4];
  for (size_t i = 0; i < a.GetCount(); i++) {
    snprintf(sz, sizeof sz, "%02x", a[i]);
    s += sz;
  }
  return s;
}

// One RSA key pair for the whole suite (making one takes a while), and an
// account record that holds the private key.
struct CKeys {
  CStr sPrivate, sPublic;
  QzAccountInfo acct;
};
const CKeys& Keys() {
  static const CKeys* pKeys = [] {
    auto* p = new CKeys;
    TavTermErr err;
    CStr sErr;
    EXPECT_TRUE(TavRSAGenerateKeyPair(2048, 65537, p->sPrivate, p->sPublic, err, sErr)) << S(sErr);
    p->acct.UserId = "ann";
    p->acct.SetPwd("ann-key-pw");
    EXPECT_TRUE(p->acct.SetPrivateKey(p->sPrivate, err, sErr)) << S(sErr);
    return p;
  }();
  return *pKeys;
}

class MasterParams : public ::testing::Test {
 protected:
  void SetUp() override {
    m_old = g_QzAcct_conn;
    g_QzAcct_conn = Keys().acct;
  }
  void TearDown() override { g_QzAcct_conn = m_old; }
  bool Open(const CStr& sSealed, QzByteArray& key, QzByteArray& iv) {
    return QzDecryptMasterEncryptionParams(sSealed, Keys().acct.PrivateKeyEnc, "ann-key-pw", key,
                                           iv, m_err, m_sErr);
  }
  // "r," + our long-string sealing of the given plain bytes.
  CStr SealRaw(const std::string& sPlain) {
    CStr sOut;
    EXPECT_TRUE(TavRSAEncryptLongStr(C(sPlain), Keys().sPublic, false, sOut, m_err, m_sErr));
    return "r," + TavBase64EncodeBinary(sOut.GetRawString(), sOut.GetLength(), true);
  }
  QzAccountInfo m_old;
  TavTermErr m_err;
  CStr m_sErr;
};

TEST_F(MasterParams, SealAndOpen) {
  QzByteArray key, iv;
  Fill(key, 32, 3);
  Fill(iv, 16, 200);
  CStr sPacked, sErr;
  ASSERT_TRUE(QzPackMasterEncryptionParameters("AES256-CBC", key, iv, sPacked, sErr));
  EXPECT_EQ(sPacked.GetLength(), 49);
  EXPECT_EQ(sPacked[0], 'a');
  EXPECT_FALSE(QzPackMasterEncryptionParameters("aes256-cbc ", key, iv, sPacked, sErr));
  EXPECT_EQ(S(sErr), "Unsupported Master Encryption algorithm aes256-cbc ");

  CStr sSealed;
  ASSERT_TRUE(QzEncryptMasterEncryptionParams("aes256-cbc", key, iv, Keys().sPublic, sSealed, m_err,
                                              m_sErr))
      << S(m_sErr);
  EXPECT_EQ(S(sSealed).rfind("r,", 0), 0u);
  EXPECT_EQ(S(sSealed).find_first_of("=+/\n"), std::string::npos) << "URL-safe, no fill";
  QzByteArray keyOut, ivOut;
  ASSERT_TRUE(Open(sSealed, keyOut, ivOut)) << S(m_sErr);
  EXPECT_EQ(Hex(keyOut), Hex(key));
  EXPECT_EQ(Hex(ivOut), Hex(iv));
  // The short form opens with the signed-in account.
  ASSERT_TRUE(QzDecryptMasterEncryptionParams(sSealed, keyOut, ivOut, m_err, m_sErr)) << S(m_sErr);
  EXPECT_EQ(Hex(keyOut), Hex(key));

  g_QzAcct_conn = QzAccountInfo();
  EXPECT_FALSE(QzEncryptMasterEncryptionParams("aes256-cbc", key, iv, Keys().sPublic, sSealed,
                                               m_err, m_sErr));
  EXPECT_EQ(S(m_sErr), "Quorvane Account not configured");
  EXPECT_FALSE(QzDecryptMasterEncryptionParams(sSealed, keyOut, ivOut, m_err, m_sErr));
  EXPECT_EQ(S(m_sErr), "Quorvane Account not configured");
}

TEST_F(MasterParams, AnOaepPayloadMadeByOpensslOpens) {
  CTempDir dir;
  QzByteArray key, iv;
  Fill(key, 32, 11);
  Fill(iv, 16, 99);
  CStr sPacked, sErr;
  ASSERT_TRUE(QzPackMasterEncryptionParameters("aes256-cbc", key, iv, sPacked, sErr));
  dir.Write("pub.pem", S(Keys().sPublic));
  dir.Write("packed.bin", S(sPacked));
  CChild openssl;
  ASSERT_TRUE(openssl.Start({"/usr/bin/openssl", "pkeyutl", "-encrypt", "-pubin", "-inkey",
                             dir.File("pub.pem"), "-pkeyopt", "rsa_padding_mode:oaep", "-pkeyopt",
                             "rsa_oaep_md:sha256", "-pkeyopt", "rsa_mgf1_md:sha256", "-in",
                             dir.File("packed.bin"), "-out", dir.File("sealed.bin")}));
  ASSERT_EQ(openssl.Wait(), 0) << openssl.Out();
  const std::string sCipher = dir.Read("sealed.bin");
  ASSERT_EQ(sCipher.size(), 256u);
  for (bool bUrlSafe : {false, true}) {
    const CStr sSealed = "o," + TavBase64EncodeBinary(sCipher.data(), 256, bUrlSafe);
    QzByteArray keyOut, ivOut;
    ASSERT_TRUE(Open(sSealed, keyOut, ivOut)) << S(m_sErr);
    EXPECT_EQ(Hex(keyOut), Hex(key));
    EXPECT_EQ(Hex(ivOut), Hex(iv));
  }
  // The same bytes under the other tag do not open.
  QzByteArray keyOut, ivOut;
  EXPECT_FALSE(Open("r," + TavBase64EncodeBinary(sCipher.data(), 256, true), keyOut, ivOut));
  EXPECT_EQ(S(m_sErr).rfind("failed to decrypt params (TavRSA, bad key?): ", 0), 0u) << S(m_sErr);
}

TEST_F(MasterParams, OpeningRefusals) {
  CStr sOtherPrivate, sOtherPublic;
  const CStr sOfAnother = [&] {
    TavTermErr err;
    CStr sErr, sOut;
    EXPECT_TRUE(TavRSAGenerateKeyPair(1024, 65537, sOtherPrivate, sOtherPublic, err, sErr));
    EXPECT_TRUE(TavRSAEncryptLongStr("a" + CStr(std::string(48, 'k').c_str()), sOtherPublic, false,
                                     sOut, err, sErr));
    return "r," + TavBase64EncodeBinary(sOut.GetRawString(), sOut.GetLength(), true);
  }();
  struct Case {
    const char* pszLabel;
    CStr sSealed;
    std::string sErrStart;
  } cases[] = {
      {"no comma", "rAAAA", "bad tag-payload syntax"},
      {"unknown tag", "x,AAAA", "unsupported asymmetric encryption tag x"},
      {"a tag of two letters", "rr,AAAA", "unsupported asymmetric encryption tag rr"},
      {"sealed for another key", sOfAnother, "failed to decrypt params (TavRSA, bad key?): "},
      {"oaep, damaged", "o,AAAA", "failed to decrypt params (OAEP, bad key?): "},
      {"48 bytes", SealRaw("a" + std::string(47, 'k')),
       "bad symmetric encryption params length (expected 49 bytes, got 48 bytes)"},
      {"50 bytes", SealRaw("a" + std::string(49, 'k')),
       "bad symmetric encryption params length (expected 49 bytes, got 50 bytes)"},
      {"tag 0x80", SealRaw("\x80" + std::string(48, 'k')),
       "unknown symmetric encryption tag -128 (bad key?)"},
  };
  for (const Case& c : cases) {
    QzByteArray key, iv;
    Fill(key, 3, 1);
    Fill(iv, 3, 1);
    EXPECT_FALSE(Open(c.sSealed, key, iv)) << c.pszLabel;
    EXPECT_EQ(S(m_sErr).rfind(c.sErrStart, 0), 0u) << c.pszLabel << ": " << S(m_sErr);
    EXPECT_EQ(m_err, TavTErr_Failure) << c.pszLabel;
    EXPECT_EQ(key.GetCount() + iv.GetCount(), 0u) << c.pszLabel << ": outputs emptied";
  }
  QzByteArray key, iv;
  EXPECT_FALSE(QzDecryptMasterEncryptionParams(SealRaw("a" + std::string(48, 'k')),
                                               Keys().acct.PrivateKeyEnc, "wrong password", key, iv,
                                               m_err, m_sErr));
  EXPECT_EQ(S(m_sErr).rfind("decrypting private key: ", 0), 0u) << S(m_sErr);
}

class AccountKeys : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(m_certs.Make());
    ASSERT_TRUE(m_certs.TrustForClients());
    CStr sBootUser, sBootPassword;
    QzGetBootstrapCredentials(sBootUser, sBootPassword);
    m_pAccounts =
        std::make_unique<CMediatorAccountRoutes>("Zemo Mediator", S(sBootUser), S(sBootPassword));
    m_pKeys = std::make_unique<CMediatorKeyRoutes>(m_med, *m_pAccounts);
    m_pKeys->AddUser("ann", "ann-pw", "ann@example.org");
    m_pKeys->AddUser("bob", "bob-pw", "bob@example.org");
    m_pKeys->AddUser("carl", "carl-pw", "carl@example.org");
    AttachMediatorAccountRoutes(m_med, *m_pAccounts);
    AttachMediatorKeyRoutes(m_med, *m_pKeys);
    ASSERT_TRUE(m_med.Start(&m_certs));
    ASSERT_TRUE(
        QzSetProductMediator(QztpProductKind::Zemo, "127.0.0.1", m_med.Port(), m_err, m_sErr));
    QzSetupZemoProduct(m_product);
    m_old = g_QzAcct_conn;
  }
  void TearDown() override {
    m_med.Stop();
    QzResetProductMediators();
    g_QzAcct_conn = m_old;
  }
  static QzAccountInfo Account(const char* pszUser, const char* pszPw) {
    QzAccountInfo a;
    a.UserId = pszUser;
    a.CompId = "pc1";
    a.SetPwd(pszPw);
    return a;
  }
  CStandinCerts m_certs;
  CMediatorStandin m_med;
  std::unique_ptr<CMediatorAccountRoutes> m_pAccounts;
  std::unique_ptr<CMediatorKeyRoutes> m_pKeys;
  QztpProduct m_product;
  QzAccountInfo m_old;
  TavTermErr m_err;
  CStr m_sErr;
};

TEST_F(AccountKeys, KeyPairMadeOnceAndSharingParameters) {
  QzAccountInfo ann = Account("ann", "ann-pw");
  ASSERT_TRUE(TavQzAccountCheckOrGenerateKeyPair(m_product, ann, m_err, m_sErr)) << S(m_sErr);
  ASSERT_FALSE(ann.PrivateKeyEnc.IsEmpty());
  const int nSent = m_med.Count("/set_keypair");  // with the login's challenge
  EXPECT_GT(nSent, 0);
  CStr sDerived;
  ASSERT_TRUE(ann.GetPublicKey(sDerived, m_err, m_sErr)) << S(m_sErr);
  bool bEqual = false;
  ASSERT_TRUE(TavRSAEqualPublicKeys(sDerived, C(m_pKeys->PublicKey("ann")), bEqual, m_err, m_sErr));
  EXPECT_TRUE(bEqual) << "the mediator holds the public half of the stored key";
  // The second check takes the mediator's pair.
  QzAccountInfo again = Account("ann", "ann-pw");
  ASSERT_TRUE(TavQzAccountCheckOrGenerateKeyPair(m_product, again, m_err, m_sErr)) << S(m_sErr);
  EXPECT_EQ(S(again.PrivateKeyEnc), S(ann.PrivateKeyEnc));
  EXPECT_EQ(m_med.Count("/set_keypair"), nSent);

  // Bob gets a pair; Ann shares her parameters with him by address.
  QzAccountInfo bob = Account("bob", "bob-pw");
  ASSERT_TRUE(TavQzAccountCheckOrGenerateKeyPair(m_product, bob, m_err, m_sErr)) << S(m_sErr);
  g_QzAcct_conn = ann;
  ASSERT_TRUE(TavQzAccountShareJobsGroupsAccounts(m_product, ann, "Bob@Example.ORG", m_err, m_sErr))
      << S(m_sErr);
  const std::string sSealed = m_pKeys->Shared("ann", "bob");
  ASSERT_FALSE(sSealed.empty());
  QzByteArray key, iv;
  ASSERT_TRUE(QzDecryptMasterEncryptionParams(C(sSealed), bob.PrivateKeyEnc, "bob-pw", key, iv,
                                              m_err, m_sErr))
      << S(m_sErr);
  CStr sCipher;
  QzByteArray annKey, annIv;
  ASSERT_TRUE(QzGetEncryptStringParams("ann-pw", sCipher, annKey, annIv, m_err, m_sErr));
  EXPECT_EQ(Hex(key), Hex(annKey));
  EXPECT_EQ(Hex(iv), Hex(annIv));
  QzByteArray key2, iv2;
  EXPECT_FALSE(QzDecryptMasterEncryptionParams(C(sSealed), ann.PrivateKeyEnc, "ann-pw", key2, iv2,
                                               m_err, m_sErr))
      << "only the recipient opens them";

  EXPECT_FALSE(TavQzAccountShareJobsGroupsAccounts(m_product, ann, "carl", m_err, m_sErr));
  EXPECT_EQ(S(m_sErr), "Recepient (carl) doesn't have a public key");
  EXPECT_FALSE(
      TavQzAccountShareJobsGroupsAccounts(m_product, ann, "nobody@example.org", m_err, m_sErr));
  EXPECT_EQ(S(m_sErr).rfind("bad recipient: ", 0), 0u) << S(m_sErr);
  EXPECT_FALSE(
      TavQzAccountShareJobsGroupsAccounts(m_product, QzAccountInfo(), "bob", m_err, m_sErr));
  EXPECT_EQ(S(m_sErr), "owner account not configured");
}

TEST_F(AccountKeys, AStoredKeyThatDoesNotOpenIsNeverReplaced) {
  CStandinAccount carl;
  ASSERT_TRUE(m_pAccounts->Find("carl", carl));
  carl.sPrivateKeyEnc = S(Keys().acct.PrivateKeyEnc);  // under another password
  m_pAccounts->PutAccount(carl);
  QzAccountInfo acct = Account("carl", "carl-pw");
  EXPECT_FALSE(TavQzAccountCheckOrGenerateKeyPair(m_product, acct, m_err, m_sErr));
  EXPECT_EQ(S(m_sErr).rfind("cannot decrypt private key stored on Mediator: ", 0), 0u) << S(m_sErr);
  EXPECT_TRUE(acct.PrivateKeyEnc.IsEmpty());
  EXPECT_EQ(m_med.Count("/set_keypair"), 0);
  QzAccountInfo none;
  EXPECT_FALSE(TavQzAccountCheckOrGenerateKeyPair(m_product, none, m_err, m_sErr));
  EXPECT_EQ(S(m_sErr), "account not configured");
}

}  // namespace
}  // namespace zemo::test
