// cache-file-sys-tree.cpp: listings and item information of a cache front,
// answered from the cached folder tree and fetched from the remote file
// system when the cache lacks them (cache-file-sys.h).
//
// A listing is served unchanged for 60 seconds; after that one `GetInfo`
// of the folder validates it by its modification time before it is listed
// again. No remote call is made with the tree lock held: the node is
// marked working, the lock released, and the node looked up again from its
// path afterwards (a concurrent change may have dropped it); other threads
// that need it wait on their own event.
#include "backends/cache/cache-file-sys.h"

#include <map>
#include <string>
#include <vector>

#include "portable/sys/tav-tick.h"

using CStr = TAV::CStringT<char>;

// Turns a caller's path into the tree's form, where the root is the empty string and any other
// path starts with a slash: "/" becomes "", "docs/" becomes "/docs", "/docs" stays. One trailing
// slash is cut, not a run of them.
CStr CCacheFileSys::GetCachePathNorm(const CStr& path) {
  if (path.IsEmpty()) return path;
  CStr s = path[0] == '/' ? path : "/" + path;
  if (s[s.GetLength() - 1] == '/') s = s.Left(s.GetLength() - 1);
  return s;
}

namespace {

// Gets the node again once the lock is back; the caller's old pointer may be dangling and must be
// replaced by the result. The working mark set before the unlock is cleared here, for both remote
// paths. A dropped node is asked for anew with `cacheForFolder`, so the result may hold no
// listing; null means the wait ended without a node.
CCacheFolder* Refind(CCacheFileSysData* data, const CStr& path, TavTermErr& err, CStr& text) {
  CCacheFolder* p = data->cacheForFolderIfExist(false, true, path, err, text);
  if (p != nullptr) {
    if (p->m_working) p->setWorking(false);
    return p;
  }
  return data->cacheForFolder(path, err, text);
}

// Returns false in either case, so that callers can return its result directly. Only a timeout
// keeps its own error and text; any other reason is reported as a user stop.
bool Stopped(const CStr& path, TavTermErr& err, CStr& text) {
  if (err == TavTErr_Timeout) return false;  // the wait gave up: its text says so
  err = TavTErr_UserStop;
  text.Format("can not cache folder %s, stopped by user", path.GetRawString());
  return false;
}

// The entries of a listing node, by key, as they were before a listing
// left for the server.
using CItemSnapshot = std::map<std::string, CFileInfo>;

// Copies the records by value, because the snapshot must outlive the unlock, during which the node
// can change or be dropped. The tree lock must be held.
CItemSnapshot SnapshotItems(const CCacheFolder& folder) {
  CItemSnapshot items;
  for (__POSITION* pos = folder.m_itemMap.GetStartPosition(); pos != nullptr;) {
    const auto* pair = folder.m_itemMap.GetNext(pos);
    items.emplace(std::string(pair->m_key.GetRawString(), pair->m_key.GetLength()), pair->m_value);
  }
  return items;
}

// What was made, changed or removed here while a listing was on its way
// (`before` against the node now): the listing may predate it.
struct CLocalEdits {
  // Whole records as they stand now, for both new and changed items.
  std::vector<CFileInfo> set;
  std::vector<CStr> removed;
};

// Compares two states of one node. With a and b before, and a changed b and a new c now, `set`
// gets b and c and `removed` gets a. It means something only if the node kept its listing in
// between; otherwise dropped items would look like removals.
CLocalEdits EditsSince(const CItemSnapshot& before, const CCacheFolder& folder) {
  CLocalEdits edits;
  const CItemSnapshot now = SnapshotItems(folder);
  for (const auto& [key, info] : now) {
    auto it = before.find(key);
    if (it == before.end() || !(it->second == info)) edits.set.push_back(info);
  }
  for (const auto& [key, info] : before) {
    // The name comes from the old record, as the node no longer has one for this key.
    if (now.find(key) == now.end()) edits.removed.push_back(info.sNameA);
  }
  return edits;
}

// Puts the local edits back over a merged listing that may predate them.
void ReapplyEdits(const CLocalEdits& edits, CCacheFolder& folder) {
  for (const CFileInfo& info : edits.set) folder.setItem(info.sNameA, info);
  for (const CStr& name : edits.removed) {
    folder.removeItem(name);
    folder.removeSubFolder(name);
  }
}

}  // namespace

