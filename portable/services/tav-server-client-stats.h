// tav-server-client-stats.h: the request statistics of an official server
// (a forwarder or a storage server): what kinds of clients come (TLS mode,
// client program and version, operating system), how many distinct
// addresses, and per address (portable/ipinfo/tav-ip-tree.h) the bytes
// every transaction moved.
//
// Counts only grow while the process runs. Thread-safety: any thread;
// one lock guards the counters, held only to update or copy them.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "portable/core/tav-copy-callbacks.h"
#include "portable/core/tav-string.h"

class TavHttpServerTxn;

// Counts the transaction's client: its TLS mode ("plain" without TLS), its
// client program with version, and its operating system (from the fields
// that `TavHttpGetClientBrowserOs` filled), and one more address when
// `bIsNewAddr`.
void TavProcessUserAgentEtc(const TavHttpServerTxn& txn, bool bIsNewAddr);
// Adds the transaction's received and sent bytes to its client address's
// node and its parents; logs "Txn <address> <in>/<out> bytes <ok|failed>"
// at level 3 through `pCallbacks` (may be null). `sText` (the route's
// error text) is added to a failed line.
// Also counts it as `TavCountServedTxn` does.
void TavProcessTxnOutgoing(const TavHttpServerTxn& txn, bool bResult,
                           const TAV::CStringT<char>& sText, ICopyCallbacks* pCallbacks);
// Counts one served transaction and its received and sent bytes in the
// totals (`nTxns`, `nBytesIn`, `nBytesOut`) alone: what every server keeps
// for its status pages, official or not; nothing per address or client.
void TavCountServedTxn(const TavHttpServerTxn& txn);

// A copy of the client counters, for pages.
struct TavClientStats {
  std::map<std::string, int64_t> tlsModes, clients, systems;
  int64_t nAddresses = 0;
  int64_t nTxns = 0, nBytesIn = 0, nBytesOut = 0;
};
TavClientStats TavGetClientStats();
