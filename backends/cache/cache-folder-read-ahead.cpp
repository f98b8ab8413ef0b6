// cache-folder-read-ahead.cpp: the read-ahead of folders (cache-read-ahead.h):
// listings of the sibling folders of a folder being browsed, checks that
// cached sub-folder listings are still current, and how their answers
// update the folder tree.
//
// Budgets keep the work in proportion to the user's browsing: siblings are
// listed only as many as the parent has child nodes already (folders the
// user entered), at most 500; sub-folder checks run in passes of 1, 3, 7,
// 15, ... up to 500 per folder, at most one pass a minute once all
// children are fresh.
#include "backends/cache/cache-file-data.h"
#include "backends/cache/cache-file-sys-data.h"
#include "backends/cache/cache-folder.h"
#include "backends/cache/cache-read-ahead.h"
#include "portable/files/tav-file-query.h"
#include "portable/sys/tav-tick.h"

using CStr = TAV::CStringT<char>;

namespace {
// It caps the sibling listings, the passes of sub-folder checks and the small-file budget alike.
constexpr int kMaxBudget = 500;

// Filled listings hold "." and "..", both flagged as folders. Without the name test a folder would
// be scheduled as its own child.
bool isSubFolderItem(const CFileInfo& fi) {
  return fi.IsFolderNotLink() && fi.sNameA != "." && fi.sNameA != "..";
}

// Starting from 0 the budgets run 1, 3, 7, 15, 31, 63, 127, 255, 500: 255 is no longer below 250,
// so the next step lands on the cap instead of 511.
int raiseBudget(int b) { return b < 250 ? 2 * b + 1 : kMaxBudget; }
}  // namespace

// A folder that was never listed has nothing to confirm, and one marked changed is already known
// to be stale, so a check would add nothing for either.
bool cacheFolderNeedValidate(const CCacheFolder& f) {
  if (f.m_validTime == CCacheFolder::kNeverListed || f.m_changed) return false;
  // The marker is compared before the age is computed, because it is no tick. The unsigned
  // difference stays right when the millisecond counter wraps.
  return f.m_validTime == CCacheFolder::kRevalidate ||
         getTickCountInMilliSec() - f.m_validTime >= 60000;
}

// Queues one request for `path`: a listing, or with `check` only the folder's own record. It
// returns nothing, so a caller cannot tell a queued request from one turned down here;
// `folder->m_readAhead` is set only when one is queued.
void CReadAhead::scheduleFolderAhead(const CStr& path, CCacheFolder* folder, int nPriority,
                                     bool check, const TAV::CTavMap<CStr, bool>* wantedNames) {
  QzCritSecLock lock(m_readAheadLock, "scheduleListDirAhead");
  if (folder->m_readAhead) {
    TAV_SOFTASSERT(false && "!pfolder->m_readAhead");
    return;
  }
  if (!m_initialised || m_disabled || m_stop || pathBlocked(path)) return;
  // After a failure nothing new is queued for a second.
  if (m_failed && getTickCountInMilliSec() - m_failTick < 1000) return;
  cancelMissedReadAheads("scheduleListDirAhead");
  // Walks the queued requests indexed under this path; one that already covers the folder makes a
  // second needless, and the node's flag is then left as it was.
  for (CIRALList::CIRALPos it = m_queue.GetIndexHeadPosition(path); it.valid;) {
    if (m_queue.GetIndexNext(path, it)->isFolderScheduled(path)) return;
  }
  auto r = std::make_unique<SReadAhead>(check ? SReadAhead::kGetInfo : SReadAhead::kListDir);
  r->m_path = path;
  r->m_checkDir = check;
  r->m_listdirOptions = 19;
  // `receiveListDir` compares the number of items received with this limit to decide whether the
  // listing was cut.
  r->m_maxItems = 200;
  // The names travel with the request and end up in the node's `m_wantedItems`, so that even a cut
  // listing can answer for them (`CCacheFolder::isComplete`). A check brings no items and needs no
  // names.
  if (wantedNames != nullptr && !check) {
    for (__POSITION* pos = wantedNames->GetStartPosition(); pos != nullptr;) {
      r->m_names.AddTail(wantedNames->GetNext(pos)->m_key);
    }
  }
  folder->m_readAhead = true;
  // Priorities are zero or negative and levels count upwards: -1 gives level 1, 0 or a positive
  // value gives level 0, and anything too low gives the last level.
  const int level = std::max(0, std::min(READAHEAD_PRIORITY_NUM - 1, -nPriority));
  queueRequest(std::move(r), level, true);
}

