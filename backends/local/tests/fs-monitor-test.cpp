// fs-monitor-test.cpp: the folder monitor on real folder trees: changes of
// files and folders, folders made after the start, moves into, within and
// out of the tree, the root deleted or moved, the queue's overflow and
// de-duplication, the watch limit, unmounts, and repeated starts and stops.
//
// Tests never sleep: they make a change, then wait for the monitor's
// notice and collect until the expected change is there (bounded by a
// generous deadline that only a broken monitor reaches).
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "backends/local/fs-monitor.h"
#include "testsupport/temp-dir.h"

namespace {

using CStr = TAV::CStringT<char>;
using Type = CFsItemChange::fsChangeType;

// A monitor whose notices wake the test, with a seam for the watch limit.
class CTestMon : public UnixFileSysMon {
 public:
  // Stopping here and not in the base class matters because a notice coming later would use a
  // mutex and condition variable that are already destroyed.
  ~CTestMon() override {
    CStr sErr;
    StopMonitoring(sErr);  // before this class's members go
  }
  // The item itself is ignored: the tests read changes through GetChanged, and the notice only
  // ends their wait.
  void NoteFileSystemChanged(const CFsItemChange&, bool) override { Wake(); }
  void NoteFileMonitorOverFlowed() override {
    // Counted before the wake-up, so a test that wakes finds the new number.
    m_nOverflows++;
    Wake();
  }
  void NoteMonitorRootChanged() override {
    m_nRootChanges++;
    Wake();
  }
  // Refuses the chosen paths without asking the kernel, with the same errno inotify_add_watch
  // gives when the user's watch limit is reached. Other paths get a real watch.
  int AddWatch(int fd, const char* pszPath, uint32_t nMask) override {
    std::string s = pszPath;
    // The size test must come before the subtraction, which would wrap around for a path shorter
    // than the suffix. An empty suffix refuses nothing.
    if (!m_sRefuse.empty() && s.size() >= m_sRefuse.size() &&
        s.compare(s.size() - m_sRefuse.size(), m_sRefuse.size(), m_sRefuse) == 0) {
      errno = ENOSPC;
      return -1;
    }
    return UnixFileSysMon::AddWatch(fd, pszPath, nMask);
  }
  using UnixFileSysMon::AddChangedItem;

  // Waits for a notice (or a short while: a notice comes just before its
  // change is queued, so the caller looks again either way).
  void WaitALittle() {
    std::unique_lock<std::mutex> lock(m_mutex);
    // The flag keeps a notice that came before the wait began, which the condition variable alone
    // would lose. It is cleared under the same lock, so several notices in between count as one
    // wake-up.
    m_cv.wait_for(lock, std::chrono::milliseconds(50), [this] { return m_bWoken; });
    m_bWoken = false;
  }

  std::atomic<int> m_nOverflows{0};
  std::atomic<int> m_nRootChanges{0};
  // Set it before StartMonitoring, which already adds watches; the access is not locked.
  std::string m_sRefuse;  // AddWatch fails with ENOSPC for paths ending so

 private:
  void Wake() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_bWoken = true;
    m_cv.notify_all();
  }
  std::mutex m_mutex;
  std::condition_variable m_cv;
  // Guarded by m_mutex.
  bool m_bWoken = false;
};

// A plain copy of a collected change, kept after the list it came from is gone.
struct CSeen {
  std::string sPath;
  Type eType;
  int64_t nTime;
};

