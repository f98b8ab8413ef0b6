// qm-server-session.h: the file server's records of the users that clients
// address (`QmDirectOrReceiverUser`), their client sessions
// (`QmDirectOrReceiverSession`) with the transactions kept for resends
// (`QmStoredTxn`), and the folder-grant cache entry of one ticket key
// (`QmServerFolderGrants`).
//
// The file server (fileserver/qz-server-sessions.h) keeps one user record
// per server user id in its registry and, under it, the user's sessions by
// the client-made session id. The records carry data and their reset
// rules only; the rules by which they are found, created, numbered and
// removed live with the file server.
//
// The file-server session of a session record (`QzFileServerSession`) is a
// type of the file server, above this folder. The record owns it through a
// pointer and a small table of operations (`QmFileSessionOps`) that the file
// server hands over together with the object, so that this folder never
// needs its definition.
//
// Ownership and threads:
//  - sessions and users are reference-counted (`AddRef`/`Release`, atomic;
//    held through `CRefCountingPtr`); a map entry holds one reference, and
//    every thread that uses a record outside the map's lock holds its own;
//  - a session's `SessionLock` guards its fields and `StoredTxns`;
//    `BusyCount` is changed atomically outside every lock;
//  - a user's `UserLock` guards its maps; it is never held while a
//    session's or a grants record's lock is taken;
//  - a stored transaction is shared by the session's map and the thread that
//    serves it (reference-counted), so removing it from the map never frees
//    it under that thread.
#pragma once

#include <atomic>
#include <cstdint>

#include "filesys/qz-home-conn-target.h"
#include "portable/core/tav-base.h"
#include "portable/core/tav-map.h"
#include "portable/core/tav-ref-ptr.h"
#include "portable/core/tav-string-traits.h"
#include "portable/core/tav-string.h"
#include "portable/http/tav-http-server-txn.h"
#include "portable/http/tav-json-rpc.h"
#include "portable/sys/tav-lock.h"
#include "qztp/tav-user-id-passwd.h"

class QzFileServerSession;      // fileserver/qz-file-server-session.h
class QzUdpReceiverMainServer;  // the user's UDP receiver (file server)
class QmDirectOrReceiverUser;
class QzFileOpService;  // the file services' JSON methods (a service of `Services`)

// The answer of one signed session id check made through the mediator, as
// a user record caches it.
struct QzCachedSignedSessionEntry {
  bool ValidFlag = false;  // the mediator accepted the id
  int64_t LastUse = 0;     // seconds since 1970
  int64_t CachedAt = 0;    // when the mediator gave the answer (seconds)
};
// The most signed session ids one user record caches.
inline constexpr int kQmMaxSignedSessions = 100;

// What a session record does with its file-server session. The file server
// gives these with the object (`QmDirectOrReceiverSession::AttachFileSession`).
struct QmFileSessionOps {
  void (*pfnDelete)(QzFileServerSession* p);  // destroys the object
  void (*pfnEmpty)(QzFileServerSession* p);   // resets it for reuse
  void (*pfnStopAll)(QzFileServerSession* p, const TAV::CStringT<char>& sReason);
};

// What a set of sessions holds now: the sessions of one server user (one
// record per user, shared by the user and its sessions) or those of the
// whole server (one for the process). The file server charges and
// releases the counts and compares them with its bounds
// (fileserver/qz-server-bounds.h). Every count is changed atomically by
// whoever charges or releases it; no lock guards them.
class QmUsage {
 public:
  QmUsage() = default;
  QmUsage(const QmUsage&) = delete;
  QmUsage& operator=(const QmUsage&) = delete;

  int32_t AddRef() { return m_nRefs.fetch_add(1, std::memory_order_relaxed) + 1; }
  // Deletes the object when the count reaches 0.
  int32_t Release();

  std::atomic<int64_t> Sessions{0};     // sessions in the registry
  std::atomic<int64_t> OpenFiles{0};    // descriptors opened by open verbs, not yet closed
  std::atomic<int64_t> StoredBytes{0};  // `StoredBytes` of the sessions

 private:
  ~QmUsage() = default;
  std::atomic<int32_t> m_nRefs{0};
};

// One transaction kept by its sequence number: the copy of the request that
// the verb is served on, and the reply it left there.
class QmStoredTxn {
 public:
  enum State {
    kRunning,  // taken up, the verb is being served
    kReplied,  // the reply is in `Txn` and may be sent again
    kNoReply,  // the verb ended without a sendable reply
  };

  QmStoredTxn() = default;
  QmStoredTxn(const QmStoredTxn&) = delete;
  QmStoredTxn& operator=(const QmStoredTxn&) = delete;

  int32_t AddRef() { return m_nRefs.fetch_add(1, std::memory_order_relaxed) + 1; }
  // Deletes the object when the count reaches 0.
  int32_t Release();

  // The bytes this entry holds in memory: request and reply bodies.
  int64_t HeldBytes() const;

