// cache-file-sys-data.cpp: the shared cache state of one mounted computer:
// connection count, registry of cached files, cache-folder moves, error
// list and the self-test queries (cache-file-sys-data.h).
#include "backends/cache/cache-file-sys-data.h"

#include "backends/cache/cache-cleanup.h"
#include "backends/cache/cache-diagnose-hook.h"
#include "portable/files/tav-file-ops.h"
#include "portable/files/tav-file-query.h"
#include "portable/sys/tav-tick.h"

using CStr = TAV::CStringT<char>;

CCacheFileSysData::CCacheFileSysData() = default;

// The entries go first, because destroyCacheFiles can still add to m_errors through reportError;
// the error list is therefore freed after it. Both asserts expect that the last
// disconnectFileSystem has already run.
CCacheFileSysData::~CCacheFileSysData() {
  destroyCacheFiles();
  QzCritSecLock lock(m_tree_cs, "~CCacheFileSysData");
  TAV_SOFTASSERT(m_stopThreadIndex == 0);
  TAV_SOFTASSERT(m_cacheFileData.GetCount() == 0);
  lock.Unlock("~CCacheFileSysData");
  for (size_t i = 0; i < m_errors.GetCount(); i++) delete m_errors[i];
  m_errors.RemoveAll();
  if (IsValid()) ReleaseThread();
}

bool CCacheFileSysData::ThreadFuncBase(TavTermErr&, CStr&) { return cacheCleanupThread(*this); }

// The configured reconnect time, or 60 seconds when it is zero or negative, plus 30 seconds of
// margin: a setting of 20 gives 50, a setting of 0 gives 90.
int CCacheFileSysData::waitLimitSeconds() const {
  const int n = m_connectInfo.m_nonper.m_nReconnectSeconds;
  return (n > 0 ? n : 60) + 30;
}

// Only the first connection sets the object up; later ones just raise the count, and their
// arguments are ignored. Each call that returns true has to be paired with a disconnectFileSystem,
// while a failed call has already taken its count back.
bool CCacheFileSysData::connectFileSystem(const QzConnectInfo& info, CCacheFileSysConnect* connect,
                                          CNotifyChanges* notify, const CStr& localCachePath,
                                          ICopyCallbacks* callbacks,
                                          CCacheFileSysDiagnose* diagnose, bool caseSensitive,
                                          TavTermErr& err, CStr& text) {
  QzCritSecLock lock(m_tree_cs, "connectFileSystem");
  if (m_stopThreadIndex++ > 0) return true;
  // For failures before the cleanup thread runs: there is nothing to stop yet, so giving the count
  // back is enough and the next connection starts from the beginning.
  auto fail = [&]() {
    m_stopThreadIndex--;
    return false;
  };
  m_connectInfo = info;
  m_callbacks = callbacks;
  m_diagnose = diagnose;
  m_notifyChanges = notify;
  m_caseSensitive = caseSensitive;
  m_root.m_caseSensitive = caseSensitive;
  // The cache path is not taken from the argument; it must have been set on this object before the
  // first connection.
  TAV_SOFTASSERT(m_localCachePath == localCachePath);
  // Has to come before the disk space check below: it resets the cache mode and would undo a
  // diskcache_disabled set there.
  initCacheFiles();
  CFileInfo fi;
  TavTermErr e1;
  CStr s1;
  // Only a missing folder is created. Another failure, such as denied access, ends the connection
  // with its own error.
  if (!TavGetFileInfo(m_localCachePath, fi, e1, s1)) {
    if (e1 != TavTerr_NotFound) {
      err = e1;
      text = s1;
      return fail();
    }
    if (!ZmCreateFolderPath(m_localCachePath, kCacheFolderMode, err, text)) return fail();
  }
  // Once per cache folder: what the cache wrote since is of the present
  // layout, and the walk lists every file of the cache (a volume whose
  // workers all went idle connects again at its next request).
  if (!m_layoutUpgraded) {
    upgradeCacheLayout();
    m_layoutUpgraded = true;
  }
  m_sizeBusy = ~0ULL;
  if (!loadTic(err, text)) return fail();
  m_fullCleanupPending = true;
  bool bLow = false;
  // A failed space query is not an error of the connection: its result stays in e2 and s2, and the
  // cache mode is left as it was.
  TavTermErr e2;
  CStr s2;
  if (detectFreeDiskSpace(bLow, e2, s2) && bLow) m_cache_mode = diskcache_disabled;
  // The event must exist before the thread starts, since disconnectFileSystem uses it to wake that
  // thread.
  m_cleanupEvent.CreateEvent("cleanupThreadStatic", false, false);
  if (!StartThread(err, text)) return fail();
  // Without a connection object only the cleanup thread runs, and neither worker is initialised.
  if (connect == nullptr) return true;
  if (m_workersDisabled) {
    m_readAhead.disableReadAhead(true, this, nullptr, nullptr, nullptr, e2, s2);
    m_writeBehind.disableWriteBehind(true, this, nullptr, nullptr, nullptr, e2, s2);
    return true;
  }
  // When the read-ahead fails, the write-behind is not initialised at all, yet the disconnect
  // below releases both. So release has to cope with a worker that never started.
  if (!m_readAhead.init(this, connect, info.m_sUrlA, m_callbacks, m_diagnose, err, text) ||
      !m_writeBehind.init(this, connect, m_callbacks, m_diagnose, err, text)) {
    // The cleanup thread runs by now, so fail() is not enough. disconnectFileSystem waits for that
    // thread and must not do so under the tree lock. It also lowers the count itself, and its
    // errors go to e2 and s2 so that the caller gets the reason the worker failed.
    lock.Unlock("connectFileSystem");
    disconnectFileSystem(e2, s2);
    return false;
  }
  return true;
}

