// cache-file-data.cpp: the bitmaps, blocks, storage modes and resets of
// one cached file (cache-file-data.h). The cache files on disk are in
// cache-file-disk.cpp.
#include "backends/cache/cache-file-data.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <thread>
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
// Seconds in 32 bits, to match the time fields of the memory blocks, where 0xFFFFFFFF stands for
// "never".
uint32_t Now() { return static_cast<uint32_t>(time(nullptr)); }
}  // namespace

CCacheFileData::CCacheFileData(CCacheFileSysData* data, ICopyCallbacks* callbacks)
    : m_pcacheFileSysData(data), m_pcallbacks(callbacks) {}

CCacheFileData::~CCacheFileData() { closeAllHandles(); }

int CCacheFileData::cacheMode() const {
  return m_pcacheFileSysData ? m_pcacheFileSysData->m_cache_mode : 0;
}

// Remembers the escaped name together with the name it was made from, so a rename is noticed at
// the next call without anyone having to reset the cache. The local path is built from this
// result, hence it is invalidated along with it.
const CStr& CCacheFileData::escapedName() const {
  if (!m_escapedKnown || m_escapedOf != m_fileName) {
    m_escapedName = cacheEscapePath(m_fileName, false);
    m_escapedOf = m_fileName;
    m_escapedKnown = true;
    m_localKnown = false;
  }
  return m_escapedName;
}

CStr CCacheFileData::localPath(const char* suffix) const {
  // Must run before m_localKnown is tested: after a rename this call clears that flag, and testing
  // it earlier would return the path of the old name. A changed cache root is caught by the
  // comparison below. Requires m_pcacheFileSysData to be set.
  const CStr& sEscaped = escapedName();
  const CStr& sRoot = m_pcacheFileSysData->m_localCachePath;
  if (!m_localKnown || m_localRootOf != sRoot) {
    m_localBase = itemPathFromName(sRoot, sEscaped);
    m_localRootOf = sRoot;
    m_localKnown = true;
  }
  if (suffix == nullptr || *suffix == '\0') return m_localBase;
  return m_localBase + suffix;
}

void CCacheFileData::closeAllHandles() {
  m_localScope.Close();
  closeSlicesFiles();
}

// --- bitmaps ---------------------------------------------------------------

uint64_t CCacheFileData::totalBlockCount() const {
  return static_cast<uint64_t>(blockCountWithSize(m_fileSize));
}

// A block is valid when its bytes are stored or when it is known to be all zeros; in the second
// case nothing need be stored for it. Code that needs the stored bytes asks isBlockValidWithData
// instead.
bool CCacheFileData::isBlockValid(uint64_t b) const {
  return isBlockMarked(m_validBlocks, b) || isBlockMarked(m_zeroBlocks, b);
}

void CCacheFileData::markBlockValid(uint64_t b) {
  resizeBlobs(b);
  setBlockBit(m_validBlocks, m_validBlocksCount, b);
}

// Drops the stored-data bit and the memory copy only. The zero and dirty bits are not touched, so
// a block marked zero still answers valid.
void CCacheFileData::markBlockInvalid(uint64_t b) {
  noteStorageChanged();
  unmarkBlock(m_validBlocks, m_validBlocksCount, b);
  m_memoryBlocks.RemoveKey(b);
}

// Does not make the block valid. enumNextDirty asserts that each dirty block it passes is valid,
// so the data has to be stored as well.
void CCacheFileData::markBlockDirty(uint64_t b) {
  resizeBlobs(b);
  setBlockBit(m_dirtyBlocks, m_dirtyBlocksCount, b);
}

void CCacheFileData::markBlocksZero(uint64_t first, uint64_t n) {
  // Without this test, first = 0 and n = 0 would make the index below wrap round to the largest
  // 64-bit value. The zero blocks have no counter of their own, hence the dummy.
  if (n == 0) return;
  resizeBlobs(first + n - 1);
  uint64_t nDummy = 0;
  for (uint64_t b = first; b < first + n; b++) setBlockBit(m_zeroBlocks, nDummy, b);
}

