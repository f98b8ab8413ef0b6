// cache-file-read.cpp: opening a cached file's descriptor, reading through
// the cache, flushing and closing (cache-file.h).
//
// Fetch sizing. A missing run of blocks is fetched whole; a descriptor
// that keeps missing fetches at least 8 blocks from its 10th miss on and at
// least 16 from its 20th, and a reader moving backwards (the block after
// the missing one is cached) fetches the window that ends at the missing
// block. A fetch that returns less than the cached size promised (the file
// shrank on the server) ends the read there instead of asking again.
//
// Random access. A read that does not go on where the descriptor's last
// read ended reads nothing ahead (the file's read-ahead window starts
// anew with the next read that goes on), and, unless the block after its
// first one is cached (a reader moving backwards), its fetch sizes start
// anew too: a random reader fetches only the blocks it misses.
#include <algorithm>
#include <cstring>
#include <ctime>

#include "backends/cache/cache-diagnose-hook.h"
#include "backends/cache/cache-file-sys-data.h"
#include "backends/cache/cache-file.h"
#include "portable/sys/tav-tick.h"

using CStr = TAV::CStringT<char>;

namespace {
uint32_t Now() { return static_cast<uint32_t>(time(nullptr)); }
// The whole blocks of `p` from `from` (below `end`, before the file's
// final block) that are ready and fit in `room` bytes.
uint64_t readyWholeBlocks(const CCacheFileData& p, uint64_t from, uint64_t end, uint32_t room) {
  const int64_t nFinal = finalBlockIndexWithSize(p.m_fileSize);
  uint64_t n = 0;
  while (from + n < end && room >= ((n + 1) << kCacheBlockShift) && p.isBlockValid(from + n) &&
         static_cast<int64_t>(from + n) != nFinal) {
    n++;
  }
  return n;
}
bool IsEmptyInfo(const CFileInfo& fi) {
  return fi.sNameA.IsEmpty() && fi.size == -1 && fi.tMod_s == 0 && fi.tCre_s == 0;
}
}  // namespace

CCacheFile::~CCacheFile() {
  if (m_remoteOpen && m_fileRemoteFileSys != nullptr) {
    TavTermErr err;
    CStr text;
    m_fileRemoteFileSys->CloseFile(m_nDescr, err, text);
  }
}

void CCacheFile::noteRemote(uint32_t startTick, int kind) {
  m_lastRemoteTime = Now();
  m_pcacheFileSysData->m_ping.calculatePing(startTick, getTickCountInMilliSec(), kind);
}

void CCacheFile::resetAfterRemoteFailure(const char* reason, CStr& text) {
  CCacheFileData* p = m_pcacheFileData;
  p->doubtRemote();
  if (p->countDirtyBlocks() > 0) {
    cacheLog(m_pcallbacks, kCacheLogInfo, "cache of %s kept after %s: it holds %llu unsent blocks",
             p->m_fileName.GetRawString(), reason, (unsigned long long)p->countDirtyBlocks());
    return;
  }
  TavTermErr e2;
  CStr s2;
  if (!p->resetCache(reason, e2, s2)) text += ", " + s2;
}

CStr CCacheFile::fileName() {
  if (m_pcacheFileData == nullptr) return CStr();
  QzCritSecLock lock(m_pcacheFileData->m_file_cs, "fileName");
  return m_pcacheFileData->m_fileName;
}

int64_t CCacheFile::fileSize() {
  if (m_pcacheFileData == nullptr) return -1;
  QzCritSecLock lock(m_pcacheFileData->m_file_cs, "fileSize");
  return m_pcacheFileData->m_fileSize;
}

