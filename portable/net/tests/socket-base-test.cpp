// socket-base-test.cpp: start-up and shutdown of the socket layer, the
// socket error form, the pending-error reader, the signal helpers and the
// proxy settings from the environment.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <string>
#include <vector>

#include "portable/net/tav-socket-base.h"
#include "portable/sys/tav-log.h"
#include "testsupport/env-scope.h"
#include "testsupport/temp-dir.h"

namespace {

using CStr = TAV::CStringT<char>;

std::string S(const CStr& s) { return std::string(s.GetRawString(), s.GetLength()); }

bool Contains(const std::string& s, const std::string& part) {
  return s.find(part) != std::string::npos;
}

// ---------------------------------------------------------------------------
// Error form

TEST(SocketErrorTest, TextAndKindFollowTheErrorNumber) {
  const struct {
    const char* label;
    int nErrno;
    const char* text;
    TavErrType kind;
  } cases[] = {
      {"refused", ECONNREFUSED, "Connection refused", TavTErr_Network},
      {"timed out", ETIMEDOUT, "Time out", TavTErr_Network},
      {"reset", ECONNRESET, "Connection was reset by remote machine", TavTErr_Network},
      {"broken pipe", EPIPE, "Broken pipe (upload/download dropped by other party)",
       TavTErr_Network},
      {"would block", EWOULDBLOCK, "Timeout (EWOULDBLOCK)", TavTErr_Network},
      {"in progress", EINPROGRESS, "Connection on non-blocking socket in progress",
       TavTErr_Network},
      {"unsupported", EOPNOTSUPP, "Operation not supported", TavTErr_Network},
      {"address in use", EADDRINUSE, "Address is already in use", TavTErr_Network},
      {"host unreachable", EHOSTUNREACH, "Host unreachable", TavTErr_Network},
      {"access", EACCES, "Permission to access socket is denied (need a proxy?)", TavTErr_Network},
      {"no descriptors", EMFILE, "No more file descriptors are available", TavTErr_NoResources},
      {"bad descriptor", EBADF, "Bad socket descriptor", TavTErr_Failure},
      {"invalid argument", EINVAL, "Invalid argument", TavTErr_Failure},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    TavTermErr err;
    CStr sErr;
    EXPECT_FALSE(TavSockSetError(c.nErrno, 7, "connecting", "10.0.0.1:443", err, sErr));
    EXPECT_EQ(S(sErr), std::string("[connecting 10.0.0.1:443]: ") + c.text);
    EXPECT_EQ(err, c.kind);
    EXPECT_STREQ(TavSockErrorText(c.nErrno), c.text);
  }
}

TEST(SocketErrorTest, NumbersWithoutRowAreShownAsNumbers) {
  for (int nErrno : {ENOENT, ENOSPC, 0, -3, 100000}) {
    SCOPED_TRACE(nErrno);
    TavTermErr err;
    CStr sErr;
    EXPECT_FALSE(TavSockSetError(nErrno, -1, "reading", "h:1", err, sErr));
    EXPECT_EQ(S(sErr), "[reading h:1]: Socket Error " + std::to_string(nErrno));
    EXPECT_EQ(err, TavTErr_Network);
    EXPECT_EQ(TavSockErrorText(nErrno), nullptr);
  }
}

TEST(SocketErrorTest, EmptyAndNullTextsKeepTheBrackets) {
  TavTermErr err;
  CStr sErr;
  TavSockSetError(ENOTCONN, -1, nullptr, "", err, sErr);
  EXPECT_EQ(S(sErr), "[ ]: Socket is not connected");
}

// ---------------------------------------------------------------------------
// Pending errors

class SocketPendingErrorTest : public ::testing::Test {
 protected:
  void TearDown() override {
    for (int fd : m_fds)
      if (fd >= 0) close(fd);
  }
  int Track(int fd) {
    m_fds.push_back(fd);
    return fd;
  }
  std::vector<int> m_fds;
};

TEST_F(SocketPendingErrorTest, NoPendingErrorIsUnknown) {
  int fd = Track(socket(AF_INET, SOCK_STREAM, 0));
  ASSERT_GE(fd, 0);
  TavTermErr err;
  CStr sErr;
  TavSockSetupSockError(fd, "waiting", "h:1", err, sErr);
  EXPECT_EQ(S(sErr), "Unknown socket error");
  EXPECT_EQ(err, TavTErr_Failure);
}

TEST_F(SocketPendingErrorTest, UnreadableDescriptorReportsTheReadError) {
  TavTermErr err;
  CStr sErr;
  TavSockSetupSockError(-1, "waiting", "h:1", err, sErr);
  EXPECT_EQ(S(sErr), "[waiting h:1]: Bad socket descriptor");
  EXPECT_EQ(err, TavTErr_Failure);
}

TEST_F(SocketPendingErrorTest, RefusedConnectIsReportedFromThePendingError) {
  // A bound socket that does not listen answers a connect with a reset.
  int hBound = Track(socket(AF_INET, SOCK_STREAM, 0));
  sockaddr_in addr = {};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(hBound, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
  socklen_t nLen = sizeof(addr);
  ASSERT_EQ(getsockname(hBound, reinterpret_cast<sockaddr*>(&addr), &nLen), 0);

  int hConn = Track(socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0));
  int rc = connect(hConn, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
  if (rc != 0 && errno != EINPROGRESS) GTEST_SKIP() << "connect failed at once: " << errno;
  ASSERT_NE(rc, 0);
  pollfd pfd = {hConn, POLLOUT, 0};
  ASSERT_EQ(poll(&pfd, 1, -1), 1);
  TavTermErr err;
  CStr sErr;
  TavSockSetupSockError(hConn, "connecting", "127.0.0.1:1", err, sErr);
  EXPECT_EQ(S(sErr), "[connecting 127.0.0.1:1]: Connection refused");
  EXPECT_EQ(err, TavTErr_Network);
}

// ---------------------------------------------------------------------------
// Signals and time

bool IsBlocked(int nSignal) {
  sigset_t set;
  pthread_sigmask(SIG_SETMASK, nullptr, &set);
  return sigismember(&set, nSignal) == 1;
}

TEST(SocketSignalTest, BlocksAndUnblocksOneSignalForThisThread) {
  ASSERT_FALSE(IsBlocked(SIGUSR1));
  CStr sErr;
  ASSERT_TRUE(block_signal(SIGUSR1, true, sErr));
  EXPECT_TRUE(IsBlocked(SIGUSR1));
  EXPECT_FALSE(IsBlocked(SIGUSR2));
  ASSERT_TRUE(block_signal(SIGUSR1, false, sErr));
  EXPECT_FALSE(IsBlocked(SIGUSR1));
  EXPECT_TRUE(sErr.IsEmpty());
}

TEST(SocketSignalTest, NumbersOutsideTheRangeChangeNothing) {
  sigset_t before, after;
  pthread_sigmask(SIG_SETMASK, nullptr, &before);
  for (int nSignal : {0, 33, -1, 64}) {
    SCOPED_TRACE(nSignal);
    CStr sErr;
    EXPECT_TRUE(block_signal(nSignal, true, sErr));
    pthread_sigmask(SIG_SETMASK, nullptr, &after);
    for (int i = 1; i < 65; ++i) EXPECT_EQ(sigismember(&before, i), sigismember(&after, i)) << i;
  }
}

int64_t FixedNow() { return 1700000000; }

TEST(SocketTimeTest, TimeAheadAddsSecondsToNow) {
  TavSetCurrentTimeSource(FixedNow);
  EXPECT_EQ(TavTimeAheadSeconds(90).GetTime(), 1700000090);
  EXPECT_EQ(TavTimeAheadSeconds(-10).GetTime(), 1699999990);
  TavSetCurrentTimeSource(nullptr);
}

// ---------------------------------------------------------------------------
// Start-up

// A proxy loader the tests script: what it reports and how often it ran.
struct ScriptedLoader {
  static inline int nCalls = 0;
  static inline bool bResult = true;
  static inline TavErrType eKind = TavTErr_None;
  static inline TavSocketProxyReport report;
  static inline const char* pszErr = "";

  static bool Load(TavSocketProxyReport& rep, TavTermErr& err, CStr& sErr) {
    ++nCalls;
    rep = report;
    if (!bResult) {
      err = eKind;
      sErr = pszErr;
    }
    return bResult;
  }
};

class SocketStartUpTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CStr sErr;
    TavSocketShutDown(sErr);
    ScriptedLoader::nCalls = 0;
    ScriptedLoader::bResult = true;
    ScriptedLoader::report = TavSocketProxyReport();
    TavSocketSetProxyLoader(ScriptedLoader::Load);
    sigaction(SIGPIPE, nullptr, &m_oldPipe);
    g_lf.m_pLogFile->SetLogFolder(m_dir.Path().c_str(), false);
    g_lf.m_pLogFile->SetLogName("net.log");
  }
  void TearDown() override {
    CStr sErr;
    TavSocketShutDown(sErr);
    TavSocketSetProxyLoader(nullptr);
    sigaction(SIGPIPE, &m_oldPipe, nullptr);
    g_lf.m_pLogFile->SetLogName("");
  }
  std::string Log() const { return m_dir.Read("net.log"); }
  bool StartUp() {
    TavTermErr err;
    CStr sErr;
    bool bOk = TavSocketStartUp(err, sErr);
    EXPECT_TRUE(sErr.IsEmpty()) << S(sErr);
    return bOk;
  }

