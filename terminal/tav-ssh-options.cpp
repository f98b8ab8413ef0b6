// tav-ssh-options.cpp: command line, options file and secrets of the terminal.
#include "terminal/tav-ssh-options.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "portable/crypto/tav-crypt-protect.h"
#include "portable/formats/tav-tic.h"
#include "portable/streams/tav-stream.h"
#include "portable/sys/tav-secret-handover.h"

using CStr = TAV::CStringT<char>;

CSSHClientSettings g_SSHClientSettings;

namespace {

// "/name=value" of one argument: the name (lower case, with its '=') and
// the value (quotes trimmed). False for an argument not beginning with '/'.
bool SplitArg(const CStr& sArg, CStr& sName, CStr& sValue) {
  if (sArg.IsEmpty() || sArg[0] != '/') return false;
  int nEq = sArg.Find('=');
  if (nEq < 0) {
    sName = sArg.Mid(1).ToLower();
    sValue.Empty();
  } else {
    sName = sArg.Mid(1, nEq).ToLower();
    sValue = sArg.Mid(nEq + 1);
    if (sValue.GetLength() >= 2 && sValue[0] == '"' && sValue[sValue.GetLength() - 1] == '"')
      sValue = sValue.Mid(1, sValue.GetLength() - 2);
  }
  return true;
}

bool ParseInt(const CStr& s, int32_t& n, CStr& sErr) {
  if (s.IsEmpty()) {
    sErr = "empty number";
    return false;
  }
  char* pEnd = nullptr;
  errno = 0;
  long v = strtol(s.GetRawString(), &pEnd, 10);
  if (*pEnd != 0 || errno != 0 || v < INT32_MIN || v > INT32_MAX) {
    sErr.Format("wrong number: %s", s.GetRawString());
    return false;
  }
  n = static_cast<int32_t>(v);
  return true;
}

}  // namespace

bool CClientSSHOptions::operator==(const CClientSSHOptions& o) const {
  return m_nWinMode == o.m_nWinMode && std::memcmp(m_aWinPos, o.m_aWinPos, sizeof m_aWinPos) == 0 &&
         m_nColorTheme == o.m_nColorTheme && m_nColorMode == o.m_nColorMode &&
         m_nFontSize == o.m_nFontSize && m_sHost == o.m_sHost && m_nPort == o.m_nPort &&
         m_sUser == o.m_sUser && m_sPassword == o.m_sPassword &&
         m_sProtectedPassword == o.m_sProtectedPassword && m_sKeyData == o.m_sKeyData &&
         m_sKeyFile == o.m_sKeyFile;
}

CStr CClientSSHOptions::GetPassword() const {
  if (m_sProtectedPassword.IsEmpty()) return m_sPassword;
  CStr sClear, sErr;
  TavTermErr err;
  if (!TavCryptUnProtectStrA(m_sProtectedPassword, sClear, err, sErr)) return CStr();
  return sClear;
}

bool CClientSSHOptions::SetPassword(const CStr& sText, TavTermErr& err, CStr& sErr) {
  return TavCryptProtectStrA(sText, false, m_sProtectedPassword, err, sErr);
}

