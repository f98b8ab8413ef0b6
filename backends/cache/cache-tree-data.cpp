// cache-tree-data.cpp: the folder-tree operations of the shared state:
// finding and waiting for nodes and patching listings after changes on the
// remote side (cache-file-sys-data.h). The listing itself is fetched by the
// front (cache-file-sys-tree.cpp), which may call the remote computer.
#include "backends/cache/cache-file-sys-data.h"
#include "portable/sys/tav-tick.h"

using CStr = TAV::CStringT<char>;

namespace {

// Walks `path` down from `root`: the node, its parent and the parent's
// path. With `create`, missing nodes are made on the way (`created` then
// set); without, a missing node ends the walk with both results null.
void walkToFolder(CCacheFolder& root, const CStr& path, bool create, CCacheFolder** folder,
                  CCacheFolder** parent, bool& created, CStr& parentPath) {
  *folder = *parent = nullptr;
  created = false;
  parentPath.Empty();
  // The empty path is the root itself, which has no parent: `parent` stays null and `parentPath`
  // empty.
  if (path.IsEmpty()) {
    *folder = &root;
    return;
  }
  CCacheFolder* pNode = &root;
  CCacheFolder* pPrev = nullptr;
  // Paths start with a slash, so names begin at 1. For "/a/b" the first pass cuts "a" (1 to 2) and
  // moves to 3; the second finds no slash, cuts "b" up to the length 4 and moves to 5, which ends
  // the loop.
  int nStart = 1;
  while (nStart <= path.GetLength()) {
    int nEnd = path.Find('/', nStart);
    if (nEnd < 0) nEnd = path.GetLength();
    const CStr sName = path.Mid(nStart, nEnd - nStart);
    pPrev = pNode;
    CCacheFolder* pNext = pNode->subFolder(sName);
    if (pNext == nullptr) {
      if (!create) return;
      pNext = pNode->createCacheForFolder(sName);
      created = true;
    }
    pNode = pNext;
    nStart = nEnd + 1;
  }
  *folder = pNode;
  *parent = pPrev;
  // "/a/b" gives "/a"; "/a" has its only slash at 0 and gives the empty path, the form in which
  // the root is looked up.
  const int n = path.ReverseFind('/');
  parentPath = n <= 0 ? CStr() : path.Left(n);
}

}  // namespace

void CCacheFileSysData::cacheItemForFolderIfExist(const CStr& path, CCacheFolder** folder,
                                                  CCacheFolder** parent, CStr& parentPath) {
  bool bCreated = false;
  walkToFolder(m_root, path, false, folder, parent, bCreated, parentPath);
}

void CCacheFileSysData::cacheItemForFolder(const CStr& path, CCacheFolder** folder,
                                           CCacheFolder** parent, bool& created, CStr& parentPath) {
  walkToFolder(m_root, path, true, folder, parent, created, parentPath);
}

