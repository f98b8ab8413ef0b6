// zm-misc-ui.cpp: the version details (see zm-misc-ui.h).
#include "programs/zemo/app/zm-misc-ui.h"

#include <unistd.h>

#include <clocale>
#include <mutex>

#include "filesys/qz-account-info.h"
#include "portable/files/tav-path.h"
#include "portable/streams/tav-localize.h"
#include "portable/sys/tav-os-ids.h"
#include "portable/sys/tav-os-info.h"
#include "programs/zemo/shell/zm-crash-report.h"

using CStr = TAV::CStringT<char>;

namespace {
std::mutex g_infoLock;
CStr g_sLocalServerInfo;
}  // namespace

void ZmSetLocalServerInfo(const CStr& s) {
  std::lock_guard<std::mutex> lock(g_infoLock);
  g_sLocalServerInfo = s;
}

CStr GetDetailsTextExplorer() {
  char szExe[4096] = {};
  const ssize_t n = readlink("/proc/self/exe", szExe, sizeof szExe - 1);
  CStr sExe(n > 0 ? szExe : "");
  QzConvertToBackslash(sExe);
  CStr s = sExe;
  s += CStr("\nVer. ") + kZmClientVersion + " x86_64, Built: " + __DATE__ + "  " + __TIME__;
  s += "\nUser=" + g_QzAcct_conn.UserId + "(" + g_QzAcct_conn.UserEmail + ")" +
       " Comp=" + g_QzAcct_conn.CompId;
  if (g_bElevated) s += "\nElevated process";
  const char* pszLocale = setlocale(LC_CTYPE, nullptr);
  s += "\nLanguage: " + g_sLang + "=" + g_sLanguage + " Locale: " + (pszLocale ? pszLocale : "");
  s += "\n" + g_sOSversionA;
  {
    std::lock_guard<std::mutex> lock(g_infoLock);
    s += "\nServer: " + g_sLocalServerInfo;
  }
  s.Replace("\n", "\r\n");
  return s;
}
