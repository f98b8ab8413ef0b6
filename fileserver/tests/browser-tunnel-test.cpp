// browser-tunnel-test.cpp: the browser tunnel end to end with curl: its
// refusals, a folder page and a download from the folders that the
// mediator stand-in grants behind a ticket, a hostile file name shown as
// text, the signed session answers kept for five minutes (a failed call
// never), "jobs" behind the signed session check, and the explorer's
// method calls refused without a signed session.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "fileserver/qz-browser-tunnel.h"
#include "fileserver/qz-server-sessions.h"
#include "fileserver/tests/main-server-test-util.h"
#include "portable/formats/tav-url.h"
#include "portable/http/tav-http-server-txn.h"
#include "portable/net/tav-socket.h"
#include "qztp/qztp-product.h"
#include "testsupport/devtools-browser.h"
#include "testsupport/mediator-standin-grants.h"
#include "testsupport/peer-process.h"

namespace zemo::test {
namespace {

namespace fs = std::filesystem;

// A grant from alice to bob: the disk folder `sPath` appears to bob as "Share", so
// "/Share/report.txt" stands for `sPath` + "/report.txt".
QmUserFolderGrant ShareGrant(const std::string& sPath) {
  QmUserFolderGrant g;
  g.m_sFrUserIdA = "alice";
  g.m_sFrCompIdA = "server1";
  g.m_sFrFolderA = C(sPath);
  g.m_sToUserIdA = "bob";
  g.m_sToServerA = "server1";
  g.m_sToFolderA = "Share";
  return g;
}

class BrowserTunnel : public FileServerE2E {
 protected:
  void SetUp() override {
    FileServerE2E::SetUp();
    // A failed ASSERT in the base SetUp leaves that function but not this one, so the failure has
    // to be looked for here.
    if (HasFatalFailure()) return;
    REQUIRE_PROGRAM("/usr/bin/curl");
    // The explorer is for administrators registered with the mediator.
    QzServAccount a = m_accounts["alice"];
    a.IsAdmin = true;
    a.RegisterWithMediator = true;
    UpdateUser(a);
    m_accounts["alice"] = a;
    m_grants.AddServerUser("alice", "alice-pw");
    m_grants.m_sClientIp = "127.0.0.1";
    fs::create_directories(m_dir.File("alice/share/sub"));
    // The sizes matter to the folder page test: 70000 bytes show a size, 1023 bytes leave the size
    // cell empty.
    WriteFile(m_dir.File("alice/share/report.txt"), std::string(70000, 'r'));
    WriteFile(m_dir.File("alice/share/small.dat"), std::string(1023, 's'));
    // A legal file name on the disk that holds markup and both kinds of quote, for the tests of
    // escaping.
    WriteFile(m_dir.File("alice/share/<img src=x onerror=alert(1)>'q\".txt"), "x");
    m_grants.AddTicket({"tk1", "bob", "server1", "ticket-secret", {ShareGrant(m_dir.File("alice/share"))}});
    AttachMediatorGrantRoutes(m_med, m_grants);
    // Accepts the query "s=good-1" and refuses any other. Each call is counted, so a test can tell
    // an answer that was kept from one that was fetched.
    m_med.SetRoute("/verify-session-sig", [this](CStandinRequest& r) {
      m_nVerify++;
      const std::string sUri = S(r.txn.m_sUriA);
      if (sUri.substr(sUri.find('?') + 1) == "s=good-1") return r.Reply(200, "OK", "");
      return r.Refuse(403, "signature not valid", 2);
    });
    ASSERT_TRUE(m_med.Start(&m_certs));
    TavTermErr err;
    CStr sErr;
    ASSERT_TRUE(QzSetProductMediator(QztpProductKind::Zemo, "127.0.0.1", m_med.Port(), err, sErr))
        << S(sErr);
  }
  void TearDown() override {
    m_med.Stop();
    QzResetProductMediators();
    FileServerE2E::TearDown();
  }
  // Fetches a path as the user in the cookie; an empty `sCookie` sends no Cookie header at all.
  // The option --path-as-is keeps curl from resolving "/../" before the server sees it.
  CCurlResult Get(const std::string& sPath, const std::string& sCookie = "user_id=bob") {
    std::vector<std::string> args = {"--path-as-is"};
    if (!sCookie.empty()) args.insert(args.end(), {"-H", "Cookie: " + sCookie});
    args.push_back(Url(sPath));
    return Curl(args);
  }
  static std::string Esc(const std::string& s) { return S(GfStandardUrlEncodeA(C(s))); }
  // The path of a folder page or file under ticket "tk1", with `sDir` and the prefix escaped. It
  // ends in the dir value, so callers can append parameters such as "&dld=1".
  std::string Files(const std::string& sDir) {
    return "/web-ui/user-alice/comp-server1/files?tkey=tk1&sid=S1&prefix=" + Esc("/pg") +
           "&dir=" + Esc(sDir);
  }

