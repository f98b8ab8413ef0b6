// cache-write-behind.h: `CWriteBehind`, the write-behind worker of one
// mounted computer, and `CReadAheadProgress`, the stop-aware callbacks
// both background workers give their connection.
//
// A write lands in the cache: the writer stores the blocks, marks them
// dirty and hands them to `scheduleWriteBehind`. The worker's thread sends
// them on a connection of its own (a connected clone of the computer's
// remote file system from `CCacheFileSysConnect`) as pipelined
// open / write / close requests of at most 8 blocks (262144 bytes) each,
// consecutive writes of a file merged into one request while it is unsent,
// at most the conveyor depth (`cacheConveyorDepth`) of verbs (opens,
// writes and closes counted one by one) unanswered at once. A file keeps
// its descriptor open on the server from one request to the next (every
// file written in full requests; a file written in smaller ones while
// fewer than `kWriteBehindKeptSmall` such descriptors are kept): the close
// waits until the worker has had nothing to send or to answer for
// `kWriteBehindKeptIdleMs`, or until a caller of `writeBehindCloseAndLock`
// needs the file. So a long sequential write is one open, its writes and
// one close, the pipe carries writes only, and a file that is written and
// synced again and again (a database's journal) sends one write per
// request, not an open, a write and a close. A flush waits for the
// answers with `writeBehindWaitAndLock`, which leaves the descriptor
// open.
// Requests that wait in the queue ride along with the one sent before
// them when the server is distant: when the request taken for sending is
// followed by unsent requests that go on where it ends (same file and
// descriptor, no open of their own, every inner block full), one write
// verb carries them all, up to `kWriteBehindMaxWireBlocks` blocks
// (1 MiB). A request waits in the queue only while the conveyor is full
// (or the worker is busy sending), so a long write fills each verb on the
// way instead of being held to 256 KiB per round trip. Each rider keeps
// its own marks, waiters and changed blocks; the verb's reply confirms all
// of them or none. Distant means that no write answer on the connection
// has yet come sooner than `kWriteBehindFarMs` after its request went out:
// close by, the round trip costs little and the smaller verbs keep the
// sending and the server's writing overlapped.
// A writer waits for the worker only when more blocks are dirty than its
// adaptive threshold and twice that depth's worth of full verbs.
// The connection is made when there is work and kept while it works.
//
// Dirty bits. A block stays dirty until the server confirmed the write of
// all its bytes: a write reply that fails, confirms fewer bytes than sent,
// or arrives after the block was written again (`m_changedBlocks`) leaves
// it dirty. A request that is dropped (connection lost, worker stopped,
// file reset) leaves its blocks dirty too; the cached file sends them
// itself when it is flushed or closed (cache-file-write.cpp), or at the
// next mount from the cache folder.
//
// Errors. Error kinds 4, 12 and 14 (network, retryable, not connected)
// drop the connection and the whole queue; the connection is made again
// with the next write, at once after a broken connection and at the
// earliest one second after a failed connect (writes until then stay
// dirty). Kind 13 (stop) ends the thread quietly. Any other kind
// ends the thread, disables the worker and is reported through
// `CCacheFileSysData::reportError`.
//
// Waits. Every wait on the worker (`writeBehindCloseAndLock`,
// `writeBehindWaitForBlocks`) releases the caller's file lock and is
// bounded by the connection's time-out (`waitLimitSeconds`); a dropped
// queue wakes all waiters at once.
//
// Lock order: a path hold (`CWriteBehindLock`), a cached file's
// `m_file_cs`, then the worker's `m_cs`. The thread takes a file lock only
// with `m_cs` released.
//
// Thread-safety: every public member may be called from any thread.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <vector>

#include "backends/cache/cache-connect.h"
#include "backends/cache/cache-defs.h"
#include "filesys/qz-file-sys.h"
#include "portable/core/tav-copy-callbacks.h"
#include "portable/core/tav-map.h"
#include "portable/core/tav-string.h"
#include "portable/sys/tav-event.h"
#include "portable/sys/tav-thread.h"

