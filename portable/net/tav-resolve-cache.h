// tav-resolve-cache.h: internal to tav-resolve*.cpp; include tav-resolve.h.
//
// The entries of the process-wide DNS answer cache and the few helpers the
// record lookups share. Entries are held by shared pointers: a lookup
// keeps its entry alive after leaving g_nsr_lock, so dropping stale
// entries from the map never frees one that a lookup is refreshing.
#pragma once

#include <memory>

#include "portable/net/tav-resolve.h"
#include "portable/sys/tav-lock.h"
#include "portable/sys/tav-time.h"

struct NsResolveCacheElt {
  NsResolveCacheElt() : m_nsr_lock("m_nsr_lock") {}

  QzAutoCriticalSection m_nsr_lock;  // serialises all use, refresh included
  CTime timeA;                       // last host-address query; null: never
  bool ok = false;                   // result of the last query
  TavTermErr err;                    // its error kind
  TAV::CStringT<char> errText;       // its error text
  TavTextList addrs;                 // ":A"
  CTime timeRev;
  TavTextList hostNames;             // ":REV"
  CTime timeMx;
  TavMxList mxHosts;                 // ":MX"
  CTime timeTxt;
  TavTextList txtRecords;            // ":TXT"
  CTime timeSpf;
  TavTextList spfTerms;              // ":SPF"
  CTime timeDkim;
  TAV::CStringT<char> dkimRecord;    // ":DKIM"
};

namespace tav_resolve_internal {

// The entry of `sKey`, made when missing (and stale entries dropped when
// the cache is past its limit); under g_nsr_lock with `pszTag`.
std::shared_ptr<NsResolveCacheElt> FindOrCreateEntry(const TAV::CStringT<char>& sKey,
                                                     const char* pszTag);

// Whole minutes since `t` (a null time is very old).
int64_t AgeMinutes(const CTime& t);

// Logs at `nLevel` when there are callbacks.
void Log(ICopyCallbacks* pCallbacks, int nLevel, const TAV::CStringT<char>& sText);

// Sleeps between retries, through the installed hook.
void RetrySleep(int nSeconds);

// Copies a list.
void CopyList(const TavTextList& from, TavTextList& to);

}  // namespace tav_resolve_internal
