// tav-url-escape-out.cpp: escaping of texts for URLs, headers and forms
// (`AtlEscapeUrl` and its wrappers), the alphanumeric-only encoder and the
// unescaping name the servers use.
#include <cstring>

#include "portable/formats/tav-url.h"

namespace {

using CStr = TAV::CStringT<char>;

const char kHex[] = "0123456789ABCDEF";

// The escaping loop of `AtlEscapeUrl` over `nCount` bytes. Writes only
// while the whole of each output piece fits; returns the length needed.
unsigned long EscapeBytes(const unsigned char* p, size_t nCount, char* pTarget, unsigned long nMax,
                          unsigned long nFlags, bool& bRoom) {
  unsigned long n = 0;
  bRoom = true;
  for (size_t i = 0; i < nCount; i++) {
    const unsigned char c = p[i];
    if (n == nMax) bRoom = false;
    char chOne = static_cast<char>(c);
    if (QzIsUnsafeUrlChar(c, true)) {
      if (c == '%' && (nFlags & kQzUrlEscapePercent) == 0) {
        chOne = '%';
      } else if (c == ' ' && (nFlags & kQzUrlSpacesAsPlus) != 0) {
        chOne = '+';
      } else {
        if (!(n + 3 < nMax)) bRoom = false;
        if (bRoom) {
          pTarget[n] = '%';
          pTarget[n + 1] = kHex[c >> 4];
          pTarget[n + 2] = kHex[c & 15];
        }
        n += 3;
        continue;
      }
    }
    if (bRoom) pTarget[n] = chOne;
    n += 1;
  }
  return n;
}

}  // namespace

bool QzIsUnsafeUrlChar(unsigned char ch, bool bStrict) {
  if (ch < 0x20 || ch >= 0x7F) return true;
  if (ch != 0 && strchr(" \"#$%&'+,;<=>?@[\\]^`{|}", ch) != nullptr) return true;
  return bStrict && ch != 0 && strchr("!()*:", ch) != nullptr;
}

bool AtlEscapeUrl(const char* pszSource, char* pszTarget, unsigned long* pnOutLength,
                  unsigned long nMaxLength, unsigned long nFlags) {
  bool bRoom = true;
  const unsigned long n = EscapeBytes(reinterpret_cast<const unsigned char*>(pszSource),
                                      strlen(pszSource), pszTarget, nMaxLength, nFlags, bRoom);
  if (bRoom && n < nMaxLength) pszTarget[n] = '\0';
  if (pnOutLength != nullptr) *pnOutLength = n;
  return bRoom && n + 1 <= nMaxLength;
}

bool QzEscapeUrlOut(const CStr& sText, CStr& sOut, unsigned nFlags) {
  sOut.Empty();
  const int nLen = sText.GetLength();
  if (nLen == 0) return true;
  const unsigned long nMax = static_cast<unsigned long>(nLen) * 6;
  char* pBuf = sOut.GetBuffer(static_cast<int>(nMax));
  if (pBuf == nullptr) return false;
  bool bRoom = true;
  const unsigned long n = EscapeBytes(reinterpret_cast<const unsigned char*>(sText.GetRawString()),
                                      static_cast<size_t>(nLen), pBuf, nMax, nFlags, bRoom);
  const bool bOk = bRoom && n + 1 <= nMax;
  sOut.ReleaseBuffer(static_cast<int>(bOk ? n : 0));
  return bOk;
}

CStr QzEscapeUrl(const CStr& sText, unsigned nFlags) {
  CStr sOut;
  const bool rc = QzEscapeUrlOut(sText, sOut, nFlags);
  TAV_SOFTASSERT(rc);
  return sOut;
}

CStr QzEscapeUrlPC(const CStr& sText) { return QzEscapeUrl(sText, kQzUrlEscapePercent); }

CStr QzEscapeUrlCanonic(const CStr& sText) { return QzEscapeUrl(sText, kQzUrlEscapePercent); }

CStr QzEncodeFormValue(const CStr& sText) {
  return QzEscapeUrl(sText, kQzUrlEscapePercent | kQzUrlSpacesAsPlus);
}

CStr QzUnescapeUrl8(const CStr& sText) { return GfUrlUnEscape8(sText); }

bool GfIsCharUrlSafe(unsigned int ch) {
  return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9');
}

CStr GfStandardUrlEncodeA(const CStr& sText) {
  CStr sOut;
  for (int i = 0; i < sText.GetLength(); i++) {
    const auto ch = static_cast<unsigned char>(sText[i]);
    if (GfIsCharUrlSafe(ch)) {
      sOut.AppendChar(static_cast<char>(ch));
    } else {
      sOut.AppendChar('%');
      sOut.AppendChar(kHex[ch >> 4]);
      sOut.AppendChar(kHex[ch & 15]);
    }
  }
  return sOut;
}

TAV::CStringT<char16_t> GfStandardUrlEncode(const TAV::CStringT<char16_t>& sText) {
  TAV::CStringT<char16_t> sOut;
  for (int i = 0; i < sText.GetLength(); i++) {
    const char16_t ch = sText[i];
    if (GfIsCharUrlSafe(ch)) {
      sOut.AppendChar(ch);
    } else {
      sOut.AppendChar(u'%');
      sOut.AppendChar(static_cast<char16_t>(kHex[(ch >> 4) & 15]));
      sOut.AppendChar(static_cast<char16_t>(kHex[ch & 15]));
    }
  }
  return sOut;
}
