// mounter-open-files-test.cpp: files that are unlinked or renamed while
// they are still open, on a remote computer mounted for real (the server
// daemon and the mount tool, remote-mount-fixture.h). A file deleted while
// open stays readable and writable until its last close; a renamed open
// file keeps its handle, which closes under the new name; the
// link-then-unlink (or rename) by which git and other tools put a
// temporary file in place works however the release of the handle and
// the name change meet. After each, the mount tool stops cleanly: exit 0
// and no failure in its output.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "mounter/mounter-fs.h"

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
  // The names in a folder (mounted or the server's) that begin with `sPrefix`.
  static std::vector<std::string> NamesIn(const std::string& sFolder, const std::string& sPrefix) {
    std::vector<std::string> names;
    DIR* d = opendir(sFolder.c_str());
    while (dirent* e = d ? readdir(d) : nullptr)
      if (strncmp(e->d_name, sPrefix.c_str(), sPrefix.size()) == 0) names.push_back(e->d_name);
    if (d) closedir(d);
    return names;
  }
  // Keeps the first worker busy while it lives: one file open on each
  // worker (an open goes to the worker with the fewest open files, the
  // lowest first), and a thread that writes and syncs the first of them.
  // The next file opened goes to that worker too, so its release waits
  // behind those writes while other workers take the requests after it.
  class CBusyFirstWorker {
   public:
    explicit CBusyFirstWorker(OpenFiles& t) {
      for (int i = 0; i < PROCESS_THREAD_NUMBER; i++) {
        m_fds.push_back(open(t.Mnt("busy" + std::to_string(i)).c_str(), O_CREAT | O_RDWR, 0644));
        EXPECT_GE(m_fds.back(), 0) << strerror(errno);
      }
      m_thread = std::thread([this] {
        const std::string s(65536, 'b');
        for (int n = 0; !m_bStop; n++) {
          if (!PWrite(m_fds[0], s, (n % 16) * 65536) || fsync(m_fds[0]) != 0) break;
        }
      });
    }
    ~CBusyFirstWorker() {
      m_bStop = true;
      m_thread.join();
      for (int fd : m_fds) close(fd);
    }

   private:
    std::vector<int> m_fds;
    std::atomic<bool> m_bStop{false};
    std::thread m_thread;
  };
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

// The kernel answers close(2) before its release reaches the file
// system, and the next request may come first: an unlink right after the
// close must still delete the file, at once and everywhere, never leave
// it under another name in the listing or on the server.
TEST_F(OpenFiles, UnlinkRightAfterCloseDeletesAtOnce) {
  ASSERT_EQ(mkdir(Mnt("gone").c_str(), 0755), 0) << strerror(errno);
  CBusyFirstWorker busy(*this);
  for (int i = 0; i < 20; i++) {
    const std::string sName = "f" + std::to_string(i);
    int fd = open(Mnt("gone/" + sName).c_str(), O_CREAT | O_RDWR, 0644);
    ASSERT_GE(fd, 0) << strerror(errno);
    ASSERT_TRUE(PWrite(fd, std::string(20000 + i, 'u'), 0)) << strerror(errno);
    ASSERT_EQ(close(fd), 0) << strerror(errno);
    ASSERT_EQ(unlink(Mnt("gone/" + sName).c_str()), 0) << i << ": " << strerror(errno);
    EXPECT_EQ(NamesIn(Mnt("gone"), sName + "."), std::vector<std::string>()) << "round " << i;
    EXPECT_EQ(NamesIn(Srv("gone"), sName), std::vector<std::string>()) << "round " << i;
  }
  ExpectCleanStop();
}

// A file opened with O_TRUNC right after it was closed: the kernel
// truncates it through the new handle while the release of the old one
// may still be on its way. The truncation wins; nothing of the old
// content shows, on the mount or on the server.
TEST_F(OpenFiles, ATruncatingOpenRightAfterCloseWins) {
  const std::string sOld(300000, 'o');
  CBusyFirstWorker busy(*this);
  for (int i = 0; i < 15; i++) {
    const std::string sPath = Mnt("trunc" + std::to_string(i % 3) + ".bin");
    int fd = open(sPath.c_str(), O_CREAT | O_RDWR, 0644);
    ASSERT_GE(fd, 0) << strerror(errno);
    ASSERT_TRUE(PWrite(fd, sOld, 0)) << strerror(errno);
    ASSERT_EQ(close(fd), 0) << strerror(errno);
    fd = open(sPath.c_str(), O_CREAT | O_RDWR | O_TRUNC, 0644);
    ASSERT_GE(fd, 0) << strerror(errno);
    const off_t nAt = 250000 + i;
    ASSERT_TRUE(PWrite(fd, "new", nAt)) << strerror(errno);
    ASSERT_EQ(fsync(fd), 0) << strerror(errno);
    const std::string sWant = std::string(static_cast<size_t>(nAt), '\0') + "new";
    EXPECT_TRUE(PRead(fd, 400000, 0) == sWant) << "round " << i << ": the old bytes show";
    ASSERT_EQ(close(fd), 0) << strerror(errno);
    EXPECT_TRUE(ReadAll(Srv("trunc" + std::to_string(i % 3) + ".bin")) == sWant)
        << "round " << i << ": the server's copy holds old bytes";
  }
  ExpectCleanStop();
}

