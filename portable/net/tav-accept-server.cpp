// tav-accept-server.cpp: binding an accept server and its accept loop.
//
// The loop waits for connections with the listening socket's poll-based
// accept in slices of `kTavAcceptWaitSec`, so a stop is noticed even if no
// abort woke it. A failed accept or fork is retried after a stop-aware
// pause: a persistent failure such as EMFILE (the pending connection stays
// queued and the socket stays readable) would otherwise turn the loop into
// a busy spin. The guard of the connection limit (head deadlines, the
// limit per address, making room at a limit) is tav-accept-server-guard.cpp.
#include "portable/net/tav-accept-server.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <algorithm>
#include <cstdio>

#include "portable/net/tav-ip-text.h"
#include "portable/net/tav-server-stats.h"
#include "portable/net/tav-tls-lib.h"

namespace {

// The kernel's cap on listen backlogs, or -1 when it cannot be read.
int ReadSomaxconn() {
  FILE* pFile = std::fopen("/proc/sys/net/core/somaxconn", "r");
  if (!pFile) return -1;
  int nValue = -1;
  if (std::fscanf(pFile, "%d", &nValue) != 1) nValue = -1;
  std::fclose(pFile);
  return nValue;
}

// The text of a bounded accept that found no connection in time
// (tav-listen-socket.h): the loop's normal wake-up, not a failure.
bool IsAcceptWaitOver(const TavTermErr& err, const TAV::CStringT<char>& sErr) {
  return err == TavTErr_Failure && sErr == "accept is waiting too long";
}

}  // namespace

TavAcceptServer::TavAcceptServer(const TAV::CStringT<char>& sName) : TavServerTreeNode(sName) {}

TavAcceptServer::~TavAcceptServer() { m_listen.Close(); }

bool TavAcceptServer::AcceptFork(vSocket&, TavTermErr& err, TAV::CStringT<char>& sErr) {
  err = TavTErr_Failure;
  sErr = "AcceptFork not implemented";
  return false;
}

bool TavAcceptServer::MakeListenAddress(sockaddr_in& addr, TAV::CStringT<char>& sLabel,
                                        TavTermErr& err, TAV::CStringT<char>& sErr) {
  addr = sockaddr_in{};
  addr.sin_family = AF_INET;
  if (m_bLocalOnly) {
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    sLabel = "LOCAL";
  } else if (m_sListenAddr.IsEmpty()) {
    addr.sin_addr.s_addr = htonl(INADDR_ANY);
    sLabel = "ANY";
  } else {
    if (!TavInetAtoNIpv4(m_sListenAddr, 0, addr, err, sErr)) return false;
    sLabel = m_sListenAddr;
  }
  return true;
}

bool TavAcceptServer::BindOnce(sockaddr_in& addr, TavTermErr& err, TAV::CStringT<char>& sErr) {
  addr.sin_port = htons(static_cast<uint16_t>(m_nPort));
  if (m_listen.BindToPort(reinterpret_cast<const sockaddr*>(&addr), sizeof(addr), m_pCallbacks, err,
                          sErr))
    return true;
  sErr = "Cannot bind socket to port: " + sErr;
  return false;
}

bool TavAcceptServer::ReadBoundPort(TavTermErr& err, TAV::CStringT<char>& sErr) {
  QzSockAddr bound{};
  if (!m_listen.GetSockName(bound, err, sErr)) {
    sErr = "Cannot get dynamic port: " + sErr;
    return false;
  }
  if (bound.sa.sa_family == AF_INET) {
    m_nPort = ntohs(bound.in4.sin_port);
  } else if (bound.sa.sa_family == AF_INET6) {
    m_nPort = ntohs(bound.in6.sin6_port);
  } else {
    err = TavTErr_Failure;
    sErr.Format("Bad protocol family %d", static_cast<int>(bound.sa.sa_family));
    return false;
  }
  TAV::CStringT<char> sLog;
  sLog.Format("Dynamically bound to port %d", m_nPort);
  Log(1, sLog);
  return true;
}

bool TavAcceptServer::BindToPort(TavTermErr& err, TAV::CStringT<char>& sErr) {
  if (m_nPort == 0 && !m_bSysAssignedPort) {
    err = TavTErr_Failure;
    sErr = "cannot accept on null port at " + m_sListenAddr;
    return false;
  }
  sockaddr_in addr;
  TAV::CStringT<char> sLabel;
  if (!MakeListenAddress(addr, sLabel, err, sErr)) return false;
  const int nAttempts = m_bSysAssignedPort ? 3 : 1;
  TAV::CStringT<char> sLog;
  for (int nAttempt = 1;; nAttempt++) {
    if (BindOnce(addr, err, sErr)) break;
    const bool bFinal = nAttempt >= nAttempts;
    sLog.Format("Cannot bind port %d on IP addr %s %s Err: %s", m_nPort, sLabel.GetRawString(),
                bFinal ? "Final" : "Retrying", sErr.GetRawString());
    Log(1, sLog);
    if (bFinal) return false;
    m_nPort = 0;
  }
  if (m_bSysAssignedPort && !ReadBoundPort(err, sErr)) return false;
  const int nCap = ReadSomaxconn();
  if (nCap >= 0 && nCap < kTavListenBacklog) {
    sLog.Format("%s: listen backlog %d is capped by net.core.somaxconn at %d",
                GetName().GetRawString(), kTavListenBacklog, nCap);
    Log(2, sLog);
  }
  sLog.Format("Bind %s to port %d on IP addr %s", GetName().GetRawString(), m_nPort,
              sLabel.GetRawString());
  Log(0, sLog);
  return true;
}