// Entered with the tree lock held, and left with it held again. False means only that the node
// could not be had again. True with `confirmed` false sends the caller on to a full listing, which
// also covers a failed `GetInfo`: the listing then reports the error that counts.
bool CCacheFileSys::validateFolder(const CStr& path, CCacheFolder** folder, QzCritSecLock& treeLock,
                                   bool& confirmed, TavTermErr& err, CStr& text) {
  confirmed = false;
  const uint32_t t0 = getTickCountInMilliSec();
  (*folder)->setWorking(true);
  treeLock.Unlock("CCacheFileSys::cacheFolder");
  CFileInfo info;
  // Kept apart from `err` and `text`, so that a failed check leaves no error behind when the
  // listing after it succeeds.
  TavTermErr eInfo;
  CStr sInfo;
  const bool bOk = m_remoteFileSys->GetInfo(path, info, eInfo, sInfo);
  treeLock.Lock("CCacheFileSys::cacheFolder");
  *folder = Refind(m_data, path, err, text);
  if (*folder == nullptr) return Stopped(path, err, text);
  remoteTimed(t0);
  // "Not found" is an answer about the folder; any other failure says nothing about it and leaves
  // the node as it was.
  const bool bNotFound = !bOk && eInfo == TavTerr_NotFound;
  if (!bOk && !bNotFound) return true;
  CCacheFolder* p = *folder;
  // An unchanged modification time restarts the 60 seconds without a listing. A path that is now a
  // file or a link does not pass, even with an equal time.
  if (p->m_valid && bOk && info.IsFolderNotLink() && info.tMod_s == p->m_modTime) {
    p->m_validTime = p->m_accessTime = getTickCountInMilliSec();
    confirmed = true;
  } else if (p->m_valid) {
    // The folder changed, vanished or is no longer a folder. `confirmed` stays false, so
    // `cacheFolder` goes on to `listRemote`.
    p->cacheChanged("folder invalidated");
  } else if (bNotFound) {
    // The node already stood for a missing folder and the server still has none, so the negative
    // answer is renewed like a listing.
    p->m_validTime = p->m_accessTime = getTickCountInMilliSec();
    confirmed = true;
  }
  return true;
}

