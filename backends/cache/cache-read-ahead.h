// cache-read-ahead.h: `CReadAhead`, the read-ahead worker of one mounted
// computer, and its requests (`SReadAhead` and its kinds).
//
// The worker fetches in the background what a reader is likely to need
// next: the following blocks of a file being read (scheduled by the cached
// file handle, one call per chunk of at most 10 blocks), listings of
// folders and checks that cached listings are still current. It runs on a
// thread of its own over a connection of its own (a connected clone of the
// computer's remote file system from `CCacheFileSysConnect`, made when
// there is work), on which it pipelines split-phase verbs and takes the
// answers in sending order. How much may be on the way is decided by the
// conveyor depth (`cacheConveyorDepth`, at most that many requests) and
// the rate limiter of cache-rate.h: always one request, more while the
// round trips stay near their base and the answers fit the window.
//
// Queue (`CIRALList`, cache-read-ahead-list.h). Requests wait at four
// priority levels (level -nPriority; level 0 is served first): a reader's
// blocks at 0 (or -1 for the processes the mounter marks), folder
// browsing at -1, small files and soft closes at -2. A file's block reads
// stay in reading order, however they were scheduled: a read goes right
// behind the queued read it continues (the queue's predecessor index), or
// behind the nearest earlier one when the blocks between are cached or on
// their way; one that comes before all of them, or beyond blocks nobody
// asked for (the reader jumped), goes to the head of its level, behind
// the file's queued open, which moves there with it. Block reads of a file
// its reader left for 31 seconds are dropped before they are sent, and
// the queue never holds much more than 100,000 requests: beyond, the
// oldest go. The worker opens a file once under a descriptor of its own
// (`m_readAheadDescr` of the cached file) and closes it with a soft close
// (every queued request of the file, from whatever level, moves to the
// tail of level 2 in its order and the close follows them) or a hard
// close (at the head, awaited by `readAheadCloseAndLock`). The number of
// block reads of each path queued or on the way is kept
// (`m_dataScheduled`): an open whose file has none left may go.
//
// Readers never wait for a queued request: `expectReadAheadInNearFuture`
// takes a queued request away (the reader fetches the block itself) and
// hands out an event only for a request already on the wire. A write
// cancels the read-ahead of the blocks it covers; an answer of a cancelled
// request is read off the connection and dropped.
//
// Wire requests. When a block read goes to a distant server (a base round
// trip of `kReadAheadFarMs` or more), the block reads that go on where it
// ends (same file and descriptor, next in the queue) ride along with it:
// one ReadBufPosn asks for all, up to `kReadAheadMaxWireBlocks`, while the
// rate limiter lets the larger answer go (with nothing on the way it
// always goes). The conveyor depth and the rate limiter count wire
// requests; each block read keeps its own marks, waiters, cancel and
// store.
//
// Answers. The worker reads a block answer off the connection into a
// reused buffer (shared out among the request and its riders) and leaves it, still among the
// requests sent (so that readers wait for it and writes cancel it as for one on the wire), to its
// storing thread (`CReadAheadStore`), which stores the answers in sending order; with more than a
// few waiting the worker stores the oldest itself, and it stores all of them before it takes any
// other answer. Waiters are woken once the blocks are stored. A block answer stores only blocks it
// brought whole (or up to the file's known end) and never a dirty block, nor anything once
// cancelled or once a reset took its marks; a short answer does not change the file's size. An
// open's answer that shows a changed file resets the cache only when the file holds no local
// changes (no dirty block, no queued write, no write since it was opened): the foreground settles
// such conflicts itself.
//
// Errors. Kinds 4, 12 and 14 drop the connection and all work (every
// waiter is woken, every block mark cleared); the connection is made again
// with the next work, at once after a broken connection and at the
// earliest a second after a failed connect. Kind 13 ends the
// thread quietly. Kinds 7, 8, 9, 17, 18 and 19 of an answer are the
// path's fault: the path is excluded from read-ahead until it is opened
// again. Any other kind ends the thread, disables the worker and is
// reported through `CCacheFileSysData::reportError`.
//
// Lock order: a path hold (`CReadAheadLock`), the registry lock, a cached
// file's `m_file_cs`, then `m_readAheadLock`. Code holding
// `m_readAheadLock` that needs a file lock releases it first.
//
// Thread-safety: every public member may be called from any thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <vector>

