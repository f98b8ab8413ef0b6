// client-tunnels-test.cpp: client-side tunnels. Without a remote computer:
// what is refused before any listener exists, a viewer that cannot start
// or ends before connecting ends the opening with its reason, another
// local user's connection is closed unserved, and a tunnel handed out by a
// lookup stays usable after it is closed. Against the daemon run as a
// process: curl through a tunnel reaches nginx behind it, a service that
// speaks first is heard before the client sends, and the remote
// computer's accounts are listed.
#include <gtest/gtest.h>
#include <pwd.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <future>
#include <mutex>
#include <thread>
#include <string>
#include <vector>

#include "filesys/qz-account-info.h"
#include "platform/zm-os-users.h"
#include "portable/sys/tav-log.h"
#include "qztp/qz-client-tunnels.h"
#include "qztp/tests/qztp-test-util.h"
#include "testsupport/mediator-standin.h"
#include "testsupport/peer-process.h"
#include "testsupport/temp-dir.h"

extern char** environ;

namespace {

using CStr = TAV::CStringT<char>;
using qztp_test::Std;
using qztp_test::Tav;

// Runs `args` and returns its exit status (-1 when it cannot run).
int RunProgram(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const std::string& s : args) argv.push_back(const_cast<char*>(s.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A viewer that ends at once without connecting.
bool StartTrue(const CStr&, const CStr&, const CStr&, const QztpConnInfo&, int,
               CTavProcessHandle& process, CStr& sMsg) {
  char* argv[] = {const_cast<char*>("/bin/true"), nullptr};
  pid_t pid = 0;
  if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv, environ) != 0) {
    sMsg = "cannot run /bin/true";
    return false;
  }
  process.Attach(pid);
  return true;
}

bool StartNone(const CStr&, const CStr&, const CStr&, const QztpConnInfo&, int,
               CTavProcessHandle&, CStr& sMsg) {
  sMsg = "no viewer program here";
  return false;
}

std::mutex g_logMutex;
std::string g_sLog;
void CollectLog(eLogLevel, int, const CStr& sText, void*) {
  std::lock_guard<std::mutex> hold(g_logMutex);
  g_sLog += Std(sText) + "\n";
}
bool LogHas(const std::string& s) {
  std::lock_guard<std::mutex> hold(g_logMutex);
  return g_sLog.find(s) != std::string::npos;
}

class ClientTunnels : public ::testing::Test {
 protected:
  void SetUp() override {
    g_QzAcct_conn.CompId = "laptop1";
    g_QzAcct_conn.UserId = "u1";
    m_product.m_sProductWordA = "zemo";
    std::lock_guard<std::mutex> hold(g_logMutex);
    g_sLog.clear();
  }
  void TearDown() override {
    for (const std::string& s : m_urls) {
      for (int32_t n : {0, 1, 4}) CloseClientSideTunnel(Tav(s), n);
    }
  }
  QztpConnInfo Conn(const std::string& sUrl) {
    m_urls.push_back(sUrl);
    QztpConnInfo ci;
    ci.m_sUrlA = Tav(sUrl);
    ci.m_sUserIdA = "u1";
    ci.SetPwd("pw1");
    ci.m_bUseProxy = false;
    return ci;
  }
  QztpProduct m_product;
  std::vector<std::string> m_urls;
};

TEST_F(ClientTunnels, RefusedBeforeAnyListener) {
  const struct {
    const char* pszUrl;
    const char* pszWant;
  } rows[] = {
      {"http://mac1.john.zemo/", "Only QZTP server can build tunnels"},
      {"smb://host/share", "Only QZTP server can build tunnels"},
      {"qztps://laptop1.u1.zemo/", "You are already on this computer"},
      {"QZTP://laptop1.u1.ZEMO/", "You are already on this computer"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.pszUrl);
    TavClientTunnelPtr p;
    TavTermErr err;
    CStr sErr;
    EXPECT_FALSE(QzTunnelConnect(m_product, Conn(r.pszUrl), "127.0.0.1:80", 0, "", "", "",
                                 nullptr, p, err, sErr));
    EXPECT_EQ(Std(sErr), r.pszWant);
    EXPECT_EQ(err.m_eErr, TavTErr_Failure);
    EXPECT_FALSE(GetClientSideTunnel(Tav(r.pszUrl), 0));
  }
}

TEST_F(ClientTunnels, AViewerThatFailsOrEndsUnconnectedEndsTheOpening) {
  const struct {
    const char* pszLabel;
    QzTunnelClientStartFn pfn;
    const char* pszWant;
  } rows[] = {
      {"cannot start", &StartNone, "no viewer program here"},
      {"ends before connecting", &StartTrue, "client program ended before connecting"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.pszLabel);
    const QztpConnInfo ci = Conn(std::string("qztp://mac1.john.zemo/") + r.pszLabel);
    TavClientTunnelPtr p;
    TavTermErr err;
    CStr sErr;
    EXPECT_FALSE(QzTunnelConnect(m_product, ci, "127.0.0.1", kQzTunnelVnc, "viewer", "", "",
                                 r.pfn, p, err, sErr));
    EXPECT_EQ(Std(sErr), r.pszWant);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->m_nState.load(), 1);
    EXPECT_GT(p->m_nLocalPort.load(), 0);
    EXPECT_EQ(GetClientSideTunnel(ci.m_sUrlA, kQzTunnelVnc), p);
    // A reopen of the same key starts afresh and ends the same way.
    TavClientTunnelPtr p2;
    EXPECT_FALSE(QzTunnelConnect(m_product, ci, "127.0.0.1", kQzTunnelVnc, "viewer", "", "",
                                 r.pfn, p2, err, sErr));
    EXPECT_EQ(Std(sErr), r.pszWant);
    EXPECT_EQ(p2, p);
  }
}

