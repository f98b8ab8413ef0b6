// cache-file-data.h: `CCacheFileData`, the cache of one remote file.
//
// One object per path lives in the registry of the shared cache state
// (`CCacheFileSysData::m_cacheFileData`), shared by every open descriptor of
// the path (`CCacheFile`) and by the workers. It holds the size and time of
// the cached content, five block bitmaps (valid, dirty, read-ahead,
// write-behind, zero), the blocks kept in memory, the storage mode and the
// open counters.
//
// Storage. A file's blocks live in memory (`mode_in_memory`, or
// `mode_in_memory_permanently` while the disk cache is off), in one data
// file of the computer's cache folder (`mode_on_disk_single`, files up to
// 25 MiB: block b at offset b * 32768), or in slice files of at most 800
// blocks when grown by extension (`mode_on_disk_sliced`). Beside the data
// lies the ".table" record (cache-store FORMAT.md). A disk failure on the
// cache files makes the mode `mode_broken` until a reset.
//
// Write-back of the local copy. A file written here is held twice in the
// page cache until the kernel writes it back: the cache's copy and the
// server's (on the same disk when the server is near). Past the kernel's
// dirty thresholds a large write would be throttled and its upload would
// meet the disk's write-back; so once a file has written blocks in more
// than `kCacheDirtySlices` slice files (about 75 MiB) while the kernel is
// at its background write-back threshold (`cacheDirtyPressure`), the
// write-back of all but the newest three is started at once
// (sync_file_range, no wait): the kernel writes back then anyway, and the
// cache's copy no longer pushes the writer towards the throttling point.
// Below that threshold nothing is started (a file deleted or rewritten
// soon never costs a disk write). This changes when the bytes reach the
// disk, never which: nothing is dropped and the table's dirty bitmap still
// decides what the server lacks.
//
// Dirty blocks. A block written locally is valid and dirty until the
// server confirmed its write (`markBlocksWritten`). The table keeps the
// dirty bitmap and the size the server last confirmed, and is rewritten
// atomically (temporary file, then rename) whenever the dirty set grows in
// a disk mode and at every mode change and last close. So a client that
// stops at any moment finds its unsent blocks at the next open (or at the
// recovery walk of the next mount) and sends them, unless the remote file
// changed meanwhile: then the local data is kept as a conflict copy in the
// cache folder (`preserveConflict`) and the conflict is reported. A cache
// holding dirty blocks is never reset silently: resets of such a file
// preserve the blocks first.
//
// Sends in doubt. A send that failed, or that a lost connection dropped,
// may or may not have reached the server, and the remote file may have
// changed meanwhile: `doubtRemote` makes the next remote access reopen the
// file and compare its time and size before any block goes out. Blocks
// sent and not yet confirmed are marked (`m_sentBlocks`), so that a change
// the server shows can be told to be our own lost write (the blocks read
// back as sent) rather than another writer's.
//
// Racy versions. Modification times come in whole seconds, so a version
// of the same size written in the second of the one cached looks
// unchanged. Clean blocks fetched while the version's time was not yet
// safely in the past (`cacheVersionIsRacy`) are fetched anew once at the
// next open or recheck (`dropRacyBlocks`); the table keeps the time of the
// oldest such fetch ('j').
//
// Invariants: the valid, dirty, read-ahead and write-behind bitmaps have
// one length, the zero bitmap at least that; the counters equal their set
// bits; every dirty block is valid or zero.
//
// Fetched blocks. A descriptor that fetches a run of blocks lists it in
// `m_fetching` while it is on the way and being stored; a reader missing
// one of those blocks waits for that fetch (`awaitFetchOf`) instead of
// fetching it again. In a disk mode the fetched bytes are written with
// the file's lock left (`prepareFetchedWrite`, `writeFetched`,
// `finishFetchedWrite`): everything the write needs is set up under the
// lock, the write goes through a descriptor of its own, and its blocks
// become valid only when the storage and the valid blocks did not change
// meanwhile (`m_storageEpoch`); otherwise the caller stores them again
// under the lock. Any other store to the disk files first waits for the
// fetched writes in flight (`m_storesInFlight`), so a newer block is never
// overwritten by an older fetch.
//
// Thread-safety: every member runs with `m_file_cs` held by the caller;
// `waitBlockReady` and `awaitFetchOf` release it while they wait, and
// `writeFetched` runs without it. `m_useCount` and `m_storesInFlight` are
// atomic.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

