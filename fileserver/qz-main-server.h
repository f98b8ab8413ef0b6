// qz-main-server.h: the request router of the file server
// (`QzMainHttpConnectServer`) and the accept server that makes one router
// per accepted connection (`QzMainHttpAcceptServer`).
//
// The file server listens on a plain and a TLS port (43333 by default,
// loopback only unless the settings say otherwise). For every request of a
// connection the HTTP request loop (portable/http/tav-http-connect-server.h)
// calls `ProcessRequest`, which answers a few requests itself and hands
// the rest on, in this order (the first route that matches serves):
//   - an empty method: 400 "Method is empty";
//   - GET "/": 200 "OK" (the liveness check, which carries nothing);
//   - a plain (not TLS) request from a peer that is not on loopback, unless
//     the setting `QztpAllowPlainRemote` is on: 403 "Plain connections
//     from other computers are refused: connect with TLS", before every
//     route below (logins, ticket keys and files never cross the network
//     in clear; loopback clients speak plain as before);
//   - "/Z_time_checker...": 200 with the time in seconds since 1970;
//   - POST "/Med...": the mediator's storage operations, only from a
//     mediator address (500 "Only Mediator may call MedDiskUsage, not "
//     + peer otherwise); the operations are qz-storage-ops.h's;
//   - no session id and "/web-ui..." (the target as the browser sent it):
//     the browser tunnel (qz-browser-tunnel.h);
//   - the request is normalised (`QzGetNormalizeUrlVerb`: a POST's verb is
//     its path, its path the header "uri");
//   - "/tav-stats...": status pages for administrators (qz-status-pages.h);
//   - "/crash-" and "/assert-" + `DiagnosticPathToken` (a GET or any
//     method but POST, whose path is a file's): the diagnostic paths. They
//     exist only while the settings name a token (none by default), and
//     answer only an administrator on this computer: the request comes
//     from loopback (the connection's peer and the client address both)
//     and the kernel reports the peer's socket as owned by root or a
//     member of "sudo" (qz-peer-cred.h). The banner is logged at level 0;
//     "/assert-" then reports an assertion at `QzDiagnosticAssertLevel`:
//     a debug build ends there, a release build logs it and answers 200.
//     Any other such request whose path begins "/crash-" or "/assert-" is
//     404 "not found", so nothing tells whether a token is set;
//   - "PING": 200 "OK";
//   - a "manage-method" header: the management hook
//     (`g_pQzServerProcessManageRequest`; 500 without one);
//   - no session id and "/link...": public links (qz-public-links.h); a
//     failure is an HTML page with status 200 showing the text;
//   - on an official forwarder: 525 for file verbs;
//   - everything else: a QZTP transaction (qz-txn-entry.h).
// Every reply's reason text has its CR and LF replaced by "_". Every
// server counts the requests of the status pages, PING, the browser
// tunnel, public links and QZTP transactions with their bytes
// (`TavCountServedTxn`, which "/tav-stats" shows); an official forwarder
// or storage server also per client address and client program.
//
// Settings: `MediatorIpAddrs`, the mediator's IPv4 addresses (process-wide,
// empty unless set); `DiagnosticPathToken` and `QztpAllowPlainRemote` are
// fields of the server settings (`g_server.Settings`, "settings.tix"),
// read under the store's lock by the requests that need them.
//
// Thread-safety: every connection runs on its own thread; the settings are
// guarded by a lock and may be read from any thread.
#pragma once

#include "portable/core/tav-array.h"
#include "portable/core/tav-string.h"
#include "portable/http/tav-http-connect-server.h"
#include "portable/http/tav-http-server-auth.h"
#include "portable/http/tav-http-server-txn.h"
#include "portable/net/tav-socket.h"

