// qz-fs-url.cpp: display and official forms, the URL tests, and the join
// and split of account URLs and bookmark keys (qz-fs-url.h).
//
// The product schemes are tested in the order "qztps://", "qztp://",
// "qzstore://" and the host suffixes in the order ".quorvane", ".zemo";
// the first that matches wins, so the order is part of the behaviour.
#include "filesys/qz-fs-url.h"

#include "portable/core/tav-ctype.h"
#include "portable/core/tav-string-util.h"
#include "portable/files/tav-path.h"
#include "portable/formats/tav-url.h"

namespace {

using CStr = TAV::CStringT<char>;

const char* const kProductSchemes[] = {"qztps://", "qztp://", "qzstore://"};
const char* const kProductHostSuffixes[] = {".quorvane", ".zemo"};

// The schemes whose accounts are per server and user, or per scheme.
const char* const kServerOrSchemeAccountSchemes[] = {"smb://", "smbd://", "afp://", "afpd://",
                                                     "wd://"};

// True when `sUrl` begins with a product scheme; `sRest` is then the text
// after it.
bool SplitProductScheme(const CStr& sUrl, CStr& sRest) {
  for (const char* pszScheme : kProductSchemes) {
    if (StrLeftEqNoCaseRem(sUrl, CStr(pszScheme), sRest)) return true;
  }
  return false;
}

// True when `sText` ends with a product host suffix; `sSuffix` is then the
// suffix as this code spells it and `sBefore` the text before it.
bool SplitProductHostSuffix(const CStr& sText, CStr& sBefore, CStr& sSuffix) {
  for (const char* pszSuffix : kProductHostSuffixes) {
    if (StrRightEqNoCaseRem(sText, CStr(pszSuffix), sBefore)) {
      sSuffix = pszSuffix;
      return true;
    }
  }
  return false;
}

bool BeginsWithOneOf(const CStr& sUrl, const char* const* ppszPrefixes, int nCount) {
  for (int i = 0; i < nCount; ++i) {
    if (StrLeftEqNoCase(sUrl, CStr(ppszPrefixes[i]))) return true;
  }
  return false;
}

// The percent-decoded form of `sText` ("%zz" and a lone "%" stay as they
// are). Used for the climbing check only: the helpers hand out text with
// its escapes.
CStr PercentDecoded(const CStr& sText) {
  CStr sOut;
  const int nLen = sText.GetLength();
  for (int i = 0; i < nLen; ++i) {
    const char ch = sText[i];
    if (ch == '%' && i + 2 < nLen &&
        TavHexDigitValue(static_cast<unsigned char>(sText[i + 1])) >= 0 &&
        TavHexDigitValue(static_cast<unsigned char>(sText[i + 2])) >= 0) {
      sOut += static_cast<char>(TavHexDigitValue(static_cast<unsigned char>(sText[i + 1])) * 16 +
                                TavHexDigitValue(static_cast<unsigned char>(sText[i + 2])));
      i += 2;
    } else {
      sOut += ch;
    }
  }
  return sOut;
}

bool IsPathSep(char ch) { return ch == '/' || ch == '\\'; }

// Walks the decoded segments of one raw segment from depth `nDepth`: false
// when some ".." would take the depth below 0, else true with `nDepth`
// moved by the segment.
bool StepSegment(const CStr& sRawSegment, int& nDepth) {
  const CStr sDecoded = PercentDecoded(sRawSegment);
  int nAt = nDepth;
  int nStart = 0;
  const int nLen = sDecoded.GetLength();
  for (int i = 0; i <= nLen; ++i) {
    if (i < nLen && !IsPathSep(sDecoded[i])) continue;
    const CStr sPart = sDecoded.Mid(nStart, i - nStart);
    if (sPart == "..") {
      if (--nAt < 0) return false;
    } else if (!sPart.IsEmpty() && sPart != ".") {
      ++nAt;
    }
    nStart = i + 1;
  }
  nDepth = nAt;
  return true;
}

// Drops every raw segment (between "/" or "\\" separators) that would climb
// above the start of the path, together with the separator after it.
// Dropping the whole raw segment, not only its decoded "..", keeps the
// escapes of the other segments as they are. "/../etc" gives "/etc".
CStr QzFsUrlSafeFolderPath(const CStr& sPath) {
  CStr sOut;
  int nDepth = 0;
  int nStart = 0;
  const int nLen = sPath.GetLength();
  for (int i = 0; i <= nLen; ++i) {
    if (i < nLen && !IsPathSep(sPath[i])) continue;
    if (StepSegment(sPath.Mid(nStart, i - nStart), nDepth)) {
      sOut += sPath.Mid(nStart, i + 1 - nStart);
    }
    nStart = i + 1;
  }
  return sOut;
}

// The folder part of `sUrl`, made safe.
CStr SafeDirOfUrl(const CStr& sUrl) { return QzFsUrlSafeFolderPath(QzGetDirOfUrl(sUrl)); }

}  // namespace

