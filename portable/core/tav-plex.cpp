// tav-plex.cpp: allocation and release of node block chains.
#include "portable/core/tav-plex.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace TAV {

CTavPlex* CTavPlex::Create(CTavPlex*& pHead, size_t nMax, size_t cbElement) {
  // An oversized request must fail cleanly rather than wrap into a short
  // block whose slots the caller would then overrun.
  if (cbElement != 0 && nMax > (SIZE_MAX - 2 * kTavPlexAlign) / cbElement) return nullptr;
  // aligned_alloc wants a multiple of the alignment.
  size_t nBytes = sizeof(CTavPlex) + nMax * cbElement;
  nBytes = (nBytes + kTavPlexAlign - 1) / kTavPlexAlign * kTavPlexAlign;
  void* pMem = std::aligned_alloc(kTavPlexAlign, nBytes);
  if (pMem == nullptr) return nullptr;
  std::memset(pMem, 0, nBytes);
  CTavPlex* pBlock = static_cast<CTavPlex*>(pMem);
  pBlock->m_pNextBlock = pHead;
  pHead = pBlock;
  return pBlock;
}

void CTavPlex::FreeDataChain() {
  CTavPlex* pBlock = this;
  while (pBlock != nullptr) {
    CTavPlex* pNext = pBlock->m_pNextBlock;
    std::free(pBlock);
    pBlock = pNext;
  }
}

}  // namespace TAV
