// mediator-standin-sync.h: the mediator stand-in's exchange of the account
// manager's lists: "/start-txn-misc" (logged in, answered 200) and
// "/sync-zemo-things" on the same connection.
//
// `CMediatorSyncRoutes` keeps one copy per user: the plain Tic text and its
// generation. A request body is decrypted with the user's password
// (`QzDecryptStringA`, the password as UTF-16). The rule for which copy
// wins is the stand-in's own: the kept copy wins when its generation is
// higher than the request's "zm-things-gen"; the reply then carries the
// kept copy encrypted like the request, "zm-global-wins: 1" and the kept
// generation and time. Otherwise the request's copy is kept and the reply
// is empty without "zm-global-wins". Every reply carries `m_sMedTag`.
// `m_forced`, when set, is sent once instead (for replies a real mediator
// would not give: an empty winning body, a generation that is no number).
//
//   CMediatorStandin med;
//   CMediatorSyncRoutes sync(med);
//   sync.AddUser("ann", "pw");
//   AttachMediatorSyncRoutes(med, sync);
//
// Thread-safety: the copies and settings are guarded by a lock.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "testsupport/mediator-standin.h"

namespace zemo::test {

struct CStandinThings {
  std::string sTic;  // the plain Tic form; empty: none kept
  int64_t nGen = 0;
  std::string sTime = "(null-time)";
};

// A reply sent as it stands instead of the rule's.
struct CStandinSyncReply {
  std::string sPlainBody;   // encrypted for the user unless empty
  std::string sRawBody;     // sent as it stands when set
  std::string sWins = "1";  // "zm-global-wins"; empty: left out
  std::string sGen;         // "zm-things-gen"; empty: left out
  std::string sTime = "261228-101500";
};

class CMediatorSyncRoutes {
 public:
  explicit CMediatorSyncRoutes(CMediatorStandin& med) : m_med(med) {}

  // Adds the account to the stand-in and keeps its password.
  void AddUser(const std::string& sUser, const std::string& sPassword);
  // The copy kept for a user (what a client sent, or what the test put).
  void PutThings(const std::string& sUser, const CStandinThings& things);
  CStandinThings Things(const std::string& sUser) const;
  void ForceNext(const CStandinSyncReply& reply);

  std::string m_sMedTag = "ZEMO-Med-TAG";  // "med-tag" of the replies; empty: none

  bool Serve(CStandinRequest& r);

 private:
  CMediatorStandin& m_med;
  mutable std::mutex m_lock;
  std::map<std::string, std::string> m_passwords;
  std::map<std::string, CStandinThings> m_things;
  std::optional<CStandinSyncReply> m_forced;
};

// Routes "/start-txn-misc" and "/sync-zemo-things" of `med` to `routes`
// (which must outlive it).
void AttachMediatorSyncRoutes(CMediatorStandin& med, CMediatorSyncRoutes& routes);

}  // namespace zemo::test