class CCacheFileSysData;
class CCacheFileSysConnect;
class CCacheFileData;
class CCacheFileSysDiagnose;
class CWriteBehind;

// The blocks of one request at most (one write verb carries 262144 bytes).
inline constexpr int kWriteBehindMaxBlocks = 8;
// The blocks one write verb carries at most when queued requests ride
// along with the one sent before them (1 MiB, the file server's largest
// read, so that both workers' verbs stay within one size).
inline constexpr int kWriteBehindMaxWireBlocks = 32;
// The quickest write answer (ms from the request) from which on the server
// counts as distant, as for the read-ahead.
inline constexpr uint32_t kWriteBehindFarMs = 10;
// How long a kept descriptor stays open once the worker has nothing left
// to send or to answer, in milliseconds.
inline constexpr uint32_t kWriteBehindKeptIdleMs = 1000;
// Descriptors of files written in requests below the full size that the
// worker keeps open at most (a copy of many small files keeps few).
inline constexpr int kWriteBehindKeptSmall = 16;

// Callbacks that fail a copy step with kind 13 once a stop is requested;
// they log nothing.
class CReadAheadProgress : public ICopyCallbacks {
 public:
  // true: request a hard stop; false: clear it.
  void stop(bool bStop);
  bool cbCopyProgress(long long nBytes, bool bFinal, TavTermErr& err, TAV::CStringT<char>& text);
  void cbLog(int, const TAV::CStringT<char>&, void*) override {}
};

// A hold that keeps the write-behind off one path while it lives.
class CWriteBehindLock {
 public:
  CWriteBehindLock() = default;
  ~CWriteBehindLock();
  CWriteBehindLock(const CWriteBehindLock&) = delete;
  CWriteBehindLock& operator=(const CWriteBehindLock&) = delete;
  // Holds `path` on `owner` (the caller holds the owner's `m_cs`).
  void Assign(CWriteBehind* owner, const TAV::CStringT<char>& path);
  CWriteBehind* m_owner = nullptr;  // null: nothing held
  TAV::CStringT<char> m_path;
};

// One queued write of one file: optionally an open, one write of
// [m_index, m_index + m_count) and optionally the close.
struct SWriteBehind {
  SWriteBehind() = default;
  SWriteBehind(const SWriteBehind&) = delete;
  SWriteBehind& operator=(const SWriteBehind&) = delete;
  ~SWriteBehind();
  TAV::CStringT<char> m_path;
  bool m_sent = false;
  bool m_ignore = false;  // the file's cache was reset: replies touch nothing
  uint64_t m_fileHandle = ~0ULL;
  uint64_t m_index = 0;
  int32_t m_count = 0;
  int32_t m_scheduledCount = 0;
  int32_t m_lastBlockSize = 0;
  uint32_t m_sentBytes = 0;  // bytes of this request the write carried
  // Requests right behind this one in the queue whose blocks its write
  // verb carries (their replies are this one's).
  int32_t m_riders = 0;
  bool m_rider = false;  // its blocks went in the write of a request before it
  CCacheFileData* m_pcacheFileData = nullptr;  // holds one use count
  std::vector<CZemoSharedPtr<TavEvent>> m_events;
  std::vector<uint64_t> m_changedBlocks;
  uint32_t m_sentTime = 0xFFFFFFFF;
  bool m_open = false;
  bool m_close = false;
  bool m_closeWanted = false;  // a caller waits for the close: the descriptor is never kept
  // What the sent request still awaits, in the order of the replies: the
  // open, the write, the close.
  bool m_openDue = false;
  bool m_writeDue = false;
  bool m_closeDue = false;
  bool m_written = false;  // the server confirmed the write
  bool m_fault = false;    // a verb failed for the file's own reason
  TAV::CStringT<char> m_faultText;
  CFileInfo m_info;  // the write reply's record of the file
  // Verbs the request puts on the wire (its open, write and close).
  int verbs() const { return (m_open ? 1 : 0) + (m_count > 0 ? 1 : 0) + (m_close ? 1 : 0); }
  // Replies still due once sent.
  int verbsDue() const { return (m_openDue ? 1 : 0) + (m_writeDue ? 1 : 0) + (m_closeDue ? 1 : 0); }
  // "write %s block handle %llu, index %llu count %i o=%i c=%i".
  TAV::CStringT<char> description() const;
  // Sets and drops every waiter's event.
  void answerReceived();
};

