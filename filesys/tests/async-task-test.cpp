// async-task-test.cpp: the background file tasks on the local disk:
// copies onto themselves, conflicts answered by a scripted progress
// object, folder merges, moves inside one file system and their fallback
// to copying, deletion children first with a failing item, making folders,
// renaming, hostile names in a listing, stops, sorted listings, fetching a
// file, root connects and item details, and the byte position the copying
// tasks report while a file is in flight.
#include "filesys/qz-async-task.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <functional>
#include <string>
#include <vector>

#include "backends/local/local-fs-registry.h"
#include "filesys/qz-async-task-shell.h"
#include "filesys/qz-fs-utils.h"
#include "filesys/tests/recording-fs.h"
#include "filesys/tests/task-test-util.h"
#include "testsupport/env-scope.h"
#include "testsupport/temp-dir.h"

namespace zemo::test {
namespace {

using CStr = TAV::CStringT<char>;

std::string S(const CStr& s) { return std::string(s.GetRawString(), s.GetLength()); }

class AsyncTasks : public ::testing::Test {
 protected:
  void SetUp() override {
    TavTermErr err;
    CStr sErr;
    ASSERT_EQ(mkdir(m_dir.File("profile").c_str(), 0700), 0);
    ASSERT_TRUE(QzLocalFileSysInit(CStr(m_dir.File("profile").c_str()), nullptr, err, sErr)) << S(sErr);
    ASSERT_EQ(mkdir(m_dir.File("a").c_str(), 0755), 0);
    ASSERT_EQ(mkdir(m_dir.File("b").c_str(), 0755), 0);
  }
  void TearDown() override {
    for (const std::string& s : m_immutable) SetImmutable(s, false);
    FileSysLib::Cleanup();  // the next test program part starts with an empty registry
  }
  QzFolderCoords Coords(const std::string& sSub) {
    QzFolderCoords c;
    c.conn.m_sUrlA = ("file://" + m_dir.File(sSub)).c_str();
    return c;
  }
  QzFolderConnOptsFileList Sel(const std::string& sSub, std::initializer_list<const char*> items) {
    QzFolderConnOptsFileList l;
    l.m_fc = Coords(sSub);
    for (const char* p : items) l.items.AddTail(CStr(p));
    return l;
  }
  void Write(const std::string& s, const std::string& sData, time_t tMod = 0) {
    m_dir.Write(s, sData);
    if (tMod != 0) {
      utimbuf t{tMod, tMod};
      utime(m_dir.File(s).c_str(), &t);
    }
  }
  bool Exists(const std::string& s) {
    struct stat st;
    return lstat(m_dir.File(s).c_str(), &st) == 0;
  }
  std::vector<std::string> Names(const std::string& sSub) {
    std::vector<std::string> out;
    TAV::CTavList<CFileInfo> list(10);
    TavTermErr err;
    CStr sErr;
    CListDirTask task(nullptr, CStr());
    TAV::CTavAutoPtr<QzFileSys> pFs;
    QzFolderCoords c = Coords(sSub);
    if (!QzExpandConnectFS(pFs, c, nullptr, err, sErr)) return out;
    CListDirTask lister(pFs, CStr("/"));
    lister.m_bSort = true;
    if (!lister.ExecTask(err, sErr)) return out;
    for (__POSITION* pos = lister.m_result.GetHeadPosition(); pos != nullptr;) {
      out.push_back(S(lister.m_result.GetNext(pos).sNameA));
    }
    return out;
  }
  // Makes a file undeletable (as root too) while the test runs.
  bool SetImmutable(const std::string& s, bool bOn) {
    const int fd = open(m_dir.File(s).c_str(), O_RDONLY);
    if (fd < 0) return false;
    int nFlags = 0;
    bool bOk = ioctl(fd, FS_IOC_GETFLAGS, &nFlags) == 0;
    if (bOk) {
      nFlags = bOn ? nFlags | FS_IMMUTABLE_FL : nFlags & ~FS_IMMUTABLE_FL;
      bOk = ioctl(fd, FS_IOC_SETFLAGS, &nFlags) == 0;
    }
    close(fd);
    if (bOk && bOn) m_immutable.push_back(s);
    return bOk;
  }
  bool Run(CAsyncTask& task, CFileOpProgress* pProgress = nullptr) {
    task.m_pProgress = pProgress;
    task.SetCallbacks(pProgress);
    m_err = TavTermErr();
    m_sErr.Empty();
    return task.ExecTask(m_err, m_sErr);
  }
  static std::vector<std::string> Changes(const CAsyncTaskChangeLog* pLog) { return TaskChanges(pLog); }
  static std::vector<std::string> Errors(CAsyncTask& task) { return TaskErrors(task); }

