// cache-read-ahead.h: `CReadAhead`, the read-ahead worker of one mounted
// computer, as far as the cache's foreground needs it so far.
//
// The worker fetches blocks and folder listings before they are asked for,
// on a connection of its own. Until its thread exists the worker is always
// disabled: nothing is queued, nothing is in flight, no block or folder is
// awaited from it, and the holds on a path (`readAheadCloseAndLock`) keep
// nothing away because nothing runs. The foreground calls every operation
// below at the place where the worker's answer matters, so that the worker
// fills them in without changes to its callers.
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

// A hold that keeps the read-ahead off one path while it lives.
class CReadAheadLock {
 public:
  CReadAheadLock() = default;
  CReadAheadLock(const CReadAheadLock&) = delete;
  CReadAheadLock& operator=(const CReadAheadLock&) = delete;
  TAV::CStringT<char> m_path;  // the path held; empty: none
};

class CReadAhead {
 public:
  // Starts the worker for the shared state (not yet: it stays disabled).
  bool init(CCacheFileSysData* data, CCacheFileSysConnect* connect, const TAV::CStringT<char>& url,
            ICopyCallbacks* callbacks, CCacheFileSysDiagnose* diagnose, TavTermErr& err,
            TAV::CStringT<char>& errText);
  // Stops the worker and drops its queue.
  bool release(TavTermErr& err, TAV::CStringT<char>& errText);
  bool disableReadAhead(bool disable, CCacheFileSysData* data, CCacheFileSysConnect* connect,
                        ICopyCallbacks* callbacks, CCacheFileSysDiagnose* diagnose,
                        TavTermErr& err, TAV::CStringT<char>& errText);
  void ForceStop(const TAV::CStringT<char>& reason);

  // Keeps the worker off `path` (a folder and everything below it when
  // `isFolder`) until `hold` ends.
  void readAheadCloseAndLock(const TAV::CStringT<char>& path, bool isFolder, CReadAheadLock& hold);
  // Whether block `b` of `file` is queued or in flight.
  bool isBlockReadAhead(CCacheFileData* file, uint64_t b);
  // Whether block `b` will arrive soon; then `event` is set on arrival.
  bool expectReadAheadInNearFuture(CCacheFileData* file, uint64_t b,
                                   CZemoSharedPtr<TavEvent>& event);
  // Whether the folder's listing will arrive soon; then `event` is set.
  bool expectFolderReadAheadInNearFuture(const TAV::CStringT<char>& path,
                                         CZemoSharedPtr<TavEvent>& event);
  // The first run of blocks in [a, a + n) neither valid, zero nor queued.
  bool invalidRangeWithinRage(CCacheFileData* file, uint64_t a, uint64_t n, int64_t& start,
                              int64_t& count);
  void scheduleReadAhead(CCacheFileData* file, uint64_t start, uint64_t count, int hint);
  void cancelPartOfFileReadahead(CCacheFileData* file, uint64_t position, uint64_t size);
  void allowReadAhead(const TAV::CStringT<char>& path);
  void scheduleSoftClose(CCacheFileData* file);

  bool m_disabled = true;     // nothing is read ahead
  bool m_cancelling = false;  // the queue is being dropped
};
