// tav-udp-server.cpp: the receive thread of a UDP server node.
//
// After a receive failure the thread closes the socket, pauses, and then
// creates and binds it again before it goes on: a socket that stayed
// closed would end the service for good while the node kept running.
#include "portable/net/tav-udp-server.h"

namespace {
using CStr = TAV::CStringT<char>;
constexpr int kMaxDatagram = 600;    // bytes received of one datagram
constexpr int kReceiveSteps = 180;   // one-second waits of one receive
constexpr int kPauseSeconds = 20;    // after a receive failure
constexpr TavErrType kNothingReceived = static_cast<TavErrType>(12);
}  // namespace

bool TavUdpServer::BindToPort(TavTermErr& err, CStr& sErr) {
  if (!m_udp_sock.Create(m_pCallbacks, err, sErr)) {
    sErr = "Cannot Create UDP sock: " + sErr;
    return false;
  }
  if (!m_udp_sock.Bind(m_listen_addr, m_port, err, sErr)) {
    sErr = "Cannot Bind UDP sock: " + sErr;
    return false;
  }
  return true;
}

void TavUdpServer::StopAll(const CStr& sReason) {
  Log(2, m_sName + ": Stop received: " + sReason);
  TavServerTreeNode::StopAll(sReason);
  m_udp_sock.Disconnect();
}

bool TavUdpServer::ReceiveProcessUdpPackets(TavTermErr& err, CStr& sErr) {
  CStr sLine;
  sLine.Format("UDP Med Listener started on %s:%d", m_listen_addr.GetRawString(), m_port);
  Log(2, sLine);
  for (;;) {
    CStr sData, sFrom;
    int nFromPort = 0;
    if (!m_udp_sock.RecvFrom(kReceiveSteps, kMaxDatagram, sData, sFrom, nFromPort, err, sErr)) {
      if (err == kNothingReceived) continue;  // nothing in three minutes
      sErr = "UDP Recv Err: " + sErr;
      return false;
    }
    if (!ProcessUdpPacket(sData, sFrom, static_cast<unsigned>(nFromPort), err, sErr)) {
      sErr = "ProcessUdpPacket: " + sErr;
      Log(3, sErr);
    }
  }
}

bool TavUdpServer::ThreadFunc(TavTermErr& err, CStr& sErr) {
  // Bound by the tree's thread; from now on this thread receives, so a
  // stop from any other thread only shuts the socket down.
  m_udp_sock.TakeOwnership();
  for (;;) {
    ReceiveProcessUdpPackets(err, sErr);
    TavTermErr errStop;
    CStr sStop;
    if (m_pCallbacks && m_pCallbacks->cbShouldStop(errStop, sStop)) {
      m_udp_sock.Disconnect();
      return true;
    }
    Log(1, "UDP Receiver Err: " + sErr);
    m_udp_sock.Disconnect();
    if (!WaitCheckStop(kPauseSeconds, errStop, sStop)) return true;
    while (!BindToPort(err, sErr)) {
      Log(1, "UDP Receiver Err: " + sErr);
      if (!WaitCheckStop(kPauseSeconds, errStop, sStop)) return true;
    }
  }
}
