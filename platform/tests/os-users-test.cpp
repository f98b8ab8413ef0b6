// os-users-test.cpp: the operating-system users: names, the local account
// list against getent, the administrator test against id, the account
// record's Tic form, and the e-mail address from a real AccountsService on
// a private system bus.
#include "platform/zm-os-users.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "portable/streams/tav-stream.h"
#include "testsupport/child-process.h"
#include "testsupport/env-scope.h"
#include "testsupport/peer-process.h"
#include "testsupport/temp-dir.h"

namespace {

using CStr = TAV::CStringT<char>;

// Runs a program and gives its output without trailing newlines, so one-line answers compare
// directly. The exit status is not looked at: an empty result means either that the program did
// not start or that it printed nothing.
std::string Output(const std::vector<std::string>& args) {
  zemo::test::CChild c;
  if (!c.Start(args)) return "";
  c.Wait(30);
  std::string s = c.Out();
  while (!s.empty() && s.back() == '\n') s.pop_back();
  return s;
}

// USER is first a false name and then missing, and the answer must match id both times. The domain
// form is the plain name too, with no domain in front.
TEST(OsUsers, NamesComeFromThePasswordDatabaseNotTheEnvironment) {
  zemo::test::CEnvVarScope env({"USER"});
  setenv("USER", "someone-else", 1);
  const std::string sReal = Output({"/usr/bin/id", "-un"});
  ASSERT_FALSE(sReal.empty());
  EXPECT_EQ(QzSysUserName().GetRawString(), sReal);
  EXPECT_EQ(QzDomainUserName().GetRawString(), sReal);
  unsetenv("USER");
  EXPECT_EQ(QzSysUserName().GetRawString(), sReal);
  EXPECT_EQ(QzIsUserSystem(), getuid() == 0);
}

// Builds name|home|full name for each account from getent and compares the set with the list. Uids
// 1000 to 60000 count, both ends included, so root at 0 and an account at 65534 stay out.
TEST(OsUsers, LocalAccountsAreThoseOfGetentInTheUserRange) {
  std::set<std::string> expected;
  std::istringstream lines(Output({"/usr/bin/getent", "passwd"}));
  for (std::string line; std::getline(lines, line);) {
    std::vector<std::string> f;
    std::istringstream fields(line);
    for (std::string x; std::getline(fields, x, ':');) f.push_back(x);
    // The home folder is f[5], so six fields are needed. A line with an empty shell still passes:
    // "u:x:1000:1000::/home/u:" splits into exactly six, because getline yields no field after the
    // last colon.
    if (f.size() < 6) continue;
    const unsigned long uid = std::stoul(f[2]);
    // The full name is the comment field up to its first comma: "Ann,Room 1" gives "Ann". Without
    // a comma find returns npos and substr takes the whole field.
    if (uid >= 1000 && uid <= 60000) expected.insert(f[0] + "|" + f[5] + "|" + f[4].substr(0, f[4].find(',')));
  }
  TAV::CTavList<TavOsUserProps> list;
  TavOsUserProps first;
  // An entry put in beforehand shows that the call appends to the list and does not clear it.
  first.m_sAccountName = "kept";
  list.AddTail(first);
  TavTermErr err;
  CStr sErr;
  ASSERT_TRUE(TavGetLocalOsUserList(list, true, err, sErr));
  // The count is checked as well as the set, since a set would hide an account listed twice.
  ASSERT_EQ(static_cast<size_t>(list.GetCount()), expected.size() + 1);
  std::set<std::string> got;
  auto pos = list.GetHeadPosition();
  EXPECT_EQ(list.GetNext(pos).m_sAccountName, "kept");
  while (pos) {
    const TavOsUserProps& p = list.GetNext(pos);
    got.insert(std::string(p.m_sAccountName.GetRawString()) + "|" + p.m_sProfilePath.GetRawString() +
               "|" + p.m_sFullName.GetRawString());
  }
  EXPECT_EQ(got, expected);
}

TEST(OsUsers, AdministratorIsAMemberOfSudo) {
  bool bAdmin = false;
  CStr sErr;
  // Without a sudo group the question has no answer, and the call must fail instead of reporting
  // "not an administrator".
  if (Output({"/usr/bin/getent", "group", "sudo"}).empty()) {
    EXPECT_FALSE(TavMacIsCurrentUserInAdminGroup(bAdmin, sErr));
    return;
  }
  ASSERT_TRUE(TavMacIsCurrentUserInAdminGroup(bAdmin, sErr)) << sErr.GetRawString();
  // Given a name, id reads the group database rather than the groups of the running process. The
  // added spaces make the search match whole names, so "sudoers" is not taken for "sudo".
  const std::string sGroups = " " + Output({"/usr/bin/id", "-Gn", Output({"/usr/bin/id", "-un"})}) + " ";
  EXPECT_EQ(bAdmin, sGroups.find(" sudo ") != std::string::npos);
}

TEST(OsUsers, LogonIsRefusedAndTheHooksDoNothing) {
  TavTermErr err;
  CStr sErr;
  // The refused logon must leave the handle alone, so it starts with a value that is easy to
  // recognise.
  intptr_t h = 77;
  EXPECT_FALSE(TavLogonUser("root", "anything", h, err, sErr));
  EXPECT_EQ(h, 77);
  EXPECT_EQ(sErr, "not supported");
  EXPECT_TRUE(TavImpersonateUser(-1, err, sErr));
  EXPECT_TRUE(TavRevertImpersonation(-1, err, sErr));
  // Unlike the handle above, this output is cleared on failure, so the old "x" must be gone.
  CStr sGroup = "x";
  EXPECT_FALSE(TavGetPrimaryGroupOfUser("root", sGroup, sErr));
  EXPECT_TRUE(sGroup.IsEmpty());
  EXPECT_EQ(sErr, "not implemented");
}

// Reads records until the stream ends and stops at the first bad one; those read before it stay in
// out. The cast is needed because the stream takes a string it could also write to, though it is
// opened for reading here.
bool ReadAll(const CStr& sTic, TAV::CTavList<TavOsUserProps>& out, CStr& sErr) {
  TavStrStream stream(const_cast<CStr&>(sTic));
  TavTermErr err;
  if (!stream.Open(true, err, sErr)) return false;
  while (!stream.IsEof()) {
    TavOsUserProps p;
    if (!p.GetTic(stream, err, sErr)) return false;
    out.AddTail(p);
  }
  return true;
}

TEST(OsUserProps, TicForm) {
  TavOsUserProps p;
  p.m_sAccountName = "abc";
  CStr sTic;
  {
    TavStrStream stream(sTic);
    TavTermErr err;
    CStr sErr;
    ASSERT_TRUE(stream.Open(false, err, sErr) && p.PutTic(stream, err, sErr));
  }
  // Text is written as key, length, value and a bar, and the flag as o=0 or o=1. Empty fields are
  // written too: 9 characters up to the account's bar, 5 for each of the four empty texts, 4 for
  // the flag and 1 for the closing bracket make 34.
  EXPECT_EQ(sTic, "[a:3:abc|p:0:|n:0:|d:0:|o=0|e:0:|]");
  EXPECT_EQ(sTic.GetLength(), 34);

  // Fields may come in another order, and unknown ones are skipped in both forms, z:4:skip and
  // x=17. The flag is set by 1 but not by 2. The length decides where a text ends, so a:3:a|:
  // holds the bar and colon as data. The last row has two records back to back.
  struct {
    const char* in;
    const char* account;
    const char* full;
    bool flag;
    int count;
  } rows[] = {
      {"[n:3:Bob|a:1:b|]", "b", "Bob", false, 1},
      {"[a:1:b|z:4:skip|n:3:Bob|]", "b", "Bob", false, 1},
      {"[a:1:b|x=17|n:3:Bob|o=1|]", "b", "Bob", true, 1},
      {"[a:1:b|o=2|]", "b", "", false, 1},
      {"[a:3:a|:|n:0:|]", "a|:", "", false, 1},
      {"[a:1:x|][a:1:y|]", "x", "", false, 2},
  };
  for (const auto& r : rows) {
    TAV::CTavList<TavOsUserProps> list;
    CStr sErr;
    ASSERT_TRUE(ReadAll(r.in, list, sErr)) << r.in << ": " << sErr.GetRawString();
    ASSERT_EQ(list.GetCount(), r.count) << r.in;
    const TavOsUserProps& q = list.GetHead();
    EXPECT_EQ(q.m_sAccountName, r.account) << r.in;
    EXPECT_EQ(q.m_sFullName, r.full) << r.in;
    EXPECT_EQ(q.m_bFlagO, r.flag) << r.in;
  }
  TAV::CTavList<TavOsUserProps> list;
  CStr sErr;
  // The failures are a record without its opening bracket, a text longer than its length (1 takes
  // "x", then "y" stands where the bar belongs), and a record that ends before its closing
  // bracket.
  EXPECT_FALSE(ReadAll("a:1:x|]", list, sErr));
  EXPECT_NE(sErr.Find("bad type"), -1) << sErr.GetRawString();
  EXPECT_FALSE(ReadAll("[a:1:xy]", list, sErr));
  EXPECT_NE(sErr.Find("string delimiter wrong"), -1) << sErr.GetRawString();
  EXPECT_FALSE(ReadAll("[a:1:x|", list, sErr));

  // A record from another peer survives a read and a write.
  const CStr sPeer = "[a:1:b|p:2:/h|n:3:Bob|d:3:DOM|o=1|e:2:ee|]";
  // The record fills all six fields in the order in which they are written, so the text must come
  // back unchanged.
  TAV::CTavList<TavOsUserProps> one;
  ASSERT_TRUE(ReadAll(sPeer, one, sErr));
  CStr sBack;
  TavStrStream out(sBack);
  TavTermErr err;
  ASSERT_TRUE(out.Open(false, err, sErr) && one.GetHead().PutTic(out, err, sErr));
  EXPECT_EQ(sBack, sPeer);
}

TEST(OsUsers, NoEmailForRoot) {
  if (getuid() != 0) GTEST_SKIP() << "runs as root only";
  EXPECT_TRUE(QzSysUserEmail().IsEmpty());
}

// A private system bus with AccountsService on it, in a mount namespace of
// its own (its state folder on a tmpfs, a password file with one more
// user): a process of that user reads its address.
TEST(OsUsers, EmailFromAccountsService) {
  if (getuid() != 0) GTEST_SKIP() << "needs root (a mount namespace and a second user)";
  if (!zemo::test::HaveProgram("/usr/libexec/accounts-daemon") ||
      !zemo::test::HaveProgram("/usr/bin/dbus-daemon") ||
      !zemo::test::HaveProgram("/usr/bin/gdbus")) {
    GTEST_SKIP() << "accountsservice, dbus-daemon or gdbus not installed";
  }
  zemo::test::CTempDir dir;
  const std::string d = dir.Path();
  ASSERT_EQ(chmod(d.c_str(), 0755), 0);  // the user reaches the bus's socket there
  const std::string sBus = "unix:path=" + d + "/bus";
  // The policy lets any user own names and send messages, so that the service can claim its name
  // and the added user can call it.
  std::ofstream(d + "/bus.conf")
      << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\" "
         "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
         "<busconfig><type>system</type><listen>"
      << sBus
      << "</listen><auth>EXTERNAL</auth>"
         "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
         "<allow eavesdrop=\"true\"/><allow own=\"*\"/>"
         "<allow user=\"*\"/></policy>"
         "<includedir>/usr/share/dbus-1/system.d</includedir></busconfig>\n";
  // The bus and the service in mount and process namespaces of their own
  // (both must see the added user; the namespace's end ends them both).
  std::ofstream(d + "/start.sh")
      << "set -e\n"
         "mkdir -p /var/lib/AccountsService\n"
         "mount -t tmpfs tmpfs /var/lib/AccountsService\n"
         "mkdir /var/lib/AccountsService/users\n"
         "printf '[User]\\nEmail=ann@example.org\\n' > /var/lib/AccountsService/users/zmmail\n"
         "cp /etc/passwd " << d << "/passwd\n"
         "echo 'zmmail:x:4242:4242:Zm Mail:/tmp:/bin/sh' >> " << d << "/passwd\n"
         "mount --bind " << d << "/passwd /etc/passwd\n"
         "dbus-daemon --config-file=" << d << "/bus.conf --fork --nopidfile\n"
         "echo bus ready\n"
         "/usr/libexec/accounts-daemon &\n"
         "wait\n";
  // Declared after dir, so it is destroyed before the folder that holds its socket and script.
  zemo::test::CChild daemon;
  // The shell is the first process of a new process namespace, and private propagation keeps the
  // tmpfs and the bound password file from appearing in the machine's own mounts.
  ASSERT_TRUE(daemon.Start({"/usr/bin/unshare", "-m", "-p", "-f", "--kill-child",
                            "--propagation", "private", "/bin/sh", d + "/start.sh"},
                           {"DBUS_SYSTEM_BUS_ADDRESS=" + sBus}));
  // The script prints this after dbus-daemon has returned but before accounts-daemon starts, so
  // the service needs the separate wait below.
  ASSERT_TRUE(daemon.WaitFor("bus ready", 30)) << daemon.Out();
  // Until the service owns its name on the bus (bounded).
  {
    zemo::test::CChild wait;
    // The program's own limit of 30 seconds is shorter than the outer one, so a service that never
    // appears shows up as a failed exit status.
    ASSERT_TRUE(wait.Start({"/usr/bin/gdbus", "wait", "--system", "--timeout", "30",
                            "org.freedesktop.Accounts"},
                           {"DBUS_SYSTEM_BUS_ADDRESS=" + sBus}));
    ASSERT_EQ(wait.Wait(40), 0) << wait.Out() << daemon.OutNow();
  }
  // The user's own process.
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  // The child stays outside the mount namespace, so the added passwd line is there for the bus and
  // the service but not for the child. Its address comes back through the pipe.
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    close(fds[0]);
    setenv("DBUS_SYSTEM_BUS_ADDRESS", sBus.c_str(), 1);
    // The order matters: once setuid has given up root, the groups can no longer be changed. Exit
    // code 2 means this step failed, 3 that the address was not written whole.
    if (setgroups(0, nullptr) != 0 || setgid(4242) != 0 || setuid(4242) != 0) _exit(2);
    const CStr sEmail = QzSysUserEmail();
    const ssize_t n = write(fds[1], sEmail.GetRawString(), size_t(sEmail.GetLength()));
    // _exit leaves without running the exit handlers and destructors copied from the test process.
    _exit(n == sEmail.GetLength() ? 0 : 3);
  }
  // While the parent holds a write end, read never reports the end of the data and the loop below
  // would not finish.
  close(fds[1]);
  std::string sGot;
  char buf[256];
  for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) sGot.append(buf, size_t(n));
  close(fds[0]);
  int status = 0;
  // The child is reaped only after the pipe is drained, so it cannot be stuck writing while the
  // parent waits for it.
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(sGot, "ann@example.org") << daemon.OutNow();
}

}  // namespace
