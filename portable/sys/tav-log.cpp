// tav-log.cpp: the log file writer and the process log.
//
// A write builds its whole line first, outside the object's lock (the date
// and thread prefix from a per-thread cache, the caller's text formatted
// straight into a stack buffer; see tav-log-line.h). It then takes the
// time (restamping the line when the second changed meanwhile) and appends
// the line to the object's queue under a lock held for that copy alone,
// and waits until the line is written: the thread that holds the object's
// lock writes every line queued so far with one write call, so eight
// threads logging at once make one system call where they made eight.
// Under the object's lock the writer rolls the dated name over when the
// local date changed, opens the file when it is closed (starting a new
// file with the start marker and the application information), runs the
// free-space guard when it is due, rolls the file over when the text would
// take it past its size bound, and hands the whole text to one write call
// on an O_APPEND descriptor. So lines of several threads (and of several
// processes appending to the same file) never mix within a line, they
// appear in the order of their stamps, and a write returns once its line
// is in the file (or failed). The file stays open between writes.
//
// This layer sits below the files layer, so the few file calls it needs
// (open for appending, write everything, the volume's free space) are
// written here on POSIX directly, with the files layer's message texts.
#include "portable/sys/tav-log.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <mutex>

#include "portable/core/tav-base.h"
#include "portable/core/tav-core-hooks.h"
#include "portable/core/tav-string-util.h"
#include "portable/sys/tav-log-line.h"
#include "portable/sys/tav-thread.h"
#include "portable/sys/tav-trace.h"

using CStr = TAV::CStringT<char>;
using tav_log_internal::CLogLine;

int g_nLogLevel = 2;
int64_t g_nLogFileMaxBytes = 100LL * 1024 * 1024;
int g_nFreeDiskSpacePctMin = 5;
int64_t g_nFreeDiskSpaceBytes = 5368709120LL;
TAV::CStringT<char> g_sLogAppInfoA;
namespace {
std::mutex& AppInfoMutex() {
  static std::mutex* pMutex = new std::mutex();  // never destroyed: logging at exit
  return *pMutex;
}
}  // namespace

TAV::CStringT<char> TavGetLogAppInfo() {
  std::lock_guard<std::mutex> hold(AppInfoMutex());
  return TAV::CStringT<char>(g_sLogAppInfoA.GetRawString(), g_sLogAppInfoA.GetLength());
}

void TavSetLogAppInfo(const TAV::CStringT<char>& sInfo) {
  TAV::CStringT<char> sCopy(sInfo.GetRawString(), sInfo.GetLength());
  std::lock_guard<std::mutex> hold(AppInfoMutex());
  g_sLogAppInfoA = sCopy;
}
std::atomic<int> g_nLogFileNo{0};

