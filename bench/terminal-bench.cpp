// terminal-bench.cpp: 100 MB of `cat` output through the terminal's parser
// and screen against tmux rendering the same bytes.
//
// The text: lines of words, numbers and paths of 10 to 100 characters,
// one line in eight coloured with SGR sequences, a tab now and then, CR LF
// line ends (as a pty with output processing sends them), and an erase of
// the scroll-back (ESC [ 3 J) every MiB so that neither side's history
// grows without bound.
//  - "/tav": `TavSSHTerminal::Feed` on an 80 x 24 screen, 2048 bytes at a
//    time (the size of the connection's messages);
//  - "/std": tmux 3 in a detached session (private socket, 80 x 24) whose
//    pane runs `cat` of the file, timed until tmux answers a cursor report
//    sent after the file, i.e. until it has parsed everything.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "terminal/tav-ssh-terminal.h"

namespace {

constexpr size_t kSize = 100u << 20;

class CBenchTerminal : public TavSSHTerminal {
 public:
  CBenchTerminal() : TavSSHTerminal(nullptr, nullptr) { Resize(80, 24); }
  bool SendToHost(const CStr&, TavTermErr&, CStr&) override { return true; }
};

const std::string& Text() {
  static std::string s = [] {
    std::string t;
    t.reserve(kSize + 256);
    std::mt19937 rng(11);
    static const char* const kWords[] = {
        "drwxr-xr-x", "root", "src/terminal/", "4096", "Dec", "the", "main", "int",
        "return",     "0;",   "static",        "{",    "}",   "=",   "42"};
    size_t nNextClear = 1u << 20;
    while (t.size() < kSize) {
      bool bColour = rng() % 8 == 0;
      if (bColour) t += "\x1b[1;3" + std::to_string(rng() % 8) + "m";
      size_t nLen = 10 + rng() % 90, nStart = t.size();
      while (t.size() - nStart < nLen) {
        t += kWords[rng() % 15];
        t += rng() % 16 == 0 ? '\t' : ' ';
      }
      if (bColour) t += "\x1b[0m";
      t += "\r\n";
      if (t.size() > nNextClear) {
        t += "\x1b[3J";
        nNextClear += 1u << 20;
      }
    }
    return t;
  }();
  return s;
}

void BM_TermCat_tav(benchmark::State& state) {
  const std::string& s = Text();
  for (auto _ : state) {
    CBenchTerminal t;
    TavTermErr err;
    TAV::CStringT<char> sErr;
    for (size_t i = 0; i < s.size(); i += 2048) {
      size_t n = std::min<size_t>(2048, s.size() - i);
      if (!t.Feed(reinterpret_cast<const uint8_t*>(s.data() + i), n, err, sErr)) {
        state.SkipWithError(sErr.GetRawString());
        return;
      }
    }
    benchmark::DoNotOptimize(t.TotalLines());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * s.size()));
}

int Sh(const std::string& cmd) { return system(cmd.c_str()); }

void BM_TermCat_std(benchmark::State& state) {
  if (Sh("tmux -V >/dev/null 2>&1") != 0) {
    state.SkipWithError("tmux is not installed");
    return;
  }
  char tmpl[] = "/tmp/term-bench-XXXXXX";
  if (!mkdtemp(tmpl)) {
    state.SkipWithError("mkdtemp");
    return;
  }
  std::string dir = tmpl;
  std::ofstream(dir + "/data", std::ios::binary) << Text();
  std::ofstream(dir + "/conf") << "set -g history-limit 2000\n";
  std::string tmux = "tmux -S " + dir + "/sock -f " + dir + "/conf ";
  std::string cmd = "stty raw -echo; cat " + dir +
                    "/data; printf '\\033[6n'; IFS= read -r -d R x; tmux wait-for -S done; "
                    "exec sleep 1000000";
  Sh("cat " + dir + "/data >/dev/null");  // page cache
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    Sh(tmux + "new-session -d -x 80 -y 24 \"exec bash -c \\\"" + cmd + "\\\"\"");
    Sh(tmux + "wait-for done");
    auto t1 = std::chrono::steady_clock::now();
    state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
    Sh(tmux + "kill-server 2>/dev/null");
  }
  std::filesystem::remove_all(dir);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * Text().size()));
}

}  // namespace

BENCHMARK(BM_TermCat_tav)
    ->Name("terminal cat 100 MB/tav")
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TermCat_std)
    ->Name("terminal cat 100 MB/std")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
