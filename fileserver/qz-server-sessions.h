// qz-server-sessions.h: the file server's session registry
// `g_file_server_users`: the server users that clients address, their
// client sessions, the client devices seen, the per-session root folders
// and the folder-grant cache entries (records: qztp/qm-server-session.h).
//
// Lock order (outermost first), which every caller keeps:
//  1. `g_file_server_users_lock` is held alone, only to find, insert or
//     remove users; it is released before any other registry lock is taken;
//  2. a user's `UserLock` guards that user's maps; under it a thread may
//     take the settings store's lock, never a session or grants lock;
//  3. a session's `SessionLock` is taken without `UserLock`; under it a
//     thread may take a grants record's lock;
//  4. a grants record's lock is taken alone or under `SessionLock`.
// `BusyCount` and the file-server session's working count are changed
// atomically outside these locks.
//
// Lifetimes: users live until `QzRemoveDirectServerSessions` (session
// upkeep) empties the registry; sessions until the upkeep removes them
// from their user. Every function that hands out a record hands out a
// counted reference, so a record removed meanwhile lives on until the last
// holder lets go.
//
// Bounds: a user has at most `nSessionsPerUser` sessions and the server
// `nSessionsServer` (qz-server-bounds.h). A new session past either bound
// takes the place of the user's oldest idle session (no transaction or
// relay thread holds it, no file verb runs, no file is open), which is
// removed as the session upkeep removes one; with none idle the new
// session is refused (kind `kQzErrBound`, "too many sessions for this
// user (bound N)" or "... on this server ...").
//
// Usage (one transaction):
//   auto spUser = QzFindOrCreateServerUser(sUserId, pCallbacks);
//   bool bNew = false;
//   auto sp = QzFindOrCreateServerSession(*spUser, sSessionId, bNew, pCallbacks, err, sErr);
//   if (!sp) ...                          // refused: reply 503 with err and sErr
//   QzSessionUse use(sp);                 // BusyCount is lowered by `use`
//
// Thread-safety: every function may be called from any thread.
#pragma once

#include "portable/core/tav-array.h"
#include "portable/core/tav-copy-callbacks.h"
#include "portable/core/tav-map.h"
#include "portable/core/tav-ref-ptr.h"
#include "portable/core/tav-string.h"
#include "portable/sys/tav-lock.h"
#include "qztp/qm-server-session.h"

using QzServerUserRegistry =
    TAV::CTavMap<TAV::CStringT<char>, CRefCountingPtr<QmDirectOrReceiverUser>>;

// Server user id (as in the request header "user") -> user record.
extern QzServerUserRegistry g_file_server_users;
// Guards the structure of `g_file_server_users`, not what is inside a user.
extern QzAutoCriticalSection g_file_server_users_lock;

// The user record of `sUserId`, created when absent ("New User Tuple: " +
// id at level 2 through `pCallbacks`, which may be null); never null.
CRefCountingPtr<QmDirectOrReceiverUser> QzFindOrCreateServerUser(const TAV::CStringT<char>& sUserId,
                                                                 ICopyCallbacks* pCallbacks);
// The user record of `sUserId`, or null.
CRefCountingPtr<QmDirectOrReceiverUser> QzFindServerUser(const TAV::CStringT<char>& sUserId);
// `ids` := the ids of the registered users at the moment of the call.
void QzServerUserIds(TAV::CTavArray<TAV::CStringT<char>>& ids);

// The session `sSessionId` of `user`, created when absent (reset values,
// with a file-server session of its own charged to the user's and the
// server's counts; "New Session: " + id at level 2). `BusyCount` is
// raised before `UserLock` is released; whoever called this lowers it
// when the transaction ends (`QzSessionUse` does). `bCreated` is true when
// the session is new. A new session past a session bound takes the place
// of the user's oldest idle one ("Session Evicted for a New One: " + its id
// at level 2) or, when none is idle, is refused: null, `bCreated` false,
// `err` and `sErr` naming the bound (see above).
CRefCountingPtr<QmDirectOrReceiverSession> QzFindOrCreateServerSession(
    QmDirectOrReceiverUser& user, const TAV::CStringT<char>& sSessionId, bool& bCreated,
    ICopyCallbacks* pCallbacks, TavTermErr& err, TAV::CStringT<char>& sErr);
