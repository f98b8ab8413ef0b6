// tav-http-recv-headers.h: reading the header block of an HTTP/1.1 message.
//
// `vHttpRecvHeader` reads a request or response head from a socket into a
// header collection, its first line, the body length and the close flag;
// `vHttpParseStringHeaders` parses a head held in a string (HTTP-formatted
// datagrams). Beside them: the rule that joins repeated headers and the two
// byte-range parsers of Content-Range.
//
// Body length, shared with the body readers: -1 no length announced (read
// until the connection closes), -2 chunked transfer coding, else the
// Content-Length. A message that announces both a Content-Length and a
// Transfer-Encoding is refused, so that no two readers of one stream can
// disagree on where its body ends.
//
// Bounds: a line holds at most `kTavHttpMaxHeaderLine` characters (without
// its CR LF); the socket reader takes at most `kTavHttpMaxHeaderLines`
// header lines after the first line, so one head read from a socket is at
// most 501 lines of 32768 characters. A Content-Length beyond the signed
// 64-bit range is refused.
//
// Error texts quote input only in printable form, and never the value of a
// credential or cookie line (`TavIsSecretHttpHeader`).
//
// Thread-safety: no state; each call runs on the thread that owns the socket
// or the string. After a failure the headers already added stay in the
// collection; the body length and the close flag are not to be used.
#pragma once

#include <cstdint>

#include "portable/core/tav-base.h"
#include "portable/core/tav-string.h"
#include "portable/http/tav-http-txn.h"
#include "portable/net/tav-socket.h"

inline constexpr int kTavHttpMaxHeaderLine = 32768;  // characters of one line
inline constexpr int kTavHttpMaxHeaderLines = 500;   // header lines after the first line

// Reads one message head from `sock`, byte by byte from its receive buffer,
// up to and including the empty line. On entry sets `nBodyLen` to -1 and
// clears `bClose`, `bEndOfStream` and `nBytesRead`; `headers` is added to,
// not emptied. On success `sFirstLine` is the request or status line as
// received (without CR LF, unparsed), `bClose` tells whether "Connection"
// or "Proxy-Connection" listed the token "close", and `nBytesRead` counts every byte
// taken. Content-Length, Transfer-Encoding, Connection and Proxy-Connection
// are not stored; every "Cookie" and "Set-Cookie" line is an entry of its
// own; other repeated headers are joined (`TavAddHeaderValue`).
// An end of stream before the first byte succeeds with `bEndOfStream` set
// and nothing else filled (an idle keep-alive peer that closed).
// Failure: kind 9 for a malformed head, 4 for an end of stream within it,
// 11 when the line buffer cannot be had, the socket's kind (text prefixed
// "receiving HTTP header: ") when a receive fails, the callbacks' kind when
// the socket's callbacks ask to stop during a network read.
// Blocks on the socket's receives (its receive time-out applies).
bool vHttpRecvHeader(vSocket& sock, int64_t& nBodyLen, CTavHttpHeaders& headers,
                     TAV::CStringT<char>& sFirstLine, bool& bClose, bool& bEndOfStream,
                     int64_t& nBytesRead, TavTermErr& err, TAV::CStringT<char>& sErr);

// Files the header under its lower-cased name. When that key exists, "; "
// and `pszValue` are appended to its value (the entry keeps the name it
// came with); otherwise a new entry holds `pszName` as given and the value.
// An empty or null name is ignored; a null value counts as empty.
void TavAddHeaderValue(const char* pszName, const char* pszValue, CTavHttpHeaders& headers);

// Parses the head held in `sText`: lines end at LF (one CR before it is
// dropped), the first non-empty line is `sFirstLine`, each later line is
// split at its first colon (no check of name characters) and filed with
// `TavAddHeaderValue`, Cookie lines included. Content-Length and
// Transfer-Encoding set `nBodyLen` (starting at -1) as in
// `vHttpRecvHeader`; Connection and Proxy-Connection are dropped. Ends with
// success at the first empty line after the first line or at the end of
// the text; an empty text gives an empty first line. No limit on the number
// of lines (the text is already in memory). Failure: kind 6 with a text
// beginning "vHttpParseStringHeaders: ".
bool vHttpParseStringHeaders(const TAV::CStringT<char>& sText, TAV::CStringT<char>& sFirstLine,
                             CTavHttpHeaders& headers, int64_t& nBodyLen, TavTermErr& err,
                             TAV::CStringT<char>& sErr);

// Parses "from-to" (each part trimmed of spaces, signed 64-bit decimal, an
// empty part giving 0). Fails (kind 6) on an empty text ("Empty range"), on
// a text whose first "-" is missing or its first character ("No range
// delimiter found": suffix ranges are refused) and on a part that is not one
// number (the number parser's text). `nFrom` and `nTo` are not to be used
// after a failure.
bool TavParseContentRange(const TAV::CStringT<char>& sRange, int64_t& nFrom, int64_t& nTo,
                          TavTermErr& err, TAV::CStringT<char>& sErr);

// Parses a Content-Range value "bytes from-to/total" ("bytes " in any
// case; total "*" gives -1, an empty total 0). Zeroes the three results
// first. Succeeds when from <= to and, with a known total, to < total.
// Fails with kind 6 and one of "unexpected units in Content-Range '%s'",
// "bad Content-Range (range) '%s'", "bad Content-Range (total) '%s'" (also
// for a negative total), "bad Content-Range (from > to) '%s'", "bad
// Content-Range (from >= total) '%s'", "bad Content-Range (to >= total)
// '%s'", each holding the printable value.
bool TavParseFullContentRange(const TAV::CStringT<char>& sValue, int64_t& nFrom, int64_t& nTo,
                              int64_t& nTotal, TavTermErr& err, TAV::CStringT<char>& sErr);
