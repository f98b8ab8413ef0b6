// cache-read-ahead.cpp: the read-ahead worker's lifecycle, its thread and
// the exchange on its connection (cache-read-ahead.h).
//
// The exchange sends the next queued request while fewer than the
// conveyor depth are on the way and the rate limiter lets it (always when
// nothing is on the way), and takes the answers in sending order; on its
// multiplexed connection both overlap. With nothing to do it waits on its
// wake event. Answers are taken with the worker lock released; block
// answers are stored by the storing thread at the end of this file.
#include "backends/cache/cache-read-ahead.h"

#include <ctime>
#include <iterator>

#include "backends/cache/cache-connect.h"
#include "backends/cache/cache-diagnose.h"
#include "backends/cache/cache-file-data.h"
#include "backends/cache/cache-file-sys-data.h"
#include "portable/sys/tav-tick.h"
#include "portable/sys/tav-trace.h"
#include "qztp/qztp-transport.h"

using CStr = TAV::CStringT<char>;

namespace {
// Answer buffers kept for reuse.
constexpr size_t kStoreBuffers = 8;
}  // namespace

CReadAhead::~CReadAhead() {
  TavTermErr err;
  CStr text;
  release(err, text);
}

bool CReadAhead::init(CCacheFileSysData* data, CCacheFileSysConnect* connect, const CStr& url,
                      ICopyCallbacks* callbacks, CCacheFileSysDiagnose* diagnose, TavTermErr& err,
                      CStr& text) {
  {
    QzCritSecLock lock(m_readAheadLock, "init");
    if (m_initialised) return true;
    if (connect == nullptr) return true;
    m_name = url;
    m_callbacks = callbacks;
    m_diagnose = diagnose;
    m_connect = connect;
    m_pcacheFileSysData = data;
    m_disabled = m_stop = m_failed = false;
    m_attempt = 0;
    if (!m_socketEvent.IsOpen() && !m_socketEvent.CreateEvent("socketevent", false, false)) {
      err = TavTErr_Failure;
      text = "cannot create the read-ahead event";
      return false;
    }
    m_prohibited.RemoveAll();
    m_dataScheduled.RemoveAll();
    m_readAheadLocks.RemoveAll();
    m_descrs.m_descrs_present.RemoveAll();
    m_descrs.m_nextDescr = 0;
    m_requestCounter = 0;
    m_progress.stop(false);
    m_initialised = true;
  }
  if (!m_store.start(err, text) || !StartThread(err, text)) {
    m_store.stop();
    QzCritSecLock lock(m_readAheadLock, "init");
    m_initialised = false;
    return false;
  }
  if (m_diagnose != nullptr) m_diagnose->disableReadAhead(false);
  return true;
}

bool CReadAhead::release(TavTermErr&, CStr&) {
  {
    QzCritSecLock lock(m_readAheadLock, "release");
    if (!m_initialised && !IsValid()) return true;
    m_initialised = false;
  }
  ForceStop("CReadAhead::release");
  WaitAndRelease();
  m_store.stop();
  cancelReadAheads();
  dropConnection();
  QzCritSecLock lock(m_readAheadLock, "release");
  m_stop = false;
  m_readAheadLocks.RemoveAll();
  m_connect = nullptr;
  m_callbacks = nullptr;
  if (m_diagnose != nullptr) {
    m_diagnose->readAheadsOnTheWay(CCacheFileSysDiagnose::CStrList(), 0);
    m_diagnose->disableReadAhead(true);
  }
  m_diagnose = nullptr;
  return true;
}

bool CReadAhead::disableReadAhead(bool disable, CCacheFileSysData* data,
                                  CCacheFileSysConnect* connect, ICopyCallbacks* callbacks,
                                  CCacheFileSysDiagnose* diagnose, TavTermErr& err, CStr& text) {
  if (disable == m_disabled && (disable || m_initialised)) return true;
  if (disable) {
    release(err, text);
    m_disabled = true;
    return true;
  }
  m_disabled = false;
  return init(data, connect, m_name, callbacks, diagnose, err, text);
}

