// cache-file-write.cpp: writes, the write-back of dirty blocks, lengths and
// times of a cached file's descriptor (cache-file.h).
//
// A write lands in the block store: whole blocks are stored as they come,
// a partial block is merged into the cached block (a block that is not
// cached cannot be merged: such a write goes straight to the server). The
// stored blocks become dirty and are handed to the write-behind. Dirty
// blocks reach the server in runs of consecutive blocks (`writeDirty`); a
// run's dirty bits are cleared only after the server confirmed its write,
// so a failure leaves them all for the next attempt. A writer waits for
// the write-behind only when more blocks are dirty than both its adaptive
// threshold and what the worker's connection carries at once. A write is
// stored in pieces of one write-behind request each, with the file's lock
// given up between them, and the table is saved once it is all stored.
#include <algorithm>
#include <cstring>
#include <ctime>

#include "backends/cache/cache-connect.h"
#include "backends/cache/cache-file-sys-data.h"
#include "backends/cache/cache-file.h"
#include "portable/sys/tav-tick.h"

using CStr = TAV::CStringT<char>;

namespace {
uint32_t Now() { return static_cast<uint32_t>(time(nullptr)); }

// The dirty blocks at which a writer waits: its threshold, but never below
// twice the conveyor depth's worth of full write verbs (requests riding
// along with one another, `kWriteBehindMaxWireBlocks` each): what is on
// the way and what the next round trip's verbs carry. Below that the
// worker is still filling its pipe, and a wait (for half of what is
// queued: a round trip) would leave it with nothing to send when the
// answers come (and a throttle send on the front what the worker is
// about to).
uint64_t writeWaitLimit(const CCacheFileData& p) {
  const uint64_t nPipe = 2 * uint64_t{cacheConveyorDepth()} * kWriteBehindMaxWireBlocks;
  return std::max<uint64_t>(static_cast<uint64_t>(p.m_maxWriteBlockWait), nPipe);
}
}  // namespace

bool CCacheFile::writeRun(int64_t start, int64_t count, CFileInfo* info, TavTermErr& err,
                          CStr& text) {
  CCacheFileData* p = m_pcacheFileData;
  TAV::CTavArray<uint8_t> buf;
  buf.SetCount(static_cast<size_t>(count) * FILE_CACHE_BLOCK_SIZE);
  bool bCreated = false;
  uint64_t nLength = 0;
  for (int64_t k = 0; k < count; k++) {
    const uint64_t b = static_cast<uint64_t>(start + k);
    const bool bFinal = static_cast<int64_t>(b) == finalBlockIndexWithSize(p->m_fileSize);
    const uint32_t nLen =
        bFinal ? static_cast<uint32_t>(finalBlockSize(p->m_fileSize)) : FILE_CACHE_BLOCK_SIZE;
    if (!p->fillBlock(buf.GetData() + (k << kCacheBlockShift), nLen, 0, b, bCreated, err, text)) {
      return false;
    }
    nLength = (static_cast<uint64_t>(k) << kCacheBlockShift) + nLen;
    if (bFinal) break;
  }
  if (nLength == 0) {
    p->markBlocksWritten(static_cast<uint64_t>(start), static_cast<uint64_t>(count));
    return true;
  }
  CFileInfo out;
  const uint32_t t0 = getTickCountInMilliSec();
  p->markBlocksSent(static_cast<uint64_t>(start), static_cast<uint64_t>(count),
                    (start << kCacheBlockShift) + static_cast<int64_t>(nLength));
  const bool bOk = m_fileRemoteFileSys->WriteBufPosnEx(
      m_nDescr, static_cast<uint64_t>(start) << kCacheBlockShift, buf.GetData(),
      static_cast<uint32_t>(nLength), 1, out, err, text);
  noteRemote(t0, 1);
  if (!bOk) {
    text = "write to remote server error, " + text;
    m_missCount = 0;
    p->doubtRemote();  // the server may or may not have the run
    return false;      // the run stays dirty
  }
  p->markBlocksWritten(static_cast<uint64_t>(start), static_cast<uint64_t>(count));
  p->calculateMaxWriteBlockWait(t0, getTickCountInMilliSec());
  m_pcacheFileSysData->disableDiskCache(static_cast<uint32_t>(nLength));
  if (out.tMod_s != 0) p->m_modTime = out.tMod_s;
  if (out.size >= 0) p->m_remoteSize = out.size;
  p->noteConfirmed(out);
  if (info != nullptr) *info = out;
  return true;
}

