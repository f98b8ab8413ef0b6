// permissions-test.cpp: the privileged file operations (planted links,
// replacing destinations), the helper's runs, the thread's user scope, and
// the whole road through pkexec and polkit: a private system bus with
// polkitd and rules that grant one user and refuse another, in mount and
// process namespaces the test makes.
#include "platform/zm-permissions.h"

#include <gtest/gtest.h>
#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "platform/zm-priv-ops.h"
#include "portable/core/tav-string-util.h"
#include "portable/sys/tav-os-info.h"
#include "testsupport/child-process.h"
#include "testsupport/env-scope.h"
#include "testsupport/peer-process.h"
#include "testsupport/temp-dir.h"

#ifndef ZEMO_PRIV_HELPER_EXE
#error "the test needs the helper's path"
#endif

namespace {

using WStr = TAV::CStringT<char16_t>;
WStr W(const std::string& s) { return GfUtf8ToUnicode(s.c_str()); }

std::string ReadFile(const std::string& sPath) {
  std::ifstream f(sPath);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

struct stat Lstat(const std::string& s) {
  struct stat st {};
  lstat(s.c_str(), &st);
  return st;
}

TEST(PrivOps, PlantedLinksAreNeverFollowed) {
  if (getuid() != 0) GTEST_SKIP() << "needs root to change owners";
  zemo::test::CTempDir dir;
  const std::string d = dir.Path();
  const std::string victim = d + "/victim", tree = d + "/tree";
  ASSERT_EQ(mkdir(victim.c_str(), 0700), 0);
  std::ofstream(victim + "/secret") << "keep";
  ASSERT_EQ(mkdir(tree.c_str(), 0755), 0);
  ASSERT_EQ(mkdir((tree + "/sub").c_str(), 0755), 0);
  std::ofstream(tree + "/sub/f") << "x";
  ASSERT_EQ(symlink(victim.c_str(), (tree + "/sub/link").c_str()), 0);
  ASSERT_EQ(symlink((victim + "/secret").c_str(), (tree + "/filelink").c_str()), 0);

  EXPECT_EQ(ZmOpChownTree(tree, 65534, 65534), 0);
  EXPECT_EQ(Lstat(victim).st_uid, 0u);
  EXPECT_EQ(Lstat(victim + "/secret").st_uid, 0u);
  EXPECT_EQ(Lstat(tree + "/sub/f").st_uid, 65534u);
  EXPECT_EQ(Lstat(tree + "/sub/link").st_uid, 65534u) << "the link itself";
  EXPECT_EQ(ZmOpChown(tree + "/filelink", 65534, 65534), 0);
  EXPECT_EQ(Lstat(victim + "/secret").st_uid, 0u);

  EXPECT_EQ(ZmOpChmodTree(tree, 0777), 0);
  EXPECT_EQ(Lstat(victim).st_mode & 07777, 0700u);
  EXPECT_EQ(ZmOpChmod(tree + "/filelink", 0666), ELOOP);
  EXPECT_EQ(Lstat(victim + "/secret").st_mode & 07777, 0644u);

  EXPECT_EQ(ZmOpRemoveTree(tree), 0);
  EXPECT_NE(access(tree.c_str(), F_OK), 0);
  EXPECT_EQ(ReadFile(victim + "/secret"), "keep");
}

TEST(PrivOps, ADestinationIsReplacedOnlyByAWholeCopy) {
  zemo::test::CTempDir dir;
  const std::string d = dir.Path();
  const std::string dst = d + "/dst", bad = d + "/bad", good = d + "/good";
  ASSERT_EQ(mkdir(dst.c_str(), 0755), 0);
  std::ofstream(dst + "/old") << "old";
  ASSERT_EQ(mkdir(bad.c_str(), 0755), 0);
  std::ofstream(bad + "/a") << "a";
  ASSERT_EQ(mkfifo((bad + "/fifo").c_str(), 0600), 0);  // cannot be copied
  EXPECT_EQ(ZmOpMoveItem(bad, dst, true), ENOTSUP);
  EXPECT_EQ(ReadFile(dst + "/old"), "old");

  ASSERT_EQ(mkdir(good.c_str(), 0750), 0);
  std::ofstream(good + "/new") << "new";
  EXPECT_EQ(ZmOpMoveItem(good, dst, true), 0);
  EXPECT_EQ(ReadFile(dst + "/new"), "new");
  EXPECT_NE(access((dst + "/old").c_str(), F_OK), 0);
  EXPECT_EQ(Lstat(dst).st_mode & 07777, 0750u);
  EXPECT_EQ(ReadFile(good + "/new"), "new") << "a copy keeps its source";

  EXPECT_EQ(ZmOpMoveItem(good, d + "/moved", false), 0);
  EXPECT_NE(access(good.c_str(), F_OK), 0);
  EXPECT_EQ(ReadFile(d + "/moved/new"), "new");
  EXPECT_EQ(ZmOpMoveItem(d + "/missing", dst, false), ENOENT);
  // Nothing of the attempts is left beside the destinations.
  std::string sLeft;
  zemo::test::CChild ls;
  ASSERT_TRUE(ls.Start({"/bin/ls", "-a", d}));
  ls.Wait(30);
  EXPECT_EQ(ls.Out().find("zemo-new"), std::string::npos) << ls.Out();
}

// The served user of a root process named by SUDO_USER, and the helper
// started directly (the process is root already).
class PermissionsAsRoot : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (getuid() != 0) return;
    setenv("SUDO_USER", "nobody", 1);
    // The test build's helper serves this test as it would the product's
    // programs, and logs where the machine's own log is not touched.
    char exe[4096] = {};
    if (readlink("/proc/self/exe", exe, sizeof exe - 1) > 0) {
      setenv("ZEMO_PRIV_HELPER_PARENT", exe, 1);
    }
    setenv("ZEMO_PRIV_HELPER_LOG", "/dev/null", 1);
    PermissionsManager::SetHelperPath(ZEMO_PRIV_HELPER_EXE);
  }
  void SetUp() override {
    if (getuid() != 0) GTEST_SKIP() << "needs root";
    m_pm = PermissionsManager::getInstance();
    ASSERT_NE(m_pm, nullptr);
    m_pm->resetAuth();
  }
  PermissionsManager* m_pm = nullptr;
};

