// mounter-data-channel.cpp: reading requests from the FUSE device and
// writing the reply records.
#include "mounter/mounter-data-channel.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

#include "mounter/mounter-services.h"

using CStr = TAV::CStringT<char>;

// Moves FUSE requests from one device descriptor into the caller's buffer and writes the answers
// back. `receive` waits for a request and checks that its header is complete. The typed replies
// pass their record to `reply`, which puts a header before it, writes both through `send` and then
// sets the answered mark in the request. `sendInterrupted` goes straight to `send`, and `sendEof`
// only sets the mark. The object owns its descriptor and closes it here or when another is
// attached; `m_cs` covers writing and marking, but not receiving.
CDataChannel::~CDataChannel() {
  TavTermErr err;
  CStr sErr;
  destroy(err, sErr);
}

// A failed close is dropped and the new descriptor takes the place of the old one regardless.
// Neither this nor `destroy` enters the section, so no other thread may be using the channel
// meanwhile.
void CDataChannel::attach(int fd) {
  TavTermErr err;
  CStr sErr;
  destroy(err, sErr);
  m_fd = fd;
}

bool CDataChannel::receive(void* pBuf, size_t nSize, ssize_t& nReceived, TavTermErr& err,
                           CStr& sErr) {
  for (;;) {
    nReceived = -1;
    // poll, not select: a process with many open files gets device
    // descriptors above FD_SETSIZE, which an fd_set cannot hold.
    struct pollfd pfd = {m_fd, POLLIN, 0};
    int rc = poll(&pfd, 1, 2000);
    if (rc < 0 && (errno == EINTR || errno == EAGAIN || errno == ENOENT)) continue;
    if (rc == 0) {
      // `m_nLastErrno` keeps its former value here, so a caller has to recognise a timeout by
      // `err`, not by `lastErrno`.
      err = kErrDeviceTimeout;
      sErr = "cannot receive command from drive, timeout";
      return false;
    }
    // `revents` is not looked at: an unmounted volume ends the poll with an error event, and this
    // read then turns it into ENODEV.
    ssize_t n = read(m_fd, pBuf, nSize);
    if (n < 0) {
      int e = errno;
      if (e == EINTR || e == EAGAIN || e == ENOENT) continue;
      m_nLastErrno = e;
      if (e == ENODEV)
        return formatLocalError(err, sErr, e, "cannot receive command from driver (ENODEV) %i",
                                m_fd);
      return formatLocalError(err, sErr, e, "cannot receive command from driver %i", m_fd);
    }
    if (n < static_cast<ssize_t>(sizeof(fuse_in_header))) {
      m_nLastErrno = EIO;
      return formatLocalError(err, sErr, EIO,
                              "command should be at least size %i, but received size %i, "
                              "channel = %i",
                              40, static_cast<int>(n), m_fd);
    }
    nReceived = n;
    return true;
  }
}

bool CDataChannel::send(const struct iovec* pParts, int nParts, TavTermErr& err, CStr& sErr) {
  // The sum of all parts is what a complete write must return; the kernel takes a reply as one
  // record, so a remainder cannot be sent later.
  size_t nTotal = 0;
  for (int i = 0; i < nParts; ++i) nTotal += pParts[i].iov_len;
  QzCritSecLock lock(m_cs, "CDataChannel::send");
  ssize_t n = writev(m_fd, pParts, nParts);
  if (n < 0 && errno == ENOENT) return true;  // the kernel no longer waits for it
  if (n < 0)
    return formatLocalError(err, sErr, errno, "cannot answer to a command to driver %i", m_fd);
  if (static_cast<size_t>(n) != nTotal) {
    TAV_SOFTASSERT(static_cast<size_t>(n) == nTotal);
    return formatLocalError(err, sErr, EIO, "cannot answer to a command to driver %i, wrong size",
                            m_fd);
  }
  return true;
}

