// tav-http-send-auth.cpp: the client's own additions to a request before
// it is written: the server and proxy authentication headers of the
// connection's states, the User-Agent, the HTTP date, and the checks that
// keep caller text from changing the request's framing.
#include "portable/core/tav-string-util.h"
#include "portable/crypto/tav-encode.h"
#include "portable/http/tav-http-client.h"
#include "portable/http/tav-http-send-internal.h"
#include "portable/http/tav-http-send.h"
#include "portable/sys/tav-os-info.h"
#include "portable/sys/tav-time.h"

using CStr = TAV::CStringT<char>;

CStr g_sHttpUserAgentA;

namespace {

// Written once at start-up; read by every request.
bool g_bAllowBasicOverPlainHttp = false;

CStr BasicValue(const CStr& sUser, const CStr& sPassword) {
  return "Basic " + TavBase64Encode(sUser + ":" + sPassword, false);
}

bool NtlmType1(TavNtlmAuth& ntlm, const CStr& sHost, CStr& sValue, TavTermErr& err,
               CStr& sErr) {
  // NTLMv1 only for a host that its own setting names.
  ntlm.m_bNtlmV1 = TavHttpIsNtlmV1Allowed(sHost);
  CStr sMsg;
  if (!ntlm.GetNtlmType1(sMsg, err, sErr)) return false;
  sValue = "NTLM " + sMsg;
  return true;
}

bool NtlmType3(TavNtlmAuth& ntlm, const CStr& sUser, const CStr& sPassword, CStr& sValue,
               TavTermErr& err, CStr& sErr) {
  CStr sMsg;
  if (!ntlm.GetNtlmType3(GfUtf8ToUnicode(sUser), GfUtf8ToUnicode(sPassword), sMsg, err, sErr))
    return false;
  sValue = "NTLM " + sMsg;
  return true;
}

bool BadState(const char* pszFormat, int32_t nState, TavTermErr& err, CStr& sErr) {
  err = TavTErr_Refused;
  sErr.Format(pszFormat, nState);
  sErr += kTavHttpSupportEmail;
  return false;
}

// True for a byte that may not appear in a request line or header: the
// control characters (tab allowed where `bTabOk`) and DEL.
bool IsBadHeadByte(unsigned char ch, bool bTabOk) {
  if (ch == '\t') return !bTabOk;
  return ch < 0x20 || ch == 0x7F;
}

bool HasBadByte(const CStr& s, bool bTabOk, bool bBlankOk) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(s.GetRawString());
  for (int i = 0; i < s.GetLength(); ++i) {
    if (IsBadHeadByte(p[i], bTabOk) || (!bBlankOk && p[i] == ' ')) return true;
  }
  return false;
}

bool Refuse(const char* pszWhat, const CStr& sName, TavTermErr& err, CStr& sErr) {
  err = TavTErr_Failure;
  sErr.Format("Refused request: %s %s holds a control character, blank or colon", pszWhat,
              static_cast<const char*>(GfPrintableA(sName)));
  return false;
}

}  // namespace

void TavHttpSetAllowBasicOverPlainHttp(bool bAllow) { g_bAllowBasicOverPlainHttp = bAllow; }

bool TavHttpGetAllowBasicOverPlainHttp() { return g_bAllowBasicOverPlainHttp; }

CStr TavHttpDefaultUserAgent() {
  // uname cannot change while the process runs.
  static const CStr s_sOs = [] {
    const CStr s = QzGetOsVersionText();
    return s.IsEmpty() ? CStr("Linux") : s;
  }();
  CStr s;
  if (g_sHttpUserAgentA.IsEmpty())
    s.Format("TavSocket/%d.%d.%d.%d (%s)", 12, 11, 12, 2, static_cast<const char*>(s_sOs));
  else
    s = g_sHttpUserAgentA + " (" + s_sOs + ")";
  return s;
}

bool TavHttpFormatDate(int64_t t, CStr& sDate) {
  static const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  struct tm tmUtc {};
  if (!CTime(t).GetGmtTm(&tmUtc) || tmUtc.tm_wday < 0 || tmUtc.tm_wday > 6 || tmUtc.tm_mon < 0 ||
      tmUtc.tm_mon > 11)
    return false;
  sDate.Format("%s, %02d %s %04d %02d:%02d:%02d GMT", kDays[tmUtc.tm_wday], tmUtc.tm_mday,
               kMonths[tmUtc.tm_mon], tmUtc.tm_year + 1900, tmUtc.tm_hour, tmUtc.tm_min,
               tmUtc.tm_sec);
  return true;
}

