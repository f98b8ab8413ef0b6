// zm-remote-tunnels.cpp: remote session tunnels and the launcher (see
// zm-remote-tunnels.h).
#include "programs/zemo/app/zm-remote-tunnels.h"

#include <spawn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>

#include "portable/formats/tav-url.h"
#include "portable/streams/tav-localize.h"
#include "portable/sys/tav-log.h"
#include "programs/zemo/app/zm-rdp-client.h"
#include "qztp/qz-client-tunnels.h"

extern char** environ;

using CStr = TAV::CStringT<char>;

namespace {

std::mutex g_companionsLock;
std::map<std::string, std::string> g_companions;

std::string Trim(const std::string& s) {
  const size_t b = s.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return "";
  const size_t e = s.find_last_not_of(" \t\r\n");
  return s.substr(b, e - b + 1);
}

bool IsExecutableFile(const std::string& sPath) {
  struct stat st {};
  return stat(sPath.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(sPath.c_str(), X_OK) == 0;
}

CStr LogFilePath() { return g_lf.m_pLogFile ? g_lf.m_pLogFile->GetLocalLogPath() : CStr(); }

}  // namespace

void QzTunnelLog(int /*nLevel*/, int /*nUnused*/, const CStr& sText) {
  g_lf.WriteDateLogFmtA("QzTunnelLog: %s\n", sText.GetRawString());
}

void ZmSetCompanionProgram(const std::string& sName, const std::string& sPath) {
  std::lock_guard<std::mutex> lock(g_companionsLock);
  if (sPath.empty())
    g_companions.erase(sName);
  else
    g_companions[sName] = sPath;
}

std::string ZmFindProgramOnPath(const std::vector<std::string>& names) {
  const char* pszPath = getenv("PATH");
  const std::string sPath = pszPath ? pszPath : "/usr/bin:/bin";
  for (const std::string& sName : names) {
    size_t b = 0;
    while (b <= sPath.size()) {
      size_t e = sPath.find(':', b);
      if (e == std::string::npos) e = sPath.size();
      const std::string sDir = sPath.substr(b, e - b);
      if (!sDir.empty() && IsExecutableFile(sDir + "/" + sName)) return sDir + "/" + sName;
      b = e + 1;
    }
  }
  return "";
}

CStr ZmCompanionProgramPath(const char* pszName) {
  {
    std::lock_guard<std::mutex> lock(g_companionsLock);
    const auto it = g_companions.find(pszName);
    if (it != g_companions.end()) return CStr(it->second.c_str());
  }
  char szExe[4096] = {};
  const ssize_t n = readlink("/proc/self/exe", szExe, sizeof szExe - 1);
  if (n > 0) {
    std::string sDir(szExe, static_cast<size_t>(n));
    sDir = sDir.substr(0, sDir.rfind('/'));
    if (IsExecutableFile(sDir + "/" + pszName)) return CStr((sDir + "/" + pszName).c_str());
  }
  const std::string s = ZmFindProgramOnPath({pszName});
  return CStr((s.empty() ? std::string(pszName) : s).c_str());
}

void ConvertArguments(const CStr& sArgsIn, std::vector<std::string>& args) {
  const std::string s = sArgsIn.GetRawString();
  bool bBetween = true, bInQuotes = false, bPending = false;
  size_t nStart = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    if (bBetween) {
      if (c == ' ') continue;
      bBetween = false;
      if (c == '"') {
        nStart = i + 1;
        bInQuotes = true;
      } else {
        nStart = i;
      }
      continue;
    }
    if (c == '"') {
      const std::string sPart = Trim(s.substr(nStart, i - nStart));
      if (bPending && bInQuotes) {
        if (args.empty()) args.emplace_back();
        args.back() += sPart;
        bPending = false;
        bInQuotes = false;
        bBetween = true;
      } else {
        args.push_back(sPart);
        nStart = i + 1;
        if (bInQuotes) {
          bInQuotes = false;
          bBetween = true;
        } else {
          bPending = true;
          bInQuotes = true;
        }
      }
      continue;
    }
    if (!bInQuotes && c == ' ') {
      args.push_back(Trim(s.substr(nStart, i - nStart)));
      bBetween = true;
    }
  }
  if (!bBetween) {
    const std::string sRest = Trim(s.substr(nStart));
    if (!sRest.empty()) args.push_back(sRest);
  }
}

bool TavShellRun(const CStr& sAppPath, const CStr& sArgs, CTavProcessHandle& process,
                 TavTermErr& /*err*/, CStr& sErr) {
  std::vector<std::string> args = {sAppPath.GetRawString()};
  ConvertArguments(sArgs, args);
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, sAppPath.GetRawString(), nullptr, nullptr, argv.data(), environ);
  if (rc != 0) {
    sErr.Format("Cannot start \"%s\": %s", sAppPath.GetRawString(), strerror(rc));
    return false;
  }
  process.Attach(pid);
  return true;
}

