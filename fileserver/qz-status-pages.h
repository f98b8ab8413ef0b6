// qz-status-pages.h: the file server's status pages under "/tav-stats"
// (the prefix in any case; page names exactly): the common pages of the
// server library (portable/services/tav-server-status.h) with the file
// server's own tables: the users' computer names, the storage copies of
// the back workers, direct and relayed sessions, client devices and the
// per-user storage figures.
//
// Pages:
//   ""                   the index: one "<h2>comp.user.zemo</h2>" line per
//                        server user, then the common index with the file
//                        server's column in its placeholder;
//   "/threads-live", "/threads-work"  the thread table and "Storage File
//                        Operations";
//   "/direct-sessions", "/client-devices"  a session upkeep pass and its
//                        table;
//   "/bandwidth-by-user" the quota figures per storage key (on a
//                        "DirectOnly" server; "UNDEFINED " + page
//                        otherwise);
//   any other            a common page, or "Bad Stats URI".
// Every page needs an HTTP Digest login (no Basic) of a server user that
// is an administrator; any other user, "limited-user" too, gets 403
// "Only an administrator may see the status pages". Every value written
// into a page is HTML-escaped.
#pragma once

#include "portable/core/tav-base.h"
#include "portable/core/tav-string.h"

class TavHttpServerTxn;
class vSocket;
class QzServAuthSession;
class QzServerProgress;

// Answers one status request; the result of the reply's send, or false
// when the login step itself fails.
bool QzProcessQzStatsRequest(TavHttpServerTxn& txn, vSocket& sock, QzServAuthSession& auth,
                             QzServerProgress* pProgress, TavTermErr& err,
                             TAV::CStringT<char>& sErr);
