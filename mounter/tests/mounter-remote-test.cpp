// mounter-remote-test.cpp: a remote computer mounted for real: the server
// daemon runs as a process on a temporary profile with a "nomed:" user,
// the mount tool mounts it as root through mount(2), and real tools work
// on the mount; every result is checked in the server's folder itself.
// Also: modes reach the server's folder and show on the mount, folders
// opened and closed at once are freed once, fsync returns only once the
// server holds the data, a rename onto
// an existing name replaces it, a file deleted while open still reads,
// and a killed server gives the application an error, not a hang.
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "mounter/tests/mounter-test-support.h"
#include "mounter/tests/remote-mount-fixture.h"
#include "testsupport/temp-dir.h"

namespace {

using zemo::test::Exists;
using zemo::test::ReadAll;
using zemo::test::RemoteMount;
using zemo::test::RunTool;
using zemo::test::WriteAll;

TEST_F(RemoteMount, ListStatAndReadShowTheServerFolder) {
  std::string sOut;
  ASSERT_EQ(Tool({"/bin/ls", "-l", m_sMnt + "/share"}, &sOut), 0) << sOut;
  EXPECT_NE(sOut.find("hello.txt"), std::string::npos) << sOut;
  ASSERT_EQ(Tool({"/usr/bin/stat", "-c", "%s %F", Mnt("hello.txt")}, &sOut), 0) << sOut;
  EXPECT_EQ(sOut, "21 regular file\n");
  ASSERT_EQ(Tool({"/bin/cat", Mnt("hello.txt")}, &sOut), 0) << sOut;
  EXPECT_EQ(sOut, "hello from the share\n");
}

// The top of a mounted computer is a virtual folder of its served folders:
// nothing can be made, removed, renamed or written there (EPERM, not EIO),
// while the served folder below stays writable; its figures are those of
// the served folders' volume and its times are not 1970.
TEST_F(RemoteMount, TheComputersTopRefusesChangesAndShowsTheServedVolume) {
  const std::string sTop = m_sMnt, sShare = m_sMnt + "/share";
  struct Case {
    const char* pszWhat;
    std::function<int()> op;
  };
  const std::vector<Case> cases = {
      {"create a file", [&] { return open((sTop + "/new.txt").c_str(), O_CREAT | O_WRONLY, 0644); }},
      {"make a folder", [&] { return mkdir((sTop + "/newdir").c_str(), 0755); }},
      {"make a link", [&] { return symlink("share", (sTop + "/link").c_str()); }},
      {"rename a served folder", [&] { return rename(sShare.c_str(), (sTop + "/x").c_str()); }},
      {"move a file up", [&] { return rename(Mnt("hello.txt").c_str(), (sTop + "/h").c_str()); }},
      {"remove a served folder", [&] { return rmdir(sShare.c_str()); }},
  };
  for (const Case& c : cases) {
    errno = 0;
    const int n = c.op();
    if (n >= 0) close(n);
    EXPECT_EQ(n, -1) << c.pszWhat;
    EXPECT_EQ(errno, EPERM) << c.pszWhat << ": " << strerror(errno);
  }
  EXPECT_EQ(ReadAll(m_sShare + "/hello.txt"), "hello from the share\n");
  WriteAll(Mnt("below.txt"), "still writable\n");
  EXPECT_EQ(ReadAll(m_sShare + "/below.txt"), "still writable\n");

  struct statvfs vMnt, vShare;
  ASSERT_EQ(statvfs(sTop.c_str(), &vMnt), 0) << strerror(errno);
  ASSERT_EQ(statvfs(m_sShare.c_str(), &vShare), 0) << strerror(errno);
  const double total = double(vMnt.f_blocks) * vMnt.f_frsize;
  const double served = double(vShare.f_blocks) * vShare.f_frsize;
  EXPECT_GT(total, 0.0);
  EXPECT_NEAR(total, served, served * 0.01);
  struct stat st;
  for (const std::string& s : {sTop, sShare}) {
    ASSERT_EQ(stat(s.c_str(), &st), 0) << s;
    EXPECT_GT(st.st_mtime, 946684800) << s << " shows a time before 2000";
  }
}

size_t CountEntries(const std::string& sFolder) {
  size_t n = 0;
  DIR* pDir = opendir(sFolder.c_str());
  if (pDir == nullptr) return 0;
  while (dirent* p = readdir(pDir))
    if (strcmp(p->d_name, ".") != 0 && strcmp(p->d_name, "..") != 0) n++;
  closedir(pDir);
  return n;
}

// A folder was once listed only as far as its first page from the server
// (200 entries): ls, find and diff missed files and rm -rf needed three
// runs. Every entry shows, at any size, on the first listing and after
// local changes, and one rm -rf removes the folder.
class RemoteMountLargeFolders : public RemoteMount {
 protected:
  void FillShare() override {
    for (const char* p : {"/big", "/huge"}) mkdir((m_sShare + p).c_str(), 0755);
    for (int i = 0; i < 500; i++) WriteAll(m_sShare + "/big/s" + std::to_string(i), "");
    for (int i = 0; i < 50000; i++) {
      const int fd = open((m_sShare + "/huge/" + std::to_string(i)).c_str(), O_CREAT | O_WRONLY, 0644);
      ASSERT_GE(fd, 0);
      close(fd);
    }
  }
};

TEST_F(RemoteMountLargeFolders, AreListedWhole) {
  EXPECT_EQ(CountEntries(Mnt("big")), 500u);
  EXPECT_EQ(CountEntries(Mnt("huge")), 50000u);
  for (int i = 0; i < 300; i++) WriteAll(Mnt("big/m" + std::to_string(i)), "x");
  EXPECT_EQ(CountEntries(Mnt("big")), 800u);
  struct timespec times[2] = {{1000000000, 0}, {1000000000, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, Mnt("big").c_str(), times, 0), 0) << strerror(errno);
  EXPECT_EQ(CountEntries(Mnt("big")), 800u) << "after the folder's times were set";
  std::string sOut;
  ASSERT_EQ(Tool({"/bin/rm", "-rf", Mnt("big")}, &sOut), 0) << sOut;
  EXPECT_FALSE(Exists(m_sShare + "/big"));
}

// Names that begin with "._" are ordinary files: the server once left
// them out of its listings, so rsync (whose temporary file for "_x" is
// "._x.XXXXXX") failed on every tree that held such a name.
TEST_F(RemoteMount, NamesThatBeginWithDotUnderscoreAreShown) {
  WriteAll(m_sShare + "/._server", "made on the server");
  WriteAll(Mnt("._mount"), "made on the mount");
  for (int round = 0; round < 2; round++) {
    EXPECT_TRUE(Exists(Mnt("._server"))) << round;
    std::string sOut;
    ASSERT_EQ(Tool({"/bin/ls", "-a", m_sMnt + "/share"}, &sOut), 0) << sOut;
    EXPECT_NE(sOut.find("._server"), std::string::npos) << sOut;
    EXPECT_NE(sOut.find("._mount"), std::string::npos) << sOut;
  }
  EXPECT_EQ(ReadAll(m_sShare + "/._mount"), "made on the mount");
  const std::string sTree = m_dir.File("tree");
  mkdir(sTree.c_str(), 0755);
  WriteAll(sTree + "/_x", "underscore");
  WriteAll(sTree + "/._y", "dot underscore");
  std::string sOut;
  ASSERT_EQ(Tool({"/usr/bin/rsync", "-a", sTree + "/", Mnt("copy/")}, &sOut), 0) << sOut;
  EXPECT_EQ(ReadAll(m_sShare + "/copy/_x"), "underscore");
  EXPECT_EQ(ReadAll(m_sShare + "/copy/._y"), "dot underscore");
}

TEST_F(RemoteMount, ToolsChangeTheServerFolder) {
  std::string big(3 * 1024 * 1024 + 123, '\0');
  for (size_t i = 0; i < big.size(); i++) big[i] = static_cast<char>((i * 7 + i / 4093) & 0xFF);
  WriteAll(m_dir.File("big.src"), big);
  struct Step {
    const char* pszLabel;
    std::vector<std::string> args;
  };
  const Step steps[] = {
      {"cp", {"/bin/cp", Mnt("hello.txt"), Mnt("copy.txt")}},
      {"dd conv=fsync",
       {"/bin/dd", "if=" + m_dir.File("big.src"), "of=" + Mnt("big.bin"), "bs=64k", "conv=fsync",
        "status=none"}},
      {"mkdir", {"/bin/mkdir", Mnt("d1")}},
      {"mkdir 2", {"/bin/mkdir", Mnt("d2")}},
      {"mv within", {"/bin/mv", Mnt("copy.txt"), Mnt("renamed.txt")}},
      {"mv across", {"/bin/mv", Mnt("renamed.txt"), Mnt("d1/moved.txt")}},
      {"mv folder", {"/bin/mv", Mnt("d2"), Mnt("d1/d2")}},
      {"ln -s", {"/bin/ln", "-s", "hello.txt", Mnt("link")}},
      {"setfattr", {"/usr/bin/setfattr", "-n", "user.color", "-v", "blue", Mnt("hello.txt")}},
      {"truncate", {"/usr/bin/truncate", "-s", "5", Mnt("big.bin")}},
      {"truncate up", {"/usr/bin/truncate", "-s", "9000", Mnt("d1/moved.txt")}},
      {"touch -d", {"/usr/bin/touch", "-d", "2020-01-02 03:04:05 UTC", Mnt("hello.txt")}},
      {"rmdir", {"/bin/rmdir", Mnt("d1/d2")}},
  };
  for (const Step& s : steps) {
    std::string sOut;
    ASSERT_EQ(RunTool(s.args, &sOut), 0) << s.pszLabel << ": " << sOut;
  }
  EXPECT_EQ(ReadAll(Srv("big.bin")), big.substr(0, 5)) << "dd then truncate";
  EXPECT_FALSE(Exists(Srv("copy.txt")));
  EXPECT_FALSE(Exists(Srv("renamed.txt")));
  EXPECT_EQ(ReadAll(Srv("d1/moved.txt")).substr(0, 21), "hello from the share\n");
  struct stat st;
  ASSERT_EQ(stat(Srv("d1/moved.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_size, 9000) << "truncate to a longer length";
  EXPECT_FALSE(Exists(Srv("d1/d2")));
  char target[64] = {0};
  ASSERT_GT(readlink(Srv("link").c_str(), target, sizeof target - 1), 0);
  EXPECT_STREQ(target, "hello.txt");
  std::string sOut;
  ASSERT_EQ(Tool({"/usr/bin/getfattr", "--absolute-names", "--only-values", "-n", "user.color",
                  Srv("hello.txt")},
                 &sOut),
            0)
      << sOut;
  EXPECT_EQ(sOut, "blue");
  ASSERT_EQ(Tool({"/usr/bin/getfattr", "--absolute-names", "--only-values", "-n", "user.color",
                  Mnt("hello.txt")},
                 &sOut),
            0)
      << sOut;
  EXPECT_EQ(sOut, "blue");
  ASSERT_EQ(stat(Srv("hello.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_mtime, 1577934245) << "touch -d";
  ASSERT_EQ(Tool({"/bin/rm", Mnt("d1/moved.txt")}, &sOut), 0) << sOut;
  ASSERT_EQ(Tool({"/bin/rmdir", Mnt("d1")}, &sOut), 0) << sOut;
  EXPECT_FALSE(Exists(Srv("d1")));
}

// Modes given at creation or changed later reach the server's folder, and
// the mount shows each item's mode as the server's folder has it (and a
// file's size; a folder's record has none).
TEST_F(RemoteMount, ModesShowAsInTheServerFolder) {
  const std::vector<std::string> steps[] = {
      {"/bin/mkdir", "-m", "0700", Mnt("private")},
      {"/usr/bin/install", "-m", "0600", Mnt("hello.txt"), Mnt("private/key")},
      {"/bin/chmod", "0751", Mnt("hello.txt")},
      {"/bin/mkdir", Mnt("open")},
      {"/bin/chmod", "0775", Mnt("open")},
  };
  for (const auto& args : steps) {
    std::string sOut;
    ASSERT_EQ(RunTool(args, &sOut), 0) << args[0] << " " << args[1] << ": " << sOut;
  }
  struct SCase {
    const char* pszName;
    mode_t mode;  // as the server keeps it
  };
  for (const SCase& c : {SCase{"private", 0700}, SCase{"private/key", 0600},
                         SCase{"hello.txt", 0751}, SCase{"open", 0775}}) {
    struct stat srv, mnt;
    ASSERT_EQ(stat(Srv(c.pszName).c_str(), &srv), 0);
    ASSERT_EQ(stat(Mnt(c.pszName).c_str(), &mnt), 0);
    EXPECT_EQ(srv.st_mode & 07777, c.mode) << c.pszName << " in the server's folder";
    EXPECT_EQ(mnt.st_mode, srv.st_mode) << c.pszName << " on the mount";
    if (S_ISREG(srv.st_mode)) {
      EXPECT_EQ(mnt.st_size, srv.st_size) << c.pszName;
    }
  }
}

// Folders opened and closed at once from several threads: the kernel may
// release a folder before the worker that opened it goes on, and every
// record is freed once (the volume then stops cleanly; the sanitizer
// catches a record freed twice).
TEST_F(RemoteMount, FoldersOpenedAndClosedAtOnceAreFreedOnce) {
  std::vector<std::thread> threads;
  std::vector<int> counts(4, 0);
  for (int t = 0; t < 4; t++) {
    ASSERT_EQ(mkdir(Srv("d" + std::to_string(t)).c_str(), 0755), 0);
    threads.emplace_back([&, t] {
      const std::string sDir = Mnt("d" + std::to_string(t));
      for (int i = 0; i < 100; i++) {
        DIR* p = opendir(sDir.c_str());
        if (p == nullptr) continue;
        while (readdir(p) != nullptr) {
        }
        closedir(p);
        counts[t]++;
      }
    });
  }
  for (auto& th : threads) th.join();
  for (int t = 0; t < 4; t++) EXPECT_EQ(counts[t], 100) << "folder " << t;
}

TEST_F(RemoteMount, RenameOntoAnExistingNameReplacesIt) {
  WriteAll(Srv("old.txt"), "old contents");
  WriteAll(Srv("new.txt"), "new contents");
  std::string sOut;
  ASSERT_EQ(Tool({"/bin/cat", Mnt("old.txt")}, &sOut), 0) << sOut;  // known to the cache
  ASSERT_EQ(rename(Mnt("new.txt").c_str(), Mnt("old.txt").c_str()), 0) << strerror(errno);
  EXPECT_EQ(ReadAll(Srv("old.txt")), "new contents");
  EXPECT_FALSE(Exists(Srv("new.txt")));
  EXPECT_EQ(ReadAll(Mnt("old.txt")), "new contents");
}

TEST_F(RemoteMount, FsyncReturnsOnlyOnceTheServerHoldsTheData) {
  int fd = open(Mnt("synced.txt").c_str(), O_CREAT | O_WRONLY, 0644);
  ASSERT_GE(fd, 0) << strerror(errno);
  const std::string s = "durable before fsync returns";
  ASSERT_EQ(write(fd, s.data(), s.size()), static_cast<ssize_t>(s.size()));
  ASSERT_EQ(fsync(fd), 0) << strerror(errno);
  EXPECT_EQ(ReadAll(Srv("synced.txt")), s) << "the file is still open";
  close(fd);
}

TEST_F(RemoteMount, AFileDeletedWhileOpenIsStillRead) {
  WriteAll(Srv("open.txt"), "still readable");
  int fd = open(Mnt("open.txt").c_str(), O_RDONLY);
  ASSERT_GE(fd, 0) << strerror(errno);
  char buf[64] = {0};
  ASSERT_EQ(pread(fd, buf, sizeof buf, 0), 14);
  ASSERT_EQ(unlink(Mnt("open.txt").c_str()), 0) << strerror(errno);
  EXPECT_FALSE(Exists(Srv("open.txt")));
  EXPECT_FALSE(Exists(Mnt("open.txt")));
  memset(buf, 0, sizeof buf);
  EXPECT_EQ(pread(fd, buf, sizeof buf, 0), 14) << strerror(errno);
  EXPECT_STREQ(buf, "still readable");
  close(fd);
  // The release reaches the volume after close returned: a bounded wait
  // for the temporary name to go.
  auto tEnd = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (TempNameLeft("open.txt.tmp") && std::chrono::steady_clock::now() < tEnd)
    std::this_thread::yield();
  EXPECT_FALSE(TempNameLeft("open.txt.tmp"));
}

TEST_F(RemoteMount, AKilledServerGivesAnErrorNotAHang) {
  m_server.Kill();
  struct stat st;
  errno = 0;
  EXPECT_NE(stat(Mnt("never-seen.txt").c_str(), &st), 0);
  EXPECT_TRUE(errno == ENOTCONN || errno == EIO) << strerror(errno);
  std::string sOut;
  EXPECT_NE(Tool({"/bin/cat", Mnt("hello.txt")}, &sOut), 0) << sOut;
}

// SIGTERM to the mount tool sends what an open file still holds before
// the volume goes.
TEST_F(RemoteMount, StoppingTheMountSendsTheDataOfOpenFiles) {
  int fd = open(Mnt("pending.txt").c_str(), O_CREAT | O_WRONLY, 0644);
  ASSERT_GE(fd, 0) << strerror(errno);
  const std::string s = "written, never closed nor synced";
  ASSERT_EQ(write(fd, s.data(), s.size()), static_cast<ssize_t>(s.size()));
  EXPECT_EQ(m_mount->Stop(), 0) << m_mount->Out();
  m_mount.reset();
  close(fd);
  EXPECT_EQ(ReadAll(Srv("pending.txt")), s);
}

// Without a folder the volume goes to "~/Zemo/<mounted name>", and to the
// name with "-1" when that one is taken. The user's own items in "~/Zemo"
// (the folder that took the name, a file, an empty folder) stay where they
// are, untouched, through the mount and its end.
TEST_F(RemoteMount, TheDefaultMountFolderIsBelowHomeZemo) {
  EXPECT_EQ(m_mount->Stop(), 0) << m_mount->Out();
  umount2(m_sMnt.c_str(), MNT_DETACH);
  const std::string sRoot = m_dir.File("home/Zemo");
  const std::string sTaken = sRoot + "/127.0";  // the name of "127.0.0.1:<port>/"
  ASSERT_EQ(RunTool({"/bin/mkdir", "-p", sTaken, sRoot + "/empty"}), 0);
  WriteAll(sTaken + "/notes.txt", "the user's notes");
  WriteAll(sRoot + "/todo.txt", "the user's list");
  m_sMnt = sTaken + "-1";
  Mount(true);
  EXPECT_NE(m_mount->Out().find("mounted " + m_sMnt + "\n"), std::string::npos) << m_mount->Out();
  std::string sOut;
  ASSERT_EQ(Tool({"/bin/cat", m_sMnt + "/share/hello.txt"}, &sOut), 0) << sOut;
  EXPECT_EQ(sOut, "hello from the share\n");
  for (int i = 0; i < 2; ++i) {
    const char* pszWhen = i == 0 ? "while mounted" : "after the mount";
    EXPECT_EQ(ReadAll(sTaken + "/notes.txt"), "the user's notes") << pszWhen;
    EXPECT_EQ(ReadAll(sRoot + "/todo.txt"), "the user's list") << pszWhen;
    EXPECT_TRUE(Exists(sRoot + "/empty")) << pszWhen;
    EXPECT_FALSE(Exists(sRoot + "/UserData")) << pszWhen << ": nothing was moved";
    if (i == 0) {
      EXPECT_EQ(m_mount->Stop(), 0) << m_mount->Out();
      m_mount.reset();
      EXPECT_FALSE(Exists(m_sMnt)) << "the mount folder goes with the mount";
    }
  }
}

}  // namespace
