// mediator-standin-accounts.h: the account routes of the mediator stand-in,
// written from what the account operations of qztp/qz-mediator-account.h
// expect of the mediator.
//
// `CMediatorAccountRoutes` keeps accounts in memory (user id, the Digest
// first hash HA1 of "user:realm:password", e-mail, name, encrypted private
// key, creation time, an optional one-time-password key and the account's
// computers) and answers, by path:
//   "/translate"      POST, verb "TRANSLATE", anonymous: "userid" of "email"
//                     (404, kind 17 for an unknown address);
//   "/retrieve-acct"  RETRIEVE: "email", "name", "x-tav-acct-privatekey",
//                     "acctcreated"; an account with a one-time-password key
//                     wants "otp-cando" 1 and a good "otp-value", otherwise
//                     403 with "otp-resp-code" 401, "otp-resp-details" and
//                     "otp-prompt", kind 3 while no code came and 2 for a
//                     wrong one (no "otp-cando": 403 without them);
//   "/new-acct"       CREATE, logged in with the bootstrap credentials: the
//                     account "user" with HA1 = "pass-hash"; "userid",
//                     "acctcreated" (409, kind 20 when it exists);
//   "/update-acct"    UPDATE: a new HA1 from "pass-hash", "name", "email";
//   "/delete-acct"    DELETE;
//   "/check-comp-dup" GET: 409 (kind 20) when "computer" is in use;
//   "/device-install" POST: records the computer. An account with a
//                     one-time-password key wants a code like retrieval
//                     (with a prompt), except from a computer ("fr-computer")
//                     that signed in with a good code in the last ten
//                     minutes and sends no "otp-value": the device report
//                     that follows a sign-in (the server's browser setup
//                     sends it without a code); a code that is sent is
//                     checked;
//   "/godown"         POST: records "computer" as offline;
//   "/certs"          NEWCERT: the body (a public key) and
//                     "subject-computer-name" go to `m_issueCert`, whose
//                     body is the reply (mediator-standin-certs.h); 404
//                     while none is set.
// Every route but "/translate" logs in with Digest (realm: the mediator's
// display name), and checks the identity headers: "verb" equal to the
// method, "user" equal to the logged-in user (for "/new-acct" present),
// "fr-computer" present, and every header of `m_expectIdentity` with its
// value (400, kind 6 "bad identity header <name>" otherwise). Account
// replies ("/retrieve-acct", "/new-acct") carry `m_sMedTag` in "med-tag".
// Failures carry "reason" and "x-tav-err".
//
// Attaching to the stand-in server: every path of `Paths()` is routed to
// `Serve` with that path (`AttachMediatorAccountRoutes` does it for
// `CStandinServer`).
//
// Thread-safety: routes run on the server's connection threads; the
// accounts, failures and the request log are guarded by one lock.
// Configure before requests are sent or between them.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "portable/core/tav-base.h"
#include "portable/core/tav-string.h"
#include "portable/http/tav-http-server-auth.h"
#include "portable/http/tav-http-server-txn.h"
#include "portable/net/tav-socket.h"
#include "testsupport/mediator-standin-certs.h"

namespace zemo::test {

class CStandinServer;

// One account as the stand-in keeps it.
struct CStandinAccount {
  std::string sUserId;
  std::string sHa1;  // hex MD5 of "user:realm:password"
  std::string sEmail, sName, sPrivateKeyEnc;
  uint32_t nCreated = 0;
  std::string sOtpKey;  // raw TOTP key (SHA-1, 6 digits, 30 s); empty: none
  std::set<std::string> comps;
  bool bOffline = false;  // "/godown" was called
};

// A prepared failure of the next request to one path.
struct CStandinFailure {
  int nStatus = 500;
  std::string sReason;
  int nErrKind = 9;                            // "x-tav-err"; 0: not sent
  std::map<std::string, std::string> headers;  // further reply headers
};

// One request the account routes answered or refused.
struct CStandinAcctSeen {
  std::string sPath, sMethod;
  std::string sAuthUser;                       // the Digest user; empty: none
  std::map<std::string, std::string> headers;  // lower-case names
};

class CMediatorAccountRoutes {
 public:
  // `sRealm`: the mediator's display name; the bootstrap user logs in to
  // "/new-acct" with `sBootUser` and `sBootPassword`.
  CMediatorAccountRoutes(const std::string& sRealm, const std::string& sBootUser,
                         const std::string& sBootPassword);

