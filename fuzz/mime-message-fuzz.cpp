// mime-message-fuzz.cpp: libFuzzer target for the reader of received
// messages (portable/mail/tav-mail-lines.h): headers and body, the header
// search in a body, and the parts of a multipart body, read again as
// messages of their own down to three levels, as a mail with attached
// mails is read.
//
// Checks: the headers never hold more entries than the text has lines;
// the body is never longer than the text with its line ends made CR LF;
// the parts of a body, each line with its CR LF, together are never longer
// than the body; a value found by the header search is a piece of one
// line (no line end in it).
#include <cstddef>
#include <cstdint>
#include <string>

#include "portable/mail/tav-mail-lines.h"

namespace {

using CStr = TAV::CStringT<char>;

void Trap(bool b) {
  if (!b) __builtin_trap();
}

int CountLines(const CStr& s) {
  int n = 1;
  for (int i = 0; i < s.GetLength(); i++)
    n += s[i] == '\n' || (s[i] == '\r' && (i + 1 == s.GetLength() || s[i + 1] != '\n'));
  return n;
}

void ReadMessage(const CStr& sText, int nDepth) {
  TavMailHeaderMap headers;
  CStr sLastReceived, sBody;
  bool bSeveralFrom = false;
  TavTermErr err;
  CStr sErr;
  const int nLines = CountLines(sText);
  if (!TavReadHeadersAndBody(sText, headers, sLastReceived, false, bSeveralFrom, sBody, err, sErr))
    return;
  Trap(static_cast<int>(headers.GetCount()) <= nLines);
  Trap(sBody.GetLength() <= sText.GetLength() + 2 * nLines);
  CStr sValue;
  if (TavFindHeaderLineInBody(sText, "content-type", sValue, err, sErr))
    Trap(sValue.Find('\n') < 0 && sValue.Find('\r') < 0);
  TAV::CTavList<CStr> parts;
  if (!TavParseBodyIntoMimeParts(sBody, headers, parts, err, sErr)) return;
  int nTotal = 0;
  for (auto pos = parts.GetHeadPosition(); pos != nullptr;) {
    const CStr& sPart = parts.GetNext(pos);
    nTotal += sPart.GetLength();
    if (nDepth < 3) ReadMessage(sPart, nDepth + 1);
  }
  Trap(nTotal <= sBody.GetLength());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize) {
  if (nSize > 1 << 20) return 0;
  ReadMessage(CStr(reinterpret_cast<const char*>(pData), static_cast<int>(nSize)), 0);
  return 0;
}
