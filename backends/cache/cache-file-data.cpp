// cache-file-data.cpp: the bitmaps, blocks, storage modes and resets of
// one cached file (cache-file-data.h). The cache files on disk are in
// cache-file-disk.cpp.
#include "backends/cache/cache-file-data.h"

#include <fcntl.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <functional>

#include "backends/cache/cache-diagnose-hook.h"
#include "backends/cache/cache-file-sys-data.h"
#include "portable/files/tav-file-ops.h"
#include "portable/files/tav-file-query.h"
#include "portable/sys/tav-tick.h"

using CStr = TAV::CStringT<char>;

namespace {
uint32_t Now() { return static_cast<uint32_t>(time(nullptr)); }
}  // namespace

CCacheFileData::CCacheFileData(CCacheFileSysData* data, ICopyCallbacks* callbacks)
    : m_pcacheFileSysData(data), m_pcallbacks(callbacks) {}

CCacheFileData::~CCacheFileData() { closeAllHandles(); }

int CCacheFileData::cacheMode() const {
  return m_pcacheFileSysData ? m_pcacheFileSysData->m_cache_mode : 0;
}

CStr CCacheFileData::localPath(const char* suffix) const {
  return itemPathFromName(m_pcacheFileSysData->m_localCachePath,
                          cacheEscapePath(m_fileName, false)) +
         suffix;
}

void CCacheFileData::closeAllHandles() {
  m_localScope.Close();
  closeSlicesFiles();
}

// --- bitmaps ---------------------------------------------------------------

uint64_t CCacheFileData::totalBlockCount() const {
  return static_cast<uint64_t>(blockCountWithSize(m_fileSize));
}

bool CCacheFileData::isBlockValid(uint64_t b) const {
  return isBlockMarked(m_validBlocks, b) || isBlockMarked(m_zeroBlocks, b);
}

void CCacheFileData::markBlockValid(uint64_t b) {
  resizeBlobs(b);
  setBlockBit(m_validBlocks, m_validBlocksCount, b);
}

void CCacheFileData::markBlockInvalid(uint64_t b) {
  unmarkBlock(m_validBlocks, m_validBlocksCount, b);
  m_memoryBlocks.RemoveKey(b);
}

void CCacheFileData::markBlockDirty(uint64_t b) {
  resizeBlobs(b);
  setBlockBit(m_dirtyBlocks, m_dirtyBlocksCount, b);
}

void CCacheFileData::markBlocksZero(uint64_t first, uint64_t n) {
  if (n == 0) return;
  resizeBlobs(first + n - 1);
  uint64_t nDummy = 0;
  for (uint64_t b = first; b < first + n; b++) setBlockBit(m_zeroBlocks, nDummy, b);
}

void CCacheFileData::markBlocksWritten(uint64_t first, uint64_t n) {
  for (uint64_t b = first; b < first + n; b++) unmarkBlock(m_dirtyBlocks, m_dirtyBlocksCount, b);
  markBlocksConfirmed(first, n);
}

void CCacheFileData::markBlocksSent(uint64_t first, uint64_t n, int64_t end) {
  if (n == 0) return;
  resizeBlobs(first + n - 1);
  uint64_t nDummy = 0;
  for (uint64_t b = first; b < first + n; b++) setBlockBit(m_sentBlocks, nDummy, b);
  m_sentEnd = std::max(m_sentEnd, end);
}

void CCacheFileData::markBlocksConfirmed(uint64_t first, uint64_t n) {
  if (m_sentEnd < 0) return;
  uint64_t nDummy = 0;
  for (uint64_t b = first; b < first + n; b++) unmarkBlock(m_sentBlocks, nDummy, b);
}

void CCacheFileData::clearSent() {
  if (m_sentBlocks.GetLength() > 0) memset(m_sentBlocks.GetData(), 0, m_sentBlocks.GetLength());
  m_sentEnd = -1;
}

void CCacheFileData::doubtRemote() { m_remoteDoubt = true; }

void CCacheFileData::cutDirty(int64_t size) {
  const uint64_t nFrom = static_cast<uint64_t>(blockCountWithSize(size));
  const uint64_t nEnd = m_dirtyBlocks.GetLength() * 8;
  for (uint64_t b = nFrom; b < nEnd; b++) unmarkBlock(m_dirtyBlocks, m_dirtyBlocksCount, b);
}

