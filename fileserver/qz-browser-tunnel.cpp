// qz-browser-tunnel.cpp: the browser tunnel's routing: who the request is
// for and from, the user record and browser session, the signed session
// check, and the hand-over to the verb (rules: qz-browser-tunnel.h).
//
// Lock order: `g_file_server_users_lock` (lookup only), then the user
// record's `UserLock` (account and session lookup, signed-session cache),
// never two at once; the mediator is called with no lock held.
#include "fileserver/qz-browser-tunnel.h"

#include <ctime>
#include <map>
#include <mutex>
#include <string>

#include "fileserver/qz-browser-tunnel-internal.h"
#include "fileserver/qz-main-server.h"
#include "fileserver/qz-server-settings-and-users.h"
#include "fileserver/qz-webui-file-services.h"
#include "portable/core/tav-string-util.h"
#include "portable/net/tav-server-tree.h"
#include "qztp/qztp-manage-url.h"
#include "qztp/qztp-product.h"

using CStr = TAV::CStringT<char>;

namespace {

CStr PtrText(const vSocket& sock) {
  CStr s;
  s.Format("%p", reinterpret_cast<void*>(static_cast<intptr_t>(sock.GetSocketDescriptor())));
  return s;
}

// The path without "/web-ui", split into the designator and the query at
// the first "?" or "&"; the designator parsed into `r`.
void SplitPath(QzWebUiRequest& r) {
  CStr sRest = r.txn.m_sUriA.Mid(7);
  CStr sDesignator = sRest;
  r.txn.m_sQueryA.Empty();
  for (int i = 0; i < sRest.GetLength(); i++) {
    if (sRest[i] == '?' || sRest[i] == '&') {
      sDesignator = sRest.Left(i);
      r.txn.m_sQueryA = sRest.Mid(i + 1);
      break;
    }
  }
  CStr sVerb, sTail;
  ParseServerDesignatorUri(sDesignator, r.params, sVerb, sTail);
  r.sTailVerb = sVerb;
  r.sTailUri = sTail;
  r.params.Lookup("user", r.sToUserId);
  r.params.Lookup("comp", r.sToCompId);
}

CStr CookieValue(const TavHttpServerTxn& txn, const char* pszName) {
  const CTavHttpCookies::CMap::CPair* p = txn.m_inCookies.m_map.Lookup(pszName);
  return p == nullptr ? CStr() : p->m_value.m_sValueA;
}

// Steps 12 to 14: the account, then the browser session.
bool FindAccountAndSession(QzWebUiRequest& r, const CStr& sSessionId) {
  {
    QzCritSecLock hold(r.spUser->UserLock, "QzProcessJobServerTunnel-SessionLookup");
    if (r.spUser->UserId.IsEmpty()) r.spUser->UserId = r.sToUserId;
    CStr sWhy;
    if (!g_server.GetUser(r.sToUserId, r.acct, sWhy)) {
      r.err = TavTErr_Failure;
      r.sErr = "Cannot get user: " + r.sToUserId + ": " + sWhy;
      return false;
    }
    QzEnsureWebUiServices(*r.spUser, r.acct);
  }
  if (!g_server.OfficialComputed.load()) g_server.ComputeOfficial();
  bool bCreated = false;
  CRefCountingPtr<QmDirectOrReceiverSession> sp =
      QzFindOrCreateServerSession(*r.spUser, sSessionId, bCreated, r.pProgress);
  if (bCreated) {
    r.Log(2, "New Session (Web UI): " + sSessionId);
    QzCritSecLock hold(sp->SessionLock, "QzProcessWebUiTunnel-NewSession");
    sp->PeerAddress = r.sock.GetHostName();
  }
  // A relay receiver counts its own session; the tunnel does not.
  if (sp->ReceiverRunning) sp->BusyCount.fetch_sub(1, std::memory_order_acq_rel);
  r.spSession = sp;
  return true;
}

// The signed session id of the designator, checked; false with the reply
// sent when it is missing or refused.
bool SignedSessionPasses(QzWebUiRequest& r, bool& bResult) {
  CStr sSigned;
  r.params.Lookup("session", sSigned);
  if (sSigned.IsEmpty()) {
    bResult = r.StatusError(400, "Empty Signed Session ID");
    return false;
  }
  bool bAsked = false;
  if (!QzCheckSignedSession(*r.spUser, sSigned, static_cast<int64_t>(time(nullptr)), bAsked)) {
    bResult = r.HtmlError("Bad Session ID. Please log-in again");
    return false;
  }
  return true;
}

bool Dispatch(QzWebUiRequest& r) {
  if (r.sTailVerb == "files") return QzWebUiFiles(r);
  bool bResult = false;
  if (r.sTailVerb == "jobs") {
    // The job server has no login of its own: only a signed-in browser
    // may reach it.
    if (!SignedSessionPasses(r, bResult)) return bResult;
    return QzWebUiJobs(r);
  }
  bool bNoServices;
  {
    QzCritSecLock hold(r.spUser->UserLock, "QzProcessWebUiTunnel-Services");
    bNoServices = r.spUser->Services.IsEmpty();
  }
  if (bNoServices) return r.StatusError(403, "Explorer/Browsing services not provided");
  if (!SignedSessionPasses(r, bResult)) return bResult;
  if (r.txn.m_sMethodA == "GET") return QzWebUiExplorerResource(r);
  return QzWebUiExplorerCall(r);
}

}  // namespace