TEST_F(PermissionsAsRoot, TheServedUserIsTheSudoUser) {
  EXPECT_EQ(GfUnicodeToUtf8(m_pm->currentUser()), "nobody");
  EXPECT_EQ(m_pm->userID(), 65534u);
  EXPECT_EQ(m_pm->groupID(), 65534u);
}

TEST_F(PermissionsAsRoot, APrivilegedRunGivesItsOwnChildsStatus) {
  zemo::test::CTempDir dir;
  zemo::test::CEnvVarScope roots;
  roots.Set("ZEMO_PRIV_HELPER_ROOTS", dir.Path().c_str());
  // A child of this process that ends meanwhile must still be ours to reap.
  zemo::test::CChild sibling;
  ASSERT_TRUE(sibling.Start({"/bin/true"}));
  AuthorizationRef pAuth = m_pm->getAuthorizationWithMessage(u"test");
  ASSERT_NE(pAuth, nullptr);
  EXPECT_TRUE(g_bElevated);
  EXPECT_EQ(AuthorizationExecuteWithPrivilegesAndWait(pAuth, "/usr/bin/touch", 0,
                                                      {"--", dir.File("made")}),
            0);
  EXPECT_EQ(access(dir.File("made").c_str(), F_OK), 0);
  EXPECT_EQ(AuthorizationExecuteWithPrivilegesAndWait(pAuth, "/usr/bin/touch", 0,
                                                      {"--", dir.File("no-folder/made")}),
            1 << 8);
  // Only the product's programs and a few of the system's run.
  EXPECT_EQ(AuthorizationExecuteWithPrivilegesAndWait(pAuth, "/no/such/tool", 0, {}), EACCES);
  EXPECT_EQ(AuthorizationExecuteWithPrivilegesAndWait(pAuth, "/bin/sh", 0, {"-c", "exit 3"}),
            EACCES);
  EXPECT_EQ(m_pm->getAuthorizationWithMessage(u"again"), pAuth) << "the helper is reused";
  EXPECT_EQ(sibling.Wait(30), 0);
  m_pm->resetAuth();
  EXPECT_FALSE(g_bElevated);
  EXPECT_EQ(AuthorizationExecuteWithPrivilegesAndWait(nullptr, "/usr/bin/touch", 0, {}), -1);
}

