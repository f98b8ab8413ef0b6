// tav-trace.cpp: the low-level trace.
#include "portable/sys/tav-trace.h"

#include <cstdio>
#include <ctime>

#include "portable/core/tav-string.h"
#include "portable/sys/tav-thread.h"

bool g_bTavTraceEnabled = true;

int TavTraceOutputMessagePrefixA(char* pszBuf, int nSize) {
  time_t now = time(nullptr);
  struct tm tmNow;
  int n;
  if (!localtime_r(&now, &tmNow)) {
    n = std::snprintf(pszBuf, static_cast<size_t>(nSize), "(bad time)");
  } else {
    n = std::snprintf(pszBuf, static_cast<size_t>(nSize), "%04d%02d%02d-%02d%02d%02d: t=%lld: ",
                      tmNow.tm_year + 1900, tmNow.tm_mon + 1, tmNow.tm_mday, tmNow.tm_hour,
                      tmNow.tm_min, tmNow.tm_sec, static_cast<long long>(TavGetCurrThreadId()));
  }
  return n < nSize ? n : nSize - 1;
}

void TavTraceAV(const char* pszFormat, va_list args) {
  char szPrefix[64];
  TavTraceOutputMessagePrefixA(szPrefix, sizeof szPrefix);
  TAV::CStringT<char> sLine(szPrefix);
  sLine.AppendFormatV(pszFormat, args);
  TavTraceOutA(sLine);
}

void TavTraceA(const char* pszFormat, ...) {
  if (!g_bTavTraceEnabled) return;
  va_list args;
  va_start(args, pszFormat);
  TavTraceAV(pszFormat, args);
  va_end(args);
}

void TavTraceOutA(const char*) {}