bool QzIsWebUiPath(const CStr& sPath) { return StrLeftEqNoCase(sPath, "/web-ui"); }

namespace {

// The mediator's answer on a signed id names no user: an id is tied to
// the server user it was first accepted for, and refused for every other
// (one user's browser never reaches another user's folders with it).
// Bounded; the longest unused tie goes first.
constexpr size_t kMaxSessionTies = 10000;
std::mutex g_tiesLock;
std::map<std::string, std::pair<std::string, int64_t>> g_ties;  // id -> user, last use

// Whether `sSigned` may serve `sUser`; `bTie` ties an untied id to it.
bool SessionTiedTo(const CStr& sSigned, const CStr& sUser, int64_t tNow, bool bTie) {
  std::lock_guard<std::mutex> hold(g_tiesLock);
  const std::string sId(sSigned.GetRawString(), sSigned.GetLength());
  auto it = g_ties.find(sId);
  if (it != g_ties.end()) {
    if (it->second.first != sUser.GetRawString()) return false;
    it->second.second = tNow;
    return true;
  }
  if (!bTie) return true;
  if (g_ties.size() >= kMaxSessionTies) {
    auto oldest = g_ties.begin();
    for (auto i = g_ties.begin(); i != g_ties.end(); ++i)
      if (i->second.second < oldest->second.second) oldest = i;
    g_ties.erase(oldest);
  }
  g_ties.emplace(sId, std::make_pair(std::string(sUser.GetRawString()), tNow));
  return true;
}

}  // namespace

bool QzCheckSignedSession(QmDirectOrReceiverUser& user, const CStr& sSigned, int64_t tNow,
                          bool& bAsked) {
  bAsked = false;
  CStr sUser;
  {
    QzCritSecLock hold(user.UserLock, "SignedSessionUser");
    sUser = user.UserId;
  }
  if (!SessionTiedTo(sSigned, sUser, tNow, false)) return false;
  bool bValid = false;
  if (user.LookupSignedSession(sSigned, tNow, bValid, kQzSignedSessionAnswerSec))
    return bValid && SessionTiedTo(sSigned, sUser, tNow, true);
  bAsked = true;
  QztpProduct product;
  QzSetupDefaultProduct(product);
  TavTermErr err = TavTErr_None;
  CStr sErr;
  bValid = QzVerifySignedSessionIdRemote(product, sSigned, err, sErr);
  // Only the mediator's own answer is kept: a call that never reached it
  // (network, TLS, time-out, stop) says nothing about the id.
  const bool bNoAnswer = err == TavTErr_Network || err == TavTErr_TlsFailure ||
                         err == TavTErr_Timeout || err == TavTErr_UserStop;
  if (bValid || !bNoAnswer) user.CacheSignedSession(sSigned, bValid, tNow);
  return bValid && SessionTiedTo(sSigned, sUser, tNow, true);
}

