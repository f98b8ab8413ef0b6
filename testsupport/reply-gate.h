// reply-gate.h: holds a stand-in's replies until the test lets them go.
//
// A route's handler calls Pass(): while the gate is held it waits there
// (on the stand-in's thread), so the test can look at a window while its
// request is on its way. A request held longer than the gate's limit goes
// on by itself and is marked (TimedOut), so that a program that waited for
// the reply on its GUI thread fails the test instead of hanging it.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace zemo::test {

class CReplyGate {
 public:
  explicit CReplyGate(int nLimitSeconds = 60) : m_nLimitSeconds(nLimitSeconds) {}
  void Hold() {
    std::lock_guard<std::mutex> g(m_m);
    m_bHeld = true;
  }
  void Release() {
    {
      std::lock_guard<std::mutex> g(m_m);
      m_bHeld = false;
    }
    m_cv.notify_all();
  }
  void Pass() {
    std::unique_lock<std::mutex> g(m_m);
    m_nEntered++;
    if (!m_cv.wait_for(g, std::chrono::seconds(m_nLimitSeconds), [&] { return !m_bHeld; }))
      m_bTimedOut = true;
  }
  // Requests that have reached the gate so far.
  int Entered() {
    std::lock_guard<std::mutex> g(m_m);
    return m_nEntered;
  }
  bool TimedOut() {
    std::lock_guard<std::mutex> g(m_m);
    return m_bTimedOut;
  }

 private:
  const int m_nLimitSeconds;
  std::mutex m_m;
  std::condition_variable m_cv;
  bool m_bHeld = false, m_bTimedOut = false;
  int m_nEntered = 0;
};

}  // namespace zemo::test
