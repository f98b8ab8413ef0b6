// tav-daemonize.h: turning a server process into a daemon and routing its
// stop signals to a handler.
//
// `QzDaemonizeServer` is called once the servers are bound and before
// their threads start. With a system user id it switches the process to
// that group and user and detaches it from its terminal (daemon(0, 0));
// in every case it routes SIGINT and SIGTERM to the handler.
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

// See the file comment. `sUid` and `sGid` are decimal ids or names; an
// empty `sUid` keeps the process as it is (in the foreground). Failures
// (kind 6): "unknown user %s", "unknown group %s", "setgid: ...",
// "setuid: ...", "daemon: ...", "Cannot set signal handler for SIGINT",
// "Cannot set signal handler for SIGTERM".
bool QzDaemonizeServer(const TAV::CStringT<char>& sUid, const TAV::CStringT<char>& sGid,
                       TavSignalHandlerFn pfnHandler, TavTermErr& err,
                       TAV::CStringT<char>& sErr);
