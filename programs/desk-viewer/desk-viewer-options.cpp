// desk-viewer-options.cpp: the viewer's options record, command line,
// options file, secrets and texts.
#include "programs/desk-viewer/desk-viewer-options.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "portable/core/tav-string-util.h"
#include "portable/crypto/tav-crypt-protect.h"
#include "portable/formats/tav-tic.h"
#include "portable/streams/tav-localize.h"
#include "portable/streams/tav-stream.h"
#include "portable/sys/tav-secret-handover.h"

using CStr = TAV::CStringT<char>;

namespace {

const char* const kViewerTexts[] = {"",
                                    "15000",
                                    "GFS_LANGUAGE_ENGLISH",
                                    "",
                                    "GFS_LANGUAGE",
                                    "",
                                    "VNC_RemoteConnectionDlg_Title",
                                    "VNC Connection",
                                    "VNC_RemoteConnectionDlg_Url",
                                    "Connecting to:",
                                    "VNC_RemoteConnectionDlg_Msg",
                                    "Initiating remote VNC connection...",
                                    "VNC_RemoteConnectionDlg_RecUrl",
                                    "VNC connection is lost.\nAttempting to reconnect to:",
                                    "VNC_RemoteConnectionDlg_RecMsg",
                                    "VNC connection attempt: %1 of %2",
                                    "VNC_ClientOptions_Title",
                                    "VNC Options",
                                    "VNC_ClientSignIn_Title",
                                    "VNC Sign-In Options",
                                    "VNC_ClientSessionInfo_Title",
                                    "Session Info",
                                    "VNC_HideOptions",
                                    "Hide Options",
                                    "VNC_ShowOptions",
                                    "Show Options",
                                    "VNC_Auth",
                                    "Authentication",
                                    "VNC_UserName",
                                    "Username",
                                    "VNC_UserName_Tip",
                                    "Username and Password authentication required",
                                    "VNC_Password",
                                    "Password",
                                    "VNC_Password_Tip",
                                    "Require password based VNC authentication",
                                    "VNC_Display",
                                    "Display",
                                    "VNC_Encoding",
                                    "Preferred encoding",
                                    "VNC_Quality",
                                    "Colors",
                                    "VNC_Quality_Tip",
                                    "Choose the color depth of the VNC session",
                                    "VNC_QualityServer",
                                    "Use Server's color depth",
                                    "VNC_Scale",
                                    "Default scale ratio",
                                    "VNC_Scale_Tip",
                                    "Choose the scale of your remote desktop",
                                    "VNC_LimitSession",
                                    "Close Client session when",
                                    "VNC_LimitSystemSleep",
                                    "Client Computer goes to sleep",
                                    "VNC_LimitSystemLock",
                                    "Client Computer is Locked by User",
                                    "VNC_LimitTimeout",
                                    "No User activity on Client Computer for minutes:",
                                    "VNC_ScaleIn_Tip",
                                    "Scale In",
                                    "VNC_ScaleOut_Tip",
                                    "Scale Out",
                                    "VNC_ScaleAutoOn_Tip",
                                    "Enable auto scaling",
                                    "VNC_ScaleAutoOff_Tip",
                                    "Disable auto scaling",
                                    "VNC_CtrlAltDel_Tip",
                                    "Send Ctrl + Alt + Del",
                                    "VNC_LockSession_Tip",
                                    "Lock remote desktop",
                                    "VNC_SessionInfo_Tip",
                                    "Session information",
                                    "VNC_AuthError_Msg",
                                    "Authentication failed. Do you want to change your password?",
                                    "VNC_AuthEmptyPasswdError_Msg",
                                    "Please enter password to authenticate to VNC server",
                                    "VNC_ServerLocation",
                                    "Server location",
                                    "VNC_DesktopName",
                                    "Desktop name",
                                    "VNC_Encryption",
                                    "Encryption",
                                    "VNC_Authentication",
                                    "Authentication",
                                    "VNC_AuthMethod",
                                    "Authentication method",
                                    "VNC_AuthMethod_Tip",
                                    "Choose the preferred authentication method",
                                    "VNC_SessionEncoding",
                                    "Last used encoding",
                                    "VNC_DesktopSize",
                                    "Desktop size",
                                    "VNC_SelectedMonitorSize",
                                    "Size of selected monitor",
                                    "VNC_SessionScale",
                                    "Current scaling",
                                    "VNC_DesktopQuality",
                                    "Desktop quality",
                                    "VNC_SessionQuality",
                                    "Session quality",
                                    "VNC_RFBVersion",
                                    "Protocol version",
                                    "VNC_MinimizeApp",
                                    "Minimize",
                                    "VNC_MaximizeApp",
                                    "Maximize",
                                    "VNC_RestoreApp",
                                    "Restore Down",
                                    "VNC_CloseApp",
                                    "Close session",
                                    "VNC_SelectMonitor_Tip",
                                    "Monitor Selection",
                                    "VNC_MultipleMonitors",
                                    "Show all monitors",
                                    "VNC_MultipleMonitors_Tip",
                                    "If checked, all monitors connected to the remote computer are "
                                    "displayed. Otherwise, only the primary monitor is displayed",
                                    "VNC_DisplayResolution",
                                    "Display resolution",
                                    "VNC_AllMonitors",
                                    "All monitors",
                                    "VNC_ToolbarPinOff_Tip",
                                    "Unpin toolbar",
                                    "VNC_ToolbarPinOn_Tip",
                                    "Pin toolbar",
                                    "VNC_ShowBackGroundImage",
                                    "Show desktop background",
                                    "VNC_ShowBackGroundImage_Tip",
                                    "If unchecked, your desktop background will only show as solid "
                                    "black. This may improve performance",
                                    "VNC_ShowLocalCursor",
                                    "Show local mouse cursor",
                                    "VNC_ShowLocalCursor_Tip",
                                    "If checked, the shape and position of mouse cursor aren't "
                                    "passed from remote computer and are always displayed locally",
                                    "VNC_Btn_Ok",
                                    "OK",
                                    "VNC_Btn_Cancel",
                                    "Cancel",
                                    "VNC_Btn_Close",
                                    "Close",
                                    nullptr};

// "/name=value": the name in lower case with its '=' (the whole argument
// for a flag) and the value. False for an argument not beginning with '/'.
bool SplitArg(const CStr& sArg, CStr& sName, CStr& sValue) {
  if (sArg.IsEmpty() || sArg[0] != '/') return false;
  int nEq = sArg.Find('=');
  if (nEq < 0) {
    sName = sArg.Mid(1).ToLower();
    sValue.Empty();
  } else {
    sName = sArg.Mid(1, nEq).ToLower();
    sValue = sArg.Mid(nEq + 1);
  }
  return true;
}

CStr TrimQuotes(CStr s) {
  while (!s.IsEmpty() && s[0] == '"') s = s.Mid(1);
  while (!s.IsEmpty() && s[s.GetLength() - 1] == '"') s = s.Left(s.GetLength() - 1);
  return s;
}

// A signed 32-bit decimal (an empty text is 0); the failure text is the
// parser's.
bool ParseInt32(const CStr& s, const char* pszName, int32_t& n, CStr& sErr) {
  TavTermErr err;
  int v = 0;
  if (!QzParseInt32(s, CStr(pszName), v, err, sErr)) return false;
  n = v;
  return true;
}

bool ParseRange(const CStr& sValue, const char* pszName, const char* pszWhat, int32_t nMax,
                int32_t& n, CStr& sErr) {
  int32_t v = 0;
  CStr sMsg;
  if (!ParseInt32(sValue, pszName, v, sMsg)) {
    sErr = CStr(pszWhat) + sMsg;
    return false;
  }
  if (v < 0 || v > nMax) {
    sErr.Format("%s %d", pszWhat, v);
    return false;
  }
  n = v;
  return true;
}

}  // namespace

