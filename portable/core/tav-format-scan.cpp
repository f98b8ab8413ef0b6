// tav-format-scan.cpp: scanf and strftime for UTF-16 text, over the C
// library's own in the "C" locale.
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <memory>
#include <new>

#include "portable/core/tav-format-parts.h"
#include "portable/core/tav-format.h"
#include "portable/core/tav-utf.h"

using tav_format::CCLocaleScope;

// Both functions narrow their UTF-16 text into fixed UTF-8 stack buffers and call the C library
// while a CCLocaleScope is alive. Scanning stores straight through the caller's pointers; time
// formatting fills a heap buffer, which is then widened into the destination.
int tav_swscanf(const char16_t* pszInput, const char16_t* pszFormat, ...) {
  char szInput[32768];
  char szFormat[2048];
  TavWCharToUtf8(pszInput, -1, szInput, int(sizeof szInput), nullptr, nullptr, 0);
  TavWCharToUtf8(pszFormat, -1, szFormat, int(sizeof szFormat), nullptr, nullptr, 0);
  CCLocaleScope scope(true);
  va_list ap;
  va_start(ap, pszFormat);
  const int nResult = std::vsscanf(szInput, szFormat, ap);
  va_end(ap);
  return nResult;
}

unsigned long tav_wcsftime(char16_t* pszDest, unsigned long nSize, const char16_t* pszFormat,
                           const struct tm* ptm) {
  if (!pszDest || nSize == 0) return 0;
  // Terminated first, so each later return of 0 leaves an empty string.
  pszDest[0] = 0;
  if (!ptm) return 0;
  char szFormat[2048];
  TavWCharToUtf8(pszFormat, -1, szFormat, int(sizeof szFormat), nullptr, nullptr, 0);
  // Four UTF-8 bytes per destination unit cover any text that can fit.
  const unsigned long nUnits = nSize < (INT_MAX - 1) / 4 ? nSize : (INT_MAX - 1) / 4;
  // An nSize of 10 gives 41 bytes, terminator included; the cap on nUnits keeps this within int,
  // which the cast of nBytes below relies on.
  const size_t nTemp = size_t(nUnits) * 4 + 1;
  std::unique_ptr<char[]> pTemp(new (std::nothrow) char[nTemp]);
  if (!pTemp) return 0;
  size_t nBytes;
  {
    CCLocaleScope scope(true);
    nBytes = std::strftime(pTemp.get(), nTemp, szFormat, ptm);
  }
  // After an overflow strftime leaves the buffer's contents unspecified, so they must not be
  // converted.
  if (nBytes == 0) return 0;
  const int nWritten =
      TavUtf8ToWChar(pTemp.get(), int(nBytes), pszDest, int(nUnits), nullptr, nullptr, 0);
  return static_cast<unsigned long>(nWritten);
}
