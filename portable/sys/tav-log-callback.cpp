// tav-log-callback.cpp: the process-wide log callback and the console
// mirror of the log layer.
//
// Library operations log through an `ICopyCallbacks`; when their caller
// gives none they get `g_callback`, which writes to the process log and,
// up to `g_nConsoleLevel`, echoes to standard output. Levels are tested
// before any formatting, so suppressed messages cost nothing.
#include <cstdarg>
#include <cstdio>

#include "portable/sys/tav-console.h"
#include "portable/sys/tav-log.h"

int g_nConsoleLevel = 0;
TAV::CStringT<char> g_sErrAppTitleA;
QzGlobalCallback g_callback;

void QzGlobalCallback::cbLog(eLogLevel nLevel, const TAV::CStringT<char>& sText, void*) {
  if (g_nLogLevel >= nLevel) g_lf.WriteDateLogFmtA("%s\n", sText.GetRawString());
  if (g_nConsoleLevel >= nLevel) TavConsolePrintA("%s\n", sText.GetRawString());
}

bool QzGlobalCallback::cbShouldLog(eLogLevel nLevel) { return g_nLogLevel >= nLevel; }

void TavWriteFsLogFmtA(ICopyCallbacks* pCallbacks, eLogLevel nLevel, const char* pszFormat, ...) {
  if (!pCallbacks || g_nLogLevel < nLevel) return;
  TAV::CStringT<char> sText;
  va_list args;
  va_start(args, pszFormat);
  sText.FormatV(pszFormat, args);
  va_end(args);
  pCallbacks->cbLog(nLevel, sText, nullptr);
}

void TavServerConsoleMsg(const char* pszText) {
  // The title and the message apart: "Zemo-Server: Profile at ...".
  std::fprintf(stderr, "%s%s%s\n", g_sErrAppTitleA.GetRawString(),
               g_sErrAppTitleA.IsEmpty() ? "" : ": ", pszText ? pszText : "");
  std::fflush(nullptr);
}
