// pcloud-cache.cpp: the pCloud cache store, its monitors, its file and the
// proxy to it (pcloud-cache.h).
#include "backends/pcloud/pcloud-cache.h"

#include <sys/stat.h>

#include <string>

#include "filesys/qz-file-sys-lib.h"
#include "portable/core/tav-core-hooks.h"
#include "portable/crypto/tav-encode.h"
#include "portable/files/tav-file-ops.h"
#include "portable/files/tav-file-stream.h"
#include "portable/files/tav-folder-make.h"
#include "portable/formats/tav-tic.h"
#include "portable/streams/tav-zip-stream.h"
#include "portable/sys/tav-time.h"

namespace {

using CStr = TAV::CStringT<char>;

// Lookups give kNotFound for an item that isn't in the tree and kLocalErr for a store that is not
// initialized or has lost its root, so a caller can tell a missing file from an unusable cache.
constexpr TavErrType kLocalErr = static_cast<TavErrType>(6);
constexpr TavErrType kNotFound = static_cast<TavErrType>(17);

// Fills both error outputs and returns false, so a failing branch can be one return statement.
bool Fail(TavErrType e, const CStr& sText, TavTermErr& err, CStr& sErr) {
  err = e;
  sErr = sText;
  return false;
}

CStr Fmt(const char* pszFmt, long long a) {
  CStr s;
  s.Format(pszFmt, a);
  return s;
}

// The process-wide registry and its lock, made on first use and kept until
// the program ends.
QzAutoCriticalSection& CacheLock() {
  // The object is reached through a pointer and never deleted, so no destructor runs at exit and a
  // proxy destroyed late in the shutdown still finds the lock.
  static QzAutoCriticalSection* pLock = new QzAutoCriticalSection("g_pCloudCacheLock");
  return *pLock;
}

std::map<std::string, std::unique_ptr<pCloudCacheStore>>& Registry() {
  static auto* pMap = new std::map<std::string, std::unique_ptr<pCloudCacheStore>>();
  return *pMap;
}

int64_t g_nNextMonitorID = 0;  // changed only under the cache lock

CTime Now() { return CTime::GetCurrentTime(); }

// Any failure of stat counts as absent, and the type must match too: a folder at the path of the
// cache file does not count as the file. stat follows symbolic links, so a link to a folder passes
// as a folder.
bool Exists(const CStr& sPath, bool bFolder) {
  struct stat st {};
  if (stat(sPath.GetRawString(), &st) != 0) return false;
  return bFolder ? S_ISDIR(st.st_mode) : S_ISREG(st.st_mode);
}

}  // namespace

// ---- monitors --------------------------------------------------------------

void pCloudMonitor::AddChangeIfRelevant(const CFsItemChange& change) {
  // Both paths are server paths and m_sPath ends in "/", so a plain prefix test respects folder
  // borders. For the monitor "/Docs/" (6 characters) and the change "/Docs/a.txt" (11), Right(11 -
  // 6 + 1) keeps the last 6 characters, "/a.txt". A change of "/Docs" itself is shorter than the
  // prefix and is not reported.
  const int nPath = change.m_sPath.GetLength(), nMon = m_sPath.GetLength();
  if (nPath < nMon || change.m_sPath.Left(nMon) != m_sPath) return;
  // Once the queue is full its tail is overwritten on each further change, so the count stays at
  // kMaxQueued and the overflow mark stays last. GetChangesFromMonitor relies on that position: it
  // looks at the tail alone to detect an overflow.
  if (m_queue.GetCount() >= kMaxQueued) {
    CFsItemChange& last = m_queue.GetTail();
    last = CFsItemChange("/", CFsItemChange::fsOverflow, change.m_tTime);
    return;
  }
  m_queue.AddTail(
      CFsItemChange(change.m_sPath.Right(nPath - nMon + 1), change.m_eType, change.m_tTime));
}

// ---- the store -------------------------------------------------------------

