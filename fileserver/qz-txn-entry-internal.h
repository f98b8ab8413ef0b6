// qz-txn-entry-internal.h: the state of one QZTP transaction as it passes
// through the entry's steps (qz-txn-entry*.cpp) and the Connect verb
// (qz-connect-verb.cpp). Include qz-txn-entry.h instead outside these
// units.
//
// Each step is a function `bool Step(QzTxnCall& c)`: true means go on with
// the next step; false means the transaction ended in this step, with its
// reply sent (or none, where the entry returns false), and `c.bResult`
// holding what `QzProcessOneQztpTxn` returns.
#pragma once

#include "fileserver/qz-serv-account.h"
#include "fileserver/qz-server-sessions.h"
#include "fileserver/qz-txn-entry.h"
#include "portable/core/tav-copy-callbacks.h"
#include "portable/core/tav-ref-ptr.h"
#include "portable/core/tav-string.h"
#include "portable/http/tav-http-server-auth.h"
#include "portable/http/tav-http-server-txn.h"
#include "portable/net/tav-server-progress.h"
#include "portable/net/tav-socket.h"
#include "portable/sys/tav-lock.h"
#include "qztp/qm-server-session.h"
#include "qztp/tav-user-id-passwd.h"

struct QzTxnCall {
  using CStr = TAV::CStringT<char>;

  QzTxnCall(TavHttpServerTxn& t, vSocket& s, QzServAuthSession& a, QzServerProgress* p,
            TavTermErr& e, CStr& se)
      : txn(t), sock(s), auth(a), pCallbacks(p), err(e), sErr(se) {}

  TavHttpServerTxn& txn;
  vSocket& sock;
  QzServAuthSession& auth;
  QzServerProgress* pCallbacks;
  TavTermErr& err;
  CStr& sErr;

  bool bResult = true;  // the entry's result once a step ends the transaction

  // Identity of the transaction, from the head.
  CStr sUser;        // "user"
  CStr sDeviceKey;   // "S-" + the four device headers
  CStr sClientUser;  // "fr-user" with "dele-auth", else "user"
  CStr sTicketKey;   // "user" for the same user, else "ticket-key"
  bool bDeleAuth = false;
  bool bSameUser = true;
  bool bFromMediator = false;    // only logged
  bool bConnect = false;         // the verb is "Connect"
  bool bTunnel = false;          // one of the three tunnel verbs
  bool bFirstOfSession = false;  // the transaction accepted a fresh session
  bool bKnownUser = false;       // "user" names a server user of the store

  // Settings read once for the transaction.
  bool bGlobalDiscovery = false;
  bool bRequestAuth = true;
  bool bTavSmb = false;

  // Registry records: made only once the login passed, except the grant
  // record of a key the mediator vouched for (held in `spUser`).
  CRefCountingPtr<QmDirectOrReceiverUser> spUser;
  CRefCountingPtr<QmDirectOrReceiverSession> spSession;
  QmServerFolderGrants* pGrants = nullptr;  // lives as long as `spUser`
  QzServAccount account;                    // copy of the server user
  CStr sRoot;                               // the transaction's root folder
  bool bConnectedNow = false;               // this transaction connected the file system
  TavUserIdPasswd secret;       // shared secret of a client of another user; empty: none
  bool bRetryGrants = false;    // fetch the grants again and log in once more
  bool bGrantsRetried = false;  // that retry was made

  // The session's lock, held from `QzTxnAfterLogin` on.
  QzCritSecLock* pSessionLock = nullptr;

  // Error reply with the error holder's current kind and `sText` (CR and
  // LF become "_"); releases the session lock first with `pszTag` when
  // held. Sets `bResult` to the send's result; returns false (the
  // transaction ends).
  bool ErrorReply(int nStatus, const CStr& sText, const char* pszTag = nullptr);
  // The same with a fixed kind.
  bool Reply(int nStatus, TavErrType eKind, const CStr& sText, const char* pszTag = nullptr);
  // Log through the callbacks (may be null).
  void Log(int nLevel, const CStr& sText);
};

// The steps of the entry, in the order it runs them.
//
// The login (qz-txn-entry-auth.cpp), before the body is read and before a
// registry record is made: Digest against the account password, or against
// the shared secret of a client of another user; an unknown server user is
// answered exactly as a wrong password. True: the login passed (or the
// same user asks for none, with "RequestAuthentication" off).
bool QzTxnLogin(QzTxnCall& c);
// The shared secret of a client of another user into `c.secret`, from the
// grant record of the ticket key (qz-txn-entry-grants.cpp). Only a login
// that names the ticket key needs it; a key without a record is fetched
// within the per-address bound (qz-folder-grants.h) and kept only when the
// mediator vouched for it. Whatever fails leaves `c.secret` empty (the
// login is then refused as a wrong password) and goes to the log.
void QzTxnSharedSecret(QzTxnCall& c);
// After a refused shared-secret login: true (with `bRetryGrants` set) when
// the grants are to be fetched again, once per transaction and within the
// per-address bound.
bool QzTxnRetryGrantsOnRefusal(QzTxnCall& c);
// After the login: the grant record the session's file system is built
// from (the same user's own, found or made here).
bool QzTxnGrantsRecord(QzTxnCall& c);
// REQUIRES for the rest: the session lock held (`c.pSessionLock`).
//
// The limited user's verbs and the thread's impersonation after the login.
bool QzTxnAfterLogin(QzTxnCall& c);
// The sequence check, the verbs the entry answers, the session's file
// system and the file verbs (qz-txn-entry-verbs.cpp).
bool QzTxnServe(QzTxnCall& c);
// The home targets of the grant record, built once per grants.
bool QzTxnStuffHome(QzTxnCall& c);
// The home view of the session's user from the grant record.
bool QzTxnGetHomeView(QzTxnCall& c, QzTxnHomeView& view);

// The Connect verb and the session's file system (qz-connect-verb.cpp).
// REQUIRES: the session lock held (`c.pSessionLock`).
//
// When the session's file session has no file system, builds one (home
// view or server top, from the grant record) and connects it with the
// transaction's root. True: go on; false: the failure was answered.
bool QzConnectSessionFs(QzTxnCall& c);
// Answers "Connect" with the headers of the connected view (and the
// property lines when the file system was connected just now).
bool QzAnswerConnect(QzTxnCall& c);
