// qz-webui-login.cpp: the login check of the web interface: login page,
// login form, the page after login, logout, and the session check of
// every other request.
#include <openssl/crypto.h>

#include "fileserver/qz-server-log.h"
#include "fileserver/qz-server-settings-and-users.h"
#include "fileserver/qz-txn-entry.h"
#include "fileserver/webui/qz-webui-server.h"
#include "fileserver/webui/qz-webui-sessions.h"
#include "portable/core/tav-string-util.h"
#include "portable/crypto/tav-digest.h"
#include "portable/formats/tav-url.h"
#include "portable/http/tav-http-server-auth-internal.h"
#include "qztp/qz-mediator-account.h"
#include "qztp/qztp-product.h"

using CStr = TAV::CStringT<char>;

namespace {

// One wording answers a wrong password, a locked address and login pair, and a session whose user
// can no longer be read, so the browser is not told which of them happened. The log keeps the
// details where it matters.
const char kBadLogin[] = "Incorrect User ID or Password";

// Answers with 303, so the browser fetches the login page with GET even after a POST. The message
// travels form-encoded in the "error" query value, which `ServeLoginPage` escapes and shows; an
// empty message leaves the query out. The return value is the send result, which callers pass on
// as `bAnswered`.
bool RedirectToLogin(const CStr& sMessage, TavHttpServerTxn& txn, vSocket& sock, TavTermErr& err,
                     CStr& sErr) {
  CStr sTarget = "/login";
  if (!sMessage.IsEmpty()) sTarget += "?error=" + QzEncodeFormValue(sMessage);
  // The send writes into the same `err` the caller passed in. Its earlier value is put back after
  // a successful send, so only a failed send changes what the caller sees.
  TavTermErr keep = err;
  // Each redirect to the login page waits 100 ms first, which slows a client that posts one wrong
  // login after another.
  QzSleepMilliSec(100);
  CTavHttpHeaders h;
  h.SetOutHeader("location", sTarget);
  h.SetOutHeader("Cache-Control", "no-cache");
  bool bSent = txn.SendRespHeader(303, "See Other", h, sock, err, sErr);
  if (bSent) err = keep;
  return bSent;
}

// Tests only the ending, in any case of letters. These paths are answered before the session
// check, because the login page needs its styles and scripts while nobody is signed in. `sRest` is
// filled by the helper and not used.
bool IsStyleOrImage(const CStr& sPath) {
  CStr sRest;
  return StrRightEqNoCaseRem(sPath, ".css", sRest) || StrRightEqNoCaseRem(sPath, ".png", sRest) ||
         StrRightEqNoCaseRem(sPath, ".svg", sRest) || StrRightEqNoCaseRem(sPath, ".js", sRest);
}

bool SendStatusLine(TavHttpServerTxn& txn, int nStatus, const char* pszReason, vSocket& sock,
                    TavTermErr& err, CStr& sErr) {
  txn.SetRespError(nStatus, TavTErr_Failure, pszReason);
  return txn.SendStoredResponse(sock, err, sErr);
}

// The response of "challenge256", compared without regard to case and in
// constant time.
bool ChallengeMatches(const CStr& sLogin, const CStr& sSecret, const CStr& sNonce, CStr sResponse) {
  // The hashed text is login, stored secret and nonce joined by colons, for example
  // "ann:SECRET:NONCE". The login is the trimmed text from the form, not the account name found
  // for it, so the browser has to hash exactly that.
  CStr sText;
  sText.Format("%s:%s:%s", sLogin.GetRawString(), sSecret.GetRawString(), sNonce.GetRawString());
  const CStr sExpected = QzSha256HashAsHexStr(sText.GetRawString(), sText.GetLength());
  // Only the response is lowered, so this relies on the expected hash coming in lowercase digits.
  // The lengths are compared first because `CRYPTO_memcmp` reads the given number of bytes from
  // both buffers.
  sResponse.MakeLower();
  return sResponse.GetLength() == sExpected.GetLength() &&
         CRYPTO_memcmp(sResponse.GetRawString(), sExpected.GetRawString(),
                       static_cast<size_t>(sExpected.GetLength())) == 0;
}

// An empty stored secret matches nothing, not even an empty input. The comparison takes case into
// account, so both sides must use the same hex digits.
bool SecretMatches(const CStr& sGiven, const CStr& sSecret) {
  return sGiven.GetLength() == sSecret.GetLength() && !sSecret.IsEmpty() &&
         CRYPTO_memcmp(sGiven.GetRawString(), sSecret.GetRawString(),
                       static_cast<size_t>(sSecret.GetLength())) == 0;
}

// The browser key of the login cookie the request brings, when it is one
// this interface could have made (32 hex digits); else empty.
CStr LoginCookieKey(const TavHttpServerTxn& txn) {
  const CTavHttpCookies::CMap::CPair* p = txn.m_inCookies.m_map.Lookup(kQzWebLoginCookie);
  // `ServeLoginPage` writes this value back into a cookie, so nothing but lowercase hex may pass.
  // Any other value, also one with uppercase digits, counts as no key: the login page then makes a
  // new one.
  if (p == nullptr || p->m_value.m_sValueA.GetLength() != 32) return CStr();
  const CStr& s = p->m_value.m_sValueA;
  for (int i = 0; i < s.GetLength(); i++)
    if (!((s[i] >= '0' && s[i] <= '9') || (s[i] >= 'a' && s[i] <= 'f'))) return CStr();
  return s;
}

// The lock is held because the settings may change on another thread. The notice is added only
// when file access is local-only and global discovery is off.
CStr UnknownUserText() {
  QzCritSecLock hold(g_server.Lock(), "/do_login");
  CStr s = kBadLogin;
  if (g_server.Settings.m_bQztpFileLocalOnly && !g_server.Settings.m_bGlobalDiscovery)
    s += ". Notice: this server is not configured to serve Zemo Connect clients.";
  return s;
}

}  // namespace

