// tav-http-recv-headers.cpp: the socket and string readers of HTTP heads,
// the joining rule of repeated headers and the Content-Range parsers.
#include "portable/http/tav-http-recv-headers.h"

#include <strings.h>

#include <array>
#include <climits>
#include <cstring>

#include "portable/core/tav-string-util.h"

namespace {

using CStr = TAV::CStringT<char>;

// How the readers differ in what they report and accept.
struct CReaderStyle {
  const char* pszPrefix;  // put before every failure text
  TavErrType eKind;       // kind of every malformed-input failure
  bool bCookiesApart;     // Cookie and Set-Cookie lines stay separate entries
  bool bStrict;           // the request rules
  int nMaxJoined;         // longest joined value; 0: no bound
};

const CReaderStyle kSocketStyle = {"", static_cast<TavErrType>(9), true, false,
                                   kTavHttpMaxJoinedHeader};
const CReaderStyle kRequestStyle = {"", static_cast<TavErrType>(9), true, true,
                                    kTavHttpMaxJoinedHeader};
const CReaderStyle kStringStyle = {"vHttpParseStringHeaders: ", TavTErr_Failure, false, false, 0};

// What the header lines announced so far.
struct CHeadState {
  int64_t nBodyLen = -1;
  bool bSawLength = false;
  bool bSawCoding = false;
  bool bClose = false;
  CStr sConnection;          // the Connection and Proxy-Connection values, comma-joined
  CStr sCodings;             // request rules: every Transfer-Encoding value, as one list
  int nRefuse = 0;           // the status that answers a failure, when not 400
  bool bRecvFailed = false;  // the failure is the receive's, not the head's
};

bool Fail(const CReaderStyle& style, const CStr& sText, TavTermErr& err, CStr& sErr) {
  err = style.eKind;
  sErr = CStr(style.pszPrefix) + sText;
  return false;
}

// `Fail` that also names the refusal status (the request reader's answer).
bool FailAs(int nStatus, const CReaderStyle& style, CHeadState& state, const CStr& sText,
            TavTermErr& err, CStr& sErr) {
  state.nRefuse = nStatus;
  return Fail(style, sText, err, sErr);
}

// Input quoted in a failure text: printable, at most 128 characters.
CStr Quote(const CStr& s) {
  const int nShown = s.GetLength() < 128 ? s.GetLength() : 128;
  CStr sQuoted = GfPrintableA(s.GetRawString(), nShown);
  if (nShown < s.GetLength()) sQuoted += "...";
  return sQuoted;
}

enum class ELength { Ok, Bad, TooLarge };

// Digits only (the value is already trimmed, so blanks after the number are
// gone and blanks inside it refuse it); an empty value gives 0 (the request
// rules refuse it). Refuses values beyond the signed 64-bit range instead
// of wrapping.
ELength ParseContentLength(const char* p, int n, bool bStrict, int64_t& nLen) {
  nLen = 0;
  if (bStrict && n == 0) return ELength::Bad;
  for (int i = 0; i < n; ++i) {
    const char ch = p[i];
    if (ch < '0' || ch > '9') return ELength::Bad;
    const int nDigit = ch - '0';
    if (nLen > (INT64_MAX - nDigit) / 10) return ELength::TooLarge;
    nLen = nLen * 10 + nDigit;
  }
  return ELength::Ok;
}

// Both a length and a transfer coding would let two readers of one stream
// see different body ends (request smuggling): refused whatever the order.
bool OnContentLength(const CReaderStyle& style, const char* pValue, int nValue, CHeadState& state,
                     TavTermErr& err, CStr& sErr) {
  if (state.bSawLength)
    return Fail(style, "Duplicate Content-Length line in HTTP header", err, sErr);
  state.bSawLength = true;
  if (state.bSawCoding) {
    return Fail(style, "Both Content-Length and Transfer-Encoding in HTTP header", err, sErr);
  }
  int64_t nLen = 0;
  const ELength eLength = ParseContentLength(pValue, nValue, style.bStrict, nLen);
  if (eLength != ELength::Ok) {
    return FailAs(eLength == ELength::TooLarge ? 413 : 400, style, state,
                  "Bad Content-Length HTTP header: " + GfPrintableA(pValue, nValue), err, sErr);
  }
  state.nBodyLen = nLen;
  return true;
}

bool OnTransferEncoding(const CReaderStyle& style, const CStr& sValue, CHeadState& state,
                        TavTermErr& err, CStr& sErr) {
  state.bSawCoding = true;
  if (state.bSawLength) {
    return Fail(style, "Both Content-Length and Transfer-Encoding in HTTP header", err, sErr);
  }
  if (style.bStrict) {
    if (!state.sCodings.IsEmpty()) state.sCodings += ", ";
    state.sCodings += sValue;
    if (state.sCodings.GetLength() > style.nMaxJoined) {
      return FailAs(431, style, state, "HTTP header Transfer-Encoding too long when joined", err,
                    sErr);
    }
    return true;
  }
  if (sValue.IsEqualNoCase("chunked")) state.nBodyLen = -2;
  return true;
}

// The request rules for the joined Transfer-Encoding list: its elements
// (empty ones skipped) must end in "chunked" exactly, name it once, and
// name nothing before it.
bool CheckRequestCodings(const CReaderStyle& style, CHeadState& state, TavTermErr& err,
                         CStr& sErr) {
  int nCodings = 0;
  int nChunked = 0;
  bool bLastChunked = false;
  const char* p = state.sCodings.GetRawString();
  while (*p != '\0') {
    const char* pEnd = std::strchr(p, ',');
    if (pEnd == nullptr) pEnd = p + std::strlen(p);
    CStr sCoding(p, static_cast<int>(pEnd - p));
    sCoding.Trim(" \t");
    if (!sCoding.IsEmpty()) {
      ++nCodings;
      bLastChunked = sCoding.IsEqualNoCase("chunked");
      if (bLastChunked) ++nChunked;
    }
    p = *pEnd == ',' ? pEnd + 1 : pEnd;
  }
  if (!bLastChunked || nChunked > 1) {
    return Fail(style, "Bad Transfer-Encoding in HTTP request: " + Quote(state.sCodings), err,
                sErr);
  }
  if (nCodings > 1) {
    return FailAs(501, style, state, "Transfer-Encoding not implemented: " + Quote(state.sCodings),
                  err, sErr);
  }
  state.nBodyLen = -2;
  return true;
}

// Whether a Connection value lists the token "close" (the value is a
// comma-separated token list: "keep-alive, close" asks to close too).
bool ListsClose(const CStr& sValue) {
  const char* p = sValue.GetRawString();
  while (*p != '\0') {
    while (*p == ' ' || *p == '\t' || *p == ',') ++p;
    const char* pEnd = p;
    while (*pEnd != '\0' && *pEnd != ',') ++pEnd;
    const char* pLast = pEnd;
    while (pLast > p && (pLast[-1] == ' ' || pLast[-1] == '\t')) --pLast;
    if (pLast - p == 5 && strncasecmp(p, "close", 5) == 0) return true;
    p = pEnd;
  }
  return false;
}

// `TavAddHeaderValue` with a bound on the joined value (0: none).
bool AddJoined(const CReaderStyle& style, const CStr& sName, const CStr& sValue, CHeadState& state,
               CTavHttpHeaders& headers, TavTermErr& err, CStr& sErr) {
  CStr sKey(sName);
  sKey.MakeLower();
  CTavHttpHeader* pHeader = headers.Lookup(sKey);
  if (pHeader == nullptr) {
    headers.InsertEntry(sKey, CTavHttpHeader(sName, sValue));
    return true;
  }
  CStr& sJoined = pHeader->m_sValueA;
  if (style.nMaxJoined > 0 &&
      int64_t{sJoined.GetLength()} + 2 + sValue.GetLength() > style.nMaxJoined) {
    return FailAs(431, style, state, "HTTP header " + Quote(sName) + " too long when joined", err,
                  sErr);
  }
  sJoined.Append("; ", 2);
  sJoined.Append(sValue);
  return true;
}

// Files one header line that has been split into name and trimmed value.
bool ApplyHeader(const CReaderStyle& style, const CStr& sName, const CStr& sValue,
                 CHeadState& state, CTavHttpHeaders& headers, TavTermErr& err, CStr& sErr) {
  if (sName.IsEqualNoCase("content-length"))
    return OnContentLength(style, sValue.GetRawString(), sValue.GetLength(), state, err, sErr);
  if (sName.IsEqualNoCase("transfer-encoding")) {
    return OnTransferEncoding(style, sValue, state, err, sErr);
  }
  if (sName.IsEqualNoCase("connection") || sName.IsEqualNoCase("proxy-connection")) {
    if (ListsClose(sValue)) state.bClose = true;
    if (!state.sConnection.IsEmpty()) state.sConnection += ", ";
    state.sConnection += sValue;
    return true;
  }
  if (style.bCookiesApart && (sName.IsEqualNoCase("cookie") || sName.IsEqualNoCase("set-cookie"))) {
    headers.SetOutHeaderNU(sName, sValue);
    return true;
  }
  if (sName.IsEmpty()) return true;
  return AddJoined(style, sName, sValue, state, headers, err, sErr);
}

// The value of a line after the colon at `iColon`, without leading and
// trailing spaces and tabs.
CStr ValueAfter(const char* p, int n, int iColon) {
  int iFrom = iColon + 1;
  int iTo = n;
  while (iFrom < iTo && (p[iFrom] == ' ' || p[iFrom] == '\t')) ++iFrom;
  while (iTo > iFrom && (p[iTo - 1] == ' ' || p[iTo - 1] == '\t')) --iTo;
  return CStr(p + iFrom, iTo - iFrom);
}

// A line without a colon is quoted in failure texts, unless it begins with
// the name of a credential or cookie header: its rest is then the secret.
CStr QuoteLine(const CStr& sLine) {
  const int iEnd = sLine.FindOneOf(" \t");
  const CStr sLead = iEnd < 0 ? sLine : sLine.Left(iEnd);
  if (TavIsSecretHttpHeader(sLead)) return GfPrintableA(sLead) + " [redacted]";
  return GfPrintableA(sLine);
}

// Token characters of a header name; space, controls, bytes from 0x80 and
// the separators are refused (DEL is accepted).
constexpr std::array<bool, 256> MakeNameChars() {
  std::array<bool, 256> table{};
  for (int ch = 0x21; ch < 0x80; ++ch) table[ch] = true;
  for (const char* p = "\"'(),/;<=>?@[\\]`{}"; *p; ++p)
    table[static_cast<unsigned char>(*p)] = false;
  return table;
}
constexpr std::array<bool, 256> kNameChars = MakeNameChars();

// Checks the name of a socket header line and finds its colon. An empty
// name counts as a bad character: the colon itself is where it goes wrong.
bool FindCheckedColon(const char* p, int n, int& iColon, TavTermErr& err, CStr& sErr) {
  for (int i = 0; i < n; ++i) {
    const unsigned char ch = static_cast<unsigned char>(p[i]);
    if (ch == ':' && i > 0) {
      iColon = i;
      return true;
    }
    if (ch == ':' || !kNameChars[ch]) {
      return Fail(kSocketStyle, "Bad HTTP Req header line char: " + GfPrintableA(p, i), err, sErr);
    }
  }
  return Fail(kSocketStyle, "Bad HTTP Req header line no colon: " + QuoteLine(CStr(p, n)), err,
              sErr);
}

// Whether the name bytes `p[0..n)` are `szLower` (lower case) in any case.
template <size_t N>
bool NameIs(const char* p, int n, const char (&szLower)[N]) {
  return n == static_cast<int>(N - 1) && strncasecmp(p, szLower, N - 1) == 0;
}

// The strings of a general header line: the name as it came, the key (the
// name in lower case: one string with the name when it came so) and the
// value. Taken from the memo where the last head had a line of this name
// (and value), looked for at the same place first; else made. The line is
// then noted in the memo, unless it carries a secret.
void LineStrings(CTavHttpHeadMemo* pMemo, size_t iLine, const char* pName, int nName,
                 const char* pValue, int nValue, CStr& sName, CStr& sKey, CStr& sValue) {
  const auto bSame = [](const CStr& s, const char* p, int n) {
    return s.GetLength() == n && std::memcmp(s.GetRawString(), p, static_cast<size_t>(n)) == 0;
  };
  const CTavHttpHeadMemo::CLine* pLast = nullptr;
  if (pMemo != nullptr) {
    const std::vector<CTavHttpHeadMemo::CLine>& last = pMemo->m_last;
    if (iLine < last.size() && bSame(last[iLine].sName, pName, nName)) {
      pLast = &last[iLine];
    } else {
      for (const CTavHttpHeadMemo::CLine& line : last) {
        if (bSame(line.sName, pName, nName)) {
          pLast = &line;
          break;
        }
      }
    }
  }
  if (pLast != nullptr) {
    sName = pLast->sName;
    sKey = pLast->sKey;
    sValue = bSame(pLast->sValue, pValue, nValue) ? pLast->sValue : CStr(pValue, nValue);
  } else {
    sKey = CStr(pName, nName);
    sKey.MakeLower();
    sName = std::memcmp(sKey.GetRawString(), pName, static_cast<size_t>(nName)) == 0
                ? sKey
                : CStr(pName, nName);
    sValue = CStr(pValue, nValue);
    // Asked of the key: it is in lower case already, so the test makes no string.
    if (pMemo != nullptr && TavIsSecretHttpHeader(sKey)) return;
  }
  if (pMemo != nullptr) pMemo->m_reading.push_back({sName, sKey, sValue});
}

// `AddJoined` straight from the line's bytes: a header costs its key and
// its value at most, and nothing where the memo has them.
bool AddJoinedBytes(const CReaderStyle& style, CTavHttpHeadMemo* pMemo, size_t iLine,
                    const char* pName, int nName, const char* pValue, int nValue, CHeadState& state,
                    CTavHttpHeaders& headers, TavTermErr& err, CStr& sErr) {
  CStr sName, sKey, sValue;
  LineStrings(pMemo, iLine, pName, nName, pValue, nValue, sName, sKey, sValue);
  CTavHttpHeader* pHeader = headers.Lookup(sKey);
  if (pHeader == nullptr) {
    headers.InsertEntry(sKey, CTavHttpHeader(sName, sValue));
    return true;
  }
  CStr& sJoined = pHeader->m_sValueA;
  if (style.nMaxJoined > 0 && int64_t{sJoined.GetLength()} + 2 + nValue > style.nMaxJoined) {
    return FailAs(431, style, state, "HTTP header " + Quote(sName) + " too long when joined", err,
                  sErr);
  }
  sJoined.Append("; ", 2);
  sJoined.Append(pValue, nValue);
  return true;
}

// `ApplyHeader` for a socket line split at `iColon`: the headers that
// steer the framing are told apart by their bytes, and only those that
// keep their value aside make strings of it.
bool ApplyHeaderLine(const CReaderStyle& style, CTavHttpHeadMemo* pMemo, size_t iLine,
                     const char* p, int n, int iColon, CHeadState& state, CTavHttpHeaders& headers,
                     TavTermErr& err, CStr& sErr) {
  int iFrom = iColon + 1;
  int iTo = n;
  while (iFrom < iTo && (p[iFrom] == ' ' || p[iFrom] == '\t')) ++iFrom;
  while (iTo > iFrom && (p[iTo - 1] == ' ' || p[iTo - 1] == '\t')) --iTo;
  const char* pValue = p + iFrom;
  const int nValue = iTo - iFrom;
  if (NameIs(p, iColon, "content-length"))
    return OnContentLength(style, pValue, nValue, state, err, sErr);
  if (NameIs(p, iColon, "transfer-encoding") || NameIs(p, iColon, "connection") ||
      NameIs(p, iColon, "proxy-connection") ||
      (style.bCookiesApart && (NameIs(p, iColon, "cookie") || NameIs(p, iColon, "set-cookie")))) {
    return ApplyHeader(style, CStr(p, iColon), CStr(pValue, nValue), state, headers, err, sErr);
  }
  return AddJoinedBytes(style, pMemo, iLine, p, iColon, pValue, nValue, state, headers, err, sErr);
}

// What the scan of buffered bytes found.
enum class EScan { More, Line, Bad };

// Scans the buffered bytes `p[0..n)` of a line. `bAfterCR` carries across
// calls: a carriage return was seen, so only the line feed (under the
// response rules also more carriage returns) may follow. `nContent` bytes
// at the front belong to the line; `nUsed` bytes are consumed (the line
// feed included). A bare line feed ends a line under the response rules
// only; `pszFault` names what went wrong.
EScan ScanLine(const unsigned char* p, uint32_t n, bool bStrict, bool& bAfterCR, uint32_t& nContent,
               uint32_t& nUsed, const char*& pszFault) {
  uint32_t i = 0;
  nContent = 0;
  if (!bAfterCR) {
    const void* pLf = std::memchr(p, '\n', n);
    const uint32_t iLf =
        pLf ? static_cast<uint32_t>(static_cast<const unsigned char*>(pLf) - p) : n;
    const void* pCr = std::memchr(p, '\r', iLf);
    nContent = pCr ? static_cast<uint32_t>(static_cast<const unsigned char*>(pCr) - p) : iLf;
    if (pCr == nullptr) {
      nUsed = pLf ? iLf + 1 : n;
      if (pLf == nullptr) return EScan::More;
      if (!bStrict) return EScan::Line;
      pszFault = "Bare LF at the end of line of HTTP header";
      return EScan::Bad;
    }
    bAfterCR = true;
    i = nContent + 1;
  }
  if (!bStrict) {
    while (i < n && p[i] == '\r') ++i;
  }
  nUsed = i < n ? i + 1 : n;
  if (i == n) return EScan::More;
  if (p[i] == '\n') return EScan::Line;
  pszFault = "No LF after CR at the end of line of HTTP header";
  return EScan::Bad;
}

// What ended a received line.
enum class ELineEnd { Line, EndOfStream };

// Collects the part of a line that one arrival held, in one buffer made
// for the longest line.
bool KeepLinePart(CStr& sLine, const char* p, uint32_t n, TavTermErr& err, CStr& sErr) {
  if (n == 0) return true;
  if (sLine.IsEmpty() && !sLine.Preallocate(kTavHttpMaxHeaderLine + 1)) {
    err = static_cast<TavErrType>(11);
    sErr = "NO MEMORY";
    return false;
  }
  sLine.Append(p, static_cast<int>(n));
  return true;
}

// Receives one line. A line found whole in the socket's buffer is
// reported in place (`pLine`, `nLine`, valid until the next receive);
// one that spans refills is collected in `sLine`.
bool RecvHeadLine(vSocket& sock, const CReaderStyle& style, CHeadState& state, CStr& sLine,
                  const char*& pLine, int& nLine, ELineEnd& eEnd, int64_t& nBytesRead,
                  TavTermErr& err, CStr& sErr) {
  sLine.Truncate(0);
  bool bAfterCR = false;
  for (;;) {
    const unsigned char* p = nullptr;
    uint32_t n = 0;
    bool bEnd = false;
    if (!sock.RecvView(p, n, bEnd, err, sErr)) {
      state.bRecvFailed = true;
      sErr = "receiving HTTP header: " + sErr;
      return false;
    }
    eEnd = bEnd ? ELineEnd::EndOfStream : ELineEnd::Line;
    if (bEnd) return true;
    uint32_t nContent = 0, nUsed = 0;
    const char* pszFault = nullptr;
    const EScan eScan = ScanLine(p, n, style.bStrict, bAfterCR, nContent, nUsed, pszFault);
    sock.ConsumeBuffered(nUsed);
    nBytesRead += nUsed;
    if (int64_t{sLine.GetLength()} + nContent > kTavHttpMaxHeaderLine) {
      CStr sText;
      sText.Format("vHttpRecvHeader: HTTP header line too long at %d chars", kTavHttpMaxHeaderLine);
      return FailAs(431, style, state, sText, err, sErr);
    }
    if (eScan == EScan::Bad) return Fail(style, pszFault, err, sErr);
    const char* pText = reinterpret_cast<const char*>(p);
    if (eScan == EScan::Line && sLine.IsEmpty()) {
      pLine = pText;
      nLine = static_cast<int>(nContent);
      return true;
    }
    if (!KeepLinePart(sLine, pText, nContent, err, sErr)) return false;
    if (eScan == EScan::Line) {
      pLine = sLine.GetRawString();
      nLine = sLine.GetLength();
      return true;
    }
  }
}

// One line of a socket head after the first.
bool OnSocketHeaderLine(const CReaderStyle& style, CTavHttpHeadMemo* pMemo, const char* p, int n,
                        int& nHeaderLines, CHeadState& state, CTavHttpHeaders& headers,
                        TavTermErr& err, CStr& sErr) {
  if (++nHeaderLines > kTavHttpMaxHeaderLines) {
    return FailAs(431, style, state, "More than 500 HTTP headers", err, sErr);
  }
  int iColon = 0;
  if (!FindCheckedColon(p, n, iColon, err, sErr)) return false;
  return ApplyHeaderLine(style, pMemo, static_cast<size_t>(nHeaderLines - 1), p, n, iColon, state,
                         headers, err, sErr);
}

// The socket reader under either rules.
// Whether a request line ends in " HTTP/1.0" or " HTTP/1.1" (any case).
bool EndsWithHttp1Version(const CStr& sLine) {
  if (sLine.GetLength() < 9) return false;
  const char* pTail = sLine.GetRawString() + sLine.GetLength() - 9;
  return strncasecmp(pTail, " http/1.", 8) == 0 && (pTail[8] == '0' || pTail[8] == '1');
}

bool RecvHead(vSocket& sock, const CReaderStyle& style, CHeadState& state, CTavHttpHeaders& headers,
              CStr& sFirstLine, bool& bEndOfStream, int64_t& nBytesRead, TavTermErr& err,
              CStr& sErr, CTavHttpHeadMemo* pMemo = nullptr) {
  if (pMemo != nullptr) pMemo->m_reading.clear();
  CStr sLine;
  int nHeaderLines = 0;
  for (bool bFirst = true;; bFirst = false) {
    ELineEnd eEnd = ELineEnd::Line;
    const char* pLine = nullptr;
    int nLine = 0;
    if (!RecvHeadLine(sock, style, state, sLine, pLine, nLine, eEnd, nBytesRead, err, sErr))
      return false;
    if (eEnd == ELineEnd::EndOfStream) {
      if (nBytesRead == 0) {
        bEndOfStream = true;  // an idle peer closed between messages
        return true;
      }
      err = TavTErr_Network;
      sErr = "socket EOF while receiving HTTP header";
      return false;
    }
    if (bFirst) {
      if (nLine == 0) {
        return Fail(style, "No HTTP Request-Line/Status-Line received", err, sErr);
      }
      sFirstLine = CStr(pLine, nLine);
      // A request line without an HTTP/1.x version (HTTP/0.9 and the
      // like) is followed by no head at all: refused now, not after a
      // wait for header lines that never come.
      if (style.bStrict && !EndsWithHttp1Version(sFirstLine)) {
        CStr sText;
        sText.Format("Bad HTTP Req Line tail: '%s'",
                     GfPrintableA(sFirstLine.Left(256)).GetStringWithTrailingZero());
        return Fail(style, sText, err, sErr);
      }
      continue;
    }
    if (nLine == 0) break;
    if (!OnSocketHeaderLine(style, pMemo, pLine, nLine, nHeaderLines, state, headers, err, sErr))
      return false;
  }
  if (style.bStrict && state.bSawCoding && !CheckRequestCodings(style, state, err, sErr))
    return false;
  if (pMemo != nullptr) pMemo->m_last.swap(pMemo->m_reading);
  return true;
}

// Takes the next line of `sText` from `iPos` (moved past its LF). A CR is
// dropped when a LF or the end of the text follows it. Looks at each byte
// once, so a long text of short lines costs linear time.
bool NextStringLine(const CStr& sText, int& iPos, CStr& sLine, TavTermErr& err, CStr& sErr) {
  const int nText = sText.GetLength();
  const char* p = sText.GetRawString();
  int iEnd = iPos;
  while (iEnd < nText && p[iEnd] != '\n' && p[iEnd] != '\r') ++iEnd;
  const int iNext = iEnd < nText && p[iEnd] == '\r' ? iEnd + 1 : iEnd;
  if (iNext < nText && iNext != iEnd && p[iNext] != '\n') {
    return Fail(kStringStyle, "No LF after CR at the end of line of HTTP header", err, sErr);
  }
  if (iEnd - iPos > kTavHttpMaxHeaderLine) {
    CStr sTooLong;
    sTooLong.Format("HTTP header line too long at %d chars", kTavHttpMaxHeaderLine);
    return Fail(kStringStyle, sTooLong, err, sErr);
  }
  sLine = sText.Mid(iPos, iEnd - iPos);
  iPos = iNext < nText ? iNext + 1 : nText;
  return true;
}

}  // namespace

