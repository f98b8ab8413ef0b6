// Covers the inter-process mutex (exclusion between processes, release of
// a killed holder's lock, no success without a lock folder) and the
// read-write lock (nesting, try operations, upgrades).
#include "portable/sys/tav-ipc-lock.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "testsupport/temp-dir.h"

namespace {

using CStr = TAV::CStringT<char>;

class IpcMutexTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CStr sMsg;
    ASSERT_TRUE(TavInterProcessMutexStartUp(m_dir.Path().c_str(), sMsg)) << sMsg.GetRawString();
  }
  void TearDown() override {
    CStr sMsg;
    TavInterProcessMutexStartUp("/nonexistent-zemo-lock-dir", sMsg);  // back to no folder
  }
  zemo::test::CTempDir m_dir;
};

// A child that takes the mutex, reports it through the pipe and waits to
// be killed.
pid_t ChildHolding(const char* pszName, int& fdRead) {
  int fds[2];
  EXPECT_EQ(0, pipe(fds));
  pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    CTavMutex m(pszName);
    char c = m.Lock(0) ? 'y' : 'n';
    if (write(fds[1], &c, 1) != 1) _exit(2);
    for (;;) pause();
  }
  close(fds[1]);
  fdRead = fds[0];
  return pid;
}

TEST_F(IpcMutexTest, KilledHolderReleasesTheLock) {
  int fd = -1;
  pid_t pid = ChildHolding("shared", fd);
  char c = 0;
  ASSERT_EQ(1, read(fd, &c, 1));
  ASSERT_EQ('y', c);
  CTavMutex m("shared");
  EXPECT_FALSE(m.Lock(0));  // the child holds it: one attempt, false at once
  ASSERT_EQ(0, kill(pid, SIGKILL));
  int nStatus = 0;
  ASSERT_EQ(pid, waitpid(pid, &nStatus, 0));
  close(fd);
  ASSERT_TRUE(m.Lock(0));  // the kernel released the dead holder's lock
  EXPECT_TRUE(m.Lock(0));  // nested
  EXPECT_TRUE(m.Unlock());
  EXPECT_TRUE(m.Unlock());
  struct stat st;
  ASSERT_EQ(0, stat(m.GetLockFilePath().GetRawString(), &st));  // the file stays
  EXPECT_EQ(0666u, st.st_mode & 0777);
  EXPECT_EQ(std::to_string(getpid()), m_dir.Read("tav-lock-shared"));
}

TEST_F(IpcMutexTest, TwoObjectsOfOneNameExcludeEachOther) {
  CTavMutex a("n"), b("n");
  ASSERT_TRUE(a.Lock(0));
  std::atomic<bool> bGot{false};
  std::thread t([&] { bGot = b.Lock(0); });
  t.join();
  EXPECT_FALSE(bGot);
  a.Unlock();
  std::thread t2([&] {
    bGot = b.Lock(0xFFFFFFFF);
    b.Unlock();
  });
  t2.join();
  EXPECT_TRUE(bGot);
}

TEST(IpcMutex, NoLockFolderMeansNoSuccess) {
  CStr sMsg;
  EXPECT_FALSE(TavInterProcessMutexStartUp("/nonexistent-zemo-lock-dir", sMsg));
  EXPECT_EQ(CStr("/nonexistent-zemo-lock-dir is not writeable"), sMsg);
  EXPECT_TRUE(GetInterProcessMutexLockDir().IsEmpty());
  CTavMutex m("x");
  EXPECT_FALSE(m.Lock(0));
}

TEST(ReadWriteLock, NestingTryAndUpgrade) {
  CTavReadWriteLock rw;
  rw.LockRead();
  rw.LockRead();
  unsigned nHeld = 0;
  EXPECT_TRUE(rw.TryLockRead(nHeld));
  rw.UnlockRead();
  rw.UpgradeToWrite();  // our own reads do not hold us back
  rw.LockRead();        // a read inside the write hold
  rw.UnlockRead();
  std::atomic<int> nOther{-1};
  std::thread t([&] {
    unsigned n = 0;
    nOther = rw.TryLockRead(n) ? 1 : 0;
    if (nOther == 1) rw.UnlockRead();
  });
  t.join();
  EXPECT_EQ(0, nOther.load());
  TavThreadId writer;
  std::thread t2([&] { rw.GetWriteLockDuration(writer); });
  t2.join();
  EXPECT_TRUE(writer == TavGetCurrThreadId());
  rw.UnlockWrite();
  // After an upgrade the thread still excludes others until its last read.
  std::thread t3([&] {
    nOther = rw.TryLockWrite() ? 1 : 0;
    if (nOther == 1) rw.UnlockWrite();
  });
  rw.UnlockRead();
  rw.UnlockRead();
  t3.join();
  EXPECT_EQ(1, nOther.load());  // waited for the readers, then got it
}

TEST(ReadWriteLock, WriterWaitsForReaders) {
  CTavReadWriteLock rw;
  rw.LockRead();
  std::atomic<bool> bWritten{false};
  std::thread writer([&] {
    rw.LockWrite();
    bWritten = true;
    rw.UnlockWrite();
  });
  // The writer cannot have the lock while we read.
  EXPECT_FALSE(bWritten);
  rw.UnlockRead();
  writer.join();
  EXPECT_TRUE(bWritten);
}

}  // namespace
