// tav-cookies.h: HTTP cookies, the cookie jar and the cookie header code.
//
// A client connection that keeps cookies holds a jar (`CTavHttpCookies`):
// the cookies its responses set are parsed from "Set-Cookie" headers
// (`TavParseCookies`), adopted for the answering host and merged in
// (`TavAdoptResponseCookies`), and sent back in a "Cookie" header to that
// host and its sub-domains (`TavAddCookiesToRequestHeader`). A server reads
// a client's "Cookie" headers with the request mode of `TavParseCookies`.
// A jar also has a Tic form (`GetTic`, `PutTic`) and a file form: that
// Tic form gzip-compressed (`ReadFromFile`, `WriteToFile`).
//
// Expiry, "max-age", "secure" and "httponly" play no part: a kept cookie
// lives until the jar is emptied or a cookie of the same name replaces it.
//
// Cookie values are session secrets: nothing here logs them.
//
// Thread-safety: plain values; one jar is used by one thread at a time.
#pragma once

#include "portable/core/tav-base.h"
#include "portable/core/tav-coll.h"
#include "portable/core/tav-string-traits.h"
#include "portable/core/tav-string.h"

class CTavHttpHeaders;
class TavStream;

// One cookie. The domain is lower-case, without leading or trailing dots.
class CTavHttpCookie {
 public:
  CTavHttpCookie() = default;
  CTavHttpCookie(const CTavHttpCookie&) = default;
  CTavHttpCookie& operator=(const CTavHttpCookie&) = default;

  // Reads a record "[" ... "]": the tags "n", "m", "p", "d" in any order
  // fill name, value, path and domain; other tagged values are skipped.
  // On failure the Tic reader's error; fields read so far stay set.
  bool GetTic(TavStream& stream, TavTermErr& err, TAV::CStringT<char>& sErr);
  // Writes "[", "n" name, "p" path, "m" value, "d" domain (Tic strings), "]".
  bool PutTic(TavStream& stream, TavTermErr& err, TAV::CStringT<char>& sErr) const;

  TAV::CStringT<char> m_sNameA;
  TAV::CStringT<char> m_sValueA;
  TAV::CStringT<char> m_sPathA;
  TAV::CStringT<char> m_sDomainA;
};

// The jar: cookies by exact (case-sensitive) name, at most one per name.
// Iteration follows the hash map's bin order, not the order of arrival.
class CTavHttpCookies {
 public:
  using CMap = TAV::CTavMap<TAV::CStringT<char>, CTavHttpCookie>;

  CTavHttpCookies() : m_map(17, 0.75f, 0.25f, 2.25f, 10) {}
  ~CTavHttpCookies() = default;
  // Copying empties the target and stores a copy of every source cookie.
  CTavHttpCookies(const CTavHttpCookies& other);
  CTavHttpCookies& operator=(const CTavHttpCookies& other);

  void Empty() { m_map.RemoveAll(); }

  // Reads a jar "[" ... "]": at the tag "m" the jar is emptied and the list
  // "(" records ")" (each record preceded by a line feed) is read; a
  // repeated name is logged and the later record wins. Other tags are
  // skipped. On failure the reader's error; cookies read so far stay.
  bool GetTic(TavStream& stream, TavTermErr& err, TAV::CStringT<char>& sErr);
  // Writes "[m(" then a line feed and the record of every cookie, then ")]".
  bool PutTic(TavStream& stream, TavTermErr& err, TAV::CStringT<char>& sErr) const;

  // Reads the jar from the gzip-compressed file at sPath (`GetTic`; the
  // jar is emptied at its "m" tag). A file that does not open: false, kind
  // 6, "Cannot open file: <path>: <opener's text>"; otherwise `GetTic`'s
  // result, with the cookies read before a failure kept.
  bool ReadFromFile(const TAV::CStringT<char>& sPath, TavTermErr& err, TAV::CStringT<char>& sErr);
  // Writes the jar's Tic form gzip-compressed to sPath. The jar holds
  // session cookies, so the file is owner-only (0600) whatever was there
  // before: the bytes go to a new 0600 file beside it that is renamed over
  // the path, and a failure leaves the old file whole. Failure: false,
  // kind 6, "Cannot open file: <path>: <writer's text>".
  bool WriteToFile(const TAV::CStringT<char>& sPath, TavTermErr& err,
                   TAV::CStringT<char>& sErr) const;

  CMap m_map;
};

// The next token of a cookie header value from nPos (0 at the start),
// which it advances. Blanks and tabs are skipped; at the end of the text
// (or at a NUL) the token is empty and bEnd set; ";" is a token of its own;
// with bStopAtEquals "=" is one too and a token runs up to ";" or "=",
// otherwise up to ";". Blanks inside and at the end of a token remain.
TAV::CStringT<char> QzGetCookieTokenA(const TAV::CStringT<char>& sText, bool bStopAtEquals,
                                      int& nPos, bool& bEnd);

// Parses every "cookie" (bRequestSide) or "set-cookie" header (names in any
// case) of `headers` into `jar`. Response side: "path" and "domain" fill
// the cookie named last; "comment", "max-age", "version", "httponly",
// "secure" and "expires" are ignored; an attribute without "=" ends the
// header. sDomain receives the first non-empty domain met while it is
// empty. Malformed text is skipped, never an error.
void TavParseCookies(const CTavHttpHeaders& headers, bool bRequestSide, CTavHttpCookies& jar,
                     TAV::CStringT<char>& sDomain);

// Stores every cookie of `other` into `jar`, replacing cookies of the same
// name. bChanged is cleared, then set when a cookie the jar held gets a
// different value.
void TavAddCookies(CTavHttpCookies& jar, const CTavHttpCookies& other, bool& bChanged);

// The response reader's step after `TavParseCookies`: a cookie without a
// domain gets sHost lower-cased; a cookie whose domain is not sHost nor a
// parent domain of it is dropped (a server may not plant cookies for other
// hosts); the rest is merged into `jar` with `TavAddCookies`.
void TavAdoptResponseCookies(CTavHttpCookies& jar, CTavHttpCookies& parsed,
                             const TAV::CStringT<char>& sHost, bool& bChanged);

// True when sDomain equals sHost or is a suffix of it that follows a "."
// (any case). An empty domain matches nothing.
bool TavCookieDomainMatches(const TAV::CStringT<char>& sDomain, const TAV::CStringT<char>& sHost);

// Appends "name=value" for every cookie of the jar in iteration order,
// "; " between two; the text is not cleared first.
void TavGlueCookiesTogether(const CTavHttpCookies& jar, TAV::CStringT<char>& sText);

// Adds one further "Cookie" header (an existing one is kept) holding
// "name=value" pairs joined by "; " for the jar's cookies whose domain
// matches sHost (`TavCookieDomainMatches`); nothing when none match.
void TavAddCookiesToRequestHeader(const CTavHttpCookies& jar, CTavHttpHeaders& headers,
                                  const TAV::CStringT<char>& sHost);

// Empties `target`, then copies every header of `source` except "expect"
// (any case) with `SetOutHeaderNU`, so repeated headers stay repeated.
void TavCopyHeadersForwardFromMapToMap(const CTavHttpHeaders& source, CTavHttpHeaders& target);
