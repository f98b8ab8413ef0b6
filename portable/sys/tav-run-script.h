// tav-run-script.h: running a user-chosen script or program and collecting
// what it prints.
//
// A path ending in ".app" names an application, which is started directly
// with its arguments split by `parseArgs`; a path ending in ".scpt" or
// ".scptd" is handed to the "osascript" runner (absent on Linux, so such a
// call fails to start); anything else runs under the user's shell (SHELL, or
// "/bin/sh"). The path and every argument reach the program as words of an
// argument vector: no text of the caller is ever read as shell syntax. A
// path may come in double quotes and with a "file://" (or "file:") prefix.
//
// Thread-safety: any thread; the waiting forms block until the child ends.
// Nothing is logged and no state is kept between calls.
#pragma once

#include <cstdint>

#include "portable/core/tav-array.h"
#include "portable/core/tav-string-traits.h"
#include "portable/core/tav-string.h"

// Splits a command-line text at blanks, with double-quoted parts: text in
// front of an opening quote is dropped, an unclosed quote makes the rest one
// argument, empty arguments are left out. `out` is replaced; an empty text
// gives no list (false, `out` empty).
bool parseArgs(const TAV::CStringT<char16_t>& sText, TAV::CTavArray<TAV::CStringT<char16_t>>& out);

// Runs `sPath` with the arguments of `sArgs` (split by `parseArgs`) and
// standard output to a pipe. Without `bWait`: `nExitCode` 0, `sOutput` left
// as it is, true; the child is reaped in the background. With `bWait`: the
// output is read to its end while the child runs (`sOutput` becomes it when
// any came), then `nExitCode` is the exit status, or the signal number when
// the child was killed; a killed child gives false with "failed with
// termination status: %d" (and a blank and the output when there is any).
// An ".app" path that is no file: "Specified app not found"; one the caller
// may not execute: "Cannot execute specified app: %s". A program that cannot
// be started: false with the start failure.
bool runScriptOrProgram(const TAV::CStringT<char>& sPath, const TAV::CStringT<char>& sArgs,
                        TAV::CStringT<char>& sOutput, bool bWait, uint32_t& nExitCode,
                        TAV::CStringT<char>& sMsg);

// Runs `sPath` without arguments and waits. An ".app" path: started with no
// output pipe, true once it ended (its status is not looked at), or
// "Specified app not found". Any other path must be an executable regular
// file (" Couldn't find script file", " This file isn't executable script
// file or you have no permissions to run this script"); it runs under
// "/bin/sh", `sOutput` becomes what it printed, and the result is true only
// when it exited with status 0 (false without a message otherwise).
bool runScriptOrProgram(const TAV::CStringT<char>& sPath, TAV::CStringT<char>& sOutput,
                        TAV::CStringT<char>& sMsg);
