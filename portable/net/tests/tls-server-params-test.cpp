// tls-server-params-test.cpp: the server's TLS record (pair loading and
// its check, copies) and the server context (file checks, cipher order and
// protocol floor, certificate chains).
#include "portable/net/tav-tls-server-params.h"

#include <openssl/ssl.h>

#include <gtest/gtest.h>

#include <string>

#include "portable/net/tests/tls-test-support.h"

namespace {

using CStr = TAV::CStringT<char>;
using zemo::test::CTlsCerts;

// The suite writes one root and two leaves to disk once, an RSA and a P-256 one, and the tests
// name these files through F(). Each test fills its own TavSSLserverParams from them and looks at
// the record, the message or the SSL_CTX that results. A record that got a context is given
// ReleaseSSLContext() at the end. Whether the files could be made is kept in s_bOk, which SetUp
// checks before each test.
class TlsServerParamsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    s_pCerts = new CTlsCerts;
    s_bOk = s_pCerts->Ok() && s_pCerts->MakeLeaf("rsa", "localhost", "DNS:localhost") &&
            s_pCerts->MakeLeaf("ec", "localhost", "DNS:localhost", true);
    // Readable, but without any PEM block. It serves as a certificate file and as a chain file, to
    // tell "holds nothing" from "does not exist".
    s_pCerts->Dir().Write("nocert.pem", "no certificate in here\n");
  }
  static void TearDownTestSuite() {
    delete s_pCerts;
    s_pCerts = nullptr;
  }
  // A fatal failure in SetUp makes gtest skip the test body, so no test runs on files that were
  // not made.
  void SetUp() override { ASSERT_TRUE(s_bOk); }

  // The file need not exist: "none.key" gives a path in the same folder with nothing behind it.
  static CStr F(const std::string& sName) { return s_pCerts->Path(sName).c_str(); }

  static inline CTlsCerts* s_pCerts = nullptr;
  static inline bool s_bOk = false;
};

TEST_F(TlsServerParamsTest, LoadCertificateChecksThePair) {
  struct CCase {
    const char* pszLabel;
    const char* pszCert;
    const char* pszKey;
    bool bOk;
    const char* pszText;  // part of the message on failure
  } aCases[] = {
      {"RSA pair", "rsa.pem", "rsa.key", true, ""},
      {"P-256 pair", "ec.pem", "ec.key", true, ""},
      {"key of another certificate", "rsa.pem", "ec.key", false,
       "Bad server certificate/private key pair"},
      {"certificate file without one", "nocert.pem", "rsa.key", false, "nocert.pem: "},
      {"missing key file", "rsa.pem", "none.key", false, ""},
  };
  for (const CCase& c : aCases) {
    SCOPED_TRACE(c.pszLabel);
    // A new record for each row, so that the paths kept by a row that loads cannot show up in the
    // emptiness checks of a row that fails.
    TavSSLserverParams params;
    TavTermErr err;
    CStr sErr;
    const bool bOk = params.LoadCertificate(F(c.pszCert), F(c.pszKey), err, sErr);
    // Fatal, because the checks below are chosen by bOk and would test the wrong half of the table
    // row.
    ASSERT_EQ(bOk, c.bOk) << sErr.GetRawString();
    if (bOk) {
      EXPECT_EQ(params.GetCertificatePath(), F(c.pszCert));
      EXPECT_EQ(params.GetPrivateKeyPath(), F(c.pszKey));
      continue;
    }
    EXPECT_NE(err, TavTErr_None);
    EXPECT_NE(sErr.Find(c.pszText), -1) << sErr.GetRawString();
    // A failed load leaves both paths empty, even when each file could be read by itself, as with
    // "rsa.pem" and "ec.key".
    EXPECT_TRUE(params.GetCertificatePath().IsEmpty());
    EXPECT_TRUE(params.GetPrivateKeyPath().IsEmpty());
  }
}

// The copy ends with the inner block and the original is used afterwards. Had the copy given up a
// certificate reference that it never took, the calls on pSsl would work on freed memory.
TEST_F(TlsServerParamsTest, CopiesCountTheCertificateAndShareTheContext) {
  TavSSLserverParams params;
  TavTermErr err;
  CStr sErr;
  ASSERT_TRUE(OpenSSL_SecureServerInit(params, false, F("rsa.pem"), F("rsa.key"), "", "", nullptr,
                                       err, sErr))
      << sErr.GetRawString();
  {
    TavSSLserverParams copy(params);
    EXPECT_EQ(copy.GetContext(), params.GetContext());
    EXPECT_EQ(copy.GetCertificate(), params.GetCertificate());
    copy = copy;  // self-assignment keeps the reference
    EXPECT_NE(copy.GetCertificate(), nullptr);
  }
  // The copy is gone; the record's certificate and context are still whole.
  SSL* pSsl = SSL_new(params.GetContext());
  ASSERT_NE(pSsl, nullptr);
  // The certificate goes first: OpenSSL compares a private key with a certificate already set, so
  // success on the next line also shows that the two still belong together.
  EXPECT_EQ(SSL_use_certificate(pSsl, params.GetCertificate()), 1);
  EXPECT_EQ(SSL_use_PrivateKey(pSsl, params.GetPrivateKey().GetKey()), 1);
  SSL_free(pSsl);
  // The release also clears the pointer, so the record cannot hand out the old context afterwards.
  params.ReleaseSSLContext();
  EXPECT_EQ(params.GetContext(), nullptr);
}