namespace {

// The rolled-over names tried for one file before giving up.
constexpr int kMaxRollOverNames = 10000;

// Minutes between two free-space checks of one log.
constexpr int64_t kSpaceCheckMinutes = 10;
// Pauses (some 10 to 40 ns each) a writer spends watching a held lock
// before it queues.
constexpr int kWatchRounds = 1000;

bool OpenForAppend(const CStr& sPath, int& fd, TavTermErr& err, CStr& sErr) {
  do {
    fd = open(sPath, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  } while (fd < 0 && errno == EINTR);
  if (fd >= 0) return true;
  CStr sSys = GetSysErr(static_cast<unsigned>(errno), err);
  sErr.Format("Cannot open file '%s' for write: %s", sPath.GetRawString(), sSys.GetRawString());
  return false;
}

// Unlike a single write, goes on after a partial write: a line cut short
// would leave the next line glued to its remains. On failure `nErrno` is
// the system's error, or 0 when the system wrote nothing without one, and
// `nDone` what was written.
bool WriteAll(int fd, const char* pData, int nData, int& nErrno, int& nDone) {
  const char* p = pData;
  size_t nLeft = static_cast<size_t>(nData);
  while (nLeft > 0) {
    ssize_t n = write(fd, p, nLeft);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      nErrno = n < 0 ? errno : 0;
      nDone = static_cast<int>(p - pData);
      return false;
    }
    p += n;
    nLeft -= static_cast<size_t>(n);
  }
  return true;
}

CStr WriteFailureText(const CStr& sPath, int nErrno, int nData, int nDone) {
  CStr sErr;
  if (nErrno == 0) {
    sErr.Format("written less than requested for file %s: %d != %d", sPath.GetRawString(), nData,
                nDone);
    return sErr;
  }
  TavTermErr err;
  CStr sSys = GetSysErr(static_cast<unsigned>(nErrno), err);
  sErr.Format("Cannot write local file '%s': %s", sPath.GetRawString(), sSys.GetRawString());
  return sErr;
}

bool QueryFreeSpace(int nFd, int64_t& nAvail, int64_t& nFree, int64_t& nTotal, TavTermErr& err,
                    CStr& sErr) {
  nAvail = nFree = nTotal = 0;
  struct statvfs st;
  int nRet;
  do {
    nRet = fstatvfs(nFd, &st);
  } while (nRet != 0 && errno == EINTR);
  if (nRet != 0) {
    CStr sSys = GetSysErr(static_cast<unsigned>(errno), err);
    sErr.Format("cannot get free space: %s", sSys.GetRawString());
    return false;
  }
  int64_t nUnit = static_cast<int64_t>(st.f_frsize);
  nAvail = static_cast<int64_t>(st.f_bavail) * nUnit;
  nFree = static_cast<int64_t>(st.f_bfree) * nUnit;
  nTotal = static_cast<int64_t>(st.f_blocks) * nUnit;
  return true;
}

std::atomic<TavLogFreeSpaceQuery> s_pfnFreeSpace{QueryFreeSpace};

// A writer holds the lock for one write call, a few microseconds. A writer
// that finds it held watches it about that long, before it queues in the
// system: queueing costs a sleep and a wake-up, many times the write
// itself. The watch ends when the holder wrote this writer's line
// (`nSeq` written: false, nothing to do) or when the lock is free and
// taken (true). Watching only reads, so the holder's release is not
// slowed. The log's section is unnamed, so trying it changes nothing about
// its long-lock reports.
bool EnterWatching(QzAutoCriticalSection& cs, QzCritSecLock& lock, const char* pszTag,
                   const std::atomic<uint64_t>& nWritten, uint64_t nSeq) {
  // On one processor the holder cannot run while the writer watches.
  static const bool s_bWatch = sysconf(_SC_NPROCESSORS_ONLN) > 1;
  if (s_bWatch && cs.GetLockerThreadId() != TavGetCurrThreadId()) {
    for (int i = 0; i < kWatchRounds; ++i) {
      if (nWritten.load(std::memory_order_acquire) >= nSeq) return false;
      if (!cs.IsLocked() && lock.TryLock(pszTag)) return true;
#if defined(__x86_64__) || defined(__i386__)
      __builtin_ia32_pause();
#elif defined(__aarch64__)
      asm volatile("yield");
#endif
    }
  }
  lock.Lock(pszTag);
  return true;
}

}  // namespace

void TavSetLogFreeSpaceQuery(TavLogFreeSpaceQuery pfnQuery) {
  s_pfnFreeSpace.store(pfnQuery ? pfnQuery : QueryFreeSpace);
}

TAV::CStringT<char> CTimeToStrLocalShortA(CTime t) {
  return CTimeToStrGeneralA(t, "%y%m%d-%H%M%S", true);
}

CLogFile::CLogFile() = default;

CLogFile::~CLogFile() { CloseLog(false); }

