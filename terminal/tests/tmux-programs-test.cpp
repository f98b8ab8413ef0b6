// Full-screen programs: vi and top run in a tmux pane whose output tmux
// also copies to a file (pipe-pane); the file fed to the terminal must give
// the screen tmux shows.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "terminal/tests/term-test-support.h"

namespace {

// A missing file gives an empty string. The pane's copy may still be growing, so the result can
// end in the middle of an escape sequence.
std::string ReadFile(const std::string& p) {
  std::ifstream f(p, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

class TmuxPane {
 public:
  TmuxPane() {
    char t[] = "/tmp/term-prog-XXXXXX";
    m_sDir = mkdtemp(t);
    std::ofstream(m_sDir + "/conf") << "set -g history-limit 10000\n";
    m_sTmux = "tmux -S " + m_sDir + "/sock -f " + m_sDir + "/conf ";
  }
  ~TmuxPane() {
    Run(m_sTmux + "kill-server 2>/dev/null");
    // The error_code form does not throw on a file system error, which would end the process if it
    // left a destructor.
    std::error_code ec;
    std::filesystem::remove_all(m_sDir, ec);
  }
  // Starts `cmd` (after a key press, so that the copy sees all of it).
  void Start(const std::string& cmd) {
    // `cmd` ends up inside single quotes within double quotes, so it must hold no quotes, $ or
    // backticks of its own. The read holds the program back until Enter, by which time pipe-pane
    // is copying.
    Run(m_sTmux + "new-session -d -x 80 -y 24 \"bash -c 'read x; export TERM=xterm; " + cmd +
        "'\"");
    Run(m_sTmux + "pipe-pane -O 'cat > " + m_sDir + "/out'");
    Keys("Enter");
  }
  void Keys(const std::string& keys) { Run(m_sTmux + "send-keys " + keys); }
  std::vector<std::string> Screen() {
    std::vector<std::string> lines;
    std::istringstream in(Run(m_sTmux + "capture-pane -p"));
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    return lines;
  }
  std::string Output() { return ReadFile(m_sDir + "/out"); }
  std::string m_sDir, m_sTmux;
};

// Replays the whole output from its first byte in a new terminal, which must have the 80x24 size
// given in Start.
std::vector<std::string> Ours(const std::string& bytes) {
  TestTerminal t(80, 24);
  t.Put(bytes);
  std::vector<std::string> lines;
  for (int r = 0; r < 24; ++r) lines.push_back(t.ScreenText(r));
  return lines;
}

std::vector<std::string> Trimmed(std::vector<std::string> v) {
  // Brings a capture into the form Ours gives: no trailing spaces and at least 24 lines.
  for (auto& s : v)
    while (!s.empty() && s.back() == ' ') s.pop_back();
  while (v.size() < 24) v.push_back("");
  return v;
}

// Waits (bounded) until the screen shows `text` and tmux's screen and ours
// from the copied output agree; false when they never do.
bool Converge(TmuxPane& pane, const std::string& text, std::vector<std::string>& tm,
              std::vector<std::string>& ours) {
  // 1000 rounds with 10 ms of sleep make at least 10 seconds, plus the time tmux takes.
  for (int i = 0; i < 1000; ++i) {
    tm = Trimmed(pane.Screen());
    bool bShown = false;
    for (const auto& l : tm) bShown = bShown || l.find(text) != std::string::npos;
    // Without this check the old screen could agree before the keys had any effect. Output that
    // arrives between the capture and the read of the copy makes the two differ, and the next
    // round tries again.
    if (bShown) {
      ours = Ours(pane.Output());
      if (ours == tm) return true;
    }
    usleep(10000);
  }
  return false;
}

std::string Join(const std::vector<std::string>& v) {
  std::string s;
  for (const auto& l : v) s += "|" + l + "\n";
  return s;
}

bool Have(const char* tool) {
  return system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0 &&
         system("tmux -V >/dev/null 2>&1") == 0;
}

TEST(TermPrograms, ViEditsAFile) {
  if (!Have("vi")) GTEST_SKIP() << "vi or tmux is not installed (scripts/install-deps)";
  TmuxPane pane;
  std::string file = pane.m_sDir + "/text.txt";
  {
    std::ofstream f(file);
    for (int i = 0; i < 60; ++i) f << "line " << i << " of the file\n";
  }
  // No vimrc and no swap file, so the screen does not depend on the user's setup.
  pane.Start("exec vi -u NONE -N -n " + file);
  std::vector<std::string> tm, ours;
  ASSERT_TRUE(Converge(pane, "line 0 of the file", tm, ours)) << Join(tm) << "ours\n" << Join(ours);
  pane.Keys("5G o 'inserted text' Escape");
  ASSERT_TRUE(Converge(pane, "inserted text", tm, ours)) << Join(tm) << "ours\n" << Join(ours);
  pane.Keys("C-f");
  ASSERT_TRUE(Converge(pane, "line 30", tm, ours)) << Join(tm) << "ours\n" << Join(ours);
  pane.Keys("gg dd");
  ASSERT_TRUE(Converge(pane, "line 1 of the file", tm, ours)) << Join(tm) << "ours\n" << Join(ours);
  pane.Keys(": q! Enter");
}

TEST(TermPrograms, TopRefreshes) {
  if (!Have("top")) GTEST_SKIP() << "top or tmux is not installed (scripts/install-deps)";
  TmuxPane pane;
  // The long refresh interval keeps the screen still while it is compared.
  pane.Start("exec top -d 60");
  std::vector<std::string> tm, ours;
  ASSERT_TRUE(Converge(pane, "PID", tm, ours)) << Join(tm) << "ours\n" << Join(ours);
  pane.Keys("q");
}

}  // namespace
