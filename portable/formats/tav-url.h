// tav-url.h: the URL record `UrlParts`, its one parser `TavParseUrl`, and
// small text functions that cut pieces out of URL text without parsing it.
//
// Every URL the system handles (connection targets, server addresses, HTTP
// requests, links in markup, tunnels, sign-in and update servers) is taken
// apart by `TavParseUrl` into scheme, server, port, path and extra, and put
// together again by `UrlParts::GetUrl`. The parser is tolerant where the
// system's own URLs need it (Windows drive letters, backslashes, spaces and
// non-ASCII bytes in host names, IPv6 literals with zone suffixes) and
// strict about the authority's punctuation. User information before '@' is
// dropped: no field ever holds a user name or password.
//
// Usage:
//   UrlParts parts;
//   TavTermErr err;
//   TAV::CStringT<char> sErr;
//   if (!TavParseUrl(sUrl, parts, err, sErr)) return false;  // err is 6
//   int nPort = parts.GetEffectivePort();  // 443 for "https://h/x"
//
// All texts are 8-bit strings holding UTF-8 unless a UTF-16 form is named;
// they may hold NUL bytes, and every scan looks at the whole length.
//
// Thread-safety: every function depends on its arguments only; one
// `UrlParts` value is used by one thread at a time.
#pragma once

#include <type_traits>

#include "portable/core/tav-base.h"
#include "portable/core/tav-map.h"
#include "portable/core/tav-string-traits.h"
#include "portable/core/tav-string.h"

// The largest port number a URL may carry.
inline constexpr int kUrlMaxPort = 65535;

// A parsed URL. A plain value: copied, moved and assigned member by member
// (a move leaves the source as it was).
class UrlParts {
 public:
  using tav_relocatable = std::true_type;  // five relocatable members

  // All strings empty, port 0.
  UrlParts() = default;
  // Stores the five values unchanged; the port is not normalised.
  UrlParts(const TAV::CStringT<char>& sScheme, const TAV::CStringT<char>& sServer, int nPort,
           const TAV::CStringT<char>& sPath, const TAV::CStringT<char>& sExtra);

  // True when the four strings are equal byte for byte and the ports equal.
  bool IsEqual(const UrlParts& other) const;
  bool operator==(const UrlParts& other) const { return IsEqual(other); }
  // The four strings compared ignoring ASCII case, the ports equal.
  bool IsEqualNoCase(const UrlParts& other) const;

  // Assigns scheme and server, then the port through `SetPortNumber` (so a
  // scheme's default port becomes 0), then path and extra.
  void SetParts(const TAV::CStringT<char>& sScheme, const TAV::CStringT<char>& sServer, int nPort,
                const TAV::CStringT<char>& sPath, const TAV::CStringT<char>& sExtra);
  // Assigns scheme and server; the port becomes 0, path and extra empty.
  void SetParts(const TAV::CStringT<char>& sScheme, const TAV::CStringT<char>& sServer);
  // Stores `GetNormalizedPort(m_sScheme, nPort)`. REQUIRES: the scheme is
  // already set.
  void SetPortNumber(int nPort);

  // 0 for port 80 with "http", 443 with "https" and 21 with "ftp";
  // otherwise `nPort` unchanged (990 with "ftps" stays 990). The scheme is
  // compared exactly: the parser stores schemes lower-cased.
  static int GetNormalizedPort(const TAV::CStringT<char>& sScheme, int nPort);
  // The stored port when it is not 0; else 443 for "https", 80 for "http",
  // 21 for "ftp" and 990 for "ftps". Any other scheme is a caller's mistake:
  // it reports the soft assertion "false" (level 0) and gives 80.
  int GetEffectivePort() const;

  // The scheme and ':' (when there is a scheme); then, when there is a
  // server, "//", the server (in "[" and "]" when it holds a ':') and, when
  // the port is not 0, ':' and the decimal port. "https://[fe80::1]:8443".
  TAV::CStringT<char> GetServerRootUrl() const;
  // `GetServerRootUrl`, then '/' when there is a server and the path is not
  // empty and does not begin with '/', then the path, then the extra.
  TAV::CStringT<char> GetUrl() const;
  // The path followed by the extra.
  TAV::CStringT<char> GetPathAndExtra() const;

  // False for an empty path and for one that begins with '/'; false for a
  // "file" path of two or more characters that begins with a drive ("C:")
  // or with two backslashes (a network share); true otherwise.
  static bool IsRelativePath(const TAV::CStringT<char>& sScheme, const TAV::CStringT<char>& sPath);
  // True when the scheme or the server is empty; otherwise
  // `IsRelativePath(m_sScheme, m_sPath)`.
  bool IsRelative() const;

