// qz-server-settings-and-users.cpp: the server profile's folder and the
// loading and saving of "settings.tix" and "users.tix".
//
// Both files are read whole and parsed from memory, and written by
// serialising into memory first and replacing the file atomically, so a
// failure on either side never leaves a half-read store or a half-written
// file. A file that exists but does not read is remembered, and saves of
// it are refused until it loads again: a later save must never put
// defaults or an empty user list over data that only failed to parse.
#include "fileserver/qz-server-settings-and-users.h"

#include <unistd.h>

#include <cstdlib>

#include "fileserver/qz-server-cert.h"
#include "fileserver/qz-server-log.h"
#include "backends/local/unix-file-sys-options.h"
#include "portable/files/tav-file-info.h"
#include "portable/files/tav-file-io.h"
#include "portable/files/tav-folder-make.h"
#include "portable/formats/tav-tix.h"
#include "portable/sys/tav-os-info.h"

using CStr = TAV::CStringT<char>;

QzServerSettingsAndUsers g_server;
CLogFile g_access_lf;
CStr g_sMainServerUserA;

namespace {

constexpr uint32_t kMaxProfileFile = 64u << 20;

void Prefix(CStr& sErr, const char* pszPrefix) { sErr.Insert(0, pszPrefix); }

// The whole file; a missing file fails with kind 17.
bool ReadWhole(const CStr& sPath, CStr& sText, TavTermErr& err, CStr& sErr) {
  return TavReadFileIntoString(sPath, kMaxProfileFile, sText, err, sErr) &&
         (sText.GetLength() < static_cast<int>(kMaxProfileFile) ||
          (err = TavTErr_Failure, sErr = "file too large", false));
}

template <typename TWrite>
bool WriteAtomically(const CStr& sPath, TWrite fnWrite, TavTermErr& err, CStr& sErr) {
  CStr sText;
  TavStrStream s(sText);
  if (!s.Open(false, err, sErr) || !fnWrite(s, err, sErr)) return false;
  return QzWriteOwnerOnlyFileFromString(sPath, sText, err, sErr);
}

template <typename TRead>
bool ParseText(const CStr& sText, TRead fnRead, TavTermErr& err, CStr& sErr) {
  CStr sIn = sText;
  TavStrStream s(sIn);
  return s.Open(true, err, sErr) && fnRead(s, err, sErr);
}

bool RefuseUnreadable(const CStr& sUnreadable, const char* pszFile, TavTermErr& err, CStr& sErr) {
  if (sUnreadable.IsEmpty()) return true;
  err = TavTErr_Failure;
  sErr.Format("%s could not be read, so it is not written over: %s", pszFile,
              sUnreadable.GetRawString());
  return false;
}

}  // namespace

bool QzServerSettingsAndUsers::InitFolders(const CStr& sFolder, TavTermErr& err, CStr& sErr) {
  QzCritSecLock lock(m_cs, "QzServerSettingsAndUsers::InitFolders");
  CStr sChosen = sFolder;
  if (sChosen.IsEmpty()) {
    const char* pszEnv = getenv("QZ_SERVER_PROFILE");
    if (pszEnv != nullptr && pszEnv[0] != 0) {
      sChosen = pszEnv;
    } else if (!QzGetOsServerProfileFolder(sChosen, err, sErr)) {
      Prefix(sErr, "QzGetOsServerProfileFolder: ");
      return false;
    }
  }
  if (sChosen != ProfileFolder) {
    m_sSettingsUnreadable.Empty();
    m_sUsersUnreadable.Empty();
  }
  ProfileFolder = sChosen;
  if (!QzCreateFolderPath(ProfileFolder, QzAttr_UnixBits | 0755, err, sErr)) {
    Prefix(sErr, "cannot create server folder: ");
    return false;
  }
  return true;
}

bool QzServerSettingsAndUsers::LoadSettingsAndUsers(const CStr& sDefaultLogPrefix, TavTermErr& err,
                                                    CStr& sErr) {
  if (ProfileFolder.IsEmpty() && !InitFolders(CStr(), err, sErr)) {
    Prefix(sErr, "Cannot compute Server Folders: ");
    return false;
  }
  if (!LoadSettings(sDefaultLogPrefix, err, sErr)) {
    Prefix(sErr, "Cannot load Server Settings: ");
    return false;
  }
  TavTermErr errUsers;
  CStr sUsersErr;
  if (!LoadUserAccounts(errUsers, sUsersErr)) {
    g_lf.WriteDateLogFmtA(
        "QzServerSettingsAndUsers::LoadSettingsAndUsers: Cannot load Server Users: %s\n",
        sUsersErr.GetRawString());
    if (errUsers != TavTerr_NotFound) {
      err = errUsers;
      sErr = "Cannot load Server Users: " + sUsersErr;
      return false;
    }
  }
  if (m_users.GetCount() == 0) {
    g_lf.WriteDateLogFmtA(
        "QzServerSettingsAndUsers::LoadSettingsAndUsers: No user accounts found. Configure "
        "Server before running.\n");
  }
  return true;
}