void CReadAhead::ForceStop(const CStr& reason) {
  {
    QzCritSecLock lock(m_readAheadLock, "ForceStop");
    m_stop = true;
  }
  wake();
  m_progress.stop(true);
  QzCritSecLock lock(m_fileSys_cs, "ForceStop");
  if (m_readAheadFileSys != nullptr) m_readAheadFileSys->ForceStop(reason);
}

void CReadAhead::dropConnection() {
  QzFileSys* fs = nullptr;
  {
    QzCritSecLock lock(m_fileSys_cs, "dropConnection");
    fs = m_readAheadFileSys;
    m_readAheadFileSys = nullptr;
  }
  m_transport = nullptr;
  delete fs;
  QzCritSecLock lock(m_readAheadLock, "dropConnection");
  m_descrs.m_descrs_present.RemoveAll();
}

bool CReadAhead::connect(TavTermErr& err, CStr& text) {
  m_attempt++;
  TavTraceA("readahead restart %s attempt %i\n", m_name.GetRawString(), m_attempt);
  {
    QzCritSecLock lock(m_readAheadLock, "connect");
    m_limiter.resetOnTheWay();
  }
  if (m_diagnose != nullptr) m_diagnose->readAheadRestart("start connect");
  bool bProxy = false;
  QzFileSys* fs = cacheWorkerConnection(*m_connect, bProxy, err, text);
  if (bProxy) {
    // Through a proxy the connection cannot pipeline: read-ahead is off.
    if (m_diagnose != nullptr) m_diagnose->readAheadRestart("disabled (reason: proxy mode)");
    cacheLog(m_callbacks, kCacheLogInfo, "Disable read ahead %s", m_name.GetRawString());
    TavTraceA("readahead stopped %s, error no pipe, no proxy\n", m_name.GetRawString());
    QzCritSecLock lock(m_readAheadLock, "connect");
    m_disabled = true;
    return false;
  }
  if (fs == nullptr) return false;
  {
    QzCritSecLock lock(m_fileSys_cs, "connect");
    m_readAheadFileSys = fs;
  }
  if (m_diagnose != nullptr) m_diagnose->readAheadRestart("finished connect");
  cacheLog(m_callbacks, kCacheLogInfo, "Start read ahead %s", m_name.GetRawString());
  // A non-blocking socket with a small send buffer: requests are small,
  // and what the kernel holds unsent would only delay a close or a
  // cancel queued later.
  err = TavTErr_None;
  text.Empty();
  m_transport = cacheStartMultiplexing(*fs, true, err, text);
  return m_transport != nullptr || err == TavTErr_None;
}

bool CReadAhead::ThreadFuncBase(TavTermErr&, CStr&) {
  CPing ping;  // kept across connection attempts
  // The first connection is made as the thread starts, not with the first
  // work: its set-up (TCP, TLS, Connect and login: several round trips)
  // would otherwise delay the first read-ahead of a distant computer.
  bool bConnectAhead = true;
  for (;;) {
    bool bWork = false;
    {
      QzCritSecLock lock(m_readAheadLock, "readAhead");
      if (m_stop) break;
      // Answers read and not yet stored are the storing thread's.
      bWork = !m_queue.IsEmpty() || m_sentReadAhead.size() > m_nReceived;
    }
    if (!bWork && !(bConnectAhead && m_readAheadFileSys == nullptr)) {
      TavTermErr e;
      CStr s;
      m_socketEvent.WaitForEvent(2000, e, s);
      continue;
    }
    bConnectAhead = false;
    TavTermErr err;
    CStr text;
    bool bConnectFailed = false;
    if (m_readAheadFileSys == nullptr && !connect(err, text)) {
      bConnectFailed = true;
    } else if (!bWork || exchange(ping, err, text)) {
      continue;
    }
    const bool bStop = err == TavTErr_UserStop || m_stop;
    dropConnection();
    cancelReadAheads();
    if (bStop) break;
    if (cacheIsReconnectKind(err)) {
      QzCritSecLock lock(m_readAheadLock, "readAhead");
      // A broken connection is made again with the next work at once; a
      // computer that cannot be reached is tried again a second later.
      m_failed = bConnectFailed;
      m_failTick = getTickCountInMilliSec();
      continue;
    }
    TAV_SOFTASSERT(false && "FALSE");
    TavTraceA("readahead stopped %s, error %s\n", m_name.GetRawString(), text.GetRawString());
    m_pcacheFileSysData->reportError(err, "read ahead stopped: " + text);
    QzCritSecLock lock(m_readAheadLock, "readAhead");
    m_disabled = true;
    break;
  }
  TavTraceA("readahead %s stopped\n", m_name.GetRawString());
  return true;
}