  zemo::test::CTempDir m_dir;
  struct sigaction m_oldPipe = {};
};

TEST_F(SocketStartUpTest, RunsOnceUntilShutDown) {
  ASSERT_TRUE(StartUp());
  EXPECT_TRUE(g_bTavSocketStarted.load());
  EXPECT_TRUE(StartUp());
  EXPECT_EQ(ScriptedLoader::nCalls, 1);
  CStr sErr;
  EXPECT_TRUE(TavSocketShutDown(sErr));
  EXPECT_FALSE(g_bTavSocketStarted.load());
  EXPECT_TRUE(StartUp());
  EXPECT_EQ(ScriptedLoader::nCalls, 2);
}

TEST_F(SocketStartUpTest, MissingRegistrySwitchesKeepTheirDefaults) {
  ASSERT_TRUE(StartUp());
  EXPECT_EQ(g_bForwFlipTest.load(), 0u);
  EXPECT_EQ(g_bDisableUPNP.load(), 0u);
  EXPECT_EQ(g_nConveyorDepth.load(), 10u);
}

TEST_F(SocketStartUpTest, ProxyOutcomesAreLoggedOnlyWhenTheyMatter) {
  const struct {
    const char* label;
    bool bResult;
    TavErrType kind;
    bool bHasHost;
    const char* expected;  // "" when nothing is logged
  } cases[] = {
      {"proxy host set", true, TavTErr_None, true,
       "TavSocketStartUp: proxy settings read at /p/proxy.tix: host=h\n"},
      {"no proxy host", true, TavTErr_None, false, ""},
      {"settings missing", false, TavTerr_NotFound, false, ""},
      {"settings unreadable", false, TavTErr_Failure, false,
       "TavSocketStartUp: cannot read proxy settings at /p/proxy.tix: bad file\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    CStr sErr;
    TavSocketShutDown(sErr);
    g_lf.m_pLogFile->SetLogName("net.log");
    ScriptedLoader::bResult = c.bResult;
    ScriptedLoader::eKind = c.kind;
    ScriptedLoader::pszErr = "bad file";
    ScriptedLoader::report.sSource = "/p/proxy.tix";
    ScriptedLoader::report.sLogForm = "host=h";
    ScriptedLoader::report.bHasHost = c.bHasHost;
    EXPECT_TRUE(StartUp());  // a proxy failure never fails the start-up
    std::string sLog = Log();
    if (*c.expected == 0) {
      EXPECT_FALSE(Contains(sLog, "TavSocketStartUp")) << sLog;
    } else {
      EXPECT_TRUE(Contains(sLog, c.expected)) << sLog;
    }
    g_lf.m_pLogFile->SetLogName("");
    unlink(m_dir.File("net.log").c_str());
  }
}

TEST_F(SocketStartUpTest, WriteToClosedPeerFailsWithEpipeInsteadOfKillingTheProcess) {
  EXPECT_EXIT(
      {
        signal(SIGPIPE, SIG_DFL);
        TavTermErr err;
        CStr sErr;
        if (!TavSocketStartUp(err, sErr)) _exit(2);
        int fds[2];
        if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) _exit(3);
        close(fds[1]);
        ssize_t n = write(fds[0], "x", 1);
        _exit(n == -1 && errno == EPIPE ? 0 : 4);
      },
      ::testing::ExitedWithCode(0), "");
}

