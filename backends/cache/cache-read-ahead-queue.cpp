// cache-read-ahead-queue.cpp: the read-ahead worker's queue: scheduling of
// block reads, opens and closes, the path holds, the waits of readers and
// the cancelling of work (cache-read-ahead.h).
#include <algorithm>
#include <ctime>

#include "backends/cache/cache-blocks.h"
#include "backends/cache/cache-connect.h"
#include "backends/cache/cache-diagnose.h"
#include "backends/cache/cache-file-data.h"
#include "backends/cache/cache-file-sys-data.h"
#include "backends/cache/cache-read-ahead.h"
#include "portable/sys/tav-tick.h"

using CStr = TAV::CStringT<char>;

namespace {

// Turns a caller's priority (0 or negative) into a queue level: 0 gives level 0, the most urgent,
// and -2 gives level 2. Positive values end at level 0, values below the range at the last level.
int levelOf(int nPriority) { return std::max(0, std::min(READAHEAD_PRIORITY_NUM - 1, -nPriority)); }

void markRange(CCacheFileData* p, uint64_t first, int count, bool set) {
  uint64_t nDummy = 0;
  for (uint64_t b = first; b < first + static_cast<uint64_t>(count); b++) {
    if (set) {
      // The bitmap must reach block b before its bit is tested and set.
      p->resizeBlobs(b);
      if (!isBlockMarked(p->m_readAheadBlocks, b)) setBlockBit(p->m_readAheadBlocks, nDummy, b);
    } else {
      unmarkBlock(p->m_readAheadBlocks, nDummy, b);
    }
  }
}
}  // namespace

// The hold ends with this object, so the CReadAhead it points to must outlive it. An object never
// assigned frees nothing.
CReadAheadLock::~CReadAheadLock() {
  if (m_readAhead != nullptr) m_readAhead->freeReadAheadLock(m_path);
  m_readAhead = nullptr;
}

// Takes no lock itself: the caller holds m_readAheadLock. An earlier hold would not be given back
// here, so readAheadCloseAndLock assigns only an empty object.
void CReadAheadLock::Assign(CReadAhead* owner, const CStr& path) {
  m_readAhead = owner;
  m_path = path;
  cacheHoldPath(owner->m_readAheadLocks, path);
}

void CReadAhead::freeReadAheadLock(const CStr& path) {
  QzCritSecLock lock(m_readAheadLock, "freeReadAheadLock");
  if (!cacheFreePath(m_readAheadLocks, path))
    TAV_SOFTASSERT(false && "m_readAheadLocks[path] >= 0");
}

// Whatever way a request ends, its waiters are woken and the use count that queueRequest took on
// the file is given back. A request with a file must therefore pass through queueRequest before it
// dies.
SReadAhead::~SReadAhead() {
  answerReceived();
  if (m_pcacheFileData != nullptr) m_pcacheFileData->m_useCount.fetch_sub(1);
}

bool SReadAhead::isBlockScheduled(const CStr& path, uint64_t block) const {
  if (m_kind != kBlocks || m_path != path) return false;
  // ~0 stands for any block of the path. Otherwise the range is half open: a read at block 10 with
  // count 4 covers 10 to 13.
  return block == ~0ULL || (block >= m_block && block < m_block + static_cast<uint64_t>(m_count));
}

uint64_t SReadAhead::answerSize() const {
  if (m_kind == kBlocks) return static_cast<uint64_t>(m_count) * FILE_CACHE_BLOCK_SIZE + 1024;
  if (m_kind == kListDir) return 65536;
  return 1024;
}

uint64_t SReadAhead::wireAnswerSize() const {
  if (m_kind != kBlocks) return answerSize();
  // Differs from answerSize only for block reads, where wireCount() takes the place of m_count.
  return static_cast<uint64_t>(wireCount()) * FILE_CACHE_BLOCK_SIZE + 1024;
}

CStr SReadAhead::description() const {
  CStr s;
  switch (m_kind) {
    case kOpen:
      s.Format("open file %s handle %llu", m_path.GetRawString(), (unsigned long long)m_fileHandle);
      break;
    case kClose:
      s.Format("close file %s handle %llu", m_path.GetRawString(),
               (unsigned long long)m_fileHandle);
      break;
    case kBlocks:
      s.Format("read %s block handle %llu, index %llu count %i", m_path.GetRawString(),
               (unsigned long long)m_fileHandle, (unsigned long long)m_block, m_count);
      break;
    case kListDir:
      s.Format("list dir %s", m_path.GetRawString());
      break;
    case kGetInfo:
      s.Format("get info %s", m_path.GetRawString());
      break;
  }
  return s;
}

void SReadAhead::answerReceived() {
  for (CZemoSharedPtr<TavEvent>& e : m_events) {
    TavTermErr err;
    CStr text;
    const bool rc = e->SetEvent(err, text);
    TAV_SOFTASSERT(rc);
  }
  // With the list emptied, a second call does nothing; cancelRequest followed by the destructor
  // relies on that.
  m_events.clear();
}

void CReadAhead::wake() {
  if (!m_socketEvent.IsOpen()) return;
  TavTermErr err;
  CStr text;
  const bool rc = m_socketEvent.SetEvent(err, text);
  TAV_SOFTASSERT(rc);
}

