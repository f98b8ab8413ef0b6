// cache-diagnose-hook.h: the one place where the cache reports to its
// diagnostics sink.
//
// The sink is a `CCacheFileSysDiagnose*` (the transfer diagnostics of a
// mount point); a null pointer means no diagnostics. Every report of the
// cache goes through one of the inline helpers below, so that the reports
// are bound to the sink's interface here and nowhere else. Until that
// interface is part of the build the helpers only accept the report.
#pragma once

#include <cstdint>

#include "portable/core/tav-string.h"

class CCacheFileSysDiagnose;

namespace cachediag {

inline void openFile(CCacheFileSysDiagnose* p, const TAV::CStringT<char>& path) {
  (void)p;
  (void)path;
}
inline void closeFile(CCacheFileSysDiagnose* p, const TAV::CStringT<char>& path) {
  (void)p;
  (void)path;
}
inline void readFile(CCacheFileSysDiagnose* p, const TAV::CStringT<char>& path, int64_t a,
                     int64_t validAhead) {
  (void)p;
  (void)path;
  (void)a;
  (void)validAhead;
}
inline void updateMemoryCacheStat(CCacheFileSysDiagnose* p, const TAV::CStringT<char>& path,
                                  int used, int fetched) {
  (void)p;
  (void)path;
  (void)used;
  (void)fetched;
}
inline void setSizeBusy(CCacheFileSysDiagnose* p, uint64_t bytes) {
  (void)p;
  (void)bytes;
}
inline void updateDiskNetworkSpeed(CCacheFileSysDiagnose* p, uint64_t disk, uint64_t net,
                                   bool disabled) {
  (void)p;
  (void)disk;
  (void)net;
  (void)disabled;
}
inline void disableCache(CCacheFileSysDiagnose* p, bool disable) {
  (void)p;
  (void)disable;
}
inline void disableDiskCache(CCacheFileSysDiagnose* p, bool disable) {
  (void)p;
  (void)disable;
}

}  // namespace cachediag