bool CSSHClientSettings::ParseCommandLine(CCmdLineArgv& args, CStr& sErr) {
  for (int i = 0; i < static_cast<int>(args.m_args.GetSize()); ++i) {
    CStr sName, sValue;
    if (!SplitArg(args.m_args[i], sName, sValue)) continue;
    if (sName == "server-name=") {
      m_sServerName = sValue;
    } else if (sName == "ll=") {
      int32_t n = 0;
      CStr sMsg;
      if (!ParseInt(sValue, n, sMsg)) {
        sErr = "Wrong log-level format:" + sMsg;
        return false;
      }
      if (n < 0 || n > 5) {
        sErr.Format("Wrong log-level format: %d", n);
        return false;
      }
      m_nLogLevel = n;
    } else if (sName == "lf=") {
      m_sLogFile = sValue;
    } else if (sName == "file-opt=") {
      m_sOptionsFile = sValue;
    } else if (sName == "gfs=") {
      m_sLanguageFile = sValue;
    } else if (sName == "tunnel=") {
      TavStrStream stream(sValue);
      TavTermErr err;
      CStr sMsg;
      if (!stream.Open(true, err, sMsg) || !m_tunnels.GetTic(stream, err, sMsg)) {
        sErr = "Cannot parse Tunnels: " + sMsg;
        return false;
      }
    } else if (sName == "secret-fd=") {
      int32_t n = -1;
      CStr sMsg;
      if (!ParseInt(sValue, n, sMsg) || n < 0) {
        sErr = "Wrong secret-fd format: " + sValue;
        return false;
      }
      m_nSecretFd = n;
    } else if (sName == "secret-file=") {
      m_sSecretFile = sValue;
    }
  }
  return true;
}

bool CClientSSHOptions::ParseCommandLine(CCmdLineArgv& args, CStr& sErr) {
  for (int i = 0; i < static_cast<int>(args.m_args.GetSize()); ++i) {
    CStr sName, sValue;
    if (!SplitArg(args.m_args[i], sName, sValue)) continue;
    if (sName == "win-mode=") {
      int32_t n = 0;
      CStr sMsg;
      if (!ParseInt(sValue, n, sMsg)) {
        sErr = "Wrong win-mode format:" + sMsg;
        return false;
      }
      if (n < 0 || n > 3) {
        sErr.Format("Wrong win-mode format: %d", n);
        return false;
      }
      m_nWinMode = n;
    } else if (sName == "win-pos=") {
      int a[4];
      char chEnd;
      if (sscanf(sValue.GetRawString(), "%d,%d,%d,%d%c", &a[0], &a[1], &a[2], &a[3], &chEnd) == 4)
        for (int k = 0; k < 4; ++k) m_aWinPos[k] = a[k];
      else
        for (int k = 0; k < 4; ++k) m_aWinPos[k] = 0;
    } else if (sName == "host=") {
      m_sHost = sValue;
    } else if (sName == "port=") {
      if (!ParseInt(sValue, m_nPort, sErr)) return false;
    } else if (sName == "username=") {
      m_sUser = sValue;
    } else if (sName == "enc-pwd=") {
      m_sProtectedPassword = sValue;
    } else if (sName == "password=") {
      m_sPassword = sValue;
    } else if (sName == "pkey=") {
      m_sKeyFile = sValue;
    } else if (sName == "pkey-data=") {
      m_sKeyData = sValue;
    }
  }
  return true;
}

bool CClientSSHOptions::PutTic(TavStream& s, TavTermErr& err, CStr& sErr) const {
  auto str = [&](char tag, const CStr& v) {
    return s.PutChar(tag, err, sErr) && PutTicCStringA(s, v, err, sErr);
  };
  return s.PutChar('[', err, sErr) && s.PutChar('v', err, sErr) && s.PutChar('[', err, sErr) &&
         PutTicInt32No(s, '{', m_nWinMode, err, sErr) &&
         PutTicInt32No(s, '|', m_aWinPos[0], err, sErr) &&
         PutTicInt32No(s, '}', m_aWinPos[1], err, sErr) &&
         PutTicInt32No(s, '~', m_aWinPos[2], err, sErr) &&
         PutTicInt32No(s, 0x7F, m_aWinPos[3], err, sErr) &&
         PutTicInt32No(s, 't', m_nColorTheme, err, sErr) &&
         PutTicInt32No(s, 'c', m_nColorMode, err, sErr) &&
         PutTicInt32No(s, 'f', m_nFontSize, err, sErr) && s.PutChar(']', err, sErr) &&
         str('h', m_sHost) && PutTicInt32No(s, 'n', m_nPort, err, sErr) && str('u', m_sUser) &&
         str('p', m_sProtectedPassword) && str('k', m_sKeyFile) && s.PutChar(']', err, sErr);
}

