// qz-server-settings-and-users.h: `QzServerSettingsAndUsers`, the server
// profile of this computer: the profile folder, the server settings, the
// map of server users and the run-time values the server's threads share,
// behind one named lock ("QzServerSettingsAndUsers"). The process-wide
// instance is `g_server`.
//
// Files. "settings.tix" and "users.tix" lie in the profile folder
// (fileserver/FORMAT.md). The folder is the one given to `InitFolders`, or
// `QZ_SERVER_PROFILE`, or `/var/lib/zemo/server`. Saves replace a file
// atomically with mode 0600 (portable/files/tav-file-io.h,
// `QzWriteOwnerOnlyFileFromString`), so a failed save leaves the old file
// whole. A missing settings file gives the defaults and is written fresh;
// a missing users file gives no users. A file that exists but cannot be
// read or parsed fails the load with a clear error, leaves the store's
// values as they were and is never written over: later saves of that file
// fail until a load of it succeeds (or another folder is set).
//
// Users are keyed by `UserID` exactly (case matters) and handed out as
// copies; callers change them through `AddUser`, `SetUser` and
// `DeleteUser` and persist with `SaveUserAccounts`.
//
// Thread-safety: every operation that touches the settings or the users
// holds the lock for its whole duration (it is recursive), except
// `GetNonLocalCount` and `NormalizeQzServerAccounts`. The single-byte
// flags (`OfficialComputed`, `OfficialForwarder`, `OfficialStorage`,
// `RegisterNow`, `RegistrationHold`) and `UpnpExtPort` are read and
// written without it by the threads that use them. Loads and saves block
// on the file system while holding the lock.
#pragma once

#include <atomic>
#include <cstdint>

#include "fileserver/qz-serv-account.h"
#include "fileserver/qz-serv-settings.h"
#include "filesys/qz-account-info.h"
#include "portable/core/tav-list.h"
#include "portable/core/tav-map.h"
#include "portable/core/tav-string-traits.h"
#include "portable/http/tav-http-server-txn.h"
#include "portable/sys/tav-lock.h"
#include "portable/sys/tav-log.h"

using QzServAccountMap = TAV::CTavMap<TAV::CStringT<char>, QzServAccount>;

class QzServerSettingsAndUsers {
 public:
  QzServerSettingsAndUsers() = default;
  QzServerSettingsAndUsers(const QzServerSettingsAndUsers&) = delete;
  QzServerSettingsAndUsers& operator=(const QzServerSettingsAndUsers&) = delete;

  // --- Profile and files ---------------------------------------------------

  // Sets the profile folder: `sFolder`, or when empty `QZ_SERVER_PROFILE`,
  // or the system's server profile folder; then creates it and its parents
  // (0755). Failures: "QzGetOsServerProfileFolder: " or "cannot create
  // server folder: " before the cause.
  bool InitFolders(const TAV::CStringT<char>& sFolder, TavTermErr& err, TAV::CStringT<char>& sErr);
  // `InitFolders` when no folder is set ("Cannot compute Server Folders: "),
  // `LoadSettings` ("Cannot load Server Settings: "), then
  // `LoadUserAccounts` ("Cannot load Server Users: "; a missing users file
  // is only logged). True when both files are loaded or absent.
  bool LoadSettingsAndUsers(const TAV::CStringT<char>& sDefaultLogPrefix, TavTermErr& err,
                            TAV::CStringT<char>& sErr);
  // Loads "settings.tix" (see the file comment); fills in the effective log
  // folder and `sDefaultLogPrefix` for an empty prefix, corrects the
  // levels and connection count, and rewrites the file when it was missing
  // or of an older version. "AllowOwnerChange" becomes the local file
  // systems' process-wide owner setting (unix-file-sys-options.h). Failures: "Empty Server Profile
  // path", "Cannot read server settings: " before the cause.
  bool LoadSettings(const TAV::CStringT<char>& sDefaultLogPrefix, TavTermErr& err,
                    TAV::CStringT<char>& sErr);
  // Loads "users.tix" into the user map (replaced only on success).
  // Failures: "No server profile is specified", "Cannot read users file: "
  // (kind 17 for a missing file), "Cannot parse users file: " before the
  // cause.
  bool LoadUserAccounts(TavTermErr& err, TAV::CStringT<char>& sErr);
  // Saves the settings ("Cannot save Server Settings: "), then the users
  // ("Cannot save Server Users: "). With `bGetNewCertificate` a certificate
  // for `acct` is first obtained from the mediator and the settings point
  // to it (`QzServerCertificateStep`, qz-server-cert.h); its failure fails
  // the call before anything is saved.
  bool SaveSettingsAndUsers(bool bPerComputer, const TAV::CStringT<char>& sReason,
                            bool bGetNewCertificate, const QzAccountInfo& acct, TavTermErr& err,
                            TAV::CStringT<char>& sErr);
  // Writes "settings.tix" with `Version` 1. Failure: "Cannot write server
  // settings: " before the cause.
  bool SaveSettings(const TAV::CStringT<char>& sReason, TavTermErr& err, TAV::CStringT<char>& sErr);
  // Writes "users.tix", passwords bound to this computer or to this user.
  // Binding to the user is refused for the system user ("!!! cannot save
  // PerUser in SystemAccount"). Failure: "Cannot store accounts details: "
  // before the cause.
  bool SaveUserAccounts(bool bPerComputer, const TAV::CStringT<char>& sReason, TavTermErr& err,
                        TAV::CStringT<char>& sErr);
  // At the server's start: as the system user, passwords known in memory
  // lose their per-computer form so the next save rebinds them; saves then.
  void NormalizeQzServerAccounts();

