// cache-name-faults-test.cpp: the cache front against the real file server
// where name operations and truncations meet what the cache holds: a
// failed name operation that drops a folder's listing never leaves the
// folder served as empty, a truncation wins over the unsent blocks of a
// descriptor that is still open (the kernel's release of a closed file
// comes later than the next open), a link to a loop of links is made
// as the local disk makes it, and a rename onto a file that another
// front is opening is refused, never freeing the file under that open.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>

#include "backends/cache/tests/cache-test-mount.h"
#include "backends/local/unix-file-sys.h"

namespace zemo::test {
namespace {

std::set<std::string> Names(const TAV::CTavList<CFileInfo>& items) {
  std::set<std::string> s;
  for (__POSITION* pos = items.GetHeadPosition(); pos != nullptr;)
    s.insert(S(items.GetNext(pos).sNameA));
  return s;
}

// A failed name operation drops the listings of the folders it touched.
// The listing of their parent that follows shows them with their times
// unchanged: that must not pass for a confirmation of the dropped listing,
// which would then be served without its items.
TEST_F(CacheE2E, AFolderWhoseListingAFailedNameOperationDroppedIsListedAgain) {
  struct Case {
    const char* pszLabel;
    std::function<bool(CCacheFileSys&, const std::string&, TavTermErr&, CStr&)> fail;
  } cases[] = {
      {"a move onto a folder that is not empty",
       [](CCacheFileSys& fs, const std::string& r, TavTermErr& e, CStr& s) {
         return fs.MoveFolder(C(r + "/d0/d2"), C(r + "/d1"), e, s);
       }},
      {"removals of folders that are not empty",
       [](CCacheFileSys& fs, const std::string& r, TavTermErr& e, CStr& s) {
         return fs.DeleteFolder(C(r + "/d0/d2"), e, s) || fs.DeleteFolder(C(r + "/d1"), e, s);
       }},
  };
  auto m = Mount();
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pszLabel);
    const std::string sRel = "alice/c" + std::to_string(n++), sRoot = "/" + sRel;
    for (const char* psz : {"", "/d0", "/d0/d2", "/d1"})
      ASSERT_EQ(mkdir(m_dir.File(sRel + psz).c_str(), 0755), 0);
    WriteFile(m_dir.File(sRel + "/d0/d2/y"), "y");
    WriteFile(m_dir.File(sRel + "/d1/x"), "x");
    TAV::CTavList<CFileInfo> items;
    ASSERT_TRUE(m->front.ListDir(C(sRoot), false, items, m_err, m_sErr)) << S(m_sErr);
    ASSERT_TRUE(m->front.ListDir(C(sRoot + "/d0"), false, items, m_err, m_sErr)) << S(m_sErr);
    CFileInfo info;
    ASSERT_TRUE(m->front.OpenFile(1, C(sRoot + "/d0/b"), 516, info, m_err, m_sErr)) << S(m_sErr);
    ASSERT_TRUE(m->front.CloseFile(1, m_err, m_sErr)) << S(m_sErr);
    TavTermErr eFail;
    CStr sFail;
    ASSERT_FALSE(c.fail(m->front, sRoot, eFail, sFail)) << "the folders are not empty";
    ASSERT_TRUE(m->front.ListDir(C(sRoot), false, items, m_err, m_sErr)) << S(m_sErr);
    EXPECT_EQ(Names(items), (std::set<std::string>{"d0", "d1"}));
    ASSERT_TRUE(m->front.ListDir(C(sRoot + "/d0"), false, items, m_err, m_sErr)) << S(m_sErr);
    EXPECT_EQ(Names(items), (std::set<std::string>{"b", "d2"}));
    EXPECT_TRUE(m->front.GetInfo(C(sRoot + "/d0/b"), info, m_err, m_sErr)) << S(m_sErr);
  }
  EXPECT_EQ(m->Unmount(), "");
}

