// tav-url-cp1252-path.cpp: path names between UTF-8 and Windows-1252 for
// peers that do not speak UTF-8.
#include "portable/core/tav-codepage.h"
#include "portable/core/tav-string-util.h"
#include "portable/formats/tav-url.h"

bool QzEncodeUtf8Path(bool bIsUtf8, const TAV::CStringT<char>& sPath, TAV::CStringT<char>& sOut,
                      TavTermErr& err, TAV::CStringT<char>& sErr) {
  if (bIsUtf8) {
    sOut = sPath;
    return true;
  }
  sOut.Empty();
  TAV::CStringT<char16_t> sWide;
  if (!GfUtf8ToUnicode(sPath, sWide, sErr)) {
    err = TavTErr_Failure;
    sErr = "Cannot convert the path to Windows-1252: " + sErr;
    return false;
  }
  TAV::CStringT<char> sBytes;
  for (int i = 0; i < sWide.GetLength(); i++) {
    unsigned char b = 0;
    if (!TavUnicodeToCp1252(sWide[i], b)) {
      err = TavTErr_Failure;
      sErr.Format("Cannot convert the path to Windows-1252: no byte for U+%04X at %d in %s",
                  static_cast<unsigned>(sWide[i]), i, GfPrintableA(sPath).GetRawString());
      return false;
    }
    sBytes.AppendChar(static_cast<char>(b));
  }
  sOut = sBytes;
  return true;
}

bool QzDecodeUtf8Path(bool bIsUtf8, const TAV::CStringT<char>& sPath, TAV::CStringT<char>& sOut,
                      TAV::CStringT<char>& /*sErr*/) {
  if (bIsUtf8) {
    sOut = sPath;
    return true;
  }
  TAV::CStringT<char16_t> sWide;
  for (int i = 0; i < sPath.GetLength(); i++) {
    sWide.AppendChar(TavCp1252ToUnicode(static_cast<unsigned char>(sPath[i])));
  }
  sOut = GfUnicodeToUtf8(sWide);
  return true;
}
