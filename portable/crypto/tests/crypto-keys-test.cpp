// crypto-keys-test.cpp: key pairs (generation, PEM forms, loading limits)
// and certificate objects (description, usages, validity, the TLS pair test
// and chain verification against an installed trust store).
#include <gtest/gtest.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include <string>

#include "portable/crypto/tav-crypto-lib.h"
#include "portable/crypto/tav-key-pair.h"
#include "portable/crypto/tav-x509.h"
#include "testsupport/temp-dir.h"

namespace {

using Str = TAV::CStringT<char>;

TEST(CryptoKeyPair, GenerateAndStoreForms) {
  TavCryptoKeyPair rsa, ec;
  TavTermErr err;
  Str sErr, s;
  EXPECT_STREQ("NULL", rsa.GetType());
  EXPECT_FALSE(rsa.StorePrivateToString(s, err, sErr));
  EXPECT_STREQ("no key", sErr);
  ASSERT_TRUE(rsa.GenerateRSA(0, 2048, err, sErr)) << sErr;
  EXPECT_STREQ("rsaEncryption", rsa.GetType());
  ASSERT_TRUE(ec.GenerateP256(err, sErr)) << sErr;
  EXPECT_STREQ("id-ecPublicKey", ec.GetType());
  struct Case {
    const char* pszLabel;
    TavCryptoKeyPair* pKey;
    bool (TavCryptoKeyPair::*pfn)(Str&, TavTermErr&, Str&) const;
    const char* pszBegin;  // null: refused
  } aCases[] = {
      {"rsa pkcs8", &rsa, &TavCryptoKeyPair::StorePrivateToString, "-----BEGIN PRIVATE KEY-----\n"},
      {"rsa pkcs1", &rsa, &TavCryptoKeyPair::StoreRSAPrivateToString,
       "-----BEGIN RSA PRIVATE KEY-----\n"},
      {"rsa spki", &rsa, &TavCryptoKeyPair::StorePublicToString, "-----BEGIN PUBLIC KEY-----\n"},
      {"rsa pkcs1 public", &rsa, &TavCryptoKeyPair::StoreRSAPublicToString,
       "-----BEGIN RSA PUBLIC KEY-----\n"},
      {"ec pkcs8", &ec, &TavCryptoKeyPair::StorePrivateToString, "-----BEGIN PRIVATE KEY-----\n"},
      {"ec spki", &ec, &TavCryptoKeyPair::StorePublicToString, "-----BEGIN PUBLIC KEY-----\n"},
      {"ec as rsa", &ec, &TavCryptoKeyPair::StoreRSAPrivateToString, nullptr},
      {"ec as rsa public", &ec, &TavCryptoKeyPair::StoreRSAPublicToString, nullptr},
  };
  for (const Case& c : aCases) {
    bool bOk = (c.pKey->*c.pfn)(s, err, sErr);
    ASSERT_EQ(c.pszBegin != nullptr, bOk) << c.pszLabel << ": " << sErr;
    if (bOk) {
      EXPECT_EQ(0, s.Find(c.pszBegin)) << c.pszLabel;
      EXPECT_EQ('\n', s[s.GetLength() - 1]) << c.pszLabel;
    } else {
      EXPECT_STREQ("failed to extract RSA key (maybe key is not RSA?)", sErr) << c.pszLabel;
      EXPECT_TRUE(s.IsEmpty());
    }
  }
}

TEST(CryptoKeyPair, GenerationLimits) {
  TavCryptoKeyPair key;
  TavTermErr err;
  Str sErr;
  EXPECT_FALSE(key.GenerateRSA(4, 2048, err, sErr));
  EXPECT_STREQ("public exponent 4 is not odd", sErr);
  EXPECT_FALSE(key.GenerateRSA(0, 16385, err, sErr));
  EXPECT_STREQ("RSA bits too large: 16385", sErr);
  EXPECT_FALSE(key.GenerateRSA(3, 256, err, sErr));  // below OpenSSL's minimum
  EXPECT_FALSE(key.IsValid());
}

TEST(CryptoKeyPair, LoadRoundTripCopyAndRefusals) {
  zemo::test::CTempDir dir;
  TavCryptoKeyPair key;
  TavTermErr err;
  Str sErr, sPem, sPub1, sPub2;
  ASSERT_TRUE(key.GenerateP256(err, sErr));
  ASSERT_TRUE(key.StorePrivateToString(sPem, err, sErr));
  ASSERT_TRUE(key.StorePublicToString(sPub1, err, sErr));
  dir.Write("key.pem", std::string(sPem));
  TavCryptoKeyPair loaded;
  ASSERT_TRUE(loaded.LoadFromFile(dir.File("key.pem").c_str(), err, sErr)) << sErr;
  TavCryptoKeyPair copy(loaded);
  loaded.Free();
  ASSERT_TRUE(copy.StorePublicToString(sPub2, err, sErr));
  EXPECT_EQ(sPub1, sPub2);

  dir.Write("big.pem", std::string(1048577, 'A'));
  dir.Write("cert-only.pem", "-----BEGIN CERTIFICATE-----\nAAAA\n-----END CERTIFICATE-----\n");
  dir.Write("empty.pem", "");
  struct Case {
    const char* pszLabel;
    std::string sPath;
    std::string sErrStart;
  } aCases[] = {
      {"missing", dir.File("none.pem"), "key file not found at '" + dir.File("none.pem") + "'"},
      {"too large", dir.File("big.pem"), "'" + dir.File("big.pem") + "': key file too large"},
      {"no key", dir.File("cert-only.pem"), "reading key: "},
      {"empty", dir.File("empty.pem"), "key is empty"},
      {"no path", "", "empty key path"},
  };
  for (const Case& c : aCases) {
    copy = key;
    ASSERT_TRUE(copy.IsValid());
    EXPECT_FALSE(copy.LoadFromFile(c.sPath.c_str(), err, sErr)) << c.pszLabel;
    EXPECT_EQ(0, sErr.Find(c.sErrStart.c_str())) << c.pszLabel << ": " << sErr;
    EXPECT_EQ(TavTErr_Failure, err) << c.pszLabel;
    EXPECT_FALSE(copy.IsValid()) << c.pszLabel;
  }
}

// Certificates made in the test, trusted through an installed store.
class CryptoX509 : public ::testing::Test {
 protected:
  static X509_STORE* TestStore(TavTermErr&, Str&) { return s_pStore; }
  void SetUp() override {
    TavTermErr err;
    Str sErr;
    ASSERT_TRUE(m_rootKey.GenerateP256(err, sErr));
    ASSERT_TRUE(m_leafKey.GenerateP256(err, sErr));
    m_pRoot =
        Make(m_rootKey, "Root CA", nullptr, nullptr, -86400, 86400, "critical,CA:TRUE", nullptr);
    s_pStore = X509_STORE_new();
    X509_STORE_add_cert(s_pStore, m_pRoot);
    CTavCryptoHooks hooks;
    hooks.pfnGetTrustStore = &TestStore;
    TavCryptoInstallLibHooks(hooks);
  }
  void TearDown() override {
    TavCryptoInstallLibHooks(CTavCryptoHooks());
    X509_STORE_free(s_pStore);
    X509_free(m_pRoot);
  }
  X509* Make(const TavCryptoKeyPair& key, const char* pszCN, X509* pIssuer,
             const TavCryptoKeyPair* pIssuerKey, long nFrom, long nTo, const char* pszBasic,
             const char* pszEku) {
    X509* p = X509_new();
    X509_set_version(p, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(p), 7);
    X509_gmtime_adj(X509_getm_notBefore(p), nFrom);
    X509_gmtime_adj(X509_getm_notAfter(p), nTo);
    X509_set_pubkey(p, key.GetKey());
    if (pszCN != nullptr) {
      X509_NAME_add_entry_by_txt(X509_get_subject_name(p), "CN", MBSTRING_UTF8,
                                 reinterpret_cast<const unsigned char*>(pszCN), -1, -1, 0);
    } else {
      X509_NAME_add_entry_by_txt(X509_get_subject_name(p), "O", MBSTRING_UTF8,
                                 reinterpret_cast<const unsigned char*>("NoCN"), -1, -1, 0);
    }
    X509_set_issuer_name(p, X509_get_subject_name(pIssuer != nullptr ? pIssuer : p));
    X509V3_CTX ctx;
    X509V3_set_ctx(&ctx, pIssuer != nullptr ? pIssuer : p, p, nullptr, nullptr, 0);
    for (auto [nNid, pszValue] :
         {std::pair{NID_basic_constraints, pszBasic}, std::pair{NID_ext_key_usage, pszEku}}) {
      if (pszValue == nullptr) continue;
      X509_EXTENSION* pExt = X509V3_EXT_conf_nid(nullptr, &ctx, nNid, pszValue);
      X509_add_ext(p, pExt, -1);
      X509_EXTENSION_free(pExt);
    }
    X509_sign(p, (pIssuerKey != nullptr ? *pIssuerKey : key).GetKey(), EVP_sha256());
    return p;
  }
  TavX509Certificate Leaf(long nFrom, long nTo, const char* pszEku = "serverAuth,clientAuth",
                          const char* pszCN = "server") {
    TavX509Certificate cert;
    cert.Attach(Make(m_leafKey, pszCN, m_pRoot, &m_rootKey, nFrom, nTo, "CA:FALSE", pszEku));
    return cert;
  }
  static inline X509_STORE* s_pStore = nullptr;
  TavCryptoKeyPair m_rootKey, m_leafKey;
  X509* m_pRoot = nullptr;
};

TEST_F(CryptoX509, InfoNamesAndUsages) {
  TavTermErr err;
  Str sErr;
  struct Case {
    const char* pszLabel;
    const char* pszCN;
    const char* pszEku;
    const char* pszDisplay;
    std::vector<const char*> usages;
  } aCases[] = {
      {"server",
       "server",
       "serverAuth,clientAuth",
       "server (Root CA)",
       {"1.3.6.1.5.5.7.3.1", "1.3.6.1.5.5.7.3.2"}},
      {"no eku", "server", nullptr, "server (Root CA)", {}},
      {"no cn", nullptr, "codeSigning", " (Root CA)", {"1.3.6.1.5.5.7.3.3"}},
  };
  for (const Case& c : aCases) {
    TavX509Certificate cert = Leaf(-60, 3600, c.pszEku, c.pszCN);
    TavCertificateDesc desc;
    ASSERT_TRUE(cert.GetInfo(desc, err, sErr)) << c.pszLabel << ": " << sErr;
    EXPECT_STREQ(c.pszDisplay, desc.m_sDisplayName) << c.pszLabel;
    EXPECT_EQ(c.usages.size(), desc.m_setIntendedUsage.GetCount()) << c.pszLabel;
    for (const char* p : c.usages)
      EXPECT_TRUE(desc.m_setIntendedUsage.Contains(p)) << c.pszLabel << " " << p;
    EXPECT_EQ(3600, (desc.m_tNotAfter - desc.m_tNotBefore).GetTimeSpan() - 60) << c.pszLabel;
    Str sPem;
    ASSERT_TRUE(cert.StoreToString(sPem, err, sErr));
    TavX509Certificate again;
    ASSERT_TRUE(again.LoadFromBuffer(sPem, sPem.GetLength(), err, sErr));
    Str sBody;
    ASSERT_TRUE(again.GetBody(sBody, err, sErr));
    EXPECT_EQ(desc.m_sBody, sBody) << c.pszLabel;
  }
}

TEST_F(CryptoX509, ValidityBoundsAndTlsPair) {
  TavX509Certificate cert = Leaf(-60, 3600);
  TavTermErr err;
  Str sErr;
  CTime tStart, tEnd;
  ASSERT_TRUE(cert.GetNotBefore(tStart, err, sErr));
  ASSERT_TRUE(cert.GetNotAfter(tEnd, err, sErr));
  EXPECT_TRUE(cert.IsActiveAt(tStart, err, sErr));
  EXPECT_FALSE(cert.IsActiveAt(tEnd, err, sErr));
  EXPECT_STREQ("certificate has expired", sErr);
  EXPECT_FALSE(cert.IsActiveAt(tStart - CTimeSpan(1), err, sErr));
  EXPECT_STREQ("certificate is not yet active", sErr);
  EXPECT_TRUE(cert.IsGoodForTLS(m_leafKey, err, sErr)) << sErr;
  EXPECT_FALSE(cert.IsGoodForTLS(m_rootKey, err, sErr));
  EXPECT_STREQ("private key does not match", sErr);
  EXPECT_FALSE(cert.IsGoodForTLS(TavCryptoKeyPair(), err, sErr));
  EXPECT_STREQ("invalid/NULL private key", sErr);
}

TEST_F(CryptoX509, ChainVerification) {
  TavTermErr err;
  Str sErr, sChain, sRootPem, sLeafPem;
  TavX509Certificate root;
  ASSERT_TRUE(X509_up_ref(m_pRoot));
  root.Attach(m_pRoot);
  ASSERT_TRUE(root.StoreToString(sRootPem, err, sErr));
  EXPECT_TRUE(root.ComposeChain(false, sChain, err, sErr)) << sErr;
  EXPECT_TRUE(sChain.IsEmpty());
  EXPECT_TRUE(root.ComposeChain(true, sChain, err, sErr)) << sErr;
  EXPECT_EQ(sRootPem + "\n", sChain);

  TavX509Certificate expired = Leaf(-7200, -3600);
  ASSERT_TRUE(expired.StoreToString(sLeafPem, err, sErr));
  EXPECT_TRUE(expired.ComposeChain(true, sChain, err, sErr)) << sErr;  // no time check
  EXPECT_EQ(sLeafPem + "\n" + sRootPem + "\n", sChain);
  EXPECT_FALSE(expired.VerifyWithChainAt(CTime::GetCurrentTime(), err, sErr));
  EXPECT_STREQ("certificate has expired (at 'server')", sErr);
  EXPECT_TRUE(expired.VerifyWithChainAt(CTime::GetCurrentTime() - CTimeSpan(5400), err, sErr))
      << sErr;

  TavCryptoKeyPair stranger;
  ASSERT_TRUE(stranger.GenerateP256(err, sErr));
  TavX509Certificate untrusted;
  untrusted.Attach(Make(stranger, "stranger", nullptr, nullptr, -60, 3600, nullptr, nullptr));
  EXPECT_FALSE(untrusted.ComposeChain(true, sChain, err, sErr));
  EXPECT_EQ(0, sErr.Find("self-signed certificate")) << sErr;
  EXPECT_TRUE(sChain.IsEmpty());
}

}  // namespace
