// tav-mail-addr.cpp: the normal form of an e-mail address.
#include "portable/mail/tav-mail-addr.h"

#include <cstring>

namespace {

bool IsAsciiAlnum(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

bool IsMailboxChar(char c) {
  return IsAsciiAlnum(c) || (c != '\0' && std::strchr("!#$%&'*+-/=?^_`{|}~.", c) != nullptr);
}

}  // namespace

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
