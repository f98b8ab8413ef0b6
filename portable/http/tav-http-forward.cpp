// tav-http-forward.cpp: `TavHttpForward`, the reverse proxy's replay of one
// request. The steps run in the order the header describes: mark and
// prepare, headers, open, send the head, stream the body, read the answer,
// then take the body by its framing.
#include "portable/http/tav-http-forward.h"

#include "portable/core/tav-mem-buf.h"
#include "portable/http/tav-http-recv-body.h"
#include "portable/http/tav-http-recv-resp.h"
#include "portable/http/tav-http-send.h"
#include "portable/sys/tav-log.h"

namespace {

using CStr = TAV::CStringT<char>;

// Headers that describe the client's connection to us, not the request.
constexpr const char* kHopByHop[] = {"connection",       "keep-alive", "proxy-authorization",
                                     "proxy-connection", "te",         "upgrade"};

// Largest answer body of known length read here; longer ones stay on the
// connection for the caller.
constexpr int64_t kForwardSmallBody = 0x7FFFF;
// Buffer of the chunked-answer reader.
constexpr uint32_t kForwardChunkBuf = 0x20000;

// The failing step's kind stays; its text gets the step's prefix.
bool Fail(const char* pszPrefix, CStr& sErr) {
  sErr = pszPrefix + sErr;
  return false;
}

void LogBody(bool bLog, const char* pszWhat, const CStr& sBody) {
  if (!bLog) return;
  CStr sInner;
  sInner.Format(pszWhat, sBody.GetRawString());
  g_lf.WriteDateLogFmtA("TavHttpForward: recv forw [[%s]]\n", sInner.GetRawString());
}

void PrepareTarget(TavHttpConnectoid& target) {
  target.m_nConnectTimeoutSec = 5;
  target.m_nSendTimeoutSec = 90;
  target.m_nRecvTimeoutSec = 90;
  target.m_nRecvTimeoutAfterFirstByteSec = 300;
  target.m_bKeepCookies = false;
}

void PrepareTxn(const TavHttpServerTxn& srvTxn, TavHttpTxn& cliTxn) {
  cliTxn.Empty();
  cliTxn.m_sMethodA = srvTxn.m_sMethodA;
  cliTxn.m_bAddStdHeaders = false;
  cliTxn.m_bCheckStatus = false;
  cliTxn.m_bFollowRedirects = false;
  cliTxn.m_bRetryAfterNetErr = false;
  cliTxn.m_nRespBodyMode = TavBody_CallSeq;
  TavCopyHeadersForwardFromMapToMap(srvTxn.m_inHeaders, cliTxn.m_reqHeaders);
  TavHttpDropHopByHopHeaders(cliTxn.m_reqHeaders, srvTxn.m_sConnectionA);
  cliTxn.m_reqHeaders.RemoveHeader("X-Forwarded-For");
  cliTxn.m_reqHeaders.SetOutHeader("X-Forwarded-For", srvTxn.m_sClientIpA);
  if (srvTxn.m_bRecvBodyDone) {
    cliTxn.m_nReqBodyMode = TavBody_Str;
    cliTxn.m_sSendBodyStrA = srvTxn.m_sRecvBodyStrA;
    cliTxn.m_nSendBodyLen = srvTxn.m_sRecvBodyStrA.GetLength();
  } else {
    cliTxn.m_nReqBodyMode = TavBody_CallSeq;
    cliTxn.m_nSendBodyLen = srvTxn.m_nRecvContentLength;
  }
}

// The incoming body, piece by piece, upstream; then the answer's head.
bool StreamBody(vSocket& srvSock, TavHttpServerTxn& srvTxn, TavHttpConnection& conn,
                TavHttpTxn& cliTxn, bool bLogBodies, TavTermErr& err, CStr& sErr) {
  CStr sPiece;
  for (;;) {
    if (!srvTxn.RecvBodyOneStr(srvSock, sPiece, err, sErr))
      return Fail("Receiving Request Body Buf: ", sErr);
    if (sPiece.IsEmpty()) break;
    if (!TavHttpSendBodyStr(conn, cliTxn, sPiece, err, sErr))
      return Fail("Sending Request Body Buf: ", sErr);
  }
  // A chunked request ends with its last chunk.
  if (cliTxn.m_nSendBodyLen == -2 && !TavHttpSendBodyBuf(conn, cliTxn, "", 0, err, sErr))
    return Fail("Sending Request Body Buf: ", sErr);
  if (!TavHttpRecvHeaderSmallBody(conn, cliTxn, err, sErr))
    return Fail("Receiving Headers: ", sErr);
  LogBody(bLogBodies, "Forw<- [[%s]]", cliTxn.m_sRecvBodyStrA);
  return true;
}

bool ReadChunked(TavHttpConnection& conn, TavHttpTxn& cliTxn, bool bLogBodies,
                 int64_t nMaxChunkedBody, TavTermErr& err, CStr& sErr) {
  CTavMemBuf buf(kForwardChunkBuf, 0);
  for (;;) {
    uint32_t nPlaced = 0;
    if (!cliTxn.RecvBodyBuf(conn, buf.GetBuf(), buf.GetLen(), nPlaced, err, sErr))
      return Fail("Cannot RecvBodyBuf: ", sErr);
    if (nPlaced == 0) break;
    if (int64_t{cliTxn.m_sRecvBodyStrA.GetLength()} + nPlaced >= nMaxChunkedBody) {
      // The rest of the body is left unread: the connection cannot carry
      // another request.
      conn.DisconnectSilent();
      err = TavTErr_Closing;
      sErr.Format("chunked body too long: %lld",
                  static_cast<long long>(cliTxn.m_sRecvBodyStrA.GetLength()) + nPlaced);
      return false;
    }
    cliTxn.m_sRecvBodyStrA.Append(reinterpret_cast<const char*>(buf.GetBuf()),
                                  static_cast<int>(nPlaced));
  }
  cliTxn.m_bRespBodyComplete = true;
  LogBody(bLogBodies, "Forw<- chunked [[%s]]", cliTxn.m_sRecvBodyStrA);
  return true;
}

}  // namespace

