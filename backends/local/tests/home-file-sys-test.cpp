// home-file-sys-test.cpp: `HomeFileSys` over local targets: connection,
// the mapping of paths into targets, the top of the namespace and its case
// rule, read-only targets, two-path operations between targets and
// descriptors that keep their target while other paths are used.
#include "backends/local/home-file-sys.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "testsupport/temp-dir.h"

namespace {

using CStr = TAV::CStringT<char>;

// Copies by pointer and length, so a comparison covers the whole string even if it holds a zero
// byte.
std::string S(const CStr& s) { return std::string(s.GetRawString(), s.GetLength()); }

// The size test comes first because the subtraction is unsigned: with a 3-character `s` and a
// 9-character `sEnd` it would wrap to a huge offset. An empty `sEnd` matches any string.
bool EndsWith(const std::string& s, const std::string& sEnd) {
  return s.size() >= sEnd.size() && s.compare(s.size() - sEnd.size(), sEnd.size(), sEnd) == 0;
}

// Folder name and display name differ on purpose ("Docs" against "Shown Docs"), so a listing that
// mixes up the two fields is noticed.
QzHomeConnTarget Target(const char* pszName, const std::string& sUrl, bool bReadOnly = false) {
  QzHomeConnTarget target;
  target.FolderName = pszName;
  target.DisplayName = (std::string("Shown ") + pszName).c_str();
  target.TargetUrl = sUrl.c_str();
  target.ReadOnly = bReadOnly ? 1 : 0;
  return target;
}

// Three local targets: Docs and Work may be written, Pics only read.
class HomeFsTest : public ::testing::Test {
 protected:
  // Leaves the file system unconnected: each test calls `Connect` itself, after changing targets
  // or modes where it needs to. The order of the `AddTarget` calls matters, since tests index
  // `Targets[2]` as Work and compare listings and an error text in this order.
  void SetUp() override {
    for (const char* pszName : {"Docs", "Pics", "Work"}) {
      ASSERT_EQ(mkdir(m_dir.File(pszName).c_str(), 0755), 0);
    }
    // Docs and Work both hold a file "a" with different content, so an operation that lands in the
    // wrong target shows in the data instead of passing by chance.
    m_dir.Write("Docs/a", "docs-a");
    m_dir.Write("Pics/p", "pics-p");
    m_dir.Write("Work/a", "work-a");
    m_fs.AddTarget(Target("Docs", "file://" + m_dir.File("Docs")));
    m_fs.AddTarget(Target("Pics", "file://" + m_dir.File("Pics"), true));
    m_fs.AddTarget(Target("Work", "file://" + m_dir.File("Work")));
  }

  // A failed ASSERT in here ends only this helper, not the calling test, which then runs on with
  // an unconnected file system and reports further failures.
  void Connect(const char* pszUrl = "") {
    QzFolderCoords coords;
    coords.conn.m_sUrlA = pszUrl;
    ASSERT_TRUE(m_fs.ConnectFS(coords, nullptr, m_err, m_sErr)) << S(m_sErr);
  }

  // Opens, reads once and closes on the fixed descriptor 20, so calls can follow one another but a
  // test must not hold 20 open itself. One read into 256 bytes is enough for the short files used
  // here. "<error>" stands for a failed open or read, which keeps it apart from an empty file.
  std::string ReadThrough(const char* pszPath) {
    CFileInfo info;
    if (!m_fs.OpenFile(20, pszPath, 8, info, m_err, m_sErr)) return "<error>";
    uint8_t buf[256];
    uint32_t nRead = 0;
    // The result is kept in `bOk` because the file must be closed on both outcomes before
    // returning, or descriptor 20 would stay open for the next call.
    const bool bOk = m_fs.ReadBuf(20, buf, sizeof buf, nRead, m_err, m_sErr);
    m_fs.CloseFile(20, m_err, m_sErr);
    return bOk ? std::string(reinterpret_cast<char*>(buf), nRead) : "<error>";
  }

