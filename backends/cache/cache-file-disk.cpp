// cache-file-disk.cpp: the cache files of one cached file on disk: the
// first open and last close of a file's cache, the ".table" record, the
// single data file and the slice files (cache-file-data.h; the layout is in
// FORMAT.md beside this file).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "backends/cache/cache-file-data.h"
#include "backends/cache/cache-file-sys-data.h"
#include "portable/files/tav-file-ops.h"
#include "portable/files/tav-file-query.h"
#include "portable/files/tav-file-stream.h"
#include "portable/formats/tav-tic.h"
#include "portable/sys/tav-tick.h"

using CStr = TAV::CStringT<char>;

namespace {
// The clock in whole seconds, cut to 32 bits to fit the access time fields of the table and of the
// slices.
uint32_t Now() { return static_cast<uint32_t>(time(nullptr)); }

// A stop while the single data file became slice 0 leaves it as "<E>.tmp",
// with or without the new, still empty folder "<E>", and the table still
// describes the single file: the file goes back to its name, so that its
// blocks, unsent ones too, are read again rather than reset away. True
// when it was put back.
bool PutBackMovedAside(const CStr& sData, const CStr& sTmp, const CStr& sTable) {
  if (!TavIsFile(sTmp) || !TavIsFile(sTable)) return false;
  // A folder that already holds something makes rmdir fail. That result is not looked at: the
  // existence check below then finds the folder still there and nothing is moved over it.
  if (TavIsFolder(sData)) ::rmdir(sData.GetRawString());  // only when empty
  TavTermErr err;
  CStr text;
  return !TavDoesItemExist(sData) && QzMoveFile(sTmp, sData, err, text);
}

}  // namespace

// Puts the path, with a slash added, on the shared m_cleanupBlocked list for the life of the
// object. The methods below hold one of these while they create a folder and put a file in it, so
// it must be declared before the folder is made and live until the file is there.
CAutoBlockCleanup::CAutoBlockCleanup(CCacheFileSysData* data, const CStr& path)
    : m_data(data), m_path(path + "/") {
  QzCritSecLock lock(m_data->m_cleanupBlocked_cs, "CAutoBlockCleanup");
  m_data->m_cleanupBlocked.Add(m_path);
}

CAutoBlockCleanup::~CAutoBlockCleanup() {
  QzCritSecLock lock(m_data->m_cleanupBlocked_cs, "~CAutoBlockCleanup");
  // The same path may be on the list more than once when two blocks overlap. Only the first match
  // is taken off, so the entry of the other block stays until its own destructor runs.
  for (size_t i = 0; i < m_data->m_cleanupBlocked.GetCount(); i++) {
    if (m_data->m_cleanupBlocked[i] == m_path) {
      m_data->m_cleanupBlocked.RemoveAt(i);
      break;
    }
  }
}

// --- open and close --------------------------------------------------------

bool CCacheFileData::tableListsUnsent() const { return tableAtListsUnsent(localPath(".table")); }

// Reads the table into a throwaway object, so no open cache is changed. A table that is missing or
// cannot be opened gives false; one that opens but does not parse gives true.
bool CCacheFileData::tableAtListsUnsent(const CStr& table) {
  CCacheFileData probe(nullptr, nullptr);
  TavFileStream stream(table);
  TavTermErr err;
  CStr text;
  if (!TavIsFile(table) || !stream.Open(true, err, text)) return false;
  // A table that cannot be read may list them too.
  return !probe.GetTic(stream, err, text) || probe.countDirtyBlocks() > 0;
}

// Gives the remote path stored in field 'k' of the table. The result is empty when the table is
// missing, cannot be opened or parsed, or has no such field, so an empty path does not tell these
// cases apart.
CStr CCacheFileData::recordedPathAt(const CStr& table) {
  CCacheFileData probe(nullptr, nullptr);
  TavFileStream stream(table);
  TavTermErr err;
  CStr text;
  if (!TavIsFile(table) || !stream.Open(true, err, text) || !probe.GetTic(stream, err, text))
    return CStr();
  return probe.m_recordedPath;
}

// Rewrites a table so that its field 'k' names the given path, by reading the record into a probe
// and writing it out again. It returns true without writing when the table cannot be read, when
// the path is already recorded, or when the escaped path is no key name and so needs no record.
bool CCacheFileData::recordPathAt(const CStr& table, const CStr& path, TavTermErr& err,
                                  CStr& text) {
  CCacheFileData probe(nullptr, nullptr);
  {
    TavFileStream stream(table);
    // A failed read counts as success here, so its error goes into separate variables and the
    // caller's err and text stay as they were.
    TavTermErr e2;
    CStr s2;
    if (!TavIsFile(table) || !stream.Open(true, e2, s2) || !probe.GetTic(stream, e2, s2))
      return true;
  }
  // PutTic takes field 'k' from m_fileName, not from m_recordedPath, so the new path has to be set
  // here before the record is written.
  probe.m_fileName = path;
  if (probe.m_recordedPath == path || !cacheHasKeyName(cacheEscapePath(path, false))) return true;
  CStr sRecord;
  TavStrStream out(sRecord);
  if (!out.Open(false, err, text) || !probe.PutTic(out, err, text)) return false;
  CCacheTableFiles files;
  const bool bOk = files.save(table, sRecord, err, text);
  files.close(true);
  return bOk;
}

// Loads this object from its table and tells the two failures apart through the texts the caller
// passes in. openCacheFile compares those texts with strcmp: a table that opened but did not parse
// is kept aside first, while one that could not be opened goes straight to the reset. Changing a
// text there means changing the comparison too.
bool CCacheFileData::readTable(const char* noFileReason, const char* badReason,
                               const char*& reason) {
  TavFileStream stream(localPath(".table"));
  TavTermErr err;
  CStr text;
  if (!stream.Open(true, err, text)) {
    localFileSystemError(m_pcallbacks,
                         "cannot open cache file: cannot open table file: %s, error %s",
                         m_fileName.GetRawString(), text.GetRawString());
    reason = noFileReason;
    return false;
  }
  if (!GetTic(stream, err, text)) {
    localFileSystemError(m_pcallbacks,
                         "cannot open cache file: cannot read table file: %s, error %s",
                         m_fileName.GetRawString(), text.GetRawString());
    reason = badReason;
    return false;
  }
  return true;
}

