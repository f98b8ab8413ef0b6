// tav-thread.h: thread ids, thread names and the worker thread class.
//
// Every thread of the process gets a small process-unique number, its
// thread id: not the operating system's identifier but a 64-bit count
// handed out by the library, cached per thread, printed by log and trace
// lines and stored by the locks to record who holds them. The first id of a
// process is 2; 0 (the null id) and 1 are never handed out.
//
// `TavThread` wraps one POSIX thread. A derived class supplies the work by
// overriding `ThreadFuncBase`; when the work returns, the exit flags decide
// whether the object stays attached for a later join (the default), the
// thread detaches itself (`m_bSelfClose`) or the thread detaches itself and
// deletes the object (`m_bSelfDestruct`). A thread started by a `TavThread`
// carries the id its creator saw in `m_thread_id` right after the start.
//
//   class CWorker : public TavThread {
//     bool ThreadFuncBase(TavTermErr& err, TAV::CStringT<char>& sErr) override {
//       while (!m_bAskedToStop) { ... }
//       return true;
//     }
//   };
//   CWorker w;
//   if (!w.StartThread(err, sErr)) ...;
//   w.m_bAskedToStop = true;
//   w.WaitAndRelease();
//
// Thread-safety: the free functions may be called from any thread. A
// `TavThread` has no lock: one owning thread starts, waits for and releases
// it; only the four flags are shared with the worker (atomics).
#pragma once

#include <pthread.h>

#include <atomic>
#include <concepts>
#include <cstdint>

#include "portable/core/tav-base.h"
#include "portable/core/tav-string.h"
#include "portable/core/tav-traits.h"

struct TavThreadId {
  int64_t m_thread_id_64 = 0;  // 0 is the null id

  TavThreadId() = default;
  TavThreadId(int64_t n) : m_thread_id_64(n) {}
  operator int64_t() const { return m_thread_id_64; }
  void SetNull() { m_thread_id_64 = 0; }
  bool IsNull() const { return m_thread_id_64 == 0; }
  bool IsNotNull() const { return m_thread_id_64 != 0; }

  friend bool operator==(TavThreadId a, TavThreadId b) {
    return a.m_thread_id_64 == b.m_thread_id_64;
  }
  // Any integer compares with the value (a template, so that `id == 0` is
  // not ambiguous with the built-in comparison through the conversion).
  template <std::integral N>
  friend bool operator==(TavThreadId a, N n) {
    return a.m_thread_id_64 == static_cast<int64_t>(n);
  }
};

namespace TAV {

// Thread ids as container keys: hash the low 32 bits, order by signed value.
template <>
class CElementTraits<TavThreadId> : public CElementTraitsBase<TavThreadId> {
 public:
  static uint32_t Hash(const TavThreadId& id) noexcept {
    return static_cast<uint32_t>(static_cast<uint64_t>(id.m_thread_id_64));
  }
  static bool CompareElements(const TavThreadId& a, const TavThreadId& b) { return a == b; }
  static int CompareElementsOrdered(const TavThreadId& a, const TavThreadId& b) {
    if (a.m_thread_id_64 < b.m_thread_id_64) return -1;
    return a.m_thread_id_64 == b.m_thread_id_64 ? 0 : 1;
  }
};

}  // namespace TAV

// A new id: one more than the last handed out; never 0 or 1, never twice.
int64_t GenerateNewThreadId();
// The calling thread's id, taken on its first call and kept while it runs
// (a `TavThread` worker has its creator's id from its first instruction).
// After the first call one read of a thread-local value.
TavThreadId TavGetCurrThreadId();
// The process id.
uint32_t TavGetProcessId();
// Gives up the processor. On failure false, kind 6 and "sched_yield failed,
// error %i" with errno.
bool ThreadYield(TavTermErr& err, TAV::CStringT<char>& sErr);
// Names the calling thread for debuggers and `ps` (UTF-8). The system keeps
// 15 bytes: a longer name is cut before the 16th byte, at the start of a
// UTF-8 character. Null names it "". False when the system refuses.
bool TavSetCurrThreadName(const char* pszName);

class TavThread {
 public:
  TavThread() = default;
  // Releases the thread (detaches it; never waits). REQUIRES: the thread is
  // not running, or the object's `m_bSelfDestruct` is set: the thread
  // procedure reads the object when the work returns.
  virtual ~TavThread();
  TavThread(const TavThread&) = delete;
  TavThread& operator=(const TavThread&) = delete;

  // Starts `ThreadProc` on a new thread with `m_priority`. On failure false,
  // kind 6 and the message of `CreateThread`. With `m_bSelfDestruct` set
  // the object may be gone when this returns true.
  bool StartThread(TavTermErr& err, TAV::CStringT<char>& sErr);
  // Creates the native thread running `pThreadProc(pArg)`; `nPriority` is
  // not applied. A finished, unjoined thread is released first. False with
  // "CreateThread: thread has started already: <id>" (soft assertion
  // "false") while a thread runs, or with "cannot create thread". A null
  // routine is the fatal assertion "pThreadProc".
  bool CreateThread(unsigned (*pThreadProc)(void*), void* pArg, int nPriority,
                    TAV::CStringT<char>& sErr);
  // The start routine of every thread; `pArg` is the `TavThread`. Runs the
  // work and applies the exit flags; returns 0 when the work returned true.
  static unsigned ThreadProc(void* pArg);

  bool IsValid() const { return m_hThread != pthread_t(); }
  bool IsRunning() const { return IsValid() && !m_bFinished; }
  // Forgets the thread without a system call (id and handle null, stop
  // request cleared).
  void Detach();
  // Detaches the native thread if one is held (a failure is the soft
  // assertion "rc==0"), then `Detach()`. Always true.
  bool ReleaseThread();
  // Blocks until the thread ends, then `Detach()`. True at once with no
  // thread or with `m_bSelfClose`; on the thread itself the soft assertion
  // "false" and true; with `m_bSelfDestruct` the fatal assertion "FALSE".
  // Otherwise whether the join succeeded (the object is idle either way).
  bool WaitAndRelease();
  // Waiting while dispatching window messages does not exist here: true
  // with no thread, otherwise a fatal assertion ("false" on the thread
  // itself, else "FALSE") and false.
  bool MsgWaitAndRelease();

  // The work. The base reports the fatal assertion "false" and returns
  // false: derived classes override it. The error and message it fills are
  // dropped; derived classes log their own failures.
  virtual bool ThreadFuncBase(TavTermErr& err, TAV::CStringT<char>& sErr);

  // The system's thread handle; the default value while none is held.
  pthread_t m_hThread = pthread_t();
  TavThreadId m_thread_id;                   // the id of that thread; null when none
  int m_priority = 0;                        // passed to CreateThread; not applied
  bool m_bPreventSleep = false;              // for derived classes; not read here
  bool m_bComOleInit = true;                 // for derived classes; not read here
  std::atomic<bool> m_bAskedToStop{false};   // the owner asks the work to end
  std::atomic<bool> m_bFinished{false};      // the work returned, still attached
  std::atomic<bool> m_bSelfClose{false};     // the thread detaches itself at the end
  std::atomic<bool> m_bSelfDestruct{false};  // ... and deletes the object
};
