// e2e-faults-test.cpp: faults on the road of a mounted remote computer:
// the server killed during a write makes fsync fail rather than report
// success, and SIGTERM to the mount tool sends what was written before
// the volume goes.
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/e2e/e2e-fixture.h"

namespace {

using zemo::e2e::CRemoteMount;

std::string ReadFile(const std::string& sPath) {
  std::ifstream f(sPath, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

using Faults = CRemoteMount;

TEST_F(Faults, FsyncFailsWhenTheServerWasKilledDuringTheWrite) {
  int fd = open(Mnt("during.bin").c_str(), O_CREAT | O_WRONLY, 0644);
  ASSERT_GE(fd, 0) << strerror(errno);
  const std::string sConfirmed(256 * 1024, 'c');
  ASSERT_EQ(write(fd, sConfirmed.data(), sConfirmed.size()),
            static_cast<ssize_t>(sConfirmed.size()));
  ASSERT_EQ(fsync(fd), 0) << strerror(errno);
  const std::string sMore(512 * 1024, 'm');
  ASSERT_EQ(write(fd, sMore.data(), sMore.size()), static_cast<ssize_t>(sMore.size()));
  m_server.Kill();
  errno = 0;
  EXPECT_NE(fsync(fd), 0) << "fsync reported success with the server gone";
  close(fd);
  // What the first fsync confirmed is on the server's disk.
  EXPECT_EQ(ReadFile(Srv("during.bin")).substr(0, sConfirmed.size()), sConfirmed);
  // The mount tool cannot send the rest: end it without asking for a clean exit.
  m_mount->Kill();
  m_mount.reset();
  umount2(m_sMnt.c_str(), MNT_DETACH);
}

TEST_F(Faults, SigtermToTheMountToolFlushesThenUnmounts) {
  const std::string s(300 * 1024 + 17, 'w');
  int fd = open(Mnt("pending.bin").c_str(), O_CREAT | O_WRONLY, 0644);
  ASSERT_GE(fd, 0) << strerror(errno);
  ASSERT_EQ(write(fd, s.data(), s.size()), static_cast<ssize_t>(s.size()));
  ASSERT_EQ(close(fd), 0) << strerror(errno);
  ASSERT_TRUE(Unmount()) << m_mount->Out();
  EXPECT_EQ(ReadFile(Srv("pending.bin")), s) << "the data is on the server";
  EXPECT_EQ(ReadFile("/proc/self/mountinfo").find(" " + m_sMnt + " "), std::string::npos)
      << "the volume is still mounted";
}

}  // namespace