#include "backends/cache/cache-blocks.h"
#include "backends/cache/cache-defs.h"
#include "backends/cache/cache-table-file.h"
#include "portable/core/tav-array.h"
#include "portable/core/tav-blob.h"
#include "portable/core/tav-map.h"
#include "portable/files/tav-file-info.h"
#include "portable/files/tav-file-io.h"
#include "portable/streams/tav-stream.h"

class CCacheFileSysData;
class CCacheFileSysDiagnose;

// Seconds after a version's modification time from which data fetched of
// it is trusted to be of that version (times come in whole seconds; one
// more second covers a small clock difference with the server).
inline constexpr uint32_t kCacheRacySeconds = 2;
// True when data obtained at time() `at` of a version of time `modTime` is
// not to be trusted as that version: `at` is within kCacheRacySeconds of
// `modTime`, or before it (a server clock ahead of ours) by less than a
// day (a time further ahead was set by hand, not by a writer just now).
bool cacheVersionIsRacy(uint32_t modTime, uint32_t at);

// Clean-only table saves come at most this often (ms); see saveTableClean.
inline constexpr uint32_t kCacheCleanTableDelayMs = 1000;
// Blocks moved by one positioned read or write of the cache files (8 MiB).
inline constexpr uint64_t kCacheRunMaxBlocks = 256;

// Files above this size go to slices (25 MiB).
inline constexpr uint64_t kCacheSingleFileLimit = 26214400;
// A slice grows by extension to at most this many blocks.
inline constexpr uint64_t kCacheSliceMaxBlocks = 800;
// Slice files with written blocks whose write-back has not been started.
inline constexpr size_t kCacheDirtySlices = 3;
inline constexpr size_t kCacheDirtySlicesKept = 1024;  // the most remembered

// Set whenever a file's cached data is reset (`CCacheFileData::resetCache`),
// never cleared here: the diagnostic self-tests clear it and look for it.
extern std::atomic<bool> g_wasReset;

class CCacheFileData {
 public:
  enum cachefile_mode {
    mode_in_memory = 1,
    mode_on_disk_single = 2,
    mode_on_disk_sliced = 3,
    mode_in_memory_permanently = 5,
    mode_broken = 7,
  };
  // One block held in memory.
  struct SSliceData {
    uint8_t m_data[FILE_CACHE_BLOCK_SIZE];
    uint32_t m_dwReadTime = 0xFFFFFFFF;    // time() of the last read from memory
    uint32_t m_dwWriteTime = 0xFFFFFFFF;   // time() of the last store of written data
    uint32_t m_dwCachedTime = 0xFFFFFFFF;  // time() of the last store of fetched data
  };
  // One slice file of the sliced mode.
  struct SSliceFile {
    uint64_t m_startBlock = 0;    // first block (tag 'a')
    uint64_t m_blockCount = 0;    // blocks in the file (tag 'b')
    uint32_t m_dwAccessTime = 0;  // time() of creation (tag 'e')
    bool PutTic(TavStream& s, TavTermErr& err, TAV::CStringT<char>& text) const;
    bool GetTic(TavStream& s, TavTermErr& err, TAV::CStringT<char>& text);
  };

  CCacheFileData(CCacheFileSysData* data, ICopyCallbacks* callbacks);
  ~CCacheFileData();
  CCacheFileData(const CCacheFileData&) = delete;
  CCacheFileData& operator=(const CCacheFileData&) = delete;

