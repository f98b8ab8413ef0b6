// tav-tls.h: `CTavTls`, an array of pointer-sized slots per thread under
// one process-wide key, and the library's instance `t_tls` (4 slots) with
// its free functions. The file server keeps per-thread impersonation state
// in slots 0 and 1.
//
// A thread's array is made on its first use and freed only by
// `DetachThread` on that thread (the key has no destructor function).
//
// Thread-safety: each thread touches only its own array; the key is made
// and deleted while no other thread uses it.
#pragma once

#include <pthread.h>

#include <cstdint>

class CTavTls {
 public:
  // Makes the key and attaches the constructing thread.
  explicit CTavTls(int32_t nSlots);
  // Detaches the destroying thread and deletes the key.
  ~CTavTls();
  CTavTls(const CTavTls&) = delete;
  CTavTls& operator=(const CTavTls&) = delete;

  // The calling thread's array, made with `nSlots` null slots when it has
  // none.
  void** AttachThread(int32_t nSlots);
  // The slot's value (null for a thread that never set it). REQUIRES:
  // 0 <= nIndex < the slot count.
  void* GetValue(int nIndex);
  void SetValue(int nIndex, void* pValue);
  // Frees the calling thread's array.
  void DetachThread();

 private:
  pthread_key_t m_key;
  int32_t m_nSlots;
  bool m_bIsValid = false;
};

extern CTavTls t_tls;

void SetThreadLocalVariable(int nIndex, void* pValue);
const void* GetThreadLocalVariable(int nIndex);
void DetachThreadLocalVariable();
