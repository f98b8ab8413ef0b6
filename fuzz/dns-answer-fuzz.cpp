// dns-answer-fuzz.cpp: fuzzes the readers of DNS answers (A and AAAA,
// MX, TXT, PTR) with arbitrary bytes, as a name server or a forger on the
// path could send them.
//
// Each input is read by every reader. A failure must be error kind 4 (an
// answer that does not parse). A success must give address texts that
// read back as IPv4 or IPv6 addresses, MX and PTR names without NUL, at
// most 1,024 bytes long, and TXT records no longer than the answer.
// Violations trap.
#include <arpa/inet.h>

#include <cstddef>
#include <cstdint>

#include "portable/net/tav-resolve.h"

namespace {

using CStr = TAV::CStringT<char>;

void Check(bool bHolds) {
  if (!bHolds) __builtin_trap();
}

bool IsAddress(const CStr& s) {
  unsigned char ach[16];
  return inet_pton(AF_INET, s.GetRawString(), ach) == 1 ||
         inet_pton(AF_INET6, s.GetRawString(), ach) == 1;
}

bool IsName(const CStr& s) {
  return s.GetLength() <= 1024 && static_cast<int>(strlen(s.GetRawString())) == s.GetLength();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize) {
  if (nSize > 65535) return 0;
  int nLen = static_cast<int>(nSize);
  TavTermErr err;
  CStr sErr;
  TavTextList addrs;
  if (TavParseDnsResponses(pData, nLen, "fuzz.test", "A", addrs, nullptr, err, sErr)) {
    for (size_t i = 0; i < addrs.GetCount(); i++) Check(IsAddress(addrs[i]));
  } else {
    Check(err.m_eErr == TavTErr_Network);
  }
  TavMxList mx;
  err = TavTErr_None;
  if (TavParseMxAnswer(pData, nLen, "fuzz.test", mx, nullptr, err, sErr)) {
    for (size_t i = 0; i < mx.GetCount(); i++) Check(IsName(mx[i].name) && mx[i].priority <= 65535);
  } else {
    Check(err.m_eErr == TavTErr_Network);
  }
  TavTextList txt;
  err = TavTErr_None;
  if (TavParseTxtAnswer(pData, nLen, "fuzz.test", txt, nullptr, err, sErr)) {
    for (size_t i = 0; i < txt.GetCount(); i++) Check(txt[i].GetLength() <= nLen);
  } else {
    Check(err.m_eErr == TavTErr_Network);
  }
  for (bool bPrivate : {false, true}) {
    TavTextList names;
    err = TavTErr_None;
    if (TavParsePtrAnswer(pData, nLen, "10.1.2.3", bPrivate, names, nullptr, err, sErr)) {
      for (size_t i = 0; i < names.GetCount(); i++) {
        Check(IsName(names[i]));
        Check(!bPrivate || names[i].Find('.') < 0);
      }
    } else {
      Check(err.m_eErr == TavTErr_Network);
    }
  }
  return 0;
}
