// mounter-dispatch.cpp: request dispatch, the sixteen worker queues, the timer
// and interrupts.
//
// Every request after INIT goes through `command`. Cheap requests are
// tried at once on the request thread; a handler whose operation answers
// 1 ("not here") is queued instead. The opcodes that work on open files
// always go to a queue, and a request on an open file to the queue of the
// worker that opened it, because the derived class keeps its open files
// per worker thread. The exception are READs of a handle whose derived
// class allows them on any worker (`readsOnAnyWorker`): they go to the
// opener's queue while it is empty, else to the least loaded one, so that
// reads of one descriptor from many threads are served at once (a READ
// that goes on where the previous one ended stays with the opener). OPEN is
// spread by the workers' open-file counts, the rest by queue length. A
// queue runs its requests in arrival order.
//
// Every queued request is answered exactly once: by its handler, with EIO
// when the handler could not answer it on its worker, with EINTR when an
// INTERRUPT for it came while it waited, and with EIO when the volume
// stops before a worker reached it. A failed request never takes the
// rest of its queue with it.
//
// No wait is unbounded: a worker waits at most 5 seconds for work before
// it looks again (and ends when idle with no open file), the timer waits
// at most one second, and stopping wakes both.
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "mounter/mounter-fs.h"
#include "mounter/mounter-internal.h"

using CStr = TAV::CStringT<char>;

CMounterFileSystem::Handler CMounterFileSystem::handlerOf(uint32_t nOpcode) {
  switch (nOpcode) {
    case FUSE_LOOKUP:
      return &CMounterFileSystem::lookup_r;
    case FUSE_FORGET:
      return &CMounterFileSystem::forget_r;
    case FUSE_BATCH_FORGET:
      return &CMounterFileSystem::batch_forget_r;
    case FUSE_GETATTR:
      return &CMounterFileSystem::getattr_r;
    case FUSE_SETATTR:
      return &CMounterFileSystem::setattr_r;
    case FUSE_READLINK:
      return &CMounterFileSystem::readlink_r;
    case FUSE_SYMLINK:
      return &CMounterFileSystem::symlink_r;
    case FUSE_MKNOD:
      return &CMounterFileSystem::mknod_r;
    case FUSE_MKDIR:
      return &CMounterFileSystem::mkdir_r;
    case FUSE_UNLINK:
      return &CMounterFileSystem::unlink_r;
    case FUSE_RMDIR:
      return &CMounterFileSystem::rmdir_r;
    case FUSE_RENAME:
      return &CMounterFileSystem::rename_r;
    case FUSE_OPEN:
      return &CMounterFileSystem::open_r;
    case FUSE_READ:
      return &CMounterFileSystem::read_r;
    case FUSE_WRITE:
      return &CMounterFileSystem::write_r;
    case FUSE_STATFS:
      return &CMounterFileSystem::statfs_r;
    case FUSE_RELEASE:
      return &CMounterFileSystem::release_r;
    case FUSE_FSYNC:
      return &CMounterFileSystem::fsync_r;
    case FUSE_FLUSH:
      return &CMounterFileSystem::flush_r;
    case FUSE_SETXATTR:
      return &CMounterFileSystem::setxattr_r;
    case FUSE_GETXATTR:
      return &CMounterFileSystem::getxattr_r;
    case FUSE_LISTXATTR:
      return &CMounterFileSystem::listxattr_r;
    case FUSE_REMOVEXATTR:
      return &CMounterFileSystem::removexattr_r;
    case FUSE_OPENDIR:
      return &CMounterFileSystem::opendir_r;
    case FUSE_READDIR:
      return &CMounterFileSystem::readdir_r;
    case FUSE_RELEASEDIR:
      return &CMounterFileSystem::releasedir_r;
    default:
      return nullptr;
  }
}

bool CMounterFileSystem::alwaysQueued(uint32_t nOpcode) {
  switch (nOpcode) {
    case FUSE_SETATTR:
    case FUSE_MKNOD:
    case FUSE_UNLINK:
    case FUSE_OPEN:
    case FUSE_READ:
    case FUSE_WRITE:
    case FUSE_RELEASE:
    case FUSE_FLUSH:
    case FUSE_FSYNC:
      return true;
    default:
      return false;
  }
}

thread_local uint64_t CMounterFileSystem::s_nRequestSeq = 0;

bool CMounterFileSystem::command(fuse_in_header* pReq, const char* pBody, TavTermErr& err,
                                 CStr& sErr) {
  CRequestBuf own(pReq);
  if (pReq->opcode == FUSE_INIT) {
    if (!init(pReq, pBody, err, sErr)) return false;
    raiseReadahead();
    startThreads();
    return true;
  }
  if (pReq->opcode == FUSE_INTERRUPT) return interrupt(pReq, pBody, err, sErr);
  Handler pfn = pReq->opcode < 64 ? handlerOf(pReq->opcode) : nullptr;
  if (pfn == nullptr) return m_channel.sendErr(pReq, ENOSYS, err, sErr);
  const uint64_t nSeq = ++m_nArrived;
  if (!alwaysQueued(pReq->opcode)) {
    s_nRequestSeq = nSeq;
    const bool bDone = (this->*pfn)(pReq, pBody, -1);
    s_nRequestSeq = 0;
    if (bDone) {
      TAV_ASSERT_EX(ticketProcessed(pReq) == 1, 0, "req->ticket_processed == 1", 0);
      return true;
    }
    if (ticketProcessed(pReq) == 1) return true;  // answered; a failure was reported
  }
  if (pReq->opcode == FUSE_RELEASE && bodyLength(pReq) >= sizeof(fuse_release_in)) {
    auto* pFile = reinterpret_cast<SOpenFile*>(reinterpret_cast<const fuse_release_in*>(pBody)->fh);
    if (pFile != nullptr && pFile->m_handle != nullptr) releaseArrived(pFile->m_handle, nSeq);
  }
  auto* pQueued = new CRequest(own.release(), pBody, pfn);
  pQueued->m_nSeq = nSeq;
  queueRequest(pQueued);
  return true;
}