bool CCacheFile::openFile(CCacheFileData* file, CCacheFileSysData* data, QzFileSys* remote,
                          uint64_t descr, int64_t size, uint32_t modTime, const CStr& path,
                          int mode, bool replace, bool openNow, bool& opened, CFileInfo* info,
                          CFileInfo* info2, ICopyCallbacks* callbacks,
                          CCacheFileSysDiagnose* diagnose, TavTermErr& err, CStr& text) {
  QzCritSecLock lock(file->m_file_cs, "openFile");
  opened = false;
  TAV_SOFTASSERT(m_nDescr == ~0ULL);
  m_pcallbacks = callbacks;
  m_pdiagnose = diagnose;
  m_fileRemoteFileSys = remote;
  m_pcacheFileData = file;
  m_pcacheFileSysData = data;
  m_nDescr = descr;
  m_openMode = mode;
  m_readAheadBlock = ~0ULL;
  if (replace) file->m_broken = false;
  if (!file->openCacheFile(data, diagnose, size, modTime, path, replace, true, err, text)) {
    m_fileRemoteFileSys = nullptr;
    m_nDescr = ~0ULL;
    return false;
  }
  // Blocks fetched while the version's time was not yet in the past may
  // be of another version of the same size and second: fetched anew.
  if (file->isVersionRacy() && !file->dropRacyBlocks(err, text)) {
    TavTermErr e2;
    CStr s2;
    file->closeCacheFile(true, "open failed", e2, s2);
    m_fileRemoteFileSys = nullptr;
    m_nDescr = ~0ULL;
    return false;
  }
  // A conflict found while opening concerns earlier writers only.
  m_conflictsAtOpen = file->m_conflicts;
  // Unsent blocks (of another descriptor, or found in the table after a
  // stop) go to the server before anything else.
  const bool bDirty = file->countDirtyBlocks() > 0;
  if (file->m_checkedTick != -1 &&
      getTickCountInMilliSec() - static_cast<uint32_t>(file->m_checkedTick) > 4999) {
    openNow = true;
  }
  if (!replace && !openNow && !bDirty) return true;
  const bool bOpened = openFileDelayed(false, info, info2, err, text);
  m_conflictsAtOpen = file->m_conflicts;
  if (!bOpened || !writeDirty(info, "open", err, text)) {
    TavTermErr e2;
    CStr s2;
    if (!file->closeCacheFile(true, "open failed", e2, s2)) text += ", " + s2;
    m_fileRemoteFileSys = nullptr;
    m_nDescr = ~0ULL;
    return false;
  }
  opened = true;
  if (replace) file->m_haveBeenChanged = true;
  return true;
}

bool CCacheFile::sawConflict() const {
  if ((m_openMode & 3) == 0) return false;
  return m_conflictBefore ||
         (m_pcacheFileData != nullptr && m_pcacheFileData->m_conflicts != m_conflictsAtOpen);
}

bool CCacheFile::refuseAfterConflict(TavTermErr& err, CStr& text) const {
  const CCacheFileData* p = m_pcacheFileData;
  if (!sawConflict()) return false;
  err = TavTErr_Failure;
  text.Format(
      "conflict: %s changed on the server under unsent changes, which are kept in the cache; "
      "this descriptor writes no more",
      p->m_fileName.GetRawString());
  return true;
}

bool CCacheFile::openFileDelayed(bool forWrite, CFileInfo* info, CFileInfo* info2, TavTermErr& err,
                                 CStr& text, bool mayLeaveLock) {
  CCacheFileData* p = m_pcacheFileData;
  if (m_remoteOpen) {
    // After a failed or dropped send the open descriptor may be older than
    // a change of the file: it is opened again and compared.
    if (!p->m_remoteDoubt && Now() - m_lastRemoteTime < 60 &&
        (!forWrite || (m_openMode & 3) == 2)) {
      return true;
    }
    TavTermErr e2;
    CStr s2;
    m_fileRemoteFileSys->CloseFile(m_nDescr, e2, s2);
    m_remoteOpen = false;
    m_openMode = (m_openMode & ~0x7C) | 8;
  }
  if (p->m_deletedWhileOpen) {
    // Reopening by name would find nothing, or worse, create the file anew.
    err = TavTerr_NotFound;
    text.Format("file %s was deleted", p->m_fileName.GetRawString());
    return false;
  }
  int nMode = m_openMode | 0x700;
  // The cache reads what it caches: a write-only descriptor opens both ways.
  if (forWrite || (nMode & 3) == 1) {
    nMode = (nMode & ~3) | 2;
    m_openMode = (m_openMode & ~3) | 2;
  }
  CFileInfo outInfo, outInfo2;
  if (!openRemoteSettled(nMode, info2 != nullptr, outInfo, outInfo2, err, text,
                         mayLeaveLock && (nMode & 3) == 0)) {
    return false;
  }
  m_openMode = (m_openMode & ~0x7C) | 8;  // a reopen never creates or truncates
  if (info) *info = outInfo;
  if (info2) *info2 = outInfo2;
  if (!IsEmptyInfo(outInfo) && p->m_remoteSizeAtOpen == -1) p->m_remoteSizeAtOpen = outInfo.size;
  m_remoteOpen = true;
  if (!compareRemote(outInfo, err, text)) return false;
  p->m_checkedTick = static_cast<int32_t>(getTickCountInMilliSec());
  m_pcacheFileSysData->m_readAhead.allowReadAhead(p->m_fileName);
  return true;
}