bool CCacheFileSysData::disconnectFileSystem(TavTermErr& err, CStr& text) {
  {
    QzCritSecLock lock(m_tree_cs, "disconnectFileSystem");
    // Only the call that finds the count at 1 goes on; with three connections the first two calls
    // return true here. The drop to 0 is also what tells the cleanup thread to end, so it comes
    // before the event is set.
    if (m_stopThreadIndex-- != 1) return true;
  }
  // The last front. Every step runs whatever the ones before it gave: the
  // threads work on this object, so none may outlive the unmount. The
  // failures are returned together, the first one's kind in `err`.
  bool bOk = true;
  // The first failure sets both err and text; later ones only append to the text, separated by ";
  // ".
  auto note = [&](const TavTermErr& e, const CStr& s) {
    if (bOk) {
      err = e;
      text = s;
    } else {
      text += "; " + s;
    }
    bOk = false;
  };
  TavTermErr e2;
  CStr s2;
  if (!m_cleanupEvent.SetEvent(e2, s2)) {
    // The thread then ends at its next wake, when it reads the count.
    TAV_SOFTASSERT(false && "FALSE");
    note(e2, "cannot wake the cleanup thread: " + s2);
  }
  // The quota record is saved only after this wait, when the cleanup thread no longer runs.
  WaitAndRelease();
  if (!saveTic(e2, s2)) {
    localFileSystemError(m_callbacks, "cannot save the quota record: %s", s2.GetRawString());
    note(e2, "cannot save the quota record: " + s2);
  }
  // The workers are stopped before destroyCacheFiles deletes the file objects they may be working
  // on.
  if (!m_workersDisabled) {
    if (!m_readAhead.release(e2, s2)) note(e2, "cannot stop the read-ahead: " + s2);
    if (!m_writeBehind.release(e2, s2)) note(e2, "cannot stop the write-behind: " + s2);
  }
  CStr sUnsent;
  destroyCacheFiles(&sUnsent);
  m_cleanupEvent.Close();
  m_callbacks = nullptr;
  if (!sUnsent.IsEmpty()) {
    // Unsent changes make the unmount return false even when each step succeeded, so that the
    // caller learns which files still wait for the next mount.
    note(TavTermErr(TavTErr_Failure), "unsent changes kept in the cache for: " + sUnsent);
  }
  return bOk;
}

void CCacheFileSysData::initCacheFiles() {
  destroyCacheFiles();
  // Comes after destroyCacheFiles, which would turn diskcache_disabled back into
  // diskcache_enabled.
  if (m_quota == 0) m_cache_mode = diskcache_disabled;
  m_ping.init();
}

