// pcloud-sync.cpp: the pCloud file system's cache synchronisation with the
// change feed and its folder monitoring (pcloud-file-sys.h).
//
// The store is loaded from its file (or its backup) or built from an empty
// tree, then advanced with "/diff" pages of 5000 events until a page comes
// back short. A lookup that meets an item marked by a local operation reads
// the feed again, waiting with the wait back-off (60 seconds overall) until
// the server's own events have replaced the marks.
#include "backends/pcloud/pcloud-file-sys.h"

namespace {

using CStr = TAV::CStringT<char>;

// Keeps the shared per-account cache store in step with the pCloud change feed and answers
// lookups, marks and folder monitoring from it. Each operation obtains the store through a
// pCloudCacheProxy and may use it only when bLocked comes back true. UpdateCache loads or creates
// the store, then calls PullDiffAndMerge page by page while m_bNeedsUpdate is set; code that wants
// fresh data sets that flag first. Local operations mark items, and UpdateCacheIfItemChanged later
// polls the feed until those marks are gone.
constexpr TavErrType kLocalErr = static_cast<TavErrType>(6);
// Used both as the requested page size and in the test for a further page, so the two stay equal.
constexpr int kDiffLimit = 5000;
// Names exactly the members pCloudItem::GetJson reads. Without the ids or dates its reads would
// fail, and without "isfolder" folders would be taken for files.
constexpr char kFilterMeta[] =
    "&filtermeta=parentfolderid,fileid,folderid,name,size,isfolder,created,modified";

bool Fail(TavErrType e, const CStr& sText, TavTermErr& err, CStr& sErr) {
  err = e;
  sErr = sText;
  return false;
}

void Log(ICopyCallbacks* pCallbacks, int nLevel, const CStr& sText) {
  if (pCallbacks) pCallbacks->cbLog(nLevel, sText, nullptr);
}

}  // namespace

bool pCloudFileSys::PullDiffAndMerge(pCloudCacheStore& store, bool& bMore, TavTermErr& err,
                                     CStr& sErr) {
  // Cleared first so that every early return also ends the caller's paging loop.
  bMore = false;
  if (m_pCallbacks && m_pCallbacks->cbShouldStop(err, sErr)) return false;
  TavHttpTxn txn;
  txn.m_sMethodA = "GET";
  txn.m_sUriA.Format("/diff?diffid=%lld&limit=%d", static_cast<long long>(store.m_nDiffID),
                     kDiffLimit);
  txn.m_sUriA += kFilterMeta;
  TAV::CTavList<pCloudDiffEvent> events;
  pCloud_GetDiff reply(events);
  if (!MakeRequestJson(0, txn, reply, err, sErr)) {
    CStr s;
    s.Format("Wrong getting changes from: %lld: ", static_cast<long long>(store.m_nDiffID));
    sErr = s + sErr;
    return false;
  }
  // The store's diff id moves only after the merge succeeds, so after a failure the next call asks
  // for the same page again.
  if (!store.MergeDelta(m_sAccountID, events, err, sErr)) {
    sErr = "merging delta: " + sErr;
    return false;
  }
  // Compares ids, not the number of events, and needs the old id, so it must come before the
  // assignment below. From 12000, a reply of 17000 means another page follows, while 12340 ends
  // the loop.
  bMore = reply.m_nDiffID == store.m_nDiffID + kDiffLimit;
  store.m_nDiffID = reply.m_nDiffID;
  return true;
}

// The caller must already hold the store locked. The steps are: load the primary file, else the
// backup, else start empty; then read the feed if needed; then save if due.
bool pCloudFileSys::UpdateCache(pCloudCacheStore& store, TavTermErr& err, CStr& sErr) {
  if (m_pCallbacks) {
    TavTermErr e;
    CStr s;
    if (m_pCallbacks->cbShouldStop(e, s))
      return Fail(kLocalErr, "cache update aborted due to user stop", err, sErr);
  }
  bool bMustWrite = false;
  if (!store.IsInitialized()) {
    if (!store.LoadFromFile(m_sAccountID, false, err, sErr)) {
      Log(m_pCallbacks, 3, "Cannot load primary cache file: loading primary cache file: " + sErr);
      // Drops whatever a failed load left behind, so the backup is read into a clean store and the
      // IsInitialized test below can tell that both loads failed.
      store.UnInitialize();
      if (store.LoadFromFile(m_sAccountID, true, err, sErr)) {
        // Data that came from the backup is written out again below, because the primary file
        // could not be read.
        bMustWrite = true;
      } else {
        Log(m_pCallbacks, 3, "Cannot load backup cache file: loading backup cache file: " + sErr);
        store.UnInitialize();
      }
    }
    if (!store.IsInitialized()) {
      store.Initialize();
      bMustWrite = true;
    }
  }
  if (store.m_bNeedsUpdate) {
    // Taken before the loop, since the id changes with the first page.
    const bool bInitial = store.m_nDiffID == 0;
    if (bInitial) Log(m_pCallbacks, 2, "Reading initial state (this may take some time)");
    for (bool bMore = true; bMore;) {
      const int64_t nOld = store.m_nDiffID;
      if (!PullDiffAndMerge(store, bMore, err, sErr)) {
        Log(m_pCallbacks, 1, sErr);
        // A first read that breaks off, also by a user stop between pages, discards the partial
        // tree, and the next call starts over. A later update keeps the pages it has already
        // merged.
        if (bInitial) store.UnInitialize();
        return false;
      }
      if (store.m_nDiffID != nOld) {
        CStr s;
        s.Format("Getting changes: %lld:%lld", static_cast<long long>(nOld),
                 static_cast<long long>(store.m_nDiffID));
        Log(m_pCallbacks, 2, s);
      }
    }
    if (bInitial) Log(m_pCallbacks, 2, "Reading initial state: complete");
    store.m_bNeedsUpdate = false;
  }
  // Small changes are not saved at once: a counter of 999 stays in memory and 1000 triggers a
  // write. A failed write is only logged, with its own error values, because the store in memory
  // remains usable.
  if (store.m_nChangeCounter > 999 || bMustWrite) {
    TavTermErr e;
    CStr s;
    if (!store.WriteToFile(m_sAccountID, e, s)) Log(m_pCallbacks, 2, "writing cache file: " + s);
  }
  return true;
}

