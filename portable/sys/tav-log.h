// tav-log.h: log files and the process log.
//
// `CLogFile` writes one human-readable log: a folder, a file-name prefix,
// file names that roll over by day ("<prefix>-YYMMDD.log", or with
// "-HHMM" of the start when a new file is wanted per start) and lines that
// begin with the local time and the thread id ("240315-091233 #7 ").
// `g_lf` is the process log: a `CLongLiveLogFile` whose `CLogFile` is never
// destroyed, so logging works during start-up and shut-down. Writing never
// fails towards the caller; a file that cannot be opened or written is
// reported on standard error.
//
// Thread-safety: every operation of a `CLogFile` runs under its own lock.
#pragma once

#include "portable/core/tav-string.h"
#include "portable/sys/tav-lock.h"
#include "portable/sys/tav-time.h"

// Current log level: messages of level L are meant for the log when L is
// at most this; 9 switches all log writing off. 2 unless a program sets it.
extern int g_nLogLevel;

class CLogFile {
 public:
  CLogFile();
  ~CLogFile();
  CLogFile(const CLogFile&) = delete;
  CLogFile& operator=(const CLogFile&) = delete;

  // REQUIRES: a non-empty prefix.
  void SetLogPrefix(const TAV::CStringT<char>& sPrefixA);
  // Writes dated files into `sFolderA` from now on. REQUIRES: non-empty.
  void SetLogFolder(const TAV::CStringT<char>& sFolderA, bool bNewFilePerStart);
  // Folder + "/" + file name, or empty when either is empty.
  TAV::CStringT<char> GetLocalLogPath();
  TAV::CStringT<char> GetFolder();

  // Unless logging is off, formats and writes one line with date prefix.
  void WriteDateLogFmtA(const char* pszFormat, ...) __attribute__((format(printf, 2, 3)));
  void WriteDateLogA(const char* pszText) { WriteStringA(pszText, true); }
  // Writes the text without date and thread prefix.
  void WriteLogA(const char* pszText) { WriteStringA(pszText, false); }
  void WriteStringA(const char* pszText, bool bDate);
  // Closes the file; the log is enabled afterwards when `bStayEnabled`.
  void CloseLog(bool bStayEnabled);
  // The next dated write starts a new file.
  void ResetLog();

 private:
  void CloseLogLocked(bool bStayEnabled);
  void UpdateDatedName(const struct tm& tmNow);

  TAV::CStringT<char> m_sFolder;
  TAV::CStringT<char> m_sPrefix;
  TAV::CStringT<char> m_sFileName;
  TAV::CStringT<char> m_sDateKey;
  bool m_bDatedNames = false;
  bool m_bNewFilePerStart = false;
  int m_hFile = -1;
  bool m_bEnabled = true;
  QzAutoCriticalSection m_cs{nullptr};
};

// Holds one `CLogFile` for the whole life of the process: the destructor
// does nothing, so the log outlives every static destructor.
class CLongLiveLogFile {
 public:
  CLongLiveLogFile() : m_pLogFile(new CLogFile) {}
  ~CLongLiveLogFile() {}

  void WriteDateLogFmtA(const char* pszFormat, ...) __attribute__((format(printf, 2, 3)));
  void WriteDateLogA(const char* pszText) { m_pLogFile->WriteDateLogA(pszText); }
  void WriteLogA(const char* pszText) { m_pLogFile->WriteLogA(pszText); }
  void CloseLog(bool bStayEnabled) { m_pLogFile->CloseLog(bStayEnabled); }
  TAV::CStringT<char> GetFolder() { return m_pLogFile->GetFolder(); }

  CLogFile* m_pLogFile;
};

extern CLongLiveLogFile g_lf;

// The log stamp of a time: local time as "%y%m%d-%H%M%S".
TAV::CStringT<char> CTimeToStrLocalShortA(CTime t);

// Makes the core's assertions, traces, locks and sleeps use this layer's
// log, trace, critical sections and sleeps. Done automatically when the
// log is linked; programs may call it again at start-up.
void TavSysInstallCoreHooks();
