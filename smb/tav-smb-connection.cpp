// tav-smb-connection.cpp: the shared connection's transport (logical
// connections, the send and receive workers), its encryption of whole
// messages, and its construction, reset and connect sequence.
#include "smb/tav-smb-connection.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "portable/core/tav-copy-callbacks.h"
#include "portable/crypto/tav-digest.h"
#include "portable/crypto/tav-random.h"
#include "portable/files/tav-path.h"
#include "portable/net/tav-socket.h"
#include "smb/tav_smb_ntstatus.h"

using Str = TAV::CStringT<char>;

namespace {

// Always returns false, so an error path can record the class and text of the error and leave its
// function in one statement.
bool Fail(TavTermErr& err, Str& sErr, TavErrType e, const Str& s) {
  err = e;
  sErr = s;
  return false;
}

void SleepMs(int n) { std::this_thread::sleep_for(std::chrono::milliseconds(n)); }

// Attempts that yield before a thread that finds a logical connection
// held by another sleeps.
constexpr int kYieldTries = 64;

// Seconds on the steady clock: good for measuring intervals, unaffected by changes to the system
// time, and not a calendar time.
int64_t NowSec() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Commands that may be outstanding next to others. An SMB2 command not listed here is recorded as
// the serialising one by `DoSendSingle`, which then holds back further SMB2 requests on the shared
// connection until its answer arrives.
bool IsSplitCommand(uint16_t nCmd) {
  return nCmd == SMB2_READ || nCmd == SMB2_WRITE || nCmd == SMB2_QUERY_DIRECTORY ||
         nCmd == SMB2_CHANGE_NOTIFY || nCmd == SMB2_QUERY_INFO || nCmd == SMB2_SET_INFO;
}

// Limit on the bytes queued per logical connection, here 8 MiB. `SendRequest` tests it before
// adding a message, so the queue can pass it by one message.
constexpr uint64_t kMaxQueued = 0x800000;
// Unread reply bytes a logical connection may hold, here 16 MiB; `DoReceive` drops the logical
// connection once this is reached.
constexpr uint64_t kMaxHeld = 0x1000000;
// Sending allowance a logical connection gains on each turn of the send worker. One turn may not
// cover a large message: 12 MiB is refused at 8 MiB, the allowance is kept, and the next turn goes
// ahead with 16 MiB.
constexpr uint64_t kQuantum = 0x800000;
// Ceiling for saved allowance, equal to 16 turns. It must stay above the largest message
// `SendRequest` accepts (just under 16 MiB), or such a message could never leave the queue.
constexpr uint64_t kAllowanceCap = 0x8000000;
// The most bytes a caller puts on the socket itself (`TrySendNow`).
constexpr uint64_t kInlineBytes = 0x10000;

// Reads the header of a serialised message.
bool TavSmbParseAny(const TavSmbMessageBuffer& buf, bool& bSMB1, TavCIFSHeader& h1,
                    TavSmb2Header& h2, TavTermErr& err, Str& sErr) {
  // The protocol ID sits in bytes 4 to 7, behind the 4-byte transport header, so 8 bytes are the
  // least that can be looked at.
  if (buf.m_bytes.size() <= 7) return Fail(err, sErr, TavTErr_Failure, "message too short");
  uint32_t nProto = TavSmb2Header::GetProtocolId(buf.m_bytes);
  unsigned char* p = const_cast<unsigned char*>(buf.m_bytes.data());
  unsigned long n = 0;
  if (nProto == kSmb1ProtocolId) {
    bSMB1 = true;
    return h1.Read(p, buf.m_bytes.size(), n, err, sErr);
  }
  if (nProto == kSmb2ProtocolId) {
    bSMB1 = false;
    return h2.Read(p, buf.m_bytes.size(), n, err, sErr);
  }
  Str s;
  s.Format("unknown protocol (%08x)", nProto);
  return Fail(err, sErr, TavTErr_Failure, s);
}

}  // namespace

// ---------------------------------------------------------------------------
// Events and busy holders

void TavSmbEvent::Set() {
  // The flag is remembered, so a `Set` that comes just before the `Wait` is not lost. Callers rely
  // on this when they release a logical connection first and wait afterwards.
  std::lock_guard<std::mutex> lock(m_lock);
  m_bSet = true;
  m_cv.notify_all();
}

// Returns true if the event was set within the time. The flag is cleared on the way out, so one
// `Set` releases one waiter even though all are notified; the others go on waiting.
bool TavSmbEvent::Wait(int nMs) {
  std::unique_lock<std::mutex> lock(m_lock);
  bool b = m_cv.wait_for(lock, std::chrono::milliseconds(nMs), [this] { return m_bSet; });
  m_bSet = false;
  return b;
}

// A try-lock that never blocks. The caller that raises the counter from 0 to 1 owns it; a later
// one sees 2, takes its own increment back and gets false. `m_pCounter` is stored only on success,
// which makes `Unlock` harmless on an object that holds nothing.
bool CLogicalConnectionBusy::Lock(std::atomic<int32_t>& nCounter) {
  if (nCounter.fetch_add(1) + 1 >= 2) {
    nCounter.fetch_sub(1);
    return false;
  }
  m_pCounter = &nCounter;
  return true;
}

void CLogicalConnectionBusy::Unlock() {
  if (m_pCounter) {
    m_pCounter->fetch_sub(1);
    m_pCounter = nullptr;
  }
}

// ---------------------------------------------------------------------------
// Construction and state

TavSmbSharedConnection::TavSmbSharedConnection() { ClearState(); }

TavSmbSharedConnection::~TavSmbSharedConnection() { _Disconnect(); }

void TavSmbSharedConnection::ClearEncryptionState() {
  // `m_keyLock` is taken here, so a caller must not hold it already: `std::shared_mutex` is not
  // recursive.
  std::unique_lock<std::shared_mutex> keys(m_keyLock);
  m_bEncryptionNegotiated = false;
  m_nCipher = 1;
  m_nNonceLow = m_nNonceHigh = 0;
  m_encKey.clear();
  m_decKey.clear();
  m_nEncryptionRequests = 0;
  m_bEncryptionActive = false;
}

