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
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "mounter/tests/mounter-test-support.h"
#include "testsupport/temp-dir.h"

namespace {

using zemo::test::CTempDir;
using zemo::test::RunTool;

std::string ReadAll(const std::string& sPath) {
  std::ifstream f(sPath, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

void WriteAll(const std::string& sPath, const std::string& s) {
  std::ofstream f(sPath, std::ios::binary);
  f << s;
}

// `RunTool` for an argument vector.
int RunArgs(const std::vector<std::string>& args, std::string* psOut) {
  TAV::CTavArray<TAV::CStringT<char>> argv;
  for (const std::string& s : args) argv.Add(TAV::CStringT<char>(s.c_str()));
  TavRunOptions opts;
  opts.nLimitSec = 30;
  int nStatus = -1;
  TAV::CStringT<char> sOut, sErr;
  TavTermErr err;
  if (!TavRunProgram(argv, opts, nStatus, &sOut, err, sErr)) {
    *psOut = sErr.GetRawString();
    return -1;
  }
  *psOut = std::string(sOut.GetRawString(), sOut.GetLength());
  return nStatus;
}

bool Exists(const std::string& sPath) {
  struct stat st;
  return lstat(sPath.c_str(), &st) == 0;
}

// A child process with its output and error on one pipe; every wait is
// bounded, and the destructor kills what still runs.
class CChild {
 public:
  ~CChild() { Kill(); }
  bool Start(const std::vector<std::string>& args, const std::vector<std::string>& env = {},
             const std::string& sStdin = "") {
    int out[2], in[2];
    if (pipe(out) != 0 || pipe(in) != 0) return false;
    m_pid = fork();
    if (m_pid == 0) {
      dup2(out[1], 1);
      dup2(out[1], 2);
      dup2(in[0], 0);
      close(out[0]);
      close(in[1]);
      for (const std::string& s : env) putenv(const_cast<char*>(s.c_str()));
      std::vector<char*> argv;
      for (const std::string& s : args) argv.push_back(const_cast<char*>(s.c_str()));
      argv.push_back(nullptr);
      execv(argv[0], argv.data());
      _exit(127);
    }
    close(out[1]);
    close(in[0]);
    m_fdOut = out[0];
    if (!sStdin.empty() && write(in[1], sStdin.data(), sStdin.size()) < 0) return false;
    close(in[1]);
    return m_pid > 0;
  }
  // Reads output until it holds `sText` (true), it ends, or `nSeconds` pass.
  bool WaitFor(const std::string& sText, int nSeconds = 60) {
    auto tEnd = std::chrono::steady_clock::now() + std::chrono::seconds(nSeconds);
    while (m_sOut.find(sText) == std::string::npos) {
      auto nLeft = std::chrono::duration_cast<std::chrono::milliseconds>(
                       tEnd - std::chrono::steady_clock::now())
                       .count();
      if (nLeft <= 0 || !ReadSome(static_cast<int>(nLeft))) return false;
    }
    return true;
  }
  // SIGTERM, then the exit code within `nSeconds` (else killed: -1000).
  int Stop(int nSeconds = 60) {
    if (m_pid <= 0) return -1;
    kill(m_pid, SIGTERM);
    auto tEnd = std::chrono::steady_clock::now() + std::chrono::seconds(nSeconds);
    for (;;) {
      auto nLeft = std::chrono::duration_cast<std::chrono::milliseconds>(
                       tEnd - std::chrono::steady_clock::now())
                       .count();
      if (nLeft <= 0) {
        Kill();
        return -1000;
      }
      if (!ReadSome(static_cast<int>(nLeft))) break;
    }
    int nStatus = 0;
    waitpid(m_pid, &nStatus, 0);
    m_pid = -1;
    return WIFEXITED(nStatus) ? WEXITSTATUS(nStatus) : -WTERMSIG(nStatus);
  }
  void Kill() {
    if (m_pid > 0) {
      kill(m_pid, SIGKILL);
      waitpid(m_pid, nullptr, 0);
      m_pid = -1;
    }
    if (m_fdOut >= 0) close(m_fdOut);
    m_fdOut = -1;
  }
  const std::string& Out() const { return m_sOut; }

 private:
  bool ReadSome(int nTimeoutMs) {
    pollfd p{m_fdOut, POLLIN, 0};
    if (m_fdOut < 0 || poll(&p, 1, nTimeoutMs) <= 0) return false;
    char buf[4096];
    ssize_t n = read(m_fdOut, buf, sizeof buf);
    if (n <= 0) return false;
    m_sOut.append(buf, static_cast<size_t>(n));
    return true;
  }
  pid_t m_pid = -1;
  int m_fdOut = -1;
  std::string m_sOut;
};

class RemoteMount : public ::testing::Test {
 protected:
  void SetUp() override {
    if (access("/dev/fuse", F_OK) != 0) GTEST_SKIP() << "/dev/fuse is missing: no FUSE mounts here";
    if (geteuid() != 0) GTEST_SKIP() << "mount(2) needs root";
    m_sProfile = m_dir.File("profile");
    m_sShare = m_dir.File("share");
    m_sMnt = m_dir.File("mnt");
    for (const char* p : {"profile", "share", "res", "mnt", "config"})
      mkdir(m_dir.File(p).c_str(), 0700);
    WriteAll(m_sShare + "/hello.txt", "hello from the share\n");
    ASSERT_EQ(RunTool({"/usr/bin/openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes",
                       "-keyout", m_dir.File("res/zemo-server.key"), "-out",
                       m_dir.File("res/zemo-server.crt"), "-days", "2", "-subj", "/CN=localhost",
                       "-addext", "subjectAltName=IP:127.0.0.1,DNS:localhost"}),
              0);
    WriteAll(m_sProfile + "/settings.tix",
             "<ServerSettings>\nQztpFilePort = 0\nQztpFilePortDynamic = Yes\n</ServerSettings>\n");
    m_env = {"XDG_CONFIG_HOME=" + m_dir.File("config"), "XDG_RUNTIME_DIR=" + m_dir.Path(),
             "ZEMO_USER_HOME=" + m_sShare};
    CChild add;
    ASSERT_TRUE(add.Start({ZEMO_SERVER_EXE, "/profile=" + m_sProfile,
                           "/resources=" + m_dir.File("res"), "/set-user=nomed:alice:-"},
                          m_env, "alice-pw\n"));
    ASSERT_TRUE(add.WaitFor("Updated ")) << add.Out();
    add.Stop();
    StartServer();
    Mount();
  }
  void TearDown() override {
    if (m_mount) {
      EXPECT_EQ(m_mount->Stop(), 0) << m_mount->Out();
    }
    m_mount.reset();
    if (!m_sMnt.empty()) umount2(m_sMnt.c_str(), MNT_DETACH);  // never leave a mount behind
    m_server.Kill();
  }
  void StartServer() {
    ASSERT_TRUE(m_server.Start(
        {ZEMO_SERVER_EXE, "/profile=" + m_sProfile, "/resources=" + m_dir.File("res")}, m_env));
    ASSERT_TRUE(m_server.WaitFor("(TLS and plain)")) << m_server.Out();
    size_t n = m_server.Out().find("File server at 127.0.0.1:");
    ASSERT_NE(n, std::string::npos) << m_server.Out();
    m_nPort = std::atoi(m_server.Out().c_str() + n + 25);
    ASSERT_GT(m_nPort, 0);
  }
  // Mounts on `m_sMnt`, or without it on the default folder below $HOME.
  void Mount(bool bDefaultFolder = false) {
    m_mount = std::make_unique<CChild>();
    std::vector<std::string> args = {ZEMO_TEST_MOUNT_EXE,
                                     "--cacert",
                                     m_dir.File("res/zemo-server.crt"),
                                     "--cache",
                                     m_dir.File("cache"),
                                     "qztps://127.0.0.1:" + std::to_string(m_nPort) + "/",
                                     "alice"};
    if (!bDefaultFolder) args.push_back(m_sMnt);
    ASSERT_TRUE(
        m_mount->Start(args, {"ZEMO_MOUNT_PASSWORD=alice-pw", "HOME=" + m_dir.File("home")}));
    ASSERT_TRUE(m_mount->WaitFor(bDefaultFolder ? "mounted " : "mounted " + m_sMnt, 120))
        << m_mount->Out();
  }
  // The user's folder "share" is the first level of the mounted computer.
  std::string Mnt(const std::string& s) const { return m_sMnt + "/share/" + s; }
  std::string Srv(const std::string& s) const { return m_sShare + "/" + s; }
  int Tool(std::initializer_list<std::string> args, std::string* psOut = nullptr) {
    return RunTool(args, psOut);
  }
  // A name in the server's folder that starts with `sPrefix`.
  bool TempNameLeft(const std::string& sPrefix) {
    DIR* d = opendir(m_sShare.c_str());
    bool bFound = false;
    while (dirent* e = d ? readdir(d) : nullptr)
      if (strncmp(e->d_name, sPrefix.c_str(), sPrefix.size()) == 0) bFound = true;
    if (d) closedir(d);
    return bFound;
  }

  CTempDir m_dir;
  std::string m_sProfile, m_sShare, m_sMnt;
  std::vector<std::string> m_env;
  CChild m_server;
  std::unique_ptr<CChild> m_mount;
  int m_nPort = 0;
};

TEST_F(RemoteMount, ListStatAndReadShowTheServerFolder) {
  std::string sOut;
  ASSERT_EQ(Tool({"/bin/ls", "-l", m_sMnt + "/share"}, &sOut), 0) << sOut;
  EXPECT_NE(sOut.find("hello.txt"), std::string::npos) << sOut;
  ASSERT_EQ(Tool({"/usr/bin/stat", "-c", "%s %F", Mnt("hello.txt")}, &sOut), 0) << sOut;
  EXPECT_EQ(sOut, "21 regular file\n");
  ASSERT_EQ(Tool({"/bin/cat", Mnt("hello.txt")}, &sOut), 0) << sOut;
  EXPECT_EQ(sOut, "hello from the share\n");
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
    ASSERT_EQ(RunArgs(s.args, &sOut), 0) << s.pszLabel << ": " << sOut;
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
    ASSERT_EQ(RunArgs(args, &sOut), 0) << args[0] << " " << args[1] << ": " << sOut;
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
// name with "-1" when that one is taken.
TEST_F(RemoteMount, TheDefaultMountFolderIsBelowHomeZemo) {
  EXPECT_EQ(m_mount->Stop(), 0) << m_mount->Out();
  umount2(m_sMnt.c_str(), MNT_DETACH);
  const std::string sTaken = m_dir.File("home/Zemo/127.0");  // the name of "127.0.0.1:<port>/"
  ASSERT_EQ(RunTool({"/bin/mkdir", "-p", sTaken}), 0);
  m_sMnt = sTaken + "-1";
  Mount(true);
  EXPECT_NE(m_mount->Out().find("mounted " + m_sMnt + "\n"), std::string::npos) << m_mount->Out();
  std::string sOut;
  ASSERT_EQ(Tool({"/bin/cat", m_sMnt + "/share/hello.txt"}, &sOut), 0) << sOut;
  EXPECT_EQ(sOut, "hello from the share\n");
}

}  // namespace
