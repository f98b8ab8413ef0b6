// qz-webui-sessions.cpp: the session, nonce and ticket tables of the web
// interface. std::map keeps the clean-up's walk in key order and makes
// removal during a walk simple; the tables are small (one entry per signed
// in browser, per login page shown in the last 20 minutes).
#include "fileserver/webui/qz-webui-sessions.h"

#include <openssl/crypto.h>

#include <map>
#include <string>

#include "portable/crypto/tav-random.h"
#include "portable/http/tav-http-server-auth.h"
#include "portable/sys/tav-time.h"

using CStr = TAV::CStringT<char>;

// This one lock covers all three tables, since redeeming a ticket reads the ticket table and the
// session table in one step. The functions that use the tables take it themselves; `Live` and
// `DropOldestNonce` expect the caller to hold it.
QzAutoCriticalSection g_WebUISessionGuard{"g_WebUISessionGuard"};

namespace {

// Times are in seconds. `tCreated` stays as `CreateSession` set it, while `LookupSession` moves
// `tLastAccess` forward.
struct WebUISession {
  int64_t tLastAccess = 0;
  int64_t tCreated = 0;
  CStr sUserId;
  CStr sFormToken;
};

// Holds only the id, so the session may end before its ticket is redeemed; `RedeemLoginTicket`
// therefore looks the session up again.
struct WebUITicket {
  int64_t tIssued = 0;
  CStr sSessionId;
};

struct WebUILoginNonce {
  int64_t tIssued = 0;
  CStr sBrowserKey;  // the browser's login cookie; empty: bound to none
};

std::map<std::string, WebUISession> g_WebUISessions;
std::map<std::string, WebUILoginNonce> g_WebUIIssuedLoginNonces;
std::map<std::string, WebUITicket> g_WebUILoginTickets;

int64_t Now() { return CTime::GetCurrentTime().GetTime(); }

// Passing the length copies all bytes of the string, even past a zero byte.
std::string Key(const CStr& s) { return std::string(s.GetRawString(), s.GetLength()); }

// Both limits must hold. A session last used 899 seconds ago is live and one at 900 is not; one in
// constant use still ends at 3600 seconds.
bool Live(const WebUISession& s, int64_t nNow) {
  return nNow - s.tLastAccess < kQzWebSessionIdleSec && nNow - s.tCreated < kQzWebSessionMaxSec;
}

CStr NewNonce(const char* pszLabel) {
  CStr s;
  TavGenerateNonce(pszLabel, s);
  return s;
}

// The map is sorted by nonce, not by time, so finding the oldest takes a walk over the whole
// table. The table must not be empty, or `erase` would get the end iterator; the caller's size
// test ensures that.
void DropOldestNonce() {
  auto oldest = g_WebUIIssuedLoginNonces.begin();
  for (auto it = g_WebUIIssuedLoginNonces.begin(); it != g_WebUIIssuedLoginNonces.end(); ++it)
    if (it->second.tIssued < oldest->second.tIssued) oldest = it;
  g_WebUIIssuedLoginNonces.erase(oldest);
}

}  // namespace

bool CreateSession(const CStr& sUserId, CStr& sSessionId) {
  sSessionId = NewNonce("qz-server-web-sess");
  // The record is built before the lock is taken, so other requests wait only for the insertion.
  WebUISession s;
  s.tLastAccess = s.tCreated = Now();
  s.sUserId = sUserId;
  s.sFormToken = NewNonce("qz-server-web-form");
  {
    QzCritSecLock hold(g_WebUISessionGuard, "CreateSession");
    g_WebUISessions[Key(sSessionId)] = s;
  }
  // The inner block has released the lock by now, so this wait holds up only the calling thread.
  QzSleepMilliSec(100);
  return true;
}

bool LookupSession(const CStr& sSessionId, QzServAuthSession& auth, CStr& sFormToken) {
  const int64_t nNow = Now();
  QzCritSecLock hold(g_WebUISessionGuard, "LookupSession");
  auto it = g_WebUISessions.find(Key(sSessionId));
  // An expired session stays in the map until the next clean-up, so finding it is not enough. On
  // failure `auth` and `sFormToken` are left as they were.
  if (it == g_WebUISessions.end() || !Live(it->second, nNow) || it->second.sUserId.IsEmpty())
    return false;
  it->second.tLastAccess = nNow;
  auth.m_sUserIdA = it->second.sUserId;
  sFormToken = it->second.sFormToken;
  return true;
}

bool LookupSession(const CStr& sSessionId, QzServAuthSession& auth) {
  CStr sToken;
  return LookupSession(sSessionId, auth, sToken);
}

CStr SessionUser(const CStr& sSessionId) {
  const int64_t nNow = Now();
  QzCritSecLock hold(g_WebUISessionGuard, "login_set");
  auto it = g_WebUISessions.find(Key(sSessionId));
  if (it == g_WebUISessions.end() || !Live(it->second, nNow)) return CStr();
  return it->second.sUserId;
}

// Tickets for this session stay in their table, but `RedeemLoginTicket` refuses them once the
// session is gone.
void RemoveSession(const CStr& sSessionId) {
  QzCritSecLock hold(g_WebUISessionGuard, "/logout");
  g_WebUISessions.erase(Key(sSessionId));
}

CStr GetSessionIdFromCookies(const CTavHttpCookies& cookies) {
  const CTavHttpCookies::CMap::CPair* p = cookies.m_map.Lookup(kQzWebSessionCookie);
  return p == nullptr ? CStr() : p->m_value.m_sValueA;
}

CStr IssueLoginNonce() { return IssueLoginNonce(CStr()); }

