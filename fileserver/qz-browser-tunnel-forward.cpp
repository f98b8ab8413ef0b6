// qz-browser-tunnel-forward.cpp: requests of the browser tunnel that a
// service on this computer answers: "jobs", handed whole to the job server
// on the loopback address, and the explorer's method calls, answered by
// the user's method services.
#include <atomic>
#include <cstdio>

#include "fileserver/qz-browser-tunnel-internal.h"
#include "fileserver/qz-impersonate.h"
#include "fileserver/qz-txn-entry.h"
#include "portable/core/tav-string-util.h"
#include "portable/http/tav-http-txn.h"
#include "portable/net/tav-socket-tunnel.h"

using CStr = TAV::CStringT<char>;

namespace {

const char kJobHost[] = "127.0.0.1";
constexpr uint32_t kJobPort = 33556;
std::atomic<uint32_t> g_nJobPort{kJobPort};
// The largest explorer call read: an upload block of 16 MiB in Base64 with
// its envelope.
constexpr int64_t kQzExplorerMaxCall = 32ll << 20;

CStr Clean(CStr s, bool bName) {
  TavNeutralizeNonAllowedHttpHeadChars(s, bName);
  return s;
}

// The head the job server gets: the browser's request line and headers,
// with our own forwarding headers in place of any the browser sent.
CStr ForwardedHead(const TavHttpServerTxn& txn, bool bTls) {
  CStr sHead = txn.m_sMethodA + " " + txn.m_sUriA + " HTTP/1.1\r\n";
  sHead += txn.m_bCloseAfterResponse ? "Connection: close\r\n" : "Connection: keep-alive\r\n";
  if (txn.m_nRecvContentLength == -2) {
    sHead += "Transfer-Encoding: chunked\r\n";
  } else if (txn.m_nRecvContentLength >= 0) {
    CStr s;
    s.Format("Content-Length: %lld\r\n", static_cast<long long>(txn.m_nRecvContentLength));
    sHead += s;
  }
  for (__POSITION* pos = txn.m_inHeaders.GetHeadPosition(); pos != nullptr;) {
    const CTavHttpHeader& h = txn.m_inHeaders.GetValueAt(pos);
    txn.m_inHeaders.GetNext(pos);
    if (h.m_sNameA.CompareNoCase("X-Forwarded-For") == 0 ||
        h.m_sNameA.CompareNoCase("X-Forwarded-By") == 0 ||
        h.m_sNameA.CompareNoCase("X-Forwarded-SSL") == 0)
      continue;
    sHead += Clean(h.m_sNameA, true) + ": " + Clean(h.m_sValueA, false) + "\r\n";
  }
  sHead += "X-Forwarded-For: " + txn.m_sClientIpA + "\r\n";
  sHead += CStr("X-Forwarded-SSL: ") + (bTls ? "1" : "0") + "\r\n";
  sHead += "X-Forwarded-By: " + txn.m_sLocalHostPortA + "\r\n\r\n";
  return sHead;
}

}  // namespace

void QzSetWebUiJobPortForTests(uint32_t nPort) { g_nJobPort = nPort != 0 ? nPort : kJobPort; }

