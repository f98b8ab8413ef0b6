// link-target-escape-test.cpp: `UnixFileSys::CreateLink` never makes a link
// that leads, now or after later changes made through the file system,
// outside the root; moves are held to the same rule at the item's new
// place; a root set below the connection's root is kept as a folder, never
// a link. Regression: "esc -> x/up/../../decoy" was accepted
// while "x" did not exist (what followed a missing name was taken as lying
// below it), and "MakeFolder x" with "x/up -> .." then made "esc" lead to
// the folder beside the root.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <string>
#include <vector>

#include "backends/local/unix-file-sys.h"
#include "testsupport/temp-dir.h"

namespace {

using CStr = TAV::CStringT<char>;

std::string S(const CStr& s) { return std::string(s.GetRawString(), s.GetLength()); }

// root/ is served; decoy/ beside it holds what must stay out of reach.
// Inside: a.txt, sub/b.txt, the file f, the folder x with the link
// x/in -> ../sub (inside), and out -> ../decoy made behind the file
// system's back.
class LinkTargetEscape : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* psz : {"root", "root/sub", "decoy"})
      ASSERT_EQ(mkdir(m_dir.File(psz).c_str(), 0755), 0);
    m_dir.Write("root/a.txt", "alpha");
    m_dir.Write("root/sub/b.txt", "bravo");
    m_dir.Write("root/f", "file");
    m_dir.Write("decoy/secret", "SECRET");
    ASSERT_EQ(symlink("../decoy", m_dir.File("root/out").c_str()), 0);
    QzFolderCoords coords;
    coords.conn.m_sUrlA = ("file://" + m_dir.File("root")).c_str();
    ASSERT_TRUE(m_fs.ConnectFS(coords, nullptr, m_err, m_sErr)) << S(m_sErr);
  }

  bool Exists(const std::string& sName) const {
    struct stat st;
    return lstat(m_dir.File("root" + sName).c_str(), &st) == 0;
  }

  // CreateLink refused as leading outside, and nothing made.
  void ExpectRefused(const std::string& sLink, const std::string& sTarget) {
    SCOPED_TRACE(sLink + " -> " + sTarget);
    TavTermErr err;
    CStr sErr;
    EXPECT_FALSE(m_fs.CreateLink(sLink.c_str(), sTarget.c_str(), err, sErr));
    EXPECT_EQ(err, TavTErr_AccessDenied) << S(sErr);
    EXPECT_NE(S(sErr).find("is outside the root folder"), std::string::npos) << S(sErr);
    EXPECT_FALSE(Exists(sLink)) << "a refused link is not made";
  }

  zemo::test::CTempDir m_dir;
  UnixFileSys m_fs;
  TavTermErr m_err;
  CStr m_sErr;
};

TEST_F(LinkTargetEscape, TwoStepEscapeThroughAMissingNameIsRefused) {
  ExpectRefused("/esc", "x/up/../../decoy");
  // The second step, which alone is harmless, still works...
  ASSERT_TRUE(m_fs.MakeFolder("/x", m_err, m_sErr)) << S(m_sErr);
  ASSERT_TRUE(m_fs.CreateLink("/x/up", "..", m_err, m_sErr)) << S(m_sErr);
  EXPECT_FALSE(Exists("/esc"));
  // ...and with "x/up" in place the same target is seen to lead out.
  ExpectRefused("/esc", "x/up/../../decoy");
  ExpectRefused("/esc", "x/up/..");
}

TEST_F(LinkTargetEscape, TargetsThatLeaveOrMayLeaveTheRootAreRefused) {
  ASSERT_EQ(mkdir(m_dir.File("root/x").c_str(), 0755), 0);
  ASSERT_EQ(symlink("../sub", m_dir.File("root/x/in").c_str()), 0);
  const std::string sRoot = m_dir.File("root");
  const struct {
    const char* pszLabel;
    std::string sLink;
    std::string sTarget;
  } cases[] = {
      {"dot-dot right after a missing name", "/l1", "missing/.."},
      {"dot-dot after a missing name, then down", "/l2", "missing/../a.txt"},
      {"missing name below an existing folder", "/l3", "sub/missing/../b.txt"},
      {"nested missing names", "/l4", "x/m1/m2/../../in"},
      {"missing name in the link's own folder", "/sub/l5", "m/../b.txt"},
      {"a file taken for a folder", "/l6", "f/../a.txt"},
      {"climbing straight out", "/l7", "../decoy/secret"},
      {"climbing out from a subfolder", "/sub/l8", "../../decoy"},
      {"absolute outside", "/l9", "/etc/passwd"},
      {"absolute to the root, then up", "/l10", sRoot + "/../decoy"},
      {"absolute through a missing name", "/l11", sRoot + "/missing/../a.txt"},
      {"through an existing link that leaves", "/l12", "out/secret"},
      {"an existing link that leaves", "/l13", "out"},
      {"through an inside link, then above the root", "/l14", "x/in/../../../decoy"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pszLabel);
    ExpectRefused(c.sLink, c.sTarget);
  }
  EXPECT_EQ(m_dir.Read("decoy/secret"), "SECRET");
}

