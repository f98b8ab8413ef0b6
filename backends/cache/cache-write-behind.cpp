// cache-write-behind.cpp: the write-behind worker's queue: scheduling and
// merging of written blocks, path holds, waits and cancellation
// (cache-write-behind.h). The thread and its verbs are in
// cache-write-behind-worker.cpp.
#include "backends/cache/cache-write-behind.h"

#include <algorithm>

#include "backends/cache/cache-blocks.h"
#include "backends/cache/cache-connect.h"
#include "backends/cache/cache-file-data.h"
#include "backends/cache/cache-file-sys-data.h"
#include "portable/sys/tav-tick.h"

using CStr = TAV::CStringT<char>;

// Only switches the stop state on or off. A running transfer notices it when it next calls
// `cbCopyProgress`, which asks `GetShouldStop_2`.
void CReadAheadProgress::stop(bool bStop) {
  if (bStop) {
    cbSetStop(true, "CReadAheadProgress");
  } else {
    cbResetStop("CReadAheadProgress");
  }
}

// The byte count and the final flag play no part: the step goes on or fails solely by the stop
// state, and `err` and `text` are written only on failure.
bool CReadAheadProgress::cbCopyProgress(long long, bool, TavTermErr& err, CStr& text) {
  if (GetShouldStop_2() == 0) return true;
  err = TavTErr_UserStop;
  text = "CReadAheadProgress: TavTErr_UserStop has been set by the user";
  return false;
}

// A hold that was never assigned has a null owner and frees nothing. Otherwise the owner must
// still exist here, since only a raw pointer to it is kept.
CWriteBehindLock::~CWriteBehindLock() {
  if (m_owner != nullptr) m_owner->writeBehindFreeLock(m_path);
  m_owner = nullptr;
}

// Does not give back a path held before, so callers assign only while `m_owner` is null. One hold
// thus adds one to the path's count, and the destructor takes one off.
void CWriteBehindLock::Assign(CWriteBehind* owner, const CStr& path) {
  m_owner = owner;
  m_path = path;
  owner->writeBehindLock(path);
}

// Waiters are woken here too, so a request that is dropped without any reply does not leave them
// waiting. The use count given back is the one taken when the request was queued.
SWriteBehind::~SWriteBehind() {
  answerReceived();
  if (m_pcacheFileData != nullptr) m_pcacheFileData->m_useCount.fetch_sub(1);
}

CStr SWriteBehind::description() const {
  CStr s;
  s.Format("write %s block handle %llu, index %llu count %i o=%i c=%i", m_path.GetRawString(),
           (unsigned long long)m_fileHandle, (unsigned long long)m_index, m_count, m_open ? 1 : 0,
           m_close ? 1 : 0);
  return s;
}

void SWriteBehind::answerReceived() {
  for (CZemoSharedPtr<TavEvent>& e : m_events) {
    TavTermErr err;
    CStr text;
    const bool rc = e->SetEvent(err, text);
    TAV_SOFTASSERT(rc);
  }
  // Emptying the list makes a second call harmless, such as the destructor's after the answer was
  // already announced.
  m_events.clear();
}

// Both counts must be at least 1, because the inclusive ends below are computed as index + count -
// 1 in unsigned arithmetic. The callers turn away empty ranges first.
bool incrementalWriteBehind(uint64_t i1, int c1, int l1, uint64_t i2, int c2, int l2,
                            uint64_t& newIndex, int& newCount, int& newLast) {
  const uint64_t e1 = i1 + c1 - 1, e2 = i2 + c2 - 1;
  bool bDone = true;
  // The new range lies inside the old one, so the old bounds stand.
  if (i2 >= i1 && e2 <= e1) {
    newIndex = i1, newCount = c1, newLast = l1;
  } else if (i2 >= i1 && i2 <= e1 && e2 > e1) {
    // The new range runs past the old end: 10..13 with 12..15 gives index 10, count 15 - 10 + 1 =
    // 6, and the new write's last size.
    newIndex = i1, newCount = static_cast<int>(e2 - i1 + 1), newLast = l2;
  } else if (i2 < i1 && e2 >= i1 && e2 <= e1) {
    // The new range starts earlier and ends inside the old one: 12..15 with 10..13 gives index 10,
    // count 6, and the old last size.
    newIndex = i2, newCount = static_cast<int>(e1 - i2 + 1), newLast = l1;
  } else if (i2 <= i1 && e2 >= e1) {
    newIndex = i2, newCount = c2, newLast = l2;
  } else {
    bDone = false;
  }
  if (bDone) {
    // When both ranges end in the same block, the longer size wins: a rewrite of its first 300
    // bytes must not cut off the 5000 already queued there.
    if (e1 == e2) newLast = std::max(l1, l2);
    return true;
  }
  // Ranges that only touch can join when the front one ends in a full block, since a merged range
  // has room for one short block, its last. With 10..13 ending in 100 bytes, a write at 14 stays
  // separate.
  if (i2 == i1 + c1 && l1 == static_cast<int>(FILE_CACHE_BLOCK_SIZE)) {
    newIndex = i1, newCount = c1 + c2, newLast = l2;
    return true;
  }
  // The mirror case: the new range ends right before the old one, so it is the new write's last
  // block that must be full.
  if (i1 == i2 + c2 && l2 == static_cast<int>(FILE_CACHE_BLOCK_SIZE)) {
    newIndex = i2, newCount = c1 + c2, newLast = l1;
    return true;
  }
  return false;
}

