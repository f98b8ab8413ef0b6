// tav-log.h: log files, the process log and the process-wide log callback.
//
// `CLogFile` writes one human-readable log: a folder, a file-name prefix and
// file names that roll over by day ("<prefix>-YYMMDD.log", or
// "<prefix>-YYMMDD-HHMM.log" with the hour and minute at which the file was
// started when a new file is wanted per start), or one fixed file name.
// Files also roll over by size: a line that would take the file past
// `g_nLogFileMaxBytes` first renames it to its name with ".<n>" before
// ".log" ("<prefix>-YYMMDD-HHMM.1.log", the lowest number not taken) and
// starts the name afresh, with "*** Log continued from <old name>". A
// line written "with date" begins with the local time and the thread id
// ("240315-091233 #7 "); the writer adds no line break, callers end their
// texts with "\n". Files are 8-bit; UTF-16 texts are written as UTF-8.
//
// `g_lf` is the process log: a `CLongLiveLogFile` whose `CLogFile` is never
// destroyed, so logging works during start-up and shut-down. Each program
// sets its prefix and folder once at start-up. `g_callback` is the
// `ICopyCallbacks` that library operations log through when their caller
// has none of its own.
//
// Failures never reach the caller: a file that cannot be opened disables
// the log, a failed write closes the file (the next write opens it again),
// and both are reported on standard error (`TavServerConsoleMsg`). A guard
// stops the log when the volume of the file is nearly full: once in 10
// minutes the free space is queried, and when it is below both
// `g_nFreeDiskSpacePctMin` percent and `g_nFreeDiskSpaceBytes` the line
// that found it ends with a notice and the log writes nothing more until
// it is enabled again (`SetLogFolder`, `SetLogName` with a name, or
// `CloseLog(true)`).
//
// Thread-safety: every operation of a `CLogFile` runs under its own
// recursive lock, so a line is written whole (one write call) and lines
// appear in the order of the lock. The level and guard globals are read
// without a lock: set them at start-up or on an option change.
#pragma once

#include <atomic>
#include <cstdarg>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

#include "portable/core/tav-copy-callbacks.h"
#include "portable/core/tav-string.h"
#include "portable/sys/tav-lock.h"
#include "portable/sys/tav-time.h"

// Current log level: messages of level L are meant for the log when L is
// at most this. 2 unless a program sets another; 9 switches every write of
// the log files off.
extern int g_nLogLevel;
// Messages of `g_callback` up to this level are also printed to standard
// output. 0 at first.
extern int g_nConsoleLevel;
// The free-space guard stops a log when the free space of its volume is
// below this percentage (5) AND below this many bytes (5 GiB).
extern int g_nFreeDiskSpacePctMin;
extern int64_t g_nFreeDiskSpaceBytes;
// The size at which a log file rolls over (bytes; 0 or less: no bound).
// 100 MiB at first.
extern int64_t g_nLogFileMaxBytes;
// Application information (program, version, system, user, machine) that
// start-up composes and writes at the top of its first log file; when set,
// every later dated file of the process starts with
// "---Starting Log <path> ---" directly followed by this text.
extern TAV::CStringT<char> g_sLogAppInfoA;
// `g_sLogAppInfoA` read and replaced under its own lock: for a program that
// refreshes it while other threads log (start-up may write the variable
// directly while it runs alone).
TAV::CStringT<char> TavGetLogAppInfo();
void TavSetLogAppInfo(const TAV::CStringT<char>& sInfo);
// Dated log files opened so far while `g_sLogAppInfoA` was set, by all
// `CLogFile` objects together.
extern std::atomic<int> g_nLogFileNo;
// Written in front of every console message; empty at first.
extern TAV::CStringT<char> g_sErrAppTitleA;

// The volume query of the free-space guard: fills the available, free (all
// free blocks, including those kept for the administrator) and total bytes
// of the volume that holds the open descriptor `nFd`. On failure returns
// false with `err` and `sErr` set (the outputs then hold 0).
using TavLogFreeSpaceQuery = bool (*)(int nFd, int64_t& nAvail, int64_t& nFree, int64_t& nTotal,
                                      TavTermErr& err, TAV::CStringT<char>& sErr);
// Replaces the query of every log (tests make a volume look full or
// failing); null restores the real one (fstatvfs). Not synchronised with
// writers: set it while no log is being written.
void TavSetLogFreeSpaceQuery(TavLogFreeSpaceQuery pfnQuery);

namespace tav_log_internal {
class CLogLine;
}