TAV::CStringT<char> QzConvertDisplayUrlToOfficalA(const TAV::CStringT<char>& sDisplay) {
  const int nLen = sDisplay.GetLength();
  if (nLen >= 2 && (sDisplay[1] == ':' || sDisplay[0] == '=' || sDisplay[0] == '~')) {
    return "file:///" + sDisplay;
  }
  if (nLen >= 2 && sDisplay[0] == '\\' && sDisplay[1] == '\\') {
    if (nLen >= 3 && sDisplay[2] == '=') return "file:" + sDisplay;
    return "smb://" + sDisplay.Mid(2);
  }
  if (nLen >= 1 && sDisplay[0] == '/') return "file://" + sDisplay;
  if (nLen >= 1 && sDisplay[0] == '%') return "file:///" + sDisplay;
  return sDisplay;
}

TAV::CStringT<char16_t> QzConvertDisplayUrlToOfficalW(const TAV::CStringT<char16_t>& sDisplay) {
  return GfUtf8ToUnicode(QzConvertDisplayUrlToOfficalA(GfUnicodeToUtf8(sDisplay)));
}

TAV::CStringT<char> QzExpandUrl(const TAV::CStringT<char>& sUrl, bool bToOfficial) {
  CStr s = sUrl;
  QzExpandPath(s);
  return bToOfficial ? QzConvertDisplayUrlToOfficalA(s) : s;
}

TAV::CStringT<char> QzConvertOfficalUrlToDisplayA(const TAV::CStringT<char>& sUrl) {
  CStr sRest;
  if (StrLeftEqNoCaseRem(sUrl, CStr("file:///="), sRest)) return "=" + sRest;
  if (StrLeftEqNoCaseRem(sUrl, CStr("file://="), sRest)) return "//=" + sRest;
  if (StrLeftEqNoCaseRem(sUrl, CStr("file://"), sRest)) return sRest;
  return sUrl;
}

TAV::CStringT<char16_t> QzConvertOfficalUrlToDisplayW(const TAV::CStringT<char>& sUrl) {
  return GfUtf8ToUnicode(QzConvertOfficalUrlToDisplayA(sUrl));
}

bool QzIsUrlPrefixOnly(const TAV::CStringT<char>& sUrl) {
  if (sUrl.IsEmpty()) return true;
  if (!QzGetDirOfUrl(sUrl).IsEmpty()) return false;
  return QzGetServerOfUrl(sUrl).IsEmpty();
}

bool QzIsUrlForListServers(const TAV::CStringT<char>& sUrl) {
  if (sUrl.IsEmpty()) return true;
  CStr sDir = QzGetDirOfUrl(sUrl);
  QzRemoveTailSlash(sDir);
  if (!sDir.IsEmpty()) return false;
  const CStr sServer = QzGetServerOfUrl(sUrl);
  CStr sRest;
  CStr sAcct;
  if (SplitProductScheme(sUrl, sRest) && StrRightEqNoCaseRem(sServer, CStr(".zemo"), sAcct)) {
    return sAcct.Find('.') < 0;
  }
  return sServer.IsEmpty();
}

