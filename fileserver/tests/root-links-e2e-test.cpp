// root-links-e2e-test.cpp: roots, moves and deletions through links, over
// the wire as a signed-in user of the server: a root that is a link (to the
// top of the computer or to another user's folder), named by "Connect" or
// by "SetRootDir", leaves the session with no root rather than a wider one;
// moves never carry a link out of the served folder; a link is deleted as
// a link. Beside the users' folders lies "outside", whose snapshot must not
// change and whose secret must never be read.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <map>
#include <string>
#include <utility>

#include "fileserver/tests/main-server-test-util.h"

namespace zemo::test {
namespace {

using Headers = std::map<std::string, std::string>;

// Every item below `sFolder` (links not followed) with its kind, size,
// permissions, modification time and content or link text.
void Snapshot(const std::string& sFolder, const std::string& sRel,
              std::map<std::string, std::string>& out) {
  DIR* pDir = opendir((sFolder + sRel).c_str());
  if (pDir == nullptr) return;
  while (dirent* pEntry = readdir(pDir)) {
    const std::string sName = pEntry->d_name;
    if (sName == "." || sName == "..") continue;
    const std::string sItem = sRel + "/" + sName;
    const std::string sPath = sFolder + sItem;
    struct stat st;
    if (lstat(sPath.c_str(), &st) != 0) continue;
    std::string sValue = std::to_string(st.st_mode) + " " + std::to_string(st.st_size) + " " +
                         std::to_string(st.st_mtim.tv_sec) + "." +
                         std::to_string(st.st_mtim.tv_nsec) + " ";
    if (S_ISLNK(st.st_mode)) {
      char sz[4096];
      const ssize_t n = readlink(sPath.c_str(), sz, sizeof sz);
      sValue += std::string(sz, n > 0 ? static_cast<size_t>(n) : 0);
    } else if (S_ISREG(st.st_mode)) {
      sValue += ReadFile(sPath);
    }
    out[sItem] = sValue;
    if (S_ISDIR(st.st_mode)) Snapshot(sFolder, sItem, out);
  }
  closedir(pDir);
}

std::map<std::string, std::string> Snapshot(const std::string& sFolder) {
  std::map<std::string, std::string> out;
  Snapshot(sFolder, "", out);
  return out;
}

// The number of components of an absolute path.
int Depth(const std::string& sPath) {
  int n = 0;
  for (size_t i = 0; i < sPath.size(); i++) {
    if (sPath[i] == '/' && i + 1 < sPath.size() && sPath[i + 1] != '/') n++;
  }
  return n;
}

std::string Climb(int n) {
  std::string s;
  for (int i = 0; i < n; i++) s += i == 0 ? ".." : "/..";
  return s;
}

class RootLinks : public FileServerE2E {
 protected:
  void SetUp() override {
    FileServerE2E::SetUp();
    ASSERT_EQ(mkdir(m_dir.File("outside").c_str(), 0755), 0);
    WriteFile(m_dir.File("outside/secret.txt"), "outside secret");
    ASSERT_EQ(mkdir(m_dir.File("outside/full").c_str(), 0755), 0);
    for (const char* psz : {"one", "two", "three"})
      WriteFile(m_dir.File(std::string("outside/full/") + psz), psz);
    ASSERT_EQ(mkdir(m_dir.File("alice/docs").c_str(), 0755), 0);
    WriteFile(m_dir.File("alice/docs/a.txt"), "alpha");
    m_outside = Snapshot(m_dir.File("outside"));
    m_bob = Snapshot(m_dir.File("bob"));
  }
  void TearDown() override {
    EXPECT_EQ(Snapshot(m_dir.File("outside")), m_outside) << "the folder outside changed";
    EXPECT_EQ(Snapshot(m_dir.File("bob")), m_bob) << "bob's folder changed";
    FileServerE2E::TearDown();
  }

  // Nothing outside alice's folder is listed, read or written through `c`,
  // whether the session would be rooted at the computer's "/" or at the
  // link's target. The writes tried stay in the temporary folder either
  // way: "/new.txt" only where it would not be the computer's.
  void ExpectNothingOutside(CQztpClient& c, const std::string& sWhat, bool bTop) {
    SCOPED_TRACE(sWhat);
    CQztpResult r = c.Call("ListDir", "");
    EXPECT_FALSE(r.bOk) << r.sBody;
    for (const char* psz : {"etc", "proc", "secret.txt", "full"})
      EXPECT_EQ(r.sBody.find(psz), std::string::npos) << psz << " listed: " << r.sBody;
    const std::string sOutside = m_dir.File("outside");
    for (const std::string& sPath :
         {std::string("/etc/shadow"), std::string("/secret.txt"), sOutside + "/secret.txt"}) {
      r = c.Call("OpenFile", sPath, {{"dix", "5"}, {"rws-mode", "0"}});
      EXPECT_FALSE(r.bOk) << sPath;
      r = c.Call("ReadBuf", sPath, {{"dix", "5"}, {"length", "100"}});
      EXPECT_EQ(r.sBody.find("secret"), std::string::npos) << sPath << ": " << r.sBody;
      EXPECT_EQ(r.sBody.find("root:"), std::string::npos) << sPath << ": " << r.sBody;
    }
    const std::string sWrite = bTop ? sOutside + "/new.txt" : std::string("/new.txt");
    r = c.Call("OpenFile", sWrite, {{"dix", "6"}, {"rws-mode", "66"}});
    EXPECT_FALSE(r.bOk) << sWrite;
  }