bool CCacheFile::openRemoteSettled(int mode, bool wantInfo2, CFileInfo& outInfo,
                                   CFileInfo& outInfo2, TavTermErr& err, CStr& text,
                                   bool mayLeaveLock) {
  CCacheFileData* p = m_pcacheFileData;
  CWriteBehind& wb = m_pcacheFileSysData->m_writeBehind;
  for (int nTry = 0;; nTry++) {
    const bool bOwnOnTheWay = wb.countWriteBehindWithPath(p->m_fileName) > 0;
    const bool bLeave = mayLeaveLock && nTry == 0 && !bOwnOnTheWay && p->countDirtyBlocks() == 0 &&
                        !p->anyBlockSent();
    const uint32_t nConfirmations = p->m_confirmations;
    const CStr sPath = p->m_fileName;
    const uint32_t t0 = getTickCountInMilliSec();
    if (bLeave) p->m_file_cs.Unlock();
    const bool bOpened = m_fileRemoteFileSys->OpenFileEx(m_nDescr, sPath, mode, wantInfo2 ? 3 : 1,
                                                         outInfo, outInfo2, err, text);
    if (bLeave) p->m_file_cs.Lock("openRemoteSettled");
    if (!bOpened) {
      noteRemote(t0, 0);
      resetAfterRemoteFailure("open failed", text);
      return false;
    }
    noteRemote(t0, 0);
    if (bLeave && (p->countDirtyBlocks() != 0 || p->anyBlockSent() ||
                   p->m_confirmations != nConfirmations || p->m_fileName != sPath ||
                   wb.countWriteBehindWithPath(p->m_fileName) > 0)) {
      // A write of ours began or was confirmed while the record was on
      // its way: it may show that write; asked anew with the lock held.
      TavTermErr e2;
      CStr s2;
      m_fileRemoteFileSys->CloseFile(m_nDescr, e2, s2);
      mayLeaveLock = false;
      nTry = -1;
      continue;
    }
    if (!bOwnOnTheWay || nTry == 1) return true;
    // Our own requests on their way may have changed the file before or
    // after this record was taken: it says nothing of other writers. Once
    // they are answered (their confirmations carry the server's time and
    // size), the file is opened anew for a record to compare.
    TavTermErr e2;
    CStr s2;
    m_fileRemoteFileSys->CloseFile(m_nDescr, e2, s2);
    CWriteBehindLock hold;
    wb.writeBehindCloseAndLock(p->m_fileName, false, hold, &p->m_file_cs, "reopen to compare");
  }
}

bool CCacheFile::compareRemote(const CFileInfo& remote, TavTermErr& err, CStr& text) {
  CCacheFileData* p = m_pcacheFileData;
  bool bSame = remote.tMod_s == p->m_modTime && remote.size == p->m_remoteSize;
  if (!bSame && p->countDirtyBlocks() == 0 && remote.tMod_s == p->m_modTime &&
      remote.size == p->m_fileSize) {
    p->m_remoteSize = remote.size;
    bSame = true;
  }
  if (!bSame && p->countDirtyBlocks() > 0 && p->m_remoteDoubt && changeIsOurs(remote)) {
    cacheLog(m_pcallbacks, kCacheLogInfo,
             "%s changed on the server by our own write whose answer was lost",
             p->m_fileName.GetRawString());
    p->m_modTime = remote.tMod_s;
    p->m_remoteSize = remote.size;
    bSame = true;
  }
  p->m_remoteDoubt = false;
  p->clearSent();
  if (!bSame) return p->fileChanged(remote.tMod_s, remote.size, err, text);
  if (p->isVersionRacy()) return p->dropRacyBlocks(err, text);
  return true;
}

// The remote file's size is one that our sends could have made, and every
// sent block within it reads back as we sent it (the sent blocks are still
// dirty, so their bytes are the ones sent unless written again since,
// which then shows as a difference).
bool CCacheFile::changeIsOurs(const CFileInfo& remote) {
  CCacheFileData* p = m_pcacheFileData;
  if (!p->anyBlockSent() || remote.size < 0 || remote.size < p->m_remoteSize ||
      remote.size > std::max(p->m_remoteSize, p->m_sentEnd)) {
    return false;
  }
  const uint64_t nBlocks = static_cast<uint64_t>(blockCountWithSize(remote.size));
  TAV::CTavArray<uint8_t> theirs, ours;
  theirs.SetCount(FILE_CACHE_BLOCK_SIZE);
  ours.SetCount(FILE_CACHE_BLOCK_SIZE);
  for (uint64_t b = 0; b < nBlocks; b++) {
    if (!p->isBlockSent(b)) continue;
    if (!p->isBlockDirty(b)) return false;
    const int64_t nAt = static_cast<int64_t>(b << kCacheBlockShift);
    const int64_t nWant =
        std::min<int64_t>(FILE_CACHE_BLOCK_SIZE, std::min(remote.size, p->m_fileSize) - nAt);
    if (nWant <= 0) continue;
    const uint32_t nLen = static_cast<uint32_t>(nWant);
    uint32_t got = 0;
    TavTermErr e2;
    CStr s2;
    bool bCreated = false;
    const uint32_t t0 = getTickCountInMilliSec();
    const bool bRead = m_fileRemoteFileSys->ReadBufPosn(m_nDescr, static_cast<uint64_t>(nAt),
                                                        theirs.GetData(), nLen, got, e2, s2);
    noteRemote(t0, 1);
    if (!bRead || got != nLen || !p->fillBlock(ours.GetData(), nLen, 0, b, bCreated, e2, s2) ||
        memcmp(theirs.GetData(), ours.GetData(), nLen) != 0) {
      return false;
    }
  }
  return true;
}