  // The whole store as one "ServerSettingsAndUsers" object (settings and
  // "AccountList"), for the management interface.
  bool PutTix(TavStream& stream, bool bPerComputer, bool bWriteAll, int nLevel, TavTermErr& err,
              TAV::CStringT<char>& sErr);
  bool GetTix(TavStream& stream, TavTermErr& err, TAV::CStringT<char>& sErr);

  // --- Users ------------------------------------------------------------------

  // Copies the user out; "User not found: %s" when missing.
  bool GetUser(const TAV::CStringT<char>& sUserId, QzServAccount& acct, TAV::CStringT<char>& sErr);
  // A valid e-mail address finds the first user whose `EMail` equals it
  // ignoring case ("User not found for '%s'"); any other name is a user id.
  bool FindUser(const TAV::CStringT<char>& sName, QzServAccount& acct, TAV::CStringT<char>& sErr);
  // Stores a copy under `acct.UserID`. An existing id fails ("User exists
  // already: %s") and copies the stored record into `acct`.
  bool AddUser(QzServAccount& acct, TAV::CStringT<char>& sErr);
  // Replaces the record of `sUserId` ("Cannot set User %s that is not
  // found").
  bool SetUser(const TAV::CStringT<char>& sUserId, const QzServAccount& acct,
               TAV::CStringT<char>& sErr);
  // Removes the user ("User not found: %s").
  bool DeleteUser(const TAV::CStringT<char>& sUserId, TAV::CStringT<char>& sErr);
  void GetUserListCopy(QzServAccountMap& users);
  // The user's registration status; false (outputs untouched) when missing.
  bool GetUserStatus(const TAV::CStringT<char>& sUserId, TavErrType& eErr,
                     TAV::CStringT<char>& sText, QzConnectStage& eStage);
  // The same with `bNeedsOtp` (false first; true when the kind is 3).
  bool GetUserStatus(const TAV::CStringT<char>& sUserId, bool& bNeedsOtp,
                     TAV::CStringT<char>& sText, QzConnectStage& eStage);
  void SetUserStatus(const TAV::CStringT<char>& sUserId, TavErrType eErr,
                     const TAV::CStringT<char>& sText, QzConnectStage eStage);

