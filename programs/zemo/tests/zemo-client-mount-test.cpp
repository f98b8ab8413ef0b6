// zemo-client-mount-test.cpp: the client program as a process of an
// unprivileged user, on the road a user has: the server daemon runs as a
// process serving a folder, the mediator stand-in lists its computer for
// the user's account, the user's profile holds the account bookmark
// ("ZemoAcct.tic", its password protected for that user) and options
// ("Zemo.tix") that want the computer always mounted. The client's first
// review mounts "~/Zemo/<name>" through fusermount3; tools the user runs
// work on it and their results are checked in the served folder; SIGTERM
// unmounts with the data sent. Where the system refuses the user's mount,
// the test checks the road up to it (the review asked the mediator, found
// the computer and tried the mount, the log names the failure) and then
// skips with the system's reason.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "filesys/qz-account-info.h"
#include "portable/crypto/tav-crypt-protect.h"
#include "portable/streams/tav-stream.h"
#include "qztp/qm-comp-records.h"
#include "testsupport/child-process.h"
#include "testsupport/mediator-standin.h"
#include "testsupport/temp-dir.h"

namespace zemo::test {
namespace {

using CStr = TAV::CStringT<char>;

constexpr int kNobody = 65534;
// Set in the run of the test below that sees a FUSE device users may open.
constexpr char kOpenDeviceVar[] = "ZEMO_TEST_FUSE_OPEN_TO_USERS";
constexpr char kMountTest[] =
    "ZemoClientMount.TheFirstReviewMountsTheAlwaysMountedComputerAndSigtermUnmountsIt";

std::string S(const CStr& s) { return std::string(s.GetRawString(), s.GetLength()); }

std::string ReadFile(const std::string& sPath) {
  std::ifstream f(sPath, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

void WriteFile(const std::string& sPath, const std::string& s) {
  std::ofstream(sPath, std::ios::binary) << s;
}

// The file system type mounted on `sPath` ("" when nothing is), from the
// mount table.
std::string MountedType(const std::string& sPath) {
  std::ifstream f("/proc/self/mountinfo");
  std::string sLine;
  while (std::getline(f, sLine)) {
    // id parent major:minor root mount-point options [optional...] - type ...
    std::istringstream in(sLine);
    std::string sId, sParent, sDev, sRoot, sPoint;
    in >> sId >> sParent >> sDev >> sRoot >> sPoint;
    if (sPoint != sPath) continue;
    std::string sWord;
    while (in >> sWord && sWord != "-") {
    }
    std::string sType;
    in >> sType;
    return sType;
  }
  return "";
}

// Calls `done` until it is true or `nSeconds` pass; whether it became
// true. Between checks it waits for a change of the mount table or of a
// file in `sFolder` (inotify), never for a fixed time.
bool WaitUntil(const std::function<bool()>& done, const std::string& sFolder, int nSeconds) {
  const int fdMounts = open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC);
  const int fdNotify = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
  if (fdNotify >= 0)
    inotify_add_watch(fdNotify, sFolder.c_str(), IN_CREATE | IN_MODIFY | IN_CLOSE_WRITE);
  const auto tEnd = std::chrono::steady_clock::now() + std::chrono::seconds(nSeconds);
  bool bDone = false;
  while (!(bDone = done())) {
    const auto nLeft = std::chrono::duration_cast<std::chrono::milliseconds>(
                           tEnd - std::chrono::steady_clock::now())
                           .count();
    if (nLeft <= 0) break;
    pollfd p[2] = {{fdMounts, POLLPRI, 0}, {fdNotify, POLLIN, 0}};
    if (poll(p, 2, static_cast<int>(nLeft)) < 0 && errno != EINTR) break;
    char buf[4096];
    while (fdNotify >= 0 && read(fdNotify, buf, sizeof buf) > 0) {
    }
    if ((p[0].revents & POLLPRI) != 0) {
      // Reading the table to its end re-arms the change event.
      lseek(fdMounts, 0, SEEK_SET);
      while (read(fdMounts, buf, sizeof buf) > 0) {
      }
    }
  }
  if (fdMounts >= 0) close(fdMounts);
  if (fdNotify >= 0) close(fdNotify);
  return bDone;
}

// All log text of the client (its log folder holds one file a day).
std::string ReadLogs(const std::string& sFolder) {
  std::string s;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(sFolder, ec))
    s += ReadFile(e.path().string());
  return s;
}

// The log line of a failed mount of the computer ("" when none).
std::string MountFailure(const std::string& sLog) {
  for (size_t n = sLog.find("Mount share qztps://studio.ann.zemo"); n != std::string::npos;
       n = sLog.find("Mount share qztps://studio.ann.zemo", n + 1)) {
    const std::string sLine = sLog.substr(n, sLog.find('\n', n) - n);
    if (sLine.find(" error: ") != std::string::npos) return sLine;
  }
  return "";
}

void ChownTree(const std::string& sRoot) {
  lchown(sRoot.c_str(), kNobody, kNobody);
  for (const auto& e : std::filesystem::recursive_directory_iterator(sRoot))
    lchown(e.path().c_str(), kNobody, kNobody);
}

class ZemoClientMount : public ::testing::Test {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "setpriv to another user and the daemon need root";
    if (access("/usr/bin/setpriv", X_OK) != 0) GTEST_SKIP() << "no setpriv";
    if (access("/dev/fuse", F_OK) != 0) GTEST_SKIP() << "/dev/fuse is missing: no FUSE mounts here";
    if (access("/usr/bin/fusermount3", X_OK) != 0)
      GTEST_SKIP() << "fusermount3 is missing: a user cannot mount";
    chmod(m_dir.Path().c_str(), 0755);
    for (const char* p : {"profile", "res", "config"}) mkdir(m_dir.File(p).c_str(), 0700);
    m_sShare = m_dir.File("share");
    mkdir(m_sShare.c_str(), 0755);
    WriteFile(m_sShare + "/hello.txt", "hello from the share\n");
    ASSERT_TRUE(m_certs.Make());
    // The daemon's certificate is the stand-ins' own; the client trusts it
    // as an extra authority, as it trusts the mediator's.
    WriteFile(m_dir.File("res/zemo-server.crt"), ReadFile(m_certs.m_sCert));
    WriteFile(m_dir.File("res/zemo-server.key"), ReadFile(m_certs.m_sKey));
    m_sCa = m_dir.File("ca.pem");
    WriteFile(m_sCa, ReadFile(m_certs.m_sCert));
    chmod(m_sCa.c_str(), 0644);