// Puts the negotiated state back to its starting values. It runs from the constructor and, through
// `_Disconnect`, after both workers have been joined, so the fields set outside the locks have no
// worker reading them.
void TavSmbSharedConnection::ClearState() {
  {
    std::lock_guard<std::mutex> lock(m_mainLock);
    m_bConnected = false;
    // Logical connections with an unanswered request are marked lost and woken, since no answer
    // can come any more. This has to happen before `m_routes` is cleared, because the routes tell
    // which ones are affected. Those without outstanding requests stay in `m_logical` unmarked.
    for (const auto& route : m_routes) {
      auto it = m_logical.find(route.second);
      if (it == m_logical.end() || !it->second) continue;
      it->second->m_bLost = true;
      it->second->m_recvEvent.Set();
    }
    m_routes.clear();
    m_promised.clear();
    m_bSMB1 = false;
    m_sServerInfo.Empty();
  }
  m_sNBServerName.Empty();
  m_eServerType = TavSmbServer_Unknown;
  m_nDialect = 0;
  m_nMaxTransferUnit = 0x8000;
  m_pAuth.reset();
  m_sChosenMech.Empty();
  TavNullifyGuid(m_clientGuid);
  m_nNextMessageId = 0;
  m_nCredits = 1;
  m_nSerialCommand = 0;
  m_nSerialMessageId = 0;
  m_sSMB1Dialect.Empty();
  m_nSMB1Uid = 0;
  // One request at a time for SMB1: with this value `DoSendSingle` holds back a second request as
  // long as one route is outstanding.
  m_nSMB1MaxMpx = 1;
  m_nSMB1MaxBuffer = 0;
  m_bSMB1NoExtendedSecurity = false;
  {
    std::unique_lock<std::shared_mutex> keys(m_keyLock);
    m_nSessionId = 0;
    m_bSigningRequired = false;
    m_nSignAlgorithm = 0;
    m_signingKey.clear();
    m_nPreauthState = 0;
    m_preauthHash.clear();
  }
  // Called after the block above has released `m_keyLock`, which this method takes itself.
  ClearEncryptionState();
}

bool TavSmbSharedConnection::IsConnected() {
  std::lock_guard<std::mutex> lock(m_mainLock);
  return m_bConnected;
}

void TavSmbSharedConnection::SetDisconnected() {
  std::lock_guard<std::mutex> lock(m_mainLock);
  m_bConnected = false;
}

bool TavSmbSharedConnection::IsConnectedWithTree(uint32_t nTreeId) {
  std::lock_guard<std::mutex> lock(m_mainLock);
  if (!m_bConnected) return false;
  // Tree ID 0 asks for the connection alone, whatever trees are connected.
  return nTreeId == 0 || m_treeIds.count(nTreeId) != 0;
}

bool TavSmbSharedConnection::IsSMB1() {
  std::lock_guard<std::mutex> lock(m_mainLock);
  return m_bSMB1;
}

Str TavSmbSharedConnection::GetServerInfo() {
  std::lock_guard<std::mutex> lock(m_mainLock);
  return m_sServerInfo;
}

// ---------------------------------------------------------------------------
// Sockets and workers

bool TavSmbSharedConnection::SocketSend(const unsigned char* p, size_t n, TavTermErr& err,
                                        Str& sErr) {
  while (n) {
    // `MSG_NOSIGNAL` makes a closed peer show up as an error here instead of a SIGPIPE, whose
    // default action ends the process. `send` may take only part of the data, hence the loop.
    ssize_t r = ::send(m_fd, p, n, MSG_NOSIGNAL);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) {
      Str s;
      s.Format("send: %s", strerror(r < 0 ? errno : EPIPE));
      return Fail(err, sErr, TavTErr_Network, s);
    }
    p += r;
    n -= static_cast<size_t>(r);
  }
  return true;
}

// Reads exactly n bytes or fails. On failure part of the message may already be consumed, so the
// stream cannot be resumed at a message boundary.
bool TavSmbSharedConnection::SocketRecv(unsigned char* p, size_t n, TavTermErr& err, Str& sErr) {
  while (n) {
    ssize_t r = ::recv(m_fd, p, n, 0);
    if (r < 0 && errno == EINTR) continue;
    if (r == 0) return Fail(err, sErr, TavTErr_Network, "recv: connection closed by peer");
    if (r < 0) {
      Str s;
      // EAGAIN is what a blocking socket reports when its receive time-out expires, so it gets a
      // clearer text.
      s.Format("recv: %s", errno == EAGAIN ? "timeout" : strerror(errno));
      return Fail(err, sErr, TavTErr_Network, s);
    }
    p += r;
    n -= static_cast<size_t>(r);
  }
  return true;
}

// The order matters: the cancel flag is raised first, then the shutdown releases a worker blocked
// in `poll`, `recv` or `send`, and the event wakes an idle send worker. The descriptor stays open
// until both threads are joined, so neither can touch a number the system has reused. The flag is
// lowered again at the end for the next start of the workers.
void TavSmbSharedConnection::StopWorkers() {
  m_bCancel = true;
  if (m_fd >= 0) ::shutdown(m_fd, SHUT_RDWR);
  m_sendEvent.Set();
  if (m_sendThread.joinable()) m_sendThread.join();
  if (m_recvThread.joinable()) m_recvThread.join();
  m_bCancel = false;
}

void TavSmbSharedConnection::_Disconnect() {
  StopWorkers();
  {
    // A caller sending at once has failed on the shut socket by now.
    std::lock_guard<std::mutex> path(m_sendPathLock);
    if (m_fd >= 0) ::close(m_fd);
    m_fd = -1;
  }
  ClearState();
}

// Finds a logical connection and takes its busy mark. There are three results: a pointer with the
// mark held in `busy`, null with `bGone` set when the ID is not there, and null with `bGone` clear
// when another thread holds it and the caller should try again. The mark is taken under
// `m_mainLock`, so the entry cannot be erased between lookup and marking.
TavSmbLogicalConnectionPtr TavSmbSharedConnection::GetLockedConnection(
    uint32_t nLogicalId, bool& bGone, CLogicalConnectionBusy& busy) {
  bGone = false;
  std::lock_guard<std::mutex> lock(m_mainLock);
  auto it = m_logical.find(nLogicalId);
  if (it == m_logical.end() || !it->second) {
    TAV_SOFTASSERT(it == m_logical.end());
    bGone = true;
    return nullptr;
  }
  if (!busy.Lock(it->second->m_nBusy)) return nullptr;
  return it->second;
}

