// webui-post-fuzz.cpp: fuzzes one request (method, target, headers and a
// form body, as the bytes a browser sends) through the web interface's
// request frame (`QzWebIfaceHttpConnectServer::ProcessRequest`) as the
// daemon's "Web UI" server serves it on a loopback connection: login
// pages, the login form, the session check, the administrator check, the
// form token and the page handlers behind them (users, settings, logs,
// account).
//
// Set-up (once): a temporary folder holding the server profile
// ("profile": settings.tix, users.tix with the administrator "admin" and
// the user "plain"), the log folder "logs" with the current log and an old
// one, the home folders and "outside" with a secret file. The templates
// are the real ones of resources/html-templates. A session of "admin" is
// made once (again after an input signed it out).
// Each input: the first byte picks the mode; bit 0 set: the request comes
// from the signed-in administrator, and in the rest of the input "@SID@"
// becomes the session id and "@TOKEN@" its form token; in both modes
// "@TOP@" becomes the temporary folder, so paths can point inside it, and
// "@LEN@" the length of what follows the first blank line (the body, for
// a "Content-Length"). The rest is sent on a socket pair and one request
// is read and served.
//
// Checks besides the sanitizers (violations trap):
//  - the reply is well-formed HTTP (fuzz/fuzz-http-replies.h), at most one;
//  - a POST without the session's form token changes neither users.tix
//    nor settings.tix, and a request without the token changes nothing in
//    the temporary folder but the log files;
//  - the secret file in "outside" keeps its bytes in every mode;
//  - no descriptor stays open once the connection is closed (the log's
//    own file is closed before both counts).
// The profile files are put back (and read again) after an input that
// changed them. With ZEMO_FUZZ_SHOW set, every reply goes to the error
// output.
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "fileserver/qz-server-settings-and-users.h"
#include "fileserver/webui/qz-webui-server.h"
#include "fileserver/webui/qz-webui-sessions.h"
#include "fuzz/fuzz-files.h"
#include "fuzz/fuzz-http-replies.h"
#include "portable/http/tav-http-server-auth.h"
#include "portable/http/tav-http-server-txn.h"
#include "portable/net/tav-server-tree.h"
#include "portable/net/tav-socket.h"
#include "portable/sys/tav-log.h"

