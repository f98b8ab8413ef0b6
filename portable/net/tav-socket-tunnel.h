// tav-socket-tunnel.h: `QzRunSocketTunnel`, the relay of bytes in both
// directions between two connected sockets.
//
// The relay carries bytes between the client side and the server side
// until both have closed in order, one fails, the tunnel stays idle for 90
// seconds or a stop is asked; an optional mirror gets a copy of what the
// client sends (bytes from the mirror are read and dropped). It runs on
// the calling thread over non-blocking sockets with one poll per pass.
//
// Flow control: each endpoint has a 256 KiB send queue; a source is not
// read while any of its destinations' queues is full. A half-close (end of
// stream) from one side is passed on (the other side's sending direction
// is shut down) once every byte before it has been delivered. TLS reads
// and writes that must be repeated when the socket is readable or writable
// are kept apart from plain readiness. Between two plain sockets without a
// mirror the bytes move inside the kernel (splice(2) through a pipe that
// counts as part of the queue); SIGPIPE is then blocked on the calling
// thread while the relay runs, and the old mask comes back at its end.
//
// Failures of one side: the failed side is closed at once and the other
// side's queue is delivered for at most 3 seconds (the drain); the relay
// then fails with kind 4 and "ClientPipe: " or "ServerPipe: ", the
// operation ("send", "receive", "send shutdown", "TavSockSelect"), ": " and
// the socket's error. Errors of the mirror only drop the mirror.
//
// Thread-safety: the three sockets are used by the calling thread alone.
// A stop through `pCallbacks` is noticed within about a second (the
// longest wait), or at once when another thread aborts one of the sockets.
#pragma once

#include "portable/core/tav-base.h"
#include "portable/core/tav-copy-callbacks.h"
#include "portable/core/tav-string.h"
#include "portable/net/tav-socket.h"
#include "portable/sys/tav-time.h"

// Relays between `client` and `server` (and copies the client's bytes to
// `pMirror` when not null). `sTag` begins every log line (to `pCallbacks`;
// none without callbacks). `tNow` is set to the current time after every
// wait that found work. `pRecd` grows by the bytes read from the client
// and the server side, `pSent` by those written to them (either may be
// null; the mirror is not counted).
//
// True: both sides closed in order (both then closed gracefully), a stop
// (`sErr` begins "User Stop: "), the idle expiry or nothing left to wait
// for (the sockets then stay open for the caller). False: a set-up failure
// ("client_pipe: ", "server_pipe: " or "mirror_pipe: " + the error, before
// any byte moves), the outcome of a drain (kind 4, see the file comment),
// or an error of a wait or of the draining side itself.
bool QzRunSocketTunnel(vSocket& client, vSocket& server, vSocket* pMirror,
                       const TAV::CStringT<char>& sTag, CTime& tNow, unsigned long long* pRecd,
                       unsigned long long* pSent, ICopyCallbacks* pCallbacks, TavTermErr& err,
                       TAV::CStringT<char>& sErr);
