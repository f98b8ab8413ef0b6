// tls-lib-test.cpp: the TLS library layer: the shared client context and
// its roots, the protocol floor and cipher defaults seen in real
// handshakes, cipher lists, curves, clean-up, and the hooks lent to the
// crypto library.
#include "portable/net/tav-tls-lib.h"

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "portable/net/tav-root-certs.h"
#include "portable/net/tests/tls-lib-test-support.h"
#include "testsupport/temp-dir.h"

namespace {

using CStr = TAV::CStringT<char>;
using namespace zemo::test;

// Exercises the shared TLS client context and contexts made for a single caller: which roots they
// load, which protocols and suites they accept in in-memory handshakes, and how cipher lists,
// curves and clean-up behave. The shared context, the root settings and OpenSSL's error queue are
// process-wide, so the fixture resets them around each test. A test must change the root settings
// before its first Shared call, because later calls return the context already built. Contexts
// from OpenSSL_Init_Context belong to the test, which frees them.
class CRecordingCallbacks : public ICopyCallbacks {
 public:
  void cbLog(eLogLevel nLevel, const CStr& sText, void*) override {
    m_lines.push_back({nLevel, sText.GetRawString()});
  }
  std::vector<std::pair<int, std::string>> m_lines;
};

// Counts certificates and revocation lists alike. The list is borrowed from the store, so there is
// nothing to free.
int StoreObjects(SSL_CTX* pCtx) {
  return sk_X509_OBJECT_num(X509_STORE_get0_objects(SSL_CTX_get_cert_store(pCtx)));
}

// Each test starts without a shared context and leaves none behind.
class TlsLibTest : public ::testing::Test {
 protected:
  void SetUp() override { Reset(); }
  void TearDown() override { Reset(); }
  static void Reset() {
    CStr sErr;
    // The result is ignored, as the call also returns false when nothing has been set up.
    OpenSSL_Cleanup_Global(sErr);
    g_ssl_use_system_roots = true;
    g_ssl_root_ca_files = TavRootCaFiles();
    ERR_clear_error();
  }
  // A failure is recorded without ending the test, so callers that go on to use the context check
  // it for null first.
  SSL_CTX* Shared(ICopyCallbacks* pCallbacks = nullptr) {
    SSL_CTX* pCtx = nullptr;
    TavTermErr err;
    CStr sErr;
    EXPECT_TRUE(OpenSSL_Init_V23_global(pCtx, pCallbacks, err, sErr)) << sErr.GetRawString();
    return pCtx;
  }
  // A full handshake of a client session of `pClientCtx` with a server.
  static bool Handshake(SSL_CTX* pClientCtx, SSL_CTX* pServerCtx) {
    SSL* pClient = SSL_new(pClientCtx);
    SSL* pServer = SSL_new(pServerCtx);
    const bool bOk = MemoryHandshake(pClient, pServer);
    // Freeing the sessions also frees the BIO pair that joins them.
    SSL_free(pClient);
    SSL_free(pServer);
    return bOk;
  }
  CTempDir m_dir;
};

TEST_F(TlsLibTest, SharedContextIsMadeOnceAndTrustsTheChosenRoots) {
  EVP_PKEY* pKey = MakeKey(false);
  X509* pRoot = MakeCert(pKey, "Built-in Root", -1, 30);
  m_dir.Write("embedded.pem", ToPem(pRoot));
  X509_free(pRoot);
  EVP_PKEY_free(pKey);
  const bool bHaveBundle = access(TavRootCaFiles().m_sSystem, R_OK) == 0;
  struct Case {
    const char* pszLabel;
    bool bSystem;
    bool bEmbedded;
    // The built-in set holds exactly one certificate. The number of system anchors varies by
    // machine, so that case takes a wide range whose lower end the built-in root alone could not
    // reach.
    int nMin, nMax;
  };
  const Case cases[] = {
      {"built-in set only", false, true, 1, 1},
      {"nothing configured", false, false, 0, 0},
      {"built-in set and the system's anchors", true, true, 51, 100000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pszLabel);
    if (c.bSystem && !bHaveBundle) continue;  // no ca-certificates bundle here
    // Without this the next case would get the context of the previous one, with its roots. It
    // also puts the embedded file setting back.
    Reset();
    g_ssl_use_system_roots = c.bSystem;
    if (c.bEmbedded) g_ssl_root_ca_files.m_sEmbedded = m_dir.File("embedded.pem").c_str();
    SSL_CTX* pCtx = Shared();
    ASSERT_NE(pCtx, nullptr);
    EXPECT_EQ(pCtx, Shared()) << "a second call returns the same context";
    EXPECT_GE(StoreObjects(pCtx), c.nMin);
    EXPECT_LE(StoreObjects(pCtx), c.nMax);
    // Caching for servers only means that client sessions are not stored in the shared context.
    EXPECT_EQ(SSL_SESS_CACHE_SERVER, SSL_CTX_get_session_cache_mode(pCtx));
  }
}

// The file can be read but holds no PEM block, so loading it fails. That must cost one log line
// and not the context.
TEST_F(TlsLibTest, UnloadableRootSetIsLoggedAndTheContextStillWorks) {
  m_dir.Write("garbage.pem", "no certificate here\n");
  g_ssl_use_system_roots = false;
  g_ssl_root_ca_files.m_sEmbedded = m_dir.File("garbage.pem").c_str();
  CRecordingCallbacks callbacks;
  SSL_CTX* pCtx = Shared(&callbacks);
  ASSERT_NE(pCtx, nullptr);
  // The entry is indexed next, so a wrong count has to stop the test here.
  ASSERT_EQ(1u, callbacks.m_lines.size());
  EXPECT_EQ(2, callbacks.m_lines[0].first);
  EXPECT_EQ(0u, callbacks.m_lines[0].second.find(
                    "SSL: Cannot load trusted root certificates from 'embedded_cacert': "));
  EXPECT_EQ(0u, ERR_peek_error()) << "the queue was emptied into the text";
  SSL_CTX* pServer = MakeServerContext();
  // The server's self-signed certificate is in no root set here, so this shows that the context
  // can complete a handshake, not that the certificate is trusted.
  EXPECT_TRUE(Handshake(pCtx, pServer));
  SSL_CTX_free(pServer);
}

TEST_F(TlsLibTest, ClientContextsRefuseOldProtocolsAndWeakSuites) {
  struct Case {
    const char* pszLabel;
    int nMaxVersion;
    const char* pszServerCiphers;
    bool bConnects;
  };
  const Case cases[] = {
      {"TLS 1.3", 0, nullptr, true},
      {"TLS 1.2 forward-secret AEAD", TLS1_2_VERSION, "ECDHE-RSA-AES128-GCM-SHA256", true},
      {"TLS 1.1", TLS1_1_VERSION, nullptr, false},
      {"TLS 1.0", TLS1_VERSION, nullptr, false},
      {"TLS 1.2 static RSA with SHA-1", TLS1_2_VERSION, "AES128-SHA", false},
      {"TLS 1.2 ECDHE CBC with SHA-1", TLS1_2_VERSION, "ECDHE-RSA-AES256-SHA", false},
      {"TLS 1.2 3DES", TLS1_2_VERSION, "DES-CBC3-SHA", false},
  };
  SSL_CTX* pOwn = nullptr;
  TavTermErr err;
  CStr sErr;
  // Each case runs against this context and the shared one, which holds both ways of making a
  // context to the same limits.
  ASSERT_TRUE(OpenSSL_Init_Context(pOwn, false, nullptr, err, sErr));
  SSL_CTX* pShared = Shared();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pszLabel);
    SSL_CTX* pServer = MakeServerContext(c.nMaxVersion, c.pszServerCiphers);
    EXPECT_EQ(c.bConnects, Handshake(pShared, pServer)) << "shared client context";
    EXPECT_EQ(c.bConnects, Handshake(pOwn, pServer)) << "new context";
    SSL_CTX_free(pServer);
  }
  // The historic suites come back only when asked for by name.
  ASSERT_TRUE(OpenSSL_SetCipherList(pOwn, TAV_SSL_LEGACY_DEFAULT_CIPHERS, err, sErr));
  SSL_CTX* pServer = MakeServerContext(TLS1_2_VERSION, "AES128-SHA");
  // The loop above saw this same server setup refused, so the cipher list alone makes the
  // difference.
  EXPECT_TRUE(Handshake(pOwn, pServer));
  SSL_CTX_free(pServer);
  OpenSSL_Context_Free(pOwn);
}

