// tav-string-util-split.cpp: taking texts apart at delimiters, runs of
// blanks or a separator character, and joining arrays and lists of strings
// back with a separator.
//
// Splitting and joining run over large texts (header blocks, listings,
// settings files), so the separator scan of 8-bit text is `memchr` and a
// join measures the whole result first and allocates it once.
#include <cstring>

#include "portable/core/tav-string-util.h"

namespace {

using CStrA = TAV::CStringT<char>;
using CStrW = TAV::CStringT<char16_t>;

// The index of the first `ch` at or after `i` in the `nLen` units at `p`,
// or `nLen`.
int FindSep(const char* p, int i, int nLen, char ch) {
  const void* pHit = memchr(p + i, static_cast<unsigned char>(ch), size_t(nLen - i));
  return pHit == nullptr ? nLen : static_cast<int>(static_cast<const char*>(pHit) - p);
}
int FindSep(const char16_t* p, int i, int nLen, char16_t ch) {
  while (i < nLen && p[i] != ch) ++i;
  return i;
}

bool IsBlankOrTab(char ch) { return ch == ' ' || ch == '\t'; }

// Calls `fnNew` for each part of `str` from `nStart` on; it returns a new
// empty element of the container, which receives the part in place (no
// temporary string, no reference counting per part). Returns the count.
template <typename T, typename F>
int ForEachPart(const TAV::CStringT<T>& str, int nStart, T ch, bool bTrim, F fnNew) {
  const T* p = str.GetRawString();
  const int nLen = str.GetLength();
  int nParts = 0;
  for (int i = nStart < 0 ? 0 : nStart; i <= nLen; ++nParts) {
    const int iEnd = FindSep(p, i, nLen, ch);
    TAV::CStringT<T>& sPart = fnNew();
    if (!sPart.SetString(p + i, iEnd - i)) throw TAV::CTavMemoryException();
    if (bTrim) sPart.Trim();
    i = iEnd + 1;
  }
  return nParts;
}

// The number of parts of `str` from `nStart` on: one more than the
// separators, none for a start beyond the length.
template <typename T>
int CountParts(const TAV::CStringT<T>& str, int nStart, T ch) {
  const T* p = str.GetRawString();
  const int nLen = str.GetLength();
  int nParts = 0;
  for (int i = nStart < 0 ? 0 : nStart; i <= nLen; ++nParts) i = FindSep(p, i, nLen, ch) + 1;
  return nParts;
}

// Splits into an array: the parts are counted first and the array grows
// once, since growing by its step rule part by part would move the whole
// array again and again for a long text.
template <typename T>
int SplitIntoArray(const TAV::CStringT<T>& str, int nStart, TAV::CTavArray<TAV::CStringT<T>>& arr,
                   T ch, bool bTrim) {
  const int nParts = CountParts(str, nStart, ch);
  const size_t nBase = arr.GetCount();
  if (nParts == 0) return 0;
  if (!arr.SetCount(nBase + size_t(nParts))) throw TAV::CTavMemoryException();
  TAV::CStringT<T>* pNext = arr.GetData() + nBase;
  return ForEachPart(str, nStart, ch, bTrim, [&pNext]() -> TAV::CStringT<T>& { return *pNext++; });
}

// Joins the elements that `fnForEach` hands to its visitor in order,
// with the separator `pSep` of `nSep` units. Measures first, then fills.
template <typename T, typename F>
TAV::CStringT<T> Join(F fnForEach, const T* pSep, int nSep) {
  long long nTotal = 0;
  fnForEach([&](const TAV::CStringT<T>& s) {
    if (nTotal > 0) nTotal += nSep;
    nTotal += s.GetLength();
  });
  TAV::CStringT<T> sOut;
  if (nTotal == 0) return sOut;
  if (nTotal > INT32_MAX) throw TAV::CTavMemoryException();
  T* pOut = sOut.GetBuffer(static_cast<int>(nTotal));
  if (pOut == nullptr) throw TAV::CTavMemoryException();
  T* q = pOut;
  fnForEach([&](const TAV::CStringT<T>& s) {
    if (q != pOut) {
      memcpy(q, pSep, size_t(nSep) * sizeof(T));
      q += nSep;
    }
    memcpy(q, s.GetRawString(), size_t(s.GetLength()) * sizeof(T));
    q += s.GetLength();
  });
  sOut.ReleaseBufferSetLength(static_cast<int>(nTotal));
  return sOut;
}

template <typename T>
auto ListWalk(const TAV::CTavList<TAV::CStringT<T>>& list) {
  return [&list](auto fnVisit) {
    for (__POSITION* pos = list.GetHeadPosition(); pos != nullptr;) fnVisit(list.GetNext(pos));
  };
}

template <typename T>
auto ArrayWalk(const TAV::CTavArray<TAV::CStringT<T>>& arr) {
  return [&arr](auto fnVisit) {
    const TAV::CStringT<T>* p = arr.GetData();
    for (size_t i = 0; i < arr.GetCount(); ++i) fnVisit(p[i]);
  };
}

}  // namespace

bool StrSplitByStr2(const CStrA& str, CStrA& str1, CStrA& str2, CStrA& str3, CStrA strDelim1,
                    CStrA strDelim2) {
  const int i1 = str.Find(strDelim1.GetRawString(), 0);
  const int i2 = i1 < 0 ? -1 : str.Find(strDelim2.GetRawString(), i1 + strDelim1.GetLength());
  if (i2 < 0) {
    str1 = str;
    return false;
  }
  const CStrA s1 = str.Left(i1);
  const CStrA s2 = str.Mid(i1 + strDelim1.GetLength(), i2 - i1 - strDelim1.GetLength());
  const CStrA s3 = str.Mid(i2 + strDelim2.GetLength());
  str1 = s1;
  str2 = s2;
  str3 = s3;
  return true;
}