void TavVncInitTexts() {
  CLocalizedString::InitLocalization(
      kViewerTexts, static_cast<int>(sizeof kViewerTexts / sizeof kViewerTexts[0]) - 1);
}

CStr TavVncText(unsigned nId) { return CLocalizedStringA(nId); }

bool CClientVNCOptions::operator==(const CClientVNCOptions& o) const {
  return m_sServerName == o.m_sServerName && m_nAuthType == o.m_nAuthType &&
         m_sUserName == o.m_sUserName && m_sPassword == o.m_sPassword &&
         m_sProtectedPassword == o.m_sProtectedPassword && m_nEncoding == o.m_nEncoding &&
         m_nQuality == o.m_nQuality && m_nScale == o.m_nScale &&
         m_bAllMonitors == o.m_bAllMonitors && m_bShowBackground == o.m_bShowBackground &&
         m_bLocalCursor == o.m_bLocalCursor && m_nWinMode == o.m_nWinMode &&
         std::memcmp(m_aWinPos, o.m_aWinPos, sizeof m_aWinPos) == 0 && m_bSharing == o.m_bSharing &&
         m_bInputs == o.m_bInputs && m_bClipboard == o.m_bClipboard &&
         m_bFileTransfer == o.m_bFileTransfer && m_bCloseOnSleep == o.m_bCloseOnSleep &&
         m_bCloseOnLock == o.m_bCloseOnLock && m_nCloseInactiveMinutes == o.m_nCloseInactiveMinutes;
}