// Judges the cache on disk through a second object that has just the name in common with this one,
// so the state of an open file is not disturbed. It gives false for a broken or missing disk cache
// and for a table that cannot be read.
bool CCacheFileData::isStoredCacheCompletly() const {
  CCacheFileData stored(m_pcacheFileSysData, m_pcallbacks);
  stored.m_fileName = m_fileName;
  int nMode = mode_in_memory;
  TavTermErr err;
  CStr text;
  if (!stored.detectCacheFileMode(nMode, err, text)) return false;
  if (nMode != mode_on_disk_single && nMode != mode_on_disk_sliced) return false;
  const char* reason = nullptr;
  return stored.readTable("", "", reason) && stored.isFileCachedCompletly();
}

// The first open clears the state, finds the mode on disk, reads the table, compares its version
// with the caller's size and time, and validates the data. The variable reason carries the
// outcome: while it is null the stored cache is still usable, and once it is set the open ends in
// resetCache. Later opens just count.
bool CCacheFileData::openCacheFile(CCacheFileSysData* data, CCacheFileSysDiagnose* diagnose,
                                   int64_t size, uint32_t modTime, const CStr& path, bool replace,
                                   bool handle, TavTermErr& err, CStr& text) {
  TAV_SOFTASSERT(m_openCounter >= 0);
  // A nested open does not compare versions, since the blocks are in use. It fills in a size or
  // time that was still unknown, and the size only while no block is dirty, because unsent writes
  // may have given the file a length of its own.
  if (m_openCounter >= 1) {
    if (m_dirtyBlocksCount == 0 && m_fileSize == -1) m_fileSize = size;
    if (m_modTime == 0xFFFFFFFF) m_modTime = modTime;
    incrementOpenCounter(handle, "reopen");
    return true;
  }
  init();
  m_unsentOnDisk = false;
  m_cleanSince = 0;
  m_remoteDoubt = false;
  m_pdiagnose = diagnose;
  m_fileSize = m_remoteSize = size;
  m_virtualFileLength = -1;
  m_modTime = modTime;
  m_accessTime = Now();
  m_pcacheFileSysData = data;
  m_haveBeenChanged = false;
  m_remoteSizeAtOpen = m_remoteSizeAtClose = -1;
  m_fileName = path;
  const int nCacheMode = cacheMode();
  if ((nCacheMode == CCacheFileSysData::diskcache_disabled ||
       nCacheMode == CCacheFileSysData::diskcache_no_storage) &&
      !tableListsUnsent()) {
    incrementOpenCounter(handle, "open");
    m_mode = mode_in_memory_permanently;
    return true;
  }
  // With the disk cache off a table is still read when it lists unsent
  // blocks (or cannot be read): they are sent (or kept as a conflict, or
  // kept aside) like any others.
  const char* reason = nullptr;
  int nMode = mode_in_memory;
  if (!detectCacheFileMode(nMode, err, text)) reason = "open data detect broken";
  // A table beside no data file or beside a folder: perhaps a switch to
  // slices that a stop cut short.
  if (reason == nullptr && (nMode == mode_broken || nMode == mode_on_disk_sliced) &&
      PutBackMovedAside(localPath(), localPath(".tmp"), localPath(".table")) &&
      !detectCacheFileMode(nMode, err, text))
    reason = "open data detect broken";
  if (reason == nullptr && nMode == mode_on_disk_single) {
    if (readTable("open data broken table (no file)", "open data broken table", reason)) {
      if (!QzOpenLocalFileForReadWriteLockMode(localPath(), 7, kCacheFileMode, m_localScope, err,
                                               text)) {
        localFileSystemError(m_pcallbacks,
                             "cannot open cache file: cannot open cache data file: %s, error %s",
                             m_fileName.GetRawString(), text.GetRawString());
        reason = "open data no data";
      }
      m_mode = mode_on_disk_single;
    }
  } else if (reason == nullptr && nMode == mode_on_disk_sliced) {
    if (readTable("open sliced data file broken table (no file)", "open sliced data broken table",
                  reason)) {
      // The mode must be set first, because finishSwitchToSlices does nothing in another mode.
      m_mode = mode_on_disk_sliced;
      finishSwitchToSlices();
    }
  } else if (reason == nullptr && nMode == mode_broken) {
    // A table without its data (or beside something that is neither file
    // nor folder) that lists unsent blocks is kept aside and reported like
    // an unreadable one, never reset away in silence.
    reason = tableListsUnsent() ? "open data missing" : "open data detect broken";
  }
  const bool bDataGone = reason != nullptr && strcmp(reason, "open data missing") == 0;
  if (reason != nullptr && (bDataGone || strcmp(reason, "open data broken table") == 0 ||
                            strcmp(reason, "open sliced data broken table") == 0)) {
    // A table that cannot be read may list unsent blocks: kept aside.
    m_localScope.Close();
    if (!keepUnreadableCache(err, text, bDataGone)) {
      switchModeBroken(reason);
      return false;
    }
    // The failed read may have filled some of the fields, so they are cleared. The variable reason
    // stays set, and the open goes on to resetCache below.
    init();
  }
  if (reason == nullptr && isDiskMode()) {
    // The table's content must still be the remote file's: compare what
    // the server last confirmed (not the local size of unsent writes).
    const int64_t nKnown = m_dirtyBlocksCount > 0 ? m_remoteSize : m_fileSize;
    // A size of -1 or a time of 0xFFFFFFFF means the caller does not know the version, and then
    // the cache is kept unless replace is set. Example: the table has a local size of 50000 with
    // unsent blocks and a confirmed size of 40000. A caller size of 40000 matches, while comparing
    // the local size would have thrown the unsent blocks away.
    if (replace || (size != -1 && modTime != 0xFFFFFFFF &&
                    (nKnown != size || m_modTime == 0xFFFFFFFF || m_modTime != modTime))) {
      reason = "open sliced data file changed";
    }
  }
  if (reason == nullptr) {
    bool bValid = true;
    if (!validateCacheDataFile(bValid, err, text)) return false;
    if (bValid) {
      incrementOpenCounter(handle, "open");
      if (m_dirtyBlocksCount > 0) {
        cacheLog(m_pcallbacks, kCacheLogInfo, "cache of %s holds %llu unsent blocks",
                 m_fileName.GetRawString(), (unsigned long long)m_dirtyBlocksCount);
      }
      return true;
    }
    reason = "open data validation failed";
  }
  if (!resetCache(reason, err, text)) {
    m_localScope.Close();
    switchModeBroken(reason);
    return false;
  }
  // Reading the table may have overwritten the values set at the top, so the caller's size and
  // time are put in again for the new, empty cache.
  m_fileSize = m_remoteSize = size;
  m_modTime = modTime;
  incrementOpenCounter(handle, "open");
  return true;
}

