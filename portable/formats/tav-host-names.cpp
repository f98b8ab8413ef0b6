// tav-host-names.cpp: the shape tests of IP address texts.
#include "portable/formats/tav-host-names.h"

#include "portable/core/tav-ctype.h"

namespace {

// One colon-separated group of an IPv6 text, `bLast` when no colon follows.
bool IsIPv6Group(const char* pch, int nLength, bool bLast) {
  // Empty groups come from "::" and from a colon at either end.
  if (nLength == 0) return true;
  int nHex = 0;
  while (nHex < nLength && pch[nHex] != '%') ++nHex;
  bool bAllHex = true;
  for (int i = 0; i < nHex; ++i)
    bAllHex = bAllHex && TavHexDigitValue(static_cast<unsigned char>(pch[i])) >= 0;
  // The zone after '%' is any text; only the part before it is checked.
  if (bAllHex) return true;
  return bLast && IsIPv4Address(pch, nLength, true);
}

}  // namespace

bool IsIPv4Address(const char* pch, int nLength, bool bAllowShort) {
  if (pch == nullptr || nLength <= 0) return false;
  int nDots = 0;
  for (int i = 0; i < nLength; ++i) {
    if (pch[i] == '.') {
      ++nDots;
    } else if (pch[i] < '0' || pch[i] > '9') {
      return false;
    }
  }
  // The upper limit holds for both forms; `bAllowShort` only lifts the lower one, so that "10.1"
  // passes.
  if (nDots > 3) return false;
  return bAllowShort || nDots == 3;
}

bool IsIPv4Address(const TAV::CStringT<char>& sText, bool bAllowShort) {
  return IsIPv4Address(sText.GetRawString(), sText.GetLength(), bAllowShort);
}

bool IsIPv6Address(const TAV::CStringT<char>& sText) {
  const char* pch = sText.GetRawString();
  int nLength = sText.GetLength();
  // This also keeps a lone "[" from serving as its own closing bracket's position.
  if (nLength < 2) return false;
  if (pch[0] == '[') {
    if (pch[nLength - 1] != ']') return false;
    ++pch;
    nLength -= 2;
  }
  int nColons = 0;
  for (int i = 0; i < nLength; ++i) nColons += pch[i] == ':';
  // The minimum of two keeps "host:80" from being taken for an address.
  if (nColons < 2 || nColons > 7) return false;
  int nStart = 0;
  // The extra round at `nLength` closes the last group, which no colon ends; the length test comes
  // first so that no character past the end is examined.
  for (int i = 0; i <= nLength; ++i) {
    if (i < nLength && pch[i] != ':') continue;
    if (!IsIPv6Group(pch + nStart, i - nStart, i == nLength)) return false;
    nStart = i + 1;
  }
  return true;
}

bool IsIPAddress(const TAV::CStringT<char>& sText) {
  if (sText.IsEmpty()) return false;
  // Short forms are allowed, so a host text of digits alone, such as "12", counts as an address.
  return IsIPv4Address(sText, true) || IsIPv6Address(sText);
}