  // --- bitmaps (cache-file-data.cpp) --------------------------------------
  uint64_t totalBlockCount() const;
  bool isBlockValid(uint64_t b) const;  // valid or zero
  bool isBlockValidWithData(uint64_t b) const { return isBlockMarked(m_validBlocks, b); }
  bool isBlockDirty(uint64_t b) const { return isBlockMarked(m_dirtyBlocks, b); }
  bool isBlockZero(uint64_t b) const { return isBlockMarked(m_zeroBlocks, b); }
  void markBlockValid(uint64_t b);
  // Clears valid and drops the block from memory.
  void markBlockInvalid(uint64_t b);
  void markBlockDirty(uint64_t b);
  void markBlocksZero(uint64_t first, uint64_t n);
  // Clears dirty (and sent) for blocks the server confirmed.
  void markBlocksWritten(uint64_t first, uint64_t n);
  // Blocks about to go to the server; `end` is the byte end of the send.
  void markBlocksSent(uint64_t first, uint64_t n, int64_t end);
  // The server confirmed a send of these blocks (also when a block was
  // written again meanwhile and stays dirty).
  void markBlocksConfirmed(uint64_t first, uint64_t n);
  // Keeps the server's record from its answer to a write of ours (one
  // with no time and no size keeps nothing). REQUIRES: the file's lock.
  void noteConfirmed(const CFileInfo& info) {
    if (info.tMod_s == 0 && info.size < 0) return;
    m_confirmedInfo = info;
    m_confirmations++;
  }
  bool anyBlockSent() const { return m_sentEnd >= 0; }
  bool isBlockSent(uint64_t b) const { return isBlockMarked(m_sentBlocks, b); }
  void clearSent();
  // A send failed or was dropped: the next send (or fetch) reopens the
  // file and compares its time and size first (see `m_remoteDoubt`);
  // cached blocks are still served meanwhile.
  void doubtRemote();
  // Clears the dirty bits from blockCountWithSize(size) on.
  void cutDirty(int64_t size);
  void resizeBlobs(uint64_t b);
  void resetBlobs(bool all);
  void resetDirty();
  uint64_t countDirtyBlocks() const { return m_dirtyBlocksCount; }
  uint64_t numberOfValidBlocks() const { return m_validBlocksCount; }
  // Blocks 0 .. final that are valid or zero.
  int64_t numberOfCachedBlocks() const;
  bool isFileCachedCompletly() const;
  // The same answer from the file's table on disk: a record forgets its
  // blocks at the last close, when the table holds them. False when the
  // file has no table (kept in memory only, or never cached).
  bool isStoredCacheCompletly() const;
  // The first run of dirty blocks; start -1 and count 0 when none.
  void enumNextDirty(int64_t& start, int64_t& count) const;
  bool isBlockDirtyWithinRange(uint64_t b, uint64_t n) const;
  // The first run in [a, a + n) of blocks neither valid, zero nor read
  // ahead, clipped to the file; false when none or the size is unknown.
  bool invalidRangeWithinRage(uint64_t a, uint64_t n, int64_t& start, int64_t& count) const;
  // Takes the size (no dirty block, size unknown) and the time (unknown).
  void updateFileMetadata(int64_t size, uint32_t modTime);
  void incrementOpenCounter(bool handle, const char* tag);
  void decrementOpenCounter(bool handle, const char* tag);
  // Forgets the in-memory state (bitmaps, memory blocks, quota state).
  void init();

  // --- blocks (cache-file-data.cpp) ---------------------------------------
  // Stores 32768 bytes as block b (clears its zero bit, marks it valid).
  bool storeBlock(const uint8_t* data, uint64_t b, bool written, bool& created, TavTermErr& err,
                  TAV::CStringT<char>& text);
  // Stores `n` whole blocks from `data` as blocks first .. first + n - 1,
  // as `storeBlock` does for each, with one write per run of blocks that
  // lie side by side in the data file or in one slice file.
  bool storeBlocks(const uint8_t* data, uint64_t first, uint64_t n, bool written, bool& created,
                   TavTermErr& err, TAV::CStringT<char>& text);
  // Copies `length` bytes from the start of block `first` on (the last
  // block may be partial), as `fillBlock` does per block, with one read per
  // run of blocks that lie side by side on disk. REQUIRES: every block in
  // the range is ready (isBlockValid). `filled` counts the bytes copied
  // before a failure (all of them on success).
  bool fillBlocks(uint8_t* dst, uint64_t first, uint64_t length, uint64_t& filled, TavTermErr& err,
                  TAV::CStringT<char>& text);
  // Copies `length` bytes from `offset` of block b (zeros for a zero block).
  bool fillBlock(uint8_t* dst, uint32_t length, uint32_t offset, uint64_t b, bool& created,
                 TavTermErr& err, TAV::CStringT<char>& text);
  // Stores zeros as block b.
  bool zeroBlock(uint64_t b, bool& created, TavTermErr& err, TAV::CStringT<char>& text);
  // Waits for a block the read-ahead delivers soon; answers isBlockValid.
  bool waitBlockReady(uint64_t b, QzAutoCriticalSection& lock, ICopyCallbacks* callbacks);