void CLogFile::Init() {
  QzCritSecLock lock(m_cs, "CLogFile::Init");
  CloseLogLocked(false);
  m_sFolder.Empty();
  m_sPrefix.Empty();
  m_sFileName.Empty();
  m_sDateKey.Empty();
  m_nDateKeyDay = -1;
  m_bDatedNames = false;
  m_bNewFilePerStart = false;
}

void CLogFile::SetLogPrefix(const TAV::CStringT<char>& sPrefixA) {
  TAV_ASSERT(!sPrefixA.IsEmpty());
  if (sPrefixA.IsEmpty()) return;
  QzCritSecLock lock(m_cs, "CLogFile::SetLogPrefix");
  m_sPrefix = sPrefixA;
  m_nDateKeyDay = -1;
}

void CLogFile::SetLogFolder(const TAV::CStringT<char>& sFolderA, bool bNewFilePerStart) {
  TAV_ASSERT(!sFolderA.IsEmpty());
  if (sFolderA.IsEmpty()) return;
  QzCritSecLock lock(m_cs, "LogFile::SetLogFolder");
  bool bSwitch = !m_sFolder.IsEmpty() && m_sFolder != sFolderA;
  if (bSwitch)
    WriteDateLogFmtA("*** Switching to new global log folder %s\n", sFolderA.GetRawString());
  m_sFolder = sFolderA;
  m_bDatedNames = true;
  m_bNewFilePerStart = bNewFilePerStart;
  CloseLogLocked(true);
  if (bSwitch) {
    m_sDateKey.Empty();
    m_nDateKeyDay = -1;
    WriteDateLogFmtA("*** Switched to new global log folder %s\n", sFolderA.GetRawString());
  }
}

void CLogFile::SetLogName(const TAV::CStringT<char>& sFileName) {
  QzCritSecLock lock(m_cs, "CLogFile::SetLogName");
  CloseLogLocked(false);
  m_sFileName = sFileName;
  m_bDatedNames = false;
  m_bEnabled = !sFileName.IsEmpty();
}

TAV::CStringT<char> CLogFile::GetLocalLogPath() {
  QzCritSecLock lock(m_cs, "CLogFile::GetLocalLogPath");
  if (m_sFolder.IsEmpty() || m_sFileName.IsEmpty()) return CStr();
  return m_sFolder + "/" + m_sFileName;
}

TAV::CStringT<char> CLogFile::GetFolder() {
  QzCritSecLock lock(m_cs, "CLogFile::GetFolder");
  return m_sFolder;
}

void CLogFile::WriteDateLogFmtA(const char* pszFormat, ...) {
  if (g_nLogLevel == 9) return;
  va_list args;
  va_start(args, pszFormat);
  WriteDateLogFmtV(pszFormat, args);
  va_end(args);
}

void CLogFile::WriteDateLogFmtV(const char* pszFormat, va_list args) {
  if (g_nLogLevel == 9) return;
  TAV_ASSERT_EX(pszFormat != nullptr, 0, "pszFormat!=NULL", 1);
  if (pszFormat == nullptr) return;
  CLogLine line(CTime::GetCurrentTime(), true);
  line.AppendFormatV(pszFormat, args);
  WriteLine(line);
}

void CLogFile::WriteDateLogFmt(const char16_t* pszFormat, ...) {
  if (g_nLogLevel == 9) return;
  TAV::CStringT<char16_t> sText;
  va_list args;
  va_start(args, pszFormat);
  sText.FormatV(pszFormat, args);
  va_end(args);
  WriteStringW(sText, true);
}

void CLogFile::WriteStringW(const char16_t* pszText, bool bDate) {
  if (g_nLogLevel == 9) return;
  WriteStringA(GfUnicodeToUtf8(pszText, -1), bDate);
}

