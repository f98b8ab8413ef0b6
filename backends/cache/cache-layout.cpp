// cache-layout.cpp: a cache folder written before remote names that end in
// one of the cache's own suffixes were escaped, brought to the present
// layout at the first connect (`CCacheFileSysData::upgradeCacheLayout`).
//
// Before, the cache of a remote file "x.bin.table" lay under "x.bin.table"
// with its table "x.bin.table.table", so it took the name of the table of
// a remote "x.bin"; today it lies under "x.bin%2Etable" (cache-defs.h).
// The names that need a new one are told apart from the cache's own files
// by what the cache never makes: it never gives a table to one of its own
// files but its kept copies, nor makes a folder whose name ends in ".table"
// or ".tmp". So an item whose name ends in one of the cache's own suffixes
// is the cache of a remote item of the old form when a ".table" lies
// beside it, or when it is a folder named like a table or a temporary
// file; it is renamed (with its table) to the name `cacheEscapeOwnSuffix`
// gives, and a folder is walked on under its new name. Conflict copies and
// caches kept aside keep their names, and so do folders moved aside (no
// table beside them): their old forms cannot be told from remote names of
// the same shape, and the cache never sent those.
//
// Two items of the old form may have shared a file: "x.bin.table" is then
// both the table of "x.bin" and the data of the remote "x.bin.table"
// (whose writes and the table's saves overwrote one another). The shared
// file stays the table of "x.bin", where the present layout reads it; the
// other item is kept aside for the user as "<new name>.unreadable-<s>"
// with a copy of the shared file's bytes and its own table, and reported:
// it is fetched anew, and its unsent blocks, if any, are not sent, since
// they may be another file's bytes. The same happens when the new name is
// taken already.
//
// The walk runs under the tree lock before the cleanup thread and the
// workers start, so nothing else uses the cache folder meanwhile. It
// touches the disk only where a name changes; a cache folder of the
// present layout is listed and left as it is.
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <vector>

#include "backends/cache/cache-file-sys-data.h"
#include "portable/files/tav-file-ops.h"
#include "portable/files/tav-file-query.h"

using CStr = TAV::CStringT<char>;

namespace {

constexpr int kMaxDepth = 64;

using CNames = TAV::CTavMap<CStr, CFileInfo>;

bool IsFileIn(const CNames& names, const CStr& name) {
  const auto* p = names.Lookup(name);
  return p != nullptr && p->m_value.IsFileNotLink();
}

// "slice_<digits>.dat", the name of a slice file.
bool IsSliceName(const CStr& name) {
  const int n = name.GetLength();
  if (n <= 10 || name.Left(6) != "slice_" || name.Mid(n - 4) != ".dat") return false;
  for (int i = 6; i < n - 4; i++) {
    if (name[i] < '0' || name[i] > '9') return false;
  }
  return true;
}

class CLayoutUpgrade {
 public:
  explicit CLayoutUpgrade(CCacheFileSysData& d) : m_d(d) {}
  void folder(const CStr& rel, int depth);

 private:
  CStr full(const CStr& rel) const {
    return rel.IsEmpty() ? m_d.m_localCachePath : m_d.m_localCachePath + "/" + rel;
  }
  static CStr join(const CStr& rel, const CStr& name) {
    return rel.IsEmpty() ? name : rel + "/" + name;
  }
  CStr remoteOf(const CStr& rel) const {
    CStr s;
    if (!cacheMakePath(rel, s)) s = rel;
    return s.IsEmpty() || s[0] != '/' ? "/" + s : s;
  }
  // The name of another item whose own file the old name `name` (of
  // `kind`) also is; empty when none.
  CStr sharedWith(const CStr& rel, const CNames& names, const CStr& name, ECacheOwnName kind,
                  int start) const;
  void item(const CStr& rel, const CNames& names, const CFileInfo& fi, bool hasTable, int depth);
  void keepAside(const CStr& rel, const CStr& oldName, const CStr& newName, bool folder,
                 bool shared, const CStr& why);
  void fail(const CStr& what, const TavTermErr& err, const CStr& text);