void CCacheFileData::markBlocksWritten(uint64_t first, uint64_t n) {
  for (uint64_t b = first; b < first + n; b++) unmarkBlock(m_dirtyBlocks, m_dirtyBlocksCount, b);
  markBlocksConfirmed(first, n);
}

// Records blocks that were sent but not yet confirmed. m_sentEnd keeps the furthest end seen, so
// sends may be noted in any order; -1 means that nothing was sent.
void CCacheFileData::markBlocksSent(uint64_t first, uint64_t n, int64_t end) {
  if (n == 0) return;
  resizeBlobs(first + n - 1);
  uint64_t nDummy = 0;
  for (uint64_t b = first; b < first + n; b++) setBlockBit(m_sentBlocks, nDummy, b);
  m_sentEnd = std::max(m_sentEnd, end);
}

void CCacheFileData::markBlocksConfirmed(uint64_t first, uint64_t n) {
  // With nothing sent there are no bits to clear. Confirming the last block leaves m_sentEnd as it
  // is; clearSent and resetBlobs put it back to -1.
  if (m_sentEnd < 0) return;
  uint64_t nDummy = 0;
  for (uint64_t b = first; b < first + n; b++) unmarkBlock(m_sentBlocks, nDummy, b);
}

void CCacheFileData::clearSent() {
  // Clears the bits but keeps the length, so that this bitmap stays as long as the valid one.
  if (m_sentBlocks.GetLength() > 0) memset(m_sentBlocks.GetData(), 0, m_sentBlocks.GetLength());
  m_sentEnd = -1;
}

void CCacheFileData::doubtRemote() { m_remoteDoubt = true; }

void CCacheFileData::cutDirty(int64_t size) {
  // The block that holds the last remaining byte keeps its dirty bit. A cut to 40,000 bytes with
  // 32 KiB blocks leaves blocks 0 and 1 alone and clears from block 2 on.
  const uint64_t nFrom = static_cast<uint64_t>(blockCountWithSize(size));
  const uint64_t nEnd = m_dirtyBlocks.GetLength() * 8;
  for (uint64_t b = nFrom; b < nEnd; b++) unmarkBlock(m_dirtyBlocks, m_dirtyBlocksCount, b);
}

// Makes room for the bit of block b in all bitmaps; call it before setting a bit. The valid bitmap
// decides the length and the others follow it.
void CCacheFileData::resizeBlobs(uint64_t b) {
  resizeBlobToFit(m_validBlocks, b, false);
  const size_t n = m_validBlocks.GetLength();
  resizeBlob(m_dirtyBlocks, n);
  resizeBlob(m_readAheadBlocks, n);
  resizeBlob(m_writeBehindBlocks, n);
  resizeBlob(m_sentBlocks, n);
  // The zero bitmap is only ever grown here. After resetBlobs(false) it is longer than the emptied
  // others, and fitting it to them would lose the marks that the reset kept.
  if (m_zeroBlocks.GetLength() < n) resizeBlob(m_zeroBlocks, n);
}

// With all = false the zero marks survive, since those blocks need no stored data. The memory
// blocks and m_validBlocksCount are not touched; init resets both itself.
void CCacheFileData::resetBlobs(bool all) {
  noteStorageChanged();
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
  // Shrinking to nothing and growing again drops the old bits in one go; it relies on resizeBlob
  // filling new bytes with zeros.
  resizeBlob(m_dirtyBlocks, 0);
  resizeBlob(m_dirtyBlocks, m_validBlocks.GetLength());
  m_dirtyBlocksCount = 0;
}

// Counts bit by bit because zero blocks count too, and m_validBlocksCount does not include them.
// Bits past the end of the file are left out.
int64_t CCacheFileData::numberOfCachedBlocks() const {
  int64_t n = 0;
  const int64_t nFinal = finalBlockIndexWithSize(m_fileSize);
  for (int64_t b = 0; b <= nFinal; b++) n += isBlockValid(static_cast<uint64_t>(b)) ? 1 : 0;
  return n;
}

