// The terminal window logged in to OpenSSH's sshd (testsupport/sshd-peer.h):
// passwords and keys, the host-key questions asked in the terminal, a shell
// whose output reaches the screen, window changes, the tunnels, and the
// real program started the way the client starts it.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QTest>
#include <atomic>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

#include "portable/streams/tav-stream.h"
#include "programs/shell-terminal/shell-terminal-frame.h"
#include "terminal/tav-ssh-shell-session.h"
#include "testsupport/env-scope.h"
#include "testsupport/sshd-peer.h"
#include "testsupport/temp-dir.h"
#include "ui/qt/tests/qt-test-support.h"

namespace zemo::test {
namespace {

using CStr = TAV::CStringT<char>;

std::string Slurp(const std::string& sPath) {
  std::ifstream in(sPath, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Every line of the terminal (scroll-back and screen), trailing blanks cut;
// a wrapped line and its continuations make one line.
std::string ScreenText(const TavSSHTerminal& t) {
  std::string s, line;
  for (size_t i = 0; i < t.TotalLines(); ++i) {
    const TavSSHTermLine* p = t.GetLine(i);
    for (size_t k = 0; p && k < p->Used(); ++k) {
      uint64_t c = p->At(k).code;
      line += c == 0 ? ' ' : (c < 128 ? static_cast<char>(c) : '?');
    }
    const TavSSHTermLine* pNext = i + 1 < t.TotalLines() ? t.GetLine(i + 1) : nullptr;
    if (pNext != nullptr && pNext->Wrap() == 2) continue;
    while (!line.empty() && line.back() == ' ') line.pop_back();
    s += line + "\n";
    line.clear();
  }
  return s;
}

std::string Sha256Hex(const std::string& s) {
  unsigned char a[32];
  unsigned int n = 0;
  EVP_Digest(s.data(), s.size(), a, &n, EVP_sha256(), nullptr);
  std::string h;
  for (unsigned int i = 0; i < n; ++i) {
    h += "0123456789abcdef"[a[i] >> 4];
    h += "0123456789abcdef"[a[i] & 15];
  }
  return h;
}

// A loopback TCP server that sends back what it receives, one connection.
class CEchoServer {
 public:
  CEchoServer() {
    m_fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    listen(m_fd, 4);
    socklen_t n = sizeof a;
    getsockname(m_fd, reinterpret_cast<sockaddr*>(&a), &n);
    m_nPort = ntohs(a.sin_port);
    m_thread = std::thread([this] {
      int c = accept(m_fd, nullptr, nullptr);
      if (c < 0) return;
      char buf[65536];
      for (ssize_t r; (r = read(c, buf, sizeof buf)) > 0;) {
        for (ssize_t at = 0; at < r;) {
          ssize_t w = write(c, buf + at, static_cast<size_t>(r - at));
          if (w <= 0) break;
          at += w;
        }
      }
      close(c);
    });
  }
  ~CEchoServer() {
    shutdown(m_fd, SHUT_RDWR);
    m_thread.join();
    close(m_fd);
  }
  int Port() const { return m_nPort; }

 private:
  int m_fd = -1;
  int m_nPort = 0;
  std::thread m_thread;
};

int ConnectLoopback(int nPort) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a = {};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<uint16_t>(nPort));
  if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

class ShellTerminalSsh : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    s_sProblem = CSshdPeer::Unavailable();
    if (!s_sProblem.empty()) return;
    s_pDir = new CTempDir;
    s_pPeer = new CSshdPeer(s_pDir->Path());
    if (!s_pPeer->Start(s_sProblem)) {
      delete s_pPeer;
      s_pPeer = nullptr;
    }
  }
  static void TearDownTestSuite() {
    delete s_pPeer;
    s_pPeer = nullptr;
    delete s_pDir;
    s_pDir = nullptr;
  }
  void SetUp() override {
    if (s_pPeer == nullptr) GTEST_SKIP() << "no test sshd: " << s_sProblem;
    TestApp();
    TavSSHSetShellSessionFactory(&TavSSHNewShellSession);
    m_env.Set("HOME", m_home.Path().c_str());
    m_env.Unset("XDG_CONFIG_HOME");
    // Where the protection key of the user's secrets goes (a home has it).
    mkdir(m_home.File(".config").c_str(), 0700);
  }
  void TearDown() override {
    TavSSHSetShellSessionFactory(nullptr);
    g_SSHClientSettings.m_tunnels.Empty();
  }

