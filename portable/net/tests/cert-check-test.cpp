// cert-check-test.cpp: the server certificate check (names, expiry,
// verification after a real in-memory handshake), fingerprints against the
// openssl command line, and the PEM/DER certificate and key loaders.
#include "portable/net/tav-cert-check.h"

#include <gtest/gtest.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <string>
#include <vector>

#include "portable/crypto/tav-key-pair.h"
#include "testsupport/temp-dir.h"

namespace {

using Str = TAV::CStringT<char>;

// A certificate signed by `pIssuerKey` (self-signed when no issuer), valid
// from now + nFrom to now + nTo seconds, with the given SAN entries
// ("DNS:a.example.com,IP:127.0.0.1").
X509* MakeCert(EVP_PKEY* pKey, const char* pszCN, const char* pszSan, long nFrom, long nTo,
               X509* pIssuer = nullptr, EVP_PKEY* pIssuerKey = nullptr, bool bCA = false) {
  // The caller owns the returned certificate and releases it with X509_free; both keys stay the
  // caller's.
  X509* pCert = X509_new();
  // The version field counts from zero, so 2 means X.509 v3, the version that permits the
  // extensions added below.
  X509_set_version(pCert, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(pCert), 42);
  // Both offsets count from the moment of the call, so -7200 and -3600 give a certificate that ran
  // out an hour ago, and 3600 and 7200 one that starts in an hour.
  X509_gmtime_adj(X509_getm_notBefore(pCert), nFrom);
  X509_gmtime_adj(X509_getm_notAfter(pCert), nTo);
  X509_set_pubkey(pCert, pKey);
  X509_NAME* pName = X509_get_subject_name(pCert);
  X509_NAME_add_entry_by_txt(pName, "CN", MBSTRING_UTF8,
                             reinterpret_cast<const unsigned char*>(pszCN), -1, -1, 0);
  // The subject has to be filled in before this copy: without an issuer, pName serves as the
  // issuer name too, and that equality is what makes the certificate self-issued.
  X509_set_issuer_name(pCert, pIssuer != nullptr ? X509_get_subject_name(pIssuer) : pName);
  X509V3_CTX ctx;
  X509V3_set_ctx(&ctx, pIssuer != nullptr ? pIssuer : pCert, pCert, nullptr, nullptr, 0);
  // X509_add_ext stores a copy of the extension, so the one built here is still ours and is freed
  // at once.
  auto add = [&](int nNid, const char* pszValue) {
    X509_EXTENSION* pExt = X509V3_EXT_conf_nid(nullptr, &ctx, nNid, pszValue);
    X509_add_ext(pCert, pExt, -1);
    X509_EXTENSION_free(pExt);
  };
  if (pszSan != nullptr) add(NID_subject_alt_name, pszSan);
  // A root has to say CA:TRUE, or verification would not accept it as the issuer of a leaf.
  add(NID_basic_constraints, bCA ? "critical,CA:TRUE" : "CA:FALSE");
  // Signing comes last because the signature covers the names, dates, key and extensions set
  // above; changing one of them afterwards would invalidate it.
  X509_sign(pCert, pIssuerKey != nullptr ? pIssuerKey : pKey, EVP_sha256());
  return pCert;
}

// Takes an extra reference before `pair` goes out of scope, so the key outlives it. The caller
// holds that reference and gives it back with EVP_PKEY_free.
EVP_PKEY* NewKey() {
  TavCryptoKeyPair pair;
  TavTermErr err;
  Str sErr;
  EXPECT_TRUE(pair.GenerateP256(err, sErr)) << sErr;
  EVP_PKEY_up_ref(pair.GetKey());
  return pair.GetKey();
}

// Collects what the command writes to standard output, in pieces of up to 511 characters. A
// command that can't be started gives an empty string, and the exit status is not passed on, so
// callers have to judge by the text.
std::string RunCommand(const std::string& sCmd) {
  std::string sOut;
  FILE* f = popen(sCmd.c_str(), "r");
  if (f == nullptr) return sOut;
  char buf[512];
  while (fgets(buf, sizeof(buf), f) != nullptr) sOut += buf;
  pclose(f);
  return sOut;
}

TEST(CertCheckNames, WildcardOneLabelIpAndCase) {
  // The rules pinned by the table: a wildcard has to be the whole leftmost label, stands for
  // exactly one label and needs more than one label after it. So `*.example.com` takes
  // a.example.com but neither a.b.example.com nor example.com. A name with an empty label is
  // refused even when the host is spelled identically.
  struct Case {
    const char* pszLabel;
    const char* pszName;
    const char* pszHost;
    bool bMatch;
  } aCases[] = {
      {"exact", "www.example.com", "www.example.com", true},
      {"case", "WWW.Example.COM", "www.example.com", true},
      {"trailing dot", "www.example.com", "www.example.com.", true},
      {"other host", "www.example.com", "mail.example.com", false},
      {"wildcard one label", "*.example.com", "a.example.com", true},
      {"wildcard not two labels", "*.example.com", "a.b.example.com", false},
      {"wildcard not bare domain", "*.example.com", "example.com", false},
      {"wildcard on two labels", "*.com", "example.com", false},
      {"partial wildcard", "w*.example.com", "www.example.com", false},
      {"wildcard inside", "www.*.com", "www.example.com", false},
      {"empty label", "www..com", "www..com", false},
      {"empty name", "", "example.com", false},
      {"suffix only", "example.com", "evilexample.com", false},
  };
  for (const Case& c : aCases) {
    EXPECT_EQ(c.bMatch, TavCertNameMatchesHost(c.pszName, c.pszHost)) << c.pszLabel;
  }
}

TEST(CertCheckNames, CertificateNamesAndAddresses) {
  EVP_PKEY* pKey = NewKey();
  // The common name and the DNS entries use different domains, so each accepted host shows which
  // source matched. In `IP:::1` the first colon ends the prefix and the address is `::1`.
  X509* pCert = MakeCert(pKey, "legacy.example.org",
                         "DNS:*.example.com,DNS:host.example.net,IP:127.0.0.1,IP:::1", -60, 3600);
  struct Case {
    const char* pszHost;
    bool bMatch;
  } aCases[] = {
      {"legacy.example.org", true},
      {"a.example.com", true},
      {"HOST.example.net", true},
      {"127.0.0.1", true},
      {"::1", true},
      {"[::1]", true},
      {"127.0.0.2", false},
      {"a.b.example.com", false},
      {"example.com", false},
  };
  for (const Case& c : aCases) {
    Str sMsg;
    EXPECT_EQ(c.bMatch, OpenSSL_CheckCertHost(pCert, c.pszHost, sMsg)) << c.pszHost;
    if (!c.bMatch) {
      // The refusal lists the common name first and then the DNS entries in certificate order; the
      // two IP entries are not in that list.
      EXPECT_NE(
          -1,
          sMsg.Find("Name(s) in certificate 'legacy.example.org,*.example.com,host.example.net' "
                    "didn't match server name"))
          << sMsg;
      EXPECT_NE(-1, sMsg.Find(" [SUBJECT] 'legacy.example.org'")) << sMsg;
    }
  }
  // Two of the four alternative names are expected, since the IP entries are left out, and the
  // order is that of the certificate.
  TAV::CTavArray<Str> arr;
  OpenSSL_ExtractAsnList(pCert, arr);
  ASSERT_EQ(2u, arr.GetCount());
  EXPECT_STREQ("*.example.com", arr[0]);
  X509_free(pCert);
  EVP_PKEY_free(pKey);
}

TEST(CertCheckTimes, ExpiredAndNotYetValidRefused) {
  EVP_PKEY* pKey = NewKey();
  // Every window begins and ends at least a minute away from now, so a slow run does not move a
  // case across a boundary. A null pszErr means the dates must be accepted.
  struct Case {
    const char* pszLabel;
    long nFrom, nTo;
    const char* pszErr;
  } aCases[] = {
      {"valid", -60, 3600, nullptr},
      {"expired", -7200, -3600, "certificate has expired"},
      {"not yet", 3600, 7200, "certificate is not yet active"},
  };
  for (const Case& c : aCases) {
    X509* pCert = MakeCert(pKey, "a.example.com", nullptr, c.nFrom, c.nTo);
    Str sMsg;
    bool bOk = OpenSSL_CheckCertTimes(pCert, CTime::GetCurrentTime(), sMsg);
    EXPECT_EQ(c.pszErr == nullptr, bOk) << c.pszLabel;
    if (c.pszErr != nullptr) {
      EXPECT_STREQ(c.pszErr, sMsg) << c.pszLabel;
    }
    X509_free(pCert);
  }
  EVP_PKEY_free(pKey);
}

// A real TLS handshake over a BIO pair, so the check sees what a client
// sees after connecting.
class CertCheckHandshake : public ::testing::Test {
 protected:
  // The root is self-signed with CA:TRUE and valid for a day. One leaf key serves whichever leaf a
  // test makes, because Connect gives the server m_pLeafKey; a leaf built on another key would not
  // match it.
  void SetUp() override {
    m_pRootKey = NewKey();
    m_pRoot = MakeCert(m_pRootKey, "Test Root", nullptr, -3600, 86400, nullptr, nullptr, true);
    m_pLeafKey = NewKey();
  }
  void TearDown() override {
    X509_free(m_pRoot);
    EVP_PKEY_free(m_pRootKey);
    EVP_PKEY_free(m_pLeafKey);
  }
  // Connects a client that trusts the root to a server presenting `pLeaf`;
  // returns the client session after the handshake (verification errors do
  // not stop it, so the check reads them).
  SSL* Connect(X509* pLeaf) {
    SSL_CTX* pSrvCtx = SSL_CTX_new(TLS_server_method());
    // The context takes its own reference to the leaf, so the caller still frees pLeaf. The same
    // holds for the private key and for the root added to the client's store, which TearDown
    // releases.
    SSL_CTX_use_certificate(pSrvCtx, pLeaf);
    SSL_CTX_use_PrivateKey(pSrvCtx, m_pLeafKey);
    SSL_CTX* pCliCtx = SSL_CTX_new(TLS_client_method());
    X509_STORE_add_cert(SSL_CTX_get_cert_store(pCliCtx), m_pRoot);
    // With SSL_VERIFY_NONE a client still verifies the chain and records the result in the
    // session, but carries on with the handshake. With SSL_VERIFY_PEER the expired and untrusted
    // cases would end before there was a session to check.
    SSL_CTX_set_verify(pCliCtx, SSL_VERIFY_NONE, nullptr);
    SSL* pSrv = SSL_new(pSrvCtx);
    SSL* pCli = SSL_new(pCliCtx);
    BIO *pB1 = nullptr, *pB2 = nullptr;
    BIO_new_bio_pair(&pB1, 0, &pB2, 0);
    // One BIO serves for both reading and writing, and the session takes over its single
    // reference, so SSL_free releases it and neither BIO is freed here.
    SSL_set_bio(pCli, pB1, pB1);
    SSL_set_bio(pSrv, pB2, pB2);
    SSL_set_connect_state(pCli);
    SSL_set_accept_state(pSrv);
    // Neither side blocks on a memory pair: each call goes as far as the bytes at hand allow and
    // then returns, so the two take turns. The limit of 20 rounds turns a handshake that can't
    // finish into a failed expectation instead of an endless loop.
    for (int i = 0; i < 20 && (!SSL_is_init_finished(pCli) || !SSL_is_init_finished(pSrv)); ++i) {
      SSL_do_handshake(pCli);
      SSL_do_handshake(pSrv);
    }
    EXPECT_TRUE(SSL_is_init_finished(pCli));
    // The client session keeps its own reference to its context, so both contexts can go now. The
    // caller frees the returned session.
    SSL_free(pSrv);
    SSL_CTX_free(pSrvCtx);
    SSL_CTX_free(pCliCtx);
    return pCli;
  }
  EVP_PKEY* m_pRootKey = nullptr;
  X509* m_pRoot = nullptr;
  EVP_PKEY* m_pLeafKey = nullptr;
};

TEST_F(CertCheckHandshake, VerifiedNameMismatchExpiredAndUntrusted) {
  // Error 10 is OpenSSL's code for an expired certificate and 18 its code for a self-signed leaf,
  // which is what MakeCert yields without an issuer. The mismatch text shows srv.example.com
  // twice, once from the common name and once from the DNS entry.
  struct Case {
    const char* pszLabel;
    bool bSignedByRoot;
    long nFrom, nTo;
    const char* pszHost;
    const char* pszMsgStart;  // null: passes
  } aCases[] = {
      {"good", true, -60, 3600, "srv.example.com", nullptr},
      {"name mismatch", true, -60, 3600, "other.example.com",
       "Name(s) in certificate 'srv.example.com,srv.example.com' didn't match server name "
       "'other.example.com'"},
      {"expired", true, -7200, -60, "srv.example.com",
       "No Certificate or it does not verify (error 10)"},
      {"untrusted", false, -60, 3600, "srv.example.com",
       "No Certificate or it does not verify (error 18)"},
  };
  for (const Case& c : aCases) {
    X509* pLeaf = c.bSignedByRoot ? MakeCert(m_pLeafKey, "srv.example.com", "DNS:srv.example.com",
                                             c.nFrom, c.nTo, m_pRoot, m_pRootKey)
                                  : MakeCert(m_pLeafKey, "srv.example.com", "DNS:srv.example.com",
                                             c.nFrom, c.nTo);
    SSL* pCli = Connect(pLeaf);
    Str sMsg;
    bool bOk = OpenSSL_CheckCert(pCli, c.pszHost, sMsg);
    EXPECT_EQ(c.pszMsgStart == nullptr, bOk) << c.pszLabel << ": " << sMsg;
    if (c.pszMsgStart != nullptr) {
      // Position 0 means the message has to begin with this text; the subject and issuer details
      // may stand anywhere in it.
      EXPECT_EQ(0, sMsg.Find(c.pszMsgStart)) << c.pszLabel << ": " << sMsg;
      EXPECT_NE(-1, sMsg.Find(" [SUBJECT] 'srv.example.com' [ISSUER] '")) << c.pszLabel;
    }
    Str sProto;
    OpenSSL_GetProtocolName(pCli, sProto);
    // Neither context limits the protocol version, so the two sides settle on the highest one they
    // share.
    EXPECT_STREQ("TLS1.3", sProto);
    SSL_free(pCli);
    X509_free(pLeaf);
  }
}

TEST(CertCheckUtil, DescriptionsAndProtocolOfNothing) {
  Str s;
  // A null session or certificate must yield a fixed text or an empty string, so callers can log
  // the result without testing the pointer first.
  OpenSSL_GetProtocolName(nullptr, s);
  EXPECT_STREQ("null-session", s);
  EXPECT_STREQ("NULL SSL !!!", OpenSSL_GetPeerCertDescription(nullptr));
  ComputeCertFingerprint(nullptr, true, s);
  EXPECT_TRUE(s.IsEmpty());
}

// Files made with the openssl command line: fingerprints as it prints them,
// PEM and DER loading, RSA and P-256 keys, an encrypted key.
class CertCheckFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip in SetUp also keeps the test body from running, so machines without the command pass
    // over these tests.
    if (system("openssl version >/dev/null 2>&1") != 0) GTEST_SKIP() << "no openssl command";
    const std::string d = m_dir.Path();
    std::string sCmd =
        "cd '" + d +
        "' && openssl req -x509 -newkey rsa:2048 -nodes -keyout rsa.key -out rsa.pem -days 2 "
        "-subj /CN=files.example.com -addext subjectAltName=DNS:files.example.com 2>/dev/null"
        " && openssl x509 -in rsa.pem -outform DER -out rsa.der"
        " && openssl pkey -in rsa.key -outform DER -out rsa-key.der"
        " && openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out ec.key 2>/dev/null"
        " && openssl pkey -in ec.key -aes256 -passout pass:right -out ec-enc.key";
    // The commands are joined with &&, so the first failure gives a non-zero status and stops the
    // test here. SetUp runs before each test, so each one gets freshly made keys and files.
    ASSERT_EQ(0, system(sCmd.c_str()));
  }
  Str F(const char* psz) const { return Str(m_dir.File(psz).c_str()); }
  zemo::test::CTempDir m_dir;
};