// Lists siblings of `current` that have no listing yet. `folder` is the parent and `path` its
// path; the names scheduled are added to `scheduled`, from which the caller derives the small
// files to fetch.
void CReadAhead::scheduleFolderReadAhead(const CStr& path, CCacheFolder& folder,
                                         CCacheFolder& current,
                                         const TAV::CTavMap<CStr, bool>* wantedNames,
                                         TAV::CTavList<CStr>& scheduled) {
  if (m_disabled || m_cancelling || folder.m_folderReadAhead) return;
  // Read before the loop, which itself adds nodes. A parent with one child node gets one sibling
  // listed, and the two nodes it then has allow two on the next call.
  int budget = std::min<int>(static_cast<int>(folder.m_subFolders.GetCount()), kMaxBudget);
  if (budget == 0 && folder.m_itemMap.GetCount() > 0) return;
  for (__POSITION* pos = folder.m_itemMap.GetStartPosition(); pos != nullptr && budget > 0;) {
    const CFileInfo& fi = folder.m_itemMap.GetNext(pos)->m_value;
    if (!isSubFolderItem(fi)) continue;
    CCacheFolder* child = folder.subFolder(fi.sNameA);
    // Skips the folder being browsed, siblings that hold a listing and siblings whose request is
    // still on its way; none of them uses up budget.
    if (child == &current ||
        (child != nullptr &&
         (child->m_validTime < CCacheFolder::kNeverListed || child->m_readAhead))) {
      continue;
    }
    // The node must exist before the answer arrives: `receiveListDir` looks it up by path and
    // drops the answer when there is none.
    if (child == nullptr) child = folder.createCacheForFolder(fi.sNameA);
    child->m_accessTime = getTickCountInMilliSec();
    scheduleFolderAhead(itemPathFromName(path, fi.sNameA), child, -1, false, wantedNames);
    scheduled.AddTail(fi.sNameA);
    budget--;
  }
  // Budget left over with nothing scheduled means the whole item map was walked without finding a
  // candidate. The flag spares later calls that walk until a new listing, an invalidation or
  // `dropBelow` clears it.
  if (budget > 0 && scheduled.IsEmpty()) folder.m_folderReadAhead = true;
}

void CReadAhead::scheduleFolderCheckReadAhead(const CStr& path, CCacheFolder& folder) {
  const uint32_t now = getTickCountInMilliSec();
  if (m_disabled || m_cancelling || folder.m_validTime == CCacheFolder::kNeverListed) return;
  // 0xFFFFFFFF stands for no waiting time set, so it must not enter the subtraction.
  if (folder.m_checkTime != 0xFFFFFFFF && now - folder.m_checkTime < 60000) return;
  // This pass uses the stored budget and the raised one is kept for the next. After a fresh
  // listing the stored value is 0, so the first call only raises it to 1 and checks nothing.
  const int b = folder.m_checkBudget;
  folder.m_checkBudget = raiseBudget(b);
  if (folder.m_itemMap.GetCount() == 0) {
    if (b > 0) folder.m_checkTime = folder.m_checkBudget = 0;
    return;
  }
  if (b == 0) return;
  int left = std::min(b, kMaxBudget);
  bool bScheduled = false;
  uint32_t oldest = 0xFFFFFFFF;
  for (__POSITION* pos = folder.m_itemMap.GetStartPosition(); pos != nullptr && left > 0;) {
    const CFileInfo& fi = folder.m_itemMap.GetNext(pos)->m_value;
    if (!isSubFolderItem(fi)) continue;
    CCacheFolder* child = folder.subFolder(fi.sNameA);
    // Only a child that was listed before has something to compare with the server; siblings never
    // listed are the business of `scheduleFolderReadAhead`.
    if (child == nullptr || child->m_validTime == CCacheFolder::kNeverListed) continue;
    if (!cacheFolderNeedValidate(*child)) {
      // The oldest confirmation among the children that need no check decides when the next pass
      // is worth making.
      if (child->m_validTime < oldest) oldest = child->m_validTime;
      continue;
    }
    if (child->m_readAhead) continue;
    child->m_accessTime = now;
    scheduleFolderAhead(itemPathFromName(path, fi.sNameA), child, -1, true);
    bScheduled = true;
    left--;
  }
  // No child was left to schedule, so passes pause until the oldest fresh one has aged. If it was
  // confirmed at tick 100000, the next pass is let through at 160001, when that child is due, and
  // the budget grows from 0 again.
  if (left > 0 && !bScheduled) {
    folder.m_checkTime = oldest + 1;
    folder.m_checkBudget = 0;
  }
}