  std::string KnownHosts() const { return m_home.Path() + "/.zemo/sshhostkeys.txt"; }

  // Records the server's host key in this test's known-hosts file, the way
  // a first login answered "yes" does.
  void RecordHostKey() {
    TavSSHShellSession s;
    TavSSHShellConnectOptions o;
    o.sHost = "127.0.0.1";
    o.nPort = s_pPeer->Port();
    o.sUser = "root";
    o.sPassword = CSshdPeer::Password();
    o.sKnownHostsFile = KnownHosts().c_str();
    o.fnAcceptNewHostKey = [](const CStr&, const CStr&) { return true; };
    CStr sUser, sSecret;
    ASSERT_TRUE(s.Connect(o, nullptr, sUser, sSecret, m_err, m_sErr)) << m_sErr.GetRawString();
  }

  CClientSSHOptions Options() const {
    CClientSSHOptions o;
    o.m_sHost = "127.0.0.1";
    o.m_nPort = s_pPeer->Port();
    o.m_sUser = "root";
    o.m_nColorTheme = 2;
    o.m_aWinPos[0] = 20;
    o.m_aWinPos[1] = 20;
    o.m_aWinPos[2] = 560;
    o.m_aWinPos[3] = 340;
    return o;
  }

  // The window, connecting with `o`.
  void Open(TavSSHClientFrame& frame, const CClientSSHOptions& o) {
    ASSERT_TRUE(frame.CreateWindow(o, "127.0.0.1 - shell-terminal", m_err, m_sErr))
        << m_sErr.GetRawString();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(frame.Window()));
    ASSERT_TRUE(frame.Connect(m_err, m_sErr)) << m_sErr.GetRawString();
  }

  // Keys typed into the window as a person types them; "\r" is Return.
  static void Type(TavSSHClientFrame& frame, const std::string& s) {
    QWidget* pView = frame.Window()->findChild<TavSSHMainView*>();
    for (char c : s) {
      if (c == '\r')
        QTest::keyClick(pView, Qt::Key_Return);
      else
        QTest::keyClicks(pView, QString(QChar(c)));
    }
  }

  static bool WaitScreen(TavSSHClientFrame& frame, const std::string& sWhat, int nMs = 20000) {
    return WaitFor([&] { return ScreenText(frame.Terminal()).find(sWhat) != std::string::npos; },
                   nMs);
  }

  // Runs a command in the remote shell and waits for the marker it prints
  // (the marker is computed remotely, so the typed echo does not match).
  static bool RunShows(TavSSHClientFrame& frame, const std::string& sCommand,
                       const std::string& sShown) {
    Type(frame, sCommand + "\r");
    return WaitScreen(frame, sShown);
  }

  static inline CTempDir* s_pDir = nullptr;
  static inline CSshdPeer* s_pPeer = nullptr;
  static inline std::string s_sProblem;
  CTempDir m_home;
  CEnvVarScope m_env;
  TavTermErr m_err;
  CStr m_sErr;
};

