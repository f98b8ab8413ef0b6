// zm-server-trace.h: the daemon's trace output: the trace file
// "zemo_server_trace.log" in the profile folder, and with "/trace" also
// standard output.
//
// The trace sink of portable/sys/tav-trace.h shows nothing by itself; the
// daemon installs its observers so that every finished trace line is
// appended to the trace file and, when asked, printed. A trace file last
// written more than a day ago is removed at start, so that it only holds
// recent runs.
//
// Thread-safety: set up once at start-up; the sink serialises the lines.
#pragma once

#include "portable/core/tav-string.h"

// Prepares "<profile>/zemo_server_trace.log" (removed when older than one
// day), makes it the trace file and installs the trace output. The file's
// path.
TAV::CStringT<char> ZmSetupServerTrace(const TAV::CStringT<char>& sProfileFolder);
// Trace lines also go to standard output ("/trace").
void ZmSetTraceToStdOut(bool bOn);
