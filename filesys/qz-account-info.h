// qz-account-info.h: the account record `QzAccountInfo`, one product account
// as the client holds it, with its Tic and Tix forms, its private key and
// its file form; the process-wide records `g_QzAcct_conn` (the signed-in
// account) and `g_LocalAcct_conn` (the account with which programs on this
// computer reach the local server).
//
// The record lives here, below the transfer protocol, because the
// connection description reads it. qztp/FORMAT.md gives its forms with the
// examples the tests use.
//
// Secrets:
//  - the clear password is never kept: `PasswordEnc` holds it garbled (the
//    password string encryption of tav-password.h under the master password
//    setting), the same form a connection description keeps;
//  - `PasswordEnc` never goes into the Tic form, which carries the stored
//    forms `PasswordPerComp` or `PasswordPerUser` instead (the account
//    bookmarks fill one and empty the other before saving);
//  - `PrivateKeyEnc` is the Base64 text (standard alphabet, "=" fill) of an
//    encrypted stream container (AES-256-GCM, 40000 iterations, the
//    no-padding option set) under the clear account password, holding the
//    key in DER (PKCS#8) form;
//  - the summaries never show a password, garbled or clear.
//
// A new record has every text empty, both times 0 and all flags false;
// copying copies every field. Every fallible operation returns true on
// success, otherwise false with an error kind and text.
//
// Thread-safety: the record has no lock; its owner guards it. The two
// global records are written only on the start-up, sign-in, set-up and
// sign-out paths and read without a lock.
#pragma once

#include <type_traits>

#include "portable/core/tav-base.h"
#include "portable/core/tav-string.h"
#include "portable/streams/tav-stream.h"
#include "portable/sys/tav-time.h"

class QzAccountInfo {
 public:
  using tav_relocatable = std::true_type;  // strings, times and flags only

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

  // The account's private key as PEM (`TavAccountDecryptPrivateKey` of
  // `PrivateKeyEnc` under `GetPwd`).
  bool GetPrivateKey(TAV::CStringT<char>& sPem, TavTermErr& err, TAV::CStringT<char>& sErr) const;
  // The PKCS#1 PEM public key of the private key. Failures: kind 6 with the
  // private key's text, or "failed to derive public key: " + the cause.
  bool GetPublicKey(TAV::CStringT<char>& sPem, TavTermErr& err, TAV::CStringT<char>& sErr) const;
  // Stores a PEM private key (RSA, PKCS#1 or PKCS#8) into `PrivateKeyEnc`
  // under the clear password; an empty `sPem` empties the field. Failures
  // (kind 6; `PrivateKeyEnc` unchanged): the converter's text, "no account
  // password to protect the private key", "failed to open encrypted
  // stream: ..." and "failed to write encrypted stream: ...".
  bool SetPrivateKey(const TAV::CStringT<char>& sPem, TavTermErr& err, TAV::CStringT<char>& sErr);

  // The Tic form: '[' and the fourteen tagged fields (every one, empty or
  // not), ']'. The first failing write ends it.
  bool PutTic(TavStream& stream, TavTermErr& err, TAV::CStringT<char>& sErr) const;
  // Reads the Tic form into this record without clearing it: fields whose
  // tags do not occur keep their values, unknown tags are skipped, and a
  // failure leaves the fields read so far. Never touches `PasswordEnc`.
  bool GetTic(TavStream& stream, TavTermErr& err, TAV::CStringT<char>& sErr);
  // The Tix form "<Connect>" with the lines Url, UserId, PasswordEnc,
  // AppKey, AdffId, UserEmail, DisplayName and PrivateKeyEnc, each only
  // when `bAll` or the field is not empty, indented by `nIndent`.
  bool PutTix(TavStream& stream, bool bAll, int nIndent, TavTermErr& err,
              TAV::CStringT<char>& sErr) const;
  // Reads the Tix form (the same reading rules as `GetTic`). A quoted
  // token where a key is expected fails with "string where token
  // expected: " + the token.
  bool GetTix(TavStream& stream, TavTermErr& err, TAV::CStringT<char>& sErr);