// Stale block reads at the head are dropped on the way (`firstRequest`).
SReadAhead* CReadAhead::nextToSend(QzCritSecLock& lock, const CPing& ping) {
  SReadAhead* cand = firstRequest(lock, false);
  if (cand == nullptr || waitsForItsOpen(*cand)) return nullptr;
  const uint64_t nInFlight = wireRequestsInFlight();
  if (nInFlight == 0) return cand;
  const uint32_t nAge = getTickCountInMilliSec() - firstOnTheWire()->m_sendTime;
  // At most the conveyor depth on the way, and within that what the rate
  // limiter allows.
  if (nInFlight >= cacheConveyorDepth() ||
      m_limiter.shouldLimitRate(cand->answerSize(), ping, nAge)) {
    return nullptr;
  }
  return cand;
}

SReadAhead* CReadAhead::takeNextToSend(QzCritSecLock& lock, const CPing& ping) {
  if (nextToSend(lock, ping) == nullptr) return nullptr;
  const SReadAhead* pOldest = firstOnTheWire();
  const uint32_t nNow = getTickCountInMilliSec();
  const uint32_t nAge = pOldest != nullptr ? nNow - pOldest->m_sendTime : 0;
  const uint64_t nInFlight = wireRequestsInFlight();
  SReadAhead* next = firstRequest(lock, true);  // the same head, lock held since
  next->m_sendTime = nNow;
  next->m_sentAlone = nInFlight == 0;
  // Riders go only to a distant server, whose round trip, not the size of
  // an answer, decides how long a request takes: there each wire request
  // carries as much as the rate limiter lets go, so that the conveyor's
  // depth bounds fewer bytes. A nearby server, whose round trips grow with
  // every large answer queued, is served in chunks.
  if (next->m_kind == SReadAhead::kBlocks &&
      cacheServerIsFar(ping.hasAverage() && ping.base() >= kReadAheadFarMs)) {
    takeRiders(*next, nInFlight > 0, ping, nAge);
  }
  m_limiter.addOnTheWay(next->wireAnswerSize());
  return next;
}

// Only the head of the queue rides along, so the sending order stays the
// queue's order. A rider is of the lead's file, so it is stale exactly when
// the lead is (and the lead was not).
void CReadAhead::takeRiders(SReadAhead& lead, bool bInFlight, const CPing& ping, uint32_t nAge) {
  lead.m_wireCount = lead.m_count;
  for (;;) {
    const CIRALList::CIRALPos head = m_queue.GetHeadPosition();
    if (!head.valid) return;
    SReadAhead& q = **head.pos;
    const int32_t nBlocks = lead.m_wireCount + q.m_count;
    if (q.m_kind != SReadAhead::kBlocks || q.m_pcacheFileData != lead.m_pcacheFileData ||
        q.m_fileHandle != lead.m_fileHandle ||
        q.m_block != lead.m_block + static_cast<uint64_t>(lead.m_wireCount) ||
        nBlocks > kReadAheadMaxWireBlocks) {
      return;
    }
    // With answers on the way the larger answer must pass the rate
    // limiter as a request of its own would; with nothing on the way a
    // request goes out whatever its size, so it goes out whole.
    const uint64_t nSize = static_cast<uint64_t>(nBlocks) * FILE_CACHE_BLOCK_SIZE + 1024;
    if (bInFlight && m_limiter.shouldLimitRate(nSize, ping, nAge)) return;
    q.m_rider = true;
    q.m_sendTime = lead.m_sendTime;
    m_sentReadAhead.push_back(m_queue.removeReadAheadWithData(head));
    lead.m_wireCount = nBlocks;
  }
}