TEST_F(TlsLibTest, CipherListsAreReadAndSet) {
  SSL_CTX* pCtx = nullptr;
  TavTermErr err;
  CStr sErr;
  ASSERT_TRUE(OpenSSL_Init_Context(pCtx, false, nullptr, err, sErr));
  CStr sList;
  ASSERT_TRUE(OpenSSL_GetCipherList(pCtx, sList, err, sErr));
  const std::string sDefault = sList.GetRawString();
  ASSERT_FALSE(sDefault.empty());
  // The list must not end in a separator.
  EXPECT_NE(':', sDefault.back());
  EXPECT_NE(std::string::npos, sDefault.find("ECDHE-RSA-AES128-GCM-SHA256"));
  // The colon appended to the list lets "-SHA:" find a suite ending in -SHA even in last place,
  // without matching names that end in -SHA256.
  for (const char* pszWeak : {"RC4", "DES", "MD5", "EXP", "NULL", "PSK", "SRP", "-SHA:"})
    EXPECT_EQ(std::string::npos, (sDefault + ":").find(pszWeak)) << pszWeak;

  struct Case {
    const char* pszLabel;
    const char* pszList;
    bool bOk;
    const char* pszExpectIn;  // a name the list then holds
  };
  const Case cases[] = {
      {"empty list changes nothing", "", true, "ECDHE-RSA-AES128-GCM-SHA256"},
      {"no usable name", "NOT-A-CIPHER:RC4-MD5", false, "ECDHE-RSA-AES128-GCM-SHA256"},
      {"explicit legacy list", TAV_SSL_LEGACY_DEFAULT_CIPHERS, true, "AES128-SHA"},
  };
  // The cases run in order on one context. The rejected list must leave the earlier one in force,
  // so the second case still expects the default suite.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pszLabel);
    err = TavTermErr();
    sErr.Empty();
    EXPECT_EQ(c.bOk, OpenSSL_SetCipherList(pCtx, c.pszList, err, sErr));
    if (!c.bOk) {
      EXPECT_EQ(TavTErr_Failure, err.m_eErr);
      EXPECT_NE(-1, sErr.Find("[")) << "library text with its code";
      EXPECT_EQ('\n', sErr.GetRawString()[sErr.GetLength() - 1]);
      // The library's errors must have been moved into the text, leaving the queue empty.
      EXPECT_EQ(0u, ERR_peek_error());
    }
    ASSERT_TRUE(OpenSSL_GetCipherList(pCtx, sList, err, sErr));
    // The colons on both sides make this a search for a whole name. Without them `AES128-SHA`
    // would also be found inside `AES128-SHA256`.
    EXPECT_NE(
        std::string::npos,
        (std::string(sList.GetRawString()) + ":").find(std::string(":") + c.pszExpectIn + ":"))
        << sList.GetRawString();
  }
  OpenSSL_Context_Free(pCtx);
}