TEST_F(ClientTunnels, AnotherUsersConnectionIsClosedUnserved) {
  if (geteuid() != 0 || getpwnam("nobody") == nullptr || access("/usr/bin/curl", X_OK) != 0 ||
      access("/usr/bin/setpriv", X_OK) != 0)
    GTEST_SKIP() << "needs root, the user nobody, curl and setpriv";
  const QztpConnInfo ci = Conn("qztp://mac1.john.zemo/other-user");
  // The entry exists beforehand so that its log can be watched.
  auto pTunnel = std::make_shared<TavClientSideTunnel>(ci.m_sUrlA, 0);
  pTunnel->m_serverTree.m_progress.m_pfnLog = &CollectLog;
  QzTunnelAdd(pTunnel);
  auto opening = std::async(std::launch::async, [&] {
    TavClientTunnelPtr p;
    TavTermErr err;
    CStr sErr;
    QzTunnelConnect(m_product, ci, "127.0.0.1:9", 0, "", "", "", nullptr, p, err, sErr);
    return Std(sErr);
  });
  const auto tEnd = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (pTunnel->m_nLocalPort.load() == 0 && std::chrono::steady_clock::now() < tEnd)
    std::this_thread::yield();
  const int nPort = pTunnel->m_nLocalPort.load();
  ASSERT_GT(nPort, 0);
  const std::string sUrl = "http://127.0.0.1:" + std::to_string(nPort) + "/";
  EXPECT_NE(RunProgram({"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups",
                 "/usr/bin/curl", "-sS", "-o", "/dev/null", "--max-time", "20", sUrl}),
            0);
  while (!LogHas("QzTunnelAcceptServer: connection refused") &&
         std::chrono::steady_clock::now() < tEnd)
    std::this_thread::yield();
  EXPECT_TRUE(LogHas("QzTunnelAcceptServer: connection refused: the peer's socket belongs to "
                     "uid 65534"))
      << g_sLog;
  // Refused before any set-up: the opening still waits.
  EXPECT_EQ(pTunnel->m_nState.load(), 0);
  EXPECT_TRUE(CloseClientSideTunnel(ci.m_sUrlA, 0));
  EXPECT_EQ(opening.wait_for(std::chrono::seconds(60)), std::future_status::ready);
}

