// tav-http-cors.cpp: the CORS headers and preflight answers.
#include "portable/http/tav-http-cors.h"

#include <mutex>

namespace {

using CStr = TAV::CStringT<char>;
using CPatterns = TAV::CTavArray<CStr>;

// Guards the list behind `TrustedOrigins()`. The setter and the trusted entry point both hold it
// only while they copy, so no network call runs under it.
std::mutex g_trustedLock;
// Callers must hold `g_trustedLock` while they use the returned list. It is allocated once and
// never deleted, so a connection thread still running at process exit does not find it destroyed.
CPatterns* TrustedOrigins() {
  static CPatterns* s_p = new CPatterns;  // lives for the whole process
  return s_p;
}

// An empty list matches no origin, which is why nothing is trusted until patterns are set.
bool MatchesAny(const CPatterns& patterns, const CStr& sOrigin) {
  for (size_t i = 0; i < patterns.GetCount(); ++i) {
    if (TavHttpCORS_OriginMatches(patterns[i], sOrigin)) return true;
  }
  return false;
}

bool IsOptions(const TavHttpServerTxn& txn) { return txn.m_sMethodA.IsEqualNoCase("options"); }

// `bHandled` is set before sending, so it stays true when the send fails. The caller must then
// return the error rather than try a second response.
bool SendPreflightOk(TavHttpServerTxn& txn, bool& bHandled, vSocket& sock, TavTermErr& err,
                     CStr& sErr) {
  bHandled = true;
  return txn.SendResponseA(200, "OK", sock, err, sErr);
}

// The common steps of the two pattern-based entry points.
bool ProcessMatched(TavHttpServerTxn& txn, const CPatterns& patterns, const CStr& sAllowMethods,
                    const CStr& sExposeHeaders, bool bTrustedExtras, bool& bHandled, vSocket& sock,
                    TavTermErr& err, CStr& sErr) {
  TavHttpCORS_AllowCredentials(txn);
  // An unmatched origin is not an error: the handler goes on with `bHandled` false, even for
  // OPTIONS. Without an "Access-Control-Allow-Origin" header the browser keeps the response from
  // the calling script.
  if (!MatchesAny(patterns, txn.GetInHeader("origin"))) return true;
  TavHttpCORS_AllowOrigin(txn);
  if (!sExposeHeaders.IsEmpty()) TavHttpCORS_ExposeHeaders(txn, sExposeHeaders);
  // Other methods stop here. The headers set so far wait in `txn.m_outHeaders` for the response
  // that the handler sends itself.
  if (!IsOptions(txn)) return true;
  txn.m_outHeaders.SetOutHeader("Allow", "OPTIONS,GET,HEAD,POST");
  // The caller's list wins, then the requested method, then a fixed list. With an empty
  // `sAllowMethods`, a preflight asking for PUT is answered "PUT"; one naming no method gets
  // "GET,POST,OPTIONS".
  if (!sAllowMethods.IsEmpty())
    TavHttpCORS_AllowMethods(txn, sAllowMethods);
  else if (!TavHttpCORS_AllowMethods(txn))
    TavHttpCORS_AllowMethods(txn, "GET,POST,OPTIONS");
  if (bTrustedExtras) {
    TavHttpCORS_AllowRequestHeaders(txn);
    txn.m_outHeaders.SetOutHeader("Access-Control-Max-Age", "86400");
  }
  return SendPreflightOk(txn, bHandled, sock, err, sErr);
}

}  // namespace

bool TavHttpIsCORS(const CTavHttpHeaders& requestHeaders) {
  return !requestHeaders.GetInHeader("origin").IsEmpty();
}

// For "*.test", `n` is 6 and `sFixed` is ".test", so the last five characters of the origin are
// compared. The length checks come first, so an origin shorter than the fixed text cannot match.
bool TavHttpCORS_OriginMatches(const CStr& sPattern, const CStr& sOrigin) {
  const int n = sPattern.GetLength();
  if (n <= 2) return false;
  const bool bStart = sPattern[0] == '*', bEnd = sPattern[n - 1] == '*';
  if (bStart && bEnd) return sOrigin.Find(sPattern.Mid(1, n - 2)) >= 0;
  // A pattern without a star also passes through here and loses its first character, but the final
  // return rejects it before `sFixed` is used.
  const CStr sFixed = bEnd ? sPattern.Left(n - 1) : sPattern.Mid(1);
  const int m = sFixed.GetLength();
  if (bEnd) return sOrigin.GetLength() >= m && sOrigin.Left(m) == sFixed;
  if (bStart) return sOrigin.GetLength() >= m && sOrigin.Right(m) == sFixed;
  return false;
}

