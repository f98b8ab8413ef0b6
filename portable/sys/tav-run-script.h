// tav-run-script.h: running a user-chosen script or program and
// collecting what it prints, and the splitter of an argument text.
//
// Nothing is run through a shell command line: an executable file is
// started itself with its arguments as separate words (`parseArgs`); any
// other file is handed as a script file to the user's shell ($SHELL, else
// /bin/sh), the argument words following it. So an argument text is never
// interpreted by a shell (no redirections, no substitutions), whatever it
// holds. The output is read while the program runs, so it never blocks on
// a full pipe.
//
// Not on this system: application bundles (".app") and AppleScript files
// (".scpt", ".scptd"); such paths are run like any other file.
//
// Thread-safety: plain functions; they block while they wait.
#pragma once

#include <cstdint>

#include "portable/core/tav-array.h"
#include "portable/core/tav-string-traits.h"
#include "portable/core/tav-string.h"

// The words of a command-line text: blanks separate, double quotes group
// (characters before an opening quote are dropped; an unclosed quote makes
// the rest one word); empty words are left out. No words for an empty text.
// The words are appended to `args`.
void parseArgs(const TAV::CStringT<char16_t>& sText, TAV::CTavArray<TAV::CStringT<char>>& args);

// Starts the path (quotes and a "file://" or "file:" prefix removed) with
// the argument text's words. Without `bWait`: `nExitCode` 0, true once
// started. With `bWait`: the output (when any came) becomes `sOutput`,
// `nExitCode` the exit status; a program ended by a signal gives false and
// "failed with termination status: %d" (the signal) and the output. Start
// failures: "cannot start %s: %s".
bool runScriptOrProgram(const TAV::CStringT<char>& sPath, const TAV::CStringT<char>& sArgs,
                        TAV::CStringT<char>& sOutput, bool bWait, uint32_t& nExitCode,
                        TAV::CStringT<char>& sMsg);
// Runs the script with /bin/sh and waits; true when it exited with 0 (no
// message otherwise). A missing path: " Couldn't find script file"; one
// that is no regular file or not executable for us: " This file isn't
// executable script file or you have no permissions to run this script".
bool runScriptOrProgram(const TAV::CStringT<char>& sPath, TAV::CStringT<char>& sOutput,
                        TAV::CStringT<char>& sMsg);
