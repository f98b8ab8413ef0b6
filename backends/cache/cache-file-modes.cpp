// cache-file-modes.cpp: where a cached file keeps its blocks, and the
// resets, conflict copies and persistence of unsent blocks
// (cache-file-data.h).
//
// The rule that keeps unsent data: a reset (the cache no longer matches
// the remote file, or a disk operation failed) discards the cache files,
// but a file that still holds dirty blocks first writes them into a
// conflict copy beside its cache files and reports it, so the only copy of
// what the user wrote never disappears with the reset.
#include <algorithm>
#include <ctime>

#include "backends/cache/cache-file-data.h"
#include "backends/cache/cache-file-sys-data.h"
#include "portable/files/tav-file-ops.h"
#include "portable/files/tav-file-query.h"

using CStr = TAV::CStringT<char>;

namespace {
// The data item's name is a folder that holds more than slice files: the
// caches of a remote folder that became this file. They are never mixed
// with this file's data, nor removed for it.
bool DataNameHeldByFolder(const CStr& data) {
  // A missing name, a plain file and a folder that passes as a slice folder all give false, so
  // callers may go on to use the name.
  return TavIsFolder(data) && !cacheIsSliceFolder(data, true);
}
}  // namespace

// Works out the mode from what lies on disk. A table beside a folder means slices, a table beside
// a plain file means a single file, neither means memory, and one without the other means broken.
// While the file is open, m_mode is the authority and the disk is not looked at. False comes only
// from a lookup error other than "not found"; mode has been overwritten by then, so a caller must
// restore its own value.
bool CCacheFileData::detectCacheFileMode(int& mode, TavTermErr& err, CStr& text) {
  if (m_openCounter > 0) {
    mode = m_mode;
    return true;
  }
  mode = mode_in_memory;
  CFileInfo fi, ft;
  TavTermErr e1, e2;
  CStr s1, s2;
  const bool bItem = TavGetFileInfo(localPath(), fi, e1, s1);
  if (!bItem && e1 != TavTerr_NotFound) {
    err = e1;
    text = s1;
    return false;
  }
  const bool bTable = TavGetFileInfo(localPath(".table"), ft, e2, s2);
  if (!bTable && e2 != TavTerr_NotFound) {
    localFileSystemError(m_pcallbacks, "cannot detect cache file mode: %s, error %s",
                         m_fileName.GetRawString(), s2.GetRawString());
    err = e2;
    text = s2;
    return false;
  }
  if (bTable) {
    if (bItem && fi.IsFolderNotLink()) {
      mode = mode_on_disk_sliced;
    } else if (bItem && fi.IsFileNotLink()) {
      mode = mode_on_disk_single;
    } else {
      // A table whose data item is missing or is a link describes blocks that can't be read
      // through it.
      mode = mode_broken;
    }
  } else if (bItem) {
    mode = mode_broken;
  }
  return true;
}

// Marks and reports only: the cache files, the blocks in memory and the dirty marks stay as they
// are, so unsent data can still be read for a conflict copy if its blocks are readable.
void CCacheFileData::switchModeBroken(const char* reason) {
  m_mode = mode_broken;
  localFileSystemError(m_pcallbacks, "set file mode broken %s, reason %s",
                       m_fileName.GetRawString(), reason);
}