CStr CClientVNCOptions::GetPwd() const {
  if (m_sProtectedPassword.IsEmpty()) return m_sPassword;
  CStr sClear, sErr;
  TavTermErr err;
  if (!TavCryptUnProtectStrA(m_sProtectedPassword, sClear, err, sErr)) return CStr();
  return sClear;
}

void CClientVNCOptions::SetPwd(const CStr& sPlain) {
  TavTermErr err;
  CStr sErr;
  if (!TavCryptProtectStrA(sPlain, false, m_sProtectedPassword, err, sErr))
    m_sProtectedPassword.Empty();
}

bool CClientVNCOptions::ParseCommandLine(CCmdLineArgv& args, CStr& sErr) {
  for (int i = 0; i < static_cast<int>(args.m_args.GetSize()); ++i) {
    CStr sName, sValue;
    if (!SplitArg(args.m_args[i], sName, sValue)) continue;
    sValue = TrimQuotes(sValue);
    if (sName == "server-name=") {
      m_sServerName = sValue;
    } else if (sName == "auth=") {
      int32_t n = 0;
      CStr sMsg;
      if (!ParseInt32(sValue, "vnc auth", n, sMsg)) {
        sErr = "Wrong auth format:" + sMsg;
        return false;
      }
      m_nAuthType = n;
    } else if (sName == "username=") {
      m_sUserName = sValue;
    } else if (sName == "enc-pwd=") {
      m_sProtectedPassword = sValue;
    } else if (sName == "password=") {
      m_sPassword = sValue;
    } else if (sName == "encoding=") {
      if (!ParseRange(sValue, "vnc encoding", "Wrong encoding format:", 3, m_nEncoding, sErr))
        return false;
    } else if (sName == "quality=") {
      if (!ParseRange(sValue, "vnc quality", "Wrong quality format:", 3, m_nQuality, sErr))
        return false;
    } else if (sName == "scale=") {
      int32_t n = 0;
      CStr sMsg;
      if (ParseInt32(sValue, "vnc scale", n, sMsg)) m_nScale = n <= 0 ? -1 : n;
    } else if (sName == "all-monitors") {
      m_bAllMonitors = true;
    } else if (sName == "show-bg") {
      m_bShowBackground = true;
    } else if (sName == "local-cursor") {
      m_bLocalCursor = true;
    } else if (sName == "win-mode=") {
      if (!ParseRange(sValue, "win-mode", "Wrong win-mode format:", 3, m_nWinMode, sErr))
        return false;
    } else if (sName == "win-pos=") {
      int a[4];
      char chEnd;
      if (sscanf(sValue.GetRawString(), "%d,%d,%d,%d%c", &a[0], &a[1], &a[2], &a[3], &chEnd) == 4)
        for (int k = 0; k < 4; ++k) m_aWinPos[k] = a[k];
    } else if (sName == "no-share") {
      m_bSharing = false;
    } else if (sName == "no-inputs") {
      m_bInputs = false;
    } else if (sName == "no-clipboard") {
      m_bClipboard = false;
    } else if (sName == "no-file-transfer") {
      m_bFileTransfer = false;
    } else if (sName == "close-system-sleep") {
      m_bCloseOnSleep = true;
    } else if (sName == "close-system-lock") {
      m_bCloseOnLock = true;
    } else if (sName == "close-inactive=") {
      int32_t n = 0;
      CStr sMsg;
      if (ParseInt32(sValue, "close-inactive", n, sMsg) && n >= 0) m_nCloseInactiveMinutes = n;
    }
  }
  return true;
}

