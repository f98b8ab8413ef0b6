// cache-data-loss-test.cpp: what the cache does with data the server has
// not confirmed, each with its fault injected through the fault proxy: a
// failed write-back keeps the blocks dirty (and readable) until a flush
// succeeds; an unmount with the network down keeps them for the next
// mount, which sends them; a client that stops without closing leaves them
// in the cache folder for the next mount; a remote file that changed
// meanwhile is a conflict that keeps the local data apart; a file deleted
// while open stays readable and is not recreated. The same rules hold while
// the disk cache is off (a volume short of free space): unsent blocks still
// go to the cache folder.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "backends/cache/cache-cleanup.h"
#include "backends/cache/tests/cache-test-mount.h"
#include "portable/files/tav-file-ops.h"

namespace zemo::test {
namespace {

class CacheDataLoss : public CacheE2E {
 protected:
  // Opens "/alice/<name>" for writing and writes `sData` at 0: two blocks,
  // below the writer's limit, so they stay dirty in the cache.
  void WriteUnsent(CTestMount& m, uint64_t nDescr, const std::string& sName,
                   const std::string& sData) {
    CFileInfo info;
    ASSERT_TRUE(m.front.OpenFile(nDescr, C("/alice/" + sName), 16 | 2, info, m_err, m_sErr))
        << S(m_sErr);
    ASSERT_TRUE(Write(m.front, nDescr, 0, sData)) << S(m_sErr);
  }
  // A mount whose disk cache is off from its connect on, as it is on a
  // volume with little free space (here: a quota of 0).
  std::unique_ptr<CTestMount> MountDiskOff() {
    auto p = std::make_unique<CTestMount>();
    TavTermErr err;
    CStr sErr;
    EXPECT_TRUE(p->remote.ConnectFS(AliceCoords(m_proxy.Port()), nullptr, err, sErr)) << S(sErr);
    p->front.InitCacheFileSys(p->data, &p->remote, nullptr, nullptr, C(m_sCache), 0, ~0ULL,
                              nullptr);
    EXPECT_TRUE(p->front.ConnectFS(AliceCoords(m_proxy.Port()), nullptr, err, sErr)) << S(sErr);
    EXPECT_EQ(p->data.m_cache_mode, CCacheFileSysData::diskcache_disabled);
    return p;
  }
  std::string ServerFile(const std::string& sName) {
    return ReadFile(m_dir.File("alice/" + sName));
  }
  bool HasConflictCopy(const std::string& sName) {
    const std::string sFolder = m_sCache + ".zemo.cache/alice";
    for (const std::string& s : ListNames(sFolder)) {
      if (s.rfind(sName + ".conflict-", 0) == 0) return true;
    }
    return false;
  }
  static std::vector<std::string> ListNames(const std::string& sFolder) {
    TAV::CTavList<CFileInfo> list;
    TavTermErr err;
    CStr text;
    std::vector<std::string> names;
    if (!QzListDir(C(sFolder), list, err, text)) return names;
    for (__POSITION* pos = list.GetHeadPosition(); pos != nullptr;)
      names.push_back(S(list.GetNext(pos).sNameA));
    return names;
  }
};

TEST_F(CacheDataLoss, AFailedWriteBackKeepsTheBlocksDirtyUntilTheServerConfirms) {
  const std::string sData = Pattern(2 * 32768, 5);
  auto m = Mount();
  WriteUnsent(*m, 1, "w.bin", sData);
  NetworkDown();
  EXPECT_FALSE(m->front.FlushFile(1, m_err, m_sErr)) << "the server never confirmed the write";
  EXPECT_TRUE(ServerFile("w.bin").empty());
  // The cache was not reset: the unsent data is still there to read.
  std::string s;
  ASSERT_TRUE(Read(m->front, 1, 0, static_cast<uint32_t>(sData.size()), s)) << S(m_sErr);
  EXPECT_TRUE(SameBytes(s, sData));
  NetworkUp();
  ASSERT_TRUE(m->front.FlushFile(1, m_err, m_sErr)) << S(m_sErr);
  EXPECT_TRUE(SameBytes(ServerFile("w.bin"), sData));
  ASSERT_TRUE(m->front.CloseFile(1, m_err, m_sErr)) << S(m_sErr);
  EXPECT_EQ(m->Unmount(), "");
}

TEST_F(CacheDataLoss, AnUnmountWithTheNetworkDownKeepsUnsentBlocksForTheNextMount) {
  const std::string sData = Pattern(32768 + 100, 6);
  {
    auto m = Mount();
    WriteUnsent(*m, 2, "u.bin", sData);
    NetworkDown();
    const std::string sErrors = m->Unmount();
    EXPECT_NE(sErrors.find("unsent changes of /alice/u.bin kept in the cache"), std::string::npos)
        << sErrors;
  }
  EXPECT_TRUE(ServerFile("u.bin").empty());
  NetworkUp();
  auto m = Mount();  // the recovery walk of the first connect sends them
  EXPECT_TRUE(SameBytes(ServerFile("u.bin"), sData)) << m->Errors();
  EXPECT_FALSE(HasConflictCopy("u.bin"));
}

// The client stops without closing (a crash): what its cache folder held at
// that moment is enough for the next mount to send the unsent blocks.
TEST_F(CacheDataLoss, UnsentBlocksSurviveAClientThatStopsWithoutClosing) {
  const std::string sData = Pattern(2 * 32768, 7);
  const std::string sFolder = m_sCache + ".zemo.cache", sSnap = m_dir.File("snapshot");
  {
    auto m = Mount();
    WriteUnsent(*m, 3, "c.bin", sData);
    ASSERT_EQ(std::system(("cp -a " + sFolder + " " + sSnap).c_str()), 0);
    NetworkDown();
    m->Unmount();
  }
  ASSERT_EQ(std::system(("rm -rf " + sFolder + " && mv " + sSnap + " " + sFolder).c_str()), 0);
  EXPECT_TRUE(ServerFile("c.bin").empty());
  NetworkUp();
  auto m = Mount();
  EXPECT_TRUE(SameBytes(ServerFile("c.bin"), sData)) << m->Errors();
}

// The table is saved through a spare file that takes turns with it, so its
// first saves differ from the later ones: files that saw 1 to 5 writes,
// each adding unsent blocks (whole and partial, one rewriting an earlier
// block), stop without a close; the next mount sends every written byte.
TEST_F(CacheDataLoss, EveryWrittenBlockSurvivesAStopAfterAnyNumberOfWrites) {
  const std::string sFolder = m_sCache + ".zemo.cache", sSnap = m_dir.File("snapshot");
  std::vector<std::string> wants;
  {
    auto m = Mount();
    for (int n = 1; n <= 5; n++) {
      const std::string sName = "n" + std::to_string(n) + ".bin";
      CFileInfo info;
      ASSERT_TRUE(m->front.OpenFile(10 + n, C("/alice/" + sName), 16 | 2, info, m_err, m_sErr))
          << S(m_sErr);
      std::string sWant;
      for (int k = 0; k < n; k++) {
        // Block k whole, then the start of block k + 1; the fourth write
        // goes back into block 1.
        const uint64_t nPosn = k == 3 ? 32768 + 10 : static_cast<uint64_t>(k) * 32768;
        const std::string sData = Pattern(k == 3 ? 100 : 32768 + 1000, 20 * n + k);
        ASSERT_TRUE(Write(m->front, 10 + n, nPosn, sData)) << S(m_sErr);
        if (sWant.size() < nPosn + sData.size()) sWant.resize(nPosn + sData.size(), '\0');
        sWant.replace(nPosn, sData.size(), sData);
      }
      wants.push_back(sWant);
    }
    ASSERT_EQ(std::system(("cp -a " + sFolder + " " + sSnap).c_str()), 0);
    NetworkDown();
    m->Unmount();
  }
  ASSERT_EQ(std::system(("rm -rf " + sFolder + " && mv " + sSnap + " " + sFolder).c_str()), 0);
  NetworkUp();
  auto m = Mount();
  for (int n = 1; n <= 5; n++) {
    EXPECT_TRUE(SameBytes(ServerFile("n" + std::to_string(n) + ".bin"), wants[n - 1]))
        << n << " writes; " << m->Errors();
  }
}

// The remote file changed while the cache held unsent blocks of it: the
// server's version stays, the local blocks are kept in a conflict copy and
// the conflict is reported, nothing is mixed.
TEST_F(CacheDataLoss, ARemoteChangeUnderUnsentBlocksIsAConflictThatKeepsBoth) {
  const std::string sData = Pattern(2 * 32768, 8);
  {
    auto m = Mount();
    WriteUnsent(*m, 4, "k.bin", sData);
    NetworkDown();
    m->Unmount();
  }
  WriteFile(m_dir.File("alice/k.bin"), "changed on the server meanwhile");
  Age(m_dir.File("alice/k.bin"), -100);  // a later time than the cache knows
  NetworkUp();
  auto m = Mount();
  EXPECT_EQ(ServerFile("k.bin"), "changed on the server meanwhile");
  EXPECT_TRUE(HasConflictCopy("k.bin"));
  EXPECT_NE(m->Errors().find("conflict: /alice/k.bin"), std::string::npos);
  CFileInfo info;
  ASSERT_TRUE(m->front.OpenFile(5, "/alice/k.bin", 8, info, m_err, m_sErr)) << S(m_sErr);
  std::string s;
  ASSERT_TRUE(Read(m->front, 5, 0, 100, s)) << S(m_sErr);
  EXPECT_EQ(s, "changed on the server meanwhile") << "the server's version is served whole";
  ASSERT_TRUE(m->front.CloseFile(5, m_err, m_sErr)) << S(m_sErr);
  m.reset();
  // The conflict copy stays the user's: the next mount does not try to
  // send it as a file of its own.
  auto m3 = Mount();
  EXPECT_EQ(m3->Errors(), "");
  EXPECT_TRUE(HasConflictCopy("k.bin"));
}

// The same while mounted: a descriptor holds unsent blocks when the file
// changes on the server; the next open of the file sees the change.
TEST_F(CacheDataLoss, ARemoteChangeSeenWhileMountedKeepsTheUnsentBlocksApart) {
  WriteFile(m_dir.File("alice/l.bin"), Pattern(2 * 32768, 11));
  Age(m_dir.File("alice/l.bin"), 100);
  auto m = Mount();
  CFileInfo info;
  ASSERT_TRUE(m->front.OpenFile(8, "/alice/l.bin", 8 | 2, info, m_err, m_sErr)) << S(m_sErr);
  ASSERT_TRUE(Write(m->front, 8, 0, std::string(32768, 'L'))) << S(m_sErr);
  WriteFile(m_dir.File("alice/l.bin"), "the server's new version");
  ASSERT_TRUE(m->front.OpenFile(9, "/alice/l.bin", 8, info, m_err, m_sErr)) << S(m_sErr);
  std::string s;
  ASSERT_TRUE(Read(m->front, 9, 0, 100, s)) << S(m_sErr);
  EXPECT_EQ(s, "the server's new version") << "no mix of local blocks and the new version";
  EXPECT_TRUE(HasConflictCopy("l.bin"));
  EXPECT_NE(m->Errors().find("conflict: /alice/l.bin"), std::string::npos);
  ASSERT_TRUE(m->front.CloseFile(9, m_err, m_sErr)) << S(m_sErr);
  ASSERT_TRUE(m->front.CloseFile(8, m_err, m_sErr)) << S(m_sErr);
  EXPECT_EQ(ServerFile("l.bin"), "the server's new version") << "nothing overwrote it";
}

// A disk cache that is off (no quota, a volume short of space) keeps no
// clean data, but the unsent blocks still go to the cache folder: after an
// unmount with the network down, or a stop without closing, the next mount
// sends them instead of finding them only in a conflict copy.
TEST_F(CacheDataLoss, UnsentBlocksReachTheNextMountWhileTheDiskCacheIsOff) {
  const struct {
    const char* label;
    const char* name;
    bool crash;
  } cases[] = {{"unmount with the network down", "off-u.bin", false},
               {"a client that stops without closing", "off-c.bin", true}};
  const std::string sFolder = m_sCache + ".zemo.cache", sSnap = m_dir.File("snapshot");
  int nSeed = 20;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string sData = Pattern(2 * 32768 + 10, nSeed++);
    {
      auto m = MountDiskOff();
      WriteUnsent(*m, 10, c.name, sData);
      if (c.crash) {
        ASSERT_EQ(std::system(("cp -a " + sFolder + " " + sSnap).c_str()), 0);
      }
      NetworkDown();
      const std::string sErrors = m->Unmount();
      EXPECT_EQ(sErrors.find("conflict:"), std::string::npos) << sErrors;
    }
    if (c.crash) {
      ASSERT_EQ(std::system(("rm -rf " + sFolder + " && mv " + sSnap + " " + sFolder).c_str()), 0);
    }
    EXPECT_TRUE(ServerFile(c.name).empty());
    NetworkUp();
    auto m = MountDiskOff();
    EXPECT_TRUE(SameBytes(ServerFile(c.name), sData)) << m->Errors();
    EXPECT_FALSE(HasConflictCopy(c.name));
  }
}

// The same conflict as above with the disk cache off at both mounts: it is
// found and reported by the next mount, which sees the table.
TEST_F(CacheDataLoss, ARemoteChangeWhileTheDiskCacheIsOffIsReportedByTheNextMount) {
  {
    auto m = MountDiskOff();
    WriteUnsent(*m, 11, "off-k.bin", Pattern(2 * 32768, 12));
    NetworkDown();
    m->Unmount();
  }
  WriteFile(m_dir.File("alice/off-k.bin"), "changed on the server meanwhile");
  Age(m_dir.File("alice/off-k.bin"), -100);
  NetworkUp();
  auto m = MountDiskOff();
  EXPECT_EQ(ServerFile("off-k.bin"), "changed on the server meanwhile");
  EXPECT_TRUE(HasConflictCopy("off-k.bin"));
  EXPECT_NE(m->Errors().find("conflict: /alice/off-k.bin"), std::string::npos);
}

TEST_F(CacheDataLoss, AFileDeletedWhileOpenStaysReadableAndIsNotRecreated) {
  const std::string sData = Pattern(3 * 32768, 9);
  WriteFile(m_dir.File("alice/d.bin"), sData);
  auto m = Mount();
  CFileInfo info;
  ASSERT_TRUE(m->front.OpenFile(6, "/alice/d.bin", 8 | 2, info, m_err, m_sErr)) << S(m_sErr);
  std::string s;
  ASSERT_TRUE(Read(m->front, 6, 0, static_cast<uint32_t>(sData.size()), s)) << S(m_sErr);
  ASSERT_TRUE(m->front.DeleteFile("/alice/d.bin", m_err, m_sErr)) << S(m_sErr);
  EXPECT_FALSE(Exists(m_dir.File("alice/d.bin")));
  ASSERT_TRUE(Read(m->front, 6, 1000, 40000, s)) << S(m_sErr);
  EXPECT_TRUE(SameBytes(s, sData.substr(1000, 40000)));
  ASSERT_TRUE(Write(m->front, 6, 0, "late write")) << S(m_sErr);
  ASSERT_TRUE(m->front.CloseFile(6, m_err, m_sErr)) << S(m_sErr);
  EXPECT_FALSE(Exists(m_dir.File("alice/d.bin"))) << "nothing resurrected on the server";
  EXPECT_EQ(m->Unmount(), "");
}

// A stop while the single data file became slice 0 leaves it moved aside
// ("<name>.tmp", with or without the still empty folder of the slices), or
// already moved to "<name>/slice_0.dat", under a table that still
// describes the single file and lists its unsent blocks: the next mount
// puts it back, or finishes the switch, and sends them. A table whose data
// is gone altogether is kept aside and reported as such; it was reset
// away in silence, the unsent blocks with it.
TEST_F(CacheDataLoss, UnsentBlocksOfAnInterruptedSwitchToSlicesAreSentOrReported) {
  const struct {
    const char* label;
    const char* name;
    bool bMovedAside;  // else the data is gone
    bool bFolder;      // the slices' folder was made
    bool bSliceMoved;  // the moved-aside file became slice 0
    bool bLink;        // a link stands where the data was
  } cases[] = {{"data file moved aside", "s1.bin", true, false, false, false},
               {"moved aside, the slices' folder made", "s2.bin", true, true, false, false},
               {"moved to slice 0, the table not saved", "s4.bin", true, true, true, false},
               {"data file gone", "s3.bin", false, false, false, false},
               {"a link in the data's place", "s5.bin", false, false, false, true}};
  const std::string sFolder = m_sCache + ".zemo.cache/alice/";
  int nSeed = 40;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string sData = Pattern(32768 + 500, nSeed++);
    {
      auto m = Mount();
      WriteUnsent(*m, 12, c.name, sData);
      NetworkDown();
      m->Unmount();
    }
    const std::string sItem = sFolder + c.name;
    ASSERT_EQ(rename(sItem.c_str(), (sItem + ".tmp").c_str()), 0);
    if (c.bFolder) {
      ASSERT_EQ(mkdir(sItem.c_str(), 0700), 0);
    }
    if (!c.bMovedAside) {
      ASSERT_EQ(unlink((sItem + ".tmp").c_str()), 0);
    }
    if (c.bLink) {
      ASSERT_EQ(symlink("nowhere", sItem.c_str()), 0);
    }
    if (c.bSliceMoved) {
      // The switch sets the file to the blocks its bitmap spans first.
      ASSERT_EQ(truncate((sItem + ".tmp").c_str(), 8 * 32768), 0);
      ASSERT_EQ(rename((sItem + ".tmp").c_str(), (sItem + "/slice_0.dat").c_str()), 0);
    }
    NetworkUp();
    auto m = Mount();
    const std::string sErrors = m->Errors();
    if (c.bMovedAside) {
      EXPECT_TRUE(SameBytes(ServerFile(c.name), sData)) << sErrors;
      EXPECT_EQ(sErrors, "");
      EXPECT_FALSE(Exists(sItem + ".tmp"));
      EXPECT_EQ(m->Unmount(), "");
      m.reset();
      // Sent: the next mount has nothing to report.
      m = Mount();
      EXPECT_EQ(m->Errors(), "");
      EXPECT_EQ(m->Unmount(), "");
      continue;
    }
    EXPECT_TRUE(ServerFile(c.name).empty());
    EXPECT_NE(
        sErrors.find(std::string("the data of the cache of /alice/") + c.name +
                     (c.bLink ? " is neither a file nor a folder; its table lists unsent "
                                "changes and is kept with it in"
                              : " is missing; its table lists unsent changes and is kept in")),
        std::string::npos)
        << sErrors;
    EXPECT_EQ(sErrors.find("cannot be read"), std::string::npos) << sErrors;
    bool bKept = false;
    for (const std::string& sName : ListNames(sFolder)) {
      bKept = bKept || (sName.rfind(std::string(c.name) + ".unreadable-", 0) == 0 &&
                        sName.size() > 6 && sName.compare(sName.size() - 6, 6, ".table") == 0);
    }
    EXPECT_TRUE(bKept) << "the table that lists the unsent blocks is kept aside";
  }
}

