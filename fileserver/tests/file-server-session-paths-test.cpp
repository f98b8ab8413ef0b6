// file-server-session-paths-test.cpp: paths and link targets that a client
// sends, posted through the real session over the local file system.
// Regressions: a path ending in an escaped NUL and more ("readme.txt%00junk")
// was served as the file before the NUL; and a link could be led outside
// the served folder in two steps ("esc -> x/up/../../outside" while "x" was
// missing, then "x" made and "x/up -> ..").
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "fileserver/tests/file-server-session-fixture.h"

namespace zemo::test {
namespace {

using namespace std::string_literals;

using FileServerPaths = FileServerSessionTest;

bool Exists(const std::string& sPath) {
  struct stat st;
  return lstat(sPath.c_str(), &st) == 0;
}

TEST_F(FileServerPaths, PathsWithNulAreRefusedBeforeAnyVerb) {
  const struct {
    const char* pszLabel;
    const char* pszVerb;
    std::string sPath;
    CHeaderList headers;
    const char* pszReason;
  } cases[] = {
      {"read the file before the NUL",
       "OpenDownload",
       "/docs/a.txt\0junk"s,
       {},
       "PathSrc holds a NUL byte: /docs/a.txt&#0;junk"},
      {"describe it", "GetInfo", "/docs/a.txt\0"s, {}, "PathSrc holds a NUL byte: /docs/a.txt&#0;"},
      {"create a file",
       "OpenFile",
       "/docs/new.txt\0x"s,
       {{"dix", "4"}, {"rws-mode", "66"}},
       "PathSrc holds a NUL byte: /docs/new.txt&#0;x"},
      {"a dot-dot hidden by the NUL",
       "ListDir",
       "/docs/sub/..\0x"s,
       {},
       "PathSrc holds a NUL byte: /docs/sub/..&#0;x"},
      {"delete",
       "DeleteFile",
       "/docs/a.txt\0junk"s,
       {},
       "PathSrc holds a NUL byte: /docs/a.txt&#0;junk"},
      {"move to a destination with a NUL",
       "MoveFile",
       "/docs/a.txt",
       {{"dest", "/docs/b.txt%00junk"}},
       "PathDst holds a NUL byte: /docs/b.txt&#0;junk"},
      {"a link target with a NUL",
       "CreateLink",
       "/docs/l",
       {{"target", "a.txt%00/../../x"}},
       "target holds a NUL byte: a.txt&#0;/../../x"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pszLabel);
    const CQztpReply r = Post(c.pszVerb, c.sPath, c.headers);
    EXPECT_EQ(r.nStatus, 400);
    EXPECT_EQ(r.Kind(), "9");
    EXPECT_EQ(r.Reason(), c.pszReason);
    EXPECT_EQ(r.sBody.find("alpha"), std::string::npos);
  }
  EXPECT_EQ(ReadFile("root/a.txt"), "alpha");
  EXPECT_FALSE(Exists(m_dir.File("root/new.txt")));
  EXPECT_FALSE(Exists(m_dir.File("root/b.txt")));
  EXPECT_FALSE(Exists(m_dir.File("root/l")));
  // Without the NUL the same file is served as before.
  EXPECT_EQ(Post("OpenDownload", "/docs/a.txt").nStatus, 200);
}

TEST_F(FileServerPaths, TwoStepLinkEscapeIsRefused) {
  const CHeaderList kEscape = {{"target", "x/up/../../outside/secret.txt"}};
  CQztpReply r = Post("CreateLink", "/docs/esc", kEscape);
  EXPECT_EQ(r.nStatus, 500);
  EXPECT_EQ(r.Kind(), "7") << r.Reason();
  EXPECT_FALSE(Exists(m_dir.File("root/esc")));
  // The second step alone is harmless and still works.
  ASSERT_EQ(Post("MakeFolder", "/docs/x").nStatus, 200);
  r = Post("CreateLink", "/docs/x/up", {{"target", ".."}});
  ASSERT_EQ(r.nStatus, 200) << r.Reason();
  EXPECT_FALSE(Exists(m_dir.File("root/esc")));
  r = Post("CreateLinkEx", "/docs/esc", {kEscape[0], {"info-mode", "0"}});
  EXPECT_EQ(r.nStatus, 500);
  EXPECT_EQ(r.Kind(), "7") << r.Reason();
  EXPECT_FALSE(Exists(m_dir.File("root/esc")));
}

TEST_F(FileServerPaths, LinkTargetsThatMayLeaveAreRefusedInsideOnesMade) {
  ASSERT_EQ(mkdir(m_dir.File("root/x").c_str(), 0755), 0);
  ASSERT_EQ(symlink("..", m_dir.File("root/x/up").c_str()), 0);
  const struct {
    const char* pszLabel;
    std::string sTarget;
    bool bMade;
  } cases[] = {
      {"dot-dot after a missing name", "missing/../a.txt", false},
      {"nested missing names", "sub/m1/m2/../../../a.txt", false},
      {"absolute outside", "/etc/passwd", false},
      {"absolute to the served folder, then up", m_dir.File("root") + "/../outside", false},
      {"through the existing link that leaves", "out/secret.txt", false},
      {"through an inside link, then above", "x/up/../outside", false},
      {"a file beside it", "a.txt", true},
      {"into a folder and back", "sub/../a.txt", true},
      {"through an inside link", "x/up/sub/b.txt", true},
      {"a name that comes later", "later/deeper.txt", true},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pszLabel);
    const std::string sName = "l" + std::to_string(++n);
    const CQztpReply r = Post("CreateLink", "/docs/" + sName, {{"target", c.sTarget}});
    EXPECT_EQ(r.nStatus, c.bMade ? 200 : 500) << r.Reason();
    EXPECT_EQ(Exists(m_dir.File("root/" + sName)), c.bMade);
    if (!c.bMade) {
      EXPECT_EQ(r.Kind(), "7") << r.Reason();
    }
  }
  EXPECT_EQ(ReadFile("root/l9"), "bravo");
  EXPECT_EQ(ReadFile("outside/secret.txt"), "SECRET");
}

}  // namespace
}  // namespace zemo::test
