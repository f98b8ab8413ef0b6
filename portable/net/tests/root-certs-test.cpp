// root-certs-test.cpp: the root sets and their loading into a certificate
// store: PEM and DER files, expired roots, revocation lists, the configured
// extra sets, and the system's anchors from the distribution's bundle.
#include "portable/net/tav-root-certs.h"

#include <openssl/err.h>
#include <openssl/x509.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "portable/net/tav-cert-check.h"
#include "portable/net/tests/tls-lib-test-support.h"
#include "testsupport/assert-capture.h"
#include "testsupport/temp-dir.h"

namespace {

using CStr = TAV::CStringT<char>;
using namespace zemo::test;

// Counts every object the store holds, certificates and revocation lists alike, so a file with two
// roots and one list counts as 3. The object list stays owned by the store and is not freed here.
int StoreObjects(X509_STORE* pStore) { return sk_X509_OBJECT_num(X509_STORE_get0_objects(pStore)); }

// Certificates made once: two valid roots, two expired ones (one naming
// the product), one with only client authentication, and a revocation list.
class RootCertsTest : public ::testing::Test {
 protected:
  // The suite shares one set of objects, so a test must leave them unchanged; one that needs a
  // different certificate works on a copy made with X509_dup.
  static void SetUpTestSuite() {
    s_pKey = MakeKey(false);
    // The two numbers place the start and end of validity relative to now: (-1, 30) is valid at
    // present, while (-30, -1) has already ended.
    s_pValidA = MakeCert(s_pKey, "Valid Root A", -1, 30);
    // The optional last argument limits the extended key usage. Root A is made without it, so the
    // tests cover a root with no usage limits as well as limited ones.
    s_pValidB = MakeCert(s_pKey, "Valid Root B", -1, 30, "serverAuth");
    s_pExpired = MakeCert(s_pKey, "Old Root", -30, -1);
    s_pExpiredOwn = MakeCert(s_pKey, "Zemo Old Root", -30, -1);
    s_pClientOnly = MakeCert(s_pKey, "Client Root", -1, 30, "clientAuth");
    s_pCrl = MakeCrl(s_pValidA, s_pKey);
  }
  static void TearDownTestSuite() {
    for (X509* p : {s_pValidA, s_pValidB, s_pExpired, s_pExpiredOwn, s_pClientOnly}) X509_free(p);
    X509_CRL_free(s_pCrl);
    EVP_PKEY_free(s_pKey);
  }
  // OpenSSL's error queue belongs to the thread and outlives a test. It is emptied here so that a
  // test that inspects the queue sees only errors from its own calls.
  void SetUp() override {
    m_pStore = X509_STORE_new();
    ERR_clear_error();
  }
  // The root file paths, the extra set names and the excluded fingerprints are process-wide.
  // Without this reset a later test would look for files in an earlier test's temporary directory,
  // and the tests for the unset built-in set and the distribution's bundle, which rely on the
  // default paths, would see the wrong configuration.
  void TearDown() override {
    X509_STORE_free(m_pStore);
    g_ssl_root_ca_files = TavRootCaFiles();
    g_ssl_custom_root_ca_names.Empty();
    g_ssl_excluded_root_fingerprints.RemoveAll();
  }

