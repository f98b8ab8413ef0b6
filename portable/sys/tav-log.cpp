// tav-log.cpp: log files and the process log.
#include "portable/sys/tav-log.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "portable/core/tav-base.h"
#include "portable/core/tav-core-hooks.h"
#include "portable/sys/tav-trace.h"

int g_nLogLevel = 2;

namespace {

void ConsoleMsg(const TAV::CStringT<char>& sMsg) {
  std::fprintf(stderr, "%s\n", static_cast<const char*>(sMsg));
  std::fflush(nullptr);
}

bool WriteAll(int fd, const char* p, size_t n) {
  while (n > 0) {
    ssize_t w = write(fd, p, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

}  // namespace

TAV::CStringT<char> CTimeToStrLocalShortA(CTime t) { return t.FormatLocalA("%y%m%d-%H%M%S"); }

CLogFile::CLogFile() = default;

CLogFile::~CLogFile() { CloseLog(false); }

void CLogFile::SetLogPrefix(const TAV::CStringT<char>& sPrefixA) {
  TAV_ASSERT(!sPrefixA.IsEmpty());
  QzCritSecLock lock(m_cs, "CLogFile::SetLogPrefix");
  m_sPrefix = sPrefixA;
}

void CLogFile::SetLogFolder(const TAV::CStringT<char>& sFolderA, bool bNewFilePerStart) {
  TAV_ASSERT(!sFolderA.IsEmpty());
  QzCritSecLock lock(m_cs, "LogFile::SetLogFolder");
  bool bSwitch = !m_sFolder.IsEmpty() && m_sFolder != sFolderA;
  if (bSwitch) WriteDateLogFmtA("*** Switching to new global log folder %s\n", sFolderA.GetRawString());
  m_sFolder = sFolderA;
  m_bDatedNames = true;
  m_bEnabled = true;
  m_bNewFilePerStart = bNewFilePerStart;
  CloseLogLocked(true);
  if (bSwitch) {
    m_sDateKey.Empty();
    WriteDateLogFmtA("*** Switched to new global log folder %s\n", sFolderA.GetRawString());
  }
}

TAV::CStringT<char> CLogFile::GetLocalLogPath() {
  QzCritSecLock lock(m_cs, "CLogFile::GetLocalLogPath");
  if (m_sFolder.IsEmpty() || m_sFileName.IsEmpty()) return TAV::CStringT<char>();
  TAV::CStringT<char> sPath = m_sFolder;
  sPath += "/";
  sPath += m_sFileName;
  return sPath;
}

TAV::CStringT<char> CLogFile::GetFolder() {
  QzCritSecLock lock(m_cs, "CLogFile::GetFolder");
  return m_sFolder;
}

void CLogFile::WriteDateLogFmtA(const char* pszFormat, ...) {
  if (g_nLogLevel == 9) return;
  TAV::CStringT<char> sText;
  va_list args;
  va_start(args, pszFormat);
  sText.FormatV(pszFormat, args);
  va_end(args);
  WriteStringA(sText, true);
}

void CLogFile::UpdateDatedName(const struct tm& tmNow) {
  TAV::CStringT<char> sKey;
  sKey.Format("%s-%02d%02d%02d", m_sPrefix.GetRawString(), tmNow.tm_year + 1900 - 2000,
              tmNow.tm_mon + 1, tmNow.tm_mday);
  if (sKey == m_sDateKey) return;
  CloseLogLocked(true);
  m_sDateKey = sKey;
  m_sFileName = sKey;
  if (m_bNewFilePerStart) m_sFileName.AppendFormat("-%02d%02d", tmNow.tm_hour, tmNow.tm_min);
  m_sFileName += ".log";
}

void CLogFile::WriteStringA(const char* pszText, bool bDate) {
  QzCritSecLock lock(m_cs, "CLogFile::WriteStringA");
  if (g_nLogLevel == 9 || !m_bEnabled) return;
  CTime tNow = CTime::GetCurrentTime();
  TAV::CStringT<char> sLine;
  if (bDate) {
    sLine = CTimeToStrLocalShortA(tNow);
    sLine.AppendFormat(" #%lld ", static_cast<long long>(TavGetCurrThreadId()));
  }
  sLine += pszText ? pszText : "";
  struct tm tmNow;
  if (m_bDatedNames && tNow.GetLocalTm(&tmNow)) UpdateDatedName(tmNow);
  TAV::CStringT<char> sPath = GetLocalLogPath();
  if (sPath.IsEmpty()) return;
  if (m_hFile < 0) {
    m_hFile = open(sPath, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (m_hFile < 0) {
      ConsoleMsg("Cannot open log file " + sPath + ": " + strerror(errno));
      m_bEnabled = false;
      return;
    }
  }
  if (!WriteAll(m_hFile, sLine, static_cast<size_t>(sLine.GetLength()))) {
    ConsoleMsg("Cannot write log file " + sPath + ": " + strerror(errno));
    CloseLogLocked(true);
  }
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
  if (g_nLogLevel == 9) return;
  TAV::CStringT<char> sText;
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
