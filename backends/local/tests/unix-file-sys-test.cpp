// unix-file-sys-test.cpp: the local file system's connection, volume
// examination, property answers, path mapping and elevation texts.
#include "backends/local/unix-file-sys.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "filesys/qz-account-info.h"
#include "backends/qzsp/qzsp-local-user.h"
#include "testsupport/assert-capture.h"
#include "testsupport/temp-dir.h"

namespace {

using CStr = TAV::CStringT<char>;

// Built from pointer and length rather than from a C string, so a NUL byte inside the value would
// show up in a comparison instead of cutting it short.
std::string S(const CStr& s) { return std::string(s.GetRawString(), s.GetLength()); }

// Passes err and sErr straight through to ConnectFS, so after a false return the caller can check
// the code and text of the failure. User and options are fixed apart from bFatLike, which leaves
// the URL as the main thing a test varies.
bool Connect(UnixFileSys& fs, const std::string& sUrl, TavTermErr& err, CStr& sErr,
             bool bFatLike = false) {
  QzFolderCoords coords;
  coords.conn.m_sUrlA = sUrl.c_str();
  coords.conn.m_sUserIdA = "alice";
  coords.opts.bFatLike = bFatLike;
  return fs.ConnectFS(coords, nullptr, err, sErr);
}

// Keeps the process-wide elevation flags as the test found them.
class UnixFileSysTest : public ::testing::Test {
 protected:
  // gtest calls this even when an ASSERT has ended the test body early, so a test may change both
  // flags freely without restoring them itself.
  void TearDown() override {
    g_bIsServer = m_bServer;
    g_bElevated = m_bElevated;
  }
  // gtest constructs a new fixture for each test, so these initializers read the globals before
  // the test body can change them.
  bool m_bServer = g_bIsServer;
  bool m_bElevated = g_bElevated;
  zemo::test::CTempDir m_dir;
  TavTermErr m_err;
  CStr m_sErr;
};

TEST_F(UnixFileSysTest, WholeComputerUrls) {
  // No path, the root path and an upper-case scheme must all end in the same state: an empty root
  // folder, which stands for the whole computer.
  for (const char* pszUrl : {"file://", "file:///", "FILE:///"}) {
    SCOPED_TRACE(pszUrl);
    UnixFileSys fs;
    ASSERT_TRUE(Connect(fs, pszUrl, m_err, m_sErr)) << S(m_sErr);
    EXPECT_TRUE(fs.IsConnected());
    EXPECT_EQ(S(fs.m_sRootDirA), "");
    EXPECT_EQ(S(fs.m_sServerDescrA), "This Computer");
    EXPECT_EQ(S(fs.GetServer()), "file://");
    EXPECT_EQ(fs.m_nConnKind, 4u);
    EXPECT_FALSE(fs.m_bFat || fs.m_bHfs || fs.m_bApfs || fs.m_bNetShare);
    EXPECT_TRUE(fs.GetBool(QzFileSys::eFsProps(40)));
    EXPECT_TRUE(fs.GetBool(QzFileSys::eFsProps(46)));
    EXPECT_FALSE(fs.GetBool(QzFileSys::eFsProps(42)));
    EXPECT_FALSE(fs.GetBool(QzFileSys::eFsProps(43)));
    // With an empty root the mapped path is the given path itself; the empty path still has to
    // become "/", because an empty result means refusal elsewhere.
    EXPECT_EQ(S(fs.GetServerPath("")), "/");
    EXPECT_EQ(S(fs.GetServerPath("/")), "/");
    EXPECT_EQ(S(fs.GetServerPath("/etc/hosts")), "/etc/hosts");
  }
}

TEST_F(UnixFileSysTest, FolderUrlExaminesTheVolume) {
  UnixFileSys fs;
  std::string sRoot = m_dir.Path();
  // The mixed-case scheme must be accepted and the trailing slash dropped, so that the stored root
  // equals sRoot exactly.
  ASSERT_TRUE(Connect(fs, "FiLe://" + sRoot + "/", m_err, m_sErr)) << S(m_sErr);
  EXPECT_EQ(S(fs.m_sRootDirA), sRoot);
  std::string sDisk = S(fs.m_sServerDescrA);
  EXPECT_EQ(sDisk.rfind("fs=", 0), 0u) << sDisk;
  size_t iMount = sDisk.find(" mount=");
  // This has to be an ASSERT: with npos the addition below would wrap round to 6 and substr would
  // return unrelated text. The 7 is the length of " mount=".
  ASSERT_NE(iMount, std::string::npos) << sDisk;
  std::string sMount = sDisk.substr(iMount + 7);
  // The temporary folder may itself lie behind a symbolic link, so the mount point is compared
  // with the resolved path. Given a null buffer, realpath allocates the result and the caller must
  // free it.
  char* pszReal = realpath(sRoot.c_str(), nullptr);
  ASSERT_NE(pszReal, nullptr);
  std::string sReal = pszReal;
  free(pszReal);
  EXPECT_TRUE(sMount == "/" || sReal.rfind(sMount, 0) == 0) << sMount << " vs " << sReal;
  // These answers depend on the machine: the temporary folder has to be on a case-sensitive local
  // volume that is neither FAT, HFS nor APFS.
  EXPECT_EQ(S(fs.m_sServerDetailsA), "hfs=0 apfs=0 fat=0 netshare=0 linux_xattr=0");
  EXPECT_TRUE(fs.GetBool(QzFsProp_CaseSensitive));
  EXPECT_FALSE(fs.GetBool(QzFileSys::eFsProps(33)));
}

// The option alone turns the FAT answers on: the same sort of temporary folder reports fat=0 in
// the test above, where it is not set.
TEST_F(UnixFileSysTest, FatLikeOptionMarksFat) {
  UnixFileSys fs;
  ASSERT_TRUE(Connect(fs, "file://" + m_dir.Path(), m_err, m_sErr, true)) << S(m_sErr);
  EXPECT_TRUE(fs.m_bFat);
  EXPECT_TRUE(fs.GetBool(QzFileSys::eFsProps(33)));
  EXPECT_TRUE(fs.GetBool(QzFileSys::eFsProps(57)));
  EXPECT_EQ(S(fs.m_sServerDetailsA), "hfs=0 apfs=0 fat=1 netshare=0 linux_xattr=0");
  EXPECT_FALSE(fs.GetBool(QzFileSys::eFsProps(40)));
}

TEST_F(UnixFileSysTest, BadUrlsDoNotConnect) {
  struct Case {
    const char* pszUrl;
    const char* pszText;
  } cases[] = {
      {"http://x/y", "Not Unix File System URL: http://x/y"},
      {"fil:///tmp", "Not Unix File System URL: fil:///tmp"},
      {"file://relative/dir", "Unix File System URL is not an absolute path: file://relative/dir"},
  };
  // The object and both error outputs are new for each case, so a message left over from the
  // previous URL cannot satisfy the check. In the last case "relative/dir" remains after the
  // scheme, and without a leading slash it is refused.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pszUrl);
    UnixFileSys fs;
    CStr sErr;
    TavTermErr err;
    EXPECT_FALSE(Connect(fs, c.pszUrl, err, sErr));
    EXPECT_EQ(err, TavTErr_Failure);
    EXPECT_EQ(S(sErr), c.pszText);
    EXPECT_FALSE(fs.IsConnected());
  }
}

