// tav-http-recv-resp-auth.cpp: the steps of the server (401, 403) and proxy
// (407) authentication exchanges.
//
// Each challenge moves the connection's server or proxy state one step
// along its scheme's exchange and answers either "send again" (kind 12:
// the next request carries the header of the new state) or a failure.
// Every exchange ends: a second challenge after the credentials were sent
// is a credentials error, and the two answers a server may repeat (a stale
// Digest nonce, a signed-request time skew) are counted in the state and
// refused after a few rounds.
#include "portable/core/tav-string-util.h"
#include "portable/http/tav-http-auth.h"
#include "portable/http/tav-http-client.h"
#include "portable/http/tav-http-recv-resp.h"

using CStr = TAV::CStringT<char>;

namespace {

// Digest stale-nonce answers and signed-request time-skew answers taken
// before the exchange is given up.
constexpr int32_t kMaxDigestStale = 5;
// The counters are raised before they are compared, so from a count of 0 a limit of 3 lets two
// skew answers be sent again and refuses the third; the Digest limit of 5 allows four repeats in
// the same way.
constexpr int32_t kMaxSig1Skew = 3;

// Returns false for kind 12 as well, so false alone does not mean the exchange is over: a caller
// has to look at err to tell "send again" from a refusal.
bool Fail(TavTermErr& err, CStr& sErr, int nKind, const CStr& sText) {
  err = static_cast<TavErrType>(nKind);
  sErr = sText;
  return false;
}

void Log(TavHttpConnection& conn, int nLevel, const CStr& sText) {
  if (conn.m_pCallbacks) conn.m_pCallbacks->cbLog(nLevel, sText, nullptr);
}

// "<what> requested by server H: S" for the server exchange's log lines.
CStr RequestedBy(TavHttpConnection& conn, const TavHttpTxn& txn, const char* pszWhat) {
  // The Server header is text from the peer, so it goes through GfPrintableA before it reaches the
  // log.
  return CStr(pszWhat) + " requested by server " + conn.m_sCurrHostA + ": " +
         GfPrintableA(txn.GetRecvHeader("server"));
}

// Shared by the server and proxy exchanges. Callers build this text before they reset the state,
// so that it shows the offending number and not 0.
CStr BadState(int32_t nState) {
  CStr s;
  s.Format("NTLM auth got into bad state %d, report to %s", nState, kTavHttpSupportEmail);
  return s;
}

// Moves m_nAuthState along 0 or 1, 3, 4. A first 401 sets 3, the 401 that answers it must carry
// the type 2 message and sets 4, and another 401 in state 4 means the credentials were refused.
// KeepAuthStates turns 4 into 5 once the server answers with something other than 401 or 403.
bool ServerNtlm(TavHttpConnection& conn, const TavHttpTxn& txn, QzAuthMethodMap& methods,
                TavTermErr& err, CStr& sErr) {
  int32_t& nState = conn.m_authState.m_nAuthState;
  // Copied now because ParseNtlmType2 is handed sErr as its output, and the server's own words are
  // still needed for the messages below.
  const CStr sText = sErr;
  switch (nState) {
    case 0:
    // State 1 is what the Basic exchange leaves behind, so a server that turns from Basic to NTLM
    // starts here as if nothing had been sent.
    case 1:
      Log(conn, 3, RequestedBy(conn, txn, "NTLM auth negotiation"));
      nState = 3;
      return Fail(err, sErr, 12, "[requesting NTLM1 auth]: " + sText);
    case 3:
      if (!conn.m_authState.m_NtlmServer.ParseNtlmType2(methods, err, sErr)) {
        nState = 0;
        // The kind set by the parser is replaced, while its text in sErr is left for the caller.
        err = TavTErr_Refused;
        return false;
      }
      Log(conn, 3, "NTLM auth: " + GfUnicodeToUtf8(conn.m_authState.m_NtlmServer.GetDomain()));
      nState = 4;
      return Fail(err, sErr, 12, "[requesting NTLM2 auth]: " + sText);
    case 4:
      nState = 3;
      return Fail(err, sErr, 2, "Incorrect NTLM Auth UserID or Password: " + sText);
    // The earlier exchange was accepted, so a new challenge is no sign of a wrong password; the
    // exchange restarts at 3 instead of failing as state 4 does.
    case 5:
      Log(conn, 2, "NTLM auth requested again");
      nState = 3;
      return Fail(err, sErr, 12, "[requesting NTLM3 auth]: " + sText);
    default: {
      // Reached with a state of another scheme, such as 2 from Digest or 10 from TAV-SIG1. The
      // reset to 0 lets a later challenge begin from the start.
      const CStr s = BadState(nState);
      nState = 0;
      return Fail(err, sErr, 2, s);
    }
  }
}

// State 2 means that a Digest answer has already been sent; any other state counts as a first
// challenge, which sets 2 and asks for a repeat.
bool ServerDigest(TavHttpConnection& conn, const TavHttpTxn& txn, QzAuthMethodMap& methods,
                  TavTermErr& err, CStr& sErr) {
  TavHttpClienAuthtState& st = conn.m_authState;
  const CStr sText = sErr;
  bool bStale = false;
  // Parsed before the state is looked at, because a stale challenge comes with a new nonce and the
  // repeated request has to be computed from that one.
  st.m_Digest.Parse(methods, conn.m_sUserIdA, conn.m_sPasswordA, bStale);
  if (st.m_nAuthState == 2) {
    // A challenge that is not stale short-circuits the test and leaves the count alone. Falling
    // through means either wrong credentials or a used-up count, which the second look at bStale
    // tells apart.
    if (bStale && ++st.m_nDigestStaleCount < kMaxDigestStale)
      return Fail(err, sErr, 12, "[Digest auth stale nonce]: " + sText);
    st.m_nAuthState = 0;
    if (bStale)
      return Fail(err, sErr, 2, "Digest authentication failed due to everlasting nonce expiration");
    return Fail(err, sErr, 2, "Incorrect Digest auth UserID or Password: " + sText);
  }
  Log(conn, 3, RequestedBy(conn, txn, "Digest authentication"));
  st.m_nAuthState = 2;
  return Fail(err, sErr, 12, "[requesting Digest auth]: " + sText);
}

bool ServerSig1(TavHttpConnection& conn, const TavHttpTxn& txn, QzAuthMethodMap& methods,
                TavTermErr& err, CStr& sErr) {
  TavHttpClienAuthtState& st = conn.m_authState;
  const CStr sText = sErr;
  // The first challenge is not parsed at all: it just selects state 10. The header's details
  // matter from the second challenge on, when they say why a signed request was turned down.
  if (st.m_nAuthState != 10) {
    Log(conn, 3, RequestedBy(conn, txn, "TAV-SIG1 authentication"));
    st.m_nAuthState = 10;
    return Fail(err, sErr, 12, "[requesting TAV-SIG1 auth]: " + sText);
  }
  bool bBadSignature = false, bTimeSkew = false;
  CTime tServer;
  // If the header cannot be parsed, the parser's own error is the answer and the state stays 10.
  if (!TavSig1Auth::ParseAuthenticate(methods, bBadSignature, bTimeSkew, tServer, err, sErr))
    return false;
  if (bTimeSkew) {
    if (++st.m_nSig1SkewCount < kMaxSig1Skew)
      return Fail(err, sErr, 12, "[TavSig1 TimeSkewTooLarge]: " + sText);
    // Empties the whole state object, whereas the plain credentials refusal below resets
    // m_nAuthState alone.
    st.Empty();
    return Fail(err, sErr, 2, "TavSig1 failed due to constant time skew");
  }
  st.m_nAuthState = 0;
  CStr s = "Incorrect User ID or Password (TavSig1)";
  if (bBadSignature) s += ", bad signature";
  return Fail(err, sErr, 2, s);
}

// The SCRAM scheme, state 11. A challenge with a realm starts an exchange;
// after a verified exchange it means the server no longer holds it (its
// session expired, or the connection it lived in ended), and the exchange
// starts over once. A challenge with a realm in answer to a first or final
// message is a refusal. The server-first message (no realm) is taken by
// the exchange.
bool ServerTavAuth(TavHttpConnection& conn, const TavHttpTxn& txn, QzAuthMethodMap& methods,
                   TavTermErr& err, CStr& sErr) {
  TavHttpClienAuthtState& st = conn.m_authState;
  const CStr sText = sErr;
  const QzAuthMethod& method = methods["tavauth"];
  const bool bChallenge = !method.GetParam("realm").IsEmpty();
  // In state 11 a realm is a refusal just while the SCRAM client is between its first message and
  // a verified end. With enNotStarted or enServerVerified the same challenge goes on to
  // ParseServerResponse and opens an exchange.
  if (st.m_nAuthState == 11 && bChallenge &&
      st.m_Scram.GetState() != TavScramAuthClient::enServerVerified &&
      st.m_Scram.GetState() != TavScramAuthClient::enNotStarted) {
    st.m_nAuthState = 0;
    // State 11 and the SCRAM client belong together, so each failure path here that leaves the
    // scheme resets both.
    st.m_Scram.Empty();
    return Fail(err, sErr, 2, "Incorrect TavAuth UserID or Password: " + sText);
  }
  if (st.m_nAuthState != 11) Log(conn, 3, RequestedBy(conn, txn, "TavAuth authentication"));
  if (st.m_Scram.ParseServerResponse(method, err, sErr)) {
    // A verified final message on a refusal: the server knows the
    // password's keys but refused the request all the same.
    return Fail(err, sErr, 2, sText);
  }
  // Kind 12 is the parser's way of saying that its next message is ready to send. The state
  // becomes 11, and the server's text is added behind the parser's.
  if (err == static_cast<TavErrType>(12)) {
    st.m_nAuthState = 11;
    sErr += ": " + sText;
    return false;
  }
  st.m_nAuthState = 0;
  st.m_Scram.Empty();
  return false;
}

// Hands the challenge to the scheme that TavHttpGetAuthMethod chose. On entry sErr holds the
// "Server says" text, which the schemes work into their own messages.
bool ServerExchange(TavHttpConnection& conn, const TavHttpTxn& txn, const CStr& sHeader,
                    QzAuthMethodMap& methods, enTavAuthMethod eMethod, TavTermErr& err,
                    CStr& sErr) {
  int32_t& nState = conn.m_authState.m_nAuthState;
  const CStr sText = sErr;
  switch (eMethod) {
    case TavAuth_Ntlm:
      return ServerNtlm(conn, txn, methods, err, sErr);
    case TavAuth_Digest:
      return ServerDigest(conn, txn, methods, err, sErr);
    case TavAuth_Sig1:
      return ServerSig1(conn, txn, methods, err, sErr);
    case TavAuth_TavAuth:
      return ServerTavAuth(conn, txn, methods, err, sErr);
    // Passport logins are made on redirects, through states 6 and 7, so a 401 or 403 that names
    // Passport is a refusal whatever the state is.
    case TavAuth_Passport:
      return Fail(err, sErr, 2, "Incorrect Windows Live/MS Passport UserID or Password");
    case TavAuth_Basic:
      // Basic has a single step: the first challenge sets 1 and sends again, and a second one
      // finds 1, resets to 0 and fails with kind 2.
      if (nState == 1) {
        nState = 0;
        return Fail(err, sErr, 2, "Incorrect Basic auth UserID or Password: " + sText);
      }
      Log(conn, 3, RequestedBy(conn, txn, "Basic authentication"));
      nState = 1;
      return Fail(err, sErr, 12, "[requesting Basic auth]: " + sText);
    default:
      nState = 0;
      return Fail(err, sErr, 2,
                  "Auth method not supported: " + GfPrintableA(sHeader) + ", Error: " + sText);
  }
}

// Runs the same steps as ServerNtlm on its own state number and NTLM object, so a proxy login and
// a server login can be in progress on one connection. Refusals are kind 1 here and kind 2 there.
bool ProxyNtlm(TavHttpConnection& conn, QzAuthMethodMap& methods, TavTermErr& err, CStr& sErr) {
  int32_t& nState = conn.m_authState.m_nProxyAuthState;
  switch (nState) {
    case 0:
    case 1:
      Log(conn, 2, "Proxy NTLM auth negotiation started by " + conn.m_sCurrHostA);
      nState = 3;
      return Fail(err, sErr, 12, "NTLM Proxy Authentication rejected: go to NTLM-1");
    case 3:
      if (!conn.m_authState.m_NtlmProxy.ParseNtlmType2(methods, err, sErr)) {
        err = static_cast<TavErrType>(1);
        return false;
      }
      Log(conn, 2,
          "Proxy NTLM auth domain: " + GfUnicodeToUtf8(conn.m_authState.m_NtlmProxy.GetDomain()));
      nState = 4;
      return Fail(err, sErr, 12, "NTLM Proxy Authentication rejected: go from NTLM-1 to NTLM-2");
    case 4:
      return Fail(err, sErr, 1, "Incorrect NTLM Proxy Authentication Credentials (NTLM-2)");
    // KeepAuthStates sets 5 after any status but 407, since such an answer shows that the proxy
    // let the request through.
    case 5:
      Log(conn, 2, "Proxy NTLM auth requested again");
      nState = 3;
      return Fail(err, sErr, 12, "NTLM Proxy Authentication: go from Authoirzed to NTLM-1");
    default: {
      const CStr s = BadState(nState);
      nState = 0;
      return Fail(err, sErr, 1, s);
    }
  }
}

}  // namespace

