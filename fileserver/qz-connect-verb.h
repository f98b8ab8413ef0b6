// qz-connect-verb.h: the session file system of a QZTP client session and
// the "Connect" verb.
//
// A client session works on one file system: the home view of its server
// user (the quota home file system "qhome://", `QuotaHomeFileSys`, with the
// user's home targets and their quotas; a registry without it fails the
// session with 500 "Cannot allocate Home FS at qhome://"), or, for a server
// user in server-top mode, the whole server or a "file://" or "smb://"
// folder the client named. The transaction entry (qz-txn-entry.h) builds and
// connects it when a file verb, as a rule "Connect", finds the session
// without one, and answers "Connect" with headers that describe the view:
//
//   "g-root-folder", "g-home-folder", "g-server", "g-server-info"
//   (percent-encoded), and, when the file system was connected by this
//   transaction with a root, 40 body lines "#<n>=<0|1>\n" for the boolean
//   properties 20 to 59 (property 40 is 0 on an official storage server).
//
// Containment: a root with a ".." component is refused (400) before any
// file system is made; a root of the home view that is there but is no
// folder, or is a link, is refused (500, "file_session.ConnectFS: cannot
// set root folder: ...") and the session keeps no file system, so every
// later verb connects again and is refused the same way; an accepted root
// is set again, so that the local disk holds it as a descriptor
// (`QzFileServerSession::CheckConnectedRoot`). Below the root, the home
// file system keeps every path inside its targets and the local disk
// refuses links that leave them.
//
// The functions live in qz-txn-entry-internal.h with the transaction's
// state (`QzConnectSessionFs`, `QzAnswerConnect`); this header names the
// helpers that tests and the browser tunnel share.
#pragma once

#include "portable/core/tav-string.h"

// The root folder as the session keeps it: a root that begins with "/"
// and holds "://" loses its first character; one without "/" in front and
// without "://" gets one; any other stays. An empty root stays empty.
TAV::CStringT<char> QzNormalizeSessionRoot(const TAV::CStringT<char>& sRoot);

// Whether `sRoot` (a path or URL) holds a ".." component (separators "/"
// and "\"; percent-encoded dots count too).
bool QzRootLeavesItsFolder(const TAV::CStringT<char>& sRoot);