// For callers that hold m_readAheadLock. A path is blocked by a hold count above zero or by the
// mere presence of a key in m_prohibited, whatever its value.
bool CReadAhead::pathBlocked(const CStr& path) {
  auto* pHold = m_readAheadLocks.Lookup(path);
  return (pHold != nullptr && pHold->m_value > 0) || m_prohibited.Lookup(path) != nullptr;
}

// The one way for a new request into the queue: it gives the id and takes the file's use count.
// With `after` set the request goes behind that position even when head is false; with head alone
// it goes to the front of the level; otherwise to its tail. Requests that only change place bypass
// this and keep their id and count.
CIRALList::CIRALPos CReadAhead::queueRequest(Request r, int level, bool head,
                                             const CIRALList::CIRALPos* after) {
  // Ids only grow, so they tell a request's age (cancelMissedReadAheads) and identify it after the
  // lock was released (firstRequest).
  r->m_id = ++m_requestCounter;
  if (r->m_pcacheFileData != nullptr) r->m_pcacheFileData->m_useCount.fetch_add(1);
  CIRALList::CIRALPos at;
  at.priority = level;  // no position: the head of the level
  if (after != nullptr) at = *after;
  const bool bHead = head || after != nullptr;
  // Read before the move below, which leaves r empty.
  const SReadAhead::EKind kind = r->m_kind;
  CIRALList::CIRALPos pos;
  if (kind == SReadAhead::kOpen) {
    // The tail functions take the priority in its negative form: level 2 is passed as -2.
    pos = bHead ? m_queue.addOpenReadAhead(std::move(r), at)
                : m_queue.addOpenReadAheadTail(std::move(r), -level);
  } else if (kind == SReadAhead::kClose) {
    pos = bHead ? m_queue.addCloseReadAhead(std::move(r), at)
                : m_queue.addCloseReadAheadTail(std::move(r), -level);
  } else {
    pos = bHead ? m_queue.addReadAhead(std::move(r), at)
                : m_queue.addReadAheadTail(std::move(r), -level);
  }
  wake();
  return pos;
}

// Removes and destroys the request, so references to it end here. Waiters are woken by its
// destructor, but block marks stay: a block read must go through cancelRequest first, or its
// blocks would look as if they were still on their way.
void CReadAhead::dropQueued(const CIRALList::CIRALPos& pos) {
  Request r = m_queue.removeReadAheadWithData(pos);
  requestGone(*r);
}

// Balances the increase made in scheduleReadAhead. Moving a request to m_sentReadAhead does not
// come here, so reads already sent still count.
void CReadAhead::requestGone(const SReadAhead& r) {
  if (r.isData()) decreaseReadWriteCounter(r.m_path);
}

void CReadAhead::increaseReadWriteCounter(const CStr& path) {
  TAV_SOFTASSERT(!path.IsEmpty() && "!fileName.IsEmpty()");
  m_dataScheduled[path]++;
}

// True only when the path's last read has gone. The key is removed at zero, so the map holds just
// the paths with reads outstanding.
bool CReadAhead::decreaseReadWriteCounter(const CStr& path) {
  TAV_SOFTASSERT(!path.IsEmpty() && "!fileName.IsEmpty()");
  auto* pCount = m_dataScheduled.Lookup(path);
  TAV_SOFTASSERT(pCount != nullptr && "m_dataScheduled.Lookup(fileName)");
  if (pCount == nullptr) return false;
  TAV_SOFTASSERT(pCount->m_value != 0 && "m_dataScheduled[fileName] != 0");
  if (--pCount->m_value > 0) return false;
  m_dataScheduled.RemoveKey(path);
  return true;
}

// Needs m_readAheadLock held; scheduledBlockReads is the variant that takes it. Lookup is used
// because the [] of the increase would add a key for a path that has none.
long long CReadAhead::readWriteCounter(const CStr& path) const {
  TAV_SOFTASSERT(!path.IsEmpty() && "!fileName.IsEmpty()");
  const auto* pCount = m_dataScheduled.Lookup(path);
  return pCount != nullptr ? pCount->m_value : 0;
}

long long CReadAhead::scheduledBlockReads(const CStr& path) {
  QzCritSecLock lock(m_readAheadLock, "scheduledBlockReads");
  return readWriteCounter(path);
}