// True means "no error", not "now on disk": several paths leave the file in memory and still
// return true. A caller that needs the disk must check isDiskMode() afterwards, as
// keepUnsentOnDisk does.
bool CCacheFileData::switchModeToDisk(TavTermErr& err, CStr& text) {
  const int nCacheMode = cacheMode();
  if (nCacheMode == CCacheFileSysData::diskcache_disabled ||
      nCacheMode == CCacheFileSysData::diskcache_no_storage) {
    if (!isDiskMode()) {
      if (m_mode != mode_broken) m_mode = mode_in_memory_permanently;
      return true;
    }
    // The file already has its blocks on disk though the disk cache is off. Nothing is moved here;
    // the flag only asks for it.
    m_moveToMemory = true;
  }
  if (isDiskMode() || m_mode == mode_in_memory_permanently || m_mode == mode_broken) return true;
  // With neither valid nor zero blocks there is nothing a table could record, so no cache files
  // are made.
  if (m_validBlocksCount == 0 && countMarkedBlocks(m_zeroBlocks) == 0) return true;
  // This is the time fileChanged treats as a new file. Without a known version, blocks on disk
  // could not be matched to the remote file later.
  if (m_modTime == 0xFFFFFFFF) return true;
  if (DataNameHeldByFolder(localPath())) {
    // Cached in memory while this file's cache is open.
    cacheLog(m_pcallbacks, kCacheLogInfo,
             "cache of %s is kept in memory: its name in the cache folder holds other caches",
             m_fileName.GetRawString());
    m_mode = mode_in_memory_permanently;
    return true;
  }
  bool bOk;
  if (static_cast<uint64_t>(m_fileSize) > kCacheSingleFileLimit) {
    bool bFallBack = false;
    bOk = switchToModeOnDiskSliced(bFallBack, err, text);
  } else {
    bOk = switchToModeOnDiskSingle(err, text);
  }
  // The close gets its own error variables, so err still names the failure that stopped the
  // switch; a second failure is only appended to the text.
  if (!bOk) {
    TavTermErr e2;
    CStr s2;
    if (!closeCacheDataFile("switch to disk failed", e2, s2)) text += ", " + s2;
  }
  return bOk;
}

// Turns the quota check into m_quotaState and m_moveToMemory. Over quota but not critical gives
// state 1, which switchToModeOnDiskSingle reads as "stay in memory", unless the state was 2: then
// it drops to 0 and a move to memory is asked for. Back under quota, 2 returns to 0 but 1 stays 1,
// until resetCache or keepUnsentOnDisk clears it.
bool CCacheFileData::applyQuotaRule(TavTermErr& err, CStr& text) {
  bool bOver = false, bCritical = false;
  if (!m_pcacheFileSysData->manageQuota(bOver, bCritical, m_fileName.GetRawString(), err, text)) {
    return false;
  }
  if (bOver && bCritical) {
    m_quotaState = 0;
    m_moveToMemory = true;
  } else if (bOver) {
    if (m_quotaState == 2) {
      m_quotaState = 0;
      m_moveToMemory = true;
    } else {
      m_quotaState = 1;
    }
  } else if (m_quotaState == 2) {
    m_quotaState = 0;
  }
  return true;
}

// Moves all blocks from memory into one file, each at its own offset. m_unsentForcesDisk skips the
// cache mode and quota tests, but not allocateSpace, which can still fail the switch. As in
// switchModeToDisk, true may also mean that the file stayed in memory.
bool CCacheFileData::switchToModeOnDiskSingle(TavTermErr& err, CStr& text) {
  const int nCacheMode = cacheMode();
  if (m_mode == mode_on_disk_single) return true;
  if (!m_unsentForcesDisk) {
    if (nCacheMode == CCacheFileSysData::diskcache_disabled ||
        nCacheMode == CCacheFileSysData::diskcache_no_storage ||
        m_mode == mode_in_memory_permanently) {
      return true;
    }
    // An earlier "over quota" answer stands without asking again; the no_over mode ignores it here
    // and after the fresh check below.
    if (m_quotaState == 1 && nCacheMode != CCacheFileSysData::diskcache_enabled_no_over) {
      return true;
    }
    if (!applyQuotaRule(err, text)) return false;
    if (m_quotaState == 1 && nCacheMode != CCacheFileSysData::diskcache_enabled_no_over) {
      return true;
    }
  }
  if (!m_pcacheFileSysData->allocateSpace(static_cast<uint64_t>(std::max<int64_t>(m_fileSize, 0)),
                                          "switch to single", err, text)) {
    return false;
  }
  if (!openSingleSlice(err, text)) {
    switchModeBroken("switch to single: open");
    return false;
  }
  // The file must reach both the last block of the current size and the last valid block,
  // whichever is further. The + 1 below turns an index into a count: a last index of 4 gives a
  // length of five whole blocks.
  const int64_t nFinal =
      std::max<int64_t>(finalBlockIndexWithSize(m_fileSize), indexOfLastMarkedBlock(m_validBlocks));
  if (!QzSetFileSizeByHandle(m_localScope, static_cast<uint64_t>(nFinal + 1) << kCacheBlockShift,
                             err, text)) {
    localFileSystemError(m_pcallbacks,
                         "switch to single: cannot set set local file length: %s, error %s",
                         m_fileName.GetRawString(), text.GetRawString());
    switchModeBroken("switch to single: length");
    return false;
  }
  for (__POSITION* pos = m_memoryBlocks.GetStartPosition(); pos != nullptr;) {
    auto* pPair = m_memoryBlocks.GetNext(pos);
    if (!QzWriteLocalFilePosn(m_localScope, pPair->m_key << kCacheBlockShift, pPair->m_value.m_data,
                              FILE_CACHE_BLOCK_SIZE, err, text)) {
      localFileSystemError(m_pcallbacks, "switch to single: cannot write file: %s, error %s",
                           m_fileName.GetRawString(), text.GetRawString());
      switchModeBroken("switch to single: write");
      return false;
    }
  }
  // Memory is released only once each block has been written. After a failed write above, the
  // blocks are still here although the mode is broken.
  m_slices.RemoveAll();
  m_memoryBlocks.RemoveAll();
  m_mode = mode_on_disk_single;
  return SaveTic("switch to single", err, text);
}