#include "backends/cache/cache-defs.h"
#include "backends/cache/cache-rate.h"
#include "backends/cache/cache-read-ahead-list.h"
#include "backends/cache/cache-write-behind.h"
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
class CCacheFolder;
class CReadAhead;

// A hold that keeps the read-ahead off exactly one path while it lives.
class CReadAheadLock {
 public:
  CReadAheadLock() = default;
  ~CReadAheadLock();
  CReadAheadLock(const CReadAheadLock&) = delete;
  CReadAheadLock& operator=(const CReadAheadLock&) = delete;
  // Holds `path` on `owner` (the caller holds `m_readAheadLock`).
  void Assign(CReadAhead* owner, const TAV::CStringT<char>& path);
  CReadAhead* m_readAhead = nullptr;  // null: nothing held
  TAV::CStringT<char> m_path;
};

// One request of the worker. Fields are guarded by `m_readAheadLock`.
struct SReadAhead {
  enum EKind { kOpen, kClose, kBlocks, kListDir, kGetInfo };
  explicit SReadAhead(EKind kind) : m_kind(kind) {}
  SReadAhead(const SReadAhead&) = delete;
  SReadAhead& operator=(const SReadAhead&) = delete;
  // Wakes the waiters and gives back the use count on the file.
  ~SReadAhead();
  bool isData() const { return m_kind == kBlocks; }
  // Path equal and (block -1 or in [m_block, m_block + m_count)).
  bool isBlockScheduled(const TAV::CStringT<char>& path, uint64_t block) const;
  // A block read: the block after its range (-1 for other kinds), under
  // which it is registered as the predecessor of the next read.
  uint64_t successorBlock() const {
    return m_kind == kBlocks ? m_block + static_cast<uint64_t>(m_count) : ~0ULL;
  }
  // A block read of `path` whose range ends just before `block`.
  bool isPredecessor(const TAV::CStringT<char>& path, uint64_t block, int /*count*/) const {
    return m_kind == kBlocks && m_path == path && block == successorBlock();
  }
  bool isFolderScheduled(const TAV::CStringT<char>& path) const {
    return (m_kind == kListDir || m_kind == kGetInfo) && m_path == path;
  }
  // The estimate of this request's own part of an answer.
  uint64_t answerSize() const;
  // The estimate the rate limiter counts for the answer on the wire: a
  // block read carrying riders asks for all their blocks at once.
  uint64_t wireAnswerSize() const;
  // "open file %s handle %llu", "read %s block handle %llu, index %llu
  // count %i", ...
  TAV::CStringT<char> description() const;
  // Sets and drops every waiter's event.
  void answerReceived();

  EKind m_kind;
  TAV::CStringT<char> m_path;
  uint32_t m_sendTime = 0xFFFFFFFF;
  uint64_t m_id = 0;
  bool m_cancelled = false;                    // on the wire but cancelled: the answer is dropped
  CCacheFileData* m_pcacheFileData = nullptr;  // holds one use count when set
  uint64_t m_fileHandle = ~0ULL;
  uint64_t m_block = 0;
  int32_t m_count = 0;
  bool m_hardClose = false;  // a close somebody waits for: never cancelled
  // An open of a file not known to exist (read ahead by name before any
  // listing showed it): what uses its descriptor waits for its answer.
  bool m_unlisted = false;
  bool m_checkDir = false;
  int32_t m_listdirOptions = 0;
  int32_t m_maxItems = 200;
  TAV::CTavList<TAV::CStringT<char>> m_names;
  uint32_t m_folderChanges = 0;  // listings and information: the node's count when sent
  std::vector<CZemoSharedPtr<TavEvent>> m_events;
  // A block read sent as part of the block read before it in sending
  // order (its leader): the leader's one wire request asks for the blocks
  // of both, and its answer is shared out among them. A rider is never on
  // the wire by itself; cancels, waiters and stores treat it as any block
  // read.
  bool m_rider = false;
  bool m_sentAlone = false;  // sent while nothing else was on the way
  int32_t m_wireCount = 0;   // a leader: the blocks its wire request asks for
  int32_t wireCount() const { return m_wireCount > m_count ? m_wireCount : m_count; }
  // A block answer read off the connection and not yet stored (the
  // worker's storing thread or the worker itself stores it).
  bool m_received = false;
  std::shared_ptr<uint8_t[]> m_answer;  // the wire answer, shared with the riders
  uint8_t* m_answerData = nullptr;      // this request's m_count blocks in it
  uint32_t m_answerBytes = 0;
};