  // Declared before `m_fs` and therefore destroyed after it: the file system is gone before the
  // folder object that its targets lie in.
  zemo::test::CTempDir m_dir;
  HomeFileSys m_fs;
  // Shared by the fixture's helpers and the test bodies, so a value must be checked before the
  // next call that takes it.
  TavTermErr m_err;
  CStr m_sErr;
};

TEST_F(HomeFsTest, ConnectFsChecksTheUrl) {
  // Each failing row has one thing wrong. The row with a user id, for example, has a good URL and
  // a target, so only the credentials can be the reason for the refusal.
  struct Case {
    const char* pszLabel;
    const char* pszUrl;
    const char* pszUser;
    bool bTargets;
    const char* pszError;  // null: success
  } cases[] = {
      {"home with a user id", "home://", "u", true, "Home File System does not accept credentials"},
      {"qhome without credentials", "qhome:///Docs", "", true, nullptr},
      {"other scheme", "ftp://h/x", "", true, "Home File System: Bad URL prefix: ftp://h/x"},
      {"no scheme", "abc", "", true, "Home File System: Bad URL: abc"},
      {"empty URL, no targets", "", "", false, "Empty HomeFileSys targets for URL='')"},
      {"home URL, no targets", "home://", "", false, "empty HomeFileSys targets (URL='home://')"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pszLabel);
    HomeFileSys fs;
    // A new file system for each row, so no target, root or connection carries over from the row
    // before.
    if (c.bTargets) fs.AddTarget(Target("Docs", "file://" + m_dir.File("Docs")));
    QzFolderCoords coords;
    coords.conn.m_sUrlA = c.pszUrl;
    coords.conn.m_sUserIdA = c.pszUser;
    TavTermErr err;
    CStr sErr;
    const bool bOk = fs.ConnectFS(coords, nullptr, err, sErr);
    if (c.pszError == nullptr) {
      EXPECT_TRUE(bOk) << S(sErr);
      EXPECT_EQ(fs.TargetFsByName.GetCount(), 0u) << "no target connects before a path leads there";
      EXPECT_EQ(S(fs.m_sRootDirA), "/Docs");
    } else {
      EXPECT_FALSE(bOk);
      EXPECT_EQ(err, TavTErr_Failure);
      EXPECT_EQ(S(sErr), c.pszError);
      EXPECT_FALSE(fs.IsConnected());
    }
  }
}

TEST_F(HomeFsTest, PathsMapIntoTheirTargets) {
  Connect();
  // The rows fix the mapping rules. "" is the top, while "/" is an error. A first component
  // followed by "/" matches in any letter case ("/docs/a"), but a name that is the whole path must
  // match exactly ("/docs" fails). A longer name is no match for its prefix ("/Docsx/a"). Empty
  // and "." components and a final slash are dropped, so "/Docs//a/./b/" gives "/a/b". ".." is
  // denied even where it would lead to another valid target.
  struct Case {
    const char* pszPath;
    const char* pszTarget;      // expected `CurTarget`; null: no current target
    const char* pszTargetPath;  // on success
    TavErrType eErr;            // TavTErr_None: success
  } cases[] = {
      {"", nullptr, "", TavTErr_None},
      {"/Docs", "Docs", "", TavTErr_None},
      {"/docs/a", "Docs", "/a", TavTErr_None},
      {"/Work/sub/x", "Work", "/sub/x", TavTErr_None},
      {"/Docs//a/./b/", "Docs", "/a/b", TavTErr_None},
      {"/docs", nullptr, nullptr, TavTErr_Failure},
      {"/", nullptr, nullptr, TavTErr_Failure},
      {"/Docsx/a", nullptr, nullptr, TavTErr_Failure},
      {"/Docs/../Work/a", nullptr, nullptr, TavTErr_AccessDenied},
      {"/Docs/..", nullptr, nullptr, TavTErr_AccessDenied},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pszPath);
    CStr sTargetPath;
    TavTermErr err;
    CStr sErr;
    const bool bOk = m_fs.GetTargetPath(c.pszPath, false, sTargetPath, err, sErr);
    if (c.eErr != TavTErr_None) {
      EXPECT_FALSE(bOk);
      EXPECT_EQ(err, c.eErr) << S(sErr);
      // Skips the checks below, which would otherwise build a string from the null `pszTargetPath`
      // of the failing rows.
      continue;
    }
    ASSERT_TRUE(bOk) << S(sErr);
    EXPECT_EQ(S(sTargetPath), c.pszTargetPath);
    if (c.pszTarget == nullptr) {
      EXPECT_EQ(m_fs.CurTargetFs, nullptr);
    } else {
      // Must be fatal: `CurTarget` says something about this path only when a target file system
      // was selected.
      ASSERT_NE(m_fs.CurTargetFs, nullptr);
      EXPECT_EQ(S(m_fs.CurTarget.FolderName), c.pszTarget);
    }
  }
  // The error lists the folder names in the order they were added, each with a leading "/" and a
  // following space, so the expected text ends in a space.
  CStr sTargetPath;
  ASSERT_FALSE(m_fs.GetTargetPath("/docs", false, sTargetPath, m_err, m_sErr));
  EXPECT_EQ(S(m_sErr), "HomeFileSys: Incoming URL: /docs not found in targets: /Docs /Pics /Work ");
}

