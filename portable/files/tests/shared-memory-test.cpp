// Covers shared bytes between two processes, the zeroed start, the owner
// check, what a failed connect leaves, and the removal by the last process.
#include "portable/files/tav-shared-memory.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "portable/core/tav-string-util.h"
#include "testsupport/temp-dir.h"

namespace {

using CStr = TAV::CStringT<char>;

int OpenDescriptors() {
  int n = 0;
  DIR* pDir = opendir("/proc/self/fd");
  while (pDir != nullptr && readdir(pDir) != nullptr) ++n;
  if (pDir != nullptr) closedir(pDir);
  return n;
}

// The name of the object keyed by `sKeyFile`, as the connecting code makes it.
std::string ObjectName(const std::string& sKeyFile) {
  struct stat st = {};
  EXPECT_EQ(0, stat(sKeyFile.c_str(), &st));
  char ach[96];
  snprintf(ach, sizeof ach, "/zemo-%u-%llx-%llx", static_cast<unsigned>(geteuid()),
           static_cast<unsigned long long>(st.st_dev), static_cast<unsigned long long>(st.st_ino));
  return ach;
}

// A connect that failed after it had opened the object kept its
// descriptor, and the next call took that for a connection: true, with no
// bytes mapped. A failed connect now leaves nothing, and the next call
// starts afresh. (A size of 0 is one that the mapping refuses.)
TEST(SharedMemory, AFailedConnectLeavesNothingBehind) {
  zemo::test::CTempDir dir;
  TAV::CStringT<char16_t> sKey = GfUtf8ToUnicode(CStr(dir.File("key").c_str()));
  TavTermErr err;
  CStr sErr;
  CSharedMemory shm;
  const int nBefore = OpenDescriptors();
  for (int i = 0; i < 2; i++) {
    SCOPED_TRACE(i == 0 ? "first call" : "second call");
    EXPECT_FALSE(shm.Connect(sKey, 0, false, err, sErr));
    EXPECT_FALSE(shm.IsConnected());
    EXPECT_EQ(nullptr, shm.GetMem());
    EXPECT_EQ(nBefore, OpenDescriptors());
  }
  ASSERT_TRUE(shm.Connect(sKey, 4, true, err, sErr)) << sErr.GetRawString();
  ASSERT_NE(nullptr, shm.GetMem());
  EXPECT_EQ(0u, *static_cast<uint32_t*>(shm.GetMem()));
  shm.Disconnect();
}

// An object of the user's own was refused as "belongs to another user"
// when its mode let others in; it is the user's, so it is used, and closed
// to others first.
TEST(SharedMemory, TheUsersOwnObjectIsUsedAndClosedToOthers) {
  zemo::test::CTempDir dir;
  dir.Write("key", "");
  const std::string sName = ObjectName(dir.File("key"));
  int fd = shm_open(sName.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
  ASSERT_GE(fd, 0) << strerror(errno);
  ASSERT_EQ(0, fchmod(fd, 0666));
  TavTermErr err;
  CStr sErr;
  CSharedMemory shm;
  EXPECT_TRUE(shm.Connect(GfUtf8ToUnicode(CStr(dir.File("key").c_str())), 4, true, err, sErr))
      << sErr.GetRawString();
  EXPECT_TRUE(shm.IsConnected());
  struct stat st = {};
  ASSERT_EQ(0, fstat(fd, &st));
  EXPECT_EQ(0600u, st.st_mode & 0777);
  close(fd);
  shm.Disconnect();
}

// Someone else's object is refused, on every call, and left in place.
TEST(SharedMemory, AnotherUsersObjectIsRefusedEveryTime) {
  if (geteuid() != 0) GTEST_SKIP() << "giving an object to another user needs root";
  zemo::test::CTempDir dir;
  dir.Write("key", "");
  const std::string sName = ObjectName(dir.File("key"));
  int fd = shm_open(sName.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
  ASSERT_GE(fd, 0) << strerror(errno);
  ASSERT_EQ(0, fchown(fd, 65534, 65534));
  CSharedMemory shm;
  const int nBefore = OpenDescriptors();
  for (int i = 0; i < 2; i++) {
    SCOPED_TRACE(i == 0 ? "first call" : "second call");
    TavTermErr err;
    CStr sErr;
    EXPECT_FALSE(shm.Connect(GfUtf8ToUnicode(CStr(dir.File("key").c_str())), 4, true, err, sErr));
    EXPECT_EQ(TavTErr_AccessDenied, err);
    EXPECT_EQ("shared memory " + sName + " belongs to another user", sErr.GetRawString());
    EXPECT_FALSE(shm.IsConnected());
    EXPECT_EQ(nBefore, OpenDescriptors());
  }
  const int fdAgain = shm_open(sName.c_str(), O_RDONLY, 0);
  EXPECT_GE(fdAgain, 0) << "the other user's object was removed";
  if (fdAgain >= 0) close(fdAgain);
  close(fd);
  shm_unlink(sName.c_str());
}

TEST(SharedMemory, TwoProcessesShareBytesAndTheLastRemovesThem) {
  zemo::test::CTempDir dir;
  TAV::CStringT<char16_t> sKey = GfUtf8ToUnicode(CStr(dir.File("key").c_str()));
  TavTermErr err;
  CStr sErr;
  CSharedMemory shm;
  EXPECT_FALSE(shm.Connect(sKey, 4, true, err, sErr));  // the key file is missing
  ASSERT_TRUE(shm.Connect(sKey, 4, false, err, sErr)) << sErr.GetRawString();
  ASSERT_TRUE(shm.Connect(sKey, 4, false, err, sErr));  // already connected
  uint32_t* p = static_cast<uint32_t*>(shm.GetMem());
  EXPECT_EQ(0u, *p);
  *p = 4711;
  pid_t pid = fork();
  if (pid == 0) {
    CSharedMemory other;
    TavTermErr e;
    CStr s;
    if (!other.Connect(sKey, 4, true, e, s)) _exit(2);
    uint32_t* q = static_cast<uint32_t*>(other.GetMem());
    int rc = *q == 4711 ? 0 : 3;
    *q = 42;
    other.Disconnect();
    _exit(rc);
  }
  int nStatus = 0;
  ASSERT_EQ(pid, waitpid(pid, &nStatus, 0));
  EXPECT_EQ(0, WEXITSTATUS(nStatus));
  EXPECT_EQ(42u, *p);
  shm.Disconnect();
  CSharedMemory again;
  ASSERT_TRUE(again.Connect(sKey, 4, true, err, sErr));
  EXPECT_EQ(0u, *static_cast<uint32_t*>(again.GetMem()));  // a fresh, zeroed object
  again.Disconnect();
}

}  // namespace