void QzComposeUrlOfServerAcctPlusBmkKey(const TAV::CStringT<char>& sAcctUrl,
                                        const TAV::CStringT<char>& sBmkKey,
                                        TAV::CStringT<char>& sUrl) {
  CStr sRest;
  CStr sAcct;
  CStr sSuffix;
  if (SplitProductScheme(sAcctUrl, sRest) && SplitProductHostSuffix(sRest, sAcct, sSuffix)) {
    CStr sComp;
    CStr sPath;
    StrSplitByChar(sBmkKey, sComp, sPath, '/');
    sUrl = QzGetPrefixOfUrlA(sAcctUrl) + sComp + "." + sAcct + sSuffix + "/" + sPath;
    return;
  }
  sUrl = sAcctUrl + sBmkKey;
}

namespace {

// The split of a product URL (rule 1 of the inverse of the join).
void DeComposeProductUrl(const CStr& sUrl, CStr& sAcctUrl, CStr& sBmkKey) {
  const CStr sServer = QzGetServerOfUrl(sUrl);
  CStr sHost;
  CStr sSuffix;
  if (!SplitProductHostSuffix(sServer, sHost, sSuffix)) {
    sAcctUrl = QzGetPrefixServerOfUrl(sUrl);
    sBmkKey = SafeDirOfUrl(sUrl);
    return;
  }
  const CStr sPrefix = QzGetPrefixOfUrlA(sUrl);
  CStr sComp;
  CStr sAcct;
  if (StrSplitByChar(sHost, sComp, sAcct, '.')) {
    sAcctUrl = sPrefix + sAcct + sSuffix;
    sBmkKey = sComp + SafeDirOfUrl(sUrl);
  } else {
    sAcctUrl = sPrefix + sHost + sSuffix;
    sBmkKey.Empty();
  }
}

// REQUIRES: `sUrl` is none of the out-arguments.
void DeComposeUrl(const CStr& sUrl, const CStr& sUserId, CStr& sAcctUrl, CStr& sBmkKey) {
  CStr sRest;
  if (SplitProductScheme(sUrl, sRest)) {
    DeComposeProductUrl(sUrl, sAcctUrl, sBmkKey);
    return;
  }
  const int nSchemes = static_cast<int>(sizeof(kServerOrSchemeAccountSchemes) /
                                        sizeof(kServerOrSchemeAccountSchemes[0]));
  const bool bMtp = StrLeftEqNoCase(sUrl, CStr("mtp://"));
  if (bMtp ||
      (sUserId.IsEmpty() && BeginsWithOneOf(sUrl, kServerOrSchemeAccountSchemes, nSchemes))) {
    // One account for the whole scheme: the server moves into the key.
    sAcctUrl = bMtp ? CStr("mtp://") : QzGetPrefixOfUrlA(sUrl);
    sBmkKey = QzGetServerOfUrl(sUrl) + SafeDirOfUrl(sUrl);
    return;
  }
  sAcctUrl = QzGetPrefixServerOfUrl(sUrl);
  sBmkKey = SafeDirOfUrl(sUrl);
}

}  // namespace

void QzDeComposeUrlIntoServerAcctPlusBmkKey(const TAV::CStringT<char>& sUrl,
                                            const TAV::CStringT<char>& sUserId,
                                            TAV::CStringT<char>& sAcctUrl,
                                            TAV::CStringT<char>& sBmkKey) {
  // Copies, since the caller may pass an out-argument as an input.
  const CStr sUrlIn = sUrl;
  const CStr sUserIdIn = sUserId;
  DeComposeUrl(sUrlIn, sUserIdIn, sAcctUrl, sBmkKey);
}

void QzSplitUrlIntoServerAndDir(const TAV::CStringT<char>& sUrl, TAV::CStringT<char>& sServer,
                                TAV::CStringT<char>& sDir) {
  // Both are computed before either out-argument is written, since the
  // caller may pass `sUrl` itself as one of them.
  const CStr sPrefixServer = QzGetPrefixServerOfUrl(sUrl);
  const CStr sSafeDir = SafeDirOfUrl(sUrl);
  sServer = sPrefixServer;
  sDir = sSafeDir;
}