// Merges the queued range (index, count, lastBlockSize) with a new write
// (index2, count2, lastBlockSize2) when the two overlap or adjoin with a
// full inner block. False (nothing written) when they cannot be one range.
bool incrementalWriteBehind(uint64_t index, int count, int lastBlockSize, uint64_t index2,
                            int count2, int lastBlockSize2, uint64_t& newIndex, int& newCount,
                            int& newLastBlockSize);

class CWriteBehind : public TavThread {
 public:
  CWriteBehind() = default;
  ~CWriteBehind() override;
  CWriteBehind(const CWriteBehind&) = delete;
  CWriteBehind& operator=(const CWriteBehind&) = delete;

  // Starts the thread (true at once when running). False with kind 6 when
  // the wake event or the thread cannot be made.
  bool init(CCacheFileSysData* data, CCacheFileSysConnect* connect, ICopyCallbacks* callbacks,
            CCacheFileSysDiagnose* diagnose, TavTermErr& err, TAV::CStringT<char>& errText);
  // Stops and joins the thread, drops the queue (its blocks stay dirty)
  // and the connection. Always true.
  bool release(TavTermErr& err, TAV::CStringT<char>& errText);
  // Nothing when `disable` equals `m_disabled`; else `release` or `init`.
  bool disableWriteBehind(bool disable, CCacheFileSysData* data, CCacheFileSysConnect* connect,
                          ICopyCallbacks* callbacks, CCacheFileSysDiagnose* diagnose,
                          TavTermErr& err, TAV::CStringT<char>& errText);
  // Interrupts the connection at once (any thread); the thread ends.
  void ForceStop(const TAV::CStringT<char>& reason);

  // Queues blocks [first, first + count) of `file` (the last one holding
  // `lastSize` bytes); the caller holds the file's lock and has marked the
  // blocks dirty. False only when the path is held: the caller must write
  // the data through itself. True also when nothing was queued (worker
  // disabled, cancelling or offline): the blocks stay dirty.
  bool scheduleWriteBehind(CCacheFileData* file, uint64_t first, uint64_t count, uint32_t lastSize);
  // Holds `path` (the argument `isFolder` is not used) and waits until the
  // file's queued requests are answered or dropped, releasing `fileLock`
  // (when given) meanwhile. Nothing (no hold) while disabled.
  // A descriptor the worker kept open for the file is closed first (the
  // wait ends when the close is answered).
  void writeBehindCloseAndLock(const TAV::CStringT<char>& path, bool isFolder,
                               CWriteBehindLock& hold, QzAutoCriticalSection* fileLock,
                               const char* reason);
  // As `writeBehindCloseAndLock`, but a descriptor the worker kept open for
  // the file stays open for the file's next request (a flush: the caller
  // needs the server to hold the blocks, not the file to itself).
  void writeBehindWaitAndLock(const TAV::CStringT<char>& path, CWriteBehindLock& hold,
                              QzAutoCriticalSection* fileLock);
  // Holds the file's path and detaches its queued requests from its cache
  // (their replies change nothing). The caller holds the file's lock.
  void writeBehindIgnoreAndLock(CCacheFileData* file, CWriteBehindLock& hold, const char* reason);
  // The file's last descriptor closed: a descriptor the worker kept open
  // for its next write is closed now (without waiting), not a second later,
  // so that what follows a close (a time set, a rename, a delete) finds it
  // closed or on its way.
  void closeKeptOfClosedFile(CCacheFileData* file);
  // Waits until the first `blocks` queued blocks of `path` are answered,
  // releasing `fileLock` meanwhile. False when disabled (no wait).
  bool writeBehindWaitForBlocks(const TAV::CStringT<char>& path, uint64_t blocks,
                                QzAutoCriticalSection* fileLock, ICopyCallbacks* callbacks);
  // Called by a writer between two pieces of one write, with `file`'s lock
  // released: when the worker waits for that lock, lets it take the lock
  // first (for at most a few milliseconds).
  void yieldFileLock(CCacheFileData* file);
  // Whether a queued request covers block `block` of `path`; with `event`
  // a new event set at its answer.
  bool waitWriteBehind(const TAV::CStringT<char>& path, uint64_t block,
                       CZemoSharedPtr<TavEvent>* event);
  // Queued requests of `path` that still have work.
  int countWriteBehindWithPath(const TAV::CStringT<char>& path);
  // Drops the whole queue (blocks stay dirty; waiters are woken).
  void cancelWriteBehind();
  // Decrements the hold count of `path` (a hold's destructor).
  void writeBehindFreeLock(const TAV::CStringT<char>& path);

