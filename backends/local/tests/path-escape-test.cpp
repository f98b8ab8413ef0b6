// path-escape-test.cpp: no path of the local file system reaches outside
// its root folder, whatever mix of "..", "//", ".", names and symbolic links
// (pointing inside or outside the root) it is made of.
//
// Random paths (fixed seed) are mapped and opened, for reading and for
// creating, both through openat2 and through the component walk that
// stands in for it on older kernels. Every mapped path must lie lexically
// below the root; every file opened must be, by its descriptor, inside the
// resolved root; nothing may appear outside the root.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "backends/local/unix-file-sys.h"
#include "testsupport/temp-dir.h"

namespace {

using CStr = TAV::CStringT<char>;

std::string S(const CStr& s) { return std::string(s.GetRawString(), s.GetLength()); }

std::string RealPath(const std::string& s) {
  char* psz = realpath(s.c_str(), nullptr);
  std::string sReal = psz ? psz : "";
  free(psz);
  return sReal;
}

bool Below(const std::string& sPath, const std::string& sRoot) {
  return sPath == sRoot || sPath.rfind(sRoot + "/", 0) == 0;
}

// root/ a/ b/ f1 a/f2 and links of every kind; outside/ secret next to it.
class PathEscapeTest : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    m_sRoot = m_dir.File("root");
    m_sOutside = m_dir.File("outside");
    for (const std::string& s : {m_sRoot, m_sRoot + "/a", m_sRoot + "/a/b", m_sOutside}) {
      ASSERT_EQ(mkdir(s.c_str(), 0700), 0);
    }
    m_dir.Write("root/f1", "f1");
    m_dir.Write("root/a/f2", "f2");
    m_dir.Write("outside/secret", "secret");
    struct Link {
      std::string sTarget;
      const char* pszName;
    } links[] = {
        {"a", "in_rel"},
        {m_sRoot + "/a", "in_abs"},
        {"a/b/../f2", "in_dots"},
        {"../outside", "out_rel"},
        {m_sOutside, "out_abs"},
        {"a/../../outside/secret", "out_file"},
        {"loop", "loop"},
        {"..", "a/up"},
        {"../..", "a/b/upup"},
        {"../../..", "a/b/up3"},
        {"../../outside/new", "a/dangling_out"},
        {"/", "a/slash"},
        {"a/made", "dangling_in"},
    };
    for (const Link& l : links) {
      ASSERT_EQ(symlink(l.sTarget.c_str(), (m_sRoot + "/" + l.pszName).c_str()), 0) << l.pszName;
    }
    m_sRealRoot = RealPath(m_sRoot);
    QzFolderCoords coords;
    coords.conn.m_sUrlA = ("file://" + m_sRoot).c_str();
    TavTermErr err;
    CStr sErr;
    ASSERT_TRUE(m_fs.ConnectFS(coords, nullptr, err, sErr)) << S(sErr);
    g_bIsServer = true;
    UnixFileSys::s_bUseOpenat2 = GetParam();
  }
  void TearDown() override {
    g_bIsServer = m_bServer;
    UnixFileSys::s_bUseOpenat2 = true;
  }

  // The file open under `nHandle`, by its descriptor.
  std::string OpenedPath(uint64_t nHandle) {
    auto* pPair = m_fs.m_BlockIo.Lookup(nHandle);
    if (!pPair || !pPair->m_value.m_hFile.IsValid()) return "";
    char szLink[64];
    snprintf(szLink, sizeof(szLink), "/proc/self/fd/%d", pPair->m_value.m_hFile.m_fd);
    char szTarget[PATH_MAX];
    ssize_t n = readlink(szLink, szTarget, sizeof(szTarget) - 1);
    return n > 0 ? std::string(szTarget, n) : "";
  }

  bool Opens(const char* pszPath, int nMode = 0) {
    CFileInfo info;
    TavTermErr err;
    CStr sErr;
    bool bOk = m_fs.OpenFile(1, pszPath, nMode, info, err, sErr);
    if (bOk) {
      EXPECT_TRUE(Below(OpenedPath(1), m_sRealRoot)) << pszPath << " -> " << OpenedPath(1);
    }
    m_fs.CloseFile(1, err, sErr);
    return bOk;
  }

  bool m_bServer = g_bIsServer;
  zemo::test::CTempDir m_dir;
  std::string m_sRoot, m_sOutside, m_sRealRoot;
  UnixFileSys m_fs;
};