class FsMonitorTest : public ::testing::Test {
 protected:
  // A failed assertion leaves only this helper, not the test that called it, so the test's later
  // steps still run.
  void Start(const std::string& sPath) {
    TavTermErr err;
    CStr sErr;
    ASSERT_TRUE(m_mon.StartMonitoring(sPath.c_str(), nullptr, false, err, sErr))
        << sErr.GetRawString();
  }
  // Collects until `done` holds for everything collected so far.
  bool CollectUntil(const std::function<bool()>& done) {
    // Collecting comes before waiting, so a change that is already queued is found at once. Each
    // wait lasts at most about 50 ms, so a missed notice delays the next look but cannot hang the
    // test.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
      Collect();
      if (done()) return true;
      m_mon.WaitALittle();
    }
    return false;
  }
  // Appends to m_seen and never clears it: a test that wants only new changes clears it itself.
  // The list starts empty each time, so de-duplication works within one collection and not across
  // them. A refused collection adds nothing, and CollectUntil simply tries again.
  void Collect() {
    TAV::CTavList<CFsItemChange> list;
    TavTermErr err;
    CStr sErr;
    if (!m_mon.GetChanged(list, err, sErr)) return;
    for (__POSITION* pos = list.GetHeadPosition(); pos != nullptr;) {
      const CFsItemChange& c = list.GetNext(pos);
      m_seen.push_back({c.m_sPath.GetRawString(), c.m_eType, c.m_tTime.GetTime()});
    }
  }
  // Looks for the exact pair anywhere in what was collected, whatever its position or number of
  // repeats.
  bool Has(const std::string& sPath, Type eType) const {
    for (const CSeen& s : m_seen) {
      if (s.sPath == sPath && s.eType == eType) return true;
    }
    return false;
  }
  bool HasPath(const std::string& sPath) const {
    for (const CSeen& s : m_seen) {
      if (s.sPath == sPath) return true;
    }
    return false;
  }
  // Waits for one change of each listed (path, type).
  void Expect(const std::vector<std::pair<std::string, Type>>& wanted) {
    // The changes may come in any order and over several collections, and others in between do no
    // harm. Something left in m_seen from an earlier step also counts, which is why some tests
    // clear it first.
    bool bOk = CollectUntil([&] {
      for (const auto& w : wanted) {
        if (!Has(w.first, w.second)) return false;
      }
      return true;
    });
    // Lists everything collected, so that a failure shows what came in place of the wanted change.
    std::string sSeen;
    for (const CSeen& s : m_seen) {
      sSeen += s.sPath + " " + CFsItemChange::GetTypeName(s.eType) + "\n";
    }
    EXPECT_TRUE(bOk) << "seen:\n" << sSeen;
  }
  // Events come in order: once a marker made last is seen, every earlier
  // change has been seen too.
  void Settle() {
    // The number makes every marker new; a repeated name would be found in m_seen at once and
    // prove nothing.
    std::string sName = "marker" + std::to_string(m_nMarkers++);
    m_root.Write(sName, "m");
    Expect({{"/" + sName, CFsItemChange::fsCreated}});
  }

  // Members are destroyed in reverse order, so the monitor stops before the two folders it may be
  // watching are removed.
  zemo::test::CTempDir m_root;
  zemo::test::CTempDir m_outside;
  CTestMon m_mon;
  std::vector<CSeen> m_seen;
  int m_nMarkers = 0;
};

TEST_F(FsMonitorTest, StartFailures) {
  TavTermErr err;
  CStr sErr;
  const struct {
    const char* pszPath;
    const char* pszErr;
  } cases[] = {{"relative/dir", "not valid path: relative/dir"}, {"", "not valid path: "}};
  // Both paths are refused because they are not absolute, and the message repeats the path, so the
  // empty one ends right after the colon.
  for (const auto& c : cases) {
    EXPECT_FALSE(m_mon.StartMonitoring(c.pszPath, nullptr, false, err, sErr));
    EXPECT_EQ(err, TavTErr_Failure);
    EXPECT_STREQ(sErr.GetRawString(), c.pszErr);
  }
  // An absolute path gets as far as adding the watch, so here the message carries the system's own
  // error text.
  std::string sMissing = m_root.File("missing");
  EXPECT_FALSE(m_mon.StartMonitoring(sMissing.c_str(), nullptr, false, err, sErr));
  EXPECT_EQ(err, TavTErr_Failure);
  EXPECT_EQ(std::string(sErr.GetRawString()),
            "failed to add inotify watch for path: " + sMissing + " (No such file or directory)");
  EXPECT_FALSE(m_mon.IsMonitoring());
  TAV::CTavList<CFsItemChange> list;
  EXPECT_FALSE(m_mon.GetChanged(list, err, sErr)) << "idle monitor gives nothing";

  Start(m_root.Path());
  EXPECT_TRUE(m_mon.IsMonitoring());
  // A second start must fail without disturbing the monitor that is already running.
  EXPECT_FALSE(m_mon.StartMonitoring(m_root.Path().c_str(), nullptr, false, err, sErr));
  EXPECT_STREQ(sErr.GetRawString(), "can not start monitor, because it already been started");
  EXPECT_TRUE(m_mon.IsMonitoring());
}