// Lists the folder and merges the answer into its node, with the tree lock held on entry and on
// return. A missing folder also returns true: the node then records the absence, and `err` and
// `text` say so. False means a stop, a timeout or another remote error, and then nothing is
// merged.
bool CCacheFileSys::listRemote(const CStr& path, bool complete, const CStr& itemName,
                               CCacheFolder** folder, QzCritSecLock& treeLock, TavTermErr& err,
                               CStr& text) {
  // A lookup of one of the small files asked for by name needs no whole
  // listing; a partial listing asks for all of them.
  if (complete && m_smallFilesAhead.Lookup(itemName) != nullptr) complete = false;
  // Stays empty for a complete listing, which has no need to ask for items by name.
  TAV::CTavList<CStr> names;
  if (!complete) {
    for (__POSITION* pos = m_smallFilesAhead.GetStartPosition(); pos != nullptr;) {
      names.AddTail(m_smallFilesAhead.GetNext(pos)->m_key);
    }
  }
  TAV::CTavList<CFileInfo> listing;
  // An item made or removed here while the listing is on its way (another
  // thread's create) may be missing from it: the folder is listed again.
  // So it is when the node was dropped meanwhile (a failed name operation
  // drops listings): the node found afterwards is a new one, with a new
  // change stamp.
  bool bOk = false;
  TavTermErr eList;
  CStr sList;
  // The last try is merged even when items changed here meanwhile: those
  // edits are put back over it, and a node that lost its listing meanwhile
  // (so that its edits cannot be told) is listed again at its next use.
  CItemSnapshot before;
  uint32_t nDropBefore = 0;
  bool bStale = false;
  // At most three tries: tries 0 and 1 are repeated when items changed here meanwhile, and try 2
  // is merged whatever happened.
  for (int nTry = 0;; nTry++) {
    // `Refind` cleared the mark after the previous remote call, so it is set again before each
    // unlock; without it other threads would not wait for this listing.
    if (!(*folder)->m_working) (*folder)->setWorking(true);
    // Read before the unlock, so that any local change during the call shows as a different stamp
    // afterwards.
    const uint32_t nChanges = (*folder)->m_localChanges;
    // Only the last try can be merged over local changes, so only it pays for a snapshot. The drop
    // stamp is taken under the same lock hold, so the two belong together.
    if (nTry == 2) {
      nDropBefore = (*folder)->m_dropStamp;
      before = SnapshotItems(**folder);
    }
    treeLock.Unlock("CCacheFileSys::cacheFolder");
    const uint32_t t0 = getTickCountInMilliSec();
    // A repeated try must not add to the entries of the one before.
    listing.RemoveAll();
    eList = TavTErr_None;
    sList.Empty();
    // -1 asks for everything, 200 for a partial listing. A partial answer of, say, 57 entries is
    // still passed to `fillWithDir` as complete, since it stayed below the limit; one of 200 is
    // not.
    bOk = m_remoteFileSys->ListDirEx(path, 19, complete ? -1 : 200, names, listing, eList, sList);
    remoteTimed(t0);
    treeLock.Lock("CCacheFileSys::cacheFolder");
    *folder = Refind(m_data, path, err, text);
    if (*folder == nullptr) return Stopped(path, err, text);
    // The node keeps what it held before. "Not found" goes on instead, because the absence is
    // recorded in the node.
    if (!bOk && eList != TavTerr_NotFound) {
      TAV_SOFTASSERT(eList != TavTErr_None);
      err = eList;
      text = sList;
      return false;
    }
    if ((*folder)->m_localChanges == nChanges) break;
    if (nTry == 2) {
      bStale = true;
      break;
    }
  }
  // The edits can be told only if the node kept its listing since the snapshot. After a drop,
  // every item missing from the node would pass for a local removal and be taken out of the fresh
  // listing.
  const bool bKnownEdits = bStale && bOk && (*folder)->m_dropStamp == nDropBefore;
  // Worked out before `fillWithDir`, which merges the server's entries into the very map compared
  // here.
  const CLocalEdits edits = bKnownEdits ? EditsSince(before, **folder) : CLocalEdits();
  (*folder)->m_accessTime = getTickCountInMilliSec();
  (*folder)->fillWithDir(path, listing, !bOk, complete || listing.GetCount() < 200, names, m_notify,
                         m_pCallbacks);
  if (bKnownEdits) ReapplyEdits(edits, **folder);
  // The merged entries still answer this call, but the mark makes `cacheFolder` skip validation
  // next time and list again: an equal folder time would not prove that this listing holds the
  // local changes.
  if (bStale && !bKnownEdits) (*folder)->m_validTime = CCacheFolder::kNeverListed;
  m_data->updateCacheFileDataMetadata(path, listing);
  // The parent's listing may still show the folder, so its node is told, but only if it is cached;
  // no remote call is made for it. The lookup has its own error variables, to leave `err` for the
  // result. The root has no parent.
  if (!bOk) {
    CStr sParent, sName;
    itemAndFolderFromPath(path, sParent, sName);
    TavTermErr e2;
    CStr s2;
    CCacheFolder* pParent =
        path.IsEmpty() ? nullptr : m_data->cacheForFolderIfExist(false, true, sParent, e2, s2);
    if (pParent != nullptr) pParent->itemDisappeared(path, m_notify, m_pCallbacks);
    err = TavTerr_NotFound;
    text = sList;
  }
  return true;
}

