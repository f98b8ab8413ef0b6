// cache-cleanup.h: the cleanup of one mounted computer's cache, run by the
// shared state's cleanup thread (`CCacheFileSysData::ThreadFuncBase`).
//
// The thread wakes on `m_cleanupEvent` or every 60 seconds while fronts
// are connected and keeps three things in bounds:
//  - the folder tree in memory: beyond 1000 folders only the 700 most
//    recently looked up (and the folders above them) stay;
//  - the disk cache in the cache folder: after a full pass request or when
//    space is short, the least recently used cached files go until the
//    target is freed (half the quota, what exceeds the quota, or what the
//    volume lacks of 5220 MiB free); broken entries and data files nobody
//    uses without a ".table" go too, and folders that became empty;
//  - the cached files held in memory: of the files nobody uses, the most
//    recently used ones up to 200 MiB (by their memory estimate) stay in
//    the registry and the older ones are dropped; the rest trim their
//    memory blocks.
//
// Nothing unsent is ever removed: a cached file whose memory state holds
// dirty blocks (or that is open, in use, or queued for a worker) is
// neither dropped from the registry nor touched on disk, and on disk a
// single data file or a slice that holds a dirty block stays. The disk
// walk removes single data files (with their ".table") and the slices of
// sliced caches one by one (the table is rewritten; the last slice takes
// the table with it). A table that cannot be read is never removed: the
// cache is moved aside to "<E>.unreadable-<seconds>" and reported.
//
// Every walk yields once after 100 entries and looks at the stop condition
// (`m_stopThreadIndex` 0: the last front disconnected) every 20 entries.
// Errors of the disk cleanup go to `reportError` and do not end the
// thread.
//
// Thread-safety: the functions run on the cleanup thread (tests call them
// directly); they take the shared state's locks themselves.
#pragma once

#include <cstdint>

#include "portable/core/tav-array.h"
#include "portable/core/tav-base.h"
#include "portable/core/tav-string.h"

class CCacheFileSysData;
class CCacheFolder;

// One removable piece of the disk cache.
struct SCleanCache {
  uint32_t m_time = 0;  // last access, seconds since 1970
  uint64_t m_size = 0;
};

// Bytes of cached files that nobody uses the registry keeps in memory.
inline constexpr uint64_t kCleanupMemoryKeep = 209715200;

// The thread body: passes until the last front disconnected.
bool cacheCleanupThread(CCacheFileSysData& d);
// One pass (`full`: after a connect or on request). `stop` set: the
// thread must end.
void cacheFullCleanup(CCacheFileSysData& d, bool full, bool& stop);
// Prunes the folder tree (1000 folders or fewer: only when forced).
void cacheCleanupTree(CCacheFileSysData& d, bool& stop);
// The disk cleanup; `spaceShort`: a target is to be freed. False with the
// error of the first entry that could not be handled.
bool cacheCleanupOnDisk(CCacheFileSysData& d, bool spaceShort, bool& stop, TavTermErr& err,
                        TAV::CStringT<char>& text);
// Drops the least recently used idle cached files beyond `keep` bytes
// from the registry and trims the memory blocks of the others.
void cacheCleanupInMemory(CCacheFileSysData& d, bool& stop, uint64_t keep = kCleanupMemoryKeep);
// Closes the slice files of sliced caches but the two most recently used.
void cacheCloseSliceHandles(CCacheFileSysData& d);
// Cached files waiting for a cleanup may go on (quota state 1 becomes 2).
void cacheMarkCleanupReady(CCacheFileSysData& d);
// Whether the cache-relative `folder` is protected by `CAutoBlockCleanup`.
bool cacheIsCleanupBlocked(CCacheFileSysData& d, const TAV::CStringT<char>& folder);
