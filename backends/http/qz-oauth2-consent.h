// qz-oauth2-consent.h: the OAuth2 browser consent of the HTTP file systems
// (`QzOAuth2DoConsent`), its loopback callback server, and opening a URL in
// the user's browser.
//
// A service that authorises through OAuth2 needs the user's consent in a
// browser once: the consent flow starts a small HTTP server on 127.0.0.1
// at the caller's port, opens the provider's consent page, and waits until
// the provider has redirected the browser to the callback path there with
// an authorization code (at most 300 passes of about a second, "5-min
// timeout"); the code, "state" and "locationid" come back in the caller's
// `OAuth2Params`.
//
//   OAuth2Params params;
//   params.m_sRedirectPrefix = "/oauth2callback?";
//   if (!QzOAuth2DoConsent(12335, sConsentUrl, &params, pCallbacks, err, sErr)) ...
//   // check params.m_sState against the state the consent URL carried
//
// Another program on the loopback address that hits the callback port can
// at most end the wait with a refusal or a code of its own making: the
// caller checks "state" (and, where the provider supports it, redeems the
// code only with its PKCE verifier), so such a code is worthless. Only the
// first redirect of a flow is taken; later ones are answered "Access
// denied" and change nothing.
//
// Thread-safety: one consent flow at a time in the process (a second one
// fails at once); the callback server's connection threads write the
// record only before they raise the stop flag, and the flow reads it only
// after it saw the flag and stopped the server.
#pragma once

#include <atomic>

#include "portable/core/tav-base.h"
#include "portable/core/tav-copy-callbacks.h"
#include "portable/core/tav-string.h"
#include "portable/http/tav-http-connect-server.h"

// The record shared by the consent flow, its caller and the callback server.
struct OAuth2Params {
  int m_bPrivateBrowser = 0;              // 1: a private browser window
  TAV::CStringT<char> m_sRedirectPrefix;  // start of the callback's request target
  TAV::CStringT<char> m_sCode;            // out: the authorization code; set = success
  TAV::CStringT<char> m_sState;           // out: "state", for the caller's check
  TAV::CStringT<char> m_sLocationId;      // out: "locationid"
  TAV::CStringT<char> m_sResult;          // out: the text shown to the user
};

// No consent runs while this is set (programs without a user at the screen).
extern std::atomic<bool> g_bUnattendedMode;
// Raised by the callback server once it answered a redirect.
extern std::atomic<bool> g_bStopOAuthServer;

// The text of a granted consent.
inline constexpr char kQzOAuth2Granted[] =
    "Access granted. <p> Close this Browser window to return to Quorvane.";

// The accept server of the callback ("OAuth2-Accept"); its owner context is
// the flow's `OAuth2Params`.
class QzOAuth2HttpAcceptServer : public TavHttpAcceptServer {
 public:
  explicit QzOAuth2HttpAcceptServer(const TAV::CStringT<char>& sName);
  ~QzOAuth2HttpAcceptServer() override;
  // A `QzOAuth2HttpConnectServer` of the same name for the connection.
  bool AcceptFork(vSocket& accepted, TavTermErr& err, TAV::CStringT<char>& sErr) override;
};

// One connection of the callback server.
class QzOAuth2HttpConnectServer : public TavHttpConnectServer {
 public:
  explicit QzOAuth2HttpConnectServer(const TAV::CStringT<char>& sName);
  ~QzOAuth2HttpConnectServer() override;
  // A target that begins (any case) with the record's prefix: its query is
  // read as form data; "error" makes the result "Access denied: " and the
  // provider's "error_description" (or "OAuth2: error reported: " and the
  // error); otherwise "state", "locationid" and "code" are stored, and an
  // empty code is "Access denied: No auth code in response: " and the
  // query. The answer is a small HTML page with the result (200, no
  // caching, "Connection: close"); then `g_bStopOAuthServer` is raised.
  // Any other target: 404 "Not Found", nothing else changes.
  bool ProcessRequest(TavHttpServerTxn& txn, vSocket& sock, QzServAuthSession& session,
                      TavTermErr& err, TAV::CStringT<char>& sErr) override;
};

// Runs the consent (see the file comment). Failures: kind 6 "NULL OAuth2
// params", "OAuth2 cannot be done in unattended mode, please do it in
// regular GUI mode", "Another job is performing OAuth2 browser
// authentication, complete it first", "5-min timeout"; "Cannot Bind
// Callback Server: " and "Cannot Start Callback Server: " + the server's
// text (its kind); the browser launch's error; a stop request (the
// callbacks' kind and text); "=== OAuth2: Got Error: " + the result text,
// or "Browser closed by User", when the redirect carried no code. Blocks
// until the redirect, a stop or the time-out.
bool QzOAuth2DoConsent(int nPort, const TAV::CStringT<char>& sConsentUrl, OAuth2Params* pParams,
                       ICopyCallbacks* pCallbacks, TavTermErr& err, TAV::CStringT<char>& sErr);

// The log of the callback server's tree: `sText` and a line end, dated,
// into the program's log file; the level and the number are not used.
void OAuthServerAppendToLog(int nLevel, int nNumber, const TAV::CStringT<char>& sText, void* pData);

// Opens an "http://" or "https://" URL in the user's default browser
// (`xdg-open`, started with an argument vector; any other text is refused
// with kind 6 "not a web URL: " + it, so it is never read as an option or a
// local file). The private form opens it the same way: the desktop's
// browser chooses its window.
bool QzShowUrlInDefaultBrowser(const TAV::CStringT<char>& sUrl, TavTermErr& err,
                               TAV::CStringT<char>& sErr);
bool QzShowUrlInDefaultPrivateBrowser(const TAV::CStringT<char>& sUrl, TavTermErr& err,
                                      TAV::CStringT<char>& sErr);
// Replaces the browser launch (tests; null: `xdg-open` again).
using QzShowUrlFunc = bool (*)(const TAV::CStringT<char>& sUrl, TavTermErr& err,
                               TAV::CStringT<char>& sErr);
void QzSetShowUrlFunc(QzShowUrlFunc pfn);
