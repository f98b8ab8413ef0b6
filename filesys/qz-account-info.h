// qz-account-info.h: the account record `QzAccountInfo` in the least form
// that the connection description needs: the account's URL, user id,
// garbled password, e-mail and display name, the password accessors, and
// the process-wide record of the signed-in account `g_QzAcct_conn`. The
// account's other fields (application key, affiliate id, computer id,
// times, modes, stored password forms and private key) and its record forms
// come with the accounts layer.
//
// `PasswordEnc` holds the password in the same garbled form a connection
// description keeps (the password string encryption of tav-password.h
// under the master password); the clear password is never kept.
//
// Thread-safety: the record has no lock; its owner guards it.
// `g_QzAcct_conn` is written only on the start-up, sign-in, set-up and
// sign-out paths and read without a lock.
#pragma once

#include <type_traits>

#include "portable/core/tav-base.h"
#include "portable/core/tav-string.h"

class QzAccountInfo {
 public:
  using tav_relocatable = std::true_type;  // strings only

  // The clear password: true with it in `sClear` (empty when `PasswordEnc`
  // is empty). Failure: false with the decryption's error kind and text;
  // `sClear` emptied.
  bool GetPassword(TAV::CStringT<char>& sClear, TavTermErr& err, TAV::CStringT<char>& sErr) const;
  // The clear password; a `PasswordEnc` that does not decrypt reports the
  // soft assertion "bDec" and gives the empty text.
  TAV::CStringT<char> GetPwd() const;
  // Garbles `sClear` into `PasswordEnc` (the empty text empties it). True
  // when `PasswordEnc` changed. A failing encryption reports the soft
  // assertion "rc" and leaves `PasswordEnc` unchanged (false).
  bool SetPwd(const TAV::CStringT<char>& sClear);

  TAV::CStringT<char> Url;          // the account's URL
  TAV::CStringT<char> UserId;       // the account's user id
  TAV::CStringT<char> PasswordEnc;  // the password, garbled; empty: none
  TAV::CStringT<char> UserEmail;    // the user's e-mail address
  TAV::CStringT<char> DisplayName;  // the user's display name
};

// The account the user is signed in with; empty when signed out.
extern QzAccountInfo g_QzAcct_conn;
