// dav-file-sys-request.cpp: the WebDAV file system's request routine and
// its retry policy (dav-file-sys.h).
//
// A request is sent by the HTTP client's send-and-receive loop, which
// already drives authentication exchanges and follows redirects. Around it
// this routine decides, after a failure, whether the same request is worth
// sending again: network failures (when reconnecting is allowed), 429
// ("Too Many Requests") and 503 with "Retry-After" wait on the back-off and
// go again, at most `kMaxAttempts` attempts within the back-off's overall
// limit; a back-off that gives up marks the file system abandoned, so that
// the jobs above it stop instead of failing item by item. Streamed
// requests (uploads, downloads) cannot be replayed: their caller holds the
// body, so they fail on the first error.
#include "backends/webdav/dav-file-sys.h"

#include "portable/http/tav-http-client.h"

namespace {

using CStr = TAV::CStringT<char>;

// Kinds that end the request at once: a TLS failure, a full disk, memory,
// a stop and a back-off that already gave up.
bool IsFinalKind(TavErrType e) { return e == 5 || e == 10 || e == 11 || e == 13 || e == 14; }

}  // namespace

bool DavFileSysTavSock::RetryAfterFailure(TavHttpTxn& txn, bool bStreamed, TavTermErr& err,
                                          CStr& sErr) {
  if (m_pCallbacks && m_pCallbacks->cbShouldStop(err, sErr)) {
    m_conn.Disconnect(true);
    return false;
  }
  if (err == TavTErr_Network && m_bInetAllowReconnect) {
    m_conn.Disconnect(true);
    if (!m_backoff.Wait(m_sServerA, sErr, err, sErr)) {
      m_bAbandoned = true;
      return false;
    }
    return !bStreamed;
  }
  if (IsFinalKind(err)) {
    m_conn.Disconnect(true);
    return false;
  }
  const bool bRetryAfter = txn.m_nStatus == 503 && !txn.GetRecvHeader("retry-after").IsEmpty() &&
                           m_conn.m_sProxyHostA.IsEmpty();
  if (txn.m_nStatus == 503 && !m_conn.m_sProxyHostA.IsEmpty()) {
    err = TavTErr_Network;
    sErr = "Proxy reported Connection error: " + txn.m_sReasonA;
    return false;
  }
  if (txn.m_nStatus == 429 || bRetryAfter) {
    if (bStreamed) {
      err = TavTErr_Network;
      return false;
    }
    if (!m_backoff.Wait(m_sServerA, sErr, err, sErr)) {
      m_bAbandoned = true;
      return false;
    }
    return true;
  }
  return false;
}

bool DavFileSysTavSock::DavRequest(TavHttpTxn& txn, TavTermErr& err, CStr& sErr) {
  if (!m_bConnected) {
    err = TavTErr_Failure;
    sErr = "WebDAV FS is not connected";
    return false;
  }
  if (txn.m_sUriA.IsEmpty()) txn.m_sUriA = "/";
  CStr& sOtp = m_Coords.conn.m_nonper.m_sOneTimePasswordA;
  if (!sOtp.IsEmpty()) {
    // A one-time code is good for one request only.
    txn.m_reqHeaders.SetOutHeader("x-tav-auth-alt-otp", sOtp);
    txn.m_reqHeaders.SetOutHeader("x-tav-auth-alt-memorize", "1");
    sOtp.Empty();
  }
  const bool bStreamed =
      txn.m_nReqBodyMode == TavBody_CallSeq || txn.m_nRespBodyMode == TavBody_CallSeq;
  if (!bStreamed) OpenRequest();
  for (int nAttempt = 1;; ++nAttempt) {
    if (TavHttpSendReceive(m_conn, txn, err, sErr)) break;
    if (!RetryAfterFailure(txn, bStreamed, err, sErr)) return false;
    if (nAttempt >= kMaxAttempts) {
      sErr += "; DavRequest: Too many retries";
      if (m_pCallbacks) m_pCallbacks->cbLog(2, sErr, nullptr);
      return false;
    }
  }
  m_bAbandoned = false;
  m_backoff.Recover();
  if (m_sServerDescrA.IsEmpty()) m_sServerDescrA = txn.GetRecvHeader("server");
  if (m_sDavHeader.IsEmpty()) m_sDavHeader = txn.GetRecvHeader("dav");
  return true;
}

bool DavFileSysTavSock::DavRequestXml(TavHttpTxn& txn, TavTermErr& err, CStr& sErr) {
  txn.m_nRespBodyMode = TavBody_Str;
  txn.m_reqHeaders.SetOutHeader("Accept", "text/xml, application/xml");
  if (!txn.m_sSendBodyStrA.IsEmpty()) {
    txn.m_reqHeaders.SetOutHeader("Content-Type", "text/xml; charset=\"utf-8\"");
  }
  return DavRequest(txn, err, sErr);
}
