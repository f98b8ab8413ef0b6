// qz-webui-server.h: the browser administration interface of the server,
// one `QzWebIfaceHttpConnectServer` per accepted connection of the "Web
// UI" port, made by `QzWebIfaceHttpAcceptServer`.
//
// Order of a request (`ProcessRequest`); the first step that answers ends
// it:
//   0. a "Host" header that names none of the names the daemon is reached
//      by ("localhost", loopback and this computer's addresses, its host
//      name, also with ".local", the settings' `ReportIpName` and
//      `ListenOnlyIpAddr`): 421
//      "Misdirected Request" (a page of another site whose own name
//      resolves to this computer never reaches the interface: DNS
//      rebinding);
//   1. a plain (not TLS) request from a peer that is not on loopback: 303
//      to the same target over https on the same port (passwords and
//      cookies never cross the network in clear);
//   2. first-time setup mode (`WebUiSetupMode` not empty): the setup pages;
//   3. GET "/" or an empty target: 303 to "/account";
//   4. GET "/restart_test" and "/nas_restart_test" (any case): the restart
//      probes, without login; the second tells a user's registration state
//      only to a signed-in browser;
//   5. the login check (`CheckAndServeFormBasedAuth`): login page, login
//      form, the page after login, logout, style sheets and images; a
//      browser without a live session goes to the login page;
//   6. pages that change or show the server's users and settings need an
//      administrator, in every mode; a user without the right gets 403;
//   7. every POST must bring the session's form token (403 otherwise);
//   8. the route tables (GET and POST), then the template folder's files.
//
// Login. The login page issues a nonce bound to the browser that fetched
// it (the cookie "ZmServerLogin", HttpOnly, SameSite=Strict); a form is
// accepted only with a nonce the page issued, once, within 20 minutes,
// posted with that cookie (no login CSRF: qz-webui-sessions.h). Failed logins are
// counted per client address and login in the HTTP server's table
// (`QzAuthNoteFailure`): a locked pair is not checked and is answered as a
// wrong password. A correct login makes a session and answers 303 to
// "/login_set?ticket=" with a one-use ticket good for 60 seconds; that page
// sets the cookie "ZmServerAuth" (HttpOnly, SameSite=Strict, Secure over
// TLS). Only administrators sign in, except in network-storage mode
// (`BrowserSetupDone`), where other users reach their own pages only.
//
// Thread-safety: one connection object per thread; shared state lives in
// the session tables (qz-webui-sessions.h) and the server profile, which
// lock themselves.
#pragma once

#include <atomic>
#include <cstdint>

#include "fileserver/webui/qz-webui-html.h"
#include "portable/core/tav-string.h"
#include "portable/http/tav-http-connect-server.h"

class QztpProduct;

// Counts restart probes since the last restart page went out.
extern std::atomic<int32_t> g_nRestartBrowserAlive;
// Set by the server program while it runs with "/webui-nas", and by
// first-time setup when it completes: users without the administrator
// right may sign in.
extern std::atomic<bool> g_bWebUIBrowserSetupDone;

// The server program's hooks (null when absent).
using QzServerGetCertPathsFn = void (*)(const TAV::CStringT<char>& sProfile,
                                        TAV::CStringT<char>& sCert, TAV::CStringT<char>& sKey,
                                        TAV::CStringT<char>& sChain);
using QzServerAboutInfoFn = void (*)(const TAV::CStringT<char>& sUserId, QzWebVars& vars);
// The address of a page of the account's management web site.
using QzServerGetManageUrlFn = bool (*)(const QztpProduct& product, const QzServAccount& acct,
                                        const TAV::CStringT<char>& sPage, TAV::CStringT<char>& sUrl,
                                        TavTermErr& err, TAV::CStringT<char>& sErr);
extern QzServerGetManageUrlFn g_ServerGetManageUrlFunc;
extern QzServerGetCertPathsFn g_ServerGetCertPathsFunc;
extern QzServerAboutInfoFn g_ServerAboutInfoFunc;

class QzWebIfaceHttpConnectServer : public TavHttpConnectServer {
 public:
  explicit QzWebIfaceHttpConnectServer(const TAV::CStringT<char>& sName);
  ~QzWebIfaceHttpConnectServer() override;

  // One request; exactly one answer is sent (none when a POST body cannot
  // be read: false). The send result.
  bool ProcessRequest(TavHttpServerTxn& txn, vSocket& sock, QzServAuthSession& session,
                      TavTermErr& err, TAV::CStringT<char>& sErr) override;

  // The error page with `sMessage` (escaped) and a link back to "/" +
  // `sBackLink`, with status `nStatus` (200 for a refused form).
  bool ServeErrorPage(TavHttpServerTxn& txn, const TAV::CStringT<char>& sMessage,
                      const TAV::CStringT<char>& sBackLink, vSocket& sock, TavTermErr& err,
                      TAV::CStringT<char>& sErr, int nStatus = 200) const;
  // The same with more variables (a cookie the page sets).
  bool ServeErrorPageWith(QzWebVars& vars, TavHttpServerTxn& txn,
                          const TAV::CStringT<char>& sMessage, const TAV::CStringT<char>& sBackLink,
                          vSocket& sock, TavTermErr& err, TAV::CStringT<char>& sErr,
                          int nStatus = 200) const;

