// child-process.cpp: the child process of the tests.
#include "testsupport/child-process.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>

namespace zemo::test {

namespace {

int MsLeft(std::chrono::steady_clock::time_point tEnd) {
  auto n = std::chrono::duration_cast<std::chrono::milliseconds>(tEnd -
                                                                 std::chrono::steady_clock::now());
  return n.count() > 0 ? static_cast<int>(n.count()) : 0;
}

// Writes the child's whole input with SIGPIPE held back on this thread
// (one it raised is taken back): a child that exits before reading all of
// it fails the write, and the test says so, instead of the signal ending
// the test process without a word.
bool WriteInput(int fd, const std::string& s) {
  sigset_t pipeSet, old;
  sigemptyset(&pipeSet);
  sigaddset(&pipeSet, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipeSet, &old);
  bool bOk = true;
  for (size_t nDone = 0; nDone < s.size();) {
    const ssize_t n = write(fd, s.data() + nDone, s.size() - nDone);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      bOk = false;
      break;
    }
    nDone += static_cast<size_t>(n);
  }
  if (!sigismember(&old, SIGPIPE)) {
    const timespec zero = {0, 0};
    while (sigtimedwait(&pipeSet, nullptr, &zero) == SIGPIPE) {
    }
  }
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  return bOk;
}

}  // namespace

bool CChild::Start(const std::vector<std::string>& args, const std::vector<std::string>& env,
                   const std::string& sStdin, const std::string& sDir) {
  // Everything the child needs is made before the fork: in a process with
  // other threads, the copy may run nothing that takes a lock (no
  // allocation) until it has exec'd.
  std::vector<char*> argv;
  for (const std::string& s : args) argv.push_back(const_cast<char*>(s.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (const std::string& s : env) envp.push_back(const_cast<char*>(s.c_str()));
  for (char** pp = environ; *pp != nullptr; ++pp) {
    const char* pszEq = strchr(*pp, '=');
    const size_t nKey = pszEq != nullptr ? static_cast<size_t>(pszEq - *pp) + 1 : strlen(*pp);
    bool bReplaced = false;
    for (const std::string& s : env)
      if (s.size() >= nKey && s.compare(0, nKey, *pp, nKey) == 0) bReplaced = true;
    if (!bReplaced) envp.push_back(*pp);
  }
  envp.push_back(nullptr);
  int out[2], in[2];
  if (pipe2(out, O_CLOEXEC) != 0) return false;
  if (pipe2(in, O_CLOEXEC) != 0) return false;
  m_pid = fork();
  if (m_pid == 0) {
    dup2(out[1], 1);
    dup2(out[1], 2);
    dup2(in[0], 0);
    if (!sDir.empty() && chdir(sDir.c_str()) != 0) _exit(126);
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  close(out[1]);
  close(in[0]);
  m_fdOut = out[0];
  if (!WriteInput(in[1], sStdin)) m_pid = -m_pid;
  close(in[1]);
  return m_pid > 0;
}

bool StartTestInFreshProcess(CChild& child, const std::string& sTest,
                             const std::vector<std::string>& env) {
  char achExe[4096] = {};
  if (readlink("/proc/self/exe", achExe, sizeof achExe - 1) <= 0) return false;
  return child.Start({achExe, "--gtest_also_run_disabled_tests", "--gtest_filter=" + sTest}, env);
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

bool AddServerUser(const std::string& sExe, const std::string& sProfile,
                   const std::string& sResources, const std::vector<std::string>& env,
                   const std::string& sSpec, const std::string& sPwd, std::string& sOut) {
  CChild add;
  const bool bOk =
      add.Start({sExe, "/profile=" + sProfile, "/resources=" + sResources, "/set-user=" + sSpec},
                env, sPwd + "\n") &&
      add.WaitFor("Updated ");
  add.Stop();
  sOut = add.Out();
  return bOk;
}

}  // namespace zemo::test