bool CCacheFileData::isFileCachedCompletly() const {
  // An empty file and one of unknown size (-1) both count as completely cached.
  if (m_fileSize <= 0) return true;
  return numberOfCachedBlocks() == blockCountWithSize(m_fileSize);
}

// Finds the first run of dirty blocks; start is -1 and count 0 when there is none. With blocks 10
// to 12 dirty, byte 0 is skipped, the search begins at block 8, stops at 10 and counts 3. The run
// may extend over any number of bytes.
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
  // Tests single blocks up to a multiple of 64, then 64 at a time, then the rest singly. For b =
  // 60 and n = 200 these are 60 to 63, 64 to 255 and 256 to 259.
  while (i < e && (i & 63) != 0) {
    if (isBlockDirty(i++)) return true;
  }
  // A step of 64 needs eight whole bytes in the bitmap; where it ends earlier, the last loop tests
  // the remaining blocks one by one.
  while (i + 64 <= e && i / 8 + 8 <= m_dirtyBlocks.GetLength()) {
    if (isAtLeastOneBlockMarked(m_dirtyBlocks, i, 64)) return true;
    i += 64;
  }
  for (; i < e; i++) {
    if (isBlockDirty(i)) return true;
  }
  return false;
}

// Finds the first gap in the range, clipped to the end of the file. With blocks 0, 1 and 5
// present, asking for ten blocks from 0 gives start 2 and count 3; a later gap takes another call.
// Without a gap both outputs are -1, also when the file size is unknown.
bool CCacheFileData::invalidRangeWithinRage(uint64_t a, uint64_t n, int64_t& start,
                                            int64_t& count) const {
  start = count = -1;
  if (m_fileSize < 0) return false;
  const uint64_t e = std::min<uint64_t>(a + n, totalBlockCount());
  if (e <= a) return false;
  // Blocks that the read-ahead has on the way count as present, so that they are not requested a
  // second time.
  auto present = [&](uint64_t b) { return isBlockValid(b) || isBlockMarked(m_readAheadBlocks, b); };
  uint64_t b = a;
  while (b < e && present(b)) b++;
  if (b >= e) return false;
  start = static_cast<int64_t>(b);
  while (b < e && !present(b)) b++;
  count = static_cast<int64_t>(b) - start;
  return count > 0;
}

// Fills in only what is still unknown (-1 or 0xFFFFFFFF) and never replaces a known value. While
// blocks are dirty the sizes are not taken at all, as the local changes may have altered the
// length.
void CCacheFileData::updateFileMetadata(int64_t size, uint32_t modTime) {
  if (m_dirtyBlocksCount == 0 && m_fileSize == -1) m_fileSize = size;
  if (m_modTime == 0xFFFFFFFF) m_modTime = modTime;
  if (m_dirtyBlocksCount == 0 && m_remoteSize == -1) m_remoteSize = size;
}

// m_handleOpenCounter counts a subset of m_openCounter. Each open must be paired with a
// decrementOpenCounter that passes the same flag, or the two drift apart.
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

// Returns the file to an empty cache held in memory. Local files that are open are not closed
// here; closeAllHandles does that.
void CCacheFileData::init() {
  resetBlobs(true);
  m_validBlocksCount = 0;
  m_memoryBlocks.RemoveAll();
  m_quotaState = 0;
  m_mode = mode_in_memory;
  // The lower bound that calculateMaxWriteBlockWait keeps; the value grows from there with quick
  // writes.
  m_maxWriteBlockWait = 3;
  m_dirtySlices.clear();
}

// --- blocks ----------------------------------------------------------------