CCacheFile::SFileState CCacheFile::fileState() const {
  const CCacheFileData* p = m_pcacheFileData;
  return SFileState{p->m_modTime, p->m_fileSize, p->m_broken, p->m_deletedWhileOpen};
}

// Blocks of a read that the read-ahead has on the way and, after them,
// blocks that no one fetches yet: the latter are fetched first, so that
// their round trip overlaps the read-ahead's instead of following it.
bool CCacheFile::fetchBehindReadAhead(uint64_t first, uint64_t end, bool& fetched,
                                      TavTermErr& err, CStr& text) {
  CCacheFileData* p = m_pcacheFileData;
  CReadAhead& ra = m_pcacheFileSysData->m_readAhead;
  bool bAhead = false;
  for (uint64_t j = first; j < end; j++) {
    if (p->isBlockValid(j)) continue;
    if (ra.isBlockReadAhead(p, j)) {
      bAhead = true;
      continue;
    }
    if (!bAhead) return true;
    fetched = true;
    return fetchRun(j, end, err, text);
  }
  return true;
}

bool CCacheFile::fetchRun(uint64_t i, uint64_t end, TavTermErr& err, CStr& text) {
  CCacheFileData* p = m_pcacheFileData;
  // After every wait with the lock left: the cache may have broken meanwhile.
  auto broken = [&] {
    if (p->m_mode != CCacheFileData::mode_broken) return false;
    err = TavTErr_Failure;
    text = "read file error: can not read from broken cache";
    return true;
  };
  // The remote open may leave the lock: what others fetched meanwhile is
  // looked at after it.
  if (!openFileDelayed(false, nullptr, nullptr, err, text, true)) return false;
  // A block another reader is fetching is waited for, not fetched twice;
  // should that fetch fail, this reader fetches it itself.
  const bool bWaited = p->awaitFetchOf(i);
  if (broken()) return false;
  if (p->isBlockValid(i)) return true;
  if (bWaited && !openFileDelayed(false, nullptr, nullptr, err, text)) return false;
  uint64_t t = i + 1;
  while (t < end && !p->isBlockFetching(t) && !p->waitBlockReady(t, p->m_file_cs, m_pcallbacks)) {
    t++;
  }
  uint64_t n = t - i;
  if (m_missCount < 10) {
    m_missCount++;
  } else if (m_missCount < 20) {
    n = std::max<uint64_t>(n, 8);
    m_missCount++;
  } else {
    n = std::max<uint64_t>(n, 16);
  }
  // No more than the server reads at once: the rest of a longer missing
  // run is fetched by the next step of the read.
  n = std::min<uint64_t>(n, kReadAheadMaxWireBlocks);
  uint64_t start = i;
  // Only a cached next block makes a reader that moves backwards: one the
  // read-ahead has on the way or queued belongs to a reader moving on (and
  // waiting for it would drop a queued read-ahead that is about to go).
  if (p->isBlockValid(i + 1)) {
    start = i + 1 >= n ? i + 1 - n : 0;
    n = i + 1 - start;
  }
  TAV::CTavArray<uint8_t>& buf = m_fetchBuf;
  buf.SetCount(n * FILE_CACHE_BLOCK_SIZE);
  m_fetchStart = start;
  m_storedBlock = ~0ULL;
  uint32_t got = 0;
  auto fetch = [&] {
    memset(buf.GetData(), 0, buf.GetCount());
    return m_fileRemoteFileSys->ReadBufPosn(m_nDescr, start << kCacheBlockShift, buf.GetData(),
                                            static_cast<uint32_t>(buf.GetCount()), got, err, text);
  };
  // Listed until the blocks are stored (or the fetch failed): every
  // return below holds the file's lock.
  p->beginFetch(start, n);
  struct SFetchEnd {
    CCacheFileData* p;
    uint64_t first, n;
    ~SFetchEnd() { p->endFetch(first, n); }
  } fetchEnd{p, start, n};
  const uint32_t t0 = getTickCountInMilliSec();
  // The file's lock is left while the blocks are on the way, so that the
  // read-ahead can store its answers meanwhile. Should the file have
  // changed its time, size or storage meanwhile, the blocks are fetched
  // again with the lock held.
  const SFileState before = fileState();
  p->m_file_cs.Unlock();
  bool bOk = fetch();
  p->m_file_cs.Lock("fetchRun");
  if (broken()) return false;
  if (bOk && !(fileState() == before)) bOk = fetch();
  noteRemote(t0, 1);
  auto failed = [&] {
    resetAfterRemoteFailure("read buf posn", text);
    CStr sPrefix;
    sPrefix.Format("cannot read block descr=%llu block=%llu size=%llu, reason: ",
                   (unsigned long long)m_nDescr, (unsigned long long)start, (unsigned long long)n);
    text = sPrefix + text;
    return false;
  };
  if (!bOk) return failed();
  m_pcacheFileSysData->disableDiskCache(got);
  uint64_t nGot = static_cast<uint64_t>(blockCountWithSize(got));
  bool bCreated = false;
  // In a disk mode each run is written with the lock left (other readers
  // meanwhile read what is cached); should the storage or the file's
  // version change during such a write, the run is stored again with the
  // lock held, fetched anew first when the version changed.
  bool bUnlocked = true;
  for (uint64_t k = 0; k < nGot;) {
    // A block written or stored meanwhile is newer than (or as new as)
    // the one fetched; the others go in runs, one disk write each.
    uint64_t nRun = 0;
    while (k + nRun < nGot && !p->isBlockDirty(start + k + nRun) &&
           !p->isBlockValid(start + k + nRun)) {
      nRun++;
    }
    if (nRun == 0) {
      k++;
      continue;
    }
    const uint8_t* pData = buf.GetData() + (k << kCacheBlockShift);
    CCacheFileData::SFetchedWrite w;
    bool bPrepared = false;
    if (bUnlocked &&
        !p->prepareFetchedWrite(pData, start + k, nRun, w, bPrepared, bCreated, err, text)) {
      return false;
    }
    if (!bPrepared) {
      if (!p->storeBlocks(pData, start + k, nRun, false, bCreated, err, text)) return false;
      if (i >= start + k && i < start + k + nRun) m_storedBlock = i;
      k += nRun;
      continue;
    }
    m_storedBlock = ~0ULL;  // what others do meanwhile may change it
    p->m_file_cs.Unlock();
    const bool bWritten = p->writeFetched(w, text);
    p->m_file_cs.Lock("fetchRun");
    if (!bWritten) {
      err = TavTErr_Failure;
      return false;
    }
    if (broken()) return false;
    if (p->finishFetchedWrite(w)) {
      if (i >= w.first && i < w.first + w.n && p->isBlockValid(i) && !p->isBlockDirty(i)) {
        m_storedBlock = i;
      }
      k += w.n;
      continue;
    }
    bUnlocked = false;
    if (!(fileState() == before)) {
      if (!fetch()) return failed();
      nGot = static_cast<uint64_t>(blockCountWithSize(got));
      k = 0;
    }
  }
  if (bCreated && !p->saveTableClean("fetch", err, text)) return false;
  // Blocks inside the size that did not come: the file is shorter now.
  const int64_t nEndGot = static_cast<int64_t>((start << kCacheBlockShift) + got);
  if (got < buf.GetCount() && nEndGot < p->m_fileSize && p->countDirtyBlocks() == 0) {
    p->m_fileSize = nEndGot;
  }
  return p->switchModeToDisk(err, text);
}