// The two failures stop at different steps: `no-such-curve` is unknown to OpenSSL, while `SHA256`
// is a known short name that is not a curve, so its lookup succeeds and making the key fails.
TEST_F(TlsLibTest, EcdhCurveByShortName) {
  struct Case {
    const char* pszCurve;
    bool bOk;
    const char* pszText;
  };
  const Case cases[] = {
      {"prime256v1", true, ""},
      {"no-such-curve", false, "Failed to look up elliptic curve 'no-such-curve'"},
      {"SHA256", false, "Failed to create EC_KEY for elliptic curve 'SHA256'"},
  };
  SSL_CTX* pCtx = nullptr;
  TavTermErr err;
  CStr sErr;
  ASSERT_TRUE(OpenSSL_Init_Context(pCtx, false, nullptr, err, sErr));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pszCurve);
    err = TavTermErr();
    // A foreign error kind is planted so that the check below proves that success resets it and
    // failure replaces it.
    err.m_eErr = TavTErr_Network;
    sErr.Empty();
    EXPECT_EQ(c.bOk, OpenSSL_SetECDHPerfectSecrecy(pCtx, c.pszCurve, err, sErr));
    EXPECT_EQ(c.bOk ? TavTErr_None : TavTErr_Failure, err.m_eErr);
    EXPECT_STREQ(c.pszText, sErr);
  }
  OpenSSL_Context_Free(pCtx);
}

