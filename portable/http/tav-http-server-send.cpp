// tav-http-server-send.cpp: sending the response of a server transaction:
// the common headers, the status line and headers, the stored body, the
// call-sequence body and the outcome report to the server tree.

#include <climits>
#include <cstdint>

#include "portable/core/tav-string-util.h"
#include "portable/http/tav-http-send.h"
#include "portable/http/tav-http-server-stats.h"
#include "portable/http/tav-http-server-txn.h"
#include "portable/net/tav-server-tree.h"
#include "portable/sys/tav-log-rate.h"
#include "portable/sys/tav-thread.h"

using CStr = TAV::CStringT<char>;

CStr g_sHttpRespClaimedServerA;

namespace {

const char* StandardPhrase(int nStatus) {
  switch (nStatus) {
    case 200:
      return "OK";
    case 201:
      return "Created";
    case 204:
      return "No Content";
    case 206:
      return "Partial Content";
    case 400:
      return "Bad Request";
    case 401:
      return "Unauthorized";
    case 402:
      return "Payment Required";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 409:
      return "Conflict";
    case 500:
      return "Server Error";
    case 501:
      return "Not Implemented";
    default:
      return nullptr;
  }
}

CStr DecimalText(int64_t n) {
  CStr s;
  s.Format("%lld", static_cast<long long>(n));
  return s;
}

bool HasHeader(const CTavHttpHeaders& headers, const char* pszName) {
  return headers.Lookup(pszName) != nullptr;
}

// The bytes of one full TLS record.
constexpr uint32_t kFullRecord = 16384;

// A stored body after its head (`nHead` bytes, still in the socket's
// buffer). A large body would otherwise be copied whole into the buffer
// behind the head; instead only its first bytes join the head to fill one
// record, that goes out, and the rest goes to the kernel from the body's
// own bytes (the socket writes large pieces directly).
bool SendBodyAfterHead(vSocket& sock, const CStr& sBody, int64_t nHead, TavTermErr& err,
                       CStr& sErr) {
  const char* p = sBody.GetRawString();
  uint32_t nLeft = static_cast<uint32_t>(sBody.GetLength());
  if (nHead >= 0 && nHead < kFullRecord && nLeft >= kFullRecord + kTavSocketDirectMin) {
    const uint32_t nFirst = kFullRecord - static_cast<uint32_t>(nHead);
    if (!sock.SendBuf(p, nFirst, err, sErr) || !sock.Flush(err, sErr)) return false;
    p += nFirst;
    nLeft -= nFirst;
  }
  return sock.SendBuf(p, nLeft, err, sErr);
}

}  // namespace

TavErrType QzErrCodeFromHttpStatus(int nStatus) {
  if (nStatus >= 200 && nStatus <= 399) return TavTErr_None;
  if (nStatus == 401) return TavTErr_Refused;
  if (nStatus == 404 || nStatus == 410) return TavTerr_NotFound;
  if (nStatus == 507) return TavTErr_DiskFull;
  return TavTErr_Closing;
}

void TavHttpServerTxn::CountSent(int64_t nBytes) {
  if (nBytes <= 0) return;
  m_nSentBytes += nBytes;
  g_http_server_threads_stats.AddBytesSent(TavGetCurrThreadId(), nBytes);
}

void TavHttpServerTxn::SetCommonRespHeaders() {
  if (m_bCommonHeadersSet) return;
  m_bCommonHeadersSet = true;
  if (!g_sHttpRespClaimedServerA.IsEmpty())
    m_outHeaders.SetOutHeader("server", g_sHttpRespClaimedServerA);
  if (!m_bAddStatusHeaders) return;
  m_sRespReasonOrigA = m_sRespReasonA;
  if (!HasHeader(m_outHeaders, "reason")) m_outHeaders.SetOutHeader("reason", m_sRespReasonOrigA);
  if (const char* pszPhrase = StandardPhrase(m_nRespStatus)) {
    m_sRespReasonA = pszPhrase;
    if (!m_sRespReasonOrigA.IsEmpty() && m_sRespReasonOrigA != pszPhrase)
      m_sRespReasonA += " (" + m_sRespReasonOrigA + ")";
  }
  if (!HasHeader(m_outHeaders, "x-tav-err") && m_respErr != TavTErr_None)
    m_outHeaders.SetOutHeader("x-tav-err", DecimalText(static_cast<int>(m_respErr.m_eErr)));
  if (!HasHeader(m_outHeaders, "server-id")) m_outHeaders.SetOutHeader("server-id", "-");
  if (m_nSeqNo != 0) {
    if (!HasHeader(m_outHeaders, "x-tav-session"))
      m_outHeaders.SetOutHeader("x-tav-session", m_sSessionA);
    if (!HasHeader(m_outHeaders, "x-tav-seqno"))
      m_outHeaders.SetOutHeader("x-tav-seqno", DecimalText(m_nSeqNo));
  }
}