// First notes rewritten blocks, then rules out writes that cannot be queued, then tries to widen
// the file's last request, and only then adds new requests of at most 8 blocks.
bool CWriteBehind::scheduleWriteBehind(CCacheFileData* file, uint64_t first, uint64_t count,
                                       uint32_t lastSize) {
  QzCritSecLock lock(m_cs, "scheduleWriteBehind");
  // Whatever happens to this write, a request on the wire with the old
  // bytes of these blocks must not clear their dirty bits.
  for (uint64_t b = first; b < first + count; b++) {
    // The mark test spares a walk through the queue for unmarked blocks. Null means that no
    // request is exempt from the note.
    if (isBlockMarked(file->m_writeBehindBlocks, b)) blockChangedDuringWrite(file, b, nullptr);
  }
  if (!m_initialised || m_disabled || m_cancelling || m_stop) return true;
  auto* pHold = m_writeBehindLocks.Lookup(file->m_fileName);
  // This test comes before the one for a recent network failure, so a held path returns false even
  // while the worker is waiting to reconnect.
  if (pHold != nullptr && pHold->m_value > 0) return false;
  // After a network failure writes stay dirty for a moment instead of
  // making one failing connection attempt each.
  if (m_failed && getTickCountInMilliSec() - m_failTick < kCacheWorkerRetryMs) return true;
  if (count == 0) return true;
  const int n = static_cast<int>(std::min<uint64_t>(count, 0x7FFFFFFF));
  if (n <= kWriteBehindMaxBlocks - 1 && mergeIntoLast(file, first, n, static_cast<int>(lastSize))) {
    return true;  // the request is still unsent: no wake-up needed
  }
  uint64_t a = first;
  int left = n;
  // For 20 blocks from 100 this queues 100..107 and 108..115 with full last blocks, leaving
  // 116..119 for the call below with the real last size. The strict comparison leaves 1 to 8
  // blocks, so the final request is never empty.
  while (left > kWriteBehindMaxBlocks) {
    scheduleWriteBehindLocked(file, a, kWriteBehindMaxBlocks, FILE_CACHE_BLOCK_SIZE);
    a += kWriteBehindMaxBlocks;
    left -= kWriteBehindMaxBlocks;
  }
  scheduleWriteBehindLocked(file, a, left, static_cast<int>(lastSize));
  return true;
}

// Looks only at the newest request of the path that is not ignored. A false return leaves the
// queue unchanged, and the caller adds a request instead.
bool CWriteBehind::mergeIntoLast(CCacheFileData* file, uint64_t first, int n, int lastSize) {
  SWriteBehind* pLast = nullptr;
  for (auto it = m_writeBehind.rbegin(); it != m_writeBehind.rend(); ++it) {
    if ((*it)->m_path == file->m_fileName && !(*it)->m_ignore) {
      pLast = it->get();
      break;
    }
  }
  // A close of a kept descriptor carries no blocks to merge with.
  if (pLast == nullptr || pLast->m_sent || pLast->m_count <= 0 ||
      pLast->m_count > kWriteBehindMaxBlocks) {
    return false;
  }
  uint64_t ni = 0;
  int nc = 0, nl = 0;
  // Ranges that join are still refused when the result is too long: 6 blocks followed by 3 make 9,
  // over the limit of 8.
  if (!incrementalWriteBehind(pLast->m_index, pLast->m_count, pLast->m_lastBlockSize, first, n,
                              lastSize, ni, nc, nl) ||
      nc > kWriteBehindMaxBlocks) {
    return false;
  }
  pLast->m_index = ni;
  pLast->m_count = pLast->m_scheduledCount = nc;
  pLast->m_lastBlockSize = nl;
  // Walks the whole merged range, though only the blocks the new write added can still lack a
  // mark.
  for (uint64_t b = ni; b < ni + static_cast<uint64_t>(nc); b++) {
    file->resizeBlobs(b);
    if (!isBlockMarked(file->m_writeBehindBlocks, b)) {
      setBlockBit(file->m_writeBehindBlocks, file->m_writeBehindCount, b);
    }
  }
  return true;
}