class CReadAhead;

// The most blocks one block request (one scheduling call) covers.
inline constexpr int32_t kReadAheadMaxBlocks = 10;
// The most blocks one wire request asks for when consecutive block
// requests of a file go out together: the file server's largest read
// (1 MiB).
inline constexpr int32_t kReadAheadMaxWireBlocks = 32;
// The base round trip (ms, `CPing::base`) from which on the server counts
// as distant: block reads then ride along with the one before them.
inline constexpr uint64_t kReadAheadFarMs = 10;

// The worker's storing thread: it stores the block answers the worker has
// read off its connection into the cache (memory, data file or slices),
// in answer order, so that decrypting and checking the next answers
// overlaps with writing the last ones to disk.
class CReadAheadStore : public TavThread {
 public:
  explicit CReadAheadStore(CReadAhead& owner) : m_owner(owner) {}
  ~CReadAheadStore() override;
  // Starts the thread (kind 6 when the event or the thread cannot be made).
  bool start(TavTermErr& err, TAV::CStringT<char>& text);
  // Ends and joins the thread; what it had not stored stays queued.
  void stop();
  void wake();

 protected:
  bool ThreadFuncBase(TavTermErr& err, TAV::CStringT<char>& text) override;

 private:
  CReadAhead& m_owner;
  TavEvent m_event;
  std::atomic<bool> m_stop{false};
};

// Whether a cached listing is due for a check: listed (or to be checked
// again) and at least 60 seconds old, and not marked changed.
bool cacheFolderNeedValidate(const CCacheFolder& folder);

// Reads the small files (under 100 KiB) of `folder` (the folder-tree lock
// is held) ahead in passes of 1, 3, 7, ... up to 500 files, skipping files
// cached on disk or held by somebody. False with "cannot schedule small
// files: " and the error of the file that failed.
bool cacheScheduleSmallFilesReadAhead(CCacheFileSysData& d, const TAV::CStringT<char>& folderPath,
                                      CCacheFolder* folder, TavTermErr& err,
                                      TAV::CStringT<char>& text);
// One file (size unknown) read ahead whole, unless somebody holds it or it
// is cached on disk. False with "cannot schedule small file: " and the
// error.
bool cacheScheduleSmallFileReadAhead(CCacheFileSysData& d, const TAV::CStringT<char>& path,
                                     TavTermErr& err, TAV::CStringT<char>& text);
// After a file was opened: the next pass of its folder's small files
// (errors go to `reportError`).
void cacheScheduleSmallFilesOnOpen(CCacheFileSysData& d, const TAV::CStringT<char>& filePath);

class CReadAhead : public TavThread {
 public:
  CReadAhead() = default;
  ~CReadAhead() override;
  CReadAhead(const CReadAhead&) = delete;
  CReadAhead& operator=(const CReadAhead&) = delete;

  // --- lifecycle (cache-read-ahead.cpp) ------------------------------------
  // Starts the worker; true at once when it runs, and (doing nothing) for a
  // cache-only front (`connect` null). False with kind 6 when the event or
  // the thread cannot be made.
  bool init(CCacheFileSysData* data, CCacheFileSysConnect* connect, const TAV::CStringT<char>& url,
            ICopyCallbacks* callbacks, CCacheFileSysDiagnose* diagnose, TavTermErr& err,
            TAV::CStringT<char>& errText);
  // Stops and joins the thread, drops all work and the connection. True.
  bool release(TavTermErr& err, TAV::CStringT<char>& errText);
  // Nothing when `disable` equals `m_disabled`; else `release` or `init`.
  bool disableReadAhead(bool disable, CCacheFileSysData* data, CCacheFileSysConnect* connect,
                        ICopyCallbacks* callbacks, CCacheFileSysDiagnose* diagnose, TavTermErr& err,
                        TAV::CStringT<char>& errText);
  // Interrupts the connection at once (any thread); the thread ends.
  void ForceStop(const TAV::CStringT<char>& reason);

