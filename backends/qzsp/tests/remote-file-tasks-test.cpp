// remote-file-tasks-test.cpp: the background file tasks between the local
// disk and a remote computer, the whole file server (TLS, Digest login,
// sessions) on loopback with the server user "alice": copies both ways,
// moves inside the remote computer and between it and the local disk,
// every conflict answer once and "for all", a copy onto itself, a stop in
// the middle of a run, deletion children first with one item the server
// cannot delete, and names the server holds that must not become a way
// out of the destination folder.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <algorithm>
#include <string>
#include <vector>

#include "backends/qzsp/tests/qzsp-e2e-fixture.h"
#include "filesys/qz-async-task.h"
#include "filesys/tests/task-test-util.h"
#include "portable/core/tav-core-hooks.h"
#include "testsupport/env-scope.h"

namespace zemo::test {
namespace {

class RemoteFileTasks : public QzspE2E {
 protected:
  void SetUp() override {
    QzspE2E::SetUp();
    for (const char* p : {"alice/in", "alice/out"})
      ASSERT_EQ(mkdir(m_dir.File(p).c_str(), 0755), 0);
    for (const char* p : {"a", "b"}) ASSERT_EQ(mkdir(m_local.File(p).c_str(), 0755), 0);
  }
  void TearDown() override {
    for (auto it = m_mounts.rbegin(); it != m_mounts.rend(); ++it) umount2(it->c_str(), MNT_DETACH);
    QzspE2E::TearDown();
  }
  // The folder `sFolder` of alice's home on the server ("in", "out").
  QzFolderCoords Remote(const std::string& sFolder) {
    QzFolderCoords c;
    c.conn.m_sUrlA = C("qztps://127.0.0.1:" + std::to_string(m_nPort) + "/alice/" + sFolder);
    c.conn.m_sUserIdA = "alice";
    c.conn.SetPwd("alice-pw");
    c.conn.m_nonper.m_nReconnectSeconds = 20;
    return c;
  }
  // The local folder `sFolder` ("a", "b").
  QzFolderCoords Local(const std::string& sFolder) {
    QzFolderCoords c;
    c.conn.m_sUrlA = C("file://" + m_local.File(sFolder));
    return c;
  }
  static QzFolderConnOptsFileList Sel(const QzFolderCoords& c, std::vector<std::string> items) {
    QzFolderConnOptsFileList l;
    l.m_fc = c;
    for (const std::string& s : items) l.items.AddTail(C(s));
    return l;
  }
  // Paths on the server's disk ("alice/in/x") and on the local disk ("a/x").
  std::string Srv(const std::string& s) const { return m_dir.File(s); }
  std::string Loc(const std::string& s) const { return m_local.File(s); }
  static void Put(const std::string& sPath, const std::string& sData, time_t tMod = 0) {
    WriteFile(sPath, sData);
    if (tMod != 0) {
      utimbuf t{tMod, tMod};
      utime(sPath.c_str(), &t);
    }
  }
  bool Run(CAsyncTask& task, CFileOpProgress* pProgress = nullptr) {
    task.m_pProgress = pProgress;
    task.SetCallbacks(pProgress);
    m_err = TavTermErr();
    m_sErr.Empty();
    return task.ExecTask(m_err, m_sErr);
  }
  static std::vector<std::string> Changes(const CAsyncTaskChangeLog* pLog) {
    return TaskChanges(pLog);
  }
  static std::vector<std::string> Errors(CAsyncTask& task) { return TaskErrors(task); }
  // Puts a file beyond deletion while the test runs: `sPath` becomes the
  // mount point of a bind mount of a file of its own, so unlinking it is
  // refused (EBUSY) whoever asks and whatever flags are cleared first.
  bool MakeUndeletable(const std::string& sPath) {
    const std::string sBacking = m_local.File("backing-" + std::to_string(m_mounts.size()));
    WriteFile(sBacking, ReadFile(sPath));
    if (mount(sBacking.c_str(), sPath.c_str(), nullptr, MS_BIND, nullptr) != 0) return false;
    m_mounts.push_back(sPath);
    return true;
  }
  // Makes the folder `sPath` take no new item while the test runs (a
  // read-only bind mount of itself).
  bool MakeReadOnly(const std::string& sPath) {
    if (mount(sPath.c_str(), sPath.c_str(), nullptr, MS_BIND, nullptr) != 0) return false;
    m_mounts.push_back(sPath);
    return mount(nullptr, sPath.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) == 0;
  }

