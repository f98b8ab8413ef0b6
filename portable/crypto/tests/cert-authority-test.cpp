// cert-authority-test.cpp: the certificate authority over an in-memory
// storage: the issued profile as openssl reads it, openssl verify of the
// chain, reuse, the collision rules and the refusals.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "portable/crypto/tav-cert-authority.h"
#include "portable/crypto/tav-key-pair.h"
#include "portable/crypto/tav-rsa.h"
#include "portable/crypto/tav-x509-make.h"
#include "testsupport/peer-process.h"
#include "testsupport/temp-dir.h"

namespace {

using CStr = TAV::CStringT<char>;
using CA = TavCertificateAuthority;

// Runs the certificate authority against a storage kept in a map, where a `Record` holds what one
// commit delivered and tests may edit it directly. The suite makes one authority key with its root
// and two further key pairs, shared by its tests, while every test gets a new `CMemoryCA`
// initialized in `SetUp`. Requests go through `Issue` or straight to `MakeEndCertificate`. The
// results are then compared with the stored records, with the expected error texts, or with what
// the `openssl` program prints.
struct Record {
  std::vector<std::string> names;
  int64_t tFrom, tTo;
  std::string sPem, sHash;
  bool bRevoked = false;
};

class CMemoryCA : public CA {
 public:
  bool GetAllSerialNumbers(CSerialSet& set, TavTermErr&, CStr&) override {
    for (const auto& [n, r] : m_records) set.AddItem(n);
    return true;
  }
  bool GetCertificateBySerial(unsigned long long n, CNameList& names, CTime& tFrom, CTime& tTo,
                              CStr& sPem, bool& bRevoked, TavTermErr&, CStr&) override {
    // `at` throws for an unknown serial, so asking for one that was never committed fails the test
    // instead of returning an empty record.
    const Record& r = m_records.at(n);
    for (const auto& s : r.names) names.AddTail(CStr(s.c_str()));
    tFrom = CTime(r.tFrom);
    tTo = CTime(r.tTo);
    sPem = r.sPem.c_str();
    bRevoked = r.bRevoked;
    return true;
  }
  bool GetSerialsByPubkeyHash(const CStr& sHash, CSerialList& serials, TavTermErr& err,
                              CStr& sErr) override {
    for (const auto& [n, r] : m_records) {
      if (r.sHash == sHash.GetRawString()) serials.AddTail(n);
    }
    // No match is reported as a failure of kind `TavTerr_NotFound`, not as success with an empty
    // list.
    if (!serials.IsEmpty()) return true;
    err = TavTerr_NotFound;
    sErr = "none";
    return false;
  }
  bool CommitCertificate(unsigned long long n, const CStr& sHash, const CNameList& names,
                         const CTime& tFrom, const CTime& tTo, const CStr& sPem, const CStr&,
                         TavTermErr& err, CStr& sErr) override {
    // Counted before the refusal below, so `m_nCommits` is the number of attempts, not of stored
    // records.
    m_nCommits++;
    if (m_bRefuseCommit) {
      err = TavTErr_Failure;
      sErr = "disk full";
      return false;
    }
    // The values follow the field order of `Record`. Swapping `sPem` and `sHash` there would still
    // compile and store each in the other's place. `bRevoked` is left to its default, false.
    Record r{{}, tFrom.GetTime(), tTo.GetTime(), sPem.GetRawString(), sHash.GetRawString()};
    for (__POSITION* pos = names.GetHeadPosition(); pos != nullptr;)
      r.names.push_back(names.GetNext(pos).GetRawString());
    // A serial used twice would replace the earlier record, which shows up as too small a record
    // count in the tests.
    m_records[n] = r;
    return true;
  }
  bool Reserved(unsigned long long n) { return m_setIssuedSerials.Find(n); }

