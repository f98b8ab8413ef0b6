// cache-leftover-faults-test.cpp: states that must not let old data come
// back or new items vanish: a cut of a file whose size the cache does not
// know yet keeps no block past the new end, least of all an unsent one; a
// folder listing that left the server before the items made here meanwhile
// does not hide them; a descriptor closed while idle and opened again for
// an application descriptor that was open across a conflict keeps
// refusing writes; a reopen while our own write-behind requests are on
// their way does not take their change for another writer's.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <set>
#include <string>
#include <thread>

#include "backends/cache/cache-blocks.h"
#include "backends/cache/cache-file-data.h"
#include "backends/cache/tests/cache-test-mount.h"

namespace zemo::test {
namespace {

TEST(CacheLength, ACutOfAFileOfUnknownSizeDropsTheUnsentBlocksPastTheEnd) {
  struct SCase {
    const char* label;
    int64_t length;
    uint64_t keptBlocks;  // blocks 0..keptBlocks-1 stay
  };
  const SCase cases[] = {
      {"to nothing", 0, 0},
      {"inside the first block", 100, 1},
      {"on a block boundary", 2 * 32768, 2},
      {"past the blocks held", 9 * 32768, 4},
  };
  for (const SCase& c : cases) {
    CCacheFileData file(nullptr, nullptr);
    file.m_fileSize = -1;  // not known yet
    for (uint64_t b = 0; b < 4; b++) {
      file.markBlockValid(b);
      file.markBlockDirty(b);
    }
    TavTermErr err;
    CStr text;
    EXPECT_TRUE(file.setDiskFileLength(c.length, err, text)) << c.label;
    EXPECT_EQ(file.m_fileSize, c.length) << c.label;
    EXPECT_EQ(file.countDirtyBlocks(), c.keptBlocks) << c.label;
    for (uint64_t b = 0; b < 4; b++) {
      EXPECT_EQ(file.isBlockDirty(b), b < c.keptBlocks) << c.label << ", block " << b;
      EXPECT_EQ(file.isBlockValidWithData(b), b < c.keptBlocks) << c.label << ", block " << b;
    }
  }
}

// The real protocol file system; after the server answered a listing of
// `m_sFolder` (and before the cache sees it) `m_afterListing` runs: what it
// changes here is missing from that answer.
class CLateListingQzsp : public QzspFileSys {
 public:
  bool ListDirEx(const CStr& sPath, int nFlags, int nMax, const TAV::CTavList<CStr>& check,
                 TAV::CTavList<CFileInfo>& entries, TavTermErr& err, CStr& sErr) override {
    const bool bOk = QzspFileSys::ListDirEx(sPath, nFlags, nMax, check, entries, err, sErr);
    if (S(sPath) == m_sFolder && m_afterListing) m_afterListing();
    return bOk;
  }
  std::string m_sFolder;
  std::function<void()> m_afterListing;
};

using CLateListingMount = CTestMountOver<CLateListingQzsp>;

using CacheLateListing = CCacheFixture<CLateListingMount>;

std::set<std::string> Names(const TAV::CTavList<CFileInfo>& items) {
  std::set<std::string> s;
  for (__POSITION* pos = items.GetHeadPosition(); pos != nullptr;)
    s.insert(S(items.GetNext(pos).sNameA));
  return s;
}

// Another thread makes or removes an item while every listing of its
// folder is on its way, so that no listing is ever newer than the local
// changes: the cache gives up asking again, and what it merges must still
// show what was made here and not what was removed here.
TEST_F(CacheLateListing, ItemsMadeOrRemovedWhileEveryListingWasOnItsWayStayAsMadeHere) {
  ASSERT_EQ(mkdir(m_dir.File("alice/l").c_str(), 0755), 0);
  WriteFile(m_dir.File("alice/l/old"), "o");
  auto m = Mount();
  int nTurn = 0;
  m->remote.m_sFolder = "/alice/l";
  m->remote.m_afterListing = [&] {
    const int n = nTurn++;
    if (n > 5) return;
    std::thread other([&, n] {
      TavTermErr err;
      CStr sErr;
      CFileInfo info;
      if (n == 0) {
        EXPECT_TRUE(m->front.DeleteFile("/alice/l/old", err, sErr)) << S(sErr);
        return;
      }
      const CStr sPath = C("/alice/l/new" + std::to_string(n));
      EXPECT_TRUE(m->front.OpenFile(10 + n, sPath, 516, info, err, sErr)) << S(sErr);
      EXPECT_TRUE(m->front.CloseFile(10 + n, err, sErr)) << S(sErr);
    });
    other.join();
  };
  TAV::CTavList<CFileInfo> items;
  ASSERT_TRUE(m->front.ListDir("/alice/l", false, items, m_err, m_sErr)) << S(m_sErr);
  m->remote.m_afterListing = nullptr;
  ASSERT_GE(nTurn, 3) << "the folder was listed again after each change";
  std::set<std::string> want;
  for (int n = 1; n < nTurn && n <= 5; n++) want.insert("new" + std::to_string(n));
  EXPECT_EQ(Names(items), want);
  CFileInfo info;
  for (const std::string& s : want)
    EXPECT_TRUE(m->front.GetInfo(C("/alice/l/" + s), info, m_err, m_sErr)) << s << S(m_sErr);
  EXPECT_FALSE(m->front.GetInfo("/alice/l/old", info, m_err, m_sErr));
  ASSERT_TRUE(m->front.ListDir("/alice/l", false, items, m_err, m_sErr)) << S(m_sErr);
  EXPECT_EQ(Names(items), want) << "served from the cache as merged";
}

// The mounter closes an idle descriptor and opens it again on its next
// use. An application descriptor open across a conflict must go on
// refusing writes and flushes after that, as the descriptor it had did;
// one that saw no conflict writes on.
TEST_F(CacheE2E, ADescriptorOpenAcrossAConflictRefusesWritesAfterAnIdleReopen) {
  const std::string sOld = Pattern(2 * 32768, 5);
  WriteFile(m_dir.File("alice/k.bin"), sOld);
  WriteFile(m_dir.File("alice/calm.bin"), sOld);
  for (const char* psz : {"alice/k.bin", "alice/calm.bin"}) Age(m_dir.File(psz), 100);
  auto m = Mount();
  CFileInfo info;
  ASSERT_TRUE(m->front.OpenFile(1, "/alice/k.bin", 8 | 2, info, m_err, m_sErr)) << S(m_sErr);
  ASSERT_TRUE(m->front.OpenFile(2, "/alice/calm.bin", 8 | 2, info, m_err, m_sErr)) << S(m_sErr);
  std::string s;
  ASSERT_TRUE(Read(m->front, 1, 0, static_cast<uint32_t>(sOld.size()), s)) << S(m_sErr);
  ASSERT_TRUE(Write(m->front, 1, 0, std::string(32768, 'N'))) << S(m_sErr);
  ASSERT_TRUE(Write(m->front, 2, 0, "calm")) << S(m_sErr);
  ASSERT_TRUE(m->front.FlushFile(2, m_err, m_sErr)) << S(m_sErr);
  NetworkDown();
  EXPECT_FALSE(m->front.FlushFile(1, m_err, m_sErr)) << "nothing reached the server";
  const std::string sTheirs(2 * 32768, 'T');
  WriteFile(m_dir.File("alice/k.bin"), sTheirs);
  NetworkUp();
  EXPECT_FALSE(m->front.FlushFile(1, m_err, m_sErr)) << "the server's copy changed";
  // Idle: both closed, and opened again on their next use.
  bool bConflicted = false;
  m->front.CloseFileNotingConflict(1, bConflicted, m_err, m_sErr);
  EXPECT_TRUE(bConflicted);
  ASSERT_TRUE(m->front.CloseFileNotingConflict(2, bConflicted, m_err, m_sErr)) << S(m_sErr);
  EXPECT_FALSE(bConflicted);
  ASSERT_TRUE(m->front.OpenFile(1, "/alice/k.bin", 2, info, m_err, m_sErr)) << S(m_sErr);
  EXPECT_TRUE(m->front.KeepRefusingAfterConflict(1));
  ASSERT_TRUE(m->front.OpenFile(2, "/alice/calm.bin", 2, info, m_err, m_sErr)) << S(m_sErr);
  EXPECT_FALSE(Write(m->front, 1, 0, "more")) << "a write after the conflict was taken";
  EXPECT_NE(S(m_sErr).find("conflict"), std::string::npos) << S(m_sErr);
  EXPECT_FALSE(m->front.FlushFile(1, m_err, m_sErr)) << "a flush after the conflict succeeded";
  EXPECT_TRUE(Write(m->front, 2, 4, "ness")) << S(m_sErr);
  EXPECT_TRUE(m->front.FlushFile(2, m_err, m_sErr)) << S(m_sErr);
  ASSERT_TRUE(m->front.CloseFile(1, m_err, m_sErr)) << S(m_sErr);
  ASSERT_TRUE(m->front.CloseFile(2, m_err, m_sErr)) << S(m_sErr);
  EXPECT_TRUE(SameBytes(ReadFile(m_dir.File("alice/k.bin")), sTheirs)) << "their copy was kept";
  EXPECT_EQ(ReadFile(m_dir.File("alice/calm.bin")).substr(0, 8), "calmness");
  // A descriptor opened anew (not across the conflict) writes.
  ASSERT_TRUE(m->front.OpenFile(3, "/alice/k.bin", 2, info, m_err, m_sErr)) << S(m_sErr);
  EXPECT_TRUE(Write(m->front, 3, 0, "mine")) << S(m_sErr);
  EXPECT_TRUE(m->front.CloseFile(3, m_err, m_sErr)) << S(m_sErr);
}

// Holds our own write on its way: the write-behind's connection takes the
// server's answer to a write (the server has applied it) and then waits
// for `release` before the cache hears of it. The front's own connection
// lets it go once an open of the file was answered.
struct CHeldWrite {
  std::promise<void> arrived, release;
  std::shared_future<void> released{release.get_future().share()};
  std::atomic<bool> armed{false}, let{false};
  void Let() {
    if (armed && !let.exchange(true)) release.set_value();
  }
};

class CHoldingQzsp : public QzspFileSys {
 public:
  explicit CHoldingQzsp(CHeldWrite* held, bool worker) : m_held(held), m_worker(worker) {}
  bool WriteBufPosnRespEx(uint64_t h, int nInfoFlags, CFileInfo& info, TavTermErr& err,
                          CStr& sErr) override {
    const bool bOk = QzspFileSys::WriteBufPosnRespEx(h, nInfoFlags, info, err, sErr);
    if (m_worker && m_held->armed && !m_held->let) {
      m_held->arrived.set_value();
      m_held->released.wait_for(std::chrono::seconds(20));
    }
    return bOk;
  }
  bool OpenFileEx(uint64_t h, const CStr& sPath, int nMode, int nInfoFlags, CFileInfo& info,
                  CFileInfo& infoParent, TavTermErr& err, CStr& sErr) override {
    const bool bOk =
        QzspFileSys::OpenFileEx(h, sPath, nMode, nInfoFlags, info, infoParent, err, sErr);
    if (!m_worker) m_held->Let();
    return bOk;
  }