bool CClientVNCOptions::PutTic(TavStream& s, TavTermErr& err, CStr& sErr) const {
  auto str = [&](char tag, const CStr& v) {
    return s.PutChar(tag, err, sErr) && PutTicCStringA(s, v, err, sErr);
  };
  auto num = [&](unsigned char tag, int32_t v) {
    return PutTicInt32No(s, static_cast<char>(tag), v, err, sErr);
  };
  return s.PutChar('[', err, sErr) && num('a', m_nAuthType) && str('u', m_sUserName) &&
         str('p', m_sProtectedPassword) && num('e', m_nEncoding) && num('q', m_nQuality) &&
         num('r', m_nScale) && num('m', m_bAllMonitors) && num('b', m_bShowBackground) &&
         num('l', m_bLocalCursor) && num(123, m_nWinMode) && num(124, m_aWinPos[0]) &&
         num(125, m_aWinPos[1]) && num(126, m_aWinPos[2]) && num(127, m_aWinPos[3]) &&
         num('s', m_bSharing) && num('i', m_bInputs) && num('c', m_bClipboard) &&
         num('F', m_bFileTransfer) && num(129, m_bCloseOnSleep) && num(130, m_bCloseOnLock) &&
         num(131, m_nCloseInactiveMinutes) && s.PutChar(']', err, sErr);
}

bool CClientVNCOptions::GetTic(TavStream& s, TavTermErr& err, CStr& sErr) {
  if (!GetTicObjPrefix(s, '[', err, sErr)) return false;
  for (;;) {
    unsigned char ch = 0;
    if (!s.GetChar(ch, err, sErr)) return false;
    const char tag = static_cast<char>(ch);
    int32_t n = 0;
    auto num = [&](int32_t& v) { return GetTicInt32No(s, tag, '=', '|', v, err, sErr); };
    auto flag = [&](bool& b) {
      if (!num(n)) return false;
      b = n != 0;
      return true;
    };
    bool bOk = true;
    switch (ch) {
      case ']':
        if (m_nEncoding < 0 || m_nEncoding > 3) m_nEncoding = 3;
        if (m_nQuality < 0 || m_nQuality > 3) m_nQuality = 0;
        if (m_nWinMode < 0 || m_nWinMode > 3) m_nWinMode = 0;
        return true;
      case 'a':
        bOk = num(m_nAuthType);
        break;
      case 'u':
        bOk = GetTicCStringA(s, tag, m_sUserName, err, sErr);
        break;
      case 'p':
        bOk = GetTicCStringA(s, tag, m_sProtectedPassword, err, sErr);
        break;
      case 'e':
        bOk = num(m_nEncoding);
        break;
      case 'q':
        bOk = num(m_nQuality);
        break;
      case 'r':
        bOk = num(m_nScale);
        break;
      case 'm':
        bOk = flag(m_bAllMonitors);
        break;
      case 'b':
        bOk = flag(m_bShowBackground);
        break;
      case 'l':
        bOk = flag(m_bLocalCursor);
        break;
      case 123:
        bOk = num(m_nWinMode);
        break;
      case 124:
        bOk = num(m_aWinPos[0]);
        break;
      case 125:
        bOk = num(m_aWinPos[1]);
        break;
      case 126:
        bOk = num(m_aWinPos[2]);
        break;
      case 127:
        bOk = num(m_aWinPos[3]);
        break;
      case 's':
        bOk = flag(m_bSharing);
        break;
      case 'i':
        bOk = flag(m_bInputs);
        break;
      case 'c':
        bOk = flag(m_bClipboard);
        break;
      case 'F':
        bOk = flag(m_bFileTransfer);
        break;
      case 129:
        bOk = flag(m_bCloseOnSleep);
        break;
      case 130:
        bOk = flag(m_bCloseOnLock);
        break;
      case 131:
        bOk = num(m_nCloseInactiveMinutes);
        break;
      default:
        bOk = GetTicSkip(s, tag, 0, err, sErr);
        break;
    }
    if (!bOk) return false;
  }
}

