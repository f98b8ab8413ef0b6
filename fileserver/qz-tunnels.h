// qz-tunnels.h: the tunnel verbs of the transfer protocol, with which the
// server user's own clients reach services of this computer over their
// QZTP connection:
//   "BuildTcpTunnel"  path "host:port", or "host:port/s" (any case) for
//                     TLS towards the end point: connects, answers 200
//                     "OK", then relays both directions between the
//                     client's connection and the end point until one
//                     closes (the connection carries nothing else after);
//   "CheckAvailableServices"  path "remote-desktop": 200 with
//                     "x-service-rdc-port", "x-service-vnc-port" and
//                     "x-service-webproxy-port" (0 with an
//                     "x-service-...-error" for a service not offered);
//   "GetOsUserAccounts"  the computer's accounts as `TavOsUserProps` Tic
//                     records in the body (through the daemon's hook).
// The transaction entry lets only the server user itself come here.
// Error replies carry the current error kind and the text (CR and LF as
// "_") as reason.
#pragma once

#include "portable/core/tav-base.h"
#include "portable/core/tav-string.h"

class TavHttpServerTxn;
class vSocket;
class QzServerProgress;

// The computer's accounts as Tic records; installed by the daemon, which
// owns the platform's account list. Null: "GetOsUserAccounts" fails 500.
using QzListOsUserAccountsFn = bool (*)(TAV::CStringT<char>& sTicBody, TavTermErr& err,
                                        TAV::CStringT<char>& sErr);
extern QzListOsUserAccountsFn g_pQzListOsUserAccounts;

// Serves one tunnel verb; the result of its reply's send, or of the relay
// for "BuildTcpTunnel". Another verb: false, kind 6, "Not a Tunnel txn: " +
// verb, nothing sent.
bool QzProcessTunnelTxns(TavHttpServerTxn& txn, const TAV::CStringT<char>& sSessionId,
                         vSocket& sock, QzServerProgress* pProgress, TavTermErr& err,
                         TAV::CStringT<char>& sErr);
