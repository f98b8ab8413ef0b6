// rfb-streams.h: the byte streams of an RFB connection.
//
// Two interfaces (`InputStream`, `OutputStream`), the typed big-endian
// readers and writers over them, a memory reader, a read-ahead buffer for
// the receive side, a write buffer for the send side, the two gates the
// session uses and `SocketStream`, which puts a `vSocket` behind the
// interfaces. Every operation returns true on success and otherwise fills
// the error kind and text; nothing throws. The streams take no locks: the
// input gate has one reader (the protocol thread), and every sender holds
// the output gate's lock for a whole message and its flush.
//
//   SocketStream sock(&s);
//   ReadAheadInputStream ahead(&sock);
//   RfbInputGate in(&ahead);
//   RfbOutputGate out(&sock);
//   uint32_t v;
//   if (!in.readUInt32(v, err, sErr)) return false;
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "portable/core/tav-base.h"
#include "portable/core/tav-string.h"
#include "rfb/rfb-runtime.h"

class vSocket;

namespace TAV_VNC {

using CStr = TAV::CStringT<char>;

class InputStream {
 public:
  virtual ~InputStream() = default;
  // Reads at most `n` bytes; `done` is the count read, which may be 0.
  virtual bool read(void* p, uint64_t n, uint64_t& done, TavTermErr& err, CStr& sErr) = 0;
  // Bytes that can be read without waiting.
  virtual uint64_t available() = 0;
};

class OutputStream {
 public:
  virtual ~OutputStream() = default;
  virtual bool write(const void* p, uint64_t n, uint64_t& done, TavTermErr& err, CStr& sErr) = 0;
  virtual bool flush(TavTermErr& err, CStr& sErr) = 0;
};

class DuplexStream : public InputStream, public OutputStream {
 public:
  virtual void close() = 0;
};

// Reads the caller's bytes (not owned). Past the end (also for a length of
// 0): kind 6, "End of stream reached".
class MemoryInputStream : public InputStream {
 public:
  MemoryInputStream(const void* p, uint64_t n) : m_data(static_cast<const uint8_t*>(p)), m_size(n), m_left(n) {}
  bool read(void* p, uint64_t n, uint64_t& done, TavTermErr& err, CStr& sErr) override;
  uint64_t available() override { return m_left; }
  uint64_t left() const { return m_left; }

 private:
  const uint8_t* m_data;
  uint64_t m_size;
  uint64_t m_left;
};

// Whole runs and big-endian integers over a source (not owned). A reader's
// target is written only when the whole value arrived.
class TypedInputStream : public InputStream {
 public:
  explicit TypedInputStream(InputStream* pSource) : m_source(pSource) {}
  bool read(void* p, uint64_t n, uint64_t& done, TavTermErr& err, CStr& sErr) override {
    return m_source->read(p, n, done, err, sErr);
  }
  uint64_t available() override { return m_source->available(); }

  bool readFully(void* p, uint64_t n, TavTermErr& err, CStr& sErr);
  bool readUInt8(uint8_t& v, TavTermErr& err, CStr& sErr);
  bool readInt8(int8_t& v, TavTermErr& err, CStr& sErr);
  bool readUInt16(uint16_t& v, TavTermErr& err, CStr& sErr);
  bool readInt16(int16_t& v, TavTermErr& err, CStr& sErr);
  bool readUInt32(uint32_t& v, TavTermErr& err, CStr& sErr);
  bool readInt32(int32_t& v, TavTermErr& err, CStr& sErr);

 private:
  InputStream* m_source;
};

class TypedOutputStream : public OutputStream {
 public:
  explicit TypedOutputStream(OutputStream* pSink) : m_sink(pSink) {}
  bool write(const void* p, uint64_t n, uint64_t& done, TavTermErr& err, CStr& sErr) override {
    return m_sink->write(p, n, done, err, sErr);
  }
  bool flush(TavTermErr& err, CStr& sErr) override { return m_sink->flush(err, sErr); }

