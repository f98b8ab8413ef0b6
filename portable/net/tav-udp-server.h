// tav-udp-server.h: `TavUdpServer`, the server-tree node of a datagram
// service.
//
// The tree's `BindAll` creates and binds the node's UDP socket; the node's
// thread then receives datagrams one at a time (at most 600 bytes; longer
// ones are cut) and hands each to the subclass's `ProcessUdpPacket`:
//
//   class CPingServer : public TavUdpServer {
//    public:
//     CPingServer() : TavUdpServer("Ping") { m_port = 7777; m_listen_addr = "127.0.0.1"; }
//     bool ProcessUdpPacket(const TAV::CStringT<char>& sData, const TAV::CStringT<char>& sFrom,
//                           unsigned nFromPort, TavTermErr& err, TAV::CStringT<char>& sErr) override;
//   };
//   root.AddServer(new CPingServer);   // then root.BindAll, root.StartAll
//
// A datagram that the handler refuses is dropped and the next one is
// received. A quiet port logs nothing (every 180 one-second waits the
// receive reports "nothing received" and is asked again). Another receive
// failure is logged at level 1 ("UDP Receiver Err: "), and after a pause
// of 20 seconds the socket is created and bound again and receiving goes
// on. The thread ends when the tree's stop is set: `StopAll` of the root
// sets it and then shuts this node's socket down, which wakes a blocked
// receive at once.
//
// Thread-safety: only the node's thread receives; `StopAll` may come from
// any thread. `GetPort` stays the node's (0), so the root's
// `GetAssignedPort` reports 0 for a UDP server.
#pragma once

#include "portable/net/tav-server-tree.h"
#include "portable/net/tav-udp-socket.h"

class TavUdpServer : public TavServerTreeNode {
 public:
  using TavServerTreeNode::TavServerTreeNode;

  // The receive thread: true when it ended on a stop request.
  bool ThreadFunc(TavTermErr& err, TAV::CStringT<char>& sErr) override;
  // Logs "<name>: Stop received: <reason>" (level 2), stops the children
  // and shuts the socket down. Sets no stop on the tree.
  void StopAll(const TAV::CStringT<char>& sReason) override;
  // Creates the socket with the node's callbacks and binds it to
  // `m_listen_addr`:`m_port`. Failure: "Cannot Create UDP sock: " or
  // "Cannot Bind UDP sock: " + the socket's text.
  bool BindToPort(TavTermErr& err, TAV::CStringT<char>& sErr) override;
  TAV::CStringT<char> GetListenIpAddrA() const override { return m_listen_addr; }

  // The receive loop; returns only on a receive failure other than "nothing
  // received" (a closed socket, the callbacks' stop), with false and
  // "UDP Recv Err: " before the text.
  bool ReceiveProcessUdpPackets(TavTermErr& err, TAV::CStringT<char>& sErr);
  // One datagram (its length is the datagram's) from `sFromHost`:`nFromPort`;
  // true when it was handled. Runs on the node's thread.
  virtual bool ProcessUdpPacket(const TAV::CStringT<char>& sData,
                                const TAV::CStringT<char>& sFromHost, unsigned nFromPort,
                                TavTermErr& err, TAV::CStringT<char>& sErr) = 0;

 protected:
  vUdpSocket m_udp_sock;                // owned; bound by BindToPort
  int m_port = 0;                       // the UDP port to bind (0: a free one)
  TAV::CStringT<char> m_listen_addr;    // the local address to bind (empty: all)
};
