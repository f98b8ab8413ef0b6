// tav-socket-send-behind.h: `TavSendBehind`, the writer of a TLS server
// connection's records, and the write BIO that feeds it.
//
// The TLS library encrypts a send record by record into the BIO; the BIO
// appends each record to the block being filled, and a flush (the end of
// every send, tav-socket-send.cpp, and the library's own flushes in the
// handshake and for alerts) hands the block on:
//
//   - a small block (at most `kTavSendBehindInline` bytes) while nothing
//     else waits is written at once on the calling thread, so short replies
//     go out without a thread switch (as far as the kernel takes it without
//     waiting: a rest goes to the writer thread);
//   - a block of at most `kTavSendBehindInlineIdle` bytes while nothing
//     else waits and the owner's buffers hold no next request (`Hold` was
//     told so) is written at once too: a next request that only the kernel
//     holds waits for one copy into the kernel, where the hand-over would
//     cost a thread's wake-up; the kernel is not asked, so such a send is
//     one system call;
//   - a larger block goes to the writer thread (started on the first one),
//     and the caller goes on at once: it receives and prepares the next
//     request while the kernel takes the previous reply. Blocks are written
//     in the order they were handed on (a short one joins the last block
//     still waiting); at most `kTavSendBehindMaxQueued` bytes wait, a flush
//     beyond that waits for room.
//
// A short reply whose connection already holds the next request in its
// own buffers need not go out on its own: `Hold` keeps it in the block
// being filled, so it goes out with the next reply (at most
// `kTavSendBehindMaxHeld` in a row). Whoever is about to read the kernel
// for the peer's bytes calls `FlushBeforeWait` first, so nothing held is
// ever waited for: the server's read BIO does so before each kernel read.
// Only an owner that does so allows it (`AllowHold`); without it `Hold`
// keeps nothing back (a client connection's writer). Neither asks the
// kernel whether input waits: that question would cost every send a
// second system call.
//
//   TavSendBehind* p = new TavSendBehind(fd, nSendTimeoutSec);
//   BIO* pBio = TavNewSendBehindBio(p);   // owns p from now on
//   SSL_set_bio(pSsl, pReadBio, pBio);
//
// A write that fails (the peer gone, no room within the send time-out less
// one second, the descriptor shut down by an abort) fails the writer for
// good: what waits is dropped, and every later append and flush fails with
// that error (`ErrorNo`). Freeing the BIO drains what waits (within the
// same bound) and ends the thread before the descriptor may be closed.
//
// A non-blocking owner (a client connection in multiplexed mode) never
// waits in `Flush`: it asks `Room` first and hands on at most that much;
// with no room it waits until `RoomFd` is readable (the writer wrote a
// block, or failed), then asks `Room` again.
//
// Thread-safety: `Append`, `Flush`, `Drain`, `Room` and the BIO belong to
// the socket's owner thread; the writer thread only writes the descriptor
// and hands blocks back, under the object's own mutex.
#pragma once

#include <openssl/types.h>

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

// Blocks up to this size are written by the caller when nothing else waits.
inline constexpr size_t kTavSendBehindInline = 32768;
// Blocks up to this size are written by the caller when nothing else waits
// and no input waits for the connection (a reply to a request that is not
// followed by another one yet, such as one block of a random read).
inline constexpr size_t kTavSendBehindInlineIdle = 72 * 1024;
// A block this full is handed on without waiting for a flush.
inline constexpr size_t kTavSendBehindBlock = 288 * 1024;
// The most bytes handed on and not yet written.
inline constexpr size_t kTavSendBehindMaxQueued = 1024 * 1024;
// The most flushes in a row that `Hold` keeps back.
inline constexpr int kTavSendBehindMaxHeld = 2;

class TavSendBehind {
 public:
  // The writer of descriptor `fd` (not owned); `nSendTimeoutSec` bounds
  // the wait for room in the kernel.
  TavSendBehind(int fd, int nSendTimeoutSec);
  // Drains what waits (within the send time-out) and ends the thread.
  ~TavSendBehind();
  TavSendBehind(const TavSendBehind&) = delete;
  TavSendBehind& operator=(const TavSendBehind&) = delete;

