// priv-helper-test.cpp: the privileged helper run as a process: the
// requests it refuses (and that nothing of them happens), the forms it
// accepts, its parent check, its log, and the install commands (the
// server's folders, the silent update's checks and its private HOME).
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/zm-priv-ops.h"
#include "programs/zemo-priv-helper/zm-priv-policy.h"
#include "testsupport/child-process.h"
#include "testsupport/peer-process.h"
#include "testsupport/temp-dir.h"

#ifndef ZEMO_PRIV_HELPER_EXE
#error "the test needs the helper's path"
#endif

namespace {

using Req = std::vector<std::string>;

// A file that cannot be opened gives "", the same as an empty one, so a check for an expected text
// fails without a separate existence check.
std::string ReadFile(const std::string& sPath) {
  std::ifstream f(sPath);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

// readlink writes no terminating zero, so the length comes from `n`. The path has to be the one
// /proc reports: Env() names it as the allowed parent, and the log test looks for the same text
// after "parent=".
std::string SelfExe() {
  char buf[4096] = {};
  const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  return n > 0 ? std::string(buf, size_t(n)) : "";
}

// lstat reports on a link itself and not on its target. When it fails the struct stays all zeros,
// so mode and owner both read 0; an owner of 0 alone does not show that the path exists.
struct stat Lstat(const std::string& s) {
  struct stat st {};
  lstat(s.c_str(), &st);
  return st;
}

// The temporary stream is closed at the end of its statement, so the whole body is on disk before
// the script is made executable and run.
void WriteScript(const std::string& sPath, const std::string& sBody) {
  std::ofstream(sPath) << "#!/bin/sh\n" << sBody;
  chmod(sPath.c_str(), 0755);
}

// Each test gets its own folder with a product root, a log and a recording systemctl, and Env()
// points the helper at them. Serve() drives the helper through requests on its standard input,
// Commands() through words on its command line; the tests then compare the answers with the files,
// the modes and the log left behind.
class PrivHelper : public ::testing::Test {
 protected:
  void SetUp() override {
    // The skip leaves only this function, so a derived SetUp() has to ask IsSkipped() before it
    // goes on.
    if (getuid() != 0) GTEST_SKIP() << "the helper's work needs root";
    m_sRoot = m_dir.File("product");
    ASSERT_EQ(mkdir(m_sRoot.c_str(), 0755), 0);
    m_sLog = m_dir.File("helper.log");
    m_sSystemctl = m_dir.File("systemctl");
    // Appends one line per call with the arguments joined by spaces, for example "start
    // zemo-server.service", so a test can compare the calls and their order.
    WriteScript(m_sSystemctl, "echo \"$*\" >> " + m_dir.File("systemctl.calls") + "\n");
  }

  // The seams of the test build: this test is the trusted parent.
  std::vector<std::string> Env() const {
    // The parent entry has to stay first: ServesOnlyAProgramOfTheProduct drops it with
    // erase(begin()). SUDO_USER names the calling account, and the log is expected to show it as
    // uid=65534 although the test itself runs as root.
    return {
        "ZEMO_PRIV_HELPER_PARENT=" + SelfExe(),        "ZEMO_PRIV_HELPER_LOG=" + m_sLog,
        "ZEMO_PRIV_HELPER_ROOTS=" + m_sRoot,           "ZEMO_PRIV_HELPER_SYSTEMCTL=" + m_sSystemctl,
        "ZEMO_PRIV_HELPER_DATA=" + m_dir.File("data"), "SUDO_USER=nobody"};
  }

  // The answer lines of `requests`, after "ready".
  std::vector<std::string> Serve(const std::vector<Req>& requests) {
    // The requests are joined into one input for a single helper process, so they run in order and
    // a later one can build on what an earlier one made.
    std::string sIn;
    for (const Req& r : requests) sIn += ZmOpEncodeRequest(r);
    zemo::test::CChild c;
    EXPECT_TRUE(c.Start({ZEMO_PRIV_HELPER_EXE}, Env(), sIn));
    // The exit code has to be 0 even when every request was refused; a refusal shows in its answer
    // line only.
    EXPECT_EQ(c.Wait(60), 0) << c.Out();
    std::vector<std::string> lines;
    std::istringstream in(c.Out());
    for (std::string s; std::getline(in, s);) lines.push_back(s);
    // An ASSERT cannot be used in a function that returns a value, so the empty case is reported
    // here and the `if` below keeps lines[0] from being read.
    EXPECT_FALSE(lines.empty());
    if (!lines.empty()) {
      EXPECT_EQ(lines[0], "ready");
      // Without the greeting, answer i belongs to request i.
      lines.erase(lines.begin());
    }
    return lines;
  }

  // Runs the helper with `words` as its arguments and returns what it printed. The exit code is
  // not looked at because failing commands come through here too; callers judge by the text.
  std::string Commands(const std::vector<std::string>& words,
                       const std::vector<std::string>& extraEnv = {}) {
    std::vector<std::string> args = {ZEMO_PRIV_HELPER_EXE};
    args.insert(args.end(), words.begin(), words.end());
    std::vector<std::string> env = Env();
    env.insert(env.end(), extraEnv.begin(), extraEnv.end());
    zemo::test::CChild c;
    EXPECT_TRUE(c.Start(args, env));
    c.Wait(120);
    return c.Out();
  }

  zemo::test::CTempDir m_dir;
  std::string m_sRoot, m_sLog, m_sSystemctl;
};

// Sends the whole table to one helper process, then checks three things: the answers, that the
// files are as before, and the reasons in the log.
TEST_F(PrivHelper, RefusesWhatLeavesTheProductsFoldersOrNamesNoRealAccount) {
  const std::string r = m_sRoot;
  // The mode is set explicitly after the file is made, so the later check for 0644 does not depend
  // on the umask.
  std::ofstream(r + "/f") << "x";
  ASSERT_EQ(chmod((r + "/f").c_str(), 0644), 0);
  ASSERT_EQ(symlink("/etc", (r + "/etc-link").c_str()), 0);
  // Lies beside the product folder and not in it, so "/../outside" from the product folder climbs
  // to this very file.
  const std::string sOutside = m_dir.File("outside");
  std::ofstream(sOutside) << "secret";
  struct Case {
    const char* pszWhat;
    Req request;
  };
  const Case cases[] = {
      {"any program", {"run", "/bin/sh", "-c", "touch " + m_dir.File("ran")}},
      {"a program by a relative name", {"run", "sh", "-c", "true"}},
      {"systemctl on another unit", {"run", "/usr/bin/systemctl", "stop", "ssh.service"}},
      {"systemctl with another verb", {"run", "/usr/bin/systemctl", "mask", "zemo-server.service"}},
      {"touch without the end of options", {"run", "/usr/bin/touch", r + "/t"}},
      {"touch outside", {"run", "/usr/bin/touch", "--", m_dir.File("touched")}},
      {"removing outside", {"remove", sOutside}},
      {"a path that climbs out", {"remove", r + "/../outside"}},
      {"a relative path", {"remove", "outside"}},
      {"a folder link out", {"chmod", "644", r + "/etc-link/hostname"}},
      {"making a folder outside", {"mkdir-p", m_dir.File("made/here")}},
      {"an unknown user", {"chown-r", "4242424", r}},
      {"an unknown owner name", {"chown", "no-such-user-zm", r + "/f"}},
      {"an unknown id", {"set-file-uid", r + "/f", "4242424", "0"}},
      {"an unknown group", {"chgrp", "4242424", r + "/f"}},
      {"a set-user-id mode", {"chmod", "4755", r + "/f"}},
      {"a set-group-id mode, recursive", {"chmod-r", "2755", r}},
      {"copying a file the caller may not read", {"move-item", sOutside, r + "/copy", "1"}},
      {"a link made outside", {"sym-link", m_dir.File("link"), r}},
      {"an owner change outside", {"set-file-uid", sOutside, "65534", "65534"}},
      {"the root folder", {"xattr-clear-r", "/"}},
  };
  // Keeps the order of `cases`, so one index serves for the answer and for its description.
  std::vector<Req> requests;
  for (const Case& c : cases) requests.push_back(c.request);
  const std::vector<std::string> lines = Serve(requests);
  // Has to stop the test on a mismatch, since the loop uses the answer's index to read `cases`.
  ASSERT_EQ(lines.size(), std::size(cases));
  for (size_t i = 0; i < lines.size(); i++) {
    // An answer is the result and then errno, so a refusal reads "-1 13" on Linux. It is the same
    // for each kind of refusal; the reason is found only in the log.
    EXPECT_EQ(lines[i], "-1 " + std::to_string(EACCES)) << cases[i].pszWhat;
  }
  // Nothing of them happened.
  EXPECT_NE(access(m_dir.File("ran").c_str(), F_OK), 0);
  EXPECT_NE(access(m_dir.File("touched").c_str(), F_OK), 0);
  EXPECT_EQ(ReadFile(sOutside), "secret");
  EXPECT_NE(access(m_dir.File("made").c_str(), F_OK), 0);
  EXPECT_NE(access((r + "/copy").c_str(), F_OK), 0);
  // The mask 07777 takes in the set-user-id, set-group-id and sticky bits, so a 4755 that had got
  // through would show here.
  EXPECT_EQ(Lstat(r + "/f").st_mode & 07777, 0644u);
  EXPECT_EQ(Lstat(r + "/f").st_uid, 0u);
  EXPECT_EQ(Lstat(sOutside).st_uid, 0u);
  EXPECT_EQ(Lstat(m_sRoot).st_uid, 0u);
  // Each one logged with its reason.
  const std::string sLog = ReadFile(m_sLog);
  EXPECT_NE(sLog.find("refused: program not allowed: /bin/sh: \"run\" \"/bin/sh\""),
            std::string::npos)
      << sLog;
  EXPECT_NE(sLog.find("refused: systemctl argument refused: ssh.service"), std::string::npos);
  EXPECT_NE(sLog.find("refused: a path with \".\" or \"..\""), std::string::npos);
  // The log gives the path as it was requested, with the link in it, and not the place under /etc
  // that it leads to.
  EXPECT_NE(sLog.find("refused: outside the product's folders and the user's home: " + r +
                      "/etc-link/hostname"),
            std::string::npos);
  EXPECT_NE(sLog.find("refused: mode refused: 4755"), std::string::npos);
  EXPECT_NE(sLog.find("refused: no such user or group: 4242424"), std::string::npos);
}

// The requests build on each other: the folders are made, given to another owner and opened, then
// a file is touched in them, brought to a second name and removed there. Moving one of them
// changes what the later ones find.
TEST_F(PrivHelper, DoesTheRequestsTheProductMakesAndLogsThem) {
  const std::string r = m_sRoot;
  const std::vector<std::string> lines = Serve({
      {"ping"},
      {"mkdir-p", r + "/a/b"},
      {"set-file-uid", r + "/a", "65534", "65534"},
      {"chown-r", "nobody", r + "/a/b"},
      {"chmod", "1777", r + "/a"},
      {"run", "/usr/bin/touch", "--", r + "/a/t"},
      {"run", "/usr/bin/systemctl", "start", "zemo-server.service"},
      {"run", "/usr/bin/systemctl", "daemon-reload"},
      {"move-item", r + "/a/t", r + "/moved", "1"},
      {"remove", r + "/moved"},
  });
  // "0 0" is result 0 with errno 0.
  const std::vector<std::string> want(lines.size(), "0 0");
  EXPECT_EQ(lines, want);
  EXPECT_EQ(Lstat(r + "/a").st_uid, 65534u);
  EXPECT_EQ(Lstat(r + "/a/b").st_uid, 65534u);
  // 1777 goes through where 4755 and 2755 are refused in the test above: the sticky bit is
  // accepted, the set-user-id and set-group-id bits are not.
  EXPECT_EQ(Lstat(r + "/a").st_mode & 07777, 01777u);
  // The source is still there after the move-item request, so that form left the original in
  // place; only the second name was removed.
  EXPECT_EQ(access((r + "/a/t").c_str(), F_OK), 0);
  EXPECT_NE(access((r + "/moved").c_str(), F_OK), 0);
  // The requests named /usr/bin/systemctl, yet the calls landed in the recording script, so the
  // machine's own services were not touched.
  EXPECT_EQ(ReadFile(m_dir.File("systemctl.calls")), "start zemo-server.service\ndaemon-reload\n");
  const std::string sLog = ReadFile(m_sLog);
  EXPECT_NE(sLog.find("uid=65534 parent=" + SelfExe() + " done: \"mkdir-p\" \"" + r + "/a/b\""),
            std::string::npos)
      << sLog;
  EXPECT_NE(sLog.find("run: errno 0 status 0: \"run\" \"/usr/bin/touch\""), std::string::npos);
  struct stat st {};
  ASSERT_EQ(stat(m_sLog.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u) << "the log is root's alone";
}

// Another program than the product's: no "ready", nothing served, the
// refusal logged.
TEST_F(PrivHelper, ServesOnlyAProgramOfTheProduct) {
  std::vector<std::string> env = Env();
  env.erase(env.begin());  // this test is no longer a trusted parent
  zemo::test::CChild c;
  // The shell forks the helper: the shell is its parent.
  ASSERT_TRUE(c.Start({"/bin/sh", "-c", std::string(ZEMO_PRIV_HELPER_EXE) + "; echo rc=$?"}, env,
                      ZmOpEncodeRequest({"mkdir-p", m_sRoot + "/never"})));
  // This is the shell's own status, 0 from its last echo. The helper's status is the rc= in the
  // output. The command after the semicolon also keeps the shell alive as the parent instead of
  // being replaced by the helper.
  ASSERT_EQ(c.Wait(60), 0);
  // Compared whole, so a "ready" before the refusal would fail here as well.
  EXPECT_EQ(c.Out(), "rc=1\n");
  EXPECT_NE(access((m_sRoot + "/never").c_str(), F_OK), 0);
  // The text ends at "/" because /bin/sh may lead to a different shell on each system, and the
  // path after it differs.
  EXPECT_NE(ReadFile(m_sLog).find("refused: not started by a program of the product: /"),
            std::string::npos)
      << ReadFile(m_sLog);
  // The install commands refuse the same way.
  zemo::test::CChild c2;
  // The final ":" makes the shell end with 0 whatever the helper returned, which the check of
  // Wait() below relies on.
  ASSERT_TRUE(
      c2.Start({"/bin/sh", "-c", std::string(ZEMO_PRIV_HELPER_EXE) + " --install-server; :"}, env));
  ASSERT_EQ(c2.Wait(60), 0);
  EXPECT_NE(c2.Out().find("Install Failed not started by a program of the product"),
            std::string::npos)
      << c2.Out();
  EXPECT_NE(c2.Out().find("childpid = "), std::string::npos);
  EXPECT_NE(access(m_dir.File("data").c_str(), F_OK), 0);
}

// Starts from folders that already exist with the wrong owner and mode, so it shows that the
// install corrects them and does not merely create missing ones.
TEST_F(PrivHelper, TheServersFoldersBecomeRootsAndPrivate) {
  const std::string d = m_dir.File("data");
  // An old installation's folders, open to all, with a shared key.
  ASSERT_EQ(mkdir(d.c_str(), 0777), 0);
  ASSERT_EQ(mkdir((d + "/server").c_str(), 0777), 0);
  // mkdir's mode is cut down by the umask, to 0755 with a umask of 022, so the open mode has to be
  // set again.
  ASSERT_EQ(chmod((d + "/server").c_str(), 0777), 0);
  ASSERT_EQ(chown((d + "/server").c_str(), 65534, 65534), 0);
  const std::string out = Commands({"--install-server", "--start-install"});
  // The pid differs in each run, so the first line is taken from the output and reused to build
  // the expected text. Without a newline, npos + 1 wraps to 0, the line is empty and the next
  // check stops the test.
  const std::string sPid = out.substr(0, out.find('\n') + 1);
  ASSERT_EQ(sPid.rfind("childpid = ", 0), 0u) << out;
  // Both commands run in one process, so the same childpid line comes before each result, for
  // example "childpid = 71" and INSTALL-OK, twice over.
  EXPECT_EQ(out, sPid + "INSTALL-OK\r\n" + sPid + "INSTALL-OK\r\n");
  EXPECT_EQ(Lstat(d + "/server").st_mode & 07777, 0700u);
  EXPECT_EQ(Lstat(d + "/server").st_uid, 0u);
  EXPECT_EQ(Lstat(d + "/server").st_gid, 0u);
  EXPECT_EQ(Lstat(d).st_mode & 07777, 0755u);
  EXPECT_NE(access((d + "/zemo-server.key").c_str(), F_OK), 0) << "no key ships";
  EXPECT_NE(access((d + "/server/zemo-server.key").c_str(), F_OK), 0);
  // The file holds the word "install" until --complete-install replaces it with the version, as
  // the end of this test checks.
  EXPECT_EQ(ReadFile(d + "/version_installed.txt"), "install");
  EXPECT_EQ(ReadFile(m_dir.File("systemctl.calls")), "daemon-reload\nenable zemo-server.service\n");
  const std::string done = Commands({"--complete-install"});
  EXPECT_NE(done.find("INSTALL-OK"), std::string::npos) << done;
  EXPECT_EQ(ReadFile(d + "/version_installed.txt"), "2.6.4.4");
}

// Each case runs a helper of its own, and the message is compared whole, up to its "\r\n". A
// change of wording in the helper has to be made here too.
TEST_F(PrivHelper, CommandArgumentsAreChecked) {
  struct Case {
    std::vector<std::string> words;
    const char* pszLine;
  };
  const Case cases[] = {
      {{"--install-zemo"}, "Install Failed must provide onwer group info\r\n"},
      {{"--install-zemo", "4242424", "0", m_sRoot + "/x.deb"},
       "Install Failed no such user or group: 4242424 0\r\n"},
      {{"--install-zemo", "0", "0", "/etc/passwd"},
       "Install Failed outside the product's folders and the user's home: /etc/passwd\r\n"},
      {{"--update-profile", "/etc"}, "Install Failed not the calling user's home: /etc\r\n"},
      {{"--remove-profile", "/"}, "Uninstall Failed not the calling user's home: /\r\n"},
      {{"--remove-profile"}, "Uninstall Failed missing home folder\r\n"},
      {{"--silent-update", "/etc/passwd", "/etc/passwd.sig", "/k"},
       "Install Failed outside the product's folders and the user's home: /etc/passwd\r\n"},
  };
  for (const Case& c : cases) {
    const std::string out = Commands(c.words);
    ASSERT_EQ(out.rfind("childpid = ", 0), 0u) << out;
    // Skips the childpid line, which varies, and compares the rest.
    EXPECT_EQ(out.substr(out.find('\n') + 1), c.pszLine) << c.words[0];
  }
}

// The update: the signature by the configured keyring, the product's
// name, a newer version; apt-get then runs in a private folder that is
// gone afterwards.
class PrivHelperUpdate : public PrivHelper {
 protected:
  // Runs once for the suite, since keys and packages are costly to make: two signing keys with
  // their exported keyrings, and three packages. If a program is missing it returns early,
  // s_bReady stays false and SetUp() skips each test.
  static void SetUpTestSuite() {
    for (const char* p : {"/usr/bin/gpg", "/usr/bin/gpgv", "/usr/bin/dpkg-deb"}) {
      if (!zemo::test::HaveProgram(p)) return;
    }
    s_pDir = new zemo::test::CTempDir;
    for (const char* k : {"product", "other"}) {
      const std::string h = s_pDir->File(std::string("gnupg-") + k);
      mkdir(h.c_str(), 0700);
      zemo::test::CChild g;
      g.Start({"/usr/bin/gpg", "--batch", "--homedir", h, "--passphrase", "", "--quick-gen-key",
               std::string(k) + "@zemo.test", "ed25519", "sign", "never"});
      g.Wait(120);
      zemo::test::CChild e;
      // Without --armor the export is binary, the form gpgv reads as a keyring.
      e.Start({"/usr/bin/gpg", "--batch", "--homedir", h, "--output",
               s_pDir->File(std::string(k) + ".gpg"), "--export"});
      e.Wait(60);
    }
    for (const auto& [name, ver] : std::vector<std::pair<std::string, std::string>>{
             {"zemo", "9.0.0"}, {"zemo", "1.0.0"}, {"other", "9.0.0"}}) {
      const std::string root = s_pDir->File("pkg-" + name + ver);
      mkdir(root.c_str(), 0755);
      // dpkg-deb refuses a control folder whose mode is below 0755 or above 0775.
      mkdir((root + "/DEBIAN").c_str(), 0755);
      std::ofstream(root + "/DEBIAN/control")
          << "Package: " << name << "\nVersion: " << ver
          << "\nArchitecture: all\nMaintainer: t <t@zemo.test>\nDescription: t\n";
      zemo::test::CChild b;
      b.Start({"/usr/bin/dpkg-deb", "--build", root, s_pDir->File(name + ver + ".deb")});
      b.Wait(60);
    }
    // The steps above do not check their results, so readiness is judged by what they left: the
    // product's keyring and the package built last.
    s_bReady = access(s_pDir->File("product.gpg").c_str(), F_OK) == 0 &&
               access(s_pDir->File("other9.0.0.deb").c_str(), F_OK) == 0;
  }
  // gpg starts an agent for each home folder that would outlive the test, so the agents are
  // stopped before the folder they use is deleted.
  static void TearDownTestSuite() {
    if (s_pDir != nullptr) {
      for (const char* k : {"product", "other"}) {
        zemo::test::CChild g;
        g.Start({"/usr/bin/gpgconf", "--homedir", s_pDir->File(std::string("gnupg-") + k), "--kill",
                 "all"});
        g.Wait(30);
      }
    }
    delete s_pDir;
    s_pDir = nullptr;
  }
  void SetUp() override {
    PrivHelper::SetUp();
    if (IsSkipped()) return;
    if (!s_bReady) GTEST_SKIP() << "gpg, gpgv or dpkg-deb missing";
    // The recording apt-get: its arguments, its folder, HOME and its mode.
    WriteScript(m_dir.File("apt-get"),
                "echo \"args=$*\" > " + m_dir.File("apt.rec") + "\necho \"cwd=$(pwd)\" >> " +
                    m_dir.File("apt.rec") + "\necho \"home=$HOME tmp=$TMPDIR\" >> " +
                    m_dir.File("apt.rec") + "\nstat -c 'mode=%a owner=%u' \"$HOME\" >> " +
                    m_dir.File("apt.rec") + "\n");
    WriteScript(m_dir.File("dpkg-query"), "echo 2.6.4.4\n");
  }

  // `sDeb` copied into the product's folder and signed with `sSigner`.
  std::string Stage(const std::string& sDeb, const std::string& sSigner) {
    const std::string sDst = m_sRoot + "/zemo-update.deb";
    zemo::test::CChild cp;
    cp.Start({"/usr/bin/cp", s_pDir->File(sDeb), sDst});
    cp.Wait(30);
    // In batch mode gpg does not overwrite an existing output file. An earlier case's signature
    // would stay beside the new package and be checked in its place.
    unlink((sDst + ".sig").c_str());
    zemo::test::CChild s;
    s.Start({"/usr/bin/gpg", "--batch", "--homedir", s_pDir->File("gnupg-" + sSigner), "--output",
             sDst + ".sig", "--detach-sign", sDst});
    s.Wait(60);
    return sDst;
  }

  // Points the helper at the recording apt-get and dpkg-query, so even an accepted update installs
  // nothing on the machine.
  std::string Update(const std::string& sDeb, const std::string& sKey) {
    return Commands({"--silent-update", sDeb, sDeb + ".sig", sKey},
                    {"ZEMO_PRIV_HELPER_APT=" + m_dir.File("apt-get"),
                     "ZEMO_PRIV_HELPER_DPKG_QUERY=" + m_dir.File("dpkg-query")});
  }

  // Shared by the suite's tests and owned by it: made in SetUpTestSuite(), deleted in
  // TearDownTestSuite(). Tests should not change what is in it in a way another test would notice.
  static zemo::test::CTempDir* s_pDir;
  static bool s_bReady;
};
zemo::test::CTempDir* PrivHelperUpdate::s_pDir = nullptr;
bool PrivHelperUpdate::s_bReady = false;

TEST_F(PrivHelperUpdate, InstallsOnlyASignedNewerPackageOfTheProductInAPrivateHome) {
  const std::string sKey = s_pDir->File("product.gpg");
  // The helper rejects a keyring that others may write, so the mode is fixed here and not left to
  // the umask.
  ASSERT_EQ(chmod(sKey.c_str(), 0644), 0);
  const std::string sDeb = Stage("zemo9.0.0.deb", "product");
  const std::string out = Update(sDeb, sKey);
  EXPECT_NE(out.find("INSTALL-OK\r\n"), std::string::npos) << out;
  const std::string rec = ReadFile(m_dir.File("apt.rec"));
  // apt-get takes an argument for a file only when it contains a slash; a plain "zemo-update.deb"
  // would be looked up as a package name. Hence the "./" together with the package's folder as the
  // working folder.
  EXPECT_NE(rec.find("args=install -y ./zemo-update.deb\ncwd=" + m_sRoot + "\n"), std::string::npos)
      << rec;
  const size_t h = rec.find("home=");
  ASSERT_NE(h, std::string::npos);
  // Cuts out the text between "home=" and the next space. With "home=" at 40 and the space at 60,
  // it takes 60 - 40 - 5 = 15 characters from 45.
  const std::string sHome = rec.substr(h + 5, rec.find(' ', h) - h - 5);
  EXPECT_NE(sHome, "/tmp");
  EXPECT_NE(rec.find("tmp=" + sHome + "\n"), std::string::npos) << rec;
  // The mode was recorded by the script while apt-get was running, as the folder no longer exists
  // by now.
  EXPECT_NE(rec.find("mode=700 owner=0"), std::string::npos) << rec;
  EXPECT_NE(access(sHome.c_str(), F_OK), 0) << "the private folder is removed after";
}

TEST_F(PrivHelperUpdate, RefusesAnUpdateThatFailsACheck) {
  const std::string sKey = s_pDir->File("product.gpg");
  ASSERT_EQ(chmod(sKey.c_str(), 0644), 0);
  // A copy, because the suite's own keyring has to keep its mode for the other cases and tests.
  const std::string sLoose = m_dir.File("loose.gpg");
  {
    zemo::test::CChild cp;
    cp.Start({"/usr/bin/cp", sKey, sLoose});
    cp.Wait(30);
    chmod(sLoose.c_str(), 0666);
  }
  struct Case {
    const char* pszWhat;
    const char* pszDeb;
    const char* pszSigner;
    std::string sKey;
    const char* pszError;
  };
  // Each case departs from the accepted update in one point only, so the expected message shows
  // which check stopped it.
  const Case cases[] = {
      {"signed by another key", "zemo9.0.0.deb", "other", sKey, "signature check failed"},
      {"another package", "other9.0.0.deb", "product", sKey, "not our package: other"},
      {"an older version", "zemo1.0.0.deb", "product", sKey, "not a newer version: 1.0.0"},
      {"a keyring others may write", "zemo9.0.0.deb", "product", sLoose,
       "the keyring may be written by others than root"},
      {"no keyring", "zemo9.0.0.deb", "product", "/nonexistent.gpg", "no keyring file"},
  };
  for (const Case& c : cases) {
    // Removes any earlier record, so a file found at the end of the loop can only come from this
    // case.
    unlink(m_dir.File("apt.rec").c_str());
    const std::string out = Update(Stage(c.pszDeb, c.pszSigner), c.sKey);
    EXPECT_NE(out.find(std::string("Install Failed ") + c.pszError), std::string::npos)
        << c.pszWhat << ": " << out;
    EXPECT_EQ(out.find("INSTALL-OK"), std::string::npos) << c.pszWhat;
    EXPECT_NE(access(m_dir.File("apt.rec").c_str(), F_OK), 0) << c.pszWhat << ": apt-get ran";
  }
}

// Which parents the helper serves: the product's programs where the
// package installs them or beside the helper in its build tree.
TEST(PrivHelperPolicy, TrustsOnlyTheProductsOwnPrograms) {
  // Against this path a program in the build tree counts when its folder and file name agree, as
  // in programs/zemo/zemo; zemo/zemo-server does not. One in the helper's own folder counts too,
  // as zemo-share does.
  const std::string sSelf = "/src/build/programs/zemo-priv-helper/zemo-priv-helper";
  struct Case {
    const char* pszExe;
    bool bTrusted;
  };
  // A known name is not enough: zemo passes in /usr/bin but not in /usr/local/bin or /tmp, and
  // neither a bare name nor an empty path is accepted.
  const Case cases[] = {
      {"/usr/bin/zemo", true},
      {"/usr/bin/zemo-server", true},
      {"/usr/lib/zemo/zemo-explorer", true},
      {"/src/build/programs/zemo/zemo", true},
      {"/src/build/programs/zemo-server/zemo-server", true},
      {"/src/build/programs/zemo-priv-helper/zemo-share", true},
      {"/usr/bin/bash", false},
      {"/usr/bin/pkexec", false},
      {"/usr/local/bin/zemo", false},
      {"/tmp/zemo", false},
      {"/src/build/programs/zemo/zemo-server", false},
      {"/home/ann/programs/zemo/zemo", false},
      {"zemo", false},
      {"", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ZmPrivParentTrusted(c.pszExe, sSelf), c.bTrusted) << c.pszExe;
  }
}

// Paths in the caller's home: inside it, never the home itself, never
// through a link that leaves it.
TEST(PrivHelperPolicy, APathInTheHomeIsResolvedBeforeItIsChecked) {
  zemo::test::CTempDir dir;
  // The temporary folder may itself lie behind a link. The expected results are resolved paths, so
  // the home has to be resolved first or they would not match.
  char szReal[4096] = {};
  ASSERT_NE(realpath(dir.Path().c_str(), szReal), nullptr);
  const std::string h = std::string(szReal) + "/home";
  ASSERT_EQ(mkdir(h.c_str(), 0755), 0);
  ASSERT_EQ(mkdir((h + "/docs").c_str(), 0755), 0);
  ASSERT_EQ(symlink("/etc", (h + "/etc-link").c_str()), 0);
  ASSERT_EQ(symlink("docs", (h + "/docs-link").c_str()), 0);
  ZmPrivCaller caller;
  caller.uid = 4242;
  caller.sHome = h;
  struct Case {
    std::string sPath;
    bool bOk;
    std::string sSafe;
  };
  // Links in the folders above are followed, so docs-link/a becomes docs/a, while the last name is
  // left as it is. Folders that do not exist yet are accepted. "." is refused even where it stays
  // inside, and "-other" shows that a path merely beginning with the home's text is not in it.
  const Case cases[] = {
      {h + "/docs/a", true, h + "/docs/a"},
      {h + "/new/deeper/b", true, h + "/new/deeper/b"},
      {h + "//docs///a", true, h + "/docs/a"},
      {h + "/docs-link/a", true, h + "/docs/a"},
      {h + "/etc-link", true, h + "/etc-link"},  // the link itself, never followed
      {h + "/etc-link/passwd", false, ""},
      {h + "/docs/../../x", false, ""},
      {h + "/./docs", false, ""},
      {h, false, ""},
      {h + "-other/a", false, ""},
      {"/etc/passwd", false, ""},
      {"docs/a", false, ""},
      {"/", false, ""},
  };
  for (const Case& c : cases) {
    std::string sSafe, sWhy;
    EXPECT_EQ(ZmPrivCheckPath(caller, c.sPath, true, sSafe, sWhy), c.bOk)
        << c.sPath << ": " << sWhy;
    // A refusal has to leave the resolved path empty, so that a caller has nothing to work with.
    EXPECT_EQ(sSafe, c.sSafe) << c.sPath;
  }
  // The product's folders are not the home's.
  std::string sSafe, sWhy;
  // The flag confines the check to the caller's home: the same path is refused with true and
  // accepted with false.
  EXPECT_FALSE(ZmPrivCheckPath(caller, "/var/lib/zemo/server/users.tix", true, sSafe, sWhy));
  EXPECT_TRUE(ZmPrivCheckPath(caller, "/var/lib/zemo/server/users.tix", false, sSafe, sWhy));
  EXPECT_TRUE(
      ZmPrivCheckPath(caller, "/etc/systemd/system/zemo-server.service", false, sSafe, sWhy));
  // In the systemd folder the product's own unit is accepted, not the folder as a whole.
  EXPECT_FALSE(ZmPrivCheckPath(caller, "/etc/systemd/system/ssh.service", false, sSafe, sWhy));
  // The match is by whole folder name, so "zemo-other" does not pass for "zemo".
  EXPECT_FALSE(ZmPrivCheckPath(caller, "/var/lib/zemo-other/x", false, sSafe, sWhy));
}

}  // namespace