  // --- fetched blocks (cache-file-data.cpp; see "Fetched blocks") -----------
  // A fetch of blocks first .. first + n - 1 is on the way.
  void beginFetch(uint64_t first, uint64_t n);
  // That fetch has ended (stored or failed); its waiters look again.
  void endFetch(uint64_t first, uint64_t n);
  // True when block b is part of a fetch on the way.
  bool isBlockFetching(uint64_t b) const;
  // While block b is part of a fetch on the way, waits for that fetch to
  // end with `m_file_cs` (held once by the caller) left. True when it
  // waited.
  bool awaitFetchOf(uint64_t b);
  // A write of fetched blocks prepared under the lock: the bytes `data`
  // .. + `length` go to offset `at` of the descriptor `fd` (a duplicate,
  // closed by `writeFetched`), and blocks first .. first + n - 1 become
  // valid by `finishFetchedWrite`.
  struct SFetchedWrite {
    int fd = -1;
    uint64_t at = 0;
    const uint8_t* data = nullptr;
    uint32_t length = 0;
    uint64_t first = 0, n = 0;
    uint64_t epoch = 0;
    cachefile_mode mode = mode_in_memory;
  };
  // In a disk mode, sets up the write of up to n blocks from `first`
  // (the slice, its space, its length) as `storeBlocks` would and counts
  // it in flight (`prepared`); in a memory mode nothing (`prepared`
  // false: the caller stores under the lock). False when the set-up failed
  // (`err`, `text`).
  bool prepareFetchedWrite(const uint8_t* data, uint64_t first, uint64_t n, SFetchedWrite& w,
                           bool& prepared, bool& created, TavTermErr& err,
                           TAV::CStringT<char>& text);
  // Writes a prepared write and ends its count in flight; runs without
  // `m_file_cs` (it touches nothing else of the file). REQUIRES: every
  // successful `prepareFetchedWrite` is followed by this call. False when
  // the disk refused (`text`).
  bool writeFetched(SFetchedWrite& w, TAV::CStringT<char>& text);
  // After `writeFetched`, with the lock held again: marks the blocks that
  // are still neither valid nor dirty valid and answers true, unless the
  // storage or the valid blocks changed meanwhile (nothing marked: false).
  bool finishFetchedWrite(const SFetchedWrite& w);
  // Trims memory blocks to the newest `keep` bytes per class above `limit`.
  void cutCacheDataIfNeeded(uint64_t limit, uint64_t keep);
  void calculateMaxWriteBlockWait(uint32_t startTick, uint32_t endTick);

  // --- modes and resets (cache-file-data.cpp) -----------------------------
  bool detectCacheFileMode(int& mode, TavTermErr& err, TAV::CStringT<char>& text);
  bool switchModeToDisk(TavTermErr& err, TAV::CStringT<char>& text);
  bool switchToModeOnDiskSingle(TavTermErr& err, TAV::CStringT<char>& text);
  bool switchToModeOnDiskSliced(bool& fallBack, TavTermErr& err, TAV::CStringT<char>& text);
  void switchModeBroken(const char* reason);
  // Empties the file's cache (memory and disk). Dirty blocks are first
  // kept as a conflict copy (`preserveConflict`) so nothing unsent is lost.
  bool resetCache(const char* reason, TavTermErr& err, TAV::CStringT<char>& text);
  // The remote file changed: notify, reset, take the new time and size.
  bool fileChanged(uint32_t modTime, int64_t size, TavTermErr& err, TAV::CStringT<char>& text);
  bool validateCacheDataFile(bool& valid, TavTermErr& err, TAV::CStringT<char>& text);
  // Clean blocks came while the version's time was not yet settled.
  bool isVersionRacy() const;
  // Forgets the clean blocks of a racy version (dirty blocks stay), so
  // that they are fetched anew, and saves the table in a disk mode.
  bool dropRacyBlocks(TavTermErr& err, TAV::CStringT<char>& text);
  // Writes every valid block into a new conflict copy R/E +
  // ".conflict-<time>" (a sparse data file; "-1", "-2", ... appended when
  // an earlier conflict of the second holds the name) with its table,
  // reports the conflict to the shared state and clears the dirty bits.
  // The copy is kept until a user removes it. `why` names the cause in the
  // report. On failure no copy is left and the dirty bits stay.
  bool preserveConflict(const char* why, TavTermErr& err, TAV::CStringT<char>& text);
  // The blocks into the new file `h` (closed here) at `copy`, then the
  // table `copy` + ".table", put in place whole (`CCacheTableFiles`).
  bool writeConflictCopy(CTavHandle& h, const TAV::CStringT<char>& copy, TavTermErr& err,
                         TAV::CStringT<char>& text);
  // Makes sure dirty blocks survive the forgetting of the in-memory state:
  // in a memory mode they go to disk (`keepUnsentOnDisk`); when that fails
  // they go to a conflict copy. False when they cannot be kept at all.
  bool persistDirty(TavTermErr& err, TAV::CStringT<char>& text);
  // Moves a file with dirty blocks that lives in memory to the cache
  // folder, whatever the cache mode, the quota or the free space say: the
  // table there is the only place where the next mount (or the one after a
  // crash) finds what is still to be sent. False when the disk refused.
  bool keepUnsentOnDisk(TavTermErr& err, TAV::CStringT<char>& text);