bool TavGetRemoteOptionsFilePath(int nType, const CStr& sFolder, const CStr& sUrl, CStr& sPath,
                                 CStr& sErr) {
  const char* pszPrefix = nullptr;
  const char* pszExt = nullptr;
  switch (nType) {
    case 1:
      pszPrefix = "/rdc-config-";
      pszExt = ".rdp";
      break;
    case 2:
      pszPrefix = "/vnc-config-";
      pszExt = ".tic";
      break;
    case 16:
      pszPrefix = "/ssh-config-";
      pszExt = ".tic";
      break;
    default:
      sErr.Format("Unsupported type of remote connection: %d", nType);
      return false;
  }
  sPath = sFolder + pszPrefix + QzGetServerOfUrl(sUrl) + pszExt;
  return true;
}

bool TavStartVNCTunnelClient(const CStr& /*sClientExe*/, const CStr& sExtraArgs,
                             const CStr& sFolder, const QztpConnInfo& ci, int nLocalPort,
                             CTavProcessHandle& process, CStr& sMsg) {
  CStr sOptPath;
  if (!TavGetRemoteOptionsFilePath(2, sFolder, ci.m_sUrlA, sOptPath, sMsg)) return false;
  CStr sArgs;
  sArgs.Format(
      "/vnc-connect /host=127.0.0.1 /port=%d /ll=%d /silent-conn \"/lf=%s\" \"/file-opt=%s\" "
      "\"/server-name=%s\" \"/gfs=%s\"",
      nLocalPort, g_nLogLevel, LogFilePath().GetRawString(), sOptPath.GetRawString(),
      QzGetServerOfUrl(ci.m_sUrlA).GetRawString(), g_sLanguage.GetRawString());
  if (!sExtraArgs.IsEmpty()) sArgs += " " + sExtraArgs;
  TavTermErr err;
  return TavShellRun(ZmCompanionProgramPath("desk-viewer"), sArgs, process, err, sMsg);
}

bool TavStartRDCTunnelClient(const CStr& /*sClientExe*/, const CStr& /*sExtraArgs*/,
                             const CStr& /*sFolder*/, const QztpConnInfo& /*ci*/, int nLocalPort,
                             CTavProcessHandle& process, CStr& sMsg) {
  CZmRdpError e;
  if (CZmOutsideRdpClient::Shared().StartWithHostIP("127.0.0.1", nLocalPort, process, &e))
    return true;
  sMsg.Format("%s.\n\n%s.", e.m_sDescription.GetRawString(), e.m_sReason.GetRawString());
  return false;
}

bool TavStartBrowserTunnelClient(const CStr& /*sClientExe*/, const CStr& sExtraArgs,
                                 const CStr& /*sFolder*/, const QztpConnInfo& /*ci*/,
                                 int nLocalPort, CTavProcessHandle& process, CStr& sMsg) {
  const std::string s = sExtraArgs.GetRawString();
  const size_t nClose = s.empty() || s[0] != '"' ? std::string::npos : s.find('"', 1);
  if (nClose == std::string::npos) {
    sMsg = "Wrong browser arguments";
    return false;
  }
  const CStr sPath(s.substr(1, nClose - 1).c_str());
  CStr sArgs(Trim(s.substr(nClose + 1)).c_str());
  CStr sProxy;
  sProxy.Format(" \"--proxy-server=socks5://localhost:%d\"", nLocalPort);
  sArgs += sProxy;
  TavTermErr err;
  return TavShellRun(sPath, sArgs, process, err, sMsg);
}

bool TavConnectRemoteDesktopTunnel(int nType, const QztpConnInfo& ci, const QztpProduct& product,
                                   const CStr& sExtraArgs, const CStr& sFolder, TavTermErr& err,
                                   CStr& sErr) {
  const char* pszName = nullptr;
  const char* pszWhat = nullptr;
  QzTunnelClientStartFn pfn = nullptr;
  switch (nType) {
    case 3:
      pszName = "";
      pszWhat = "WebProxy";
      pfn = &TavStartBrowserTunnelClient;
      break;
    case 2:
      pszName = "desk-viewer.app";
      pszWhat = "VNC";
      pfn = &TavStartVNCTunnelClient;
      break;
    case 1:
      pszName = "mstsc.exe";
      pszWhat = "RDC";
      pfn = &TavStartRDCTunnelClient;
      break;
    default:
      err = TavTermErr(TavTErr_Failure);
      sErr.Format("Unsupported tunnel/protocol '%d'", nType);
      return false;
  }
  TavClientTunnelPtr pTunnel;
  if (!QzTunnelConnect(product, ci, "127.0.0.1", nType, pszName, sExtraArgs, sFolder, pfn, pTunnel,
                       err, sErr)) {
    g_lf.WriteDateLogFmtA("QzTunnelConnect: RET %s URL=%s ERR=%s\n", pszWhat,
                          ci.m_sUrlA.GetRawString(), sErr.GetRawString());
    return false;
  }
  g_lf.WriteDateLogA("QzTunnelConnect: RET OK\n");
  return true;
}
