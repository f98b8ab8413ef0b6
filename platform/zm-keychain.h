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
// accounts (Apple's closed service: always false), internet-password
// searches and the user's identity UUID (string protection uses its key
// files instead).
//
// Thread-safety: every operation takes the file lock; any thread.
#pragma once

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
