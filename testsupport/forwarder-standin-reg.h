// forwarder-standin-reg.h: the relay stand-in's side of server
// registration, added to a `CForwarderStandin`: "/TestUploadDownload" (the
// forwarder test; checks the test bytes), "register-server" and
// "unregister-server", "/PickupSessions" (hands out the sessions queued with
// `QueueTcpPickup`) and "/PickupSessAck"; and the UDP side on a
// kernel-chosen loopback port: "MEDPING" answered with "MEDBACK" (unless
// switched off), "PICKUPSESSION" sent to the last pinging address with
// `SendPickup`, "PICKUPSESSACK" kept.
//
//   CForwarderStandin forw;
//   CForwarderReg reg(forw);
//   ASSERT_TRUE(reg.StartUdp());
//   ASSERT_TRUE(forw.Start(&certs));
//   QmCompToTest rec = reg.Record("forw1", "fwuser");   // for the mediator's list
//
// Thread-safety: counters are atomic, texts under a lock; `StopUdp` (or
// the destructor) ends the UDP thread.
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "qztp/qm-arrange-record.h"
#include "qztp/qm-comp-records.h"
#include "testsupport/forwarder-standin.h"

namespace zemo::test {

class CForwarderReg {
 public:
  explicit CForwarderReg(CForwarderStandin& forw);
  ~CForwarderReg();

  // Binds the UDP socket on 127.0.0.1 and starts answering.
  bool StartUdp();
  void StopUdp();
  int UdpPort() const { return m_nUdpPort; }
  // The forwarder record the mediator lists for this stand-in (not official).
  QmCompToTest Record(const std::string& sComp, const std::string& sUser) const;

  // Sends "PICKUPSESSION" with `to` = the record's Tic form to the address
  // the last ping came from, from `sFromAddr` (another loopback address
  // plays a stranger). `nPadBytes` adds filler header lines of that many
  // bytes in all before `to`. False when no ping came yet.
  bool SendPickup(const QmArrangeConnectComputer& rec, const std::string& sFromAddr = "127.0.0.1",
                  int nPadBytes = 0);
  // Queues one session for the next "/PickupSessions".
  void QueueTcpPickup(const std::string& sSession, const QmArrangeConnectComputer& rec);

  std::atomic<bool> m_bAnswerPings{true};
  std::atomic<int> m_nPings{0}, m_nTests{0}, m_nRegisters{0}, m_nUnregisters{0};
  std::atomic<int> m_nTcpPickups{0}, m_nAcks{0}, m_nBadTestBodies{0};
  // "PICKUPSESSACK" datagrams and "/PickupSessAck" bodies and errors seen.
  std::vector<std::string> Acks() const;
  std::vector<std::string> TcpAcks() const;
  std::string LastPing() const;

 private:
  void UdpLoop();

  CForwarderStandin& m_forw;
  int m_fd = -1;
  int m_nUdpPort = 0;
  std::atomic<bool> m_bStop{false};
  std::thread m_thread;
  mutable std::mutex m_lock;
  std::string m_sPingHost, m_sLastPing;
  int m_nPingPort = 0;
  std::vector<std::string> m_acks, m_tcpAcks;
  std::vector<std::pair<std::string, std::string>> m_queued;  // session, Tic
};

}  // namespace zemo::test