// Tries the cheapest source first: a fresh node, then validation of an aged one, then a listing.
// `listed` is set when the server was asked, so also when validation merely confirmed the old
// entries. Success does not mean that the folder exists: callers must test `m_valid` before they
// use the items.
bool CCacheFileSys::cacheFolder(const CStr& path, bool wantComplete, const CStr& itemName,
                                CCacheFolder** folder, QzCritSecLock& treeLock, bool& listed,
                                TavTermErr& err, CStr& text) {
  *folder = nullptr;
  listed = false;
  // The lock is taken here, so a caller passes it constructed but not locked.
  TAV_SOFTASSERT(!treeLock.IsLocked());
  if (!cacheCheckRemotePath(path, err, text)) return false;
  treeLock.Lock("CCacheFileSys::cacheFolder");
  const uint32_t now = getTickCountInMilliSec();
  // Without a remote file system an aged node cannot be validated, so it is refused just like one
  // that is absent.
  if (m_remoteFileSys == nullptr) {
    CCacheFolder* p = m_data->cacheForFolderIfExist(true, true, path, err, text);
    if (p != nullptr && p->isFresh(now) && p->isComplete(wantComplete, itemName)) {
      *folder = p;
      return true;
    }
    err = static_cast<TavErrType>(16);
    text.Format("folder %s not in cache", path.GetRawString());
    return false;
  }
  // When the parent's cached listing shows the path as a file or a link, the answer needs no
  // remote call. An item absent from that listing is not refused here, and the server is asked
  // about it.
  if (!path.IsEmpty()) {
    CStr sParent, sName;
    itemAndFolderFromPath(path, sParent, sName);
    CCacheFolder* pParent = m_data->cacheForFolderIfExist(true, true, sParent, err, text);
    const CFileInfo* pEntry = pParent && pParent->m_valid ? pParent->item(sName) : nullptr;
    if (pEntry != nullptr && !pEntry->IsFolderNotLink()) {
      err = TavTerr_NotFound;
      text.Format("can not cache folder: %s is not a folder", path.GetRawString());
      return false;
    }
  }
  CCacheFolder* p = m_data->cacheForFolder(path, err, text);
  if (p == nullptr) return Stopped(path, err, text);
  if (p->isFresh(now) && p->isComplete(wantComplete, itemName)) {
    *folder = p;
    return true;
  }
  // A changed or never listed node goes straight to the listing, as its modification time vouches
  // for nothing; `kRevalidate` asks for the check at any age. A node validated at tick 100000 is
  // due at 160000, not at 159999. The unsigned difference survives the counter's wrap: from
  // 0xFFFFF000 to 0x1000 is 8192 ms.
  const bool bNeedValidate =
      !p->m_changed && p->m_validTime != CCacheFolder::kNeverListed &&
      (p->m_validTime == CCacheFolder::kRevalidate || now - p->m_validTime >= 60000);
  // A node that could not answer the request even if confirmed is listed at once, which saves the
  // extra round trip.
  if (bNeedValidate && p->isComplete(wantComplete, itemName)) {
    bool bConfirmed = false;
    if (!validateFolder(path, &p, treeLock, bConfirmed, err, text)) return false;
    if (bConfirmed) {
      *folder = p;
      listed = true;
      return true;
    }
  }
  if (!listRemote(path, wantComplete, itemName, &p, treeLock, err, text)) return false;
  *folder = p;
  listed = true;
  return true;
}

