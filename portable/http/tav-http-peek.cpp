// tav-http-peek.cpp: the resumable response peek (contracts in
// tav-http-peek.h).
//
// The header is walked one byte at a time (`vSocket::PeekByte` for the
// first byte not yet buffered, the buffered ones in place), so a call can
// stop after any byte and the next one resumes from the state:
// the line collected so far lives in the state, and every finished line is
// judged at once. The body is walked in pieces with `vSocket::PeekBuffer`;
// only its count matters. Nothing is consumed: offsets count from the first
// unconsumed byte of the receive buffer, which the socket keeps at the
// front while peeking.
#include "portable/http/tav-http-peek.h"

#include <cstdint>

#include "portable/core/tav-string-util.h"
#include "portable/http/tav-http-recv-headers.h"

using CStr = TAV::CStringT<char>;

namespace {

bool Fail(TavTermErr& err, CStr& sErr, int nKind, const CStr& sText) {
  err = static_cast<TavErrType>(nKind);
  sErr = sText;
  return false;
}

bool AskStop(vSocket& sock, TavTermErr& err, CStr& sErr) {
  return sock.m_callbacks != nullptr && sock.m_callbacks->cbShouldStop(err, sErr);
}

bool IsBlank(char ch) { return ch == ' ' || ch == '\t'; }

// "HTTP/1.<digit> <status>" followed by the end or a space.
bool ParseStatusLine(CTavHttpPeek& peek, TavTermErr& err, CStr& sErr) {
  const CStr& s = peek.m_sLine;
  const int n = s.GetLength();
  if (n < 9 || s.Left(7) != "HTTP/1." || s[7] < '0' || s[7] > '9' || s[8] != ' ')
    return Fail(err, sErr, 9, "Bad HTTP Resp Line Peek Prefix: '" + GfPrintableA(s) + "'");
  int i = 9, nStatus = 0;
  // A status has three digits; more than nine would not fit the field.
  while (i < n && i < 18 && s[i] >= '0' && s[i] <= '9') nStatus = nStatus * 10 + (s[i++] - '0');
  if (i == 9 || (i < n && s[i] != ' '))
    return Fail(err, sErr, 9, "Bad HTTP Resp Line Peek Spaces: '" + GfPrintableA(s) + "'");
  peek.m_nStatus = nStatus;
  return true;
}

bool ParseContentLength(CTavHttpPeek& peek, const CStr& sValue, TavTermErr& err, CStr& sErr) {
  if (peek.m_nContentLength == -2) return true;  // chunked coding wins
  if (peek.m_nContentLength >= 0)
    return Fail(err, sErr, 9, "Duplicate Content-Length line in HTTP header");
  const CStr sBad = "Bad Content-Length HTTP header: " + GfPrintableA(sValue);
  const int n = sValue.GetLength();
  int i = 0;
  int64_t nValue = 0;
  for (; i < n && sValue[i] >= '0' && sValue[i] <= '9'; i++) {
    const int nDigit = sValue[i] - '0';
    if (nValue > (INT64_MAX - nDigit) / 10) return Fail(err, sErr, 9, sBad);
    nValue = nValue * 10 + nDigit;
  }
  if (i == 0) return Fail(err, sErr, 9, sBad);
  for (; i < n; i++)
    if (!IsBlank(sValue[i])) return Fail(err, sErr, 9, sBad);
  peek.m_nContentLength = nValue;
  return true;
}

bool ParseHeaderLine(CTavHttpPeek& peek, TavTermErr& err, CStr& sErr) {
  if (++peek.m_nLineCount > kTavHttpMaxHeaderLines)
    return Fail(err, sErr, 9, "More than 500 HTTP headers");
  const CStr& s = peek.m_sLine;
  const int nColon = s.Find(':');
  if (nColon < 0)
    return Fail(err, sErr, 9, "Bad HTTP Resp line Peek Colon: '" + GfPrintableA(s) + "'");
  int nStart = nColon + 1, nEnd = s.GetLength();
  while (nStart < nEnd && IsBlank(s[nStart])) nStart++;
  while (nEnd > nStart && IsBlank(s[nEnd - 1])) nEnd--;
  const CStr sName = s.Left(nColon);
  const CStr sValue = s.Mid(nStart, nEnd - nStart);
  if (sName.IsEqualNoCase("content-length")) return ParseContentLength(peek, sValue, err, sErr);
  if (sName.IsEqualNoCase("transfer-encoding") && sValue.IsEqualNoCase("chunked"))
    peek.m_nContentLength = -2;
  return true;
}

// A line ended: the status line, a header line or the empty end.
bool EndLine(CTavHttpPeek& peek, TavTermErr& err, CStr& sErr) {
  bool bOk = true;
  if (peek.m_nLineLength == 0) {
    // Empty lines before the status line are skipped.
    if (!peek.m_bExpectStatusLine) peek.m_bHeaderDone = true;
  } else if (peek.m_bExpectStatusLine) {
    bOk = ParseStatusLine(peek, err, sErr);
    peek.m_bExpectStatusLine = false;
  } else {
    bOk = ParseHeaderLine(peek, err, sErr);
  }
  peek.m_sLine.Truncate(0);
  peek.m_nLineLength = 0;
  peek.m_bCRSeen = false;
  return bOk;
}

bool TakeByte(CTavHttpPeek& peek, unsigned char ch, TavTermErr& err, CStr& sErr) {
  peek.m_nTotalPeeked++;
  peek.m_nOffset++;
  if (peek.m_bCRSeen && ch != '\n')
    return Fail(err, sErr, 9, "No LF after CR at the end of line of HTTP header");
  if (ch == '\n') return EndLine(peek, err, sErr);
  if (ch == '\r') {
    peek.m_bCRSeen = true;
    return true;
  }
  if (peek.m_nLineLength >= kTavHttpMaxHeaderLine) return Fail(err, sErr, 9, "line too long");
  if (peek.m_nLineLength == 0) peek.m_sLine.Preallocate(kTavHttpMaxHeaderLine + 1);
  peek.m_sLine.AppendChar(static_cast<char>(ch));
  peek.m_nLineLength++;
  return true;
}

}  // namespace