// Issues a nonce tied to the browser key and sends the two by different ways: the nonce in the
// page, the key in a cookie. `ServeLoginForm` redeems them together, so a nonce copied to another
// browser does not work there.
bool QzWebIfaceHttpConnectServer::ServeLoginPage(TavHttpServerTxn& txn, const QzWebVars& query,
                                                 vSocket& sock, TavTermErr& err, CStr& sErr) {
  // A browser keeps its key, so that two login pages open at once both
  // stay good.
  CStr sBrowserKey = LoginCookieKey(txn);
  if (sBrowserKey.IsEmpty()) sBrowserKey = NewLoginBrowserKey();
  const CStr sNonce = IssueLoginNonce(sBrowserKey);
  CStr sMessage;
  query.Lookup("error", sMessage);
  // The text comes from the URL, so it is request data even though `RedirectToLogin` usually wrote
  // it.
  sMessage = MakeHtmlTextA(sMessage);
  QzServAccountMap users;
  // The loop works on a copy of the user list, so changes to the live list do not disturb it.
  g_server.GetUserListCopy(users);
  for (__POSITION* pos = users.GetStartPosition(); pos != nullptr;) {
    const QzServAccount& u = users.GetNextValue(pos);
    // Looks for an account that registers with the mediator and was last refused. The first one
    // found gives the notice and ends the search.
    if (!u.RegisterWithMediator || u.RegStatusErr != TavTErr_Refused) continue;
    CStr s;
    s.Format(
        "NOTICE: Zemo Account %s Password has been changed. Login using your OLD Password "
        "to set new Password",
        (u.EMail.IsEmpty() ? u.UserID : u.EMail).GetRawString());
    // Only the new part is escaped here. `sMessage` is escaped already, and a second pass would
    // turn "&lt;" into "&amp;lt;".
    sMessage += MakeHtmlTextA(s);
    break;
  }
  QzWebVars vars;
  vars.SetAt("login_nonce", MakeInput("hidden", "login_nonce", sNonce));
  vars.SetAt("login_nonce_value", sNonce);
  vars.SetAt("http-cookie", CStr(kQzWebLoginCookie) + "=" + sBrowserKey);
  vars.SetAt("http-cookie-path", "/");
  if (!sMessage.IsEmpty())
    vars.SetAt("error_hint", CStr("<tr><td id=\"error_hint\">") + sMessage + "</td></tr>");
  return ServeTemplate(txn, g_server.WebResourcesFolder, "/login.html", "", true, vars, sock, err,
                       sErr);
}

