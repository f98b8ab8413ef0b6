// zm-explorer-test.cpp: the in-browser explorer of the daemon, run as a
// process with the real explorer files, in headless Chromium over HTTPS:
// a refused folder shows its error; the user's shared folder is browsed,
// a file downloaded (checked by digest), a file uploaded in several blocks
// (checked by digest), renamed and deleted; the pages are screenshot and
// the screenshots checked. Its files and refusals over curl beside it.
#include <sys/stat.h>

#include <filesystem>
#include <regex>

#include "portable/crypto/tav-digest.h"
#include "portable/images/tav-png.h"
#include "programs/zemo-server/tests/zemo-server-test-util.h"
#include "testsupport/devtools-browser.h"

namespace zemo::test {
namespace {

namespace fs = std::filesystem;

std::string ExplorerFolder() {
  return fs::absolute(fs::path(__FILE__).parent_path() / "../../../resources/web-res")
      .lexically_normal()
      .string();
}

std::string Sha256Hex(const std::string& s) {
  return QzSha256HashAsHexStr(s.data(), static_cast<unsigned>(s.size())).GetRawString();
}

// The colour at (x, y) of a PNG as "#rrggbb"; empty when it does not
// decode or the point lies outside.
std::string PixelAt(const std::string& sPng, uint32_t x, uint32_t y) {
  uint32_t w = 0, h = 0, nBits = 0;
  TAV::CTavArray<unsigned char> px;
  TavTermErr e;
  TAV::CStringT<char> sWhy;
  if (!TavDecodePNG(reinterpret_cast<const unsigned char*>(sPng.data()), sPng.size(), w, h, nBits,
                    px, e, sWhy) ||
      x >= w || y >= h)
    return "";
  const size_t nStep = nBits / 8, n = ((h - 1 - y) * static_cast<size_t>(w) + x) * nStep;
  char sz[8];
  snprintf(sz, sizeof sz, "#%02x%02x%02x", px[n + 2], px[n + 1], px[n]);
  return sz;
}

// Bytes that are not all alike, so that a block out of place shows.
std::string Pattern(size_t n, unsigned nSeed) {
  std::string s(n, '\0');
  uint32_t v = nSeed;
  for (size_t i = 0; i < n; i++) {
    v = v * 1103515245u + 12345u;
    s[i] = static_cast<char>(v >> 16);
  }
  return s;
}

class ExplorerProcess : public ZemoServerProcess {
 protected:
  void SetUp() override {
    ZemoServerProcess::SetUp();
    m_med.SetRoute("/verify-session-sig", [](CStandinRequest& r) {
      const std::string sUri = S(r.txn.m_sUriA);
      if (sUri.substr(sUri.find('?') + 1).rfind("s=good-", 0) == 0) return r.Reply(200, "OK", "");
      return r.Refuse(403, "signature not valid", 2);
    });
    ASSERT_TRUE(m_med.Start(&m_certs));
    setenv("ZEMO_MEDIATOR", ("127.0.0.1:" + std::to_string(m_med.Port())).c_str(), 1);
    setenv("ZEMO_EXTRA_ROOT_CA", m_certs.m_sCert.c_str(), 1);
    AddUser("/set-user=", "alice", "alice-pw");
    AddUser("/set-user=", "bob", "bob-pw");
    // As root, carol is served as the system account nobody, in a folder
    // of nobody's own.
    if (geteuid() == 0) {
      m_sCarolHome = m_dir.File("carol-home");
      fs::create_directories(m_sCarolHome);
      ASSERT_EQ(0, chown(m_sCarolHome.c_str(), 65534, 65534));
      ASSERT_EQ(0, chmod(m_dir.Path().c_str(), 0711));
      // root's own folder and file inside it, which nobody cannot change
      // nor read.
      fs::create_directories(m_sCarolHome + "/locked");
      WriteFile(m_sCarolHome + "/locked/root-only.txt", "root's");
      ASSERT_EQ(0, chmod((m_sCarolHome + "/locked/root-only.txt").c_str(), 0600));
      setenv("ZEMO_USER_HOME", m_sCarolHome.c_str(), 1);
      std::string sOut;
      const int nRc = RunOnce({"/set-user=nomed:carol:-:nobody"}, "carol-pw\n", sOut);
      unsetenv("ZEMO_USER_HOME");
      ASSERT_EQ(0, nRc) << sOut;
    }
    AddUser("/set-admin=", "dan", "dan-pw");
    AddUser("/set-user=", "erin", "erin-pw");
    // The explorer is for administrators registered with the mediator:
    // alice, bob and carol are made such, as registration would; dan is
    // an administrator never registered, erin registered but no
    // administrator.
    const std::string sUsersFile = m_sProfile + "/users.tix";
    std::string sUsers = ReadFile(sUsersFile);
    for (const char* pszUser : {"alice", "bob", "carol", "erin"}) {
      const size_t nAt = sUsers.find(std::string("UserID = \"") + pszUser + "\"");
      if (nAt == std::string::npos) continue;  // carol only as root
      const size_t nEnd = sUsers.find("</Account>", nAt);
      std::string sBlock = sUsers.substr(nAt, nEnd - nAt);
      sBlock = std::regex_replace(sBlock, std::regex("RegisterWithMediator = No"),
                                  "RegisterWithMediator = Yes");
      if (std::string(pszUser) != "erin")
        sBlock = std::regex_replace(sBlock, std::regex("IsAdmin = No"), "IsAdmin = Yes");
      sUsers.replace(nAt, nEnd - nAt, sBlock);
    }
    WriteFile(sUsersFile, sUsers);
    fs::create_directories(m_sShare + "/docs");
    m_sReport = Pattern(700000, 7);
    WriteFile(m_sShare + "/docs/report.bin", m_sReport);
    WriteFile(m_dir.File("outside.txt"), "not alice's");
    // The source path is relative to the build folder, where CTest runs.
    ASSERT_TRUE(fs::exists(ExplorerFolder() + "/static/WebQZExplorer.html"))
        << ExplorerFolder() << ": run the tests from the build folder";
    fs::create_directories(m_dir.File("res"));
    fs::create_symlink(ExplorerFolder(), m_dir.File("res/web-res"));
    StartServer(m_daemon, ServerOptions());
  }
  // The daemon's start options.
  virtual std::vector<std::string> ServerOptions() const { return {}; }
  void TearDown() override {
    unsetenv("ZEMO_MEDIATOR");
    unsetenv("ZEMO_EXTRA_ROOT_CA");
    m_med.Stop();
  }
  std::string Url(const std::string& sPath) const {
    return "https://127.0.0.1:" + std::to_string(m_nPort) + sPath;
  }
  static constexpr const char kExplorer[] =
      "/web-ui/user-alice/comp-server1/session-good-1/explorer";

