// bench-isolated.cpp: running a benchmark body, or a helper program, in a
// child process of the benchmark program (see bench-isolated.h).
#include "bench/bench-isolated.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

// Starts the running executable again for a benchmark or a helper and recognises such a child by
// its arguments. Static initialisers fill both tables in parent and child alike, so a name passed
// on the command line finds the same function there. For a benchmark, the parent's lambda calls
// `TimeInChild`, whose child goes through `RunIsolatedChild` and sends back one number on its
// standard output.
extern char** environ;

namespace zemo::bench {
namespace {

constexpr const char* kChildFlag = "--zemo-isolated";

// Built on the first call, so static initialisers of other source files can register in whatever
// order they run.
std::map<std::string, IsolatedBody>& Bodies() {
  static std::map<std::string, IsolatedBody> s_bodies;
  return s_bodies;
}

std::map<std::string, HelperMain>& Helpers() {
  static std::map<std::string, HelperMain> s_helpers;
  return s_helpers;
}

// Starts this program for `name` with `nIterations` and reads the
// nanoseconds it reports; false (with a reason) when that fails.
bool TimeInChild(const std::string& name, long long nIterations, long long* pnNanos,
                 std::string* pReason) {
  int fds[2];
  if (pipe(fds) != 0) {
    *pReason = "pipe failed";
    return false;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  const std::string sIterations = std::to_string(nIterations);
  char szExe[] = "/proc/self/exe";
  char* argv[] = {szExe, const_cast<char*>(kChildFlag), const_cast<char*>(name.c_str()),
                  const_cast<char*>(sIterations.c_str()), nullptr};
  pid_t pid = 0;
  const int nSpawn = posix_spawn(&pid, szExe, &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent must drop its own write end before reading: while that is open, `read` never sees
  // the end of the child's output.
  close(fds[1]);
  std::string out;
  char buf[64];
  for (ssize_t n; nSpawn == 0 && (n = read(fds[0], buf, sizeof buf)) > 0;)
    out.append(buf, size_t(n));
  close(fds[0]);
  if (nSpawn != 0) {
    *pReason = std::string("cannot start the benchmark program: ") + std::strerror(nSpawn);
    return false;
  }
  int nStatus = 0;
  if (waitpid(pid, &nStatus, 0) != pid || !WIFEXITED(nStatus) || WEXITSTATUS(nStatus) != 0) {
    *pReason = "the isolated run failed";
    return false;
  }
  char* pEnd = nullptr;
  *pnNanos = std::strtoll(out.c_str(), &pEnd, 10);
  if (pEnd == out.c_str()) {
    *pReason = "the isolated run reported no time";
    return false;
  }
  return true;
}

}  // namespace

benchmark::internal::Benchmark* RegisterIsolated(const char* pszName, IsolatedBody body) {
  const std::string name(pszName);
  Bodies()[name] = body;
  return benchmark::RegisterBenchmark(
             pszName,
             [name](benchmark::State& state) {
               long long nNanos = 0;
               std::string sReason;
               if (!TimeInChild(name, state.max_iterations, &nNanos, &sReason)) {
                 state.SkipWithError(sReason.c_str());
                 return;
               }
               // Each iteration gets an equal share, in seconds: 5,000,000 ns for 1000 iterations
               // gives 0.000005 s each, which adds up to the child's 0.005 s again.
               const double dPerIteration = double(nNanos) / 1e9 / double(state.max_iterations);
               for (auto _ : state) state.SetIterationTime(dPerIteration);
             })
      ->UseManualTime();
}

bool RunIsolatedChild(int argc, char** argv, int* pnExit) {
  if (argc != 4 || std::strcmp(argv[1], kChildFlag) != 0) return false;
  *pnExit = 1;
  auto it = Bodies().find(argv[2]);
  const long long nIterations = std::atoll(argv[3]);
  // The exit status is already 1 here, so an unknown name or a count below 1 ends the child
  // without a number and `TimeInChild` reports a failed run.
  if (it == Bodies().end() || nIterations <= 0) return true;
  const auto start = std::chrono::steady_clock::now();
  for (long long i = 0; i < nIterations; ++i) it->second();
  const auto elapsed = std::chrono::steady_clock::now() - start;
  std::printf("%lld\n", static_cast<long long>(
                            std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed).count()));
  *pnExit = 0;
  return true;
}

void RegisterHelper(const char* pszFlag, HelperMain body) { Helpers()[pszFlag] = body; }

// The body sees neither the program name nor the flag: for {exe, flag, dir, cert, key}, argc is 5
// and the body gets 3 arguments from dir on. An unregistered first argument gives false, so main
// goes on as usual.
bool RunHelperChild(int argc, char** argv, int* pnExit) {
  if (argc < 2) return false;
  auto it = Helpers().find(argv[1]);
  if (it == Helpers().end()) return false;
  *pnExit = it->second(argc - 2, argv + 2);
  return true;
}

}  // namespace zemo::bench
