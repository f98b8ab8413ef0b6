// tav-http-recv-body-chunk.cpp: the lines of chunked transfer coding (the
// chunk-size line, the trailer after the last chunk), under the lenient
// response rules or the strict request rules, and the reader of one whole
// chunk from a socket.
//
// Sizes are checked against the in-memory body limit digit by digit, so a
// size line of any length can neither wrap the 64-bit value nor announce
// more than a reader may hold.
#include <cstring>

#include "portable/core/tav-string-util.h"
#include "portable/http/tav-http-recv-body.h"

using CStr = TAV::CStringT<char>;

namespace {

constexpr TavErrType kErrProtocol = static_cast<TavErrType>(9);
constexpr int kQuoteMax = 128;

int HexValue(char ch) {
  if (ch >= '0' && ch <= '9') return ch - '0';
  if (ch >= 'a' && ch <= 'f') return ch - 'a' + 10;
  if (ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
  return -1;
}

bool Fail(TavErrType eKind, const char* pszPrefix, const CStr& sLine, TavTermErr& err, CStr& sErr) {
  err = eKind;
  sErr = pszPrefix;
  const int nShown = sLine.GetLength() < kQuoteMax ? sLine.GetLength() : kQuoteMax;
  sErr += GfPrintableA(sLine.GetRawString(), nShown);
  if (nShown < sLine.GetLength()) sErr += "...";
  return false;
}

bool FailEof(const char* pszEofText, TavTermErr& err, CStr& sErr) {
  err = TavTErr_Network;
  sErr = pszEofText;
  return false;
}

// A trailer field: a colon with at least one character before it (under
// the request rules not a blank: a folded line is no field).
bool IsTrailerField(const CStr& sLine, bool bStrict) {
  const char* pColon = std::strchr(sLine.GetRawString(), ':');
  if (pColon == nullptr || pColon == sLine.GetRawString()) return false;
  return !bStrict || (sLine[0] != ' ' && sLine[0] != '\t');
}

// One line of chunked coding: end of stream fails with `pszEofText`; the
// request rules insist on CR LF and on no other carriage return.
bool RecvChunkLine(vSocket& sock, bool bStrict, const char* pszEofText, CStr& sLine,
                   TavTermErr& err, CStr& sErr) {
  bool bEnd = false;
  int nCRs = 0;
  if (!sock.RecvLine(sLine, kTavSocketMaxLine, bEnd, nCRs, err, sErr)) return false;
  if (bEnd) return FailEof(pszEofText, err, sErr);
  if (bStrict && (nCRs != 1 || sLine.Find('\r') >= 0))
    return Fail(kErrProtocol, "chunk line not ended by CR LF: ", sLine, err, sErr);
  return true;
}

// After the digits of a size line, the request rules allow blanks and
// then only an extension.
bool StrictSizeTail(const char* p, const char* pEnd) {
  while (p < pEnd && (*p == ' ' || *p == '\t')) ++p;
  return p == pEnd || *p == ';';
}

bool ParseChunkSize(const CStr& sLine, bool bStrict, int64_t& nLength, TavTermErr& err,
                    CStr& sErr) {
  nLength = 0;
  const char* p = sLine.GetRawString();
  const char* pEnd = p + sLine.GetLength();
  int nDigits = 0;
  for (; p < pEnd; ++p, ++nDigits) {
    const int nValue = HexValue(*p);
    if (nValue < 0) break;
    nLength = nLength * 16 + nValue;
    if (nLength > kTavHttpMaxChunk) {
      nLength = 0;
      return Fail(kErrProtocol, "chunk too long: ", sLine, err, sErr);
    }
  }
  const bool bOk = bStrict ? nDigits > 0 && StrictSizeTail(p, pEnd)
                           : p == pEnd || *p == ' ' || *p == '\t' || (*p == ';' && nDigits > 0);
  if (bOk) return true;
  nLength = 0;
  return Fail(kErrProtocol, "bad chunk length: ", sLine, err, sErr);
}

}  // namespace

bool QzGetChunkLength(const CStr& sLine, int64_t& nLength, TavTermErr& err, CStr& sErr) {
  return ParseChunkSize(sLine, false, nLength, err, sErr);
}

bool QzRecvChunkSize(vSocket& sock, TavHttpFraming eFraming, const char* pszEofText,
                     int64_t& nLength, TavTermErr& err, CStr& sErr) {
  nLength = 0;
  const bool bStrict = eFraming == TavHttpFraming::Request;
  CStr sLine;
  if (!RecvChunkLine(sock, bStrict, pszEofText, sLine, err, sErr)) return false;
  return ParseChunkSize(sLine, bStrict, nLength, err, sErr);
}

bool QzRecvChunkTrailer(vSocket& sock, TavHttpFraming eFraming, const char* pszEofText,
                        TavTermErr& err, CStr& sErr) {
  const bool bStrict = eFraming == TavHttpFraming::Request;
  for (int nFields = 0;; ++nFields) {
    CStr sLine;
    if (!RecvChunkLine(sock, bStrict, pszEofText, sLine, err, sErr)) return false;
    if (!bStrict) sLine.Trim();
    if (sLine.IsEmpty()) return true;
    if (!IsTrailerField(sLine, bStrict))
      return Fail(kErrProtocol, "bad chunk closing: ", sLine, err, sErr);
    if (nFields >= kTavHttpMaxTrailerLines) {
      err = kErrProtocol;
      sErr = "too many chunked trailer fields";
      return false;
    }
  }
}

bool QzRecvChunkTrailer(vSocket& sock, const char* pszEofText, TavTermErr& err, CStr& sErr) {
  return QzRecvChunkTrailer(sock, TavHttpFraming::Response, pszEofText, err, sErr);
}

bool QzRecvChunkClosing(vSocket& sock, TavHttpFraming eFraming, const char* pszEofText,
                        TavTermErr& err, CStr& sErr) {
  const bool bStrict = eFraming == TavHttpFraming::Request;
  CStr sLine;
  if (!RecvChunkLine(sock, bStrict, pszEofText, sLine, err, sErr)) return false;
  if (!bStrict) sLine.Trim();
  if (!sLine.IsEmpty()) return Fail(kErrProtocol, "bad chunk closing: ", sLine, err, sErr);
  return true;
}

bool QzRecvChunkClosing(vSocket& sock, const char* pszEofText, TavTermErr& err, CStr& sErr) {
  return QzRecvChunkClosing(sock, TavHttpFraming::Response, pszEofText, err, sErr);
}

bool QzGetChunk(vSocket& sock, CStr& sChunk, TavTermErr& err, CStr& sErr) {
  static const char kEof[] = "socket closed while receiving chunked content";
  sChunk.Empty();
  int64_t nLength = 0;
  if (!QzRecvChunkSize(sock, TavHttpFraming::Response, kEof, nLength, err, sErr)) return false;
  if (nLength == 0) return QzRecvChunkTrailer(sock, kEof, err, sErr);
  if (!sock.GetChunkByLength(nLength, sChunk, err, sErr)) return false;
  return QzRecvChunkClosing(sock, kEof, err, sErr);
}
