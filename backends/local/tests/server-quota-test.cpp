// server-quota-test.cpp: the quota usage database: the ".stats.tic"
// record (the example of FORMAT.md, unknown tags), when a load trusts the
// cache and when it measures (a day's age with an injected clock, 0 as
// unknown, an unreadable file), the cache's place beside "/_store", the
// commit floor, checks and commits of unloaded entries, and reservations
// of two threads on one key that stay within the quota.
#include "backends/local/server-quota.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "portable/streams/tav-stream.h"
#include "testsupport/temp-dir.h"

namespace {

using CStr = TAV::CStringT<char>;

std::string S(const CStr& s) { return std::string(s.GetRawString(), s.GetLength()); }

std::atomic<int64_t> g_nNow{1700000000};
int64_t FakeNow() { return g_nNow.load(); }

// Each test works on keys of its own: entries are never removed.
CStr UniqueKey(const std::string& sName) {
  static std::atomic<int> nNext{0};
  return ("quota-test/" + sName + "/" + std::to_string(nNext++)).c_str();
}

class ServerQuotaTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_nNow = 1700000000;
    TavSetCurrentTimeSource(&FakeNow);
    ASSERT_EQ(mkdir(m_dir.File("store").c_str(), 0755), 0);
  }
  void TearDown() override { TavSetCurrentTimeSource(nullptr); }

  bool Load(const CStr& sKey, const std::string& sFolder, bool bForce = false) {
    QzServerQuotaUsageEntry* pEntry = nullptr;
    return g_Server_QuotaUsage_DB.LoadQuotaEntryFromCache(sKey, sFolder.c_str(), bForce, pEntry,
                                                          nullptr, m_err, m_sErr);
  }
  int64_t Used(const CStr& sKey) {
    int64_t nUsed = -1, nFree = -1;
    EXPECT_TRUE(g_Server_QuotaUsage_DB.GetQuotaDiskUsage(sKey, nUsed, nFree, m_err, m_sErr))
        << S(m_sErr);
    return nUsed;
  }

  zemo::test::CTempDir m_dir;
  TavTermErr m_err;
  CStr m_sErr;
};

TEST_F(ServerQuotaTest, RecordIsTheFormatExample) {
  QzServerQuotaUsageEntry entry;
  entry.UsedBytes = 12288;
  entry.TxnCount = 5;
  entry.XferBytes = 1000;
  entry.LastUsed = 1700000000;
  entry.LastRefreshed = 1700000000;
  CStr sOut;
  TavStrStream out(sOut);
  ASSERT_TRUE(out.Open(false, m_err, m_sErr));
  ASSERT_TRUE(entry.PutTic(out, m_err, m_sErr)) << S(m_sErr);
  const std::string sRecord = S(sOut);
  EXPECT_EQ(sRecord, "[b=12288|t=5|x=1000|u=1700000000|z=1700000000|]");
  EXPECT_EQ(sRecord.size(), 47u);

  // Fields in another order, with a tag this reader does not know.
  CStr sIn("[z=1700000001|q:3:abc|t=7|b=8192|x=9|u=12|]");
  TavStrStream in(sIn);
  ASSERT_TRUE(in.Open(true, m_err, m_sErr));
  QzServerQuotaUsageEntry back;
  ASSERT_TRUE(back.GetTic(in, m_err, m_sErr)) << S(m_sErr);
  EXPECT_EQ(back.UsedBytes, 8192);
  EXPECT_EQ(back.TxnCount, 7);
  EXPECT_EQ(back.XferBytes, 9);
  EXPECT_EQ(back.LastUsed.GetTime(), 12);
  EXPECT_EQ(back.LastRefreshed.GetTime(), 1700000001);

  CStr sCut("[b=8192|t=7|");
  TavStrStream cut(sCut);
  ASSERT_TRUE(cut.Open(true, m_err, m_sErr));
  EXPECT_FALSE(back.GetTic(cut, m_err, m_sErr)) << "the end of the data before ]";
}