// Closes and deletes the registered files, taking the locks in the order tree, registry, file.
// connectFileSystem calls it with the tree lock already held, so that lock must allow the same
// thread to enter again. The names of files with unsent changes are gathered, and reported as
// errors, only when the caller passes `unsent`.
void CCacheFileSysData::destroyCacheFiles(CStr* unsent) {
  QzCritSecLock lock(m_tree_cs, "destroyCacheFiles");
  // These two modes survive a reset. Other modes, among them a diskcache_disabled set for low disk
  // space or a zero quota, return to enabled and are decided anew at the next connection.
  if (m_cache_mode != diskcache_enabled_no_over && m_cache_mode != diskcache_no_storage) {
    m_cache_mode = diskcache_enabled;
  }
  {
    QzCritSecLock reg(m_cacheFileData_cs, "destroyCacheFiles");
    for (__POSITION* pos = m_cacheFileData.GetStartPosition(); pos != nullptr;) {
      CCacheFileData* p = m_cacheFileData.GetNext(pos)->m_value;
      QzCritSecLock fl(p->m_file_cs, "destroyCacheFiles");
      TavTermErr err;
      CStr text;
      // Unsent blocks in memory go to the table with the close; those of
      // files closed before are in their tables already.
      const bool bUnsent = p->countDirtyBlocks() > 0 || p->m_unsentOnDisk;
      // One close for each open still counted, those with a handle first. The loop ends only
      // because a close lowers m_openCounter, which must hold for a failed close too.
      while (p->m_openCounter > 0) {
        if (!p->closeCacheFile(p->m_handleOpenCounter > 0, "destroy", err, text)) {
          reportError(err, "cannot keep the cache of " + p->m_fileName + ": " + text);
        }
      }
      if (bUnsent && unsent != nullptr) {
        if (!unsent->IsEmpty()) *unsent += ", ";
        *unsent += p->m_fileName;
        reportError(TavTermErr(TavTErr_Failure),
                    "unsent changes of " + p->m_fileName + " kept in the cache for the next mount");
      }
    }
    // A second walk, because the first holds each object's own m_file_cs until the end of its
    // round, and an object must not be deleted while its lock is held.
    for (__POSITION* pos = m_cacheFileData.GetStartPosition(); pos != nullptr;) {
      delete m_cacheFileData.GetNext(pos)->m_value;
    }
    m_cacheFileData.RemoveAll();
  }
  if (m_keepTop) {
    m_root.dropBelow();
    return;
  }
  forgetTop();
}

// The switch takes effect at the next destroyCacheFiles, which then drops only what lies below the
// root. What is known of the top now is forgotten in either case.
void CCacheFileSysData::keepTopWhileIdle(bool keep) {
  QzCritSecLock lock(m_tree_cs, "keepTopWhileIdle");
  m_keepTop = keep;
  forgetTop();
}

// Under the tree lock.
void CCacheFileSysData::forgetTop() {
  {
    // The root item has its own lock, taken inside the tree lock and released before the tree is
    // cleared.
    QzCritSecLock root(m_rootItem_cs, "forgetTop");
    m_rootItemTick = 0xFFFFFFFF;
    m_rootItemMissing = true;
  }
  m_root.cacheRemoveTree();
  m_root.m_wantedItems.RemoveAll();
  m_root.m_validTime = CCacheFolder::kNeverListed;
  m_root.m_accessTime = 0xFFFFFFFF;
  m_root.m_valid = false;
}