void OwnPipeHandler(int) {}

TEST_F(SocketStartUpTest, ProgramsOwnSigPipeHandlerIsKept) {
  struct sigaction own = {};
  own.sa_handler = OwnPipeHandler;
  sigemptyset(&own.sa_mask);
  ASSERT_EQ(sigaction(SIGPIPE, &own, nullptr), 0);
  ASSERT_TRUE(StartUp());
  struct sigaction now = {};
  sigaction(SIGPIPE, nullptr, &now);
  EXPECT_EQ(now.sa_handler, OwnPipeHandler);
}

TEST_F(SocketStartUpTest, DefaultSigPipeActionBecomesIgnore) {
  signal(SIGPIPE, SIG_DFL);
  ASSERT_TRUE(StartUp());
  struct sigaction now = {};
  sigaction(SIGPIPE, nullptr, &now);
  EXPECT_EQ(now.sa_handler, SIG_IGN);
}

// ---------------------------------------------------------------------------
// Proxy settings from the environment

TEST(SocketProxyParseTest, SplitsProxyTexts) {
  const struct {
    const char* label;
    const char* text;
    const char* scheme;
    const char* user;
    const char* password;
    const char* host;
    int port;
  } cases[] = {
      {"full url", "http://bob:secret@proxy.example:3128/", "http", "bob", "secret",
       "proxy.example", 3128},
      {"host and port", "proxy:8080", "", "", "", "proxy", 8080},
      {"host only", "socks5://gw", "socks5", "", "", "gw", 0},
      {"ipv6 host", "http://[::1]:3128", "http", "", "", "::1", 3128},
      {"user without password", "http://bob@h:1", "http", "bob", "", "h", 1},
      {"slash and at in password", "http://u:p/w@d@host:9", "http", "u", "p/w@d", "host", 9},
      {"blanks around", "  h:80  ", "", "", "", "h", 80},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    TavEnvProxy proxy;
    ASSERT_TRUE(TavParseEnvProxy(c.text, proxy));
    EXPECT_EQ(S(proxy.sScheme), c.scheme);
    EXPECT_EQ(S(proxy.sUser), c.user);
    EXPECT_EQ(S(proxy.sPassword), c.password);
    EXPECT_EQ(S(proxy.sHost), c.host);
    EXPECT_EQ(proxy.nPort, c.port);
  }
}

