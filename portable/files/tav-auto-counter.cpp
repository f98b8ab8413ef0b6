// tav-auto-counter.cpp: the atomic steps of the scoped counter.
#include "portable/files/tav-auto-counter.h"

#include <atomic>

// The counter is a plain integer field of its owner (the hash map keeps its
// lock count as an ordinary int32_t), so the atomic operations go through
// std::atomic_ref rather than requiring an atomic type of the owner.

CAutoCounter::CAutoCounter(int32_t& nCounter) : m_pnCounter(&nCounter) {
  std::atomic_ref<int32_t>(nCounter).fetch_add(1);
}

void CAutoCounter::Detach() {
  if (m_pnCounter == nullptr) return;
  std::atomic_ref<int32_t>(*m_pnCounter).fetch_sub(1);
  m_pnCounter = nullptr;
}

int32_t CAutoCounter::Attach(int32_t& nCounter) {
  Detach();
  m_pnCounter = &nCounter;
  return std::atomic_ref<int32_t>(nCounter).fetch_add(1) + 1;
}
