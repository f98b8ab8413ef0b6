// tav-http-recv-resp.cpp: the status line, the response as a whole (header,
// in-memory body, cookies, log line) and the status decision.
//
// The reader runs in named steps: read a head (again after an interim 100),
// decide whether the body belongs in memory (the caller's, where it gave
// some that fits, else the body text), read it, close a connection
// the server ends, keep the NTLM and passport states current, keep the
// cookies, log, and hand the status to its handler. The handlers of the
// authentication exchanges and of redirects live in their own files.
#include "portable/http/tav-http-recv-resp.h"

#include "portable/core/tav-string-util.h"
#include "portable/formats/tav-url.h"
#include "portable/http/tav-http-client.h"
#include "portable/http/tav-http-recv-body.h"
#include "portable/http/tav-http-recv-headers.h"
#include "portable/http/tav-http-send.h"

using CStr = TAV::CStringT<char>;

namespace {

// Status digits beyond this value are not accumulated further: the status
// stays above every real one without overflowing.
constexpr int32_t kStatusCap = 999999;
// A body logged in full must be shorter than this.
constexpr int64_t kLogBodyMax = 4096;

// Also carries kind 12, "send again", so a false result has to be read together with err.
bool Fail(TavTermErr& err, CStr& sErr, int nKind, const CStr& sText) {
  err = static_cast<TavErrType>(nKind);
  sErr = sText;
  return false;
}

bool IsSuccess(int32_t nStatus) { return nStatus >= 200 && nStatus <= 299; }

// Status 0 is what vHttpRecvResponseHeader leaves when no status line was read. HTTP gives the
// 1xx, 204 and 304 answers no body.
bool HasNoBody(int32_t nStatus) {
  return nStatus == 0 || (nStatus >= 100 && nStatus <= 199) || nStatus == 204 || nStatus == 304;
}

// Reads a head into the transaction and sets what follows from it.
bool ReadHead(TavHttpConnection& conn, TavHttpTxn& txn, TavTermErr& err, CStr& sErr) {
  // Drops what an earlier chunked body may have left, so that it is not taken for part of this
  // response.
  conn.m_nChunkRemaining = 0;
  int64_t nHeaderBytes = 0;
  // The result is kept and not returned at once, so the byte counts and body flags below are
  // brought up to date for a failed head too.
  const bool bOk = vHttpRecvResponseHeader(
      conn.m_sock, txn.m_nRespBodyLen, txn.m_respHeaders, txn.m_nStatus, txn.m_sReasonA,
      conn.m_bCloseAfterResponse, nHeaderBytes, err, sErr, &conn.m_headMemo);
  // Adds up over interim responses, while m_nRespBodyRecv starts again with each head.
  txn.m_nBytesRecv += nHeaderBytes;
  txn.m_nRespBodyRecv = 0;
  // A length of -1 means unknown. A 204 without a length would otherwise be read as a body of
  // unknown size; with 0 it counts as complete on the next line.
  if (txn.m_nRespBodyLen == -1 && HasNoBody(txn.m_nStatus)) txn.m_nRespBodyLen = 0;
  // A length of 0 is no body as well: nothing is left for the caller.
  if (txn.m_nRespBodyLen == 0) txn.m_bRespBodyComplete = true;
  // The answer to HEAD may state the length a GET would have, yet no body bytes follow. Marking it
  // complete keeps ReadBody from waiting for them.
  if (txn.m_sMethodA == "HEAD") txn.m_bRespBodyComplete = true;
  // A body whose end is marked by the close of the connection leaves nothing to reuse, so the
  // connection is set to be closed after it.
  if (txn.m_bRecvUntilClose && !conn.m_bCloseAfterResponse && txn.m_nRespBodyLen == -1)
    conn.m_bCloseAfterResponse = true;
  if (bOk) return true;
  CStr sStop;
  TavTermErr errStop;
  // A stop asked for by the application goes before the read error, which may be no more than its
  // consequence.
  if (conn.m_pCallbacks && conn.m_pCallbacks->cbShouldStop(errStop, sStop)) {
    err = errStop;
    sErr = sStop;
    return false;
  }
  conn.DisconnectSilent();
  return false;
}

// Whether the body goes to the caller's memory rather than the text: a
// successful answer of known length that fits it, with no coding to undo.
bool BodyFitsDest(const TavHttpTxn& txn) {
  if (txn.m_pRecvBodyDest == nullptr || !IsSuccess(txn.m_nStatus)) return false;
  // A body as long as the buffer still fits: with a size of 100, a length of 100 is taken, while
  // 101 and the unknown length -1 go to the text.
  if (txn.m_nRespBodyLen < 0 || txn.m_nRespBodyLen > txn.m_nRecvBodyDestSize) return false;
  // An encoded body has to go to the text, because TavHttpBodyUnzipAndCheck does its decoding
  // there.
  const CStr sCoding = txn.GetRecvHeader("content-encoding");
  return sCoding.IsEmpty() || sCoding.CompareNoCase("identity") == 0;
}

// Receives the body straight into the caller's memory, checked against
// its digests there.
bool ReadBodyIntoDest(TavHttpConnection& conn, TavHttpTxn& txn, TavTermErr& err, CStr& sErr) {
  // ReadBody has already turned away lengths of kTavHttpMaxMemoryBody and more, and BodyFitsDest
  // negative ones, before this conversion is reached.
  const uint32_t nLength = static_cast<uint32_t>(txn.m_nRespBodyLen);
  if (!conn.m_sock.RecvBuf(txn.m_pRecvBodyDest, nLength, err, sErr)) {
    // The head arrived whole, but its body did not; headers and cookies are emptied so that half a
    // response is not used as a full one.
    txn.m_respHeaders.Empty();
    txn.m_respCookies.Empty();
    conn.DisconnectSilent();
    sErr = "Receiving body: " + sErr;
    return false;
  }
  txn.m_nRespBodyRecv += nLength;
  txn.m_nBytesRecv += nLength;
  txn.m_bRespBodyComplete = true;
  // Set before the digests are checked, so after a mismatch the flag still tells where the
  // received bytes are.
  txn.m_bRecvBodyInDest = true;
  if (TavHttpCheckBodyDigests(txn.m_respHeaders, txn.m_pRecvBodyDest, nLength,
                              "Client Received from Server", "MD5", err, sErr))
    return true;
  sErr = "[BODY] " + sErr;
  if (conn.m_pCallbacks) conn.m_pCallbacks->cbLog(1, sErr, nullptr);
  return false;
}

// Reads the body into memory when the transaction wants it there.
bool ReadBody(TavHttpConnection& conn, TavHttpTxn& txn, TavTermErr& err, CStr& sErr) {
  // With TavBody_CallSeq the caller reads a successful body itself, so it stays on the socket. An
  // error body is read here all the same, so that its text is at hand with the status.
  const bool bWanted =
      txn.m_nRespBodyMode == TavBody_Str || (txn.m_nRespBodyMode == TavBody_CallSeq &&
                                             !txn.m_bRespBodyComplete && !IsSuccess(txn.m_nStatus));
  if (!bWanted || txn.m_bRespBodyComplete) return true;
  // An unknown length of -1 passes this test and is left to vHttpReceiveBody.
  if (txn.m_nRespBodyLen >= kTavHttpMaxMemoryBody) {
    CStr s;
    // A success without its body is of no use and fails. For an error status the body is just
    // extra text, so it is given up and the status still reaches its handler.
    if (IsSuccess(txn.m_nStatus)) {
      s.Format("Response body is too long for memory, %lld bytes",
               static_cast<long long>(txn.m_nRespBodyLen));
      conn.DisconnectSilent();
      return Fail(err, sErr, TavTErr_Failure, s);
    }
    if (conn.m_pCallbacks) {
      s.Format("Error Response body is too long for memory, %lld bytes",
               static_cast<long long>(txn.m_nRespBodyLen));
      conn.m_pCallbacks->cbLog(3, s, nullptr);
    }
    // The unread error body is skipped by closing the connection.
    txn.m_nRespBodyLen = 0;
    txn.m_bRespBodyComplete = true;
    conn.DisconnectSilent();
    return true;
  }
  if (BodyFitsDest(txn)) return ReadBodyIntoDest(conn, txn, err, sErr);
  if (!vHttpReceiveBody(conn.m_sock, txn.m_bRecvUntilClose, txn.m_nRespBodyLen, txn.m_sRecvBodyStrA,
                        err, sErr)) {
    txn.m_respHeaders.Empty();
    txn.m_respCookies.Empty();
    conn.DisconnectSilent();
    sErr = "Receiving body: " + sErr;
    return false;
  }
  // Counted before the body is unzipped, so both totals are in bytes as they travelled.
  txn.m_nRespBodyRecv += txn.m_nRespBodyLen;
  txn.m_nBytesRecv += txn.m_nRespBodyLen;
  txn.m_bRespBodyComplete = true;
  if (TavHttpBodyUnzipAndCheck(txn, err, sErr)) return true;
  sErr = "[BODY] " + sErr;
  if (conn.m_pCallbacks) conn.m_pCallbacks->cbLog(1, sErr, nullptr);
  return false;
}

// Must run before HandleStatus, whose authentication handlers read these states. For example, NTLM
// state 4 and a 200 give 5, so a later 401 restarts the exchange and is not reported as a wrong
// password.
void KeepAuthStates(TavHttpConnection& conn, int32_t nStatus) {
  TavHttpClienAuthtState& st = conn.m_authState;
  if (nStatus != 401 && nStatus != 403 && st.m_nAuthState == 4) st.m_nAuthState = 5;
  // A 401 counts as success for the proxy, since it shows that the request got past it.
  if (nStatus != 407 && st.m_nProxyAuthState == 4) st.m_nProxyAuthState = 5;
  // PassportCheck takes a challenge in state 7 as a refusal; going back to 6 after a success
  // allows one more login later.
  if (IsSuccess(nStatus) && st.m_nAuthState == 7) st.m_nAuthState = 6;
}

// The cookies are adopted for m_sCurrHostA, the host that really answered, which after a redirect
// may not be the first one.
void KeepCookies(TavHttpConnection& conn, TavHttpTxn& txn) {
  if (!conn.m_bKeepCookies) return;
  CStr sDomain;
  TavParseCookies(txn.m_respHeaders, false, txn.m_respCookies, sDomain);
  bool bChanged = false;
  TavAdoptResponseCookies(conn.m_cookies, txn.m_respCookies, conn.m_sCurrHostA, bChanged);
}

CStr BodyLogText(const TavHttpTxn& txn) {
  CStr s = TavHttpLengthStr(txn.m_nRespBodyLen);
  // A complete text of 4095 bytes is logged in full; from 4096 on, the log shows just its length.
  if (txn.m_bRespBodyComplete && txn.m_sRecvBodyStrA.GetLength() < kLogBodyMax) {
    s = TavHttpTextMayHoldSecret(txn.m_sRecvBodyStrA) ? CStr("[redacted]")
                                                      : GfPrintableA(txn.m_sRecvBodyStrA);
  }
  if (!txn.m_bRespBodyComplete) s += "(incomplete)";
  return s;
}

void LogResponse(TavHttpConnection& conn, const TavHttpTxn& txn) {
  // Asked first so that no headers or body are formatted for a line nobody wants.
  if (!conn.m_pCallbacks || !conn.m_pCallbacks->cbShouldLog(4)) return;
  CStr sHeaders;
  const CStr sLocation = txn.GetRecvHeader("location");
  if (sLocation.Find('?') < 0) {
    TavFormatInHttpHeadersForLogging(txn.m_respHeaders, sHeaders);
  } else {
    // Works on a copy, because the redirect handler still needs the full Location, query included.
    CTavHttpHeaders headers(txn.m_respHeaders);
    // sLocation was read from these headers and is not empty here, so the entry is there to be
    // looked up.
    headers.Lookup("location")->m_sValueA = TavHttpUrlForLog(sLocation);
    TavFormatInHttpHeadersForLogging(headers, sHeaders);
  }
  const CStr sBody = BodyLogText(txn);
  const CStr sReason = GfPrintableA(txn.m_sReasonA);
  CStr s;
  if (txn.m_nStatus >= 200 && txn.m_nStatus <= 399)
    s.Format("CRsp<- %s:%d[%d] %d '%s' h=[%s] b=%s", static_cast<const char*>(conn.m_sHostA),
             conn.m_nPort, conn.m_bSSL ? 1 : 0, txn.m_nStatus, static_cast<const char*>(sReason),
             static_cast<const char*>(sHeaders), static_cast<const char*>(sBody));
  else
    s.Format("CRsp<- %s:%d ERR='%s' %d '%s' h=[%s] b=%s", static_cast<const char*>(conn.m_sHostA),
             conn.m_nPort, static_cast<const char*>(txn.m_sErrTextA), txn.m_nStatus,
             static_cast<const char*>(sReason), static_cast<const char*>(sHeaders),
             static_cast<const char*>(sBody));
  conn.m_pCallbacks->cbLog(4, s, nullptr);
}

// Tells whether a 503 or 504 is put down to the proxy. Without one, HandleStatus reports them as
// ordinary server errors of kind 9.
bool ViaProxy(const TavHttpConnection& conn) {
  return conn.m_bUseProxy || conn.m_bInConnectExchange;
}

// The statuses that are neither an answer nor an interim response.
bool HandleStatus(TavHttpConnection& conn, TavHttpTxn& txn, TavTermErr& err, CStr& sErr) {
  const int32_t nStatus = txn.m_nStatus;
  switch (nStatus) {
    case 401:
    case 403:
      conn.m_bRequestSucceeded = false;
      return TavHttpServerAuthExchange(conn, txn, err, sErr);
    case 407:
      conn.m_bRequestSucceeded = false;
      return TavHttpProxyAuthExchange(conn, txn, err, sErr);
    case 301:
    case 302:
    case 303:
    case 305:
    case 307:
    case 308:
      conn.m_bRequestSucceeded = false;
      // A caller that does not want redirects followed gets the 3xx as its result: true, but with
      // m_bRequestSucceeded false.
      if (!txn.m_bFollowRedirects) {
        conn.m_bConnected = true;
        return true;
      }
      return TavHttpFollowRedirect(conn, txn, err, sErr);
    case 426:
      // The switch to TLS happens once. A 426 that arrives over TLS drops to the general error, so
      // the two sides cannot go round in circles.
      if (conn.m_bCurrSSL) break;
      conn.m_bSSL = true;
      conn.m_bCurrSSL = true;
      conn.DisconnectSilent();
      return Fail(err, sErr, 12, "[Forcing SSL]");
    case 503:
      if (!ViaProxy(conn)) break;
      return Fail(err, sErr, TavTErr_Network, "Proxy reported Connection error: " + txn.m_sReasonA);
    case 504:
      if (!ViaProxy(conn)) break;
      return Fail(err, sErr, TavTErr_Network, "Proxy reported timeout: " + txn.m_sReasonA);
    case 507:
      return Fail(err, sErr, TavTErr_DiskFull, TavHttpServerSaysText(txn));
    case 404:
      return Fail(err, sErr, TavTerr_NotFound, "Not Found by server");
    default:
      break;
  }
  return Fail(err, sErr, 9, TavHttpServerSaysText(txn));
}

}  // namespace