  std::map<unsigned long long, Record> m_records;
  int m_nCommits = 0;
  bool m_bRefuseCommit = false;
};

std::unique_ptr<CA::CNameList> Names(const std::vector<std::string>& v) {
  auto pList = std::make_unique<CA::CNameList>();
  for (const auto& s : v) pList->AddTail(CStr(s.c_str()));
  return pList;
}

class CertAuthority : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    TavTermErr err;
    CStr sErr;
    // The size 2048 is the second argument here but the first in `TavRSAGenerateKeyPair` below.
    ASSERT_TRUE(s_caKey.GenerateRSA(0, 2048, err, sErr));
    ASSERT_TRUE(s_caKey.StoreRSAPrivateToString(s_sCaKey, err, sErr));
    auto pNames = Names({"Test Authority"});
    // The one host name becomes the common name; the empty country and unit are left out of the
    // subject. The key must exist before this call because it signs its own certificate.
    ASSERT_TRUE(TavGenerateSelfSignedCertificate(s_caKey, true, "", "Zemo", "", 1, 30, *pNames,
                                                 s_sCaCert, err, sErr))
        << sErr.GetRawString();
    ASSERT_TRUE(TavRSAGenerateKeyPair(2048, 0, s_sLeafPriv, s_sLeafPub, err, sErr));
    ASSERT_TRUE(TavRSAGenerateKeyPair(2048, 0, s_sOtherPriv, s_sOtherPub, err, sErr));
  }
  // The shared objects are static and would otherwise keep their contents until the process ends.
  static void TearDownTestSuite() {
    s_caKey.Free();
    for (CStr* p : {&s_sCaKey, &s_sCaCert, &s_sLeafPriv, &s_sLeafPub, &s_sOtherPriv, &s_sOtherPub})
      p->Empty();
  }
  void SetUp() override {
    TavTermErr err;
    CStr sErr;
    ASSERT_TRUE(m_ca.Init(s_sCaCert, s_sCaKey, err, sErr)) << sErr.GetRawString();
  }
  bool Issue(const CStr& sPub, const std::vector<std::string>& names, int64_t tFrom, int64_t tTo,
             CStr& sCert, CStr& sChain, TavTermErr& err, CStr& sErr) {
    // The list made by `Names` is a temporary that lives until the whole call has returned, so
    // passing a reference to it works.
    return m_ca.MakeEndCertificate(sPub, *Names(names), CTime(tFrom), CTime(tTo), "extra", sCert,
                                   sChain, err, sErr);
  }
  static inline TavCryptoKeyPair s_caKey;
  static inline CStr s_sCaKey, s_sCaCert, s_sLeafPriv, s_sLeafPub, s_sOtherPriv, s_sOtherPub;
  CMemoryCA m_ca;
  // Fixed times, so that repeated requests in one test agree exactly and can be recognized as the
  // same.
  const int64_t m_tFrom = 1700000000, m_tTo = 1900000000;
};