    StartDaemon();
    if (HasFatalFailure()) return;
    StartMediator();
    if (HasFatalFailure()) return;
    MakeUsersProfile();
  }
  void TearDown() override {
    if (m_client.Pid() > 0) m_client.Stop();
    if (!m_sMount.empty() && !MountedType(m_sMount).empty())
      umount2(m_sMount.c_str(), MNT_DETACH);  // never leave a mount behind
    m_med.Stop();
    m_server.Kill();
  }

  void StartDaemon() {
    const std::string sProfile = m_dir.File("profile");
    WriteFile(sProfile + "/settings.tix",
              "<ServerSettings>\nQztpFilePort = 0\nQztpFilePortDynamic = Yes\n</ServerSettings>\n");
    const std::vector<std::string> env = {"XDG_CONFIG_HOME=" + m_dir.File("config"),
                                          "XDG_RUNTIME_DIR=" + m_dir.Path(),
                                          "ZEMO_USER_HOME=" + m_sShare};
    std::string sOut;
    ASSERT_TRUE(AddServerUser(ZEMO_SERVER_EXE, sProfile, m_dir.File("res"), env, "nomed:ann:-",
                              "ann-pw", sOut))
        << sOut;
    // The user's server is the account's computer "studio": a login the
    // mediator hands on names the computer it means.
    std::string sUsers = ReadFile(sProfile + "/users.tix");
    const size_t n = sUsers.find("RegisterWithMediator = No");
    ASSERT_NE(n, std::string::npos) << sUsers;
    sUsers.insert(n + 25, "\n  ComputerId = \"studio\"");
    WriteFile(sProfile + "/users.tix", sUsers);
    ASSERT_TRUE(m_server.Start(
        {ZEMO_SERVER_EXE, "/profile=" + sProfile, "/resources=" + m_dir.File("res")}, env));
    ASSERT_TRUE(m_server.WaitFor("(TLS and plain)")) << m_server.Out();
    const size_t nAt = m_server.Out().find("File server at 127.0.0.1:");
    ASSERT_NE(nAt, std::string::npos) << m_server.Out();
    m_nPort = std::atoi(m_server.Out().c_str() + nAt + 25);
    ASSERT_GT(m_nPort, 0);
  }