 private:
  CHeldWrite* m_held;
  bool m_worker;
};

struct CHoldingMount : public CCacheFileSysConnect {
  CHeldWrite held;
  CCacheFileSysData data;
  CHoldingQzsp remote{&held, false};
  CCacheFileSys front;
  QzFolderCoords coords;
  QzFileSys* fileSystemClone(TavTermErr& err, CStr& errText) override {
    auto fs = std::make_unique<CHoldingQzsp>(&held, true);
    if (!fs->ConnectFS(coords, nullptr, err, errText)) return nullptr;
    return fs.release();
  }
  bool Connect(int nPort, const std::string& sCache, std::string& sWhy) {
    coords = AliceCoords(nPort);
    return ConnectMount(data, remote, front, this, coords, sCache, sWhy);
  }
  std::string Errors() { return CacheErrors(data); }
  ~CHoldingMount() override {
    held.Let();
    front.InitFS(false);
  }
};

using CacheOwnWriteOnItsWay = CCacheFixture<CHoldingMount>;

// A second descriptor opens the file (which holds the first one's unsent
// block) while the write-behind's request for that block was applied by
// the server but not yet answered to the cache: the server's new time and
// size are our own write's, not another writer's.
TEST_F(CacheOwnWriteOnItsWay, AnOpenWhileOurWriteIsOnItsWaySeesNoConflict) {
  const std::string sOld = Pattern(2 * 32768, 7), sOurs = "ours, on its way";
  WriteFile(m_dir.File("alice/w.bin"), sOld);
  Age(m_dir.File("alice/w.bin"), 100);
  auto m = Mount();
  CFileInfo info;
  ASSERT_TRUE(m->front.OpenFile(1, "/alice/w.bin", 8 | 2, info, m_err, m_sErr)) << S(m_sErr);
  std::string s;
  ASSERT_TRUE(Read(m->front, 1, 0, static_cast<uint32_t>(sOld.size()), s)) << S(m_sErr);
  m->held.armed = true;
  std::future<void> arrived = m->held.arrived.get_future();
  ASSERT_TRUE(Write(m->front, 1, 0, sOurs)) << S(m_sErr);
  ASSERT_EQ(arrived.wait_for(std::chrono::seconds(20)), std::future_status::ready)
      << "the write-behind sent the block";
  ASSERT_TRUE(m->front.OpenFile(2, "/alice/w.bin", 8 | 2, info, m_err, m_sErr)) << S(m_sErr);
  EXPECT_EQ(m->Errors().find("conflict"), std::string::npos) << m->Errors();
  EXPECT_TRUE(Write(m->front, 2, 32768, "more of ours")) << S(m_sErr);
  EXPECT_TRUE(m->front.FlushFile(2, m_err, m_sErr)) << S(m_sErr);
  EXPECT_TRUE(m->front.CloseFile(2, m_err, m_sErr)) << S(m_sErr);
  EXPECT_TRUE(m->front.CloseFile(1, m_err, m_sErr)) << S(m_sErr);
  std::string sWant = sOld;
  sWant.replace(0, sOurs.size(), sOurs);
  sWant.replace(32768, 12, "more of ours");
  EXPECT_TRUE(SameBytes(ReadFile(m_dir.File("alice/w.bin")), sWant));
  EXPECT_EQ(m->Errors().find("conflict"), std::string::npos) << m->Errors();
}

}  // namespace
}  // namespace zemo::test
