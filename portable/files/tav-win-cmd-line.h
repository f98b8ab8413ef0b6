// tav-win-cmd-line.h: the program path of a command line written by the
// rules of Windows programs, cut off from its parameters.
//
// It sits here rather than beside the other command-line splitters
// (portable/sys/tav-cmd-line.h: `GfParseCommandLineParameters` splits the
// parameter text this function leaves, `CCmdLineArgv::ParseToArgv` splits
// by the C runtime's rules) because the path is turned into the internal
// form with `TavConvertFromExtPath` (tav-path.h), which is in this folder.
//
// Thread-safety: a free function without shared state.
#pragma once

#include "portable/core/tav-string.h"

// Cuts `sCmdLine`, after its leading white space, into the program path and
// the parameter text; both outputs are emptied first.
//  - "\"C:\\Program Files\\app.exe\" /x": the path between the two double
//    quotes and the rest after the closing quote, unchanged (" /x");
//  - unquoted, holding a slash or a blank: the path up to the first of
//    them, the parameter text from it on ("C:/dir/app.exe" gives "C:" and
//    "/dir/app.exe");
//  - otherwise (no closing quote, or neither a slash nor a blank): the
//    whole trimmed line is the path, an opening quote included, and the
//    parameter text stays empty.
void GfParseWinCommandLine(const TAV::CStringT<char16_t>& sCmdLine, TAV::CStringT<char>& sProgram,
                           TAV::CStringT<char16_t>& sParams);