  // The account "ann" with its computer "studio", listed live at the
  // daemon's address and resolved there.
  void StartMediator() {
    m_med.AddAccount("ann", "ann-pw");
    CStandinComputer c;
    c.sUser = "ann";
    c.sComp = "studio";
    c.sExtIp = m_med.m_sRequesterExtIp;  // the same network: the inner address is used
    c.nExtPort = m_nPort;
    c.sIntlIp = "127.0.0.1";
    c.nIntlPort = m_nPort;
    c.bDirectOnly = true;
    m_med.AddComputer(c);
    m_med.SetRoute("/disco", [this](CStandinRequest& r) {
      bool bAnswered = false;
      if (!m_med.Login(r, bAnswered)) return false;
      if (bAnswered) return true;
      QmCompServerEntry e;
      e.m_sCompIdA = "studio";
      e.m_sUserIdA = "ann";
      e.m_bHasCheckedIn = true;
      e.m_sAddr1A = "127.0.0.1";
      e.m_nPort1 = m_nPort;
      CStr sBody;
      TavStrStream out(sBody);
      TavTermErr err;
      CStr sErr;
      out.Open(false, err, sErr);
      e.PutTic(out, err, sErr);
      r.txn.m_outHeaders.SetOutHeader("med-tag", "ZEMO-Med-TAG");
      return r.Reply(200, "OK", S(sBody));
    });
    ASSERT_TRUE(m_med.Start(&m_certs));
  }

  // HOME and the XDG folders of the user, with the account bookmark (its
  // password protected with the user's own key) and the options.
  void MakeUsersProfile() {
    m_sHome = m_dir.File("home");
    mkdir(m_sHome.c_str(), 0700);
    const std::string sProfile = m_sHome + "/.config/Zemo";
    std::filesystem::create_directories(sProfile);
    TavSetCryptProtectKeyFile(false, (sProfile + "/local-secret.key").c_str());
    TavTermErr err;
    CStr sErr, sProtected;
    ASSERT_TRUE(TavCryptProtectStrA("ann-pw", false, sProtected, err, sErr)) << S(sErr);
    TavSetCryptProtectKeyFile(false, "");
    QzAccountInfo acct;
    acct.Url = "qztps://ann.zemo";
    acct.UserId = "ann";
    acct.CompId = "laptop1";
    acct.PasswordPerUser = sProtected;
    ASSERT_TRUE(acct.SaveTicFile((sProfile + "/ZemoAcct.tic").c_str(), err, sErr)) << S(sErr);
    WriteFile(sProfile + "/Zemo.tix",
              "<ZemoOptions>\n"
              "Mount = <MountOptions>\n"
              "  Url = \"qztps://studio.ann.zemo\"\n"
              "  AlwaysMounted = Yes\n"
              "</MountOptions>\n"
              "</ZemoOptions>\n");
    ChownTree(m_sHome);
    m_sMount = m_sHome + "/Zemo/studio";
    m_sLogs = m_sHome + "/.local/state/Zemo/logs";
  }

  std::vector<std::string> AsUser(std::vector<std::string> args) const {
    std::vector<std::string> a = {"/usr/bin/setpriv",      "--reuid",
                                  std::to_string(kNobody), "--regid",
                                  std::to_string(kNobody), "--clear-groups"};
    a.insert(a.end(), args.begin(), args.end());
    return a;
  }
  std::vector<std::string> Env() const {
    return {"HOME=" + m_sHome,
            "XDG_CONFIG_HOME=" + m_sHome + "/.config",
            "XDG_STATE_HOME=" + m_sHome + "/.local/state",
            "XDG_CACHE_HOME=" + m_sHome + "/.cache",
            "ZEMO_MEDIATOR=127.0.0.1:" + std::to_string(m_med.Port()),
            "ZEMO_EXTRA_ROOT_CA=" + m_sCa,
            "https_proxy=",
            "http_proxy=",
            "all_proxy=",
            "HTTPS_PROXY=",
            "HTTP_PROXY=",
            "ALL_PROXY="};
  }
  // Runs a shell script as the user with the mount as "$1"; its exit code
  // and output.
  int RunAsUser(const std::string& sScript, std::string& sOut) {
    CChild c;
    if (!c.Start(AsUser({"/bin/sh", "-c", sScript, "sh", m_sMount}), Env())) return -999;
    const int n = c.Wait(120);
    sOut = c.Out();
    if (n != 0) {
      // What the client logged last tells where a tool got stuck.
      const std::string sLog = ReadLogs(m_sLogs);
      sOut +=
          "\n--- client log (end) ---\n" + sLog.substr(sLog.size() > 6000 ? sLog.size() - 6000 : 0);
    }
    return n;
  }

