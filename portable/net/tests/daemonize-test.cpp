// daemonize-test.cpp: the daemon's switch to its service user. Each switch
// runs in a forked child, which reports what the kernel then says of it:
// its ids and groups, whether a file only root may read opens, whether
// root comes back. Faults pinned: "/service=1000:" left the process in
// group 0 with root's groups, and a user id without a passwd entry was
// taken as it stood.
#include "portable/net/tav-daemonize.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

#include "testsupport/temp-dir.h"

namespace {

using CStr = TAV::CStringT<char>;

// What the child reports after its switch.
struct CSwitchReport {
  bool bRan = false;  // the child answered in time
  bool bOk = false;   // the switch said it worked
  std::string sErr;
  uid_t uid = 0;
  gid_t gid = 0;
  std::vector<gid_t> groups;  // sorted
  int nReadErrno = 0;         // 0: the root-only file opened
  bool bRootBack = false;     // setuid(0) worked afterwards
};

// Forks, switches to `sUid`:`sGid` in the child and reads back its report.
CSwitchReport SwitchInChild(const std::string& sUid, const std::string& sGid,
                            const std::string& sRootOnlyFile) {
  CSwitchReport rep;
  int fds[2];
  if (pipe(fds) != 0) return rep;
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    TavTermErr err;
    CStr sErr;
    std::string s;
    if (QzSwitchProcessIdentity(sUid.c_str(), sGid.c_str(), err, sErr)) {
      s = "ok\n" + std::to_string(getuid()) + " " + std::to_string(getgid()) + "\n";
      gid_t groups[256];
      const int n = getgroups(256, groups);
      for (int i = 0; i < n; ++i) s += std::to_string(groups[i]) + " ";
      s += "\n";
      const int fd = open(sRootOnlyFile.c_str(), O_RDONLY);
      s += std::to_string(fd >= 0 ? 0 : errno) + "\n";
      s += setuid(0) == 0 ? "root\n" : "no-root\n";
    } else {
      s = "failed\n" + std::string(sErr.GetRawString()) + "\n";
    }
    ssize_t nIgnored = write(fds[1], s.data(), s.size());
    (void)nIgnored;
    _exit(0);
  }
  close(fds[1]);
  std::string sOut;
  pollfd p{fds[0], POLLIN, 0};
  char buf[1024];
  ssize_t n = 0;
  while (poll(&p, 1, 60000) > 0 && (n = read(fds[0], buf, sizeof buf)) > 0)
    sOut.append(buf, static_cast<size_t>(n));
  close(fds[0]);
  kill(pid, SIGKILL);  // a guard: the child has ended by now unless it hung
  waitpid(pid, nullptr, 0);
  std::vector<std::string> lines;
  for (size_t i = 0, j; (j = sOut.find('\n', i)) != std::string::npos; i = j + 1)
    lines.push_back(sOut.substr(i, j - i));
  if (lines.empty()) return rep;
  rep.bRan = true;
  rep.bOk = lines[0] == "ok";
  if (!rep.bOk) {
    rep.sErr = lines.size() > 1 ? lines[1] : "";
    return rep;
  }
  if (lines.size() < 5) return rep;
  rep.uid = static_cast<uid_t>(std::stoul(lines[1]));
  rep.gid = static_cast<gid_t>(std::stoul(lines[1].substr(lines[1].find(' ') + 1)));
  for (size_t i = 0, j; (j = lines[2].find(' ', i)) != std::string::npos; i = j + 1)
    rep.groups.push_back(static_cast<gid_t>(std::stoul(lines[2].substr(i, j - i))));
  std::sort(rep.groups.begin(), rep.groups.end());
  rep.nReadErrno = std::stoi(lines[3]);
  rep.bRootBack = lines[4] == "root";
  return rep;
}