void TavHttpCORS_SetTrustedOrigins(const CPatterns& patterns) {
  std::lock_guard<std::mutex> lock(g_trustedLock);
  TrustedOrigins()->Copy(patterns);
}

bool TavHttpCORS_ProcessRequest(TavHttpServerTxn& txn, const CStr& sAllowMethods,
                                const CStr& sExposeHeaders, bool& bHandled, vSocket& sock,
                                TavTermErr& err, CStr& sErr) {
  bHandled = false;
  if (!TavHttpIsCORS(txn.m_inHeaders)) return true;
  // The request works on its own copy, so a slow client receiving the preflight answer cannot hold
  // up the setter or other requests. A list replaced meanwhile takes effect from the next request.
  CPatterns trusted;
  {
    std::lock_guard<std::mutex> lock(g_trustedLock);
    trusted.Copy(*TrustedOrigins());
  }
  return ProcessMatched(txn, trusted, sAllowMethods, sExposeHeaders, true, bHandled, sock, err,
                        sErr);
}

bool TavHttpCORS_ProcessRequest_AllowFrom(TavHttpServerTxn& txn, const CPatterns& patterns,
                                          const CStr& sAllowMethods, const CStr& sExposeHeaders,
                                          bool& bHandled, vSocket& sock, TavTermErr& err,
                                          CStr& sErr) {
  bHandled = false;
  if (!TavHttpIsCORS(txn.m_inHeaders)) return true;
  return ProcessMatched(txn, patterns, sAllowMethods, sExposeHeaders, false, bHandled, sock, err,
                        sErr);
}

bool TavHttpCORS_ProcessRequest_AllowFromAnywhere(TavHttpServerTxn& txn, bool& bHandled,
                                                  vSocket& sock, TavTermErr& err, CStr& sErr) {
  bHandled = false;
  if (!TavHttpIsCORS(txn.m_inHeaders)) return true;
  // The wildcard goes without the credentials header because browsers refuse "*" for requests made
  // with credentials. No pattern is consulted on this path.
  txn.m_outHeaders.SetOutHeader("Access-Control-Allow-Origin", "*");
  TavHttpCORS_AllowRequestHeaders(txn);
  if (!IsOptions(txn)) return true;
  txn.m_outHeaders.SetOutHeader("Allow", "OPTIONS,GET,HEAD,POST");
  TavHttpCORS_AllowMethods(txn, "GET,HEAD,POST,OPTIONS");
  txn.m_outHeaders.SetOutHeader("Access-Control-Max-Age", "86400");
  return SendPreflightOk(txn, bHandled, sock, err, sErr);
}

void TavHttpCORS_AllowCredentials(TavHttpServerTxn& txn) {
  txn.m_outHeaders.SetOutHeader("Access-Control-Allow-Credentials", "true");
}
// Echoes the request's origin, since this header can carry one origin or "*" but no patterns. Call
// it only after the origin has been matched.
void TavHttpCORS_AllowOrigin(TavHttpServerTxn& txn) {
  txn.m_outHeaders.SetOutHeader("Access-Control-Allow-Origin", txn.GetInHeader("origin"));
}
void TavHttpCORS_ExposeHeaders(TavHttpServerTxn& txn, const CStr& sHeaders) {
  txn.m_outHeaders.SetOutHeader("Access-Control-Expose-Headers", sHeaders);
}
void TavHttpCORS_AllowMethods(TavHttpServerTxn& txn, const CStr& sMethods) {
  txn.m_outHeaders.SetOutHeader("Access-Control-Allow-Methods", sMethods);
}
// The false result lets `ProcessMatched` fall back to its fixed list.
bool TavHttpCORS_AllowMethods(TavHttpServerTxn& txn) {
  const CStr sMethod = txn.GetInHeader("access-control-request-method");
  if (sMethod.IsEmpty()) return false;
  TavHttpCORS_AllowMethods(txn, sMethod);
  return true;
}
void TavHttpCORS_AllowRequestHeaders(TavHttpServerTxn& txn) {
  txn.m_outHeaders.SetOutHeader("Access-Control-Allow-Headers",
                                txn.GetInHeader("access-control-request-headers"));
}