bool CCacheFile::readFile(uint64_t position, uint8_t* buffer, uint32_t size, uint32_t& read,
                          bool& fetched, int hint, CFileInfo* info, TavTermErr& err, CStr& text) {
  fetched = false;
  read = 0;
  if (size == 0) return true;
  CCacheFileData* p = m_pcacheFileData;
  if (p == nullptr) {
    err = TavTErr_Failure;
    text = "read file error: can not find file data";
    return false;
  }
  QzCritSecLock lock(p->m_file_cs, "readFile");
  if (p->m_mode == CCacheFileData::mode_broken) {
    err = TavTErr_Failure;
    text = "read file error: can not read from broken cache";
    return false;
  }
  p->m_accessTime = Now();
  if (p->m_broken) {
    err = TavTErr_Failure;
    text.Format("file %s is broken", p->m_fileName.GetRawString());
    return false;
  }
  const bool bChecked = p->m_checkedTick != -1 &&
                        getTickCountInMilliSec() - static_cast<uint32_t>(p->m_checkedTick) < 5000;
  if (!bChecked && !p->m_deletedWhileOpen && !openFileDelayed(false, info, nullptr, err, text)) {
    return false;
  }
  if (!moveToMemory(info, err, text)) return false;
  const uint64_t first = position >> kCacheBlockShift;
  const uint32_t offset = position & 0x7FFF;
  uint64_t end = first + static_cast<uint64_t>(blockCountWithSize(offset + size));
  uint64_t total = p->totalBlockCount();
  if (end > total) {
    if (first > total) return true;
    end = total;
  }
  // A read that does not go on where this descriptor's last read ended
  // (random access) reads nothing ahead, and its misses fetch only what it
  // lacks: the fetch sizes of a reader that keeps missing start anew. A
  // reader moving backwards (the next block is cached) keeps them.
  const bool bOnward =
      m_readAheadBlock == ~0ULL || first == m_readAheadBlock || first + 1 == m_readAheadBlock;
  if (!bOnward && !p->isBlockValid(first + 1)) m_missCount = 0;
  uint32_t remaining = size;
  bool bRetry = false;
  // A read that goes on schedules what follows it before it fetches what
  // it misses itself, so that both are on the way at once.
  if (bOnward) scheduleReadAhead(end, hint, end - first);
  if (!fetchBehindReadAhead(first, end, fetched, err, text)) return false;
  for (uint64_t i = first; i < end && remaining > 0;) {
    // Set by a fetch of block i just now, with the lock held since.
    m_storedBlock = ~0ULL;
    if (!p->waitBlockReady(i, p->m_file_cs, m_pcallbacks)) {
      if (!fetchRun(i, end, err, text)) return false;
      fetched = true;
      total = p->totalBlockCount();
      end = std::min(end, total);
      if (!p->isBlockValid(i)) break;  // the file ended before block i
    }
    const uint32_t inOffset = i == first ? offset : 0;
    const bool bLast = static_cast<int64_t>(i) == finalBlockIndexWithSize(p->m_fileSize);
    const int64_t nBlockLen = bLast ? finalBlockSize(p->m_fileSize) : FILE_CACHE_BLOCK_SIZE;
    uint32_t len = static_cast<uint32_t>(
        std::min<int64_t>(std::max<int64_t>(nBlockLen - inOffset, 0), remaining));
    // Whole blocks ready from here on are read in runs, one disk read each.
    const uint64_t nRun = inOffset == 0 ? readyWholeBlocks(*p, i, end, remaining) : 0;
    bool bCreated = false;
    uint64_t nFilled = 0;
    // The block this read just fetched and stored: its bytes are at hand.
    const bool bAtHand = nRun <= 1 && i == m_storedBlock;
    if (bAtHand) {
      memcpy(buffer + read,
             m_fetchBuf.GetData() + ((i - m_fetchStart) << kCacheBlockShift) + inOffset, len);
    }
    m_storedBlock = ~0ULL;
    if (bAtHand ||
        (nRun > 1 ? p->fillBlocks(buffer + read, i, nRun << kCacheBlockShift, nFilled, err, text)
                  : p->fillBlock(buffer + read, len, inOffset, i, bCreated, err, text))) {
      if (nRun > 1) {
        len = static_cast<uint32_t>(nRun << kCacheBlockShift);
        i += nRun - 1;
      }
      read += len;
      remaining -= len;
      i++;
      bRetry = false;
      continue;
    }
    if (bRetry || p->countDirtyBlocks() > 0) return false;
    TavTermErr e2;
    CStr s2;
    if (!p->resetCache("read file", e2, s2)) {
      text += ", " + s2;
      return false;
    }
    bRetry = true;
  }
  if (p->m_virtualFileLength > p->m_fileSize && remaining > 0) {
    const uint64_t nAt = position + read;
    if (nAt >= static_cast<uint64_t>(p->m_fileSize) &&
        nAt < static_cast<uint64_t>(p->m_virtualFileLength)) {
      const uint32_t nZeros = static_cast<uint32_t>(
          std::min<uint64_t>(remaining, static_cast<uint64_t>(p->m_virtualFileLength) - nAt));
      memset(buffer + read, 0, nZeros);
      read += nZeros;
    }
  }
  if (!bOnward) p->m_readAheadWindow = 0;
  if (bOnward) scheduleReadAhead(end, hint, end - first);
  m_readAheadBlock = end;  // also while the read-ahead is off: where this read ended
  if (m_pdiagnose != nullptr) {
    cachediag::readFile(m_pdiagnose, p->m_fileName, 0,
                        static_cast<int64_t>(validRangeSinceBlock(end)));
  }
  p->cutCacheDataIfNeeded(209715200, 83886080);
  p->m_lastReadTime = Now();
  return true;
}

