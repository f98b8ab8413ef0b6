// mounter-tools-test.cpp: a local folder mounted through the user-mode
// driver, worked on by real tools as processes; every result is checked
// in the backing folder directly.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <string>

#include "mounter/tests/mounter-test-support.h"

namespace {

using zemo::test::RunTool;

// Tests work in both directions: they write into `m_back` behind the mount and read through
// `Mnt()`, or change things through `Mnt()` and look in `m_back`. `m_parent` holds the mount
// folder and also scratch files that must stay outside the mount. Where the folder's contents
// can't tell how a result came about, the counters of `m_pFs` do. Each test gets its own mount,
// and is skipped without root or /dev/fuse.
class MounterToolsTest : public zemo::test::CMountFixture<> {};

// The files are made after the mount is up, so the listing must come from the backing folder as it
// is now, not as it was at the start.
TEST_F(MounterToolsTest, ListStatAndCatShowTheBackingFiles) {
  m_back.Write("a.txt", "hello");
  ASSERT_EQ(mkdir(m_back.File("sub").c_str(), 0755), 0);
  m_back.Write("sub/b.txt", "bee");
  std::string sOut;
  ASSERT_EQ(RunTool({"/bin/ls", "-l", m_sMnt}, &sOut), 0) << sOut;
  EXPECT_NE(sOut.find("a.txt"), std::string::npos) << sOut;
  EXPECT_NE(sOut.find("sub"), std::string::npos) << sOut;
  ASSERT_EQ(RunTool({"/usr/bin/stat", "-c", "%s %F", Mnt("a.txt")}, &sOut), 0) << sOut;
  EXPECT_EQ(sOut, "5 regular file\n");
  ASSERT_EQ(RunTool({"/bin/cat", Mnt("a.txt"), Mnt("sub/b.txt")}, &sOut), 0) << sOut;
  EXPECT_EQ(sOut, "hellobee");
  // The tool must see ENOENT itself, not just some failure: the text looked for is the system's
  // message for that error.
  EXPECT_NE(RunTool({"/bin/cat", Mnt("missing")}, &sOut), 0);
  EXPECT_NE(sOut.find("No such file"), std::string::npos) << sOut;
}

TEST_F(MounterToolsTest, CopyAndDdWithFsyncReachTheBackingFolder) {
  std::string sBig;
  // The pattern repeats every 26 bytes and 4096 is no multiple of 26, so neighbouring pages start
  // with different letters (page 1 starts with "o") and a swapped or shifted page shows. 300000
  // bytes also end in a partly filled page.
  for (int i = 0; i < 300000; ++i) sBig += static_cast<char>('a' + i % 26);
  m_parent.Write("big.src", sBig);
  std::string sOut;
  ASSERT_EQ(RunTool({"/bin/cp", m_parent.File("big.src"), Mnt("big.txt")}, &sOut), 0) << sOut;
  // `cp` does not sync, so its writes must have reached the backing folder by the time it has
  // closed the file and ended.
  EXPECT_EQ(m_back.Read("big.txt"), sBig);
  ASSERT_EQ(RunTool({"/bin/cp", Mnt("big.txt"), m_parent.File("back.txt")}, &sOut), 0) << sOut;
  EXPECT_EQ(m_parent.Read("back.txt"), sBig);
  // Taken after the copies, so that only the `dd` run can raise the count.
  int nFlushes = m_pFs->m_nFlushes;
  ASSERT_EQ(
      RunTool({"/bin/dd", "if=/dev/zero", "of=" + Mnt("zeros"), "bs=1M", "count=3", "conv=fsync"},
              &sOut),
      0)
      << sOut;
  struct stat st;
  ASSERT_EQ(stat(m_back.File("zeros").c_str(), &st), 0);
  EXPECT_EQ(st.st_size, 3 * 1024 * 1024);
  EXPECT_GT(m_pFs->m_nFlushes, nFlushes);  // fsync reached the file system's flush
}

// The same data is followed from name to name: "x" becomes "y", then "sub/y", and "z" then
// replaces it there.
TEST_F(MounterToolsTest, MoveWithinAcrossAndOntoAnExistingName) {
  m_back.Write("x", "ex");
  m_back.Write("z", "zed");
  ASSERT_EQ(mkdir(m_back.File("sub").c_str(), 0755), 0);
  std::string sOut;
  ASSERT_EQ(RunTool({"/bin/mv", Mnt("x"), Mnt("y")}, &sOut), 0) << sOut;
  EXPECT_EQ(m_back.Read("y"), "ex");
  ASSERT_EQ(RunTool({"/bin/mv", Mnt("y"), Mnt("sub/y")}, &sOut), 0) << sOut;
  EXPECT_EQ(m_back.Read("sub/y"), "ex");
  // Onto an existing name: one rename of the file system, no delete first.
  ASSERT_EQ(RunTool({"/bin/cat", Mnt("sub/y")}, &sOut), 0);  // the kernel knows the target
  // The contents alone would look the same after a delete and a rename; an unchanged count shows
  // that the target was not deleted first.
  int nDeletes = m_pFs->m_nDeletes;
  ASSERT_EQ(RunTool({"/bin/mv", "-f", Mnt("z"), Mnt("sub/y")}, &sOut), 0) << sOut;
  EXPECT_EQ(m_back.Read("sub/y"), "zed");
  EXPECT_EQ(access(m_back.File("z").c_str(), F_OK), -1);
  EXPECT_EQ(m_pFs->m_nDeletes, nDeletes);
  // The moved node answers under its new path.
  ASSERT_EQ(RunTool({"/bin/cat", Mnt("sub/y")}, &sOut), 0);
  EXPECT_EQ(sOut, "zed");
  // Only "sub" may be left at the top: no old name stays behind, and no helper file from the
  // replacement either.
  EXPECT_EQ(m_back.Names(), (std::vector<std::string>{"sub"}));
}

TEST_F(MounterToolsTest, RemoveFoldersAndSymbolicLinks) {
  m_back.Write("gone.txt", "x");
  std::string sOut;
  ASSERT_EQ(RunTool({"/bin/rm", Mnt("gone.txt")}, &sOut), 0) << sOut;
  EXPECT_EQ(access(m_back.File("gone.txt").c_str(), F_OK), -1);
  ASSERT_EQ(RunTool({"/bin/mkdir", Mnt("d")}, &sOut), 0) << sOut;
  struct stat st;
  ASSERT_EQ(stat(m_back.File("d").c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  // Put there behind the mount, so the refusal of `rmdir` has to reflect what the backing folder
  // really holds.
  m_back.Write("d/inside", "i");
  EXPECT_NE(RunTool({"/bin/rmdir", Mnt("d")}, &sOut), 0);
  EXPECT_NE(sOut.find("not empty"), std::string::npos) << sOut;
  ASSERT_EQ(RunTool({"/bin/rm", Mnt("d/inside")}, &sOut), 0) << sOut;
  ASSERT_EQ(RunTool({"/bin/rmdir", Mnt("d")}, &sOut), 0) << sOut;
  EXPECT_EQ(access(m_back.File("d").c_str(), F_OK), -1);
  m_back.Write("target.txt", "tt");
  ASSERT_EQ(RunTool({"/bin/ln", "-s", "target.txt", Mnt("link")}, &sOut), 0) << sOut;
  // `readlink` writes no terminating zero; the zeroed buffer and the length of one less supply it.
  char szTarget[64] = {0};
  ASSERT_GT(readlink(m_back.File("link").c_str(), szTarget, sizeof szTarget - 1), 0);
  EXPECT_STREQ(szTarget, "target.txt");
  // The target is relative, so it is looked up beside the link on the mount: this checks both
  // reading the link and following it.
  ASSERT_EQ(RunTool({"/bin/cat", Mnt("link")}, &sOut), 0) << sOut;
  EXPECT_EQ(sOut, "tt");
  ASSERT_EQ(RunTool({"/bin/ls", "-l", Mnt("link")}, &sOut), 0) << sOut;
  EXPECT_NE(sOut.find("-> target.txt"), std::string::npos) << sOut;
}

// Tools cover the common path; the direct calls below check the exact error codes, which a tool
// would only show as text.
TEST_F(MounterToolsTest, ExtendedAttributesThroughGetfattrAndSetfattr) {
  m_back.Write("a.txt", "a");
  std::string sOut;
  ASSERT_EQ(RunTool({"/usr/bin/setfattr", "-n", "user.color", "-v", "blue", Mnt("a.txt")}, &sOut),
            0)
      << sOut;
  char szValue[32] = {0};
  ASSERT_EQ(getxattr(m_back.File("a.txt").c_str(), "user.color", szValue, sizeof szValue), 4);
  EXPECT_STREQ(szValue, "blue");
  ASSERT_EQ(RunTool({"/usr/bin/getfattr", "--absolute-names", "-n", "user.color", "--only-values",
                     Mnt("a.txt")},
                    &sOut),
            0)
      << sOut;
  EXPECT_EQ(sOut, "blue");
  // Unlike the call above, `-d` names no attribute, so the names must come from the volume's list
  // of attributes.
  ASSERT_EQ(RunTool({"/usr/bin/getfattr", "--absolute-names", "-d", Mnt("a.txt")}, &sOut), 0)
      << sOut;
  EXPECT_NE(sOut.find("user.color=\"blue\""), std::string::npos) << sOut;
  // XATTR_CREATE on an existing name and XATTR_REPLACE on a missing one.
  const std::string sFile = Mnt("a.txt");
  EXPECT_EQ(setxattr(sFile.c_str(), "user.color", "red", 3, XATTR_CREATE), -1);
  EXPECT_EQ(errno, EEXIST);
  EXPECT_EQ(setxattr(sFile.c_str(), "user.size", "big", 3, XATTR_REPLACE), -1);
  EXPECT_EQ(errno, ENODATA);
  EXPECT_EQ(setxattr(sFile.c_str(), "user.color", "red", 3, XATTR_REPLACE), 0);
  // Only the length is checked: three bytes written over "blue" leave "rede" in the buffer.
  EXPECT_EQ(getxattr(m_back.File("a.txt").c_str(), "user.color", szValue, sizeof szValue), 3);
  EXPECT_EQ(getxattr(sFile.c_str(), "security.selinux", szValue, sizeof szValue), -1);
  EXPECT_EQ(errno, ENODATA);
  // The value "red" needs 3 bytes and 1 is offered, which must give ERANGE rather than a shortened
  // value. A size of 0 would be a question for the length instead.
  EXPECT_EQ(getxattr(sFile.c_str(), "user.color", szValue, 1), -1);
  EXPECT_EQ(errno, ERANGE);
  ASSERT_EQ(RunTool({"/usr/bin/setfattr", "-x", "user.color", Mnt("a.txt")}, &sOut), 0) << sOut;
  EXPECT_EQ(getxattr(m_back.File("a.txt").c_str(), "user.color", szValue, sizeof szValue), -1);
}

TEST_F(MounterToolsTest, TruncateTouchAndChmodChangeTheBackingFile) {
  m_back.Write("t.txt", "0123456789abcdef");
  std::string sOut;
  ASSERT_EQ(RunTool({"/usr/bin/truncate", "-s", "4", Mnt("t.txt")}, &sOut), 0) << sOut;
  EXPECT_EQ(m_back.Read("t.txt"), "0123");
  ASSERT_EQ(RunTool({"/usr/bin/touch", "-d", "2020-01-02 03:04:05 UTC", Mnt("t.txt")}, &sOut), 0)
      << sOut;
  struct stat st;
  ASSERT_EQ(stat(m_back.File("t.txt").c_str(), &st), 0);
  // 2020-01-02 03:04:05 UTC in seconds since 1970: 1577836800 for the start of 2020, plus 86400
  // for one day, plus 11045 for the time of day.
  EXPECT_EQ(st.st_mtim.tv_sec, 1577934245);
  // Asked again through the mount, which must not answer with the time from before the change.
  ASSERT_EQ(RunTool({"/usr/bin/stat", "-c", "%Y", Mnt("t.txt")}, &sOut), 0) << sOut;
  EXPECT_EQ(sOut, "1577934245\n");
  ASSERT_EQ(RunTool({"/bin/chmod", "600", Mnt("t.txt")}, &sOut), 0) << sOut;
  ASSERT_EQ(stat(m_back.File("t.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // The name does not exist yet, so here `touch` checks creation, not a change of times.
  ASSERT_EQ(RunTool({"/usr/bin/touch", Mnt("new.txt")}, &sOut), 0) << sOut;
  EXPECT_EQ(access(m_back.File("new.txt").c_str(), F_OK), 0);
}

// The descriptor is opened before another process removes the name. The name must then be gone on
// both sides while the descriptor keeps working.
TEST_F(MounterToolsTest, AFileDeletedWhileOpenIsStillRead) {
  m_back.Write("open.txt", "still here");
  int fd = open(Mnt("open.txt").c_str(), O_RDONLY);
  ASSERT_GE(fd, 0) << strerror(errno);
  std::string sOut;
  EXPECT_EQ(RunTool({"/bin/rm", Mnt("open.txt")}, &sOut), 0) << sOut;
  EXPECT_EQ(access(m_back.File("open.txt").c_str(), F_OK), -1);
  EXPECT_EQ(access(Mnt("open.txt").c_str(), F_OK), -1);
  char buf[32] = {0};
  // Nothing was read before the removal, so these 10 bytes can't be left over from an earlier
  // read.
  EXPECT_EQ(pread(fd, buf, sizeof buf, 0), 10);
  EXPECT_STREQ(buf, "still here");
  EXPECT_EQ(close(fd), 0);
}

// Block size and name length are fixed values; the size of the volume depends on the machine, so
// it only has to be above zero.
TEST_F(MounterToolsTest, VolumeFiguresAreAnswered) {
  struct statvfs mine, back;
  ASSERT_EQ(statvfs(m_sMnt.c_str(), &mine), 0) << strerror(errno);
  ASSERT_EQ(statvfs(m_back.Path().c_str(), &back), 0);
  ASSERT_EQ(statvfs(m_sMnt.c_str(), &mine), 0) << strerror(errno);  // after the cached first answer
  EXPECT_EQ(mine.f_bsize, 4096u);
  EXPECT_GT(mine.f_blocks, 0u);
  EXPECT_EQ(mine.f_namemax, 255u);
}

}  // namespace
