// file-server-session-texts-test.cpp: what the file-server session tells a
// client about its folders, end to end over the real session, home file
// system and local disk (file-server-session-fixture.h): the recursive
// "ListDir" of a tree, the whole-file checksum against md5sum, and the
// reason texts of failed verbs, which name the client's paths and never
// where the served folder lies on the server.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cctype>
#include <set>

#include "fileserver/tests/file-server-session-fixture.h"
#include "portable/files/tav-file-info.h"
#include "portable/streams/tav-stream.h"
#include "testsupport/peer-process.h"

namespace zemo::test {
namespace {

using FileServerTexts = FileServerSessionTest;

// The records of a reply body, in order.
std::vector<CFileInfo> Records(const std::string& sBody) {
  CStr sIn = C(sBody);
  TavStrStream stream(sIn);
  TavTermErr err;
  CStr sErr;
  stream.Open(true, err, sErr);
  std::vector<CFileInfo> records;
  while (!stream.IsEof()) {
    CFileInfo info;
    if (!info.GetTic(stream, err, sErr)) {
      ADD_FAILURE() << "unreadable record: " << S(sErr) << " in " << sBody;
      break;
    }
    records.push_back(info);
  }
  return records;
}

std::set<std::string> Names(const std::vector<CFileInfo>& records) {
  std::set<std::string> names;
  for (const CFileInfo& info : records) names.insert(S(info.sNameA));
  return names;
}

// A recursive "ListDir" walks the tree: entries named from the listed
// folder, links listed and never followed (neither the one that leads out
// of the served folder nor the one that loops back into it).
TEST_F(FileServerTexts, RecursiveListDirWalksTheTreeWithoutFollowingLinks) {
  ASSERT_EQ(mkdir(m_dir.File("root/sub/deep").c_str(), 0755), 0);
  m_dir.Write("root/sub/deep/c.txt", "charlie");
  ASSERT_EQ(symlink("..", m_dir.File("root/sub/up").c_str()), 0);
  CQztpReply r = Post("ListDir", "/docs", {{"recursive", "1"}});
  ASSERT_EQ(r.nStatus, 200) << r.Reason();
  EXPECT_EQ(r.Reason(), "SendingListing");
  const std::vector<CFileInfo> records = Records(r.sBody);
  EXPECT_EQ(Names(records),
            (std::set<std::string>{"a.txt", "out", "sub", "sub/b.txt", "sub/deep", "sub/deep/c.txt",
                                   "sub/up"}));
  EXPECT_EQ(records.size(), 7u) << "every item once";
  for (const CFileInfo& info : records) {
    if (info.sNameA == "out" || info.sNameA == "sub/up") {
      EXPECT_TRUE(info.bIsLink) << S(info.sNameA);
    }
    if (info.sNameA == "sub/deep/c.txt") {
      EXPECT_EQ(info.size, 7);
    }
  }
  EXPECT_EQ(r.sBody.find("secret"), std::string::npos) << r.sBody;

  // A subfolder lists from itself; the plain listing stays one level.
  r = Post("ListDir", "/docs/sub", {{"recursive", "1"}});
  ASSERT_EQ(r.nStatus, 200) << r.Reason();
  EXPECT_EQ(Names(Records(r.sBody)),
            (std::set<std::string>{"b.txt", "deep", "deep/c.txt", "up"}));
  r = Post("ListDir", "/docs/sub");
  ASSERT_EQ(r.nStatus, 200) << r.Reason();
  EXPECT_EQ(Names(Records(r.sBody)), (std::set<std::string>{"b.txt", "deep", "up"}));
}

// The walk has its own state: a recursive paged listing in progress keeps
// its place across a recursive "ListDir".
TEST_F(FileServerTexts, RecursiveListDirLeavesAPagedListingInPlace) {
  CQztpReply r = Post("ListDirPaged", "/docs", {{"recursive", "1"}, {"x-tav-page-size", "1"}});
  ASSERT_EQ(r.nStatus, 200) << r.Reason();
  const std::string sToken = r.Header("x-tav-next-page-token");
  ASSERT_FALSE(sToken.empty());
  std::set<std::string> names = Names(Records(r.sBody));
  ASSERT_EQ(Post("ListDir", "/docs", {{"recursive", "1"}}).nStatus, 200);
  r = Post("ListDirPaged", "/docs",
           {{"recursive", "1"}, {"x-tav-page-size", "10"}, {"x-tav-page-token", sToken}});
  ASSERT_EQ(r.nStatus, 200) << r.Reason();
  EXPECT_EQ(r.Header("x-tav-next-page-token"), "");
  for (const std::string& s : Names(Records(r.sBody))) names.insert(s);
  EXPECT_EQ(names, (std::set<std::string>{"a.txt", "out", "sub", "sub/b.txt"}));
}

TEST_F(FileServerTexts, RecursiveListDirOfAMissingFolderFails) {
  CQztpReply r = Post("ListDir", "/docs/nope", {{"recursive", "1"}});
  EXPECT_EQ(r.nStatus, 500);
  EXPECT_EQ(r.Kind(), "17") << r.Reason();
  EXPECT_EQ(r.sBody, "");
}

// The whole-file checksum is the MD5 of the file in upper-case hex, the
// text form of a 16-byte digest (block digests, by contrast, are lower
// case).
TEST_F(FileServerTexts, FileCheckSumIsTheMd5InUpperCase) {
  if (!HaveProgram("/usr/bin/md5sum")) GTEST_SKIP() << "no md5sum";
  std::string sData;
  for (int i = 0; i < 100000; i++) sData += static_cast<char>('a' + i % 23);
  m_dir.Write("root/sum.bin", sData);
  const std::string sOut = m_dir.File("md5.out");
  ASSERT_TRUE(RunToEnd({"sh", "-c", "md5sum " + m_dir.File("root/sum.bin") + " > " + sOut}));
  std::string sWant = ReadFile("md5.out").substr(0, 32);
  for (char& ch : sWant) ch = static_cast<char>(toupper(static_cast<unsigned char>(ch)));
  CQztpReply r = Post("GetFileCheckSum", "/docs/sum.bin");
  ASSERT_EQ(r.nStatus, 200) << r.Reason();
  EXPECT_EQ(r.Header("cksum"), sWant);
  EXPECT_EQ(r.Header("read"), "100000");
}

// The fault: failures of the local disk reached the client with the
// served folder's full local path ("cannot open file /srv/alice/x: ...").
// Every reason names the item by the client's path instead.
TEST_F(FileServerTexts, FailedVerbsNameTheClientsPathNotTheServers) {
  ASSERT_EQ(mkdir(m_dir.File("root/full").c_str(), 0755), 0);
  m_dir.Write("root/full/f.txt", "f");
  struct Case {
    const char* pszLabel;
    const char* pszVerb;
    const char* pszPath;
    CHeaderList headers;
    const char* pszClientPath;  // the path the reason must name
  } cases[] = {
      {"open a missing file", "OpenFile", "/docs/missing.txt", {{"dix", "4"}},
       "/docs/missing.txt"},
      {"open a missing file for download", "OpenDownload", "/docs/missing.txt", {},
       "/docs/missing.txt"},
      {"list a missing folder", "ListDir", "/docs/nope", {}, "/docs/nope"},
      {"page a missing folder", "ListDirPaged", "/docs/nope", {{"x-tav-page-size", "5"}},
       "/docs/nope"},
      {"delete a folder that is not empty", "DeleteFolder", "/docs/full", {}, "/docs/full"},
      {"delete it with records", "DeleteFolderEx", "/docs/full", {{"info-mode", "2"}},
       "/docs/full"},
      {"delete a missing file", "DeleteFile", "/docs/missing.txt", {}, "/docs/missing.txt"},
      {"make a folder that exists", "MakeFolder", "/docs/sub", {}, "/docs/sub"},
      {"move onto a missing folder", "MoveFile", "/docs/a.txt", {{"dest", "/docs/nope/a.txt"}},
       "/docs/nope/a.txt"},
      {"move a missing file", "MoveFileEx", "/docs/missing.txt",
       {{"dest", "/docs/moved.txt"}, {"info-mode", "3"}}, "/docs/missing.txt"},
      {"read a link that is none", "GetLinkInfo", "/docs/a.txt", {}, "/docs/a.txt"},
      {"times of a missing file", "GetFileModTime", "/docs/missing.txt", {},
       "/docs/missing.txt"},
      {"checksum of a missing file", "GetFileCheckSum", "/docs/missing.txt", {},
       "/docs/missing.txt"},
      {"copy a missing file", "CopyFileFs", "/docs/missing.txt", {{"dest", "/docs/copy.txt"}},
       "/docs/missing.txt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pszLabel);
    const CQztpReply r = Post(c.pszVerb, c.pszPath, c.headers);
    EXPECT_GE(r.nStatus, 400);
    const std::string sReason = r.Reason();
    EXPECT_EQ(sReason.find(m_dir.Path()), std::string::npos) << sReason;
    EXPECT_NE(sReason.find(c.pszClientPath), std::string::npos) << sReason;
  }
  EXPECT_EQ(ReadFile("root/full/f.txt"), "f");
  EXPECT_EQ(ReadFile("root/a.txt"), "alpha");
}

// Below a folder set as the session's root, the client's paths are the
// served folder's own, and so are the paths the reasons name.
TEST_F(FileServerTexts, ReasonsFollowTheSessionsRootFolder) {
  ASSERT_EQ(Post("SetRootDir", "/docs/sub").nStatus, 200);
  CQztpReply r = Post("OpenFile", "/missing.txt", {{"dix", "4"}});
  EXPECT_EQ(r.nStatus, 500);
  EXPECT_EQ(r.Reason().find(m_dir.Path()), std::string::npos) << r.Reason();
  EXPECT_NE(r.Reason().find(" /missing.txt"), std::string::npos) << r.Reason();
}

}  // namespace
}  // namespace zemo::test
