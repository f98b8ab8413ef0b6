// tav-server-api-uri.cpp: `TavParseApiURI`, routing by path under an API
// prefix.

#include <cstring>

#include "portable/formats/tav-url.h"
#include "portable/http/tav-server-common.h"

bool TavParseApiURI(const TAV::CStringT<char>& sPath, const char* pszPrefix, bool bAllowEmpty,
                    TAV::CStringT<char>& sName, TAV::CStringT<char>& sRemainder) {
  if (sPath.IsEmpty() || sPath == "/") return false;
  const int nPrefix = static_cast<int>(strlen(pszPrefix));
  if (sPath.GetLength() < nPrefix || strncmp(sPath.GetRawString(), pszPrefix, nPrefix) != 0)
    return false;
  if (sPath.GetLength() == nPrefix) return bAllowEmpty;
  int i = nPrefix;
  if (nPrefix == 0 || pszPrefix[nPrefix - 1] != '/') {
    if (sPath[i] != '/') return false;
    i++;
  }
  int nEnd = i;
  while (nEnd < sPath.GetLength() && sPath[nEnd] != '/' && sPath[nEnd] != '?' &&
         sPath[nEnd] != '#')
    nEnd++;
  const TAV::CStringT<char> sNameOut = GfUrlUnEscape8(sPath.Mid(i, nEnd - i));
  if (sNameOut.IsEmpty() && !bAllowEmpty) return false;
  sName = sNameOut;
  sRemainder = sPath.Mid(nEnd);
  return true;
}
