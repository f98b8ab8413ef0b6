// zm-server-trace.h: the daemon's trace output: the trace file
// "zemo_server_trace.log" in the profile folder, and with "/trace" also
// standard output; and the start-up clean-up of the daemon's old temporary
// files.
//
// The trace sink of portable/sys/tav-trace.h shows nothing by itself; the
// daemon sets its flags so that every finished trace line is appended to
// the trace file (`g_bTavTraceToLogFile`) and, with "/trace", printed
// (`g_bTavTraceToStdOut`). A trace file last
// written more than a day ago is removed at start, so that it only holds
// recent runs.
//
// Thread-safety: set up once at start-up; the sink serialises the lines.
#pragma once

#include "portable/core/tav-base.h"
#include "portable/core/tav-string.h"

// Prepares "<profile>/zemo_server_trace.log" (`QzProcessTracerFile`:
// removed when older than one day), makes it the trace file and sends the
// trace lines there. The file's path (empty when the profile folder cannot
// be used).
TAV::CStringT<char> ZmSetupServerTrace(const TAV::CStringT<char>& sProfileFolder);

// Makes the profile folder the process's temporary folder
// (`QzGetTempFolderPath`) and deletes the program's temporary files there
// that are older than two days (`QzCleanUpTempFiles`), logging "Delete temp
// file %s" for each. False (nothing deleted) when the folder cannot be
// used; the caller does not report it.
bool ZmCleanServerTempFiles(const TAV::CStringT<char>& sProfileFolder, TavTermErr& err,
                            TAV::CStringT<char>& sErr);