  // --- scheduling and queries (cache-read-ahead-queue.cpp) ----------------
  // Reads `count` blocks from `start` ahead at level -nPriority; the caller
  // holds the file's lock. False when the path is held or excluded.
  bool scheduleReadAhead(CCacheFileData* file, uint64_t start, uint64_t count, int nPriority);
  // After a folder's listing was used (the folder-tree lock is held):
  // lists its siblings ahead and checks its sub-folders (budgets in
  // cache-folder-read-ahead.cpp).
  // `wantedNames` (may be null) are asked for by name in the listings
  // ahead; the files `smallFilesInSubfolders` (may be null) of the siblings
  // listed ahead are read ahead too, once per folder entered.
  void scheduleBrowseReadAhead(
      const TAV::CStringT<char>& path, CCacheFolder* folder,
      const TAV::CTavMap<TAV::CStringT<char>, bool>* wantedNames = nullptr,
      const TAV::CTavList<TAV::CStringT<char>>* smallFilesInSubfolders = nullptr);
  // Lists ahead the sibling folders of `current` in `folder` (whose path
  // is `path`), asking for `wantedNames` (may be null) by name; their
  // names go to `scheduled`.
  void scheduleFolderReadAhead(const TAV::CStringT<char>& path, CCacheFolder& folder,
                               CCacheFolder& current,
                               const TAV::CTavMap<TAV::CStringT<char>, bool>* wantedNames,
                               TAV::CTavList<TAV::CStringT<char>>& scheduled);
  // Checks ahead the cached sub-folders of `folder` that need it.
  void scheduleFolderCheckReadAhead(const TAV::CStringT<char>& path, CCacheFolder& folder);
  // One listing (`check` false) or folder check of `path` at the head of
  // level -nPriority; nothing when the node already waits for one.
  void scheduleFolderAhead(const TAV::CStringT<char>& path, CCacheFolder* folder, int nPriority,
                           bool check,
                           const TAV::CTavMap<TAV::CStringT<char>, bool>* wantedNames = nullptr);
  // Closes the worker's own open of the file behind its other requests.
  void scheduleSoftClose(CCacheFileData* file);
  // The whole of a small file (the caller holds its lock and has its cache
  // file open), then a soft close.
  void scheduleReadAheadSmallFile(CCacheFileData* file);
  // Keeps the worker off `path` until `hold` ends, after its own opens of
  // the file (or, with `isFolder`, of every cached file under the folder)
  // are closed; waits (bounded) for those closes.
  void readAheadCloseAndLock(const TAV::CStringT<char>& path, bool isFolder, CReadAheadLock& hold);
  // Whether block `b` of `file` is queued or in flight.
  bool isBlockReadAhead(CCacheFileData* file, uint64_t b);
  // The caller holds the file's lock. True when a request on the wire will
  // deliver block `b`: `event` is then set when its answer was handled. A
  // queued request of the block is taken away (false).
  bool expectReadAheadInNearFuture(CCacheFileData* file, uint64_t b,
                                   CZemoSharedPtr<TavEvent>& event);
  // The same for a folder's listing or check.
  bool expectFolderReadAheadInNearFuture(const TAV::CStringT<char>& path,
                                         CZemoSharedPtr<TavEvent>& event);
  // The first run of blocks in [a, a + n) neither valid, zero nor queued.
  bool invalidRangeWithinRage(CCacheFileData* file, uint64_t a, uint64_t n, int64_t& start,
                              int64_t& count);
  // The first block of [a, a + n) (within the file's known size) neither
  // valid, zero nor queued; a + n when there is none.
  uint64_t firstBlockToReadAhead(CCacheFileData* file, uint64_t a, uint64_t n);
  // Before a write of `size` bytes at `position` (the file lock is held):
  // queued requests of those blocks go, answers on the way are dropped.
  void cancelPartOfFileReadahead(CCacheFileData* file, uint64_t position, uint64_t size);
  // A file that is opened may be read ahead again.
  void allowReadAhead(const TAV::CStringT<char>& path);
  // Waits (bounded by the connection's time-out) until no request of
  // `path` is queued or on the wire. False when the wait gave up.
  bool waitReadAheadOfPath(const TAV::CStringT<char>& path);
  // Drops every queued and sent request (their answers are not awaited).
  void cancelReadAheads();
  // Decrements the hold count of `path` (a hold's destructor).
  void freeReadAheadLock(const TAV::CStringT<char>& path);
  // Stores the oldest block answer read off the connection and not yet
  // stored (any thread holding no lock). False when there was none.
  bool storeOneReceived();
  // Block reads of `path` queued or on the way.
  long long scheduledBlockReads(const TAV::CStringT<char>& path);