TEST_F(CertCheckFiles, FingerprintsMatchCommandLine) {
  X509* pCert = nullptr;
  TavTermErr err;
  Str sMsg;
  ASSERT_TRUE(OpenSSL_Load_Certificate(F("rsa.pem"), TavCertFile_PEM, pCert, err, sMsg)) << sMsg;
  for (bool bSha256 : {true, false}) {
    // The command prints a label, an equals sign and pairs of hex digits split by colons. Cutting
    // after the equals sign matters because the label has hex digits of its own, such as the `a`
    // in sha. Keeping only hex digits in lower case turns `AB:0F` into `ab0f`, the form
    // ComputeCertFingerprint is expected to give.
    std::string sLine = RunCommand("openssl x509 -in '" + m_dir.File("rsa.pem") +
                                   "' -noout -fingerprint " + (bSha256 ? "-sha256" : "-sha1"));
    std::string sHex;
    for (char ch : sLine.substr(sLine.find('=') + 1)) {
      if (isxdigit(static_cast<unsigned char>(ch))) sHex += static_cast<char>(tolower(ch));
    }
    Str sFp;
    ComputeCertFingerprint(pCert, bSha256, sFp);
    EXPECT_EQ(sHex, std::string(sFp)) << bSha256;
  }
  X509_free(pCert);
}

