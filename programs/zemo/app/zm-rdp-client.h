// zm-rdp-client.h: the outside RDP client that shows remote desktop
// sessions. The client has no RDP viewer of its own; it uses the first of
// the supported outside clients found on PATH: FreeRDP ("xfreerdp3",
// "xfreerdp", package "freerdp2-x11") or Remmina ("remmina", package
// "remmina"). FreeRDP gets the local tunnel's address on its command line
// ("/v:127.0.0.1:PORT"); Remmina gets a temporary ".rdp" file naming it
// ("full address:s:127.0.0.1:PORT", no line end), which the next launch
// replaces. No password is ever given: the remote computer asks for it.
//
// When none is installed, the user is told which package to install.
//
// Thread-safety: the shared instance takes its own lock; a launch may run
// on a tunnel's thread.
#pragma once

#include <mutex>
#include <string>

#include "portable/core/tav-string.h"
#include "portable/files/tav-process.h"

// An error of the outside client: a code (1 not installed, 3 cannot
// launch, 4 no temporary path, 5 cannot write the file, 6 not found with
// the suggestion), the description "Cannot start RDP client", the reason
// and, for 6, a suggestion.
struct CZmRdpError {
  int m_nCode = 0;
  TAV::CStringT<char> m_sDescription, m_sReason, m_sSuggestion;
};

class CZmOutsideRdpClient {
 public:
  struct Supported {
    const char* pszProgram;  // on PATH
    const char* pszAppName;
    const char* pszPackage;  // the Debian package that installs it
  };
  static const Supported* SupportedRDCs(int& nCount);
  static CZmOutsideRdpClient& Shared();
  // Removes the last temporary ".rdp" file.
  static void Cleanup();

  // Whether one supported client is on PATH.
  bool FoundSomeInstalled();
  // Starts the first installed client on host:port; the child's id goes
  // to `process`. None installed: the code 6 error (the suggestion names
  // the packages) and false.
  bool StartWithHostIP(const std::string& sHost, int nPort, CTavProcessHandle& process,
                       CZmRdpError* pErr);
  // The text that tells the user what to install.
  static TAV::CStringT<char> InstallSuggestion();
  // The path of the last ".rdp" file written, or empty.
  std::string TmpFilePath();

  // Writes the ".rdp" file for host:port (the previous one removed
  // first); empty with the error on failure.
  std::string CreateRdpFile(const std::string& sHost, int nPort, CZmRdpError* pErr);

 private:
  void RemoveTmpFile();
  std::mutex m_lock;
  std::string m_sTmpFilePath;
};