// The disk cleanup that finds such a table before any open of the file
// (its thread runs from the mount on) keeps it aside and reports it as the
// open would; it removed the table and its unsent blocks with the link.
TEST_F(CacheDataLoss, TheCleanupKeepsATableThatListsUnsentChangesBesideALink) {
  const std::string sFolder = m_sCache + ".zemo.cache/alice/";
  const std::string sData = Pattern(32768 + 500, 60);
  {
    auto m = Mount();
    WriteUnsent(*m, 12, "c5.bin", sData);
    NetworkDown();
    m->Unmount();
  }
  const std::string sItem = sFolder + "c5.bin";
  ASSERT_EQ(unlink(sItem.c_str()), 0);
  ASSERT_EQ(symlink("nowhere", sItem.c_str()), 0);
  CCacheFileSysData d;
  d.m_localCachePath = C(m_sCache + ".zemo.cache");
  d.m_quota = CCacheFileSysData::kQuotaMax;
  d.m_stopThreadIndex = 1;
  d.m_diskCleanupForced = true;
  bool stop = false;
  ASSERT_TRUE(cacheCleanupOnDisk(d, false, stop, m_err, m_sErr)) << S(m_sErr);
  d.m_stopThreadIndex = 0;
  EXPECT_NE(CacheErrors(d).find("the data of the cache of /alice/c5.bin is "), std::string::npos)
      << CacheErrors(d);
  bool bKept = false;
  for (const std::string& sName : ListNames(sFolder)) {
    bKept = bKept || (sName.rfind("c5.bin.unreadable-", 0) == 0 && sName.size() > 6 &&
                      sName.compare(sName.size() - 6, 6, ".table") == 0);
  }
  EXPECT_TRUE(bKept) << "the table that lists the unsent blocks is kept aside";
  NetworkUp();
}