TEST_F(CertCheckFiles, LoadsPemAndDerCertificatesAndKeys) {
  // Each format is also tried on a file of the other kind, so the type argument has to decide the
  // parser, with no fallback. Types 3 and 0 stand for unsupported values. The P-256 key must load
  // although the function name and error texts speak of RSA.
  struct Case {
    const char* pszFile;
    int nType;
    bool bKey;
    const char* pszErr;  // null: loads
  } aCases[] = {
      {"rsa.pem", TavCertFile_PEM, false, nullptr},
      {"rsa.der", TavCertFile_DER, false, nullptr},
      {"rsa.der", TavCertFile_PEM, false, "Failed to parse PEM certificate"},
      {"rsa.pem", TavCertFile_DER, false, "Failed to parse ASN1 certificate"},
      {"rsa.pem", 3, false, "Bad certificate file type"},
      {"rsa.key", TavCertFile_PEM, true, nullptr},
      {"rsa-key.der", TavCertFile_DER, true, nullptr},
      {"ec.key", TavCertFile_PEM, true, nullptr},
      {"ec-enc.key", TavCertFile_PEM, true, "Failed to parse RSA PEM key"},
      {"rsa.pem", TavCertFile_PEM, true, "Failed to parse RSA PEM key"},
      {"rsa.pem", TavCertFile_DER, true, "Failed to parse RSA ASN1 key"},
      {"rsa.key", 0, true, "Bad private key file type"},
  };
  for (const Case& c : aCases) {
    TavTermErr err;
    Str sMsg;
    bool bOk;
    if (c.bKey) {
      EVP_PKEY* pKey = nullptr;
      bOk = OpenSSL_Load_RSAPrivateKey(F(c.pszFile), c.nType, pKey, err, sMsg);
      // The output pointer must be set exactly when the load succeeds. The free below suits both
      // outcomes, as EVP_PKEY_free ignores null, and so does X509_free in the other branch.
      EXPECT_EQ(bOk, pKey != nullptr);
      EVP_PKEY_free(pKey);
    } else {
      X509* pCert = nullptr;
      bOk = OpenSSL_Load_Certificate(F(c.pszFile), c.nType, pCert, err, sMsg);
      EXPECT_EQ(bOk, pCert != nullptr);
      X509_free(pCert);
    }
    EXPECT_EQ(c.pszErr == nullptr, bOk) << c.pszFile << " " << c.nType << ": " << sMsg;
    if (c.pszErr != nullptr) {
      EXPECT_STREQ(c.pszErr, sMsg) << c.pszFile;
      // Parse errors and bad types share this general code; a missing file is told apart by
      // TavTerr_NotFound, as a later test checks.
      EXPECT_EQ(TavTErr_Failure, err) << c.pszFile;
    }
  }
}