  bool m_initialised = false;
  bool m_disabled = false;    // read-ahead is off
  bool m_cancelling = false;  // the queue is being dropped
  QzAutoCriticalSection m_readAheadLock{"CCriticalSectionChecked"};

 protected:
  bool ThreadFuncBase(TavTermErr& err, TAV::CStringT<char>& text) override;

 private:
  using Request = std::unique_ptr<SReadAhead>;
  using Queue = std::list<Request>;
  friend class CReadAheadLock;
  // cache-read-ahead-queue.cpp
  bool pathBlocked(const TAV::CStringT<char>& path);
  // Gives `r` its id and a use count on its file and queues it at level
  // `level`: at its head or tail, or right after `after` (a position of
  // the same path at that level; else the head of `after`'s level).
  CIRALList::CIRALPos queueRequest(Request r, int level, bool head,
                                   const CIRALList::CIRALPos* after = nullptr);
  void scheduleClose(bool soft, CCacheFileData* file, CZemoSharedPtr<TavEvent> done);
  // Moves every queued request of `path`, level 0 first and each level in
  // queue order, to the tail of level -nPriority.
  void setPriorityReadAheads(const TAV::CStringT<char>& path, int nPriority);
  // Removes and frees the queued request at `pos` (its path's count of
  // block reads goes down).
  void dropQueued(const CIRALList::CIRALPos& pos);
  // The count of block reads queued or on the way per path: a new one, and
  // one that was answered or dropped (true when the path has none left).
  void increaseReadWriteCounter(const TAV::CStringT<char>& path);
  bool decreaseReadWriteCounter(const TAV::CStringT<char>& path);
  long long readWriteCounter(const TAV::CStringT<char>& path) const;
  // A request that leaves the worker for good (`m_readAheadLock` held).
  void requestGone(const SReadAhead& r);
  // Cancels `r` (its file's lock and `m_readAheadLock` held): marks
  // cleared, waiters woken; a sent request's answer will be dropped.
  void cancelRequest(SReadAhead& r);
  // Removes and frees the queued requests of `file` that `pick` selects.
  int removeQueued(CCacheFileData* file, const std::function<bool(SReadAhead&)>& pick);
  void prohibitReadAhead(const TAV::CStringT<char>& path);
  void resetFileState(CCacheFileData* file);
  void wake();
  // The next request to send (`take` false; stale block reads on the way
  // are dropped, which releases and takes `lock` again), or that request
  // moved to the tail of `m_sentReadAhead` (`take`). Null: nothing queued.
  SReadAhead* firstRequest(QzCritSecLock& lock, bool take);
  // With the queue at `kReadAheadQueueLimit`: the oldest block, listing and
  // check requests go, then the opens of files left without block reads.
  void cancelMissedReadAheads(const char* tag);
  // Drops the queued opens (and closes) of files without block reads.
  void dropOpensWithoutReads(const char* tag);
  // cache-read-ahead.cpp
  bool connect(TavTermErr& err, TAV::CStringT<char>& text);
  void dropConnection();
  bool exchange(CPing& ping, TavTermErr& err, TAV::CStringT<char>& text);
  // The next queued request when it may go out now (conveyor depth, rate
  // limiter), else null; `m_readAheadLock` held. `takeNextToSend` moves it
  // to the tail of `m_sentReadAhead` and stamps it.
  SReadAhead* nextToSend(QzCritSecLock& lock, const CPing& ping);
  SReadAhead* takeNextToSend(QzCritSecLock& lock, const CPing& ping);
  // A block read or close whose file's open is on the way for a file not
  // known to exist: it would use a descriptor the server may never make
  // (`m_readAheadLock` held).
  bool waitsForItsOpen(const SReadAhead& r) const;
  // True when the answer of `head` and its riders is wanted by nobody:
  // each was cancelled (`m_readAheadLock` held).
  bool answerUnwanted(const SReadAhead* head) const;
  // Takes the queued block reads that go on where `lead` ends (same file,
  // same descriptor, next at the head of the queue) as its riders, while
  // the wire request stays within `kReadAheadMaxWireBlocks` and, with
  // answers on the way (`bInFlight`), the rate limiter lets the larger
  // answer go. Called for a block read to a distant server.
  void takeRiders(SReadAhead& lead, bool bInFlight, const CPing& ping, uint32_t nAge);
  // Wire requests sent and not answered (`m_readAheadLock` held).
  uint64_t wireRequestsInFlight() const;
  // Hands out the answer of `head` to its riders (`m_readAheadLock` held);
  // the number of requests now received.
  size_t shareAnswer(SReadAhead* head);
  // The answer of `head`, the oldest request on the way, into the cache.
  bool handleAnswer(CPing& ping, SReadAhead* head, TavTermErr& err, TAV::CStringT<char>& text);
  // The oldest request whose answer is still on the wire, or null
  // (`m_readAheadLock` held).
  SReadAhead* firstOnTheWire() const;
  // Stores every answer read before the one now due (no lock held).
  void storeAllReceived();
  // Bookkeeping of an answer read off the wire (`m_readAheadLock` held).
  void noteAnswer(CPing& ping, SReadAhead* head);
  void diagnoseOnTheWay();
  // cache-read-ahead-requests.cpp
  bool sendRequest(SReadAhead& r, TavTermErr& err, TAV::CStringT<char>& text);
  void noteFolderChanges(SReadAhead& r);
  bool receiveResponse(SReadAhead& r, TavTermErr& err, TAV::CStringT<char>& text);
  // Reads a block answer off the wire into a buffer of the pool; the
  // blocks are stored later by `storeBlocks`.
  bool receiveBlocks(SReadAhead& r, TavTermErr& err, TAV::CStringT<char>& text);
  // The blocks of a received answer into the cache (the file's lock held).
  void storeBlocks(SReadAhead& r);
  bool receiveOpen(SReadAhead& r, TavTermErr& err, TAV::CStringT<char>& text);
  void receiveClose(SReadAhead& r);
  // cache-folder-read-ahead.cpp
  bool receiveListDir(SReadAhead& r, TavTermErr& err, TAV::CStringT<char>& text);
  bool receiveGetInfo(SReadAhead& r, TavTermErr& err, TAV::CStringT<char>& text);