bool TavHttpServerAuthExchange(TavHttpConnection& conn, TavHttpTxn& txn, TavTermErr& err,
                               CStr& sErr) {
  sErr = TavHttpServerSaysText(txn);
  if (txn.m_nStatus == 401) {
    // A prompt for a one-time password goes before any scheme. The first header with a value wins,
    // its text becomes the whole of sErr with kind 3, and the authentication state is not touched.
    for (const char* pszName : {"x-tav-auth-alt-otp", "otp-prompt"}) {
      const CStr sPrompt = txn.GetRecvHeader(pszName);
      if (!sPrompt.IsEmpty()) return Fail(err, sErr, 3, sPrompt);
    }
  }
  int32_t& nState = conn.m_authState.m_nAuthState;
  const CStr sHeader = txn.GetRecvHeader("www-authenticate");
  // Without a challenge there is nothing to answer, so a plain 403 ends here with kind 9.
  if (sHeader.IsEmpty()) {
    nState = 0;
    return Fail(err, sErr, 9, TavHttpServerSaysText(txn));
  }
  QzAuthMethodMap methods;
  enTavAuthMethod eMethod = TavAuth_None;
  CStr sParse;
  if (!TavHttpGetAuthMethod(sHeader, methods, false, eMethod, err, sParse)) {
    nState = 0;
    sErr += "; auth: " + sParse;
    return false;
  }
  return ServerExchange(conn, txn, sHeader, methods, eMethod, err, sErr);
}

