// cache-cleanup-disk.cpp: the disk cleanup of the cache folder
// (cache-cleanup.h): a calculation walk that measures the cache and lists
// the removable cached files with their last access, a threshold time that
// frees the target, and a removal walk.
//
// The pieces are single data files and slice files: a sliced cache loses
// its old slices one by one. Nothing unsent goes: a single data file or a
// slice holding a dirty block is no piece, and a cached file somebody
// holds (registry use, open, unsent blocks in memory, a worker) is kept
// whole. Conflict copies and caches kept aside because their table could
// not be read (names ending in ".conflict-<seconds>[-<n>]",
// ".unreadable-<seconds>") are the user's, with or without their table.
// Other names that end in one of the cache's own suffixes are never the
// cache of a remote item: with a table beside them (inside a folder moved
// aside, "<n>.todel") they are removed as broken entries, unless that
// table lists unsent blocks (or cannot be read).
#include <algorithm>
#include <vector>

#include "backends/cache/cache-cleanup.h"
#include "backends/cache/cache-diagnose-hook.h"
#include "backends/cache/cache-diagnose.h"
#include "backends/cache/cache-file-data.h"
#include "backends/cache/cache-file-sys-data.h"
#include "portable/files/tav-file-io.h"
#include "portable/files/tav-file-ops.h"
#include "portable/files/tav-file-query.h"
#include "portable/files/tav-file-stream.h"
#include "portable/sys/tav-thread.h"

using CStr = TAV::CStringT<char>;

