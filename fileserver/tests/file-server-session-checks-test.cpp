// file-server-session-checks-test.cpp: the checks the session's verbs run
// before they touch a file system: the scope check of the accounts
// "storage" and "forwarders" (a sibling folder that shares the root's name
// as a prefix is outside), the system-folder guard, the normaliser of home
// targets, and the Tic forms of the attribute map and the extended record.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "fileserver/qz-file-server-session.h"
#include "fileserver/qz-serv-account.h"
#include "backends/local/unix-file-sys.h"
#include "filesys/qz-fs-protect.h"
#include "portable/files/tav-file-info-ex.h"
#include "testsupport/temp-dir.h"

namespace {

using CStr = TAV::CStringT<char>;

std::string S(const CStr& s) { return std::string(s.GetRawString(), s.GetLength()); }

class SessionChecks : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* pszName : {"R", "R/in", "Rx"})
      ASSERT_EQ(mkdir(m_dir.File(pszName).c_str(), 0755), 0);
    ASSERT_EQ(symlink("../Rx", m_dir.File("R/sib").c_str()), 0);
    auto* pFS = new UnixFileSys;
    QzFolderCoords coords;
    coords.conn.m_sUrlA = ("file://" + m_dir.File("R")).c_str();
    ASSERT_TRUE(pFS->ConnectFS(coords, nullptr, m_err, m_sErr)) << S(m_sErr);
    m_session.m_pFS = pFS;
    m_account.UserID = "storage";
    m_account.ProtectSystem = false;
    m_session.m_pAccount = &m_account;
  }
  zemo::test::CTempDir m_dir;
  QzFileServerSession m_session;
  QzServAccount m_account;
  TavTermErr m_err;
  CStr m_sErr;
};

TEST_F(SessionChecks, StorageAccountsStayInsideTheRootByRealPath) {
  EXPECT_TRUE(m_session.ServCheckReadOper("", m_err, m_sErr)) << S(m_sErr);
  EXPECT_TRUE(m_session.ServCheckReadOper("/in", m_err, m_sErr)) << S(m_sErr);
  EXPECT_FALSE(m_session.ServCheckReadOper("/sib", m_err, m_sErr));
  EXPECT_EQ(m_err, TavTErr_Failure);
  // The local file system itself refuses to resolve a path that leads out
  // of its root, before the scope check compares real paths.
  EXPECT_EQ(S(m_sErr).rfind("ServCheckReadOper: ", 0), 0u) << S(m_sErr);
  EXPECT_NE(S(m_sErr).find("outside the root folder"), std::string::npos) << S(m_sErr);
  // Another user is not scope-checked (its home file system contains it).
  m_account.UserID = "alice";
  EXPECT_TRUE(m_session.ServCheckReadOper("/sib", m_err, m_sErr));
}

TEST_F(SessionChecks, WriteCheckRefusesReadOnlyAndSystemFolders) {
  TavHttpServerTxn txn;
  m_account.UserID = "alice";
  m_account.ReadOnly = true;
  EXPECT_FALSE(m_session.ServCheckWriteOper("/in", txn, m_err, m_sErr));
  EXPECT_EQ(static_cast<int>(m_err), 9);
  EXPECT_EQ(S(m_sErr), "Read-only mode: copying files is not allowed");
  m_account.ReadOnly = false;
  EXPECT_TRUE(m_session.ServCheckWriteOper("/in", txn, m_err, m_sErr)) << S(m_sErr);
  m_session.m_pAccount = nullptr;
  EXPECT_FALSE(m_session.ServCheckReadOper("/in", m_err, m_sErr));
  EXPECT_EQ(S(m_sErr), "User Account is Not connected");
}

