// tav-http-conn.h: `TavHttpConnection`, one client connection to an HTTP
// server, and `TavConnectSocketViaProxyOrDirect`, a bare socket opened
// through an HTTP proxy for other protocols.
//
// A connection is a `vSocket` together with the copy of the target it was
// opened for, the authentication state, the cookie jar and the proxy in
// use. `ConnectHttp` sets it up from a target and opens the socket:
// directly, through a SOCKS5 proxy, through an FTP proxy, or through an
// HTTP proxy with a CONNECT tunnel; TLS, when the target asks for it, runs
// end to end with the server on every path. Private addresses are always
// reached directly. Requests then travel over the connection through the
// send-and-receive loop of the transaction entry points; `InitRequest`
// runs before each.
//
//   TavHttpConnectoid target;
//   target.m_sHostA = "example.org"; target.m_nPort = 443; target.m_bSSL = true;
//   TavHttpConnection conn;
//   if (!conn.ConnectHttp(target, pCallbacks, err, sErr)) return false;
//
// The CONNECT exchange with an HTTP proxy is one transaction run by the
// send-and-receive loop, which lives above this unit; that unit installs
// it with `TavHttpSetSendReceiveHook`. Without it a connect through an HTTP
// proxy fails with kind 6 (it never falls back to a direct connection).
//
// No log line of this unit carries a password or an authorization value.
//
// Thread-safety: a connection is used by one thread at a time; only
// `DisconnectAbort` may come from another thread. The proxy choice reads
// `g_proxy_info` under `g_proxy_lock` (tav-http-proxy.h). The hook is set
// before other threads run.
#pragma once

#include <cstdint>

#include "portable/core/tav-base.h"
#include "portable/core/tav-copy-callbacks.h"
#include "portable/core/tav-string.h"
#include "portable/http/tav-cookies.h"
#include "portable/http/tav-http-auth.h"
#include "portable/http/tav-http-recv-headers.h"
#include "portable/http/tav-http-txn.h"
#include "portable/net/tav-socket.h"

class TavHttpConnection {
 public:
  // Builds the members, then `Init`.
  TavHttpConnection();
  // `Init` (an abortive close), then the members are released.
  ~TavHttpConnection();
  TavHttpConnection(const TavHttpConnection&) = delete;
  TavHttpConnection& operator=(const TavHttpConnection&) = delete;

  // Closes the socket abortively and sets every field back to the defaults
  // below: socket re-initialised, authentication state and cookie jar
  // emptied.
  void Init();
  bool IsConnected() const { return m_bConnected; }
  // Stores the callbacks (not owned; null allowed) here and in the socket.
  void SetCallbacks(ICopyCallbacks* pCallbacks);

  // Closes the socket (abortively with `bAbort`, else gracefully), resets
  // the socket object and clears the connected flag. Always true.
  bool Disconnect(bool bAbort);
  void DisconnectSilent() { Disconnect(true); }
  // Hands the reason to the socket's `DisconnectAbort`: from another
  // thread it makes the owner's blocked call return with an error.
  void DisconnectAbort(const char* pszReason) { m_sock.DisconnectAbort(pszReason); }

  // Run before each request. When the current host is set, no CONNECT
  // exchange is under way, and the current host, port or TLS differs from
  // host, port or TLS (host compared exactly), closes the socket alone
  // silently (the connected flag stays, so the sender reopens it). Then the
  // current host, port and TLS become host, port and TLS.
  void InitRequest();

  // Sets the connection up for `target` and opens its socket (log lines
  // on). Writes "https://%s:%d" or "http://%s:%d" into the target's URL
  // when that is empty. Repeats the opening while it fails with kind 12 (a
  // further proxy authentication step), at most 5 times (then the text
  // ends "; ConnectHttp: too many proxy authentication rounds"). Failure:
  // the error of `ConnectSocket`; the connected flag is clear.
  // Blocks for name resolution, connects and the proxy exchange.
  bool ConnectHttp(TavHttpConnectoid& target, ICopyCallbacks* pCallbacks, TavTermErr& err,
                   TAV::CStringT<char>& sErr);

