// cache-write-behind-worker.cpp: the write-behind worker's thread: its
// lifecycle, its connection and the pipelined open / write / close verbs
// of the queued requests (cache-write-behind.h).
//
// The thread sends requests in queue order while their verbs (opens,
// writes, closes) and those unanswered stay within the conveyor depth
// (`cacheConveyorDepth`), and collects the replies in the same order, one
// per step. A request's result is applied to the cached file under its
// lock with the worker's lock released; a dirty bit is cleared only for a
// block whose bytes the server confirmed and that was not written again
// meanwhile. A request that is the last of its file leaves the
// descriptor open for the file's next request (`m_keptOpen`); the close
// follows once nothing has been left to send or to answer for
// `kWriteBehindKeptIdleMs`, the thread waiting on its wake event until
// then.
#include <algorithm>
#include <chrono>
#include <mutex>
#include <vector>

#include "backends/cache/cache-blocks.h"
#include "backends/cache/cache-connect.h"
#include "backends/cache/cache-diagnose.h"
#include "backends/cache/cache-file-data.h"
#include "backends/cache/cache-file-sys-data.h"
#include "backends/cache/cache-write-behind.h"
#include "portable/sys/tav-tick.h"
#include "qztp/qztp-transport.h"

using CStr = TAV::CStringT<char>;

namespace {
// Read-write, existing file, the cache's own open flags.
constexpr int kOpenMode = 0x70A;

// The bytes of request `r`, cut by a length set since it was queued.
int64_t requestBytes(const SWriteBehind& r, const CCacheFileData& p) {
  int64_t nLen = static_cast<int64_t>(r.m_count - 1) * FILE_CACHE_BLOCK_SIZE + r.m_lastBlockSize;
  if (p.m_fileSize >= 0) {
    nLen = std::min<int64_t>(nLen, p.m_fileSize - static_cast<int64_t>(r.m_index << kCacheBlockShift));
  }
  return nLen;
}

// How many of the `nLen` bytes from block `index` the cache holds: up to
// the first block not ready.
int64_t heldBytes(const CCacheFileData& p, uint64_t index, int64_t nLen) {
  int64_t nHeld = 0;
  while (nHeld < nLen && p.isBlockValid(index + static_cast<uint64_t>(nHeld >> kCacheBlockShift))) {
    nHeld = std::min<int64_t>(nLen, nHeld + FILE_CACHE_BLOCK_SIZE);
  }
  return nHeld;
}
}  // namespace

CWriteBehind::~CWriteBehind() {
  TavTermErr err;
  CStr text;
  release(err, text);
}

bool CWriteBehind::init(CCacheFileSysData* data, CCacheFileSysConnect* connect,
                        ICopyCallbacks* callbacks, CCacheFileSysDiagnose* diagnose, TavTermErr& err,
                        CStr& text) {
  {
    QzCritSecLock lock(m_cs, "init");
    if (m_initialised) return true;
    if (connect == nullptr) return true;  // a cache-only front: nothing to send with
    m_pcacheFileSysData = data;
    m_connect = connect;
    m_callbacks = callbacks;
    m_diagnose = diagnose;
    m_stop = false;
    m_disabled = false;
    m_failed = false;
    m_inFlight = 0;
    m_progress.stop(false);
    if (!m_wake.IsOpen() && !m_wake.CreateEvent("socketevent", false, false)) {
      err = TavTErr_Failure;
      text = "cannot create the write-behind event";
      return false;
    }
    m_initialised = true;
  }
  if (!StartThread(err, text)) {
    QzCritSecLock lock(m_cs, "init");
    m_initialised = false;
    return false;
  }
  return true;
}

bool CWriteBehind::release(TavTermErr&, CStr&) {
  {
    QzCritSecLock lock(m_cs, "release");
    if (!m_initialised && !IsValid()) return true;
    m_stop = true;
  }
  ForceStop("release");
  WaitAndRelease();
  cancelWriteBehind();
  dropConnection();
  QzCritSecLock lock(m_cs, "release");
  m_initialised = false;
  m_writeBehindLocks.RemoveAll();
  return true;
}

