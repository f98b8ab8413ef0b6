// tav-server-tree.cpp: the server tree node: children, the thread body and
// the wait for children.
//
// A started node deletes itself at the end of its thread (the thread
// layer's self-destruct flag). What makes that safe against a parent, or
// the root's owner, that waits for it: the node leaves its parent's list
// under the parent's lock as its very last use of the tree, and everything
// that walks a list does so under the same lock. The parent's waiter is
// woken by an event set under that lock as well, so the parent is alive
// when it is set.
#include "portable/net/tav-server-tree.h"

#include <unistd.h>

#include "portable/core/tav-base.h"
#include "portable/net/tav-tls-lib.h"
#include "portable/sys/tav-time.h"

TavServerTreeNode::TavServerTreeNode(const TAV::CStringT<char>& sName)
    : m_sName(sName), m_cs(m_sName.GetRawString()) {
  m_evChildLeft.CreateEvent("TavServerTreeNode", false, false);
}

TavServerTreeNode::~TavServerTreeNode() {
  QzCritSecLock lock(m_cs, "TavServerTreeNode::~TavServerTreeNode");
  m_children.RemoveAll();
  m_nChildren.store(0, std::memory_order_relaxed);
}

void TavServerTreeNode::Log(eLogLevel nLevel, const TAV::CStringT<char>& sText) {
  if (m_pCallbacks) m_pCallbacks->cbLog(nLevel, sText, nullptr);
}

bool TavServerTreeNode::BindToPort(TavTermErr&, TAV::CStringT<char>&) { return true; }

int TavServerTreeNode::GetPort() { return 0; }

TAV::CStringT<char> TavServerTreeNode::GetListenIpAddrA() const { return TAV::CStringT<char>(); }

size_t TavServerTreeNode::GetServerCount() {
  QzCritSecLock lock(m_cs, "TavServerTreeNode::GetServerCount");
  return m_children.GetCount();
}

void TavServerTreeNode::AddServer(TavServerTreeNode* pChild) {
  TAV_ASSERT(m_pCallbacks);
  QzCritSecLock lock(m_cs, "TavServerTreeNode::AddServer");
  pChild->m_pParent = this;
  pChild->m_pRoot = m_pRoot;
  pChild->m_pCallbacks = m_pCallbacks;
  m_children.AddTail(pChild);
  m_nChildren.store(m_children.GetCount(), std::memory_order_relaxed);
  TAV::CStringT<char> sLog;
  sLog.Format("%s: AddServer, new server-count=%d", m_sName.GetRawString(),
              static_cast<int>(m_children.GetCount()));
  Log(3, sLog);
}

void TavServerTreeNode::RemoveServer() {
  TavServerTreeNode* pParent = m_pParent;
  if (!pParent) return;
  QzCritSecLock lock(pParent->m_cs, "TavServerTreeNode::RemoveServer");
  __POSITION* pos = pParent->m_children.Find(this);
  TAV_ASSERT(pos != nullptr);
  if (pos == nullptr) return;
  pParent->m_children.RemoveAt(pos);
  pParent->m_nChildren.store(pParent->m_children.GetCount(), std::memory_order_relaxed);
  m_pParent = nullptr;
  TAV::CStringT<char> sLog;
  sLog.Format("%s: RemoveServer, new server-count=%d", m_sName.GetRawString(),
              static_cast<int>(pParent->m_children.GetCount()));
  Log(3, sLog);
  // Under the parent's lock: the parent cannot have finished waiting yet.
  TavTermErr err;
  TAV::CStringT<char> sErr;
  pParent->m_evChildLeft.SetEvent(err, sErr);
}

void TavServerTreeNode::StopAll(const TAV::CStringT<char>& sReason) {
  QzCritSecLock lock(m_cs, "TavServerTreeNode::StopAll");
  for (__POSITION* pos = m_children.GetHeadPosition(); pos != nullptr;) {
    m_children.GetNext(pos)->StopAll(sReason);
  }
}

void TavServerTreeNode::BeginThread(const char* pszSuffix, eLogLevel nLevel) {
  m_bSelfDestruct = true;
  m_owner_thread_id.store(TavGetCurrThreadId(), std::memory_order_release);
  TAV::CStringT<char> sLog;
  sLog.Format("%s thread%s started", m_sName.GetRawString(), pszSuffix);
  Log(nLevel, sLog);
}

