// Covers the status pages with curl --digest: Digest only, administrators
// only (a plain user and "limited-user" refused), the index with the user
// lines and the file server's column, page names exact under a prefix of
// any case, the storage table of the thread pages with its values
// escaped, and the per-user page of a server that is not direct-only.
#include "fileserver/qz-back-worker.h"
#include "fileserver/tests/main-server-test-util.h"

namespace zemo::test {
namespace {

class StatusPages : public FileServerE2E {
 protected:
  void SetUp() override {
    FileServerE2E::SetUp();
    if (HasFatalFailure()) return;
    REQUIRE_PROGRAM("/usr/bin/curl");
    QzServAccount& admin = AddUser("admin", "admin-pw", m_dir.File("alice"));
    admin.IsAdmin = true;
    UpdateUser(admin);
    AddUser("limited-user", "limited-user-pw", m_dir.File("alice"));
  }
  void TearDown() override {
    QzStopAllBackWorkers("test end");
    FileServerE2E::TearDown();
  }
  CCurlResult Page(const std::string& sPath, const std::string& sUser) {
    std::vector<std::string> args;
    if (!sUser.empty()) args = {"--digest", "-u", sUser + ":" + sUser + "-pw"};
    args.push_back(Url(sPath));
    return Curl(args);
  }
};

TEST_F(StatusPages, OnlyAdministratorsWithDigest) {
  const CCurlResult anon = Page("/tav-stats", "");
  EXPECT_EQ(401, anon.nStatus);
  EXPECT_TRUE(anon.HasHeaderLine("WWW-Authenticate: Digest ")) << anon.sHead;
  EXPECT_EQ(std::string::npos, anon.sHead.find("Basic")) << anon.sHead;
  // A plain user logs in and is refused; "limited-user" is refused at its
  // login already (it has no password of its own here).
  for (const auto& [pszUser, nStatus] : {std::pair{"bob", 403}, std::pair{"limited-user", 401}}) {
    SCOPED_TRACE(pszUser);
    const CCurlResult r = Page("/tav-stats", pszUser);
    EXPECT_EQ(nStatus, r.nStatus) << r.sHead;
    EXPECT_EQ(std::string::npos, r.sBody.find("QZTP Server Status")) << r.sBody;
  }
  const CCurlResult r = Page("/tav-stats", "admin");
  ASSERT_EQ(200, r.nStatus) << r.sHead;
  EXPECT_NE(std::string::npos, r.sBody.find("<h2>server1.alice.zemo</h2>")) << r.sBody;
  EXPECT_NE(std::string::npos, r.sBody.find("<h2>server1.bob.zemo</h2>")) << r.sBody;
  EXPECT_NE(std::string::npos, r.sBody.find("'/tav-stats/direct-sessions'>Direct Sessions")) << r.sBody;
  EXPECT_EQ(std::string::npos, r.sBody.find("%APP_SPECIFIC_COLUMN%")) << r.sBody;
}

TEST_F(StatusPages, PagesByExactNameAndEscaped) {
  QzFindOrAddBackWorker("/mnt/<script>alert(1)</script>", "test");
  const struct {
    const char* pszLabel;
    const char* pszPath;
    const char* pszWant;
  } rows[] = {
      {"thread page, prefix in capitals", "/TAV-STATS/threads-live", "Storage File Operations"},
      {"a worker's key escaped", "/tav-stats/threads-work", "&lt;script&gt;alert(1)&lt;/script&gt;"},
      {"page names are exact", "/tav-stats/THREADS-LIVE", "<p><h2>Bad Stats URI</h2>"},
      {"unknown page", "/tav-stats/nothing-here", "<p><h2>Bad Stats URI</h2>"},
      {"not direct-only", "/tav-stats/bandwidth-by-user", "UNDEFINED /bandwidth-by-user"},
      {"sessions", "/tav-stats/direct-sessions", "</center></body></html>"},
      {"a common page", "/tav-stats/memory", "Resident (KiB)"},
      {"the self-check's results, any case", "/tav-stats/SERVER-CHECK", "<p><h2>Server Check</h2>"},
      {"the allocator page's name is exact", "/tav-stats/MALLOC", "<p><h2>Bad Stats URI</h2>"},
      {"the lookup form's address", "/tav-stats/ip-addrs-tree?ipaddr=192.0.2.99",
       "No such IP address: 192.0.2.99"},
      {"the main page", "/tav-stats", "<tr><td>Tav-Lib Version</td>"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.pszLabel);
    const CCurlResult r = Page(row.pszPath, "admin");
    EXPECT_EQ(200, r.nStatus) << r.sHead;
    EXPECT_NE(std::string::npos, r.sBody.find(row.pszWant)) << r.sBody;
    EXPECT_EQ(std::string::npos, r.sBody.find("<script>")) << r.sBody;
  }
}

}  // namespace
}  // namespace zemo::test