// Serialises the request and queues it. True means that it was queued, not that it was sent; a
// later sending error reaches the caller through the receive methods.
bool TavSmbSharedConnection::SendRequest(uint32_t nLogicalId, TavSmbProtocolUnit* pRequest,
                                         int nTimeoutMs, ICopyCallbacks* pCallbacks,
                                         TavTermErr& err, Str& sErr) {
  if (!pRequest) {
    TAV_SOFTASSERT(pRequest);
    return Fail(err, sErr, TavTErr_Failure, "NULL request unit");
  }
  unsigned long nSize = 0;
  TavTermErr e;
  Str s;
  // A dry run with no buffer, made to learn the size. It is expected to fail with
  // `kTavErrBufferTooSmall` and leave the size in `nSize`, so success counts as an error here.
  if (pRequest->Write(nullptr, 0, nSize, e, s))
    return Fail(err, sErr, TavTErr_Failure, "cannot compute request buffer size");
  if (e != kTavErrBufferTooSmall) return Fail(err, sErr, e, s);
  if (nSize == 0) return Fail(err, sErr, TavTErr_Failure, "empty request buffer");
  // The transport header has 24 bits for the length, as `DoReceive` shows when it decodes one.
  if (nSize >= 0x1000000) return Fail(err, sErr, TavTErr_Failure, "request too large");
  auto pBuf = std::make_unique<TavSmbMessageBuffer>();
  pBuf->m_bytes.resize(nSize);
  unsigned long nWritten = 0;
  if (!pRequest->Write(pBuf->m_bytes.data(), nSize, nWritten, err, sErr)) return false;
  int nBudget = nTimeoutMs;
  int nBusyTries = 0;
  for (;;) {
    if (pCallbacks && pCallbacks->cbShouldStop(err, sErr)) {
      Disconnect(nLogicalId);
      return false;
    }
    CLogicalConnectionBusy busy;
    bool bGone = false;
    TavSmbLogicalConnectionPtr lc = GetLockedConnection(nLogicalId, bGone, busy);
    if (bGone) return Fail(err, sErr, TavTErr_Network, "send: disconnected");
    if (lc && lc->m_bLost) {
      // The mark must be released first: `Disconnect` needs it too and would otherwise wait for
      // its own caller.
      busy.Unlock();
      Disconnect(nLogicalId);
      return Fail(err, sErr, TavTErr_Network, "send: the connection was lost");
    }
    // A collision with another thread is normally short, so the first 63 only yield and cost
    // nothing of the time-out. After that each one falls through to the 5 ms sleep below.
    if (!lc && ++nBusyTries < kYieldTries) {
      std::this_thread::yield();
      continue;
    }
    if (lc && lc->m_nQueuedBytes < kMaxQueued) {
      lc->m_nQueuedBytes += pBuf->m_bytes.size();
      lc->m_sendQueue.push_back(std::move(pBuf));
      // Released before `TrySendNow`, whose `DoSendSingle` has to take the same mark to reach the
      // queue. If the message cannot go out at once, the send worker is woken to take over.
      busy.Unlock();
      if (!TrySendNow(nLogicalId)) m_sendEvent.Set();
      return true;
    }
    busy.Unlock();
    // Each sleep is charged as 5 ms. With a time-out of 20 the budget goes 15, 10, 5 with a sleep
    // after each, and the fourth round reaches 0 and fails.
    nBudget -= 5;
    if (nBudget <= 0) return Fail(err, sErr, TavTErr_Network, "send: timeout");
    SleepMs(5);
  }
}

// Removes a logical connection, waiting up to about 20 seconds for whoever holds it. The caller
// must not hold the mark itself. An ID that is already gone is fine, so several error paths may
// call this for the same one.
void TavSmbSharedConnection::Disconnect(uint32_t nLogicalId) {
  for (int nWaited = 0; nWaited < 20000; nWaited += 5) {
    CLogicalConnectionBusy busy;
    bool bGone = false;
    TavSmbLogicalConnectionPtr lc = GetLockedConnection(nLogicalId, bGone, busy);
    if (bGone) return;
    if (lc) {
      // Wakes a caller waiting in `ReceiveBuffer`, which then looks the ID up again and finds it
      // gone.
      lc->m_recvEvent.Set();
      busy.Detach();
      {
        std::lock_guard<std::mutex> lock(m_mainLock);
        m_logical.erase(nLogicalId);
      }
      // `m_mainLock` has been released by now, so the two locks are not held together here.
      std::lock_guard<std::mutex> lock(m_sendLock);
      m_allowance.erase(nLogicalId);
      return;
    }
    SleepMs(5);
  }
  TAV_SOFTASSERT(!"logical connection stays busy");
}

// Switches encryption on once it has been asked for. Each call is made with `m_sendPathLock` held,
// so the random starting nonce is set once and never in the middle of a message. From then on
// `EncryptMessageSMB3` counts it up.
void TavSmbSharedConnection::HandleEncryptionRequest() {
  if (!m_bEncryptionActive && m_nEncryptionRequests.load() >= 1) {
    unsigned char nonce[16];
    TavGenerateRandomBytes(nonce, 16);
    std::memcpy(&m_nNonceLow, nonce, 8);
    std::memcpy(&m_nNonceHigh, nonce + 8, 8);
    m_bEncryptionActive = true;
  }
}

// Lets the calling thread send its request itself and saves the switch to the send worker. True
// means that the queue was emptied; on false `SendRequest` wakes the worker. The lock is only
// tried: if somebody is sending already, the request stays queued.
bool TavSmbSharedConnection::TrySendNow(uint32_t nLogicalId) {
  if (m_bCancel) return false;
  std::unique_lock<std::mutex> path(m_sendPathLock, std::try_to_lock);
  if (!path.owns_lock()) return false;
  HandleEncryptionRequest();
  // Small requests only: the kernel takes them at once, so the caller never
  // waits in a send on a server that stopped reading (its receive time-out
  // ends the call); bulk writes stay with the worker.
  uint64_t nAllowance = kInlineBytes;
  bool bIdle = false, bEmptied = false, bBlocked = false;
  TavTermErr err;
  Str sErr;
  if (!DoSendSingle(nLogicalId, nAllowance, bIdle, bEmptied, bBlocked, err, sErr)) {
    // A message may have gone out in part: nothing more can follow it on
    // this connection. Ending the socket fails every waiting caller now
    // (the receive worker ends) rather than at their time-outs.
    if (m_fd >= 0) ::shutdown(m_fd, SHUT_RDWR);
    return false;
  }
  return bEmptied;
}

void TavSmbSharedConnection::SendWorker() {
  uint32_t nCurrent = 0;
  for (;;) {
    // The 500 ms limit makes the worker look at the queues even without a signal.
    m_sendEvent.Wait(500);
    if (m_bCancel) return;
    {
      std::lock_guard<std::mutex> path(m_sendPathLock);
      HandleEncryptionRequest();
    }
    TavTermErr err;
    Str sErr;
    if (!DoSend(nCurrent, err, sErr)) return;
  }
}

