// tav-system-proxy.h: which proxy the system would use for a URL.
//
// When the proxy settings are automatic, the HTTP client
// (portable/http/tav-http-proxy.h) asks here for the proxy of a test URL.
// On this system the answer comes from the proxy environment variables,
// read through TavGetEnvProxyText (portable/net/tav-socket-base.h):
//   - the URL's scheme picks the variable: "https" reads https_proxy,
//     "http" reads http_proxy, and either falls back to all_proxy when its
//     own variable is not set; any other scheme reads all_proxy only;
//   - a value "[scheme://][user[:password]@]host[:port]" where the scheme
//     is "http" (or none; port 80 when none is written) or "socks5" /
//     "socks5h" (port 1080 when none is written; the host is returned as
//     "socks5://host", the form the HTTP connection takes for SOCKS5);
//   - no_proxy lists hosts that are reached directly (see
//     TavHostMatchesNoProxy).
// Proxy auto-configuration (auto_proxy) is not supported: when it is the
// only setting, the line "proxy auto-configuration is not supported on
// this system" is logged and no proxy is used.
//
// Thread-safety: reads the environment only; any thread. Never blocks.
#pragma once

#include "portable/core/tav-base.h"
#include "portable/core/tav-copy-callbacks.h"
#include "portable/core/tav-string.h"

// The proxy for `sUrl`. `sHost`, `nPort` are not used (the URL decides).
// Success with a proxy: the host (UTF-8; "socks5://host" for SOCKS5), the
// port and the user and password written in the variable (empty when none;
// not percent-decoded). Success without a proxy (nothing set, no_proxy
// matches, auto-configuration only): true, the outputs untouched. Failures,
// all with kind 6 and the outputs untouched; no text shows the variable's
// value, which may hold a password:
//   "Bad URL for proxy: " + the URL parser's text
//   "bad proxy setting in <name>: expected [scheme://][user[:password]@]host[:port]"
//   "unsupported proxy scheme in <name>: use http:// or socks5://"
// The callbacks (may be null) receive the auto-configuration line at level
// 1; without them it goes to the process log.
bool TavGetSystemProxySettings(const TAV::CStringT<char>& sHost, int nPort,
                               const TAV::CStringT<char>& sUrl, TAV::CStringT<char>& sProxyHost,
                               int& nProxyPort, TAV::CStringT<char>& sUser,
                               TAV::CStringT<char>& sPasswd, ICopyCallbacks* pCallbacks,
                               TavTermErr& err, TAV::CStringT<char>& sErr);

// True when `sHost` is to be reached directly under the no_proxy text
// `sNoProxy`: a comma-separated list of entries (blanks around them
// ignored). "*" matches every host; an IP address entry matches only the
// same address text; a name entry, with or without a leading "." or "*.",
// matches the name itself and every name that ends with "." + it. Names
// compare without regard to ASCII case and a final "." of the host is
// ignored; IPv6 entries may stand in brackets.
bool TavHostMatchesNoProxy(const TAV::CStringT<char>& sHost, const TAV::CStringT<char>& sNoProxy);