  ICopyCallbacks* m_callbacks = nullptr;
  CCacheFileSysDiagnose* m_diagnose = nullptr;
  QzFileSys* m_readAheadFileSys = nullptr;  // owned
  QztpTransport* m_transport = nullptr;     // its transport in multiplexed mode, or null
  CReadAheadProgress m_progress;
  CCacheFileSysData* m_pcacheFileSysData = nullptr;
  CCacheFileSysConnect* m_connect = nullptr;
  bool m_stop = false;
  QzAutoCriticalSection m_fileSys_cs{"CCriticalSectionChecked"};
  uint64_t m_requestCounter = 0;
  // Requests sent, in sending order: first `m_nReceived` block answers
  // read and not yet stored, then those whose answers are on the wire.
  Queue m_sentReadAhead;
  size_t m_nReceived = 0;
  std::vector<std::shared_ptr<uint8_t[]>> m_buffers;  // answer buffers for reuse
  CReadAheadStore m_store{*this};
  CIRALList m_queue;
  // Path -> block reads queued or sent; the entry goes at 0.
  TAV::CTavMap<TAV::CStringT<char>, long long> m_dataScheduled;
  TAV::CTavMap<TAV::CStringT<char>, bool> m_prohibited;
  CCacheWorkerWake m_socketEvent;
  CFileDescrsMap m_descrs;
  TAV::CTavMap<TAV::CStringT<char>, int32_t> m_readAheadLocks;
  TAV::CStringT<char> m_name;
  CRate m_rate;
  CRateLimiter m_limiter;
  uint32_t m_failTick = 0;
  bool m_failed = false;
  int m_attempt = 0;
  // Opens of cached files the worker's own opens hold (`incrementOpenCounter`
  // without a handle), given back by the close's answer or a reset.
  std::map<CCacheFileData*, int> m_openCounts;
};