// Serves the logical connections in turn, each with a byte allowance, so that one with bulk writes
// cannot starve the rest. Returns true when there is nothing left to do and false when the worker
// has to end.
bool TavSmbSharedConnection::DoSend(uint32_t& nCurrent, TavTermErr& err, Str& sErr) {
  size_t nIdle = 0;
  for (;;) {
    if (m_bCancel) return Fail(err, sErr, TavTErr_Failure, "stopped");
    uint32_t nId;
    uint64_t nAllowance;
    size_t nCount;
    {
      std::lock_guard<std::mutex> lock(m_sendLock);
      if (m_allowance.empty()) return true;
      // The next higher ID, starting over after the last one: with 3, 7 and 9, 9 follows 7 and 3
      // follows 9. Searching by ID still works if the current entry was erased in between.
      auto it = m_allowance.upper_bound(nCurrent);
      if (it == m_allowance.end()) it = m_allowance.begin();
      nId = nCurrent = it->first;
      nAllowance = it->second;
      nCount = m_allowance.size();
    }
    // Two full rounds without work end the pass, so with three logical connections six idle visits
    // in a row are needed. A visit that sent something or was blocked starts the count again.
    if (nIdle >= 2 * nCount) return true;
    nAllowance = std::min(nAllowance + kQuantum, kAllowanceCap);
    bool bIdle = false, bEmptied = false, bBlocked = false;
    {
      // Held for one logical connection at a time, so that between two visits a caller can get in
      // with `TrySendNow`.
      std::lock_guard<std::mutex> path(m_sendPathLock);
      if (!DoSendSingle(nId, nAllowance, bIdle, bEmptied, bBlocked, err, sErr)) return false;
    }
    // An empty queue saves nothing up: an idle connection must not collect allowance and later
    // send one long burst.
    if (bEmptied) nAllowance = 0;
    // Blocked by credits, the SMB1 request limit or an outstanding
    // serialising command: the receive worker wakes us when that changes.
    if (bBlocked) m_sendEvent.Wait(1);
    {
      std::lock_guard<std::mutex> lock(m_sendLock);
      auto it = m_allowance.find(nId);
      // Looked up again and not inserted: `Disconnect` may have erased the entry during the send,
      // and it must not come back.
      if (it != m_allowance.end()) it->second = nAllowance;
    }
    nIdle = bIdle ? nIdle + 1 : 0;
  }
}

// Sends from the queue of one logical connection until it is empty, the allowance is too small or
// the protocol forbids another request. The caller must hold `m_sendPathLock`, which keeps message
// IDs and nonces in the order of the bytes on the socket. False means that the connection can no
// longer be used for sending.
bool TavSmbSharedConnection::DoSendSingle(uint32_t nId, uint64_t& nAllowance, bool& bIdle,
                                          bool& bEmptied, bool& bBlocked, TavTermErr& err,
                                          Str& sErr) {
  bool bSentAny = false;
  int nBusyTries = 0;
  for (;;) {
    CLogicalConnectionBusy busy;
    bool bGone = false;
    TavSmbLogicalConnectionPtr lc = GetLockedConnection(nId, bGone, busy);
    if (!lc && !bGone && ++nBusyTries < kYieldTries) {
      std::this_thread::yield();
      continue;
    }
    if (!lc) {
      // Only the send worker comes with a whole quantum and pays for a short sleep with it. A
      // caller in `TrySendNow` has less than that and returns at once, leaving the request to the
      // worker.
      if (!bGone && nAllowance >= kQuantum) {
        nAllowance -= kQuantum;
        SleepMs(1);
        continue;
      }
      return true;
    }
    if (lc->m_sendQueue.empty()) {
      bEmptied = true;
      if (!bSentAny) bIdle = true;
      return true;
    }
    TavSmbMessageBuffer& head = *lc->m_sendQueue.front();
    // Neither `bIdle` nor `bEmptied` is set here, so the worker keeps the allowance and adds to it
    // on its next turn.
    if (head.m_bytes.size() >= nAllowance) return true;
    bool bSMB1 = false;
    TavCIFSHeader h1;
    TavSmb2Header h2;
    if (!TavSmbParseAny(head, bSMB1, h1, h2, err, sErr)) return false;
    uint64_t nMid = 0;
    uint16_t nCharge = 1;
    {
      std::lock_guard<std::mutex> lock(m_mainLock);
      if (bSMB1) {
        if (m_routes.size() >= m_nSMB1MaxMpx) {
          bBlocked = true;
          return true;
        }
        nMid = m_nNextMessageId;
        uint64_t nNext = nMid + 1;
        // Skips IDs whose low word would be 0xFFFF: after 0xFFFE the next value would be 0xFFFF,
        // and it becomes 0x10000.
        if ((nNext & 0xFFFF) == 0xFFFF) nNext = (nNext | 0xFFFF) + 1;
        if (nNext > 0xFFFEFFFE) return Fail(err, sErr, TavTErr_Failure, "SMB1 message ID wraparound");
        m_nNextMessageId = nNext;
      } else {
        nCharge = h2.m_nCreditCharge ? h2.m_nCreditCharge : 1;
        // A serialising command is still unanswered. Nothing has been taken from the queue yet, so
        // the request simply stays at its head.
        if (m_nSerialCommand != 0) {
          bBlocked = true;
          return true;
        }
        if (nCharge >= m_nCredits) {
          bBlocked = true;
          return true;
        }
        m_nCredits -= nCharge;
        if (!IsSplitCommand(h2.m_nCommand)) {
          m_nSerialCommand = h2.m_nCommand;
          m_nSerialMessageId = m_nNextMessageId;
        }
        nMid = m_nNextMessageId;
        // A request uses up as many message IDs as its credit charge: one with charge 4 and ID 10
        // is followed by ID 14.
        m_nNextMessageId += nCharge;
      }
    }
    TavSmbMessageBufferPtr pBuf = std::move(lc->m_sendQueue.front());
    lc->m_sendQueue.pop_front();
    lc->m_nQueuedBytes -= pBuf->m_bytes.size();
    // Reserves the empty slot while the connection is still held. `ReceiveBuffer` looks at the
    // first slot only, so the caller gets its answers in the order of its requests even if the
    // server answers in another.
    lc->m_responses[nMid] = nullptr;
    busy.Unlock();
    if (bSMB1) {
      // The header was serialised before its ID was known and is now rewritten in place. The
      // 32-bit ID is split over two fields, for example 0x00012345 into 1 and 0x2345, and
      // `DoReceive` puts it together again.
      h1.m_nPidLow = static_cast<uint16_t>(nMid >> 16);
      h1.m_nPidHigh = 0;
      h1.m_nMid = static_cast<uint16_t>(nMid);
      h1.m_nUid = m_nSMB1Uid;
      unsigned long n = 0;
      if (!h1.Write(pBuf->m_bytes.data(), pBuf->m_bytes.size(), n, err, sErr)) return false;
    } else if (!PrepareMessageSMB23(nMid, nCharge, h2, pBuf, err, sErr)) {
      return false;
    }
    {
      std::lock_guard<std::mutex> lock(m_mainLock);
      // Registered before the first byte leaves. The answer may arrive before `SocketSend`
      // returns, and the receive worker ends the connection on an ID it does not know.
      m_routes[nMid] = nId;
    }
    if (!SocketSend(pBuf->m_bytes.data(), pBuf->m_bytes.size(), err, sErr)) return false;
    uint64_t nSent = pBuf->m_bytes.size();
    // Encryption adds 52 bytes after the size was compared with the allowance, so the difference
    // could go below zero: 990 bytes pass an allowance of 1000 but go out as 1042.
    nAllowance = nAllowance > nSent ? nAllowance - nSent : 0;
    bSentAny = true;
  }
}