// Returns once the node is neither being listed nor about to be read ahead. The caller holds
// `m_tree_cs`, which is released during each wait, so any node pointer taken before the call may
// be stale afterwards; only `*folder` and `*parent` are looked up again.
bool CCacheFileSysData::waitFolderReady(const CStr& path, CCacheFolder** folder,
                                        CCacheFolder** parent, bool ifExist,
                                        ICopyCallbacks* callbacks, TavTermErr& err, CStr& text) {
  CStr sParent;
  bool bCreated = false;
  auto lookup = [&]() {
    if (ifExist) {
      cacheItemForFolderIfExist(path, folder, parent, sParent);
    } else {
      // A node removed while the tree was unlocked is made anew here.
      cacheItemForFolder(path, folder, parent, bCreated, sParent);
    }
  };
  // Waits for `event` with the tree unlocked, then finds the node again.
  auto waitAndLookUp = [&](CZemoSharedPtr<TavEvent>& event) {
    *folder = *parent = nullptr;
    m_tree_cs.Unlock();
    CStr sWait;
    sWait.Format("Waiting for %s folder too long", path.GetRawString());
    const bool bOk =
        waitEventWithProgress(event, sWait, 10, callbacks, waitLimitSeconds(), err, text);
    m_tree_cs.Lock("waitFolderReady");
    // Looked up even after a failed wait, so that the caller never gets a pointer from before the
    // unlock.
    lookup();
    return bOk;
  };
  for (;;) {
    if (*folder == nullptr) return true;
    // The event is queued on the node before the tree is unlocked, so the end of the listing
    // cannot slip by unnoticed. After the wait the loop tests everything again, as another listing
    // may have begun meanwhile.
    if ((*folder)->m_working) {
      CZemoSharedPtr<TavEvent> event = cacheNewEvent();
      (*folder)->m_waiters.AddTail(new CZemoSharedPtr<TavEvent>(event));
      if (!waitAndLookUp(event)) return false;
      continue;
    }
    if (!(*folder)->m_readAhead) return true;
    CZemoSharedPtr<TavEvent> event;
    // With no read-ahead expected for this path the mark is out of date; clearing it spares later
    // callers the question.
    if (!m_readAhead.expectFolderReadAheadInNearFuture(path, event)) {
      (*folder)->m_readAhead = false;
      return true;
    }
    // Unlike a listing in progress, a read-ahead that does not arrive is no failure as long as the
    // node still exists. What the wait left in `err` and `text` is not cleared.
    if (!waitAndLookUp(event)) return *folder != nullptr;
  }
}

// Null means either that the folder is not in the tree or that the wait failed. The pointer holds
// only while the caller keeps `m_tree_cs`; with `waitReady` that lock may be released in between.
CCacheFolder* CCacheFileSysData::cacheForFolderIfExist(bool waitReady, bool touch, const CStr& path,
                                                       TavTermErr& err, CStr& text) {
  CCacheFolder *pFolder = nullptr, *pParent = nullptr;
  CStr sParent;
  cacheItemForFolderIfExist(path, &pFolder, &pParent, sParent);
  if (pFolder == nullptr) return nullptr;
  if (touch) pFolder->m_accessTime = getTickCountInMilliSec();
  if (waitReady && !waitFolderReady(path, &pFolder, &pParent, true, m_callbacks, err, text)) {
    return nullptr;
  }
  // Stamped again because the wait may have been long and the node may now be another one.
  if (pFolder != nullptr && touch) pFolder->m_accessTime = getTickCountInMilliSec();
  return pFolder;
}

CCacheFolder* CCacheFileSysData::cacheForFolder(const CStr& path, TavTermErr& err, CStr& text) {
  CCacheFolder *pFolder = nullptr, *pParent = nullptr;
  CStr sParent;
  bool bCreated = false;
  cacheItemForFolder(path, &pFolder, &pParent, bCreated, sParent);
  // No null check is needed: a walk that creates missing nodes always ends at one.
  pFolder->m_accessTime = getTickCountInMilliSec();
  pFolder->m_listedAhead = false;
  if (!waitFolderReady(path, &pFolder, &pParent, false, m_callbacks, err, text)) return nullptr;
  if (pFolder != nullptr) pFolder->m_accessTime = getTickCountInMilliSec();
  return pFolder;
}

namespace {
// All four fields must be unset: an empty file has size 0, not -1, and so still counts as a
// record.
bool EmptyRecord(const CFileInfo& fi) {
  return fi.sNameA.IsEmpty() && fi.size == -1 && fi.tMod_s == 0 && fi.tCre_s == 0;
}
}  // namespace