  CMediatorStandin m_med;
  // Built from `m_med`, which is therefore declared before it and outlives it.
  CMediatorGrantRoutes m_grants{m_med};
  // Atomic, so that the route's handler may count on another thread while a test reads it.
  std::atomic<int> m_nVerify{0};
};

// These refusals arrive as a normal page with status 200, so the reason has to be looked for in
// the body. The "verb case" row shows that "/WEB-UI/" is matched in any case while the verb is
// not: "Files" is refused where "files" works.
TEST_F(BrowserTunnel, RefusalsAreShownOnAPage) {
  const struct {
    const char* pszLabel;
    std::string sPath, sCookie;
    int nStatus;
    std::string sShown;
  } rows[] = {
      {"no user", "/web-ui/comp-server1/files?tkey=tk1", "user_id=bob", 200, "Empty UserId"},
      {"no computer", "/web-ui/user-alice/files?tkey=tk1", "user_id=bob", 200, "Empty CompId"},
      {"no cookie", "/web-ui/user-alice/comp-server1/files?tkey=tk1", "", 200, "Empty FrUserId"},
      {"bad verb", "/web-ui/user-alice/comp-server1/shell", "user_id=bob", 200,
       "Bad TailVerb: shell"},
      {"verb case", "/WEB-UI/user-alice/comp-server1/Files", "user_id=bob", 200,
       "Bad TailVerb: Files"},
      {"unknown user", "/web-ui/user-nobody/comp-server1/files?tkey=tk1", "user_id=bob", 200,
       "Cannot get user: nobody: "},
      {"no ticket", "/web-ui/user-alice/comp-server1/files?dir=%2F", "user_id=bob", 200,
       "Empty TicketKey"},
      {"unknown ticket", "/web-ui/user-alice/comp-server1/files?tkey=tk-none", "user_id=bob", 200,
       "QzGetServerSharedFolder: "},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.pszLabel);
    const CCurlResult r = Get(row.sPath, row.sCookie);
    EXPECT_EQ(row.nStatus, r.nStatus) << r.sHead;
    EXPECT_NE(std::string::npos, r.sBody.find("Server says: ")) << r.sBody;
    // The page escapes the reason, so the expected text goes through the same escaping before the
    // search.
    EXPECT_NE(std::string::npos, r.sBody.find(S(TavHtmlEscapeA(C(row.sShown))))) << r.sBody;
  }
}

// In each row the first argument is the path and the rest are further curl options. The session is
// judged before the request itself: with "session-bad" an existing file and a PUT both get the
// log-in page, where a good session gets the file or a 400 for a bad call.
TEST_F(BrowserTunnel, ExplorerRefusals) {
  const struct {
    const char* pszLabel;
    std::vector<std::string> args;
    int nStatus;
    const char* pszShown;  // in the head or the body
  } rows[] = {
      {"GET resource", {"/web-ui/user-alice/comp-server1/session-good-1/explorer/static/a.js"}, 200,
       "Content-Type: text/javascript"},
      {"start page", {"/web-ui/user-alice/comp-server1/session-good-1/explorer"}, 303,
       "Location: explorer/static/WebQZExplorer.html"},
      {"up", {"/web-ui/user-alice/comp-server1/session-good-1/explorer/static/../x.js"}, 400,
       "Bad Request"},
      {"up escaped", {"/web-ui/user-alice/comp-server1/session-good-1/explorer/static/%2e%2e/x.js"},
       400, "Bad Request"},
      {"hidden", {"/web-ui/user-alice/comp-server1/session-good-1/explorer/.hidden.js"}, 400,
       "Bad Request"},
      {"home", {"/web-ui/user-alice/comp-server1/session-good-1/explorer/~/a.js"}, 400,
       "Bad Request"},
      {"folder", {"/web-ui/user-alice/comp-server1/session-good-1/explorer/static"}, 403,
       "Forbidden (Directory)"},
      {"program", {"/web-ui/user-alice/comp-server1/session-good-1/explorer/static/tool.exe"}, 403,
       "Forbidden (MIME-type)"},
      {"no extension", {"/web-ui/user-alice/comp-server1/session-good-1/explorer/static/README"},
       403, "Forbidden (MIME-type)"},
      {"missing", {"/web-ui/user-alice/comp-server1/session-good-1/explorer/static/b.js"}, 404,
       "Not Found"},
      {"log operations", {"/web-ui/user-alice/comp-server1/session-good-1/explorer/fop/a.js"}, 403,
       "Log file operation service not provided"},
      {"resource refused session",
       {"/web-ui/user-alice/comp-server1/session-bad/explorer/static/a.js"}, 200,
       "Bad Session ID. Please log-in again"},
      {"start page", {"/web-ui/user-alice/comp-server1/explorer"}, 400, "Empty Signed Session ID"},
      {"POST api", {"/web-ui/user-alice/comp-server1/session-good-1/explorer/api", "-d", "{}"}, 400,
       "Bad Request"},
      {"PUT api", {"/web-ui/user-alice/comp-server1/session-bad/explorer/api", "-X", "PUT"}, 200,
       "Bad Session ID. Please log-in again"},
  };
  // The explorer's files as the resource folder holds them.
  fs::create_directories(m_dir.File("res/web-res/static"));
  // The program, the file without extension and the hidden file really exist, so their rows cannot
  // pass merely because nothing was found.
  WriteFile(m_dir.File("res/web-res/static/a.js"), "var a = 1;");
  WriteFile(m_dir.File("res/web-res/static/tool.exe"), "MZ");
  WriteFile(m_dir.File("res/web-res/static/README"), "text");
  WriteFile(m_dir.File("res/web-res/.hidden.js"), "var h;");
  WriteFile(m_dir.File("res/x.js"), "outside");
  // The folder belongs to the global server object and is put back at the end of the test.
  const CStr sWasRes = g_server.ResourcesFolder;
  g_server.ResourcesFolder = C(m_dir.File("res"));
  for (const auto& row : rows) {
    SCOPED_TRACE(row.pszLabel);
    // Without --path-as-is curl would shorten "static/../x.js" itself and the "up" row would test
    // nothing.
    std::vector<std::string> args = {"--path-as-is", "-H", "Cookie: user_id=bob",
                                     Url(row.args[0])};
    args.insert(args.end(), row.args.begin() + 1, row.args.end());
    const CCurlResult r = Curl(args);
    EXPECT_EQ(row.nStatus, r.nStatus) << r.sHead;
    // Some reasons stand in the status line or a header and others in the page, so both are
    // searched as one text.
    EXPECT_NE(std::string::npos, (r.sHead + r.sBody).find(row.pszShown)) << r.sHead << r.sBody;
    if (std::string(row.pszLabel) == "GET resource") {
      EXPECT_EQ("var a = 1;", r.sBody);
    }
  }
  // Without a resource folder there are no files, not even at the top of
  // the disk.
  g_server.ResourcesFolder.Empty();
  const CCurlResult none = Curl({"-H", "Cookie: user_id=bob",
                                 Url("/web-ui/user-alice/comp-server1/session-good-1/explorer/"
                                     "static/a.js")});
  EXPECT_EQ(404, none.nStatus) << none.sHead;
  g_server.ResourcesFolder = sWasRes;
}

// Walks from the list of grants into the shared folder and on to a file, all under one ticket.
TEST_F(BrowserTunnel, AFolderPageAndADownloadFromTheGrants) {
  // An empty dir is the top, which lists the grants themselves; there is nothing above it, hence
  // no "(GO UP)" link.
  const CCurlResult root = Get(Files(""));
  ASSERT_EQ(200, root.nStatus) << root.sHead;
  EXPECT_TRUE(root.HasHeaderLine("Content-Type: text/html")) << root.sHead;
  EXPECT_EQ(std::string::npos, root.sBody.find("(GO UP)")) << root.sBody;
  EXPECT_NE(std::string::npos, root.sBody.find(">Share</a>")) << root.sBody;
  // Links carry the prefix and session id on to the next page. The "&amp;" is a plain "&" written
  // inside an HTML attribute.
  EXPECT_NE(std::string::npos, root.sBody.find("dir=%2FShare&amp;prefix=%2Fpg&amp;sid=S1"))
      << root.sBody;
  const CCurlResult share = Get(Files("/Share"));
  ASSERT_EQ(200, share.nStatus) << share.sHead;
  EXPECT_NE(std::string::npos, share.sBody.find("(GO UP)")) << share.sBody;
  EXPECT_NE(std::string::npos, share.sBody.find(">sub</a>")) << share.sBody;
  // The whole path is one escaped value, slashes as %2F and even the dot as %2E.
  EXPECT_NE(std::string::npos,
            share.sBody.find("/web-ui/user-bob/comp-server1/files?dir=%2FShare%2Freport%2Etxt&amp;dld=1"))
      << share.sBody;
  // A file of 1023 bytes has an empty size cell.
  EXPECT_NE(std::string::npos, share.sBody.find(">small.dat</a></td><td></td>")) << share.sBody;
  // The size shown for 70000 bytes starts with 70; division by 1024 would give 68.
  EXPECT_NE(std::string::npos, share.sBody.find(">report.txt</a></td><td>70")) << share.sBody;
  // One fetch of the grants serves every page of the next five minutes.
  EXPECT_EQ(1, m_grants.Answered());
  const CCurlResult file = Get(Files("/Share/report.txt") + "&dld=1");
  EXPECT_EQ(200, file.nStatus) << file.sHead;
  EXPECT_TRUE(file.HasHeaderLine("Transfer-Encoding: chunked")) << file.sHead;
  EXPECT_TRUE(file.HasHeaderLine(
      "Content-Disposition: attachment; filename=\"report.txt\"; filename*=UTF-8''report.txt"))
      << file.sHead;
  // The full body is compared, so a lost, doubled or cut chunk would show.
  EXPECT_EQ(std::string(70000, 'r'), file.sBody);
  const CCurlResult thumb = Get(Files("/Share/report.txt") + "&thumb=1");
  EXPECT_EQ(400, thumb.nStatus) << thumb.sHead;
  EXPECT_NE(std::string::npos, thumb.sBody.find("thumbnail generation not supported"));
  // The download and the thumbnail request used the kept grants as well.
  EXPECT_EQ(1, m_grants.Answered());
}

// Checks the hostile name in the three places where it is written: page text, link and response
// header. Each place needs its own escaping.
TEST_F(BrowserTunnel, AHostileNameIsShownAsText) {
  const std::string sName = "<img src=x onerror=alert(1)>'q\".txt";
  const CCurlResult page = Get(Files("/Share") + "&prefix=" + Esc("/p'><script>x</script>"));
  ASSERT_EQ(200, page.nStatus) << page.sHead;
  EXPECT_EQ(std::string::npos, page.sBody.find("<img src=x")) << page.sBody;
  EXPECT_EQ(std::string::npos, page.sBody.find("<script>")) << page.sBody;
  // The escaped name must be there too; otherwise a page that left the file out would pass the
  // checks above.
  EXPECT_NE(std::string::npos, page.sBody.find(S(TavHtmlEscapeA(C(sName))))) << page.sBody;
  EXPECT_NE(std::string::npos, page.sBody.find(S(GfStandardUrlEncodeA(C("/Share/" + sName)))))
      << page.sBody;
  const CCurlResult file = Get(Files("/Share/" + sName));
  EXPECT_EQ(200, file.nStatus) << file.sHead;
  // A double quote would end the quoted file name early, so it is replaced: 'q".txt becomes
  // 'q_.txt. The other characters may stay inside the quotes.
  EXPECT_TRUE(file.HasHeaderLine("filename=\"<img src=x onerror=alert(1)>'q_.txt\"; filename*=UTF-8''"))
      << file.sHead;
  EXPECT_EQ("x", file.sBody);
}

// The same page, judged by a real HTML parser instead of a text search.
TEST_F(BrowserTunnel, AHostileNameIsTextInABrowser) {
  if (!CDevToolsBrowser::Installed()) GTEST_SKIP() << "no chromium";
  CDevToolsBrowser browser;
  std::string sErr;
  fs::create_directories(m_dir.File("chromium"));
  // The option lets the browser accept the test server's certificate. A browser that cannot start
  // here skips the test and does not fail it.
  if (!browser.Start(m_dir.File("chromium"), sErr, {"--ignore-certificate-errors"}))
    GTEST_SKIP() << sErr;
  nlohmann::json result;
  // The browser sends page events after this command; without it the wait for a dialog at the end
  // could not see one.
  ASSERT_TRUE(browser.Command("Page.enable", nlohmann::json::object(), result, sErr)) << sErr;
  ASSERT_TRUE(browser.Command("Network.enable", nlohmann::json::object(), result, sErr)) << sErr;
  // Set before the page is opened, because a request without the user_id cookie is refused.
  ASSERT_TRUE(browser.Command("Network.setCookie",
                              {{"name", "user_id"}, {"value", "bob"}, {"url", Url("/")}}, result,
                              sErr))
      << sErr;
  ASSERT_TRUE(browser.Navigate(Url(Files("/Share")), sErr)) << sErr;
  nlohmann::json value;
  // Had the name been parsed as markup, the document would hold an img element with src "x".
  ASSERT_TRUE(browser.Evaluate("document.querySelectorAll('img[src=\"x\"]').length", value, sErr))
      << sErr;
  EXPECT_EQ(0, value.get<int>());
  // textContent is the text after the parser has undone the escaping, so the name must appear here
  // exactly as it is on the disk.
  ASSERT_TRUE(browser.Evaluate(
      "Array.from(document.querySelectorAll('td a')).map(a => a.textContent).join('|')", value,
      sErr))
      << sErr;
  EXPECT_NE(std::string::npos, value.get<std::string>().find("<img src=x onerror=alert(1)>'q\".txt"))
      << value.dump();
  nlohmann::json params;
  // A script run by the name would have opened its dialog before the
  // page's load event: such an event would be kept by now.
  browser.m_nWaitMs = 1;
  EXPECT_FALSE(browser.WaitForEvent("Page.javascriptDialogOpening", params, sErr));
}

// Passes the time in, so five minutes need no waiting. The rows build on each other: an answer
// from t0 still holds at t0 + 299 and is asked for anew at t0 + 300, for good and refused sessions
// alike.
TEST_F(BrowserTunnel, SignedSessionAnswersAreKeptFiveMinutes) {
  auto spUser = QzFindOrCreateServerUser("alice", nullptr);
  bool bAsked = false;
  const int64_t t0 = 1'000'000;
  const struct {
    const char* pszLabel;
    const char* pszId;
    int64_t tAt;
    bool bValid, bAsked;
  } rows[] = {
      {"first good", "good-1", t0, true, true},
      {"good again", "good-1", t0 + 10, true, false},
      {"first refused", "forged", t0, false, true},
      {"refused again", "forged", t0 + 299, false, false},
      {"good after five minutes", "good-1", t0 + 300, true, true},
      {"refused after five minutes", "forged", t0 + 301, false, true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.pszLabel);
    const int nBefore = m_nVerify.load();
    EXPECT_EQ(row.bValid, QzCheckSignedSession(*spUser, row.pszId, row.tAt, bAsked));
    EXPECT_EQ(row.bAsked, bAsked);
    EXPECT_EQ(row.bAsked ? 1 : 0, m_nVerify.load() - nBefore);
  }
  // No answer from the mediator: refused now, asked again next time.
  m_med.Stop();
  EXPECT_FALSE(QzCheckSignedSession(*spUser, "good-2", t0, bAsked));
  EXPECT_TRUE(bAsked);
  EXPECT_FALSE(QzCheckSignedSession(*spUser, "good-2", t0 + 1, bAsked));
  EXPECT_TRUE(bAsked) << "a failed call is not remembered";
}

// A loopback port that refuses connections for as long as it lives: bound
// and never listened on, so no other program can take it meanwhile.
class CClosedPort {
 public:
  // The zeroed address has port 0, which lets the kernel choose a free one; getsockname then reads
  // the choice back. If a step fails the port stays 0, which the user of the class has to check.
  CClosedPort() {
    m_fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t n = sizeof a;
    if (m_fd >= 0 && bind(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        getsockname(m_fd, reinterpret_cast<sockaddr*>(&a), &n) == 0)
      m_nPort = ntohs(a.sin_port);
  }
  ~CClosedPort() {
    if (m_fd >= 0) close(m_fd);
  }
  int Port() const { return m_nPort; }

 private:
  int m_fd = -1;
  int m_nPort = 0;
};

// The job server's port for one test; the default again at its end.
struct CJobPortScope {
  explicit CJobPortScope(int nPort) { QzSetWebUiJobPortForTests(static_cast<uint32_t>(nPort)); }
  ~CJobPortScope() { QzSetWebUiJobPortForTests(0); }
};

// Three stages of the check: no session id is a 400, a forged one gets the log-in page, and a good
// one gets as far as the job server, which is down here.
TEST_F(BrowserTunnel, JobsNeedASignedSession) {
  const CCurlResult none = Get("/web-ui/user-alice/comp-server1/jobs/x");
  EXPECT_EQ(400, none.nStatus) << none.sHead;
  EXPECT_NE(std::string::npos, none.sHead.find("Empty Signed Session ID")) << none.sHead;
  const CCurlResult bad = Get("/web-ui/user-alice/comp-server1/session-forged/jobs/x");
  EXPECT_EQ(200, bad.nStatus) << bad.sHead;
  EXPECT_NE(std::string::npos, bad.sBody.find("Bad Session ID. Please log-in again")) << bad.sBody;
  CClosedPort closed;
  ASSERT_GT(closed.Port(), 0);
  // Declared after `closed`, so it is destroyed first: the default port is back before the socket
  // gives up its own.
  CJobPortScope port(closed.Port());
  const CCurlResult down = Get("/web-ui/user-alice/comp-server1/session-good-1/jobs/x");
  EXPECT_EQ(200, down.nStatus) << down.sHead;
  EXPECT_NE(std::string::npos, down.sBody.find("Job Server is not running")) << down.sBody;
}

// Here nginx plays the job server and echoes the request path and the forwarding headers it
// received, so the reply shows what the tunnel passed on.
TEST_F(BrowserTunnel, JobsReachTheJobServerWithOurForwardingHeaders) {
  if (!CNginxPeer::Installed()) GTEST_SKIP() << "nginx is not installed";
  fs::create_directories(m_dir.File("nginx"));
  CNginxPeer nginx(m_dir.File("nginx"));
  CNginxConfig config;
  config.sServer =
      "location / { default_type text/plain; return 200 "
      "\"job $request_uri xff=$http_x_forwarded_for ssl=$http_x_forwarded_ssl "
      "by=$http_x_forwarded_by\"; }\n";
  ASSERT_TRUE(nginx.Start(config));
  // The job server on the port the kernel gave nginx.
  const std::string sJobs = nginx.Url("/");
  // The number after the last colon; atoi stops at the slash, so a URL ending in ":8080/" gives
  // 8080.
  CJobPortScope port(std::atoi(sJobs.c_str() + sJobs.rfind(':') + 1));
  // The client sends forwarding headers of its own, one of them in lower case, to show that they
  // are replaced whatever their spelling.
  const CCurlResult r = Curl({"-H", "Cookie: user_id=bob", "-H", "X-Forwarded-For: 10.6.6.6",
                              "-H", "x-forwarded-ssl: 0",
                              Url("/web-ui/user-alice/comp-server1/session-good-1/jobs/q?a=1")});
  EXPECT_EQ(200, r.nStatus) << r.sHead << r.sBody;
  // The address is that of the real connection and ssl is 1 although the client claimed 0. The
  // "by" value goes on with a port, which varies and is left out of the search.
  EXPECT_NE(std::string::npos,
            r.sBody.find("job /web-ui/user-alice/comp-server1/session-good-1/jobs/q?a=1 "
                         "xff=127.0.0.1 ssl=1 by=127.0.0.1:"))
      << r.sBody;
  EXPECT_EQ(std::string::npos, r.sBody.find("10.6.6.6")) << r.sBody;
  nginx.Stop();
}

// Alice's account is switched to a system user that does not exist, so taking on that user fails.
// The server must then answer with the error and not read the file under its own rights.
TEST_F(BrowserTunnel, AFailedImpersonationServesNothing) {
  QzServAccount a = m_accounts["alice"];
  a.Impersonate = true;
  a.SysUserID = "zemo-no-such-system-user";
  a.SetSysUserPwd("x");
  UpdateUser(a);
  const CCurlResult r = Get(Files("/Share/report.txt"));
  EXPECT_EQ(200, r.nStatus) << r.sHead;
  EXPECT_NE(std::string::npos, r.sBody.find("Impersonation: ")) << r.sBody;
  // The file consists of the letter r, so a run of them would mean that its content had got out.
  EXPECT_EQ(std::string::npos, r.sBody.find("rrrr"));
}

TEST_F(BrowserTunnel, AFailedTicketIsRememberedFiveMinutes) {
  m_grants.m_sClientIp = "198.51.100.9";
  for (int i = 0; i < 2; i++) {
    const CCurlResult r = Get(Files("/Share"));
    EXPECT_EQ(200, r.nStatus) << r.sHead;
    EXPECT_NE(std::string::npos, r.sBody.find("Client IP addr changed 198.51.100.9 -&gt; 127.0.0.1"))
        << r.sBody;
    EXPECT_EQ(std::string::npos, r.sBody.find("report")) << r.sBody;
  }
  EXPECT_EQ(1, m_grants.Answered()) << "the second page comes from the remembered failure";
}

TEST_F(BrowserTunnel, TheClientAddressComesFromTheMediatorOnly) {
  m_grants.m_sClientIp = "198.51.100.9";
  // A second ticket for the direct request: its failure is remembered, and under a shared ticket
  // the relayed request would get that failure back.
  m_grants.AddTicket({"tk2", "bob", "server1", "s2", {ShareGrant(m_dir.File("alice/share"))}});
  std::string sPath = Files("/Share");
  // Replaces the eight characters "tkey=tk1".
  sPath.replace(sPath.find("tkey=tk1"), 8, "tkey=tk2");
  const std::vector<std::string> args = {"-H", "Cookie: user_id=bob", "-H",
                                         "X-Forwarded-For: 198.51.100.9", Url(sPath)};
  // A direct browser cannot name its own address.
  const CCurlResult direct = Curl(args);
  // The header names the very address the ticket expects, yet the connection's own address is
  // compared and the page refused.
  EXPECT_NE(std::string::npos, direct.sBody.find("Client IP addr changed")) << direct.sBody;
  // Through the mediator, a trusted reverse proxy, the browser's address
  // is the one it forwards.
  sPath.replace(sPath.find("tkey=tk2"), 8, "tkey=tk1");
  // Curl's own address now stands for the mediator, so the second request counts as relayed.
  TAV::CTavArray<CStr> mediators;
  mediators.Add("127.0.0.1");
  QzSetMediatorIpAddrs(mediators);
  TavHttpSetTrustedRevProxies(mediators);
  const CCurlResult relayed = Curl({"-H", "Cookie: user_id=bob", "-H",
                                    "X-Forwarded-For: 198.51.100.9", Url(sPath)});
  QzSetMediatorIpAddrs(TAV::CTavArray<CStr>());
  EXPECT_EQ(200, relayed.nStatus) << relayed.sHead;
  EXPECT_NE(std::string::npos, relayed.sBody.find(">report.txt</a>")) << relayed.sBody;
}

}  // namespace
}  // namespace zemo::test