TEST_F(FsMonitorTest, FileCreatedModifiedDeleted) {
  Start(m_root.Path());
  m_root.Write("a.txt", "one");
  Expect({{"/a.txt", CFsItemChange::fsCreated}});
  // Only the creation is checked: the file still exists then, so there is a modification time to
  // read.
  for (const CSeen& s : m_seen) {
    if (s.sPath == "/a.txt") {
      EXPECT_GT(s.nTime, 0) << "the item's modification time";
    }
  }
  m_seen.clear();
  // Opened without O_CREAT, so the file must already be there and the write is a pure
  // modification.
  int fd = open(m_root.File("a.txt").c_str(), O_WRONLY | O_APPEND);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(write(fd, "two", 3), 3);
  close(fd);
  Expect({{"/a.txt", CFsItemChange::fsModified}});
  Settle();  // every modification collected: the deletion comes alone
  m_seen.clear();
  ASSERT_EQ(unlink(m_root.File("a.txt").c_str()), 0);
  Expect({{"/a.txt", CFsItemChange::fsDeleted}});
}

TEST_F(FsMonitorTest, NestedFoldersMadeAfterStartAreWatched) {
  Start(m_root.Path());
  // These calls run without waiting for the monitor, so an inner folder may exist before its
  // parent is watched. It then has to be found by listing the new folder, and the result must be
  // the same as if each creation had come as an event.
  ASSERT_EQ(mkdir(m_root.File("a").c_str(), 0755), 0);
  ASSERT_EQ(mkdir(m_root.File("a/b").c_str(), 0755), 0);
  ASSERT_EQ(mkdir(m_root.File("a/b/c").c_str(), 0755), 0);
  m_root.Write("a/b/c/early.txt", "x");
  Expect({{"/a", CFsItemChange::fsCreated},
          {"/a/b", CFsItemChange::fsCreated},
          {"/a/b/c", CFsItemChange::fsCreated},
          {"/a/b/c/early.txt", CFsItemChange::fsCreated}});
  // Written after the whole chain was reported, so this one tests the watch on the innermost
  // folder.
  m_root.Write("a/b/c/late.txt", "y");
  Expect({{"/a/b/c/late.txt", CFsItemChange::fsCreated}});
  // A collection keeps the first report of a path: let the write's
  // modification be collected before the deletions.
  Settle();
  ASSERT_EQ(unlink(m_root.File("a/b/c/late.txt").c_str()), 0);
  ASSERT_EQ(unlink(m_root.File("a/b/c/early.txt").c_str()), 0);
  ASSERT_EQ(rmdir(m_root.File("a/b/c").c_str()), 0);
  Expect({{"/a/b/c/late.txt", CFsItemChange::fsDeleted}, {"/a/b/c", CFsItemChange::fsDeleted}});
}

