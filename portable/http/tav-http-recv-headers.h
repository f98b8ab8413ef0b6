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
// Two sets of framing rules (`TavHttpFraming`): responses are read as the
// client always has (a bare LF ends a line, an empty Content-Length is 0,
// a Transfer-Encoding other than "chunked" alone is ignored); requests are
// read strictly, as RFC 9112 section 6 asks of a server, so that a front
// end and this server can never disagree on where a request ends: every
// line ends in CR LF, an empty Content-Length is refused, and the
// Transfer-Encoding lines, read as one list, must end in "chunked" (400
// otherwise), name it once (400) and name nothing before it, since no
// other transfer coding is implemented (501).
//
// Bounds: a line holds at most `kTavHttpMaxHeaderLine` characters (without
// its CR LF); the socket reader takes at most `kTavHttpMaxHeaderLines`
// header lines after the first line, so one head read from a socket is at
// most 501 lines of 32768 characters; repeated lines of one name joined
// into one value may reach `kTavHttpMaxJoinedHeader` characters. A
// Content-Length beyond the signed 64-bit range is refused.
//
// The socket reader scans the socket's buffered bytes in place for each
// line end and takes a whole line at once.
//
// Error texts quote input only in printable form, and never the value of a
// credential or cookie line (`TavIsSecretHttpHeader`).
//
// Thread-safety: no state; each call runs on the thread that owns the socket
// or the string. After a failure the headers already added stay in the
// collection; the body length and the close flag are not to be used.
#pragma once

#include <cstdint>
#include <vector>

#include "portable/core/tav-base.h"
#include "portable/core/tav-string.h"
#include "portable/http/tav-http-txn.h"
#include "portable/net/tav-socket.h"

inline constexpr int kTavHttpMaxHeaderLine = 32768;    // characters of one line
inline constexpr int kTavHttpMaxHeaderLines = 500;     // header lines after the first line
inline constexpr int kTavHttpMaxJoinedHeader = 65536;  // characters of one joined value

// What the reader of one connection's heads keeps of the last head: each header line's name, key
// (the name in lower case) and value, as strings. A line of the next head with the same name takes
// that name and key, and with the same value that value too, instead of new strings: the heads of
// one client on one connection repeat most of their lines. Lines of credential and cookie headers
// (`TavIsSecretHttpHeader`) are not kept. A head reads the same with or without a memo. One per
// connection, used by the thread that reads it.
class CTavHttpHeadMemo {
 public:
  struct CLine {
    TAV::CStringT<char> sName;
    TAV::CStringT<char> sKey;
    TAV::CStringT<char> sValue;
  };
  void Clear() {
    m_last.clear();
    m_reading.clear();
  }

  std::vector<CLine> m_last;     // the lines of the last head read whole, in their order
  std::vector<CLine> m_reading;  // the lines of the head being read
};

// Which framing rules a head reader applies (see above).
enum class TavHttpFraming { Response, Request };

// Reads one message head from `sock`, under the response rules, up to and
// including the empty line. On entry sets `nBodyLen` to -1 and
// clears `bClose`, `bEndOfStream` and `nBytesRead`; `headers` is added to,
// not emptied. On success `sFirstLine` is the request or status line as
// received (without CR LF, unparsed), `bClose` tells whether "Connection"
// or "Proxy-Connection" listed the token "close", and `nBytesRead` counts every byte
// taken. Content-Length, Transfer-Encoding, Connection and Proxy-Connection
// are not stored; every "Cookie" and "Set-Cookie" line is an entry of its
// own; other repeated headers are joined (`TavAddHeaderValue`).
// An end of stream before the first byte succeeds with `bEndOfStream` set
// and nothing else filled (an idle keep-alive peer that closed).
// Failure: kind 9 for a malformed head (also "HTTP header %s too long
// when joined" past `kTavHttpMaxJoinedHeader`), 4 for an end of stream
// within it, 11 when the line buffer cannot be had, the socket's kind (text
// prefixed "receiving HTTP header: ") when a receive fails, the callbacks'
// kind when the socket's callbacks ask to stop during a network read.
// Blocks on the socket's receives (its receive time-out applies).
// `pMemo`: as for `vHttpRecvRequestHeader` below.
bool vHttpRecvHeader(vSocket& sock, int64_t& nBodyLen, CTavHttpHeaders& headers,
                     TAV::CStringT<char>& sFirstLine, bool& bClose, bool& bEndOfStream,
                     int64_t& nBytesRead, TavTermErr& err, TAV::CStringT<char>& sErr,
                     CTavHttpHeadMemo* pMemo = nullptr);

// `vHttpRecvHeader` under the request rules, for servers. Beyond its
// failures, kind 9 with "Bare LF at the end of line of HTTP header" (also
// for the empty line that ends the head), "Bad Content-Length HTTP header:
// " for an empty value, "Bad Transfer-Encoding in HTTP request: " + the
// listed codings when they do not end in "chunked" or name it twice, and
// "Transfer-Encoding not implemented: " + the codings when another coding
// comes before "chunked". `nRefuseStatus` is the status with which a
// server answers the failure: 400, 413 (a length beyond 64 bits), 431 (a
// line too long, too many lines, a joined value too long), 501 (a coding
// not implemented), or 0 when no answer makes sense (the receive failed,
// the peer closed, a stop was asked); 0 on success. `psConnection`, when
// given, receives on success the values of the Connection and
// Proxy-Connection lines joined by ", " (they are not stored as headers;
// a forwarder needs the names they list). `pMemo`, when given, is the
// connection's memo of the last head (see `CTavHttpHeadMemo`); it then
// holds this head's lines when the read succeeds.
bool vHttpRecvRequestHeader(vSocket& sock, int64_t& nBodyLen, CTavHttpHeaders& headers,
                            TAV::CStringT<char>& sFirstLine, bool& bClose, bool& bEndOfStream,
                            int64_t& nBytesRead, int& nRefuseStatus, TavTermErr& err,
                            TAV::CStringT<char>& sErr, TAV::CStringT<char>* psConnection = nullptr,
                            CTavHttpHeadMemo* pMemo = nullptr);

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
