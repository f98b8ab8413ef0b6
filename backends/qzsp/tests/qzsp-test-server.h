// qzsp-test-server.h: the file server's verbs on loopback for the tests of
// the transfer-protocol file system.
//
// `CQzspTestServer` runs our HTTPS server (a self-signed certificate that
// the client trusts) on a kernel-chosen loopback port and hands every
// transfer-protocol request to a real `QzFileServerSession` over a home
// file system whose one target "docs" is the folder "root" of a temporary
// folder. The file server's transaction entry is not part of this build,
// so the server answers the session verbs the entry owns itself:
//  - "Connect" creates the session of the request's "x-tav-session" (or
//    keeps it) and answers "g-root-folder" = the path it was given,
//    "g-server-info" and "g-home-folder";
//  - "Disconnect" forgets the session;
//  - any other verb of a session that does not exist (after `LoseSessions`)
//    is answered with 505, as the real entry does.
// `m_onReply(verb, txn)` runs after a verb was served and before its reply
// goes out: a test changes the reply there (a wrong "read" count) or cuts
// the connection. Requests are logged (`Seen`, `Count`).
//
// Thread-safety: one verb at a time (the entry's order); configure between
// requests.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "fileserver/qz-file-server-session.h"
#include "fileserver/qz-serv-account.h"
#include "fileserver/qz-server-settings-and-users.h"
#include "testsupport/mediator-standin.h"
#include "testsupport/temp-dir.h"

namespace zemo::test {

class CQzspTestServer : public CStandinServer {
 public:
  CQzspTestServer();
  ~CQzspTestServer() override;

  // Makes "root" (with what the test writes into it), the certificate and
  // starts listening. False with a message on failure.
  bool Start(std::string& sWhy);
  // Forgets every session: the next verb of each is answered 505.
  void LoseSessions();
  int Sessions();
  // The file system of the session `sSessionId` (null when none).
  QzFileSys* SessionFS(const std::string& sSessionId);

  CTempDir m_dir;
  std::function<void(const std::string& sVerb, TavHttpServerTxn& txn)> m_onReply;

 private:
  bool Serve(CStandinRequest& r);
  bool Connect(CStandinRequest& r, const std::string& sSession);

  CStandinCerts m_certs;
  QzServAccount m_account;
  QzServerSettingsAndUsers m_server;
  std::mutex m_verbLock;
  std::map<std::string, std::unique_ptr<QzFileServerSession>> m_sessions;
};

}  // namespace zemo::test