  bool m_disabled = false;
  bool m_cancelling = false;
  bool m_initialised = false;
  QzAutoCriticalSection m_cs{"CCriticalSectionChecked"};

 protected:
  bool ThreadFuncBase(TavTermErr& err, TAV::CStringT<char>& text) override;

 private:
  using Queue = std::list<std::unique_ptr<SWriteBehind>>;
  // A descriptor the worker keeps open on the server between two requests
  // of a file; holds one use count of the file.
  struct SKeptOpen {
    uint64_t m_fileHandle = ~0ULL;
    CCacheFileData* m_pcacheFileData = nullptr;
    uint32_t m_keptTick = 0;  // when the request that kept it was sent
    bool m_small = false;     // kept after a request below the full size
  };
  // Both waits: holds `path`, closes a kept descriptor when `close`.
  void waitAndLock(const TAV::CStringT<char>& path, bool close, CWriteBehindLock& hold,
                   QzAutoCriticalSection* fileLock);
  friend class CWriteBehindLock;
  void writeBehindLock(const TAV::CStringT<char>& path);
  // Widens the file's last queued, unsent request by the written range
  // when the two make one range of at most 8 blocks.
  bool mergeIntoLast(CCacheFileData* file, uint64_t first, int n, int lastSize);
  void scheduleWriteBehindLocked(CCacheFileData* file, uint64_t first, int count, int lastSize);
  void blockChangedDuringWrite(CCacheFileData* file, uint64_t block, SWriteBehind* merged);
  bool connect(TavTermErr& err, TAV::CStringT<char>& text);
  void dropConnection();
  bool exchange(TavTermErr& err, TAV::CStringT<char>& text);
  // The first unsent request when its verbs fit within the conveyor depth
  // beside those on the way (or nothing is on the way), else null; `m_cs`
  // held. With `take` it is marked sent, and a request that is the last
  // of its file keeps the descriptor open instead of closing it (a request
  // below the full size only while fewer than `kWriteBehindKeptSmall` such
  // descriptors are kept).
  // True while `r` waits for the answer of its file's earlier request.
  bool holdsSmall(const SWriteBehind& r) const;
  SWriteBehind* nextToSend(bool take);
  // `p`, just taken for sending, is the last queued request of its file:
  // its close is dropped and the descriptor kept for the file's next
  // request when the rules allow it (see `nextToSend`); `m_cs` held.
  void keepOpenIfLast(SWriteBehind& p);
  // Takes the unsent requests behind `r` (sent now, carrying its whole
  // range) that go on where it ends as riders of its write verb, in queue
  // order into `riders`; `r`'s file lock and `m_cs` held. Returns the bytes
  // they add (each rider's own in its `m_sentBytes`).
  int64_t takeRiders(SWriteBehind& r, std::vector<SWriteBehind*>& riders);
  // The requests riding on `r`'s write (the `m_riders` right behind it);
  // `m_cs` held.
  std::vector<SWriteBehind*> ridersOf(const SWriteBehind& r);
  // Milliseconds until the first kept descriptor is due to close (0: one
  // is due; `kWriteBehindKeptIdleMs` when none is kept); `m_cs` held.
  uint32_t keptDueInMs() const;
  // The kept descriptors of files written in smaller requests; `m_cs` held.
  int keptSmall() const;
  // The last queued request of `file`, or null; `m_cs` held.
  SWriteBehind* lastOfFile(CCacheFileData* file);
  // Queues a close of a kept descriptor; `m_cs` held. Returns the request.
  SWriteBehind* queueKeptClose(const TAV::CStringT<char>& path, SKeptOpen kept);
  // Ends the worker's socket wait.
  void wake();
  // With nothing left to send or to answer, every kept descriptor whose
  // request was sent `kWriteBehindKeptIdleMs` ago is closed; `m_cs` held.
  void closeIdleKept();
  // Gives back the kept descriptors (connection lost); `m_cs` held.
  void dropKept();
  bool sendRequest(SWriteBehind& r, TavTermErr& err, TAV::CStringT<char>& text);
  // Collects the reply of the first part `r` still awaits. False with
  // the error when the connection broke.
  bool receiveResponse(SWriteBehind& r, TavTermErr& err, TAV::CStringT<char>& text);
  // Drops the kept descriptor of `r`'s file when it is `r`'s, whose open
  // failed.
  void forgetKept(const SWriteBehind& r);
  // A request whose replies are all in: its result goes to the cache.
  void completeRequest(SWriteBehind& r);
  void finishRequest(SWriteBehind& r, bool written, const CFileInfo& info);
  void endRequest(Queue::iterator it);
  // Ends the requests at the head of the queue whose replies are all in.
  void endAnswered();
  bool waitOnEvent(CZemoSharedPtr<TavEvent> event, const TAV::CStringT<char>& path,
                   QzAutoCriticalSection* fileLock, ICopyCallbacks* callbacks);
  void clearMarks(SWriteBehind& r);