// The mounter's truncating open (the kernel's O_TRUNC) of a file that
// another descriptor still has open with unsent blocks: those blocks are
// the old content, cut with it. Only the new content reaches the server,
// and no conflict is reported for the file's own truncation.
TEST_F(CacheE2E, ATruncatingOpenCutsTheUnsentBlocksOfADescriptorStillOpen) {
  WriteFile(m_dir.File("alice/o.bin"), Pattern(4 * 32768, 1));
  auto m = Mount();
  CFileInfo info;
  ASSERT_TRUE(m->front.OpenFile(1, "/alice/o.bin", 16 | 2, info, m_err, m_sErr)) << S(m_sErr);
  ASSERT_TRUE(Write(m->front, 1, 0, Pattern(2 * 32768, 2))) << S(m_sErr);
  ASSERT_TRUE(m->front.OpenFile(2, "/alice/o.bin", 512 | 32 | 2, info, m_err, m_sErr)) << S(m_sErr);
  ASSERT_TRUE(Write(m->front, 2, 100000, "new")) << S(m_sErr);
  const std::string sWant = std::string(100000, '\0') + "new";
  std::string s;
  ASSERT_TRUE(Read(m->front, 1, 0, 200000, s)) << S(m_sErr);
  EXPECT_TRUE(SameBytes(s, sWant)) << "the old descriptor reads the truncated file";
  ASSERT_TRUE(m->front.CloseFile(2, m_err, m_sErr)) << S(m_sErr);
  ASSERT_TRUE(m->front.CloseFile(1, m_err, m_sErr)) << S(m_sErr);
  EXPECT_TRUE(SameBytes(ReadFile(m_dir.File("alice/o.bin")), sWant));
  EXPECT_EQ(m->Unmount(), "");
}

// The kernel truncates a file it opens with O_TRUNC by name, before the
// open. A descriptor of the file whose close is handled only then (on
// another thread, while the truncation is on its way) must not send its
// unsent blocks after the server cut the file.
TEST_F(CacheE2E, ATruncationByNameWinsOverALateCloseWithUnsentBlocks) {
  // The in-process server sets lengths by name itself, as the server
  // program does (it never elevates through a local server).
  const bool bServer = g_bIsServer;
  g_bIsServer = true;
  struct SRestore {
    bool b;
    ~SRestore() { g_bIsServer = b; }
  } restore{bServer};
  WriteFile(m_dir.File("alice/t.bin"), Pattern(4 * 32768, 1));
  auto m = Mount();  // through the proxy
  QzspFileSys remote2;
  CCacheFileSys front2;
  std::string sWhy;
  ASSERT_TRUE(ConnectMount(m->data, remote2, front2, nullptr, AliceCoords(m_nPort), m_sCache, sWhy))
      << sWhy;
  CFileInfo info;
  ASSERT_TRUE(front2.OpenFile(1, "/alice/t.bin", 16 | 2, info, m_err, m_sErr)) << S(m_sErr);
  ASSERT_TRUE(Write(front2, 1, 0, Pattern(2 * 32768, 2))) << S(m_sErr);
  m_proxy.SetDelay(EFaultDir::kToClient, 400);
  bool bCut = false;
  TavTermErr eCut;
  CStr sCut;
  std::thread cutter(
      [&] { bCut = m->front.SetFileLengthByName("/alice/t.bin", 0, 0, eCut, sCut); });
  // The server has cut the file: its answer is held on the way back.
  const bool bAnswered = m_proxy.WaitFor(
      [](const CFaultProxyCounts& c) { return c.nQueued[int(EFaultDir::kToClient)] > 0; }, 10000);
  const bool bClosed = front2.CloseFile(1, m_err, m_sErr);
  cutter.join();
  m_proxy.SetDelay(EFaultDir::kToClient, 0);
  ASSERT_TRUE(bAnswered) << "the truncation never came back";
  ASSERT_TRUE(bCut) << S(sCut);
  ASSERT_TRUE(bClosed) << S(m_sErr);
  EXPECT_EQ(ReadFile(m_dir.File("alice/t.bin")).size(), 0u);
  ASSERT_TRUE(m->front.GetInfo("/alice/t.bin", info, m_err, m_sErr)) << S(m_sErr);
  EXPECT_EQ(info.size, 0);
  front2.InitFS(false);
  EXPECT_EQ(m->Unmount(), "");
}

// A link whose target is a link to itself leads nowhere, like one to a
// missing item: the server makes it (the local folder does), never an
// input/output error.
TEST_F(CacheE2E, ALinkToALoopOfLinksIsMade) {
  ASSERT_EQ(symlink("a", m_dir.File("alice/a").c_str()), 0);
  auto m = Mount();
  ASSERT_TRUE(m->front.CreateLink("/alice/c", "a", m_err, m_sErr)) << S(m_sErr);
  char buf[16];
  const ssize_t n = readlink(m_dir.File("alice/c").c_str(), buf, sizeof buf);
  EXPECT_EQ(std::string(buf, n > 0 ? static_cast<size_t>(n) : 0), "a");
  CStr sTarget;
  bool bDrill = false;
  ASSERT_TRUE(m->front.GetLinkInfo("/alice/c", sTarget, bDrill, m_err, m_sErr)) << S(m_sErr);
  EXPECT_EQ(S(sTarget), "a");
  EXPECT_EQ(m->Unmount(), "");
}

