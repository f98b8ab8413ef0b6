// tav-http-proxy-effective.cpp: the effective proxy of the process, the
// settings file "proxy.tix" and the socket layer's start-up loader.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "portable/files/tav-file-io.h"
#include "portable/files/tav-file-query.h"
#include "portable/files/tav-file-stream.h"
#include "portable/http/tav-http-proxy.h"
#include "portable/net/tav-socket-base.h"
#include "portable/net/tav-system-proxy.h"
#include "portable/net/tav-tls-lib.h"
#include "portable/sys/tav-os-info.h"

using CStr = TAV::CStringT<char>;

CTavProxyInfo g_proxy_info;
QzAutoCriticalSection g_proxy_lock("g_proxy_lock");
CStr g_sProxyTestHostA;
CStr g_sProxyTestUriA;

namespace {

// The mediator service's host, whose test URL stands for "the internet"
// when the system is asked for its proxy.
const char kProxyTestHost[] = "mediator.zemo.example";
const char kProxyTestUri[] = "/Z_time_checker.php";

void LogChoice(ICopyCallbacks* pCallbacks, const char* pszWhat) {
  if (pCallbacks != nullptr) pCallbacks->cbLog(2, pszWhat + g_proxy_info.StrA(), nullptr);
}

// The automatic branch; REQUIRES: g_proxy_lock held.
bool ApplySystemProxy(ICopyCallbacks* pCallbacks, TavTermErr& err, CStr& sErr) {
  CStr sHost, sUser, sPasswd;
  int nPort = 0;
  CStr sUrl = "https://" + g_sProxyTestHostA + g_sProxyTestUriA;
  if (!TavGetSystemProxySettings(g_sProxyTestHostA, 443, sUrl, sHost, nPort, sUser, sPasswd,
                                 pCallbacks, err, sErr)) {
    if (pCallbacks != nullptr) {
      pCallbacks->cbLog(2, "TavSetEffectiveProxy: TavGetSystemProxySettings ERR: " + sErr, nullptr);
    }
    g_proxy_info.m_sHost.Empty();
    g_proxy_info.m_nPort = 0;
    return false;
  }
  g_proxy_info.m_sHost = sHost;
  g_proxy_info.m_nPort = sHost.IsEmpty() ? 0 : nPort;
  if (sHost.IsEmpty()) return true;
  // On this system the credentials can only come from the proxy variable
  // itself; settings that name a user keep theirs.
  if (g_proxy_info.m_sUserId.IsEmpty() && !sUser.IsEmpty()) {
    g_proxy_info.m_sUserId = sUser;
    g_proxy_info.m_sPasswd = sPasswd;
  }
  LogChoice(pCallbacks, "Use Auto Proxy ");
  return true;
}

// The loader that each socket start-up runs once HTTP is linked in.
bool LoadProxySettingsAtStartUp(TavSocketProxyReport& report, TavTermErr& err, CStr& sErr) {
  CStr sFolder;
  if (!QzGetOsServerProfileFolder(sFolder, err, sErr)) return false;
  report.sSource = TavProxySettingsFilePath(sFolder);
  CTavProxyInfo info;
  if (!TavLoadProxyInfo(info, sFolder, err, sErr)) return false;
  bool bOk = TavSetEffectiveProxy(info, nullptr, err, sErr);
  QzCritSecLock lock(g_proxy_lock, "LoadProxySettingsAtStartUp");
  report.sLogForm = g_proxy_info.StrA();
  report.bHasHost = !g_proxy_info.m_sHost.IsEmpty();
  return bOk;
}

// Programs that use the HTTP client get the settings file at start-up, as
// the log layer installs its core hooks.
const bool s_bProxyLoaderInstalled = (TavHttpInstallProxyLoader(), true);

}  // namespace

bool TavSetEffectiveProxy(const CTavProxyInfo& info, ICopyCallbacks* pCallbacks, TavTermErr& err,
                          CStr& sErr) {
  QzCritSecLock lock(g_proxy_lock, "TavSetEffectiveProxy");
  g_proxy_info = info;
  // Read by the socket layer when it creates the shared TLS client context
  // (once per process, normally after the start-up loader has run).
  g_ssl_use_system_roots = info.m_bTrustSystemCAs;
  if (g_sProxyTestHostA.IsEmpty()) {
    g_sProxyTestHostA = kProxyTestHost;
    g_sProxyTestUriA = kProxyTestUri;
  }
  if (g_proxy_info.m_bUseProxy_Manual) {
    LogChoice(pCallbacks, "Use Manual Proxy ");
    return true;
  }
  if (g_proxy_info.m_bUseProxy_Auto) return ApplySystemProxy(pCallbacks, err, sErr);
  if (pCallbacks != nullptr) pCallbacks->cbLog(2, "Use No Proxy", nullptr);
  return true;
}

void TavGetEffectiveProxy(CTavProxyInfo& info) {
  bool bDirect = g_proxy_info.m_sHost.IsEmpty() ||
                 (!g_proxy_info.m_bUseProxy_Auto && !g_proxy_info.m_bUseProxy_Manual);
  if (bDirect) {
    info = CTavProxyInfo();
    info.m_bUseProxy_Auto = false;
    return;
  }
  info = g_proxy_info;
  info.m_bUseProxy_Auto = false;
  info.m_bUseProxy_Manual = true;
}

CStr TavProxySettingsFilePath(const CStr& sFolder) { return sFolder + "/proxy.tix"; }

bool TavSaveProxyInfo(const CTavProxyInfo& info, const CStr& sFolder, TavTermErr& err, CStr& sErr) {
  QzCritSecLock lock(g_proxy_lock, "TavSaveProxyInfo");
  // Written whole and then put in place, so a failed write never leaves
  // half a settings file behind.
  CStr sText;
  TavStrStream stream(sText);
  if (!stream.Open(false, err, sErr) || !info.PutTix(stream, true, 0, err, sErr)) {
    sErr = "Cannot Write Proxy settings: " + sErr;
    return false;
  }
  // The file holds the proxy password (only obscured: its key is a
  // setting with a known default), so it is readable by its owner alone. A
  // new file is made 0600 before the content goes in (the atomic write keeps
  // an existing file's mode); an older, wider file is narrowed afterwards.
  const CStr sPath = TavProxySettingsFilePath(sFolder);
  const int fd = open(sPath.GetRawString(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd >= 0) close(fd);
  if (!QzWriteFileFromString(sPath, sText, err, sErr)) {
    sErr = "Cannot Open Proxy settings for Write: " + sErr;
    return false;
  }
  if (chmod(sPath.GetRawString(), 0600) != 0) {
    err = TavTErr_Failure;
    sErr.Format("Cannot protect Proxy settings '%s': %s", sPath.GetRawString(), strerror(errno));
    return false;
  }
  return true;
}

bool TavLoadProxyInfo(CTavProxyInfo& info, const CStr& sFolder, TavTermErr& err, CStr& sErr) {
  QzCritSecLock lock(g_proxy_lock, "TavLoadProxyInfo");
  CStr sPath = TavProxySettingsFilePath(sFolder);
  if (!TavDoesItemExist(sPath)) return true;
  TavFileStream stream(sPath);
  if (!stream.Open(true, err, sErr)) {
    sErr = "Cannot Open Proxy settings for Read: " + sErr;
    return false;
  }
  if (!info.GetTix(stream, err, sErr)) {
    sErr = "Cannot Read Proxy settings: " + sErr;
    return false;
  }
  return true;
}

void TavHttpInstallProxyLoader() { TavSocketSetProxyLoader(LoadProxySettingsAtStartUp); }
