// tav-socket-send-behind.cpp: the writer of a TLS server connection's
// records and its write BIO.
//
// Written blocks are kept (two at most) and filled again, so a connection
// that streams large replies allocates no memory per reply.
#include "portable/net/tav-socket-send-behind.h"

#include <openssl/bio.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <system_error>

#include "portable/net/tav-socket-internal.h"

namespace {

constexpr size_t kKeptBlocks = 2;
constexpr size_t kSmallBlock = 65536;
// Less room than this is reported as none (a non-blocking owner waits).
constexpr size_t kMinRoom = 65536;

}  // namespace

TavSendBehind::TavSendBehind(int fd, int nSendTimeoutSec)
    : m_fd(fd), m_nSendTimeoutSec(nSendTimeoutSec) {}

TavSendBehind::~TavSendBehind() {
  Drain();
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_bEnd = true;
  }
  m_cvWork.notify_one();
  if (m_writer.joinable()) m_writer.join();
  if (m_roomFd != -1) close(m_roomFd);
}

size_t TavSendBehind::Room() {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (m_bRoomSignalled) {
    uint64_t n = 0;
    (void)!read(m_roomFd, &n, sizeof(n));
    m_bRoomSignalled = false;
  }
  if (m_nErrno != 0) return kTavSendBehindMaxQueued;
  const size_t nHeld = m_nQueued + m_fill.size();
  const size_t nFree = nHeld < kTavSendBehindMaxQueued ? kTavSendBehindMaxQueued - nHeld : 0;
  // What the caller hands over grows by the records' framing (22 bytes per
  // 16 KiB record in TLS 1.3; 1/64 leaves ample margin); less than a few
  // records' worth counts as none.
  const size_t nRoom = nFree < kMinRoom ? 0 : nFree - nFree / 64 - 1024;
  m_bRoomWanted = nRoom == 0;
  return nRoom;
}

int TavSendBehind::RoomFd() {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (m_roomFd == -1) m_roomFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  return m_roomFd;
}

void TavSendBehind::SignalRoom() {
  if (!m_bRoomWanted || m_roomFd == -1) return;
  const uint64_t n = 1;
  (void)!write(m_roomFd, &n, sizeof(n));
  m_bRoomWanted = false;
  m_bRoomSignalled = true;
}

int TavSendBehind::ErrorNo() {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_nErrno;
}

std::vector<unsigned char> TavSendBehind::TakeSpare() {
  std::vector<unsigned char> block;
  if (!m_spare.empty()) {
    block = std::move(m_spare.back());
    m_spare.pop_back();
  }
  return block;
}

bool TavSendBehind::WriteAll(const unsigned char* p, size_t nCount, int& nErrno) const {
  const int64_t nEnd = TavSockWindowEnd(TavSockNowMs(), m_nSendTimeoutSec);
  while (nCount > 0) {
    const ssize_t n = send(m_fd, p, nCount, MSG_NOSIGNAL);
    if (n > 0) {
      p += n;
      nCount -= static_cast<size_t>(n);
      continue;
    }
    nErrno = n == 0 ? EPIPE : errno;
    if (nErrno == EINTR) continue;
    if (nErrno != EAGAIN && nErrno != EWOULDBLOCK) return false;
    if (TavSockNowMs() >= nEnd) {
      nErrno = ETIMEDOUT;
      return false;
    }
    pollfd pfd{m_fd, POLLOUT, 0};
    (void)poll(&pfd, 1, 1000);
  }
  return true;
}

bool TavSendBehind::Append(const void* pData, size_t nCount) {
  if (!m_fill.empty() && m_fill.size() + nCount > kTavSendBehindBlock && !Flush()) return false;
  if (m_fill.capacity() == 0) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_nErrno != 0) return false;
    m_fill = TakeSpare();
  }
  // Short exchanges keep a small block; a connection that streams gets the
  // full size at once instead of growing into it.
  const size_t nNeed = m_fill.size() + nCount;
  if (m_fill.capacity() < nNeed)
    m_fill.reserve(nNeed <= kSmallBlock ? kSmallBlock : std::max(nNeed, kTavSendBehindBlock));
  const auto* p = static_cast<const unsigned char*>(pData);
  m_fill.insert(m_fill.end(), p, p + nCount);
  return true;
}