bool CCacheFileData::storeBlockOnDisk(const uint8_t* data, uint64_t b, bool written,
                                      bool& created, TavTermErr& err, CStr& text) {
  // A fetched write may be running without the file's lock. It has to land first, or its older
  // bytes could overwrite those stored here.
  awaitFetchedWrites();
  if (m_mode == mode_on_disk_sliced) {
    bool bCreated = false, bInside = false;
    SSliceFile* pSlice = fileSliceWithBlock(b, bCreated, bInside);
    // Only ever turned on, so a caller storing several blocks learns whether any of them created a
    // slice.
    created = created || bCreated;
    if (!writeSlice(*pSlice, b, 0, data, FILE_CACHE_BLOCK_SIZE, err, text)) return false;
    // Only slices with locally written blocks join the write-back queue; fetched ones do not.
    if (written) noteSliceWritten(pSlice->m_startBlock);
    return true;
  }
  if (!m_localScope.IsValid() && !openSingleSlice(err, text)) return false;
  // In the single file a block lies at the same offset as in the cached file, so blocks can be
  // stored in any order.
  if (!QzWriteLocalFilePosn(m_localScope, b << kCacheBlockShift, data, FILE_CACHE_BLOCK_SIZE, err,
                            text)) {
    localFileSystemError(m_pcallbacks, "cannot store block to disk %s, error %s",
                         m_fileName.GetRawString(), text.GetRawString());
    return false;
  }
  return true;
}