// Takes one open off the count, and on the last one persists dirty blocks, closes the data and
// saves the table. A failure of persistDirty does not stop the close; it just makes the result
// false.
bool CCacheFileData::closeCacheFile(bool handle, const char* reason, TavTermErr& err, CStr& text) {
  // This runs when the last handle goes, even if other opens without a handle still hold the file.
  if (handle && m_handleOpenCounter == 1) {
    m_pcacheFileSysData->m_readAhead.scheduleSoftClose(this);
    m_virtualFileLength = -1;
  }
  decrementOpenCounter(handle, "close");
  if (m_openCounter > 0) return true;
  // The change in size is reported when both sizes are known. With 100000 at open and 165536 at
  // close, 65536 is added; a cache that shrank gives a negative number.
  if (m_remoteSizeAtOpen != -1 && m_remoteSizeAtClose != -1 &&
      m_remoteSizeAtOpen != m_remoteSizeAtClose) {
    m_pcacheFileSysData->updateDiskCacheInformation(m_fileName,
                                                    m_remoteSizeAtClose - m_remoteSizeAtOpen);
  }
  // Noted before the close, which ends in init(), so that the object still tells after the close
  // whether blocks were left unsent at this point.
  m_unsentOnDisk = m_dirtyBlocksCount > 0;
  bool bOk = persistDirty(err, text);
  if (!closeCacheDataFile(reason, err, text)) {
    init();
    bOk = false;
  }
  m_deletedWhileOpen = false;
  return bOk;
}

// Closes the data handles first, then writes the table if the cache is on disk, and ends in init()
// on both paths. A failed save is returned, but the handles are released and the state is cleared
// all the same.
bool CCacheFileData::closeCacheDataFile(const char*, TavTermErr& err, CStr& text) {
  m_accessTime = Now();
  m_localScope.Close();
  closeSlicesFiles();
  if (isDiskMode()) {
    const bool bOk = SaveTic("close", err, text);
    // With m_tableSaved off, the first saveTableClean after the next open writes at once instead
    // of waiting for the delay to pass.
    m_tableSaved = m_tableCleanPending = false;
    m_tableFiles.close(true);
    init();
    return bOk;
  }
  m_tableFiles.close(true);
  if (m_memoryBlocks.GetCount() > 6400) m_pcacheFileSysData->cleanInMemoryAfterDelay();
  init();
  return true;
}

// --- the table -------------------------------------------------------------

bool CCacheFileData::SSliceFile::PutTic(TavStream& s, TavTermErr& err, CStr& text) const {
  return PutTicChar(s, '[', err, text) && PutTicUInt64No(s, 'a', m_startBlock, err, text) &&
         PutTicUInt64No(s, 'b', m_blockCount, err, text) &&
         PutTicUInt32No(s, 'e', m_dwAccessTime, err, text) && PutTicChar(s, ']', err, text);
}

// Reads the tagged fields in whatever order they come, up to the closing bracket, and skips tags
// it does not know. A field that is absent keeps the all-ones value set at the start.
bool CCacheFileData::SSliceFile::GetTic(TavStream& s, TavTermErr& err, CStr& text) {
  m_startBlock = m_blockCount = ~0ULL;
  m_dwAccessTime = 0xFFFFFFFF;
  if (!GetTicObjPrefix(s, '[', err, text)) return false;
  for (;;) {
    unsigned char ch = 0;
    if (!s.GetChar(ch, err, text)) return false;
    if (ch == ']') return true;
    bool bOk;
    switch (ch) {
      case 'a':
        bOk = GetTicUInt64No(s, 'a', m_startBlock, err, text);
        break;
      case 'b':
        bOk = GetTicUInt64No(s, 'b', m_blockCount, err, text);
        break;
      case 'e':
        bOk = GetTicUInt32No(s, 'e', m_dwAccessTime, err, text);
        break;
      default:
        bOk = GetTicSkip(s, static_cast<char>(ch), 0, err, text);
        break;
    }
    if (!bOk) return false;
  }
}

// Writes the record as tagged fields between brackets, the form TicRead takes back. The tags 'h',
// 'j' and 'k' are left out when they have nothing to say, so GetTic must reset them before
// reading. A new field needs a tag not yet used here and a case in TicRead.
bool CCacheFileData::PutTic(TavStream& s, TavTermErr& err, CStr& text) const {
  // A stored time of 0xFFFFFFFF would make openCacheFile discard the cache as soon as a caller
  // knows the version.
  TAV_SOFTASSERT(m_fileSize != -1);
  TAV_SOFTASSERT(m_modTime != 0xFFFFFFFF);
  bool bOk = PutTicChar(s, '[', err, text) &&
             PutTicUInt64No(s, 'a', static_cast<uint64_t>(m_fileSize), err, text) &&
             PutTicUInt32No(s, 'b', m_modTime, err, text) && PutTicChar(s, 'c', err, text) &&
             m_validBlocks.PutTic(s, err, text) && PutTicChar(s, 'g', err, text) &&
             m_zeroBlocks.PutTic(s, err, text) && PutTicUInt32No(s, 'd', m_accessTime, err, text) &&
             PutTicChar(s, 'e', err, text) && PutTicChar(s, '{', err, text) &&
             PutTicInt32No(s, static_cast<int32_t>(m_slices.GetCount()), err, text);
  // The separator follows each slice, the last one too: two slices give count, slice, '|', slice,
  // '|', '}'. ReadSlices insists on exactly this.
  for (size_t i = 0; bOk && i < m_slices.GetCount(); i++) {
    bOk = m_slices[i].PutTic(s, err, text) && PutTicChar(s, '|', err, text);
  }
  bOk = bOk && PutTicChar(s, '}', err, text);
  // The unsent blocks and the size the server last confirmed.
  if (bOk && m_dirtyBlocksCount > 0) {
    bOk = PutTicChar(s, 'h', err, text) && m_dirtyBlocks.PutTic(s, err, text);
  }
  // A confirmed size of -1 goes out as 18446744073709551615 and is cast back to -1 on reading,
  // where GetTic replaces it with the file size.
  bOk = bOk && PutTicUInt64No(s, 'i', static_cast<uint64_t>(m_remoteSize), err, text);
  // Blocks fetched while the version's time was racy: fetched anew at the
  // next open.
  if (bOk && isVersionRacy()) bOk = PutTicUInt32No(s, 'j', m_cleanSince, err, text);
  // The remote path, where a name too long for the local disk stands as
  // its key in the cache folder.
  if (bOk && cacheHasKeyName(cacheEscapePath(m_fileName, false))) {
    bOk = PutTicChar(s, 'k', err, text) && PutTicCStringA(s, m_fileName, err, text);
  }
  return bOk && PutTicChar(s, ']', err, text);
}

