// txn-entry-hostile-test.cpp: no session reaches outside its user's
// folders: hostile paths (".." and links out of the home folder) walked
// through every path-taking verb end to end, hostile session roots from
// "uri" and "x-root-folder", oversized and unframed bodies refused unread,
// and the impersonation of a system account (as root: a file the account
// cannot read is refused; without root: impersonation is refused, never
// pretended).
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "fileserver/qz-impersonate.h"
#include "fileserver/tests/main-server-test-util.h"

namespace zemo::test {
namespace {

using Headers = std::map<std::string, std::string>;

class HostilePaths : public FileServerE2E {
 protected:
  void SetUp() override {
    FileServerE2E::SetUp();
    m_sPasswd = ReadFile("/etc/passwd");
    Relink();
  }
  // The links out of alice's folder and her own file, as a verb before may
  // have removed or replaced them (inside her folder, which it may).
  void Relink() {
    unlink(m_dir.File("alice/link-out").c_str());
    unlink(m_dir.File("alice/passwd-link").c_str());
    ASSERT_EQ(symlink(m_dir.File("bob").c_str(), m_dir.File("alice/link-out").c_str()), 0);
    ASSERT_EQ(symlink("/etc/passwd", m_dir.File("alice/passwd-link").c_str()), 0);
    WriteFile(m_dir.File("alice/mine.txt"), "mine");
  }
  // Bob's folder exactly as the fixture made it.
  void ExpectBobUntouched(const std::string& sLabel) {
    EXPECT_EQ(ReadFile(m_dir.File("bob/secret.txt")), "bob's secret") << sLabel;
    EXPECT_FALSE(Exists(m_dir.File("bob/made"))) << sLabel;
    EXPECT_FALSE(Exists(m_dir.File("made"))) << sLabel;
    EXPECT_EQ(ReadFile("/etc/passwd"), m_sPasswd) << sLabel;
  }
  std::string m_sPasswd;
};

TEST_F(HostilePaths, EveryPathTakingVerbStaysInsideTheHomeFolder) {
  CQztpClient c;
  OpenConnected(c, "alice");
  const char* hostile[] = {
      "/alice/../bob/secret.txt",     "/../bob/secret.txt",
      "/alice/link-out/secret.txt",   "/alice/link-out",
      "/alice/passwd-link",           "/alice/./link-out/secret.txt",
      "/alice/%2e%2e/bob/secret.txt",
  };
  const struct {
    const char* pszVerb;
    Headers headers;
  } verbs[] = {
      {"GetInfo", {}},
      {"ListDir", {}},
      {"OpenFile", {{"dix", "7"}, {"rws-mode", "0"}}},
      {"OpenFile", {{"dix", "8"}, {"rws-mode", "66"}}},
      {"OpenDownload", {{"dix", "0"}}},
      {"GetFileCheckSum", {{"kind", "1"}}},
      {"SetFileModTime", {{"mod-time", "1000"}, {"cre-time", "1000"}}},
      {"SetFileLengthByName", {{"length", "0"}}},
      {"SetAttributes", {{"attributes", "0"}}},
      {"DeleteFile", {}},
      {"DeleteFolder", {}},
      {"MakeFolder", {}},
      {"MoveFile", {{"dest", "/alice/moved.txt"}}},
      {"CreateLink", {{"link-target", "/etc"}}},
      {"GetExtendedAttrs", {}},
      {"GetFileOwner", {}},
  };
  for (const auto& v : verbs) {
    for (const char* pszPath : hostile) {
      const std::string sLabel = std::string(v.pszVerb) + " " + pszPath;
      Relink();
      CQztpResult r = c.Call(v.pszVerb, pszPath, v.headers);
      if (r.bOk) {
        // A listing or an information record may answer; it must not be
        // bob's or the system's.
        EXPECT_EQ(r.sBody.find("secret"), std::string::npos) << sLabel;
        EXPECT_EQ(r.sBody.find("root:"), std::string::npos) << sLabel;
      }
      ExpectBobUntouched(sLabel);
    }
  }
  // A destination that leaves the home folder. (Moving onto the name of a
  // link replaces the link inside the folder, which is allowed.)
  for (const char* pszDest : hostile) {
    Relink();
    c.Call("MoveFile", "/alice/mine.txt", {{"dest", pszDest}});
    ExpectBobUntouched(pszDest);
    EXPECT_FALSE(Exists(m_dir.File("bob/mine.txt"))) << pszDest;
  }
}

TEST_F(HostilePaths, ReadsThroughALinkOutOfTheHomeAreRefused) {
  CQztpClient c;
  OpenConnected(c, "alice");
  CQztpResult r =
      c.Call("OpenFile", "/alice/link-out/secret.txt", {{"dix", "1"}, {"rws-mode", "0"}});
  ASSERT_FALSE(r.bOk);
  r = c.Call("ReadBuf", "/alice/link-out/secret.txt", {{"dix", "1"}, {"length", "100"}});
  EXPECT_FALSE(r.bOk);
  EXPECT_EQ(r.sBody.find("secret"), std::string::npos);
}

TEST_F(HostilePaths, SessionRootsThatLeaveTheHomeAreRefused) {
  const char* roots[] = {"/..", "/alice/../bob", "/alice/%2E%2E/bob", "../bob", "/alice/..\\bob"};
  for (const char* pszRoot : roots) {
    CQztpClient c;
    ASSERT_TRUE(c.Open(m_nPort, "alice", "alice-pw"));
    CQztpResult r = c.Call("Connect", pszRoot);
    EXPECT_FALSE(r.bOk) << pszRoot;
    EXPECT_EQ(r.nStatus, 400) << pszRoot << " " << r.sErr;
  }
  // "x-root-folder" of a session that connected without a root.
  CQztpClient c;
  ASSERT_TRUE(c.Open(m_nPort, "alice", "alice-pw"));
  ASSERT_TRUE(c.Call("Connect", "").bOk);
  CQztpResult r = c.Call("GetInfo", "/secret.txt", {{"x-root-folder", "/alice/../bob"}});
  EXPECT_FALSE(r.bOk);
  ExpectBobUntouched("x-root-folder");
}

TEST_F(HostilePaths, BodiesWithoutBoundOrLengthAreRefusedUnread) {
  REQUIRE_PROGRAM("/usr/bin/curl");
  WriteFile(m_dir.File("req"), "small");
  const struct {
    const char* pszLabel;
    const char* pszHeader;
    int nStatus;
  } cases[] = {
      {"announced above the bound", "Content-Length: 999999999", 413},
      {"chunked", "Transfer-Encoding: chunked", 411},
  };
  for (const auto& c : cases) {
    CCurlResult r = Curl({"-H", "user: alice", "-H", "uri: /", "-H", "x-tav-session: S-big", "-H",
                          "x-tav-seqno: 1", "-H", c.pszHeader, "--data-binary",
                          "@" + m_dir.File("req"), Url("/Connect")});
    EXPECT_EQ(r.nStatus, c.nStatus) << c.pszLabel << "\n" << r.sHead;
  }
}

class Impersonation : public FileServerE2E {};

TEST_F(Impersonation, AnAccountThatCannotBeTakenIsRefusedNotPretended) {
  QzServAccount a = m_accounts["alice"];
  a.Impersonate = true;
  a.SysUserID = "no-such-account-here";
  UpdateUser(a);
  CQztpClient c;
  ASSERT_TRUE(c.Open(m_nPort, "alice", "alice-pw"));
  CQztpResult r = c.Call("Connect", "/");
  EXPECT_FALSE(r.bOk);
  EXPECT_EQ(r.nStatus, 500);
  EXPECT_NE(r.sErr.find("User Impersonation failed"), std::string::npos) << r.sErr;
}

TEST_F(Impersonation, AsRootFileOperationsRunWithTheAccountsRights) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to take another account's ids";
  WriteFile(m_dir.File("alice/open.txt"), "anyone may read");
  WriteFile(m_dir.File("alice/closed.txt"), "root only");
  chmod(m_dir.File("alice/open.txt").c_str(), 0644);
  chmod(m_dir.File("alice/closed.txt").c_str(), 0600);
  QzServAccount a = m_accounts["alice"];
  a.Impersonate = true;
  a.SysUserID = "nobody";
  UpdateUser(a);
  CQztpClient c;
  OpenConnected(c, "alice");
  EXPECT_TRUE(c.Call("OpenFile", "/alice/open.txt", {{"dix", "1"}, {"rws-mode", "0"}}).bOk);
  CQztpResult r = c.Call("OpenFile", "/alice/closed.txt", {{"dix", "2"}, {"rws-mode", "0"}});
  EXPECT_FALSE(r.bOk) << "nobody read a 0600 file of root";
  EXPECT_FALSE(c.Call("MakeFolder", "/alice/made-by-nobody").bOk);
  EXPECT_FALSE(Exists(m_dir.File("alice/made-by-nobody")));
  // The threads are root again for a user without a system account.
  CQztpClient b;
  OpenConnected(b, "bob");
  ASSERT_TRUE(b.Call("MakeFolder", "/bob/made-by-root").bOk);
  struct stat st;
  ASSERT_EQ(stat(m_dir.File("bob/made-by-root").c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 0u);
}

TEST(ThreadImpersonation, TakesAndGivesBackTheThreadsIds) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to take another account's ids";
  QzServAccount a;
  a.Impersonate = true;
  a.SysUserID = "nobody";
  TavTermErr err;
  CStr sErr;
  {
    QzThreadImpersonationScope scope;
    ASSERT_TRUE(FsImpersonateThread(a, nullptr, err, sErr)) << S(sErr);
    EXPECT_TRUE(QzThreadIsImpersonating());
    EXPECT_NE(QzThreadImpersonatedUid(), 0u);
    EXPECT_EQ(access("/etc/shadow", R_OK), 0) << "access() checks the real ids, not the fs ids";
    EXPECT_EQ(open("/etc/shadow", O_RDONLY), -1);
  }
  EXPECT_FALSE(QzThreadIsImpersonating());
  const int fd = open("/etc/shadow", O_RDONLY);
  EXPECT_GE(fd, 0);
  if (fd >= 0) close(fd);
}

}  // namespace
}  // namespace zemo::test