// A file deleted while it is really open keeps its attributes changeable
// through its descriptor (ftruncate passes the handle, fchmod and
// futimens only the node), and its temporary name never shows on the
// mount, neither listed nor looked up.
TEST_F(OpenFiles, AFileDeletedWhileOpenChangesThroughItsDescriptor) {
  int fd = open(Mnt("held.txt").c_str(), O_CREAT | O_RDWR, 0644);
  ASSERT_GE(fd, 0) << strerror(errno);
  ASSERT_TRUE(PWrite(fd, "0123456789", 0)) << strerror(errno);
  ASSERT_EQ(fsync(fd), 0) << strerror(errno);
  ASSERT_EQ(unlink(Mnt("held.txt").c_str()), 0) << strerror(errno);
  EXPECT_FALSE(Exists(Mnt("held.txt")));
  const std::vector<std::string> temp = NamesIn(Srv(""), "held.txt.tmp");
  ASSERT_EQ(temp.size(), 1u) << "the open file waits under a temporary name";
  EXPECT_EQ(NamesIn(Mnt(""), "held.txt"), std::vector<std::string>());
  struct stat st;
  EXPECT_EQ(stat(Mnt(temp[0]).c_str(), &st), -1);
  EXPECT_EQ(errno, ENOENT);

  EXPECT_EQ(ftruncate(fd, 4), 0) << strerror(errno);
  ASSERT_EQ(fstat(fd, &st), 0) << strerror(errno);
  EXPECT_EQ(st.st_size, 4);
  EXPECT_EQ(PRead(fd, 20, 0), "0123");
  EXPECT_EQ(fchmod(fd, 0600), 0) << strerror(errno);
  ASSERT_EQ(fstat(fd, &st), 0) << strerror(errno);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  const struct timespec times[2] = {{1000000000, 0}, {1000000000, 0}};
  EXPECT_EQ(futimens(fd, times), 0) << strerror(errno);
  EXPECT_EQ(close(fd), 0) << strerror(errno);
  ExpectCleanStop();
  EXPECT_FALSE(TempNameLeft("held.txt"));
}

// A file stays open while its folder is renamed: its handle follows the
// folder, so that a length set through it reaches the file under its new
// name, a delete under the new name is one of an open file, and its
// attributes still change after that delete.
TEST_F(OpenFiles, AnOpenFileFollowsItsRenamedFolder) {
  ASSERT_EQ(mkdir(Mnt("old").c_str(), 0755), 0) << strerror(errno);
  int fd = open(Mnt("old/f.txt").c_str(), O_CREAT | O_RDWR, 0644);
  ASSERT_GE(fd, 0) << strerror(errno);
  ASSERT_TRUE(PWrite(fd, "abc", 0)) << strerror(errno);
  ASSERT_EQ(rename(Mnt("old").c_str(), Mnt("new").c_str()), 0) << strerror(errno);
  EXPECT_EQ(ftruncate(fd, 5000), 0) << strerror(errno);
  ASSERT_EQ(fsync(fd), 0) << strerror(errno);
  struct stat st;
  ASSERT_EQ(stat(Srv("new/f.txt").c_str(), &st), 0) << strerror(errno);
  EXPECT_EQ(st.st_size, 5000);
  ASSERT_EQ(unlink(Mnt("new/f.txt").c_str()), 0) << strerror(errno);
  EXPECT_EQ(NamesIn(Mnt("new"), ""), std::vector<std::string>({".", ".."}));
  EXPECT_EQ(PRead(fd, 3, 0), "abc");
  // fchmod names only the node, which was opened under its first name.
  EXPECT_EQ(fchmod(fd, 0640), 0) << strerror(errno);
  ASSERT_EQ(fstat(fd, &st), 0) << strerror(errno);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(close(fd), 0) << strerror(errno);
  ExpectCleanStop();
  EXPECT_EQ(NamesIn(Srv("new"), "f.txt"), std::vector<std::string>());
}

}  // namespace