TEST_F(ServerQuotaTest, CacheFileLiesBesideAStoreFolder) {
  const struct {
    const char* pszFolder;
    const char* pszCache;
  } cases[] = {
      {"/srv/alice", "/srv/alice/.stats.tic"},
      {"/srv/b/_store", "/srv/b/.stats.tic"},
      {"/srv/b/_STORE", "/srv/b/.stats.tic"},
      {"/srv/b/_store/x", "/srv/b/_store/x/.stats.tic"},
      {"/srv/b/my_store", "/srv/b/my_store/.stats.tic"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(S(QzServerQuotaUsageDB::CacheFilePathOf(c.pszFolder)), c.pszCache) << c.pszFolder;
  }
}

// When a load trusts the cache file and when it measures the folder. The
// folder holds one 100-byte file: measured, the folder's block, the
// file's and the cache file's (there before, or made by the save).
TEST_F(ServerQuotaTest, LoadTrustsAFreshCacheAndMeasuresOtherwise) {
  m_dir.Write("store/a", std::string(100, 'a'));
  const struct {
    const char* pszLabel;
    const char* pszCache;  // null: no cache file
    int64_t nExpected;
  } cases[] = {
      {"no cache file", nullptr, 12288},
      {"fresh cache", "[b=40960|t=1|x=2|u=1700000000|z=1700000000|]", 40960},
      {"86399 seconds old", "[b=40960|t=1|x=2|u=1|z=1699913601|]", 40960},
      {"86400 seconds old", "[b=40960|t=1|x=2|u=1|z=1699913600|]", 12288},
      {"0 means unknown", "[b=0|t=1|x=2|u=1|z=1700000000|]", 12288},
      {"unknown tag between", "[b=40960|w=5|t=1|x=2|u=1|z=1700000000|]", 40960},
      {"unreadable", "not a record", 12288},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pszLabel);
    if (c.pszCache != nullptr) {
      m_dir.Write("store/.stats.tic", c.pszCache);
    } else {
      unlink(m_dir.File("store/.stats.tic").c_str());
    }
    const CStr sKey = UniqueKey("load");
    ASSERT_TRUE(Load(sKey, m_dir.File("store"))) << S(m_sErr);
    EXPECT_EQ(Used(sKey), c.nExpected);
  }
}

TEST_F(ServerQuotaTest, AMeasurementIsSavedThroughAReplacementFile) {
  m_dir.Write("store/a", "x");
  const CStr sKey = UniqueKey("save");
  ASSERT_TRUE(Load(sKey, m_dir.File("store"))) << S(m_sErr);
  // The folder's block, the file's and that of the cache file it made.
  EXPECT_EQ(m_dir.Read("store/.stats.tic"), "[b=12288|t=0|x=0|u=0|z=1700000000|]");
  EXPECT_EQ(Used(sKey), 12288);
  // A load without force after a successful one returns at once.
  m_dir.Write("store/b", std::string(5000, 'b'));
  ASSERT_TRUE(Load(sKey, m_dir.File("store"))) << S(m_sErr);
  EXPECT_EQ(Used(sKey), 12288);
  // A forced one reads the cache again: fresh, so trusted.
  ASSERT_TRUE(Load(sKey, "", true)) << S(m_sErr);
  EXPECT_EQ(Used(sKey), 12288);
  // A day later it measures again, in the folder of the first load: its
  // block, "a", "b" and the cache file.
  g_nNow = 1700000000 + 86400;
  ASSERT_TRUE(Load(sKey, "", true)) << S(m_sErr);
  EXPECT_EQ(Used(sKey), 4096 + 4096 + 8192 + 4096);
  EXPECT_EQ(m_dir.Read("store/.stats.tic"), "[b=20480|t=0|x=0|u=0|z=1700086400|]");
}

