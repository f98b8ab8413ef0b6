// tav-http-send-internal.h: the pieces the request sender's files share.
// Not for other units: include tav-http-send.h instead.
#pragma once

#include "portable/core/tav-base.h"
#include "portable/core/tav-string.h"
#include "portable/http/tav-http-conn.h"
#include "portable/http/tav-http-txn.h"

// The Authorization header of the connection's server authentication
// state (none inside a CONNECT exchange). Failures as listed for
// `TavHttpSendHeaderSmallBody`.
bool TavHttpAddServerAuth(TavHttpConnection& conn, TavHttpTxn& txn, TavTermErr& err,
                          TAV::CStringT<char>& sErr);
// The Proxy-Authorization header of the proxy state, inside a CONNECT
// exchange only.
bool TavHttpAddProxyAuth(TavHttpConnection& conn, TavHttpTxn& txn, TavTermErr& err,
                         TAV::CStringT<char>& sErr);
// Refuses (kind 6, "Refused request: ...") a method or URI that is empty or
// holds a control character or blank, a header name that is empty or holds
// one of those or a colon, and a header value with a control character
// other than tab.
bool TavHttpCheckRequestText(const TavHttpTxn& txn, TavTermErr& err, TAV::CStringT<char>& sErr);
// The URI as the request log line shows it: printable, the values of
// query parameters with secret-looking names as "[redacted]".
TAV::CStringT<char> TavHttpUriForLog(const TAV::CStringT<char>& sUri);