bool pCloudFileSys::UpdateCache(TavTermErr& err, CStr& sErr) {
  pCloudCacheProxy proxy;
  bool bLocked = false;
  pCloudCacheStore& store = proxy.GetCacheStore(m_sAccountID, m_pCallbacks, bLocked, err, sErr);
  return bLocked && UpdateCache(store, err, sErr);
}

bool pCloudFileSys::UpdateCacheAndGetItem(const CStr& sServerPath, pCloudItem& item,
                                          TavTermErr& err, CStr& sErr) {
  pCloudCacheProxy proxy;
  bool bLocked = false;
  pCloudCacheStore& store = proxy.GetCacheStore(m_sAccountID, m_pCallbacks, bLocked, err, sErr);
  return bLocked && UpdateCache(store, err, sErr) &&
         store.GetItemByPath(sServerPath, item, err, sErr);
}

bool pCloudFileSys::UpdateCacheIfItemChanged(const CStr& sServerPath, bool bCheckChildren,
                                             pCloudItem& item, TavTermErr& err, CStr& sErr) {
  // Pass 0 checks and reads the feed at once, pass 1 starts the 60-second limit and tries again
  // without waiting, and from pass 2 on each try waits first. A change the server reports quickly
  // thus costs no delay.
  for (int nPass = 0;; ++nPass) {
    if (nPass == 1) m_waitBackoff.StartReq(60, m_pCallbacks);
    if (nPass >= 2) {
      if (!m_waitBackoff.Wait("WaitServerChanges", sServerPath, err, sErr)) {
        sErr += ": Cache changes are not approved on the server: " + sServerPath;
        m_bBroken = true;
        return false;
      }
    }
    // Declared inside the loop, so the proxy of one pass is destroyed before the next pass waits.
    pCloudCacheProxy proxy;
    bool bLocked = false;
    pCloudCacheStore& store = proxy.GetCacheStore(m_sAccountID, m_pCallbacks, bLocked, err, sErr);
    if (!bLocked) return false;
    // PutTic does not write the marks, so a store that still has to be loaded has no pending items
    // to wait for. The call takes a second proxy while this one is alive, so GetCacheStore must
    // allow nesting.
    if (!store.IsInitialized()) return UpdateCacheAndGetItem(sServerPath, item, err, sErr);
    if (store.m_bNeedsUpdate && !UpdateCache(store, err, sErr)) return false;
    if (!store.GetItemByPath(sServerPath, item, err, sErr)) return false;
    // With bCheckChildren a folder also counts as pending while the store reports changes for it,
    // even if its own marks are clear.
    const bool bPending =
        item.m_bDeleted || item.m_bChanged ||
        (bCheckChildren && item.m_nType == 1 && store.IsFolderChanged(item.m_nID));
    if (!bPending) return true;
    // UpdateCache skips the feed while this flag is clear, and the last successful update cleared
    // it.
    store.m_bNeedsUpdate = true;
    if (!UpdateCache(store, err, sErr)) return false;
    // Look again at once: the feed may have caught up already.
    if (!store.GetItemByPath(sServerPath, item, err, sErr)) return false;
    const bool bStill = item.m_bDeleted || item.m_bChanged ||
                        (bCheckChildren && item.m_nType == 1 && store.IsFolderChanged(item.m_nID));
    if (!bStill) return true;
  }
}

