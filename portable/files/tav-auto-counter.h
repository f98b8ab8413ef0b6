// tav-auto-counter.h: a scoped counter.
//
// `CAutoCounter` raises a signed 32-bit counter by one for as long as it
// lives. Its main use is the hash map's lock counter: a caller that walks a
// `TAV::CTavMap` and removes entries behind itself holds the map still with
//
//   CAutoCounter hold(map.GetLockCounter());
//
// so that no removal shrinks the table under the walk.
//
// Thread-safety: the increment and the decrement are atomic, so several
// threads may hold counters on the same integer. The object itself is used
// by one thread.
#pragma once

#include <cstdint>

class CAutoCounter {
 public:
  // Adds one to `nCounter` and keeps a reference to it. The counter must
  // outlive this object (or its `Detach`).
  explicit CAutoCounter(int32_t& nCounter);
  // Holds no counter until `Attach`.
  CAutoCounter() : m_pnCounter(nullptr) {}
  // Detaches.
  ~CAutoCounter() { Detach(); }
  CAutoCounter(const CAutoCounter&) = delete;
  CAutoCounter& operator=(const CAutoCounter&) = delete;

  // Holds `nCounter` and adds one to it (detaching any counter held).
  // Returns the counter's value after the increment.
  int32_t Attach(int32_t& nCounter);
  // Subtracts one from the counter held and lets go of it; does nothing
  // when no counter is held (a second call is harmless).
  void Detach();

 private:
  int32_t* m_pnCounter;  // the counter held; null after Detach
};
