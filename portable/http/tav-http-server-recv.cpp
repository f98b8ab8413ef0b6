// tav-http-server-recv.cpp: receiving the head of a server request, the
// record's reset, the reverse-proxy rules and the trusted-proxy list.

#include <strings.h>

#include <cstdio>
#include <mutex>

#include "portable/core/tav-numconv.h"
#include "portable/core/tav-string-util.h"
#include "portable/crypto/tav-digest.h"
#include "portable/http/tav-http-client.h"
#include "portable/http/tav-http-recv-body.h"
#include "portable/http/tav-http-recv-headers.h"
#include "portable/http/tav-http-server-stats.h"
#include "portable/http/tav-http-server-txn.h"

#include "portable/sys/tav-log.h"
#include "portable/sys/tav-thread.h"

using CStr = TAV::CStringT<char>;

std::atomic<int64_t> g_nTavServerHttpRequestCountTotal{0};

namespace {

// A plain mutex: the list is read once per request on many threads and
// set at start-up; a named section would only add log noise.
std::mutex& TrustedLock() {
  static std::mutex m;
  return m;
}
TAV::CTavArray<CStr>& TrustedList() {
  static TAV::CTavArray<CStr>* p = new TAV::CTavArray<CStr>();
  return *p;
}

bool EndsWithHttpVersion(const CStr& sLine) {
  if (sLine.GetLength() < 9) return false;
  const char* pTail = sLine.GetRawString() + sLine.GetLength() - 9;
  return strncasecmp(pTail, " http/1.", 8) == 0 && (pTail[8] == '0' || pTail[8] == '1');
}

// HTTP/1.0 methods that never carry a body when no length is given.
bool IsBodilessHttp10Method(const CStr& sMethod) {
  static const char* const kMethods[] = {"get",  "head",    "move",  "mkcol",
                                         "copy", "options", "delete"};
  for (const char* psz : kMethods)
    if (sMethod.IsEqualNoCase(psz)) return true;
  return false;
}

// RFC 9110 token characters: what a method may consist of.
bool IsTokenChar(unsigned char ch) {
  if ((ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9')) return true;
  static const char kSpecials[] = "!#$%&'*+-.^_`|~";
  for (const char* p = kSpecials; *p; ++p)
    if (ch == static_cast<unsigned char>(*p)) return true;
  return false;
}

bool IsToken(const CStr& s) {
  if (s.IsEmpty()) return false;
  for (int i = 0; i < s.GetLength(); i++)
    if (!IsTokenChar(static_cast<unsigned char>(s[i]))) return false;
  return true;
}

// A target of visible ASCII only: a control byte, blank or byte >= 0x80
// would reach handlers, logs and forwarded requests as part of a path.
bool IsVisibleAscii(const CStr& s) {
  for (int i = 0; i < s.GetLength(); i++) {
    const unsigned char ch = static_cast<unsigned char>(s[i]);
    if (ch <= 0x20 || ch >= 0x7f) return false;
  }
  return true;
}

// Splits "method target HTTP/1.x" into its parts. Checks the shape before
// cutting, so that no cut runs with a negative size. Failure: kind 9 with
// the line (cut, printable) quoted after `pszWhat`.
bool SplitRequestLine(const CStr& sLine, CStr& sMethod, CStr& sUri, int32_t& nMinor,
                      TavTermErr& err, CStr& sErr) {
  const char* pszWhat = "Bad HTTP Req Line tail";
  const int iSpace = sLine.Find(' ');
  const int nTargetEnd = sLine.GetLength() - 9;
  if (EndsWithHttpVersion(sLine) && iSpace > 0 && iSpace < nTargetEnd) {
    sMethod = sLine.Left(iSpace);
    sUri = sLine.Mid(iSpace + 1, nTargetEnd - iSpace - 1);
    sUri.Trim();
    nMinor = sLine.Right(1) == "1" ? 1 : 0;
    if (!IsToken(sMethod))
      pszWhat = "Bad HTTP Req Line method";
    else if (!sUri.IsEmpty() && !IsVisibleAscii(sUri))
      pszWhat = "Bad HTTP Req Line target";
    else if (!sUri.IsEmpty())
      return true;
  }
  err = TavTErr_Closing;
  sErr.Format("%s: '%s'", pszWhat, GfPrintableA(sLine.Left(256)).GetStringWithTrailingZero());
  return false;
}

const char* RefusePhrase(int nStatus) {
  switch (nStatus) {
    case 413:
      return "Content Too Large";
    case 431:
      return "Request Header Fields Too Large";
    case 501:
      return "Not Implemented";
    case 503:
      return "Service Unavailable";
    default:
      return "Bad Request";
  }
}

}  // namespace

void TavHttpSetTrustedRevProxies(const TAV::CTavArray<CStr>& addrs) {
  std::lock_guard<std::mutex> lock(TrustedLock());
  TrustedList().RemoveAll();
  for (int i = 0; i < static_cast<int>(addrs.GetCount()); i++) TrustedList().Add(addrs[i]);
}

bool TavHttpIsTrustedRevProxy(const CStr& sPeer) {
  if (sPeer.IsEmpty()) return false;
  std::lock_guard<std::mutex> lock(TrustedLock());
  const TAV::CTavArray<CStr>& list = TrustedList();
  for (int i = 0; i < static_cast<int>(list.GetCount()); i++)
    if (list[i] == sPeer) return true;
  return false;
}

CStr TavVerVector::StrA() const {
  CStr s;
  s.Format("%d.%d.%d.%d", m_parts[0], m_parts[1], m_parts[2], m_parts[3]);
  return s;
}

void TavVerVector::Parse(const CStr& sText) {
  m_parts[0] = m_parts[1] = m_parts[2] = m_parts[3] = 0;
  CStr s = sText;
  int iBlank = s.Find(' ');
  if (iBlank >= 0) s = s.Left(iBlank);
  int n[4] = {0, 0, 0, 0};
  if (std::sscanf(s.GetStringWithTrailingZero(), "%d.%d.%d.%d", &n[0], &n[1], &n[2], &n[3]) != 4)
    return;
  for (int i = 0; i < 4; i++) m_parts[i] = static_cast<uint8_t>(n[i]);
}

CStr TavVerVector::StrVerXXA() const {
  CStr s;
  s.Format("%02d.%02d.%02d.%02d", m_parts[0], m_parts[1], m_parts[2], m_parts[3]);
  return s;
}

bool operator>=(const TavVerVector& a, const TavVerVector& b) {
  for (int i = 0; i < 4; i++)
    if (a.m_parts[i] != b.m_parts[i]) return a.m_parts[i] > b.m_parts[i];
  return true;
}

void TavHttpServerTxn::Empty() {
  CStr sLocal = m_sLocalHostPortA;
  *this = TavHttpServerTxn(TavHttpServerTxn::Fresh{});
  m_sLocalHostPortA = sLocal;
}

TavHttpServerTxn::TavHttpServerTxn(Fresh)
    : m_bSSL(false),
      m_bClientSSL(false),
      m_abHandlerFlags{false, false, false, false},
      m_nHandlerValue(0),
      m_nWaitForNextSec(0),
      m_tRecvStart(0),
      m_nStartTickMs{0, 0},
      m_nSeqNo(0),
      m_nReqOrdinal(0),
      m_nHttpMinor(1),
      m_eRecvBodyMode(TavBody_OneStr),
      m_nRecvContentLength(-1),
      m_nRecvBodyBytes(0),
      m_nRecvBytes(0),
      m_bRecvBodyDone(false),
      m_bDefer100Continue(false),
      m_bExpect100Continue(false),
      m_b100ContinueSent(false),
      m_bConnClose(false),
      m_bCloseAfterResponse(false),
      m_nRecvRefuseStatus(0),
      m_nRespStatus(0),
      m_eSendBodyMode(TavBody_OneStr),
      m_nSendValue(0),
      m_nSendContentLength(-1),
      m_nSentBytes(0),
      m_nRangeFirst(-1),
      m_nRangeLast(-1),
      m_bCommonHeadersSet(false),
      m_bAddStatusHeaders(true),
      m_bRefuseWrites(false),
      m_bRefuseRequest(false),
      m_nForwarded(0),
      m_pIpAccess(nullptr),
      m_pConnServer(nullptr),
      m_bBodyAuthenticated(false) {}

void TavHttpServerTxn::CountReceived(int64_t nBytes) {
  if (nBytes <= 0) return;
  m_nRecvBytes += nBytes;
  g_http_server_threads_stats.AddBytesReceived(TavGetCurrThreadId(), nBytes);
}

bool TavHttpServerTxn::RecvRequestHeader(vSocket& sock, CStr& sMethod, CStr& sUri,
                                         int64_t& nContentLength, CTavHttpHeaders& headers,
                                         bool& bConnClose, bool& bEndOfStream, TavTermErr& err,
                                         CStr& sErr, CTavHttpHeadMemo* pMemo) {
  CStr sLine;
  int64_t nRead = 0;
  int nRefuse = 0;
  bool bOk = vHttpRecvRequestHeader(sock, nContentLength, headers, sLine, bConnClose, bEndOfStream,
                                    nRead, nRefuse, err, sErr, &m_sConnectionA, pMemo);
  CountReceived(nRead);
  if (!bOk) {
    m_nRecvRefuseStatus = nRefuse;
    return false;
  }
  if (bEndOfStream) return true;
  if (!SplitRequestLine(sLine, sMethod, sUri, m_nHttpMinor, err, sErr)) {
    m_nRecvRefuseStatus = 400;
    return false;
  }
  if (m_nHttpMinor == 0 && nContentLength == -2) {
    // RFC 9112 section 6.1: an HTTP/1.0 peer cannot mean chunked framing,
    // so the framing is taken as faulty.
    err = TavTErr_Closing;
    sErr = "Transfer-Encoding in an HTTP/1.0 request";
    m_nRecvRefuseStatus = 400;
    return false;
  }
  if (nContentLength == -1) {
    if (m_nHttpMinor == 1 || IsBodilessHttp10Method(sMethod)) nContentLength = 0;
  }
  return true;
}

void TavHttpServerTxn::RefuseMalformedHead(vSocket& sock) {
  if (m_nRecvRefuseStatus != 0) SendRefusal(sock, m_nRecvRefuseStatus);
}

void TavHttpServerTxn::SendRefusal(vSocket& sock, int nStatus) {
  m_nRecvRefuseStatus = nStatus;
  if (!sock.IsSockConnected()) return;
  CStr sBody;
  sBody.Format("%d %s\n", nStatus, RefusePhrase(nStatus));
  CStr sText;
  sText.Format(
      "HTTP/1.1 %03d %s\r\nConnection: close\r\nContent-Type: text/plain\r\n"
      "Content-Length: %d\r\n\r\n",
      nStatus, RefusePhrase(nStatus), sBody.GetLength());
  sText += sBody;
  // Best effort: the request already failed; its error is what counts.
  TavTermErr errSend;
  CStr sErrSend;
  if (sock.SendString(sText, errSend, sErrSend) && sock.Flush(errSend, sErrSend)) {
    CountSent(sText.GetLength());
    sock.DisconnectNice();
  }
  // Whatever became of the answer, the stream position is lost.
  if (sock.IsSockConnected()) sock.DisconnectSilent();
}

void TavHttpServerTxn::ParseUserAgent() {
  m_sUserAgentA = GetInHeader("user-agent");
  int iSlash = m_sUserAgentA.Find('/');
  if (iSlash < 0) {
    m_sUAProductA = m_sUserAgentA;
    return;
  }
  m_sUAProductA = m_sUserAgentA.Left(iSlash);
  m_uaVersion.Parse(m_sUserAgentA.Mid(iSlash + 1));
}

void TavHttpServerTxn::ApplyRevProxy(TavHttpConnProxyMemory* pConn) {
  // Only a configured proxy may speak for its clients; a private peer is
  // not trusted for being private (a LAN host must not become 127.0.0.1).
  if (pConn == nullptr || !TavHttpIsTrustedRevProxy(m_sClientIpA)) return;
  if (pConn->m_bFirstRequest) {
    CStr sForwarded = GetInHeader("x-forwarded-for");
    if (sForwarded.IsEmpty()) return;
    pConn->m_bBehindProxy = true;
    // In a chain "a, b, c" only the last entry was added by the trusted
    // proxy itself; the ones before it are whatever the client sent.
    int iComma = sForwarded.ReverseFind(',');
    if (iComma >= 0) sForwarded = sForwarded.Mid(iComma + 1);
    sForwarded.Trim();
    m_sClientIpA = sForwarded;
    pConn->m_sForwardedIpA = sForwarded;
    CStr sSsl = GetInHeader("x-forwarded-ssl");
    if (!sSsl.IsEmpty()) {
      pConn->m_bForwardedSSL = sSsl == "1";
      m_bClientSSL = pConn->m_bForwardedSSL;
    }
  } else if (pConn->m_bBehindProxy) {
    m_sClientIpA = pConn->m_sForwardedIpA;
    m_bClientSSL = pConn->m_bForwardedSSL;
  }
}

bool TavHttpServerTxn::ReceiveRequest(vSocket& sock, TavHttpConnProxyMemory* pConn,
                                      bool& bEndOfStream, TavTermErr& err, CStr& sErr) {
  bEndOfStream = false;
  m_nRecvBodyBytes = 0;
  m_nRecvBytes = 0;
  // The line is made only when it is kept: its text costs allocations on
  // every request.
  if (sock.m_callbacks != nullptr && sock.m_callbacks->cbShouldLog(5))
    sock.m_callbacks->cbLog(5, "ReceiveRequest: sock=" + sock.GetDescr(), nullptr);
  m_tRecvStart = CTime::GetCurrentTime();
  m_sClientIpA = sock.GetHostName();
  m_bSSL = sock.GetSSLflag();
  if (pConn == nullptr) {
    m_sSSLModeA = sock.GetSSLMode();
  } else {
    if (pConn->m_bFirstRequest || !pConn->m_bSSLModeKnown || pConn->m_bSSLModeOfSSL != m_bSSL) {
      pConn->m_sSSLModeA = sock.GetSSLMode();
      pConn->m_bSSLModeOfSSL = m_bSSL;
      pConn->m_bSSLModeKnown = true;
    }
    m_sSSLModeA = pConn->m_sSSLModeA;
  }
  m_bConnClose = false;
  m_sConnectionA.Empty();
  CTavHttpHeadMemo* pMemo = nullptr;
  if (pConn != nullptr) {
    if (pConn->m_bFirstRequest) pConn->m_headMemo.Clear();
    pMemo = &pConn->m_headMemo;
  }
  if (!RecvRequestHeader(sock, m_sMethodA, m_sUriA, m_nRecvContentLength, m_inHeaders, m_bConnClose,
                         bEndOfStream, err, sErr, pMemo)) {
    RefuseMalformedHead(sock);
    return false;
  }
  if (bEndOfStream) return true;
  // Persistence as RFC 9112 section 9.3 has it: "close" ends the
  // connection after this response in any version, and HTTP/1.0 closes
  // by default. A 1.0 "keep-alive" is not seen here (the head reader
  // drops Connection headers), so 1.0 connections always close: allowed,
  // and never leaves a 1.0 client waiting for a close that does not come.
  if (m_bConnClose || m_nHttpMinor == 0) m_bCloseAfterResponse = true;
  g_nTavServerHttpRequestCountTotal.fetch_add(1);
  m_sVerbA = m_sMethodA;
  ParseUserAgent();
  CStr sDomain;
  TavParseCookies(m_inHeaders, true, m_inCookies, sDomain);
  m_sSessionA = GetInHeader("x-tav-session");
  // Lenient by design: a malformed number keeps what came before the bad
  // character and never fails the request.
  m_nSeqNo = tav_atoi(GetInHeader("x-tav-seqno").GetStringWithTrailingZero());
  if (GetInHeader("expect").IsEqualNoCase("100-continue")) {
    m_bExpect100Continue = true;
    if (!m_bDefer100Continue && !Send100Continue(sock, err, sErr)) return false;
  }
  if (!RecvSmallBody(sock, err, sErr)) return false;
  ApplyRevProxy(pConn);
  if (sock.m_callbacks != nullptr && g_nLogLevel >= 4) {
    CStr sHeaders, sLength, sLine;
    TavFormatInHttpHeadersForLogging(m_inHeaders, sHeaders);
    sLength = TavHttpLengthStr(m_nRecvContentLength);
    bool bProxied = pConn != nullptr && pConn->m_bBehindProxy;
    sLine.Format("->SReq %s:%d s=%d %s %s h=[%s] b=%s", m_sClientIpA.GetStringWithTrailingZero(),
                 bProxied ? 0 : static_cast<int>(sock.GetOurPort()),
                 m_bSSL && !m_bClientSSL ? 1 : 0, m_sVerbA.GetStringWithTrailingZero(),
                 GfPrintableA(m_sUriA).GetStringWithTrailingZero(),
                 sHeaders.GetStringWithTrailingZero(), sLength.GetStringWithTrailingZero());
    sock.m_callbacks->cbLog(4, sLine, nullptr);
  }
  return CheckBodyChecksums(sock, err, sErr);
}

bool TavHttpServerTxn::RecvSmallBody(vSocket& sock, TavTermErr& err, CStr& sErr) {
  if (m_nRecvContentLength == 0) {
    m_bRecvBodyDone = true;
    return true;
  }
  if (m_nRecvContentLength < 0 || m_nRecvContentLength >= kTavSrvSmallBody) return true;
  if (m_bExpect100Continue && m_bDefer100Continue) return true;
  return ReadWholeBody(sock, err, sErr);
}

// The digests cover the body as it travelled: it is read here, but not
// decoded; that is left to the handler's `ReadBodyToMemory`, after its
// login check.
bool TavHttpServerTxn::CheckBodyChecksums(vSocket& sock, TavTermErr& err, CStr& sErr) {
  if (!TavHttpHasBodyDigests(m_inHeaders)) return true;
  return Send100Continue(sock, err, sErr) && ReadRawBody(sock, err, sErr) &&
         TavHttpCheckBodyDigests(m_inHeaders, m_sRecvBodyStrA, "Server Received from Client",
                                 "Checksum", err, sErr);
}