void TavServerTreeNode::LogThreadResult(const char* pszSuffix, bool bOk,
                                        const TAV::CStringT<char>& sErr) {
  TAV::CStringT<char> sLog;
  if (bOk) {
    sLog.Format("=== %s thread%s stopped OK", m_sName.GetRawString(), pszSuffix);
    Log(3, sLog);
  } else {
    sLog.Format("%s thread%s quit: %s", m_sName.GetRawString(), pszSuffix, sErr.GetRawString());
    Log(1, sLog);
  }
}

bool TavServerTreeNode::ThreadFuncBase(TavTermErr& err, TAV::CStringT<char>& sErr) {
  BeginThread("", 2);
  const bool bOk = ThreadFunc(err, sErr);
  LogThreadResult("", bOk, sErr);
  WaitAll(30);
  // The thread's TLS library state goes before the node leaves the tree:
  // once it left, the waiter may end the process, and the library's exit
  // clean-up leaves the state of threads still running unfreed.
  OpenSSL_Cleanup_Thread();
  RemoveServer();
  return bOk;
}

// One look at the children: true when one that is not run by the calling
// thread is still there.
bool TavServerTreeNode::ScanChildren(bool bLog) {
  const TavThreadId self = TavGetCurrThreadId();
  bool bPending = false;
  QzCritSecLock lock(m_cs, "TavServerTreeNode::WaitAll");
  for (__POSITION* pos = m_children.GetHeadPosition(); pos != nullptr;) {
    TavServerTreeNode* pChild = m_children.GetNext(pos);
    const TavThreadId id = pChild->GetOwnerThreadId();
    const bool bSelf = id == self;
    bPending = bPending || !bSelf;
    if (!bLog) continue;
    TAV::CStringT<char> sLog;
    sLog.Format("%s%s #%llu", bSelf ? "Not Waiting for self thread " : "Waiting for thread ",
                pChild->m_sName.GetRawString(),
                static_cast<unsigned long long>(static_cast<int64_t>(id)));
    Log(1, sLog);
  }
  return bPending;
}

void TavServerTreeNode::WaitAll(int nLimit) {
  int nCounter = 0;
  for (;;) {
    if (!ScanChildren(m_pCallbacks != nullptr)) {
      Log(1, "=== WaitAll reports that all threads finished");
      return;
    }
    if (nLimit > 0) {
      nCounter++;
      if (nCounter >= 20) StopAll("Redo StopAll: " + m_sName);
      nCounter++;
      if (nCounter >= nLimit) {
        Log(1, "ERROR: WAITED TOO LONG FOR SERVER NODE TO STOP, BAIL OUT");
        TAV_SOFTASSERT(nCounter < nLimit);
        // Without exit handlers: other threads still run this tree's code.
        _exit(1);
      }
    }
    // A pass lasts a second at most; a child that leaves ends it early.
    TavTermErr err;
    TAV::CStringT<char> sErr;
    m_evChildLeft.WaitForEvent(1000, err, sErr);
  }
}

bool TavServerTreeNode::WaitCheckStop(int nSeconds, TavTermErr& err, TAV::CStringT<char>& sErr) {
  for (int i = 0; i < nSeconds; i++) {
    if (m_pCallbacks && m_pCallbacks->cbShouldStop(err, sErr)) return false;
    QzSleepSec(1, false);
  }
  return true;
}

void TavServerTreeNode::SetStatus(eLogLevel nLevel, QzConnectStage eStage,
                                  const TAV::CStringT<char>& s1, const TAV::CStringT<char>& s2,
                                  const TAV::CStringT<char>& s3, const TAV::CStringT<char>& s4,
                                  const TAV::CStringT<char>& s5, const TAV::CStringT<char>& s6) {
  if (m_pRoot) m_pRoot->m_progress.SetStatus(nLevel, eStage, m_sName, s1, s2, s3, s4, s5, s6);
}

void TavServerTreeNode::SetStatus(eLogLevel nLevel, QzConnectStage eStage,
                                  const TAV::CStringT<char>& s1, const TAV::CStringT<char>& s2,
                                  const TAV::CStringT<char>& s3) {
  const TAV::CStringT<char> sEmpty;
  SetStatus(nLevel, eStage, s2, s3, sEmpty, sEmpty, sEmpty, s1);
}

void TavServerTreeNode::SetStatus(eLogLevel nLevel, QzConnectStage eStage,
                                  const TAV::CStringT<char>& s1) {
  const TAV::CStringT<char> sEmpty;
  SetStatus(nLevel, eStage, sEmpty, sEmpty, sEmpty, sEmpty, sEmpty, s1);
}