// A remote folder that became a file of the same name: the folder of its
// caches lies where the file's slices go, beside a table of the file. The
// reset of the file's cache (its table no longer matches) removes only
// slice files there; the caches of the folder's files, unsent blocks
// among them, stay. The whole folder was deleted.
TEST_F(CacheDataLoss, AResetOfASlicedCacheRemovesOnlySliceFiles) {
  ASSERT_EQ(mkdir(m_dir.File("alice/d").c_str(), 0755), 0);
  {
    auto m = Mount();
    WriteUnsent(*m, 14, "d/x.bin", Pattern(32768 + 20, 60));
    NetworkDown();
    m->Unmount();
  }
  ASSERT_EQ(system(("rm -rf '" + m_dir.File("alice/d") + "'").c_str()), 0);
  const std::string sRemote = Pattern(5000, 61);
  WriteFile(m_dir.File("alice/d"), sRemote);
  const std::string sFolder = m_sCache + ".zemo.cache/alice/";
  WriteFile(sFolder + "d/slice_0.dat", std::string(32768, 'z'));
  WriteFile(sFolder + "d.table",
            "[a=32768|b=1766150000|c!1<\\01>g!1<\\00>d=1766150100|"
            "e{=1|[a=0|b=1|e=1766150100|]|}]");
  NetworkUp();
  auto m = Mount();
  CFileInfo info;
  ASSERT_TRUE(m->front.OpenFile(15, "/alice/d", 8, info, m_err, m_sErr)) << S(m_sErr);
  std::string sRead;
  ASSERT_TRUE(Read(m->front, 15, 0, 5000, sRead)) << S(m_sErr);
  EXPECT_TRUE(SameBytes(sRead, sRemote));
  ASSERT_TRUE(m->front.CloseFile(15, m_err, m_sErr)) << S(m_sErr);
  m->Unmount();
  EXPECT_FALSE(Exists(sFolder + "d/slice_0.dat"));
  EXPECT_TRUE(Exists(sFolder + "d/x.bin"));
  ASSERT_TRUE(Exists(sFolder + "d/x.bin.table"));
  EXPECT_TRUE(CCacheFileData::tableAtListsUnsent(C(sFolder + "d/x.bin.table")));
}