class ServiceIdentity : public ::testing::Test {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "only root switches to another user";
    chmod(m_dir.Path().c_str(), 0755);  // so that a refusal is the file's own
    m_sRootOnly = m_dir.File("root-only");
    m_dir.Write("root-only", "for root's eyes");
    ASSERT_EQ(chmod(m_sRootOnly.c_str(), 0600), 0);
    ASSERT_EQ(chown(m_sRootOnly.c_str(), 0, 0), 0);
  }
  zemo::test::CTempDir m_dir;
  std::string m_sRootOnly;
};

// The user's groups by the passwd and group databases, sorted.
std::vector<gid_t> GroupsOf(const char* pszUser, gid_t gid) {
  int n = 256;
  std::vector<gid_t> groups(256);
  if (getgrouplist(pszUser, gid, groups.data(), &n) < 0) n = 0;
  groups.resize(static_cast<size_t>(n));
  std::sort(groups.begin(), groups.end());
  return groups;
}

TEST_F(ServiceIdentity, WithoutAGroupTheUsersOwnGroupsAreTaken) {
  const passwd* pw = getpwnam("nobody");
  if (pw == nullptr) GTEST_SKIP() << "this system has no user nobody";
  const uid_t uid = pw->pw_uid;
  const gid_t gid = pw->pw_gid;
  const std::vector<gid_t> expected = GroupsOf("nobody", gid);
  for (const char* pszUid : {"65534", "nobody"}) {
    if (std::string(pszUid) == "65534" && uid != 65534) continue;
    SCOPED_TRACE(pszUid);
    CSwitchReport rep = SwitchInChild(pszUid, "", m_sRootOnly);
    ASSERT_TRUE(rep.bRan);
    ASSERT_TRUE(rep.bOk) << rep.sErr;
    EXPECT_EQ(rep.uid, uid);
    EXPECT_EQ(rep.gid, gid) << "the primary group, not root's";
    EXPECT_EQ(rep.groups, expected) << "nobody's groups, none of root's";
    EXPECT_EQ(std::count(rep.groups.begin(), rep.groups.end(), 0u), 0) << "group 0 kept";
    EXPECT_EQ(rep.nReadErrno, EACCES) << "the root-only file opened";
    EXPECT_FALSE(rep.bRootBack);
  }
}

TEST_F(ServiceIdentity, AGivenGroupIsTheProcesssGroup) {
  const passwd* pw = getpwnam("nobody");
  if (pw == nullptr) GTEST_SKIP() << "this system has no user nobody";
  CSwitchReport rep = SwitchInChild("nobody", "12345", m_sRootOnly);
  ASSERT_TRUE(rep.bRan);
  ASSERT_TRUE(rep.bOk) << rep.sErr;
  EXPECT_EQ(rep.gid, 12345u);
  EXPECT_EQ(std::count(rep.groups.begin(), rep.groups.end(), 0u), 0);
  EXPECT_NE(std::count(rep.groups.begin(), rep.groups.end(), 12345u), 0);
}

TEST_F(ServiceIdentity, UnknownUsersAndGroupsAreRefused) {
  uid_t nFree = 4242424;
  while (getpwuid(nFree) != nullptr) ++nFree;
  const std::string sFree = std::to_string(nFree);
  const struct {
    const char* pszLabel;
    std::string sUid, sGid, sErr;
  } cases[] = {
      {"a user id without a passwd entry", sFree, "",
       "unknown user " + sFree + ": no entry in the passwd database"},
      {"an unknown login name", "no-such-user-4711", "",
       "unknown user no-such-user-4711: no entry in the passwd database"},
      {"an unknown group", "nobody", "no-such-group-4711", "unknown group no-such-group-4711"},
  };
  for (const auto& c : cases) {
    CSwitchReport rep = SwitchInChild(c.sUid, c.sGid, m_sRootOnly);
    ASSERT_TRUE(rep.bRan) << c.pszLabel;
    EXPECT_FALSE(rep.bOk) << c.pszLabel;
    EXPECT_EQ(rep.sErr, c.sErr) << c.pszLabel;
  }
}

}  // namespace
