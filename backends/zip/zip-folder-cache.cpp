// zip-folder-cache.cpp: the process-wide folder cache and the Tic forms of
// its records (zip-folder-cache.h).
#include "backends/zip/zip-folder-cache.h"

#include <cctype>

#include "portable/crypto/tav-digest.h"
#include "portable/formats/tav-tic.h"
#include "portable/sys/tav-log.h"

namespace {

using CStr = TAV::CStringT<char>;

// The CRC covers the bytes as spelled, so it depends on letter case while the map keys do not:
// "A.txt" and "a.txt" are one key but have two CRCs.
uint32_t NameCrc(const CStr& s) {
  return TavCrc32(reinterpret_cast<const unsigned char*>(s.GetRawString()),
                  static_cast<size_t>(s.GetLength()));
}

}  // namespace

// Defined before the cache, because objects of one source file are built in order and destroyed in
// reverse, so the lock outlives the records it guards.
QzAutoCriticalSection g_ZipFileSys_CritSec("g_ZipFileSys_CritSec");
ZipFileSysCache g_ZipFSCacheManager;

// Orders by the first differing lower-cased byte, then by length: "Readme" sorts before
// "README.txt" because the first six bytes match and 6 < 10. Names that differ only in case are
// equivalent, so a map holds one entry for them.
bool ZipNoCaseLess::operator()(const CStr& a, const CStr& b) const {
  const int na = a.GetLength(), nb = b.GetLength();
  const char* pa = a.GetRawString();
  const char* pb = b.GetRawString();
  for (int i = 0; i < na && i < nb; i++) {
    // The cast matters: tolower is undefined for negative values, which bytes above 127 would give
    // where char is signed.
    const int ca = tolower(static_cast<unsigned char>(pa[i]));
    const int cb = tolower(static_cast<unsigned char>(pb[i]));
    if (ca != cb) return ca < cb;
  }
  return na < nb;
}

// "a/b/c" gives "a/b"; a name without "/" gives "", the key of the root folder.
CStr ZipFolderOf(const CStr& sPath) {
  const int i = sPath.ReverseFind('/');
  return i < 0 ? CStr() : sPath.Left(i);
}

// "a/b/c" gives "c"; a path without "/" is returned whole.
CStr ZipNameOf(const CStr& sPath) {
  const int i = sPath.ReverseFind('/');
  return i < 0 ? sPath : sPath.Mid(i + 1);
}

// --- Tic forms -------------------------------------------------------------------

bool ZipFileCacheInfo::PutTic(TavStream& stream, TavTermErr& err, CStr& sErr) const {
  return stream.PutChar('[', err, sErr) && PutTicUInt32No(stream, 't', m_nModTime, err, sErr) &&
         PutTicInt64No(stream, 's', m_nSize, err, sErr) && stream.PutChar(']', err, sErr);
}

bool ZipFileCacheInfo::GetTic(TavStream& stream, TavTermErr& err, CStr& sErr) {
  if (!GetTicObjPrefix(stream, '[', err, sErr)) return false;
  // Fields may come in any order. One that is absent keeps the value the object had before, so
  // callers pass a fresh item.
  for (;;) {
    unsigned char ch = 0;
    if (!stream.GetChar(ch, err, sErr)) return false;
    if (ch == ']') return true;
    if (ch == 't') {
      if (!GetTicUInt32No(stream, 't', m_nModTime, err, sErr)) return false;
    } else if (ch == 's') {
      // Any other field is skipped rather than refused, so a record with additional fields still
      // reads.
      if (!GetTicInt64No(stream, 's', m_nSize, err, sErr)) return false;
    } else if (!GetTicSkip(stream, static_cast<char>(ch), 1, err, sErr)) {
      return false;
    }
  }
}

bool ZipFolderCacheInfo::PutTic(TavStream& stream, TavTermErr& err, CStr& sErr) const {
  if (!stream.PutChar('[', err, sErr) || !stream.PutChar('m', err, sErr) ||
      !stream.PutChar('(', err, sErr))
    return false;
  for (const auto& [sName, item] : m_mapFiles) {
    if (!stream.PutChar('\n', err, sErr) || !PutTicCStringA(stream, sName, err, sErr) ||
        !item.PutTic(stream, err, sErr))
      return false;
  }
  return stream.PutChar(')', err, sErr) && stream.PutChar(']', err, sErr);
}

