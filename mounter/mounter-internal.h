// mounter-internal.h: the nested types of `CMounterFileSystem` shared by
// its source files (queued requests, the worker and timer threads, the
// mount thread) and small decoding helpers. Include mounter-fs.h instead
// from outside the folder.
#pragma once

#include <cstdlib>
#include <memory>

#include "mounter/mounter-fs.h"
#include "portable/sys/tav-thread.h"

// Frees a request buffer (from malloc).
struct CFreeRequest {
  void operator()(fuse_in_header* p) const { free(p); }
};
using CRequestBuf = std::unique_ptr<fuse_in_header, CFreeRequest>;

// One queued request; owns the request's buffer.
struct CMounterFileSystem::CRequest {
  CRequest(fuse_in_header* pReq, const char* pBody, Handler pfn)
      : m_request(pReq), m_body(pBody), m_handler(pfn) {}
  ~CRequest() {
    TAV_ASSERT_EX(ticketProcessed(m_request) == 1, 0, "m_request->ticket_processed == 1", 0);
    free(m_request);
  }
  CRequest(const CRequest&) = delete;
  CRequest& operator=(const CRequest&) = delete;

  fuse_in_header* m_request;    // the request's own buffer
  const char* m_body;           // just behind the 40-byte header
  int m_queue = -1;             // the queue it waits in
  Handler m_handler;            // the handler that answers it
  bool m_bInterrupted = false;  // an INTERRUPT came while it waited
  uint64_t m_nSeq = 0;          // its place in the order of arrival
};

// A worker: drains one queue.
class CMounterFileSystem::CProcess : public TavThread {
 public:
  CProcess(CMounterFileSystem* pOwner, int nIndex) : m_pOwner(pOwner), m_nIndex(nIndex) {}
  bool ThreadFuncBase(TavTermErr&, TAV::CStringT<char>&) override {
    m_pOwner->process(m_nIndex);
    return true;
  }

 private:
  CMounterFileSystem* m_pOwner;
  int m_nIndex;
};

// The once-a-second timer.
class CMounterFileSystem::CTimer : public TavThread {
 public:
  explicit CTimer(CMounterFileSystem* pOwner) : m_pOwner(pOwner) {
    m_wake.CreateEvent(TAV::CStringT<char>(), false, false);
  }
  bool ThreadFuncBase(TavTermErr&, TAV::CStringT<char>&) override {
    m_pOwner->timerLoop();
    return true;
  }
  TavEvent m_wake;  // set to end the one-second wait early

 private:
  CMounterFileSystem* m_pOwner;
};

// The thread that unmounts a volume (mounter-mount.cpp).
class CMounterFileSystem::CMountThread : public TavThread {
 public:
  explicit CMountThread(const TAV::CStringT<char>& sPath) : m_sPath(sPath) {}
  bool ThreadFuncBase(TavTermErr& err, TAV::CStringT<char>& sErr) override;

 private:
  TAV::CStringT<char> m_sPath;
};

// A NUL-terminated name in a request body, never beyond the request's end.
// Empty when no NUL lies within `nMax` bytes.
inline TAV::CStringT<char> bodyName(const char* p, size_t nMax, size_t* pnUsed = nullptr) {
  size_t n = 0;
  while (n < nMax && p[n] != 0) ++n;
  if (pnUsed) *pnUsed = n < nMax ? n + 1 : nMax;
  return n < nMax ? TAV::CStringT<char>(p, static_cast<int>(n)) : TAV::CStringT<char>();
}

// Bytes of the body behind the header.
inline size_t bodyLength(const fuse_in_header* pReq) {
  return pReq->len > sizeof(fuse_in_header) ? pReq->len - sizeof(fuse_in_header) : 0;
}
