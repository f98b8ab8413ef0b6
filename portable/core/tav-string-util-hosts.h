// tav-string-util-hosts.h: host names against a certificate's name, and
// compact name-value lists.
//
// The host-name matcher decides whether a TLS peer's certificate names the
// host, so it follows the rules of RFC 6125: labels compare from the right
// ignoring case (UTF-8); the two rightmost labels of a template are
// literal; a "*" may stand only as the whole leftmost label and matches
// exactly one non-empty host label, never a public suffix ("*.co.uk" and
// "*.com" match nothing; the suffixes come from the public suffix list of
// libpsl). A label that merely contains "*" matches nothing.
//
// The name-value list: "name:value" items joined by a separator, a
// separator inside a value escaped by a backslash, read into an ordered map
// whose names compare ignoring ASCII case. Included by tav-string-util.h;
// built in tav-string-util-hosts.cpp.
//
// Thread-safety: no shared state but the public suffix list, loaded once
// and then only read.
#pragma once

#include "portable/core/tav-rbmap.h"
#include "portable/core/tav-string-traits.h"
#include "portable/core/tav-string.h"

using CTavNameValueMap = TAV::CRBMap<TAV::CStringT<char>, TAV::CStringT<char>,
                                     TAV::CStringElementTraitsI<TAV::CStringT<char>>>;

// True when `sHost` is a name that the certificate name `sTemplate` covers.
bool TavMatchHostnameToTemplate(const TAV::CStringT<char>& sHost,
                                const TAV::CStringT<char>& sTemplate);
// False with "empty domain label", "contains binary zeros" or (unless
// `bWildcardAllowed`) "cannot contain wildcards"; else true, `sErr`
// untouched.
bool IsValidHostnameLabel(const TAV::CStringT<char>& sLabel, bool bWildcardAllowed,
                          TAV::CStringT<char>& sErr);
// True when `sDomain` (without a trailing dot) is a public suffix, one
// under which anyone may register names ("com", "co.uk", "github.io"), by
// the public suffix list; unknown top-level names count as suffixes.
bool TavIsPublicSuffix(const TAV::CStringT<char>& sDomain);

// Empties `map` and reads the items of `sText` into it: a name up to the
// first ":" or separator, then a value up to the next separator that is
// not preceded by a backslash (that backslash is removed; others stay).
// With `bTrim` names and values are trimmed. An empty name starts the next
// item; a bare name (no ":") takes the following item's bytes as its
// value; a later value of a name replaces an earlier one.
void TavParseNameValuePairs(const TAV::CStringT<char>& sText, bool bTrim, char chSep,
                            CTavNameValueMap& map);
// "name:value" items in map order joined by `chSep`, with every separator
// inside a value escaped by a backslash.
void TavNameValuePairsToString(const CTavNameValueMap& map, char chSep, TAV::CStringT<char>& sOut);