  CTempDir m_local;
  std::vector<std::string> m_mounts;  // detached at the end, last first
};

// A tree with an empty folder, a large file and an empty file goes to the
// remote computer and back intact; each side's log names what it made.
TEST_F(RemoteFileTasks, CopiesATreeToTheRemoteComputerAndBack) {
  ASSERT_EQ(mkdir(Loc("a/d").c_str(), 0755), 0);
  ASSERT_EQ(mkdir(Loc("a/d/empty").c_str(), 0755), 0);
  const std::string sBig = Pattern(3 * 1024 * 1024 + 17);
  Put(Loc("a/d/big.bin"), sBig);
  Put(Loc("a/d/zero.txt"), "");
  Put(Loc("a/top.txt"), "top");
  {
    CCopyMoveTask up(Sel(Local("a"), {"/d", "/top.txt"}), Remote("in"), CStr());
    ASSERT_TRUE(Run(up)) << S(m_sErr);
    EXPECT_EQ(ReadFile(Srv("alice/in/d/big.bin")), sBig);
    EXPECT_TRUE(Exists(Srv("alice/in/d/zero.txt")));
    EXPECT_EQ(ReadFile(Srv("alice/in/d/zero.txt")), "");
    EXPECT_TRUE(Exists(Srv("alice/in/d/empty")));
    EXPECT_EQ(ReadFile(Srv("alice/in/top.txt")), "top");
    const std::vector<std::string> made = Changes(up.m_pDstLog);
    for (const char* p : {"2 /d", "2 /d/empty", "1 /d/big.bin", "1 /d/zero.txt", "1 /top.txt"})
      EXPECT_NE(std::find(made.begin(), made.end(), p), made.end()) << p;
    EXPECT_TRUE(Exists(Loc("a/d/big.bin")));  // a copy leaves the source
  }
  CCopyMoveTask down(Sel(Remote("in"), {"/d"}), Local("b"), CStr());
  ASSERT_TRUE(Run(down)) << S(m_sErr);
  EXPECT_EQ(ReadFile(Loc("b/d/big.bin")), sBig);
  EXPECT_TRUE(Exists(Loc("b/d/zero.txt")));
  EXPECT_TRUE(Exists(Loc("b/d/empty")));
  EXPECT_TRUE(Exists(Srv("alice/in/d/big.bin")));
}

// A move inside the remote computer renames there; a move from it to the
// local disk copies and then deletes on the server; and back up again.
TEST_F(RemoteFileTasks, MovesWithinTheRemoteComputerAndBetween) {
  ASSERT_EQ(mkdir(Srv("alice/in/d").c_str(), 0755), 0);
  Put(Srv("alice/in/d/x.txt"), "x");
  Put(Srv("alice/in/y.txt"), "y");
  {
    CCopyMoveTask within(Sel(Remote("in"), {"/d", "/y.txt"}), Remote("out"), CStr());
    within.m_bMove = true;
    ASSERT_TRUE(Run(within)) << S(m_sErr);
    EXPECT_EQ(ReadFile(Srv("alice/out/d/x.txt")), "x");
    EXPECT_EQ(ReadFile(Srv("alice/out/y.txt")), "y");
    EXPECT_FALSE(Exists(Srv("alice/in/d")));
    EXPECT_FALSE(Exists(Srv("alice/in/y.txt")));
  }
  {
    CCopyMoveTask down(Sel(Remote("out"), {"/d", "/y.txt"}), Local("a"), CStr());
    down.m_bMove = true;
    ASSERT_TRUE(Run(down)) << S(m_sErr);
    EXPECT_EQ(ReadFile(Loc("a/d/x.txt")), "x");
    EXPECT_EQ(ReadFile(Loc("a/y.txt")), "y");
    EXPECT_FALSE(Exists(Srv("alice/out/d")));
    EXPECT_FALSE(Exists(Srv("alice/out/y.txt")));
    const std::vector<std::string> gone = Changes(down.m_pSrcLog);
    for (const char* p : {"3 /d/x.txt", "3 /d", "3 /y.txt"})
      EXPECT_NE(std::find(gone.begin(), gone.end(), p), gone.end()) << p;
  }
  CCopyMoveTask up(Sel(Local("a"), {"/d"}), Remote("in"), CStr());
  up.m_bMove = true;
  ASSERT_TRUE(Run(up)) << S(m_sErr);
  EXPECT_EQ(ReadFile(Srv("alice/in/d/x.txt")), "x");
  EXPECT_FALSE(Exists(Loc("a/d")));
}

// A move between the computers keeps at the source what it did not bring
// over: an item whose conflict was skipped (and the folder holding it),
// and an item that could not be written at the destination.
TEST_F(RemoteFileTasks, AMoveBetweenKeepsWhatItDidNotBringOver) {
  ASSERT_EQ(mkdir(Srv("alice/in/d").c_str(), 0755), 0);
  ASSERT_EQ(mkdir(Loc("a/d").c_str(), 0755), 0);
  Put(Srv("alice/in/d/moved.txt"), "m");
  Put(Srv("alice/in/d/clash.txt"), "mine");
  Put(Loc("a/d/clash.txt"), "theirs");
  {
    CScriptedProgress progress;  // answers "skip"
    CCopyMoveTask task(Sel(Remote("in"), {"/d"}), Local("a"), CStr());
    task.m_bMove = true;
    ASSERT_TRUE(Run(task, &progress)) << S(m_sErr);
    EXPECT_EQ(progress.asked, std::vector<std::string>{"clash.txt"});
    EXPECT_EQ(ReadFile(Loc("a/d/moved.txt")), "m");
    EXPECT_FALSE(Exists(Srv("alice/in/d/moved.txt")));
    EXPECT_EQ(ReadFile(Srv("alice/in/d/clash.txt")), "mine");
    EXPECT_EQ(ReadFile(Loc("a/d/clash.txt")), "theirs");
  }
  // The local folder "b/locked" takes no new file.
  ASSERT_EQ(mkdir(Loc("b/locked").c_str(), 0755), 0);
  Put(Srv("alice/in/d/other.txt"), "o");
  if (!MakeReadOnly(Loc("b/locked"))) GTEST_SKIP() << "needs root for a read-only bind mount";
  CCopyMoveTask task(Sel(Remote("in"), {"/d/clash.txt", "/d/other.txt"}), Local("b/locked"),
                     CStr());
  task.m_bMove = true;
  EXPECT_FALSE(Run(task));
  EXPECT_EQ(Errors(task).size(), 2u);
  EXPECT_EQ(ReadFile(Srv("alice/in/d/clash.txt")), "mine");
  EXPECT_EQ(ReadFile(Srv("alice/in/d/other.txt")), "o");
  EXPECT_FALSE(Changes(task.m_pSrcLog).size() > 0) << "nothing was deleted at the source";
}

// Conflict answers, one scripted run per row and direction: what ends in
// the destination and how often the user was asked. An answer "for all"
// is asked once for both items.
TEST_F(RemoteFileTasks, ConflictAnswersOnceAndForAll) {
  const struct {
    const char* pszLabel;
    std::vector<std::pair<uint32_t, std::string>> answers;
    const char* pszF;  // the destination's f.txt afterwards
    const char* pszG;  // its g.txt
    bool bRenamed;     // f2.txt holds the new f
    size_t nAsked;
    bool bOk;
  } rows[] = {
      {"skip",
       {{enQzFileActionSkip, ""}, {enQzFileActionSkip, ""}},
       "old-f",
       "old-g",
       false,
       2,
       true},
      {"skip for all",
       {{enQzFileActionSkip | enQzFileActionForAll, ""}},
       "old-f",
       "old-g",
       false,
       1,
       true},
      {"overwrite",
       {{enQzFileActionOverwrite, ""}, {enQzFileActionSkip, ""}},
       "new-f",
       "old-g",
       false,
       2,
       true},
      {"overwrite for all",
       {{enQzFileActionOverwrite | enQzFileActionForAll, ""}},
       "new-f",
       "new-g",
       false,
       1,
       true},
      {"take newer",
       {{enQzFileActionTakeNewer, ""}, {enQzFileActionTakeNewer, ""}},
       "old-f",
       "new-g",
       false,
       2,
       true},
      {"take newer for all",
       {{enQzFileActionTakeNewer | enQzFileActionForAll, ""}},
       "old-f",
       "new-g",
       false,
       1,
       true},
      {"rename, then asked again",
       {{enQzFileActionRename, "f2.txt"}, {enQzFileActionSkip, ""}},
       "old-f",
       "old-g",
       true,
       2,
       true},
      {"abort", {{enQzFileActionAbort, ""}}, "old-f", "old-g", false, 1, false},
  };
  for (bool bUp : {true, false}) {
    for (const auto& row : rows) {
      SCOPED_TRACE(std::string(row.pszLabel) + (bUp ? " (to the server)" : " (from it)"));
      // The source's f is as old as the destination's, its g newer.
      const std::string sSrc = bUp ? Loc("a/") : Srv("alice/in/");
      const std::string sDst = bUp ? Srv("alice/out/") : Loc("b/");
      Put(sSrc + "f.txt", "new-f", 1000000);
      Put(sSrc + "g.txt", "new-g", 3000000);
      Put(sDst + "f.txt", "old-f", 1000000);
      Put(sDst + "g.txt", "old-g", 2000000);
      unlink((sDst + "f2.txt").c_str());
      CScriptedProgress progress;
      progress.answers.assign(row.answers.begin(), row.answers.end());
      CCopyMoveTask task(Sel(bUp ? Local("a") : Remote("in"), {"/f.txt", "/g.txt"}),
                         bUp ? Remote("out") : Local("b"), CStr());
      EXPECT_EQ(Run(task, &progress), row.bOk) << S(m_sErr);
      EXPECT_EQ(ReadFile(sDst + "f.txt"), row.pszF);
      EXPECT_EQ(ReadFile(sDst + "g.txt"), row.pszG);
      EXPECT_EQ(Exists(sDst + "f2.txt"), row.bRenamed);
      if (row.bRenamed) {
        EXPECT_EQ(ReadFile(sDst + "f2.txt"), "new-f");
      }
      EXPECT_EQ(progress.asked.size(), row.nAsked);
      if (!row.bOk) {
        EXPECT_EQ(m_err, TavTErr_UserStop);
      }
    }
  }
}

// A copy onto its own folder of the remote computer gets " - Copy" names
// instead of a conflict; two selected items never get the same name.
TEST_F(RemoteFileTasks, CopyOntoItselfOnTheRemoteComputer) {
  Put(Srv("alice/in/report.txt"), "r");
  ASSERT_EQ(mkdir(Srv("alice/in/photos.2020").c_str(), 0755), 0);
  Put(Srv("alice/in/photos.2020/x.jpg"), "x");
  CScriptedProgress progress;
  CCopyMoveTask first(Sel(Remote("in"), {"/report.txt", "/photos.2020"}), Remote("in"), CStr());
  ASSERT_TRUE(Run(first, &progress)) << S(m_sErr);
  EXPECT_TRUE(progress.asked.empty());
  EXPECT_EQ(ReadFile(Srv("alice/in/report - Copy.txt")), "r");
  EXPECT_EQ(ReadFile(Srv("alice/in/photos.2020 - Copy/x.jpg")), "x");
  EXPECT_EQ(ReadFile(Srv("alice/in/report.txt")), "r");
  CCopyMoveTask second(Sel(Remote("in"), {"/report.txt", "/report - Copy.txt"}), Remote("in"),
                       CStr());
  ASSERT_TRUE(Run(second)) << S(m_sErr);
  EXPECT_TRUE(Exists(Srv("alice/in/report - Copy 2.txt")));
  EXPECT_TRUE(Exists(Srv("alice/in/report - Copy 3.txt")));
  // Moving a folder into itself is refused before anything changes.
  CCopyMoveTask into(Sel(Remote("in"), {"/photos.2020"}), Remote("in/photos.2020"), CStr());
  into.m_bMove = true;
  EXPECT_FALSE(Run(into));
  EXPECT_EQ(ReadFile(Srv("alice/in/photos.2020/x.jpg")), "x");
}

// A stop asked while the third of five files starts ends the run with
// kind 13: the first two arrived, the last two never started.
TEST_F(RemoteFileTasks, AStopInTheMiddleEndsTheRun) {
  for (bool bUp : {true, false}) {
    SCOPED_TRACE(bUp ? "to the server" : "from it");
    const std::string sSrc = bUp ? Loc("a/") : Srv("alice/in/");
    const std::string sDst = bUp ? Srv("alice/out/") : Loc("b/");
    std::vector<std::string> sel;
    for (int i = 1; i <= 5; ++i) {
      Put(sSrc + "f" + std::to_string(i) + ".bin", Pattern(200000 + i));
      sel.push_back("/f" + std::to_string(i) + ".bin");
    }
    CScriptedProgress progress;
    progress.nStopAtItem = 3;
    CCopyMoveTask task(Sel(bUp ? Local("a") : Remote("in"), sel), bUp ? Remote("out") : Local("b"),
                       CStr());
    EXPECT_FALSE(Run(task, &progress));
    EXPECT_EQ(m_err, TavTErr_UserStop) << S(m_sErr);
    EXPECT_EQ(ReadFile(sDst + "f1.bin"), Pattern(200001));
    EXPECT_EQ(ReadFile(sDst + "f2.bin"), Pattern(200002));
    EXPECT_FALSE(Exists(sDst + "f4.bin"));
    EXPECT_FALSE(Exists(sDst + "f5.bin"));
    EXPECT_EQ(progress.nFilesStarted, 3);
  }
}

// Stops once the copy's temporary file ("<name>-<seconds>._qztmp") in the
// folder `sWatch` holds at least `nAtBytes` bytes.
class CStopInTheFile : public CScriptedProgress {
 public:
  bool cbShouldStop(TavTermErr& err, CStr& sErr) override {
    if (!bStopped && TempFileSize() >= nAtBytes) {
      bStopped = true;
      cbSetStop(false, CStr("Stop requested by user"));
    }
    return CScriptedProgress::cbShouldStop(err, sErr);
  }
  int64_t TempFileSize() const {
    int64_t n = -1;
    DIR* pDir = opendir(sWatch.c_str());
    if (pDir == nullptr) return n;
    while (dirent* p = readdir(pDir)) {
      const std::string sName = p->d_name;
      struct stat st {};
      if (sName.size() > 7 && sName.compare(sName.size() - 7, 7, "._qztmp") == 0 &&
          lstat((sWatch + sName).c_str(), &st) == 0)
        n = st.st_size;
    }
    closedir(pDir);
    return n;
  }
  std::string sWatch;
  int64_t nAtBytes = 0;
  bool bStopped = false;
};

// A stop while a file that replaces an older one is on its way keeps the
// older one whole; the next copy takes up the temporary file and leaves
// the new file whole and no temporary file behind.
TEST_F(RemoteFileTasks, AStopInsideAFileKeepsTheOldOneAndTheNextCopyFinishes) {
  const std::string sNew = Pattern(8 * 1024 * 1024 + 5);
  for (bool bUp : {true, false}) {
    SCOPED_TRACE(bUp ? "to the server" : "from it");
    const std::string sSrc = bUp ? Loc("a/") : Srv("alice/in/");
    const std::string sDst = bUp ? Srv("alice/out/") : Loc("b/");
    Put(sSrc + "big.bin", sNew);
    Put(sDst + "big.bin", "old content");
    CStopInTheFile progress;
    progress.answers = {{enQzFileActionOverwrite, ""}};
    progress.sWatch = sDst;
    progress.nAtBytes = 600000;
    const QzFolderConnOptsFileList sel = Sel(bUp ? Local("a") : Remote("in"), {"/big.bin"});
    CCopyMoveTask task(sel, bUp ? Remote("out") : Local("b"), CStr());
    EXPECT_FALSE(Run(task, &progress));
    EXPECT_TRUE(progress.bStopped);
    EXPECT_EQ(m_err, TavTErr_UserStop) << S(m_sErr);
    EXPECT_EQ(ReadFile(sDst + "big.bin"), "old content");
    CScriptedProgress again;
    again.answers = {{enQzFileActionOverwrite, ""}};
    CCopyMoveTask next(sel, bUp ? Remote("out") : Local("b"), CStr());
    ASSERT_TRUE(Run(next, &again)) << S(m_sErr);
    EXPECT_TRUE(ReadFile(sDst + "big.bin") == sNew);
    progress.sWatch = sDst;
    EXPECT_EQ(progress.TempFileSize(), -1) << "a temporary file was left";
  }
}

// Deletion on the remote computer removes everything inside a folder
// before the folder; an item the server cannot delete is recorded, the
// others go, and the run fails.
TEST_F(RemoteFileTasks, DeleteChildrenFirstWithOneFailingItem) {
  ASSERT_EQ(mkdir(Srv("alice/in/d").c_str(), 0755), 0);
  ASSERT_EQ(mkdir(Srv("alice/in/d/e").c_str(), 0755), 0);
  Put(Srv("alice/in/d/e/f.txt"), "f");
  Put(Srv("alice/in/d/g.txt"), "g");
  {
    TAV::CTavList<CStr> paths(10);
    paths.AddTail(CStr("/d"));
    CDeleteTask task(Remote("in"), paths);
    ASSERT_TRUE(Run(task)) << S(m_sErr);
    EXPECT_FALSE(Exists(Srv("alice/in/d")));
    const std::vector<std::string> gone = Changes(task.m_pSrcLog);
    ASSERT_EQ(gone.size(), 4u);
    EXPECT_EQ(gone.back(), "3 /d");
    const auto at = [&](const char* p) { return std::find(gone.begin(), gone.end(), p); };
    EXPECT_LT(at("3 /d/e/f.txt"), at("3 /d/e"));
    EXPECT_NE(at("3 /d/g.txt"), gone.end());
  }
  Put(Srv("alice/in/h.txt"), "h");
  Put(Srv("alice/in/i.txt"), "i");
  Put(Srv("alice/in/stuck.txt"), "s");
  if (!MakeUndeletable(Srv("alice/in/stuck.txt"))) GTEST_SKIP() << "needs root for a bind mount";
  TAV::CTavList<CStr> paths(10);
  for (const char* p : {"/h.txt", "/stuck.txt", "/i.txt"}) paths.AddTail(CStr(p));
  CDeleteTask task(Remote("in"), paths);
  EXPECT_FALSE(Run(task));
  EXPECT_FALSE(m_sErr.IsEmpty());
  EXPECT_FALSE(Exists(Srv("alice/in/h.txt")));
  EXPECT_FALSE(Exists(Srv("alice/in/i.txt")));
  EXPECT_TRUE(Exists(Srv("alice/in/stuck.txt")));
  const std::vector<std::string> errors = Errors(task);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].rfind("stuck.txt:", 0), 0u) << errors[0];
  // Inside a folder: the folder stays too, and both failures are listed.
  ASSERT_EQ(mkdir(Srv("alice/in/k").c_str(), 0755), 0);
  Put(Srv("alice/in/k/gone.txt"), "g");
  Put(Srv("alice/in/k/stuck.txt"), "s");
  ASSERT_TRUE(MakeUndeletable(Srv("alice/in/k/stuck.txt")));
  TAV::CTavList<CStr> folder(10);
  folder.AddTail(CStr("/k"));
  CDeleteTask inFolder(Remote("in"), folder);
  EXPECT_FALSE(Run(inFolder));
  EXPECT_FALSE(Exists(Srv("alice/in/k/gone.txt")));
  EXPECT_TRUE(Exists(Srv("alice/in/k/stuck.txt")));
  const std::vector<std::string> both = Errors(inFolder);
  ASSERT_EQ(both.size(), 2u);
  EXPECT_EQ(both[0].rfind("stuck.txt:", 0), 0u) << both[0];
  EXPECT_EQ(both[1].rfind("k:", 0), 0u) << both[1];
}