  // --- cache files on disk (cache-file-disk.cpp) --------------------------
  bool openCacheFile(CCacheFileSysData* data, CCacheFileSysDiagnose* diagnose, int64_t size,
                     uint32_t modTime, const TAV::CStringT<char>& path, bool replace, bool handle,
                     TavTermErr& err, TAV::CStringT<char>& text);
  bool closeCacheFile(bool handle, const char* reason, TavTermErr& err, TAV::CStringT<char>& text);
  bool closeCacheDataFile(const char* reason, TavTermErr& err, TAV::CStringT<char>& text);
  // Writes R/E.table atomically (written whole into R/E.table.tmp, then the
  // two names swapped; cache-table-file.h).
  bool SaveTic(const char* reason, TavTermErr& err, TAV::CStringT<char>& text);
  // The table for a change of clean state only (blocks fetched, a slice
  // made for them): saved when the last save is at least
  // kCacheCleanTableDelayMs old, else left for the next save (any
  // `SaveTic`, at the latest the last close). A crash meanwhile costs
  // only fetches anew: the dirty state is on disk before any write
  // returns. Nothing in a memory mode.
  bool saveTableClean(const char* reason, TavTermErr& err, TAV::CStringT<char>& text);
  bool tableCleanPending() const { return m_tableCleanPending; }
  bool PutTic(TavStream& s, TavTermErr& err, TAV::CStringT<char>& text) const;
  bool GetTic(TavStream& s, TavTermErr& err, TAV::CStringT<char>& text);
  bool TicRead(TavStream& s, TavTermErr& err, TAV::CStringT<char>& text);
  // True when the file `table` exists and its record lists unsent blocks
  // or cannot be read (then it may list them).
  static bool tableAtListsUnsent(const TAV::CStringT<char>& table);
  // The remote path the table `table` keeps (tag 'k'); empty when it keeps
  // none or cannot be read.
  static TAV::CStringT<char> recordedPathAt(const TAV::CStringT<char>& table);
  // Rewrites the table `table` (in one step) to keep `path` as its remote
  // path, where the file's name in the cache folder holds a key; a table
  // that is missing or cannot be read stays as it is (true).
  static bool recordPathAt(const TAV::CStringT<char>& table, const TAV::CStringT<char>& path,
                           TavTermErr& err, TAV::CStringT<char>& text);
  // The slice holding block b (inside), else the one a store of b
  // extends, else a new slice at b (created). Looks up the slices by
  // their start blocks (`m_sliceIndex`); `scanSliceWithBlock` is the same
  // rule by a walk of all slices, used while slices overlap.
  SSliceFile* fileSliceWithBlock(uint64_t b, bool& created, bool& inside);
  SSliceFile* scanSliceWithBlock(uint64_t b, bool& created, bool& inside);
  // The first slice start above b; ~0 when none.
  uint64_t nextSliceStart(uint64_t b);
  TAV::CStringT<char> slicePathWithSlice(const SSliceFile& slice) const;
  bool openSlice(const SSliceFile& slice, TavTermErr& err, TAV::CStringT<char>& text);
  bool openSingleSlice(TavTermErr& err, TAV::CStringT<char>& text);
  bool readSlice(const SSliceFile& slice, uint64_t b, uint32_t offset, uint8_t* dst,
                 uint32_t length, uint32_t& read, TavTermErr& err, TAV::CStringT<char>& text);
  bool writeSlice(SSliceFile& slice, uint64_t b, uint32_t offset, const uint8_t* data,
                  uint32_t length, TavTermErr& err, TAV::CStringT<char>& text);
  // What `writeSlice` does before its write: the slice open, its space
  // counted, a hole before `offset` of block b made; `handle` and `at`
  // say where the `length` bytes go.
  bool prepareSliceWrite(SSliceFile& slice, uint64_t b, uint32_t offset, uint32_t length,
                         CTavHandle*& handle, uint64_t& at, TavTermErr& err,
                         TAV::CStringT<char>& text);
  // The slice reaches at least byte `end` (after a write there).
  static void noteSliceExtent(SSliceFile& slice, uint64_t end);
  bool getSlicesSize(uint64_t& bytes, TavTermErr& err, TAV::CStringT<char>& text);
  bool closeSlicesFiles();
  void invalidateSliceWithBlock(uint64_t start);
  bool switchFromSingleToSlices(TavTermErr& err, TAV::CStringT<char>& text);
  // At open: a table that lists no slice beside a slice folder whose
  // "slice_0.dat" holds every block it lists is a switch to slices that a
  // stop cut short before its table was saved; the slice is listed.
  void finishSwitchToSlices();
  bool allocateDiskSpace(int64_t length, TavTermErr& err, TAV::CStringT<char>& text);
  bool setDiskFileLength(int64_t length, TavTermErr& err, TAV::CStringT<char>& text);
  bool moveFile(const TAV::CStringT<char>& newPath, TavTermErr& err, TAV::CStringT<char>& text);

