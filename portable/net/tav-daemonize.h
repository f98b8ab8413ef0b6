// tav-daemonize.h: turning a server process into a daemon, routing its
// stop signals to a handler, and the process limits of a server.
//
// `QzDaemonizeServer` is called once the servers are bound and before
// their threads start. With a system user id it switches the process to
// that user (`QzSetProcessUidGid`), starts the inter-process locks and
// detaches it from its terminal (daemon(0, 0)); in every case it raises
// the limits of a busy server (`QzSetupServerForBigDeeds`) and routes
// SIGINT and SIGTERM to the handler. A failed switch fails the call: a
// server never goes on serving as root when it was told to drop it.
//
// Limits (tav-process-limits.cpp). Each setter raises one limit to the
// value asked for, at most to the hard limit, and never lowers it; each
// writes dated lines to the process log: "=== <what> original: %ld ===",
// then, when it changes anything, "=== <what> adjust to %ld ===" and
// "=== <what> new: %ld bytes ===", or "=== Cannot set <what>: err=%d (%s)
// ===" when the system refuses. <what> is "File Handles", "Stack Size",
// "Max Threads" or "Core File Size".
//
// The identity. The user is looked up in the passwd database (a decimal
// id or a login name; one without an entry is refused, so that no id
// nobody knows runs the server). Its group is the one given, or the
// user's primary group when none is ("/service=1000:"); its supplementary
// groups are the user's in the group database, as at a login. Root sets
// the groups, then the real, effective and saved group, then the user;
// afterwards every id is checked and uid 0 must be out of reach, else the
// switch fails and the server does not start.
//
// Signals. The handler does not run in a signal context: the two signals
// are blocked in the calling thread (and so in every thread it starts
// later) and one thread of this layer waits for them with sigwait and
// calls the handler as an ordinary function. The handler may therefore
// take locks and stop servers. Call it on the main thread before any
// server thread starts, so that no thread has the signals unblocked.
//
// Thread-safety: start-up only; a repeated call (a restart of the
// servers) keeps the first identity and handler thread and only replaces
// the handler.
#pragma once

#include "portable/core/tav-base.h"
#include "portable/core/tav-string.h"

using TavSignalHandlerFn = void (*)(int nSignal);

// Switches the whole process to the user `sUid` and the group `sGid` (empty:
// the user's primary group) with the user's supplementary groups (see the
// file comment). Without root rights only the process's own ids can be
// taken. Failures (kind 6; the process may then hold some of the new ids
// and must not go on serving): "unknown user %s: no entry in the passwd
// database", "unknown group %s", "setgroups: ", "setgid: ", "setuid: "
// with the system's text, "the process ids did not all change", "root
// could be regained after the switch", "group 0 could be regained after
// the switch".
bool QzSwitchProcessIdentity(const TAV::CStringT<char>& sUid, const TAV::CStringT<char>& sGid,
                             TavTermErr& err, TAV::CStringT<char>& sErr);

// The identity switch of a daemon: `QzSwitchProcessIdentity`, with the
// failure text prefixed "Cannot SetProcessUidGid: " and written to the
// process log.
bool QzSetProcessUidGid(const TAV::CStringT<char>& sUid, const TAV::CStringT<char>& sGid,
                        TavTermErr& err, TAV::CStringT<char>& sErr);

// See the file comment. `sUid` and `sGid` as for `QzSwitchProcessIdentity`;
// an empty `sUid` keeps the process as it is (in the foreground). The
// inter-process lock folder is started with its default only when none is
// set yet (a failure is logged, "TavInterprocessMutexStartUp: error=%s").
// Failures (kind 6): "Cannot SetProcessUidGid: " + the switch's text,
// "daemon: ...", "Cannot set signal handler for SIGINT".
bool QzDaemonizeServer(const TAV::CStringT<char>& sUid, const TAV::CStringT<char>& sGid,
                       TavSignalHandlerFn pfnHandler, TavTermErr& err, TAV::CStringT<char>& sErr);

// The soft limit of open files (RLIMIT_NOFILE), raised to `nWanted`.
void QzSetFileHandles(unsigned int nWanted);
// The stack size of threads started from now on (the process's default
// thread attributes), raised to `nBytes`.
void QzSetStackSize(unsigned int nBytes);
// The soft limit of threads of the user (RLIMIT_NPROC), raised to `nThreads`.
void QzSetMaxThreads(unsigned int nThreads);
// The soft limit of core file sizes (RLIMIT_CORE), raised to `nBytes`; a
// negative value asks for no limit.
void QzSetCoreFileSize(int nBytes);
// `QzSetStackSize(0x80000)` (512 KiB), then `QzSetMaxThreads(9999)`.
void QzSetupServerForBigDeeds();
