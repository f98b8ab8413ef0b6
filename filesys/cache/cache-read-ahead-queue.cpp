// cache-read-ahead-queue.cpp: the read-ahead worker's queue: scheduling of
// block reads, opens and closes, the path holds, the waits of readers and
// the cancelling of work (cache-read-ahead.h).
#include <algorithm>

#include "filesys/cache/cache-blocks.h"
#include "filesys/cache/cache-connect.h"
#include "filesys/cache/cache-diagnose.h"
#include "filesys/cache/cache-file-data.h"
#include "filesys/cache/cache-file-sys-data.h"
#include "filesys/cache/cache-read-ahead.h"
#include "portable/sys/tav-tick.h"

using CStr = TAV::CStringT<char>;

namespace {

// Queues the worker's requests in one list per level, the level being the negated priority held
// within the valid range, so any positive priority lands on level 0. A file's requests share one
// handle and run as open, blocks, close; a handle of ~0 means no open is active. Requests already
// sent sit in a second list, where they can be cancelled or waited for. One lock guards both
// lists. Where several locks are needed, the order is file registry, file, queue, and waiting is
// done with none of them held.
int levelOf(int nPriority) { return std::max(0, std::min(READAHEAD_PRIORITY_NUM - 1, -nPriority)); }

// Covers the blocks from first up to but not including first + count, so 5 and 3 give 5, 6 and 7.
// The blobs are resized before a bit is tested or set, so that the bitmap reaches that block. The
// counter the bit helpers want is not needed here.
void markRange(CCacheFileData* p, uint64_t first, int count, bool set) {
  uint64_t nDummy = 0;
  for (uint64_t b = first; b < first + static_cast<uint64_t>(count); b++) {
    if (set) {
      p->resizeBlobs(b);
      if (!isBlockMarked(p->m_readAheadBlocks, b)) setBlockBit(p->m_readAheadBlocks, nDummy, b);
    } else {
      unmarkBlock(p->m_readAheadBlocks, nDummy, b);
    }
  }
}
}  // namespace

CReadAheadLock::~CReadAheadLock() {
  if (m_readAhead != nullptr) m_readAhead->freeReadAheadLock(m_path);
  m_readAhead = nullptr;
}

// Takes no lock itself, so the caller must hold the queue lock, as readAheadCloseAndLock does. The
// destructor gives back one hold only; assigning to an object that already has one would leave the
// first path blocked.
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

// Dropping a request is enough to wake its waiters and release its file. The use count given back
// here was taken in queueRequest, so a request that names a file must go through that method
// before it is destroyed.
SReadAhead::~SReadAhead() {
  answerReceived();
  if (m_pcacheFileData != nullptr) m_pcacheFileData->m_useCount.fetch_sub(1);
}

bool SReadAhead::isBlockScheduled(const CStr& path, uint64_t block) const {
  if (m_kind != kBlocks || m_path != path) return false;
  return block == ~0ULL || (block >= m_block && block < m_block + static_cast<uint64_t>(m_count));
}