bool pCloudCacheStore::Initialize() {
  // Starts from a cleared store, so calling it on a store in use drops the items and the monitors
  // as well. The root keeps an empty name and gets its child list at once; diff id 0 together with
  // the update flag marks a tree that has yet to be filled from the change feed.
  UnInitialize();
  auto pRoot = std::make_unique<pCloudItem>();
  pRoot->m_nID = 0;
  m_items[0] = std::move(pRoot);
  m_children[0] = std::make_unique<CChildren>();
  m_nRootID = 0;
  m_nDiffID = 0;
  m_bNeedsUpdate = true;
  m_nChangeCounter = 0;
  return true;
}

void pCloudCacheStore::UnInitialize() {
  // m_children only borrows the pointers that m_items owns, so the two maps must be emptied
  // together.
  m_children.clear();
  m_items.clear();
  m_monitors.clear();
  // -1 is the value IsInitialized tests. Until Initialize or a successful GetTic sets a root
  // again, lookups, inserts, deletes and merges refuse to work.
  m_nRootID = -1;
  m_bNeedsUpdate = false;
  m_nChangeCounter = 0;
}

bool pCloudCacheStore::GetRelativePath(const pCloudItem& item, CStr& sPath, TavTermErr& err,
                                       CStr& sErr) const {
  // The path is built from the leaf upwards by putting each parent's name in front. The item's own
  // name and parent come from the argument, not from the store, so an older copy of an item gives
  // its former path; InsertOrUpdateItem uses this for MovedFrom. The walk ends at parent 0, whose
  // empty name is never added: "a.txt" in "Docs" under the root gives "/a.txt", then
  // "/Docs/a.txt".
  sPath = "/" + item.m_sName;
  for (int64_t nParent = item.m_nParentID; nParent != 0;) {
    auto it = m_items.find(nParent);
    if (it == m_items.end())
      return Fail(kLocalErr, Fmt("parent %lld not found", nParent), err, sErr);
    if (!it->second) {
      TAV_SOFTASSERT(false);
      return Fail(kLocalErr, Fmt("NULL parent %lld", nParent), err, sErr);
    }
    sPath = "/" + it->second->m_sName + sPath;
    nParent = it->second->m_nParentID;
  }
  return true;
}

bool pCloudCacheStore::GetItemByPath(const CStr& sPath, pCloudItem& item, TavTermErr& err,
                                     CStr& sErr) const {
  // The output is reset first, so a failed lookup never leaves the data of an earlier one in it.
  item.Init();
  if (!IsInitialized()) return Fail(kLocalErr, "cache not initialized", err, sErr);
  auto itRoot = m_items.find(m_nRootID);
  if (itRoot == m_items.end()) {
    TAV_SOFTASSERT(false);
    return Fail(kLocalErr, "missing root item", err, sErr);
  }
  const pCloudItem* pCur = itRoot->second.get();
  if (pCur == nullptr) return Fail(kLocalErr, "NULL root item", err, sErr);
  const std::string sAll(sPath.GetRawString(), sPath.GetLength());
  size_t nPos = 0;
  // The condition includes nPos == size so that an empty path runs once, finds an empty part and
  // ends at the root. For "/Docs//a.txt" the parts are "", "Docs", "", "a.txt"; the empty ones are
  // skipped, and after the last part nPos is size + 1, which ends the loop.
  while (nPos <= sAll.size()) {
    size_t nEnd = sAll.find('/', nPos);
    if (nEnd == std::string::npos) nEnd = sAll.size();
    const std::string sPart = sAll.substr(nPos, nEnd - nPos);
    nPos = nEnd + 1;
    if (sPart.empty()) continue;
    auto itKids = m_children.find(pCur->m_nID);
    if (itKids == m_children.end() || (itKids->second && itKids->second->empty()))
      return Fail(kNotFound, "item not found (no list)", err, sErr);
    if (!itKids->second) return Fail(kNotFound, "item not found (empty list)", err, sErr);
    const pCloudItem* pNext = nullptr;
    // The children are a map by id, not by name, so each level is a linear search. Marks are not
    // looked at here: an item marked deleted is still found, while ListItems hides it.
    for (const auto& kid : *itKids->second) {
      if (kid.second == nullptr) return Fail(kNotFound, "NULL child in path", err, sErr);
      if (std::string(kid.second->m_sName.GetRawString(), kid.second->m_sName.GetLength()) ==
          sPart) {
        pNext = kid.second;
        break;
      }
    }
    if (pNext == nullptr) return Fail(kNotFound, "item not found (no match)", err, sErr);
    pCur = pNext;
  }
  // The caller gets a copy, which stays usable after the lock is released; changing it does not
  // change the tree.
  item = *pCur;
  return true;
}