bool CCacheFile::readFileCached(uint64_t position, uint8_t* buffer, uint32_t size, uint32_t& read) {
  read = 0;
  CCacheFileData* p = m_pcacheFileData;
  if (size == 0 || p == nullptr) return true;
  QzCritSecLock lock(p->m_file_cs, "readFileCached");
  if (p->m_mode == CCacheFileData::mode_broken) return true;
  const uint64_t first = position >> kCacheBlockShift;
  const uint32_t offset = position & 0x7FFF;
  const uint64_t end = std::min<uint64_t>(
      first + static_cast<uint64_t>(blockCountWithSize(offset + size)), p->totalBlockCount());
  uint32_t remaining = size;
  for (uint64_t i = first; i < end && remaining > 0 && p->isBlockValid(i); i++) {
    const uint32_t inOffset = i == first ? offset : 0;
    const bool bLast = static_cast<int64_t>(i) == finalBlockIndexWithSize(p->m_fileSize);
    const int64_t nBlockLen = bLast ? finalBlockSize(p->m_fileSize) : FILE_CACHE_BLOCK_SIZE;
    const uint32_t len = static_cast<uint32_t>(
        std::min<int64_t>(std::max<int64_t>(nBlockLen - inOffset, 0), remaining));
    TavTermErr err;
    CStr text;
    bool bCreated = false;
    if (!p->fillBlock(buffer + read, len, inOffset, i, bCreated, err, text)) break;
    read += len;
    remaining -= len;
  }
  return true;
}