namespace {

// Reads the count and then exactly that many slices, each with its separator. A failure leaves the
// list partly filled, so the caller must drop the whole record.
bool ReadSlices(TavStream& s, TAV::CTavArray<CCacheFileData::SSliceFile>& slices, TavTermErr& err,
                CStr& text) {
  slices.RemoveAll();
  uint32_t nCount = 0;
  unsigned char ch = 0;
  if (!GetTicObjPrefix(s, '{', err, text) || !GetTicUInt32No(s, 'e', nCount, err, text)) {
    return false;
  }
  // Bounds the loop and the memory it takes when the count in the table is damaged. 65535 slices
  // still pass, 65536 do not.
  if (nCount > 65535) {
    err = TavTErr_Failure;
    text.Format("too many generations: %ld", static_cast<long>(nCount));
    return false;
  }
  for (uint32_t i = 0; i < nCount; i++) {
    CCacheFileData::SSliceFile slice;
    if (!slice.GetTic(s, err, text) || !s.GetChar(ch, err, text)) return false;
    if (ch != '|') {
      err = TavTErr_Failure;
      text.Format("bad char after array element: %c", ch);
      return false;
    }
    slices.Add(slice);
  }
  if (!s.GetChar(ch, err, text)) return false;
  if (ch != '}') {
    err = TavTErr_Failure;
    text.Format("bad char after array: %c", ch);
    return false;
  }
  return true;
}

}  // namespace

// Loops over the tags until the closing bracket and stores each value straight into the member. A
// tag that is absent leaves its member as it was, and after a failure the object holds a mix of
// old and new values. Unknown tags are skipped, so a table with further fields still reads.
bool CCacheFileData::TicRead(TavStream& s, TavTermErr& err, CStr& text) {
  if (!GetTicObjPrefix(s, '[', err, text)) return false;
  for (;;) {
    unsigned char ch = 0;
    if (!s.GetChar(ch, err, text)) return false;
    if (ch == ']') return true;
    uint64_t n = 0;
    bool bOk;
    switch (ch) {
      case 'a':
        bOk = GetTicUInt64No(s, 'a', n, err, text);
        m_fileSize = static_cast<int64_t>(n);
        break;
      case 'b':
        bOk = GetTicUInt32No(s, 'b', m_modTime, err, text);
        break;
      case 'c':
        bOk = m_validBlocks.GetTic(s, err, text);
        break;
      case 'd':
        bOk = GetTicUInt32No(s, 'd', m_accessTime, err, text);
        break;
      case 'g':
        bOk = m_zeroBlocks.GetTic(s, err, text);
        break;
      case 'e':
        bOk = ReadSlices(s, m_slices, err, text);
        // The methods here set this to ~0 whenever they change m_slices, a value that no real
        // count has. Code that adds or removes a slice must do the same.
        m_sliceIndexCount = ~size_t{0};
        break;
      case 'h':
        bOk = m_dirtyBlocks.GetTic(s, err, text);
        break;
      case 'i':
        bOk = GetTicUInt64No(s, 'i', n, err, text);
        m_remoteSize = static_cast<int64_t>(n);
        break;
      case 'j':
        bOk = GetTicUInt32No(s, 'j', m_cleanSince, err, text);
        break;
      case 'k':
        bOk = GetTicCStringA(s, 'k', m_recordedPath, err, text);
        break;
      default:
        bOk = GetTicSkip(s, static_cast<char>(ch), 0, err, text);
        break;
    }
    if (!bOk) return false;
  }
}

// Reads the record and then makes the members agree with each other: the counts are taken from the
// bitmaps, the bitmaps get matching lengths, and dirty marks without valid data are dropped.
bool CCacheFileData::GetTic(TavStream& s, TavTermErr& err, CStr& text) {
  // The record may lack these fields, and TicRead leaves absent ones alone, so values from an
  // earlier read would otherwise survive.
  resizeBlob(m_dirtyBlocks, 0);
  m_remoteSize = -1;
  m_cleanSince = 0;
  m_recordedPath.Empty();
  if (!TicRead(s, err, text)) return false;
  m_validBlocksCount = countMarkedBlocks(m_validBlocks);
  // The bitmaps fit the last valid or zero block: dirty marks count only on
  // valid blocks, so that a record written again reads back the same.
  const int64_t nLast = std::max<int64_t>(
      {indexOfLastMarkedBlock(m_validBlocks), indexOfLastMarkedBlock(m_zeroBlocks), 0});
  // Only blocks that hold data may stay dirty.
  CTavBlob dirty = m_dirtyBlocks;
  resizeBlobToFit(m_validBlocks, static_cast<uint64_t>(nLast), true);
  resizeBlobToFit(m_zeroBlocks, static_cast<uint64_t>(nLast), true);
  // A bitmap holds eight blocks to the byte, and these four follow the length of the valid one, so
  // that a block number fits all of them.
  resizeBlob(m_dirtyBlocks, m_validBlocks.GetLength());
  resizeBlob(m_readAheadBlocks, m_validBlocks.GetLength());
  resizeBlob(m_writeBehindBlocks, m_validBlocks.GetLength());
  resizeBlob(m_sentBlocks, m_validBlocks.GetLength());
  m_sentEnd = -1;
  memset(m_dirtyBlocks.GetData(), 0, m_dirtyBlocks.GetLength());
  m_dirtyBlocksCount = 0;
  // Sets the marks again one by one so that the count is built up along with them. Example: with
  // blocks 0 to 3 valid and blocks 3 and 5 marked dirty in the table, block 3 is kept, block 5 is
  // dropped and the count is 1.
  for (uint64_t b = 0; b < dirty.GetLength() * 8; b++) {
    if (isBlockMarked(dirty, b) && isBlockValid(b))
      setBlockBit(m_dirtyBlocks, m_dirtyBlocksCount, b);
  }
  // Without a confirmed size in the table, the file size stands in for it in the version check of
  // openCacheFile.
  if (m_remoteSize == -1) m_remoteSize = m_fileSize;
  return true;
}

