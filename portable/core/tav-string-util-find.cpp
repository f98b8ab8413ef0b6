// tav-string-util-find.cpp: substring and set searches and replace-all.
//
// One template serves both widths; `Fold` is the width's case folding
// (Unicode case table for UTF-16, ASCII only for 8-bit text). A forward
// case-sensitive search runs on the standard library's substring search.
// A forward replace-all never looks at inserted text again, so it is built
// as one pass that copies the stretches between the matches of the
// original text (linear in the text, whatever the number of matches); the
// backward form, which may match across its own insertions, edits in place.
#include <string_view>

#include "portable/core/tav-ctype.h"
#include "portable/core/tav-string-util.h"

namespace {

char Fold(char ch) { return CharToLower(ch); }
char16_t Fold(char16_t ch) { return WCharToLower(ch); }

template <typename T>
TAV::CStringT<T> Text(const T* psz) {
  return psz != nullptr ? TAV::CStringT<T>(psz) : TAV::CStringT<T>();
}

// The pattern as the search compares it: folded when case does not count.
template <typename T>
TAV::CStringT<T> Prepared(const T* pszPattern, bool bCase) {
  TAV::CStringT<T> sPattern = Text(pszPattern);
  if (!bCase) sPattern.MakeLower();
  return sPattern;
}

// The search with a prepared pattern.
template <typename T>
int FindPrepared(const TAV::CStringT<T>& str, const TAV::CStringT<T>& sPattern, int iStart,
                 bool bCase, bool bBackward) {
  const int n = str.GetLength();
  const int m = sPattern.GetLength();
  const T* pText = str.GetRawString();
  const T* pPat = sPattern.GetRawString();
  if (bBackward && iStart > n - m) iStart = n - m;
  if (bCase && !bBackward) {
    if (iStart < 0 || iStart > n - m) return -1;
    const std::basic_string_view<T> sv(pText, static_cast<size_t>(n));
    const size_t nPos = sv.find(std::basic_string_view<T>(pPat, static_cast<size_t>(m)),
                                static_cast<size_t>(iStart));
    return nPos == std::basic_string_view<T>::npos ? -1 : static_cast<int>(nPos);
  }
  const int nStep = bBackward ? -1 : 1;
  for (int p = iStart; p >= 0 && p <= n - m; p += nStep) {
    int k = 0;
    if (bCase) {
      while (k < m && pText[p + k] == pPat[k]) ++k;
    } else {
      while (k < m && Fold(pText[p + k]) == pPat[k]) ++k;
    }
    if (k == m) return p;
  }
  return -1;
}

template <typename T>
int FindSub(const TAV::CStringT<T>& str, const T* pszPattern, int iStart, bool bCase,
            bool bBackward) {
  return FindPrepared(str, Prepared(pszPattern, bCase), iStart, bCase, bBackward);
}

template <typename T>
int FindSet(const TAV::CStringT<T>& str, const T* pszSet, int iStart, bool bBackward, bool bIn) {
  if (pszSet == nullptr || *pszSet == 0) return -1;
  const int n = str.GetLength();
  if (iStart < 0 || iStart >= n) return -1;
  const std::basic_string_view<T> svSet(pszSet);
  const T* p = str.GetRawString();
  const int nStep = bBackward ? -1 : 1;
  for (int i = iStart; i >= 0 && i < n; i += nStep) {
    const bool bMember = svSet.find(p[i]) != std::basic_string_view<T>::npos;
    if (bMember == bIn) return i;
  }
  return -1;
}

// Forward replace-all from `iStart` in one pass; returns the number of
// replacements.
// Forward replace-all from `iStart` in one pass; returns the number of
// replacements.
template <typename T>
int ReplaceForward(TAV::CStringT<T>& str, const TAV::CStringT<T>& sFrom,
                   const TAV::CStringT<T>& sTo, int iStart, bool bCase) {
  const TAV::CStringT<T> sPattern = Prepared(sFrom.GetRawString(), bCase);
  int p = FindPrepared(str, sPattern, iStart, bCase, false);
  if (p < 0) return 0;
  const T* pText = str.GetRawString();
  TAV::CStringT<T> sOut;
  sOut.Preallocate(str.GetLength());
  int nDone = 0;
  int nCount = 0;
  while (p >= 0) {
    sOut.Append(pText + nDone, p - nDone);
    sOut.Append(sTo);
    nDone = p + sFrom.GetLength();
    ++nCount;
    p = FindPrepared(str, sPattern, nDone, bCase, false);
  }
  sOut.Append(pText + nDone, str.GetLength() - nDone);
  str = sOut;
  return nCount;
}

template <typename T>
int ReplaceAll(TAV::CStringT<T>& str, const T* pszFrom, const T* pszTo, int iStart, bool bCase,
               bool bBackward) {
  // Copies: the texts may point into `str`, which changes below.
  const TAV::CStringT<T> sFrom = Text(pszFrom);
  const TAV::CStringT<T> sTo = Text(pszTo);
  if (sFrom.IsEmpty()) return 0;
  if (!bBackward) return ReplaceForward(str, sFrom, sTo, iStart, bCase);
  const TAV::CStringT<T> sPattern = Prepared(sFrom.GetRawString(), bCase);
  int nCount = 0;
  int p = FindPrepared(str, sPattern, iStart, bCase, true);
  while (p >= 0) {
    str.Delete(p, sFrom.GetLength());
    str.Insert(p, sTo.GetRawString());
    ++nCount;
    p = FindPrepared(str, sPattern, p - 1, bCase, true);
  }
  return nCount;
}

}  // namespace