// The helper this process started (its child of that name).
pid_t HelperChild() {
  const std::string sHelper = ZEMO_PRIV_HELPER_EXE;
  DIR* pDir = opendir("/proc");
  if (pDir == nullptr) return -1;
  std::vector<int> pids;
  while (dirent* e = readdir(pDir)) {
    if (e->d_name[0] >= '1' && e->d_name[0] <= '9') pids.push_back(atoi(e->d_name));
  }
  closedir(pDir);
  for (int pid : pids) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    if (!stat) continue;
    std::string sLine;
    std::getline(stat, sLine);
    const size_t n = sLine.rfind(')');
    if (n == std::string::npos) continue;
    std::istringstream rest(sLine.substr(n + 2));
    char cState = 0;
    int nParent = 0;
    rest >> cState >> nParent;
    if (nParent != getpid()) continue;
    char exe[4096] = {};
    if (readlink(("/proc/" + std::to_string(pid) + "/exe").c_str(), exe, sizeof exe - 1) > 0 &&
        sHelper == exe) {
      return pid;
    }
  }
  return -1;
}

// A helper that has gone (here: killed) fails the next request instead of
// ending this process with SIGPIPE, and the next authorisation starts a
// new one.
TEST_F(PermissionsAsRoot, AHelperThatHasGoneFailsTheRequest) {
  zemo::test::CTempDir dir;
  zemo::test::CEnvVarScope roots;
  roots.Set("ZEMO_PRIV_HELPER_ROOTS", dir.Path().c_str());
  AuthorizationRef pAuth = m_pm->getAuthorizationWithMessage(u"test");
  ASSERT_NE(pAuth, nullptr);
  const pid_t pid = HelperChild();
  ASSERT_GT(pid, 0);
  ASSERT_EQ(kill(pid, SIGKILL), 0);
  EXPECT_EQ(AuthorizationExecuteWithPrivilegesAndWait(pAuth, "/usr/bin/touch", 0,
                                                      {"--", dir.File("a")}),
            -1);
  AuthorizationRef pAgain = m_pm->getAuthorizationWithMessage(u"again");
  ASSERT_NE(pAgain, nullptr);
  EXPECT_EQ(AuthorizationExecuteWithPrivilegesAndWait(pAgain, "/usr/bin/touch", 0,
                                                      {"--", dir.File("b")}),
            0);
  m_pm->resetAuth();
}

// While a helper waits for the user's answer, the manager's state stays
// readable: the start holds its own lock, not the state's.
TEST_F(PermissionsAsRoot, TheStateStaysReadableWhileTheUserIsAsked) {
  zemo::test::CTempDir dir;
  const std::string sFifo = dir.Path() + "/answer", sAsking = dir.Path() + "/asking";
  ASSERT_EQ(mkfifo(sFifo.c_str(), 0600), 0);
  ASSERT_EQ(mkfifo(sAsking.c_str(), 0600), 0);
  const std::string sHelper = dir.Path() + "/slow-helper";
  {
    std::ofstream f(sHelper);
    f << "#!/bin/sh\necho asking > '" << sAsking << "'\nread answer < '" << sFifo
      << "'\necho ready\ncat >/dev/null\n";
  }
  ASSERT_EQ(chmod(sHelper.c_str(), 0755), 0);
  PermissionsManager::SetHelperPath(sHelper);
  std::atomic<bool> bDone{false};
  std::thread asker([&] {
    m_pm->getAuthorizationWithMessage(u"slow");
    bDone = true;
  });
  {
    std::ifstream asking(sAsking);  // opens once the helper is asking
    std::string sLine;
    std::getline(asking, sLine);
  }
  // The helper is asking; these must answer without waiting for it.
  EXPECT_FALSE(m_pm->cancel());
  EXPECT_FALSE(m_pm->noUI());
  EXPECT_EQ(GfUnicodeToUtf8(m_pm->currentUser()), "nobody");
  EXPECT_FALSE(bDone.load()) << "the helper answered before it was told to";
  {
    std::ofstream answer(sFifo);
    answer << "yes\n";
  }
  asker.join();
  m_pm->resetAuth();
  PermissionsManager::SetHelperPath(ZEMO_PRIV_HELPER_EXE);
}