// Finds the entry of a path, or makes it when `create` is set, and raises its use count under the
// registry lock. removeCacheFileDataWithPath deletes only entries it finds at zero under that same
// lock, so the pointer stays valid while the holder keeps the count.
CCacheFileData* CCacheFileSysData::cacheFileDataWithPath(const CStr& path,
                                                         CCacheFileDataAutoRelease& holder,
                                                         int& useCount, bool create) {
  QzCritSecLock lock(m_cacheFileData_cs, "cacheFileDataWithPath");
  const CStr sKey = Key(path);
  CCacheFileData* p = nullptr;
  if (create) {
    CCacheFileData*& slot = m_cacheFileData[sKey];
    if (slot == nullptr) slot = new CCacheFileData(this, m_callbacks);
    p = slot;
  } else {
    auto* pPair = m_cacheFileData.Lookup(sKey);
    // useCount and holder stay untouched on this return, so callers have to initialise the count
    // themselves.
    if (pPair == nullptr) return nullptr;
    p = pPair->m_value;
  }
  if (p != nullptr) {
    // The caller is included: the first user gets 1.
    useCount = p->m_useCount.fetch_add(1) + 1;
  } else {
    useCount = -1;
  }
  holder.Set(p);
  if (create && p != nullptr) {
    QzCritSecLock fl(p->m_file_cs, "cacheFileDataWithPath");
    // Paths with the same key share one entry. The spelling of the latest caller is taken only
    // while the file is closed; an open file keeps the name it has.
    if (p->m_openCounter == 0) p->m_fileName = path;
  }
  return p;
}

// Needs the registry lock. The object is deleted first because its pointer is read through `pos`,
// which is gone after the removal; a walk must have moved past `pos` before the call.
void CCacheFileSysData::deleteRegistryEntry(__POSITION* pos) {
  delete m_cacheFileData.GetValueAt(pos);
  m_cacheFileData.RemoveAtPos(pos);
}

// With `trim` alone this is lazy: below 100 entries nothing happens, from 100 on the other idle
// entries go first, and this path's entry only if 100 or more remain. With 120 entries of which 30
// others are idle, 90 remain and the path keeps its entry. With `discard`, or without `trim`, the
// path's entry is handled at once.
void CCacheFileSysData::removeCacheFileDataWithPath(const CStr& path, bool trim, bool discard,
                                                    const char* reason) {
  QzCritSecLock lock(m_cacheFileData_cs, "removeCacheFileDataWithPath");
  const CStr sKey = Key(path);
  if (m_cacheFileData.Lookup(sKey) == nullptr) return;
  if (trim && !discard) {
    if (m_cacheFileData.GetCount() < 100) return;
    // A rehash during the walk could move the entries that `pos` refers to.
    m_cacheFileData.DisableAutoRehash();
    for (__POSITION* pos = m_cacheFileData.GetStartPosition(); pos != nullptr;) {
      __POSITION* cur = pos;
      auto* pPair = m_cacheFileData.GetNext(pos);
      if (pPair->m_key == sKey) continue;
      CCacheFileData* p = pPair->m_value;
      const int nBefore = p->m_useCount.fetch_add(1);
      // Not locked on construction, only tried: a file that another thread has locked is in use
      // and is skipped, instead of holding up the whole registry.
      QzCritSecLock fl(p->m_file_cs, "removeCacheFileDataWithPath", false);
      const bool bFree = fl.TryLock("removeCacheFileDataWithPath") && nBefore == 0 &&
                         p->m_openCounter == 0 && p->countDirtyBlocks() == 0 && !p->m_unsentOnDisk;
      // The lock is a member of the object, so it must be released before the object is deleted.
      if (fl.IsLocked()) fl.Unlock("removeCacheFileDataWithPath");
      p->m_useCount.fetch_sub(1);
      if (bFree) deleteRegistryEntry(cur);
    }
    m_cacheFileData.EnableAutoRehash();
    if (m_cacheFileData.GetCount() >= 100) return;
  }
  auto* pPair = m_cacheFileData.Lookup(sKey);
  CCacheFileData* p = pPair->m_value;
  const int nBefore = p->m_useCount.fetch_add(1);
  bool bRemove = false;
  {
    QzCritSecLock fl(p->m_file_cs, "removeCacheFileDataWithPath data lock");
    if (discard && p->m_openCounter == 0) {
      // A file open elsewhere (deleted while open) keeps its blocks for its
      // descriptors; they go with its last close.
      TavTermErr err;
      CStr text;
      // Size and time are put back after the reset, so discarding the blocks does not lose what
      // the entry knows of the file.
      const int64_t nSize = p->m_fileSize;
      const uint32_t tMod = p->m_modTime;
      p->resetDirty();
      p->resetCache(reason, err, text);
      p->m_fileSize = nSize;
      p->m_modTime = tMod;
    }
    // Changes waiting in a table keep the entry alive unless they are being discarded, because
    // destroyCacheFiles reads m_unsentOnDisk from it to report them.
    bRemove = nBefore == 0 && p->m_openCounter == 0 && p->countDirtyBlocks() == 0 &&
              (discard || !p->m_unsentOnDisk);
  }
  p->m_useCount.fetch_sub(1);
  if (bRemove) {
    delete p;
    m_cacheFileData.RemoveKey(sKey);
  }
}

