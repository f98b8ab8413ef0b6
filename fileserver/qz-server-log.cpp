// qz-server-log.cpp: the server's log lines into the process log.
#include "fileserver/qz-server-log.h"

#include <cstdarg>

#include "portable/sys/tav-log.h"

void QzServerAppendToLog(eLogLevel nLevel, int, const TAV::CStringT<char>& sText, void*) {
  if (static_cast<int>(nLevel) > g_nLogLevel) return;
  if (sText.GetLength() > 0 && sText[sText.GetLength() - 1] == '\n') {
    g_lf.WriteDateLogA(sText.GetRawString());
  } else {
    g_lf.WriteDateLogA((sText + "\n").GetRawString());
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
