// cache-folder.cpp: one node of the cached folder tree (cache-folder.h).
#include "backends/cache/cache-folder.h"

#include <atomic>

#include "portable/sys/tav-tick.h"

using CStr = TAV::CStringT<char>;

namespace {
// One sequence for the change stamps of every node of every mounted
// computer: a node made anew never repeats a stamp its predecessor had.
std::atomic<uint32_t> g_changeStamp{0};
}  // namespace

// `fetch_add` returns the value before the addition, so the first stamp is 1.
uint32_t CCacheFolder::nextChangeStamp() { return g_changeStamp.fetch_add(1) + 1; }

// `m_dropStamp` copies `m_localChanges`, so the class must declare `m_localChanges` first: members
// are initialised in the order of declaration.
CCacheFolder::CCacheFolder(bool caseSensitive)
    : m_caseSensitive(caseSensitive),
      m_localChanges(nextChangeStamp()),
      m_dropStamp(m_localChanges) {}

CCacheFolder::~CCacheFolder() {
  // Threads waiting for a listing of this node would otherwise never be woken.
  if (m_working) setWorking(false);
  for (__POSITION* pos = m_subFolders.GetStartPosition(); pos != nullptr;) {
    delete m_subFolders.GetNext(pos)->m_value;
  }
  m_subFolders.RemoveAll();
}

// Marks the node as being listed, or ends that and wakes everyone waiting. Calls must alternate.
// The destructor ends it too, so a woken thread has to look the node up again instead of using an
// old pointer.
void CCacheFolder::setWorking(bool working) {
  if (working) {
    TAV_SOFTASSERT(!m_working);
    m_working = true;
    return;
  }
  TAV_SOFTASSERT(m_working);
  // Cleared before the events are set, so a woken thread does not find the mark of the listing it
  // waited for.
  m_working = false;
  for (__POSITION* pos = m_waiters.GetHeadPosition(); pos != nullptr;) {
    CZemoSharedPtr<TavEvent>* p = m_waiters.GetNext(pos);
    TavTermErr err;
    CStr text;
    const bool rc = (*p)->SetEvent(err, text);
    TAV_SOFTASSERT(rc);
    // The list owns this heap-allocated pointer object; deleting it gives up only the list's share
    // of the event.
    delete p;
  }
  m_waiters.RemoveAll();
}

// A cut listing can still answer for a single name that was asked for along with it: whether that
// item exists is then known. Without a name, only a complete listing will do.
bool CCacheFolder::isComplete(bool wantComplete, const CStr& itemName) const {
  if (!wantComplete || m_complete) return true;
  return !itemName.IsEmpty() && m_wantedItems.Lookup(Key(itemName)) != nullptr;
}

// Forgets the listing but keeps the child nodes and `m_modTime`. The new stamps make answers
// requested before this point recognisable as outdated.
void CCacheFolder::cacheInvalidate(const char*) {
  m_localChanges = m_dropStamp = nextChangeStamp();
  m_itemMap.RemoveAll();
  m_wantedItems.RemoveAll();
  m_smallFiles.RemoveAll();
  m_validTime = kNeverListed;
  m_checkTime = 0xFFFFFFFF;
  m_checkBudget = m_smallFilesBudget = 0;
  m_valid = m_complete = m_folderReadAhead = m_smallFilesScheduled = false;
  m_itemsReadAhead = m_changed = false;
}

// A complete listing keeps its items, so that the next `fillWithDir` can compare and report
// differences. An incomplete one is no basis for that and is dropped.
void CCacheFolder::cacheChanged(const char* reason) {
  if (!m_complete) {
    cacheInvalidate(reason);
    return;
  }
  m_changed = true;
  // The time is renewed, yet `isFresh` stays false because of `m_changed`.
  m_validTime = m_accessTime = getTickCountInMilliSec();
}

// An age of 59999 ms is fresh, 60000 is not. A folder known to be missing can be fresh too, so
// `m_valid` has to be looked at separately.
bool CCacheFolder::isFresh(uint32_t now) const {
  return m_validTime < kNeverListed && !m_changed && now - m_validTime < 60000;
}

// The pointer leads into `m_itemMap` and dies when the item is removed or the listing is replaced
// or dropped.
CFileInfo* CCacheFolder::item(const CStr& name) {
  auto* p = m_itemMap.Lookup(Key(name));
  return p ? &p->m_value : nullptr;
}

void CCacheFolder::removeItem(const CStr& name) {
  // Stamped even when the name is not in the map, since an answer under way may still contain it.
  m_localChanges = nextChangeStamp();
  m_itemMap.RemoveKey(Key(name));
}