  CCacheFileSysData& m_d;
};

void CLayoutUpgrade::folder(const CStr& rel, int depth) {
  if (depth > kMaxDepth) return;
  TAV::CTavList<CFileInfo> list;
  TavTermErr err;
  CStr text;
  if (!QzListDir(full(rel), list, err, text)) {
    fail("cannot list the cache folder " + full(rel), err, text);
    return;
  }
  CNames names;
  for (__POSITION* pos = list.GetHeadPosition(); pos != nullptr;) {
    const CFileInfo& fi = list.GetNext(pos);
    names.SetAt(fi.sNameA, fi);
  }
  // Longer names first: when "x.table" and "x.table.table" are both items
  // of the old form, the second one's data is the first one's table, and
  // it must be kept aside before that table moves with its item.
  std::vector<CFileInfo> items;
  for (__POSITION* pos = list.GetHeadPosition(); pos != nullptr;) {
    const CFileInfo& fi = list.GetNext(pos);
    if (fi.sNameA != "." && fi.sNameA != "..") items.push_back(fi);
  }
  std::stable_sort(items.begin(), items.end(), [](const CFileInfo& a, const CFileInfo& b) {
    return a.sNameA.GetLength() > b.sNameA.GetLength();
  });
  for (const CFileInfo& fi : items)
    item(rel, names, fi, IsFileIn(names, fi.sNameA + ".table"), depth);
}

CStr CLayoutUpgrade::sharedWith(const CStr& rel, const CNames& names, const CStr& name,
                                ECacheOwnName kind, int start) const {
  const CStr sBase = name.Left(start);
  if (sBase.IsEmpty()) return CStr();
  const auto* p = names.Lookup(sBase);
  if (kind == ECacheOwnName::kTable) {
    // The table of `sBase`: a data file, or a sliced cache's folder (a
    // remote folder has no table).
    if (p == nullptr) return CStr();
    if (p->m_value.IsFolderNotLink() && !cacheIsSliceFolder(full(join(rel, sBase)), false))
      return CStr();
    return sBase;
  }
  // kTemp: the move-aside file of `sBase`, or the spare of a table
  // ("x.table.tmp" of "x").
  return p != nullptr || IsFileIn(names, sBase + ".table") ? sBase : CStr();
}

void CLayoutUpgrade::item(const CStr& rel, const CNames& names, const CFileInfo& fi, bool hasTable,
                          int depth) {
  const CStr& name = fi.sNameA;
  const bool bFolder = fi.IsFolderNotLink();
  int nStart = -1;
  const ECacheOwnName kind = cacheOwnNameKind(name, &nStart);
  if (kind == ECacheOwnName::kNone) {
    if (bFolder && !hasTable) folder(join(rel, name), depth + 1);  // a remote folder
    return;
  }
  if (kind == ECacheOwnName::kKeptCopy) return;  // a kept copy, of either layout
  // The cache gives none of its own files a table, and makes no folder
  // named like a table or a temporary file: else it is one of them.
  const bool bTableOrTemp = kind == ECacheOwnName::kTable || kind == ECacheOwnName::kTemp;
  if (!hasTable && !(bFolder && bTableOrTemp)) return;
  // Its present name: the suffix rule's, or the key of the remote name
  // where that no longer fits the local disk (a file's with the room of
  // its suffixes, a remote folder's at all).
  const CStr sPlain = cacheEscapeOwnSuffix(name);
  CStr sNew = sPlain, sRawName;
  const int nRoom = bFolder && !hasTable ? 0 : kCacheSuffixRoom;
  if (sPlain.GetLength() + nRoom > kCacheNameMax && cacheMakePath(sPlain, sRawName))
    sNew = cacheKeyOfName(sRawName);
  const CStr sShared =
      !bFolder && bTableOrTemp ? sharedWith(rel, names, name, kind, nStart) : CStr();
  if (!sShared.IsEmpty()) {
    keepAside(rel, name, sPlain, false, true,
              "its old name was also a file of the cache of " + remoteOf(join(rel, sShared)));
    return;
  }
  if (names.Lookup(sNew) != nullptr || names.Lookup(sNew + ".table") != nullptr) {
    keepAside(rel, name, sPlain, bFolder, false, "its new name " + sNew + " is taken");
    return;
  }
  const CStr sFrom = full(join(rel, name)), sTo = full(join(rel, sNew));
  TavTermErr err;
  CStr text;
  const bool bMoved =
      bFolder ? QzMoveFolder(sFrom, sTo, nullptr, err, text) : QzMoveFile(sFrom, sTo, err, text);
  const CStr sRemote = remoteOf(join(rel, sPlain));
  if (!bMoved || (hasTable && !QzMoveFile(sFrom + ".table", sTo + ".table", err, text)) ||
      (hasTable && sNew != sPlain &&
       !CCacheFileData::recordPathAt(sTo + ".table", sRemote, err, text))) {
    fail("cannot give the cache of " + sRemote + " its new name", err, text);
    return;
  }
  cacheLog(m_d.m_callbacks, kCacheLogInfo, "the cache of %s moved from %s to %s",
           sRemote.GetRawString(), sFrom.GetRawString(), sTo.GetRawString());
  if (bFolder && !hasTable) folder(join(rel, sNew), depth + 1);
}

void CLayoutUpgrade::keepAside(const CStr& rel, const CStr& oldName, const CStr& newName,
                               bool folder, bool shared, const CStr& why) {
  const CStr sFrom = full(join(rel, oldName));
  CStr sBase;
  sBase.Format("%s.unreadable-%lu",
               cacheAsideBase(full(join(rel, newName)), kKeptCopyRoom).GetRawString(),
               static_cast<unsigned long>(time(nullptr)));
  CStr sAside;
  TavTermErr err;
  CStr text;
  bool bOk;
  if (folder) {
    sAside = sBase;
    for (int n = 1; TavDoesItemExist(sAside) && n < 10000; n++)
      sAside.Format("%s-%d", sBase.GetRawString(), n);
    bOk = QzMoveFolder(sFrom, sAside, nullptr, err, text);
  } else {
    CTavHandle h;
    bOk = cacheCreateUniqueFile(sBase, sAside, h, err, text);
    h.Close();
    int64_t nCopied = 0;
    // A shared file stays where the other item reads it: its bytes are
    // copied.
    if (bOk) {
      bOk = shared ? QzCopyFile(sFrom, sAside, true, nCopied, err, text)
                   : QzMoveFile(sFrom, sAside, err, text);
    }
  }
  if (bOk && TavIsFile(sFrom + ".table"))
    bOk = QzMoveFile(sFrom + ".table", sAside + ".table", err, text);
  const CStr sRemote = remoteOf(join(rel, newName));
  if (!bOk) {
    fail("cannot keep aside the cache of " + sRemote + " from an earlier version (" + why + ")",
         err, text);
    return;
  }
  CStr sReport;
  sReport.Format(
      "the cache of %s from an earlier version of the cache is kept in %s: %s; the file is "
      "fetched anew, and unsent changes it may hold are not sent",
      sRemote.GetRawString(), sAside.GetRawString(), why.GetRawString());
  m_d.reportError(TavTermErr(TavTErr_Failure), sReport);
  cacheLog(m_d.m_callbacks, kCacheLogError, "%s", sReport.GetRawString());
}

void CLayoutUpgrade::fail(const CStr& what, const TavTermErr& err, const CStr& text) {
  const CStr s = what + ": " + text;
  m_d.reportError(err, s);
  cacheLog(m_d.m_callbacks, kCacheLogError, "%s", s.GetRawString());
}

}  // namespace

