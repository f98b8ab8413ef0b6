// cache-cleanup.cpp: the cleanup thread's passes: the folder tree, the
// memory held by the registry, slice handles (cache-cleanup.h). The disk
// walks are in cache-cleanup-disk.cpp.
#include "backends/cache/cache-cleanup.h"

#include <algorithm>
#include <vector>

#include "backends/cache/cache-diagnose.h"
#include "backends/cache/cache-file-data.h"
#include "backends/cache/cache-file-sys-data.h"
#include "portable/sys/tav-thread.h"

using CStr = TAV::CStringT<char>;

namespace {

void diag(CCacheFileSysData& d, const CStr& item, const char* stage) {
  if (d.m_diagnose != nullptr) d.m_diagnose->cleanupItem(item, stage);
}

// The counter is read under the tree lock; cacheCleanupTree already holds that lock and so tests
// the field itself.
bool stopRequested(CCacheFileSysData& d) {
  QzCritSecLock lock(d.m_tree_cs, "cleanup stop");
  return d.m_stopThreadIndex <= 0;
}

// The starting folder is counted as well. Folders not looked up yet add 0xFFFFFFFF, which sorts
// above every real time, so they use up places among the most recent ones.
void collectFoldersAccessTimes(CCacheFolder* folder, std::vector<uint32_t>& times) {
  times.push_back(folder->m_accessTime);
  for (__POSITION* pos = folder->m_subFolders.GetStartPosition(); pos != nullptr;) {
    collectFoldersAccessTimes(folder->m_subFolders.GetNext(pos)->m_value, times);
  }
}

// True when the folder stays: it or a folder below it was used at or
// after the threshold, or it is being listed.
bool cleanFoldersBeforeAccessTimes(CCacheFolder* folder, uint32_t threshold) {
  bool keep = folder->m_working || (folder->m_accessTime != 0xFFFFFFFF &&
                                    folder->m_accessTime >= threshold && threshold != 0xFFFFFFFF);
  if (folder->m_accessTime == 0xFFFFFFFF) keep = true;  // never looked up since it was entered
  // This comes before the subfolders are examined, so a folder that stays just because a folder
  // below it is still used is invalidated too, while its node remains as the way to that
  // subfolder.
  if (!keep) folder->cacheInvalidate("cleanup tree");
  // The keys are gathered first and removed after the walk, so the map does not change while it is
  // being iterated.
  TAV::CTavArray<CStr> drop;
  for (__POSITION* pos = folder->m_subFolders.GetStartPosition(); pos != nullptr;) {
    auto* pPair = folder->m_subFolders.GetNext(pos);
    if (cleanFoldersBeforeAccessTimes(pPair->m_value, threshold)) {
      keep = true;
    } else {
      drop.Add(pPair->m_key);
    }
  }
  // A subfolder is reported as removable only when everything below it was removed in the
  // recursion, so the node deleted here has no children left. The map holds plain pointers, hence
  // the delete before the entry goes.
  for (size_t i = 0; i < drop.GetCount(); i++) {
    auto* pPair = folder->m_subFolders.Lookup(drop[i]);
    if (pPair == nullptr) continue;
    delete pPair->m_value;
    folder->m_subFolders.RemoveKey(drop[i]);
  }
  return keep;
}

// A snapshot taken under the locks, so that sorting and dropping can run without them. It keeps
// the path and not a pointer, because the cached file may be gone from the registry by the time
// its turn comes.
struct SFileCacheSize {
  CStr m_path;
  uint64_t m_size = 0;
  uint32_t m_time = 0;
};

// Nobody but the caller (who took one use count) holds the file, and it
// holds nothing that is not on the server.
bool isIdle(CCacheFileData* p, int useBefore) {
  // `useBefore` is the use count before the caller added its own, so 0 means no other holder. The
  // fields are to be read with the file's lock held.
  return useBefore == 0 && p->m_openCounter == 0 && p->countDirtyBlocks() == 0 &&
         !p->m_unsentOnDisk && p->m_writeBehindCount == 0 && p->m_readAheadInUse == 0;
}

}  // namespace

bool cacheIsCleanupBlocked(CCacheFileSysData& d, const CStr& folder) {
  CStr sRemote;
  // A name that cannot be turned back into a remote path, such as one ending in ".table", is
  // compared as it stands.
  if (!cacheMakePath(folder, sRemote)) sRemote = folder;
  if (sRemote.IsEmpty() || sRemote[0] != '/') sRemote = "/" + sRemote;
  // The closing slash makes the prefix test end at a component border: a blocked "/a/b/" covers
  // the folder "a/b" (probe "/a/b/") and "a/b/c", but not "a/bc".
  const CStr sProbe = sRemote + "/";
  QzCritSecLock lock(d.m_cleanupBlocked_cs, "isCleanupBlocked");
  for (size_t i = 0; i < d.m_cleanupBlocked.GetCount(); i++) {
    const CStr& b = d.m_cleanupBlocked[i];
    if (sProbe.GetLength() >= b.GetLength() && sProbe.Left(b.GetLength()) == b) return true;
    CStr sBare = b;  // a blocked prefix given without the leading "/"
    if (!sBare.IsEmpty() && sBare[0] != '/') sBare = "/" + sBare;
    if (sProbe.GetLength() >= sBare.GetLength() && sProbe.Left(sBare.GetLength()) == sBare) {
      return true;
    }
  }
  return false;
}

