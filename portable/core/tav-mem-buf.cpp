// tav-mem-buf.cpp: the heap byte block of transfer buffers.
#include "portable/core/tav-mem-buf.h"

#include <cstddef>
#include <cstdlib>

#include "portable/core/tav-base.h"

CTavMemBuf::CTavMemBuf(uint32_t nLen, uint32_t nSpare) : m_pData(nullptr), m_nLen(nLen) {
  // Summed in size_t: a 32-bit sum could wrap to a block shorter than the
  // length the buffer reports. One byte at least, so the block is never null.
  size_t nBytes = static_cast<size_t>(nLen) + nSpare;
  m_pData = static_cast<unsigned char*>(std::malloc(nBytes != 0 ? nBytes : 1));
  if (m_pData == nullptr) TAV::ThrowMemoryException();
}

CTavMemBuf::~CTavMemBuf() {
  std::free(m_pData);
  m_pData = nullptr;
}

unsigned char& CTavMemBuf::operator[](uint32_t nIndex) {
  TAV_ASSERT(nIndex < m_nLen);
  if (nIndex >= m_nLen) TAV::ThrowInvalidArgException();
  return m_pData[nIndex];
}