bool pCloudCacheStore::GetItemByID(int64_t nID, pCloudItem& item, TavTermErr& err,
                                   CStr& sErr) const {
  item.Init();
  if (!IsInitialized()) return Fail(kLocalErr, "cache not initialized", err, sErr);
  auto it = m_items.find(nID);
  if (it == m_items.end()) return Fail(kNotFound, "item not found (by-id)", err, sErr);
  if (!it->second) {
    TAV_SOFTASSERT(false);
    return Fail(kLocalErr, "null item data", err, sErr);
  }
  item = *it->second;
  return true;
}

bool pCloudCacheStore::ListItems(int64_t nFolderID, TAV::CTavList<CFileInfo>& list, TavTermErr& err,
                                 CStr& sErr) const {
  list.RemoveAll();
  if (!IsInitialized()) return Fail(kLocalErr, "cache not initialized", err, sErr);
  auto it = m_children.find(nFolderID);
  // An unknown folder id, or an id without a child list, gives an empty list and success. A caller
  // that must know whether the folder exists has to ask GetItemByID.
  if (it == m_children.end() || !it->second) return true;
  for (const auto& kid : *it->second) {
    if (kid.second == nullptr) {
      TAV_SOFTASSERT(false);
      return Fail(kLocalErr, "null item in children map", err, sErr);
    }
    if (kid.second->m_bDeleted) continue;
    CFileInfo info;
    kid.second->ToFileInfo(info);
    list.AddTail(info);
  }
  return true;
}

void pCloudCacheStore::Offer(const CFsItemChange& change) {
  for (auto& mon : m_monitors) mon.second.AddChangeIfRelevant(change);
}

bool pCloudCacheStore::InsertOrUpdateItem(const pCloudItem& item, TavTermErr& err, CStr& sErr) {
  if (!IsInitialized()) return Fail(kLocalErr, "cache not initialized", err, sErr);
  // Id 0 is the root, where the parent walk of GetRelativePath stops, so no item from outside may
  // take its place.
  if (item.m_nID == 0) {
    TAV_SOFTASSERT(false);
    return Fail(kLocalErr, "empty item ID", err, sErr);
  }
  // pOld is a copy because the stored object is overwritten in place. It has to stay at its
  // address, since the child maps hold raw pointers to it, and the former name and parent are
  // needed further down for the monitors and the old folder's list.
  std::unique_ptr<pCloudItem> pOld;
  std::unique_ptr<pCloudItem>& slot = m_items[item.m_nID];
  if (slot) {
    pOld = std::make_unique<pCloudItem>(*slot);
    *slot = item;
  } else {
    slot = std::make_unique<pCloudItem>(item);
  }
  pCloudItem* pStored = slot.get();
  // References into an unordered_map survive later inserts and the erasing of other elements, so
  // slot and kids stay valid through the m_items.erase and the m_children access below.
  std::unique_ptr<CChildren>& kids = m_children[item.m_nParentID];
  if (kids) {
    for (auto it = kids->begin(); it != kids->end(); ++it) {
      if (it->second == nullptr) return Fail(kLocalErr, "null child item", err, sErr);
      if (m_items.find(it->first) == m_items.end())
        return Fail(kLocalErr, "internal error: stale child item", err, sErr);
      // A different id under the same name means the name was reused on the server: if id 7 is
      // "a.txt" and id 9 arrives as "a.txt", id 7 goes. The id is saved before the erase
      // invalidates the iterator, and the loop must stop there for the same reason.
      if (it->first != item.m_nID && it->second->m_sName == item.m_sName) {
        const int64_t nGone = it->first;
        kids->erase(it);
        m_items.erase(nGone);
        break;
      }
    }
  } else {
    kids = std::make_unique<CChildren>();
  }
  (*kids)[item.m_nID] = pStored;
  // Type 1 is treated as a folder and gets a child list even while it is empty, because MoveItem
  // takes a missing list entry to mean that the destination folder does not exist.
  if (item.m_nType == 1) {
    std::unique_ptr<CChildren>& own = m_children[item.m_nID];
    if (!own) own = std::make_unique<CChildren>();
  }
  // Paths are worked out only when somebody watches. Same parent and same name is Modified; a
  // change of either one becomes the pair MovedFrom, then MovedTo, with the same time. A path that
  // can't be built costs the notification but does not fail the insert.
  if (!m_monitors.empty()) {
    const CTime tNow = Now();
    TavTermErr errPath;
    CStr sNew, sOld, sWhy;
    if (GetRelativePath(*pStored, sNew, errPath, sWhy)) {
      if (!pOld) {
        Offer(CFsItemChange(sNew, CFsItemChange::fsCreated, tNow));
      } else if (pOld->m_nParentID == item.m_nParentID && pOld->m_sName == item.m_sName) {
        Offer(CFsItemChange(sNew, CFsItemChange::fsModified, tNow));
      } else if (GetRelativePath(*pOld, sOld, errPath, sWhy)) {
        Offer(CFsItemChange(sOld, CFsItemChange::fsMovedFrom, tNow));
        Offer(CFsItemChange(sNew, CFsItemChange::fsMovedTo, tNow));
      }
    }
  }
  // The item now hangs under its new parent and must leave the old one, or it would be listed
  // twice. This also ends the double listing made by MoveItem, which leaves the stored parent id
  // at the old folder for this comparison.
  if (pOld && pOld->m_nParentID != item.m_nParentID) {
    auto it = m_children.find(pOld->m_nParentID);
    if (it != m_children.end() && it->second) it->second->erase(item.m_nID);
  }
  ++m_nChangeCounter;
  return true;
}

