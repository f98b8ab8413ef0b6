// local-fs-registry.h: fills the file-system registry with the backends of
// this build (filesys/qz-file-sys-lib.h).
//
// The registry lives in filesys/, below the backends, so it cannot name
// them; the program's start-up (and a test program) calls this instead.
// Kinds registered, in this order: the local file system (`UnixFileSys`,
// "file://"), home folders (`HomeFileSys`, "home://") and the transfer
// protocol (`QzspFileSys`, "qztps://"; registered here, the one folder
// that sees both the registry and that backend), then home folders with
// quota (`QuotaHomeFileSys`, "qhome://"), on which the file server's
// sessions run, and the encrypting overlay (`EncryptedFileSys`,
// "encr://"). The kinds of later backends (SFTP, SMB) join this list in
// that order as they are built, so that lookups keep preferring the same
// kinds.
//
// A program that links further backends names their makers after these
// (the client adds the WebDAV file system); the daemon registers only the
// kinds above, so nothing that reaches it opens other kinds of URL.
//
// Thread-safety: run once at start-up, before other threads use the
// registry; a second call does nothing.
#pragma once

#include "filesys/qz-file-sys-lib.h"
#include "portable/core/tav-base.h"
#include "portable/core/tav-string.h"

// `FileSysLib::Init` (tag "QzLocalFileSysInit") with the kinds above,
// `sProfileFolder` as the profile and temporary folder and the account
// manager hook (null when the program has no account manager). True when
// the registry is filled; on failure the error of `FileSysLib::Init`.
bool QzLocalFileSysInit(const TAV::CStringT<char>& sProfileFolder,
                        QzGetAccountManagerFunc pfnGetAccountManager, TavTermErr& err,
                        TAV::CStringT<char>& sErr);
// The same with the kinds of `apfnExtra` (`nExtra` makers) after the ones
// above; at most `kQzFileSysPlaces` kinds in all.
bool QzLocalFileSysInit(const TAV::CStringT<char>& sProfileFolder,
                        QzGetAccountManagerFunc pfnGetAccountManager,
                        const QzFileSysMaker* apfnExtra, int nExtra, TavTermErr& err,
                        TAV::CStringT<char>& sErr);
