// tav-circular-buffer.h: `TavCircularBuffer`, the byte ring buffer between
// a producer and a consumer of a stream (socket tunnel endpoints, SSH
// channels), read and written either by copying or in place.
//
// Invariants: both positions lie below the capacity (a position that
// reaches it wraps to 0); the available count is at most the capacity; the
// free count is the capacity minus the available count; the write position
// is the read position plus the available count, modulo the capacity.
//
// In place: `PrepareWrite` offers the free run after the write position
// that does not wrap, the caller fills part of it and `CommitWrite`s what it
// wrote; `PrepareRead` and `CommitRead` do the same for reading. A run
// never wraps, so data around the end of the storage takes two rounds.
//
// Ownership: the buffer owns its storage. Thread-safety: none; the buffer
// has no lock of its own, its owner guards it.
#pragma once

class TavCircularBuffer {
 public:
  TavCircularBuffer() noexcept = default;
  TavCircularBuffer(const TavCircularBuffer& other) { CopyFrom(other); }
  TavCircularBuffer& operator=(const TavCircularBuffer& other) {
    CopyFrom(other);
    return *this;
  }
  ~TavCircularBuffer() { Release(); }

  // Becomes a copy of `other`: its capacity, unread bytes and positions. A
  // source without storage gives a buffer without storage; so does a
  // failed allocation.
  void CopyFrom(const TavCircularBuffer& other);
  // Frees the storage; every field becomes 0.
  void Release() noexcept;
  // Empties the buffer (dropping what it held) and gives it `nSize` bytes
  // of storage; 0 leaves it without storage and returns true. False when no
  // storage could be had (the buffer is then empty, without storage).
  bool Allocate(unsigned long nSize);

  // All or nothing: copies `nCount` bytes in and returns true, or writes
  // nothing and returns false for a null source or a count above the free
  // count. A count of 0 returns true.
  bool Write(const void* pSrc, unsigned long nCount);
  // Copies up to `nCount` bytes out (no more than are available) and
  // returns how many; 0 for a null destination, a count of 0 or an empty
  // buffer.
  unsigned long Read(void* pDst, unsigned long nCount);

  unsigned long GetFree() const noexcept { return m_nCapacity - m_nAvailable; }
  unsigned long GetAvailable() const noexcept { return m_nAvailable; }

  // The storage at the write position and, in `nLength`, the free bytes
  // that follow it without wrapping; null and 0 when nothing is free.
  unsigned char* PrepareWrite(unsigned long& nLength) noexcept;
  // Records `nCount` bytes written at `PrepareWrite`'s pointer; false,
  // nothing changed, when it offers fewer. A count of 0 returns true.
  bool CommitWrite(unsigned long nCount) noexcept;
  // The storage at the read position and, in `nLength`, the available
  // bytes that follow it without wrapping; null and 0 when empty.
  const unsigned char* PrepareRead(unsigned long& nLength) const noexcept;
  // Records `nCount` bytes read at `PrepareRead`'s pointer; false, nothing
  // changed, when it offers fewer. A count of 0 returns true.
  bool CommitRead(unsigned long nCount) noexcept;

 private:
  unsigned char* m_pData = nullptr;  // the storage, owned; null without storage
  unsigned long m_nWritePos = 0;     // where the next byte goes
  unsigned long m_nReadPos = 0;      // where the next byte comes from
  unsigned long m_nCapacity = 0;     // the storage's size in bytes
  unsigned long m_nAvailable = 0;    // bytes stored and not yet read
};