TEST_F(TlsLibTest, CleanUpOnceThenSetUpAgain) {
  CStr sErr;
  // This has to come before the first Shared call, while there is no context to load the roots
  // into.
  EXPECT_FALSE(OpenSSL_LoadSystemRootCACerts(sErr));
  EXPECT_STREQ("SSL context is not initialized yet", sErr);
  SSL_CTX* pCtx = Shared();
  ASSERT_NE(pCtx, nullptr);
  if (access(TavRootCaFiles().m_sSystem, R_OK) == 0) {
    EXPECT_TRUE(OpenSSL_LoadSystemRootCACerts(sErr)) << sErr.GetRawString();
  }
  EXPECT_TRUE(OpenSSL_Cleanup_Global(sErr));
  sErr.Empty();
  // A second clean-up has nothing left to release and reports that instead of succeeding again.
  EXPECT_FALSE(OpenSSL_Cleanup_Global(sErr));
  EXPECT_STREQ("SSL Library not initialized", sErr);
  TavTermErr err;
  // Setting up again after a clean-up must work, and the clean-up that follows must succeed once
  // more.
  EXPECT_TRUE(OpenSSL_Init_Global(err, sErr));
  EXPECT_TRUE(OpenSSL_Cleanup_Global(sErr));
}

TEST_F(TlsLibTest, CryptoLibraryUsesTheSharedTrustStoreAndServerPairTest) {
  TavTermErr err;
  CStr sErr;
  EXPECT_TRUE(TavCryptoInit(err, sErr));
  // Comparing pointers shows that the crypto library uses the very store of the shared context and
  // not a copy.
  EXPECT_EQ(SSL_CTX_get_cert_store(Shared()), TavCryptoGetTrustStore(err, sErr));

  EVP_PKEY* pEc = MakeKey(false);
  // Both keys are P-256, so the mismatch lies in the key itself and not in its type.
  EVP_PKEY* pOther = MakeKey(false);
  X509* pCert = MakeCert(pEc, "localhost", -1, 2, "serverAuth");
  struct Case {
    const char* pszLabel;
    EVP_PKEY* pKey;
    bool bOk;
  };
  const Case cases[] = {
      {"P-256 key and its certificate", pEc, true},
      {"another key", pOther, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pszLabel);
    err = TavTermErr();
    EXPECT_EQ(c.bOk, TavCryptoGetLibHooks().pfnCheckServerPair(pCert, c.pKey, err, sErr));
    // A key that does not belong to the certificate is reported as refused, not as a general
    // failure.
    EXPECT_EQ(c.bOk ? TavTErr_None : TavTErr_Refused, err.m_eErr);
  }
  X509_free(pCert);
  EVP_PKEY_free(pEc);
  EVP_PKEY_free(pOther);
}

}  // namespace
