// qztp-conn-info.h: `QztpConnInfo`, the parameters of one transfer-protocol
// connection, and its conversion into an HTTP target.
//
// The caller fills one before `QztpTransport::PrepareTransport`. The
// password is held only in its garbled form (encrypted under the master
// password, portable/crypto/tav-password.h): `SetPwd` stores, `GetPwd`
// gives it back in clear for the one moment a request needs it.
//
//   QztpConnInfo ci;
//   ci.m_sUrlA = "qztps://mac1.john.zemo/";
//   ci.m_sUserIdA = "john";
//   ci.SetPwd(sPassword);
//   ci.m_bSSL = true;
//
// `m_nTimeoutSec` is the caller's network time-out: no wait of the
// transport on the network (connect, TLS handshake, send, receive, the
// back-off of its retries) is longer than it, so a server that went silent
// gives an error within it instead of a hang. It is never stored or sent.
//
// `StrA` is the log form: it never shows the password, and the private
// key only as its MD5.
//
// Thread-safety: a plain value, used by one thread at a time.
#pragma once

#include <cstdint>

#include "portable/core/tav-base.h"
#include "portable/core/tav-string.h"
#include "portable/http/tav-http-txn.h"

class QztpConnInfo {
 public:
  QztpConnInfo() = default;
  QztpConnInfo(const QztpConnInfo&) = default;
  QztpConnInfo& operator=(const QztpConnInfo&) = default;

  // Decrypts `m_sPasswordEncA` into `sPassword` (empty for an empty
  // store). Failure: the decryption's kind and text.
  bool GetPassword(TAV::CStringT<char>& sPassword, TavTermErr& err,
                   TAV::CStringT<char>& sErr) const;
  // The clear password; empty, with the soft report "bDec", when it does
  // not decrypt.
  TAV::CStringT<char> GetPwd() const;
  // Stores the password garbled; true when the stored text changed. A
  // failed encryption is the soft report "rc" and changes nothing.
  bool SetPwd(const TAV::CStringT<char>& sPassword);
  // "url=%s userid=%s", then " pass=..." when a password is stored, then
  // " hash(PrivateKey)=%s" (MD5 hex) when a private key is set.
  TAV::CStringT<char> StrA() const;

  TAV::CStringT<char> m_sUrlA;          // "qztps://" host and path
  TAV::CStringT<char> m_sUserIdA;       // this device's user ("fr-user", HTTP user)
  TAV::CStringT<char> m_sPasswordEncA;  // garbled password; never in clear
  TAV::CStringT<char> m_sHostA;         // when set: replaces the URL's host, with m_nPort
  int32_t m_nPort = 0;
  bool m_bSSL = false;                 // TLS
  bool m_bIgnoreBadCerts = false;      // accept any server certificate
  bool m_bUseProxy = true;             // the system proxy may be used
  bool m_bQztpPlainDirect = false;     // plain HTTP on a direct private-address connection
  TAV::CStringT<char> m_sPrivateKeyA;  // private key text; logged only hashed
  bool m_bOtpCanDo = false;            // the caller can answer a one-time-password challenge
  int32_t m_nTimeoutSec = 0;           // longest network wait in seconds; 0 or less: no cap
};

// `nSeconds`, or the connection's time-out when that is set and shorter.
int QzCapToConnTimeout(const QztpConnInfo& ci, int nSeconds);

// Fills `target` from `ci`: URL, user id, clear password, TLS flag,
// certificate-skip flag (`m_bIgnoreBadCerts`), proxy flag; when `m_sHostA`
// is set also host and port.
void QzQztpConnToHttpConn(const QztpConnInfo& ci, TavHttpConnectoid& target);