TEST_F(PermissionsAsRoot, NoUiNeverAsks) {
  m_pm->setNoUI(true);
  EXPECT_EQ(m_pm->getAuthorizationWithMessage(u"x"), nullptr);
  EXPECT_FALSE(m_pm->changeMode("755", u"/tmp"));
  m_pm->setNoUI(false);
}

TEST(UserScope, TheThreadsFilesBelongToTheUserWhileActive) {
  if (getuid() != 0) GTEST_SKIP() << "needs root";
  zemo::test::CTempDir dir;
  ASSERT_EQ(chmod(dir.Path().c_str(), 0777), 0);
  {
    CUserScope scope("nobody", true);
    EXPECT_TRUE(scope.IsActive());
    std::ofstream(dir.Path() + "/as-nobody") << "x";
    scope.UnScope();
    std::ofstream(dir.Path() + "/as-root") << "x";
  }
  EXPECT_EQ(Lstat(dir.Path() + "/as-nobody").st_uid, 65534u);
  EXPECT_EQ(Lstat(dir.Path() + "/as-nobody").st_gid, 65534u);
  EXPECT_EQ(Lstat(dir.Path() + "/as-root").st_uid, 0u);
  CUserScope inert("no-such-user-zm", true);
  EXPECT_FALSE(inert.IsActive());
  std::ofstream(dir.Path() + "/still-root") << "x";
  EXPECT_EQ(Lstat(dir.Path() + "/still-root").st_uid, 0u);
}

// Run by the namespace test as another user: the operations through
// pkexec, their results on standard output.
TEST(PermissionsChild, DISABLED_Run) {
  const char* pszDir = getenv("ZM_PERM_DIR");
  ASSERT_NE(pszDir, nullptr);
  PermissionsManager::SetHelperPath(getenv("ZM_PERM_HELPER"));
  PermissionsManager* pm = PermissionsManager::getInstance();
  ASSERT_NE(pm, nullptr);
  const std::string d = pszDir, n = getenv("ZM_PERM_NAME");
  if (getenv("ZM_PERM_NOUI")) pm->setNoUI(true);
  const bool b1 = pm->createDirectoryAtPath(W(d + "/rootonly/made-" + n), u"");
  const bool b2 = pm->setFileUID(getuid(), getgid(), (d + "/rootonly/made-" + n).c_str(), u"");
  const std::string sErr = GfUnicodeToUtf8(pm->currentError()).GetRawString();
  pm->resetAuth();
  const bool b3 = pm->removeItemAtPath(W(d + "/rootonly/gone-" + n), u"");
  printf("RESULT %d %d %d cancel=%d err=[%s]\n", b1, b2, b3, pm->cancel(), sErr.c_str());
}

