// mediator-standin-accounts.cpp: the account routes of the mediator
// stand-in: login, identity header checks, one-time passwords and the
// account table.
#include "testsupport/mediator-standin-accounts.h"

#include <cctype>
#include <cstdlib>

#include "portable/crypto/tav-digest.h"
#include "portable/crypto/tav-otp.h"
#include "testsupport/mediator-standin.h"

namespace zemo::test {

namespace {

using CStr = TAV::CStringT<char>;

std::string S(const CStr& s) { return std::string(s.GetRawString(), s.GetLength()); }
CStr C(const std::string& s) { return CStr(s.c_str(), static_cast<int>(s.size())); }

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

std::string Ha1(const std::string& sUser, const std::string& sRealm, const std::string& sPwd) {
  return S(QzMd5HashAsHexStr(C(sUser + ":" + sRealm + ":" + sPwd)));
}

bool IsHexHash(const std::string& s) {
  if (s.size() != 32) return false;
  for (char c : s) {
    if (!std::isxdigit(static_cast<unsigned char>(c)) ||
        std::isupper(static_cast<unsigned char>(c)))
      return false;
  }
  return true;
}

}  // namespace

struct CMediatorAccountRoutes::CReq {
  CMediatorAccountRoutes* pRoutes;
  std::string sPath;
  TavHttpServerTxn& txn;
  vSocket& sock;
  QzServAuthSession& session;
  TavTermErr& err;
  CStr& sErr;
  bool bBootLogin = false;  // "/new-acct": the bootstrap user logs in
  std::string sAuthUser;