TEST_F(FsMonitorTest, MovesWithinIntoAndOutOfTheTree) {
  // Made before the start, so these items are part of the tree from the beginning and are not
  // expected as creations.
  ASSERT_EQ(mkdir(m_root.File("dir").c_str(), 0755), 0);
  m_root.Write("file", "f");
  ASSERT_EQ(mkdir(m_outside.File("comer").c_str(), 0755), 0);
  m_outside.Write("comer/inner", "i");
  Start(m_root.Path());

  // The two renames follow each other directly. The file must be reported as "/dir/renamed", the
  // name valid when it moved, even if the folder is already "dir2" by the time the event is read.
  ASSERT_EQ(rename(m_root.File("file").c_str(), m_root.File("dir/renamed").c_str()), 0);
  ASSERT_EQ(rename(m_root.File("dir").c_str(), m_root.File("dir2").c_str()), 0);
  Expect({{"/file", CFsItemChange::fsMovedFrom},
          {"/dir/renamed", CFsItemChange::fsMovedTo},
          {"/dir", CFsItemChange::fsMovedFrom},
          {"/dir2", CFsItemChange::fsMovedTo}});
  m_root.Write("dir2/new", "n");  // the renamed folder's watch follows it
  Expect({{"/dir2/new", CFsItemChange::fsCreated}});

  // rename() works only within one file system, so both temporary folders have to be on the same
  // one.
  ASSERT_EQ(rename(m_outside.File("comer").c_str(), m_root.File("comer").c_str()), 0);
  Expect({{"/comer", CFsItemChange::fsMovedTo}});
  m_root.Write("comer/after", "a");  // a folder moved in is watched
  Expect({{"/comer/after", CFsItemChange::fsCreated}});

  // An inotify watch stays with a folder wherever it is moved, so the monitor has to drop the
  // watch itself when the folder leaves the tree.
  ASSERT_EQ(rename(m_root.File("dir2").c_str(), m_outside.File("gone").c_str()), 0);
  Expect({{"/dir2", CFsItemChange::fsMovedFrom}});
  m_outside.Write("gone/outside", "o");  // no longer ours
  Settle();
  // Both names are checked: the folder's last path in the tree and its name outside.
  EXPECT_FALSE(HasPath("/dir2/outside"));
  EXPECT_FALSE(HasPath("/gone/outside"));
}

TEST_F(FsMonitorTest, NoiseIsNotReported) {
  Start(m_root.Path());
  m_root.Write(".DS_Store", "x");
  m_root.Write("film.download", "x");
  ASSERT_EQ(mkdir(m_root.File("pkg.download").c_str(), 0755), 0);
  // The folder is watched although its name is noise, so this creation can reach the monitor and
  // has to be filtered by its parent's name.
  m_root.Write("pkg.download/part", "x");
  Settle();
  for (const CSeen& s : m_seen) {
    // rfind with position 0 is a "starts with" test; only the markers from Settle may be left.
    EXPECT_EQ(s.sPath.rfind("/marker", 0), 0u) << "reported noise: " << s.sPath;
  }
}

TEST_F(FsMonitorTest, RootReachedThroughALinkIsTheTarget) {
  ASSERT_EQ(mkdir(m_root.File("real").c_str(), 0755), 0);
  // The link is kept outside the watched folder, so only its target can deliver the change.
  std::string sLink = m_outside.File("link");
  ASSERT_EQ(symlink(m_root.File("real").c_str(), sLink.c_str()), 0);
  Start(sLink);
  // The expected path is resolved as well, because the temporary folder may itself be reached
  // through a link. With a null buffer realpath allocates the result, hence the free below.
  char* pszReal = realpath(m_root.File("real").c_str(), nullptr);
  ASSERT_NE(pszReal, nullptr);
  EXPECT_STREQ(m_mon.GetRootPath().GetRawString(), pszReal);
  free(pszReal);
  m_root.Write("real/x", "x");
  Expect({{"/x", CFsItemChange::fsCreated}});
}

TEST_F(FsMonitorTest, RootDeletedOrMovedIsNoticed) {
  for (bool bDelete : {true, false}) {
    SCOPED_TRACE(bDelete ? "deleted" : "moved");
    ASSERT_EQ(mkdir(m_root.File("watched").c_str(), 0755), 0);
    Start(m_root.File("watched"));
    // The counter goes on from the first round to the second, so each round compares with its own
    // starting value. Asking for "more than" also accepts several notices for one event.
    int nBefore = m_mon.m_nRootChanges;
    if (bDelete) {
      ASSERT_EQ(rmdir(m_root.File("watched").c_str()), 0);
    } else {
      ASSERT_EQ(rename(m_root.File("watched").c_str(), m_root.File("elsewhere").c_str()), 0);
    }
    EXPECT_TRUE(CollectUntil([&] { return m_mon.m_nRootChanges > nBefore; }));
    CStr sErr;
    // The same monitor is used again, and a start is refused while it is still running.
    m_mon.StopMonitoring(sErr);
    // Clears up after the move. In the round that deletes, this folder does not exist and the
    // failure is ignored.
    rmdir(m_root.File("elsewhere").c_str());
  }
}

