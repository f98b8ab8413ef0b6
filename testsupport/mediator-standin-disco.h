// mediator-standin-disco.h: the mediator stand-in's side of server
// registration: "/disco" (a server user says where its computer can be
// reached; kept and listed to clients through "/comp-coords"),
// "/official-forwarders" (the relay list, as Tic records), "/godown" (a
// server user goes offline) and "server-check-link" (a public link is
// checked; answered with the configured verdict).
//
//   CMediatorStandin med;
//   med.AddAccount("alice", "pw");
//   CDiscoStandin disco(med);
//   disco.AddForwarder(rec);              // listed by "/official-forwarders"
//   ASSERT_TRUE(med.Start(&certs));
//   ... wait for disco.Registrations("alice") > 0 ...
//
// Every route checks the account's Digest login and answers with the
// mediator's "med-tag". Thread-safety: the records are guarded by a lock;
// configure the forwarder list before the server under test asks.
#pragma once

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "qztp/qm-comp-records.h"
#include "testsupport/mediator-standin.h"

namespace zemo::test {

class CDiscoStandin {
 public:
  explicit CDiscoStandin(CMediatorStandin& med);

  void AddForwarder(const QmCompToTest& rec);
  // The forwarder list's body as it is sent (Tic records one after another).
  std::string ForwarderListBody() const;
  // Registrations ("/disco") and offline reports ("/godown") seen for a user.
  int Registrations(const std::string& sUser) const;
  int Offline(const std::string& sUser) const;
  // The headers of the last "/disco" of a user (lower-case names).
  std::map<std::string, std::string> LastDisco(const std::string& sUser) const;
  // When set, "/disco" answers without "med-tag".
  std::atomic<bool> m_bNoTag{false};
  // The answer of "server-check-link": status 200 when true, else 403.
  std::atomic<bool> m_bLinkOk{true};

 private:
  bool Disco(CStandinRequest& r);
  bool Forwarders(CStandinRequest& r);
  bool GoDown(CStandinRequest& r);
  bool CheckLink(CStandinRequest& r);

  CMediatorStandin& m_med;
  mutable std::mutex m_lock;
  std::vector<QmCompToTest> m_forwarders;
  std::map<std::string, int> m_nDisco, m_nOffline;
  std::map<std::string, std::map<std::string, std::string>> m_lastDisco;
};

}  // namespace zemo::test
