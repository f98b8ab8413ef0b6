// tav-server-status.h: the common content of the server's status pages
// under "/tav-stats", and the self-check's results.
//
// Pages are HTML appended to a page the caller frames; every value from
// outside (addresses, client names, thread texts, errors) is HTML-escaped.
// Links are the caller's base path + a sub-path. Common sub-paths (exact
// unless noted): "" the main page (with the placeholder
// "%APP_SPECIFIC_COLUMN%" for the caller's own column), "/gfs-reload",
// "/server-check" (any case), "/malloc", "/sms", "/bytes", the client
// tables "/os-ver-summary", "/os-ver-detail", "/browser-total",
// "/browser-ver", "/ssl-modes", the address lists "/ip-addrs-all",
// "/ip-addrs-active", "/ip-addrs-errors", "/ip-addrs-blocked",
// "/ip-addrs-blklist", "/ip-addrs-tree" (any case; the address
// after "?ipaddr=" or "/") and "/memory" (this process's and the
// computer's memory). "/threads-live" and "/threads-work" are the thread
// table's.
//
// Thread-safety: any thread; each table is read under its own lock, never
// two at once.
#pragma once

#include <atomic>
#include <cstdint>

#include "portable/core/tav-base.h"
#include "portable/core/tav-copy-callbacks.h"
#include "portable/core/tav-string.h"
#include "portable/sys/tav-time.h"

// Blocked addresses (nothing blocks one yet), the page title's tag and
// the connection maximum shown. (The running time and the rates that
// the main page shows are the file server maintainer's globals; the page
// computes its own.)
extern std::atomic<int32_t> g_nIpAddrs_Blocked;
extern TAV::CStringT<char> g_sHttpStatsServerTag;
extern const int64_t g_nMaxConnections;

// A figure of /proc/meminfo by its name ("MemTotal"), in KiB; -1 when
// the file or the line is missing.
int64_t TavMemInfoKb(const char* pszName);

// Appends the common page `sRest` (`sRestQuery`: with "?" and the query
// when there was one) to `sPage`; false when no common page has that name
// (nothing appended). `nMinRecd`, `nMinSent`: the bytes that put an
// address on the bandwidth table.
bool TavServerStats_AddCommonResponses(const TAV::CStringT<char>& sRest,
                                       const TAV::CStringT<char>& sRestQuery,
                                       const TAV::CStringT<char>& sBasePath, int64_t nMinRecd,
                                       int64_t nMinSent, ICopyCallbacks* pCallbacks,
                                       TAV::CStringT<char>& sPage);
// Appends the table of working ("/threads-work") or all threads, headed by
// the number of rows listed; `bWithCustomColumns` adds the custom column.
void TavServerAddToHtml_ThreadStats(const TAV::CStringT<char>& sRest, bool bWithCustomColumns,
                                    TAV::CStringT<char>& sPage);
// The self-check's results ("/server-check"): the running time, then one
// row per address of each monitored site (the site's key on its first
// row, "-" after), its status, last error and when the error began.
void TavServerCheckResultsInHtml(TAV::CStringT<char>& sPage);
// The addresses that received at least `nMinRecd` or sent at least
// `nMinSent` bytes, or had 20 errors in the last hour, in address order
// ("(NO REPORT)" before the first client).
void TavAddBandwidthReport(const TAV::CStringT<char>& sBasePath, int64_t nMinRecd, int64_t nMinSent,
                           ICopyCallbacks* pCallbacks, TAV::CStringT<char>& sPage);

// The self-check itself is in tav-server-check.h.
#include "portable/services/tav-server-check.h"
