// tav-punycode.h: internationalised domain names in their ASCII form.
//
// A label that holds characters beyond ASCII travels as "xn--" and the
// label's Punycode encoding (RFC 3492). These functions convert single
// labels, whole domain names and the host inside URL text both ways: host
// names are shown to the user in Unicode and sent to name resolution and
// servers in ASCII. No name preparation is done: letters keep their case
// and Unicode text is encoded as it stands.
//
// Usage:
//   TAV::CStringT<char16_t> sShown;
//   TavDecodeDomain(TAV::CStringT<char>("xn--bcher-kva.test"), sShown, err, sErr);
//   // sShown is u"b\u00FCcher.test"
//
// Every failure sets error kind 6 and one of the texts named below.
//
// Thread-safety: functions of their arguments only.
#pragma once

#include "portable/core/tav-base.h"
#include "portable/core/tav-string.h"

// Decodes one label's Punycode text (without "xn--") of `nLength` bytes at
// `pch` into `sOut` (UTF-16, pairs above U+FFFF). The basic part before the
// last '-' is copied; decoding ends at the end of the text or at a
// character that cannot start a delta, and the rest from there is copied
// byte by byte ("bcher-kva.rest" gives "b\u00FCcher.rest"). Errors:
//   "Punycode decoding error: incomplete string"  (the text ends in a delta)
//   "Punycode decoding error: bad digit"
//   "Punycode decoding error: integer overflow"
//   "Punycode decoding error: invalid code point" (a surrogate or a value
//                                                  above U+10FFFF)
bool TavDecodePunycodeStr(const char* pch, int nLength, TAV::CStringT<char16_t>& sOut,
                          TavTermErr& err, TAV::CStringT<char>& sErr);

// Encodes one UTF-16 label of `nLength` units (negative: up to its NUL)
// into its Punycode text without "xn--": the ASCII characters in order and
// '-' when there were any, then the deltas in lower-case digits ("B\u00FCcher"
// gives "Bcher-kva", "\u00FC" gives "tda"). Error: "Cannot encode to
// PUNYCODE: overflow".
bool TavEncodeStrToPunycode(const char16_t* pch, int nLength, TAV::CStringT<char>& sOut,
                            TavTermErr& err, TAV::CStringT<char>& sErr);

// Appends `nDelta` as a generalised variable-length integer under `nBias`
// (RFC 3492, 6.3) to `sOut`; false when a digit would fall outside 0-35.
bool _encode_var_int(unsigned nBias, unsigned long long nDelta, TAV::CStringT<char>& sOut);
// The RFC 3492 bias adaptation.
unsigned _adapt_bias(unsigned long long nDelta, unsigned long long nNumPoints, bool bFirstTime);

// Decodes the "xn--" labels of the 8-bit domain name of `nLength` bytes at
// `pch` (negative: up to its NUL). `bChanged` is set true, and `sOut`
// written, only when at least one label was decoded; labels before, after
// and between keep their bytes, one unit each; a trailing '.' is dropped.
// A label that fails to decode fails the whole call with its message.
bool TavDecodeDomain(const char* pch, int nLength, bool& bChanged, TAV::CStringT<char16_t>& sOut,
                     TavTermErr& err, TAV::CStringT<char>& sErr);
// The same for an 8-bit string; when nothing was decoded `sOut` is the name
// converted from UTF-8.
bool TavDecodeDomain(const TAV::CStringT<char>& sName, TAV::CStringT<char16_t>& sOut,
                     TavTermErr& err, TAV::CStringT<char>& sErr);

// Encodes every label of the UTF-16 domain name that holds a code of 0x80
// or more as "xn--" and its Punycode; `bChanged` and `sOut` as for
// decoding. An ASCII character other than a letter, digit, '-' or '.'
// fails with "Bad domain name".
bool TavEncodeDomain(const char16_t* pch, int nLength, bool& bChanged, TAV::CStringT<char>& sOut,
                     TavTermErr& err, TAV::CStringT<char>& sErr);
// The same for a UTF-16 string; when nothing was encoded `sOut` is the name
// converted to UTF-8.
bool TavEncodeDomain(const TAV::CStringT<char16_t>& sName, TAV::CStringT<char>& sOut,
                     TavTermErr& err, TAV::CStringT<char>& sErr);

// The host of URL text runs from after the first "://" (from the start when
// there is none) to the first ':', '/', '?' or '#' after that. These
// convert it in place and leave the URL unchanged on any error. User
// information is not split off.
void TavDecodePunycodeDomainInUrlA(TAV::CStringT<char>& sUrl);
void TavDecodePunycodeDomainInUrlW(TAV::CStringT<char16_t>& sUrl);
// "https://b\u00FCcher.test:8443/x" becomes "https://xn--bcher-kva.test:8443/x";
// host bytes that are not valid UTF-8 leave the URL unchanged.
void TavEncodeDomainInUrlToPunycode(TAV::CStringT<char>& sUrl);