bool CWriteBehind::disableWriteBehind(bool disable, CCacheFileSysData* data,
                                      CCacheFileSysConnect* connect, ICopyCallbacks* callbacks,
                                      CCacheFileSysDiagnose* diagnose, TavTermErr& err,
                                      CStr& text) {
  if (disable == m_disabled && (disable || m_initialised)) return true;
  if (disable) {
    release(err, text);
    m_disabled = true;
    return true;
  }
  m_disabled = false;
  return init(data, connect, callbacks, diagnose, err, text);
}

void CWriteBehind::ForceStop(const CStr& reason) {
  {
    QzCritSecLock lock(m_cs, "ForceStop");
    m_stop = true;
    TavTermErr err;
    CStr text;
    if (m_wake.IsOpen()) m_wake.SetEvent(err, text);
  }
  m_progress.stop(true);
  QzCritSecLock lock(m_fileSys_cs, "ForceStop");
  if (m_writeBehindFileSys != nullptr) m_writeBehindFileSys->ForceStop(reason);
}

void CWriteBehind::cancelWriteBehind() {
  Queue dropped;
  {
    QzCritSecLock lock(m_cs, "cancelWriteBehind");
    m_cancelling = true;
    dropped.splice(dropped.end(), m_writeBehind);
    m_inFlight = 0;
    dropKept();  // the connection's descriptors go with it
  }
  // Every dropped request gives back its marks and wakes its waiters; its
  // blocks stay dirty.
  for (auto& r : dropped) {
    QzCritSecLock fl(r->m_pcacheFileData->m_file_cs, "cancelWriteBehind");
    // Sent or not, the blocks waited for a connection: the file may have
    // changed on the server meanwhile.
    if (!r->m_ignore && r->m_count > 0) r->m_pcacheFileData->doubtRemote();
    clearMarks(*r);
  }
  QzCritSecLock lock(m_cs, "cancelWriteBehind");
  for (auto& r : dropped) {
    if (r->m_close && r->m_fileHandle != ~0ULL &&
        m_descrs.m_descrs_present.Lookup(r->m_fileHandle) != nullptr) {
      m_descrs.ReleaseDescr(r->m_fileHandle);
    }
  }
  dropped.clear();
  m_cancelling = false;
}

void CWriteBehind::dropConnection() {
  QzFileSys* fs = nullptr;
  {
    QzCritSecLock lock(m_fileSys_cs, "dropConnection");
    fs = m_writeBehindFileSys;
    m_writeBehindFileSys = nullptr;
  }
  m_transport = nullptr;
  delete fs;
  QzCritSecLock lock(m_cs, "dropConnection");
  m_descrs.m_descrs_present.RemoveAll();
}

bool CWriteBehind::connect(TavTermErr& err, CStr& text) {
  if (m_diagnose != nullptr) m_diagnose->writeBehindRestart("start connect");
  bool bProxy = false;
  QzFileSys* fs = cacheWorkerConnection(*m_connect, bProxy, err, text);
  if (bProxy) {
    // Through a proxy the connection cannot pipeline: write-behind is off
    // and the cached files send their blocks themselves.
    if (m_diagnose != nullptr)
      m_diagnose->writeBehindRestart("write behind connect(disabled) proxy mode");
    cacheLog(m_callbacks, kCacheLogInfo, "Disable write behind %s",
             m_pcacheFileSysData->m_connectInfo.m_sUrlA.GetRawString());
    QzCritSecLock lock(m_cs, "connect");
    m_disabled = true;
    return false;
  }
  if (fs == nullptr) return false;
  {
    QzCritSecLock lock(m_fileSys_cs, "connect");
    m_writeBehindFileSys = fs;
  }
  m_leastAnswerMs = UINT32_MAX;  // a new path may be another distance
  // A non-blocking socket with the system's send buffer: the blocks of a
  // request go out while the replies of earlier ones come in.
  err = TavTErr_None;
  text.Empty();
  m_transport = cacheStartMultiplexing(*fs, false, err, text);
  if (m_transport == nullptr && err != TavTErr_None) return false;
  if (m_diagnose != nullptr) m_diagnose->writeBehindRestart("finished connect");
  return true;
}

