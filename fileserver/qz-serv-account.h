// qz-serv-account.h: `QzServAccount`, one server user: a person or a local
// program that may reach this computer's file server, with its sign-in
// identity, its password, the folders it is served, the operating-system
// account its files are reached as, its rights and quota, and the status of
// its registration with the mediator.
//
// Records live in the user map of the settings-and-users store
// (qz-server-settings-and-users.h), are saved as "Account" objects in
// "users.tix" (fileserver/FORMAT.md) and are handed out as copies.
//
// Passwords. The clear account and system-account passwords are never held
// as such: in memory each lives encrypted under the in-memory password key
// (`PwdBuiltinEnc`, `SysUserPwdBuiltinEnc`), which nothing writes to a file.
// In users.tix a password is stored protected (portable/crypto/
// tav-crypt-protect.h), bound to this computer (`PasswordProt`,
// `SysUserPwdProt`) or to the user that runs the program
// (`PwdEncrPerUser`, `SysUserPwdEncrPerUser`); the writer of the file
// chooses. The protected fields hold a value in memory only when it could
// not be read here (another computer, another user); it is then written
// back unchanged, so such a file keeps its passwords. A password given in
// clear by hand ("PasswordClear", "SysUserPwdClear") is read but never
// written: the next save stores it protected. No password of any form
// reaches a log line.
//
// Thread-safety: a plain value without a lock; the store's instances are
// used under the store's lock. The key setting is guarded by a lock.
#pragma once

#include <cstdint>
#include <type_traits>

#include "portable/core/tav-auto-ptr.h"
#include "portable/core/tav-base.h"
#include "portable/core/tav-map.h"
#include "portable/core/tav-string-traits.h"
#include "portable/core/tav-string.h"
#include "portable/net/tav-server-progress.h"
#include "portable/streams/tav-stream.h"

// The id of the local server account of older installations.
inline constexpr const char kQzLocalAcctLegacyId[] = "user_local_qz_el";
// The start of the local server account's id ("-local-" + login name).
inline constexpr const char kQzLocalAcctPrefix[] = "-local-";

// The in-memory password key: the UTF-16 text "Vb7Rn2J%$Wte61" unless a
// program set another. Set it once at start-up, before any account holds
// a password; never logged.
TAV::CStringT<char16_t> QzGetServAccountMemKey();
// Sets the key; an empty text is refused (false, kind 6, "the account
// memory key must not be empty", the setting unchanged).
bool QzSetServAccountMemKey(const TAV::CStringT<char16_t>& sKey, TavTermErr& err,
                            TAV::CStringT<char>& sErr);

// The extra top-level names of a user's home view, each mapped to a folder.
class QzServAccountHomeMap {
 public:
  using tav_relocatable = std::true_type;  // the map is held by pointer
  using CMap = TAV::CTavMap<TAV::CStringT<char>, TAV::CStringT<char>>;

  // One name and folder, used while reading and writing.
  struct QzServAccountHomeMapPair {
    using tav_relocatable = std::true_type;  // two strings
    TAV::CStringT<char> Name;
    TAV::CStringT<char> Dir;
    bool GetTix(TavStream& stream, TavTermErr& err, TAV::CStringT<char>& sErr);
    bool PutTix(TavStream& stream, bool bWriteAll, int nLevel, TavTermErr& err,
                TAV::CStringT<char>& sErr) const;
  };

  QzServAccountHomeMap();
  QzServAccountHomeMap(const QzServAccountHomeMap& other);
  QzServAccountHomeMap& operator=(const QzServAccountHomeMap& other);

  CMap& Map() { return *m_pMap; }
  const CMap& Map() const { return *m_pMap; }

  // Reads an "AccountHomeMap" object; its pairs replace the map's content
  // only when the whole object was read (a later pair of the same name
  // wins). Failures: the Tix reader's errors, "TIX_GET_OBJ_LIST expecting
  // = getting ", "... ( getting " or "... | getting " + token, "string
  // where token expected: " + token, "Unexpected EOF".
  bool GetTix(TavStream& stream, TavTermErr& err, TAV::CStringT<char>& sErr);
  // Writes the object with its pairs in map order; no pairs give "( )".
  bool PutTix(TavStream& stream, bool bWriteAll, int nLevel, TavTermErr& err,
              TAV::CStringT<char>& sErr) const;