bool CCacheFile::writeDirty(CFileInfo* info, const char* reason, TavTermErr& err, CStr& text,
                            bool keepWorkerOpen) {
  CCacheFileData* p = m_pcacheFileData;
  if (p->countDirtyBlocks() == 0) return true;
  if (p->m_deletedWhileOpen) return true;  // dropped at the last close
  CWriteBehindLock hold;
  CWriteBehind& wb = m_pcacheFileSysData->m_writeBehind;
  if (keepWorkerOpen)
    wb.writeBehindWaitAndLock(p->m_fileName, hold, &p->m_file_cs);
  else
    wb.writeBehindCloseAndLock(p->m_fileName, false, hold, &p->m_file_cs, reason);
  if (!applyVirtualFileLengthUnlocked(err, text)) {
    text = "apply virtual file length error, " + text;
    return false;
  }
  // The write-behind sent every block meanwhile, and the server's length
  // is the file's: this descriptor has nothing to send and needs no open
  // of its own on the server.
  if (p->countDirtyBlocks() == 0 && !remoteLengthDiffers()) {
    p->m_broken = false;
    if (p->isDiskMode()) return p->SaveTic("write dirty", err, text);
    return true;
  }
  const uint32_t nConflicts = p->m_conflicts;
  if (!openFileDelayed(true, nullptr, nullptr, err, text)) {
    text = "write to remote server error, " + text;
    m_missCount = 0;
    return false;
  }
  if (p->m_conflicts != nConflicts) {
    // The server's copy changed under the unsent blocks: they went to a
    // conflict copy and did not reach the file.
    err = TavTErr_Failure;
    text.Format("conflict: %s changed on the server; the unsent changes are kept in the cache",
                p->m_fileName.GetRawString());
    return false;
  }
  const uint64_t nDirtyBefore = p->countDirtyBlocks();
  for (;;) {
    int64_t start = -1, count = 0;
    p->enumNextDirty(start, count);
    if (start < 0) break;
    if (!writeRun(start, count, info, err, text)) {
      // Keep the table in step with what is still unsent.
      TavTermErr e2;
      CStr s2;
      if (p->isDiskMode() && p->countDirtyBlocks() != nDirtyBefore)
        p->SaveTic("write dirty", e2, s2);
      return false;
    }
  }
  p->m_broken = false;
  if (remoteLengthDiffers()) {
    // The server grew the file to the end of what was sent; a local length
    // beyond it (zeros only) is set there too.
    CFileInfo out;
    const uint32_t t0 = getTickCountInMilliSec();
    const bool bOk = m_fileRemoteFileSys->SetFileLengthEx(
        m_nDescr, static_cast<uint64_t>(p->m_fileSize), 1, out, err, text);
    noteRemote(t0, 0);
    if (!bOk) {
      p->doubtRemote();
      return false;
    }
    p->m_remoteSize = p->m_fileSize;
    if (out.tMod_s != 0) p->m_modTime = out.tMod_s;
  }
  if (p->isDiskMode()) return p->SaveTic("write dirty", err, text);
  return true;
}