bool pCloudCacheStore::DeleteItem(const pCloudItem& item, TavTermErr& err, CStr& sErr) {
  if (!IsInitialized()) return Fail(kLocalErr, "cache not initialized", err, sErr);
  if (item.m_nID == m_nRootID)
    return Fail(kLocalErr, "cache item remove: cannot remove root", err, sErr);
  auto itItem = m_items.find(item.m_nID);
  // An unknown id succeeds without counting as a change, so a delete event that was already
  // applied can be repeated.
  if (itItem == m_items.end()) return true;
  ++m_nChangeCounter;
  // The path has to be built and offered while the parents are still looked up in the store and
  // before the item is erased.
  if (!m_monitors.empty()) {
    TavTermErr errPath;
    CStr sPath, sWhy;
    if (GetRelativePath(item, sPath, errPath, sWhy))
      Offer(CFsItemChange(sPath, CFsItemChange::fsDeleted, Now()));
  }
  // After MoveItem an item is listed in two folders while its stored parent is still the old one.
  // If it moved from folder 10 to folder 20 and the event names parent 20, both 10 and 20 are
  // cleaned. No dangling pointer may stay in either list once m_items frees the object.
  const int64_t nStoredParent = itItem->second ? itItem->second->m_nParentID : -1;
  for (int64_t nParent : {nStoredParent, item.m_nParentID}) {
    auto it = m_children.find(nParent);
    if (it != m_children.end() && it->second) it->second->erase(item.m_nID);
  }
  m_items.erase(item.m_nID);
  return true;
}

bool pCloudCacheStore::MoveItem(const pCloudItem& src, const pCloudItem& dst, TavTermErr& err,
                                CStr& sErr) {
  TAV_SOFTASSERT(src.m_nID == dst.m_nID);
  auto it = m_items.find(src.m_nID);
  if (it == m_items.end() || !it->second)
    return Fail(kLocalErr, "source item must exist already", err, sErr);
  pCloudItem* pStored = it->second.get();
  // The item is added to the new folder's list only; the stored parent id stays the old one on
  // purpose of the later steps, since InsertOrUpdateItem and DeleteItem use it to find the entry
  // to remove. Within one folder the list needs no change, as it is keyed by id.
  if (dst.m_nParentID != src.m_nParentID) {
    auto itKids = m_children.find(dst.m_nParentID);
    if (itKids == m_children.end())
      return Fail(kLocalErr, "parent of destination item must exist already", err, sErr);
    if (!itKids->second) itKids->second = std::make_unique<CChildren>();
    (*itKids->second)[src.m_nID] = pStored;
  }
  pStored->m_sName = dst.m_sName;
  // The mark makes IsFolderChanged report the folders that list this item, until the feed's
  // version overwrites the stored object with its own marks.
  pStored->m_bChanged = true;
  ++m_nChangeCounter;
  return true;
}

