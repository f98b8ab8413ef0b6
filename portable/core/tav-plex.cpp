// tav-plex.cpp: allocation and release of node block chains.
#include "portable/core/tav-plex.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace TAV {

CTavPlex* CTavPlex::Create(CTavPlex*& pHead, size_t nMax, size_t cbElement, size_t nAlign) {
  const size_t nOffset = SlotOffset(nAlign);
  // An oversized request must fail cleanly rather than wrap into a short
  // block whose slots the caller would then overrun.
  if (cbElement != 0 && nMax > (SIZE_MAX - 2 * nOffset) / cbElement) return nullptr;
  size_t cbBlock = nOffset + nMax * cbElement;
  void* pMem = nullptr;
  if (nAlign <= alignof(std::max_align_t)) {
    pMem = std::calloc(1, cbBlock);
  } else {
    cbBlock = (cbBlock + nAlign - 1) / nAlign * nAlign;  // aligned_alloc wants a multiple
    pMem = std::aligned_alloc(nAlign, cbBlock);
    if (pMem != nullptr) std::memset(pMem, 0, cbBlock);
  }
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
