// tav-http-client.cpp: the transaction entry points: one-shot
// transactions, a transaction on a connection that stays open, and opening
// a connection (fresh or from a pool) for a streamed request.
//
// Each entry point parses the target's URL and makes the target and the
// transaction agree with it (host, port, TLS flag, URI) before the
// connection is opened; the send-and-receive loop then does the rest.
// Every entry point also installs that loop as the one the connection's
// CONNECT exchanges with HTTP proxies run, so no caller has to.
#include "portable/http/tav-http-client.h"

#include "portable/files/tav-file-io.h"
#include "portable/formats/tav-url.h"
#include "portable/http/tav-http-proxy.h"
#include "portable/sys/tav-lock.h"

using CStr = TAV::CStringT<char>;

namespace {

constexpr const char kFilePrefix[] = "file://";
constexpr int kFilePrefixLen = sizeof(kFilePrefix) - 1;

void InstallLoop() { TavHttpSetSendReceiveHook(&TavHttpSendReceive); }

// The loop is there for connections made before any entry point ran, too.
[[maybe_unused]] const bool g_bLoopInstalled = (InstallLoop(), true);

bool IsHttpScheme(const UrlParts& url) {
  return url.m_sScheme == "http" || url.m_sScheme == "https";
}

// The target's host, port and TLS flag and the transaction's URI from the
// parsed URL (an http or https one).
void PrepareFromUrl(const UrlParts& url, TavHttpConnectoid& target, TavHttpTxn& txn) {
  txn.m_sUriA = url.GetPathAndExtra();
  if (txn.m_sUriA.IsEmpty()) txn.m_sUriA = "/";
  target.m_sHostA = url.m_sServer;
  target.m_nPort = url.GetEffectivePort();
  target.m_bSSL = url.m_sScheme == "https";
}

bool Fail(TavErrType eKind, const CStr& sText, TavTermErr& err, CStr& sErr) {
  err = eKind;
  sErr = sText;
  return false;
}

bool ReadLocalFileUrl(TavHttpTxn& txn, const CStr& sUrl, TavHttpLocalFile eLocal, TavTermErr& err,
                      CStr& sErr) {
  if (eLocal != TavHttp_AllowLocalFile)
    return Fail(TavTErr_Failure, "Local file URL refused: " + TavQuoteUrlForText(sUrl), err, sErr);
  if (sUrl.GetLength() < kFilePrefixLen || !sUrl.Left(kFilePrefixLen).IsEqualNoCase(kFilePrefix))
    return Fail(TavTErr_Failure, "Bad File URL: " + TavQuoteUrlForText(sUrl), err, sErr);
  if (!QzReadFileIntoString(sUrl.Mid(kFilePrefixLen), kTavHttpMaxLocalFile, txn.m_sRecvBodyStrA,
                            err, sErr)) {
    sErr = "Reading file://: " + sErr;
    return false;
  }
  return true;
}

}  // namespace

bool DoTavHttpConnTxnAndClose(TavHttpTxn& txn, TavHttpConnectoid& target, TavHttpConnection& conn,
                              ICopyCallbacks* pCallbacks, TavTermErr& err, CStr& sErr,
                              TavHttpLocalFile eLocal) {
  InstallLoop();
  txn.m_respHeaders.Empty();
  txn.m_respCookies.Empty();
  UrlParts url;
  if (!TavParseUrl(target.m_sUrlA, url, err, sErr))
    return Fail(TavTErr_Failure,
                "Cannot parse URL " + TavQuoteUrlForText(target.m_sUrlA) + ": " + sErr, err, sErr);
  if (url.m_sScheme == "file") return ReadLocalFileUrl(txn, target.m_sUrlA, eLocal, err, sErr);
  if (!IsHttpScheme(url))
    return Fail(TavTErr_Failure,
                "DoTavHttpTxnAndClose bad URL: " + TavQuoteUrlForText(target.m_sUrlA), err, sErr);
  PrepareFromUrl(url, target, txn);
  conn.Init();
  if (!conn.ConnectHttp(target, pCallbacks, err, sErr)) {
    conn.m_sock.DisconnectSilent();
    return false;
  }
  bool bOk = TavHttpSendReceiveTxn(txn, conn, err, sErr);
  conn.m_sock.DisconnectSilent();
  return bOk;
}

bool DoTavHttpTxnAndClose(TavHttpTxn& txn, TavHttpConnectoid& target, ICopyCallbacks* pCallbacks,
                          TavTermErr& err, CStr& sErr, TavHttpLocalFile eLocal) {
  TavHttpConnection conn;
  return DoTavHttpConnTxnAndClose(txn, target, conn, pCallbacks, err, sErr, eLocal);
}