TEST(SocketProxyParseTest, RefusesTextsWithoutHostOrWithBadPort) {
  for (const char* psz : {"", "http://", "h:0", "h:65536", "h:80x", "a:b:c", "[::1", "[::1]x",
                          "http://u:secret@", "[]:80", "h:", "two words", "h\tx:80"}) {
    SCOPED_TRACE(psz);
    TavEnvProxy proxy;
    proxy.sHost = "stale";
    EXPECT_FALSE(TavParseEnvProxy(psz, proxy));
    EXPECT_TRUE(proxy.sHost.IsEmpty());
    EXPECT_TRUE(proxy.sPassword.IsEmpty());
  }
}

TEST(SocketProxyParseTest, LogFormNeverShowsThePassword) {
  TavSocketProxySettings settings;
  ASSERT_TRUE(TavParseEnvProxy("http://bob:s3cr3t@proxy:3128", settings.https));
  ASSERT_TRUE(TavParseEnvProxy("[fe80::1]:8080", settings.http));
  settings.sNoProxy = "localhost,.corp\x01";
  EXPECT_TRUE(settings.HasHost());
  EXPECT_EQ(S(settings.StrA()),
            "https=http://bob:...@proxy:3128 http=[fe80::1]:8080 all= "
            "no_proxy=localhost,.corp&#1;");
  EXPECT_FALSE(TavSocketProxySettings().HasHost());
}

// Sets the proxy variables for one test and puts the old values back.
class SocketEnvProxyTest : public SocketStartUpTest {
 protected:
  void SetUp() override {
    SocketStartUpTest::SetUp();
    m_env.ClearAll();
    TavSocketSetProxyLoader(nullptr);
  }
  void TearDown() override {
    m_env.Restore();
    SocketStartUpTest::TearDown();
  }
  zemo::test::CEnvVarScope m_env{{"https_proxy", "http_proxy", "all_proxy", "no_proxy"}};
};

TEST_F(SocketEnvProxyTest, StartUpReadsAndKeepsTheEnvironmentProxies) {
  setenv("https_proxy", "http://ann:pw123@secure.example:443", 1);
  setenv("http_proxy", "plain.example:3128", 1);
  setenv("all_proxy", "not a proxy:x", 1);
  setenv("no_proxy", "localhost,127.0.0.1", 1);
  ASSERT_TRUE(StartUp());
  TavSocketProxySettings settings;
  TavGetSocketProxySettings(settings);
  EXPECT_EQ(S(settings.https.sHost), "secure.example");
  EXPECT_EQ(S(settings.https.sPassword), "pw123");
  EXPECT_EQ(S(settings.http.sHost), "plain.example");
  EXPECT_EQ(settings.http.nPort, 3128);
  EXPECT_TRUE(settings.all.sHost.IsEmpty());
  EXPECT_EQ(S(settings.sNoProxy), "localhost,127.0.0.1");
  std::string sLog = Log();
  EXPECT_TRUE(Contains(sLog,
                       "TavSocketStartUp: proxy settings read at environment: "
                       "https=http://ann:...@secure.example:443 http=plain.example:3128 all= "
                       "no_proxy=localhost,127.0.0.1\n"))
      << sLog;
  EXPECT_FALSE(Contains(sLog, "pw123"));
  EXPECT_FALSE(Contains(sLog, "not a proxy"));
}

TEST_F(SocketEnvProxyTest, NoProxyVariablesLogNothing) {
  setenv("no_proxy", "localhost", 1);
  ASSERT_TRUE(StartUp());
  TavSocketProxySettings settings;
  TavGetSocketProxySettings(settings);
  EXPECT_FALSE(settings.HasHost());
  EXPECT_FALSE(Contains(Log(), "TavSocketStartUp"));
}

}  // namespace