bool TavSmbSharedConnection::PrepareMessageSMB23(uint64_t nMid, uint16_t nCharge,
                                                 TavSmb2Header& h, TavSmbMessageBufferPtr& pBuf,
                                                 TavTermErr& err, Str& sErr) {
  // A request queued after encryption was asked for goes out encrypted
  // even when it is sent in the same pass as the request before it.
  HandleEncryptionRequest();
  {
    std::shared_lock<std::shared_mutex> keys(m_keyLock);
    h.m_nMessageId = nMid;
    h.m_nSessionId = m_nSessionId;
    // Session setup and the two tree commands are signed whenever a key is there, other commands
    // only when signing is required.
    bool bSign = m_nSignAlgorithm != 0 && !m_signingKey.empty() &&
                 (m_bSigningRequired || h.m_nCommand == SMB2_SESSION_SETUP ||
                  h.m_nCommand == SMB2_TREE_CONNECT || h.m_nCommand == SMB2_TREE_DISCONNECT);
    if (bSign) h.m_nFlags |= kSmb2FlagSigned;
    h.m_nCreditCharge = m_nDialect == TavSmbDialect_202 ? 0 : nCharge;
    uint32_t nRequest = h.m_nCreditCharge;
    if (h.m_nCommand == SMB2_READ || h.m_nCommand == SMB2_WRITE || h.m_nCommand == SMB2_CREATE)
      nRequest = (m_nMaxTransferUnit * 32 + 0xFFFF) / 0x10000;
    h.m_nCreditRequest = static_cast<uint16_t>(nRequest > 128 ? 128 : nRequest);
    unsigned long n = 0;
    // The header must be final before signing, since the signature is made over the serialised
    // message, and signing comes before encryption, which wraps the signed bytes.
    if (!h.Write(pBuf->m_bytes.data(), pBuf->m_bytes.size(), n, err, sErr)) return false;
    if (bSign && !TavSmbSignMessage(m_nSignAlgorithm, m_signingKey, pBuf->m_bytes.data(),
                                    pBuf->m_bytes.size(), sErr)) {
      TavSmbPrefix(sErr, "message signing: ");
      err = TavTErr_Failure;
      return false;
    }
    if (m_bEncryptionActive && !EncryptMessageSMB3(pBuf, err, sErr)) return false;
  }
  // The shared lock ended with the block above. A `std::shared_mutex` cannot be upgraded, so
  // taking the exclusive lock while still holding the shared one would block forever.
  std::unique_lock<std::shared_mutex> keys(m_keyLock);
  if (m_nPreauthState > 0 && m_preauthHash.size() >= 64) {
    TavSmb3PreauthHashUpdate(m_preauthHash, pBuf->m_bytes.data() + 4, pBuf->m_bytes.size() - 4);
    // State 2 marks the last message to be hashed: the request is included, then hashing stops and
    // `DoReceive` leaves its answer out.
    if (m_nPreauthState == 2) m_nPreauthState = 0;
  }
  return true;
}

// Replaces the buffer with an encrypted one: 4 bytes of transport header, 52 of transform header,
// then the ciphertext. A message of 100 bytes behind its transport header becomes 156 bytes in
// all, with 152 as its length. The caller holds `m_keyLock` at least shared.
bool TavSmbSharedConnection::EncryptMessageSMB3(TavSmbMessageBufferPtr& pBuffer, TavTermErr& err,
                                                Str& sErr) {
  int nKey, nIv, nTag;
  if (!SMB3GetEncryptionParams(m_nCipher, nKey, nIv, nTag)) {
    Str s;
    s.Format("unsupported cipher %d", m_nCipher);
    return Fail(err, sErr, TavTErr_Failure, s);
  }
  const size_t nPlain = pBuffer->m_bytes.size() - 4;
  unsigned char counter[16];
  std::memcpy(counter, &m_nNonceLow, 8);
  std::memcpy(counter + 8, &m_nNonceHigh, 8);
  TavSmb3TransformHeader th;
  std::memcpy(th.m_nonce.data(), counter, nIv);
  th.m_nFlags = 1;
  th.m_nSessionId = m_nSessionId;
  th.m_nOriginalMessageSize = static_cast<uint32_t>(nPlain);
  auto pNew = std::make_unique<TavSmbMessageBuffer>();
  pNew->m_bytes.resize(4 + 52 + nPlain);
  unsigned char* p = pNew->m_bytes.data();
  unsigned long n = 0;
  TavSmbProtocolUnit::Put32BE(static_cast<uint32_t>(52 + nPlain), p, n);
  // Written before the encryption because 32 of its bytes, from offset 24 of the buffer, are
  // authenticated along with the data. The signature lies in front of them and is patched in once
  // it is known.
  if (!th.Write(pNew->m_bytes.data() + 4, 52, n, err, sErr)) {
    TavSmbPrefix(sErr, "writing TRANSFORM_HEADER: ");
    return false;
  }
  int nOut = 0;
  if (!SMB3Encrypt(m_nCipher, m_encKey, counter, 16, pBuffer->m_bytes.data() + 4,
                   static_cast<int>(nPlain), pNew->m_bytes.data() + 24, 32,
                   pNew->m_bytes.data() + 56, nOut, th.m_signature, sErr)) {
    TavSmbPrefix(sErr, "failed to encrypt: ");
    err = TavTErr_Failure;
    return false;
  }
  // A nonce must not be used twice with the same key, so it moves on after each encrypted message.
  TavSmb3NonceIncrement(m_nNonceLow, m_nNonceHigh);
  TavSmb3TransformHeader::PatchSignature(th.m_signature, pNew->m_bytes.data() + 4);
  pBuffer = std::move(pNew);
  return true;
}