TEST_F(LinkTargetEscape, RelativeLinksInsideTheTreeAreStillMade) {
  ASSERT_EQ(mkdir(m_dir.File("root/x").c_str(), 0755), 0);
  ASSERT_EQ(symlink("../sub", m_dir.File("root/x/in").c_str()), 0);
  const struct {
    const char* pszLabel;
    std::string sLink;
    std::string sTarget;
    const char* pszReads;  // what reading through the link gives, or null
  } cases[] = {
      {"a file beside it", "/l1", "a.txt", "alpha"},
      {"down into a folder", "/l2", "sub/b.txt", "bravo"},
      {"up from a subfolder", "/sub/l3", "../a.txt", "alpha"},
      {"down and up through existing folders", "/l4", "sub/../a.txt", "alpha"},
      {"through an inside link", "/l5", "x/in/b.txt", "bravo"},
      {"through an inside link, then up", "/l6", "x/in/../a.txt", "alpha"},
      {"absolute inside", "/l7", m_dir.File("root/sub/b.txt"), "bravo"},
      {"dangling: a name that does not exist yet", "/l8", "later.txt", nullptr},
      {"names going down past a missing one", "/l9", "later/deeper/x", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pszLabel);
    TavTermErr err;
    CStr sErr;
    ASSERT_TRUE(m_fs.CreateLink(c.sLink.c_str(), c.sTarget.c_str(), err, sErr)) << S(sErr);
    CStr sStored;
    bool bDrill = false;
    ASSERT_TRUE(m_fs.GetLinkInfo(c.sLink.c_str(), sStored, bDrill, err, sErr)) << S(sErr);
    EXPECT_EQ(S(sStored), c.sTarget) << "stored as given";
    if (c.pszReads != nullptr) {
      EXPECT_EQ(m_dir.Read("root" + c.sLink), c.pszReads);
    }
  }
}

}  // namespace

// A move is held to the rule of new links at the item's new place: the
// moved link itself, and the relative links of a moved folder whose ".."
// climbs out of it. Regression: "d/a/b/up -> ../../.." (inside where it was
// made) was moved to the top of the root, where it leads to the folder
// beside the root.
class MovedLinks : public LinkTargetEscape {
 protected:
  void SetUp() override {
    LinkTargetEscape::SetUp();
    for (const char* psz : {"root/d", "root/d/a", "root/d/a/b", "root/deeper", "root/deeper/x"})
      ASSERT_EQ(mkdir(m_dir.File(psz).c_str(), 0755), 0);
    ASSERT_TRUE(m_fs.CreateLink("/d/a/b/up", "../../..", m_err, m_sErr)) << S(m_sErr);
  }
  void TearDown() override { UnixFileSys::s_nMaxMoveCheckItems.store(100000); }
};

TEST_F(MovedLinks, AMoveThatWouldLeaveALinkLeadingOutIsRefused) {
  const struct {
    const char* pszLabel;
    bool bFolder;
    const char* pszFrom;
    const char* pszTo;
    bool bAllowed;
  } kSteps[] = {
      {"the link to the top", false, "/d/a/b/up", "/up", false},
      {"the link renamed in its folder", false, "/d/a/b/up", "/d/a/b/up2", true},
      {"a link made outside the file system, renamed", false, "/out", "/out2", false},
      {"its folder to the top", true, "/d/a", "/a", false},
      {"its folder renamed in place", true, "/d/a", "/d/a2", true},
      {"its folder's folder renamed in the root", true, "/d", "/e", true},
      {"its folder deeper, the climb landing lower", true, "/e/a2", "/deeper/x/a2", true},
      {"its folder from there to the top", true, "/deeper/x/a2", "/a", false},
  };
  for (const auto& step : kSteps) {
    SCOPED_TRACE(step.pszLabel);
    TavTermErr err;
    CStr sErr;
    const bool bOk = step.bFolder ? m_fs.MoveFolder(step.pszFrom, step.pszTo, err, sErr)
                                  : m_fs.MoveFile(step.pszFrom, step.pszTo, err, sErr);
    EXPECT_EQ(bOk, step.bAllowed) << S(sErr);
    EXPECT_EQ(Exists(step.pszFrom), !step.bAllowed);
    EXPECT_EQ(Exists(step.pszTo), step.bAllowed);
    if (!step.bAllowed) {
      EXPECT_EQ(err, TavTErr_AccessDenied);
      EXPECT_NE(S(sErr).find("a link would lead outside the root folder from there"),
                std::string::npos)
          << S(sErr);
    }
  }
  char szReal[PATH_MAX];
  ASSERT_NE(realpath(m_dir.File("root/deeper/x/a2/b/up2").c_str(), szReal), nullptr);
  EXPECT_EQ(std::string(szReal).rfind(m_dir.File("root"), 0), 0u) << szReal;
}

