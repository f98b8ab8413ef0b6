// qz-avail-services.h: which remote services this computer offers to the
// account's clients through tunnels: a remote desktop (RDP), a VNC screen
// server and the server's web proxy.
//
// RDP and VNC are probed with a plain TCP connection to 127.0.0.1 (ports
// 3389 and 5900, 5 seconds at most), closed again at once; a failed probe
// gives its connect error. The web proxy is offered while the daemon runs
// it (`g_nWebProxyIpPort`, set by the daemon). The registration asks
// through `TavCheckAvailableServicesCached`, which probes at most once in
// 180 seconds and otherwise answers the ports of the last successful
// probes.
//
// Thread-safety: any thread; the cached ports are atomics (a racing
// fresh check gives the same answers).
#pragma once

#include <atomic>
#include <cstdint>

#include "portable/core/tav-base.h"
#include "portable/core/tav-string.h"

// The port of the daemon's web proxy, 0 while it does not run.
extern std::atomic<int> g_nWebProxyIpPort;
// When the cached check last ran (seconds since 1970), and its ports.
extern std::atomic<int64_t> g_tAvailableServices_LastChecked;
extern std::atomic<int32_t> g_nRdcPort, g_nVncPort, g_nWebProxyPort;

// The ports probed; tests point them elsewhere.
extern std::atomic<int32_t> g_nRdcProbePort;  // 3389
extern std::atomic<int32_t> g_nVncProbePort;  // 5900

// `nPort` := the probed port; true when a connection to it succeeded,
// otherwise false with the connect error.
bool IsRdcEnabled(int32_t& nPort, TavTermErr& err, TAV::CStringT<char>& sErr);
bool IsVncEnabled(int32_t& nPort, TavTermErr& err, TAV::CStringT<char>& sErr);
// `nPort` := `g_nWebProxyIpPort` and true while it is not 0; otherwise
// kind 6, "WebProxy is not running".
bool IsWebProxyEnabled(int32_t& nPort, TavTermErr& err, TAV::CStringT<char>& sErr);

// The three ports for the registration (0 for a service not offered):
// checked afresh, each result written to the process log, when 180
// seconds or more passed since the last check (at `nNow`, seconds since
// 1970; 0 means the current time); otherwise the cached ports.
void TavCheckAvailableServicesCached(int32_t& nRdcPort, int32_t& nVncPort, int32_t& nWebProxyPort,
                                     int64_t nNow = 0);