// Queues one block read, with the file's open in front when the worker has none. False means that
// nothing was queued or marked. The place is chosen first, then the open, then the blocks, so that
// the open precedes the reads that need its descriptor.
bool CReadAhead::scheduleReadAhead(CCacheFileData* file, uint64_t start, uint64_t count,
                                   int nPriority) {
  QzCritSecLock lock(m_readAheadLock, "scheduleReadAhead");
  if (!m_initialised || m_disabled || m_stop || m_cancelling || count == 0) return false;
  // Has to come before any position is looked up: it can remove queued requests, which would leave
  // such a position stale, and it can reset m_readAheadDescr, which is tested further down.
  cancelMissedReadAheads("scheduleReadAhead");
  if (m_failed && getTickCountInMilliSec() - m_failTick < kCacheWorkerRetryMs) return false;
  if (pathBlocked(file->m_fileName)) return false;
  const int level = levelOf(nPriority);
  const CStr& path = file->m_fileName;
  // A longer request is cut here: the blocks beyond the cap are neither marked nor queued, though
  // the call returns true.
  const int32_t nCount = static_cast<int32_t>(std::min<uint64_t>(count, kReadAheadMaxBlocks));
  CIRALList::CIRALPos where;
  where.priority = level;
  // The file's queued read these blocks follow, so that its reads go out
  // in reading order: the read they continue, or the nearest before them
  // when nothing between the two is missing (the blocks there are cached
  // or on their way). Blocks beyond a stretch nobody asked for are a jump
  // of the reader: they go first.
  CIRALList::CIRALPos pos = m_queue.findPredecessor(path, start, nCount, where);
  if (pos.valid) {
    const uint64_t nAfter = (*pos.pos)->successorBlock();
    // Example: the read found ends at block 9, so nAfter is 10, and start is 20. If 10 to 19 are
    // all cached, marked or zero, the result is not below 20 and the place is kept. If 15 is
    // missing, the result is 15 and the new read goes to the head.
    if (nAfter < start && firstBlockUnmarkedInAll(file->m_validBlocks, file->m_readAheadBlocks,
                                                  &file->m_zeroBlocks, nAfter, start) < start) {
      pos = where;
    }
  }
  if (!pos.valid) {
    // They come before every queued read of the file at this level: to
    // the head of the level, behind the file's open, which moves there
    // when it waits at this level or a less urgent one.
    const CIRALList::CIRALPos open = m_queue.findOpenFileWithLowerPriority(path, -level);
    if (open.valid && (*open.pos)->m_pcacheFileData == file) {
      // The open is moved, not queued anew, so its id, use count and descriptor stay. Its new
      // position becomes the one the blocks follow.
      pos = m_queue.addOpenReadAhead(m_queue.removeReadAheadWithData(open), where);
    }
  }
  if (file->m_readAheadDescr == ~0ULL) {
    // A close still queued is taken back: the worker keeps its open.
    const CIRALList::CIRALPos close = m_queue.findCloseFile(path);
    SReadAhead* pClose = close.valid ? close.pos->get() : nullptr;
    // A close of another file object has a foreign handle, and a hard close has somebody waiting
    // for it: neither can be taken back.
    if (pClose != nullptr && (pClose->m_pcacheFileData != file || pClose->m_hardClose)) {
      pClose = nullptr;
    }
    if (pClose != nullptr) {
      // The handle goes back to the file and the decrement made by scheduleClose is undone.
      // m_openCounts is left alone, since the original open is still counted there.
      file->m_readAheadDescr = pClose->m_fileHandle;
      file->m_readAheadOpenClose++;
      pClose->m_fileHandle = ~0ULL;
      dropQueued(close);
    } else {
      auto open = std::make_unique<SReadAhead>(SReadAhead::kOpen);
      open->m_path = path;
      open->m_pcacheFileData = file;
      open->m_fileHandle = m_descrs.GetNewDescr();
      open->m_unlisted = file->m_modTime == 0xFFFFFFFF;
      file->m_readAheadDescr = open->m_fileHandle;
      // The worker's open keeps the file's cache open until its close.
      file->incrementOpenCounter(false, "readahead open");
      // Remembers how many openings the worker owes this file, so that resetFileState and
      // dropOpensWithoutReads can close as many as were made.
      m_openCounts[file]++;
      file->m_readAheadInUse = 1;
      file->m_readAheadOpenClose = 1;
      // pos now names the open, so the block read below is put right behind it.
      pos = queueRequest(std::move(open), level, true, pos.valid ? &pos : nullptr);
    }
  }
  auto r = std::make_unique<SReadAhead>(SReadAhead::kBlocks);
  r->m_path = path;
  r->m_pcacheFileData = file;
  r->m_fileHandle = file->m_readAheadDescr;
  r->m_block = start;
  r->m_count = nCount;
  // From here on firstBlockToReadAhead passes over these blocks. cancelRequest takes the marks
  // back if the read is dropped.
  markRange(file, start, nCount, true);
  const CIRALList::CIRALPos at = queueRequest(std::move(r), level, true, pos.valid ? &pos : nullptr);
  // Registered under the first block after the read: start 20 with 8 blocks gives 28, so a later
  // read that starts at 28 is placed behind this one.
  m_queue.addPredecessor(path, start + static_cast<uint64_t>(nCount), at);
  increaseReadWriteCounter(path);
  return true;
}

void CReadAhead::scheduleReadAheadSmallFile(CCacheFileData* file) {
  if (m_disabled) return;
  // With the size unknown (negative) 10 blocks are asked for. An empty file gives 0 and schedules
  // nothing.
  const uint64_t count = file->m_fileSize < 0 ? 10 : file->totalBlockCount();
  if (count == 0) return;
  // Held over both calls so that no other thread gets between the read and its close.
  // scheduleReadAhead takes the same lock again, so it must admit its own thread twice.
  QzCritSecLock lock(m_readAheadLock, "scheduleReadAheadSmallFile");
  if (scheduleReadAhead(file, 0, count, -2)) scheduleClose(true, file, CZemoSharedPtr<TavEvent>());
}

void CReadAhead::scheduleSoftClose(CCacheFileData* file) {
  QzCritSecLock lock(m_readAheadLock, "scheduleSoftClose");
  scheduleClose(true, file, CZemoSharedPtr<TavEvent>());
}