  // Writes the Tic form to the file at `sPath` atomically with owner-only
  // permissions (0600): on failure the file keeps its former content.
  bool SaveTicFile(const TAV::CStringT<char>& sPath, TavTermErr& err,
                   TAV::CStringT<char>& sErr) const;
  // Reads the Tic form from the file at `sPath` into a new record and, only
  // when the whole record read, replaces this one with it (so `PasswordEnc`
  // and the two flags come back empty). A missing file fails with kind 17;
  // a file that cannot be read or does not hold a whole record fails with
  // its error, "'<path>': " in front: it is never taken as an empty
  // account that a later save would write over.
  bool LoadTicFile(const TAV::CStringT<char>& sPath, TavTermErr& err, TAV::CStringT<char>& sErr);

  // "url=%s userid=%s pass=%s appkey=%s email=%s name=%s affid=%s
  // have_private_key=%d". The pass text is empty without a password, and
  // otherwise "..." or, with `bShowPass`, "(garbled, %d chars)": no form
  // of the password ever reaches a log.
  TAV::CStringT<char> StrA(bool bShowPass) const;
  // "comp=%s user=%s email=%s name=%s affid=%s have_private_key=%d".
  TAV::CStringT<char> StrShortA() const;

  TAV::CStringT<char> Url;              // the account's URL ("qztps://<user id>.<product word>")
  TAV::CStringT<char> UserId;           // the account's user id
  TAV::CStringT<char> PasswordEnc;      // the password, garbled; empty: none; never stored
  TAV::CStringT<char> PasswordPerComp;  // the password protected for this computer (stored form)
  TAV::CStringT<char> PasswordPerUser;  // the password protected for this user (stored form)
  TAV::CStringT<char> CompId;           // this computer's id within the account
  TAV::CStringT<char> UserEmail;        // the user's e-mail address
  TAV::CStringT<char> DisplayName;      // the user's display name
  TAV::CStringT<char> AppKey;           // application key of the mediator ("appkey" header)
  TAV::CStringT<char> AdffId;           // affiliate id ("affid" header)
  CTime AcctCreated;                    // when the account was created ("acctcreated")
  CTime Time2;                          // read, copied, compared and written back only
  bool DirectAddressing = false;        // the account's computer is reached by direct address
  bool OfflineMode = false;             // the mediator is not contacted for this account
  bool PwdFromPerUser = false;          // the password came from (went to) the per-user form
  bool PwdFromPerComp = false;          // ... the per-computer (or portable) form
  TAV::CStringT<char> PrivateKeyEnc;    // the RSA private key, encrypted; empty: none
};

// Turns a stored key text (`PrivateKeyEnc`) into a PEM private key under
// the clear account password. `sPem` is emptied first. Failures (kind 6):
// "no private key"; "failed to decode private key base64"; "failed to open
// encrypted private key stream: " + the cause; "failed to read encrypted
// private key stream: " + the cause (a wrong password shows as one of these
// two); the converter's text.
bool TavAccountDecryptPrivateKey(const TAV::CStringT<char>& sEnc,
                                 const TAV::CStringT<char>& sPassword, TAV::CStringT<char>& sPem,
                                 TavTermErr& err, TAV::CStringT<char>& sErr);

// "OsCompName=%s\nOsCompId=%s\nOsDiskSerial=%s\nOsNetMacAddr=%s\n
// OsCompSerial=%s\n" of the computer identity texts (tav-os-ids.h).
TAV::CStringT<char> QzGetComputerIdsA();

// The account the user is signed in with; empty when signed out.
extern QzAccountInfo g_QzAcct_conn;
// The account with which programs on this computer reach the local server.
extern QzAccountInfo g_LocalAcct_conn;
