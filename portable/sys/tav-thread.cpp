// tav-thread.cpp: thread ids, thread names and the worker thread class.
//
// A worker's id is chosen by its creator before the native thread exists
// and handed over in the object, so the creator can log or record the id at
// once; the thread procedure installs it as the thread's cached id before
// any work runs, and clears the cache on the way out so that whatever still
// runs on the native thread afterwards gets an id of its own.
#include "portable/sys/tav-thread.h"

#include <pthread.h>
#include <sched.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "portable/core/tav-string-util.h"

namespace {

std::atomic<int64_t> g_nTavThreadCountTotal{0};
thread_local int64_t l_nThreadId = 0;

// The kernel keeps 15 bytes of a thread name plus the terminator.
constexpr size_t kMaxThreadNameBytes = 15;

// What pthread_create starts: the library's routine, which has an unsigned
// result, and its argument. Owned by the new thread once it runs.
struct CThreadStart {
  unsigned (*pfn)(void*);
  void* pArg;
};

void* ThreadStartTrampoline(void* pStart) {
  const CThreadStart start = *static_cast<CThreadStart*>(pStart);
  delete static_cast<CThreadStart*>(pStart);
  return reinterpret_cast<void*>(static_cast<uintptr_t>(start.pfn(start.pArg)));
}

}  // namespace

int64_t GenerateNewThreadId() { return ++g_nTavThreadCountTotal + 1; }

TavThreadId TavGetCurrThreadId() {
  if (l_nThreadId == 0) l_nThreadId = GenerateNewThreadId();
  return TavThreadId(l_nThreadId);
}

uint32_t TavGetProcessId() { return static_cast<uint32_t>(getpid()); }

bool ThreadYield(TavTermErr& err, TAV::CStringT<char>& sErr) {
  if (sched_yield() == 0) return true;
  err = TavTErr_Failure;
  sErr.Format("sched_yield failed, error %i", errno);
  return false;
}

bool TavSetCurrThreadName(const char* pszName) {
  if (!pszName) pszName = "";
  char szName[kMaxThreadNameBytes + 1];
  size_t n = strnlen(pszName, kMaxThreadNameBytes + 1);
  if (n > kMaxThreadNameBytes) {
    // Step back over continuation bytes so no character is split.
    n = kMaxThreadNameBytes;
    while (n > 0 && (static_cast<unsigned char>(pszName[n]) & 0xC0) == 0x80) n--;
  }
  memcpy(szName, pszName, n);
  szName[n] = 0;
  return pthread_setname_np(pthread_self(), szName) == 0;
}

TavThread::~TavThread() { ReleaseThread(); }

bool TavThread::StartThread(TavTermErr& err, TAV::CStringT<char>& sErr) {
  if (CreateThread(&TavThread::ThreadProc, this, m_priority, sErr)) return true;
  err = TavTErr_Failure;
  return false;
}

bool TavThread::CreateThread(unsigned (*pThreadProc)(void*), void* pArg, int /*nPriority*/,
                             TAV::CStringT<char>& sErr) {
  if (IsValid()) {
    if (IsRunning()) {
      sErr = "CreateThread: thread has started already: ";
      sErr += TavInt64ToStringA(m_thread_id);
      TAV_SOFTASSERT(false);
      return false;
    }
    ReleaseThread();
  }
  TAV_ASSERT(pThreadProc);
  if (!pThreadProc) {
    sErr = "cannot create thread";
    return false;
  }
  m_thread_id = GenerateNewThreadId();
  m_bAskedToStop = false;
  m_bFinished = false;
  auto* pStart = new CThreadStart{pThreadProc, pArg};
  // glibc stores the handle before the thread runs, so the worker may read
  // m_hThread; this object is not touched after a successful create, since
  // a self-destructing worker may already have deleted it.
  if (pthread_create(&m_hThread, nullptr, ThreadStartTrampoline, pStart) != 0) {
    delete pStart;
    Detach();
    sErr = "cannot create thread";
    return false;
  }
  return true;
}

unsigned TavThread::ThreadProc(void* pArg) {
  auto* pThis = static_cast<TavThread*>(pArg);
  l_nThreadId = pThis->m_thread_id;
  TavTermErr err;
  TAV::CStringT<char> sErr;
  const unsigned nExit = pThis->ThreadFuncBase(err, sErr) ? 0 : 1;
  if (pThis->m_bSelfClose) {
    pThis->ReleaseThread();
  } else if (pThis->m_bSelfDestruct) {
    pThis->ReleaseThread();
    delete pThis;
  } else {
    // The last touch of the object: the owner may join and destroy it now.
    pThis->m_bFinished = true;
  }
  l_nThreadId = 0;
  return nExit;
}

void TavThread::Detach() {
  m_thread_id.SetNull();
  m_hThread = pthread_t();
  m_bAskedToStop = false;
}

bool TavThread::ReleaseThread() {
  if (IsValid()) {
    const int rc = pthread_detach(m_hThread);
    TAV_SOFTASSERT(rc == 0);
  }
  Detach();
  return true;
}

bool TavThread::WaitAndRelease() {
  if (!IsValid()) return true;
  if (TavGetCurrThreadId() == m_thread_id) {
    // Joining itself would never return.
    TAV_SOFTASSERT(false);
    return true;
  }
  if (m_bSelfDestruct) {
    TAV_ASSERT_EX(false, 0, "FALSE", 1);
    return true;
  }
  if (m_bSelfClose) return true;
  const bool bJoined = pthread_join(m_hThread, nullptr) == 0;
  Detach();
  return bJoined;
}

bool TavThread::MsgWaitAndRelease() {
  if (!IsValid()) return true;
  if (TavGetCurrThreadId() == m_thread_id) {
    TAV_ASSERT(false);
  } else {
    TAV_ASSERT_EX(false, 0, "FALSE", 1);
  }
  return false;
}

bool TavThread::ThreadFuncBase(TavTermErr& /*err*/, TAV::CStringT<char>& /*sErr*/) {
  TAV_ASSERT(false);
  return false;
}