// Builds the whole record in memory before the disk is touched, so a record that cannot be written
// out leaves the stored table as it was. The folder comes next, then the file. The time and flags
// for saveTableClean change only after success.
bool CCacheFileData::SaveTic(const char* reason, TavTermErr& err, CStr& text) {
  (void)reason;
  const CStr sTable = localPath(".table");
  m_tableRecord.Empty();
  TavStrStream stream(m_tableRecord);
  if (!stream.Open(false, err, text) || !PutTic(stream, err, text)) {
    localFileSystemError(m_pcallbacks, "save cache tic: put table to disk %s, error %s",
                         m_fileName.GetRawString(), text.GetRawString());
    return false;
  }
  CStr sFolder, sName;
  itemAndFolderFromPath(sTable, sFolder, sName);
  CAutoBlockCleanup block(m_pcacheFileSysData, sFolder);
  // While the table's files are held, their folder exists.
  if (!m_tableFiles.holds(sTable) && !sFolder.IsEmpty() &&
      !ZmCreateFolderPath(sFolder, kCacheFolderMode, err, text) && err != TavTErr_AlreadyExists) {
    localFileSystemError(m_pcallbacks, "save cache tic: put table to disk %s, folder error %s",
                         m_fileName.GetRawString(), text.GetRawString());
    return false;
  }
  if (!m_tableFiles.save(sTable, m_tableRecord, err, text)) {
    localFileSystemError(m_pcallbacks, "save cache tic: put table to disk %s, error %s",
                         m_fileName.GetRawString(), text.GetRawString());
    return false;
  }
  m_tableSavedTick = getTickCountInMilliSec();
  m_tableSaved = true;
  m_tableCleanPending = false;
  return true;
}

// Saves the table unless it was saved a short while ago. In that case it returns true with nothing
// written and sets m_tableCleanPending; the next SaveTic, at the latest the one in
// closeCacheDataFile, writes the current state and clears the flag.
bool CCacheFileData::saveTableClean(const char* reason, TavTermErr& err, CStr& text) {
  if (!isDiskMode()) return true;
  if (m_tableSaved && getTickCountInMilliSec() - m_tableSavedTick < kCacheCleanTableDelayMs) {
    m_tableCleanPending = true;
    return true;
  }
  return SaveTic(reason, err, text);
}

// --- slices ----------------------------------------------------------------

CStr CCacheFileData::slicePathWithSlice(const SSliceFile& slice) const {
  // The start block is the identity of a slice: it names the file, so a slice starting at block 64
  // is slice_64.dat, and it is also the key of the open handles. It must not change once the file
  // exists.
  CStr s;
  s.Format("%s/slice_%llu.dat", escapedName().GetRawString(),
           (unsigned long long)slice.m_startBlock);
  return s;
}

// Makes sure the slice has an open handle in m_localScopeSliced. An open slice returns at once, so
// callers may ask before each read or write.
bool CCacheFileData::openSlice(const SSliceFile& slice, TavTermErr& err, CStr& text) {
  if (m_localScopeSliced.Lookup(slice.m_startBlock) != nullptr) return true;
  CAutoBlockCleanup block(m_pcacheFileSysData, localPath());
  auto* pHandle = new CTavHandle();
  const CStr sPath =
      itemPathFromName(m_pcacheFileSysData->m_localCachePath, slicePathWithSlice(slice));
  // The folder is made when the open finds it missing (a file read at
  // random places opens a new slice for nearly every read).
  bool bOpened = QzOpenLocalFileForReadWriteLockMode(sPath, 7, kCacheFileMode, *pHandle, err, text);
  if (!bOpened && err == TavTerr_NotFound) {
    if (!ZmCreateFolderPath(localPath(), kCacheFolderMode, err, text) &&
        err != TavTErr_AlreadyExists) {
      localFileSystemError(m_pcallbacks, "cannot open slice: cannot create folder: %s, error %s",
                           m_fileName.GetRawString(), text.GetRawString());
      delete pHandle;
      return false;
    }
    bOpened = QzOpenLocalFileForReadWriteLockMode(sPath, 7, kCacheFileMode, *pHandle, err, text);
  }
  if (!bOpened) {
    localFileSystemError(m_pcallbacks, "cannot open slice: %s, error %s", m_fileName.GetRawString(),
                         text.GetRawString());
    delete pHandle;
    return false;
  }
  // From here the map owns the handle and closeSlicesFiles deletes it. On the error paths above it
  // was not yet in the map and had to be deleted there.
  m_localScopeSliced[slice.m_startBlock] = pHandle;
  return true;
}

// Opens the single data file into m_localScope. Here the parent folder is made before the open,
// and a folder that already exists is no error.
bool CCacheFileData::openSingleSlice(TavTermErr& err, CStr& text) {
  CStr sFolder, sName;
  itemAndFolderFromPath(localPath(), sFolder, sName);
  CAutoBlockCleanup block(m_pcacheFileSysData, localPath());
  if (!sFolder.IsEmpty() && !ZmCreateFolderPath(sFolder, kCacheFolderMode, err, text) &&
      err != TavTErr_AlreadyExists) {
    localFileSystemError(m_pcallbacks, "cannot open slice: cannot create folder: %s, error %s",
                         m_fileName.GetRawString(), text.GetRawString());
    return false;
  }
  if (!QzOpenLocalFileForReadWriteLockMode(localPath(), 7, kCacheFileMode, m_localScope, err,
                                           text)) {
    localFileSystemError(m_pcallbacks, "cannot open single slice: %s, error %s",
                         m_fileName.GetRawString(), text.GetRawString());
    return false;
  }
  return true;
}

bool CCacheFileData::readSlice(const SSliceFile& slice, uint64_t b, uint32_t offset, uint8_t* dst,
                               uint32_t length, uint32_t& read, TavTermErr& err, CStr& text) {
  read = 0;
  if (!openSlice(slice, err, text)) return false;
  CTavHandle* pHandle = m_localScopeSliced[slice.m_startBlock];
  // The position counts from the start of the slice, not of the file. In a slice starting at block
  // 64, block 66 at offset 100 lies at 2 * 32768 + 100 = 65636.
  if (!QzReadLocalFilePosn(*pHandle, ((b - slice.m_startBlock) << kCacheBlockShift) + offset, dst,
                           length, read, err, text)) {
    localFileSystemError(m_pcallbacks, "cannot read slice: %s, error %s", m_fileName.GetRawString(),
                         text.GetRawString());
    return false;
  }
  return true;
}

