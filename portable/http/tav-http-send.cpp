// tav-http-send.cpp: the request header sender and the body senders.
//
// One attempt of the send-and-receive loop calls `TavHttpSendHeaderSmallBody`
// once. Between attempts the response reader may have changed the
// authentication states, the current host, the URI or closed the socket;
// the sender takes all of them as it finds them: it reopens a closed
// socket, writes the Host line from the current host and adds the headers
// of the current states. The whole header goes out in one socket write.
#include "portable/http/tav-http-send.h"

#include <climits>

#include "portable/core/tav-array.h"
#include "portable/core/tav-string-util.h"
#include "portable/files/tav-file-io.h"
#include "portable/http/tav-cookies.h"
#include "portable/http/tav-http-send-internal.h"
#include "portable/sys/tav-time.h"

using CStr = TAV::CStringT<char>;

namespace {

constexpr int kFileBodyPiece = 32768;

bool StopRequested(TavHttpConnection& conn, TavTermErr& err, CStr& sErr) {
  return conn.m_pCallbacks && conn.m_pCallbacks->cbShouldStop(err, sErr);
}

// Mode 0 sends the body text; modes 1 and 2 what the caller set. A caller
// buffer of a length that is negative or beyond one 32-bit send would be
// read out of bounds or cut silently: refused.
bool SetUpBody(TavHttpTxn& txn, TavTermErr& err, CStr& sErr) {
  switch (txn.m_nReqBodyMode) {
    case TavBody_Str:
      txn.m_pSendBody = reinterpret_cast<const unsigned char*>(txn.m_sSendBodyStrA.GetRawString());
      txn.m_nSendBodyLen = txn.m_sSendBodyStrA.GetLength();
      return true;
    case TavBody_Buf:
      if (txn.m_nSendBodyLen < 0 || txn.m_nSendBodyLen > UINT32_MAX ||
          (txn.m_nSendBodyLen > 0 && !txn.m_pSendBody)) {
        err = TavTErr_Failure;
        sErr = "bad send body length";
        return false;
      }
      return true;
    case TavBody_CallSeq:
      return true;
    default:
      err = TavTErr_Failure;
      sErr = "bad type of body upload";
      return false;
  }
}

void ResetResponse(TavHttpTxn& txn) {
  txn.m_nStatus = 0;
  txn.m_sReasonA.Empty();
  txn.m_respHeaders.Empty();
  txn.m_respCookies.Empty();
  txn.m_nRespBodyLen = -1;
  txn.m_bRespBodyComplete = false;
  txn.m_sRecvBodyStrA.Empty();
}

void LogRequest(TavHttpConnection& conn, TavHttpTxn& txn) {
  if (!conn.m_pCallbacks || !conn.m_pCallbacks->cbShouldLog(4)) return;
  CStr sHeaders, sLength, sLine;
  TavFormatOutHttpHeadersForLogging(txn.m_reqHeaders, txn.m_nSendBodyLen, sHeaders, sLength);
  sLine.Format("CReq-> %s:%d[%d] %s %s h=[%s] b=%s",
               static_cast<const char*>(GfPrintableA(conn.m_sHostA)), conn.m_nPort,
               conn.m_bSSL ? 1 : 0, static_cast<const char*>(GfPrintableA(txn.m_sMethodA)),
               static_cast<const char*>(TavHttpUriForLog(txn.m_sUriA)),
               static_cast<const char*>(sHeaders), static_cast<const char*>(sLength));
  conn.m_pCallbacks->cbLog(4, sLine, nullptr);
}

bool ReopenIfClosed(TavHttpConnection& conn, TavTermErr& err, CStr& sErr) {
  if (conn.m_sock.IsSockConnected()) return true;
  conn.m_sock.DisconnectSilent();
  if (conn.ConnectSocket(false, conn.m_pCallbacks, err, sErr)) return true;
  conn.DisconnectSilent();
  return false;
}

// Date, body framing, Connection and User-Agent, in that order.
bool AddStandardHeaders(TavHttpTxn& txn, TavTermErr& err, CStr& sErr) {
  CTavHttpHeaders& h = txn.m_reqHeaders;
  CStr sDate;
  if (txn.m_bAddStdHeaders && !h.Lookup("Date") &&
      TavHttpFormatDate(CTime::GetCurrentTime().GetTime(), sDate))
    h.SetOutHeader("Date", sDate);
  if (txn.m_nSendBodyLen == -2) {
    h.SetOutHeader("Transfer-Encoding", "chunked");
  } else if (txn.m_nSendBodyLen < 0) {
    TAV_ASSERT_EX(false, 0, "m_nSendBodyLen >= 0", 0);
    err = TavTErr_Failure;
    sErr = "bad send body length";
    return false;
  } else {
    CStr sLen;
    sLen.Format("%lld", static_cast<long long>(txn.m_nSendBodyLen));
    h.SetOutHeader("Content-Length", sLen);
  }
  if (txn.m_bAddStdHeaders) {
    h.SetOutHeader("Connection", "Keep-Alive");
    if (!h.Lookup("User-Agent")) h.SetOutHeader("User-Agent", TavHttpDefaultUserAgent());
  }
  return true;
}

CStr HostLineValue(const TavHttpConnection& conn, const TavHttpTxn& txn) {
  CStr sHost = txn.m_reqHeaders.GetInHeader("Host");
  if (!sHost.IsEmpty()) return sHost;
  if (conn.m_sCurrHostA.IsEmpty()) return sHost;
  // An IPv6 literal needs its brackets, or its colons read as the port's.
  if (conn.m_sCurrHostA.Find(':') >= 0 && conn.m_sCurrHostA.Find('[') != 0)
    sHost = "[" + conn.m_sCurrHostA + "]";
  else
    sHost = conn.m_sCurrHostA;
  if (conn.m_nCurrPort != (conn.m_bCurrSSL ? 443 : 80)) sHost.AppendFormat(":%d", conn.m_nCurrPort);
  return sHost;
}

CStr BuildHeaderText(const TavHttpConnection& conn, const TavHttpTxn& txn) {
  // Written into one buffer sized for the head first: no string per
  // field, no growth on the way.
  const CStr sHost = HostLineValue(conn, txn);
  int64_t nSize = int64_t{txn.m_sMethodA.GetLength()} + txn.m_sUriA.GetLength() + 13 +
                  (sHost.IsEmpty() ? 0 : sHost.GetLength() + 8);
  for (__POSITION* pos = txn.m_reqHeaders.GetHeadPosition(); pos;) {
    const CTavHttpHeader& header = txn.m_reqHeaders.GetNext(pos)->m_value;
    nSize += int64_t{header.m_sNameA.GetLength()} + header.m_sValueA.GetLength() + 4;
  }
  CStr s;
  if (nSize < INT_MAX) s.Preallocate(static_cast<int>(nSize));
  s.Append(txn.m_sMethodA);
  s.Append(" ", 1);
  s.Append(txn.m_sUriA);
  s.Append(" HTTP/1.1\r\n", 11);
  if (!sHost.IsEmpty()) {
    s.Append("Host: ", 6);
    s.Append(sHost);
    s.Append("\r\n", 2);
  }
  for (__POSITION* pos = txn.m_reqHeaders.GetHeadPosition(); pos;) {
    const CTavHttpHeaders::CPair* pPair = txn.m_reqHeaders.GetNext(pos);
    if (pPair->m_key.IsEqualNoCase("host")) continue;
    s.Append(pPair->m_value.m_sNameA);
    s.Append(": ", 2);
    s.Append(pPair->m_value.m_sValueA);
    s.Append("\r\n", 2);
  }
  s.Append("\r\n", 2);
  return s;
}

// Steps from the socket check to the last added header.
bool PrepareHeaders(TavHttpConnection& conn, TavHttpTxn& txn, TavTermErr& err, CStr& sErr) {
  if (!ReopenIfClosed(conn, err, sErr)) return false;
  if (!TavHttpAddServerAuth(conn, txn, err, sErr)) return false;
  if (!TavHttpAddProxyAuth(conn, txn, err, sErr)) return false;
  if (conn.m_bKeepCookies) {
    // The jar's cookies for the current host, once: the header an earlier
    // attempt of this transaction added goes first, or every retry (after
    // an authentication step or a redirect) would send one more.
    txn.m_reqHeaders.RemoveHeader("Cookie");
    TavAddCookiesToRequestHeader(conn.m_cookies, txn.m_reqHeaders, conn.m_sCurrHostA);
  }
  if (!AddStandardHeaders(txn, err, sErr)) return false;
  // Last, so that nothing added above can slip a line break in either.
  return TavHttpCheckRequestText(txn, err, sErr);
}

}  // namespace

