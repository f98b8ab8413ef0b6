// pcloud-cache.h: the whole-tree cache of a pCloud account
// (`pCloudCacheStore`), its change monitors and its file, and
// `pCloudCacheProxy`, through which every pCloud file system of the process
// reaches the one store of its account under one process-wide lock.
//
// The store holds every item of the account by id, and for each folder its
// children ordered by id (the order of listings and of name searches). Local
// operations do not edit the tree as such: they mark what they touched
// (changed, deleted) and the change feed later replaces the marked items
// with the server's version. Monitors collect `CFsItemChange` records for
// the folders they watch (at most 1001 queued; a further change turns the
// last one into an Overflow "/").
//
// Cache file: <profile>/pCloudCache/<Base64 of the user id>[-backup].gcache,
// a gzip stream holding one Tic record "[" v t r d m<items> "]". The user id
// is encoded with the URL-safe alphabet so that it never holds a "/". A
// write first copies the primary over the backup, then replaces the primary
// whole (a crash leaves the old primary or the new one, never half of one).
//
//   pCloudCacheProxy proxy;
//   bool bLocked = false;
//   pCloudCacheStore& store = proxy.GetCacheStore(sUser, pCallbacks, bLocked, err, sErr);
//   if (!bLocked) return false;
//   store.GetItemByPath("/Docs/a.txt", item, err, sErr);
//
// Thread-safety: every store is guarded by the one recursive lock
// "g_pCloudCacheLock"; a store is used only while a proxy holds it.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <unordered_map>

#include "backends/pcloud/pcloud-records.h"
#include "filesys/qz-fs-item-change.h"
#include "portable/core/tav-copy-callbacks.h"
#include "portable/core/tav-list.h"
#include "portable/sys/tav-lock.h"

class pCloudMonitor {
 public:
  static constexpr size_t kMaxQueued = 1001;
  void Init() {
    m_sPath.Empty();
    m_queue.RemoveAll();
  }
  // Queues a change below the monitored folder with its path relative to
  // the folder (leading "/" kept); a full queue turns its last entry into an
  // Overflow "/" instead.
  void AddChangeIfRelevant(const CFsItemChange& change);

  TAV::CStringT<char> m_sPath;  // server path, ending in "/"
  TAV::CTavList<CFsItemChange> m_queue;
};

class pCloudCacheStore {
 public:
  using CChildren = std::map<int64_t, pCloudItem*>;

  // An empty tree: the root (id 0), diff id 0, needs-update set.
  bool Initialize();
  // Everything dropped (monitors too); the diff id stays.
  void UnInitialize();
  bool IsInitialized() const { return m_nRootID != -1; }

  // "/" + the names from the root down. Kind 6 "parent %lld not found".
  bool GetRelativePath(const pCloudItem& item, TAV::CStringT<char>& sPath, TavTermErr& err,
                       TAV::CStringT<char>& sErr) const;
  // "" and "/" give the root; empty parts are skipped; names exact.
  // Kind 17 "item not found (no list)" / "(no match)"; kind 6 "cache not
  // initialized".
  bool GetItemByPath(const TAV::CStringT<char>& sPath, pCloudItem& item, TavTermErr& err,
                     TAV::CStringT<char>& sErr) const;
  // Kind 17 "item not found (by-id)".
  bool GetItemByID(int64_t nID, pCloudItem& item, TavTermErr& err, TAV::CStringT<char>& sErr) const;
  // The children of a folder not marked deleted, in id order.
  bool ListItems(int64_t nFolderID, TAV::CTavList<CFileInfo>& list, TavTermErr& err,
                 TAV::CStringT<char>& sErr) const;
  // Stores the item under its parent (an older item of the same name in
  // that folder goes), offering Created, Modified or MovedFrom + MovedTo to
  // the monitors. Kind 6 "empty item ID" for the root's id.
  bool InsertOrUpdateItem(const pCloudItem& item, TavTermErr& err, TAV::CStringT<char>& sErr);
  // Removes the item (not its descendants); an unknown id is no error; the
  // root is refused ("cache item remove: cannot remove root").
  bool DeleteItem(const pCloudItem& item, TavTermErr& err, TAV::CStringT<char>& sErr);
  // The provisional move of a local rename: the new name and the changed
  // mark; listed under both folders until the feed's event.
  bool MoveItem(const pCloudItem& src, const pCloudItem& dst, TavTermErr& err,
                TAV::CStringT<char>& sErr);
  // Applies one page of the change feed, in order.
  bool MergeDelta(const TAV::CStringT<char>& sUserID, const TAV::CTavList<pCloudDiffEvent>& events,
                  TavTermErr& err, TAV::CStringT<char>& sErr);
  // Sets the changed (`bChanged`) or deleted mark. Kind 6 "Item not found".
  bool MarkItem(int64_t nID, bool bChanged, TavTermErr& err, TAV::CStringT<char>& sErr);
  // Whether a child of the folder carries a mark.
  bool IsFolderChanged(int64_t nFolderID) const;

