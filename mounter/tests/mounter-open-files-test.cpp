// mounter-open-files-test.cpp: files that are unlinked or renamed while
// they are still open, on a remote computer mounted for real (the server
// daemon and the mount tool, remote-mount-fixture.h). A file deleted while
// open stays readable and writable until its last close; a renamed open
// file keeps its handle, which closes under the new name; the
// link-then-unlink (or rename) by which git and other tools put a
// temporary file in place works however the release of the handle and
// the name change meet. After each, the mount tool stops cleanly: exit 0
// and no failure in its output.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "mounter/tests/remote-mount-fixture.h"

namespace {

using zemo::test::Exists;
using zemo::test::ReadAll;
using zemo::test::RemoteMount;
using zemo::test::RunTool;
using zemo::test::WriteAll;

class OpenFiles : public RemoteMount {
 protected:
  // Stops the mount tool: it must end with 0 and report no failed close,
  // write, flush, move or removal of a file.
  void ExpectCleanStop() {
    ASSERT_TRUE(m_mount);
    EXPECT_EQ(m_mount->Stop(), 0) << m_mount->Out();
    for (const char* psz : {"cannot close", "cannot write", "cannot flush", "cannot move",
                            "cannot delete", "cannot remove"})
      EXPECT_EQ(m_mount->Out().find(psz), std::string::npos) << psz << "\n" << m_mount->Out();
    m_mount.reset();
  }
  // Writes `s` at `nAt` through `fd`, all of it.
  static bool PWrite(int fd, const std::string& s, off_t nAt) {
    return pwrite(fd, s.data(), s.size(), nAt) == static_cast<ssize_t>(s.size());
  }
  static std::string PRead(int fd, size_t nMax, off_t nAt) {
    std::string s(nMax, '\0');
    ssize_t n = pread(fd, s.data(), nMax, nAt);
    s.resize(n < 0 ? 0 : static_cast<size_t>(n));
    return s;
  }
};

// The file is deleted before a byte of it was read or written: both open
// handles still read the old content, the writable one takes writes, also
// past the old end, and fstat answers for both.
TEST_F(OpenFiles, UnlinkedBeforeAnyReadStillReadsWritesAndCloses) {
  const std::string sOld(100000, 'a');
  WriteAll(Srv("early.txt"), sOld);
  int fdRead = open(Mnt("early.txt").c_str(), O_RDONLY);
  int fd = open(Mnt("early.txt").c_str(), O_RDWR);
  ASSERT_GE(fdRead, 0) << strerror(errno);
  ASSERT_GE(fd, 0) << strerror(errno);
  ASSERT_EQ(unlink(Mnt("early.txt").c_str()), 0) << strerror(errno);
  EXPECT_FALSE(Exists(Srv("early.txt")));
  EXPECT_FALSE(Exists(Mnt("early.txt")));
  EXPECT_EQ(PRead(fdRead, 200000, 0), sOld) << strerror(errno);
  EXPECT_EQ(PRead(fd, 200000, 0), sOld) << strerror(errno);
  EXPECT_TRUE(PWrite(fd, "bbbb", 10)) << strerror(errno);
  EXPECT_EQ(PRead(fd, 8, 8), "aabbbbaa");
  // A write past the end: the kernel asks the attributes by handle again
  // before it reads.
  EXPECT_TRUE(PWrite(fd, "end", 100000)) << strerror(errno);
  EXPECT_EQ(PRead(fd, 10, 99998), "aaend") << strerror(errno);
  struct stat st;
  ASSERT_EQ(fstat(fd, &st), 0) << strerror(errno);
  EXPECT_EQ(st.st_size, 100003);
  ASSERT_EQ(fstat(fdRead, &st), 0) << strerror(errno);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(fsync(fd), 0) << strerror(errno);
  EXPECT_EQ(close(fd), 0) << strerror(errno);
  EXPECT_EQ(close(fdRead), 0) << strerror(errno);
  ExpectCleanStop();
  EXPECT_FALSE(TempNameLeft("early.txt"));
}

// Deleted after a read, by a second process while two handles are open:
// both keep working, the first close leaves the file to the second.
TEST_F(OpenFiles, UnlinkedWithTwoHandlesKeepsServingBoth) {
  WriteAll(Srv("two.txt"), "0123456789");
  int fd1 = open(Mnt("two.txt").c_str(), O_RDONLY);
  int fd2 = open(Mnt("two.txt").c_str(), O_RDWR);
  ASSERT_GE(fd1, 0) << strerror(errno);
  ASSERT_GE(fd2, 0) << strerror(errno);
  EXPECT_EQ(PRead(fd1, 4, 0), "0123");
  std::string sOut;
  ASSERT_EQ(RunTool({"/bin/rm", Mnt("two.txt")}, &sOut), 0) << sOut;
  EXPECT_EQ(close(fd1), 0) << strerror(errno);
  EXPECT_EQ(PRead(fd2, 20, 0), "0123456789");
  EXPECT_TRUE(PWrite(fd2, "XY", 10)) << strerror(errno);
  EXPECT_EQ(PRead(fd2, 20, 0), "0123456789XY");
  EXPECT_EQ(close(fd2), 0) << strerror(errno);
  ExpectCleanStop();
  EXPECT_FALSE(Exists(Srv("two.txt")));
  EXPECT_FALSE(TempNameLeft("two.txt"));
}

// A file renamed while open keeps its handle; what is written before and
// after the rename arrives under the new name.
TEST_F(OpenFiles, RenamedWhileOpenClosesUnderTheNewName) {
  int fd = open(Mnt("before.txt").c_str(), O_CREAT | O_RDWR, 0644);
  ASSERT_GE(fd, 0) << strerror(errno);
  ASSERT_TRUE(PWrite(fd, "first ", 0)) << strerror(errno);
  ASSERT_EQ(rename(Mnt("before.txt").c_str(), Mnt("after.txt").c_str()), 0) << strerror(errno);
  ASSERT_TRUE(PWrite(fd, "second", 6)) << strerror(errno);
  EXPECT_EQ(PRead(fd, 64, 0), "first second");
  EXPECT_EQ(close(fd), 0) << strerror(errno);
  // An open file renamed onto an existing name replaces it.
  WriteAll(Srv("target.txt"), "old target");
  fd = open(Mnt("after.txt").c_str(), O_RDONLY);
  ASSERT_GE(fd, 0) << strerror(errno);
  ASSERT_EQ(rename(Mnt("after.txt").c_str(), Mnt("target.txt").c_str()), 0) << strerror(errno);
  EXPECT_EQ(PRead(fd, 64, 0), "first second");
  EXPECT_EQ(close(fd), 0) << strerror(errno);
  // An open file that another file is renamed onto stays readable and
  // goes with its last close.
  WriteAll(Mnt("other.txt"), "other");
  fd = open(Mnt("target.txt").c_str(), O_RDONLY);
  ASSERT_GE(fd, 0) << strerror(errno);
  ASSERT_EQ(rename(Mnt("other.txt").c_str(), Mnt("target.txt").c_str()), 0) << strerror(errno);
  EXPECT_EQ(ReadAll(Mnt("target.txt")), "other");
  EXPECT_EQ(PRead(fd, 64, 0), "first second");
  EXPECT_EQ(close(fd), 0) << strerror(errno);
  ExpectCleanStop();
  EXPECT_FALSE(TempNameLeft("target.txt.tmp"));
  EXPECT_FALSE(Exists(Srv("before.txt")));
  EXPECT_FALSE(Exists(Srv("after.txt")));
  EXPECT_FALSE(Exists(Srv("other.txt")));
  EXPECT_EQ(ReadAll(Srv("target.txt")), "other");
}

// How git puts a new object in place: write a temporary file, close it,
// hard-link it to its final name (or, where the volume has no hard links,
// rename it), then unlink the temporary name. The kernel sends the
// release of the closed file on its own, so it may meet the link, the
// rename or the unlink anywhere: many rounds give each order a chance.
TEST_F(OpenFiles, LinkOrRenameThenUnlinkAsGitDoesIt) {
  ASSERT_EQ(mkdir(Mnt("objects").c_str(), 0755), 0) << strerror(errno);
  constexpr int kRounds = 40;
  for (int i = 0; i < kRounds; i++) {
    const std::string sTmp = Mnt("objects/tmp_obj_" + std::to_string(i));
    const std::string sFinal = Mnt("objects/obj" + std::to_string(i));
    int fd = open(sTmp.c_str(), O_CREAT | O_EXCL | O_RDWR, 0444);
    ASSERT_GE(fd, 0) << i << ": " << strerror(errno);
    ASSERT_TRUE(PWrite(fd, "object " + std::to_string(i), 0)) << strerror(errno);
    ASSERT_EQ(close(fd), 0) << strerror(errno);
    if (link(sTmp.c_str(), sFinal.c_str()) == 0) {
      ASSERT_EQ(unlink(sTmp.c_str()), 0) << i << ": " << strerror(errno);
    } else {
      ASSERT_EQ(rename(sTmp.c_str(), sFinal.c_str()), 0) << i << ": " << strerror(errno);
    }
  }
  // The same with the temporary file still open through the rename and
  // the unlink, and written after them.
  for (int i = 0; i < kRounds / 4; i++) {
    const std::string sTmp = Mnt("objects/tmp_open_" + std::to_string(i));
    const std::string sFinal = Mnt("objects/open" + std::to_string(i));
    int fd = open(sTmp.c_str(), O_CREAT | O_EXCL | O_RDWR, 0644);
    ASSERT_GE(fd, 0) << i << ": " << strerror(errno);
    ASSERT_TRUE(PWrite(fd, "open ", 0)) << strerror(errno);
    if (link(sTmp.c_str(), sFinal.c_str()) == 0) {
      ASSERT_EQ(unlink(sTmp.c_str()), 0) << i << ": " << strerror(errno);
    } else {
      ASSERT_EQ(rename(sTmp.c_str(), sFinal.c_str()), 0) << i << ": " << strerror(errno);
    }
    ASSERT_TRUE(PWrite(fd, std::to_string(i), 5)) << strerror(errno);
    ASSERT_EQ(close(fd), 0) << strerror(errno);
  }
  ExpectCleanStop();
  for (int i = 0; i < kRounds; i++) {
    EXPECT_EQ(ReadAll(Srv("objects/obj" + std::to_string(i))), "object " + std::to_string(i));
    EXPECT_FALSE(Exists(Srv("objects/tmp_obj_" + std::to_string(i)))) << i;
  }
  for (int i = 0; i < kRounds / 4; i++) {
    EXPECT_EQ(ReadAll(Srv("objects/open" + std::to_string(i))), "open " + std::to_string(i));
    EXPECT_FALSE(Exists(Srv("objects/tmp_open_" + std::to_string(i)))) << i;
  }
}

// A large file, partly cached (its blocks and table move with it), is
// deleted while open: the whole old content still reads.
TEST_F(OpenFiles, ALargeFileDeletedWhileOpenReadsWhole) {
  std::string sBig(6 * 1024 * 1024 + 7, 'q');
  for (size_t i = 0; i < sBig.size(); i += 4096) sBig[i] = static_cast<char>('a' + (i / 4096) % 26);
  WriteAll(Srv("big.bin"), sBig);
  std::string sOut;
  ASSERT_EQ(RunTool({"/usr/bin/head", "-c", "10", Mnt("big.bin")}, &sOut), 0) << sOut;
  int fd = open(Mnt("big.bin").c_str(), O_RDONLY);
  ASSERT_GE(fd, 0) << strerror(errno);
  ASSERT_EQ(unlink(Mnt("big.bin").c_str()), 0) << strerror(errno);
  EXPECT_TRUE(PRead(fd, sBig.size() + 10, 0) == sBig) << strerror(errno);
  EXPECT_EQ(close(fd), 0) << strerror(errno);
  ExpectCleanStop();
  EXPECT_FALSE(TempNameLeft("big.bin"));
}

}  // namespace
