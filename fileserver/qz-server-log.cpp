// qz-server-log.cpp: the server's log lines into the process log, their
// console echo and the alert mail sender.
#include "fileserver/qz-server-log.h"

#include <limits.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdlib>

#include "portable/mail/tav-email-queue.h"
#include "portable/mail/smtp/tav-smtp-send.h"
#include "portable/mail/tav-smtp-server.h"
#include "portable/sys/tav-log-line.h"
#include "portable/sys/tav-log.h"

using CStr = TAV::CStringT<char>;

// Filters, writes and echoes the server's log lines, and turns the most urgent into queued alert
// mails that `QzSendDueAlertMail` later sends. `g_ServerLock` guards both the output and the use
// of the shared mail settings here.
QzAutoCriticalSection g_ServerLock{"g_ServerLock"};
std::atomic<int> g_nServerConsoleLevel{0};

TAV::CStringT<char> QzAlertSenderAddress() {
  TAV::CStringT<char> sAddr = "server@";
  const char* pszHost = std::getenv("HOSTNAME");
  // A variable that is set wins even when it is empty; `gethostname` is asked only when it is
  // absent.
  if (pszHost != nullptr) {
    sAddr += pszHost;
    return sAddr;
  }
  char szHost[HOST_NAME_MAX + 1] = {};
  if (gethostname(szHost, sizeof(szHost) - 1) == 0) sAddr += szHost;
  return sAddr;
}

void QzServerAppendToLog(eLogLevel nLevel, int nStage, const TAV::CStringT<char>& sText, void*) {
  const int nLvl = static_cast<int>(nLevel);
  // This gate comes before the echo and the alert as well: with log level 1 and console level 3, a
  // level 2 message is not echoed.
  if (nLvl > g_nLogLevel) return;
  // The log's own prefix gives the time and the thread: "<time> #<n> ".
  TAV::CStringT<char> sLine;
  if (nLvl == 1) sLine = "[ERR] ";
  sLine += sText;
  if (sLine.IsEmpty() || sLine[sLine.GetLength() - 1] != '\n') sLine += "\n";
  QzCritSecLock lock(g_ServerLock, "QzServerAppendToLog");
  g_lf.WriteDateLogA(sLine.GetRawString());
  if (nLvl <= g_nServerConsoleLevel.load()) TavServerConsoleMsg(sText.GetRawString());
  if (nLvl <= 0 && !g_AlertSmtpServer.m_sHostA.IsEmpty()) {
    if (g_AlertSmtpServer.m_sSenderStrA.IsEmpty())
      g_AlertSmtpServer.m_sSenderStrA = QzAlertSenderAddress();
    // The mail carries the line as the log has it, time and thread first.
    const CStr sMailLine =
        tav_log_internal::GetLogStamp(CTime::GetCurrentTime()).szPrefix + sLine;
    g_alert_email_queue.Push(nStage, g_sAlertEmailA, sMailLine, sMailLine, false);
  }
}

void QzServerAppendToLogFmt(eLogLevel nLevel, const char* pszFormat, ...) {
  // Tested here too, so a message that would be dropped is never formatted.
  if (static_cast<int>(nLevel) > g_nLogLevel) return;
  TAV::CStringT<char> s;
  va_list args;
  va_start(args, pszFormat);
  s.FormatV(pszFormat, args);
  va_end(args);
  QzServerAppendToLog(nLevel, 0, s, nullptr);
}

bool QzSendDueAlertMail(int nMinutes, TavTermErr& err, CStr& sErr) {
  CStr sTo, sSubject, sBody;
  if (!g_alert_email_queue.Pop(nMinutes, sTo, sSubject, sBody)) return true;
  CTavSmtpServer server;
  {
    // The lock covers only the copy. Holding it during the send would make every logging thread
    // wait for the mail server.
    QzCritSecLock lock(g_ServerLock, "QzSendDueAlertMail");
    server = g_AlertSmtpServer;
  }
  // Fills in the local copy only; the shared sender is left to `QzServerAppendToLog`.
  if (server.m_sSenderStrA.IsEmpty()) server.m_sSenderStrA = QzAlertSenderAddress();
  if (TavSendEmailViaSmtp(server, sTo, server.m_sSenderStrA, sBody, sSubject, nullptr, err, sErr))
    return true;
  CStr sLine;
  sLine.Format("\n\n!!!ERROR!!! Cannot send Alert Email: err=%s: to=%s subj=%s msg=%s\n\n",
               sErr.GetRawString(), sTo.GetRawString(), sSubject.GetRawString(),
               sBody.GetRawString());
  // Written straight to the log: a level 0 line through `QzServerAppendToLog` could queue another
  // alert, so one failed mail would lead to the next.
  g_lf.WriteDateLogA(sLine.GetRawString());
  return false;
}
