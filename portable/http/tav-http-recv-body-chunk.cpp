// tav-http-recv-body-chunk.cpp: the lines of chunked transfer coding (the
// chunk-size line, the trailer after the last chunk) and the reader of one
// whole chunk from a socket.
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

// A trailer field: a colon with at least one character before it.
bool IsTrailerField(const CStr& sLine) {
  const char* pColon = std::strchr(sLine.GetRawString(), ':');
  return pColon != nullptr && pColon != sLine.GetRawString();
}

}  // namespace

bool QzGetChunkLength(const CStr& sLine, int64_t& nLength, TavTermErr& err, CStr& sErr) {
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
  if (p == pEnd || *p == ' ' || *p == '\t' || (*p == ';' && nDigits > 0)) return true;
  nLength = 0;
  return Fail(kErrProtocol, "bad chunk length: ", sLine, err, sErr);
}

bool QzRecvChunkTrailer(vSocket& sock, const char* pszEofText, TavTermErr& err, CStr& sErr) {
  for (int nFields = 0;; ++nFields) {
    CStr sLine;
    bool bEnd = false;
    if (!sock.RecvLine(sLine, kTavSocketMaxLine, bEnd, err, sErr)) return false;
    if (bEnd) return FailEof(pszEofText, err, sErr);
    sLine.Trim();
    if (sLine.IsEmpty()) return true;
    if (!IsTrailerField(sLine)) return Fail(kErrProtocol, "bad chunk closing: ", sLine, err, sErr);
    if (nFields >= kTavHttpMaxTrailerLines) {
      err = kErrProtocol;
      sErr = "too many chunked trailer fields";
      return false;
    }
  }
}

bool QzRecvChunkClosing(vSocket& sock, const char* pszEofText, TavTermErr& err, CStr& sErr) {
  CStr sLine;
  bool bEnd = false;
  if (!sock.RecvLine(sLine, kTavSocketMaxLine, bEnd, err, sErr)) return false;
  if (bEnd) return FailEof(pszEofText, err, sErr);
  sLine.Trim();
  if (!sLine.IsEmpty()) return Fail(kErrProtocol, "bad chunk closing: ", sLine, err, sErr);
  return true;
}

bool QzGetChunk(vSocket& sock, CStr& sChunk, TavTermErr& err, CStr& sErr) {
  static const char kEof[] = "socket closed while receiving chunked content";
  sChunk.Empty();
  CStr sLine;
  bool bEnd = false;
  if (!sock.RecvLine(sLine, kTavSocketMaxLine, bEnd, err, sErr)) return false;
  if (bEnd) return FailEof(kEof, err, sErr);
  int64_t nLength = 0;
  if (!QzGetChunkLength(sLine, nLength, err, sErr)) return false;
  if (nLength == 0) return QzRecvChunkTrailer(sock, kEof, err, sErr);
  if (!sock.GetChunkByLength(nLength, sChunk, err, sErr)) return false;
  return QzRecvChunkClosing(sock, kEof, err, sErr);
}