bool CReadAhead::waitsForItsOpen(const SReadAhead& r) const {
  if (r.m_kind != SReadAhead::kBlocks && r.m_kind != SReadAhead::kClose) return false;
  for (const auto& s : m_sentReadAhead) {
    if (s->m_kind == SReadAhead::kOpen && s->m_unlisted &&
        s->m_pcacheFileData == r.m_pcacheFileData) {
      return true;
    }
  }
  return false;
}

bool CReadAhead::answerUnwanted(const SReadAhead* head) const {
  auto it = m_sentReadAhead.begin();
  while (it != m_sentReadAhead.end() && it->get() != head) ++it;
  if (it == m_sentReadAhead.end()) return false;
  do {
    if (!(*it)->m_cancelled) return false;
    ++it;
  } while (it != m_sentReadAhead.end() && (*it)->m_rider);
  return true;
}

uint64_t CReadAhead::wireRequestsInFlight() const {
  uint64_t n = 0;
  for (auto it = std::next(m_sentReadAhead.begin(), static_cast<std::ptrdiff_t>(m_nReceived));
       it != m_sentReadAhead.end(); ++it) {
    if (!(*it)->m_rider) n++;
  }
  return n;
}

// One step of the exchange. True while the connection works. On a
// multiplexed connection the worker waits on its socket and its wake event
// at once: a request goes out once the earlier ones are written, an answer
// is taken once it is whole in the receive buffer, so that writing
// requests and receiving answers overlap. On a blocking connection a step
// either sends or takes the oldest answer.
bool CReadAhead::exchange(CPing& ping, TavTermErr& err, CStr& text) {
  bool bWantSend = false;
  SReadAhead* head = nullptr;
  {
    QzCritSecLock lock(m_readAheadLock, "exchange");
    if (m_stop) {
      err = TavTErr_UserStop;
      text = "read ahead stopped";
      return false;
    }
    bWantSend = nextToSend(lock, ping) != nullptr;
    head = firstOnTheWire();
  }
  bool bCanSend = bWantSend, bReady = head != nullptr && !bWantSend;
  if (m_transport != nullptr) {
    int64_t nAnswerBytes = 0;
    if (!m_transport->Multiplexing(bWantSend, head != nullptr, bCanSend, bReady,
                                   m_socketEvent.socketEvent(), true, m_callbacks, nAnswerBytes,
                                   err, text)) {
      return false;
    }
    if (!bCanSend && !bReady) return m_socketEvent.ResetEvent(err, text);
  }
  if (bCanSend) {
    SReadAhead* next = nullptr;
    {
      QzCritSecLock lock(m_readAheadLock, "exchange");
      next = takeNextToSend(lock, ping);
    }
    if (next != nullptr && !sendRequest(*next, err, text)) return false;
  }
  if (!bReady || head == nullptr) return true;
  return handleAnswer(ping, head, err, text);
}

SReadAhead* CReadAhead::firstOnTheWire() const {
  if (m_sentReadAhead.size() <= m_nReceived) return nullptr;
  return std::next(m_sentReadAhead.begin(), static_cast<std::ptrdiff_t>(m_nReceived))->get();
}