  // Opens the socket to the current host: directly, through SOCKS5, the FTP
  // proxy or an HTTP CONNECT tunnel (see the .cpp), and switches to TLS when
  // the current TLS flag is set. `bLog` writes the proxy choice at level 2.
  // Failures: "cannot connect to host with empty name", "WinInet is not
  // present on UNIX" (kind 6), "cannot connect to SOCKS5 proxy: ", "SOCKS5
  // proxy handshake: ", "SOCKS5 connect: ", "cannot connect to FTP proxy: "
  // + the lower text, "Proxy %s:%d closed connection after CONNECT",
  // "Connecting via Proxy: " + the exchange's text (503 and 504 answers keep
  // the reader's text), or the socket layer's error. On failure the
  // connected flag is clear and the socket closed.
  bool ConnectSocket(bool bLog, ICopyCallbacks* pCallbacks, TavTermErr& err,
                     TAV::CStringT<char>& sErr);

  // The value of the cookie `sName` of the jar into `sValue` (unchanged
  // when there is none). Always true.
  bool GetCookie(const TAV::CStringT<char>& sName, TAV::CStringT<char>& sValue) const;
  // The larger of the socket's bytes sent and received since it connected.
  void CollectProgress(int64_t& nProgress) const;
  // "https://" (current TLS) or "http://" and the current host; with
  // `bWithPort` also ":" and the port unless it is 443 with TLS or 80
  // without.
  TAV::CStringT<char> GetCurrServer(bool bWithPort) const;
  // The connect address while the current host is the target's own host;
  // empty after a redirect to another host (the address stood for the
  // target, not for the host now asked).
  TAV::CStringT<char> GetCurrConnectAddr() const;

  // -------------------------------------------------------------------------
  // The record. The sender, the response reader and the body readers work
  // on these fields directly.

  TAV::CStringT<char> m_sHostA;         // the target; during CONNECT the proxy
  TAV::CStringT<char> m_sConnectAddrA;  // resolved instead of the host when set
  int32_t m_nPort = 0;                  // the target's; during CONNECT the proxy's
  bool m_bSSL = false;                  // TLS to the server
  bool m_bAllowIPv6 = true;             // passed to the socket before every connect
  uint32_t m_nSslFlags = 0x330;         // option bits of the switch to TLS
  TAV::CStringT<char> m_sUrlA;          // the target URL
  TAV::CStringT<char> m_sUserIdA;       // server authentication
  TAV::CStringT<char> m_sPasswordA;     // server authentication; never logged
  TAV::CStringT<char> m_sClientCertA;   // client certificate file; empty = none
  // The effective proxy may be used; after a connect: a proxy is in use.
  bool m_bUseProxy = true;
  bool m_bUseFtpProxy = false;             // connect through the manual FTP proxy
  TAV::CStringT<char> m_sProxyUserIdA;     // from the effective proxy settings
  TAV::CStringT<char> m_sProxyPasswordA;   // from them too; never logged
  ICopyCallbacks* m_pCallbacks = nullptr;  // not owned; may be null
  bool m_bUseWinInet = false;              // no such stack here: connecting fails
  bool m_bSkipCertCheck = false;           // no server certificate check
  bool m_bKeepCookies = false;             // the cookie jar is used
  TAV::CStringT<char> m_sCurrUrlA;         // current request target; redirects change it
  TAV::CStringT<char> m_sCurrHostA;        // host the socket is (to be) connected to
  TAV::CStringT<char> m_sPeerAddrA;        // server address after a direct connect
  int32_t m_nCurrPort = 0;                 // port of the current host
  bool m_bCurrSSL = false;                 // TLS of the current host
  int32_t m_nRetries = 1;                  // attempts to open the socket
  int32_t m_nConnectTimeoutSec = 0;        // 0 = the socket layer's default
  int32_t m_nSendTimeoutSec = 90;
  int32_t m_nRecvTimeoutSec = 90;
  vSocket m_sock;                          // the transport; owned
  CTavHttpHeadMemo m_headMemo;             // the last response head's lines, reused by the next
  bool m_bConnected = false;               // opened (and switched to TLS where asked)
  bool m_bRequestSucceeded = false;        // set and cleared by the response reader
  TAV::CStringT<char> m_sLastRequestUriA;  // last URI sent outside a CONNECT exchange
  TavHttpClienAuthtState m_authState;      // server and proxy authentication state
  TAV::CStringT<char> m_sProxyHostA;       // proxy in use; "socks5://" prefix; empty = direct
  int32_t m_nProxyPort = 0;
  bool m_bInConnectExchange = false;   // the CONNECT request is being sent and answered
  bool m_bCloseAfterResponse = false;  // the server closes after this response
  int32_t m_nRedirectCount = 0;        // redirects followed since opened
  CTavHttpCookies m_cookies;           // kept across requests with m_bKeepCookies
  int64_t m_nChunkRemaining = 0;       // bytes left of the current chunk