TEST_F(ServerQuotaTest, StoreFolderKeepsItsCacheInTheParent) {
  ASSERT_EQ(mkdir(m_dir.File("store/_store").c_str(), 0755), 0);
  const CStr sKey = UniqueKey("store");
  ASSERT_TRUE(Load(sKey, m_dir.File("store/_store"))) << S(m_sErr);
  EXPECT_EQ(Used(sKey), 4096) << "an empty folder counts its own block";
  EXPECT_EQ(m_dir.Read("store/.stats.tic"), "[b=4096|t=0|x=0|u=0|z=1700000000|]");
}

TEST_F(ServerQuotaTest, ALoadWithoutAFolderReadsNothing) {
  const CStr sKey = UniqueKey("nofolder");
  EXPECT_FALSE(Load(sKey, ""));
  EXPECT_EQ(S(m_sErr), "LoadQuotaEntryFromCache: no storage folder for key " + S(sKey));
  int64_t nUsed = 0, nFree = 0;
  EXPECT_FALSE(g_Server_QuotaUsage_DB.GetQuotaDiskUsage(sKey, nUsed, nFree, m_err, m_sErr));
}

TEST_F(ServerQuotaTest, ChecksAndCommitsOfUnloadedOrEmptyKeysFail) {
  int64_t nUsed = 1, nFree = 1;
  EXPECT_FALSE(g_Server_QuotaUsage_DB.GetQuotaDiskUsage("", nUsed, nFree, m_err, m_sErr));
  EXPECT_EQ(S(m_sErr), "QzServerQuotaUsageDB::GetQuotaDiskUsage: Empty sStorageKey");
  EXPECT_EQ(m_err, TavTErr_Failure);
  EXPECT_EQ(nUsed, 0);
  EXPECT_FALSE(g_Server_QuotaUsage_DB.CommitQuotaDiskUsage("", 5, m_err, m_sErr));
  EXPECT_EQ(S(m_sErr), "QzServerQuotaUsageDB::CommitQuotaDiskUsage: Empty sStorageKey");
  const CStr sKey = UniqueKey("unloaded");
  g_Server_QuotaUsage_DB.SetDiskQuota(sKey, 100000, nullptr);
  EXPECT_FALSE(g_Server_QuotaUsage_DB.GetQuotaDiskUsage(sKey, nUsed, nFree, m_err, m_sErr));
  EXPECT_EQ(S(m_sErr), "QzServerQuotaUsageDB::GetQuotaDiskUsage: Cache Not Read");
  EXPECT_FALSE(g_Server_QuotaUsage_DB.CommitQuotaDiskUsage(sKey, 5, m_err, m_sErr));
  EXPECT_EQ(S(m_sErr), "QzServerQuotaUsageDB::CommitQuotaDiskUsage: Cache Not Read");
  EXPECT_FALSE(g_Server_QuotaUsage_DB.ReserveQuotaDiskUsage(sKey, 5, 5, "WriteBuf", m_err, m_sErr));
  EXPECT_EQ(m_err, TavTErr_Failure);
}

TEST_F(ServerQuotaTest, CommitsStopAtZeroAndFreeStopsAtTheQuota) {
  const CStr sKey = UniqueKey("floor");
  ASSERT_TRUE(Load(sKey, m_dir.File("store"))) << S(m_sErr);
  int64_t nUsed = 0, nFree = 0;
  ASSERT_TRUE(g_Server_QuotaUsage_DB.GetQuotaDiskUsage(sKey, nUsed, nFree, m_err, m_sErr));
  EXPECT_EQ(nUsed, 8192) << "the folder and its cache file";
  EXPECT_EQ(nFree, 0) << "no quota set: nothing free";
  ASSERT_TRUE(g_Server_QuotaUsage_DB.CommitQuotaDiskUsage(sKey, -4096, m_err, m_sErr));
  ASSERT_TRUE(g_Server_QuotaUsage_DB.CommitQuotaDiskUsage(sKey, -10000, m_err, m_sErr));
  EXPECT_EQ(Used(sKey), 0) << "-10000 on 4096 used";
  g_Server_QuotaUsage_DB.SetDiskQuota(sKey, 8192, nullptr);
  ASSERT_TRUE(g_Server_QuotaUsage_DB.CommitQuotaDiskUsage(sKey, 10000, m_err, m_sErr));
  ASSERT_TRUE(g_Server_QuotaUsage_DB.GetQuotaDiskUsage(sKey, nUsed, nFree, m_err, m_sErr));
  EXPECT_EQ(nUsed, 10000);
  EXPECT_EQ(nFree, 0);
}