bool CWriteBehind::ThreadFuncBase(TavTermErr&, CStr&) {
  // The first connection is made as the thread starts, not with the first
  // work: its set-up (several round trips to a distant computer) would
  // otherwise delay the first blocks written.
  bool bConnectAhead = true;
  for (;;) {
    bool bWork = false;
    uint32_t nWaitMs = 0;
    {
      QzCritSecLock lock(m_cs, "writeBehind");
      if (m_stop) break;
      nWaitMs = keptDueInMs();
      bWork = !m_writeBehind.empty() || (!m_keptOpen.IsEmpty() && nWaitMs == 0);
    }
    if (!bWork && !(bConnectAhead && m_writeBehindFileSys == nullptr)) {
      TavTermErr e;
      CStr s;
      // A kept descriptor is closed when its time comes, new work wakes
      // the thread at once.
      m_wake.WaitForEvent(m_keptOpen.IsEmpty() ? 2000 : std::max<uint32_t>(nWaitMs, 1), e, s);
      continue;
    }
    bConnectAhead = false;
    TavTermErr err;
    CStr text;
    bool bConnectFailed = false;
    if (m_writeBehindFileSys == nullptr && !connect(err, text)) {
      bConnectFailed = true;
    } else if (!bWork || exchange(err, text)) {
      continue;
    }
    const bool bStop = err == TavTErr_UserStop || m_stop;
    dropConnection();
    cancelWriteBehind();
    if (bStop) break;
    if (cacheIsReconnectKind(err)) {
      QzCritSecLock lock(m_cs, "writeBehind");
      // A broken connection is made again with the next work at once; a
      // computer that cannot be reached is tried again a second later.
      m_failed = bConnectFailed;
      m_failTick = getTickCountInMilliSec();
      cacheLog(m_callbacks, kCacheLogWait, "write behind lost its connection: %s",
               text.GetRawString());
      continue;
    }
    m_pcacheFileSysData->reportError(err, "write behind stopped: " + text);
    QzCritSecLock lock(m_cs, "writeBehind");
    m_disabled = true;
    break;
  }
  return true;
}

// A request that does not fill its blocks, of a file whose earlier request
// is still on its way, waits for that answer while nobody waits for it:
// the small writes that follow one another (a database's journal) go into
// it instead of each going out with the whole block again. Everything
// queued behind it waits too, so that answers keep the order of the queue.
bool CWriteBehind::holdsSmall(const SWriteBehind& r) const {
  const bool bFull = r.m_count == kWriteBehindMaxBlocks &&
                     r.m_lastBlockSize == static_cast<int>(FILE_CACHE_BLOCK_SIZE);
  if (bFull || r.m_count <= 0 || r.m_ignore || r.m_closeWanted || !r.m_events.empty())
    return false;
  bool bEarlierOnTheWay = false;
  for (const auto& q : m_writeBehind) {
    if (q.get() == &r) break;
    if (q->m_pcacheFileData == r.m_pcacheFileData && q->m_sent && q->verbsDue() > 0)
      bEarlierOnTheWay = true;
  }
  return bEarlierOnTheWay;
}

SWriteBehind* CWriteBehind::nextToSend(bool take) {
  for (auto& p : m_writeBehind) {
    if (p->m_sent) continue;
    if (holdsSmall(*p)) return nullptr;
    // The conveyor depth bounds the verbs on the way; a request whose
    // verbs alone exceed it goes out once nothing else is.
    if (m_inFlight > 0 && m_inFlight + p->verbs() > static_cast<int>(cacheConveyorDepth()))
      return nullptr;
    if (!take) return p.get();
    p->m_sent = true;
    keepOpenIfLast(*p);
    return p.get();
  }
  return nullptr;
}

