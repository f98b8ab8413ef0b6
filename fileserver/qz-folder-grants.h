// qz-folder-grants.h: the folders that the mediator grants to clients of
// other users, and the cache of them per ticket key.
//
// A server user may share folders with other users of the service. A
// client of another user presents a ticket key; the server asks the
// mediator ("server-get-grants") what lies behind it and gets back the
// secret with which that client authenticates (sealed for the server user)
// and the granted folders as `QmUserFolderGrant` records. Each grant
// becomes a home target (`QzHomeConnTarget`): folder name "n", URL "p",
// granting user "U", quota key "T/v/n", quota "q", read-only "r".
//
// The transaction entry keeps the result in the user's grant record
// (`QmServerFolderGrants`, one per ticket key) and asks again at most every
// five minutes; a failed fetch is remembered for as long, so that a refused
// client does not make the server ask the mediator on every transaction:
//
//   TavUserIdPasswd secret;
//   bool bReply = false;
//   if (!QzRefreshFolderGrants(rec, acct, bSameUser, sVirtComp, sClientUser,
//                              sTicketKey, pCallbacks, secret, bReply, err, sErr)) {
//     if (bReply) ...send 500 with sErr...;   // else end without a reply
//   }
//
// Before a login. The secret of a client of another user comes from the
// grants, so the grants of a key are fetched before the login that they
// check. A key the server holds no record of costs a request to the
// mediator, so those fetches are counted per client address
// (`QzGrantFetchAllowed`): at most `m_nPerWindow` in `m_nWindowSec`.
//
// Trust. The mediator's reply counts only with a 2xx status and the
// product's mediator tag in "med-tag"; everything else fails before a
// header or the body is read. The shared secret never reaches a log line;
// lines name the ticket key instead.
//
// Thread-safety: `QzGetServerSharedFolder` keeps no state and blocks for
// the request (retries included). `QzRefreshFolderGrants` takes the
// record's `Lock` for the whole refresh, mediator request included, so
// transactions of one ticket key wait for one fetch and then share its
// result; other keys and users are not held up.
#pragma once

#include <cstdint>

#include "fileserver/qz-serv-account.h"
#include "filesys/qz-home-conn-target.h"
#include "portable/core/tav-base.h"
#include "portable/core/tav-copy-callbacks.h"
#include "portable/core/tav-string.h"
#include "qztp/qm-server-session.h"
#include "qztp/tav-user-id-passwd.h"

// The mediator operation, its attempts and connect time-out (seconds).
inline constexpr char kQzGetGrantsOp[] = "server-get-grants";
inline constexpr int kQzGetGrantsRetries = 5;
inline constexpr int kQzGetGrantsTimeoutSec = 3;
// Minutes for which a fetched (or failed) grant set stands.
inline constexpr uint64_t kQzGrantsRefreshMin = 5;

// Asks the mediator for the grants behind `sTicketKey` that the server
// user `acct` made for the client user `sClientUser` on its virtual
// computer `sVirtComp` (POST "server-get-grants", authenticated as the
// server user, headers "to-user-virt", "to-comp-virt", "to-comp-real",
// "ticket-key", "x-browser"). On success `sSharedSecret` holds the opened
// secret, `sClientIp` the client's address as the mediator saw it
// ("client-ip"), and `grants` (emptied first) one target per grant with a
// URL, by folder name (a later grant of a name replaces an earlier one).
// Failures:
//  - the request failed: its kind (3 becomes 9) with the mediator's code
//    and reason (`QzAddTavErrCodeReason`);
//  - a status outside 2xx (with no error from the request): kind 9,
//    "Mediator answered %d: " + reason;
//  - "Not Mediator Response: " + the start of the body (kind 9 when the
//    request left none);
//  - kind 6 "No ticket-encr received from Mediator", "Cannot decode
//    ticket: " + header; the decryption's kind and text;
//  - on an official storage server an empty body: kind 6 "No folder grants
//    for user: " + client user;
//  - a grant record that does not read: the reader's kind and text.
// After a failure the out-parameters hold nothing to rely on.
bool QzGetServerSharedFolder(const QzServAccount& acct, const TAV::CStringT<char>& sVirtComp,
                             const TAV::CStringT<char>& sClientUser,
                             const TAV::CStringT<char>& sTicketKey,
                             TAV::CStringT<char>& sSharedSecret, TAV::CStringT<char>& sClientIp,
                             QzHomeConnTargetMap& grants, ICopyCallbacks* pCallbacks,
                             TavTermErr& err, TAV::CStringT<char>& sErr);

// The bound on fetches for keys without a record, per client address.
struct QzGrantFetchLimits {
  // Fetches one address may cause within the window.
  int m_nPerWindow = 10;
  // The window, from the first fetch counted in it.
  int64_t m_nWindowSec = 60;
  // Most addresses the table holds; at the limit those whose window is
  // over make room first, then the one whose window began longest ago.
  int m_nMaxAddresses = 4096;
};
// The limits in force (the defaults above unless set).
QzGrantFetchLimits QzGetGrantFetchLimits();
// Sets the limits and empties the table. For tests and start-up.
void QzSetGrantFetchLimits(const QzGrantFetchLimits& limits);
// True, and one fetch counted for `sClientIp`, when the address has not
// used up its window; false (nothing counted) otherwise. Any thread.
bool QzGrantFetchAllowed(const TAV::CStringT<char>& sClientIp);
// Addresses in the table now.
int QzGrantFetchAddressCount();

// Brings the grant record `rec` of one ticket key up to date for one
// transaction, under `rec.Lock` (holder tag "QzProcessOneQztpTxn-
// GrantsLock"), and gives the credentials the transaction authenticates
// with in `secret` (empty for the same user, who signs in with the
// account's own password). "Minutes" is the time since `GrantsTime`,
// compared unsigned: a `GrantsTime` of 0 or in the future counts as old.
//  - Same user (`bSameUser`): `TicketKey` is set; when old, `GrantsTime`
//    becomes now and `HomeStuffed` false. The mediator is not asked. True.
//  - Another user, not old: true when `GrantsValid`; otherwise false with
//    the remembered `GrantsErrKind` and `GrantsErrText` and `bReply`
//    false (the transaction ends without a reply).
//  - Another user, old: `GrantsTime` becomes now, `QzGetServerSharedFolder`
//    fills `Grants`, `GrantsValid` its result. Failure: false, `bReply`
//    true, text "QzGetServerSharedFolder: " + its text, remembered in the
//    record. Success: `TicketKey` set, `HomeStuffed` false, `SharedSecret`
//    = the ticket key and the opened secret.
// The lock is released before the call returns.
bool QzRefreshFolderGrants(QmServerFolderGrants& rec, const QzServAccount& acct, bool bSameUser,
                           const TAV::CStringT<char>& sVirtComp,
                           const TAV::CStringT<char>& sClientUser,
                           const TAV::CStringT<char>& sTicketKey, ICopyCallbacks* pCallbacks,
                           TavUserIdPasswd& secret, bool& bReply, TavTermErr& err,
                           TAV::CStringT<char>& sErr);