// Takes a normalised path. An item's record comes from its parent's listing; the root has no
// parent and is kept apart under its own lock, so for it `treeLock` is not taken and `*folder`
// stays null. Otherwise `*folder` is set even when the item is missing, and is valid while
// `treeLock` is held.
bool CCacheFileSys::GetInfoInternal(const CStr& path, CFileInfo* info, CCacheFolder** folder,
                                    QzCritSecLock& treeLock, TavTermErr& err, CStr& text) {
  if (folder) *folder = nullptr;
  if (path.IsEmpty()) {
    QzCritSecLock root(m_data->m_rootItem_cs, "GetInfoInternal");
    const uint32_t now = getTickCountInMilliSec();
    // The tick 0xFFFFFFFF stands for no answer held. An absent root is remembered for the same 60
    // seconds as a found one.
    if (m_data->m_rootItemTick != 0xFFFFFFFF && now - m_data->m_rootItemTick < 60000) {
      if (info) *info = m_data->m_rootItem;
      if (!m_data->m_rootItemMissing) return true;
      err = TavTerr_NotFound;
      text = "Not Found In Cache";
      return false;
    }
    if (m_remoteFileSys == nullptr) {
      return refuse("CacheFileSys::GetInfo can not get info root item in cache only thread", err,
                    text);
    }
    // Released for the remote call, so other threads do not wait on the network for the root's
    // record.
    root.Unlock("GetInfoInternal");
    CFileInfo answer;
    const uint32_t t0 = getTickCountInMilliSec();
    const bool bOk = m_remoteFileSys->GetInfo("", answer, err, text);
    remoteTimed(t0);
    // Only definite answers are kept. After any other error the next call asks the server again.
    if (bOk || err == TavTerr_NotFound) {
      QzCritSecLock root2(m_data->m_rootItem_cs, "GetInfoInternal");
      m_data->fillRootItem(!bOk, getTickCountInMilliSec(), answer);
    }
    if (info) *info = answer;
    return bOk;
  }
  CStr sParent, sName;
  itemAndFolderFromPath(path, sParent, sName);
  CCacheFolder* pFolder = nullptr;
  bool bListed = false;
  // A complete listing is wanted so that a name missing from it proves the item does not exist.
  // For the small files asked for by name, `listRemote` makes do with a partial one.
  if (!cacheFolder(sParent, true, sName, &pFolder, treeLock, bListed, err, text)) return false;
  const CFileInfo* pEntry = pFolder->m_valid ? pFolder->item(sName) : nullptr;
  if (folder) *folder = pFolder;
  if (pEntry == nullptr) {
    err = TavTerr_NotFound;
    // A text already set by `listRemote` for a missing parent is kept.
    if (text.IsEmpty()) text.Format("%s not found", path.GetRawString());
    return false;
  }
  if (info) *info = *pEntry;
  CCacheFileDataAutoRelease holder;
  int nCount = 0;
  CCacheFileData* p = m_data->cacheFileDataWithPath(path, holder, nCount, false);
  // The listing may lag behind a file in use here, so the cached file's own values replace the
  // server's. The file lock is taken inside the tree lock; taking them the other way round
  // elsewhere could deadlock.
  if (p != nullptr && info != nullptr) {
    QzCritSecLock fl(p->m_file_cs, "GetInfoInternal");
    if (p->m_openCounter > 0 && p->m_fileSize != -1) {
      info->size = p->m_fileSize;
      if (p->m_modTime != 0xFFFFFFFF) info->tMod_s = p->m_modTime;
    }
    // Applied last, so a virtual length wins over both the listed and the open file's size,
    // whether or not the file is open.
    if (p->m_virtualFileLength != -1) info->size = p->m_virtualFileLength;
  }
  return true;
}

bool CCacheFileSys::openHereWithOwnRecord(const CStr& path) {
  CCacheFileDataAutoRelease holder;
  int nCount = 0;
  CCacheFileData* p = m_data->cacheFileDataWithPath(path, holder, nCount, false);
  if (p == nullptr) return false;
  QzCritSecLock fl(p->m_file_cs, "GetInfo open here");
  // Stricter than the test in `GetInfoInternal`, which accepts an unknown time and then leaves the
  // listing's time in place. Here both values must be known, or the pending writes have to be
  // waited for.
  return p->m_openCounter > 0 && p->m_fileSize != -1 && p->m_modTime != 0xFFFFFFFF &&
         !p->m_deletedWhileOpen && !p->m_broken;
}