TEST_F(FsMonitorTest, QueueOverflowGivesOneOverflowRecord) {
  Start(m_root.Path());
  // The first size just fits and must come back whole; one more must replace everything with a
  // single overflow record. The second round relies on the collection of the first having emptied
  // the queue.
  for (size_t n : {UnixFileSysMon::kMaxQueuedChanges, UnixFileSysMon::kMaxQueuedChanges + 1}) {
    SCOPED_TRACE(n);
    for (size_t i = 0; i < n; i++) {
      CStr sPath;
      // Every path is different, or de-duplication would shrink the list and the count would not
      // match.
      sPath.Format("/f%d", static_cast<int>(i));
      // Queued directly, without touching the folder, so no real events mix with the counted ones.
      m_mon.AddChangedItem(sPath, CFsItemChange::fsCreated, CTime(1), true);
    }
    TAV::CTavList<CFsItemChange> list;
    TavTermErr err;
    CStr sErr;
    ASSERT_TRUE(m_mon.GetChanged(list, err, sErr));
    if (n == UnixFileSysMon::kMaxQueuedChanges) {
      EXPECT_EQ(list.GetCount(), n);
      // The queue is read in the order it was filled.
      EXPECT_STREQ(list.GetHead().m_sPath.GetRawString(), "/f0");
    } else {
      ASSERT_EQ(list.GetCount(), 1u);
      EXPECT_EQ(list.GetHead().m_eType, CFsItemChange::fsOverflow);
      // An overflow concerns no single item, so its path is empty.
      EXPECT_TRUE(list.GetHead().m_sPath.IsEmpty());
      EXPECT_GT(list.GetHead().m_tTime.GetTime(), 0);
      EXPECT_EQ(m_mon.m_nOverflows, 1);
    }
  }
  TAV::CTavList<CFsItemChange> list;
  TavTermErr err;
  CStr sErr;
  // Having nothing to report is still a success; only an idle or disconnected monitor returns
  // false.
  ASSERT_TRUE(m_mon.GetChanged(list, err, sErr));
  EXPECT_TRUE(list.IsEmpty()) << "the overflow is reported once";
}

TEST_F(FsMonitorTest, CollectionKeepsTheFirstReportOfAPath) {
  Start(m_root.Path());
  m_mon.AddChangedItem("/a", CFsItemChange::fsCreated, CTime(1), true);
  m_mon.AddChangedItem("/b", CFsItemChange::fsCreated, CTime(1), true);
  m_mon.AddChangedItem("/a", CFsItemChange::fsDeleted, CTime(0), true);
  m_mon.AddChangedItem("/c", CFsItemChange::fsModified, CTime(1), true);
  m_mon.AddChangedItem("/d", CFsItemChange::fsModified, CTime(1), false);  // not complete
  TAV::CTavList<CFsItemChange> list;
  // An entry the caller already has in the list counts as the first report of its path, so the
  // queued creation of "/b" is dropped. For "/a" the creation came first and the later deletion is
  // dropped. "/d" is left out because it was queued as not complete.
  list.AddTail(CFsItemChange("/b", CFsItemChange::fsModified, CTime(5)));
  TavTermErr err;
  CStr sErr;
  ASSERT_TRUE(m_mon.GetChanged(list, err, sErr));
  std::vector<std::string> got;
  for (__POSITION* pos = list.GetHeadPosition(); pos != nullptr;) {
    const CFsItemChange& c = list.GetNext(pos);
    got.push_back(std::string(c.m_sPath.GetRawString()) + " " +
                  CFsItemChange::GetTypeName(c.m_eType));
  }
  EXPECT_EQ(got, (std::vector<std::string>{"/b Modified", "/a Created", "/c Modified"}));
}