// Entry point for a folder being browsed: first its siblings, then its own sub-folders, then the
// small files wanted in the siblings just scheduled.
void CReadAhead::scheduleBrowseReadAhead(const CStr& path, CCacheFolder* folder,
                                         const TAV::CTavMap<CStr, bool>* wantedNames,
                                         const TAV::CTavList<CStr>* smallFilesInSubfolders) {
  if (m_disabled || m_cancelling || !m_initialised || m_pcacheFileSysData == nullptr) return;
  CCacheFolder *pNode = nullptr, *pParent = nullptr;
  CStr sParent;
  m_pcacheFileSysData->cacheItemForFolderIfExist(path, &pNode, &pParent, sParent);
  TAV::CTavList<CStr> scheduled;
  // The tree may hold another node under this path by now, or the folder may have no parent;
  // siblings are listed only when the tree still has this very node.
  if (pNode == folder && pParent != nullptr) {
    scheduleFolderReadAhead(sParent, *pParent, *folder, wantedNames, scheduled);
  }
  scheduleFolderCheckReadAhead(path, *folder);
  // `m_itemsReadAhead` lets the small files be asked for once per listing of the folder; a new
  // listing or an invalidation clears it.
  if (smallFilesInSubfolders == nullptr || folder->m_itemsReadAhead || pParent == nullptr) return;
  // The small files asked for in the siblings listed ahead come with them.
  for (__POSITION* n = scheduled.GetHeadPosition(); n != nullptr;) {
    const CStr sSibling = itemPathFromName(sParent, scheduled.GetNext(n));
    for (__POSITION* s = smallFilesInSubfolders->GetHeadPosition(); s != nullptr;) {
      TavTermErr err;
      CStr text;
      const bool rc = cacheScheduleSmallFileReadAhead(
          *m_pcacheFileSysData, itemPathFromName(sSibling, smallFilesInSubfolders->GetNext(s)), err,
          text);
      TAV_SOFTASSERT(rc);
      // A failure for one file is reported and the loop goes on with the others, since read-ahead
      // must not fail the browsing.
      if (!rc) m_pcacheFileSysData->reportError(err, text);
    }
  }
  folder->m_itemsReadAhead = true;
}

// Takes the answer to a listing request and stores it in the node. False means a failed request,
// with the error left in `err`; an answer that is merely dropped returns true.
bool CReadAhead::receiveListDir(SReadAhead& r, TavTermErr& err, CStr& text) {
  TAV::CTavList<CFileInfo> items;
  bool bNotFound = false;
  if (!m_readAheadFileSys->ListDirExResp(items, err, text)) {
    if (err != TavTErr_Closing && err != TavTerr_NotFound && err != static_cast<TavErrType>(18)) {
      return false;
    }
    // Error 18 does not count as a missing folder: the items received are stored like those of any
    // other answer.
    bNotFound = err != static_cast<TavErrType>(18);
    err = TavTErr_None;
    text.Empty();
  }
  CCacheFileSysData* d = m_pcacheFileSysData;
  {
    QzCritSecLock tree(d->m_tree_cs, "CCacheFileSysData::SListDirAhead::receiveResponse");
    CCacheFolder *pNode = nullptr, *pParent = nullptr;
    CStr sParent;
    d->cacheItemForFolderIfExist(r.m_path, &pNode, &pParent, sParent);
    // Cleared before the returns below, so that the folder can be scheduled again even when this
    // answer is dropped.
    if (pNode != nullptr) pNode->m_readAhead = false;
    if (r.m_cancelled || pNode == nullptr) return true;
    if (pNode->m_working) return true;  // the foreground is listing it itself
    // Changed here since the request went out (a folder made, an item
    // removed, the listing dropped): the answer may predate the change.
    if (cacheFolderChanges(pNode, pParent) != r.m_folderChanges) return true;
    // Counted before `fillWithDir` removes entries or adds dot entries. With a limit of 200, 199
    // items are a complete listing, while exactly 200 may have been cut. A limit of 0 or less
    // means none was set.
    const bool bComplete = static_cast<int>(items.GetCount()) < r.m_maxItems || r.m_maxItems <= 0;
    pNode->fillWithDir(r.m_path, items, bNotFound, bComplete, r.m_names, d->m_notifyChanges,
                       m_callbacks);
    pNode->m_listedAhead = true;
    if (bNotFound && pParent != nullptr) {
      pParent->itemDisappeared(r.m_path, d->m_notifyChanges, m_callbacks);
    }
  }
  // Runs after the tree lock is released, and with the list as `fillWithDir` left it, without the
  // entries it refused. The early returns above skip this step too.
  if (!bNotFound) d->updateCacheFileDataMetadata(r.m_path, items);
  return true;
}