// Appends to `out` without clearing it. Only blocks in memory count; a closed file whose unsent
// changes are just in its table is not listed.
void CCacheFileSysData::filesWithDirtyBlocks(TAV::CTavList<CStr>& out) {
  QzCritSecLock lock(m_cacheFileData_cs, "filesWithDirtyBlocks");
  for (__POSITION* pos = m_cacheFileData.GetStartPosition(); pos != nullptr;) {
    CCacheFileData* p = m_cacheFileData.GetNext(pos)->m_value;
    QzCritSecLock fl(p->m_file_cs, "filesWithDirtyBlocks");
    if (p->countDirtyBlocks() > 0) out.AddTail(p->m_fileName);
  }
}

namespace {

// The tables below the cache folder `sLocal` of the remote folder now at
// `dst` (moved from `src`) that keep a remote path below `src`: they keep
// it below `dst` from now on.
void RecordMovedPaths(const CStr& sLocal, const CStr& src, const CStr& dst, int nDepth) {
  TAV::CTavList<CFileInfo> list;
  TavTermErr err;
  CStr text;
  // The depth limit bounds the recursion, and a folder that cannot be listed is passed over.
  if (nDepth > 64 || !QzListDir(sLocal, list, err, text)) return;
  for (__POSITION* pos = list.GetHeadPosition(); pos != nullptr;) {
    const CFileInfo& fi = list.GetNext(pos);
    const CStr sChild = sLocal + "/" + fi.sNameA;
    if (fi.IsFolderNotLink()) {
      RecordMovedPaths(sChild, src, dst, nDepth + 1);
      continue;
    }
    if (!fi.IsFileNotLink() || cacheOwnNameKind(fi.sNameA) != ECacheOwnName::kTable) continue;
    const CStr sRecorded = CCacheFileData::recordedPathAt(sChild);
    // The character after the prefix must be a slash: with src "a/b" the path "a/b/c" matches, but
    // "a/bc" and "a/b" itself do not.
    if (sRecorded.GetLength() <= src.GetLength() || sRecorded.Left(src.GetLength()) != src ||
        sRecorded[src.GetLength()] != '/') {
      continue;
    }
    // The rest keeps its leading slash: with src "a/b" and dst "x", "a/b/c" becomes "x/c".
    CCacheFileData::recordPathAt(sChild, dst + sRecorded.Mid(src.GetLength()), err, text);
  }
}

}  // namespace