bool CClientSSHOptions::GetTic(TavStream& s, TavTermErr& err, CStr& sErr) {
  if (!GetTicObjPrefix(s, '[', err, sErr)) return false;
  for (;;) {
    unsigned char ch = 0;
    if (!s.GetChar(ch, err, sErr)) return false;
    char tag = static_cast<char>(ch);
    bool bOk = true;
    switch (ch) {
      case ']':
        if (m_nWinMode >= 4 || m_nWinMode < 0) m_nWinMode = 0;
        if (m_nColorTheme >= 2) m_nColorTheme = 2;
        if (m_nColorTheme < 0) m_nColorTheme = 0;
        if (m_nColorMode >= 3 || m_nColorMode < 0) m_nColorMode = 0;
        return true;
      case 'v': {
        if (!GetTicObjPrefix(s, '[', err, sErr)) return false;
        for (bool bDone = false; !bDone && bOk;) {
          unsigned char c2 = 0;
          if (!s.GetChar(c2, err, sErr)) return false;
          char t2 = static_cast<char>(c2);
          switch (c2) {
            case ']':
              bDone = true;
              break;
            case '{':
              bOk = GetTicInt32No(s, t2, '=', '|', m_nWinMode, err, sErr);
              break;
            case '|':
              bOk = GetTicInt32No(s, t2, '=', '|', m_aWinPos[0], err, sErr);
              break;
            case '}':
              bOk = GetTicInt32No(s, t2, '=', '|', m_aWinPos[1], err, sErr);
              break;
            case '~':
              bOk = GetTicInt32No(s, t2, '=', '|', m_aWinPos[2], err, sErr);
              break;
            case 0x7F:
              bOk = GetTicInt32No(s, t2, '=', '|', m_aWinPos[3], err, sErr);
              break;
            case 't':
              bOk = GetTicInt32No(s, t2, '=', '|', m_nColorTheme, err, sErr);
              break;
            case 'c':
              bOk = GetTicInt32No(s, t2, '=', '|', m_nColorMode, err, sErr);
              break;
            case 'f':
              bOk = GetTicInt32No(s, t2, '=', '|', m_nFontSize, err, sErr);
              break;
            default:
              bOk = GetTicSkip(s, t2, 0, err, sErr);
              break;
          }
        }
        break;
      }
      case 'h':
        bOk = GetTicCStringA(s, tag, m_sHost, err, sErr);
        break;
      case 'n':
        bOk = GetTicInt32No(s, tag, '=', '|', m_nPort, err, sErr);
        break;
      case 'u':
        bOk = GetTicCStringA(s, tag, m_sUser, err, sErr);
        break;
      case 'p':
        bOk = GetTicCStringA(s, tag, m_sProtectedPassword, err, sErr);
        break;
      case 'k':
        bOk = GetTicCStringA(s, tag, m_sKeyFile, err, sErr);
        break;
      default:
        bOk = GetTicSkip(s, tag, 0, err, sErr);
        break;
    }
    if (!bOk) return false;
  }
}

bool CClientSSHOptions::PutSecretsTic(TavStream& s, TavTermErr& err, CStr& sErr) const {
  auto str = [&](char tag, const CStr& v) {
    return s.PutChar(tag, err, sErr) && PutTicCStringA(s, v, err, sErr);
  };
  return s.PutChar('[', err, sErr) && str('w', m_sPassword) && str('e', m_sProtectedPassword) &&
         str('d', m_sKeyData) && s.PutChar(']', err, sErr);
}