bool DoTavHttpTxnAndCloseTryBoth(TavHttpTxn& txn, TavHttpConnectoid& target,
                                 ICopyCallbacks* pCallbacks, TavTermErr& err, CStr& sErr) {
  target.m_bUseWinInet = false;
  bool bOk = DoTavHttpTxnAndClose(txn, target, pCallbacks, err, sErr);
  if (pCallbacks) {
    CStr sLine;
    if (bOk)
      sLine = "DoTavHttpTxnAndCloseTryBoth: Native transaction OK";
    else
      sLine.Format("DoTavHttpTxnAndCloseTryBoth: Native transaction failed: %s",
                   static_cast<const char*>(sErr));
    pCallbacks->cbLog(2, sLine, nullptr);
  }
  return bOk;
}

bool DoTavHttpTxnAndCloseWithRetry(TavHttpTxn& txn, TavHttpConnectoid& target, int nRetries,
                                   int nConnectTimeoutSec, ICopyCallbacks* pCallbacks,
                                   TavTermErr& err, CStr& sErr) {
  target.m_nRetries = nRetries;
  target.m_nConnectTimeoutSec = nConnectTimeoutSec;
  return DoTavHttpTxnAndClose(txn, target, pCallbacks, err, sErr);
}

bool DoTavHttpNoClose(TavHttpConnectoid& target, TavHttpConnection& conn, TavHttpTxn& txn,
                      ICopyCallbacks* pCallbacks, TavTermErr& err, CStr& sErr) {
  InstallLoop();
  const CStr sQuoted = TavQuoteUrlForText(target.m_sUrlA);
  if (pCallbacks) {
    CStr sProxy;
    {
      // The proxy text is copied under the lock: a settings change on
      // another thread must not be read half-written.
      QzCritSecLock lock(g_proxy_lock, "DoTavHttpNoClose");
      sProxy = g_proxy_info.StrA();
    }
    CStr sLine;
    sLine.Format("DoTavHttpNoClose: url=%s proxy=%s", static_cast<const char*>(sQuoted),
                 static_cast<const char*>(sProxy));
    pCallbacks->cbLog(5, sLine, nullptr);
  }
  UrlParts url;
  if (!TavParseUrl(target.m_sUrlA, url, err, sErr))
    return Fail(TavTErr_Failure, "Cannot parse URL " + sQuoted + ": " + sErr, err, sErr);
  if (!IsHttpScheme(url)) return Fail(TavTErr_Failure, "Bad URL " + sQuoted, err, sErr);
  PrepareFromUrl(url, target, txn);
  if (!conn.ConnectHttp(target, pCallbacks, err, sErr)) {
    if (pCallbacks) pCallbacks->cbLog(2, "Cannot Connect to " + sQuoted + ": " + sErr, nullptr);
    return false;
  }
  if (!TavHttpSendReceiveTxn(txn, conn, err, sErr)) {
    if (pCallbacks) pCallbacks->cbLog(2, "Cannot SendRecv to " + sQuoted + ": " + sErr, nullptr);
    return false;
  }
  return true;
}

bool TavHttpOpenConn(TavHttpConnectoid& target, TavHttpConnection& conn, TavHttpTxn& txn,
                     ICopyCallbacks* pCallbacks, TavTermErr& err, CStr& sErr) {
  InstallLoop();
  UrlParts url;
  if (!TavParseUrl(target.m_sUrlA, url, err, sErr) || !IsHttpScheme(url))
    return Fail(TavTErr_Failure, "Cannot crack URL " + TavQuoteUrlForText(target.m_sUrlA), err,
                sErr);
  PrepareFromUrl(url, target, txn);
  return conn.ConnectHttp(target, pCallbacks, err, sErr);
}

bool TavHttpOpenConnFromPool(TavHttpConnectoid& target, TAV::CTavAutoPtr<TavHttpConnection>& pConn,
                             TavHttpConnectionPool& pool, bool& bFromPool, TavHttpTxn& txn,
                             ICopyCallbacks* pCallbacks, TavTermErr& err, CStr& sErr) {
  InstallLoop();
  bFromPool = false;
  UrlParts url;
  if (!TavParseUrl(target.m_sUrlA, url, err, sErr) || !IsHttpScheme(url))
    return Fail(TavTErr_Failure, "Cannot crack URL " + TavQuoteUrlForText(target.m_sUrlA), err,
                sErr);
  PrepareFromUrl(url, target, txn);
  pool.GetConnection(target, pConn, bFromPool);
  if (pConn->IsConnected()) {
    pConn->SetCallbacks(pCallbacks);
    return true;
  }
  return pConn->ConnectHttp(target, pCallbacks, err, sErr);
}