// The management interface of the server program: same arguments and
// meaning as `QzMainHttpConnectServer::ProcessRequest`; it sends its own
// reply. Null unless the program installs it at start-up.
using QzServerProcessManageRequestFn = bool (*)(TavHttpServerTxn& txn, vSocket& sock,
                                                QzServAuthSession& auth, TavTermErr& err,
                                                TAV::CStringT<char>& sErr);
extern QzServerProcessManageRequestFn g_pQzServerProcessManageRequest;

// `MediatorIpAddrs`: replaces the list; any thread.
void QzSetMediatorIpAddrs(const TAV::CTavArray<TAV::CStringT<char>>& addrs);
// True when `sAddr` equals one of `MediatorIpAddrs` exactly (no
// resolution, no normalisation, no prefixes).
bool QzIsMediatorIpAddr(const TAV::CStringT<char>& sAddr);

// Whether this is a release build (NDEBUG).
#ifdef NDEBUG
inline constexpr bool kQzReleaseBuild = true;
#else
inline constexpr bool kQzReleaseBuild = false;
#endif
// The level at which the "/assert-" path reports its assertion: 1 (fatal:
// the process ends, as a failed check would, for trying the crash
// reporting) only in a debug build; 0 in a release build, which logs it
// and goes on serving, so that no request ends a shipped server.
int QzDiagnosticAssertLevel(bool bReleaseBuild);

// True when `sAddr` is a loopback address text ("127.x.x.x", "::1",
// "::ffff:127.x.x.x").
bool QzIsLoopbackAddr(const TAV::CStringT<char>& sAddr);

class QzMainHttpConnectServer : public TavHttpConnectServer {
 public:
  explicit QzMainHttpConnectServer(const TAV::CStringT<char>& sName)
      : TavHttpConnectServer(sName) {}
  ~QzMainHttpConnectServer() override = default;

  // Routes one request (see the file comment). True when the connection
  // may go on; false ends it (the handler's or the send's error).
  bool ProcessRequest(TavHttpServerTxn& txn, vSocket& sock, QzServAuthSession& auth,
                      TavTermErr& err, TAV::CStringT<char>& sErr) override;
  // Does nothing: the sessions live in the registry, not the connection.
  void OnExit(QzServAuthSession& auth) override;

 private:
  bool RouteSpecial(TavHttpServerTxn& txn, vSocket& sock, QzServAuthSession& auth, bool& bDone,
                    TavTermErr& err, TAV::CStringT<char>& sErr);
  bool ReplyStatus(TavHttpServerTxn& txn, vSocket& sock, int nStatus, TavErrType eKind,
                   const TAV::CStringT<char>& sReason, TavTermErr& err, TAV::CStringT<char>& sErr);
  bool FromLoopback(const TavHttpServerTxn& txn) const;
  bool RouteDiagnostic(TavHttpServerTxn& txn, vSocket& sock, bool& bDone, TavTermErr& err,
                       TAV::CStringT<char>& sErr);
  bool RouteLink(TavHttpServerTxn& txn, vSocket& sock, TavTermErr& err, TAV::CStringT<char>& sErr);
  void Log(int nLevel, const TAV::CStringT<char>& sText);
  void CountOutgoing(TavHttpServerTxn& txn, bool bStats, bool bResult,
                     const TAV::CStringT<char>& sErr);
  // The tree root's progress object (the process root's before the node
  // has a tree).
  QzServerProgress* Progress();
};

// The accept server of the file server: one `QzMainHttpConnectServer` per
// accepted connection. The daemon names it "FileServer" (plain) or
// "SecServer" (TLS, with `m_pSSLParams`), and sets its port and its
// loopback-only flag from the settings ("QztpFilePort",
// "QztpFileLocalOnly": 43333 and on by default).
class QzMainHttpAcceptServer : public TavHttpAcceptServer {
 public:
  explicit QzMainHttpAcceptServer(const TAV::CStringT<char>& sName);
  bool AcceptFork(vSocket& accepted, TavTermErr& err, TAV::CStringT<char>& sErr) override;
};