// Linux sends INTERRUPT only for a request it has handed to us. A target
// still waiting in a queue is marked (its worker answers it EINTR) and the
// INTERRUPT is acknowledged; a target no longer held was answered already,
// and the INTERRUPT is dropped.
bool CMounterFileSystem::interrupt(fuse_in_header* pReq, const char* pBody, TavTermErr& err,
                                   CStr& sErr) {
  setTicketProcessed(pReq, 1);
  if (bodyLength(pReq) < sizeof(fuse_interrupt_in)) return true;
  uint64_t nTarget = reinterpret_cast<const fuse_interrupt_in*>(pBody)->unique;
  bool bFound = false;
  QzCritSecLock lock(m_section, "command");
  QzCritSecLock lockCh(m_channel.section(), "command");
  for (int i = 0; i < PROCESS_THREAD_NUMBER && !bFound; ++i) {
    for (__POSITION* pos = m_requests[i].GetHeadPosition(); pos != nullptr;) {
      CRequest* p = m_requests[i].GetNext(pos);
      if (p->m_request->unique == nTarget) {
        p->m_bInterrupted = true;
        bFound = true;
        break;
      }
    }
  }
  if (bFound && !m_channel.sendInterrupted(pReq->unique, err, sErr)) {
    return formatAndReportCriticalError(err, sErr);
  }
  return true;
}

// A body too short to hold its handle names none: the request goes by
// queue length, and its handler refuses it there (EINVAL).
int CMounterFileSystem::chooseQueue(const fuse_in_header* pReq, const char* pBody) {
  uint64_t fh = 0;
  switch (pReq->opcode) {
    case FUSE_SETATTR: {
      if (bodyLength(pReq) < sizeof(fuse_setattr_in)) break;
      auto* p = reinterpret_cast<const fuse_setattr_in*>(pBody);
      if (p->valid & FATTR_FH) fh = p->fh;
      break;
    }
    case FUSE_READ:
    case FUSE_WRITE:
    case FUSE_RELEASE:
    case FUSE_FLUSH:
    case FUSE_FSYNC:
      // Every one of them begins with fh.
      if (bodyLength(pReq) >= sizeof fh) memcpy(&fh, pBody, sizeof fh);
      break;
    case FUSE_STATFS:
      return 0;
    case FUSE_OPEN: {
      int nBest = 0, nMin = 321;
      for (int i = 0; i < PROCESS_THREAD_NUMBER; ++i) {
        TavThreadId id;
        m_threadIds.Lookup(i, id);
        int n = id.IsNotNull() ? numberOfOpenedFiles(id) : 0;
        if (n < nMin) {
          nMin = n;
          nBest = i;
        }
        if (n == 0) break;
      }
      return nBest;
    }
    default:
      break;
  }
  if (fh != 0) {
    auto* pFile = reinterpret_cast<SOpenFile*>(fh);
    if (pReq->opcode != FUSE_READ || !pFile->m_bReadsAnywhere || bodyLength(pReq) < 24 ||
        readStaysWithOpener(pFile, *reinterpret_cast<const fuse_read_in*>(pBody)))
      return pFile->m_queue;
  }
  int nBest = 0;
  for (int i = 1; i < PROCESS_THREAD_NUMBER && !m_requests[nBest].IsEmpty(); ++i) {
    if (m_requests[i].GetCount() < m_requests[nBest].GetCount()) nBest = i;
  }
  if (!m_requests[nBest].IsEmpty() || m_bWatching[nBest].load(std::memory_order_relaxed))
    return nBest;
  // An idle worker that still watches its queue takes the request at once;
  // a sleeping one must first be woken.
  for (int i = nBest + 1; i < PROCESS_THREAD_NUMBER; ++i) {
    if (m_requests[i].IsEmpty() && m_bWatching[i].load(std::memory_order_relaxed)) return i;
  }
  return nBest;
}

// Under `m_section`. A READ that goes on where the previous one ended
// (the kernel's read-ahead of a sequential reader) stays in order on the
// opener's descriptor, whose reads ahead follow it; so does any READ
// while the opener's queue is empty.
bool CMounterFileSystem::readStaysWithOpener(SOpenFile* pFile, const fuse_read_in& in) {
  const bool bGoesOn = in.offset == pFile->m_nReadEnd;
  pFile->m_nReadEnd = in.offset + in.size;
  return bGoesOn || m_requests[pFile->m_queue].IsEmpty();
}

void CMounterFileSystem::queueRequest(CRequest* pReq) {
  QzCritSecLock lock(m_section, nullptr);
  int nIndex = chooseQueue(pReq->m_request, pReq->m_body);
  pReq->m_queue = nIndex;
  bool bWasEmpty = m_requests[nIndex].IsEmpty();
  m_requests[nIndex].AddTail(pReq);
  m_nArrivals[nIndex].fetch_add(1, std::memory_order_release);
  startThread(nIndex);
  lock.Unlock(nullptr);
  if (bWasEmpty) {
    TavTermErr err;
    CStr sErr;
    m_events[nIndex].SetEvent(err, sErr);
  }
}