void CWriteBehind::keepOpenIfLast(SWriteBehind& p) {
  // The request at the end of what is queued for its file may well have
  // a successor on its way from the writer (the next piece of a long
  // write, the next commit of a database): the descriptor stays open for
  // it (closed by `closeIdleKept` when none comes).
  const bool bFull = p.m_count == kWriteBehindMaxBlocks &&
                     p.m_lastBlockSize == static_cast<int>(FILE_CACHE_BLOCK_SIZE);
  // Not a close alone (of a kept descriptor), and not a request whose
  // waiter needs the file closed.
  if (p.m_close && p.m_count > 0 && !p.m_closeWanted && !p.m_ignore &&
      (bFull || keptSmall() < kWriteBehindKeptSmall) && lastOfFile(p.m_pcacheFileData) == &p &&
      m_keptOpen.Lookup(p.m_path) == nullptr) {
    p.m_close = false;
    p.m_pcacheFileData->m_useCount.fetch_add(1);
    m_keptOpen.SetAt(
        p.m_path, SKeptOpen{p.m_fileHandle, p.m_pcacheFileData, getTickCountInMilliSec(), !bFull});
  }
}

int64_t CWriteBehind::takeRiders(SWriteBehind& r, std::vector<SWriteBehind*>& riders) {
  CCacheFileData* p = r.m_pcacheFileData;
  auto it = std::find_if(m_writeBehind.begin(), m_writeBehind.end(),
                         [&](const std::unique_ptr<SWriteBehind>& q) { return q.get() == &r; });
  if (it == m_writeBehind.end()) return 0;
  int nBlocks = r.m_count;
  uint64_t nNext = r.m_index + static_cast<uint64_t>(r.m_count);
  int64_t nAdded = 0;
  for (++it; it != m_writeBehind.end(); ++it) {
    SWriteBehind& q = **it;
    // Only a request that goes on where the write ends, on the same
    // descriptor.
    if (q.m_sent || q.m_pcacheFileData != p || q.m_ignore || q.m_open || q.m_count <= 0 ||
        q.m_fileHandle != r.m_fileHandle || q.m_index != nNext ||
        nBlocks + q.m_count > kWriteBehindMaxWireBlocks) {
      break;
    }
    // Its bytes, every block of them in the cache.
    const int64_t nLen = requestBytes(q, *p);
    if (nLen <= 0 || heldBytes(*p, q.m_index, nLen) != nLen) break;
    // The last request of its file keeps the descriptor open as it would
    // on its own; one whose close must go out (a caller needs the file
    // closed) goes with a verb of its own.
    q.m_sent = true;
    keepOpenIfLast(q);
    if (q.m_close) {
      q.m_sent = false;
      break;
    }
    q.m_rider = true;
    q.m_sentBytes = static_cast<uint32_t>(nLen);
    r.m_riders++;
    riders.push_back(&q);
    nAdded += nLen;
    nBlocks += q.m_count;
    nNext += static_cast<uint64_t>(q.m_count);
    // A rider that ends inside its last block ends the write.
    if (nLen != static_cast<int64_t>(q.m_count) * FILE_CACHE_BLOCK_SIZE) break;
  }
  return nAdded;
}

std::vector<SWriteBehind*> CWriteBehind::ridersOf(const SWriteBehind& r) {
  std::vector<SWriteBehind*> riders;
  if (r.m_riders <= 0) return riders;
  bool bFound = false;
  for (auto& q : m_writeBehind) {
    if (bFound) {
      if (static_cast<int32_t>(riders.size()) == r.m_riders || !q->m_rider) break;
      riders.push_back(q.get());
    } else if (q.get() == &r) {
      bFound = true;
    }
  }
  return riders;
}

SWriteBehind* CWriteBehind::lastOfFile(CCacheFileData* file) {
  for (auto it = m_writeBehind.rbegin(); it != m_writeBehind.rend(); ++it) {
    if ((*it)->m_pcacheFileData == file && !(*it)->m_ignore) return it->get();
  }
  return nullptr;
}