// The caller holds m_readAheadLock. The file's descriptor passes to the close request, after which
// the file counts as not opened by the worker. Without a descriptor there is nothing to close and
// nothing is queued.
void CReadAhead::scheduleClose(bool soft, CCacheFileData* file, CZemoSharedPtr<TavEvent> done) {
  if (!m_initialised) return;
  cancelMissedReadAheads("scheduleClose");
  if (file->m_readAheadDescr == ~0ULL) return;
  if (soft) {
    // Every queued request of the file, whatever its level, goes to the
    // tail of level 2 in its order, and the close behind them: a request
    // left at a less urgent level would follow the close on the wire.
    setPriorityReadAheads(file->m_fileName, -2);
  } else {
    // A hard close goes first: the file's queued reads go away.
    removeQueued(file, [](SReadAhead& r) { return r.m_kind == SReadAhead::kBlocks; });
  }
  // An open sets this to 1 and a close brings it to 0; taking a queued close back raises it to 1
  // again.
  file->m_readAheadOpenClose--;
  auto c = std::make_unique<SReadAhead>(SReadAhead::kClose);
  c->m_path = file->m_fileName;
  c->m_pcacheFileData = file;
  c->m_fileHandle = file->m_readAheadDescr;
  c->m_hardClose = !soft;
  if (!done.IsNull()) c->m_events.push_back(done);
  // The next scheduleReadAhead sees ~0 and either takes this close back, when it is a soft one
  // still queued, or makes a new open.
  file->m_readAheadDescr = ~0ULL;
  TAV_SOFTASSERT(c->m_fileHandle != ~0ULL && "closeAhead->m_fileHandle != MAXULONGLONG");
  // A soft close goes to the tail of level 2, behind the requests just moved there; a hard one to
  // the head of level 0.
  queueRequest(std::move(c), soft ? 2 : 0, !soft);
}

// Works in two passes: all requests of the path are taken out first and then added in the same
// order. Adding them during the walk could make it meet them again. The requests are moved, not
// destroyed, so waiters, use counts and read counters are untouched.
void CReadAhead::setPriorityReadAheads(const CStr& path, int nPriority) {
  std::vector<Request> moved;
  for (CIRALList::CIRALPos it = m_queue.GetIndexHeadPosition(path); it.valid;) {
    const CIRALList::CIRALPos cur = it;
    const SReadAhead* item = m_queue.GetIndexNext(path, it);
    TAV_SOFTASSERT(item->m_path == path && "item->m_path == fileName");
    moved.push_back(m_queue.removeReadAheadWithData(cur));
  }
  for (Request& r : moved) {
    const SReadAhead::EKind kind = r->m_kind;
    // Taken before r is moved away, as is the kind; addPredecessor needs it afterwards.
    const uint64_t nNext = r->successorBlock();
    if (kind == SReadAhead::kOpen) {
      m_queue.addOpenReadAheadTail(std::move(r), nPriority);
    } else if (kind == SReadAhead::kClose) {
      m_queue.addCloseReadAheadTail(std::move(r), nPriority);
    } else {
      const CIRALList::CIRALPos at = m_queue.addReadAheadTail(std::move(r), nPriority);
      // Registered at the new level too, so that a read scheduled there
      // later finds its place among them.
      if (kind == SReadAhead::kBlocks) m_queue.addPredecessor(path, nNext, at);
    }
  }
}

void CReadAhead::cancelRequest(SReadAhead& r) {
  // The marks are cleared once only. After a first cancel the same blocks may belong to a newer
  // request, and a second clearing would wipe its marks.
  if (r.m_kind == SReadAhead::kBlocks && !r.m_cancelled) {
    markRange(r.m_pcacheFileData, r.m_block, r.m_count, false);
  }
  // A request already sent stays in m_sentReadAhead with this flag, while its waiters are released
  // at once instead of at the answer.
  r.m_cancelled = true;
  r.answerReceived();
}

// Drops the queued requests of this file object that pick accepts and returns how many went. The
// path's index may also hold requests of another file object with the same name; those are passed
// over.
int CReadAhead::removeQueued(CCacheFileData* file, const std::function<bool(SReadAhead&)>& pick) {
  int n = 0;
  const CStr path = file->m_fileName;
  for (CIRALList::CIRALPos it = m_queue.GetIndexHeadPosition(path); it.valid;) {
    const CIRALList::CIRALPos cur = it;
    // GetIndexNext moves `it` on before the request is dropped, so the walk survives the removal.
    SReadAhead& r = *m_queue.GetIndexNext(path, it);
    if (r.m_pcacheFileData != file || !pick(r)) continue;
    // An open or an awaited close stays.
    if (r.m_kind == SReadAhead::kOpen || (r.m_kind == SReadAhead::kClose && r.m_hardClose)) {
      continue;
    }
    // Marks first, then the drop: dropQueued destroys r.
    if (r.m_kind == SReadAhead::kBlocks) cancelRequest(r);
    r.answerReceived();
    dropQueued(cur);
    n++;
  }
  return n;
}

bool CReadAhead::isBlockReadAhead(CCacheFileData* file, uint64_t b) {
  return isBlockMarked(file->m_readAheadBlocks, b);
}

