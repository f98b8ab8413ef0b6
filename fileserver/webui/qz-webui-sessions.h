// qz-webui-sessions.h: the web interface's server-side sign-in state: web
// sessions, the login nonces the login page hands out, the one-use login
// tickets that carry a new sign-in to the page that sets its cookie, and
// the per-session form token that every form of the interface carries.
//
// A browser signs in like this:
//   1. GET "/login": `IssueLoginNonce` gives the form a nonce, recorded
//      with the time it was issued and bound to the browser that fetched
//      the page: the page sets the cookie "ZmServerLogin" (HttpOnly,
//      SameSite=Strict), a random key the browser keeps (the one it brings
//      when it has one), and the nonce is issued for that key.
//   2. POST "/do_login": `RedeemLoginNonce` accepts a nonce only once, only
//      when this table issued it, only within `kQzWebLoginNonceLifeSec` and
//      only with the key it was issued for, from the request's cookie. A
//      page of another site can fetch a nonce for itself, but not make a
//      browser post it with the key (login CSRF): its post carries no
//      cookie of ours, or the browser's own key, which is another.
//      A correct login makes a session (`CreateSession`) and a ticket for
//      it (`IssueLoginTicket`); the redirect names the ticket, never the
//      session id, so the id appears in no URL, history or log.
//   3. GET "/login_set?ticket=": `RedeemLoginTicket` (once, within
//      `kQzWebLoginTicketLifeSec`) gives the session id, which only then
//      goes into the cookie. A browser cannot choose its own session id.
//
// Lifetimes: a session not presented for `kQzWebSessionIdleSec` is removed
// by the clean-up; every session ends `kQzWebSessionMaxSec` after it was
// made, whatever the browser's cookie says.
//
// The form token: 32 random hex digits made with the session. The pages
// put it into every form (`ServeTemplate` fills it, qz-webui-html.h) and
// every POST behind the login must bring it back (`CheckFormToken`,
// compared in constant time), so a page of another site cannot post forms
// in the name of a signed-in browser.
//
// Thread-safety: all tables are guarded by `g_WebUISessionGuard`; every
// function here may be called from any thread and never blocks on anything
// but that lock (`CreateSession` then waits 100 ms outside it). Time comes
// from `CTime::GetCurrentTime` (tests move it with
// `TavSetCurrentTimeSource`).
#pragma once

#include <cstdint>

#include "portable/core/tav-string.h"
#include "portable/http/tav-cookies.h"
#include "portable/sys/tav-lock.h"

class QzServAuthSession;

inline constexpr int64_t kQzWebSessionIdleSec = 900;
inline constexpr int64_t kQzWebSessionMaxSec = 3600;
inline constexpr int64_t kQzWebLoginNonceLifeSec = 1200;
inline constexpr int64_t kQzWebLoginTicketLifeSec = 60;
// Most login nonces held at once; past it the oldest is dropped, so a
// flood of login pages cannot grow the table without bound.
inline constexpr int kQzWebMaxLoginNonces = 20000;

// The name of the session cookie.
inline constexpr const char* kQzWebSessionCookie = "ZmServerAuth";
// The name of the cookie that binds login nonces to a browser.
inline constexpr const char* kQzWebLoginCookie = "ZmServerLogin";

extern QzAutoCriticalSection g_WebUISessionGuard;

// Makes a session of `sUserId` (never empty) with a fresh id and form
// token; waits 100 ms before returning (outside the lock). Always true.
bool CreateSession(const TAV::CStringT<char>& sUserId, TAV::CStringT<char>& sSessionId);
// True when `sSessionId` names a live session (not past its idle or its
// total lifetime); then its last access becomes now and its user goes into
// `auth.m_sUserIdA`.
bool LookupSession(const TAV::CStringT<char>& sSessionId, QzServAuthSession& auth);
// The same, also giving the session's form token.
bool LookupSession(const TAV::CStringT<char>& sSessionId, QzServAuthSession& auth,
                   TAV::CStringT<char>& sFormToken);
// The user of a session, empty when there is none. Does not refresh it.
TAV::CStringT<char> SessionUser(const TAV::CStringT<char>& sSessionId);
// Ends a session; nothing when there is none.
void RemoveSession(const TAV::CStringT<char>& sSessionId);
// The value of the cookie "ZmServerAuth", empty when the request has none.
TAV::CStringT<char> GetSessionIdFromCookies(const CTavHttpCookies& cookies);

// A fresh login nonce, recorded as issued now for the browser key
// `sBrowserKey` (empty: for none, the form of first-time setup, which
// binds its token with a cookie of its own).
TAV::CStringT<char> IssueLoginNonce(const TAV::CStringT<char>& sBrowserKey);
TAV::CStringT<char> IssueLoginNonce();
// True once for a nonce that `IssueLoginNonce` gave less than
// `kQzWebLoginNonceLifeSec` ago for the same browser key (compared in
// constant time; a nonce issued for none needs none); any attempt uses it
// up. An empty, unknown, used or expired nonce, or another key, gives
// false.
bool RedeemLoginNonce(const TAV::CStringT<char>& sNonce, const TAV::CStringT<char>& sBrowserKey);
bool RedeemLoginNonce(const TAV::CStringT<char>& sNonce);
// A fresh random browser key for the login cookie (32 hex digits).
TAV::CStringT<char> NewLoginBrowserKey();

// A one-use ticket for the session `sSessionId`, good for
// `kQzWebLoginTicketLifeSec`.
TAV::CStringT<char> IssueLoginTicket(const TAV::CStringT<char>& sSessionId);
// The session id of a ticket issued less than `kQzWebLoginTicketLifeSec`
// ago whose session still lives; the ticket is used up by the call. False
// for anything else.
bool RedeemLoginTicket(const TAV::CStringT<char>& sTicket, TAV::CStringT<char>& sSessionId);

// Whether `sGiven` equals the form token `sExpected` (not empty), compared
// in constant time.
bool CheckFormToken(const TAV::CStringT<char>& sExpected, const TAV::CStringT<char>& sGiven);

// Removes idle and expired sessions, expired nonces and tickets. The file
// server's maintenance thread calls it every pass.
void QzServCleanUpWebUIAuthData();

// Counts, for tests.
int WebUISessionCount();
int WebUILoginNonceCount();
// Forgets every session, nonce and ticket (tests).
void WebUIForgetAll();