TEST(SystemGuard, ProtectedAccountsKeepOffSystemFolders) {
  UnixFileSys fs;
  QzFolderCoords coords;
  coords.conn.m_sUrlA = "file:///";
  TavTermErr err;
  CStr sErr;
  ASSERT_TRUE(fs.ConnectFS(coords, nullptr, err, sErr)) << S(sErr);
  for (const char* pszPath : {"/etc/passwd", "/usr/bin/ls", "/var", "/boot/x"}) {
    EXPECT_FALSE(DoesNotDamageSystem(pszPath, true, &fs, err, sErr)) << pszPath;
    EXPECT_EQ(err, TavTErr_AccessDenied);
    EXPECT_EQ(S(sErr), std::string("Skip operation that would damage system: ") + pszPath);
  }
  // A path that climbs out of the root cannot be placed: refused as well.
  EXPECT_FALSE(DoesNotDamageSystem("/home/../etc/x", true, &fs, err, sErr));
  EXPECT_EQ(err, TavTErr_AccessDenied);
  for (const char* pszPath : {"/home/alice/x", "/etcetera", "/usr2/lib"})
    EXPECT_TRUE(DoesNotDamageSystem(pszPath, true, &fs, err, sErr)) << pszPath;
  EXPECT_TRUE(DoesNotDamageSystem("/etc/passwd", false, &fs, err, sErr));
  EXPECT_FALSE(DoesNotDamageSystem("/x", true, nullptr, err, sErr));
  EXPECT_EQ(S(sErr), "DoesNotDamageSystem: null FS instance");
}

TEST(HomeTargets, NormalisedToFileUrls) {
  const std::pair<const char*, const char*> cases[] = {
      {"C:\\Users\\a", "file:///C:/Users/a"},       {"/home/a", "file:///home/a"}, {"", "file:///"},
      {"smb://server/share", "smb://server/share"}, {"file:///x", "file:///x"},
  };
  for (const auto& [pszIn, pszOut] : cases) {
    CStr s = pszIn;
    QzNormalizeConnTargetUrl(s);
    EXPECT_EQ(S(s), pszOut) << pszIn;
  }
}

TEST(AttrTic, MapAndExtendedRecordRoundTrip) {
  CMapCStringAtoCTavBlob map;
  CStr sOut, sErr;
  TavTermErr err;
  {
    TavStrStream s(sOut);
    s.Open(false, err, sErr);
    ASSERT_TRUE(map.PutTic(s, err, sErr));
  }
  EXPECT_EQ(S(sOut), "[m()]");
  map.SetAt("k", CTavBlob("a\n", 2));
  sOut.Empty();
  {
    TavStrStream s(sOut);
    s.Open(false, err, sErr);
    ASSERT_TRUE(map.PutTic(s, err, sErr));
  }
  EXPECT_EQ(S(sOut), "[m(\n:1:k|!2<a\\0A>)]");
  // A repeated name replaces the value and is reported, but is no failure.
  CStr sIn = "[x=1|m(:1:k|!1<b>:1:k|!3<\\5Cz\\00>)]";
  TavStrStream r(sIn);
  r.Open(true, err, sErr);
  CMapCStringAtoCTavBlob back;
  ASSERT_TRUE(back.GetTic(r, err, sErr)) << S(sErr);
  EXPECT_EQ(S(sErr), "TIC_GET_OBJ_RBMAP_STRA: key already in map: k");
  ASSERT_NE(back.Lookup("k"), nullptr);
  EXPECT_TRUE(*back.Lookup("k") == CTavBlob("\\z\0", 3));
  CStr sBad = "[m(:1:k|!2<a\\G0>)]";
  TavStrStream b(sBad);
  b.Open(true, err, sErr);
  EXPECT_FALSE(back.GetTic(b, err, sErr));
  EXPECT_EQ(S(sErr), "bad hex char c1");

  CFileInfoExStump stump;
  stump.m_info.sNameA = "f";
  stump.m_info.sOwner = "u:g";
  stump.m_attrs.SetAt("x", CTavBlob("1", 1));
  CStr sRec;
  {
    TavStrStream s(sRec);
    s.Open(false, err, sErr);
    ASSERT_TRUE(stump.PutTic(s, err, sErr));
  }
  EXPECT_EQ(S(sRec).substr(0, 3), "[a[");
  TavStrStream rr(sRec);
  rr.Open(true, err, sErr);
  CFileInfoExStump copy;
  ASSERT_TRUE(copy.GetTic(rr, err, sErr)) << S(sErr);
  EXPECT_EQ(S(copy.m_info.sNameA), "f");
  EXPECT_EQ(S(copy.m_info.sOwner), "u:g");
  EXPECT_EQ(copy.m_attrs.GetCount(), 1u);
}

}  // namespace