  TavHttpServerTxn Txn;      // the stored request and, once served, its reply
  State eState = kRunning;   // guarded by the session's `SessionLock`
  int64_t ChargedBytes = 0;  // what the session's `StoredBytes` counts for it; likewise
  int64_t StoredOrder = 0;   // when it was taken up, in the process's order of taking up; likewise

 private:
  ~QmStoredTxn() = default;
  std::atomic<int32_t> m_nRefs{0};
};

// Sequence number -> stored transaction, one reference per entry.
using QmStoredTxnMap = TAV::CTavMap<int32_t, CRefCountingPtr<QmStoredTxn>>;

// One client session of a server user. Reset values (`Empty`, also the end
// of construction): texts after `SessionId` empty, `Fresh` true, the other
// flags false, `SecondsToWait` 179, `StoredTxns` empty, `SeqCur` 0,
// `SeqFree` 1, the file-server session emptied, `OwnerUser` null, times,
// `RelayAttempt` and `BusyCount` 0.
//
// What the session holds is charged to `UserUsage` and `ServerUsage`
// (either may be null): its stored bytes always (`ChangeStoredBytes`), and
// one session from `ChargeSession` until `ReleaseSessionCharge` or the
// next `Empty`, which gives back both.
class QmDirectOrReceiverSession {
 public:
  using CStr = TAV::CStringT<char>;

  QmDirectOrReceiverSession();
  QmDirectOrReceiverSession(const QmDirectOrReceiverSession&) = delete;
  QmDirectOrReceiverSession& operator=(const QmDirectOrReceiverSession&) = delete;

  // Adds a reference; returns the new count (1 after the first).
  int32_t AddRef() { return m_nRefs.fetch_add(1, std::memory_order_relaxed) + 1; }
  // Drops a reference; returns the new count and deletes the record at 0.
  int32_t Release();

  // Resets the session for reuse as described above; `SessionId` stays.
  // REQUIRES: `SessionLock` held or the record not shared.
  void Empty();
  // Asks the file-server session to stop its current work. Any thread.
  void StopAll(const CStr& sReason);

  // `StoredBytes` += `nDelta`, and the same on both usages.
  // REQUIRES: `SessionLock` held or the record not shared.
  void ChangeStoredBytes(int64_t nDelta);
  // Counts the record as one session of both usages until the next
  // `Empty` or `ReleaseSessionCharge`; a second call before it changes
  // nothing. Any thread.
  void ChargeSession();
  // Gives back the session that `ChargeSession` counted, once. Any thread.
  void ReleaseSessionCharge();

  // Hands the record its file-server session, which it owns from now on
  // (a session it held before is destroyed). `pOps` must outlive the
  // record (a static table).
  void AttachFileSession(QzFileServerSession* p, const QmFileSessionOps* pOps);
  // The file-server session, null when none was attached.
  QzFileServerSession* FileSession() const { return m_pFileSession; }

  CStr SessionId;       // key in the user's `Sessions`
  CStr PeerAddress;     // peer of the last transaction ("unknown" from a relay without one)
  CStr DeviceKey;       // the client device of the session
  CStr ClientUser;      // "fr-user" of the last transaction
  CStr ClientComputer;  // "fr-computer" of the last transaction
  CStr LastVerb;        // verb of the last transaction
  CStr LastUri;         // path of the last transaction, at most 128 characters
  bool Fresh = true;    // created or reset and not yet accepted
  bool ReceiverRunning = false;   // a relay receiver serves the session
  bool IsBrowserSession = false;  // the browser tunnel used it (30-second idle limit)
  bool RelaySsl = false;          // the relay connection uses TLS
  int32_t SecondsToWait = 179;    // idle seconds after which the upkeep may delete it
  QmStoredTxnMap StoredTxns;      // stored transactions by sequence number
  int64_t StoredBytes = 0;        // sum of `ChargedBytes` of the entries of `StoredTxns`
  int32_t SeqCur = 0;             // sequence number of the last transaction taken up
  int32_t SeqFree = 1;            // lowest sequence number still stored
  int64_t LastActivity = 0;       // start of the last transaction (seconds); 0: never
  int64_t OpStartTime = 0;        // start of the file operation in progress; 0: none
  int32_t RelayAttempt = 0;       // attempt of the relayed connection that carries it
  QmDirectOrReceiverUser* OwnerUser = nullptr;  // the user holding it; not owned
  std::atomic<int32_t> BusyCount{0};            // transactions and relay threads using it now
  QzAutoCriticalSection SessionLock{"QmDirectOrReceiverSession"};
  CRefCountingPtr<QmUsage> UserUsage;    // the owner's counts; set before the record is shared
  CRefCountingPtr<QmUsage> ServerUsage;  // the server's counts; set before the record is shared
  int64_t LastFoundTick = 0;  // when the registry last found it; guarded by the owner's UserLock

 private:
  ~QmDirectOrReceiverSession();
  void DropFileSession();

