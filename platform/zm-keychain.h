// zm-keychain.h: stored passwords ("keychain items") and the computer's
// serial number.
//
// An item is identified by three texts: a label, an item kind and an
// account (user) name; its data is the password. On Linux the items live
// in one owner-only (0600) file of the user's data folder,
// "keychain.tic" under `ZmSystemDataFolder()` ($XDG_CONFIG_HOME/Zemo, or
// /var/lib/zemo for root), one Tic record per item:
//   [l:<label>|k:<kind>|a:<account>|p:<password>|]
// where the password is stored as a user-bound protected text
// (tav-crypt-protect.h: "encrypted_per_usr-..."), never in the clear. A
// change is written to a new 0600 file beside it and renamed over it, under
// an exclusive lock of "keychain.tic.lock", so that concurrent programs of
// the user never lose each other's items. A file that is not the user's own
// regular file with no access for others is refused.
//
// No Linux form: lists of trusted applications (the argument is accepted
// and not used: every program of the user reads the file), MobileMe
// accounts (Apple's closed service: always false) and the user's identity
// UUID (string protection uses its key files instead).
//
// Internet passwords are searched in "internet-passwords.tic" beside the
// keychain file (the same protection and lock), one Tic record per item:
//   [c:<creator>|t:<type>|d:<description>|i:<comment>|l:<label>|s:<server>|
//    m:<security domain>|a:<account>|h:<path>|o:<port>|r:<protocol>|
//    u:<authentication type>|p:<protected password>|]
// with the numbers in decimal (a missing field is empty). This system
// writes none: other programs of the user may.
//
// Thread-safety: every operation takes the file lock; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "portable/core/tav-string.h"

class TavKeychain {
 public:
  using WStr = TAV::CStringT<char16_t>;

  // Creates an item. False for an empty password, or when the file cannot
  // be read, trusted or written (logged as "Error creating new item: ...").
  static bool addKeychainItem(const WStr& sLabel, const WStr& sKind, const WStr& sUser,
                              const WStr& sPassword,
                              const std::vector<WStr>* pAppPaths = nullptr);
  // True when at least one item matches.
  static bool checkForExistanceOfKeychainItem(const WStr& sLabel, const WStr& sKind,
                                              const WStr& sUser);
  // The password of the first matching item; none when nothing matches or
  // the stored text cannot be opened.
  static std::optional<WStr> getPasswordFromKeychainItem(const WStr& sLabel, const WStr& sKind,
                                                         const WStr& sUser);
  // Replaces the password of the first matching item; false when none
  // matches or the file cannot be written ("Error modifying item: ...").
  static bool modifyKeychainItem(const WStr& sLabel, const WStr& sKind, const WStr& sUser,
                                 const WStr& sNewPassword);
  // Deletes the last matching item (earlier ones stay); true also when
  // nothing matches; false when the file cannot be written ("Error deleting
  // item: ...").
  static bool deleteKeychainItem(const WStr& sLabel, const WStr& sKind, const WStr& sUser);
  // No MobileMe on this system: false, the outputs unchanged.
  static bool getMobileMeAccountFromKeychain(WStr& sAccount, WStr& sPassword);

  // The file in use (tests point it elsewhere; empty restores the default).
  static void SetFilePath(const TAV::CStringT<char>& sPath);
  static TAV::CStringT<char> FilePath();
};

// The computer's serial number (DMI's product_serial, readable by root);
// the fallback text of the build (ZEMO_SERIAL_FALLBACK) when it cannot be
// read.
TAV::CStringT<char16_t> macSerialNumber();

// What an internet-password search asks: each text that is not null and
// each number that is not 0 must equal the item's.
struct TavInternetPasswordQuery {
  uint32_t nCreator = 0;  // a four-character code
  uint32_t nType = 0;     // a four-character code
  const TAV::CStringT<char>* psDescription = nullptr;
  const TAV::CStringT<char>* psComment = nullptr;
  const TAV::CStringT<char>* psLabel = nullptr;
  const TAV::CStringT<char>* psServer = nullptr;
  const TAV::CStringT<char>* psSecurityDomain = nullptr;
  const TAV::CStringT<char>* psAccount = nullptr;
  const TAV::CStringT<char>* psPath = nullptr;
  uint16_t nPort = 0;
  uint32_t nProtocol = 0;
  uint32_t nAuthType = 0;
};

// One internet-password item with its password in the clear.
struct TavInternetPasswordItem {
  uint32_t nCreator = 0, nType = 0;
  TAV::CStringT<char> sDescription, sComment, sLabel, sServer, sSecurityDomain, sAccount, sPath;
  uint16_t nPort = 0;
  uint32_t nProtocol = 0, nAuthType = 0;
  TAV::CStringT<char16_t> sPassword;
};

// The internet-password file beside the keychain file.
TAV::CStringT<char> TavInternetPasswordsFile();
// The first item of the files `pKeychains` (null: the user's own file), in
// order, that matches the query; none when nothing matches or no file can
// be read. When server, security domain, account and path are given and
// port, protocol and authentication type are not 0, the search is fully
// specified: creator, type, description, comment and label are left out.
std::optional<TavInternetPasswordItem> find_first_internet_password(
    const std::vector<TAV::CStringT<char>>* pKeychains, const TavInternetPasswordQuery& query);