bool pCloudCacheStore::MergeDelta(const CStr& sUserID, const TAV::CTavList<pCloudDiffEvent>& events,
                                  TavTermErr& err, CStr& sErr) {
  if (!IsInitialized()) return Fail(kLocalErr, "cache not initialized", err, sErr);
  // Events are applied one by one with no rollback: when one fails, those before it stay in the
  // tree. The events' diff ids are not stored here, so moving m_nDiffID forward is up to the
  // caller.
  for (__POSITION* pos = events.GetHeadPosition(); pos != nullptr;) {
    const pCloudDiffEvent& ev = events.GetNext(pos);
    switch (ev.m_nKind) {
      case pCloudEv_Reset: {
        // Initialize sets the diff id to 0, so it is saved and put back; otherwise the next
        // request to the feed would start from the beginning. The result of deleting the file is
        // ignored, and events after the reset fill the new tree. Monitors do not survive it: their
        // ids are unknown afterwards.
        const int64_t nKeep = m_nDiffID;
        UnInitialize();
        TavTermErr e;
        CStr s;
        DeleteFile(sUserID, e, s);
        Initialize();
        m_nDiffID = nKeep;
        break;
      }
      case pCloudEv_DeleteFolder:
      case pCloudEv_DeleteFile:
        if (!DeleteItem(ev.m_item, err, sErr)) return false;
        break;
      case pCloudEv_Folder:
      case pCloudEv_File:
        if (!InsertOrUpdateItem(ev.m_item, err, sErr)) return false;
        break;
      default: {
        CStr s;
        s.Format("Unknown type of event: diffID: %lld; name: %s",
                 static_cast<long long>(ev.m_nDiffID), ev.m_item.m_sName.GetRawString());
        return Fail(kLocalErr, s, err, sErr);
      }
    }
  }
  return true;
}

bool pCloudCacheStore::MarkItem(int64_t nID, bool bChanged, TavTermErr& err, CStr& sErr) {
  if (!IsInitialized()) {
    TAV_SOFTASSERT(false);
    return false;
  }
  auto it = m_items.find(nID);
  if (it == m_items.end() || !it->second) return Fail(kLocalErr, "Item not found", err, sErr);
  (bChanged ? it->second->m_bChanged : it->second->m_bDeleted) = true;
  return true;
}

bool pCloudCacheStore::IsFolderChanged(int64_t nFolderID) const {
  if (!IsInitialized()) {
    TAV_SOFTASSERT(false);
    return false;
  }
  // Only direct children count, not deeper levels, and a folder without a list counts as
  // unchanged.
  auto it = m_children.find(nFolderID);
  if (it == m_children.end() || !it->second) return false;
  for (const auto& kid : *it->second) {
    if (kid.second && (kid.second->m_bChanged || kid.second->m_bDeleted)) return true;
  }
  return false;
}

int64_t pCloudCacheStore::AddChangeMonitor(const CStr& sServerPath) {
  // The counter is shared by the stores of all accounts, so an id from one store can't match a
  // monitor of another. Callers must hold the cache lock.
  const int64_t nID = g_nNextMonitorID++;
  pCloudMonitor& mon = m_monitors[nID];
  mon.Init();
  mon.m_sPath = sServerPath;
  // The closing "/" keeps "/Docs" from matching "/Docs2/x". The empty test comes first because
  // there is no last character to index; an empty path becomes "/", the whole account.
  if (mon.m_sPath.IsEmpty() || mon.m_sPath[mon.m_sPath.GetLength() - 1] != '/') mon.m_sPath += "/";
  return nID;
}