// Moves the registry entries to their new keys first, then the folder on disk. The tree lock is
// held throughout.
bool CCacheFileSysData::moveCacheFolder(const CStr& src, const CStr& dst, TavTermErr& err,
                                        CStr& text) {
  QzCritSecLock lock(m_tree_cs, "moveCacheFolder");
  {
    QzCritSecLock reg(m_cacheFileData_cs, "moveCacheFolder");
    const CStr sSrcKey = Key(src);
    // The keys are collected first, since removing and inserting entries during the walk would
    // disturb its position.
    TAV::CTavList<CStr> moving;
    for (__POSITION* pos = m_cacheFileData.GetStartPosition(); pos != nullptr;) {
      const CStr& sKey = m_cacheFileData.GetNext(pos)->m_key;
      if (sKey == sSrcKey ||
          (sKey.GetLength() > sSrcKey.GetLength() && sKey.Left(sSrcKey.GetLength()) == sSrcKey &&
           sKey[sSrcKey.GetLength()] == '/')) {
        moving.AddTail(sKey);
      }
    }
    for (__POSITION* pos = moving.GetHeadPosition(); pos != nullptr;) {
      const CStr sKey = moving.GetNext(pos);
      CCacheFileData* p = m_cacheFileData[sKey];
      // Must precede the insertion: if old and new name give the same key, the slot would still
      // hold this very object and `delete slot` would destroy it.
      m_cacheFileData.RemoveKey(sKey);
      QzCritSecLock fl(p->m_file_cs, "moveCacheFolder");
      p->m_fileName = dst + p->m_fileName.Mid(src.GetLength());
      CCacheFileData*& slot = m_cacheFileData[Key(p->m_fileName)];
      // An entry already registered under the new name is replaced. A slot just made by the lookup
      // is null, and deleting null does nothing.
      delete slot;
      slot = p;
    }
  }
  const CStr sSrc = cacheEscapeFolderPath(src), sDst = cacheEscapeFolderPath(dst);
  if (!removeCacheDstItem(sDst, err, text)) {
    text = "can not move cache folder, " + text;
    return false;
  }
  CStr sFolder, sName;
  itemAndFolderFromPath(sDst, sFolder, sName);
  // Lives until the function returns, so it spans the making of the parent folder as well as the
  // move.
  CAutoBlockCleanup block(this, sFolder);
  if (!sFolder.IsEmpty()) {
    TavTermErr e2;
    CStr s2;
    ZmCreateFolderPath(itemPathFromName(m_localCachePath, sFolder), kCacheFolderMode, e2, s2);
  }
  const CStr sFrom = itemPathFromName(m_localCachePath, sSrc);
  // Nothing of the source is stored on disk. That is a success, and the destination has been
  // cleared all the same.
  if (!TavDoesItemExist(sFrom)) return true;
  if (!QzMoveFolder(sFrom, itemPathFromName(m_localCachePath, sDst), m_callbacks, err, text)) {
    text = "can not move cache folder, " + text;
    return false;
  }
  // A folder whose name stands as its key: the tables below keep the
  // remote paths their keys are read by.
  if (cacheHasKeyName(sSrc) || cacheHasKeyName(sDst))
    RecordMovedPaths(itemPathFromName(m_localCachePath, sDst), src, dst, 0);
  return true;
}

// Frees the name for a move. A file is deleted; a folder is only renamed aside, which avoids
// deleting its whole content here. When the item cannot be queried at all, the name counts as
// free.
bool CCacheFileSysData::removeCacheDstItem(const CStr& name, TavTermErr& err, CStr& text) {
  const CStr sLocal = itemPathFromName(m_localCachePath, name);
  CFileInfo fi;
  TavTermErr e1;
  CStr s1;
  if (!TavGetFileInfo(sLocal, fi, e1, s1)) return true;
  if (!fi.IsFolderNotLink()) {
    if (QzDeleteFile(sLocal, err, text)) return true;
    text = "can not delete item in cache, already exist, " + text;
    return false;
  }
  for (int n = 0;; n++) {
    CStr sAside;
    sAside.Format("%s%i.todel", cacheAsideBase(sLocal, kMovedAsideRoom).GetRawString(), n);
    // A successful query means the name is taken, so the next number is tried: if the one ending
    // in 0.todel exists, 1.todel follows. A query error other than not found ends the search,
    // which could otherwise go on forever.
    if (TavGetFileInfo(sAside, fi, e1, s1)) continue;
    if (e1 != TavTerr_NotFound) {
      err = e1;
      text = "can not delete item in cache, already exist, " + s1;
      return false;
    }
    if (QzMoveFolder(sLocal, sAside, m_callbacks, err, text)) return true;
    text = "can not delete item in cache, already exist, " + text;
    return false;
  }
}

// Works on the disk only; the registry entries of files below the folder stay. A missing folder
// counts as removed.
bool CCacheFileSysData::removeCacheFolder(const CStr& path, TavTermErr& err, CStr& text) {
  QzCritSecLock lock(m_tree_cs, "removeCacheFolder");
  const CStr sLocal = itemPathFromName(m_localCachePath, cacheEscapeFolderPath(path));
  if (!TavDoesItemExist(sLocal)) return true;
  if (QzRecursiveDeleteFolderX(sLocal, true, -1, nullptr, err, text)) return true;
  localFileSystemError(m_callbacks,
                       "cannot remove cache folder: can not delete cache folder: %s, error %s",
                       path.GetRawString(), text.GetRawString());
  return false;
}

