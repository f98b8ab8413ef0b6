// mounter-remote-units-test.cpp: the remote-computer mounter's rules that
// need no mount: mounted names, path translation, server names, open
// modes, the description of running commands and the hang check on a
// controlled clock.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "mounter/mounter-names.h"
#include "mounter/mounter-progress.h"
#include "mounter/qzsp-mounter-fs.h"
#include "portable/sys/tav-tick.h"

namespace {

using CStr = TAV::CStringT<char>;

// Copies by pointer and length, so the comparison covers the whole string even past a zero byte,
// and gtest prints it as text on a failure.
std::string S(const CStr& s) { return std::string(s.GetRawString(), s.GetLength()); }

// Each case adds one part to the name: the scheme and what follows the first dot of the host are
// dropped, share folders are joined with "-" and a trailing slash adds nothing, so
// "mac1.john.zemo/a/b/" gives "mac1-a-b". In a comment a space becomes "-" but a slash becomes
// "#": "a b/c" ends as "a-b#c".
TEST(MounterNamesTest, MountedNames) {
  struct Case {
    const char *pszLabel, *pszName, *pszComment, *pszPostfix, *pszWant;
  } cases[] = {
      {"plain name", "mac1", "", "", "mac1"},
      {"scheme dropped", "qztps://mac1", "", "", "mac1"},
      {"short dotted part dropped", "mac1.abc", "", "", "mac1"},
      {"account part dropped", "mac1.john.zemo", "", "", "mac1"},
      {"share suffix", "mac1.john.zemo/a/b/", "", "", "mac1-a-b"},
      {"comment", "mac1", "a b/c", "", "mac1-a-b#c"},
      {"postfix", "mac1", "", "2", "mac1-2"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(S(mountedNameWithUrl(c.pszName, c.pszComment, c.pszPostfix)), c.pszWant)
        << c.pszLabel;
}

// A "#" right after a capital letter that stands alone in its path part becomes ":", also in the
// second part ("/root-x/D#/a"); a further "#" becomes "-", and a small letter leaves the path as
// it is. A trailing slash is dropped, so "/" comes out empty.
TEST(MounterNamesTest, PathTranslation) {
  struct Case {
    const char *pszIn, *pszWant;
  } cases[] = {
      {"/E#", "/E:"},     {"/E##", "/E:-"},
      {"/e#", "/e#"},     {"/D#x/y", "/D:/y"},
      {"/E#/a", "/E:/a"}, {"/share/a/", "/share/a"},
      {"/", ""},          {"/root-x/D#/a", "/root-x/D:/a"},
  };
  for (const Case& c : cases) EXPECT_EQ(S(ZmTransPath(c.pszIn)), c.pszWant) << c.pszIn;
}

// The server name loses its scheme but keeps a trailing slash. The computer check ignores the
// scheme: set up with "qztps", it also accepts "qztp" for the same host.
TEST(MounterNamesTest, ServerNamesAndComputers) {
  EXPECT_EQ(S(serverNameWithUrl("qztps://mac1.john.zemo/")), "mac1.john.zemo/");
  EXPECT_EQ(S(serverNameWithUrl("qztp://mac1")), "mac1");
  CQzspMounterFileSystem fs;
  QzConnectInfo conn;
  conn.m_sUrlA = "qztps://mac1.john.zemo";
  fs.init(conn, "", "/tmp/unused-cache", 0, -1, "", "", false, false);
  EXPECT_TRUE(fs.isComputer("qztps://mac1.john.zemo"));
  EXPECT_TRUE(fs.isComputer("qztp://mac1.john.zemo"));
  EXPECT_FALSE(fs.isComputer("qztps://mac2.john.zemo"));
}

// The results are sums of bits: 529 is 512 + 16 + 1 and 530 is 512 + 16 + 2. With O_TRUNC a write
// gets 32 in place of 16 (545), while a read stays at 520.
TEST(MounterFilesTest, OpenModes) {
  struct Case {
    const char* pszLabel;
    int nFlags, nWant;
  } cases[] = {
      {"read", O_RDONLY, 520},
      {"write", O_WRONLY, 529},
      {"read-write", O_RDWR, 530},
      {"both access bits", O_RDWR | O_WRONLY, 530},
      {"write with truncation", O_WRONLY | O_TRUNC, 512 | 32 | 1},
      {"read ignores truncation", O_RDONLY | O_TRUNC, 520},
  };
  for (const Case& c : cases) {
    int nMode = 0;
    EXPECT_EQ(CQzspMounterFileSystem::UnixToQzFileOps(c.nFlags, nMode), 0) << c.pszLabel;
    EXPECT_EQ(nMode, c.nWant) << c.pszLabel;
  }
}

// Milliseconds, moved only by the tests, so minutes of waiting cost no time.
uint32_t g_nTick = 1000000;
uint32_t TestTick() { return g_nTick; }

class MounterHangTest : public ::testing::Test {
 protected:
  void SetUp() override { TavSetTickSource(TestTick); }
  // The tick source is global to the process; without this, later tests would still read the
  // frozen clock.
  void TearDown() override { TavSetTickSource(nullptr); }
  CQzspMounterFileSystem m_fs;
};

// The limit lies between the two paths: 100 characters stay whole, 101 are cut. The cut keeps the
// first 50 and the last 51, so at this length no character is lost and the exact place of " ... "
// shows.
TEST_F(MounterHangTest, DescriptionShortensLongPaths) {
  CMacInCommandTimeout a(&m_fs, "read file", CStr(std::string(100, 'a').c_str()));
  CMacInCommandTimeout b(&m_fs, "write file",
                         CStr((std::string(50, 'x') + std::string(51, 'y')).c_str()));
  TAV::CTavArray<CMacInCommandTimeout*> list;
  EXPECT_EQ(S(CMacInCommandTimeout::TimeoutDescription("qztps://m/", list)),
            "unknown timeout error");
  list.Add(&a);
  list.Add(&b);
  EXPECT_EQ(S(CMacInCommandTimeout::TimeoutDescription("qztps://m/", list)),
            "qztps://m/\r\nread file " + std::string(100, 'a') + "\r\nwrite file " +
                std::string(50, 'x') + " ... " + std::string(51, 'y') + "\r\n");
}

// The clock is set before the command is made, since its age counts from there. Each step sets the
// time from that same start, not from the step before: 180 s still passes, 181 s does not.
TEST_F(MounterHangTest, ACommandHangsOnlyAfterTheLimit) {
  g_nTick = 1000000;
  CMacInCommandTimeout c(&m_fs, "read file", "/share/a");
  struct Step {
    uint32_t nSeconds;
    bool bWant;
  } steps[] = {{6, true}, {41, true}, {180, true}, {181, false}};
  for (const Step& s : steps) {
    g_nTick = 1000000 + s.nSeconds * 1000;
    EXPECT_EQ(m_fs.timer(false), s.bWant) << s.nSeconds << " s";
  }
  // The clock still stands at 181 s, where `timer(false)` has just returned false; only the
  // argument differs.
  EXPECT_TRUE(m_fs.timer(true)) << "the final call never unmounts";
}

TEST_F(MounterHangTest, AFinishedCommandIsNoLongerWatched) {
  g_nTick = 1000000;
  { CMacInCommandTimeout c(&m_fs, "read file", "/share/a"); }
  // The inner scope has ended the command. At 500 s, far beyond the 180 s limit, one still on the
  // watch list would make the timer return false.
  g_nTick += 500 * 1000;
  EXPECT_TRUE(m_fs.timer(false));
}

// Two mounts (two processes) that delete an open file of the same name
// must not pick the same temporary name: the first name each process
// draws differs, and so do the names one process draws in a row.
TEST(MounterTempNameTest, NoTwoMountsDrawTheSameSequence) {
  // Both children start from the same copy of the parent's memory, so their names differ only if
  // something beyond that inherited state goes into them. The parent draws its own names only
  // after both forks.
  auto firstInChild = [] {
    int fds[2];
    EXPECT_EQ(pipe(fds), 0);
    pid_t pid = fork();
    if (pid == 0) {
      const CStr s = CQzspMounterFileSystem::openedFileTempName("/a/b");
      ssize_t n = write(fds[1], s.GetRawString(), static_cast<size_t>(s.GetLength()));
      // `_exit` skips the exit handlers and the buffered output inherited from the test process,
      // which would otherwise run or print a second time.
      _exit(n == s.GetLength() ? 0 : 1);
    }
    // With the parent's write end closed, a child that dies before writing gives end of file here
    // instead of a read that blocks for good.
    close(fds[1]);
    char buf[128];
    ssize_t n = read(fds[0], buf, sizeof buf);
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    return std::string(buf, n > 0 ? static_cast<size_t>(n) : 0);
  };
  const std::string s1 = firstInChild(), s2 = firstInChild();
  // "/a/b.tmp" is 8 characters, and the size check below asks for something after it. An empty
  // string from a failed child fails here too.
  EXPECT_EQ(s1.compare(0, 8, "/a/b.tmp"), 0) << s1;
  EXPECT_GT(s1.size(), 8u) << s1;
  EXPECT_NE(s1, s2);
  EXPECT_NE(S(CQzspMounterFileSystem::openedFileTempName("/a/b")),
            S(CQzspMounterFileSystem::openedFileTempName("/a/b")));
}

}  // namespace
