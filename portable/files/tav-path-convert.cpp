// tav-path-convert.cpp: conversions between local paths, file URLs, the
// file system's own form and the forms shown to users.
//
// On this platform internal and external paths are the same bytes, so most
// conversions are the identity; they exist because callers mark with them
// the places where a path crosses into or out of the internal form.
#include "portable/files/tav-path.h"

#include "portable/core/tav-string-util.h"

TAV::CStringT<char> TavConvertFilePathToFileUrl(const TAV::CStringT<char>& sPath) {
  return "file://" + sPath;
}

TAV::CStringT<char> QzConvertFilePathToFileUrl(const TAV::CStringT<char>& sPath) { return sPath; }

TAV::CStringT<char> QzConvertFileUrlToFilePath(const TAV::CStringT<char>& sUrl) {
  // No percent-decoding: the system writes its file URLs without escapes
  // (`TavConvertFilePathToFileUrl`), and decoding here would turn a name
  // that holds "%41" into a different file.
  TAV::CStringT<char> sRest;
  if (StrLeftEqNoCaseRem(sUrl, "file://", sRest)) return sRest;
  if (StrLeftEqNoCaseRem(sUrl, "smb://", sRest)) return "//" + sRest;
  return TAV::CStringT<char>();
}

// File names on Linux are bytes in no particular normal form, so the paths
// are converted as they are: composing or decomposing them would hand the
// file system a name other than the one it gave us.
TAV::CStringT<char16_t> QzPathUtf8ToUnicode(const TAV::CStringT<char>& sPath) {
  return GfUtf8ToUnicode(sPath);
}

TAV::CStringT<char> QzPathUnicodeToUtf8(const TAV::CStringT<char16_t>& sPath) {
  return GfUnicodeToUtf8(sPath);
}

TAV::CStringT<char> TavConvertFromExtPathA(const TAV::CStringT<char>& sPath) { return sPath; }

TAV::CStringT<char> TavConvertFromExtPath(const TAV::CStringT<char16_t>& sPath) {
  return GfUnicodeToUtf8(sPath);
}

TAV::CStringT<char> TavConvertToExtPathA(const TAV::CStringT<char>& sPath) { return sPath; }

TAV::CStringT<char16_t> TavConvertToExtPath(const TAV::CStringT<char>& sPath) {
  return GfUtf8ToUnicode(sPath);
}

TAV::CStringT<char> TavGetPathDisplayStr(const TAV::CStringT<char>& sPath) { return sPath; }

TAV::CStringT<char> TavConvertOfficialPathToDisplay(const TAV::CStringT<char>& sPath) {
  if (!sPath.IsEmpty() && sPath[0] == '/') {
    TAV::CStringT<char> sRest = sPath.Mid(1);
    if (TavIsWindowsLocalPath(sRest)) {
      sRest.Replace('/', '\\');
      return sRest;
    }
  }
  TAV::CStringT<char> sDisplay = sPath;
  sDisplay.Replace('\\', '/');
  return sDisplay;
}

bool TavIsWindowsLocalPath(const TAV::CStringT<char>& sPath) {
  if (sPath.GetLength() < 2 || sPath[1] != ':') return false;
  const char ch = sPath[0];
  return (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z');
}