// Moves the blocks from memory into slice files in a folder named after the file. A file already
// on disk in either form is left alone, so a single file is never converted to slices here.
bool CCacheFileData::switchToModeOnDiskSliced(bool& fallBack, TavTermErr& err, CStr& text) {
  fallBack = false;
  const int nCacheMode = cacheMode();
  if (isDiskMode()) return true;
  if (!m_unsentForcesDisk && (nCacheMode == CCacheFileSysData::diskcache_disabled ||
                              nCacheMode == CCacheFileSysData::diskcache_no_storage ||
                              m_mode == mode_in_memory_permanently)) {
    return true;
  }
  // Tested again because keepUnsentOnDisk calls this directly, without the same test in
  // switchModeToDisk. The mode is still in memory at this point, so the blocks stay usable and
  // persistDirty can fall back to a conflict copy.
  if (DataNameHeldByFolder(localPath())) {
    err = TavTErr_Failure;
    text = "the cache folder's name of the file holds the caches of a folder";
    localFileSystemError(m_pcallbacks, "cannot switch to slices: %s: %s", m_fileName.GetRawString(),
                         text.GetRawString());
    return false;
  }
  CAutoBlockCleanup block(m_pcacheFileSysData, localPath());
  if (!ZmCreateFolderPath(localPath(), kCacheFolderMode, err, text) &&
      err != TavTErr_AlreadyExists) {
    localFileSystemError(m_pcallbacks,
                         "cannot switch to slices: cannot create local folder: %s, error %s",
                         m_fileName.GetRawString(), text.GetRawString());
    return false;
  }
  // The blocks go to disk in ascending order so that runs share a slice.
  TAV::CTavArray<uint64_t> blocks;
  for (__POSITION* pos = m_memoryBlocks.GetStartPosition(); pos != nullptr;) {
    blocks.Add(m_memoryBlocks.GetNext(pos)->m_key);
  }
  std::sort(blocks.GetData(), blocks.GetData() + blocks.GetCount());
  m_mode = mode_on_disk_sliced;
  for (size_t i = 0; i < blocks.GetCount(); i++) {
    bool bCreated = false, bInside = false;
    SSliceFile* pSlice = fileSliceWithBlock(blocks[i], bCreated, bInside);
    // The key was collected from m_memoryBlocks itself, so this finds an existing entry.
    const SSliceData& d = m_memoryBlocks[blocks[i]];
    if (!writeSlice(*pSlice, blocks[i], 0, d.m_data, FILE_CACHE_BLOCK_SIZE, err, text)) {
      switchModeBroken("switch to slices: write");
      return false;
    }
  }
  m_memoryBlocks.RemoveAll();
  return SaveTic("switch to slices", err, text);
}

