// unix-file-sys-upload-test.cpp: the whole-file upload of the local file
// system replaces the file only after a good close: one called off, one
// whose writes fail (a file size limit stands for a full disk) and one
// whose replacement fails leave the old file whole (or no file) and no new
// file beside it, and the failure is reported; a good one keeps the old
// file's permissions.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "backends/local/unix-file-sys.h"
#include "filesys/qz-account-info.h"
#include "testsupport/temp-dir.h"

namespace {

using CStr = TAV::CStringT<char>;

std::string S(const CStr& s) { return std::string(s.GetRawString(), s.GetLength()); }

class UnixFsUploadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_bIsServer = true;  // no elevation in tests
    QzFolderCoords coords;
    coords.conn.m_sUrlA = ("file://" + m_dir.Path()).c_str();
    ASSERT_TRUE(m_fs.ConnectFS(coords, nullptr, m_err, m_sErr)) << S(m_sErr);
  }
  void TearDown() override { g_bIsServer = m_bServer; }

  bool Open(const char* pszPath, size_t nSize) {
    CFileInfo info;
    info.size = static_cast<int64_t>(nSize);
    return m_fs.OpenUpload(pszPath, info, m_err, m_sErr);
  }
  bool Send(const std::string& s) {
    return m_fs.UploadBuf(reinterpret_cast<const uint8_t*>(s.data()),
                          static_cast<uint32_t>(s.size()), m_err, m_sErr);
  }
  static mode_t Mode(const std::string& sPath) {
    struct stat st;
    return stat(sPath.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
  }

  bool m_bServer = g_bIsServer;
  zemo::test::CTempDir m_dir;
  UnixFileSys m_fs;
  TavTermErr m_err;
  CStr m_sErr;
};

// Regression: the upload opened the file with "create or truncate", so an
// upload that failed or was called off had already destroyed the old file.
TEST_F(UnixFsUploadTest, OnlyAGoodCloseReplacesTheFile) {
  const std::string sOld = "the old content, whole\n", sNew(100000, 'n');
  const struct {
    const char* pszLabel;
    bool bOld;      // a file is there before
    bool bSuccess;  // the flag the caller closes with
  } cases[] = {
      {"called off", true, false},
      {"called off, new file", false, false},
      {"good", true, true},
      {"good, new file", false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pszLabel);
    unlink(m_dir.File("f").c_str());
    if (c.bOld) {
      m_dir.Write("f", sOld);
      ASSERT_EQ(0, chmod(m_dir.File("f").c_str(), 0640));
    }
    ASSERT_TRUE(Open("/f", sNew.size())) << S(m_sErr);
    ASSERT_TRUE(Send(sNew.substr(0, 50000))) << S(m_sErr);
    if (c.bOld) {
      EXPECT_EQ(sOld, m_dir.Read("f")) << "the old file while the upload runs";
    }
    ASSERT_TRUE(Send(sNew.substr(50000))) << S(m_sErr);
    EXPECT_TRUE(m_fs.CloseUpload(c.bSuccess, m_err, m_sErr)) << S(m_sErr);
    const bool bThere = c.bOld || c.bSuccess;
    EXPECT_EQ(bThere ? std::vector<std::string>{"f"} : std::vector<std::string>{}, m_dir.Names());
    if (bThere) {
      EXPECT_EQ(c.bSuccess ? sNew : sOld, m_dir.Read("f"));
    }
    if (c.bOld) {
      EXPECT_EQ(0640u, Mode(m_dir.File("f")));
    }
  }
}

// Writes that fail: the file size limit stands for a full disk. The
// upload runs in a child process, which alone has the limit.
TEST_F(UnixFsUploadTest, FailedWritesKeepTheOldFile) {
  const std::string sOld = "the old content, whole\n";
  m_dir.Write("f", sOld);
  pid_t pid = fork();
  if (pid == 0) {
    signal(SIGXFSZ, SIG_IGN);
    rlimit lim{4096, 4096};
    setrlimit(RLIMIT_FSIZE, &lim);
    if (!Open("/f", 100000)) _exit(2);
    const bool bSent = Send(std::string(100000, 'n'));
    const bool bClosed = m_fs.CloseUpload(bSent, m_err, m_sErr);
    _exit(bSent ? 3 : bClosed ? 0 : 4);
  }
  int nStatus = 0;
  ASSERT_EQ(pid, waitpid(pid, &nStatus, 0));
  ASSERT_TRUE(WIFEXITED(nStatus));
  EXPECT_EQ(0, WEXITSTATUS(nStatus)) << "2: open failed, 3: writes passed the limit";
  EXPECT_EQ(sOld, m_dir.Read("f"));
  EXPECT_EQ(std::vector<std::string>{"f"}, m_dir.Names());
}

// A replacement that cannot be made (a folder took the file's place) fails
// the close with the reason, and the new file goes.
TEST_F(UnixFsUploadTest, AFailedReplacementFailsTheClose) {
  m_dir.Write("f", "old");
  ASSERT_TRUE(Open("/f", 3)) << S(m_sErr);
  ASSERT_TRUE(Send("new")) << S(m_sErr);
  ASSERT_EQ(0, unlink(m_dir.File("f").c_str()));
  ASSERT_EQ(0, mkdir(m_dir.File("f").c_str(), 0755));
  m_dir.Write("f/inside", "x");
  EXPECT_FALSE(m_fs.CloseUpload(true, m_err, m_sErr));
  EXPECT_EQ(0u, S(m_sErr).rfind("cannot replace file " + m_dir.File("f") + ": ", 0)) << S(m_sErr);
  EXPECT_EQ(std::vector<std::string>{"f"}, m_dir.Names());
  EXPECT_EQ("x", m_dir.Read("f/inside"));
}

}  // namespace