  // --- per-file steps of the cleanup (cache-cleanup-file.cpp) -------------
  // The slices by file name ("slice_%llu.dat"): `times` gets the creation
  // time of each slice; with `withDirty` a slice holding a dirty block goes
  // to `dirty` instead.
  void fileSlicesAccessTime(TAV::CTavMap<TAV::CStringT<char>, uint32_t>& times,
                            TAV::CTavMap<TAV::CStringT<char>, bool>& dirty, bool withDirty) const;
  // Drops the slices whose file is not among `names` (a listing of the
  // slice folder); `changed` when any went.
  void removeSlicesWithoutFiles(const TAV::CTavMap<TAV::CStringT<char>, bool>& names,
                                bool& changed);
  // Deletes the slice files created at or before `time`, except those
  // holding a dirty block; `kept` and `freed` count their bytes, `changed`
  // tells that the table must be written. With no slice left the whole
  // cache goes (then `changed` is false).
  bool cleanFileSlicesWithAccessTime(uint32_t time, uint64_t& kept, uint64_t& freed, bool& changed,
                                     TavTermErr& err, TAV::CStringT<char>& text);
  // Drops the single data file (and the table) when the file was last
  // accessed at or before `time`. REQUIRES: no dirty block.
  bool cleanSingleSliceWithAccessTime(uint32_t time, uint64_t& kept, uint64_t& freed,
                                      TavTermErr& err, TAV::CStringT<char>& text);
  // A table that cannot be read may describe unsent blocks: R/E and its
  // table are moved aside to R/E + ".unreadable-<seconds>" (kept until a
  // user removes them) and the move is reported. False when they could
  // not be moved (they then stay where they are). With `dataGone` (a table
  // that lists unsent blocks beside no data file) a table that reads is
  // reported as what it is: its data is missing.
  bool keepUnreadableCache(TavTermErr& err, TAV::CStringT<char>& text, bool dataGone = false);

  // The cache folder's paths of this file: R/E and R/E + suffix.
  TAV::CStringT<char> localPath(const char* suffix = "") const;
  bool isDiskMode() const { return m_mode == mode_on_disk_single || m_mode == mode_on_disk_sliced; }
  bool isMemoryMode() const {
    return m_mode == mode_in_memory || m_mode == mode_in_memory_permanently;
  }