  // Ids (or computer ids) of the users that are not local accounts, joined
  // by ","; the first only of administrators.
  TAV::CStringT<char> GetAdminListStr();
  TAV::CStringT<char> GetUserListStr();
  TAV::CStringT<char> GetCompIdListStr();
  // The number of users that are not local accounts; takes no lock.
  int GetNonLocalCount() const;
  // The only user that is not a local account (kind 6, "GetMainUser: no
  // main user" or "GetMainUser: more than one user").
  bool GetMainUser(QzServAccount& acct, TavTermErr& err, TAV::CStringT<char>& sErr);
  // The first non-local user reached by direct address only (kind 6,
  // "direct user not found").
  bool GetDirectAddrUser(QzServAccount& acct, TavTermErr& err, TAV::CStringT<char>& sErr);
  // The ids of users whose registration asks for a one-time password.
  bool GetUsersThatNeedOTP(TAV::CTavList<TAV::CStringT<char>>& ids);
  // Sets the official flags from the users "forwarders" and "storage".
  void ComputeOfficial();

  bool GetNewVersionInfo(TavVerVector& ver, TAV::CStringT<char>& sText, TAV::CStringT<char>& sUrl);
  void SetNewVersionInfo(const TavVerVector& ver, const TAV::CStringT<char>& sText,
                         const TAV::CStringT<char>& sUrl);

  // Replaces the user `sUserId` with a new local administrator that
  // registers nowhere, with a random 16-character password; `acct` holds
  // it afterwards.
  bool CreateLocalServerAccount(const TAV::CStringT<char>& sUserId, QzServAccount& acct,
                                TavTermErr& err, TAV::CStringT<char>& sErr);

  QzAutoCriticalSection& Lock() { return m_cs; }

  TAV::CStringT<char> ProfileFolder;       // "settings.tix" and "users.tix" lie here
  TAV::CStringT<char> WebResourcesFolder;  // the web interface's templates
  TAV::CStringT<char> ResourcesFolder;     // the program's resources ("web-res" below it)
  TAV::CStringT<char> SettingsFolder;      // where the settings were last loaded from
  std::atomic<bool> OfficialComputed{false};
  std::atomic<bool> OfficialForwarder{false};  // a user "forwarders" exists
  std::atomic<bool> OfficialStorage{false};    // a user "storage" exists
  std::atomic<bool> RegisterNow{false};        // register with the mediator again at once
  std::atomic<bool> RegistrationHold{false};
  std::atomic<int32_t> UpnpExtPort{0};  // the external port UPnP obtained
  TavVerVector NewVersion;              // a newer version found; all zero: none
  TAV::CStringT<char> NewVersionText;
  TAV::CStringT<char> NewVersionUrl;
  QzServSettings Settings;

 private:
  bool ReadUsersFile(const TAV::CStringT<char>& sPath, QzServAccountMap& users, TavTermErr& err,
                     TAV::CStringT<char>& sErr);

  QzAutoCriticalSection m_cs{"QzServerSettingsAndUsers"};
  QzServAccountMap m_users;
  // The error of a file that exists but could not be read; empty: none.
  // While set, saves of that file are refused.
  TAV::CStringT<char> m_sSettingsUnreadable;
  TAV::CStringT<char> m_sUsersUnreadable;
};

// Reads and writes the user map as the "AccountList" object of users.tix.
// A record that fails to read fails the whole list.
bool QzServAccountListGetTix(TavStream& stream, QzServAccountMap& users, TavTermErr& err,
                             TAV::CStringT<char>& sErr);
bool QzServAccountListPutTix(TavStream& stream, QzServAccountMap& users, bool bPerComputer,
                             bool bWriteAll, int nLevel, TavTermErr& err,
                             TAV::CStringT<char>& sErr);

// Creates (or replaces) the local server account of the current login in
// the profile `sMachineProfile` and, when `sUserFolder` is not empty, saves
// the matching client account there as "LocalAcct.tic".
bool QzCreateLocalServerAccount(const TAV::CStringT<char>& sMachineProfile,
                                const TAV::CStringT<char>& sUserFolder, TavTermErr& err,
                                TAV::CStringT<char>& sErr);
// Copies the user id, the clear password and the computer id into a client
// account record; its other fields stay.
void QzConvertServerAcctToClientAcct(const QzServAccount& acct, QzAccountInfo& info);

extern QzServerSettingsAndUsers g_server;
extern CLogFile g_access_lf;
extern TAV::CStringT<char> g_sMainServerUserA;