bool pCloudCacheStore::GetChangesFromMonitor(int64_t nID, TAV::CTavList<CFsItemChange>& list,
                                             TavTermErr& err, CStr& sErr) {
  auto it = m_monitors.find(nID);
  if (it == m_monitors.end()) return Fail(kLocalErr, "monitor not found", err, sErr);
  TAV::CTavList<CFsItemChange>& q = it->second.m_queue;
  if (q.GetCount() == 0) return true;
  // After an overflow the queued changes are incomplete, so they are dropped along with what the
  // caller already had in its list, and the single "/" entry tells it to read the whole folder
  // again. Without an overflow the changes are appended and the list is not cleared.
  if (q.GetTail().m_eType == CFsItemChange::fsOverflow) {
    list.RemoveAll();
    list.AddTail(q.GetTail());
    q.RemoveAll();
    return true;
  }
  for (__POSITION* pos = q.GetHeadPosition(); pos != nullptr;) list.AddTail(q.GetNext(pos));
  q.RemoveAll();
  return true;
}

// ---- the cache file --------------------------------------------------------

CStr pCloudCacheStore::GetCacheFilePath(const CStr& sUserID, bool bBackup) {
  const CStr& sProfile = g_QzFs_sProfileFolder;
  if (sProfile.IsEmpty()) {
    TAV_SOFTASSERT(false);
    return CStr();
  }
  if (sUserID.IsEmpty()) return CStr();
  CStr sPath = sProfile;
  if (sPath[sPath.GetLength() - 1] != '/') sPath += "/";
  sPath += "pCloudCache/" + TavBase64Encode(sUserID, true);
  if (bBackup) sPath += "-backup";
  return sPath + ".gcache";
}

bool pCloudCacheStore::PutTic(TavStream& stream, TavTermErr& err, CStr& sErr) const {
  // The count goes in front of the items so that GetTic can detect a file with missing or repeated
  // ones. Child lists are not written, as they follow from the parent ids; monitors and the update
  // flag are left out too.
  if (!stream.PutChar('[', err, sErr) || !PutTicInt32No(stream, 'v', 1, err, sErr) ||
      !PutTicInt64No(stream, 't', static_cast<int64_t>(m_items.size()), err, sErr) ||
      !PutTicInt64No(stream, 'r', m_nRootID, err, sErr) ||
      !PutTicInt64No(stream, 'd', m_nDiffID, err, sErr) || !stream.PutChar('m', err, sErr) ||
      !stream.PutChar('<', err, sErr))
    return false;
  for (const auto& slot : m_items) {
    if (!slot.second) {
      TAV_SOFTASSERT(false);
      sErr = "NULL item in cache map";
      return false;
    }
    if (!slot.second->PutTic(stream, err, sErr)) return false;
  }
  return stream.PutChar('>', err, sErr) && stream.PutChar(']', err, sErr);
}