bool QzProcessWebUiTunnel(TavHttpServerTxn& txn, const CStr& sSessionId,
                          CRefCountingPtr<QmDirectOrReceiverSession>& session, vSocket& sock,
                          QzServAuthSession&, QzServerProgress* pProgress, TavTermErr& err,
                          CStr& sErr) {
  QzWebUiRequest r(txn, sock, pProgress, err, sErr);
  r.Log(2, "QzProcessWebUiTunnel: " + txn.m_sClientIpA + " on socket m_sd=" + PtrText(sock) +
               " session " + sSessionId);
  txn.m_bAddStatusHeaders = false;
  SplitPath(r);
  // The file services name their file systems' icons "/web-ui/svg/...":
  // no user, computer or session in the path.
  if (r.sTailVerb == "svg" && r.params.IsEmpty()) return QzWebUiIcon(r);
  r.sFrUserId = CookieValue(txn, "user_id");
  if (r.sToUserId.IsEmpty()) return r.Fail(TavTErr_Failure, "Empty UserId");
  if (r.sToCompId.IsEmpty()) return r.Fail(TavTErr_Failure, "Empty CompId");
  if (r.sFrUserId.IsEmpty()) return r.Fail(TavTErr_Failure, "Empty FrUserId");
  r.sVirtUserId = r.sFrUserId;
  if (!r.params.Lookup("vcomp", r.sVirtCompId) || r.sVirtCompId.IsEmpty())
    r.sVirtCompId = r.sToCompId;
  r.sVirtCompShown = GfUrlUnEscape8(r.sVirtCompId);
  if (r.sTailVerb != "files" && r.sTailVerb != "jobs" && r.sTailVerb != "explorer")
    return r.Fail(TavTErr_Failure, "Bad TailVerb: " + r.sTailVerb);
  r.sClientIp = QzIsMediatorIpAddr(txn.m_sClientIpA) ? txn.GetInHeader("x-forwarded-for")
                                                      : txn.m_sClientIpA;
  r.Log(2, "QzProcessWebUiTunnel: TailVerb=" + r.sTailVerb + " TailUri=" + r.sTailUri +
               " ToUserId=" + r.sToUserId + " ToCompId=" + r.sToCompId +
               " VirtUserId = " + r.sVirtUserId + " VirtCompId = " + r.sVirtCompId +
               " ClientIpAddr = " + r.sClientIp);
  if (g_sMainServerUserA == "storage" && r.sToUserId != g_sMainServerUserA)
    return r.Fail(TavTErr_Failure, "Bad user for Storage: " + r.sToUserId);
  r.spUser = QzFindOrCreateServerUser(r.sToUserId, pProgress);
  g_server_tree_root.m_progress.SetStatus(2, QzStage_QztpTxn, g_server_tree_root.GetName(),
                                          r.sToUserId, txn.m_sClientIpA + "=sd=" + PtrText(sock),
                                          sSessionId, CStr(), txn.m_sUriA + "?" + txn.m_sQueryA,
                                          txn.m_sMethodA);
  if (!FindAccountAndSession(r, sSessionId)) return r.HtmlError(sErr);
  session = r.spSession;
  const bool bCounted = !r.spSession->ReceiverRunning;
  const bool bResult = Dispatch(r);
  if (bCounted) r.spSession->BusyCount.fetch_sub(1, std::memory_order_acq_rel);
  return bResult;
}