bool CCacheFile::moveToMemory(CFileInfo* info, TavTermErr& err, CStr& text) {
  CCacheFileData* p = m_pcacheFileData;
  if (!p->m_moveToMemory) return true;
  if (m_pcacheFileSysData->m_cache_mode == CCacheFileSysData::diskcache_enabled_no_over) {
    p->m_moveToMemory = false;
    return true;
  }
  if (p->countDirtyBlocks() > 0 && !writeDirty(info, "move to memory", err, text)) {
    return true;  // the blocks stay where they are until they are sent
  }
  p->m_moveToMemory = false;
  const int64_t nSize = p->m_fileSize;
  const uint32_t tMod = p->m_modTime;
  if (!p->resetCache("move to memory", err, text)) return false;
  p->m_fileSize = nSize;
  p->m_modTime = tMod;
  p->m_mode = CCacheFileData::mode_in_memory_permanently;
  return true;
}

bool CCacheFile::writeThrough(uint64_t position, const uint8_t* buffer, uint32_t size,
                              CFileInfo* info, TavTermErr& err, CStr& text) {
  CCacheFileData* p = m_pcacheFileData;
  if (!openFileDelayed(true, nullptr, nullptr, err, text)) {
    text = "write to remote server error, " + text;
    m_missCount = 0;
    return false;
  }
  if (!writeDirty(info, "write through", err, text)) return false;
  m_pcacheFileSysData->m_readAhead.cancelPartOfFileReadahead(p, position, size);
  CWriteBehindLock hold;
  m_pcacheFileSysData->m_writeBehind.writeBehindCloseAndLock(p->m_fileName, false, hold,
                                                             &p->m_file_cs, "writeFile");
  CFileInfo out;
  const uint32_t t0 = getTickCountInMilliSec();
  const bool bOk =
      m_fileRemoteFileSys->WriteBufPosnEx(m_nDescr, position, buffer, size, 1, out, err, text);
  noteRemote(t0, 1);
  if (!bOk) {
    text = "write to remote server error, " + text;
    m_missCount = 0;
    resetAfterRemoteFailure("write file", text);
    return false;
  }
  p->calculateMaxWriteBlockWait(t0, getTickCountInMilliSec());
  m_pcacheFileSysData->disableDiskCache(size);
  // What was written through is not in the cache: drop the blocks it
  // touched so that a later read fetches them again.
  uint64_t first = 0, count = 0;
  blocksWithBuffer(position, size, first, count);
  for (uint64_t b = first; b < first + count; b++) {
    if (!p->isBlockDirty(b)) p->markBlockInvalid(b);
    uint64_t nDummy = 0;
    unmarkBlock(p->m_zeroBlocks, nDummy, b);
  }
  if (out.tMod_s != 0) p->m_modTime = out.tMod_s;
  if (out.size >= 0) {
    p->m_remoteSize = out.size;
    if (p->countDirtyBlocks() == 0) p->m_fileSize = out.size;
  }
  if (info != nullptr) {
    info->Empty();
    info->SetFile();
    info->size = p->m_fileSize;
    info->tMod_s = p->m_modTime;
  }
  return true;
}