bool pCloudFileSys::MarkItemCommon(const pCloudItem& item, uint32_t nExpectedTag, bool bChanged,
                                   TavTermErr& err, CStr& sErr) {
  pCloudCacheProxy proxy;
  bool bLocked = false;
  pCloudCacheStore& store = proxy.GetCacheStore(m_sAccountID, m_pCallbacks, bLocked, err, sErr);
  if (!bLocked) return false;
  pCloudItem cached;
  TavTermErr e;
  CStr s;
  if (store.GetItemByID(item.m_nID, cached, e, s)) {
    // A different tag means the feed has delivered the item since the caller noted its tag, for
    // example 715 against an expected 700. Marking it now would wait for an event that has already
    // arrived, so the newer state is kept.
    if (cached.m_nDiffTag != nExpectedTag) return true;
    return store.MarkItem(item.m_nID, bChanged, err, sErr);
  }
  // The failed lookup is no error here, hence the separate e and s. With bChanged false there is
  // nothing to mark; otherwise the item is added already marked, so later lookups wait for the
  // server's event.
  if (!bChanged) return true;
  pCloudItem copy = item;
  copy.m_bChanged = true;
  return store.InsertOrUpdateItem(copy, err, sErr);
}

bool pCloudFileSys::MarkItemAsMoved(const pCloudItem& src, const pCloudItem& dst,
                                    uint32_t nExpectedTag, TavTermErr& err, CStr& sErr) {
  pCloudCacheProxy proxy;
  bool bLocked = false;
  pCloudCacheStore& store = proxy.GetCacheStore(m_sAccountID, m_pCallbacks, bLocked, err, sErr);
  if (!bLocked) return false;
  pCloudItem cached;
  // Unlike in MarkItemCommon, an item missing from the cache is a failure here.
  if (!store.GetItemByID(src.m_nID, cached, err, sErr)) return false;
  // Same guard as in MarkItemCommon: a newer feed event wins over the local move.
  if (cached.m_nDiffTag != nExpectedTag) return true;
  return store.MoveItem(src, dst, err, sErr);
}

bool pCloudFileSys::DeleteCacheItem(const pCloudItem& item, TavTermErr& err, CStr& sErr) {
  pCloudCacheProxy proxy;
  bool bLocked = false;
  pCloudCacheStore& store = proxy.GetCacheStore(m_sAccountID, m_pCallbacks, bLocked, err, sErr);
  return bLocked && store.DeleteItem(item, err, sErr);
}

// ---- monitoring ------------------------------------------------------------

bool pCloudFileSys::StartMonitoring(const CStr& sPath, TavTermErr& err, CStr& sErr) {
  const CStr sServer = GetServerPath(sPath);
  if (IsCacheLess())
    return Fail(kLocalErr, "start monitoring: monitoring not available in cache-less mode", err,
                sErr);
  if (m_sAccountID.IsEmpty())
    return Fail(kLocalErr, "start monitoring: Empty Account ID", err, sErr);
  pCloudCacheProxy proxy;
  bool bLocked = false;
  pCloudCacheStore& store = proxy.GetCacheStore(m_sAccountID, m_pCallbacks, bLocked, err, sErr);
  if (!bLocked) return false;
  pCloudItem item;
  // Brings the store up to date before the monitor is added. The monitor id is assigned last, so a
  // failure on the way leaves it unchanged.
  if (!UpdateCacheAndGetItem(sServer, item, err, sErr)) {
    sErr = "start monitoring: " + sErr;
    return false;
  }
  // An empty path and "/" both mean the root and skip the folder test.
  if (!sServer.IsEmpty() && sServer != "/" && item.m_nType != 1)
    return Fail(kLocalErr, "start monitoring: monitor path is not a folder", err, sErr);
  m_nMonitorID = store.AddChangeMonitor(sServer);
  return true;
}

bool pCloudFileSys::GetChangedItems(TAV::CTavList<CFsItemChange>& changes, TavTermErr& err,
                                    CStr& sErr) {
  if (!IsMonitoring()) return Fail(kLocalErr, "get changed items: not monitoring", err, sErr);
  pCloudCacheProxy proxy;
  bool bLocked = false;
  pCloudCacheStore& store = proxy.GetCacheStore(m_sAccountID, m_pCallbacks, bLocked, err, sErr);
  if (!bLocked) return false;
  // Forces a read of the feed; otherwise the monitor would see only what other calls had already
  // merged.
  store.m_bNeedsUpdate = true;
  if (!UpdateCache(store, err, sErr)) return false;
  if (!store.GetChangesFromMonitor(m_nMonitorID, changes, err, sErr)) {
    sErr = "gettings changes: " + sErr;
    return false;
  }
  return true;
}

bool pCloudFileSys::StopMonitoring(TavTermErr& err, CStr& sErr) {
  // Stopping twice is harmless. If the store cannot be locked below, the id is kept and the call
  // can be repeated.
  if (!IsMonitoring()) return true;
  pCloudCacheProxy proxy;
  bool bLocked = false;
  pCloudCacheStore& store = proxy.GetCacheStore(m_sAccountID, m_pCallbacks, bLocked, err, sErr);
  if (!bLocked) return false;
  store.RemoveChangeMonitor(m_nMonitorID);
  m_nMonitorID = -1;
  return true;
}

// Id 0 is a valid monitor; StopMonitoring sets -1 for none.
bool pCloudFileSys::IsMonitoring() { return m_nMonitorID >= 0; }