// True hands the reader an event tied to a read already sent. False tells it to read for itself,
// and any queued read covering b is gone by then, so the block is not fetched twice.
bool CReadAhead::expectReadAheadInNearFuture(CCacheFileData* file, uint64_t b,
                                             CZemoSharedPtr<TavEvent>& event) {
  QzCritSecLock lock(m_readAheadLock, "expectReadAheadInNearFuture");
  // A block is covered by one request at most: the few on the way are
  // looked at before the file's queue.
  for (auto& r : m_sentReadAhead) {
    // Cancelled reads are skipped because their answers store nothing worth waiting for.
    if (r->m_pcacheFileData == file && !r->m_cancelled &&
        r->isBlockScheduled(file->m_fileName, b)) {
      event = cacheNewEvent();
      r->m_events.push_back(event);
      return true;
    }
  }
  // A reader never waits for the queue: it reads the blocks itself.
  removeQueued(file, [&](SReadAhead& r) { return r.isBlockScheduled(file->m_fileName, b); });
  return false;
}

// As for blocks: a listing still queued is dropped and the caller lists the folder itself, while
// one already sent is waited for through the event.
bool CReadAhead::expectFolderReadAheadInNearFuture(const CStr& path,
                                                   CZemoSharedPtr<TavEvent>& event) {
  QzCritSecLock lock(m_readAheadLock, "expectFolderReadAheadInNearFuture");
  for (CIRALList::CIRALPos it = m_queue.GetIndexHeadPosition(path); it.valid;) {
    const CIRALList::CIRALPos cur = it;
    if (m_queue.GetIndexNext(path, it)->isFolderScheduled(path)) {
      dropQueued(cur);  // the waiter lists the folder itself
      return false;
    }
  }
  for (auto& r : m_sentReadAhead) {
    if (!r->m_cancelled && r->isFolderScheduled(path)) {
      event = cacheNewEvent();
      r->m_events.push_back(event);
      return true;
    }
  }
  return false;
}

bool CReadAhead::invalidRangeWithinRage(CCacheFileData* file, uint64_t a, uint64_t n,
                                        int64_t& start, int64_t& count) {
  QzCritSecLock lock(m_readAheadLock, "invalidRangeWithinRage");
  return file->invalidRangeWithinRage(a, n, start, count);
}

// Returns the first block of [a, a+n) that is neither cached, on its way nor zero; a+n means there
// is nothing to read. Example: a=4, n=8 in a file of 10 blocks searches 4 to 9. If 4 to 6 are
// covered the result is 7; if all are, it is 12.
uint64_t CReadAhead::firstBlockToReadAhead(CCacheFileData* file, uint64_t a, uint64_t n) {
  QzCritSecLock lock(m_readAheadLock, "firstBlockToReadAhead");
  if (file->m_fileSize < 0) return a + n;
  const uint64_t e = std::min<uint64_t>(a + n, file->totalBlockCount());
  if (e <= a) return a + n;
  const uint64_t b = firstBlockUnmarkedInAll(file->m_validBlocks, file->m_readAheadBlocks,
                                             &file->m_zeroBlocks, a, e);
  return b < e ? b : a + n;
}

void CReadAhead::cancelPartOfFileReadahead(CCacheFileData* file, uint64_t position, uint64_t size) {
  if (size == 0) return;
  const uint64_t first = position >> kCacheBlockShift;
  // Rounds up to whole blocks of 32768 bytes. Position 40000 with size 30000 starts in block 1 at
  // offset 7232; 7232+30000+32767 = 69999, shifted by 15 gives 2, so blocks 1 and 2 are touched.
  const uint64_t count = ((position & 0x7FFF) + size + 32767) >> kCacheBlockShift;
  bool bMarked = false;
  for (uint64_t b = first; b < first + count && !bMarked; b++) {
    bMarked = isBlockMarked(file->m_readAheadBlocks, b);
  }
  // Ranges without a mark end here, before the worker lock is taken.
  if (!bMarked) return;
  QzCritSecLock lock(m_readAheadLock, "cancelPartOfFileReadahead");
  // One common block is enough to cancel the whole read. For blocks 7 and 8, a read of 0 to 7
  // overlaps and a read of 0 to 6 does not.
  auto overlaps = [&](SReadAhead& r) {
    return r.m_kind == SReadAhead::kBlocks && r.m_block < first + count &&
           first < r.m_block + static_cast<uint64_t>(r.m_count);
  };
  removeQueued(file, overlaps);
  // An answer on the way would bring the old bytes: it stores nothing.
  for (auto& r : m_sentReadAhead) {
    if (r->m_pcacheFileData == file && overlaps(*r)) cancelRequest(*r);
  }
}

// Lifts only what prohibitReadAhead set; holds in m_readAheadLocks go on blocking the path.
void CReadAhead::allowReadAhead(const CStr& path) {
  QzCritSecLock lock(m_readAheadLock, "allowReadAhead");
  m_prohibited.RemoveKey(path);
}

