// cache-local-fs-test.cpp: the local disk through the file-system
// registry: the used space below a folder (links skipped, sub folders
// counted) and the error of a folder that is not there.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>

#include "fileserver/tests/main-server-test-util.h"
#include "backends/cache/cache-file-sys-data.h"
#include "backends/cache/cache-local-fs.h"
#include "backends/local/local-fs-registry.h"
#include "testsupport/temp-dir.h"

namespace zemo::test {
namespace {

// Each test gets its own temporary folder, and the local file system is initialised with a profile
// path inside it before the body runs. The test builds a small tree with direct system calls, then
// compares the cache's totals with the known sizes.
class CacheLocalFs : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(QzLocalFileSysInit(C(m_dir.File("profile")), nullptr, m_err, m_sErr)) << S(m_sErr);
  }
  // The parent folder must already exist, as the stream creates none and a failed open goes
  // unreported here. The temporary stream closes at the end of the statement, so the bytes are
  // written before anything measures them.
  void Write(const std::string& sRel, size_t n) {
    std::ofstream(m_dir.File(sRel), std::ios::binary) << std::string(n, 'z');
  }
  CTempDir m_dir;
  TavTermErr m_err;
  CStr m_sErr;
};

TEST_F(CacheLocalFs, UsedSpaceCountsTheFilesBelowAFolderButNoLinks) {
  ASSERT_EQ(mkdir(m_dir.File("c").c_str(), 0700), 0);
  ASSERT_EQ(mkdir(m_dir.File("c/sub").c_str(), 0700), 0);
  ASSERT_EQ(mkdir(m_dir.File("c/sub/deeper").c_str(), 0700), 0);
  Write("c/a", 3);
  Write("c/sub/b", 5);
  Write("c/sub/deeper/c", 7);
  ASSERT_EQ(symlink(m_dir.File("c/a").c_str(), m_dir.File("c/link").c_str()), 0);
  // Start values that differ from the expected totals expose a call that succeeds without setting
  // them.
  uint32_t files = 99;
  uint64_t bytes = 99;
  // substr(1) drops the leading slash of the absolute path.
  ASSERT_TRUE(
      CCacheFileSysData::CalcUsedSpace(C(m_dir.File("c").substr(1)), files, bytes, m_err, m_sErr))
      << S(m_sErr);
  EXPECT_EQ(files, 3u);
  // 3 + 5 + 7; following the link to c/a would give 18.
  EXPECT_EQ(bytes, 15u);

  EXPECT_FALSE(CCacheFileSysData::CalcUsedSpace(C(m_dir.File("missing").substr(1)), files, bytes,
                                                m_err, m_sErr));
  // rfind from position 0 matches only a prefix, leaving the rest of the message open.
  EXPECT_EQ(S(m_sErr).rfind("cannot list folder: ", 0), 0u) << S(m_sErr);
}

}  // namespace
}  // namespace zemo::test