  // --- fields, in the order of the record they describe --------------------
  CCacheFileSysDiagnose* m_pdiagnose = nullptr;
  cachefile_mode m_mode = mode_in_memory;
  TAV::CStringT<char> m_fileName;  // the remote path
  // The remote path the table read last keeps (tag 'k', written where the
  // name in the cache folder holds a key); empty when it keeps none.
  TAV::CStringT<char> m_recordedPath;
  QzAutoCriticalSection m_file_cs{"CCriticalSectionChecked"};
  CCacheFileSysData* m_pcacheFileSysData = nullptr;
  int32_t m_checkedTick = -1;       // ms tick of the last confirmation; -1 none
  uint32_t m_modTime = 0xFFFFFFFF;  // time of the cached content (as the server knows it)
  uint32_t m_accessTime = 0xFFFFFFFF;
  uint32_t m_lastReadTime = 0xFFFFFFFF;
  int64_t m_fileSize = -1;    // size of the cached content (local writes included)
  int64_t m_remoteSize = -1;  // size the server last confirmed (table tag 'i')
  // The server's record of the file in its answer to the last write of
  // ours it confirmed (the write-behind's or the file's own), and how many
  // such answers came (a flush that saw one come needs no record of its own).
  CFileInfo m_confirmedInfo;
  uint32_t m_confirmations = 0;
  int64_t m_virtualFileLength = -1;  // a length announced beyond m_fileSize
  uint64_t m_validBlocksCount = 0;
  CTavBlob m_validBlocks;
  CTavBlob m_dirtyBlocks;
  CTavBlob m_readAheadBlocks;
  CTavBlob m_writeBehindBlocks;
  CTavBlob m_zeroBlocks;
  int64_t m_readAheadPosition = -1;
  TAV::CTavMap<uint64_t, SSliceData> m_memoryBlocks{17, 0.75f, 0.25f, 2.25f, 1};
  uint64_t m_dirtyBlocksCount = 0;
  uint64_t m_writeBehindCount = 0;
  TAV::CTavArray<SSliceFile> m_slices;
  // Start block -> index in m_slices, valid while m_slices holds
  // m_sliceIndexCount slices; rebuilt on the next lookup otherwise.
  std::map<uint64_t, size_t> m_sliceIndex;
  size_t m_sliceIndexCount = ~size_t{0};
  bool m_slicesOverlap = false;  // the slices read from a table overlap: lookups walk
  int32_t m_quotaState = 0;
  int32_t m_openCounter = 0;
  int32_t m_handleOpenCounter = 0;
  bool m_deletedWhileOpen = false;
  bool m_broken = false;
  bool m_unsentOnDisk = false;      // the last close left unsent blocks in the table
  bool m_unsentForcesDisk = false;  // a switch to disk for unsent blocks is running
  CTavHandle m_localScope;
  CCacheTableFiles m_tableFiles;      // the table and its spare while the cache is open
  TAV::CStringT<char> m_tableRecord;  // the record being saved (its buffer is kept)
  uint32_t m_tableSavedTick = 0;      // ms tick of the last table save
  bool m_tableSaved = false;          // a save succeeded since the cache was opened
  bool m_tableCleanPending = false;   // clean-only changes wait for the next save
  TAV::CTavMap<uint64_t, CTavHandle*> m_localScopeSliced;  // start block -> open slice file
  bool m_haveBeenChanged = false;
  // A send failed or was dropped since the last comparison with the
  // remote file (not stored: an open after a restart always compares).
  bool m_remoteDoubt = false;
  CTavBlob m_sentBlocks;   // sent, the server's confirmation not seen
  int64_t m_sentEnd = -1;  // byte end of the furthest such send; -1 none
  // time() of the oldest fetch kept that came within seconds of the
  // version's time (tag 'j'); 0 none.
  uint32_t m_cleanSince = 0;
  uint32_t m_conflicts = 0;  // conflict copies made of this file
  uint64_t m_readAheadDescr = ~0ULL;
  int32_t m_readAheadInUse = 0;
  int32_t m_readAheadOpenClose = 0;
  int32_t m_readAheadWindow = 0;
  int32_t m_maxWriteBlockWait = 3;
  bool m_moveToMemory = false;
  int64_t m_remoteSizeAtOpen = -1;
  int64_t m_remoteSizeAtClose = -1;
  std::atomic<int32_t> m_useCount{0};
  // Fetched writes in flight without the lock, and the count of changes of
  // the disk storage and of the valid blocks (see "Fetched blocks").
  std::atomic<int32_t> m_storesInFlight{0};
  uint64_t m_storageEpoch = 0;
  std::vector<std::pair<uint64_t, uint64_t>> m_fetching;  // (first, count) on the way
  ICopyCallbacks* m_pcallbacks = nullptr;
  // Write-back started (the slices' start blocks, oldest first), for tests.
  std::deque<uint64_t> m_writeBackStarted;

