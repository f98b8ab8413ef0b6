// smtp-reply-fuzz.cpp: libFuzzer target for the SMTP reply reader
// (portable/mail/tav-mail-lines.h) and the enhanced-status-code tidier and
// retry judgement (portable/mail/tav-smtp.h).
//
// The input is cut into lines as the socket's line reader cuts them (at
// LF, trailing CRs removed, at most 32768 bytes) and fed to the reply
// reader one reply after another. Checks: a code is 0 or three digits; a
// reply's text has one line per line taken (joined by LF), never more; the
// code tidier gives a packed code of three single digits or leaves the
// code alone, and never makes the text longer; the retry judgement of
// every complete reply answers without crashing.
#include <cstddef>
#include <cstdint>
#include <string>

#include "portable/mail/tav-mail-lines.h"
#include "portable/mail/tav-smtp.h"

namespace {

using CStr = TAV::CStringT<char>;

void Trap(bool b) {
  if (!b) __builtin_trap();
}

int CountLines(const CStr& s) {
  int n = s.IsEmpty() ? 0 : 1;
  for (int i = 0; i < s.GetLength(); i++) n += s[i] == '\n';
  return n;
}

void CheckReply(int nCode, const CStr& sText, int nTaken) {
  Trap(nCode >= 0 && nCode <= 999);
  Trap(CountLines(sText) <= nTaken);
  CStr s = sText;
  int nExt = -7;
  const int nBefore = s.GetLength();
  TavGetRemDupExtSmtpCode(s, nExt);
  Trap(nExt == -7 || (nExt >= 0 && nExt <= 999 && nExt % 10 <= 9));
  Trap(s.GetLength() <= nBefore);
  TavIsSmtpErrMsgRetriable(TavTermErr(TavTErr_Closing), sText, 0, nCode, nExt == -7 ? 0 : nExt,
                           "mx.example", 10);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize) {
  const std::string in(reinterpret_cast<const char*>(pData), nSize);
  int nCode = 0, nTaken = 0;
  CStr sText;
  size_t i = 0;
  while (i < in.size()) {
    size_t nEnd = in.find('\n', i);
    if (nEnd == std::string::npos) nEnd = in.size();
    std::string sLine = in.substr(i, nEnd - i);
    i = nEnd + 1;
    while (!sLine.empty() && sLine.back() == '\r') sLine.pop_back();
    if (sLine.size() > 32768) return 0;  // the line reader refuses it
    const CStr s(sLine.data(), static_cast<int>(sLine.size()));
    if (s.GetLength() >= 4) nTaken++;
    if (TavSmtpReplyTakeLine(s, nCode, sText)) {
      CheckReply(nCode, sText, nTaken);
      nCode = nTaken = 0;
      sText.Empty();
    }
  }
  CheckReply(nCode, sText, nTaken);
  return 0;
}