  CTempDir m_dir;
  CStandinCerts m_certs;
  CMediatorStandin m_med;
  CChild m_server, m_client;
  std::string m_sShare, m_sCa, m_sHome, m_sMount, m_sLogs;
  int m_nPort = 0;
};

TEST_F(ZemoClientMount, TheFirstReviewMountsTheAlwaysMountedComputerAndSigtermUnmountsIt) {
  ASSERT_TRUE(m_client.Start(AsUser({ZEMO_CLIENT_EXE}), Env()));
  ASSERT_TRUE(m_client.WaitFor("Zemo started", 60)) << m_client.Out();
  EXPECT_EQ(m_client.Out().find("no account"), std::string::npos) << m_client.Out();

  // The first review: the mount is made, or the mount's failure is logged.
  const bool bSettled = WaitUntil(
      [&] {
        if (MountedType(m_sMount).rfind("fuse", 0) == 0) return true;
        return !MountFailure(ReadLogs(m_sLogs)).empty();
      },
      m_sLogs, 150);
  const std::string sLog = ReadLogs(m_sLogs);
  ASSERT_TRUE(bSettled) << "no mount and no mount failure\n" << sLog << m_client.OutNow();
  EXPECT_GE(m_med.Count("/disco"), 1) << "the review asked the mediator";
  EXPECT_GE(m_med.Count("/comp-coords"), 1) << "the mount point resolved the computer";
  EXPECT_NE(sLog.find("Account: comp=laptop1 user=ann"), std::string::npos) << sLog;
  EXPECT_NE(sLog.find(">>>Computer went from Offline to OnlineUnMounted: studio.zemo"),
            std::string::npos)
      << sLog;
  EXPECT_NE(sLog.find("Mount share qztps://studio.ann.zemo"), std::string::npos) << sLog;

  // One instance per user, also while it mounts.
  CChild second;
  ASSERT_TRUE(second.Start(AsUser({ZEMO_CLIENT_EXE}), Env()));
  EXPECT_EQ(second.Wait(), 1);
  EXPECT_NE(second.Out().find("Zemo is already running"), std::string::npos) << second.Out();

  if (MountedType(m_sMount).rfind("fuse", 0) != 0) {
    const std::string sWhy = MountFailure(sLog);
    ASSERT_NE(sWhy, "") << sLog;
    EXPECT_NE(sWhy.find("fusermount3"), std::string::npos)
        << "the user's mount goes through fusermount3: " << sWhy;
    EXPECT_EQ(m_client.Stop(), 0) << m_client.Out();
    EXPECT_NE(m_client.Out().find("Zemo stopped"), std::string::npos) << m_client.Out();
    if (getenv(kOpenDeviceVar) != nullptr) FAIL() << "the device is open to users: " << sWhy;
    GTEST_SKIP() << "the system refused the user's mount: " << sWhy;
  }

  // Tools the user runs on the mount; results checked on the server.
  std::string sOut;
  ASSERT_EQ(RunAsUser("set -e\n"
                      "cat \"$1/share/hello.txt\"\n"
                      "printf 'written through the mount\\n' > \"$1/share/note.txt\"\n"
                      "cat \"$1/share/note.txt\"\n"
                      "mkdir \"$1/share/tree\"\n"
                      // The served items belong to the daemon's own user
                      // here (root): a copy keeps no owner or modes.
                      "cp -R /usr/include/linux \"$1/share/tree/\"\n"
                      "diff -r /usr/include/linux \"$1/share/tree/linux\"\n"
                      "ls \"$1/share\"\n",
                      sOut),
            0)
      << sOut;
  EXPECT_NE(sOut.find("hello from the share"), std::string::npos) << sOut;
  EXPECT_NE(sOut.find("written through the mount"), std::string::npos) << sOut;
  EXPECT_NE(sOut.find("note.txt"), std::string::npos) << sOut;
  EXPECT_NE(sOut.find("tree"), std::string::npos) << sOut;
  // A large file still being written when the signal comes.
  ASSERT_EQ(RunAsUser("dd if=/dev/urandom of=\"$1/share/big.bin\" bs=1M count=24 status=none && "
                      "cksum < \"$1/share/big.bin\"",
                      sOut),
            0)
      << sOut;
  const std::string sSum = sOut;

  EXPECT_EQ(m_client.Stop(), 0) << m_client.Out();
  EXPECT_NE(m_client.Out().find("Zemo stopped"), std::string::npos) << m_client.Out();
  EXPECT_EQ(MountedType(m_sMount), "") << "SIGTERM unmounts";
  EXPECT_EQ(ReadFile(m_sShare + "/note.txt"), "written through the mount\n");
  std::string sServerSum;
  CChild sum;
  ASSERT_TRUE(sum.Start({"/bin/sh", "-c", "cksum < \"$0\"", m_sShare + "/big.bin"}));
  EXPECT_EQ(sum.Wait(), 0);
  EXPECT_EQ(sum.Out(), sSum) << "the data was sent before the unmount";
  CChild diff;
  ASSERT_TRUE(diff.Start({"/usr/bin/diff", "-r", "/usr/include/linux", m_sShare + "/tree/linux"}));
  EXPECT_EQ(diff.Wait(), 0) << diff.Out();
}

// Where the FUSE device is root's alone (as on these machines), the test
// above stops at fusermount3. This runs it once more in a mount namespace
// of its own, where a node of the same device that users may open lies
// over /dev/fuse: the rest of the road (the mount as the user, tools on
// it, the unmount with the data sent) then runs too. Nothing outside the
// namespace changes.
TEST(ZemoClientMountOpenDevice, TheUsersMountWorksWhereTheDeviceIsOpenToUsers) {
  if (getenv(kOpenDeviceVar) != nullptr) GTEST_SKIP() << "this is the run inside the namespace";
  if (geteuid() != 0) GTEST_SKIP() << "a mount namespace needs root";
  struct stat st;
  if (stat("/dev/fuse", &st) != 0) GTEST_SKIP() << "/dev/fuse is missing: no FUSE mounts here";
  if ((st.st_mode & 0006) == 0006)
    GTEST_SKIP() << "users may open /dev/fuse: the test above mounts";
  for (const char* p : {"/usr/bin/unshare", "/usr/bin/setpriv", "/usr/bin/fusermount3"})
    if (access(p, X_OK) != 0) GTEST_SKIP() << p << " is missing";
  char szExe[4096];
  const ssize_t n = readlink("/proc/self/exe", szExe, sizeof szExe - 1);
  ASSERT_GT(n, 0);
  szExe[n] = 0;
  CTempDir dir;
  const std::string sScript = "mknod \"$1/fuse\" c " + std::to_string(major(st.st_rdev)) + " " +
                              std::to_string(minor(st.st_rdev)) +
                              " && chmod 666 \"$1/fuse\" && mount --bind \"$1/fuse\" /dev/fuse && "
                              "exec \"$2\" --gtest_filter=\"$3\"";
  CChild c;
  ASSERT_TRUE(c.Start({"/usr/bin/unshare", "--mount", "--propagation", "private", "/bin/sh", "-c",
                       sScript, "sh", dir.Path(), szExe, kMountTest},
                      {std::string(kOpenDeviceVar) + "=1"}));
  const int nExit = c.Wait(400);
  if (nExit != 0 && c.Out().find("[ RUN      ]") == std::string::npos)
    GTEST_SKIP() << "no mount namespace with its own device node here: " << c.Out();
  EXPECT_EQ(nExit, 0) << c.Out();
  EXPECT_NE(c.Out().find("[       OK ] " + std::string(kMountTest)), std::string::npos) << c.Out();
}

}  // namespace
}  // namespace zemo::test
