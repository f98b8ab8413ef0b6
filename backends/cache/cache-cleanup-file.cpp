// cache-cleanup-file.cpp: the steps of the disk cleanup on one cached file
// (cache-file-data.h): its slices by creation time, slices whose file is
// gone, the removal of old slices (never one holding a dirty block), the
// removal of an old single data file, and the keeping aside of a cache
// whose table cannot be read. The caller holds the file's lock.
#include <ctime>

#include "backends/cache/cache-file-data.h"
#include "backends/cache/cache-file-sys-data.h"
#include "portable/files/tav-file-ops.h"
#include "portable/files/tav-file-query.h"
#include "portable/files/tav-file-stream.h"

using CStr = TAV::CStringT<char>;

namespace {

CStr sliceName(uint64_t start) {
  CStr s;
  s.Format("slice_%llu.dat", static_cast<unsigned long long>(start));
  return s;
}

// The size of the regular file `path` (0 when missing); false on another
// lookup error.
bool sizeOf(const CStr& path, uint64_t& size, bool& present, TavTermErr& err, CStr& text) {
  size = 0;
  present = false;
  CFileInfo fi;
  if (!TavGetFileInfo(path, fi, err, text)) {
    if (err != TavTerr_NotFound) return false;
    err = TavTermErr();
    text.Empty();
    return true;
  }
  present = true;
  if (fi.IsFileNotLink() && fi.size > 0) size = static_cast<uint64_t>(fi.size);
  return true;
}

// Deletes `path` as a tree; a missing item is no failure.
bool deleteTree(const CStr& path, TavTermErr& err, CStr& text) {
  if (!TavDoesItemExist(path)) return true;
  return QzRecursiveDeleteFolderX(path, true, 4, nullptr, err, text);
}

}  // namespace

void CCacheFileData::fileSlicesAccessTime(TAV::CTavMap<CStr, uint32_t>& times,
                                          TAV::CTavMap<CStr, bool>& dirty, bool withDirty) const {
  times.RemoveAll();
  dirty.RemoveAll();
  for (size_t i = 0; i < m_slices.GetCount(); i++) {
    const SSliceFile& s = m_slices[i];
    if (withDirty && isBlockDirtyWithinRange(s.m_startBlock, s.m_blockCount)) {
      dirty.SetAt(sliceName(s.m_startBlock), true);
    } else {
      times.SetAt(sliceName(s.m_startBlock), s.m_dwAccessTime);
    }
  }
}

void CCacheFileData::removeSlicesWithoutFiles(const TAV::CTavMap<CStr, bool>& names,
                                              bool& changed) {
  changed = false;
  TAV::CTavArray<uint64_t> gone;
  for (size_t i = 0; i < m_slices.GetCount(); i++) {
    if (names.Lookup(sliceName(m_slices[i].m_startBlock)) == nullptr) {
      gone.Add(m_slices[i].m_startBlock);
    }
  }
  for (size_t i = 0; i < gone.GetCount(); i++) invalidateSliceWithBlock(gone[i]);
  changed = gone.GetCount() > 0;
}

bool CCacheFileData::cleanFileSlicesWithAccessTime(uint32_t time, uint64_t& kept, uint64_t& freed,
                                                   bool& changed, TavTermErr& err, CStr& text) {
  kept = freed = 0;
  changed = false;
  closeSlicesFiles();
  const CStr sFolder = localPath();
  TAV::CTavArray<uint64_t> gone;
  bool bOk = true;
  for (size_t i = 0; i < m_slices.GetCount() && bOk; i++) {
    const SSliceFile& s = m_slices[i];
    const CStr sPath = sFolder + "/" + sliceName(s.m_startBlock);
    uint64_t nSize = 0;
    bool bPresent = false;
    if (!sizeOf(sPath, nSize, bPresent, err, text)) {
      bOk = false;
    } else if (s.m_dwAccessTime > time || isBlockDirtyWithinRange(s.m_startBlock, s.m_blockCount)) {
      kept += nSize;
    } else if (bPresent && !QzDeleteFile(sPath, err, text)) {
      bOk = false;
    } else {
      changed = true;
      freed += nSize;
      gone.Add(s.m_startBlock);
    }
  }
  for (size_t i = 0; i < gone.GetCount(); i++) invalidateSliceWithBlock(gone[i]);
  if (!bOk) return false;
  if (m_slices.GetCount() > 0) return true;
  // Unsent blocks outside every slice the table lists (a damaged table, or
  // one behind its slice files): the folder may hold them and stays whole.
  if (countDirtyBlocks() > 0) return true;
  // Nothing left: the whole cache of the file goes.
  uint64_t nDummy = 0;
  if ((TavIsFolder(sFolder) && !cacheRemoveSliceFolder(sFolder, nDummy, err, text)) ||
      !deleteTree(sFolder + ".tmp", err, text)) {
    return false;
  }
  const int64_t nSize = m_fileSize;
  const uint32_t tMod = m_modTime;
  if (!resetCache("clean", err, text)) {
    err = TavTErr_Failure;
    text = "can not cleanFileSlicesWithAccessTime folder, " + text;
    return false;
  }
  if (m_openCounter > 0) {
    m_fileSize = nSize;
    m_modTime = tMod;
  }
  changed = false;
  return true;
}