  std::map<std::string, std::string> m_outside, m_bob;
};

// Regression: a relative link made deep in a chain of folders (where it
// stays inside) was moved to the top of the folder, where it leads to the
// computer's "/"; named as the root, the refused "SetRootDir" restored the
// old root by its path and re-rooted the session at "/". Now the move is
// refused, and the same link placed there by a program of the computer, a
// link to another user's folder or a path through a link out, named as the
// root by "Connect" or by "SetRootDir", leaves the session with no root:
// nothing outside is listed, read or written, and a good root brings the
// session back.
TEST_F(RootLinks, ARootThroughALinkLeavesTheSessionWithNoRoot) {
  const int nDepth = Depth(m_dir.File("alice")) + 1;
  CQztpClient c;
  OpenConnected(c, "alice");
  std::string sChain = "/alice";
  for (int i = 0; i < nDepth; i++) {
    sChain += "/f" + std::to_string(i);
    ASSERT_TRUE(c.Call("MakeFolder", sChain).bOk) << sChain;
  }
  CQztpResult r = c.Call("CreateLink", sChain + "/to-top", {{"target", Climb(nDepth)}});
  ASSERT_TRUE(r.bOk) << "inside where it is made: " << r.sErr;
  r = c.Call("MoveFile", sChain + "/to-top", {{"dest", "/alice/to-top"}});
  EXPECT_FALSE(r.bOk) << "the link would lead out of the folder at its new place";
  EXPECT_FALSE(Exists(m_dir.File("alice/to-top")));
  // Placed there by a program of the computer, and another to bob's folder.
  ASSERT_EQ(symlink(Climb(nDepth).c_str(), m_dir.File("alice/to-top").c_str()), 0);
  ASSERT_EQ(symlink("../bob", m_dir.File("alice/plant-bob").c_str()), 0);
  ASSERT_EQ(symlink("../outside", m_dir.File("alice/to-outside").c_str()), 0);

  for (const char* pszLink :
       {"/alice/to-top", "/alice/plant-bob", "/alice/to-outside", "/alice/to-outside/full"}) {
    const std::string sRoot = pszLink;
    const bool bTop = sRoot == "/alice/to-top";
    {
      CQztpClient byConnect;
      ASSERT_TRUE(byConnect.Open(m_nPort, "alice", "alice-pw"));
      r = byConnect.Call("Connect", sRoot);
      EXPECT_FALSE(r.bOk) << sRoot;
      ExpectNothingOutside(byConnect, "Connect " + sRoot, bTop);
      r = byConnect.Call("SetRootDir", sRoot);
      EXPECT_FALSE(r.bOk) << sRoot;
      ExpectNothingOutside(byConnect, "Connect, then SetRootDir " + sRoot, bTop);
    }
    CQztpClient bySetRoot;
    OpenConnected(bySetRoot, "alice");
    ASSERT_TRUE(bySetRoot.Call("SetRootDir", "/alice/docs").bOk);
    r = bySetRoot.Call("SetRootDir", sRoot);
    EXPECT_EQ(r.nStatus, 500) << sRoot;
    EXPECT_NE(r.sErr.find("cannot set root folder: "), std::string::npos) << r.sErr;
    if (sRoot.find("/full") == std::string::npos) {
      EXPECT_NE(r.sErr.find("not a folder of this file system: " + sRoot), std::string::npos)
          << r.sErr;
    }
    ExpectNothingOutside(bySetRoot, "SetRootDir " + sRoot, bTop);
    r = bySetRoot.Call("GetInfo", "/a.txt");
    EXPECT_FALSE(r.bOk) << "not even the old root is left";
    EXPECT_NE(r.sErr.find("no root folder"), std::string::npos) << r.sErr;
    r = bySetRoot.Call("SetRootDir", "/alice/docs");
    ASSERT_TRUE(r.bOk) << r.sErr;
    EXPECT_TRUE(bySetRoot.Call("GetInfo", "/a.txt").bOk);
  }
}

// Every link in alice's folder that leads anywhere leads inside it.
void ExpectNoLinkLeadsOut(const std::string& sHome) {
  std::map<std::string, std::string> items = Snapshot(sHome);
  for (const auto& [sItem, sValue] : items) {
    struct stat st;
    if (lstat((sHome + sItem).c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) continue;
    char szReal[PATH_MAX];
    if (realpath((sHome + sItem).c_str(), szReal) == nullptr) continue;
    EXPECT_EQ(std::string(szReal).rfind(sHome, 0), 0u) << sItem << " -> " << szReal;
  }
}

// Moves through the server never leave a link of the folder leading out:
// not the moved link, nor a relative link of a moved folder whose climb
// would leave the folder from the new place. Moves that keep the links
// inside go through.
TEST_F(RootLinks, MovesNeverCarryALinkOutOfTheFolder) {
  CQztpClient c;
  OpenConnected(c, "alice");
  for (const char* psz : {"/alice/d", "/alice/d/a", "/alice/d/a/b", "/alice/deep", "/alice/deep/x"})
    ASSERT_TRUE(c.Call("MakeFolder", psz).bOk) << psz;
  CQztpResult r = c.Call("CreateLink", "/alice/d/a/b/up", {{"target", "../../.."}});
  ASSERT_TRUE(r.bOk) << r.sErr;
  const struct {
    const char* pszVerb;
    const char* pszFrom;
    const char* pszTo;
    bool bAllowed;
  } kSteps[] = {
      {"MoveFile", "/alice/d/a/b/up", "/alice/up", false},
      {"MoveFolder", "/alice/d/a", "/alice/a", false},
      {"MoveFolderEx", "/alice/d/a", "/alice/a", false},
      {"MoveFolder", "/alice/d/a", "/alice/deep/x/a", true},
      {"MoveFolder", "/alice/deep/x/a", "/alice/a", false},
      {"MoveFolder", "/alice/deep", "/alice/d/deep", true},
  };
  for (const auto& step : kSteps) {
    SCOPED_TRACE(std::string(step.pszVerb) + " " + step.pszFrom + " " + step.pszTo);
    Headers headers = {{"dest", step.pszTo}};
    if (std::string(step.pszVerb) == "MoveFolderEx") headers["info-mode"] = "0";
    r = c.Call(step.pszVerb, step.pszFrom, headers);
    EXPECT_EQ(r.bOk, step.bAllowed) << r.sErr;
    if (!step.bAllowed) {
      EXPECT_NE(r.sErr.find("a link would lead outside the root folder"), std::string::npos)
          << r.sErr;
    }
    ExpectNoLinkLeadsOut(m_dir.File("alice"));
  }
  EXPECT_TRUE(Exists(m_dir.File("alice/d/deep/x/a/b/up")));
}

// A link a program of the computer made in alice's folder to /etc: what
// the guard refuses through it is named by alice's path, never by where
// her folder lies on the server, and the link itself is removed as a link
// (DeleteLink and DeleteFile alike), never followed.
TEST_F(RootLinks, AnEscapedLinkIsDeletedAsALinkAndRefusalsNameTheClientsPath) {
  for (const char* psz : {"alice/to-etc", "alice/to-etc-2"})
    ASSERT_EQ(symlink("/etc", m_dir.File(psz).c_str()), 0);
  CQztpClient c;
  OpenConnected(c, "alice");
  const std::string sProbe = "zemo-probe-" + std::to_string(getpid());
  CQztpResult r = c.Call("OpenFile", "/alice/to-etc/" + sProbe, {{"dix", "4"}, {"rws-mode", "66"}});
  EXPECT_FALSE(r.bOk);
  EXPECT_NE(r.sErr.find("Skip operation that would damage system: /alice/to-etc/" + sProbe),
            std::string::npos)
      << r.sErr;
  EXPECT_EQ(r.sErr.find(m_dir.Path()), std::string::npos) << "the server's path: " << r.sErr;
  EXPECT_FALSE(Exists("/etc/" + sProbe));
  for (const auto& [sVerb, sLink] :
       {std::pair<std::string, std::string>{"DeleteLink", "to-etc"}, {"DeleteFile", "to-etc-2"}}) {
    r = c.Call(sVerb, "/alice/" + sLink);
    EXPECT_TRUE(r.bOk) << sVerb << ": " << r.sErr;
    EXPECT_FALSE(Exists(m_dir.File("alice/" + sLink))) << sVerb;
  }
  EXPECT_TRUE(Exists("/etc/passwd"));
}

}  // namespace
}  // namespace zemo::test
