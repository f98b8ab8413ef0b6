// cert-chain-test.cpp: the server certificate check and the chain
// composer over a root, an intermediate and a leaf made by the openssl
// tool, which also judges the chains (openssl verify).
#include <gtest/gtest.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <string>
#include <vector>

#include "portable/crypto/tav-cert-chain.h"
#include "portable/crypto/tav-crypto-lib.h"
#include "testsupport/peer-process.h"
#include "testsupport/temp-dir.h"

namespace {

using CStr = TAV::CStringT<char>;
using zemo::test::RunToEnd;

// The store that the library gets through the hook. The hook is a plain function pointer and
// cannot reach fixture members, so the pointer lives at namespace scope. The fixture owns it:
// Trust replaces it and TearDown frees it.
X509_STORE* g_pStore = nullptr;
X509_STORE* TestStore(TavTermErr&, CStr&) { return g_pStore; }

class CertChain : public ::testing::Test {
 protected:
  // Runs once for the suite, so the tests share one set of keys and certificates and must not
  // alter those files.
  static void SetUpTestSuite() {
    s_pDir = new zemo::test::CTempDir();
    auto& d = *s_pDir;
    // The intermediate needs CA:TRUE and keyCertSign, or OpenSSL would not accept it as the issuer
    // of the leaf.
    d.Write("ca.ext", "basicConstraints=critical,CA:TRUE\nkeyUsage=keyCertSign,cRLSign\n");
    // serverAuth is the usage 1.3.6.1.5.5.7.3.1 that the test of reading a certificate looks for.
    d.Write("leaf.ext", "basicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n");
    // The order matters, as each step reads files written by earlier ones: the root signs itself,
    // the root key signs the intermediate, and the intermediate key signs the leaf. other.key
    // belongs to no certificate, and leaf.der is the leaf again in a form that is not PEM.
    const std::vector<std::vector<std::string>> steps = {
        {"ecparam", "-name", "prime256v1", "-genkey", "-noout", "-out", d.File("root.key")},
        {"req", "-x509", "-new", "-key", d.File("root.key"), "-subj", "/CN=Test Root", "-days",
         "30", "-addext", "basicConstraints=critical,CA:TRUE", "-out", d.File("root.pem")},
        {"ecparam", "-name", "prime256v1", "-genkey", "-noout", "-out", d.File("mid.key")},
        {"req", "-new", "-key", d.File("mid.key"), "-subj", "/CN=Test Intermediate", "-out",
         d.File("mid.csr")},
        {"x509", "-req", "-in", d.File("mid.csr"), "-CA", d.File("root.pem"), "-CAkey",
         d.File("root.key"), "-set_serial", "2", "-days", "30", "-extfile", d.File("ca.ext"),
         "-out", d.File("mid.pem")},
        {"genpkey", "-algorithm", "RSA", "-pkeyopt", "rsa_keygen_bits:2048", "-out",
         d.File("leaf.key")},
        {"req", "-new", "-key", d.File("leaf.key"), "-subj", "/CN=server.test", "-out",
         d.File("leaf.csr")},
        {"x509", "-req", "-in", d.File("leaf.csr"), "-CA", d.File("mid.pem"), "-CAkey",
         d.File("mid.key"), "-set_serial", "3", "-days", "30", "-extfile", d.File("leaf.ext"),
         "-out", d.File("leaf.pem")},
        {"genpkey", "-algorithm", "RSA", "-pkeyopt", "rsa_keygen_bits:2048", "-out",
         d.File("other.key")},
        {"x509", "-in", d.File("leaf.pem"), "-outform", "DER", "-out", d.File("leaf.der")},
    };
    for (auto args : steps) {
      args.insert(args.begin(), "openssl");
      // After the insert args[0] is "openssl", so args[1] names the failed subcommand, such as
      // "req".
      ASSERT_TRUE(RunToEnd(args)) << args[1];
    }
  }
  static void TearDownTestSuite() {
    delete s_pDir;
    s_pDir = nullptr;
  }
  // Trusts the certificates of the named files.
  void Trust(const std::vector<std::string>& files) {
    // A test may call Trust more than once, and each call starts from an empty store. On the first
    // call the pointer is null, which X509_STORE_free ignores.
    X509_STORE_free(g_pStore);
    g_pStore = X509_STORE_new();
    for (const auto& f : files) {
      BIO* pBio = BIO_new_file(s_pDir->File(f).c_str(), "r");
      X509* pCert = PEM_read_bio_X509(pBio, nullptr, nullptr, nullptr);
      BIO_free(pBio);
      // The store takes its own reference, so the X509_free below gives up only the local one.
      X509_STORE_add_cert(g_pStore, pCert);
      X509_free(pCert);
    }
    CTavCryptoHooks hooks;
    hooks.pfnGetTrustStore = &TestStore;
    TavCryptoInstallLibHooks(hooks);
  }
  void TearDown() override {
    // The default hooks go back in first, so that the library no longer has a way to the store
    // when it is freed. The null afterwards keeps the next Trust from freeing it twice.
    TavCryptoInstallLibHooks(CTavCryptoHooks());
    X509_STORE_free(g_pStore);
    g_pStore = nullptr;
  }
  static CStr F(const char* psz) { return CStr(s_pDir->File(psz).c_str()); }
  static std::string Pem(const char* psz) {
    // Trailing newlines are cut so that expected chains can be joined with exactly one blank line
    // between certificates.
    std::string s = s_pDir->Read(psz);
    while (!s.empty() && s.back() == '\n') s.pop_back();
    return s;
  }
  static inline zemo::test::CTempDir* s_pDir = nullptr;
};

TEST_F(CertChain, ChainsWithAndWithoutTheRoot) {
  Trust({"root.pem", "mid.pem"});
  TavTermErr err;
  CStr sChain, sErr;
  // The first flag asks for the root as well; the second accepts a chain that stops short of a
  // self-signed root.
  ASSERT_TRUE(TavComposeCertificateChain(F("leaf.pem"), false, false, sChain, err, sErr))
      << sErr.GetRawString();
  EXPECT_EQ(std::string(sChain.GetRawString()), Pem("leaf.pem") + "\n\n" + Pem("mid.pem"));
  ASSERT_TRUE(TavComposeCertificateChain(F("leaf.pem"), true, false, sChain, err, sErr));
  const std::string sFull = sChain.GetRawString();
  EXPECT_EQ(sFull, Pem("leaf.pem") + "\n\n" + Pem("mid.pem") + "\n\n" + Pem("root.pem"));
  // openssl verifies the leaf with the untrusted rest of our chain.
  s_pDir->Write("untrusted.pem", Pem("mid.pem") + "\n");
  // Only the root is trusted here. The intermediate is passed as untrusted, so success shows that
  // it really links the leaf to the root.
  EXPECT_TRUE(RunToEnd({"openssl", "verify", "-CAfile", s_pDir->File("root.pem"), "-untrusted",
                        s_pDir->File("untrusted.pem"), s_pDir->File("leaf.pem")}));
  // A trusted self-signed root without the root: empty and fine.
  ASSERT_TRUE(TavComposeCertificateChain(F("root.pem"), false, false, sChain, err, sErr));
  EXPECT_TRUE(sChain.IsEmpty());
}

TEST_F(CertChain, MissingIssuersAndPartialChains) {
  Trust({"mid.pem"});
  TavTermErr err;
  CStr sChain, sErr;
  // The intermediate is in the store but its own issuer is not, so the chain cannot be completed
  // and the call fails unless partial chains are allowed.
  EXPECT_FALSE(TavComposeCertificateChain(F("leaf.pem"), false, false, sChain, err, sErr));
  EXPECT_EQ(err, TavTErr_Failure);
  // The root is asked for too, but none is available, so the partial chain ends at the
  // intermediate.
  ASSERT_TRUE(TavComposeCertificateChain(F("leaf.pem"), true, true, sChain, err, sErr))
      << sErr.GetRawString();
  EXPECT_EQ(std::string(sChain.GetRawString()), Pem("leaf.pem") + "\n\n" + Pem("mid.pem"));
  // This replaces the store, so the intermediate is gone and the search already stops at the leaf,
  // whose name the message gives.
  Trust({"root.pem"});
  EXPECT_FALSE(TavComposeCertificateChain(F("leaf.pem"), false, false, sChain, err, sErr));
  EXPECT_EQ(std::string(sErr.GetRawString()),
            "unable to get local issuer certificate, at 'server.test'");
  EXPECT_FALSE(TavComposeCertificateChain(F("leaf.der"), false, false, sChain, err, sErr));
  // Searching backwards from position 0 can match only at the start, so this tests the prefix and
  // leaves the rest of the message open.
  EXPECT_EQ(std::string(sErr.GetRawString()).rfind("failed to read certificate: ", 0), 0u);
}

TEST_F(CertChain, ReadAndVerifyCertificateWithItsKey) {
  TavTermErr err;
  CStr sErr;
  TavCertificateDesc desc;
  ASSERT_TRUE(TavReadAndVerifyCertificate(F("leaf.pem"), F("leaf.key"), true, desc, err, sErr))
      << sErr.GetRawString();
  EXPECT_STREQ(desc.m_sSubjectCN, "server.test");
  EXPECT_STREQ(desc.m_sIssuerCN, "Test Intermediate");
  EXPECT_TRUE(desc.m_setIntendedUsage.Contains("1.3.6.1.5.5.7.3.1"));
  // With an empty key path there is no key to compare, and the certificate alone is enough.
  ASSERT_TRUE(TavReadAndVerifyCertificate(F("leaf.pem"), CStr(), true, desc, err, sErr));
  // other.key is RSA with 2048 bits like the leaf's key, so the refusal must come from the key's
  // value and not from its type or size.
  EXPECT_FALSE(TavReadAndVerifyCertificate(F("leaf.pem"), F("other.key"), true, desc, err, sErr));
  EXPECT_STREQ(sErr, "private key does not match");
  EXPECT_STREQ(desc.m_sSubjectCN, "server.test");  // described all the same
  EXPECT_FALSE(TavReadAndVerifyCertificate(F("missing.pem"), CStr(), false, desc, err, sErr));
  EXPECT_EQ(std::string(sErr.GetRawString()).rfind("loading from file: ", 0), 0u);
}

}  // namespace
