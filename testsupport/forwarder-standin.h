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
// Failure injection: `m_nArrangeFailStatus` answers the next arrangements
// with that status (and "x-tav-err" 9) instead, `m_nArrangeFailCount` times.
//
// Thread-safety: as `CStandinServer`; the counters are atomic.
#pragma once

#include <atomic>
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
  std::atomic<int> m_nPipes{0};          // pipes started
  std::atomic<int> m_nCreateSessions{0};  // clone sessions announced
  QmArrangeConnectComputer LastArranged() const;

 private:
  bool Arrange(CStandinRequest& r);
  bool Pipe(CStandinRequest& r);

  std::string m_sTargetHost = "127.0.0.1";
  int m_nTargetPort = 0;
  QmArrangeConnectComputer m_lastArranged;
};

}  // namespace zemo::test
