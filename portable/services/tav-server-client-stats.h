// tav-server-client-stats.h: the traffic accounting of an official server
// (a forwarder or a storage server).
//
// Before a request is routed, `TavProcessUserAgentEtc` counts, for the
// first request of a client address, its TLS mode, client program, program
// version and operating system in the five client tables below, and copies
// the client program, system and version into the calling thread's
// statistics record. Once the request is answered, `TavProcessTxnOutgoing`
// adds its bytes to every level of the address tree
// (portable/ipinfo/tav-ip-tree.h), weighs it (`TavComputeTxnWeight`) and
// records it as one access of the address, a success or an error of the
// last hour.
//
// The tables and totals only grow while the process runs. Every server,
// official or not, also counts its requests and bytes for the status
// pages (`TavCountServedTxn`).
//
// Thread-safety: any thread. `g_global_stats_cs` guards the five tables and
// their totals; a node's `m_cs` its access list.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "portable/core/tav-copy-callbacks.h"
#include "portable/core/tav-rbmap.h"
#include "portable/core/tav-string-traits.h"
#include "portable/core/tav-string.h"
#include "portable/sys/tav-lock.h"

class TavHttpServerTxn;
struct TavIPaddrAggrNode;
struct TavIPaddrStats;

using TavClientStatsTable = TAV::CRBMap<TAV::CStringT<char>, int64_t>;
// Key: the TLS mode ("/ssl-modes"); counted only while `g_bDoSSLmodeStats`
// is on, which nothing turns on.
extern TavClientStatsTable g_SSLmodeStats;
extern int64_t g_nSSLmodes_total;
extern bool g_bDoSSLmodeStats;
// Key: client "^" version ("/browser-ver").
extern TavClientStatsTable g_BrowserVer_stats;
extern int64_t g_nBrowserVer_total;
// Key: client ("/browser-total").
extern TavClientStatsTable g_BrowsersType_stats;
extern int64_t g_nBrowsersType_total;
// Key: system "^" sortable version "^" display text ("/os-ver-detail").
extern TavClientStatsTable g_OSVer_detailed;
extern int64_t g_nOSVer_detailed_total;
// Key: system ("/os-ver-summary").
extern TavClientStatsTable g_OSVer_summary;
extern int64_t g_nOSVer_summary_total;
extern QzAutoCriticalSection g_global_stats_cs;

// Counts the client of a new address (`bIsNewAddr`: the request's lookup
// made the address's statistics) in the five tables (a key holding one of
// | < > \ " ' is counted under "-corrupted-client-", "-corrupted-clientver-",
// "-corrupted-osver-detail-" or "-corrupted-osver-summary-"), and sets the
// calling thread's client type, system and version (for a client whose
// name begins with "qztp", any case, the user-agent's version vector).
void TavProcessUserAgentEtc(const TavHttpServerTxn& txn, bool bIsNewAddr);
// Accounts the answered transaction on its client address: bytes on every
// level of the tree, one access (weight, bytes, verb, URI, status, reason,
// the declared body length as "1,234", `sSite` when not empty) and one
// success (`bResult`) or error of the hour; sets `txn.m_pIpAccess`, valid
// until a later access of the address may free it. Also counts it as
// `TavCountServedTxn` does. Logs at levels 3 and 5 through `pCallbacks`
// (may be null).
void TavProcessTxnOutgoing(TavHttpServerTxn& txn, bool bResult, const TAV::CStringT<char>& sSite,
                           ICopyCallbacks* pCallbacks);
// The weight of a finished transaction: 1 for 301-304, 2 for 401, 5 for
// another 400-404, 20 for the URI "translate", 10 for the verbs create,
// update, delete, getshared, updateshared, deletshared and newcert (any
// case), else 1. `pStats` is not read.
int TavComputeTxnWeight(const TavHttpServerTxn& txn, const TavIPaddrStats* pStats);
// One step of a walk over `pParent`'s children, under its lock: gives out
// the octet and child at `pos`, advances `pos`, and gives out the first
// position of the child's own child map (null when it has none).
void GetNextIpTreeUnderLock(TavIPaddrAggrNode* pParent, uint32_t& nKey, TavIPaddrAggrNode*& pChild,
                            __POSITION*& pos, __POSITION*& posChildFirst);
// The first position of a node's child map, null when it has none.
__POSITION* TavIpTreeFirstChild(TavIPaddrAggrNode* pNode);

// Counts one served transaction and its received and sent bytes in the
// totals (`nTxns`, `nBytesIn`, `nBytesOut`) alone: what every server keeps
// for its status pages, official or not; nothing per address or client.
void TavCountServedTxn(const TavHttpServerTxn& txn);

// A copy of the counters, for pages.
struct TavClientStats {
  std::map<std::string, int64_t> tlsModes, clients, clientVersions, systems, systemDetails;
  int64_t nAddresses = 0;
  int64_t nTxns = 0, nBytesIn = 0, nBytesOut = 0;
};
TavClientStats TavGetClientStats();