bool CCacheFile::growForWrite(int64_t oldSize, uint64_t position, uint64_t end, bool& created,
                              TavTermErr& err, CStr& text) {
  CCacheFileData* p = m_pcacheFileData;
  if (p->m_mode == CCacheFileData::mode_on_disk_single) {
    m_pcacheFileSysData->adjustSpace(static_cast<int64_t>(end) - oldSize, "write", err, text);
  }
  const int64_t nOldFinal = finalBlockIndexWithSize(oldSize);
  if (static_cast<int64_t>(position) > oldSize && nOldFinal >= 0 &&
      p->isBlockValid(static_cast<uint64_t>(nOldFinal))) {
    uint8_t buf[FILE_CACHE_BLOCK_SIZE];
    if (!p->fillBlock(buf, FILE_CACHE_BLOCK_SIZE, 0, static_cast<uint64_t>(nOldFinal), created, err,
                      text)) {
      return false;
    }
    const int64_t nKeep = finalBlockSize(oldSize);
    memset(buf + nKeep, 0, FILE_CACHE_BLOCK_SIZE - static_cast<size_t>(nKeep));
    if (!p->storeBlock(buf, static_cast<uint64_t>(nOldFinal), true, created, err, text))
      return false;
  }
  p->m_fileSize = static_cast<int64_t>(end);
  if (p->m_virtualFileLength != -1 && static_cast<int64_t>(end) >= p->m_virtualFileLength) {
    p->m_virtualFileLength = -1;
  }
  // New blocks are known zeros: later partial writes into them need no
  // fetch. Far holes are only marked. The blocks this write fills whole are
  // stored with its bytes at once, not first as zeros.
  const int64_t nNewFinal = finalBlockIndexWithSize(static_cast<int64_t>(end));
  const int64_t nHoleEnd = static_cast<int64_t>(position >> kCacheBlockShift);
  const int64_t nWholeFrom =
      static_cast<int64_t>((position + FILE_CACHE_BLOCK_SIZE - 1) >> kCacheBlockShift);
  const int64_t nWholeEnd = static_cast<int64_t>(end >> kCacheBlockShift);
  int64_t nFrom = nOldFinal + 1;
  if (nHoleEnd - nFrom > 799) {
    p->markBlocksZero(static_cast<uint64_t>(nFrom), static_cast<uint64_t>(nHoleEnd - nFrom));
    nFrom = nHoleEnd;
  }
  for (int64_t b = nFrom; b <= nNewFinal && b < nFrom + 800; b++) {
    if (b >= nWholeFrom && b < nWholeEnd) continue;
    if (!p->isBlockValid(static_cast<uint64_t>(b)) &&
        !p->zeroBlock(static_cast<uint64_t>(b), created, err, text)) {
      text = "write error, " + text;
      return false;
    }
  }
  return true;
}

bool CCacheFile::storeWrite(uint64_t position, const uint8_t* buffer, uint32_t size,
                            bool& allStored, bool& created, TavTermErr& err, CStr& text) {
  CCacheFileData* p = m_pcacheFileData;
  allStored = true;
  const uint64_t b0 = position >> kCacheBlockShift;
  const uint64_t w = static_cast<uint64_t>(blockCountWithSize((position & 0x7FFF) + size));
  uint32_t nDone = 0;
  TAV::CTavArray<uint64_t> stored;
  for (uint64_t k = 0; k < w; k++) {
    const uint64_t b = b0 + k;
    const uint32_t inOffset = k == 0 ? (position & 0x7FFF) : 0;
    const uint32_t len = std::min<uint32_t>(FILE_CACHE_BLOCK_SIZE - inOffset, size - nDone);
    if (!p->switchModeToDisk(err, text)) return false;
    const bool bReady = p->waitBlockReady(b, p->m_file_cs, m_pcallbacks);
    bool bOk = true;
    if (len == FILE_CACHE_BLOCK_SIZE) {
      bOk = p->storeBlock(buffer + nDone, b, true, created, err, text);
    } else if (bReady) {
      uint8_t buf[FILE_CACHE_BLOCK_SIZE] = {};
      bOk = p->fillBlock(buf, FILE_CACHE_BLOCK_SIZE, 0, b, created, err, text);
      if (bOk) {
        memcpy(buf + inOffset, buffer + nDone, len);
        bOk = p->storeBlock(buf, b, true, created, err, text);
      }
    } else {
      allStored = false;
      nDone += len;
      continue;
    }
    if (!bOk) {
      text = "write to cache error, " + text;
      return false;
    }
    stored.Add(b);
    nDone += len;
  }
  if (!allStored) {
    // Blocks stored from this write hold what the write-through sends too;
    // they stay valid but are not dirty.
    return true;
  }
  for (size_t i = 0; i < stored.GetCount(); i++) p->markBlockDirty(stored[i]);
  return true;
}

