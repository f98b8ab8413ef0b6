// tav-server-check.h: the self-check of a server of the service's own
// network (a forwarder or storage server), run by the file server's
// maintenance thread at most every 1200 seconds.
//
// One pass of `QzOfficialServerCheck` measures the free space of "/" and of
// every volume mounted under "/mnt" (`g_DisksTested`), cleans up the log
// folder when a low user storage disk holds it, then tests the monitored
// web pages and mail servers of the list at `g_sMonitorListUrl` (or of
// `g_sDefault_Sites` when it cannot be fetched) on every address their
// names resolve to (`g_SitesTested`). Every finding is a log line through
// the callbacks; problems are level 0, which the server log turns into
// alert mail.
//
// The monitored-site list: lines ending in LF (text after the last LF is
// ignored); "#" as the first character makes a comment; lines are trimmed
// and empty ones skipped. "https://mail." or "https://smtp." + host is a
// mail server (a greeting is read on port 25 of each address); another
// "https://" or "http://" URL a page fetched with GET, and one ending in
// "/Z_time_checker.php" a time checker whose body must be a time (seconds
// since 1970) less than 300 seconds old. Any other line is reported as a
// bad test host at every pass.
//
// Thread-safety: one pass at a time; `g_SitesTested_lock` guards both
// tables, and is never held while a disk is measured or a peer probed.
#pragma once

#include <cstdint>

#include "portable/core/tav-base.h"
#include "portable/core/tav-copy-callbacks.h"
#include "portable/core/tav-map.h"
#include "portable/core/tav-rbmap.h"
#include "portable/core/tav-string-traits.h"
#include "portable/core/tav-string.h"
#include "portable/sys/tav-lock.h"
#include "portable/sys/tav-time.h"

// The free space of one disk, by its path ("/", "/mnt/<name>").
struct TavDiskTested {
  TAV::CStringT<char> m_sDiskPath;
  int64_t m_nFreeBytes = 0;   // free blocks (those reserved for root included)
  int64_t m_nTotalBytes = 0;  // at least 1 in a recorded disk
};
extern TAV::CRBMap<TAV::CStringT<char>, TavDiskTested> g_DisksTested;

// The result of one address of a monitored host.
struct TavIpAddrTested {
  TAV::CStringT<char> m_sIpAddr;
  bool m_bOk = false;              // the last probe got an answer
  TAV::CStringT<char> m_sLastErr;  // empty after a success
  CTime m_tErrStarted;             // first failure since the last success; null while OK
};

// The result of one monitored host; a copy has an empty address map.
struct TavSiteTested {
  TavSiteTested() : m_IpAddrs(17, 0.75f, 0.25f, 2.25f, 10) {}
  TavSiteTested(const TavSiteTested& o)
      : m_sTestUrl(o.m_sTestUrl),
        m_bOk(o.m_bOk),
        m_sLastErr(o.m_sLastErr),
        m_tErrStarted(o.m_tErrStarted),
        m_IpAddrs(17, 0.75f, 0.25f, 2.25f, 10) {}
  TavSiteTested& operator=(const TavSiteTested& o) {
    m_sTestUrl = o.m_sTestUrl;
    m_bOk = o.m_bOk;
    m_sLastErr = o.m_sLastErr;
    m_tErrStarted = o.m_tErrStarted;
    return *this;
  }

  TAV::CStringT<char> m_sTestUrl;  // the trimmed list line
  bool m_bOk = false;              // the host name resolved at the last test
  TAV::CStringT<char> m_sLastErr;  // last resolution failure
  CTime m_tErrStarted;
  TAV::CTavMap<TAV::CStringT<char>, TavIpAddrTested> m_IpAddrs;  // by address text
};
// By the host of the URL with its labels reversed, lower case ("c.b.a").
extern TAV::CRBMap<TAV::CStringT<char>, TavSiteTested> g_SitesTested;
// Guards `g_SitesTested`, its records and `g_DisksTested`.
extern QzAutoCriticalSection g_SitesTested_lock;

// Where the monitored-site list is fetched (the maker's web server's
// "/monitor-list.txt"); empty by default: a setting.
extern TAV::CStringT<char> g_sMonitorListUrl;
// The list used when the fetch fails; empty by default: a setting.
extern TAV::CStringT<char> g_sDefault_Sites;
// The folder whose subfolders are the mounted volumes, "/mnt" (tests point
// it at a folder of their own).
extern TAV::CStringT<char> g_sServerCheckMountsFolder;
// Where the self-check reads a disk's free space (default
// `TavGetFreeDiskSpace`); tests put their own in front of the machine's
// real root, whose free space is the machine's and not the test's.
using TavServerCheckFreeSpaceFunc = bool (*)(const TAV::CStringT<char>& sPath, int64_t& nAvail,
                                             int64_t& nFree, int64_t& nTotal, TavTermErr& err,
                                             TAV::CStringT<char>& sErr);
extern TavServerCheckFreeSpaceFunc g_pfnServerCheckFreeSpace;

// The server's identity for the alert sender and the status page title.
extern TAV::CStringT<char> g_sServerCompNameA;
extern TAV::CStringT<char> g_sServerNameFull;
extern TAV::CStringT<char> g_sServerHostName;
extern TAV::CStringT<char> g_sServerMailDomain;

// One pass (see above). `pCallbacks` must not be null; its `cbShouldStop`
// is asked before each disk and each site. False only when it answered
// true (its error then in `err`, `sErr`); true however many tests failed.
bool QzOfficialServerCheck(int nFreeSpacePct, ICopyCallbacks* pCallbacks, TavTermErr& err,
                           TAV::CStringT<char>& sErr);
// The site stage alone, as the pass runs it after the disks.
bool TavCheckMonitoredSites(ICopyCallbacks* pCallbacks, TavTermErr& err, TAV::CStringT<char>& sErr);

// The allocator's statistics: none here, so both counts 0 and the text
// "NO TCMALLOC" (`bShort` cuts it before its fourth line feed).
TAV::CStringT<char> TavGetMallocInfo(bool bShort, uint64_t& nUsed, uint64_t& nAvail);
// `g_sServerNameFull` = upper-cased computer name + "." + mail domain (when
// `bSet`; else empty), the alert sender "noreply@" + that name, and
// `g_sServerHostName` = $HOSTNAME.
void TavSetCheckerServerName(bool bSet);