void CCacheFolder::setItem(const CStr& name, const CFileInfo& info) {
  m_localChanges = nextChangeStamp();
  m_itemMap[Key(name)] = info;
}

CCacheFolder* CCacheFolder::subFolder(const CStr& name) {
  auto* p = m_subFolders.Lookup(Key(name));
  return p ? p->m_value : nullptr;
}

CCacheFolder* CCacheFolder::createCacheForFolder(const CStr& name) {
  // The reference is the map's own slot, created as null for a new name, so the assignment below
  // stores the node. The map owns it.
  CCacheFolder*& p = m_subFolders[Key(name)];
  if (p == nullptr) p = new CCacheFolder(m_caseSensitive);
  return p;
}

// Deletes the node with everything below it, so pointers into that branch become invalid. The
// entry in `m_itemMap` stays.
void CCacheFolder::removeSubFolder(const CStr& name) {
  auto* p = m_subFolders.Lookup(Key(name));
  if (p == nullptr) return;
  delete p->m_value;
  m_subFolders.RemoveKey(Key(name));
}

namespace {

CFileInfo DotEntry(const char* pszName) {
  CFileInfo fi;
  fi.Empty();
  fi.sNameA = pszName;
  fi.SetFolder();
  return fi;
}

}  // namespace

// Replaces the node's listing and settles what it means for the child nodes. `listing` itself is
// changed: refused entries are removed and missing dot entries added.
void CCacheFolder::fillWithDir(const CStr& path, TAV::CTavList<CFileInfo>& listing, bool notFound,
                               bool complete, const TAV::CTavList<CStr>& wanted,
                               CNotifyChanges* notify, ICopyCallbacks* callbacks) {
  const uint32_t now = getTickCountInMilliSec();
  // Absence is remembered with the current time and `m_valid` false. The old items stay in the
  // map, so they must not be used without looking at `m_valid`.
  if (notFound) {
    m_modTime = 0;
    m_validTime = m_accessTime = now;
    m_valid = m_folderReadAhead = m_changed = false;
    return;
  }
  bool bDot = false, bDotDot = false;
  for (__POSITION* pos = listing.GetHeadPosition(); pos != nullptr;) {
    // `GetNext` has moved `pos` on already, so removing `cur` does not disturb the walk.
    __POSITION* cur = pos;
    CFileInfo& fi = listing.GetNext(pos);
    if (fi.sNameA == "." || fi.sNameA == "..") {
      (fi.sNameA == "." ? bDot : bDotDot) = true;
      // An error on a dot entry does not count; the entry is kept.
      fi.eErr = TavTErr_None;
      fi.sErr.Empty();
      continue;
    }
    const CStr sFull = path + "/" + fi.sNameA;
    if (fi.eErr != TavTErr_None) {
      if (callbacks != nullptr && fi.eErr != 18 && !isKnownLockedFile(sFull) &&
          !isKnownLockedPath(sFull)) {
        cacheLog(callbacks, kCacheLogError, "Cannot list %s, error: %s", sFull.GetRawString(),
                 fi.sErr.GetRawString());
      }
      listing.RemoveAt(cur);
    } else if (!cacheIsAcceptableName(fi.sNameA)) {
      cacheLog(callbacks, kCacheLogError, "Cannot list %s, error: %s", sFull.GetRawString(),
               "the name cannot be a file name");
      listing.RemoveAt(cur);
    }
  }
  // From here on the list is never empty, which `GetHead` below relies on.
  if (!bDot) listing.AddHead(DotEntry("."));
  if (!bDotDot) listing.AddTail(DotEntry(".."));
  // Must run before the map is emptied, as it compares old with new. After a cut listing, items
  // beyond the cut would be reported as having appeared.
  if (m_validTime < kNeverListed && m_complete && m_itemMap.GetCount() > 0) {
    notifyDirChanges(path, listing, notify);
  }
  m_modTime = listing.GetHead().tMod_s;
  m_validTime = now;
  m_valid = true;
  m_complete = complete;
  m_folderReadAhead = m_smallFilesScheduled = m_itemsReadAhead = m_changed = false;
  m_checkTime = 0xFFFFFFFF;
  m_checkBudget = m_smallFilesBudget = 0;
  m_smallFiles.RemoveAll();
  m_itemMap.RemoveAll();
  TAV::CTavMap<CStr, bool> seen;
  for (__POSITION* pos = listing.GetHeadPosition(); pos != nullptr;) {
    const CFileInfo& fi = listing.GetNext(pos);
    m_itemMap[Key(fi.sNameA)] = fi;
    if (!fi.IsFolderNotLink() || fi.sNameA == "." || fi.sNameA == "..") continue;
    CCacheFolder* pChild = subFolder(fi.sNameA);
    if (pChild == nullptr) continue;
    seen[Key(fi.sNameA)] = true;
    // Only a listing held (not one dropped since) is confirmed by its time:
    // a dropped one keeps its old time but not its items.
    if (pChild->m_validTime == kRevalidate) {
      pChild->cacheInvalidate("fill dir - was not valid");
    } else if (pChild->m_valid && pChild->m_validTime < kNeverListed &&
               pChild->m_modTime == fi.tMod_s) {
      // The time in the parent's listing equals the one the child's listing was made with, so the
      // child is good for another minute without a request of its own.
      pChild->m_validTime = now;
    } else {
      pChild->cacheInvalidate("fill dir - changed");
    }
  }
  for (__POSITION* pos = m_subFolders.GetStartPosition(); pos != nullptr;) {
    auto* pPair = m_subFolders.GetNext(pos);
    // Nodes without a folder in the new listing are emptied but not deleted, so pointers to them
    // stay valid.
    if (seen.Lookup(pPair->m_key) == nullptr)
      pPair->m_value->cacheInvalidate("fill dir - disappear");
  }
  m_wantedItems.RemoveAll();
  for (__POSITION* pos = wanted.GetHeadPosition(); pos != nullptr;) {
    m_wantedItems[Key(wanted.GetNext(pos))] = true;
  }
  m_accessTime = now;
}

