// tav-atomic.h: three small wrappers of atomic 32-bit integers.
//
// They belong with the socket layer's helpers but are needed as low as the
// copy callbacks, so they live here, where every layer can reach them.
// All three are relaxed: they order nothing but the integer itself.
#pragma once

#include <atomic>

namespace TAV {

inline int atomic_get(const std::atomic<int>& a) { return a.load(std::memory_order_relaxed); }
inline void atomic_set(std::atomic<int>& a, int n) { a.store(n, std::memory_order_relaxed); }
// Adds n and returns the new value.
inline int atomic_add(std::atomic<int>& a, int n) {
  return a.fetch_add(n, std::memory_order_relaxed) + n;
}

}  // namespace TAV
