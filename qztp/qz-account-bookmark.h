// qz-account-bookmark.h: account bookmarks, small files holding one account
// record (filesys/qz-account-info.h) in its Tic form with the password
// protected for this user ("ZemoAcct.tic" of the client profile) or for this
// computer ("LocalAcct.tic" of the local server), and the local server
// account of this process (`g_LocalAcct_conn`).
//
// Stored password forms (one chosen at save time):
//  - per user: `PasswordPerUser` = `TavCryptProtectStrA` bound to the user;
//  - per computer: `PasswordPerComp` = the computer-bound protection of the
//    clear password, protected once more (UTF-16 form) for the computer;
//  - portable (the program runs from a removable volume, `QzIsAppPortable`):
//    `PasswordPerComp` = the garbled password (`PasswordEnc`) encrypted with
//    `TavEncryptString` under the disk key: the fixed salt (the password salt
//    setting, tav-password.h), EVP_BytesToKey, 10 rounds, padding, URL-safe
//    Base64. The disk key is the executable's disk id from the installed
//    hook, or the fallback number setting when there is no id, as a signed
//    32-bit decimal text: such a bookmark opens on any computer from the
//    same disk.
//
// A save writes the file atomically with owner-only permissions (a
// temporary file renamed over the old one): a failed save keeps the old
// bookmark whole, and no other user reads the protected password.
//
// Thread-safety: no locks; the settings and the hook are atomics. The
// global account is written on start-up and set-up paths only.
#pragma once

#include <cstdint>

#include "filesys/qz-account-info.h"
#include "portable/core/tav-base.h"
#include "portable/core/tav-string.h"
#include "qztp/qztp-conn-info.h"
#include "qztp/qztp-product.h"

// The disk id of the volume that holds the running executable: true with
// it in `nId`. Installed by the program (which knows its volumes); none
// installed means no id.
using QzExeDiskIdHook = bool (*)(int32_t& nId);
void QzSetExeDiskIdHook(QzExeDiskIdHook pHook);
bool QzGetDiskIdOfOurExe(int32_t& nId);

// The number that stands in for an unreadable disk id (default 0x2A5E3D71).
inline constexpr int32_t kQzPortableDiskIdFallbackDefault = 0x2A5E3D71;
int32_t QzGetPortableDiskIdFallback();
void QzSetPortableDiskIdFallback(int32_t nId);
// The disk key text of a portable installation.
TAV::CStringT<char> QzPortableDiskKey();

// Reads a bookmark into `out`, which it replaces only when the whole
// record read. Failures: the file's open or read error or the cut record,
// "'<path>': " in front (a missing file is kind 17).
bool QzLoadBookmark(const TAV::CStringT<char>& sPath, QzAccountInfo& out, TavTermErr& err,
                    TAV::CStringT<char>& sErr);
// Resets `out`, reads the bookmark and restores its password into
// `PasswordEnc` (setting `PwdFromPerUser` or `PwdFromPerComp`); normalises
// the e-mail address and turns a "qztp://" URL into "qztps://". Failures:
// the read's; "Cannot decrypt portable account password: " + cause;
// "QzConnectAccountLoad cannot decrypt PerUser-Encr password for: " + URL;
// "... cannot decrypt-1 PerComp-Encr password for: " + URL; "... cannot
// decrypt-2 Local-Saved password for: " + URL (kind 6; `PasswordEnc` empty).
bool QzConnectAccountLoad(const TAV::CStringT<char>& sPath, QzAccountInfo& out, TavTermErr& err,
                          TAV::CStringT<char>& sErr);
// Sets the account's URL ("qztps://<user id>.<product word>"), stores its
// password in the chosen form (the record changes in place) and writes the
// bookmark. Failures (kind 6 unless the file system's): "Saving Per User
// from System Account" (root saving per user; nothing written), "Cannot
// Encrypt Per Comp: ", "Cannot Encrypt Per User: ", "QzConnectAcctSave:
// folder cannot be empty", "QzConnectAcctSave: Cannot create folder: ",
// "QzConnectAcctSave: Cannot write: " + cause (the old file kept).
bool QzConnectAcctSave(const QztpProduct& product, const TAV::CStringT<char>& sPath,
                       bool bPerComputer, QzAccountInfo& account,
                       const TAV::CStringT<char>& sReason, TavTermErr& err,
                       TAV::CStringT<char>& sErr);
bool QzDeleteBookmark(const TAV::CStringT<char>& sPath, TavTermErr& err, TAV::CStringT<char>& sErr);

// Copies the account's user id and password into `g_LocalAcct_conn`.
bool TavSetLocalCredentials(const QzAccountInfo& account, TavTermErr& err,
                            TAV::CStringT<char>& sErr);
