// mounter-cold-open-test.cpp: opening a remote file the volume has never
// opened answers the kernel without waiting for any of the file's data
// (nothing of it could be kept in the page cache at that open), while
// later opens still check the file with the server: an unchanged file
// reads the same again and a file changed on the server reads anew. A
// remote computer is mounted for real (remote-mount-fixture.h) through the
// fault proxy, which counts the bytes that come from the server.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <random>
#include <string>

#include "mounter/tests/remote-mount-fixture.h"
#include "testsupport/fault-proxy.h"

namespace {

using zemo::test::CFaultProxy;
using zemo::test::EFaultDir;
using zemo::test::ReadAll;
using zemo::test::RemoteMount;
using zemo::test::WriteAll;

std::string Noise(size_t n, unsigned nSeed) {
  std::mt19937 gen(nSeed);
  std::string s(n, '\0');
  for (char& c : s) c = static_cast<char>(gen());
  return s;
}

// Sets the file's modification time `nAgo` seconds before now, past the
// cache's rule for versions made within the same second as a look.
void SetTimeAgo(const std::string& sPath, int nAgo) {
  struct timespec times[2] = {{0, UTIME_OMIT}, {time(nullptr) - nAgo, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, sPath.c_str(), times, 0), 0);
}

class ColdOpen : public RemoteMount {
 protected:
  int64_t FromServer() {
    return m_proxy.Counts().nBytes[static_cast<int>(EFaultDir::kToClient)];
  }
  CFaultProxy m_proxy;
};

TEST_F(ColdOpen, AFirstOpenFetchesNothingOfTheFileAndLaterOpensStillSeeChanges) {
  constexpr size_t kSize = 1 << 20;  // far above what the cache reads ahead as a small file
  const std::string sFirst = Noise(kSize, 1);
  WriteAll(Srv("big.bin"), sFirst);
  ASSERT_NO_FATAL_FAILURE(SetTimeAgo(Srv("big.bin"), 3600));
  ASSERT_NO_FATAL_FAILURE(MountThrough(m_proxy));
  struct stat st;
  ASSERT_EQ(stat(Mnt("big.bin").c_str(), &st), 0);
  ASSERT_EQ(st.st_size, static_cast<off_t>(kSize));
  const int64_t nBefore = FromServer();
  int fd = open(Mnt("big.bin").c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(close(fd), 0);
  EXPECT_LT(FromServer() - nBefore, 16 * 1024) << "the open fetched a block of the file";

  EXPECT_EQ(ReadAll(Mnt("big.bin")), sFirst);
  EXPECT_EQ(ReadAll(Mnt("big.bin")), sFirst) << "read again unchanged";
  // Changed on the server: same size, another time; the next opens check
  // the file with the server and must not keep the old pages.
  const std::string sSecond = Noise(kSize, 2);
  WriteAll(Srv("big.bin"), sSecond);
  ASSERT_NO_FATAL_FAILURE(SetTimeAgo(Srv("big.bin"), 1800));
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  std::string sNow;
  while ((sNow = ReadAll(Mnt("big.bin"))) != sSecond &&
         std::chrono::steady_clock::now() < deadline) {
    EXPECT_EQ(sNow, sFirst) << "neither version";
  }
  EXPECT_EQ(sNow, sSecond) << "the change on the server never showed";
  ASSERT_EQ(m_mount->Stop(), 0) << m_mount->Out();
  m_mount.reset();
}

}  // namespace