bool TavHttpServerAuthFinal(TavHttpConnection& conn, const TavHttpTxn& txn, TavTermErr& err,
                            CStr& sErr) {
  TavHttpClienAuthtState& st = conn.m_authState;
  // 401 and 403 are left out because TavHttpServerAuthExchange parses the challenge they carry,
  // and the SCRAM client should not be fed twice for one response.
  if (st.m_nAuthState != 11 || txn.m_nStatus == 401 || txn.m_nStatus == 403) return true;
  const CStr sHeader = txn.GetRecvHeader("x-tav-auth-finalmessage");
  if (sHeader.IsEmpty()) return true;
  QzAuthMethodMap methods;
  enTavAuthMethod eMethod = TavAuth_None;
  CStr sText;
  // The chain stops at the first step that fails, and err and sText then describe that step.
  bool bVerified = TavHttpGetAuthMethod(sHeader, methods, false, eMethod, err, sText) &&
                   eMethod == TavAuth_TavAuth &&
                   st.m_Scram.ParseServerResponse(methods["tavauth"], err, sText);
  if (bVerified) return true;
  // A header that parsed well but named another scheme leaves no error text, so one is supplied
  // here.
  if (eMethod != TavAuth_TavAuth && sText.IsEmpty()) {
    err = static_cast<TavErrType>(9);
    sText = "no TavAuth final message";
  }
  st.m_nAuthState = 0;
  st.m_Scram.Empty();
  conn.DisconnectSilent();
  sErr = "The server did not prove the password: " + sText;
  // Kind 12 would make the caller send the request again, but a final message that asks for a
  // further step has proved nothing, so it becomes a plain failure.
  if (err == static_cast<TavErrType>(12)) err = static_cast<TavErrType>(9);
  return false;
}