bool CCacheFile::writeFile(uint64_t position, const uint8_t* buffer, uint32_t size, bool& changed,
                           CFileInfo* info, TavTermErr& err, CStr& text) {
  changed = false;
  if (size == 0) return true;
  // A large write goes in pieces of one write-behind request each, so that
  // the worker, which needs the file's lock to send and to confirm, is not
  // kept from it for the whole write: between two pieces the lock goes to
  // the worker when it waits for it.
  constexpr uint64_t kPiece = uint64_t{kWriteBehindMaxBlocks} * FILE_CACHE_BLOCK_SIZE;
  if (m_pcacheFileData == nullptr) {
    err = TavTErr_Failure;
    text = "write file error: can not find file data";
    return false;
  }
  bool bTableDue = false;
  uint32_t nDone = 0;
  while (nDone < size) {
    const uint64_t nPos = position + nDone;
    const uint32_t n =
        static_cast<uint32_t>(std::min<uint64_t>(size - nDone, kPiece - nPos % kPiece));
    bool bChanged = false;
    const bool bOk = writePiece(nPos, buffer + nDone, n, bChanged, bTableDue, info, err, text);
    changed = changed || bChanged;
    if (!bOk) {
      // What the earlier pieces stored is unsent: the table lists it.
      TavTermErr e2;
      CStr s2;
      if (bTableDue) saveTableAfterWrite(e2, s2);
      return false;
    }
    nDone += n;
    if (nDone < size) m_pcacheFileSysData->m_writeBehind.yieldFileLock(m_pcacheFileData);
  }
  // The table lists the blocks this write left unsent before the write
  // returns; one save covers all its pieces.
  return !bTableDue || saveTableAfterWrite(err, text);
}

bool CCacheFile::saveTableAfterWrite(TavTermErr& err, CStr& text) {
  CCacheFileData* p = m_pcacheFileData;
  QzCritSecLock lock(p->m_file_cs, "writeFile");
  if (p->m_mode == CCacheFileData::mode_broken) return true;
  return p->SaveTic("write", err, text);
}

bool CCacheFile::writePiece(uint64_t position, const uint8_t* buffer, uint32_t size, bool& changed,
                            bool& tableDue, CFileInfo* info, TavTermErr& err, CStr& text) {
  changed = false;
  if (size == 0) return true;
  CCacheFileData* p = m_pcacheFileData;
  if (p == nullptr) {
    err = TavTErr_Failure;
    text = "write file error: can not find file data";
    return false;
  }
  QzCritSecLock lock(p->m_file_cs, "writeFile");
  if (p->m_mode == CCacheFileData::mode_broken) {
    err = TavTErr_Failure;
    text = "write file error: can not write to broken cache";
    return false;
  }
  if (p->m_broken) {
    err = TavTErr_Failure;
    text.Format("file %s is broken", p->m_fileName.GetRawString());
    return false;
  }
  if (refuseAfterConflict(err, text)) return false;
  if (!moveToMemory(info, err, text)) return false;
  const bool bChecked = p->m_checkedTick != -1 &&
                        getTickCountInMilliSec() - static_cast<uint32_t>(p->m_checkedTick) < 5000;
  if (!bChecked && !p->m_deletedWhileOpen && !openFileDelayed(true, nullptr, nullptr, err, text)) {
    text = "write to remote server error, " + text;
    m_missCount = 0;
    return false;
  }
  if (refuseAfterConflict(err, text)) return false;
  m_pcacheFileSysData->m_readAhead.cancelPartOfFileReadahead(p, position, size);
  bool bCreated = false;
  const int64_t nOld = p->m_fileSize;
  if (nOld == -1) return writeThrough(position, buffer, size, info, err, text);
  const uint64_t nEnd = position + size;
  if (static_cast<int64_t>(nEnd) > nOld &&
      !growForWrite(nOld, position, nEnd, bCreated, err, text)) {
    return false;
  }
  p->m_accessTime = Now();
  if (nEnd > kCacheSingleFileLimit && !p->switchFromSingleToSlices(err, text)) return false;
  bool bAllStored = true;
  const uint64_t nDirtyBefore = p->countDirtyBlocks();
  if (!storeWrite(position, buffer, size, bAllStored, bCreated, err, text)) return false;
  const uint64_t b0 = position >> kCacheBlockShift;
  const uint64_t w = static_cast<uint64_t>(blockCountWithSize((position & 0x7FFF) + size));
  const uint32_t nLastSize = static_cast<uint32_t>(((position + size - 1) & 0x7FFF) + 1);
  if (!bAllStored || !m_pcacheFileSysData->m_writeBehind.scheduleWriteBehind(p, b0, w, nLastSize)) {
    if (!writeThrough(position, buffer, size, info, err, text)) return false;
  }
  p->m_haveBeenChanged = true;
  changed = true;
  // The table lists unsent blocks: a stop now must not lose them. It is
  // rewritten when the set of unsent blocks grew (or a slice was made).
  const bool bNewDirty = p->countDirtyBlocks() > nDirtyBefore;
  if (bNewDirty && !p->isDiskMode() && p->m_mode != CCacheFileData::mode_broken &&
      !p->m_deletedWhileOpen) {
    TavTermErr e2;
    CStr s2;
    if (!p->keepUnsentOnDisk(e2, s2)) {
      cacheLog(m_pcallbacks, kCacheLogError, "unsent blocks of %s stay in memory only: %s",
               p->m_fileName.GetRawString(), s2.GetRawString());
    }
  }
  // The table is saved once the whole write is stored (`writeFile`).
  if (bCreated || (bNewDirty && p->isDiskMode())) tableDue = true;
  if (p->countDirtyBlocks() >= writeWaitLimit(*p)) {
    const bool bWaited = m_pcacheFileSysData->m_writeBehind.writeBehindWaitForBlocks(
        p->m_fileName, p->m_writeBehindCount / 2, &p->m_file_cs, m_pcallbacks);
    if (bWaited && bAllStored) p->cutCacheDataIfNeeded(209715200, 83886080);
    if (p->countDirtyBlocks() >= writeWaitLimit(*p)) {
      if (!writeDirty(info, "write throttle", err, text)) return false;
      if (bAllStored) p->cutCacheDataIfNeeded(209715200, 83886080);
    }
  }
  if (p->m_deletedWhileOpen && info != nullptr) info->Empty();
  return true;
}