SWriteBehind* CWriteBehind::queueKeptClose(const CStr& path, SKeptOpen kept) {
  auto r = std::make_unique<SWriteBehind>();
  r->m_path = path;
  r->m_fileHandle = kept.m_fileHandle;
  r->m_pcacheFileData = kept.m_pcacheFileData;  // takes over the use count
  r->m_close = true;
  SWriteBehind* p = r.get();
  m_writeBehind.push_back(std::move(r));
  return p;
}

int CWriteBehind::keptSmall() const {
  int n = 0;
  for (__POSITION* pos = m_keptOpen.GetStartPosition(); pos != nullptr;) {
    if (m_keptOpen.GetNext(pos)->m_value.m_small) n++;
  }
  return n;
}

uint32_t CWriteBehind::keptDueInMs() const {
  uint32_t nDue = kWriteBehindKeptIdleMs;
  const uint32_t nNow = getTickCountInMilliSec();
  for (__POSITION* pos = m_keptOpen.GetStartPosition(); pos != nullptr;) {
    const uint32_t nAge = nNow - m_keptOpen.GetNext(pos)->m_value.m_keptTick;
    nDue = std::min(nDue, nAge >= kWriteBehindKeptIdleMs ? 0 : kWriteBehindKeptIdleMs - nAge);
  }
  return nDue;
}

void CWriteBehind::closeIdleKept() {
  // Only once the pipe is empty: a writer that keeps up refills it first.
  if (m_keptOpen.IsEmpty() || m_inFlight > 0) return;
  for (auto& p : m_writeBehind) {
    if (!p->m_sent) return;
  }
  const uint32_t nNow = getTickCountInMilliSec();
  std::vector<CStr> due;
  for (__POSITION* pos = m_keptOpen.GetStartPosition(); pos != nullptr;) {
    auto* pPair = m_keptOpen.GetNext(pos);
    if (nNow - pPair->m_value.m_keptTick < kWriteBehindKeptIdleMs) continue;
    queueKeptClose(pPair->m_key, pPair->m_value);
    due.push_back(pPair->m_key);
  }
  for (const CStr& path : due) m_keptOpen.RemoveKey(path);
}

void CWriteBehind::dropKept() {
  for (__POSITION* pos = m_keptOpen.GetStartPosition(); pos != nullptr;) {
    auto* pPair = m_keptOpen.GetNext(pos);
    pPair->m_value.m_pcacheFileData->m_useCount.fetch_sub(1);
    if (m_descrs.m_descrs_present.Lookup(pPair->m_value.m_fileHandle) != nullptr)
      m_descrs.ReleaseDescr(pPair->m_value.m_fileHandle);
  }
  m_keptOpen.RemoveAll();
}

// One step: sends what may go out and collects the oldest reply. True
// while the connection works; false with the error that broke it. On the
// multiplexed connection the worker waits on the socket and its wake
// event at once, so that a request's body is written while replies come
// in; on a blocking connection a step either sends or collects. Each
// step takes one reply, whatever verb of its request it answers, so the
// sending never waits for the rest of a request's replies.
bool CWriteBehind::exchange(TavTermErr& err, CStr& text) {
  endAnswered();
  bool bWantSend = false;
  SWriteBehind* head = nullptr;
  {
    QzCritSecLock lock(m_cs, "exchange");
    if (m_stop) {
      err = TavTErr_UserStop;
      text = "write behind stopped";
      return false;
    }
    closeIdleKept();
    bWantSend = nextToSend(false) != nullptr;
    if (!m_writeBehind.empty() && m_writeBehind.front()->m_sent &&
        m_writeBehind.front()->verbsDue() > 0) {
      head = m_writeBehind.front().get();
    }
  }
  bool bCanSend = bWantSend, bReady = head != nullptr && !bWantSend;
  if (m_transport != nullptr) {
    int64_t nReplyBytes = 0;
    if (!m_transport->Multiplexing(bWantSend, head != nullptr, bCanSend, bReady,
                                   m_wake.socketEvent(), false, m_callbacks, nReplyBytes, err,
                                   text)) {
      if (m_stop) err = TavTErr_UserStop;
      return false;
    }
    if (!bCanSend && !bReady) return m_wake.ResetEvent(err, text);
  }
  if (bCanSend) {
    SWriteBehind* next = nullptr;
    {
      QzCritSecLock lock(m_cs, "m_writeBehindFileSys->Multiplexing");
      next = nextToSend(true);
    }
    if (next != nullptr && !sendRequest(*next, err, text)) return false;
  }
  if (!bReady || head == nullptr) return true;
  if (!receiveResponse(*head, err, text)) return false;
  endAnswered();
  return true;
}