// Answers NTLM and Basic challenges; other schemes fail with kind 1. It works on m_nProxyAuthState
// and leaves the server's state number alone.
bool TavHttpProxyAuthExchange(TavHttpConnection& conn, TavHttpTxn& txn, TavTermErr& err,
                              CStr& sErr) {
  int32_t& nState = conn.m_authState.m_nProxyAuthState;
  const CStr sHeader = txn.GetRecvHeader("proxy-authenticate");
  sErr = TavHttpServerSaysText(txn);
  if (sHeader.IsEmpty()) {
    nState = 0;
    err = static_cast<TavErrType>(9);
    return false;
  }
  QzAuthMethodMap methods;
  enTavAuthMethod eMethod = TavAuth_None;
  CStr sParse;
  if (!TavHttpGetAuthMethod(sHeader, methods, false, eMethod, err, sParse)) {
    nState = 0;
    sErr += "; proxy header: " + sParse;
    return false;
  }
  if (eMethod == TavAuth_Ntlm) return ProxyNtlm(conn, methods, err, sErr);
  if (eMethod != TavAuth_Basic) {
    nState = 0;
    return Fail(err, sErr, 1, "Proxy Auth method not supported: " + GfPrintableA(sHeader));
  }
  // State 1 means the Basic credentials went out with the last request, so another 407 refuses
  // them.
  if (nState == 1) {
    nState = 0;
    return Fail(err, sErr, 1, "Incorrect Proxy Basic Authentication Credentials");
  }
  Log(conn, 2,
      conn.m_bInConnectExchange
          ? "Basic authentication requested by HTTP proxy " + conn.m_sCurrHostA
          : "Basic authentication requested by Connect proxy " + conn.m_sProxyHostA);
  nState = 1;
  return Fail(err, sErr, 12, "[requesting Proxy Basic Auth]");
}