TEST_F(ClientTunnels, ALookedUpTunnelOutlivesItsClosing) {
  const QztpConnInfo ci = Conn("qztp://mac1.john.zemo/held");
  TavClientTunnelPtr p;
  TavTermErr err;
  CStr sErr;
  EXPECT_FALSE(QzTunnelConnect(m_product, ci, "127.0.0.1", kQzTunnelRemoteDesktop, "viewer", "",
                               "", &StartNone, p, err, sErr));
  p.reset();
  TavClientTunnelPtr pHeld = GetClientSideTunnel(ci.m_sUrlA, kQzTunnelRemoteDesktop);
  ASSERT_TRUE(pHeld);
  pHeld->m_sTunnelSetKey = "set-1";
  CStr sKey;
  int32_t nType = 0;
  ASSERT_TRUE(GetTunnelSetKeyByServerUrl(ci.m_sUrlA, sKey, nType));
  EXPECT_EQ(Std(sKey), "set-1");
  EXPECT_EQ(nType, kQzTunnelRemoteDesktop);
  EXPECT_EQ(GetClientSideTunnelByTunnelKey("set-1"), pHeld);
  EXPECT_TRUE(CloseClientSideTunnel(ci.m_sUrlA, kQzTunnelRemoteDesktop));
  EXPECT_FALSE(CloseClientSideTunnel(ci.m_sUrlA, kQzTunnelRemoteDesktop));
  EXPECT_FALSE(GetClientSideTunnel(ci.m_sUrlA, kQzTunnelRemoteDesktop));
  EXPECT_EQ(QzTunnelFindByServer(ci.m_sUrlA, kQzTunnelRemoteDesktop, false), nullptr);
  // Still ours to read after the close.
  EXPECT_EQ(Std(pHeld->m_sUrl), "qztp://mac1.john.zemo/held");
  EXPECT_EQ(Std(pHeld->GetError()), "no viewer program here");
  EXPECT_EQ(pHeld->m_serverTree.GetServerCount(), 0u);
}

TEST(ClientTunnelKey, HashAndEquality) {
  TavClientTunnelKey a{"ab", 3};
  // ('a' * 33 + 'b') + 3
  EXPECT_EQ(a.Hash(), 97u * 33u + 98u + 3u);
  TavClientTunnelKey high{"\xff", 0};
  EXPECT_EQ(high.Hash(), static_cast<uint32_t>(-1));
  EXPECT_TRUE((a == TavClientTunnelKey{"ab", 3}));
  EXPECT_FALSE((a == TavClientTunnelKey{"AB", 3}));
  EXPECT_FALSE((a == TavClientTunnelKey{"ab", 1}));
}

}  // namespace

#ifdef ZEMO_SERVER_EXE
namespace {

std::string ReadAll(const std::string& sPath) {
  std::ifstream in(sPath);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}
void WriteAll(const std::string& sPath, const std::string& sText) {
  std::ofstream(sPath) << sText;
}

// The daemon as a child process on a temporary profile; its output is
// read until a text comes, with a deadline.
class CDaemonChild {
 public:
  ~CDaemonChild() {
    if (m_pid > 0) {
      kill(m_pid, SIGTERM);
      waitpid(m_pid, nullptr, 0);
    }
    if (m_fd >= 0) close(m_fd);
  }
  bool Start(const std::vector<std::string>& args, const std::string& sStdin) {
    int out[2], in[2];
    if (pipe(out) != 0 || pipe(in) != 0) return false;
    m_pid = fork();
    if (m_pid == 0) {
      dup2(out[1], 1);
      dup2(out[1], 2);
      dup2(in[0], 0);
      close(out[0]);
      close(in[1]);
      std::vector<char*> argv{const_cast<char*>(ZEMO_SERVER_EXE)};
      for (const std::string& s : args) argv.push_back(const_cast<char*>(s.c_str()));
      argv.push_back(nullptr);
      execv(ZEMO_SERVER_EXE, argv.data());
      _exit(127);
    }
    close(out[1]);
    close(in[0]);
    m_fd = out[0];
    if (!sStdin.empty() && write(in[1], sStdin.data(), sStdin.size()) < 0) return false;
    close(in[1]);
    return m_pid > 0;
  }
  bool WaitFor(const std::string& sText) {
    const auto tEnd = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (m_sOut.find(sText) == std::string::npos) {
      const int nLeft = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                             tEnd - std::chrono::steady_clock::now())
                                             .count());
      pollfd p{m_fd, POLLIN, 0};
      if (nLeft <= 0 || poll(&p, 1, nLeft) <= 0) return false;
      char buf[4096];
      const ssize_t n = read(m_fd, buf, sizeof buf);
      if (n <= 0) return false;
      m_sOut.append(buf, static_cast<size_t>(n));
    }
    return true;
  }
  int Exit() {
    std::string sRest;
    while (WaitFor("\x01never")) {
    }
    int status = 0;
    waitpid(m_pid, &status, 0);
    m_pid = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  std::string m_sOut;

 private:
  pid_t m_pid = -1;
  int m_fd = -1;
};

