// forwarder-standin.h: a stand-in for the mediator's relay ("forwarder").
//
// It answers "/arrange-connect-forw" (keeping the arranged record it was
// sent), "/CreateSession" (counting the clone sessions announced) and
// "/PipeClientStart", after which it pipes the client's connection byte
// for byte to the server address the test gave (`SetTarget`), until either
// side closes or the stand-in stops.
//
//   CForwarderStandin forw;
//   forw.SetTarget(responder.Port());
//   ASSERT_TRUE(forw.Start());
//
// Pairing (`PairWithServer`): a client's "/PipeClientStart" of a session
// calls the test's pick-up (which tells the server, by UDP "PICKUPSESSION"
// or a queued "/PickupSessions" entry), then waits, bounded, for the
// server's relay connection ("/PipeServerStart" of the same
// "x-tav-session") and splices the two connections byte for byte, each
// leg over its own TLS or plain connection, until either side ends. With
// no server in time the client gets 502 "target seems to be unreachable".
//
// Failure injection: `m_nArrangeFailStatus` answers the next arrangements
// with that status (and "x-tav-err" 9) instead, `m_nArrangeFailCount` times.
//
// Thread-safety: as `CStandinServer`; the counters are atomic.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <string>

#include "qztp/qm-arrange-record.h"
#include "testsupport/mediator-standin.h"

namespace zemo::test {

class CForwarderStandin : public CStandinServer {
 public:
  CForwarderStandin();

  void SetTarget(int nPort, const std::string& sHost = "127.0.0.1");
  int m_nArrangeFailStatus = 0;
  int m_nArrangeFailCount = 0;
  std::atomic<int> m_nPipes{0};           // pipes started
  std::atomic<int> m_nCreateSessions{0};  // clone sessions announced
  QmArrangeConnectComputer LastArranged() const;

  // Tells the server of a client waiting on session `sSession`; false:
  // the client is refused at once.
  using CPickup = std::function<bool(const std::string& sSession)>;
  // From now on client pipes are paired with the server's relay
  // connections; each side waits at most `nWaitSec` for the other.
  void PairWithServer(CPickup pickup, int nWaitSec = 30);
  std::atomic<int> m_nServerStarts{0};  // "/PipeServerStart" seen
  std::atomic<int> m_nPaired{0};        // client and server spliced

 private:
  bool Arrange(CStandinRequest& r);
  bool Pipe(CStandinRequest& r);
  bool ServerStart(CStandinRequest& r);
  bool PairedPipe(CStandinRequest& r, const std::string& sSession);

  // A server's relay connection waiting for its client.
  struct CServerLeg {
    vSocket* pSock = nullptr;
    bool bClaimed = false, bDone = false;
  };
  CPickup m_pickup;
  int m_nPairWaitSec = 30;
  std::condition_variable m_legsChanged;
  std::map<std::string, CServerLeg*> m_legs;  // by session; under m_lock

  std::string m_sTargetHost = "127.0.0.1";
  int m_nTargetPort = 0;
  QmArrangeConnectComputer m_lastArranged;
};

}  // namespace zemo::test