bool CCacheFileData::cleanSingleSliceWithAccessTime(uint32_t time, uint64_t& kept, uint64_t& freed,
                                                    TavTermErr& err, CStr& text) {
  kept = freed = 0;
  uint64_t nSize = 0;
  bool bPresent = false;
  if (!sizeOf(localPath(), nSize, bPresent, err, text)) {
    text = "can not cleanSingleSliceWithAccessTime folder, " + text;
    return false;
  }
  if (m_accessTime != 0xFFFFFFFF && m_accessTime > time) {
    kept = nSize;
    return true;
  }
  TAV_SOFTASSERT(countDirtyBlocks() == 0 && "!countDirtyBlocks()");
  if (!bPresent) return true;
  freed = nSize;
  if (!resetCache("clean", err, text)) {
    err = TavTErr_Failure;
    text = "can not cleanSingleSliceWithAccessTime folder, " + text;
    return false;
  }
  return true;
}

bool CCacheFileData::keepUnreadableCache(TavTermErr& err, CStr& text, bool dataGone) {
  closeAllHandles();
  const CStr sData = localPath(), sTable = localPath(".table");
  bool bTableReads = false;
  if (dataGone) {
    CCacheFileData probe(nullptr, nullptr);
    TavFileStream stream(sTable);
    TavTermErr e2;
    CStr s2;
    bTableReads = stream.Open(true, e2, s2) && probe.GetTic(stream, e2, s2);
  }
  const bool bMissing = bTableReads && !TavDoesItemExist(sData);
  // A name no earlier copy holds (two in one second get "-1", "-2", ...):
  // the copy is moved there, never onto another one.
  CStr sBase, sAside;
  sBase.Format("%s.unreadable-%lu", cacheAsideBase(localPath(), kKeptCopyRoom).GetRawString(),
               static_cast<unsigned long>(::time(nullptr)));
  sAside = sBase;
  for (int n = 1; TavDoesItemExist(sAside) || TavDoesItemExist(sAside + ".table"); n++) {
    if (n > 9999) {
      err = TavTErr_Failure;
      text = "cannot find a free name to keep the cache aside: " + sBase;
      return false;
    }
    sAside.Format("%s-%d", sBase.GetRawString(), n);
  }
  CAutoBlockCleanup block(m_pcacheFileSysData, sData);
  if (TavDoesItemExist(sData)) {
    const bool bOk = TavIsFolder(sData) ? QzMoveFolder(sData, sAside, nullptr, err, text)
                                        : QzMoveFile(sData, sAside, err, text);
    if (!bOk) return false;
  }
  if (TavDoesItemExist(sTable) && !QzMoveFile(sTable, sAside + ".table", err, text)) return false;
  CStr sReport;
  if (bMissing) {
    sReport.Format(
        "the data of the cache of %s is missing; its table lists unsent changes and is kept in %s",
        m_fileName.GetRawString(), sAside.GetRawString());
  } else if (bTableReads) {
    sReport.Format(
        "the data of the cache of %s is neither a file nor a folder; its table lists unsent "
        "changes and is kept with it in %s",
        m_fileName.GetRawString(), sAside.GetRawString());
  } else {
    sReport.Format(
        "the table of the cache of %s cannot be read; it may describe unsent changes and is kept "
        "with its data in %s",
        m_fileName.GetRawString(), sAside.GetRawString());
  }
  m_pcacheFileSysData->reportError(TavTermErr(TavTErr_Failure), sReport);
  cacheLog(m_pcallbacks, kCacheLogError, "%s", sReport.GetRawString());
  return true;
}