 private:
  std::deque<uint64_t> m_dirtySlices;  // slices written to, write-back not started
  // Ended fetches, counted under `m_fetchWaitMutex` for `awaitFetchOf`.
  std::mutex m_fetchWaitMutex;
  std::condition_variable m_fetchWait;
  uint64_t m_fetchesEnded = 0;
  // Waits until no fetched write is in flight (a store must not be
  // overtaken by an older fetch's write of the same block).
  void awaitFetchedWrites() const;
  // The disk storage or the valid blocks changed.
  void noteStorageChanged() { m_storageEpoch++; }
  bool storeBlockOnDisk(const uint8_t* data, uint64_t b, bool written, bool& created,
                        TavTermErr& err, TAV::CStringT<char>& text);
  // A block written here went to the slice starting at `sliceStart`: see
  // "Write-back of the local copy" above.
  void noteSliceWritten(uint64_t sliceStart);
  // Writes up to n blocks from b in one call; `stored` says how many.
  bool storeRunOnDisk(const uint8_t* data, uint64_t b, uint64_t n, uint64_t& stored, bool& created,
                      TavTermErr& err, TAV::CStringT<char>& text);
  // The bitmaps and times after block b was stored.
  void noteBlockStored(uint64_t b, bool written);
  // Reads up to n whole blocks from b in one call; `got` says how many.
  bool fillRunFromDisk(uint8_t* dst, uint64_t b, uint64_t n, uint64_t& got, TavTermErr& err,
                       TAV::CStringT<char>& text);
  void buildSliceIndex();
  bool deleteDiskFiles(int mode, TavTermErr& err, TAV::CStringT<char>& text);
  bool readTable(const char* noFileReason, const char* badReason, const char*& reason);
  // The file's ".table" exists and lists dirty blocks or cannot be read.
  bool tableListsUnsent() const;
  bool applyQuotaRule(TavTermErr& err, TAV::CStringT<char>& text);
  void closeAllHandles();
  int cacheMode() const;
  // The file's escaped name in the cache folder (E) and its path R/E,
  // made again only when the remote name or the cache folder changed: a
  // file read at random places asks for them with nearly every new slice.
  // Kept under `m_file_cs`, as every member is.
  const TAV::CStringT<char>& escapedName() const;
  mutable TAV::CStringT<char> m_escapedOf;  // the remote name `m_escapedName` is of
  mutable TAV::CStringT<char> m_escapedName;
  mutable TAV::CStringT<char> m_localRootOf;  // the cache folder `m_localBase` is in
  mutable TAV::CStringT<char> m_localBase;    // R/E of `m_escapedOf`
  mutable bool m_escapedKnown = false;
  mutable bool m_localKnown = false;
};

// Holds one use count of a cached file; gives it back when it is given
// another file or destroyed.
class CCacheFileDataAutoRelease {
 public:
  CCacheFileDataAutoRelease() = default;
  ~CCacheFileDataAutoRelease() { Set(nullptr); }
  CCacheFileDataAutoRelease(const CCacheFileDataAutoRelease&) = delete;
  CCacheFileDataAutoRelease& operator=(const CCacheFileDataAutoRelease&) = delete;
  // Gives back the count on the file held and holds `p` (its count must
  // already have been taken). Returns the count of `p` or -1.
  void Set(CCacheFileData* p) {
    if (m_p != nullptr) m_p->m_useCount.fetch_sub(1);
    m_p = p;
  }
  CCacheFileData* Get() const { return m_p; }
  CCacheFileData* m_p = nullptr;
};

// While it lives the cleanup leaves the folder `path` + "/" alone.
class CAutoBlockCleanup {
 public:
  CAutoBlockCleanup(CCacheFileSysData* data, const TAV::CStringT<char>& path);
  ~CAutoBlockCleanup();
  CAutoBlockCleanup(const CAutoBlockCleanup&) = delete;
  CAutoBlockCleanup& operator=(const CAutoBlockCleanup&) = delete;

 private:
  CCacheFileSysData* m_data;
  TAV::CStringT<char> m_path;
};
