// cache-space-test.cpp: the disk cache's space accounting and ".quota"
// record, the quota switches, and the checks of the cache location (volume
// type, old computers' caches).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <fstream>
#include <string>

#include "backends/cache/cache-file-sys.h"
#include "portable/files/tav-file-stream.h"
#include "portable/formats/tav-tic.h"
#include "portable/sys/tav-tick.h"
#include "testsupport/temp-dir.h"

namespace {

using CStr = TAV::CStringT<char>;
// The length is passed along, so a zero byte inside the text would not cut the copy short.
std::string S(const CStr& s) { return std::string(s.GetRawString(), s.GetLength()); }
// A file that cannot be opened reads as an empty string, so a missing record shows up as a failed
// comparison and not as an exception from substr.
std::string ReadAll(const std::string& sPath) {
  std::ifstream in(sPath, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// 0 stays 0 and ~0 becomes 20 GiB; other values below 5 GiB are raised to 5 GiB (1 GiB gives
// 5368709120), and from there on a value passes unchanged, as 5368709121 does.
TEST(CacheSpace, QuotaMapping) {
  struct {
    uint64_t in, out;
  } rows[] = {{0, 0},
              {~0ULL, 21474836480ULL},
              {1, 5368709120ULL},
              {1073741824ULL, 5368709120ULL},
              {5368709120ULL, 5368709120ULL},
              {5368709121ULL, 5368709121ULL},
              {6442450944ULL, 6442450944ULL}};
  for (const auto& r : rows) EXPECT_EQ(CCacheFileSysData::mapQuota(r.in), r.out) << r.in;
}

// The quota record lies beside the cache folder, under the folder's name plus ".quota". SetUp only
// sets the path: a test that needs the folder itself makes it. m_dir is declared before m_data, so
// the folder outlives the data that points into it.
class CacheQuotaFile : public ::testing::Test {
 protected:
  void SetUp() override { m_data.m_localCachePath = C(m_dir.File("mac1.zemo.cache")); }
  static CStr C(const std::string& s) { return CStr(s.c_str()); }
  std::string QuotaFile() { return m_dir.File("mac1.zemo.cache.quota"); }
  zemo::test::CTempDir m_dir;
  CCacheFileSysData m_data;
  TavTermErr m_err;
  CStr m_sErr;
};

TEST_F(CacheQuotaFile, MissingDamagedAndExtendedRecords) {
  ASSERT_TRUE(m_data.loadTic(m_err, m_sErr)) << S(m_sErr);
  EXPECT_EQ(m_data.m_sizeBusy, 0u);
  // Only the start is compared, because the record goes on with further tags after the busy count.
  EXPECT_EQ(ReadAll(QuotaFile()).substr(0, 5), "[b=0|");
  struct stat st;
  ASSERT_EQ(stat(QuotaFile().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // The temporary stream is closed at the end of this statement, so the whole record is on disk
  // before loadTic reads it.
  std::ofstream(QuotaFile()) << "[b=123|z=5|c=77|]";
  ASSERT_TRUE(m_data.loadTic(m_err, m_sErr)) << S(m_sErr);
  EXPECT_EQ(m_data.m_sizeBusy, 123u) << "an unknown tag is skipped";
  EXPECT_EQ(m_data.m_quotaTime, 77u);

  // The value 123 from the load before is still in memory, so the 0 below shows that loadTic
  // resets the count and takes over neither the old value nor the partial 12.
  std::ofstream(QuotaFile()) << "[b=12";
  ASSERT_TRUE(m_data.loadTic(m_err, m_sErr)) << S(m_sErr);
  EXPECT_EQ(m_data.m_sizeBusy, 0u) << "a record cut short is replaced";
  EXPECT_EQ(ReadAll(QuotaFile()).substr(0, 5), "[b=0|");
}

TEST_F(CacheQuotaFile, CountsStopAtZeroAndTheFileFollowsEvery100MiB) {
  ASSERT_TRUE(m_data.loadTic(m_err, m_sErr));
  // Freeing more than is counted, or adjusting below zero, must stop at 0; an unsigned count that
  // wrapped around would look like a full cache.
  ASSERT_TRUE(m_data.freeSpace(~0ULL, "t", m_err, m_sErr));
  ASSERT_TRUE(m_data.adjustSpace(-5, "t", m_err, m_sErr));
  EXPECT_EQ(m_data.m_sizeBusy, 0u);
  // Both values start at 1000 MiB, so the distance since the last save is zero. Adding 99 MiB
  // leaves the file at the b=0 that loadTic wrote; 1 MiB more makes the distance 100 MiB, and 1100
  // * 1048576 = 1153433600 is written.
  m_data.m_lastQuotaSave = 1000ULL << 20;
  m_data.m_sizeBusy = 1000ULL << 20;
  ASSERT_TRUE(m_data.allocateSpace(99ULL << 20, "t", m_err, m_sErr));
  EXPECT_EQ(ReadAll(QuotaFile()).substr(0, 5), "[b=0|") << "99 MiB moved: nothing written";
  ASSERT_TRUE(m_data.allocateSpace(1ULL << 20, "t", m_err, m_sErr));
  EXPECT_EQ(ReadAll(QuotaFile()).substr(0, 13), "[b=1153433600") << "100 MiB moved: written";
}

TEST_F(CacheQuotaFile, RequestedSpaceAlwaysReportsShortAndCritical) {
  ASSERT_EQ(mkdir(m_dir.File("mac1.zemo.cache").c_str(), 0700), 0);
  m_data.m_quota = 21474836480ULL;
  m_data.m_sizeBusy = 0;
  bool bShort = true, bCritical = true;
  // The flags are not checked here, since they depend on the real volume; the call only has to
  // succeed before space is requested.
  ASSERT_TRUE(m_data.manageQuota(bShort, bCritical, "t", m_err, m_sErr)) << S(m_sErr);
  // With nothing counted against a 20 GiB quota, the request alone must make the next check report
  // both flags.
  m_data.RequestDiskSpace();
  ASSERT_TRUE(m_data.manageQuota(bShort, bCritical, "t", m_err, m_sErr)) << S(m_sErr);
  EXPECT_TRUE(bShort);
  EXPECT_TRUE(bCritical);
}

// The volume's free space is asked again a second after its last answer,
// once the cache has taken 16 MiB more, when the last answer less what the
// cache took since is short, and after a failed query; a short answer is
// never kept. So a disk that fills up is refused by the first check after
// the second, and one that has room again is seen at once.
uint32_t g_nFakeTick = 0;
// The fakes are plain functions without a context, so the test steers their answers through these
// globals.
int64_t g_nFakeAvail = 0;
bool g_bFakeFails = false;
uint32_t FakeTick() { return g_nFakeTick; }
bool FakeDisk(const CStr&, int64_t& nAvail, int64_t& nFree, int64_t& nTotal, TavTermErr& err,
              CStr& text) {
  // A failure leaves the three sizes untouched; the text set here must come out of manageQuota
  // unchanged.
  if (g_bFakeFails) {
    err = TavTErr_Failure;
    text = "no volume";
    return false;
  }
  nAvail = nFree = g_nFakeAvail;
  nTotal = g_nFakeAvail * 2;
  return true;
}

TEST_F(CacheQuotaFile, FreeSpaceIsAskedAgainByTimeBytesAndShortness) {
  ASSERT_EQ(mkdir(m_dir.File("mac1.zemo.cache").c_str(), 0700), 0);
  ASSERT_TRUE(m_data.loadTic(m_err, m_sErr)) << S(m_sErr);
  m_data.m_quota = 21474836480ULL;
  m_data.m_pfnFreeDiskSpace = &FakeDisk;
  g_nFakeTick = 5000;
  g_bFakeFails = false;
  TavSetTickSource(&FakeTick);
  constexpr int64_t kMiB = 1048576;
  // The steps share one m_data and build on each other, so their order matters. The clock goes
  // 5000, 5999 (999 ms: answer kept), 6000 (asked). In the 12 MiB step neither the second nor the
  // 16 MiB is reached: only 5230 - 12 = 5218 MiB counting as short brings the new query, whose
  // 5000 MiB is short but not critical.
  struct Step {
    const char* pszLabel;
    uint32_t nAdvanceMs;
    uint64_t nTake;  // bytes the cache takes first
    int64_t nDisk;   // the volume's available bytes
    bool bFails;     // the query fails
    bool bOk, bShort, bCritical;
  } steps[] = {
      {"a roomy disk", 0, 0, 100000 * kMiB, false, true, false, false},
      {"full within the second: the last answer holds", 0, 0, 50 * kMiB, false, true, false, false},
      {"still within the second", 999, 0, 50 * kMiB, false, true, false, false},
      {"a second on: asked, full", 1, 0, 50 * kMiB, false, true, true, true},
      {"a short answer is never kept", 0, 0, 100000 * kMiB, false, true, false, false},
      {"16 MiB taken: asked, full", 0, 16 * kMiB, 50 * kMiB, false, true, true, true},
      {"near the mark", 0, 0, 5230 * kMiB, false, true, false, false},
      {"what the cache took brings it below: asked", 0, 12 * kMiB, 5000 * kMiB, false, true, true,
       false},
      {"roomy again", 0, 0, 100000 * kMiB, false, true, false, false},
      {"a failed query a second on fails", 1000, 0, 0, true, false, false, false},
      {"and is asked again at once", 0, 0, 50 * kMiB, false, true, true, true},
  };
  for (const Step& st : steps) {
    SCOPED_TRACE(st.pszLabel);
    g_nFakeTick += st.nAdvanceMs;
    if (st.nTake != 0) {
      ASSERT_TRUE(m_data.allocateSpace(st.nTake, "t", m_err, m_sErr));
    }
    g_nFakeAvail = st.nDisk;
    g_bFakeFails = st.bFails;
    // The flags start as the opposite of what is expected, so manageQuota has to write both of
    // them.
    bool bShort = !st.bShort, bCritical = !st.bCritical;
    ASSERT_EQ(m_data.manageQuota(bShort, bCritical, "t", m_err, m_sErr), st.bOk) << S(m_sErr);
    if (!st.bOk) {
      EXPECT_EQ(S(m_sErr), "no volume");
      continue;
    }
    EXPECT_EQ(bShort, st.bShort);
    EXPECT_EQ(bCritical, st.bCritical);
  }
  // The tick source is not part of m_data and would stay frozen for later tests.
  TavSetTickSource(nullptr);
}

TEST_F(CacheQuotaFile, NetworkSpeedNeedsAHundredSamples) {
  m_data.m_diskSpeed = 1;
  // One sample too few: the speed is still ~0, and that largest value must not count as a network
  // faster than a disk of speed 1, which would switch the cache off.
  for (int i = 0; i < 99; i++) m_data.disableDiskCache(1 << 20);
  EXPECT_EQ(m_data.calculateNetworkSpeed(), ~0ULL);
  EXPECT_EQ(m_data.m_cache_mode, CCacheFileSysData::diskcache_enabled);
}

TEST(CacheLocation, VolumeTypesAndTheChoiceOfTheRoot) {
  for (const char* psz : {"ext4", "XFS", "btrfs", "tmpfs"})
    EXPECT_TRUE(cacheVolumeTypeAllowed(psz));
  for (const char* psz : {"vfat", "exfat", "msdos", "nfs4", "cifs", "fuse.sshfs", "proc"}) {
    EXPECT_FALSE(cacheVolumeTypeAllowed(psz)) << psz;
  }
  CStr sChosen, sErr;
  TavTermErr err;
  // /proc/self lies on a proc volume on any Linux machine, so the refusal can be tested without
  // mounting anything.
  EXPECT_FALSE(CCacheFileSys::selectCachePath("/proc/self", "", sChosen, err, sErr));
  EXPECT_NE(S(sErr).find("Wrong file system type proc"), std::string::npos) << S(sErr);
  zemo::test::CTempDir dir;
  EXPECT_TRUE(CCacheFileSys::selectCachePath("", CStr(dir.Path().c_str()), sChosen, err, sErr))
      << S(sErr);
  EXPECT_EQ(S(sChosen), dir.Path());
}

TEST(CacheLocation, OldComputersCachesGoAfterThirtyDays) {
  zemo::test::CTempDir dir;
  const uint32_t now = static_cast<uint32_t>(time(nullptr));
  // Both caches are written just now, so only the c tag, the time of last use, can tell them
  // apart.
  auto make = [&](const std::string& sName, uint32_t tUsed) {
    ASSERT_EQ(mkdir(dir.File(sName + ".zemo.cache").c_str(), 0700), 0);
    std::ofstream(dir.File(sName + ".zemo.cache/x")) << "x";
    std::ofstream(dir.File(sName + ".zemo.cache.quota")) << "[b=1|c=" << tUsed << "|]";
  };
  make("old", now - 2592001 - 5);
  // Thirty days are 2592000 seconds; the 60 seconds to spare keep a slow run from pushing this
  // cache over the limit.
  make("kept", now - 2592000 + 60);
  TavTermErr err;
  CStr sErr;
  // The root is passed without its leading slash.
  const CStr sRoot(dir.Path().substr(1).c_str());
  ASSERT_TRUE(CCacheFileSysData::cleanOldComputers(sRoot, false, nullptr, err, sErr)) << S(sErr);
  // The old cache goes with its contents and its quota record; the other keeps both.
  EXPECT_EQ(dir.Names(), (std::vector<std::string>{"kept.zemo.cache", "kept.zemo.cache.quota"}));
  // A root that does not exist is no error here, while cacheGetBusySpace fails on one.
  ASSERT_TRUE(CCacheFileSysData::cleanOldComputers("no/such/root", false, nullptr, err, sErr));
}

TEST(CacheLocation, BusySpaceSumsTheQuotaRecordsOfTheRoot) {
  zemo::test::CTempDir dir;
  dir.Write("mac1.zemo.cache.quota", "[b=100|c=1|]");
  dir.Write("MAC2.ZEMO.CACHE.QUOTA", "[c=2|b=23|x=9|]");  // any case, any order, unknown tags
  dir.Write("cut.zemo.cache.quota", "[b=");               // cannot be read: skipped
  dir.Write("mac3.zemo.cache", "[b=5|]");                 // not a quota record
  ASSERT_EQ(mkdir(dir.File("mac4.zemo.cache").c_str(), 0700), 0);
  dir.Write("mac4.zemo.cache/inner.quota", "[b=7|]");  // below the root: not counted
  const CStr sRoot(dir.Path().substr(1).c_str());
  TavTermErr err;
  CStr sErr;
  // The start value 99 shows that the sum replaces what was there: 100 + 23 = 123, not 222.
  uint64_t nTotal = 99;
  ASSERT_TRUE(CCacheFileSysData::cacheGetBusySpace(sRoot, nTotal, err, sErr)) << S(sErr);
  EXPECT_EQ(nTotal, 123u);

  // The dangling link is listed but cannot be opened, which fails the call, whereas the cut record
  // above opens and is merely skipped.
  ASSERT_EQ(symlink(dir.File("nowhere").c_str(), dir.File("gone.zemo.cache.quota").c_str()), 0);
  EXPECT_FALSE(CCacheFileSysData::cacheGetBusySpace(sRoot, nTotal, err, sErr))
      << "a record that cannot be opened stops the sum";

  EXPECT_FALSE(CCacheFileSysData::cacheGetBusySpace(sRoot + "/no-such", nTotal, err, sErr));
  // rfind from position 0 tests for a prefix, so the new message must have replaced the one left
  // by the failure before.
  EXPECT_EQ(S(sErr).rfind("cacheGetBusySpace: could not get list of drives: ", 0), 0u) << S(sErr);
  EXPECT_EQ(S(sErr).back(), '\n');
}

}  // namespace
