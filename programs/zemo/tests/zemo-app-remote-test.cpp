// Remote sessions: the argument splitting, the options paths, the tunnel
// entry's refusals, the outside RDP client and the web proxy browser
// (outside programs, replaced by scripts on PATH that record their
// arguments), the viewer started for real against Xvnc, and the terminal
// started for real against the test sshd with its key handed over on a
// descriptor, never on its command line.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <iterator>

#include "portable/sys/tav-log.h"

#include "filesys/qz-file-sys-lib.h"
#include "programs/zemo/app/zm-rdp-client.h"
#include "programs/zemo/app/zm-remote-desktop-ui.h"
#include "programs/zemo/app/zm-remote-tunnels.h"
#include "rfb/tests/rfb-test-peers.h"
#include "terminal/tav-ssh-shell-session.h"
#include "testsupport/env-scope.h"
#include "testsupport/sshd-peer.h"
#include "testsupport/temp-dir.h"
#include "ui/qt/tests/qt-test-app.h"
#include "ui/qt/tests/qt-test-support.h"

namespace {

using zemo::test::CEnvVarScope;
using zemo::test::CTempDir;
using CStr = TAV::CStringT<char>;
using rfbtest::CXvnc;

std::string ReadFile(const std::string& sPath) {
  // A file that cannot be opened reads as an empty string, which lets callers poll for a file that
  // is not there yet.
  std::ifstream f(sPath);
  return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// The command line of a running process once it runs `pszFirst`,
// arguments joined by '\n'.
std::string CmdLineOf(pid_t pid, const char* pszFirst) {
  // Between fork and exec the child still shows its parent's command line, so one read could
  // return the wrong program's arguments. Waiting for `pszFirst` makes sure the new program is in
  // place. After 10 seconds the last text read is returned as it is, and the caller's checks then
  // fail with it in their message.
  std::string s;
  zemo::test::WaitFor(
      [&] {
        s = ReadFile("/proc/" + std::to_string(pid) + "/cmdline");
        // The kernel ends each argument with a zero byte. With line feeds in their place a search
        // for "\n/port=5901\n" matches a whole argument and not the start of a longer one.
        for (char& c : s)
          if (c == 0) c = '\n';
        return s.find(pszFirst) != std::string::npos;
      },
      10000);
  return s;
}

// A stand-in for an outside program: writes its arguments, one a line, to
// `sOut` and ends.
void WriteRecorder(const std::string& sPath, const std::string& sOut) {
  // The arguments go to a ".part" file that is then renamed, so `sOut` appears complete or not at
  // all. The move is called by its full path because the fixture below replaces PATH, and printf
  // is built into the usual shells.
  std::ofstream(sPath) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > " << sOut
                       << ".part\n/bin/mv " << sOut << ".part " << sOut << "\n";
  chmod(sPath.c_str(), 0755);
}

void Reap(CTavProcessHandle& p) {
  // Detach takes the process id out of the handle, so the wait here is the one that collects the
  // child. The wait has no time limit: a program that does not end by itself must be signalled
  // first. Ids of 0 and below are left out because waitpid would take them to mean other children.
  const pid_t pid = p.Detach();
  if (pid > 0) waitpid(pid, nullptr, 0);
}

TEST(ZemoRemoteArgs, AnArgumentStringSplitsAsThePlatformWould) {
  // Quotes group blanks and are dropped, also in the middle of an argument: d="e f" becomes "d=e
  // f". A pair of quotes with nothing between gives one empty argument, while blanks alone give
  // none. A quote left open runs to the end of the text.
  struct Case {
    const char* pszIn;
    std::vector<std::string> want;
  } cases[] = {
      {"  a  \"b c\" d=\"e f\" ", {"a", "b c", "d=e f"}},
      {"", {}},
      {"   ", {}},
      {"/vnc-connect /port=5 \"/lf=/tmp/a b.log\"",
       {"/vnc-connect", "/port=5", "/lf=/tmp/a b.log"}},
      {"\"\"", {""}},
      {"x \"unterminated rest", {"x", "unterminated rest"}},
      {"--new-window \"--proxy-server=socks5://localhost:7\"",
       {"--new-window", "--proxy-server=socks5://localhost:7"}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> got;
    ConvertArguments(c.pszIn, got);
    EXPECT_EQ(got, c.want) << "[" << c.pszIn << "]";
  }
}

TEST(ZemoRemoteArgs, OptionsPathsByTypeAndTheTunnelRefusesOtherTypes) {
  struct Case {
    int nType;
    const char* pszUrl;
    const char* pszWant;  // null: refused
  } cases[] = {
      {1, "qztps://mac1.john.zemo/x", "/p/rdc-config-mac1.john.zemo.rdp"},
      {2, "qztps://mac1.john.zemo/", "/p/vnc-config-mac1.john.zemo.tic"},
      {16, "server7", "/p/ssh-config-server7.tic"},
      {3, "qztps://mac1/", nullptr},
      {0, "qztps://mac1/", nullptr},
  };
  for (const Case& c : cases) {
    CStr sPath, sErr;
    const bool bOk = TavGetRemoteOptionsFilePath(c.nType, "/p", c.pszUrl, sPath, sErr);
    EXPECT_EQ(bOk, c.pszWant != nullptr) << c.nType;
    if (c.pszWant != nullptr)
      EXPECT_EQ(std::string(sPath.GetRawString()), c.pszWant);
    else
      EXPECT_EQ(std::string(sErr.GetRawString()),
                "Unsupported type of remote connection: " + std::to_string(c.nType));
  }
  // Type 16 has an options path above and is still refused here, so the two functions accept
  // different sets of types.
  for (int nType : {0, 4, 16}) {
    QztpConnInfo ci;
    ci.m_sUrlA = "qztps://mac1.john.zemo/";
    QztpProduct product;
    TavTermErr err;
    CStr sErr;
    EXPECT_FALSE(TavConnectRemoteDesktopTunnel(nType, ci, product, "", "/p", err, sErr));
    EXPECT_EQ(err.m_eErr, TavTErr_Failure);
    EXPECT_EQ(std::string(sErr.GetRawString()),
              "Unsupported tunnel/protocol '" + std::to_string(nType) + "'");
  }
}

class ZemoOutsidePrograms : public ::testing::Test {
 protected:
  void SetUp() override {
    // PATH holds nothing but the test's own folder, so programs installed on the machine are not
    // found and a test decides by its recorders what counts as installed. Temporary files go to a
    // folder of the test as well.
    m_env.Set("PATH", m_bin.Path().c_str());
    m_env.Set("TMPDIR", m_tmp.Path().c_str());
  }
  CEnvVarScope m_env{{"PATH", "TMPDIR"}};
  CTempDir m_bin, m_out, m_tmp;
};

TEST_F(ZemoOutsidePrograms, FreeRdpGetsTheTunnelsAddressAndNoPassword) {
  WriteRecorder(m_bin.File("xfreerdp"), m_out.File("args"));
  EXPECT_TRUE(CZmOutsideRdpClient::Shared().FoundSomeInstalled());
  CTavProcessHandle p;
  CStr sMsg;
  QztpConnInfo ci;
  ci.m_sUrlA = "qztps://pc1.john.zemo/";
  ASSERT_TRUE(TavStartRDCTunnelClient("mstsc.exe", "", "/p", ci, 50123, p, sMsg))
      << sMsg.GetRawString();
  EXPECT_TRUE(p.IsValid());
  // The recorder has ended once this returns, so its file can be read without polling.
  Reap(p);
  // The whole file is compared, so an extra argument, such as a user name or a password, would
  // fail the test.
  EXPECT_EQ(ReadFile(m_out.File("args")), "/v:127.0.0.1:50123\n");
}

TEST_F(ZemoOutsidePrograms, RemminaOpensAnRdpFileThatTheNextLaunchReplaces) {
  WriteRecorder(m_bin.File("remmina"), m_out.File("args"));
  CZmOutsideRdpClient& rdc = CZmOutsideRdpClient::Shared();
  CTavProcessHandle p;
  CZmRdpError e;
  ASSERT_TRUE(rdc.StartWithHostIP("127.0.0.1", 50123, p, &e)) << e.m_sReason.GetRawString();
  Reap(p);
  // The path belongs to the latest launch, so it is copied before the second launch changes it.
  const std::string sFirst = rdc.TmpFilePath();
  // Remmina gets the address through the file and not as an argument: the command line holds "-c"
  // and the path, and the file a single line with host and port.
  EXPECT_EQ(ReadFile(m_out.File("args")), "-c\n" + sFirst + "\n");
  EXPECT_EQ(ReadFile(sFirst), "full address:s:127.0.0.1:50123");
  EXPECT_NE(sFirst.find("/qzrdp"), std::string::npos) << sFirst;
  EXPECT_EQ(sFirst.substr(sFirst.size() - 4), ".rdp");
  unlink(m_out.File("args").c_str());
  ASSERT_TRUE(rdc.StartWithHostIP("127.0.0.1", 50124, p, &e));
  Reap(p);
  // A new name for the second launch, so a changed port is not written into the file the first
  // launch was given.
  EXPECT_NE(rdc.TmpFilePath(), sFirst);
  EXPECT_NE(access(sFirst.c_str(), F_OK), 0) << "the first launch's file is gone";
  CZmOutsideRdpClient::Cleanup();
  EXPECT_TRUE(rdc.TmpFilePath().empty());
}

TEST_F(ZemoOutsidePrograms, WithoutAnRdpClientTheUserIsToldWhatToInstall) {
  // The same shared object finds a client in the tests that put a recorder on PATH, so the answer
  // has to follow the present PATH and not an earlier search.
  EXPECT_FALSE(CZmOutsideRdpClient::Shared().FoundSomeInstalled());
  CTavProcessHandle p;
  CStr sMsg;
  QztpConnInfo ci;
  EXPECT_FALSE(TavStartRDCTunnelClient("mstsc.exe", "", "/p", ci, 50123, p, sMsg));
  const std::string s = sMsg.GetRawString();
  // rfind with position 0 looks at the start of the text and nowhere else, so this is a "starts
  // with" check.
  EXPECT_EQ(s.rfind("Cannot start RDP client.\n\n", 0), 0u) << s;
  EXPECT_NE(s.find("\"freerdp2-x11\""), std::string::npos) << s;
  EXPECT_NE(s.find("\"remmina\""), std::string::npos) << s;
  EXPECT_FALSE(p.IsValid());
}

TEST_F(ZemoOutsidePrograms, TheWebProxyBrowserHasAPrivateProfilePerComputerAndTheProxy) {
  CTempDir profile;
  // The profile folder is a global of the process; it is kept here and put back at the end for the
  // tests that follow.
  const CStr sOldProfile = g_QzFs_sProfileFolder;
  g_QzFs_sProfileFolder = profile.Path().c_str();
  QztpConnInfo ci1, ci2;
  ci1.m_sUrlA = "qztps://pc1.john.zemo/";
  ci2.m_sUrlA = "qztps://pc2.john.zemo/a";
  CStr sCmd, sErr;
  TavTermErr err;
  EXPECT_FALSE(SetupWebProxyBrowser(ci1, sCmd, err, sErr)) << "no browser";
  EXPECT_EQ(err.m_eErr, TavTErr_Failure);
  EXPECT_NE(std::string(sErr.GetRawString()).find("\"chromium\""), std::string::npos);

  // Brave only, then Chromium too: Chromium comes first.
  WriteRecorder(m_bin.File("brave-browser"), m_out.File("brave"));
  ASSERT_TRUE(SetupWebProxyBrowser(ci1, sCmd, err, sErr)) << sErr.GetRawString();
  // Position 0 means that the command begins with the quoted path of the browser. The quotes
  // matter later, when the tunnel client takes the program from this text.
  EXPECT_EQ(sCmd.Find(CStr(("\"" + m_bin.File("brave-browser") + "\"").c_str())), 0);
  WriteRecorder(m_bin.File("chromium"), m_out.File("args"));
  ASSERT_TRUE(SetupWebProxyBrowser(ci1, sCmd, err, sErr)) << sErr.GetRawString();
  const std::string sDir1 = profile.Path() + "/webproxy/pc1.john.zemo";
  // Chromium by default goes around a proxy for loopback addresses; the rule "<-loopback>" takes
  // that exception away. Arguments with special characters or a path are quoted whole, so a
  // profile folder with blanks stays one argument.
  EXPECT_EQ(std::string(sCmd.GetRawString()),
            "\"" + m_bin.File("chromium") +
                "\" --new-window --no-default-browser-check --allow-insecure-localhost "
                "--network-quiet-timeout=30 \"--proxy-bypass-list=<-loopback>\" "
                "\"--user-data-dir=" +
                sDir1 + "\"");
  // Both levels are checked, the common "webproxy" folder and the one of the computer, since each
  // is created with its own mode.
  for (const std::string& s : {profile.Path() + "/webproxy", sDir1}) {
    struct stat st {};
    ASSERT_EQ(stat(s.c_str(), &st), 0) << s;
    EXPECT_EQ(st.st_mode & 0777, 0700u) << s << ": only this user reads the browser's profile";
  }
  // A folder an older version left open to everyone is closed.
  chmod(sDir1.c_str(), 0777);
  ASSERT_TRUE(SetupWebProxyBrowser(ci1, sCmd, err, sErr));
  struct stat st {};
  ASSERT_EQ(stat(sDir1.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  CStr sCmd2;
  // The second address ends in "/a", which must not get into the folder's name: the host alone
  // names it.
  ASSERT_TRUE(SetupWebProxyBrowser(ci2, sCmd2, err, sErr));
  EXPECT_GE(sCmd2.Find("/webproxy/pc2.john.zemo\""), 0) << "another computer, another folder";

  // The tunnel starts it with the proxy on its local port.
  CTavProcessHandle p;
  CStr sMsg;
  ASSERT_TRUE(TavStartBrowserTunnelClient("", sCmd, "", ci1, 40111, p, sMsg))
      << sMsg.GetRawString();
  Reap(p);
  // The quotes are gone because the command was split into arguments, and the proxy switch with
  // the tunnel's port 40111 comes last.
  EXPECT_EQ(ReadFile(m_out.File("args")),
            "--new-window\n--no-default-browser-check\n--allow-insecure-localhost\n"
            "--network-quiet-timeout=30\n--proxy-bypass-list=<-loopback>\n--user-data-dir=" +
                sDir1 + "\n--proxy-server=socks5://localhost:40111\n");
  // The command must start with a program path in closed quotes. Tried are an empty text, a path
  // without quotes and a quote that is not closed; all three are refused with the same message.
  for (const char* pszBad : {"", "chromium --new-window", "\"chromium --new-window"}) {
    EXPECT_FALSE(TavStartBrowserTunnelClient("", pszBad, "", ci1, 40111, p, sMsg)) << pszBad;
    EXPECT_EQ(std::string(sMsg.GetRawString()), "Wrong browser arguments");
  }
  CStr sNone;
  EXPECT_FALSE(
      TavStartBrowserTunnelClient("", "\"/nonexistent/chromium\" --x", "", ci1, 1, p, sNone));
  // This command is well formed, so it gets as far as the start itself and fails with a message
  // that names the program.
  EXPECT_EQ(sNone.Find("Cannot start \"/nonexistent/chromium\": "), 0) << sNone.GetRawString();
  g_QzFs_sProfileFolder = sOldProfile;
}

TEST(ZemoViewerStart, TheViewerConnectsToTheTunnelsPort) {
  if (!CXvnc::Installed()) GTEST_SKIP() << "Xvnc is not installed";
  CTempDir logs, profile;
  // Child processes take the environment they are started with, so both variables are set before
  // the server and the viewer start.
  CEnvVarScope env{{"ZEMO_RFB_XVNC_LOG", "QT_QPA_PLATFORM"}};
  env.Set("ZEMO_RFB_XVNC_LOG", logs.File("xvnc.log").c_str());
  env.Set("QT_QPA_PLATFORM", "offscreen");
  CXvnc x;
  ASSERT_TRUE(x.Start(200, 150));
  ZmSetCompanionProgram("desk-viewer", ZEMO_DESK_VIEWER_EXE);
  QztpConnInfo ci;
  ci.m_sUrlA = "qztps://pc1.john.zemo/";
  CTavProcessHandle p;
  CStr sMsg;
  ASSERT_TRUE(
      TavStartVNCTunnelClient("desk-viewer.app", "", profile.Path().c_str(), ci, x.Port(), p, sMsg))
      << sMsg.GetRawString();
  // GetHandle leaves the process with `p`, so the id can be used for reading and signalling while
  // Reap still has something to detach.
  const pid_t pid = p.GetHandle();
  const std::string sCmd = CmdLineOf(pid, "\n/vnc-connect\n");
  EXPECT_NE(sCmd.find("\n/port=" + std::to_string(x.Port()) + "\n"), std::string::npos) << sCmd;
  EXPECT_NE(sCmd.find("\n/file-opt=" + profile.Path() + "/vnc-config-pc1.john.zemo.tic\n"),
            std::string::npos)
      << sCmd;
  EXPECT_NE(sCmd.find("\n/server-name=pc1.john.zemo\n"), std::string::npos) << sCmd;
  // The command line shows what the viewer was told; the server's log shows that a connection
  // really arrived.
  EXPECT_TRUE(zemo::test::WaitFor(
      [&] {
        return ReadFile(logs.File("xvnc.log")).find("Connections: accepted") != std::string::npos;
      },
      30000))
      << ReadFile(logs.File("xvnc.log"));
  // The viewer runs until it is told to stop, and Reap would wait for it without end.
  kill(pid, SIGTERM);
  Reap(p);
  ZmSetCompanionProgram("desk-viewer", "");
}

TEST(ZemoTerminalStart, TheKeyGoesOnADescriptorAndTheTerminalLogsInWithIt) {
  std::string sProblem = zemo::test::CSshdPeer::Unavailable();
  if (!sProblem.empty()) GTEST_SKIP() << "no test sshd: " << sProblem;
  CTempDir peerDir, home, profile;
  zemo::test::CSshdPeer peer(peerDir.Path());
  // Start writes its reason into the same string, so either way of lacking a server skips the test
  // with an explanation.
  if (!peer.Start(sProblem)) GTEST_SKIP() << "no test sshd: " << sProblem;
  CEnvVarScope env{{"HOME", "XDG_CONFIG_HOME", "QT_QPA_PLATFORM", "TMPDIR"}};
  // A home folder of its own keeps the user's real settings and known hosts out of the test. With
  // XDG_CONFIG_HOME unset, programs that follow the XDG rules use ".config" under this HOME.
  env.Set("HOME", home.Path().c_str());
  env.Set("TMPDIR", home.Path().c_str());
  env.Unset("XDG_CONFIG_HOME");
  env.Set("QT_QPA_PLATFORM", "offscreen");
  mkdir(home.File(".config").c_str(), 0700);
  // The host key known, as after a first login that answered "yes".
  {
    // Logs in once with the password and accepts the host key, which is stored under the test's
    // HOME. Without it the terminal would meet an unknown host with nobody there to answer. The
    // block ends this session before the terminal starts.
    TavSSHShellSession s;
    TavSSHShellConnectOptions o;
    o.sHost = "127.0.0.1";
    o.nPort = peer.Port();
    o.sUser = "root";
    o.sPassword = zemo::test::CSshdPeer::Password();
    o.sKnownHostsFile = (home.Path() + "/.zemo/sshhostkeys.txt").c_str();
    o.fnAcceptNewHostKey = [](const CStr&, const CStr&) { return true; };
    CStr sUser, sSecret, sErr;
    TavTermErr err;
    ASSERT_TRUE(s.Connect(o, nullptr, sUser, sSecret, err, sErr)) << sErr.GetRawString();
  }
  const std::string sKey = ReadFile(peer.UserKey("ed25519"));
  // An unreadable key file would read as empty, and a search for an empty key line would say
  // nothing about the command line.
  ASSERT_FALSE(sKey.empty());
  ZmSetCompanionProgram("shell-terminal", ZEMO_SHELL_TERMINAL_EXE);
  const CStr sOldProfile = g_QzFs_sProfileFolder;
  g_QzFs_sProfileFolder = profile.Path().c_str();
  QzConnectInfo ci;
  ci.m_sUrlA = ("ssh://127.0.0.1:" + std::to_string(peer.Port())).c_str();
  // No password is set, so the key is the one secret handed to the terminal here.
  ci.m_sUserIdA = "root";
  ci.m_sPrivateKeyA = sKey.c_str();
  TavSocketClientTunnelInfoSet tunnels;
  CTavProcessHandle p;
  TavTermErr err;
  CStr sErr;
  ASSERT_TRUE(TavStartSSHClient(ci, tunnels, p, err, sErr)) << sErr.GetRawString();
  const pid_t pid = p.GetHandle();
  const std::string sCmd = CmdLineOf(pid, "\n/ssh-connect\n");
  // The key's body line: never on the command line.
  const std::string sKeyLine = sKey.substr(sKey.find('\n') + 1, 40);
  // The 40 characters come from the second line of the key file, because the first is a header
  // that many keys share and would not identify this one.
  EXPECT_EQ(sCmd.find(sKeyLine), std::string::npos) << "the key is on the command line";
  EXPECT_EQ(sCmd.find("pkey-data"), std::string::npos) << sCmd;
  // The switch carries the number of the descriptor and not the key; 3 is the first one after
  // standard input, output and error.
  EXPECT_NE(sCmd.find("\n/secret-fd=3\n"), std::string::npos) << sCmd;
  EXPECT_NE(sCmd.find("\n/host=127.0.0.1\n/port=" + std::to_string(peer.Port()) + "\n"),
            std::string::npos)
      << sCmd;
  EXPECT_NE(sCmd.find("\n/file-opt=" + profile.Path() + "/ssh-config-127.0.0.1.tic\n"),
            std::string::npos)
      << sCmd;
  // The terminal writes to the client's log, or without one to its own.
  std::string sLog = g_lf.m_pLogFile->GetLocalLogPath().GetRawString();
  if (sLog.empty()) sLog = home.File("shell-terminal-trace.log");
  const std::string sStarted = "Terminal started on root@127.0.0.1:" + std::to_string(peer.Port());
  // This line is logged after the login, so it proves that the key arrived whole and was accepted.
  // On failure both logs are printed, the terminal's and the server's.
  EXPECT_TRUE(zemo::test::WaitFor(
      [&] { return ReadFile(sLog).find(sStarted) != std::string::npos; }, 60000))
      << "logged in with the handed key: " << ReadFile(sLog) << peer.Log();
  kill(pid, SIGTERM);
  Reap(p);
  g_QzFs_sProfileFolder = sOldProfile;
  ZmSetCompanionProgram("shell-terminal", "");
}

}  // namespace