// Takes the answer to a check and only adjusts the node's validity; it never fetches a listing
// itself.
bool CReadAhead::receiveGetInfo(SReadAhead& r, TavTermErr& err, CStr& text) {
  CFileInfo info;
  bool bFound = true;
  if (!m_readAheadFileSys->GetInfoResp(info, err, text)) {
    if (err != TavTErr_Closing && err != TavTerr_NotFound) return false;
    bFound = false;
    err = TavTErr_None;
    text.Empty();
  }
  CCacheFileSysData* d = m_pcacheFileSysData;
  QzCritSecLock tree(d->m_tree_cs, "CCacheFileSysData::SGetInfoAhead::receiveResponse");
  CCacheFolder *pNode = nullptr, *pParent = nullptr;
  CStr sParent;
  d->cacheItemForFolderIfExist(r.m_path, &pNode, &pParent, sParent);
  if (pNode == nullptr) return true;
  pNode->m_readAhead = false;
  if (r.m_cancelled || pNode->m_working) return true;
  if (cacheFolderChanges(pNode, pParent) != r.m_folderChanges) return true;  // may predate a change here
  const uint32_t now = getTickCountInMilliSec();
  // The folder exists although the cache holds no valid listing for it, so the remembered state is
  // dropped and the next use has to list it.
  if (bFound && !pNode->m_valid) {
    // A different time, or an item that is no longer a plain folder, makes the listing stale;
    // `cacheChanged` keeps the old items if they were complete.
    pNode->cacheInvalidate("get info ahead: new");
  } else if (bFound && (!info.IsFolderNotLink() || info.tMod_s != pNode->m_modTime)) {
    pNode->cacheChanged("get info ahead: updated");
  } else if (bFound) {
    // The same time confirms the listing for another minute without fetching it.
    pNode->m_validTime = pNode->m_accessTime = now;
  } else if (pNode->m_valid) {
    pNode->cacheInvalidate("get info ahead: removed");
  } else {
    // Known as missing and still missing: the absence is confirmed for another minute.
    pNode->m_validTime = pNode->m_accessTime = now;
  }
  return true;
}

// --- small files ---------------------------------------------------------

namespace {

// A size of 102399 passes and 102400, which is 100 KiB, does not.
bool isSmallFile(const CFileInfo& fi) {
  return fi.IsFileNotLink() && static_cast<int64_t>(fi.size) <= 102399;
}

// Whether the read-ahead should leave `path` alone: somebody else holds its
// cached file, or its cache is on disk already.
bool detectSmallFileInCache(CCacheFileSysData& d, const CStr& path, bool& skip, TavTermErr& err,
                            CStr& text) {
  CCacheFileDataAutoRelease holder;
  int nUse = 0;
  CCacheFileData* p = d.cacheFileDataWithPath(path, holder, nUse, true);
  QzCritSecLock fl(p->m_file_cs, "detectSmallFileInCache");
  // The lookup above counts as one use, so any other number means somebody else has the file.
  if (nUse != 1) {
    skip = true;
    return true;
  }
  if (p->m_openCounter > 0) {
    skip = false;
    return true;
  }
  CFileInfo fi;
  TavTermErr e1;
  CStr s1;
  // The table file on disk is taken as the sign of an existing cache; errors other than not found
  // are passed on to the caller.
  if (TavGetFileInfo(p->localPath(".table"), fi, e1, s1)) {
    skip = true;  // cached on disk already
  } else if (e1 == TavTerr_NotFound) {
    skip = false;
  } else {
    err = e1;
    text = s1;
    return false;
  }
  return true;
}

bool scheduleSmallFile(CCacheFileSysData& d, const CStr& path, int64_t size, uint32_t modTime,
                       TavTermErr& err, CStr& text) {
  CCacheFileDataAutoRelease holder;
  int nUse = 0;
  CCacheFileData* p = d.cacheFileDataWithPath(path, holder, nUse, true);
  QzCritSecLock fl(p->m_file_cs, "scheduleSmallFile");
  // Asked again because the file's lock was released after `detectSmallFileInCache`, and somebody
  // may have taken the file since.
  if (nUse != 1 || p->m_openCounter > 0) return true;
  if (!p->openCacheFile(&d, d.m_diagnose, size, modTime, path, false, false, err, text)) {
    return false;
  }
  // Must come between the open and the close, while the cache file is set up. A failed close fails
  // the whole call.
  d.m_readAhead.scheduleReadAheadSmallFile(p);
  return p->closeCacheFile(false, "read ahead small", err, text);
}

}  // namespace

