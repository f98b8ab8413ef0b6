// mounter-progress.cpp: the volume's progress sink and the server name of
// a URL.
#include "mounter/mounter-progress.h"

#include <cstdio>

#include "portable/sys/tav-log.h"

using CStr = TAV::CStringT<char>;

void MacZemoProgress::cbLog(eLogLevel nLevel, const CStr& sText, void*) {
  if (nLevel > m_nLevel) return;
  std::lock_guard<std::mutex> g(m_lock);
  CStr s = sText;
  s.Replace("\r\n", " |");
  while (!s.IsEmpty() && (s.Right(1) == "\n" || s.Right(1) == "|" || s.Right(1) == " "))
    s = s.Left(s.GetLength() - 1);
  if (s_bToLogFile)
    g_lf.WriteDateLogFmtA("%s\n", s.GetRawString());
  else
    fprintf(stderr, "zemo-mount: %s\n", s.GetRawString());
}

bool MacZemoProgress::cbShouldLog(eLogLevel nLevel) { return nLevel < 5 && nLevel <= m_nLevel; }

void MacZemoProgress::showNofification(const CStr& sTitle, const CStr& sText) {
  cbLog(1, sTitle.IsEmpty() ? sText : sTitle + ": " + sText, nullptr);
}

void MacZemoProgress::setMountPath(const CStr& sPath) {
  std::lock_guard<std::mutex> g(m_lock);
  m_mountPath = sPath;
}

CStr MacZemoProgress::mountPath() {
  std::lock_guard<std::mutex> g(m_lock);
  return m_mountPath;
}

CStr serverNameWithUrl(const CStr& sUrl) {
  CStr s = sUrl;
  s.Replace("qztp://", "");
  s.Replace("qztps://", "");
  return s;
}