void CCacheFileData::resizeBlobs(uint64_t b) {
  resizeBlobToFit(m_validBlocks, b, false);
  const size_t n = m_validBlocks.GetLength();
  resizeBlob(m_dirtyBlocks, n);
  resizeBlob(m_readAheadBlocks, n);
  resizeBlob(m_writeBehindBlocks, n);
  resizeBlob(m_sentBlocks, n);
  if (m_zeroBlocks.GetLength() < n) resizeBlob(m_zeroBlocks, n);
}

void CCacheFileData::resetBlobs(bool all) {
  resizeBlob(m_validBlocks, 0);
  resizeBlob(m_dirtyBlocks, 0);
  resizeBlob(m_readAheadBlocks, 0);
  resizeBlob(m_writeBehindBlocks, 0);
  resizeBlob(m_sentBlocks, 0);
  m_sentEnd = -1;
  m_dirtyBlocksCount = m_writeBehindCount = 0;
  if (all) resizeBlob(m_zeroBlocks, 0);
}

void CCacheFileData::resetDirty() {
  resizeBlob(m_dirtyBlocks, 0);
  resizeBlob(m_dirtyBlocks, m_validBlocks.GetLength());
  m_dirtyBlocksCount = 0;
}

int64_t CCacheFileData::numberOfCachedBlocks() const {
  int64_t n = 0;
  const int64_t nFinal = finalBlockIndexWithSize(m_fileSize);
  for (int64_t b = 0; b <= nFinal; b++) n += isBlockValid(static_cast<uint64_t>(b)) ? 1 : 0;
  return n;
}

bool CCacheFileData::isFileCachedCompletly() const {
  if (m_fileSize <= 0) return true;
  return numberOfCachedBlocks() == blockCountWithSize(m_fileSize);
}

void CCacheFileData::enumNextDirty(int64_t& start, int64_t& count) const {
  start = -1;
  count = 0;
  for (size_t i = 0; i < m_dirtyBlocks.GetLength(); i++) {
    if (m_dirtyBlocks.GetData()[i] == 0) continue;
    uint64_t b = i * 8;
    while (!isBlockDirty(b)) b++;
    start = static_cast<int64_t>(b);
    while (isBlockDirty(b)) {
      TAV_SOFTASSERT(isBlockValid(b));
      b++;
      count++;
    }
    return;
  }
  TAV_SOFTASSERT(!m_dirtyBlocksCount);
}

bool CCacheFileData::isBlockDirtyWithinRange(uint64_t b, uint64_t n) const {
  if (m_dirtyBlocksCount == 0) return false;
  uint64_t i = b;
  const uint64_t e = b + n;
  while (i < e && (i & 63) != 0) {
    if (isBlockDirty(i++)) return true;
  }
  while (i + 64 <= e && i / 8 + 8 <= m_dirtyBlocks.GetLength()) {
    if (isAtLeastOneBlockMarked(m_dirtyBlocks, i, 64)) return true;
    i += 64;
  }
  for (; i < e; i++) {
    if (isBlockDirty(i)) return true;
  }
  return false;
}

bool CCacheFileData::invalidRangeWithinRage(uint64_t a, uint64_t n, int64_t& start,
                                            int64_t& count) const {
  start = count = -1;
  if (m_fileSize < 0) return false;
  const uint64_t e = std::min<uint64_t>(a + n, totalBlockCount());
  if (e <= a) return false;
  auto present = [&](uint64_t b) { return isBlockValid(b) || isBlockMarked(m_readAheadBlocks, b); };
  uint64_t b = a;
  while (b < e && present(b)) b++;
  if (b >= e) return false;
  start = static_cast<int64_t>(b);
  while (b < e && !present(b)) b++;
  count = static_cast<int64_t>(b) - start;
  return count > 0;
}

void CCacheFileData::updateFileMetadata(int64_t size, uint32_t modTime) {
  if (m_dirtyBlocksCount == 0 && m_fileSize == -1) m_fileSize = size;
  if (m_modTime == 0xFFFFFFFF) m_modTime = modTime;
  if (m_dirtyBlocksCount == 0 && m_remoteSize == -1) m_remoteSize = size;
}

void CCacheFileData::incrementOpenCounter(bool handle, const char*) {
  m_openCounter++;
  if (handle) m_handleOpenCounter++;
  TAV_SOFTASSERT(m_openCounter >= m_handleOpenCounter);
}

