// tav-string.cpp: the string manager, the nil block, the process-wide empty
// strings and the compiled instances of the 8-bit and 16-bit string class.
#include "portable/core/tav-string.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <new>

namespace TAV {
namespace {

// The size rule: the heap bytes and the capacity of a block for nChars
// characters of nCharSize bytes. False when the capacity would not fit the
// 32-bit field (the count is then too large to allocate).
bool BlockSizeFor(int nChars, int nCharSize, size_t* pnBytes, int* pnAllocLength) {
  const size_t nCharsU = nChars < 0 ? 0 : static_cast<size_t>(nChars);
  const size_t nSize = static_cast<size_t>(nCharSize);
  const size_t nBytes = tav_align_up((nCharsU + 1) * nSize + sizeof(CStringData), 8);
  const size_t nAlloc = (nBytes - sizeof(CStringData)) / nSize - 1;
  if (nAlloc > static_cast<size_t>(INT_MAX)) return false;
  *pnBytes = nBytes;
  *pnAllocLength = static_cast<int>(nAlloc);
  return true;
}

}  // namespace

bool CTavStringMgr::s_bWipeoutOnFree = false;

void CStringData::Lock() noexcept {
  TAV_ASSERT(m_nRefs == 1 || m_nRefs < 0);
  if (m_nRefs > 1) return;  // never lock a block that others read
  --m_nRefs;
  if (m_nRefs == 0) m_nRefs = -1;
}

void CStringData::SetDataLength(int nLength) noexcept {
  TAV_ASSERT(nLength >= 0);
  TAV_ASSERT(m_nAllocLength >= 0 && nLength <= m_nAllocLength);
  if (nLength < 0 || m_nAllocLength < 0 || nLength > m_nAllocLength) return;
  m_nDataLength = nLength;
}

CStringData* CTavStringMgr::Allocate(int nChars, int nCharSize) {
  TAV_ASSERT(nChars >= 0);
  if (nChars < 0) return nullptr;
  size_t nBytes;
  int nAllocLength;
  if (!BlockSizeFor(nChars, nCharSize, &nBytes, &nAllocLength)) return nullptr;
  void* p = std::malloc(nBytes);
  if (p == nullptr) return nullptr;
  return new (p) CStringData(0, nAllocLength, 1);
}

CStringData* CTavStringMgr::Reallocate(CStringData* pData, int nChars, int nCharSize) {
  TAV_ASSERT(nChars > 0);
  TAV_ASSERT(!pData->IsShared());
  if (nChars <= 0 || pData->IsShared() || pData->IsStatic()) return nullptr;
  size_t nBytes;
  int nAllocLength;
  if (!BlockSizeFor(nChars, nCharSize, &nBytes, &nAllocLength)) return nullptr;
  // The header is three plain integers, so moving the block moves it whole.
  auto* pNew = static_cast<CStringData*>(std::realloc(pData, nBytes));
  if (pNew == nullptr) return nullptr;
  pNew->m_nAllocLength = nAllocLength;
  return pNew;
}

int CTavStringMgr::GetRequiredAllocLength(int nChars, int nCharSize) {
  size_t nBytes;
  int nAllocLength;
  if (!BlockSizeFor(nChars, nCharSize, &nBytes, &nAllocLength)) return INT_MAX;
  return nAllocLength;
}

void CTavStringMgr::Free(CStringData* pData) { std::free(pData); }

void CTavStringMgr::WipeoutData(CStringData* pData, int nCharSize) {
  if (pData->IsShared() || pData->IsStatic()) return;
  std::memset(pData->data(), 0,
              static_cast<size_t>(pData->m_nAllocLength) * static_cast<size_t>(nCharSize));
}

CStringData* CTavStringMgr::GetNilData() {
  static CStaticNilStringData g_StaticNilStringData;
  return &g_StaticNilStringData;
}

template class CStringT<char>;
template class CStringT<char16_t>;

}  // namespace TAV

const TAV::CStringT<char> strEmptyA;
const TAV::CStringT<char16_t> strEmpty;

void TavReleaseFreedMemory() {}
