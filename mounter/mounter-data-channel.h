// mounter-data-channel.h: `CDataChannel`, the descriptor of one mounted
// volume's FUSE device ("/dev/fuse") and the reply records written to it.
//
// Wire format: the FUSE kernel protocol as Linux defines it in
// <linux/fuse.h>. A read returns exactly one request: the 40-byte
// `fuse_in_header` followed by the opcode's body. A reply is the 16-byte
// `fuse_out_header` (length, error as minus an errno or 0, the request's
// unique id) followed by the payload, written with one gathering write.
//
// Answered mark. The mounter keeps the last 32-bit word of its own copy of
// each request header (`total_extlen` and `padding`, which are 0 because
// no extension is negotiated) as the request's answered mark: 0 as
// received, 1 once a reply operation wrote the reply (or, for requests
// without a reply, once `sendEof` marked it). `ticketProcessed` reads it.
//
// Requests the kernel no longer waits for. When the kernel has dropped a
// request (its caller was killed, or the reply raced an interrupt), the
// write of its reply fails with ENOENT; that reply counts as delivered, so
// one late reply never ends the volume.
//
// Thread-safety: the request thread reads; it and the sixteen workers write
// replies at the same time. Every write holds the channel's critical
// section, so a reply is one uninterrupted write.
#pragma once

#include <linux/fuse.h>
#include <sys/uio.h>

#include <cstdint>
#include <cstring>

#include "portable/core/tav-base.h"
#include "portable/core/tav-string.h"
#include "portable/sys/tav-lock.h"

// The error kind of a receive that waited 2 seconds without a request.
constexpr TavErrType kErrDeviceTimeout = static_cast<TavErrType>(12);

// The answered mark of a request header (see the file comment).
inline uint32_t ticketProcessed(const fuse_in_header* pReq) {
  uint32_t n = 0;
  memcpy(&n, reinterpret_cast<const char*>(pReq) + 36, sizeof n);
  return n;
}
inline void setTicketProcessed(fuse_in_header* pReq, uint32_t n) {
  memcpy(reinterpret_cast<char*>(pReq) + 36, &n, sizeof n);
}

class CDataChannel {
 public:
  CDataChannel() : m_cs("CDataChannel") {}
  // `destroy`, its error dropped.
  ~CDataChannel();
  CDataChannel(const CDataChannel&) = delete;
  CDataChannel& operator=(const CDataChannel&) = delete;

  // Takes over an open descriptor of the device (closes one held before).
  void attach(int fd);
  int descriptor() const { return m_fd; }
  // The errno of the last failed `receive` (ENODEV: the volume was
  // unmounted, the orderly end of a FUSE mount).
  int lastErrno() const { return m_nLastErrno; }

  // One request of at least 40 bytes into `pBuf` (`nSize` bytes), from a
  // descriptor of any number. Waits at most 2 seconds for it: then false with kind 12 and "cannot receive
  // command from drive, timeout" and `nReceived` -1. EINTR, EAGAIN and
  // ENOENT (a request interrupted before it was read) are retried. Other
  // failures (kind 6, `lastErrno` set): "cannot receive command from
  // driver (ENODEV) %i", "cannot receive command from driver %i",
  // "command should be at least size %i, but received size %i, channel =
  // %i".
  bool receive(void* pBuf, size_t nSize, ssize_t& nReceived, TavTermErr& err,
               TAV::CStringT<char>& sErr);
  // One gathering write of the parts under the section. Failures:
  // "cannot answer to a command to driver %i" (with the errno), "cannot
  // answer to a command to driver %i, wrong size" (a short write).
  bool send(const struct iovec* pParts, int nParts, TavTermErr& err, TAV::CStringT<char>& sErr);

  // The replies. Each takes the request for its unique id, writes one reply
  // and marks the request answered on success (see the file comment).
  // `sendErr` with errno 0 is a plain success without payload.
  bool sendErr(fuse_in_header* pReq, int nErrno, TavTermErr& err, TAV::CStringT<char>& sErr);
  // EINTR for a unique id; marks nothing.
  bool sendInterrupted(uint64_t nUnique, TavTermErr& err, TAV::CStringT<char>& sErr);
  bool sendEntry(fuse_in_header* pReq, const fuse_entry_out& entry, TavTermErr& err,
                 TAV::CStringT<char>& sErr);
  bool sendOpen(fuse_in_header* pReq, const fuse_open_out& open, TavTermErr& err,
                TAV::CStringT<char>& sErr);
  // The bytes as they are; a count of 0 is an empty payload.
  bool sendBuf(fuse_in_header* pReq, const void* pData, size_t nCount, TavTermErr& err,
               TAV::CStringT<char>& sErr);
  bool sendAttr(fuse_in_header* pReq, const fuse_attr_out& attr, TavTermErr& err,
                TAV::CStringT<char>& sErr);
  bool sendWritten(fuse_in_header* pReq, uint32_t nCount, TavTermErr& err,
                   TAV::CStringT<char>& sErr);
  bool sendStatFs(fuse_in_header* pReq, const fuse_kstatfs& st, TavTermErr& err,
                  TAV::CStringT<char>& sErr);
  bool sendXAttrLength(fuse_in_header* pReq, uint32_t nSize, TavTermErr& err,
                       TAV::CStringT<char>& sErr);
  // The INIT reply; `nSize` bytes of `init` (the record's size for the
  // protocol minor version answered).
  bool sendInit(fuse_in_header* pReq, const fuse_init_out& init, size_t nSize, TavTermErr& err,
                TAV::CStringT<char>& sErr);
  // Writes nothing; marks the request answered (FORGET, BATCH_FORGET).
  bool sendEof(fuse_in_header* pReq);

  // Closes the descriptor. True with none. A failed close: "cannot close
  // data channel %i" and the descriptor stays.
  bool destroy(TavTermErr& err, TAV::CStringT<char>& sErr);

  // Entered by the dispatcher around its interrupt bookkeeping.
  QzAutoCriticalSection& section() { return m_cs; }

 private:
  bool reply(fuse_in_header* pReq, int nErrno, const void* pData, size_t nCount, const char* pszTag,
             TavTermErr& err, TAV::CStringT<char>& sErr);

  int m_fd = -1;
  int m_nLastErrno = 0;
  QzAutoCriticalSection m_cs;
};