// Stores one whole block, so data must hold FILE_CACHE_BLOCK_SIZE bytes even at the end of the
// file. The valid bit is set only after the store succeeded. The dirty bit is left to the caller,
// whatever `written` says.
bool CCacheFileData::storeBlock(const uint8_t* data, uint64_t b, bool written, bool& created,
                                TavTermErr& err, CStr& text) {
  resizeBlobs(b);
  uint64_t nDummy = 0;
  unmarkBlock(m_zeroBlocks, nDummy, b);
  if (isMemoryMode()) {
    SSliceData& slot = m_memoryBlocks[b];
    memcpy(slot.m_data, data, FILE_CACHE_BLOCK_SIZE);
    if (written) {
      // The first write of a slot counts the block as used instead of idle; later writes only
      // renew the time, so the figures do not count a block twice.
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

// Keeps the slices in order of their last write, the newest at the back. Repeated writes to the
// newest slice, as in a sequential write, return at once.
void CCacheFileData::noteSliceWritten(uint64_t sliceStart) {
  if (!m_dirtySlices.empty() && m_dirtySlices.back() == sliceStart) return;
  const auto it = std::find(m_dirtySlices.begin(), m_dirtySlices.end(), sliceStart);
  if (it != m_dirtySlices.end()) m_dirtySlices.erase(it);
  m_dirtySlices.push_back(sliceStart);
  // The slice that drops out here is merely forgotten: no write-back is started for it, and the
  // kernel writes its pages in its own time.
  if (m_dirtySlices.size() > kCacheDirtySlicesKept) m_dirtySlices.pop_front();
  if (m_dirtySlices.size() <= kCacheDirtySlices || !cacheDirtyPressure()) return;
  // Under pressure, starts the write-back of the oldest slices until kCacheDirtySlices of the
  // newest remain. A slice that is no longer in the table or whose file is closed is skipped.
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

// Sets the valid bit after a store. m_cleanSince takes the time of the first fetch that may be of
// a doubtful version and is not moved by later ones; local writes do not set it, as their data did
// not come from the remote file.
void CCacheFileData::noteBlockStored(uint64_t b, bool written) {
  markBlockValid(b);
  // A fetch within seconds of the version's time may have brought another
  // version of the same size and second.
  if (!written && m_cleanSince == 0 && cacheVersionIsRacy(m_modTime, Now())) m_cleanSince = Now();
}

bool CCacheFileData::storeRunOnDisk(const uint8_t* data, uint64_t b, uint64_t n, uint64_t& stored,
                                    bool& created, TavTermErr& err, CStr& text) {
  awaitFetchedWrites();
  // Reports how many blocks this call took, which may be fewer than n; the caller goes on with the
  // rest.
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
    // At least one block is taken, so the caller's loop moves on. In a slice of 20 blocks starting
    // at 100, a run from block 110 is cut to 10 blocks, if the run limit allows that many, and the
    // next call begins at 120.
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
  // The memory and broken modes go block by block through storeBlock, which holds their rules;
  // only the disk modes can write a run at once.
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
    // Blocks are marked after each run rather than at the end, so when a later run fails, those
    // already on disk stay valid.
    for (uint64_t k = done; k < done + nStored; k++) {
      unmarkBlock(m_zeroBlocks, nDummy, first + k);
      noteBlockStored(first + k, written);
    }
    done += nStored;
  }
  return true;
}

// Reads as many consecutive stored blocks as one read can take and returns their number in got.
// With blocks 4 to 6 stored and 7 zero, a call at 4 reads three; the next call, at 7, gets one
// block of zeros from fillBlock. Requires n to be at least 1.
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
    // A run ends with its slice, as the next block lies in another file. A block outside the slice
    // is handed on as a single one, so that fillBlock reports the error.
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

// Here length is in bytes, unlike in storeBlocks. On disk, 100,000 bytes with 32 KiB blocks are
// three whole blocks, read in runs, and 1,696 bytes through fillBlock. When a read fails, filled
// tells how many bytes at the start of dst are good.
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

// Reads part of one block; offset + length must not pass its end. Call it only for valid blocks:
// in the single file a block that was never stored can read as zeros from a hole, without an
// error.
bool CCacheFileData::fillBlock(uint8_t* dst, uint32_t length, uint32_t offset, uint64_t b,
                               bool& created, TavTermErr& err, CStr& text) {
  // Tested before the storage mode because a zero block has no stored bytes to find; it can
  // therefore be read even when the cache of the file is broken.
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
    // From now on cutCacheDataIfNeeded ranks the block among the used ones, by this time.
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

// Gives the block real stored zeros: storeBlock clears the zero mark and writes the buffer. The
// block is stored as not written, and dirty marks are left to the caller.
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
    // Released for the wait, so that the arriving block can be stored meanwhile. Whatever the
    // caller read under the lock before this call may have changed when it returns.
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
  // The result of the wait is ignored: after a timeout or an error the block's own state still
  // gives the answer.
  return isBlockValid(b);
}

void CCacheFileData::beginFetch(uint64_t first, uint64_t n) { m_fetching.emplace_back(first, n); }

// Takes exactly the range given to beginFetch and removes one entry, so two equal fetches need two
// calls. The counter goes up under the mutex before the wake-up, so a waiter that is just about to
// sleep sees the change.
void CCacheFileData::endFetch(uint64_t first, uint64_t n) {
  const auto it = std::find(m_fetching.begin(), m_fetching.end(), std::make_pair(first, n));
  if (it != m_fetching.end()) m_fetching.erase(it);
  {
    std::lock_guard<std::mutex> g(m_fetchWaitMutex);
    m_fetchesEnded++;
  }
  m_fetchWait.notify_all();
}

bool CCacheFileData::isBlockFetching(uint64_t b) const {
  for (const auto& r : m_fetching)
    if (b >= r.first && b < r.first + r.second) return true;
  return false;
}

// Call with m_file_cs held; it is released during each wait. A result of true means that the lock
// was given up at least once, so the caller must look at the file's state afresh. It does not say
// that the fetch succeeded.
bool CCacheFileData::awaitFetchOf(uint64_t b) {
  bool bWaited = false;
  while (isBlockFetching(b)) {
    uint64_t nEnded;
    {
      std::lock_guard<std::mutex> g(m_fetchWaitMutex);
      // Read before the lock is released. A fetch that ends between the release and the wait has
      // then already changed the counter, and the wait returns at once.
      nEnded = m_fetchesEnded;
    }
    m_file_cs.Unlock();
    {
      // A fetch ends on every path of the reader that began it (its answer
      // or its failure); the bound only guards against a lost wake-up.
      std::unique_lock<std::mutex> g(m_fetchWaitMutex);
      m_fetchWait.wait_for(g, std::chrono::seconds(1), [&] { return m_fetchesEnded != nEnded; });
    }
    m_file_cs.Lock("awaitFetchOf");
    bWaited = true;
  }
  return bWaited;
}

// The caller holds the file's lock, so no new write is prepared while it waits and the count can
// only fall. The acquire pairs with the release in writeFetched.
void CCacheFileData::awaitFetchedWrites() const {
  // Such a write is one pwrite of at most a run of blocks and takes no
  // lock: a short wait.
  while (m_storesInFlight.load(std::memory_order_acquire) != 0) std::this_thread::yield();
}

bool CCacheFileData::prepareFetchedWrite(const uint8_t* data, uint64_t first, uint64_t n,
                                         SFetchedWrite& w, bool& prepared, bool& created,
                                         TavTermErr& err, CStr& text) {
  // First of three steps: prepare under the lock, writeFetched without it, finishFetchedWrite
  // under it again. When this returns true with prepared false, nothing was set up and the caller
  // has to store the blocks in the usual way. The write may cover fewer than n blocks (w.n), and
  // data must stay alive until it is done.
  w = SFetchedWrite();
  prepared = false;
  if (!isDiskMode() || n == 0) return true;
  resizeBlobs(first + n - 1);
  uint64_t nStored = std::min(n, kCacheRunMaxBlocks);
  CTavHandle* pHandle = nullptr;
  uint64_t nAt = 0;
  if (m_mode == mode_on_disk_sliced) {
    bool bCreated = false, bInside = false;
    SSliceFile* pSlice = fileSliceWithBlock(first, bCreated, bInside);
    created = created || bCreated;
    const uint64_t nStart = pSlice->m_startBlock;
    const uint64_t nLimit = bInside
                                ? nStart + pSlice->m_blockCount
                                : std::min(nStart + kCacheSliceMaxBlocks, nextSliceStart(first));
    // The same limits as in storeRunOnDisk: a run stays within its slice or the room the slice may
    // still grow into, and is never empty.
    nStored = std::max<uint64_t>(1, std::min(nStored, nLimit > first ? nLimit - first : 1));
    const uint32_t nLen = static_cast<uint32_t>(nStored << kCacheBlockShift);
    if (!prepareSliceWrite(*pSlice, first, 0, nLen, pHandle, nAt, err, text)) return false;
    // Counted now: the slice's extent is the table's, whatever the write
    // says (a failed write leaves its blocks invalid, never read).
    noteSliceExtent(*pSlice, nAt + nLen);
  } else {
    if (!m_localScope.IsValid() && !openSingleSlice(err, text)) return false;
    pHandle = &m_localScope;
    nAt = first << kCacheBlockShift;
  }
  // A descriptor of its own: a close or reopen of the slice meanwhile can
  // never make the write land in another file.
  const int fd = fcntl(pHandle->m_fd, F_DUPFD_CLOEXEC, 0);
  if (fd < 0) {
    err = TavTErr_Failure;
    text.Format("cannot store block to disk %s: %s", m_fileName.GetRawString(), strerror(errno));
    return false;
  }
  w.fd = fd;
  w.at = nAt;
  w.data = data;
  w.length = static_cast<uint32_t>(nStored << kCacheBlockShift);
  w.first = first;
  w.n = nStored;
  // Remembered so that finishFetchedWrite can tell whether the storage was changed while the lock
  // was free.
  w.epoch = m_storageEpoch;
  w.mode = m_mode;
  // Raised only after the last failure return. Each prepared write must go through writeFetched,
  // which lowers the count and closes the descriptor; otherwise the next store to disk would wait
  // for ever.
  m_storesInFlight.fetch_add(1, std::memory_order_acq_rel);
  prepared = true;
  return true;
}

// Runs without the file's lock and so touches only w and the atomic counter. A partial write is
// continued and an interrupted one repeated; a result of 0 counts as failure, so the loop cannot
// spin.
bool CCacheFileData::writeFetched(SFetchedWrite& w, CStr& text) {
  bool bOk = true;
  for (uint32_t nDone = 0; nDone < w.length;) {
    const ssize_t n = pwrite(w.fd, w.data + nDone, w.length - nDone,
                             static_cast<off_t>(w.at + nDone));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      text.Format("cannot store fetched blocks to disk: %s", n < 0 ? strerror(errno) : "no room");
      bOk = false;
      break;
    }
    nDone += static_cast<uint32_t>(n);
  }
  close(w.fd);
  w.fd = -1;
  // Before the lock is taken again: a store waiting for this write holds it.
  m_storesInFlight.fetch_sub(1, std::memory_order_acq_rel);
  return bOk;
}

// Marks the blocks valid after a successful writeFetched. False means that the storage mode or
// epoch changed meanwhile, so the bytes may no longer belong to the current cache and nothing is
// marked.
bool CCacheFileData::finishFetchedWrite(const SFetchedWrite& w) {
  if (m_mode != w.mode || m_storageEpoch != w.epoch) return false;
  for (uint64_t k = 0; k < w.n; k++) {
    const uint64_t b = w.first + k;
    // A block that became dirty or valid during the write keeps its state; its store waited for
    // this write and so put its bytes on top.
    if (isBlockDirty(b) || isBlockValid(b)) continue;
    uint64_t nDummy = 0;
    unmarkBlock(m_zeroBlocks, nDummy, b);
    noteBlockStored(b, false);
  }
  return true;
}

// Both limits are in bytes. Once memory holds more than limit, the blocks are ranked in two
// groups, those read or written and those only fetched, and about keep bytes of the newest are
// kept in each. Dirty blocks are ranked too but never removed, since their data may exist nowhere
// else.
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
  // The entries are plain times in seconds, sorted newest first. With k = 2 and times 50, 40, 30,
  // 30 the threshold is 30, and 50 and 40 stay. Equal times go together: 50, 40, 40 leaves only
  // 50. A group of at most k blocks gets -1 and keeps everything.
  auto threshold = [&](TAV::CTavArray<uint64_t>& a) -> int64_t {
    if (a.GetCount() <= k) return -1;
    std::sort(a.GetData(), a.GetData() + a.GetCount(), std::greater<uint64_t>());
    return static_cast<int64_t>(a[k]);
  };
  const int64_t tUsed = threshold(used), tFetched = threshold(fetched);
  // Removing entries could otherwise rehash the map in the middle of the walk and spoil pos. The
  // table is brought to its new size once, after the loop.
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
      // The valid bit has to go with the data, or fillBlock would look for a block that is no
      // longer in memory. It is cleared first because the key lives in the removed entry.
      unmarkBlock(m_validBlocks, m_validBlocksCount, pPair->m_key);
      m_memoryBlocks.RemoveKey(pPair->m_key);
    }
  }
  m_memoryBlocks.EnableAutoRehash();
  m_memoryBlocks.Rehash();
}