  int64_t AddChangeMonitor(const TAV::CStringT<char>& sServerPath);
  void RemoveChangeMonitor(int64_t nID) { m_monitors.erase(nID); }
  // Moves the queued changes to `list` (an Overflow alone replaces it).
  // Kind 6 "monitor not found".
  bool GetChangesFromMonitor(int64_t nID, TAV::CTavList<CFsItemChange>& list, TavTermErr& err,
                             TAV::CStringT<char>& sErr);

  // The cache file (file comment); empty without profile folder or user.
  static TAV::CStringT<char> GetCacheFilePath(const TAV::CStringT<char>& sUserID, bool bBackup);
  bool LoadFromFile(const TAV::CStringT<char>& sUserID, bool bBackup, TavTermErr& err,
                    TAV::CStringT<char>& sErr);
  bool WriteToFile(const TAV::CStringT<char>& sUserID, TavTermErr& err, TAV::CStringT<char>& sErr);
  bool DeleteFile(const TAV::CStringT<char>& sUserID, TavTermErr& err, TAV::CStringT<char>& sErr);
  bool PutTic(TavStream& stream, TavTermErr& err, TAV::CStringT<char>& sErr) const;
  bool GetTic(TavStream& stream, TavTermErr& err, TAV::CStringT<char>& sErr);

  std::unordered_map<int64_t, std::unique_ptr<pCloudItem>> m_items;
  std::unordered_map<int64_t, std::unique_ptr<CChildren>> m_children;
  int64_t m_nRootID = -1;
  std::map<int64_t, pCloudMonitor> m_monitors;
  int64_t m_nDiffID = 0;
  bool m_bNeedsUpdate = false;
  uint32_t m_nChangeCounter = 0;

 private:
  void Offer(const CFsItemChange& change);
};

class pCloudCacheProxy {
 public:
  pCloudCacheProxy();
  ~pCloudCacheProxy();
  pCloudCacheProxy(const pCloudCacheProxy&) = delete;
  pCloudCacheProxy& operator=(const pCloudCacheProxy&) = delete;

  // Takes the process-wide lock (trying every 500 ms, stoppable through
  // the callbacks, "Waiting for cache by another instance of pCloud file
  // system." logged once a minute) and returns the user's store, made on
  // first use. `bLocked` false: the store must not be used (kind 6 "empty
  // user ID", or the callbacks' stop).
  pCloudCacheStore& GetCacheStore(const TAV::CStringT<char>& sUserID, ICopyCallbacks* pCallbacks,
                                  bool& bLocked, TavTermErr& err, TAV::CStringT<char>& sErr);
  // Gives the lock back early (the destructor does it otherwise).
  void Release();

 private:
  QzCritSecLock m_lock;
  bool m_bHeld = false;
};

// Forgets every store of the process (tests: a restart of the program).
void pCloudForgetCacheStores();
