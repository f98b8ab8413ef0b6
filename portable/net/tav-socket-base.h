// tav-socket-base.h: start-up and shutdown of the socket layer, its
// process-wide switches and byte totals, and the one form of every socket
// error.
//
// Every connect starts the layer first (`TavSocketStartUp`), so the start-up
// runs once per process, on the first connect or earlier when a program
// calls it. It loads the proxy settings (by default from the environment:
// `https_proxy`, `http_proxy`, `all_proxy`, `no_proxy`; the HTTP layer may
// install its own loader), reads three tuning switches from the emulated
// registry and sets SIGPIPE to be ignored process-wide, so that a write on
// a connection the peer closed fails with EPIPE instead of ending the
// process (sends also pass MSG_NOSIGNAL).
//
// Socket failures read "[<action> <description>]: <text>", the text taken
// from the socket error table by errno (matched by symbolic name), with the
// error kind chosen from the same number: `TavTErr_NoResources` for EMFILE,
// `TavTErr_Failure` for EBADF and EINVAL, `TavTErr_Network` for the rest.
//
// Thread-safety: every function may be called from any thread. The started
// flag is tested and set in one atomic step; the byte totals are atomic.
// The switches are atomic too, since a start-up after a shutdown reads them
// again while other threads may read them. The proxy loader is installed
// before other threads run.
#pragma once

#include <atomic>
#include <cstdint>

#include "portable/core/tav-base.h"
#include "portable/core/tav-string.h"
#include "portable/sys/tav-time.h"

// ---------------------------------------------------------------------------
// Process-wide state

// The layer was started (set by the first TavSocketStartUp, cleared by
// TavSocketShutDown).
extern std::atomic<bool> g_bTavSocketStarted;
// Registry switch "ForwFlipTest" (0 unless set): 1 switches on the data
// check of the mediator registration's forwarder test.
extern std::atomic<uint32_t> g_bForwFlipTest;
// Registry switch "DisableUPNP" (0 unless set): not 0 makes UPnP service
// discovery fail with "UPNP is disabled".
extern std::atomic<uint32_t> g_bDisableUPNP;
// Registry switch "ConveyorDepth" (10 unless set): the request pipelining
// depth the transfer-protocol file system reports when pipelining is on.
extern std::atomic<uint32_t> g_nConveyorDepth;
// Bytes written and read by all stream sockets; add with a relaxed
// fetch_add.
extern std::atomic<int64_t> g_nTotalBytesSent;
extern std::atomic<int64_t> g_nTotalBytesRecd;

// ---------------------------------------------------------------------------
// Proxy settings

// One proxy named by an environment variable, split from a text of the form
// "[scheme://][user[:password]@]host[:port][/...]" (the host may be an IPv6
// address in brackets, kept without them). A text that does not split (no
// host, or a port that is not a number from 1 to 65535) leaves the record
// empty.
struct TavEnvProxy {
  TAV::CStringT<char> sScheme;    // e.g. "http"; empty when not written
  TAV::CStringT<char> sUser;      // empty when not written
  TAV::CStringT<char> sPassword;  // never logged; empty when not written
  TAV::CStringT<char> sHost;      // empty: no proxy
  int nPort = 0;                  // 0 when not written
};

// The proxy settings of the process as the environment gives them.
struct TavSocketProxySettings {
  TavEnvProxy https;             // from https_proxy
  TavEnvProxy http;              // from http_proxy
  TavEnvProxy all;               // from all_proxy
  TAV::CStringT<char> sNoProxy;  // no_proxy as written (hosts and domains)

  // True when any of the three proxies has a host.
  bool HasHost() const;
  // The log form: "https=%s http=%s all=%s no_proxy=%s", each proxy as
  // "scheme://user:...@host:port" with the parts it has; a password is
  // always shown as "...", never as itself.
  TAV::CStringT<char> StrA() const;
};

// Reads https_proxy, http_proxy, all_proxy and no_proxy (each through
// TavGetEnvProxyText) into `settings`; variables that are not set, and
// texts that do not split, leave their fields empty. Never fails.
void TavReadEnvProxySettings(TavSocketProxySettings& settings);

// The one reader of the proxy variables: `pszName` is the lower-case name
// ("https_proxy", "no_proxy", ...); when it is not set, the upper-case
// form is read, except for HTTP_PROXY (which a CGI program gets from the
// request header "Proxy"). True with the trimmed text and the name read;
// false with both empty and the name given when neither is set.
bool TavGetEnvProxyText(const char* pszName, TAV::CStringT<char>& sText,
                        TAV::CStringT<char>& sNameRead);

