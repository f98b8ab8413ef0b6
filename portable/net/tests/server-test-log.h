// server-test-log.h: a log sink for server-tree tests. It is installed as a
// tree's log function, keeps every line and lets a test wait until a line
// appears, so tests synchronise on what the servers report instead of
// sleeping.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "portable/core/tav-string.h"
#include "portable/net/tav-server-progress.h"

namespace zemo::test {

class CServerLogSink {
 public:
  static CServerLogSink& Get() {
    static CServerLogSink s_sink;
    return s_sink;
  }
  static void LogFunc(eLogLevel, int, const TAV::CStringT<char>& sText, void*) {
    CServerLogSink& sink = Get();
    std::lock_guard<std::mutex> lock(sink.m_mutex);
    sink.m_lines.emplace_back(sText.GetRawString());
    sink.m_cv.notify_all();
  }
  void Clear() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_lines.clear();
  }
  // Lines that contain `sText`.
  int Count(const std::string& sText) {
    std::lock_guard<std::mutex> lock(m_mutex);
    return CountLocked(sText);
  }
  // Waits until `nCount` lines contain `sText`; false after a minute (a
  // guard against a hang, not a timing check).
  bool WaitFor(const std::string& sText, int nCount = 1) {
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_cv.wait_for(lock, std::chrono::seconds(60),
                         [&] { return CountLocked(sText) >= nCount; });
  }
  std::string All() {
    std::lock_guard<std::mutex> lock(m_mutex);
    std::string s;
    for (const std::string& sLine : m_lines) s += sLine + "\n";
    return s;
  }

 private:
  int CountLocked(const std::string& sText) const {
    int n = 0;
    for (const std::string& sLine : m_lines) n += sLine.find(sText) != std::string::npos ? 1 : 0;
    return n;
  }
  std::mutex m_mutex;
  std::condition_variable m_cv;
  std::vector<std::string> m_lines;
};

}  // namespace zemo::test