CStr IssueLoginNonce(const CStr& sBrowserKey) {
  CStr sNonce = NewNonce("qzserver-auth");
  QzCritSecLock hold(g_WebUISessionGuard, "/login");
  // Dropping comes before inserting, so the table stays within its bound: at 20000 entries one
  // goes, and the new one makes 20000 again.
  if (g_WebUIIssuedLoginNonces.size() >= static_cast<size_t>(kQzWebMaxLoginNonces))
    DropOldestNonce();
  g_WebUIIssuedLoginNonces[Key(sNonce)] = WebUILoginNonce{Now(), sBrowserKey};
  return sNonce;
}

bool RedeemLoginNonce(const CStr& sNonce) { return RedeemLoginNonce(sNonce, CStr()); }

bool RedeemLoginNonce(const CStr& sNonce, const CStr& sBrowserKey) {
  if (sNonce.IsEmpty()) return false;
  const int64_t nNow = Now();
  QzCritSecLock hold(g_WebUISessionGuard, "/do_login");
  auto it = g_WebUIIssuedLoginNonces.find(Key(sNonce));
  if (it == g_WebUIIssuedLoginNonces.end()) return false;
  // Copied because `erase` makes `it` invalid, while the checks below still need the record.
  const WebUILoginNonce issued = it->second;
  // Used up by any attempt, so that a nonce seen elsewhere is worth nothing.
  g_WebUIIssuedLoginNonces.erase(it);
  // An age of 1199 seconds passes and 1200 does not. The second test refuses an issue time in the
  // future, as after the clock was set back.
  const bool bFresh = nNow - issued.tIssued < kQzWebLoginNonceLifeSec && nNow >= issued.tIssued;
  // A nonce bound to no browser is refused if a key comes with it. Lengths are compared first
  // because `CRYPTO_memcmp` reads the same number of bytes from both strings.
  const bool bSameBrowser =
      issued.sBrowserKey.IsEmpty()
          ? sBrowserKey.IsEmpty()
          : sBrowserKey.GetLength() == issued.sBrowserKey.GetLength() &&
                CRYPTO_memcmp(sBrowserKey.GetRawString(), issued.sBrowserKey.GetRawString(),
                              static_cast<size_t>(sBrowserKey.GetLength())) == 0;
  return bFresh && bSameBrowser;
}

CStr NewLoginBrowserKey() { return NewNonce("qz-server-web-login"); }

CStr IssueLoginTicket(const CStr& sSessionId) {
  CStr sTicket = NewNonce("qz-server-web-ticket");
  QzCritSecLock hold(g_WebUISessionGuard, "/do_login");
  g_WebUILoginTickets[Key(sTicket)] = WebUITicket{Now(), sSessionId};
  return sTicket;
}

bool RedeemLoginTicket(const CStr& sTicket, CStr& sSessionId) {
  // Cleared first, so a caller that gets false is not left with an older id.
  sSessionId.Empty();
  if (sTicket.IsEmpty()) return false;
  const int64_t nNow = Now();
  QzCritSecLock hold(g_WebUISessionGuard, "login_set");
  auto it = g_WebUILoginTickets.find(Key(sTicket));
  if (it == g_WebUILoginTickets.end()) return false;
  WebUITicket t = it->second;
  // Erased before the age check, so a ticket that comes too late is used up as well.
  g_WebUILoginTickets.erase(it);
  if (nNow - t.tIssued >= kQzWebLoginTicketLifeSec || nNow < t.tIssued) return false;
  auto s = g_WebUISessions.find(Key(t.sSessionId));
  if (s == g_WebUISessions.end() || !Live(s->second, nNow)) return false;
  sSessionId = t.sSessionId;
  return true;
}

bool CheckFormToken(const CStr& sExpected, const CStr& sGiven) {
  // An empty expected token matches nothing, so an empty field cannot pass for a missing token.
  if (sExpected.IsEmpty() || sGiven.GetLength() != sExpected.GetLength()) return false;
  return CRYPTO_memcmp(sExpected.GetRawString(), sGiven.GetRawString(),
                       static_cast<size_t>(sExpected.GetLength())) == 0;
}

void QzServCleanUpWebUIAuthData() {
  const int64_t nNow = Now();
  QzCritSecLock hold(g_WebUISessionGuard, "QzServCleanUpWebUIAuthData");
  // `erase` returns the next entry, which keeps the walk valid. The age limits are those the
  // lookups use, so nothing still redeemable is removed.
  for (auto it = g_WebUISessions.begin(); it != g_WebUISessions.end();)
    it = Live(it->second, nNow) ? std::next(it) : g_WebUISessions.erase(it);
  for (auto it = g_WebUIIssuedLoginNonces.begin(); it != g_WebUIIssuedLoginNonces.end();)
    it = nNow - it->second.tIssued >= kQzWebLoginNonceLifeSec ? g_WebUIIssuedLoginNonces.erase(it)
                                                              : std::next(it);
  for (auto it = g_WebUILoginTickets.begin(); it != g_WebUILoginTickets.end();)
    it = nNow - it->second.tIssued >= kQzWebLoginTicketLifeSec ? g_WebUILoginTickets.erase(it)
                                                               : std::next(it);
}

// Includes expired sessions that the clean-up has not yet removed.
int WebUISessionCount() {
  QzCritSecLock hold(g_WebUISessionGuard, "WebUISessionCount");
  return static_cast<int>(g_WebUISessions.size());
}

int WebUILoginNonceCount() {
  QzCritSecLock hold(g_WebUISessionGuard, "WebUILoginNonceCount");
  return static_cast<int>(g_WebUIIssuedLoginNonces.size());
}

void WebUIForgetAll() {
  QzCritSecLock hold(g_WebUISessionGuard, "WebUIForgetAll");
  g_WebUISessions.clear();
  g_WebUIIssuedLoginNonces.clear();
  g_WebUILoginTickets.clear();
}
