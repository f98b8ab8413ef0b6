// tav-http-cors.h: cross-origin resource sharing on the server side.
//
// A request handler whose pages or methods are called by scripts of
// another origin calls one of the three entry points before anything else:
//  - `TavHttpCORS_ProcessRequest`: origins the server trusts by its
//    setting (`TavHttpCORS_SetTrustedOrigins`, none by default);
//  - `TavHttpCORS_ProcessRequest_AllowFrom`: origins matching the caller's
//    patterns;
//  - `TavHttpCORS_ProcessRequest_AllowFromAnywhere`: any origin, without
//    credentials.
// Each adds the CORS response headers to a request that has an "origin"
// header; for a preflight (method OPTIONS) of an allowed origin it sends
// the 200 answer itself and sets `bHandled`, and the handler then does
// nothing more with the request. A request without "origin" is left
// untouched.
//
// Origin patterns (compared with case, the first match wins): "*x*" matches
// origins containing x, "x*" origins beginning with x, "*x" origins ending
// with x; a pattern of two characters or fewer, or without a star at
// either end, matches nothing.
//
//   bool bHandled = false;
//   if (!TavHttpCORS_ProcessRequest_AllowFrom(txn, patterns, "", "", bHandled, sock, err, sErr))
//     return false;          // the preflight answer could not be sent
//   if (bHandled) return true;
//
// Thread-safety: the entry points touch only the caller's transaction; the
// trusted-origin setting is guarded and may be replaced at any time.
#pragma once

#include "portable/core/tav-array.h"
#include "portable/core/tav-base.h"
#include "portable/core/tav-string.h"
#include "portable/http/tav-http-server-txn.h"
#include "portable/net/tav-socket.h"

// True when the request has a non-empty "origin" header.
bool TavHttpIsCORS(const CTavHttpHeaders& requestHeaders);

// Whether `sOrigin` matches `sPattern` by the rules above.
bool TavHttpCORS_OriginMatches(const TAV::CStringT<char>& sPattern,
                               const TAV::CStringT<char>& sOrigin);

// Replaces the origin patterns that `TavHttpCORS_ProcessRequest` trusts.
void TavHttpCORS_SetTrustedOrigins(const TAV::CTavArray<TAV::CStringT<char>>& patterns);

// For a trusted origin: credentials and origin headers, the exposed
// headers when `sExposeHeaders` is not empty; a preflight gets "Allow",
// "Access-Control-Allow-Methods" (`sAllowMethods`, else the requested
// method, else "GET,POST,OPTIONS"), "Access-Control-Allow-Headers" (the
// requested ones) and "Access-Control-Max-Age" 86400, and is answered.
// False only when sending that answer fails (the socket's error; `bHandled`
// is then already set).
bool TavHttpCORS_ProcessRequest(TavHttpServerTxn& txn, const TAV::CStringT<char>& sAllowMethods,
                                const TAV::CStringT<char>& sExposeHeaders, bool& bHandled,
                                vSocket& sock, TavTermErr& err, TAV::CStringT<char>& sErr);
// The same for origins matching `patterns`, without the allowed-headers and
// max-age headers in the preflight answer. The credentials header is set
// for every request with an origin, matched or not.
bool TavHttpCORS_ProcessRequest_AllowFrom(TavHttpServerTxn& txn,
                                          const TAV::CTavArray<TAV::CStringT<char>>& patterns,
                                          const TAV::CStringT<char>& sAllowMethods,
                                          const TAV::CStringT<char>& sExposeHeaders, bool& bHandled,
                                          vSocket& sock, TavTermErr& err,
                                          TAV::CStringT<char>& sErr);
// Any origin: "Access-Control-Allow-Origin: *" and the requested headers;
// a preflight gets "Allow", the methods "GET,HEAD,POST,OPTIONS" and max-age
// 86400, and is answered.
bool TavHttpCORS_ProcessRequest_AllowFromAnywhere(TavHttpServerTxn& txn, bool& bHandled,
                                                  vSocket& sock, TavTermErr& err,
                                                  TAV::CStringT<char>& sErr);

// One response header each (replacing an earlier value; an empty value sets
// nothing).
void TavHttpCORS_AllowCredentials(TavHttpServerTxn& txn);
void TavHttpCORS_AllowOrigin(TavHttpServerTxn& txn);
void TavHttpCORS_ExposeHeaders(TavHttpServerTxn& txn, const TAV::CStringT<char>& sHeaders);
void TavHttpCORS_AllowMethods(TavHttpServerTxn& txn, const TAV::CStringT<char>& sMethods);
// The requested method ("access-control-request-method"); false, nothing
// set, when the request names none.
bool TavHttpCORS_AllowMethods(TavHttpServerTxn& txn);
void TavHttpCORS_AllowRequestHeaders(TavHttpServerTxn& txn);
