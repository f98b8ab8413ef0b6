// tav-socket-tls.h: TLS on a connected `vSocket`: the switch to TLS as a
// client (server name, cipher list, certificate checks, session reuse) or
// as a server, the session key under which client sessions are stored, the
// explicit resumption of another socket's session, and the name of the
// protocol and cipher in use.
//
//   vSocket s;  // connected in the clear
//   if (!TavSocketSwitchClientToSecure(s, "example.org", "", TAV_SSL_DEFAULT_FLAGS, err, sErr))
//     return false;                        // s is disconnected now
//   TavSocketGetSSLMode(s);                // "TLS1.3 TLS_AES_256_GCM_SHA384"
//
// Whatever the flags say, a client connection offers nothing older than
// TLS 1.2, and flag 0x20 applies the TLS library's default cipher list
// (`TAV_SSL_DEFAULT_CIPHERS`, tav-tls-lib.h), which holds no RC4, DES,
// export or MD5 suites.
//
// Own-server mode (flag `TAV_SSL_OWN_SERVER_CHECK`): besides the roots of
// the context, a chain whose root certificate has one of the pinned SHA-256
// fingerprints of `TavOwnServerTrust` is trusted, but only for hosts under
// one of its name suffixes. The pin replaces a trusted root and nothing
// more: the certificate must still name the host and be within its
// validity.
//
// Reads and writes of a TLS socket, and the TLS shutdown at disconnect,
// are the socket's own (tav-socket.h); they start working through the TLS
// connection once a switch succeeded.
//
// Thread-safety: the switches run on the socket's owner thread and block it
// for the handshake (each read and write bounded by the descriptor's
// time-outs). Client sessions are stored per TLS context under
// `g_SSLSessionCacheLock`. `TavOwnServerTrust` is set by a program before
// its first TLS connection.
#pragma once

#include <openssl/ssl.h>

#include <cstdint>

#include "portable/core/tav-array.h"
#include "portable/core/tav-base.h"
#include "portable/core/tav-string.h"
#include "portable/net/tav-socket.h"
#include "portable/net/tav-tls-lib.h"
#include "portable/net/tav-tls-server-params.h"

// What own-server mode trusts beyond the context's roots: the name
// suffixes of the deployment's own servers (".name", compared ignoring
// case) and the SHA-256 fingerprints (64 lowercase hexadecimal digits) of
// the roots of their certificate chains. Both empty by default: own-server
// mode then checks like the ordinary mode, with verification during the
// handshake.
struct TavOwnServerTrust {
  TAV::CTavArray<TAV::CStringT<char>> m_arrSuffixes;
  TAV::CTavArray<TAV::CStringT<char>> m_arrRootFingerprints;
};
extern TavOwnServerTrust g_ssl_own_server_trust;

// Switches the connected socket to TLS as a client of `sHost` (the name to
// verify and to send as server name; an IP address sends none), with the
// client certificate and its private key from the PEM file
// `sClientCertFile` (empty: none) and the TLS check flags `nFlags`. The
// socket's context is the shared client context unless one was set. On
// success the socket's TLS flag is set. Failure disconnects the socket
// abortively and resets it; kinds: 4 for transport failures of the
// handshake and a refused explicit resumption ("explicit session reuse
// failed"), 5 for a failed certificate check (the check's text) and other
// handshake failures ("Connecting to %s: Cannot switch to TLS mode: rc=%d
// err=%d t=%s"), 2 for a refused client certificate ("server private key
// check failed", "Client certificate is required for this connection")
// or cipher list, 6 and 11 for local faults.
bool TavSocketSwitchClientToSecure(vSocket& s, const TAV::CStringT<char>& sHost,
                                   const TAV::CStringT<char>& sClientCertFile, uint32_t nFlags,
                                   TavTermErr& err, TAV::CStringT<char>& sErr);
// The same with `TAV_SSL_DEFAULT_FLAGS` (0x330).
bool TavSocketSwitchClientToSecure(vSocket& s, const TAV::CStringT<char>& sHost,
                                   const TAV::CStringT<char>& sClientCertFile, TavTermErr& err,
                                   TAV::CStringT<char>& sErr);

// Switches the accepted socket to TLS as the server of `pParams` (its
// context when it has one, else the shared client context; its certificate
// and key for this connection). Retries the handshake while it wants data,
// until the receive time-out has passed. Failures, with a disconnect:
// "NULL SSL Server params", "Cannot init SSL: ...", "Cannot create new SSL
// session" (11), "Cannot create new BIO", "NULL server certificate", "NULL
// server private key", "SSL_use_certificate() failed",
// "SSL_use_RSAPrivateKey() failed" (6), "SSL negotiation failed, socket
// closed" (9), "Timeout when accepting" (4). Without a disconnect (the
// caller closes): a stop request of the socket's callbacks (their error),
// a system error ("SSL accepting bc=%d se=%d"), "SSL accept error: bc=%d
// err=%d t=%s" (9). The connection writes its records through a writer of
// its own (tav-socket-send-behind.h): every send hands them on before it
// returns, a large one to the writer's thread.
bool TavSocketSwitchServerToSecure(vSocket& s, const TavSSLserverParams* pParams, TavTermErr& err,
                                   TAV::CStringT<char>& sErr);

// "<host>:<ip address>:<port>" of the connection; empty without a host name.
TAV::CStringT<char> TavSocketGetSSLSessionKey(const vSocket& s);

// Makes the next client switch of `s` resume the current TLS session of
// `other` (a counted reference, released by that switch). Failures: "session
// reuse: null SSL instance in other socket", "No SSL session is available
// in other socket".
bool TavSocketReuseSSLSession(vSocket& s, const vSocket& other, TAV::CStringT<char>& sErr);

// "plaintext" without a TLS connection, "no session" before a handshake,
// else the protocol name ("TLS1.2", "TLS1.3" ...), a blank and the cipher
// name ("bad cipher" when none is current).
TAV::CStringT<char> TavSocketGetSSLMode(const vSocket& s);