  // Completes this URL from `base`, which may be this object itself: an
  // empty scheme becomes the base's; an empty server becomes the base's
  // server together with its port. Then, when `IsRelativePath` holds for
  // the scheme as now set, the path becomes the base's whole path, '/' (not
  // doubled when the base path already ends with one) and this path. The
  // own extra stays; the base's extra is never used.
  void ResolveFrom(const UrlParts& base);
  // The same, but a relative path is joined to the base path's folder (the
  // text before its last '/', empty when it has none): "c" against
  // "http://h/a/b" gives "http://h/a/c". Neither form removes "." or ".."
  // segments.
  void ResolveReferenceFrom(const UrlParts& base);

  TAV::CStringT<char> m_sScheme;  // without ':', lower-cased by the parser; empty: none
  TAV::CStringT<char> m_sServer;  // host as written, IPv6 without brackets; empty: none
  int m_nPort = 0;                // explicit port; 0: none, or the scheme's default
  TAV::CStringT<char> m_sPath;    // path; the parser turns backslashes into '/'
  TAV::CStringT<char> m_sExtra;   // from the first ';', '?' or '#' on, that character kept

 private:
  void ResolveWith(const UrlParts& base, bool bBaseIsFolder);
};

// Parses `sText` into `parts`, which is reset first; `sText` may be one of
// the fields of `parts`.
//
//   [scheme ":"] ["//" [userinfo "@"] host [":" port]] path [extra]
//
// - scheme: an ASCII letter, then letters, digits, '+', '-' or '.', ended
//   by ':'; stored lower-cased. A text that does not start that way has no
//   scheme ("1abc:x" is a path; "C:\dir" has the scheme "c").
// - authority (only after "//"): runs to the first '/', '?' or backslash,
//   or '#' outside brackets. Everything up to an '@' is dropped. The host
//   is "[" IPv6 "]" (letters, digits, ':', '.', '%', '#'; zone suffixes
//   kept) or plain (letters, digits, "-._$() ", bytes 0x80 and up). The port
//   is decimal digits up to `kUrlMaxPort`; a scheme's default port and 0
//   are stored as 0.
// - "file" after "//": the whole rest is the path; no server, no extra.
// - "otpauth" after "//": the server runs to the first '/' or '?', the
//   path from there to the first '?', the extra from that '?' on.
// - path: runs to the first ';', '?' or '#', which begins the extra;
//   backslashes in the path become '/' (not in "otpauth" paths).
//
// On success: true. On failure: false, `err` = 6 (`TavTErr_Failure`),
// `parts` holds what was stored before the error (discard it), and `sErr`
// is one of the texts below, where <url> is the input with any password of
// its user information replaced by "***", in printable form (`GfPrintableA`:
// line feeds kept, CR and tab as "\r" and "\t", other control bytes and
// bytes of 0x80 and up as "&#%d;"), and positions count bytes from 1:
//   "Bad URL: cannot start with ':': <url>"
//   "Bad 'otpauth:' URI"                      (no '/' or '?', or no '?')
//   "Bad URL: more than one '@' in user info: <url>"
//   "Bad URL: IP v6 address is empty: <url>"
//   "Bad URL: invalid character at <pos> in URL: <url>"   (IPv6 form)
//   "Bad URL: invalid IP v6 address in URL: <url>"        (no ']')
//   "Bad URL: host name is empty: <url>"                  (":" first)
//   "Bad URL: port part is empty: <url>"
//   "Bad URL: port must be a decimal number: <url>"
//   "Bad URL: port number is out of range: <url>"         (above 65535)
//   "Bad URL: invalid character <code> at <pos> in URL: <url>"  (plain host)
bool TavParseUrl(const TAV::CStringT<char>& sText, UrlParts& parts, TavTermErr& err,
                 TAV::CStringT<char>& sErr);

// The URL as error and log texts quote it: any password of its user
// information replaced by "***", then in printable form (as above).
TAV::CStringT<char> TavQuoteUrlForText(const TAV::CStringT<char>& sText);

// ---------------------------------------------------------------------------
// Text functions. They do not parse: each search is exact and
// case-sensitive, and user information and ports stay in their results.

