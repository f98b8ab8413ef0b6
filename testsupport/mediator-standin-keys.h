// mediator-standin-keys.h: the mediator stand-in's account keys: an
// account's key pair ("set_keypair"), another account's public key
// ("get_pubkey") and the master encryption parameters one account seals
// for another ("share_jga_set").
//
// `CMediatorKeyRoutes` works beside the account routes
// (mediator-standin-accounts.h): "set_keypair" stores the private key of
// "x-tav-acct-privatekey" in the account there (so that a later
// "/retrieve-acct" hands it out) and the body as the public key;
// "get_pubkey" answers the public key of "x-tav-pubkey-userid" as its body
// (empty when there is none); "share_jga_set" keeps "x-tav-acct-encr" for
// the owner and "x-tav-target-user". The three log in with Digest as
// accounts of the stand-in server (`AddUser` adds one to both).
//
// Thread-safety: the tables are guarded by a lock.
#pragma once

#include <map>
#include <mutex>
#include <string>
#include <utility>

#include "testsupport/mediator-standin-accounts.h"
#include "testsupport/mediator-standin.h"

namespace zemo::test {

class CMediatorKeyRoutes {
 public:
  CMediatorKeyRoutes(CMediatorStandin& med, CMediatorAccountRoutes& accounts)
      : m_med(med), m_accounts(accounts) {}

  void AddUser(const std::string& sUser, const std::string& sPassword, const std::string& sEmail);
  void SetPublicKey(const std::string& sUser, const std::string& sPem);
  std::string PublicKey(const std::string& sUser) const;
  // The sealed parameters kept for (owner, target); empty: none.
  std::string Shared(const std::string& sOwner, const std::string& sTarget) const;

  bool Serve(CStandinRequest& r);

 private:
  CMediatorStandin& m_med;
  CMediatorAccountRoutes& m_accounts;
  mutable std::mutex m_lock;
  std::map<std::string, std::string> m_publicKeys;
  std::map<std::pair<std::string, std::string>, std::string> m_shared;
};

// Routes "/set_keypair", "/get_pubkey" and "/share_jga_set" of `med`.
void AttachMediatorKeyRoutes(CMediatorStandin& med, CMediatorKeyRoutes& routes);

}  // namespace zemo::test
