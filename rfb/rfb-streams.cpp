// rfb-streams.cpp: typed readers and writers, the read-ahead and write
// buffers, the gates and the socket stream.
#include "rfb/rfb-streams.h"

#include <poll.h>

#include <algorithm>
#include <cstring>

#include "portable/net/tav-socket.h"

namespace TAV_VNC {

// Carries bytes between the socket and the protocol code. A single `read` or `write` may handle
// less than asked and tells the count in `done`; `readFully` and `writeFully` repeat it until all
// is through, and the integer methods build on them, high byte first. In between, the read-ahead
// stream turns small reads into large ones, and the write buffer holds small writes until it would
// fill up or is flushed.
bool MemoryInputStream::read(void* p, uint64_t n, uint64_t& done, TavTermErr& err, CStr& sErr) {
  done = 0;
  if (m_left == 0) {
    err = TavTErr_Failure;
    sErr = "End of stream reached";
    return false;
  }
  const uint64_t c = std::min(n, m_left);
  // `m_left` counts down, so the position follows from it: size 10 with 3 left reads from offset
  // 7, and a request for 8 yields 3.
  memcpy(p, m_data + (m_size - m_left), c);
  m_left -= c;
  done = c;
  return true;
}

bool TypedInputStream::readFully(void* p, uint64_t n, TavTermErr& err, CStr& sErr) {
  uint8_t* q = static_cast<uint8_t*>(p);
  uint64_t total = 0;
  while (total < n) {
    uint64_t done = 0;
    // On failure the bytes read so far are used up and stay in `p`; the caller learns only that
    // the whole is incomplete.
    if (!read(q + total, n - total, done, err, sErr)) return false;
    total += done;
  }
  return true;
}

bool TypedInputStream::readUInt8(uint8_t& v, TavTermErr& err, CStr& sErr) {
  uint8_t b;
  // The result is set only on success; the other integer readers do the same.
  if (!readFully(&b, 1, err, sErr)) return false;
  v = b;
  return true;
}

bool TypedInputStream::readInt8(int8_t& v, TavTermErr& err, CStr& sErr) {
  uint8_t b;
  if (!readUInt8(b, err, sErr)) return false;
  v = static_cast<int8_t>(b);
  return true;
}

bool TypedInputStream::readUInt16(uint16_t& v, TavTermErr& err, CStr& sErr) {
  uint8_t b[2];
  if (!readFully(b, 2, err, sErr)) return false;
  v = static_cast<uint16_t>(b[0] << 8 | b[1]);
  return true;
}

bool TypedInputStream::readInt16(int16_t& v, TavTermErr& err, CStr& sErr) {
  uint16_t u;
  if (!readUInt16(u, err, sErr)) return false;
  v = static_cast<int16_t>(u);
  return true;
}

bool TypedInputStream::readUInt32(uint32_t& v, TavTermErr& err, CStr& sErr) {
  uint8_t b[4];
  if (!readFully(b, 4, err, sErr)) return false;
  // Widened before the shift, since a top byte of 0x80 or more would not fit a signed int. Bytes
  // 0, 0, 1, 44 give 300.
  v = uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | b[3];
  return true;
}

bool TypedInputStream::readInt32(int32_t& v, TavTermErr& err, CStr& sErr) {
  uint32_t u;
  if (!readUInt32(u, err, sErr)) return false;
  v = static_cast<int32_t>(u);
  return true;
}

bool TypedOutputStream::writeFully(const void* p, uint64_t n, TavTermErr& err, CStr& sErr) {
  const uint8_t* q = static_cast<const uint8_t*>(p);
  uint64_t total = 0;
  while (total < n) {
    uint64_t done = 0;
    if (!write(q + total, n - total, done, err, sErr)) return false;
    total += done;
  }
  return true;
}

bool TypedOutputStream::writeUInt16(uint16_t v, TavTermErr& err, CStr& sErr) {
  const uint8_t b[2] = {uint8_t(v >> 8), uint8_t(v)};
  return writeFully(b, 2, err, sErr);
}

bool TypedOutputStream::writeUInt32(uint32_t v, TavTermErr& err, CStr& sErr) {
  const uint8_t b[4] = {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)};
  return writeFully(b, 4, err, sErr);
}

ReadAheadInputStream::ReadAheadInputStream(InputStream* pSource)
    : m_source(pSource), m_buffer(kMinBuffer, 0) {}

bool ReadAheadInputStream::read(void* p, uint64_t n, uint64_t& done, TavTermErr& err,
                                CStr& sErr) {
  done = 0;
  uint8_t* q = static_cast<uint8_t*>(p);
  if (m_buffered == 0) m_pos = 0;
  // A request for 0 bytes ends here too, without touching the source.
  if (n <= m_buffered) {
    memcpy(q, m_buffer.data() + m_pos, n);
    m_pos += n;
    m_buffered -= n;
    done = n;
    return true;
  }
  const uint64_t c = m_buffered;
  if (c) memcpy(q, m_buffer.data() + m_pos, c);
  // The buffer counts as empty before the source is asked, so after a failure the bytes already
  // handed over, reported in `done`, are not delivered twice.
  m_buffered = 0;
  m_pos = 0;
  // What is still asked fills the buffer at least: it is read straight into
  // the caller's memory instead of passing through the buffer.
  if (n - c >= kMinBuffer) {
    uint64_t got = 0;
    const bool bOk = m_source.read(q + c, n - c, got, err, sErr);
    done = c + got;
    return bOk;
  }
  // The buffer holds nothing now, so resizing loses no data. It grows past the minimum only while
  // more than that is waiting, up to `kMaxBuffer`.
  if (m_buffer.size() > kMinBuffer) m_buffer.resize(kMinBuffer);
  const uint64_t waiting = m_source.available();
  if (waiting > kMinBuffer) m_buffer.resize(std::min(waiting, kMaxBuffer));
  uint64_t got = 0;
  if (!m_source.read(m_buffer.data(), m_buffer.size(), got, err, sErr)) {
    done = c;
    return false;
  }
  // With n = 10, c = 4 and got = 100, 6 bytes go to the caller and 94 stay, starting at position
  // 6.
  const uint64_t take = std::min(n - c, got);
  memcpy(q + c, m_buffer.data(), take);
  m_buffered = got - take;
  m_pos = m_buffered ? take : 0;
  done = c + take;
  return true;
}

