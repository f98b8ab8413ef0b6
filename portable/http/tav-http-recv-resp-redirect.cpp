// tav-http-recv-resp-redirect.cpp: following a redirect on the connection,
// and the passport login that a redirect may ask for.
//
// A redirect changes the transaction's URI and, when it leaves the current
// server, the connection's current host, port and TLS (the socket is closed
// so that the next attempt opens it to the new place; for another host the
// connect address, which stood for the first one, is forgotten). The
// method and the body stay. Only "http" and "https" targets are followed:
// a Location is text from the peer, and no peer may point the client at a
// local file or another protocol. Leaving the host, or leaving TLS for plain HTTP, drops
// every credential the request would carry (authentication state, user id
// and password, the Authorization and Cookie request headers): they were
// given for the first server and over the first transport only.
#include "portable/core/tav-string-util.h"
#include "portable/formats/tav-url.h"
#include "portable/http/tav-http-auth.h"
#include "portable/http/tav-http-recv-resp.h"

using CStr = TAV::CStringT<char>;

namespace {

// Redirects logged per connection; later ones are followed silently.
constexpr int32_t kLoggedRedirects = 3;

bool Fail(TavTermErr& err, CStr& sErr, int nKind, const CStr& sText) {
  err = static_cast<TavErrType>(nKind);
  sErr = sText;
  return false;
}

// The passport step of a redirect. bHandled: the redirect itself is not to
// be followed; the result and error are then the answer.
bool PassportCheck(TavHttpConnection& conn, TavHttpTxn& txn, bool& bHandled, TavTermErr& err,
                   CStr& sErr) {
  bHandled = false;
  QzAuthMethodMap methods;
  enTavAuthMethod eMethod = TavAuth_None;
  TavTermErr errParse;
  CStr sParse;
  if (!TavHttpGetAuthMethod(txn.GetRecvHeader("www-authenticate"), methods, false, eMethod,
                            errParse, sParse) ||
      eMethod != TavAuth_Passport)
    return true;
  int32_t& nState = conn.m_authState.m_nAuthState;
  if (nState == 7) {
    bHandled = true;
    return Fail(err, sErr, 2, "Incorrect Windows Live/MS Passport UserID or Password");
  }
  if (nState != 0 && nState != 6) return true;
  bHandled = true;
  CStr sReturnUrl;
  sReturnUrl.Format("http://%s%s", static_cast<const char*>(conn.m_sCurrHostA),
                    static_cast<const char*>(txn.m_sUriA));
  if (!conn.m_authState.m_Passport.Authenticate(methods, conn.m_bUseProxy, conn.m_sCurrUrlA,
                                                conn.m_sUserIdA, conn.m_sPasswordA, txn.m_sMethodA,
                                                sReturnUrl, err, sErr))
    return false;
  nState = nState == 0 ? 6 : 7;
  return Fail(err, sErr, 12, "[requested Passport auth]: ");
}

// The Location made absolute: "//host/..." takes the current scheme, a
// path the current server, and any other reference without a scheme is
// resolved against the current request's URL.
bool AbsoluteLocation(const TavHttpConnection& conn, const TavHttpTxn& txn, CStr& sLocation,
                      UrlParts& parts, TavTermErr& err, CStr& sErr) {
  const char* pszScheme = conn.m_bCurrSSL ? "https:" : "http:";
  const CStr sRoot = CStr(pszScheme) + "//" + TavHttpAuthority(conn.m_sCurrHostA, conn.m_nCurrPort);
  if (sLocation.Left(2) == "//")
    sLocation = pszScheme + sLocation;
  else if (sLocation.Left(1) == "/")
    sLocation = sRoot + sLocation;
  TavTermErr errParse;
  CStr sParse;
  if (!TavParseUrl(sLocation, parts, errParse, sParse))
    return Fail(err, sErr, 9, "Cannot parse redirect URL " + TavQuoteUrlForText(sLocation));
  if (parts.m_sScheme.IsEmpty() && parts.m_sServer.IsEmpty()) {
    UrlParts base;
    if (!TavParseUrl(sRoot + txn.m_sUriA, base, errParse, sParse))
      return Fail(err, sErr, 9, "Cannot parse redirect URL " + TavQuoteUrlForText(sLocation));
    parts.ResolveReferenceFrom(base);
    sLocation = parts.GetUrl();
  }
  if (parts.m_sScheme != "http" && parts.m_sScheme != "https")
    return Fail(
        err, sErr, TavTErr_Failure,
        "Redirect to a URL that is not http or https refused: " + TavQuoteUrlForText(sLocation));
  if (parts.m_sServer.IsEmpty())
    return Fail(err, sErr, 9, "Cannot parse redirect URL " + TavQuoteUrlForText(sLocation));
  return true;
}

void DropCredentials(TavHttpConnection& conn, TavHttpTxn& txn) {
  conn.m_authState.Empty();
  conn.m_sUserIdA.Empty();
  conn.m_sPasswordA.Empty();
  txn.m_reqHeaders.RemoveHeader("Authorization");
  txn.m_reqHeaders.RemoveHeader("x-tav-sigtime");
  txn.m_reqHeaders.RemoveHeader("Cookie");
}

}  // namespace

bool TavHttpFollowRedirect(TavHttpConnection& conn, TavHttpTxn& txn, TavTermErr& err, CStr& sErr) {
  bool bHandled = false;
  const bool bPassportOk = PassportCheck(conn, txn, bHandled, err, sErr);
  if (bHandled) return bPassportOk;
  CStr sLocation = txn.GetRecvHeader("location");
  if (sLocation.IsEmpty()) return Fail(err, sErr, 9, "Cannot get redirect location");
  UrlParts parts;
  if (!AbsoluteLocation(conn, txn, sLocation, parts, err, sErr)) return false;
  if (conn.m_nRedirectCount < kLoggedRedirects && conn.m_pCallbacks)
    conn.m_pCallbacks->cbLog(3, "Redirecting to " + TavHttpUrlForLog(sLocation), nullptr);
  ++conn.m_nRedirectCount;
  const bool bTls = parts.m_sScheme == "https";
  const int32_t nPort = parts.m_nPort != 0 ? parts.m_nPort : (bTls ? 443 : 80);
  const bool bOtherHost = !parts.m_sServer.IsEqualNoCase(conn.m_sCurrHostA);
  if (bOtherHost || (conn.m_bCurrSSL && !bTls)) DropCredentials(conn, txn);
  if (bOtherHost || nPort != conn.m_nCurrPort || bTls != conn.m_bCurrSSL) {
    conn.Disconnect(true);
    conn.m_sCurrUrlA = sLocation;
    conn.m_sCurrHostA = parts.m_sServer;
    conn.m_nCurrPort = nPort;
    conn.m_bCurrSSL = bTls;
  }
  CStr sUri = parts.GetPathAndExtra();
  // A fragment names a place inside the page; it is not part of a request.
  const int nFragment = sUri.Find('#');
  if (nFragment >= 0) sUri = sUri.Left(nFragment);
  txn.m_sUriA = sUri.IsEmpty() ? CStr("/") : sUri;
  return Fail(err, sErr, 12, "[Redirecting]");
}