int GfFindSubString(const TAV::CStringT<char16_t>& str, const char16_t* pszPattern, int iStart,
                    signed char bCaseSensitive, signed char bBackward) {
  return FindSub(str, pszPattern, iStart, bCaseSensitive != 0, bBackward != 0);
}

int GfFindSubStringA(const TAV::CStringT<char>& str, const char* pszPattern, int iStart,
                     bool bCaseSensitive, bool bBackward) {
  return FindSub(str, pszPattern, iStart, bCaseSensitive, bBackward);
}

int GfFindNoCase(const TAV::CStringT<char16_t>& str, char16_t ch, int iStart,
                 signed char bBackward) {
  const int n = str.GetLength();
  const char16_t chFolded = WCharToLower(ch);
  if (bBackward != 0 && iStart > n - 1) iStart = n - 1;
  const int nStep = bBackward != 0 ? -1 : 1;
  const char16_t* p = str.GetRawString();
  for (int i = iStart; i >= 0 && i <= n - 1; i += nStep) {
    if (WCharToLower(p[i]) == chFolded) return i;
  }
  return -1;
}

int GfFindNoCase(const TAV::CStringT<char16_t>& str, const char16_t* pszPattern, int iStart,
                 signed char bBackward) {
  return FindSub(str, pszPattern, iStart, false, bBackward != 0);
}

int GfFindNoCaseA(const TAV::CStringT<char>& str, const char* pszPattern, int iStart,
                  signed char bBackward) {
  return FindSub(str, pszPattern, iStart, false, bBackward != 0);
}

int GfFindOneOf(const TAV::CStringT<char16_t>& str, const char16_t* pszSet, int iStart,
                bool bBackward) {
  return FindSet(str, pszSet, iStart, bBackward, true);
}

int GfFindNotOneOf(const TAV::CStringT<char16_t>& str, const char16_t* pszSet, int iStart,
                   bool bBackward) {
  return FindSet(str, pszSet, iStart, bBackward, false);
}

int StrFindNotOneOf(const TAV::CStringT<char>& str, const char* pszSet, int iStart,
                    bool bBackward) {
  return FindSet(str, pszSet, iStart, bBackward, false);
}

int GfReplaceStr(TAV::CStringT<char16_t>& str, const char16_t* pszFrom, const char16_t* pszTo,
                 int iStart, bool bCaseSensitive, bool bBackward) {
  return ReplaceAll(str, pszFrom, pszTo, iStart, bCaseSensitive, bBackward);
}

int GfReplaceStrA(TAV::CStringT<char>& str, const char* pszFrom, const char* pszTo, int iStart,
                  bool bCaseSensitive, bool bBackward) {
  return ReplaceAll(str, pszFrom, pszTo, iStart, bCaseSensitive, bBackward);
}