  std::atomic<int32_t> m_nRefs{0};
  std::atomic<bool> m_bSessionCharged{false};     // counted in the usages' `Sessions`
  QzFileServerSession* m_pFileSession = nullptr;  // owned through m_pFileOps
  const QmFileSessionOps* m_pFileOps = nullptr;
};

// The folder-grant cache entry of one ticket key: the credentials and the
// grants that the mediator reported for the key (fileserver/
// qz-folder-grants.h), the outcome of the last fetch, and the home targets
// built from the grants and the server user's account (fileserver/
// qz-home-fs-server.h). Every field is guarded by `Lock`.
class QmServerFolderGrants {
 public:
  using CStr = TAV::CStringT<char>;

  QmServerFolderGrants() { Empty(); }
  QmServerFolderGrants(const QmServerFolderGrants&) = delete;
  QmServerFolderGrants& operator=(const QmServerFolderGrants&) = delete;

  // Forgets the last fetch: no ticket key, no grants, not valid, kind 6
  // "Bad Construct", no time (so the next transaction fetches), no targets
  // built, flags cleared. `SharedSecret` and `Targets` stay until the next
  // fetch and build replace them (neither is read before that).
  // REQUIRES: `Lock` held or the record not shared.
  void Empty();

  CStr TicketKey;                              // the ticket key the grants belong to
  TavUserIdPasswd SharedSecret;                // ticket key and the mediator's secret for it
  QzHomeConnTargetMap Grants;                  // granted folders by folder name
  bool GrantsValid = false;                    // the last fetch succeeded
  TavErrType GrantsErrKind = TavTErr_Failure;  // outcome of the last failed fetch
  CStr GrantsErrText;                          // its text
  QzHomeConnTargets Targets;                   // the home targets, rebuilt from `Grants`
  bool ServerTopMode = false;                  // set by the home file system builder
  bool DirectTranslation = false;              // set by the home file system builder
  bool HomeStuffed = false;                    // targets were built from the current grants
  int64_t GrantsTime = 0;                      // last fetch attempt (seconds); 0 forces a fetch
  QzAutoCriticalSection Lock{"QmServerFolderGrants"};
};

// The registry record of one server user that clients address. The maps
// are guarded by `UserLock`.
class QmDirectOrReceiverUser {
 public:
  using CStr = TAV::CStringT<char>;
  using CSessionMap = TAV::CTavMap<CStr, CRefCountingPtr<QmDirectOrReceiverSession>>;
  using CGrantsMap = TAV::CTavMap<CStr, QmServerFolderGrants>;
  using CRootMap = TAV::CTavMap<CStr, CStr>;
  using CDeviceMap = TAV::CTavMap<CStr, int32_t>;
  using CSignedSessionMap = TAV::CTavMap<CStr, QzCachedSignedSessionEntry>;

  QmDirectOrReceiverUser() = default;
  QmDirectOrReceiverUser(const QmDirectOrReceiverUser&) = delete;
  QmDirectOrReceiverUser& operator=(const QmDirectOrReceiverUser&) = delete;

  int32_t AddRef() { return m_nRefs.fetch_add(1, std::memory_order_relaxed) + 1; }
  // Deletes the record at 0; its maps release their sessions then.
  int32_t Release();

  // The cached answer for the signed session id `sId` (compared with case):
  // true with it in `bValid`, its `LastUse` set to `tNow`. With
  // `nMaxAgeSec` above 0 an answer cached that many seconds ago or more is
  // dropped and false returned, so the mediator is asked again. Takes
  // `UserLock`.
  bool LookupSignedSession(const CStr& sId, int64_t tNow, bool& bValid, int64_t nMaxAgeSec = 0);
  // Caches the answer for `sId` at `tNow`. A full cache first drops the
  // entry used longest ago (of equal times the first in table order).
  // Takes `UserLock`.
  void CacheSignedSession(const CStr& sId, bool bValid, int64_t tNow);

  CStr UserId;  // the registry key, set under `UserLock` by whoever created it
  QzAutoCriticalSection UserLock{"DirectOrReceiverUser"};
  QzUdpReceiverMainServer* UdpReceiver = nullptr;  // the user's UDP receiver; not owned
  CGrantsMap FolderGrants;  // ticket key -> grant cache entry (entries never move)
  CSessionMap Sessions;     // session id -> session
  CRootMap SessionRoots;    // session id -> root folder URL it connected with
  CDeviceMap Devices;       // client device key -> sessions started from it
  CSignedSessionMap SignedSessions;  // signed session id -> the mediator's answer
  TavJsonRpcServiceGroup Services;   // the web interface's JSON methods (owns them)
  QzFileOpService* FileOpService = nullptr;  // the file service in `Services`; not owned
  // What the user's sessions hold; shared with them, never null.
  CRefCountingPtr<QmUsage> Usage{new QmUsage};

 private:
  ~QmDirectOrReceiverUser() = default;
  std::atomic<int32_t> m_nRefs{0};
};
