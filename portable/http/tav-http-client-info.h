// tav-http-client-info.h: which program, operating system and device a
// request comes from, read from its User-Agent and, for Chromium-family
// browsers, its client hints ("sec-ch-ua", "sec-ch-ua-platform", ...).
//
// The six texts land in the server transaction (`TavHttpServerTxn`):
//   m_sBrowserA    client:  "qztp", "Glimfora", "Chrome", "Edge", "IE",
//                           "iPhone", "-unknown-", "-bad-text-" ...
//   m_sBrowserVerA client_ver: its version, "120.0.0.0"
//   m_sOsA         os_type: "windows", "macos", "ios", "android",
//                           "chromeos", "linux", "nas-wd" ..., "-unknown-"
//   m_sOsVerA      os_ver_bin: a sortable number in decimal digits
//                           ("10019045" for Windows 10.0.19045, "101507"
//                           for 10.15.7), or a marker ("w!", "m!", "z!",
//                           "s!" ...) and the text that could not be read
//   m_sOsDetailA   os_type_ver_dsp: "Windows 10", "MacOS 10.15.7" ...
//   m_sDeviceA     size: "phone", "tablet" or empty
//
// The system's own programs send "<Product>/<version> (<os description>)"
// with one of the fixed product prefixes; every other text is scanned as a
// browser's product tokens and comments, the best-ranked client tag
// winning. Client hints, when a browser sends them, override the brand and
// the platform (a Windows 11 machine says "Windows 10" in its User-Agent,
// but its platform version 13 and above tells the truth).
//
// Nothing here fails: what cannot be read yields "-unknown-", "-bad-text-",
// a marker or an empty text. On the browser path client and display are
// cut to 50 characters and must be printable ASCII.
//
// Thread-safety: plain functions over the caller's values.
#pragma once

#include "portable/core/tav-copy-callbacks.h"
#include "portable/core/tav-string.h"
#include "portable/http/tav-http-server-txn.h"
#include "portable/http/tav-http-txn.h"

// Fills the six client fields of `txn` from its "user-agent" (trimmed) and
// its client hints. `pCallbacks` (may be null) gets the parse line at
// level 3.
void TavHttpGetClientBrowserOs(TavHttpServerTxn& txn, ICopyCallbacks* pCallbacks = nullptr);

// Empties the six outputs, then fills them from `sUserAgent`; an empty text
// leaves them empty. With callbacks, logs at level 3 "TavHttpParseUserAgentHeader:
// client=%s client_ver=%s os_type=%s os_ver_bin=%s os_type_ver_dsp='%s' size=%s
// user-agent='%s'".
void TavHttpParseUserAgentHeader(const TAV::CStringT<char>& sUserAgent,
                                 TAV::CStringT<char>& sClient, TAV::CStringT<char>& sClientVer,
                                 TAV::CStringT<char>& sOsType, TAV::CStringT<char>& sOsVerBin,
                                 TAV::CStringT<char>& sOsDisplay, TAV::CStringT<char>& sSize,
                                 ICopyCallbacks* pCallbacks = nullptr);

// Updates the six fields (in and out) from the client-hint headers of
// `headers`: the brand and its full version, the platform's type, number
// and display (with the model appended), "?1" mobile as "phone".
void TavHttpUpdateClientInfoFromClientHintsHeaders(
    const CTavHttpHeaders& headers, TAV::CStringT<char>& sClient, TAV::CStringT<char>& sClientVer,
    TAV::CStringT<char>& sOsType, TAV::CStringT<char>& sOsVerBin, TAV::CStringT<char>& sOsDisplay,
    TAV::CStringT<char>& sSize);

// The steps of the update. The brand: the first known brand ("OperaMobile",
// "Google Chrome", "Opera", "Microsoft Edge", "Yandex", "Chromium") listed
// in "sec-ch-ua", renamed ("Chrome", "Edge"), with its version from
// "sec-ch-ua-full-version-list" when listed there; empty when none.
void TavHttpParseClientHints_UserAgentHeaders(const CTavHttpHeaders& headers,
                                              TAV::CStringT<char>& sBrand,
                                              TAV::CStringT<char>& sBrandVer);
// The platform's type, version number and display; all empty when the
// platform says nothing usable.
void TavHttpParseClientHints_PlatformHeaders(const CTavHttpHeaders& headers,
                                             TAV::CStringT<char>& sType,
                                             TAV::CStringT<char>& sVerBin,
                                             TAV::CStringT<char>& sDisplay);
// A brand list ("\"A\";v=\"1\", \"B\";v=\"2\"") into brand -> version;
// entries whose middle is not exactly ";v=" are skipped.
void TavHttpParseClientHints_UserAgentBrands(
    const TAV::CStringT<char>& sValue,
    TAV::CRBMap<TAV::CStringT<char>, TAV::CStringT<char>>& brands);

// The position of the first entry of `ppszTags` (visiting 0, nStep,
// 2*nStep ... below nCount) that occurs in `pszText`; -1 when none does.
int _FindMatchingTag(const char* const* ppszTags, int nCount, int nStep, const char* pszText);

// Adds "Accept-CH" (the detailed hints) to the response headers when the
// request has a non-empty "sec-ch-ua" but no "Sec-CH-UA-Full-Version-List".
void TavAddAcceptClientHintsToOutHttpHeaders(TavHttpServerTxn& txn);

// A one-line description of the device: client (IE with its version),
// then " on " and the display, or with "x-tav-auth-computerdescr" (plain
// or Base64) "<client> of <name> on <host> (<display>)" or "<client> on
// <display> (<header>)". Runs `TavHttpGetClientBrowserOs` first.
TAV::CStringT<char> TavGetDeviceDesc(TavHttpServerTxn& txn);