// The unsent blocks of a file the server no longer has stay in the cache
// for the next mount; each mount reports them once.
TEST_F(CacheDataLoss, UnsentBlocksOfAFileGoneFromTheServerStayAndAreReportedOnce) {
  {
    auto m = Mount();
    WriteUnsent(*m, 13, "g.bin", Pattern(32768 + 10, 50));
    NetworkDown();
    m->Unmount();
  }
  ASSERT_EQ(unlink(m_dir.File("alice/g.bin").c_str()), 0);
  NetworkUp();
  const std::string sReport = "cannot send the unsent changes of /alice/g.bin kept in the cache";
  for (int n = 0; n < 2; n++) {
    SCOPED_TRACE(n == 0 ? "the next mount" : "the one after");
    auto m = Mount();
    const std::string sErrors = m->Errors();
    const size_t nAt = sErrors.find(sReport);
    EXPECT_NE(nAt, std::string::npos) << sErrors;
    EXPECT_EQ(sErrors.find(sReport, nAt + 1), std::string::npos) << "reported twice: " << sErrors;
    EXPECT_FALSE(Exists(m_dir.File("alice/g.bin"))) << "not made again";
    const std::vector<std::string> names = ListNames(m_sCache + ".zemo.cache/alice");
    EXPECT_NE(std::find(names.begin(), names.end(), "g.bin.table"), names.end());
  }
}

}  // namespace
}  // namespace zemo::test
