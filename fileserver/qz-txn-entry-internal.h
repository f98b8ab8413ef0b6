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

  // Identity of the transaction (step 5 to 7).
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

  // Settings read once for the transaction.
  bool bGlobalDiscovery = false;
  bool bRequestAuth = true;
  bool bTavSmb = false;

  // Registry records (step 8 on).
  CRefCountingPtr<QmDirectOrReceiverUser> spUser;
  CRefCountingPtr<QmDirectOrReceiverSession> spSession;
  QmServerFolderGrants* pGrants = nullptr;  // lives as long as `spUser`
  QzServAccount account;                    // copy of the server user
  CStr sRoot;                               // the transaction's root folder (step 11)
  bool bConnectedNow = false;               // this transaction connected the file system
  TavUserIdPasswd secret;                   // shared secret of a client of another user
  bool bRetryGrants = false;                // fetch the grants again and log in once more
  bool bGrantsRetried = false;              // that retry was made

  // The session's lock, held from the authentication on.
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

// The steps after the session lookup, in the order the entry runs them.
// REQUIRES for the last three: the session lock held (`c.pSessionLock`).
//
// Step 10: the folder grants of the ticket key; a client of another user
// gets its shared secret from them (qz-txn-entry-grants.cpp).
bool QzTxnFetchGrants(QzTxnCall& c);
// Step 12: the authentication and the thread's impersonation
// (qz-txn-entry-auth.cpp); the shared-secret login of a client of another
// user is in qz-txn-entry-grants.cpp.
bool QzTxnAuthenticate(QzTxnCall& c);
bool QzTxnAuthenticateSharedSecret(QzTxnCall& c);
// Steps 13 to 20: the sequence check, the verbs the entry answers, the
// session's file system and the file verbs (qz-txn-entry-verbs.cpp).
bool QzTxnServe(QzTxnCall& c);
// After a refused shared-secret login: true (with `bRetryGrants` set) when
// the grants are to be fetched again, once per transaction.
bool QzTxnRetryGrantsOnRefusal(QzTxnCall& c);
// Step 17: the home targets of the grant record, built once per grants.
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
