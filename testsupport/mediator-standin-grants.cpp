// mediator-standin-grants.cpp: "server-get-grants" of the mediator stand-in.
#include "testsupport/mediator-standin-grants.h"

#include "portable/crypto/tav-crypt-aes.h"
#include "portable/crypto/tav-digest.h"
#include "portable/crypto/tav-encode.h"
#include "portable/streams/tav-stream.h"

namespace zemo::test {

namespace {

using CStr = TAV::CStringT<char>;

CStr C(const std::string& s) { return CStr(s.data(), static_cast<int>(s.size())); }
std::string S(const CStr& s) { return std::string(s.GetRawString(), s.GetLength()); }

// The realm the stand-in's Digest logins use (the mediator's name).
constexpr const char* kRealm = "Zemo Mediator";

// Writes all grants back to back through one stream into sBody, which is read only after the
// stream is closed.
std::string GrantsBody(const std::vector<QmUserFolderGrant>& grants) {
  CStr sBody;
  TavStrStream stream(sBody);
  TavTermErr err;
  CStr sErr;
  stream.Open(false, err, sErr);
  for (const QmUserFolderGrant& g : grants) g.PutTic(stream, err, sErr);
  stream.Close(err, sErr);
  return S(sBody);
}

}  // namespace

void CMediatorGrantRoutes::AddServerUser(const std::string& sUser, const std::string& sPassword) {
  m_med.AddAccount(sUser, sPassword);
  std::lock_guard<std::mutex> hold(m_lock);
  m_passwords[sUser] = sPassword;
}

void CMediatorGrantRoutes::AddTicket(const CStandinTicket& ticket) {
  std::lock_guard<std::mutex> hold(m_lock);
  m_tickets.push_back(ticket);
}

// Holds one pending failure: a second call before the next request replaces the first, and status
// 0 means that none is pending.
void CMediatorGrantRoutes::FailNext(int nStatus, const std::string& sReason, int nErrKind) {
  std::lock_guard<std::mutex> hold(m_lock);
  m_nFailStatus = nStatus;
  m_sFailReason = sReason;
  m_nFailKind = nErrKind;
}

int CMediatorGrantRoutes::Answered() const {
  std::lock_guard<std::mutex> hold(m_lock);
  return m_nAnswered;
}

// Takes no lock, so that Serve can call it after releasing m_lock. The tag is set first because
// r.Refuse sends the reply.
bool CMediatorGrantRoutes::Refuse(CStandinRequest& r, int nStatus, const std::string& sReason,
                                  int nErrKind) {
  if (!m_sMedTag.empty()) r.txn.m_outHeaders.SetOutHeader("med-tag", C(m_sMedTag));
  return r.Refuse(nStatus, sReason, nErrKind);
}

// The caller must hold m_lock: operator[] reads m_passwords and inserts an empty password for a
// user it does not know.
bool CMediatorGrantRoutes::SealFor(const std::string& sUser, const std::string& sSecret,
                                   std::string& sOut) {
  // For user "alice" with password "pw" the hashed text is "alice:Zemo Mediator:pw". The receiver
  // has to build the same text to open the secret, so the realm must agree on both sides.
  const CStr sKey = QzMd5HashAsHexStr(C(sUser + ":" + kRealm + ":" + m_passwords[sUser]));
  CStr sSealed, sErr;
  TavTermErr err;
  if (!TavEncryptAesRepeatable(C(sSecret), sKey, sSealed, err, sErr)) return false;
  sOut = S(TavBase64Encode(sSealed, false));
  return true;
}

bool CMediatorGrantRoutes::Serve(CStandinRequest& r) {
  bool bAnswered = false;
  if (!m_med.Login(r, bAnswered)) return false;
  if (bAnswered) return true;
  std::unique_lock<std::mutex> hold(m_lock);
  // Counted before any check of the ticket, so refused requests are included.
  ++m_nAnswered;
  if (m_nFailStatus != 0) {
    const int nStatus = m_nFailStatus;
    // Clearing the status makes the failure a single one. The reason and kind are copied before
    // the unlock because FailNext may overwrite them afterwards.
    m_nFailStatus = 0;
    const std::string sReason = m_sFailReason;
    const int nKind = m_nFailKind;
    hold.unlock();
    return Refuse(r, nStatus, sReason, nKind);
  }
  const std::string sKey = r.Header("ticket-key");
  const CStandinTicket* pTicket = nullptr;
  for (const CStandinTicket& t : m_tickets) {
    // The search does not stop at a hit, so of several tickets with the same key the one added
    // last is used.
    if (t.sTicketKey == sKey) pTicket = &t;
  }
  if (pTicket == nullptr || pTicket->sClientUser != r.Header("to-user-virt") ||
      pTicket->sVirtComp != r.Header("to-comp-virt")) {
    hold.unlock();
    return Refuse(r, 403, "no such ticket: " + sKey, 2);
  }
  std::string sSealed;
  // A raw ticket takes precedence even when m_bOmitTicket is set. With neither a raw ticket nor
  // sealing, sSealed stays empty and the header is left out below.
  if (!m_sRawTicket.empty()) {
    sSealed = m_sRawTicket;
  } else if (!m_bOmitTicket && !SealFor(S(r.txn.m_sUserIdA), pTicket->sSecret, sSealed)) {
    return false;
  }
  // Built while the lock is held: pTicket points into m_tickets, and an AddTicket on another
  // thread could move the elements.
  const std::string sBody = GrantsBody(pTicket->grants);
  if (!sSealed.empty()) r.txn.m_outHeaders.SetOutHeader("ticket-encr", C(sSealed));
  r.txn.m_outHeaders.SetOutHeader("client-ip", C(m_sClientIp));
  if (!m_sMedTag.empty()) r.txn.m_outHeaders.SetOutHeader("med-tag", C(m_sMedTag));
  const int nStatus = m_nStatus;
  hold.unlock();
  return r.Reply(nStatus, "OK", sBody);
}

void AttachMediatorGrantRoutes(CMediatorStandin& med, CMediatorGrantRoutes& routes) {
  med.SetRoute("/server-get-grants", [&routes](CStandinRequest& r) { return routes.Serve(r); });
}

}  // namespace zemo::test
