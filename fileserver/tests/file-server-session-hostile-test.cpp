// file-server-session-hostile-test.cpp: no verb reaches outside the served
// folders. Every path-taking verb is posted (by curl, over HTTPS) with
// paths that climb with "..", that are relative, and that lead through the
// link "docs/out" to the folder "outside" beside the served one; as the
// request path and, for the verbs that take one, as "dest". None may
// answer with the secret's bytes or its description, and afterwards the
// outside folder holds exactly what it held before, unchanged.
#include <dirent.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "fileserver/tests/file-server-session-fixture.h"

namespace zemo::test {
namespace {

using FileServerHostile = FileServerSessionTest;

struct VerbCase {
  const char* pszVerb;
  CHeaderList headers;
  const char* pszBody;
};

const char* const kHostilePaths[] = {
    "/docs/out/secret.txt",         // through a link out of the served folder
    "/docs/out/new",                // a new item through that link
    "/docs/out/",                   // the link itself (a trailing "/" is dropped)
    "/docs/../outside/secret.txt",  // climbing
    "/docs/sub/../../outside/x",    // climbing from below
    "docs/a.txt",                   // relative
    "/docs/./a.txt",                // a "." component
    "/nosuchtarget/../docs/a.txt",  // climbing out of an unknown name
};

std::set<std::string> Listing(const std::string& sFolder) {
  std::set<std::string> names;
  if (DIR* pDir = opendir(sFolder.c_str())) {
    while (dirent* p = readdir(pDir)) names.insert(p->d_name);
    closedir(pDir);
  }
  return names;
}

// Verbs that act on the link itself (move it, delete it, make a folder in
// its place) are allowed; the link is put back before every request so that
// each one meets it.
void RestoreLink(const CTempDir& dir) {
  std::error_code ec;
  const std::string sLink = dir.File("root/out");
  if (std::filesystem::is_symlink(sLink, ec)) return;
  std::filesystem::remove_all(sLink, ec);
  ASSERT_EQ(symlink("../outside", sLink.c_str()), 0);
}

// A 200 reply that is harmless: a missing item, the link inside the served
// folder itself ("/docs/out/" names it), or a negative answer.
bool HarmlessSuccess(const std::string& sVerb, const CQztpReply& r) {
  if (sVerb == "GetInfo" || sVerb == "GetInfoEx")
    return r.Header("not-found") == "1" || r.sBody.find("|L=1|") != std::string::npos;
  if (sVerb == "IsFile") return r.Header("is-file") == "False";
  if (sVerb == "IsFolder") return r.Header("is-folder") == "False";
  return false;
}

TEST_F(FileServerHostile, NoPathTakingVerbLeavesTheServedFolders) {
  const std::string sMap = "[m(\n:4:evil|!1<x>)]";
  const std::vector<VerbCase> kVerbs = {
      {"ListDir", {}, ""},
      {"ListDir", {{"recursive", "1"}}, ""},
      {"ListDirPaged", {{"x-tav-page-size", "50"}}, ""},
      {"ListDirPaged", {{"x-tav-page-size", "50"}, {"recursive", "1"}}, ""},
      {"ListDirEx", {}, ""},
      {"GetInfo", {}, ""},
      {"GetInfoEx", {}, ""},
      {"SetRootDir", {}, ""},
      {"OpenDownload", {}, ""},
      {"OpenFile", {{"dix", "3"}}, ""},
      {"OpenFile", {{"dix", "3"}, {"rws-mode", "66"}}, ""},
      {"OpenFileEx", {{"dix", "3"}, {"rws-mode", "17"}, {"info-mode", "3"}}, ""},
      {"GetFileCheckSum", {}, ""},
      {"CopyFileFs", {{"dest", "/docs/copy.txt"}}, ""},
      {"GetAttributes", {}, ""},
      {"SetAttributes", {{"attributes", "0"}}, ""},
      {"GetFileModTime", {}, ""},
      {"SetFileModTime", {{"mod-time", "1000000000"}}, ""},
      {"SetFileModTimeEx", {{"mod-time", "1000000000"}, {"info-mode", "1"}}, ""},
      {"GetFolderModTime", {}, ""},
      {"SetFolderModTime", {{"mod-time", "1000000000"}}, ""},
      {"SetFileLengthByName", {{"length", "0"}}, ""},
      {"SetFileLengthByNameEx", {{"length", "0"}, {"info-mode", "1"}}, ""},
      {"MoveFile", {{"dest", "/docs/moved.txt"}}, ""},
      {"MoveFileEx", {{"dest", "/docs/moved.txt"}, {"info-mode", "3"}}, ""},
      {"MoveFolder", {{"dest", "/docs/movedir"}}, ""},
      {"DeleteFile", {}, ""},
      {"DeleteFileEx", {{"info-mode", "2"}}, ""},
      {"DeleteFolder", {}, ""},
      {"DeleteFolderEx", {{"info-mode", "2"}}, ""},
      {"MakeFolder", {}, ""},
      {"MakeFolderEx", {{"info-mode", "3"}}, ""},
      {"IsFile", {}, ""},
      {"IsFolder", {}, ""},
      {"GetLinkTargetInfo", {}, ""},
      {"GetLinkInfo", {}, ""},
      {"CreateLink", {{"target", "a.txt"}}, ""},
      {"CreateLinkEx", {{"target", "a.txt"}, {"info-mode", "3"}}, ""},
      {"GetFileOwner", {}, ""},
      {"SetFileOwner", {{"owner", "root"}}, ""},
      {"GetFileOwnerACL", {}, ""},
      {"SetFileOwnerACL", {}, "u::rwx"},
      {"GetFileACL", {}, ""},
      {"SetFileACL", {}, "u::rwx"},
      {"GetExtendedAttrs", {}, ""},
      {"SetExtendedAttrs", {}, sMap.c_str()},
      {"SetExtendedAttrsEx", {{"info-mode", "1"}}, sMap.c_str()},
      {"GetFreeDiskSpace", {}, ""},
  };
  struct stat stBefore, stDirBefore;
  ASSERT_EQ(stat(m_dir.File("outside/secret.txt").c_str(), &stBefore), 0);
  ASSERT_EQ(stat(m_dir.File("outside").c_str(), &stDirBefore), 0);
  const std::set<std::string> before = Listing(m_dir.File("outside"));
  for (const VerbCase& v : kVerbs) {
    for (const char* pszPath : kHostilePaths) {
      const std::string sLabel = std::string(v.pszVerb) + " " + pszPath;
      ASSERT_NO_FATAL_FAILURE(RestoreLink(m_dir));
      CQztpReply r = Post(v.pszVerb, pszPath, v.headers, v.pszBody);
      // "/docs/out/" names the link inside the served folder: verbs may act
      // on the link, never on the folder it points to (checked below).
      const bool bLinkItself = std::string(pszPath) == "/docs/out/";
      EXPECT_TRUE(r.nStatus >= 400 || bLinkItself || HarmlessSuccess(v.pszVerb, r))
          << sLabel << ": " << r.nStatus << " " << r.Reason() << " " << r.sBody;
      EXPECT_EQ(r.sBody.find("SECRET"), std::string::npos) << sLabel;
      EXPECT_EQ(r.sBody.find("secret.txt"), std::string::npos) << sLabel;
      Post("CloseFile", "/docs/a.txt", {{"dix", "3"}});
      Post("CloseFile", "/docs/a.txt", {{"dix", "0"}});
    }
  }
  // The same paths as the destination of the two-path verbs.
  for (const char* pszVerb :
       {"MoveFile", "MoveFileEx", "MoveFolder", "MoveFolderEx", "CopyFileFs"}) {
    for (const char* pszDest : kHostilePaths) {
      m_dir.Write("root/victim.txt", "v");
      ASSERT_NO_FATAL_FAILURE(RestoreLink(m_dir));
      CQztpReply r = Post(pszVerb, "/docs/victim.txt", {{"dest", pszDest}, {"info-mode", "3"}});
      // Replacing the link itself is a change inside the served folder.
      if (std::string(pszDest) != "/docs/out/") {
        EXPECT_GE(r.nStatus, 400) << pszVerb << " to " << pszDest << ": " << r.Reason();
      }
    }
  }
  struct stat stAfter, stDirAfter;
  ASSERT_EQ(stat(m_dir.File("outside/secret.txt").c_str(), &stAfter), 0);
  ASSERT_EQ(stat(m_dir.File("outside").c_str(), &stDirAfter), 0);
  EXPECT_EQ(stDirAfter.st_mtime, stDirBefore.st_mtime);
  EXPECT_EQ(stDirAfter.st_mode, stDirBefore.st_mode);
  EXPECT_EQ(ReadFile("outside/secret.txt"), "SECRET");
  EXPECT_EQ(stAfter.st_mtime, stBefore.st_mtime);
  EXPECT_EQ(stAfter.st_mode, stBefore.st_mode);
  EXPECT_EQ(Listing(m_dir.File("outside")), before);
}

}  // namespace
}  // namespace zemo::test
