// mediator-standin-keys.cpp: account keys of the mediator stand-in.
#include "testsupport/mediator-standin-keys.h"

namespace zemo::test {

namespace {

std::string S(const TAV::CStringT<char>& s) { return std::string(s.GetRawString(), s.GetLength()); }

}  // namespace

// Both registrations are needed: Login checks the account in m_med, while Serve looks users up in
// m_accounts. A user known only to m_med could log in but would get 404 from "/set_keypair".
void CMediatorKeyRoutes::AddUser(const std::string& sUser, const std::string& sPassword,
                                 const std::string& sEmail) {
  m_med.AddAccount(sUser, sPassword);
  m_accounts.AddAccount(sUser, sPassword, sEmail, sUser);
}

// Replaces an earlier key of the user. It locks m_lock itself, so Serve must not hold that lock
// when calling it.
void CMediatorKeyRoutes::SetPublicKey(const std::string& sUser, const std::string& sPem) {
  std::lock_guard<std::mutex> hold(m_lock);
  m_publicKeys[sUser] = sPem;
}

std::string CMediatorKeyRoutes::PublicKey(const std::string& sUser) const {
  std::lock_guard<std::mutex> hold(m_lock);
  auto it = m_publicKeys.find(sUser);
  return it == m_publicKeys.end() ? std::string() : it->second;
}

// The pair is ordered: what "alice" sealed for "bob" is not found under ("bob", "alice").
std::string CMediatorKeyRoutes::Shared(const std::string& sOwner,
                                       const std::string& sTarget) const {
  std::lock_guard<std::mutex> hold(m_lock);
  auto it = m_shared.find({sOwner, sTarget});
  return it == m_shared.end() ? std::string() : it->second;
}

bool CMediatorKeyRoutes::Serve(CStandinRequest& r) {
  bool bAnswered = false;
  if (!m_med.Login(r, bAnswered)) return false;
  if (bAnswered) return true;
  const std::string sUser = S(r.txn.m_sUserIdA);
  if (r.Header("verb") != "POST") return r.Refuse(400, "bad verb", 6);
  if (r.sPath == "/set_keypair") {
    const std::string sPrivate = r.Header("x-tav-acct-privatekey");
    const std::string sPublic = S(r.txn.m_sRecvBodyStrA);
    // Both halves are checked before either is stored, so a refused request leaves the old pair in
    // place.
    if (sPrivate.empty() || sPublic.empty()) return r.Refuse(400, "no key pair", 6);
    CStandinAccount acct;
    if (!m_accounts.Find(sUser, acct)) return r.Refuse(404, "no such account", 17);
    acct.sPrivateKeyEnc = sPrivate;
    // acct is a local object, so the new private key reaches the account table only through this
    // call.
    m_accounts.PutAccount(acct);
    SetPublicKey(sUser, sPublic);
    return r.Reply(200, "OK", "");
  }
  if (r.sPath == "/get_pubkey")
    return r.Reply(200, "OK", PublicKey(r.Header("x-tav-pubkey-userid")));
  // Any path other than the two tested above ends up here, so a new route needs its own branch
  // before this line.
  const std::string sTarget = r.Header("x-tav-target-user");  // "/share_jga_set"
  CStandinAccount target;
  if (!m_accounts.Find(sTarget, target)) return r.Refuse(404, "no such account", 17);
  // Locked only now because SetPublicKey and PublicKey, used by the branches above, take the same
  // non-recursive mutex. Sealing again for the same target overwrites the earlier value.
  std::lock_guard<std::mutex> hold(m_lock);
  m_shared[{sUser, sTarget}] = r.Header("x-tav-acct-encr");
  return r.Reply(200, "OK", "");
}

void AttachMediatorKeyRoutes(CMediatorStandin& med, CMediatorKeyRoutes& routes) {
  // These paths must match the comparisons in Serve, which tells the three requests apart by
  // r.sPath.
  for (const char* pszPath : {"/set_keypair", "/get_pubkey", "/share_jga_set"}) {
    med.SetRoute(pszPath, [&routes](CStandinRequest& r) { return routes.Serve(r); });
  }
}

}  // namespace zemo::test
