// qz-inet-file-sys.h: `QzInetFileSys`, the base of the file systems that
// reach an online service over HTTP or HTTPS (WebDAV, later the online
// storage services).
//
// The base owns one HTTP target (`TavHttpConnectoid`), one connection and
// one reusable transaction, and gives its subclasses:
//  - the connection URL turned into the target: `ParseUrlSimple` for a
//    service with one fixed HTTPS endpoint, `ParseUrlEtc` for a service
//    reached by a plain and a secure scheme;
//  - whole-file transfers streamed through the current request on
//    descriptor 0 (`UploadBuf`, `CloseUpload`, `DownloadBuf`,
//    `CloseDownload`), each block refreshing the back-off's overall limit,
//    so a transfer that keeps moving never times out and a stalled one does;
//  - stop, callbacks and reconnect handling.
//
// What a subclass does: implement the pure slots (`Clone` returns a new,
// unconnected object); in `ConnectFS` call `InitFS(false)`, copy the
// coordinates, fill the target with one of the parsers, connect and set
// the allow-reconnect flag; in `OpenUpload` start a request whose body it
// streams (body mode 2) and set descriptor 0's record (path, expected
// length); in `OpenDownload` send the request, read the head and set the
// record with the body's length. The base then streams and ends the body.
//
// Thread-safety: one thread uses an object at a time; only `ForceStop` may
// come from another thread, to break a blocked socket operation (which then
// fails).
#pragma once

#include <cstdint>

#include "filesys/qz-file-sys.h"
#include "portable/core/tav-base.h"
#include "portable/core/tav-string.h"
#include "portable/http/tav-http-backoff.h"
#include "portable/http/tav-http-conn.h"
#include "portable/http/tav-http-txn.h"
#include "portable/sys/tav-lock.h"

class QzInetFileSys : public QzFileSys {
 public:
  using QzFileSys::CloseDownload;
  using QzFileSys::CloseUpload;
  using QzFileSys::OpenDownload;
  using QzFileSys::OpenUpload;

  // Builds the members, then `InitFS(true)`.
  QzInetFileSys();
  // Copies the base, the allow-reconnect flag and the target; the
  // connection, the transaction and the transfer state start fresh.
  QzInetFileSys(const QzInetFileSys& src);
  // `InitFS(false)`: an open connection is dropped.
  ~QzInetFileSys() override;

  // Target back to a fresh one; when not from the constructor and
  // connected, the connection is closed abortively; connection and
  // transaction reset; the allow-reconnect flag cleared; the transfer
  // state cleared; then the base's `InitFS`.
  void InitFS(bool bFromConstructor) override;
  // Installs the callbacks on the connection (and its socket), on the
  // back-off and in the base.
  void SetCallbacks(ICopyCallbacks* pCallbacks) override;
  // The bytes moved so far by descriptor 0's transfer (0 without one).
  void CollectProgress(int64_t& nBytes) override;
  // Aborts the connection's socket; callable from any thread.
  void ForceStop(const CStr& sReason) override;
  // Starts the back-off of a new request with the connection's reconnect
  // window (`m_nReconnectSeconds`) and the callbacks.
  void OpenRequest() override;
  // Sends the block as the next part of the current request body; counts
  // it on descriptor 0 and refreshes the back-off. Failure: the socket's.
  bool UploadBuf(const uint8_t* pData, uint32_t nCount, TavTermErr& err, CStr& sErr) override;
  // Without an open transfer: true. Otherwise descriptor 0 is reset; with
  // `bSuccess` the reply head and small body are read (a failure returns
  // false and the transaction stays as it is); without it the connection
  // is dropped. Then the transaction is emptied; true. Subclasses that
  // need the reply override this.
  bool CloseUpload(bool bSuccess, TavTermErr& err, CStr& sErr) override;
  // Up to `nSize` bytes of the reply body; `nRead` 0 at its end. Counts
  // them on descriptor 0 and refreshes the back-off.
  bool DownloadBuf(uint8_t* pBuf, uint32_t nSize, uint32_t& nRead, TavTermErr& err,
                   CStr& sErr) override;
  // With an open transfer: ends the reply; the connection is dropped unless
  // `bSuccess` and every expected byte was read. Descriptor 0 is reset in
  // every case. True (the end of a reply cannot fail here).
  bool CloseDownload(bool bSuccess, TavTermErr& err, CStr& sErr) override;
  // Sets the allow-reconnect flag and the base's.
  void SetAllowReconnect(bool bAllow) override;

  // Fills the target for a service with one fixed HTTPS endpoint: port 443
  // with TLS whatever the URL says, host from the URL, `sPath` the URL's
  // path and extra part without one trailing slash (also appended to the
  // target's URL). Failures (no error kind is set: the caller sets it):
  // "Cannot parse URL " + URL + ": " + text, "URL must have %s:// prefix",
  // "Empty Host Name: " + URL.
  bool ParseUrlSimple(QzConnectInfo& conn, const CStr& sScheme, CStr& sPath, CStr& sErr);
  // Fills the target for a service with a plain and a secure scheme (each
  // compared ignoring case; empty never matches) and their default ports:
  // user, password, TLS (also into `conn.m_bSSL`), the URL's own port or
  // the scheme's, host, and the target's URL ("http://" or "https://",
  // host, ":port" when it is neither default, path). `sPath` is the URL's
  // path without one trailing slash (with `bOfficialSep` a bare "x://"
  // keeps its slashes). Failures: kind 6 "Cannot parse URL " + URL + ": "
  // + text; the password's decryption error; "URL must have %s:// or %s://
  // prefix" and "Host Name cannot be empty" (kind left as it was).
  bool ParseUrlEtc(QzConnectInfo& conn, const CStr& sPlainScheme, int nPlainPort,
                   const CStr& sSecureScheme, int nSecurePort, bool bOfficialSep, CStr& sPath,
                   TavTermErr& err, CStr& sErr);

  // Clears the per-transfer state.
  void ClearXferState();

  TavHttpConnectoid m_target;            // the HTTP target
  // A new OAuth2 access token for the connection (`m_Coords.conn`), for
  // services whose access tokens expire: one another thread or process
  // stored meanwhile (the account manager reloaded), else a refresh with
  // the stored refresh token through the subclass's `GetOAuth2Params`,
  // written back to the account store. Tokens are logged only as MD5
  // digests. Kind 6 "NULL GetAccountManager"; kind 3 "Tokens have been
  // lost, re-Browse with new OAuth" and "Saved Tokens rejected, re-Browse
  // with new OAuth: " + the provider's text (the user must consent again);
  // the store's errors with "QzInetFileSys::GetNewAccessToken: " before.
  bool GetNewAccessTokenCommon(TavTermErr& err, CStr& sErr);

  TavHttpConnection m_conn;              // the one connection
  TavHttpTxn m_txn;                      // the request in flight (uploads, downloads)
  QzExpBackoff m_backoff;                // paces the retries of the current request
  bool m_bInetAllowReconnect = false;    // consulted by the subclasses' request routines
  int32_t m_nParallelDownloadParts = 0;  // must be 0 while `DownloadBuf` runs
  QzAutoCriticalSection m_lock;          // serialises work a subclass shares between threads

 private:
  // The connection options the subclass lets the user choose (boolean
  // properties 124 bad certificates, 126 proxy, 127 system proxy); the
  // others take fixed values, also in the file system's own description.
  void ApplyCapabilityGate(const QzConnectInfo& conn);
  void ResetWholeFileDescr();
};