bool pCloudCacheStore::GetTic(TavStream& stream, TavTermErr& err, CStr& sErr) {
  // The store is emptied before the first byte is read, so any failure below leaves it
  // uninitialized, without monitors, and the caller must load or initialize it again.
  UnInitialize();
  int32_t nVersion = 0;
  int64_t nCount = -1, nRoot = -1, nDiff = 0;
  bool bRoot = false;
  TAV::CTavList<pCloudItem> items;
  const bool bOk = GetTicRecord(stream, err, sErr, [&](char chTag) {
    bool b = true;
    switch (chTag) {
      case 'v':
        b = GetTicInt32No(stream, chTag, '=', '|', nVersion, err, sErr);
        break;
      case 't':
        b = GetTicInt64No(stream, chTag, nCount, err, sErr);
        break;
      case 'r':
        b = GetTicInt64No(stream, chTag, nRoot, err, sErr);
        bRoot = b;
        break;
      case 'd':
        b = GetTicInt64No(stream, chTag, nDiff, err, sErr);
        break;
      case 'm': {
        if (!GetTicObjPrefix(stream, '<', err, sErr)) return ETicField::kFailed;
        for (;;) {
          unsigned char ch = 0;
          if (!stream.Peek(ch, err, sErr)) return ETicField::kFailed;
          // Line breaks between items are skipped. The character is only peeked at first because
          // any other one belongs to the next item's own record.
          if (ch == '\n') {
            stream.GetChar(ch, err, sErr);
            continue;
          }
          if (ch == '>') {
            stream.GetChar(ch, err, sErr);
            break;
          }
          pCloudItem item;
          if (!item.GetTic(stream, err, sErr)) return ETicField::kFailed;
          items.AddTail(item);
        }
        break;
      }
      default:
        return ETicField::kUnknown;
    }
    return b ? ETicField::kRead : ETicField::kFailed;
  });
  if (!bOk) return false;
  if (nVersion < 1) return Fail(kLocalErr, Fmt("bad version %d", nVersion), err, sErr);
  if (!bRoot) return Fail(kLocalErr, "empty root ID", err, sErr);
  for (__POSITION* pos = items.GetHeadPosition(); pos != nullptr;) {
    const pCloudItem& item = items.GetNext(pos);
    m_items[item.m_nID] = std::make_unique<pCloudItem>(item);
  }
  // Items with the same id collapse into one map entry, so t=3 with one id used twice gives 3 != 2
  // and the file is refused. nCount starts at -1, which no size equals, so a record without "t" is
  // refused as well.
  if (nCount != static_cast<int64_t>(m_items.size())) {
    CStr s;
    s.Format("item count (%lld != %lld)", static_cast<long long>(nCount),
             static_cast<long long>(m_items.size()));
    m_items.clear();
    return Fail(kLocalErr, s, err, sErr);
  }
  if (m_items.find(nRoot) == m_items.end()) {
    m_items.clear();
    return Fail(kLocalErr, "missing root item", err, sErr);
  }
  m_children[nRoot] = std::make_unique<CChildren>();
  // A second pass, after all items are in place, because the map has no order and a child may come
  // before its parent. The root is skipped so that it is not entered in a child list under its own
  // parent id.
  for (auto& slot : m_items) {
    if (slot.first == nRoot) continue;
    std::unique_ptr<CChildren>& kids = m_children[slot.second->m_nParentID];
    if (!kids) kids = std::make_unique<CChildren>();
    (*kids)[slot.first] = slot.second.get();
    if (slot.second->m_nType == 1) {
      std::unique_ptr<CChildren>& own = m_children[slot.first];
      if (!own) own = std::make_unique<CChildren>();
    }
  }
  m_nRootID = nRoot;
  m_nDiffID = nDiff;
  // The file shows the account as it was when written, so a loaded tree is marked for an update
  // from its diff id onwards.
  m_bNeedsUpdate = true;
  m_nChangeCounter = 0;
  return true;
}

bool pCloudCacheStore::LoadFromFile(const CStr& sUserID, bool bBackup, TavTermErr& err,
                                    CStr& sErr) {
  const CStr sPath = GetCacheFilePath(sUserID, bBackup);
  if (sPath.IsEmpty()) return Fail(kLocalErr, "missing file path", err, sErr);
  TAV::CTavAutoPtr<TavStream> pFile(new TavFileStream(sPath)), pZip;
  // A file that can't be opened or unzipped fails before GetTic runs, so the store keeps its
  // content; a bad record inside it leaves the store empty.
  if (!pFile->Open(true, err, sErr) || !TavOpenZipStreamRead(pFile, pZip, err, sErr)) return false;
  if (!GetTic(*pZip, err, sErr)) {
    sErr = "bad cache file: " + sErr;
    return false;
  }
  return true;
}

bool pCloudCacheStore::WriteToFile(const CStr& sUserID, TavTermErr& err, CStr& sErr) {
  const CStr sPrimary = GetCacheFilePath(sUserID, false);
  const CStr sBackup = GetCacheFilePath(sUserID, true);
  if (sPrimary.IsEmpty()) return Fail(kLocalErr, "empty primary file path", err, sErr);
  const int nSlash = sPrimary.ReverseFind('/');
  if (nSlash <= 0) return Fail(kLocalErr, "bad primary file folder path", err, sErr);
  if (sBackup.IsEmpty()) return Fail(kLocalErr, "empty primary file path", err, sErr);
  // The whole record first, so that a failure of its own never touches
  // the files.
  CStr sTic;
  {
    TavStrStream str(sTic);
    if (!str.Open(false, err, sErr) || !PutTic(str, err, sErr)) return false;
  }
  int64_t nCopied = 0;
  TavTermErr errCopy;
  CStr sCopy;
  // On the first write there is no primary to copy, so a failed copy counts as an error only if
  // the primary exists. Otherwise the write stops here, before the primary is opened for writing,
  // and the old file is kept.
  if (!QzCopyFile(sPrimary, sBackup, true, nCopied, errCopy, sCopy) && Exists(sPrimary, false)) {
    err = errCopy;
    sErr = "moving previous file to backup" + sCopy;
    return false;
  }
  const CStr sFolder = sPrimary.Left(nSlash);
  if (!Exists(sFolder, true) && !QzMakeFolder(sFolder, 0x800001ED, err, sErr)) {
    sErr = "creating parent folder:" + sErr;
    return false;
  }
  TAV::CTavAutoPtr<TavStream> pFile(new TavFileStream(sPrimary, true)), pZip;
  // Close belongs to the write, since a gzip stream is complete only with its trailer; its failure
  // must count as a failed write.
  if (!pFile->Open(false, err, sErr) || !TavOpenZipStreamWrite(pFile, pZip, err, sErr) ||
      !pZip->PutStr(sTic, err, sErr) || !pZip->Close(err, sErr)) {
    sErr = "moving previous file to backup" + sErr;
    return false;
  }
  // The counter holds the changes since the last complete write, so it is cleared only after
  // everything has succeeded.
  m_nChangeCounter = 0;
  return true;
}