bool QzServerSettingsAndUsers::LoadSettings(const CStr& sDefaultLogPrefix, TavTermErr& err,
                                            CStr& sErr) {
  QzCritSecLock lock(m_cs, "QzServerSettingsAndUsers::LoadSettings");
  if (ProfileFolder.IsEmpty()) {
    err = TavTErr_Failure;
    sErr = "Empty Server Profile path";
    return false;
  }
  CStr sPath = ProfileFolder + "/settings.tix";
  g_lf.WriteDateLogFmtA("QzServerSettingsAndUsers::LoadSettings: SettingsPath=%s\n",
                        sPath.GetRawString());
  QzServSettings read;
  CStr sText, sReason;
  TavTermErr errRead;
  CStr sReadErr;
  if (!ReadWhole(sPath, sText, errRead, sReadErr)) {
    g_lf.WriteDateLogFmtA("QzServerSettingsAndUsers::LoadSettings: Open Err: %s\n",
                          sReadErr.GetRawString());
    if (errRead != TavTerr_NotFound) {
      m_sSettingsUnreadable = sReadErr;
      err = errRead;
      sErr = "Cannot read server settings: " + sReadErr;
      return false;
    }
    sReason = "Cannot Open Settings.tix File: RESET TO DEFAULT; ";
  } else if (!ParseText(
                 sText, [&](TavStream& s, TavTermErr& e, CStr& t) { return read.GetTix(s, e, t); },
                 errRead, sReadErr)) {
    g_lf.WriteDateLogFmtA("QzServerSettingsAndUsers::LoadSettings: Read Err: %s\n",
                          sReadErr.GetRawString());
    m_sSettingsUnreadable = sPath + ": " + sReadErr;
    err = errRead;
    sErr = "Cannot read server settings: " + m_sSettingsUnreadable;
    return false;
  }
  m_sSettingsUnreadable.Empty();
  if (sReason.IsEmpty() && read.m_nVersion < 1) {
    read.Init();
    sReason = "Old Version: RESET TO DEFAULT; ";
  }
  if (read.m_nMaxConnections == 0) read.m_nMaxConnections = 512;
  if (read.m_eLogLevel > 5) read.m_eLogLevel = 4;
  if (read.m_nConsoleLevel > 5) read.m_nConsoleLevel = 0;
  read.m_sEffectiveLogFolder =
      read.m_sGeneralLogFolder.IsEmpty() ? ProfileFolder : read.m_sGeneralLogFolder;
  if (read.m_sLogPrefix.IsEmpty() && !sDefaultLogPrefix.IsEmpty()) {
    read.m_sLogPrefix = sDefaultLogPrefix;
  }
  Settings = read;
  g_bLocalFsAllowOwnerChange = read.m_bAllowOwnerChange;
  g_nServerConsoleLevel = read.m_nConsoleLevel;
  if (!sReason.IsEmpty()) {
    TavTermErr errSave;
    CStr sSaveErr;
    if (SaveSettings(sReason, errSave, sSaveErr)) {
      g_lf.WriteDateLogFmtA("QzServerSettingsAndUsers::LoadSettings: Saved Settings: reason=%s\n",
                            sReason.GetRawString());
    } else {
      g_lf.WriteDateLogFmtA(
          "QzServerSettingsAndUsers::LoadSettings: Save Settings ERROR: reason=%s: err=%s\n",
          sReason.GetRawString(), sSaveErr.GetRawString());
    }
  }
  SettingsFolder = ProfileFolder;
  return true;
}

bool QzServerSettingsAndUsers::ReadUsersFile(const CStr& sPath, QzServAccountMap& users,
                                             TavTermErr& err, CStr& sErr) {
  CStr sText;
  if (!ReadWhole(sPath, sText, err, sErr)) {
    g_lf.WriteDateLogFmtA("QzServerSettingsAndUsers::LoadUserAccounts: UsersPath=%s: OpenERR=%s\n",
                          sPath.GetRawString(), sErr.GetRawString());
    if (err != TavTerr_NotFound) m_sUsersUnreadable = sErr;
    Prefix(sErr, "Cannot read users file: ");
    return false;
  }
  if (!ParseText(
          sText,
          [&](TavStream& s, TavTermErr& e, CStr& t) {
            return QzServAccountListGetTix(s, users, e, t);
          },
          err, sErr)) {
    g_lf.WriteDateLogFmtA(
        "QzServerSettingsAndUsers::LoadUserAccounts: UsersPath=%s: GetTixERR=%s\n",
        sPath.GetRawString(), sErr.GetRawString());
    m_sUsersUnreadable = sPath + ": " + sErr;
    sErr = "Cannot parse users file: " + m_sUsersUnreadable;
    return false;
  }
  return true;
}

