// tav-trace.h: the low-level trace, the trace log file and the mini trace.
//
// printf-style trace lines with a time and thread prefix
// ("20240315-091233: t=7: "; "(bad time)" alone when now does not break
// down), in 8-bit and UTF-16 forms, handed to the trace sink. The trace is
// separate from the log files and writes nothing into them. On this
// platform the sink discards the finished line (the facility formats and
// takes its lock but shows nothing) unless the program asked for standard
// output (`g_bTavTraceToStdOut`) or the trace log file
// (`g_bTavTraceToLogFile`). A line is cut so that prefix and text
// stay below 131072 characters, and then ends in "\n|"; a bad format gives
// the prefix, "!!!badfmt:", the raw format and "\n".
//
// The trace log file is a file a program may create (mode 0600) and append
// raw text to; a program that wants one puts it beside its log files (the
// folder of `g_lf`). Only the first successful `TavCreateTraceLog` counts.
//
// The mini trace is an in-memory ring of the last 32768 bytes of trace
// lines, kept scrambled (GfSimpleGarble) and given back in plain text,
// oldest first, by `TavGetMiniTrace`.
//
// Thread-safety: any thread may trace; formatting runs in parallel and only
// the sink is serialised, by a lock built on the system directly so that
// the lock code itself may trace. Trace log writes take no lock (each call
// opens, writes once and closes). The mini trace and its read-out are
// serialised by a named critical section.
#pragma once

#include <pthread.h>

#include <atomic>
#include <cstdarg>
#include <cstddef>

// The trace calls return at once when false; true at start.
extern bool g_bTavTraceEnabled;
// Where the sink also writes each finished line, both false at start (a
// program sets them at start-up): standard output (UTF-8, flushed after
// each line), and the trace log file once `TavCreateTraceLog` succeeded.
extern std::atomic<bool> g_bTavTraceToStdOut;
extern std::atomic<bool> g_bTavTraceToLogFile;

// A recursive mutex on the system directly. Lock and Unlock act only when
// construction succeeded; a failing system call is the fatal assertion
// "ret==0".
class TavTraceInternalCriticalSection {
 public:
  TavTraceInternalCriticalSection();
  ~TavTraceInternalCriticalSection();
  TavTraceInternalCriticalSection(const TavTraceInternalCriticalSection&) = delete;
  TavTraceInternalCriticalSection& operator=(const TavTraceInternalCriticalSection&) = delete;
  void Lock();
  void Unlock();

 private:
  pthread_mutex_t m_mutex;
  pthread_mutexattr_t m_attr;
  int m_nReady = 0;  // 1 when mutex and attribute object are set up
};

extern TavTraceInternalCriticalSection g_trace_lock;

// When tracing is enabled, formats one trace line and hands it to the sink.
void TavTraceA(const char* pszFormat, ...) __attribute__((format(printf, 1, 2)));
void TavTraceAV(const char* pszFormat, va_list args);
// The UTF-16 forms; an 8-bit format is converted first (cut after 2047
// units).
void TavTraceW(const char16_t* pszFormat, ...);
void TavTraceWV(const char16_t* pszFormat, va_list args);
void TavTraceW(const char* pszFormat, ...);
void TavTraceWV(const char* pszFormat, va_list args);
// Writes the trace prefix into `pszBuf` (`nSize` characters), cut to
// nSize - 1 and terminated; returns its length; 0 for nSize <= 0.
int TavTraceOutputMessagePrefixA(char* pszBuf, int nSize);
int TavTraceOutputMessagePrefixW(char16_t* pszBuf, int nSize);
// The trace sink: takes one finished line.
void TavTraceOutA(const char* pszLine);
void TavTraceOutW(const char16_t* pszLine);

// The path given to the first successful TavCreateTraceLog; empty before.
extern char g_sTavTraceLog[2048];
extern bool g_bTavTraceLogCreated;
// Creates (or opens) the trace log file for appending with mode 0600 and
// keeps its path (at most 2047 bytes); true at once after a success.
bool TavCreateTraceLog(const char* pszPath);
// Appends `nLen` bytes (negative: up to the terminator) to the trace log;
// false before TavCreateTraceLog or when the file cannot be opened.
bool TavWriteTraceLogA(const char* pszText, int nLen);
// The same for UTF-16 text, appended as UTF-8.
bool TavWriteTraceLogW(const char16_t* pszText, int nLen);

// Appends one trace line (prefix and formatted text, at most 32768 bytes;
// a full line ends in "\n|") to the ring. `pszIgnored` is not used.
void TavMiniTrace(const char* pszFormat, const char* pszIgnored, ...)
    __attribute__((format(printf, 1, 3)));
// Copies the ring's text, oldest first and in plain text, into `pOut`
// (`nSize` bytes, not terminated) and returns the count; 0 before the
// first TavMiniTrace (with `pOut[0]` 0) and for nSize <= 0.
int TavGetMiniTrace(char* pOut, int nSize);

// For tests: installs observers that see every finished line at the sink
// (under the sink's lock); null removes them. Programs use the two flags
// above instead.
void TavSetTraceSinkHooks(void (*pfnA)(const char*), void (*pfnW)(const char16_t*));
