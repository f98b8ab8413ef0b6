// qz-ids.cpp: identifier normalisation and checks, and the designator path
// parser.
#include "qztp/qz-ids.h"

#include "portable/core/tav-string-util.h"
#include "portable/core/tav-unicode-clean.h"
#include "portable/files/tav-path.h"
#include "portable/formats/tav-url.h"

namespace {

using TAV::CStringT;

bool IsUserIdUnit(char16_t ch) {
  return (ch >= u'a' && ch <= u'z') || (ch >= u'0' && ch <= u'9') || ch == u'-' || ch == u'_';
}

bool IsCompIdUnit(char16_t ch) { return IsUserIdUnit(ch) || (ch >= u'A' && ch <= u'Z'); }

void ReplaceOutside(CStringT<char16_t>& sId, bool (*pfnAllowed)(char16_t)) {
  for (int i = 0; i < sId.GetLength(); i++) {
    if (!pfnAllowed(sId[i])) sId.SetAt(i, u'-');
  }
}

void NormalizeA(CStringT<char>& sId, void (*pfnNormalize)(CStringT<char16_t>&)) {
  CStringT<char16_t> sWide = GfUtf8ToUnicode(sId);
  pfnNormalize(sWide);
  CStringT<char> sOut = GfUnicodeToUtf8(sWide);
  if (!sOut.IsEqual(sId)) sId = sOut;
}

}  // namespace

void QzNormalizeUserId(CStringT<char16_t>& sId) {
  QzNormalizeString(sId);
  sId.MakeLower();
  ReplaceOutside(sId, IsUserIdUnit);
}

void QzNormalizeUserIdA(CStringT<char>& sId) { NormalizeA(sId, QzNormalizeUserId); }

void QzNormalizeCompId(CStringT<char16_t>& sId) {
  QzNormalizeString(sId);
  ReplaceOutside(sId, IsCompIdUnit);
}

void QzNormalizeCompIdA(CStringT<char>& sId) { NormalizeA(sId, QzNormalizeCompId); }

CStringT<char> QzGetCompNameA() {
  CStringT<char> sName = QzGetComputerName();
  QzNormalizeCompIdA(sName);
  return sName;
}

bool QzIsGoodConnectUserId(const CStringT<char>& sId, bool bCheckLength, CStringT<char>& sMsg) {
  CStringT<char16_t> sWide = GfUtf8ToUnicode(sId);
  if (bCheckLength && sWide.GetLength() <= 4) {
    sMsg = "UserID/Email is too short";
    return false;
  }
  for (int i = 0; i < sWide.GetLength(); i++) {
    if (!IsUserIdUnit(sWide[i])) {
      sMsg.Format(
          "Quorvane Connect UserId cannot contain character '%c', it can be only a-z 0-9 _ -",
          static_cast<int>(sWide[i] & 0xFF));
      return false;
    }
  }
  return true;
}

bool QzIsGoodConnectCompId(const CStringT<char>& sId, CStringT<char>& sMsg) {
  if (sId.IsEmpty()) {
    sMsg = "Computer Name cannot be empty";
    return false;
  }
  CStringT<char16_t> sWide = GfUtf8ToUnicode(sId);
  if (sWide.GetLength() > kQzMaxCompIdLength) {
    sMsg = "ComputerId cannot be longer than 30 characters";
    return false;
  }
  for (int i = 0; i < sWide.GetLength(); i++) {
    if (!IsCompIdUnit(sWide[i])) {
      sMsg.Format("ComputerId cannot contain character '%c' (code %d)",
                  static_cast<int>(sWide[i] & 0xFF), static_cast<int>(sWide[i]));
      return false;
    }
  }
  return true;
}

bool ParseServerDesignatorUri(const CStringT<char>& sPath, QzDesignatorParams& params,
                              CStringT<char>& sName, CStringT<char>& sRest) {
  params.RemoveAll();
  const int nLength = sPath.GetLength();
  if (nLength == 0) return true;
  for (int i = 0;;) {
    // A key: up to a '-', or a '/' once the key has a character.
    CStringT<char> sKey;
    while (i < nLength && sPath[i] != '-' && !(sPath[i] == '/' && !sKey.IsEmpty())) {
      if (sPath[i] != '/') sKey.AppendChar(sPath[i]);
      i++;
    }
    if (i == nLength) {
      sName = sKey;
      sRest.Empty();
      return true;
    }
    if (sPath[i] == '/') {
      sName = sKey;
      sRest = sPath.Mid(i);
      return true;
    }
    int iValue = ++i;
    while (i < nLength && sPath[i] != '/') i++;
    params.SetAt(sKey, GfUrlUnEscape8(sPath.Mid(iValue, i - iValue)));
    if (i == nLength) return true;
    i++;  // past the '/' that ends the value
  }
}