 private:
  TAV::CTavAutoPtr<CMap> m_pMap;  // never null
};

class QzServAccount {
 public:
  using tav_relocatable = std::true_type;  // strings and the home map

  QzServAccount() = default;

  // Encrypts the clear password under the in-memory key (an empty one gives
  // an empty field). A failing encryption is an internal error: soft
  // assertion, the field emptied.
  void SetPwd(const TAV::CStringT<char>& sClear);
  void SetSysUserPwd(const TAV::CStringT<char>& sClear);
  // The clear passwords; a field that does not decrypt is an internal
  // error (soft assertion) and gives the empty text.
  TAV::CStringT<char> GetPwd() const;
  TAV::CStringT<char> GetSysUserPwd() const;
  // The fallible form of `GetPwd`: false with the decryption's error.
  bool GetPassword(TAV::CStringT<char>& sClear, TavTermErr& err, TAV::CStringT<char>& sErr) const;

  // "user_local_qz_el" exactly, or an id that begins with "-local-" in any
  // letter case.
  bool IsLocalAcct() const;
  // One log line with the user's identity, folder and rights; no password.
  TAV::CStringT<char> StrA() const;

  // Reads one "Account" object (an optional "=" before it), then takes the
  // passwords: a clear one given by hand wins; else a protected one is
  // unprotected into the in-memory form (its protected field emptied); one
  // that cannot be unprotected is logged and kept, and the read still
  // succeeds. Failures: the Tix reader's errors, "string where token
  // expected: " + token, "Unexpected EOF".
  bool GetTix(TavStream& stream, TavTermErr& err, TAV::CStringT<char>& sErr);
  // Protects the passwords by the binding asked for (`bPerComputer`) and
  // writes one "Account" object with every key. An empty password keeps a
  // protected value that could not be read here. A protection failure
  // fails before anything is written. Trims `HomeFolder` and `SysUserID`.
  bool PutTix(TavStream& stream, bool bPerComputer, bool bWriteAll, int nLevel, TavTermErr& err,
              TAV::CStringT<char>& sErr);

  TAV::CStringT<char> UserID;          // sign-in name; the key in the store
  TAV::CStringT<char> EMail;           // e-mail address; the store finds users by it
  TAV::CStringT<char> PwdBuiltinEnc;   // the password under the in-memory key; not in the file
  TAV::CStringT<char> PasswordProt;    // protected per computer, kept when unreadable here
  TAV::CStringT<char> PwdEncrPerUser;  // protected per user, kept when unreadable here
  TAV::CStringT<char> ComputerId;      // the id this user's server registers this computer as
  TAV::CStringT<char> UserFullName;    // display name
  TAV::CStringT<char> HomeFolder;      // the folder served as home (trimmed)
  QzServAccountHomeMap HomeMapping;    // extra top-level names of the home view
  bool ShowHiddenAndSystemFiles = true;
  bool ShowNonSystemDrives = false;
  bool ShowNetworkShares = false;
  TAV::CStringT<char> SysUserID;        // the serving system account (trimmed)
  TAV::CStringT<char> SysUserAuthID;    // its authentication id
  TAV::CStringT<char> SysUserFullName;  // its display name
  TAV::CStringT<char>
      SysUserPwdBuiltinEnc;            // its password under the in-memory key; not in the file
  TAV::CStringT<char> SysUserPwdProt;  // protected per computer, kept when unreadable
  TAV::CStringT<char> SysUserPwdEncrPerUser;    // protected per user, kept when unreadable
  TAV::CStringT<char> RegStatusText;            // last registration status; not in the file
  TavErrType RegStatusErr = TavTErr_None;       // its error kind (3: a one-time password is needed)
  QzConnectStage RegStage = QzStage_LocalOnly;  // registration stage; not in the file
  bool IsAdmin = false;
  bool Impersonate = false;  // file operations run as the system account
  bool ReadOnly = false;
  bool ProtectSystem = true;         // system folders are protected from the user
  bool RegisterWithMediator = true;  // false: reached by direct address only
  int64_t DiskQuota = -1;            // bytes; -1: no quota
};