bool TavHttpServerTxn::SendResponseHeader(vSocket& sock, int nStatus, CStr& sReason,
                                          CTavHttpHeaders& headers, int64_t /*nLength*/,
                                          TavTermErr& err, CStr& sErr) {
  TavNeutralizeNonAllowedHttpHeadChars(sReason, false);
  // The head is written into one buffer sized for it first: no string
  // per field, no growth on the way.
  int64_t nSize = 16 + int64_t{sReason.GetLength()} + 2;
  for (__POSITION* pos = headers.GetHeadPosition(); pos != nullptr;) {
    __POSITION* cur = pos;
    headers.GetNext(pos);
    CTavHttpHeader& header = headers.GetValueAt(cur);
    TavNeutralizeNonAllowedHttpHeadChars(header.m_sNameA, true);
    TavNeutralizeNonAllowedHttpHeadChars(header.m_sValueA, false);
    nSize += int64_t{header.m_sNameA.GetLength()} + header.m_sValueA.GetLength() + 4;
  }
  CStr sText;
  if (nSize < INT_MAX) sText.Preallocate(static_cast<int>(nSize));
  sText.Format("HTTP/1.1 %03d %s\r\n", nStatus, static_cast<const char*>(sReason));
  for (__POSITION* pos = headers.GetHeadPosition(); pos != nullptr;) {
    const CTavHttpHeader& header = headers.GetNext(pos)->m_value;
    sText.Append(header.m_sNameA);
    sText.Append(": ", 2);
    sText.Append(header.m_sValueA);
    sText.Append("\r\n", 2);
  }
  sText.Append("\r\n", 2);
  if (!sock.SendString(sText, err, sErr)) return false;
  CountSent(sText.GetLength());
  return true;
}

// The steps every sender of a head shares: the common headers, a
// connected socket, the request body out of the way.
bool TavHttpServerTxn::PrepareSend(vSocket& sock, bool& bHead, TavTermErr& err, CStr& sErr) {
  SetCommonRespHeaders();
  if (!sock.IsSockConnected()) {
    err = TavTErr_Failure;
    sErr = "SendStoredResponse: socket is not connected";
    return false;
  }
  bHead = m_sVerbA.IsEqualNoCase("HEAD");
  if (!SkipBody(sock, err, sErr)) return false;
  if (m_bCloseAfterResponse) m_outHeaders.SetOutHeader("Connection", "close");
  return true;
}

void TavHttpServerTxn::ReportOutcome() {
  if (m_nRespStatus >= 200 && m_nRespStatus <= 299)
    SetStatusRespOK(g_server_tree_root, *this);
  else
    SetStatusRespERR(g_server_tree_root, *this);
}

void TavHttpServerTxn::LogResponse(vSocket& sock, bool bHead, bool bCallSeq) {
  // The line is built only when it will be written.
  if (sock.m_callbacks == nullptr || !sock.m_callbacks->cbShouldLog(4)) return;
  CStr sHeaders, sBody;
  TavFormatOutHttpHeadersForLogging(
      m_outHeaders, bCallSeq ? m_nSendContentLength : m_sSendBodyStrA.GetLength(), sHeaders, sBody);
  sHeaders.Replace("\r\n", "|");
  if (bHead) {
    sHeaders.Empty();
    sBody = "[RespHEAD]";
  }
  CStr sUser = GfPrintableA(GetInHeader("user"));
  CStr sLine;
  if (bCallSeq)
    sLine.Format("<-SRsp %s %d '%s' u=%s h=[%s] b=CallSeq:%s",
                 static_cast<const char*>(m_sClientIpA), m_nRespStatus,
                 static_cast<const char*>(m_sRespReasonA), static_cast<const char*>(sUser),
                 static_cast<const char*>(sHeaders), static_cast<const char*>(sBody));
  else
    sLine.Format("<-SRsp %s %d '%s' '%s' u=%s h=[%s] b=%s", static_cast<const char*>(m_sClientIpA),
                 m_nRespStatus, static_cast<const char*>(m_sRespReasonA),
                 static_cast<const char*>(m_sRespReasonOrigA), static_cast<const char*>(sUser),
                 static_cast<const char*>(sHeaders), static_cast<const char*>(sBody));
  sock.m_callbacks->cbLog(4, sLine, nullptr);
}

// Flushes and, when the request body was left unread, ends the connection
// gracefully so the client still reads the answer.
bool TavHttpServerTxn::FinishResponse(vSocket& sock, TavTermErr& err, CStr& sErr) {
  if (!sock.Flush(err, sErr)) return false;
  if (m_bCloseAfterResponse) sock.DisconnectNice();
  return true;
}

