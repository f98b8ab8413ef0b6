// child-process.h: `CChild`, a program the test starts as a child process,
// with its output and error on one pipe. Every wait is bounded: a child
// that does not end in time is killed, and the destructor kills what
// still runs. Not thread-safe: one thread drives one child.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace zemo::test {

// A child process with its output and error on one pipe; every wait is
// bounded, and the destructor kills what still runs.
class CChild {
 public:
  ~CChild() { Kill(); }
  // Starts `args` (program path first) in `sDir` (when given) with `env`
  // added to the environment and `sStdin` on its input.
  bool Start(const std::vector<std::string>& args, const std::vector<std::string>& env = {},
             const std::string& sStdin = "", const std::string& sDir = "");
  // Reads output until it holds `sText` (true), the child ends, or time runs out.
  bool WaitFor(const std::string& sText, int nSeconds = 60);
  // Waits at most `nSeconds` for the end; the exit code (-signal when
  // killed by one, -1000 when it had to be killed).
  int Wait(int nSeconds = 60);
  // SIGTERM, then `Wait`.
  int Stop(int nSeconds = 60);
  void Kill();
  pid_t Pid() const { return m_pid; }
  const std::string& Out() const { return m_sOut; }
  // The output so far, after reading what is already there (no wait).
  const std::string& OutNow() {
    while (ReadSome(0)) {
    }
    return m_sOut;
  }

 private:
  bool ReadSome(int nTimeoutMs);
  pid_t m_pid = -1;
  int m_fdOut = -1;
  std::string m_sOut;
};

// Starts this test program again in `child`, running only the test `sTest`
// (a DISABLED_ one, so that a normal run passes it over) with `env` added:
// a fresh process with one thread, where a forked copy of this one would
// inherit locks that its other threads hold (the allocator's among them).
bool StartTestInFreshProcess(CChild& child, const std::string& sTest,
                             const std::vector<std::string>& env = {});

// Runs the daemon `sExe` on `sProfile` with "/set-user=`sSpec`" and the
// password `sPwd` on its input: true once it said "Updated ", else false
// with its output in `sOut`.
bool AddServerUser(const std::string& sExe, const std::string& sProfile,
                   const std::string& sResources, const std::vector<std::string>& env,
                   const std::string& sSpec, const std::string& sPwd, std::string& sOut);

}  // namespace zemo::test