void CCacheFileData::decrementOpenCounter(bool handle, const char*) {
  TAV_SOFTASSERT(m_openCounter > 0);
  m_openCounter--;
  if (handle) m_handleOpenCounter--;
  TAV_SOFTASSERT(m_handleOpenCounter >= 0);
}

void CCacheFileData::init() {
  resetBlobs(true);
  m_validBlocksCount = 0;
  m_memoryBlocks.RemoveAll();
  m_quotaState = 0;
  m_mode = mode_in_memory;
  m_maxWriteBlockWait = 3;
  m_dirtySlices.clear();
}

// --- blocks ----------------------------------------------------------------

bool CCacheFileData::storeBlockOnDisk(const uint8_t* data, uint64_t b, bool written,
                                      bool& created, TavTermErr& err, CStr& text) {
  if (m_mode == mode_on_disk_sliced) {
    bool bCreated = false, bInside = false;
    SSliceFile* pSlice = fileSliceWithBlock(b, bCreated, bInside);
    created = created || bCreated;
    if (!writeSlice(*pSlice, b, 0, data, FILE_CACHE_BLOCK_SIZE, err, text)) return false;
    if (written) noteSliceWritten(pSlice->m_startBlock);
    return true;
  }
  if (!m_localScope.IsValid() && !openSingleSlice(err, text)) return false;
  if (!QzWriteLocalFilePosn(m_localScope, b << kCacheBlockShift, data, FILE_CACHE_BLOCK_SIZE, err,
                            text)) {
    localFileSystemError(m_pcallbacks, "cannot store block to disk %s, error %s",
                         m_fileName.GetRawString(), text.GetRawString());
    return false;
  }
  return true;
}

bool CCacheFileData::storeBlock(const uint8_t* data, uint64_t b, bool written, bool& created,
                                TavTermErr& err, CStr& text) {
  resizeBlobs(b);
  uint64_t nDummy = 0;
  unmarkBlock(m_zeroBlocks, nDummy, b);
  if (isMemoryMode()) {
    SSliceData& slot = m_memoryBlocks[b];
    memcpy(slot.m_data, data, FILE_CACHE_BLOCK_SIZE);
    if (written) {
      if (slot.m_dwWriteTime == 0xFFFFFFFF) {
        cachediag::updateMemoryCacheStat(m_pdiagnose, m_fileName, 1, -1);
      }
      slot.m_dwWriteTime = Now();
    } else {
      if (slot.m_dwCachedTime == 0xFFFFFFFF) {
        cachediag::updateMemoryCacheStat(m_pdiagnose, m_fileName, 0, 1);
      }
      slot.m_dwCachedTime = Now();
    }
  } else if (m_mode == mode_broken) {
    err = TavTErr_Failure;
    text = "can not store block: the cache of the file is broken";
    return false;
  } else if (!storeBlockOnDisk(data, b, written, created, err, text)) {
    return false;
  }
  noteBlockStored(b, written);
  return true;
}

void CCacheFileData::noteSliceWritten(uint64_t sliceStart) {
  if (!m_dirtySlices.empty() && m_dirtySlices.back() == sliceStart) return;
  const auto it = std::find(m_dirtySlices.begin(), m_dirtySlices.end(), sliceStart);
  if (it != m_dirtySlices.end()) m_dirtySlices.erase(it);
  m_dirtySlices.push_back(sliceStart);
  if (m_dirtySlices.size() > kCacheDirtySlicesKept) m_dirtySlices.pop_front();
  if (m_dirtySlices.size() <= kCacheDirtySlices || !cacheDirtyPressure()) return;
  while (m_dirtySlices.size() > kCacheDirtySlices) {
    const uint64_t nOldest = m_dirtySlices.front();
    m_dirtySlices.pop_front();
    auto* pPair = m_localScopeSliced.Lookup(nOldest);
    if (pPair == nullptr || pPair->m_value == nullptr || !pPair->m_value->IsValid()) continue;
    // Only starts the write-back: a failure here loses nothing (the pages
    // stay dirty and the kernel writes them later).
    if (sync_file_range(pPair->m_value->m_fd, 0, 0, SYNC_FILE_RANGE_WRITE) == 0) {
      m_writeBackStarted.push_back(nOldest);
      if (m_writeBackStarted.size() > 64) m_writeBackStarted.pop_front();
    }
  }
}