// Removes the data item first and the table second, and gives the freed bytes back to the quota.
// Missing items are no error. If it stops halfway, what remains is either untouched or a table
// without data, which detectCacheFileMode reports as broken; resetCache marks the file broken in
// both cases.
bool CCacheFileData::deleteDiskFiles(int mode, TavTermErr& err, CStr& text) {
  closeAllHandles();
  CFileInfo fi;
  TavTermErr e1;
  CStr s1;
  const CStr sData = localPath();
  if (TavGetFileInfo(sData, fi, e1, s1)) {
    const bool bFile = fi.IsFileNotLink() || fi.IsLink();
    // A folder loses its slice files only: one that holds anything else is
    // (also) the cache of a remote folder of that name, whose files, unsent
    // ones among them, stay.
    uint64_t nSlices = 0, nRemoved = 0;
    // The sizes are taken before the removal, since afterwards there is nothing left to measure.
    if (!bFile && mode == mode_on_disk_sliced) getSlicesSize(nSlices, e1, s1);
    const bool bOk =
        bFile ? QzDeleteFile(sData, err, text) : cacheRemoveSliceFolder(sData, nRemoved, err, text);
    if (!bOk) {
      localFileSystemError(m_pcallbacks, "cannot reset: can not delete cache file: %s, error %s",
                           m_fileName.GetRawString(), text.GetRawString());
      return false;
    }
    // A negative size would wrap to a huge unsigned number and free far more than the file held,
    // hence the clamp to 0.
    const uint64_t nFreed = bFile ? static_cast<uint64_t>(std::max<int64_t>(fi.size, 0)) : nSlices;
    TavTermErr e2;
    CStr s2;
    m_pcacheFileSysData->freeSpace(nFreed, "reset", e2, s2);
  } else if (e1 != TavTerr_NotFound) {
    localFileSystemError(m_pcallbacks,
                         "cannot reset: can not getinfo cache file error: %s, error %s",
                         m_fileName.GetRawString(), s1.GetRawString());
    err = e1;
    text = s1;
    return false;
  }
  const CStr sTable = localPath(".table");
  if (TavIsFile(sTable) && !QzDeleteFile(sTable, err, text)) {
    localFileSystemError(m_pcallbacks, "cannot reset: can delete file table: %s, error %s",
                         m_fileName.GetRawString(), text.GetRawString());
    return false;
  }
  return true;
}

// Raised at the start of every resetCache, including those that are then refused. Atomic because
// it is shared by all files of the process.
std::atomic<bool> g_wasReset{false};

// Empties the cache of this file in a fixed order: hold the write-behind, copy unsent blocks
// aside, delete the cache files, then clear the state in memory. If the copy or the deletion
// fails, the file becomes broken and the blocks in memory are kept.
bool CCacheFileData::resetCache(const char* reason, TavTermErr& err, CStr& text) {
  g_wasReset = true;
  cacheLog(m_pcallbacks, kCacheLogInfo, "Reset cache %s reason %s", m_fileName.GetRawString(),
           reason);
  CWriteBehindLock hold;
  m_pcacheFileSysData->m_writeBehind.writeBehindIgnoreAndLock(this, hold, "resetCache");
  // Must come before the deletion and the clearing below, because the conflict copy reads its
  // blocks from the very storage they destroy.
  if (m_dirtyBlocksCount > 0) {
    CStr sWhy;
    sWhy.Format("the cache was reset (%s)", reason);
    if (!preserveConflict(sWhy.GetRawString(), err, text)) {
      // The unsent blocks have nowhere to go: keep them and refuse the reset.
      switchModeBroken(reason);
      text = "cannot reset the cache of a file with unsent changes: " + text;
      return false;
    }
  }
  m_haveBeenChanged = true;
  int nMode = m_mode;
  // For a closed file the disk tells more than m_mode. If detection fails, nMode has already been
  // changed, so m_mode is put back.
  if (m_openCounter <= 0) {
    TavTermErr e2;
    CStr s2;
    if (!detectCacheFileMode(nMode, e2, s2)) nMode = m_mode;
  }
  // Broken is included because either half, data or table, may still lie on disk.
  if (nMode == mode_on_disk_single || nMode == mode_on_disk_sliced || nMode == mode_broken) {
    if (!deleteDiskFiles(nMode, err, text)) {
      switchModeBroken(reason);
      return false;
    }
  }
  m_quotaState = 0;
  m_slices.RemoveAll();
  const int nCacheMode = cacheMode();
  // With the disk cache off the file is pinned to memory, so later calls of switchModeToDisk leave
  // it there; otherwise it may move to disk again once it holds blocks.
  m_mode = (nCacheMode == CCacheFileSysData::diskcache_disabled ||
            nCacheMode == CCacheFileSysData::diskcache_no_storage)
               ? mode_in_memory_permanently
               : mode_in_memory;
  m_checkedTick = -1;
  m_cleanSince = 0;
  resetBlobs(true);
  m_validBlocksCount = 0;
  m_memoryBlocks.RemoveAll();
  return true;
}