WriteBufferOutputStream::~WriteBufferOutputStream() {
  TavTermErr err;
  CStr sErr;
  // The sink must still exist here, and an error has nowhere to go; a caller who needs the result
  // flushes first.
  flush(err, sErr);
}

bool WriteBufferOutputStream::write(const void* p, uint64_t n, uint64_t& done, TavTermErr& err,
                                    CStr& sErr) {
  done = 0;
  if (m_fill + n < kBufferSize) {
    memcpy(m_buffer.data() + m_fill, p, n);
    m_fill += n;
  } else {
    // Older bytes leave first to keep the order; then the new block goes straight to the sink,
    // whatever its size.
    if (!flush(err, sErr)) return false;
    if (!m_sink.writeFully(p, n, err, sErr)) return false;
  }
  done = n;
  return true;
}

bool WriteBufferOutputStream::flush(TavTermErr& err, CStr& sErr) {
  if (!m_sink.writeFully(m_buffer.data(), m_fill, err, sErr)) return false;
  m_fill = 0;
  return true;
}

RfbOutputGate::RfbOutputGate(OutputStream* pSocketSide)
    : TypedOutputStream(nullptr), m_buffer(std::make_unique<WriteBufferOutputStream>(pSocketSide)) {
  // The base is constructed before `m_buffer`, so it starts with null and gets its sink here.
  m_sink = m_buffer.get();
}

RfbOutputGate::~RfbOutputGate() = default;

SocketStream::SocketStream(vSocket* pSocket) : m_socket(pSocket) {
  if (!m_socket) TavAssertFailedLine("SocketStream", __LINE__, 0, "m_socket != __null", 1);
}

namespace {
// Waits until the descriptor is ready for `nEvents` or is closed. The
// slices let a shut-down connection be noticed even if poll missed it.
void WaitForSocket(vSocket* s, short nEvents, const std::function<void()>* pBeforeWait = nullptr) {
  const int fd = s->GetSocketDescriptor();
  if (fd < 0 || !s->IsSockConnected()) return;
  pollfd pfd{fd, nEvents, 0};
  if (pBeforeWait && *pBeforeWait) {
    // A look without waiting comes first, so the hook runs only when nothing is ready yet.
    if (poll(&pfd, 1, 0) != 0) return;
    (*pBeforeWait)();
  }
  // Only a timeout gives 0; readiness, a hang-up or an error ends the loop.
  while (poll(&pfd, 1, 1000) == 0) {
    if (!s->IsSockConnected() || s->WasAborted()) return;
  }
}
}  // namespace

bool SocketStream::read(void* p, uint64_t n, uint64_t& done, TavTermErr& err, CStr& sErr) {
  done = 0;
  const uint32_t nAsk = static_cast<uint32_t>(std::min<uint64_t>(n, 0x7FFFFFFF));
  bool bEnd = false, bWantRead = false, bWantWrite = false;
  uint32_t nGot = 0;
  // Returns before the wait, which would otherwise block for data nobody asked for.
  if (nAsk == 0) return true;
  WaitForSocket(m_socket, POLLIN, &m_beforeWait);
  if (!m_socket->PhysRecvBuf(p, nAsk, nGot, bEnd, false, bWantRead, bWantWrite, err, sErr))
    return false;
  // The end counts as a failure; a success with 0 bytes would keep `readFully` looping.
  if (bEnd) {
    err = TavTErr_Failure;
    sErr = "vSocket::PhysRecvBuf: EOF";
    return false;
  }
  done = nGot;
  return true;
}

uint64_t SocketStream::available() { return m_socket->BytesReadyToReceive(); }

bool SocketStream::write(const void* p, uint64_t n, uint64_t& done, TavTermErr& err, CStr& sErr) {
  done = 0;
  if (n == 0) return true;
  if (!m_socket->IsSockConnected()) {
    err = TavTErr_Failure;
    sErr = "Cannot Send on disconnected socket";
    return false;
  }
  bool bWantRead = false, bWantWrite = false;
  uint32_t nWritten = 0;
  const uint32_t nAsk = static_cast<uint32_t>(std::min<uint64_t>(n, 0x7FFFFFFF));
  if (!m_socket->PhysSendBuf(p, nAsk, false, bWantRead, bWantWrite, nWritten, err, sErr))
    return false;
  // Nothing was taken, so this waits for room and returns true with `done` 0; `writeFully` then
  // tries again without spinning.
  if (nWritten == 0) WaitForSocket(m_socket, POLLOUT);
  done = nWritten;
  return true;
}

void SocketStream::close() { m_socket->DisconnectAbort("RFB connection closed"); }

}  // namespace TAV_VNC
