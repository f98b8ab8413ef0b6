// tav-memory-stream.cpp: `CTavMemoryStream`, a `CTavStream` over bytes in
// memory. Reading walks a pointer over the caller's bytes without copying
// them; writing appends to a byte array, or, in verify mode, compares each
// written byte with the expected one and advances over it.
#include "portable/files/tav-file-gf.h"

#include <cstring>

using CStr = TAV::CStringT<char>;

CTavMemoryStream::CTavMemoryStream() : m_pTarget(&m_own) {}

CTavMemoryStream::CTavMemoryStream(CBytes& arr, bool bWrite, bool bVerify)
    : m_bWrite(bWrite), m_bVerify(bVerify), m_pTarget(&arr) {
  if (bWrite) return;
  OpenMemToRead(nullptr, 0);
  m_bVerify = bVerify;  // kept for a later `OpenMemToWrite`
}

CTavMemoryStream::CTavMemoryStream(const CBytes& arr) : m_pTarget(&m_own) {
  OpenMemToRead(arr.GetData(), arr.GetCount());
  // A stream over an empty array has nothing to read from the start.
  if (arr.GetData() == nullptr) m_bEof = true;
}

CTavMemoryStream::CTavMemoryStream(const void* p, size_t nLength) : m_pTarget(&m_own) {
  OpenMemToRead(p, nLength);
  if (p == nullptr) m_bEof = true;
}

void CTavMemoryStream::SetBytes(const void* p, size_t nLength) {
  if (p == nullptr) {
    p = m_pTarget->GetData();
    nLength = m_pTarget->GetCount();
  }
  m_pStart = static_cast<const unsigned char*>(p);
  m_pRead = m_pStart;
  m_pEnd = m_pStart == nullptr ? nullptr : m_pStart + nLength;
}

void CTavMemoryStream::OpenMemToRead(const void* p, size_t nLength) {
  SetBytes(p, nLength);
  m_bWrite = false;
  m_bVerify = false;
  m_bEof = m_pRead == m_pEnd;
}

void CTavMemoryStream::OpenMemToWrite(int nGrowBy) {
  m_pTarget->SetCount(0, nGrowBy);
  m_bWrite = true;
}

void CTavMemoryStream::OpenVerify(const void* p, size_t nLength) {
  SetBytes(p, nLength);
  m_bWrite = true;
  m_bVerify = true;
}

const unsigned char* CTavMemoryStream::GetData() const {
  return m_bWrite ? m_pTarget->GetData() : m_pStart;
}

bool CTavMemoryStream::Read(void* pBuf, size_t nLength, size_t& nRead, CStr& sMsg) {
  TAV_ASSERT(!m_bWrite);
  if (m_bEof) {
    sMsg = "Premature end of file";
    return false;
  }
  if (nLength == 0) return true;
  if (m_pStart == nullptr) {
    TAV_SOFTASSERT(m_pStart != nullptr);
    sMsg = "reading not initialized";
    return false;
  }
  size_t nLeft = static_cast<size_t>(m_pEnd - m_pRead);
  size_t n = nLeft < nLength ? nLeft : nLength;
  if (pBuf != nullptr && n > 0) memcpy(pBuf, m_pRead, n);
  m_pRead += n;
  nRead = n;
  if (n < nLength) m_bEof = true;
  return true;
}

bool CTavMemoryStream::Write(const void* pBuf, size_t nLength, CStr&) {
  TAV_ASSERT(m_bWrite);
  if (nLength == 0) return true;
  if (!m_bVerify) {
    size_t nOld = m_pTarget->GetCount();
    if (!m_pTarget->SetCount(nOld + nLength)) return false;
    memcpy(m_pTarget->GetData() + nOld, pBuf, nLength);
    return true;
  }
  size_t nLeft = m_pStart == nullptr ? 0 : static_cast<size_t>(m_pEnd - m_pRead);
  bool bSame = nLeft >= nLength && memcmp(m_pRead, pBuf, nLength) == 0;
  TAV_SOFTASSERT(bSame);
  if (!bSame) return false;
  m_pRead += nLength;
  return true;
}

bool CTavMemoryStream::Seek(long nOffset, int nOrigin, CStr& sMsg) {
  TAV_ASSERT(!m_bWrite);
  if (m_pStart == nullptr) {
    sMsg = "reading not initialized";
    return false;
  }
  // Computed as signed distances from the start so that no pointer is
  // formed outside the bytes.
  int64_t nSize = m_pEnd - m_pStart;
  int64_t nPos;
  switch (nOrigin) {
    case TavSeekBegin:
      nPos = nOffset;
      break;
    case TavSeekCurrent:
      nPos = (m_pRead - m_pStart) + nOffset;
      break;
    case TavSeekEnd:
      nPos = nSize - nOffset;
      break;
    default:
      TAV_ASSERT(nOrigin >= 0 && nOrigin <= 2);
      return false;
  }
  bool bInside = nPos >= 0 && nPos <= nSize;
  if (nPos < 0) nPos = 0;
  if (nPos > nSize) nPos = nSize;
  m_pRead = m_pStart + nPos;
  return bInside;
}

int64_t CTavMemoryStream::GetLength() {
  if (m_bWrite) return static_cast<int64_t>(m_pTarget->GetCount());
  return m_pEnd - m_pStart;
}

int64_t CTavMemoryStream::GetPosition() {
  if (m_bWrite) return static_cast<int64_t>(m_pTarget->GetCount());
  return m_pRead - m_pStart;
}

bool CTavMemoryStream::EndOfFile() const {
  TAV_ASSERT(!m_bWrite);
  return m_bEof;
}