void CCacheFileSysData::cacheCreateItem(const CStr& path, const CFileInfo* itemInfo,
                                        const CFileInfo* folderInfo) {
  QzCritSecLock lock(m_tree_cs, "cacheCreateItem");
  CStr sFolder, sName;
  itemAndFolderFromPath(path, sFolder, sName);
  TavTermErr err;
  CStr text;
  // Does not wait for a listing, so the tree stays locked through the whole patch.
  CCacheFolder* pParent = cacheForFolderIfExist(false, true, sFolder, err, text);
  // Without both records the listing cannot be patched correctly, so the parent and the item's own
  // node are invalidated instead.
  if (itemInfo == nullptr || folderInfo == nullptr) {
    if (pParent != nullptr) pParent->cacheInvalidate("cannot update: folder");
    CCacheFolder* pItem = cacheForFolderIfExist(false, false, path, err, text);
    if (pItem != nullptr) pItem->cacheInvalidate("cannot update: item - folder");
    return;
  }
  if (EmptyRecord(*itemInfo) || pParent == nullptr) return;
  pParent->removeItem(sName);
  CFileInfo fi = *itemInfo;
  fi.sNameA = sName;
  pParent->setItem(sName, fi);
  pParent->m_modTime = folderInfo->tMod_s;
  pParent->m_accessTime = getTickCountInMilliSec();
  // The root stands in no listing; its times live in `m_rootItem`, whose lock is taken inside the
  // tree's. It is held from the copy to the store, since `fillRootItem` takes no lock itself.
  if (sFolder.IsEmpty()) {
    QzCritSecLock root(m_rootItem_cs, "cacheCreateItem");
    CFileInfo r = m_rootItem;
    r.tMod_s = folderInfo->tMod_s;
    r.tCre_s = folderInfo->tCre_s;
    fillRootItem(false, 0xFFFFFFFF, r);
    return;
  }
  CStr sGrand, sParentName;
  itemAndFolderFromPath(sFolder, sGrand, sParentName);
  // The folder's time is also shown by its own entry one level up: for "/a/b/c" that is "b" in the
  // listing of "/a".
  CCacheFolder* pGrand = cacheForFolderIfExist(false, true, sGrand, err, text);
  CFileInfo* pEntry = pGrand ? pGrand->item(sParentName) : nullptr;
  if (pEntry != nullptr) pEntry->tMod_s = folderInfo->tMod_s;
}

void CCacheFileSysData::cacheUpdateItem(const CStr& path, const CFileInfo* itemInfo) {
  if (itemInfo == nullptr || EmptyRecord(*itemInfo)) return;
  TAV_SOFTASSERT(!path.IsEmpty() && path != "/");
  QzCritSecLock lock(m_tree_cs, "cacheUpdateItem");
  CStr sFolder, sName;
  itemAndFolderFromPath(path, sFolder, sName);
  TavTermErr err;
  CStr text;
  CCacheFolder* pParent = cacheForFolderIfExist(false, true, sFolder, err, text);
  CFileInfo* pEntry = pParent ? pParent->item(sName) : nullptr;
  if (pEntry == nullptr) return;
  // A record without a creation time is taken as partial: only its time and size are used, and the
  // entry's other fields stay.
  if (itemInfo->tCre_s == 0) {
    pEntry->tMod_s = itemInfo->tMod_s;
    pEntry->size = itemInfo->size;
    return;
  }
  CFileInfo fi = *itemInfo;
  // A full record replaces the entry, except for the texts the listing already holds. The new
  // owner is used only where the entry had none; the other texts are kept even when empty.
  fi.sNameA = pEntry->sNameA.IsEmpty() ? sName : pEntry->sNameA;
  fi.sDisplayName = pEntry->sDisplayName;
  fi.sComment = pEntry->sComment;
  fi.sLinkTarget = pEntry->sLinkTarget;
  fi.sOwner = pEntry->sOwner.IsEmpty() ? itemInfo->sOwner : pEntry->sOwner;
  fi.sAcl = pEntry->sAcl;
  *pEntry = fi;
}

// Fills only the fields `item` lacks, from the entry still listed under `from`. It must therefore
// run before that entry is removed; otherwise it changes nothing.
void CCacheFileSysData::keepMovedRecord(const CStr& from, CFileInfo& item) {
  QzCritSecLock lock(m_tree_cs, "keepMovedRecord");
  CStr sFolder, sName;
  itemAndFolderFromPath(from, sFolder, sName);
  TavTermErr err;
  CStr text;
  CCacheFolder* pParent = cacheForFolderIfExist(false, false, sFolder, err, text);
  const CFileInfo* pOld = pParent ? pParent->item(sName) : nullptr;
  if (pOld == nullptr) return;
  for (auto field : {&CFileInfo::sOwner, &CFileInfo::sAcl, &CFileInfo::sLinkTarget,
                     &CFileInfo::sDisplayName, &CFileInfo::sComment})
    if ((item.*field).IsEmpty()) item.*field = pOld->*field;
}