// The text after the first "://" (the whole text when there is none) up to,
// not including, the next '/', or to the end. "http://u@h:81/x" gives
// "u@h:81".
TAV::CStringT<char> QzGetServerOfUrl(const TAV::CStringT<char>& sUrl);
TAV::CStringT<char16_t> QzGetServerOfUrl(const TAV::CStringT<char16_t>& sUrl);
// `QzGetServerOfUrl` cut before its first ':'. "http://u@h:81/x" gives "u@h".
TAV::CStringT<char> QzGetServerNoPortOfUrl(const TAV::CStringT<char>& sUrl);
// The text before the first '/' that stands at least three characters past
// the start of the first "://" (from index 3 when there is no "://"); the
// whole text when there is no such '/'. "http://u@h:81/x" gives
// "http://u@h:81".
TAV::CStringT<char> QzGetPrefixServerOfUrl(const TAV::CStringT<char>& sUrl);
// The text from that same '/' to the end; empty when there is none.
// "http://u@h:81/x" gives "/x".
TAV::CStringT<char> QzGetDirOfUrl(const TAV::CStringT<char>& sUrl);
// The text up to and including the first "://"; empty when there is none.
TAV::CStringT<char16_t> QzGetPrefixOfUrl(const TAV::CStringT<char16_t>& sUrl);
TAV::CStringT<char> QzGetPrefixOfUrlA(const TAV::CStringT<char>& sUrl);
// `QzGetPrefixOfUrl` without the 's' of a secure scheme: "https://h/"
// gives "http://", "ftps://h/" gives "ftp://". Only the scheme is looked
// at: an "s://" later in the text ("http://p/?u=https://x") changes
// nothing.
TAV::CStringT<char16_t> QzGetPlainPrefixOfUrl(const TAV::CStringT<char16_t>& sUrl);

// ---------------------------------------------------------------------------
// Unescaping (tav-url-escape.cpp)

// The text with its escapes decoded, byte by byte:
//  - "%" and up to two hexadecimal digits give that byte ("%4" before a
//    non-digit gives 0x04); "%" without a digit is dropped, except that
//    "%%" gives "%" and the second "%" starts an escape of its own;
//  - a backslash and "u" and up to four hexadecimal digits give that byte
//    for a value below 256, and "?" otherwise (also without digits); a
//    backslash not followed by "u" stays;
//  - every other byte stays.
// The bytes are not read as UTF-8: "%C3%A9" gives the two bytes of U+00E9.
TAV::CStringT<char> GfUrlUnEscape8(const TAV::CStringT<char>& sText);
// `GfUrlUnEscape8` under the name the servers use.
TAV::CStringT<char> QzUnescapeUrl8(const TAV::CStringT<char>& sText);

// ---------------------------------------------------------------------------
// Escaping (tav-url-escape-out.cpp)

// True when `ch` must be escaped in a URL: a blank, '"', '#', '$', '%',
// '&', "'", '+', ',', ';', '<', '=', '>', '?', '@', '[', backslash, ']',
// '^', '`', '{', '|', '}', every byte below 0x20, 0x7F and every byte
// above 0x7E; with `bStrict` also '!', '(', ')', '*' and ':'.
bool QzIsUnsafeUrlChar(unsigned char ch, bool bStrict);
// The escaping flags: '%' is escaped too (otherwise copied, the text being
// taken as escaped already); a blank becomes '+' instead of "%20".
inline constexpr unsigned kQzUrlEscapePercent = 0x40;
inline constexpr unsigned kQzUrlSpacesAsPlus = 0x200;
// Every unsafe byte (strict) as '%' and two upper-case hex digits, as
// `nFlags` say.
TAV::CStringT<char> QzEscapeUrl(const TAV::CStringT<char>& sText, unsigned nFlags);
// `QzEscapeUrl` with `kQzUrlEscapePercent`: "a b/c%d!e~f" gives
// "a%20b/c%25d%21e~f". What the file server puts into headers that carry
// paths, owners and link targets.
TAV::CStringT<char> QzEscapeUrlPC(const TAV::CStringT<char>& sText);
// The same flags, for canonical request strings of request signing.
TAV::CStringT<char> QzEscapeUrlCanonic(const TAV::CStringT<char>& sText);
// A form value: '%' escaped, a blank as '+': "a b/c%d!e~f" gives
// "a+b/c%25d%21e~f".
TAV::CStringT<char> QzEncodeFormValue(const TAV::CStringT<char>& sText);
// Empties `sOut` and escapes the whole of `sText` (NUL bytes as "%00") into
// it as `nFlags` say. True; false only when the escaping runs out of room,
// which its buffer of six bytes per input byte rules out.
bool QzEscapeUrlOut(const TAV::CStringT<char>& sText, TAV::CStringT<char>& sOut, unsigned nFlags);
// Escapes the NUL-terminated `pszSource` into the caller's buffer of
// `nMaxLength` bytes, as `QzEscapeUrl` does. Stores the length the whole
// result needs (without its NUL) in `*pnOutLength` when that is not null.
// True when the whole result and its NUL fit; otherwise false, and the
// buffer holds only whole output characters and escapes that fitted
// (no partial escape, nothing beyond `nMaxLength`, maybe no NUL). "a b"
// into 4 bytes writes "a", reports 5 and gives false.
bool AtlEscapeUrl(const char* pszSource, char* pszTarget, unsigned long* pnOutLength,
                  unsigned long nMaxLength, unsigned long nFlags);