// Compares in two walks. With a and b held, and a changed b and a new c arriving, the first
// reports c as appeared and b as changed, the second a as disappeared.
void CCacheFolder::notifyDirChanges(const CStr& path, const TAV::CTavList<CFileInfo>& newItems,
                                    CNotifyChanges* notify) {
  if (notify == nullptr) return;
  TAV::CTavMap<CStr, bool> matched;
  for (__POSITION* pos = newItems.GetHeadPosition(); pos != nullptr;) {
    const CFileInfo& fi = newItems.GetNext(pos);
    if (fi.sNameA == "." || fi.sNameA == "..") continue;
    const CStr sFull = path + "/" + fi.sNameA;
    CFileInfo* pOld = item(fi.sNameA);
    if (pOld == nullptr) {
      notify->changed(sFull, kNotifyAppeared);
      continue;
    }
    if (!(*pOld == fi)) notify->changed(sFull, kNotifyChanged);
    matched[Key(fi.sNameA)] = true;
  }
  for (__POSITION* pos = m_itemMap.GetStartPosition(); pos != nullptr;) {
    auto* pPair = m_itemMap.GetNext(pos);
    const CStr& sName = pPair->m_value.sNameA;
    if (sName == "." || sName == ".." || matched.Lookup(pPair->m_key) != nullptr) continue;
    notify->changed(path + "/" + sName, kNotifyDisappeared);
  }
}

void CCacheFolder::itemDisappeared(const CStr& path, CNotifyChanges* notify,
                                   ICopyCallbacks* callbacks) {
  CStr sFolder, sName;
  itemAndFolderFromPath(path, sFolder, sName);
  // An item already gone is not reported a second time.
  if (item(sName) == nullptr) return;
  if (callbacks != nullptr && m_validTime < kNeverListed) {
    cacheLog(callbacks, kCacheLogError, "Folder %s was present, but disappeared",
             path.GetRawString());
  }
  removeItem(sName);
  if (notify != nullptr) notify->changed(path, kNotifyDisappeared);
}

// Each child clears its own branch before it is deleted; pointers to any node below become
// invalid.
void CCacheFolder::deleteSubFolders() {
  for (__POSITION* pos = m_subFolders.GetStartPosition(); pos != nullptr;) {
    CCacheFolder* p = m_subFolders.GetNext(pos)->m_value;
    p->cacheRemoveTree();
    delete p;
  }
  m_subFolders.RemoveAll();
}

// Keeps this node's own listing and resets only what was derived from it: child nodes, read-ahead
// marks and budgets.
void CCacheFolder::dropBelow() {
  deleteSubFolders();
  m_smallFiles.RemoveAll();
  m_readAhead = m_listedAhead = m_folderReadAhead = false;
  m_smallFilesScheduled = m_itemsReadAhead = false;
  m_checkTime = 0xFFFFFFFF;
  m_checkBudget = m_smallFilesBudget = 0;
}

// Empties the branch but keeps the node. The wanted names are saved around `cacheInvalidate`,
// which would clear them.
void CCacheFolder::cacheRemoveTree() {
  deleteSubFolders();
  TAV::CTavMap<CStr, bool> keep;
  keep.Copy(m_wantedItems);
  cacheInvalidate("remove tree");
  m_wantedItems.Copy(keep);
}
