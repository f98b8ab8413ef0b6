// tav-string-util-prefix.cpp: equality, prefix, suffix and split helpers.
//
// Small, but relied on everywhere: which comparison ignores case and how,
// and which output is touched when. Outputs are computed in full before any
// is assigned, so a caller may pass the source string as an output.
#include "portable/core/tav-string-util.h"

namespace {

// Whether the NUL-terminated `pszPrefix` begins the `nLen` units at `p`
// (which are NUL-terminated at `nLen`): every prefix unit equals the unit
// at the same place, within the length.
template <typename T>
bool LeftEqWithin(const T* p, int nLen, const T* pszPrefix) {
  // A null prefix counts as an empty one and begins every text.
  if (pszPrefix == nullptr) return true;
  int i = 0;
  for (; i < nLen && pszPrefix[i] != 0; ++i) {
    if (p[i] != pszPrefix[i]) return false;
  }
  // Matches only when the whole prefix was used up. For the text "ab" and the prefix "abc" the
  // loop stops at 2 on the "c", which gives false.
  return pszPrefix[i] == 0;
}

// ASCII-case comparison of `nCount` bytes, stopping at equal terminators.
// The system's own folding rather than strncasecmp, so that no locale can
// fold bytes from 0x80 up.
bool EqualNoCaseAscii(const char* p1, const char* p2, int nCount) {
  return tav_strnicmp(p1, p2, static_cast<unsigned long>(nCount)) == 0;
}

// The length as int, the type that Mid takes. It is measured only after the prefix has matched, so
// it cannot exceed the length of the string.
template <typename T>
int PrefixLength(const T* psz) {
  return static_cast<int>(tav_strlen(psz));
}

}  // namespace

bool StrEq(const TAV::CStringT<char>& str1, const TAV::CStringT<char>& str2) {
  return str1.IsEqual(str2);
}

bool StrEq(const TAV::CStringT<char16_t>& str1, const TAV::CStringT<char16_t>& str2) {
  return str1.IsEqual(str2);
}

bool StrEqNoCase(const TAV::CStringT<char>& str1, const TAV::CStringT<char>& str2) {
  return str1.IsEqualNoCase(str2);
}

// The empty string gives true, so a caller that needs a number has to test for emptiness as well.
bool StrContainsOnlyDigits(const TAV::CStringT<char>& str) {
  const char* p = str.GetRawString();
  for (int i = 0; i < str.GetLength(); ++i) {
    if (p[i] < '0' || p[i] > '9') return false;
  }
  return true;
}

bool StrLeftEq(const TAV::CStringT<char>& str, const char* pszPrefix) {
  return LeftEqWithin(str.GetRawString(), str.GetLength(), pszPrefix);
}

bool StrLeftEq(const TAV::CStringT<char>& str, const TAV::CStringT<char>& strPrefix) {
  // Decides a prefix longer than the text at once, before any bytes are compared. An empty prefix
  // passes and matches.
  if (str.GetLength() < strPrefix.GetLength()) return false;
  return tav_strncmp(str.GetRawString(), strPrefix.GetRawString(),
                     static_cast<unsigned long>(strPrefix.GetLength())) == 0;
}

// strRest is written only on a match, so a caller can try several prefixes in a row on the same
// variable and keep its value when none fits.
bool StrLeftEqRem(const TAV::CStringT<char>& str, const char* pszPrefix,
                  TAV::CStringT<char>& strRest) {
  if (!StrLeftEq(str, pszPrefix)) return false;
  strRest = str.Mid(PrefixLength(pszPrefix));
  return true;
}

bool StrLeftEqRem(const TAV::CStringT<char>& str, const TAV::CStringT<char>& strPrefix,
                  TAV::CStringT<char>& strRest) {
  if (!StrLeftEq(str, strPrefix)) return false;
  // The rest starts right behind the prefix: "key=value" with "key=" leaves "value". When the
  // prefix is the whole string, the rest is empty.
  strRest = str.Mid(strPrefix.GetLength());
  return true;
}

bool StrLeftEqRem(const TAV::CStringT<char16_t>& str, const char16_t* pszPrefix,
                  TAV::CStringT<char16_t>& strRest) {
  if (!LeftEqWithin(str.GetRawString(), str.GetLength(), pszPrefix)) return false;
  strRest = str.Mid(PrefixLength(pszPrefix));
  return true;
}

bool StrLeftEqNoCase(const TAV::CStringT<char>& str, const TAV::CStringT<char>& strPrefix) {
  if (str.GetLength() < strPrefix.GetLength()) return false;
  // Compares only as many bytes as the prefix has; the length test above makes sure that str holds
  // that many.
  return EqualNoCaseAscii(str.GetRawString(), strPrefix.GetRawString(), strPrefix.GetLength());
}