bool TavSendBehind::WriteFillHere(std::unique_lock<std::mutex>& lock, bool& bAll) {
  bAll = false;
  lock.unlock();
  size_t nDone = 0;
  int nErrno = 0;
  while (nDone < m_fill.size()) {
    const ssize_t n =
        send(m_fd, m_fill.data() + nDone, m_fill.size() - nDone, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      nDone += static_cast<size_t>(n);
      continue;
    }
    nErrno = n == 0 ? EPIPE : errno;
    if (nErrno == EINTR) continue;
    break;
  }
  lock.lock();
  if (nDone == m_fill.size()) {
    m_fill.clear();
    bAll = true;
    return true;
  }
  if (nErrno == EAGAIN || nErrno == EWOULDBLOCK) {
    // The kernel is full: the rest goes to the writer thread, so the
    // caller never waits here.
    m_fill.erase(m_fill.begin(), m_fill.begin() + static_cast<std::ptrdiff_t>(nDone));
    return true;
  }
  m_fill.clear();
  m_nErrno = nErrno;
  SignalRoom();
  return false;
}

bool TavSendBehind::JoinLastBlock() {
  if (m_queue.empty() || m_fill.size() > kTavSendBehindInline ||
      m_queue.back().size() + m_fill.size() > kTavSendBehindBlock)
    return false;
  // The writer takes blocks from the front only, so the last one waiting
  // may still grow: short replies behind a long one cost no write of their
  // own.
  m_queue.back().insert(m_queue.back().end(), m_fill.begin(), m_fill.end());
  m_nQueued += m_fill.size();
  m_fill.clear();
  return true;
}

bool TavSendBehind::Hold(bool bInputBuffered) {
  m_bInputBuffered = bInputBuffered;
  if (!bInputBuffered || !m_bMayHold || m_fill.empty() || m_fill.size() > kTavSendBehindInline ||
      m_nHeld >= kTavSendBehindMaxHeld)
    return false;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    // With blocks waiting, the short one joins the last of them at no cost;
    // after a failure the flush reports it.
    if (m_nErrno != 0 || !m_queue.empty() || m_bBusy) return false;
  }
  m_nHeld++;
  return true;
}

bool TavSendBehind::FlushBeforeWait() {
  m_bInputBuffered = false;  // what was buffered is used up: the kernel is read next
  if (m_fill.empty()) return true;
  return Flush();
}

bool TavSendBehind::Flush() {
  m_nHeld = 0;
  const bool bInputBuffered = m_bInputBuffered;
  m_bInputBuffered = false;
  std::unique_lock<std::mutex> lock(m_mutex);
  if (m_nErrno != 0) m_fill.clear();
  if (m_fill.empty()) return m_nErrno == 0;
  // Nothing else on its way and the writer waiting for work: this thread
  // may write the descriptor itself. A reply of up to
  // `kTavSendBehindInlineIdle` is written here too unless the next request
  // is already in the owner's buffers: the hand-over to the writer would
  // cost the reply a thread's wake-up, and the kernel takes such a block
  // without waiting (a rest goes to the writer).
  if (m_queue.empty() && !m_bBusy &&
      (m_fill.size() <= kTavSendBehindInline ||
       (m_fill.size() <= kTavSendBehindInlineIdle && !bInputBuffered))) {
    bool bAll = false;
    if (!WriteFillHere(lock, bAll)) return false;
    if (bAll) return true;
  }
  m_cvRoom.wait(lock, [&] {
    return m_nErrno != 0 || m_nQueued == 0 || m_nQueued + m_fill.size() <= kTavSendBehindMaxQueued;
  });
  if (m_nErrno != 0) {
    m_fill.clear();
    return false;
  }
  if (JoinLastBlock()) return true;
  if (!m_writer.joinable()) {
    try {
      m_writer = std::thread(&TavSendBehind::WriterLoop, this);
    } catch (const std::system_error&) {
      // No thread to be had: written here, waiting for the kernel.
      lock.unlock();
      int nErrno = 0;
      const bool bOk = WriteAll(m_fill.data(), m_fill.size(), nErrno);
      m_fill.clear();
      lock.lock();
      if (bOk) return true;
      m_nErrno = nErrno;
      SignalRoom();
      return false;
    }
  }
  m_nQueued += m_fill.size();
  m_queue.push_back(std::move(m_fill));
  m_fill = TakeSpare();
  lock.unlock();
  m_cvWork.notify_one();
  return true;
}