// Hands over the list and empties it, so an error is delivered only once. Earlier content of `out`
// is lost.
void CCacheFileSysData::getErrors(TAV::CTavArray<SCacheError>& out) {
  QzCritSecLock lock(m_errors_cs, "getErrors");
  out.RemoveAll();
  for (size_t i = 0; i < m_errors.GetCount(); i++) {
    out.Add(*m_errors[i]);
    delete m_errors[i];
  }
  m_errors.RemoveAll();
}

void CCacheFileSysData::reportError(const TavTermErr& err, const CStr& text) {
  QzCritSecLock lock(m_errors_cs, "reportError");
  m_errors.Add(new SCacheError{text, err});
}

bool CCacheFileSysData::isFileCachedCompletly(const CStr& path) {
  // Declared before the file lock, hence destroyed after it: the entry stays in use until its lock
  // has been released.
  CCacheFileDataAutoRelease holder;
  int n = 0;
  CCacheFileData* p = cacheFileDataWithPath(path, holder, n, false);
  if (p == nullptr) return false;
  QzCritSecLock fl(p->m_file_cs, "isFileCachedCompletly");
  // With the cache off a registered file counts as complete, whereas an unregistered one has
  // already given false above.
  if (m_cache_mode == diskcache_disabled) return true;
  // The kernel hands a file's last close over after close(2) has returned:
  // a file closed a moment ago may still be open here, or already closed
  // with its blocks in its table only.
  return p->m_openCounter > 0 ? p->isFileCachedCompletly() : p->isStoredCacheCompletly();
}

int64_t CCacheFileSysData::numberOfCachedBlocks(const CStr& path) {
  CCacheFileDataAutoRelease holder;
  int n = 0;
  CCacheFileData* p = cacheFileDataWithPath(path, holder, n, false);
  if (p == nullptr) return 0;
  QzCritSecLock fl(p->m_file_cs, "numberOfCachedBlocks");
  return p->numberOfCachedBlocks();
}

namespace {
// Only a definite not found counts as absent; with another error, such as denied access, the item
// is taken to exist.
bool PresentOrUnknown(const CStr& sPath) {
  CFileInfo fi;
  TavTermErr err;
  CStr text;
  return TavGetFileInfo(sPath, fi, err, text) || err != TavTerr_NotFound;
}
}  // namespace

// Asks the disk, not the registry, and takes no lock. Either the data file or its table is enough.
bool CCacheFileSysData::isFileCachePresent(const CStr& path) {
  if (m_cache_mode == diskcache_disabled) return true;
  const CStr sLocal = itemPathFromName(m_localCachePath, cacheEscapePath(path, false));
  return PresentOrUnknown(sLocal) || PresentOrUnknown(sLocal + ".table");
}

bool CCacheFileSysData::isFolderCachePresent(const CStr& path) {
  if (m_cache_mode == diskcache_disabled) return true;
  return PresentOrUnknown(itemPathFromName(m_localCachePath, cacheEscapeFolderPath(path)));
}

// A folder that is not in the tree counts as not valid.
bool CCacheFileSysData::isFolderTreeCacheValid(const CStr& path) {
  QzCritSecLock lock(m_tree_cs, "isFolderTreeCacheValid");
  CCacheFolder *pFolder = nullptr, *pParent = nullptr;
  CStr sParent;
  cacheItemForFolderIfExist(path, &pFolder, &pParent, sParent);
  return pFolder != nullptr && pFolder->isFresh(getTickCountInMilliSec());
}

void CCacheFileSysData::resetFolderTreeCacheValid(const CStr& path) {
  QzCritSecLock lock(m_tree_cs, "resetFolderTreeCacheValid");
  CCacheFolder *pFolder = nullptr, *pParent = nullptr;
  CStr sParent;
  cacheItemForFolderIfExist(path, &pFolder, &pParent, sParent);
  if (pFolder == nullptr) return;
  // Only this folder is marked, so its next use has to list it again; the items below it are not
  // touched here.
  pFolder->m_validTime = CCacheFolder::kNeverListed;
  pFolder->m_complete = false;
}