  // The login check. True: signed in, `session.m_sUserIdA` holds the user
  // and nothing was sent. False: answered here, `bAnswered` holds the
  // send result.
  bool CheckAndServeFormBasedAuth(vSocket& sock, TavHttpServerTxn& txn, QzServAuthSession& session,
                                  bool& bAnswered, TavTermErr& err, TAV::CStringT<char>& sErr);

  // First-time setup: every request while `WebUiSetupMode` is set.
  bool ServeBrowserSetupRequest(vSocket& sock, TavHttpServerTxn& txn, TavTermErr& err,
                                TAV::CStringT<char>& sErr);
  // Signs in at the mediator, makes the account the server's user with the
  // vendor's home mappings and switches the settings to normal operation.
  // False with `sPrompt` set when a one-time password is needed.
  bool CommitBrowserSetup(const TAV::CStringT<char>& sVendor, const TAV::CStringT<char>& sId,
                          const TAV::CStringT<char>& sPwd, const TAV::CStringT<char>& sOtp,
                          TAV::CStringT<char>& sPrompt, TAV::CStringT<char>& sNotice,
                          TAV::CStringT<char>& sUserId, TavTermErr& err, TAV::CStringT<char>& sErr);

  // Sends the restart page, then stops the server tree with its restart
  // flag set (the program starts it again with the saved files).
  bool DoRestart(bool bSetupMode, bool bNewCert, const TAV::CStringT<char>& sReason,
                 const TAV::CStringT<char>& sReturnUrl, const TAV::CStringT<char>& sUserId,
                 const TAV::CStringT<char>& sTemplateFolder, TavHttpServerTxn& txn, vSocket& sock,
                 TavTermErr& err, TAV::CStringT<char>& sErr);

  // What every page handler receives.
  struct CPageArgs {
    TAV::CStringT<char> sUserId;
    TAV::CStringT<char> sUserList;
    TAV::CStringT<char> sFolder;
    TAV::CStringT<char> sFormToken;
    bool bAdmin = false;
    QzWebVars query;
    QzWebVars form;
  };

