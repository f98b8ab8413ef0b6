// tav-http-auth-passport.cpp: the passport login, a three-party exchange
// between the client, the server that redirected it with a "passport1.4"
// challenge, and an outside sign-in service.
//
// 1. The service's entry point (the "nexus", `TavHttpSetPassportNexusUrl`)
//    answers a GET with "PassportURLs: ..., DALogin=host/path, ...": where
//    to log in.
// 2. The client sends a GET to that login address with
//    "Authorization: Passport1.4 OrgVerb=<method>,OrgURL=<return URL>,
//    sign-in=<user id>,pwd=<password>,<the challenge's parameters>"
//    (user id, password and URL percent-encoded).
// 3. A successful login answers with "Authentication-Info: Passport1.4
//    da-status=success,...,from-PP='<ticket>'". The client keeps
//    "Passport1.4 from-PP=<ticket>" and sends it as its Authorization to
//    the server (the sender reads it with `GetAuthHeader`).
// The password goes only to the login address the nexus named, never with
// less protection than the nexus itself had: an HTTPS nexus that names a
// plain-HTTP login address is refused. Neither exchange follows redirects,
// and no log line carries the password or the ticket.
#include "portable/core/tav-string-util.h"
#include "portable/formats/tav-url.h"
#include "portable/http/tav-http-auth.h"
#include "portable/http/tav-http-client.h"
#include "portable/http/tav-http-recv-resp.h"

using CStr = TAV::CStringT<char>;

namespace {

CStr& NexusUrl() {
  static CStr s_sUrl("https://nexus.passport.com/rdr/pprdr.asp");
  return s_sUrl;
}

CStr PercentEncode(const CStr& sText) {
  static const char kHex[] = "0123456789ABCDEF";
  CStr s;
  const unsigned char* p = reinterpret_cast<const unsigned char*>(static_cast<const char*>(sText));
  for (int i = 0; i < sText.GetLength(); ++i) {
    const unsigned char c = p[i];
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
        c == '.' || c == '_' || c == '~') {
      s += static_cast<char>(c);
    } else {
      s += '%';
      s += kHex[c >> 4];
      s += kHex[c & 15];
    }
  }
  return s;
}

bool Fail9(TavTermErr& err, CStr& sErr, const CStr& sText) {
  err = static_cast<TavErrType>(9);
  sErr = sText;
  return false;
}

// One GET to `sUrl` on a fresh connection, without following redirects.
bool Get(const CStr& sUrl, bool bUseProxy, const CStr& sAuthorization, TavHttpTxn& txn,
         TavTermErr& err, CStr& sErr) {
  TavHttpConnectoid target;
  target.m_sUrlA = sUrl;
  target.m_bUseProxy = bUseProxy;
  txn.m_sMethodA = "GET";
  txn.m_bFollowRedirects = false;
  txn.m_reqHeaders.SetOutHeader("Authorization", sAuthorization);
  return DoTavHttpTxnAndClose(txn, target, nullptr, err, sErr);
}

// The value of `sName` in a "name=value,name=value" list (names any case).
CStr ListValue(const CStr& sList, const char* pszName) {
  const CStr sWanted = CStr(pszName) + "=";
  int nPos = 0;
  while (nPos <= sList.GetLength()) {
    int nEnd = sList.Find(',', nPos);
    if (nEnd < 0) nEnd = sList.GetLength();
    CStr sItem = sList.Mid(nPos, nEnd - nPos);
    sItem.Trim();
    if (sItem.GetLength() >= sWanted.GetLength() &&
        sItem.Left(sWanted.GetLength()).IsEqualNoCase(sWanted))
      return sItem.Mid(sWanted.GetLength());
    nPos = nEnd + 1;
  }
  return CStr();
}