size_t CReadAhead::shareAnswer(SReadAhead* head) {
  auto it = std::next(m_sentReadAhead.begin(), static_cast<std::ptrdiff_t>(m_nReceived));
  uint32_t nOffset = 0;
  const uint32_t nRead = head->m_answerBytes;
  do {
    SReadAhead& r = **it;
    const uint32_t nSize = static_cast<uint32_t>(r.m_count) * FILE_CACHE_BLOCK_SIZE;
    if (&r != head) r.m_answer = head->m_answer;
    r.m_answerData = head->m_answer.get() + nOffset;
    r.m_answerBytes = nRead > nOffset ? std::min(nRead - nOffset, nSize) : 0;
    r.m_received = true;
    nOffset += nSize;
    ++m_nReceived;
    ++it;
  } while (it != m_sentReadAhead.end() && (*it)->m_rider);
  return m_nReceived;
}

void CReadAhead::noteAnswer(CPing& ping, SReadAhead* head) {
  const uint32_t nNow = getTickCountInMilliSec();
  m_limiter.answerArrived(head->wireAnswerSize(), ping, head->m_sendTime, nNow);
  const uint32_t nRoundTrip = nNow - head->m_sendTime;
  ping.Ping(nRoundTrip);
  // A lone request measures the path itself: a path that became slower
  // for good moves the base, and the window starts again.
  if (head->m_sentAlone && ping.LoneRoundTrip(nRoundTrip)) m_limiter.pathChanged();
  if (m_diagnose != nullptr) {
    const uint64_t nBase = ping.hasAverage() ? ping.base() : 0;
    m_diagnose->readAheadPingVsRequests(
        ping.average(), nBase * 3 / 2, nBase * 6 / 5,
        m_rate.calculateRate(static_cast<uint32_t>(time(nullptr)), head->wireAnswerSize()),
        static_cast<uint64_t>(m_limiter.dataOnTheWay()), m_limiter.window());
  }
}

void CReadAhead::storeAllReceived() {
  while (storeOneReceived()) {
  }
}

// A block answer read whole is shared out among its request and riders
// and left to the storing thread; at most `kStoreBacklog` requests wait
// (about four wire answers), beyond that the worker stores the oldest
// itself. Every other answer (and a failed block answer, with its riders)
// is taken once the answers before it are stored, so that opens, closes
// and errors of a file follow its blocks as they were sent.
bool CReadAhead::handleAnswer(CPing& ping, SReadAhead* head, TavTermErr& err, CStr& text) {
  constexpr size_t kStoreBacklog = 4 * (kReadAheadMaxWireBlocks / kReadAheadMaxBlocks);
  if (head->m_kind == SReadAhead::kBlocks && receiveBlocks(*head, err, text)) {
    size_t nBacklog = 0;
    {
      QzCritSecLock lock(m_readAheadLock, "handleAnswer");
      if (firstOnTheWire() != head) return true;  // all work was dropped meanwhile
      nBacklog = shareAnswer(head);
      noteAnswer(ping, head);
      diagnoseOnTheWay();
    }
    m_store.wake();
    if (nBacklog > kStoreBacklog) storeOneReceived();
    return true;
  }
  storeAllReceived();
  bool bOk = head->m_kind == SReadAhead::kBlocks ? false : receiveResponse(*head, err, text);
  const bool bFailed = !bOk;
  if (!bOk && !cacheIsReconnectKind(err) && err != TavTErr_UserStop) {
    const int k = static_cast<int>(err.m_eErr);
    bool bUnwanted = false;
    if (err != TavTErr_Failure && err != TavTErr_TlsFailure) {
      QzCritSecLock lock(m_readAheadLock, "handleAnswer");
      bUnwanted = answerUnwanted(head);
    }
    if (bUnwanted) {
      // The server's refusal of an answer nobody wants (a block read
      // behind an open that failed, say) is read off and forgotten; a
      // broken or unreadable answer still ends the exchange.
      bOk = true;
      err = TavTErr_None;
      text.Empty();
    } else if (k == 7 || k == 8 || k == 9 || k == 17 || k == 18 || k == 19) {
      // The path's own fault: no more read-ahead of it until it is opened.
      bOk = true;
      prohibitReadAhead(head->m_path);
    }
  }
  Queue done;
  {
    QzCritSecLock lock(m_readAheadLock, "exchange");
    // A refused request ends the limiter's fast start.
    if (bFailed) m_limiter.answerFailed();
    noteAnswer(ping, head);
    if (!m_sentReadAhead.empty() && m_sentReadAhead.front().get() == head) {
      // A failed block answer was the riders' answer too.
      do {
        requestGone(*m_sentReadAhead.front());
        done.splice(done.end(), m_sentReadAhead, m_sentReadAhead.begin());
      } while (!m_sentReadAhead.empty() && m_sentReadAhead.front()->m_rider);
    }
    diagnoseOnTheWay();
  }
  done.clear();  // wakes the waiters with no lock held
  return bOk;
}