void TavHttpDropHopByHopHeaders(CTavHttpHeaders& headers, const CStr& sConnection) {
  for (const char* pszName : kHopByHop) headers.RemoveHeader(pszName);
  int iPos = 0;
  for (;;) {
    CStr sToken = sConnection.Tokenize(",", iPos);
    if (iPos < 0) break;
    sToken.Trim();
    if (!sToken.IsEmpty() && !sToken.IsEqualNoCase("host")) headers.RemoveHeader(sToken);
  }
}

bool TavHttpForward(vSocket& srvSock, TavHttpServerTxn& srvTxn, TavHttpConnection& conn,
                    TavHttpConnectoid& target, TavHttpTxn& cliTxn, bool bLogBodies, TavTermErr& err,
                    CStr& sErr, int64_t nMaxChunkedBody) {
  srvTxn.m_nForwarded = 1;
  srvTxn.m_sForwardTargetA = target.m_sUrlA;
  PrepareTarget(target);
  PrepareTxn(srvTxn, cliTxn);
  if (!TavHttpOpenConn(target, conn, cliTxn, srvSock.m_callbacks, err, sErr))
    return Fail("Opening Connection: ", sErr);
  if (!TavHttpSendReceive(conn, cliTxn, err, sErr)) return Fail("Sending Headers: ", sErr);
  if (cliTxn.m_nReqBodyMode == TavBody_CallSeq &&
      !StreamBody(srvSock, srvTxn, conn, cliTxn, bLogBodies, err, sErr))
    return false;
  if (cliTxn.m_bRespBodyComplete) return true;
  const int64_t nLen = cliTxn.m_nRespBodyLen;
  if (nLen >= 0 && nLen <= kForwardSmallBody) {
    if (!cliTxn.RecvBodyStr(conn, cliTxn.m_sRecvBodyStrA, err, sErr))
      return Fail("Receiving Body String: ", sErr);
    LogBody(bLogBodies, "Forw<- single [[%s]]", cliTxn.m_sRecvBodyStrA);
    return true;
  }
  if (nLen == -1) {
    err = TavTErr_Closing;
    sErr = "Cannot do QZ_HTTP_LENGTH_UNKNOWN";
    return false;
  }
  if (nLen == -2) return ReadChunked(conn, cliTxn, bLogBodies, nMaxChunkedBody, err, sErr);
  return true;
}