TEST_F(ClientTunnels, CurlThroughATunnelReachesNginxBehindTheDaemon) {
  if (!zemo::test::CNginxPeer::Installed() || access("/usr/bin/curl", X_OK) != 0)
    GTEST_SKIP() << "needs nginx and curl";
  zemo::test::CTempDir dir;
  const std::string sProfile = dir.File("profile"), sShare = dir.File("share");
  mkdir(sProfile.c_str(), 0700);
  mkdir(sShare.c_str(), 0755);
  mkdir(dir.File("res").c_str(), 0700);
  mkdir(dir.File("nginx").c_str(), 0700);
  zemo::test::CStandinCerts certs;
  ASSERT_TRUE(certs.Make());
  WriteAll(dir.File("res/zemo-server.crt"), ReadAll(certs.m_sCert));
  WriteAll(dir.File("res/zemo-server.key"), ReadAll(certs.m_sKey));
  WriteAll(sProfile + "/settings.tix",
           "<ServerSettings>\nQztpFilePort = 0\nQztpFilePortDynamic = Yes\n</ServerSettings>\n");
  setenv("XDG_CONFIG_HOME", dir.File("config").c_str(), 1);
  setenv("XDG_RUNTIME_DIR", dir.Path().c_str(), 1);
  const std::vector<std::string> base = {"/profile=" + sProfile, "/resources=" + dir.File("res")};
  {
    setenv("ZEMO_USER_HOME", sShare.c_str(), 1);
    CDaemonChild once;
    std::vector<std::string> args = base;
    args.push_back("/set-user=nomed:alice:-");
    ASSERT_TRUE(once.Start(args, "alice-pw\n"));
    EXPECT_EQ(once.Exit(), 0) << once.m_sOut;
    unsetenv("ZEMO_USER_HOME");
  }
  zemo::test::CNginxPeer nginx(dir.File("nginx"));
  zemo::test::CNginxConfig conf;
  conf.sServer = "location / { return 200 'nginx behind the tunnel'; }";
  ASSERT_TRUE(nginx.Start(conf));

  CDaemonChild daemon;
  ASSERT_TRUE(daemon.Start(base, ""));
  ASSERT_TRUE(daemon.WaitFor("(TLS and plain)")) << daemon.m_sOut;
  const size_t nAt = daemon.m_sOut.find("File server at 127.0.0.1:");
  ASSERT_NE(nAt, std::string::npos) << daemon.m_sOut;
  const int nServerPort = std::atoi(daemon.m_sOut.c_str() + nAt + 25);

  QztpConnInfo ci = Conn("qztp://127.0.0.1:" + std::to_string(nServerPort) + "/");
  ci.m_sUserIdA = "alice";
  ci.SetPwd("alice-pw");
  TavClientTunnelPtr pTunnel;
  auto opening = std::async(std::launch::async, [&] {
    TavTermErr err;
    CStr sErr;
    const bool bOk =
        QzTunnelConnect(m_product, ci, Tav("127.0.0.1:" + std::to_string(nginx.Port())), 0, "",
                        "", "", nullptr, pTunnel, err, sErr);
    return bOk ? std::string("ok") : Std(sErr);
  });
  // The opening waits for its first connection: curl makes it.
  const auto tEnd = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  TavClientTunnelPtr p;
  while (!(p = GetClientSideTunnel(ci.m_sUrlA, 0)) || p->m_nLocalPort.load() == 0) {
    ASSERT_LT(std::chrono::steady_clock::now(), tEnd);
    std::this_thread::yield();
  }
  const std::string sBody = dir.File("body");
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    std::remove(sBody.c_str());
    EXPECT_EQ(RunProgram({"/usr/bin/curl", "-sS", "--max-time", "30", "-o", sBody,
                          "http://127.0.0.1:" + std::to_string(p->m_nLocalPort.load()) + "/"}),
              0);
    EXPECT_EQ(ReadAll(sBody), "nginx behind the tunnel");
  }
  ASSERT_EQ(opening.wait_for(std::chrono::seconds(60)), std::future_status::ready);
  EXPECT_EQ(opening.get(), "ok");
  EXPECT_EQ(Std(p->GetError()), "");
  EXPECT_EQ(p->m_nState.load(), 2);

  // A service that speaks first: its greeting comes through before the
  // client sends anything, then an answer to what the client sends.
  const int fdListen = socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(fdListen, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t nLen = sizeof addr;
  ASSERT_EQ(bind(fdListen, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(listen(fdListen, 4), 0);
  ASSERT_EQ(getsockname(fdListen, reinterpret_cast<sockaddr*>(&addr), &nLen), 0);
  auto greeter = std::async(std::launch::async, [fdListen] {
    const int fd = accept(fdListen, nullptr, nullptr);
    if (fd < 0) return;
    const std::string sHello = "greeting-first\n";
    if (write(fd, sHello.data(), sHello.size()) > 0) {
      char buf[256];
      const ssize_t n = read(fd, buf, sizeof buf);
      if (n > 0) {
        const std::string sAnswer = "you said " + std::string(buf, static_cast<size_t>(n));
        (void)!write(fd, sAnswer.data(), sAnswer.size());
      }
    }
    close(fd);
  });
  QztpConnInfo ciSet = ci;
  auto setOpening = std::async(std::launch::async, [&] {
    TavClientTunnelPtr pSet;
    TavTermErr errSet;
    CStr sErrSet;
    QzTunnelConnect(m_product, ciSet, Tav("127.0.0.1:" + std::to_string(ntohs(addr.sin_port))),
                    kQzTunnelSetQztp, "", "", "", nullptr, pSet, errSet, sErrSet);
    return Std(sErrSet);
  });
  TavClientTunnelPtr pSet;
  while (!(pSet = GetClientSideTunnel(ci.m_sUrlA, kQzTunnelSetQztp)) ||
         pSet->m_nLocalPort.load() == 0) {
    ASSERT_LT(std::chrono::steady_clock::now(), tEnd + std::chrono::seconds(30));
    std::this_thread::yield();
  }
  const int fdClient = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in tunnelEnd{};
  tunnelEnd.sin_family = AF_INET;
  tunnelEnd.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  tunnelEnd.sin_port = htons(static_cast<uint16_t>(pSet->m_nLocalPort.load()));
  ASSERT_EQ(connect(fdClient, reinterpret_cast<sockaddr*>(&tunnelEnd), sizeof tunnelEnd), 0);
  timeval tv{30, 0};
  setsockopt(fdClient, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  auto ReadUntil = [fdClient](const std::string& sWant) {
    std::string sGot;
    char buf[256];
    while (sGot.find(sWant) == std::string::npos) {
      const ssize_t n = read(fdClient, buf, sizeof buf);
      if (n <= 0) break;
      sGot.append(buf, static_cast<size_t>(n));
    }
    return sGot;
  };
  EXPECT_EQ(ReadUntil("\n"), "greeting-first\n");
  ASSERT_EQ(write(fdClient, "ping\n", 5), 5);
  EXPECT_EQ(ReadUntil("ping\n"), "you said ping\n");
  close(fdClient);
  greeter.wait();
  close(fdListen);
  ASSERT_EQ(setOpening.wait_for(std::chrono::seconds(60)), std::future_status::ready);
  EXPECT_EQ(setOpening.get(), "");

  // The same daemon lists its computer's accounts.
  QztpTransport t;
  TavTermErr err;
  CStr sErr;
  ASSERT_TRUE(t.PrepareTransport(ci, nullptr, err, sErr)) << Std(sErr);
  TAV::CTavList<TavOsUserProps> users;
  ASSERT_TRUE(QztpGetOsUserAccounts(t, users, err, sErr)) << Std(sErr);
  // The daemon runs on this computer: the list is this computer's own.
  TAV::CTavList<TavOsUserProps> local;
  ASSERT_TRUE(TavGetLocalOsUserList(local, true, err, sErr)) << Std(sErr);
  auto Names = [](const TAV::CTavList<TavOsUserProps>& l) {
    std::string s;
    for (__POSITION* pos = l.GetHeadPosition(); pos != nullptr;) {
      const TavOsUserProps& u = l.GetNext(pos);
      s += Std(u.m_sAccountName) + ":" + Std(u.m_sProfilePath) + "\n";
    }
    return s;
  };
  EXPECT_FALSE(Names(users).empty());
  EXPECT_EQ(Names(users), Names(local));
}

}  // namespace
#endif