void CCacheFile::scheduleReadAhead(uint64_t block, int hint, uint64_t readBlocks) {
  CReadAhead& ra = m_pcacheFileSysData->m_readAhead;
  if (ra.m_disabled || ra.m_cancelling || block == m_readAheadBlock) return;
  CCacheFileData* p = m_pcacheFileData;
  m_readAheadBlock = block;
  // The window doubles with every read that moves on, and reaches at least
  // two reads of this size ahead and never less than 40 blocks (a read of
  // the kernel's largest, 1 MiB, and more): a window of 10 blocks behind a
  // reader of 1 MiB reads would leave each of its first reads waiting a
  // round trip.
  const int nFloor = static_cast<int>(
      std::min<uint64_t>(150, std::max<uint64_t>(4, 2 * ((readBlocks + 9) / 10))));
  p->m_readAheadWindow = std::max(
      p->m_readAheadWindow == 0 ? 1 : std::min(2 * p->m_readAheadWindow, 150), nFloor);
  p->m_readAheadPosition = static_cast<int64_t>(block);
  uint64_t a = block;
  const int nPasses = p->m_readAheadWindow;
  for (int k = 0; k < nPasses; k++) {
    if (k < nPasses - 1) {
      // Passes whose 10 blocks are all there already are passed over at
      // once, as each would only move on by 10.
      const uint64_t nSpan = 10 * static_cast<uint64_t>(nPasses - 1 - k);
      const uint64_t nSkip = (ra.firstBlockToReadAhead(p, a, nSpan) - a) / 10;
      a += 10 * nSkip;
      k += static_cast<int>(nSkip);
    }
    int64_t start = -1, count = -1;
    const bool bRun = ra.invalidRangeWithinRage(p, a, 10, start, count);
    if (k == nPasses - 1 && nPasses > 10 && count != 10) {
      if (!bRun || static_cast<uint64_t>(start + count) == a + 10) return;
    } else if (!bRun) {
      a += 10;
      continue;
    }
    ra.scheduleReadAhead(p, static_cast<uint64_t>(start), static_cast<uint64_t>(count), hint);
    a = static_cast<uint64_t>(start + count);
  }
}

uint64_t CCacheFile::validRangeSinceBlock(uint64_t block) {
  return countMarkedRun(m_pcacheFileData->m_validBlocks, block);
}

bool CCacheFile::flushFile(CFileInfo& info, bool& infoValid, TavTermErr& err, CStr& text) {
  infoValid = false;
  CCacheFileData* p = m_pcacheFileData;
  if (p == nullptr) {
    err = TavTErr_Failure;
    text = "flush file error: can not find file data";
    return false;
  }
  QzCritSecLock lock(p->m_file_cs, "flushFile");
  if (p->m_deletedWhileOpen) return true;
  // What this descriptor wrote went to a conflict copy: never a success.
  if (refuseAfterConflict(err, text)) return false;
  const bool bDirty = p->countDirtyBlocks() > 0;
  const uint32_t nConfirmations = p->m_confirmations;
  if (!writeDirty(&info, "flush", err, text, true)) return false;
  if (!p->m_haveBeenChanged) return true;
  // What this flush sent or waited for was confirmed with the server's
  // record of the file, and nothing is left unsent: that record is the
  // file's time and size now, as the server's answer to a question would be.
  if (bDirty && p->m_confirmations != nConfirmations && p->countDirtyBlocks() == 0 &&
      !IsEmptyInfo(p->m_confirmedInfo)) {
    info = p->m_confirmedInfo;
    infoValid = true;
    if (p->isDiskMode()) return p->SaveTic("flush", err, text);
    return p->switchModeToDisk(err, text);
  }
  // Nothing was left to send (an fsync sent it all before, as a database
  // does before it closes): the time and size the server confirmed for our
  // writes are still the file's. Only those two go to the tree (no
  // creation time: the cached attributes stay as they are).
  if (!bDirty && p->countDirtyBlocks() == 0 && p->m_confirmations != 0 && !p->m_remoteDoubt &&
      p->m_remoteSize >= 0 && p->m_remoteSize == p->m_fileSize && p->m_modTime != 0 &&
      p->m_modTime != 0xFFFFFFFF) {
    info.Empty();
    info.SetFile();
    info.size = p->m_remoteSize;
    info.tMod_s = p->m_modTime;
    info.tCre_s = 0;
    infoValid = true;
    if (p->isDiskMode()) return p->SaveTic("flush", err, text);
    return p->switchModeToDisk(err, text);
  }
  const uint32_t t0 = getTickCountInMilliSec();
  if (m_fileRemoteFileSys->GetInfo(p->m_fileName, info, err, text)) {
    infoValid = true;
    p->m_modTime = info.tMod_s;
    p->m_remoteSize = info.size;
  }
  noteRemote(t0, 0);
  if (p->isDiskMode()) return p->SaveTic("flush", err, text);
  return p->switchModeToDisk(err, text);
}

