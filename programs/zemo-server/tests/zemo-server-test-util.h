// zemo-server-test-util.h: the daemon run as a child process of a test on a
// temporary profile (`CDaemon`), and the fixture the process tests share
// (`ZemoServerProcess`: a profile on a kernel-chosen loopback port, a share
// folder, the stand-ins' certificate trusted by the test's clients).
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "fileserver/tests/main-server-test-util.h"
#include "testsupport/mediator-standin.h"
#include "testsupport/peer-process.h"
#include "testsupport/temp-dir.h"

namespace zemo::test {

// The daemon as a child: output and error on one pipe, standard input a
// pipe, waits bounded by a deadline.
class CDaemon {
 public:
  ~CDaemon() {
    if (m_pid > 0) {
      kill(m_pid, SIGKILL);
      waitpid(m_pid, nullptr, 0);
    }
    if (m_fdOut >= 0) close(m_fdOut);
    if (m_fdIn >= 0) close(m_fdIn);
  }
  bool Start(const std::vector<std::string>& args, const std::string& sStdin = "") {
    int out[2], in[2];
    if (pipe(out) != 0 || pipe(in) != 0) return false;
    m_pid = fork();
    if (m_pid == 0) {
      dup2(out[1], 1);
      dup2(out[1], 2);
      dup2(in[0], 0);
      close(out[0]);
      close(in[1]);
      std::vector<char*> argv;
      argv.push_back(const_cast<char*>(ZEMO_SERVER_EXE));
      for (const std::string& s : args) argv.push_back(const_cast<char*>(s.c_str()));
      argv.push_back(nullptr);
      execv(ZEMO_SERVER_EXE, argv.data());
      _exit(127);
    }
    close(out[1]);
    close(in[0]);
    m_fdOut = out[0];
    m_fdIn = in[1];
    if (!sStdin.empty() && write(m_fdIn, sStdin.data(), sStdin.size()) < 0) return false;
    close(m_fdIn);
    m_fdIn = -1;
    return m_pid > 0;
  }
  // Reads output until it holds `sText` (true), it ends, or 60 s pass.
  bool WaitFor(const std::string& sText, size_t nFrom = 0) {
    auto tEnd = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (m_sOut.find(sText, nFrom) == std::string::npos) {
      int nLeft = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                       tEnd - std::chrono::steady_clock::now())
                                       .count());
      if (nLeft <= 0 || !ReadSome(nLeft)) return false;
    }
    return true;
  }
  // Reads to the end and reaps; the exit code, or -1000 after 60 s.
  int WaitExit() {
    auto tEnd = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (;;) {
      int nLeft = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                       tEnd - std::chrono::steady_clock::now())
                                       .count());
      if (nLeft <= 0) return -1000;
      if (!ReadSome(nLeft)) break;
    }
    // The output ended or the wait ran out: the process must end within
    // what is left of the limit (a process that keeps running is killed by
    // the destructor, never waited for without end).
    int nLeft = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                     tEnd - std::chrono::steady_clock::now())
                                     .count());
    int fdPid = static_cast<int>(syscall(SYS_pidfd_open, m_pid, 0));
    if (fdPid < 0) return -1000;
    pollfd p{fdPid, POLLIN, 0};
    int nReady = poll(&p, 1, nLeft > 0 ? nLeft : 0);
    close(fdPid);
    if (nReady <= 0) return -1000;
    int status = 0;
    waitpid(m_pid, &status, 0);
    m_pid = -1;
    return WIFEXITED(status) ? static_cast<int8_t>(WEXITSTATUS(status)) : -WTERMSIG(status);
  }
  void Signal(int nSig) {
    if (m_pid > 0) kill(m_pid, nSig);
  }
  const std::string& Out() const { return m_sOut; }
  pid_t Pid() const { return m_pid; }
  // The port of the line "File server at 127.0.0.1:<port>", after `nFrom`.
  int Port(size_t nFrom = 0) {
    if (!WaitFor("(TLS and plain)", nFrom)) return 0;
    size_t n = m_sOut.find("File server at 127.0.0.1:", nFrom);
    return n == std::string::npos ? 0 : std::atoi(m_sOut.c_str() + n + 25);
  }

 private:
  bool ReadSome(int nTimeoutMs) {
    pollfd p{m_fdOut, POLLIN, 0};
    if (poll(&p, 1, nTimeoutMs) <= 0) return false;
    char buf[4096];
    ssize_t n = read(m_fdOut, buf, sizeof buf);
    if (n <= 0) return false;
    m_sOut.append(buf, static_cast<size_t>(n));
    return true;
  }
  pid_t m_pid = -1;
  int m_fdOut = -1, m_fdIn = -1;
  std::string m_sOut;
};