  // Appends `nCount` bytes to the block being filled (a full block is
  // handed on first). False once the writer failed.
  bool Append(const void* pData, size_t nCount);
  // Hands the block being filled on (see above). False once the writer
  // failed, also for an earlier block.
  bool Flush();
  // Before `Flush` at the end of a reply: `bInputBuffered` tells whether
  // the caller's buffers already hold the next request. Then the block
  // being filled is kept back when it is short, nothing else waits to be
  // written and fewer than `kTavSendBehindMaxHeld` flushes were kept back
  // in a row. True when it kept the block; false: the caller flushes, and
  // that flush goes by the same answer (see above).
  bool Hold(bool bInputBuffered);
  // Lets `Hold` keep blocks back: the owner calls `FlushBeforeWait` before
  // every wait for its peer.
  void AllowHold() { m_bMayHold = true; }
  // Before reading the kernel for the peer's bytes: flushes what is kept
  // back. False when the flush failed.
  bool FlushBeforeWait();
  // Waits until every byte handed on is written. False when a write failed.
  bool Drain();
  // Forgets what waits and writes nothing more: the descriptor is no
  // longer this connection's. Later appends and flushes fail (EBADF).
  void Abandon();
  // Bytes appended and not yet handed on.
  size_t Unflushed() const { return m_fill.size(); }
  // Bytes that may still be appended and handed on without `Flush`
  // waiting; after a failure a large figure, so that the next append meets
  // the failure. 0 arms `RoomFd` for the next written block.
  size_t Room();
  // A descriptor that polls readable once `Room` may have grown since it
  // last returned 0; -1 when it cannot be made (poll the socket instead).
  int RoomFd();
  // The errno of the failed write; 0 while none failed.
  int ErrorNo();

 private:
  bool WriteAll(const unsigned char* p, size_t nCount, int& nErrno) const;
  // Writes what the kernel takes now of the block being filled on the
  // calling thread, `lock` released meanwhile; `bAll` when that was all (a
  // rest stays in the block). A failure fails the writer.
  bool WriteFillHere(std::unique_lock<std::mutex>& lock, bool& bAll);
  // Appends a short block being filled to the last block waiting; false
  // when there is none or it has no room. Under the mutex.
  bool JoinLastBlock();
  void WriterLoop();
  std::vector<unsigned char> TakeSpare();

  const int m_fd;
  const int m_nSendTimeoutSec;
  std::vector<unsigned char> m_fill;  // the block being filled (owner only)
  std::mutex m_mutex;
  std::condition_variable m_cvWork;  // a block waits, or the end
  std::condition_variable m_cvRoom;  // a block was written
  std::deque<std::vector<unsigned char>> m_queue;
  std::vector<std::vector<unsigned char>> m_spare;  // written blocks for reuse
  size_t m_nQueued = 0;                             // bytes in m_queue and in the write
  bool m_bBusy = false;                             // the writer holds a block
  bool m_bEnd = false;                              // the thread ends once the queue is empty
  bool m_bRoomWanted = false;                       // `Room` found none: signal the next block
  bool m_bRoomSignalled = false;                    // `m_roomFd` holds a count to take
  int m_roomFd = -1;                                // eventfd of `RoomFd`, made on first use
  void SignalRoom();                                // under the mutex
  int m_nErrno = 0;                                 // the failed write's errno
  bool m_bMayHold = false;                          // `AllowHold` was called (owner only)
  int m_nHeld = 0;                                  // flushes kept back in a row (owner only)
  bool m_bInputBuffered = false;  // the last `Hold` was told of a next request (owner only)
  std::thread m_writer;
};

// A write BIO over `pSendBehind`, which it owns (deleted with the BIO).
// Null when the BIO cannot be made (`pSendBehind` is then deleted).
BIO* TavNewSendBehindBio(TavSendBehind* pSendBehind);
// The writer behind `pBio` when it is such a BIO, else null.
TavSendBehind* TavSendBehindOf(BIO* pBio);