// Splits one proxy text (see TavEnvProxy); false and `proxy` emptied when
// the text does not split.
bool TavParseEnvProxy(const TAV::CStringT<char>& sText, TavEnvProxy& proxy);

// What a proxy loader tells the start-up, for its log line.
struct TavSocketProxyReport {
  TAV::CStringT<char> sSource;   // where the settings came from (a path or "environment")
  TAV::CStringT<char> sLogForm;  // the settings in log form, without passwords
  bool bHasHost = false;         // a proxy host is set
};

// A loader of the process proxy settings, called once by each start-up.
// Returns false with the error kind and text when the settings cannot be
// read; `TavTerr_NotFound` means "no settings" and is not logged.
using TavSocketProxyLoaderFunc = bool (*)(TavSocketProxyReport& report, TavTermErr& err,
                                          TAV::CStringT<char>& sErr);

// Installs the loader of the proxy settings (the HTTP layer installs its
// settings-file loader); null restores the environment loader, which stores
// what it reads for TavGetSocketProxySettings. Set before other threads
// run.
void TavSocketSetProxyLoader(TavSocketProxyLoaderFunc pfn);

// A copy of the proxy settings the environment loader read at the latest
// start-up (empty before the first, or when another loader is installed).
void TavGetSocketProxySettings(TavSocketProxySettings& settings);

// ---------------------------------------------------------------------------
// Start-up and shutdown

// Starts the layer once: when the started flag is already set, returns true
// at once (also while the first caller is still at work). Otherwise sets it
// (it stays set even when a later step fails), loads the proxy settings
// (logging "TavSocketStartUp: proxy settings read at %s: %s\n" when they
// name a proxy host, "TavSocketStartUp: cannot read proxy settings at %s:
// %s\n" on a failure other than not-found; never failing the start-up),
// reads the registry switches (missing ones keep their defaults) and sets
// SIGPIPE to be ignored when its action is still the default (a handler the
// program installed is kept). Fails only when the signal action cannot be
// changed: `TavTErr_Failure` and "cannot set to ignore signal".
bool TavSocketStartUp(TavTermErr& err, TAV::CStringT<char>& sErr);

// Clears the started flag, so that the next start-up runs its steps again.
// Releases nothing (the signal stays ignored); always true, `sErr`
// untouched.
bool TavSocketShutDown(TAV::CStringT<char>& sErr);

// ---------------------------------------------------------------------------
// Errors

// Forms a socket error: `sErr` becomes "[<pszAction> <pszDescr>]: " and
// the table text of `nErrno` (an errno value), or "Socket Error %d" when
// the table has no row for it; `err` becomes `TavTErr_NoResources` for
// EMFILE, `TavTErr_Failure` for EBADF and EINVAL, `TavTErr_Network`
// otherwise. `hSock` is not used. Always returns false, so a caller can
// `return TavSockSetError(...)`. Null texts count as empty.
bool TavSockSetError(int nErrno, int hSock, const char* pszAction, const char* pszDescr,
                     TavTermErr& err, TAV::CStringT<char>& sErr);

// The table text of `nErrno`, or null when the table has no row for it.
const char* TavSockErrorText(int nErrno);

// Forms the socket error of the pending error of descriptor `hSock`
// (SO_ERROR): when reading it fails, the error of the read is used; when no
// error is pending, `TavTErr_Failure` and "Unknown socket error"; otherwise
// as TavSockSetError. Reading SO_ERROR clears the pending error. This is
// the body of `vSocket::SetupSockError`.
void TavSockSetupSockError(int hSock, const char* pszAction, const char* pszDescr, TavTermErr& err,
                           TAV::CStringT<char>& sErr);

// ---------------------------------------------------------------------------
// Small helpers

// Blocks (`bBlock`) or unblocks signal `nSignal` for the calling thread
// only. A number outside 1 to 32 changes nothing and succeeds. On failure
// `sErr` is "cannot set to ignore signal" and the result false.
bool block_signal(int nSignal, bool bBlock, TAV::CStringT<char>& sErr);

// The current time (CTime::GetCurrentTime) advanced by `nSeconds`.
CTime TavTimeAheadSeconds(int nSeconds);