// True for an ASCII letter or digit only: the narrow class of
// `GfStandardUrlEncodeA`.
bool GfIsCharUrlSafe(unsigned int ch);
// Every byte that is not an ASCII letter or digit as '%' and two upper-case
// hex digits: "a-b_c.d" gives "a%2Db%5Fc%2Ed".
TAV::CStringT<char> GfStandardUrlEncodeA(const TAV::CStringT<char>& sText);
// The same per UTF-16 unit; the escape carries only the unit's low 8 bits
// (U+20AC becomes "%AC").
TAV::CStringT<char16_t> GfStandardUrlEncode(const TAV::CStringT<char16_t>& sText);

// ---------------------------------------------------------------------------
// More decoding (tav-url-escape.cpp)

// The '%' escapes of `GfUrlUnEscape8` over UTF-16 units (no "\u" form);
// each decoded byte becomes one unit of 0 to 255: "%C3%A9" gives U+00C3
// U+00A9.
TAV::CStringT<char16_t> GfUrlUnEscape16(const TAV::CStringT<char16_t>& sText);
// `GfUrlUnEscape8`, then the bytes read as UTF-8: "%C3%A9" gives U+00E9.
// Bytes that are not valid UTF-8 give the empty text.
TAV::CStringT<char16_t> QzUnescapeUrl16(const TAV::CStringT<char>& sText);
// A form value: every '+' becomes a blank, then `QzUnescapeUrl8`:
// "a+b%2Bc" gives "a b+c". With `bWholeEscapesOnly` only a '%' and two hex
// digits is decoded; any other '%' and every "\u" stay as they stand
// ("50%+%4" gives "50% %4"), as request signatures need.
TAV::CStringT<char> QzUnencodeFormValue(const TAV::CStringT<char>& sText,
                                        bool bWholeEscapesOnly = false);

// ---------------------------------------------------------------------------
// Paths for peers that do not speak UTF-8 (tav-url-cp1252-path.cpp)

// With `bIsUtf8` `sOut` is `sPath` unchanged. Otherwise the UTF-8 path is
// converted to Windows-1252 bytes ("\u20AC" becomes 0x80). False with error
// kind 6 and a text, `sOut` empty, when the path is not valid UTF-8 or holds
// a character the code page has no byte for: such a name cannot be sent.
bool QzEncodeUtf8Path(bool bIsUtf8, const TAV::CStringT<char>& sPath, TAV::CStringT<char>& sOut,
                      TavTermErr& err, TAV::CStringT<char>& sErr);
// With `bIsUtf8` `sOut` is `sPath` unchanged. Otherwise the Windows-1252
// bytes of `sPath` are converted to UTF-8 (0x80 becomes the euro sign).
// Always true; `sErr` is not touched.
bool QzDecodeUtf8Path(bool bIsUtf8, const TAV::CStringT<char>& sPath, TAV::CStringT<char>& sOut,
                      TAV::CStringT<char>& sErr);

// ---------------------------------------------------------------------------
// Form data (tav-url-form.cpp)

using TavFormDataMap = TAV::CTavMap<TAV::CStringT<char>, TAV::CStringT<char>>;
// Empties `map`, then reads the '&'-separated name=value pairs of `sText`,
// names and values decoded with `QzUnencodeFormValue`; a later pair
// replaces an earlier one of the same name; empty pieces are skipped; a
// piece without '=' is a field of that name with an empty value. Always
// true (`err` and `sErr` are not touched): every text reads as fields.
bool ParseFormData(const TAV::CStringT<char>& sText, TavFormDataMap& map, TavTermErr& err,
                   TAV::CStringT<char>& sErr);
// The fields in the map's iteration order as "name=value" joined by "&",
// both encoded with `QzEncodeFormValue` (a blank as "+", "&" and "=" as
// escapes); an empty map gives an empty text. `ParseFormData` of the
// result gives the same map.
TAV::CStringT<char> MakeFormData(const TavFormDataMap& map);