void CCacheFileData::noteBlockStored(uint64_t b, bool written) {
  markBlockValid(b);
  // A fetch within seconds of the version's time may have brought another
  // version of the same size and second.
  if (!written && m_cleanSince == 0 && cacheVersionIsRacy(m_modTime, Now())) m_cleanSince = Now();
}

bool CCacheFileData::storeRunOnDisk(const uint8_t* data, uint64_t b, uint64_t n, uint64_t& stored,
                                    bool& created, TavTermErr& err, CStr& text) {
  stored = std::min(n, kCacheRunMaxBlocks);
  if (m_mode == mode_on_disk_sliced) {
    bool bCreated = false, bInside = false;
    SSliceFile* pSlice = fileSliceWithBlock(b, bCreated, bInside);
    created = created || bCreated;
    const uint64_t nStart = pSlice->m_startBlock;
    // Blocks past the slice's end go where the next call puts them; an
    // extension stops where the slice would grow too long or meet the
    // next slice, as block-by-block stores would.
    const uint64_t nLimit = bInside ? nStart + pSlice->m_blockCount
                                    : std::min(nStart + kCacheSliceMaxBlocks, nextSliceStart(b));
    stored = std::max<uint64_t>(1, std::min(stored, nLimit > b ? nLimit - b : 1));
    return writeSlice(*pSlice, b, 0, data, static_cast<uint32_t>(stored << kCacheBlockShift), err,
                      text);
  }
  if (!m_localScope.IsValid() && !openSingleSlice(err, text)) return false;
  if (!QzWriteLocalFilePosn(m_localScope, b << kCacheBlockShift, data,
                            static_cast<uint32_t>(stored << kCacheBlockShift), err, text)) {
    localFileSystemError(m_pcallbacks, "cannot store block to disk %s, error %s",
                         m_fileName.GetRawString(), text.GetRawString());
    return false;
  }
  return true;
}

bool CCacheFileData::storeBlocks(const uint8_t* data, uint64_t first, uint64_t n, bool written,
                                 bool& created, TavTermErr& err, CStr& text) {
  if (n == 0) return true;
  if (!isDiskMode()) {
    for (uint64_t k = 0; k < n; k++) {
      if (!storeBlock(data + (k << kCacheBlockShift), first + k, written, created, err, text)) {
        return false;
      }
    }
    return true;
  }
  resizeBlobs(first + n - 1);
  for (uint64_t done = 0; done < n;) {
    uint64_t nStored = 0;
    if (!storeRunOnDisk(data + (done << kCacheBlockShift), first + done, n - done, nStored, created,
                        err, text)) {
      return false;
    }
    uint64_t nDummy = 0;
    for (uint64_t k = done; k < done + nStored; k++) {
      unmarkBlock(m_zeroBlocks, nDummy, first + k);
      noteBlockStored(first + k, written);
    }
    done += nStored;
  }
  return true;
}

bool CCacheFileData::fillRunFromDisk(uint8_t* dst, uint64_t b, uint64_t n, uint64_t& got,
                                     TavTermErr& err, CStr& text) {
  bool bCreated = false;
  // The run: blocks stored with data (a zero block is stored nowhere).
  got = 0;
  while (got < std::min(n, kCacheRunMaxBlocks) && isBlockValidWithData(b + got)) got++;
  SSliceFile* pSlice = nullptr;
  if (got > 1 && m_mode == mode_on_disk_sliced) {
    bool bInside = false;
    pSlice = fileSliceWithBlock(b, bCreated, bInside);
    if (bInside) got = std::min(got, pSlice->m_startBlock + pSlice->m_blockCount - b);
    if (!bInside) got = 1;
  }
  if (got <= 1 || m_mode == mode_broken) {
    got = 1;  // one block, with fillBlock's answers for zeros and faults
    return fillBlock(dst, FILE_CACHE_BLOCK_SIZE, 0, b, bCreated, err, text);
  }
  const uint32_t nWant = static_cast<uint32_t>(got << kCacheBlockShift);
  uint32_t nRead = 0;
  if (pSlice != nullptr) {
    if (!readSlice(*pSlice, b, 0, dst, nWant, nRead, err, text)) {
      text = "cannot read slice: " + text;
      return false;
    }
    if (nRead == nWant) return true;
    err = TavTErr_Failure;
    text.Format("can not read cache file %s, wrong slice length %llu %llu",
                m_fileName.GetRawString(), (unsigned long long)pSlice->m_startBlock,
                (unsigned long long)pSlice->m_blockCount);
    return false;
  }
  if (!m_localScope.IsValid() && !openSingleSlice(err, text)) return false;
  if (!QzReadLocalFilePosn(m_localScope, b << kCacheBlockShift, dst, nWant, nRead, err, text)) {
    localFileSystemError(m_pcallbacks, "cannot read block from disk %s, error %s",
                         m_fileName.GetRawString(), text.GetRawString());
    return false;
  }
  if (nRead == nWant) return true;
  localFileSystemError(m_pcallbacks, "cannot read block from disk %s, wrong size",
                       m_fileName.GetRawString());
  err = TavTErr_Failure;
  text.Format("cannot read block from disk %s, wrong size", m_fileName.GetRawString());
  return false;
}