// Opens the slice, books its disk space, closes a gap before the write and hands back the handle
// and position. It writes no data itself: the caller writes and then calls noteSliceExtent, as
// writeSlice does. The handle still belongs to the map.
bool CCacheFileData::prepareSliceWrite(SSliceFile& slice, uint64_t b, uint32_t offset,
                                       uint32_t length, CTavHandle*& handle, uint64_t& at,
                                       TavTermErr& err, CStr& text) {
  if (!openSlice(slice, err, text)) return false;
  // The block must not lie before the start of the slice, or the unsigned difference wraps around
  // to a huge position.
  const uint64_t nAt = ((b - slice.m_startBlock) << kCacheBlockShift) + offset;
  const uint64_t nEnd = nAt + length;
  // Adding 32767 here and masking below rounds up to whole blocks. Example: a slice of 2 blocks
  // gets 100 bytes at its block 3. The end is 98404, the sum 131171, the masked value 131072, and
  // 65536 bytes are booked as growth. A write inside the present blocks books 0.
  const uint64_t nNeeded = std::max(nEnd, slice.m_blockCount << kCacheBlockShift) + 32767;
  // For a slice that already has blocks, an error from adjustSpace goes into local variables and
  // the write goes on. A new slice has to pass the quota rule and get its space, or the write
  // fails.
  if (slice.m_blockCount > 0) {
    TavTermErr e2;
    CStr s2;
    m_pcacheFileSysData->adjustSpace(
        static_cast<int64_t>((nNeeded & ~0x7FFFULL) - (slice.m_blockCount << kCacheBlockShift)),
        "adjust slice", e2, s2);
  } else {
    if (m_quotaState != 1 && !applyQuotaRule(err, text)) return false;
    if (!m_pcacheFileSysData->allocateSpace(nNeeded & ~0x7FFFULL, "new slice", err, text)) {
      return false;
    }
  }
  CTavHandle* pHandle = m_localScopeSliced[slice.m_startBlock];
  // The write starts past the recorded end, so the file is first extended to the start of that
  // block. In the example above it grows from 65536 to 98304 bytes and the count from 2 to 3;
  // noteSliceExtent then makes it 4.
  if (slice.m_blockCount << kCacheBlockShift < nAt) {
    // Holes inside a slice are whole blocks of zeros.
    if (!QzSetFileSizeByHandle(*pHandle, nAt & ~0x7FFFULL, err, text)) {
      localFileSystemError(m_pcallbacks, "cannot write slice: increase length: %s, error %s",
                           m_fileName.GetRawString(), text.GetRawString());
      return false;
    }
    slice.m_blockCount = nAt >> kCacheBlockShift;
  }
  handle = pHandle;
  at = nAt;
  return true;
}

// Takes the end in bytes from the start of the slice and rounds it up to blocks, so 98404 gives 4.
// The count can only grow here, and a write inside the slice leaves it alone.
void CCacheFileData::noteSliceExtent(SSliceFile& slice, uint64_t end) {
  if (slice.m_blockCount << kCacheBlockShift < end) {
    slice.m_blockCount = (end + FILE_CACHE_BLOCK_SIZE - 1) >> kCacheBlockShift;
  }
}

bool CCacheFileData::writeSlice(SSliceFile& slice, uint64_t b, uint32_t offset, const uint8_t* data,
                                uint32_t length, TavTermErr& err, CStr& text) {
  CTavHandle* pHandle = nullptr;
  uint64_t nAt = 0;
  if (!prepareSliceWrite(slice, b, offset, length, pHandle, nAt, err, text)) return false;
  if (!QzWriteLocalFilePosn(*pHandle, nAt, data, length, err, text)) {
    localFileSystemError(m_pcallbacks, "cannot write slice: %s, error %s",
                         m_fileName.GetRawString(), text.GetRawString());
    return false;
  }
  noteSliceExtent(slice, nAt + length);
  return true;
}

// Adds up the sizes the files have on disk, not the block counts in the list. A slice whose file
// is missing counts as zero, and its error is cleared so that a true result does not come with an
// error code.
bool CCacheFileData::getSlicesSize(uint64_t& bytes, TavTermErr& err, CStr& text) {
  bytes = 0;
  for (size_t i = 0; i < m_slices.GetCount(); i++) {
    int64_t n = 0;
    const CStr sPath =
        itemPathFromName(m_pcacheFileSysData->m_localCachePath, slicePathWithSlice(m_slices[i]));
    if (QzGetFileSize(sPath, n, err, text)) {
      bytes += static_cast<uint64_t>(n);
    } else if (err == TavTerr_NotFound) {
      err = TavTErr_None;
    } else {
      localFileSystemError(m_pcallbacks, "cannot get slice size: %s, error %s",
                           m_fileName.GetRawString(), text.GetRawString());
      return false;
    }
  }
  return true;
}

// Deletes the handles that openSlice made. The slices stay in m_slices, and the next access opens
// their files again.
bool CCacheFileData::closeSlicesFiles() {
  noteStorageChanged();
  for (__POSITION* pos = m_localScopeSliced.GetStartPosition(); pos != nullptr;) {
    delete m_localScopeSliced.GetNext(pos)->m_value;
  }
  m_localScopeSliced.RemoveAll();
  return true;
}

// Expects the first block of a slice, not one somewhere inside it. It marks the blocks invalid and
// drops the slice from the list; the file and its open handle are not touched here.
void CCacheFileData::invalidateSliceWithBlock(uint64_t start) {
  for (size_t i = m_slices.GetCount(); i > 0; i--) {
    if (m_slices[i - 1].m_startBlock != start) continue;
    // The blocks are marked before the entry is removed, because the loop reads their number from
    // that entry.
    for (uint64_t b = start; b < start + m_slices[i - 1].m_blockCount; b++) markBlockInvalid(b);
    m_slices.RemoveAt(i - 1);
    m_sliceIndexCount = ~size_t{0};
    return;
  }
  TAV_SOFTASSERT(false && "psliceFile != NULL");
}

