// thread-cap.h: a process that cannot start another thread, for tests of
// what the system does when a thread it needs will not start.
//
// `CThreadCap` moves a process (all its threads) into a pids cgroup of its
// own whose limit is the number of tasks the process runs at that moment,
// so that its next thread (or child process) fails to start as on a
// system out of tasks (pthread_create gives EAGAIN). `Lift` (or the
// destructor) raises the limit again, moves the process back into the
// cgroup it came from and removes the one made here. Needs root and a
// pids controller (cgroup v1 "pids" or a v2 hierarchy that offers it);
// `Cap` returns false, changing nothing, where there is none.
//
//   CThreadCap cap;
//   if (!cap.Cap(getpid())) GTEST_SKIP() << "no pids cgroup";
//   ... the call whose thread cannot start ...
//   cap.Lift();
//
// Keep the capped stretch short: every thread the process would start
// meanwhile fails, the test's own included.
#pragma once

#include <sys/types.h>

#include <string>

namespace zemo::test {

class CThreadCap {
 public:
  CThreadCap() = default;
  ~CThreadCap() { Lift(); }
  CThreadCap(const CThreadCap&) = delete;
  CThreadCap& operator=(const CThreadCap&) = delete;

  // Caps `pid` at the tasks it runs now; false (nothing changed) when no
  // pids cgroup can be made or joined here.
  bool Cap(pid_t pid);
  // Undoes `Cap`; nothing when not capped.
  void Lift();

 private:
  bool Put(const std::string& sFile, const std::string& sValue) const;

  pid_t m_pid = -1;
  std::string m_sDir;   // the cgroup made here; empty: not capped
  std::string m_sHome;  // the cgroup the process came from
};

}  // namespace zemo::test