bool CCacheFileData::fillBlocks(uint8_t* dst, uint64_t first, uint64_t length, uint64_t& filled,
                                TavTermErr& err, CStr& text) {
  filled = 0;
  bool bCreated = false;
  while (filled < length) {
    const uint64_t b = first + (filled >> kCacheBlockShift);
    const uint64_t nLeft = length - filled;
    if (!isDiskMode() || nLeft < FILE_CACHE_BLOCK_SIZE) {
      const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(nLeft, FILE_CACHE_BLOCK_SIZE));
      if (!fillBlock(dst + filled, n, 0, b, bCreated, err, text)) return false;
      filled += n;
      continue;
    }
    uint64_t nGot = 0;
    if (!fillRunFromDisk(dst + filled, b, nLeft >> kCacheBlockShift, nGot, err, text)) return false;
    filled += nGot << kCacheBlockShift;
  }
  return true;
}

bool CCacheFileData::fillBlock(uint8_t* dst, uint32_t length, uint32_t offset, uint64_t b,
                               bool& created, TavTermErr& err, CStr& text) {
  if (isBlockZero(b) && !isBlockValidWithData(b)) {
    memset(dst, 0, length);
    return true;
  }
  TAV_SOFTASSERT(offset + length <= FILE_CACHE_BLOCK_SIZE);
  if (isMemoryMode()) {
    auto* p = m_memoryBlocks.Lookup(b);
    if (p == nullptr) {
      err = TavTErr_Failure;
      text = "can not read cache file from memory";
      TAV_SOFTASSERT(false && "FALSE");
      return false;
    }
    memcpy(dst, p->m_value.m_data + offset, length);
    p->m_value.m_dwReadTime = Now();
    return true;
  }
  if (m_mode == mode_on_disk_sliced) {
    bool bCreated = false, bInside = false;
    SSliceFile* pSlice = fileSliceWithBlock(b, bCreated, bInside);
    created = created || bCreated;
    uint32_t nRead = 0;
    if (!bInside) {
      err = TavTErr_Failure;
      text.Format("can not read cache file %s, not inside the slice %llu %llu",
                  m_fileName.GetRawString(), (unsigned long long)pSlice->m_startBlock,
                  (unsigned long long)pSlice->m_blockCount);
      return false;
    }
    if (!readSlice(*pSlice, b, offset, dst, length, nRead, err, text)) {
      text = "cannot read slice: " + text;
      return false;
    }
    if (nRead != length) {
      err = TavTErr_Failure;
      text.Format("can not read cache file %s, wrong slice length %llu %llu",
                  m_fileName.GetRawString(), (unsigned long long)pSlice->m_startBlock,
                  (unsigned long long)pSlice->m_blockCount);
      return false;
    }
    return true;
  }
  if (m_mode == mode_broken) {
    err = TavTErr_Failure;
    text = "read file error: can not read from broken cache";
    return false;
  }
  if (!m_localScope.IsValid() && !openSingleSlice(err, text)) return false;
  uint32_t nRead = 0;
  if (!QzReadLocalFilePosn(m_localScope, (b << kCacheBlockShift) + offset, dst, length, nRead, err,
                           text)) {
    localFileSystemError(m_pcallbacks, "cannot read block from disk %s, error %s",
                         m_fileName.GetRawString(), text.GetRawString());
    return false;
  }
  if (nRead != length) {
    localFileSystemError(m_pcallbacks, "cannot read block from disk %s, wrong size",
                         m_fileName.GetRawString());
    err = TavTErr_Failure;
    text.Format("cannot read block from disk %s, wrong size", m_fileName.GetRawString());
    return false;
  }
  return true;
}

