// qz-txn-entry.h: the entry of every QZTP transaction into the file
// server.
//
// A QZTP transaction is an HTTP POST to "/" + verb with the file path in
// the header "uri", the client's session id in "x-tav-session" and its
// sequence number in "x-tav-seqno" (qztp/FORMAT.md). The request router
// (qz-main-server.h) normalises it (`QzGetNormalizeUrlVerb`) and hands it
// here; the relay receiver does the same for relayed requests. The entry,
// in order:
//   1. refuses a request without session id (500) and, with
//      "GlobalDiscovery" on, one without "user" (500); refuses a body above
//      the verbs' bound, or one without a length, unread (413, 411);
//   2. works out the caller from the head: device key, client user
//      ("fr-user" with "dele-auth: 1", else "user"), ticket key;
//   3. logs the caller in from the head alone, before any body is read and
//      before any registry record is made: Digest only, realm "Zemo
//      Server", the HTTP server's failed-login lockout per address and
//      user; the same user by the account password when
//      "RequestAuthentication" is on (the default), a client of another
//      user by the shared secret of its folder grants (fetched from the
//      mediator only for a login that names the ticket key, within a bound
//      per client address, and kept only when the mediator vouched for the
//      key; any failure to get it is answered as a wrong password). A
//      "user" that names no server user gets exactly the answer of a wrong
//      password and leaves nothing behind. The account password is
//      decrypted once per connection (kept while the stored password stays
//      the same, so a changed password or a removed user is refused at the
//      next request). The body of a refused request is never held: the
//      reply drains it, so the connection carries the client's next try.
//      With "dele-auth", a "computer" other than the account's is refused
//      (525) once the login passed;
//   4. reads the body into memory;
//   5. finds or creates the user and the session in the registry
//      (qz-server-sessions.h); a fresh session is accepted only by
//      "Connect", a tunnel verb or a request from 127.0.0.1 (505
//      "SessionDoesNotExist: " otherwise);
//   6. sets the session's root folder ("uri" of "Connect", else the stored
//      root or "x-root-folder");
//   7. takes the calling thread to the user's system account
//      (qz-impersonate.h) for the rest of the transaction;
//   8. checks the sequence number (qz-seqno.h): a repeat gets its stored
//      reply and its verb never runs twice;
//   9. builds and connects the session's file system when it has none
//      (qz-connect-verb.h), answers "Connect" itself and hands every other
//      file verb to the session's `QzFileServerSession`, whose checks keep
//      every path inside the session's folders;
//  10. sends the reply (reason texts with CR and LF replaced by "_").
//
// Thread-safety: any connection thread; transactions of one session may
// run at once on several connections. Locks and their order: qz-server-
// sessions.h. The verb itself runs without the session lock.
#pragma once

#include "fileserver/qz-serv-account.h"
#include "backends/local/home-file-sys.h"
#include "portable/core/tav-base.h"
#include "portable/core/tav-ref-ptr.h"
#include "portable/core/tav-string.h"
#include "portable/http/tav-http-auth.h"
#include "portable/http/tav-http-server-auth.h"
#include "portable/http/tav-http-server-txn.h"
#include "portable/net/tav-server-progress.h"
#include "portable/net/tav-socket.h"
#include "qztp/qm-server-session.h"
#include "qztp/tav-user-id-passwd.h"

// The authentication realm of the file server.
inline constexpr const char kQzServerRealm[] = "Zemo Server";
// The login name of the limited user (only the session verbs).
inline constexpr const char kQzLimitedUser[] = "limited-user";

// Reloads the server users when "users.tix" changed (the daemon installs
// it at start-up; null otherwise). `bChanged` tells whether it did.
using QzLoadServerAccountsIfChangedFn = void (*)(QzServAccount& acct, bool& bChanged);
extern QzLoadServerAccountsIfChangedFn g_pLoadServerAccountsIfChanged;

// One QZTP transaction (see the file comment). `spSession` holds, on
// return, the session used (whatever it held before). True: the
// transaction was answered, or a stop was requested; the connection may go
// on. False: it failed without a reply of its own (`err`, `sErr`); the
// caller ends the connection. Every reply is sent before the return; the
// calling thread's impersonation ends before the return.
bool QzProcessOneQztpTxn(TavHttpServerTxn& txn, vSocket& sock,
                         CRefCountingPtr<QmDirectOrReceiverSession>& spSession,
                         QzServAuthSession& auth, QzServerProgress* pCallbacks, TavTermErr& err,
                         TAV::CStringT<char>& sErr);

// The credential lookup of the file server's authentication
// (`QzServGetAuthFn`). `pContext`, when given, is a `TavUserIdPasswd`
// whose user id must be the login name and whose password is the
// credential (one with an empty user id matches no login); otherwise the
// server user that the login names (by user id or e-mail address) is
// looked up in `g_server`. The login "limited-user" has no password of its
// own here and is refused. Digest gives the HA1 (hex MD5 of "user:Zemo
// Server:password"), Basic the hex MD5 of the password; another method
// fails with kind 2 "bad auth method". An unknown login fails with kind
// 17. No secret is logged.
bool QzServGetAuth(const TAV::CStringT<char>& sUserId, TAV::CStringT<char>& sAccount,
                   enTavAuthMethod eMethod, TAV::CStringT<char>& sSecret, void* pContext,
                   TavTermErr& err, TAV::CStringT<char>& sErr);

// What a session of a server user may see: the home targets and the two
// modes of the home file system (built from the account and the folder
// grants).
struct QzTxnHomeView {
  bool bServerTop = false;  // the whole server (an administrator without home folder)
  bool bDirect = false;     // one target is the root itself
  QzHomeConnTargets targets;
};
