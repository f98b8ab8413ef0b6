// tav-thread.h: thread ids.
//
// Every thread of the process gets a small process-unique number, its
// thread id: not the operating system's identifier but a 64-bit count
// handed out by the library, cached per thread, printed by log and trace
// lines and stored by the locks to record who holds them. The first id of a
// process is 2; 0 (the null id) and 1 are never handed out.
//
// Thread-safety: all functions may be called from any thread.
#pragma once

#include <cstdint>

struct TavThreadId {
  int64_t m_thread_id_64 = 0;  // 0 is the null id

  TavThreadId() = default;
  TavThreadId(int64_t n) : m_thread_id_64(n) {}
  operator int64_t() const { return m_thread_id_64; }
  bool IsNull() const { return m_thread_id_64 == 0; }
};

// A new id: one more than the last handed out; never 0 or 1, never twice.
int64_t GenerateNewThreadId();
// The calling thread's id, taken on its first call and kept while it runs.
TavThreadId TavGetCurrThreadId();
