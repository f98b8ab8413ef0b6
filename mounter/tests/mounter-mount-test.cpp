// mounter-mount-test.cpp: the life of a volume: a failed mount is an error
// with the system's reason, an unmount ends the request loop in order and
// removes the mount folder, stale volumes of dead processes are cleaned,
// failures of one request stay with that request, and a user mounts
// through fusermount3.
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "mounter/mounter-driver.h"
#include "mounter/tests/mounter-test-support.h"
#include "testsupport/child-process.h"

namespace {

using zemo::test::CLocalMounterFs;
using zemo::test::RunTool;
using CStr = TAV::CStringT<char>;

std::string MountInfo() {
  std::ifstream f("/proc/self/mountinfo");
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

bool CanMountAsRoot() { return access("/dev/fuse", F_OK) == 0 && geteuid() == 0; }

TEST(MounterMountTest, AFailedMountIsAnErrorWithTheSystemsReason) {
  if (!CanMountAsRoot()) GTEST_SKIP() << "needs /dev/fuse and root";
  zemo::test::CTempDir back, parent;
  parent.Write("file", "not a folder");
  CLocalMounterFs fs(back.Path());
  std::string sWhy;
  EXPECT_FALSE(fs.Start(parent.File("file"), sWhy));
  EXPECT_NE(sWhy.find("can not mount file system"), std::string::npos) << sWhy;
  EXPECT_NE(sWhy.find("Not a directory"), std::string::npos) << sWhy;
  EXPECT_FALSE(fs.Stop());
  EXPECT_EQ(MountInfo().find(parent.File("file")), std::string::npos);
}

TEST(MounterMountTest, UnmountEndsTheLoopInOrderAndRemovesTheFolder) {
  if (!CanMountAsRoot()) GTEST_SKIP() << "needs /dev/fuse and root";
  zemo::test::CTempDir back, parent;
  const std::string sMnt = parent.File("mnt");
  CLocalMounterFs fs(back.Path());
  std::string sWhy;
  ASSERT_TRUE(fs.Start(sMnt, sWhy)) << sWhy;
  EXPECT_NE(MountInfo().find(sMnt + " "), std::string::npos);
  EXPECT_NE(MountInfo().find("fuse.zemo zemo-" + std::to_string(getpid())), std::string::npos);
  EXPECT_EQ(fs.protocolMinor() >= 19u, true);
  EXPECT_TRUE(fs.Stop()) << fs.RunError();
  EXPECT_EQ(MountInfo().find(sMnt + " "), std::string::npos);
  EXPECT_EQ(access(sMnt.c_str(), F_OK), -1);
  umount2(sMnt.c_str(), MNT_DETACH);
}

// The child's side of the stale-volume test: a mount namespace of its own,
// so that the sweeps of other test processes running at the same time
// (every one cleans all stale volumes it sees) can neither take this
// volume away half-way nor be taken for this process's work; the copies of
// their volumes are dropped from it first. Returns a failure text, empty
// when the volume and its folder are gone.
std::string CleanAStaleVolumeAlone(const std::string& sMnt) {
  if (unshare(CLONE_NEWNS) != 0) return std::string("unshare: ") + strerror(errno);
  if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
    return std::string("private mounts: ") + strerror(errno);
  std::istringstream lines(MountInfo());
  for (std::string sLine; std::getline(lines, sLine);) {
    std::istringstream fields(sLine);
    std::string s, sPoint;
    for (int i = 0; i < 5 && fields >> s; ++i) sPoint = s;
    if (sLine.find(" - fuse.zemo ") != std::string::npos) umount2(sPoint.c_str(), MNT_DETACH);
  }
  pid_t dead = fork();
  if (dead == 0) _exit(0);
  waitpid(dead, nullptr, 0);
  int fd = open("/dev/fuse", O_RDWR | O_CLOEXEC);
  if (fd < 0) return std::string("/dev/fuse: ") + strerror(errno);
  std::string sOpts = "fd=" + std::to_string(fd) + ",rootmode=40000,user_id=0,group_id=0";
  std::string sSource = "zemo-" + std::to_string(dead);
  if (mount(sSource.c_str(), sMnt.c_str(), "fuse.zemo", MS_NOSUID | MS_NODEV, sOpts.c_str()) != 0)
    return std::string("mount: ") + strerror(errno);
  close(fd);  // nobody serves it any more
  if (MountInfo().find(sMnt + " ") == std::string::npos) return "the volume is not listed";
  g_kextOldPointsCleaned = false;
  TavTermErr err;
  CStr sErr;
  if (!kextCleanupOldPoints(false, err, sErr, true)) return sErr.GetRawString();
  if (MountInfo().find(sMnt + " ") != std::string::npos) return "the volume is still mounted";
  if (access(sMnt.c_str(), F_OK) == 0) return "the folder is still there";
  return "";
}

TEST(MounterMountTest, AStaleVolumeOfADeadProcessIsUnmountedAndItsFolderRemoved) {
  if (!CanMountAsRoot()) GTEST_SKIP() << "needs /dev/fuse and root";
  zemo::test::CTempDir parent;
  const std::string sMnt = parent.File("stale");
  ASSERT_EQ(mkdir(sMnt.c_str(), 0755), 0);
  int pipeFds[2];
  ASSERT_EQ(pipe(pipeFds), 0);
  pid_t child = fork();
  if (child == 0) {
    close(pipeFds[0]);
    std::string sWhy = CleanAStaleVolumeAlone(sMnt);
    ssize_t n = write(pipeFds[1], sWhy.data(), sWhy.size());
    _exit(n == static_cast<ssize_t>(sWhy.size()) && sWhy.empty() ? 0 : 1);
  }
  close(pipeFds[1]);
  std::string sWhy;
  char buf[512];
  for (ssize_t n; (n = read(pipeFds[0], buf, sizeof buf)) > 0;) sWhy.append(buf, n);
  close(pipeFds[0]);
  int nStatus = 0;
  ASSERT_EQ(waitpid(child, &nStatus, 0), child);
  EXPECT_TRUE(WIFEXITED(nStatus) && WEXITSTATUS(nStatus) == 0) << sWhy;
  EXPECT_EQ(access(sMnt.c_str(), F_OK), -1);
}

// The other mounter's side of `TwoSweepsAtOnceBothSucceed`: one sweep,
// the process's exit code its result.
TEST(MounterSweepChild, DISABLED_Sweep) {
  g_kextOldPointsCleaned = false;
  TavTermErr err;
  CStr sErr;
  const bool bOk = kextCleanupOldPoints(false, err, sErr, true);
  if (!bOk) printf("%s\n", sErr.GetRawString());
  fflush(nullptr);
  _exit(bOk ? 0 : 1);
}

// Two sweeps at once, as when two mounters start together: the one that
// finds a volume already taken away by the other does not fail.
TEST(MounterMountTest, TwoSweepsAtOnceBothSucceed) {
  if (!CanMountAsRoot()) GTEST_SKIP() << "needs /dev/fuse and root";
  zemo::test::CTempDir parent;
  std::vector<std::string> mounts;
  for (int i = 0; i < 40; ++i) {
    mounts.push_back(parent.File("stale" + std::to_string(i)));
    ASSERT_EQ(mkdir(mounts.back().c_str(), 0755), 0);
  }
  pid_t dead = fork();
  if (dead == 0) _exit(0);
  waitpid(dead, nullptr, 0);
  for (const std::string& sMnt : mounts) {
    int fd = open("/dev/fuse", O_RDWR | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    std::string sOpts = "fd=" + std::to_string(fd) + ",rootmode=40000,user_id=0,group_id=0";
    std::string sSource = "zemo-" + std::to_string(dead);
    ASSERT_EQ(
        mount(sSource.c_str(), sMnt.c_str(), "fuse.zemo", MS_NOSUID | MS_NODEV, sOpts.c_str()), 0)
        << strerror(errno);
    close(fd);
  }
  // The other sweep runs in a process of its own, as another mounter would
  // (a fresh run of this program: a fork of this threaded one could find
  // the allocator's lock held for ever).
  zemo::test::CChild other;
  ASSERT_TRUE(zemo::test::StartTestInFreshProcess(other, "MounterSweepChild.DISABLED_Sweep"));
  g_kextOldPointsCleaned = false;
  TavTermErr err;
  CStr sErr;
  EXPECT_TRUE(kextCleanupOldPoints(false, err, sErr, true)) << sErr.GetRawString();
  EXPECT_EQ(other.Wait(120), 0) << other.Out();
  for (const std::string& sMnt : mounts) {
    EXPECT_EQ(MountInfo().find(sMnt + " "), std::string::npos);
    umount2(sMnt.c_str(), MNT_DETACH);
  }
}

// Only a folder marked as ours is removed; whatever the user keeps in the
// mount root (files, folders, links, an empty folder) stays as it is.
TEST(MounterMountTest, TheMountRootSweepRemovesOnlyItsOwnFoldersAndLeavesTheUsersItems) {
  zemo::test::CTempDir root;
  ASSERT_EQ(mkdir(root.File("old").c_str(), 0755), 0);
  ASSERT_EQ(setxattr(root.File("old").c_str(), "user.zemomountpoint", "x", 1, 0), 0);
  ASSERT_EQ(mkdir(root.File("docs").c_str(), 0755), 0);
  root.Write("docs/keep.txt", "k");
  root.Write("stray.txt", "s");
  ASSERT_EQ(mkdir(root.File("empty").c_str(), 0700), 0);
  ASSERT_EQ(symlink("docs", root.File("link").c_str()), 0);
  ASSERT_EQ(mkdir(root.File("UserData").c_str(), 0755), 0);
  CStr sSaved = g_sZmMountFolderRoot;
  g_sZmMountFolderRoot = root.Path().c_str();
  g_kextOldPointsCleaned = false;
  TavTermErr err;
  CStr sErr;
  EXPECT_TRUE(kextCleanupOldPoints(false, err, sErr, false)) << sErr.GetRawString();
  g_sZmMountFolderRoot = sSaved;
  EXPECT_EQ(root.Names(),
            (std::vector<std::string>{"UserData", "docs", "empty", "link", "stray.txt"}));
  EXPECT_EQ(root.Read("docs/keep.txt"), "k");
  EXPECT_EQ(root.Read("stray.txt"), "s");
  struct stat st;
  ASSERT_EQ(lstat(root.File("empty").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0700u);
  ASSERT_EQ(lstat(root.File("link").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  ASSERT_EQ(lstat(root.File("UserData").c_str(), &st), 0);
  EXPECT_EQ(st.st_nlink, 2u) << "nothing was moved into UserData";
}

// A file system whose operations fail in the ways the driver must not
// take for success or spread to other requests.
class CFaultyFs : public CLocalMounterFs {
 public:
  using CLocalMounterFs::CLocalMounterFs;
  int statPath(uint32_t pid, const CStr& sPath, struct stat& st, CStr& sErr) override {
    if (sPath == "/kind0") return QzToUnixErrorCode(TavTermErr());  // a failure without a kind
    if (sPath == "/bogus") return 7777;                             // no valid answer at all
    return CLocalMounterFs::statPath(pid, sPath, st, sErr);
  }
  int readFile(uint32_t pid, void* handle, uint32_t nSize, int64_t nOffset, char* pBuf,
               uint32_t& nRead, CStr& sErr) override {
    if (nOffset == 0 && nSize > 0 && m_bRefuseRead) return 1;  // "not here", even on a worker
    return CLocalMounterFs::readFile(pid, handle, nSize, nOffset, pBuf, nRead, sErr);
  }
  std::atomic<bool> m_bRefuseRead{false};
};

class MounterFaultsTest : public zemo::test::CMountFixture<CFaultyFs> {};

TEST_F(MounterFaultsTest, FailuresWithoutAKindAreErrorsNeverSuccess) {
  m_back.Write("kind0", "x");
  m_back.Write("bogus", "x");
  m_back.Write("fine", "ok");
  std::string sOut;
  EXPECT_NE(RunTool({"/usr/bin/stat", Mnt("kind0")}, &sOut), 0);
  EXPECT_NE(sOut.find("Input/output error"), std::string::npos) << sOut;
  EXPECT_NE(RunTool({"/usr/bin/stat", Mnt("bogus")}, &sOut), 0);
  EXPECT_NE(sOut.find("Input/output error"), std::string::npos) << sOut;
  EXPECT_EQ(RunTool({"/bin/cat", Mnt("fine")}, &sOut), 0) << sOut;
}

TEST_F(MounterFaultsTest, ARequestNotDoneOnItsWorkerFailsAloneAndTheQueueGoesOn) {
  m_back.Write("a", "aaa");
  m_back.Write("b", "bbb");
  m_pFs->m_bRefuseRead = true;
  std::string sOut;
  EXPECT_NE(RunTool({"/bin/cat", Mnt("a")}, &sOut), 0);
  EXPECT_NE(sOut.find("Input/output error"), std::string::npos) << sOut;
  m_pFs->m_bRefuseRead = false;
  EXPECT_EQ(RunTool({"/bin/cat", Mnt("b")}, &sOut), 0) << sOut;
  EXPECT_EQ(sOut, "bbb");
}

// The user mount: this test executable runs itself as "nobody" in helper
// mode (ZEMO_MOUNTER_USER_HELPER names the folders to use).
TEST(MounterUserHelper, MountAsThisUser) {
  const char* psz = getenv("ZEMO_MOUNTER_USER_HELPER");
  if (psz == nullptr) GTEST_SKIP() << "runs only as the helper of MounterMountTest.UserMount";
  std::string sBack = std::string(psz) + "/back", sMnt = std::string(psz) + "/mnt";
  CLocalMounterFs fs(sBack);
  std::string sWhy;
  ASSERT_TRUE(fs.Start(sMnt, sWhy)) << sWhy;
  std::string sOut;
  EXPECT_EQ(RunTool({"/bin/cat", sMnt + "/u.txt"}, &sOut), 0) << sOut;
  EXPECT_EQ(sOut, "user data");
  EXPECT_EQ(RunTool({"/bin/cp", sMnt + "/u.txt", sMnt + "/copy.txt"}, &sOut), 0) << sOut;
  EXPECT_TRUE(fs.Stop()) << fs.RunError();
  EXPECT_EQ(MountInfo().find(sMnt + " "), std::string::npos);
}

TEST(MounterMountTest, UserMount) {
  if (access("/dev/fuse", F_OK) != 0) GTEST_SKIP() << "/dev/fuse is missing";
  if (geteuid() != 0) GTEST_SKIP() << "needs root to start the helper as nobody";
  if (access(kFusermountPath, X_OK) != 0) GTEST_SKIP() << "fusermount3 is not installed";
  if (access("/usr/bin/setpriv", X_OK) != 0) GTEST_SKIP() << "setpriv is not installed";
  zemo::test::CTempDir dir;
  const uid_t nobody = 65534;
  ASSERT_EQ(chmod(dir.Path().c_str(), 0755), 0);
  std::string sBase = dir.File("u");
  ASSERT_EQ(mkdir(sBase.c_str(), 0755), 0);
  ASSERT_EQ(mkdir((sBase + "/back").c_str(), 0755), 0);
  dir.Write("u/back/u.txt", "user data");
  for (const std::string& s : {sBase, sBase + "/back", sBase + "/back/u.txt"})
    ASSERT_EQ(chown(s.c_str(), nobody, 65534), 0);
  // Every folder above must be passable for nobody.
  char szExe[4096] = {0};
  ASSERT_GT(readlink("/proc/self/exe", szExe, sizeof szExe - 1), 0);
  std::string sOut;
  int nStatus =
      RunTool({"/usr/bin/env", "ZEMO_MOUNTER_USER_HELPER=" + sBase, "ASAN_OPTIONS=detect_leaks=0",
               "/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", szExe,
               "--gtest_filter=MounterUserHelper.MountAsThisUser"},
              &sOut);
  if (nStatus != 0 && sOut.find("fusermount3: failed to open /dev/fuse") != std::string::npos) {
    GTEST_SKIP() << "fusermount3 cannot open /dev/fuse for a user on this machine: " << sOut;
  }
  if (nStatus != 0 && sOut.find("MountAsThisUser") == std::string::npos) {
    GTEST_SKIP() << "the test executable cannot run as nobody here: " << sOut;
  }
  EXPECT_EQ(nStatus, 0) << sOut;
  EXPECT_NE(sOut.find("[  PASSED  ] 1 test"), std::string::npos) << sOut;
  EXPECT_EQ(dir.Read("u/back/copy.txt"), "user data");
  umount2((sBase + "/mnt").c_str(), MNT_DETACH);
}

}  // namespace
