// tav-server-status.h: the server library's common status pages and the
// official server's self-check.
//
// Pages are HTML fragments appended to a page the caller frames; every
// value from outside (addresses, client names, thread texts) is
// HTML-escaped. The index shows the process's running time, the request
// and byte counts of the client statistics, memory and disk figures and
// links to the common pages under the base path, and holds the
// placeholder "%APP_SPECIFIC_COLUMN%" for the application's own column.
// Common pages: "/memory", "/ip-addresses" (the address tree),
// "/clients" (TLS modes, client programs, systems), "/server-check".
// The thread table lists `g_server_thread_stats` ("/threads-live": every
// thread; "/threads-work": those processing a request now).
//
// Thread-safety: any thread; the thread table is read under
// `g_server_thread_stats_lock` (taken here).
#pragma once

#include <cstdint>

#include "portable/core/tav-base.h"
#include "portable/core/tav-copy-callbacks.h"
#include "portable/core/tav-string.h"

// Appends the common page `sRest` ("" for the index) to `sPage`; false when
// no common page has that name (nothing appended). `nLimit1`, `nLimit2`:
// the bandwidth report's limits (bytes per second), shown on the index.
// A figure of /proc/meminfo by its name ("MemTotal"), in KiB; -1 when
// the file or the line is missing.
int64_t TavMemInfoKb(const char* pszName);

bool TavServerStats_AddCommonResponses(const TAV::CStringT<char>& sRest,
                                       const TAV::CStringT<char>& sSelfLink,
                                       const TAV::CStringT<char>& sBasePath, int64_t nLimit1,
                                       int64_t nLimit2, ICopyCallbacks* pCallbacks,
                                       TAV::CStringT<char>& sPage);
// Appends the table of live ("/threads-live") or working ("/threads-work")
// threads.
void TavServerAddToHtml_ThreadStats(const TAV::CStringT<char>& sRest, bool bWithCustomColumns,
                                    TAV::CStringT<char>& sPage);

// The self-check's results ("/server-check"): the running time, then one
// row per address of each monitored site (the site's key on its first
// row, "-" after), its status, last error and when the error began.
void TavServerCheckResultsInHtml(TAV::CStringT<char>& sPage);

// The self-check itself is in tav-server-check.h.
#include "portable/services/tav-server-check.h"