TEST_F(TlsServerParamsTest, SecureServerInitFilesAndCiphers) {
  struct CCase {
    const char* pszLabel;
    const char* pszCert;
    const char* pszKey;
    const char* pszCiphers;
    bool bOk;
    const char* pszText;
    // Read only for rows that succeed; in the failing rows the value has no effect.
    bool bRestricted;  // the context refuses everything below TLS 1.2 by option
  } aCases[] = {
      {"default cipher list", "rsa.pem", "rsa.key", "", true, "", true},
      {"own cipher list", "ec.pem", "ec.key", "ECDHE-ECDSA-AES128-GCM-SHA256", true, "", true},
      {"library defaults", "rsa.pem", "rsa.key", "ALL", true, "", false},
      {"unusable cipher list", "rsa.pem", "rsa.key", "NO-SUCH-CIPHER", false,
       "Cannot use custom cipher list: NO-SUCH-CIPHER", true},
      {"missing certificate", "none.pem", "rsa.key", "", false,
       "Server certificate file not found: ", false},
      {"missing key", "rsa.pem", "none.key", "", false, "Server key file not found: ", false},
      {"mismatched pair", "rsa.pem", "ec.key", "", false,
       "Cannot load certificate/private key pair: Bad server certificate/private key pair", false},
  };
  for (const CCase& c : aCases) {
    SCOPED_TRACE(c.pszLabel);
    TavSSLserverParams params;
    TavTermErr err;
    CStr sErr;
    const bool bOk = OpenSSL_SecureServerInit(params, false, F(c.pszCert), F(c.pszKey), "",
                                              c.pszCiphers, nullptr, err, sErr);
    EXPECT_EQ(bOk, c.bOk) << sErr.GetRawString();
    // This holds for the failing rows too, a missing certificate file included, so there is a
    // context to inspect and to release after a failure.
    ASSERT_NE(params.GetContext(), nullptr) << "the context is stored before any check";
    SSL_CTX* pCtx = params.GetContext();
    // Whatever the list, nothing older than TLS 1.2 is served.
    EXPECT_EQ(SSL_CTX_get_min_proto_version(pCtx), TLS1_2_VERSION);
    if (bOk) {
      // The comparison with the whole mask asks for all three options together. For "ALL" at least
      // one of them has to be absent, and there the floor shows in the minimum protocol version
      // checked above.
      const uint64_t nMask = SSL_OP_NO_TLSv1 | SSL_OP_NO_TLSv1_1 | SSL_OP_CIPHER_SERVER_PREFERENCE;
      EXPECT_EQ((SSL_CTX_get_options(pCtx) & nMask) == nMask, c.bRestricted);
    } else {
      EXPECT_NE(sErr.Find(c.pszText), -1) << sErr.GetRawString();
    }
    // Every row made its own context, the failing ones too, so each row releases it.
    params.ReleaseSSLContext();
  }
}

// The chain is optional: a file without certificates and a path without a file both let the init
// succeed with no extra certificate. "ca.pem" holds one certificate and so gives one.
TEST_F(TlsServerParamsTest, ChainFileAddsItsCertificates) {
  struct CCase {
    const char* pszLabel;
    const char* pszChain;
    bool bOk;
    int nExtra;
  } aCases[] = {
      {"chain with the root", "ca.pem", true, 1},
      {"chain text without certificates", "nocert.pem", true, 0},
      {"no chain file", "absent.pem", true, 0},
  };
  for (const CCase& c : aCases) {
    SCOPED_TRACE(c.pszLabel);
    TavSSLserverParams params;
    TavTermErr err;
    CStr sErr;
    EXPECT_EQ(OpenSSL_SecureServerInit(params, false, F("rsa.pem"), F("rsa.key"), F(c.pszChain), "",
                                       nullptr, err, sErr),
              c.bOk)
        << sErr.GetRawString();
    STACK_OF(X509)* pExtra = nullptr;
    // The stack still belongs to the context: it is not freed here and has to be read before the
    // release below. A null stack counts as 0.
    SSL_CTX_get_extra_chain_certs(params.GetContext(), &pExtra);
    EXPECT_EQ(pExtra ? sk_X509_num(pExtra) : 0, c.nExtra);
    params.ReleaseSSLContext();
  }
}

TEST_F(TlsServerParamsTest, ChainTextNeedsAFirstCertificate) {
  SSL_CTX* pCtx = SSL_CTX_new(TLS_method());
  ASSERT_NE(pCtx, nullptr);
  TavTermErr err;
  CStr sErr;
  // The refused text does not spoil the context: the same pCtx takes a proper chain below.
  EXPECT_FALSE(OpenSSL_LoadCertificateChainStr(pCtx, "not pem\n", err, sErr));
  EXPECT_EQ(err, TavTErr_Failure);
  EXPECT_FALSE(sErr.IsEmpty());
  // The order matters, leaf first and root second, because the first certificate of the text is
  // treated apart from the rest.
  const std::string sText = s_pCerts->Dir().Read("rsa.pem") + s_pCerts->Dir().Read("ca.pem");
  EXPECT_TRUE(OpenSSL_LoadCertificateChainStr(pCtx, sText.c_str(), err, sErr))
      << sErr.GetRawString();
  // Loading again replaces the chain rather than adding to it.
  EXPECT_TRUE(OpenSSL_LoadCertificateChainStr(pCtx, sText.c_str(), err, sErr));
  STACK_OF(X509)* pExtra = nullptr;
  SSL_CTX_get_extra_chain_certs(pCtx, &pExtra);
  // Two certificates went in and one is extra: rsa.pem, the first, is not counted, ca.pem is. If
  // the second load had added to the first, the count would be 2.
  EXPECT_EQ(pExtra ? sk_X509_num(pExtra) : 0, 1);
  SSL_CTX_free(pCtx);
}

}  // namespace