void CWriteBehind::blockChangedDuringWrite(CCacheFileData* file, uint64_t block,
                                           SWriteBehind* merged) {
  // A sent request that covers the block carries its old bytes: its reply
  // must leave the block dirty.
  for (auto& p : m_writeBehind) {
    // An unsent request needs no note, as the block is not yet on the wire. `merged` lets a caller
    // leave out one request.
    if (p.get() == merged || !p->m_sent || p->m_pcacheFileData != file) continue;
    if (block >= p->m_index && block < p->m_index + p->m_scheduledCount) {
      // A block rewritten several times during one send is listed several times.
      p->m_changedBlocks.push_back(block);
    }
  }
}

// The caller holds `m_cs`. The new request gets its descriptor in one of three ways: from an
// unsent request of the same file, from the kept descriptor, or through an open of its own.
void CWriteBehind::scheduleWriteBehindLocked(CCacheFileData* file, uint64_t first, int count,
                                             int lastSize) {
  // Taken before the new request joins the queue, because it decides at the end whether the worker
  // must be woken.
  bool bUnsent = false;
  SWriteBehind* pLast = nullptr;
  for (auto& p : m_writeBehind) {
    if (!p->m_sent) bUnsent = true;
    if (p->m_path == file->m_fileName && !p->m_ignore) pLast = p.get();
  }
  auto r = std::make_unique<SWriteBehind>();
  r->m_path = file->m_fileName;
  r->m_index = first;
  r->m_count = r->m_scheduledCount = count;
  r->m_lastBlockSize = lastSize;
  // Keeps the file object in use while the request exists; `~SWriteBehind` gives the count back.
  file->m_useCount.fetch_add(1);
  r->m_pcacheFileData = file;
  // Each new request starts out carrying the close. In a chain of unsent requests only the newest
  // keeps it: the first ends as open without close, the second as close without open.
  r->m_close = true;
  auto* pKept = m_keptOpen.Lookup(file->m_fileName);
  // A request already sent cannot pass its close on, so only an unsent one qualifies.
  if (pLast != nullptr && !pLast->m_sent) {
    // The file's open continues: the close moves to the new request.
    pLast->m_close = false;
    r->m_fileHandle = pLast->m_fileHandle;
  } else if (pKept != nullptr && pKept->m_value.m_pcacheFileData == file) {
    // The descriptor the worker kept open serves this request too, which
    // now carries its close.
    r->m_fileHandle = pKept->m_value.m_fileHandle;
    // The kept entry's own use count is returned. The request took its count above, so the file
    // stays in use throughout.
    file->m_useCount.fetch_sub(1);
    m_keptOpen.RemoveKey(file->m_fileName);
  } else {
    if (pKept != nullptr) {
      // The kept descriptor belongs to another file object under the same path. Its close is
      // queued, and this request opens the file anew.
      queueKeptClose(file->m_fileName, pKept->m_value);
      m_keptOpen.RemoveKey(file->m_fileName);
    }
    r->m_fileHandle = m_descrs.GetNewDescr();
    r->m_open = true;
  }
  for (uint64_t b = first; b < first + count; b++) {
    file->resizeBlobs(b);
    if (!isBlockMarked(file->m_writeBehindBlocks, b)) {
      setBlockBit(file->m_writeBehindBlocks, file->m_writeBehindCount, b);
    }
  }
  m_writeBehind.push_back(std::move(r));
  if (!bUnsent) {
    TavTermErr err;
    CStr text;
    const bool rc = m_wake.SetEvent(err, text);
    TAV_SOFTASSERT(rc);
  }
}