TEST_F(CertCheckFiles, EncryptedKeyNeedsTheRightPassPhraseAndNeverPrompts) {
  // Standard input closed: a prompt would fail or hang here.
  ASSERT_NE(nullptr, freopen("/dev/null", "r", stdin));
  struct Case {
    const char* pszPass;
    bool bOk;
  } aCases[] = {{nullptr, false}, {"wrong", false}, {"", false}, {"right", true}};
  // A missing pass phrase and an empty one must both fail like a wrong one. Only `right`, the
  // phrase SetUp encrypted the key with, opens it.
  for (const Case& c : aCases) {
    EVP_PKEY* pKey = nullptr;
    TavTermErr err;
    Str sMsg;
    EXPECT_EQ(c.bOk, OpenSSL_Load_RSAPrivateKey(F("ec-enc.key"), TavCertFile_PEM, pKey, err, sMsg,
                                                c.pszPass))
        << (c.pszPass ? c.pszPass : "(none)");
    EVP_PKEY_free(pKey);
  }
}

TEST_F(CertCheckFiles, MissingFileCarriesTheFileError) {
  X509* pCert = nullptr;
  TavTermErr err;
  Str sMsg;
  // The loader has to report the failure to open the file, not a parse error, and leave pCert
  // null, so there is nothing to free.
  EXPECT_FALSE(OpenSSL_Load_Certificate(F("absent.pem"), TavCertFile_PEM, pCert, err, sMsg));
  EXPECT_EQ(TavTerr_NotFound, err);
  EXPECT_EQ(nullptr, pCert);
}

TEST_F(CertCheckFiles, UseGivesCertificateAndMatchingKeyToASession) {
  SSL_CTX* pCtx = SSL_CTX_new(TLS_server_method());
  SSL* pSsl = SSL_new(pCtx);
  TavTermErr err;
  Str sMsg;
  EXPECT_TRUE(OpenSSL_Use_Certificate(pSsl, F("rsa.pem"), TavCertFile_PEM, err, sMsg)) << sMsg;
  EXPECT_TRUE(OpenSSL_Use_RSAPrivateKey(pSsl, F("rsa-key.der"), TavCertFile_DER, err, sMsg))
      << sMsg;
  // The certificate came from PEM and the key from DER, yet both belong to one RSA pair. OpenSSL
  // returns 1 here only when the session's private key fits its certificate.
  EXPECT_EQ(1, SSL_check_private_key(pSsl));
  SSL_free(pSsl);
  SSL_CTX_free(pCtx);
}

}  // namespace