// Second half of a login: it trades the ticket from the URL for the session id, sets the session
// cookie and picks the page to open next. A ticket that cannot be redeemed leads back to the login
// page without a message.
bool QzWebIfaceHttpConnectServer::ServeLoginSet(TavHttpServerTxn& txn, QzWebVars& query,
                                                vSocket& sock, TavTermErr& err, CStr& sErr) {
  CStr sSessionId;
  if (!RedeemLoginTicket(query["ticket"], sSessionId))
    return RedirectToLogin("", txn, sock, err, sErr);
  QzWebVars vars;
  vars.SetAt("http-cookie", CStr(kQzWebSessionCookie) + "=" + sSessionId);
  vars.SetAt("http-cookie-path", "/");
  CStr sNext = "/";
  const CStr sUser = SessionUser(sSessionId);
  QzServAccount acct;
  CStr sWhy;
  // Local accounts and those that do not register with the mediator skip the query and go straight
  // to "/".
  if (!sUser.IsEmpty() && g_server.GetUser(sUser, acct, sWhy) && acct.RegisterWithMediator &&
      !acct.IsLocalAcct()) {
    QztpProduct product;
    QzSetupDefaultProduct(product);
    QzAccountInfo info;
    QzConvertServerAcctToClientAcct(acct, info);
    TavTermErr e;
    // Only two failures change the next page: a refused password leads to the account page and
    // error 3 to the one-time password page. Any other failure keeps "/", so the login itself
    // still succeeds.
    if (!TavQzAccountGet(product, info, e, sWhy)) {
      if (e == TavTErr_Refused) sNext = "/change_account?mediator_password_differs=1";
      if (e == static_cast<TavErrType>(3)) sNext = "/do_otp?userid=" + QzEncodeFormValue(sUser);
    }
  }
  vars.SetAt("after-login-uri", MakeHtmlTextA(sNext));
  return ServeTemplate(txn, g_server.WebResourcesFolder, "/login_set.html", "", true, vars, sock,
                       err, sErr);
}