bool vHttpPeekResponseHeader(vSocket& sock, bool& bReadable, CTavHttpPeek& peek, bool& bWantRead,
                             bool& bWantWrite, TavTermErr& err, CStr& sErr) {
  bWantRead = bWantWrite = false;
  while (!peek.m_bHeaderDone) {
    unsigned char ch = 0;
    bool bEnd = false;
    if (!sock.PeekByte(peek.m_nOffset, ch, bEnd, bReadable, bWantRead, bWantWrite, err, sErr)) {
      sErr = "receiving HTTP header: " + sErr;
      return false;
    }
    if (bEnd) return Fail(err, sErr, 4, "socket EOF while receiving HTTP header");
    if (bWantRead || bWantWrite) return true;
    if (!TakeByte(peek, ch, err, sErr)) return false;
    // The bytes buffered behind it, taken in place: after a peek the
    // unconsumed bytes start at the front of the socket's buffer.
    while (!peek.m_bHeaderDone && peek.m_nOffset < sock.m_recv_buf_len)
      if (!TakeByte(peek, sock.m_recv_buf[peek.m_nOffset], err, sErr)) return false;
    if (AskStop(sock, err, sErr)) return false;
  }
  return true;
}

namespace {

// The header is complete: the body must have a length the peek can wait for.
bool CheckBodyLength(CTavHttpPeek& peek, TavTermErr& err, CStr& sErr) {
  if (peek.m_nContentLength == -2)
    return Fail(err, sErr, 6, "http peek chunked mode is not implemented");
  if (peek.m_nContentLength < 0)
    return Fail(err, sErr, 6, "http peek unknown length not implemented");
  if (peek.m_nContentLength >= kTavHttpPeekMaxBody) {
    CStr s;
    s.Format("body too long: %lld", static_cast<long long>(peek.m_nContentLength));
    return Fail(err, sErr, 6, s);
  }
  peek.m_nBodyLength = peek.m_nContentLength;
  return true;
}

}  // namespace

bool TavHttpPeekHeaderSmallBody(vSocket& sock, bool& bReadable, CTavHttpPeek& peek, bool& bWantRead,
                                bool& bWantWrite, TavTermErr& err, CStr& sErr) {
  bWantRead = bWantWrite = false;
  if (peek.m_bBodyDone) return true;
  if (!peek.m_bHeaderDone) {
    if (!vHttpPeekResponseHeader(sock, bReadable, peek, bWantRead, bWantWrite, err, sErr))
      return false;
    if (bWantRead || bWantWrite) return true;
    peek.m_nBodyPeeked = 0;
  }
  // Checked on every call, so that a state resumed after a refusal is
  // refused again rather than taken for an empty body.
  if (!CheckBodyLength(peek, err, sErr)) return false;
  while (peek.m_nBodyPeeked < peek.m_nBodyLength) {
    const auto nWant = static_cast<uint32_t>(peek.m_nBodyLength - peek.m_nBodyPeeked);
    const auto nAt = static_cast<uint32_t>(peek.m_nOffset + peek.m_nBodyPeeked);
    uint32_t nAvailable = 0;
    bool bEnd = false;
    if (!sock.PeekBuffer(nAt, nWant, nAvailable, bEnd, bReadable, bWantRead, bWantWrite, err,
                         sErr)) {
      sErr = "receiving body: " + sErr;
      return false;
    }
    peek.m_nBodyPeeked += nAvailable;
    peek.m_nTotalPeeked += nAvailable;
    if (AskStop(sock, err, sErr)) return false;
    if (peek.m_nBodyPeeked >= peek.m_nBodyLength) break;
    if (bEnd) return Fail(err, sErr, 4, "socket closed while receiving message body");
    if (bWantRead || bWantWrite) return true;
  }
  bWantRead = bWantWrite = false;
  peek.m_bBodyDone = true;
  return true;
}