  std::string Header(const char* pszName) const { return S(txn.GetInHeader(pszName)); }
};

CMediatorAccountRoutes::CMediatorAccountRoutes(const std::string& sRealm,
                                               const std::string& sBootUser,
                                               const std::string& sBootPassword)
    : m_sRealm(sRealm), m_sBootUser(sBootUser), m_sBootHa1(Ha1(sBootUser, sRealm, sBootPassword)) {}

std::string CMediatorAccountRoutes::AddAccount(const std::string& sUserId,
                                               const std::string& sPassword,
                                               const std::string& sEmail,
                                               const std::string& sName) {
  std::lock_guard<std::mutex> guard(m_lock);
  CStandinAccount& acct = m_accounts[sUserId];
  acct = CStandinAccount();
  acct.sUserId = sUserId;
  acct.sHa1 = Ha1(sUserId, m_sRealm, sPassword);
  acct.sEmail = sEmail;
  acct.sName = sName;
  acct.nCreated = m_nNextCreated;
  return acct.sHa1;
}

void CMediatorAccountRoutes::PutAccount(const CStandinAccount& acct) {
  std::lock_guard<std::mutex> guard(m_lock);
  m_accounts[acct.sUserId] = acct;
}

void CMediatorAccountRoutes::SetOtpKey(const std::string& sUserId, const std::string& sKey) {
  std::lock_guard<std::mutex> guard(m_lock);
  m_accounts[sUserId].sOtpKey = sKey;
}

void CMediatorAccountRoutes::AddComputer(const std::string& sUserId, const std::string& sComp) {
  std::lock_guard<std::mutex> guard(m_lock);
  m_accounts[sUserId].comps.insert(sComp);
}

bool CMediatorAccountRoutes::Find(const std::string& sUserId, CStandinAccount& acct) const {
  std::lock_guard<std::mutex> guard(m_lock);
  auto it = m_accounts.find(sUserId);
  if (it == m_accounts.end()) return false;
  acct = it->second;
  return true;
}

void CMediatorAccountRoutes::FailNext(const std::string& sPath, const CStandinFailure& failure) {
  std::lock_guard<std::mutex> guard(m_lock);
  m_failures[sPath] = failure;
}

std::vector<CStandinAcctSeen> CMediatorAccountRoutes::Seen() const {
  std::lock_guard<std::mutex> guard(m_lock);
  return m_seen;
}

std::vector<std::string> CMediatorAccountRoutes::Paths() {
  return {"/translate",      "/retrieve-acct",  "/new-acct", "/update-acct", "/delete-acct",
          "/check-comp-dup", "/device-install", "/godown",   "/certs"};
}

bool CMediatorAccountRoutes::Serve(const std::string& sPath, TavHttpServerTxn& txn, vSocket& sock,
                                   QzServAuthSession& session, TavTermErr& err, CStr& sErr) {
  if (!txn.ReadBodyToMemory(sock, err, sErr)) return false;
  CReq r{this, sPath, txn, sock, session, err, sErr, false, ""};
  if (sPath == "/translate") return Translate(r);
  r.bBootLogin = sPath == "/new-acct";
  bool bAnswered = false;
  const bool bLogin = Login(r, bAnswered);
  if (bAnswered) return bLogin;
  if (!CheckIdentity(r, !r.bBootLogin)) return true;
  CStandinFailure failure;
  bool bFail = false;
  {
    std::lock_guard<std::mutex> guard(m_lock);
    auto it = m_failures.find(sPath);
    if (it != m_failures.end()) {
      failure = it->second;
      m_failures.erase(it);
      bFail = true;
    }
  }
  if (bFail) {
    for (const auto& [sName, sValue] : failure.headers)
      txn.m_outHeaders.SetOutHeader(C(sName), C(sValue));
    return Refuse(r, failure.nStatus, failure.sReason, failure.nErrKind);
  }
  if (sPath == "/retrieve-acct") return Retrieve(r);
  if (sPath == "/new-acct") return Create(r);
  if (sPath == "/update-acct") return Update(r);
  if (sPath == "/delete-acct") return Delete(r);
  if (sPath == "/check-comp-dup") return CheckCompDup(r);
  if (sPath == "/device-install") return DeviceEvent(r);
  if (sPath == "/godown") return GoDown(r);
  if (sPath == "/certs") return NewCert(r);
  return Refuse(r, 404, "no such operation", 17);
}

bool CMediatorAccountRoutes::GetAuth(const CStr& sUserId, CStr& sAccount, enTavAuthMethod eMethod,
                                     CStr& sSecret, void* pContext, TavTermErr& err, CStr& sErr) {
  CReq& r = *static_cast<CReq*>(pContext);
  CMediatorAccountRoutes& self = *r.pRoutes;
  sAccount = sUserId;
  if (eMethod != TavAuth_Digest) {
    err = TavTErr_Refused;
    sErr = "only Digest";
    return false;
  }
  if (r.bBootLogin) {
    if (S(sUserId) != self.m_sBootUser) {
      err = TavTErr_Refused;
      sErr = "not the bootstrap user";
      return false;
    }
    sSecret = C(self.m_sBootHa1);
    return true;
  }
  std::lock_guard<std::mutex> guard(self.m_lock);
  auto it = self.m_accounts.find(S(sUserId));
  if (it == self.m_accounts.end()) {
    err = TavTerr_NotFound;
    sErr = "no such account";
    return false;
  }
  sSecret = C(it->second.sHa1);
  return true;
}

bool CMediatorAccountRoutes::Login(CReq& r, bool& bAnswered) {
  r.session.m_bOfferDigest = true;
  r.session.m_bOfferBasic = false;
  bool bRespond = false;
  const bool bPrepared = r.session.ServerPrepAuthResp(r.txn, C(m_sRealm), &GetAuth, &r, bRespond,
                                                      nullptr, r.sock, r.err, r.sErr);
  if (!bPrepared || bRespond) {
    bAnswered = true;
    return r.txn.SendStoredResponse(r.sock, r.err, r.sErr);
  }
  r.sAuthUser = S(r.txn.m_sUserIdA);
  return true;
}

bool CMediatorAccountRoutes::CheckIdentity(CReq& r, bool bUserIsLogin) {
  CStandinAcctSeen seen{r.sPath, S(r.txn.m_sMethodA), r.sAuthUser, {}};
  for (__POSITION* pos = r.txn.m_inHeaders.GetHeadPosition(); pos != nullptr;) {
    const auto* pPair = r.txn.m_inHeaders.GetNext(pos);
    seen.headers[Lower(S(pPair->m_key))] = S(pPair->m_value.m_sValueA);
  }
  {
    std::lock_guard<std::mutex> guard(m_lock);
    m_seen.push_back(seen);
  }
  std::string sBad;
  if (r.Header("verb") != seen.sMethod) sBad = "verb";
  if (r.Header("user").empty() || (bUserIsLogin && r.Header("user") != r.sAuthUser)) sBad = "user";
  if (r.Header("fr-computer").empty()) sBad = "fr-computer";
  for (const auto& [sName, sValue] : m_expectIdentity) {
    if (r.Header(sName.c_str()) != sValue) sBad = sName;
  }
  if (sBad.empty()) return true;
  Refuse(r, 400, "bad identity header " + sBad, 6);
  return false;
}

bool CMediatorAccountRoutes::Reply(CReq& r, int nStatus, const char* pszReason) {
  return r.txn.SendResponseA(nStatus, pszReason, r.sock, r.err, r.sErr);
}

bool CMediatorAccountRoutes::Refuse(CReq& r, int nStatus, const std::string& sReason,
                                    int nErrKind) {
  if (nErrKind != 0) r.txn.m_outHeaders.SetOutHeader("x-tav-err", C(std::to_string(nErrKind)));
  return r.txn.SendResponseA(nStatus, C(sReason), r.sock, r.err, r.sErr);
}

bool CMediatorAccountRoutes::Translate(CReq& r) {
  CStandinAcctSeen seen{r.sPath, S(r.txn.m_sMethodA), "", {}};
  seen.headers["verb"] = r.Header("verb");
  seen.headers["email"] = r.Header("email");
  seen.headers["user"] = r.Header("user");
  seen.headers["fr-computer"] = r.Header("fr-computer");
  std::string sUserId;
  {
    std::lock_guard<std::mutex> guard(m_lock);
    m_seen.push_back(seen);
    for (const auto& [sId, acct] : m_accounts) {
      if (Lower(acct.sEmail) == r.Header("email")) sUserId = sId;
    }
  }
  if (seen.sMethod != "POST" || r.Header("verb") != "TRANSLATE")
    return Refuse(r, 400, "bad translate request", 6);
  if (sUserId.empty()) return Refuse(r, 404, "no account with this e-mail address", 17);
  r.txn.m_outHeaders.SetOutHeader("userid", C(sUserId));
  return Reply(r, 200, "OK");
}

// The one-time-password step of an account that has a key. bAnswered set:
// a refusal was sent (the result is the send's).
bool CMediatorAccountRoutes::CheckOtp(CReq& r, const CStandinAccount& acct, bool bCanAsk,
                                      bool& bAnswered) {
  bAnswered = false;
  if (acct.sOtpKey.empty()) return true;
  bAnswered = true;
  if (!bCanAsk) return Refuse(r, 403, "a one-time password is required", 2);
  const std::string sCode = r.Header("otp-value");
  r.txn.m_outHeaders.SetOutHeader("otp-prompt", C(m_sOtpPrompt));
  r.txn.m_outHeaders.SetOutHeader("otp-resp-code", "401");
  r.txn.m_outHeaders.SetOutHeader("otp-resp-details", "totp");
  if (sCode.empty()) return Refuse(r, 403, "one-time password needed", 3);
  bool bUsed = false;
  TavTermErr errOtp;
  CStr sErrOtp;
  const bool bDigits =
      sCode.size() == 6 && sCode.find_first_not_of("0123456789") == std::string::npos;
  // Used codes are remembered per identity and period for the whole
  // process; the key in the identity keeps accounts of separate tests apart.
  const CStr sIdentity = C(acct.sUserId + "/") + QzMd5HashAsHexStr(C(acct.sOtpKey));
  if (!bDigits ||
      !TavIsValidTOTP(std::atoi(sCode.c_str()), C(acct.sOtpKey), sIdentity, bUsed, errOtp, sErrOtp))
    return Refuse(r, 403, "wrong one-time password", 2);
  r.txn.m_outHeaders.RemoveHeader("otp-resp-code");
  r.txn.m_outHeaders.RemoveHeader("otp-resp-details");
  bAnswered = false;
  return true;
}

bool CMediatorAccountRoutes::Retrieve(CReq& r) {
  CStandinAccount acct;
  if (!Find(r.sAuthUser, acct)) return Refuse(r, 404, "no such account", 17);
  bool bAnswered = false;
  const bool bOtp = CheckOtp(r, acct, r.Header("otp-cando") == "1", bAnswered);
  if (bAnswered) return bOtp;
  if (!acct.sOtpKey.empty()) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_otpSignIns[acct.sUserId + "|" + r.Header("fr-computer")] = std::chrono::steady_clock::now();
  }
  CTavHttpHeaders& h = r.txn.m_outHeaders;
  h.SetOutHeader("email", C(acct.sEmail));
  h.SetOutHeader("name", C(acct.sName));
  h.SetOutHeader("x-tav-acct-privatekey", C(acct.sPrivateKeyEnc));
  if (!m_bOmitCreated) h.SetOutHeader("acctcreated", C(std::to_string(acct.nCreated)));
  h.SetOutHeader("med-tag", C(m_sMedTag));
  return Reply(r, 200, "OK");
}