bool TavHttpAddServerAuth(TavHttpConnection& conn, TavHttpTxn& txn, TavTermErr& err, CStr& sErr) {
  TavHttpClienAuthtState& st = conn.m_authState;
  const int32_t nState = st.m_nAuthState;
  // The server's credentials never go to a proxy in a CONNECT request.
  if (nState == 0 || conn.m_bInConnectExchange) return true;
  if (conn.m_sUserIdA.IsEmpty()) {
    err = TavTErr_Refused;
    sErr.Format("Server requests authentication %d, but you have not provided even UserID", nState);
    return false;
  }
  CStr sValue;
  switch (nState) {
    case 1:
      if (!conn.m_bCurrSSL && !g_bAllowBasicOverPlainHttp) {
        err = TavTErr_Refused;
        sErr.Format("Basic authentication over plain HTTP refused for %s",
                    static_cast<const char*>(GfPrintableA(conn.m_sCurrHostA)));
        return false;
      }
      sValue = BasicValue(conn.m_sUserIdA, conn.m_sPasswordA);
      break;
    case 2:
      st.m_Digest.WriteReq(txn.m_sMethodA, txn.m_sUriA, conn.m_sUserIdA, txn.m_reqHeaders);
      return true;
    case 3:
      if (!NtlmType1(st.m_NtlmServer, conn.m_sCurrHostA, sValue, err, sErr)) return false;
      break;
    case 4:
      if (!NtlmType3(st.m_NtlmServer, conn.m_sUserIdA, conn.m_sPasswordA, sValue, err, sErr))
        return false;
      break;
    case 5:
    case 7:
      return true;
    case 6:
      st.m_Passport.GetAuthHeader(txn.m_reqHeaders);
      return true;
    case 11:
      if (!st.m_Scram.GetAuthRequestHeader(conn.m_sUserIdA, conn.m_sPasswordA, sValue, err, sErr)) {
        st.m_nAuthState = 0;
        sErr = "TavAuth: " + sErr;
        return false;
      }
      break;
    case 10:
      if (!st.m_Sig1.ComputeHeaders(CTime::GetCurrentTime(), conn.m_sUserIdA, conn.m_sPasswordA,
                                    txn, err, sErr)) {
        err = TavTErr_Failure;
        sErr = "TavSig1 Signature: " + sErr;
        return false;
      }
      return true;
    default:
      return BadState("bad auth state %d, report to ", nState, err, sErr);
  }
  txn.m_reqHeaders.SetOutHeader("Authorization", sValue);
  return true;
}

bool TavHttpAddProxyAuth(TavHttpConnection& conn, TavHttpTxn& txn, TavTermErr& err, CStr& sErr) {
  TavHttpClienAuthtState& st = conn.m_authState;
  const int32_t nState = st.m_nProxyAuthState;
  // Every proxied target is reached through a CONNECT tunnel: only that
  // request speaks to the proxy.
  if (!conn.m_bInConnectExchange || nState == 0) return true;
  if (conn.m_sProxyUserIdA.IsEmpty()) {
    err = static_cast<TavErrType>(1);
    sErr.Format("Proxy requests authentication %d, but you have not provided even UserID", nState);
    return false;
  }
  CStr sValue;
  switch (nState) {
    case 1:
      sValue = BasicValue(conn.m_sProxyUserIdA, conn.m_sProxyPasswordA);
      break;
    case 3:
      // During the CONNECT exchange the connection's host is the proxy.
      if (!NtlmType1(st.m_NtlmProxy, conn.m_sHostA, sValue, err, sErr)) return false;
      break;
    case 4:
      if (!NtlmType3(st.m_NtlmProxy, conn.m_sProxyUserIdA, conn.m_sProxyPasswordA, sValue, err,
                     sErr))
        return false;
      break;
    case 5:
      return true;
    default:
      return BadState("bad Proxy Auth state %d, report to ", nState, err, sErr);
  }
  txn.m_reqHeaders.SetOutHeader("Proxy-Authorization", sValue);
  return true;
}

bool TavHttpCheckRequestText(const TavHttpTxn& txn, TavTermErr& err, CStr& sErr) {
  if (txn.m_sMethodA.IsEmpty() || HasBadByte(txn.m_sMethodA, false, false))
    return Refuse("method", txn.m_sMethodA, err, sErr);
  if (txn.m_sUriA.IsEmpty() || HasBadByte(txn.m_sUriA, false, false))
    return Refuse("URI", txn.m_sUriA, err, sErr);
  for (__POSITION* pos = txn.m_reqHeaders.GetHeadPosition(); pos;) {
    const CTavHttpHeader& h = txn.m_reqHeaders.GetNext(pos)->m_value;
    if (h.m_sNameA.IsEmpty() || HasBadByte(h.m_sNameA, false, false) || h.m_sNameA.Find(':') >= 0)
      return Refuse("header name", h.m_sNameA, err, sErr);
    if (HasBadByte(h.m_sValueA, true, true))
      return Refuse("value of header", h.m_sNameA, err, sErr);
  }
  return true;
}

CStr TavHttpUriForLog(const CStr& sUri) {
  int nQuery = sUri.Find('?');
  if (nQuery < 0) return GfPrintableA(sUri);
  CStr sOut = sUri.Left(nQuery + 1);
  CStr sRest = sUri.Mid(nQuery + 1);
  int nStart = 0;
  while (nStart <= sRest.GetLength()) {
    int nAmp = sRest.Find('&', nStart);
    CStr sParam = nAmp < 0 ? sRest.Mid(nStart) : sRest.Mid(nStart, nAmp - nStart);
    int nEq = sParam.Find('=');
    CStr sName = nEq < 0 ? sParam : sParam.Left(nEq);
    CStr sLower = sName;
    sLower.MakeLower();
    bool bSecret = TavIsSecretHttpHeader(sName) || sLower.Find("key") >= 0 ||
                   sLower.Find("sig") >= 0 || sLower.Find("auth") >= 0 ||
                   sLower.Find("ticket") >= 0 || sLower.Find("code") >= 0;
    if (nStart > 0) sOut += "&";
    sOut += (bSecret && nEq >= 0) ? sName + "=[redacted]" : sParam;
    if (nAmp < 0) break;
    nStart = nAmp + 1;
  }
  return GfPrintableA(sOut);
}