TEST_P(PathEscapeTest, LinksInsideAreFollowedLinksOutsideAreNot) {
  for (const char* psz :
       {"/f1", "/in_rel/f2", "/in_abs/f2", "/in_dots", "/a/up/f1", "/a/b/upup/a/f2", "//a/./f2"}) {
    EXPECT_TRUE(Opens(psz)) << psz;
  }
  for (const char* psz :
       {"/out_rel/secret", "/out_abs/secret", "/out_file", "/a/b/up3/outside/secret", "/loop",
        "/a/slash/etc/passwd", "/../outside/secret"}) {
    EXPECT_FALSE(Opens(psz)) << psz;
  }
  CFileInfo info;
  TavTermErr err;
  CStr sErr;
  EXPECT_FALSE(m_fs.OpenFile(1, "/out_abs/secret", 0, info, err, sErr));
  EXPECT_EQ(err, TavTErr_AccessDenied);
  EXPECT_EQ(S(sErr), "cannot open file " + m_sRoot +
                         "/out_abs/secret: the path leads outside the root folder");
  struct stat st;
  EXPECT_FALSE(Opens("/a/dangling_out", 64 | 1));
  // A link to a missing file inside the root: open-always creates its target.
  EXPECT_TRUE(Opens("/dangling_in", 16 | 1));
  EXPECT_EQ(lstat((m_sRoot + "/a/made").c_str(), &st), 0);
  EXPECT_NE(lstat((m_sOutside + "/new").c_str(), &st), 0);
}

TEST_P(PathEscapeTest, RandomPathsNeverLeaveTheRoot) {
  const std::vector<std::string> parts = {
      "..",     ".",      "",        "a",           "b",       "f1",       "f2",
      "in_rel", "in_abs", "in_dots", "out_rel",     "out_abs", "out_file", "loop",
      "up",     "upup",   "up3",     "secret",      "outside", "new",      "dangling_out",
      "slash",  "etc",    "root",    "dangling_in", "made",
  };
  std::mt19937 rng(20261219);
  std::uniform_int_distribution<size_t> pick(0, parts.size() - 1);
  std::uniform_int_distribution<int> len(1, 6);
  int nOpened = 0;
  for (int i = 0; i < 3000; ++i) {
    std::string sPath;
    for (int n = len(rng); n > 0; --n) sPath += "/" + parts[pick(rng)];
    SCOPED_TRACE(sPath);
    CStr sFull = m_fs.GetServerPath(sPath.c_str());
    if (!sFull.IsEmpty()) {
      EXPECT_TRUE(Below(S(sFull), m_sRoot)) << S(sFull);
      EXPECT_EQ(S(sFull).find("/../"), std::string::npos);
      if (m_fs.ParentInsideRoot(sFull)) {
        std::string sParent = S(sFull).substr(0, S(sFull).rfind('/'));
        std::string sReal = RealPath(sParent);
        EXPECT_TRUE(sReal.empty() || Below(sReal, m_sRealRoot)) << sReal;
      }
    }
    // Reading and creating (open always, write) alike.
    nOpened += Opens(sPath.c_str(), i % 2 ? 0 : 16 | 1) ? 1 : 0;
  }
  EXPECT_GT(nOpened, 100);
  EXPECT_EQ(m_dir.Names(), (std::vector<std::string>{"outside", "root"}));
  std::vector<std::string> outside;
  for (const auto& entry : std::filesystem::directory_iterator(m_sOutside)) {
    outside.push_back(entry.path().filename().string());
  }
  EXPECT_EQ(outside, std::vector<std::string>{"secret"});
  EXPECT_EQ(m_dir.Read("outside/secret"), "secret");
}

INSTANTIATE_TEST_SUITE_P(Kernel, PathEscapeTest, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? std::string("openat2") : std::string("walk");
                         });

}  // namespace