// A first login: the host key is asked in the terminal with its
// fingerprint, "yes" records it owner-only, the password logs in, a command
// runs, and a window resize reaches the server as a window change.
TEST_F(ShellTerminalSsh, PasswordLoginAsksHostKeyRunsCommandAndResizes) {
  TavSSHClientFrame frame;
  CClientSSHOptions o = Options();
  o.m_sPassword = CSshdPeer::Password();
  Open(frame, o);
  ASSERT_TRUE(WaitScreen(frame, "Are you sure you want to continue connecting (yes/no)?"))
      << ScreenText(frame.Terminal());
  std::string sScreen = ScreenText(frame.Terminal());
  EXPECT_NE(sScreen.find("The authenticity of host '127.0.0.1' (port " +
                         std::to_string(s_pPeer->Port()) + ") can't be established."),
            std::string::npos)
      << sScreen;
  bool bFingerprint = false;
  for (const char* k : {"ed25519", "ecdsa", "rsa"})
    bFingerprint =
        bFingerprint || sScreen.find(s_pPeer->HostKeyFingerprint(k)) != std::string::npos;
  EXPECT_TRUE(bFingerprint) << sScreen;
  EXPECT_NE(sScreen.find("Using username \"root\""), std::string::npos);
  Type(frame, "yes\r");
  ASSERT_TRUE(WaitFor([&] { return frame.Terminal().IsConnected(); }, 20000))
      << ScreenText(frame.Terminal());
  struct stat st = {};
  ASSERT_EQ(stat(KnownHosts().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_NE(Slurp(KnownHosts()).find("[127.0.0.1]:" + std::to_string(s_pPeer->Port())),
            std::string::npos);
  ASSERT_TRUE(RunShows(frame, "echo MARK-$((6*7))", "MARK-42")) << ScreenText(frame.Terminal());

  const int nColsBefore = frame.Terminal().Columns();
  frame.Window()->resize(760, 460);
  ASSERT_TRUE(WaitFor([&] { return frame.Terminal().Columns() > nColsBefore; })) << nColsBefore;
  int nCols = frame.Terminal().Columns(), nRows = frame.Terminal().Rows();
  std::string sSize = "SIZE-" + std::to_string(nRows) + "-" + std::to_string(nCols);
  ASSERT_TRUE(RunShows(frame, "echo SIZE-$(stty size | tr ' ' -)", sSize))
      << sSize << "\n"
      << ScreenText(frame.Terminal());
  Settle();
  CheckShot(frame.Window()->grab().toImage(), "shell-terminal-ssh-shell", true);
  // The shell's exit closes the session and the window.
  Type(frame, "exit\r");
  EXPECT_TRUE(WaitFor([&] { return frame.Ended(); }, 20000));
}

// Key logins: a key file without passphrase, and key data whose passphrase
// is asked in the terminal (hidden), once wrong and then right.
TEST_F(ShellTerminalSsh, KeyLoginsWithAndWithoutPassphrase) {
  RecordHostKey();
  {
    SCOPED_TRACE("ed25519 key file");
    TavSSHClientFrame frame;
    CClientSSHOptions o = Options();
    o.m_sKeyFile = s_pPeer->UserKey("ed25519").c_str();
    Open(frame, o);
    ASSERT_TRUE(WaitFor([&] { return frame.Terminal().IsConnected(); }, 20000))
        << ScreenText(frame.Terminal());
    EXPECT_TRUE(RunShows(frame, "echo KEY-$((40+1))", "KEY-41")) << ScreenText(frame.Terminal());
  }
  {
    SCOPED_TRACE("ed25519 key data with a passphrase");
    TavSSHClientFrame frame;
    CClientSSHOptions o = Options();
    o.m_sKeyData = Slurp(s_pPeer->UserKey("ed25519-passphrase")).c_str();
    Open(frame, o);
    ASSERT_TRUE(WaitScreen(frame, "Enter passphrase:")) << ScreenText(frame.Terminal());
    EXPECT_NE(ScreenText(frame.Terminal()).find("Authenticating with public key"),
              std::string::npos);
    Type(frame, "not-it\r");
    ASSERT_TRUE(WaitScreen(frame, "Wrong passphrase")) << ScreenText(frame.Terminal());
    ASSERT_TRUE(WaitFor(
        [&] { return frame.Terminal().State() == TavSSHTerminalConnection::St_PromptPassphrase; }));
    Type(frame, std::string(CSshdPeer::KeyPassphrase()) + "\r");
    ASSERT_TRUE(WaitFor([&] { return frame.Terminal().IsConnected(); }, 20000))
        << ScreenText(frame.Terminal());
    EXPECT_TRUE(RunShows(frame, "echo PASS-$((40+3))", "PASS-43")) << ScreenText(frame.Terminal());
    std::string sScreen = ScreenText(frame.Terminal());
    EXPECT_EQ(sScreen.find(CSshdPeer::KeyPassphrase()), std::string::npos) << "never echoed";
    EXPECT_EQ(sScreen.find("not-it"), std::string::npos);
    // The passphrase that worked is kept, protected, for the options file.
    EXPECT_STREQ(frame.Options().GetPassword(), CSshdPeer::KeyPassphrase())
        << "protected: " << frame.Options().m_sProtectedPassword.GetRawString();
  }
}

// A key the server refuses is not a wrong passphrase: the server's password
// prompt follows, and a wrong answer ends the login without asking for a
// passphrase.
TEST_F(ShellTerminalSsh, RefusedKeyAsksNoPassphrase) {
  RecordHostKey();
  TavSSHClientFrame frame;
  CClientSSHOptions o = Options();
  o.m_sKeyFile = s_pPeer->StrangerKey().c_str();
  Open(frame, o);
  ASSERT_TRUE(WaitFor(
      [&] { return frame.Terminal().State() == TavSSHTerminalConnection::St_PromptPassword; },
      20000))
      << ScreenText(frame.Terminal());
  Type(frame, "wrong-password\r");
  ASSERT_TRUE(WaitScreen(frame, "SSH authentication failed")) << ScreenText(frame.Terminal());
  EXPECT_EQ(frame.Terminal().State(), TavSSHTerminalConnection::St_Failed);
  EXPECT_EQ(ScreenText(frame.Terminal()).find("passphrase"), std::string::npos)
      << ScreenText(frame.Terminal());
}

// A login without a user name or password asks for both in the terminal
// (the name echoed, the server's keyboard-interactive password prompt
// hidden); the name used is kept in the options.
TEST_F(ShellTerminalSsh, UserAndPasswordAskedInTheTerminal) {
  RecordHostKey();
  TavSSHClientFrame frame;
  CClientSSHOptions o = Options();
  o.m_sUser.Empty();
  Open(frame, o);
  ASSERT_TRUE(WaitFor(
      [&] { return frame.Terminal().State() == TavSSHTerminalConnection::St_PromptUser; }, 20000))
      << ScreenText(frame.Terminal());
  Type(frame, "root\r");
  ASSERT_TRUE(WaitScreen(frame, "Username: root")) << ScreenText(frame.Terminal());
  ASSERT_TRUE(WaitFor(
      [&] { return frame.Terminal().State() == TavSSHTerminalConnection::St_PromptPassword; },
      20000))
      << ScreenText(frame.Terminal());
  EXPECT_NE(ScreenText(frame.Terminal()).find("Password:"), std::string::npos);
  Type(frame, std::string(CSshdPeer::Password()) + "\r");
  ASSERT_TRUE(WaitFor([&] { return frame.Terminal().IsConnected(); }, 20000))
      << ScreenText(frame.Terminal());
  EXPECT_EQ(ScreenText(frame.Terminal()).find(CSshdPeer::Password()), std::string::npos);
  EXPECT_TRUE(RunShows(frame, "echo KI-$((7*7))", "KI-49")) << ScreenText(frame.Terminal());
  EXPECT_STREQ(frame.Options().m_sUser, "root");
  EXPECT_STREQ(frame.Options().GetPassword(), CSshdPeer::Password());
}

// "no" to a new host key, and a recorded key that changed: both refused,
// the file untouched, the reason (with both fingerprints for the changed
// key) on the screen.
TEST_F(ShellTerminalSsh, HostKeyRefusedWhenNotAcceptedOrChanged) {
  {
    TavSSHClientFrame frame;
    CClientSSHOptions o = Options();
    o.m_sPassword = CSshdPeer::Password();
    Open(frame, o);
    ASSERT_TRUE(WaitScreen(frame, "(yes/no)?")) << ScreenText(frame.Terminal());
    Type(frame, "no\r");
    ASSERT_TRUE(WaitFor(
        [&] { return frame.Terminal().State() == TavSSHTerminalConnection::St_Failed; }, 20000));
    EXPECT_TRUE(WaitScreen(frame, "was not accepted")) << ScreenText(frame.Terminal());
    EXPECT_EQ(Slurp(KnownHosts()).find("127.0.0.1"), std::string::npos);
    EXPECT_FALSE(frame.Terminal().IsConnected());
  }
  RecordHostKey();
  std::string sBefore = Slurp(KnownHosts());
  std::string sOld = s_pPeer->HostKeyFingerprint("ed25519");
  std::string sProblem;
  ASSERT_TRUE(s_pPeer->NewHostKeys(sProblem)) << sProblem;
  std::string sNew = s_pPeer->HostKeyFingerprint("ed25519");
  ASSERT_NE(sOld, sNew);
  for (bool bWithKey : {false, true}) {
    SCOPED_TRACE(bWithKey ? "key login" : "password login");
    TavSSHClientFrame frame;
    CClientSSHOptions o = Options();
    if (bWithKey)
      o.m_sKeyFile = s_pPeer->UserKey("ed25519").c_str();
    else
      o.m_sPassword = CSshdPeer::Password();
    Open(frame, o);
    ASSERT_TRUE(WaitScreen(frame, "Host key mismatch")) << ScreenText(frame.Terminal());
    EXPECT_EQ(frame.Terminal().State(), TavSSHTerminalConnection::St_Failed);
    std::string sScreen = ScreenText(frame.Terminal());
    const std::string& sFlat = sScreen;
    EXPECT_NE(sFlat.find("Host key mismatch"), std::string::npos) << sScreen;
    EXPECT_NE(sFlat.find(sOld), std::string::npos) << sScreen;
    EXPECT_NE(sFlat.find(sNew), std::string::npos) << sScreen;
    EXPECT_EQ(sFlat.find("passphrase"), std::string::npos) << "no passphrase asked";
    EXPECT_EQ(Slurp(KnownHosts()), sBefore);
  }
}

// The tunnels of the command line: a local forwarding carries data both
// ways (checked by digest) through the session's connection, a dynamic one
// is skipped, and the shell runs beside them.
TEST_F(ShellTerminalSsh, TunnelCarriesDataAndDynamicOneIsSkipped) {
  RecordHostKey();
  CEchoServer echo;
  TavSocketClientTunnelInfo t;
  t.m_nLocalPort = 0;  // the kernel chooses
  t.m_sRemoteHost = "127.0.0.1";
  t.m_nRemotePort = static_cast<uint16_t>(echo.Port());
  g_SSHClientSettings.m_tunnels.AddNewTunnel(t);
  TavSocketClientTunnelInfo socks;
  socks.m_bSocks = true;
  socks.m_nLocalPort = 1;  // never bound
  g_SSHClientSettings.m_tunnels.AddNewTunnel(socks);

  TavSSHClientFrame frame;
  CClientSSHOptions o = Options();
  o.m_sPassword = CSshdPeer::Password();
  Open(frame, o);
  ASSERT_TRUE(WaitScreen(frame, "port")) << ScreenText(frame.Terminal());
  ASSERT_TRUE(WaitScreen(frame,
                         "Tunnel \"p1\" skipped because Dynamic port forwarding is not "
                         "supported"))
      << ScreenText(frame.Terminal());
  std::smatch m;
  std::string sScreen = ScreenText(frame.Terminal());
  ASSERT_TRUE(std::regex_search(sScreen, m, std::regex("Tunnel \"p0\" started on ([0-9]+) port")))
      << sScreen;
  int nPort = std::stoi(m[1]);
  ASSERT_GT(nPort, 0);

  int fd = ConnectLoopback(nPort);
  ASSERT_GE(fd, 0);
  std::string sData(8 << 20, '\0');
  uint32_t x = 7;
  for (char& c : sData) {
    x = x * 1103515245 + 12345;
    c = static_cast<char>(x >> 24);
  }
  std::thread writer([&] {
    for (size_t at = 0; at < sData.size();) {
      ssize_t n = write(fd, sData.data() + at, sData.size() - at);
      if (n <= 0) break;
      at += static_cast<size_t>(n);
    }
    shutdown(fd, SHUT_WR);
  });
  std::string sBack;
  char buf[65536];
  for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;) sBack.append(buf, static_cast<size_t>(n));
  writer.join();
  close(fd);
  EXPECT_EQ(sBack.size(), sData.size());
  EXPECT_EQ(Sha256Hex(sBack), Sha256Hex(sData));
  EXPECT_TRUE(RunShows(frame, "echo TUN-$((50+5))", "TUN-55")) << ScreenText(frame.Terminal());
  // Closing the window stops the tunnels: the port is free again.
  frame.Terminal().Stop();
  EXPECT_LT(ConnectLoopback(nPort), 0);
}

// The real program started the way the client starts it logs in with the
// password or the key it received on a descriptor; neither is ever among
// its arguments (/proc/<pid>/cmdline) nor in its log.
TEST_F(ShellTerminalSsh, ProgramLogsInWithSecretsOffTheCommandLine) {
  RecordHostKey();
  for (bool bKey : {false, true}) {
    SCOPED_TRACE(bKey ? "key data and passphrase" : "password");
    CTempDir dir;
    std::string sLog = dir.File("log");
    CClientSSHOptions o = Options();
    std::string sKey = Slurp(s_pPeer->UserKey("ed25519-passphrase"));
    if (bKey) {
      o.m_sKeyData = sKey.c_str();
      o.m_sPassword = CSshdPeer::KeyPassphrase();
    } else {
      o.m_sPassword = CSshdPeer::Password();
    }
    CEnvVarScope env;
    env.Set("QT_QPA_PLATFORM", "offscreen");
    pid_t pid = 0;
    ASSERT_TRUE(TavSSHStartTerminal(ZEMO_SHELL_TERMINAL_EXE, "/ssh-connect",
                                    {"/lf=" + sLog, "/ll=5"}, o, pid, m_err, m_sErr))
        << m_sErr.GetRawString();
    std::string sStarted = "Terminal started on root@127.0.0.1:" + std::to_string(s_pPeer->Port());
    bool bUp = false;
    for (int i = 0; i < 3000 && !bUp; ++i) {
      bUp = Slurp(sLog).find(sStarted) != std::string::npos;
      if (!bUp) usleep(10000);  // polling another process's log, bounded
    }
    std::string sCmdline = Slurp("/proc/" + std::to_string(pid) + "/cmdline");
    kill(pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
    std::string sText = Slurp(sLog);
    ASSERT_TRUE(bUp) << sText;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_NE(sCmdline.find("/host=127.0.0.1"), std::string::npos);
    for (const std::string& secret :
         {std::string(CSshdPeer::Password()), std::string(CSshdPeer::KeyPassphrase()),
          sKey.substr(40, 40)}) {
      EXPECT_EQ(sCmdline.find(secret), std::string::npos) << secret;
      EXPECT_EQ(sText.find(secret), std::string::npos) << secret;
    }
  }
}

// The real program forwards the tunnel of its command line ("/tunnel=")
// through its login: data through the local port comes back whole.
TEST_F(ShellTerminalSsh, ProgramForwardsTheTunnelOfItsCommandLine) {
  RecordHostKey();
  CEchoServer echo;
  int nLocal = 0;
  {
    // A port nobody uses now, for the tunnel's fixed local port.
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t n = sizeof a;
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n);
    nLocal = ntohs(a.sin_port);
    close(fd);
  }
  TavSocketClientTunnelInfoSet set;
  TavSocketClientTunnelInfo t;
  t.m_nLocalPort = static_cast<uint16_t>(nLocal);
  t.m_sRemoteHost = "127.0.0.1";
  t.m_nRemotePort = static_cast<uint16_t>(echo.Port());
  set.AddNewTunnel(t);
  CStr sTic;
  {
    TavStrStream stream(sTic);
    ASSERT_TRUE(stream.Open(false, m_err, m_sErr) && set.PutTic(stream, m_err, m_sErr))
        << m_sErr.GetRawString();
  }
  CTempDir dir;
  std::string sLog = dir.File("log");
  CClientSSHOptions o = Options();
  o.m_sPassword = CSshdPeer::Password();
  CEnvVarScope env;
  env.Set("QT_QPA_PLATFORM", "offscreen");
  pid_t pid = 0;
  ASSERT_TRUE(TavSSHStartTerminal(ZEMO_SHELL_TERMINAL_EXE, "/ssh-connect",
                                  {"/lf=" + sLog, "/ll=5", "/tunnel=" + std::string(sTic)}, o, pid,
                                  m_err, m_sErr))
      << m_sErr.GetRawString();
  int fd = -1;
  for (int i = 0; i < 3000 && fd < 0; ++i) {
    if (Slurp(sLog).find("Terminal started on") != std::string::npos) fd = ConnectLoopback(nLocal);
    if (fd < 0) usleep(10000);  // polling another process, bounded
  }
  std::string sBack, sData(4 << 20, '\0');
  if (fd >= 0) {
    uint32_t x = 99;
    for (char& c : sData) {
      x = x * 1103515245 + 12345;
      c = static_cast<char>(x >> 24);
    }
    std::thread writer([&] {
      for (size_t at = 0; at < sData.size();) {
        ssize_t n = write(fd, sData.data() + at, sData.size() - at);
        if (n <= 0) break;
        at += static_cast<size_t>(n);
      }
      shutdown(fd, SHUT_WR);
    });
    char buf[65536];
    for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;) sBack.append(buf, static_cast<size_t>(n));
    writer.join();
    close(fd);
  }
  kill(pid, SIGTERM);
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_GE(fd, 0) << Slurp(sLog);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(sBack.size(), sData.size());
  EXPECT_EQ(Sha256Hex(sBack), Sha256Hex(sData));
}