bool CCacheFileData::zeroBlock(uint64_t b, bool& created, TavTermErr& err, CStr& text) {
  static const uint8_t kZeros[FILE_CACHE_BLOCK_SIZE] = {};
  // Zeros of a local length change were not fetched: no racy version.
  const uint32_t nCleanSince = m_cleanSince;
  const bool bOk = storeBlock(kZeros, b, false, created, err, text);
  m_cleanSince = nCleanSince;
  return bOk;
}

bool CCacheFileData::waitBlockReady(uint64_t b, QzAutoCriticalSection& lock,
                                    ICopyCallbacks* callbacks) {
  CZemoSharedPtr<TavEvent> event;
  if (m_pcacheFileSysData != nullptr &&
      m_pcacheFileSysData->m_readAhead.isBlockReadAhead(this, b) &&
      m_pcacheFileSysData->m_readAhead.expectReadAheadInNearFuture(this, b, event)) {
    lock.Unlock();
    CStr sWait;
    sWait.Format("Waiting for %s file block %llu too long", m_fileName.GetRawString(),
                 (unsigned long long)b);
    TavTermErr err;
    CStr text;
    waitEventWithProgress(event, sWait, 10, callbacks, m_pcacheFileSysData->waitLimitSeconds(), err,
                          text);
    lock.Lock("waitBlockReady");
  }
  return isBlockValid(b);
}

void CCacheFileData::cutCacheDataIfNeeded(uint64_t limit, uint64_t keep) {
  if (!isMemoryMode() || m_memoryBlocks.GetCount() <= (limit >> kCacheBlockShift)) return;
  const uint64_t k = keep >> kCacheBlockShift;
  TAV::CTavArray<uint64_t> used, fetched;  // (time << 32) | 0, collected to find thresholds
  for (__POSITION* pos = m_memoryBlocks.GetStartPosition(); pos != nullptr;) {
    const SSliceData& d = m_memoryBlocks.GetNext(pos)->m_value;
    if (d.m_dwReadTime != 0xFFFFFFFF || d.m_dwWriteTime != 0xFFFFFFFF) {
      used.Add(d.m_dwReadTime != 0xFFFFFFFF ? d.m_dwReadTime : d.m_dwWriteTime);
    } else if (d.m_dwCachedTime != 0xFFFFFFFF) {
      fetched.Add(d.m_dwCachedTime);
    }
  }
  auto threshold = [&](TAV::CTavArray<uint64_t>& a) -> int64_t {
    if (a.GetCount() <= k) return -1;
    std::sort(a.GetData(), a.GetData() + a.GetCount(), std::greater<uint64_t>());
    return static_cast<int64_t>(a[k]);
  };
  const int64_t tUsed = threshold(used), tFetched = threshold(fetched);
  m_memoryBlocks.DisableAutoRehash();
  for (__POSITION* pos = m_memoryBlocks.GetStartPosition(); pos != nullptr;) {
    auto* pPair = m_memoryBlocks.GetNext(pos);
    const SSliceData& d = pPair->m_value;
    if (isBlockDirty(pPair->m_key)) continue;
    const bool bUsed = d.m_dwReadTime != 0xFFFFFFFF || d.m_dwWriteTime != 0xFFFFFFFF;
    const int64_t t = bUsed ? (d.m_dwReadTime != 0xFFFFFFFF ? d.m_dwReadTime : d.m_dwWriteTime)
                            : d.m_dwCachedTime;
    const int64_t tLimit = bUsed ? tUsed : tFetched;
    if (tLimit >= 0 && t <= tLimit) {
      unmarkBlock(m_validBlocks, m_validBlocksCount, pPair->m_key);
      m_memoryBlocks.RemoveKey(pPair->m_key);
    }
  }
  m_memoryBlocks.EnableAutoRehash();
  m_memoryBlocks.Rehash();
}

void CCacheFileData::calculateMaxWriteBlockWait(uint32_t startTick, uint32_t endTick) {
  const int32_t d = static_cast<int32_t>(endTick - startTick);
  if (d < 0) return;
  int32_t v = m_maxWriteBlockWait;
  if (d <= 999) {
    v = 2 * v;
  } else if (d >= 10001) {
    v = v / 2;
  } else if (d <= 2499) {
    v = v <= 9 ? v + 1 : v + v / 10;
  } else {
    v = v <= 9 ? v - 1 : v - v / 10;
  }
  m_maxWriteBlockWait = std::max(3, std::min(800, v));
}