namespace tav_log_internal {
// The lock of a log's queue, held for the copy of one line: a writer that
// finds it held spins (sleeping in the system would cost many copies),
// yielding the processor now and then in case the holder was preempted.
class CQueueLock {
 public:
  void lock() {
    for (unsigned n = 1; m_bHeld.exchange(true, std::memory_order_acquire); ++n) {
      while (m_bHeld.load(std::memory_order_relaxed)) {
        if (n++ % 256 == 0) std::this_thread::yield();
#if defined(__x86_64__) || defined(__i386__)
        __builtin_ia32_pause();
#elif defined(__aarch64__)
        asm volatile("yield");
#endif
      }
    }
  }
  void unlock() { m_bHeld.store(false, std::memory_order_release); }

 private:
  std::atomic<bool> m_bHeld{false};
};
}  // namespace tav_log_internal

class CLogFile {
 public:
  // Enabled, without folder or name: writes nothing until a folder (and for
  // dated names a prefix) is set.
  CLogFile();
  // Closes the file.
  ~CLogFile();
  CLogFile(const CLogFile&) = delete;
  CLogFile& operator=(const CLogFile&) = delete;

  // Closes the file, disables the log and forgets folder, prefix, name,
  // date and flags.
  void Init();
  // The prefix of dated file names. REQUIRES: non-empty (fatal assertion
  // "!sPrefixA.IsEmpty()"; when the check lets the program go on, the
  // prefix stays as it was).
  void SetLogPrefix(const TAV::CStringT<char>& sPrefixA);
  // Writes dated files into `sFolderA` from the next write on and enables
  // the log; with `bNewFilePerStart` the names also carry the hour and
  // minute at which each file was started. When the log already had
  // another folder, the old file gets "*** Switching to new global log
  // folder <new>" and a new file in the new folder starts with "***
  // Switched to new global log folder <new>". REQUIRES: non-empty (fatal
  // assertion "!sFolderA.IsEmpty()"; when the program goes on, nothing
  // changes).
  void SetLogFolder(const TAV::CStringT<char>& sFolderA, bool bNewFilePerStart);
  // Closes the file and writes into the fixed file name `sFileName` in the
  // folder from now on (no dates); enables the log when the name is not
  // empty and disables it when it is.
  void SetLogName(const TAV::CStringT<char>& sFileName);
  // Folder + "/" + file name, or empty when either is empty (the dated name
  // is known only after the first write).
  TAV::CStringT<char> GetLocalLogPath();
  TAV::CStringT<char> GetFolder();

  // Unless the level is 9, formats (before taking the lock, straight after
  // the date prefix) and writes the text with date prefix.
  void WriteDateLogFmtA(const char* pszFormat, ...) __attribute__((format(printf, 2, 3)));
  void WriteDateLogFmtV(const char* pszFormat, va_list args) __attribute__((format(printf, 2, 0)));
  void WriteDateLogFmt(const char16_t* pszFormat, ...);
  // Writes the text with date prefix.
  void WriteDateLogA(const char* pszText) { WriteStringA(pszText, true); }
  void WriteDateLog(const char16_t* pszText) { WriteStringW(pszText, true); }
  // Writes the text as it is, without date and thread prefix.
  void WriteLogA(const char* pszText) { WriteStringA(pszText, false); }
  void WriteLogW(const char16_t* pszText) { WriteStringW(pszText, false); }
  // Writes one text (null: empty), with the date prefix when `bDate`; the
  // UTF-16 form converts to UTF-8 first (bad units become U+FFFD). Dropped
  // when the level is 9, the log is disabled or has no folder or name.
  void WriteStringA(const char* pszText, bool bDate);
  void WriteStringW(const char16_t* pszText, bool bDate);
  // Closes the file; the log is enabled afterwards when `bStayEnabled`,
  // disabled otherwise. The next enabled write opens the file again.
  void CloseLog(bool bStayEnabled);
  // The next dated write starts a new file (a new name for the per-start
  // form).
  void ResetLog();
  // The lock every write takes: a caller that must keep the log still for
  // a while (the log clean-up of portable/files) holds it.
  QzAutoCriticalSection& GetLock() { return m_cs; }

 private:
  void CloseLogLocked(bool bStayEnabled);
  void WriteLine(tav_log_internal::CLogLine& line);
  // Writes what the queue holds, in one write call per turn, until it is
  // empty. Called with `m_cs` held.
  void WriteQueued();
  void WriteBatch(const char* pData, int nData, CTime tNow);
  bool UpdateDatedName(const struct tm& tmNow);
  bool OpenFile(const TAV::CStringT<char>& sPath);
  // Renames the full file at `sPath` to its first free ".<n>" name and
  // opens `sPath` afresh; the note for the new file's top, empty when the
  // rename failed (the file then goes on growing).
  TAV::CStringT<char> RollOverBySize(const TAV::CStringT<char>& sPath);
  TAV::CStringT<char> StartMarker(const TAV::CStringT<char>& sPath) const;
  bool IsSpaceCheckDue(CTime tNow) const;
  TAV::CStringT<char> CheckFreeSpace(CTime tNow, const TAV::CStringT<char>& sPath);