// The tree lock is held from the collecting to the last delete, so the threshold fits the folders
// it is applied to.
void cacheCleanupTree(CCacheFileSysData& d, bool& stop) {
  diag(d, "", "folder structure: collect");
  QzCritSecLock lock(d.m_tree_cs, "cleanupTree");
  if (d.m_stopThreadIndex <= 0) {
    stop = true;
    return;
  }
  std::vector<uint32_t> times;
  collectFoldersAccessTimes(&d.m_root, times);
  diag(d, "", "folder structure: cleanup");
  uint32_t threshold = 0;
  if (times.size() > 1000) {
    std::sort(times.begin(), times.end());
    // In ascending order this is the 700th latest time: with 1500 folders it is times[800], and
    // entries 800 to 1499 reach it. Folders sharing exactly that time stay too, so more than 700
    // can remain.
    threshold = times[times.size() - 700];
  } else if (d.m_diskCleanupForced) {
    threshold = 0xFFFFFFFE;  // every folder that was ever looked up
  } else {
    return;
  }
  // The root is a member and cannot be deleted, so its subfolders are walked here. `pos` has
  // already moved on when an entry is removed, and the key is copied because the pair disappears
  // with its entry.
  for (__POSITION* pos = d.m_root.m_subFolders.GetStartPosition(); pos != nullptr;) {
    auto* pPair = d.m_root.m_subFolders.GetNext(pos);
    if (!cleanFoldersBeforeAccessTimes(pPair->m_value, threshold)) {
      const CStr sKey = pPair->m_key;
      delete pPair->m_value;
      d.m_root.m_subFolders.RemoveKey(sKey);
    }
  }
}

// Works in three steps: note the idle files under the registry lock, drop the older ones with that
// lock released, then trim what is left in the registry.
void cacheCleanupInMemory(CCacheFileSysData& d, bool& stop, uint64_t keep) {
  std::vector<SFileCacheSize> notes;
  {
    QzCritSecLock reg(d.m_cacheFileData_cs, "cleanupCacheInMemory");
    for (__POSITION* pos = d.m_cacheFileData.GetStartPosition(); pos != nullptr;) {
      CCacheFileData* p = d.m_cacheFileData.GetNext(pos)->m_value;
      // The use count is raised before the lock is tried, and its former value shows whether
      // somebody else holds the file. The lock is only tried, so a busy file is passed over
      // instead of stalling the registry.
      const int nBefore = p->m_useCount.fetch_add(1);
      QzCritSecLock fl(p->m_file_cs, "cleanupCacheInMemory1", false);
      if (fl.TryLock("cleanupCacheInMemory1") && isIdle(p, nBefore)) {
        // The estimate is 32780 bytes for each memory block plus 584 for the file: ten blocks give
        // 328384. A file without an access time counts as time 0 and is therefore among the first
        // to go.
        notes.push_back({p->m_fileName, p->m_memoryBlocks.GetCount() * 32780ULL + 584,
                         p->m_accessTime == 0xFFFFFFFF ? 0 : p->m_accessTime});
      }
      // Unlocking comes before the count is lowered, so the file still counts as used for as long
      // as its lock is held.
      if (fl.IsLocked()) fl.Unlock("cleanupCacheInMemory1");
      p->m_useCount.fetch_sub(1);
    }
  }
  if (stopRequested(d)) {
    stop = true;
    return;
  }
  // The most recently used files stay up to `keep` bytes; the older ones
  // beyond go.
  std::stable_sort(
      notes.begin(), notes.end(),
      [](const SFileCacheSize& a, const SFileCacheSize& b) { return a.m_time > b.m_time; });
  uint64_t sum = 0;
  for (const SFileCacheSize& n : notes) {
    // Dropped files stay in the sum, so once one file exceeds `keep`, all older ones go as well.
    // With 200 MiB to keep and files of 150, 100 and 20 MiB, the last goes too, since the sum is
    // then 270.
    sum += n.m_size;
    if (sum <= keep) continue;
    if (stopRequested(d)) {
      stop = true;
      return;
    }
    // Checked again inside: a file somebody took meanwhile stays.
    d.removeCacheFileDataWithPath(n.m_path, false, false, "cleanupCacheInMemory");
  }
  QzCritSecLock reg(d.m_cacheFileData_cs, "cleanupCacheInMemory");
  for (__POSITION* pos = d.m_cacheFileData.GetStartPosition(); pos != nullptr;) {
    CCacheFileData* p = d.m_cacheFileData.GetNext(pos)->m_value;
    QzCritSecLock fl(p->m_file_cs, "cleanupCacheInMemory2", false);
    if (fl.TryLock("cleanupCacheInMemory2") && p->m_openCounter == 0) {
      p->cutCacheDataIfNeeded(20971520, 10485760);
    }
    if (fl.IsLocked()) fl.Unlock("cleanupCacheInMemory2");
  }
}