namespace {

constexpr uint64_t kMiB100 = 104857600;
constexpr uint64_t kMinFree = 5473566720;  // 5220 MiB

struct SWalk {
  CCacheFileSysData& d;
  uint32_t timestamp;                // removal walk: remove what is at or before it
  std::vector<SCleanCache>* pieces;  // calculation walk: the removable pieces
  uint64_t size = 0;                 // bytes that stay (or were measured)
  uint64_t removed = 0;
  int counter = 0;
  bool stop = false;
};

CStr joinRel(const CStr& folder, const CStr& name) {
  return folder.IsEmpty() ? name : folder + "/" + name;
}

void slowCleanup(SWalk& w) {
  w.counter++;
  if (w.counter == 100) {
    TavTermErr e;
    CStr s;
    ThreadYield(e, s);
  }
  if (w.counter % 20 == 0) {
    QzCritSecLock lock(w.d.m_tree_cs, "slowCleanup");
    if (w.d.m_stopThreadIndex <= 0) w.stop = true;
  }
}

// Bytes and newest modification of a data file or a slice folder.
bool measure(const CStr& full, const CFileInfo& fi, uint64_t& bytes, uint32_t& newest,
             TavTermErr& err, CStr& text) {
  bytes = 0;
  newest = fi.tMod_s;
  if (!fi.IsFolderNotLink()) {
    bytes = fi.size > 0 ? static_cast<uint64_t>(fi.size) : 0;
    return true;
  }
  TAV::CTavList<CFileInfo> list;
  if (!QzListDir(full, list, err, text)) {
    // Gone, or no longer a folder, since the walk listed it (a mount
    // putting back an interrupted switch to slices): nothing to measure.
    if (err == TavTerr_NotFound) {
      err = TavTErr_None;
      text.Empty();
      return true;
    }
    return false;
  }
  for (__POSITION* pos = list.GetHeadPosition(); pos != nullptr;) {
    const CFileInfo& s = list.GetNext(pos);
    if (s.size > 0) bytes += static_cast<uint64_t>(s.size);
    newest = std::max(newest, s.tMod_s);
  }
  return true;
}

// An item that stays as it is: only its size counts.
bool keepWhole(SWalk& w, const CStr& full, const CFileInfo& fi, TavTermErr& err, CStr& text) {
  uint64_t bytes = 0;
  uint32_t newest = 0;
  if (!measure(full, fi, bytes, newest, err, text)) {
    text = "can not calculate folder read slices, " + text;
    return false;
  }
  w.size += bytes;
  return true;
}

// Whether a cached file of the registry is busy: somebody else holds it,
// it is open, or it holds what is not on the server.
bool isBusy(CCacheFileData& p, int nUse) {
  return nUse != 1 || p.m_openCounter > 0 || p.countDirtyBlocks() > 0 || p.m_unsentOnDisk ||
         p.m_writeBehindCount > 0 || p.m_readAheadInUse > 0;
}

bool removeEntry(const CStr& full, bool folder, TavTermErr& err, CStr& text) {
  if (folder) {
    if (!QzRecursiveDeleteFolderX(full, true, 4, nullptr, err, text)) return false;
  } else if (!QzDeleteFile(full, err, text)) {
    return false;
  }
  TavTermErr e2;
  CStr s2;
  if (!QzDeleteFile(full + ".table", e2, s2) && e2 != TavTerr_NotFound) {
    err = e2;
    text = s2;
    return false;
  }
  return true;
}

// A cache entry the cleanup cannot use (a name the cache does not make, a
// data item that is neither file nor folder): it goes with its table.
bool removeBrokenCacheFile(const CStr& full, bool folder, TavTermErr& err, CStr& text) {
  if (removeEntry(full, folder, err, text)) return true;
  text = (folder ? "can not cleanup folder (broken folder), "
                 : "can not cleanup folder  (broken file), ") +
         text;
  return false;
}

// The slices of a sliced cache: measured (slices without a dirty block are
// pieces; slices whose file is gone leave the table), or the old ones
// removed.
bool cleanSlices(SWalk& w, const CStr& full, const CStr& rel, CCacheFileData& f, TavTermErr& err,
                 CStr& text) {
  if (w.pieces == nullptr) {
    uint64_t kept = 0, freed = 0;
    bool changed = false;
    if (!f.cleanFileSlicesWithAccessTime(w.timestamp, kept, freed, changed, err, text)) {
      err = TavTErr_Failure;
      text = "can not clean folder, " + text;
      return false;
    }
    w.size += kept;
    w.removed += freed;
    if (changed && !f.SaveTic(("clean slice " + rel).GetRawString(), err, text)) {
      text = "can not clean folder, " + text;
      return false;
    }
    return true;
  }
  TAV::CTavList<CFileInfo> list;
  if (!QzListDir(full, list, err, text)) {
    if (err == TavTerr_NotFound) {  // changed since the walk listed it
      err = TavTErr_None;
      text.Empty();
      return true;
    }
    text = "can not calculate folder read slices, " + text;
    return false;
  }
  TAV::CTavMap<CStr, uint32_t> times;
  TAV::CTavMap<CStr, bool> dirty, names;
  f.fileSlicesAccessTime(times, dirty, true);
  for (__POSITION* pos = list.GetHeadPosition(); pos != nullptr;) {
    const CFileInfo& s = list.GetNext(pos);
    if (!s.IsFileNotLink()) continue;
    names.SetAt(s.sNameA, true);
    const uint64_t nSize = s.size > 0 ? static_cast<uint64_t>(s.size) : 0;
    w.size += nSize;
    auto* pTime = times.Lookup(s.sNameA);
    if (pTime != nullptr) w.pieces->push_back({pTime->m_value, nSize});
  }
  bool changed = false;
  f.removeSlicesWithoutFiles(names, changed);
  if (changed && !f.SaveTic(("data file not found for slice " + rel).GetRawString(), err, text)) {
    text = "can not calculate folder save tic, " + text;
    return false;
  }
  return true;
}

// A single data file: a piece unless it holds unsent blocks, which are
// never removed.
bool cleanSingle(SWalk& w, const CFileInfo& fi, CCacheFileData& f, TavTermErr& err, CStr& text) {
  const uint64_t nSize = fi.size > 0 ? static_cast<uint64_t>(fi.size) : 0;
  if (w.pieces != nullptr) {
    if (!fi.IsFileNotLink()) {
      err = TavTErr_Failure;
      text = "can not calculate folder not a file, " + fi.sNameA;
      return false;
    }
    w.size += nSize;
    if (f.countDirtyBlocks() == 0) w.pieces->push_back({f.m_accessTime, nSize});
    return true;
  }
  if (f.countDirtyBlocks() > 0) {
    w.size += nSize;
    return true;
  }
  uint64_t kept = 0, freed = 0;
  if (!f.cleanSingleSliceWithAccessTime(w.timestamp, kept, freed, err, text)) {
    err = TavTErr_Failure;
    text = "can not clean folder, " + text;
    return false;
  }
  w.size += kept;
  w.removed += freed;
  return true;
}

// One cached file that nobody else holds; its lock is held. Its state
// comes from the cache folder.
bool cleanIdleFile(SWalk& w, const CStr& rel, const CStr& full, const CFileInfo& fi,
                   CCacheFileData& f, TavTermErr& err, CStr& text) {
  int mode = CCacheFileData::mode_in_memory;
  if (!f.detectCacheFileMode(mode, err, text)) {
    text = "can not calculate folder get info, " + text;
    return false;
  }
  if (mode == CCacheFileData::mode_in_memory) return true;  // gone meanwhile
  if (mode == CCacheFileData::mode_broken) {
    // A table beside missing data, or beside something that is neither a
    // file nor a folder, that lists unsent blocks is kept aside and
    // reported, as an open of the file does, never removed with it.
    if (!CCacheFileData::tableAtListsUnsent(full + ".table"))
      return removeBrokenCacheFile(full, fi.IsFolderNotLink(), err, text);
    if (f.keepUnreadableCache(err, text, true)) return true;
    text = "can not keep the cache whose table lists unsent changes, " + text;
    return false;
  }
  TavFileStream stream(full + ".table");
  if (!stream.Open(true, err, text)) {
    err = TavTErr_Failure;
    text = "can not calculate folder read tic, " + text;
    return false;
  }
  TavTermErr e2;
  CStr s2;
  const bool bRead = f.GetTic(stream, e2, s2);
  stream.Close(e2, s2);
  if (!bRead) {
    // Unsent blocks may be listed there: kept aside for the user.
    if (f.keepUnreadableCache(err, text)) return true;
    text = "can not keep the cache with an unreadable table, " + text;
    return false;
  }
  if (mode == CCacheFileData::mode_on_disk_sliced) return cleanSlices(w, full, rel, f, err, text);
  return cleanSingle(w, fi, f, err, text);
}

// One cached file (its data item `rel` has a ".table" beside it), measured
// or cleaned slice by slice. A file somebody holds (open, in use, with
// unsent blocks in memory, queued for a worker) is kept whole.
bool cleanCachedFile(SWalk& w, const CStr& rel, const CFileInfo& fi, TavTermErr& err, CStr& text) {
  const CStr full = w.d.m_localCachePath + "/" + rel;
  // Conflict copies and unreadable caches are the user's.
  if (cacheOwnNameKind(fi.sNameA) == ECacheOwnName::kKeptCopy)
    return keepWhole(w, full, fi, err, text);
  CStr remote;
  // A name that stands as its key is read by the path its table keeps.
  if (!cacheMakePath(rel, remote) &&
      !(cacheHasKeyName(rel) &&
        cacheMakePathWithRecord(rel, CCacheFileData::recordedPathAt(full + ".table"), remote))) {
    // Not a name the cache makes for a remote item: a broken entry, gone
    // unless its table may list what the server never got.
    if (CCacheFileData::tableAtListsUnsent(full + ".table"))
      return keepWhole(w, full, fi, err, text);
    return removeBrokenCacheFile(full, fi.IsFolderNotLink(), err, text);
  }
  if (remote.IsEmpty() || remote[0] != '/') remote = "/" + remote;
  CCacheFileDataAutoRelease holder;
  int nUse = 0;
  CCacheFileData* p = w.d.cacheFileDataWithPath(remote, holder, nUse, true);
  bool bOk = true, bBusy = false;
  {
    QzCritSecLock fl(p->m_file_cs, "calcAndRemoveFileBeforeTimestamp", false);
    bBusy = !fl.TryLock("calcAndRemoveFileBeforeTimestamp") || isBusy(*p, nUse);
    if (!bBusy) {
      bOk = cleanIdleFile(w, rel, full, fi, *p, err, text);
      p->init();  // the state read from disk is not kept in memory
      p->m_slices.RemoveAll();
    }
  }
  holder.Set(nullptr);
  // Out of the registry again, unless somebody holds it.
  w.d.removeCacheFileDataWithPath(remote, false, false, "clean");
  return bBusy ? keepWhole(w, full, fi, err, text) : bOk;
}

// A data file without a ".table": kept while a cached file uses it.
bool cleanAbandoned(SWalk& w, const CStr& rel, bool& empty, TavTermErr& err, CStr& text) {
  const CStr full = w.d.m_localCachePath + "/" + rel;
  {
    QzCritSecLock reg(w.d.m_cacheFileData_cs, "cleanup abandoned");
    for (__POSITION* pos = w.d.m_cacheFileData.GetStartPosition(); pos != nullptr;) {
      CCacheFileData* p = w.d.m_cacheFileData.GetNext(pos)->m_value;
      // The file's name changes under its lock (an open names it anew): a
      // file whose lock another thread holds may be using the data file.
      QzCritSecLock fl(p->m_file_cs, "cleanup abandoned file", false);
      const bool bLocked = fl.TryLock("cleanup abandoned file");
      const CStr sLocal = bLocked ? p->localPath() : CStr();
      if (!bLocked || full == sLocal || full.Left(sLocal.GetLength() + 1) == sLocal + ".") {
        empty = false;
        return true;
      }
    }
  }
  if (w.pieces != nullptr) {
    empty = false;  // removed by the removal walk
    return true;
  }
  if (!QzDeleteFile(full, err, text)) {
    text = "can not remove abandon data file, " + text;
    return false;
  }
  return true;
}

bool cleanupFolderOnDisk(SWalk& w, const CStr& folder, bool& empty, TavTermErr& err, CStr& text) {
  empty = true;
  TAV::CTavList<CFileInfo> list;
  const CStr full = folder.IsEmpty() ? w.d.m_localCachePath : w.d.m_localCachePath + "/" + folder;
  if (!QzListDir(full, list, err, text)) {
    text = "can not cleanup folder, " + text;
    return false;
  }
  slowCleanup(w);
  if (w.stop) return true;
  TAV::CTavMap<CStr, bool> tables;
  for (__POSITION* pos = list.GetHeadPosition(); pos != nullptr;) {
    const CFileInfo& fi = list.GetNext(pos);
    const int n = fi.sNameA.GetLength();
    if (fi.IsFileNotLink() && n > 6 && fi.sNameA.Mid(n - 6) == ".table") {
      tables.SetAt(fi.sNameA.Left(n - 6), true);
      empty = false;
    }
  }
  for (__POSITION* pos = list.GetHeadPosition(); pos != nullptr && !w.stop;) {
    const CFileInfo& fi = list.GetNext(pos);
    const CStr& name = fi.sNameA;
    const int n = name.GetLength();
    if (name == "." || name == "..") continue;
    if (fi.IsFileNotLink() && n > 6 && name.Mid(n - 6) == ".table") continue;
    const CStr child = joinRel(folder, name);
    bool bOk = true;
    // A folder beside a table is the data of a sliced cache only when it
    // holds slice files and nothing else; one that holds more is the cache
    // of a remote folder (beside a table left from a file of that name),
    // walked as a folder, never removed whole as slices. The table stays.
    if (tables.Lookup(name) != nullptr &&
        (!fi.IsFolderNotLink() || cacheIsSliceFolder(w.d.m_localCachePath + "/" + child, true))) {
      empty = false;
      bOk = cleanCachedFile(w, child, fi, err, text);
    } else if (cacheOwnNameKind(name) == ECacheOwnName::kKeptCopy) {
      // A kept copy whose table is missing (a stop between the two) is
      // still the user's.
      empty = false;
      bOk = keepWhole(w, w.d.m_localCachePath + "/" + child, fi, err, text);
    } else if (fi.IsFolderNotLink()) {
      bool bChildEmpty = true;
      if (!cleanupFolderOnDisk(w, child, bChildEmpty, err, text)) return false;
      if (w.stop) return true;
      if (bChildEmpty && !cacheIsCleanupBlocked(w.d, child) && w.pieces == nullptr) {
        TavTermErr e2;
        CStr s2;
        if (!QzRecursiveDeleteFolderX(w.d.m_localCachePath + "/" + child, true, 4, nullptr, e2,
                                      s2)) {
          err = e2;
          text = "can not cleanup folder (sub folder empty), " + s2;
          return false;
        }
      } else {
        empty = false;
      }
    } else {
      bOk = cleanAbandoned(w, child, empty, err, text);
    }
    if (!bOk) return false;
    slowCleanup(w);
  }
  return true;
}

bool writeQuota(CCacheFileSysData& d, uint64_t size, TavTermErr& err, CStr& text) {
  {
    QzCritSecLock lock(d.m_space_cs, "cleanupCacheOnDisk");
    d.m_sizeBusy = size;
  }
  cachediag::setSizeBusy(d.m_diagnose, size);
  if (d.saveTic(err, text)) return true;
  text = "cannot write quota: " + text;
  return false;
}

// Step one of the target: half the quota when space is short, all of it
// when forced or without a quota.
uint64_t initialTarget(CCacheFileSysData& d, bool spaceShort, uint64_t& quota) {
  QzCritSecLock lock(d.m_space_cs, "cleanupCacheOnDisk");
  quota = d.m_quota;
  uint64_t target = 0;
  if (spaceShort && quota != 0) target = std::min<uint64_t>(quota / 2, 107374182400ULL);
  if (d.m_diskCleanupForced || quota == 0) target = ~0ULL;
  d.m_diskCleanupForced = false;
  return target;
}

// The target grows by what the cache holds beyond its bookkeeping, beyond
// its quota and what the volume lacks of its minimum free space.
uint64_t raiseTarget(CCacheFileSysData& d, uint64_t target, uint64_t quota, uint64_t size,
                     int64_t avail) {
  if (target == ~0ULL) return target;
  {
    QzCritSecLock lock(d.m_space_cs, "cleanupCacheOnDisk");
    if (d.m_sizeBusy != ~0ULL && size > d.m_sizeBusy + kMiB100) target += size - d.m_sizeBusy;
  }
  if (quota != 0 && size + kMiB100 > quota) target = std::max(target, size - quota + kMiB100);
  if (avail >= 0 && static_cast<uint64_t>(avail) < kMinFree) {
    target = std::max(target, std::min(kMinFree - static_cast<uint64_t>(avail), size));
  }
  return target;
}

// The access time up to which the oldest pieces add up to the target (the
// newest piece's when they never do). REQUIRES: pieces sorted, not empty.
uint32_t thresholdFor(const std::vector<SCleanCache>& pieces, uint64_t target) {
  uint64_t sum = 0;
  for (const SCleanCache& p : pieces) {
    sum += p.m_size;
    if (sum >= target) return p.m_time;
  }
  return pieces.back().m_time;
}

}  // namespace