bool CCacheFileSys::GetInfo(const CStr& sPath, CFileInfo& info, TavTermErr& err, CStr& sErr) {
  if (cacheOff()) return m_remoteFileSys->GetInfo(sPath, info, err, sErr);
  const CStr sNorm = GetCachePathNorm(sPath);
  // A file open here is answered with its own size and time, which its
  // writes on their way do not change: they need not land first (nor the
  // write-behind give up the descriptor it keeps open for the next ones).
  // A database's journal is asked for its size between its writes.
  CWriteBehindLock hold;
  // `hold` lives until the return, so the answer is made before the write-behind gets the path
  // back.
  if (!openHereWithOwnRecord(sNorm))
    m_data->m_writeBehind.writeBehindCloseAndLock(sPath, false, hold, nullptr, "GetInfo");
  QzCritSecLock treeLock(m_data->m_tree_cs, "GetInfo", false);
  return GetInfoInternal(sNorm, &info, nullptr, treeLock, err, sErr);
}

bool CCacheFileSys::GetInfoEx(const CStr& sPath, CFileInfo& info, TavTermErr& err, CStr& sErr) {
  return GetInfo(sPath, info, err, sErr);
}

// Accepts a partial listing, so a large folder may come back with only some of its entries. The
// overload with `complete` tells which it was.
bool CCacheFileSys::ListDir(const CStr& sPath, bool, TAV::CTavList<CFileInfo>& entries,
                            TavTermErr& err, CStr& sErr) {
  bool bComplete = false;
  return ListDir(sPath, false, entries, bComplete, err, sErr);
}

namespace {
// Compares the end of the path only: "/x/mac1.zemo.cache" matches, a path below that folder does
// not.
bool IsOwnFolder(const CStr& s) {
  static const int n = 11;  // ".zemo.cache"
  return s.GetLength() >= n && s.Mid(s.GetLength() - n) == ".zemo.cache";
}
}  // namespace

bool CCacheFileSys::ListDir(const CStr& path, bool wantComplete, TAV::CTavList<CFileInfo>& items,
                            bool& complete, TavTermErr& err, CStr& text) {
  if (cacheOff()) {
    complete = true;
    return m_remoteFileSys->ListDir(path, false, items, err, text);
  }
  // Answered without a remote call or a tree node; `items` is left as the caller passed it.
  if (IsOwnFolder(path)) {
    complete = true;
    return true;
  }
  complete = false;
  const CStr sNorm = GetCachePathNorm(path);
  QzCritSecLock treeLock(m_data->m_tree_cs, "ListDir", false);
  CCacheFolder* pFolder = nullptr;
  bool bListed = false;
  if (!cacheFolder(sNorm, wantComplete, "", &pFolder, treeLock, bListed, err, text)) return false;
  // `cacheFolder` succeeds for a folder known to be missing, so the absence is turned into an
  // error here.
  if (!pFolder->m_valid) {
    err = TavTerr_NotFound;
    text.Format("cannot list dir, %s does not exist", path.GetRawString());
    return false;
  }
  // Called while the tree lock is still held, as `pFolder` may be dropped once it is released.
  m_data->m_readAhead.scheduleBrowseReadAhead(sNorm, pFolder, &m_smallFilesAhead,
                                              &m_smallFilesAheadInSubfolders);
  items.RemoveAll();
  // Records are copied under the lock, in the map's order, so callers must not expect a sorted
  // list.
  for (__POSITION* pos = pFolder->m_itemMap.GetStartPosition(); pos != nullptr;) {
    const CFileInfo& fi = pFolder->m_itemMap.GetNext(pos)->m_value;
    if (fi.sNameA == "." || fi.sNameA == "..") continue;
    items.AddTail(fi);
  }
  complete = pFolder->m_complete;
  return true;
}

