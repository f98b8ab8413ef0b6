// e2e-fixture.cpp: the child processes and the mounted server of the
// end-to-end tests.
#include "tests/e2e/e2e-fixture.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>

namespace zemo::e2e {

namespace {

int MsLeft(std::chrono::steady_clock::time_point tEnd) {
  auto n = std::chrono::duration_cast<std::chrono::milliseconds>(tEnd -
                                                                 std::chrono::steady_clock::now());
  return n.count() > 0 ? static_cast<int>(n.count()) : 0;
}

void WriteFile(const std::string& sPath, const std::string& s) {
  std::ofstream f(sPath, std::ios::binary);
  f << s;
}

}  // namespace

bool CChild::Start(const std::vector<std::string>& args, const std::vector<std::string>& env,
                   const std::string& sStdin, const std::string& sDir) {
  int out[2], in[2];
  if (pipe2(out, O_CLOEXEC) != 0) return false;
  if (pipe2(in, O_CLOEXEC) != 0) return false;
  m_pid = fork();
  if (m_pid == 0) {
    dup2(out[1], 1);
    dup2(out[1], 2);
    dup2(in[0], 0);
    if (!sDir.empty() && chdir(sDir.c_str()) != 0) _exit(126);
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
  if (!sStdin.empty() && write(in[1], sStdin.data(), sStdin.size()) < 0) m_pid = -m_pid;
  close(in[1]);
  return m_pid > 0;
}

bool CChild::ReadSome(int nTimeoutMs) {
  pollfd p{m_fdOut, POLLIN, 0};
  if (m_fdOut < 0 || poll(&p, 1, nTimeoutMs) <= 0) return false;
  char buf[4096];
  ssize_t n = read(m_fdOut, buf, sizeof buf);
  if (n <= 0) return false;
  m_sOut.append(buf, static_cast<size_t>(n));
  return true;
}

bool CChild::WaitFor(const std::string& sText, int nSeconds) {
  auto tEnd = std::chrono::steady_clock::now() + std::chrono::seconds(nSeconds);
  while (m_sOut.find(sText) == std::string::npos) {
    int nLeft = MsLeft(tEnd);
    if (nLeft <= 0 || !ReadSome(nLeft)) return false;
  }
  return true;
}

int CChild::Wait(int nSeconds) {
  if (m_pid <= 0) return -1;
  auto tEnd = std::chrono::steady_clock::now() + std::chrono::seconds(nSeconds);
  for (;;) {  // the output ends when the child (and what inherited it) ends
    int nLeft = MsLeft(tEnd);
    if (nLeft <= 0) {
      Kill();
      return -1000;
    }
    if (!ReadSome(nLeft)) break;
  }
  int nStatus = 0;
  for (;;) {  // bounded even when a grandchild kept the pipe and closed it
    pid_t r = waitpid(m_pid, &nStatus, WNOHANG);
    if (r == m_pid) break;
    if (r < 0 || MsLeft(tEnd) <= 0) {
      Kill();
      return -1000;
    }
    poll(nullptr, 0, 10);
  }
  m_pid = -1;
  return WIFEXITED(nStatus) ? WEXITSTATUS(nStatus) : -WTERMSIG(nStatus);
}

int CChild::Stop(int nSeconds) {
  if (m_pid <= 0) return -1;
  kill(m_pid, SIGTERM);
  return Wait(nSeconds);
}

void CChild::Kill() {
  if (m_pid > 0) {
    kill(m_pid, SIGKILL);
    waitpid(m_pid, nullptr, 0);
    m_pid = -1;
  }
  if (m_fdOut >= 0) close(m_fdOut);
  m_fdOut = -1;
}

int RunTool(const std::vector<std::string>& args, std::string* psOut, const std::string& sDir) {
  CChild c;
  if (!c.Start(args, {}, "", sDir)) return -1;
  int n = c.Wait(60);
  if (psOut) *psOut = c.Out();
  return n;
}

void CRemoteMount::SetUp() {
  if (access("/dev/fuse", F_OK) != 0) GTEST_SKIP() << "/dev/fuse is missing: no FUSE mounts here";
  if (geteuid() != 0) GTEST_SKIP() << "mount(2) needs root";
  m_sProfile = m_dir.File("profile");
  m_sShare = m_dir.File("share");
  m_sMnt = m_dir.File("mnt");
  for (const char* p : {"profile", "share", "res", "mnt", "config", "home"})
    mkdir(m_dir.File(p).c_str(), 0700);
  std::string sOut;
  ASSERT_EQ(RunTool({"/usr/bin/openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout",
                     m_dir.File("res/zemo-server.key"), "-out", m_dir.File("res/zemo-server.crt"),
                     "-days", "2", "-subj", "/CN=localhost", "-addext",
                     "subjectAltName=IP:127.0.0.1,DNS:localhost"},
                    &sOut),
            0)
      << sOut;
  WriteFile(m_sProfile + "/settings.tix",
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

void CRemoteMount::TearDown() {
  if (m_mount) {
    EXPECT_TRUE(Unmount()) << m_mount->Out();
  }
  m_mount.reset();
  if (!m_sMnt.empty()) umount2(m_sMnt.c_str(), MNT_DETACH);  // never leave a mount behind
  m_server.Kill();
}

void CRemoteMount::StartServer() {
  m_server.Kill();
  m_server = CChild();
  ASSERT_TRUE(m_server.Start(
      {ZEMO_SERVER_EXE, "/profile=" + m_sProfile, "/resources=" + m_dir.File("res")}, m_env));
  ASSERT_TRUE(m_server.WaitFor("(TLS and plain)")) << m_server.Out();
  size_t n = m_server.Out().find("File server at 127.0.0.1:");
  ASSERT_NE(n, std::string::npos) << m_server.Out();
  m_nPort = std::atoi(m_server.Out().c_str() + n + 25);
  ASSERT_GT(m_nPort, 0);
}

void CRemoteMount::Mount() {
  m_mount = std::make_unique<CChild>();
  ASSERT_TRUE(m_mount->Start(
      {ZEMO_TEST_MOUNT_EXE, "--cacert", m_dir.File("res/zemo-server.crt"), "--cache",
       m_dir.File("cache"), "qztps://127.0.0.1:" + std::to_string(m_nPort) + "/", "alice", m_sMnt},
      {"ZEMO_MOUNT_PASSWORD=alice-pw", "HOME=" + m_dir.File("home")}));
  ASSERT_TRUE(m_mount->WaitFor("mounted " + m_sMnt, 120)) << m_mount->Out();
}

bool CRemoteMount::Unmount() {
  if (!m_mount) return true;
  int n = m_mount->Stop();
  if (n != 0) return false;
  m_mount.reset();
  return true;
}

}  // namespace zemo::e2e