void CReadAhead::prohibitReadAhead(const CStr& path) {
  // No lock held on entry: the file's lock comes first.
  CCacheFileDataAutoRelease holder;
  int nUse = 0;
  CCacheFileData* p = m_pcacheFileSysData != nullptr
                          ? m_pcacheFileSysData->cacheFileDataWithPath(path, holder, nUse, false)
                          : nullptr;
  // For a path without cached data the worker lock stands in for the file's lock and is then taken
  // twice by this thread.
  QzCritSecLock fl(p != nullptr ? p->m_file_cs : m_readAheadLock, "prohibitReadAhead");
  QzCritSecLock lock(m_readAheadLock, "prohibitReadAhead");
  // Set before the reads are cancelled and under the same lock, so that no new read can slip in
  // after the cancelling.
  m_prohibited.SetAt(path, true);
  if (p == nullptr) return;
  removeQueued(p, [](SReadAhead& r) { return r.m_kind == SReadAhead::kBlocks; });
  for (auto& r : m_sentReadAhead) {
    if (r->m_pcacheFileData == p && r->m_kind == SReadAhead::kBlocks) cancelRequest(*r);
  }
}

// The caller holds the file's lock and then m_readAheadLock. The file is closed once for each
// opening the worker made, then returns to the state of one never read ahead.
void CReadAhead::resetFileState(CCacheFileData* file) {
  auto it = m_openCounts.find(file);
  if (it != m_openCounts.end()) {
    for (int i = 0; i < it->second; i++) {
      TavTermErr err;
      CStr text;
      file->closeCacheFile(false, "readahead cancel", err, text);
    }
    m_openCounts.erase(it);
  }
  file->m_readAheadDescr = ~0ULL;
  file->m_readAheadInUse = 0;
  file->m_readAheadOpenClose = 0;
  file->m_readAheadWindow = 0;
  uint64_t nDummy = 0;
  // Eight blocks per byte of the bitmap.
  const uint64_t nBits = file->m_readAheadBlocks.GetLength() * 8;
  for (uint64_t b = 0; b < nBits; b++) unmarkBlock(file->m_readAheadBlocks, nDummy, b);
}

// Works in three stages because of the lock order: empty the lists under the worker lock, reset
// each file under registry, file and worker lock, then destroy the requests. The lock is free
// between the stages.
void CReadAhead::cancelReadAheads() {
  Queue dropped;
  {
    QzCritSecLock lock(m_readAheadLock, "cancelReadAheads");
    // Makes scheduleReadAhead refuse new work while the lock is free between the stages.
    m_cancelling = true;
    if (m_diagnose != nullptr) m_diagnose->readAheadRestart("cancel read ahead");
    // The requests are only moved out here. Destroying them now would wake the waiters and give up
    // the files' use counts before the files are reset.
    m_queue.Reset(dropped);
    dropped.splice(dropped.end(), m_sentReadAhead);
    // These requests never pass through requestGone, so their counts are cleared in one go.
    m_dataScheduled.RemoveAll();  // every block read is among them
    m_nReceived = 0;
    m_limiter.resetOnTheWay();
  }
  // Every cached file forgets the worker's open and its marks (the old
  // connection's descriptors mean nothing on the next one); the waiters
  // are woken as the dropped requests go.
  if (m_pcacheFileSysData != nullptr) {
    CCacheFileSysData* d = m_pcacheFileSysData;
    if (m_diagnose != nullptr) m_diagnose->readAheadRestart("cancel read ahead open files");
    QzCritSecLock reg(d->m_cacheFileData_cs, "cancelReadAheads");
    for (__POSITION* pos = d->m_cacheFileData.GetStartPosition(); pos != nullptr;) {
      CCacheFileData* p = d->m_cacheFileData.GetNext(pos)->m_value;
      QzCritSecLock fl(p->m_file_cs, "cancelReadAheads");
      QzCritSecLock lock(m_readAheadLock, "cancelReadAheads");
      resetFileState(p);
    }
  }
  // Runs the destructors with no lock held here; the woken readers find marks and descriptors
  // already reset.
  dropped.clear();
  QzCritSecLock lock(m_readAheadLock, "cancelReadAheads");
  m_descrs.m_descrs_present.RemoveAll();
  m_cancelling = false;
  if (m_diagnose != nullptr) m_diagnose->readAheadRestart("cancel read ahead finished");
}

// Waits for the path's last queued request or, when none is queued, the one sent most recently.
// True at once when the path has neither.
bool CReadAhead::waitReadAheadOfPath(const CStr& path) {
  CZemoSharedPtr<TavEvent> event;
  {
    QzCritSecLock lock(m_readAheadLock, "waitReadAheadOfPath");
    SReadAhead* pLast = nullptr;
    for (CIRALList::CIRALPos it = m_queue.GetIndexHeadPosition(path); it.valid;) {
      pLast = m_queue.GetIndexNext(path, it);
    }
    // The pLast test in the loop condition skips the sent requests when the queue already gave
    // one.
    for (auto it = m_sentReadAhead.rbegin(); it != m_sentReadAhead.rend() && pLast == nullptr;
         ++it) {
      if ((*it)->m_path == path) pLast = it->get();
    }
    if (pLast == nullptr) return true;
    event = cacheNewEvent();
    pLast->m_events.push_back(event);
  }
  // The worker lock is released by now; the worker needs it to get on with the request being
  // waited for.
  TavTermErr err;
  CStr text;
  const int nLimit = m_pcacheFileSysData != nullptr ? m_pcacheFileSysData->waitLimitSeconds() : 90;
  return waitEventWithProgress(event, "Waiting for read ahead of " + path + " too long", 10,
                               m_callbacks, nLimit, err, text);
}