// There is no Connect here on purpose: these answers must be available before a connection exists.
TEST_F(UnixFileSysTest, PropertyAnswers) {
  UnixFileSys fs;
  EXPECT_EQ(fs.GetInt(QzFsProp_BlockSize), 262144);
  EXPECT_EQ(fs.GetInt(QzFsProp_FsCount), 64);
  EXPECT_EQ(fs.GetInt(QzFsProp_MaxNameLen), 255);
  EXPECT_EQ(fs.GetInt(QzFsProp_PipelineDepth), 0);
  EXPECT_EQ(S(fs.GetStr(QzFsProp_Scheme)), "file://");
  EXPECT_EQ(S(fs.GetStr(QzFsProp_Scheme2)), "");
  for (int nTrue : {20, 26, 29, 30, 31, 32, 35, 39, 44, 49, 50, 56, 59, 100, 131, 135}) {
    EXPECT_TRUE(fs.GetBool(QzFileSys::eFsProps(nTrue))) << nTrue;
  }
  for (int nFalse : {0, 27, 34, 36, 48, 55, 108, 109, 115, 120}) {
    EXPECT_FALSE(fs.GetBool(QzFileSys::eFsProps(nFalse))) << nFalse;
  }
}

// Mapping works on the text alone; none of the listed paths is created on disk. Empty and "."
// components are dropped, so "//a///b" gives root + "/a/b". A ".." component is refused rather
// than resolved, even in "/a/../b", which would stay below the root. Names that merely contain
// dots, such as "..c", are ordinary. A non-empty path must start with a slash.
TEST_F(UnixFileSysTest, PathMappingStaysBelowTheRoot) {
  UnixFileSys fs;
  std::string r = m_dir.Path();
  ASSERT_TRUE(Connect(fs, "file://" + r, m_err, m_sErr)) << S(m_sErr);
  struct Case {
    const char* pszPath;
    std::string sFull;  // "" = refused
  } cases[] = {
      {"", r},
      {"/", r},
      {"/a", r + "/a"},
      {"/a/b/", r + "/a/b"},
      {"//a///b", r + "/a/b"},
      {"/./a/./b/.", r + "/a/b"},
      {"/a..b/..c", r + "/a..b/..c"},
      {"/..", ""},
      {"/a/../b", ""},
      {"/a/..", ""},
      {"/../../etc/passwd", ""},
      {"a", ""},
      {"../x", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pszPath);
    // GetServerPath can report a refusal only through an empty string, while MapPath also gives a
    // code and a text; both must agree on every case.
    EXPECT_EQ(S(fs.GetServerPath(c.pszPath)), c.sFull);
    CStr sFull;
    TavTermErr err;
    CStr sErr;
    bool bOk = fs.MapPath(c.pszPath, sFull, err, sErr);
    EXPECT_EQ(bOk, !c.sFull.empty());
    if (!bOk) {
      EXPECT_EQ(err, TavTErr_AccessDenied);
      EXPECT_EQ(S(sErr), std::string("path is outside the root folder: ") + c.pszPath);
    }
  }
  // The URL form carries the scheme and loses the trailing slash; the display and resolved forms
  // are plain paths.
  EXPECT_EQ(S(fs.GetUrl("/a/")), "file://" + r + "/a");
  EXPECT_EQ(S(fs.GetDisplayUrl("/a")), r + "/a");
  EXPECT_EQ(S(fs.GetResolvedUrl("/a")), r + "/a");
}