TEST_F(HomeFsTest, TargetFileSystemsAreCreatedOnceAndKept) {
  Connect();
  // With no target selected the block size is the fixed 32768; once a target is current, the
  // question is passed on to its file system, as the comparison with `pDocs` shows.
  EXPECT_EQ(m_fs.GetInt(QzFsProp_BlockSize), 32768) << "no target yet";
  CStr sPath;
  ASSERT_TRUE(m_fs.GetTargetPath("/Docs/a", false, sPath, m_err, m_sErr));
  // Borrowed from `m_fs`, which drops its target file systems in `InitFS`; the pointer must not be
  // used after that call further down.
  QzFileSys* pDocs = m_fs.CurTargetFs;
  EXPECT_EQ(m_fs.GetInt(QzFsProp_BlockSize), pDocs->GetInt(QzFsProp_BlockSize));
  ASSERT_TRUE(m_fs.GetTargetPath("/Pics", false, sPath, m_err, m_sErr));
  EXPECT_NE(m_fs.CurTargetFs, pDocs);
  ASSERT_TRUE(m_fs.GetTargetPath("/Docs", false, sPath, m_err, m_sErr));
  EXPECT_EQ(m_fs.CurTargetFs, pDocs) << "the cached file system is selected again";
  // Two, not three: Docs was selected twice but created once, Pics once, and no path has led to
  // Work yet.
  EXPECT_EQ(m_fs.TargetFsByName.GetCount(), 2u);

  // A URL no file system takes fails every time and selects nothing; the
  // text names the target by its folder, not by where it lies.
  m_fs.AddTarget(Target("Odd", "xyz://host/x"));
  // The second round shows that the first failure left nothing behind that a later lookup would
  // take for a working file system. Docs was current before the loop, so the null `CurTargetFs`
  // also shows that a failed lookup clears the earlier selection.
  for (int i = 0; i < 2; i++) {
    EXPECT_FALSE(m_fs.GetTargetPath("/Odd/f", false, sPath, m_err, m_sErr));
    EXPECT_EQ(S(m_sErr), "Do not have file system for /Odd");
    EXPECT_EQ(m_fs.CurTargetFs, nullptr);
  }

  // A reset keeps the targets, drops the file systems and the modes, and
  // maps nothing until the file system is connected again.
  m_fs.DirectTranslation = 1;
  // `DirectTranslation` was set just before so that its return to 0 can be seen. The four targets
  // that remain are the three from `SetUp` and "Odd".
  m_fs.InitFS(false);
  EXPECT_EQ(m_fs.Targets.GetCount(), 4u);
  EXPECT_EQ(m_fs.DirectTranslation, 0);
  EXPECT_EQ(m_fs.TargetFsByName.GetCount(), 0u);
  EXPECT_FALSE(m_fs.GetTargetPath("/Docs/a", false, sPath, m_err, m_sErr));
  Connect();
  ASSERT_TRUE(m_fs.GetTargetPath("/Docs/a", false, sPath, m_err, m_sErr)) << S(m_sErr);
  EXPECT_TRUE(m_fs.CurTargetFs->IsConnected());
}

TEST_F(HomeFsTest, TopOfTheNamespaceListsTheTargets) {
  // Index 2 is Work, the third target added.
  m_fs.Targets[2].RootAbilities = 0x10;
  Connect();
  TAV::CTavList<CFileInfo> entries;
  CStr sNext;
  // The page size of 1 is passed on purpose: three entries still come back, together with an empty
  // next token.
  ASSERT_TRUE(m_fs.ListDirPaged("", false, 1, CStr(), entries, sNext, m_err, m_sErr)) << S(m_sErr);
  EXPECT_TRUE(sNext.IsEmpty()) << "all targets in one page";
  std::vector<std::string> names;
  std::vector<uint32_t> abilities;
  for (__POSITION* pos = entries.GetHeadPosition(); pos != nullptr;) {
    const CFileInfo& info = entries.GetNext(pos);
    EXPECT_TRUE(info.bIsFolder);
    names.push_back(S(info.sNameA));
    abilities.push_back(info.dwAbilities);
  }
  EXPECT_EQ(names, (std::vector<std::string>{"Docs", "Pics", "Work"}));
  // Docs shows the plain value 0x104. Pics, the read-only target, has 0x800 on top: 0x104 | 0x800
  // = 0x904. Work has its own `RootAbilities` added: 0x104 | 0x10 = 0x114.
  EXPECT_EQ(abilities, (std::vector<uint32_t>{0x104, 0x904, 0x114}));
  EXPECT_EQ(S(entries.GetHead().sDisplayName), "Shown Docs");

  // Since the listing fits in one page and hands out no token, a token passed in is refused
  // instead of being ignored.
  EXPECT_FALSE(m_fs.ListDirPaged("", false, 10, CStr("tok"), entries, sNext, m_err, m_sErr));
  EXPECT_EQ(m_err, static_cast<TavErrType>(23));
  EXPECT_EQ(S(m_sErr), "bad page token (HomeFS target list)");

  // Emptied so that the count below speaks for `ListDirEx` alone and not for the three entries of
  // the paged listing.
  entries.RemoveAll();
  TAV::CTavList<CStr> noNames;
  ASSERT_TRUE(m_fs.ListDirEx("", 0, 0, noNames, entries, m_err, m_sErr));
  // The three targets plus two further entries, the first of them "."; the paged listing above has
  // neither.
  ASSERT_EQ(entries.GetCount(), 5u);
  EXPECT_EQ(S(entries.GetHead().sNameA), ".");
  EXPECT_EQ(entries.GetTail().dwAbilities, 0x104u) << "RootAbilities are not added here";

  CFileInfo info;
  // Filled in beforehand to show that `GetInfo` at the top leaves the caller's name as it is while
  // setting the folder flag and the abilities.
  info.sNameA = "caller";
  ASSERT_TRUE(m_fs.GetInfo("", info, m_err, m_sErr));
  EXPECT_TRUE(info.bIsFolder);
  EXPECT_EQ(info.dwAbilities, 3u);
  EXPECT_EQ(S(info.sNameA), "caller");

  // Everything else at the top fails: there is no target there.
  EXPECT_FALSE(m_fs.MakeFolder("", m_err, m_sErr));
  EXPECT_EQ(S(m_sErr), "MakeFolder: Home FS is not connected");
}

