// qz-home-fs-server.h: the home view of a server user: which top-level
// folders a client session of the user sees.
//
// A client does not see the server's disk but a small set of named folders
// (home targets, `QzHomeConnTarget`), each mapped to a folder of the server.
// `QzStuffHomeFsForServerTop` works the set out from the user's account and
// the folders that the mediator granted (the grant record of the session's
// ticket key) and leaves it in the record's `Targets`, with two modes of the
// home file system that the caller then creates from them:
//
//   CRITSEC_LOCK(rec.Lock) ...
//   if (!QzStuffHomeFsForServerTop(acct, bStorage, bCheckMapped, &rec, cb, err, sErr)) ...
//   HomeFileSys* fs = ...FileSysLib::CreateByUrl("home://")...;
//   fs->ServerTopMode = rec.ServerTopMode;  fs->DirectTranslation = rec.DirectTranslation;
//   fs->Targets = rec.Targets;  fs->ConnectFS(...);
//
// Which folders, in this order of precedence:
//  1. grants present: exactly one target per grant (own folders dropped);
//     a grant with an empty folder name makes the one grant the root itself
//     (`DirectTranslation`);
//  2. otherwise the account's own folders: its home mapping (one target per
//     entry; "R" before the path makes it read-only) or else its home
//     folder (read-only when the account is), and whatever the server
//     daemon's hook (`g_pAppendServerHomeTargets`) appends;
//  3. nothing of these: an administrator sees the whole server
//     (`ServerTopMode`, no targets); anyone else is refused.
//
// Containment. A target path (home folder, mapped folder or granted folder)
// that holds a ".." component is refused (kind 7,
// "Home target path leaves its folder: " + path), never resolved into some
// other folder. Below a target the home file system keeps every path, and
// the local disk every link, inside the target.
//
// Quotas. A target with a quota (`QuotaBytes` above 0) has its quota set
// in the process-wide quota database (backends/local/server-quota.h) and
// its usage entry loaded for its local folder (a storage folder below a
// "/_store/" component: for the folder cut after that "/_store"), so that
// the session's first write knows how much space is used. A failed load
// does not fail the call: it is logged, left in the error pair, and the
// quota file system refuses growth under that key until a load succeeds.
//
// Thread-safety: the caller holds the grant record's `Lock` for the whole
// call (it rewrites `Targets` and may change entries of `Grants`).
#pragma once

#include "fileserver/qz-serv-account.h"
#include "filesys/qz-home-conn-target.h"
#include "portable/core/tav-base.h"
#include "portable/core/tav-copy-callbacks.h"
#include "portable/core/tav-string.h"
#include "qztp/qm-server-session.h"

// The server daemon's source of further home folders of a user without
// grants: appends targets to the list (keeping those it holds), false with
// an error when it cannot. Null (the default) in every other program; set
// once at start-up, before the file server runs.
using QzAppendServerHomeTargetsFn = bool (*)(const QzServAccount& acct, QzHomeConnTargets& targets,
                                             ICopyCallbacks* pCallbacks, TavTermErr& err,
                                             TAV::CStringT<char>& sErr);
extern QzAppendServerHomeTargetsFn g_pAppendServerHomeTargets;

// Builds `pGrants->Targets` (emptied first), `ServerTopMode` and possibly
// sets `DirectTranslation` (never clears it) as the file comment says.
// `bStorageMode`: the store's `OfficialStorage` (grants then get
// `CaseInsensitive` 1, in `Grants` itself); `bCheckMappedFolders`: mapped
// folders that are no existing local folder are left out. True when the
// record holds a usable view (targets, or server-top mode). Failures (kind
// 6 unless a called routine set another; `Targets` may then hold part of a
// list, to be discarded): "mapped home folders unavailable", "Cannot load
// dynamic server home folders: " + the hook's text (its kind), "Limited
// (Home) user cannot connect to Server Root Folder: " + user id, "Grant
// QZTP 2: empty m_sQuotaStorageKey name in grant", "Grant QZTP: more than
// one grant in Direct Translation mode", "Bad Storage URL: " + URL, "Bad
// URL for Quota: " + URL, and kind 7 "Home target path leaves its folder: "
// + path. A null `pGrants`: kind 6 "QzStuffHomeFsForServerTop: no grants
// record".
bool QzStuffHomeFsForServerTop(const QzServAccount& acct, bool bStorageMode,
                               bool bCheckMappedFolders, QmServerFolderGrants* pGrants,
                               ICopyCallbacks* pCallbacks, TavTermErr& err,
                               TAV::CStringT<char>& sErr);