// Closing the terminal while it waits on a server that accepted the
// connection but says nothing ends the attempt at once instead of after
// the connection's five-minute time-out.
TEST(ShellTerminalStop, StopEndsAConnectToASilentServer) {
  TavSSHSetShellSessionFactory(&TavSSHNewShellSession);
  CTempDir home;
  CEnvVarScope env;
  env.Set("HOME", home.Path().c_str());
  int fdListen = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a = {};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t n = sizeof a;
  ASSERT_EQ(bind(fdListen, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(listen(fdListen, 1), 0);
  getsockname(fdListen, reinterpret_cast<sockaddr*>(&a), &n);
  TavSSHProgress progress;
  TavSSHTerminalConnection c(nullptr, &progress);
  c.Resize(80, 24);
  c.m_options.m_sHost = "127.0.0.1";
  c.m_options.m_nPort = ntohs(a.sin_port);
  c.m_options.m_sUser = "root";
  TavTermErr err;
  CStr sErr;
  ASSERT_TRUE(c.StartConnect(err, sErr)) << sErr.GetRawString();
  int fd = accept(fdListen, nullptr, nullptr);  // the attempt now waits for a banner
  ASSERT_GE(fd, 0);
  c.Stop();
  EXPECT_EQ(c.State(), TavSSHTerminalConnection::St_Idle) << "ended quietly, as stopped";
  close(fd);
  close(fdListen);
  TavSSHSetShellSessionFactory(nullptr);
}

}  // namespace
}  // namespace zemo::test