  // The cached file whose lock the worker thread waits for, or null.
  std::atomic<CCacheFileData*> m_lockWanted{nullptr};
  std::mutex m_lockWantedMutex;         // a leaf: guards the hand-over only
  std::condition_variable m_lockTaken;  // the worker took the lock it wanted
  // Takes `file`'s lock on the worker thread, announced in `m_lockWanted`.
  void lockFile(CCacheFileData* file, QzCritSecLock& lock, const char* tag);
  CCacheWorkerWake m_wake;
  ICopyCallbacks* m_callbacks = nullptr;
  CCacheFileSysDiagnose* m_diagnose = nullptr;
  QzFileSys* m_writeBehindFileSys = nullptr;  // owned
  QztpTransport* m_transport = nullptr;       // its transport in multiplexed mode, or null
  CReadAheadProgress m_progress;
  CCacheFileSysData* m_pcacheFileSysData = nullptr;
  CCacheFileSysConnect* m_connect = nullptr;
  bool m_stop = false;
  QzAutoCriticalSection m_fileSys_cs{"CCriticalSectionChecked"};
  TAV::CTavMap<TAV::CStringT<char>, int32_t> m_writeBehindLocks;
  Queue m_writeBehind;                                      // sent requests form a prefix
  TAV::CTavMap<TAV::CStringT<char>, SKeptOpen> m_keptOpen;  // by path
  int m_inFlight = 0;                                       // verbs sent and not answered
  // The quickest write answer on this connection (ms from its request);
  // UINT32_MAX before the first. The worker thread's own.
  uint32_t m_leastAnswerMs = UINT32_MAX;
  uint32_t m_failTick = 0;                                  // tick of the last network failure
  bool m_failed = false;
  CFileDescrsMap m_descrs;
};
