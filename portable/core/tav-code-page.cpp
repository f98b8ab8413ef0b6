// tav-code-page.cpp: code-page conversions (tav-code-page.h). iconv writes
// UTF-16LE, which is the machine's order here.
#include "portable/core/tav-code-page.h"

#include <iconv.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "portable/core/tav-string-util.h"

bool GfCodePageToUnicode(const char* p, int nLength, unsigned int nCodePage, bool bAcceptPartial,
                         TAV::CStringT<char16_t>& sOut, TAV::CStringT<char>& sErr) {
  if (nLength <= 0) {
    sOut.Empty();
    return true;
  }
  if (nCodePage == 0 || nCodePage == 65001) return GfUtf8ToUnicode(p, nLength, sOut, sErr);
  char szName[24];
  snprintf(szName, sizeof(szName), "CP%u", nCodePage);
  iconv_t cd = iconv_open("UTF-16LE", szName);
  if (cd == reinterpret_cast<iconv_t>(-1)) {
    sErr.Format("Unknown or unsupported ANSI code page: %d", static_cast<int>(nCodePage));
    return false;
  }
  // Each input byte gives at most two UTF-16 units.
  std::vector<char16_t> out(static_cast<size_t>(nLength) * 2 + 2);
  char* pIn = const_cast<char*>(p);
  size_t nIn = static_cast<size_t>(nLength);
  char* pOut = reinterpret_cast<char*>(out.data());
  size_t nOutLeft = out.size() * sizeof(char16_t);
  size_t rc = iconv(cd, &pIn, &nIn, &pOut, &nOutLeft);
  int nErrno = errno;
  iconv_close(cd);
  int nUnits = static_cast<int>((out.size() * sizeof(char16_t) - nOutLeft) / sizeof(char16_t));
  if (rc == static_cast<size_t>(-1) && !bAcceptPartial) {
    sErr = GetSystemErrorMessage(static_cast<unsigned int>(nErrno));
    return false;
  }
  sOut = TAV::CStringT<char16_t>(out.data(), nUnits);
  return true;
}

TAV::CStringT<char> GfUnicodeToCodePage(const TAV::CStringT<char16_t>& s, unsigned int nCodePage) {
  if (nCodePage == 0 || nCodePage == 65001) return GfUnicodeToUtf8(s);
  TAV_ASSERT(nCodePage == 0 || nCodePage == 65001);
  return GfTruncateUnicodeToChar(s);
}