// Returns true when the name changed, which starts a new file. The key is
// made only when the day differs from that of the current key.
bool CLogFile::UpdateDatedName(const struct tm& tmNow) {
  const int nDay = (tmNow.tm_year + 1900) * 10000 + (tmNow.tm_mon + 1) * 100 + tmNow.tm_mday;
  if (nDay == m_nDateKeyDay && !m_sDateKey.IsEmpty()) return false;
  CStr sKey;
  sKey.Format("%s-%02d%02d%02d", m_sPrefix.GetRawString(), tmNow.tm_year + 1900 - 2000,
              tmNow.tm_mon + 1, tmNow.tm_mday);
  m_nDateKeyDay = nDay;
  if (sKey == m_sDateKey) return false;
  CloseLogLocked(true);
  m_sDateKey = sKey;
  m_sFileName = sKey;
  if (m_bNewFilePerStart) m_sFileName.AppendFormat("-%02d%02d", tmNow.tm_hour, tmNow.tm_min);
  m_sFileName += ".log";
  return true;
}

bool CLogFile::OpenFile(const TAV::CStringT<char>& sPath) {
  TavTermErr err;
  CStr sErr;
  if (OpenForAppend(sPath, m_hFile, err, sErr)) {
    struct stat st {};
    m_nFileBytes = fstat(m_hFile, &st) == 0 ? static_cast<int64_t>(st.st_size) : 0;
    return true;
  }
  TavServerConsoleMsg("Cannot open log file " + sPath + ": " + sErr);
  m_hFile = -1;
  m_bEnabled = false;
  return false;
}

// "<stem>.<n>.log" for "<stem>.log" (any other name: "<name>.<n>"), with
// the lowest n that names no file yet.
TAV::CStringT<char> CLogFile::RollOverBySize(const TAV::CStringT<char>& sPath) {
  const bool bLog = sPath.GetLength() > 4 && sPath.Right(4) == ".log";
  const CStr sStem = bLog ? sPath.Left(sPath.GetLength() - 4) : sPath;
  CStr sOld;
  struct stat st {};
  for (int n = 1; n <= kMaxRollOverNames && sOld.IsEmpty(); ++n) {
    CStr s;
    s.Format("%s.%d%s", sStem.GetRawString(), n, bLog ? ".log" : "");
    if (lstat(s.GetRawString(), &st) != 0 && errno == ENOENT) sOld = s;
  }
  if (sOld.IsEmpty() || rename(sPath.GetRawString(), sOld.GetRawString()) != 0) {
    TavServerConsoleMsg("Cannot roll over log file " + sPath + ": " +
                        (sOld.IsEmpty() ? CStr("no free name") : CStr(strerror(errno))));
    // Not again for each line: the next try comes after another bound.
    m_nFileBytes = 0;
    return CStr();
  }
  close(m_hFile);
  m_hFile = -1;
  if (!OpenFile(sPath)) return CStr();
  const int nSlash = sOld.ReverseFind('/');
  return "*** Log continued from " + sOld.Mid(nSlash + 1) + "\n";
}

// The first file of the process gets no marker: start-up writes the
// application information into it itself.
TAV::CStringT<char> CLogFile::StartMarker(const TAV::CStringT<char>& sPath) const {
  CStr sInfo = TavGetLogAppInfo();
  if (sInfo.IsEmpty() || g_nLogFileNo.fetch_add(1) == 0) return CStr();
  return "---Starting Log " + sPath + " ---" + sInfo;
}

bool CLogFile::IsSpaceCheckDue(CTime tNow) const {
  // A clock set back counts as due: waiting for it to catch up would leave
  // the guard blind for as long as it was set back.
  int64_t nSince = (tNow - m_tLastSpaceCheck).GetTotalSeconds();
  return m_tLastSpaceCheck.IsNull() || nSince < 0 || nSince / 60 >= kSpaceCheckMinutes;
}

