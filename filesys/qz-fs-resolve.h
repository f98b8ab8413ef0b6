// qz-fs-resolve.h: turning a bare URL into something a file system can
// connect with, through the server accounts an account manager keeps:
// folder coordinates for a URL a user typed or a link carries
// (`QzResolveByUrl`), and the credentials of an SMB share among the SMB
// server accounts (`QzLookupSmbCredentials`).
//
// Both reach the accounts only through `IAccountManager` (which guards its
// own data) and run on the caller's thread; the registry lookups take no
// lock.
#pragma once

#include "filesys/qz-account-manager.h"
#include "filesys/qz-folder-coords.h"
#include "portable/core/tav-copy-callbacks.h"
#include "portable/core/tav-string.h"

// Fills `coords` for `sUrl`: the registered kind of the URL, then the
// account it belongs to: "file://" URLs the local account "file://@";
// otherwise the candidates are the kind's accounts (`ListAccountsForFs`
// with the kind's display name), kept when their user id equals the URL's
// user (written before "@", "%40" standing for "@"); for kinds whose hosts
// name accounts (property 27) and a host "comp.user.zemo", the user is the
// host's second part and the first candidate wins; otherwise those on the
// URL's host (letter case ignored), preferring for kinds told apart by
// home folder (property 114) the ones whose home folder is the URL's first
// folder. The manager then completes the connection (`ResolveConnAM`), and
// its URL becomes `sUrl` without the user part.
// Failures (kind 6): "no file system to resolve '%s'", the URL parser's
// text, "empty hostname in '%s'", "no server in QZTP URL '%s'", "no
// matching account for '%s'", or the manager's text; `coords` is then
// reset or partly filled and to be discarded. Accounts that cannot be read
// are left out.
bool QzResolveByUrl(IAccountManager& am, const TAV::CStringT<char>& sUrl, QzFolderCoords& coords,
                    TavTermErr& err, TAV::CStringT<char>& sErr);

// Finds a user id and password for the SMB share of `sUrl` among the
// accounts of the "smbd://" kind on the same server (URL "smbd://" +
// server, letter case ignored) that have both a user id and a password:
// the first whose home folder is the URL's folder, else the first on the
// server. True when found; `sUser` and `sPassword` change only then.
// `pCallbacks` (may be null) receives the level-2 log lines.
bool QzLookupSmbCredentials(IAccountManager& am, const TAV::CStringT<char>& sUrl,
                            TAV::CStringT<char>& sUser, TAV::CStringT<char>& sPassword,
                            ICopyCallbacks* pCallbacks);