void CCacheFileSysData::invalidateCacheFolder(const CStr& path) {
  QzCritSecLock lock(m_tree_cs, "invalidateCacheFolder");
  TavTermErr err;
  CStr text;
  CCacheFolder* p = cacheForFolderIfExist(false, false, path, err, text);
  if (p != nullptr) p->cacheInvalidate("explorer user reset");
}

void CCacheFileSysData::updateCacheFileDataMetadata(const CStr& folderPath,
                                                    const TAV::CTavList<CFileInfo>& listing) {
  QzCritSecLock lock(m_cacheFileData_cs, "updateCacheFileDataMetadata");
  for (__POSITION* pos = listing.GetHeadPosition(); pos != nullptr;) {
    const CFileInfo& fi = listing.GetNext(pos);
    if (fi.sNameA == "." || fi.sNameA == "..") continue;
    auto* pPair = m_cacheFileData.Lookup(Key(itemPathFromName(folderPath, fi.sNameA)));
    if (pPair == nullptr || pPair->m_value == nullptr) continue;
    // The file's lock is taken inside the map's, one file at a time.
    QzCritSecLock fl(pPair->m_value->m_file_cs, "updateCacheFileDataMetadata data lock");
    pPair->m_value->updateFileMetadata(fi.size, fi.tMod_s);
  }
}

void CCacheFileSysData::updateDiskCacheInformation(const CStr& path, int64_t delta) {
  QzCritSecLock lock(m_diskInfo_cs, "updateDiskCacheInformation");
  // The added slash makes whole names match: a key "/data/" covers "/data" and "/data/x" but not
  // "/database".
  const CStr sPath = path + "/";
  for (__POSITION* pos = m_diskInfo.GetStartPosition(); pos != nullptr;) {
    auto* pPair = m_diskInfo.GetNext(pos);
    // Each key that begins the path is charged, not just the longest. A negative `delta` gives
    // space back.
    if (sPath.Left(pPair->m_key.GetLength()) != pPair->m_key) continue;
    pPair->m_value.available -= delta;
    pPair->m_value.free -= delta;
  }
}

void CCacheFileSysData::fillRootItem(bool missing, uint32_t tick, const CFileInfo& info) {
  m_rootItemMissing = missing;
  m_rootItemTick = tick;
  m_rootItem = info;
}

void CCacheFileSysData::noteMadeHere(const CStr& path) {
  const uint32_t now = getTickCountInMilliSec();
  QzCritSecLock lock(m_madeHere_cs, "noteMadeHere");
  // Unsigned subtraction survives the tick counter's wrap: now 5 and tick 0xFFFFFFFB give 10 ms.
  // Dropping down to 63 entries before the push keeps the list at 64 at most.
  while (!m_madeHere.empty() &&
         (now - m_madeHere.front().tick >= kMadeHereMs || m_madeHere.size() >= 64)) {
    m_madeHere.pop_front();
  }
  m_madeHere.push_back({Key(path), now});
}

bool CCacheFileSysData::madeHereJustNow(const CStr& path, const CFileInfo& item,
                                        uint32_t* pMadeTick) {
  if (!item.IsFileNotLink() || item.size != 0) return false;
  const CStr sKey = Key(path);
  const uint32_t now = getTickCountInMilliSec();
  QzCritSecLock lock(m_madeHere_cs, "madeHereJustNow");
  // Searched from the newest end, so a path noted twice yields its latest tick, and the first
  // expired entry ends the search.
  for (auto it = m_madeHere.rbegin(); it != m_madeHere.rend(); ++it) {
    if (now - it->tick >= kMadeHereMs) return false;
    if (it->key == sKey) {
      if (pMadeTick != nullptr) *pMadeTick = it->tick;
      return true;
    }
  }
  return false;
}