 private:
  bool ServeLoginPage(TavHttpServerTxn& txn, const QzWebVars& query, vSocket& sock, TavTermErr& err,
                      TAV::CStringT<char>& sErr);
  bool ServeLoginSet(TavHttpServerTxn& txn, QzWebVars& query, vSocket& sock, TavTermErr& err,
                     TAV::CStringT<char>& sErr);
  bool ServeLoginForm(TavHttpServerTxn& txn, vSocket& sock, TavTermErr& err,
                      TAV::CStringT<char>& sErr);
  bool CheckSession(TavHttpServerTxn& txn, const TAV::CStringT<char>& sPath,
                    QzServAuthSession& session, bool& bAnswered, vSocket& sock, TavTermErr& err,
                    TAV::CStringT<char>& sErr);
  bool ServeRestartProbe(TavHttpServerTxn& txn, bool bNas, vSocket& sock, TavTermErr& err,
                         TAV::CStringT<char>& sErr);
  bool ServeSignedIn(TavHttpServerTxn& txn, CPageArgs& a, vSocket& sock, TavTermErr& err,
                     TAV::CStringT<char>& sErr);
  bool RouteGet(TavHttpServerTxn& txn, CPageArgs& a, vSocket& sock, TavTermErr& err,
                TAV::CStringT<char>& sErr);
  bool RoutePost(TavHttpServerTxn& txn, CPageArgs& a, vSocket& sock, TavTermErr& err,
                 TAV::CStringT<char>& sErr);
  bool ServeHelpPage(TavHttpServerTxn& txn, const char* pszTemplate, CPageArgs& a, vSocket& sock,
                     TavTermErr& err, TAV::CStringT<char>& sErr);
  bool ServeJobServerPage(TavHttpServerTxn& txn, CPageArgs& a, vSocket& sock, TavTermErr& err,
                          TAV::CStringT<char>& sErr);
  bool SaveJobServerForm(TavHttpServerTxn& txn, CPageArgs& a, vSocket& sock, TavTermErr& err,
                         TAV::CStringT<char>& sErr);
  bool ServeJobServerLink(TavHttpServerTxn& txn, CPageArgs& a, vSocket& sock, TavTermErr& err,
                          TAV::CStringT<char>& sErr);
  // Account pages.
  bool ServeAccountPage(TavHttpServerTxn& txn, CPageArgs& a, vSocket& sock, TavTermErr& err,
                        TAV::CStringT<char>& sErr);
  bool ServeAccountForms(TavHttpServerTxn& txn, CPageArgs& a, vSocket& sock, TavTermErr& err,
                         TAV::CStringT<char>& sErr);
  bool ServeOtpForm(TavHttpServerTxn& txn, CPageArgs& a, vSocket& sock, TavTermErr& err,
                    TAV::CStringT<char>& sErr);
  bool CheckOtp(TavHttpServerTxn& txn, CPageArgs& a, vSocket& sock, TavTermErr& err,
                TAV::CStringT<char>& sErr);
  bool ConfigureAccount(TavHttpServerTxn& txn, CPageArgs& a, vSocket& sock, TavTermErr& err,
                        TAV::CStringT<char>& sErr);
  bool ChangeComputerName(TavHttpServerTxn& txn, CPageArgs& a, vSocket& sock, TavTermErr& err,
                          TAV::CStringT<char>& sErr);
  bool ServeConnectStatus(TavHttpServerTxn& txn, CPageArgs& a, vSocket& sock, TavTermErr& err,
                          TAV::CStringT<char>& sErr);
  // Settings and log pages.
  bool ServeSettingsPage(TavHttpServerTxn& txn, CPageArgs& a, vSocket& sock, TavTermErr& err,
                         TAV::CStringT<char>& sErr);
  bool ServeExpertSettingsPage(TavHttpServerTxn& txn, CPageArgs& a, vSocket& sock, TavTermErr& err,
                               TAV::CStringT<char>& sErr);
  bool SaveSettingsForm(TavHttpServerTxn& txn, CPageArgs& a, vSocket& sock, TavTermErr& err,
                        TAV::CStringT<char>& sErr);
  bool SaveExpertSettingsForm(TavHttpServerTxn& txn, CPageArgs& a, vSocket& sock, TavTermErr& err,
                              TAV::CStringT<char>& sErr);
  bool ServeLogsPage(TavHttpServerTxn& txn, CPageArgs& a, vSocket& sock, TavTermErr& err,
                     TAV::CStringT<char>& sErr);
  bool ServeLogFile(TavHttpServerTxn& txn, CPageArgs& a, vSocket& sock, TavTermErr& err,
                    TAV::CStringT<char>& sErr);
  bool DeleteLogFile(TavHttpServerTxn& txn, CPageArgs& a, vSocket& sock, TavTermErr& err,
                     TAV::CStringT<char>& sErr);
  // Users and access pages.
  bool ServeUsersPage(TavHttpServerTxn& txn, CPageArgs& a, vSocket& sock, TavTermErr& err,
                      TAV::CStringT<char>& sErr);
  bool ServeUserForm(TavHttpServerTxn& txn, CPageArgs& a, bool bNew, vSocket& sock, TavTermErr& err,
                     TAV::CStringT<char>& sErr);
  bool SaveUserForm(TavHttpServerTxn& txn, CPageArgs& a, vSocket& sock, TavTermErr& err,
                    TAV::CStringT<char>& sErr);
  bool ServeDeleteUser(TavHttpServerTxn& txn, CPageArgs& a, vSocket& sock, TavTermErr& err,
                       TAV::CStringT<char>& sErr);
  bool DeleteUser(TavHttpServerTxn& txn, CPageArgs& a, vSocket& sock, TavTermErr& err,
                  TAV::CStringT<char>& sErr);
  bool ServeOneUserForm(TavHttpServerTxn& txn, CPageArgs& a, const char* pszTemplate, bool bLookUp,
                        vSocket& sock, TavTermErr& err, TAV::CStringT<char>& sErr);
  bool ServePasswordForm(TavHttpServerTxn& txn, CPageArgs& a, vSocket& sock, TavTermErr& err,
                         TAV::CStringT<char>& sErr);
  bool SavePassword(TavHttpServerTxn& txn, CPageArgs& a, vSocket& sock, TavTermErr& err,
                    TAV::CStringT<char>& sErr);

  // Support ticket pages.
  bool ServeSupportTicketPage(TavHttpServerTxn& txn, CPageArgs& a, vSocket& sock, TavTermErr& err,
                              TAV::CStringT<char>& sErr);
  bool StartSupportTicket(TavHttpServerTxn& txn, CPageArgs& a, vSocket& sock, TavTermErr& err,
                          TAV::CStringT<char>& sErr);
  bool ResetSupportTicket(TavHttpServerTxn& txn, CPageArgs& a, vSocket& sock, TavTermErr& err,
                          TAV::CStringT<char>& sErr);

  // The form token of the request being served (its session's).
  TAV::CStringT<char> m_sRequestFormToken;

};

class QzWebIfaceHttpAcceptServer : public TavHttpAcceptServer {
 public:
  explicit QzWebIfaceHttpAcceptServer(const TAV::CStringT<char>& sName);
  ~QzWebIfaceHttpAcceptServer() override;
  bool AcceptFork(vSocket& accepted, TavTermErr& err, TAV::CStringT<char>& sErr) override;
};

// 303 "See Other" to `sLocation` with "Cache-Control: no-cache".
bool QzWebRedirect(TavHttpServerTxn& txn, const TAV::CStringT<char>& sLocation, vSocket& sock,
                   TavTermErr& err, TAV::CStringT<char>& sErr);

// A disk quota typed into the user forms: an optional "-" (the result is
// then -1), a decimal number and an optional unit "K", "M" or "G" (any
// case). False when the number does not read or the bytes pass 64 bits.
bool ParseDiskQuota(const TAV::CStringT<char>& sText, int64_t& nQuota, TAV::CStringT<char> sErr);