bool CCacheFile::closeFile(bool& remoteClosed, CFileInfo& info, bool& deleted, TavTermErr& err,
                           CStr& text) {
  remoteClosed = deleted = false;
  CCacheFileData* p = m_pcacheFileData;
  if (p == nullptr) return true;
  QzCritSecLock lock(p->m_file_cs, "closeFile");
  bool bOk = true;
  if (p->m_deletedWhileOpen && p->m_handleOpenCounter == 1) {
    p->resetDirty();  // nothing goes to a file that no longer exists
  }
  if (p->m_mode != CCacheFileData::mode_broken && !writeDirty(&info, "close", err, text)) {
    // The unsent blocks stay dirty (and go to the table with the cache's
    // close below); the descriptor still closes, the failure is returned.
    // A conflict took them to a conflict copy: the cache then holds the
    // server's version and is not broken.
    if (p->countDirtyBlocks() > 0) p->m_broken = true;
    bOk = false;
  }
  if (m_remoteOpen) {
    const bool bDeleted = p->m_deletedWhileOpen;
    if (bDeleted) {
      info.Empty();
      deleted = true;
    }
    TavTermErr e2;
    CStr s2;
    const uint32_t t0 = getTickCountInMilliSec();
    const bool bClosed =
        m_fileRemoteFileSys->CloseFileEx(m_nDescr, p->m_fileName, bDeleted ? 0 : 1, info, e2, s2);
    noteRemote(t0, 0);
    m_remoteOpen = false;
    if (bClosed) {
      remoteClosed = true;
      if (!IsEmptyInfo(info) && !bDeleted && p->countDirtyBlocks() == 0) {
        if (info.tMod_s != p->m_modTime || info.size != p->m_fileSize) {
          // Every block is sent and every answer taken, yet the close sees
          // another version: another client changed the file while it was
          // open (the kernel sends the close after close(2) has returned,
          // so it can reach the server after another's write began). The
          // cached blocks are of the version before; kept under the new
          // size and time they would make a mix of both versions, which no
          // later check tells apart from the server's copy, and the check
          // of the version before would keep the new size unasked.
          TavTermErr e3;
          CStr s3;
          if (!p->fileChanged(info.tMod_s, info.size, e3, s3) && bOk) {
            err = e3;
            text = s3;
            bOk = false;
          }
        } else {
          p->m_modTime = info.tMod_s;
          p->m_fileSize = p->m_remoteSize = info.size;
        }
        p->m_remoteSizeAtClose = info.size;
      }
    } else if (bOk) {
      resetAfterRemoteFailure("close file failed", s2);
      err = e2;
      text = s2;
      bOk = false;
    }
  }
  m_fileRemoteFileSys = nullptr;
  m_nDescr = ~0ULL;
  m_missCount = 0;
  TavTermErr e3;
  CStr s3;
  if (p->m_mode != CCacheFileData::mode_broken && !p->switchModeToDisk(e3, s3) && bOk) {
    err = e3;
    text = s3;
    bOk = false;
  }
  if (p->m_deletedWhileOpen) info.Empty();
  if (!p->closeCacheFile(true, "close", e3, s3)) {
    if (bOk) {
      err = e3;
      text = s3;
    } else {
      text += ", " + s3;
    }
    bOk = false;
  }
  if (p->m_handleOpenCounter == 0) m_pcacheFileSysData->m_writeBehind.closeKeptOfClosedFile(p);
  // What this descriptor saw stays known once it is closed (the mounter
  // asks, to carry it over to the descriptor that opens in its place).
  if (sawConflict()) m_conflictBefore = true;
  m_pcacheFileData = nullptr;
  return bOk;
}

bool CCacheFile::closeRemoteFile(TavTermErr& err, CStr& text) {
  if (!m_remoteOpen) return true;
  const uint32_t t0 = getTickCountInMilliSec();
  const bool bOk = m_fileRemoteFileSys->CloseFile(m_nDescr, err, text);
  m_remoteOpen = false;
  noteRemote(t0, 0);
  return bOk;
}