TEST_F(FsMonitorTest, WatchLimitIsReportedAsLostChanges) {
  ASSERT_EQ(mkdir(m_root.File("deep").c_str(), 0755), 0);
  // Refuses the sub-folder only, so the root gets its watch and the start succeeds with part of
  // the tree unwatched.
  m_mon.m_sRefuse = "/deep";
  Start(m_root.Path());
  EXPECT_TRUE(m_mon.IsWatchLimitReached());
  EXPECT_EQ(m_mon.m_nOverflows, 1);
  // Unlike a full queue, which is reported once, this state lasts: the folder stays unwatched, so
  // the second collection must give the warning again.
  for (int i = 0; i < 2; i++) {
    TAV::CTavList<CFsItemChange> list;
    TavTermErr err;
    CStr sErr;
    ASSERT_TRUE(m_mon.GetChanged(list, err, sErr));
    ASSERT_EQ(list.GetCount(), 1u) << "every collection says changes may be missed";
    EXPECT_EQ(list.GetHead().m_eType, CFsItemChange::fsOverflow);
  }
  // The root itself beyond the limit: the start fails and says why.
  CTestMon mon2;
  // The full path as suffix makes the very first watch fail.
  mon2.m_sRefuse = m_root.Path();
  TavTermErr err;
  CStr sErr;
  EXPECT_FALSE(mon2.StartMonitoring(m_root.Path().c_str(), nullptr, false, err, sErr));
  // The message must name the kernel setting that a user would have to raise.
  EXPECT_NE(std::string(sErr.GetRawString()).find("fs.inotify.max_user_watches"), std::string::npos)
      << sErr.GetRawString();
}

TEST_F(FsMonitorTest, DisconnectDetectedOnlyForTheRootsVolume) {
  ASSERT_EQ(mkdir(m_root.File("vol").c_str(), 0755), 0);
  ASSERT_EQ(mkdir(m_root.File("vol/sub").c_str(), 0755), 0);
  Start(m_root.File("vol/sub"));
  std::string sRoot = m_mon.GetRootPath().GetRawString();
  // Cuts off the 4 characters of "/sub", leaving the folder above the root, which plays the
  // volume. It is taken from the monitor's own root path, so links are already resolved.
  std::string sVol = sRoot.substr(0, sRoot.size() - 4);
  // None of these holds the root: a neighbour, a folder below it, a path that merely begins with
  // the same characters, and one that differs in case.
  EXPECT_FALSE(m_mon.DisconnectDetected((sVol + "/other").c_str()));
  EXPECT_FALSE(m_mon.DisconnectDetected((sRoot + "/below").c_str()));
  EXPECT_FALSE(m_mon.DisconnectDetected((sRoot + "x").c_str())) << "a sibling with a longer name";
  std::string sUpper = sVol;
  for (char& ch : sUpper) ch = static_cast<char>(toupper(static_cast<unsigned char>(ch)));
  EXPECT_FALSE(m_mon.DisconnectDetected(sUpper.c_str())) << "another volume on Linux";
  EXPECT_FALSE(m_mon.IsDisconnected());
  // From here on the answer is the monitor's state and not a verdict on the path passed, so even
  // an unrelated path returns true.
  EXPECT_TRUE(m_mon.DisconnectDetected(sVol.c_str()));
  // Another volume going away never connects the monitor again.
  EXPECT_TRUE(m_mon.DisconnectDetected("/elsewhere"));
  EXPECT_TRUE(m_mon.IsDisconnected());
  TAV::CTavList<CFsItemChange> list;
  TavTermErr err;
  CStr sErr;
  // A disconnected monitor must fail with a message and not return an empty list, which would look
  // like "no changes".
  EXPECT_FALSE(m_mon.GetChanged(list, err, sErr));
  EXPECT_EQ(err, TavTErr_Failure);
  EXPECT_EQ(std::string(sErr.GetRawString()), "folder monitor is disconnected: " + sRoot);

  // Needs a fresh monitor, as m_mon is already disconnected. Adding a slash to the volume and
  // comparing beginnings would look for "//" here and miss every root.
  CTestMon monAll;  // "/" holds every path
  TavTermErr err2;
  ASSERT_TRUE(monAll.StartMonitoring(m_root.Path().c_str(), nullptr, false, err2, sErr));
  EXPECT_TRUE(monAll.DisconnectDetected("/"));
}