void TavAddHeaderValue(const char* pszName, const char* pszValue, CTavHttpHeaders& headers) {
  if (!pszName || !*pszName) return;
  const CStr sValue(pszValue ? pszValue : "");
  CStr sKey(pszName);
  sKey.MakeLower();
  if (CTavHttpHeader* pHeader = headers.Lookup(sKey)) {
    pHeader->m_sValueA.Append("; ");
    pHeader->m_sValueA.Append(sValue);
    return;
  }
  headers.InsertEntry(sKey, CTavHttpHeader(CStr(pszName), sValue));
}

bool vHttpRecvHeader(vSocket& sock, int64_t& nBodyLen, CTavHttpHeaders& headers, CStr& sFirstLine,
                     bool& bClose, bool& bEndOfStream, int64_t& nBytesRead, TavTermErr& err,
                     CStr& sErr, CTavHttpHeadMemo* pMemo) {
  nBodyLen = -1;
  bClose = bEndOfStream = false;
  nBytesRead = 0;
  CHeadState state;
  if (!RecvHead(sock, kSocketStyle, state, headers, sFirstLine, bEndOfStream, nBytesRead, err, sErr,
                pMemo))
    return false;
  nBodyLen = state.nBodyLen;
  bClose = state.bClose;
  return true;
}