  CTempDir m_dir;
  TavTermErr m_err;
  CStr m_sErr;
  std::vector<std::string> m_immutable;
};

// A copy onto its own folder gets a " - Copy" name instead of a conflict;
// two selected items never receive the same new name.
TEST_F(AsyncTasks, CopyOntoItselfMakesCopyNames) {
  Write("a/report.txt", "r");
  Write("a/.profile", "p");
  ASSERT_EQ(mkdir(m_dir.File("a/photos.2020").c_str(), 0755), 0);
  Write("a/photos.2020/x.jpg", "x");
  CCopyMoveTask first(Sel("a", {"/report.txt", "/.profile", "/photos.2020"}), Coords("a"), CStr());
  ASSERT_TRUE(Run(first)) << S(m_sErr);
  EXPECT_EQ(m_dir.Read("a/report - Copy.txt"), "r");
  EXPECT_EQ(m_dir.Read("a/ - Copy.profile"), "p");
  EXPECT_EQ(m_dir.Read("a/photos.2020 - Copy/x.jpg"), "x");
  // Again, with the copy selected too: consecutive numbers.
  CCopyMoveTask second(Sel("a", {"/report.txt", "/report - Copy.txt"}), Coords("a"), CStr());
  ASSERT_TRUE(Run(second)) << S(m_sErr);
  EXPECT_TRUE(Exists("a/report - Copy 2.txt"));
  EXPECT_TRUE(Exists("a/report - Copy 3.txt"));
  EXPECT_FALSE(Exists("a/report - Copy - Copy.txt"));
}

// Conflict answers, one scripted run per row: what ends in the
// destination file and how often the user was asked.
TEST_F(AsyncTasks, ConflictAnswers) {
  const struct {
    const char* pszLabel;
    std::vector<std::pair<uint32_t, std::string>> answers;
    const char* pszF;   // content of b/f.txt afterwards
    const char* pszG;   // content of b/g.txt afterwards
    size_t nAsked;
    bool bOk;
  } rows[] = {
      {"skip", {{enQzFileActionSkip, ""}, {enQzFileActionSkip, ""}}, "old-f", "old-g", 2, true},
      {"overwrite", {{enQzFileActionOverwrite, ""}, {enQzFileActionSkip, ""}}, "new-f", "old-g", 2, true},
      {"overwrite for all", {{enQzFileActionOverwrite | enQzFileActionForAll, ""}}, "new-f", "new-g", 1, true},
      {"take newer (equal times keep)", {{enQzFileActionTakeNewer | enQzFileActionForAll, ""}},
       "old-f", "new-g", 1, true},
      {"rename, then asked again", {{enQzFileActionRename, "f2.txt"}, {enQzFileActionSkip, ""}},
       "old-f", "old-g", 2, true},
      {"abort", {{enQzFileActionAbort, ""}}, "old-f", "old-g", 1, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.pszLabel);
    Write("a/f.txt", "new-f", 1000);
    Write("a/g.txt", "new-g", 3000);
    Write("b/f.txt", "old-f", 1000);
    Write("b/g.txt", "old-g", 2000);
    unlink(m_dir.File("b/f2.txt").c_str());
    CScriptedProgress progress;
    progress.answers.assign(row.answers.begin(), row.answers.end());
    CCopyMoveTask task(Sel("a", {"/f.txt", "/g.txt"}), Coords("b"), CStr());
    EXPECT_EQ(Run(task, &progress), row.bOk) << S(m_sErr);
    EXPECT_EQ(m_dir.Read("b/f.txt"), row.pszF);
    EXPECT_EQ(m_dir.Read("b/g.txt"), row.pszG);
    EXPECT_EQ(progress.asked.size(), row.nAsked);
    if (!row.bOk) {
      EXPECT_EQ(m_err, TavTErr_UserStop);
    }
  }
  EXPECT_EQ(m_dir.Read("b/f2.txt").size(), 0u);  // the abort row removed nothing it did not make
}

TEST_F(AsyncTasks, RenameAnswerCopiesUnderTheNewName) {
  Write("a/f.txt", "new");
  Write("b/f.txt", "old");
  CScriptedProgress progress;
  progress.answers = {{enQzFileActionRename, "f2.txt"}};
  CCopyMoveTask task(Sel("a", {"/f.txt"}), Coords("b"), CStr());
  ASSERT_TRUE(Run(task, &progress)) << S(m_sErr);
  EXPECT_EQ(m_dir.Read("b/f.txt"), "old");
  EXPECT_EQ(m_dir.Read("b/f2.txt"), "new");
  EXPECT_EQ(Changes(task.m_pDstLog), (std::vector<std::string>{"3 /f2.txt", "1 /f2.txt"}));
}

// A selected item that went away before the run (the listing it was
// chosen from is old) fails the copy or move with its name, after the
// other items were done; it used to be left out in silence.
TEST_F(AsyncTasks, AVanishedSelectedItemFailsTheRun) {
  for (bool bMove : {false, true}) {
    SCOPED_TRACE(bMove ? "move" : "copy");
    Write("a/kept.txt", "kept");
    CCopyMoveTask task(Sel("a", {"/gone.txt", "/kept.txt"}), Coords("b"), CStr());
    task.m_bMove = bMove;
    EXPECT_FALSE(Run(task));
    EXPECT_NE(S(m_sErr).find("gone.txt"), std::string::npos) << S(m_sErr);
    ASSERT_EQ(task.m_errList.GetCount(), 1u);
    EXPECT_NE(S(task.m_errList.GetHead().m_sPath).find("gone.txt"), std::string::npos);
    EXPECT_EQ(m_dir.Read("b/kept.txt"), "kept");
    EXPECT_EQ(access(m_dir.File("a/kept.txt").c_str(), F_OK) == 0, !bMove);
    ASSERT_EQ(unlink(m_dir.File("b/kept.txt").c_str()), 0);
  }
}

// A folder copied onto an existing folder merges: the folder is not asked
// about, its items are.
TEST_F(AsyncTasks, FolderOntoFolderMerges) {
  ASSERT_EQ(mkdir(m_dir.File("a/d").c_str(), 0755), 0);
  ASSERT_EQ(mkdir(m_dir.File("b/d").c_str(), 0755), 0);
  Write("a/d/new.txt", "n");
  Write("a/d/same.txt", "mine");
  Write("b/d/same.txt", "theirs");
  Write("b/d/kept.txt", "k");
  CScriptedProgress progress;
  CCopyMoveTask task(Sel("a", {"/d"}), Coords("b"), CStr());
  ASSERT_TRUE(Run(task, &progress)) << S(m_sErr);
  EXPECT_EQ(progress.asked, std::vector<std::string>{"same.txt"});
  EXPECT_EQ(m_dir.Read("b/d/new.txt"), "n");
  EXPECT_EQ(m_dir.Read("b/d/same.txt"), "theirs");
  EXPECT_EQ(m_dir.Read("b/d/kept.txt"), "k");
}

// A move inside one file system moves without copying; when a name is
// taken it falls back to copying item by item and deletes the source
// folders afterwards.
TEST_F(AsyncTasks, MovesInsideOneFileSystem) {
  ASSERT_EQ(mkdir(m_dir.File("a/d").c_str(), 0755), 0);
  Write("a/d/x.txt", "x");
  Write("a/y.txt", "y");
  {
    CCopyMoveTask task(Sel("a", {"/d", "/y.txt"}), Coords("b"), CStr());
    task.m_bMove = true;
    ASSERT_TRUE(Run(task)) << S(m_sErr);
    EXPECT_EQ(m_dir.Read("b/d/x.txt"), "x");
    EXPECT_EQ(m_dir.Read("b/y.txt"), "y");
    EXPECT_FALSE(Exists("a/d"));
    EXPECT_FALSE(Exists("a/y.txt"));
  }
  // Back into a, where a folder "d" with other content now waits.
  ASSERT_EQ(mkdir(m_dir.File("a/d").c_str(), 0755), 0);
  Write("a/d/other.txt", "o");
  CScriptedProgress progress;
  CCopyMoveTask back(Sel("b", {"/d"}), Coords("a"), CStr());
  back.m_bMove = true;
  ASSERT_TRUE(Run(back, &progress)) << S(m_sErr);
  EXPECT_EQ(m_dir.Read("a/d/x.txt"), "x");
  EXPECT_EQ(m_dir.Read("a/d/other.txt"), "o");
  EXPECT_FALSE(Exists("b/d"));  // emptied, then deleted
}

// A move that merges into an existing folder and skips an item keeps the
// skipped item, and the folder holding it, at the source.
TEST_F(AsyncTasks, MoveKeepsWhatItSkipped) {
  ASSERT_EQ(mkdir(m_dir.File("a/d").c_str(), 0755), 0);
  ASSERT_EQ(mkdir(m_dir.File("b/d").c_str(), 0755), 0);
  Write("a/d/moved.txt", "m");
  Write("a/d/clash.txt", "mine");
  Write("b/d/clash.txt", "theirs");
  CScriptedProgress progress;  // answers "skip"
  CCopyMoveTask task(Sel("a", {"/d"}), Coords("b"), CStr());
  task.m_bMove = true;
  ASSERT_TRUE(Run(task, &progress)) << S(m_sErr);
  EXPECT_EQ(m_dir.Read("b/d/moved.txt"), "m");
  EXPECT_FALSE(Exists("a/d/moved.txt"));
  EXPECT_EQ(m_dir.Read("a/d/clash.txt"), "mine");
  EXPECT_EQ(m_dir.Read("b/d/clash.txt"), "theirs");
}

// Moving a folder into itself is refused before anything changes.
TEST_F(AsyncTasks, MoveIntoItselfIsRefused) {
  ASSERT_EQ(mkdir(m_dir.File("a/d").c_str(), 0755), 0);
  Write("a/d/x.txt", "x");
  CScriptedProgress progress;
  progress.answers = {{enQzFileActionOverwrite | enQzFileActionForAll, ""}};
  for (const char* pszDst : {"a/d", "a/d/sub"}) {
    SCOPED_TRACE(pszDst);
    if (std::string(pszDst) == "a/d/sub") mkdir(m_dir.File("a/d/sub").c_str(), 0755);
    CCopyMoveTask task(Sel("a", {"/d"}), Coords(pszDst), CStr());
    task.m_bMove = true;
    EXPECT_FALSE(Run(task, &progress));
    EXPECT_EQ(m_dir.Read("a/d/x.txt"), "x");
  }
}

TEST_F(AsyncTasks, EmptySelections) {
  CCopyMoveTask copy(Sel("a", {}), Coords("b"), CStr());
  EXPECT_FALSE(Run(copy));
  EXPECT_EQ(S(m_sErr), "No Source Files Specified");
  CDeleteTask del(Coords("a"), TAV::CTavList<CStr>(10));
  EXPECT_FALSE(Run(del));
  EXPECT_EQ(S(m_sErr), "No Files Specified");
}

// Deletion removes everything inside a folder before the folder; an item
// that cannot be deleted is recorded, the others go, and the run fails
// with the failure's message.
TEST_F(AsyncTasks, DeleteChildrenFirstAndReportFailures) {
  ASSERT_EQ(mkdir(m_dir.File("a/d").c_str(), 0755), 0);
  ASSERT_EQ(mkdir(m_dir.File("a/d/e").c_str(), 0755), 0);
  Write("a/d/e/f.txt", "f");
  Write("a/g.txt", "g");
  {
    TAV::CTavList<CStr> paths(10);
    paths.AddTail(CStr("/d"));
    CDeleteTask task(Coords("a"), paths);
    ASSERT_TRUE(Run(task)) << S(m_sErr);
    EXPECT_FALSE(Exists("a/d"));
    EXPECT_EQ(Changes(task.m_pSrcLog),
              (std::vector<std::string>{"3 /d/e/f.txt", "3 /d/e", "3 /d"}));
  }
  Write("a/h.txt", "h");
  Write("a/stuck.txt", "s");
  if (!SetImmutable("a/stuck.txt", true)) GTEST_SKIP() << "this file system keeps no immutable flag";
  TAV::CTavList<CStr> paths(10);
  for (const char* p : {"/stuck.txt", "/g.txt", "/h.txt"}) paths.AddTail(CStr(p));
  CDeleteTask task(Coords("a"), paths);
  EXPECT_FALSE(Run(task));
  EXPECT_FALSE(Exists("a/g.txt"));
  EXPECT_FALSE(Exists("a/h.txt"));
  EXPECT_TRUE(Exists("a/stuck.txt"));
  ASSERT_EQ(Errors(task).size(), 1u);
  EXPECT_EQ(Errors(task)[0].substr(0, 10), "stuck.txt:");
  EXPECT_FALSE(m_sErr.IsEmpty());
}

TEST_F(AsyncTasks, MakeFolder) {
  Write("a/x", "file");
  CMakeFolderTask taken(Coords("a"), CStr("/x"));
  EXPECT_FALSE(Run(taken));
  EXPECT_EQ(S(m_sErr), "Cannot create folder: file named 'x' already exists");
  CMakeFolderTask made(Coords("a"), CStr("/new"));
  ASSERT_TRUE(Run(made)) << S(m_sErr);
  EXPECT_TRUE(Exists("a/new"));
  EXPECT_EQ(Changes(made.m_pSrcLog), std::vector<std::string>{"2 /new"});
  CMakeFolderTask empty(Coords("a"), CStr());
  EXPECT_FALSE(Run(empty));
  EXPECT_EQ(S(m_sErr), "Empty new folder path");
}

TEST_F(AsyncTasks, Rename) {
  Write("a/readme.txt", "r");
  Write("a/other.txt", "o");
  ASSERT_EQ(symlink("readme.txt", m_dir.File("a/link").c_str()), 0);
  {
    CRenameTask task(Coords("a"), CStr("/readme.txt"), CStr("/notes.txt"));
    ASSERT_TRUE(Run(task)) << S(m_sErr);
    EXPECT_EQ(m_dir.Read("a/notes.txt"), "r");
  }
  {
    // Onto an existing item, answered "skip": nothing changes, success.
    CScriptedProgress progress;
    progress.answers = {{enQzFileActionSkip, ""}};
    CRenameTask task(Coords("a"), CStr("/notes.txt"), CStr("/other.txt"));
    ASSERT_TRUE(Run(task, &progress)) << S(m_sErr);
    EXPECT_EQ(m_dir.Read("a/other.txt"), "o");
    EXPECT_EQ(m_dir.Read("a/notes.txt"), "r");
  }
  const struct {
    const char* pszSrc;
    const char* pszDst;
    const char* pszErr;
  } refusals[] = {{"/link", "/l2", "source is a link, cannot rename"},
                  {"/notes.txt", "/link", "existing destination is a link, cannot rename"}};
  for (const auto& r : refusals) {
    CRenameTask task(Coords("a"), CStr(r.pszSrc), CStr(r.pszDst));
    EXPECT_FALSE(Run(task));
    EXPECT_EQ(S(m_sErr), r.pszErr);
  }
}

// Names from a listing that could step out of the folder are item errors
// and never become paths.
TEST_F(AsyncTasks, HostileNamesInAListing) {
  CPrimitiveFs fs;
  fs.AddFolder("/d");
  fs.AddFile("/d/ok.txt", "1");
  int n = 0;
  for (const char* pszName : {"..", ".", "x/../../etc"}) {
    CFileInfo bad;
    bad.SetFile();
    bad.size = 1;
    bad.sNameA = pszName;
    fs.items["/d/bad" + std::to_string(n++)] = bad;  // listed under /d with that name
  }
  CDeleteTask task(Coords("a"), TAV::CTavList<CStr>(10));
  TAV::CTavList<CStr> sel(10);
  sel.AddTail(CStr("/d"));
  TAV::CTavList<CFileOpFileInfo> out(10);
  ASSERT_TRUE(task.ExpandFileList(&fs, nullptr, sel, true, false, false, out, nullptr, m_err, m_sErr));
  std::vector<std::string> paths;
  for (__POSITION* pos = out.GetHeadPosition(); pos != nullptr;) paths.push_back(S(out.GetNext(pos).m_sSrcPath));
  EXPECT_EQ(paths, (std::vector<std::string>{"/d", "/d/ok.txt"}));
  EXPECT_EQ(Errors(task).size(), 3u);
}

TEST_F(AsyncTasks, StopRequestEndsTheRun) {
  Write("a/f.txt", "f");
  CScriptedProgress progress;
  progress.cbSetStop(false, CStr("Stop requested by user"));
  CCopyMoveTask task(Sel("a", {"/f.txt"}), Coords("b"), CStr());
  EXPECT_FALSE(Run(task, &progress));
  EXPECT_EQ(m_err, TavTErr_UserStop);
  EXPECT_FALSE(Exists("b/f.txt"));
}

TEST_F(AsyncTasks, SortedListing) {
  for (const char* p : {"a/b", "a/A", "a/a10", "a/a9"}) Write(p, "");
  ASSERT_EQ(mkdir(m_dir.File("a/z").c_str(), 0755), 0);
  EXPECT_EQ(Names("a"), (std::vector<std::string>{"z", "A", "a9", "a10", "b"}));
}

bool RecordOpen(const CStr& sPath, const CStr&, TavTermErr&, CStr&);
std::vector<std::string> g_opened;
bool RecordOpen(const CStr& sPath, const CStr&, TavTermErr&, CStr&) {
  g_opened.push_back(S(sPath));
  return true;
}

// A fetch for the service lands in the temporary folder, is not opened,
// and its local path is the destination log's only entry; a fetch for the
// user lands in Downloads and is opened.
TEST_F(AsyncTasks, FetchIntoALocalFolder) {
  Write("a/doc.txt", "document");
  ASSERT_EQ(mkdir(m_dir.File("temp").c_str(), 0700), 0);
  ASSERT_EQ(mkdir(m_dir.File("home").c_str(), 0700), 0);
  ASSERT_EQ(mkdir(m_dir.File("home/Downloads").c_str(), 0700), 0);
  CEnvVarScope env({"HOME", "XDG_CONFIG_HOME", "XDG_DOWNLOAD_DIR"}, true);
  setenv("HOME", m_dir.File("home").c_str(), 1);
  {
    CGetTempFileTask task(Coords("a"), CStr("/doc.txt"));
    task.m_bToDownloads = false;
    task.m_bOpenInShell = false;
    ASSERT_TRUE(Run(task)) << S(m_sErr);
    const std::vector<std::string> c = Changes(task.m_pDstLog);
    ASSERT_EQ(c.size(), 1u);
    EXPECT_EQ(c[0].substr(0, 2), "1 ");
    EXPECT_NE(c[0].find("doc.txt"), std::string::npos);
  }
  QzSetOpenFileInShellHook(&RecordOpen);
  g_opened.clear();
  CGetTempFileTask task(Coords("a"), CStr("/doc.txt"));
  const bool bOk = Run(task);
  QzSetOpenFileInShellHook(nullptr);
  ASSERT_TRUE(bOk) << S(m_sErr);
  ASSERT_EQ(g_opened.size(), 1u);
  EXPECT_EQ(g_opened[0], m_dir.File("home/Downloads/doc.txt"));
  EXPECT_EQ(m_dir.Read("home/Downloads/doc.txt"), "document");
}

TEST_F(AsyncTasks, RootConnectAndDetails) {
  Write("a/f.txt", "f");
  CRootConnectTask root(Coords("a"));
  root.m_bSingleFolder = true;
  ASSERT_TRUE(Run(root)) << S(m_sErr);
  EXPECT_GT(root.m_nFreeSpace, 0);
  EXPECT_NE(S(root.GetServerInfo().sComment).find("Free "), std::string::npos);
  CFileOpProgress progress;
  CGetItemDetailsTask details(root.m_pOwnedFs, CStr("/f.txt"));
  ASSERT_TRUE(Run(details, &progress)) << S(m_sErr);
  EXPECT_EQ(S(progress.m_item_info.sComment).rfind("Owner: ", 0), 0u) << S(progress.m_item_info.sComment);
  EXPECT_NE(S(progress.m_item_info.sComment).find(" ACL: "), std::string::npos);
  CGetItemDetailsTask none(nullptr, CStr("/f.txt"));
  EXPECT_FALSE(Run(none));
  EXPECT_EQ(S(m_sErr), "no file system");
}

// Byte progress. The copy is held at a gate (the progress object's stop
// check, which the transfer asks before every chunk, and its item start)
// while the test, in the owner's place, takes the task's byte position.
constexpr int64_t kChunk = 262144;  // the local disk's transfer size

class AsyncTaskBytes : public AsyncTasks {
 protected:
  void Make(const std::string& sName, int64_t nSize) {
    std::string s(static_cast<size_t>(nSize), '\0');
    for (size_t i = 0; i < s.size(); i++) s[i] = static_cast<char>('a' + (i * 7 + i / 4096) % 26);
    m_dir.Write(sName, s);
  }
  int64_t SizeOf(const std::string& sName) {
    struct stat st;
    return stat(m_dir.File(sName).c_str(), &st) == 0 ? st.st_size : -1;
  }
  bool RunGated(CAsyncTask& task, CGatedProgress& progress,
                const std::function<void(const CByteReading&)>& fnAfter = nullptr) {
    return RunTaskAtGate(task, progress, m_err, m_sErr, m_readings, fnAfter);
  }
  std::vector<CByteReading> m_readings;
};

// Inside each file the position moves chunk by chunk and ends at the
// job's total; the second file starts from the first one's size, not from
// 0 and not counted twice.
TEST_F(AsyncTaskBytes, PositionsGrowWithinEachFileAndEndAtTheTotal) {
  const int64_t nBig = 9 * kChunk + 1000, nSmall = 3 * kChunk + 17;
  ASSERT_EQ(mkdir(m_dir.File("a/d").c_str(), 0755), 0);
  Make("a/big.bin", nBig);
  Make("a/d/small.bin", nSmall);
  CGatedProgress progress;
  CCopyMoveTask task(Sel("a", {"/big.bin", "/d"}), Coords("b"), CStr());
  ASSERT_TRUE(RunGated(task, progress)) << S(m_sErr);
  ASSERT_EQ(m_dir.Read("b/big.bin"), m_dir.Read("a/big.bin"));
  ASSERT_EQ(m_dir.Read("b/d/small.bin"), m_dir.Read("a/d/small.bin"));

  const std::vector<int64_t> big = PositionsWithin(m_readings, "/big.bin", 0, nBig);
  const std::vector<int64_t> small =
      PositionsWithin(m_readings, "/d/small.bin", nBig, nBig + nSmall);
  EXPECT_GE(big.size(), 5u);
  EXPECT_GE(small.size(), 2u);
  int64_t nLast = 0;
  for (const CByteReading& r : m_readings) {
    EXPECT_GE(r.nReported, nLast) << "the position went back";
    EXPECT_LE(r.nReported, nBig + nSmall);
    EXPECT_EQ(r.nPos, r.nReported);
    if (r.nTotal > 0) nLast = r.nReported;
  }

  QzCritSecLock hold(progress.m_csProgress, "test");
  EXPECT_EQ(progress.m_bytes_total, nBig + nSmall);
  EXPECT_EQ(progress.m_bytes_pos, nBig + nSmall);
  EXPECT_EQ(progress.m_percent, 100u);
  EXPECT_EQ(progress.m_items_total, 3);
  EXPECT_EQ(progress.m_files_done, 2);
  EXPECT_EQ(progress.m_folders_done, 1);
}

// Stopped in the middle of a file: the job's position is what was moved
// when the stop came, not the file's size, and the item still counts.
TEST_F(AsyncTaskBytes, StoppedCopyReportsNoMoreThanItMoved) {
  const int64_t nSize = 8 * kChunk;
  Make("a/big.bin", nSize);
  CGatedProgress progress;
  CCopyMoveTask task(Sel("a", {"/big.bin"}), Coords("b"), CStr());
  int64_t nAtStop = -1;
  const bool bOk = RunGated(task, progress, StopOnceAt(progress, "/big.bin", 3 * kChunk, nAtStop));
  ASSERT_FALSE(bOk);
  EXPECT_EQ(m_err, TavTErr_UserStop) << S(m_sErr);
  ASSERT_GT(nAtStop, 0);
  EXPECT_LT(nAtStop, nSize);
  EXPECT_EQ(task.UpdateByteProgress(), 0);  // nothing finished, nothing in flight

  QzCritSecLock hold(progress.m_csProgress, "test");
  EXPECT_EQ(progress.m_bytes_items_done, 0);
  EXPECT_EQ(progress.m_bytes_pos, nAtStop);
  EXPECT_LT(progress.m_percent, 100u);
  EXPECT_EQ(progress.m_files_done, 1);
  const int64_t nWritten = SizeOf("b/big.bin");
  if (nWritten >= 0) {
    EXPECT_LE(progress.m_bytes_pos, nWritten);
  }
}

// A file fetched on its own (the fetch task) reports the same way.
TEST_F(AsyncTaskBytes, FetchReportsWithinTheFile) {
  const int64_t nSize = 6 * kChunk + 5;
  Make("a/doc.bin", nSize);
  CEnvVarScope env({"HOME", "XDG_CONFIG_HOME", "XDG_DOWNLOAD_DIR"}, true);
  setenv("HOME", m_dir.File("home").c_str(), 1);
  CGatedProgress progress;
  CGetTempFileTask task(Coords("a"), CStr("/doc.bin"));
  task.m_bOpenInShell = false;
  task.m_bToDownloads = false;
  const bool bOk = RunGated(task, progress);
  ASSERT_TRUE(bOk) << S(m_sErr);
  EXPECT_GE(PositionsWithin(m_readings, "/doc.bin", 0, nSize).size(), 3u);
  QzCritSecLock hold(progress.m_csProgress, "test");
  EXPECT_EQ(progress.m_bytes_pos, nSize);
  EXPECT_EQ(progress.m_files_done, 1);
}

}  // namespace
}  // namespace zemo::test