bool TavHttpSendHeaderSmallBody(TavHttpConnection& conn, TavHttpTxn& txn, TavTermErr& err,
                                CStr& sErr) {
  err = TavTErr_None;
  txn.m_nStatus = 0;
  if (StopRequested(conn, err, sErr)) return false;
  if (!SetUpBody(txn, err, sErr)) return false;
  ResetResponse(txn);
  LogRequest(conn, txn);
  if (conn.m_bUseWinInet) {
    err = static_cast<TavErrType>(9);
    sErr = "WinInet not present on UNIX";
    return false;
  }
  if (!conn.m_bInConnectExchange) conn.m_sLastRequestUriA = txn.m_sUriA;
  if (StopRequested(conn, err, sErr)) return false;
  if (!PrepareHeaders(conn, txn, err, sErr)) return false;
  CStr sHead = BuildHeaderText(conn, txn);
  txn.m_nReqHeaderLen = sHead.GetLength();
  if (!conn.m_sock.SendString(sHead, err, sErr)) return false;
  if (txn.m_nReqBodyMode == TavBody_CallSeq) return true;
  if (!TavHttpSendBodyBuf(conn, txn, txn.m_pSendBody, static_cast<uint32_t>(txn.m_nSendBodyLen),
                          err, sErr))
    return false;
  return TavHttpSendFlush(conn, txn, err, sErr);
}

