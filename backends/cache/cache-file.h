// cache-file.h: `CCacheFile`, one open descriptor of a cached file.
//
// A cache front keeps one per descriptor number. It joins the shared block
// store of the path (`CCacheFileData`), the front's remote file system, on
// which the file is opened lazily under the same descriptor number, and
// the workers. Reads are served from valid blocks and fetch the missing
// runs (growing with the descriptor's misses, backwards for a reader that
// moves backwards); writes fill blocks and mark them dirty; dirty blocks
// go to the server in runs of consecutive blocks (`writeDirty`) at close,
// flush, sync, length and time changes, and when a writer piles up more
// than its limit.
//
// Rules that keep data (beyond the remote reset rule of the cache):
//  - a block is marked written only after the server confirmed the write
//    of its bytes; a failed write leaves every unsent block dirty;
//  - a failed remote call resets the cache of a file only when it holds no
//    dirty block (a reset would throw the only copy away);
//  - a remote file that changed while the cache holds dirty blocks is a
//    conflict: the local blocks are kept in a conflict copy and reported
//    (`CCacheFileData::preserveConflict`), never mixed with the new remote
//    content;
//  - after a failed or dropped send the remote descriptor may be older
//    than a change: before blocks go out again the file is reopened and
//    its time and size compared (a flush or close that meets a conflict
//    fails; the cache then holds the server's version);
//  - blocks fetched within seconds of the version's time are not trusted
//    at the next open or recheck: they are fetched anew once;
//  - a file deleted while open keeps serving its cached blocks; its
//    unsent blocks are dropped at its last close and nothing is sent or
//    reopened by name on the server after the deletion.
//
// Thread-safety: one front thread per descriptor; every operation takes
// the cached file's lock (released only while waiting for a worker).
#pragma once

#include <cstdint>

#include "backends/cache/cache-file-data.h"
#include "filesys/qz-file-sys.h"

class CCacheFileSysData;

class CCacheFile {
 public:
  CCacheFile() = default;
  ~CCacheFile();
  CCacheFile(const CCacheFile&) = delete;
  CCacheFile& operator=(const CCacheFile&) = delete;

  // --- open, read, flush, close (cache-file-read.cpp) ----------------------
  bool openFile(CCacheFileData* file, CCacheFileSysData* data, QzFileSys* remote, uint64_t descr,
                int64_t size, uint32_t modTime, const TAV::CStringT<char>& path, int mode,
                bool replace, bool openNow, bool& opened, CFileInfo* info, CFileInfo* info2,
                ICopyCallbacks* callbacks, CCacheFileSysDiagnose* diagnose, TavTermErr& err,
                TAV::CStringT<char>& text);
  // `mayLeaveLock`: the caller holds the file's lock once and lets the
  // remote open of a read-only descriptor go without it (see
  // `openRemoteSettled`).
  bool openFileDelayed(bool forWrite, CFileInfo* info, CFileInfo* info2, TavTermErr& err,
                       TAV::CStringT<char>& text, bool mayLeaveLock = false);
  bool readFile(uint64_t position, uint8_t* buffer, uint32_t size, uint32_t& read, bool& fetched,
                int hint, CFileInfo* info, TavTermErr& err, TAV::CStringT<char>& text);
  bool readFileCached(uint64_t position, uint8_t* buffer, uint32_t size, uint32_t& read);
  // Sends every dirty block and waits for the server's confirmation; then
  // refreshes the time of a changed file.
  bool flushFile(CFileInfo& info, bool& infoValid, TavTermErr& err, TAV::CStringT<char>& text);
  bool closeFile(bool& remoteClosed, CFileInfo& info, bool& deleted, TavTermErr& err,
                 TAV::CStringT<char>& text);
  bool closeRemoteFile(TavTermErr& err, TAV::CStringT<char>& text);
  // After a read of `readBlocks` blocks that ended at `block`: the file's
  // window doubles (at least two reads of that size ahead).
  void scheduleReadAhead(uint64_t block, int hint, uint64_t readBlocks);
  uint64_t validRangeSinceBlock(uint64_t block);

  // --- writes, lengths, times (cache-file-write.cpp) -----------------------
  bool writeFile(uint64_t position, const uint8_t* buffer, uint32_t size, bool& changed,
                 CFileInfo* info, TavTermErr& err, TAV::CStringT<char>& text);
  // Sends the dirty blocks once the write-behind answered the file's
  // queued requests. `keepWorkerOpen`: a descriptor the write-behind keeps
  // open for the file stays open (a flush); otherwise it is closed first.
  bool writeDirty(CFileInfo* info, const char* reason, TavTermErr& err, TAV::CStringT<char>& text,
                  bool keepWorkerOpen = false);
  // The server confirmed a length other than the cached one (which the
  // server is then told).
  bool remoteLengthDiffers() const {
    return m_pcacheFileData->m_remoteSize >= 0 && m_pcacheFileData->m_fileSize >= 0 &&
           m_pcacheFileData->m_remoteSize != m_pcacheFileData->m_fileSize;
  }
  bool moveToMemory(CFileInfo* info, TavTermErr& err, TAV::CStringT<char>& text);
  bool setFileLength(int64_t length, TavTermErr& err, TAV::CStringT<char>& text);
  bool setFileLengthUnlocked(int64_t length, TavTermErr& err, TAV::CStringT<char>& text);
  bool setFileLengthVirtual(int64_t length, bool& handled, TavTermErr& err,
                            TAV::CStringT<char>& text);
  bool applyVirtualFileLength(TavTermErr& err, TAV::CStringT<char>& text);
  bool applyVirtualFileLengthUnlocked(TavTermErr& err, TAV::CStringT<char>& text);
  bool setFileModTime(uint32_t modTime, uint32_t createTime, CFileInfo& info, TavTermErr& err,
                      TAV::CStringT<char>& text);