class ZemoServerProcess : public ::testing::Test {
 protected:
  void SetUp() override {
    m_sProfile = m_dir.File("profile");
    m_sShare = m_dir.File("share");
    mkdir(m_sProfile.c_str(), 0700);
    mkdir(m_sShare.c_str(), 0755);
    WriteFile(m_sShare + "/hello.txt", "hello from the share");
    ASSERT_TRUE(m_certs.Make());
    ASSERT_TRUE(m_certs.TrustForClients());
    // A kernel-chosen port, loopback only.
    WriteFile(m_sProfile + "/settings.tix",
              "<ServerSettings>\nQztpFilePort = 0\nQztpFilePortDynamic = Yes\n</ServerSettings>\n");
    setenv("XDG_CONFIG_HOME", m_dir.File("config").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", m_dir.Path().c_str(), 1);
  }
  std::vector<std::string> Args(std::vector<std::string> extra) {
    std::vector<std::string> a = {"/profile=" + m_sProfile, "/resources=" + m_dir.File("res")};
    a.insert(a.end(), extra.begin(), extra.end());
    return a;
  }
  // Runs a one-shot option to its end; its exit code.
  int RunOnce(const std::vector<std::string>& extra, const std::string& sStdin, std::string& sOut) {
    CDaemon d;
    if (!d.Start(Args(extra), sStdin)) return -999;
    int n = d.WaitExit();
    sOut = d.Out();
    return n;
  }
  void AddUser(const std::string& sOpt, const std::string& sUser, const std::string& sPwd) {
    setenv("ZEMO_USER_HOME", m_sShare.c_str(), 1);
    std::string sOut;
    ASSERT_EQ(RunOnce({sOpt + "nomed:" + sUser + ":-"}, sPwd + "\n", sOut), 0) << sOut;
    EXPECT_NE(sOut.find("Updated "), std::string::npos) << sOut;
    unsetenv("ZEMO_USER_HOME");
  }
  // The server with the test's certificate as its resources' certificate.
  void StartServer(CDaemon& d, const std::vector<std::string>& extra = {}) {
    mkdir(m_dir.File("res").c_str(), 0700);
    WriteFile(m_dir.File("res/zemo-server.crt"), ReadFile(m_certs.m_sCert));
    WriteFile(m_dir.File("res/zemo-server.key"), ReadFile(m_certs.m_sKey));
    ASSERT_TRUE(d.Start(Args(extra)));
    m_nPort = d.Port();
    ASSERT_GT(m_nPort, 0) << d.Out();
  }
  CCurlResult Curl(const std::vector<std::string>& extra) {
    return RunCurl(m_certs.m_sCert, m_dir, extra);
  }
  CCurlResult Manage(const std::string& sUser, const std::string& sPwd, const std::string& sMethod,
                     const std::string& sHost = "127.0.0.1") {
    return Curl({"--digest", "-u", sUser + ":" + sPwd, "-H", "manage-method: " + sMethod, "-H",
                 "uri: /", "-d", "", "https://" + sHost + ":" + std::to_string(m_nPort) + "/"});
  }

  CTempDir m_dir;
  CStandinCerts m_certs;
  std::string m_sProfile, m_sShare;
  int m_nPort = 0;
};

}  // namespace zemo::test
