// crypto-objects-test.cpp: the OpenSSL object holder, the text set, the
// certificate description's texts, the used-counter table and the element
// traits of 64-bit keys.
#include "portable/crypto/tav-crypto-objects.h"

#include <gtest/gtest.h>

#include "portable/core/tav-traits.h"
#include "portable/crypto/tav-otp.h"

namespace {

using Str = TAV::CStringT<char>;

int g_nFreed = 0;
struct CFake {
  int n;
};
void FreeFake(CFake* p) {
  ++g_nFreed;
  delete p;
}
using CAutoFake = AutoFreeCryptoObject<CFake, &FreeFake>;

TEST(CryptoObjectHolder, FreesOnceAndOnlyWhatItHolds) {
  g_nFreed = 0;
  { CAutoFake empty; }
  EXPECT_EQ(0, g_nFreed);
  { CAutoFake full(new CFake{1}); }
  EXPECT_EQ(1, g_nFreed);
  CFake* pKept = nullptr;
  {
    CAutoFake handed(new CFake{2});
    pKept = handed.Release();
    EXPECT_FALSE(handed);
  }
  EXPECT_EQ(1, g_nFreed);
  {
    CAutoFake reset(pKept);
    reset.Reset(new CFake{3});
    EXPECT_EQ(2, g_nFreed);
  }
  EXPECT_EQ(3, g_nFreed);
}

TEST(CryptoObjectHolder, HoldsRealOpenSslObjects) {
  TavAutoBioV bio(BIO_new(BIO_s_mem()));
  ASSERT_TRUE(bio);
  EXPECT_EQ(3, BIO_write(bio, "abc", 3));
  TavAutoX509 cert(X509_new());
  EXPECT_TRUE(cert);
}

TEST(CertificateDesc, NewRecordAndSummary) {
  TavCertificateDesc desc;
  EXPECT_TRUE(desc.m_sDisplayName.IsEmpty());
  EXPECT_TRUE(desc.m_tNotBefore.IsNull());
  EXPECT_TRUE(desc.m_setIntendedUsage.IsEmpty());
  EXPECT_STREQ(
      "DisplayName='' NotBefore='Thu, 01 Jan 1970 00:00:00 GMT' NotAfter='Thu, 01 Jan 1970 "
      "00:00:00 GMT'",
      desc.GetSummary());
  desc.m_sDisplayName = "srv (Root)";
  desc.m_tNotAfter = CTime(int64_t{1} << 40);
  EXPECT_STREQ(
      "DisplayName='srv (Root)' NotBefore='Thu, 01 Jan 1970 00:00:00 GMT' NotAfter='beyond 2038 "
      "(1099511627776)'",
      desc.GetSummary());
}

TEST(CertificateDesc, UsageNames) {
  struct Case {
    const char* pszLabel;
    std::vector<const char*> oids;
    const char* pszText;
  } aCases[] = {
      {"none", {}, ""},
      {"client", {"1.3.6.1.5.5.7.3.2"}, "Client Authentication"},
      {"timestamp", {"1.3.6.1.5.5.7.3.8"}, "Timestamp Signing"},
      {"two unlisted", {"1.2.3", "1.2.4"}, "Other, Other"},
      {"case matters", {"1.3.6.1.5.5.7.3.1 "}, "Other"},
  };
  for (const Case& c : aCases) {
    TavCertificateDesc desc;
    for (const char* p : c.oids) desc.m_setIntendedUsage.Add(p);
    EXPECT_STREQ(c.pszText, desc.GetIntendedUsageStr()) << c.pszLabel;
  }
}

TEST(CertificateDesc, CopiesShareNothing) {
  TavCertificateDesc a;
  a.m_setIntendedUsage.Add("1.3.6.1.5.5.7.3.1");
  a.m_sBody = "AAAA";
  TavCertificateDesc b;
  b = a;
  b.m_setIntendedUsage.Add("1.3.6.1.5.5.7.3.2");
  b.m_sBody = "BBBB";
  EXPECT_EQ(1u, a.m_setIntendedUsage.GetCount());
  EXPECT_EQ(2u, b.m_setIntendedUsage.GetCount());
  EXPECT_STREQ("AAAA", a.m_sBody);
  TavCertificateDesc c(b);
  EXPECT_TRUE(c.m_setIntendedUsage.Contains("1.3.6.1.5.5.7.3.2"));
}

TEST(UsedCounterTable, SameCounterTwiceKeepsOneEntryWithTheLastRecord) {
  UsedCounters table;
  UsedCounters::CounterInfo first, second;
  first.m_setUsers.Add("alice");
  second.m_setUsers.Add("bob");
  table.SetAt(7, first);
  table.SetAt(7, second);
  EXPECT_EQ(1u, table.GetCount());
  EXPECT_FALSE(table.IsUsed(7, "alice"));
  EXPECT_TRUE(table.IsUsed(7, "bob"));
  table.MarkAsUsed(9, "carol");
  table.MarkAsUsed(5, "dave");
  table.ClearOldCounters(7);
  EXPECT_EQ(2u, table.GetCount());
  EXPECT_FALSE(table.IsUsed(5, "dave"));
  EXPECT_TRUE(table.IsUsed(9, "carol"));
}

TEST(KeyTraits64, UpperBitsDoNotHashButCompare) {
  using UTraits = TAV::CElementTraits<unsigned long long>;
  unsigned long long a = 0x0000000100000005ull, b = 0x0000000200000005ull;
  EXPECT_EQ(UTraits::Hash(a), UTraits::Hash(b));
  EXPECT_FALSE(UTraits::CompareElements(a, b));
  using STraits = TAV::CElementTraits<long long>;
  EXPECT_EQ(-1, STraits::CompareElementsOrdered(-5, 3));
  EXPECT_EQ(1, STraits::CompareElementsOrdered(3, -5));
  EXPECT_EQ(0, STraits::CompareElementsOrdered(-5, -5));
}

}  // namespace