// The top of the view answers the case rule of the volumes below it,
// before and after a target was used: a client keys the whole view by it.
TEST_F(HomeFsTest, TopOfTheViewTellsCaseApartLikeItsVolumes) {
  // Needs a temporary folder on a volume that tells case apart. Elsewhere this would overwrite
  // "Docs/a" from `SetUp`, and the two reads below could not differ.
  m_dir.Write("Docs/A", "docs-A");
  Connect();
  EXPECT_TRUE(m_fs.GetBool(QzFsProp_CaseSensitive)) << "top, no target used yet";
  EXPECT_EQ(ReadThrough("/Docs/A"), "docs-A");
  EXPECT_EQ(ReadThrough("/Docs/a"), "docs-a");
  EXPECT_TRUE(m_fs.GetBool(QzFsProp_CaseSensitive)) << "inside a target";
  // Goes back to the top after two reads inside Docs, so the last check shows that the answer does
  // not depend on which target was used before.
  ASSERT_TRUE(m_fs.SetRootDir("", m_err, m_sErr)) << S(m_sErr);
  TAV::CTavList<CFileInfo> entries;
  ASSERT_TRUE(m_fs.ListDir("", false, entries, m_err, m_sErr)) << S(m_sErr);
  EXPECT_TRUE(m_fs.GetBool(QzFsProp_CaseSensitive)) << "top, after the targets were used";
}

// Likewise for Unix permissions: a client decides once, at the top,
// whether the modes it sets are kept, before any target is connected.
TEST_F(HomeFsTest, TopOfTheViewKeepsModesLikeItsVolumes) {
  Connect();
  EXPECT_TRUE(m_fs.GetBool(QzFsProp_UnixPerms)) << "top, no target used yet";
  EXPECT_EQ(ReadThrough("/Docs/a"), "docs-a");
  ASSERT_TRUE(m_fs.SetRootDir("", m_err, m_sErr)) << S(m_sErr);
  TAV::CTavList<CFileInfo> entries;
  ASSERT_TRUE(m_fs.ListDir("", false, entries, m_err, m_sErr)) << S(m_sErr);
  EXPECT_TRUE(m_fs.GetBool(QzFsProp_UnixPerms)) << "top, after a target was used";

  // `none` and `mixed` are asked without being connected, so the answer has to come from the
  // target list. One target of an unknown scheme turns it to false for the whole view, even though
  // the local Docs target beside it would keep modes.
  HomeFileSys none;
  EXPECT_FALSE(none.GetBool(QzFsProp_UnixPerms)) << "no targets: nothing keeps modes";
  HomeFileSys mixed;
  mixed.AddTarget(Target("Docs", "file://" + m_dir.File("Docs")));
  mixed.AddTarget(Target("Odd", "nosuchscheme://x"));
  EXPECT_FALSE(mixed.GetBool(QzFsProp_UnixPerms)) << "a target of no known kind";
}

