// tav-mem-buf.h: `CTavMemBuf`, a heap byte block for transfer buffers.
//
// File copies, whole-file reads, uploads and forwarding move data through
// blocks of a fixed usable length; a block may carry spare bytes behind
// that length, room a caller may use to terminate or extend what it read.
// The contents are not initialised. A buffer is owned by one object or by
// an auto pointer (`TAV::CTavAutoPtr<CTavMemBuf>`) and is never copied.
//
// Thread-safety: none; a buffer is used by one thread at a time.
#pragma once

#include <cstdint>

class CTavMemBuf {
 public:
  // A block of nLen + nSpare bytes, of which nLen are the usable length.
  // Raises `TAV::CTavMemoryException` when the block cannot be allocated.
  CTavMemBuf(uint32_t nLen, uint32_t nSpare);
  ~CTavMemBuf();
  CTavMemBuf(const CTavMemBuf&) = delete;
  CTavMemBuf& operator=(const CTavMemBuf&) = delete;

  // The block: nLen + nSpare bytes, never null.
  unsigned char* GetBuf() const { return m_pData; }
  // The usable length.
  uint32_t GetLen() const { return m_nLen; }

  // The byte at nIndex. An index at or beyond the usable length is the
  // fatal assertion "nIndex < m_nLen"; when an installed assertion hook
  // lets the program go on, `TAV::CTavInvalidArgException` is raised
  // instead of reaching outside the block.
  unsigned char& operator[](uint32_t nIndex);

 private:
  unsigned char* m_pData;  // owned; nLen + nSpare bytes
  uint32_t m_nLen;         // usable length in bytes
};