TEST_F(MovedLinks, TheWalkOfAMovedFolderIsBounded) {
  ASSERT_EQ(mkdir(m_dir.File("root/many").c_str(), 0755), 0);
  for (int i = 0; i < 8; i++) m_dir.Write("root/many/f" + std::to_string(i), "x");
  UnixFileSys::s_nMaxMoveCheckItems.store(5);
  TavTermErr err;
  CStr sErr;
  EXPECT_FALSE(m_fs.MoveFolder("/many", "/sub/many", err, sErr));
  EXPECT_NE(S(sErr).find("too many to check its links"), std::string::npos) << S(sErr);
  EXPECT_TRUE(Exists("/many"));
  // A rename in place needs no walk: every climb lands where it did.
  EXPECT_TRUE(m_fs.MoveFolder("/many", "/many2", err, sErr)) << S(sErr);
  UnixFileSys::s_nMaxMoveCheckItems.store(100000);
  EXPECT_TRUE(m_fs.MoveFolder("/many2", "/sub/many", err, sErr)) << S(sErr);
}

// A root set below the connection's root is resolved once, beneath it, as
// a folder that is no link, and kept: a link named as the root leaves the
// file system with no root (regression: the server restored a refused
// root by its path, and the root "out" took every path to the folder
// beside the root), and a folder swapped for a link after it became the
// root changes nothing.
class RootsBelowTheConnection : public LinkTargetEscape {
 protected:
  void TearDown() override { UnixFileSys::s_bUseOpenat2.store(true); }

  std::vector<std::string> Names(const char* pszFolder, bool& bOk) {
    TAV::CTavList<CFileInfo> entries;
    std::vector<std::string> names;
    bOk = m_fs.ListDir(pszFolder, false, entries, m_err, m_sErr);
    for (__POSITION* pos = entries.GetHeadPosition(); pos != nullptr;)
      names.push_back(S(entries.GetNext(pos).sNameA));
    std::sort(names.begin(), names.end());
    return names;
  }
};

TEST_F(RootsBelowTheConnection, ALinkAsTheRootLeavesNoRoot) {
  const std::string sRoot = m_dir.File("root");
  for (bool bKernel : {true, false}) {
    SCOPED_TRACE(bKernel ? "openat2" : "walk");
    UnixFileSys::s_bUseOpenat2.store(bKernel);
    TavTermErr err;
    CStr sErr;
    EXPECT_FALSE(m_fs.SetRootDir((sRoot + "/out").c_str(), err, sErr));
    EXPECT_EQ(err, TavTErr_AccessDenied) << S(sErr);
    EXPECT_NE(S(sErr).find("not a folder"), std::string::npos) << S(sErr);
    bool bOk = true;
    const std::vector<std::string> names = Names("", bOk);
    EXPECT_FALSE(bOk);
    EXPECT_TRUE(names.empty());
    EXPECT_NE(S(m_sErr).find("file system has no root folder"), std::string::npos) << S(m_sErr);
    CFileInfo info;
    EXPECT_FALSE(m_fs.GetInfo("/secret", info, err, sErr));
    EXPECT_FALSE(m_fs.SetRootDir((sRoot + "/sub/../../decoy").c_str(), err, sErr));
    EXPECT_FALSE(m_fs.GetInfo("/secret", info, err, sErr));
    ASSERT_TRUE(m_fs.SetRootDir((sRoot + "/sub").c_str(), m_err, m_sErr)) << S(m_sErr);
    EXPECT_EQ(Names("", bOk), std::vector<std::string>{"b.txt"});
    EXPECT_TRUE(bOk) << S(m_sErr);
    ASSERT_TRUE(m_fs.SetRootDir(sRoot.c_str(), m_err, m_sErr)) << S(m_sErr);
  }
}

TEST_F(RootsBelowTheConnection, AFolderSwappedForALinkAfterwardsChangesNothing) {
  const std::string sRoot = m_dir.File("root");
  ASSERT_TRUE(m_fs.SetRootDir((sRoot + "/sub").c_str(), m_err, m_sErr)) << S(m_sErr);
  ASSERT_EQ(rename(m_dir.File("root/sub").c_str(), m_dir.File("root/sub-old").c_str()), 0);
  ASSERT_EQ(symlink("../decoy", m_dir.File("root/sub").c_str()), 0);
  bool bOk = false;
  EXPECT_EQ(Names("", bOk), std::vector<std::string>{"b.txt"});
  EXPECT_TRUE(bOk) << S(m_sErr);
  CFileInfo info;
  TavTermErr err;
  CStr sErr;
  EXPECT_FALSE(m_fs.GetInfo("/secret", info, err, sErr));
  EXPECT_TRUE(m_fs.GetInfo("/b.txt", info, m_err, m_sErr)) << S(m_sErr);
  CStr sReal;
  ASSERT_TRUE(m_fs.GetRealPath("", sReal, m_err, m_sErr)) << S(m_sErr);
  EXPECT_EQ(S(sReal), m_dir.File("root/sub-old"));
  EXPECT_FALSE(m_fs.SetRootDir((sRoot + "/sub").c_str(), err, sErr)) << "now a link";
}