TEST_F(ServerQuotaTest, AReservationBeyondTheFreeSpaceChangesNothing) {
  const CStr sKey = UniqueKey("reserve");
  ASSERT_TRUE(Load(sKey, m_dir.File("store"))) << S(m_sErr);
  g_Server_QuotaUsage_DB.SetDiskQuota(sKey, 8192 + 8192, nullptr);
  ASSERT_TRUE(
      g_Server_QuotaUsage_DB.ReserveQuotaDiskUsage(sKey, 8192, 8192, "WriteBuf", m_err, m_sErr));
  EXPECT_EQ(Used(sKey), 16384);
  EXPECT_FALSE(
      g_Server_QuotaUsage_DB.ReserveQuotaDiskUsage(sKey, 1, 1, "MakeFolder", m_err, m_sErr));
  EXPECT_EQ(m_err, TavTErr_DiskFull);
  EXPECT_EQ(S(m_sErr), "Not enough free space (MakeFolder)");
  EXPECT_EQ(Used(sKey), 16384);
}

// Two threads reserve blocks of one key as fast as they can: together they
// never pass the quota, and every refusal is the quota's.
TEST_F(ServerQuotaTest, TwoThreadsReservingOnOneKeyStayWithinTheQuota) {
  const CStr sKey = UniqueKey("race");
  ASSERT_TRUE(Load(sKey, m_dir.File("store"))) << S(m_sErr);
  const int64_t nQuota = 8192 + 100 * 4096;
  g_Server_QuotaUsage_DB.SetDiskQuota(sKey, nQuota, nullptr);
  std::atomic<int> nGranted{0};
  auto work = [&] {
    TavTermErr err;
    CStr sErr;
    for (int i = 0; i < 200; i++) {
      if (g_Server_QuotaUsage_DB.ReserveQuotaDiskUsage(sKey, 4096, 4096, "WriteBuf", err, sErr)) {
        nGranted++;
      } else {
        EXPECT_EQ(err, TavTErr_DiskFull);
      }
    }
  };
  std::thread a(work), b(work);
  a.join();
  b.join();
  EXPECT_EQ(nGranted.load(), 100);
  EXPECT_EQ(Used(sKey), nQuota);
}

TEST_F(ServerQuotaTest, TransactionsAreCountedEvenUnderTheEmptyKey) {
  const CStr sKey = UniqueKey("txn");
  g_Server_QuotaUsage_DB.AddTransaction(sKey, 100);
  g_nNow = 1700000500;
  CStr sText;
  g_Server_QuotaUsage_DB.AddTransaction(sKey, 1234, &sText);
  QzServerQuotaUsageEntry& entry = g_Server_QuotaUsage_DB[sKey];
  EXPECT_EQ(entry.TxnCount, 2);
  EXPECT_EQ(entry.XferBytes, 1334);
  EXPECT_EQ(entry.LastUsed.GetTime(), 1700000500);
  EXPECT_NE(S(sText).find("TxnCount=2 XferBytes=1,334 LastUsed=2023-"), std::string::npos)
      << S(sText);
  EXPECT_NE(S(sText).find("LastRefreshed=(null-time)"), std::string::npos) << S(sText);
  g_Server_QuotaUsage_DB.AddTransaction("", 1);
  EXPECT_GE(g_Server_QuotaUsage_DB[""].TxnCount, 1);
}

}  // namespace