bool QzServerSettingsAndUsers::LoadUserAccounts(TavTermErr& err, CStr& sErr) {
  QzCritSecLock lock(m_cs, "QzServerSettingsAndUsers::LoadUserAccounts");
  if (ProfileFolder.IsEmpty()) {
    err = TavTErr_Failure;
    sErr = "No server profile is specified";
    g_lf.WriteDateLogFmtA("QzServerSettingsAndUsers::LoadUserAccounts: ERR=%s\n",
                          sErr.GetRawString());
    return false;
  }
  CStr sPath = ProfileFolder + "/users.tix";
  QzServAccountMap users;
  if (!ReadUsersFile(sPath, users, err, sErr)) return false;
  m_sUsersUnreadable.Empty();
  m_users.Copy(users);
  g_lf.WriteDateLogFmtA(
      "QzServerSettingsAndUsers::LoadUserAccounts: UsersPath=%s: Got Accounts: %d\n",
      sPath.GetRawString(), static_cast<int>(m_users.GetCount()));
  return true;
}

bool QzServerSettingsAndUsers::SaveSettingsAndUsers(bool bPerComputer, const CStr& sReason,
                                                    bool bGetNewCertificate,
                                                    const QzAccountInfo& acct, TavTermErr& err,
                                                    CStr& sErr) {
  if (ProfileFolder.IsEmpty() && !InitFolders(CStr(), err, sErr)) {
    Prefix(sErr, "Cannot compute Server Folders: ");
    return false;
  }
  if (bGetNewCertificate && !QzServerCertificateStep(*this, acct, err, sErr)) return false;
  if (!SaveSettings(sReason, err, sErr)) {
    Prefix(sErr, "Cannot save Server Settings: ");
    return false;
  }
  if (!SaveUserAccounts(bPerComputer, sReason, err, sErr)) {
    Prefix(sErr, "Cannot save Server Users: ");
    return false;
  }
  return true;
}

bool QzServerSettingsAndUsers::SaveSettings(const CStr& sReason, TavTermErr& err, CStr& sErr) {
  QzCritSecLock lock(m_cs, "QzServerSettingsAndUsers::SaveSettings");
  CStr sPath = ProfileFolder + "/settings.tix";
  g_lf.WriteDateLogFmtA("QzServerSettingsAndUsers::SaveSettings: Reason=%s SettingsPath=%s\n",
                        sReason.GetRawString(), sPath.GetRawString());
  if (!RefuseUnreadable(m_sSettingsUnreadable, "settings.tix", err, sErr)) return false;
  Settings.m_nVersion = 1;
  if (!WriteAtomically(
          sPath,
          [&](TavStream& s, TavTermErr& e, CStr& t) { return Settings.PutTix(s, true, 0, e, t); },
          err, sErr)) {
    Prefix(sErr, "Cannot write server settings: ");
    return false;
  }
  return true;
}

bool QzServerSettingsAndUsers::SaveUserAccounts(bool bPerComputer, const CStr& sReason,
                                                TavTermErr& err, CStr& sErr) {
  QzCritSecLock lock(m_cs, "QzServerSettingsAndUsers::SaveUserAccounts");
  bool bSystem = geteuid() == 0;
  if (!bPerComputer && bSystem) {
    err = TavTErr_Failure;
    sErr = "!!! cannot save PerUser in SystemAccount";
    g_lf.WriteDateLogFmtA("QzServerSettingsAndUsers::SaveUserAccounts: %s\n", sErr.GetRawString());
    return false;
  }
  CStr sPath = ProfileFolder + "/users.tix";
  g_lf.WriteDateLogFmtA(
      "QzServerSettingsAndUsers::SaveUserAccounts: Reason=%s PerComputer=%d bInSystemAccount=%d "
      "UsersPath=%s Accounts=%d\n",
      sReason.GetRawString(), bPerComputer ? 1 : 0, bSystem ? 1 : 0, sPath.GetRawString(),
      static_cast<int>(m_users.GetCount()));
  if (!RefuseUnreadable(m_sUsersUnreadable, "users.tix", err, sErr)) return false;
  if (!WriteAtomically(
          sPath,
          [&](TavStream& s, TavTermErr& e, CStr& t) {
            return QzServAccountListPutTix(s, m_users, bPerComputer, true, 0, e, t);
          },
          err, sErr)) {
    Prefix(sErr, "Cannot store accounts details: ");
    return false;
  }
  return true;
}