bool CDataChannel::reply(fuse_in_header* pReq, int nErrno, const void* pData, size_t nCount,
                         const char* pszTag, TavTermErr& err, CStr& sErr) {
  fuse_out_header out;
  // The length counts the header too: an error reply is 16 bytes, and a 128-byte `fuse_entry_out`
  // gives 144. The errno goes out negated, so ENOENT (2) becomes -2.
  out.len = static_cast<uint32_t>(sizeof out + nCount);
  out.error = -nErrno;
  out.unique = pReq->unique;
  struct iovec parts[2] = {{&out, sizeof out}, {const_cast<void*>(pData), nCount}};
  // `send` enters the same section again, so it must be re-entrant. Holding it across both steps
  // keeps the write and the mark together for others who enter it.
  QzCritSecLock lock(m_cs, pszTag);
  // With no payload only the header part is passed. A failed write leaves the mark at 0, so the
  // request still counts as unanswered; a dropped one (ENOENT) is marked.
  if (!send(parts, nCount > 0 ? 2 : 1, err, sErr)) return false;
  setTicketProcessed(pReq, 1);
  return true;
}

bool CDataChannel::sendErr(fuse_in_header* pReq, int nErrno, TavTermErr& err, CStr& sErr) {
  return reply(pReq, nErrno, nullptr, 0, "CDataChannel::sendErr", err, sErr);
}

bool CDataChannel::sendInterrupted(uint64_t nUnique, TavTermErr& err, CStr& sErr) {
  fuse_out_header out = {sizeof out, -EINTR, nUnique};
  struct iovec part = {&out, sizeof out};
  QzCritSecLock lock(m_cs, "CDataChannel::sendInterrupted");
  return send(&part, 1, err, sErr);
}

bool CDataChannel::sendEntry(fuse_in_header* pReq, const fuse_entry_out& entry, TavTermErr& err,
                             CStr& sErr) {
  return reply(pReq, 0, &entry, sizeof entry, "CDataChannel::sendEntry", err, sErr);
}

bool CDataChannel::sendOpen(fuse_in_header* pReq, const fuse_open_out& open, TavTermErr& err,
                            CStr& sErr) {
  return reply(pReq, 0, &open, sizeof open, "CDataChannel::sendOpen", err, sErr);
}

bool CDataChannel::sendBuf(fuse_in_header* pReq, const void* pData, size_t nCount, TavTermErr& err,
                           CStr& sErr) {
  return reply(pReq, 0, pData, nCount, "CDataChannel::sendBuf", err, sErr);
}

bool CDataChannel::sendAttr(fuse_in_header* pReq, const fuse_attr_out& attr, TavTermErr& err,
                            CStr& sErr) {
  return reply(pReq, 0, &attr, sizeof attr, "CDataChannel::sendAttr", err, sErr);
}

bool CDataChannel::sendWritten(fuse_in_header* pReq, uint32_t nCount, TavTermErr& err, CStr& sErr) {
  fuse_write_out out = {nCount, 0};
  return reply(pReq, 0, &out, sizeof out, "CDataChannel::sendWritten", err, sErr);
}

bool CDataChannel::sendStatFs(fuse_in_header* pReq, const fuse_kstatfs& st, TavTermErr& err,
                              CStr& sErr) {
  fuse_statfs_out out;
  out.st = st;
  return reply(pReq, 0, &out, sizeof out, "CDataChannel::sendStatFs", err, sErr);
}

bool CDataChannel::sendXAttrLength(fuse_in_header* pReq, uint32_t nSize, TavTermErr& err,
                                   CStr& sErr) {
  // Answers a caller that asked only how large the value or list is; the bytes themselves go
  // through `sendBuf`.
  fuse_getxattr_out out = {nSize, 0};
  return reply(pReq, 0, &out, sizeof out, "CDataChannel::sendXAttrLength", err, sErr);
}

bool CDataChannel::sendInit(fuse_in_header* pReq, const fuse_init_out& init, size_t nSize,
                            TavTermErr& err, CStr& sErr) {
  // `nSize` may be smaller than the structure but never larger, since that many bytes are read
  // from `init`.
  return reply(pReq, 0, &init, nSize, "CDataChannel::sendInit", err, sErr);
}

bool CDataChannel::sendEof(fuse_in_header* pReq) {
  QzCritSecLock lock(m_cs, "CDataChannel::sendEof");
  setTicketProcessed(pReq, 1);
  return true;
}

bool CDataChannel::destroy(TavTermErr& err, CStr& sErr) {
  if (m_fd < 0) return true;
  // On Linux an interrupted close has already released the number. Closing again could hit a
  // descriptor another thread has just opened, so EINTR counts as closed.
  if (close(m_fd) != 0 && errno != EINTR) {
    return formatLocalError(err, sErr, errno, "cannot close data channel %i", m_fd);
  }
  m_fd = -1;
  return true;
}
