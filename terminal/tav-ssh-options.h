// tav-ssh-options.h: the terminal program's settings and options record,
// their command line, the options file and the secrets' hand-over.
//
// The program is started with a mode switch ("/ssh-connect", "/options",
// "/test") and arguments "/name=value" (names compared without case, text
// values with surrounding double quotes trimmed, unknown names skipped).
// `CSSHClientSettings` holds the program's settings, `CClientSSHOptions`
// the connection and appearance record, which is also kept in an options
// file (a Tic record, never holding the plain password or the key data).
//
// Secrets never travel on a command line, where any user of the computer
// reads them (/proc/<pid>/cmdline). The starter hands them over in a Tic
// record ('w' password, 'e' protected password, 'd' key data) either on an
// inherited descriptor ("/secret-fd=N", read to its end and closed) or in a
// file only its owner can read ("/secret-file=PATH", removed once read);
// `TavSSHStartTerminal` starts the program that way. The "password=",
// "enc-pwd=" and "pkey-data=" arguments are still read for older starters.
//
// Thread-safety: plain records; the main thread reads them at start-up.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include "portable/core/tav-base.h"
#include "portable/core/tav-string.h"
#include "portable/net/tav-socket-tunnel-info.h"
#include "portable/sys/tav-cmd-line.h"

class CClientSSHOptions {
 public:
  using CStr = TAV::CStringT<char>;

  int32_t m_nWinMode = 0;
  int32_t m_aWinPos[4] = {0, 0, 0, 0};  // left, top, width, height
  int32_t m_nColorTheme = 0;            // 0 system, 1 light, 2 dark
  int32_t m_nColorMode = 0;             // 0 colour, 1 monochrome, 2 greyscale
  int32_t m_nFontSize = 12;
  CStr m_sHost;
  int32_t m_nPort = 22;
  CStr m_sUser;
  CStr m_sPassword;           // plain; never written to the options file
  CStr m_sProtectedPassword;  // protected (tav-crypt-protect.h)
  CStr m_sKeyData;            // private key text; never written
  CStr m_sKeyFile;

  bool operator==(const CClientSSHOptions& o) const;
  bool operator!=(const CClientSSHOptions& o) const { return !(*this == o); }

  // The protected password opened (empty when it does not open), else the
  // plain one.
  CStr GetPassword() const;
  // Protects `sText` into the protected password (the user's scope).
  bool SetPassword(const CStr& sText, TavTermErr& err, CStr& sErr);

  bool ParseCommandLine(CCmdLineArgv& args, CStr& sErr);
  bool PutTic(TavStream& stream, TavTermErr& err, CStr& sErr) const;
  bool GetTic(TavStream& stream, TavTermErr& err, CStr& sErr);
  // The options file; a missing or unreadable file is a failure that
  // leaves the record as it was.
  bool LoadFromFile(const CStr& sPath, TavTermErr& err, CStr& sErr);
  bool SaveToFile(const CStr& sPath, TavTermErr& err, CStr& sErr) const;
  // The secrets' record (see the file comment).
  bool GetSecretsTic(TavStream& stream, TavTermErr& err, CStr& sErr);
  bool PutSecretsTic(TavStream& stream, TavTermErr& err, CStr& sErr) const;
};

class CSSHClientSettings {
 public:
  using CStr = TAV::CStringT<char>;

  int32_t m_nMode = 0;  // 0 connect, 1 options dialog, 2 test
  CStr m_sServerName;
  int32_t m_nLogLevel = 2;
  CStr m_sLogFile;
  CStr m_sOptionsFile;
  CStr m_sLanguageFile;
  TavSocketClientTunnelInfoSet m_tunnels;
  // Where the secrets come from: a descriptor (-1 none) or a file.
  int m_nSecretFd = -1;
  CStr m_sSecretFile;

  bool ParseCommandLine(CCmdLineArgv& args, CStr& sErr);
};

// The process-wide settings.
extern CSSHClientSettings g_SSHClientSettings;

// Reads the secrets named by the settings into `opt` (nothing named: true).
// A descriptor is read to its end and closed; a file must be a regular
// file of this user that no one else may read, and is removed once read.
bool TavSSHReadSecrets(const CSSHClientSettings& settings, CClientSSHOptions& opt, TavTermErr& err,
                       TAV::CStringT<char>& sErr);

// Starts `sExe` with the mode argument, the settings' and options' plain
// arguments and the options' secrets on an inherited pipe ("/secret-fd=");
// `pid` is the child. The secrets never appear among the arguments.
bool TavSSHStartTerminal(const std::string& sExe, const std::string& sMode,
                         const std::vector<std::string>& extraArgs, const CClientSSHOptions& opt,
                         pid_t& pid, TavTermErr& err, TAV::CStringT<char>& sErr);