void CCacheFileSysData::upgradeCacheLayout() { CLayoutUpgrade(*this).folder("", 0); }

bool cacheIsSliceFolder(const CStr& full, bool emptyCounts) {
  TAV::CTavList<CFileInfo> list;
  TavTermErr err;
  CStr text;
  if (!QzListDir(full, list, err, text)) return true;  // unknown: taken as one
  bool bAny = false;
  for (__POSITION* pos = list.GetHeadPosition(); pos != nullptr;) {
    const CFileInfo& fi = list.GetNext(pos);
    if (fi.sNameA == "." || fi.sNameA == "..") continue;
    if (!fi.IsFileNotLink() || !IsSliceName(fi.sNameA)) return false;
    bAny = true;
  }
  return bAny || emptyCounts;
}

bool cacheRemoveSliceFolder(const CStr& full, uint64_t& freed, TavTermErr& err, CStr& text) {
  freed = 0;
  TAV::CTavList<CFileInfo> list;
  if (!QzListDir(full, list, err, text)) return false;
  bool bOther = false;
  for (__POSITION* pos = list.GetHeadPosition(); pos != nullptr;) {
    const CFileInfo& fi = list.GetNext(pos);
    if (fi.sNameA == "." || fi.sNameA == "..") continue;
    if (!fi.IsFileNotLink() || !IsSliceName(fi.sNameA)) {
      bOther = true;  // not ours to remove: the caches of a remote folder, say
      continue;
    }
    if (!QzDeleteFile(full + "/" + fi.sNameA, err, text)) return false;
    if (fi.size > 0) freed += static_cast<uint64_t>(fi.size);
  }
  if (!bOther && ::rmdir(full.GetRawString()) != 0 && errno != ENOENT && errno != ENOTEMPTY) {
    err = TavTErr_Failure;
    text.Format("cannot remove folder %s: %s", full.GetRawString(), strerror(errno));
    return false;
  }
  return true;
}
