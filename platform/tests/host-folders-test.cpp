// The inter-process lock folder as the daemon starts it: a new folder made
// with its mode and handed to the inter-process mutex, and a folder that
// others may change refused and never used.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "platform/zm-host-folders.h"
#include "portable/sys/tav-ipc-lock.h"
#include "testsupport/temp-dir.h"

namespace zemo::test {
namespace {

using CStr = TAV::CStringT<char>;

std::string S(const CStr& s) { return std::string(s.GetRawString(), s.GetLength()); }

TEST(HostFolders, LockFolderIsMadeAndStartsTheInterProcessMutex) {
  CTempDir dir;
  std::string sFolder = dir.File("run/zemo");
  TavTermErr err;
  CStr sErr;
  ASSERT_TRUE(ZmStartInterProcessLock(sFolder.c_str(), err, sErr)) << S(sErr);
  struct stat st;
  ASSERT_EQ(lstat(sFolder.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, geteuid() == 0 ? 01777u : 0700u);
  EXPECT_EQ(S(GetInterProcessMutexLockDir()), sFolder);
  CTavMutex first("host-folders-test"), second("host-folders-test");
  ASSERT_TRUE(first.Lock(0));
  EXPECT_FALSE(second.Lock(0)) << "a held lock excludes another holder";
  first.Unlock();
  EXPECT_TRUE(second.Lock(0));
  second.Unlock();
  EXPECT_EQ(S(ZmSharedLockFolder()), S(TavDefaultInterProcessLockDir()));

  // A folder anybody may change is refused and not handed to the mutex.
  std::string sOpen = dir.File("open");
  ASSERT_EQ(mkdir(sOpen.c_str(), 0700), 0);
  ASSERT_EQ(chmod(sOpen.c_str(), 0777), 0);
  EXPECT_FALSE(ZmStartInterProcessLock(sOpen.c_str(), err, sErr));
  EXPECT_EQ(S(sErr), sOpen + " has a wrong owner or mode");
  EXPECT_EQ(S(GetInterProcessMutexLockDir()), sFolder);
}

}  // namespace
}  // namespace zemo::test
