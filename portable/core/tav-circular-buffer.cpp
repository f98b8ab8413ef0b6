// tav-circular-buffer.cpp: the ring buffer's copying and in-place access.
#include "portable/core/tav-circular-buffer.h"

#include <cstring>
#include <new>

void TavCircularBuffer::CopyFrom(const TavCircularBuffer& other) {
  if (&other == this) return;
  Release();
  if (other.m_pData == nullptr || other.m_nCapacity == 0) return;
  if (!Allocate(other.m_nCapacity)) return;
  memcpy(m_pData, other.m_pData, m_nCapacity);
  m_nWritePos = other.m_nWritePos;
  m_nReadPos = other.m_nReadPos;
  m_nAvailable = other.m_nAvailable;
}

void TavCircularBuffer::Release() noexcept {
  delete[] m_pData;
  m_pData = nullptr;
  m_nWritePos = m_nReadPos = m_nCapacity = m_nAvailable = 0;
}

bool TavCircularBuffer::Allocate(unsigned long nSize) {
  Release();
  if (nSize == 0) return true;
  m_pData = new (std::nothrow) unsigned char[nSize];
  if (m_pData == nullptr) return false;
  m_nCapacity = nSize;
  return true;
}

bool TavCircularBuffer::Write(const void* pSrc, unsigned long nCount) {
  if (nCount == 0) return true;
  if (pSrc == nullptr || nCount > GetFree()) return false;
  const unsigned long nFirst =
      nCount < m_nCapacity - m_nWritePos ? nCount : m_nCapacity - m_nWritePos;
  memcpy(m_pData + m_nWritePos, pSrc, nFirst);
  memcpy(m_pData, static_cast<const unsigned char*>(pSrc) + nFirst, nCount - nFirst);
  m_nWritePos = (m_nWritePos + nCount) % m_nCapacity;
  m_nAvailable += nCount;
  return true;
}

unsigned long TavCircularBuffer::Read(void* pDst, unsigned long nCount) {
  if (pDst == nullptr || nCount == 0 || m_nAvailable == 0) return 0;
  const unsigned long nTake = nCount < m_nAvailable ? nCount : m_nAvailable;
  const unsigned long nFirst = nTake < m_nCapacity - m_nReadPos ? nTake : m_nCapacity - m_nReadPos;
  memcpy(pDst, m_pData + m_nReadPos, nFirst);
  memcpy(static_cast<unsigned char*>(pDst) + nFirst, m_pData, nTake - nFirst);
  m_nReadPos = (m_nReadPos + nTake) % m_nCapacity;
  m_nAvailable -= nTake;
  return nTake;
}

unsigned char* TavCircularBuffer::PrepareWrite(unsigned long& nLength) noexcept {
  const unsigned long nFree = GetFree();
  if (nFree == 0) {
    nLength = 0;
    return nullptr;
  }
  const unsigned long nToEnd = m_nCapacity - m_nWritePos;
  nLength = nFree < nToEnd ? nFree : nToEnd;
  return m_pData + m_nWritePos;
}

bool TavCircularBuffer::CommitWrite(unsigned long nCount) noexcept {
  if (nCount == 0) return true;
  unsigned long nRun = 0;
  if (PrepareWrite(nRun) == nullptr || nRun < nCount) return false;
  m_nWritePos += nCount;
  if (m_nWritePos == m_nCapacity) m_nWritePos = 0;
  m_nAvailable += nCount;
  return true;
}

const unsigned char* TavCircularBuffer::PrepareRead(unsigned long& nLength) const noexcept {
  if (m_nAvailable == 0) {
    nLength = 0;
    return nullptr;
  }
  const unsigned long nToEnd = m_nCapacity - m_nReadPos;
  nLength = m_nAvailable < nToEnd ? m_nAvailable : nToEnd;
  return m_pData + m_nReadPos;
}

bool TavCircularBuffer::CommitRead(unsigned long nCount) noexcept {
  if (nCount == 0) return true;
  unsigned long nRun = 0;
  if (PrepareRead(nRun) == nullptr || nRun < nCount) return false;
  m_nReadPos += nCount;
  if (m_nReadPos == m_nCapacity) m_nReadPos = 0;
  m_nAvailable -= nCount;
  return true;
}