TEST_F(HomeFsTest, OperationsReachTheTargetFolder) {
  Connect();
  ASSERT_TRUE(m_fs.MakeFolder("/Docs/sub", m_err, m_sErr)) << S(m_sErr);
  CFileInfo info;
  ASSERT_TRUE(m_fs.OpenFile(3, "/Docs/sub/new", 64 | 1, info, m_err, m_sErr)) << S(m_sErr);
  ASSERT_TRUE(m_fs.WriteBuf(3, reinterpret_cast<const uint8_t*>("data"), 4, m_err, m_sErr));
  ASSERT_TRUE(m_fs.CloseFile(3, m_err, m_sErr));
  EXPECT_EQ(m_dir.Read("Docs/sub/new"), "data");
  EXPECT_EQ(ReadThrough("/Work/a"), "work-a");

  TAV::CTavList<CFileInfo> entries;
  ASSERT_TRUE(m_fs.ListDir("/Docs", false, entries, m_err, m_sErr)) << S(m_sErr);
  // "a" from `SetUp` and the new "sub". Unlike `ListDirEx` at the top, this listing has no "."
  // entry.
  EXPECT_EQ(entries.GetCount(), 2u);
  EXPECT_FALSE(m_fs.GetInfo("/Docs/none", info, m_err, m_sErr));
  // The error for a missing file inside a target differs from the general failure given when a
  // path matches no target, so callers can tell the two apart.
  EXPECT_EQ(m_err, TavTerr_NotFound);
}

TEST_F(HomeFsTest, ReadOnlyTargetRefusesEveryWrite) {
  Connect();
  struct Case {
    const char* pszLabel;
    // A plain function pointer, so the lambdas in the table must not capture anything; they get
    // the fixture's file system and the error variables as arguments.
    bool (*fn)(HomeFileSys& fs, TavTermErr& err, CStr& sErr);
  } cases[] = {
      {"MakeFolder",
       [](HomeFileSys& f, TavTermErr& e, CStr& s) { return f.MakeFolder("/Pics/n", e, s); }},
      {"DeleteFile",
       [](HomeFileSys& f, TavTermErr& e, CStr& s) { return f.DeleteFile("/Pics/p", e, s); }},
      {"SetFileModTime", [](HomeFileSys& f, TavTermErr& e,
                            CStr& s) { return f.SetFileModTime("/Pics/p", 5, 0, e, s); }},
      {"OpenFile for writing",
       [](HomeFileSys& f, TavTermErr& e, CStr& s) {
         CFileInfo i;
         return f.OpenFile(4, "/Pics/p", 8 | 1, i, e, s);
       }},
      {"OpenFile open or create",
       [](HomeFileSys& f, TavTermErr& e, CStr& s) {
         CFileInfo i;
         // "/Pics/q" does not exist. The mode has no 1 in it, unlike the other write modes here,
         // yet it may create the file and has to be refused too.
         return f.OpenFile(4, "/Pics/q", 16, i, e, s);
       }},
      {"OpenUpload", [](HomeFileSys& f, TavTermErr& e,
                        CStr& s) { return f.OpenUpload("/Pics/u", CFileInfo(), e, s); }},
      {"MoveFile within", [](HomeFileSys& f, TavTermErr& e,
                             CStr& s) { return f.MoveFile("/Pics/p", "/Pics/q", e, s); }},
      {"MoveFile as source", [](HomeFileSys& f, TavTermErr& e,
                                CStr& s) { return f.MoveFile("/Pics/p", "/Docs/p", e, s); }},
      {"MoveFolder as source", [](HomeFileSys& f, TavTermErr& e,
                                  CStr& s) { return f.MoveFolder("/Pics", "/Docs/pics", e, s); }},
      {"MoveFile as destination", [](HomeFileSys& f, TavTermErr& e,
                                     CStr& s) { return f.MoveFile("/Docs/a", "/Pics/a", e, s); }},
  };
  // The moves between Pics and Docs would also fail for crossing targets, but the read-only error
  // is expected for them. That fixes the order: the read-only check, on source and destination
  // alike, comes before the check for different targets.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pszLabel);
    TavTermErr err;
    CStr sErr;
    EXPECT_FALSE(c.fn(m_fs, err, sErr));
    EXPECT_EQ(err, TavTErr_AccessDenied) << S(sErr);
    EXPECT_EQ(S(sErr), "Read-only mode: write operations are not allowed");
  }
  // The refusals must also have left the disk alone: no new entry beside the targets, and both
  // files that the moves named still in place with their content.
  EXPECT_EQ(m_dir.Names(), (std::vector<std::string>{"Docs", "Pics", "Work"}));
  EXPECT_EQ(m_dir.Read("Pics/p"), "pics-p");
  EXPECT_EQ(m_dir.Read("Docs/a"), "docs-a");

  // Reading is allowed; changing an open file is not.
  CFileInfo info;
  ASSERT_TRUE(m_fs.OpenFile(5, "/Pics/p", 8, info, m_err, m_sErr)) << S(m_sErr);
  // The calls by descriptor carry no path, so the read-only rule has to be taken from the target
  // that descriptor 5 was opened in.
  EXPECT_FALSE(m_fs.SetFileModTimeByHandle(5, 5, 0, m_err, m_sErr));
  EXPECT_EQ(m_err, TavTErr_AccessDenied);
  EXPECT_FALSE(m_fs.WriteBuf(5, reinterpret_cast<const uint8_t*>("x"), 1, m_err, m_sErr));
  EXPECT_EQ(m_err, TavTErr_AccessDenied);
  EXPECT_TRUE(m_fs.CloseFile(5, m_err, m_sErr));
}