bool CCacheFile::setFileLength(int64_t length, TavTermErr& err, CStr& text) {
  if (m_pcacheFileData == nullptr) {
    err = TavTErr_Failure;
    text = "set file length error: can not find file data";
    return false;
  }
  QzCritSecLock lock(m_pcacheFileData->m_file_cs, "setFileLength");
  return setFileLengthUnlocked(length, err, text);
}

bool CCacheFile::setFileLengthUnlocked(int64_t length, TavTermErr& err, CStr& text) {
  CCacheFileData* p = m_pcacheFileData;
  if (p->m_mode == CCacheFileData::mode_broken) {
    err = TavTErr_Failure;
    text = "set file length error: can not set file length to broken cache";
    return false;
  }
  if (refuseAfterConflict(err, text)) return false;
  if (length == -1) {
    length = p->m_virtualFileLength;
    if (length - p->m_fileSize > static_cast<int64_t>(kCacheSingleFileLimit)) return true;
  }
  p->m_virtualFileLength = -1;
  if (length == 0) p->m_broken = false;
  p->m_haveBeenChanged = true;
  if (!p->allocateDiskSpace(length, err, text)) return false;
  TavTermErr e2;
  CStr s2;
  p->setDiskFileLength(length, e2, s2);
  if (p->m_deletedWhileOpen) return true;
  if (!openFileDelayed(true, nullptr, nullptr, err, text)) {
    m_missCount = 0;
    text = "can not set file length, " + text;
    return false;
  }
  CFileInfo out;
  const uint32_t t0 = getTickCountInMilliSec();
  const bool bOk = m_fileRemoteFileSys->SetFileLengthEx(m_nDescr, static_cast<uint64_t>(length), 1,
                                                        out, err, text);
  noteRemote(t0, 0);
  // The server's new time, so that the change is not taken for another
  // writer's later.
  if (bOk && out.tMod_s != 0) p->m_modTime = out.tMod_s;
  if (!bOk) {
    text = "can not set file length, " + text;
    m_missCount = 0;
    resetAfterRemoteFailure("set file length", text);
    return false;
  }
  p->m_fileSize = length;
  p->m_remoteSize = length;
  p->cutDirty(length);
  if (p->isDiskMode()) return p->SaveTic("set file length", err, text);
  return true;
}

