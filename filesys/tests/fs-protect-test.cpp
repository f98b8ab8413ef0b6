// fs-protect-test.cpp: the system-folder guard judged by real locations
// (Linux system folders, "..", "//", links into /etc made in a temporary
// folder), the common parent of a selection, the encrypted-look guess,
// the archive classes and the stop guard (filesys/qz-fs-protect.h).
#include "filesys/qz-fs-protect.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <memory>
#include <string>
#include <vector>

#include "recording-fs.h"
#include "testsupport/assert-capture.h"
#include "testsupport/temp-dir.h"

namespace zemo::test {
namespace {

using CStr = TAV::CStringT<char>;

// Checks a guard that refuses operations on system folders, then helpers for path lists, item
// names and connection records. The guard tests pass paths through a stub that turns a path into
// URL text, and compare the verdict, error code and message. The location tests check the resolver
// directly, against fixed answers and against a model built on realpath. The remaining tests work
// on values in memory. S copies library strings by length into std::string for comparing and
// printing.
std::string S(const CStr& s) { return std::string(s.GetRawString(), s.GetLength()); }

// A file system that hands out the URL text of a path as it is, the way a
// backend that does not tidy its paths would.
class CTextUrlFs : public CBareFs {
 public:
  std::string sPrefix = "file://";
  CStr GetResolvedUrl(const CStr& sPath) override {
    return sPath.IsEmpty() && sPrefix.empty() ? CStr() : CStr(sPrefix.c_str()) + sPath;
  }
};

TEST(SystemGuard, RefusesRealSystemLocationsWhateverTheText) {
  CTempDir dir;
  ASSERT_EQ(symlink("/etc", dir.File("to-etc").c_str()), 0);
  // With this link "/to-root/../etc/x" means /etc/x, because the link leads to the root and ".."
  // at the root stays there. Handling ".." as text first would cancel the link name and give a
  // path inside the temporary folder, which the guard allows.
  ASSERT_EQ(symlink("/", dir.File("to-root").c_str()), 0);
  dir.Write("plain", "x");
  const std::string sTmp = dir.Path();
  const struct {
    const char* pszLabel;
    std::string sPath;
    bool bAllowed;
  } kCases[] = {
      {"system folder itself", "/etc", false},
      {"inside a system folder", "/etc/passwd", false},
      {"boot", "/boot/vmlinuz", false},
      {"proc", "/proc/1/mem", false},
      {"usr below", "/usr/lib/x", false},
      {"root's home", "/root/.ssh", false},
      {"the whole computer", "/", false},
      {"hidden entry of home", "/home/.hidden", false},
      {"climbing out of home", "/home/../etc/passwd", false},
      {"doubled slash", "//etc/passwd", false},
      {"dot segments", "/./etc/./shadow", false},
      {"link to /etc", sTmp + "/to-etc/passwd", false},
      {"link to /etc, the link itself", sTmp + "/to-etc", false},
      {"link to / then up", sTmp + "/to-root/../etc/x", false},
      {"link, then a name not there yet", sTmp + "/to-etc/new/deeper", false},
      {"a user's file", "/home/alice/x", true},
      {"home folder dot segment stays in home", "/home/./alice", true},
      {"name that only begins like one", "/etcetera/x", true},
      {"usr2 is not usr", "/usr2/x", true},
      {"plain file in a temporary folder", sTmp + "/plain", true},
      {"missing file in a temporary folder", sTmp + "/new/x", true},
  };
  for (const auto& c : kCases) {
    CTextUrlFs fs;
    TavTermErr err;
    CStr sErr;
    const bool bOk = DoesNotDamageSystem(CStr(c.sPath.c_str()), true, &fs, err, sErr);
    EXPECT_EQ(bOk, c.bAllowed) << c.pszLabel << ": " << c.sPath;
    if (!bOk && !c.bAllowed) {
      EXPECT_EQ(err, TavTErr_AccessDenied) << c.pszLabel;
      // The message quotes the path as the caller gave it, dots and links included, not the
      // location it resolves to.
      EXPECT_EQ(S(sErr), "Skip operation that would damage system: " + c.sPath) << c.pszLabel;
    }
  }
}

// An operation on a name (a deletion, a move) judges where the name lies:
// a link in a user's folder that points into /etc is no system item, while
// a name reached through such a link still is. Regression: removing one's
// own link to /etc was refused with the guard's text.
TEST(SystemGuard, ANameIsJudgedWhereItLiesNotWhereItLeads) {
  CTempDir dir;
  ASSERT_EQ(symlink("/etc", dir.File("to-etc").c_str()), 0);
  ASSERT_EQ(symlink("/", dir.File("to-root").c_str()), 0);
  const std::string sTmp = dir.Path();
  // The last name of a path is left unresolved, while the folders before it are followed. So
  // "to-etc" lies in the temporary folder, but "to-etc/passwd" lies in /etc. A final "." names the
  // folder the path leads to, so "to-root/etc/." is judged as /etc.
  const struct {
    const char* pszLabel;
    std::string sPath;
    bool bAllowed;
  } kCases[] = {
      {"a link to /etc itself", sTmp + "/to-etc", true},
      {"a link to / itself", sTmp + "/to-root", true},
      {"a name through a link to /etc", sTmp + "/to-etc/passwd", false},
      {"a name through a link to /, then up", sTmp + "/to-root/../etc/x", false},
      {"a name ending in dots", sTmp + "/to-root/etc/.", false},
      {"a system folder", "/etc", false},
      {"inside a system folder", "/etc/passwd", false},
      {"the whole computer", "/", false},
      {"a user's file", "/home/alice/x", true},
  };
  for (const auto& c : kCases) {
    CTextUrlFs fs;
    TavTermErr err;
    CStr sErr;
    const bool bOk = DoesNotDamageSystemName(CStr(c.sPath.c_str()), true, &fs, err, sErr);
    EXPECT_EQ(bOk, c.bAllowed) << c.pszLabel << ": " << c.sPath;
    if (!bOk && !c.bAllowed) {
      EXPECT_EQ(S(sErr), "Skip operation that would damage system: " + c.sPath) << c.pszLabel;
    }
    // What the link leads to stays protected for every other operation.
    if (c.bAllowed && c.sPath.rfind(sTmp, 0) == 0) {
      // rfind from position 0 is a prefix test that picks the two allowed links in the temporary
      // folder. The /home/alice/x row is left out because both checks allow it.
      EXPECT_FALSE(DoesNotDamageSystem(CStr(c.sPath.c_str()), true, &fs, err, sErr)) << c.pszLabel;
    }
  }
}

TEST(SystemGuard, OtherFileSystemsUnplacedPathsAndSwitchedOff) {
  TavTermErr err;
  CStr sErr;
  CTextUrlFs sftp;
  sftp.sPrefix = "sftp://h";
  EXPECT_TRUE(DoesNotDamageSystem("/etc/passwd", true, &sftp, err, sErr)) << "never local";
  CTextUrlFs plain;
  plain.sPrefix = "";
  EXPECT_FALSE(DoesNotDamageSystem("/etc/passwd", true, &plain, err, sErr)) << "a plain path";
  // Empty prefix and empty path give an empty URL; what cannot be located is refused rather than
  // let through.
  EXPECT_FALSE(DoesNotDamageSystem("", true, &plain, err, sErr)) << "a path it cannot place";
  EXPECT_EQ(err, TavTErr_AccessDenied);
  // With the check switched off the null file system does not matter. With it on, null is refused
  // with a Failure code, which a caller can tell apart from the AccessDenied of a guarded path.
  EXPECT_TRUE(DoesNotDamageSystem("/etc/passwd", false, nullptr, err, sErr));
  EXPECT_FALSE(DoesNotDamageSystem("/x", true, nullptr, err, sErr));
  EXPECT_EQ(err, TavTErr_Failure);
  EXPECT_EQ(S(sErr), "DoesNotDamageSystem: null FS instance");
}

TEST(SystemGuard, RealLocation) {
  CTempDir dir;
  ASSERT_EQ(symlink("/etc", dir.File("l").c_str()), 0);
  char szReal[PATH_MAX];
  ASSERT_NE(realpath(dir.Path().c_str(), szReal), nullptr);
  const std::string sReal = szReal;
  EXPECT_EQ(S(QzRealLocalLocation(CStr((dir.Path() + "/l/x/../y").c_str()))), "/etc/y");
  EXPECT_EQ(S(QzRealLocalLocation(CStr((dir.Path() + "//a/./b/..").c_str()))), sReal + "/a");
  EXPECT_EQ(S(QzRealLocalLocation("/../../x")), "/x");
  EXPECT_EQ(S(QzRealLocalLocation("")), "/");
}

// The real location is the one realpath(3) gives for the longest leading
// part that exists, the rest applied as text: links in the middle and at
// the end, dangling links, a file used as a folder, "..", devices, pipes
// and names not there yet.
TEST(SystemGuard, RealLocationIsWhatRealpathFinds) {
  CTempDir dir;
  char szReal[PATH_MAX];
  ASSERT_NE(realpath(dir.Path().c_str(), szReal), nullptr);
  const std::string sTop = szReal;
  ASSERT_EQ(mkdir(dir.File("d").c_str(), 0755), 0);
  ASSERT_EQ(mkdir(dir.File("d/e").c_str(), 0755), 0);
  dir.Write("d/f", "x");
  ASSERT_EQ(symlink("d", dir.File("to-d").c_str()), 0);
  ASSERT_EQ(symlink("to-d/e", dir.File("to-e").c_str()), 0);
  ASSERT_EQ(symlink("d/f", dir.File("to-f").c_str()), 0);
  ASSERT_EQ(symlink("nowhere", dir.File("dangling").c_str()), 0);
  ASSERT_EQ(symlink("/etc", dir.File("to-etc").c_str()), 0);
  // Two links that point at each other make realpath fail, so for "loop1/x" the longest part that
  // resolves is the temporary folder and both names remain as text.
  ASSERT_EQ(symlink("loop2", dir.File("loop1").c_str()), 0);
  ASSERT_EQ(symlink("loop1", dir.File("loop2").c_str()), 0);
  // A plain open of a pipe for reading waits for a writer, so a resolver that opened it that way
  // would hang here.
  ASSERT_EQ(mkfifo(dir.File("fifo").c_str(), 0644), 0);
  // What the location was before it was read back from /proc: realpath of
  // every leading part, longest first.
  auto byRealpath = [](const std::string& sPath) {
    std::vector<std::string> names;
    size_t nStart = 0;
    for (size_t i = 0; i <= sPath.size(); ++i) {
      if (i < sPath.size() && sPath[i] != '/') continue;
      if (i > nStart) names.push_back(sPath.substr(nStart, i - nStart));
      nStart = i + 1;
    }
    // The longest leading part realpath finds ("/" when none), then the
    // rest of the names applied as text.
    size_t n = names.size();
    std::string sBase = "/";
    // When the loop ends, n is the number of names covered by sBase. For "to-f/x" the full path
    // fails because to-f leads to a file, the next try gives d/f, and "x" is left to be added as
    // text.
    for (; n > 0; --n) {
      std::string sLead;
      for (size_t i = 0; i < n; ++i) sLead += "/" + names[i];
      char sz[PATH_MAX];
      if (realpath(sLead.c_str(), sz) != nullptr) {
        sBase = sz;
        break;
      }
    }
    std::vector<std::string> parts;
    for (size_t i = 1, j; i < sBase.size(); i = j + 1) {
      j = sBase.find('/', i);
      if (j == std::string::npos) j = sBase.size();
      parts.push_back(sBase.substr(i, j - i));
    }
    for (size_t i = n; i < names.size(); ++i) {
      if (names[i] == ".") continue;
      if (names[i] == "..") {
        // For "d/f/../e" realpath fails beyond the file, so "..", applied as text, removes "f" and
        // the result ends in d/e. At the root there is nothing to remove.
        if (!parts.empty()) parts.pop_back();
      } else {
        parts.push_back(names[i]);
      }
    }
    std::string s;
    for (const std::string& sPart : parts) s += "/" + sPart;
    return s.empty() ? std::string("/") : s;
  };
  const std::string t = dir.Path();
  const std::string kPaths[] = {
      t + "/d/f",          t + "/d/e",           t + "/to-d/f",        t + "/to-e",
      t + "/to-e/../f",    t + "/to-f",          t + "/to-f/x",        t + "/d/f/../e",
      t + "/dangling",     t + "/dangling/x",    t + "/to-etc/passwd", t + "/to-etc/new/x",
      t + "/loop1/x",      t + "/fifo",          t + "/new/deeper/x",  t + "/./d/./e/../..",
      "/dev/null",         "/proc/self/exe",     "/",                  "/../..",
      t + "/to-d/../to-f", "/etc/passwd/x",      "/nonexistent-zq",
  };
  for (const std::string& sPath : kPaths) {
    EXPECT_EQ(S(QzRealLocalLocation(CStr(sPath.c_str()))), byRealpath(sPath)) << sPath;
  }
  EXPECT_EQ(S(QzRealLocalLocation(CStr((t + "/to-e").c_str()))), sTop + "/d/e");
}

// The parent is cut at whole names: "/a/bc/x" and "/a/bd/y" share the text "/a/b" but only the
// folder "/a". A folder listed with its child is itself the parent.
TEST(CommonParent, Selections) {
  const struct {
    const char* pszLabel;
    std::vector<const char*> paths;
    const char* pszParent;
  } kCases[] = {
      {"siblings", {"/a/b/c.txt", "/a/b/d.txt"}, "/a/b"},
      {"names sharing a start", {"/a/bc/x", "/a/bd/y"}, "/a"},
      {"folder and its child", {"/a/b", "/a/b/c"}, "/a/b"},
      {"one path", {"/a/b/c"}, "/a/b"},
      {"only the root shared", {"/a", "/b"}, ""},
      {"nothing shared", {"/a", "b"}, ""},
      {"no paths", {}, ""},
  };
  for (const auto& c : kCases) {
    TAV::CTavList<CStr> paths;
    for (const char* psz : c.paths) paths.AddTail(CStr(psz));
    EXPECT_EQ(S(QzGetCommonParentFolder(paths)), c.pszParent) << c.pszLabel;
  }
}

TEST(CommonParent, RemovePrefix) {
  TAV::CTavList<CStr> paths;
  paths.AddTail(CStr("/a/b/c"));
  paths.AddTail(CStr("/a/b/d/e"));
  // Edits the list in place and cuts "/a/b" without the slash after it, so the shortened paths
  // still begin with one.
  ASSERT_TRUE(RemoveCommonPrefix(paths, QzGetCommonParentFolder(paths)));
  EXPECT_EQ(S(paths.GetHead()), "/c");
  EXPECT_EQ(S(paths.GetTail()), "/d/e");
  CStr s("/x/y");
  RemoveCommonPrefix1(s, "");
  EXPECT_EQ(S(s), "/x/y");
  CAssertCapture capture;
  RemoveCommonPrefix1(s, "/z");
  EXPECT_EQ(S(s), "/x/y") << "a path without the prefix stays";
  // Compares the source text of the failed condition, so renaming a parameter in that assertion
  // breaks this test.
  EXPECT_EQ(capture.Exprs(), std::vector<std::string>{"strncmp(str, sPfx, sPfx.GetLength()) == 0"});
}

TEST(EncryptedLook, Names) {
  // For these names 23 characters is the shortest length that counts as encrypted. A dot rules a
  // name out even at 40 characters.
  EXPECT_FALSE(QzItemNameLooksEncrypted(CStr(std::string(22, 'a').c_str())));
  EXPECT_TRUE(QzItemNameLooksEncrypted(CStr(std::string(23, 'a').c_str())));
  EXPECT_TRUE(QzItemNameLooksEncrypted("AbC+dEf-GhI/jKl_MnO0123"));
  EXPECT_FALSE(QzItemNameLooksEncrypted(CStr((std::string(39, 'a') + ".").c_str())));
}

TEST(EncryptedLook, Folders) {
  // Puts the encrypted-looking names first: "Zx", 30 letters and a number pass the length rule
  // with no dot, while the plain names contain one. The list is allocated with new, so the caller
  // must own it, here through unique_ptr.
  auto List = [](int nEncrypted, int nPlain) {
    auto* p = new TAV::CTavList<CFileInfo>;
    for (int i = 0; i < nEncrypted + nPlain; ++i) {
      CFileInfo fi;
      fi.sNameA = i < nEncrypted ? CStr(("Zx" + std::string(30, 'q') + std::to_string(i)).c_str())
                                 : CStr(("plain-" + std::to_string(i) + ".txt").c_str());
      p->AddTail(fi);
    }
    return p;
  };
  // Fixes the rand() sequence, so a choice drawn from it falls the same way in each run.
  srand(7);
  TAV::CTavList<CFileInfo> none;
  // The result is a grade, not a yes or no: 1 when the names all look encrypted, 2 when one of ten
  // does not, 0 for two of ten or for an empty folder.
  EXPECT_EQ(QzFolderLooksEncrypted(none, 5), 0);
  std::unique_ptr<TAV::CTavList<CFileInfo>> one(List(1, 0));
  EXPECT_EQ(QzFolderLooksEncrypted(*one, 5), 1);
  std::unique_ptr<TAV::CTavList<CFileInfo>> onePlain(List(9, 1));
  EXPECT_EQ(QzFolderLooksEncrypted(*onePlain, 5), 2);
  std::unique_ptr<TAV::CTavList<CFileInfo>> twoPlain(List(8, 2));
  EXPECT_EQ(QzFolderLooksEncrypted(*twoPlain, 5), 0);
}

TEST(ColdStorage, ArchiveClasses) {
  const struct {
    const char* pszClass;
    bool bCold;
  } kCases[] = {{"GLACIER", true},       {"glacier_ir", true}, {"DEEP_ARCHIVE", true},
                {"GLACIER_DEEP", false}, {"STANDARD", false},  {"", false}};
  for (const auto& c : kCases) {
    QzConnectInfo conn;
    conn.m_sStorageClassA = c.pszClass;
    EXPECT_EQ(QzIsColdStorageClass(conn), c.bCold) << c.pszClass;
  }
}

TEST(IgnoreStop, GuardsNest) {
  ICopyCallbacks cb;
  cb.cbSetStop(false, "soft");
  TavTermErr err;
  CStr sErr;
  {
    TavAutoIgnoreStop outer(&cb);
    {
      TavAutoIgnoreStop inner(&cb);
      EXPECT_FALSE(cb.cbShouldStop(err, sErr));
    }
    // The end of the inner guard must not lift the outer one's effect; a plain on/off flag cleared
    // by each destructor would fail here.
    EXPECT_FALSE(cb.cbShouldStop(err, sErr));
  }
  EXPECT_TRUE(cb.cbShouldStop(err, sErr));
  TavAutoIgnoreStop none(nullptr);
}

}  // namespace
}  // namespace zemo::test