TEST_F(UnixFileSysTest, UnconnectedRefusesPathsAndMarksResolvedUrl) {
  UnixFileSys fs;
  CStr sFull;
  // A whole-computer connection would accept a path like this, so the refusal must come from the
  // missing connection and not from the path.
  EXPECT_FALSE(fs.MapPath("/etc/passwd", sFull, m_err, m_sErr));
  EXPECT_EQ(m_err, TavTErr_Failure);
  EXPECT_EQ(S(m_sErr), "file system not connected");
  // Must exist before the next call, which raises an assert report as well as returning the marker
  // text; exactly one report is expected.
  zemo::test::CAssertCapture capture;
  EXPECT_EQ(S(fs.GetResolvedUrl("/a")), "--Windows file system not connected, report to support--");
  EXPECT_EQ(capture.Reports().size(), 1u);
}

TEST_F(UnixFileSysTest, RealPathResolvesLinks) {
  UnixFileSys fs;
  ASSERT_EQ(mkdir(m_dir.File("real").c_str(), 0700), 0);
  // The link target is relative, so it is resolved against the folder that holds the link.
  ASSERT_EQ(symlink("real", m_dir.File("link").c_str()), 0);
  ASSERT_TRUE(Connect(fs, "file://" + m_dir.Path(), m_err, m_sErr));
  CStr sReal;
  ASSERT_TRUE(fs.GetRealPath("/link", sReal, m_err, m_sErr)) << S(m_sErr);
  // The expected value also goes through realpath, so the test holds when the temporary folder is
  // itself reached through a link.
  char* pszExpect = realpath(m_dir.File("real").c_str(), nullptr);
  EXPECT_EQ(S(sReal), pszExpect);
  free(pszExpect);
  EXPECT_FALSE(fs.GetRealPath("/missing", sReal, m_err, m_sErr));
  EXPECT_EQ(m_err, TavTerr_NotFound);
  // Only the start is compared, because the text after "ERR: " is left open here.
  EXPECT_EQ(
      S(m_sErr).rfind("UnixFileSys::GetRealPath: sFullPath=" + m_dir.File("missing") + " ERR: ", 0),
      0u)
      << S(m_sErr);
}

// Listing needs no connection, and the user id from the coordinates must be carried into the entry
// offered.
TEST_F(UnixFileSysTest, ListServersOffersThisComputer) {
  UnixFileSys fs;
  QzFolderCoords coords;
  coords.conn.m_sUserIdA = "bob";
  TAV::CTavList<QzConnectInfo> servers;
  ASSERT_TRUE(fs.ListServers(coords, servers, nullptr, m_err, m_sErr));
  ASSERT_EQ(servers.GetCount(), 1u);
  const QzConnectInfo& conn = servers.GetHead();
  EXPECT_EQ(S(conn.m_sUrlA), "file://");
  EXPECT_EQ(S(conn.m_sDisplayNameA), "Computer");
  EXPECT_EQ(S(conn.m_sUserIdA), "bob");
}

