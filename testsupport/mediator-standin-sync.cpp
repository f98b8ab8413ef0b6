// mediator-standin-sync.cpp: the account manager's list exchange of the
// mediator stand-in.
#include "testsupport/mediator-standin-sync.h"

#include <cstdlib>

#include "portable/core/tav-string-util.h"
#include "portable/crypto/tav-password.h"

namespace zemo::test {

namespace {

using CStr = TAV::CStringT<char>;

CStr C(const std::string& s) { return CStr(s.data(), static_cast<int>(s.size())); }
std::string S(const CStr& s) { return std::string(s.GetRawString(), s.GetLength()); }

}  // namespace

// Registers the account with the mediator for the Digest login and keeps the password here too,
// because `Serve` needs it as the key of the list bodies. The mediator's own lock is taken and
// released inside `AddAccount`, before `m_lock`, so this method does not hold both at once.
void CMediatorSyncRoutes::AddUser(const std::string& sUser, const std::string& sPassword) {
  m_med.AddAccount(sUser, sPassword);
  std::lock_guard<std::mutex> hold(m_lock);
  m_passwords[sUser] = sPassword;
}

void CMediatorSyncRoutes::PutThings(const std::string& sUser, const CStandinThings& things) {
  std::lock_guard<std::mutex> hold(m_lock);
  m_things[sUser] = things;
}

CStandinThings CMediatorSyncRoutes::Things(const std::string& sUser) const {
  std::lock_guard<std::mutex> hold(m_lock);
  auto it = m_things.find(sUser);
  return it == m_things.end() ? CStandinThings() : it->second;
}

void CMediatorSyncRoutes::ForceNext(const CStandinSyncReply& reply) {
  std::lock_guard<std::mutex> hold(m_lock);
  m_forced = reply;
}

bool CMediatorSyncRoutes::Serve(CStandinRequest& r) {
  bool bAnswered = false;
  if (!m_med.Login(r, bAnswered)) return false;
  if (bAnswered) return true;
  // Taken only after `Login`, which reads the accounts under the mediator's own lock, and then
  // held until the reply is sent, because `kept` below is a reference into `m_things`.
  std::unique_lock<std::mutex> hold(m_lock);
  if (!m_sMedTag.empty()) r.txn.m_outHeaders.SetOutHeader("med-tag", C(m_sMedTag));
  if (r.sPath == "/start-txn-misc") return r.Reply(200, "OK", "");

  const std::string sUser = S(r.txn.m_sUserIdA);
  const TAV::CStringT<char16_t> sKey = GfUtf8ToUnicode(C(m_passwords[sUser]));
  // Encrypts with the same key that opens the request. On failure `sOut` is left as it was and the
  // caller answers 500.
  auto Seal = [&](const std::string& sPlain, std::string& sOut) {
    CStr sSealed, sErr;
    if (!QzEncryptStringA(C(sPlain), sKey, sSealed, sErr)) return false;
    sOut = S(sSealed);
    return true;
  };
  // The forced reply is cleared before it is used, so it serves one "/sync-zemo-things" even when
  // its encryption fails. "/start-txn-misc" has returned above and does not use it up. The
  // request's lists are not read and the kept copy stays unchanged.
  if (m_forced) {
    CStandinSyncReply forced = *m_forced;
    m_forced.reset();
    std::string sBody = forced.sRawBody;
    // `sRawBody` goes before `sPlainBody`. With both empty the body is empty, which together with
    // the default `sWins` gives a winning reply without lists.
    if (sBody.empty() && !forced.sPlainBody.empty() && !Seal(forced.sPlainBody, sBody)) {
      return r.Refuse(500, "cannot encrypt", 9);
    }
    if (!forced.sWins.empty()) r.txn.m_outHeaders.SetOutHeader("zm-global-wins", C(forced.sWins));
    if (!forced.sGen.empty()) r.txn.m_outHeaders.SetOutHeader("zm-things-gen", C(forced.sGen));
    r.txn.m_outHeaders.SetOutHeader("zm-things-time", C(forced.sTime));
    return r.Reply(200, "OK", sBody);
  }

  CStr sPlain, sErr;
  TavTermErr err;
  if (!QzDecryptStringA(r.txn.m_sRecvBodyStrA, sKey, sPlain, err, sErr)) {
    return r.Refuse(400, "cannot decrypt the lists: " + S(sErr), 6);
  }
  const std::string sGen = r.Header("zm-things-gen");
  char* pEnd = nullptr;
  const long long nGen = std::strtoll(sGen.c_str(), &pEnd, 10);
  // The whole header must be a number: for "12x" `strtoll` stops at the 'x' and the request is
  // refused. The empty text needs its own test, since `pEnd` then stands at the terminator too.
  if (sGen.empty() || *pEnd != '\0') return r.Refuse(400, "bad zm-things-gen", 6);
  CStandinThings& kept = m_things[sUser];
  // Only a strictly higher generation wins: with 7 kept, a request with 5 gets the kept copy back,
  // while one with 7 replaces it. A user's first request finds a fresh entry with an empty `sTic`,
  // which cannot win.
  if (!kept.sTic.empty() && kept.nGen > nGen) {
    std::string sBody;
    if (!Seal(kept.sTic, sBody)) return r.Refuse(500, "cannot encrypt", 9);
    r.txn.m_outHeaders.SetOutHeader("zm-global-wins", "1");
    r.txn.m_outHeaders.SetOutHeader("zm-things-gen", C(std::to_string(kept.nGen)));
    r.txn.m_outHeaders.SetOutHeader("zm-things-time", C(kept.sTime));
    return r.Reply(200, "OK", sBody);
  }
  kept.sTic = S(sPlain);
  kept.nGen = nGen;
  kept.sTime = r.Header("zm-things-time");
  return r.Reply(200, "OK", "");
}

void AttachMediatorSyncRoutes(CMediatorStandin& med, CMediatorSyncRoutes& routes) {
  for (const char* pszPath : {"/start-txn-misc", "/sync-zemo-things"}) {
    med.SetRoute(pszPath, [&routes](CStandinRequest& r) { return routes.Serve(r); });
  }
}

}  // namespace zemo::test