TEST(PermissionsThroughPolkit, OneGrantIsReusedARefusalChangesNothing) {
  if (getuid() != 0) GTEST_SKIP() << "needs root (namespaces, a second user)";
  for (const char* p : {"/usr/bin/pkexec", "/usr/lib/polkit-1/polkitd", "/usr/bin/dbus-daemon"}) {
    if (!zemo::test::HaveProgram(p)) GTEST_SKIP() << p << " not installed";
  }
  zemo::test::CTempDir dir;
  const std::string d = dir.Path();
  ASSERT_EQ(chmod(d.c_str(), 0755), 0);
  ASSERT_EQ(mkdir((d + "/rootonly").c_str(), 0755), 0);
  for (const char* n : {"g", "d", "n"}) std::ofstream(d + "/rootonly/gone-" + n) << "x";
  // The helper through a wrapper that counts its starts.
  // pkexec hands on no variable of ours: the wrapper sets the test build's
  // seams (this test as a trusted parent, its own log and folder).
  char exe[4096] = {};
  ASSERT_GT(readlink("/proc/self/exe", exe, sizeof exe - 1), 0);
  std::ofstream(d + "/helper.sh") << "#!/bin/sh\necho start >> " << d << "/starts\n"
                                  << "export ZEMO_PRIV_HELPER_PARENT=" << exe
                                  << " ZEMO_PRIV_HELPER_LOG=" << d << "/helper.log"
                                  << " ZEMO_PRIV_HELPER_ROOTS=" << d << "\nexec "
                                  << ZEMO_PRIV_HELPER_EXE << "\n";
  ASSERT_EQ(chmod((d + "/helper.sh").c_str(), 0755), 0);
  std::ofstream(d + "/ns.sh")
      << "set -e\n"
         "mount -t tmpfs tmpfs /run/dbus 2>/dev/null || { mkdir -p /run/dbus; mount -t tmpfs tmpfs /run/dbus; }\n"
         "mkdir -p /etc/polkit-1/rules.d\n"
         "mount -t tmpfs tmpfs /etc/polkit-1/rules.d\n"
         "cat > /etc/polkit-1/rules.d/10-zemo-test.rules <<'R'\n"
         "polkit.addRule(function(action, subject) {\n"
         "  if (action.id == \"org.freedesktop.policykit.exec\") {\n"
         "    if (subject.user == \"zmgrant\") return polkit.Result.YES;\n"
         "    if (subject.user == \"zmdeny\") return polkit.Result.NO;\n"
         "  }\n"
         "});\n"
         "R\n"
         "cp /etc/passwd " << d << "/passwd; cp /etc/group " << d << "/group\n"
         "echo 'zmgrant:x:4301:4301:Grant:/tmp:/bin/sh' >> " << d << "/passwd\n"
         "echo 'zmdeny:x:4302:4302:Deny:/tmp:/bin/sh' >> " << d << "/passwd\n"
         "echo 'zmgrant:x:4301:' >> " << d << "/group; echo 'zmdeny:x:4302:' >> " << d << "/group\n"
         "mount --bind " << d << "/passwd /etc/passwd; mount --bind " << d << "/group /etc/group\n"
         "dbus-daemon --system --fork --nopidfile\n"
         "/usr/lib/polkit-1/polkitd --no-debug >/dev/null 2>&1 &\n"
         "gdbus wait --system --timeout 30 org.freedesktop.PolicyKit1\n"
         "run() { env -i PATH=/usr/bin:/bin ZM_PERM_DIR=" << d << " ZM_PERM_HELPER=" << d
      << "/helper.sh ZM_PERM_NAME=$2 $3 setpriv --reuid=$1 --regid=$1 --clear-groups " << exe
      << " --gtest_also_run_disabled_tests --gtest_filter=PermissionsChild.DISABLED_Run 2>/dev/null"
         " | grep '^RESULT' || true; }\n"
         "echo grant; run 4301 g\n"
         "echo starts $(wc -l < " << d << "/starts)\n"
         "echo deny; run 4302 d\n"
         "echo noui; run 4301 n ZM_PERM_NOUI=1\n"
         "echo starts $(wc -l < " << d << "/starts)\n";
  zemo::test::CChild ns;
  ASSERT_TRUE(ns.Start({"/usr/bin/unshare", "-m", "-p", "-f", "--mount-proc", "--kill-child",
                        "--propagation", "private", "/bin/sh", d + "/ns.sh"}));
  ASSERT_EQ(ns.Wait(120), 0) << ns.Out();
  const std::string out = ns.Out();
  // The grant: the folder made as root, given to the user, the helper
  // started once for both; after resetAuth the removal starts it again.
  EXPECT_NE(out.find("grant\nRESULT 1 1 1 cancel=0 err=[]\nstarts 2\n"), std::string::npos) << out;
  // The refusal: nothing done, the failure text; no-UI asks nobody.
  EXPECT_NE(out.find("deny\nRESULT 0 0 0 cancel=0 err=[PermissionsManager::getAuthorization : "
                     "authorization failed]\n"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("noui\nRESULT 0 0 0 cancel=0 err=[]\nstarts 2\n"), std::string::npos) << out;
  struct stat st {};
  ASSERT_EQ(stat((d + "/rootonly/made-g").c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 4301u);
  EXPECT_NE(access((d + "/rootonly/gone-g").c_str(), F_OK), 0);
  EXPECT_EQ(access((d + "/rootonly/gone-d").c_str(), F_OK), 0);
  EXPECT_EQ(access((d + "/rootonly/gone-n").c_str(), F_OK), 0);
  EXPECT_NE(access((d + "/rootonly/made-d").c_str(), F_OK), 0);
}

}  // namespace
