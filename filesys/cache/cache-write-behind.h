// cache-write-behind.h: `CWriteBehind`, the write-behind worker of one
// mounted computer, as far as the cache's foreground needs it so far.
//
// The worker sends dirty blocks in the background on a connection of its
// own. Until its thread exists it sends nothing: `scheduleWriteBehind`
// accepts a write and leaves its blocks dirty, and every dirty block
// reaches the server through the foreground itself: when a descriptor is
// flushed, synced or closed, when a length or a time changes, and when a
// writer has piled up more dirty blocks than its limit (the writer is then
// throttled by sending them). A dirty block is marked written only after
// the server confirmed the write of its bytes.
//
// The holds (`writeBehindCloseAndLock`, `writeBehindIgnoreAndLock`) keep
// the worker off a path while they live; with no worker they hold nothing.
//
// Thread-safety: every member may be called from any thread.
#pragma once

#include <cstdint>

#include "filesys/cache/cache-defs.h"
#include "portable/core/tav-copy-callbacks.h"
#include "portable/core/tav-string.h"

class CCacheFileSysData;
class CCacheFileSysConnect;
class CCacheFileData;
class CCacheFileSysDiagnose;

// A hold that keeps the write-behind off one path while it lives.
class CWriteBehindLock {
 public:
  CWriteBehindLock() = default;
  CWriteBehindLock(const CWriteBehindLock&) = delete;
  CWriteBehindLock& operator=(const CWriteBehindLock&) = delete;
  TAV::CStringT<char> m_path;  // the path held; empty: none
};

class CWriteBehind {
 public:
  bool init(CCacheFileSysData* data, CCacheFileSysConnect* connect, ICopyCallbacks* callbacks,
            CCacheFileSysDiagnose* diagnose, TavTermErr& err, TAV::CStringT<char>& errText);
  bool release(TavTermErr& err, TAV::CStringT<char>& errText);
  bool disableWriteBehind(bool disable, CCacheFileSysData* data, CCacheFileSysConnect* connect,
                          ICopyCallbacks* callbacks, CCacheFileSysDiagnose* diagnose,
                          TavTermErr& err, TAV::CStringT<char>& errText);
  void ForceStop(const TAV::CStringT<char>& reason);

  // Queues blocks [first, first + count) of `file` (the last one holding
  // `lastSize` bytes). True when accepted; false when the path is held and
  // the caller must write through.
  bool scheduleWriteBehind(CCacheFileData* file, uint64_t first, uint64_t count,
                           uint32_t lastSize);
  // Waits until the queued requests of `path` are answered (releasing
  // `fileLock` meanwhile when given) and keeps the worker off the path
  // while `hold` lives.
  void writeBehindCloseAndLock(const TAV::CStringT<char>& path, bool isFolder,
                               CWriteBehindLock& hold, QzAutoCriticalSection* fileLock,
                               const char* reason);
  // Drops the queued requests of `file` and keeps the worker off it.
  void writeBehindIgnoreAndLock(CCacheFileData* file, CWriteBehindLock& hold, const char* reason);
  // Waits until at most `blocks` blocks of `path` are queued. False when
  // the worker is disabled (nothing to wait for).
  bool writeBehindWaitForBlocks(const TAV::CStringT<char>& path, uint64_t blocks,
                                QzAutoCriticalSection* fileLock, ICopyCallbacks* callbacks);

  bool m_disabled = true;  // nothing is sent in the background
};