uint64_t SReadAhead::answerSize() const {
  if (m_kind == kBlocks) return static_cast<uint64_t>(m_count) * FILE_CACHE_BLOCK_SIZE + 1024;
  if (m_kind == kListDir) return 65536;
  return 1024;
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

// The list is emptied after signalling, so a second call does nothing. That matters because a
// cancelled request passes through here again when it is removed and when it is destroyed.
void SReadAhead::answerReceived() {
  for (CZemoSharedPtr<TavEvent>& e : m_events) {
    TavTermErr err;
    CStr text;
    const bool rc = e->SetEvent(err, text);
    TAV_SOFTASSERT(rc);
  }
  m_events.clear();
}

void CReadAhead::wake() {
  if (!m_socketEvent.IsOpen()) return;
  TavTermErr err;
  CStr text;
  const bool rc = m_socketEvent.SetEvent(err, text);
  TAV_SOFTASSERT(rc);
}

bool CReadAhead::pathBlocked(const CStr& path) {
  auto* pHold = m_readAheadLocks.Lookup(path);
  return (pHold != nullptr && pHold->m_value > 0) || m_prohibited.Lookup(path) != nullptr;
}

// The use count keeps the file in use for as long as the request exists, and the destructor
// returns it. The worker is woken last, when the request is already in its list. The caller holds
// the queue lock.
void CReadAhead::queueRequest(Request r, int level, bool head) {
  r->m_id = ++m_requestCounter;
  if (r->m_pcacheFileData != nullptr) r->m_pcacheFileData->m_useCount.fetch_add(1);
  if (head) {
    m_queue[level].push_front(std::move(r));
  } else {
    m_queue[level].push_back(std::move(r));
  }
  wake();
}

bool CReadAhead::scheduleReadAhead(CCacheFileData* file, uint64_t start, uint64_t count,
                                   int nPriority) {
  QzCritSecLock lock(m_readAheadLock, "scheduleReadAhead");
  if (!m_initialised || m_disabled || m_stop || m_cancelling || count == 0) return false;
  if (m_failed && getTickCountInMilliSec() - m_failTick < kCacheWorkerRetryMs) return false;
  if (pathBlocked(file->m_fileName)) return false;
  const int level = levelOf(nPriority);
  if (file->m_readAheadDescr == ~0ULL) {
    // A close still queued is taken back: the worker keeps its open.
    SReadAhead* pClose = nullptr;
    for (auto& q : m_queue) {
      for (auto& r : q) {
        if (r->m_kind == SReadAhead::kClose && r->m_pcacheFileData == file && !r->m_hardClose) {
          pClose = r.get();
        }
      }
    }
    if (pClose != nullptr) {
      // Taking the close back restores the handle it carried and undoes the decrement made in
      // scheduleClose. A hard close is not matched, because somebody waits for it; a new open with
      // a new handle is queued instead.
      file->m_readAheadDescr = pClose->m_fileHandle;
      file->m_readAheadOpenClose++;
      removeQueued(file, [&](SReadAhead& r) { return &r == pClose; });
    } else {
      auto open = std::make_unique<SReadAhead>(SReadAhead::kOpen);
      open->m_path = file->m_fileName;
      open->m_pcacheFileData = file;
      open->m_fileHandle = m_descrs.GetNewDescr();
      // The handle is chosen here and not by the answer to the open, so block requests can carry
      // it while the open is still queued.
      file->m_readAheadDescr = open->m_fileHandle;
      // The worker's open keeps the file's cache open until its close.
      file->incrementOpenCounter(false, "readahead open");
      m_openCounts[file]++;
      file->m_readAheadInUse = 1;
      file->m_readAheadOpenClose = 1;
      queueRequest(std::move(open), level, false);
    }
  } else {
    // The file's queued open goes before its blocks.
    for (int l = level + 1; l < READAHEAD_PRIORITY_NUM; l++) {
      for (auto it = m_queue[l].begin(); it != m_queue[l].end(); ++it) {
        if ((*it)->m_kind == SReadAhead::kOpen && (*it)->m_pcacheFileData == file) {
          // Example: a small file was queued at level 2 and a reader now asks at level 0. The open
          // moves to the end of level 0, and the blocks are appended behind it. The loop must be
          // left after the erase, since the iterator is no longer valid.
          m_queue[level].push_back(std::move(*it));
          m_queue[l].erase(it);
          break;
        }
      }
    }
  }
  auto r = std::make_unique<SReadAhead>(SReadAhead::kBlocks);
  r->m_path = file->m_fileName;
  r->m_pcacheFileData = file;
  r->m_fileHandle = file->m_readAheadDescr;
  r->m_block = start;
  // A request covers at most ten blocks and the rest is not queued: a start of 0 and a count of 25
  // schedule blocks 0 to 9, and the method still returns true.
  r->m_count = static_cast<int32_t>(std::min<uint64_t>(count, 10));
  markRange(file, start, r->m_count, true);
  queueRequest(std::move(r), level, false);
  return true;
}

// A file of unknown size is treated as ten blocks long. The lock is held across the read and the
// close so that no other request gets between them; the methods called here take it again, so it
// must allow the same thread to enter twice.
void CReadAhead::scheduleReadAheadSmallFile(CCacheFileData* file) {
  if (m_disabled) return;
  const uint64_t count = file->m_fileSize < 0 ? 10 : file->totalBlockCount();
  if (count == 0) return;
  QzCritSecLock lock(m_readAheadLock, "scheduleReadAheadSmallFile");
  if (scheduleReadAhead(file, 0, count, -2)) scheduleClose(true, file, CZemoSharedPtr<TavEvent>());
}

void CReadAhead::scheduleSoftClose(CCacheFileData* file) {
  QzCritSecLock lock(m_readAheadLock, "scheduleSoftClose");
  scheduleClose(true, file, CZemoSharedPtr<TavEvent>());
}

// A soft close goes to the end of level 2, or of a higher-numbered level if the file has requests
// there: with blocks at levels 1 and 3 it joins level 3. Without an active handle the method
// returns and the event is not signalled, so a caller who means to wait must check the handle
// first.
void CReadAhead::scheduleClose(bool soft, CCacheFileData* file, CZemoSharedPtr<TavEvent> done) {
  if (file->m_readAheadDescr == ~0ULL || !m_initialised) return;
  int level = 2;
  if (soft) {
    // Behind every other queued request of the file.
    for (int l = 0; l < READAHEAD_PRIORITY_NUM; l++) {
      for (auto& r : m_queue[l]) {
        if (r->m_pcacheFileData == file) level = std::max(level, l);
      }
    }
  } else {
    // A hard close goes first: the file's queued reads go away.
    removeQueued(file, [](SReadAhead& r) { return r.m_kind == SReadAhead::kBlocks; });
    level = 0;
  }
  file->m_readAheadOpenClose--;
  auto c = std::make_unique<SReadAhead>(SReadAhead::kClose);
  c->m_path = file->m_fileName;
  c->m_pcacheFileData = file;
  c->m_fileHandle = file->m_readAheadDescr;
  c->m_hardClose = !soft;
  if (!done.IsNull()) c->m_events.push_back(done);
  file->m_readAheadDescr = ~0ULL;
  queueRequest(std::move(c), level, !soft);
}

// The marks are cleared on the first cancel only. A repeated one could otherwise wipe marks that a
// newer request has since set for the same blocks. A sent request stays in its list, flagged as
// cancelled.
void CReadAhead::cancelRequest(SReadAhead& r) {
  if (r.m_kind == SReadAhead::kBlocks && !r.m_cancelled) {
    markRange(r.m_pcacheFileData, r.m_block, r.m_count, false);
  }
  r.m_cancelled = true;
  r.answerReceived();
}

// Opens and hard closes stay queued even when the caller's test picks them. The result counts only
// requests really removed. The caller must hold the queue lock.
int CReadAhead::removeQueued(CCacheFileData* file, const std::function<bool(SReadAhead&)>& pick) {
  int n = 0;
  for (auto& q : m_queue) {
    for (auto it = q.begin(); it != q.end();) {
      if ((*it)->m_pcacheFileData == file && pick(**it)) {
        SReadAhead& r = **it;
        if (r.m_kind == SReadAhead::kOpen || (r.m_kind == SReadAhead::kClose && r.m_hardClose)) {
          ++it;  // an open or an awaited close stays
          continue;
        }
        if (r.m_kind == SReadAhead::kBlocks) cancelRequest(r);
        r.answerReceived();
        it = q.erase(it);
        n++;
      } else {
        ++it;
      }
    }
  }
  return n;
}

bool CReadAhead::isBlockReadAhead(CCacheFileData* file, uint64_t b) {
  return isBlockMarked(file->m_readAheadBlocks, b);
}

// False means that the caller reads for itself, and the event is then left unset. A queued request
// is dropped whole: if it covers blocks 0 to 9 and block 4 is wanted, all ten lose their marks.
// Only a request already sent is worth waiting for.
bool CReadAhead::expectReadAheadInNearFuture(CCacheFileData* file, uint64_t b,
                                             CZemoSharedPtr<TavEvent>& event) {
  QzCritSecLock lock(m_readAheadLock, "expectReadAheadInNearFuture");
  // A reader never waits for the queue: it reads the blocks itself.
  if (removeQueued(file, [&](SReadAhead& r) { return r.isBlockScheduled(file->m_fileName, b); }) >
      0) {
    return false;
  }
  for (auto& r : m_sentReadAhead) {
    if (r->m_pcacheFileData == file && !r->m_cancelled &&
        r->isBlockScheduled(file->m_fileName, b)) {
      event = cacheNewEvent();
      r->m_events.push_back(event);
      return true;
    }
  }
  return false;
}

bool CReadAhead::expectFolderReadAheadInNearFuture(const CStr& path,
                                                   CZemoSharedPtr<TavEvent>& event) {
  QzCritSecLock lock(m_readAheadLock, "expectFolderReadAheadInNearFuture");
  for (auto& q : m_queue) {
    for (auto it = q.begin(); it != q.end(); ++it) {
      if ((*it)->isFolderScheduled(path)) {
        q.erase(it);  // the waiter lists the folder itself
        return false;
      }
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

void CReadAhead::cancelPartOfFileReadahead(CCacheFileData* file, uint64_t position, uint64_t size) {
  if (size == 0) return;
  const uint64_t first = position >> kCacheBlockShift;
  // Rounds up over the offset within the first block. With 32768-byte blocks, position 32000 and
  // size 1000 give 32000 + 1000 + 32767 = 65767, which is 2 blocks, as the range crosses a
  // boundary.
  const uint64_t count = ((position & 0x7FFF) + size + 32767) >> kCacheBlockShift;
  bool bMarked = false;
  for (uint64_t b = first; b < first + count && !bMarked; b++) {
    bMarked = isBlockMarked(file->m_readAheadBlocks, b);
  }
  if (!bMarked) return;
  QzCritSecLock lock(m_readAheadLock, "cancelPartOfFileReadahead");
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

// A prohibition is a flag and not a count, unlike the path holds: one call here ends it, however
// often it was set.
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
  // Without a cached file there is no file lock to take, so the queue lock stands in and is
  // entered twice by this thread. The prohibition is recorded in that case too and blocks the path
  // later on.
  QzCritSecLock fl(p != nullptr ? p->m_file_cs : m_readAheadLock, "prohibitReadAhead");
  QzCritSecLock lock(m_readAheadLock, "prohibitReadAhead");
  m_prohibited.SetAt(path, true);
  if (p == nullptr) return;
  removeQueued(p, [](SReadAhead& r) { return r.m_kind == SReadAhead::kBlocks; });
  for (auto& r : m_sentReadAhead) {
    if (r->m_pcacheFileData == p && r->m_kind == SReadAhead::kBlocks) cancelRequest(*r);
  }
}

// The worker may have opened the cache file more than once, for instance when a new open was
// queued behind a hard close, so it is closed as often as it was counted. The caller holds the
// file's lock and the queue lock.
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
  const uint64_t nBits = file->m_readAheadBlocks.GetLength() * 8;
  for (uint64_t b = 0; b < nBits; b++) unmarkBlock(file->m_readAheadBlocks, nDummy, b);
}

// The requests are first moved to a local list, and the queue lock is released because the
// registry and file locks must be taken before it. Meanwhile m_cancelling makes scheduleReadAhead
// refuse new work. The local list is cleared only after every file is reset, so its use counts
// last until then and those waiting on it wake to the new state.
void CReadAhead::cancelReadAheads() {
  Queue dropped;
  {
    QzCritSecLock lock(m_readAheadLock, "cancelReadAheads");
    m_cancelling = true;
    if (m_diagnose != nullptr) m_diagnose->readAheadRestart("cancel read ahead");
    for (auto& q : m_queue) dropped.splice(dropped.end(), q);
    dropped.splice(dropped.end(), m_sentReadAhead);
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
  dropped.clear();
  QzCritSecLock lock(m_readAheadLock, "cancelReadAheads");
  m_descrs.m_descrs_present.RemoveAll();
  m_cancelling = false;
  if (m_diagnose != nullptr) m_diagnose->readAheadRestart("cancel read ahead finished");
}

// Picks the request expected to finish last: the rearmost one in the highest-numbered level, or
// the latest sent one if none is queued. With no request for the path it returns true at once. The
// lock is released before the wait, so that the queue can move on.
bool CReadAhead::waitReadAheadOfPath(const CStr& path) {
  CZemoSharedPtr<TavEvent> event;
  {
    QzCritSecLock lock(m_readAheadLock, "waitReadAheadOfPath");
    SReadAhead* pLast = nullptr;
    for (int l = READAHEAD_PRIORITY_NUM - 1; l >= 0 && pLast == nullptr; l--) {
      for (auto it = m_queue[l].rbegin(); it != m_queue[l].rend(); ++it) {
        if ((*it)->m_path == path) {
          pLast = it->get();
          break;
        }
      }
    }
    for (auto it = m_sentReadAhead.rbegin(); it != m_sentReadAhead.rend() && pLast == nullptr;
         ++it) {
      if ((*it)->m_path == path) pLast = it->get();
    }
    if (pLast == nullptr) return true;
    event = cacheNewEvent();
    pLast->m_events.push_back(event);
  }
  TavTermErr err;
  CStr text;
  const int nLimit = m_pcacheFileSysData != nullptr ? m_pcacheFileSysData->waitLimitSeconds() : 90;
  return waitEventWithProgress(event, "Waiting for read ahead of " + path + " too long", 10,
                               m_callbacks, nLimit, err, text);
}

// The hold comes first, so that nothing new is scheduled for the path while its files are being
// closed, and it outlasts this call until the hold object goes. Use counts keep the collected
// files alive after the registry lock is released. The waits come last and without locks, since
// the queue must stay usable for the closes to be answered.
void CReadAhead::readAheadCloseAndLock(const CStr& path, bool isFolder, CReadAheadLock& hold) {
  {
    QzCritSecLock lock(m_readAheadLock, "readAheadCloseAndLock");
    if (hold.m_readAhead == nullptr) hold.Assign(this, path);
    if (!m_initialised || m_pcacheFileSysData == nullptr) return;
  }
  // The cached files concerned, each with a use count held.
  std::vector<CCacheFileData*> files;
  {
    CCacheFileSysData* d = m_pcacheFileSysData;
    QzCritSecLock reg(d->m_cacheFileData_cs, "readAheadCloseAndLock");
    // The added slash keeps /a from matching /ab/x. An empty folder path matches every cached
    // file.
    const CStr sPrefix = path + "/";
    for (__POSITION* pos = d->m_cacheFileData.GetStartPosition(); pos != nullptr;) {
      CCacheFileData* p = d->m_cacheFileData.GetNext(pos)->m_value;
      const bool bMatch =
          isFolder
              ? (path.IsEmpty() || d->Key(p->m_fileName).Find(d->Key(sPrefix).GetRawString()) == 0)
              : d->Key(p->m_fileName) == d->Key(path);
      if (!bMatch) continue;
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
    if (p->m_readAheadDescr != ~0ULL) {
      CZemoSharedPtr<TavEvent> e = cacheNewEvent();
      scheduleClose(false, p, e);
      events.push_back(e);
      continue;
    }
    // A close is under way: wait for its answer.
    auto await = [&](Queue& q) {
      for (auto& r : q) {
        if (r->m_pcacheFileData == p && r->m_kind == SReadAhead::kClose) {
          // Turning the close into a hard one stops scheduleReadAhead from taking it back and
          // removeQueued from dropping it while this call waits for it.
          r->m_hardClose = true;
          CZemoSharedPtr<TavEvent> e = cacheNewEvent();
          r->m_events.push_back(e);
          events.push_back(e);
        }
      }
    };
    for (auto& q : m_queue) await(q);
    await(m_sentReadAhead);
  }
  const int nLimit = m_pcacheFileSysData->waitLimitSeconds();
  for (CZemoSharedPtr<TavEvent>& e : events) {
    TavTermErr err;
    CStr text;
    waitEventWithProgress(e, "Waiting for read ahead close of " + path + " too long", 10,
                          m_callbacks, nLimit, err, text);
  }
  for (CCacheFileData* p : files) p->m_useCount.fetch_sub(1);
}