bool TavAcceptServer::ThreadFuncBase(TavTermErr& err, TAV::CStringT<char>& sErr) {
  BeginThread("-A", 2);
  const bool bOk = ThreadFunc(err, sErr);
  LogThreadResult("-A", bOk, sErr);
  WaitAll(30);
  // Before leaving the tree: the socket must not reach the tree's callbacks
  // once the root may be gone.
  m_listen.Close();
  m_listen.SetCallbacks(nullptr);
  // Its TLS library state too (see TavServerTreeNode::ThreadFuncBase).
  OpenSSL_Cleanup_Thread();
  RemoveServer();
  return bOk;
}

void TavAcceptServer::StopAll(const TAV::CStringT<char>& sReason) {
  Log(2, GetName() + ": Stop Received: " + sReason);
  // The stop is set before the children are stopped: a connection server
  // added by the accept thread after that pass still finds it when it
  // claims its socket.
  if (m_pCallbacks) m_pCallbacks->cbSetStop(true, sReason);
  TavServerTreeNode::StopAll(sReason);
  m_listen.DisconnectAbort(sReason);
}

bool TavAcceptServer::StartConnectServer(TavConnectServer* pConn, vSocket& accepted,
                                         TavTermErr& err, TAV::CStringT<char>& sErr) {
  pConn->m_pSSLParams = m_pSSLParams;
  pConn->m_sClientAddr = accepted.GetHostName();
  accepted.DetachTo(pConn->m_socket, TavThreadId());
  // The hand-over keeps time-outs with the object, not the connection: the
  // accepted socket's must follow it, or the sensing of a silent client
  // and every receive would wait the socket default instead.
  pConn->m_socket.SetSendRecvTimeout(m_nSendTimeout, m_nRecvTimeout);
  pConn->m_pOwnerContext = m_pOwnerContext;
  // From the accept on, the connection waits for its client's TLS set-up
  // or first request head.
  pConn->m_nRequestHeadSec = std::min(m_nRequestHeadSec, kTavMaxClientWaitSec);
  pConn->m_nRequestBodySec = std::min(m_nRequestBodySec, kTavMaxClientWaitSec);
  pConn->m_nRequestBodyMinBytes = m_nRequestBodyMinBytes;
  pConn->m_nWaitWord.store(TavConnectServer::PackWait(
      TavConnectServer::EClientWait::kHead, TavConnectServer::NowMs(), pConn->m_nRequestHeadSec));
  pConn->m_pAcceptServer = this;
  AddrCountChange(pConn->m_sClientAddr, 1);
  AddServer(pConn);
  if (pConn->StartThread(err, sErr)) return true;
  AddrCountChange(pConn->m_sClientAddr, -1);
  pConn->RemoveServer();
  delete pConn;
  return false;
}

void TavAcceptServer::BackOff(const char* pszWhat, const TAV::CStringT<char>& sErr) {
  TAV::CStringT<char> sLog;
  sLog.Format("!!!LOAD!!! %s failed, will retry: %s", pszWhat, sErr.GetRawString());
  Log(1, sLog);
  TavTermErr errStop;
  TAV::CStringT<char> sStop;
  TavSleepSecStoppable(kTavAcceptRetrySec, m_pCallbacks, errStop, sStop);
}

void TavAcceptServer::HandleAccepted(vSocket& sock) {
  if (!MakeRoomFor(sock.GetHostName())) {
    sock.DisconnectAbort("TooManyConnections");
    return;
  }
  TavTermErr err;
  TAV::CStringT<char> sErr;
  if (!AcceptFork(sock, err, sErr)) BackOff("AcceptFork", sErr);
}

bool TavAcceptServer::AcceptLoop(TavTermErr& err, TAV::CStringT<char>& sErr) {
  m_listen.SetCallbacks(m_pCallbacks);
  // With head or body deadlines the loop wakes often enough to enforce
  // them.
  const bool bGuard = m_nRequestHeadSec > 0 || m_nRequestBodySec > 0;
  const int nWaitSec = bGuard ? kTavGuardAcceptWaitSec : kTavAcceptWaitSec;
  if (bGuard) m_listen.SetAcceptSliceMs(static_cast<int>(kTavGuardSweepMs));
  for (;;) {
    if (m_pCallbacks && m_pCallbacks->cbShouldStop(err, sErr)) {
      m_listen.Close();
      return true;
    }
    vSocket sock;
    TavTermErr errAccept;
    TAV::CStringT<char> sAccept;
    const bool bAccepted =
        m_listen.AcceptSock(sock, nWaitSec, m_nSendTimeout, m_nRecvTimeout, errAccept, sAccept);
    if (m_pCallbacks && m_pCallbacks->cbShouldStop(err, sErr)) {
      Log(1, "=== AcceptSock: should stop, exit: " + sErr);
      return true;
    }
    if (!m_listen.IsConnected()) {
      err = TavTErr_Failure;
      sErr = "Listen Socket disconnected";
      Log(1, "=== AcceptSock: should stop, exit: " + sErr);
      return false;
    }
    if (bAccepted) {
      HandleAccepted(sock);
    } else if (!IsAcceptWaitOver(errAccept, sAccept)) {
      BackOff("AcceptSock", sAccept);
    }
    if (bGuard) SweepOverdue(false);
  }
}