// Adapts the wait to how long the last write took: up to 999 ticks doubles it, up to 2,499 raises
// it by about a tenth, up to 10,000 lowers it by about a tenth, and more halves it. From 24, a
// write of 500 ticks gives 48 and one of 12,000 gives 12.
void CCacheFileData::calculateMaxWriteBlockWait(uint32_t startTick, uint32_t endTick) {
  // The unsigned difference stays right when the tick counter wraps: from 0xFFFFFF00 to 0x100 is
  // 512. A negative result means the end lies before the start, and the value is left alone.
  const int32_t d = static_cast<int32_t>(endTick - startTick);
  if (d < 0) return;
  int32_t v = m_maxWriteBlockWait;
  if (d <= 999) {
    v = 2 * v;
  } else if (d >= 10001) {
    v = v / 2;
  } else if (d <= 2499) {
    // Up to 9 a tenth is 0 in integer division, so the value moves by 1 instead; 50 becomes 55.
    v = v <= 9 ? v + 1 : v + v / 10;
  } else {
    v = v <= 9 ? v - 1 : v - v / 10;
  }
  // Keeps the value within 3 to 800: halving 3 gives 1 and is raised to 3, doubling 600 gives
  // 1,200 and is cut to 800.
  m_maxWriteBlockWait = std::max(3, std::min(800, v));
}