bool StrLeftEqNoCase(const TAV::CStringT<char16_t>& str, const TAV::CStringT<char16_t>& strPrefix) {
  if (str.GetLength() < strPrefix.GetLength()) return false;
  return tav_wcsnicmp(str.GetRawString(), strPrefix.GetRawString(),
                      static_cast<unsigned long>(strPrefix.GetLength())) == 0;
}

bool StrLeftEqNoCaseRem(const TAV::CStringT<char>& str, const TAV::CStringT<char>& strPrefix,
                        TAV::CStringT<char>& strRest) {
  if (!StrLeftEqNoCase(str, strPrefix)) return false;
  // The cut uses the length of the prefix, which is right for str too, because the comparison
  // matched unit by unit and folding case does not change the count.
  strRest = str.Mid(strPrefix.GetLength());
  return true;
}

bool StrLeftEqNoCaseRem(const TAV::CStringT<char16_t>& str,
                        const TAV::CStringT<char16_t>& strPrefix,
                        TAV::CStringT<char16_t>& strRest) {
  if (!StrLeftEqNoCase(str, strPrefix)) return false;
  strRest = str.Mid(strPrefix.GetLength());
  return true;
}

bool StrRightEq(const TAV::CStringT<char>& str, const TAV::CStringT<char>& strSuffix) {
  // Where the suffix would have to begin: 8 - 4 = 4 for "file.txt" and ".txt". A negative value
  // means that the suffix is longer than the string, and it has to be refused before it is used as
  // an offset.
  const int nStart = str.GetLength() - strSuffix.GetLength();
  if (nStart < 0) return false;
  return tav_strncmp(str.GetRawString() + nStart, strSuffix.GetRawString(),
                     static_cast<unsigned long>(strSuffix.GetLength())) == 0;
}

bool StrRightEq(const TAV::CStringT<char16_t>& str, const TAV::CStringT<char16_t>& strSuffix) {
  const int nStart = str.GetLength() - strSuffix.GetLength();
  if (nStart < 0) return false;
  return tav_wcsncmp(str.GetRawString() + nStart, strSuffix.GetRawString(),
                     static_cast<unsigned long>(strSuffix.GetLength())) == 0;
}

bool StrRightEqNoCase(const TAV::CStringT<char>& str, const TAV::CStringT<char>& strSuffix) {
  const int nStart = str.GetLength() - strSuffix.GetLength();
  if (nStart < 0) return false;
  return EqualNoCaseAscii(str.GetRawString() + nStart, strSuffix.GetRawString(),
                          strSuffix.GetLength());
}

bool StrRightEqNoCaseRem(const TAV::CStringT<char>& str, const TAV::CStringT<char>& strSuffix,
                         TAV::CStringT<char>& strRest) {
  if (!StrRightEqNoCase(str, strSuffix)) return false;
  // Keeps what precedes the suffix, in its original case: "Photo.JPG" with ".jpg" leaves "Photo".
  strRest = str.Left(str.GetLength() - strSuffix.GetLength());
  return true;
}

bool StrSplitByChar(const TAV::CStringT<char>& strSource, TAV::CStringT<char>& strLeft,
                    TAV::CStringT<char>& strRight, char ch) {
  // Splits at the first occurrence only: "a=b=c" at "=" gives "a" and "b=c", and false is kept for
  // a text without the character.
  const int iPos = strSource.Find(ch, 0);
  if (iPos < 0) {
    // Without the separator the whole text goes to the left and the right is emptied, so both
    // outputs are set on either path. The copy comes first because strRight may be the source.
    strLeft = strSource;
    strRight.Empty();
    return false;
  }
  // Both halves are taken before either output is assigned. If strLeft is the source, assigning it
  // first would destroy the text that the right half is cut from.
  const TAV::CStringT<char> sLeft = strSource.Left(iPos);
  const TAV::CStringT<char> sRight = strSource.Mid(iPos + 1);
  strLeft = sLeft;
  strRight = sRight;
  return true;
}

namespace {

template <typename T>
TAV::CStringT<T> Unquote(const TAV::CStringT<T>& str) {
  // Trims a copy, so the quotes are found despite surrounding white space while the argument stays
  // available untouched.
  TAV::CStringT<T> sTrimmed(str);
  sTrimmed.Trim();
  const int nLen = sTrimmed.GetLength();
  // The length test keeps a single quote character from counting as both the opening and the
  // closing one. Two quotes alone give an empty string.
  if (nLen >= 2 && sTrimmed[0] == T('"') && sTrimmed[nLen - 1] == T('"')) {
    return sTrimmed.Mid(1, nLen - 2);
  }
  // Without a pair of quotes the original comes back with its outer white space; trimming only
  // helps to find the quotes.
  return str;
}

}  // namespace

TAV::CStringT<char> GfUnquote(const TAV::CStringT<char>& str) { return Unquote(str); }

TAV::CStringT<char16_t> GfUnquote(const TAV::CStringT<char16_t>& str) { return Unquote(str); }