// Returns the notice to end the line with, empty when the volume is fine.
TAV::CStringT<char> CLogFile::CheckFreeSpace(CTime tNow, const TAV::CStringT<char>& sPath) {
  m_tLastSpaceCheck = tNow;
  int64_t nAvail = 0, nFree = 0, nTotal = 0;
  TavTermErr err;
  CStr sErr, sNote;
  if (!s_pfnFreeSpace.load()(m_hFile, nAvail, nFree, nTotal, err, sErr)) {
    sNote.Format("===tav-log: TavGetFreeDiskSpaceByHandle: ERR: %s\n", sErr.GetRawString());
  } else {
    // A volume without a size (some pseudo file systems) has no meaningful
    // percentage; it never counts as full.
    if (nTotal <= 0) return CStr();
    int nPct = static_cast<int>(static_cast<__int128>(nFree) * 100 / nTotal);
    if (nPct >= g_nFreeDiskSpacePctMin || nFree >= g_nFreeDiskSpaceBytes) return CStr();
    sNote.Format("\n=== LOG DISK FULL: file=%s pct=%d ===\n", sPath.GetRawString(), nPct);
  }
  TavServerConsoleMsg(sNote);
  m_bEnabled = false;
  return sNote;
}

void CLogFile::WriteStringA(const char* pszText, bool bDate) {
  if (g_nLogLevel == 9) return;
  CLogLine line(CTime::GetCurrentTime(), bDate);
  line.Append(pszText);
  WriteLine(line);
}

void CLogFile::WriteLine(CLogLine& line) {
  if (g_nLogLevel == 9) return;
  uint64_t nSeq = 0;
  QzCritSecLock lock(m_cs, "CLogFile::WriteStringA", false);
  for (;;) {
    {
      std::lock_guard<tav_log_internal::CQueueLock> hold(m_queueMutex);
      const CTime tNow = CTime::GetCurrentTime();
      if (m_sQueued.empty() || tNow == m_tQueued) {
        line.Restamp(tNow);
        m_sQueued.append(line.Data(), static_cast<size_t>(line.Length()));
        m_tQueued = tNow;
        nSeq = ++m_nQueued;
        break;
      }
    }
    // The queue holds lines of an earlier second: they go out first.
    lock.Lock("CLogFile::WriteStringA");
    WriteQueued();
    lock.Unlock(nullptr);
  }
  if (!EnterWatching(m_cs, lock, "CLogFile::WriteStringA", m_nWritten, nSeq)) return;
  WriteQueued();
}

void CLogFile::WriteQueued() {
  // A write that a write of this thread set off (a console message that
  // logs) takes a buffer of its own.
  std::string sOwn;
  std::string& sBatch = m_bWriting ? sOwn : m_sBatch;
  const bool bWasWriting = m_bWriting;
  m_bWriting = true;
  for (;;) {
    uint64_t nLast = 0;
    CTime tBatch;
    {
      std::lock_guard<tav_log_internal::CQueueLock> hold(m_queueMutex);
      if (m_sQueued.empty()) break;
      sBatch.swap(m_sQueued);
      nLast = m_nQueued;
      tBatch = m_tQueued;
    }
    WriteBatch(sBatch.data(), static_cast<int>(sBatch.size()), tBatch);
    sBatch.clear();
    m_nWritten.store(nLast, std::memory_order_release);
  }
  m_bWriting = bWasWriting;
}

