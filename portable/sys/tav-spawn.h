// tav-spawn.h: starting a program with an argument vector, reading its
// output through a pipe while it runs, and waiting for it.
//
// Programs are started with posix_spawn, never through a shell: every
// argument reaches the program as one word, whatever characters it holds.
// The child gets an empty signal mask and default signal actions, and
// inherits only standard input, output and error (every other descriptor
// of ours is close-on-exec or closed by the file actions).
//
// Thread-safety: any thread; `TavSpawnProgram` does not block,
// `TavReadPipeToEnd` and `TavWaitForProcess` block until the child closes
// its output or ends.
#pragma once

#include <spawn.h>
#include <sys/types.h>

#include "portable/core/tav-array.h"
#include "portable/core/tav-base.h"
#include "portable/core/tav-string-traits.h"
#include "portable/core/tav-string.h"

// How the child's standard output (and error) are connected.
enum class TavSpawnOutput {
  kInherit,       // both inherited
  kPipe,          // output to a pipe, error inherited
  kPipeWithError  // output and error to one pipe
};

// posix_spawn of `pszPath` with `actions`, `argv` and `envp`, the child
// starting with an empty signal mask and every signal at its default
// action. Returns posix_spawn's result (0, or the error number).
int TavPosixSpawnClean(pid_t& pid, const char* pszPath, const posix_spawn_file_actions_t& actions,
                       char* const argv[], char* const envp[]);

// Starts `args[0]` (a path; no search of PATH) with `args` as its vector.
// With a pipe, `fdOut` is the reading end (close-on-exec; the caller
// closes it), else -1. Failures (kind 6): "no program to start", "cannot
// start %s: %s".
bool TavSpawnProgram(const TAV::CTavArray<TAV::CStringT<char>>& args, TavSpawnOutput output,
                     pid_t& pid, int& fdOut, TavTermErr& err, TAV::CStringT<char>& sErr);
// Reads `fd` to its end and appends the bytes to `sOut` (at most `nMax`
// bytes are kept; the rest is read and dropped, so the child never blocks
// on a full pipe). Closes `fd`. False when a read fails (the system text
// in `sErr`).
bool TavReadPipeToEnd(int fd, size_t nMax, TAV::CStringT<char>& sOut, TAV::CStringT<char>& sErr);
// Waits for the child and gives its raw wait status. False when waitpid
// fails (the system text in `sErr`).
bool TavWaitForProcess(pid_t pid, int& nStatus, TAV::CStringT<char>& sErr);