bool cacheCleanupOnDisk(CCacheFileSysData& d, bool spaceShort, bool& stop, TavTermErr& err,
                        CStr& text) {
  uint64_t quota = 0;
  uint64_t target = initialTarget(d, spaceShort, quota);
  CStr f1, f2, f3, item;
  itemAndFolderFromPath(d.m_localCachePath, f1, item);
  itemAndFolderFromPath(f1, f2, item);
  itemAndFolderFromPath(f2, f3, item);
  if (f3.IsEmpty() || f3 == "//") {
    err = TavTErr_Failure;
    text = "local cache path is empty";
    return false;
  }
  std::vector<SCleanCache> pieces;
  SWalk calc{d, 0xFFFFFFFF, &pieces};
  bool empty = true;
  if (!cleanupFolderOnDisk(calc, "", empty, err, text)) {
    text = "cannot clean up cache on disk: " + text;
    return false;
  }
  if (calc.stop) {
    stop = true;
    return true;
  }
  std::stable_sort(pieces.begin(), pieces.end(),
                   [](const SCleanCache& a, const SCleanCache& b) { return a.m_time < b.m_time; });
  int64_t nAvail = 0, nFree = 0, nTotal = 0;
  if (!d.freeDiskSpace(nAvail, nFree, nTotal, err, text)) {
    text = "cannot clean up cache on disk: " + text;
    return false;
  }
  target = raiseTarget(d, target, quota, calc.size, nAvail);
  if (target == 0 || pieces.empty()) return writeQuota(d, calc.size, err, text);
  const uint32_t threshold = thresholdFor(pieces, target);
  SWalk rm{d, threshold, nullptr};
  if (!cleanupFolderOnDisk(rm, "", empty, err, text)) {
    text = "cannot cleanup disk: " + text;
    return false;
  }
  if (rm.stop) {
    stop = true;
    return true;
  }
  if (quota == 0) {
    TavTermErr e2;
    CStr s2;
    QzDeleteFile(d.quotaPath(), e2, s2);
    QzCritSecLock lock(d.m_space_cs, "cleanupCacheOnDisk");
    d.m_sizeBusy = rm.size;
    return true;
  }
  return writeQuota(d, rm.size, err, text);
}