void CWriteBehind::endAnswered() {
  for (;;) {
    SWriteBehind* head = nullptr;
    {
      QzCritSecLock lock(m_cs, "endAnswered");
      if (m_writeBehind.empty()) return;
      head = m_writeBehind.front().get();
      if (!head->m_sent || head->verbsDue() > 0) return;
    }
    completeRequest(*head);
    QzCritSecLock lock(m_cs, "endAnswered");
    if (m_writeBehind.empty() || m_writeBehind.front().get() != head) return;
    lock.Unlock("endAnswered");
    endRequest(m_writeBehind.begin());
  }
}

bool CWriteBehind::sendRequest(SWriteBehind& r, TavTermErr& err, CStr& text) {
  CCacheFileData* p = r.m_pcacheFileData;
  uint64_t nPosn = r.m_index << kCacheBlockShift;
  CStr body;
  {
    QzCritSecLock fl(p->m_file_cs, "SWriteBehind::sendRequest", false);
    lockFile(p, fl, "SWriteBehind::sendRequest");
    QzCritSecLock lock(m_cs, "SWriteBehind::sendRequest");
    // A length cut since the write was queued shortens what is sent.
    int64_t nLen = requestBytes(r, *p);
    // A file whose earlier send failed is first compared with the
    // server's copy by its cached file's next send: until then its blocks
    // stay dirty here.
    if (r.m_ignore || r.m_count <= 0 || nLen <= 0 || p->m_remoteDoubt) nLen = 0;
    // Only what the cache holds goes out: up to the first block not ready.
    const int64_t nHeld = heldBytes(*p, r.m_index, nLen);
    // A request sent whole, up to the end of its last block, takes the
    // requests waiting behind it along in its write to a distant server.
    std::vector<SWriteBehind*> riders;
    int64_t nWire = nHeld;
    if (nHeld > 0 && nHeld == static_cast<int64_t>(r.m_count) * FILE_CACHE_BLOCK_SIZE &&
        cacheServerIsFar(m_leastAnswerMs >= kWriteBehindFarMs)) {
      nWire += takeRiders(r, riders);
    }
    lock.Unlock("SWriteBehind::sendRequest");
    // The blocks are read straight into the request's body, which the
    // request then shares (a fresh string: the one before may still be
    // held by its request on the way).
    uint8_t* pBody = nullptr;
    if (nWire > 0) {
      pBody = reinterpret_cast<uint8_t*>(body.GetBufferSetLength(static_cast<int>(nWire)));
      if (pBody == nullptr) nWire = 0;  // no memory: the blocks stay dirty
    }
    uint64_t nFilled = 0;
    TavTermErr e2;
    CStr s2;
    if (nWire > 0 &&
        !p->fillBlocks(pBody, r.m_index, static_cast<uint64_t>(nWire), nFilled, e2, s2)) {
      nWire = static_cast<int64_t>(nFilled);
    }
    if (nWire < static_cast<int64_t>(body.GetLength())) body.SetLength(static_cast<int>(nWire));
    // What was read goes to the requests in order; a rider beyond a
    // failed read carries nothing (its blocks stay dirty).
    const uint32_t nTick = getTickCountInMilliSec();
    r.m_sentBytes = static_cast<uint32_t>(std::min(nHeld, nWire));
    r.m_sentTime = nTick;
    int64_t nLeft = nWire - static_cast<int64_t>(r.m_sentBytes);
    for (SWriteBehind* q : riders) {
      q->m_sentBytes = static_cast<uint32_t>(std::min<int64_t>(q->m_sentBytes, nLeft));
      q->m_sentTime = nTick;
      nLeft -= q->m_sentBytes;
    }
    p->markBlocksSent(r.m_index, static_cast<uint64_t>(blockCountWithSize(nWire)),
                      static_cast<int64_t>(nPosn) + nWire);
    QzCritSecLock lock2(m_cs, "SWriteBehind::sendRequest");
    r.m_openDue = r.m_open;
    r.m_writeDue = body.GetLength() > 0;
    r.m_closeDue = r.m_close;
    m_inFlight += r.verbsDue();
  }
  QzFileSys* fs = m_writeBehindFileSys;
  if (r.m_open && !fs->OpenFileReq(r.m_fileHandle, r.m_path, kOpenMode, err, text)) return false;
  if (r.m_writeDue && !fs->WriteBufPosnReqExBody(r.m_fileHandle, nPosn, body, 1, err, text))
    return false;
  if (r.m_close && !fs->CloseFileReq(r.m_fileHandle, err, text)) return false;
  return true;
}

