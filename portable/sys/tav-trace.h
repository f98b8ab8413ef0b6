// tav-trace.h: the low-level trace.
//
// printf-style trace lines with a time and thread prefix
// ("20240315-091233: t=7: "), handed to the trace sink. The trace is
// separate from the log files and writes nothing into them. On this
// platform the sink discards the finished line: the facility formats but
// shows nothing.
//
// Thread-safety: any thread may trace.
#pragma once

#include <cstdarg>

// The trace calls return at once when false; true at start.
extern bool g_bTavTraceEnabled;

// When tracing is enabled, formats one trace line and hands it to the sink.
void TavTraceA(const char* pszFormat, ...) __attribute__((format(printf, 1, 2)));
void TavTraceAV(const char* pszFormat, va_list args);
// Writes the trace prefix into `pszBuf` (`nSize` bytes); returns its length.
int TavTraceOutputMessagePrefixA(char* pszBuf, int nSize);
// The trace sink: takes one finished line.
void TavTraceOutA(const char* pszLine);
