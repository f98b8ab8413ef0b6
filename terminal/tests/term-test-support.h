// term-test-support.h: a terminal that records what it sends and logs, and
// the shell helpers of the tests that run tmux beside it.
#pragma once

#include <array>
#include <cstdio>
#include <string>
#include <vector>

#include "terminal/tav-ssh-terminal.h"

class TestTerminal : public TavSSHTerminal {
 public:
  explicit TestTerminal(int nCols = 80, int nRows = 24, TavSSHBaseFrame* pFrame = nullptr)
      : TavSSHTerminal(pFrame, nullptr) {
    Resize(nCols, nRows);
  }
  bool SendToHost(const CStr& s, TavTermErr&, CStr&) override {
    m_sent.append(s.GetRawString(), s.GetLength());
    return true;
  }
  bool Put(const std::string& s) {
    TavTermErr err;
    CStr sErr;
    bool b = Feed(reinterpret_cast<const uint8_t*>(s.data()), s.size(), err, sErr);
    m_sLastErr = sErr.GetRawString();
    return b;
  }
  // The text of line i of the combined list (first `Columns()` cells,
  // never-written cells as spaces), right-trimmed.
  std::string Text(size_t i) const {
    const TavSSHTermLine* p = GetLine(i);
    if (!p) return "<none>";
    std::string s;
    size_t n = std::min(p->Used(), static_cast<size_t>(Columns()));
    for (size_t k = 0; k < n; ++k) AppendUtf8(s, p->At(k).code ? p->At(k).code : ' ');
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
  }
  std::string ScreenText(size_t r) const { return Text(ScrollBackLinesShown() + r); }
  size_t ScrollBackLinesShown() const { return MainScreenActive() ? ScrollBackLines() : 0; }
  static void AppendUtf8(std::string& s, uint64_t c) {
    if (c < 0x80) {
      s += static_cast<char>(c);
    } else if (c < 0x800) {
      s += static_cast<char>(0xC0 | (c >> 6));
      s += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      s += static_cast<char>(0xE0 | (c >> 12));
      s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      s += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      s += static_cast<char>(0xF0 | (c >> 18));
      s += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      s += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  std::string m_sent;
  std::string m_sLastErr;
};

// The output of a shell command (tmux, the programs in its pane).
inline std::string Run(const std::string& cmd) {
  std::string out;
  FILE* f = popen(cmd.c_str(), "r");
  if (!f) return out;
  std::array<char, 4096> buf;
  size_t n;
  while ((n = fread(buf.data(), 1, buf.size(), f)) > 0) out.append(buf.data(), n);
  pclose(f);
  return out;
}

// `s` as one single-quoted shell word.
inline std::string Quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}
