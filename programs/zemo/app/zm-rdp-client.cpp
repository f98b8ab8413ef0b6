// zm-rdp-client.cpp: the outside RDP client (see zm-rdp-client.h).
#include "programs/zemo/app/zm-rdp-client.h"

#include <fcntl.h>
#include <unistd.h>

#include "portable/files/tav-temp-path.h"
#include "portable/sys/tav-log.h"
#include "programs/zemo/app/zm-remote-tunnels.h"

using CStr = TAV::CStringT<char>;

namespace {

// Starts the first installed program of this table on a host and port. The order is the order of
// preference, and the program name also selects how the address is passed: on the command line, or
// in a temporary file for Remmina. One shared instance remembers the last such file, so that the
// next launch or Cleanup can remove it. Failures are described in an optional error record, and
// the functions report them by false or an empty path.
constexpr CZmOutsideRdpClient::Supported kSupported[] = {
    {"xfreerdp3", "FreeRDP", "freerdp3-x11"},
    {"xfreerdp", "FreeRDP", "freerdp2-x11"},
    {"remmina", "Remmina", "remmina"},
};

void SetError(CZmRdpError* pErr, int nCode, const CStr& sReason, const CStr& sSuggestion = "") {
  // Callers may pass null when they do not want the details.
  if (pErr == nullptr) return;
  pErr->m_nCode = nCode;
  pErr->m_sDescription = "Cannot start RDP client";
  pErr->m_sReason = sReason;
  pErr->m_sSuggestion = sSuggestion;
}

}  // namespace

const CZmOutsideRdpClient::Supported* CZmOutsideRdpClient::SupportedRDCs(int& nCount) {
  nCount = static_cast<int>(sizeof kSupported / sizeof kSupported[0]);
  return kSupported;
}

CZmOutsideRdpClient& CZmOutsideRdpClient::Shared() {
  static CZmOutsideRdpClient s;
  return s;
}

void CZmOutsideRdpClient::Cleanup() {
  CZmOutsideRdpClient& s = Shared();
  // RemoveTmpFile takes no lock itself, so its callers must hold m_lock; the mutex is not
  // recursive.
  std::lock_guard<std::mutex> lock(s.m_lock);
  s.RemoveTmpFile();
}

CStr CZmOutsideRdpClient::InstallSuggestion() {
  return "You can install FreeRDP (the package \"freerdp2-x11\") or Remmina (the package "
         "\"remmina\") and try again";
}

bool CZmOutsideRdpClient::FoundSomeInstalled() {
  for (const Supported& s : kSupported)
    if (!ZmFindProgramOnPath({s.pszProgram}).empty()) return true;
  return false;
}

std::string CZmOutsideRdpClient::TmpFilePath() {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_sTmpFilePath;
}

void CZmOutsideRdpClient::RemoveTmpFile() {
  if (m_sTmpFilePath.empty()) return;
  unlink(m_sTmpFilePath.c_str());
  m_sTmpFilePath.clear();
}

std::string CZmOutsideRdpClient::CreateRdpFile(const std::string& sHost, int nPort,
                                               CZmRdpError* pErr) {
  std::lock_guard<std::mutex> lock(m_lock);
  RemoveTmpFile();
  CStr sTmp, sErr;
  TavTermErr err;
  if (!QzGetTempFilePath("", "qzt", sTmp, err, sErr)) {
    SetError(pErr, 4, "Cannot get temp file path. Error: " + sErr);
    return "";
  }
  sTmp.Replace("qzt", "qzrdp");
  sTmp.Replace(".tmp", ".rdp");
  const std::string sLine = "full address:s:" + sHost + ":" + std::to_string(nPort);
  const int fd = open(sTmp.GetRawString(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  // A short write counts as a failure too, since a cut-off address would be useless to the client.
  const bool bOk =
      fd >= 0 && write(fd, sLine.data(), sLine.size()) == static_cast<ssize_t>(sLine.size());
  if (fd >= 0) close(fd);
  if (!bOk) {
    SetError(pErr, 5, "Cannot create RDP file " + sTmp);
    return "";
  }
  // Remembered only after a complete write; after a failure the stored path stays empty, because
  // the previous one was cleared above.
  m_sTmpFilePath = sTmp.GetRawString();
  return m_sTmpFilePath;
}

bool CZmOutsideRdpClient::StartWithHostIP(const std::string& sHost, int nPort,
                                          CTavProcessHandle& process, CZmRdpError* pErr) {
  for (const Supported& s : kSupported) {
    const std::string sExe = ZmFindProgramOnPath({s.pszProgram});
    // Only a missing program moves the search on. Once one is found, a failed launch returns its
    // error and the later entries are not tried.
    if (sExe.empty()) continue;
    CStr sArgs;
    if (std::string(s.pszProgram) == "remmina") {
      // CreateRdpFile takes m_lock itself, so this function must not hold it here.
      const std::string sFile = CreateRdpFile(sHost, nPort, pErr);
      if (sFile.empty()) return false;
      sArgs = CStr("-c \"") + sFile.c_str() + "\"";
    } else {
      sArgs.Format("\"/v:%s:%d\"", sHost.c_str(), nPort);
    }
    TavTermErr err;
    CStr sErr;
    if (!TavShellRun(CStr(sExe.c_str()), sArgs, process, err, sErr)) {
      SetError(pErr, 3,
               CStr("Cannot launch ") + s.pszAppName + " for " + sHost.c_str() + ": " + sErr);
      return false;
    }
    g_lf.WriteDateLogFmtA("RDP client %s started for %s:%d\n", sExe.c_str(), sHost.c_str(), nPort);
    return true;
  }
  // Reached only when no entry of the table was found.
  SetError(pErr, 6,
           "Unable to find an RDP client application on this computer. " + InstallSuggestion());
  return false;
}