// Fills only the names, times and sizes. The CRCs and the index are not in the stream; they come
// from InitCrc, or from PutItem when the items are copied into a cache record.
bool ZipFolderCacheInfo::GetTic(TavStream& stream, TavTermErr& err, CStr& sErr) {
  if (!GetTicObjPrefix(stream, '[', err, sErr)) return false;
  for (;;) {
    unsigned char ch = 0;
    if (!stream.GetChar(ch, err, sErr)) return false;
    if (ch == ']') return true;
    if (ch != 'm') {
      if (!GetTicSkip(stream, static_cast<char>(ch), 1, err, sErr)) return false;
      continue;
    }
    // Cleared only when an "m" field turns up; a stream without one leaves the items as they were.
    m_mapFiles.clear();
    if (!GetTicObjPrefix(stream, '(', err, sErr)) return false;
    for (;;) {
      unsigned char next = 0;
      if (!stream.GetChar(next, err, sErr)) return false;
      if (next == ')') break;
      if (next == '\n') continue;
      // An item name has to begin with ":". That byte is pushed back because GetTicCStringA must
      // find it; if the push-back fails, its own error is passed on, and only a wrong byte gets
      // the message below.
      if (next != ':' || !stream.UnGetChar(next, err, sErr)) {
        if (next != ':') {
          err = TavTErr_Failure;
          sErr.Format("ZipFolderCacheInfo: bad byte %X in the item map", next);
        }
        return false;
      }
      CStr sName;
      ZipFileCacheInfo item;
      if (!GetTicCStringA(stream, 'm', sName, err, sErr) || !item.GetTic(stream, err, sErr))
        return false;
      // A repeated name, compared without case, does not stop the read. It leaves text in sErr
      // even when the result is true, so judge success by the return value.
      if (m_mapFiles.count(sName) != 0) {
        const CStr sLine = "TIC_GET_OBJ_RBMAP_STRA: key already in map: " + sName;
        g_lf.WriteLogA((sLine + "\n").GetRawString());
        sErr = sLine;
      }
      m_mapFiles[sName] = item;
    }
  }
}

// --- ZipFolderCacheInfo ----------------------------------------------------------------

ZipFolderCacheInfo ZipFolderCacheInfo::FlagsOnly() const {
  // Starting from an empty record and copying three flags avoids copying the items, however many
  // there are.
  ZipFolderCacheInfo copy;
  copy.m_bChanged = m_bChanged;
  copy.m_bLoaded = m_bLoaded;
  copy.m_bOldCacheFile = m_bOldCacheFile;
  return copy;
}

// sName must not refer to a key inside this record's own m_mapFiles: the erase below would destroy
// it before its last use. m_bChanged is left to the caller.
void ZipFolderCacheInfo::PutItem(const CStr& sName, uint32_t nModTime, int64_t nSize) {
  ZipFileCacheInfo item;
  item.m_nModTime = nModTime;
  item.m_nSize = nSize;
  item.m_nCrc = NameCrc(sName);
  // The map keeps the first spelling of a key; the new one replaces it so
  // that the index and the map agree on the bytes.
  m_mapFiles.erase(sName);
  m_mapFiles.emplace(sName, item);
  m_mapCrcToName.emplace(item.m_nCrc, sName);
}

void ZipFolderCacheInfo::InitCrc() {
  m_mapCrcToName.clear();
  // Walks the map in key order, and a multimap keeps equal keys in insertion order, so names that
  // share a CRC come out sorted.
  for (auto& [sName, item] : m_mapFiles) {
    item.m_nCrc = NameCrc(sName);
    m_mapCrcToName.emplace(item.m_nCrc, sName);
  }
}

// Different names can share a CRC, so the result is a list; it is empty when the index has no such
// CRC.
std::vector<TAV::CStringT<char>> ZipFolderCacheInfo::NamesWithCrc(uint32_t nCrc) const {
  std::vector<CStr> names;
  auto range = m_mapCrcToName.equal_range(nCrc);
  for (auto it = range.first; it != range.second; ++it) names.push_back(it->second);
  return names;
}

