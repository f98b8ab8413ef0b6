// qz-browser-tunnel.h: the browser tunnel, every request whose path begins
// with "/web-ui" (any case), direct or through a relay session.
//
// The path is "/web-ui" + designator ("/user-<id>/comp-<id>[/vcomp-<id>]
// [/session-<signed id>]/<verb><tail>") + an optional query after the
// first "?" or "&". The browsing account comes from the cookie "user_id".
// Verbs:
//  - "files": folder pages and downloads from the home view that the
//    mediator's grants for the query's "tkey" give (the grants are fetched
//    again after five minutes; a failure is remembered as long);
//  - "explorer": the in-browser explorer, behind the signed session id:
//    GETs are its files from the resource folder "web-res", POSTs to
//    "/api" its method calls; while the user has no method services it is
//    refused with 403;
//  - "jobs": the connection is handed to the job server on
//    127.0.0.1:33556, behind the same signed session check as "explorer".
// Every text of a page is HTML-escaped and every query value in a link
// percent-encoded; downloads carry an RFC 6266 "Content-Disposition". File
// access runs as the server user's system account; when impersonation
// fails nothing is served.
//
// Signed session ids are checked with the mediator ("verify-session-sig")
// and the mediator's answers, yes or no, are kept in the user record for
// five minutes; a call that fails (no answer) is not kept.
//
// Usage (router or relay receiver):
//   CRefCountingPtr<QmDirectOrReceiverSession> sp;
//   if (!QzProcessWebUiTunnel(txn, sSessionId, sp, sock, auth, pProgress, err, sErr)) ...
//
// Thread-safety: any connection thread; see the lock order in the .cpp.
#pragma once

#include <cstdint>

#include "portable/core/tav-base.h"
#include "portable/core/tav-ref-ptr.h"
#include "portable/core/tav-string.h"
#include "qztp/qm-server-session.h"

class TavHttpServerTxn;
class vSocket;
class QzServAuthSession;
class QzServerProgress;

// Serves one browser request. True when the last reply went out; false
// when a send failed or the request ended with `sErr` and no reply (the
// caller shows `sErr`). `session` refers to the browser session on return
// when one was found or created.
bool QzProcessWebUiTunnel(TavHttpServerTxn& txn, const TAV::CStringT<char>& sSessionId,
                          CRefCountingPtr<QmDirectOrReceiverSession>& session, vSocket& sock,
                          QzServAuthSession& auth, QzServerProgress* pProgress, TavTermErr& err,
                          TAV::CStringT<char>& sErr);

// How long a mediator's answer on a signed session id is kept (seconds).
inline constexpr int64_t kQzSignedSessionAnswerSec = 300;

// Whether the mediator accepts the signed session id `sSigned` for `user`,
// from the user's cache when an answer younger than five minutes is there
// (`tNow` in seconds). A failed call to the mediator counts as a refusal
// and is not cached; `bAsked` tells whether the mediator was called. An
// accepted id is tied to the first server user it served: for any other
// user it is refused without asking.
bool QzCheckSignedSession(QmDirectOrReceiverUser& user, const TAV::CStringT<char>& sSigned,
                          int64_t tNow, bool& bAsked);

// Whether `sPath` begins, ignoring case, with "/web-ui".
bool QzIsWebUiPath(const TAV::CStringT<char>& sPath);

// For tests: the job server's port on 127.0.0.1 (0 restores 33556), so a
// test can run its job server on a port the kernel chose. Any thread.
void QzSetWebUiJobPortForTests(uint32_t nPort);
