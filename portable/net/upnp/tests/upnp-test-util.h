// upnp-test-util.h: the log sink of the UPnP tests and a small SOAP
// gateway stand-in in Python for the answers a real gateway cannot be
// made to give (a 500 without a Fault, a listing that breaks).
#pragma once

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "portable/core/tav-copy-callbacks.h"
#include "portable/core/tav-string.h"

namespace zemo::test {

// Keeps every log line of a call.
class CUpnpLog : public ICopyCallbacks {
 public:
  void cbLog(eLogLevel, const TAV::CStringT<char>& sText, void*) override {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_lines.emplace_back(sText.GetRawString());
  }
  int Count(const std::string& sText) {
    std::lock_guard<std::mutex> lock(m_mutex);
    int n = 0;
    for (const std::string& s : m_lines) n += s.find(sText) != std::string::npos;
    return n;
  }
  std::string All() {
    std::lock_guard<std::mutex> lock(m_mutex);
    std::string s;
    for (const std::string& l : m_lines) s += l + "\n";
    return s;
  }

 private:
  std::mutex m_mutex;
  std::vector<std::string> m_lines;
};

inline std::string S(const TAV::CStringT<char>& s) { return std::string(s.GetRawString(), s.GetLength()); }

}  // namespace zemo::test