bool CClientVNCOptions::LoadFromFile(const CStr& sPath, TavTermErr& err, CStr& sErr) {
  int fd = open(sPath.GetRawString(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    err = TavTErr_Failure;
    sErr.Format("Cannot open %s: %s", sPath.GetRawString(), strerror(errno));
    return false;
  }
  CStr sData;
  bool bOk = TavReadAllFd(fd, sData, 1 << 20, err, sErr);
  close(fd);
  if (!bOk) return false;
  CClientVNCOptions tmp;
  TavStrStream stream(sData);
  if (!stream.Open(true, err, sErr) || !tmp.GetTic(stream, err, sErr)) return false;
  *this = tmp;
  return true;
}

bool CClientVNCOptions::SaveToFile(const CStr& sPath, TavTermErr& err, CStr& sErr) const {
  CStr sData;
  TavStrStream stream(sData);
  if (!stream.Open(false, err, sErr) || !PutTic(stream, err, sErr)) return false;
  CStr sTmp = sPath + ".tmp";
  int fd = open(sTmp.GetRawString(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0 || !TavWriteAllFd(fd, sData) || fsync(fd) != 0) {
    err = TavTErr_Failure;
    sErr.Format("Cannot write %s: %s", sTmp.GetRawString(), strerror(errno));
    if (fd >= 0) close(fd);
    unlink(sTmp.GetRawString());
    return false;
  }
  close(fd);
  if (rename(sTmp.GetRawString(), sPath.GetRawString()) != 0) {
    err = TavTErr_Failure;
    sErr.Format("Cannot write %s: %s", sPath.GetRawString(), strerror(errno));
    unlink(sTmp.GetRawString());
    return false;
  }
  return true;
}

bool CClientVNCOptions::PutSecretsTic(TavStream& s, TavTermErr& err, CStr& sErr) const {
  auto str = [&](char tag, const CStr& v) {
    return s.PutChar(tag, err, sErr) && PutTicCStringA(s, v, err, sErr);
  };
  return s.PutChar('[', err, sErr) && str('w', m_sPassword) && str('e', m_sProtectedPassword) &&
         s.PutChar(']', err, sErr);
}

bool CClientVNCOptions::GetSecretsTic(TavStream& s, TavTermErr& err, CStr& sErr) {
  if (!GetTicObjPrefix(s, '[', err, sErr)) return false;
  for (;;) {
    unsigned char ch = 0;
    if (!s.GetChar(ch, err, sErr)) return false;
    const char tag = static_cast<char>(ch);
    bool bOk = true;
    if (ch == ']') return true;
    if (ch == 'w')
      bOk = GetTicCStringA(s, tag, m_sPassword, err, sErr);
    else if (ch == 'e')
      bOk = GetTicCStringA(s, tag, m_sProtectedPassword, err, sErr);
    else
      bOk = GetTicSkip(s, tag, 0, err, sErr);
    if (!bOk) return false;
  }
}

int ViewerModeOf(const CStr& sFirst) {
  auto starts = [&](const char* psz) {
    const int n = static_cast<int>(strlen(psz));
    return sFirst.GetLength() >= n && sFirst.Left(n).IsEqualNoCase(psz);
  };
  if (starts("/vnc-connect")) return 0;
  if (starts("/vnc-option")) return 1;
  return -1;
}

bool ParseViewerArgs(ViewerCmdLine& cmd, CCmdLineArgv& args, CStr& sErr) {
  for (int i = 0; i < static_cast<int>(args.m_args.GetSize()); ++i) {
    CStr sName, sValue;
    if (!SplitArg(args.m_args[i], sName, sValue)) continue;
    if (sName == "host=") {
      cmd.m_sHost = TrimQuotes(sValue);
    } else if (sName == "port=") {
      int32_t n = 0;
      CStr sMsg;
      if (!ParseInt32(sValue, "vnc port", n, sMsg)) {
        sErr = "Wrong port format:" + sMsg;
        return false;
      }
      cmd.m_nPort = n;
    } else if (sName == "ll=") {
      int32_t n = 0;
      CStr sMsg;
      if (!ParseInt32(sValue, "log-level", n, sMsg) || n < 0) {
        sErr = "Wrong log-level format:" + sMsg;
        return false;
      }
      if (n >= 6) {
        sErr.Format("Wrong log-level format: %d", n);
        return false;
      }
      cmd.m_nLogLevel = static_cast<uint32_t>(n);
    } else if (sName == "lf=") {
      cmd.m_sLogFolder = TrimQuotes(sValue);
    } else if (sName == "file-opt=") {
      cmd.m_sOptionsFile = TrimQuotes(sValue);
    } else if (sName == "silent-conn") {
      cmd.m_bSilentConnect = true;
    } else if (sName == "gfs=") {
      cmd.m_sLanguageFile = TrimQuotes(sValue);
    } else if (sName == "secret-fd=") {
      int32_t n = -1;
      CStr sMsg;
      if (sValue.IsEmpty() || !ParseInt32(sValue, "secret-fd", n, sMsg) || n < 0) {
        sErr = "Wrong secret-fd format:" + sMsg;
        return false;
      }
      cmd.m_nSecretFd = n;
    } else if (sName == "secret-file=") {
      cmd.m_sSecretFile = TrimQuotes(sValue);
    }
  }
  return true;
}

bool ParseCommandLine(CCmdLineArgv& args, ViewerCmdLine& cmd, CClientVNCOptions& opt,
                      TavTermErr& err, CStr& sErr) {
  args.m_pos = 0;
  bool bOk = ParseViewerArgs(cmd, args, sErr);
  if (bOk && !cmd.m_sOptionsFile.IsEmpty()) {
    CClientVNCOptions fromFile;
    TavTermErr e;
    CStr s;
    if (fromFile.LoadFromFile(cmd.m_sOptionsFile, e, s)) opt = fromFile;  // else ignored
  }
  bOk = bOk && opt.ParseCommandLine(args, sErr) && TavVncReadSecrets(cmd, opt, err, sErr);
  if (!bOk) {
    err = TavTErr_Failure;
    sErr = "Bad command line arguments: " + sErr;
  }
  return bOk;
}

bool CheckHostPort(const ViewerCmdLine& cmd, CStr& sErr) {
  if (cmd.m_sHost.IsEmpty()) {
    sErr = "Empty VNC host name";
    return false;
  }
  if (cmd.m_nPort == 0) {
    sErr = "Empty VNC host port";
    return false;
  }
  return true;
}

bool TavVncReadSecrets(const ViewerCmdLine& cmd, CClientVNCOptions& opt, TavTermErr& err,
                       CStr& sErr) {
  CStr sData;
  bool bHad = false;
  if (!TavReadHandedSecrets(cmd.m_nSecretFd, cmd.m_sSecretFile, sData, bHad, err, sErr)) {
    sErr = "Cannot read the secrets: " + sErr;
    return false;
  }
  if (!bHad) return true;
  TavStrStream stream(sData);
  CClientVNCOptions tmp = opt;
  if (!stream.Open(true, err, sErr) || !tmp.GetSecretsTic(stream, err, sErr)) {
    sErr = "Cannot read the secrets: " + sErr;
    return false;
  }
  opt = tmp;
  return true;
}

bool TavVncStartViewer(const std::string& sExe, const std::string& sHost, int nPort,
                       const std::vector<std::string>& extraArgs, const CClientVNCOptions& opt,
                       pid_t& pid, TavTermErr& err, CStr& sErr) {
  CStr sSecrets;
  TavStrStream stream(sSecrets);
  if (!stream.Open(false, err, sErr) || !opt.PutSecretsTic(stream, err, sErr)) return false;
  std::vector<std::string> args = {"/vnc-connect", "/host=" + sHost,
                                   "/port=" + std::to_string(nPort)};
  if (!opt.m_sUserName.IsEmpty())
    args.push_back(std::string("/username=") + opt.m_sUserName.GetRawString());
  if (opt.m_nAuthType >= 0) args.push_back("/auth=" + std::to_string(opt.m_nAuthType));
  args.push_back("/secret-fd=3");
  for (const auto& a : extraArgs) args.push_back(a);
  return TavStartWithSecrets(sExe, args, sSecrets, pid, err, sErr);
}
