// tav-log.cpp: the log file writer and the process log.
//
// One write of a `CLogFile` runs whole under the object's lock: build the
// line, roll the dated name over when the local date changed, open the file
// when it is closed (starting a new file with the start marker and the
// application information), run the free-space guard, and hand the whole
// text to one write call on an O_APPEND descriptor, so lines of several
// threads (and of several processes appending to the same file) never mix
// within a line. The file stays open between writes.
//
// This layer sits below the files layer, so the few file calls it needs
// (open for appending, write everything, the volume's free space) are
// written here on POSIX directly, with the files layer's message texts.
#include "portable/sys/tav-log.h"

#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>

#include "portable/core/tav-base.h"
#include "portable/core/tav-core-hooks.h"
#include "portable/core/tav-string-util.h"
#include "portable/sys/tav-thread.h"
#include "portable/sys/tav-trace.h"

using CStr = TAV::CStringT<char>;

int g_nLogLevel = 2;
int g_nFreeDiskSpacePctMin = 5;
int64_t g_nFreeDiskSpaceBytes = 5368709120LL;
TAV::CStringT<char> g_sLogAppInfoA;
std::atomic<int> g_nLogFileNo{0};

namespace {

// Minutes between two free-space checks of one log.
constexpr int64_t kSpaceCheckMinutes = 10;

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
// would leave the next line glued to its remains.
bool WriteAll(int fd, const CStr& sPath, const CStr& sData, TavTermErr& err, CStr& sErr) {
  const char* p = sData.GetRawString();
  size_t nLeft = static_cast<size_t>(sData.GetLength());
  while (nLeft > 0) {
    ssize_t nDone = write(fd, p, nLeft);
    if (nDone < 0 && errno == EINTR) continue;
    if (nDone < 0) {
      CStr sSys = GetSysErr(static_cast<unsigned>(errno), err);
      sErr.Format("Cannot write local file '%s': %s", sPath.GetRawString(), sSys.GetRawString());
      return false;
    }
    if (nDone == 0) {
      err = TavTErr_Failure;
      sErr.Format("written less than requested for file %s: %d != %d", sPath.GetRawString(),
                  sData.GetLength(), static_cast<int>(p - sData.GetRawString()));
      return false;
    }
    p += nDone;
    nLeft -= static_cast<size_t>(nDone);
  }
  return true;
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
  m_bDatedNames = false;
  m_bNewFilePerStart = false;
  m_bStampValid = false;
}

void CLogFile::SetLogPrefix(const TAV::CStringT<char>& sPrefixA) {
  TAV_ASSERT(!sPrefixA.IsEmpty());
  if (sPrefixA.IsEmpty()) return;
  QzCritSecLock lock(m_cs, "CLogFile::SetLogPrefix");
  m_sPrefix = sPrefixA;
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
  CStr sText;
  va_list args;
  va_start(args, pszFormat);
  sText.FormatV(pszFormat, args);
  va_end(args);
  WriteStringA(sText, true);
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

// Lines of one second share the stamp and the broken-down time: that keeps
// the conversion to local time out of most holds of the lock.
void CLogFile::RefreshStamp(CTime tNow) {
  if (m_bStampValid && tNow == m_tStamp) return;
  m_tStamp = tNow;
  m_bStampValid = true;
  m_sStamp = CTimeToStrLocalShortA(tNow);
  m_bStampTm = tNow.GetLocalTm(&m_tmStamp) != nullptr;
}

// Returns true when the name changed, which starts a new file.
bool CLogFile::UpdateDatedName(const struct tm& tmNow) {
  CStr sKey;
  sKey.Format("%s-%02d%02d%02d", m_sPrefix.GetRawString(), tmNow.tm_year + 1900 - 2000,
              tmNow.tm_mon + 1, tmNow.tm_mday);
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
  if (OpenForAppend(sPath, m_hFile, err, sErr)) return true;
  TavServerConsoleMsg("Cannot open log file " + sPath + ": " + sErr);
  m_hFile = -1;
  m_bEnabled = false;
  return false;
}

// The first file of the process gets no marker: start-up writes the
// application information into it itself.
TAV::CStringT<char> CLogFile::StartMarker(const TAV::CStringT<char>& sPath) const {
  CStr sInfo = g_sLogAppInfoA;
  if (sInfo.IsEmpty() || g_nLogFileNo.fetch_add(1) == 0) return CStr();
  return "---Starting Log " + sPath + " ---" + sInfo;
}

void CLogFile::CheckFreeSpace(CTime tNow, const TAV::CStringT<char>& sPath,
                              TAV::CStringT<char>& sLine) {
  // A clock set back counts as due: waiting for it to catch up would leave
  // the guard blind for as long as it was set back.
  int64_t nSince = (tNow - m_tLastSpaceCheck).GetTotalSeconds();
  if (!m_tLastSpaceCheck.IsNull() && nSince >= 0 && nSince / 60 < kSpaceCheckMinutes) return;
  m_tLastSpaceCheck = tNow;
  int64_t nAvail = 0, nFree = 0, nTotal = 0;
  TavTermErr err;
  CStr sErr, sNote;
  if (!s_pfnFreeSpace.load()(m_hFile, nAvail, nFree, nTotal, err, sErr)) {
    sNote.Format("===tav-log: TavGetFreeDiskSpaceByHandle: ERR: %s\n", sErr.GetRawString());
  } else {
    // A volume without a size (some pseudo file systems) has no meaningful
    // percentage; it never counts as full.
    if (nTotal <= 0) return;
    int nPct = static_cast<int>(static_cast<__int128>(nFree) * 100 / nTotal);
    if (nPct >= g_nFreeDiskSpacePctMin || nFree >= g_nFreeDiskSpaceBytes) return;
    sNote.Format("\n=== LOG DISK FULL: file=%s pct=%d ===\n", sPath.GetRawString(), nPct);
  }
  sLine += sNote;
  TavServerConsoleMsg(sNote);
  m_bEnabled = false;
}

void CLogFile::WriteStringA(const char* pszText, bool bDate) {
  QzCritSecLock lock(m_cs, "CLogFile::WriteStringA");
  if (g_nLogLevel == 9 || !m_bEnabled) return;
  CTime tNow = CTime::GetCurrentTime();
  RefreshStamp(tNow);
  CStr sLine;
  if (bDate) {
    sLine = m_sStamp;
    sLine.AppendFormat(" #%lld ", static_cast<long long>(TavGetCurrThreadId()));
  }
  sLine += pszText;
  bool bNewName = m_bDatedNames && m_bStampTm && UpdateDatedName(m_tmStamp);
  if (m_sFolder.IsEmpty() || m_sFileName.IsEmpty()) return;
  CStr sPath = GetLocalLogPath();
  if (m_hFile < 0 && !OpenFile(sPath)) return;
  if (bNewName) sLine = StartMarker(sPath) + sLine;
  CheckFreeSpace(tNow, sPath, sLine);
  TavTermErr err;
  CStr sErr;
  if (WriteAll(m_hFile, sPath, sLine, err, sErr)) return;
  TavServerConsoleMsg("Cannot write log file " + sPath + ": " + sErr);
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
}

void CLongLiveLogFile::WriteDateLogFmtA(const char* pszFormat, ...) {
  if (g_nLogLevel == 9 || !m_pLogFile) return;
  CStr sText;
  va_list args;
  va_start(args, pszFormat);
  sText.FormatV(pszFormat, args);
  va_end(args);
  m_pLogFile->WriteDateLogA(sText);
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