bool CCacheFileData::fileChanged(uint32_t modTime, int64_t size, TavTermErr& err, CStr& text) {
  // Done here, ahead of the copy resetCache would make, so that the report gives the real cause.
  // The dirty state is reset afterwards, so the reset doesn't make a second copy.
  if (m_dirtyBlocksCount > 0) {
    // The remote file changed under local changes not yet sent: a conflict.
    if (!preserveConflict("the file changed on the server while it held unsent changes", err,
                          text)) {
      return false;
    }
  }
  CNotifyChanges* pNotify = m_pcacheFileSysData->m_notifyChanges;
  // A time of 0 or 0xFFFFFFFF means no earlier version was known, so there is no change to
  // announce.
  if (pNotify != nullptr && m_modTime != 0xFFFFFFFF && m_modTime != 0) {
    pNotify->changed(m_fileName, kNotifyChanged);
  }
  if (!resetCache(m_modTime == 0xFFFFFFFF ? "new file" : "file changed", err, text)) return false;
  // Set only after the reset: conflict copies are cut to the old m_fileSize, and a failed reset
  // must leave the old version in place rather than label old blocks with the new time.
  m_modTime = modTime;
  m_fileSize = size;
  m_remoteSize = size;
  return true;
}

// Tells whether a version was fetched so close to its modification time that a further write could
// have left the same time, which a comparison of times would miss. The difference is signed: with
// modTime 1000 and at 900 it is -100, still racy, as clocks may differ. A difference of -86400 or
// below is not racy, and neither is an unknown time.
bool cacheVersionIsRacy(uint32_t modTime, uint32_t at) {
  if (modTime == 0 || modTime == 0xFFFFFFFF || at == 0) return false;
  const int64_t nAfter = static_cast<int64_t>(at) - static_cast<int64_t>(modTime);
  return nAfter <= kCacheRacySeconds && nAfter > -86400;
}

// A nonzero m_cleanSince is the whole mark; dropRacyBlocks and resetCache clear it.
bool CCacheFileData::isVersionRacy() const { return m_cleanSince != 0; }

// Forgets the clean and zero blocks so that they are fetched again, but keeps the dirty ones,
// which exist nowhere else.
bool CCacheFileData::dropRacyBlocks(TavTermErr& err, CStr& text) {
  cacheLog(m_pcallbacks, kCacheLogInfo,
           "cache of %s fetched within %u seconds of its time %lu: fetched anew",
           m_fileName.GetRawString(), kCacheRacySeconds, static_cast<unsigned long>(m_modTime));
  // The bitmaps hold eight blocks a byte and may differ in length: 3 and 2 bytes give 24 blocks to
  // visit.
  const uint64_t nEnd = std::max(m_validBlocks.GetLength(), m_zeroBlocks.GetLength()) * 8;
  // Comes before the loop so that a read-ahead still pending can't bring back blocks of the
  // doubtful version.
  m_pcacheFileSysData->m_readAhead.cancelPartOfFileReadahead(this, 0, nEnd << kCacheBlockShift);
  uint64_t nDummy = 0;
  for (uint64_t b = 0; b < nEnd; b++) {
    if (isBlockDirty(b)) continue;
    if (isBlockValidWithData(b)) markBlockInvalid(b);
    unmarkBlock(m_zeroBlocks, nDummy, b);
  }
  m_cleanSince = 0;
  // The saved state must lose the dropped blocks too, or a later open would take them as valid.
  if (isDiskMode()) return SaveTic("racy version", err, text);
  return true;
}