// Undoes the encryption in place and leaves the buffer laid out like a plain message: transport
// header, message, one spare zero byte. The rest of `DoReceive` can then treat both kinds alike.
// The caller holds `m_keyLock`.
bool TavSmbSharedConnection::DecryptMessageSMB3(TavSmbMessageBufferPtr& pBuffer, TavTermErr& err,
                                                Str& sErr) {
  err = TavTErr_Failure;
  if (!m_bEncryptionNegotiated) {
    sErr = "received encrypted reply, but encryption wasn't negotiated";
    return false;
  }
  std::vector<unsigned char>& b = pBuffer->m_bytes;
  if (b.size() <= 3) {
    sErr = "buffer too small";
    return false;
  }
  TavSmb3TransformHeader th;
  unsigned long n = 0;
  if (!th.Read(b.data() + 4, b.size() - 4, n, err, sErr)) {
    TavSmbPrefix(sErr, "bad TRANSFORM_HEADER: ");
    err = TavTErr_Failure;
    return false;
  }
  // Set again because the `Read` above was given the same variable.
  err = TavTErr_Failure;
  if (th.m_nSessionId != m_nSessionId) {
    sErr.Format("bad Session ID (expected 0x%08llx, got 0x%08llx)",
                static_cast<unsigned long long>(m_nSessionId),
                static_cast<unsigned long long>(th.m_nSessionId));
    return false;
  }
  if (th.m_nFlags != 1) {
    sErr.Format("bad Flags/EncryptionAlgorithm (0x%04x != 0x0001)", th.m_nFlags);
    return false;
  }
  // Takes off the transport header, the transform header and the spare byte: a buffer of 157 bytes
  // holds 100 bytes of ciphertext.
  long nCipher = static_cast<long>(b.size()) - 4 - 52 - 1;
  if (nCipher < 0) {
    sErr.Format("bad ciphertext length %d", static_cast<int>(nCipher));
    return false;
  }
  TavSmbBytes plain;
  if (!SMB3Decrypt(m_nCipher, m_decKey, th.m_nonce.data(), th.m_signature.data(), b.data() + 24,
                   32, b.data() + 56, static_cast<int>(nCipher), plain, sErr))
    return false;
  if (plain.size() != th.m_nOriginalMessageSize) {
    sErr.Format("plaintext length mismatch (%d != %d)", static_cast<int>(plain.size()),
                static_cast<int>(th.m_nOriginalMessageSize));
    return false;
  }
  b.resize(plain.size() + 5);
  unsigned char* p = b.data();
  n = 0;
  TavSmbProtocolUnit::Put32BE(static_cast<uint32_t>(plain.size()), p, n);
  std::memcpy(b.data() + 4, plain.data(), plain.size());
  b[plain.size() + 4] = 0;
  err = TavTErr_None;
  return true;
}

void TavSmbSharedConnection::ReceiveWorker() {
  TavTermErr err;
  Str sErr;
  while (DoReceive(err, sErr)) {
  }
  // Both flags change before the waiting callers are woken, so that they find the connection down,
  // those still connecting through `m_bReceiving`. `SetDisconnected` takes `m_mainLock` itself and
  // so has to come before the lock below.
  m_bReceiving = false;
  SetDisconnected();
  std::lock_guard<std::mutex> lock(m_mainLock);
  for (auto& kv : m_logical)
    if (kv.second) kv.second->m_recvEvent.Set();
}

namespace {
std::atomic<int> g_nSocketTimeoutSec{20};
}  // namespace

// Values below 1 become 1: a zero would make `poll` return at once, and a negative one would make
// it wait without end.
void TavSmbSetSocketTimeout(int nSeconds) { g_nSocketTimeoutSec = nSeconds < 1 ? 1 : nSeconds; }
int TavSmbSocketTimeout() { return g_nSocketTimeoutSec; }

// Silence between messages ends the connection only while the server owes
// an answer it has not promised: an idle connection, and one waiting on
// answers announced with STATUS_PENDING (a change notification waits for
// as long as nothing changes), stay up. A request left unanswered for the
// socket's time-out still ends it, as does a message stopping half-way.
bool TavSmbSharedConnection::WaitForMessage(TavTermErr& err, Str& sErr) {
  for (;;) {
    pollfd p{m_fd, POLLIN, 0};
    const int n = ::poll(&p, 1, g_nSocketTimeoutSec * 1000);
    if (n > 0) return true;
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Fail(err, sErr, TavTErr_Network, Str("recv: ") + strerror(errno));
    if (m_bCancel) return Fail(err, sErr, TavTErr_Network, "recv: cancelled");
    std::lock_guard<std::mutex> lock(m_mainLock);
    // Promised IDs are entered only while their route exists and leave together with it, so
    // comparing the counts is enough. Two routes with one promise end the connection; one route
    // with one promise waits on.
    if (m_routes.size() > m_promised.size())
      return Fail(err, sErr, TavTErr_Network, "recv: timeout");
  }
}