  // Adds (or replaces) an account with a clear password; returns its HA1.
  std::string AddAccount(const std::string& sUserId, const std::string& sPassword,
                         const std::string& sEmail, const std::string& sName);
  // Adds or replaces an account as it is given.
  void PutAccount(const CStandinAccount& acct);
  // Sets the one-time-password key (raw bytes) of an existing account.
  void SetOtpKey(const std::string& sUserId, const std::string& sKey);
  void AddComputer(const std::string& sUserId, const std::string& sComp);
  // A copy of the account; false when there is none.
  bool Find(const std::string& sUserId, CStandinAccount& acct) const;
  // The next request to `sPath` is refused with `failure` (after the login).
  void FailNext(const std::string& sPath, const CStandinFailure& failure);
  // Requests seen so far (a copy).
  std::vector<CStandinAcctSeen> Seen() const;

  // The paths the routes answer ("/retrieve-acct", ...).
  static std::vector<std::string> Paths();
  // Answers one request to `sPath`; false ends the connection.
  bool Serve(const std::string& sPath, TavHttpServerTxn& txn, vSocket& sock,
             QzServAuthSession& session, TavTermErr& err, TAV::CStringT<char>& sErr);

  std::string m_sMedTag = "ZEMO-Med-TAG";               // "med-tag" of account replies; empty: none
  std::map<std::string, std::string> m_expectIdentity;  // identity headers every request must carry
  uint32_t m_nNextCreated = 1700000000;                 // "acctcreated" of the next new account
  bool m_bOmitCreated = false;                          // account replies leave out "acctcreated"
  std::string m_sOtpPrompt = "Enter the six-digit code of your authenticator";
  CStandinCertIssueFunc m_issueCert;  // "/certs"; empty: 404

 private:
  struct CReq;
  bool Login(CReq& r, bool& bAnswered);
  bool CheckIdentity(CReq& r, bool bUserIsLogin);
  bool Retrieve(CReq& r);
  bool Translate(CReq& r);
  bool Create(CReq& r);
  bool Update(CReq& r);
  bool Delete(CReq& r);
  bool CheckCompDup(CReq& r);
  bool DeviceEvent(CReq& r);
  bool GoDown(CReq& r);
  bool NewCert(CReq& r);
  bool CheckOtp(CReq& r, const CStandinAccount& acct, bool bCanAsk, bool& bAnswered);
  // Whether `sComp` signed in to `acct` with a good code lately.
  bool SignedInWithCode(const CStandinAccount& acct, const std::string& sComp);
  bool Reply(CReq& r, int nStatus, const char* pszReason);
  bool Refuse(CReq& r, int nStatus, const std::string& sReason, int nErrKind);
  static bool GetAuth(const TAV::CStringT<char>& sUserId, TAV::CStringT<char>& sAccount,
                      enTavAuthMethod eMethod, TAV::CStringT<char>& sSecret, void* pContext,
                      TavTermErr& err, TAV::CStringT<char>& sErr);

  std::string m_sRealm;
  std::string m_sBootUser, m_sBootHa1;
  mutable std::mutex m_lock;
  std::map<std::string, CStandinAccount> m_accounts;  // by user id
  std::map<std::string, CStandinFailure> m_failures;  // by path
  std::vector<CStandinAcctSeen> m_seen;
  // The last sign-in with a good code, by "<user>|<computer>".
  std::map<std::string, std::chrono::steady_clock::time_point> m_otpSignIns;
  static constexpr std::chrono::minutes kOtpSignInCoversDeviceEvent{10};
};

// Routes every path of `CMediatorAccountRoutes::Paths()` of `server` to
// `routes`, which must outlive the server's requests.
void AttachMediatorAccountRoutes(CStandinServer& server, CMediatorAccountRoutes& routes);

}  // namespace zemo::test