// --- ZipFileSysCache ----------------------------------------------------------------------

ZipFolderCacheInfo* ZipFileSysCache::AddFolderInfo(const CStr& sUrl, const CStr& sFolder) {
  // Never creates a URL entry; only AttachUrl does. Operations on an unattached URL therefore fail
  // instead of starting a record set.
  auto it = m_map.find(sUrl);
  if (it == m_map.end()) return nullptr;
  // Map nodes do not move, so the pointer survives later insertions and is good until this folder
  // or its URL is erased.
  return &it->second.m_mapFolders[sFolder];
}

// A new entry starts at 0, so the first attach returns 1 and the second 2. Folder records already
// held for the URL are kept and shared.
int32_t ZipFileSysCache::AttachUrl(const CStr& sUrl) {
  QzCritSecLock lock(g_ZipFileSys_CritSec, "ZipFileSysCache::Attach");
  return ++m_map[sUrl].m_nAttachCount;
}

// Returns the attaches that remain: 2 becomes 1, then 0. An unknown URL also gives 0. The folder
// records stay until RemoveUrl, so they can still be read after the last detach.
int32_t ZipFileSysCache::DetachUrl(const CStr& sUrl) {
  QzCritSecLock lock(g_ZipFileSys_CritSec, "ZipFileSysCache::Detach");
  auto it = m_map.find(sUrl);
  if (it == m_map.end()) return 0;
  return --it->second.m_nAttachCount;
}

// Drops every folder record of the URL without looking at the attach count, so the caller has to
// know that nobody else is attached.
bool ZipFileSysCache::RemoveUrl(const CStr& sUrl) {
  QzCritSecLock lock(g_ZipFileSys_CritSec, "ZipFileSysCache::Detach");
  return m_map.erase(sUrl) != 0;
}

bool ZipFileSysCache::HasUrl(const CStr& sUrl) {
  QzCritSecLock lock(g_ZipFileSys_CritSec, "ZipFileSysCache::GetFolderInfo");
  return m_map.count(sUrl) != 0;
}

// True with an empty list means that nothing changed; false means that the URL is not attached.
// The changed marks stay set, so a folder is reported again until a call such as
// ChangeFolderStates clears its mark.
bool ZipFileSysCache::GetChangedFolders(const CStr& sUrl,
                                        std::vector<std::pair<CStr, ZipFolderCacheInfo>>& out) {
  QzCritSecLock lock(g_ZipFileSys_CritSec, "ZipFileSysCache::GetFolderInfo");
  out.clear();
  auto it = m_map.find(sUrl);
  if (it == m_map.end()) return false;
  for (const auto& [sFolder, rec] : it->second.m_mapFolders)
    if (rec.m_bChanged) out.emplace_back(sFolder, rec);
  return true;
}

bool ZipFileSysCache::GetFolderInfo(const CStr& sUrl, const CStr& sFolder,
                                    ZipFolderCacheInfo& out) {
  QzCritSecLock lock(g_ZipFileSys_CritSec, "ZipFileSysCache::GetFolderInfo");
  auto it = m_map.find(sUrl);
  if (it == m_map.end()) return false;
  // Uses find, not AddFolderInfo, so that asking about an unknown folder does not leave an empty
  // record behind. On failure `out` is untouched.
  auto itFolder = it->second.m_mapFolders.find(sFolder);
  if (itFolder == it->second.m_mapFolders.end()) return false;
  out = itFolder->second;
  return true;
}

bool ZipFileSysCache::GetFileInfo(const CStr& sUrl, const CStr& sFolder, const CStr& sName,
                                  ZipFileCacheInfo& item) {
  QzCritSecLock lock(g_ZipFileSys_CritSec, "ZipFileSysCache::GetFileInfo");
  auto it = m_map.find(sUrl);
  if (it == m_map.end()) return false;
  auto itFolder = it->second.m_mapFolders.find(sFolder);
  if (itFolder == it->second.m_mapFolders.end()) return false;
  auto itFile = itFolder->second.m_mapFiles.find(sName);
  if (itFile == itFolder->second.m_mapFiles.end()) return false;
  item = itFile->second;
  return true;
}