// Reads one message, checks it and puts it into the slot of its request. True also covers messages
// that were dropped; false ends the receive worker and with it the connection.
bool TavSmbSharedConnection::DoReceive(TavTermErr& err, Str& sErr) {
  unsigned char hdr[4];
  if (!WaitForMessage(err, sErr)) return false;
  if (!SocketRecv(hdr, 4, err, sErr)) return false;
  if (hdr[0] != 0) return Fail(err, sErr, TavTErr_Failure, "bad reserved byte in transport header");
  uint32_t nLen = (uint32_t(hdr[1]) << 16) | (uint32_t(hdr[2]) << 8) | hdr[3];
  if (nLen < 32) {
    Str s;
    s.Format("bad StreamProtocolLength %d", static_cast<int>(nLen));
    return Fail(err, sErr, TavTErr_Failure, s);
  }
  auto pBuf = std::make_unique<TavSmbMessageBuffer>();
  // Room for the transport header, the message and one spare byte. `nSize` further down leaves the
  // spare byte out again, so that it is neither verified nor hashed.
  pBuf->m_bytes.resize(nLen + 5);
  std::memcpy(pBuf->m_bytes.data(), hdr, 4);
  if (!SocketRecv(pBuf->m_bytes.data() + 4, nLen, err, sErr)) return false;
  uint32_t nProto = TavSmb2Header::GetProtocolId(pBuf->m_bytes);
  bool bEncrypted = false;
  if (nProto == kSmb3TransformProtocolId) {
    std::shared_lock<std::shared_mutex> keys(m_keyLock);
    if (!DecryptMessageSMB3(pBuf, err, sErr)) {
      TavSmbPrefix(sErr, "encrypted response: ");
      err = TavTErr_Failure;
      return false;
    }
    bEncrypted = true;
    nProto = kSmb2ProtocolId;
  }
  uint64_t nMid = 0;
  uint32_t nRoute = 0;
  unsigned long nSize = pBuf->m_bytes.size() - 1;
  unsigned long n = 0;
  if (nProto == kSmb1ProtocolId) {
    TavCIFSHeader h;
    if (!h.Read(pBuf->m_bytes.data(), nSize, n, err, sErr)) {
      TavSmbPrefix(sErr, "bad SMB1/CIFS header: ");
      return false;
    }
    nMid = (uint64_t(h.m_nPidLow) << 16) | h.m_nMid;
    std::lock_guard<std::mutex> lock(m_mainLock);
    auto it = m_routes.find(nMid);
    if (it == m_routes.end()) {
      TAV_SOFTASSERT(!"SMB1 message id not registered");
      return Fail(err, sErr, TavTErr_Failure, "recv: Message ID not regsitered");
    }
    nRoute = it->second;
    pBuf->m_nStatus = h.m_nStatus;
    if (h.m_nCommand == SMB_COM_TREE_CONNECT_ANDX && h.m_nStatus == 0) m_treeIds.insert(h.m_nTid);
    if (h.m_nCommand == SMB_COM_TREE_DISCONNECT) m_treeIds.erase(h.m_nTid);
    m_promised.erase(it->first);
    m_routes.erase(it);
    // A request held back by the server's request limit may go now.
    m_sendEvent.Set();
  } else if (nProto == kSmb2ProtocolId) {
    TavSmb2Header h;
    if (!h.Read(pBuf->m_bytes.data(), nSize, n, err, sErr)) {
      TavSmbPrefix(sErr, "bad SMB2 header: ");
      return false;
    }
    {
      std::shared_lock<std::shared_mutex> keys(m_keyLock);
      // An encrypted message was already authenticated by its decryption, so its signature is not
      // checked here.
      if (!bEncrypted && m_nSignAlgorithm != 0 && !m_signingKey.empty()) {
        if (h.m_nFlags & kSmb2FlagSigned) {
          if (!TavSmbVerifySignature(m_nSignAlgorithm, m_signingKey, pBuf->m_bytes.data(), nSize))
            return true;  // dropped: as if it had not arrived
        } else if (m_bSigningRequired && h.m_nStatus != kNtStatusPending) {
          return true;
        }
      }
    }
    {
      std::lock_guard<std::mutex> lock(m_mainLock);
      auto it = m_routes.find(h.m_nMessageId);
      if (it == m_routes.end()) {
        TAV_SOFTASSERT(!"SMB2 message id not registered");
        return Fail(err, sErr, TavTErr_Failure, "recv: Message ID not regsitered");
      }
      nRoute = it->second;
      nMid = h.m_nMessageId;
      // In an answer this field carries the number of credits granted. Interim answers count too.
      m_nCredits += h.m_nCreditRequest;
      // The status is not looked at, so an interim answer to a serialising command already lets
      // the next requests go.
      if (m_nSerialCommand != 0 && m_nSerialCommand == h.m_nCommand &&
          m_nSerialMessageId == h.m_nMessageId)
        m_nSerialCommand = 0;
      if (h.m_nCommand == SMB2_TREE_CONNECT && h.m_nStatus == 0) m_treeIds.insert(h.m_nTreeId);
      if (h.m_nCommand == SMB2_TREE_DISCONNECT) m_treeIds.erase(h.m_nTreeId);
      pBuf->m_nStatus = h.m_nStatus;
      // An interim answer keeps its route, as the final one will arrive under the same message ID.
      if (h.m_nStatus != kNtStatusPending) {
        m_promised.erase(it->first);
        m_routes.erase(it);
      } else {
        m_promised.insert(it->first);
      }
    }
    m_sendEvent.Set();
    {
      // Has to be done before the delivery below: once the caller has the answer it may go on to
      // use the hash, which must include this message by then.
      std::unique_lock<std::shared_mutex> keys(m_keyLock);
      if (m_nPreauthState > 0 && m_preauthHash.size() >= 64)
        TavSmb3PreauthHashUpdate(m_preauthHash, pBuf->m_bytes.data() + 4, nSize - 4);
    }
  } else {
    Str s;
    s.Format("unknown protocol (%08x)", nProto);
    return Fail(err, sErr, TavTErr_Failure, s);
  }
  for (int nWaited = 0, nTries = 0;; ++nTries) {
    CLogicalConnectionBusy busy;
    bool bGone = false;
    TavSmbLogicalConnectionPtr lc = GetLockedConnection(nRoute, bGone, busy);
    // The owner has disconnected, so its answer is discarded and the shared connection carries on.
    if (bGone) break;
    if (!lc) {
      // While this loop waits no other logical connection gets its answers, so the sleeping is
      // limited to 500 ms, after which the whole connection ends.
      if (nWaited >= 500) {
        TAV_SOFTASSERT(!"receive delivery timeout");
        return Fail(err, sErr, TavTErr_Failure, "receive delivery timeout");
      }
      // The owner holds its connection only for a moment: yield first, so
      // that a stream of replies does not wait 5 ms on each collision.
      if (nTries < kYieldTries) {
        std::this_thread::yield();
      } else {
        SleepMs(5);
        nWaited += 5;
      }
      continue;
    }
    // An owner that does not collect its answers loses its own logical connection only; the others
    // on the socket continue.
    if (lc->m_nHeldBytes >= kMaxHeld) {
      busy.Detach();
      lc->m_recvEvent.Set();
      {
        std::lock_guard<std::mutex> lock(m_mainLock);
        m_logical.erase(nRoute);
      }
      std::lock_guard<std::mutex> lock(m_sendLock);
      m_allowance.erase(nRoute);
      return true;
    }
    TavSmbMessageBufferPtr& slot = lc->m_responses[nMid];
    // A final answer can replace an interim one that nobody has read yet, whose bytes then no
    // longer count.
    if (slot) lc->m_nHeldBytes -= slot->m_bytes.size();
    lc->m_nHeldBytes += pBuf->m_bytes.size();
    slot = std::move(pBuf);
    // The owner is woken only when its first slot is filled. If the answer to request 6 comes
    // before that to 5, it is stored silently; the answer to 5 wakes the owner, which then finds 6
    // without waiting.
    if (lc->m_responses.begin()->second) lc->m_recvEvent.Set();
    break;
  }
  // Renews the name cache at most about once a minute while messages arrive, and for IPv4 peers
  // only. The time is noted even if the address could not be read, so a failure is not repeated
  // with each message.
  if (NowSec() - m_tLastResolveRefresh > 60) {
    sockaddr_in peer = {};
    socklen_t nPeer = sizeof(peer);
    if (getpeername(m_fd, reinterpret_cast<sockaddr*>(&peer), &nPeer) == 0 &&
        peer.sin_family == AF_INET) {
      char buf[INET_ADDRSTRLEN] = {};
      inet_ntop(AF_INET, &peer.sin_addr, buf, sizeof(buf));
      RadidaResolveCacheConnectedServer(m_sServerName, m_sServerSuppliedServerName, buf);
    }
    m_tLastResolveRefresh = NowSec();
  }
  return true;
}

