// tav-http-server-send-reply.cpp: the reply helpers of a server
// transaction: status setters, error and HTML pages, the chunked stored
// response, compression and checksums of the stored body, and the copies
// between transactions used by pipelined requests.

#include <cstdint>

#include "portable/core/tav-string-util.h"
#include "portable/crypto/tav-digest.h"
#include "portable/http/tav-http-response-stream.h"
#include "portable/http/tav-http-send.h"
#include "portable/http/tav-http-server-txn.h"

using CStr = TAV::CStringT<char>;

namespace {

// Whether an Accept-Encoding value offers gzip: a "gzip" or "x-gzip"
// coding (any case) whose q is not 0. "deflate" is a different format and
// never selects gzip.
bool AcceptsGzip(const CStr& sAccept) {
  int iStart = 0;
  while (iStart <= sAccept.GetLength()) {
    int iEnd = sAccept.Find(',', iStart);
    if (iEnd < 0) iEnd = sAccept.GetLength();
    CStr sItem = sAccept.Mid(iStart, iEnd - iStart);
    iStart = iEnd + 1;
    CStr sParams;
    int iSemi = sItem.Find(';');
    if (iSemi >= 0) {
      sParams = sItem.Mid(iSemi + 1);
      sItem = sItem.Left(iSemi);
    }
    sItem.Trim();
    if (!sItem.IsEqualNoCase("gzip") && !sItem.IsEqualNoCase("x-gzip")) continue;
    sParams.Trim();
    sParams.Remove(' ');
    sParams.MakeLower();
    bool bRefused = sParams == "q=0" || sParams == "q=0." || sParams == "q=0.0" ||
                    sParams == "q=0.00" || sParams == "q=0.000";
    if (!bRefused) return true;
  }
  return false;
}

void AssertOneStr(const TavHttpServerTxn& dst, const TavHttpServerTxn& src) {
  TAV_SOFTASSERT(dst.m_eSendBodyMode != TavBody_CallSeq);
  TAV_SOFTASSERT(dst.m_eRecvBodyMode != TavBody_CallSeq);
  TAV_SOFTASSERT(src.m_eSendBodyMode != TavBody_CallSeq);
  TAV_SOFTASSERT(src.m_eRecvBodyMode != TavBody_CallSeq);
}

}  // namespace

CStr TavHtmlEscapeA(const CStr& sText) {
  CStr sOut;
  for (int i = 0; i < sText.GetLength(); i++) {
    char ch = sText[i];
    switch (ch) {
      case '<':
        sOut += "&lt;";
        break;
      case '>':
        sOut += "&gt;";
        break;
      case '&':
        sOut += "&amp;";
        break;
      case '"':
        sOut += "&quot;";
        break;
      case '\'':
        sOut += "&#39;";
        break;
      default:
        sOut.AppendChar(ch);
        break;
    }
  }
  return sOut;
}

bool TavHttpServerTxn::SetResponseA(int nStatus, const CStr& sReason) {
  m_nRespStatus = nStatus;
  m_respErr = QzErrCodeFromHttpStatus(nStatus);
  m_sRespReasonA = sReason;
  return true;
}

bool TavHttpServerTxn::SetRespHeader(int nStatus, const CStr& sReason,
                                     const CTavHttpHeaders& headers) {
  SetResponseA(nStatus, sReason);
  m_outHeaders = headers;
  return true;
}

bool TavHttpServerTxn::SendResponseA(int nStatus, const CStr& sReason, vSocket& sock,
                                     TavTermErr& err, CStr& sErr) {
  SetResponseA(nStatus, sReason);
  return SendStoredResponse(sock, err, sErr);
}

bool TavHttpServerTxn::SendRespHeader(int nStatus, const CStr& sReason,
                                      const CTavHttpHeaders& headers, vSocket& sock,
                                      TavTermErr& err, CStr& sErr) {
  SetRespHeader(nStatus, sReason, headers);
  return SendStoredResponse(sock, err, sErr);
}