// The checks run from cheap to costly: body size, form syntax, nonce, lock, account, then the
// password proof. The nonce is redeemed before the login is looked at, so a refused attempt
// returns to a page that issues a new one.
bool QzWebIfaceHttpConnectServer::ServeLoginForm(TavHttpServerTxn& txn, vSocket& sock,
                                                 TavTermErr& err, CStr& sErr) {
  // The longest accepted body is 16383 bytes.
  if (txn.m_sRecvBodyStrA.GetLength() >= 16384)
    return SendStatusLine(txn, 400, "Bad Request (request body too long)", sock, err, sErr);
  QzWebVars form;
  TavTermErr e;
  CStr sWhy;
  if (!ParseFormData(txn.m_sRecvBodyStrA, form, e, sWhy))
    return SendStatusLine(txn, 400, "Bad Request (POST data)", sock, err, sErr);
  const CStr sNonce = form["login_nonce"];
  // The nonce counts only from the browser it was issued to.
  if (!RedeemLoginNonce(sNonce, LoginCookieKey(txn)))
    return RedirectToLogin("Replay detected, please try again", txn, sock, err, sErr);
  CStr sLogin = form["userid_or_email"];
  sLogin.Trim();
  const CStr& sPeer = txn.m_sClientIpA;
  int64_t nRetry = 0;
  // A locked pair is not checked at all: it cannot be used to guess.
  if (QzAuthPairLocked(sPeer, sLogin, nRetry)) {
    // The log names the real reason, while the browser gets the general text.
    QzServerAppendToLogFmt(1, "Web UI: login of %s from %s refused: too many failures",
                           sLogin.GetRawString(), sPeer.GetRawString());
    return RedirectToLogin(kBadLogin, txn, sock, err, sErr);
  }
  CStr sAccount, sSecret;
  bool bKnown = QzServGetAuth(sLogin, sAccount, TavAuth_Basic, sSecret, nullptr, e, sWhy);
  // An e-mail address that names no user here may be an account's: the
  // mediator knows its user id.
  if (!bKnown && e == TavTerr_NotFound && TavIsGoodEmailAddr(sLogin)) {
    QztpProduct product;
    QzSetupDefaultProduct(product);
    CStr sUserId;
    TavTermErr eTr;
    // The translation reports into `eTr`, so when it fails, `e` still says not found and the text
    // for an unknown user is chosen below. A second lookup overwrites `e` with its own result.
    if (TavQzAccountTranslateEmail(product, sLogin, sUserId, eTr, sWhy) && !sUserId.IsEmpty())
      bKnown = QzServGetAuth(sUserId, sAccount, TavAuth_Basic, sSecret, nullptr, e, sWhy);
  }
  if (!bKnown || sSecret.IsEmpty()) {
    // An unknown login counts as a failure like a wrong password does, under the same pair of
    // client address and typed login.
    QzAuthNoteFailure(sPeer, sLogin);
    return RedirectToLogin(e == TavTerr_NotFound ? UnknownUserText() : CStr(kBadLogin), txn, sock,
                           err, sErr);
  }
  const CStr& sMethod = form["auth_method"];
  bool bOk = false;
  if (sMethod == "plain") {
    // The stored secret is compared with the MD5 hex text of the password, so the browser needs
    // that same text as the secret in "challenge256".
    bOk = SecretMatches(QzMd5HashAsHexStr(form["password"]), sSecret);
  } else if (sMethod == "challenge256") {
    // A missing field or an unknown method returns before any secret is compared, and is not
    // counted as a failed login.
    if (form["response256"].IsEmpty())
      return RedirectToLogin("Missing response256", txn, sock, err, sErr);
    if (sNonce.IsEmpty()) return RedirectToLogin("Missing nonce", txn, sock, err, sErr);
    bOk = ChallengeMatches(sLogin, sSecret, sNonce, form["response256"]);
  } else {
    return RedirectToLogin("Unsupported authentication method", txn, sock, err, sErr);
  }
  if (!bOk) {
    QzAuthNoteFailure(sPeer, sLogin);
    return RedirectToLogin(kBadLogin, txn, sock, err, sErr);
  }
  QzAuthNoteSuccess(sPeer, sLogin);
  CStr sSessionId;
  // The session belongs to the account name the lookup gave, not to the typed text, which may be
  // an e-mail address.
  CreateSession(sAccount, sSessionId);
  QzServerAppendToLogFmt(2, "Web UI: %s signed in from %s", sAccount.GetRawString(),
                         sPeer.GetRawString());
  // The URL carries only a ticket, so the session id itself does not appear in the address;
  // `ServeLoginSet` turns the ticket into the cookie.
  CTavHttpHeaders h;
  h.SetOutHeader("location",
                 "/login_set?ticket=" + QzEncodeFormValue(IssueLoginTicket(sSessionId)));
  h.SetOutHeader("Cache-Control", "no-cache");
  return txn.SendRespHeader(303, "See Other", h, sock, err, sErr);
}