void CReadAhead::readAheadCloseAndLock(const CStr& path, bool isFolder, CReadAheadLock& hold) {
  {
    QzCritSecLock lock(m_readAheadLock, "readAheadCloseAndLock");
    // The hold comes first: from here on pathBlocked makes scheduleReadAhead refuse the path, so
    // no new open follows the closes below. It lasts as long as the caller's object.
    if (hold.m_readAhead == nullptr) hold.Assign(this, path);
    if (!m_initialised || m_pcacheFileSysData == nullptr) return;
  }
  // The cached files concerned, each with a use count held.
  std::vector<CCacheFileData*> files;
  {
    CCacheFileSysData* d = m_pcacheFileSysData;
    QzCritSecLock reg(d->m_cacheFileData_cs, "readAheadCloseAndLock");
    // The slash keeps neighbours out: folder a/b matches a/b/x but not a/bc. An empty folder path
    // matches every cached file.
    const CStr sPrefix = path + "/";
    for (__POSITION* pos = d->m_cacheFileData.GetStartPosition(); pos != nullptr;) {
      CCacheFileData* p = d->m_cacheFileData.GetNext(pos)->m_value;
      const bool bMatch =
          isFolder
              ? (path.IsEmpty() || d->Key(p->m_fileName).Find(d->Key(sPrefix).GetRawString()) == 0)
              : d->Key(p->m_fileName) == d->Key(path);
      if (!bMatch) continue;
      // The registry lock is released before the closes and waits; this count keeps the file data
      // in use until the end of the method.
      p->m_useCount.fetch_add(1);
      files.push_back(p);
    }
  }
  std::vector<CZemoSharedPtr<TavEvent>> events;
  for (CCacheFileData* p : files) {
    QzCritSecLock fl(p->m_file_cs, "readAheadCloseAndLock");
    QzCritSecLock lock(m_readAheadLock, "readAheadCloseAndLock");
    if (p->m_readAheadInUse == 0) continue;
    removeQueued(p, [](SReadAhead& r) { return r.m_kind == SReadAhead::kBlocks; });
    // Still open for the worker: queue a hard close that carries the event to wait for.
    if (p->m_readAheadDescr != ~0ULL) {
      CZemoSharedPtr<TavEvent> e = cacheNewEvent();
      scheduleClose(false, p, e);
      events.push_back(e);
      continue;
    }
    // A close is under way: wait for its answer.
    auto await = [&](SReadAhead& r) {
      if (r.m_pcacheFileData == p && r.m_kind == SReadAhead::kClose) {
        // Turned into a hard close so that nobody removes it while it is awaited:
        // scheduleReadAhead no longer takes it back, and dropOpensWithoutReads leaves it in place.
        r.m_hardClose = true;
        CZemoSharedPtr<TavEvent> e = cacheNewEvent();
        r.m_events.push_back(e);
        events.push_back(e);
      }
    };
    for (CIRALList::CIRALPos it = m_queue.GetIndexHeadPosition(p->m_fileName); it.valid;) {
      await(*m_queue.GetIndexNext(p->m_fileName, it));
    }
    for (auto& r : m_sentReadAhead) await(*r);
  }
  // The limit applies to each wait, not to their sum. The waits run without the locks, which the
  // worker needs to finish the closes.
  const int nLimit = m_pcacheFileSysData->waitLimitSeconds();
  for (CZemoSharedPtr<TavEvent>& e : events) {
    TavTermErr err;
    CStr text;
    waitEventWithProgress(e, "Waiting for read ahead close of " + path + " too long", 10,
                          m_callbacks, nLimit, err, text);
  }
  for (CCacheFileData* p : files) p->m_useCount.fetch_sub(1);
}

// --- stale work --------------------------------------------------------------

namespace {

// A block read whose file's reader has not come back for 31 seconds.
bool isOutdated(const SReadAhead& r) {
  if (r.m_kind != SReadAhead::kBlocks || r.m_pcacheFileData == nullptr) return false;
  const uint32_t t = r.m_pcacheFileData->m_lastReadTime;
  // 0xFFFFFFFF means no read time, and such a file is never outdated. Otherwise a last read at
  // second 1000 makes the request stale from 1031 on.
  return t != 0xFFFFFFFF && static_cast<uint32_t>(time(nullptr)) >= t + kReadAheadOutdatedSeconds;
}

}  // namespace