// With requests 10..13 and 12..15 queued, finishing the first clears 10 and 11 but leaves 12 and
// 13 marked for the second.
void CWriteBehind::clearMarks(SWriteBehind& r) {
  // The file lock is held. Blocks still covered by another queued request
  // of the file keep their mark.
  CCacheFileData* p = r.m_pcacheFileData;
  QzCritSecLock lock(m_cs, "clearMarks");
  for (uint64_t b = r.m_index; b < r.m_index + r.m_scheduledCount; b++) {
    bool bOther = false;
    for (auto& q : m_writeBehind) {
      if (q.get() != &r && q->m_pcacheFileData == p && b >= q->m_index &&
          b < q->m_index + q->m_scheduledCount) {
        bOther = true;
        break;
      }
    }
    if (!bOther) unmarkBlock(p->m_writeBehindBlocks, p->m_writeBehindCount, b);
  }
}

// The caller already holds `m_cs`, whereas `writeBehindFreeLock` takes it itself.
void CWriteBehind::writeBehindLock(const CStr& path) { cacheHoldPath(m_writeBehindLocks, path); }

void CWriteBehind::writeBehindFreeLock(const CStr& path) {
  QzCritSecLock lock(m_cs, "writeBehindFreeLock");
  if (!cacheFreePath(m_writeBehindLocks, path)) {
    TAV_SOFTASSERT(false && "m_writeBehindLocks[path] >= 0");
  }
}

bool CWriteBehind::waitOnEvent(CZemoSharedPtr<TavEvent> event, const CStr& path,
                               QzAutoCriticalSection* fileLock, ICopyCallbacks* callbacks) {
  // The worker may need this lock to finish the very request waited for.
  if (fileLock != nullptr) fileLock->Unlock();
  CStr sWait;
  sWait.Format("Waiting for %s write behind too long", path.GetRawString());
  TavTermErr err;
  CStr text;
  const int nLimit = m_pcacheFileSysData != nullptr ? m_pcacheFileSysData->waitLimitSeconds() : 90;
  const bool bOk = waitEventWithProgress(event, sWait, 10, callbacks, nLimit, err, text);
  // Taken again even when the wait failed. The file may have changed meanwhile, so callers cannot
  // rely on what they read before.
  if (fileLock != nullptr) fileLock->Lock("writeBehindWait");
  return bOk;
}

void CWriteBehind::writeBehindCloseAndLock(const CStr& path, bool, CWriteBehindLock& hold,
                                           QzAutoCriticalSection* fileLock, const char*) {
  waitAndLock(path, true, hold, fileLock);
}

void CWriteBehind::writeBehindWaitAndLock(const CStr& path, CWriteBehindLock& hold,
                                          QzAutoCriticalSection* fileLock) {
  waitAndLock(path, false, hold, fileLock);
}

// The hold is placed before the wait, under the same `m_cs`, so no new write of the path can slip
// in behind the request waited for.
void CWriteBehind::waitAndLock(const CStr& path, bool close, CWriteBehindLock& hold,
                               QzAutoCriticalSection* fileLock) {
  CZemoSharedPtr<TavEvent> event;
  {
    QzCritSecLock lock(m_cs, "writeBehindCloseAndLock");
    if (!m_initialised || m_disabled) return;
    // A hold passed in already assigned is not counted a second time.
    if (hold.m_owner == nullptr) hold.Assign(this, path);
    SWriteBehind* pLast = nullptr;
    // Requests end from the head of the queue, so the answer to the path's last one also covers
    // those before it. Ignored requests count here too.
    for (auto it = m_writeBehind.rbegin(); it != m_writeBehind.rend(); ++it) {
      if ((*it)->m_path == path) {
        pLast = it->get();
        break;
      }
    }
    // The caller needs the file to itself: a descriptor the worker kept
    // open is closed, and the wait lasts until the close is answered.
    auto* pKept = close ? m_keptOpen.Lookup(path) : nullptr;
    if (pKept != nullptr) {
      pLast = queueKeptClose(path, pKept->m_value);
      m_keptOpen.RemoveKey(path);
      wake();
    }
    if (pLast != nullptr) {
      // Without this, an unsent request could lose its close when it is sent and the descriptor
      // would stay open.
      if (close) pLast->m_closeWanted = true;
      event = cacheNewEvent();
      pLast->m_events.push_back(event);
      if (!pLast->m_sent) wake();  // a small request held back goes now
    }
  }
  // Waits with `m_cs` released, since the worker needs it to answer. The hold stays in place
  // whatever the outcome.
  if (!event.IsNull()) waitOnEvent(event, path, fileLock, m_callbacks);
}