bool CReadAhead::storeOneReceived() {
  SReadAhead* front = nullptr;
  uint64_t nId = 0;
  CCacheFileData* p = nullptr;
  {
    QzCritSecLock lock(m_readAheadLock, "storeOneReceived");
    if (m_nReceived == 0) return false;
    front = m_sentReadAhead.front().get();
    nId = front->m_id;
    p = front->m_pcacheFileData;
    p->m_useCount.fetch_add(1);
  }
  Request r;
  {
    // The file's lock first; the answer is taken only when it is still
    // the oldest (a cancel of all work may have dropped it meanwhile).
    QzCritSecLock fl(p->m_file_cs, "storeOneReceived");
    {
      QzCritSecLock lock(m_readAheadLock, "storeOneReceived");
      if (m_nReceived > 0 && m_sentReadAhead.front().get() == front &&
          m_sentReadAhead.front()->m_id == nId) {
        r = std::move(m_sentReadAhead.front());
        m_sentReadAhead.pop_front();
        m_nReceived--;
        requestGone(*r);
      }
    }
    if (r) storeBlocks(*r);
  }
  p->m_useCount.fetch_sub(1);
  if (!r) return true;
  {
    // The last request of a wire answer gives its buffer back.
    QzCritSecLock lock(m_readAheadLock, "storeOneReceived");
    if (m_buffers.size() < kStoreBuffers && r->m_answer.use_count() == 1) {
      m_buffers.push_back(std::move(r->m_answer));
    }
  }
  r.reset();  // wakes the waiters with no lock held
  return true;
}

// --- the storing thread ------------------------------------------------------

CReadAheadStore::~CReadAheadStore() { stop(); }

bool CReadAheadStore::start(TavTermErr& err, CStr& text) {
  if (IsValid()) return true;
  if (!m_event.IsOpen() && !m_event.CreateEvent("readaheadstore", false, false)) {
    err = TavTErr_Failure;
    text = "cannot create the read-ahead storing event";
    return false;
  }
  m_stop = false;
  return StartThread(err, text);
}

void CReadAheadStore::stop() {
  if (!IsValid()) return;
  m_stop = true;
  wake();
  WaitAndRelease();
}

void CReadAheadStore::wake() {
  if (!m_event.IsOpen()) return;
  TavTermErr err;
  CStr text;
  m_event.SetEvent(err, text);
}

bool CReadAheadStore::ThreadFuncBase(TavTermErr&, CStr&) {
  while (!m_stop) {
    if (m_owner.storeOneReceived()) continue;
    TavTermErr err;
    CStr text;
    m_event.WaitForEvent(1000, err, text);
  }
  return true;
}

void CReadAhead::diagnoseOnTheWay() {
  if (m_diagnose == nullptr) return;
  CCacheFileSysDiagnose::CStrList paths;
  for (auto& r : m_sentReadAhead) paths.AddTail(r->description());
  m_diagnose->readAheadsOnTheWay(paths, static_cast<int>(m_queue.countNotSendReadAhead()));
}