// With take false it looks at the head and drops stale block reads until a fresh request or an
// empty queue is found; with take true it moves the head to the sent list without that test. The
// lock is held on entry and on return but may be released in between, so the caller must not keep
// queue positions across the call.
SReadAhead* CReadAhead::firstRequest(QzCritSecLock& lock, bool take) {
  for (;;) {
    const CIRALList::CIRALPos head = m_queue.GetHeadPosition();
    if (!head.valid) return nullptr;
    SReadAhead* r = head.pos->get();
    if (take) {
      // Only ownership moves, so r stays valid.
      m_sentReadAhead.push_back(m_queue.removeReadAheadWithData(head));
      return r;
    }
    if (!isOutdated(*r)) return r;
    // The file's lock comes first: release the worker lock meanwhile.
    CCacheFileData* p = r->m_pcacheFileData;
    // While the lock is free the request can be destroyed, so it is recognised by its id later,
    // not by its pointer.
    const uint64_t nId = r->m_id;
    // Keeps the file data in use while neither lock is held, since the request that counted it may
    // go.
    p->m_useCount.fetch_add(1);
    lock.Unlock("firstRequest");
    {
      QzCritSecLock fl(p->m_file_cs, "firstRequest");
      lock.Lock("firstRequest");
      // The file's first queued block read: the stale one, unless another
      // of the file (as stale) comes before it. Otherwise the head, when it
      // is still the same request.
      CIRALList::CIRALPos drop;
      for (CIRALList::CIRALPos it = m_queue.GetIndexHeadPosition(p->m_fileName); it.valid;) {
        const CIRALList::CIRALPos cur = it;
        SReadAhead* q = m_queue.GetIndexNext(p->m_fileName, it);
        if (q->m_kind == SReadAhead::kBlocks && q->m_pcacheFileData == p) {
          drop = cur;
          break;
        }
      }
      const CIRALList::CIRALPos now = m_queue.GetHeadPosition();
      // Used when the file has no queued block read left in the index; the id shows whether the
      // head is still the request judged stale.
      if (!drop.valid && now.valid && (*now.pos)->m_id == nId) drop = now;
      if (drop.valid) {
        cancelRequest(**drop.pos);
        dropQueued(drop);
      }
    }
    p->m_useCount.fetch_sub(1);
  }
}

// Does nothing until the queue has reached its limit. The worker lock is held by the caller, so
// file locks are only tried here: waiting for one would reverse the order of file lock before
// worker lock and could deadlock.
void CReadAhead::cancelMissedReadAheads(const char* tag) {
  if (m_queue.countNotSendReadAhead() < kReadAheadQueueLimit) return;
  // Signed on purpose: with fewer requests made than are to be kept, the limit is negative and no
  // id lies below it. A counter of 100,000 gives 24,400, one of 50,000 gives -25,600.
  const int64_t limit = static_cast<int64_t>(m_requestCounter - kReadAheadKeepRecent);
  // 1. Block reads, listings and checks older than the newest 75,600 (a
  // file that is busy elsewhere keeps its requests for now).
  for (CIRALList::CIRALPos it = m_queue.GetHeadPosition(); it.valid;) {
    const CIRALList::CIRALPos cur = it;
    SReadAhead* r = m_queue.GetNext(it);
    if (r->m_kind == SReadAhead::kOpen || r->m_kind == SReadAhead::kClose) continue;
    if (static_cast<int64_t>(r->m_id) >= limit) continue;
    CCacheFileData* p = r->m_pcacheFileData;
    if (p != nullptr) {
      QzCritSecLock fl(p->m_file_cs, tag, false);
      if (!fl.TryLock(tag)) continue;
      cancelRequest(*r);
    } else {
      r->answerReceived();
    }
    dropQueued(cur);
  }
  dropOpensWithoutReads(tag);
}

// Removes queued opens whose path has no block read left, queued or sent, together with their soft
// close. Runs after the old reads are gone, since that is what leaves opens without a purpose.
void CReadAhead::dropOpensWithoutReads(const char* tag) {
  for (CIRALList::CIRALPos it = m_queue.GetHeadPosition(); it.valid;) {
    const CIRALList::CIRALPos cur = it;
    SReadAhead* r = m_queue.GetNext(it);
    if (r->m_kind != SReadAhead::kOpen) continue;
    CCacheFileData* p = r->m_pcacheFileData;
    QzCritSecLock fl(p->m_file_cs, tag, false);
    if (!fl.TryLock(tag) || readWriteCounter(r->m_path) > 0) continue;
    const CIRALList::CIRALPos close = m_queue.findCloseFile(r->m_path);
    if (close.valid && (*close.pos)->m_pcacheFileData == p) {
      if ((*close.pos)->m_hardClose) continue;  // somebody waits for the close
      TAV_SOFTASSERT((*close.pos)->m_path == r->m_path && "path == closeReadAhead.m_path");
      // The walk may stand on the close about to be removed, so it steps past it first.
      if (it.valid && it.pos == close.pos) m_queue.GetNext(it);
      (*close.pos)->m_fileHandle = ~0ULL;  // the open's descriptor
      dropQueued(close);
    }
    // The open never went out: undo what scheduling it took.
    if (m_descrs.m_descrs_present.Lookup(r->m_fileHandle) != nullptr) {
      m_descrs.ReleaseDescr(r->m_fileHandle);
    }
    bool bCloseSent = false;  // of an earlier open: its answer ends the use
    for (auto& q : m_sentReadAhead) {
      bCloseSent = bCloseSent || (q->m_kind == SReadAhead::kClose && q->m_pcacheFileData == p);
    }
    p->m_readAheadDescr = ~0ULL;
    p->m_readAheadInUse = bCloseSent ? 1 : 0;
    p->m_readAheadOpenClose = 0;
    r->m_fileHandle = ~0ULL;
    dropQueued(cur);
    // Gives back the one cache opening that scheduling this open took, in both the count and the
    // file.
    auto oc = m_openCounts.find(p);
    if (oc != m_openCounts.end()) {
      if (--oc->second == 0) m_openCounts.erase(oc);
      TavTermErr err;
      CStr text;
      p->closeCacheFile(false, "readahead cancel", err, text);
    }
  }
}
