// tav-http-proxy.h: the proxy settings record, the effective proxy of the
// process and the settings file "proxy.tix".
//
// The process keeps one set of proxy settings, the effective proxy
// (`g_proxy_info`), which every HTTP connection reads under `g_proxy_lock`
// when it opens its socket: when the settings are automatic or manual and
// their host is not empty, that host and port are the proxy; a host that
// begins with "socks5://" names a SOCKS5 proxy. Automatic settings take
// the proxy from the system (on this system: the proxy environment
// variables, see portable/net/tav-system-proxy.h) when
// `TavSetEffectiveProxy` runs.
//
// The settings are stored in "proxy.tix" (Tix object "ProxyServer") in the
// server profile folder. The password is stored in the protected form of
// portable/crypto/tav-password.h, never in the clear, and never logged; a
// stored value that is not in that form is read as the plain password, so
// hand-written files stay readable.
//
// Start-up: `TavHttpInstallProxyLoader` makes the socket layer's start-up
// load "proxy.tix" from the server profile folder and make it effective.
//
// Thread-safety: `TavSetEffectiveProxy`, `TavSaveProxyInfo`,
// `TavLoadProxyInfo` and the connections' proxy choice take `g_proxy_lock`
// (never while holding another lock); `TavGetEffectiveProxy` and log lines
// read `g_proxy_info` without it. A `CTavProxyInfo` value is used by one
// thread at a time.
#pragma once

#include <cstdint>

#include "portable/core/tav-base.h"
#include "portable/core/tav-copy-callbacks.h"
#include "portable/core/tav-string.h"
#include "portable/streams/tav-stream.h"
#include "portable/sys/tav-lock.h"

// One set of proxy settings. Where both flags are set, the manual settings
// win.
class CTavProxyInfo {
 public:
  // Set on the effective proxy by the server settings reader once it has
  // copied a "ProxyServer" object of the server settings into it (it copies
  // only while the flag is clear). Not stored and not logged.
  bool m_bServerSettingsApplied = false;
  bool m_bUseProxy_Auto = true;     // take the proxy from the system
  bool m_bUseProxy_Manual = false;  // use m_sHost and m_nPort
  // Proxy host; "socks5://host" names a SOCKS5 proxy. In the effective
  // settings: the proxy in use (empty: direct).
  TAV::CStringT<char> m_sHost;
  int32_t m_nPort = 0;
  TAV::CStringT<char> m_sUserId;        // proxy authentication
  TAV::CStringT<char> m_sPasswd;        // proxy authentication; never logged
  TAV::CStringT<char> m_sFtpProxyHost;  // manual settings only
  int32_t m_nFTPProxyPort = 21;         // FTP proxy port
  bool m_bTrustSystemCAs = true;        // load the system's root certificates into TLS

  CTavProxyInfo() = default;
  ~CTavProxyInfo() = default;
  CTavProxyInfo(const CTavProxyInfo&) = default;
  CTavProxyInfo(CTavProxyInfo&&) = default;
  CTavProxyInfo& operator=(const CTavProxyInfo&) = default;
  CTavProxyInfo& operator=(CTavProxyInfo&&) = default;

  // The log text "m_bUseProxy_Auto=%d m_bUseProxy_Manual=%d m_sHost=%s
  // m_nPort=%d m_sUserId=%s m_sPasswd=... m_sFtpProxyHost=%s
  // m_nFTPProxyPort=%d TrustCA=%d": the password is never shown.
  TAV::CStringT<char> StrA() const;

  // Writes the object "<ProxyServer>" ... "</ProxyServer>" (object lines
  // not indented, field lines at `nLevel`). With `bWriteAll` every field,
  // otherwise only the fields that differ from the defaults. The password
  // is written in its protected form. False with the stream's error.
  bool PutTix(TavStream& stream, bool bWriteAll, int nLevel, TavTermErr& err,
              TAV::CStringT<char>& sErr) const;
  // Reads one "ProxyServer" object: known keys set their fields, unknown
  // keys are skipped, "</ProxyServer>" ends it. Fields the text does not
  // name keep their values. Failures: the reader's error; a quoted string
  // where a key belongs: kind 6, "string where token expected: " + the
  // string. After a failure the fields read so far are set.
  bool GetTix(TavStream& stream, TavTermErr& err, TAV::CStringT<char>& sErr);
};

// The effective proxy of the process (starts with the defaults) and its
// lock, which also guards the settings file.
extern CTavProxyInfo g_proxy_info;
extern QzAutoCriticalSection g_proxy_lock;
// The test URL of the automatic proxy: host (empty until the first
// `TavSetEffectiveProxy`, then the mediator service's host) and path
// ("/Z_time_checker.php"). Guarded by g_proxy_lock.
extern TAV::CStringT<char> g_sProxyTestHostA;
extern TAV::CStringT<char> g_sProxyTestUriA;

// Makes `info` the effective proxy, under g_proxy_lock. Manual: the manual
// host and port; automatic: the system's proxy for the test URL
// ("https://" + test host + test path, port 443), none when the system
// names none; otherwise no proxy. Credentials, FTP proxy and the trust flag
// always come from `info`. With callbacks, logs the choice at level 2
// (never the password). Fails only when the system query fails: then the
// effective host is empty (direct) and err/sErr hold the query's error.
// Holds the lock during the query.
bool TavSetEffectiveProxy(const CTavProxyInfo& info, ICopyCallbacks* pCallbacks, TavTermErr& err,
                          TAV::CStringT<char>& sErr);

// The effective proxy as manual settings: the defaults with both flags
// clear when connections go direct (the effective host is empty, or
// neither flag is set), otherwise a copy of g_proxy_info with automatic
// clear and manual set. Takes no lock.
void TavGetEffectiveProxy(CTavProxyInfo& info);

// The path of the settings file in `sFolder`: sFolder + "/proxy.tix".
TAV::CStringT<char> TavProxySettingsFilePath(const TAV::CStringT<char>& sFolder);

// Writes `info` with every field to "proxy.tix" in `sFolder` (created or
// replaced), under g_proxy_lock. Failures: "Cannot Open Proxy settings for
// Write: " or "Cannot Write Proxy settings: " + the file layer's text.
bool TavSaveProxyInfo(const CTavProxyInfo& info, const TAV::CStringT<char>& sFolder,
                      TavTermErr& err, TAV::CStringT<char>& sErr);
// Reads "proxy.tix" of `sFolder` into `info`, under g_proxy_lock. Without
// the file: true, `info` unchanged. Failures: "Cannot Open Proxy settings
// for Read: " or "Cannot Read Proxy settings: " + the reader's text; then
// `info` holds the fields read before the failure.
bool TavLoadProxyInfo(CTavProxyInfo& info, const TAV::CStringT<char>& sFolder, TavTermErr& err,
                      TAV::CStringT<char>& sErr);

// Installs the socket layer's proxy loader (portable/net/tav-socket-base.h)
// that each start-up runs: it loads "proxy.tix" of the server profile
// folder (defaults without the file) and makes it effective with
// `TavSetEffectiveProxy`. Call before other threads run.
void TavHttpInstallProxyLoader();
