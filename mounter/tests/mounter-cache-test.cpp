// mounter-cache-test.cpp: the kernel's side of reading through a mounted
// volume: a file read again while unchanged comes from the kernel's page
// cache without a READ, a changed one is read anew, and the volume's
// read-ahead window is widened to one full READ.
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "mounter/tests/mounter-test-support.h"

namespace {

class MounterCacheTest : public zemo::test::CMountFixture<> {
 protected:
  std::string ReadThrough(const std::string& sName) {
    std::ifstream f(Mnt(sName), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
  }
};

TEST_F(MounterCacheTest, AnUnchangedFileIsReadAgainFromThePageCacheAChangedOneAnew) {
  const std::string sFirst(64 * 1024, 'a');
  m_back.Write("f", sFirst);
  ASSERT_EQ(ReadThrough("f"), sFirst);
  const int nAfterFirst = m_pFs->m_nReads;
  EXPECT_GT(nAfterFirst, 0);
  ASSERT_EQ(ReadThrough("f"), sFirst);
  EXPECT_EQ(m_pFs->m_nReads, nAfterFirst) << "the unchanged file was read from the volume again";
  // Changed behind the volume's back: same size, a later modification time.
  const std::string sSecond(64 * 1024, 'b');
  m_back.Write("f", sSecond);
  struct timespec times[2] = {{0, UTIME_OMIT}, {0, 0}};
  ASSERT_EQ(clock_gettime(CLOCK_REALTIME, &times[1]), 0);
  times[1].tv_sec += 5;
  ASSERT_EQ(utimensat(AT_FDCWD, m_back.File("f").c_str(), times, 0), 0);
  EXPECT_EQ(ReadThrough("f"), sSecond);
  EXPECT_GT(m_pFs->m_nReads, nAfterFirst);
}

TEST_F(MounterCacheTest, TheReadAheadWindowIsOneFullRead) {
  struct stat st;
  ASSERT_EQ(stat(m_sMnt.c_str(), &st), 0);
  std::ifstream f("/sys/class/bdi/" + std::to_string(major(st.st_dev)) + ":" +
                  std::to_string(minor(st.st_dev)) + "/read_ahead_kb");
  unsigned nKb = 0;
  ASSERT_TRUE(f >> nKb) << "no read_ahead_kb for the volume's device";
  EXPECT_EQ(nKb, kMounterReadahead / 1024);
}

}  // namespace