bool vHttpRecvRequestHeader(vSocket& sock, int64_t& nBodyLen, CTavHttpHeaders& headers,
                            CStr& sFirstLine, bool& bClose, bool& bEndOfStream, int64_t& nBytesRead,
                            int& nRefuseStatus, TavTermErr& err, CStr& sErr, CStr* psConnection,
                            CTavHttpHeadMemo* pMemo) {
  nBodyLen = -1;
  bClose = bEndOfStream = false;
  nBytesRead = 0;
  nRefuseStatus = 0;
  CHeadState state;
  if (!RecvHead(sock, kRequestStyle, state, headers, sFirstLine, bEndOfStream, nBytesRead, err,
                sErr, pMemo)) {
    // Failures of the receive itself (kind 4, the socket's, a stop) get no
    // answer: the peer is gone or the connection is being torn down.
    if (!state.bRecvFailed && err == kRequestStyle.eKind)
      nRefuseStatus = state.nRefuse != 0 ? state.nRefuse : 400;
    return false;
  }
  nBodyLen = state.nBodyLen;
  bClose = state.bClose;
  if (psConnection != nullptr) *psConnection = state.sConnection;
  return true;
}

bool vHttpParseStringHeaders(const CStr& sText, CStr& sFirstLine, CTavHttpHeaders& headers,
                             int64_t& nBodyLen, TavTermErr& err, CStr& sErr) {
  nBodyLen = -1;
  sFirstLine.Empty();
  CHeadState state;
  CStr sLine;
  int iPos = 0;
  while (iPos < sText.GetLength()) {
    if (!NextStringLine(sText, iPos, sLine, err, sErr)) return false;
    if (sFirstLine.IsEmpty()) {
      sFirstLine = sLine;
      continue;
    }
    if (sLine.IsEmpty()) break;
    const int iColon = sLine.Find(':');
    if (iColon < 0) {
      return Fail(kStringStyle, "Bad header line no colon: '" + QuoteLine(sLine) + "'", err, sErr);
    }
    if (!ApplyHeader(kStringStyle, sLine.Left(iColon),
                     ValueAfter(sLine.GetRawString(), sLine.GetLength(), iColon), state, headers,
                     err, sErr)) {
      return false;
    }
  }
  nBodyLen = state.nBodyLen;
  return true;
}
