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

#include "backends/cache/cache-diagnose.h"
#include "portable/core/tav-string.h"

namespace cachediag {

inline void openFile(CCacheFileSysDiagnose* p, const TAV::CStringT<char>& path) {
  if (p) p->openFile(path);
}
inline void closeFile(CCacheFileSysDiagnose* p, const TAV::CStringT<char>& path) {
  if (p) p->closeFile(path);
}
inline void readFile(CCacheFileSysDiagnose* p, const TAV::CStringT<char>& path, int64_t a,
                     int64_t validAhead) {
  if (p) p->readFile(path, static_cast<int>(a), static_cast<int>(validAhead));
}
inline void updateMemoryCacheStat(CCacheFileSysDiagnose* p, const TAV::CStringT<char>& path,
                                  int used, int fetched) {
  if (p) p->updateMemoryCacheStat(path, used, fetched);
}
inline void setSizeBusy(CCacheFileSysDiagnose* p, uint64_t bytes) {
  if (p) p->setSizeBusy(bytes);
}
inline void updateDiskNetworkSpeed(CCacheFileSysDiagnose* p, uint64_t disk, uint64_t net,
                                   bool disabled) {
  if (p) p->updateDiskNetworkSpeed(disk, net, disabled);
}
inline void disableCache(CCacheFileSysDiagnose* p, bool disable) {
  if (p) p->disableCache(disable);
}
inline void disableDiskCache(CCacheFileSysDiagnose* p, bool disable) {
  if (p) p->disableDiskCache(disable);
}

}  // namespace cachediag