// Names a Linux server holds that other systems read as separators,
// escapes or parent folders are copied down under exactly those names
// inside the destination folder; nothing lands beside it, and a link that
// leads out of alice's home is not made (nor does bob's file come along).
TEST_F(RemoteFileTasks, HostileNamesFromTheServerStayInsideTheDestination) {
  const std::vector<std::string> names = {"..\\..\\escape.txt",
                                          "..%2F..%2Fescape.txt",
                                          "...",
                                          " ..",
                                          "..\t",
                                          "line\nbreak.txt",
                                          "%2e%2e"};
  ASSERT_EQ(mkdir(Srv("alice/in/d").c_str(), 0755), 0);
  for (const std::string& s : names) Put(Srv("alice/in/d/") + s, "n:" + s);
  ASSERT_EQ(symlink(Srv("bob").c_str(), Srv("alice/in/d/out").c_str()), 0);
  ASSERT_EQ(mkdir(Loc("b/inner").c_str(), 0755), 0);
  CCopyMoveTask task(Sel(Remote("in"), {"/d"}), Local("b/inner"), CStr());
  // The link is the one failed item: the local side makes no link that
  // leads out of its root.
  EXPECT_FALSE(Run(task));
  const std::vector<std::string> errors = Errors(task);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].rfind("out: ", 0), 0u) << errors[0];
  EXPECT_FALSE(Exists(Loc("b/inner/d/out")));
  for (const std::string& s : names) {
    SCOPED_TRACE(s);
    EXPECT_EQ(ReadFile(Loc("b/inner/d/") + s), "n:" + s);
  }
  // Nothing beside the destination or above it.
  std::vector<std::string> beside = m_local.Names();
  std::sort(beside.begin(), beside.end());
  EXPECT_EQ(beside, (std::vector<std::string>{"a", "b"}));
  EXPECT_FALSE(Exists(Loc("b/escape.txt")));
  EXPECT_FALSE(Exists(Loc("escape.txt")));
  EXPECT_FALSE(Exists(Loc("b/inner/d/out/secret.txt")));
  EXPECT_FALSE(Exists(Loc("b/inner/secret.txt")));
  // And up again into another folder of the server: the same names there,
  // nothing beside it.
  CCopyMoveTask up(Sel(Local("b/inner"), {"/d"}), Remote("out"), CStr());
  ASSERT_TRUE(Run(up)) << S(m_sErr);
  for (const std::string& s : names) {
    SCOPED_TRACE(s);
    EXPECT_EQ(ReadFile(Srv("alice/out/d/") + s), "n:" + s);
  }
  CTempDir listing;
  ASSERT_TRUE(RunToEnd({"/bin/ls", "-A", Srv("alice/out/d")}, listing.File("ls")));
  const std::string sListed = ReadFile(listing.File("ls"));
  EXPECT_EQ(std::count(sListed.begin(), sListed.end(), '\n'),
            static_cast<long>(names.size()) + 1)  // one name holds a line break
      << sListed;
  ASSERT_TRUE(RunToEnd({"/bin/ls", "-A", Srv("alice")}, listing.File("top")));
  EXPECT_EQ(ReadFile(listing.File("top")), "in\nout\n");
}

}  // namespace
}  // namespace zemo::test

