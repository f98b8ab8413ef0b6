// mediator-standin-grants.h: the mediator stand-in's "server-get-grants",
// the request with which a file server learns what a client of another
// user may see behind a ticket key.
//
// `CMediatorGrantRoutes` holds tickets in memory: per ticket key the client
// user and virtual computer it was issued for, the secret, and the granted
// folders. A request logs in with Digest as a server user of the stand-in
// (`AddServerUser`, which adds the account to the stand-in); the reply carries the secret sealed
// for that server user ("ticket-encr": Base64 of the deterministic AES form under the hex MD5 of
// "user:Zemo Mediator:password"), "client-ip", "med-tag" and the grants as `QmUserFolderGrant` Tic
// records in the body. An unknown ticket key, or one asked for by another client, is refused with
// 403, "reason" and "x-tav-err" 2.
//
//   CMediatorStandin med;
//   CMediatorGrantRoutes grants(med);
//   grants.AddTicket({"tk1", "bob", "bobvirt", "s3cret", {grant}});
//   AttachMediatorGrantRoutes(med, grants);
//
// Thread-safety: the tables and counters are guarded by a lock.
#pragma once

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "qztp/qm-user-folder-grant.h"
#include "testsupport/mediator-standin.h"

namespace zemo::test {

struct CStandinTicket {
  std::string sTicketKey;
  std::string sClientUser;  // "to-user-virt" it was issued for
  std::string sVirtComp;    // "to-comp-virt" it was issued for
  std::string sSecret;      // the shared secret in clear
  std::vector<QmUserFolderGrant> grants;
};

class CMediatorGrantRoutes {
 public:
  explicit CMediatorGrantRoutes(CMediatorStandin& med) : m_med(med) {}

  // Adds the account to the stand-in and keeps its password for sealing.
  void AddServerUser(const std::string& sUser, const std::string& sPassword);
  void AddTicket(const CStandinTicket& ticket);
  // The next request is refused with this status, "reason" and "x-tav-err"
  // (after the login).
  void FailNext(int nStatus, const std::string& sReason, int nErrKind);
  // Requests to "server-get-grants" answered so far (logins not counted).
  int Answered() const;

  std::string m_sClientIp = "203.0.113.50";  // "client-ip" of the replies
  std::string m_sMedTag = "ZEMO-Med-TAG";    // "med-tag" of the replies; empty: none
  int m_nStatus = 200;                       // status of a successful reply
  bool m_bOmitTicket = false;                // leave "ticket-encr" out
  std::string m_sRawTicket;                  // when set, sent as "ticket-encr" as it stands

  // Answers one request; false ends the connection.
  bool Serve(CStandinRequest& r);

 private:
  bool Refuse(CStandinRequest& r, int nStatus, const std::string& sReason, int nErrKind);
  bool SealFor(const std::string& sUser, const std::string& sSecret, std::string& sOut);

  CMediatorStandin& m_med;
  mutable std::mutex m_lock;
  std::vector<CStandinTicket> m_tickets;
  std::map<std::string, std::string> m_passwords;  // server user -> password
  int m_nFailStatus = 0;
  std::string m_sFailReason;
  int m_nFailKind = 0;
  int m_nAnswered = 0;
};

// Routes "/server-get-grants" of `med` to `routes` (which must outlive it).
void AttachMediatorGrantRoutes(CMediatorStandin& med, CMediatorGrantRoutes& routes);

}  // namespace zemo::test
