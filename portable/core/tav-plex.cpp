// tav-plex.cpp: allocation and release of node block chains.
#include "portable/core/tav-plex.h"

#include <cstdint>
#include <cstdlib>

namespace TAV {

CTavPlex* CTavPlex::Create(CTavPlex*& pHead, size_t nMax, size_t cbElement) {
  // An oversized request must fail cleanly rather than wrap into a short
  // block whose slots the caller would then overrun.
  if (cbElement != 0 && nMax > (SIZE_MAX - sizeof(CTavPlex)) / cbElement) return nullptr;
  void* pMem = std::calloc(1, sizeof(CTavPlex) + nMax * cbElement);
  if (pMem == nullptr) return nullptr;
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