// A tmpfs mounted in a temporary folder for the test; skips without the
// right to mount.
class CTmpfs {
 public:
  // Failing to mount is not an error here: m_bMounted stays false and the test decides whether to
  // skip.
  explicit CTmpfs(const std::string& sPoint) : m_sPoint(sPoint) {
    mkdir(sPoint.c_str(), 0755);
    m_bMounted = mount("zemo-test", sPoint.c_str(), "tmpfs", 0, "size=1m") == 0;
  }
  ~CTmpfs() {
    // Unmounting comes first, since a mount point cannot be removed while it is in use.
    Unmount(0);
    rmdir(m_sPoint.c_str());
  }
  bool Unmount(int nFlags) {
    // Makes the call in the destructor harmless after a test has unmounted the folder itself.
    if (!m_bMounted) return true;
    // umount2 returns 0 on success, so a failed call leaves the flag set and the destructor tries
    // again.
    m_bMounted = umount2(m_sPoint.c_str(), nFlags) != 0;
    return !m_bMounted;
  }
  bool m_bMounted = false;

 private:
  std::string m_sPoint;
};

TEST_F(FsMonitorTest, UnmountOfTheRootsFileSystemDisconnects) {
  // A plain unmount fails while something keeps the file system busy, so the first round also
  // shows that the monitor does not hold it. MNT_DETACH takes the folder out of the tree at once,
  // busy or not.
  for (int nFlags : {0, static_cast<int>(MNT_DETACH)}) {
    SCOPED_TRACE(nFlags == 0 ? "umount" : "lazy umount");
    CTmpfs mine(m_root.File("mine"));
    CTmpfs other(m_root.File("other"));
    if (!mine.m_bMounted || !other.m_bMounted) GTEST_SKIP() << "cannot mount tmpfs here";
    ASSERT_EQ(mkdir(m_root.File("mine/watched").c_str(), 0755), 0);
    // Declared after the mounts, so it is destroyed, and with it stopped, before they are cleaned
    // up.
    CTestMon mon;
    TavTermErr err;
    CStr sErr;
    ASSERT_TRUE(mon.StartMonitoring(m_root.File("mine/watched").c_str(), nullptr, false, err, sErr))
        << sErr.GetRawString();
    ASSERT_TRUE(other.Unmount(nFlags));
    ASSERT_TRUE(mine.Unmount(nFlags));
    // CollectUntil works on m_mon, so this local monitor needs a waiting loop of its own, with the
    // same deadline.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!mon.IsDisconnected() && std::chrono::steady_clock::now() < deadline) {
      mon.WaitALittle();
    }
    EXPECT_TRUE(mon.IsDisconnected());
    TAV::CTavList<CFsItemChange> list;
    EXPECT_FALSE(mon.GetChanged(list, err, sErr));
  }
}

TEST_F(FsMonitorTest, AnotherVolumeGoingAwayLeavesTheStateAlone) {
  CTmpfs other(m_root.File("other"));
  if (!other.m_bMounted) GTEST_SKIP() << "cannot mount tmpfs here";
  Start(m_root.Path());  // the tmpfs is mounted inside the tree
  ASSERT_TRUE(other.Unmount(0));
  Settle();  // the unmount came first and changed nothing
  EXPECT_FALSE(m_mon.IsDisconnected());

  CTmpfs other2(m_outside.File("other2"));
  // An assertion and not a skip: the first mount worked, so the right to mount is there.
  ASSERT_TRUE(other2.m_bMounted);
  // Puts the monitor into the disconnected state by hand; the unmount that follows must not undo
  // it.
  EXPECT_TRUE(m_mon.DisconnectDetected(m_root.Path().c_str()));
  ASSERT_TRUE(other2.Unmount(0));
  m_root.Write("after", "a");  // the monitor keeps running, disconnected
  // Settle cannot be used here, because a disconnected monitor refuses collections. This only
  // gives the monitor a moment to react.
  m_mon.WaitALittle();
  EXPECT_TRUE(m_mon.IsDisconnected());
}

// Swaps the new folder "/a" for a link to an outside folder right after
// its watch is added, before the monitor lists it.
class CSwappingMon : public CTestMon {
 public:
  int AddWatch(int fd, const char* pszPath, uint32_t nMask) override {
    // The real folder gets its watch first and is swapped afterwards, so the gap between watching
    // and listing is hit every time and not by chance.
    const int nWd = CTestMon::AddWatch(fd, pszPath, nMask);
    const std::string s = pszPath;
    // m_sRoot is filled in after the start, so the swap waits for the folder the test makes. The
    // flag keeps it to one swap, even if the same path is watched again.
    if (!m_bSwapped && s == m_sRoot + "/a") {
      m_bSwapped = true;
      // EXPECT is needed here, as the ASSERT macros work only in functions that return void.
      EXPECT_EQ(rename(s.c_str(), (s + "-real").c_str()), 0);
      EXPECT_EQ(symlink(m_sOutside.c_str(), s.c_str()), 0);
    }
    return nWd;
  }
  std::string m_sRoot, m_sOutside;
  bool m_bSwapped = false;
};