  TAV::CStringT<char> fileName();
  int64_t fileSize();
  bool haveBeenChanged() const { return m_pcacheFileData && m_pcacheFileData->m_haveBeenChanged; }
  bool isOpenedForWrite() const { return (m_openMode & 3) != 0 && m_remoteOpen; }
  bool canBeOpenedForWrite() const { return (m_openMode & 3) != 0; }
  CCacheFileData* data() const { return m_pcacheFileData; }

  uint64_t m_nDescr = ~0ULL;
  int m_openMode = 0;
  int m_missCount = 0;
  uint64_t m_readAheadBlock = ~0ULL;
  // The blocks of this descriptor's last fetch, and the block of them that
  // fetch stored itself and nothing changed since (the lock held all the
  // while; ~0 none): the read that missed it copies its bytes from here
  // instead of reading them back from the disk.
  TAV::CTavArray<uint8_t> m_fetchBuf;
  uint64_t m_fetchStart = 0;
  uint64_t m_storedBlock = ~0ULL;
  ICopyCallbacks* m_pcallbacks = nullptr;
  CCacheFileSysDiagnose* m_pdiagnose = nullptr;
  QzFileSys* m_fileRemoteFileSys = nullptr;
  bool m_remoteOpen = false;  // the remote descriptor `m_nDescr` is open
  CCacheFileData* m_pcacheFileData = nullptr;
  CCacheFileSysData* m_pcacheFileSysData = nullptr;
  uint32_t m_lastRemoteTime = 0;
  // The file's conflict count when this descriptor was opened: a conflict
  // since took the unsent writes away from under it.
  uint32_t m_conflictsAtOpen = 0;
  // Set for a descriptor opened again for an application descriptor that
  // was open across a conflict: it refuses like the one before it.
  bool m_conflictBefore = false;

  // True on a writing descriptor that a conflict took unsent writes from
  // (since it was opened, or before it with `m_conflictBefore`).
  bool sawConflict() const;

 private:
  // True (with the error) on a writing descriptor once a conflict took
  // unsent writes since it was opened: its writes, length changes and
  // flushes fail from then on (more writes would mix versions).
  bool refuseAfterConflict(TavTermErr& err, TAV::CStringT<char>& text) const;
  // Opens the remote file (`OpenFileEx` with `mode`) for a record to
  // compare; when write-behind requests of the file were on their way, it
  // is opened again once they are answered. A failure resets as
  // `resetAfterRemoteFailure` does. With `mayLeaveLock`, a file with
  // nothing unsent and nothing of ours on the way is opened with the
  // file's lock left (readers of the file meanwhile read what is cached);
  // should a write of ours have begun or been confirmed meanwhile, the
  // record may show it and is asked anew with the lock held.
  bool openRemoteSettled(int mode, bool wantInfo2, CFileInfo& outInfo, CFileInfo& outInfo2,
                         TavTermErr& err, TAV::CStringT<char>& text, bool mayLeaveLock = false);
  // After a failed remote call: resets the file's cache when it holds no
  // dirty block (the reset's message is appended when it fails).
  void resetAfterRemoteFailure(const char* reason, TAV::CStringT<char>& text);
  // Compares the remote file's record (of an open just made) with what the
  // cache last knew: a difference is a change on the server (a conflict
  // when blocks are unsent, `fileChanged`), unless it is our own write
  // whose answer was lost (`changeIsOurs`); a racy version's clean blocks
  // are dropped. Clears the doubt of failed sends.
  bool compareRemote(const CFileInfo& remote, TavTermErr& err, TAV::CStringT<char>& text);
  bool changeIsOurs(const CFileInfo& remote);
  bool fetchRun(uint64_t i, uint64_t end, TavTermErr& err, TAV::CStringT<char>& text);
  bool fetchBehindReadAhead(uint64_t first, uint64_t end, bool& fetched, TavTermErr& err,
                            TAV::CStringT<char>& text);
  // What a fetch made without the file's lock checks afterwards: blocks
  // fetched while the file changed on the server or was cut are not
  // stored.
  struct SFileState {
    uint32_t modTime;
    int64_t size;
    bool broken, deleted;
    bool operator==(const SFileState& o) const {
      return modTime == o.modTime && size == o.size && broken == o.broken && deleted == o.deleted;
    }
  };
  SFileState fileState() const;
  bool writeThrough(uint64_t position, const uint8_t* buffer, uint32_t size, CFileInfo* info,
                    TavTermErr& err, TAV::CStringT<char>& text);
  bool growForWrite(int64_t oldSize, uint64_t position, uint64_t end, bool& created,
                    TavTermErr& err, TAV::CStringT<char>& text);
  // One piece of a write, within one write-behind request's blocks, under
  // the file's lock.
  // `tableDue` is set when the table must be saved before the write
  // returns (`saveTableAfterWrite`).
  bool writePiece(uint64_t position, const uint8_t* buffer, uint32_t size, bool& changed,
                  bool& tableDue, CFileInfo* info, TavTermErr& err, TAV::CStringT<char>& text);
  bool saveTableAfterWrite(TavTermErr& err, TAV::CStringT<char>& text);
  bool storeWrite(uint64_t position, const uint8_t* buffer, uint32_t size, bool& allStored,
                  bool& created, TavTermErr& err, TAV::CStringT<char>& text);
  bool writeRun(int64_t start, int64_t count, CFileInfo* info, TavTermErr& err,
                TAV::CStringT<char>& text);
  void noteRemote(uint32_t startTick, int kind);
};
