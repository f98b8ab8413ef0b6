// home-texts-test.cpp: the paths that `HomeFileSys` puts in its error
// texts: the rewrite of a local root into the caller's name for it
// (`QzHomeShowPathsBelow`), and the failures of local targets as a caller
// of the home namespace reads them.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "backends/local/home-file-sys.h"
#include "testsupport/temp-dir.h"

namespace {

using CStr = TAV::CStringT<char>;

// Checks the hiding of local paths at two levels. A table first runs the rewrite function alone on
// fixed strings; the fixture tests then drive a connected home file system over a real temporary
// folder. Each of those adds its target before it connects, provokes a failure on a missing item
// and reads the text left in the shared `m_sErr`. The last test puts the question to the target
// itself, so that the two levels can be told apart.
std::string S(const CStr& s) { return std::string(s.GetRawString(), s.GetLength()); }

// The root counts only where its last name ends: "/srv/al" followed by "/", ":" or the end of the
// text is replaced, while "/srv/al2" and "/srv/al.old" stay. With an empty shown name the root
// alone becomes "/", but "/srv/al/x" becomes "/x" and not "//x".
TEST(HomeShowPathsBelow, PutsTheCallersNameInPlaceOfTheLocalRoot) {
  struct Case {
    const char* pszLabel;
    const char* pszText;
    const char* pszRoot;
    const char* pszShown;
    const char* pszWant;
  } cases[] = {
      {"an item below the root", "cannot open file /srv/al/x.txt: E", "/srv/al", "/docs",
       "cannot open file /docs/x.txt: E"},
      {"the root itself", "cannot list folder /srv/al: E", "/srv/al", "/docs",
       "cannot list folder /docs: E"},
      {"the root, shown as the caller's top", "cannot list folder /srv/al: E", "/srv/al", "",
       "cannot list folder /: E"},
      {"an item, shown from the caller's top", "cannot open file /srv/al/x: E", "/srv/al", "",
       "cannot open file /x: E"},
      {"both paths of a move", "cannot move /srv/al/a to /srv/al/b/c: E", "/srv/al", "/d",
       "cannot move /d/a to /d/b/c: E"},
      {"a quoted path", "Cannot open file '/srv/al/a' for read", "/srv/al", "/d",
       "Cannot open file '/d/a' for read"},
      {"paths at the ends of the text", "path changed:/srv/al/x expecting: /srv/al", "/srv/al",
       "/d", "path changed:/d/x expecting: /d"},
      {"a longer name is another path", "see /srv/al2/x and /srv/al.old", "/srv/al", "/d",
       "see /srv/al2/x and /srv/al.old"},
      {"a URL naming the root", "Not Unix File System URL: file:///srv/al", "file:///srv/al",
       "/d", "Not Unix File System URL: /d"},
      {"the whole computer changes nothing", "cannot open file /etc/x: E", "/", "/d",
       "cannot open file /etc/x: E"},
      {"no root changes nothing", "cannot open file /etc/x: E", "", "/d",
       "cannot open file /etc/x: E"},
      {"a text without the root", "No such file or directory (error 2)", "/srv/al", "/d",
       "No such file or directory (error 2)"},
  };
  for (const Case& c : cases) {
    // The rewrite changes its first argument in place, so each row works on its own copy.
    CStr sText = c.pszText;
    QzHomeShowPathsBelow(sText, c.pszRoot, c.pszShown);
    EXPECT_EQ(S(sText), c.pszWant) << c.pszLabel;
  }
}

QzHomeConnTarget Target(const char* pszName, const std::string& sUrl) {
  QzHomeConnTarget target;
  target.FolderName = pszName;
  target.TargetUrl = sUrl.c_str();
  return target;
}

class HomeTextsTest : public ::testing::Test {
 protected:
  // "Docs" stays empty, so that every path below it is a missing item. A failed assertion here
  // keeps the test body from running.
  void SetUp() override { ASSERT_EQ(mkdir(m_dir.File("Docs").c_str(), 0755), 0); }

  // Targets must be added before this call. An ASSERT in a helper only returns from the helper, so
  // callers wrap the call in ASSERT_NO_FATAL_FAILURE to stop the test as well.
  void Connect(HomeFileSys& fs) {
    QzFolderCoords coords;
    ASSERT_TRUE(fs.ConnectFS(coords, nullptr, m_err, m_sErr)) << S(m_sErr);
  }

  // The error text must not show where the target lies.
  void ExpectNoLocalPath(const std::string& sText) {
    // Looks for the temporary folder itself rather than "Docs" in it, so a path to anything below
    // that folder is caught too.
    EXPECT_EQ(sText.find(m_dir.Path()), std::string::npos) << sText;
  }

  zemo::test::CTempDir m_dir;
  TavTermErr m_err;
  CStr m_sErr;
};

// Both rows mean the same missing item on disk, "sub/missing" in the "Docs" folder. With direct
// translation the target's folder is the caller's top, so the "/Docs" part falls away.
TEST_F(HomeTextsTest, TargetFailuresNameTheCallersPath) {
  struct Case {
    const char* pszLabel;
    bool bDirect;
    const char* pszPath;  // the caller's path of a missing item
  } cases[] = {
      {"plain mode", false, "/Docs/sub/missing"},
      {"direct translation", true, "/sub/missing"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pszLabel);
    HomeFileSys fs;
    fs.AddTarget(Target("Docs", "file://" + m_dir.File("Docs")));
    // Set before connecting, on a new file system for each row, so no mode carries over to the
    // next.
    fs.DirectTranslation = c.bDirect ? 1 : 0;
    ASSERT_NO_FATAL_FAILURE(Connect(fs));
    CFileInfo info;
    EXPECT_FALSE(fs.GetInfo(c.pszPath, info, m_err, m_sErr));
    EXPECT_EQ(m_err, TavTerr_NotFound);
    ExpectNoLocalPath(S(m_sErr));
    // The ": " after the path pins where it ends: in plain mode the text must hold "cannot lstat
    // file /Docs/sub/missing: ".
    EXPECT_NE(S(m_sErr).find(std::string("cannot lstat file ") + c.pszPath + ": "),
              std::string::npos)
        << S(m_sErr);
    TAV::CTavList<CFileInfo> entries;
    EXPECT_FALSE(fs.ListDir(c.pszPath, false, entries, m_err, m_sErr));
    ExpectNoLocalPath(S(m_sErr));
    // For a listing only the caller's path is required, not the wording around it.
    EXPECT_NE(S(m_sErr).find(c.pszPath), std::string::npos) << S(m_sErr);
  }
}

// A local disk used on its own keeps its local paths: they are its
// caller's own.
TEST_F(HomeTextsTest, TheLocalDiskItselfStillNamesLocalPaths) {
  HomeFileSys fs;
  fs.AddTarget(Target("Docs", "file://" + m_dir.File("Docs")));
  ASSERT_NO_FATAL_FAILURE(Connect(fs));
  CFileInfo info;
  ASSERT_TRUE(fs.GetInfo("/Docs", info, m_err, m_sErr)) << S(m_sErr);
  QzFileSys* pTarget = fs.TargetFS();
  ASSERT_NE(pTarget, nullptr);
  // The path is now relative to the target's own root, hence "/missing" without "/Docs", and the
  // text must name "Docs/missing" in the temporary folder.
  EXPECT_FALSE(pTarget->GetInfo("/missing", info, m_err, m_sErr));
  EXPECT_NE(S(m_sErr).find(m_dir.File("Docs/missing")), std::string::npos) << S(m_sErr);
}

}  // namespace