TEST_F(HomeFsTest, TwoPathOperationsStayInsideOneTarget) {
  Connect();
  // Moving "/Docs/a" to "/Work/b" must not become a move of Work's own
  // "/a" (the source's translated path) inside Work.
  struct Case {
    // In the last row the source is the top itself. It belongs to no target and therefore counts
    // as different from Work.
    const char* pszLabel;
    const char* pszFrom;
    const char* pszTo;
  } cases[] = {
      {"file between targets", "/Docs/a", "/Work/b"},
      {"folder between targets", "/Docs", "/Work/docs"},
      {"from the top", "", "/Work/top"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pszLabel);
    TavTermErr err;
    CStr sErr;
    EXPECT_FALSE(m_fs.MoveFile(c.pszFrom, c.pszTo, err, sErr));
    EXPECT_EQ(err, TavTErr_Failure);
    EXPECT_EQ(S(sErr), "MoveFile: source and destination are in different home folders");
    EXPECT_FALSE(m_fs.MoveFolder(c.pszFrom, c.pszTo, err, sErr));
    CFileInfo info;
    EXPECT_FALSE(m_fs.CopyFileFs(c.pszFrom, c.pszTo, info, err, sErr));
  }
  // "Work/a" is the file a wrongly translated move would have taken: "/Docs/a" becomes "/a", which
  // exists in Work as well.
  EXPECT_EQ(m_dir.Read("Work/a"), "work-a");
  EXPECT_EQ(m_dir.Read("Docs/a"), "docs-a");
  EXPECT_EQ(m_dir.Names(), (std::vector<std::string>{"Docs", "Pics", "Work"}));
  struct stat st;
  EXPECT_NE(stat(m_dir.File("Work/b").c_str(), &st), 0);

  // The two paths name the target in different letter case and still count as the same one, so the
  // comparison goes by the target found and not by the text of the first component.
  ASSERT_TRUE(m_fs.MoveFile("/Docs/a", "/docs/b", m_err, m_sErr)) << S(m_sErr);
  EXPECT_EQ(m_dir.Read("Docs/b"), "docs-a");
}

TEST_F(HomeFsTest, DescriptorsKeepTheirTarget) {
  Connect();
  CFileInfo info;
  // Descriptors 7 and 8 belong to different targets. The `GetInfo` call on Pics and the new root
  // then move the current target away from both, so the reads and writes below work only if each
  // descriptor remembers its own file system.
  ASSERT_TRUE(m_fs.OpenFile(7, "/Docs/a", 8, info, m_err, m_sErr)) << S(m_sErr);
  ASSERT_TRUE(m_fs.OpenFile(8, "/Work/w", 64 | 1, info, m_err, m_sErr)) << S(m_sErr);
  ASSERT_TRUE(m_fs.GetInfo("/Pics/p", info, m_err, m_sErr));
  // Root folder changed to another target after the opens.
  ASSERT_TRUE(m_fs.SetRootDir("/Pics", m_err, m_sErr)) << S(m_sErr);

  uint8_t buf[32];
  uint32_t nRead = 0;
  ASSERT_TRUE(m_fs.ReadBuf(7, buf, sizeof buf, nRead, m_err, m_sErr)) << S(m_sErr);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), nRead), "docs-a");
  ASSERT_TRUE(m_fs.WriteBuf(8, reinterpret_cast<const uint8_t*>("w8"), 2, m_err, m_sErr))
      << S(m_sErr);
  int nMode = 0;
  CStr sPath;
  ASSERT_TRUE(m_fs.GetFileModePath(8, nMode, sPath, m_err, m_sErr));
  EXPECT_EQ(S(sPath), "/w") << "the target's own path";
  ASSERT_TRUE(m_fs.CloseFile(8, m_err, m_sErr));
  ASSERT_TRUE(m_fs.CloseFile(7, m_err, m_sErr));
  EXPECT_EQ(m_dir.Read("Work/w"), "w8");

  // Descriptors never opened, and the streams without an open.
  EXPECT_TRUE(m_fs.CloseFile(99, m_err, m_sErr));
  EXPECT_EQ(S(m_sErr), "CloseFile: invalid qztp file handle");
  EXPECT_FALSE(m_fs.ReadBuf(7, buf, sizeof buf, nRead, m_err, m_sErr))
      << "closed descriptors are gone";
  EXPECT_EQ(S(m_sErr), "ReadBuf: invalid qztp file handle");
  EXPECT_FALSE(m_fs.UploadBuf(buf, 1, m_err, m_sErr));
  EXPECT_EQ(S(m_sErr), "UploadBuf: invalid qztp file handle");
}