bool pCloudCacheStore::DeleteFile(const CStr& sUserID, TavTermErr& err, CStr& sErr) {
  const CStr sPath = GetCacheFilePath(sUserID, false);
  if (sPath.IsEmpty()) return Fail(kLocalErr, "empty primary file path", err, sErr);
  return QzDeleteFile(sPath, err, sErr);
}

// ---- the proxy -------------------------------------------------------------

pCloudCacheProxy::pCloudCacheProxy() : m_lock(CacheLock(), "pCloudCacheProxy", false) {}

pCloudCacheProxy::~pCloudCacheProxy() { Release(); }

void pCloudCacheProxy::Release() {
  // Unlocks only what GetCacheStore took, so a second Release, or the destructor after an early
  // Release, does nothing. References to the store must not be used after this.
  if (m_bHeld) m_lock.Unlock("pCloudCacheProxy::Release");
  m_bHeld = false;
}

pCloudCacheStore& pCloudCacheProxy::GetCacheStore(const CStr& sUserID, ICopyCallbacks* pCallbacks,
                                                  bool& bLocked, TavTermErr& err, CStr& sErr) {
  // Set first, so that each early return reports "not locked". The returned reference is then no
  // more than a placeholder, and callers must test this flag before using it.
  bLocked = false;
  auto& reg = Registry();
  if (sUserID.IsEmpty()) {
    Fail(kLocalErr, "empty user ID", err, sErr);
    std::unique_ptr<pCloudCacheStore>& p = reg[std::string()];
    if (!p) p = std::make_unique<pCloudCacheStore>();
    return *p;
  }
  int64_t tMark = Now().GetTime();
  // A proxy that already holds the lock skips the loop, so repeated calls on one proxy take the
  // lock once and a single Release is enough.
  while (!m_bHeld) {
    if (m_lock.TryLock("pCloudCacheProxy::GetCacheStore")) {
      m_bHeld = true;
      break;
    }
    if (pCallbacks && pCallbacks->cbShouldStop(err, sErr)) {
      std::unique_ptr<pCloudCacheStore>& p = reg[std::string()];
      if (!p) p = std::make_unique<pCloudCacheStore>();
      return *p;
    }
    // tMark restarts after each message, so a long wait logs about once in 60 seconds, or every
    // 120 tries of 500 ms, instead of on each try.
    if (Now().GetTime() - tMark >= 60) {
      if (pCallbacks)
        pCallbacks->cbLog(2, "Waiting for cache by another instance of pCloud file system.",
                          nullptr);
      tMark = Now().GetTime();
    }
    TAV::TavCoreSleepMilliSec(500);
  }
  std::unique_ptr<pCloudCacheStore>& p =
      reg[std::string(sUserID.GetRawString(), sUserID.GetLength())];
  if (!p) p = std::make_unique<pCloudCacheStore>();
  bLocked = true;
  return *p;
}

void pCloudForgetCacheStores() {
  // Waits for proxies on other threads to finish. Every store reference obtained before this call
  // dangles afterwards.
  QzCritSecLock hold(CacheLock(), "pCloudForgetCacheStores");
  Registry().clear();
}
