// qz-storage-ops.h: the storage operations that the mediator asks of a
// storage server (a server with the user "storage"), over plain HTTP POST
// requests whose path begins with "/Med" (any case). The router hands them
// here only when the connection's peer is one of the mediator's addresses.
//
// Routes (the path's prefix, any case; the rest is the query):
//   "/MedDiskUsage?"    touser, tocomp, tofolder, frpath: the storage key's
//                       usage as form data "key, size, txns, xfer, used",
//                       measured again when the cached figures are older
//                       than a day (g_Server_QuotaUsage_DB).
//   "/MedDeleteFolder?" path: empties a storage folder below "/mnt/"; with
//                       the headers touserid and tocompid also drops the
//                       storage user's cached grants of that user and the
//                       key's quota figures; next to a "/_store" folder
//                       its ".stats.tic" goes too.
//   "/MedCopyProgress"  every running copy as "<p> @<key> = <status>".
//   "/MedCopyFolder?"   path (the source URL, "qztps://" or "file://" with
//                       "/mnt/" in it), headers touserid and tofolder (the
//                       destination below "/mnt/"): with an empty header
//                       "attempt" starts a background copy (201 "Started
//                       Op", the key in the body; the connection then
//                       stays with the request until the copy ends);
//                       with "attempt" set, the progress of the copy of
//                       header "key": 206 with a status line while it
//                       runs, 200 when it ended well, 500 "MedCopyFolder
//                       Final ERR: " + its error otherwise.
// Refusals are 500 with the text as reason (kind 9); a storage folder that
// a client session uses is refused with "The storage <path>is used by
// User Session <id>" (the text joins without a space, as callers know it).
//
// Where storage may be touched: the folder to empty and the copy's
// destination must begin with "/mnt/" exactly (case matters on this
// system: "/MNT" is another folder), have no "." or ".." component, and
// their real path (every link resolved; for a destination that does not
// exist yet, that of its deepest existing parent) must lie below "/mnt/"
// too, so that a link cannot lead a deletion or a copy out of the storage.
// A folder to empty needs more than three "/" in both forms.
//
// A deletion tests the client sessions first and deletes nothing when one
// uses the folder (or while a copy into it runs).
//
// Threads: each request on its connection's thread; copies on their
// workers' threads (qz-back-worker.h). Locks as in qz-server-sessions.h;
// `g_BackWorkers_lock` is never held with another.
#pragma once

#include "portable/core/tav-base.h"
#include "portable/core/tav-string.h"

class TavHttpServerTxn;
class vSocket;
class QzServerProgress;

// Answers one storage request; the result is the reply's send (for a
// started copy, after the copy has ended). `pProgress` (may be null) gets
// the log lines at level 2.
bool QzProcessStorageFileOps(TavHttpServerTxn& txn, vSocket& sock, QzServerProgress* pProgress,
                             TavTermErr& err, TAV::CStringT<char>& sErr);

// Whether `sPath` may be touched as storage (see above): the text checks,
// and the real path's. `nMinSlashes`: the least number of "/" both forms
// need (0: no bound).
bool QzIsStoragePath(const TAV::CStringT<char>& sPath, int nMinSlashes);

// The local folder a connected session's file system shows as its root,
// or empty when it has none on this computer.
class QzFileSys;
TAV::CStringT<char> QzLocalRootOfFs(QzFileSys& fs);