  bool writeFully(const void* p, uint64_t n, TavTermErr& err, CStr& sErr);
  bool writeUInt8(uint8_t v, TavTermErr& err, CStr& sErr) { return writeFully(&v, 1, err, sErr); }
  bool writeInt8(int8_t v, TavTermErr& err, CStr& sErr) { return writeFully(&v, 1, err, sErr); }
  bool writeUInt16(uint16_t v, TavTermErr& err, CStr& sErr);
  bool writeUInt32(uint32_t v, TavTermErr& err, CStr& sErr);
  bool writeInt32(int32_t v, TavTermErr& err, CStr& sErr) {
    return writeUInt32(static_cast<uint32_t>(v), err, sErr);
  }

 protected:
  OutputStream* m_sink;
};

// Fills its buffer with what the source already holds (100,000 bytes at
// least, 10,000,000 at most) in one read. `available` counts only the
// buffered bytes.
class ReadAheadInputStream : public InputStream {
 public:
  static constexpr uint64_t kMaxBuffer = 10000000;
  static constexpr uint64_t kMinBuffer = 100000;

  explicit ReadAheadInputStream(InputStream* pSource);
  bool read(void* p, uint64_t n, uint64_t& done, TavTermErr& err, CStr& sErr) override;
  uint64_t available() override { return m_buffered; }

 private:
  TypedInputStream m_source;
  std::vector<uint8_t> m_buffer;
  uint64_t m_buffered = 0;
  uint64_t m_pos = 0;
};

// Collects writes below 100,000 bytes; a write that would reach that flushes
// the buffer and goes to the sink at once. `flush` does not flush the sink.
class WriteBufferOutputStream : public OutputStream {
 public:
  static constexpr uint64_t kBufferSize = 100000;

  explicit WriteBufferOutputStream(OutputStream* pSink) : m_sink(pSink), m_buffer(kBufferSize) {}
  ~WriteBufferOutputStream() override;
  bool write(const void* p, uint64_t n, uint64_t& done, TavTermErr& err, CStr& sErr) override;
  bool flush(TavTermErr& err, CStr& sErr) override;

 private:
  TypedOutputStream m_sink;
  std::vector<uint8_t> m_buffer;
  uint64_t m_fill = 0;
};

class RfbInputGate : public TypedInputStream {
 public:
  explicit RfbInputGate(InputStream* pSource) : TypedInputStream(pSource) {}
};

// The sending side: a sender takes the gate (it is `Lockable`) with
// `AutoLock` for the whole message and its flush.
class RfbOutputGate : public TypedOutputStream, public Lockable {
 public:
  explicit RfbOutputGate(OutputStream* pSocketSide);
  ~RfbOutputGate() override;
  void lock() override { m_lock.lock(); }
  void unlock() override { m_lock.unlock(); }

 private:
  std::unique_ptr<WriteBufferOutputStream> m_buffer;
  LocalMutex m_lock;
};

// A `vSocket` (not owned) as a duplex stream. Reads and writes never
// block the socket layer itself: they wait for the descriptor in slices
// and then take what is there, so a silent server keeps a reader waiting
// without using the processor. `close` may come from any thread: it shuts
// the connection down, and the reader's wait then fails. `setBeforeWait`
// gives a call made on the reader's thread each time a read finds nothing
// to take and is about to wait.
class SocketStream : public DuplexStream {
 public:
  explicit SocketStream(vSocket* pSocket);
  void setBeforeWait(std::function<void()> f) { m_beforeWait = std::move(f); }
  bool read(void* p, uint64_t n, uint64_t& done, TavTermErr& err, CStr& sErr) override;
  uint64_t available() override;
  bool write(const void* p, uint64_t n, uint64_t& done, TavTermErr& err, CStr& sErr) override;
  bool flush(TavTermErr&, CStr&) override { return true; }
  void close() override;

 private:
  vSocket* m_socket;
  std::function<void()> m_beforeWait;
};

}  // namespace TAV_VNC