bool TavHttpServerTxn::SendRespHeaderBody(int nStatus, const CStr& sReason,
                                          const CTavHttpHeaders& headers, const CStr& sBody,
                                          vSocket& sock, TavTermErr& err, CStr& sErr) {
  SetRespHeader(nStatus, sReason, headers);
  m_eSendBodyMode = TavBody_OneStr;
  m_sSendBodyStrA = sBody;
  return SendStoredResponse(sock, err, sErr);
}

void TavHttpServerTxn::SetRespError(int nStatus, TavErrType eErr, const CStr& sReason) {
  m_nRespStatus = nStatus;
  m_respErr = eErr;
  m_sRespReasonA = sReason;
  m_sRespReasonA.Replace('\r', '_');
  m_sRespReasonA.Replace('\n', '_');
}

bool TavHttpServerTxn::SendRespError(int nStatus, const CStr& sReason, vSocket& sock,
                                     TavTermErr& err, CStr& sErr) {
  SetRespError(nStatus, err.m_eErr, sReason);
  return SendStoredResponse(sock, err, sErr);
}

bool TavHttpServerTxn::SendRespHtml(const CStr& sTitle, const CStr& sHtml, vSocket& sock,
                                    TavTermErr& err, CStr& sErr) {
  SetResponseA(200, "OK");
  m_outHeaders.SetOutHeader("Content-Type", "text/html");
  m_eSendBodyMode = TavBody_OneStr;
  if (sHtml.Left(15).IsEqualNoCase("<!doctype html>")) {
    m_sSendBodyStrA = sHtml;
  } else {
    m_sSendBodyStrA = "<!doctype html><html><head><meta charset=utf-8><title>" +
                      TavHtmlEscapeA(sTitle) + "</title></head>\n<body>\n" + sHtml +
                      "\n</body>\n</html>";
  }
  return SendStoredResponse(sock, err, sErr);
}

bool TavHttpServerTxn::SendRespErrorWithHtmlA(int nStatus, const CStr& sMessage, vSocket& sock,
                                              TavTermErr& err, CStr& sErr) {
  SetResponseA(nStatus, sMessage);
  m_eSendBodyMode = TavBody_OneStr;
  m_sSendBodyStrA =
      "<!doctype html><html lang=en><head></head><h2>Server says: " + TavHtmlEscapeA(sMessage) +
      "</h2></html>\n";
  m_outHeaders.SetOutHeader("Content-Type", "text/html");
  return SendStoredResponse(sock, err, sErr);
}

bool TavHttpServerTxn::SendRespChunk(vSocket& sock, int nSeq, TavTermErr& err, CStr& sErr) {
  if (m_sSendBodyStrA.GetLength() >= kTavSrvMaxMemBody) {
    err = TavTErr_Failure;
    sErr.Format("response body too long for one piece: %lld",
                static_cast<long long>(m_sSendBodyStrA.GetLength()));
    return false;
  }
  if (nSeq == 0) {
    bool bHead = false;
    if (!PrepareSend(sock, bHead, err, sErr)) return false;
    if (m_eSendBodyMode != TavBody_OneStr || bHead) {
      err = TavTErr_Failure;
      sErr = bHead ? "SendRespChunk: no HEAD allowed" : "SendRespChunk: not string";
      return false;
    }
    m_nSendContentLength = m_sSendBodyStrA.GetLength();
    m_outHeaders.SetOutHeader("Transfer-Encoding", "chunked");
    LogResponse(sock, false, false);
    if (!SendResponseHeader(sock, m_nRespStatus, m_sRespReasonA, m_outHeaders, m_nSendContentLength,
                            err, sErr))
      return false;
  } else if (nSeq != 1 && nSeq != 2) {
    err = TavTErr_Failure;
    sErr = "SendRespChunk: bad nSeq";
    return false;
  }
  // An empty piece would read as the last chunk; only piece 2 ends the body.
  bool bLast = nSeq == 2;
  if (bLast || !m_sSendBodyStrA.IsEmpty()) {
    uint32_t nCount = bLast ? 0 : static_cast<uint32_t>(m_sSendBodyStrA.GetLength());
    if (!vHttpPutChunk(sock, bLast ? nullptr : static_cast<const char*>(m_sSendBodyStrA), nCount,
                       err, sErr)) {
      sErr = "Cannot write chunk: " + sErr;
      return false;
    }
    CountSent(bLast ? 5 : nCount);
  }
  return bLast ? FinishResponse(sock, err, sErr) : sock.Flush(err, sErr);
}