bool CWriteBehind::receiveResponse(SWriteBehind& r, TavTermErr& err, CStr& text) {
  QzFileSys* fs = m_writeBehindFileSys;
  // A failure of the connection ends the exchange; any other failure is
  // the file's own: its blocks stay dirty and the error is reported.
  auto verb = [&](bool bOk) {
    if (bOk) return true;
    if (cacheIsReconnectKind(err) || err == TavTErr_UserStop) return false;
    if (!r.m_fault) r.m_faultText = text;
    r.m_fault = true;
    return true;
  };
  bool bOk = true;
  if (r.m_openDue) {
    r.m_openDue = false;
    bOk = verb(fs->OpenFileResp(err, text));
    if (bOk && r.m_fault) forgetKept(r);
  } else if (r.m_writeDue) {
    r.m_writeDue = false;
    const bool bFaultBefore = r.m_fault;
    bOk = verb(fs->WriteBufPosnRespEx(r.m_fileHandle, 1, r.m_info, err, text));
    r.m_written = bOk && !r.m_fault && !bFaultBefore;
    m_leastAnswerMs = std::min(m_leastAnswerMs, getTickCountInMilliSec() - r.m_sentTime);
    // The reply confirms (or refuses) the riders' blocks too.
    QzCritSecLock lock(m_cs, "SWriteBehind::receiveResponse");
    for (SWriteBehind* q : ridersOf(r)) {
      q->m_written = r.m_written;
      q->m_info = r.m_info;
    }
  } else if (r.m_closeDue) {
    r.m_closeDue = false;
    bOk = verb(fs->CloseFileResp(err, text));
  }
  {
    QzCritSecLock lock(m_cs, "SWriteBehind::receiveResponse");
    m_inFlight--;
  }
  if (!bOk) return false;
  err = TavTErr_None;
  text.Empty();
  return true;
}

void CWriteBehind::forgetKept(const SWriteBehind& r) {
  // The descriptor did not open: later requests must not count on it.
  QzCritSecLock lock(m_cs, "forgetKept");
  auto* pPair = m_keptOpen.Lookup(r.m_path);
  if (pPair == nullptr || pPair->m_value.m_fileHandle != r.m_fileHandle) return;
  pPair->m_value.m_pcacheFileData->m_useCount.fetch_sub(1);
  m_keptOpen.RemoveKey(r.m_path);
  // No close will give its number back (the request's verbs already sent
  // with it fail on the server before any later open of the number).
  if (m_descrs.m_descrs_present.Lookup(r.m_fileHandle) != nullptr)
    m_descrs.ReleaseDescr(r.m_fileHandle);
}