// Merges: items already held stay unless `record` has the same name. The flags come from the
// arguments, not from `record`, and overwrite the old ones, so bChanged false drops a pending
// change mark.
bool ZipFileSysCache::AddCacheFolderInfo(const CStr& sUrl, const CStr& sFolder, bool bChanged,
                                         bool bLoaded, const ZipFolderCacheInfo& record) {
  QzCritSecLock lock(g_ZipFileSys_CritSec, "ZipFileSysCache::AddCacheFolderInfo");
  ZipFolderCacheInfo* pRec = AddFolderInfo(sUrl, sFolder);
  if (pRec == nullptr) return false;
  pRec->m_bChanged = bChanged;
  pRec->m_bLoaded = bLoaded;
  // PutItem computes the CRC again, so `record` may come straight from GetTic.
  for (const auto& [sName, item] : record.m_mapFiles)
    pRec->PutItem(sName, item.m_nModTime, item.m_nSize);
  return true;
}

bool ZipFileSysCache::ReplaceFolderInfo(const CStr& sUrl, const CStr& sFolder, bool bChanged,
                                        bool bLoaded, bool bOldCacheFile,
                                        const ZipFolderCacheInfo& record) {
  QzCritSecLock lock(g_ZipFileSys_CritSec, "ZipFileSysCache::AddFolder");
  ZipFolderCacheInfo* pRec = AddFolderInfo(sUrl, sFolder);
  if (pRec == nullptr) return false;
  // Both containers must be emptied, or the index would still offer names of the old items.
  pRec->m_mapFiles.clear();
  pRec->m_mapCrcToName.clear();
  pRec->m_bOldCacheFile = bOldCacheFile;
  // Takes the critical section a second time on this thread, which works because it is recursive.
  return AddCacheFolderInfo(sUrl, sFolder, bChanged, bLoaded, record);
}

// Creates the folder record when missing. Its m_bLoaded is then false, which marks it as holding
// only part of the folder.
bool ZipFileSysCache::UpdateFileInfo(const CStr& sUrl, const CStr& sFolder, const CStr& sName,
                                     const ZipFileCacheInfo& item) {
  QzCritSecLock lock(g_ZipFileSys_CritSec, "ZipFileSysCache::UpdateFileInfo");
  ZipFolderCacheInfo* pRec = AddFolderInfo(sUrl, sFolder);
  if (pRec == nullptr) return false;
  pRec->m_bChanged = true;
  pRec->PutItem(sName, item.m_nModTime, item.m_nSize);
  return true;
}

// Changes only an item that is already recorded and creates nothing. The name stays the same, so
// the index needs no update.
bool ZipFileSysCache::UpdateFileModTime(const CStr& sUrl, const CStr& sFolder, const CStr& sName,
                                        uint32_t tMod) {
  QzCritSecLock lock(g_ZipFileSys_CritSec, "ZipFileSysCache::UpdateFileModTime");
  auto it = m_map.find(sUrl);
  if (it == m_map.end()) return false;
  auto itFolder = it->second.m_mapFolders.find(sFolder);
  if (itFolder == it->second.m_mapFolders.end()) return false;
  auto itFile = itFolder->second.m_mapFiles.find(sName);
  if (itFile == itFolder->second.m_mapFiles.end()) return false;
  itFile->second.m_nModTime = tMod;
  itFolder->second.m_bChanged = true;
  return true;
}

bool ZipFileSysCache::MoveFile(const CStr& sUrl, const CStr& sFromFolder, const CStr& sFromName,
                               const CStr& sToFolder, const CStr& sToName) {
  QzCritSecLock lock(g_ZipFileSys_CritSec, "ZipFileSysCache::MoveFile");
  ZipFolderCacheInfo* pFrom = AddFolderInfo(sUrl, sFromFolder);
  // This insertion cannot invalidate pFrom. For a move within one folder both pointers name the
  // same record.
  ZipFolderCacheInfo* pTo = AddFolderInfo(sUrl, sToFolder);
  if (pFrom == nullptr || pTo == nullptr) return false;
  auto it = pFrom->m_mapFiles.find(sFromName);
  if (it == pFrom->m_mapFiles.end()) return false;
  // Copied before the erase, which ends the iterator's life. Erasing first also lets a rename
  // within one folder that changes only letter case work.
  const ZipFileCacheInfo item = it->second;
  pFrom->m_mapFiles.erase(it);
  pTo->PutItem(sToName, item.m_nModTime, item.m_nSize);
  pFrom->m_bChanged = true;
  pTo->m_bChanged = true;
  return true;
}