bool TavHttpServerTxn::ZipStoredResponse(TavTermErr& err, CStr& sErr) {
  if (m_sSendBodyStrA.GetLength() < kTavSrvMinZipBody) return true;
  if (!AcceptsGzip(GetInHeader("accept-encoding"))) return true;
  CStr sZipped;
  if (!TavZipSendBody(m_sSendBodyStrA, sZipped, err, sErr)) return false;
  m_outHeaders.SetOutHeader("content-encoding", "gzip");
  m_sSendBodyStrA = sZipped;
  return true;
}

void TavHttpServerTxn::Md5ResponseBody() {
  if (m_sSendBodyStrA.IsEmpty()) return;
  m_outHeaders.SetOutHeader("x-tav-content-md5", QzMd5HashAsHexStr(m_sSendBodyStrA));
}

void TavHttpServerTxn::Crc32ResponseBody() {
  if (m_sSendBodyStrA.IsEmpty()) return;
  CStr s;
  s.Format("%u", TavCrc32(static_cast<const char*>(m_sSendBodyStrA), m_sSendBodyStrA.GetLength()));
  m_outHeaders.SetOutHeader("x-tav-content-crc32", s);
}

void TavSrvTxnCopySendToSend(TavHttpServerTxn& dst, const TavHttpServerTxn& src) {
  AssertOneStr(dst, src);
  dst.m_nRespStatus = src.m_nRespStatus;
  dst.m_respErr = src.m_respErr;
  dst.m_sRespReasonA = src.m_sRespReasonA;
  dst.m_outHeaders = src.m_outHeaders;
  dst.m_eSendBodyMode = src.m_eSendBodyMode;
  dst.m_sSendBodyStrA = src.m_sSendBodyStrA;
  dst.m_nSendValue = src.m_nSendValue;
  dst.m_nSendContentLength = src.m_nSendContentLength;
  dst.m_uaVersion = src.m_uaVersion;
  dst.m_sSessionA = src.m_sSessionA;
  dst.m_nSeqNo = src.m_nSeqNo;
}

void TavSrvTxnCopyRecvToRecv(TavHttpServerTxn& dst, const TavHttpServerTxn& src) {
  AssertOneStr(dst, src);
  dst.m_sVerbA = src.m_sVerbA;
  dst.m_sUriA = src.m_sUriA;
  dst.m_sClientIpA = src.m_sClientIpA;
  dst.m_inHeaders = src.m_inHeaders;
  dst.m_eRecvBodyMode = src.m_eRecvBodyMode;
  dst.m_sRecvBodyStrA = src.m_sRecvBodyStrA;
  dst.m_nRecvContentLength = src.m_nRecvContentLength;
  dst.m_uaVersion = src.m_uaVersion;
  dst.m_sSessionA = src.m_sSessionA;
  dst.m_nSeqNo = src.m_nSeqNo;
}

void TavSrvTxnCopyRecvToSend(TavHttpServerTxn& dst, const TavHttpServerTxn& src) {
  AssertOneStr(dst, src);
  dst.m_eSendBodyMode = src.m_eRecvBodyMode;
  dst.m_sSendBodyStrA = src.m_sRecvBodyStrA;
  dst.m_nSendValue = 0;
  dst.m_nSendContentLength = src.m_nRecvContentLength;
  for (__POSITION* pos = src.m_inHeaders.GetHeadPosition(); pos != nullptr;) {
    const CTavHttpHeader& header = src.m_inHeaders.GetNext(pos)->m_value;
    if (header.m_sNameA.IsEqualNoCase("expect") || header.m_sNameA.IsEqualNoCase("x-forwarded-for"))
      continue;
    dst.m_outHeaders.SetOutHeader(header.m_sNameA, header.m_sValueA);
  }
}