void CWriteBehind::completeRequest(SWriteBehind& r) {
  if (r.m_fault && !r.m_ignore) {
    TavTermErr e;
    e = TavTErr_Failure;
    m_pcacheFileSysData->reportError(
        e, "write behind cannot write " + r.m_path + ": " + r.m_faultText);
  }
  // The tree learns the file's new size and time (its lock before the
  // file's).
  if (r.m_written && !r.m_ignore && r.m_info.size >= 0)
    m_pcacheFileSysData->cacheUpdateItem(r.m_path, &r.m_info);
  finishRequest(r, r.m_written, r.m_info);
}

void CWriteBehind::finishRequest(SWriteBehind& r, bool written, const CFileInfo& info) {
  CCacheFileData* p = r.m_pcacheFileData;
  QzCritSecLock fl(p->m_file_cs, "SWriteBehind::receiveResponse", false);
  lockFile(p, fl, "SWriteBehind::receiveResponse");
  if (written && !r.m_ignore) {
    const uint64_t nBlocks = static_cast<uint64_t>(blockCountWithSize(r.m_sentBytes));
    std::vector<uint64_t> changed;
    {
      QzCritSecLock lock(m_cs, "SWriteBehind::receiveResponse");
      changed = r.m_changedBlocks;
    }
    for (uint64_t b = r.m_index; b < r.m_index + nBlocks; b++) {
      if (std::find(changed.begin(), changed.end(), b) == changed.end()) p->markBlocksWritten(b, 1);
    }
    p->markBlocksConfirmed(r.m_index, nBlocks);
    // The writer's dirty-block threshold follows the time of each write
    // verb (its riders' blocks came with the same answer).
    if (!r.m_rider) p->calculateMaxWriteBlockWait(r.m_sentTime, getTickCountInMilliSec());
    if (info.tMod_s != 0) p->m_modTime = info.tMod_s;
    if (info.size >= 0) p->m_remoteSize = info.size;
    p->noteConfirmed(info);
    m_pcacheFileSysData->disableDiskCache(r.m_sentBytes);
  } else if (!r.m_ignore && r.m_sentBytes > 0) {
    p->doubtRemote();  // refused, or not confirmed: the server may hold it
  }
  r.m_count = 0;
  if (r.m_close && !r.m_ignore && p->isDiskMode()) {
    TavTermErr e;
    CStr s;
    p->SaveTic("write behind", e, s);  // the table follows the dirty set
  }
  clearMarks(r);
}

void CWriteBehind::lockFile(CCacheFileData* file, QzCritSecLock& lock, const char* tag) {
  if (lock.TryLock(tag)) return;
  m_lockWanted.store(file);
  lock.Lock(tag);
  {
    std::lock_guard<std::mutex> g(m_lockWantedMutex);
    m_lockWanted.store(nullptr);
  }
  m_lockTaken.notify_all();
}

void CWriteBehind::yieldFileLock(CCacheFileData* file) {
  // The worker's holds are short (a request's blocks copied, a reply's
  // marks applied); a writer gives way to it rather than taking the lock
  // again at once, which an unfair lock would let it do.
  if (m_lockWanted.load() != file) return;
  std::unique_lock<std::mutex> g(m_lockWantedMutex);
  m_lockTaken.wait_for(g, std::chrono::milliseconds(5),
                       [&] { return m_lockWanted.load() != file; });
}

void CWriteBehind::endRequest(Queue::iterator it) {
  std::unique_ptr<SWriteBehind> r;
  {
    QzCritSecLock lock(m_cs, "endRequest");
    r = std::move(*it);
    m_writeBehind.erase(it);
    if (r->m_close && m_descrs.m_descrs_present.Lookup(r->m_fileHandle) != nullptr) {
      m_descrs.ReleaseDescr(r->m_fileHandle);
    }
    if (m_diagnose != nullptr) {
      CCacheFileSysDiagnose::CStrList paths;
      for (auto& q : m_writeBehind) {
        if (q->m_sent) paths.AddTail(q->description());
      }
      m_diagnose->writeBehindOnTheWay(paths, static_cast<int>(m_writeBehind.size()));
    }
  }
  r.reset();  // wakes the waiters
}
