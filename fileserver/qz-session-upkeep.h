// qz-session-upkeep.h: removal of idle client sessions from the registry
// (`g_file_server_users`), stopping every session, and emptying the
// registry when the server stops.
//
// Nothing in the protocol closes a session for good, so the server removes
// sessions that stay idle. A cleanup pass visits every session and deletes
// one when all of these hold:
//  - idle (now - `LastActivity`) is at least its time to wait: 30 seconds
//    for a session the browser tunnel used, 180 while its file system
//    monitors folders, else `SecondsToWait` (179, or 10 after "Disconnect");
//    a session never active (idle -1) is never deleted for idleness;
//  - `BusyCount` below 2 (a relay receiver alone holds 1), no file verb
//    running and no snapshot held.
// Deleting removes the session from its user's `Sessions` and lowers its
// device's count in `Devices` (the device goes when its last session goes),
// then empties the record, which frees its stored transactions at once
// (the record itself goes with its last reference).
//
// Locks: the pass never holds two registry locks at once. It copies the
// keys under one lock and looks each up again under the next; a session
// whose `SessionLock` is held at that moment is left for a later pass. A
// session is taken out of its user's map only when no transaction found it
// since it was judged idle (its `BusyCount` has not grown), so a
// transaction never runs on a record the pass empties.
//
// Logging: a pass writes one line, "Cleanup Sessions: users=%d sessions=%d
// deleted=%d locked=%d" at level 3 (the sessions it visited, deleted, and
// found locked and left), and one line per session it deletes ("Deleting
// Session: Inactive: " + id at level 2); never a line per session kept, so
// the log grows with the sessions that end, not with passes times sessions.
//
// Thread-safety: every function may be called from any thread; passes may
// run at once (each session is judged under its own lock).
#pragma once

#include <atomic>
#include <cstdint>

#include "portable/core/tav-string.h"
#include "portable/net/tav-server-progress.h"

// Users, sessions and (when the device table was produced) client devices
// seen by the last cleanup pass.
extern std::atomic<int32_t> g_nDirRecvUsers;
extern std::atomic<int32_t> g_nDirRecvSessions;
extern std::atomic<int32_t> g_nDirRecvClients;

// One cleanup pass over every user's sessions, deleting idle ones (above).
// With `bListSessions` / `bListDevices` appends the HTML tables of sessions
// ("Main Sessions") and client devices ("Client Devices") to `sHtml`.
// Log lines go to `pProgress` (may be null). Always true: users or sessions
// that disappear meanwhile are skipped.
bool QzCleanupDirectOrReceiverSessions(bool bListSessions, bool bListDevices,
                                       QzServerProgress* pProgress, TAV::CStringT<char>& sHtml);

// Asks the file system of every session to stop its current work.
void QzStopAllSessions(const TAV::CStringT<char>& sReason);

// Removes every user record, with all its sessions, from the registry.
// The server daemon calls it after it has stopped its server tree. A
// record that a thread still holds lives on until that thread lets go; a
// session's `OwnerUser` is cleared so that it never points at a user that
// went.
void QzRemoveDirectServerSessions();
