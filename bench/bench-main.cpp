// bench-main.cpp: runs the benchmarks and prints each pair side by side.
//
// Benchmarks come in pairs named "<case>/tav" and "<case>/std": the
// system's own implementation and the standard library's (or the C
// library's) doing the same work. After the usual console report a table
// gives, per case, both times and the ratio std/tav (above 1: ours is
// faster). Benchmarks registered through bench-isolated.h run in a child
// process of this program, which main hands over to at once; so do the
// helper programs registered there.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>

#include "bench/bench-isolated.h"

namespace {

class PairReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.run_type != Run::RT_Iteration || run.error_occurred) continue;
      // The registered name ("<case>/tav"), without the suffixes the
      // library adds to run names ("/iterations:N", "/real_time", ...);
      // arguments stay part of the case.
      const std::string& name = run.run_name.function_name;
      size_t slash = name.rfind('/');
      if (slash == std::string::npos) continue;
      std::string sCase = name.substr(0, slash);
      if (!run.run_name.args.empty()) sCase += "/" + run.run_name.args;
      Times& t = m_times[sCase];
      double ns = run.GetAdjustedRealTime();
      if (name.compare(slash + 1, std::string::npos, "tav") == 0) t.tav = ns;
      if (name.compare(slash + 1, std::string::npos, "std") == 0) t.std = ns;
    }
    ConsoleReporter::ReportRuns(runs);
  }

  void PrintPairs() const {
    std::printf("\n%-40s %14s %14s %10s\n", "case", "tav", "std", "std/tav");
    for (const auto& [name, t] : m_times) {
      if (t.tav <= 0 || t.std <= 0) continue;
      std::printf("%-40s %14.1f %14.1f %10.2f\n", name.c_str(), t.tav, t.std, t.std / t.tav);
    }
    std::printf("(times per iteration in the console report's unit; ratio above 1: tav faster)\n");
  }

 private:
  struct Times {
    double tav = 0;
    double std = 0;
  };
  std::map<std::string, Times> m_times;
};

}  // namespace

int main(int argc, char** argv) {
  // A child started for one isolated benchmark runs only that.
  int nExit = 0;
  if (zemo::bench::RunIsolatedChild(argc, argv, &nExit)) return nExit;
  // So does a helper program (a server that a benchmark started).
  if (zemo::bench::RunHelperChild(argc, argv, &nExit)) return nExit;
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  PairReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintPairs();
  benchmark::Shutdown();
  return 0;
}