TEST_F(CertAuthority, IssuedCertificateAsOpensslReadsIt) {
  TavTermErr err;
  CStr sCert, sChain, sErr;
  // With ".test" this name has 75 characters, more than the 64 a common name may have. The test
  // expects the subject cut to 64 and the alternative name in full.
  const std::string sLong(70, 'h');
  ASSERT_TRUE(
      Issue(s_sLeafPub, {sLong + ".test", "b.test"}, m_tFrom, m_tTo, sCert, sChain, err, sErr))
      << sErr.GetRawString();
  ASSERT_EQ(m_ca.m_records.size(), 1u);
  // The issued certificate comes first and the authority's second, each followed by a line feed.
  EXPECT_EQ(std::string(sChain.GetRawString()),
            std::string(sCert.GetRawString()) + "\n" + s_sCaCert.GetRawString() + "\n");
  zemo::test::CTempDir dir;
  dir.Write("ca.pem", s_sCaCert.GetRawString());
  dir.Write("leaf.pem", sCert.GetRawString());
  EXPECT_TRUE(zemo::test::RunToEnd({"openssl", "verify", "-attime", "1800000000", "-CAfile",
                                    dir.File("ca.pem"), dir.File("leaf.pem")}));
  // The RFC2253 option fixes how the subject is printed, "CN=" without spaces, which the
  // comparison below depends on.
  ASSERT_TRUE(zemo::test::RunToEnd({"openssl", "x509", "-in", dir.File("leaf.pem"), "-noout",
                                    "-text", "-serial", "-nameopt", "RFC2253"},
                                   dir.File("text.txt")));
  const std::string sText = dir.Read("text.txt");
  // The line feed right after the 64th letter shows that the name was cut there and that no other
  // subject field follows.
  EXPECT_NE(sText.find("Subject: CN=" + std::string(64, 'h') + "\n"), std::string::npos) << sText;
  EXPECT_NE(sText.find("DNS:" + sLong + ".test, DNS:b.test"), std::string::npos);
  EXPECT_NE(sText.find("CA:FALSE"), std::string::npos);
  EXPECT_NE(sText.find("Digital Signature, Key Encipherment, Key Agreement"), std::string::npos);
  // Searching for the joined text also fixes the order, client before server.
  EXPECT_NE(sText.find("TLS Web Client Authentication, TLS Web Server Authentication"),
            std::string::npos);
  EXPECT_NE(sText.find("sha256WithRSAEncryption"), std::string::npos);
  // Here the text must be absent: issued certificates carry no such identifier, unlike the
  // self-signed ones.
  EXPECT_EQ(sText.find("Subject Key Identifier"), std::string::npos);
  // The certificate's serial is the stored serial's bytes reversed.
  const unsigned long long nStored = m_ca.m_records.begin()->first;
  char szHex[17];
  unsigned long long nReversed = 0;
  // Takes the lowest byte first and pushes it upwards: 0x0102030405060708 becomes
  // 0x0807060504030201.
  for (int i = 0; i < 8; ++i) nReversed = (nReversed << 8) | ((nStored >> (8 * i)) & 0xFF);
  // Padding to 16 digits keeps every byte a full pair, so zero bytes can be removed two characters
  // at a time: "000A..." becomes "0A...". The buffer has one more place for the closing zero.
  snprintf(szHex, sizeof szHex, "%016llX", nReversed);
  // openssl prints the serial's bytes without leading zero bytes.
  std::string sHex = szHex;
  while (sHex.size() > 2 && sHex.compare(0, 2, "00") == 0) sHex.erase(0, 2);
  EXPECT_NE(sText.find("serial=" + sHex + "\n"), std::string::npos) << sHex << "\n" << sText;
}

TEST_F(CertAuthority, ReuseCollisionsAndRevocation) {
  TavTermErr err;
  CStr sCert, sChain, sErr, sAgain;
  ASSERT_TRUE(Issue(s_sLeafPub, {"a.test", "b.test"}, m_tFrom, m_tTo, sCert, sChain, err, sErr));
  // The same names in another order and the same times: handed back.
  ASSERT_TRUE(Issue(s_sLeafPub, {"b.test", "a.test"}, m_tFrom, m_tTo, sAgain, sChain, err, sErr));
  EXPECT_TRUE(sAgain == sCert);
  // On reuse only the certificate is returned; the chain text comes back empty although the first
  // call had filled it.
  EXPECT_TRUE(sChain.IsEmpty());
  // Still one commit after two requests, so the second answer came from the storage.
  EXPECT_EQ(m_ca.m_nCommits, 1);
  // Other fields while that one is valid: refused with kind 20.
  EXPECT_FALSE(Issue(s_sLeafPub, {"a.test"}, m_tFrom, m_tTo, sAgain, sChain, err, sErr));
  EXPECT_EQ(err, TavTErr_AlreadyExists);
  // Searching backwards from position 0 can match only at the start, so this tests the prefix and
  // leaves the rest of the text open.
  EXPECT_EQ(std::string(sErr.GetRawString()).rfind("public key collision (existing", 0), 0u);
  // Revoking the stored certificate directly frees its key: the request refused above now succeeds
  // and adds a second record.
  m_ca.m_records.begin()->second.bRevoked = true;
  ASSERT_TRUE(Issue(s_sLeafPub, {"a.test"}, m_tFrom, m_tTo, sAgain, sChain, err, sErr));
  EXPECT_EQ(m_ca.m_records.size(), 2u);
  // The authority's own key.
  CStr sCaPub;
  // The root was never committed to this storage, so the refusal below cannot come from a record
  // found there.
  ASSERT_TRUE(TavRSAGetPublicKeyFromPrivateKey(s_sCaKey, sCaPub, err, sErr));
  EXPECT_FALSE(Issue(sCaPub, {"ca.test"}, m_tFrom, m_tTo, sAgain, sChain, err, sErr));
  EXPECT_EQ(err, TavTErr_AlreadyExists);
  EXPECT_STREQ(sErr, "public key collision (CA); generate new key pair");
  // A refused commit keeps its serial reserved.
  m_ca.m_bRefuseCommit = true;
  // Uses the other key pair, which has no record in this storage, so the request gets past the
  // collision checks and reaches the commit.
  EXPECT_FALSE(Issue(s_sOtherPub, {"o.test"}, m_tFrom, m_tTo, sAgain, sChain, err, sErr));
  EXPECT_STREQ(sErr, "certificate commit: disk full");
}

