// tav-mail-addr.cpp: the e-mail address check and normal form.
#include "portable/mail/tav-mail-addr.h"

#include <cstring>

namespace {

bool IsAsciiAlnum(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

bool IsMailboxChar(char c) {
  return IsAsciiAlnum(c) || (c != '\0' && std::strchr("!#$%&'*+-/=?^_`{|}~.", c) != nullptr);
}

bool IsServerChar(char c) { return IsAsciiAlnum(c) || c == '-' || c == '.'; }

}  // namespace

bool TavIsGoodEmailAddr(const TAV::CStringT<char>& sAddr, bool bNeedDotInServer) {
  const int nLen = sAddr.GetLength();
  if (nLen < kTavEmailMinLen || nLen > kTavEmailMaxLen) return false;
  const int nAt = sAddr.Find('@');
  if (nAt <= 0 || nAt == nLen - 1 || sAddr.Find('@', nAt + 1) >= 0) return false;
  for (int i = 0; i < nAt; i++) {
    if (!IsMailboxChar(sAddr[i])) return false;
  }
  bool bDot = false;
  for (int i = nAt + 1; i < nLen; i++) {
    if (!IsServerChar(sAddr[i])) return false;
    bDot = bDot || sAddr[i] == '.';
  }
  return bDot || !bNeedDotInServer;
}

void QzNormalizeEmail(TAV::CStringT<char>& sAddr) {
  sAddr.Trim();
  const int nLen = sAddr.GetLength();
  if (nLen == 0) return;
  char* p = sAddr.GetBuffer();
  if (p == nullptr) return;  // out of memory: the text stays as it is
  for (int i = 0; i < nLen; i++) {
    char c = p[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (!IsMailboxChar(c) && c != '@') c = '-';
    p[i] = c;
  }
  sAddr.ReleaseBuffer(nLen);
}
