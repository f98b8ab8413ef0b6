// tav-http-recv-headers.cpp: the socket and string readers of HTTP heads,
// the joining rule of repeated headers and the Content-Range parsers.
#include "portable/http/tav-http-recv-headers.h"

#include <strings.h>

#include <climits>

#include "portable/core/tav-string-util.h"

namespace {

using CStr = TAV::CStringT<char>;

// How the two readers differ in what they report.
struct CReaderStyle {
  const char* pszPrefix;  // put before every failure text
  TavErrType eKind;       // kind of every malformed-input failure
  bool bCookiesApart;     // Cookie and Set-Cookie lines stay separate entries
};

const CReaderStyle kSocketStyle = {"", static_cast<TavErrType>(9), true};
const CReaderStyle kStringStyle = {"vHttpParseStringHeaders: ", TavTErr_Failure, false};

// What the header lines announced so far.
struct CHeadState {
  int64_t nBodyLen = -1;
  bool bSawLength = false;
  bool bSawCoding = false;
  bool bClose = false;
};

bool Fail(const CReaderStyle& style, const CStr& sText, TavTermErr& err, CStr& sErr) {
  err = style.eKind;
  sErr = CStr(style.pszPrefix) + sText;
  return false;
}

// Digits only (the value is already trimmed, so blanks after the number are
// gone and blanks inside it refuse it); an empty value gives 0. Refuses
// values beyond the signed 64-bit range instead of wrapping.
bool ParseContentLength(const CStr& sValue, int64_t& nLen) {
  nLen = 0;
  for (int i = 0; i < sValue.GetLength(); ++i) {
    const char ch = sValue[i];
    if (ch < '0' || ch > '9') return false;
    const int nDigit = ch - '0';
    if (nLen > (INT64_MAX - nDigit) / 10) return false;
    nLen = nLen * 10 + nDigit;
  }
  return true;
}

// Both a length and a transfer coding would let two readers of one stream
// see different body ends (request smuggling): refused whatever the order.
bool OnContentLength(const CReaderStyle& style, const CStr& sValue, CHeadState& state,
                     TavTermErr& err, CStr& sErr) {
  if (state.bSawLength)
    return Fail(style, "Duplicate Content-Length line in HTTP header", err, sErr);
  state.bSawLength = true;
  if (state.bSawCoding) {
    return Fail(style, "Both Content-Length and Transfer-Encoding in HTTP header", err, sErr);
  }
  int64_t nLen = 0;
  if (!ParseContentLength(sValue, nLen)) {
    return Fail(style, "Bad Content-Length HTTP header: " + GfPrintableA(sValue), err, sErr);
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
  if (sValue.IsEqualNoCase("chunked")) state.nBodyLen = -2;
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

// Files one header line that has been split into name and trimmed value.
bool ApplyHeader(const CReaderStyle& style, const CStr& sName, const CStr& sValue,
                 CHeadState& state, CTavHttpHeaders& headers, TavTermErr& err, CStr& sErr) {
  if (sName.IsEqualNoCase("content-length"))
    return OnContentLength(style, sValue, state, err, sErr);
  if (sName.IsEqualNoCase("transfer-encoding")) {
    return OnTransferEncoding(style, sValue, state, err, sErr);
  }
  if (sName.IsEqualNoCase("connection") || sName.IsEqualNoCase("proxy-connection")) {
    if (ListsClose(sValue)) state.bClose = true;
    return true;
  }
  if (style.bCookiesApart && (sName.IsEqualNoCase("cookie") || sName.IsEqualNoCase("set-cookie"))) {
    headers.SetOutHeaderNU(sName, sValue);
    return true;
  }
  TavAddHeaderValue(sName.GetStringWithTrailingZero(), sValue.GetStringWithTrailingZero(), headers);
  return true;
}

// The value after the colon at `iColon`, without leading and trailing
// spaces and tabs.
CStr ValueAfter(const CStr& sLine, int iColon) {
  CStr sValue = sLine.Mid(iColon + 1);
  sValue.Trim(" \t");
  return sValue;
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
bool IsNameChar(unsigned char ch) {
  if (ch <= 0x20 || ch >= 0x80) return false;
  static const char kSeparators[] = "\"'(),/;<=>?@[\\]`{}";
  for (const char* p = kSeparators; *p; ++p) {
    if (ch == static_cast<unsigned char>(*p)) return false;
  }
  return true;
}

// Checks the name of a socket header line and splits it. An empty name
// counts as a bad character: the colon itself is where it goes wrong.
bool SplitCheckedLine(const CStr& sLine, CStr& sName, CStr& sValue, TavTermErr& err, CStr& sErr) {
  for (int i = 0; i < sLine.GetLength(); ++i) {
    const unsigned char ch = static_cast<unsigned char>(sLine[i]);
    if (ch == ':' && i > 0) {
      sName = sLine.Left(i);
      sValue = ValueAfter(sLine, i);
      return true;
    }
    if (ch == ':' || !IsNameChar(ch)) {
      return Fail(kSocketStyle, "Bad HTTP Req header line char: " + GfPrintableA(sLine.Left(i)),
                  err, sErr);
    }
  }
  return Fail(kSocketStyle, "Bad HTTP Req header line no colon: " + QuoteLine(sLine), err, sErr);
}

// What ended a received line.
enum class ELineEnd { Line, EndOfStream };

// Receives one line into `sLine` (emptied first; its buffer is reused).
bool RecvHeadLine(vSocket& sock, CStr& sLine, ELineEnd& eEnd, int64_t& nBytesRead, TavTermErr& err,
                  CStr& sErr) {
  sLine.Truncate(0);
  bool bAfterCR = false;
  for (;;) {
    unsigned char ch = 0;
    bool bEnd = false;
    if (!sock.RecvByte(ch, bEnd, err, sErr)) {
      sErr = "receiving HTTP header: " + sErr;
      return false;
    }
    if (bEnd) {
      eEnd = ELineEnd::EndOfStream;
      return true;
    }
    ++nBytesRead;
    eEnd = ELineEnd::Line;
    if (ch == '\n') return true;
    if (ch == '\r') {
      bAfterCR = true;
      continue;
    }
    if (bAfterCR) {
      return Fail(kSocketStyle, "No LF after CR at the end of line of HTTP header", err, sErr);
    }
    if (sLine.GetLength() >= kTavHttpMaxHeaderLine) {
      CStr sText;
      sText.Format("vHttpRecvHeader: HTTP header line too long at %d chars", kTavHttpMaxHeaderLine);
      return Fail(kSocketStyle, sText, err, sErr);
    }
    sLine.AppendChar(static_cast<char>(ch));
  }
}

// One line of a socket head after the first.
bool OnSocketHeaderLine(const CStr& sLine, int& nHeaderLines, CHeadState& state,
                        CTavHttpHeaders& headers, TavTermErr& err, CStr& sErr) {
  if (++nHeaderLines > kTavHttpMaxHeaderLines) {
    return Fail(kSocketStyle, "More than 500 HTTP headers", err, sErr);
  }
  CStr sName;
  CStr sValue;
  if (!SplitCheckedLine(sLine, sName, sValue, err, sErr)) return false;
  return ApplyHeader(kSocketStyle, sName, sValue, state, headers, err, sErr);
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
                     CStr& sErr) {
  nBodyLen = -1;
  bClose = bEndOfStream = false;
  nBytesRead = 0;
  CStr sLine;
  if (!sLine.Preallocate(kTavHttpMaxHeaderLine + 1)) {
    err = static_cast<TavErrType>(11);
    sErr = "NO MEMORY";
    return false;
  }
  CHeadState state;
  int nHeaderLines = 0;
  for (bool bFirst = true;; bFirst = false) {
    ELineEnd eEnd = ELineEnd::Line;
    if (!RecvHeadLine(sock, sLine, eEnd, nBytesRead, err, sErr)) return false;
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
      if (sLine.IsEmpty()) {
        return Fail(kSocketStyle, "No HTTP Request-Line/Status-Line received", err, sErr);
      }
      // A copy of its own size: sharing would pin the 32 KiB line buffer.
      sFirstLine = CStr(sLine.GetRawString(), sLine.GetLength());
      continue;
    }
    if (sLine.IsEmpty()) break;
    if (!OnSocketHeaderLine(sLine, nHeaderLines, state, headers, err, sErr)) return false;
  }
  nBodyLen = state.nBodyLen;
  bClose = state.bClose;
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
    if (!ApplyHeader(kStringStyle, sLine.Left(iColon), ValueAfter(sLine, iColon), state, headers,
                     err, sErr)) {
      return false;
    }
  }
  nBodyLen = state.nBodyLen;
  return true;
}