bool CClientSSHOptions::GetSecretsTic(TavStream& s, TavTermErr& err, CStr& sErr) {
  if (!GetTicObjPrefix(s, '[', err, sErr)) return false;
  for (;;) {
    unsigned char ch = 0;
    if (!s.GetChar(ch, err, sErr)) return false;
    char tag = static_cast<char>(ch);
    bool bOk = true;
    switch (ch) {
      case ']':
        return true;
      case 'w':
        bOk = GetTicCStringA(s, tag, m_sPassword, err, sErr);
        break;
      case 'e':
        bOk = GetTicCStringA(s, tag, m_sProtectedPassword, err, sErr);
        break;
      case 'd':
        bOk = GetTicCStringA(s, tag, m_sKeyData, err, sErr);
        break;
      default:
        bOk = GetTicSkip(s, tag, 0, err, sErr);
        break;
    }
    if (!bOk) return false;
  }
}

namespace {

bool ReadAllFd(int fd, CStr& sOut, TavTermErr& err, CStr& sErr) {
  return TavReadAllFd(fd, sOut, 1 << 20, err, sErr);
}

bool WriteAllFd(int fd, const CStr& s) { return TavWriteAllFd(fd, s); }

}  // namespace

bool CClientSSHOptions::LoadFromFile(const CStr& sPath, TavTermErr& err, CStr& sErr) {
  int fd = open(sPath.GetRawString(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    err = TavTErr_Failure;
    sErr.Format("Cannot open %s: %s", sPath.GetRawString(), strerror(errno));
    return false;
  }
  CStr sData;
  bool bOk = ReadAllFd(fd, sData, err, sErr);
  close(fd);
  if (!bOk) return false;
  CClientSSHOptions tmp = *this;
  TavStrStream stream(sData);
  if (!stream.Open(true, err, sErr) || !tmp.GetTic(stream, err, sErr)) return false;
  *this = tmp;
  return true;
}

bool CClientSSHOptions::SaveToFile(const CStr& sPath, TavTermErr& err, CStr& sErr) const {
  CStr sData;
  TavStrStream stream(sData);
  if (!stream.Open(false, err, sErr) || !PutTic(stream, err, sErr)) return false;
  CStr sTmp = sPath + ".tmp";
  int fd = open(sTmp.GetRawString(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0 || !WriteAllFd(fd, sData) || fsync(fd) != 0) {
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

bool TavSSHReadSecrets(const CSSHClientSettings& settings, CClientSSHOptions& opt, TavTermErr& err,
                       CStr& sErr) {
  CStr sData;
  bool bHad = false;
  if (!TavReadHandedSecrets(settings.m_nSecretFd, settings.m_sSecretFile, sData, bHad, err, sErr)) {
    sErr = "Cannot read the secrets: " + sErr;
    return false;
  }
  if (!bHad) return true;
  TavStrStream stream(sData);
  CClientSSHOptions tmp = opt;
  if (!stream.Open(true, err, sErr) || !tmp.GetSecretsTic(stream, err, sErr)) {
    sErr = "Cannot read the secrets: " + sErr;
    return false;
  }
  opt = tmp;
  return true;
}

bool TavSSHStartTerminal(const std::string& sExe, const std::string& sMode,
                         const std::vector<std::string>& extraArgs, const CClientSSHOptions& opt,
                         pid_t& pid, TavTermErr& err, CStr& sErr) {
  CStr sSecrets;
  TavStrStream stream(sSecrets);
  if (!stream.Open(false, err, sErr) || !opt.PutSecretsTic(stream, err, sErr)) return false;
  std::vector<std::string> args = {sMode};
  auto add = [&args](const char* pszName, const CStr& v) {
    if (!v.IsEmpty()) args.push_back(std::string("/") + pszName + v.GetRawString());
  };
  add("host=", opt.m_sHost);
  args.push_back("/port=" + std::to_string(opt.m_nPort));
  add("username=", opt.m_sUser);
  add("pkey=", opt.m_sKeyFile);
  args.push_back("/secret-fd=3");
  for (const auto& a : extraArgs) args.push_back(a);
  return TavStartWithSecrets(sExe, args, sSecrets, pid, err, sErr);
}