  // One method call of the explorer of `sUser` with the signed session
  // `sSession`; the reply's body.
  std::string Call(const std::string& sUser, const std::string& sSession,
                   const std::string& sMethod, const std::string& sParams) {
    const CCurlResult r = Curl(
        {"-H", "Cookie: user_id=" + sUser, "--data-binary",
         R"({"jsonrpc":"2.0","id":1,"method":")" + sMethod + R"(","params":)" + sParams + "}",
         Url("/web-ui/user-" + sUser + "/comp-server1/session-" + sSession + "/explorer/api")});
    return r.sHead + r.sBody;
  }
  // The handle of a connection to the local folder `sFolder`, or empty.
  std::string Connect(const std::string& sUser, const std::string& sSession,
                      const std::string& sFolder) {
    const std::string sReply =
        Call(sUser, sSession, "ConnectFS",
             R"({"folder_coords":{"conn":{"sUrlA":"file://)" + sFolder + R"("}}})");
    std::smatch m;
    return std::regex_search(sReply, m, std::regex(R"re("filesys_handle"\s*:\s*"([^"]+)")re"))
               ? m[1].str()
               : std::string();
  }

  CMediatorStandin m_med;
  CDaemon m_daemon;
  std::string m_sReport, m_sCarolHome;
};

TEST_F(ExplorerProcess, FilesAndRefusalsOverTheWire) {
  const struct {
    const char* pszLabel;
    std::string sPath;
    int nStatus;
    const char* pszShown;  // in the head or the body
  } rows[] = {
      {"start page", kExplorer, 303, "Location: explorer/static/WebQZExplorer.html"},
      {"page", std::string(kExplorer) + "/static/WebQZExplorer.html", 200,
       "Content-Type: text/html"},
      {"script", std::string(kExplorer) + "/static/explorer.js", 200,
       "Content-Type: text/javascript"},
      {"up", std::string(kExplorer) + "/static/../../html-templates/login.html", 400,
       "Bad Request"},
      {"missing", std::string(kExplorer) + "/static/none.js", 404, "Not Found"},
      {"folder", std::string(kExplorer) + "/static", 403, "Forbidden (Directory)"},
      {"no signed session", "/web-ui/user-alice/comp-server1/explorer/static/explorer.js", 400,
       "Empty Signed Session ID"},
      {"refused signed session",
       "/web-ui/user-alice/comp-server1/session-forged/explorer/static/explorer.js", 200,
       "Bad Session ID. Please log-in again"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.pszLabel);
    const CCurlResult r = Curl({"--path-as-is", "-H", "Cookie: user_id=alice", Url(row.sPath)});
    EXPECT_EQ(row.nStatus, r.nStatus) << r.sHead;
    EXPECT_NE(std::string::npos, (r.sHead + r.sBody).find(row.pszShown)) << r.sHead << r.sBody;
  }
  const CCurlResult forged =
      Curl({"-H", "Cookie: user_id=alice", "--data-binary",
            R"({"jsonrpc":"2.0","id":1,"method":"ListFileSystems","params":{}})",
            Url("/web-ui/user-alice/comp-server1/session-forged/explorer/api")});
  EXPECT_NE(std::string::npos, forged.sBody.find("Bad Session ID")) << forged.sBody;
  EXPECT_EQ(std::string::npos, forged.sBody.find("\"result\"")) << forged.sBody;
}

// The file systems name their icons under "/web-ui/svg/": the browser
// gets them from there, with no session in the path.
TEST_F(ExplorerProcess, FileSystemIconsAreServed) {
  const std::string sList = Call("alice", "good-1", "ListFileSystems", "{}");
  std::smatch m;
  ASSERT_TRUE(std::regex_search(sList, m, std::regex(R"re("icon_url"\s*:\s*"([^"]+)")re")))
      << sList;
  const std::string sIcon = std::regex_replace(m[1].str(), std::regex(R"(\\/)"), "/");
  EXPECT_EQ(0u, sIcon.rfind("/web-ui/svg/", 0)) << sIcon;
  const CCurlResult icon = Curl({Url(sIcon)});
  EXPECT_EQ(200, icon.nStatus) << sIcon << "\n" << icon.sHead << icon.sBody;
  EXPECT_NE(std::string::npos, icon.sHead.find("Content-Type: image/svg+xml")) << icon.sHead;
  EXPECT_NE(std::string::npos, icon.sBody.find("<svg")) << icon.sBody;
  const struct {
    const char* pszPath;
    int nStatus;
  } rows[] = {{"/web-ui/svg/none.svg", 404},
              {"/web-ui/svg/../static/explorer.js", 400},
              {"/web-ui/svg/", 404}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.pszPath);
    EXPECT_EQ(row.nStatus, Curl({"--path-as-is", Url(row.pszPath)}).nStatus);
  }
}

// The explorer's services are for administrators registered with the
// mediator (until the browser setup opens them to every registered user).
TEST_F(ExplorerProcess, OnlyRegisteredAdministratorsGetTheExplorer) {
  const struct {
    const char* pszUser;
    const char* pszSession;
    bool bServed;
  } rows[] = {{"alice", "good-1", true}, {"dan", "good-4", false}, {"erin", "good-5", false}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.pszUser);
    const std::string sReply = Call(row.pszUser, row.pszSession, "ListFileSystems", "{}");
    EXPECT_EQ(row.bServed, sReply.find("\"result\"") != std::string::npos) << sReply;
    if (!row.bServed) {
      EXPECT_EQ(0u, sReply.find("HTTP/1.1 403")) << sReply;
      EXPECT_NE(std::string::npos, sReply.find("Explorer/Browsing services not provided"))
          << sReply;
    }
  }
}

// Started for network storage ("/webui-nas"), the daemon counts as set up
// in the browser for the whole run: every registered user gets the
// explorer; a user never registered still does not.
class ExplorerNasProcess : public ExplorerProcess {
 protected:
  std::vector<std::string> ServerOptions() const override { return {"/webui-nas"}; }
};

TEST_F(ExplorerNasProcess, EveryRegisteredUserGetsTheExplorer) {
  const struct {
    const char* pszUser;
    const char* pszSession;
    bool bServed;
  } rows[] = {{"alice", "good-1", true}, {"dan", "good-4", false}, {"erin", "good-5", true}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.pszUser);
    const std::string sReply = Call(row.pszUser, row.pszSession, "ListFileSystems", "{}");
    EXPECT_EQ(row.bServed, sReply.find("\"result\"") != std::string::npos) << sReply;
    if (!row.bServed) {
      EXPECT_NE(std::string::npos, sReply.find("Explorer/Browsing services not provided"))
          << sReply;
    }
  }
}

// A signed session serves the user it was first accepted for, never
// another user's folders, though the mediator accepts it as such.
TEST_F(ExplorerProcess, ASignedSessionServesOnlyItsOwnUser) {
  EXPECT_NE(std::string::npos, Call("alice", "good-1", "ListFileSystems", "{}").find("\"result\""));
  const std::string sOther = Call("bob", "good-1", "ListFileSystems", "{}");
  EXPECT_NE(std::string::npos, sOther.find("Bad Session ID")) << sOther;
  EXPECT_EQ(std::string::npos, sOther.find("\"result\"")) << sOther;
  // Bob's own session serves bob, and still not alice.
  EXPECT_NE(std::string::npos, Call("bob", "good-2", "ListFileSystems", "{}").find("\"result\""));
  EXPECT_NE(std::string::npos,
            Call("alice", "good-2", "ListFileSystems", "{}").find("Bad Session ID"));
  EXPECT_NE(std::string::npos, Call("alice", "good-1", "ListFileSystems", "{}").find("\"result\""));
}

// As root, a user served as a system account gets that account's rights
// from the explorer: its uploads are its own, root's files are refused.
TEST_F(ExplorerProcess, CallsRunAsTheUsersSystemAccount) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to act as another account";
  const std::string sH = Connect("carol", "good-3", m_sCarolHome);
  ASSERT_FALSE(sH.empty()) << Call("carol", "good-3", "ListFileSystems", "{}");
  const std::string sHandle = R"("filesys_handle":")" + sH + "\"";
  std::string sReply =
      Call("carol", "good-3", "OpenUpload",
           "{" + sHandle +
               R"(,"path":"/up.txt","file_info":{"sNameA":"up.txt","size":"5","bIsFile":true}})");
  ASSERT_NE(std::string::npos, sReply.find("\"result\"")) << sReply;
  sReply =
      Call("carol", "good-3", "UploadBuf", "{" + sHandle + R"(,"buf_size":5,"buf":"aGVsbG8="})");
  ASSERT_NE(std::string::npos, sReply.find("\"result\"")) << sReply;
  sReply = Call("carol", "good-3", "CloseUpload", "{" + sHandle + R"(,"commit":true})");
  ASSERT_NE(std::string::npos, sReply.find("\"result\"")) << sReply;
  struct stat st {};
  ASSERT_EQ(0, stat((m_sCarolHome + "/up.txt").c_str(), &st));
  EXPECT_EQ(65534u, st.st_uid) << "the upload belongs to nobody, not to the daemon";
  EXPECT_EQ("hello", ReadFile(m_sCarolHome + "/up.txt"));
  sReply = Call("carol", "good-3", "OpenDownload",
                "{" + sHandle + R"(,"path":"/locked/root-only.txt"})");
  EXPECT_NE(std::string::npos, sReply.find("\"error\"")) << sReply;
  EXPECT_EQ(std::string::npos, sReply.find("\"result\"")) << sReply;
  // An operation's own thread (started by the call, it takes the call's
  // ids) acts as the account as well: root's file stays.
  sReply = Call("carol", "good-3", "DeleteFiles",
                R"({"folder_coords":{"conn":{"sUrlA":"file://)" + m_sCarolHome +
                    R"("},"sAcctKeyA":"local"},"path_list":["/locked/root-only.txt"]})");
  std::smatch m;
  ASSERT_TRUE(std::regex_search(sReply, m, std::regex(R"re("fop_handle"\s*:\s*"([^"]+)")re")))
      << sReply;
  const std::string sOp = R"({"fop_handle":")" + m[1].str() + "\"}";
  // Until the operation ends or asks what to do about the refusal.
  for (int i = 0; i < 100000; i++) {
    sReply = Call("carol", "good-3", "GetFileOpStatus", sOp);
    if (sReply.find("\"question\"") != std::string::npos ||
        std::regex_search(sReply, std::regex(R"("state"\s*:\s*[234])")))
      break;
  }
  EXPECT_EQ("root's", ReadFile(m_sCarolHome + "/locked/root-only.txt")) << sReply;
  Call("carol", "good-3", "CancelFileOp", sOp);
}

TEST_F(ExplorerProcess, BrowseDownloadUploadRenameDeleteInABrowser) {
  if (!CDevToolsBrowser::Installed()) GTEST_SKIP() << "no chromium";
  CDevToolsBrowser browser;
  std::string sErr;
  const std::string sProfile = m_dir.File("chromium"), sDownloads = m_dir.File("downloads");
  fs::create_directories(sProfile);
  fs::create_directories(sDownloads);
  if (!browser.Start(sProfile, sErr, {"--ignore-certificate-errors", "--window-size=1100,700"}))
    GTEST_SKIP() << sErr;
  nlohmann::json result, value;
  ASSERT_TRUE(browser.Command("Network.setCookie",
                              {{"name", "user_id"}, {"value", "alice"}, {"url", Url("/")}}, result,
                              sErr))
      << sErr;
  ASSERT_TRUE(browser.Command(
      "Browser.setDownloadBehavior",
      {{"behavior", "allow"}, {"downloadPath", sDownloads}, {"eventsEnabled", true}}, result, sErr,
      true))
      << sErr;
  ASSERT_TRUE(browser.Command(
      "Emulation.setDeviceMetricsOverride",
      {{"width", 1100}, {"height", 700}, {"deviceScaleFactor", 1}, {"mobile", false}}, result,
      sErr))
      << sErr;
  const std::string sShots = getenv("ZEMO_SAVE_SHOTS") != nullptr
                                 ? fs::current_path().string() + "/shots"
                                 : m_dir.File("shots");
  fs::create_directories(sShots);
  auto Js = [&](const std::string& sExpr) {
    value = nlohmann::json();
    EXPECT_TRUE(browser.Evaluate(sExpr, value, sErr)) << sExpr << ": " << sErr;
    return value;
  };
  auto Names = [&] {
    return Js("zmExplorerIdle().then(() => Array.from(document.querySelectorAll('#rows "
              "tr[data-name]')).map(tr => tr.dataset.name).join('|'))")
        .get<std::string>();
  };
  auto Shot = [&](const std::string& sName) {
    const std::string sPath = sShots + "/" + sName;
    EXPECT_TRUE(browser.Screenshot(sPath, sErr)) << sErr;
    const std::string sPng = ReadFile(sPath);
    // The explorer's bar runs along the top of the page.
    EXPECT_EQ("#1f4e79", PixelAt(sPng, 4, 4)) << sName;
    return sPng;
  };
  // A point inside the padding of the element `sSelector`: no text there.
  auto Corner = [&](const std::string& sSelector, uint32_t& x, uint32_t& y) {
    const nlohmann::json v =
        Js("(r => [Math.round(r.left + 4), Math.round(r.top + 4)])("
           "document.querySelector(" +
           nlohmann::json(sSelector).dump() + ").getBoundingClientRect())");
    x = v.is_array() ? v[0].get<uint32_t>() : 0;
    y = v.is_array() ? v[1].get<uint32_t>() : 0;
  };
  uint32_t x = 0, y = 0;
  auto Open = [&](const std::string& sFolder) {
    const nlohmann::json v =
        Js("document.getElementById('folder-input').value = " + nlohmann::json(sFolder).dump() +
           "; document.getElementById('open-button').click(); zmExplorerIdle()");
    return v;
  };
  auto Error = [&] {
    return Js("document.getElementById('error').hidden ? '' : "
              "document.getElementById('error').textContent")
        .get<std::string>();
  };
  // The start address leads to the page.
  ASSERT_TRUE(browser.Navigate(Url(kExplorer), sErr)) << sErr;
  ASSERT_EQ("Zemo Explorer", Js("document.title").get<std::string>());
  EXPECT_NE(std::string::npos,
            Js("location.pathname").get<std::string>().find("/explorer/static/WebQZExplorer.html"));

  // A folder not shared with alice, the disk itself as root.
  for (const std::string& sFolder : {std::string("/etc"), m_dir.Path(), m_sShare + "/../"}) {
    SCOPED_TRACE(sFolder);
    Open(sFolder);
    EXPECT_NE(std::string::npos, Error().find("is not shared with this user")) << Error();
    EXPECT_EQ("", Names());
  }
  const std::string sRefused = Shot("explorer-refused.png");
  // The error box is shown, in its own colour.
  Corner("#error", x, y);
  EXPECT_EQ("#fbeaea", PixelAt(sRefused, x, y)) << "the error box at " << x << "," << y;

  // Alice's folder: the folder first, then the file.
  Open(m_sShare);
  EXPECT_EQ("", Error());
  EXPECT_EQ("docs|hello.txt", Names());
  const std::string sFolder = Shot("explorer-folder.png");
  // The folder's icon is drawn in its own colour.
  Corner("#rows tr[data-name=\"docs\"] .icon", x, y);
  EXPECT_EQ("#e8b23a", PixelAt(sFolder, x + 2, y + 2)) << "the folder icon at " << x << "," << y;
  Js("document.querySelector('#rows tr[data-name=\"docs\"] a.entry').click(); zmExplorerIdle()");
  EXPECT_EQ("report.bin", Names());
  EXPECT_NE(std::string::npos,
            Js("document.getElementById('crumbs').textContent").get<std::string>().find(" / docs"));

  // Download, checked by digest.
  browser.ClearEvents();
  Js("document.querySelector('#rows tr[data-name=\"report.bin\"] button.download').click(); "
     "zmExplorerIdle()");
  EXPECT_EQ("", Error());
  nlohmann::json ev;
  for (;;) {
    ASSERT_TRUE(browser.WaitForEvent("Browser.downloadProgress", ev, sErr)) << sErr;
    if (ev.value("state", "") != "inProgress") break;
  }
  ASSERT_EQ("completed", ev.value("state", "")) << ev.dump();
  const std::string sGot = ReadFile(sDownloads + "/report.bin");
  EXPECT_EQ(m_sReport.size(), sGot.size());
  EXPECT_EQ(Sha256Hex(m_sReport), Sha256Hex(sGot));

  // Upload of a file of several blocks.
  const std::string sUp = Pattern(600000, 11);
  WriteFile(m_dir.File("upload.bin"), sUp);
  ASSERT_TRUE(browser.Command("DOM.getDocument", {{"depth", 0}}, result, sErr)) << sErr;
  const int nRoot = result["root"]["nodeId"].get<int>();
  ASSERT_TRUE(browser.Command("DOM.querySelector",
                              {{"nodeId", nRoot}, {"selector", "#upload-input"}}, result, sErr))
      << sErr;
  const int nInput = result["nodeId"].get<int>();
  // The listing is redrawn when the upload ends: wait for that, not a time.
  Js("window.zmRowsChanged = new Promise(resolve => new MutationObserver((m, o) => { "
     "if (document.querySelector('#rows tr[data-name=\"upload.bin\"]')) { o.disconnect(); "
     "resolve(true); } }).observe(document.getElementById('rows'), {childList: true})); true");
  ASSERT_TRUE(browser.Command("DOM.setFileInputFiles",
                              {{"nodeId", nInput}, {"files", {m_dir.File("upload.bin")}}}, result,
                              sErr))
      << sErr;
  Js("zmRowsChanged.then(() => zmExplorerIdle())");
  EXPECT_EQ("", Error());
  EXPECT_EQ("report.bin|upload.bin", Names());
  EXPECT_EQ(Sha256Hex(sUp), Sha256Hex(ReadFile(m_sShare + "/docs/upload.bin")));
  const std::string sListing = Shot("explorer-listing.png");
  // The folder's rows lie on white, and no error box is left.
  Corner("#rows tr[data-name=\"report.bin\"] td.time", x, y);
  EXPECT_EQ("#ffffff", PixelAt(sListing, x, y)) << "the listing at " << x << "," << y;
  EXPECT_TRUE(Js("document.getElementById('error').hidden").get<bool>());

  // A rename onto an existing name asks first; skipped, nothing changes.
  const nlohmann::json asked =
      Js("document.querySelector('#rows tr[data-name=\"upload.bin\"] button.rename').click(); "
         "document.querySelector('#rows tr[data-name=\"upload.bin\"] .rename-input').value = "
         "'report.bin'; document.querySelector('#rows tr[data-name=\"upload.bin\"] "
         "button.rename-save').click(); new Promise(resolve => { const q = "
         "document.getElementById('question'); const text = () => "
         "document.getElementById('question-text').textContent; if (!q.hidden) return "
         "resolve(text()); new MutationObserver((m, o) => { if (!q.hidden) { o.disconnect(); "
         "resolve(text()); } }).observe(q, {attributes: true}); })");
  ASSERT_TRUE(asked.is_string()) << asked.dump();
  EXPECT_NE(std::string::npos, asked.get<std::string>().find("report.bin exists already"))
      << asked.dump();
  const std::string sAsked = Shot("explorer-question.png");
  Corner("#question", x, y);
  EXPECT_EQ("#fff6da", PixelAt(sAsked, x, y)) << "the question at " << x << "," << y;
  Js("document.getElementById('question-skip').click(); zmExplorerIdle()");
  EXPECT_EQ("", Error());
  EXPECT_EQ("report.bin|upload.bin", Names());
  EXPECT_EQ("upload.bin left as it is",
            Js("document.getElementById('status').textContent").get<std::string>());
  EXPECT_EQ(Sha256Hex(m_sReport), Sha256Hex(ReadFile(m_sShare + "/docs/report.bin")));

  // Rename through the row's own editor.
  Js("document.querySelector('#rows tr[data-name=\"upload.bin\"] button.rename').click(); true");
  Shot("explorer-rename.png");
  Js("document.querySelector('#rows tr[data-name=\"upload.bin\"] .rename-input').value = "
     "'renamed.bin'; document.querySelector('#rows tr[data-name=\"upload.bin\"] "
     "button.rename-save').click(); zmExplorerIdle()");
  EXPECT_EQ("", Error());
  EXPECT_EQ("renamed.bin|report.bin", Names());
  EXPECT_FALSE(fs::exists(m_sShare + "/docs/upload.bin"));
  EXPECT_EQ(Sha256Hex(sUp), Sha256Hex(ReadFile(m_sShare + "/docs/renamed.bin")));

  // Delete asks once on the button itself, then deletes.
  Js("document.querySelector('#rows tr[data-name=\"renamed.bin\"] button.delete').click(); "
     "zmExplorerIdle()");
  EXPECT_EQ("renamed.bin|report.bin", Names());
  EXPECT_TRUE(fs::exists(m_sShare + "/docs/renamed.bin"));
  Js("document.querySelector('#rows tr[data-name=\"renamed.bin\"] button.delete').click(); "
     "zmExplorerIdle()");
  EXPECT_EQ("", Error());
  EXPECT_EQ("report.bin", Names());
  EXPECT_FALSE(fs::exists(m_sShare + "/docs/renamed.bin"));
  Shot("explorer-after-delete.png");

  // Up to the shared folder again; nothing outside it was touched.
  Js("document.getElementById('up-button').click(); zmExplorerIdle()");
  EXPECT_EQ("docs|hello.txt", Names());
  EXPECT_EQ("not alice's", ReadFile(m_dir.File("outside.txt")));
}

}  // namespace
}  // namespace zemo::test
