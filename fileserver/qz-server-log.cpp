// qz-server-log.cpp: the server's log lines into the process log, their
// console echo and the alert mail sender.
#include "fileserver/qz-server-log.h"

#include <limits.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdlib>

#include "portable/mail/tav-smtp-server.h"
#include "portable/sys/tav-log.h"

QzAutoCriticalSection g_ServerLock{"g_ServerLock"};
std::atomic<int> g_nServerConsoleLevel{0};

TAV::CStringT<char> QzAlertSenderAddress() {
  TAV::CStringT<char> sAddr = "server@";
  const char* pszHost = std::getenv("HOSTNAME");
  if (pszHost != nullptr) {
    sAddr += pszHost;
    return sAddr;
  }
  char szHost[HOST_NAME_MAX + 1] = {};
  if (gethostname(szHost, sizeof(szHost) - 1) == 0) sAddr += szHost;
  return sAddr;
}

void QzServerAppendToLog(eLogLevel nLevel, int, const TAV::CStringT<char>& sText, void*) {
  const int nLvl = static_cast<int>(nLevel);
  if (nLvl > g_nLogLevel) return;
  // The log's own prefix gives the time and the thread: "<time> #<n> ".
  TAV::CStringT<char> sLine;
  if (nLvl == 1) sLine = "[ERR] ";
  sLine += sText;
  if (sLine.IsEmpty() || sLine[sLine.GetLength() - 1] != '\n') sLine += "\n";
  QzCritSecLock lock(g_ServerLock, "QzServerAppendToLog");
  g_lf.WriteDateLogA(sLine.GetRawString());
  if (nLvl <= g_nServerConsoleLevel.load()) TavServerConsoleMsg(sText.GetRawString());
  if (nLvl <= 0 && !g_AlertSmtpServer.m_sHostA.IsEmpty() &&
      g_AlertSmtpServer.m_sSenderStrA.IsEmpty()) {
    g_AlertSmtpServer.m_sSenderStrA = QzAlertSenderAddress();
  }
}

void QzServerAppendToLogFmt(eLogLevel nLevel, const char* pszFormat, ...) {
  if (static_cast<int>(nLevel) > g_nLogLevel) return;
  TAV::CStringT<char> s;
  va_list args;
  va_start(args, pszFormat);
  s.FormatV(pszFormat, args);
  va_end(args);
  QzServerAppendToLog(nLevel, 0, s, nullptr);
}