TEST_F(FsMonitorTest, AFolderSwappedForALinkWhileBeingWatchedIsNotFollowed) {
  ASSERT_EQ(mkdir(m_outside.File("sub").c_str(), 0755), 0);
  m_outside.Write("outside-file", "o");
  CSwappingMon mon;
  TavTermErr err;
  CStr sErr;
  ASSERT_TRUE(mon.StartMonitoring(m_root.Path().c_str(), nullptr, false, err, sErr))
      << sErr.GetRawString();
  // Both paths must be set before "a" is made. The root is taken from the monitor, because
  // AddWatch compares with the resolved path.
  mon.m_sRoot = mon.GetRootPath().GetRawString();
  mon.m_sOutside = m_outside.Path();
  std::vector<std::string> seen;
  // Collects until `sMarker`, made last, is seen: every earlier change is.
  auto collectUntil = [&](const std::string& sMarker) {
    // Starts afresh for each marker, so the checks afterwards judge only what this round
    // collected.
    seen.clear();
    m_root.Write(sMarker, "m");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::find(seen.begin(), seen.end(), "/" + sMarker) == seen.end() &&
           std::chrono::steady_clock::now() < deadline) {
      mon.WaitALittle();
      TAV::CTavList<CFsItemChange> list;
      // A failed collection leaves only the lambda and not the test.
      ASSERT_TRUE(mon.GetChanged(list, err, sErr));
      for (__POSITION* pos = list.GetHeadPosition(); pos != nullptr;) {
        seen.push_back(list.GetNext(pos).m_sPath.GetRawString());
      }
    }
    ASSERT_NE(std::find(seen.begin(), seen.end(), "/" + sMarker), seen.end());
  };
  ASSERT_EQ(mkdir(m_root.File("a").c_str(), 0755), 0);
  collectUntil("marker");
  // Without this check the test would also pass if the swap had never happened.
  EXPECT_TRUE(mon.m_bSwapped);
  // Listed through the link, the outside items would have been reported as
  // made in the new folder, and its folder watched.
  for (const std::string& sPath : seen) {
    EXPECT_EQ(sPath.find("outside-file"), std::string::npos) << sPath;
    EXPECT_EQ(sPath.find("/a/sub"), std::string::npos) << sPath;
  }
  // If the outside "sub" had been watched by way of the link, this file would now be reported.
  m_outside.Write("sub/late", "l");
  collectUntil("marker2");
  for (const std::string& sPath : seen) EXPECT_EQ(sPath.find("late"), std::string::npos) << sPath;
}

TEST_F(FsMonitorTest, StartAndStopRepeatedly) {
  ASSERT_EQ(mkdir(m_root.File("d").c_str(), 0755), 0);
  for (int i = 0; i < 20; i++) {
    Start(m_root.Path());
    std::string sName = "f" + std::to_string(i);
    m_root.Write("d/" + sName, "x");
    // Only rounds 0, 4, 8, 12 and 16 wait for their change. The others stop at once, possibly with
    // events still on the way, which is the harder case for stopping.
    if (i % 4 == 0) Expect({{"/d/" + sName, CFsItemChange::fsCreated}});
    CStr sErr;
    EXPECT_TRUE(m_mon.StopMonitoring(sErr));
    EXPECT_FALSE(m_mon.IsMonitoring());
    EXPECT_TRUE(m_mon.StopMonitoring(sErr)) << "stopping twice is harmless";
  }
  // Held by pointer so that the test chooses the moment of destruction.
  auto pMon = std::make_unique<CTestMon>();
  TavTermErr err;
  CStr sErr;
  ASSERT_TRUE(pMon->StartMonitoring(m_root.Path().c_str(), nullptr, false, err, sErr));
  pMon.reset();  // destroyed while running: stops first
}

}  // namespace