bool StrSplitByStr3(const CStrA& str, CStrA& str1, CStrA& str2, CStrA& str3, CStrA& str4,
                    CStrA strDelim1, CStrA strDelim2, CStrA strDelim3) {
  const int i1 = str.Find(strDelim1.GetRawString(), 0);
  const int e1 = i1 + strDelim1.GetLength();
  const int i2 = i1 < 0 ? -1 : str.Find(strDelim2.GetRawString(), e1);
  const int e2 = i2 + strDelim2.GetLength();
  const int i3 = i2 < 0 ? -1 : str.Find(strDelim3.GetRawString(), e2);
  if (i3 < 0) {
    str1 = str;
    return false;
  }
  const CStrA s1 = str.Left(i1);
  const CStrA s2 = str.Mid(e1, i2 - e1);
  const CStrA s3 = str.Mid(e2, i3 - e2);
  const CStrA s4 = str.Mid(i3 + strDelim3.GetLength());
  str1 = s1;
  str2 = s2;
  str3 = s3;
  str4 = s4;
  return true;
}

bool StrSplitBySpace5(const CStrA& str, CStrA& str1, CStrA& str2, CStrA& str3, CStrA& str4,
                      CStrA& str5) {
  const CStrA sText(str);  // an output may be the text itself
  const char* p = sText.GetRawString();
  const int nLen = sText.GetLength();
  CStrA* apFields[] = {&str1, &str2, &str3, &str4};
  int i = 0;
  for (CStrA* pField : apFields) {
    int iEnd = i;
    while (iEnd < nLen && !IsBlankOrTab(p[iEnd])) ++iEnd;
    if (iEnd == nLen) {
      *pField = sText.Mid(i);
      return false;
    }
    *pField = sText.Mid(i, iEnd - i);
    i = iEnd;
    while (i < nLen && IsBlankOrTab(p[i])) ++i;
  }
  str5 = sText.Mid(i);
  str5.TrimRight();
  return true;
}

bool StrSplitByCharIntoArray(const CStrA& str, TAV::CTavArray<CStrA>& arr, int nCount, char ch) {
  const char* p = str.GetRawString();
  const int nLen = str.GetLength();
  int nStored = 0;
  int i = 0;
  for (int iSep = FindSep(p, 0, nLen, ch); iSep < nLen; iSep = FindSep(p, i, nLen, ch)) {
    if (nStored >= nCount) {
      TAV_SOFTASSERT(false);
      return true;
    }
    arr[size_t(nStored++)] = CStrA(p + i, iSep - i);
    i = iSep + 1;
  }
  if (i >= nLen) return nStored > 0;
  if (nStored >= nCount) {
    TAV_SOFTASSERT(false);
    return true;
  }
  arr[size_t(nStored)] = CStrA(p + i, nLen - i);
  return true;
}

int GfSplitString(const CStrW& str, int nStart, TAV::CTavArray<CStrW>& arr, char16_t ch,
                  bool bTrim) {
  return SplitIntoArray(str, nStart, arr, ch, bTrim);
}

int GfSplitString(const CStrW& str, int nStart, TAV::CTavList<CStrW>& list, char16_t ch,
                  bool bTrim) {
  return ForEachPart(str, nStart, ch, bTrim,
                     [&list]() -> CStrW& { return list.GetAt(list.AddTail()); });
}

int GfSplitStringA(const CStrA& str, int nStart, TAV::CTavArray<CStrA>& arr, char ch, bool bTrim) {
  return SplitIntoArray(str, nStart, arr, ch, bTrim);
}

int GfSplitStringA(const CStrA& str, int nStart, TAV::CTavList<CStrA>& list, char ch, bool bTrim) {
  return ForEachPart(str, nStart, ch, bTrim,
                     [&list]() -> CStrA& { return list.GetAt(list.AddTail()); });
}

CStrW GfCombineIntoString(const TAV::CTavList<CStrW>& list, char16_t ch) {
  return Join<char16_t>(ListWalk(list), &ch, 1);
}

CStrW GfCombineIntoString(const TAV::CTavArray<CStrW>& arr, char16_t ch) {
  return Join<char16_t>(ArrayWalk(arr), &ch, 1);
}

CStrA GfCombineIntoStringA(const TAV::CTavList<CStrA>& list, char ch) {
  return Join<char>(ListWalk(list), &ch, 1);
}

CStrA GfCombineIntoStringA(const TAV::CTavArray<CStrA>& arr, char ch) {
  return Join<char>(ArrayWalk(arr), &ch, 1);
}

CStrA StringListConcat(const TAV::CTavList<CStrA>& list, const CStrA& strSep) {
  return Join<char>(ListWalk(list), strSep.GetRawString(), strSep.GetLength());
}

void StrAppendWithDelimiter(CStrA& str, const char* pszDelim, const char* pszAdd) {
  if (pszAdd == nullptr || *pszAdd == 0) return;
  if (pszDelim != nullptr && !str.IsEmpty()) str.Append(pszDelim);
  str.Append(pszAdd);
}

void StrAppendWithDelimiter(CStrW& str, const char16_t* pszDelim, const char16_t* pszAdd) {
  if (pszAdd == nullptr || *pszAdd == 0) return;
  if (pszDelim != nullptr && !str.IsEmpty()) str.Append(pszDelim);
  str.Append(pszAdd);
}
