// desk-viewer-options.h: the viewer's options record, its own command-line
// arguments, the options file and the secrets' hand-over.
//
//   desk-viewer /vnc-connect /host=H /port=P [/username=U] [/auth=N]
//               [/secret-fd=N | /secret-file=PATH] [/file-opt=F] [/ll=N] ...
//   desk-viewer /vnc-option /file-opt=F
//
// `CClientVNCOptions` is the connection record (also kept in an options
// file as a Tic record that never holds the plain password). Secrets never
// travel on a command line, where any user of the computer reads them
// (/proc/<pid>/cmdline): the starter (`TavVncStartViewer`) hands the
// password in a Tic record ('w' plain, 'e' protected) on an inherited
// descriptor ("/secret-fd=") or an owner-only file ("/secret-file="),
// read by `TavVncReadSecrets` (portable/sys/tav-secret-handover.h). The
// "password=" and "enc-pwd=" arguments are still read for older starters.
//
// Thread-safety: plain records; the main thread reads them at start-up.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include "portable/core/tav-base.h"
#include "portable/core/tav-string.h"
#include "portable/sys/tav-cmd-line.h"

class TavStream;

class CClientVNCOptions {
 public:
  using CStr = TAV::CStringT<char>;

  CStr m_sServerName;
  int32_t m_nAuthType = -1;
  CStr m_sUserName;
  CStr m_sPassword;           // plain; never written to the options file
  CStr m_sProtectedPassword;  // protected (tav-crypt-protect.h)
  int32_t m_nEncoding = 3;    // 0 Raw, 1 Hextile, 2 ZRLE, 3 Tight
  int32_t m_nQuality = 0;     // 0 server's, 1 8-bit, 2 16-bit, 3 32-bit
  int32_t m_nScale = -1;      // percent, -1 fit
  bool m_bAllMonitors = false, m_bShowBackground = false, m_bLocalCursor = false;
  int32_t m_nWinMode = 0;
  int32_t m_aWinPos[4] = {0, 0, 0, 0};
  bool m_bSharing = true, m_bInputs = true, m_bClipboard = true, m_bFileTransfer = true;
  bool m_bCloseOnSleep = false, m_bCloseOnLock = false;
  int32_t m_nCloseInactiveMinutes = 0;

  bool operator==(const CClientVNCOptions& o) const;
  bool operator!=(const CClientVNCOptions& o) const { return !(*this == o); }

  // The protected password opened (empty when it does not open), else the
  // plain one.
  CStr GetPwd() const;
  void SetPwd(const CStr& sPlain);

  bool ParseCommandLine(CCmdLineArgv& args, CStr& sErr);
  bool PutTic(TavStream& s, TavTermErr& err, CStr& sErr) const;
  bool GetTic(TavStream& s, TavTermErr& err, CStr& sErr);
  bool LoadFromFile(const CStr& sPath, TavTermErr& err, CStr& sErr);
  bool SaveToFile(const CStr& sPath, TavTermErr& err, CStr& sErr) const;
  bool PutSecretsTic(TavStream& s, TavTermErr& err, CStr& sErr) const;
  bool GetSecretsTic(TavStream& s, TavTermErr& err, CStr& sErr);
};

struct ViewerCmdLine {
  using CStr = TAV::CStringT<char>;
  int m_nMode = -1;  // 0 connect, 1 options
  CStr m_sHost;
  int32_t m_nPort = 0;
  uint32_t m_nLogLevel = 2;
  CStr m_sLogFolder;
  bool m_bSilentConnect = false;
  CStr m_sOptionsFile;
  CStr m_sLanguageFile;
  int m_nSecretFd = -1;
  CStr m_sSecretFile;
};

bool ParseViewerArgs(ViewerCmdLine& cmd, CCmdLineArgv& args, TAV::CStringT<char>& sErr);
// The viewer's own arguments, then the options file, then the options' own
// arguments, then the handed secrets; errors get kind 6 and
// "Bad command line arguments: " in front.
bool ParseCommandLine(CCmdLineArgv& args, ViewerCmdLine& cmd, CClientVNCOptions& opt,
                      TavTermErr& err, TAV::CStringT<char>& sErr);
bool CheckHostPort(const ViewerCmdLine& cmd, TAV::CStringT<char>& sErr);
// 0 connect, 1 options, -1 neither.
int ViewerModeOf(const TAV::CStringT<char>& sFirst);

// Reads the secrets named on the command line into `opt` (none: true).
bool TavVncReadSecrets(const ViewerCmdLine& cmd, CClientVNCOptions& opt, TavTermErr& err,
                       TAV::CStringT<char>& sErr);
// Starts the viewer `sExe` in connect mode for `opt` with the password on
// an inherited pipe; `extraArgs` follow.
bool TavVncStartViewer(const std::string& sExe, const std::string& sHost, int nPort,
                       const std::vector<std::string>& extraArgs, const CClientVNCOptions& opt,
                       pid_t& pid, TavTermErr& err, TAV::CStringT<char>& sErr);

// The viewer's text table (ids 15000 to 15067).
void TavVncInitTexts();
TAV::CStringT<char> TavVncText(unsigned nId);
