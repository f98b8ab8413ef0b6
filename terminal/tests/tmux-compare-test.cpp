// The screen against tmux: the same byte stream goes through tmux (in a
// detached session on a private socket) and through the terminal; the
// captured cells (text, attributes, colours), the scroll-back and the cursor
// must agree.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "terminal/tests/term-test-support.h"

namespace {

struct TmuxResult {
  std::vector<std::string> lines;  // history then screen, with SGR escapes
  int x = -1, y = -1;
};

// Renders `bytes` in a tmux pane of cols x rows and captures it.
bool TmuxRender(const std::string& bytes, int cols, int rows, TmuxResult& res) {
  char tmpl[] = "/tmp/term-tmux-XXXXXX";
  if (!mkdtemp(tmpl)) return false;
  std::string dir = tmpl;
  std::string sock = dir + "/sock", data = dir + "/data", conf = dir + "/conf";
  // The temporary stream closes the file at the end of the statement, so the data is complete
  // before tmux starts.
  std::ofstream(data, std::ios::binary) << bytes;
  std::ofstream(conf) << "set -g history-limit 10000\n";
  // The private socket gives a server of its own, so the kill-server below ends no other session,
  // and -f keeps the user's tmux settings out of the result.
  std::string tmux = "tmux -S " + Quote(sock) + " -f " + Quote(conf) + " ";
  // tmux answers the cursor report only after it has parsed everything
  // before it: once the shell has the answer, the screen is complete.
  std::string cmd = "stty raw -echo; cat " + Quote(data) +
                    "; printf '\\033[6n'; IFS= read -r -d R x; tmux wait-for -S done; "
                    "exec sleep 1000000";
  // The pane must be raw, or its tty would turn \n into \r\n, and without echo, or the cursor
  // report would land on the screen. The final sleep keeps the pane alive until it has been
  // captured. The two Quote calls match two shells: one runs the tmux command, the other is
  // started by tmux.
  Run(tmux + "new-session -d -x " + std::to_string(cols) + " -y " + std::to_string(rows) + " " +
      Quote("exec bash -c " + Quote(cmd)) + " 2>&1");
  Run(tmux + "wait-for done");
  std::string cap = Run(tmux + "capture-pane -p -e -S - -E -");
  std::string pos = Run(tmux + "display -p '#{cursor_x} #{cursor_y}'");
  Run(tmux + "kill-server 2>/dev/null");
  std::filesystem::remove_all(dir);
  std::istringstream in(cap);
  for (std::string line; std::getline(in, line);) res.lines.push_back(line);
  // An empty answer, as when tmux could not start, matches no number and gives false.
  return sscanf(pos.c_str(), "%d %d", &res.x, &res.y) == 2;
}

// The cells of one line, trailing blanks dropped.
using Cells = std::vector<TavSSHTermSym>;

Cells Trim(Cells c) {
  TavSSHTermSym blank = g_TavSSHBlankSym;
  while (!c.empty() && (c.back() == blank || c.back().code == 0)) c.pop_back();
  // Never-written cells inside the line become plain blanks: a, 0, b, 0 ends up as a, blank, b.
  for (auto& s : c)
    if (s.code == 0) s = blank;
  return c;
}

Cells OurLine(const TavSSHTermLine* p, int cols) {
  Cells c;
  if (!p) return c;
  for (size_t i = 0; i < p->Used() && i < static_cast<size_t>(cols); ++i) c.push_back(p->At(i));
  return Trim(c);
}

// A captured line, decoded by a terminal wide enough never to wrap.
Cells TmuxLine(const std::string& s) {
  TestTerminal t(1000, 2);
  t.Put(s);
  return OurLine(t.GetScreenLine(0), 1000);
}

// Cells are compared through this text so that a mismatch is readable: a plain x gives x, while an
// x with attribute bits 001 and zero colour bytes gives x{001 0,0,0/0,0,0}.
std::string Show(const Cells& c) {
  std::string s;
  char b[64];
  for (auto sym : c) {
    // A palette colour wins over an RGB one set before it.
    if (sym.attr & TavSym_FgPalette) {
      sym.attr &= ~TavSym_FgRgb;
      sym.fg[1] = sym.fg[2] = 0;
    }
    if (sym.attr & TavSym_BgPalette) {
      sym.attr &= ~TavSym_BgRgb;
      sym.bg[1] = sym.bg[2] = 0;
    }
    TestTerminal::AppendUtf8(s, sym.code);
    // Bits above the low twelve do not count, nor do the colour bytes of a cell with none of the
    // twelve set.
    if (sym.attr & 0xFFF) {
      snprintf(b, sizeof b, "{%03X %u,%u,%u/%u,%u,%u}", sym.attr & 0xFFF, sym.fg[0], sym.fg[1],
               sym.fg[2], sym.bg[0], sym.bg[1], sym.bg[2]);
      s += b;
    }
  }
  return s;
}

struct Case {
  const char* name;
  std::string bytes;
  int cols = 20, rows = 6;
  bool bHistory = true;  // compare the scroll-back too
};

// Kept apart from the text after it because a hex escape takes in the hex digits that follow:
// "\x1bDc" would be read as one number, not as ESC, D, c.
const std::string E = "\x1b";

std::string Lines(int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += "line " + std::to_string(i) + (i + 1 < n ? "\r\n" : "");
  return s;
}

// The number of rows decides what reaches the history. In the wrap case, at 20 columns, 25 a's
// take 2 rows, 40 b's and the c take 3 and Lines(8) takes 8: 13 rows on a 6-row screen, so 7
// scroll off. The b's end exactly at the margin, which tests that the wrap waits for the next
// character.
std::vector<Case> Cases() {
  return {
      {"cursor moves", "abc" + E + "[2;5Hxy" + E + "[Az" + E + "[10Cq" + E + "[3Gr" + E + "[4;1f" +
                           E + "[99Bw" + E + "[2dv" + E + "[3;3H" + E + "[2Db" + E + "[E1" + E +
                           "[F2" + E + "[200;200Hend"},
      {"wrap and scroll into history",
       std::string(25, 'a') + "\r\n" + std::string(40, 'b') + "c\r\n" + Lines(8)},
      {"backspace and carriage return", "hello\b\bXY\rZ\r\nab\bc", 20, 6},
      {"tabs", "a\tb\tc\r\n\t\t\tx\ty", 20, 6},
      {"scroll region",
       Lines(6) + E + "[2;5r" + E + "[5;1H\nnew1\nnew2" + E + "[2;1H" + E + "Mrev" + E + "[3;1H" +
           E + "[2Lins" + E + "[4;1H" + E + "[Mdel" + E + "[r" + E + "[6;1Hlast",
       20, 6, false},
      {"scroll up and down", Lines(6) + E + "[2S" + E + "[1;1Htop" + E + "[T", 20, 6, false},
      {"SGR colours",
       E + "[1mbold" + E + "[22;3mit" + E + "[0;4mul" + E + "[24;7minv" + E + "[27;9mx" + E +
           "[0;31mred" + E + "[42mgreen" + E + "[0m\r\n" + E + "[38;5;196mp" + E + "[48;5;21mq" +
           E + "[0;38;2;10;20;30mr" + E + "[48;2;1;2;3ms" + E + "[0;93mb" + E + "[104mB" + E +
           "[39;49mn" + E + "[2mf" + E + "[0;5mk" + E + "[0;8mh" + E + "[m.",
       40, 4},
      {"erase in line and display",
       Lines(5) + E + "[2;3H" + E + "[K" + E + "[3;4H" + E + "[1K" + E + "[4;1H" + E + "[2K" + E +
           "[1;2H" + E + "[3X" + E + "[5;3H" + E + "[J",
       20, 6, false},
      {"erase above", Lines(5) + E + "[3;3H" + E + "[1J", 20, 6, false},
      {"insert and delete characters",
       "abcdefgh" + E + "[1;3H" + E + "[2@XY" + E + "[2;1Hhijklmn" + E + "[2;2H" + E + "[3P", 20,
       4},
      {"alternate screen",
       "main text\r\nsecond" + E + "[?1049h" + E + "[H" + E + "[2Jalt\r\nscreen" + E +
           "[?1049lback",
       20, 6},
      {"wide characters",
       "a\xE4\xB8\xAD"
       "b\r\n\xF0\x9F\x98\x80x\r\nc\xC3\xA9\xE2\x94\x80",
       20, 4},
      {"save and restore cursor", "ab" + E + "7" + E + "[3;5Hcd" + E + "8ef", 20, 4},
      {"index and next line", "ab" + E + "Dc" + E + "Ed" + E + "[4;1H" + E + "D" + E + "Dz", 20, 4},
      {"screen alignment", E + "#8" + E + "[2;2Hx", 10, 3, false},
      {"origin mode",
       Lines(4) + E + "[2;3r" + E + "[?6h" + E + "[1;1Ho" + E + "[5;1Hp" + E + "[?6l" + E + "[1;1H",
       20, 4, false},
  };
}

// Returns void because the ASSERT macros leave the function on failure; that ends this case, and
// the calling loop goes on with the next.
void Compare(const Case& c, bool bSplit) {
  SCOPED_TRACE(std::string(c.name) + (bSplit ? " (one byte per read)" : ""));
  TmuxResult tm;
  ASSERT_TRUE(TmuxRender(c.bytes, c.cols, c.rows, tm));
  // Keeps the unsigned subtraction below from wrapping round.
  ASSERT_GE(tm.lines.size(), static_cast<size_t>(c.rows));
  TestTerminal t(c.cols, c.rows);
  if (bSplit) {
    // Cuts escape and UTF-8 sequences at every byte, so the parser has to carry its state from one
    // Put to the next.
    for (char ch : c.bytes) ASSERT_TRUE(t.Put(std::string(1, ch))) << t.m_sLastErr;
  } else {
    ASSERT_TRUE(t.Put(c.bytes)) << t.m_sLastErr;
  }
  // 13 captured lines for 6 rows leave 7 of history, so screen row 0 is lines[7].
  size_t nTmuxHist = tm.lines.size() - c.rows;
  for (int r = 0; r < c.rows; ++r)
    EXPECT_EQ(Show(OurLine(t.GetScreenLine(r), c.cols)), Show(TmuxLine(tm.lines[nTmuxHist + r])))
        << "row " << r;
  if (c.bHistory) {
    ASSERT_EQ(t.ScrollBackLinesShown(), nTmuxHist);
    for (size_t i = 0; i < nTmuxHist; ++i)
      EXPECT_EQ(Show(OurLine(t.GetLine(i), c.cols)), Show(TmuxLine(tm.lines[i])))
          << "history " << i;
  }
  // A cursor standing just past the last column counts as being on it: with 20 columns, 20 is
  // compared as 19.
  EXPECT_EQ(std::min(t.CursorX(), c.cols - 1), tm.x);
  EXPECT_EQ(t.CursorY(), tm.y);
}

bool HaveTmux() { return system("tmux -V >/dev/null 2>&1") == 0; }

TEST(TermAgainstTmux, SameScreen) {
  if (!HaveTmux()) GTEST_SKIP() << "tmux is not installed (scripts/install-deps)";
  for (const Case& c : Cases()) Compare(c, false);
}

TEST(TermAgainstTmux, SameScreenOneBytePerRead) {
  if (!HaveTmux()) GTEST_SKIP() << "tmux is not installed (scripts/install-deps)";
  for (const Case& c : Cases()) Compare(c, true);
}

}  // namespace