// True means the request may go on to its page handler, and nothing has been sent. False means an
// answer was attempted here, with its send result in `bAnswered`. Each refusal also resets
// `session`, so no user id is left in it.
bool QzWebIfaceHttpConnectServer::CheckSession(TavHttpServerTxn& txn, const CStr& sPath,
                                               QzServAuthSession& session, bool& bAnswered,
                                               vSocket& sock, TavTermErr& err, CStr& sErr) {
  const CStr sId = GetSessionIdFromCookies(txn.m_inCookies);
  CStr sToken;
  if (sId.IsEmpty() || !LookupSession(sId, session, sToken)) {
    session = QzServAuthSession();
    bAnswered = RedirectToLogin("", txn, sock, err, sErr);
    return false;
  }
  // The user is read again on every request, so removing a user ends the access of sessions that
  // still exist.
  QzServAccount acct;
  CStr sWhy;
  if (!g_server.GetUser(session.m_sUserIdA, acct, sWhy)) {
    session = QzServAuthSession();
    bAnswered = RedirectToLogin(kBadLogin, txn, sock, err, sErr);
    return false;
  }
  // Until the browser setup is marked done, only administrators get in; afterwards other users
  // pass too.
  if (!acct.IsAdmin && !g_bWebUIBrowserSetupDone.load()) {
    session = QzServAuthSession();
    bAnswered = RedirectToLogin("Web UI access rejected for non-admin user", txn, sock, err, sErr);
    return false;
  }
  if (txn.m_sMethodA.CompareNoCase("GET") == 0 && sPath == "/logout") {
    // The session is removed on the server before the page goes out, so it is gone even if the
    // send fails and the browser keeps its cookie.
    RemoveSession(sId);
    QzWebVars vars;
    vars.SetAt("http-cookie", CStr(kQzWebSessionCookie) + "=");
    vars.SetAt("http-cookie-path", "/");
    vars.SetAt("http-cookie-remove", "1");
    bAnswered = ServeTemplate(txn, g_server.WebResourcesFolder, "/logout.html", "", true, vars,
                              sock, err, sErr);
    return false;
  }
  // Reached only when every check has passed, so the token stored is that of a live session.
  m_sRequestFormToken = sToken;
  return true;
}

// Splits the URL, refuses malformed ones, and answers what needs no session: styles, scripts,
// images and the three login steps. The rest goes to `CheckSession`, the only way this method
// returns true.
bool QzWebIfaceHttpConnectServer::CheckAndServeFormBasedAuth(vSocket& sock, TavHttpServerTxn& txn,
                                                             QzServAuthSession& session,
                                                             bool& bAnswered, TavTermErr& err,
                                                             CStr& sErr) {
  session = QzServAuthSession();
  bAnswered = false;
  CStr sPath = txn.m_sUriA, sQuery;
  const int nQ = sPath.Find('?');
  if (nQ >= 0) {
    sQuery = sPath.Mid(nQ + 1);
    sPath = sPath.Left(nQ);
  }
  // Decoding follows the split, so an encoded question mark stays in the path: "/a%3Fb?x=1" gives
  // the path "/a?b" and the query "x=1".
  sPath = GfUrlUnEscape8(sPath);
  QzWebVars query;
  TavTermErr e;
  CStr sWhy;
  if (!ParseFormData(sQuery, query, e, sWhy)) {
    bAnswered = SendStatusLine(txn, 400, "Bad Request (URL params)", sock, err, sErr);
    return false;
  }
  // The test sees the decoded path, so encoded slashes and dots are caught too: "/a%2Fb" becomes
  // "/a/b" and is refused, while "/login" has no slash after its first character and passes.
  if (sPath.Mid(1).Find('/') >= 0 || sPath.Find("..") >= 0) {
    bAnswered = SendStatusLine(txn, 400, "Bad Request (URL path)", sock, err, sErr);
    return false;
  }
  if (IsStyleOrImage(sPath)) {
    QzWebVars vars;
    bAnswered =
        ServeTemplate(txn, g_server.WebResourcesFolder, sPath, "", true, vars, sock, err, sErr);
    return false;
  }
  const bool bGet = txn.m_sMethodA.CompareNoCase("GET") == 0;
  if (bGet && sPath.CompareNoCase("/login") == 0) {
    bAnswered = ServeLoginPage(txn, query, sock, err, sErr);
    return false;
  }
  if (bGet && sPath.CompareNoCase("/login_set") == 0) {
    bAnswered = ServeLoginSet(txn, query, sock, err, sErr);
    return false;
  }
  if (txn.m_sMethodA.CompareNoCase("POST") == 0 && sPath.CompareNoCase("/do_login") == 0) {
    bAnswered = ServeLoginForm(txn, sock, err, sErr);
    return false;
  }
  return CheckSession(txn, sPath, session, bAnswered, sock, err, sErr);
}