TEST_F(UnixFileSysTest, ClonesStartUnconnected) {
  UnixFileSys fs;
  ASSERT_TRUE(Connect(fs, "file://" + m_dir.Path(), m_err, m_sErr));
  // CloneToConnect hands over the coordinates but not the connection, whereas Clone further down
  // starts with an empty URL. Both return raw pointers that the caller owns.
  std::unique_ptr<QzFileSys> pClone(fs.CloneToConnect(nullptr, m_err, m_sErr));
  ASSERT_NE(pClone, nullptr);
  EXPECT_FALSE(pClone->IsConnected());
  EXPECT_EQ(S(pClone->m_Coords.conn.m_sUrlA), "file://" + m_dir.Path());
  QzFolderCoords bad;
  bad.conn.m_sUrlA = "smb://x";
  EXPECT_FALSE(pClone->ConnectCloned(bad, nullptr, m_err, m_sErr));
  EXPECT_EQ(S(m_sErr), "UnixFileSys::ConnectCloned: Not Unix File System URL: smb://x");
  std::unique_ptr<QzFileSys> pFresh(fs.Clone());
  EXPECT_FALSE(pFresh->IsConnected());
  EXPECT_EQ(S(pFresh->m_Coords.conn.m_sUrlA), "");
}

// Each condition must be enough on its own to refuse, so the previous one is reset before the next
// is set. Both flags are cleared first because the test process may itself run elevated.
TEST_F(UnixFileSysTest, ElevationIsRefusedToServerAndAdministrator) {
  UnixFileSys fs;
  g_bIsServer = false;
  g_bElevated = false;
  EXPECT_TRUE(fs.QzCanElevate());
  g_bIsServer = true;
  EXPECT_FALSE(fs.QzCanElevate());
  g_bIsServer = false;
  g_bElevated = true;
  EXPECT_FALSE(fs.QzCanElevate());
  g_bElevated = false;
  fs.m_bNetShare = true;
  EXPECT_FALSE(fs.QzCanElevate());
}

// The elevation step connects to the local server as the local server
// account; without that account it stops before any connection.
TEST_F(UnixFileSysTest, ElevationStepReportsTheMissingServer) {
  UnixFileSys fs;
  g_bIsServer = false;
  g_bElevated = false;
  const bool bAdmin = g_bIsUserInAdminGroup;
  // Together with the two cleared flags this lets Elevate get as far as looking for the account,
  // which is then emptied so that the lookup fails.
  g_bIsUserInAdminGroup = true;
  const QzAccountInfo localAcct = g_LocalAcct_conn;
  g_LocalAcct_conn = QzAccountInfo();
  ASSERT_TRUE(Connect(fs, "file://" + m_dir.Path(), m_err, m_sErr));
  // Stands for the failure of the local attempt. Elevate must keep this code and append its own
  // reason to the text, so the original cause is not lost.
  m_err = TavTErr_AccessDenied;
  m_sErr = "local text";
  bool bCalled = false;
  // The callback returns true, so if it were run by mistake bCalled would reveal it.
  EXPECT_FALSE(fs.Elevate("GetInfo", false, m_err, m_sErr, [&](TavTermErr&, CStr&) {
    bCalled = true;
    return true;
  }));
  EXPECT_FALSE(bCalled);
  EXPECT_EQ(m_err, TavTErr_AccessDenied);
  EXPECT_EQ(S(m_sErr), "local text; Elevating GetInfo: no local server account");
  g_LocalAcct_conn = localAcct;
  g_bIsUserInAdminGroup = bAdmin;
}

}  // namespace

// The mount folder "~/Zemo" and what is below it, never a sibling that
// only begins the same ("~/Zemo-shared" is the default share folder).
TEST(UnixFileSysMountFolder, OnlyTheFolderAndWhatIsBelowIt) {
  const char* pszHome = getenv("HOME");
  if (pszHome == nullptr || *pszHome == '\0') GTEST_SKIP() << "no HOME";
  // Trailing slashes are removed so that a HOME of "/home/u/" gives "/home/u/Zemo" and not a path
  // with a double slash.
  std::string sHome = pszHome;
  while (sHome.size() > 1 && sHome.back() == '/') sHome.pop_back();
  // The lower-case "zemo" entry pins a case-sensitive comparison, and "/tmp/Zemo" shows that the
  // folder name counts only directly below the home folder.
  const struct {
    std::string sPath;
    bool bIn;
  } cases[] = {
      {sHome + "/Zemo", true},          {sHome + "/Zemo/laptop", true},
      {sHome + "/Zemo/laptop/a", true}, {sHome + "/Zemo-shared", false},
      {sHome + "/ZemoX/a", false},      {sHome + "/zemo/laptop", false},
      {sHome, false},                   {sHome + "/Zem", false},
      {"/tmp/Zemo", false},
  };
  // The function is static and is asked without any connection; the test creates none of these
  // folders.
  for (const auto& c : cases) {
    EXPECT_EQ(UnixFileSys::IsZemoMountPoint(c.sPath.c_str()), c.bIn) << c.sPath;
  }
}