 private:
  void CopyTarget(TavHttpConnectoid& target, ICopyCallbacks* pCallbacks);
  void ChooseProxy();
  bool ConnectDirect(TavTermErr& err, TAV::CStringT<char>& sErr);
  bool ConnectSocks5(TavTermErr& err, TAV::CStringT<char>& sErr);
  bool ConnectFtpProxy(bool bLog, TavTermErr& err, TAV::CStringT<char>& sErr);
  bool ConnectHttpProxy(bool bLog, TavTermErr& err, TAV::CStringT<char>& sErr);
  bool RunConnectExchange(const TAV::CStringT<char>& sAuthority, TavHttpTxn& txn, TavTermErr& err,
                          TAV::CStringT<char>& sErr);
  bool SwitchToTlsIfAsked(TavTermErr& err, TAV::CStringT<char>& sErr);
};

// The send-and-receive loop that runs one transaction on a connection (the
// attempt loop of the transaction entry points, with proxy authentication).
// Same contract as that loop: true when the response was read and its
// status accepted; otherwise false with the error, the transaction holding
// the status that came.
using TavHttpSendReceiveFn = bool (*)(TavHttpConnection& conn, TavHttpTxn& txn, TavTermErr& err,
                                      TAV::CStringT<char>& sErr);
// Installs the loop that the CONNECT exchanges use (null: none). Call
// before other threads run.
void TavHttpSetSendReceiveHook(TavHttpSendReceiveFn pfn);
// Runs the installed loop; without one fails with kind 6 "no HTTP
// send-and-receive loop is installed".
bool TavHttpRunSendReceiveHook(TavHttpConnection& conn, TavHttpTxn& txn, TavTermErr& err,
                               TAV::CStringT<char>& sErr);

// "%s:%d" of the host and port, the host in brackets when it is a bare
// IPv6 literal: the authority of a CONNECT request.
TAV::CStringT<char> TavHttpAuthority(const TAV::CStringT<char>& sHost, int nPort);
// Makes `txn` the CONNECT request for `sAuthority`: headers "Connection:
// Keep-Alive" and "Host", no standard headers, no body until close, no
// retry after a network error and no redirects followed.
void TavHttpBuildConnectTxn(const TAV::CStringT<char>& sAuthority, TavHttpTxn& txn);

// Opens `sock` to `sHost`:`nPort`. With an empty proxy host: directly,
// with one attempt, `sBindAddr` as the source address (empty: any), TLS
// when `bSSL` (checked unless `bSkipCertCheck`), and `nTimeoutSec` as the
// connect, send and receive time-out. Otherwise through a CONNECT tunnel
// of the HTTP proxy (no proxy authentication; no source address: the
// proxy path cannot bind one), connecting with `nTimeoutSec`; after the
// tunnel is up the socket gets `nTimeoutSec` as send and receive time-out
// and, when `bSSL`, switches to TLS with the host (checked unless
// `bSkipCertCheck`; `TAV_SSL_DEFAULT_FLAGS`). The socket belongs to no thread afterwards on the
// proxy path. Failure: the connect's, the exchange's or the TLS switch's
// error; `sock` is then closed.
bool TavConnectSocketViaProxyOrDirect(const TAV::CStringT<char>& sProxyHost, int nProxyPort,
                                      const TAV::CStringT<char>& sHost, int nPort,
                                      const TAV::CStringT<char>& sBindAddr, bool bSSL,
                                      bool bSkipCertCheck, int nTimeoutSec, vSocket& sock,
                                      ICopyCallbacks* pCallbacks, TavTermErr& err,
                                      TAV::CStringT<char>& sErr);