bool CCacheFile::setFileLengthVirtual(int64_t length, bool& handled, TavTermErr& err, CStr& text) {
  handled = false;
  CCacheFileData* p = m_pcacheFileData;
  if (p == nullptr) {
    err = TavTErr_Failure;
    text = "set file length error: can not find file data";
    return false;
  }
  QzCritSecLock lock(p->m_file_cs, "setFileLengthVirtual");
  if (p->m_mode == CCacheFileData::mode_broken) {
    err = TavTErr_Failure;
    text = "set file length error: can not set file length to broken cache";
    return false;
  }
  if (length == 0) p->m_broken = false;
  if (length == p->m_fileSize) {
    handled = true;
  } else if (length > p->m_fileSize && p->m_fileSize >= 0) {
    p->m_virtualFileLength = length;
    handled = true;
  }
  return true;
}

bool CCacheFile::applyVirtualFileLength(TavTermErr& err, CStr& text) {
  if (m_pcacheFileData == nullptr) {
    err = TavTErr_Failure;
    text = "set file length error: can not find file data";
    return false;
  }
  QzCritSecLock lock(m_pcacheFileData->m_file_cs, "applyVirtualFileLength");
  return applyVirtualFileLengthUnlocked(err, text);
}

bool CCacheFile::applyVirtualFileLengthUnlocked(TavTermErr& err, CStr& text) {
  if (m_pcacheFileData->m_virtualFileLength == -1) return true;
  if (m_pcacheFileData->m_mode == CCacheFileData::mode_broken) {
    err = TavTErr_Failure;
    text = "set file length error: can not set file length to broken cache";
    return false;
  }
  return setFileLengthUnlocked(-1, err, text);
}

bool CCacheFile::setFileModTime(uint32_t modTime, uint32_t createTime, CFileInfo& info,
                                TavTermErr& err, CStr& text) {
  CCacheFileData* p = m_pcacheFileData;
  if (p == nullptr) {
    err = TavTErr_Failure;
    text = "set file mod time error: can not find file data";
    return false;
  }
  QzCritSecLock lock(p->m_file_cs, "setFileModTime");
  if (p->m_mode == CCacheFileData::mode_broken) {
    err = TavTErr_Failure;
    text = "set file mod time error: can not set file mod time to broken cache";
    return false;
  }
  if (!writeDirty(&info, "set file mod time", err, text)) return false;
  if (!info.IsEmpty() && (modTime == 0 || modTime == info.tMod_s) &&
      (createTime == 0 || createTime == info.tCre_s)) {
    return true;
  }
  if (p->m_deletedWhileOpen) return true;
  const uint32_t t0 = getTickCountInMilliSec();
  bool bOk;
  if (canBeOpenedForWrite()) {
    if (!openFileDelayed(true, nullptr, nullptr, err, text)) {
      m_missCount = 0;
      text = "can not set file mod time, " + text;
      return false;
    }
    bOk = m_fileRemoteFileSys->SetFileModTimeByHandleEx(m_nDescr, modTime, createTime, 1, info, err,
                                                        text);
  } else {
    bOk = m_fileRemoteFileSys->SetFileModTimeEx(p->m_fileName, modTime, createTime, 1, info, err,
                                                text);
  }
  noteRemote(t0, 0);
  if (!bOk) {
    m_missCount = 0;
    text = "can not set file mod time, " + text;
    resetAfterRemoteFailure("set file mod time", text);
    return false;
  }
  p->m_modTime = info.tMod_s;
  if (info.size >= 0) p->m_fileSize = p->m_remoteSize = info.size;
  return true;
}
