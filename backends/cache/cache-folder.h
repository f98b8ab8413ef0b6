// cache-folder.h: `CCacheFolder`, one node of the cached folder tree.
//
// Every metadata question the cache answers (information on an item, a
// folder's listing) is answered from a tree of cached listings rooted in
// the shared state's `m_root`. A node holds the listing of one folder
// (`m_itemMap`, "." and ".." included), its child nodes (`m_subFolders`,
// created on demand, possibly for folders the listing does not show yet),
// and its validity: `m_validTime` is the millisecond tick of the last fill
// or confirmation (0xFFFFFFFE never listed or invalidated, 0xFFFFFFFF must
// be re-validated); a listing is fresh for 60 seconds after it.
//
// Merging a fresh listing (`fillWithDir`) drops entries with an error of
// their own (logging those that are not system files) and entries whose
// name no folder can hold ("/" or NUL inside, or empty), reports the
// differences to the change listener when the old listing was complete,
// and refreshes or invalidates the child nodes by the modification times
// the listing shows.
//
// Keys: both maps are keyed by `CCacheFileSysData::Key` of the name (the
// remote's case rule); each entry keeps its own spelling in `sNameA`.
//
// Thread-safety: none of its own; every use runs under the shared state's
// tree lock. Threads that need a node being listed (`m_working`) wait on
// an event of their own in `m_waiters` with the lock released.
#pragma once

#include <cstdint>

#include "backends/cache/cache-connect.h"
#include "backends/cache/cache-defs.h"
#include "portable/core/tav-list.h"
#include "portable/core/tav-map.h"
#include "portable/files/tav-file-info.h"

class CCacheFolder {
 public:
  static constexpr uint32_t kNeverListed = 0xFFFFFFFE;
  static constexpr uint32_t kRevalidate = 0xFFFFFFFF;

  // `caseSensitive`: the key rule of the maps (the remote's).
  explicit CCacheFolder(bool caseSensitive = true);
  virtual ~CCacheFolder();
  CCacheFolder(const CCacheFolder&) = delete;
  CCacheFolder& operator=(const CCacheFolder&) = delete;

  void setWorking(bool working);
  bool isComplete(bool wantComplete, const TAV::CStringT<char>& itemName) const;
  void cacheInvalidate(const char* reason);
  void cacheChanged(const char* reason);
  // Merges a fresh listing of `path` (see the file comment). `listing` is
  // changed: dots added, bad entries removed.
  void fillWithDir(const TAV::CStringT<char>& path, TAV::CTavList<CFileInfo>& listing,
                   bool notFound, bool complete, const TAV::CTavList<TAV::CStringT<char>>& wanted,
                   CNotifyChanges* notify, ICopyCallbacks* callbacks);
  void notifyDirChanges(const TAV::CStringT<char>& path, const TAV::CTavList<CFileInfo>& newItems,
                        CNotifyChanges* notify);
  // The child node of `name`, created when missing.
  CCacheFolder* createCacheForFolder(const TAV::CStringT<char>& name);
  // The child node of `name`, or null.
  CCacheFolder* subFolder(const TAV::CStringT<char>& name);
  // Drops the child node of `name` with its subtree.
  void removeSubFolder(const TAV::CStringT<char>& name);
  // `path` turned out not to exist: its entry here goes, the listener
  // hears of it.
  void itemDisappeared(const TAV::CStringT<char>& path, CNotifyChanges* notify,
                       ICopyCallbacks* callbacks);
  void cacheRemoveTree();
  // Drops the nodes below this one and what the read-ahead noted here
  // (its work went with its queue); this node's own listing and validity
  // stay.
  void dropBelow();
  // The listed entry of `name`, or null.
  CFileInfo* item(const TAV::CStringT<char>& name);
  void removeItem(const TAV::CStringT<char>& name);
  void setItem(const TAV::CStringT<char>& name, const CFileInfo& info);
  // Whether the listing is fresh at tick `now`.
  bool isFresh(uint32_t now) const;
  TAV::CStringT<char> Key(const TAV::CStringT<char>& s) const {
    return cacheNameKey(s, m_caseSensitive);
  }

  TAV::CTavMap<TAV::CStringT<char>, CFileInfo> m_itemMap;
  TAV::CTavMap<TAV::CStringT<char>, CCacheFolder*> m_subFolders;  // owned
  uint32_t m_validTime = kNeverListed;
  uint32_t m_modTime = 0;
  uint32_t m_accessTime = 0xFFFFFFFF;
  TAV::CTavList<CZemoSharedPtr<TavEvent>*> m_waiters;  // owned entries
  bool m_working = false;
  bool m_valid = false;
  bool m_complete = false;
  bool m_readAhead = false;
  bool m_listedAhead = false;
  bool m_folderReadAhead = false;
  bool m_smallFilesScheduled = false;
  bool m_itemsReadAhead = false;
  bool m_changed = false;
  uint32_t m_checkTime = 0xFFFFFFFF;
  int32_t m_checkBudget = 0;
  int32_t m_smallFilesBudget = 0;
  TAV::CTavMap<TAV::CStringT<char>, bool> m_smallFiles;
  TAV::CTavMap<TAV::CStringT<char>, bool> m_wantedItems;
  bool m_caseSensitive = true;
  // The stamp of the last change made to this node here (items set or
  // removed, the listing dropped), from one rising sequence shared by all
  // nodes; a new node takes a fresh one. A listing asked of the server
  // before a change may not show it, so an answer to a request sent at
  // another stamp is not merged, also when the node was dropped and made
  // anew meanwhile.
  uint32_t m_localChanges = 0;
  // The stamp at which this node was made or its listing last dropped
  // (`cacheInvalidate`): two looks at its items that see the same value
  // look at one node with one line of edits in between.
  uint32_t m_dropStamp = 0;

 private:
  static uint32_t nextChangeStamp();
  void deleteSubFolders();
};

// The change stamps of a node and its parent together (either may be
// null). Both stamps only rise, so the sum is the same only when neither
// changed (or was made anew, or went).
inline uint32_t cacheFolderChanges(const CCacheFolder* node, const CCacheFolder* parent) {
  return (node != nullptr ? node->m_localChanges : 0) +
         (parent != nullptr ? parent->m_localChanges : 0);
}