bool QzWebUiJobs(QzWebUiRequest& r) {
  vSocket job;
  if (!job.ConnectSock(kJobHost, "", g_nJobPort.load(), "", false, false, 0, 10, 10, 90, nullptr, r.err,
                       r.sErr)) {
    r.Log(1, "  > CONNECT-INT ERR=" + r.sErr);
    if (r.err == TavTErr_Network)
      return r.HtmlError("Job Server is not running. To start it, select Tools->Advanced->Jobs Web UI");
    return r.HtmlError(CStr("Cannot connect ") + kJobHost + ": " + r.sErr);
  }
  const CStr sHead = ForwardedHead(r.txn, r.sock.GetSSLflag());
  if (!job.SendString(sHead, r.err, r.sErr)) {
    r.Log(1, "  > SEND-INT-HEAD ERR=" + r.sErr);
    return r.StatusError(500, r.sErr);
  }
  CStr sBody;
  if (r.txn.m_bRecvBodyDone) {
    sBody = r.txn.m_sRecvBodyStrA;
  } else if (!r.txn.RecvPartialBufferedBody(r.sock, sBody, r.err, r.sErr)) {
    return r.StatusError(500, r.sErr);
  }
  if (!sBody.IsEmpty() && !job.SendString(sBody, r.err, r.sErr)) {
    r.Log(1, "  > SEND-INT-BODY ERR=" + r.sErr);
    return r.StatusError(500, r.sErr);
  }
  if (!job.Flush(r.err, r.sErr)) {
    r.sErr = "Cannot flush Headers: " + r.sErr;
    r.Log(1, "  > SEND-INT-FLUSH ERR=" + r.sErr);
    return r.StatusError(500, r.sErr);
  }
  CTime tNow;
  unsigned long long nRecd = 0, nSent = 0;
  const bool bOk = QzRunSocketTunnel(r.sock, job, nullptr, "", tNow, &nRecd, &nSent, r.pProgress,
                                     r.err, r.sErr);
  job.DisconnectOnly(true);
  if (bOk) {
    r.Log(2, "<<< OK ip=" + r.sock.GetHostName());
    // The job server's answers went through the relay: the connection is
    // its until it closed, so ours ends with it.
    r.txn.m_bCloseAfterResponse = true;
    return true;
  }
  if (r.sErr.Find("reset by remote machine") >= 0) r.sErr = "CLOSED";
  r.sErr = "Tunneling: " + r.sErr;
  r.Log(1, "<<< err=" + r.sErr);
  return r.HtmlError(r.sErr);
}

bool QzWebUiExplorerCall(QzWebUiRequest& r) {
  if (r.txn.m_sMethodA.CompareNoCase("POST") != 0 || r.sTailUri.CompareNoCase("/api") != 0)
    return r.StatusError(403, "Forbidden");
  if (g_pLoadServerAccountsIfChanged != nullptr) {
    bool bChanged = false;
    g_pLoadServerAccountsIfChanged(r.acct, bChanged);
  }
  // A call of 512 KiB or more (an upload block) is still in the socket:
  // it is read whole, within the bound of the largest call the services
  // take (a 16 MiB block in Base64).
  if (!r.txn.m_bRecvBodyDone) {
    if (r.txn.m_nRecvContentLength > kQzExplorerMaxCall)
      return r.StatusError(413, "Request Entity Too Large");
    r.txn.m_bBodyAuthenticated = true;
    r.txn.m_nRecvBodyDecodedMax = kQzExplorerMaxCall;
    if (!r.txn.ReadBodyToMemory(r.sock, r.err, r.sErr)) {
      // The reader has answered what it could and the connection ends.
      r.sErr = "Reading the explorer's call: " + r.sErr;
      r.Log(1, r.sErr);
      return false;
    }
  }
  // The files are the server user's: the calls (and the file operations'
  // threads they start, which take the calling thread's ids) run as its
  // system account, never with the daemon's own rights when that cannot
  // be taken.
  QzThreadImpersonationScope impersonation;
  if (!FsImpersonateThread(r.acct, r.pProgress, r.err, r.sErr)) {
    r.Log(2, "Impersonation: " + r.sErr);
    return r.StatusError(403, "Impersonation: " + r.sErr);
  }
  CStr sReply;
  int32_t nCode = 0;
  if (!r.spUser->Services.Call(r.txn.m_sRecvBodyStrA, sReply, nCode, r.err, r.sErr)) {
    if (nCode == kJsonRpcInvalidRequest) return r.StatusError(400, "Bad Request: " + r.sErr);
    return r.StatusError(500, "Internal Server Error:" + r.sErr);
  }
  CTavHttpHeaders headers;
  headers.SetOutHeader("Content-Type", "application/json");
  return r.txn.SendRespHeaderBody(200, "OK", headers, sReply, r.sock, r.err, r.sErr);
}