void TavSendBehind::Abandon() {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_fill.clear();
  m_queue.clear();
  m_nQueued = 0;
  if (m_nErrno == 0) m_nErrno = EBADF;
  SignalRoom();
  m_cvRoom.notify_all();
}

bool TavSendBehind::Drain() {
  if (!Flush()) return false;
  std::unique_lock<std::mutex> lock(m_mutex);
  m_cvRoom.wait(lock, [&] { return m_nErrno != 0 || (m_queue.empty() && !m_bBusy); });
  return m_nErrno == 0;
}

void TavSendBehind::WriterLoop() {
  std::unique_lock<std::mutex> lock(m_mutex);
  for (;;) {
    m_cvWork.wait(lock, [&] { return !m_queue.empty() || m_bEnd; });
    if (m_queue.empty()) return;
    std::vector<unsigned char> block = std::move(m_queue.front());
    m_queue.pop_front();
    m_bBusy = true;
    lock.unlock();
    int nErrno = 0;
    const bool bOk = WriteAll(block.data(), block.size(), nErrno);
    lock.lock();
    m_bBusy = false;
    m_nQueued = m_nQueued > block.size() ? m_nQueued - block.size() : 0;
    if (!bOk) {
      m_nErrno = nErrno;
      m_queue.clear();
      m_nQueued = 0;
    }
    block.clear();
    if (m_spare.size() < kKeptBlocks) m_spare.push_back(std::move(block));
    SignalRoom();
    m_cvRoom.notify_all();
  }
}

// ---------------------------------------------------------------------------
// The BIO

namespace {

TavSendBehind* Writer(BIO* pBio) { return static_cast<TavSendBehind*>(BIO_get_data(pBio)); }

int BioWrite(BIO* pBio, const char* pData, int nCount) {
  BIO_clear_retry_flags(pBio);
  if (nCount <= 0) return 0;
  TavSendBehind* p = Writer(pBio);
  if (p->Append(pData, static_cast<size_t>(nCount))) return nCount;
  errno = p->ErrorNo();
  return -1;
}

long BioCtrl(BIO* pBio, int nCmd, long, void*) {
  TavSendBehind* p = Writer(pBio);
  switch (nCmd) {
    case BIO_CTRL_FLUSH:
      if (p->Flush()) return 1;
      errno = p->ErrorNo();
      return 0;
    case BIO_CTRL_WPENDING:
      return static_cast<long>(p->Unflushed() > LONG_MAX ? LONG_MAX : p->Unflushed());
    default:
      return 0;
  }
}

int BioDestroy(BIO* pBio) {
  delete Writer(pBio);
  BIO_set_data(pBio, nullptr);
  BIO_set_init(pBio, 0);
  return 1;
}

struct CMethod {
  int nType = 0;
  BIO_METHOD* pMethod = nullptr;
  CMethod() {
    nType = BIO_get_new_index() | BIO_TYPE_SOURCE_SINK;
    pMethod = BIO_meth_new(nType, "send-behind");
    if (!pMethod) return;
    BIO_meth_set_write(pMethod, &BioWrite);
    BIO_meth_set_ctrl(pMethod, &BioCtrl);
    BIO_meth_set_destroy(pMethod, &BioDestroy);
  }
};

const CMethod& Method() {
  static const CMethod s_method;
  return s_method;
}

}  // namespace

BIO* TavNewSendBehindBio(TavSendBehind* pSendBehind) {
  BIO* pBio = Method().pMethod ? BIO_new(Method().pMethod) : nullptr;
  if (!pBio) {
    delete pSendBehind;
    return nullptr;
  }
  BIO_set_data(pBio, pSendBehind);
  BIO_set_init(pBio, 1);
  return pBio;
}

TavSendBehind* TavSendBehindOf(BIO* pBio) {
  if (!pBio || !Method().pMethod || BIO_method_type(pBio) != Method().nType) return nullptr;
  return Writer(pBio);
}
