// tav-spawn.h: starting programs with an argument vector, reading what they
// print while they run, and waiting for them.
//
// Every program of the system is started here, with posix_spawn and never
// through a shell: each argument reaches the program as one word, whatever
// characters it holds. The child gets an empty signal mask and the default
// signal actions (the daemon blocks its stop signals in every thread), and
// inherits no descriptor of ours other than the standard ones (our pipes are
// made close-on-exec).
//
// Thread-safety: any thread; the waiting forms block until the child ends.
#pragma once

#include <sys/types.h>

#include "portable/core/tav-array.h"
#include "portable/core/tav-base.h"
#include "portable/core/tav-string-traits.h"
#include "portable/core/tav-string.h"

// How `TavSpawnProgram` connects the child.
struct TavSpawnOptions {
  bool bSearchPath = false;    // args[0] may be a bare name looked up in PATH
  bool bStdoutPipe = false;    // standard output to a pipe the caller reads
  bool bStderrToPipe = false;  // standard error to the same pipe (needs bStdoutPipe)
  bool bStdoutToNull = false;  // standard output to /dev/null (without a pipe)
};

// Starts `args[0]` with `args` as its argument vector. Fills `pid`, and
// `fdOut` with the reading end of the output pipe when one was asked for
// (-1 otherwise; the caller closes it). Failure (kind 6): "cannot start %s:
// %s" with the program and the system's text.
bool TavSpawnProgram(const TAV::CTavArray<TAV::CStringT<char>>& args, const TavSpawnOptions& opt,
                     pid_t& pid, int& fdOut, TavTermErr& err, TAV::CStringT<char>& sErr);

// Reads `fd` to its end, appending to `sOut`, then closes it. Reading stops
// at the end of the data or on a read error (the bytes read so far stay).
void TavReadPipeToEnd(int fd, TAV::CStringT<char>& sOut);

// Waits for the child `pid` (retrying on EINTR) and gives its wait status.
// False when the wait fails (no such child).
bool TavWaitChild(pid_t pid, int& nStatus);

// Leaves the child `pid` to a background waiter that reaps it when it ends,
// so that a program started without waiting leaves no zombie behind.
void TavReapChildLater(pid_t pid);

// Runs `args[0]` (an absolute path) with `args` as its argument vector and
// waits for it. True when it exited with status 0. Failures (kind 6):
// "cannot start %s: %s", "%s exited with status %d", "%s ended by signal
// %d".
bool ZmRunProgramAndWait(const TAV::CTavArray<TAV::CStringT<char>>& args, TavTermErr& err,
                         TAV::CStringT<char>& sErr);

// Runs `args[0]` (a bare name is looked up in PATH) and collects its standard
// output, and its standard error too when `bWithStderr`, read while it runs;
// then waits. `nStatus` is the wait status. True when the program was started
// and waited for, whatever its status; failures as `TavSpawnProgram`, and
// "cannot wait for %s".
bool TavRunProgramCollect(const TAV::CTavArray<TAV::CStringT<char>>& args, bool bWithStderr,
                          TAV::CStringT<char>& sOut, int& nStatus, TavTermErr& err,
                          TAV::CStringT<char>& sErr);
