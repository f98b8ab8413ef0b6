// cache-cleanup-slices-test.cpp: the disk cleanup against caches the real
// file server filled: a sliced cache loses its old slices one by one but
// never the slice that holds an unsent block (the next mount still sends
// it), and a cache whose table cannot be read is kept aside and reported,
// by the cleanup and by an open alike.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <set>

#include "backends/cache/cache-cleanup.h"
#include "backends/cache/tests/cache-test-mount.h"
#include "portable/files/tav-file-ops.h"
#include "portable/files/tav-file-stream.h"

namespace zemo::test {
namespace {

class CacheCleanupSlices : public CacheE2E {
 protected:
  std::string CacheFolder() { return m_sCache + ".zemo.cache/alice/"; }
  static std::vector<std::string> Names(const std::string& sFolder) {
    TAV::CTavList<CFileInfo> list;
    TavTermErr err;
    CStr text;
    std::vector<std::string> names;
    if (!QzListDir(C(sFolder), list, err, text)) return names;
    for (__POSITION* pos = list.GetHeadPosition(); pos != nullptr;)
      names.push_back(S(list.GetNext(pos).sNameA));
    std::sort(names.begin(), names.end());
    return names;
  }
  bool HasNameStarting(const std::string& sPrefix) {
    for (const std::string& s : Names(CacheFolder())) {
      if (s.rfind(sPrefix, 0) == 0) return true;
    }
    return false;
  }
  // A forced disk cleanup of the cache folder by a state of its own (no
  // mount is connected); the errors it reported.
  std::string CleanAll() {
    CCacheFileSysData d;
    d.m_localCachePath = C(m_sCache + ".zemo.cache");
    d.m_quota = CCacheFileSysData::kQuotaMax;
    d.m_stopThreadIndex = 1;
    d.m_diskCleanupForced = true;  // everything that may go, goes
    bool stop = false;
    EXPECT_TRUE(cacheCleanupOnDisk(d, false, stop, m_err, m_sErr)) << S(m_sErr);
    d.m_stopThreadIndex = 0;
    return CacheErrors(d);
  }
};

TEST_F(CacheCleanupSlices, OldSlicesGoButTheSliceWithAnUnsentBlockStays) {
  const uint64_t nSize = 26214400 + 40 * 32768 + 77;
  {
    std::ofstream f(m_dir.File("alice/big.bin"), std::ios::binary);
    f.seekp(static_cast<std::streamoff>(nSize - 1));
    f.put('\0');
  }
  const std::string sNew = Pattern(32768, 4);
  const uint64_t nMid = 800 * 32768 - 30000, nEnd = (nSize / 32768 - 3) * 32768;
  {
    auto m = Mount();
    CFileInfo info;
    ASSERT_TRUE(m->front.OpenFile(1, "/alice/big.bin", 8 | 2, info, m_err, m_sErr)) << S(m_sErr);
    std::string s;
    ASSERT_TRUE(Read(m->front, 1, nMid, 70000, s)) << S(m_sErr);  // a slice in the middle
    ASSERT_TRUE(Read(m->front, 1, nEnd, 32768, s)) << S(m_sErr);  // one at the end
    ASSERT_TRUE(Write(m->front, 1, nEnd, sNew)) << S(m_sErr);     // unsent, in the end slice
    NetworkDown();
    TavTermErr err;
    CStr sErr;
    m->front.CloseFile(1, err, sErr);  // cannot send: the block stays dirty
    m->Unmount();
  }
  NetworkUp();
  const std::string sSlices = CacheFolder() + "big.bin";
  const std::vector<std::string> before = Names(sSlices);
  ASSERT_EQ(before.size(), 2u);
  EXPECT_EQ(CleanAll(), "");
  // The slice with the higher start block holds the unsent block.
  const std::vector<std::string> after = Names(sSlices);
  const auto start = [](const std::string& s) { return std::stoull(s.substr(6)); };
  const std::string sKept = start(before[0]) > start(before[1]) ? before[0] : before[1];
  EXPECT_EQ(after, std::vector<std::string>{sKept});
  ASSERT_TRUE(Exists(sSlices + ".table"));
  CCacheFileData probe(nullptr, nullptr);
  TavFileStream stream(C(sSlices + ".table"));
  ASSERT_TRUE(stream.Open(true, m_err, m_sErr) && probe.GetTic(stream, m_err, m_sErr));
  EXPECT_EQ(probe.m_slices.GetCount(), 1u);
  EXPECT_EQ(probe.countDirtyBlocks(), 1u);
  EXPECT_FALSE(probe.isBlockValid(nMid / 32768)) << "the removed slice's blocks are not valid";

  // The next mount sends the unsent block.
  auto m = Mount();
  EXPECT_TRUE(SameBytes(ReadFile(m_dir.File("alice/big.bin")).substr(nEnd, 32768), sNew))
      << m->Errors();
}

TEST_F(CacheCleanupSlices, ACacheWhoseTableCannotBeReadIsKeptAsideAndReported) {
  const struct {
    const char* label;
    const char* name;
    bool byOpen;  // found by an open of the file, else by the cleanup
  } cases[] = {{"the cleanup", "x.bin", false}, {"an open", "y.bin", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string sData = CacheFolder() + c.name;
    ASSERT_EQ(std::system(("mkdir -p " + CacheFolder()).c_str()), 0);
    WriteFile(sData, Pattern(2 * 32768, 3));
    WriteFile(sData + ".table", "[a=65536|b=17661500");  // cut short: unreadable
    std::string sErrors;
    if (c.byOpen) {
      WriteFile(m_dir.File(std::string("alice/") + c.name), "the server's bytes");
      auto m = Mount();
      CFileInfo info;
      ASSERT_TRUE(m->front.OpenFile(1, C(std::string("/alice/") + c.name), 8, info, m_err, m_sErr))
          << S(m_sErr);
      std::string s;
      ASSERT_TRUE(Read(m->front, 1, 0, 100, s)) << S(m_sErr);
      EXPECT_EQ(s, "the server's bytes");
      ASSERT_TRUE(m->front.CloseFile(1, m_err, m_sErr)) << S(m_sErr);
      sErrors = m->Unmount();
    } else {
      sErrors = CleanAll();
    }
    EXPECT_NE(sErrors.find("cannot be read"), std::string::npos) << sErrors;
    EXPECT_TRUE(HasNameStarting(std::string(c.name) + ".unreadable-"));
    if (!c.byOpen) {
      EXPECT_FALSE(Exists(sData + ".table")) << "no longer the cache of the file";
    }
  }
}

// Regression: the copy kept aside was named to the second and moved onto,
// so a second unreadable cache of the same file in the same second
// replaced the first copy.
TEST_F(CacheCleanupSlices, TwoUnreadableCachesOfOneFileKeepTwoCopies) {
  const std::string sData = CacheFolder() + "x.bin";
  ASSERT_EQ(std::system(("mkdir -p " + CacheFolder()).c_str()), 0);
  for (int i = 0; i < 2; i++) {
    WriteFile(sData, Pattern(32768, static_cast<char>(1 + i)));
    WriteFile(sData + ".table", "[a=65536|b=17661500");  // cut short: unreadable
    CleanAll();
  }
  std::set<std::string> datas, tables;
  for (const std::string& s : Names(CacheFolder())) {
    if (s.rfind("x.bin.unreadable-", 0) != 0) continue;
    (s.size() > 6 && s.compare(s.size() - 6, 6, ".table") == 0 ? tables : datas).insert(s);
  }
  EXPECT_EQ(datas.size(), 2u);
  EXPECT_EQ(tables.size(), 2u);
}

// What the cache keeps for the user stays through a forced cleanup, with
// or without its table (a stop may come between the two); a folder moved
// aside is no cache of a remote folder: its clean caches go, and only what
// its tables list as unsent stays.
TEST_F(CacheCleanupSlices, KeptCopiesStayAndAFolderMovedAsideLosesItsCleanCaches) {
  const std::string sClean = "[a=40000|b=1766150000|c!1<\\03>g!1<\\00>d=1766150100|e{=0|}]";
  const std::string sUnsent =
      "[a=40000|b=1766150000|c!1<\\03>g!1<\\00>d=1766150100|e{=0|}h!1<\\02>i=32768|]";
  const std::string sBlocks = Pattern(2 * 32768, 4);
  ASSERT_EQ(
      std::system(("mkdir -p " + CacheFolder() + "k.bin.unreadable-7 " + CacheFolder() + "d0.todel")
                      .c_str()),
      0);
  const struct {
    const char* name;
    const char* table;  // null: none
    bool stays;
  } kItems[] = {
      {"k.bin.conflict-5", sUnsent.c_str(), true},       {"k.bin.conflict-5-1", nullptr, true},
      {"k.bin.unreadable-7/slice_0.dat", nullptr, true}, {"d0.todel/f.bin", sClean.c_str(), false},
      {"d0.todel/g.bin", sUnsent.c_str(), true},
  };
  for (const auto& i : kItems) {
    WriteFile(CacheFolder() + i.name, sBlocks);
    if (i.table != nullptr) WriteFile(CacheFolder() + i.name + ".table", i.table);
  }
  EXPECT_EQ(CleanAll(), "");
  for (const auto& i : kItems) {
    EXPECT_EQ(Exists(CacheFolder() + i.name), i.stays) << i.name;
    if (i.stays) {
      EXPECT_EQ(ReadFile(CacheFolder() + i.name), sBlocks) << i.name;
    }
  }
}

// Regression (found by fuzzing the first connect): a sliced cache whose
// table lists unsent blocks but no slice (damaged, or behind its slice
// files) counted as a cache with nothing left, and the cleanup removed its
// folder whole, slice files and all, before refusing the reset.
TEST_F(CacheCleanupSlices, ASliceFolderWhoseTableListsUnsentBlocksOutsideEverySliceStays) {
  const std::string sBlocks = Pattern(32768, 6);
  const struct {
    const char* label;
    const char* table;
    const char* unsent;  // its "h" tag
  } kCases[] = {
      {"no slice listed",
       "[a=100|b=1766150000|c!1<\\01>g!1<\\00>d=1766150100|e{=0|}h!1<\\01>i=100|]", "h!1<\\01>"},
      // The old clean slice goes as any other; the folder stays.
      {"the unsent block past the listed slice",
       "[a=70000|b=1766150000|c!1<\\05>g!1<\\00>d=1766150100|e{=1|[a=0|b=1|e=1766150100|]|}"
       "h!1<\\04>i=70000|]",
       "h!1<\\04>"},
  };
  int n = 0;
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.label);
    const std::string sItem = CacheFolder() + "s" + std::to_string(n++) + ".bin";
    ASSERT_EQ(std::system(("mkdir -p " + sItem).c_str()), 0);
    WriteFile(sItem + "/slice_0.dat", sBlocks);
    WriteFile(sItem + "/slice_2.dat", sBlocks);  // not listed: the table lags
    WriteFile(sItem + ".table", c.table);
    EXPECT_EQ(CleanAll(), "") << "nothing to report: the cache is kept whole";
    EXPECT_TRUE(SameBytes(ReadFile(sItem + "/slice_2.dat"), sBlocks));
    EXPECT_NE(ReadFile(sItem + ".table").find(c.unsent), std::string::npos) << "still unsent";
  }
}

// Regression (found by fuzzing the first connect): a folder of caches
// beside a table of the same name (left from when the remote item was a
// file) was taken for that file's slice folder, and a cleanup with no
// slice to keep removed it whole, caches with unsent blocks and tables it
// cannot read among them. It is walked as a folder now; the table stays.
TEST_F(CacheCleanupSlices, AFolderOfCachesBesideATableOfItsNameIsNoSliceFolder) {
  const std::string sBlocks = Pattern(2 * 32768, 7);
  const std::string sUnsent =
      "[a=40000|b=1766150000|c!1<\\03>g!1<\\00>d=1766150100|e{=0|}h!1<\\02>i=32768|]";
  const std::string sStale = "[a=0|b=1766150000|c!1<\\00>g!1<\\00>d=1766150100|e{=0|}i=0|]";
  const std::string sFolder = CacheFolder() + "d.bin/";
  ASSERT_EQ(std::system(("mkdir -p " + sFolder).c_str()), 0);
  WriteFile(CacheFolder() + "d.bin.table", sStale);
  WriteFile(sFolder + "u.txt", sBlocks);
  WriteFile(sFolder + "u.txt.table", sUnsent);
  WriteFile(sFolder + "r.txt", sBlocks);
  WriteFile(sFolder + "r.txt.table", "[a=40000|b=");  // cannot be read
  const std::string sErrors = CleanAll();
  EXPECT_TRUE(SameBytes(ReadFile(sFolder + "u.txt"), sBlocks));
  EXPECT_EQ(ReadFile(sFolder + "u.txt.table"), sUnsent);
  EXPECT_NE(sErrors.find("the table of the cache of /alice/d.bin/r.txt cannot be read"),
            std::string::npos)
      << sErrors;
  bool bKept = false;
  for (const std::string& sName : Names(sFolder))
    bKept = bKept || sName.rfind("r.txt.unreadable-", 0) == 0;
  EXPECT_TRUE(bKept) << "the cache whose table cannot be read is kept aside";
  EXPECT_EQ(ReadFile(CacheFolder() + "d.bin.table"), sStale);
}

}  // namespace
}  // namespace zemo::test