TEST_F(HomeFsTest, WholeFileStreamsReachTheirTarget) {
  Connect();
  CFileInfo info;
  // Uploads and downloads have no descriptor, so the target found at the open must be remembered
  // until the close. The `GetInfo` calls in between select other targets; a stream that followed
  // the current target would send "up!" to Docs or read from the wrong file.
  ASSERT_TRUE(m_fs.OpenUpload("/Work/up", info, m_err, m_sErr)) << S(m_sErr);
  ASSERT_TRUE(m_fs.GetInfo("/Docs/a", info, m_err, m_sErr));
  ASSERT_TRUE(m_fs.UploadBuf(reinterpret_cast<const uint8_t*>("up!"), 3, m_err, m_sErr))
      << S(m_sErr);
  ASSERT_TRUE(m_fs.GetInfo("/Pics/p", info, m_err, m_sErr));
  ASSERT_TRUE(m_fs.CloseUpload(true, m_err, m_sErr)) << S(m_sErr);
  // Checked only after `CloseUpload(true)`, which completes the upload.
  EXPECT_EQ(m_dir.Read("Work/up"), "up!");

  ASSERT_TRUE(m_fs.OpenDownload("/Pics/p", info, m_err, m_sErr)) << S(m_sErr);
  ASSERT_TRUE(m_fs.GetInfo("/Docs/a", info, m_err, m_sErr));
  uint8_t buf[32];
  uint32_t nRead = 0;
  ASSERT_TRUE(m_fs.DownloadBuf(buf, sizeof buf, nRead, m_err, m_sErr)) << S(m_sErr);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), nRead), "pics-p");
  ASSERT_TRUE(m_fs.CloseDownload(true, m_err, m_sErr)) << S(m_sErr);
}

TEST_F(HomeFsTest, SetRootDirKeepsFilesInPlace) {
  ASSERT_EQ(mkdir(m_dir.File("Docs/Sub").c_str(), 0755), 0);
  m_dir.Write("Docs/Sub/x", "sub-x");
  Connect();
  ASSERT_TRUE(m_fs.SetRootDir("/Docs/Sub", m_err, m_sErr)) << S(m_sErr);
  CStr sPath;
  ASSERT_TRUE(m_fs.GetTargetPath("/x", false, sPath, m_err, m_sErr)) << S(m_sErr);
  // With the root inside a target, paths no longer start with a target name. The target's own file
  // system is rooted at "Docs/Sub", so "/x" stays "/x" and is not turned into "/Sub/x".
  EXPECT_EQ(S(sPath), "/x");
  EXPECT_TRUE(EndsWith(S(m_fs.CurTargetFs->m_sRootDirA), "/Docs/Sub"));
  EXPECT_EQ(ReadThrough("/x"), "sub-x");
  // ".." is refused for a new root as it is for other paths, although "/Work" is a valid root by
  // itself.
  EXPECT_FALSE(m_fs.SetRootDir("/Docs/../Work", m_err, m_sErr));
  EXPECT_EQ(m_err, TavTErr_AccessDenied);
}

// Back at the top of the view, a target that was the root's home earlier
// is reached at its own root again, not at the folder the root named.
TEST_F(HomeFsTest, RootBackAtTheTopGivesTargetsTheirOwnRoots) {
  ASSERT_EQ(mkdir(m_dir.File("Docs/Sub").c_str(), 0755), 0);
  m_dir.Write("Docs/Sub/x", "sub-x");
  Connect();
  ASSERT_TRUE(m_fs.SetRootDir("/Docs/Sub", m_err, m_sErr)) << S(m_sErr);
  ASSERT_EQ(ReadThrough("/x"), "sub-x");
  // Docs is rooted at "Docs/Sub" at this point. If that root were kept, "/Docs/a" would be looked
  // for at "Docs/Sub/a" and "/Docs/Sub/x" at "Docs/Sub/Sub/x", and neither exists.
  ASSERT_TRUE(m_fs.SetRootDir("", m_err, m_sErr)) << S(m_sErr);
  EXPECT_EQ(ReadThrough("/Docs/a"), "docs-a") << S(m_sErr);
  EXPECT_EQ(ReadThrough("/Docs/Sub/x"), "sub-x") << S(m_sErr);
  EXPECT_EQ(ReadThrough("/Work/a"), "work-a") << S(m_sErr);
  // And down into the target again from there.
  ASSERT_TRUE(m_fs.SetRootDir("/Docs", m_err, m_sErr)) << S(m_sErr);
  EXPECT_EQ(ReadThrough("/Sub/x"), "sub-x") << S(m_sErr);
}

