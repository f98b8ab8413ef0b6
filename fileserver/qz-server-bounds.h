// qz-server-bounds.h: the bounds on what clients can make the file server
// hold, per server user and for the whole server, and the server's own
// counts of what it holds (`QzServerUsage`).
//
// Four things grow with what clients ask for and are bounded here:
//  - open files: descriptors that "OpenFile", "OpenFileEx", "OpenDownload"
//    and "OpenLockedFile" open under a descriptor number the session does
//    not have open yet, until a close verb or the end of the session's
//    file system gives them back (qz-file-server-session.h);
//  - sessions: the registry's sessions (qz-server-sessions.h); a new one
//    past a bound first makes room by removing the user's oldest idle
//    session, and is refused only when none can go;
//  - stored reply bytes: what the stored transactions hold for resends
//    (qz-seqno.h); past the server's bound the oldest replies of idle
//    sessions go first, whoever's; past a bound a session then lets its
//    own oldest stored transactions go, and a file verb is refused only
//    when the session has none left to give (never when its user stores
//    nothing at all);
//  - requests in progress per login: a transaction holds one from the
//    moment its login passed (before its body is read) until its reply
//    has gone, so that one login cannot hold every connection thread of
//    the server with bodies it sends slowly; past the bound the request is
//    refused with its body unread and its connection closed after the
//    reply (`QzRequestSlot`).
// Every refusal is status 503 with kind `kQzErrBound` and a text that names
// the bound ("too many open files for this user (bound 4096)").
//
// The defaults are far above what a heavy client needs (a mounted volume
// with hundreds of files open, several parallel sessions, each with its 12
// stored replies of a megabyte) and far below what exhausts the machine:
//
//   open files per user           4096
//   open files on the server      3/4 of the process's descriptor limit
//                                 (RLIMIT_NOFILE, soft, at the first use),
//                                 so that a quarter stays for connections
//                                 and logs
//   sessions per user             256
//   sessions on the server        4096
//   stored reply bytes per user   256 MiB
//   stored reply bytes on server  1 GiB
//   requests in progress per login  64 (an eighth of the default 512
//                                 connections)
//
// Thread-safety: every function may be called from any thread; a new bound
// applies to the next charge, nothing already held is taken away.
#pragma once

#include <cstdint>

#include "portable/core/tav-base.h"
#include "portable/core/tav-string.h"
#include "qztp/qm-server-session.h"

inline constexpr int64_t kQzDefaultOpenFilesPerUser = 4096;
inline constexpr int64_t kQzDefaultSessionsPerUser = 256;
inline constexpr int64_t kQzDefaultSessionsServer = 4096;
inline constexpr int64_t kQzDefaultStoredBytesPerUser = 256LL * 1024 * 1024;
inline constexpr int64_t kQzDefaultStoredBytesServer = 1024LL * 1024 * 1024;
inline constexpr int64_t kQzDefaultRequestsPerLogin = 64;

// The error kind and status of a refusal for a bound.
inline constexpr TavErrType kQzErrBound = TavTErr_NoResources;
inline constexpr int kQzBoundStatus = 503;

struct QzServerBounds {
  int64_t nOpenFilesPerUser = kQzDefaultOpenFilesPerUser;
  int64_t nOpenFilesServer = 0;  // 0 in a default record: from the descriptor limit
  int64_t nSessionsPerUser = kQzDefaultSessionsPerUser;
  int64_t nSessionsServer = kQzDefaultSessionsServer;
  int64_t nStoredBytesPerUser = kQzDefaultStoredBytesPerUser;
  int64_t nStoredBytesServer = kQzDefaultStoredBytesServer;
  int64_t nRequestsPerLogin = kQzDefaultRequestsPerLogin;
};

// The bounds in force: the defaults above until `QzSetServerBounds`.
QzServerBounds QzGetServerBounds();
// Puts `bounds` in force; a field of 0 or less takes its default.
void QzSetServerBounds(const QzServerBounds& bounds);

// The counts of everything the server holds (one record for the process).
QmUsage& QzServerUsage();

// What a bound applies to.
enum class QzBoundKind { kOpenFiles, kSessions };

// Adds one unit of `eKind` to `pUser` (may be null: no user bound) and to
// the server's counts. False, with nothing added, when either would pass
// its bound: `err` `kQzErrBound`, `sErr` naming the bound ("too many open
// files for this user (bound 4096)", "... on this server ...").
bool QzChargeOne(QzBoundKind eKind, QmUsage* pUser, TavTermErr& err, TAV::CStringT<char>& sErr);
// Gives back one unit that `QzChargeOne` added.
void QzReleaseOne(QzBoundKind eKind, QmUsage* pUser);
// Whether one more unit of `eKind` stays within both bounds; false with
// the same error as `QzChargeOne`. Adds nothing (for sessions, which the
// record charges itself: `QmDirectOrReceiverSession::ChargeSession`).
bool QzRoomForOne(QzBoundKind eKind, const QmUsage* pUser, TavTermErr& err,
                  TAV::CStringT<char>& sErr);

// False when the stored reply bytes of `pUser` (may be null) or of
// `pServer` (may be null) have reached their bound: `err` `kQzErrBound`,
// `sErr` naming it ("stored replies of this user reached their bound of
// 268435456 bytes", "... on this server ...").
bool QzStoredBytesBelowBounds(const QmUsage* pUser, const QmUsage* pServer, TavTermErr& err,
                              TAV::CStringT<char>& sErr);

// One request in progress of one login, held while the object lives.
class QzRequestSlot {
 public:
  QzRequestSlot() = default;
  ~QzRequestSlot();
  QzRequestSlot(const QzRequestSlot&) = delete;
  QzRequestSlot& operator=(const QzRequestSlot&) = delete;

  // Takes a slot of `sLogin` (the name the login passed with). False, with
  // nothing taken, when the login already has the bound in progress:
  // `err` `kQzErrBound`, `sErr` "too many requests in progress for this
  // login (bound 64)". REQUIRES: no slot held by this object.
  bool Take(const TAV::CStringT<char>& sLogin, TavTermErr& err, TAV::CStringT<char>& sErr);

 private:
  TAV::CStringT<char> m_sLogin;
  bool m_bHeld = false;
};

// The requests of `sLogin` in progress now. Any thread.
int64_t QzRequestsInProgress(const TAV::CStringT<char>& sLogin);