// Answers from a complete listing, so the page size and the extra names matter only when caching
// is off and the call is passed through.
bool CCacheFileSys::ListDirEx(const CStr& sPath, int nFlags, int nPageSize,
                              const TAV::CTavList<CStr>& extraNames,
                              TAV::CTavList<CFileInfo>& entries, TavTermErr& err, CStr& sErr) {
  if (cacheOff()) {
    return m_remoteFileSys->ListDirEx(sPath, nFlags, nPageSize, extraNames, entries, err, sErr);
  }
  if (IsOwnFolder(sPath)) return true;
  QzCritSecLock treeLock(m_data->m_tree_cs, "ListDirEx", false);
  CCacheFolder* pFolder = nullptr;
  bool bListed = false;
  if (!cacheFolder(GetCachePathNorm(sPath), true, "", &pFolder, treeLock, bListed, err, sErr)) {
    return false;
  }
  if (!pFolder->m_valid) {
    err = TavTerr_NotFound;
    sErr.Format("cannot list dir ex, %s does not exist", sPath.GetRawString());
    return false;
  }
  entries.RemoveAll();
  for (__POSITION* pos = pFolder->m_itemMap.GetStartPosition(); pos != nullptr;) {
    const CFileInfo& fi = pFolder->m_itemMap.GetNext(pos)->m_value;
    // Bit 0 of the flags keeps the "." and ".." entries, which `ListDir` drops in any case.
    if ((fi.sNameA == "." || fi.sNameA == "..") && !(nFlags & 1)) continue;
    entries.AddTail(fi);
  }
  return true;
}

// Remembers an answer per path for 60 seconds, failures included: these are stored as -1 in all
// three values and reported as an error until they age.
bool CCacheFileSys::GetFreeDiskSpace(const CStr& sPath, int64_t& nFree, int64_t& nTotal,
                                     int64_t& nAvail, TavTermErr& err, CStr& sErr) {
  if (cacheOff()) return m_remoteFileSys->GetFreeDiskSpace(sPath, nFree, nTotal, nAvail, err, sErr);
  const CStr sKey = sPath + "/";
  {
    QzCritSecLock lock(m_data->m_diskInfo_cs, "GetFreeDiskSpace");
    SDiskInfo& d = m_data->m_diskInfo[sKey];
    if (d.tick != 0xFFFFFFFF && getTickCountInMilliSec() - d.tick <= 59999) {
      nAvail = d.available;
      nFree = d.free;
      nTotal = d.total;
      if (d.available == -1 && d.free == -1 && d.total == -1) {
        err = TavTErr_Failure;
        sErr = "CacheFileSys::GetFreeDiskSpace can not get disk space";
        return false;
      }
      return true;
    }
  }
  if (m_remoteFileSys == nullptr) {
    return refuse("CacheFileSys::GetFreeDiskSpace can not get disk space in cache only thread", err,
                  sErr);
  }
  const uint32_t t0 = getTickCountInMilliSec();
  const bool bOk = m_remoteFileSys->GetFreeDiskSpace(sKey, nFree, nTotal, nAvail, err, sErr);
  remoteTimed(t0);
  QzCritSecLock lock(m_data->m_diskInfo_cs, "GetFreeDiskSpace");
  // Looked up again, because the lock was released during the remote call and the earlier
  // reference went out of scope with it.
  SDiskInfo& d = m_data->m_diskInfo[sKey];
  d.tick = getTickCountInMilliSec();
  d.available = bOk ? nAvail : -1;
  d.free = bOk ? nFree : -1;
  d.total = bOk ? nTotal : -1;
  return bOk;
}

// Takes a removed item out of the tree. `parentInfo` is the parent folder's record after the
// removal; with its time copied to the places that hold it, the next validation finds an equal
// time and needs no new listing. Without it the parent's listing is invalidated instead.
void CCacheFileSys::cacheRemoveItem(const CStr& path, const CFileInfo* parentInfo) {
  QzCritSecLock lock(m_data->m_tree_cs, "cacheRemoveItem");
  CStr sParent, sName;
  itemAndFolderFromPath(path, sParent, sName);
  TavTermErr err;
  CStr text;
  CCacheFolder* pParent = m_data->cacheForFolderIfExist(false, true, sParent, err, text);
  if (pParent != nullptr) {
    const CFileInfo* pEntry = pParent->item(sName);
    // Must come before `removeItem`, since the size is read from the entry that call removes. A
    // file of 4096 bytes is passed on as -4096.
    if (pEntry != nullptr && pEntry->IsFileNotLink()) {
      m_data->updateDiskCacheInformation(path, -pEntry->size);
    }
    pParent->removeItem(sName);
    pParent->removeSubFolder(sName);
  }
  if (parentInfo == nullptr) {
    // The tree lock is already held here, hence false.
    cacheInvalidateItem(path, false);
    return;
  }
  if (pParent != nullptr) pParent->m_modTime = parentInfo->tMod_s;
  // The root's record lies in `m_rootItem`, not in any parent's listing, and has its own lock,
  // taken inside the tree lock.
  if (sParent.IsEmpty()) {
    QzCritSecLock root(m_data->m_rootItem_cs, "cacheRemoveItem");
    m_data->m_rootItem.tMod_s = parentInfo->tMod_s;
    return;
  }
  CStr sGrand, sParentName;
  itemAndFolderFromPath(sParent, sGrand, sParentName);
  CCacheFolder* pGrand = m_data->cacheForFolderIfExist(false, true, sGrand, err, text);
  // The folder's time is also shown in its own parent's listing: after removing "/a/b/c.txt", the
  // entry "b" of "/a" is patched, if cached.
  CFileInfo* pEntry = pGrand ? pGrand->item(sParentName) : nullptr;
  if (pEntry != nullptr) pEntry->tMod_s = parentInfo->tMod_s;
}