namespace zemo::test {
namespace {

// A file several transfer blocks long, copied to the remote computer and
// back, each time held at every checkpoint while the test reads the byte
// position as the owner's display does: it grows within the file, never
// goes back and ends at the file's size.
TEST_F(RemoteFileTasks, CopiesReportBytePositionsWithinAFile) {
  const int64_t nSize = 5 * 1024 * 1024 + 3;
  const std::string sData = Pattern(static_cast<size_t>(nSize));
  Put(Loc("a/big.bin"), sData);
  struct Row {
    const char* pszWay;
    bool bUp;
  };
  for (const Row& row : {Row{"up", true}, Row{"down", false}}) {
    SCOPED_TRACE(row.pszWay);
    CGatedProgress progress;
    std::vector<CByteReading> readings;
    CCopyMoveTask task(row.bUp ? Sel(Local("a"), {"/big.bin"}) : Sel(Remote("in"), {"/big.bin"}),
                       row.bUp ? Remote("in") : Local("b"), CStr());
    ASSERT_TRUE(RunTaskAtGate(task, progress, m_err, m_sErr, readings)) << S(m_sErr);
    EXPECT_EQ(ReadFile(row.bUp ? Srv("alice/in/big.bin") : Loc("b/big.bin")), sData);
    EXPECT_GE(PositionsWithin(readings, "/big.bin", 0, nSize).size(), 3u);
    int64_t nLast = 0;
    for (const CByteReading& r : readings) {
      EXPECT_GE(r.nReported, nLast) << "the position went back";
      EXPECT_LE(r.nReported, nSize);
      if (r.nTotal > 0) nLast = r.nReported;
    }
    QzCritSecLock hold(progress.m_csProgress, "test");
    EXPECT_EQ(progress.m_bytes_total, nSize);
    EXPECT_EQ(progress.m_bytes_pos, nSize);
    EXPECT_EQ(progress.m_items_total, 1);
    EXPECT_EQ(progress.m_files_done, 1);
  }
}

// An upload stopped in the middle of the file: the job's position stays
// at what had moved when the stop came, never the file's size, and the
// server holds at least that much.
TEST_F(RemoteFileTasks, StoppedUploadReportsNoMoreThanItMoved) {
  const int64_t nSize = 4 * 1024 * 1024;
  Put(Loc("a/big.bin"), Pattern(static_cast<size_t>(nSize)));
  CGatedProgress progress;
  std::vector<CByteReading> readings;
  CCopyMoveTask task(Sel(Local("a"), {"/big.bin"}), Remote("in"), CStr());
  int64_t nAtStop = -1;
  const bool bOk = RunTaskAtGate(task, progress, m_err, m_sErr, readings,
                                 StopOnceAt(progress, "/big.bin", 1024 * 1024, nAtStop));
  ASSERT_FALSE(bOk);
  EXPECT_EQ(m_err, TavTErr_UserStop) << S(m_sErr);
  ASSERT_GT(nAtStop, 0);
  EXPECT_LT(nAtStop, nSize);
  QzCritSecLock hold(progress.m_csProgress, "test");
  EXPECT_EQ(progress.m_bytes_items_done, 0);
  EXPECT_EQ(progress.m_bytes_pos, nAtStop);
  EXPECT_EQ(progress.m_files_done, 1);
  struct stat st;
  if (stat(Srv("alice/in/big.bin").c_str(), &st) == 0) {
    EXPECT_LE(progress.m_bytes_pos, st.st_size);
  }
}

}  // namespace
}  // namespace zemo::test