// A 404 with the reason "Not Found" gives "Server says: Not Found (status code 404)". The reason
// is peer text and goes through GfPrintableA.
CStr TavHttpServerSaysText(const TavHttpTxn& txn) {
  CStr s;
  s.Format("Server says: %s (status code %d)",
           static_cast<const char*>(GfPrintableA(txn.m_sReasonA)), txn.m_nStatus);
  return s;
}

CStr TavHttpUrlForLog(const CStr& sUrl) {
  const int nQuery = sUrl.Find('?');
  return TavQuoteUrlForText(nQuery >= 0 ? sUrl.Left(nQuery) + "?..." : sUrl);
}

// A plain substring search on the lowercased text that would rather hide too much: "Author"
// contains "auth" and is enough to have a body redacted.
bool TavHttpTextMayHoldSecret(const CStr& sText) {
  static const char* const kWords[] = {"token",   "secret", "password", "passwd",
                                       "session", "cookie", "auth",     "ticket"};
  CStr sLower(sText);
  sLower.MakeLower();
  for (const char* pszWord : kWords)
    if (sLower.Find(pszWord) >= 0) return true;
  return false;
}

bool vHttpRecvResponseHeader(vSocket& sock, int64_t& nBodyLen, CTavHttpHeaders& headers,
                             int32_t& nStatus, CStr& sReason, bool& bClose, int64_t& nHeaderBytes,
                             TavTermErr& err, CStr& sErr, CTavHttpHeadMemo* pMemo) {
  // The outputs are cleared first, so a failed read leaves status 0 and no headers from the
  // response before.
  nBodyLen = 0;
  nStatus = 0;
  sReason.Empty();
  headers.Empty();
  CStr sLine;
  bool bEnd = false;
  if (!vHttpRecvHeader(sock, nBodyLen, headers, sLine, bClose, bEnd, nHeaderBytes, err, sErr,
                       pMemo))
    return false;
  if (bEnd) return Fail(err, sErr, TavTErr_Network, "Unexpected EOF when reading reply");
  const char* p = sLine;
  const int nLen = sLine.GetLength();
  // The length is tested first so that p[7] and p[8] exist. Any single digit is accepted as the
  // minor version.
  if (nLen < 9 || sLine.Left(7) != "HTTP/1." || p[7] < '0' || p[7] > '9' || p[8] != ' ')
    return Fail(err, sErr, 9, "Bad HTTP Resp Line Prefix: '" + GfPrintableA(sLine) + "'");
  int i = 9;
  // In "HTTP/1.1 200 OK" the digits at 9 to 11 give 200, the space is at 12 and the reason starts
  // at 13. The cap is tested before multiplying, so the value ends at 9999999 at most.
  for (; i < nLen && p[i] >= '0' && p[i] <= '9'; ++i)
    if (nStatus <= kStatusCap) nStatus = nStatus * 10 + (p[i] - '0');
  if (i < nLen && p[i] != ' ')
    return Fail(err, sErr, 9, "Bad HTTP Line Spaces: '" + GfPrintableA(sLine) + "'");
  // A line that ends right after the digits, such as "HTTP/1.1 200", is accepted with an empty
  // reason.
  if (i < nLen) sReason = sLine.Mid(i + 1);
  return true;
}