// Does not wait, and unlike the waiting calls it also takes the hold while the worker is disabled.
void CWriteBehind::writeBehindIgnoreAndLock(CCacheFileData* file, CWriteBehindLock& hold,
                                            const char*) {
  QzCritSecLock lock(m_cs, "writeBehindIgnoreAndLock");
  if (!m_initialised) return;
  if (hold.m_owner == nullptr) hold.Assign(this, file->m_fileName);
  for (auto& p : m_writeBehind) {
    if (p->m_pcacheFileData != file) continue;
    p->m_ignore = true;
    for (uint64_t b = p->m_index; b < p->m_index + p->m_scheduledCount; b++) {
      // No check for overlapping requests is needed as in `clearMarks`, because all requests of
      // this file are being ignored.
      unmarkBlock(file->m_writeBehindBlocks, file->m_writeBehindCount, b);
    }
  }
  // The next write after the reset opens the file afresh.
  auto* pKept = m_keptOpen.Lookup(file->m_fileName);
  if (pKept != nullptr && pKept->m_value.m_pcacheFileData == file) {
    queueKeptClose(file->m_fileName, pKept->m_value)->m_ignore = true;
    m_keptOpen.RemoveKey(file->m_fileName);
    wake();
  }
}

void CWriteBehind::closeKeptOfClosedFile(CCacheFileData* file) {
  QzCritSecLock lock(m_cs, "closeKeptOfClosedFile");
  if (!m_initialised) return;
  auto* pKept = m_keptOpen.Lookup(file->m_fileName);
  // The entry is found by path but may belong to another file object, whose descriptor must stay
  // open.
  if (pKept == nullptr || pKept->m_value.m_pcacheFileData != file) return;
  queueKeptClose(file->m_fileName, pKept->m_value);
  m_keptOpen.RemoveKey(file->m_fileName);
  wake();
}

void CWriteBehind::wake() {
  TavTermErr err;
  CStr text;
  const bool rc = m_wake.SetEvent(err, text);
  TAV_SOFTASSERT(rc);
}

// Takes no hold, so new writes may be queued during the wait. True does not tell whether the wait
// ran to its end.
bool CWriteBehind::writeBehindWaitForBlocks(const CStr& path, uint64_t blocks,
                                            QzAutoCriticalSection* fileLock,
                                            ICopyCallbacks* callbacks) {
  CZemoSharedPtr<TavEvent> event;
  {
    QzCritSecLock lock(m_cs, "writeBehindWaitForBlocks");
    if (!m_initialised || m_disabled) return false;
    uint64_t n = 0;
    for (auto& p : m_writeBehind) {
      if (p->m_path != path || p->m_ignore) continue;
      n += static_cast<uint64_t>(p->m_scheduledCount);
      // With requests of 8, 8 and 4 blocks and `blocks` = 10, the sum reaches 16 at the second,
      // whose answer is awaited. When fewer blocks are queued than asked for, there is no wait at
      // all.
      if (n >= blocks) {
        event = cacheNewEvent();
        p->m_events.push_back(event);
        if (!p->m_sent) wake();
        break;
      }
    }
  }
  if (!event.IsNull()) waitOnEvent(event, path, fileLock, callbacks);
  return true;
}

// Does not wait itself: the caller waits on the event. The search runs from the front, so the
// oldest covering request is the one found, and a null `event` makes this a plain query.
bool CWriteBehind::waitWriteBehind(const CStr& path, uint64_t block,
                                   CZemoSharedPtr<TavEvent>* event) {
  QzCritSecLock lock(m_cs, "waitWriteBehind");
  for (auto& p : m_writeBehind) {
    if (p->m_path == path && block >= p->m_index && block < p->m_index + p->m_count) {
      if (event != nullptr) {
        *event = cacheNewEvent();
        p->m_events.push_back(*event);
        if (!p->m_sent) wake();
      }
      return true;
    }
  }
  return false;
}

int CWriteBehind::countWriteBehindWithPath(const CStr& path) {
  QzCritSecLock lock(m_cs, "countWriteBehindWithPath");
  int n = 0;
  for (auto& p : m_writeBehind) {
    if (p->m_path == path && (p->m_open || p->m_count > 0 || p->m_close)) n++;
  }
  return n;
}