// Invalidates the whole listing of the parent, as the item's record is part of it, and drops the
// tree below the item. A parent that is not cached has nothing to invalidate. Pass `takeLock`
// false only with the tree lock held.
void CCacheFileSys::cacheInvalidateItem(const CStr& path, bool takeLock) {
  QzCritSecLock lock(m_data->m_tree_cs, "CCacheFileSys::cacheInvalidateItem", takeLock);
  CStr sParent, sName;
  itemAndFolderFromPath(path, sParent, sName);
  TavTermErr err;
  CStr text;
  CCacheFolder* pParent = m_data->cacheForFolderIfExist(false, false, sParent, err, text);
  if (pParent == nullptr) return;
  pParent->cacheInvalidate("invalidate item");
  pParent->removeSubFolder(sName);
}

// Patches the entry in the parent's listing and creates none. A size of -1 or a time of 0xFFFFFFFF
// leaves that value alone, so either can be updated by itself.
void CCacheFileSys::cacheUpdateItemModTimeSize(const CStr& path, uint32_t modTime, int64_t size) {
  if (path.IsEmpty() || path == "/") return;
  QzCritSecLock lock(m_data->m_tree_cs, "cacheUpdateItemModTimeSize");
  CStr sParent, sName;
  itemAndFolderFromPath(path, sParent, sName);
  TavTermErr err;
  CStr text;
  CCacheFolder* pParent = m_data->cacheForFolderIfExist(false, true, sParent, err, text);
  CFileInfo* pEntry = pParent ? pParent->item(sName) : nullptr;
  if (pEntry == nullptr) return;
  if (size != -1) pEntry->size = size;
  if (modTime != 0xFFFFFFFF) pEntry->tMod_s = modTime;
}

// Acts only on a path whose last part is "Contents", in any case, and marks the folder around it:
// "/Apps/Foo.app/Contents" changes the entry "Foo.app" in the listing of "/Apps". "/Contents" is
// ignored, as the root has no entry in a listing.
void CCacheFileSys::cacheSetBundle(const CStr& path, bool isBundle) {
  CStr sFolder, sItem;
  itemAndFolderFromPath(path, sFolder, sItem);
  if (tav_stricmp(sItem.GetRawString(), "Contents") != 0 || sFolder.IsEmpty()) return;
  CStr sParent, sName;
  itemAndFolderFromPath(sFolder, sParent, sName);
  QzCritSecLock lock(m_data->m_tree_cs, "cacheSetBundle");
  TavTermErr err;
  CStr text;
  CCacheFolder* pParent = m_data->cacheForFolderIfExist(true, true, sParent, err, text);
  if (pParent == nullptr) return;
  CFileInfo* pEntry = pParent->item(sName);
  if (pEntry == nullptr) return;
  pEntry->dwBitAttrs = isBundle ? (pEntry->dwBitAttrs | QzAttr_Bundle)
                                : (pEntry->dwBitAttrs & ~static_cast<uint32_t>(QzAttr_Bundle));
}
