// cache-cleanup-test.cpp: the cache cleanup: the memory trim keeps the
// most recently used idle files and never a dirty one; the disk cleanup
// removes clean cached files and abandoned data, and keeps unsent blocks;
// the caches of names stored under their keys are read by the path their
// tables keep, as any other.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "backends/cache/cache-cleanup.h"
#include "backends/cache/tests/cache-worker-mount.h"
#include "testsupport/temp-dir.h"

namespace zemo::test {
namespace {

// A shared state that is not connected, on its own cache folder, with the
// cleanup's stop condition cleared.
struct CIdleState {
  CTempDir dir;
  CCacheFileSysData data;
  CIdleState() {
    data.m_localCachePath = C(dir.File("c/d/mac.zemo.cache"));
    data.m_stopThreadIndex = 1;
  }
  ~CIdleState() {
    data.m_stopThreadIndex = 0;
    data.destroyCacheFiles();
  }
  // A cached file with `blocks` blocks in memory, last used at `time`.
  void Add(const char* path, int blocks, uint32_t time, bool dirty) {
    CCacheFileDataAutoRelease holder;
    int nUse = 0;
    CCacheFileData* p = data.cacheFileDataWithPath(path, holder, nUse, true);
    QzCritSecLock lock(p->m_file_cs, "test");
    uint8_t block[FILE_CACHE_BLOCK_SIZE];
    memset(block, 'x', sizeof(block));
    for (int b = 0; b < blocks; b++) {
      bool bCreated = false;
      TavTermErr err;
      CStr text;
      ASSERT_TRUE(p->storeBlock(block, static_cast<uint64_t>(b), dirty, bCreated, err, text));
      if (dirty) p->markBlockDirty(static_cast<uint64_t>(b));
    }
    p->m_fileSize = static_cast<int64_t>(blocks) * FILE_CACHE_BLOCK_SIZE;
    p->m_accessTime = time;
  }
  bool Has(const char* path) {
    CCacheFileDataAutoRelease holder;
    int nUse = 0;
    return data.cacheFileDataWithPath(path, holder, nUse, false) != nullptr;
  }
};

TEST(CacheCleanupMemory, KeepsTheMostRecentlyUsedFilesAndEveryDirtyOne) {
  CIdleState s;
  s.Add("/old.bin", 4, 100, false);
  s.Add("/newest.bin", 4, 300, false);
  s.Add("/newer.bin", 4, 200, false);
  s.Add("/dirty.bin", 4, 50, true);
  bool stop = false;
  // Room for two idle files.
  cacheCleanupInMemory(s.data, stop, 2 * (4 * 32780ULL + 584));
  EXPECT_FALSE(stop);
  EXPECT_TRUE(s.Has("/newest.bin"));
  EXPECT_TRUE(s.Has("/newer.bin"));
  EXPECT_FALSE(s.Has("/old.bin"));
  EXPECT_TRUE(s.Has("/dirty.bin"));
}

TEST(CacheCleanupMemory, AFileInUseStays) {
  CIdleState s;
  s.Add("/a.bin", 4, 100, false);
  s.Add("/b.bin", 4, 200, false);
  CCacheFileDataAutoRelease holder;
  int nUse = 0;
  ASSERT_NE(s.data.cacheFileDataWithPath("/a.bin", holder, nUse, false), nullptr);
  bool stop = false;
  cacheCleanupInMemory(s.data, stop, 0);
  EXPECT_TRUE(s.Has("/a.bin"));
  EXPECT_FALSE(s.Has("/b.bin"));
}

TEST(CacheCleanupDisk, RefusesACachePathNearTheRoot) {
  CIdleState s;
  s.data.m_localCachePath = "/a/b";
  bool stop = false;
  TavTermErr err;
  CStr text;
  EXPECT_FALSE(cacheCleanupOnDisk(s.data, true, stop, err, text));
  EXPECT_EQ(S(text), "local cache path is empty");
}

// Regression (found by fuzzing the first connect, whose recovery walk opens
// files while the cleanup runs): the disk cleanup read the names of the
// registered files without their locks, while an open names its file anew
// under its lock, and read freed memory. The cleanup of abandoned data
// runs here beside a thread that names a registered file anew, over and
// over; once that file is idle the abandoned data goes.
TEST(CacheCleanupDisk, AbandonedDataIsCleanedBesideAFileNamedAnewUnderItsLock) {
  CIdleState s;
  const std::string sFolder = S(s.data.m_localCachePath);
  ASSERT_EQ(std::system(("mkdir -p " + sFolder).c_str()), 0);
  const std::string sAbandoned = sFolder + "/abandoned.bin";  // no table beside it
  CCacheFileDataAutoRelease holder;
  int nUse = 0;
  CCacheFileData* p = s.data.cacheFileDataWithPath("/x.bin", holder, nUse, true);
  std::atomic<bool> bDone{false};
  std::thread namer([&] {
    for (int i = 0; !bDone; i++) {
      QzCritSecLock fl(p->m_file_cs, "test");
      p->m_fileName = CStr(i % 2 != 0 ? "/x.bin" : "/a name longer than the other one.bin");
    }
  });
  TavTermErr err;
  CStr text;
  // A clean cached file beside it, so that the cleanup has something to
  // remove and walks the folder a second time to remove it.
  auto fill = [&] {
    WriteFile(sAbandoned, "data");
    WriteFile(sFolder + "/clean.bin", std::string(32768, 'c'));
    WriteFile(sFolder + "/clean.bin.table",
              "[a=4|b=1700000000|c!1<\\01>g!1<\\00>d=1700000000|e{=0|}i=4|]");
  };
  for (int n = 0; n < 400; n++) {
    fill();
    bool stop = false;
    s.data.m_diskCleanupForced = true;
    EXPECT_TRUE(cacheCleanupOnDisk(s.data, false, stop, err, text)) << S(text);
  }
  bDone = true;
  namer.join();
  fill();
  bool stop = false;
  s.data.m_diskCleanupForced = true;
  ASSERT_TRUE(cacheCleanupOnDisk(s.data, false, stop, err, text)) << S(text);
  EXPECT_FALSE(Exists(sAbandoned));
}

TEST_F(CacheWorkers, DiskCleanupRemovesCleanCachesAndKeepsUnsentBlocks) {
  WriteFile(m_dir.File("alice/clean.bin"), WorkerPattern(3 * 32768));
  WriteFile(m_dir.File("alice/dirty.bin"), WorkerPattern(3 * 32768, 2));
  {
    auto m = Mount();
    ASSERT_TRUE(m->data.DisableWriteBehind(true, m.get(), m_err, m_sErr)) << S(m_sErr);
    CFileInfo info;
    std::string sOut;
    ASSERT_TRUE(m->front.OpenFile(1, "/alice/clean.bin", 8, info, m_err, m_sErr)) << S(m_sErr);
    ASSERT_TRUE(Read(m->front, 1, 0, 3 * 32768, sOut)) << S(m_sErr);
    ASSERT_TRUE(m->front.CloseFile(1, m_err, m_sErr)) << S(m_sErr);
    ASSERT_TRUE(m->front.OpenFile(2, "/alice/dirty.bin", 8 | 2, info, m_err, m_sErr)) << S(m_sErr);
    ASSERT_TRUE(Read(m->front, 2, 0, 3 * 32768, sOut)) << S(m_sErr);
    ASSERT_TRUE(Write(m->front, 2, 0, std::string(32768, 'd'))) << S(m_sErr);
    NetworkDown();
    TavTermErr err;
    CStr sErr;
    m->front.CloseFile(2, err, sErr);  // cannot send: the block stays dirty
  }
  NetworkUp();
  const std::string sRoot = m_sCache + ".zemo.cache/alice/";
  ASSERT_TRUE(Exists(sRoot + "clean.bin.table"));
  ASSERT_TRUE(Exists(sRoot + "dirty.bin.table"));
  WriteFile(sRoot + "orphan.bin", "nobody's data");  // a data file without a table

  CCacheFileSysData d;
  d.m_localCachePath = C(m_sCache + ".zemo.cache");
  d.m_quota = CCacheFileSysData::kQuotaMax;
  d.m_stopThreadIndex = 1;
  d.m_diskCleanupForced = true;  // everything that may go, goes
  bool stop = false;
  ASSERT_TRUE(cacheCleanupOnDisk(d, false, stop, m_err, m_sErr)) << S(m_sErr);
  d.m_stopThreadIndex = 0;
  EXPECT_FALSE(Exists(sRoot + "clean.bin"));
  EXPECT_FALSE(Exists(sRoot + "clean.bin.table"));
  EXPECT_TRUE(Exists(sRoot + "dirty.bin"));
  EXPECT_TRUE(Exists(sRoot + "dirty.bin.table"));
  EXPECT_FALSE(Exists(sRoot + "orphan.bin"));

  // The next mount still sends the unsent block.
  auto m = Mount();
  CFileInfo info;
  ASSERT_TRUE(m->front.OpenFile(3, "/alice/dirty.bin", 8 | 2, info, m_err, m_sErr)) << S(m_sErr);
  ASSERT_TRUE(m->front.CloseFile(3, m_err, m_sErr)) << S(m_sErr);
  EXPECT_EQ(ReadFile(m_dir.File("alice/dirty.bin")).substr(0, 32768), std::string(32768, 'd'));
}

// Names that stand as their keys in the cache folder (255 bytes, and in
// folders whose names are escaped beyond 255 bytes; two of them renamed,
// a file and a folder): a cleanup within the quota keeps their caches
// (they are no broken entries), one that frees everything removes the
// clean ones and keeps the unsent block, which the next mount sends.
TEST_F(CacheWorkers, DiskCleanupReadsTheNamesOfKeysByTheirTables) {
  const std::string sFolder = "alice/" + std::string(90, '*');
  const std::string sOldFolder = "/alice/" + std::string(86, '<');
  const std::string sNewFolder = "/alice/" + std::string(86, '>');
  ASSERT_EQ(mkdir(m_dir.File(sFolder).c_str(), 0700), 0);
  ASSERT_EQ(mkdir(m_dir.File(sOldFolder.substr(1)).c_str(), 0700), 0);
  const std::string sClean = "/alice/" + std::string(255, 'c');
  const std::string sDirty = "/" + sFolder + "/" + std::string(255, 'd');
  const std::string sFileBefore = "/alice/" + std::string(255, 'r');
  const std::string sFileAfter = "/alice/" + std::string(254, 's');
  const std::string sInFolder = "/" + std::string(255, 'u');
  WriteFile(m_dir.File(sClean.substr(1)), WorkerPattern(3 * 32768));
  WriteFile(m_dir.File(sDirty.substr(1)), WorkerPattern(3 * 32768, 2));
  WriteFile(m_dir.File(sFileBefore.substr(1)), WorkerPattern(32768, 3));
  WriteFile(m_dir.File((sOldFolder + sInFolder).substr(1)), WorkerPattern(32768, 4));
  {
    auto m = Mount();
    ASSERT_TRUE(m->data.DisableWriteBehind(true, m.get(), m_err, m_sErr)) << S(m_sErr);
    CFileInfo info;
    std::string sOut;
    for (const std::string& sPath : {sClean, sFileBefore, sOldFolder + sInFolder}) {
      ASSERT_TRUE(m->front.OpenFile(1, C(sPath), 8, info, m_err, m_sErr)) << S(m_sErr);
      ASSERT_TRUE(Read(m->front, 1, 0, 3 * 32768, sOut)) << S(m_sErr);
      ASSERT_TRUE(m->front.CloseFile(1, m_err, m_sErr)) << S(m_sErr);
    }
    ASSERT_TRUE(m->front.MoveFile(C(sFileBefore), C(sFileAfter), m_err, m_sErr)) << S(m_sErr);
    ASSERT_TRUE(m->front.MoveFolder(C(sOldFolder), C(sNewFolder), m_err, m_sErr)) << S(m_sErr);
    ASSERT_TRUE(m->front.OpenFile(2, C(sDirty), 8 | 2, info, m_err, m_sErr)) << S(m_sErr);
    ASSERT_TRUE(Read(m->front, 2, 0, 3 * 32768, sOut)) << S(m_sErr);
    ASSERT_TRUE(Write(m->front, 2, 0, std::string(32768, 'd'))) << S(m_sErr);
    NetworkDown();
    TavTermErr err;
    CStr sErr;
    m->front.CloseFile(2, err, sErr);  // cannot send: the block stays dirty
  }
  NetworkUp();
  const std::string sRoot = m_sCache + ".zemo.cache";
  auto table = [&](const std::string& sPath) {
    return sRoot + S(cacheEscapePath(C(sPath), false)) + ".table";
  };
  const std::vector<std::string> cleanTables = {table(sClean), table(sFileAfter),
                                                table(sNewFolder + sInFolder)};
  const std::string sDirtyTable = table(sDirty);
  for (const std::string& s : cleanTables) ASSERT_TRUE(Exists(s)) << s;
  ASSERT_TRUE(Exists(sDirtyTable));
  for (const bool bForced : {false, true}) {
    SCOPED_TRACE(bForced ? "everything that may go" : "within the quota");
    CCacheFileSysData d;
    d.m_localCachePath = C(sRoot);
    d.m_quota = CCacheFileSysData::kQuotaMax;
    d.m_stopThreadIndex = 1;
    d.m_diskCleanupForced = bForced;
    bool stop = false;
    ASSERT_TRUE(cacheCleanupOnDisk(d, false, stop, m_err, m_sErr)) << S(m_sErr);
    d.m_stopThreadIndex = 0;
    for (const std::string& s : cleanTables) EXPECT_EQ(Exists(s), !bForced) << s;
    EXPECT_TRUE(Exists(sDirtyTable));
  }
  auto m = Mount();  // the recovery walk sends the unsent block
  EXPECT_EQ(ReadFile(m_dir.File(sDirty.substr(1))).substr(0, 32768), std::string(32768, 'd'));
  EXPECT_EQ(m->Errors(), "");
}

}  // namespace
}  // namespace zemo::test