bool CMediatorAccountRoutes::Create(CReq& r) {
  const std::string sUserId = r.Header("user");
  const std::string sHash = r.Header("pass-hash");
  if (!IsHexHash(sHash)) return Refuse(r, 400, "bad pass-hash", 6);
  if (r.Header("email").empty()) return Refuse(r, 400, "no email", 6);
  uint32_t nCreated = 0;
  {
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_accounts.count(sUserId) == 0) {
      CStandinAccount& acct = m_accounts[sUserId];
      acct.sUserId = sUserId;
      acct.sHa1 = sHash;
      acct.sEmail = r.Header("email");
      acct.sName = r.Header("name");
      acct.nCreated = nCreated = m_nNextCreated;
      acct.comps.insert(r.Header("fr-computer"));
    }
  }
  if (nCreated == 0) return Refuse(r, 409, "an account with this user id exists", 20);
  r.txn.m_outHeaders.SetOutHeader("userid", C(sUserId));
  if (!m_bOmitCreated) r.txn.m_outHeaders.SetOutHeader("acctcreated", C(std::to_string(nCreated)));
  r.txn.m_outHeaders.SetOutHeader("med-tag", C(m_sMedTag));
  return Reply(r, 200, "OK");
}

bool CMediatorAccountRoutes::Update(CReq& r) {
  const std::string sHash = r.Header("pass-hash");
  if (!IsHexHash(sHash)) return Refuse(r, 400, "bad pass-hash", 6);
  {
    std::lock_guard<std::mutex> guard(m_lock);
    auto it = m_accounts.find(r.sAuthUser);
    if (it != m_accounts.end()) {
      it->second.sHa1 = sHash;
      if (!r.Header("name").empty()) it->second.sName = r.Header("name");
      if (!r.Header("email").empty()) it->second.sEmail = r.Header("email");
    }
  }
  return Reply(r, 200, "OK");
}