bool vHttpPutChunk(vSocket& sock, const void* pData, uint32_t nCount, TavTermErr& err, CStr& sErr) {
  CStr sSize;
  sSize.Format("%x\r\n", nCount);
  if (!sock.SendString(sSize, err, sErr)) return false;
  if (nCount > 0 && !sock.SendBuf(pData, nCount, err, sErr)) return false;
  return sock.SendBuf("\r\n", 2, err, sErr);
}

bool TavHttpSendBodyBuf(TavHttpConnection& conn, TavHttpTxn& txn, const void* pData,
                        uint32_t nCount, TavTermErr& err, CStr& sErr) {
  if (conn.m_bUseWinInet) return true;
  if (txn.m_nSendBodyLen == -2) {
    if (!vHttpPutChunk(conn.m_sock, pData, nCount, err, sErr)) return false;
  } else if (nCount > 0 && !conn.m_sock.SendBuf(pData, nCount, err, sErr)) {
    return false;
  }
  // The field is 32-bit: a body streamed past 2 GiB pins it at the top
  // instead of wrapping to a negative count.
  int64_t nTotal = static_cast<int64_t>(txn.m_nReqHeaderLen) + nCount;
  txn.m_nReqHeaderLen = static_cast<int32_t>(nTotal > INT32_MAX ? INT32_MAX : nTotal);
  return true;
}

bool TavHttpSendBodyStr(TavHttpConnection& conn, TavHttpTxn& txn, const CStr& sBody,
                        TavTermErr& err, CStr& sErr) {
  return TavHttpSendBodyBuf(conn, txn, sBody.GetRawString(),
                            static_cast<uint32_t>(sBody.GetLength()), err, sErr);
}

bool TavHttpSendBodyFile(TavHttpConnection& conn, TavHttpTxn& txn, const CStr& sPath,
                         TavTermErr& err, CStr& sErr) {
  CTavHandle h;
  if (!QzOpenLocalFileForRead(sPath, h, err, sErr)) {
    sErr = "cannot open file to read: " + sErr;
    return false;
  }
  TAV::CTavArray<unsigned char> buf;
  if (!buf.SetCount(kFileBodyPiece)) {
    err = static_cast<TavErrType>(11);
    sErr = "cannot read file: out of memory";
    return false;
  }
  for (;;) {
    uint32_t nRead = 0;
    if (!QzReadLocalFile(h, buf.GetData(), kFileBodyPiece, nRead, err, sErr)) {
      sErr = "cannot read file: " + sErr;
      return false;
    }
    if (nRead == 0) return true;
    if (!TavHttpSendBodyBuf(conn, txn, buf.GetData(), nRead, err, sErr)) {
      sErr = "cannot write file: " + sErr;
      return false;
    }
  }
}

bool TavHttpSendFlush(TavHttpConnection& conn, TavHttpTxn& txn, TavTermErr& err, CStr& sErr) {
  if (conn.m_bUseWinInet) return true;
  if (txn.m_nSendBodyLen == -2 && !vHttpPutChunk(conn.m_sock, nullptr, 0, err, sErr)) {
    sErr = "Cannot write chunk: " + sErr;
    return false;
  }
  if (!conn.m_sock.Flush(err, sErr)) {
    sErr = "Cannot flush chunk: " + sErr;
    return false;
  }
  return true;
}