// Hands out the first answer of a logical connection, interim ones included. `bConnecting` is for
// the time before the connection counts as established, when `m_bReceiving` tells whether an
// answer can still come.
bool TavSmbSharedConnection::ReceiveBuffer(uint32_t nLogicalId, int nTimeoutMs, bool bConnecting,
                                           TavSmbMessageBufferPtr& pBuffer,
                                           ICopyCallbacks* pCallbacks, TavTermErr& err,
                                           Str& sErr) {
  int nBudget = nTimeoutMs;
  int nBusyTries = 0;
  for (;;) {
    if (pCallbacks && pCallbacks->cbShouldStop(err, sErr)) {
      Disconnect(nLogicalId);
      return false;
    }
    // Tested before the slots, so once the connection is down even answers already delivered are
    // not handed out.
    if (!bConnecting && !IsConnected()) {
      Disconnect(nLogicalId);
      return Fail(err, sErr, TavTErr_Network, "not connected");
    }
    CLogicalConnectionBusy busy;
    bool bGone = false;
    TavSmbLogicalConnectionPtr lc = GetLockedConnection(nLogicalId, bGone, busy);
    if (bGone) return Fail(err, sErr, TavTErr_Network, "receive: disconnected");
    if (lc && lc->m_bLost) {
      busy.Unlock();
      Disconnect(nLogicalId);
      return Fail(err, sErr, TavTErr_Network, "receive: the connection was lost");
    }
    if (!lc) {
      if (++nBusyTries < kYieldTries)
        std::this_thread::yield();
      else
        SleepMs(5);
      continue;
    }
    nBusyTries = 0;
    if (!lc->m_responses.empty() && lc->m_responses.begin()->second) {
      auto it = lc->m_responses.begin();
      pBuffer = std::move(it->second);
      lc->m_nHeldBytes -= pBuffer->m_bytes.size();
      // An interim answer leaves its slot behind, now empty, to keep the place for the final one.
      if (pBuffer->m_nStatus != kNtStatusPending) lc->m_responses.erase(it);
      return true;
    }
    // The receive worker needs the mark to deliver, so it must be free during the wait.
    busy.Unlock();
    {
      std::lock_guard<std::mutex> lock(m_mainLock);
      // `Disconnect` may have run since the mark was released; this saves a wait for an answer
      // that cannot come.
      if (m_logical.find(nLogicalId) == m_logical.end())
        return Fail(err, sErr, TavTErr_Network, "receive: disconnected");
    }
    // While connecting, a receive worker that ended answers nothing more.
    if (bConnecting && !m_bReceiving)
      return Fail(err, sErr, TavTErr_Network, "receive: disconnected");
    if (lc->m_recvEvent.Wait(500)) continue;
    // Time is counted in waits of 500 ms, which rounds up: a time-out of 1200 goes to 700, then
    // 200, and fails after the third wait, at about 1500 ms. A wait ended by the event costs
    // nothing.
    if (nBudget > 500) {
      nBudget -= 500;
      continue;
    }
    return Fail(err, sErr, TavTErr_Timeout, "receive: timeout");
  }
}

bool TavSmbSharedConnection::ReceiveResponse(uint32_t nLogicalId, int nTimeoutMs,
                                             bool bKeepInterim, TavSmbProtocolUnit* pResponse,
                                             ICopyCallbacks* pCallbacks, TavTermErr& err,
                                             Str& sErr) {
  if (!pResponse) return Fail(err, sErr, TavTErr_Failure, "NULL response unit");
  for (;;) {
    TavSmbMessageBufferPtr pBuf;
    if (!ReceiveBuffer(nLogicalId, nTimeoutMs, false, pBuf, pCallbacks, err, sErr)) {
      // Without `bKeepInterim` a missing answer is reported as a network error; only callers that
      // accept interim answers see the time-out as such.
      if (!bKeepInterim && err == TavTErr_Timeout) err = TavTErr_Network;
      return false;
    }
    // Each interim answer starts a new wait with the full time-out.
    if (!bKeepInterim && pBuf->m_nStatus == kNtStatusPending) continue;
    if (pBuf->m_nStatus == 0xC0000203) {
      TavTermErr e;
      // The error class found by the lookup goes into `e` and is ignored: this status is always
      // reported as a network error, and the body is not parsed.
      sErr = TavSmbNtStatusString(pBuf->m_nStatus, e);
      err = TavTErr_Network;
      return false;
    }
    // The whole buffer, the spare byte behind the message included.
    unsigned long n = 0;
    return pResponse->Read(pBuf->m_bytes.data(), pBuf->m_bytes.size(), n, err, sErr);
  }
}

// The time-out applies to each half separately. `ReceiveResponse` takes the first slot, so earlier
// requests on the same logical connection must have had their answers collected, or this call
// would get one of those.
bool TavSmbSharedConnection::SendReceive(uint32_t nLogicalId, int nTimeoutMs,
                                         TavSmbProtocolUnit* pRequest,
                                         TavSmbProtocolUnit* pResponse,
                                         ICopyCallbacks* pCallbacks, TavTermErr& err, Str& sErr) {
  if (!SendRequest(nLogicalId, pRequest, nTimeoutMs, pCallbacks, err, sErr)) return false;
  return ReceiveResponse(nLogicalId, nTimeoutMs, false, pResponse, pCallbacks, err, sErr);
}

bool TavSmbSharedConnection::WaitSent(uint32_t nLogicalId, int nTimeoutMs, TavTermErr& err,
                                      Str& sErr) {
  for (int nWaited = 0, nTries = 0;; ++nTries) {
    if (!IsConnected()) return Fail(err, sErr, TavTErr_Network, "not connected");
    CLogicalConnectionBusy busy;
    bool bGone = false;
    TavSmbLogicalConnectionPtr lc = GetLockedConnection(nLogicalId, bGone, busy);
    if (bGone) return Fail(err, sErr, TavTErr_Network, "disconnected");
    // Only the queue is looked at, so true says nothing about answers.
    if (lc && lc->m_sendQueue.empty()) return true;
    busy.Unlock();
    if (nTries < kYieldTries) {
      std::this_thread::yield();
      continue;
    }
    if (nWaited >= nTimeoutMs) return Fail(err, sErr, TavTErr_Timeout, "send: timeout");
    SleepMs(1);
    ++nWaited;
  }
}

// Throws away what is left on a logical connection, one answer per round of 5 ms, for at most 100
// rounds. Three waiting answers take three rounds and the fourth returns true. A connection that
// is down or gone has nothing to drain and counts as success.
bool TavSmbSharedConnection::Drain(uint32_t nLogicalId, TavTermErr& err, Str& sErr) {
  for (int i = 0; i < 100; ++i) {
    if (!IsConnected()) return true;
    CLogicalConnectionBusy busy;
    bool bGone = false;
    TavSmbLogicalConnectionPtr lc = GetLockedConnection(nLogicalId, bGone, busy);
    if (bGone) return true;
    if (lc) {
      if (lc->m_sendQueue.empty() && lc->m_responses.empty()) return true;
      if (!lc->m_responses.empty() && lc->m_responses.begin()->second) {
        lc->m_nHeldBytes -= lc->m_responses.begin()->second->m_bytes.size();
        lc->m_responses.erase(lc->m_responses.begin());
      }
    }
    busy.Unlock();
    SleepMs(5);
  }
  return Fail(err, sErr, TavTErr_Network, "timeout");
}