  TAV::CStringT<char> m_sFolder;    // empty: nothing is written
  TAV::CStringT<char> m_sPrefix;    // prefix of dated names
  TAV::CStringT<char> m_sFileName;  // current file; empty: nothing is written
  TAV::CStringT<char> m_sDateKey;   // "<prefix>-YYMMDD" of the current dated file
  int m_nDateKeyDay = -1;           // YYYYMMDD m_sDateKey was checked for; -1: check again
  bool m_bDatedNames = false;       // names come from prefix and date
  bool m_bNewFilePerStart = false;  // dated names carry "-HHMM" of their start
  int m_hFile = -1;                 // open descriptor, -1 when closed
  int64_t m_nFileBytes = 0;         // size of the open file, as this object knows it
  bool m_bEnabled = true;           // writing is on
  CTime m_tLastSpaceCheck;          // last free-space check; null at first
  QzAutoCriticalSection m_cs{nullptr};
  // Lines waiting for the holder of `m_cs`, in the order of their stamps
  // (all of one second, so that a turn goes into the file of its date),
  // and the count of lines ever queued and written; `m_queueMutex` guards
  // the text and the queued count (a copy of one line long).
  tav_log_internal::CQueueLock m_queueMutex;
  std::string m_sQueued;
  CTime m_tQueued;  // the second of every queued line's stamp
  uint64_t m_nQueued = 0;
  std::atomic<uint64_t> m_nWritten{0};
  std::string m_sBatch;       // the turn being written (under `m_cs`)
  bool m_bWriting = false;    // `m_sBatch` is in use (under `m_cs`)
};

// Holds one `CLogFile` for the whole life of the process: the constructor
// makes it on the heap and the destructor leaves it alone, so the log
// outlives every static destructor. The forwarders drop the call when they
// run before the constructor (a static initialiser of another file).
// Callers reach the `CLogFile` through `m_pLogFile` to set it up.
class CLongLiveLogFile {
 public:
  CLongLiveLogFile() : m_pLogFile(new CLogFile) {}
  ~CLongLiveLogFile() {}
  CLongLiveLogFile(const CLongLiveLogFile&) = delete;
  CLongLiveLogFile& operator=(const CLongLiveLogFile&) = delete;

  void WriteDateLogFmtA(const char* pszFormat, ...) __attribute__((format(printf, 2, 3)));
  void WriteDateLogA(const char* pszText) {
    if (m_pLogFile) m_pLogFile->WriteDateLogA(pszText);
  }
  void WriteLogA(const char* pszText) {
    if (m_pLogFile) m_pLogFile->WriteLogA(pszText);
  }
  void CloseLog(bool bStayEnabled) {
    if (m_pLogFile) m_pLogFile->CloseLog(bStayEnabled);
  }
  TAV::CStringT<char> GetFolder() {
    return m_pLogFile ? m_pLogFile->GetFolder() : TAV::CStringT<char>();
  }

  CLogFile* m_pLogFile;  // owned, never freed
};

// The process log.
extern CLongLiveLogFile g_lf;

// The log callback of library operations whose caller has none: logs to
// `g_lf` and echoes to standard output by level. Stop and pause work as in
// `ICopyCallbacks`. Thread-safe.
class QzGlobalCallback : public ICopyCallbacks {
 public:
  // When `g_nLogLevel` >= nLevel writes the text and "\n" to `g_lf` with
  // date; when `g_nConsoleLevel` >= nLevel prints the same to standard
  // output. The context is not used.
  void cbLog(eLogLevel nLevel, const TAV::CStringT<char>& sText, void* pContext) override;
  // `g_nLogLevel` >= nLevel.
  bool cbShouldLog(eLogLevel nLevel) override;
};

// The process-wide log callback.
extern QzGlobalCallback g_callback;

// When `pCallbacks` is not null and `g_nLogLevel` >= nLevel, formats the
// text and passes it to `pCallbacks->cbLog` with the level and a null
// context; otherwise does nothing (and formats nothing).
void TavWriteFsLogFmtA(ICopyCallbacks* pCallbacks, eLogLevel nLevel, const char* pszFormat, ...)
    __attribute__((format(printf, 3, 4)));

// Writes `g_sErrAppTitleA` and ": " (nothing when the title is empty), the
// text and "\n" to standard error, then flushes every output stream.
// Ignores output errors.
void TavServerConsoleMsg(const char* pszText);

// The log stamp of a time: local time as "%y%m%d-%H%M%S" (the texts of
// `CTimeToStrGeneralA` for the null time and a time that does not convert).
TAV::CStringT<char> CTimeToStrLocalShortA(CTime t);

// Makes the core's assertions, traces, locks and sleeps use this layer's
// log, trace, critical sections and sleeps. Done automatically when the
// log is linked; programs may call it again at start-up.
void TavSysInstallCoreHooks();
