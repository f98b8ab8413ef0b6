// The server daemon run as a process on a temporary profile: its texts,
// the user options, serving over TLS (our QZTP client and curl), the stop
// on SIGTERM, the restart and the refusals of the management interface,
// a corrupt settings file, the account sign-out and the reload of a
// user's static servers.
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <pwd.h>

#include "fileserver/tests/main-server-test-util.h"
#include "platform/zm-sys-text.h"
#include "portable/crypto/tav-crypt-protect.h"
#include "programs/zemo-server/tests/zemo-server-test-util.h"
#include "testsupport/child-process.h"
#include "qztp/zemo-account-manager.h"
#include "testsupport/mediator-standin.h"
#include "testsupport/peer-process.h"
#include "testsupport/temp-dir.h"

namespace zemo::test {
namespace {

// Each row is one command line run to its end in a fresh process. RunOnce feeds it an empty
// standard input, so an option that waits for a password meets the end of input at once.
TEST_F(ZemoServerProcess, HelpVersionAndBadOptions) {
  struct Case {
    const char* pszLabel;
    std::vector<std::string> args;
    // The value WaitExit reports: the exit status read as a signed byte, so a status of 255 would
    // have to be written here as -1.
    int nExit;
    // A part of the output, not the whole of it; CDaemon puts standard output and standard error
    // on one pipe, so the text may come from either.
    const char* pszOut;
  } cases[] = {
      {"help", {"/help"}, 0, "qz-server commands and options: \n  -help show help"},
      {"-help", {"-help"}, 0, "/del-user=<user_id>\t Delete Admin/NonAdmin user and exit"},
      {"stdin password in help", {"--help"}, 0, "read from standard input"},
      {"version", {"-v"}, 0, "Zemo Server ver 2.6.4.4\n"},
      {"version long", {"/ver"}, 0, "Zemo Server ver 2.6.4.4\n"},
      {"service without gid", {"/service=1000"}, 6, ""},
      {"set-user without colon",
       {"/set-user=alice"},
       1,
       "Cannot set user: no userid in argument: alice\n"},
      {"set-user nomed without colon",
       {"/set-user=nomed:alice"},
       1,
       "Cannot set user: no userid in argument: alice\n"},
      {"new-certificate empty", {"/new-certificate="}, 1, "FAILED: empty user ID\n"},
      {"new-certificate unknown",
       {"/new-certificate=nobody"},
       1,
       "FAILED: user 'nobody' not found on server user list\n"},
  };
  for (const Case& c : cases) {
    std::string sOut;
    // A daemon that cannot be started gives -999 and one that outlasts the 60 s gives -1000.
    // Neither is an expected code here, so both show up as a mismatch.
    EXPECT_EQ(RunOnce(c.args, "", sOut), c.nExit) << c.pszLabel << ": " << sOut;
    // Searching for an empty text finds it at position 0, so the row with an empty pszOut checks
    // the exit code alone.
    EXPECT_NE(sOut.find(c.pszOut), std::string::npos) << c.pszLabel << ": " << sOut;
  }
}

// Two daemons run side by side: `d` on the fixture's profile and `d2` on one of its own, so that
// each can be stopped by a different signal.
TEST_F(ZemoServerProcess, UnknownOptionStillStartsAndSigtermStops) {
  CDaemon d;
  StartServer(d);  // no bad option: the plain start
  CDaemon d2;
  // Args is left out on purpose of the profile: it would name the fixture's, which `d` is using.
  // The test does not create profile2 either, so this daemon starts without the fixture's
  // settings.tix.
  ASSERT_TRUE(d2.Start({"/profile=" + m_dir.File("profile2"), "/no-such-option"}));
  EXPECT_TRUE(d2.WaitFor("Bad command line option: /no-such-option")) << d2.Out();
  // WaitFor searches everything collected since the start, so it does not matter whether this text
  // arrived together with the one before.
  EXPECT_TRUE(d2.WaitFor("=== Server Has Started ===")) << d2.Out();
  d2.Signal(SIGINT);
  // WaitExit reads the pipe to its end before it reaps the child; the texts printed while stopping
  // are in Out() only after this call.
  EXPECT_EQ(d2.WaitExit(), 0) << d2.Out();
  EXPECT_NE(d2.Out().find("=== Caught signal 2, stopping ==="), std::string::npos);

  d.Signal(SIGTERM);
  EXPECT_EQ(d.WaitExit(), 0) << d.Out();
  EXPECT_NE(d.Out().find("=== Caught signal 15, stopping ==="), std::string::npos) << d.Out();
  EXPECT_NE(d.Out().find("=== Console Mode EXIT ==="), std::string::npos) << d.Out();
}

// Follows one user through the whole life of an account: stored by a one-shot run, served to the
// QZTP client and to curl, deleted by another one-shot run, and then asked to be deleted once
// more.
TEST_F(ZemoServerProcess, UserFromStdinConnectsOverTlsThenIsDeleted) {
  AddUser("/set-user=", "alice", "alice-secret-pw");
  std::string sUsers = ReadFile(m_sProfile + "/users.tix");
  EXPECT_EQ(sUsers.find("alice-secret-pw"), std::string::npos) << "password in clear";
  CDaemon d;
  StartServer(d);
  // StartServer returns once it has read the line with the port, so this looks at the output of
  // the start up to there.
  EXPECT_EQ(d.Out().find("alice-secret-pw"), std::string::npos);

  CQztpClient client;
  ASSERT_TRUE(client.Open(m_nPort, "alice", "alice-secret-pw"));
  CQztpResult r = client.Call("Connect", "/");
  ASSERT_TRUE(r.bOk) << r.sErr << "\n" << d.Out();
  r = client.Call("ListDir", "/share");
  ASSERT_TRUE(r.bOk) << r.sErr;
  EXPECT_NE(r.sBody.find("hello.txt"), std::string::npos) << r.sBody;
  CQztpClient bad;
  // Open succeeds with the wrong password too; the refusal shows in the first call, which is why
  // the two are checked apart.
  ASSERT_TRUE(bad.Open(m_nPort, "alice", "wrong-password"));
  EXPECT_FALSE(bad.Call("Connect", "/").bOk);

  // The raw form: a Digest login with curl and a read of the folder list.
  auto Txn = [&](const std::string& sPwd, const std::string& sVerb, int nSeq) {
    // The verb goes into the path of the URL, while the folder it works on travels in the "uri"
    // header: "/" for Connect, "/share" for the listing.
    std::string sUri = sVerb == "Connect" ? "/" : "/share";
    // The calls share one session name and count up their sequence number (1, 2, 3), so the
    // listing continues the session the Connect before it opened.
    return Curl({"--digest", "-u", "alice:" + sPwd, "-H", "user: alice", "-H", "uri: " + sUri, "-H",
                 "x-tav-session: S-curl", "-H", "x-tav-seqno: " + std::to_string(nSeq), "-d", "",
                 "https://127.0.0.1:" + std::to_string(m_nPort) + "/" + sVerb});
  };
  CCurlResult c = Txn("alice-secret-pw", "Connect", 1);
  EXPECT_EQ(c.nStatus, 200) << c.sHead;
  c = Txn("alice-secret-pw", "ListDir", 2);
  EXPECT_EQ(c.nStatus, 200) << c.sHead;
  EXPECT_NE(c.sBody.find("hello.txt"), std::string::npos) << c.sBody;
  CCurlResult w = Txn("nope", "Connect", 3);
  EXPECT_TRUE(w.nStatus == 401 || w.nStatus == 403) << w.sHead;
  d.Signal(SIGTERM);
  // The server has to be gone before the next run changes users.tix, so that two processes do not
  // work on the same profile.
  ASSERT_EQ(d.WaitExit(), 0);

  std::string sOut;
  EXPECT_EQ(RunOnce({"/del-user=alice"}, "", sOut), 0) << sOut;
  EXPECT_NE(sOut.find("Deleted User alice\n"), std::string::npos) << sOut;
  EXPECT_EQ(ReadFile(m_sProfile + "/users.tix").find("alice"), std::string::npos);
  // Deleting a user that is not there starts the servers instead.
  CDaemon d2;
  // Started by hand and not by RunOnce: with alice already gone the process stays up as a server,
  // and RunOnce would sit out its 60 s and return -1000.
  ASSERT_TRUE(d2.Start(Args({"/del-user=alice"})));
  EXPECT_TRUE(d2.WaitFor("=== Server Has Started ===")) << d2.Out();
  d2.Signal(SIGTERM);
  EXPECT_EQ(d2.WaitExit(), 0);
}

// Goes from requests that are refused, through the status, to a restart that must leave the daemon
// serving again, all against one daemon process.
TEST_F(ZemoServerProcess, ManagementRestartAndRefusals) {
  AddUser("/set-admin=", "admin1", "admin-pw-1");
  AddUser("/set-user=", "user1", "user-pw-1");
  CDaemon d;
  StartServer(d);
  struct Case {
    const char* pszLabel;
    std::string sUser, sPwd, sMethod;
    int nStatus;
    // Looked for in the head of the answer, not in its body; an empty text matches any head and
    // leaves the status as the only check.
    const char* pszReason;
  } cases[] = {
      {"non-administrator", "user1", "user-pw-1", "GetStatus", 400,
       "Only Admin user can use Manage API"},
      {"wrong password", "admin1", "nope", "GetStatus", 401, ""},
      {"unknown method", "admin1", "admin-pw-1", "NoSuchThing", 400, "Invalid Method NoSuchThing"},
      {"service name with blanks", "admin1", "admin-pw-1", "StartService", 400, ""},
      {"status in lower case", "admin1", "admin-pw-1", "getstatus", 200, ""},
  };
  for (const Case& c : cases) {
    // Manage has no way to add a header, so the row that needs "qz-name" builds its request here.
    // The name holds an encoded blank and a semicolon, and the expected 400 means that it is
    // refused as a service name.
    CCurlResult r =
        c.sMethod == "StartService"
            ? Curl({"--digest", "-u", c.sUser + ":" + c.sPwd, "-H", "manage-method: StartService",
                    "-H", "qz-name: a%20b;reboot", "-H", "uri: /", "-d", "",
                    "https://127.0.0.1:" + std::to_string(m_nPort) + "/"})
            : Manage(c.sUser, c.sPwd, c.sMethod);
    EXPECT_EQ(r.nStatus, c.nStatus) << c.pszLabel << ": " << r.sHead;
    EXPECT_NE(r.sHead.find(c.pszReason), std::string::npos) << c.pszLabel << ": " << r.sHead;
  }
  // Another loopback address is not the local host: refused before any
  // login, so even the administrator's right password gets no further.
  CCurlResult other = Curl({"--interface", "127.0.0.2", "--digest", "-u", "admin1:admin-pw-1", "-H",
                            "manage-method: GetStatus", "-H", "uri: /", "-d", "",
                            "https://127.0.0.1:" + std::to_string(m_nPort) + "/"});
  // A 400 and not a 401: the address is judged before the password. The missing WWW-Authenticate
  // header below confirms that no login was even offered.
  EXPECT_EQ(other.nStatus, 400) << other.sHead;
  EXPECT_NE(other.sHead.find("Only Localhost can use Manage API"), std::string::npos)
      << other.sHead;
  EXPECT_EQ(other.sHead.find("WWW-Authenticate"), std::string::npos) << other.sHead;

  CCurlResult st = Manage("admin1", "admin-pw-1", "GetStatus");
  EXPECT_TRUE(st.HasHeaderLine("FileLocalOnly: 1")) << st.sHead;
  // The reported port must be the one the daemon printed, since the settings ask for port 0 and
  // the kernel chose the real one.
  EXPECT_TRUE(st.HasHeaderLine("FilePort: " + std::to_string(m_nPort))) << st.sHead;

  // Marks the end of the output read so far. The waits below start there, so lines of the first
  // start that were already read cannot satisfy them.
  size_t nBefore = d.Out().size();
  CCurlResult r = Manage("admin1", "admin-pw-1", "Restart");
  EXPECT_EQ(r.nStatus, 200) << r.sHead;
  ASSERT_TRUE(d.WaitFor("=== GOING TO RESTART===", nBefore)) << d.Out();
  ASSERT_TRUE(d.WaitFor("=== RESTARTED ===", nBefore)) << d.Out();
  ASSERT_TRUE(d.WaitFor("=== Server Has Started ===", nBefore)) << d.Out();
  // The restarted servers may get another kernel-chosen port, so it is read again from the new
  // output. With the old number the GetStatus below could go to a port that is no longer served.
  m_nPort = d.Port(nBefore);
  ASSERT_GT(m_nPort, 0) << d.Out();
  EXPECT_EQ(Manage("admin1", "admin-pw-1", "GetStatus").nStatus, 200);
  d.Signal(SIGTERM);
  EXPECT_EQ(d.WaitExit(), 0) << d.Out();
}

// Regression: a SIGTERM that came while a management restart was stopping
// the servers was lost; the restart went on and the daemon kept running.
TEST_F(ZemoServerProcess, AStopSignalDuringARestartEndsTheDaemon) {
  // The administrator is stored before the daemon starts, as the restart is asked for through the
  // management interface with this login.
  AddUser("/set-admin=", "admin1", "admin-pw-1");
  CDaemon d;
  StartServer(d);
  ASSERT_EQ(Manage("admin1", "admin-pw-1", "Restart").nStatus, 200);
  // Sent as soon as the answer to the restart is in, without waiting for any text of the daemon,
  // so that it falls into the time when the servers are being stopped or started.
  d.Signal(SIGTERM);
  // A daemon that lost the signal would keep its output open; WaitExit would then give -1000 after
  // 60 s and the destructor of CDaemon would kill it.
  EXPECT_EQ(d.WaitExit(), 0) << d.Out();
}

TEST_F(ZemoServerProcess, CorruptSettingsStopTheStartAndStayAsTheyWere) {
  // Broken in two ways: the quoted value has no closing quote and the section no closing tag.
  const std::string sCorrupt = "<ServerSettings>\nQztpFilePort = \"oops\n";
  WriteFile(m_sProfile + "/settings.tix", sCorrupt);
  CDaemon d;
  // StartServer would not do here: it waits for a port and fails the test when none is printed,
  // but this start is meant to end before that.
  ASSERT_TRUE(d.Start(Args({})));
  EXPECT_EQ(d.WaitExit(), 2) << d.Out();
  EXPECT_NE(d.Out().find("cannot load server settings: "), std::string::npos) << d.Out();
  // Compared as a whole, so a start that put default settings in place of the unreadable ones
  // would fail here.
  EXPECT_EQ(ReadFile(m_sProfile + "/settings.tix"), sCorrupt);
}

// The text of the daemon's log file (named on its "Log at " line).
std::string LogOf(const CDaemon& d) {
  // The 7 is the length of "Log at ". For "Log at /p/a.log\n" at n = 0 the path starts at 7, the
  // line ends at 15, and 15 - 0 - 7 = 8 characters are taken. It is the first such line that
  // counts, and the result is empty when there is none yet in the output read so far.
  size_t n = d.Out().find("Log at ");
  if (n == std::string::npos) return "";
  size_t nEnd = d.Out().find('\n', n);
  return ReadFile(d.Out().substr(n + 7, nEnd - n - 7));
}

size_t Count(const std::string& s, const std::string& sPart) {
  size_t n = 0;
  // Moves on by one character and not by the length of the part, so overlapping finds count as
  // well: "aa" is found twice in "aaa".
  for (size_t i = s.find(sPart); i != std::string::npos; i = s.find(sPart, i + 1)) ++n;
  return n;
}

// Every log file of the profile, in no particular order.
std::string ProfileLogs(const std::string& sProfile) {
  std::string sLogs;
  DIR* d = opendir(sProfile.c_str());
  if (d == nullptr) return sLogs;
  // rfind with position 0 can match only at the start of the name, which makes it a test for a
  // prefix. The trace file zemo_server_trace.log is written with an underscore and so stays out.
  while (dirent* e = readdir(d))
    if (std::string(e->d_name).rfind("zemo-server", 0) == 0)
      sLogs += ReadFile(sProfile + "/" + e->d_name);
  closedir(d);
  return sLogs;
}

// A refused request's log line at the default level says what was asked
// and the answer's status and reason, not only who asked.
TEST_F(ZemoServerProcess, ARefusedRequestIsLoggedWithItsReason) {
  AddUser("/set-user=", "alice", "alice-secret-pw");
  CDaemon d;
  StartServer(d);
  CQztpClient bad;
  ASSERT_TRUE(bad.Open(m_nPort, "alice", "wrong-password"));
  EXPECT_FALSE(bad.Call("Connect", "/").bOk);
  d.Signal(SIGTERM);
  // The log is read after the daemon has ended, when it has written all it will write, and when
  // Out() holds the line that names the log file.
  ASSERT_EQ(d.WaitExit(), 0);
  const std::string sLog = LogOf(d);
  const size_t n = sLog.find("[ERR] Server[");
  ASSERT_NE(n, std::string::npos) << sLog;
  // Cuts out the single line from the error mark to its end, so that the name and the status must
  // stand in the same entry and not just somewhere in the log.
  const std::string sLine = sLog.substr(n, sLog.find('\n', n) - n);
  EXPECT_NE(sLine.find(":alice "), std::string::npos) << sLine;
  EXPECT_NE(sLine.find(" 401-"), std::string::npos) << sLine;
}

// "x-forwarded-for" is believed only from the reverse proxies the settings
// name: a login refused through one is logged under the real client.
TEST_F(ZemoServerProcess, OnlyTrustedReverseProxiesNameTheClient) {
  AddUser("/set-user=", "alice", "alice-secret-pw");
  // The order matters: the untrusted pass comes first because its daemon saves the full settings,
  // with the empty proxy list that the second pass then fills in.
  for (const bool bTrusted : {false, true}) {
    if (bTrusted) {
      // The settings as the first start saved them, with the proxies named.
      std::string sSettings = ReadFile(m_sProfile + "/settings.tix");
      const std::string sEmpty = "TrustedReverseProxies = \"\"";
      const size_t n = sSettings.find(sEmpty);
      // The fixture's own settings file has no such entry, so it must have been written by the
      // daemon of the first pass. Without it there would be nothing to replace.
      ASSERT_NE(n, std::string::npos) << sSettings;
      // The loopback address, from which curl connects, is second in the list, so the pass also
      // needs the entries after a comma and a blank to be understood.
      sSettings.replace(n, sEmpty.size(), "TrustedReverseProxies = \"192.0.2.1, 127.0.0.1\"");
      WriteFile(m_sProfile + "/settings.tix", sSettings);
    }
    CDaemon d;
    StartServer(d);
    CCurlResult c = Curl({"--digest", "-u", "alice:wrong", "-H", "user: alice", "-H", "uri: /",
                          "-H", "x-tav-session: S-curl", "-H", "x-tav-seqno: 1", "-H",
                          "x-forwarded-for: 203.0.113.7", "-d", "",
                          "https://127.0.0.1:" + std::to_string(m_nPort) + "/Connect"});
    EXPECT_TRUE(c.nStatus == 401 || c.nStatus == 403) << c.sHead;
    d.Signal(SIGTERM);
    ASSERT_EQ(d.WaitExit(), 0);
    // Both starts may share a log (one per minute): the last line is ours.
    const std::string sLog = LogOf(d);
    const size_t n = sLog.rfind("[ERR] Server[");
    ASSERT_NE(n, std::string::npos) << sLog;
    const std::string sLine = sLog.substr(n, sLog.find('\n', n) - n);
    // Compares two truths: the forwarded address must be absent from the line when the proxy is
    // not trusted and present when it is.
    EXPECT_EQ(sLine.find("203.0.113.7") != std::string::npos, bTrusted) << sLine;
  }
}

// A daemon that a user runs keeps its computer-bound key in its profile:
// the system's is root's own file, which the user may neither read nor make.
TEST_F(ZemoServerProcess, AUsersDaemonKeepsItsComputerKeyInItsProfile) {
  // Changing to another user id needs root, so without it the test is skipped and not failed.
  if (getuid() != 0) GTEST_SKIP() << "needs root to run the daemon as another user";
  if (access("/usr/bin/setpriv", X_OK) != 0) GTEST_SKIP() << "setpriv is not installed";
  // Folders of their own, handed to the other user below; the fixture's profile and share belong
  // to root and would not do for a daemon without root's rights.
  const std::string sProfile = m_dir.File("user-profile"), sShare = m_dir.File("user-share"),
                    sHome = m_dir.File("user-home");
  for (const std::string& s : {sProfile, sShare, sHome}) {
    ASSERT_EQ(mkdir(s.c_str(), 0700), 0);
    ASSERT_EQ(chown(s.c_str(), 65534, 65534), 0);
  }
  // The other user must be able to pass through the temporary folder to reach the three folders in
  // it.
  chmod(m_dir.Path().c_str(), 0755);
  CChild d;
  // setpriv drops the user, the group and the additional groups before it runs the daemon. The
  // environment points every folder variable to the user's own home, as the values inherited from
  // root's session could name places this user may not write.
  ASSERT_TRUE(d.Start({"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups",
                       ZEMO_SERVER_EXE, "/profile=" + sProfile, "/set-user=nomed:bob:bob-pw"},
                      {"HOME=" + sHome, "XDG_CONFIG_HOME=" + sHome, "XDG_RUNTIME_DIR=" + sHome,
                       "XDG_STATE_HOME=" + sHome, "XDG_CACHE_HOME=" + sHome, "TMPDIR=" + sHome,
                       "ZEMO_USER_HOME=" + sShare}));
  EXPECT_EQ(d.Wait(60), 0) << d.Out();
  EXPECT_NE(d.Out().find("Updated User bob"), std::string::npos) << d.Out();
  struct stat st {};
  ASSERT_EQ(stat((sProfile + "/computer-secret.key").c_str(), &st), 0) << d.Out();
  EXPECT_EQ(st.st_uid, 65534u);
  // Only the permission bits are compared; the file type that st_mode also carries is masked out.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// A user served a folder inside a system folder could change nothing
// there: the option refuses it and says why.
TEST_F(ZemoServerProcess, AUserServedASystemFolderIsRefused) {
  // The child inherits this through fork and execv. It is removed after the run because the
  // variable belongs to the whole test process and would reach the daemons of later tests.
  setenv("ZEMO_USER_HOME", "/root/Zemo-shared", 1);
  std::string sOut;
  EXPECT_EQ(RunOnce({"/set-user=nomed:alice:-"}, "pw\n", sOut), 1) << sOut;
  unsetenv("ZEMO_USER_HOME");
  EXPECT_NE(sOut.find("Cannot set user: the folder /root/Zemo-shared lies in a system folder"),
            std::string::npos)
      << sOut;
  // The exit code alone would not show whether the user was stored before the folder was refused.
  EXPECT_EQ(ReadFile(m_sProfile + "/users.tix").find("alice"), std::string::npos);
}

TEST_F(ZemoServerProcess, LanguageFilesAreReadAtEachStartOfTheServers) {
  AddUser("/set-admin=", "admin1", "admin-pw-1");
  CDaemon d;
  StartServer(d);
  size_t nBefore = d.Out().size();
  ASSERT_EQ(Manage("admin1", "admin-pw-1", "Restart").nStatus, 200);
  ASSERT_TRUE(d.WaitFor("=== RESTARTED ===", nBefore)) << d.Out();
  // Searches from the position of the restart line, which the wait before has made sure exists.
  // The first start prints the same text, and it could still arrive after nBefore was taken.
  ASSERT_TRUE(d.WaitFor("=== Server Has Started ===", d.Out().find("=== RESTARTED ===", nBefore)))
      << d.Out();
  d.Signal(SIGTERM);
  EXPECT_EQ(d.WaitExit(), 0) << d.Out();
  const std::string sLogs = ProfileLogs(m_sProfile);
  // One for the start and one for the restart. The run of AddUser logs into the same profile, so
  // the exact count also says that a one-shot option does not read the language files.
  EXPECT_EQ(Count(sLogs, "QzReadLangFiles: sGfsDirPath=" + S(ZmResourceFolder()) + "/lang\n"), 2u)
      << sLogs;
  EXPECT_EQ(d.Out().find("TavServer_StartLocalization: "), std::string::npos) << d.Out();
}

TEST_F(ZemoServerProcess, SignOutRemovesTheUserAndTheClientAccountFiles) {
  AddUser("/set-admin=", "admin1", "admin-pw-1");
  AddUser("/set-user=", "acct1", "acct-pw-1");
  const std::string sClient = m_dir.File("client-profile");
  mkdir(sClient.c_str(), 0700);
  // The first three are the account files that must go; keep.txt stands for whatever else the
  // folder holds and must survive.
  for (const char* psz : {"/ZemoAcct.tic", "/LocalAcct.tic", "/Zemo.tix", "/keep.txt"})
    WriteFile(sClient + psz, "x");
  CDaemon d;
  StartServer(d);
  auto SignOut = [&](const std::string& sProfile) {
    return Curl({"--digest", "-u", "admin1:admin-pw-1", "-H", "manage-method: SignOut", "-H",
                 "userid: acct1", "-H", "profile-path: " + sProfile, "-H", "uri: /", "-d", "",
                 "https://127.0.0.1:" + std::to_string(m_nPort) + "/"});
  };
  // A folder named relative, through ".." or by a link is refused and
  // nothing changes.
  const std::string sLink = m_dir.File("link-to-profile");
  ASSERT_EQ(symlink(sClient.c_str(), sLink.c_str()), 0);
  for (const std::string& sBad :
       {std::string("client-profile"), sClient + "/../client-profile", sLink}) {
    // All three spellings lead to the same real folder, so an accepted one would remove the files
    // in it. Both the files and the user are therefore checked after each refusal, before the good
    // path is tried.
    EXPECT_NE(SignOut(sBad).nStatus, 200) << sBad;
    EXPECT_TRUE(std::ifstream(sClient + "/ZemoAcct.tic").good()) << sBad;
    EXPECT_NE(ReadFile(m_sProfile + "/users.tix").find("acct1"), std::string::npos) << sBad;
  }
  CCurlResult r = SignOut(sClient);
  EXPECT_EQ(r.nStatus, 200) << r.sHead;
  for (const char* psz : {"/ZemoAcct.tic", "/LocalAcct.tic", "/Zemo.tix"})
    EXPECT_FALSE(std::ifstream(sClient + psz).good()) << psz;
  EXPECT_TRUE(std::ifstream(sClient + "/keep.txt").good());
  std::string sUsers = ReadFile(m_sProfile + "/users.tix");
  EXPECT_EQ(sUsers.find("acct1"), std::string::npos) << sUsers;
  EXPECT_NE(sUsers.find("admin1"), std::string::npos) << sUsers;
  // Read while the daemon still runs, so these lines must have reached the file by the time the
  // answer to the sign-out was received.
  std::string sLog = LogOf(d);
  // The test never added this user, so its deletion fails. That is logged but does not stop the
  // sign-out, which still ends with OK.
  EXPECT_NE(sLog.find("QzAccountSignOut: Cannot delete QzUser user_local_qz_el"), std::string::npos)
      << sLog;
  EXPECT_NE(sLog.find("QzAccountSignOut: OK"), std::string::npos) << sLog;
  d.Signal(SIGTERM);
  EXPECT_EQ(d.WaitExit(), 0) << d.Out();
}

// Writes a things file with `nServers` static servers, protected for this
// computer as the daemon's store reads it.
void WriteThingsFile(const std::string& sPath, int nServers) {
  // The servers are set in an account manager, written as text into sTic, protected, and then
  // stored. A failed ASSERT leaves just this function: the file is not written and the calling
  // test goes on.
  ZemoAccountManager m;
  for (int i = 0; i < nServers; ++i) {
    ZemoStaticServer server;
    // Numbers the keys from 0, so three servers get host0, host1 and host2 and none shares its key
    // with another.
    server.Key = TAV::CStringT<char>().Format("sftp://host%d", i);
    server.Name = "a server";
    server.Conn.m_sUrlA = server.Key;
    m.SetStaticServer(server);
  }
  TAV::CStringT<char> sTic, sProtected, sErr;
  TavTermErr err;
  TavStrStream stream(sTic);
  ASSERT_TRUE(stream.Open(false, err, sErr));
  ASSERT_TRUE(m.PutTic(stream, err, sErr)) << sErr.GetRawString();
  ASSERT_TRUE(TavCryptProtectStrA(sTic, true, sProtected, err, sErr)) << sErr.GetRawString();
  // Built from pointer and length, so a zero byte in the protected text would not cut it short.
  WriteFile(sPath, std::string(sProtected.GetRawString(), sProtected.GetLength()));
}

TEST_F(ZemoServerProcess, StaticServersReloadOnlyWhenTheThingsFileChanged) {
  // The user the test itself runs as. Giving bob this system user means the daemon need not change
  // to another one, so the test works without root.
  const passwd* pw = getpwuid(geteuid());
  ASSERT_NE(pw, nullptr);
  const std::string sHome = m_dir.File("home");
  mkdir(sHome.c_str(), 0700);
  mkdir((sHome + "/.zemo").c_str(), 0700);
  WriteThingsFile(sHome + "/.zemo/zemo-things.tic", 1);
  setenv("ZEMO_USER_HOME", m_sShare.c_str(), 1);
  std::string sOut;
  ASSERT_EQ(RunOnce({std::string("/set-user=nomed:bob:-:") + pw->pw_name}, "bob-pw\n", sOut), 0)
      << sOut;
  unsetenv("ZEMO_USER_HOME");
  const char* pszHome = getenv("HOME");
  // Copied before the setenv below, which may make the pointer from getenv invalid. A HOME that
  // was not set comes back as an empty one.
  std::string sOldHome = pszHome ? pszHome : "";
  setenv("HOME", sHome.c_str(), 1);  // the daemon's user: its HOME names its home folder
  CDaemon d;
  StartServer(d);
  // The daemon took its copy of the environment when it was forked, so the old value can be
  // restored while it runs.
  setenv("HOME", sOldHome.c_str(), 1);
  // Opens a new client each time, so each call is a new login of bob and a new occasion to look at
  // the things file. An ASSERT in here leaves the lambda and not the test.
  auto Connect = [&] {
    CQztpClient client;
    ASSERT_TRUE(client.Open(m_nPort, "bob", "bob-pw"));
    CQztpResult r = client.Call("Connect", "/");
    ASSERT_TRUE(r.bOk) << r.sErr << "\n" << d.Out();
  };
  Connect();
  Connect();  // unchanged: not loaded again
  std::string sLog = LogOf(d);
  // Two logins have happened by now and one load is expected, the one of the first login.
  EXPECT_EQ(Count(sLog, "LoadZemoThingsIfChanged: update from disk"), 1u) << sLog;
  EXPECT_EQ(Count(sLog, "LoadZemoThingsIfChanged: Loaded 1 Static Servers"), 1u) << sLog;
  // Three servers in place of one make the file longer, so the change can be told even if both
  // writes carried the same time.
  WriteThingsFile(sHome + "/.zemo/zemo-things.tic", 3);  // another size
  Connect();
  sLog = LogOf(d);
  // The log keeps the entries of the first load, so the total is now two, while the line that
  // names three servers appears once.
  EXPECT_EQ(Count(sLog, "LoadZemoThingsIfChanged: update from disk"), 2u) << sLog;
  EXPECT_EQ(Count(sLog, "LoadZemoThingsIfChanged: Loaded 3 Static Servers"), 1u) << sLog;
  d.Signal(SIGTERM);
  EXPECT_EQ(d.WaitExit(), 0) << d.Out();
}

TEST_F(ZemoServerProcess, TraceGoesToItsFileAndWithTraceToStandardOutput) {
  const std::string sTraceFile = m_sProfile + "/zemo_server_trace.log";
  std::string sOut;
  ASSERT_EQ(RunOnce({"-v"}, "", sOut), 0) << sOut;
  // Without "/trace" this text may go to the file but not to the output; the next lines check that
  // the file did get its entry.
  EXPECT_EQ(sOut.find("zemo-server: process "), std::string::npos) << sOut;
  EXPECT_NE(ReadFile(sTraceFile).find("trace file " + sTraceFile), std::string::npos);

  CDaemon d;
  ASSERT_TRUE(d.Start({"/profile=" + m_sProfile, "/trace", "-v"}));
  EXPECT_EQ(d.WaitExit(), 0) << d.Out();
  EXPECT_NE(d.Out().find("zemo-server: process "), std::string::npos) << d.Out();
  EXPECT_NE(d.Out().find("Zemo Server ver 2.6.4.4"), std::string::npos) << d.Out();
  std::string sTrace = ReadFile(sTraceFile);
  // One entry from each of the two runs so far.
  EXPECT_EQ(Count(sTrace, "zemo-server: process "), 2u) << "appended, not replaced: " << sTrace;

  // A trace file last written days ago starts afresh.
  timeval old[2] = {{time(nullptr) - 3 * 86400, 0}, {time(nullptr) - 3 * 86400, 0}};
  // Set back by 3 * 86400 = 259200 seconds. This has to follow the end of the last run, whose
  // writing would renew the time.
  ASSERT_EQ(utimes(sTraceFile.c_str(), old), 0);
  ASSERT_EQ(RunOnce({"-v"}, "", sOut), 0) << sOut;
  // One and not three: the entries of the first two runs are gone and the new run's is left.
  EXPECT_EQ(Count(ReadFile(sTraceFile), "zemo-server: process "), 1u);
}

TEST_F(ZemoServerProcess, LogHidesThePasswordsOfTheUserOptions) {
  std::string sOut;
  setenv("ZEMO_USER_HOME", m_sShare.c_str(), 1);
  // Here the password stands in the option itself and not on standard input, which puts it in the
  // command line that the daemon logs.
  ASSERT_EQ(RunOnce({"/set-user=nomed:carol:inline-secret-pw"}, "", sOut), 0) << sOut;
  ASSERT_EQ(RunOnce({"/set-admin=nomed:dave:other-secret-pw"}, "", sOut), 0) << sOut;
  unsetenv("ZEMO_USER_HOME");
  std::string sLogs;
  DIR* d = opendir(m_sProfile.c_str());
  ASSERT_NE(d, nullptr);
  while (dirent* e = readdir(d))
    if (std::string(e->d_name).rfind("zemo-server", 0) == 0)
      sLogs += ReadFile(m_sProfile + "/" + e->d_name);
  closedir(d);
  EXPECT_NE(sLogs.find("Command Line: "), std::string::npos) << sLogs;
  EXPECT_NE(sLogs.find("/set-user=..."), std::string::npos) << sLogs;
  EXPECT_NE(sLogs.find("/set-admin=..."), std::string::npos) << sLogs;
  // Both passwords end in "secret-pw", so this one search covers the two runs.
  EXPECT_EQ(sLogs.find("secret-pw"), std::string::npos) << sLogs;
}

TEST_F(ZemoServerProcess, UsageReportingIsOffAndItsSecretStaysOutOfTheLog) {
  setenv("ZEMO_USAGE_REPORT_SECRET", "usage-secret-4711", 1);
  std::string sOut;
  ASSERT_EQ(RunOnce({"-v"}, "", sOut), 0) << sOut;
  unsetenv("ZEMO_USAGE_REPORT_SECRET");
  std::string sLogs;
  DIR* d = opendir(m_sProfile.c_str());
  ASSERT_NE(d, nullptr);
  while (dirent* e = readdir(d))
    if (std::string(e->d_name).rfind("zemo-server", 0) == 0)
      sLogs += ReadFile(m_sProfile + "/" + e->d_name);
  closedir(d);
  // The message tells that a secret is set, which proves the variable reached the daemon; without
  // that the check for its value below would mean little.
  EXPECT_NE(sLogs.find("Usage and crash reporting is off: this platform has no reporting client "
                       "(application secret set)"),
            std::string::npos)
      << sLogs;
  EXPECT_EQ(sLogs.find("usage-secret-4711"), std::string::npos) << sLogs;
}

TEST_F(ZemoServerProcess, StartRemovesOnlyOldTemporaryFilesOfTheProgram) {
  timeval old[2] = {{time(nullptr) - 3 * 86400, 0}, {time(nullptr) - 3 * 86400, 0}};
  struct Case {
    const char* pszName;
    // bOld sets the file's time back three days; bStays is what must hold after the run. The rows
    // cross the two conditions: qztm_fresh has a temporary name but is new, notes.txt is old but
    // has an ordinary name, and both stay.
    bool bOld, bStays;
  } cases[] = {
      {"qztm_old", true, false},      {"qz123.tmp", true, false}, {"x._qztmp", true, false},
      {"qztm_fresh", false, true},    {"notes.txt", true, true},  {"settings.tix", true, true},
      {"qz_crash1.zip", true, false},
  };
  for (const Case& c : cases) {
    std::string sPath = m_sProfile + "/" + c.pszName;
    // settings.tix was written by SetUp and is the daemon's real settings file, so it keeps its
    // content and just its time is changed.
    if (c.pszName != std::string("settings.tix")) WriteFile(sPath, "x");
    if (c.bOld) {
      ASSERT_EQ(utimes(sPath.c_str(), old), 0) << c.pszName;
    }
  }
  std::string sOut;
  // Printing the version is enough of a start for the removal to happen, so no server is needed.
  ASSERT_EQ(RunOnce({"-v"}, "", sOut), 0) << sOut;
  std::string sLogs;
  DIR* d = opendir(m_sProfile.c_str());
  ASSERT_NE(d, nullptr);
  while (dirent* e = readdir(d))
    if (std::string(e->d_name).rfind("zemo-server", 0) == 0)
      sLogs += ReadFile(m_sProfile + "/" + e->d_name);
  closedir(d);
  for (const Case& c : cases) {
    std::string sPath = m_sProfile + "/" + c.pszName;
    EXPECT_EQ(access(sPath.c_str(), F_OK) == 0, c.bStays) << c.pszName;
    // The log must agree with the disk in both directions: an entry for each removed file and none
    // for one that stays. The newline after the path keeps a longer name from matching.
    EXPECT_EQ(sLogs.find("Delete temp file " + sPath + "\n") != std::string::npos, !c.bStays)
        << c.pszName << ": " << sLogs;
  }
}

}  // namespace
}  // namespace zemo::test