bool TavHttpServerTxn::SendStoredResponse(vSocket& sock, TavTermErr& err, CStr& sErr) {
  bool bHead = false;
  if (!PrepareSend(sock, bHead, err, sErr)) return false;
  if (m_eSendBodyMode == TavBody_OneStr) {
    m_nSendContentLength = m_sSendBodyStrA.GetLength();
    // Refused before the head goes out, so the connection stays usable.
    if (!bHead && m_nSendContentLength >= kTavSrvMaxMemBody) {
      err = TavTErr_Failure;
      sErr.Format("response body too long for one piece: %lld",
                  static_cast<long long>(m_nSendContentLength));
      return false;
    }
    m_outHeaders.SetOutHeader("Content-Length", DecimalText(m_nSendContentLength));
    ReportOutcome();
    LogResponse(sock, bHead, false);
    const int64_t nSentBefore = m_nSentBytes;
    if (!SendResponseHeader(sock, m_nRespStatus, m_sRespReasonA, m_outHeaders, m_nSendContentLength,
                            err, sErr))
      return false;
    if (!bHead && !m_sSendBodyStrA.IsEmpty()) {
      if (!SendBodyAfterHead(sock, m_sSendBodyStrA, m_nSentBytes - nSentBefore, err, sErr))
        return false;
      CountSent(m_sSendBodyStrA.GetLength());
    }
    return FinishResponse(sock, err, sErr);
  }
  if (m_eSendBodyMode == TavBody_CallSeq) {
    if (m_nSendContentLength == -2)
      m_outHeaders.SetOutHeader("Transfer-Encoding", "chunked");
    else
      m_outHeaders.SetOutHeader("Content-Length", DecimalText(m_nSendContentLength));
    ReportOutcome();
    LogResponse(sock, bHead, true);
    if (!SendResponseHeader(sock, m_nRespStatus, m_sRespReasonA, m_outHeaders, m_nSendContentLength,
                            err, sErr))
      return false;
    return sock.Flush(err, sErr);
  }
  err = TavTErr_Failure;
  sErr.Format("Bad response body send mode %d", m_eSendBodyMode);
  return false;
}

bool TavHttpServerTxn::SendBodyStrByStr(const void* pData, uint32_t nCount, vSocket& sock,
                                        TavTermErr& err, CStr& sErr) {
  if (nCount == 0) return true;
  if (m_nSendContentLength == -2) {
    if (!vHttpPutChunk(sock, pData, nCount, err, sErr)) {
      sErr = "Cannot write response: " + sErr;
      return false;
    }
  } else if (!sock.SendBuf(pData, nCount, err, sErr)) {
    sErr = "Cannot write remote file: " + sErr;
    return false;
  }
  CountSent(nCount);
  if (!sock.Flush(err, sErr)) {
    sErr = "Cannot flush: " + sErr;
    return false;
  }
  return true;
}

bool TavHttpServerTxn::SendBodyClose(vSocket& sock, TavTermErr& err, CStr& sErr) {
  if (m_nSendContentLength == -2) {
    if (!vHttpPutChunk(sock, nullptr, 0, err, sErr)) {
      sErr = "Cannot write chunk: " + sErr;
      return false;
    }
    CountSent(5);
  }
  return FinishResponse(sock, err, sErr);
}

// Level 3: a line per answered request stays out of a log at the default
// level (2); failures are reported at level 1 below.
void SetStatusRespOK(TavServerTreeRoot& root, const TavHttpServerTxn& txn) {
  if (root.m_progress.m_pfnStatus == nullptr) return;  // nobody takes it
  CStr sStatus;
  sStatus.Format("%d-%s", txn.m_nRespStatus, static_cast<const char*>(txn.m_sRespReasonA));
  root.SetStatus(3, static_cast<QzConnectStage>(60), txn.GetInHeader("user"), txn.m_sClientIpA,
                 CStr(), DecimalText(txn.m_nSeqNo), txn.m_sUriA, sStatus);
}

void SetStatusRespERR(TavServerTreeRoot& root, const TavHttpServerTxn& txn) {
  if (root.m_progress.m_pfnStatus == nullptr) return;  // nobody takes it
  // A refused login's line is bounded, as its other lines are.
  if (txn.m_nRespStatus == 401 ||
      (txn.m_nRespStatus == 403 && txn.m_sRespReasonA == "Unauthorized")) {
    CStr sCount;
    if (!g_refusedLoginLogRate.Admit(sCount)) return;
    if (!sCount.IsEmpty()) root.m_progress.cbLog(1, sCount, nullptr);
  }
  CStr sStatus;
  sStatus.Format("%d-%s-%s", txn.m_nRespStatus, static_cast<const char*>(txn.m_sRespReasonA),
                 static_cast<const char*>(txn.m_sRespReasonOrigA));
  root.SetStatus(1, static_cast<QzConnectStage>(35), txn.GetInHeader("user"), txn.m_sClientIpA,
                 txn.m_sSessionA, DecimalText(txn.m_nSeqNo), txn.m_sUriA, sStatus);
}