namespace {

using CStr = TAV::CStringT<char>;
namespace fs = std::filesystem;

using namespace zemo_fuzz;

std::string g_sUsers, g_sSettings;  // the profile files as every input meets them
std::string g_sSessionId, g_sFormToken;
const char kOldLog[] = "logs/zemo-server-260101.log";

// Every file and folder of the temporary folder with the bytes of its
// files, the log folder's files left out (the server writes them).
std::map<std::string, std::string> Snapshot() {
  std::map<std::string, std::string> m;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(g_sTop, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    const std::string sRel = it->path().string().substr(g_sTop.size());
    if (sRel.rfind("/logs/", 0) == 0) continue;
    m[sRel] = it->is_regular_file(ec) && !it->is_symlink(ec) ? Slurp(it->path().string())
                                                             : std::string("<not a file>");
  }
  return m;
}

// The folder of this target's sources, from its own path (a build may
// give it relative to the build folder, which holds the executable's
// folder).
std::string TemplatesFolder() {
  fs::path src(__FILE__);
  if (src.is_relative()) src = fs::read_symlink("/proc/self/exe").parent_path().parent_path() / src;
  return (src.parent_path() / "../resources/html-templates").lexically_normal().string();
}

void MakeSession() {
  CStr sId, sToken;
  Check(CreateSession("admin", sId));
  QzServAuthSession auth;
  Check(LookupSession(sId, auth, sToken));
  g_sSessionId = sId.GetRawString();
  g_sFormToken = sToken.GetRawString();
}

void AddAccount(const char* pszId, const char* pszPwd, bool bAdmin) {
  Check(mkdir(File(std::string("home-") + pszId).c_str(), 0755) == 0);
  QzServAccount account;
  account.UserID = pszId;
  account.ComputerId = "server1";
  account.HomeFolder = CStr(File(std::string("home-") + pszId).c_str());
  account.ProtectSystem = false;  // the temporary folder may lie below /var
  account.IsAdmin = bAdmin;
  account.SetPwd(pszPwd);
  CStr sErr;
  Check(g_server.AddUser(account, sErr));
}

void SetUpOnce() {
  char achTemplate[] = "/tmp/webui-post-fuzz-XXXXXX";
  Check(mkdtemp(achTemplate) != nullptr);
  g_sTop = achTemplate;
  TavTermErr err;
  CStr sErr;
  Check(g_server.InitFolders(CStr(File("profile").c_str()), err, sErr));
  Check(g_server.LoadSettingsAndUsers("zemo-server", err, sErr));
  g_server.WebResourcesFolder = CStr(TemplatesFolder().c_str());
  Check(fs::exists(TemplatesFolder() + "/login.html"));
  Check(mkdir(File("logs").c_str(), 0755) == 0);
  g_lf.m_pLogFile->SetLogPrefix("zemo-server");
  g_lf.m_pLogFile->SetLogFolder(CStr(File("logs").c_str()), true);
  g_lf.WriteDateLogA("webui-post-fuzz\n");
  Check(mkdir(File("outside").c_str(), 0755) == 0);
  WriteFile("outside/secret.txt", "SECRET");
  AddAccount("admin", "admin-pw", true);
  AddAccount("plain", "plain-pw", false);
  {
    QzCritSecLock lock(g_server.Lock(), "webui-post-fuzz");
    g_server.Settings.m_bGlobalDiscovery = false;
  }
  Check(g_server.SaveSettings("webui-post-fuzz", err, sErr));
  Check(g_server.SaveUserAccounts(true, "webui-post-fuzz", err, sErr));
  g_sUsers = Slurp(File("profile/users.tix"));
  g_sSettings = Slurp(File("profile/settings.tix"));
  MakeSession();
  std::atexit([] {
    std::error_code ec;
    fs::remove_all(g_sTop, ec);
  });
}

// The profile, the log folder and the server tree as every input meets
// them. `bReload`: the last input could change the profile in memory (it
// brought the form token), so it is read again from the files.
void Restore(bool bReload) {
  if (bReload || Slurp(File("profile/users.tix")) != g_sUsers ||
      Slurp(File("profile/settings.tix")) != g_sSettings) {
    WriteFile("profile/users.tix", g_sUsers);
    WriteFile("profile/settings.tix", g_sSettings);
    TavTermErr err;
    CStr sErr;
    Check(g_server.LoadSettingsAndUsers("zemo-server", err, sErr));
    g_server.WebResourcesFolder = CStr(TemplatesFolder().c_str());
  }
  if (g_lf.GetFolder() != CStr(File("logs").c_str()))
    g_lf.m_pLogFile->SetLogFolder(CStr(File("logs").c_str()), true);
  if (Slurp(File(kOldLog)).empty()) WriteFile(kOldLog, "an old log\n");
  g_server_tree_root.m_bRestarting.store(false);
  g_server_tree_root.m_eServerState.store(1);
  g_bWebUIBrowserSetupDone.store(false);
  if (SessionUser(CStr(g_sSessionId.c_str())) != "admin") MakeSession();
}

void ReplaceAll(std::string& s, const std::string& sFrom, const std::string& sTo) {
  for (size_t i = s.find(sFrom); i != std::string::npos; i = s.find(sFrom, i + sTo.size()))
    s.replace(i, sFrom.size(), sTo);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize) {
  static const bool bReady = (SetUpOnce(), true);
  (void)bReady;
  if (nSize < 1 || nSize > 1 << 16) return 0;  // one socket buffer's worth
  static bool s_bLastHadToken = false;
  const bool bSignedIn = (pData[0] & 1) != 0;
  std::string sIn(reinterpret_cast<const char*>(pData + 1), nSize - 1);
  const bool bToken = bSignedIn && sIn.find("@TOKEN@") != std::string::npos;
  Restore(s_bLastHadToken);
  s_bLastHadToken = bToken;
  if (bSignedIn) {
    ReplaceAll(sIn, "@SID@", g_sSessionId);
    ReplaceAll(sIn, "@TOKEN@", g_sFormToken);
  }
  ReplaceAll(sIn, "@TOP@", g_sTop);
  const size_t iBody = sIn.find("\r\n\r\n");
  if (iBody != std::string::npos) ReplaceAll(sIn, "@LEN@", std::to_string(sIn.size() - iBody - 4));
  const auto before = bToken ? std::map<std::string, std::string>() : Snapshot();
  // The log's own file is counted closed (a log deletion closes it).
  g_lf.CloseLog(true);
  const int nFdsBefore = CountEntries("/proc/self/fd");
  std::string sReply;
  std::vector<bool> heads;
  bool bPost = false;
  {
    int fds[2];
    Check(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) == 0);
    SendAllAndShutdown(fds[0], sIn.data(), sIn.size());
    // Once the reply has begun the reader counts one restart probe, as the
    // restart page's script would, so a restart after a saved form does not
    // wait out its full wait for a browser.
    std::thread reader([&] { ReadToEnd(fds[0], sReply, [] { ++g_nRestartBrowserAlive; }); });
    {
      sockaddr_in peer{};
      peer.sin_family = AF_INET;
      peer.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      vSocket sock;
      sock.AttachToSocket(fds[1], reinterpret_cast<sockaddr*>(&peer), 5, 5);
      QzWebIfaceHttpConnectServer conn("Web UI");
      QzServAuthSession auth;
      TavHttpServerTxn txn;
      bool bEnd = false;
      TavTermErr err;
      CStr sErr;
      if (txn.ReceiveRequest(sock, nullptr, bEnd, err, sErr) && !bEnd) {
        heads.push_back(txn.m_sMethodA.IsEqual("HEAD"));
        bPost = txn.m_sMethodA.IsEqual("POST");
        conn.ProcessRequest(txn, sock, auth, err, sErr);
      } else {
        heads.push_back(false);  // a refused head is answered
      }
      sock.DisconnectOnly(true);
    }
    reader.join();
  }
  if (std::getenv("ZEMO_FUZZ_SHOW") != nullptr) fprintf(stderr, "%s\n---\n", sReply.c_str());
  CheckReplies(sReply, heads);
  g_lf.CloseLog(true);
  Check(CountEntries("/proc/self/fd") == nFdsBefore);
  Check(Slurp(File("outside/secret.txt")) == "SECRET");
  if (bPost && !bToken) {
    Check(Slurp(File("profile/users.tix")) == g_sUsers);
    Check(Slurp(File("profile/settings.tix")) == g_sSettings);
  }
  if (!bToken) Check(Snapshot() == before);
  return 0;
}
