// mediator-standin.h: stand-ins for the services outside the system that
// the transfer protocol's client relies on, built on our own HTTP server.
//
// `CStandinServer` is the shared base: an in-process HTTP server on a
// kernel-chosen loopback port (plain, or TLS and plain sensed on one port)
// that hands every request to a route table keyed by path; a route the
// table does not hold gets 404. Other stand-ins (and other helpers' account
// routes) add their routes with `SetRoute`:
//
//   CMediatorStandin med;
//   med.SetRoute("/my-op", [&](CStandinRequest& r) { return r.Reply(200, "OK", "body"); });
//   ASSERT_TRUE(med.Start(certs));
//
// `CMediatorStandin` holds accounts and computers in memory and answers
// "/comp-coords" as the client expects: the computer's coordinates and its
// forwarder as a `QmArrangeConnectComputer` Tic record in the body, the
// requester's external address in "l", a ticket encrypted for the asking
// user, "med-tag". Failures carry "reason" and "x-tav-err". Accounts log in
// with Digest.
//
// `CStandinCerts` makes a self-signed certificate for "localhost",
// "127.0.0.1" and given names, and `TrustForClients` adds it to the TLS
// client context's roots, so that certificate checks stay on in tests.
//
// Thread-safety: configure before `Start` or between requests; the
// recorded requests, the mediator's accounts and its computers are
// guarded by a lock (the "/disco" route adds computers from a connection
// thread while others read them). Stop before destruction
// (the destructor stops too).
#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "portable/http/tav-http-connect-server.h"
#include "portable/net/tav-server-tree.h"
#include "portable/net/tav-tls-server-params.h"
#include "qztp/qm-arrange-record.h"

namespace zemo::test {

// A certificate and key for the stand-ins, made with the openssl program
// in a temporary folder of their own, removed with them.
class CStandinCerts {
 public:
  CStandinCerts() = default;
  ~CStandinCerts();
  CStandinCerts(const CStandinCerts&) = delete;
  CStandinCerts& operator=(const CStandinCerts&) = delete;
  // `sSan`: the subject alternative names ("DNS:localhost,IP:127.0.0.1").
  bool Make(const std::string& sSan = "DNS:localhost,IP:127.0.0.1");
  // Adds the certificate to the roots of the shared TLS client context.
  bool TrustForClients() const;
  std::string m_sCert, m_sKey;

 private:
  std::string m_sDir;
};

// One request as a route sees it.
struct CStandinRequest {
  TavHttpServerTxn& txn;
  vSocket& sock;
  QzServAuthSession& session;
  TavTermErr& err;
  TAV::CStringT<char>& sErr;
  std::string sPath;  // the target without its query

  std::string Header(const char* pszName) const;
  bool Reply(int nStatus, const char* pszReason, const std::string& sBody);
  // A failure as the system's servers send it: "reason" and "x-tav-err".
  bool Refuse(int nStatus, const std::string& sReason, int nErrKind);
};

// What a route answers; false ends the connection.
using CStandinRoute = std::function<bool(CStandinRequest&)>;

// The request log entry of one request.
struct CStandinSeen {
  std::string sMethod, sPath;
  std::map<std::string, std::string> headers;  // lower-case names
  std::string sBody;
};

class CStandinServer {
 public:
  explicit CStandinServer(const char* pszName);
  virtual ~CStandinServer();
  CStandinServer(const CStandinServer&) = delete;
  CStandinServer& operator=(const CStandinServer&) = delete;

  // Listens on a kernel-chosen loopback port; with `pCerts` TLS and plain
  // are both accepted (sensed from the first byte).
  bool Start(const CStandinCerts* pCerts = nullptr);
  void Stop();
  int Port() const { return m_nPort; }

  void SetRoute(const std::string& sPath, CStandinRoute route);
  // Requests seen so far (a copy), and of one path only.
  std::vector<CStandinSeen> Seen() const;
  int Count(const std::string& sPath) const;
  // Whether requests go into the log (`Seen`, `Count`); a long run turns
  // it off.
  bool m_bKeepLog = true;

  // Called on a connection thread for every request (routing).
  bool Dispatch(TavHttpServerTxn& txn, vSocket& sock, QzServAuthSession& session, TavTermErr& err,
                TAV::CStringT<char>& sErr);

 protected:
  // Reads the body, logs the request; true when it may go on.
  bool Record(TavHttpServerTxn& txn, vSocket& sock, const std::string& sPath, TavTermErr& err,
              TAV::CStringT<char>& sErr);

  std::string m_sName;
  TavServerTreeRoot m_root;
  TavSSLserverParams m_tls;
  bool m_bTls = false;
  bool m_bStarted = false;
  int m_nPort = 0;
  mutable std::mutex m_lock;
  std::map<std::string, CStandinRoute> m_routes;
  std::vector<CStandinSeen> m_seen;
};

// A computer as the mediator knows it.
struct CStandinComputer {
  std::string sUser, sComp;
  std::string sExtIp, sIntlIp;
  int nExtPort = 0, nIntlPort = 0;
  std::string sForwUser, sForwComp, sForwExtIp, sForwLocalIp;
  int nForwExtPort = 0, nForwLocalPort = 0;
  bool bDirectOnly = false;
  std::string sTicketKey, sTicket;  // the ticket in clear; empty: none
};

class CMediatorStandin : public CStandinServer {
 public:
  CMediatorStandin();

  void AddAccount(const std::string& sUser, const std::string& sPassword);
  void AddComputer(const CStandinComputer& comp);
  // The requester's external address that "/comp-coords" reports ("l").
  std::string m_sRequesterExtIp = "198.51.100.7";
  // The tag every reply carries in "med-tag" (empty: none).
  std::string m_sMedTag = "ZEMO-Med-TAG";
  // When set, the next "/comp-coords" answers with this status, "reason"
  // and "x-tav-err" instead.
  int m_nFailStatus = 0;
  std::string m_sFailReason;
  int m_nFailKind = 9;

  // Checks the Digest login of an account; false when it answered.
  bool Login(CStandinRequest& r, bool& bAnswered);

 private:
  bool CompCoords(CStandinRequest& r);
  // Copies under the base's lock: the routes read them on connection
  // threads while the test (or the "/disco" route) adds to them.
  bool FindPassword(const std::string& sUser, std::string& sPassword) const;
  bool FindComputer(const std::string& sKey, CStandinComputer& comp) const;
  static bool GetAccountAuth(const TAV::CStringT<char>& sUserId, TAV::CStringT<char>& sAccount,
                             enTavAuthMethod eMethod, TAV::CStringT<char>& sSecret, void* pContext,
                             TavTermErr& err, TAV::CStringT<char>& sErr);

  // Guarded by the base's `m_lock`.
  std::map<std::string, std::string> m_accounts;
  std::map<std::string, CStandinComputer> m_computers;  // "comp.user"
};

}  // namespace zemo::test
