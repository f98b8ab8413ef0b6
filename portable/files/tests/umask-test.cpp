// Covers reading the file-creation mask: the value for each mask, and that
// reading it never lets a file that another thread creates go unmasked.
#include "portable/files/tav-umask.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>

#include "testsupport/temp-dir.h"

namespace {

// Sets the mask for one test and puts the old one back.
class CMaskScope {
 public:
  explicit CMaskScope(mode_t nMask) : m_nOld(umask(nMask)) {}
  ~CMaskScope() { umask(m_nOld); }
  CMaskScope(const CMaskScope&) = delete;
  CMaskScope& operator=(const CMaskScope&) = delete;

 private:
  mode_t m_nOld;
};

TEST(Umask, ReadsTheCurrentMask) {
  struct {
    const char* pszLabel;
    mode_t nMask;
  } cases[] = {
      {"none", 0},           {"group and others write", 022}, {"others nothing", 027},
      {"owner only", 077},   {"everything", 0777},            {"others write", 002},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pszLabel);
    CMaskScope scope(c.nMask);
    EXPECT_EQ(c.nMask, TavGetProcessUmask());
    EXPECT_EQ(c.nMask, TavGetProcessUmask());
  }
}

// The mask was read by setting 0 and back: a file created by another
// thread in between got mode 0666. Files made while the mask is read over
// and over all get the mask.
TEST(Umask, ReadingItNeverUnmasksAnotherThreadsFiles) {
  zemo::test::CTempDir dir;
  CMaskScope scope(077);
  std::atomic<bool> bStop{false};
  std::thread reader([&] {
    while (!bStop.load()) EXPECT_EQ(077u, TavGetProcessUmask());
  });
  const std::string sPath = dir.File("f");
  int nUnmasked = 0;
  for (int i = 0; i < 10000; i++) {
    const int fd = open(sPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    ASSERT_GE(fd, 0);
    struct stat st = {};
    fstat(fd, &st);
    close(fd);
    unlink(sPath.c_str());
    if ((st.st_mode & 0777) != 0600) ++nUnmasked;
  }
  bStop.store(true);
  reader.join();
  EXPECT_EQ(0, nUnmasked);
}

}  // namespace