// Checks the data files against the block records by size alone, not by content. The verdict is in
// valid; false is returned only when a lookup fails for a reason other than a missing file. In
// memory and broken modes valid stays true, as no file is examined.
bool CCacheFileData::validateCacheDataFile(bool& valid, TavTermErr& err, CStr& text) {
  valid = true;
  if (m_mode == mode_on_disk_single) {
    CFileInfo fi;
    TavTermErr e1;
    CStr s1;
    if (!TavGetFileInfo(localPath(), fi, e1, s1)) {
      if (e1 == TavTerr_NotFound) {
        valid = false;
        return true;
      }
      localFileSystemError(m_pcallbacks, "cannot validate data file: %s, error %s",
                           m_fileName.GetRawString(), s1.GetRawString());
      err = e1;
      text = s1;
      return false;
    }
    // A last valid block of 4 needs a length of at least four blocks, the offset where that block
    // starts. A negative index is raised to 0, so any size passes.
    const int64_t nLast = std::max(indexOfLastMarkedBlock(m_validBlocks), int64_t(0));
    if (fi.size < (nLast << kCacheBlockShift)) valid = false;
    return true;
  }
  if (m_mode != mode_on_disk_sliced) return true;
  for (size_t i = 0; i < m_slices.GetCount(); i++) {
    CFileInfo fi;
    TavTermErr e1;
    CStr s1;
    const CStr sPath =
        itemPathFromName(m_pcacheFileSysData->m_localCachePath, slicePathWithSlice(m_slices[i]));
    if (!TavGetFileInfo(sPath, fi, e1, s1)) {
      if (e1 != TavTerr_NotFound) {
        localFileSystemError(m_pcallbacks, "cannot validate slice data file: %s, error %s",
                             m_fileName.GetRawString(), s1.GetRawString());
        err = e1;
        text = s1;
        return false;
      }
      // Slices must match exactly: one of 3 blocks has to be 3 blocks long, neither shorter nor
      // longer. The loop goes on after a mismatch, so a lookup error in a later slice still
      // returns false.
      valid = false;
    } else if (static_cast<uint64_t>(fi.size) != m_slices[i].m_blockCount << kCacheBlockShift) {
      valid = false;
    }
  }
  return true;
}

// Writes the file with its unsent blocks to a new name, reports it, and only then gives up the
// dirty marks. On failure the marks remain, so the caller can refuse whatever would have destroyed
// the blocks.
bool CCacheFileData::preserveConflict(const char* why, TavTermErr& err, CStr& text) {
  CStr sBase;
  // ".conflict-<seconds>-<n>.table" after a name that leaves room for it.
  sBase.Format("%s.conflict-%lu", cacheAsideBase(localPath(), kKeptCopyRoom).GetRawString(),
               static_cast<unsigned long>(time(nullptr)));
  CAutoBlockCleanup block(m_pcacheFileSysData, localPath());
  CStr sFolder, sName;
  itemAndFolderFromPath(sBase, sFolder, sName);
  // The result is ignored: if the folder is really missing, creating the file below fails and
  // returns its own error.
  if (!sFolder.IsEmpty()) ZmCreateFolderPath(sFolder, kCacheFolderMode, err, text);
  // A copy of its own even when another conflict of the file came in the
  // same second: never written into an earlier one.
  CStr sCopy;
  CTavHandle h;
  if (!cacheCreateUniqueFile(sBase, sCopy, h, err, text)) return false;
  if (!writeConflictCopy(h, sCopy, err, text)) {
    h.Close();
    QzDeleteFileNoRc(sCopy);
    return false;
  }
  CStr sReport;
  // Built before resetDirty, while m_dirtyBlocksCount still gives the number of unsent blocks.
  sReport.Format("conflict: %s: %s; the %llu unsent blocks are kept in %s",
                 m_fileName.GetRawString(), why, (unsigned long long)m_dirtyBlocksCount,
                 sCopy.GetRawString());
  m_pcacheFileSysData->reportError(TavTermErr(TavTErr_Failure), sReport);
  cacheLog(m_pcallbacks, kCacheLogError, "%s", sReport.GetRawString());
  resetDirty();
  m_conflicts++;
  return true;
}