TEST_F(HomeFsTest, DirectTranslationIsTheTargetItself) {
  // Replaces the three targets with a single one. As the paths "" and "/p" below show, no target
  // name is part of a path in this mode.
  m_fs.Targets.RemoveAll();
  m_fs.AddTarget(Target("Only", "file://" + m_dir.File("Pics"), true));
  m_fs.Targets[0].RootAbilities = 0x10;
  // Set before `Connect` and after any reset, because `InitFS` puts it back to 0.
  m_fs.DirectTranslation = 1;
  Connect();
  CFileInfo info;
  ASSERT_TRUE(m_fs.GetInfo("", info, m_err, m_sErr));
  // The value for the top is now that of the target: 0x104 with 0x800 for read-only and its
  // `RootAbilities` of 0x10 gives 0x914. Without this mode the top answers 3.
  EXPECT_EQ(info.dwAbilities, 0x914u);
  EXPECT_EQ(ReadThrough("/p"), "pics-p");
  CStr sPath;
  ASSERT_TRUE(m_fs.GetTargetPath("/p", false, sPath, m_err, m_sErr));
  // `FullPath` is the target's URL followed by the translated path, here "/p".
  EXPECT_EQ(S(m_fs.FullPath), "file://" + m_dir.File("Pics") + "/p");
}

TEST_F(HomeFsTest, TargetRootThroughALinkIsAPlainFolder) {
  // The target's root is itself a link to the Docs folder. `GetInfo` must describe the folder
  // behind it, since a client that saw a link here might not treat the target as a folder.
  ASSERT_EQ(symlink(m_dir.File("Docs").c_str(), m_dir.File("Lnk").c_str()), 0);
  m_fs.AddTarget(Target("Lnk", "file://" + m_dir.File("Lnk")));
  Connect();
  CFileInfo info;
  ASSERT_TRUE(m_fs.GetInfo("/Lnk", info, m_err, m_sErr)) << S(m_sErr);
  EXPECT_TRUE(info.bIsFolder);
  EXPECT_FALSE(info.bIsLink);
  EXPECT_EQ(info.size, 0);
}

// A home file system whose target listing always has a stale token.
class StaleTokenHomeFs : public HomeFileSys {
 public:
  // Fails with code 23, the same one the real listing gives for a bad page token, which is what
  // makes `ListDir` start again. It ignores the path, so the test needs neither targets nor a
  // connection.
  bool ListDirPaged(const CStr&, bool, int, const CStr&, TAV::CTavList<CFileInfo>& entries, CStr&,
                    TavTermErr& err, CStr& sErr) override {
    m_nCalls++;
    entries.AddTail(CFileInfo());
    err = static_cast<TavErrType>(23);
    sErr = "stale";
    return false;
  }
  // Counts the first attempt as well as the restarts.
  int m_nCalls = 0;
};

TEST(HomeFsListDir, GivesUpAfterTenRestarts) {
  StaleTokenHomeFs fs;
  TAV::CTavList<CFileInfo> entries;
  TavTermErr err;
  CStr sErr;
  EXPECT_FALSE(fs.ListDir("/x", false, entries, err, sErr));
  // One first attempt and ten restarts. After that the code changes from 23 to a general failure,
  // so a caller does not take it for a token to retry, and the last text, "stale", is kept at the
  // end of the message.
  EXPECT_EQ(fs.m_nCalls, 11);
  EXPECT_EQ(err, TavTErr_Failure);
  EXPECT_EQ(S(sErr), "ListDir (paged): number of retries exceeded after: stale");
}

TEST_F(HomeFsTest, ServerTopModeIsTheLocalDisk) {
  // In this mode an absolute path of the machine is used directly, with no target name in front,
  // as the lookups below do. Both fields are set before connecting.
  m_fs.ServerTopMode = 1;
  m_fs.SmbScheme = "smb://";
  Connect();
  CFileInfo info;
  const std::string sPath = m_dir.File("Docs/a");
  ASSERT_TRUE(m_fs.GetInfo(sPath.c_str(), info, m_err, m_sErr)) << S(m_sErr);
  // The length of "docs-a".
  EXPECT_EQ(info.size, 6);
  // The same file, named by a full URL behind a leading "/".
  ASSERT_TRUE(m_fs.GetInfo(("/file://" + sPath).c_str(), info, m_err, m_sErr)) << S(m_sErr);
  EXPECT_FALSE(m_fs.GetInfo("/smb:/srv/share/x", info, m_err, m_sErr));
  EXPECT_EQ(S(m_sErr), "Do not have SMB file system for smb://srv/share/x");
  // "Work/a" exists, so the refusal comes from the ".." and not from a missing file; the rule
  // holds here too, without targets to leave.
  EXPECT_FALSE(m_fs.GetInfo((m_dir.File("Docs") + "/../Work/a").c_str(), info, m_err, m_sErr));
  EXPECT_EQ(m_err, TavTErr_AccessDenied);
}

}  // namespace
