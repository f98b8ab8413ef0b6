// cache-read-ahead-small-test.cpp: the small files asked for by name
// (".DS_Store") against the real file server: entering a folder lists a
// sibling ahead asking for them and reads the sibling's one ahead, so
// that looking at it later needs no remote call; looking one up needs no
// whole listing of its folder; the small files of a folder that an open
// reads ahead include those of the longest names.
#include <sys/stat.h>
#include <sys/time.h>

#include <ctime>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "backends/cache/cache-folder.h"
#include "backends/cache/tests/cache-read-ahead-checked.h"
#include "backends/cache/tests/cache-worker-mount.h"

namespace zemo::test {
namespace {

using ReadAheadSmall = CAssertChecked<CacheWorkers>;

TEST_F(ReadAheadSmall, ASiblingListedAheadBringsItsDsStore) {
  for (const char* psz : {"alice/a", "alice/b"}) {
    ASSERT_EQ(mkdir(m_dir.File(psz).c_str(), 0755), 0);
    const std::string sFile = m_dir.File(std::string(psz) + "/.DS_Store");
    WriteFile(sFile, Pattern(6000, psz[6]));
    // Written a minute ago: what is read ahead of it is kept as is.
    const struct timeval tv[2] = {{time(nullptr) - 60, 0}, {time(nullptr) - 60, 0}};
    ASSERT_EQ(utimes(sFile.c_str(), tv), 0);
  }
  auto m = Mount();
  if (m->data.m_cache_mode == CCacheFileSysData::diskcache_disabled) {
    GTEST_SKIP() << "the disk cache is off: the volume is short of free space";
  }
  TAV::CTavList<CFileInfo> items;
  bool bComplete = false;
  ASSERT_TRUE(m->front.ListDir("/alice", true, items, bComplete, m_err, m_sErr)) << S(m_sErr);
  ASSERT_TRUE(m->front.ListDir("/alice/a", true, items, bComplete, m_err, m_sErr)) << S(m_sErr);
  ASSERT_TRUE(m->data.m_readAhead.waitReadAheadOfPath("/alice/b"));
  ASSERT_TRUE(m->data.m_readAhead.waitReadAheadOfPath("/alice/b/.DS_Store"));
  {
    QzCritSecLock tree(m->data.m_tree_cs, "test");
    CCacheFolder* b = m->data.cacheForFolderIfExist(false, false, "/alice/b", m_err, m_sErr);
    ASSERT_NE(b, nullptr);
    EXPECT_TRUE(b->m_valid) << "listed ahead";
    EXPECT_TRUE(b->isComplete(true, ".DS_Store")) << "asked for by name";
  }
  EXPECT_TRUE(Exists(m_sCache + ".zemo.cache/alice/b/.DS_Store.table")) << "read ahead to disk";
  const size_t nLists = m->fgCounts.listings.size(), nReads = m->fgCounts.readPositions.size();
  CFileInfo info;
  ASSERT_TRUE(m->front.OpenFile(1, "/alice/b/.DS_Store", 8, info, m_err, m_sErr)) << S(m_sErr);
  std::string sOut;
  ASSERT_TRUE(Read(m->front, 1, 0, 6000, sOut)) << S(m_sErr);
  EXPECT_TRUE(SameBytes(sOut, Pattern(6000, 'b')));
  ASSERT_TRUE(m->front.CloseFile(1, m_err, m_sErr)) << S(m_sErr);
  EXPECT_EQ(m->fgCounts.listings.size(), nLists) << "the listing ahead was used";
  EXPECT_EQ(m->fgCounts.readPositions.size(), nReads) << "the file read ahead was used";
  EXPECT_EQ(m->Errors(), "");
}

TEST_F(ReadAheadSmall, LookingUpADsStoreListsItsFolderByPartsOnly) {
  ASSERT_EQ(mkdir(m_dir.File("alice/big").c_str(), 0755), 0);
  for (int i = 0; i < 250; i++) WriteFile(m_dir.File("alice/big/f" + std::to_string(i)), "x");
  WriteFile(m_dir.File("alice/big/.DS_Store"), "finder");
  auto m = Mount();
  CFileInfo info;
  ASSERT_TRUE(m->front.GetInfo("/alice/big/.DS_Store", info, m_err, m_sErr)) << S(m_sErr);
  EXPECT_EQ(info.size, 6);
  QzCritSecLock tree(m->data.m_tree_cs, "test");
  CCacheFolder* f = m->data.cacheForFolderIfExist(false, false, "/alice/big", m_err, m_sErr);
  ASSERT_NE(f, nullptr);
  EXPECT_FALSE(f->m_complete) << "200 items and the name asked for";
  EXPECT_LE(f->m_itemMap.GetCount(), 204u);
}

// An open in a folder reads its small files ahead, a name of 255 bytes
// among them (its cache files stand under its key): nothing is reported,
// and the files are then read without a remote read.
TEST_F(ReadAheadSmall, TheSmallFilesOfAFolderIncludeTheLongestNames) {
  ASSERT_EQ(mkdir(m_dir.File("alice/s").c_str(), 0755), 0);
  const std::vector<std::string> names = {"short.txt", std::string(255, 'l'),
                                          std::string(100, ':')};
  const struct timeval tv[2] = {{time(nullptr) - 60, 0}, {time(nullptr) - 60, 0}};
  for (size_t i = 0; i < names.size(); i++) {
    const std::string sFile = m_dir.File("alice/s/" + names[i]);
    WriteFile(sFile, Pattern(3000, static_cast<int>(i)));
    ASSERT_EQ(utimes(sFile.c_str(), tv), 0);
  }
  WriteFile(m_dir.File("alice/s/opened.bin"), Pattern(200000, 9));
  auto m = Mount();
  if (m->data.m_cache_mode == CCacheFileSysData::diskcache_disabled) {
    GTEST_SKIP() << "the disk cache is off: the volume is short of free space";
  }
  CFileInfo info;
  ASSERT_TRUE(m->front.OpenFile(1, "/alice/s/opened.bin", 8, info, m_err, m_sErr)) << S(m_sErr);
  for (const std::string& sName : names)
    ASSERT_TRUE(m->data.m_readAhead.waitReadAheadOfPath(C("/alice/s/" + sName)));
  EXPECT_EQ(m->Errors(), "");
  const size_t nReads = m->fgCounts.readPositions.size();
  for (size_t i = 0; i < names.size(); i++) {
    SCOPED_TRACE(names[i].size());
    ASSERT_TRUE(m->front.OpenFile(2, C("/alice/s/" + names[i]), 8, info, m_err, m_sErr))
        << S(m_sErr);
    std::string sOut;
    ASSERT_TRUE(Read(m->front, 2, 0, 3000, sOut)) << S(m_sErr);
    EXPECT_TRUE(SameBytes(sOut, Pattern(3000, static_cast<int>(i))));
    ASSERT_TRUE(m->front.CloseFile(2, m_err, m_sErr)) << S(m_sErr);
  }
  EXPECT_EQ(m->fgCounts.readPositions.size(), nReads) << "the files read ahead were used";
  ASSERT_TRUE(m->front.CloseFile(1, m_err, m_sErr)) << S(m_sErr);
  EXPECT_EQ(m->Errors(), "");
}

}  // namespace
}  // namespace zemo::test