// Turns the single data file into slice 0 of a folder with the same name, and returns true with
// nothing done in other modes or with the disk cache off. The table is saved last, so a stop
// leaves it describing the single file. PutBackMovedAside undoes a stop before the second move,
// and finishSwitchToSlices completes one after it.
bool CCacheFileData::switchFromSingleToSlices(TavTermErr& err, CStr& text) {
  const int nCacheMode = cacheMode();
  if (nCacheMode == CCacheFileSysData::diskcache_disabled ||
      nCacheMode == CCacheFileSysData::diskcache_no_storage || m_mode != mode_on_disk_single) {
    return true;
  }
  // The length of the bitmap in bytes, each standing for 8 blocks. With 2 bytes the slice covers
  // 16 blocks, or 524288 bytes.
  const uint64_t nBytes = m_validBlocks.GetLength();
  noteStorageChanged();
  // The file and the folder need the same name, so the handle is closed and the file steps aside
  // to ".tmp" first.
  m_localScope.Close();
  const CStr sData = localPath(), sTmp = localPath(".tmp");
  if (!QzMoveFile(sData, sTmp, err, text)) {
    localFileSystemError(m_pcallbacks,
                         "cannot switch to slices: cannot move local file: %s, error %s",
                         m_fileName.GetRawString(), text.GetRawString());
    return false;
  }
  CAutoBlockCleanup block(m_pcacheFileSysData, sData);
  if (!ZmCreateFolderPath(sData, kCacheFolderMode, err, text) && err != TavTErr_AlreadyExists) {
    localFileSystemError(m_pcallbacks,
                         "cannot switch to slices: cannot create local folder: %s, error %s",
                         m_fileName.GetRawString(), text.GetRawString());
    return false;
  }
  // The file is set to the full length the slice will claim while it still has its temporary name.
  // finishSwitchToSlices relies on this: it takes only a file of whole blocks that reaches past
  // the last valid one.
  CTavHandle h;
  if (!QzOpenLocalFileForReadWriteLockMode(sTmp, 7, kCacheFileMode, h, err, text) ||
      !QzSetFileSizeByHandle(h, nBytes * 8 * FILE_CACHE_BLOCK_SIZE, err, text)) {
    localFileSystemError(m_pcallbacks,
                         "cannot switch to slices: cannot set local file length: %s, error %s",
                         m_fileName.GetRawString(), text.GetRawString());
    return false;
  }
  h.Close();
  SSliceFile slice;
  slice.m_startBlock = 0;
  slice.m_blockCount = nBytes * 8;
  slice.m_dwAccessTime = Now();
  const CStr sSlice =
      itemPathFromName(m_pcacheFileSysData->m_localCachePath, slicePathWithSlice(slice));
  if (!QzMoveFile(sTmp, sSlice, err, text)) {
    localFileSystemError(m_pcallbacks,
                         "cannot switch to slices: cannot move local file: %s, error %s",
                         sSlice.GetRawString(), text.GetRawString());
    return false;
  }
  m_slices.Add(slice);
  m_sliceIndexCount = ~size_t{0};
  m_mode = mode_on_disk_sliced;
  return SaveTic("switch single to slices", err, text);
}

// Handles a table that lists no slices although the cache is a folder, as after a stop between the
// last move and the save of the switch. Slice 0 is then rebuilt from the size of its file.
void CCacheFileData::finishSwitchToSlices() {
  if (m_mode != mode_on_disk_sliced || m_slices.GetCount() != 0) return;
  const int64_t nLast = indexOfLastMarkedBlock(m_validBlocks);
  if (nLast < 0) return;  // nothing the table lists is lost either way
  SSliceFile slice;
  slice.m_startBlock = 0;
  const CStr sSlice =
      itemPathFromName(m_pcacheFileSysData->m_localCachePath, slicePathWithSlice(slice));
  CFileInfo fi;
  TavTermErr err;
  CStr text;
  // The file must be a plain one, made of whole blocks, and cover the last valid block. With block
  // 9 as the last, a file of 16 blocks is taken, while one of 9 blocks ends at block 8 and is
  // refused.
  if (!TavGetFileInfo(sSlice, fi, err, text) || !fi.IsFileNotLink() || fi.size <= 0 ||
      (fi.size & (FILE_CACHE_BLOCK_SIZE - 1)) != 0 ||
      (static_cast<uint64_t>(fi.size) >> kCacheBlockShift) <= static_cast<uint64_t>(nLast)) {
    return;
  }
  slice.m_blockCount = static_cast<uint64_t>(fi.size) >> kCacheBlockShift;
  slice.m_dwAccessTime = Now();
  m_slices.Add(slice);
  m_sliceIndexCount = ~size_t{0};
  cacheLog(m_pcallbacks, kCacheLogInfo, "cache of %s: the switch to slices is finished",
           m_fileName.GetRawString());
  // Saved now, so that the cleanup sees the slice too; a failure leaves it
  // for the next save.
  SaveTic("finish switch to slices", err, text);
}

// Books or gives back space for a new length of the single file; slices book theirs in
// prepareSliceWrite. It compares with m_fileSize, so it has to run before setDiskFileLength
// changes that.
bool CCacheFileData::allocateDiskSpace(int64_t length, TavTermErr& err, CStr& text) {
  if (length == m_fileSize || m_mode != mode_on_disk_single || m_fileSize < 0) return true;
  const int64_t d = length - m_fileSize;
  const bool bOk =
      d > 0 ? m_pcacheFileSysData->allocateSpace(static_cast<uint64_t>(d), "length", err, text)
            : m_pcacheFileSysData->freeSpace(static_cast<uint64_t>(-d), "length", err, text);
  if (!bOk) text = "can not set file length, " + text;
  return bOk;
}

