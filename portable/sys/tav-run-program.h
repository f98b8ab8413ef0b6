// tav-run-program.h: running a system program with an argument vector,
// collecting its output while it runs, and waiting for it with a limit.
//
// The program is started with posix_spawn, never through a shell: every
// argument reaches the program as one word, whatever characters it holds.
// The child gets an empty signal mask and the default signal actions
// (the daemon blocks its stop signals in every thread), standard input
// from /dev/null and, when the caller collects output, standard output and
// standard error on one pipe that is read while the child runs, so a
// program that writes much never stalls on a full pipe.
//
// Thread-safety: any thread; blocks until the child ends or the limit
// passes (the child is then killed and reaped).
#pragma once

#include "portable/core/tav-array.h"
#include "portable/core/tav-base.h"
#include "portable/core/tav-string-traits.h"
#include "portable/core/tav-string.h"

// How `TavRunProgram` runs a program.
struct TavRunOptions {
  // Entries "NAME=value" added to the child's environment (a name already
  // there is replaced).
  TAV::CTavArray<TAV::CStringT<char>> env;
  // Descriptors the child inherits under their own numbers (their
  // close-on-exec flag is cleared in the child only).
  TAV::CTavArray<int> keepFds;
  // Seconds the child may run; 0: no limit.
  int nLimitSec = 0;
};

// Runs `args[0]` (an absolute path) with `args` as its argument vector and
// waits until it ends. With `psOut` its standard output and standard error
// replace the text there (also on failure: what it wrote so far); otherwise
// the child shares the caller's. True when the child exited, whatever its
// status, which goes to `nStatus`. Failures (kind 6): "cannot start %s:
// %s", "%s ended by signal %d", "command hang" (the limit passed; the
// child was killed), "cannot read output of %s: %s".
bool TavRunProgram(const TAV::CTavArray<TAV::CStringT<char>>& args, const TavRunOptions& opts,
                   int& nStatus, TAV::CStringT<char>* psOut, TavTermErr& err,
                   TAV::CStringT<char>& sErr);

// Runs the program without a limit, output shared. True when it exited
// with status 0. Failures (kind 6): those of `TavRunProgram` and "%s
// exited with status %d".
bool TavRunProgramAndWait(const TAV::CTavArray<TAV::CStringT<char>>& args, TavTermErr& err,
                          TAV::CStringT<char>& sErr);