// The protocol file system of a second front whose listing of one folder
// waits, once armed, until the test lets it go: an open of a file in that
// folder then holds the file's cached file without having opened it.
class CPausedListing : public QzspFileSys {
 public:
  void Arm(const std::string& sFolder) {
    std::lock_guard<std::mutex> g(m_mu);
    m_sFolder = sFolder;
  }
  bool WaitEntered() {
    std::unique_lock<std::mutex> l(m_mu);
    return m_cv.wait_for(l, std::chrono::seconds(20), [&] { return m_bEntered; });
  }
  void Release() {
    std::lock_guard<std::mutex> g(m_mu);
    m_bReleased = true;
    m_cv.notify_all();
  }
  bool ListDirEx(const CStr& sPath, int nFlags, int nMaxItems,
                 const TAV::CTavList<CStr>& checkItems, TAV::CTavList<CFileInfo>& entries,
                 TavTermErr& err, CStr& sErr) override {
    {
      std::unique_lock<std::mutex> l(m_mu);
      if (!m_sFolder.empty() && S(sPath) == m_sFolder) {
        m_sFolder.clear();
        m_bEntered = true;
        m_cv.notify_all();
        m_cv.wait(l, [&] { return m_bReleased; });
      }
    }
    return QzspFileSys::ListDirEx(sPath, nFlags, nMaxItems, checkItems, entries, err, sErr);
  }

 private:
  std::mutex m_mu;
  std::condition_variable m_cv;
  std::string m_sFolder;
  bool m_bEntered = false, m_bReleased = false;
};

// A rename onto a file whose open on another front has taken the file's
// cached file from the registry but not yet opened it (it waits for the
// listing of the file's folder): the destination is in use, the rename is
// refused and changes nothing, and the open goes on with its cached file
// (freed under it, the open would read freed memory).
TEST_F(CacheE2E, ARenameOntoAFileAnotherFrontIsOpeningIsRefused) {
  WriteFile(m_dir.File("alice/a.txt"), "the source");
  ASSERT_EQ(mkdir(m_dir.File("alice/sub").c_str(), 0755), 0);
  WriteFile(m_dir.File("alice/sub/b.txt"), "the destination");
  auto m = Mount();
  CPausedListing remote2;
  CCacheFileSys front2;
  std::string sWhy;
  ASSERT_TRUE(ConnectMount(m->data, remote2, front2, nullptr, AliceCoords(m_nPort), m_sCache, sWhy))
      << sWhy;
  remote2.Arm("/alice/sub");
  bool bOpened = false;
  TavTermErr eOpen;
  CStr sOpen;
  CFileInfo info;
  std::thread opener(
      [&] { bOpened = front2.OpenFile(5, "/alice/sub/b.txt", 8, info, eOpen, sOpen); });
  const bool bEntered = remote2.WaitEntered();
  const bool bMoved =
      bEntered && m->front.MoveFile("/alice/a.txt", "/alice/sub/b.txt", m_err, m_sErr);
  remote2.Release();
  opener.join();
  ASSERT_TRUE(bEntered) << "the open never listed the folder";
  EXPECT_FALSE(bMoved);
  EXPECT_EQ(static_cast<int>(m_err), 8);
  EXPECT_EQ(S(m_sErr), "cannot move file /alice/a.txt->/alice/sub/b.txt, dst is in use");
  ASSERT_TRUE(bOpened) << S(sOpen);
  std::string sRead;
  ASSERT_TRUE(Read(front2, 5, 0, 100, sRead)) << S(m_sErr);
  EXPECT_EQ(sRead, "the destination");
  ASSERT_TRUE(front2.CloseFile(5, m_err, m_sErr)) << S(m_sErr);
  EXPECT_EQ(ReadFile(m_dir.File("alice/a.txt")), "the source");
  EXPECT_EQ(ReadFile(m_dir.File("alice/sub/b.txt")), "the destination");
  // Once the open is done with it, the rename goes through.
  ASSERT_TRUE(m->front.MoveFile("/alice/a.txt", "/alice/sub/b.txt", m_err, m_sErr)) << S(m_sErr);
  EXPECT_EQ(ReadFile(m_dir.File("alice/sub/b.txt")), "the source");
  front2.InitFS(false);
  EXPECT_EQ(m->Unmount(), "");
}

}  // namespace
}  // namespace zemo::test
