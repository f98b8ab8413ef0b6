// tav-server-tree-root.cpp: the root of a server tree: binding, starting,
// stopping and waiting for its servers.
#include "portable/net/tav-server-tree.h"

#include "portable/sys/tav-log.h"

// Never destroyed: server threads may still be ending at exit.
TavServerTreeRoot& g_server_tree_root = *new TavServerTreeRoot;
std::atomic<CTime> g_tServerStarted{CTime()};

TavServerTreeRoot::TavServerTreeRoot() : TavServerTreeNode("Server") {
  m_pRoot = this;
  m_pCallbacks = &m_progress;
}

// The children list is emptied by the node; nothing of the root's own needs
// more than its members' destructors.
TavServerTreeRoot::~TavServerTreeRoot() = default;

bool TavServerTreeRoot::ThreadFunc(TavTermErr& err, TAV::CStringT<char>& sErr) {
  err = TavTErr_Failure;
  sErr = "TavServerTreeRoot::ThreadFunc not implemented";
  return false;
}

bool TavServerTreeRoot::BindAll(TavTermErr& err, TAV::CStringT<char>& sErr) {
  Log(2, "Binding All Servers");
  QzCritSecLock lock(m_cs, "TavServerTreeRoot::BindAll");
  for (__POSITION* pos = m_children.GetHeadPosition(); pos != nullptr;) {
    TavServerTreeNode* pChild = m_children.GetNext(pos);
    Log(2, "Bind " + pChild->GetName());
    if (!pChild->BindToPort(err, sErr)) return false;
  }
  return true;
}

bool TavServerTreeRoot::GetAssignedPort(const TAV::CStringT<char>& sTag, uint16_t& nPort,
                                        TavTermErr&, TAV::CStringT<char>& sErr) {
  Log(2, "Getting dynamic port of " + sTag);
  QzCritSecLock lock(m_cs, "TavServerTreeRoot::GetAssignedPort");
  for (__POSITION* pos = m_children.GetHeadPosition(); pos != nullptr;) {
    TavServerTreeNode* pChild = m_children.GetNext(pos);
    if (pChild->GetName() == sTag) {
      nPort = static_cast<uint16_t>(pChild->GetPort());
      return true;
    }
  }
  sErr = "server with given tag not found";
  return false;
}

bool TavServerTreeRoot::StartAll(TavTermErr& err, TAV::CStringT<char>& sErr) {
  QzCritSecLock lock(m_cs, "TavServerTreeRoot::StartAll");
  Log(2, "Starting All Servers");
  for (__POSITION* pos = m_children.GetHeadPosition(); pos != nullptr;) {
    // The child's thread cannot leave the list while we hold the lock, so
    // it is alive for the whole call.
    if (!m_children.GetNext(pos)->StartThread(err, sErr)) return false;
  }
  TAV::CStringT<char> sLog;
  sLog.Format("===== Server %s Started =====", GetName().GetRawString());
  Log(0, sLog);
  g_tServerStarted.store(CTime::GetCurrentTime());
  return true;
}

void TavServerTreeRoot::StopAll(const TAV::CStringT<char>& sReason) {
  g_lf.WriteDateLogFmtA("=== QzStopServerRequest: sReason=%s\n", sReason.GetRawString());
  Log(2, "Stopping All Servers");
  m_progress.cbSetStop(false, sReason);
  m_eServerState = 2;
  TavServerTreeNode::StopAll(sReason);
}

void TavServerTreeRoot::WaitAll(int nLimit) {
  TavServerTreeNode::WaitAll(nLimit);
  m_progress.cbResetStop("Server Tree Wait Finished");
}

void TavServerTreeRoot::StopWaitAll(const TAV::CStringT<char>& sReason, int nLimit) {
  StopAll(sReason);
  WaitAll(nLimit);
  m_eServerState = 0;
}