// The registry lock is held to the end because the list keeps plain pointers to the registry's
// files.
void cacheCloseSliceHandles(CCacheFileSysData& d) {
  QzCritSecLock reg(d.m_cacheFileData_cs, "closeCacheFileSysHandles");
  std::vector<std::pair<uint32_t, CCacheFileData*>> sliced;
  for (__POSITION* pos = d.m_cacheFileData.GetStartPosition(); pos != nullptr;) {
    CCacheFileData* p = d.m_cacheFileData.GetNext(pos)->m_value;
    QzCritSecLock fl(p->m_file_cs, "closeCacheFileSysHandles");
    // The access time is copied under the file's lock, so the sort compares values that cannot
    // change under it.
    if (p->m_mode == CCacheFileData::mode_on_disk_sliced) sliced.push_back({p->m_accessTime, p});
  }
  if (sliced.size() <= 2) return;
  std::stable_sort(sliced.begin(), sliced.end(),
                   [](const auto& a, const auto& b) { return a.first > b.first; });
  for (size_t i = 2; i < sliced.size(); i++) {
    QzCritSecLock fl(sliced[i].second->m_file_cs, "closeCacheFileSysHandles");
    sliced[i].second->closeSlicesFiles();
  }
}

void cacheMarkCleanupReady(CCacheFileSysData& d) {
  QzCritSecLock reg(d.m_cacheFileData_cs, "markCleanupReady");
  for (__POSITION* pos = d.m_cacheFileData.GetStartPosition(); pos != nullptr;) {
    CCacheFileData* p = d.m_cacheFileData.GetNext(pos)->m_value;
    QzCritSecLock fl(p->m_file_cs, "markCleanupReady", false);
    if (fl.TryLock("markCleanupReady") && p->m_quotaState == 1) p->m_quotaState = 2;
    if (fl.IsLocked()) fl.Unlock("markCleanupReady");
  }
}

void cacheFullCleanup(CCacheFileSysData& d, bool full, bool& stop) {
  if (d.m_cleanInMemoryRequested) {
    // A cached file closed its data file: trim memory a little later.
    d.m_cleanInMemoryRequested = false;
    // At most five waits of one second, with a look at the stop condition before each; a signalled
    // event ends its wait early.
    for (int i = 0; i < 5; i++) {
      if (stopRequested(d)) {
        stop = true;
        return;
      }
      TavTermErr e;
      CStr s;
      d.m_cleanupEvent.WaitForEvent(1000, e, s);
    }
    cacheCleanupInMemory(d, stop);
    return;
  }
  cacheCleanupTree(d, stop);
  if (stop) return;
  // The request is cleared before the disk walk, so one that arrives during the walk sets the flag
  // again and the thread starts another pass without waiting.
  const bool bAgain = d.m_cleanupAgain;
  d.m_cleanupAgain = false;
  if (full || bAgain) {
    cacheLog(d.m_callbacks, kCacheLogWait, "Start disk cache cleanup %s",
             d.m_connectInfo.m_sUrlA.GetRawString());
    diag(d, "", "disk cache: cleanup");
    TavTermErr err;
    CStr text;
    bool bOk = cacheCleanupOnDisk(d, bAgain, stop, err, text);
    if (bOk) {
      bOk = d.saveTic(err, text);
    }
    if (!bOk) d.reportError(err, text);
    if (stop) return;
    // This runs after a failed disk cleanup too; otherwise files in quota state 1 would go on
    // waiting because of an error elsewhere in the cache.
    if (bAgain) {
      diag(d, "", "disk cache: mark cleanup ready");
      cacheMarkCleanupReady(d);
    }
  }
  diag(d, "", "memory cache");
  cacheCleanupInMemory(d, stop);
  if (stop) return;
  cacheCloseSliceHandles(d);
  diag(d, "", "");
}

bool cacheCleanupThread(CCacheFileSysData& d) {
  diag(d, "", "cleanup start");
  while (!stopRequested(d)) {
    bool stop = false;
    cacheFullCleanup(d, d.m_fullCleanupPending, stop);
    if (stop) break;
    d.m_fullCleanupPending = false;
    if (d.m_cleanupAgain || d.m_cleanInMemoryRequested) continue;
    TavTermErr err;
    CStr text;
    // A time-out is the regular 60-second wake and leads to the next pass; another wait error ends
    // the thread.
    if (!d.m_cleanupEvent.WaitForEvent(60000, err, text) && err != TavTErr_Timeout) break;
  }
  diag(d, "", "cleanup stopped");
  return true;
}