// The login address named by the nexus, made absolute.
bool FindLoginUrl(bool bUseProxy, CStr& sLogin, TavTermErr& err, CStr& sErr) {
  TavHttpTxn txn;
  const CStr sNexus = NexusUrl();
  if (!Get(sNexus, bUseProxy, CStr(), txn, err, sErr)) return false;
  sLogin = ListValue(txn.GetRecvHeader("passporturls"), "DALogin");
  if (sLogin.IsEmpty()) return Fail9(err, sErr, "Passport auth error: no DALogin in PassportURLs");
  if (sLogin.Find("://") < 0)
    sLogin = (sNexus.Left(5).IsEqualNoCase("http:") ? "http://" : "https://") + sLogin;
  UrlParts parts;
  TavTermErr errParse;
  CStr sParse;
  if (!TavParseUrl(sLogin, parts, errParse, sParse) ||
      (parts.m_sScheme != "https" && parts.m_sScheme != "http"))
    return Fail9(err, sErr, "Passport auth error: bad DALogin " + TavQuoteUrlForText(sLogin));
  if (parts.m_sScheme == "http" && sNexus.Left(6).IsEqualNoCase("https:"))
    return Fail9(err, sErr,
                 "Passport auth error: DALogin is not https: " + TavQuoteUrlForText(sLogin));
  return true;
}

// The challenge's parameters as the login request repeats them.
CStr ChallengeParams(const QzAuthMethodMap& methods) {
  CStr s;
  const QzAuthMethodMap::CPair* pChallenge = methods.Lookup(CStr("passport1.4"));
  if (!pChallenge) return s;
  const QzAuthMethod& method = pChallenge->m_value;
  for (__POSITION* pos = method.m_params.GetStartPosition(); pos;) {
    const QzAuthMethod::CParams::CPair* pParam = method.m_params.GetNext(pos);
    s += "," + pParam->m_key + "=" + pParam->m_value;
  }
  return s;
}

// The ticket of "from-PP='...'" in the login's answer.
bool TicketFromAnswer(const TavHttpTxn& txn, CStr& sTicket, TavTermErr& err, CStr& sErr) {
  CStr sInfo = txn.GetRecvHeader("authentication-info");
  if (sInfo.GetLength() >= 12 && sInfo.Left(12).IsEqualNoCase("Passport1.4 "))
    sInfo = sInfo.Mid(12);
  const CStr sStatus = ListValue(sInfo, "da-status");
  if (!sStatus.IsEqualNoCase("success"))
    return Fail9(err, sErr, "Passport auth bad: da-status=" + GfPrintableA(sStatus));
  const int nStart = sInfo.Find("from-PP='");
  const int nEnd = nStart < 0 ? -1 : sInfo.Find('\'', nStart + 9);
  if (nEnd < 0) return Fail9(err, sErr, "Bad from-PP: no quoted ticket in Authentication-Info");
  sTicket = sInfo.Mid(nStart + 9, nEnd - nStart - 9);
  if (sTicket.IsEmpty()) return Fail9(err, sErr, "Bad from-PP: empty ticket");
  return true;
}

}  // namespace

void TavHttpSetPassportNexusUrl(const CStr& sUrl) { NexusUrl() = sUrl; }

bool TavMSPassportAuth::Authenticate(const QzAuthMethodMap& methods, bool bUseProxy,
                                     const CStr& sCurrentUrl, const CStr& sUserId,
                                     const CStr& sPassword, const CStr& sMethod,
                                     const CStr& sReturnUrl, TavTermErr& err, CStr& sErr) {
  CStr sLogin;
  if (!FindLoginUrl(bUseProxy, sLogin, err, sErr)) return false;
  const CStr& sOrgUrl = sReturnUrl.IsEmpty() ? sCurrentUrl : sReturnUrl;
  const CStr sAuth = "Passport1.4 OrgVerb=" + sMethod + ",OrgURL=" + PercentEncode(sOrgUrl) +
                     ",sign-in=" + PercentEncode(sUserId) + ",pwd=" + PercentEncode(sPassword) +
                     ChallengeParams(methods);
  TavHttpTxn txn;
  if (!Get(sLogin, bUseProxy, sAuth, txn, err, sErr)) {
    sErr = "Passport auth error: " + sErr;
    return false;
  }
  CStr sTicket;
  if (!TicketFromAnswer(txn, sTicket, err, sErr)) return false;
  m_sAuthHeaderA = "Passport1.4 from-PP=" + sTicket;
  return true;
}