// The same for callers that cannot refuse a session: never null; past a
// bound with no idle session to remove, the session is made all the same
// and the refusal logged at level 1. (The transaction entry takes the
// refusing form and answers a refusal 503 with its kind and text.)
CRefCountingPtr<QmDirectOrReceiverSession> QzFindOrCreateServerSession(
    QmDirectOrReceiverUser& user, const TAV::CStringT<char>& sSessionId, bool& bCreated,
    ICopyCallbacks* pCallbacks);
// The session `sSessionId` of `user`, or null; `BusyCount` is not touched.
CRefCountingPtr<QmDirectOrReceiverSession> QzFindServerSession(
    QmDirectOrReceiverUser& user, const TAV::CStringT<char>& sSessionId);
// A new session record with its file-server session and the reset values,
// not yet in any map (for the relay receiver and the browser tunnel, which
// insert their own under `UserLock`). Its stored bytes and open files are
// charged to the server's counts; to a user's once the registry gives it
// one.
CRefCountingPtr<QmDirectOrReceiverSession> QzNewServerSessionRecord();

// Counts one more session for `sDeviceKey` in the user's `Devices` ("New
// Device: " or "Existing Device: " + key at level 2). Called for a new
// session, or one still `Fresh`.
void QzCountSessionDevice(QmDirectOrReceiverUser& user, const TAV::CStringT<char>& sDeviceKey,
                          ICopyCallbacks* pCallbacks);
// The root folder URL a session connected with ("Connect", tunnel verbs).
void QzSetSessionRoot(QmDirectOrReceiverUser& user, const TAV::CStringT<char>& sSessionId,
                      const TAV::CStringT<char>& sRootUrl);
// False, with `sRootUrl` empty, when the session has no root yet.
bool QzGetSessionRoot(QmDirectOrReceiverUser& user, const TAV::CStringT<char>& sSessionId,
                      TAV::CStringT<char>& sRootUrl);
// The grant cache entry of `sTicketKey`, created empty when absent (so the
// next transaction fetches). The entry lives as long as the user record:
// the caller keeps a reference to `user` while it uses the entry, under
// the entry's own `Lock`.
QmServerFolderGrants& QzFindOrCreateFolderGrants(QmDirectOrReceiverUser& user,
                                                 const TAV::CStringT<char>& sTicketKey);
// The grant cache entry of `sTicketKey`, or null when the user has none;
// nothing is created. The entry lives as `QzFindOrCreateFolderGrants` says.
QmServerFolderGrants* QzFindFolderGrants(QmDirectOrReceiverUser& user,
                                         const TAV::CStringT<char>& sTicketKey);

// Holds a session for one transaction: the reference, and one unit of
// `BusyCount` that `QzFindOrCreateServerSession` raised, lowered when the
// holder goes.
class QzSessionUse {
 public:
  explicit QzSessionUse(CRefCountingPtr<QmDirectOrReceiverSession> sp) : m_sp(sp) {}
  ~QzSessionUse() {
    QmDirectOrReceiverSession* p = m_sp;
    if (p != nullptr) p->BusyCount.fetch_sub(1, std::memory_order_acq_rel);
  }
  QzSessionUse(const QzSessionUse&) = delete;
  QzSessionUse& operator=(const QzSessionUse&) = delete;

  QmDirectOrReceiverSession* operator->() const { return m_sp; }
  QmDirectOrReceiverSession& operator*() const { return *m_sp; }
  QmDirectOrReceiverSession* Get() const { return m_sp; }

 private:
  CRefCountingPtr<QmDirectOrReceiverSession> m_sp;
};