// Sets the new length, resizes the single data file, and then brings the block marks in line:
// blocks past a shorter end are dropped, and new blocks of a moderate growth become zero blocks.
// Sliced caches and caches in memory change just their marks and blocks.
bool CCacheFileData::setDiskFileLength(int64_t length, TavTermErr& err, CStr& text) {
  if (length == m_fileSize) return true;
  m_accessTime = Now();
  const int64_t nOld = m_fileSize;
  m_fileSize = length;
  if (nOld == -1) {
    // The old size is unknown: no block past the new end may stay, least
    // of all an unsent one that would bring old bytes back past the end.
    const int64_t nEnd = static_cast<int64_t>(m_validBlocks.GetLength() * 8);
    for (int64_t b = blockCountWithSize(length); b < nEnd; b++) {
      markBlocksWritten(static_cast<uint64_t>(b), 1);
      markBlockInvalid(static_cast<uint64_t>(b));
    }
    cutDirty(length);
    return true;
  }
  if (m_mode == mode_on_disk_single) {
    noteStorageChanged();
    m_localScope.Close();
    CTavHandle h;
    // The data file is kept at whole blocks, so a length of 40000 gives a file of 65536 bytes, and
    // a length of 0 an empty one.
    const uint64_t nLen = length <= 0 ? 0
                                      : static_cast<uint64_t>(finalBlockIndexWithSize(length) + 1)
                                            << kCacheBlockShift;
    if (!QzOpenLocalFileForReadWriteLockMode(localPath(), 7, kCacheFileMode, h, err, text) ||
        !QzSetFileSizeByHandle(h, nLen, err, text)) {
      localFileSystemError(m_pcallbacks, "cannot set file length: %s, error %s",
                           m_fileName.GetRawString(), text.GetRawString());
      switchModeBroken("set file length");
      return false;
    }
    m_localScope.Attach(h.Detach());
  }
  bool bCreated = false;
  if (length < nOld) {
    // Shrinking from 100000 to 40000 bytes drops blocks 2 and 3. Their zero marks go too, or a
    // later growth would find them still set.
    const int64_t nFrom = blockCountWithSize(length);
    for (int64_t b = nFrom; b <= finalBlockIndexWithSize(nOld); b++) {
      markBlocksWritten(static_cast<uint64_t>(b), 1);
      markBlockInvalid(static_cast<uint64_t>(b));
      uint64_t nDummy = 0;
      unmarkBlock(m_zeroBlocks, nDummy, static_cast<uint64_t>(b));
    }
    const uint64_t nFinal =
        static_cast<uint64_t>(std::max<int64_t>(finalBlockIndexWithSize(length), 0));
    // The last block that stays may hold bytes past the new end, which would show up again if the
    // file grew later. For a length of 40000, block 1 keeps its first 7232 bytes and the rest is
    // zeroed. An end on a block boundary or a block without data needs nothing.
    if ((length & 0x7FFF) != 0 && isBlockValid(nFinal)) {
      uint8_t buf[FILE_CACHE_BLOCK_SIZE];
      if (!fillBlock(buf, FILE_CACHE_BLOCK_SIZE, 0, nFinal, bCreated, err, text)) return false;
      memset(buf + (length & 0x7FFF), 0, FILE_CACHE_BLOCK_SIZE - (length & 0x7FFF));
      return storeBlock(buf, nFinal, true, bCreated, err, text);
    }
    return true;
  }
  const int64_t nOldFinal = finalBlockIndexWithSize(nOld),
                nNewFinal = finalBlockIndexWithSize(length);
  // The old last block is not part of the loop, so growth within it marks nothing. A growth of
  // more than 799 blocks skips the loop, and its new blocks get no zero mark here.
  if (nNewFinal - nOldFinal <= 799) {
    for (int64_t b = nOldFinal + 1; b <= nNewFinal; b++) {
      if (!zeroBlock(static_cast<uint64_t>(b), bCreated, err, text)) return false;
    }
  }
  return true;
}

// Moves the data and the table to the name of the new path, replacing what is there. A file that
// is not open has its mode looked up on disk first, and a broken cache is reset and then treated
// as one in memory.
bool CCacheFileData::moveFile(const CStr& newPath, TavTermErr& err, CStr& text) {
  int nMode = m_mode;
  if (m_openCounter <= 0) {
    if (!detectCacheFileMode(nMode, err, text) || nMode == mode_broken) {
      text = "can not set file length, " + text;
      if (!resetCache("move file error", err, text)) return false;
      nMode = mode_in_memory;
    }
  }
  // Without files on disk, the move is just a change of name.
  if (nMode != mode_on_disk_single && nMode != mode_on_disk_sliced) {
    m_fileName = newPath;
    return true;
  }
  const CStr sRoot = m_pcacheFileSysData->m_localCachePath;
  const CStr sNew = itemPathFromName(sRoot, cacheEscapePath(newPath, false));
  CStr sFolder, sName;
  itemAndFolderFromPath(sNew, sFolder, sName);
  CAutoBlockCleanup block(m_pcacheFileSysData, sFolder);
  if (!sFolder.IsEmpty() && !ZmCreateFolderPath(sFolder, kCacheFolderMode, err, text) &&
      err != TavTErr_AlreadyExists) {
    localFileSystemError(m_pcallbacks, "cannot move data file: cannot create folder: %s, error %s",
                         newPath.GetRawString(), text.GetRawString());
    return false;
  }
  CFileInfo fi;
  TavTermErr e1;
  CStr s1;
  // What stands at the target may be a file or a folder, whichever mode the cache there had, so
  // either is removed. The lookup has its own error variables, because a free target is the normal
  // case.
  if (TavGetFileInfo(sNew, fi, e1, s1)) {
    const bool bOk = fi.IsFolderNotLink()
                         ? QzRecursiveDeleteFolderX(sNew, true, -1, nullptr, err, text)
                         : QzDeleteFile(sNew, err, text);
    if (!bOk) return false;
  }
  // The old table at the target goes before the data is moved in. Otherwise a stop between the two
  // moves could leave the moved data beside a table that describes other content.
  if (TavIsFile(sNew + ".table") && !QzDeleteFile(sNew + ".table", err, text)) return false;
  closeSlicesFiles();
  m_tableFiles.close(true);  // the next save opens them under the new name
  const bool bMoved = nMode == mode_on_disk_sliced
                          ? QzMoveFolder(localPath(), sNew, m_pcallbacks, err, text)
                          : QzMoveFile(localPath(), sNew, err, text);
  if (!bMoved || !QzMoveFile(localPath(".table"), sNew + ".table", err, text)) {
    localFileSystemError(m_pcallbacks,
                         "cannot move data file, cannot move cache file: %s, error %s",
                         m_fileName.GetRawString(), text.GetRawString());
    return false;
  }
  // The name changes only after both moves, since localPath() has to give the old place until
  // then.
  m_fileName = newPath;
  // A name that stands as its key keeps its remote path in the table at
  // once: a stop before the next save must not leave the table naming
  // the old path.
  return recordPathAt(sNew + ".table", newPath, err, text);
}