// The rare additions to a text (the start marker of a new file, the notice
// of the free-space guard) make a copy; every other text goes out as queued.
void CLogFile::WriteBatch(const char* pData, int nData, CTime tNow) {
  if (g_nLogLevel == 9 || !m_bEnabled) return;
  const tav_log_internal::CLogStamp& stamp = tav_log_internal::GetLogStamp(tNow);
  bool bNewName = m_bDatedNames && stamp.bLocalTm && UpdateDatedName(stamp.tmLocal);
  if (m_sFolder.IsEmpty() || m_sFileName.IsEmpty()) return;
  CStr sPath;  // made only when needed
  if (m_hFile < 0) {
    sPath = m_sFolder + "/" + m_sFileName;
    if (!OpenFile(sPath)) return;
  }
  CStr sMarker, sNote;
  if (g_nLogFileMaxBytes > 0 && m_nFileBytes > 0 && m_nFileBytes + nData > g_nLogFileMaxBytes) {
    if (sPath.IsEmpty()) sPath = m_sFolder + "/" + m_sFileName;
    sMarker = RollOverBySize(sPath);
    if (m_hFile < 0) return;
  }
  if (bNewName) {
    if (sPath.IsEmpty()) sPath = m_sFolder + "/" + m_sFileName;
    sMarker += StartMarker(sPath);
  }
  if (IsSpaceCheckDue(tNow)) {
    if (sPath.IsEmpty()) sPath = m_sFolder + "/" + m_sFileName;
    sNote = CheckFreeSpace(tNow, sPath);
  }
  CStr sWhole;
  if (!sMarker.IsEmpty() || !sNote.IsEmpty()) {
    sWhole = sMarker;
    sWhole.Append(pData, nData);
    sWhole += sNote;
    pData = sWhole.GetRawString();
    nData = sWhole.GetLength();
  }
  int nErrno = 0, nDone = 0;
  if (WriteAll(m_hFile, pData, nData, nErrno, nDone)) {
    m_nFileBytes += nData;
    return;
  }
  if (sPath.IsEmpty()) sPath = m_sFolder + "/" + m_sFileName;
  TavServerConsoleMsg("Cannot write log file " + sPath + ": " +
                      WriteFailureText(sPath, nErrno, nData, nDone));
  // The log stays enabled: the next write opens the file again.
  close(m_hFile);
  m_hFile = -1;
}

void CLogFile::CloseLogLocked(bool bStayEnabled) {
  if (m_hFile >= 0) {
    close(m_hFile);
    m_hFile = -1;
  }
  m_bEnabled = bStayEnabled;
}

void CLogFile::CloseLog(bool bStayEnabled) {
  QzCritSecLock lock(m_cs, "CLogFile::CloseLog");
  CloseLogLocked(bStayEnabled);
}

void CLogFile::ResetLog() {
  QzCritSecLock lock(m_cs, "CLogFile::ResetLog");
  m_sDateKey.Empty();
  m_nDateKeyDay = -1;
}

void CLongLiveLogFile::WriteDateLogFmtA(const char* pszFormat, ...) {
  if (g_nLogLevel == 9 || !m_pLogFile) return;
  va_list args;
  va_start(args, pszFormat);
  m_pLogFile->WriteDateLogFmtV(pszFormat, args);
  va_end(args);
}

CLongLiveLogFile g_lf;

// ---------------------------------------------------------------------------
// The core's services, served by this layer.

namespace {

class CSysCoreLock final : public TAV::ITavCoreLock {
 public:
  explicit CSysCoreLock(const char* pszName) : m_cs(pszName) {}
  void Enter(const char* pszHolderTag) override { m_cs.Lock(pszHolderTag); }
  void Leave() override { m_cs.Unlock(); }

 private:
  QzAutoCriticalSection m_cs;
};

void SysWriteLog(const char* pszEntry) { g_lf.WriteDateLogFmtA("%s", pszEntry); }
void SysWriteTrace(const char* pszText) { TavTraceA("%s", pszText); }
int SysGetLogLevel() { return g_nLogLevel; }
TAV::ITavCoreLock* SysNewLock(const char* pszName) { return new CSysCoreLock(pszName); }

const bool s_bHooksInstalled = (TavSysInstallCoreHooks(), true);

}  // namespace

void TavSysInstallCoreHooks() {
  (void)s_bHooksInstalled;
  TAV::TavInstallCoreHooks(
      TAV::CTavCoreHooks{SysWriteLog, SysWriteTrace, SysGetLogLevel, QzSleepMilliSec, SysNewLock});
}