bool TavHttpRecvHeaderSmallBody(TavHttpConnection& conn, TavHttpTxn& txn, TavTermErr& err,
                                CStr& sErr) {
  // What is left of the request has to go out first, or both sides could wait for each other.
  if (!TavHttpSendFlush(conn, txn, err, sErr)) return false;
  txn.m_nRespBodyLen = -1;
  txn.m_bRespBodyComplete = false;
  txn.m_sRecvBodyStrA.Empty();
  txn.m_bRecvBodyInDest = false;
  txn.m_nBytesRecv = 0;
  if (conn.m_bUseWinInet) return Fail(err, sErr, 9, "WinInet not present on UNIX");
  for (int nInterim = 0;; ++nInterim) {
    // ReadHead marks a bodiless 100 as complete, so the flag has to be cleared again before the
    // head that follows it.
    txn.m_bRespBodyComplete = false;
    if (!ReadHead(conn, txn, err, sErr)) return false;
    if (!ReadBody(conn, txn, err, sErr)) return false;
    // In TavBody_CallSeq mode the caller may still have the body to read from this socket, so it
    // is not closed here.
    if (conn.m_bCloseAfterResponse && txn.m_nRespBodyMode != TavBody_CallSeq)
      conn.m_sock.DisconnectSilent();
    KeepAuthStates(conn, txn.m_nStatus);
    // Comes before KeepCookies, so that a server whose final message fails the check adds no
    // cookies. The response is still logged before the failure is returned.
    const bool bProven = TavHttpServerAuthFinal(conn, txn, err, sErr);
    if (bProven) KeepCookies(conn, txn);
    LogResponse(conn, txn);
    if (!bProven) return false;
    // With status checking off, whatever status arrived is the caller's to judge, and a 100 is
    // handed over like any other.
    if (!txn.m_bCheckStatus) {
      conn.m_bConnected = true;
      return true;
    }
    if (IsSuccess(txn.m_nStatus) || txn.m_nStatus == 304) {
      conn.m_bConnected = true;
      conn.m_bRequestSucceeded = true;
      return true;
    }
    // Just 100 goes round the loop; other 1xx statuses end in HandleStatus as errors.
    if (txn.m_nStatus != 100) return HandleStatus(conn, txn, err, sErr);
    if (nInterim + 1 >= kTavHttpMaxInterimResponses)
      return Fail(err, sErr, 9, "Too many interim responses from server");
  }
}