bool CMediatorAccountRoutes::Delete(CReq& r) {
  {
    std::lock_guard<std::mutex> guard(m_lock);
    m_accounts.erase(r.sAuthUser);
  }
  return Reply(r, 200, "OK");
}

bool CMediatorAccountRoutes::CheckCompDup(CReq& r) {
  CStandinAccount acct;
  if (!Find(r.sAuthUser, acct)) return Refuse(r, 404, "no such account", 17);
  const std::string sComp = r.Header("computer");
  if (sComp.empty()) return Refuse(r, 400, "no computer", 6);
  if (acct.comps.count(sComp) != 0) return Refuse(r, 409, "computer id in use: " + sComp, 20);
  return Reply(r, 200, "OK");
}

bool CMediatorAccountRoutes::DeviceEvent(CReq& r) {
  CStandinAccount acct;
  if (!Find(r.sAuthUser, acct)) return Refuse(r, 404, "no such account", 17);
  if (r.txn.m_sMethodA != "POST") return Refuse(r, 400, "device events are posted", 6);
  // A device that has just signed in with a code reports without one (the
  // server's browser setup does so); a code it sends is checked.
  bool bAnswered = false, bOtp = true;
  if (!r.Header("otp-value").empty() || !SignedInWithCode(acct, r.Header("fr-computer")))
    bOtp = CheckOtp(r, acct, r.Header("otp-cando") == "1", bAnswered);
  if (bAnswered) return bOtp;
  AddComputer(r.sAuthUser, r.Header("fr-computer"));
  return Reply(r, 200, "OK");
}

bool CMediatorAccountRoutes::SignedInWithCode(const CStandinAccount& acct,
                                              const std::string& sComp) {
  std::lock_guard<std::mutex> guard(m_lock);
  auto it = m_otpSignIns.find(acct.sUserId + "|" + sComp);
  return it != m_otpSignIns.end() &&
         std::chrono::steady_clock::now() - it->second < kOtpSignInCoversDeviceEvent;
}

bool CMediatorAccountRoutes::GoDown(CReq& r) {
  const std::string sComp = r.Header("computer");
  if (sComp.empty() || sComp != r.Header("fr-computer")) return Refuse(r, 400, "bad computer", 6);
  {
    std::lock_guard<std::mutex> guard(m_lock);
    auto it = m_accounts.find(r.sAuthUser);
    if (it != m_accounts.end()) it->second.bOffline = true;
  }
  return Reply(r, 200, "OK");
}

bool CMediatorAccountRoutes::NewCert(CReq& r) {
  if (r.txn.m_sMethodA != "NEWCERT")
    return Refuse(r, 400, "certificates are asked with NEWCERT", 6);
  const std::string sComp = r.Header("subject-computer-name");
  if (sComp.empty()) return Refuse(r, 400, "no subject-computer-name", 6);
  if (!m_issueCert) return Refuse(r, 404, "no certificate service", 17);
  std::string sBody, sReason;
  int nStatus = 500;
  if (!m_issueCert(r.sAuthUser, sComp, S(r.txn.m_sRecvBodyStrA), sBody, nStatus, sReason))
    return Refuse(r, nStatus, sReason, 9);
  r.txn.m_sSendBodyStrA = C(sBody);
  return Reply(r, 200, "OK");
}

void AttachMediatorAccountRoutes(CStandinServer& server, CMediatorAccountRoutes& routes) {
  for (const std::string& sPath : CMediatorAccountRoutes::Paths()) {
    server.SetRoute(sPath, [&routes, sPath](CStandinRequest& r) {
      return routes.Serve(sPath, r.txn, r.sock, r.session, r.err, r.sErr);
    });
  }
}

}  // namespace zemo::test
