// bench-isolated.h: benchmarks that run in a process of their own, and
// helper programs (servers) that benchmarks start from the same program.
//
// Some results depend on the state in which earlier benchmarks left the
// heap (how large blocks grow, whether freed memory is still mapped). Such
// a benchmark is registered here instead of with BENCHMARK: for each run
// the suite starts its own program again with the case's name and the
// iteration count; the child runs the body that many times on the fresh
// heap of a new process and reports the elapsed time, which the parent
// reports as the run's manual time. So the result does not depend on what
// ran before it.
#pragma once

#include <benchmark/benchmark.h>

namespace zemo::bench {

// One iteration of an isolated benchmark.
using IsolatedBody = void (*)();

// Registers `body` as the benchmark `pszName` ("<case>/tav" or
// "<case>/std"). Call it from a static initialiser, as BENCHMARK does.
benchmark::internal::Benchmark* RegisterIsolated(const char* pszName, IsolatedBody body);

// In a child started for an isolated benchmark: runs it, prints the time
// and returns true with the exit status in *pnExit. False in any other
// process (nothing done).
bool RunIsolatedChild(int argc, char** argv, int* pnExit);

// A helper program inside the benchmark program, such as a server that a
// benchmark runs in a process of its own so that what it measures in its
// own process is the client's alone. A benchmark starts "/proc/self/exe"
// with `pszFlag` as the first argument; main then hands over to `body`
// with the arguments after the flag. Register from a static initialiser.
using HelperMain = int (*)(int argc, char** argv);
void RegisterHelper(const char* pszFlag, HelperMain body);

// In a child started as a registered helper: runs it and returns true
// with its exit status in *pnExit. False in any other process.
bool RunHelperChild(int argc, char** argv, int* pnExit);

}  // namespace zemo::bench
