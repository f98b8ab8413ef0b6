// The status pages' address lists of the daemon as a process, fetched by
// curl with Digest: administrators only, the addresses that reached the
// (official forwarder) server listed with their user-agent escaped, and the
// blocked lists.
#include <sys/stat.h>

#include "programs/zemo-server/tests/zemo-server-test-util.h"

namespace zemo::test {
namespace {

class StatusPagesProcess : public ZemoServerProcess {
 protected:
  void SetUp() override {
    ZemoServerProcess::SetUp();
    AddUser("/set-admin=", "admin_one", "admin-pw-1");
    AddUser("/set-user=", "plain_user", "user-pw-1");
    // A user "forwarders" makes it an official forwarder, which keeps the
    // statistics of each client address.
    AddUser("/set-user=", "forwarders", "forwarders-pw-1");
  }
  // The page as `sUser` (empty: no login), every request with a
  // user-agent that carries markup.
  CCurlResult Page(const std::string& sPath, const std::string& sUser, const std::string& sPwd) {
    std::vector<std::string> args = {"-A", "<b>agent</b>"};
    if (!sUser.empty()) args.insert(args.end(), {"--digest", "-u", sUser + ":" + sPwd});
    args.push_back("https://127.0.0.1:" + std::to_string(m_nPort) + "/tav-stats" + sPath);
    return Curl(args);
  }
};

TEST_F(StatusPagesProcess, AddressListsForAdministratorsOnly) {
  mkdir(m_dir.File("res").c_str(), 0700);
  WriteFile(m_dir.File("res/zemo-server.crt"), ReadFile(m_certs.m_sCert));
  WriteFile(m_dir.File("res/zemo-server.key"), ReadFile(m_certs.m_sKey));
  CDaemon d;
  ASSERT_TRUE(d.Start(Args({})));
  ASSERT_TRUE(d.WaitFor("=== Server Has Started ===")) << d.Out();
  // A forwarder names its file server's port only as it binds it.
  const size_t n = d.Out().find("Bind FileServer to port ");
  ASSERT_NE(n, std::string::npos) << d.Out();
  m_nPort = std::atoi(d.Out().c_str() + n + 24);
  ASSERT_GT(m_nPort, 0) << d.Out();
  const struct {
    const char* pszUser;
    const char* pszPwd;
    int nStatus;
  } refused[] = {{"", "", 401}, {"plain_user", "user-pw-1", 403}};
  for (const auto& r : refused) {
    SCOPED_TRACE(r.pszUser);
    const CCurlResult res = Page("/ip-addrs-all", r.pszUser, r.pszPwd);
    EXPECT_EQ(res.nStatus, r.nStatus) << res.sHead;
    EXPECT_EQ(res.sBody.find("IP addrs:"), std::string::npos) << res.sBody;
  }
  const std::string sLink = "<a href='/tav-stats/ip-addrs-tree/127.0.0.1'>127.0.0.1</a>";
  const struct {
    const char* pszPath;
    std::vector<std::string> shown, notShown;
  } pages[] = {
      {"/ip-addrs-all",
       {"<p><h2>IP addrs: All (", sLink, "<td>&lt;b&gt;agent&lt;/b&gt;</td>"},
       {"<b>agent</b>"}},
      {"/ip-addrs-active", {"<p><h2>IP addrs: Active (", sLink}, {}},
      {"/ip-addrs-errors", {"<p><h2>IP addrs: Errors (0)</h2>", "(NONE)"}, {sLink}},
      {"/ip-addrs-blocked", {"<p><h2>IP addrs: Blocked (0)</h2>", "(NONE)"}, {sLink}},
      {"/ip-addrs-blklist", {"<p><h2>IP addrs: BlkList (0)</h2>\n<pre>\n</pre>"}, {"127.0.0.1"}},
      {"/IP-ADDRS-ALL", {"<p><h2>Bad Stats URI</h2>"}, {sLink}},
  };
  for (const auto& p : pages) {
    SCOPED_TRACE(p.pszPath);
    const CCurlResult res = Page(p.pszPath, "admin_one", "admin-pw-1");
    ASSERT_EQ(res.nStatus, 200) << res.sHead;
    for (const std::string& s : p.shown)
      EXPECT_NE(res.sBody.find(s), std::string::npos) << s << "\n" << res.sBody;
    for (const std::string& s : p.notShown)
      EXPECT_EQ(res.sBody.find(s), std::string::npos) << s << "\n" << res.sBody;
  }
  // The main page links to the lists.
  const CCurlResult main = Page("", "admin_one", "admin-pw-1");
  ASSERT_EQ(main.nStatus, 200) << main.sHead;
  EXPECT_NE(main.sBody.find("<a href='/tav-stats/ip-addrs-active'>Active</a>"), std::string::npos)
      << main.sBody;
}

}  // namespace
}  // namespace zemo::test