TEST_F(CertAuthority, RefusedRequests) {
  // The two lists stand on either side of the limit. Their names are all equal, so the case that
  // succeeds also shows that duplicates are accepted.
  std::vector<std::string> twenty(20, "n.test"), twentyOne(21, "n.test");
  const struct {
    const char* pszLabel;
    std::vector<std::string> names;
    int64_t tFrom, tTo;
    const char* pszErr;  // null: issued
  } cases[] = {
      {"twenty names", twenty, 1, 2, nullptr},
      {"twenty-one", twentyOne, 1, 2, "subject name list too long (21)"},
      {"none", {}, 1, 2, "empty subject name list"},
      {"third empty", {"a", "b", ""}, 1, 2, "empty subject #2"},
      {"control byte", {"a\x01"}, 1, 2, "subject #0 contains invalid characters (not printable)"},
      {"nil from", {"a"}, 0, 2, "nil valid-from"},
      {"nil to", {"a"}, 1, 0, "nil valid-to"},
      {"backwards", {"a"}, 5, 4, "valid-to less than valid-from"},
  };
  // Names are numbered from 0, so the third one is "#2" in the expected text. Time 0 stands for a
  // missing time.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pszLabel);
    // A new authority for each case keeps the certificate issued for "twenty names" out of the
    // later cases, which use the same public key.
    CMemoryCA ca;
    TavTermErr err;
    CStr sCert, sChain, sErr;
    ASSERT_TRUE(ca.Init(s_sCaCert, s_sCaKey, err, sErr));
    const bool rc = ca.MakeEndCertificate(s_sOtherPub, *Names(c.names), CTime(c.tFrom),
                                          CTime(c.tTo), "", sCert, sChain, err, sErr);
    if (c.pszErr == nullptr) {
      EXPECT_TRUE(rc) << sErr.GetRawString();
    } else {
      EXPECT_FALSE(rc);
      EXPECT_STREQ(sErr, c.pszErr);
    }
  }
  CMemoryCA fresh;
  TavTermErr err;
  CStr sCert, sChain, sErr;
  // `Init` has not been called on this object, so even a well-formed request is refused.
  EXPECT_FALSE(fresh.MakeEndCertificate(s_sOtherPub, *Names({"a"}), CTime(1), CTime(2), "", sCert,
                                        sChain, err, sErr));
  EXPECT_STREQ(sErr, "authority certificate not loaded");
  // The private key is a valid RSA key but not the one in the certificate, which is noticed by
  // comparing the moduli.
  EXPECT_FALSE(fresh.Init(s_sCaCert, s_sOtherPriv, err, sErr));
  EXPECT_STREQ(sErr, "CA certificate/key mismatch: RSA modulus");
}

}  // namespace
