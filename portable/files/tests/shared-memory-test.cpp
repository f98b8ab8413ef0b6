// Covers shared bytes between two processes, the zeroed start, the owner
// check and the removal by the last process.
#include "portable/files/tav-shared-memory.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

#include "portable/core/tav-string-util.h"
#include "testsupport/temp-dir.h"

namespace {

using CStr = TAV::CStringT<char>;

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