// Works in two steps: the small files of the listing are sorted once into `m_smallFiles`, then
// each call schedules a growing number of them. The value there is true for a file that is
// finished with, whether scheduled or skipped. The caller keeps the folder from changing
// meanwhile, as `cacheScheduleSmallFilesOnOpen` does with the tree lock.
bool cacheScheduleSmallFilesReadAhead(CCacheFileSysData& d, const CStr& folderPath,
                                      CCacheFolder* folder, TavTermErr& err, CStr& text) {
  CReadAhead& ra = d.m_readAhead;
  if (folder == nullptr || ra.m_disabled || ra.m_cancelling || !ra.m_initialised) return true;
  auto fail = [&]() {
    text = "cannot schedule small files: " + text;
    return false;
  };
  if (!folder->m_smallFilesScheduled) {
    for (__POSITION* pos = folder->m_itemMap.GetStartPosition(); pos != nullptr;) {
      const CFileInfo& fi = folder->m_itemMap.GetNext(pos)->m_value;
      // Names already sorted keep their entry, so a call after a failure halfway continues where
      // the last one stopped.
      if (!isSmallFile(fi) || folder->m_smallFiles.Lookup(fi.sNameA) != nullptr) continue;
      bool skip = false;
      if (!detectSmallFileInCache(d, itemPathFromName(folderPath, fi.sNameA), skip, err, text)) {
        return fail();
      }
      folder->m_smallFiles.SetAt(fi.sNameA, skip);
    }
    folder->m_smallFilesScheduled = true;
  }
  // Raised before use, unlike the budget of the folder checks, so the first call already schedules
  // one file.
  folder->m_smallFilesBudget = raiseBudget(folder->m_smallFilesBudget);
  int budget = folder->m_smallFilesBudget;
  TAV::CTavArray<CStr> gone;
  for (__POSITION* pos = folder->m_smallFiles.GetStartPosition(); pos != nullptr && budget > 0;) {
    auto* pPair = folder->m_smallFiles.GetNext(pos);
    if (pPair->m_value) continue;
    const CFileInfo* fi = folder->item(pPair->m_key);
    if (fi == nullptr) {
      // The item was removed from the listing after the sorting. Its entry is deleted only after
      // the loop, so the map is not changed under the walk.
      gone.Add(pPair->m_key);
      continue;
    }
    if (!scheduleSmallFile(d, itemPathFromName(folderPath, fi->sNameA), fi->size, fi->tMod_s, err,
                           text)) {
      return fail();
    }
    // Set only after success, so a file whose scheduling failed is tried again by the next call.
    pPair->m_value = true;
    budget--;
  }
  for (size_t i = 0; i < gone.GetCount(); i++) folder->m_smallFiles.RemoveKey(gone[i]);
  return true;
}

bool cacheScheduleSmallFileReadAhead(CCacheFileSysData& d, const CStr& path, TavTermErr& err,
                                     CStr& text) {
  CReadAhead& ra = d.m_readAhead;
  if (ra.m_disabled || ra.m_cancelling || !ra.m_initialised) return true;
  bool skip = false;
  // The file's folder may not be listed yet, so size and time are passed as unknown: -1 and
  // 0xFFFFFFFF.
  if (!detectSmallFileInCache(d, path, skip, err, text) ||
      (!skip && !scheduleSmallFile(d, path, -1, 0xFFFFFFFF, err, text))) {
    text = "cannot schedule small file: " + text;
    return false;
  }
  return true;
}

void cacheScheduleSmallFilesOnOpen(CCacheFileSysData& d, const CStr& filePath) {
  if (d.m_readAhead.m_disabled || !d.m_readAhead.m_initialised) return;
  CStr sFolder, sName;
  itemAndFolderFromPath(filePath, sFolder, sName);
  // Held while the calls below take locks of single files. A caller that already holds a file's
  // lock would take the two in the opposite order and could deadlock.
  QzCritSecLock tree(d.m_tree_cs, "OpenFile small files");
  TavTermErr err;
  CStr text;
  CCacheFolder* folder = d.cacheForFolderIfExist(false, false, sFolder, err, text);
  if (folder == nullptr || !folder->m_valid) return;
  // Only reported: the opening of the file that led here does not depend on it.
  if (!cacheScheduleSmallFilesReadAhead(d, sFolder, folder, err, text)) d.reportError(err, text);
}
