// zm-run-program.h: running a system program with an argument vector and
// waiting for it.
//
// The program is started with posix_spawn, never through a shell: every
// argument reaches the program as one word, whatever characters it holds.
// The child gets an empty signal mask and the default signal actions
// (the daemon blocks its stop signals in every thread).
//
// Thread-safety: any thread; blocks until the child ends.
#pragma once

#include "portable/core/tav-array.h"
#include "portable/core/tav-base.h"
#include "portable/core/tav-string-traits.h"
#include "portable/core/tav-string.h"

// Runs `args[0]` (an absolute path) with `args` as its argument vector and
// waits for it. True when it exited with status 0. Failures (kind 6):
// "cannot start %s: %s", "%s exited with status %d", "%s ended by signal
// %d".
bool ZmRunProgramAndWait(const TAV::CTavArray<TAV::CStringT<char>>& args, TavTermErr& err,
                         TAV::CStringT<char>& sErr);