  static inline EVP_PKEY* s_pKey = nullptr;
  static inline X509* s_pValidA = nullptr;
  static inline X509* s_pValidB = nullptr;
  static inline X509* s_pExpired = nullptr;
  static inline X509* s_pExpiredOwn = nullptr;
  static inline X509* s_pClientOnly = nullptr;
  static inline X509_CRL* s_pCrl = nullptr;
  // The test framework makes a new fixture object for each test, so file names may repeat between
  // tests without clashing.
  CTempDir m_dir;
  X509_STORE* m_pStore = nullptr;
};

TEST_F(RootCertsTest, PemFilesLoadValidRootsRevocationListsAndOwnExpiredRoots) {
  // nResult is the loader's return value, which is 1 for success and not a count; nObjects is what
  // the store must hold afterwards, revocation lists included.
  struct Case {
    const char* pszLabel;
    std::string sPem;
    int nResult;
    int nObjects;
  };
  // An expired root is left out without failing the load as long as something else was added:
  // expired plus valid gives result 1 and one object. When nothing remains, as with a lone expired
  // root, plain text or an empty file, the result is 0.
  const std::vector<Case> cases = {
      {"two roots and a revocation list", ToPem(s_pValidA) + ToPem(s_pValidB) + ToPem(s_pCrl), 1,
       3},
      {"an expired root is dropped", ToPem(s_pExpired) + ToPem(s_pValidA), 1, 1},
      {"an expired root naming the product stays", ToPem(s_pExpiredOwn), 1, 1},
      {"nothing but an expired root loads nothing", ToPem(s_pExpired), 0, 0},
      {"no PEM block", "just some text\n", 0, 0},
      {"empty file", "", 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pszLabel);
    // Each case gets its own store, because objects would otherwise add up from case to case and
    // the expected counts would no longer hold. The file set.pem is rewritten every time.
    X509_STORE* pStore = X509_STORE_new();
    m_dir.Write("set.pem", c.sPem);
    EXPECT_EQ(c.nResult, tav_X509_STORE_load_locations(pStore, m_dir.File("set.pem").c_str()));
    EXPECT_EQ(c.nObjects, StoreObjects(pStore));
    X509_STORE_free(pStore);
    // Cases that load nothing may leave errors queued; they are dropped so they cannot reach the
    // next case.
    ERR_clear_error();
  }
}

TEST_F(RootCertsTest, MissingFileFailsWithQueuedError) {
  EXPECT_EQ(0, tav_X509_STORE_load_locations(m_pStore, m_dir.File("absent.pem").c_str()));
  // SetUp emptied the queue, so an entry found now comes from this load. Callers can therefore
  // learn the reason for the 0 from OpenSSL's queue.
  EXPECT_NE(0u, ERR_peek_error());
  EXPECT_EQ(0, StoreObjects(m_pStore));
}

// A file load must name the format the file really has: a mismatch in either direction returns 0
// and leaves the store empty. The second half calls the certificate loader directly, whose result
// is a count.
TEST_F(RootCertsTest, DerAndPemTypesThroughTheControlFunction) {
  m_dir.Write("root.der", ToDer(s_pValidA));
  m_dir.Write("two.pem", ToPem(s_pValidA) + ToPem(s_pValidB));
  struct Case {
    const char* pszLabel;
    const char* pszFile;
    long nType;
    int nResult;
    int nObjects;
  };
  const Case cases[] = {
      {"DER file as DER", "root.der", X509_FILETYPE_ASN1, 1, 1},
      {"DER file as PEM", "root.der", X509_FILETYPE_PEM, 0, 0},
      {"PEM file as DER", "two.pem", X509_FILETYPE_ASN1, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pszLabel);
    X509_STORE* pStore = X509_STORE_new();
    // The lookup belongs to the store and goes away with X509_STORE_free, so it has no release of
    // its own.
    X509_LOOKUP* pLookup = X509_STORE_add_lookup(pStore, X509_LOOKUP_file());
    EXPECT_EQ(c.nResult, tav_by_file_ctrl(pLookup, X509_L_FILE_LOAD, m_dir.File(c.pszFile).c_str(),
                                          c.nType, nullptr));
    EXPECT_EQ(c.nObjects, StoreObjects(pStore));
    X509_STORE_free(pStore);
    ERR_clear_error();
  }
  // Certificates only: every one of a PEM file, and the end of the text
  // after them is no error.
  X509_LOOKUP* pLookup = X509_STORE_add_lookup(m_pStore, X509_LOOKUP_file());
  // Here the result is the number of certificates added, 2 for this file, whereas the control
  // function and the store loader report success as 1.
  EXPECT_EQ(2, tav_X509_load_cert_file(pLookup, m_dir.File("two.pem").c_str(), X509_FILETYPE_PEM));
  // OpenSSL's PEM reader signals the end of the input by queuing a "no start line" error, so an
  // empty queue shows that the loader removed it after the last certificate.
  EXPECT_EQ(0u, ERR_peek_error());
  // A null file name gives 1 and not 0, so a positive result alone does not prove that a file was
  // read.
  EXPECT_EQ(1, tav_X509_load_cert_file(pLookup, nullptr, X509_FILETYPE_PEM));
}

// Two kinds of refusal are told apart: a command other than a file load simply returns 0, while a
// file load with the default type returns 0 and also raises an assertion.
TEST_F(RootCertsTest, ControlFunctionServesOnlyFileLoads) {
  X509_LOOKUP* pLookup = X509_STORE_add_lookup(m_pStore, X509_LOOKUP_file());
  m_dir.Write("a.pem", ToPem(s_pValidA));
  const std::string sFile = m_dir.File("a.pem");
  EXPECT_EQ(0,
            tav_by_file_ctrl(pLookup, X509_L_ADD_DIR, sFile.c_str(), X509_FILETYPE_PEM, nullptr));
  // The capture begins after the directory command, so the single report counted below belongs to
  // the default-type load alone.
  CAssertCapture capture;
  EXPECT_EQ(0, tav_by_file_ctrl(pLookup, X509_L_FILE_LOAD, sFile.c_str(), X509_FILETYPE_DEFAULT,
                                nullptr));
  EXPECT_EQ(1u, capture.Reports().size());
  EXPECT_EQ(0, StoreObjects(m_pStore));
}

// The embedded set is loaded whatever the names say, and each recognised name adds its own set of
// one root. The brenq file holds an expired root that names the product, which is kept and so
// still counts.
TEST_F(RootCertsTest, ConfiguredSetsFollowTheNamesSetting) {
  m_dir.Write("embedded.pem", ToPem(s_pValidA));
  m_dir.Write("test.pem", ToPem(s_pValidB));
  m_dir.Write("brenq.pem", ToPem(s_pExpiredOwn));
  g_ssl_root_ca_files.m_sEmbedded = m_dir.File("embedded.pem").c_str();
  g_ssl_root_ca_files.m_sTest = m_dir.File("test.pem").c_str();
  g_ssl_root_ca_files.m_sBrenq = m_dir.File("brenq.pem").c_str();
  struct Case {
    const char* pszNames;
    int nObjects;
  };
  // Names are separated by commas, surrounding blanks and letter case do not matter, and unknown
  // names are ignored. Thus " test , other" gives embedded plus test, 2 objects, and "BRENQ,Test"
  // gives all three sets.
  const Case cases[] = {
      {"", 1},
      {" test , other", 2},
      {"BRENQ,Test", 3},
      {"unknown", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pszNames);
    g_ssl_custom_root_ca_names = c.pszNames;
    X509_STORE* pStore = X509_STORE_new();
    // This name is no path: it selects the configured sets instead of a file on disk.
    EXPECT_EQ(1, tav_X509_STORE_load_locations(pStore, "embedded_cacert"));
    EXPECT_EQ(c.nObjects, StoreObjects(pStore));
    X509_STORE_free(pStore);
  }
  // The built-in text is the embedded file unchanged, with the names setting still at the loop's
  // last value, "unknown".
  EXPECT_STREQ(TavGetRootCertificates(), ToPem(s_pValidA).c_str());
}

TEST_F(RootCertsTest, UnsetBuiltInSetLoadsNothingWithoutFailing) {
  EXPECT_TRUE(TavGetRootCertificates().IsEmpty());
  // An unset built-in set counts as success with nothing added, unlike an empty file given by
  // path, for which the loader returns 0.
  EXPECT_EQ(1, tav_X509_STORE_load_locations(m_pStore, "embedded_cacert"));
  EXPECT_EQ(0, StoreObjects(m_pStore));
}

TEST_F(RootCertsTest, SystemAnchorsAreServerAnchorsNotExcluded) {
  m_dir.Write("bundle.pem", ToPem(s_pValidA) + ToPem(s_pValidB) + ToPem(s_pClientOnly));
  g_ssl_root_ca_files.m_sSystem = m_dir.File("bundle.pem").c_str();
  TAV::CTavAutoPtr<ITavSystemCertificateStore> store;
  GetSystemCertificateStore(store);
  CStr sErr;
  ASSERT_TRUE(store->Open("ROOT", sErr));
  TavCertificateMap map;
  ASSERT_TRUE(store->ListCertificates(map, sErr)) << sErr.GetRawString();
  // The map is keyed by fingerprint, so three different certificates make three entries.
  EXPECT_EQ(3u, map.GetCount());
  CStr sKeyA;
  // The key must be computed with the same flag as the map's own keys, or the lookup below would
  // find nothing.
  ComputeCertFingerprint(s_pValidA, true, sKeyA);
  const TavCertificateMap::CPair* pA = map.Lookup(sKeyA);
  ASSERT_NE(pA, nullptr);
  EXPECT_STREQ(pA->m_value.m_sDisplayName, "") << "the subject has no organisation";
  // This object identifier is the standard TLS server authentication usage.
  EXPECT_TRUE(pA->m_value.m_setIntendedUsage.Contains("1.3.6.1.5.5.7.3.1"))
      << "a root without usages serves TLS servers";
  // Every anchor is a server anchor, also one limited to client
  // authentication: the server usage is its only one.
  for (__POSITION* pos = map.GetStartPosition(); pos != nullptr;) {
    const TavCertificateMap::CPair* p = map.GetNext(pos);
    EXPECT_EQ(p->m_value.m_setIntendedUsage.GetCount(), 1u);
    EXPECT_TRUE(p->m_value.m_setIntendedUsage.Contains("1.3.6.1.5.5.7.3.1"));
  }

  struct Case {
    const char* pszLabel;
    bool bExcludeA;
    int nObjects;
  };
  const Case cases[] = {
      {"every anchor loaded", false, 3},
      {"excluded fingerprint left out", true, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pszLabel);
    // The exclusion list is global and would carry over from the case before, so it is emptied
    // first.
    g_ssl_excluded_root_fingerprints.RemoveAll();
    // The fingerprint is entered in upper case and must still match root A: of the three anchors
    // two remain, and the load as a whole succeeds.
    if (c.bExcludeA) g_ssl_excluded_root_fingerprints.Add(CStr(sKeyA).MakeUpper());
    X509_STORE* pStore = X509_STORE_new();
    EXPECT_EQ(1, tav_X509_STORE_load_locations(pStore, "system_cacert"));
    EXPECT_EQ(c.nObjects, StoreObjects(pStore));
    X509_STORE_free(pStore);
  }
}

// The display name is the subject's first organisation entry.
TEST_F(RootCertsTest, SystemAnchorsAreNamedByTheirOrganisation) {
  // Works on a copy, since renaming the shared root would change it for the other tests.
  X509* pNamed = X509_dup(s_pValidA);
  X509_NAME* pName = X509_NAME_new();
  X509_NAME_add_entry_by_txt(pName, "CN", MBSTRING_UTF8,
                             reinterpret_cast<const unsigned char*>("Named Root"), -1, -1, 0);
  // The position -1 appends each entry, so "Second Org" follows the first organisation and must
  // not win. The first name holds a two-byte UTF-8 letter, which has to come through unchanged.
  for (const char* psz : {"Gr\xC3\xBCn Trust", "Second Org"}) {
    X509_NAME_add_entry_by_txt(pName, "O", MBSTRING_UTF8,
                               reinterpret_cast<const unsigned char*>(psz), -1, -1, 0);
  }
  X509_set_subject_name(pNamed, pName);
  // X509_set_subject_name stores its own copy, so the name built here is still ours to free.
  X509_NAME_free(pName);
  // The subject is part of the signed data; signing again gives a certificate whose encoding and
  // signature fit the new name before it is written and fingerprinted.
  ASSERT_GT(X509_sign(pNamed, s_pKey, EVP_sha256()), 0);
  m_dir.Write("bundle.pem", ToPem(pNamed));
  g_ssl_root_ca_files.m_sSystem = m_dir.File("bundle.pem").c_str();
  TAV::CTavAutoPtr<ITavSystemCertificateStore> store;
  GetSystemCertificateStore(store);
  CStr sErr;
  TavCertificateMap map;
  // The store lists its certificates here without a preceding Open.
  ASSERT_TRUE(store->ListCertificates(map, sErr)) << sErr.GetRawString();
  CStr sKey;
  ComputeCertFingerprint(pNamed, true, sKey);
  const TavCertificateMap::CPair* p = map.Lookup(sKey);
  ASSERT_NE(p, nullptr);
  EXPECT_STREQ(p->m_value.m_sDisplayName, "Gr\xC3\xBCn Trust");
  X509_free(pNamed);
}

TEST_F(RootCertsTest, MissingBundleIsAnEmptySystemSet) {
  g_ssl_root_ca_files.m_sSystem = m_dir.File("absent.pem").c_str();
  // Starts with leftover text to show that the call empties its output when the bundle cannot be
  // read, instead of leaving the old value.
  CStr sPem = "stale";
  TavGetSystemRootCertificates(sPem);
  EXPECT_TRUE(sPem.IsEmpty());
  // A missing system bundle is reported as success with an empty store, whereas a missing file
  // named by path fails.
  EXPECT_EQ(1, tav_X509_STORE_load_locations(m_pStore, "system_cacert"));
  EXPECT_EQ(0, StoreObjects(m_pStore));
}

TEST_F(RootCertsTest, DistributionBundleLoads) {
  // Uses the default path, which TearDown restores after tests that redirect it.
  if (access(g_ssl_root_ca_files.m_sSystem, R_OK) != 0)
    GTEST_SKIP() << "no CA bundle (package ca-certificates) on this machine";
  TAV::CTavAutoPtr<ITavSystemCertificateStore> store;
  GetSystemCertificateStore(store);
  TavCertificateMap map;
  CStr sErr;
  ASSERT_TRUE(store->ListCertificates(map, sErr)) << sErr.GetRawString();
  // Only a lower bound is checked, here and for the store below, because the bundle's contents
  // differ between machines and change over time.
  EXPECT_GT(map.GetCount(), 50u);
  EXPECT_EQ(1, tav_X509_STORE_load_locations(m_pStore, "system_cacert"));
  EXPECT_GT(StoreObjects(m_pStore), 50);
}

}  // namespace