// Copies every block valid with data, clean ones as well as dirty, each at its original offset.
// Blocks that were never cached are skipped and leave gaps in the copy.
bool CCacheFileData::writeConflictCopy(CTavHandle& h, const CStr& copy, TavTermErr& err,
                                       CStr& text) {
  const uint64_t nEnd = m_validBlocks.GetLength() * 8;
  uint8_t buf[FILE_CACHE_BLOCK_SIZE];
  for (uint64_t b = 0; b < nEnd; b++) {
    if (!isBlockValidWithData(b)) continue;
    bool bCreated = false;
    if (!fillBlock(buf, FILE_CACHE_BLOCK_SIZE, 0, b, bCreated, err, text) ||
        !QzWriteLocalFilePosn(h, b << kCacheBlockShift, buf, FILE_CACHE_BLOCK_SIZE, err, text)) {
      return false;
    }
  }
  // Blocks are written whole, so a file of one and a half blocks has grown to two and is cut back
  // here. A negative size leaves the length as written.
  if (m_fileSize >= 0 && !QzSetFileSizeByHandle(h, static_cast<uint64_t>(m_fileSize), err, text)) {
    return false;
  }
  // The close is checked because a delayed write error may show only now; the caller must not drop
  // the dirty marks on such a copy.
  if (!h.Close(err, text)) return false;
  // The copy's table tells which blocks were the unsent ones; it is put in
  // place whole, as every table is.
  CStr sRecord;
  TavStrStream stream(sRecord);
  // The dirty marks must still be set when the table is written, which is why the caller resets
  // them only after this method succeeds.
  if (!stream.Open(false, err, text) || !PutTic(stream, err, text)) return false;
  CCacheTableFiles table;
  const bool bOk = table.save(copy + ".table", sRecord, err, text);
  table.close(true);
  return bOk;
}

// Moves unsent blocks from memory to disk even where the cache mode or quota would keep them in
// memory. A broken file is refused, as setting it to mode_in_memory would hide that state.
bool CCacheFileData::keepUnsentOnDisk(TavTermErr& err, CStr& text) {
  if (m_dirtyBlocksCount == 0 || isDiskMode()) return true;
  if (m_mode == mode_broken) {
    err = TavTErr_Failure;
    text = "the cache of the file is broken";
    return false;
  }
  // A disk cache that is off, full or waiting for a cleanup holds no clean
  // data, but unsent blocks take no more room here than in a conflict copy.
  m_mode = mode_in_memory;
  m_quotaState = 0;
  m_unsentForcesDisk = true;
  bool bOk;
  if (static_cast<uint64_t>(std::max<int64_t>(m_fileSize, 0)) > kCacheSingleFileLimit) {
    bool bFallBack = false;
    bOk = switchToModeOnDiskSliced(bFallBack, err, text);
  } else {
    bOk = switchToModeOnDiskSingle(err, text);
  }
  // The override holds for this one switch and is cleared on success and failure alike, so later
  // switches obey the mode and quota again.
  m_unsentForcesDisk = false;
  // The switches also return true when they decide to stay in memory, so success is judged by the
  // resulting mode.
  if (bOk && !isDiskMode()) {
    err = TavTErr_Failure;
    text = "the unsent blocks could not be moved to the cache folder";
    bOk = false;
  }
  return bOk;
}

// Makes unsent blocks outlast the memory: in the cache files if possible, otherwise in a conflict
// copy. After the copy it also returns true, but the blocks are then no longer marked as unsent in
// this cache.
bool CCacheFileData::persistDirty(TavTermErr& err, CStr& text) {
  if (m_dirtyBlocksCount == 0) return true;
  if (!isDiskMode() && !keepUnsentOnDisk(err, text)) {
    // The conflict copy is the last place.
    return preserveConflict("unsent changes could not be kept in the cache", err, text);
  }
  return SaveTic("persist dirty", err, text);
}