bool ZipFileSysCache::MoveFolder(const CStr& sUrl, const CStr& sFrom, const CStr& sTo) {
  QzCritSecLock lock(g_ZipFileSys_CritSec, "ZipFileSysCache::MoveFolder");
  auto it = m_map.find(sUrl);
  if (it == m_map.end()) return false;
  auto& folders = it->second.m_mapFolders;
  auto itFrom = folders.find(sFrom);
  if (itFrom == folders.end()) return false;
  // Copied out and erased before the target lookup, so a rename from "docs" to "Docs", equal as
  // keys, finds no target and is stored under the new spelling.
  ZipFolderCacheInfo moved = itFrom->second;
  folders.erase(itFrom);
  auto itTo = folders.find(sTo);
  if (itTo == folders.end()) {
    folders.emplace(sTo, moved);
  } else {
    itTo->second.m_bChanged = moved.m_bChanged;
    itTo->second.m_bLoaded = moved.m_bLoaded;
    itTo->second.m_bOldCacheFile = moved.m_bOldCacheFile;
  }
  return true;
}

bool ZipFileSysCache::DeleteFile(const CStr& sUrl, const CStr& sFolder, const CStr& sName) {
  QzCritSecLock lock(g_ZipFileSys_CritSec, "ZipFileSysCache::DeleteFile");
  ZipFolderCacheInfo* pRec = AddFolderInfo(sUrl, sFolder);
  if (pRec == nullptr) return false;
  // An item that is not recorded returns false and leaves the changed mark alone.
  if (pRec->m_mapFiles.erase(sName) == 0) return false;
  pRec->m_bChanged = true;
  return true;
}

// Records the folder as an item of its parent, with time and size 0: "docs/new" puts "new" into
// the record of "docs", and "new" alone goes into the root's record "". No record is made for the
// new folder itself.
bool ZipFileSysCache::MakeFolder(const CStr& sUrl, const CStr& sPath) {
  QzCritSecLock lock(g_ZipFileSys_CritSec, "ZipFileSysCache::MakeFolder");
  ZipFolderCacheInfo* pRec = AddFolderInfo(sUrl, ZipFolderOf(sPath));
  if (pRec == nullptr) return false;
  pRec->PutItem(ZipNameOf(sPath), 0, 0);
  pRec->m_bChanged = true;
  return true;
}

bool ZipFileSysCache::DeleteFolder(const CStr& sUrl, const CStr& sPath) {
  QzCritSecLock lock(g_ZipFileSys_CritSec, "ZipFileSysCache::DeleteFolder");
  auto it = m_map.find(sUrl);
  if (it == m_map.end()) return false;
  // A folder without a record of its own returns false here, before its parent is marked.
  if (it->second.m_mapFolders.erase(sPath) == 0) return false;
  ZipFolderCacheInfo* pParent = AddFolderInfo(sUrl, ZipFolderOf(sPath));
  if (pParent != nullptr) pParent->m_bChanged = true;
  return true;
}

// Overwrites both flags, so a caller that means to change one must also pass the current value of
// the other. A missing folder record is created empty.
bool ZipFileSysCache::ChangeFolderStates(const CStr& sUrl, const CStr& sFolder, bool bChanged,
                                         bool bLoaded) {
  QzCritSecLock lock(g_ZipFileSys_CritSec, "ZipFileSysCache::ChangeFolderStates");
  ZipFolderCacheInfo* pRec = AddFolderInfo(sUrl, sFolder);
  if (pRec == nullptr) return false;
  pRec->m_bChanged = bChanged;
  pRec->m_bLoaded = bLoaded;
  return true;
}
